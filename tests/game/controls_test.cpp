// The player's controls without a window: key and axis values into the
// eight slots, binding at start-up, the capture of a new binding from the
// controls screen (keys, buttons and axes of a virtual pad, events through
// the tick), the human's bike, the orbit and free cameras, the character
// keys and the lifting of bikes when the editor view is left.
#include "game/controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/args.h"
#include "game/main_loop.h"
#include "game/menu_input.h"
#include "game/view.h"
#include "platform/host/host_input.h"
#include "platform/host/host_sys.h"
#include "platform/vekt_device.h"
#include "platform/vekt_input.h"
#include "platform/vekt_log.h"
#include "platform/vekt_window.h"
#include "race/bike.h"
#include "race/bike_setup.h"
#include "race/contact.h"
#include "race/race.h"
#include "race/world.h"
#include "tests/race/bike_fixture.h"
#include "tests/race/flat_terrain.h"
#include "tests/support/testenv.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTurn = kPi / 512;
constexpr float kTick = world_tick_seconds;

// --- axis values ---

TEST(ControlsAxisValue, RecordedRangeMapsToZeroToOne) {
    struct Case {
        int raw;
        float min, max, want;
    } cases[] = {
        {0, 0, 1, 0},
        {16384, 0, 1, 0.5f},
        {32767, 0, 1, 32767.0f / 32768},
        {-16384, 0, 1, 0},  // below the range: clamped
        {0, -1, 1, 0.5f},   // a whole-range axis centred
        // A joystick pushed the negative way during capture: range 0 .. -1.
        {0, 0, -1, 0},
        {-20000, 0, -1, 20000.0f / 32768},
        {-32768, 0, -1, 1},
        {16384, 0, -1, 0},
        // Reversed whole range: full forward gives 0, full back 1.
        {32767, 1, -1, 0.5f / 32768},
        {-32768, 1, -1, 1},
        // An empty range gives 0 instead of dividing by zero.
        {16384, 0.5f, 0.5f, 0},
        {0, 0, 0, 0},
        {-32768, -1, -1, 0},
    };
    for (const Case& c : cases) {
        float v = controls_axis_value(c.raw, c.min, c.max);
        EXPECT_NEAR(v, c.want, 1e-6f) << c.raw << " in " << c.min << ".." << c.max;
        EXPECT_TRUE(v >= 0 && v <= 1);
    }
    // A range from a damaged settings file gives no input rather than NaN.
    EXPECT_EQ(controls_axis_value(100, std::nanf(""), 1), 0);
    EXPECT_EQ(controls_axis_value(100, 0, std::nanf("")), 0);
}

// --- a window record with a virtual game pad ---

// Enough of a window for the device list, the axis names and the names of
// event codes; main_window points at it.  The ten control rows are global:
// they are saved and restored around every test.
class ControlsWindow : public ::testing::Test {
protected:
    testenv::TempDir dir;
    VektWindow win{};
    int pad = -1;
    ControlRow saved[CONTROL_BINDING_COUNT];

    void SetUp() override {
        vekt_log_reset();
        testenv::set_env("VEKT_LOGFILE", dir.file("log").c_str());
        win.event_lock = vekt_mutex_create();
        vekt_array_init(&win.axis_list, sizeof(const char*), 0);
        host_input_clear_virtual();
        pad = host_input_add_virtual("Game Pad 2.", "Test pad", 3, 12, 0);
        ASSERT_EQ(vekt_dinput_roll_call(&win), 1);
        ASSERT_EQ(vekt_cursor_device_add(&win), 1);
        const char* end = nullptr;
        vekt_array_append(&win.axis_list, &end);
        win.axis_names = static_cast<const char**>(win.axis_list.items);
        main_window = &win;

        for (int i = 0; i < CONTROL_BINDING_COUNT; ++i) saved[i] = *control_bindings[i].row;
        std::memcpy(main_bindings, control_bindings, sizeof main_bindings);
        for (int i = 0; i < CONTROL_BINDING_COUNT; ++i) main_bindings[i].row->key_code = 0x1001 + i;
        std::memset(main_inputs, 0, sizeof main_inputs);
        std::memset(&ring, 0, sizeof ring);
        main_event_source = ring_source;
        menu_key_esc = 0x1001 + 40;
        menu_state = MENU_CONTROLS;
        main_paused = true;  // the world does not step
        race_viewed_slot = 0;
    }
    void TearDown() override {
        menu_capture_end();
        controls_close_axes(main_bindings);
        for (int i = 0; i < CONTROL_BINDING_COUNT; ++i) *control_bindings[i].row = saved[i];
        main_window = nullptr;
        main_paused = false;
        menu_state = MENU_CLOSED;
        args_debug = 0;
        vekt_devices_destroy(&win);
        vekt_array_free(&win.axis_list);
        vekt_mutex_destroy(win.event_lock);
        host_input_clear_virtual();
        vekt_log_reset();
        testenv::set_env("VEKT_LOGFILE", nullptr);
    }

    static inline VektEventRing ring;
    static int ring_source(int* code, int* pressed, int sec, int usec) {
        return vekt_event_ring_pop_until(&ring, code, pressed, sec, usec);
    }
    // One tick with these events (code, pressed).
    void tick(std::initializer_list<std::pair<int, int>> events) {
        for (auto [code, pressed] : events) vekt_event_ring_push(&ring, code, pressed, 1, 0);
        main_tick(1, 0);
    }
    void set_axis(int j, int value) { host_input_virtual_item(pad, 1, j, value, host_time_ms()); }
    VektInputDevice* device() { return vekt_device_find(&win, "GamePad2"); }
    int button(int i) { return device()->id + i; }
};

TEST_F(ControlsWindow, StartUpBindsKeysAndOpensAxes) {
    ControlRow rows[4] = {
        {"A", "GamePad2 button 3", 0, nullptr, nullptr, 0, 0, {}},
        {"B", "no such key", 77, nullptr, nullptr, 0, 0, {}},  // keeps its code
        {"C", nullptr, 0, "GamePad2 axis 1", nullptr, 0, 1, {}},
        {"D", nullptr, 0, "Nowhere axis 0", nullptr, 0, 1, {}},  // no input
    };
    ControlBinding bindings[5] = {
        {&rows[0], INPUT_THROTTLE, 1, 0.5f}, {&rows[1], INPUT_CLUTCH, 1, 1},
        {&rows[2], INPUT_FRONT_BRAKE, 1, 1}, {&rows[3], INPUT_REAR_BRAKE, 1, 1}, {nullptr, 0, 0, 0},
    };
    controls_bind_all(&win, bindings);
    EXPECT_EQ(rows[0].key_code, button(3));
    EXPECT_EQ(rows[1].key_code, 77);
    EXPECT_NE(rows[2].axis, nullptr);
    EXPECT_EQ(rows[3].axis, nullptr);
    EXPECT_EQ(device()->axis_users, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bindings[i].value, 0) << i;
    controls_close_axes(bindings);
    EXPECT_EQ(rows[2].axis, nullptr);
    EXPECT_EQ(device()->axis_users, 0);
}

TEST_F(ControlsWindow, KeysAndAxesFillTheSlotsWithTheirSigns) {
    control_throttle.axis = vekt_axis_open(&win, "GamePad2 axis 0");
    control_throttle.axis_min = 0;
    control_throttle.axis_max = 1;
    control_front_brake.axis = vekt_axis_open(&win, "GamePad2 axis 1");
    control_front_brake.axis_min = 0;
    control_front_brake.axis_max = -1;
    // Two controls on one key both follow it.
    control_rear_brake.key_code = control_dab.key_code;
    set_axis(0, 16384);
    set_axis(1, -32768);
    controls_key_event(main_bindings, control_upshift.key_code, 1);
    controls_key_event(main_bindings, control_dab.key_code, 1);
    controls_key_event(main_bindings, control_left.key_code, 1);
    controls_fill_slots(main_bindings, main_inputs);
    EXPECT_NEAR(main_inputs[INPUT_THROTTLE], 0.5f, 1e-6f);
    EXPECT_NEAR(main_inputs[INPUT_FRONT_BRAKE], 1, 1e-6f);
    EXPECT_EQ(main_inputs[INPUT_SHIFT], 1);
    EXPECT_EQ(main_inputs[INPUT_SIT_DAB], 1);
    EXPECT_EQ(main_inputs[INPUT_REAR_BRAKE], 1);
    EXPECT_EQ(main_inputs[INPUT_STEER], 1);
    EXPECT_EQ(main_inputs[INPUT_CLUTCH], 0);

    // Next tick: Right held as well cancels the steer; releases give 0.
    std::memset(main_inputs, 0, sizeof main_inputs);
    set_axis(0, 0);
    controls_key_event(main_bindings, control_right.key_code, 1);
    controls_key_event(main_bindings, control_dab.key_code, 0);
    controls_fill_slots(main_bindings, main_inputs);
    EXPECT_EQ(main_inputs[INPUT_STEER], 0);
    EXPECT_EQ(main_inputs[INPUT_THROTTLE], 0);
    EXPECT_EQ(main_inputs[INPUT_SIT_DAB], 0);
    EXPECT_EQ(main_inputs[INPUT_REAR_BRAKE], 0);
    EXPECT_EQ(main_inputs[INPUT_SHIFT], 1);
}

// --- binding capture ---

TEST_F(ControlsWindow, CaptureBindsTheFirstNamedKeyAndClosesTheOldAxis) {
    control_throttle.axis_name = vekt_intern("GamePad2 axis 2");
    control_throttle.key_name = nullptr;
    control_throttle.axis = vekt_axis_open(&win, "GamePad2 axis 2");
    menu_capture_begin(&control_throttle);
    ASSERT_EQ(menu_capture_row, &control_throttle);
    EXPECT_EQ(device()->axis_users, 4);  // the row's axis and three watched ones

    // A release, and a code that names nothing, leave the capture running.
    tick({{button(3), 0}, {0x12340000 + 3, 1}});
    EXPECT_EQ(menu_capture_row, &control_throttle);
    EXPECT_NE(control_throttle.axis, nullptr);

    tick({{button(3), 1}, {button(3), 0}});
    EXPECT_EQ(menu_capture_row, nullptr);
    EXPECT_STREQ(control_throttle.key_name, "GamePad2 button 3");
    EXPECT_EQ(control_throttle.key_code, button(3));
    EXPECT_EQ(control_throttle.axis_name, nullptr);
    EXPECT_EQ(control_throttle.axis, nullptr);
    EXPECT_EQ(device()->axis_users, 0);  // watched and old axes closed
    EXPECT_EQ(menu_state, MENU_CONTROLS);

    // The new key drives the throttle from the next press on.
    tick({{button(3), 1}});
    EXPECT_EQ(main_inputs[INPUT_THROTTLE], 1);
}

TEST_F(ControlsWindow, CaptureWatchesCentredAxesAndSaysSoWithDebug) {
    // Holding axis 1 open keeps the pad reading while nothing else watches.
    VektAxis* held = vekt_axis_open(&win, "GamePad2 axis 1");
    set_axis(1, 20000);  // resting away from the centre
    args_debug = 1;
    testing::internal::CaptureStderr();
    menu_capture_begin(&control_clutch);
    EXPECT_EQ(device()->axis_users, 3);  // ours and the two centred ones
    set_axis(1, 32767);  // ignored for this capture however far it goes
    tick({});
    EXPECT_EQ(menu_capture_row, &control_clutch);
    tick({{menu_key_esc, 1}});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(menu_capture_row, nullptr);
    EXPECT_EQ(menu_state, MENU_CONTROLS);
    EXPECT_STREQ(control_clutch.key_name, "z");
    EXPECT_EQ(device()->axis_users, 1);
    EXPECT_EQ(err,
              "Watching pots\n\tGamePad2 axis 0 Ok\n\tGamePad2 axis 1 Ignored (not centered)\n"
              "\tGamePad2 axis 2 Ok\nDone watching pots\n");
    vekt_axis_close(held);
}

TEST_F(ControlsWindow, PositiveAxisBindsUpwardAndReplacesTheOldAxis) {
    control_throttle.axis = vekt_axis_open(&win, "GamePad2 axis 2");
    control_throttle.key_name = nullptr;
    control_throttle.axis_name = vekt_intern("GamePad2 axis 2");
    control_throttle.axis_max = -1;
    menu_capture_begin(&control_throttle);
    set_axis(0, 16384);  // exactly half: not yet
    tick({});
    EXPECT_EQ(menu_capture_row, &control_throttle);
    set_axis(1, 16385);
    tick({});
    EXPECT_EQ(menu_capture_row, nullptr);
    EXPECT_STREQ(control_throttle.axis_name, "GamePad2 axis 1");
    EXPECT_EQ(control_throttle.axis_min, 0);
    EXPECT_EQ(control_throttle.axis_max, 1);
    EXPECT_EQ(device()->axis_users, 1);  // the old axis and the losers closed
    EXPECT_NEAR(main_inputs[INPUT_THROTTLE], 16385.0f / 32768, 1e-6f);
}

// --- the human's bike ---

class ControlsBike : public bike_fixture::BikeTest {};

TEST_F(ControlsBike, SlotsReachTheBike) {
    Bike* b = place(0, SLOT_HUMAN, 0, 0, 0);
    ASSERT_NE(b, nullptr);
    float in[INPUT_VECTOR_SIZE] = {};
    in[INPUT_STEER] = 1;
    in[INPUT_THROTTLE] = 0.75f;
    in[INPUT_FRONT_BRAKE] = 0.25f;
    in[INPUT_REAR_BRAKE] = 0.5f;
    in[INPUT_SIT_DAB] = 0.6f;
    in[INPUT_BACK_UP] = 1;
    controls_drive_bike(b, in, false);
    EXPECT_EQ(b->steer, 1);
    EXPECT_EQ(b->throttle, 0.75f);
    EXPECT_EQ(b->front_brake, 0.25f);
    EXPECT_EQ(b->rear_brake, 0.5f);
    EXPECT_EQ(b->dab_input, 1);
    EXPECT_EQ(b->back_up, 1);
    controls_drive_bike(b, in, true);
    EXPECT_EQ(b->steer, -1);
    in[INPUT_SIT_DAB] = 0.5f;  // on only above one half
    controls_drive_bike(b, in, false);
    EXPECT_EQ(b->dab_input, 0);
}

TEST_F(ControlsBike, ClutchLetsGoAtOnceAndComesBackInAQuarterSecond) {
    Bike* b = place(0, SLOT_HUMAN, 0, 0, 0);
    ASSERT_NE(b, nullptr);
    float in[INPUT_VECTOR_SIZE] = {};
    bike_set_clutch(b, 1);
    in[INPUT_CLUTCH] = 0.75f;  // pulled three quarters: down to 1/4 at once
    controls_drive_bike(b, in, false);
    EXPECT_NEAR(bike_get_clutch(b), 0.25f, 1e-6f);
    in[INPUT_CLUTCH] = 1;
    controls_drive_bike(b, in, false);
    EXPECT_EQ(bike_get_clutch(b), 0);
    in[INPUT_CLUTCH] = 0;
    int ticks = 0;
    while (bike_get_clutch(b) < 1 && ticks < 100) {
        controls_drive_bike(b, in, false);
        ++ticks;
    }
    EXPECT_EQ(ticks, 32);
}

TEST_F(ControlsBike, ShiftNeedsMoreThanHalfAndShiftsOncePerPress) {
    Bike* b = place(0, SLOT_HUMAN, 0, 0, 0);
    ASSERT_NE(b, nullptr);
    float in[INPUT_VECTOR_SIZE] = {};
    int g = bike_get_gear(b);
    in[INPUT_SHIFT] = 0.5f;
    controls_drive_bike(b, in, false);
    EXPECT_EQ(bike_get_gear(b), g);
    in[INPUT_SHIFT] = 1;
    controls_drive_bike(b, in, false);
    controls_drive_bike(b, in, false);  // held: no second shift
    EXPECT_EQ(bike_get_gear(b), g + 1);
    in[INPUT_SHIFT] = 0;
    controls_drive_bike(b, in, false);
    in[INPUT_SHIFT] = -0.6f;
    controls_drive_bike(b, in, false);
    EXPECT_EQ(bike_get_gear(b), g);
}

// --- cameras ---

TEST_F(ControlsBike, HelmetCameraFollowsTheRiderOverOnItsSide) {
    Bike* b = place(0, SLOT_HUMAN, 0, 0, 0);
    ASSERT_NE(b, nullptr);
    bike_rotate(b, 0, 0, 1, kPi / 2);  // lying on its left side
    bike_translate(b, 30, 2, -12);
    dBodyID rider = b->bodies[BIKE_BODY_RIDER];
    const dReal* p = dBodyGetPosition(rider);
    const dReal* R = dBodyGetRotation(rider);
    float eye[3], rot[9];
    view_helmet_camera(b, eye, rot);
    // 1.5 ft along the rider's own up axis, which now points sideways.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(eye[i], p[i] + 1.5 * R[4 * i + 1], 1e-4) << i;
    EXPECT_NEAR(std::fabs(eye[0] - (float)p[0]), 1.5f, 0.1f);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(rot[3 * i + k], (float)R[4 * i + k]);
}


class ControlsCamera : public ::testing::Test {
protected:
    float in[INPUT_VECTOR_SIZE] = {};
    void SetUp() override {
        main_orbit_angle = 0;
        main_orbit_distance = 10;
        main_orbit_height = 5;
        main_free_yaw = main_free_pitch = main_free_speed = 0;
        main_free_eye[0] = main_free_eye[1] = main_free_eye[2] = 0;
    }
    void TearDown() override { SetUp(); }
    void ticks(int mode, int n) {
        for (int i = 0; i < n; ++i) controls_move_camera(mode, in);
    }
};

TEST_F(ControlsCamera, OrbitTurnsWrapsZoomsAndRises) {
    in[INPUT_STEER] = 1;
    ticks(CAMERA_ORBIT, 10);
    EXPECT_NEAR(main_orbit_angle, 10 * kTurn, 1e-5f);
    main_orbit_angle = kPi - kTurn / 2;
    ticks(CAMERA_ORBIT, 1);
    EXPECT_EQ(main_orbit_angle, -kPi);
    in[INPUT_STEER] = -1;
    ticks(CAMERA_ORBIT, 1);
    EXPECT_EQ(main_orbit_angle, kPi);  // past -pi back to pi

    in[INPUT_STEER] = 0;
    in[INPUT_THROTTLE] = 0.1f;  // any throttle zooms in at the same rate
    ticks(CAMERA_ORBIT, 64);
    EXPECT_NEAR(main_orbit_distance, 9, 1e-4f);
    ticks(CAMERA_ORBIT, 1000);
    EXPECT_EQ(main_orbit_distance, 0.25f);
    in[INPUT_THROTTLE] = 0;
    in[INPUT_FRONT_BRAKE] = 1;
    ticks(CAMERA_ORBIT, 64);
    EXPECT_NEAR(main_orbit_distance, 1.25f, 1e-4f);

    in[INPUT_FRONT_BRAKE] = 0;
    in[INPUT_SHIFT] = -1;
    ticks(CAMERA_ORBIT, 128);  // 1 ft a second
    EXPECT_NEAR(main_orbit_height, 4, 1e-4f);
    // The free camera's state is untouched.
    EXPECT_EQ(main_free_yaw, 0);
    EXPECT_EQ(main_free_speed, 0);
}

TEST_F(ControlsCamera, FreeCameraPitchStopsAt81Degrees) {
    in[INPUT_SHIFT] = 1;
    ticks(CAMERA_FREE, 1000);
    EXPECT_FLOAT_EQ(main_free_pitch, 1.4137167f);
    in[INPUT_SHIFT] = -1;
    ticks(CAMERA_FREE, 2000);
    EXPECT_FLOAT_EQ(main_free_pitch, -1.4137167f);
    in[INPUT_SHIFT] = 0;
    in[INPUT_STEER] = -1;
    main_free_yaw = -kPi + kTurn / 2;
    ticks(CAMERA_FREE, 1);
    EXPECT_EQ(main_free_yaw, kPi);
    EXPECT_EQ(main_orbit_angle, 0);
}

TEST_F(ControlsCamera, FreeCameraSpeedsUpDecaysAndFliesAlongItsView) {
    TestTerrain ground(2, 4, 0.0f);  // 9 x 9 vertices, 32 ft square, flat at 0
    main_free_eye[0] = 16;
    main_free_eye[1] = 50;
    main_free_eye[2] = 16;
    main_free_yaw = kPi / 2;  // toward +x
    in[INPUT_THROTTLE] = 1;
    ticks(CAMERA_FREE, 8);
    // +80 h, then -60 h every tick: 20 ft/s per second.
    EXPECT_NEAR(main_free_speed, 8 * 20 * kTick, 1e-4f);
    float moved = 0;
    for (int i = 1; i <= 8; ++i) moved += i * 20 * kTick * kTick;
    EXPECT_NEAR(main_free_eye[0], 16 + moved, 1e-4f);
    EXPECT_NEAR(main_free_eye[2], 16, 1e-4f);
    EXPECT_EQ(main_free_eye[1], 50);
    // At most 100, less the tick's decay.
    ticks(CAMERA_FREE, 10000);
    EXPECT_FLOAT_EQ(main_free_speed, 100 - 60 * kTick);

    // Let go: the speed decays to exactly 0 and the eye stops.
    in[INPUT_THROTTLE] = 0;
    ticks(CAMERA_FREE, 1000);
    EXPECT_EQ(main_free_speed, 0);
    float x = main_free_eye[0];
    ticks(CAMERA_FREE, 1);
    EXPECT_EQ(main_free_eye[0], x);

    // Backwards, pitched down into the ground: the eye stays 2 ft above it.
    main_free_eye[0] = main_free_eye[2] = 16;
    main_free_eye[1] = 3;
    main_free_pitch = 1.4137167f;  // looking up, so moving back goes down
    in[INPUT_FRONT_BRAKE] = 1;
    ticks(CAMERA_FREE, 1000);
    EXPECT_FLOAT_EQ(main_free_speed, -100 + 60 * kTick);
    EXPECT_NEAR(main_free_eye[1], 2, 1e-4f);
    EXPECT_LT(main_free_eye[0], 16);
}

TEST_F(ControlsCamera, FreeCameraKeepsAboveTheAveragedGround) {
    // A ridge along x = 16: the eye crossing it is lifted by the disc average.
    TestTerrain ground(2, 4, [](size_t i, size_t) { return i == 4 ? 40.0f : 0.0f; });
    main_free_eye[0] = 16;
    main_free_eye[1] = 0;
    main_free_eye[2] = 16;
    main_free_speed = 1;
    in[INPUT_THROTTLE] = 1;
    ticks(CAMERA_FREE, 1);
    float want = view_average_ground_height(ground.get(), main_free_eye[0], main_free_eye[2], 10) + 2;
    EXPECT_GT(want, 2);
    EXPECT_LT(want, 42);
    EXPECT_FLOAT_EQ(main_free_eye[1], want);
}

TEST(ControlsGroundHeight, DiscWeightsFadeOverOneCell) {
    // 5 x 5 vertices of 2 ft; only vertex (2, 2) at (4, 4) is raised.
    TestTerrain ground(1, 2, [](size_t i, size_t j) { return i == 2 && j == 2 ? 10.0f : 0.0f; });
    // Radius 1 at (4, 4): the centre has weight 1; the four neighbours at
    // 2 ft fade to (1 + 2 - 2) / 2 = 0.5; the diagonals at 2.83 ft to 0.086.
    float diag = (3 - std::sqrt(8.0f)) / 2;
    EXPECT_NEAR(view_average_ground_height(ground.get(), 4, 4, 1), 10 / (1 + 4 * 0.5f + 4 * diag), 1e-5f);
    // Radius 0.5 at (5, 4): the raised vertex and (6, 4), both 1 ft away,
    // weigh (2.5 - 1) / 2; the four at sqrt(5) ft (2.5 - sqrt 5) / 2.
    float near = 0.75f, far = (2.5f - std::sqrt(5.0f)) / 2;
    EXPECT_NEAR(view_average_ground_height(ground.get(), 5, 4, 0.5f), 10 * near / (2 * near + 4 * far), 1e-5f);
}

TEST(ControlsGroundHeight, NoWeightGivesTheFirstCornerHeight) {
    TestTerrain ground(1, 2, [](size_t i, size_t j) { return float(i + 10 * j); });
    // A negative radius covers no grid point: no division by a zero weight.
    EXPECT_EQ(view_average_ground_height(ground.get(), 3, 3, -2), 22);
}

// --- character keys ---

TEST(ControlsCameraKeys, TabCyclesTheCameras) {
    struct Case {
        int from;
        bool editor;
        int to;
    } cases[] = {
        {CAMERA_HELMET, false, CAMERA_ORBIT}, {CAMERA_HELMET, true, CAMERA_EDITOR},
        {CAMERA_ORBIT, false, CAMERA_FREE},   {CAMERA_ORBIT, true, CAMERA_FREE},
        {CAMERA_FREE, false, CAMERA_HELMET},  {CAMERA_EDITOR, true, CAMERA_ORBIT},
    };
    for (const Case& c : cases) EXPECT_EQ(controls_next_camera(c.from, c.editor), c.to) << c.from << c.editor;
}

TEST(ControlsLiftHeadless, WithoutADynamicsWorldNothingIsTouched) {
    // The editor view can be left before any world exists (headless tools).
    dJointGroupID saved = world_contact_group;
    world_contact_group = nullptr;
    controls_lift_bikes();
    world_contact_group = saved;
}

class ControlsLift : public bike_fixture::BikeTest {
protected:
    void TearDown() override {
        main_camera_mode = CAMERA_HELMET;
        args_editor = 0;
        BikeTest::TearDown();
    }
};

TEST_F(ControlsLift, LeavingTheEditorLiftsABuriedBikeInQuarterFeet) {
    if (!bike_fixture::have_bike_shapes()) GTEST_SKIP() << "no generated bike shapes";
    TestTerrain ground(3, 4, 0.0f);  // 17 x 17 vertices, 64 ft square
    Bike* buried = place(0, SLOT_ROBOT, 32, -3.3f, 32);
    Bike* free_bike = place(1, SLOT_ROBOT, 10, 20, 10);
    ASSERT_TRUE(buried && free_bike);
    auto rider_y = [](Bike* b) { return (float)dBodyGetPosition(b->bodies[BIKE_BODY_RIDER])[1]; };
    float y0 = rider_y(buried), free_y0 = rider_y(free_bike);
    ASSERT_GT(bike_ground_contacts(buried), 0);
    dJointGroupEmpty(world_contact_group);

    args_editor = 1;
    main_camera_mode = CAMERA_EDITOR;
    controls_character_key('\t');
    EXPECT_EQ(main_camera_mode, CAMERA_ORBIT);

    // Up by whole quarter feet: free 1/8 ft above where it was left, not
    // free a quarter below that.
    float rise = rider_y(buried) - y0;
    EXPECT_GT(rise, 3);
    EXPECT_NEAR(rise / 0.25f, std::round(rise / 0.25f), 1e-3f);
    bike_translate(buried, 0, 0.125f, 0);
    EXPECT_EQ(bike_ground_contacts(buried), 0);
    bike_translate(buried, 0, -0.25f, 0);
    EXPECT_GT(bike_ground_contacts(buried), 0);
    dJointGroupEmpty(world_contact_group);
    // A bike clear of the ground ends where it was.
    EXPECT_NEAR(rider_y(free_bike), free_y0, 1e-5f);
}

}  // namespace
