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
constexpr float JUMP_SIDE = 8;    // less beside a jump
// A jump's sides are bare dirt this far out from the course's dirt.
constexpr float JUMP_SIDE_DIRT = 10;
// Cells marched toward the sun: longer than the shadow of the highest bank.
constexpr int SHADOW_STEPS = 80;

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
        // the back of a berm slopes down gently for a rider who runs wide; the
        // sides of a jump fall away steeply
        bool outside = s.curv > 0 ? d < 0 : d > 0;
        float falloff = FALLOFF + (outside ? BERM_BACK * s.bank : 0) - JUMP_SIDE * mk_smooth(0, 2, s.profile);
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
            for (int k = 1; k <= SHADOW_STEPS && o < 1; k++) {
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

// Where the riders wear the dirt: their line (toward the inside in turns),
// the braking zones before turns and the turns themselves.
struct Wear {
    std::vector<float> brake;  // per loop sample, 0..1
};

Wear course_wear(const Course& c) {
    Wear w;
    std::vector<float> v = mkcourse_speeds(c);
    size_t n = v.size();
    std::vector<float> raw(n);
    for (size_t i = 0; i < n; i++) {
        // slowing over the next 30 ft
        float ahead = v[(i + 15) % n];
        raw[i] = mk_clampf((v[i] - ahead) / 12, 0, 1);
    }
    w.brake.resize(n);
    for (size_t i = 0; i < n; i++) {
        float m = 0;
        for (long j = -6; j <= 6; j++) m = std::max(m, raw[size_t((long(i) + j + long(n)) % long(n))]);
        w.brake[i] = m;
    }
    return w;
}

// The riders' line across the dirt at a loop sample: 1 on it, 0 away from it.
float line_weight(const CourseSample& s, float d) {
    float turn = mk_smooth(1.0f / 300, 1.0f / 70, std::fabs(s.curv));
    float centre = (s.curv > 0 ? 1.0f : -1.0f) * 0.4f * s.hw * turn;
    float u = (d - centre) / 6;
    return std::exp(-u * u);
}

int ruts_kind(const CourseSample& s) {
    float a = std::fabs(s.tx), b = std::fabs(s.tz);
    if (a > 2.4f * b) return KIND_RUTS_X;
    if (b > 2.4f * a) return KIND_RUTS_Z;
    return s.tx * s.tz > 0 ? KIND_RUTS_D : KIND_RUTS_A;
}

// The kind of dirt at a point of the course, and how much darker the riders
// have made it (0..1).
int dirt_kind(const Course& c, const Wear& w, const CoursePath& p, size_t i, float d, float x, float z, float* wear) {
    const CourseSample& s = p.s[i];
    bool loop = &p == &c.loop;
    float lw = line_weight(s, d);
    float brake = loop ? w.brake[i] : 0;
    float turn = mk_smooth(1.0f / 250, 1.0f / 80, std::fabs(s.curv));
    // fading out toward the dirt's edge
    float inside = 1 - mk_smooth(s.hw - 4, mkcourse_dirt_reach(s, d), std::fabs(d));
    *wear = inside * lw * (0.55f + 0.45f * std::max(brake, turn));
    if (!loop) {
        *wear *= 0.5f;
        return std::fabs(d) > s.hw - 5 ? KIND_LOOSE : KIND_DIRT;
    }
    if (lw > 0.45f && (brake > 0.25f || turn > 0.4f)) return ruts_kind(s);
    for (const CourseFeature& f : c.features)
        if (f.kind == FEATURE_DOUBLE) {
            float u = s.s - f.s;  // the gap's floor holds water
            float h = mkcourse_feature_height(f, u);
            if (u > 0 && u < f.land_from && h < 2.2f) return KIND_WET;
        }
    if (mkio_fbm(x / 70.0f, z / 70.0f, 41, 3) > 0.68f && lw < 0.6f) return KIND_WET;
    bool outside = s.curv > 0 ? d < 0 : d > 0;
    if (std::fabs(d) > s.hw - 5 || (outside && s.bank > 0.4f && std::fabs(d) > 0.35f * s.hw)) return KIND_LOOSE;
    return KIND_DIRT;
}

// Tile corners show at most two kinds that a tile type joins: grass with
// packed dirt, or packed dirt with one variant. Other corners become packed dirt.
void settle_kinds(Ground& g) {
    auto at = [&](int x, int z) -> uint8_t& { return g.kind[size_t(x) + size_t(g.n) * size_t(z)]; };
    for (int pass = 0; pass < 2; pass++)
        for (int tz = 0; tz < MK_TILES; tz++)
            for (int tx = 0; tx < MK_TILES; tx++) {
                uint8_t* k[4] = {&at(2 * tx, 2 * tz), &at(2 * tx + 2, 2 * tz), &at(2 * tx, 2 * tz + 2),
                                 &at(2 * tx + 2, 2 * tz + 2)};
                bool grass = false;
                int count[KIND_COUNT] = {};
                for (uint8_t* q : k) {
                    grass |= *q == KIND_GRASS;
                    count[*q]++;
                }
                int keep = -1;
                if (!grass)
                    for (int v = KIND_LOOSE; v < KIND_COUNT; v++)
                        if (count[v] > 0 && (keep < 0 || count[v] > count[keep])) keep = v;
                for (uint8_t* q : k)
                    if (*q != KIND_GRASS && *q != KIND_DIRT && int(*q) != keep) *q = KIND_DIRT;
            }
}

int tile_type_of(const uint8_t corner[4], bool alt) {
    int second = -1, mask = 0;
    bool grass = false;
    for (int k = 0; k < 4; k++) grass |= corner[k] == KIND_GRASS;
    for (int k = 0; k < 4; k++) {
        bool set = grass ? corner[k] != KIND_GRASS : corner[k] != KIND_DIRT;
        if (set) {
            mask |= 8 >> k;
            if (!grass) second = corner[k];
        }
    }
    if (grass) {
        if (mask == 0) return alt ? TILE_GRASS_ALT : TILE_GRASS;
        if (mask == 15) return alt ? TILE_DIRT_ALT : TILE_DIRT;
        return 1 + mask;
    }
    if (mask == 0) return alt ? TILE_DIRT_ALT : TILE_DIRT;
    int v = second - KIND_LOOSE;
    if (mask == 15) return TILE_FIRST_VARIANT + v;
    return TILE_FIRST_VARIANT_TRANSITION + 14 * v + mask - 1;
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
    std::vector<float> hf(nn), wear(nn, 0);
    g.dirt.assign(nn, 0);
    g.kind.assign(nn, KIND_GRASS);
    Wear w = course_wear(c);
    for (int z = 0; z < g.n; z++)
        for (int x = 0; x < g.n; x++) {
            float wx = float(x) * MK_CELL, wz = float(z) * MK_CELL;
            PathHit hits[2] = {{&c.loop, mkcourse_nearest(c.loop, wx, wz)}, {&c.spur, mkcourse_nearest(c.spur, wx, wz)}};
            size_t i = size_t(x) + size_t(g.n) * size_t(z);
            hf[i] = vertex_height(c, wx, wz, hits, 2);
            for (const PathHit& ph : hits) {
                size_t si = size_t(ph.nb.index);
                const CourseSample& s = ph.p->s[si];
                float beyond = std::fabs(ph.nb.d) - mkcourse_dirt_reach(s, ph.nb.d);
                bool side = beyond > 1 && beyond <= JUMP_SIDE_DIRT && s.profile > 1;
                if (beyond > 1 && !side) continue;
                float wv = 0;
                int k = side ? KIND_LOOSE : dirt_kind(c, w, *ph.p, si, ph.nb.d, wx, wz, &wv);
                // the loop's dirt wins where the start straight runs into it
                if (!g.dirt[i] || ph.p == &c.loop) g.kind[i] = uint8_t(k), wear[i] = std::max(wear[i], wv);
                g.dirt[i] = 1;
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
    // Tiles from the kinds of their four corners, with a few alternative tiles for variety.
    settle_kinds(g);
    g.tiles.assign(size_t(MK_TILES) * MK_TILES, 0);
    auto kind_at = [&](int x, int z) { return g.kind[size_t(x) + size_t(g.n) * size_t(z)]; };
    for (int tz = 0; tz < MK_TILES; tz++)
        for (int tx = 0; tx < MK_TILES; tx++) {
            uint8_t corner[4] = {kind_at(2 * tx, 2 * tz), kind_at(2 * tx + 2, 2 * tz), kind_at(2 * tx, 2 * tz + 2),
                                 kind_at(2 * tx + 2, 2 * tz + 2)};
            bool alt = mkio_hash01(uint32_t(tx), uint32_t(tz), 5) < 0.3f;
            g.tiles[size_t(tx) + size_t(MK_TILES) * size_t(tz)] = uint8_t(tile_type_of(corner, alt));
        }
    g.shadow.assign(nn, 0);
    terrain_shadows(g);
    blob_shadows(g, blobs);
    // The game's lighting, darkened where the riders have worn the dirt.
    g.shading.resize(nn * 3);
    for (int z = 0; z < g.n; z++)
        for (int x = 0; x < g.n; x++) {
            size_t i = size_t(x) + size_t(g.n) * size_t(z);
            uint8_t* out = &g.shading[3 * i];
            mkground_shade_vertex(g, x, z, out);
            float k = 1 - MK_WEAR_DARKEN * wear[i];
            for (int ch = 0; ch < 3; ch++) out[ch] = uint8_t(std::lround(float(out[ch]) * k));
        }
}

TileLook mkground_tile_look(int type) {
    if (type == TILE_GRASS || type == TILE_GRASS_ALT) return {KIND_GRASS, KIND_GRASS, 0, type == TILE_GRASS_ALT};
    if (type == TILE_DIRT || type == TILE_DIRT_ALT) return {KIND_DIRT, KIND_DIRT, 0, type == TILE_DIRT_ALT};
    if (type < TILE_GRASS_ALT) return {KIND_GRASS, KIND_DIRT, type - 1, false};
    if (type < TILE_FIRST_VARIANT_TRANSITION) {
        int k = KIND_LOOSE + type - TILE_FIRST_VARIANT;
        return {k, k, 0, false};
    }
    int v = (type - TILE_FIRST_VARIANT_TRANSITION) / 14, mask = (type - TILE_FIRST_VARIANT_TRANSITION) % 14 + 1;
    return {KIND_DIRT, KIND_LOOSE + v, mask, false};
}

std::string mkground_tile_name(int type) {
    static const char* const names[KIND_COUNT] = {"grass", "dirt", "loose", "wet", "rutsx", "rutsz", "rutsd", "rutsa"};
    TileLook t = mkground_tile_look(type);
    if (t.mask == 0) return mkio_fmt("brackmoor/%s%s.ppm", names[t.base], t.alt ? "-alt1" : "");
    int m = t.mask;
    return mkio_fmt("brackmoor/%s-%s-%d%d%d%d.ppm", names[t.base], names[t.second], m >> 3 & 1, m >> 2 & 1, m >> 1 & 1, m & 1);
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
    // per kind: grip, drag at no penetration, drag at full penetration
    static const float values[KIND_COUNT][3] = {{0.85f, 7, 18}, {1, 5, 15}, {0.95f, 6, 17}, {0.9f, 6, 16},
                                                {1, 5, 15},     {1, 5, 15}, {1, 5, 15},     {1, 5, 15}};
    for (int t = 0; t < TILE_COUNT; t++) {
        TileLook look = mkground_tile_look(t);
        const float* a = values[look.base];
        const float* b = values[look.second];
        float mix = look.mask ? 0.5f : 0;  // a transition is half of each
        list += mkio_fmt("%g %g %g %s\n", double(mk_lerp(a[0], b[0], mix)), double(mk_lerp(a[1], b[1], mix)),
                         double(mk_lerp(a[2], b[2], mix)), mkground_tile_name(t).c_str());
    }
    ok &= mkio_write_text(dir + "/texturelist", list);
    return ok;
}
