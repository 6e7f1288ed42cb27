#include "track/ground.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/image.h"
#include "resources/scan.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "track/lighting.h"
#include "track/track.h"

namespace {

// Index of the first tile type whose base name is prefix + '.' + anything,
// prefix being name up to its first '-' (the whole name without one); -1
// when there is none.
int ground_find_terrain(const std::vector<std::string>& bases, const std::string& name) {
    std::string prefix = name.substr(0, name.find('-'));
    for (size_t u = 0; u < bases.size(); u++) {
        const std::string& b = bases[u];
        if (b.size() > prefix.size() && b.compare(0, prefix.size(), prefix) == 0 && b[prefix.size()] == '.')
            return int(u);
    }
    return -1;
}

// Corner colours from the first mip level whose width or height is 2 or less.
void ground_tile_corners(const uint8_t* chain, int w, int h, uint8_t out[4][3]) {
    int level = 0, lw = w, lh = h;
    // A 64 x 64 image stops at level 5, which is 2 x 2. A narrow image stops as soon as one side
    // is small enough, so the other may still be longer.
    while (lw > 2 && lh > 2) {
        level++;
        img_level_size(w, h, level, &lw, &lh);
    }
    const uint8_t* p = chain + img_level_offset(w, h, 3, level);
    const int xs[4] = {0, lw - 1, 0, lw - 1};
    const int ys[4] = {0, 0, lh - 1, lh - 1};
    for (int k = 0; k < 4; k++) std::memcpy(out[k], p + 3 * (size_t(ys[k]) * size_t(lw) + size_t(xs[k])), 3);
}

// The two tiles along one axis whose corners meet at vertex coordinate v, and
// which of their corners count (0 = left or upper, 1 = right or lower): at a
// tile boundary the far corner of the tile before and the near corner of the
// tile after, in a tile's middle both corners of that tile.
void ground_corner_choices(int v, int tile[2], int side[2]) {
    // Vertex 6 gets the right corner of tile 2 and the left corner of tile 3; vertex 7 gets both
    // corners of tile 3. In a block's margin v may be negative: the shift rounds down, so -32
    // gives tiles -17 and -16, clamped later.
    if ((v & 1) == 0) {
        tile[0] = (v >> 1) - 1, side[0] = 1;
        tile[1] = v >> 1, side[1] = 0;
    } else {
        tile[0] = tile[1] = v >> 1;
        side[0] = 0, side[1] = 1;
    }
}

int ground_pow2_at_least(long v) {
    int s = 1;
    while (s < v && s < (1 << 30)) s <<= 1;
    return s;
}

}  // namespace

// With 0 = grass.ppm, 1 = dirt.ppm and 2 = grass-dirt-0110.ppm, type 2 gets 0 << 16 | 1 << 8 | 6 =
// 262. Names are looked up in the whole list, so a mixed type may stand before the terrains it
// mixes.
void ground_tile_codes(const std::vector<std::string>& bases, int* codes) {
    for (size_t j = 0; j < bases.size(); j++) {
        const std::string& s = bases[j];
        int self = int(j);
        // The code of plain ground. It stays for names without a dash and for those whose first
        // part matches no listed terrain.
        codes[j] = self << 16 | self << 8;
        int u = ground_find_terrain(bases, s);
        size_t dash = s.find('-');
        if (u < 0 || dash == std::string::npos) continue;
        std::string t = s.substr(dash + 1);
        if (t.size() >= 4 && t.compare(0, 3, "alt") == 0 && t[3] >= '0' && t[3] <= '9') {
            codes[j] = u << 16 | u << 8;
            continue;
        }
        int w = ground_find_terrain(bases, t);
        if (w < 0) {
            codes[j] = int(0xFFFFFF00u);
            continue;
        }
        int mask = 0;
        size_t dash2 = t.find('-');
        if (dash2 != std::string::npos) {
            std::string m = t.substr(dash2 + 1, 4);
            bool ok = m.size() == 4;
            for (size_t k = 0; ok && k < 4; k++) {
                if (m[k] != '0' && m[k] != '1') ok = false;
                else mask = mask << 1 | (m[k] - '0');
            }
            // A short mask or one with another character drops to 0 as a whole, so bits read
            // before the bad character do not survive.
            if (!ok) mask = 0;
        }
        codes[j] = u << 16 | w << 8 | mask;
    }
}

// tile_count and bases grow together, which keeps an index into bases equal to the tile type; this
// needs tile_count to be 0 on entry. A failed range check returns before any code is written and
// leaves the rejected type uncounted.
int ground_read_texturelist(Terrain* t, Stream* s) {
    std::vector<std::string> bases;
    char line[1024];
    while (t->tile_count < TERRAIN_MAX_TILE_TYPES && stream_gets(s, line, 1023)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f') p++;
        if (*p == '\0') continue;
        float grip = TERRAIN_DEFAULT_GRIP, d0 = TERRAIN_DEFAULT_DRAG0, d1 = TERRAIN_DEFAULT_DRAG1;
        std::string rest(p);
        if (Stream* m = stream_open_memory(rest.data(), rest.size(), 0)) {
            float g, a, b;
            int used = 0;
            // The numbers are optional as a group: with fewer than three the defaults stay and the
            // text is all name. %n does not add to the result; it gives the length to erase,
            // blanks after the numbers included.
            if (stream_scanf(m, "%f %f %f %n", &g, &a, &b, &used) == 3) {
                grip = g;
                d0 = a;
                d1 = b;
                rest.erase(0, size_t(used));
            }
            stream_close(m);
        }
        if (!rest.empty() && rest.back() == '\n') rest.pop_back();
        if (!rest.empty() && rest.back() == '\r') rest.pop_back();

        size_t u = t->tile_count;
        const std::string item = "tile type " + std::to_string(u);
        const char* file = "Bad texturelist";
        if (!terrain_check_value(file, item.c_str(), "grip", grip, 0.0f, TERRAIN_MAX_GRIP) ||
            !terrain_check_value(file, item.c_str(), "drag", d0, 0.0f, TERRAIN_MAX_DRAG) ||
            !terrain_check_value(file, item.c_str(), "full drag", d1, 0.0f, TERRAIN_MAX_DRAG))
            return 0;
        t->tile_count++;
        t->tile_grip[u] = grip;
        t->tile_drag[u][0] = d0;
        t->tile_drag[u][1] = d1;
        size_t slash = rest.rfind('/');
        bases.push_back(slash == std::string::npos ? rest : rest.substr(slash + 1));

        std::string path = "@" + rest;
        Stream* img = stream_open(path.c_str(), "rb");
        if (!img) {
            std::fprintf(stderr, "Can't find texture '%s'\n", path.c_str());
            // The type stays counted, because tilemap values and codes refer to it by its position
            // in the list.
            continue;
        }
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        if (img_read_rgb(img, &pixels, &w, &h) && w > 0 && h > 0) {
            ground_tile_corners(pixels, w, h, t->tile_corners[u]);
            t->tile_textures[u] = tex_create_reduced(pixels, w, h, 3, track_options.ground_texture_level);
        }
        std::free(pixels);
        stream_close(img);
    }
    ground_tile_codes(bases, t->tile_codes);
    return 1;
}

// The 64 is a margin of 32 texels on both sides. With levels 9, indexes 0, 1 and 2 need 1088, 640
// and 192 texels and get sides of 512, 512 and 256.
int ground_block_side(size_t levels, size_t index) {
    long need = (1L << (levels + 1)) - long(TERRAIN_BLOCK_SPAN) * long(index) + 64;
    return std::min(ground_pow2_at_least(need), 512);
}

void terrain_tile_row_colors(const Terrain* t, uint8_t* upper, uint8_t* lower, int tx0, int tz) {
    const long tiles = long(terrain_tiles_per_side(t->levels));
    // Clamping makes tiles beyond the map repeat the nearest edge tile, so block margins continue
    // the border colours.
    const size_t row = size_t(std::clamp(long(tz), 0L, tiles - 1)) * size_t(tiles);
    for (size_t k = 0; k < GROUND_ROW_TILES; k++) {
        long tx = std::clamp(long(tx0) - 1 + long(k), 0L, tiles - 1);
        const uint8_t(*c)[3] = t->tile_corners[t->tilemap[row + size_t(tx)]];
        std::memcpy(upper + 6 * k, c[0], 3);
        std::memcpy(upper + 6 * k + 3, c[1], 3);
        std::memcpy(lower + 6 * k, c[2], 3);
        std::memcpy(lower + 6 * k + 3, c[3], 3);
    }
}

namespace {

// The corner colours of the last two tile rows asked for, so that each tile
// row is gathered once per strip of texels.
struct GroundRowCache {
    struct Row {
        int tz = 0;
        bool valid = false;
        uint8_t colors[2][GROUND_ROW_TILES * 6];  // upper, lower
    } rows[2];
    int next = 0;
    // Two slots replaced in turn are enough because texel rows come in rising order: row 4 needs
    // tile rows 1 and 2, row 1 is still held from texel row 3, and row 2 overwrites the older
    // slot. The key is tz alone, so a new tx0 needs both slots invalidated first.
    const Row& get(const Terrain* t, int tx0, int tz) {
        for (const Row& r : rows)
            if (r.valid && r.tz == tz) return r;
        Row& r = rows[next];
        next ^= 1;
        terrain_tile_row_colors(t, r.colors[0], r.colors[1], tx0, tz);
        r.tz = tz;
        r.valid = true;
        return r;
    }
};

}  // namespace

void terrain_compose_texels(const Terrain* t, uint8_t* out, int x0, int z0, int w, int h) {
    const int last = int(t->size) - 1;
    // Strips of at most 510 texels keep every tile a strip touches inside one
    // row buffer, whatever the parity of the strip's first column.
    constexpr int STRIP = 510;
    GroundRowCache cache;
    for (int sx = 0; sx < w; sx += STRIP) {
        // With xs = 2 * tx0 a full strip reaches tiles tx0 - 1 to tx0 + 254; with xs = 2 * tx0 + 1
        // it reaches tx0 + 255, the last slot.
        const int xs = x0 + sx, sw = std::min(STRIP, w - sx);
        const int tx0 = xs >> 1;
        for (auto& r : cache.rows) r.valid = false;
        for (int j = 0; j < h; j++) {
            int z = z0 + j;
            int rows[2], row_side[2];
            ground_corner_choices(z, rows, row_side);
            const uint8_t* row_colors[2];
            for (int a = 0; a < 2; a++) row_colors[a] = cache.get(t, tx0, rows[a]).colors[row_side[a]];
            const size_t vz = t->size * size_t(std::clamp(z, 0, last));
            for (int i = 0; i < sw; i++) {
                int x = xs + i;
                int cols[2], col_side[2];
                ground_corner_choices(x, cols, col_side);
                int sum[3] = {0, 0, 0};
                for (int a = 0; a < 2; a++)
                    for (int b = 0; b < 2; b++) {
                        const uint8_t* c = row_colors[a] + 6 * size_t(cols[b] - (tx0 - 1)) + 3 * size_t(col_side[b]);
                        for (int k = 0; k < 3; k++) sum[k] += c[k];
                    }
                size_t v = size_t(std::clamp(x, 0, last)) + vz;
                uint8_t* o = out + 3 * (size_t(j) * size_t(w) + size_t(sx + i));
                // 1020 is 4 * 255, the largest corner sum, so white corners keep the vertex
                // colour. Shading 200 with four corners of 128 gives 200 * 512 / 1020 = 100.
                for (int k = 0; k < 3; k++) o[k] = uint8_t(int(t->shading[3 * v + k]) * sum[k] / 1020);
            }
        }
    }
}

// --- vertex lighting and colour nudges ---

const int* ground_tick_source = nullptr;

namespace {

// (int)(v * 255) truncated and clamped to 0..255, NaN giving 0.
uint8_t ground_channel(float v) {
    float b = v * 255.0f;
    // The negated test also catches NaN, whose conversion to int would be undefined.
    if (!(b > 0.0f)) return 0;
    if (b >= 255.0f) return 255;
    return uint8_t(int(b));
}

}  // namespace

void terrain_shade_grid_vertex(const float* heights, const uint8_t* shadows, size_t n, float cell, int x, int z,
                               uint8_t out[3]) {
    const long last = long(n) - 1;
    const long cx = std::clamp(long(x), 0L, last), cz = std::clamp(long(z), 0L, last);
    auto h = [&](long ax, long az) {
        return heights[size_t(std::clamp(ax, 0L, last)) + n * size_t(std::clamp(az, 0L, last))];
    };
    static const int ring[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    const float p0[3] = {float(cx) * cell, h(cx, cz), float(cz) * cell};
    float pk[8][3];  // Pk - P0
    for (int k = 0; k < 8; k++) {
        long ax = cx + ring[k][0], az = cz + ring[k][1];
        // The position uses the unclamped neighbour but the height the clamped one, so the ground
        // goes on at edge height past the border and no triangle there collapses to zero area.
        pk[k][0] = float(ax) * cell - p0[0];
        pk[k][1] = h(ax, az) - p0[1];
        pk[k][2] = float(az) * cell - p0[2];
    }
    // Sum of the unit normals of the eight triangles around the vertex.
    float nv[3] = {0, 0, 0};
    for (int k = 0; k < 8; k++) {
        const float* a = pk[(k + 1) % 8];
        const float* b = pk[k];
        // The next ring point crossed with the current one points up: flat ground gives (0, cell *
        // cell, 0). That y part does not depend on the heights, so with a nonzero cell the length
        // divided by is above 0.
        float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        float l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        for (int i = 0; i < 3; i++) nv[i] += c[i] / l;
    }
    float l = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
    for (int i = 0; i < 3; i++) nv[i] /= l;
    const float* sun = lighting_sun_vector;
    float dot = sun[0] * nv[0] + sun[1] * nv[1] + sun[2] * nv[2];
    // Slopes facing away get no sun instead of negative light. A dot of 0.5 under shadow 51
    // becomes 0.5 * 0.8 = 0.4; with sun colour 1 and ambient 0.5 the channel is 0.9 * 255, cut to
    // 229.
    float in = (dot < 0.0f ? 0.0f : dot > 1.0f ? 1.0f : dot);
    in *= 1 - float(shadows[size_t(cx) + n * size_t(cz)]) / 255;
    for (int c = 0; c < 3; c++) out[c] = ground_channel(lighting_sun_color[c] * in + lighting_ambient[c]);
}

void terrain_shade_vertex(const Terrain* t, int x, int z, uint8_t out[3]) {
    terrain_shade_grid_vertex(t->heights, t->shadows, t->size, t->cell, x, z, out);
}

void terrain_invalidate_blocks(Terrain* t, int x0, int z0, int x1, int z1) {
    const long m = long(t->blocks_per_side);
    if (m <= 0 || !t->block_dirty) return;
    auto block = [&](int v) { return std::clamp(long(v) / long(TERRAIN_BLOCK_SPAN), 0L, m - 1); };
    for (long k = block(z0); k <= block(z1); k++)
        for (long l = block(x0); l <= block(x1); l++) {
            size_t b = size_t(l) + size_t(m) * size_t(k);
            // One bit per block in row order: with m = 3, column 1 of row 2 is block 7, bit 7 of
            // byte 0.
            t->block_dirty[b / 8] = uint8_t(t->block_dirty[b / 8] | 1u << (b % 8));
        }
}

// Vertex 460 belongs to block 1 by the span of 448, yet block 0 shows it too, as its texels run to
// 479; the widened range 428 to 492 flags both.
void terrain_invalidate_vertices(Terrain* t, int x0, int z0, int x1, int z1) {
    // A block's texels run from 32 vertices before its span to 32 after it.
    auto widen = [](int v, int by) { return int(std::clamp(long(v) + by, long(INT32_MIN), long(INT32_MAX))); };
    terrain_invalidate_blocks(t, widen(x0, -32), widen(z0, -32), widen(x1, 32), widen(z1, 32));
}

// Writes pure lighting, so offsets left by terrain_nudge_color inside the rectangle are lost. The
// corners may come in either order and are sorted here, since the invalidation loops skip a
// reversed range.
void terrain_reshade_rect(Terrain* t, int x0, int z0, int x1, int z1) {
    if (!t->shading || !t->heights || !t->shadows) return;
    const long last = long(t->size) - 1;
    long ax = std::clamp(long(std::min(x0, x1)), 0L, last), bx = std::clamp(long(std::max(x0, x1)), 0L, last);
    long az = std::clamp(long(std::min(z0, z1)), 0L, last), bz = std::clamp(long(std::max(z0, z1)), 0L, last);
    for (long z = az; z <= bz; z++)
        for (long x = ax; x <= bx; x++)
            terrain_shade_vertex(t, int(x), int(z), t->shading + 3 * (size_t(x) + t->size * size_t(z)));
    terrain_invalidate_vertices(t, int(ax), int(az), int(bx), int(bz));
}

// Only the sum counts, so vertices with equal x + z share a threshold within a tick. A sum of 1
// gives 1103527590, whose bits 16 to 27 are 454, and 454 / 4095 is about 0.11.
float terrain_nudge_threshold(int tick, int x, int z) {
    uint32_t v = uint32_t(tick) + uint32_t(x) + uint32_t(z);
    v = v * 1103515245u + 12345u;
    return float(v >> 16 & 0xFFF) / 4095.0f;
}

void terrain_nudge_color(Terrain* t, int x, int z, float fraction, const int target[3]) {
    if (!t->shading || !t->heights || !t->shadows) return;
    const size_t cx = clamp_index(x, t->size), cz = clamp_index(z, t->size);
    uint8_t pure[3];
    terrain_shade_vertex(t, int(cx), int(cz), pure);
    uint8_t* shade = t->shading + 3 * (cx + t->size * cz);
    const float thr = terrain_nudge_threshold(ground_tick_source ? *ground_tick_source : 0, int(cx), int(cz));
    for (int c = 0; c < 3; c++) {
        int offset = int(shade[c]) - int(pure[c]);
        float v = float(target[c] - offset) * fraction;
        if (!std::isfinite(v)) continue;  // a NaN or infinite fraction moves nothing
        v = std::clamp(v, -512.0f, 512.0f);  // more than any byte can move
        float f = std::floor(v);
        int step = int(f) + (v - f > thr ? 1 : 0);
        shade[c] = uint8_t(std::clamp(int(shade[c]) + step, 0, 255));
    }
    terrain_invalidate_vertices(t, int(cx), int(cz), int(cx), int(cz));
}

// All blocks share block_scratch, so the result has to be uploaded before the next call overwrites
// it.
bool ground_compose_block(Terrain* t, size_t index, int* w, int* h) {
    const size_t m = t->blocks_per_side;
    if (index >= m * m || !t->shading || !t->tilemap) return false;
    const size_t k = index / m, l = index % m;
    *w = ground_block_side(t->levels, l);
    *h = ground_block_side(t->levels, k);
    if (img_chain_size(*w, *h, 3) > sizeof t->block_scratch) return false;  // cannot happen below 513 texels
    terrain_compose_texels(t, t->block_scratch, int(TERRAIN_BLOCK_SPAN * l) - 32, int(TERRAIN_BLOCK_SPAN * k) - 32,
                           *w, *h);
    img_build_mip_chain_rgb(t->block_scratch, *w, *h);
    return true;
}

void ground_create_blocks(Terrain* t) {
    const size_t m = t->blocks_per_side;
    t->block_textures = static_cast<int*>(xcalloc(m * m, sizeof(int)));
    t->block_dirty = static_cast<uint8_t*>(xcalloc((m * m + 7) / 8, 1));
    // This is the need in ground_block_side for index m - 1, as -448 * m + 512 equals -448 * (m -
    // 1) + 64. Levels 9 with m = 3 give 192, hence a scale of 1 / 256.
    long s = (1L << (t->levels + 1)) - long(TERRAIN_BLOCK_SPAN) * long(m) + 512;
    t->last_block_scale = 1.0f / float(std::min(ground_pow2_at_least(s), 512));
    if (track_options.debug)
        std::fprintf(stderr, "%zux%zu low detail textures needed for %zux%zu field\n", m, m, t->size, t->size);
    for (size_t b = 0; b < m * m; b++) {
        int w = 0, h = 0;
        if (ground_compose_block(t, b, &w, &h)) t->block_textures[b] = tex_create(t->block_scratch, w, h, 3);
    }
    std::memset(t->block_dirty, 0, (m * m + 7) / 8);
    t->block_cursor = 0;
    if (track_options.debug)
        std::fprintf(stderr, "%zu bytes texture memory used after low detail ground textures\n", tex_memory_used());
}
