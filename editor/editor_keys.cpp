/*
 * Turns key and mouse events into changes of the shared editor state. A left press goes to the
 * panel first and becomes a tool stroke only if the panel did not take it; after that come
 * panning, view and value keys, and last the keys that depend on the active tool. Saving, undo and
 * the profile reset work directly on that state and report through its status text where they have
 * something to say.
 */
#include "editor/editor_keys.h"

#include <algorithm>
#include <cstring>

#include "editor/editor.h"
#include "editor/editor_export.h"
#include "editor/editor_objects.h"
#include "editor/editor_tools.h"
#include "game/menu_input.h"
#include "game/view.h"
#include "track/gates.h"
#include "track/ground.h"
#include "track/objects.h"
#include "track/terrain.h"

namespace {

// Follows the same rule as a click on the panel's tool rows: a real change commits pending edits
// first, and choosing the active tool again does not.
void select_tool(int tool) {
    EditorState& e = editor_state;
    if (tool != e.tool) {
        e.status = "OK";
        editor_commit();
    }
    e.tool = tool;
}

// The tools of the digit keys '1' to '9'.
constexpr int digit_tools[9] = {
    EDITOR_TOOL_SMOOTH,
    EDITOR_TOOL_SNAP,
    EDITOR_TOOL_GRADIENT_LINEAR_PAINT,
    EDITOR_TOOL_GRADIENT_LINEAR_ADD,
    EDITOR_TOOL_GRADIENT_RADIAL_PAINT,
    EDITOR_TOOL_GRADIENT_RADIAL_ADD,
    EDITOR_TOOL_GRADIENT_PLACEMENT,
    EDITOR_TOOL_GRADIENT_EDIT,
    EDITOR_TOOL_TIMING_GATE,
};

// Keeps the distances of the first and last points and drops everything between: five points from
// 0 to 80 become two, at 0 and 80, both at height 0. Fewer than two points are left as they are.
void flatten_profile() {
    GradientProfile& p = editor_state.profile;
    if (p.count < 2) return;
    float last = p.points[p.count - 1].distance;
    p.points[0].height = 0;
    p.points[1] = {last, 0};
    p.count = 2;
    p.selected = -2;
}

}  // namespace

int editor_save(void) {
    // Every writer runs, whatever the one before it did.
    int ok = billboard_save_all();
    // A bitwise and does not short-circuit, but it relies on each writer returning 0 or 1; a 2
    // combined with a 1 would count as failure.
    ok &= gates_save();
    ok &= terrain_save(editor_state.terrain);
    ok &= statue_save_all();
    return ok;
}

// Restores heights and colours only; gates, billboards and statues are not in the ring. Two levels
// are needed because the newest is the state of the last commit and the one before it is the
// target.
void editor_undo(void) {
    EditorState& e = editor_state;
    if (e.undo_count < 2) {
        e.status = "No more undo levels!";
        return;
    }
    e.undo_count -= 1;
    // Adding 7 modulo 8 steps back by one without going negative, so the 7 must change with
    // EDITOR_UNDO_LEVELS. With undo_next 3 and three levels, the next write goes to slot 2 and
    // slot 1 is restored.
    e.undo_next = (e.undo_next + 7) % EDITOR_UNDO_LEVELS;
    // Terrain and snapshot end up equal below, so nothing is left to commit.
    e.dirty = 0;
    int q = (e.undo_next + 7) % EDITOR_UNDO_LEVELS;
    Terrain* t = e.terrain;
    size_t n = t->size * t->size;
    std::memcpy(e.snapshot, e.undo[q].heights, n * sizeof(float));
    std::memcpy(t->heights, e.undo[q].heights, n * sizeof(float));
    std::memcpy(t->shading, e.undo[q].colours, n * 3);
    t->version += 1;
    // Any vertex may have changed, so the whole grid is invalidated rather than a brush area.
    terrain_invalidate_blocks(t, 0, 0, int(t->size), int(t->size));
    e.status = "Undo!";
}

// Returns 1 when the event was used and 0 when it was not or no terrain is loaded.
int editor_handle_input(int code, int pressed) {
    EditorState& e = editor_state;
    if (!e.terrain) return 0;
    const float E = e.terrain->extent;
    if (code == menu_key_cursor_left) {
        if (pressed) {
            if (editor_panel_click()) return 1;
            e.left_ticks = 0;
            e.left_down = 1;
            editor_tool_press();
        } else if (e.left_down == 1) {
            e.left_down = 0;
            editor_tool_release();
        }
        return 1;
    }
    if (code == menu_key_cursor_right) {
        e.right_down = pressed ? 1 : 0;
        if (pressed) {
            e.pan_x = float(view_cursor_x);
            e.pan_y = float(view_cursor_y);
        }
        return 1;
    }
    if (pressed) {
        float step = E / e.zoom * 0.25f;
        if (code == menu_key_left) {
            e.view_x -= step;
            return 1;
        }
        if (code == menu_key_right) {
            e.view_x += step;
            return 1;
        }
        if (code == menu_key_up) {
            e.view_z -= step;
            return 1;
        }
        if (code == menu_key_down) {
            e.view_z += step;
            return 1;
        }
    }
    switch (code) {
    case '=': e.zoom *= 1.5f; return 1;
    case '-': e.zoom *= 2.0f / 3.0f; return 1;
    case ']': e.strength = std::clamp(e.strength * 2, 0.0f, E); return 1;
    case '[': e.strength = std::clamp(e.strength * 0.5f, 0.0f, E); return 1;
    case 's':
        e.status = editor_save() ? "Saved!" : "Save failed!";
        return 1;
    case 'p':
        editor_export_pov();
        e.status = "Pov!";
        return 1;
    case 'u':
        e.status = "OK";
        editor_commit();
        return 1;
    case 8: editor_undo(); return 1;
    case 'f': flatten_profile(); return 1;
    default: break;
    }
    if (code >= '1' && code <= '9') {
        select_tool(digit_tools[code - '1']);
        return 1;
    }
    if (e.tool == EDITOR_TOOL_BILLBOARDS && code == 127) {
        editor_billboard_delete();
        return 1;
    }
    if (e.tool == EDITOR_TOOL_STATUES && code == 127) {
        editor_statue_delete();
        return 1;
    }
    if (e.tool == EDITOR_TOOL_STATUES && code == 'd') {
        editor_statue_duplicate();
        return 1;
    }
    return 0;
}
