/*
 * Holds many of the menu's rows with their starting values and draws the page that menu_state
 * selects over a dimmed view. menu_draw picks a page function, which opens the page with
 * begin_screen, draws its rows through row_at and closes it with end_screen. Drawing a row also
 * writes its rectangle in client pixels, and menu_hover_index looks a point up in those
 * rectangles, so hits follow the last drawn layout. A row's place in its hover list and the cursor
 * index its page function passes to row_at must be the same number.
 */
#include "game/menu.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/view.h"
#include "game/menu_input.h"
#include "resources/tex.h"
#include "resources/text.h"

// Selects the page in menu_draw, menu_row_count and menu_hover_list; a new page needs a case in
// all three.
int menu_state = MENU_CLOSED;
// Row index within the current page, counted from 0 in hover-list order; row_at highlights the row
// whose index equals it.
int menu_cursor = 0;

const char* const menu_brake_choices[2] = {"Normal", "Antilock"};

// The 1 centres the label on the page's centre line (see menu_draw_button). The empty rect stays
// all zero until the row is first drawn, and a zero rect cannot be hit.
ButtonRow button_new_race = {"New Race", 1, {}};
ButtonRow button_playback = {"Playback Last Race", 1, {}};
ButtonRow button_bike_setup = {"Bike Setup", 1, {}};
ButtonRow button_graphics = {"Graphics Setup", 1, {}};
ButtonRow button_controls = {"Customize Controls", 1, {}};
ButtonRow button_quit = {"Quit", 1, {}};

ButtonRow button_start = {"Start", 1, {}};

SliderRow menu_stability = {"Stability - ", 100, 1, 0, 100, {}, 0, 0};
ChoiceRow menu_arcade = {"Arcade Physics - ", menu_yes_no_choices, 2, 0, {}};
ChoiceRow menu_front_brake = {"Front Brake - ", menu_brake_choices, 2, 1, {}};
ChoiceRow menu_rear_brake = {"Rear Brake - ", menu_brake_choices, 2, 0, {}};
ChoiceRow menu_stop_wheelies = {"Stop Wheelies - ", menu_yes_no_choices, 2, 0, {}};
ChoiceRow menu_auto_shift = {"Automatic Shifting - ", menu_yes_no_choices, 2, 0, {}};
ChoiceRow menu_auto_dab = {"Dab When Stopped - ", menu_yes_no_choices, 2, 1, {}};
ChoiceRow menu_reverse_steering = {"Reversed Steering - ", menu_yes_no_choices, 2, 1, {}};
ChoiceRow menu_lean_indicator = {"Lean Indicator - ", menu_yes_no_choices, 2, 1, {}};
ButtonRow button_bike_back = {"Back to Main Menu", 1, {}};

SliderRow menu_leveling = {"Leveling - ", 20, 1, 0, 100, {}, 0, 0};
SliderRow menu_roll_damping = {"Roll Damping - ", 60, 1, 0, 100, {}, 0, 0};
SliderRow menu_roll_limit_angle = {"Roll Limit Angle - ", 45, 1, 0, 180, {}, 0, 0};
SliderRow menu_roll_limit_factor = {"Roll Limit Factor - ", 10, 1, 0, 64, {}, 0, 0};
SliderRow menu_steering_damping = {"Steering Damping - ", 45, 1, 0, 100, {}, 0, 0};
SliderRow menu_steering_strength = {"Steering Strength - ", 75, 1, 0, 100, {}, 0, 0};
SliderRow menu_max_steering_force = {"Max Steering Force - ", 400, 5, 0, 1000, {}, 0, 0};
SliderRow menu_direct_steering = {"Direct Steering - ", 1, 0.125, 0, 1, {}, 0, 0};
SliderRow menu_slow_damping_speed = {"Slow Damping Speed - ", 40, 1, 0, 100, {}, 0, 0};
SliderRow menu_slow_damping_factor = {"Slow Damping Factor - ", 2, 0.25, 1, 10, {}, 0, 0};

ButtonRow button_controls_back = {"Back to Main Menu", 1, {}};

// Starts with no list, so menu_draw_choice shows an empty value until choices and a count are set.
ChoiceRow menu_video_mode = {"Video Mode - ", nullptr, 0, 0, {}};
ButtonRow button_switch_mode = {"Switch To Selected Mode Now", 1, {}};
SliderRow menu_ground_detail = {"Ground Geometric Detail - ", 50, 1, 0, 100, {}, 0, 0};
SliderRow menu_ground_texture_distance = {"Ground Texture Distance - ", 50, 1, 0, 100, {}, 0, 0};
SliderRow menu_ground_texture_detail = {"Ground Texture Detail - ", 9, 1, 0, 10, {}, 0, 0};
SliderRow menu_model_detail = {"Model Geometric Detail - ", 50, 1, 0, 100, {}, 0, 0};
SliderRow menu_model_texture_detail = {"Model Texture Detail - ", 9, 1, 0, 10, {}, 0, 0};
ButtonRow button_graphics_back = {"Back to Main Menu", 1, {}};

// The hover lists point at the rows' own rect arrays, so each redraw updates them without touching
// the list. Order is the cursor order, and the closing nullptr is what stops menu_hover_index.
int* const menu_hover_main[MENU_MAIN_ROWS + 1] = {
    button_new_race.rect, button_playback.rect, button_bike_setup.rect, button_graphics.rect,
    button_controls.rect, button_quit.rect,     nullptr,
};

// Shorthand for this table alone. The gates sit after the six setting rows, so gate i has row
// index 6 + i, as draw_race_setup passes it.
#define G(i) menu_gates[i].rect
int* const menu_hover_race[MENU_RACE_ROWS + 1] = {
    button_start.rect, menu_track.rect, menu_record.rect, menu_skill.rect, menu_minutes.rect, menu_laps.rect,
    G(0),  G(1),  G(2),  G(3),  G(4),  G(5),  G(6),  G(7),  G(8),  G(9),
    G(10), G(11), G(12), G(13), G(14), G(15), G(16), G(17), G(18), G(19),
    G(20), G(21), G(22), G(23), G(24), G(25), G(26), G(27), G(28), G(29),
    G(30), G(31), G(32), G(33), G(34), G(35), G(36), G(37), G(38), G(39),
    nullptr,
};
#undef G

int* const menu_hover_bike[MENU_BIKE_ROWS + 1] = {
    menu_bike.rect,          menu_number.rect,         menu_stability.rect,     menu_arcade.rect,
    menu_front_brake.rect,   menu_rear_brake.rect,     menu_stop_wheelies.rect, menu_auto_shift.rect,
    menu_auto_dab.rect,      menu_reverse_steering.rect, menu_lean_indicator.rect, button_bike_back.rect,
    nullptr,
};

int* const menu_hover_handling[MENU_HANDLING_ROWS + 1] = {
    menu_leveling.rect,           menu_roll_damping.rect,       menu_roll_limit_angle.rect,
    menu_roll_limit_factor.rect,  menu_steering_damping.rect,   menu_steering_strength.rect,
    menu_max_steering_force.rect, menu_direct_steering.rect,    menu_slow_damping_speed.rect,
    menu_slow_damping_factor.rect, nullptr,
};

int* const menu_hover_controls[MENU_CONTROLS_ROWS + 1] = {
    control_throttle.rect, control_front_brake.rect, control_rear_brake.rect, control_left.rect,
    control_right.rect,    control_clutch.rect,      control_upshift.rect,    control_downshift.rect,
    control_dab.rect,      control_back_up.rect,     button_controls_back.rect, nullptr,
};

int* const menu_hover_graphics[MENU_GRAPHICS_ROWS + 1] = {
    menu_video_mode.rect,   button_switch_mode.rect,   menu_ground_detail.rect,
    menu_ground_texture_distance.rect, menu_ground_texture_detail.rect, menu_model_detail.rect,
    menu_model_texture_detail.rect,    button_graphics_back.rect,       nullptr,
};

// States without selectable rows, the quit page among them, give 0.
int menu_row_count(int state) {
    switch (state) {
    case MENU_MAIN: return MENU_MAIN_ROWS;
    case MENU_RACE_SETUP: return MENU_RACE_ROWS;
    case MENU_BIKE_SETUP: return MENU_BIKE_ROWS;
    case MENU_HANDLING: return MENU_HANDLING_ROWS;
    case MENU_CONTROLS: return MENU_CONTROLS_ROWS;
    case MENU_GRAPHICS: return MENU_GRAPHICS_ROWS;
    default: return 0;
    }
}

// The result is null for a state without rows, which menu_hover_index turns into -1.
int* const* menu_hover_list(int state) {
    switch (state) {
    case MENU_MAIN: return menu_hover_main;
    case MENU_RACE_SETUP: return menu_hover_race;
    case MENU_BIKE_SETUP: return menu_hover_bike;
    case MENU_HANDLING: return menu_hover_handling;
    case MENU_CONTROLS: return menu_hover_controls;
    case MENU_GRAPHICS: return menu_hover_graphics;
    default: return nullptr;
    }
}

int menu_hover_index(int state, int x, int y) {
    int* const* list = menu_hover_list(state);
    if (!list) return -1;
    for (int i = 0; list[i]; ++i) {
        const int* r = list[i];
        // The bounds are exclusive, so a pixel on the edge shared by two stacked rows hits
        // neither. Rows spanning 405 to 472 and 472 to 540 both reject y = 472. It also makes an
        // undrawn rect {0, 0, 0, 0} unhittable.
        if (r[0] < x && x < r[2] && r[1] < y && y < r[3]) return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

// The overlay plane's half-extents as the frame's projection set them.
// Before any projection was set, those of the client size.
void overlay_extents(float* hx, float* hy) {
    *hx = view_half_extent_x;
    *hy = view_half_extent_y;
    // Both extents must be positive, because menu_begin_page divides by them.
    if (*hx > 0 && *hy > 0) return;
    // A client size of zero is raised to 1 before the extents are asked for.
    view_projection_extents((float)std::max(view_width, 1), (float)std::max(view_height, 1), hx, hy);
}

const float WHITE[4] = {1, 1, 1, 1};
const float GREY[4] = {0.75f, 0.75f, 0.75f, 1};

// Draws at the current matrix origin; draw_text_at does the same shifted by x, inside its own push
// and pop so that the shift does not reach the next draw.
void draw_text(const float* rgba, const char* text) {
    if (tex_gl_current()) text_draw_shadow_color(rgba[0], rgba[1], rgba[2], rgba[3], text);
}

void draw_text_at(float x, const float* rgba, const char* text) {
    if (!tex_gl_current()) return;
    glPushMatrix();
    glTranslatef(x, 0, 0);
    text_draw_shadow_color(rgba[0], rgba[1], rgba[2], rgba[3], text);
    glPopMatrix();
}

const float* row_colour(int selected) { return selected ? WHITE : GREY; }

// y0 and y1 of a row one unit high above its baseline oy.
void set_rect(int rect[4], float x0, float x1, const float origin[2], const float scale[2]) {
    // Page y grows upward while pixel y grows downward, and scale[1] is negative to turn one into
    // the other. The row's top, origin + 1, therefore gives the smaller pixel value: with origin y
    // -7 and 67.5 pixels a unit, rect[1] is 405 and rect[3] is 472, cut from 472.5.
    rect[0] = (int)x0;
    rect[1] = (int)((origin[1] + 1) * scale[1]);
    rect[2] = (int)x1;
    rect[3] = (int)(origin[1] * scale[1]);
}

// A choice-like row: the label ending at the origin, the value from it.
void draw_labelled(const char* label, const char* value, int rect[4], int selected, const float origin[2],
                   const float scale[2]) {
    // The label is shifted left by its own width, so labels of different lengths all end on the
    // same line and the values start there. The rect covers both parts.
    float wl = text_width(label);
    const float* c = row_colour(selected);
    draw_text_at(-wl, c, label);
    draw_text(c, value);
    set_rect(rect, (origin[0] - wl) * scale[0], (origin[0] + text_width(value)) * scale[0], origin, scale);
}

// An untextured quad with one colour along its bottom edge and another
// along its top edge (vertical) or its left and right edges (horizontal).
void shaded_quad(float x0, float y0, float x1, float y1, const float* c0, const float* c1, bool horizontal) {
    // Counter-clockwise either way: the game culls back faces.
    glColor3fv(c0);
    // Must run between glBegin(GL_QUADS) and glEnd. GL keeps the current colour for the vertices
    // that follow, so the colour changes only where the next corner belongs to the other edge.
    glVertex2f(x0, y0);
    if (horizontal) {
        glColor3fv(c1);
        glVertex2f(x1, y0);
        glVertex2f(x1, y1);
        glColor3fv(c0);
        glVertex2f(x0, y1);
    } else {
        glVertex2f(x1, y0);
        glColor3fv(c1);
        glVertex2f(x1, y1);
        glVertex2f(x0, y1);
    }
}

// Draws a bar 10 units wide with its left end at bx; t is the marker's position from 0 to 1,
// clamped by the caller. The parts go from back to front: frame, groove, marker, then scale marks.
void draw_slider_bar(float bx, float t) {
    static const float frame_bottom[3] = {0.6f, 0.6f, 0.6f}, frame_top[3] = {0.8f, 0.8f, 0.8f};
    static const float groove_bottom[3] = {0.125f, 0.125f, 0.125f}, black[3] = {0, 0, 0};
    static const float red[3] = {1, 0, 0}, dark_red[3] = {0.5f, 0, 0};
    static const float white[3] = {1, 1, 1}, grey[3] = {0.5f, 0.5f, 0.5f};
    glPushMatrix();
    glTranslatef(bx, 0, 0);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    shaded_quad(0.1f, 0.1f, 9.9f, 0.9f, frame_bottom, frame_top, false);
    shaded_quad(0.2f, 0.2f, 9.8f, 0.8f, groove_bottom, black, false);
    // The marker's centre runs from 0.4 to 9.6. With its half-width of 0.2 it just touches the
    // groove's ends, 0.2 and 9.8, at t = 0 and t = 1.
    float m = 0.4f + 9.2f * t;
    shaded_quad(m - 0.2f, 0.2f, m + 0.2f, 0.8f, red, dark_red, true);
    // Fifteen marks at sixteenths of the marker's travel, so they line up with its centre: mark 4
    // is at 2.7, where the marker stands for t = 0.25. The middle mark is tallest, the quarter
    // marks come next.
    for (int i = 1; i <= 15; ++i) {
        float x = 0.4f + 9.2f * (float)i / 16;
        float top = i == 8 ? 0.5f : (i == 4 || i == 12) ? 0.375f : 0.28125f;
        shaded_quad(x - 0.05f, 0.2f, x + 0.05f, top, white, grey, true);
    }
    glEnd();
    glPopMatrix();
}

}  // namespace

// Fits a 4:3 page, page_height units high and 4/3 of that wide, into the view with y = 0 at its
// top and rows at negative y. origin_out is the given origin in page units from the client's top
// left corner, and multiplying by scale_out gives pixels. When GL is current, one matrix stays
// pushed for the caller to pop, as end_screen does.
void menu_begin_page(float page_height, float origin_x, float origin_y, float origin_out[2], float scale_out[2]) {
    float hx = 0, hy = 0;
    overlay_extents(&hx, &hy);
    bool gl = tex_gl_current();
    if (gl) {
        glPushMatrix();
        glLoadIdentity();
    }
    float ppu = 0;  // client pixels per page unit
    if (hx / hy > 4.0f / 3.0f) {
        // Wider than 4:3: the page fills the height, centred across.
        float s = 2 * hy / page_height;
        if (gl) {
            glTranslatef(-4.0f / 3.0f * hy, hy, -1);
            glScalef(s, s, s);
        }
        origin_out[0] = origin_x + (hx - 4.0f / 3.0f * hy) * page_height / (2 * hy);
        origin_out[1] = origin_y;
        ppu = (float)view_height / page_height;
    } else {
        // 4:3 or narrower: the page fills the width, centred up and down.
        float s = 1.5f * hx / page_height;
        if (gl) {
            glTranslatef(-hx, 0.75f * hx, -1);
            glScalef(s, s, s);
        }
        origin_out[0] = origin_x;
        // Subtracts the top margin in page units. For a 1280x1024 client with hx/hy = 5/4 and a
        // page 16 high, it is 0.533 units, or 32 pixels at 60 a unit: half of what a 960 pixel
        // high page leaves over.
        origin_out[1] = origin_y - (hy - 0.75f * hx) * (4.0f / 3.0f * page_height) / (2 * hx);
        ppu = 3.0f * (float)view_width / (4 * page_height);
    }
    scale_out[0] = ppu;
    scale_out[1] = -ppu;
    // Comes after the scaling, so the offset is in page units, matching origin_out.
    if (gl) glTranslatef(origin_x, origin_y, 0);
}

// Covers the whole view at depth -1, the plane on which the extents are measured. It has its own
// push and pop, so it must be called before menu_begin_page, not as part of it.
void menu_dim_view(void) {
    if (!tex_gl_current()) return;
    float hx = 0, hy = 0;
    overlay_extents(&hx, &hy);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    // Black at two thirds opacity leaves a third of the scene's brightness. Blending is left
    // enabled on return.
    glColor4f(0, 0, 0, 2.0f / 3.0f);
    glBegin(GL_QUADS);
    glVertex3f(-hx, -hy, -1);
    glVertex3f(hx, -hy, -1);
    glVertex3f(hx, hy, -1);
    glVertex3f(-hx, hy, -1);
    glEnd();
    glPopMatrix();
}

void menu_draw_button(ButtonRow* row, int selected, const float origin[2], const float scale[2]) {
    float w = text_width(row->label);
    // Alignment 1 centres the label on the origin, 2 ends it there, and other values start it
    // there. The same shift goes into the rect, keeping the hit area under the text.
    float shift = row->alignment == 1 ? w / 2 : row->alignment == 2 ? w : 0;
    draw_text_at(-shift, row_colour(selected), row->label);
    float x0 = origin[0] * scale[0] - shift * scale[0];
    float x1 = (origin[0] + w) * scale[0] - shift * scale[0];
    set_rect(row->rect, x0, x1, origin, scale);
}

void menu_draw_choice(ChoiceRow* row, int selected, const float origin[2], const float scale[2]) {
    // A list not given yet (or an index outside it) shows no value.
    const char* value = "";
    if (row->choices && row->current >= 0 && row->current < row->count) value = row->choices[row->current];
    draw_labelled(row->label, value, row->rect, selected, origin, scale);
}

// Lays the row out from the left as label, value, then bar. The bar's place depends on the widest
// expected value and not on the current one, so it stays still while the value changes.
void menu_draw_slider(SliderRow* row, int selected, const float origin[2], const float scale[2]) {
    char text[1024];
    float wl = text_width(row->label);
    // Measures with 1000.00, or with the maximum if that is larger. The label is cut at 800
    // characters so that a long one leaves room in the buffer for the number.
    std::snprintf(text, sizeof text, "%.800s%.2f", row->label, std::max(row->max, 1000.0));
    float c = text_width(text);  // room for the longest value
    std::snprintf(text, sizeof text, "%.800s%.2f", row->label, row->value);
    draw_text_at(-wl, row_colour(selected), text);
    if (tex_gl_current()) {
        // Equal limits would divide by zero, so the marker then stays at the left end. The clamp
        // below keeps a value outside the limits from drawing the marker off the bar. A value of
        // 45 in 0 to 180 gives 0.25.
        double t = row->max > row->min ? (row->value - row->min) / (row->max - row->min) : 0;
        draw_slider_bar(-wl + c + 1, (float)std::clamp(t, 0.0, 1.0));
    }
    float left = origin[0] - wl + c;
    // The bar begins one unit after the reserved text and is 10 wide, so the hit area ends at left
    // + 11.
    set_rect(row->rect, (origin[0] - wl) * scale[0], (left + 11) * scale[0], origin, scale);
    // bar_x0 and bar_x1 are the pixel positions of the marker's centre at the minimum and the
    // maximum: the 0.4 and 9.6 of draw_slider_bar plus the one-unit gap. Change them together with
    // that drawing, or pointer positions and marker drift apart.
    row->bar_x0 = (int)((left + 1.4f) * scale[0]);
    row->bar_x1 = (int)((left + 10.6f) * scale[0]);
}

void menu_control_text(const ControlRow* row, char* out, size_t size) {
    // The order sets the priority: a row waiting for input shows the prompt whatever it is bound
    // to, and a key name hides an axis name. For an axis, only the sign of axis_max picks the
    // direction shown.
    if (menu_capture_row == row)
        std::snprintf(out, size, "<<PRESS A KEY>>");
    else if (row->key_name)
        std::snprintf(out, size, "%.1023s", row->key_name);
    else if (row->axis_name)
        std::snprintf(out, size, "%.1000s %s", row->axis_name, row->axis_max < 0 ? "(Negative)" : "(Positive)");
    else
        std::snprintf(out, size, "None");
}

void menu_draw_control(ControlRow* row, int selected, const float origin[2], const float scale[2]) {
    // Large enough for the longest text menu_control_text builds, a name of 1023 characters and
    // the terminator.
    char value[1100];
    menu_control_text(row, value, sizeof value);
    draw_labelled(row->label, value, row->rect, selected, origin, scale);
}

namespace {

// The number row: a choice with the text as its value and, when selected,
// a grey box behind the character under the caret.
void draw_text_row(TextRow* row, int selected, const float origin[2], const float scale[2]) {
    if (selected && tex_gl_current()) {
        // The caret is clamped to the text's length, so a caret beyond the end acts as one at the
        // end. The width of the text before it gives the box's left edge.
        std::string before(row->text, (size_t)std::clamp(row->caret, 0, (int)std::strlen(row->text)));
        // At the end of the text a space stands in, so the box still has a width. With "42" and
        // the caret at 2, the box is one space wide right after the 2.
        char under[2] = {row->text[before.size()] ? row->text[before.size()] : ' ', 0};
        float x0 = text_width(before.c_str());
        float x1 = x0 + text_width(under);
        glDisable(GL_TEXTURE_2D);
        glColor4f(0.5f, 0.5f, 0.5f, 1);
        glBegin(GL_QUADS);
        glVertex2f(x0, 0);
        glVertex2f(x1, 0);
        glVertex2f(x1, 1);
        glVertex2f(x0, 1);
        glEnd();
    }
    // Drawn after the box so that the character appears on top of it.
    draw_labelled(row->label, row->text, row->rect, selected, origin, scale);
}

// Rows drawn on a page: each at its own y (units below the page's top) and
// x offset from the centre line, the origin moved with the matrix.
struct Page {
    float origin[2];  // of the first row, from menu_begin_page
    float scale[2];
    // The row y for which origin holds; enter_row moves by the difference from it.
    float first_y;
};

// Puts the origin on the page's centre line, two thirds of page_height from the left, and on the
// first row. A smaller page_height makes the rows larger on screen. Each call needs a matching
// end_screen.
Page begin_screen(float page_height, float first_y) {
    menu_dim_view();
    Page p = {};
    p.first_y = first_y;
    menu_begin_page(page_height, 2.0f / 3.0f * page_height, -first_y, p.origin, p.scale);
    return p;
}

void end_screen() {
    if (tex_gl_current()) glPopMatrix();
}

// Moves to the row at (dx, y) and gives its origin; leave_row() goes back.
void enter_row(const Page& p, float dx, float y, float origin[2]) {
    // The origin for the rects and the GL matrix take the same step, which keeps hit areas and
    // picture together. On the main page, first_y 7 and y 10 move both down three units.
    origin[0] = p.origin[0] + dx;
    origin[1] = p.origin[1] - (y - p.first_y);
    if (!tex_gl_current()) return;
    glPushMatrix();
    glTranslatef(dx, -(y - p.first_y), 0);
}

void leave_row() {
    if (tex_gl_current()) glPopMatrix();
}

// Serves every kind of row, since the draw functions share one parameter list. cursor_index must
// be the row's position in the page's hover list, or the highlight and the pointer would disagree.
template <typename Row, typename Draw>
void row_at(const Page& p, float dx, float y, Row* row, int cursor_index, Draw draw) {
    float o[2];
    enter_row(p, dx, y, o);
    draw(row, menu_cursor == cursor_index, o, p.scale);
    leave_row();
}

// Writes no rect and takes no cursor index, so this text cannot be selected.
void centred_text_at(const Page& p, float y, const float* rgba, const char* text) {
    float o[2];
    enter_row(p, 0, y, o);
    draw_text_at(-text_width(text) / 2, rgba, text);
    leave_row();
}

void draw_main() {
    Page p = begin_screen(16, 7);
    ButtonRow* rows[] = {&button_new_race, &button_playback, &button_bike_setup,
                         &button_graphics, &button_controls, &button_quit};
    // The table must keep the order of menu_hover_main, because i is both the line offset and the
    // cursor index.
    for (int i = 0; i < MENU_MAIN_ROWS; ++i) row_at(p, 0, 7.0f + (float)i, rows[i], i, menu_draw_button);
    end_screen();
}

void draw_race_setup() {
    Page p = begin_screen(30, 2);
    row_at(p, 0, 2, &button_start, 0, menu_draw_button);
    row_at(p, 0, 3, &menu_track, 1, menu_draw_choice);
    row_at(p, 0, 4, &menu_record, 2, menu_draw_choice);
    row_at(p, 0, 5, &menu_skill, 3, menu_draw_choice);
    row_at(p, 0, 6, &menu_minutes, 4, menu_draw_slider);
    row_at(p, 0, 7, &menu_laps, 5, menu_draw_slider);
    // Two columns of twenty gates either side of the centre line.
    for (int i = 0; i < MENU_GATE_COUNT; ++i) {
        // Gates 0 to 19 go left and 20 to 39 right, both columns starting at y 8. Gate 25, for
        // example, lands in the right column at y 13 with cursor index 31.
        float dx = i < 20 ? -7.5f : 7.5f;
        row_at(p, dx, 8.0f + (float)(i % 20), &menu_gates[i], 6 + i, menu_draw_choice);
    }
    end_screen();
}

void draw_bike_setup() {
    Page p = begin_screen(25, 8);
    row_at(p, 0, 8, &menu_bike, 0, menu_draw_choice);
    row_at(p, 0, 9, &menu_number, 1, draw_text_row);
    row_at(p, 0, 10, &menu_stability, 2, menu_draw_slider);
    ChoiceRow* choices[] = {&menu_arcade,     &menu_front_brake, &menu_rear_brake,       &menu_stop_wheelies,
                            &menu_auto_shift, &menu_auto_dab,    &menu_reverse_steering, &menu_lean_indicator};
    // The eight choices take y 11 to 18 and cursor indices 3 to 10, which leaves 11 for the back
    // button.
    for (int i = 0; i < 8; ++i) row_at(p, 0, 11.0f + (float)i, choices[i], 3 + i, menu_draw_choice);
    row_at(p, 0, 19.5f, &button_bike_back, 11, menu_draw_button);
    end_screen();
}

void draw_handling() {
    Page p = begin_screen(25, 3);
    SliderRow* rows[] = {&menu_leveling,           &menu_roll_damping,       &menu_roll_limit_angle,
                         &menu_roll_limit_factor,  &menu_steering_damping,   &menu_steering_strength,
                         &menu_max_steering_force, &menu_direct_steering,    &menu_slow_damping_speed,
                         &menu_slow_damping_factor};
    // y and cursor index both follow i, so a new slider needs the same place here and in
    // menu_hover_handling.
    for (int i = 0; i < MENU_HANDLING_ROWS; ++i) row_at(p, 0, 3.0f + (float)i, rows[i], i, menu_draw_slider);
    end_screen();
}

void draw_controls() {
    Page p = begin_screen(25, 7);
    ControlRow* rows[] = {&control_throttle, &control_front_brake, &control_rear_brake, &control_left,
                          &control_right,    &control_clutch,      &control_upshift,    &control_downshift,
                          &control_dab,      &control_back_up};
    // The ten bindings use cursor indices 0 to 9; the back button after them is 10 and stands half
    // a row apart.
    for (int i = 0; i < 10; ++i) row_at(p, 0, 7.0f + (float)i, rows[i], i, menu_draw_control);
    row_at(p, 0, 17.5f, &button_controls_back, 10, menu_draw_button);
    end_screen();
}

void draw_graphics() {
    static const float RED[4] = {1, 0, 0, 1};
    Page p = begin_screen(25, 7);
    // The half-row steps in y only separate groups; the cursor indices run on from 0 to 7 without
    // a gap.
    row_at(p, 0, 7, &menu_video_mode, 0, menu_draw_choice);
    row_at(p, 0, 8, &button_switch_mode, 1, menu_draw_button);
    row_at(p, 0, 9.5f, &menu_ground_detail, 2, menu_draw_slider);
    row_at(p, 0, 10.5f, &menu_ground_texture_distance, 3, menu_draw_slider);
    row_at(p, 0, 11.5f, &menu_ground_texture_detail, 4, menu_draw_slider);
    row_at(p, 0, 13, &menu_model_detail, 5, menu_draw_slider);
    row_at(p, 0, 14, &menu_model_texture_detail, 6, menu_draw_slider);
    row_at(p, 0, 15.5f, &button_graphics_back, 7, menu_draw_button);
    centred_text_at(p, 17, RED, "Settings will take effect on next restart");
    end_screen();
}

// Has text only: this state has no hover list and a row count of 0.
void draw_quit() {
    Page p = begin_screen(25, 10);
    centred_text_at(p, 10, WHITE, "Rutline");
    centred_text_at(p, 14, WHITE, "Press any key to exit or ESC to keep playing");
    end_screen();
}

}  // namespace

// Run it after the frame's projection is set, since the page is fitted to those extents. It also
// refreshes the rects of the rows on the drawn page; those of other pages keep their last values.
void menu_draw(void) {
    switch (menu_state) {
    case MENU_MAIN: draw_main(); break;
    case MENU_RACE_SETUP: draw_race_setup(); break;
    case MENU_BIKE_SETUP: draw_bike_setup(); break;
    case MENU_HANDLING: draw_handling(); break;
    case MENU_CONTROLS: draw_controls(); break;
    case MENU_GRAPHICS: draw_graphics(); break;
    case MENU_QUIT: draw_quit(); break;
    // A closed menu draws nothing, not even the dimming.
    default: break;
    }
}
