#include "track/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

Terrain terrain_record;

// One ground triangle: the corner vertex, its neighbours along x and z, and
// the weights of the two neighbours.  Indices are not yet clamped.
struct TerrainTriangle {
    long cx, cz;  // corner
    long ax, az;  // x-neighbour
    long bx, bz;  // z-neighbour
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
    if (!terrain_cell_main_diagonal(i, j)) {
        if (u + v <= 1.0f)
            tri = {i, j, i + 1, j, i, j + 1, u, v};
        else
            tri = {i + 1, j + 1, i, j + 1, i + 1, j, 1.0f - u, 1.0f - v};
    } else {
        if ((1.0f - u) + v <= 1.0f)
            tri = {i + 1, j, i, j, i + 1, j + 1, 1.0f - u, v};
        else
            tri = {i, j + 1, i + 1, j + 1, i, j, u, 1.0f - v};
    }
    return tri;
}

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

void terrain_normal_at(const Terrain* t, float x, float z, float out[3]) {
    TerrainTriangle tri = terrain_triangle_at(t, x, z);
    float c = t->cell;
    float p0[3] = {float(tri.cx) * c, terrain_vertex_height(t, tri.cx, tri.cz), float(tri.cz) * c};
    float p1[3] = {float(tri.ax) * c, terrain_vertex_height(t, tri.ax, tri.az), float(tri.az) * c};
    float p2[3] = {float(tri.bx) * c, terrain_vertex_height(t, tri.bx, tri.bz), float(tri.bz) * c};
    float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    out[0] = e1[1] * e2[2] - e1[2] * e2[1];
    out[1] = e1[2] * e2[0] - e1[0] * e2[2];
    out[2] = e1[0] * e2[1] - e1[1] * e2[0];
    if (out[1] < 0.0f) {
        out[0] = -out[0];
        out[1] = -out[1];
        out[2] = -out[2];
    }
}

int terrain_tile_at(const Terrain* t, float x, float z) {
    long tiles = long(terrain_tiles_per_side(t->levels));
    auto tile_of = [&](float v) {
        float f = std::floor(v / t->tile_size);
        if (!(f >= 0.0f)) return 0L;  // negative or NaN
        if (f >= float(tiles - 1)) return tiles - 1;
        return long(f);
    };
    long tx = tile_of(x), tz = tile_of(z);
    return t->tilemap[size_t(tx) + size_t(tiles) * size_t(tz)];
}

void terrain_aligned_frame(float out[9], float x, float z, float yaw) {
    const Terrain* t = track_terrain;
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
    float n[3] = {-(hx - h0) * dz, dx * dz, -(hz - h0) * dx};
    normalize(n);
    float x0[3] = {std::cos(yaw), 0.0f, -std::sin(yaw)};
    float zp[3], xp[3];
    cross(x0, n, zp);
    normalize(zp);
    cross(n, zp, xp);
    for (int r = 0; r < 3; r++) {
        out[3 * r + 0] = xp[r];
        out[3 * r + 1] = n[r];
        out[3 * r + 2] = zp[r];
    }
}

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
