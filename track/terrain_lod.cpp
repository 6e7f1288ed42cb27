/*
 * Chooses how finely each part of the heightfield is drawn for the current eye and draws it as
 * triangle fans over a quadtree. A resumable pass works from the leaves up to the root, turning
 * height errors into squared split distances. Drawing compares these with the eye's distance,
 * marks the split nodes in a bit set and walks the tree from far to near. Each fan is bound, built
 * and perhaps captured, then goes straight to GL or joins a run of triangles. Frame and run are
 * file-wide, so draws cannot overlap, and the run must be flushed before GL state changes.
 */
#include "track/terrain_lod.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "resources/clip.h"
#include "resources/mesh.h"
#include "resources/tex.h"

namespace {

// Split value of a finished node from its error and the level below.
float terrain_node_refine_value(const Terrain* t, int l, long i, long j, float error) {
    const int levels = int(t->levels);
    // Half the diagonal of a node whose side is extent / 2^l. Split distances are measured to node
    // centres, so r is added to let the error's own distance count from the node's rim. With term
    // 200 and r 45 the stored value is 245 * 245 = 60025, squared so that drawing needs no square
    // root.
    float r = 0.70710678f * t->extent * std::ldexp(1.0f, -l);
    // detail 0 (the finest setting) makes any error split for ever; a
    // negative or NaN detail counts no error, and no error counts nothing.
    float term = error > 0.0f ? error / t->detail : 0.0f;
    if (!(term >= 0.0f)) term = 0.0f;
    float a = term + r;
    a *= a;
    if (l == levels) return a;
    // Child-level neighbours around the 2 x 2 children keep adjacent split
    // levels within one of each other.
    static const int around[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
    // The neighbours' values must already be in refine_work, which holds because the pass finishes
    // level l + 1 before it begins level l.
    const long side = 1L << (l + 1);
    float f = 0.0f;
    for (const auto& o : around) {
        long ci = 2 * i + o[0], cj = 2 * j + o[1];
        if (ci < 0 || cj < 0 || ci >= side || cj >= side) continue;
        f = std::max(f, t->refine_work[terrain_node_index(size_t(l + 1), size_t(ci), size_t(cj))]);
    }
    // A neighbour's centre lies half a child side off this node's centre on one axis and one and a
    // half on the other, so sqrt(10) / 2 child sides away; the factor is slightly above one half
    // to leave room for rounding. By the triangle inequality, an eye near enough to split the
    // neighbour is then near enough to split this node too.
    float g = std::sqrt(f) + std::ldexp(1.0f, -(l + 1)) * t->extent * 3.1622777f * 0.50048828125f;
    g *= g;
    for (int c = 0; c < 4; c++)
        g = std::max(g, t->refine_work[terrain_node_index(size_t(l + 1), size_t(2 * i + (c & 1)), size_t(2 * j + (c >> 1)))]);
    return std::max(a, g);
}

}  // namespace

// Returns 1 once the distances belong to a finished pass and 0 when the budget ran out first.
// Everything needed to go on is in refine_state, so a later call continues at the next triangle
// row.
int terrain_update_refine_distances(Terrain* t, int budget) {
    TerrainRefineState& st = t->refine_state;
    const int levels = int(t->levels);
    // A negative version marks a pass under way, which works because versions start at 1. A height
    // edit during the pass does not restart it: the pass finishes under the version it began with,
    // and the next call sees the difference and starts again.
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
        // Half the node's side in cells, and s is the whole side. At the leaf level d is 1 and s
        // is 2; at level 0 s spans the grid.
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
                    // The plane through the triangle's three corners is the height at the right
                    // angle plus a share of the rise along each leg. The scan compares it with
                    // every vertex the triangle covers.
                    const float h0 = height(cx, cz);
                    const float dha = height(cx + sx * s, cz) - h0;
                    const float dhb = height(cx, cz + sz * s) - h0;
                    // A fixed charge for each triangle, taken only when its scan starts and not
                    // when it resumes. A leaf triangle costs 10 + 3 + 2 + 1 = 16, so a leaf costs
                    // 32 and a budget of 1000 ends inside the 32nd one.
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
                        // The row is counted before the budget is tested, so a resumed pass does
                        // not scan it twice. A row is never broken off, so one call can overrun
                        // its budget by up to a row.
                        st.scan_row++;
                        if (left < 0) {
                            st.budget = 0;
                            return 0;
                        }
                    }
                    st.half++;
                    st.scan_row = 0;
                }
                // max_error now covers both triangles. It is cleared only after this store, so
                // that the next node starts from zero.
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
    // Drawing reads refine_dist throughout the pass and so keeps using the previous complete set;
    // the new one takes its place in a single step. The old array becomes the work space of the
    // next pass.
    std::swap(t->refine_dist, t->refine_work);
    st = TerrainRefineState{0.0f, -st.version, int(left > INT32_MAX ? INT32_MAX : left), levels, 0, 0, 0, 0};
    return 1;
}

// --- drawing ---

int terrain_draw_fugly = 0;
int terrain_draw_merge = 1;
// Counts glDrawArrays calls and glBegin/glEnd pairs since the start of the latest draw.
int terrain_draw_calls = 0;
// When set, receives a copy of each fan built, even without a GL context and even if merging later
// drops the fan as out of view.
std::vector<TerrainFan>* terrain_draw_capture = nullptr;

namespace {

// Ring positions around a node's centre in half-node steps; odd ones are
// corners, even ones edge midpoints.
const int lod_ring[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
// Children nearest first for each eye quadrant S.
const int lod_visit[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
// Ring position at which the eye's child begins: from there three positions go round its outer
// corner. For quadrant 1, the child at greater x and smaller z, these are 6, 7 and 0.
const int lod_fan_start_by_quadrant[4] = {0, 6, 2, 4};
// Indexed by the mask of split children, numbered nearest first; start is relative to the
// quadrant's start. The fan covers the unsplit children, two triangles each. Mask 1 has only the
// nearest child split: start 2 and length 7 give six triangles over the other three. Zero lengths
// belong to masks that lod_draw_node handles itself.
const int lod_fan_start_by_mask[16] = {0, 2, 0, 2, 0, 4, 0, 4, 6, 0, 0, 2, 6, 6, 0, 0};
const int lod_fan_length_by_mask[16] = {0, 7, 0, 5, 0, 5, 0, 3, 7, 0, 5, 3, 5, 3, 3, 0};

// Places the edges of a tile 1/16 inside the border of its texture, and the centre in the middle.
float lod_tile_coord(int offset) { return offset < 0 ? 0.0625f : offset > 0 ? 0.9375f : 0.5f; }

// The drawing's per-frame state.
struct LodFrame {
    Terrain* t;
    bool gl;
    bool arrays;
    bool merge;       // fans inside the view join runs
    float clip[16];   // projection times model-view, for the merging
    // Pass and texture of the latest binding, kept to skip repeated state changes. They are kept
    // up to date without GL as well, because captured fans report the texture.
    int bound_pass;
    int bound_texture;
    // A fan has at most ten vertices: the centre, the eight ring positions and the first of them
    // again to close the circle.
    float pos[10][3];
    float uv[10][2];
    uint8_t rgba[10][4];
};
LodFrame lod_frame;

// The triangles of consecutive fans of one pass and texture, drawn with one
// call before the next change of state; its arrays are the ones GL reads
// while merging (a fan drawn alone is copied to their start).
constexpr size_t LOD_RUN_VERTICES = 3 * 8 * 128;
// Room for 128 full fans of 8 triangles. The three arrays run in parallel, and count is in
// vertices, not triangles.
struct LodRun {
    float pos[LOD_RUN_VERTICES][3];
    float uv[LOD_RUN_VERTICES][2];
    uint8_t rgba[LOD_RUN_VERTICES][4];
    size_t count;
    int pass;
};
LodRun lod_run;

// The block pass takes its colour from the decal texture alone.
void lod_color_array(int pass) {
    if (pass == TERRAIN_PASS_BLOCK) glDisableClientState(GL_COLOR_ARRAY);
    else glEnableClientState(GL_COLOR_ARRAY);
}

void lod_flush_run() {
    LodRun& r = lod_run;
    // An empty run leaves the colour array state alone, so flushing is cheap and may be done
    // before any state change.
    if (!r.count) return;
    lod_color_array(r.pass);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(r.count));
    terrain_draw_calls++;
    r.count = 0;
}

// The fan of the scratch's first count vertices: into the run when it lies
// certainly inside the view volume; one that may reach a plane of it goes
// out alone as a fan, as the driver would otherwise clip the whole run.
void lod_merge_fan(size_t count, int pass) {
    LodFrame& f = lod_frame;
    LodRun& r = lod_run;
    double c[10][4];
    const ClipReach reach = clip_reach(f.pos, count, f.clip, c);
    if (reach == CLIP_OUT) return;
    auto put = [&](size_t at, size_t v) {
        std::memcpy(r.pos[at], f.pos[v], sizeof r.pos[at]);
        std::memcpy(r.uv[at], f.uv[v], sizeof r.uv[at]);
        std::memcpy(r.rgba[at], f.rgba[v], sizeof r.rgba[at]);
    };
    if (reach == CLIP_REACHES) {
        // The waiting run goes out before the copy, which would overwrite its first vertices. It
        // also keeps the far-to-near order of the fans.
        lod_flush_run();
        for (size_t v = 0; v < count; v++) put(v, v);
        lod_color_array(pass);
        glDrawArrays(GL_TRIANGLE_FAN, 0, GLsizei(count));
        terrain_draw_calls++;
        return;
    }
    // With fewer than three vertices there is no triangle, and count - 2 below would wrap around
    // for a count under 2.
    if (count < 3) return;
    // A fan of ten vertices needs 3 * 8 = 24 places here, since each triangle repeats the centre
    // and shares no vertices.
    if (r.count + 3 * (count - 2) > LOD_RUN_VERTICES) lod_flush_run();
    r.pass = pass;
    // Each triangle as the driver splits a fan: the centre, then the two
    // ring vertices in order (another rotation rounds its edges differently).
    for (size_t v = 2; v < count; v++) {
        put(r.count++, 0);
        put(r.count++, v - 1);
        put(r.count++, v);
    }
}

// floor(v) as an int, limited so that no conversion overflows (NaN gives 0).
int lod_floor_int(float v) {
    float f = std::floor(v);
    if (!(f > -1e9f)) return f != f ? 0 : -1000000000;
    if (f > 1e9f) return 1000000000;
    return int(f);
}

bool lod_split(const Terrain* t, size_t index) { return t->split_bits[index >> 3] >> (index & 7) & 1; }
// Bits are only ever set one by one; terrain_refine clears them all at the start. Node 13 is bit 5
// of byte 1.
void lod_set_split(Terrain* t, size_t index) { t->split_bits[index >> 3] = uint8_t(t->split_bits[index >> 3] | 1u << (index & 7)); }

// Half a node's side in cells.
size_t lod_half(const Terrain* t, size_t level) { return (t->size - 1) >> (level + 1); }

void lod_refine_node(Terrain* t, size_t l, size_t i, size_t j) {
    const size_t d = lod_half(t, l);
    const float cx = float((2 * i + 1) * d) * t->cell - t->eye[0];
    const float cz = float((2 * j + 1) * d) * t->cell - t->eye[2];
    const float d2 = cx * cx + cz * cz;
    // Nodes this close are split whatever their error, so that each leaf terrain_node_pass would
    // give its tile texture is reached and drawn on its own. Distance is horizontal: the eye's
    // height plays no part.
    const float near = 3.0f * terrain_node_radius(t, l) + t->fade_end;
    const size_t index = terrain_node_index(l, i, j);
    if (!(d2 <= near * near || d2 < t->refine_dist[index])) return;
    // The bit is set for leaves too. There it means that the leaf gets its own fan instead of
    // being a quarter of its parent's.
    lod_set_split(t, index);
    if (l == t->levels) return;
    for (size_t c = 0; c < 4; c++) lod_refine_node(t, l + 1, 2 * i + (c & 1), 2 * j + (c >> 1));
}

// The eye quadrant of a node: the child that holds the eye.
int lod_eye_quadrant(const Terrain* t, size_t l, size_t i, size_t j) {
    const long c = long((2 * i + 1) * lod_half(t, l)), r = long((2 * j + 1) * lod_half(t, l));
    // An eye exactly over the centre counts to the greater side. The bits match the numbering of
    // children, x in bit 0 and z in bit 1, and for an eye outside the node they give the nearest
    // child.
    return (t->eye_cell[0] >= c ? 1 : 0) | (t->eye_cell[1] >= r ? 2 : 0);
}

// Callers pass a node's centre, not a corner: a corner may lie on the border of two blocks, while
// the centre belongs to the block that holds the whole node.
size_t lod_block_of(const Terrain* t, size_t v) {
    size_t m = t->blocks_per_side;
    return std::min(v / size_t(TERRAIN_BLOCK_SPAN), m ? m - 1 : 0);
}

void lod_bind_pass(size_t l, size_t i, size_t j, int pass) {
    LodFrame& f = lod_frame;
    const Terrain* t = f.t;
    if (pass == TERRAIN_PASS_FLAT) {
        if (f.gl) {
            lod_flush_run();
            glDisable(GL_BLEND);
            glDisable(GL_TEXTURE_2D);
        }
        // The next textured pass must switch texturing back on.
        f.bound_pass = TERRAIN_PASS_NONE;
        f.bound_texture = 0;
        return;
    }
    int texture = 0;
    if (pass == TERRAIN_PASS_BLOCK) {
        const size_t d = lod_half(t, l);
        const size_t bx = lod_block_of(t, (2 * i + 1) * d), bz = lod_block_of(t, (2 * j + 1) * d);
        if (t->block_textures) texture = t->block_textures[bx + t->blocks_per_side * bz];
    } else {
        // Tile passes occur only at the leaf level, where one node is one tile, so i and j serve
        // directly as tile coordinates.
        texture = t->tile_textures[t->tilemap[i + (j << t->levels)]];
    }
    if (f.bound_pass == pass && f.bound_texture == texture) return;
    if (f.gl) {
        // The fans waiting in the run belong to the old texture and blending, so they must be
        // drawn before either changes.
        lod_flush_run();
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
        // The fading tile is laid over the block texture drawn just before it, with the vertex
        // alpha as its share.
        if (pass == TERRAIN_PASS_FADE) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            glDisable(GL_BLEND);
        }
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, pass == TERRAIN_PASS_BLOCK ? GL_DECAL : GL_MODULATE);
        if (pass == TERRAIN_PASS_BLOCK) glColor4f(1, 1, 1, 1);
    }
    f.bound_pass = pass;
    f.bound_texture = texture;
}

// Whether ring position k of node (l, i, j) is drawn: corners always, edge
// midpoints when the neighbour across that edge is split or off the grid.
bool lod_ring_included(const Terrain* t, size_t l, size_t i, size_t j, int k) {
    if (k & 1) return true;
    const long ni = long(i) + lod_ring[k][0], nj = long(j) + lod_ring[k][1];
    const long side = 1L << l;
    if (ni < 0 || nj < 0 || ni >= side || nj >= side) return true;
    // An unsplit neighbour is drawn as a quarter of its parent's fan, with no vertex in the middle
    // of the shared edge. A midpoint on this side alone would open a crack there wherever its
    // height is off the straight edge.
    return lod_split(t, terrain_node_index(l, size_t(ni), size_t(nj)));
}

float lod_fade_alpha(const Terrain* t, float wx, float wz) {
    const float dx = wx - t->eye[0], dz = wz - t->eye[2];
    const float d = std::sqrt(dx * dx + dz * dz);
    float ramp;
    // With fade_start 50 and fade_end 100, a point 75 away gets ramp 0.5 and alpha 0.5. An empty
    // or reversed range becomes a hard step at fade_start, which avoids a division by zero.
    if (t->fade_end > t->fade_start) ramp = (d - t->fade_start) / (t->fade_end - t->fade_start);
    else ramp = d >= t->fade_start ? 1.0f : 0.0f;
    ramp = ramp > 0.0f ? (ramp < 1.0f ? ramp : 1.0f) : 0.0f;  // NaN gives 0
    return 1.0f - ramp;
}

// Fills the scratch with the fan's vertices; returns how many.
size_t lod_build_fan(size_t l, size_t i, size_t j, int s, int c, int pass) {
    LodFrame& f = lod_frame;
    Terrain* t = f.t;
    const size_t d = lod_half(t, l), n = t->size;
    const size_t cx = (2 * i + 1) * d, cz = (2 * j + 1) * d;
    const size_t m = t->blocks_per_side;
    const size_t bx = lod_block_of(t, cx), bz = lod_block_of(t, cz);
    // The last column and row of blocks have their own texture side and so their own scale; the
    // others are 512 texels wide.
    const float su = m && bx == m - 1 ? t->last_block_scale : 1.0f / 512.0f;
    const float sv = m && bz == m - 1 ? t->last_block_scale : 1.0f / 512.0f;
    size_t count = 0;
    auto add = [&](int dx, int dz) {
        const size_t x = size_t(long(cx) + dx * long(d)), z = size_t(long(cz) + dz * long(d));
        const size_t v = x + n * z;
        float* p = f.pos[count];
        p[0] = float(x) * t->cell;
        p[1] = t->heights[v];
        p[2] = float(z) * t->cell;
        uint8_t* col = f.rgba[count];
        if (pass == TERRAIN_PASS_BLOCK) {
            // Skips the 32 texel margin and aims at a texel's middle. The block's first vertex
            // lands on texel 32.5 and the one 448 further on 480.5, so neighbouring blocks meet on
            // the same vertex.
            f.uv[count][0] = (float(x) - float(TERRAIN_BLOCK_SPAN * bx) + 32.0f + 0.5f) * su;
            f.uv[count][1] = (float(z) - float(TERRAIN_BLOCK_SPAN * bz) + 32.0f + 0.5f) * sv;
            col[0] = col[1] = col[2] = col[3] = 255;
        } else {
            f.uv[count][0] = lod_tile_coord(dx);
            f.uv[count][1] = lod_tile_coord(dz);
            std::memcpy(col, t->shading + 3 * v, 3);
            col[3] = pass == TERRAIN_PASS_FADE ? uint8_t(lod_fade_alpha(t, p[0], p[2]) * 255.0f) : 255;
        }
        count++;
    };
    add(0, 0);
    for (int k = 0; k < c; k++) {
        // Positions wrap round the ring, so start 1 with length 9 ends on position 1 again and
        // closes the fan.
        const int r = (s + k) & 7;
        if (!lod_ring_included(t, l, i, j, r)) continue;
        add(lod_ring[r][0], lod_ring[r][1]);
    }
    return count;
}

void lod_capture(size_t l, size_t i, size_t j, int s, int c, int pass, size_t count) {
    if (!terrain_draw_capture) return;
    TerrainFan fan{};
    fan.level = l, fan.i = i, fan.j = j, fan.start = s, fan.count = c, fan.pass = pass;
    fan.texture = pass == TERRAIN_PASS_FLAT ? 0 : lod_frame.bound_texture;
    // The whole scratch is copied; entries from vertex_count on are leftovers of earlier fans.
    fan.vertex_count = count;
    std::memcpy(fan.pos, lod_frame.pos, sizeof fan.pos);
    std::memcpy(fan.uv, lod_frame.uv, sizeof fan.uv);
    std::memcpy(fan.rgba, lod_frame.rgba, sizeof fan.rgba);
    terrain_draw_capture->push_back(fan);
}

// The flat look: colours from the shading scaled by the tile type's corner
// colours; with flat shading each triangle shows the mean of its vertices.
void lod_draw_fan_flat(size_t l, size_t i, size_t j, int s, int c) {
    LodFrame& f = lod_frame;
    const Terrain* t = f.t;
    const size_t d = lod_half(t, l);
    const size_t cx = (2 * i + 1) * d, cz = (2 * j + 1) * d;
    const size_t tiles = terrain_tiles_per_side(t->levels);
    // The tile under the node's centre colours the whole fan, even when the node covers many
    // tiles.
    const size_t tile = std::min(cx / 2, tiles - 1) + tiles * std::min(cz / 2, tiles - 1);
    const uint8_t(*corners)[3] = t->tile_corners[t->tilemap[tile]];
    // The sum of four corners is divided by three, not four, which brightens the mean by a third.
    // White corners with a shading of 153 give 153 * 1020 / 195075 = 0.8, shown as 204; brighter
    // products are cut off at 255.
    float k[3];
    for (int ch = 0; ch < 3; ch++)
        k[ch] = float(corners[0][ch] + corners[1][ch] + corners[2][ch] + corners[3][ch]) / (3.0f * 255.0f * 255.0f);
    const size_t count = lod_build_fan(l, i, j, s, c, TERRAIN_PASS_FLAT);
    float col[10][3];
    for (size_t v = 0; v < count; v++)
        for (int ch = 0; ch < 3; ch++) col[v][ch] = float(f.rgba[v][ch]) * k[ch];
    // The colours actually given: the centre, the first ring vertex, then
    // the mean of each triangle's three vertices.
    for (size_t v = 0; v < count; v++) {
        float shown[3];
        // GL colours a flat-shaded fan triangle by its last vertex, so vertex v carries the mean
        // for the triangle it completes. The first two vertices complete none.
        for (int ch = 0; ch < 3; ch++)
            shown[ch] = v >= 2 ? (col[v - 1][ch] + col[0][ch] + col[v][ch]) / 3.0f : col[v][ch];
        for (int ch = 0; ch < 3; ch++) {
            float b = shown[ch] * 255.0f;
            f.rgba[v][ch] = uint8_t(b >= 255.0f ? 255 : b > 0.0f ? int(b) : 0);
        }
        f.rgba[v][3] = 255;
        if (f.gl && v == 0) glBegin(GL_TRIANGLE_FAN);
        if (f.gl) {
            glColor3f(shown[0], shown[1], shown[2]);
            glVertex3fv(f.pos[v]);
        }
    }
    if (f.gl && count) {
        glEnd();
        terrain_draw_calls++;
    }
    lod_capture(l, i, j, s, c, TERRAIN_PASS_FLAT, count);
}

void lod_draw_fan(size_t l, size_t i, size_t j, int s, int c, int pass) {
    LodFrame& f = lod_frame;
    if (pass == TERRAIN_PASS_FLAT) {
        lod_draw_fan_flat(l, i, j, s, c);
        return;
    }
    const size_t count = lod_build_fan(l, i, j, s, c, pass);
    // Counts ring vertices without the centre, before any clipping. Flat fans have returned above
    // and are not counted.
    f.t->vertices_drawn += int(count - 1);
    lod_capture(l, i, j, s, c, pass, count);
    if (!f.gl) return;
    if (f.merge) {
        lod_merge_fan(count, pass);
        return;
    }
    terrain_draw_calls++;
    if (f.arrays) {
        lod_color_array(pass);
        glDrawArrays(GL_TRIANGLE_FAN, 0, GLsizei(count));
        return;
    }
    glBegin(GL_TRIANGLE_FAN);
    for (size_t v = 0; v < count; v++) {
        if (pass != TERRAIN_PASS_BLOCK) {
            const uint8_t* col = f.rgba[v];
            float alpha = 1.0f;
            if (pass == TERRAIN_PASS_FADE) alpha = lod_fade_alpha(f.t, f.pos[v][0], f.pos[v][2]);
            glColor4f(float(col[0]) / 255.0f, float(col[1]) / 255.0f, float(col[2]) / 255.0f, alpha);
        }
        glTexCoord2fv(f.uv[v]);
        glVertex3fv(f.pos[v]);
    }
    glEnd();
}

// A fan drawn with the node's pass; a fading tile first gets its block.
void lod_fan(size_t l, size_t i, size_t j, int s, int c, int pass) {
    if (pass == TERRAIN_PASS_FADE) {
        lod_bind_pass(l, i, j, TERRAIN_PASS_BLOCK);
        lod_draw_fan(l, i, j, s, c, TERRAIN_PASS_BLOCK);
    }
    lod_bind_pass(l, i, j, pass);
    lod_draw_fan(l, i, j, s, c, pass);
}

// Whether the node's box lies wholly behind the eye.
bool lod_behind(const Terrain* t, size_t l, size_t i, size_t j) {
    const size_t d = lod_half(t, l);
    const int sg = t->view_signs;
    // Takes the corner of the node's box that lies farthest along the view direction; if even that
    // one is behind the eye, so is the rest. Looking along +x from x = 100, a node from 0 to 64
    // gives -36 and is dropped. The height range is the whole terrain's, so a node may be kept
    // needlessly but not lost.
    const float x = float((sg & 1 ? 2 * i + 2 : 2 * i) * d) * t->cell;
    const float y = sg & 2 ? t->max_height : t->min_height;
    const float z = float((sg & 4 ? 2 * j + 2 : 2 * j) * d) * t->cell;
    const float dot = (x - t->eye[0]) * t->view_dir[0] + (y - t->eye[1]) * t->view_dir[1] + (z - t->eye[2]) * t->view_dir[2];
    return dot < 0.0f;
}

void lod_draw_node(size_t l, size_t i, size_t j) {
    const Terrain* t = lod_frame.t;
    if (lod_behind(t, l, i, j)) return;
    if (l == t->levels) {
        lod_fan(l, i, j, 1, 9, terrain_node_pass(t, l, i, j));
        return;
    }
    const int S = lod_eye_quadrant(t, l, i, j);
    const int* visit = lod_visit[S];
    size_t child[4][2];
    int V = 0;
    for (int k = 0; k < 4; k++) {
        child[k][0] = 2 * i + size_t(visit[k] & 1);
        child[k][1] = 2 * j + size_t(visit[k] >> 1);
        // Bit k stands for the k-th nearest child, not for child k, so one set of cases serves all
        // four eye quadrants.
        if (lod_split(t, terrain_node_index(l + 1, child[k][0], child[k][1]))) V |= 1 << k;
    }
    auto recurse = [&](int k) { lod_draw_node(l + 1, child[k][0], child[k][1]); };
    const int p = terrain_node_pass(t, l, i, j);
    // The mask turns starts such as q - 1 with q = 0 into ring position 7.
    auto fan = [&](int s, int c) { lod_fan(l, i, j, s & 7, c, p); };
    const int q = lod_fan_start_by_quadrant[S];
    switch (V) {
    case 0:
        fan(1, 9);
        return;
    case 15:
        for (int k = 3; k >= 0; k--) recurse(k);
        return;
    // Only one of the two middle children is split. The fan over the other three is cut along the
    // unsplit middle child's diagonal: the far part is drawn before the split child and the near
    // part after it.
    case 2:
        fan(q + 3, 4);
        recurse(1);
        fan(q, 4);
        return;
    case 4:
        fan(q + 4, 4);
        recurse(2);
        fan(q - 1, 4);
        return;
    case 6:
        fan(q + 4, 3);
        recurse(1);
        recurse(2);
        fan(q, 3);
        return;
    // The unsplit children touch only at the centre, so each needs a fan of its own between the
    // farthest and the nearest child.
    case 9:
        recurse(3);
        fan(q - 2, 3);
        fan(q + 2, 3);
        recurse(0);
        return;
    default:
        break;
    }
    const int s = lod_fan_start_by_mask[V] + q, n = lod_fan_length_by_mask[V];
    // The fan includes the farthest child only when that child is unsplit. It is then drawn before
    // the split children; otherwise it follows them, and the nearest child, if split, still comes
    // last.
    if (V & 8) {
        recurse(3);
        if (V & 4) recurse(2);
        if (V & 2) recurse(1);
        fan(s, n);
    } else {
        fan(s, n);
        if (V & 4) recurse(2);
        if (V & 2) recurse(1);
    }
    if (V & 1) recurse(0);
}

}  // namespace

float terrain_node_radius(const Terrain* t, size_t level) {
    return 0.70710678f * t->extent * std::ldexp(1.0f, -int(level));
}

int terrain_node_pass(const Terrain* t, size_t level, size_t i, size_t j) {
    if (terrain_draw_fugly) return TERRAIN_PASS_FLAT;
    // Only leaves can show tile textures; a larger node covers several tiles and takes the
    // composed block.
    if (level < t->levels) return TERRAIN_PASS_BLOCK;
    const size_t d = lod_half(t, level);
    const float dx = float((2 * i + 1) * d) * t->cell - t->eye[0];
    const float dz = float((2 * j + 1) * d) * t->cell - t->eye[2];
    const float dist = std::sqrt(dx * dx + dz * dz);
    const float r = terrain_node_radius(t, level);
    // The radius widens the fade range to every leaf it may touch. With fade_start 50, fade_end
    // 100 and r 5, a leaf gets its tile alone below 45, both textures from 45 up to 105, and the
    // block alone beyond.
    if (!(dist < t->fade_end + r)) return TERRAIN_PASS_BLOCK;  // NaN too
    if (dist >= t->fade_start - r) return TERRAIN_PASS_FADE;
    return TERRAIN_PASS_TILE;
}

bool terrain_node_split(const Terrain* t, size_t node_index) { return lod_split(t, node_index); }

void terrain_refine(Terrain* t) {
    if (t->levels < size_t(TERRAIN_MIN_LEVELS) || t->levels > size_t(TERRAIN_MAX_LEVELS) || !t->split_bits) return;
    const size_t q = terrain_node_count(t->levels);
    std::memset(t->split_bits, 0, (q + 7) / 8);
    // Levels 0 .. L-5 always split: every drawn node then lies inside one
    // ground-texture block (448 is a multiple of their sides).
    const size_t preset = terrain_level_offset(t->levels - 4);
    for (size_t b = 0; b < preset; b++) lod_set_split(t, b);
    lod_refine_node(t, 0, 0, 0);
}

// The caller sets eye and view_dir first and, when drawing with GL, the matrices, since vertices
// are sent in world coordinates and merging reads the current matrices. Without a context the fans
// are still chosen, counted and captured.
void terrain_draw(Terrain* t) {
    if (!t->heights || !t->split_bits || !t->refine_dist || !t->shading || !t->tilemap) return;
    if (t->levels < size_t(TERRAIN_MIN_LEVELS) || t->levels > size_t(TERRAIN_MAX_LEVELS)) return;
    LodFrame& f = lod_frame;
    f.t = t;
    f.gl = tex_gl_current();
    f.arrays = !args_no_vertex_arrays;
    f.merge = f.gl && f.arrays && terrain_draw_merge;
    f.bound_pass = TERRAIN_PASS_NONE;
    f.bound_texture = 0;
    terrain_draw_calls = 0;
    lod_run.count = 0;
    if (f.merge) clip_matrix_from_gl(f.clip);
    if (f.gl && f.arrays) {
        // The pointers stay on one set of arrays for the whole draw, which is why a fan drawn
        // alone while merging is copied to the start of the run.
        glVertexPointer(3, GL_FLOAT, 0, f.merge ? lod_run.pos : f.pos);
        glTexCoordPointer(2, GL_FLOAT, 0, f.merge ? lod_run.uv : f.uv);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, f.merge ? lod_run.rgba : f.rgba);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // Cells, signs and split bits must be ready before the walk, which takes its order and its
    // culling from them.
    t->eye_cell[0] = lod_floor_int(t->eye[0] / t->cell);
    t->eye_cell[1] = lod_floor_int(t->eye[2] / t->cell);
    t->vertices_drawn = 0;
    t->view_signs = (t->view_dir[0] >= 0 ? 1 : 0) | (t->view_dir[1] >= 0 ? 2 : 0) | (t->view_dir[2] >= 0 ? 4 : 0);
    terrain_refine(t);
    lod_draw_node(0, 0, 0);
    // The last run has no later state change to push it out.
    if (f.gl) lod_flush_run();
    if (f.gl && f.arrays) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    f.t = nullptr;
}
