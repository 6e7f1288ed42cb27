// The HUD: what its needle, gear cell, pit board, results table and minimap
// say, worked out from made-up gate logs; and, under a real GL context, a
// running race on the generated start track drawn with its HUD, each element
// in its corner, leaving the GL state the overlays after it expect.
#include "game/hud.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/config.h"
#include "game/menu.h"
#include "game/view.h"
#include "race/bike.h"
#include "race/race.h"
#include "race/standings.h"
#include "race/world.h"
#include "resources/font.h"
#include "tests/race/bike_fixture.h"
#include "tests/race/course_fixture.h"
#include "tests/support/glcontext.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// --- pure parts ---

TEST(HudDial, NeedleTurnsClockwiseOverThreeQuartersOfTheDial) {
    const struct {
        float rpm, degrees;
    } cases[] = {{0, -135}, {4000, -67.5f}, {8000, 0}, {16000, 135}, {20000, 202.5f}};
    for (const auto& c : cases) EXPECT_NEAR(hud_needle_degrees(c.rpm), c.degrees, 1e-3) << c.rpm;
}

TEST(HudDial, GearCellsReadAcrossThenDown) {
    const float t = 1.0f / 3.0f;
    const struct {
        int gear;
        float u0, v0;
    } cases[] = {{0, 0, 0}, {2, 2 * t, 0}, {3, 0, t}, {5, 2 * t, t}, {8, 2 * t, 2 * t}, {9, 0, 0}};
    for (const auto& c : cases) {
        float uv[4];
        hud_gear_cell(c.gear, uv);
        EXPECT_NEAR(uv[0], c.u0, 1e-6) << c.gear;
        EXPECT_NEAR(uv[1], c.v0, 1e-6) << c.gear;
        EXPECT_NEAR(uv[2], c.u0 + t, 1e-6) << c.gear;
        EXPECT_NEAR(uv[3], c.v0 + t, 1e-6) << c.gear;
    }
}

TEST(HudDial, LapTimesInTenthsAndMilliseconds) {
    const struct {
        float seconds;
        const char *tenths, *millis;
    } cases[] = {
        {0, "0:00.0", "0:00.000"},
        {2.0f, "0:02.0", "0:02.000"},
        {83.5f, "1:23.5", "1:23.500"},
        {125.25f, "2:05.2", "2:05.250"},  // tenths are cut, not rounded
        {3600.125f, "60:00.1", "60:00.125"},
        {-1, "0:00.0", "0:00.000"},
        {1e12f, "35791:23.6", "35791:23.647"},  // held inside an int
    };
    char buf[32];
    for (const auto& c : cases) {
        hud_format_tenths(buf, sizeof buf, c.seconds);
        EXPECT_STREQ(buf, c.tenths) << c.seconds;
        hud_format_millis(buf, sizeof buf, c.seconds);
        EXPECT_STREQ(buf, c.millis) << c.seconds;
    }
}

TEST(HudMinimap, WorldXAndZOverTheTerrainsExtent) {
    Terrain t{};
    t.extent = 1000;
    const float p[3] = {250, 40, 750};
    float u = -1, v = -1;
    ASSERT_TRUE(hud_minimap_point(&t, p, &u, &v));
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.75f);
    const float outside[3] = {-100, 0, 1500};  // off the map: drawn where it lands
    ASSERT_TRUE(hud_minimap_point(&t, outside, &u, &v));
    EXPECT_FLOAT_EQ(u, -0.1f);
    EXPECT_FLOAT_EQ(v, 1.5f);
    t.extent = 0;  // no terrain loaded
    EXPECT_FALSE(hud_minimap_point(&t, p, &u, &v));
}

// A lap race on the made-up course (first lap positions 0..2, each later lap
// three more; positions 2, 5, 8 ... end laps) with bikes set by gate log.
struct HudRace : coursefix::Race {
    Bike* bike(int slot, const char* number, std::initializer_list<int> log, int finished = 1) {
        Bike* b = coursefix::bike_with_log(slot, log, finished);
        std::snprintf(b->number, sizeof b->number, "%s", number);
        return b;
    }
    void SetUp() override {
        coursefix::Race::SetUp();
        race_start_tick = 0;
        // Leader: three laps, lap 2 of 256 ticks (2 s) its best, lap 3 of 444.
        a = bike(4, "12", {100, 200, 300, 400, 500, 556, 700, 800, 1000});
        // Second: two laps, at position 6 64 ticks (0.5 s) after the leader.
        b = bike(1, "7", {110, 210, 320, 420, 520, 600, 764});
        // Third and fourth: inside lap 2, 6 ticks apart at position 2.
        c = bike(9, "305", {150, 260, 384}, 0);
        d = bike(2, "44", {150, 262, 390});
        race_standings_update();
    }
    Bike *a, *b, *c, *d;
};

TEST_F(HudRace, PitBoardLines) {
    ASSERT_EQ(race_standings_count, 4);
    const struct {
        int slot;
        const char *number, *place, *gap, *last, *best;
    } cases[] = {
        {4, "12", "L4 P1", "+0.5 ", "Last - 0:03.4 ", "Best - 0:02.0"},  // the leader's lead is positive
        {1, "7", "L3 P2", "-0.5 ", "Last - 0:02.1 ", "Best - 0:02.1"},   // lap 2 is last and best
        {9, "305", "L2 P3", "-0.5 ", "", ""},                            // no lap 2 yet: neither
        {2, "44", "L2 P4", "-0.0 ", "", ""},                             // 6 ticks behind
        {20, "", "", "", "", ""},                                        // no bike in the slot
    };
    for (const auto& c : cases) {
        HudPitBoard board;
        hud_pit_board(c.slot, &board);
        EXPECT_STREQ(board.number, c.number) << c.slot;
        EXPECT_STREQ(board.place, c.place) << c.slot;
        EXPECT_STREQ(board.gap, c.gap) << c.slot;
        EXPECT_STREQ(board.last, c.last) << c.slot;
        EXPECT_STREQ(board.best, c.best) << c.slot;
    }
    EXPECT_NEAR(hud_pit_gap(2), -6 * world_tick_seconds, 1e-6);
    EXPECT_EQ(hud_standings_position(20), 0);
}

TEST_F(HudRace, AloneOnTheTrackTheGapIsZero) {
    coursefix::free_all_bikes();
    bike(3, "1", {100, 200, 300, 400});
    race_standings_update();
    ASSERT_EQ(race_standings_count, 1);
    HudPitBoard board;
    hud_pit_board(3, &board);
    EXPECT_STREQ(board.place, "L2 P1");
    EXPECT_STREQ(board.gap, "+0.0 ");
    HudResults r;
    hud_results(3, &r);
    ASSERT_EQ(r.line_count, 1);
    EXPECT_STREQ(r.lines[0].gap, "  0.000");
}

TEST_F(HudRace, BestLapSkipsLapsWithoutATime) {
    // Lap 2 has no time (its start was not logged): lap 3 takes its place,
    // and a faster lap 4 beats lap 3; lap 1 never counts however fast.
    coursefix::set_log(a, {1, 2, -1, 400, 500, 600, 700, 800, 900, 950, 980, 1000});
    EXPECT_EQ(hud_best_lap(a), 4);
    coursefix::set_log(a, {1, 2, 3, 400, 500, 600});
    EXPECT_EQ(hud_best_lap(a), 2);
    coursefix::set_log(a, {1, 2, 3});
    EXPECT_EQ(hud_best_lap(a), 2);
}

TEST_F(HudRace, NothingShowsBeforeTheLeaderFinishes) {
    a->finished = 0;
    HudResults r;
    hud_results(4, &r);
    EXPECT_FALSE(r.shown);
    EXPECT_EQ(r.line_count, 0);
    race_standings_count = 0;
    a->finished = 1;
    hud_results(4, &r);
    EXPECT_FALSE(r.shown);
}

TEST_F(HudRace, UnofficialTableHasTheFinishedRidersInStandingsOrder) {
    HudResults r;
    hud_results(1, &r);
    ASSERT_TRUE(r.shown);
    EXPECT_FALSE(r.official);
    EXPECT_STREQ(r.title, "Unofficial Results");
    const struct {
        int slot;
        bool viewed;
        const char *number, *laps, *gap, *best, *best_lap;
    } want[] = {
        {4, false, " 12", "L3", "  0.000", "0:02.000", "(2)"},
        {1, true, "  7", "L2", "  0.500", "0:02.187", "(2)"},
        // slot 9 has not finished: no line; slot 2's gap is to it
        {2, false, " 44", "L1", "  0.047", "0:00.000", "(2)"},
    };
    ASSERT_EQ(r.line_count, 3);
    for (int i = 0; i < 3; ++i) {
        const HudResultLine& l = r.lines[i];
        EXPECT_EQ(l.slot, want[i].slot) << i;
        EXPECT_EQ(l.viewed, want[i].viewed) << i;
        EXPECT_STREQ(l.number, want[i].number) << i;
        EXPECT_STREQ(l.laps, want[i].laps) << i;
        EXPECT_STREQ(l.gap, want[i].gap) << i;
        EXPECT_STREQ(l.best, want[i].best) << i;
        EXPECT_STREQ(l.best_lap, want[i].best_lap) << i;
    }
    EXPECT_EQ(r.penalty_count, 0);
}

TEST_F(HudRace, OfficialTableWithItsPenaltyLines) {
    c->finished = 1;
    Bike* e = bike(5, "9", {});  // passed no gate: no penalty to show
    race_standings_update();     // everybody finished: official results
    ASSERT_EQ(race_results_final, 1);
    ASSERT_EQ(race_standings_count, 5);
    // The official rows as the cutting penalties left them.
    race_results[0] = {4, 9, 1000 + 64};  // half a second, no lap
    race_results[1] = {9, 3, 384};        // clean
    race_results[2] = {1, 1, 764 + 256};  // two laps and two seconds
    race_results[3] = {2, 0, 390 + 128};  // one lap and a second
    race_results[4] = {e->slot, 0, 0};
    HudResults r;
    hud_results(2, &r);
    ASSERT_TRUE(r.shown);
    EXPECT_TRUE(r.official);
    EXPECT_STREQ(r.title, "Final Results");
    ASSERT_EQ(r.line_count, 5);
    const int slots[] = {4, 9, 1, 2, 5};
    const char* laps[] = {"L3", "L1", "L0", "L0", "L0"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r.lines[i].slot, slots[i]) << i;
        EXPECT_STREQ(r.lines[i].laps, laps[i]) << i;
        EXPECT_EQ(r.lines[i].viewed, slots[i] == 2) << i;
    }
    // The gaps still come from the live standings at the same index.
    EXPECT_STREQ(r.lines[0].gap, "  0.000");
    EXPECT_STREQ(r.lines[1].gap, "  0.500");
    ASSERT_EQ(r.penalty_count, 3);
    EXPECT_STREQ(r.penalties[0], " 12 penalized 0.50 seconds for cutting track");
    EXPECT_STREQ(r.penalties[1], "  7 penalized 2 laps 2.00 seconds for cutting track");
    EXPECT_STREQ(r.penalties[2], " 44 penalized 1 lap 1.00 seconds for cutting track");
}

// --- drawing ---

using bike_fixture::DataEnvironment;

// An offscreen colour and depth target of 640 x 480 in the test's context
// (the test window itself is small).
struct Offscreen {
    PFNGLGENFRAMEBUFFERSEXTPROC gen_framebuffers = nullptr;
    PFNGLBINDFRAMEBUFFEREXTPROC bind_framebuffer = nullptr;
    PFNGLGENRENDERBUFFERSEXTPROC gen_renderbuffers = nullptr;
    PFNGLBINDRENDERBUFFEREXTPROC bind_renderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEEXTPROC renderbuffer_storage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC framebuffer_renderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC check_status = nullptr;
    GLuint fbo = 0, buffers[2] = {0, 0};

    bool open(int w, int h) {
        if (!SDL_GL_ExtensionSupported("GL_EXT_framebuffer_object")) return false;
        auto get = [](const char* name) { return SDL_GL_GetProcAddress(name); };
        gen_framebuffers = (PFNGLGENFRAMEBUFFERSEXTPROC)get("glGenFramebuffersEXT");
        bind_framebuffer = (PFNGLBINDFRAMEBUFFEREXTPROC)get("glBindFramebufferEXT");
        gen_renderbuffers = (PFNGLGENRENDERBUFFERSEXTPROC)get("glGenRenderbuffersEXT");
        bind_renderbuffer = (PFNGLBINDRENDERBUFFEREXTPROC)get("glBindRenderbufferEXT");
        renderbuffer_storage = (PFNGLRENDERBUFFERSTORAGEEXTPROC)get("glRenderbufferStorageEXT");
        framebuffer_renderbuffer = (PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC)get("glFramebufferRenderbufferEXT");
        check_status = (PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC)get("glCheckFramebufferStatusEXT");
        if (!gen_framebuffers || !bind_framebuffer || !gen_renderbuffers || !bind_renderbuffer ||
            !renderbuffer_storage || !framebuffer_renderbuffer || !check_status)
            return false;
        gen_framebuffers(1, &fbo);
        bind_framebuffer(GL_FRAMEBUFFER_EXT, fbo);
        gen_renderbuffers(2, buffers);
        bind_renderbuffer(GL_RENDERBUFFER_EXT, buffers[0]);
        renderbuffer_storage(GL_RENDERBUFFER_EXT, GL_RGBA8, w, h);
        framebuffer_renderbuffer(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, buffers[0]);
        bind_renderbuffer(GL_RENDERBUFFER_EXT, buffers[1]);
        renderbuffer_storage(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT16, w, h);
        framebuffer_renderbuffer(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, buffers[1]);
        return check_status(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    }
};

// A two-robot race on the start track with its HUD drawn offscreen.
// Textures are cached by name for the program's life, so every test of the
// suite draws in the one context they were made in.
class HudGl : public testenv::GlTest {
protected:
    static constexpr int w = 640, h = 480;
    std::vector<unsigned char> pixels;
    static inline void* shared_window = nullptr;
    static inline void* shared_context = nullptr;
    static inline Offscreen offscreen;

    static void TearDownTestSuite() {
        if (shared_context) {
            SDL_GL_MakeCurrent(static_cast<SDL_Window*>(shared_window), nullptr);
            SDL_GL_DeleteContext(static_cast<SDL_GLContext>(shared_context));
        }
        if (shared_window) SDL_DestroyWindow(static_cast<SDL_Window*>(shared_window));
        shared_window = shared_context = nullptr;
    }

    void SetUp() override {
        if (shared_context) {
            window_ = shared_window;
            context_ = shared_context;
            SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window_), static_cast<SDL_GLContext>(context_));
        } else {
            GlTest::SetUp();
            if (IsSkipped()) return;
            shared_window = window_;
            shared_context = context_;
            if (!offscreen.open(w, h)) GTEST_SKIP() << "no offscreen target";
        }
        if (!offscreen.fbo) GTEST_SKIP() << "no offscreen target";
        pixels.assign(size_t(w) * h * 3, 0);
        font_load_all();
        hud_load_textures();
        track_name = "brackmoor";
        world_tick_count = 0;
        int lineup[RACE_SLOTS] = {};
        lineup[0] = lineup[1] = GATE_ROBOT;
        race_reset(lineup, 0, 0, 0, 3);
        race_viewed_slot = 0;
        for (int i = 0; i < 64; ++i) world_step();
        hud_message[0] = 0;
        config_draw_fps = 0;
        args_debug = 0;
        menu_lean_indicator.current = 0;
    }
    void TearDown() override {
        if (!IsSkipped()) {
            race_free();
            if (world_contact_group) dJointGroupEmpty(world_contact_group);
            if (track_loaded) track_unload();
            font_clear(&font_main);
            font_clear(&font_digits);
            font_clear(&font_digits_condensed);
            hud_tach_texture = hud_shifter_texture = hud_pitboard_texture = 0;
            menu_lean_indicator.current = 1;
        }
        // The context stays for the suite's next test (TearDownTestSuite).
        window_ = context_ = nullptr;
    }
    // The view cleared to magenta, left as the scene leaves it, and the HUD.
    void draw(int slot) {
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        view_set_projection((float)w, (float)h);
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        glDisable(GL_LIGHTING);
        hud_draw(slot);
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        if (const char* dump = std::getenv("RT_HUD_DUMP")) {
            FILE* f = std::fopen(dump, "wb");
            std::fprintf(f, "P6\n%d %d\n255\n", w, h);
            for (int y = 0; y < h; ++y) std::fwrite(at(0, y), 1, size_t(w) * 3, f);
            std::fclose(f);
        }
    }
    // Pixel (x, y), y from the top.
    const unsigned char* at(int x, int y) const { return &pixels[(size_t(h - 1 - y) * w + x) * 3]; }
    // The pixel under a point of the overlay plane.
    const unsigned char* plane(float x, float y) const {
        int px = (int)((x / view_half_extent_x + 1) * 0.5f * w);
        int py = (int)((1 - y / view_half_extent_y) * 0.5f * h);
        px = std::min(std::max(px, 0), w - 1);
        py = std::min(std::max(py, 0), h - 1);
        return at(px, py);
    }
    static bool magenta(const unsigned char* p) { return p[0] == 255 && p[1] == 0 && p[2] == 255; }
    static bool needle_red(const unsigned char* p) { return p[0] > 150 && p[1] < 40 && p[2] < 40; }
    // Pixels of the plane's box x0..x1, y0..y1 that pass the test.
    template <typename F>
    int count(float x0, float y0, float x1, float y1, F test) const {
        int n = 0;
        const int steps = 40;
        for (int i = 0; i <= steps; ++i)
            for (int j = 0; j <= steps; ++j)
                n += test(plane(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * j / steps));
        return n;
    }
    // A point of the dial at radius r (dial units) and clockwise angle a.
    void dial(float r, float degrees, float* x, float* y) const {
        float a = degrees * 3.14159265f / 180;
        *x = view_half_extent_x - 0.25f + 0.25f * r * std::sin(a);
        *y = -view_half_extent_y + 0.25f + 0.25f * r * std::cos(a);
    }
};

TEST_F(HudGl, EachElementInItsCornerAndTheGlStateLeftForTheOverlays) {
    ASSERT_TRUE(track_loaded);
    ASSERT_NE(track_map_texture, 0);
    ASSERT_NE(hud_tach_texture, 0);
    ASSERT_NE(hud_shifter_texture, 0);
    ASSERT_NE(hud_pitboard_texture, 0);
    Bike* bike = race_bikes[0];
    ASSERT_NE(bike, nullptr);
    std::snprintf(hud_message, sizeof hud_message, "HUD MESSAGE LINE");
    hud_frame_time_max = 0.02;
    // The needle straight up.
    bike->engine_speed = 8000 * 2 * 3.14159265f / 60;

    draw(0);
    const float hx = view_half_extent_x, hy = view_half_extent_y;

    // Tachometer: the needle up the dial, not down it; the gear cell at the centre.
    float x, y;
    dial(0.45f, 0, &x, &y);
    EXPECT_TRUE(needle_red(plane(x, y)));
    dial(0.45f, 180, &x, &y);
    EXPECT_FALSE(needle_red(plane(x, y)));
    EXPECT_FALSE(magenta(plane(hx - 0.25f, -hy + 0.25f)));
    // Pit board: the white board with black writing on it.
    auto white = [](const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
    auto black = [](const unsigned char* p) { return p[0] < 60 && p[1] < 60 && p[2] < 60; };
    EXPECT_GT(count(-hx + 0.05f, -hy + 0.15f, -hx + 0.6f, -hy + 0.5f, white), 300);
    EXPECT_GT(count(-hx + 0.25f, -hy + 0.3f, -hx + 0.6f, -hy + 0.5f, black), 20);
    // Minimap: the map in the top-right square, the viewed rider's arrow red.
    EXPECT_GT(count(hx - 0.5f, hy - 0.5f, hx, hy, [](const unsigned char* p) { return !magenta(p); }), 200);
    const dReal* r = dBodyGetPosition(bike_get_rider_body(bike));
    const float at_rider[3] = {(float)r[0], (float)r[1], (float)r[2]};
    float u, v;
    ASSERT_TRUE(hud_minimap_point(track_terrain, at_rider, &u, &v));
    int red = count(hx - 0.5f + 0.5f * u - 0.015f, hy - 0.5f * v - 0.015f, hx - 0.5f + 0.5f * u + 0.015f,
                    hy - 0.5f * v + 0.015f, needle_red);
    EXPECT_GT(red, 0);
    // Text column: the message on the top line, white.
    const float d = 2 * hy / 35;
    EXPECT_GT(count(-hx, hy - d, -hx + 6 * d, hy, white), 10);
    // Nothing in the middle while the lean indicator is off, and the results
    // table does not show before the leader finishes.
    EXPECT_EQ(count(-0.7f, -0.5f, 0.7f, 0.5f, [](const unsigned char* p) { return !magenta(p); }), 0);
    EXPECT_EQ(count(-hx + 4 * d, hy - 12 * d, -hx + 10 * d, hy - 3 * d, [](const unsigned char* p) {
                  return !magenta(p);
              }), 0);
    // The text column reset the frame-time record.
    EXPECT_EQ(hud_frame_time_max, 0);

    // The GL state the overlays after the HUD rely on.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    GLint mode = 0, depth = 0, func = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(func, GL_ALWAYS);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    GLfloat m[16], p[16], projection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    view_set_projection((float)w, (float)h);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
        EXPECT_EQ(p[i], projection[i]) << i;
    }
}

TEST_F(HudGl, NeedleFollowsTheEngine) {
    Bike* bike = race_bikes[0];
    ASSERT_NE(bike, nullptr);
    const struct {
        float rpm, degrees;
    } cases[] = {{0, -135}, {16000, 135}, {4000, -67.5f}};
    for (const auto& c : cases) {
        bike->engine_speed = c.rpm * 2 * 3.14159265f / 60;
        draw(0);
        float x, y;
        dial(0.45f, c.degrees, &x, &y);
        EXPECT_TRUE(needle_red(plane(x, y))) << c.rpm;
        dial(0.45f, c.degrees + 90, &x, &y);
        EXPECT_FALSE(needle_red(plane(x, y))) << c.rpm;
    }
}

TEST_F(HudGl, WithoutABikeOnlyTheMinimapAndTheTextColumn) {
    std::snprintf(hud_message, sizeof hud_message, "HUD MESSAGE LINE");
    draw(7);  // no bike in slot 7
    const float hx = view_half_extent_x, hy = view_half_extent_y;
    auto drawn = [](const unsigned char* p) { return !magenta(p); };
    EXPECT_EQ(count(hx - 0.5f, -hy, hx, -hy + 0.5f, drawn), 0);       // no dial
    EXPECT_EQ(count(-hx, -hy, -hx + 0.667f, -hy + 0.55f, drawn), 0);  // no pit board
    EXPECT_GT(count(hx - 0.5f, hy - 0.5f, hx, hy, drawn), 200);       // the map
    const float d = 2 * hy / 35;
    EXPECT_GT(count(-hx, hy - d, -hx + 6 * d, hy, drawn), 10);  // the message
    // Without the map image the minimap goes too.
    const int map = track_map_texture;
    track_map_texture = 0;
    draw(7);
    track_map_texture = map;
    EXPECT_EQ(count(hx - 0.5f, hy - 0.5f, hx, hy, drawn), 0);
}

TEST_F(HudGl, LeanIndicatorWedgeAndWarning) {
    Bike* bike = race_bikes[0];
    ASSERT_NE(bike, nullptr);
    menu_lean_indicator.current = 1;
    dBodyID rider = bike_get_rider_body(bike);
    // Rolled about the forward axis so that the ground's normal leans toward
    // the rider's +x: the wedge rises left of the centre.
    const float upright = hud_lean_angle(bike, track_terrain);
    const struct {
        float roll;
        bool left, warn;
    } cases[] = {{0.5f, true, false}, {-0.5f, false, false}, {0.9f, true, true}, {-0.9f, false, true}};
    for (const auto& c : cases) {
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 0, 1, c.roll);
        dBodySetRotation(rider, R);
        EXPECT_NEAR(hud_lean_angle(bike, track_terrain) - upright, c.roll, 0.05) << c.roll;
        draw(0);
        // Just above the horizontal, at radius 0.9 where the band is darkest.
        auto shaded = [&](float side) {
            const unsigned char* p = plane(side * 0.9f * std::cos(0.15f), 0.9f * std::sin(0.15f));
            return !magenta(p) ? p : nullptr;
        };
        const unsigned char* in = shaded(c.left ? -1.0f : 1.0f);
        ASSERT_NE(in, nullptr) << c.roll;
        EXPECT_EQ(shaded(c.left ? 1.0f : -1.0f), nullptr) << c.roll;
        // Red over magenta keeps its red; black darkens it.
        EXPECT_EQ(in[0] == 255, c.warn) << c.roll;
        EXPECT_LT(in[2], 250) << c.roll;
    }
}

TEST_F(HudGl, ResultsTableShowsOnceTheLeaderFinished) {
    ASSERT_GE(race_standings_count, 1);
    Bike* leader = race_bikes[race_standings[0].slot];
    ASSERT_NE(leader, nullptr);
    leader->finished = 1;
    draw(0);
    leader->finished = 0;
    const float hx = view_half_extent_x, hy = view_half_extent_y, d = 2 * hy / 35;
    // The table's dark band behind the title and the column heads.
    auto dark = [](const unsigned char* p) { return p[0] < 240 && p[0] > 150 && p[1] < 20; };
    EXPECT_GT(count(-hx + 1 * d, hy - 1.6f * d, -hx + 16 * d, hy - 1.3f * d, dark), 100);
}

TEST_F(HudGl, PausedCentredOnTheSecondOfThirtyLines) {
    draw(7);
    glClear(GL_COLOR_BUFFER_BIT);
    hud_draw_paused();
    glFinish();
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    const float hx = view_half_extent_x, hy = view_half_extent_y, s = 2 * hy / 30;
    auto drawn = [](const unsigned char* p) { return !magenta(p); };
    EXPECT_GT(count(-0.2f, hy - 2 * s, 0.2f, hy - s, drawn), 20);
    EXPECT_EQ(count(-hx, hy - 2 * s, -0.3f * hx, hy, drawn), 0);
    EXPECT_EQ(count(0.3f * hx, hy - 2 * s, hx, hy, drawn), 0);
    EXPECT_EQ(count(-hx, -hy, hx, hy - 2.2f * s, drawn), 0);
}

}  // namespace
