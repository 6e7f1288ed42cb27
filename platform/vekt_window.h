// The library's window: display modes, the window served by a thread of its
// own (option "threaded", the default) or by the opener, its messages turned
// into input events, and fullscreen switching.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/host/host_window.h"
#include "platform/vekt_input.h"
#include "platform/vekt_log.h"

struct VektInputDevice;
struct VektGl;

struct VektDisplayMode {
    int32_t width, height, bits;
};

struct VektSurface {
    void* pixels;  // always none: the frame is drawn with OpenGL
    int width, height;
    int pitch;
    int reserved;
};

constexpr int VEKT_WINDOW_FULLSCREEN = 0x200;

enum {
    VEKT_MSG_READY = 0x8000,
    VEKT_MSG_CLOSE = 0x8001,
    VEKT_MSG_ENDED = 0x8002,
    VEKT_MSG_FULLSCREEN = 0x8006,  // parameter w * 65536 + h
    VEKT_MSG_WINDOWED = 0x8007,    // parameter w * 65536 + h
};

enum { VEKT_FLAG_THREADED = 1, VEKT_FLAG_FULLSCREEN = 2 };

struct VektWindow {
    HostWindow* handle;
    VektSurface surface;
    int client_width, client_height;
    int colour_bits;
    std::atomic<int> fullscreen_width, fullscreen_height;
    const char* title;
    HostThreadId creator_thread, window_thread;
    VektMutex frame_lock;
    VektInputDevice* devices;
    VektArray axis_list;  // while the window opens
    const char** axis_names;
    VektMutex event_lock;
    VektEventRing events;
    std::atomic<int> closing;
    std::atomic<int> suspended;
    std::atomic<unsigned> flags;
    std::atomic<VektGl*> gl;
    std::string title_text;
};

// The process-wide mode list, ended by a zero row; none when it cannot be made.
const VektDisplayMode* vekt_display_modes();
// The mode list of n platform modes into out (room for n + 1 rows); the row count.
int vekt_display_modes_from(const HostDisplayMode* modes, int n, VektDisplayMode* out);
// The smallest listed mode of at least w x h (width + height, first wins ties); 0 when none.
int vekt_display_mode_choose(const VektDisplayMode* list, int w, int h, int* mode_w, int* mode_h);
// The desktop's mode size, 640 x 480 when it cannot be read.
void vekt_desktop_size(int* w, int* h);

VektWindow* vekt_window_open(const char* title, int w, int h, int flags);
void vekt_window_close(VektWindow* win);
int vekt_window_set_mode(VektWindow* win, int w, int h, int flags);
HostWindow* vekt_window_handle(VektWindow* win);
void vekt_pump_messages(VektWindow* win);
int vekt_window_get_event(VektWindow* win, int* code, int* pressed, int sec, int usec);
void vekt_set_suspended(VektWindow* win, int on);
int vekt_set_fullscreen_mode(VektWindow* win, int w, int h);
void vekt_enter_fullscreen(VektWindow* win, int w, int h);
// The window procedure: what the window does with one of its messages.
void vekt_window_proc(VektWindow* win, const HostMsg* msg);
// For tests: read the option "threaded" again at the next open.
void vekt_window_reset_options();
