// The menu rows and screens: the rows of each screen in cursor order, the
// page fitted into windows of different shapes, the hit rectangles in client
// pixels, the control texts, and the main menu drawn under a real context.
#include "game/menu.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/menu_input.h"
#include "game/view.h"
#include "resources/font.h"
#include "resources/fs.h"
#include "resources/text.h"
#include "tests/support/glcontext.h"
#include "tests/support/testenv.h"

namespace {

// Lays the rectangles out for a client size without drawing; every glyph is
// 2/3 wide (an empty font), so widths are easy to count.
void layout(int state, int width, int height) {
    // Cleared on each call because the tests under a real context load actual fonts into the same
    // global, and their glyph widths would break the counting that glyphs() does.
    font_clear(&font_main);
    view_width = width;
    view_height = height;
    // The window size and half extents have to be set before menu_draw, which takes no arguments
    // and fits the page to these globals.
    view_projection_extents((float)width, (float)height, &view_half_extent_x, &view_half_extent_y);
    int saved = menu_state;
    menu_state = state;
    // Drawing is what fills in the rectangles, so a test has to call layout for a screen before it
    // reads a rect or asks menu_hover_index about it.
    menu_draw();
    // The hover and row functions take the screen as an argument, so the menu need not stay open
    // after the layout.
    menu_state = saved;
}

// Width of a text in page units under the empty font: "Track - " has 8 characters and gives 8 * 2
// / 3 = 5.33 units. Multiply by the pixels per unit to compare with a rect.
float glyphs(const char* text) { return (float)std::string(text).size() * 2.0f / 3.0f; }

TEST(MenuRows, ScreensListTheirRowsInCursorOrder) {
    struct Screen {
        int state;
        std::vector<int*> rects;
    };
    // Six rows come before the gates, so gate i has cursor index 6 + i. The hover test of the two
    // gate columns relies on this when it expects 26 for menu_gates[20].
    std::vector<int*> race = {button_start.rect, menu_track.rect,   menu_record.rect,
                              menu_skill.rect,   menu_minutes.rect, menu_laps.rect};
    for (ChoiceRow& g : menu_gates) race.push_back(g.rect);
    const Screen screens[] = {
        {MENU_MAIN,
         {button_new_race.rect, button_playback.rect, button_bike_setup.rect, button_graphics.rect,
          button_controls.rect, button_quit.rect}},
        {MENU_RACE_SETUP, race},
        {MENU_BIKE_SETUP,
         {menu_bike.rect, menu_number.rect, menu_stability.rect, menu_arcade.rect, menu_front_brake.rect,
          menu_rear_brake.rect, menu_stop_wheelies.rect, menu_auto_shift.rect, menu_auto_dab.rect,
          menu_reverse_steering.rect, menu_lean_indicator.rect, button_bike_back.rect}},
        {MENU_HANDLING,
         {menu_leveling.rect, menu_roll_damping.rect, menu_roll_limit_angle.rect, menu_roll_limit_factor.rect,
          menu_steering_damping.rect, menu_steering_strength.rect, menu_max_steering_force.rect,
          menu_direct_steering.rect, menu_slow_damping_speed.rect, menu_slow_damping_factor.rect}},
        {MENU_CONTROLS,
         {control_throttle.rect, control_front_brake.rect, control_rear_brake.rect, control_left.rect,
          control_right.rect, control_clutch.rect, control_upshift.rect, control_downshift.rect, control_dab.rect,
          control_back_up.rect, button_controls_back.rect}},
        {MENU_GRAPHICS,
         {menu_video_mode.rect, button_switch_mode.rect, menu_ground_detail.rect, menu_ground_texture_distance.rect,
          menu_ground_texture_detail.rect, menu_model_detail.rect, menu_model_texture_detail.rect,
          button_graphics_back.rect}},
    };
    for (const Screen& s : screens) {
        // Rows are compared by the address of their rect, so two rows with equal contents still
        // count as different. The list ends with a null pointer, which is checked after the loop.
        int* const* list = menu_hover_list(s.state);
        ASSERT_NE(list, nullptr) << s.state;
        // Fatal on a mismatch, because the loop below indexes the list by the expected size and
        // could run past the end of a shorter one.
        ASSERT_EQ(menu_row_count(s.state), (int)s.rects.size()) << s.state;
        for (size_t i = 0; i < s.rects.size(); ++i) EXPECT_EQ(list[i], s.rects[i]) << s.state << " row " << i;
        EXPECT_EQ(list[s.rects.size()], nullptr) << s.state;
    }
    // These two screens have no list at all rather than an empty one, so a caller has to test for
    // null before walking it.
    EXPECT_EQ(menu_hover_list(MENU_QUIT), nullptr);
    EXPECT_EQ(menu_hover_list(MENU_CLOSED), nullptr);
    EXPECT_EQ(menu_row_count(MENU_QUIT), 0);
    // The three ways back are separate rows.
    EXPECT_NE(&button_bike_back, &button_controls_back);
    EXPECT_NE(&button_controls_back, &button_graphics_back);
}

// The rows are globals read as they stand, with nothing set up first. The test therefore holds
// only while no earlier test in the same process changes a value.
TEST(MenuRows, InitialValuesOfTheBikeHandlingAndGraphicsRows) {
    struct Choice {
        const ChoiceRow* row;
        const char* label;
        const char* shown;
    };
    const Choice choices[] = {
        {&menu_arcade, "Arcade Physics - ", "No"},          {&menu_front_brake, "Front Brake - ", "Antilock"},
        {&menu_rear_brake, "Rear Brake - ", "Normal"},       {&menu_stop_wheelies, "Stop Wheelies - ", "No"},
        {&menu_auto_shift, "Automatic Shifting - ", "No"},   {&menu_auto_dab, "Dab When Stopped - ", "Yes"},
        {&menu_reverse_steering, "Reversed Steering - ", "Yes"}, {&menu_lean_indicator, "Lean Indicator - ", "Yes"},
    };
    for (const Choice& c : choices) {
        EXPECT_STREQ(c.row->label, c.label);
        // The shown text is looked up through current, so reordering a row's choices without
        // adjusting current fails here.
        EXPECT_STREQ(c.row->choices[c.row->current], c.shown) << c.label;
    }
    struct Slider {
        const SliderRow* row;
        double value, step, min, max;
    };
    const Slider sliders[] = {
        {&menu_stability, 100, 1, 0, 100},          {&menu_leveling, 20, 1, 0, 100},
        {&menu_roll_damping, 60, 1, 0, 100},        {&menu_roll_limit_angle, 45, 1, 0, 180},
        {&menu_roll_limit_factor, 10, 1, 0, 64},    {&menu_steering_damping, 45, 1, 0, 100},
        {&menu_steering_strength, 75, 1, 0, 100},   {&menu_max_steering_force, 400, 5, 0, 1000},
        {&menu_direct_steering, 1, 0.125, 0, 1},    {&menu_slow_damping_speed, 40, 1, 0, 100},
        {&menu_slow_damping_factor, 2, 0.25, 1, 10}, {&menu_ground_detail, 50, 1, 0, 100},
        {&menu_ground_texture_distance, 50, 1, 0, 100}, {&menu_ground_texture_detail, 9, 1, 0, 10},
        {&menu_model_detail, 50, 1, 0, 100},        {&menu_model_texture_detail, 9, 1, 0, 10},
    };
    for (const Slider& s : sliders) {
        // Exact comparison works because every number in the table, including the steps 0.125 and
        // 0.25, has an exact binary form.
        EXPECT_EQ(s.row->value, s.value) << s.row->label;
        EXPECT_EQ(s.row->step, s.step) << s.row->label;
        EXPECT_EQ(s.row->min, s.min) << s.row->label;
        EXPECT_EQ(s.row->max, s.max) << s.row->label;
    }
}

// The main menu's rows, six units from the top of a page 16 units high.
struct PageCase {
    // The page is 16 units high and 64/3 units wide, and the tighter side sets the scale. For
    // 480x640 the width decides: 480 / 21.33 = 22.5 pixels a unit, so the page is 360 pixels high
    // and starts at (640 - 360) / 2 = 140.
    int width, height;
    float ppu;      // client pixels per page unit
    float top;      // client y of the page's top edge
};

TEST(MenuPage, MainMenuRowsLineUpInWindowsOfEveryShape) {
    const PageCase cases[] = {
        {640, 480, 30, 0},                 // exactly 4:3
        {1280, 720, 45, 0},                // 16:9: full height, bands left and right
        {480, 640, 22.5f, 140},            // narrower: full width, centred up and down
    };
    for (const PageCase& c : cases) {
        layout(MENU_MAIN, c.width, c.height);
        ButtonRow* rows[] = {&button_new_race, &button_playback, &button_bike_setup,
                             &button_graphics, &button_controls, &button_quit};
        for (int i = 0; i < 6; ++i) {
            const int* r = rows[i]->rect;
            // Row i fills the unit from 6 + i to 7 + i below the page top. In the 640x480 window
            // row 0 runs from y = 180 to 210. A rect holds left, top, right, bottom, with y
            // growing downwards.
            float base = c.top + (7 + i) * c.ppu;
            EXPECT_NEAR(r[3], base, 1.0f) << c.width << "x" << c.height << " row " << i;
            EXPECT_NEAR(r[1], base - c.ppu, 1.0f) << c.width << "x" << c.height << " row " << i;
            // Centred on the window's centre line.
            float w = glyphs(rows[i]->label) * c.ppu;
            EXPECT_NEAR(r[0], c.width / 2.0f - w / 2, 1.0f) << rows[i]->label;
            EXPECT_NEAR(r[2], c.width / 2.0f + w / 2, 1.0f) << rows[i]->label;
            EXPECT_LT(r[0], r[2]);
            EXPECT_LT(r[1], r[3]);
        }
        // The hover test finds each row by a point inside it and none between.
        EXPECT_EQ(menu_hover_index(MENU_MAIN, c.width / 2, (int)(c.top + 8.5f * c.ppu)), 2);
        // Three units down lies above the first row, which starts at six. The next check is at the
        // height of row 2 but at the window's left edge, beside the text, so a row is only as wide
        // as its label.
        EXPECT_EQ(menu_hover_index(MENU_MAIN, c.width / 2, (int)(c.top + 3 * c.ppu)), -1);
        EXPECT_EQ(menu_hover_index(MENU_MAIN, 1, (int)(c.top + 8.5f * c.ppu)), -1);
    }
}

TEST(MenuPage, HoverNeedsThePointStrictlyInside) {
    layout(MENU_MAIN, 640, 480);
    const int* r = button_quit.rect;
    // The coordinates on the rectangle's own edges count as outside, so the first hit is one pixel
    // in from the left and top, and the last is one pixel in from the right and bottom.
    EXPECT_EQ(menu_hover_index(MENU_MAIN, r[0] + 1, r[1] + 1), 5);
    EXPECT_EQ(menu_hover_index(MENU_MAIN, r[0], r[1] + 1), -1);
    EXPECT_EQ(menu_hover_index(MENU_MAIN, r[0] + 1, r[3]), -1);
    EXPECT_EQ(menu_hover_index(MENU_MAIN, r[2] - 1, r[3] - 1), 5);
}

TEST(MenuPage, RaceSetupLaysTheFortyGatesOutInTwoColumns) {
    layout(MENU_RACE_SETUP, 640, 480);
    // Race setup uses a finer page than the main menu: 480 / 16 gives 30 units of height, enough
    // for the last gate of each column, whose base is at 8 + 19 = 27 units.
    const float ppu = 3 * 640 / (4.0f * 30);  // 16 pixels a unit
    const float centre = 320;
    for (int i = 0; i < 40; ++i) {
        const int* r = menu_gates[i].rect;
        // The remainder restarts the count for the second column: gates 0 and 20 both have their
        // base at 8 * 16 = 128 pixels.
        float base = (8 + i % 20) * ppu;
        EXPECT_NEAR(r[3], base, 1.0f) << i;
        // The label ends at the column's origin, 7.5 units off the centre line.
        float origin = centre + (i < 20 ? -7.5f : 7.5f) * ppu;
        // The label grows left from the origin and the chosen value grows right, so the right edge
        // depends on the gate's current choice. The origins are at x = 200 and x = 440.
        EXPECT_NEAR(r[0], origin - glyphs(menu_gates[i].label) * ppu, 1.0f) << i;
        EXPECT_NEAR(r[2], origin + glyphs(menu_gate_choices[menu_gates[i].current]) * ppu, 1.0f) << i;
    }
    // Gate 21 heads the right column beside Gate 1.
    EXPECT_EQ(menu_gates[20].rect[1], menu_gates[0].rect[1]);
    // Index 26 is the six rows above the gates plus 20. The offset of 2 pixels puts the point
    // strictly inside the rectangle.
    EXPECT_EQ(menu_hover_index(MENU_RACE_SETUP, menu_gates[20].rect[0] + 2, menu_gates[20].rect[1] + 2), 26);
    EXPECT_NEAR(button_start.rect[3], 2 * ppu, 1.0f);
}

TEST(MenuPage, SliderRectangleAndBarEnds) {
    layout(MENU_RACE_SETUP, 640, 480);
    const float ppu = 16;
    // "Minutes - " ends at the centre line; the field holds "Minutes - 1000.00".
    float wl = glyphs("Minutes - "), c = glyphs("Minutes - 1000.00");
    // The label is 10 characters, 6.67 units, so left is 320 - 106.67 = 213.33. The whole field is
    // 17 characters, 11.33 units, which puts the right edge at 213.33 + 22.33 * 16 = 570.67 and
    // the bar between about 417 and 564. Room is kept for the widest number, so the bar does not
    // move as the value changes.
    float left = 320 - wl * ppu;
    EXPECT_NEAR(menu_minutes.rect[0], left, 1.0f);
    EXPECT_NEAR(menu_minutes.rect[2], left + (c + 11) * ppu, 1.0f);
    EXPECT_NEAR(menu_minutes.bar_x0, left + (c + 1.4f) * ppu, 1.0f);
    EXPECT_NEAR(menu_minutes.bar_x1, left + (c + 10.6f) * ppu, 1.0f);
    EXPECT_NEAR(menu_minutes.rect[3], 6 * ppu, 1.0f);
}

// Drawing one screen must not touch another's rectangles. The later layouts use other window
// sizes, so any rewrite would show as changed numbers. It also means a rect can be stale: it
// describes the window in which its own screen was last drawn.
TEST(MenuPage, ScreensNotOpenKeepTheirRectangles) {
    layout(MENU_MAIN, 640, 480);
    int before[4];
    std::copy(button_new_race.rect, button_new_race.rect + 4, before);
    layout(MENU_GRAPHICS, 1280, 720);
    layout(MENU_QUIT, 320, 240);
    layout(MENU_CLOSED, 200, 100);
    EXPECT_TRUE(std::equal(before, before + 4, button_new_race.rect));
}

TEST(MenuRows, ControlRowTexts) {
    // The cases build up on one row to show the precedence: a key name hides the axis, and a
    // pending capture hides both. The sign of axis_max picks the wording for the axis.
    ControlRow row = {"Throttle - ", nullptr, 0, nullptr, nullptr, 0, 0, {}};
    char text[2048];
    menu_control_text(&row, text, sizeof text);
    EXPECT_STREQ(text, "None");
    row.axis_name = "joystick-axis-1";
    row.axis_max = -1;
    menu_control_text(&row, text, sizeof text);
    EXPECT_STREQ(text, "joystick-axis-1 (Negative)");
    row.axis_max = 1;
    menu_control_text(&row, text, sizeof text);
    EXPECT_STREQ(text, "joystick-axis-1 (Positive)");
    row.key_name = "x";
    menu_control_text(&row, text, sizeof text);
    EXPECT_STREQ(text, "x");
    menu_capture_row = &row;
    menu_control_text(&row, text, sizeof text);
    // The capture global points at a local row, so it has to be cleared before the test returns,
    // or later code would compare against or follow a dead pointer.
    menu_capture_row = nullptr;
    EXPECT_STREQ(text, "<<PRESS A KEY>>");
    // A key name longer than the text shows is cut, never overrun.
    std::string long_name(3000, 'k');
    row.key_name = long_name.c_str();
    menu_control_text(&row, text, sizeof text);
    // The cut comes at 1023 characters although the buffer has room for 2047, so the limit is not
    // simply the size passed in.
    EXPECT_EQ(std::string(text), long_name.substr(0, 1023));
}

TEST(MenuRows, ChoiceWithoutItsListShowsNothing) {
    // The track list before the main program gives it: no value, no overrun.
    ChoiceRow row = {"Track - ", nullptr, 0, 0, {}};
    font_clear(&font_main);
    view_width = 640;
    view_height = 480;
    // Pixels are page coordinates times scale, and the negative y scale turns page-up into
    // client-down. The base is -3 * -30 = 90 and the top, one unit higher, -2 * -30 = 60. With no
    // value to show, the right edge stays at the origin, 10 * 30 = 300.
    const float origin[2] = {10, -3}, scale[2] = {30, -30};
    menu_draw_choice(&row, 1, origin, scale);
    EXPECT_NEAR(row.rect[0], (10 - glyphs("Track - ")) * 30, 1.0f);
    EXPECT_EQ(row.rect[2], 300);
    EXPECT_EQ(row.rect[1], 60);
    EXPECT_EQ(row.rect[3], 90);
}

// --- drawn under a real context ---

class MenuGl : public testenv::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // A skip in the base SetUp only leaves that function, so without this return the GL calls
        // below would run with no context.
        if (IsSkipped()) return;
        // Both directories are set before fs_reset and font_load_all so that these already run
        // with them. The user data goes to a temporary directory, which keeps the results
        // independent of the files of whoever runs the tests.
        testenv::set_env("RT_HOME", RT_DIST_DIR);
        testenv::set_env("XDG_DATA_HOME", user_.path().c_str());
        fs_reset();
        font_load_all();
        view_width = view_height = kSize;
        view_set_projection((float)kSize, (float)kSize);
        // The game's fixed state: back faces culled.
        glDisable(GL_DEPTH_TEST);
        // Culling makes a quad with the wrong winding vanish, which the slider knob test depends
        // on.
        glEnable(GL_CULL_FACE);
        glClearColor(0.3f, 0.3f, 0.9f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // GoogleTest calls this even when SetUp skipped, so it has to cope with fonts that were never
    // loaded. The fonts are cleared before the base TearDown because their textures belong to its
    // context.
    void TearDown() override {
        font_clear(&font_main);
        font_clear(&font_digits);
        font_clear(&font_digits_condensed);
        fs_reset();
        menu_state = MENU_CLOSED;
        GlTest::TearDown();
    }
    // Pixels of the drawable, top row first.
    std::vector<unsigned char> read() {
        std::vector<unsigned char> px((size_t)kSize * kSize * 3);
        // By default GL pads each row to a multiple of four bytes. The buffer has no room for
        // padding, so rows have to be packed tightly whatever kSize is.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        std::vector<unsigned char> top(px.size());
        // GL returns the bottom row first. Turning the image over lets a pixel's y be compared
        // directly with the client rectangles.
        for (int y = 0; y < kSize; ++y)
            std::copy_n(&px[(size_t)(kSize - 1 - y) * kSize * 3], kSize * 3, &top[(size_t)y * kSize * 3]);
        return top;
    }
    testenv::TempDir user_;
};

TEST_F(MenuGl, ClosedMenuDrawsNothing) {
    std::vector<unsigned char> before = read();
    menu_state = MENU_CLOSED;
    menu_draw();
    EXPECT_EQ(read(), before);
}

TEST_F(MenuGl, MainMenuDimsTheViewAndDrawsTextInItsRows) {
    ASSERT_NE(font_main.texture, 0) << "the generated font did not load";
    GLint depth_before = 0, depth_after = 0;
    // The matrix stack is small, with 32 entries guaranteed for modelview, so a push left behind
    // on each frame would soon overflow it.
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_before);
    menu_state = MENU_MAIN;
    menu_cursor = 0;
    menu_draw();
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_after);
    EXPECT_EQ(depth_after, depth_before);
    std::vector<unsigned char> px = read();
    // The dimmer leaves a third of the blue clear colour; text is grey or white.
    auto at = [&](int x, int y) { return &px[((size_t)y * kSize + (size_t)x) * 3]; };
    // Read only after menu_draw, which has just laid the rows out for this window.
    const int row_top = button_new_race.rect[1], row_bottom = button_quit.rect[3];
    int left = kSize, right = 0;
    for (const ButtonRow* b : {&button_new_race, &button_playback, &button_bike_setup, &button_graphics,
                               &button_controls, &button_quit}) {
        left = std::min(left, b->rect[0]);
        right = std::max(right, b->rect[2]);
    }
    // A square window: the page is 64 wide and 48 high, 8 pixels down, 3 a unit.
    EXPECT_NEAR(row_top, 8 + 6 * 3, 1);
    EXPECT_NEAR(row_bottom, 8 + 12 * 3, 1);
    int text_pixels = 0, stray = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const unsigned char* p = at(x, y);
            bool bright = p[0] > 80 && p[1] > 80;  // the dimmed blue has red and green near 25
            // One pixel of slack on each side allows for rounding of the rectangles and for glyph
            // edges that fall between pixels.
            bool inside = y >= row_top - 1 && y <= row_bottom + 1 && x >= left - 1 && x <= right + 1;
            if (bright && inside) ++text_pixels;
            if (bright && !inside) ++stray;
            if (!inside) {
                // This covers the 8 pixel bands above and below the page too, so the dimmer has to
                // fill the whole view. It is also the check that notices a missing dimmer:
                // undimmed red is 76.5, still under the threshold of 80, and would not count as
                // stray.
                EXPECT_NEAR(p[0], 0.3 * 255 / 3, 3) << x << "," << y;
                EXPECT_NEAR(p[2], 0.9 * 255 / 3, 3) << x << "," << y;
            }
        }
    EXPECT_GT(text_pixels, 20);
    EXPECT_EQ(stray, 0);
}

TEST_F(MenuGl, SliderKnobShowsWithBackFacesCulled) {
    // The bar fills the view's width here.
    SliderRow row = {"", 10, 1, 0, 10, {}, 0, 0};
    float c = text_width("1000.00");
    // The row needs c + 11 units, so c + 12 across the view leaves one to spare. The empty label
    // means the field is just the number's width.
    float k = 2 * view_half_extent_x / (c + 12);
    glLoadIdentity();
    // Starts the row at the left edge of the view and drops it half a unit, so that a row one unit
    // high sits on the middle line.
    glTranslatef(-view_half_extent_x, -0.5f * k, -1);
    glScalef(k, k, k);
    const float origin[2] = {0, 0}, scale[2] = {1, -1};
    menu_draw_slider(&row, 1, origin, scale);
    std::vector<unsigned char> px = read();
    int red_right = 0, red_left = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const unsigned char* p = &px[((size_t)y * kSize + (size_t)x) * 3];
            // The value equals the maximum, so the knob belongs at the bar's right end, at (c +
            // 10.6) / (c + 12) of the width. That is at least 0.88 for any c, well inside the last
            // quarter. The blue clear colour fails the p[2] test.
            if (p[0] > 100 && p[1] < 40 && p[2] < 40) ++(x > kSize * 3 / 4 ? red_right : red_left);
        }
    EXPECT_GT(red_right, 0) << "the knob at the maximum";
    EXPECT_EQ(red_left, 0);
}

TEST_F(MenuGl, EveryScreenDrawsAndRestoresTheMatrixStack) {
    for (int state : {MENU_RACE_SETUP, MENU_BIKE_SETUP, MENU_HANDLING, MENU_CONTROLS, MENU_GRAPHICS, MENU_QUIT}) {
        GLint before = 0, after = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &before);
        menu_state = state;
        // MENU_QUIT has no rows, so there the cursor points at nothing, and drawing still has to
        // work.
        menu_cursor = 1;
        menu_draw();
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
        EXPECT_EQ(after, before) << state;
        // glGetError also clears the flag, so an error is reported for the screen that raised it
        // and not again for the next one.
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << state;
    }
}

}  // namespace
