#include "track/ground.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "resources/image.h"
#include "resources/scan.h"
#include "resources/tex.h"
#include "resources/util.h"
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

void ground_tile_codes(const std::vector<std::string>& bases, int* codes) {
    for (size_t j = 0; j < bases.size(); j++) {
        const std::string& s = bases[j];
        int self = int(j);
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
            if (!ok) mask = 0;
        }
        codes[j] = u << 16 | w << 8 | mask;
    }
}

void ground_read_texturelist(Terrain* t, Stream* s) {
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

        size_t u = t->tile_count++;
        t->tile_grip[u] = grip;
        t->tile_drag[u][0] = d0;
        t->tile_drag[u][1] = d1;
        size_t slash = rest.rfind('/');
        bases.push_back(slash == std::string::npos ? rest : rest.substr(slash + 1));

        std::string path = "@" + rest;
        Stream* img = stream_open(path.c_str(), "rb");
        if (!img) {
            std::fprintf(stderr, "Can't find texture '%s'\n", path.c_str());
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
}

int ground_block_side(size_t levels, size_t index) {
    long need = (1L << (levels + 1)) - long(TERRAIN_BLOCK_SPAN) * long(index) + 64;
    return std::min(ground_pow2_at_least(need), 512);
}

void terrain_compose_texels(const Terrain* t, uint8_t* out, int x0, int z0, int w, int h) {
    const int tiles = int(terrain_tiles_per_side(t->levels));
    const int last = int(t->size) - 1;
    auto tile_clamp = [&](int v) { return std::clamp(v, 0, tiles - 1); };
    for (int j = 0; j < h; j++) {
        int z = z0 + j;
        int rows[2], row_side[2];
        ground_corner_choices(z, rows, row_side);
        for (int i = 0; i < w; i++) {
            int x = x0 + i;
            int cols[2], col_side[2];
            ground_corner_choices(x, cols, col_side);
            int sum[3] = {0, 0, 0};
            for (int a = 0; a < 2; a++)
                for (int b = 0; b < 2; b++) {
                    int type = t->tilemap[size_t(tile_clamp(cols[b])) + size_t(tiles) * size_t(tile_clamp(rows[a]))];
                    const uint8_t* c = t->tile_corners[type][row_side[a] * 2 + col_side[b]];
                    for (int k = 0; k < 3; k++) sum[k] += c[k];
                }
            size_t v = size_t(std::clamp(x, 0, last)) + t->size * size_t(std::clamp(z, 0, last));
            uint8_t* o = out + 3 * (size_t(j) * size_t(w) + size_t(i));
            for (int k = 0; k < 3; k++) o[k] = uint8_t(int(t->shading[3 * v + k]) * sum[k] / 1020);
        }
    }
}

void ground_create_blocks(Terrain* t) {
    const size_t m = t->blocks_per_side;
    t->block_textures = static_cast<int*>(xcalloc(m * m, sizeof(int)));
    t->block_dirty = static_cast<uint8_t*>(xcalloc((m * m + 7) / 8, 1));
    long s = (1L << (t->levels + 1)) - long(TERRAIN_BLOCK_SPAN) * long(m) + 512;
    t->last_block_scale = 1.0f / float(std::min(ground_pow2_at_least(s), 512));
    if (track_options.debug)
        std::fprintf(stderr, "%zux%zu low detail textures needed for %zux%zu field\n", m, m, t->size, t->size);
    for (size_t k = 0; k < m; k++) {
        for (size_t l = 0; l < m; l++) {
            int w = ground_block_side(t->levels, l), h = ground_block_side(t->levels, k);
            if (img_chain_size(w, h, 3) > sizeof t->block_scratch) continue;  // cannot happen below 513 texels
            terrain_compose_texels(t, t->block_scratch, int(TERRAIN_BLOCK_SPAN * l) - 32,
                                   int(TERRAIN_BLOCK_SPAN * k) - 32, w, h);
            img_build_mip_chain_rgb(t->block_scratch, w, h);
            t->block_textures[l + m * k] = tex_create(t->block_scratch, w, h, 3);
        }
    }
    std::memset(t->block_dirty, 0, (m * m + 7) / 8);
    t->block_cursor = 0;
    if (track_options.debug)
        std::fprintf(stderr, "%zu bytes texture memory used after low detail ground textures\n", tex_memory_used());
}
