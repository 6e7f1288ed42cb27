#include "track/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "resources/image.h"
#include "resources/scan.h"
#include "resources/stream.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "track/ground.h"
#include "track/terrain_lod.h"
#include "track/track.h"

namespace {

// Static storage starts zeroed, so the terrain_free at the top of the first load finds only NULL
// pointers and zero counts.
Terrain terrain_record;

// One ground triangle: the corner vertex, its neighbours along x and z, and
// the weights of the two neighbours.  Indices are not yet clamped.
struct TerrainTriangle {
    // Can lie outside the grid, for example -2; terrain_vertex_height clamps it when the height is
    // read.
    long cx, cz;  // corner
    long ax, az;  // x-neighbour
    long bx, bz;  // z-neighbour
    // Weights of the x- and z-neighbour, each 0..1 with a sum of at most 1; the corner takes the
    // remaining 1 - a - b.
    float a, b;
};

// Picks the triangle under (x, z).  The grid coordinates are first limited to
// a band one cell wider than the grid: beyond it every vertex clamps to the
// same edge, so the result is unchanged and no float-to-int conversion can
// overflow (NaN lands on the band's edge as well).
TerrainTriangle terrain_triangle_at(const Terrain* t, float x, float z) {
    float inv = 1.0f / t->cell;
    float lim = float(t->size) + 1.0f;
    float fx = std::fmin(std::fmax(x * inv, -2.0f), lim);
    float fz = std::fmin(std::fmax(z * inv, -2.0f), lim);
    float fi = std::floor(fx), fj = std::floor(fz);
    long i = long(fi), j = long(fj);
    float u = fx - fi, v = fz - fj;
    TerrainTriangle tri;
    // The cell is split from (i+1, j) to (i, j+1) here, and from (i, j) to (i+1, j+1) in the other
    // branch. The corner chosen is the one with the right angle, so one neighbour differs only in
    // x and the other only in z. With u = 0.75 and v = 0.5 the sum exceeds 1, so the corner is
    // (i+1, j+1) with weights 0.25 and 0.5.
    if (!terrain_cell_main_diagonal(i, j)) {
        if (u + v <= 1.0f)
            tri = {i, j, i + 1, j, i, j + 1, u, v};
        else
            tri = {i + 1, j + 1, i, j + 1, i + 1, j, 1.0f - u, 1.0f - v};
    } else {
        // Same as v <= u. With u = 0.75 and v = 0.5 the corner is (i+1, j), with weight 0.25
        // towards (i, j) and 0.5 towards (i+1, j+1).
        if ((1.0f - u) + v <= 1.0f)
            tri = {i + 1, j, i, j, i + 1, j + 1, 1.0f - u, v};
        else
            tri = {i, j + 1, i + 1, j + 1, i, j, u, 1.0f - v};
    }
    return tri;
}

// Heights are stored in rows of increasing x, one row per z. Clamping both indices continues the
// edge heights outwards, so a point off the grid still gets a height.
inline float terrain_vertex_height(const Terrain* t, long x, long z) {
    long last = long(t->size) - 1;
    x = std::clamp(x, 0L, last);
    z = std::clamp(z, 0L, last);
    return t->heights[size_t(x) + t->size * size_t(z)];
}

}  // namespace

Terrain* const track_terrain = &terrain_record;

float terrain_height_at(const Terrain* t, float x, float z) {
    TerrainTriangle tri = terrain_triangle_at(t, x, z);
    float h0 = terrain_vertex_height(t, tri.cx, tri.cz);
    float ha = terrain_vertex_height(t, tri.ax, tri.az);
    float hb = terrain_vertex_height(t, tri.bx, tri.bz);
    return h0 + tri.a * (ha - h0) + tri.b * (hb - h0);
}

// The result is the cross product of two triangle edges and is not unit length: flat ground with a
// cell size of 2 gives (0, 4, 0). Callers that need a unit vector must normalize it.
void terrain_normal_at(const Terrain* t, float x, float z, float out[3]) {
    TerrainTriangle tri = terrain_triangle_at(t, x, z);
    float c = t->cell;
    // x and z come from the unclamped indices while the height is clamped. Off the grid the
    // triangle therefore keeps its full area and the normal cannot collapse to zero.
    float p0[3] = {float(tri.cx) * c, terrain_vertex_height(t, tri.cx, tri.cz), float(tri.cz) * c};
    float p1[3] = {float(tri.ax) * c, terrain_vertex_height(t, tri.ax, tri.az), float(tri.az) * c};
    float p2[3] = {float(tri.bx) * c, terrain_vertex_height(t, tri.bx, tri.bz), float(tri.bz) * c};
    float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    out[0] = e1[1] * e2[2] - e1[2] * e2[1];
    out[1] = e1[2] * e2[0] - e1[0] * e2[2];
    out[2] = e1[0] * e2[1] - e1[1] * e2[0];
    // The winding differs between the two kinds of cell split, so the cross product may point
    // down; flipping it makes the normal point up in both.
    if (out[1] < 0.0f) {
        out[0] = -out[0];
        out[1] = -out[1];
        out[2] = -out[2];
    }
}

// Points outside the map take the nearest border tile. With a tile size of 4, x = 9 gives column
// 2.
int terrain_tile_at(const Terrain* t, float x, float z) {
    long tiles = long(terrain_tiles_per_side(t->levels));
    auto tile_of = [&](float v) {
        float f = std::floor(v / t->tile_size);
        if (!(f >= 0.0f)) return 0L;  // negative or NaN
        // Compared while still a float, so a huge or infinite coordinate becomes the last tile
        // before the conversion to long could overflow.
        if (f >= float(tiles - 1)) return tiles - 1;
        return long(f);
    };
    long tx = tile_of(x), tz = tile_of(z);
    return t->tilemap[size_t(tx) + size_t(tiles) * size_t(tz)];
}

// Builds a rotation whose up axis is the ground normal and whose heading is yaw. It reads
// track_terrain, not a terrain passed in. On flat ground with yaw 0 the result is the identity
// matrix.
void terrain_aligned_frame(float out[9], float x, float z, float yaw) {
    const Terrain* t = track_terrain;
    // The step really taken after float rounding, which at large coordinates can differ from 1;
    // the slopes below are measured against it.
    float dx = (x + 1.0f) - x;
    float dz = (z + 1.0f) - z;
    float h0 = terrain_height_at(t, x, z);
    float hx = terrain_height_at(t, x + 1.0f, z);
    float hz = terrain_height_at(t, x, z + 1.0f);
    auto normalize = [](float v[3]) {
        float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (len > 0.0f) {
            v[0] /= len;
            v[1] /= len;
            v[2] /= len;
        }
    };
    auto cross = [](const float a[3], const float b[3], float r[3]) {
        r[0] = a[1] * b[2] - a[2] * b[1];
        r[1] = a[2] * b[0] - a[0] * b[2];
        r[2] = a[0] * b[1] - a[1] * b[0];
    };
    // The slope normal (-dh/dx, 1, -dh/dz) multiplied through by dx * dz, which avoids the
    // divisions.
    float n[3] = {-(hx - h0) * dz, dx * dz, -(hz - h0) * dx};
    normalize(n);
    float x0[3] = {std::cos(yaw), 0.0f, -std::sin(yaw)};
    float zp[3], xp[3];
    // x0 is horizontal and n points upwards, so they are not parallel and the product has a
    // direction. The second cross product then tilts the x axis into the ground plane; it needs no
    // normalizing because n and zp are perpendicular unit vectors.
    cross(x0, n, zp);
    normalize(zp);
    cross(n, zp, xp);
    for (int r = 0; r < 3; r++) {
        // The axes are the columns of the row-major matrix: x, up, z.
        out[3 * r + 0] = xp[r];
        out[3 * r + 1] = n[r];
        out[3 * r + 2] = zp[r];
    }
}

// Both limits are allowed values. The message goes to stderr, and the caller decides what to do on
// false.
bool terrain_check_value(const char* file, const char* item, const char* field, float v, float lo, float hi) {
    if (v >= lo && v <= hi) return true;  // NaN fails both
    std::fprintf(stderr, "%s: %s %s %g is outside %g..%g\n", file, item, field, double(v), double(lo), double(hi));
    return false;
}

bool terrain_check_point(const Terrain* t, const char* file, const char* item, float x, float y, float z,
                         bool offset) {
    const float lo = -TERRAIN_POINT_MARGIN, hi = t->extent + TERRAIN_POINT_MARGIN;
    bool ok = x >= lo && x <= hi && z >= lo && z <= hi;
    if (ok) {
        const float ground = offset && t->heights ? terrain_height_at(t, x, z) : 0.0f;
        const float abs_y = ground + y, top = TERRAIN_HEIGHT_LIMIT + TERRAIN_POINT_MARGIN;
        ok = abs_y >= -top && abs_y <= top;
    }
    if (!ok)
        std::fprintf(stderr, "%s: %s position [%g %g %g] is off the terrain\n", file, item, double(x), double(y),
                     double(z));
    return ok;
}

// Reduces the heading in place and keeps its sign: 7 becomes about 0.717 and -7 about -0.717. A
// value that is not finite is reported and left unchanged.
bool terrain_check_heading(const char* file, const char* item, const char* field, float* a) {
    if (!std::isfinite(*a)) {
        std::fprintf(stderr, "%s: %s %s %g is not finite\n", file, item, field, double(*a));
        return false;
    }
    // fmod is exact, so a heading already inside (-2 pi, 2 pi) keeps every bit.
    *a = float(std::fmod(double(*a), 6.283185307179586));
    return true;
}

// Overwrites the pointers without freeing them, so terrain_free has to run first, as terrain_load
// does.
void terrain_reset(Terrain* t) {
    // Everything but the scratch block goes back to zero, then the tile-type
    // defaults: nothing of a previous track survives a load.
    std::memset(static_cast<void*>(t), 0, offsetof(Terrain, block_scratch));
    t->block_cursor = 0;
    for (size_t u = 0; u < TERRAIN_MAX_TILE_TYPES; u++) {
        t->tile_grip[u] = TERRAIN_DEFAULT_GRIP;
        t->tile_drag[u][0] = TERRAIN_DEFAULT_DRAG0;
        t->tile_drag[u][1] = TERRAIN_DEFAULT_DRAG1;
    }
}

// --- files ---

namespace {

// Frees the record after a failure, closing the stream that was open.
int terrain_fail(Terrain* t, Stream* s) {
    // s is NULL when the failure was the open itself. The constant 0 lets terrain_load return this
    // call directly.
    if (s) stream_close(s);
    terrain_free(t);
    return 0;
}

// Prints a coarse 16 x 16 map of bit 0x400 of the raw samples, one integer per row with bit bx for
// column bx. At 5 levels every 4th vertex is looked at, so x = 12 sets bit 3. Needs at least 3
// levels, as the shift is unsigned.
void terrain_print_debug_mask(const Terrain* t, const uint16_t* raw, size_t raw_w, size_t raw_h) {
    unsigned rows[16] = {};
    size_t step_shift = t->levels - 3;
    size_t n = t->size;
    for (size_t z = 0; z < n; z += size_t(1) << step_shift) {
        for (size_t x = 0; x < n; x += size_t(1) << step_shift) {
            uint16_t v = raw ? raw[std::min(x, raw_w - 1) + raw_w * std::min(z, raw_h - 1)] : 0;
            size_t bx = x >> step_shift, bz = z >> step_shift;
            if ((v & 0x400) && bx < 16 && bz < 16) rows[bz] |= 1u << bx;
        }
    }
    std::fprintf(stderr, "{ ");
    for (int r = 0; r < 15; r++) std::fprintf(stderr, "%d, ", int(rows[r]));
    std::fprintf(stderr, "%d }\n", int(rows[15]));
}

// Reads and checks an image of exactly N x N through reader; NULL (after the
// message) when it fails.
template <typename Reader>
uint8_t* terrain_read_square(const Terrain* t, Stream* s, Reader reader, const char* error, const char* bad_size) {
    // On success the caller owns the pixels and releases them with free. On failure the stream
    // stays open for terrain_fail to close. bad_size is a printf format taking width and height.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    if (!reader(s, &pixels, &w, &h)) {
        std::fprintf(stderr, "%s", error);
        return nullptr;
    }
    if (w < 0 || h < 0 || size_t(w) != t->size || size_t(h) != t->size) {
        std::fprintf(stderr, bad_size, w, h);
        std::free(pixels);
        return nullptr;
    }
    return pixels;
}

}  // namespace

// Returns 1 on success and 0 on failure. The old terrain is gone either way, because it is freed
// before the first file is opened.
int terrain_load(Terrain* t, const char* folder) {
    terrain_free(t);
    terrain_reset(t);

    TrackPath hf_path(folder, "terrain.hf");
    Stream* s = stream_open(hf_path.text, "rb");
    if (!s) {
        std::fprintf(stderr, "Can't open '%s'\n", hf_path.text);
        return 0;
    }
    int levels = 0;
    float cell = 0, min_h = 0, max_h = 0;
    // The trailing blank in the format skips white space, so the next character read is the marker
    // that tells where the samples are.
    int got = stream_scanf(s, "%d %f %f %f ", &levels, &cell, &min_h, &max_h);
    bool good = got == 4 && levels >= TERRAIN_MIN_LEVELS && levels <= TERRAIN_MAX_LEVELS;
    if (!good) std::fprintf(stderr, "Bad height field parameters\n");
    if (good) {
        // Every height lies between the two limits of the header, so they
        // bound the inline and the image heights alike.
        const char* file = "Bad height field parameters";
        const float H = TERRAIN_HEIGHT_LIMIT;
        // Computed only after levels passed its range check, which keeps the shift valid. A tile
        // is two cells wide: 5 levels and a cell size of 2 give 64 * 2 = 128.
        const float extent = float(size_t(2) << levels) * cell;
        good = terrain_check_value(file, hf_path.text, "cell size", cell, TERRAIN_MIN_CELL, TERRAIN_EXTENT_LIMIT) &&
               terrain_check_value(file, hf_path.text, "extent", extent, 0.0f, TERRAIN_EXTENT_LIMIT) &&
               terrain_check_value(file, hf_path.text, "minimum height", min_h, -H, H) &&
               terrain_check_value(file, hf_path.text, "maximum height", max_h, -H, H);
    }
    if (!good) {
        std::fprintf(stderr, "Error reading heights\n");
        return terrain_fail(t, s);
    }
    int marker = stream_getc(s);
    const size_t n = terrain_size_for_levels(size_t(levels));
    t->cell = cell;
    t->size = n;
    t->levels = size_t(levels);
    t->tile_size = 2.0f * cell;
    t->extent = 2.0f * float(terrain_tiles_per_side(t->levels)) * cell;
    t->detail = track_options.ground_detail;
    t->fade_end = track_options.detail_fade_end;
    t->fade_start = track_options.detail_distance;
    t->version = 1;
    t->max_height = max_h;
    t->min_height = min_h;
    t->refine_state = TerrainRefineState{};
    t->refine_state.level = levels;
    t->blocks_per_side = terrain_blocks_for_levels(t->levels);

    const size_t q = terrain_node_count(t->levels);
    // One bit per node, rounded up to whole bytes: 85 nodes take 11 bytes. All start cleared.
    t->split_bits = static_cast<uint8_t*>(xcalloc((q + 7) / 8, 1));
    t->heights = static_cast<float*>(xmalloc(n * n * sizeof(float)));

    // Raw 16-bit samples, inline after ':' or from "terrain.png".
    std::vector<uint16_t> raw;
    size_t raw_w = n, raw_h = n;
    if (marker == ':') {
        std::vector<uint8_t> bytes(n * n * 2);
        size_t read = stream_read(s, bytes.data(), bytes.size());
        // Bytes missing at the end read as 0xFF: the samples become the maximum.
        std::memset(bytes.data() + read, 0xFF, bytes.size() - read);
        raw.resize(n * n);
        // Low byte first: 0x34 followed by 0x12 becomes 0x1234.
        for (size_t i = 0; i < n * n; i++) raw[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    } else {
        uint16_t* samples = nullptr;
        int w = 0, h = 0;
        TrackPath png_path(folder, "terrain.png");
        // When the image cannot be read, raw stays empty and the load goes on with flat ground at
        // the minimum height.
        if (img_read_png_gray16(png_path.text, &samples, &w, &h) && w > 0 && h > 0) {
            raw.assign(samples, samples + size_t(w) * size_t(h));
            raw_w = size_t(w);
            raw_h = size_t(h);
        }
        std::free(samples);
    }
    // Maps 0..65535 onto the header's range. With limits 10 and 30, sample 13107 is a fifth of the
    // way up and gives 14.
    const float scale = (max_h - min_h) * (1.0f / 65535.0f);
    for (size_t z = 0; z < n; z++)
        for (size_t x = 0; x < n; x++) {
            // An image smaller than the grid repeats its last column and row, and a larger one is
            // cropped. Inline samples always have the grid's size.
            float v = raw.empty() ? 0.0f : float(raw[std::min(x, raw_w - 1) + raw_w * std::min(z, raw_h - 1)]);
            t->heights[x + n * z] = min_h + v * scale;
        }
    if (track_options.debug) terrain_print_debug_mask(t, raw.empty() ? nullptr : raw.data(), raw_w, raw_h);

    t->refine_dist = static_cast<float*>(xcalloc(q, sizeof(float)));
    t->refine_work = static_cast<float*>(xcalloc(q, sizeof(float)));
    terrain_update_refine_distances(t, INT32_MAX);
    stream_close(s);
    s = nullptr;

    TrackPath shading_path(folder, "shading.ppm");
    if (!(s = stream_open(shading_path.text, "rb"))) {
        std::fprintf(stderr, "Can't open '%s'\n", shading_path.text);
        return terrain_fail(t, s);
    }
    // Three bytes per vertex; unlike the height image, this one must match the grid size exactly.
    t->shading = terrain_read_square(t, s, img_read_rgb, "Error reading shading\n", "Bad shading dimensions (%dx%d)\n");
    if (!t->shading) return terrain_fail(t, s);
    stream_close(s);

    const size_t tiles = terrain_tiles_per_side(t->levels);
    TrackPath tilemap_path(folder, "tilemap");
    if (!(s = stream_open(tilemap_path.text, "rb"))) {
        std::fprintf(stderr, "Can't open '%s'\n", tilemap_path.text);
        return terrain_fail(t, s);
    }
    t->tilemap = static_cast<uint8_t*>(xcalloc(tiles * tiles, 1));
    stream_read(s, t->tilemap, tiles * tiles);  // a short map leaves tile type 0
    stream_close(s);

    TrackPath list_path(folder, "texturelist");
    if (!(s = stream_open(list_path.text, "rb"))) {
        std::fprintf(stderr, "Can't open '%s'\n", list_path.text);
        return terrain_fail(t, s);
    }
    if (track_options.debug)
        std::fprintf(stderr, "%zu bytes texture memory used before ground tiles loaded\n", tex_memory_used());
    if (!ground_read_texturelist(t, s)) return terrain_fail(t, s);
    stream_close(s);
    if (track_options.debug)
        std::fprintf(stderr, "%zu bytes texture memory used after ground tiles loaded\n", tex_memory_used());

    // The shadows are filled in only after this call.
    ground_create_blocks(t);

    TrackPath shadow_path(folder, "shadows.pgm");
    // Shadows are optional: a missing file gives all zeros, the same as a file of all 255 after
    // the inversion below.
    if (!(s = stream_open(shadow_path.text, "rb"))) {
        t->shadows = static_cast<uint8_t*>(xcalloc(n * n, 1));
        return 1;
    }
    t->shadows = terrain_read_square(t, s, img_read_pgm, "Error reading shadows\n", "Bad shadow dimensions (%dx%d)\n");
    if (!t->shadows) return terrain_fail(t, s);
    stream_close(s);
    for (size_t i = 0; i < n * n; i++) t->shadows[i] = uint8_t(255 - t->shadows[i]);
    return 1;
}

int terrain_save(Terrain* t) {
    if (!t->heights) return 0;
    const size_t n = t->size;
    float lo = t->heights[0], hi = t->heights[0];
    for (size_t i = 0; i < n * n; i++) {
        lo = std::min(lo, t->heights[i]);
        hi = std::max(hi, t->heights[i]);
    }
    t->min_height = lo;
    t->max_height = hi;

    std::vector<uint16_t> raw(n * n, 0);
    if (hi > lo) {
        const float inv = 1.0f / (hi - lo);
        for (size_t i = 0; i < n * n; i++) {
            float v = (t->heights[i] - lo) * inv * 65535.0f + 0.5f;
            raw[i] = v >= 65535.0f ? 65535 : v > 0.0f ? uint16_t(v) : 0;
        }
    }
    const size_t tiles = terrain_tiles_per_side(t->levels);
    // The four files belong together (the header's range scales the samples,
    // the colours go with the heights): all are written in full before any
    // replaces its old version, and then they go in as one set, the samples
    // and their header side by side.
    struct File {
        const char* name;
        std::function<bool(Stream*)> body;
    };
    const File files[] = {
        {"terrain.png", [&](Stream* s) { return img_write_png_gray16_stream(s, raw.data(), int(n), int(n)) == 1; }},
        {"terrain.hf",
         [&](Stream* s) { return stream_printf(s, "%d %f %f %f\n", int(t->levels), t->cell, lo, hi) > 0; }},
        {"shading.ppm",
         [&](Stream* s) {
             bool good = stream_printf(s, "P6\n%d %d\n255\n", int(n), int(n)) > 0;
             return good && stream_write(s, t->shading, n * n * 3) == n * n * 3;
         }},
        {"tilemap", [&](Stream* s) { return stream_write(s, t->tilemap, tiles * tiles) == tiles * tiles; }},
    };
    constexpr size_t count = std::size(files);
    StreamHeld held[count] = {};
    bool ok = true;
    for (size_t i = 0; i < count && ok; i++) {
        Stream* s = track_open_writer(files[i].name);
        ok = s && track_close_writer(s, files[i].body(s), files[i].name, &held[i]);
    }
    if (!ok) {
        for (StreamHeld& h : held) stream_held_drop(&h);
        return 0;
    }
    size_t failed = count;
    if (stream_held_commit(held, count, &failed)) return 1;
    // (All in place but their folder not synced: its own message said so.)
    if (failed < count) std::fprintf(stderr, "Error writing '%s'\n", files[failed].name);
    return 0;
}

// Uses levels and tile_count to find the textures, so it must run before those fields are cleared
// or changed. Pointers and texture numbers are reset at the end, which allows calling it again, as
// a load after a failed load does.
void terrain_free(Terrain* t) {
    std::free(t->shadows);
    std::free(t->block_dirty);
    if (t->block_textures) {
        size_t m = terrain_blocks_for_levels(t->levels);
        for (size_t i = 0; i < m * m; i++) tex_delete(t->block_textures[i]);
        std::free(t->block_textures);
    }
    for (size_t u = 0; u < t->tile_count && u < TERRAIN_MAX_TILE_TYPES; u++) tex_delete(t->tile_textures[u]);
    std::free(t->tilemap);
    std::free(t->shading);
    std::free(t->heights);
    std::free(t->split_bits);
    std::free(t->refine_dist);
    std::free(t->refine_work);
    t->shadows = t->block_dirty = t->tilemap = t->shading = t->split_bits = nullptr;
    t->block_textures = nullptr;
    t->heights = t->refine_dist = t->refine_work = nullptr;
    for (int& tex : t->tile_textures) tex = 0;
}
