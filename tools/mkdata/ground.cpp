#include "tools/mkdata/ground.h"

#include "tools/mkdata/mkio.h"
#include "track/ground.h"
#include "track/lighting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

float Ground::height(int x, int z) const {
    x = std::clamp(x, 0, n - 1);
    z = std::clamp(z, 0, n - 1);
    return h[size_t(x) + size_t(n) * size_t(z)];
}

float Ground::height_at(float x, float z) const {
    float fx = x * (1 / MK_CELL), fz = z * (1 / MK_CELL);
    int i = int(std::floor(fx)), j = int(std::floor(fz));
    float u = fx - float(i), v = fz - float(j);
    int cx, cz, ax, az, bx, bz;
    float a, b;
    if ((i & 1) != (j & 1)) {
        if (u + v <= 1) { cx = i; cz = j; ax = i + 1; az = j; bx = i; bz = j + 1; a = u; b = v; }
        else { cx = i + 1; cz = j + 1; ax = i; az = j + 1; bx = i + 1; bz = j; a = 1 - u; b = 1 - v; }
    } else {
        if ((1 - u) + v <= 1) { cx = i + 1; cz = j; ax = i; az = j; bx = i + 1; bz = j + 1; a = 1 - u; b = v; }
        else { cx = i; cz = j + 1; ax = i + 1; az = j + 1; bx = i; bz = j; a = u; b = 1 - v; }
    }
    float h0 = height(cx, cz);
    return h0 + a * (height(ax, az) - h0) + b * (height(bx, bz) - h0);
}

namespace {

constexpr float FALLOFF = 18;     // feet over which the course blends into the ground
constexpr float BERM_BACK = 22;   // and more behind a full berm

struct PathHit {
    const CoursePath* p;
    CourseNearest nb;
};

float vertex_height(const Course& c, float x, float z, const PathHit* hits, size_t nh) {
    float dist = 1e9f;
    for (size_t k = 0; k < nh; k++) dist = std::min(dist, std::sqrt(hits[k].nb.dist2));
    float ground = mkcourse_ground(x, z, dist);
    float wsum = 0, hsum = 0, wmax = 0;
    for (size_t k = 0; k < nh; k++) {
        const CoursePath& p = *hits[k].p;
        size_t i = size_t(hits[k].nb.index);
        const CourseSample& s = p.s[i];
        float d = hits[k].nb.d;
        // the back of a berm slopes down gently for a rider who runs wide
        bool outside = s.curv > 0 ? d < 0 : d > 0;
        float falloff = FALLOFF + (outside ? BERM_BACK * s.bank : 0);
        float w = 1 - mk_smooth(0, falloff, std::fabs(d) - mkcourse_dirt_reach(s, d));
        if (w <= 0) continue;
        wsum += w;
        hsum += w * mkcourse_surface(p, i, d);
        wmax = std::max(wmax, w);
    }
    float wg = 1 - wmax;
    return (hsum + wg * ground) / (wsum + wg);
}

// Sun shadows of the terrain itself: march from each vertex toward the sun.
void terrain_shadows(Ground& g) {
    float sx = MK_SUN_VECTOR[0], sy = MK_SUN_VECTOR[1], sz = MK_SUN_VECTOR[2];
    float hl = std::hypot(sx, sz);
    float dx = sx / hl, dz = sz / hl, rise = sy / hl;
    std::vector<float> occ(g.h.size(), 0);
    for (int z = 0; z < g.n; z++)
        for (int x = 0; x < g.n; x++) {
            float px = float(x) * MK_CELL, pz = float(z) * MK_CELL, h0 = g.height(x, z) + 0.2f;
            float o = 0;
            for (int k = 1; k <= 160 && o < 1; k++) {
                float dist = float(k) * MK_CELL;
                float th = g.height_at(px + dx * dist, pz + dz * dist);
                float ray = h0 + rise * dist;
                o = std::max(o, mk_clampf((th - ray) / (0.5f + 0.03f * dist), 0, 1));
            }
            occ[size_t(x) + size_t(g.n) * size_t(z)] = o;
        }
    for (size_t i = 0; i < occ.size(); i++) g.shadow[i] = uint8_t(std::lround(occ[i] * 190));
}

void blob_shadows(Ground& g, const std::vector<GroundBlob>& blobs) {
    for (const GroundBlob& b : blobs) {
        int x0 = std::max(0, int((b.x - b.radius) / MK_CELL)), x1 = std::min(g.n - 1, int((b.x + b.radius) / MK_CELL) + 1);
        int z0 = std::max(0, int((b.z - b.radius) / MK_CELL)), z1 = std::min(g.n - 1, int((b.z + b.radius) / MK_CELL) + 1);
        for (int z = z0; z <= z1; z++)
            for (int x = x0; x <= x1; x++) {
                float d = std::hypot(float(x) * MK_CELL - b.x, float(z) * MK_CELL - b.z) / b.radius;
                float a = b.strength * (1 - mk_smooth(0.4f, 1.0f, d));
                uint8_t& s = g.shadow[size_t(x) + size_t(g.n) * size_t(z)];
                s = uint8_t(std::max(float(s), a * 190));
            }
    }
}

}  // namespace

void mkground_shade_vertex(const Ground& g, int x, int z, uint8_t out[3]) {
    // The game's own lighting with the lighting the track's "lighting" file
    // gives it: the sun vector multiplied by 1 / its length.
    float x2 = MK_SUN_VECTOR[0], y2 = MK_SUN_VECTOR[1], z2 = MK_SUN_VECTOR[2];
    float len = std::sqrt(x2 * x2 + y2 * y2 + z2 * z2);
    for (int k = 0; k < 3; k++) {
        lighting_sun_vector[k] = MK_SUN_VECTOR[k] * (1.0f / len);
        lighting_sun_color[k] = MK_SUN_COLOR[k];
        lighting_ambient[k] = MK_AMBIENT[k];
    }
    terrain_shade_grid_vertex(g.h.data(), g.shadow.data(), size_t(g.n), MK_CELL, x, z, out);
}

void mkground_build(Ground& g, const Course& c, const std::vector<GroundBlob>& blobs) {
    size_t nn = size_t(g.n) * size_t(g.n);
    std::vector<float> hf(nn);
    g.dirt.assign(nn, 0);
    for (int z = 0; z < g.n; z++)
        for (int x = 0; x < g.n; x++) {
            float wx = float(x) * MK_CELL, wz = float(z) * MK_CELL;
            PathHit hits[2] = {{&c.loop, mkcourse_nearest(c.loop, wx, wz)}, {&c.spur, mkcourse_nearest(c.spur, wx, wz)}};
            size_t i = size_t(x) + size_t(g.n) * size_t(z);
            hf[i] = vertex_height(c, wx, wz, hits, 2);
            for (const PathHit& ph : hits) {
                const CourseSample& s = ph.p->s[size_t(ph.nb.index)];
                if (std::fabs(ph.nb.d) <= mkcourse_dirt_reach(s, ph.nb.d) + 1) g.dirt[i] = 1;
            }
        }
    // Quantise to 16 bits over a whole-foot range and keep what the game reads back.
    auto [lo, hi] = std::minmax_element(hf.begin(), hf.end());
    g.min_h = std::floor(*lo) - 1;
    g.max_h = std::ceil(*hi) + 1;
    g.raw.resize(nn);
    g.h.resize(nn);
    for (size_t i = 0; i < nn; i++) {
        float t = (hf[i] - g.min_h) / (g.max_h - g.min_h);
        g.raw[i] = uint16_t(std::lround(mk_clampf(t, 0, 1) * 65535));
        g.h[i] = g.min_h + float(g.raw[i]) * (g.max_h - g.min_h) * (1 / 65535.0f);
    }
    // Tiles from the dirt of their four corners, with a few alternative tiles for variety.
    g.tiles.assign(size_t(MK_TILES) * MK_TILES, 0);
    auto dirt_at = [&](int x, int z) { return int(g.dirt[size_t(x) + size_t(g.n) * size_t(z)]); };
    for (int tz = 0; tz < MK_TILES; tz++)
        for (int tx = 0; tx < MK_TILES; tx++) {
            int mask = dirt_at(2 * tx, 2 * tz) << 3 | dirt_at(2 * tx + 2, 2 * tz) << 2 |
                       dirt_at(2 * tx, 2 * tz + 2) << 1 | dirt_at(2 * tx + 2, 2 * tz + 2);
            bool alt = mkio_hash01(uint32_t(tx), uint32_t(tz), 5) < 0.3f;
            int type = mask == 0 ? (alt ? TILE_GRASS_ALT : TILE_GRASS)
                     : mask == 15 ? (alt ? TILE_DIRT_ALT : TILE_DIRT)
                     : 1 + mask;
            g.tiles[size_t(tx) + size_t(MK_TILES) * size_t(tz)] = uint8_t(type);
        }
    g.shadow.assign(nn, 0);
    terrain_shadows(g);
    blob_shadows(g, blobs);
    g.shading.resize(nn * 3);
    for (int z = 0; z < g.n; z++)
        for (int x = 0; x < g.n; x++) mkground_shade_vertex(g, x, z, &g.shading[3 * (size_t(x) + size_t(g.n) * size_t(z))]);
}

std::string mkground_tile_name(int type) {
    if (type == TILE_GRASS) return "brackmoor/grass.ppm";
    if (type == TILE_DIRT) return "brackmoor/dirt.ppm";
    if (type == TILE_GRASS_ALT) return "brackmoor/grass-alt1.ppm";
    if (type == TILE_DIRT_ALT) return "brackmoor/dirt-alt1.ppm";
    int mask = type - 1;
    return mkio_fmt("brackmoor/grass-dirt-%d%d%d%d.ppm", mask >> 3 & 1, mask >> 2 & 1, mask >> 1 & 1, mask & 1);
}

int mkground_write(const Ground& g, const std::string& dir) {
    int ok = mkio_write_text(dir + "/terrain.hf", mkio_fmt("%d %f %f %f\n", MK_LEVELS, double(MK_CELL), double(g.min_h), double(g.max_h)));
    ok &= mkio_write_png_gray16(dir + "/terrain.png", g.n, g.n, g.raw.data());
    ok &= mkio_write_ppm_rgb(dir + "/shading.ppm", g.n, g.n, g.shading.data());
    std::vector<uint8_t> white(g.shadow.size());
    for (size_t i = 0; i < white.size(); i++) white[i] = uint8_t(255 - g.shadow[i]);
    ok &= mkio_write_pgm(dir + "/shadows.pgm", g.n, g.n, white.data());
    ok &= mkio_write_bytes(dir + "/tilemap", g.tiles.data(), g.tiles.size());
    // grip, drag at no penetration, drag at full penetration, image
    std::string list;
    for (int t = 0; t < TILE_COUNT; t++) {
        bool grass = t == TILE_GRASS || t == TILE_GRASS_ALT;
        bool dirt = t == TILE_DIRT || t == TILE_DIRT_ALT;
        const char* values = grass ? "0.85 7 18" : dirt ? "1 5 15" : "0.95 6 16";
        list += mkio_fmt("%s %s\n", values, mkground_tile_name(t).c_str());
    }
    ok &= mkio_write_text(dir + "/texturelist", list);
    return ok;
}
