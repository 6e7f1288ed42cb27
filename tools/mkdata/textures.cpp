/*
 * Makes the course's pictures out of noise and simple shapes. Ground colours are worked out in
 * tile space, where a pattern repeats at whole numbers, then kept by materials() and blended into
 * tiles by mktex_tile_image. mktex_sky_face turns pixels into directions that mktex_sky_color
 * paints. People share one figure, person(), to which board() and flag() add what they hold. The
 * mktex_ functions that take out_dir write files and return the writers' results joined together;
 * the others return a picture or colour, which preview.cpp uses too. Seeds don't depend on earlier
 * calls, so a repeated call draws the same picture.
 */
#include "tools/mkdata/textures.h"

#include "tools/mkdata/draw.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float PI = 3.14159265f;
// The visible 7/8 is 112 pixels, leaving a margin of 8 on every side; pixels 112 apart show the
// same point of the ground pattern.
constexpr int TILE_PX = 128;

// The tile drawing shows texture coordinates 1/16 .. 15/16 across a tile, so
// the ground materials repeat every 7/8 of the image: tile space U = 0..1 is
// that visible part, and a neighbouring tile continues exactly where U = 1 ends.
float tile_u(int px) { return ((float(px) + 0.5f) / TILE_PX - 0.0625f) / 0.875f; }

// Tiling value noise in tile space with k lattice cells per tile.
float tnoise(float u, float v, int k, uint32_t seed) { return mkio_noise(u * float(k), v * float(k), seed, k); }
float tfbm(float u, float v, int k, uint32_t seed, int oct) { return mkio_fbm(u * float(k), v * float(k), seed, oct, k); }

// Packed dirt: dark, smooth brown with faint tyre prints crossing every way
// and a few small stones.
void dirt_color(float u, float v, float out[3]) {
    float n1 = tfbm(u, v, 4, 101, 4);
    float n2 = tnoise(u, v, 40, 102);
    float n3 = tnoise(u, v, 24, 103);
    float base[3] = {0.47f, 0.34f, 0.23f};
    float k = 0.74f + 0.5f * n1 + 0.12f * (n2 - 0.5f);
    for (int c = 0; c < 3; c++) out[c] = base[c] * k;
    // tyre prints crossing every way: bands of tread along wavy lines (all
    // terms whole periods of the tile, so neighbours join)
    static const int ways[3][4] = {{1, 2, 2, -1}, {2, -1, 1, 1}, {3, 1, 1, -2}};
    for (const auto& w : ways) {
        // The numbers in ways are whole, so moving one tile on adds a whole number to t and whole
        // turns to the sine, and the band is the same in the next tile.
        float t = float(w[0]) * u + float(w[1]) * v + 0.12f * std::sin(2 * PI * (float(w[2]) * u + float(w[3]) * v));
        // Distance to the nearest whole number, which is a line of constant t. Under 0.03 makes a
        // track covering 6 percent of the spacing.
        float band = std::fabs(t - std::round(t));
        if (band < 0.03f) {
            // Counts along the line, since (w1, -w0) runs at right angles to the slope of t, so
            // the tread crosses the track.
            float tread = 0.5f + 0.5f * std::sin(2 * PI * 40 * (float(w[1]) * u - float(w[0]) * v));
            for (int c = 0; c < 3; c++) out[c] *= 0.86f + 0.08f * tread;
        }
    }
    if (n3 > 0.84f) {
        float t = mk_smooth(0.84f, 0.9f, n3);
        const float stone[3] = {0.58f, 0.52f, 0.44f};
        for (int c = 0; c < 3; c++) out[c] = mk_lerp(out[c], stone[c], t * 0.6f);
    }
    if (n2 < 0.15f)
        for (int c = 0; c < 3; c++) out[c] *= 0.85f;
}

// Loose dirt: paler, coarse, broken into clods and stones, lit from the sun's side.
void loose_color(float u, float v, float out[3]) {
    float n1 = tfbm(u, v, 4, 111, 4);
    float grain = tnoise(u, v, 64, 112);
    float clod = tfbm(u, v, 16, 113, 2);
    const float base[3] = {0.58f, 0.44f, 0.30f};
    float k = 0.78f + 0.4f * n1 + 0.22f * (grain - 0.5f);
    // a clod is lit on its upper left and shadowed below right
    float ridge = tfbm(u - 0.01f, v - 0.01f, 16, 113, 2) - clod;
    // Clamped to 25 percent either way, and faded out where clod is below 0.5 so the gaps between
    // clods stay flat.
    k *= 1 + mk_clampf(ridge * 8, -0.25f, 0.25f) * mk_smooth(0.5f, 0.62f, clod);
    for (int c = 0; c < 3; c++) out[c] = base[c] * k;
    float st = tnoise(u, v, 20, 114);
    if (st > 0.8f) {
        const float stone[3] = {0.66f, 0.62f, 0.56f};
        float t = mk_smooth(0.8f, 0.86f, st);
        for (int c = 0; c < 3; c++) out[c] = mk_lerp(out[c], stone[c] * (0.85f + 0.3f * grain), t);
    }
}

// Wet dirt: dark and glossy, with shallow puddles showing the sky.
void wet_color(float u, float v, float out[3]) {
    float n1 = tfbm(u, v, 4, 121, 4);
    float n2 = tnoise(u, v, 32, 122);
    const float base[3] = {0.30f, 0.21f, 0.14f};
    float k = 0.8f + 0.4f * n1 + 0.1f * (n2 - 0.5f);
    for (int c = 0; c < 3; c++) out[c] = base[c] * k;
    float sheen = mk_smooth(0.6f, 0.75f, tfbm(u, v, 8, 123, 3));
    for (int c = 0; c < 3; c++) out[c] += 0.08f * sheen;
    // Two lattice cells per tile make few, large pools. They go on after the sheen, and 0.85
    // leaves a little mud showing through the water.
    float pool = tfbm(u, v, 2, 124, 3);
    if (pool > 0.62f) {
        const float water[3] = {0.46f, 0.50f, 0.52f};
        float t = mk_smooth(0.62f, 0.68f, pool);
        for (int c = 0; c < 3; c++) out[c] = mk_lerp(out[c], water[c] * (0.9f + 0.2f * n2), t * 0.85f);
    }
}

// Ruts and braking bumps: grooves along the riders' way, each with a tread
// print in it and a pale lip thrown up beside it, and bumps across them.
// `way` 0: along u, 1: along v, 2: along u = v, 3: along u = -v.
void ruts_color(float u, float v, int way, float out[3]) {
    dirt_color(u, v, out);
    for (int c = 0; c < 3; c++) out[c] *= 0.9f;
    // across: ruts at whole values; along: the riders' way; both in whole
    // periods of the tile
    float across, along;
    int prints;
    switch (way) {
    case 0: across = 2 * v, along = u, prints = 24; break;
    case 1: across = 2 * u, along = v, prints = 24; break;
    // On a diagonal, along grows 1.41 times as fast over the ground, so 17 prints per unit there
    // have about the same spacing as 24 along an axis.
    case 2: across = u - v, along = u + v, prints = 17; break;
    default: across = u + v, along = u - v, prints = 17; break;
    }
    // Whole turns of along keep the wobble joined from tile to tile. It moves a rut sideways by at
    // most 0.1 of the rut spacing.
    float wob = 0.06f * std::sin(2 * PI * along + 1.3f) + 0.04f * std::sin(4 * PI * along);
    // With way 0 and no wobble the centres lie at v = 0.25 and 0.75, since f is 0 half way between
    // whole values of across.
    float f = across + wob - std::floor(across + wob) - 0.5f;  // -0.5 .. 0.5, rut centre at 0
    float depth = std::exp(-(f * f) / (2 * 0.11f * 0.11f));
    // Bell curves centred 0.3 to both sides of the rut, far enough out that the rut's own curve
    // has nearly ended.
    float lip = std::exp(-((std::fabs(f) - 0.3f) * (std::fabs(f) - 0.3f)) / (2 * 0.08f * 0.08f));
    float tread = 0.5f + 0.5f * std::sin(2 * PI * float(prints) * along);
    float bumps = 0.5f + 0.5f * std::sin(2 * PI * 4 * along + 2 * std::sin(2 * PI * across));
    // In the rut's middle with tread at 1 this falls to about 0.62, and on the lip it climbs to
    // about 1.15, before the bumps add or take 0.06.
    float k = 1 - 0.38f * depth * (0.8f + 0.2f * tread) + 0.16f * lip + 0.12f * (bumps - 0.5f);
    for (int c = 0; c < 3; c++) out[c] *= k;
}

void grass_color(float u, float v, float out[3]) {
    float n1 = tfbm(u, v, 4, 201, 4);
    float n2 = tnoise(u, v, 48, 202);
    float n3 = tfbm(u, v, 8, 203, 2);
    const float green[3] = {0.30f, 0.48f, 0.18f}, dry[3] = {0.46f, 0.50f, 0.24f};
    float t = mk_smooth(0.45f, 0.75f, n3);
    float k = 0.8f + 0.4f * n1 + 0.25f * (n2 - 0.5f);
    for (int c = 0; c < 3; c++) out[c] = mk_lerp(green[c], dry[c], t) * k;
}

// Adds spots to a finished tile in place. Their weight w is 0 up to 0.08 from the edge and in the
// margin, and full from 0.3 inwards, so the border stays that of the ordinary tile and the two can
// lie side by side.
void alt_decor(float u, float v, bool dirt, float out[3]) {
    float w = mk_smooth(0.08f, 0.3f, std::min(std::min(u, 1 - u), std::min(v, 1 - v)));
    if (w <= 0) return;
    float n = tnoise(u, v, 16, dirt ? 301 : 302);
    if (dirt) {
        // a damp patch with stones
        float d = mk_smooth(0.35f, 0.6f, tfbm(u, v, 2, 303, 3)) * w;
        for (int c = 0; c < 3; c++) out[c] *= 1 - 0.25f * d;
        if (n > 0.78f) {
            const float stone[3] = {0.58f, 0.55f, 0.50f};
            for (int c = 0; c < 3; c++) out[c] = mk_lerp(out[c], stone[c], w * mk_smooth(0.78f, 0.86f, n));
        }
    } else if (n > 0.72f) {
        // clover and small flowers
        const float flower[3] = {0.85f, 0.82f, 0.55f};
        for (int c = 0; c < 3; c++) out[c] = mk_lerp(out[c], flower[c], w * mk_smooth(0.72f, 0.8f, n) * 0.8f);
    }
}

// The default case turns the kind into the way of ruts_color by subtracting KIND_RUTS_X, so the
// rut kinds have to follow one another in the order that ruts_color numbers its ways.
void kind_color(int kind, float u, float v, float out[3]) {
    switch (kind) {
    case KIND_GRASS: grass_color(u, v, out); break;
    case KIND_DIRT: dirt_color(u, v, out); break;
    case KIND_LOOSE: loose_color(u, v, out); break;
    case KIND_WET: wet_color(u, v, out); break;
    default: ruts_color(u, v, kind - KIND_RUTS_X, out); break;
    }
}

}  // namespace

namespace {

// Every kind's material over a tile and the ragged edge of the transitions,
// made once: the 108 tile images only blend them.
struct TileMaterials {
    MkImage kind[KIND_COUNT];
    std::vector<float> edge;
};

// Built by the first call and then returned by reference. C++ runs a static local's initialiser
// once even with several threads.
const TileMaterials& materials() {
    static const TileMaterials m = [] {
        TileMaterials t;
        for (int k = 0; k < KIND_COUNT; k++) {
            t.kind[k] = mkio_image(TILE_PX, TILE_PX, 0, 0, 0, 1);
            for (int y = 0; y < TILE_PX; y++)
                for (int x = 0; x < TILE_PX; x++) kind_color(k, tile_u(x), tile_u(y), t.kind[k].at(x, y));
        }
        t.edge.resize(size_t(TILE_PX) * TILE_PX);
        for (int y = 0; y < TILE_PX; y++)
            for (int x = 0; x < TILE_PX; x++)
                t.edge[size_t(y) * TILE_PX + size_t(x)] = (tfbm(tile_u(x), tile_u(y), 4, 401, 3) - 0.5f) * 0.55f;
        return t;
    }();
    return m;
}

}  // namespace

MkImage mktex_tile_image(int type) {
    const TileMaterials& m = materials();
    MkImage img = mkio_image(TILE_PX, TILE_PX, 0, 0, 0, 1);
    TileLook look = mkground_tile_look(type);
    for (int y = 0; y < TILE_PX; y++)
        for (int x = 0; x < TILE_PX; x++) {
            float u = tile_u(x), v = tile_u(y);
            const float* a = m.kind[look.base].at(x, y);
            const float* b = m.kind[look.second].at(x, y);
            float t = 0;
            if (look.mask) {
                // The margin lies outside 0..1, where the corner blend would run past its ends.
                float cu = mk_clampf(u, 0, 1), cv = mk_clampf(v, 0, 1);
                int k = look.mask;
                // Bit 8 is top left, 4 top right, 2 bottom left, 1 bottom right; a set bit means
                // the second kind. Mask 3 sets both bottom corners, so f equals cv and the border
                // runs level across the middle.
                float tl = float(k >> 3 & 1), tr = float(k >> 2 & 1), bl = float(k >> 1 & 1), br = float(k & 1);
                float f = mk_lerp(mk_lerp(tl, tr, cu), mk_lerp(bl, br, cu), cv);
                // The ragged offset shifts the crossing point, and the narrow range 0.42..0.58
                // keeps the border crisp. Since the edge noise repeats with the tile, borders of
                // neighbours meet.
                t = mk_smooth(0.42f, 0.58f, f + m.edge[size_t(y) * TILE_PX + size_t(x)]);
            }
            float* p = img.at(x, y);
            for (int c = 0; c < 3; c++) p[c] = mk_lerp(a[c], b[c], t);
            if (look.alt) alt_decor(u, v, look.base == KIND_DIRT, p);
        }
    return img;
}

namespace {

const float SKY_ZENITH[3] = {0.27f, 0.47f, 0.82f};
const float SKY_HORIZON[3] = {0.74f, 0.83f, 0.93f};

void normalize(float v[3]) {
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; i++) v[i] /= l;
}

// A person seen from the front, feet at the bottom of a 64 x 128 image.
struct Pose {
    // Sides as seen in the picture: lhand joins the shoulder at x = 24, rhand the one at x = 40. y
    // runs down.
    float lhand[2], rhand[2];  // hand positions (pixels)
    float stride;              // legs apart while walking
    MkColor shirt, pants;
};

// Later shapes cover earlier ones: the shirt hides the tops of the legs, the hands lie over the
// sleeve ends, and the cap goes on last over the head.
MkImage person(const Pose& p) {
    MkImage img = mkio_image(64, 128, 0.2f, 0.2f, 0.2f, 0);
    MkColor skin{0.86f, 0.68f, 0.55f}, shoe{0.12f, 0.1f, 0.1f};
    float hip = 70, sh = 40;
    mkdraw_capsule(img, 28, hip, 28 - p.stride, 120, 4.2f, p.pants);
    mkdraw_capsule(img, 36, hip, 36 + p.stride, 120, 4.2f, p.pants);
    mkdraw_box(img, 22 - p.stride, 118, 31 - p.stride, 125, shoe, 2);
    mkdraw_box(img, 33 + p.stride, 118, 42 + p.stride, 125, shoe, 2);
    mkdraw_box(img, 22, sh - 3, 42, hip + 4, p.shirt, 5);
    mkdraw_capsule(img, 24, sh + 1, p.lhand[0], p.lhand[1], 3.4f, p.shirt);
    mkdraw_capsule(img, 40, sh + 1, p.rhand[0], p.rhand[1], 3.4f, p.shirt);
    mkdraw_circle(img, p.lhand[0], p.lhand[1], 3, skin);
    mkdraw_circle(img, p.rhand[0], p.rhand[1], 3, skin);
    mkdraw_box(img, 29, sh - 8, 35, sh - 1, skin, 1);
    mkdraw_circle(img, 32, sh - 14, 8, skin);
    // The larger of two distances is negative only inside both shapes, so this keeps the part of a
    // 9 pixel circle above y = 24. The head behind has radius 8, which lets the cap stand out by
    // one pixel.
    mkdraw_sdf(img, 22, sh - 26, 42, sh - 14, MkColor{0.92f, 0.92f, 0.9f}, [](float x, float y) {
        return std::max(std::hypot(x - 32, y - 26) - 9.0f, y - 24.0f);  // cap
    });
    return img;
}

// The stick goes from the hand (hx, hy) to the tip (tx, ty), which must differ because its
// direction is divided by its length. With checkered set, c is ignored.
void flag(MkImage& img, float hx, float hy, float tx, float ty, MkColor c, bool checkered) {
    mkdraw_capsule(img, hx, hy, tx, ty, 1.2f, MkColor{0.35f, 0.3f, 0.25f});
    float dx = tx - hx, dy = ty - hy, l = std::hypot(dx, dy);
    dx /= l;
    dy /= l;
    // cloth hanging from the top third of the stick, to the right
    float ax = tx - dx * 2, ay = ty - dy * 2, bx = tx - dx * 16, by = ty - dy * 16;
    float q[8] = {ax, ay, bx, by, bx + 20, by + 3, ax + 20, ay + 5};
    for (int i = 0; i < 8; i += 2) q[i] = std::clamp(q[i], 0.0f, 63.0f);
    if (!checkered) {
        mkdraw_polygon(img, q, 4, c);
        return;
    }
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 3; j++) {
            float u0 = float(i) / 4, u1 = float(i + 1) / 4, v0 = float(j) / 3, v1 = float(j + 1) / 3;
            // Maps u (stick to free edge) and v (tip side to hand side) onto the slanted cloth, so
            // the squares follow its shape.
            auto P = [&](float u, float v, float* o) {
                float top[2] = {mk_lerp(q[0], q[6], u), mk_lerp(q[1], q[7], u)};
                float bot[2] = {mk_lerp(q[2], q[4], u), mk_lerp(q[3], q[5], u)};
                o[0] = mk_lerp(top[0], bot[0], v);
                o[1] = mk_lerp(top[1], bot[1], v);
            };
            float cell[8];
            P(u0, v0, cell);
            P(u0, v1, cell + 2);
            P(u1, v1, cell + 4);
            P(u1, v0, cell + 6);
            bool black = (i + j) & 1;
            mkdraw_polygon(img, cell, 4, black ? MkColor{0.05f, 0.05f, 0.05f} : MkColor{0.97f, 0.97f, 0.97f});
        }
}

// A width_scale under 0.5 shows the board turned nearly edge on, and it stays blank, as it does
// for negative digits. There is room for two figures, so digits runs to 99; 30 is drawn as 3 and
// 0.
void board(MkImage& img, float cx, float cy, int digits, float width_scale) {
    float w = 26 * width_scale, h = 18;
    mkdraw_box(img, cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, MkColor{0.96f, 0.96f, 0.94f}, 1);
    if (width_scale < 0.5f || digits < 0) return;
    MkColor ink{0.08f, 0.08f, 0.1f};
    if (digits >= 10) {
        mkdraw_digit(img, digits / 10, cx - 10, cy - 7, 9, 14, ink);
        mkdraw_digit(img, digits % 10, cx + 1, cy - 7, 9, 14, ink);
    } else {
        mkdraw_digit(img, digits, cx - 4.5f, cy - 7, 9, 14, ink);
    }
}

int write_rgba(const std::string& out_dir, const std::string& name, const MkImage& img) {
    return mkio_write_png_rgba(out_dir + "/" + name, img);
}

// Kind 0 is a pine of stacked cones, 1 and 2 are leafy crowns, 2 with pale, barred bark. The order
// must match MK_TREE_IMAGES, which callers index with the same number.
MkImage tree(int kind) {
    MkImage img = mkio_image(128, 256, 0.2f, 0.3f, 0.15f, 0);
    MkColor bark = kind == 2 ? MkColor{0.85f, 0.84f, 0.8f} : MkColor{0.33f, 0.24f, 0.16f};
    float trunk_top = kind == 0 ? 40 : 120;
    mkdraw_box(img, 59, trunk_top, 69, 255, bark, 2);
    if (kind == 2)
        for (int i = 0; i < 12; i++) {
            float y = 150 + float(i) * 9 + mkio_hash01(uint32_t(i), 9) * 4;
            mkdraw_box(img, 59, y, 69, y + 2, MkColor{0.15f, 0.15f, 0.13f});
        }
    // Seeded by kind alone, so the written image, the contact sheet and the views show the same
    // tree.
    MkRng rng(uint64_t(1000 + kind));
    if (kind == 0) {
        // pine: stacked dark cones
        for (int layer = 0; layer < 6; layer++) {
            // Layers go down and widen: the last has its top at 158, its foot at 228 and reaches
            // from x 1 to 127, just inside the image. A further layer would be cut off.
            float top = 8 + float(layer) * 30, bottom = top + 70, half = 18 + float(layer) * 9;
            float q[6] = {64, top, 64 - half, bottom, 64 + half, bottom};
            float k = 0.75f + 0.05f * float(layer);
            mkdraw_polygon(img, q, 3, MkColor{0.12f * k, 0.30f * k, 0.14f * k});
        }
    } else {
        // broadleaf crowns: clusters of leafy blobs, lighter toward the sun
        int blobs = kind == 1 ? 70 : 45;
        float cx = 64, cy = kind == 1 ? 90 : 85, rx = kind == 1 ? 50 : 38, ry = kind == 1 ? 70 : 72;
        for (int i = 0; i < blobs; i++) {
            // The square root spreads the blobs evenly over the ellipse; a plain random radius
            // would crowd them in the middle.
            float a = rng.uniform(0, 2 * PI), r = std::sqrt(rng.uniform(0, 1));
            float x = cx + std::cos(a) * r * rx, y = cy + std::sin(a) * r * ry;
            float light = mk_clampf(0.7f + 0.5f * (cx - x) / rx * 0.4f - (y - cy) / ry * 0.3f + rng.uniform(-0.15f, 0.15f), 0.4f, 1.2f);
            MkColor leaf = kind == 1 ? MkColor{0.20f * light, 0.38f * light, 0.13f * light}
                                     : MkColor{0.36f * light, 0.52f * light, 0.20f * light};
            mkdraw_circle(img, x, y, rng.uniform(9, 16), leaf);
        }
    }
    return img;
}

MkImage banner(int kind) {
    MkImage img = mkio_image(256, 64, 0.5f, 0.5f, 0.5f, 0);
    MkColor pole{0.3f, 0.3f, 0.32f};
    mkdraw_box(img, 4, 0, 10, 64, pole);
    mkdraw_box(img, 246, 0, 252, 64, pole);
    MkColor main = kind == 0 ? MkColor{0.82f, 0.12f, 0.10f} : MkColor{0.10f, 0.25f, 0.70f};
    MkColor stripe = kind == 0 ? MkColor{0.98f, 0.85f, 0.15f} : MkColor{0.95f, 0.95f, 0.95f};
    mkdraw_box(img, 10, 4, 246, 44, main);
    mkdraw_box(img, 10, 36, 246, 40, stripe);
    // a chevron mark and a row of bold stripes as the sponsor's sign
    for (int i = 0; i < 3; i++) {
        float x = 30 + float(i) * 14;
        float q[8] = {x, 10, x + 8, 10, x + 18, 22, x + 10, 22};
        float r[8] = {x + 10, 22, x + 18, 22, x + 8, 34, x, 34};
        mkdraw_polygon(img, q, 4, stripe);
        mkdraw_polygon(img, r, 4, stripe);
    }
    for (int i = 0; i < 6; i++) mkdraw_box(img, 100 + float(i) * 22, 12, 114 + float(i) * 22, 30, stripe, 3);
    return img;
}

// A white stake with red and white tape tied to it, blowing off to one side.
MkImage marker() {
    MkImage img = mkio_image(32, 64, 0.9f, 0.9f, 0.9f, 0);
    mkdraw_box(img, 14, 4, 18, 64, MkColor{0.92f, 0.92f, 0.9f}, 1);
    mkdraw_box(img, 14, 4, 18, 10, MkColor{0.95f, 0.35f, 0.05f});  // painted top
    for (int k = 0; k < 6; k++) {
        float x0 = 18 + float(k) * 2.3f, y0 = 12 + float(k) * 0.8f;
        MkColor c = k % 2 ? MkColor{0.97f, 0.97f, 0.97f} : MkColor{0.9f, 0.1f, 0.08f};
        float q[8] = {x0, y0, x0 + 2.6f, y0 + 0.6f, x0 + 2.6f, y0 + 4.4f, x0, y0 + 3.8f};
        mkdraw_polygon(img, q, 4, c);
    }
    return img;
}

// Spectators: shirts, caps, arms up or folded.
MkImage fan(int kind) {
    // kind indexes this directly and has to stay below MK_SPECTATOR_KINDS.
    static const MkColor shirts[MK_SPECTATOR_KINDS] = {{0.80f, 0.15f, 0.12f}, {0.12f, 0.35f, 0.75f}, {0.95f, 0.80f, 0.15f},
                                                       {0.15f, 0.55f, 0.25f}, {0.92f, 0.92f, 0.9f}, {0.2f, 0.2f, 0.22f}};
    static const MkColor pants[3] = {{0.18f, 0.22f, 0.35f}, {0.35f, 0.3f, 0.22f}, {0.12f, 0.12f, 0.14f}};
    // Of the six shirts, kinds 1 and 4 cheer with hands at y = 14, above the cap; the others hold
    // them together near the hips.
    bool cheering = kind % 3 == 1;
    Pose p = cheering ? Pose{{18, 14}, {46, 14}, 0, shirts[kind], pants[kind % 3]}
                      : Pose{{26, 64}, {38, 64}, 0.5f, shirts[kind], pants[kind % 3]};
    return person(p);
}

MkImage straw_texture(int size, bool bands) {
    MkImage img = mkio_image(size, size, 0, 0, 0, 1);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float u = float(x) / float(size), v = float(y) / float(size);
            // 64 cells across but 6 down stretch the noise into strands that run down the image;
            // the second noise varies the brightness in broad patches.
            float n = mkio_noise(u * 64, v * 6, 501, 0), m = mkio_fbm(u * 8, v * 8, 502, 3, 0);
            float k = 0.75f + 0.35f * n + 0.2f * (m - 0.5f);
            float* p = img.at(x, y);
            p[0] = 0.80f * k;
            p[1] = 0.68f * k;
            p[2] = 0.36f * k;
            if (bands && (std::fabs(u - 0.3f) < 0.015f || std::fabs(u - 0.7f) < 0.015f)) {
                p[0] = 0.45f;
                p[1] = 0.35f;
                p[2] = 0.2f;
            }
        }
    return img;
}

}  // namespace

// Takes a direction of any length but zero and works from the ground up: woods and fields, then
// hills, then open sky. The early returns mean that clouds and sun are added to open sky only.
void mktex_sky_color(const float dir[3], float out[3]) {
    float d[3] = {dir[0], dir[1], dir[2]};
    normalize(d);
    float sun[3] = {MK_SUN_VECTOR[0], MK_SUN_VECTOR[1], MK_SUN_VECTOR[2]};
    normalize(sun);
    // Angle round the horizon, 0 towards -z and growing towards +x.
    float az = std::atan2(d[0], -d[2]);
    // bluish hills far off, a dark line of woods before them, fields below
    float hills = 0.02f + 0.05f * mkio_fbm(az * 2 + 10, 0.5f, 601, 4, 0);
    float woods = 0.006f + 0.018f * mkio_fbm(az * 12 + 3, 0.5f, 604, 4, 0);
    if (d[1] < woods) {
        float tex = 0.85f + 0.3f * mkio_fbm(az * 60, d[1] * 60, 602, 3, 0);
        const float wood_c[3] = {0.19f, 0.28f, 0.15f}, field_c[3] = {0.30f, 0.42f, 0.20f};
        float t = mk_smooth(-0.02f, woods - 0.004f, d[1]);
        for (int c = 0; c < 3; c++) out[c] = mk_lerp(field_c[c], wood_c[c], t) * tex;
        return;
    }
    if (d[1] < hills) {
        const float far_c[3] = {0.46f, 0.56f, 0.60f};
        float t = mk_smooth(woods, hills, d[1]) * 0.25f;
        for (int c = 0; c < 3; c++) out[c] = mk_lerp(far_c[c], SKY_HORIZON[c], t);
        return;
    }
    float e = mk_clampf(d[1], 0, 1);
    // The power lifts low angles: at 0.1 the colour is already 28 percent of the way to the
    // zenith.
    float t = std::pow(e, 0.55f);
    for (int c = 0; c < 3; c++) out[c] = mk_lerp(SKY_HORIZON[c], SKY_ZENITH[c], t);
    // clouds on a plane high above
    if (d[1] > 0.02f) {
        // Where the ray meets a plane at height 1, so clouds crowd together towards the horizon.
        // The test above keeps d[1] off zero, and the fade in amount hides the heavy squeezing
        // lowest down.
        float px = d[0] / d[1], pz = d[2] / d[1];
        float cl = mkio_fbm(px * 1.3f + 3, pz * 1.3f + 7, 603, 5, 0);
        float amount = mk_smooth(0.52f, 0.72f, cl) * mk_smooth(0.02f, 0.25f, d[1]);
        float shade = 0.82f + 0.18f * mk_smooth(0.5f, 0.8f, cl);
        for (int c = 0; c < 3; c++) out[c] = mk_lerp(out[c], 0.97f * shade, amount);
    }
    float sd = d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2];
    float glow = std::pow(mk_clampf(sd, 0, 1), 60.0f) * 0.5f + std::pow(mk_clampf(sd, 0, 1), 4.0f) * 0.12f;
    // sd is the cosine of the angle to the sun: 0.9990 is about 2.6 degrees, 0.9994 about 2.0, so
    // the white disc has a narrow soft rim.
    float disc = mk_smooth(0.9990f, 0.9994f, sd);
    const float sunc[3] = {1.0f, 0.96f, 0.85f};
    for (int c = 0; c < 3; c++) out[c] = mk_clampf(out[c] + sunc[c] * glow, 0, 1) * (1 - disc) + disc;
}

// Faces 0 to 4 are flat sides of a cube around the viewer: four walls, then the top. A higher
// number gives the round environment map. There is no bottom face.
MkImage mktex_sky_face(int face, int size) {
    // corners top left, bottom left, top right of each face of the sky box
    static const float corners[5][3][3] = {
        {{-1, 1, -1}, {-1, -1, -1}, {1, 1, -1}},
        {{1, 1, -1}, {1, -1, -1}, {1, 1, 1}},
        {{1, 1, 1}, {1, -1, 1}, {-1, 1, 1}},
        {{-1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}},
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, 1}},
    };
    MkImage img = mkio_image(size, size, 0, 0, 0, 1);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float u = (float(x) + 0.5f) / float(size), v = (float(y) + 0.5f) / float(size);
            float d[3];
            if (face < 5) {
                const auto& k = corners[face];
                // Top left corner plus u of the way right and v of the way down. The middle of
                // face 0 gives (0, 0, -1); lengths vary, which mktex_sky_color evens out.
                for (int i = 0; i < 3; i++) d[i] = k[0][i] + u * (k[2][i] - k[0][i]) + v * (k[1][i] - k[0][i]);
            } else {
                // the environment sphere map, seen along the world y axis
                float a = u - 0.5f, b = v - 0.5f;
                // (nx, ny, nz) is the normal of a ball seen from above, and d is the +y axis
                // mirrored in it: the centre looks straight up, nx = 0.6 gives (0.96, 0.28, 0),
                // the rim straight down. Corners outside the ball get ny = 0 and so look down too.
                float nx = 2 * a, nz = 2 * b, r2 = nx * nx + nz * nz;
                float ny = std::sqrt(std::max(0.0f, 1 - r2));
                d[0] = 2 * ny * nx;
                d[1] = 2 * ny * ny - 1;
                d[2] = 2 * ny * nz;
            }
            mktex_sky_color(d, img.at(x, y));
        }
    return img;
}

void mktex_tile_mean(int type, float out[3]) {
    MkImage img = mktex_tile_image(type);
    out[0] = out[1] = out[2] = 0;
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++)
            for (int c = 0; c < 3; c++) out[c] += img.at(x, y)[c];
    for (int c = 0; c < 3; c++) out[c] /= float(img.w * img.h);
}

int mktex_tiles(const std::string& out_dir) {
    int ok = 1;
    for (int t = 0; t < TILE_COUNT; t++) ok &= mkio_write_ppm(out_dir + "/" + mkground_tile_name(t), mktex_tile_image(t));
    return ok;
}

int mktex_sky(const std::string& out_dir) {
    int ok = 1;
    // The order of MK_SKY_FACES has to follow the face numbers of mktex_sky_face, the round map
    // being the last.
    for (int f = 0; f < 6; f++) ok &= mkio_write_ppm(out_dir + "/" + MK_SKY_FACES[f], mktex_sky_face(f, 256));
    return ok;
}

int mktex_billboards(const std::string& out_dir) {
    int ok = 1;
    for (int k = 0; k < 3; k++) ok &= write_rgba(out_dir, MK_TREE_IMAGES[k], tree(k));
    for (int k = 0; k < 2; k++) ok &= write_rgba(out_dir, MK_BANNER_IMAGES[k], banner(k));
    ok &= write_rgba(out_dir, MK_MARKER_IMAGE, marker());
    for (int k = 0; k < MK_SPECTATOR_KINDS; k++) ok &= write_rgba(out_dir, MK_SPECTATOR_IMAGES[k], fan(k));
    return ok;
}

int mktex_flaggers(const std::string& out_dir) {
    MkColor official{0.95f, 0.55f, 0.10f}, jeans{0.18f, 0.22f, 0.35f}, marshal{0.85f, 0.85f, 0.2f};
    int ok = 1;
    // start flagger: the 30 second board, turning it, the 5 second board, walking off, standing aside
    {
        Pose p{{20, 18}, {44, 18}, 0, official, jeans};
        MkImage a = person(p);
        board(a, 32, 12, 30, 1);
        ok &= write_rgba(out_dir, MK_START_FLAGGER[0], a);
        MkImage b = person(p);
        // A quarter of the width, 6.5 pixels, and no digits: the board is caught side on between
        // its two faces.
        board(b, 32, 12, -1, 0.25f);
        ok &= write_rgba(out_dir, MK_START_FLAGGER[1], b);
        MkImage c = person(p);
        board(c, 32, 12, 5, 1);
        ok &= write_rgba(out_dir, MK_START_FLAGGER[2], c);
        Pose w{{18, 66}, {48, 58}, 6, official, jeans};
        MkImage d = person(w);
        board(d, 49, 62, -1, 0.3f);
        ok &= write_rgba(out_dir, MK_START_FLAGGER[3], d);
        Pose s{{20, 72}, {46, 66}, 0, official, jeans};
        MkImage e = person(s);
        board(e, 47, 70, -1, 0.3f);
        ok &= write_rgba(out_dir, MK_START_FLAGGER[4], e);
    }
    // lap flagger: green flag down, the halfway board, the white flag, the checkered flag
    {
        MkColor white{0.96f, 0.96f, 0.96f};
        Pose down{{20, 72}, {46, 70}, 0, white, jeans};
        MkImage a = person(down);
        flag(a, 46, 74, 50, 96, MkColor{0.1f, 0.65f, 0.2f}, false);
        ok &= write_rgba(out_dir, MK_LAP_FLAGGER[0], a);
        Pose up{{20, 18}, {44, 18}, 0, white, jeans};
        MkImage b = person(up);
        board(b, 32, 12, -1, 1);
        mkdraw_box(b, 22, 10, 42, 14, MkColor{0.1f, 0.1f, 0.1f});  // the halfway bar
        ok &= write_rgba(out_dir, MK_LAP_FLAGGER[1], b);
        Pose wave{{20, 72}, {46, 24}, 0, white, jeans};
        MkImage c = person(wave);
        flag(c, 46, 28, 38, 2, white, false);
        ok &= write_rgba(out_dir, MK_LAP_FLAGGER[2], c);
        MkImage d = person(wave);
        flag(d, 46, 28, 38, 2, white, true);
        ok &= write_rgba(out_dir, MK_LAP_FLAGGER[3], d);
    }
    // yellow flag marshal: flag furled at the side, then waving high
    {
        MkColor yellow{0.98f, 0.85f, 0.05f};
        Pose down{{20, 72}, {46, 70}, 0, marshal, jeans};
        MkImage a = person(down);
        mkdraw_capsule(a, 46, 74, 50, 100, 1.2f, MkColor{0.35f, 0.3f, 0.25f});
        mkdraw_capsule(a, 48, 80, 50, 96, 2.2f, yellow);
        ok &= write_rgba(out_dir, MK_YELLOW_FLAGGER[0], a);
        Pose wave{{20, 72}, {46, 24}, 0, marshal, jeans};
        MkImage b = person(wave);
        flag(b, 46, 28, 40, 2, yellow, false);
        ok &= write_rgba(out_dir, MK_YELLOW_FLAGGER[1], b);
    }
    return ok;
}

int mktex_statues(const std::string& out_dir) {
    int ok = mkio_write_ppm(out_dir + "/brackmoor/haybale.ppm", straw_texture(128, true));
    // tent: striped canopy in the top half, grey legs below
    MkImage tent = mkio_image(128, 128, 0, 0, 0, 1);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            float* p = tent.at(x, y);
            if (y < 64) {
                bool stripe = (x / 16) & 1;
                p[0] = stripe ? 0.95f : 0.85f;
                p[1] = stripe ? 0.95f : 0.15f;
                p[2] = stripe ? 0.95f : 0.12f;
            } else {
                float n = mkio_noise(float(x) / 4, float(y) / 4, 701, 0);
                p[0] = p[1] = p[2] = 0.55f + 0.1f * n;
            }
        }
    ok &= mkio_write_ppm(out_dir + "/brackmoor/tent.ppm", tent);
    // tower: weathered planks, darker window band near the top
    MkImage tower = mkio_image(128, 128, 0, 0, 0, 1);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            float* p = tower.at(x, y);
            float n = mkio_noise(float(x) / 2, float(y) / 24, 702, 0);
            float k = (y % 16 == 0) ? 0.6f : 0.85f + 0.25f * n;
            p[0] = 0.52f * k;
            p[1] = 0.40f * k;
            p[2] = 0.27f * k;
            // The first 5 of every 32 columns stay wood as posts, leaving four panes 27 pixels
            // wide. This runs after the planks so it can overwrite them.
            if (y >= 8 && y < 24 && x % 32 > 4) {
                p[0] = 0.12f;
                p[1] = 0.14f;
                p[2] = 0.18f;
            }
        }
    ok &= mkio_write_ppm(out_dir + "/brackmoor/tower.ppm", tower);
    // fence panel: rail grain above, post grain below, grey weathered timber
    MkImage timber = mkio_image(64, 64, 0, 0, 0, 1);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            float* p = timber.at(x, y);
            // Dividing by the larger number stretches the grain that way: along x in the upper
            // half for rails, along y below for posts.
            float n = y < 32 ? mkio_noise(float(x) / 12, float(y) / 1.5f, 703, 0) : mkio_noise(float(x) / 1.5f, float(y) / 12, 704, 0);
            float k = 0.78f + 0.3f * n;
            p[0] = 0.62f * k;
            p[1] = 0.56f * k;
            p[2] = 0.48f * k;
        }
    ok &= mkio_write_ppm(out_dir + "/brackmoor/fence-panel.ppm", timber);
    // starting-gate bar: a white plate with orange edges on a dark steel hinge
    MkImage gate = mkio_image(64, 64, 0.93f, 0.93f, 0.9f, 1);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            float* p = gate.at(x, y);
            if (y < 8 || y >= 56 || x < 4 || x >= 60) {
                p[0] = 0.95f;
                p[1] = 0.45f;
                p[2] = 0.05f;
            }
            // Comes after the orange, which it replaces on the last 4 of the 8 edge rows.
            if (y >= 60) p[0] = p[1] = p[2] = 0.2f;
        }
    ok &= mkio_write_ppm(out_dir + "/startgate.ppm", gate);
    return ok;
}

int mktex_roost(const std::string& out_dir) {
    MkImage img = mkio_image(32, 32, 0.36f, 0.26f, 0.17f, 0);
    MkRng rng(77);
    for (int i = 0; i < 9; i++) {
        // Drawn into variables in a fixed order; inside the argument list C++ would leave the
        // order open, and the puffs could change with the compiler. With these ranges the blobs
        // stay between 3 and 29, clear of the image border.
        float x = rng.uniform(10, 22), y = rng.uniform(10, 22), r = rng.uniform(3, 7), k = rng.uniform(0.8f, 1.2f);
        mkdraw_circle(img, x, y, r, MkColor{0.40f * k, 0.29f * k, 0.19f * k});
    }
    return mkio_write_png_rgba(out_dir + "/roost.png", img);
}

int mktex_map(const std::string& out_dir, const Course& c) {
    const int size = 256;
    MkImage img = mkio_image(size, size, 0, 0, 0, 0);
    float scale = float(size) / MK_EXTENT;
    MkColor edge{0.05f, 0.05f, 0.05f, 0.9f}, fill{0.95f, 0.92f, 0.85f, 0.95f};
    // Outlines of both paths go first, then the fills, so no dark edge crosses the track where
    // loop and spur meet.
    for (int pass = 0; pass < 2; pass++)
        for (const CoursePath* p : {&c.loop, &c.spur})
            for (size_t i = 0; i + 1 < p->s.size() + (p->closed ? 1 : 0); i += 2) {
                const CourseSample& a = p->s[i];
                const CourseSample& b = p->s[(i + 2) % p->s.size()];
                // Drawn at 0.8 of the half width but at least 1.2 pixels, so the track stays
                // visible on the small map; the outline adds 1.2.
                float r = std::max(1.2f, a.hw * scale * 0.8f) + (pass == 0 ? 1.2f : 0);
                mkdraw_capsule(img, a.x * scale, a.z * scale, b.x * scale, b.z * scale, r, pass == 0 ? edge : fill);
            }
    const CourseCheckpoint& fin = c.checkpoints[0];
    mkdraw_capsule(img, (fin.x + fin.dz * 20) * scale, (fin.z - fin.dx * 20) * scale, (fin.x - fin.dz * 20) * scale,
                   (fin.z + fin.dx * 20) * scale, 1.0f, MkColor{0.8f, 0.1f, 0.1f, 1});
    return mkio_write_png_rgba(out_dir + "/brackmoor/map.png", img);
}

namespace {

void paste(MkImage& dst, const MkImage& src, int x0, int y0) {
    for (int y = 0; y < src.h; y++)
        for (int x = 0; x < src.w; x++) mkio_blend(dst, x0 + x, y0 + y, src.at(x, y), 1);
}

}  // namespace

// Accepts a plain image name, optionally with @ before it and a tint #rrggbb# before that. The
// tint multiplies the colours: ff8000 keeps red, halves green and removes blue. An unknown name
// gives one clear pixel, which render_view skips.
MkImage mktex_billboard_image(const std::string& text) {
    std::string name = text;
    float tint[3] = {1, 1, 1};
    if (name.size() > 8 && name[0] == '#' && name[7] == '#') {
        unsigned rgb = unsigned(std::stoul(name.substr(1, 6), nullptr, 16));
        for (int c = 0; c < 3; c++) tint[c] = float(rgb >> (16 - 8 * c) & 255) / 255;
        name = name.substr(8);
    }
    if (!name.empty() && name[0] == '@') name = name.substr(1);
    MkImage img = mkio_image(1, 1, 0, 0, 0, 0);
    for (int k = 0; k < 3; k++)
        if (name == MK_TREE_IMAGES[k]) img = tree(k);
    for (int k = 0; k < 2; k++)
        if (name == MK_BANNER_IMAGES[k]) img = banner(k);
    for (int k = 0; k < MK_SPECTATOR_KINDS; k++)
        if (name == MK_SPECTATOR_IMAGES[k]) img = fan(k);
    if (name == MK_MARKER_IMAGE) img = marker();
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++)
            for (int c = 0; c < 3; c++) img.at(x, y)[c] *= tint[c];
    return img;
}

MkImage mktex_contact_sheet() {
    MkImage sheet = mkio_image(1152, 768, 0.45f, 0.45f, 0.5f, 1);
    // every kind of ground, its alternatives, and transitions of each kind from the next
    std::vector<int> shown = {TILE_GRASS, TILE_GRASS_ALT, TILE_DIRT, TILE_DIRT_ALT};
    for (int v = 0; v < MK_DIRT_VARIANTS; v++) shown.push_back(TILE_FIRST_VARIANT + v);
    shown.push_back(TILE_FIRST_TRANSITION + 2);  // grass-dirt-0011
    shown.push_back(TILE_FIRST_TRANSITION + 5);  // grass-dirt-0110
    // Fourteen transitions per variant, ordered by corner mask less one, as the two above show:
    // 0011 is 3 and sits at +2. Odd variants show mask 5, even ones mask 3.
    for (int v = 0; v < MK_DIRT_VARIANTS; v++) shown.push_back(TILE_FIRST_VARIANT_TRANSITION + 14 * v + (v % 2 ? 4 : 2));
    // Nine tiles of 128 fill a row, and the limit of 18 stops before y = 256, where the trees
    // begin.
    for (size_t k = 0; k < shown.size() && k < 18; k++)
        paste(sheet, mktex_tile_image(shown[k]), int(k % 9) * 128, int(k / 9) * 128);
    for (int k = 0; k < 3; k++) paste(sheet, tree(k), k * 128, 256);
    paste(sheet, banner(0), 384, 256);
    paste(sheet, banner(1), 384, 320);
    paste(sheet, marker(), 384, 384);
    for (int k = 0; k < MK_SPECTATOR_KINDS; k++) paste(sheet, fan(k), 960 + (k % 3) * 64, 256 + (k / 3) * 128);
    MkColor official{0.95f, 0.55f, 0.10f}, jeans{0.18f, 0.22f, 0.35f};
    // Repeats poses from mktex_flaggers; a change there has to be made here too.
    Pose p{{20, 18}, {44, 18}, 0, official, jeans};
    MkImage a = person(p);
    board(a, 32, 12, 30, 1);
    paste(sheet, a, 640, 256);
    Pose wave{{20, 72}, {46, 24}, 0, MkColor{0.96f, 0.96f, 0.96f}, jeans};
    MkImage c = person(wave);
    flag(c, 46, 28, 38, 2, MkColor{1, 1, 1}, true);
    paste(sheet, c, 704, 256);
    Pose w{{18, 66}, {48, 58}, 6, official, jeans};
    MkImage d = person(w);
    board(d, 49, 62, -1, 0.3f);
    paste(sheet, d, 768, 256);
    paste(sheet, straw_texture(128, true), 832, 256);
    paste(sheet, mktex_sky_face(0, 256), 384, 512);
    paste(sheet, mktex_sky_face(4, 256), 640, 512);
    paste(sheet, mktex_sky_face(5, 256), 896, 512);
    return sheet;
}
