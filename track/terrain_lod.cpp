#include "track/terrain_lod.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

// Split value of a finished node from its error and the level below.
float terrain_node_refine_value(const Terrain* t, int l, long i, long j, float error) {
    const int levels = int(t->levels);
    float r = 0.70710678f * t->extent * std::ldexp(1.0f, -l);
    float a = error / t->detail + r;
    a *= a;
    if (l == levels) return a;
    // Child-level neighbours around the 2 x 2 children keep adjacent split
    // levels within one of each other.
    static const int around[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
    const long side = 1L << (l + 1);
    float f = 0.0f;
    for (const auto& o : around) {
        long ci = 2 * i + o[0], cj = 2 * j + o[1];
        if (ci < 0 || cj < 0 || ci >= side || cj >= side) continue;
        f = std::max(f, t->refine_work[terrain_node_index(size_t(l + 1), size_t(ci), size_t(cj))]);
    }
    float g = std::sqrt(f) + std::ldexp(1.0f, -(l + 1)) * t->extent * 3.1622777f * 0.50048828125f;
    g *= g;
    for (int c = 0; c < 4; c++)
        g = std::max(g, t->refine_work[terrain_node_index(size_t(l + 1), size_t(2 * i + (c & 1)), size_t(2 * j + (c >> 1)))]);
    return std::max(a, g);
}

}  // namespace

int terrain_update_refine_distances(Terrain* t, int budget) {
    TerrainRefineState& st = t->refine_state;
    const int levels = int(t->levels);
    if (st.version >= 0) {
        if (st.version == t->version) return 1;
        st = TerrainRefineState{0.0f, -t->version, 0, levels, 0, 0, 0, 0};
    }
    const size_t n = t->size;
    auto height = [&](long x, long z) { return t->heights[size_t(x) + n * size_t(z)]; };
    int64_t left = budget;
    while (st.level >= 0) {
        const int l = st.level;
        const long side = 1L << l;
        const long d = long(n - 1) >> (l + 1);
        const long s = 2 * d;
        while (st.row < side) {
            while (st.column < side) {
                const long i = st.column, j = st.row;
                const long x0 = 2 * i * d, x1 = x0 + s, z0 = 2 * j * d, z1 = z0 + s;
                const bool main_diagonal = terrain_cell_main_diagonal(i, j);
                while (st.half < 2) {
                    // The right-angle corner of this triangle and the directions of its legs.
                    long cx, cz, sx, sz;
                    if (main_diagonal) {
                        cx = st.half ? x1 : x0, cz = st.half ? z1 : z0;
                        sx = sz = st.half ? -1 : 1;
                    } else {
                        cx = st.half ? x1 : x0, cz = st.half ? z0 : z1;
                        sx = st.half ? -1 : 1, sz = -sx;
                    }
                    const float h0 = height(cx, cz);
                    const float dha = height(cx + sx * s, cz) - h0;
                    const float dhb = height(cx, cz + sz * s) - h0;
                    if (st.scan_row == 0) left -= 10;
                    while (st.scan_row <= s) {
                        const long b = st.scan_row;
                        const float base = h0 + dhb * (float(b) / float(s));
                        for (long a = 0; a <= s - b; a++) {
                            float plane = base + dha * (float(a) / float(s));
                            float e = std::fabs(height(cx + sx * a, cz + sz * b) - plane);
                            if (e > st.max_error) st.max_error = e;
                        }
                        left -= s - b + 1;
                        st.scan_row++;
                        if (left < 0) {
                            st.budget = 0;
                            return 0;
                        }
                    }
                    st.half++;
                    st.scan_row = 0;
                }
                t->refine_work[terrain_node_index(size_t(l), size_t(i), size_t(j))] =
                    terrain_node_refine_value(t, l, i, j, st.max_error);
                st.max_error = 0.0f;
                st.half = 0;
                st.column++;
            }
            st.column = 0;
            st.row++;
        }
        st.row = 0;
        st.level--;
    }
    std::swap(t->refine_dist, t->refine_work);
    st = TerrainRefineState{0.0f, -st.version, int(left > INT32_MAX ? INT32_MAX : left), levels, 0, 0, 0, 0};
    return 1;
}
