#include "platform/vekt_window.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/host/host_gl.h"
#include "platform/host/host_input.h"
#include "platform/host/host_window.h"
#include "platform/host/host_sys.h"
#include "platform/vekt_device.h"
#include "platform/vekt_gl.h"
#include "tests/support/testenv.h"

// Last: the X11 headers behind it define names that clash with the ones above.
#include <SDL_syswm.h>

namespace {

// Runs an xdotool command, again when the display is briefly busy; true when it worked.
bool xdo(const std::string& args) {
    std::string cmd = "timeout 20 xdotool " + args + " >/dev/null 2>&1";
    for (int i = 0; i < 3; i++)
        if (std::system(cmd.c_str()) == 0) return true;
    return false;
}

// ---- without a display ----

TEST(VektModes, ListDropsOddDepthsAndCollapsesRefreshRates) {
    const HostDisplayMode modes[] = {
        {1024, 768, 32, 60}, {1024, 768, 32, 75}, {800, 600, 4, 60}, {800, 600, 16, 60},
        {640, 480, 24, 60},  {640, 480, 12, 60},  {800, 600, 16, 85}, {640, 480, 8, 60},
        {640, 480, 15, 60},
    };
    VektDisplayMode out[10];
    int n = vekt_display_modes_from(modes, 9, out);
    const VektDisplayMode want[] = {{1024, 768, 32}, {800, 600, 16}, {640, 480, 24}, {640, 480, 8}, {640, 480, 15}};
    ASSERT_EQ(n, 5);
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(out[i].width, want[i].width) << i;
        EXPECT_EQ(out[i].height, want[i].height) << i;
        EXPECT_EQ(out[i].bits, want[i].bits) << i;
    }
    EXPECT_EQ(out[5].width | out[5].height | out[5].bits, 0);
}

TEST(VektModes, FullscreenChoice) {
    const VektDisplayMode three[] = {{640, 480, 32}, {1024, 768, 32}, {800, 600, 32}, {0, 0, 0}};
    const VektDisplayMode two[] = {{1280, 720, 32}, {1024, 768, 32}, {0, 0, 0}};
    const VektDisplayMode ties[] = {{900, 700, 16}, {1000, 600, 16}, {800, 800, 32}, {0, 0, 0}};
    struct Case { const VektDisplayMode* list; int w, h; bool found; int mw, mh; };
    const Case cases[] = {
        {three, 800, 600, true, 800, 600},
        {three, 640, 480, true, 640, 480},
        {three, 1000, 500, true, 1024, 768},
        {three, 1280, 1024, false, 0, 0},  // none large enough: the desktop
        {two, 800, 600, true, 1024, 768},  // sum 1792 against 2000
        {ties, 800, 600, true, 900, 700},  // equal sums: the first row
        {three, 0, 0, false, 0, 0},        // 0 x 0: the desktop
        {three, 800, 0, false, 0, 0},
        {nullptr, 800, 600, false, 0, 0},
    };
    for (const Case& c : cases) {
        int mw = 0, mh = 0;
        EXPECT_EQ(vekt_display_mode_choose(c.list, c.w, c.h, &mw, &mh) == 1, c.found) << c.w << "x" << c.h;
        if (c.found) {
            EXPECT_EQ(mw, c.mw);
            EXPECT_EQ(mh, c.mh);
        }
    }
}

TEST(VektGlFormat, ColourDepthRequest) {
    struct Case { int flags, colour; };
    const Case cases[] = {{32, 24}, {16, 16}, {24, 24}, {32 | VEKT_WINDOW_FULLSCREEN, 24}};
    for (const Case& c : cases) {
        HostGlFormat f;
        vekt_gl_format_request(&f, c.flags, 0, 16, 8, 0);
        EXPECT_EQ(f.colour_bits, c.colour);
        EXPECT_EQ(f.depth_bits, 16);
        EXPECT_EQ(f.stencil_bits, 8);
        EXPECT_EQ(f.double_buffer, 1);
    }
}

// ---- with a display: a real window, served by its own thread or by the test ----

class VektWindowTest : public ::testing::TestWithParam<bool> {
protected:
    testenv::TempDir dir;
    VektWindow* win = nullptr;
    // Unique on the display, which parallel suites share.
    std::string title = "Rutline test " + std::to_string(getpid());

    void SetUp() override {
        if (!host_video_init()) GTEST_SKIP() << "no display";
        vekt_log_reset();
        testenv::set_env("VEKT_LOGFILE", dir.file("log").c_str());
        testenv::set_env("VEKT_OPTIONS", GetParam() ? "[threaded:yes]" : "[threaded:no]");
        vekt_options_reset();
        vekt_window_reset_options();
        win = vekt_gl_window_open(title.c_str(), 320, 240, 24, 0, 16, 0, 0);
        ASSERT_NE(win, nullptr);
    }
    void TearDown() override {
        vekt_gl_window_close(win);
        vekt_log_reset();
        testenv::set_env("VEKT_LOGFILE", nullptr);
        testenv::set_env("VEKT_OPTIONS", nullptr);
        vekt_options_reset();
        vekt_window_reset_options();
    }
    std::string log() { return testenv::read_file(dir.file("log")); }
    SDL_Window* sdl() { return static_cast<SDL_Window*>(host_window_native(win->handle)); }

    // Lets the window's messages be handled until done() holds; false when it never does.
    bool until(const std::function<bool()>& done, int seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            vekt_pump_messages(win);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The size a frame sees, or 0 x 0 when there is no frame to draw.
    std::pair<int, int> frame_size() {
        VektSurface* s = vekt_gl_begin_frame(win);
        if (!s) return {0, 0};
        std::pair<int, int> size = {s->width, s->height};
        EXPECT_EQ(vekt_gl_end_frame(win), 1);
        return size;
    }
    struct Ev {
        int code, pressed;
    };
    std::vector<Ev> events_until(size_t n) {
        std::vector<Ev> got;
        until([&] {
            int sec, usec, code, pressed;
            vekt_time(&sec, &usec);
            while (vekt_window_get_event(win, &code, &pressed, sec, usec)) got.push_back({code, pressed});
            return got.size() >= n;
        });
        return got;
    }
    void push_key(SDL_Scancode sc, bool down, int repeat = 0, Uint16 mod = 0) {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(sdl());
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
};

TEST_P(VektWindowTest, OpensWithTitleAndGivesFramesUnderTheLock) {
    EXPECT_EQ(std::string(SDL_GetWindowTitle(sdl())), title);
    EXPECT_EQ(win->title_text, title);
    EXPECT_EQ((win->flags & VEKT_FLAG_THREADED) != 0, GetParam());
    ASSERT_TRUE(until([&] { return host_window_visible(win->handle); }));
    VektSurface* s = vekt_gl_begin_frame(win);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 320);
    EXPECT_EQ(s->height, 240);
    EXPECT_EQ(s->pixels, nullptr);
    EXPECT_EQ(s->pitch, 0);
    // Another thread cannot take the frame lock while the frame is drawn.
    int taken = -1;
    std::thread([&] {
        taken = vekt_mutex_try_lock(win->frame_lock);
        if (taken) vekt_mutex_unlock(win->frame_lock);
    }).join();
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(vekt_gl_end_frame(win), 1);
    std::thread([&] {
        taken = vekt_mutex_try_lock(win->frame_lock);
        if (taken) vekt_mutex_unlock(win->frame_lock);
    }).join();
    EXPECT_EQ(taken, 1);
    HostGlFormat f;
    ASSERT_EQ(host_gl_current_format(&f), 1);
    EXPECT_GE(f.depth_bits, 16);
    std::string text = log();
    EXPECT_NE(text.find(GetParam() ? "threaded: [on]" : "threaded: [off]"), std::string::npos) << text;
    EXPECT_NE(text.find("Creating OpenGL context\n"), std::string::npos);
}

TEST_P(VektWindowTest, ResizeIsSeenAtTheNextFrame) {
    ASSERT_TRUE(until([&] { return frame_size() == std::make_pair(320, 240); }));
    VektSurface* s = vekt_gl_begin_frame(win);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vekt_window_set_mode(win, 400, 300, 0), 1);
    // Messages handled in the middle of the frame do not change it.
    for (int i = 0; i < 20; i++) vekt_pump_messages(win);
    EXPECT_EQ(s->width, 320);
    EXPECT_EQ(s->height, 240);
    EXPECT_EQ(vekt_gl_end_frame(win), 1);
    EXPECT_TRUE(until([&] { return frame_size() == std::make_pair(400, 300); }));
    EXPECT_EQ(win->client_width, 400);
    EXPECT_EQ(win->client_height, 300);
}

TEST_P(VektWindowTest, SuspendedWindowGivesNoSurface) {
    ASSERT_TRUE(until([&] { return frame_size().first > 0; }));
    vekt_set_suspended(win, 1);
    EXPECT_EQ(vekt_gl_begin_frame(win), nullptr);
    EXPECT_EQ(vekt_mutex_try_lock(win->frame_lock), 1);  // no lock left behind
    vekt_mutex_unlock(win->frame_lock);
    vekt_set_suspended(win, 0);
    EXPECT_NE(frame_size().first, 0);
    // Sizing or moving the window suspends drawing until it ends.
    HostMsg start = {HOST_MSG_SIZEMOVE_START, 0, 0, host_time_ms()};
    HostMsg end = {HOST_MSG_SIZEMOVE_END, 0, 0, host_time_ms()};
    vekt_window_proc(win, &start);
    EXPECT_EQ(vekt_gl_begin_frame(win), nullptr);
    vekt_window_proc(win, &end);
    EXPECT_NE(frame_size().first, 0);
}

// The window system hides the window (another program unmaps it).
TEST_P(VektWindowTest, HiddenWindowGivesNoSurface) {
    ASSERT_TRUE(until([&] { return frame_size().first > 0; }));
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl(), &info) || info.subsystem != SDL_SYSWM_X11) GTEST_SKIP() << "not X11";
    std::string id = " " + std::to_string(static_cast<unsigned long>(info.info.x11.window));
    if (!xdo("windowunmap" + id)) GTEST_SKIP() << "no xdotool";
    EXPECT_TRUE(until([&] { return frame_size().first == 0; }));
    ASSERT_TRUE(xdo("windowmap" + id));
    EXPECT_TRUE(until([&] { return frame_size().first > 0; }));
}

TEST_P(VektWindowTest, KeysCharactersAndButtonsArriveStamped) {
    int sec0, usec0;
    vekt_time(&sec0, &usec0);
    push_key(SDL_SCANCODE_RCTRL, true);
    push_key(SDL_SCANCODE_RCTRL, true, 1);  // auto-repeat: another press
    push_key(SDL_SCANCODE_RCTRL, false);
    push_key(SDL_SCANCODE_LCTRL, true);
    push_key(SDL_SCANCODE_UP, true);
    push_key(SDL_SCANCODE_X, true, 0, KMOD_LALT);  // Alt combinations give nothing
    push_key(SDL_SCANCODE_F10, true);
    push_key(SDL_SCANCODE_BACKSPACE, true);
    // Keys whose characters text input never gives.
    push_key(SDL_SCANCODE_TAB, true);
    push_key(SDL_SCANCODE_RETURN, true);
    push_key(SDL_SCANCODE_ESCAPE, true);
    push_key(SDL_SCANCODE_KP_ENTER, true);
    push_key(SDL_SCANCODE_DELETE, true);
    SDL_Event t;
    SDL_zero(t);
    t.type = SDL_TEXTINPUT;
    t.text.windowID = SDL_GetWindowID(sdl());
    strcpy(t.text.text, "a\xc3\xa9\xe2\x82\xac");  // a, e acute, and a euro sign outside 8 bits
    SDL_PushEvent(&t);
    SDL_Event b;
    SDL_zero(b);
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.windowID = SDL_GetWindowID(sdl());
    b.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&b);
    const Ev want[] = {
        {0x111D, 1}, {0x111D, 1}, {0x111D, 0}, {0x101D, 1}, {0x1148, 1}, {0x100E, 1}, {8, 1},
        {0x100F, 1}, {9, 1},      {0x101C, 1}, {13, 1},     {0x1001, 1}, {27, 1},     {0x111C, 1},
        {13, 1},     {0x1153, 1}, {127, 1},    {'a', 1},    {0xE9, 1},   {0x2002, 1},
    };
    const size_t wanted = sizeof want / sizeof want[0];
    std::vector<Ev> got = events_until(wanted);
    ASSERT_EQ(got.size(), wanted);
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].code, want[i].code) << i;
        EXPECT_EQ(got[i].pressed, want[i].pressed) << i;
    }
    // Stamps: the time the key was pressed, on the library clock.
    int sec1, usec1;
    vekt_time(&sec1, &usec1);
    push_key(SDL_SCANCODE_A, true);
    EXPECT_TRUE(until([&] {
        vekt_mutex_lock(win->event_lock);
        int n = win->events.count;
        vekt_mutex_unlock(win->event_lock);
        return n > 0;
    }));
    int sec2, usec2;
    vekt_time(&sec2, &usec2);
    int code = 0, pressed = 0, sec = 0, usec = 0;
    vekt_mutex_lock(win->event_lock);
    int got_one = vekt_event_ring_pop(&win->events, &code, &pressed, &sec, &usec);
    vekt_mutex_unlock(win->event_lock);
    ASSERT_EQ(got_one, 1);
    EXPECT_EQ(code, 0x101E);
    // Both clocks count whole milliseconds: allow one either way.
    long long ts = sec * 1000LL + usec / 1000, t1 = sec1 * 1000LL + usec1 / 1000, t2 = sec2 * 1000LL + usec2 / 1000;
    EXPECT_GE(ts, t1 - 1) << code;
    EXPECT_LE(ts, t2 + 1) << code;
}

// Real key presses through the X server: scan codes of the keyboard, characters
// from the layout.
TEST_P(VektWindowTest, KeysTypedOnTheDisplay) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl(), &info) || info.subsystem != SDL_SYSWM_X11) GTEST_SKIP() << "not X11";
    std::string id = std::to_string(static_cast<unsigned long>(info.info.x11.window));
    ASSERT_TRUE(until([&] { return frame_size().first > 0; }));
    if (!xdo("key --window " + id + " --delay 0 b Delete Right")) GTEST_SKIP() << "no xdotool";
    const Ev want[] = {{0x1030, 1}, {'b', 1}, {0x1030, 0}, {0x1153, 1}, {127, 1}, {0x1153, 0}, {0x114D, 1}, {0x114D, 0}};
    std::vector<Ev> got = events_until(8);
    ASSERT_EQ(got.size(), 8u);
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].code, want[i].code) << i;
        EXPECT_EQ(got[i].pressed, want[i].pressed) << i;
    }
}

// The cursor device reads the pointer in client pixels; the mouse device counts
// motion and reports its buttons beside the window's own button events.
TEST_P(VektWindowTest, CursorAndMouseDevices) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl(), &info) || info.subsystem != SDL_SYSWM_X11) GTEST_SKIP() << "not X11";
    std::string id = std::to_string(static_cast<unsigned long>(info.info.x11.window));
    ASSERT_TRUE(until([&] { return frame_size().first > 0; }));
    VektAxis* cx = vekt_axis_open(win, "cursor-x");
    VektAxis* cy = vekt_axis_open(win, "cursor-y");
    ASSERT_NE(cx, nullptr);
    ASSERT_NE(cy, nullptr);
    if (!xdo("mousemove --window " + id + " 37 21")) GTEST_SKIP() << "no xdotool";
    EXPECT_TRUE(until([&] { return vekt_axis_read(cx) == 37 && vekt_axis_read(cy) == 21; }));
    vekt_axis_close(cx);
    vekt_axis_close(cy);

    VektAxis* mx = vekt_axis_open(win, "mouse-x");
    ASSERT_NE(mx, nullptr);
    int code = 0;
    ASSERT_EQ(vekt_key_bind(win, &code, "mouse-left"), 1);
    EXPECT_EQ(code, vekt_device_find(win, "Mouse")->id);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(sdl());
    // The display's real pointer may move too (other suites share it); far
    // larger moves than a screen's width tell ours apart.
    e.motion.xrel = 60000;
    SDL_PushEvent(&e);
    e.motion.xrel = -20000;
    SDL_PushEvent(&e);
    SDL_zero(e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = SDL_GetWindowID(sdl());
    e.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&e);
    std::vector<Ev> got = events_until(2);
    ASSERT_EQ(got.size(), 2u);
    // One press from the window, one from the mouse device.
    bool window_press = false, device_press = false;
    for (const Ev& g : got) {
        window_press |= g.code == VEKT_EVENT_MOUSE_LEFT && g.pressed;
        device_press |= g.code == code && g.pressed;
    }
    EXPECT_TRUE(window_press);
    EXPECT_TRUE(device_press);
    EXPECT_NEAR(vekt_axis_read(mx), 40000, 5000);
    EXPECT_NEAR(vekt_axis_read(mx), 0, 5000);  // the motion is given once
    vekt_axis_close(mx);
}

// A fullscreen window that loses the focus gives the desktop back (and asks to
// be minimised, which needs a window manager) until it is activated again.
TEST_P(VektWindowTest, FullscreenDeactivationGivesTheDesktopBack) {
    if (GetParam()) GTEST_SKIP() << "the messages are handed to the procedure by the test thread";
    vekt_set_fullscreen_mode(win, 0, 0);
    vekt_enter_fullscreen(win, 0, 0);
    ASSERT_TRUE(win->flags & VEKT_FLAG_FULLSCREEN);
    HostMsg off = {HOST_MSG_ACTIVATE, 0, 0, host_time_ms()};
    HostMsg on = {HOST_MSG_ACTIVATE, 1, 0, host_time_ms()};
    ASSERT_TRUE(SDL_GetWindowFlags(sdl()) & SDL_WINDOW_FULLSCREEN);
    vekt_window_proc(win, &off);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl()) & SDL_WINDOW_FULLSCREEN);
    EXPECT_TRUE(win->flags & VEKT_FLAG_FULLSCREEN);  // to be restored at activation
    EXPECT_EQ(win->suspended, 0);
    // Minimised: no frames until it is activated again.
    EXPECT_FALSE(host_window_visible(win->handle));
    EXPECT_EQ(vekt_gl_begin_frame(win), nullptr);
    vekt_window_proc(win, &on);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl()) & SDL_WINDOW_FULLSCREEN);
    EXPECT_TRUE(host_window_visible(win->handle));
    int dw, dh, w = 0, h = 0;
    vekt_desktop_size(&dw, &dh);
    SDL_GetWindowSize(sdl(), &w, &h);
    EXPECT_EQ(w, dw);
    EXPECT_EQ(h, dh);
    // No messages are taken here: focus changes of other programs on the
    // display would be real deactivations.
}

TEST_P(VektWindowTest, CloseRequestGivesCloseEventAndStaysOpen) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = SDL_GetWindowID(sdl());
    SDL_PushEvent(&e);
    std::vector<Ev> got = events_until(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, VEKT_EVENT_CLOSE);
    EXPECT_EQ(got[0].pressed, 1);
    EXPECT_EQ(win->closing, 0);
    EXPECT_NE(SDL_GetWindowFromID(SDL_GetWindowID(sdl())), nullptr);
    EXPECT_TRUE(until([&] { return frame_size().first > 0; }));
}

TEST_P(VektWindowTest, CloseReturnsAfterTheWindowIsGone) {
    Uint32 id = SDL_GetWindowID(sdl());
    vekt_gl_window_close(win);
    win = nullptr;
    EXPECT_EQ(SDL_GetWindowFromID(id), nullptr);
    std::string text = log();
    size_t shut = text.find("Window shutdown complete\n");
    ASSERT_NE(shut, std::string::npos);
    if (GetParam()) {
        size_t done = text.find("Message processing thread done\n");
        ASSERT_NE(done, std::string::npos);
        EXPECT_LT(shut, done);
        EXPECT_LT(text.find("Setting close flag\n"), shut);
    }
    EXPECT_NE(text.find("Deleting OpenGL context\n"), std::string::npos);
}

TEST_P(VektWindowTest, FullscreenAndBackToAWindow) {
    ASSERT_TRUE(until([&] { return frame_size().first > 0; }));
    int dw, dh;
    vekt_desktop_size(&dw, &dh);
    // No listed mode is as large as this: the desktop's size is used. Every
    // window shown on a display without window manager takes the focus, and
    // losing it takes a fullscreen window back to the desktop's mode, so a
    // window of another suite may undo the switch: it is asked for again.
    bool seen = false;
    for (int i = 0; i < 5 && !seen; i++) {
        EXPECT_EQ(vekt_window_set_mode(win, 100000, 100000, VEKT_WINDOW_FULLSCREEN), 1);
        seen = until([&] { return frame_size() == std::make_pair(dw, dh); }, 3);
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(win->flags & VEKT_FLAG_FULLSCREEN);
    EXPECT_EQ(win->fullscreen_width, dw);
    EXPECT_EQ(win->fullscreen_height, dh);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl()) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(vekt_window_set_mode(win, 300, 200, 0), 1);
    EXPECT_TRUE(until([&] { return frame_size() == std::make_pair(300, 200); }));
    EXPECT_FALSE(win->flags & VEKT_FLAG_FULLSCREEN);
    // Back to the framed, sizable window style.
    Uint32 style = SDL_GetWindowFlags(sdl());
    EXPECT_FALSE(style & SDL_WINDOW_BORDERLESS);
    EXPECT_TRUE(style & SDL_WINDOW_RESIZABLE);
    EXPECT_FALSE(style & SDL_WINDOW_FULLSCREEN);
}

TEST_P(VektWindowTest, LayoutKeyNamesFindTheirKeys) {
    // Every scan code the keyboard has is named as SDL names its key.
    for (int scan = 0; scan < 0x200; scan++) {
        int sc = host_scan_to_sdl(scan);
        if (!sc) continue;
        SDL_Keycode key = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sc));
        const char* sdl_name = key == SDLK_UNKNOWN ? "" : SDL_GetKeyName(key);
        const char* name = vekt_key_name(win, VEKT_EVENT_KEY + scan);
        ASSERT_NE(name, nullptr) << scan;
        if (*sdl_name) {
            EXPECT_STREQ(name, sdl_name) << std::hex << scan;
        }
    }
    // The layout's own names work both ways (on any layout the space bar is named).
    const char* name = vekt_key_name(win, 0x1039);
    ASSERT_NE(name, nullptr);
    int code = 0;
    ASSERT_EQ(vekt_key_code_from_name(&code, name), 1);
    EXPECT_EQ(code, 0x1039);
    ASSERT_EQ(vekt_key_bind(win, &code, "Left Shift"), 1);
    EXPECT_EQ(code, 0x102A);
    ASSERT_EQ(vekt_key_bind(win, &code, "cursor-left"), 1);
    EXPECT_EQ(code, VEKT_EVENT_MOUSE_LEFT);
    VektAxis* x = vekt_axis_open(win, "cursor-x");
    ASSERT_NE(x, nullptr);
    vekt_axis_read(x);
    vekt_axis_close(x);
}

// The game's usual start: fullscreen at the smallest listed mode that holds
// the asked size, on its own thread or not.
TEST(VektGlWindow, OpensFullscreen) {
    if (!host_video_init()) GTEST_SKIP() << "no display";
    // Window styles and display modes need a real window system; SDL's
    // offscreen driver (no display) has neither.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) GTEST_SKIP() << "not X11";
    for (const char* opt : {"[threaded:yes]", "[threaded:no]"}) {
        testenv::set_env("VEKT_OPTIONS", opt);
        vekt_options_reset();
        vekt_window_reset_options();
        VektWindow* w = vekt_gl_window_open("Rutline full", 640, 480, 16 | VEKT_WINDOW_FULLSCREEN, 0, 16, 0, 0);
        ASSERT_NE(w, nullptr) << opt;
        int mw = 0, mh = 0;
        if (!vekt_display_mode_choose(vekt_display_modes(), 640, 480, &mw, &mh)) vekt_desktop_size(&mw, &mh);
        EXPECT_TRUE(w->flags & VEKT_FLAG_FULLSCREEN);
        EXPECT_EQ(w->fullscreen_width, mw);
        EXPECT_EQ(w->fullscreen_height, mh);
        // Another suite's window may take the focus away (and with it the
        // fullscreen mode): then the switch is asked for again.
        bool seen = false;
        for (int i = 0; i < 5 && !seen; i++) {
            if (i > 0) vekt_window_set_mode(w, 640, 480, VEKT_WINDOW_FULLSCREEN);
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!seen && std::chrono::steady_clock::now() < end) {
                vekt_pump_messages(w);
                if (VektSurface* s = vekt_gl_begin_frame(w)) {
                    seen = s->width == mw && s->height == mh;
                    vekt_gl_end_frame(w);
                }
            }
        }
        EXPECT_TRUE(seen) << opt;
        // Made fullscreen, it has no frame; back in a window it has the
        // framed, sizable style.
        SDL_Window* sdl = static_cast<SDL_Window*>(host_window_native(w->handle));
        EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS) << opt;
        vekt_window_set_mode(w, 300, 200, 0);
        seen = false;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!seen && std::chrono::steady_clock::now() < end) {
            vekt_pump_messages(w);
            if (VektSurface* s = vekt_gl_begin_frame(w)) {
                seen = s->width == 300 && s->height == 200;
                vekt_gl_end_frame(w);
            }
        }
        EXPECT_TRUE(seen) << opt;
        Uint32 style = SDL_GetWindowFlags(sdl);
        EXPECT_FALSE(style & SDL_WINDOW_FULLSCREEN) << opt;
        EXPECT_FALSE(style & SDL_WINDOW_BORDERLESS) << opt;
        EXPECT_TRUE(style & SDL_WINDOW_RESIZABLE) << opt;
        vekt_gl_window_close(w);
    }
    testenv::set_env("VEKT_OPTIONS", nullptr);
    vekt_options_reset();
    vekt_window_reset_options();
}

// A 16-bit colour request gets the closest format the display offers.
TEST(VektGlWindow, SixteenBitRequestOpensOnAnyDisplay) {
    if (!host_video_init()) GTEST_SKIP() << "no display";
    VektWindow* w = vekt_gl_window_open("Rutline 16", 160, 120, 16, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(static_cast<VektGl*>(w->gl)->request.colour_bits, 16);
    HostGlFormat f;
    ASSERT_EQ(host_gl_current_format(&f), 1);
    EXPECT_GE(f.colour_bits, 15);
    vekt_gl_window_close(w);
    EXPECT_EQ(host_gl_current_format(&f), 0);  // no context left current
}

// The bits asked for beyond the colour depth, on a compatibility context in
// which the fixed-function calls work.
TEST(VektGlWindow, AlphaDepthAndStencilBitsOnACompatibilityContext) {
    if (!host_video_init()) GTEST_SKIP() << "no display";
    VektWindow* w = vekt_gl_window_open("Rutline bits", 160, 120, 32, 8, 24, 8, 0);
    ASSERT_NE(w, nullptr);
    HostGlFormat f;
    ASSERT_EQ(host_gl_current_format(&f), 1);
    EXPECT_GE(f.colour_bits, 24);
    EXPECT_GE(f.alpha_bits, 8);
    EXPECT_GE(f.depth_bits, 24);
    EXPECT_GE(f.stencil_bits, 8);
    int profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_NE(profile, SDL_GL_CONTEXT_PROFILE_CORE);
    while (glGetError() != GL_NO_ERROR) {
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0);
    glEnd();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    vekt_gl_window_close(w);
}

// A window without an OpenGL context has no frames.
TEST(VektGlWindow, NoFramesWithoutAContext) {
    if (!host_video_init()) GTEST_SKIP() << "no display";
    VektWindow* w = vekt_window_open("Rutline plain", 160, 120, 24);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(vekt_gl_begin_frame(w), nullptr);
    EXPECT_EQ(vekt_gl_end_frame(w), 0);
    vekt_window_close(w);
}

// A joystick SDL finds is a device named after its instance ("Joystick 1"
// gives "Joystick1"): absolute axes in -32767 .. 32767 named for the binding
// capture, buttons with presses and releases, and the joystick aliases.
TEST(VektJoystick, SdlJoystickIsADevice) {
    if (!host_video_init()) GTEST_SKIP() << "no display";
    // No window manager gives a window the focus here; joystick changes are
    // to reach the test anyway.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 4, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joy = SDL_JoystickOpen(index);
    ASSERT_NE(joy, nullptr);
    const std::string name = "Joystick" + std::to_string(index + 1);
    for (const char* opt : {"[threaded:yes]", "[threaded:no]"}) {
        SCOPED_TRACE(opt);
        testenv::set_env("VEKT_OPTIONS", opt);
        vekt_options_reset();
        vekt_window_reset_options();
        VektWindow* w = vekt_gl_window_open("Rutline pad", 160, 120, 24, 0, 16, 0, 0);
        ASSERT_NE(w, nullptr);
        VektInputDevice* d = vekt_device_find(w, name.c_str());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->axis_count, 3);
        EXPECT_EQ(d->button_count, 4);
        std::vector<std::string> axes;
        for (const char** n = vekt_window_axis_names(w); *n; n++) axes.push_back(*n);
        for (int j = 0; j < 3; j++) {
            std::string axis = name + " axis " + std::to_string(j);
            EXPECT_NE(std::find(axes.begin(), axes.end(), axis), axes.end()) << axis;
        }
        int code = 0;
        std::string button = name + ".key[1]", axis_name = name + ".axis[0]";
        if (index == 0) {
            button = "joystick-a-2";
            axis_name = "joystick-a-x";
        }
        ASSERT_EQ(vekt_key_bind(w, &code, button.c_str()), 1);
        EXPECT_EQ(code, d->id + 1);
        VektAxis* x = vekt_axis_open(w, axis_name.c_str());
        ASSERT_NE(x, nullptr);

        struct Step { Sint16 axis; Uint8 button; int want_axis; };
        for (const Step& st : {Step{-32768, 1, -32767}, Step{12345, 0, 12345}}) {
            SDL_JoystickSetVirtualAxis(joy, 0, st.axis);
            SDL_JoystickSetVirtualButton(joy, 1, st.button);
            bool event = false;
            int value = 0;
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!(event && value == st.want_axis) && std::chrono::steady_clock::now() < end) {
                int sec, usec, c, pressed;
                vekt_time(&sec, &usec);
                while (vekt_window_get_event(w, &c, &pressed, sec, usec))
                    event |= c == code && pressed == st.button;
                value = vekt_axis_read(x);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            EXPECT_TRUE(event) << int(st.button);
            EXPECT_EQ(value, st.want_axis);
        }
        vekt_axis_close(x);
        vekt_gl_window_close(w);
    }
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
    testenv::set_env("VEKT_OPTIONS", nullptr);
    vekt_options_reset();
    vekt_window_reset_options();
}

// The window system takes the window away (its connection is killed, or
// another program destroys the window): the process ends with exit code 1
// after the log entry.
class VektWindowLost : public ::testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(VektWindowLost, EndsTheProcess) {
    // The child forked below must not share a display connection with us.
    if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "needs a process of its own (run it alone)";
    testenv::TempDir dir;
    std::string log = dir.file("log");
    std::string title = "Rutline lost " + std::to_string(getpid());
    // The window is taken away once it is open: the child says so on a pipe.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        testenv::set_env("VEKT_LOGFILE", log.c_str());
        testenv::set_env("VEKT_OPTIONS", std::get<1>(GetParam()) ? "[threaded:yes]" : "[threaded:no]");
        vekt_log_reset();
        vekt_options_reset();
        vekt_window_reset_options();
        if (!host_video_init()) _exit(77);
        VektWindow* w = vekt_gl_window_open(title.c_str(), 200, 100, 24, 0, 16, 0, 0);
        if (!w) _exit(78);
        if (write(ready[1], "o", 1) != 1) _exit(80);
        for (int i = 0; i < 20000; i++) {
            vekt_pump_messages(w);
            if (VektSurface* s = vekt_gl_begin_frame(w)) {
                (void)s;
                vekt_gl_end_frame(w);
            }
            usleep(1000);
        }
        _exit(79);
    }
    close(ready[1]);
    char c = 0;
    bool opened = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    // The search walks every window of the display, and windows of other suites
    // may vanish under it: it is tried again.
    bool killed = opened && xdo("search --sync --name '^" + title + "$' " + std::get<0>(GetParam()));
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << testenv::read_file(log);
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no display";
    if (!killed) GTEST_SKIP() << "no xdotool";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(testenv::read_file(log).find("Unexpected destroy message!\n"), std::string::npos);
}

// Another program destroys the window before its GL context is made (the
// open takes a while): the loss is reported to the window's procedure instead
// of going unnoticed inside SDL, and taking the dead window down afterwards
// neither ends the process nor disturbs the next window.
std::atomic<int> host_heard_destroy{0};

void host_record_destroy(void*, const HostMsg* m) {
    if (m->kind == HOST_MSG_DESTROY) host_heard_destroy = 1;
}

TEST(HostWindowLost, BeforeItsContextIsReportedAndTakenDownQuietly) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "needs a process of its own (run it alone)";
    testenv::TempDir dir;
    std::string err = dir.file("err");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        freopen(err.c_str(), "w", stderr);
        if (!host_video_init()) _exit(77);
        HostWindow* hw = host_window_create("Rutline gone", 200, 100, 0, host_record_destroy, nullptr);
        if (!hw) _exit(78);
        host_window_show(hw, HOST_SHOW_NORMAL);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(host_window_native(hw)), &info) ||
            info.subsystem != SDL_SYSWM_X11)
            _exit(77);
        if (!xdo("windowclose " + std::to_string(info.info.x11.window))) _exit(76);
        // The X server's destroy message shows that the destruction is done.
        for (int i = 0; i < 20000 && !host_heard_destroy; i++) {
            host_window_pump(0);
            usleep(1000);
        }
        if (!host_heard_destroy) _exit(79);
        host_heard_destroy = 0;
        if (host_gl_create_context(hw)) _exit(80);
        if (!host_heard_destroy) _exit(81);
        host_window_destroy(hw);
        HostWindow* next = host_window_create("Rutline next", 200, 100, 0, host_record_destroy, nullptr);
        if (!next) _exit(82);
        host_window_destroy(next);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << testenv::read_file(err);
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no X display";
    if (WEXITSTATUS(status) == 76) GTEST_SKIP() << "no xdotool";
    EXPECT_EQ(WEXITSTATUS(status), 0) << testenv::read_file(err);
    EXPECT_EQ(testenv::read_file(err).find("X Error"), std::string::npos) << testenv::read_file(err);
}

INSTANTIATE_TEST_SUITE_P(Ways, VektWindowLost,
                         ::testing::Combine(::testing::Values("windowkill", "windowclose"), ::testing::Values(false, true)),
                         [](const auto& i) {
                             return std::string(std::get<0>(i.param) + 6) + (std::get<1>(i.param) ? "_threaded" : "");
                         });

INSTANTIATE_TEST_SUITE_P(Threaded, VektWindowTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "threaded" : "unthreaded"; });

}  // namespace
