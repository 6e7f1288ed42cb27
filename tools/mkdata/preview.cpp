/*
 * Draws PNG pictures of the finished course and prints its figures. mkpreview_write paints a map
 * from above out of average tile colours, calls render_view for a row of camera positions, saves
 * sky faces and a contact sheet, and ends with lap times and jump ranges on the console.
 * render_view marches a ray per pixel over the ground and records depths; statue spheres and
 * billboards are tested against those depths, so the ground has to come first. The Scenery passed
 * from view to view keeps billboard images already made.
 */
#include "tools/mkdata/preview.h"

#include "tools/mkdata/draw.h"
#include "tools/mkdata/lines.h"
#include "tools/mkdata/meshes.h"
#include "tools/mkdata/mkio.h"
#include "tools/mkdata/textures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// What stands on the ground, as the views draw it.
struct Scenery {
    const MkObjects* objects;
    // Filled by render_view on first use. The key is the full texture string with its tint prefix,
    // so one picture in two tints makes two entries.
    std::map<std::string, MkImage> images;  // billboard images by name
};

// A ray-marched view of the ground: tile images lit by the vertex shading,
// the sky behind, haze with distance; then the statues' collision spheres as
// timber-grey discs and the billboards as upright pictures, nearest in front.
MkImage render_view(const Ground& g, const std::vector<MkImage>& tiles, Scenery& sc, const float eye[3], const float look[3]) {
    const int w = 480, h = 270;
    MkImage img = mkio_image(w, h, 0, 0, 0, 1);
    // 1e9 stands for nothing drawn yet. Sky pixels keep it, so an object seen against the sky
    // still passes the depth test in put.
    std::vector<float> depth(size_t(w) * size_t(h), 1e9f);
    float f[3] = {look[0] - eye[0], look[1] - eye[1], look[2] - eye[2]};
    float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (float& v : f) v /= fl;
    // Right is f crossed with world up: looking along -z gives (1, 0, 0). It has no y part, so the
    // horizon stays level, but a view straight up or down would leave a zero length to divide by.
    float r[3] = {-f[2], 0, f[0]};
    float rl = std::hypot(r[0], r[2]);
    r[0] /= rl;
    r[2] /= rl;
    float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    // Tangent of half the upright view angle: 0.5 gives about 53 degrees from bottom to top and,
    // at 480 by 270, about 83 across.
    const float tan_half = 0.5f;
    for (int py = 0; py < h; py++)
        for (int px = 0; px < w; px++) {
            float sx = (2 * (float(px) + 0.5f) / w - 1) * tan_half * float(w) / float(h);
            float sy = (1 - 2 * (float(py) + 0.5f) / h) * tan_half;
            float d[3];
            for (int k = 0; k < 3; k++) d[k] = f[k] + sx * r[k] + sy * u[k];
            float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (float& v : d) v /= dl;
            float sky[3];
            mktex_sky_color(d, sky);
            float* out = img.at(px, py);
            for (int k = 0; k < 3; k++) out[k] = sky[k];
            float t = 0.5f, prev = 0;
            bool hit = false;
            while (t < 3000) {
                float x = eye[0] + d[0] * t, y = eye[1] + d[1] * t, z = eye[2] + d[2] * t;
                if (x < 0 || z < 0 || x > MK_EXTENT || z > MK_EXTENT) break;
                if (d[1] >= 0 && y > g.max_h) break;  // climbing above every hill
                if (y < g.height_at(x, z)) {
                    hit = true;
                    break;
                }
                prev = t;
                // Steps stay at 0.3 ft up to t = 37.5 and then grow to 0.8 percent of the
                // distance, 8 ft at 1000, as far detail covers fewer pixels.
                t += std::max(0.3f, t * 0.008f);
            }
            if (!hit) continue;
            // Eight halvings between prev (above ground) and t (below it) leave 1/256 of the last
            // step, so an 8 ft step ends within about 0.03 ft.
            for (int k = 0; k < 8; k++) {
                float m = (prev + t) / 2;
                float y = eye[1] + d[1] * m;
                if (y < g.height_at(eye[0] + d[0] * m, eye[2] + d[2] * m)) t = m;
                else prev = m;
            }
            float x = eye[0] + d[0] * t, z = eye[2] + d[2] * t;
            float fx = x / (2 * MK_CELL), fz = z / (2 * MK_CELL);
            int tx = std::clamp(int(fx), 0, MK_TILES - 1), tz = std::clamp(int(fz), 0, MK_TILES - 1);
            const MkImage& tile = tiles[g.tiles[size_t(tx) + size_t(MK_TILES) * size_t(tz)]];
            // Maps the fraction to the inner 7/8 of the image, the inverse of tile_u in
            // textures.cpp: on a 128 pixel tile, 0 reads pixel 8 and 0.5 pixel 64.
            int ix = std::clamp(int((0.0625f + 0.875f * (fx - float(tx))) * float(tile.w)), 0, tile.w - 1);
            int iz = std::clamp(int((0.0625f + 0.875f * (fz - float(tz))) * float(tile.h)), 0, tile.h - 1);
            int vx = std::clamp(int(std::lround(x / MK_CELL)), 0, g.n - 1), vz = std::clamp(int(std::lround(z / MK_CELL)), 0, g.n - 1);
            const uint8_t* sh = &g.shading[3 * (size_t(vx) + size_t(g.n) * size_t(vz))];
            float haze = 1 - std::exp(-t / 2500);
            for (int k = 0; k < 3; k++)
                out[k] = mk_lerp(tile.at(ix, iz)[k] * float(sh[k]) / 255.0f, sky[k] * 0.9f, haze);
            // Stored as distance along f, not along the ray, because project returns that measure;
            // mixed measures would let objects near the picture's sides show through hills.
            depth[size_t(py) * size_t(w) + size_t(px)] = t * (d[0] * f[0] + d[1] * f[1] + d[2] * f[2]);
        }
    // Objects: project a point into the picture (pixel x, y and depth along f).
    const float focal = float(h) / 2 / tan_half;
    // Returns -1 and leaves px and py alone for a point less than 1 ft ahead, which also keeps the
    // division off zero. With focal at 270, a 10 ft object 100 ft away covers 27 pixels.
    auto project = [&](float x, float y, float z, float* px, float* py) {
        float v[3] = {x - eye[0], y - eye[1], z - eye[2]};
        float dz = v[0] * f[0] + v[1] * f[1] + v[2] * f[2];
        if (dz < 1) return -1.0f;
        *px = float(w) / 2 + (v[0] * r[0] + v[1] * r[1] + v[2] * r[2]) / dz * focal;
        *py = float(h) / 2 - (v[0] * u[0] + v[1] * u[1] + v[2] * u[2]) / dz * focal;
        return dz;
    };
    // Blends one hazed pixel if it lies in the picture and nearer than what is there. Depth is
    // renewed only above half cover, so the faint rim of a picture doesn't block what is drawn
    // later.
    auto put = [&](int x, int y, float dz, const float c[3], float a) {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
        float& dd = depth[size_t(y) * size_t(w) + size_t(x)];
        if (dz >= dd) return;
        float haze = 1 - std::exp(-dz / 2500);
        float* o = img.at(x, y);
        for (int k = 0; k < 3; k++) o[k] = mk_lerp(o[k], mk_lerp(c[k], 0.8f, haze), a);
        if (a > 0.5f) dd = dz;
    };
    // statues: their spheres, lit from above
    for (const MkStatue& st : sc.objects->statues) {
        float gy = g.height_at(st.x, st.z);
        float cy = std::cos(st.yaw), sy = std::sin(st.yaw);
        for (const MkSphereView& q : mkmesh_statue_spheres(st.files)) {
            // the statue's x axis along (cos yaw, -sin yaw) as its yaw is written
            float x = st.x + q.x * cy + q.z * sy, z = st.z - q.x * sy + q.z * cy, y = gy + q.y;
            float px = 0, py = 0;
            float dz = project(x, y, z, &px, &py);
            if (dz < 0 || dz > 1200) continue;
            float rad = q.r / dz * focal;
            for (int yy = int(py - rad); yy <= int(py + rad); yy++)
                for (int xx = int(px - rad); xx <= int(px + rad); xx++) {
                    // Offset from the centre in radii. The 0.5 floor lets a far, tiny sphere still
                    // mark a pixel and avoids dividing by a radius near zero.
                    float ex = (float(xx) - px) / std::max(rad, 0.5f), ey = (float(yy) - py) / std::max(rad, 0.5f);
                    if (ex * ex + ey * ey > 1) continue;
                    float light = 0.75f - 0.25f * ey;
                    float c[3] = {q.color[0] * light, q.color[1] * light, q.color[2] * light};
                    put(xx, yy, dz, c, 1);
                }
        }
    }
    // billboards, far ones first
    std::vector<std::pair<float, const MkBillboard*>> order;
    for (const MkBillboard& b : sc.objects->billboards) {
        float px = 0, py = 0;
        float dz = project(b.x, g.height_at(b.x, b.z), b.z, &px, &py);
        if (dz > 0 && dz < 1500) order.push_back({dz, &b});
    }
    // Soft edges mix with the colour already there, so whatever stands behind has to be in the
    // picture first.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [dz, b] : order) {
        auto it = sc.images.find(b->texture);
        if (it == sc.images.end()) it = sc.images.emplace(b->texture, mktex_billboard_image(b->texture)).first;
        const MkImage& im = it->second;
        // An unknown name comes back from mktex_billboard_image as a single clear pixel, with
        // nothing to draw.
        if (im.w < 2) continue;
        float gy = g.height_at(b->x, b->z) + b->y_offset;
        float px = 0, py = 0;
        project(b->x, gy, b->z, &px, &py);
        float ph = b->height / dz * focal, pw = ph * b->aspect;
        for (int yy = int(py - ph); yy <= int(py); yy++)
            for (int xx = int(px - pw / 2); xx <= int(px + pw / 2); xx++) {
                int ix = std::clamp(int((float(xx) - (px - pw / 2)) / pw * float(im.w)), 0, im.w - 1);
                int iy = std::clamp(int((float(yy) - (py - ph)) / ph * float(im.h)), 0, im.h - 1);
                const float* c = im.at(ix, iy);
                put(xx, yy, dz, c, c[3]);
            }
    }
    return img;
}

}  // namespace

// Returns the combined results of the writers. The &= doesn't cut short, so a failed picture
// doesn't keep the later ones from being written.
int mkpreview_write(const std::string& dir, const Course& c, const Ground& g, const MkObjects& o) {
    float mean[TILE_COUNT][3];
    for (int t = 0; t < TILE_COUNT; t++) mktex_tile_mean(t, mean[t]);
    const int n = g.n;
    MkImage top = mkio_image(n, n, 0, 0, 0, 1);
    for (int z = 0; z < n; z++)
        for (int x = 0; x < n; x++) {
            int tx = std::min(x / 2, MK_TILES - 1), tz = std::min(z / 2, MK_TILES - 1);
            const float* m = mean[g.tiles[size_t(tx) + size_t(MK_TILES) * size_t(tz)]];
            const uint8_t* s = &g.shading[3 * (size_t(x) + size_t(n) * size_t(z))];
            float* p = top.at(x, z);
            for (int k = 0; k < 3; k++) p[k] = m[k] * float(s[k]) / 255.0f * 1.3f;
            // a contour every 2 ft
            float h = g.height(x, z), hx = g.height(x + 1, z), hz = g.height(x, z + 1);
            // A line falls where the 2 ft band changes towards the next vertex: 3.9 and 4.1 give
            // bands 1 and 2. floor also keeps -0.5 and 0.5 apart, where truncation would put both
            // in band 0.
            if (std::floor(h / 2) != std::floor(hx / 2) || std::floor(h / 2) != std::floor(hz / 2))
                for (int k = 0; k < 3; k++) p[k] *= 0.75f;
        }
    float k = 1 / MK_CELL;
    for (const CourseCheckpoint& cp : c.checkpoints)
        mkdraw_capsule(top, (cp.x + cp.dz * cp.radius) * k, (cp.z - cp.dx * cp.radius) * k,
                       (cp.x - cp.dz * cp.radius) * k, (cp.z + cp.dx * cp.radius) * k, 0.6f, MkColor{1, 0.1f, 0.1f});
    for (const CourseStart& s : c.start) mkdraw_circle(top, s.x * k, s.z * k, 0.8f, MkColor{1, 1, 0});
    for (const MkStatue& s : o.statues) mkdraw_circle(top, s.x * k, s.z * k, 1.0f, MkColor{0.9f, 0.6f, 0.1f});
    for (const MkBillboard& b : o.billboards) mkdraw_circle(top, b.x * k, b.z * k, 1.2f, MkColor{0.05f, 0.25f, 0.05f});
    for (const MkYellowFlagger& y : o.yellow) mkdraw_circle(top, y.x * k, y.z * k, 1.5f, MkColor{1, 0.9f, 0});
    int ok = mkio_write_png_rgba(dir + "/brackmoor-top.png", top);
    Scenery scenery{&o, {}};
    std::vector<MkImage> tiles;
    // Indexed by tile type, as g.tiles stores it, so the push order matters.
    for (int t = 0; t < TILE_COUNT; t++) tiles.push_back(mktex_tile_image(t));
    // from the middle of the starting gate down the start straight, and from a hill over the infield
    const CourseStart& st = c.start[19];
    float fwd[2] = {-std::sin(st.heading), -std::cos(st.heading)};
    float eye[3] = {st.x, g.height_at(st.x, st.z) + 4, st.z};
    float look[3] = {st.x + fwd[0] * 100, eye[1] - 4, st.z + fwd[1] * 100};
    ok &= mkio_write_png_rgba(dir + "/brackmoor-view-gate.png", render_view(g, tiles, scenery, eye, look));
        // Eye and look-at spots on the ground plan. Heights are taken from the ground when drawn,
        // up ft above it for the eye and 3 for the target, so the views follow a reshaped course.
        struct View {
        const char* name;
        float ex, ez, up, lx, lz;
    };
    // the jumps and a berm seen from the side, from a spectator's height; the fast straight from a rider's
    for (const View& v : {View{"tabletop", 1130, 655, 16, 1060, 655}, View{"double", 325, 1000, 14, 250, 1000},
                          View{"stepup", 515, 690, 14, 515, 766}, View{"rhythm", 1080, 990, 12, 1080, 1066},
                          View{"turn1", 960, 470, 10, 1040, 400}, View{"straight", 860, 1312, 5, 300, 1312}}) {
        float e[3] = {v.ex, g.height_at(v.ex, v.ez) + v.up, v.ez};
        float l[3] = {v.lx, g.height_at(v.lx, v.lz) + 3, v.lz};
        ok &= mkio_write_png_rgba(dir + "/brackmoor-view-" + v.name + ".png", render_view(g, tiles, scenery, e, l));
    }
    ok &= mkio_write_png_rgba(dir + "/brackmoor-sky-n.png", mktex_sky_face(0, 256));
    ok &= mkio_write_png_rgba(dir + "/brackmoor-sky-env.png", mktex_sky_face(5, 256));
    ok &= mkio_write_png_rgba(dir + "/brackmoor-images.png", mktex_contact_sheet());
    std::printf("lap %.0f ft (about %.0f s), %zu checkpoints, first lap %zu, heights %.1f .. %.1f ft, %zu billboards, %zu statues\n",
                double(c.loop.length), double(mkcourse_lap_seconds(c)), c.checkpoints.size(), c.first_lap.size(), double(g.min_h), double(g.max_h),
                o.billboards.size(), o.statues.size());
    // what the lines plan: lap time and top speed of each skill, in the middle lane
    for (size_t k = 0; k < MK_SKILLS; k++) {
        std::vector<MkPlanPoint> plan = mklines_plan_loop(c, k, mklines_lane_count() / 2);
        float t = 0, top = 0;
        for (size_t i = 0; i < plan.size(); i++) {
            const MkPlanPoint &a = plan[i], &b = plan[(i + 1) % plan.size()];
            // Distance over the mean of the two speeds: 10 ft between 20 and 30 ft/s takes 0.4 s.
            // The floor of 1 ft/s avoids dividing by zero, and the modulo in b adds the stretch
            // that closes the lap.
            t += std::hypot(b.x - a.x, b.z - a.z) / std::max(0.5f * (a.v + b.v), 1.0f);
            top = std::max(top, a.v);
        }
        std::printf("line of skill %zu: lap %.1f s, top speed %.1f ft/s\n", k, double(t), double(top));
    }
    for (const CourseFeature& f : c.features) {
        if (!f.jump) continue;
        // the range of take-off speeds that land safely, in steps of 0.5 ft/s
        float lo = 0, hi = 0;
        // lo = 0 marks that no speed has landed yet, which works because the search starts at 10.
        // A jump with no fitting speed prints 0.0 .. 0.0; hi is the last fit, so a gap between the
        // two isn't shown.
        for (float v = 10; v < 100; v += 0.5f) {
            float at = mkcourse_flight(c, f, v);
            if (at >= f.land_from && at <= f.land_to) {
                if (lo == 0) lo = v;
                hi = v;
            }
        }
        std::printf("%s: %.1f ft high, %.0f ft long, take-off %.1f ft/s landing %.0f ft past the lip; "
                    "safe landing %.0f .. %.0f ft past the lip from %.1f .. %.1f ft/s\n",
                    f.name, double(f.height), double(f.end - f.start), double(f.speed),
                    double(mkcourse_flight(c, f, f.speed)), double(f.land_from), double(f.land_to), double(lo), double(hi));
    }
    return ok;
}
