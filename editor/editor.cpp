/*
 * Holds the editor's one shared state and draws the top-down editing screen: terrain, statues, the
 * active tool's markers and last the side panel. editor_install hangs the entry points on the
 * track loader's and main loop's hooks, and editor_init must have set the terrain before the
 * mapping and commit functions run. When the state is marked dirty, editor_commit turns the
 * current heights into both the snapshot and the newest undo level. Drawing and clicking share two
 * mappings, feet per pixel for the world and a 32-row grid for the panel, so a change on one side
 * needs its match on the other.
 */
#include "editor/editor.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/editor_keys.h"
#include "editor/editor_objects.h"
#include "editor/editor_tools.h"
#include "game/controls.h"
#include "game/main_loop.h"
#include "game/scene.h"
#include "game/view.h"
#include "resources/mesh.h"
#include "resources/tex.h"
#include "resources/text.h"
#include "resources/util.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/terrain_lod.h"
#include "track/track.h"

// draw_panel puts entry i on row i and editor_panel_click takes the row number as the tool, so
// reordering the names alone would make a click select another tool than the one shown.
const char* const editor_tool_names[EDITOR_TOOL_COUNT + 1] = {
    "Raise",
    "Lower",
    "Smooth",
    "Smudge",
    "Snap",
    "Gradient Linear Paint",
    "Gradient Linear Add",
    "Gradient Radial Paint",
    "Gradient Radial Add",
    "Gradient Placement",
    "Gradient Edit",
    "Timing Gate",
    "Billboards",
    "Statues",
    "Tilemap Edit",
    nullptr,
};

// Static storage starts zeroed, so terrain is null until editor_init runs, and editor_draw returns
// at once in that state.
EditorState editor_state;

namespace {

constexpr float kPi = 3.14159265358979f;

// Needs editor_state.terrain to be set. A size of 257 gives 66049 vertices, so an undo level holds
// that many floats and 198147 colour bytes.
size_t vertex_count() { return editor_state.terrain->size * editor_state.terrain->size; }

}  // namespace

// Snapshot and undo level get the same heights, so right after a commit the newest level equals
// the terrain. That is why editor_undo has to step back to the level before it.
void editor_commit(void) {
    EditorState& e = editor_state;
    if (!e.dirty) return;
    e.dirty = 0;
    const Terrain* t = e.terrain;
    size_t n = vertex_count();
    std::memcpy(e.snapshot, t->heights, n * sizeof(float));
    UndoLevel& u = e.undo[e.undo_next];
    std::memcpy(u.heights, t->heights, n * sizeof(float));
    std::memcpy(u.colours, t->shading, n * 3);
    // undo_next is the slot to write next, so the newest level sits one before it, modulo 8. The
    // ninth commit lands in slot 0 again and overwrites the oldest level, while the count stays at
    // 8.
    e.undo_next = (e.undo_next + 1) % EDITOR_UNDO_LEVELS;
    e.undo_count = std::min(e.undo_count + 1, EDITOR_UNDO_LEVELS);
}

// Resets the selections, brush and view, then allocates buffers sized for this terrain. The old
// pointers are overwritten without being freed, so a second call needs editor_free in between.
void editor_init(VektWindow* window, Terrain* terrain) {
    EditorState& e = editor_state;
    const float E = terrain->extent;
    e.left_ticks = 0;
    e.gate = -1;
    e.window = window;
    e.terrain = terrain;
    e.left_down = 0;
    e.right_down = 0;
    e.zoom = 1;
    e.brush_pixels = 64;
    e.focus = 0.125f;
    e.strength = 8;
    e.view_x = e.view_z = E * 0.5f;
    e.tool = EDITOR_TOOL_RAISE;
    e.drag = 0;
    e.profile.count = 0;
    e.gradient_start[0] = E * 0.5f;
    e.gradient_start[1] = E * 0.5f;
    e.gradient_end[0] = E * 0.6f;
    e.gradient_end[1] = E * 0.5f;
    e.profile.selected = -2;
    e.spacing = 1;
    e.billboard = 0;
    e.billboard_placed = -1;
    e.statue = 0;
    e.tile_type = 0;
    // vertex_count reads e.terrain, so this has to come after the assignment above.
    size_t n = vertex_count();
    for (UndoLevel& u : e.undo) {
        u.colours = static_cast<uint8_t*>(xmalloc(n * 3));
        u.heights = static_cast<float*>(xmalloc(n * sizeof(float)));
    }
    e.undo_next = 0;
    e.undo_count = 0;
    e.snapshot = static_cast<float*>(xmalloc(n * sizeof(float)));
    // editor_commit does nothing on a clean state. Marking it dirty here makes the first commit
    // fill the freshly allocated snapshot and level 0, which hold no valid data until then.
    e.dirty = 1;
    e.status = "OK";
    editor_commit();
}

// Releases only what editor_init allocated; the terrain and window are just forgotten. Clearing
// the pointers makes a repeated call harmless, and the null terrain stops editor_draw and
// editor_handle_input.
void editor_free(void) {
    EditorState& e = editor_state;
    std::free(e.snapshot);
    e.snapshot = nullptr;
    for (UndoLevel& u : e.undo) {
        std::free(u.colours);
        std::free(u.heights);
        u.colours = nullptr;
        u.heights = nullptr;
    }
    e.terrain = nullptr;
    e.window = nullptr;
}

// The window height spans extent / zoom feet. With an extent of 1024, a height of 512 pixels and
// zoom 2, a pixel is 1 foot. The same factor serves both axes.
float editor_feet_per_pixel(void) {
    return editor_state.terrain->extent / (float(view_height) * editor_state.zoom);
}

// The window centre maps to view_x, view_z. Cursor y grows downwards and so does world z on
// screen, so neither axis is flipped.
void editor_mouse_world(float* x, float* z) {
    float k = editor_feet_per_pixel();
    *x = editor_state.view_x + float(view_cursor_x - view_width / 2) * k;
    *z = editor_state.view_z + float(view_cursor_y - view_height / 2) * k;
}

// The brush keeps its size in pixels, so zooming in makes it cover fewer feet of ground.
float editor_brush_radius(void) { return editor_state.brush_pixels * editor_feet_per_pixel(); }

float editor_focus_radius(void) { return editor_brush_radius() * editor_state.focus; }

// ---------------------------------------------------------------------------
// Panel

bool editor_panel_cell(float cx, float cy, float w, float h, float hx, float hy, int* column, int* row) {
    // Written as negated comparisons so that a NaN size is refused too, along with zero and
    // negative ones, before the divisions below.
    if (!(w > 0) || !(h > 0) || !(hy > 0)) return false;
    // A cell is 1/32 of the window height in both directions, so the width is scaled by the aspect
    // hx / hy. In an 800 by 600 window with hx / hy = 4/3, the pixel (100, 300) gives px 5.33 and
    // py 16, which is column 5, row 16.
    float px = cx / w * hx / hy * 32;
    float py = cy / h * 32;
    // Tested before the conversion, because int() rounds towards zero and would turn -0.5 into a
    // valid cell 0.
    if (px < 0 || py < 0) return false;
    int c = int(px), r = int(py);
    if (c > 12) return false;
    *column = c;
    *row = r;
    return true;
}

namespace {

// A negative index means no selection. It is caught here because the cast to size_t would make it
// a huge index.
Billboard* selected_billboard() {
    if (editor_state.billboard < 0) return nullptr;
    return grow_at<Billboard>(&track_billboards, size_t(editor_state.billboard));
}

}  // namespace

// The row numbers must follow the order in which draw_panel writes its rows: tools from 0, zoom
// 15, strength 16, focus 17, then rows whose meaning depends on the tool. Columns 0 to 5 lower a
// value, the rest raise it.
int editor_panel_click(void) {
    EditorState& e = editor_state;
    int column = 0, row = 0;
    if (!editor_panel_cell(float(view_cursor_x), float(view_cursor_y), float(view_width), float(view_height),
                           view_half_extent_x, view_half_extent_y, &column, &row))
        return 0;
    const float E = e.terrain->extent;
    bool lower = column < 6;
    if (row >= 0 && row < EDITOR_TOOL_COUNT) {
        // Changing tools closes the current edits as one undo level, so the next tool starts from
        // a fresh snapshot. Clicking the active tool again commits nothing.
        if (row != e.tool) {
            e.status = "OK";
            editor_commit();
        }
        e.tool = row;
    } else if (row == 15) {
        // The two factors are inverses, so one click on each half brings the zoom back, apart from
        // rounding.
        e.zoom *= lower ? 2.0f / 3.0f : 1.5f;
    } else if (row == 16) {
        e.strength = std::clamp(e.strength * (lower ? 0.5f : 2.0f), 0.0f, E);
    } else if (row == 17) {
        e.focus = std::clamp(e.focus + (lower ? -0.125f : 0.125f), 0.0f, 1.0f);
    } else if (row == 18 && e.tool == EDITOR_TOOL_BILLBOARDS) {
        e.spacing = std::clamp(e.spacing + (lower ? -0.25f : 0.25f), 0.25f, 10000.0f);
    } else if (row == 19 && e.tool == EDITOR_TOOL_BILLBOARDS) {
        if (Billboard* b = selected_billboard()) {
            // The offset is the height above ground, so y is worked out again from the terrain
            // under the billboard rather than changed by itself.
            b->y_offset += lower ? -0.25f : 0.25f;
            b->y = terrain_height_at(e.terrain, b->x, b->z) + b->y_offset;
        }
    } else if (row == 18 && e.tool == EDITOR_TOOL_GRADIENT_EDIT) {
        editor_segment_to_spline();
    } else if (row == 18 && e.tool == EDITOR_TOOL_TILEMAP_EDIT) {
        editor_tile_next_pure();
    }
    // Rows without an action also count as consumed, so a click on the panel never starts a tool
    // stroke on the ground behind it.
    return 1;
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

// Angle 0 lies on +z, since x takes the sine and z the cosine. Headings from atan2(dx, dz) follow
// the same convention.
void circle(float cx, float cz, float rho) {
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 64; ++i) {
        float a = 2 * kPi * float(i) / 64;
        glVertex3f(cx + rho * std::sin(a), 0, cz + rho * std::cos(a));
    }
    glEnd();
}

void line(float x0, float z0, float x1, float z1) {
    glBegin(GL_LINES);
    glVertex3f(x0, 0, z0);
    glVertex3f(x1, 0, z1);
    glEnd();
}

void draw_brush_circle(float mx, float mz) {
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    circle(mx, mz, editor_brush_radius());
}

// Draws the height profile as a side view laid on the map: distance runs along +x from the
// gradient start and height goes to -z, which is up on screen. It reads the first and last points,
// so the caller must make sure the profile is not empty.
void draw_profile_view() {
    const EditorState& e = editor_state;
    const GradientProfile& p = e.profile;
    glDisable(GL_TEXTURE_2D);
    editor_draw_gradient_guides();
    glPushMatrix();
    glTranslatef(e.gradient_start[0], 0, e.gradient_start[1]);
    float first = p.points[0].distance, last = p.points[p.count - 1].distance;
    glColor4f(0, 0, 0, 1);
    glBegin(GL_LINE_LOOP);
    glVertex3f(first, 0, 0);
    for (int i = 0; i < p.count; ++i) glVertex3f(p.points[i].distance, 0, -p.points[i].height);
    glVertex3f(last, 0, 0);
    glEnd();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    auto grid = [&](float step, float alpha) {
        glColor4f(0, 0, 0, alpha);
        // Heights 0 to 100 are ruled. A step of 10 gives 11 lines and a step of 2.5 gives 41; the
        // added 0.5 guards the division against rounding down.
        int lines = int(100 / step + 0.5f);
        for (int i = 0; i <= lines; ++i) line(first, -step * float(i), last, -step * float(i));
        for (int j = 0; step * float(j) <= last - first; ++j) line(first + step * float(j), 0, first + step * float(j), -100);
    };
    grid(10, 0.25f);
    grid(2.5f, 0.0625f);
    glDisable(GL_BLEND);
    for (int i = 0; i < p.count; ++i) {
        float c = i == p.selected ? 1.0f : 0.0f;
        glColor4f(c, c, c, 1);
        circle(p.points[i].distance, -p.points[i].height, e.terrain->cell / 2);
    }
    glPopMatrix();
}

// Each gate is a half disc on the side its direction points to, with small circles at its centre
// and at the middle of the arc. The selected gate is white, and a selection of -1 matches none.
void draw_timing_gates() {
    glDisable(GL_TEXTURE_2D);
    for (size_t i = 0; i < gates_checkpoint_count; ++i) {
        const Checkpoint& g = gates_checkpoints[i];
        float c = int(i) == editor_state.gate ? 1.0f : 0.0f;
        glColor4f(c, c, c, 1);
        float h = std::atan2(g.dx, g.dz);
        float a0 = h - kPi / 2, a1 = h + kPi / 2;
        while (a1 < a0) a1 += 2 * kPi;
        glBegin(GL_LINE_LOOP);
        for (float a = a0; a < a1; a += kPi / 32) glVertex3f(g.x + g.radius * std::sin(a), 0, g.z + g.radius * std::cos(a));
        // The angle grows by repeated addition and the loop stops short of a1, so the exact end of
        // the arc is added by hand. The centre point then closes the shape along its flat side.
        glVertex3f(g.x + g.radius * std::sin(a1), 0, g.z + g.radius * std::cos(a1));
        glVertex3f(g.x, 0, g.z);
        glEnd();
        circle(g.x, g.z, 5);
        float len = std::sqrt(g.dx * g.dx + g.dz * g.dz);
        float hx = g.x, hz = g.z;
        // A gate without a direction would divide by zero here; its second circle stays on the
        // centre instead.
        if (len > 0) {
            hx += g.dx / len * g.radius;
            hz += g.dz / len * g.radius;
        }
        circle(hx, hz, 5);
    }
    for (size_t i = 0; i < gates_checkpoint_count; ++i) {
        const Checkpoint& g = gates_checkpoints[i];
        char label[16];
        std::snprintf(label, sizeof label, "%d", int(i));
        glPushMatrix();
        glTranslatef(g.x, 0, g.z);
        // Text is laid out in the x-y plane. Tilting it back by 90 degrees puts it flat on the
        // ground plane, with its top towards -z, so it reads upright from above.
        glRotatef(-90, 1, 0, 0);
        glScalef(25, 25, 25);
        text_draw(label);
        glPopMatrix();
    }
}

// Starts at track_first_saved_billboard, so earlier entries get no symbol. The first circle is
// half the billboard's width in feet and follows the zoom; the second stays 5 pixels wide in
// radius, so small billboards remain visible.
void draw_billboard_symbols() {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    float k = editor_feet_per_pixel();
    for (size_t i = track_first_saved_billboard; i < track_billboards.count; ++i) {
        const Billboard* b = grow_at<Billboard>(&track_billboards, i);
        float c = int(i) == editor_state.billboard ? 1.0f : 0.0f;
        glColor4f(c, c, c, 1);
        circle(b->x, b->z, b->aspect * b->height / 2);
        circle(b->x, b->z, 5 * k);
    }
}

// The symbol is an arrow along the statue's local -z, 4 feet from ring to ring. Yaw is kept in
// radians and GL wants degrees, hence the conversion.
void draw_statue_symbols() {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    for (size_t i = 0; i < track_statues.count; ++i) {
        const Statue* s = grow_at<Statue>(&track_statues, i);
        float c = int(i) == editor_state.statue ? 1.0f : 0.0f;
        glColor4f(c, c, c, 1);
        glPushMatrix();
        glTranslatef(s->x, 0, s->z);
        glRotatef(s->yaw * 180 / kPi, 0, 1, 0);
        circle(0, 0, 0.5f);
        circle(0, -4, 0.5f);
        line(0, -0.5f, 0, -3.5f);
        line(0, -3.5f, -1, -2.5f);
        line(0, -3.5f, 1, -2.5f);
        glPopMatrix();
    }
}

// Rows count from the top but y grows upwards, so row 0 has its base at y 31. alpha has no effect
// when shadow_only_white is set.
void panel_row(int row, const char* text, bool shadow_only_white, float alpha = 1) {
    glPushMatrix();
    glTranslatef(0, float(31 - row), 0);
    if (shadow_only_white)
        text_draw_shadow(text);
    else
        text_draw_shadow_color(1, 1, 1, alpha, text);
    glPopMatrix();
}

// Leaves the map's matrix behind and works in panel units, with the origin at the bottom left of
// the window. The window is 32 units high, the same grid that editor_panel_cell computes.
void draw_panel() {
    const EditorState& e = editor_state;
    glLoadIdentity();
    glTranslatef(-view_half_extent_x, -view_half_extent_y, -1);
    float s = view_half_extent_y / 16;
    glScalef(s, s, s);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0.5f);
    glVertex2f(0, 0);
    glVertex2f(12, 0);
    glVertex2f(12, 32);
    glVertex2f(0, 32);
    // A quarter-unit strip whose alpha runs from 0.5 to 0 softens the panel's right edge.
    glColor4f(0, 0, 0, 0.5f);
    glVertex2f(12, 0);
    glColor4f(0, 0, 0, 0);
    glVertex2f(12.25f, 0);
    glVertex2f(12.25f, 32);
    glColor4f(0, 0, 0, 0.5f);
    glVertex2f(12, 32);
    glEnd();
    glDisable(GL_BLEND);

    // The running row number fixes the places that editor_panel_click tests as literals, so a row
    // added or moved here needs the same change there.
    int row = 0;
    for (; row < EDITOR_TOOL_COUNT; ++row) panel_row(row, editor_tool_names[row], false, row == e.tool ? 1.0f : 0.5f);
    char text[256];
    std::snprintf(text, sizeof text, "Zoom - %.2f", double(e.zoom));
    panel_row(row++, text, true);
    std::snprintf(text, sizeof text, "Strength - %.2f", double(e.strength));
    panel_row(row++, text, true);
    std::snprintf(text, sizeof text, "Focus - %.2f", double(e.focus));
    panel_row(row++, text, true);
    if (e.tool == EDITOR_TOOL_BILLBOARDS) {
        std::snprintf(text, sizeof text, "Spacing - %5.2f", double(e.spacing));
        panel_row(row++, text, true);
        const Billboard* b = e.billboard >= 0 ? grow_at<Billboard>(&track_billboards, size_t(e.billboard)) : nullptr;
        if (b) {
            std::snprintf(text, sizeof text, "Height - %5.2f", double(b->y_offset));
            panel_row(row++, text, true);
            const char* name = tex_name_of(b->texture);
            panel_row(row++, name ? name : "[none]", true);
        } else {
            panel_row(row++, "[none]", true);
        }
    } else if (e.tool == EDITOR_TOOL_GRADIENT_EDIT) {
        panel_row(row++, "Segment to Spline", true);
    } else if (e.tool == EDITOR_TOOL_TILEMAP_EDIT) {
        // A tile type outside the table falls back to texture 0 instead of reading past the array.
        int tex = e.tile_type >= 0 && size_t(e.tile_type) < TERRAIN_MAX_TILE_TYPES
                      ? e.terrain->tile_textures[e.tile_type]
                      : 0;
        float y = float(31 - row);
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glDisable(GL_BLEND);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBindTexture(GL_TEXTURE_2D, GLuint(tex));
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(0.5f, y + 1);
        glTexCoord2f(0, 1);
        glVertex2f(0.5f, y);
        glTexCoord2f(1, 1);
        glVertex2f(1.5f, y);
        glTexCoord2f(1, 0);
        glVertex2f(1.5f, y + 1);
        glEnd();
        ++row;
    }
    float mx = 0, mz = 0;
    editor_mouse_world(&mx, &mz);
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", double(mx), double(terrain_height_at(e.terrain, mx, mz)),
                  double(mz));
    panel_row(row++, text, true);
    panel_row(row++, e.status ? e.status : "", true);
}

}  // namespace

// Doubles the terrain cell until it reaches the strength, so a block always spans a power of two
// of cells. A cell of 8 and a strength of 20 give 32; a strength at or below the cell gives the
// cell itself.
float editor_snap_block_size(void) {
    float cell = editor_state.terrain->cell;
    float s = cell;
    // Bounded so that a huge strength cannot loop for long.
    for (int i = 0; i < 64 && s < editor_state.strength; ++i) s *= 2;
    return s;
}

void editor_draw_snap_cell(void) {
    float mx = 0, mz = 0;
    editor_mouse_world(&mx, &mz);
    float S = editor_snap_block_size();
    // Blocks are aligned to the world origin. With a side of 32, x = 70 falls in 64 to 96, and
    // floor also puts x = -5 in -32 to 0, where truncation would give block 0.
    float X = std::floor(mx / S) * S, Z = std::floor(mz / S) * S;
    glColor4f(1, 1, 1, 1);
    glBegin(GL_LINE_LOOP);
    glVertex3f(X, 0, Z);
    glVertex3f(X, 0, Z + S);
    glVertex3f(X + S, 0, Z + S);
    glVertex3f(X + S, 0, Z);
    glEnd();
}

void editor_draw_gradient_guides(void) {
    const EditorState& e = editor_state;
    // Keeps the caller's enables, blend function and texture state. The current colour is not
    // among the saved groups, so callers must set their own afterwards.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    float alpha = e.tool == EDITOR_TOOL_GRADIENT_PLACEMENT ? 1.0f : 0.25f;
    const float* s = e.gradient_start;
    const float* g = e.gradient_end;
    glColor4f(1, 1, 1, alpha);
    line(s[0], s[1], g[0], g[1]);
    line(s[0] - 10, s[1], s[0] + 10, s[1]);
    line(s[0], s[1] - 10, s[0], s[1] + 10);
    circle(s[0], s[1], 5);
    circle(g[0], g[1], 5);
    glColor4f(1, 1, 1, 0.25f);
    // The circle normally passes through the gradient end. While a profile point is selected in
    // the edit tool, it shows that point's distance instead; the range test covers the negative
    // selection values.
    float radius = std::hypot(g[0] - s[0], g[1] - s[1]);
    if (e.tool == EDITOR_TOOL_GRADIENT_EDIT && e.profile.selected >= 0 && e.profile.selected < e.profile.count)
        radius = e.profile.points[e.profile.selected].distance;
    circle(s[0], s[1], radius);
    glPopAttrib();
}

void editor_draw_statues(void) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    for (size_t i = 0; i < track_statues.count; ++i) {
        const Statue* s = grow_at<Statue>(&track_statues, i);
        if (!s->mesh) continue;
        glPushMatrix();
        glTranslatef(s->x, s->y, s->z);
        // Columns of the GL matrix are the rows of the statue's rotation.
        const float* r = s->rotation;
        const GLfloat m[16] = {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, 0, 0, 0, 1};
        glMultMatrixf(m);
        glColor4f(0, 0, 0, 1);
        mesh_draw_wire(s->mesh);
        glPopMatrix();
    }
}

// The map matrix set first serves everything up to draw_panel. Later drawing lands on top of
// earlier drawing only by this order of calls where depth does not decide, so keep the tool
// markers after the terrain.
void editor_draw(void) {
    EditorState& e = editor_state;
    if (!e.terrain) return;
    Terrain* t = e.terrain;
    float mx = 0, mz = 0;
    editor_mouse_world(&mx, &mz);

    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // GL applies these steps from last to first: the view centre moves to the origin, x and z are
    // scaled while y is flattened to 0, the plane drops by 1, and the turn puts it at depth -1
    // with +z pointing down the screen. The scale makes extent / zoom feet fill the height,
    // matching editor_feet_per_pixel.
    glRotatef(90, 1, 0, 0);
    glTranslatef(0, -1, 0);
    float s = 2 * e.zoom * view_half_extent_y / t->extent;
    glScalef(s, 0, s);
    glTranslatef(-e.view_x, 0, -e.view_z);

    // The terrain's own eye is separate from the GL matrix. It is placed far out towards -x and
    // -z, looking along +x +z, so the whole terrain lies ahead of it; it must be set before
    // terrain_draw.
    t->eye[0] = -1000000;
    t->eye[1] = 0;
    t->eye[2] = -1000000;
    t->view_dir[0] = 1;
    t->view_dir[1] = 0;
    t->view_dir[2] = 1;
    terrain_draw(t);

    // A fourth component of 0 makes this a direction rather than a place. GL transforms it by the
    // matrix in force at the glLightfv call, so moving that call would change the result.
    const GLfloat sun[4] = {lighting_sun_vector[0], lighting_sun_vector[1], lighting_sun_vector[2], 0};
    const GLfloat white[4] = {1, 1, 1, 1};
    const GLfloat black[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    // Full ambient with black diffuse and specular gives even light from this source, whatever way
    // a surface faces.
    glLightfv(GL_LIGHT0, GL_AMBIENT, white);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, black);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);

    editor_draw_statues();
    const float statue_eye[3] = {0, 1000, 0};
    scene_draw_statues(statue_eye);

    switch (e.tool) {
    case EDITOR_TOOL_RAISE:
    case EDITOR_TOOL_LOWER:
    case EDITOR_TOOL_SMOOTH:
    case EDITOR_TOOL_SMUDGE:
    case EDITOR_TOOL_TILEMAP_EDIT:
        draw_brush_circle(mx, mz);
        break;
    case EDITOR_TOOL_SNAP:
        glDisable(GL_TEXTURE_2D);
        editor_draw_snap_cell();
        break;
    case EDITOR_TOOL_GRADIENT_LINEAR_PAINT:
    case EDITOR_TOOL_GRADIENT_LINEAR_ADD:
    case EDITOR_TOOL_GRADIENT_RADIAL_PAINT:
    case EDITOR_TOOL_GRADIENT_RADIAL_ADD:
        editor_draw_gradient_guides();
        draw_brush_circle(mx, mz);
        break;
    case EDITOR_TOOL_GRADIENT_PLACEMENT:
        editor_draw_gradient_guides();
        break;
    case EDITOR_TOOL_GRADIENT_EDIT:
        // An empty profile has no first or last point for draw_profile_view to read.
        if (e.profile.count > 0) draw_profile_view();
        break;
    case EDITOR_TOOL_TIMING_GATE:
        draw_timing_gates();
        break;
    case EDITOR_TOOL_BILLBOARDS:
        draw_billboard_symbols();
        break;
    case EDITOR_TOOL_STATUES:
        draw_statue_symbols();
        break;
    default:
        break;
    }
    // Comes last because it resets the model view matrix; map drawing after it would land in panel
    // units.
    draw_panel();
}

// ---------------------------------------------------------------------------
// Hooks

namespace {

// Reads the window and terrain when the hook is called, not when it is installed, so
// editor_install may run before either exists.
void init_hook() { editor_init(main_window, track_terrain); }

}  // namespace

void editor_install(void) {
    track_editor_init_hook = init_hook;
    track_editor_free_hook = editor_free;
    main_editor_draw_hook = editor_draw;
    main_editor_input_hook = editor_handle_input;
    main_editor_tick_hook = editor_tool_tick;
}
