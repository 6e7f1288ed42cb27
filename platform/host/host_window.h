// Windows, their messages, display modes and threads on SDL2, in the shape the
// platform library expects of a desktop window system: a window is served by the
// thread that pumps its messages, private messages can be posted to a window or
// to a thread, and every message carries its time on the host clock.
#pragma once
#include <cstddef>
#include <cstdint>

struct HostDisplayMode {
    int width, height, bits, refresh;
};

// Starts the video system once per process; 0 when no display is there (a
// real window system: x11, wayland or kmsdrm, or whatever SDL_VIDEODRIVER
// names), which is said once on standard error.
int host_video_init();
// Mode number index of the display (0, 1, ...); 0 past the last one.
int host_display_mode(int index, HostDisplayMode* out);
// The desktop's own mode (the one a fullscreen switch returns to); 0 when unknown.
int host_desktop_size(int* w, int* h);

// Timer resolution requests are a no-op here: the clock is always 1 ms.
void host_timer_resolution(int on);

enum {
    HOST_MSG_KEY_DOWN = 1,   // a: scan code (set 1, 0x100 for extended keys), b: 1 for an auto-repeat
    HOST_MSG_KEY_UP,         // a: scan code
    HOST_MSG_CHAR,           // a: character 0..255
    HOST_MSG_BUTTON_DOWN,    // a: 0 left, 1 middle, 2 right
    HOST_MSG_BUTTON_UP,
    HOST_MSG_CLOSE,          // the user asked to close the window
    HOST_MSG_SIZE,           // a, b: the new client size
    HOST_MSG_ACTIVATE,       // a: 1 activated, 0 deactivated
    HOST_MSG_SIZEMOVE_START,
    HOST_MSG_SIZEMOVE_END,
    HOST_MSG_PAINT,
    HOST_MSG_DESTROY,        // the window is gone without being asked to go
    HOST_MSG_USER,           // a: private message number, b: its parameter
};

struct HostMsg {
    int kind;
    int a, b;
    uint32_t time;  // host_time_ms() when the message was made
};

struct HostWindow;
typedef void (*HostWindowProc)(void* user, const HostMsg* msg);

// A hidden window with a GL-capable surface (pixel format from host_gl's request)
// whose messages go to proc, on whichever thread pumps. fullscreen: no frame.
HostWindow* host_window_create(const char* title, int w, int h, int fullscreen, HostWindowProc proc, void* user);
void host_window_destroy(HostWindow* win);
// Asks the window system whether the window is still there (a round trip):
// 0 when another program destroyed it, which its procedure then has heard
// as HOST_MSG_DESTROY.
int host_window_exists(HostWindow* win);

enum { HOST_SHOW_NORMAL, HOST_SHOW_MAXIMISED, HOST_HIDE, HOST_MINIMISE };
void host_window_show(HostWindow* win, int how);
// popup: no frame, not resizable; otherwise a normal framed, sizable window.
void host_window_set_style(HostWindow* win, int popup);
void host_window_place(HostWindow* win, int x, int y, int w, int h);
// Switches the display to a w x h mode for this window (depth unchanged); 1 on success.
int host_window_set_fullscreen(HostWindow* win, int w, int h);
void host_window_restore_desktop(HostWindow* win);
int host_window_visible(HostWindow* win);
// The client size as last reported by the window system; 0 when unknown.
int host_window_client_size(HostWindow* win, int* w, int* h);
// The cursor position in client pixels (may lie outside the window).
int host_window_cursor_pos(HostWindow* win, int* x, int* y);
// The SDL_Window behind it.
void* host_window_native(HostWindow* win);
// The window under this native handle; nullptr when none.
HostWindow* host_window_from_native(void* native);

// Puts a private message for the window's procedure on the queue (any thread).
void host_window_post(HostWindow* win, int msg, int param);
// Takes and dispatches every waiting message of the calling thread's windows;
// with wait_ms > 0 first waits up to that long for one. Returns how many.
int host_window_pump(int wait_ms);

// Threads and their private message queues.
typedef uint64_t HostThreadId;
HostThreadId host_thread_id();
// Starts fn(arg) on a new detached thread; 0 when it cannot start.
int host_thread_start(void (*fn)(void*), void* arg, size_t stack_bytes);
void host_thread_yield();
void host_thread_post(HostThreadId thread, int msg, int param);
// Waits for the next message posted to the calling thread.
void host_thread_wait(int* msg, int* param);
