#include "editor/editor_objects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "editor/editor.h"
#include "resources/mesh.h"
#include "resources/shape.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "track/gates.h"
#include "track/ground.h"
#include "track/objects.h"
#include "track/terrain.h"

namespace {

float distance(float ax, float az, float bx, float bz) { return std::hypot(ax - bx, az - bz); }

Billboard* billboard_at(int i) { return i >= 0 ? grow_at<Billboard>(&track_billboards, size_t(i)) : nullptr; }
Statue* statue_at(int i) { return i >= 0 ? grow_at<Statue>(&track_statues, size_t(i)) : nullptr; }

// The first billboard of the search from the selection, (b + 1) mod n once
// around, that lies closer than limit to (x, z); -1 for none.
int billboard_search(float x, float z, float limit) {
    // Starting after the selection lets repeated clicks step through overlapping billboards, the
    // selected one coming last: with n = 4 and b = 2 the order is 3, 0, 1, 2. The clamp brings a
    // selection of -1 or past the end into range.
    int n = int(track_billboards.count);
    if (n <= 0) return -1;
    int b = std::clamp(editor_state.billboard, 0, n - 1);
    for (int step = 1; step <= n; ++step) {
        int i = (b + step) % n;
        const Billboard* p = billboard_at(i);
        if (distance(p->x, p->z, x, z) < limit) return i;
    }
    return -1;
}

// A copy of the selected billboard at (x, z); its index, -1 without one.
int billboard_copy(float x, float z) {
    const Billboard* s = billboard_at(editor_state.billboard);
    if (!s) return -1;
    float y_offset = s->y_offset, height = s->height, aspect = s->aspect;
    uint8_t r = s->r, g = s->g, b = s->b;
    // The add may move the list: nothing of s is read after it.
    size_t i = billboard_add(x, y_offset, z, height, aspect, tex_name_of(s->texture));
    Billboard* p = billboard_at(int(i));
    if (!p) return -1;
    p->r = r;
    p->g = g;
    p->b = b;
    return int(i);
}

void gate_handle(const Checkpoint& g, float* hx, float* hz) {
    float len = std::hypot(g.dx, g.dz);
    *hx = g.x;
    *hz = g.z;
    // A direction of no length would divide by zero; the handle then stays on the centre.
    if (len > 0) {
        *hx += g.dx / len * g.radius;
        *hz += g.dz / len * g.radius;
    }
}

void gate_press(float mx, float mz) {
    EditorState& e = editor_state;
    for (size_t l = 0; l < gates_checkpoint_count; ++l) {
        const Checkpoint& g = gates_checkpoints[l];
        float hx = 0, hz = 0;
        gate_handle(g, &hx, &hz);
        if (distance(g.x, g.z, mx, mz) < 5) {
            e.gate = int(l);
            e.drag = 1;
            return;
        }
        if (distance(hx, hz, mx, mz) < 5) {
            e.gate = int(l);
            e.drag = 2;
            return;
        }
    }
    e.drag = 0;
    e.gate = -1;
}

void statue_press(float mx, float mz) {
    EditorState& e = editor_state;
    auto sq = [](float dx, float dz) { return dx * dx + dz * dz; };
    for (size_t i = 0; i < track_statues.count; ++i) {
        const Statue* s = statue_at(int(i));
        if (sq(s->x - mx, s->z - mz) < 0.25f) {
            e.statue = int(i);
            e.drag = 1;
            return;
        }
    }
    // A second pass, so that the centre of any statue wins over the handle of an earlier one. The
    // 0.25 is a squared distance, a reach of half a unit.
    for (size_t i = 0; i < track_statues.count; ++i) {
        const Statue* s = statue_at(int(i));
        float hx = s->x - 4 * std::sin(s->yaw), hz = s->z - 4 * std::cos(s->yaw);
        if (sq(hx - mx, hz - mz) < 0.25f) {
            e.statue = int(i);
            e.drag = 2;
            return;
        }
    }
    e.drag = 0;
    e.statue = -1;
}

// The four corners (top left, top right, bottom left, bottom right) of a
// tile type's code.
void decode_corners(int code, int out[4]) {
    // Code 0x010205 has base 1, second 2 and low bits 0101, which gives the corners 1, 2, 1, 2. A
    // set bit picks the second terrain, and bit 3 is the top left.
    int base = (code >> 16) & 0xFF, second = (code >> 8) & 0xFF;
    for (int i = 0; i < 4; ++i) out[i] = (code >> (3 - i)) & 1 ? second : base;
}

}  // namespace

void editor_objects_press(void) {
    EditorState& e = editor_state;
    float mx = 0, mz = 0;
    editor_mouse_world(&mx, &mz);
    if (e.tool == EDITOR_TOOL_TIMING_GATE) {
        gate_press(mx, mz);
    } else if (e.tool == EDITOR_TOOL_BILLBOARDS) {
        int hit = billboard_search(mx, mz, 5 * editor_feet_per_pixel());
        if (hit >= 0) {
            e.billboard = hit;
            // Without a placed copy the drag returns early, so a press that only selects lays no
            // row of copies.
            e.billboard_placed = -1;
        } else if (billboard_at(e.billboard)) {
            e.billboard_placed = billboard_copy(mx, mz);
        }
    } else if (e.tool == EDITOR_TOOL_STATUES) {
        statue_press(mx, mz);
    }
}

void editor_objects_drag(void) {
    EditorState& e = editor_state;
    float mx = 0, mz = 0;
    editor_mouse_world(&mx, &mz);
    if (e.tool == EDITOR_TOOL_TIMING_GATE) {
        if (e.gate < 0 || size_t(e.gate) >= gates_checkpoint_count) return;
        Checkpoint& g = gates_checkpoints[e.gate];
        if (e.drag == 1) {
            g.x = mx;
            g.y = 0;
            g.z = mz;
        } else if (e.drag == 2) {
            g.dx = mx - g.x;
            g.dy = 0;
            g.dz = mz - g.z;
            g.radius = std::hypot(g.dx, g.dz);
        }
    } else if (e.tool == EDITOR_TOOL_BILLBOARDS) {
        const Billboard* p = billboard_at(e.billboard_placed);
        if (!billboard_at(e.billboard) || !p) return;
        // Its width: a mirrored or hanging quad has a negative aspect or height.
        float d = std::fabs(p->aspect * p->height) * e.spacing;
        if (distance(p->x, p->z, mx, mz) >= d && billboard_search(mx, mz, d) < 0)
            e.billboard_placed = billboard_copy(mx, mz);
    } else if (e.tool == EDITOR_TOOL_STATUES) {
        Statue* s = statue_at(e.statue);
        if (!s) return;
        if (e.drag == 1) {
            s->x = mx;
            s->y = 0;
            s->z = mz;
            statue_reseat(s);
            statue_grid_rebuild();
        } else if (e.drag == 2) {
            s->yaw = std::atan2(s->x - mx, s->z - mz);
            statue_reseat(s);
        }
    }
}

void editor_tile_match_corners(Terrain* t, int tx, int tz, int terrain, int mask) {
    const int T = int(terrain_tiles_per_side(t->levels));
    // A tile outside the map is judged by the nearest edge tile, which keeps the read in bounds;
    // the write below tests the unclamped tx and tz.
    int cx = std::clamp(tx, 0, T - 1), cz = std::clamp(tz, 0, T - 1);
    int type = t->tilemap[size_t(cx) + size_t(T) * size_t(cz)];
    int have[4];
    decode_corners(t->tile_codes[type], have);
    bool done = true;
    int want[4];
    for (int i = 0; i < 4; ++i) {
        bool named = (mask >> (3 - i)) & 1;
        if (named && have[i] != terrain) done = false;
        want[i] = named ? terrain : have[i];
    }
    // A tile that already fits keeps its type; the search below would swap a random variant for
    // the first type with equal corners.
    if (done) return;
    for (size_t v = 0; v < t->tile_count && v < TERRAIN_MAX_TILE_TYPES; ++v) {
        int c[4];
        decode_corners(t->tile_codes[v], c);
        if (c[0] == want[0] && c[1] == want[1] && c[2] == want[2] && c[3] == want[3]) {
            if (tx >= 0 && tx < T && tz >= 0 && tz < T) t->tilemap[size_t(tx) + size_t(T) * size_t(tz)] = uint8_t(v);
            return;
        }
    }
}

void editor_tile_paint(float x, float z, float radius) {
    EditorState& e = editor_state;
    Terrain* t = e.terrain;
    const float c = t->cell;
    const int T = int(terrain_tiles_per_side(t->levels));
    const float last = float(t->size) - 2;
    auto index_of = [&](float v, bool up) {
        float f = up ? std::ceil(v / c) : std::floor(v / c);
        return int(std::fmin(std::fmax(f, 0.0f), last));
    };
    int x0 = index_of(x - radius, false), x1 = index_of(x + radius, true);
    int z0 = index_of(z - radius, false), z1 = index_of(z + radius, true);
    terrain_reshade_rect(t, x0, z0, x1, z1);
    if (e.tile_type < 0 || size_t(e.tile_type) >= t->tile_count) return;
    const int code = t->tile_codes[e.tile_type];
    int variants[TERRAIN_MAX_TILE_TYPES];
    int count = 0;
    for (size_t v = 0; v < t->tile_count && v < TERRAIN_MAX_TILE_TYPES; ++v)
        if (t->tile_codes[v] == code) variants[count++] = int(v);
    // Offset of each neighbour and the mask of its corners that touch the painted tile. The tile
    // above, (0, -1), touches with its bottom corners, bits 1 and 0, hence 3; the left one with
    // its right corners, bits 2 and 0, hence 5.
    static const int around[8][3] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
                                     {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};
    // A tile spans two cells, so its centre is an odd vertex: vertex 5 is the centre of tile 2.
    // The | 1 moves an even start up to the next odd one.
    for (int i = z0 | 1; i <= z1; i += 2)
        for (int j = x0 | 1; j <= x1; j += 2) {
            if (distance(float(j) * c, float(i) * c, x, z) > radius) continue;
            int tx = j / 2, tz = i / 2;
            int type = count >= 2 ? variants[std::rand() % count] : e.tile_type;
            if (tx >= 0 && tx < T && tz >= 0 && tz < T) t->tilemap[size_t(tx) + size_t(T) * size_t(tz)] = uint8_t(type);
            // The tile type doubles as the terrain number, which holds for the types
            // editor_tile_next_pure stops at. Tiles of such a type painted earlier in the stroke
            // already match and stay as they are.
            for (const auto& a : around) editor_tile_match_corners(t, tx + a[0], tz + a[1], e.tile_type, a[2]);
        }
}

void editor_tile_next_pure(void) {
    EditorState& e = editor_state;
    const Terrain* t = e.terrain;
    int n = int(std::min(t->tile_count, TERRAIN_MAX_TILE_TYPES));
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) {
        // The double modulo brings a negative or too large type into range before the step: with n
        // = 8, -1 becomes 7 and then 0. If no type is pure, n steps end where they began.
        e.tile_type = ((e.tile_type % n + n) % n + 1) % n;
        int code = t->tile_codes[e.tile_type];
        if (((code >> 16) & 0xFF) == e.tile_type && ((code >> 8) & 0xFF) == e.tile_type) return;
    }
}

void editor_billboard_delete(void) {
    float mx = 0, mz = 0;
    editor_mouse_world(&mx, &mz);
    int hit = billboard_search(mx, mz, 5);
    // Entries below track_first_saved_billboard are not for the editor to remove, even when they
    // are the ones hit.
    if (hit < 0 || size_t(hit) < track_first_saved_billboard) return;
    grow_remove(&track_billboards, size_t(hit));
    // The scene's sort space stays two entries per billboard.
    grow_truncate(&track_draw_order, 2 * track_billboards.count);
}

void editor_statue_delete(void) {
    float mx = 0, mz = 0;
    editor_mouse_world(&mx, &mz);
    for (size_t i = track_first_saved_statue; i < track_statues.count; ++i) {
        Statue* s = statue_at(int(i));
        float dx = s->x - mx, dz = s->z - mz;
        if (dx * dx + dz * dz < 0.25f) {
            if (s->shape) shape_instance_free(s->shape);
            s->shape = nullptr;
            grow_remove(&track_statues, i);
            statue_grid_rebuild();
            return;
        }
    }
}

void editor_statue_duplicate(void) {
    const Statue* s = statue_at(editor_state.statue);
    if (!s) return;
    float mx = 0, mz = 0;
    editor_mouse_world(&mx, &mz);
    // A mesh or texture that failed to load keeps the name it was read under.
    const char* mesh = s->mesh ? mesh_name_of(s->mesh) : s->mesh_name;
    const char* texture = s->texture ? tex_name_of(s->texture) : nullptr;
    if (!texture) texture = s->texture_name;
    const char* shape = s->shape ? shape_name(s->shape) : nullptr;
    float y_offset = s->y_offset, yaw = s->yaw;
    statue_add(mx, y_offset, mz, yaw, mesh, texture, shape);
    statue_grid_rebuild();
}
