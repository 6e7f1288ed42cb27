// The menu's input handler: the selection on every screen, choice, slider
// and text editing, the screen changes, the quit prompt (also through the
// main loop's dispatch and the window-close event), binding capture, the
// pointer's hover and drag, and races started from the menu on the
// generated start track.
#include "game/menu_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/args.h"
#include "game/config.h"
#include "game/main_loop.h"
#include "game/menu.h"
#include "game/view.h"
#include "platform/host/host_input.h"
#include "platform/host/host_sys.h"
#include "platform/vekt_device.h"
#include "platform/vekt_input.h"
#include "platform/vekt_log.h"
#include "platform/vekt_window.h"
#include "race/bike.h"
#include "race/race.h"
#include "race/world.h"
#include "resources/font.h"
#include "resources/fs.h"
#include "track/track.h"
#include "tests/game/world_suite.h"
#include "tests/support/testenv.h"

namespace {

constexpr int UP = 0x1100, DOWN = 0x1101, LEFT = 0x1102, RIGHT = 0x1103, ENTER = 0x1104, ESC = 0x1105;
constexpr int CLICK = VEKT_EVENT_MOUSE_LEFT;

// Every row the handler may edit, put back after each test.
struct SavedRows {
    std::vector<std::pair<ChoiceRow*, ChoiceRow>> choices;
    std::vector<std::pair<SliderRow*, SliderRow>> sliders;
    std::vector<std::pair<ControlRow*, ControlRow>> controls;
    std::string number;
    int number_caret;
    SavedRows() {
        for (ChoiceRow* r : {&menu_track, &menu_record, &menu_skill, &menu_bike, &menu_arcade, &menu_front_brake,
                             &menu_rear_brake, &menu_stop_wheelies, &menu_auto_shift, &menu_auto_dab,
                             &menu_reverse_steering, &menu_lean_indicator, &menu_video_mode})
            choices.push_back({r, *r});
        for (ChoiceRow& g : menu_gates) choices.push_back({&g, g});
        for (SliderRow* r : {&menu_minutes, &menu_laps, &menu_stability, &menu_leveling, &menu_roll_damping,
                             &menu_roll_limit_angle, &menu_roll_limit_factor, &menu_steering_damping,
                             &menu_steering_strength, &menu_max_steering_force, &menu_direct_steering,
                             &menu_slow_damping_speed, &menu_slow_damping_factor, &menu_ground_detail,
                             &menu_ground_texture_distance, &menu_ground_texture_detail, &menu_model_detail,
                             &menu_model_texture_detail})
            sliders.push_back({r, *r});
        for (ControlRow* r : {&control_throttle, &control_front_brake, &control_rear_brake, &control_left,
                              &control_right, &control_clutch, &control_upshift, &control_downshift, &control_dab,
                              &control_back_up})
            controls.push_back({r, *r});
        number = menu_number.text;
        number_caret = menu_number.caret;
    }
    ~SavedRows() {
        for (auto& [row, saved] : choices) *row = saved;
        for (auto& [row, saved] : sliders) *row = saved;
        for (auto& [row, saved] : controls) *row = saved;
        std::strcpy(menu_number.text, number.c_str());
        menu_number.caret = number_caret;
    }
};

class MenuInput : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = new SavedRows;
        menu_key_up = UP;
        menu_key_down = DOWN;
        menu_key_left = LEFT;
        menu_key_right = RIGHT;
        menu_key_enter = ENTER;
        menu_key_esc = ESC;
        menu_key_pause = 0x1106;
        menu_key_cursor_left = CLICK;
        menu_select_consumed = 0;
        menu_quit_requested = 0;
        menu_capture_row = nullptr;
        std::memset(main_bindings, 0, sizeof main_bindings);
        for (int i = 0; i < RACE_SLOTS; ++i) {
            race_bikes[i] = nullptr;
            race_slot_kinds[i] = SLOT_PLAYBACK;
        }
        race_viewed_slot = 0;
    }
    void TearDown() override {
        menu_capture_end();
        menu_state = MENU_CLOSED;
        menu_cursor = 0;
        menu_select_consumed = 0;
        menu_quit_requested = 0;
        delete saved_;
    }
    void open(int state, int cursor) {
        menu_state = state;
        menu_cursor = cursor;
    }
    SavedRows* saved_ = nullptr;
};

TEST_F(MenuInput, CursorStopsAtEachScreensFirstAndLastRow) {
    const struct {
        int state, rows;
    } screens[] = {{MENU_MAIN, 6},     {MENU_RACE_SETUP, 46}, {MENU_BIKE_SETUP, 12},
                   {MENU_HANDLING, 10}, {MENU_CONTROLS, 11},   {MENU_GRAPHICS, 8}};
    for (const auto& s : screens) {
        open(s.state, 0);
        menu_handle_key(UP);
        EXPECT_EQ(menu_cursor, 0) << s.state;
        menu_handle_key(DOWN);
        EXPECT_EQ(menu_cursor, 1) << s.state;
        open(s.state, s.rows - 1);
        menu_handle_key(DOWN);
        EXPECT_EQ(menu_cursor, s.rows - 1) << s.state;
        EXPECT_EQ(menu_state, s.state);
    }
    // Down from Gate 20 selects Gate 21, the top of the right column.
    open(MENU_RACE_SETUP, 6 + 19);
    menu_handle_key(DOWN);
    EXPECT_EQ(menu_cursor, 6 + 20);
    // A closed menu takes nothing.
    open(MENU_CLOSED, 3);
    menu_handle_key(DOWN);
    EXPECT_EQ(menu_cursor, 3);
}

TEST_F(MenuInput, ChoicesWrapBothWays) {
    open(MENU_RACE_SETUP, 6);  // Gate 1, "Empty"
    menu_gates[0].current = 0;
    menu_handle_key(LEFT);
    EXPECT_EQ(menu_gates[0].current, 4);  // "Robot (4 stroke)"
    menu_handle_key(RIGHT);
    EXPECT_EQ(menu_gates[0].current, 0);
    // Every activate key steps forward; other codes change nothing.
    for (int code : {ENTER, CLICK, (int)' '}) menu_handle_key(code);
    EXPECT_EQ(menu_gates[0].current, 3);
    menu_handle_key('a');
    menu_handle_key(MENU_CODE_DRAG);
    EXPECT_EQ(menu_gates[0].current, 3);
    EXPECT_EQ(menu_state, MENU_RACE_SETUP);
}

TEST_F(MenuInput, SlidersStepClampAndSnapToTheBar) {
    open(MENU_RACE_SETUP, 5);  // Laps 5, 0..50
    menu_handle_key(RIGHT);
    EXPECT_EQ(menu_laps.value, 6);
    menu_handle_key(LEFT);
    menu_handle_key(LEFT);
    EXPECT_EQ(menu_laps.value, 4);
    menu_handle_key(ENTER);  // activate does not step a slider
    EXPECT_EQ(menu_laps.value, 4);
    menu_laps.value = 50;
    menu_handle_key(RIGHT);
    EXPECT_EQ(menu_laps.value, 50);

    menu_laps.bar_x0 = 100;
    menu_laps.bar_x1 = 200;
    const struct {
        int x, code;
        double value;
    } points[] = {
        {100, CLICK, 0},           {60, CLICK, 0},  {250, CLICK, 50}, {200, MENU_CODE_DRAG, 50},
        {150, MENU_CODE_DRAG, 25}, {159, CLICK, 29}, {101, CLICK, 0},
    };
    for (const auto& p : points) {
        view_cursor_x = p.x;
        menu_handle_key(p.code);
        EXPECT_EQ(menu_laps.value, p.value) << p.x;
    }
    // A bar not drawn yet has no width: pointing changes nothing.
    menu_laps.bar_x1 = menu_laps.bar_x0;
    menu_laps.value = 7;
    menu_handle_key(CLICK);
    EXPECT_EQ(menu_laps.value, 7);

    // Steps below one snap to their own grid; the minimum need not be 0.
    open(MENU_HANDLING, 7);  // Direct Steering, step 0.125
    menu_direct_steering.bar_x0 = 0;
    menu_direct_steering.bar_x1 = 100;
    view_cursor_x = 30;
    menu_handle_key(CLICK);
    EXPECT_EQ(menu_direct_steering.value, 0.25);
    open(MENU_HANDLING, 9);  // Slow Damping Factor, 1..10 step 0.25
    menu_slow_damping_factor.value = 1;
    menu_handle_key(LEFT);
    EXPECT_EQ(menu_slow_damping_factor.value, 1);
    menu_handle_key(RIGHT);
    EXPECT_EQ(menu_slow_damping_factor.value, 1.25);
}

TEST_F(MenuInput, NumberIsEditedInPlace) {
    open(MENU_BIKE_SETUP, 1);
    std::strcpy(menu_number.text, "148");
    menu_number.caret = 0;
    menu_handle_key(8);  // backspace at the start: nothing
    EXPECT_STREQ(menu_number.text, "148");
    for (const char* c = "237"; *c; ++c) menu_handle_key(*c);
    EXPECT_STREQ(menu_number.text, "237");
    EXPECT_EQ(menu_number.caret, 3);
    menu_handle_key('9');  // full
    EXPECT_STREQ(menu_number.text, "237");
    menu_handle_key(RIGHT);
    EXPECT_EQ(menu_number.caret, 3);
    menu_handle_key(8);
    EXPECT_STREQ(menu_number.text, "23");
    EXPECT_EQ(menu_number.caret, 2);
    menu_handle_key(LEFT);
    menu_handle_key(LEFT);
    menu_handle_key(LEFT);
    EXPECT_EQ(menu_number.caret, 0);
    menu_handle_key(127);  // delete keeps the caret
    EXPECT_STREQ(menu_number.text, "3");
    EXPECT_EQ(menu_number.caret, 0);
    menu_handle_key(' ');
    EXPECT_STREQ(menu_number.text, " ");
    menu_handle_key('\t');  // not printable
    menu_handle_key(ENTER);  // a key code, above 255
    EXPECT_STREQ(menu_number.text, " ");
    menu_handle_key('5');
    EXPECT_STREQ(menu_number.text, " 5");
    EXPECT_EQ(menu_number.caret, 2);
    EXPECT_EQ(menu_state, MENU_BIKE_SETUP);
}

TEST_F(MenuInput, MainMenuOpensItsScreensAndTheWaysBackReturn) {
    const struct {
        int cursor, screen;
    } main_rows[] = {{0, MENU_RACE_SETUP}, {2, MENU_BIKE_SETUP}, {3, MENU_GRAPHICS}, {4, MENU_CONTROLS}};
    for (const auto& r : main_rows) {
        open(MENU_MAIN, r.cursor);
        menu_handle_key(DOWN);
        menu_handle_key(UP);
        menu_handle_key(ENTER);
        EXPECT_EQ(menu_state, r.screen) << r.cursor;
        EXPECT_EQ(menu_cursor, 0);
    }
    const struct {
        int screen, back;
    } backs[] = {{MENU_BIKE_SETUP, 11}, {MENU_CONTROLS, 10}, {MENU_GRAPHICS, 7}};
    for (const auto& b : backs) {
        open(b.screen, b.back);
        menu_handle_key(' ');
        EXPECT_EQ(menu_state, MENU_MAIN) << b.screen;
        EXPECT_EQ(menu_cursor, 0);
    }
    // '*' on Stability opens the hidden handling page and changes nothing else.
    open(MENU_BIKE_SETUP, 2);
    menu_handle_key('*');
    EXPECT_EQ(menu_state, MENU_HANDLING);
    EXPECT_EQ(menu_cursor, 0);
    EXPECT_EQ(menu_stability.value, 100);
    // The handling page has no way back of its own.
    open(MENU_HANDLING, 9);
    menu_handle_key(ENTER);
    EXPECT_EQ(menu_state, MENU_HANDLING);
}

TEST_F(MenuInput, LandingOnStabilityReappliesItsPreset) {
    config_apply_stability(100);
    const double preset = menu_leveling.value;
    menu_leveling.value = preset + 7;  // hand-tuned on the handling page
    open(MENU_BIKE_SETUP, 3);
    menu_handle_key(UP);
    EXPECT_EQ(menu_cursor, 2);
    EXPECT_EQ(menu_leveling.value, preset);
    // A step of the slider moves the preset with it.
    menu_handle_key(LEFT);
    EXPECT_EQ(menu_stability.value, 99);
    config_apply_stability(99);
    const double at_99 = menu_leveling.value;
    menu_leveling.value = -1;
    menu_handle_key(ENTER);  // changes nothing, still applies
    EXPECT_EQ(menu_leveling.value, at_99);
}

TEST_F(MenuInput, QuitPromptIgnoresTheRestOfItsFrameThenAnyEventQuits) {
    open(MENU_MAIN, 5);
    menu_handle_key(ENTER);
    EXPECT_EQ(menu_state, MENU_QUIT);
    EXPECT_EQ(menu_select_consumed, 1);
    menu_handle_key('\r');  // the character event of the same key press
    EXPECT_EQ(menu_quit_requested, 0);
    menu_select_consumed = 0;  // the main loop's next frame
    menu_handle_key(MENU_CODE_DRAG);
    EXPECT_EQ(menu_quit_requested, 1);
}

TEST_F(MenuInput, WindowCloseQuitsOnlyOnTheQuitPrompt) {
    // Racing: the close event does nothing.
    menu_state = MENU_CLOSED;
    main_dispatch_event(VEKT_EVENT_CLOSE, 1);
    EXPECT_EQ(menu_state, MENU_CLOSED);
    EXPECT_EQ(menu_quit_requested, 0);
    // On another screen it is just an event the rows do not take.
    open(MENU_MAIN, 2);
    main_dispatch_event(VEKT_EVENT_CLOSE, 1);
    EXPECT_EQ(menu_state, MENU_MAIN);
    EXPECT_EQ(menu_quit_requested, 0);
    // "esc" on the prompt goes back to the game.
    open(MENU_QUIT, 0);
    main_dispatch_event(ESC, 1);
    EXPECT_EQ(menu_state, MENU_CLOSED);
    EXPECT_EQ(menu_quit_requested, 0);
    // A release confirms nothing; a pressed close does.
    open(MENU_QUIT, 0);
    main_dispatch_event(VEKT_EVENT_CLOSE, 0);
    EXPECT_EQ(menu_quit_requested, 0);
    main_dispatch_event(VEKT_EVENT_CLOSE, 1);
    EXPECT_EQ(menu_quit_requested, 1);
}

TEST_F(MenuInput, ControlRowsCaptureANewBinding) {
    open(MENU_CONTROLS, 0);
    menu_handle_key(' ');  // the space may be the key to bind: no capture
    EXPECT_EQ(menu_capture_row, nullptr);
    menu_handle_key(ENTER);
    ASSERT_EQ(menu_capture_row, &control_throttle);
    // While capturing the dispatch hands pressed events to the capture only.
    main_dispatch_event(5, 1);  // a code without a name: still listening
    EXPECT_EQ(menu_capture_row, &control_throttle);
    main_dispatch_event(ESC, 1);  // cancels without closing the menu
    EXPECT_EQ(menu_capture_row, nullptr);
    EXPECT_EQ(menu_state, MENU_CONTROLS);
    EXPECT_STREQ(control_throttle.key_name, "x");

    open(MENU_CONTROLS, 3);
    menu_handle_key(CLICK);
    ASSERT_EQ(menu_capture_row, &control_left);
    main_dispatch_event(VEKT_EVENT_CLOSE, 1);
    EXPECT_EQ(menu_capture_row, nullptr);
    EXPECT_STREQ(control_left.key_name, "Close");
    EXPECT_EQ(control_left.key_code, VEKT_EVENT_CLOSE);
    EXPECT_EQ(control_left.axis_name, nullptr);
    EXPECT_EQ(menu_quit_requested, 0);
}

// A window record with a virtual wheel of four axes and no native window.
class MenuCapture : public MenuInput {
protected:
    void SetUp() override {
        MenuInput::SetUp();
        vekt_log_reset();
        testenv::set_env("VEKT_LOGFILE", dir_.file("log").c_str());
        win_.event_lock = vekt_mutex_create();
        vekt_array_init(&win_.axis_list, sizeof(const char*), 0);
        host_input_clear_virtual();
        wheel_ = host_input_add_virtual("Test Wheel", "Test wheel", 3, 4, 0);
        ASSERT_EQ(vekt_dinput_roll_call(&win_), 1);
        const char* end = nullptr;
        vekt_array_append(&win_.axis_list, &end);
        win_.axis_names = static_cast<const char**>(win_.axis_list.items);
        main_window = &win_;
    }
    void TearDown() override {
        menu_capture_end();
        for (ControlRow* r : {&control_throttle, &control_left})
            if (r->axis) {
                vekt_axis_close(r->axis);
                r->axis = nullptr;
            }
        main_window = nullptr;
        vekt_devices_destroy(&win_);
        vekt_array_free(&win_.axis_list);
        vekt_mutex_destroy(win_.event_lock);
        host_input_clear_virtual();
        vekt_log_reset();
        testenv::set_env("VEKT_LOGFILE", nullptr);
        MenuInput::TearDown();
    }
    // Leaves an axis resting at value (a closed axis keeps its last value).
    void rest(const char* name, int index, int value) {
        VektAxis* a = vekt_axis_open(&win_, name);
        ASSERT_NE(a, nullptr) << name;
        host_input_virtual_item(wheel_, 1, index, value, host_time_ms());
        vekt_axis_read(a);
        vekt_axis_close(a);
    }
    testenv::TempDir dir_;
    VektWindow win_{};
    int wheel_ = -1;
};

TEST_F(MenuCapture, AnAxisPushedPastHalfRangeBindsWithItsDirection) {
    rest("TestWheel axis 0", 0, 30000);  // held when the capture starts: ignored
    open(MENU_CONTROLS, 0);
    menu_handle_key(ENTER);
    ASSERT_EQ(menu_capture_row, &control_throttle);
    menu_capture_axes();  // everything at rest but the ignored axis
    EXPECT_EQ(menu_capture_row, &control_throttle);
    host_input_virtual_item(wheel_, 1, 2, -10000, host_time_ms());  // under half range
    menu_capture_axes();
    EXPECT_EQ(menu_capture_row, &control_throttle);
    host_input_virtual_item(wheel_, 1, 1, 12000, host_time_ms());
    host_input_virtual_item(wheel_, 1, 2, -20000, host_time_ms());  // the largest wins
    menu_capture_axes();
    EXPECT_EQ(menu_capture_row, nullptr);
    EXPECT_EQ(control_throttle.key_name, nullptr);
    EXPECT_EQ(control_throttle.key_code, 0);
    ASSERT_NE(control_throttle.axis, nullptr);
    EXPECT_STREQ(control_throttle.axis_name, "TestWheel axis 2");
    EXPECT_EQ(control_throttle.axis_min, 0);
    EXPECT_EQ(control_throttle.axis_max, -1);
    char text[256];
    menu_control_text(&control_throttle, text, sizeof text);
    EXPECT_STREQ(text, "TestWheel axis 2 (Negative)");
    // The bound axis is the row's: it reads 1 fully pushed and 0 centred.
    std::memcpy(main_bindings, control_bindings, sizeof main_bindings);
    host_input_virtual_item(wheel_, 1, 2, -32768, host_time_ms());
    std::memset(main_inputs, 0, sizeof main_inputs);
    controls_fill_slots(main_bindings, main_inputs);
    EXPECT_FLOAT_EQ(main_inputs[INPUT_THROTTLE], 1);
    host_input_virtual_item(wheel_, 1, 2, 0, host_time_ms());
    std::memset(main_inputs, 0, sizeof main_inputs);
    controls_fill_slots(main_bindings, main_inputs);
    EXPECT_FLOAT_EQ(main_inputs[INPUT_THROTTLE], 0);

    // A key then replaces the axis and closes it.
    open(MENU_CONTROLS, 0);
    menu_handle_key(ENTER);
    main_dispatch_event(VEKT_EVENT_CLOSE, 1);
    EXPECT_STREQ(control_throttle.key_name, "Close");
    EXPECT_EQ(control_throttle.axis, nullptr);
    EXPECT_EQ(control_throttle.axis_name, nullptr);
}

TEST_F(MenuInput, VideoModeChoiceAndSwitch) {
    main_build_mode_choices(nullptr);
    menu_video_mode.choices = main_mode_choices;
    menu_video_mode.count = main_mode_count;
    menu_video_mode.current = 0;
    main_video_mode = 0;
    open(MENU_GRAPHICS, 0);
    menu_handle_key(RIGHT);
    EXPECT_STREQ(menu_video_mode.choices[menu_video_mode.current], "Windowed");
    menu_handle_key(DOWN);
    menu_handle_key(ENTER);
    EXPECT_EQ(main_video_mode, 1);
    // The detail sliders only keep their values.
    menu_handle_key(DOWN);
    menu_handle_key(LEFT);
    EXPECT_EQ(menu_ground_detail.value, 49);
}

TEST_F(MenuInput, PointerHoversTheRowUnderItAndDragsTheSlider) {
    font_clear(&font_main);
    view_width = 640;
    view_height = 480;
    view_projection_extents(640, 480, &view_half_extent_x, &view_half_extent_y);
    open(MENU_RACE_SETUP, 0);
    menu_draw();  // lays the rectangles out
    main_left_button_held = false;
    view_cursor_x = (menu_laps.rect[0] + menu_laps.rect[2]) / 2;
    view_cursor_y = (menu_laps.rect[1] + menu_laps.rect[3]) / 2;
    main_menu_pointer();
    EXPECT_EQ(menu_cursor, 5);
    // A still cursor selects nothing again (the keys may have moved on).
    menu_cursor = 2;
    main_menu_pointer();
    EXPECT_EQ(menu_cursor, 2);
    menu_cursor = 5;
    // Held and moved: the knob follows to the bar's right end.
    main_left_button_held = true;
    view_cursor_x = menu_laps.bar_x1 + 5;
    main_menu_pointer();
    EXPECT_EQ(menu_laps.value, 50);
    main_left_button_held = false;
    // No hover while a capture runs.
    open(MENU_CONTROLS, 0);
    menu_draw();
    menu_capture_begin(&control_clutch);
    view_cursor_x = (control_dab.rect[0] + control_dab.rect[2]) / 2;
    view_cursor_y = (control_dab.rect[1] + control_dab.rect[3]) / 2;
    main_menu_pointer();
    EXPECT_EQ(menu_cursor, 0);
    menu_capture_end();
    main_menu_pointer();
    EXPECT_EQ(menu_cursor, 8);
}

// --- races started from the menu ---

class MenuRace : public world_suite::WithWorld<MenuInput> {
protected:
    void SetUp() override {
        MenuInput::SetUp();
        testenv::set_env("RT_HOME", RT_DIST_DIR);
        testenv::set_env("XDG_DATA_HOME", user_.path().c_str());
        fs_reset();
        track_name = "brackmoor";
        args_demo_file = nullptr;
        for (ChoiceRow& g : menu_gates) g.current = GATE_EMPTY;
    }
    void TearDown() override {
        race_free();
        if (track_loaded) track_unload();
        args_rotate_lineup = 0;
        fs_reset();
        MenuInput::TearDown();
    }
    testenv::TempDir user_;
};

TEST_F(MenuRace, StartRacesTheGatesAndTurnsTheLineUpForTheNextRace) {
    menu_gates[0].current = GATE_ROBOT;
    menu_gates[39].current = GATE_ROBOT_2_STROKE;
    menu_minutes.value = 2;
    menu_laps.value = 3;
    args_rotate_lineup = 1;
    open(MENU_RACE_SETUP, 0);
    menu_handle_key(ENTER);
    ASSERT_TRUE(track_loaded);
    EXPECT_EQ(menu_state, MENU_CLOSED);
    EXPECT_EQ(menu_cursor, 0);
    EXPECT_EQ(race_duration_ticks, 15360);
    EXPECT_NE(race_bikes[0], nullptr);
    EXPECT_NE(race_bikes[39], nullptr);
    EXPECT_EQ(race_bikes[1], nullptr);
    // The rows show the line-up one gate further on, the last gate wrapping.
    EXPECT_EQ(menu_gates[1].current, GATE_ROBOT);
    EXPECT_EQ(menu_gates[0].current, GATE_ROBOT_2_STROKE);
    EXPECT_EQ(menu_gates[39].current, GATE_EMPTY);
    EXPECT_EQ(race_lineup[1], GATE_ROBOT);

    // The next start uses the moved line-up; a negative turn goes back.
    args_rotate_lineup = -41;
    menu_minutes.value = 0;
    open(MENU_RACE_SETUP, 0);
    menu_handle_key(CLICK);
    EXPECT_EQ(race_duration_ticks, 0);
    EXPECT_NE(race_bikes[1], nullptr);
    EXPECT_NE(race_bikes[0], nullptr);
    EXPECT_EQ(race_bikes[39], nullptr);
    EXPECT_EQ(menu_gates[0].current, GATE_ROBOT);
    EXPECT_EQ(menu_gates[39].current, GATE_ROBOT_2_STROKE);
}

TEST_F(MenuRace, BikeOptionsAndHandlingReachOnlyThePlayersBike) {
    menu_gates[4].current = GATE_HUMAN;
    menu_gates[5].current = GATE_ROBOT;
    open(MENU_RACE_SETUP, 0);
    menu_handle_key(ENTER);
    ASSERT_NE(race_bikes[4], nullptr);
    ASSERT_EQ(race_slot_kinds[4], SLOT_HUMAN);
    race_viewed_slot = 4;
    Bike* bike = race_bikes[4];

    open(MENU_BIKE_SETUP, 5);  // Rear Brake, "Normal"
    menu_rear_brake.current = 0;
    bike->assists &= (unsigned char)~ASSIST_REAR_ANTILOCK;
    menu_handle_key(RIGHT);
    EXPECT_STREQ(menu_rear_brake.choices[menu_rear_brake.current], "Antilock");
    EXPECT_TRUE(bike->assists & ASSIST_REAR_ANTILOCK);

    open(MENU_HANDLING, 2);  // Roll Limit Angle, in degrees on the row
    menu_roll_limit_angle.value = 45;
    menu_handle_key(RIGHT);
    EXPECT_NEAR(bike->roll_limit_angle, 46 * M_PI / 180, 1e-5);

    // Landing on Stability hands the preset to the player's bike at once.
    menu_leveling.value = 3;
    open(MENU_BIKE_SETUP, 3);
    menu_handle_key(UP);
    EXPECT_NE(menu_leveling.value, 3);
    EXPECT_FLOAT_EQ(bike->leveling, (float)menu_leveling.value);

    // A robot viewed: only the row changes.
    race_viewed_slot = 5;
    Bike* robot = race_bikes[5];
    ASSERT_NE(robot, nullptr);
    unsigned char robot_before = robot->assists, player_before = bike->assists;
    open(MENU_BIKE_SETUP, 4);  // Front Brake
    menu_handle_key(RIGHT);
    EXPECT_EQ(robot->assists, robot_before);
    EXPECT_EQ(bike->assists, player_before);
    race_viewed_slot = 4;
    menu_front_brake.current = 0;
    menu_handle_key(RIGHT);
    EXPECT_TRUE(bike->assists & ASSIST_FRONT_ANTILOCK);
    menu_handle_key(RIGHT);
    EXPECT_FALSE(bike->assists & ASSIST_FRONT_ANTILOCK);
}

TEST_F(MenuRace, PlaybackEmptiesTheGatesAndPlaysTheLastDemo) {
    menu_gates[0].current = GATE_HUMAN;
    open(MENU_MAIN, 1);
    menu_handle_key(ENTER);
    EXPECT_EQ(menu_state, MENU_CLOSED);
    EXPECT_EQ(menu_cursor, 1);
    ASSERT_TRUE(track_loaded);
    for (int i = 0; i < RACE_SLOTS; ++i) EXPECT_NE(race_slot_kinds[i], SLOT_HUMAN) << i;
    // The gate rows are not the replay's.
    EXPECT_EQ(menu_gates[0].current, GATE_HUMAN);
}

}  // namespace
