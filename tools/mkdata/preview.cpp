#include "tools/mkdata/preview.h"

#include "tools/mkdata/draw.h"
#include "tools/mkdata/mkio.h"
#include "tools/mkdata/textures.h"

#include <cmath>
#include <cstdio>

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
    ok &= mkio_write_png_rgba(dir + "/brackmoor-sky-n.png", mktex_sky_face(0, 256));
    ok &= mkio_write_png_rgba(dir + "/brackmoor-sky-env.png", mktex_sky_face(5, 256));
    ok &= mkio_write_png_rgba(dir + "/brackmoor-images.png", mktex_contact_sheet());
    std::printf("lap %.0f ft (about %.0f s), %zu checkpoints, first lap %zu, heights %.1f .. %.1f ft, %zu billboards, %zu statues\n",
                double(c.loop.length), double(mkcourse_lap_seconds(c)), c.checkpoints.size(), c.first_lap.size(), double(g.min_h), double(g.max_h),
                o.billboards.size(), o.statues.size());
    return ok;
}
