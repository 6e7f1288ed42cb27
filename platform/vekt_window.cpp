/*
 * Opens, runs and closes a window, either on its own message thread or on the caller's, and picks
 * display modes for fullscreen. In threaded mode vekt_window_open starts the thread and blocks
 * until it reports ready or ended; mode changes and the close request reach it as posted messages.
 * vekt_window_proc turns input messages into queued events, which vekt_window_get_event takes out
 * under event_lock. Resizes and suspension are recorded under frame_lock. Close a threaded window
 * on the thread that opened it, since the ended message is posted there.
 */
#include "platform/vekt_window.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <unistd.h>

#include "platform/host/host_sys.h"
#include "platform/vekt_device.h"
#include "platform/vekt_gl.h"

// ---- display modes ----

static VektDisplayMode* vekt_display_mode_list = nullptr;
// Guards the building of the list. Once published, the list is neither changed nor freed, so
// callers may keep the pointer and read it without the lock.
static std::mutex vekt_modes_lock;

// Keeps the first of each width, height and depth. Refresh rate is not compared, so 800x600x32 at
// 60 and 75 Hz gives one entry. A zero entry ends the list, so out needs room for n + 1 entries;
// the return value does not count it.
int vekt_display_modes_from(const HostDisplayMode* modes, int n, VektDisplayMode* out) {
    int kept = 0;
    for (int i = 0; i < n; i++) {
        const HostDisplayMode& m = modes[i];
        if (m.bits != 8 && m.bits != 15 && m.bits != 16 && m.bits != 24 && m.bits != 32) continue;
        bool seen = false;
        for (int k = 0; k < kept && !seen; k++)
            seen = out[k].width == m.width && out[k].height == m.height && out[k].bits == m.bits;
        if (seen) continue;
        vekt_log("Found mode %dx%dx%d@%dhz\n", m.width, m.height, m.bits, m.refresh);
        out[kept++] = {m.width, m.height, m.bits};
    }
    out[kept] = {0, 0, 0};
    return kept;
}

const VektDisplayMode* vekt_display_modes() {
    std::lock_guard<std::mutex> g(vekt_modes_lock);
    if (vekt_display_mode_list) return vekt_display_mode_list;
    std::vector<HostDisplayMode> modes;
    HostDisplayMode m;
    while (host_display_mode(static_cast<int>(modes.size()), &m)) modes.push_back(m);
    VektDisplayMode* list = static_cast<VektDisplayMode*>(calloc(modes.size() + 1, sizeof(VektDisplayMode)));
    if (!list) return nullptr;
    vekt_display_modes_from(modes.data(), static_cast<int>(modes.size()), list);
    vekt_display_mode_list = list;
    return list;
}

// Picks the mode with the smallest width + height that covers the request in both directions; on a
// tie the earlier entry stays. For 700x500, 640x480 is too small and 800x600 (1400) beats 1024x768
// (1792). Colour depth plays no part. When the result is 0 the outputs are left untouched.
int vekt_display_mode_choose(const VektDisplayMode* list, int w, int h, int* mode_w, int* mode_h) {
    if (!w || !h || !list) return 0;
    const VektDisplayMode* best = nullptr;
    for (const VektDisplayMode* m = list; m->width || m->height || m->bits; m++)
        if (m->width >= w && m->height >= h && (!best || m->width + m->height < best->width + best->height))
            best = m;
    if (!best) return 0;
    *mode_w = best->width;
    *mode_h = best->height;
    return 1;
}

void vekt_desktop_size(int* w, int* h) {
    if (!host_desktop_size(w, h)) {
        *w = 640;
        *h = 480;
    }
}

// ---- fullscreen ----

static bool vekt_fullscreen(VektWindow* win) { return win->flags & VEKT_FLAG_FULLSCREEN; }
static void vekt_set_flag(VektWindow* win, unsigned flag, bool on) {
    if (on) win->flags |= flag;
    else win->flags &= ~flag;
}

// A zero size, or one that no mode covers, falls back to the desktop size. The outcome is stored
// in the window so that a later activation can ask for the same size again.
int vekt_set_fullscreen_mode(VektWindow* win, int w, int h) {
    int mw, mh;
    if (!vekt_display_mode_choose(vekt_display_modes(), w, h, &mw, &mh)) vekt_desktop_size(&mw, &mh);
    win->fullscreen_width = mw;
    win->fullscreen_height = mh;
    return host_window_set_fullscreen(win->handle, mw, mh);
}

void vekt_enter_fullscreen(VektWindow* win, int w, int h) {
    // With the flag down, vekt_window_proc ignores activation messages that arrive during these
    // calls, so the switch cannot start again from within itself.
    vekt_set_flag(win, VEKT_FLAG_FULLSCREEN, false);
    vekt_set_fullscreen_mode(win, w, h);
    host_window_set_style(win->handle, 1);
    host_window_place(win->handle, 0, 0, win->fullscreen_width, win->fullscreen_height);
    host_window_show(win->handle, HOST_SHOW_NORMAL);
    vekt_set_flag(win, VEKT_FLAG_FULLSCREEN, true);
}

// Waits for whoever holds the frame lock, so the state cannot change in the middle of their work.
// It is a plain flag and not a count: the first call with 0 resumes, however many calls with 1
// came before.
void vekt_set_suspended(VektWindow* win, int on) {
    vekt_mutex_lock(win->frame_lock);
    win->suspended = on;
    vekt_mutex_unlock(win->frame_lock);
}

// ---- the window procedure ----

static void vekt_push_at(VektWindow* win, int code, int pressed, uint32_t time) {
    int sec, usec;
    vekt_time_from_ms(time, &sec, &usec);
    vekt_window_push_event(win, code, pressed, sec, usec);
}

static void vekt_go_windowed(VektWindow* win, int w, int h) {
    // The window stays suspended throughout and hidden while style and display mode change. The
    // flag falls before that, so activation messages do not pull it back to fullscreen. For a zero
    // width or height the desktop size is read only after the desktop mode is restored.
    vekt_set_suspended(win, 1);
    vekt_set_flag(win, VEKT_FLAG_FULLSCREEN, false);
    host_window_show(win->handle, HOST_HIDE);
    host_window_set_style(win->handle, 0);
    host_window_restore_desktop(win->handle);
    if (w == 0 || h == 0) vekt_desktop_size(&w, &h);
    host_window_place(win->handle, 0, 0, w, h);
    host_window_show(win->handle, HOST_SHOW_NORMAL);
    vekt_set_suspended(win, 0);
}

void vekt_window_proc(VektWindow* win, const HostMsg* msg) {
    // Once closing is set every message is dropped. That includes the destroy message of an
    // ordinary shutdown, which would otherwise end the process below.
    if (!win || win->closing) return;
    switch (msg->kind) {
    case HOST_MSG_SIZE:
        if (win->gl) {
            vekt_mutex_lock(win->frame_lock);
            win->client_width = msg->a;
            win->client_height = msg->b;
            vekt_mutex_unlock(win->frame_lock);
            vekt_log("WM_SIZE message %dx%d\n", win->client_width, win->client_height);
        }
        break;
    case HOST_MSG_BUTTON_DOWN:
    case HOST_MSG_BUTTON_UP:
        vekt_push_at(win, VEKT_EVENT_MOUSE_LEFT + msg->a, msg->kind == HOST_MSG_BUTTON_DOWN, msg->time);
        break;
    case HOST_MSG_KEY_DOWN:
    case HOST_MSG_KEY_UP:
        vekt_push_at(win, VEKT_EVENT_KEY + (msg->a & 0x1FF), msg->kind == HOST_MSG_KEY_DOWN, msg->time);
        break;
    case HOST_MSG_CHAR:
        vekt_push_at(win, msg->a & 0xFF, 1, msg->time);
        break;
    case HOST_MSG_CLOSE:
        // Only queues an event; the window stays open until the program calls vekt_window_close.
        vekt_window_push_event_now(win, VEKT_EVENT_CLOSE, 1);
        break;
    case HOST_MSG_DESTROY:
        vekt_log("Unexpected destroy message!\n");
        // Both threads of a threaded window may hear of the loss at once, and
        // exit() run by two threads frees its handlers twice; the log entry
        // is already flushed, so the process ends without them.
        _exit(1);
    case HOST_MSG_ACTIVATE:
        // The flag stays set while the window is minimised, which is how the next activation knows
        // to return to fullscreen. A window that is not fullscreen ignores the message.
        if (vekt_fullscreen(win)) {
            vekt_set_suspended(win, 1);
            if (msg->a) {
                vekt_enter_fullscreen(win, win->fullscreen_width, win->fullscreen_height);
            } else {
                host_window_restore_desktop(win->handle);
                host_window_show(win->handle, HOST_MINIMISE);
            }
            vekt_set_suspended(win, 0);
        }
        break;
    case HOST_MSG_SIZEMOVE_START:
        vekt_set_suspended(win, 1);
        break;
    case HOST_MSG_SIZEMOVE_END:
        vekt_set_suspended(win, 0);
        break;
    case HOST_MSG_USER:
        switch (msg->a) {
        case VEKT_MSG_CLOSE:
            win->closing = 1;
            break;
        case VEKT_MSG_FULLSCREEN:
            vekt_set_suspended(win, 1);
            // Undoes the packing in vekt_window_set_mode. The mask after the shift removes copies
            // of the sign bit when the width is 32768 or more.
            vekt_enter_fullscreen(win, (msg->b >> 16) & 0xFFFF, msg->b & 0xFFFF);
            vekt_set_flag(win, VEKT_FLAG_FULLSCREEN, true);
            vekt_set_suspended(win, 0);
            break;
        case VEKT_MSG_WINDOWED:
            vekt_go_windowed(win, (msg->b >> 16) & 0xFFFF, msg->b & 0xFFFF);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

static void vekt_window_host_proc(void* user, const HostMsg* msg) {
    vekt_window_proc(static_cast<VektWindow*>(user), msg);
}

// ---- opening and closing ----

static int vekt_threaded_option = -1;

void vekt_window_reset_options() { vekt_threaded_option = -1; }

// Makes the native window on the thread that will serve it.
static int vekt_window_create(VektWindow* win) {
    win->window_thread = host_thread_id();
    bool fullscreen = vekt_fullscreen(win);
    // Holds the size as requested: a 0 still reaches vekt_set_fullscreen_mode, which then takes
    // the desktop size instead of searching the modes.
    int w = win->client_width, h = win->client_height;
    if (w == 0 || h == 0) {
        vekt_desktop_size(&win->client_width, &win->client_height);
    }
    vekt_log("Creating window\n");
    win->handle = host_window_create(win->title, win->client_width, win->client_height, fullscreen,
                                     vekt_window_host_proc, win);
    if (!win->handle) {
        vekt_error("Can't create window!\n");
        return 0;
    }
    win->frame_lock = vekt_mutex_create();
    win->event_lock = vekt_mutex_create();
    if (!win->frame_lock || !win->event_lock) return 0;
    if (fullscreen) {
        vekt_set_flag(win, VEKT_FLAG_FULLSCREEN, false);
        vekt_set_fullscreen_mode(win, w, h);
        host_window_show(win->handle, HOST_SHOW_MAXIMISED);
        vekt_set_flag(win, VEKT_FLAG_FULLSCREEN, true);
    } else {
        host_window_show(win->handle, HOST_SHOW_NORMAL);
    }
    return 1;
}

// Takes the window down on the thread that served it.
static void vekt_window_shutdown(VektWindow* win) {
    vekt_mutex_destroy(win->frame_lock);
    vekt_mutex_destroy(win->event_lock);
    win->frame_lock = win->event_lock = nullptr;
    vekt_array_free(&win->axis_list);
    win->axis_names = nullptr;
    if (win->devices) {
        vekt_log("Closing input devices\n");
        vekt_devices_destroy(win);
    }
    if (win->handle) {
        vekt_log("Destroying window\n");
        if (vekt_fullscreen(win)) host_window_restore_desktop(win->handle);
        host_window_destroy(win->handle);
        win->handle = nullptr;
    }
    vekt_log("Window shutdown complete\n");
}

static void vekt_window_thread(void* arg) {
    VektWindow* win = static_cast<VektWindow*>(arg);
    HostThreadId creator = win->creator_thread;
    if (vekt_window_create(win)) {
        // Posted only with the handle and both locks in place, because vekt_window_open goes on to
        // use the window as soon as this arrives.
        host_thread_post(creator, VEKT_MSG_READY, 0);
        while (!win->closing) host_window_pump(100);
    }
    vekt_window_shutdown(win);
    // The record belongs to the creator again from here on.
    host_thread_post(creator, VEKT_MSG_ENDED, 0);
}

// Waits for the window thread's word: 1 ready, 0 ended.
static int vekt_wait_ready() {
    for (;;) {
        int msg, param;
        host_thread_wait(&msg, &param);
        // Messages other than these two are taken and dropped.
        if (msg == VEKT_MSG_READY) return 1;
        if (msg == VEKT_MSG_ENDED) return 0;
    }
}

VektWindow* vekt_window_open(const char* title, int w, int h, int flags) {
    VektWindow* win = new (std::nothrow) VektWindow{};
    if (!win) return nullptr;
    win->title_text = title ? title : "";
    win->title = win->title_text.c_str();
    vekt_display_modes();
    // Read once and kept for later windows; -1 means not read yet, and vekt_window_reset_options
    // brings that back.
    if (vekt_threaded_option < 0) {
        vekt_threaded_option = vekt_option_bool("threaded", 1);
        vekt_log("Options:\n");
        vekt_log("%10s [%s]\n", "threaded:", vekt_threaded_option ? "on" : "off");
    }
    // Each way out from here on, a failed open or the later close, makes the matching call with 0.
    host_timer_resolution(1);
    win->client_width = w;
    win->client_height = h;
    // The low eight bits of flags carry the colour depth, 0x20 for 32 bits, so window flags must
    // lie above them.
    win->colour_bits = flags & 0xFF;
    win->fullscreen_width = 0;
    win->fullscreen_height = 0;
    win->closing = 0;
    unsigned f = 0;
    if (vekt_threaded_option) f |= VEKT_FLAG_THREADED;
    if (flags & VEKT_WINDOW_FULLSCREEN) f |= VEKT_FLAG_FULLSCREEN;
    win->flags = f;
    win->creator_thread = host_thread_id();
    vekt_array_init(&win->axis_list, sizeof(const char*), 0);

    if (win->flags & VEKT_FLAG_THREADED) {
        vekt_log("Starting message processing thread\n");
        if (!host_thread_start(vekt_window_thread, win, 16384)) {
            vekt_error("Can't create thread!\n");
            host_timer_resolution(0);
            delete win;
            return nullptr;
        }
        if (!vekt_wait_ready()) {
            host_timer_resolution(0);
            delete win;
            return nullptr;
        }
    } else if (!vekt_window_create(win)) {
        // A failed create leaves its partial work behind. Here the caller takes it down; in
        // threaded mode the window thread has already done so before it reports ended.
        vekt_window_shutdown(win);
        host_timer_resolution(0);
        delete win;
        return nullptr;
    }

    vekt_dinput_roll_call(win);
    vekt_cursor_device_add(win);
    const char* end = nullptr;
    // The null pointer ends the list for readers of axis_names, so it goes in after both device
    // calls. axis_names is set after the last change to the list, and falls back to an empty
    // static list when there is no storage.
    vekt_array_append(&win->axis_list, &end);
    vekt_array_shrink(&win->axis_list);
    static const char* const none[] = {nullptr};
    win->axis_names = win->axis_list.items ? static_cast<const char**>(win->axis_list.items)
                                           : const_cast<const char**>(none);

    vekt_alias_add("cursor-left", "Mouse Left");
    vekt_alias_add("cursor-middle", "Mouse Middle");
    vekt_alias_add("cursor-right", "Mouse Right");
    return win;
}

void vekt_window_close(VektWindow* win) {
    if (!win) return;
    host_timer_resolution(0);
    if (win->flags & VEKT_FLAG_THREADED) {
        vekt_log("Setting close flag\n");
        // The wake-up goes out before the flag: once the flag is set the
        // window thread may take the native window down at any moment.
        host_window_post(win->handle, VEKT_MSG_CLOSE, 0);
        win->closing = 1;
        // Skips any ready message. The ended message means the thread is done with the record, and
        // only then may it be deleted.
        while (vekt_wait_ready()) {
        }
        vekt_log("Message processing thread done\n");
    } else {
        win->closing = 1;
        vekt_window_shutdown(win);
    }
    delete win;
}

int vekt_window_set_mode(VektWindow* win, int w, int h, int flags) {
    // Width goes in the high half and height in the low: 800x600 packs to 0x03200258. Sizes are
    // cut to 16 bits, so 65536 arrives as 0 and selects by desktop size. The switch happens when
    // the message is handled, so the 1 returned says nothing about its success.
    int param = ((w & 0xFFFF) << 16) | (h & 0xFFFF);
    host_window_post(win->handle, (flags & VEKT_WINDOW_FULLSCREEN) ? VEKT_MSG_FULLSCREEN : VEKT_MSG_WINDOWED, param);
    return 1;
}

HostWindow* vekt_window_handle(VektWindow* win) { return win->handle; }

void vekt_pump_messages(VektWindow* win) {
    if (win->flags & VEKT_FLAG_THREADED) host_thread_yield();
    else host_window_pump(0);
}

int vekt_window_get_event(VektWindow* win, int* code, int* pressed, int sec, int usec) {
    vekt_pump_messages(win);
    vekt_mutex_lock(win->event_lock);
    int got = vekt_event_ring_pop_until(&win->events, code, pressed, sec, usec);
    vekt_mutex_unlock(win->event_lock);
    if (got) return 1;
    // Devices are polled only when the queue gives nothing. The event lock is not held during the
    // poll, and the second pop picks up what has been queued by then.
    vekt_devices_poll(win->devices);
    vekt_mutex_lock(win->event_lock);
    got = vekt_event_ring_pop_until(&win->events, code, pressed, sec, usec);
    vekt_mutex_unlock(win->event_lock);
    return got;
}
