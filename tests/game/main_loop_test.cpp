// The main loop's parts without a window: frame pacing on an injected clock,
// the events each tick takes, the control slots, the video frame format, the
// Video Mode choices and the track list.
#include "game/main_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/args.h"
#include "platform/vekt_input.h"
#include "platform/vekt_window.h"
#include "race/bike.h"
#include "race/race.h"
#include "race/demo.h"
#include "race/standings.h"
#include "race/world.h"
#include "track/gates.h"
#include "track/ground.h"
#include "resources/fs.h"
#include "resources/util.h"
#include "track/track.h"
#include "tests/game/world_suite.h"
#include "tests/support/testenv.h"

namespace {

constexpr double kTick = 1.0 / 128;

// A clock that only moves when it is waited on, or by a set amount per read.
struct FakeClock {
    double t = 1000.0;
    double per_read = 0;  // time a frame's work takes between reads
    int waits = 0;
    static double now(void* c) {
        auto* f = (FakeClock*)c;
        double r = f->t;
        f->t += f->per_read;
        return r;
    }
    static void wait_until(void* c, double until) {
        auto* f = (FakeClock*)c;
        ++f->waits;
        if (f->t < until) f->t = until;
    }
    MainClock clock() { return {now, wait_until, this}; }
};

int g_ticks;
void count_tick(int, int) { ++g_ticks; }

class Pacing : public ::testing::Test {
protected:
    void SetUp() override {
        main_sim_time = main_target_time = 0;
        main_lock_fps = 0;
        main_warp = false;
        hud_frame_time_max = 0;
        main_frame_clock = clk.t;
    }
    void TearDown() override {
        main_lock_fps = 0;
        main_warp = false;
    }
    // One frame: the frame's work takes `work` seconds, then the pacing and
    // the due ticks; returns the number of ticks.
    int frame(double work) {
        clk.t += work;
        MainClock c = clk.clock();
        double now = main_time_frame(&c);
        g_ticks = 0;
        return main_run_due_ticks(now, count_tick);
    }
    FakeClock clk;
};

TEST_F(Pacing, LockFpsGivesExactlyFourTicksAFrame) {
    main_lock_fps = 32;
    for (double work : {0.0, 0.001, 0.02, 0.031}) {
        double start = main_frame_clock;
        EXPECT_EQ(frame(work), 4) << work;
        // The frame lasted exactly 1/32 s: it was paced by waiting.
        EXPECT_NEAR(main_frame_clock - start, 1.0 / 32, 1e-9);
    }
    // A frame slower than the lock still steps 1/32 s: the game slows down.
    EXPECT_EQ(frame(0.5), 4);
    EXPECT_NEAR(hud_frame_time_max, 0.5, 1e-9);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(frame(0.01), 4);
}

TEST_F(Pacing, LockWinsOverWarp) {
    main_lock_fps = 32;
    main_warp = true;
    EXPECT_EQ(frame(0), 4);
    EXPECT_EQ(frame(0.2), 4);
}

TEST_F(Pacing, WarpGivesAHundredTicksAFrame) {
    main_warp = true;
    EXPECT_EQ(frame(0), 100);
    EXPECT_EQ(frame(1.0), 100);
    EXPECT_EQ(clk.waits, 0);
}

TEST_F(Pacing, SlowFrameRunsAtMostSixteenTicks) {
    EXPECT_EQ(frame(0.5), 16);
    EXPECT_EQ(frame(10.0), 16);
    // Elapsed time between one and sixteen ticks is followed exactly.
    EXPECT_EQ(frame(3 * kTick), 3);
    EXPECT_NEAR(hud_frame_time_max, 10.0, 1e-9);
}

TEST_F(Pacing, ShortFrameIsStretchedToOneTick) {
    for (double work : {0.0, 0.001, kTick / 2}) {
        double start = main_frame_clock;
        EXPECT_EQ(frame(work), 1) << work;
        EXPECT_GE(main_frame_clock - start, kTick - 1e-12);
    }
    EXPECT_GT(clk.waits, 0);
}

TEST_F(Pacing, FractionalFramesAccumulate) {
    // 1.5 ticks per frame: 1, 2, 1, 2 ... ticks, and never behind the clock.
    int total = 0;
    for (int i = 0; i < 40; ++i) total += frame(1.5 * kTick);
    EXPECT_EQ(total, 60);
    EXPECT_GE(main_sim_time, main_target_time);
    EXPECT_LT(main_sim_time - main_target_time, kTick);
}

TEST_F(Pacing, EventLimitIsTheFramesReading) {
    int sec = 0, usec = 0;
    main_event_limit(12.123, &sec, &usec);
    EXPECT_EQ(sec, 12);
    EXPECT_EQ(usec, 123000);
    main_event_limit(5.0, &sec, &usec);
    EXPECT_EQ(sec, 5);
    EXPECT_EQ(usec, 0);
    main_event_limit(7.9999999, &sec, &usec);
    EXPECT_EQ(sec, 7);
    EXPECT_EQ(usec, 999999);
}

// --- the tick ---

VektEventRing g_ring;
int ring_source(int* code, int* pressed, int sec, int usec) {
    return vekt_event_ring_pop_until(&g_ring, code, pressed, sec, usec);
}

// Every unpaused tick steps the world.
class Tick : public world_suite::WithWorld<> {
protected:
    void SetUp() override {
        world_tick_count = 0;
        std::memset(&g_ring, 0, sizeof g_ring);
        std::memcpy(main_bindings, control_bindings, sizeof main_bindings);
        for (int i = 0; i < CONTROL_BINDING_COUNT; ++i) {
            main_bindings[i].row->key_code = 0x1000 + 1 + i;
            main_bindings[i].row->axis = nullptr;
        }
        menu_key_esc = 0x1001 + 40;
        menu_key_pause = 0x1001 + 41;
        menu_key_cursor_left = VEKT_EVENT_MOUSE_LEFT;
        menu_state = MENU_MAIN;
        main_paused = false;
        main_camera_mode = CAMERA_HELMET;
        main_event_source = ring_source;
        saved_source_ = nullptr;
        main_sim_time = main_target_time = 0;
    }
    void TearDown() override {
        for (int i = 0; i < CONTROL_BINDING_COUNT; ++i) main_bindings[i].row->key_code = 0;
    }
    int key(const ControlRow& r) { return r.key_code; }
    void* saved_source_;
};

TEST_F(Tick, EventsAreTakenUpToTheFramesReading) {
    // Throttle pressed before the reading, at it and after it.
    vekt_event_ring_push(&g_ring, key(control_throttle), 1, 100, 500000);
    vekt_event_ring_push(&g_ring, key(control_left), 1, 100, 750000);
    vekt_event_ring_push(&g_ring, key(control_front_brake), 1, 100, 750001);
    main_target_time = 3 * kTick;
    std::vector<std::vector<float>> seen;
    static std::vector<std::vector<float>>* s_seen;
    s_seen = &seen;
    int n = main_run_due_ticks(100.75, [](int sec, int usec) {
        main_tick(sec, usec);
        s_seen->push_back(std::vector<float>(main_inputs, main_inputs + INPUT_VECTOR_SIZE));
    });
    ASSERT_EQ(n, 3);
    for (const auto& in : seen) {
        // The first tick took both due events; the later ticks keep the values.
        EXPECT_EQ(in[INPUT_THROTTLE], 1.0f);
        EXPECT_EQ(in[INPUT_STEER], 1.0f);
        EXPECT_EQ(in[INPUT_FRONT_BRAKE], 0.0f);
    }
    EXPECT_EQ(g_ring.count, 1);  // the later event waits for the next frame
    EXPECT_EQ(world_tick_count, 3);  // no human viewed: the race runs behind the menu
}

TEST_F(Tick, PauseStopsTheWorldAndDotStepsIt) {
    menu_state = MENU_CLOSED;
    main_paused = true;
    main_tick(1, 0);
    EXPECT_EQ(world_tick_count, 0);
    vekt_event_ring_push(&g_ring, '.', 1, 1, 0);
    vekt_event_ring_push(&g_ring, '.', 0, 1, 0);
    main_tick(1, 0);
    EXPECT_EQ(world_tick_count, 1);
    main_paused = false;
    main_tick(1, 0);
    EXPECT_EQ(world_tick_count, 2);
}

TEST_F(Tick, BindingsFillTheSlotsWithTheirSigns) {
    vekt_event_ring_push(&g_ring, key(control_left), 1, 1, 0);
    vekt_event_ring_push(&g_ring, key(control_right), 1, 1, 0);
    vekt_event_ring_push(&g_ring, key(control_downshift), 1, 1, 0);
    vekt_event_ring_push(&g_ring, key(control_clutch), 1, 1, 0);
    main_tick(1, 0);
    EXPECT_EQ(main_inputs[INPUT_STEER], 0.0f);  // left and right cancel
    EXPECT_EQ(main_inputs[INPUT_SHIFT], -1.0f);
    EXPECT_EQ(main_inputs[INPUT_CLUTCH], 1.0f);
    vekt_event_ring_push(&g_ring, key(control_right), 0, 1, 0);
    vekt_event_ring_push(&g_ring, key(control_clutch), 0, 1, 0);
    main_tick(1, 0);
    EXPECT_EQ(main_inputs[INPUT_STEER], 1.0f);
    EXPECT_EQ(main_inputs[INPUT_CLUTCH], 0.0f);
    EXPECT_EQ(main_inputs[INPUT_SHIFT], -1.0f);
}

TEST_F(Tick, EscTogglesTheMenuAndPauseWorksOnlyWithItClosed) {
    vekt_event_ring_push(&g_ring, menu_key_pause, 1, 1, 0);
    main_tick(1, 0);
    EXPECT_FALSE(main_paused);  // the menu is open: the menu has it
    menu_cursor = 3;
    vekt_event_ring_push(&g_ring, menu_key_esc, 1, 1, 0);
    vekt_event_ring_push(&g_ring, menu_key_esc, 0, 1, 0);
    vekt_event_ring_push(&g_ring, menu_key_pause, 1, 1, 0);
    main_tick(1, 0);
    EXPECT_EQ(menu_state, MENU_CLOSED);
    EXPECT_EQ(menu_cursor, 0);
    EXPECT_TRUE(main_paused);
    vekt_event_ring_push(&g_ring, '\t', 1, 1, 0);
    vekt_event_ring_push(&g_ring, menu_key_esc, 1, 1, 0);
    main_tick(1, 0);
    EXPECT_EQ(main_camera_mode, CAMERA_ORBIT);
    EXPECT_EQ(menu_state, MENU_MAIN);
}

TEST_F(Tick, HumanBikeTakesTheInputsAndTheClutchReengagesIn32Ticks) {
    testenv::set_env("RT_HOME", RT_DIST_DIR);
    fs_reset();
    Bike* bike = bike_create("crf250", 0, "1");
    ASSERT_NE(bike, nullptr);
    bike_reset_pose(bike);
    race_bikes[0] = bike;
    race_slot_kinds[0] = SLOT_HUMAN;
    race_viewed_slot = 0;
    menu_state = MENU_CLOSED;
    main_paused = true;  // the controls still reach the bike

    vekt_event_ring_push(&g_ring, key(control_clutch), 1, 1, 0);
    main_tick(1, 0);
    EXPECT_EQ(bike_get_clutch(bike), 0.0f);
    vekt_event_ring_push(&g_ring, key(control_clutch), 0, 1, 0);
    int ticks = 0;
    while (bike_get_clutch(bike) < 1.0f && ticks < 100) {
        main_tick(1, 0);
        ++ticks;
    }
    EXPECT_EQ(ticks, 32);

    // With a menu open a viewed human's race waits.
    menu_state = MENU_MAIN;
    main_paused = false;
    main_tick(1, 0);
    EXPECT_EQ(world_tick_count, 0);

    race_bikes[0] = nullptr;
    race_slot_kinds[0] = SLOT_PLAYBACK;
    bike_destroy(bike);
    fs_reset();
}

TEST_F(Tick, BracketsWalkTheStandings) {
    menu_state = MENU_CLOSED;
    main_paused = true;
    race_standings_count = 3;
    race_standings[0].slot = 5;
    race_standings[1].slot = 2;
    race_standings[2].slot = 9;
    struct Step {
        int key, viewed_before, viewed_after;
    } steps[] = {
        {'[', 2, 5}, {'[', 5, 5}, {']', 5, 2}, {']', 2, 9}, {']', 9, 9},
        {'[', 7, 9},  // a slot missing from the standings is after the last row
        {']', 7, 9},
    };
    for (const Step& st : steps) {
        race_viewed_slot = st.viewed_before;
        vekt_event_ring_push(&g_ring, st.key, 1, 1, 0);
        main_tick(1, 0);
        EXPECT_EQ(race_viewed_slot, st.viewed_after) << (char)st.key << " from " << st.viewed_before;
    }
    race_standings_count = 0;
    race_viewed_slot = 3;
    vekt_event_ring_push(&g_ring, ']', 1, 1, 0);
    main_tick(1, 0);
    EXPECT_EQ(race_viewed_slot, 3);  // no rows: nothing changes
    race_viewed_slot = 0;
}

TEST_F(Tick, CursorLeftFollowsTheButton) {
    vekt_event_ring_push(&g_ring, VEKT_EVENT_MOUSE_LEFT, 1, 1, 0);
    main_tick(1, 0);
    EXPECT_TRUE(main_left_button_held);
    vekt_event_ring_push(&g_ring, VEKT_EVENT_MOUSE_LEFT, 0, 1, 0);
    main_tick(1, 0);
    EXPECT_FALSE(main_left_button_held);
}

// --- the practice restart, on the generated start track ---

class Practice : public world_suite::WithWorld<> {
protected:
    void SetUp() override {
        testenv::set_env("RT_HOME", RT_DIST_DIR);
        testenv::set_env("XDG_DATA_HOME", user.path().c_str());
        fs_reset();
        track_name = "brackmoor";
        args_practice = 1;
    }
    void TearDown() override {
        race_free();
        if (track_loaded) track_unload();
        args_practice = 0;
        fs_reset();
    }
    void leader_far_ahead() {
        ASSERT_GT(race_standings_count, 0);
        race_standings[0].gates_passed = 100000;
    }
    testenv::TempDir user;
};

TEST_F(Practice, LeaderAtTheFinalLapTurnsTheLineUpAndRestarts) {
    for (int& g : race_lineup) g = GATE_EMPTY;
    race_lineup[3] = GATE_ROBOT;
    race_reset(race_lineup, 0, 0, 0, 1);
    ASSERT_TRUE(track_loaded);
    ASSERT_GT(gates_checkpoint_count, 0u);
    ASSERT_NE(race_bikes[3], nullptr);

    world_tick_count = 77;
    main_practice_restart();  // nobody has done a lap yet
    EXPECT_EQ(world_tick_count, 77);
    EXPECT_NE(race_bikes[3], nullptr);

    leader_far_ahead();
    main_practice_restart();
    EXPECT_EQ(world_tick_count, 0);
    EXPECT_EQ(race_lineup[3], GATE_EMPTY);
    EXPECT_EQ(race_lineup[4], GATE_ROBOT);
    EXPECT_EQ(race_bikes[3], nullptr);
    EXPECT_NE(race_bikes[4], nullptr);

    // A track without gates never restarts.
    size_t saved = gates_checkpoint_count;
    gates_checkpoint_count = 0;
    leader_far_ahead();
    world_tick_count = 77;
    main_practice_restart();
    gates_checkpoint_count = saved;
    EXPECT_EQ(world_tick_count, 77);
    EXPECT_EQ(race_lineup[4], GATE_ROBOT);
}

// --- the start race and the shutdown, without a window ---

int no_events(int*, int*, int, int) { return 0; }

TEST(StartRace, OneRobotRacesBehindTheMainMenuUntilShutdown) {
    testenv::TempDir user;
    testenv::set_env("RT_HOME", RT_DIST_DIR);
    testenv::set_env("XDG_DATA_HOME", user.path().c_str());
    fs_reset();
    track_name = "brackmoor";
    args_demo_file = nullptr;
    menu_state = MENU_CLOSED;
    main_paused = false;
    main_camera_mode = CAMERA_HELMET;
    main_event_source = no_events;

    main_start_race();
    ASSERT_TRUE(track_loaded);
    EXPECT_EQ(menu_state, MENU_MAIN);
    EXPECT_EQ(race_viewed_slot, 0);
    ASSERT_NE(race_bikes[0], nullptr);
    EXPECT_EQ(race_slot_kinds[0], SLOT_ROBOT);
    for (int i = 1; i < RACE_SLOTS; ++i) EXPECT_EQ(race_bikes[i], nullptr) << i;

    // The menu is open and a robot is viewed: the race runs on behind it.
    int start = world_tick_count;
    for (int i = 0; i < 8; ++i) main_tick(0, 0);
    EXPECT_EQ(world_tick_count, start + 8);

    EXPECT_EQ(main_shutdown(), 0);
    EXPECT_FALSE(track_loaded);
    EXPECT_EQ(world_physics, nullptr);
    EXPECT_EQ(world_contact_group, nullptr);
    EXPECT_EQ(race_bikes[0], nullptr);
    fs_reset();
}

TEST(Fatal, OutOfMemoryClosesAndSaysSo) {
    EXPECT_EXIT(
        {
            // No display: the message box goes to standard error only.
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            util_set_fatal_hook(main_fatal_cleanup);
            util_fatal_oom();
        },
        ::testing::ExitedWithCode(1), "Out of virtual memory\n(.|\n)*Error: Out of virtual memory");
}

TEST_F(Practice, BackslashRewindsAPurePlaybackByOneSecond) {
    args_practice = 0;
    std::string file = user.file("race.rtdemo");
    const char* saved_record_file = demo_record_file;
    demo_record_file = file.c_str();
    for (int& g : race_lineup) g = GATE_EMPTY;
    race_lineup[0] = GATE_ROBOT;
    race_reset(race_lineup, 0, 1, 0, 3);
    ASSERT_NE(demo_record_stream, nullptr);
    for (int i = 0; i < 300; ++i) world_step();

    for (int& g : race_lineup) g = GATE_EMPTY;
    args_demo_file = file.c_str();
    race_reset(race_lineup, 1, 0, 0, 10);
    args_demo_file = nullptr;
    demo_record_file = saved_record_file;
    ASSERT_NE(demo_play_stream, nullptr);
    for (int i = 0; i < 200; ++i) world_step();
    int at = world_tick_count;

    menu_state = MENU_CLOSED;
    main_paused = true;
    main_event_source = ring_source;
    std::memset(&g_ring, 0, sizeof g_ring);
    vekt_event_ring_push(&g_ring, '\\', 1, 1, 0);
    main_tick(1, 0);
    EXPECT_EQ(world_tick_count, at - 128);
    vekt_event_ring_push(&g_ring, '\\', 1, 1, 0);
    main_tick(1, 0);
    EXPECT_EQ(world_tick_count, 0);  // never before the start
    main_paused = false;
}

// --- the video stream ---

TEST(Video, FrameIsAP6ImageTopRowFirst) {
    // 3 x 2 pixels, bottom row first as GL reads them; a row of 9 bytes is
    // not a multiple of 4 and must still be packed tightly.
    const uint8_t bottom_up[18] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 10, 10, 10, 20, 20, 20, 30, 30, 30};
    testenv::TempDir dir;
    std::string path = dir.file("video");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_TRUE(main_video_write(f, bottom_up, 3, 2));
    ASSERT_TRUE(main_video_write(f, bottom_up, 3, 2));
    std::fclose(f);
    std::string frame = "P6\n3 2\n255\n";
    frame += std::string((const char*)bottom_up + 9, 9);
    frame += std::string((const char*)bottom_up, 9);
    EXPECT_EQ(testenv::read_file(path), frame + frame);
}

TEST(Video, ClosedReaderEndsTheStream) {
    const uint8_t px[12] = {};
    FILE* f = std::fopen("/dev/full", "wb");
    if (!f) GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(main_video_write(f, px, 2, 2));
    std::fclose(f);
}

// --- start-up pieces ---

// Start-up's hooks, among them the clock the ground's rut colours are
// dithered with: the world's tick count.
TEST(Startup, HooksGiveTheGroundTheWorldsTick) {
    main_install_hooks();
    const int* ground_tick = ground_tick_source;
    util_set_fatal_hook(nullptr);
    race_apply_config_hook = nullptr;
    track_loading_screen_hook = nullptr;
    race_engine_voice_free_hook = nullptr;
    race_engine_voice_create_hook = nullptr;
    ground_tick_source = nullptr;
    EXPECT_EQ(ground_tick, &world_tick_count);
}

TEST(Startup, VideoModeChoices) {
    const VektDisplayMode modes[] = {{1920, 1080, 32}, {1280, 720, 32}, {800, 600, 16}, {640, 480, 32}, {0, 0, 0}};
    main_build_mode_choices(modes);
    ASSERT_EQ(main_mode_count, 5);
    const char* want[] = {"Default Fullscreen", "Windowed", "1920x1080", "1280x720", "640x480"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(main_mode_choices[i], want[i]);
    EXPECT_EQ(main_mode_sizes[0][0], 0);
    EXPECT_EQ(main_mode_sizes[1][1], 0);
    EXPECT_EQ(main_mode_sizes[3][0], 1280);
    EXPECT_EQ(main_mode_sizes[4][1], 480);
    main_build_mode_choices(nullptr);
    EXPECT_EQ(main_mode_count, 2);
    const VektDisplayMode huge[] = {{-2147483647, -2147483647, 8}, {0, 0, 0}};
    main_build_mode_choices(huge);  // a text longer than its room is cut, not overrun
    EXPECT_EQ(main_mode_count, 3);
    EXPECT_LT(std::strlen(main_mode_choices[2]), 22u);
}

class TrackList : public ::testing::Test {
protected:
    void SetUp() override {
        testenv::set_env("XDG_DATA_HOME", user.path().c_str());
        testenv::set_env("RT_HOME", data.path().c_str());
        fs_reset();
        args_debug = 0;
    }
    void TearDown() override {
        fs_reset();
        args_debug = 0;
        track_name = "brackmoor";
    }
    testenv::TempDir user, data;
};

TEST_F(TrackList, NamesFoldersAndSelection) {
    testenv::write_file(data.file("alpha/terrain.hf"), "x");
    testenv::write_file(data.file("alpha/desc"), "Alpha Valley\r\nsecond line\n");
    testenv::write_file(data.file("beta/terrain.hf.gz"), "x");
    testenv::write_file(data.file("gamma/terrain.hf"), "x");
    testenv::write_file(data.file("gamma/desc"), "\nnot the name");
    testenv::write_file(data.file("delta/terrain.hfx"), "x");
    testenv::write_file(data.file("terrain.hf"), "x");
    testenv::write_file(data.file("sub/eps/terrain.hf"), "x");
    testenv::write_file(data.file("sub/eps/desc"), std::string("Alpha Valley\0junk", 17));
    args_debug = 1;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(main_build_track_list(fs_list_names()), 4);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "alpha -> Alpha Valley\nbeta -> beta\ngamma -> \nsub/eps -> Alpha Valley\n");

    track_name = "Alpha Valley";  // a display name becomes its folder
    EXPECT_EQ(main_select_track(2), 0);
    EXPECT_STREQ(track_name, "alpha");
    track_name = "sub/eps";  // a folder shows the first track of its display name
    EXPECT_EQ(main_select_track(2), 0);
    EXPECT_STREQ(track_name, "sub/eps");
    track_name = "";  // the empty display name
    EXPECT_EQ(main_select_track(3), 2);
    EXPECT_STREQ(track_name, "gamma");
    track_name = "nowhere";
    EXPECT_EQ(main_select_track(3), 3);
    EXPECT_STREQ(track_name, "nowhere");
}

TEST_F(TrackList, NoTrackGivesNoEntry) {
    testenv::write_file(data.file("misc/readme"), "x");
    EXPECT_EQ(main_build_track_list(fs_list_names()), 0);
    EXPECT_EQ(main_track_count, 0);
}

}  // namespace
