#include "platform/host/host_window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host/host_gl.h"
#include "platform/host/host_input.h"
#include "platform/host/host_sys.h"

// Last: the X11 headers behind it define names that clash with the ones above.
#include <SDL_syswm.h>

struct HostWindow {
    SDL_Window* sdl;
    Uint32 id;
    HostWindowProc proc;
    void* user;
    std::mutex m;  // guards the reported size
    int client_w, client_h;
    std::atomic<int> visible;
    int popup;  // the style asked for, applied whenever the window is not fullscreen
    unsigned long xid;  // the X11 window, 0 on other window systems
    Display* display;   // its X11 connection, nullptr on other window systems
    bool dying;  // being taken down by us (under host_windows_lock)
};

static std::mutex host_video_lock;
static bool host_video_ready = false;
static Uint32 host_user_event = 0;

static std::mutex host_windows_lock;
static std::vector<HostWindow*> host_windows;

// The connection to the X server is gone (the window was killed behind our
// back): every window hears of it as its destruction. Xlib would end the
// process with exit() when this returns, running the static destructors
// while other threads still use them; it ends here without them.
static int host_x_connection_lost(void*) {
    std::vector<std::pair<HostWindowProc, void*>> all;
    {
        std::lock_guard<std::mutex> g(host_windows_lock);
        for (HostWindow* w : host_windows)
            if (!w->dying) all.emplace_back(w->proc, w->user);
    }
    HostMsg m = {HOST_MSG_DESTROY, 0, 0, host_time_ms()};
    for (auto& [proc, user] : all) proc(user, &m);
    _exit(1);
}

// Xlib's own functions, from the copy SDL loaded; nullptr without it.
static void* host_x_function(const char* name) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return nullptr;
    void* f = dlsym(x11, name);
    dlclose(x11);  // SDL keeps it loaded
    return f;
}

// Another program destroyed one of our windows: the X server answers the
// next request about it with an error, often before its destroy message has
// been taken. Such an error is the window's destruction; any other goes to
// the handler that was there before. A window we are taking down ourselves
// stays listed until its last request is answered: its errors only say it
// was gone already, and must not reach Xlib's default handler, which ends
// the process.
typedef int (*HostXErrorHandler)(Display*, XErrorEvent*);
static HostXErrorHandler host_x_previous_error = nullptr;
static std::atomic<int> host_glx_error_base{-1};

static int host_x_error(Display* display, XErrorEvent* e) {
    int glx = host_glx_error_base;
    // GLXBadDrawable and GLXBadWindow are GLX's errors 2 and 12.
    bool gone = e->error_code == BadWindow || e->error_code == BadDrawable ||
                (glx > 0 && (e->error_code == glx + 2 || e->error_code == glx + 12));
    // The procedure is taken under the lock: this may run on any thread,
    // also while the window's own thread takes it down.
    HostWindowProc proc = nullptr;
    void* user = nullptr;
    bool dying = false;
    if (gone) {
        std::lock_guard<std::mutex> g(host_windows_lock);
        for (HostWindow* w : host_windows)
            if (w->xid != 0 && w->xid == e->resourceid) {
                proc = w->proc;
                user = w->user;
                dying = w->dying;
            }
    }
    if (dying) return 0;
    if (!proc) return host_x_previous_error ? host_x_previous_error(display, e) : 0;
    HostMsg m = {HOST_MSG_DESTROY, 0, 0, host_time_ms()};
    proc(user, &m);
    return 0;
}

static void host_watch_x_connection() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "x11") != 0) return;
    typedef int (*IoHandler)(void*);
    typedef IoHandler (*SetIoHandler)(IoHandler);
    typedef HostXErrorHandler (*SetErrorHandler)(HostXErrorHandler);
    auto set = reinterpret_cast<SetIoHandler>(host_x_function("XSetIOErrorHandler"));
    if (set) set(host_x_connection_lost);
    auto set_error = reinterpret_cast<SetErrorHandler>(host_x_function("XSetErrorHandler"));
    if (set_error) host_x_previous_error = set_error(host_x_error);
}

// The first error number of the GLX extension on this display, once.
static void host_learn_glx_errors(Display* display) {
    if (host_glx_error_base >= 0 || !display) return;
    typedef int (*QueryExtension)(Display*, const char*, int*, int*, int*);
    auto query = reinterpret_cast<QueryExtension>(host_x_function("XQueryExtension"));
    int opcode = 0, event = 0, error = 0;
    host_glx_error_base = query && query(display, "GLX", &opcode, &event, &error) ? error : 0;
}

// Waits until the X server has answered every request made so far, so that
// their errors have been handled.
static void host_x_sync(Display* display) {
    typedef int (*Sync)(Display*, int);
    auto sync = reinterpret_cast<Sync>(host_x_function("XSync"));
    if (display && sync) sync(display, 0);
}

// Without a display SDL falls back to drivers that draw into memory, where a
// window opens and is never seen; only a real window system counts, unless
// SDL_VIDEODRIVER names the driver on purpose.
static bool host_video_driver_accepted(const char* driver) {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen && *chosen) return true;
    for (const char* real : {"x11", "wayland", "kmsdrm"})
        if (driver && strcmp(driver, real) == 0) return true;
    return false;
}

static void host_say_no_display() {
    static bool said = false;
    if (said) return;
    said = true;
    std::fprintf(stderr, "No display found: neither DISPLAY nor WAYLAND_DISPLAY leads to a window system\n");
}

int host_video_init() {
    std::lock_guard<std::mutex> g(host_video_lock);
    if (host_video_ready) return 1;
    // The program handles its own signals, and focus loss is handled by the library.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        host_say_no_display();
        return 0;
    }
    if (!host_video_driver_accepted(SDL_GetCurrentVideoDriver())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        host_say_no_display();
        return 0;
    }
    if (host_user_event == 0) host_user_event = SDL_RegisterEvents(1);
    host_watch_x_connection();
    // The X server's own messages tell when another program destroys a window.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && strcmp(driver, "x11") == 0) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    host_video_ready = true;
    return 1;
}

int host_display_mode(int index, HostDisplayMode* out) {
    if (!host_video_init()) return 0;
    SDL_DisplayMode m;
    if (index < 0 || index >= SDL_GetNumDisplayModes(0) || SDL_GetDisplayMode(0, index, &m) != 0) return 0;
    out->width = m.w;
    out->height = m.h;
    out->bits = static_cast<int>(SDL_BITSPERPIXEL(m.format));
    out->refresh = m.refresh_rate;
    return 1;
}

int host_desktop_size(int* w, int* h) {
    if (!host_video_init()) return 0;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(0, &m) != 0) return 0;
    *w = m.w;
    *h = m.h;
    return 1;
}

void host_timer_resolution(int) {}

// Input that names no window (no keyboard focus known to SDL yet) goes to the
// only window when there is just one.
static HostWindow* host_window_by_id(Uint32 id) {
    std::lock_guard<std::mutex> g(host_windows_lock);
    for (HostWindow* w : host_windows)
        if (w->id == id) return w->dying ? nullptr : w;
    return id == 0 && host_windows.size() == 1 && !host_windows[0]->dying ? host_windows[0] : nullptr;
}

HostWindow* host_window_create(const char* title, int w, int h, int fullscreen, HostWindowProc proc, void* user) {
    if (!host_video_init()) return nullptr;
    if (w <= 0 || h <= 0) {
        if (!host_desktop_size(&w, &h)) {
            w = 640;
            h = 480;
        }
    }
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | (fullscreen ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_RESIZABLE);
    SDL_Window* sdl = nullptr;
    for (int attempt = 0; !sdl && host_gl_apply_format(attempt); attempt++)
        sdl = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, flags);
    if (!sdl) return nullptr;
    HostWindow* win = new HostWindow;
    win->sdl = sdl;
    win->id = SDL_GetWindowID(sdl);
    win->proc = proc;
    win->user = user;
    SDL_GetWindowSize(sdl, &win->client_w, &win->client_h);
    win->visible = 0;
    win->popup = fullscreen ? 1 : 0;
    win->xid = 0;
    win->display = nullptr;
    win->dying = false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11) {
        win->xid = info.info.x11.window;
        win->display = info.info.x11.display;
        host_learn_glx_errors(info.info.x11.display);
    }
    std::lock_guard<std::mutex> g(host_windows_lock);
    host_windows.push_back(win);
    return win;
}

void host_window_destroy(HostWindow* win) {
    if (!win) return;
    {
        std::lock_guard<std::mutex> g(host_windows_lock);
        win->dying = true;
    }
    // SDL still asks about the window while it takes it down (whether it is
    // mapped, then the destruction itself): a window another program
    // destroyed first answers with errors, which are awaited here while the
    // window is still known to be ours.
    SDL_DestroyWindow(win->sdl);
    host_x_sync(win->display);
    {
        std::lock_guard<std::mutex> g(host_windows_lock);
        host_windows.erase(std::remove(host_windows.begin(), host_windows.end(), win), host_windows.end());
    }
    delete win;
}

int host_window_exists(HostWindow* win) {
    if (!win) return 0;
    if (!win->display || !win->xid) return 1;
    typedef int (*GetAttributes)(Display*, Window, XWindowAttributes*);
    auto get = reinterpret_cast<GetAttributes>(host_x_function("XGetWindowAttributes"));
    XWindowAttributes a;
    // A window that is gone gives an error, which host_x_error reports.
    return !get || get(win->display, win->xid, &a) != 0;
}

static void host_window_update_visible(HostWindow* win) {
    Uint32 f = SDL_GetWindowFlags(win->sdl);
    win->visible = (f & SDL_WINDOW_SHOWN) && !(f & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

void host_window_show(HostWindow* win, int how) {
    switch (how) {
    case HOST_SHOW_NORMAL:
        SDL_ShowWindow(win->sdl);
        if (SDL_GetWindowFlags(win->sdl) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(win->sdl);
        break;
    case HOST_SHOW_MAXIMISED:
        SDL_ShowWindow(win->sdl);
        if (!(SDL_GetWindowFlags(win->sdl) & SDL_WINDOW_FULLSCREEN)) SDL_MaximizeWindow(win->sdl);
        break;
    case HOST_HIDE:
        SDL_HideWindow(win->sdl);
        break;
    case HOST_MINIMISE:
        SDL_MinimizeWindow(win->sdl);
        break;
    }
    host_window_update_visible(win);
    if (how == HOST_MINIMISE) win->visible = 0;
}

// SDL leaves the frame of a fullscreen window alone: the style is applied
// now when the window is not fullscreen, else when it leaves fullscreen.
static void host_window_apply_style(HostWindow* win) {
    if (SDL_GetWindowFlags(win->sdl) & SDL_WINDOW_FULLSCREEN) return;
    SDL_SetWindowBordered(win->sdl, win->popup ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(win->sdl, win->popup ? SDL_FALSE : SDL_TRUE);
}

void host_window_set_style(HostWindow* win, int popup) {
    win->popup = popup ? 1 : 0;
    host_window_apply_style(win);
}

void host_window_place(HostWindow* win, int x, int y, int w, int h) {
    SDL_SetWindowPosition(win->sdl, x, y);
    SDL_SetWindowSize(win->sdl, w, h);
}

int host_window_set_fullscreen(HostWindow* win, int w, int h) {
    SDL_DisplayMode want = {0, w, h, 0, nullptr}, mode;
    int display = SDL_GetWindowDisplayIndex(win->sdl);
    if (display < 0) display = 0;
    if (!SDL_GetClosestDisplayMode(display, &want, &mode)) mode = want;
    mode.w = w;
    mode.h = h;
    if (SDL_SetWindowDisplayMode(win->sdl, &mode) != 0) return 0;
    return SDL_SetWindowFullscreen(win->sdl, SDL_WINDOW_FULLSCREEN) == 0;
}

void host_window_restore_desktop(HostWindow* win) {
    SDL_SetWindowFullscreen(win->sdl, 0);
    host_window_apply_style(win);
}

int host_window_visible(HostWindow* win) { return win->visible; }

int host_window_client_size(HostWindow* win, int* w, int* h) {
    std::lock_guard<std::mutex> g(win->m);
    if (win->client_w <= 0 || win->client_h <= 0) return 0;
    *w = win->client_w;
    *h = win->client_h;
    return 1;
}

int host_window_cursor_pos(HostWindow* win, int* x, int* y) {
    int gx, gy, wx, wy;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(win->sdl, &wx, &wy);
    *x = gx - wx;
    *y = gy - wy;
    return 1;
}

void* host_window_native(HostWindow* win) { return win->sdl; }

HostWindow* host_window_from_native(void* native) {
    std::lock_guard<std::mutex> g(host_windows_lock);
    for (HostWindow* w : host_windows)
        if (w->sdl == native && !w->dying) return w;
    return nullptr;
}

void host_window_post(HostWindow* win, int msg, int param) {
    // The window may be going away on its own thread: only a window still
    // listed is asked for its id.
    Uint32 id = 0;
    {
        std::lock_guard<std::mutex> g(host_windows_lock);
        if (std::find(host_windows.begin(), host_windows.end(), win) == host_windows.end()) return;
        id = win->id;
    }
    SDL_Event e;
    SDL_zero(e);
    e.type = host_user_event;
    e.user.windowID = id;
    e.user.code = msg;
    e.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(param));
    SDL_PushEvent(&e);
}

// ---- the message pump ----

static void host_send(HostWindow* win, int kind, int a, int b, uint32_t time) {
    if (!win) return;
    HostMsg m = {kind, a, b, time};
    win->proc(win->user, &m);
}

// Alt combinations and F10 are the window system's own keys and give no messages.
static bool host_system_key(const SDL_Keysym& k) {
    if (k.scancode == SDL_SCANCODE_LALT || k.scancode == SDL_SCANCODE_RALT || k.scancode == SDL_SCANCODE_F10)
        return true;
    return (k.mod & KMOD_ALT) && !(k.mod & KMOD_CTRL);
}

// Control characters that text input never produces but typing does.
static int host_key_char(SDL_Scancode s) {
    switch (s) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_DELETE: return 127;
    default: return -1;
    }
}

static void host_text_chars(HostWindow* win, const char* text, uint32_t time) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned cp;
        int more;
        if (*p < 0x80) { cp = *p; more = 0; }
        else if ((*p & 0xE0) == 0xC0) { cp = *p & 0x1F; more = 1; }
        else if ((*p & 0xF0) == 0xE0) { cp = *p & 0x0F; more = 2; }
        else if ((*p & 0xF8) == 0xF0) { cp = *p & 0x07; more = 3; }
        else { p++; continue; }
        p++;
        bool ok = true;
        for (int i = 0; i < more; i++, p++) {
            if ((*p & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (*p & 0x3F);
        }
        // Only characters of the 8-bit range can be told to the library.
        if (ok && cp < 256) host_send(win, HOST_MSG_CHAR, static_cast<int>(cp), 0, time);
    }
}

// SDL stamps its events on its own millisecond clock. Both clocks count the
// same time from different starts, so one fixed offset turns SDL's stamps
// into host times. Reading the two clocks afresh for every event would let
// the truncation of each put events of one batch a millisecond out of order
// (a release before its press); the offset is therefore taken once.
static std::atomic<bool> host_ticks_known{false};
static std::atomic<uint32_t> host_ticks_offset{0};

static uint32_t host_event_time(Uint32 timestamp) {
    if (!host_ticks_known.load(std::memory_order_acquire)) {
        // Read between two readings of SDL's clock that agree, so that being
        // descheduled in between cannot skew it; the later SDL reading makes
        // it err towards earlier stamps.
        uint32_t offset = 0;
        for (int attempt = 0; attempt < 100; attempt++) {
            Uint32 before = SDL_GetTicks();
            uint32_t host = host_time_ms();
            Uint32 after = SDL_GetTicks();
            offset = host - after;
            if (after - before <= 1) break;
        }
        host_ticks_offset = offset;
        host_ticks_known.store(true, std::memory_order_release);
    }
    uint32_t now = host_time_ms();
    uint32_t time = timestamp + host_ticks_offset.load();
    // Never later than now: a stamp from the future would hold the event back.
    return static_cast<int32_t>(time - now) > 0 ? now : time;
}

static void host_dispatch(const SDL_Event& e) {
    uint32_t time = host_event_time(e.common.timestamp);
    host_input_feed(&e, time);

    if (e.type == host_user_event && host_user_event != 0) {
        host_send(host_window_by_id(e.user.windowID), HOST_MSG_USER, e.user.code,
                  static_cast<int>(reinterpret_cast<intptr_t>(e.user.data1)), time);
        return;
    }
    switch (e.type) {
    case SDL_SYSWMEVENT: {
        // A window still listed that the X server destroys was not destroyed
        // by us: ours are taken off the list first.
        const SDL_SysWMmsg* m = e.syswm.msg;
        if (!m || m->subsystem != SDL_SYSWM_X11 || m->msg.x11.event.type != DestroyNotify) return;
        unsigned long xid = m->msg.x11.event.xdestroywindow.window;
        HostWindow* win = nullptr;
        {
            std::lock_guard<std::mutex> g(host_windows_lock);
            for (HostWindow* w : host_windows)
                if (w->xid != 0 && w->xid == xid && !w->dying) win = w;
        }
        host_send(win, HOST_MSG_DESTROY, 0, 0, time);
        return;
    }
    case SDL_WINDOWEVENT: {
        HostWindow* win = host_window_by_id(e.window.windowID);
        if (!win) return;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: host_send(win, HOST_MSG_CLOSE, 0, 0, time); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            {
                std::lock_guard<std::mutex> g(win->m);
                win->client_w = e.window.data1;
                win->client_h = e.window.data2;
            }
            host_send(win, HOST_MSG_SIZE, e.window.data1, e.window.data2, time);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: host_send(win, HOST_MSG_ACTIVATE, 1, 0, time); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: host_send(win, HOST_MSG_ACTIVATE, 0, 0, time); break;
        case SDL_WINDOWEVENT_EXPOSED: host_send(win, HOST_MSG_PAINT, 0, 0, time); break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED: host_window_update_visible(win); break;
        default: break;
        }
        return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        HostWindow* win = host_window_by_id(e.key.windowID);
        if (!win || host_system_key(e.key.keysym)) return;
        int scan = host_scan_from_sdl(e.key.keysym.scancode);
        if (scan == 0) return;
        if (e.type == SDL_KEYUP) {
            host_send(win, HOST_MSG_KEY_UP, scan, 0, time);
            return;
        }
        host_send(win, HOST_MSG_KEY_DOWN, scan, e.key.repeat ? 1 : 0, time);
        int c = host_key_char(e.key.keysym.scancode);
        if (c >= 0) host_send(win, HOST_MSG_CHAR, c, 0, time);
        return;
    }
    case SDL_TEXTINPUT: {
        HostWindow* win = host_window_by_id(e.text.windowID);
        SDL_Keymod mod = SDL_GetModState();
        if (!win || ((mod & KMOD_ALT) && !(mod & KMOD_CTRL))) return;
        host_text_chars(win, e.text.text, time);
        return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_MIDDLE ? 1
              : e.button.button == SDL_BUTTON_RIGHT ? 2 : -1;
        if (b < 0) return;
        host_send(host_window_by_id(e.button.windowID),
                  e.type == SDL_MOUSEBUTTONDOWN ? HOST_MSG_BUTTON_DOWN : HOST_MSG_BUTTON_UP, b, 0, time);
        return;
    }
    default:
        return;
    }
}

int host_window_pump(int wait_ms) {
    if (!host_video_ready) return 0;
    SDL_Event e;
    int n = 0;
    if (wait_ms > 0 && SDL_WaitEventTimeout(&e, wait_ms)) {
        host_dispatch(e);
        n++;
    }
    while (SDL_PollEvent(&e)) {
        host_dispatch(e);
        n++;
    }
    return n;
}

// ---- threads and their messages ----

static std::atomic<HostThreadId> host_next_thread_id{1};
static thread_local HostThreadId host_this_thread = 0;

struct HostThreadQueue {
    std::deque<std::pair<int, int>> msgs;
};
static std::mutex host_queue_lock;
static std::condition_variable host_queue_signal;
static std::map<HostThreadId, HostThreadQueue> host_queues;

HostThreadId host_thread_id() {
    if (host_this_thread == 0) host_this_thread = host_next_thread_id++;
    return host_this_thread;
}

struct HostThreadStart {
    void (*fn)(void*);
    void* arg;
};

static void* host_thread_main(void* p) {
    HostThreadStart s = *static_cast<HostThreadStart*>(p);
    delete static_cast<HostThreadStart*>(p);
    s.fn(s.arg);
    return nullptr;
}

int host_thread_start(void (*fn)(void*), void* arg, size_t stack_bytes) {
    // The window system's libraries need far more stack than a bare thread;
    // small requests are raised to a size they are known to work with.
    const size_t least = 512 * 1024;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    pthread_attr_setstacksize(&attr, std::max(stack_bytes, least));
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    HostThreadStart* s = new HostThreadStart{fn, arg};
    pthread_t t;
    int r = pthread_create(&t, &attr, host_thread_main, s);
    pthread_attr_destroy(&attr);
    if (r != 0) {
        delete s;
        return 0;
    }
    return 1;
}

void host_thread_yield() { std::this_thread::yield(); }

void host_thread_post(HostThreadId thread, int msg, int param) {
    {
        std::lock_guard<std::mutex> g(host_queue_lock);
        host_queues[thread].msgs.emplace_back(msg, param);
    }
    host_queue_signal.notify_all();
}

void host_thread_wait(int* msg, int* param) {
    HostThreadId me = host_thread_id();
    std::unique_lock<std::mutex> g(host_queue_lock);
    host_queue_signal.wait(g, [&] { return !host_queues[me].msgs.empty(); });
    auto m = host_queues[me].msgs.front();
    host_queues[me].msgs.pop_front();
    *msg = m.first;
    *param = m.second;
}
