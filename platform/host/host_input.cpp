/*
 * Translates between SDL scancodes and PC scan codes through one table, and turns SDL events into
 * per-device state and queued items. Enumeration builds the list whose indexes
 * host_input_device_info and host_input_device_open take, so it has to run before either. An
 * opened device receives nothing until it is acquired; from then on host_input_feed and
 * host_input_virtual_item pass changes to host_input_change, which updates the axis and button
 * arrays and, if a buffer size was set, the item queue. Readers then either poll the arrays or
 * drain the queue. The device lists and the contents of open devices are shared under one lock.
 */
#include "platform/host/host_input.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/host_window.h"

// ---- scan codes ----

struct HostScanPair {
    // One key in both numberings; the table is searched in either direction, so a code should
    // occur only once on each side.
    int sdl, scan;
};

// SDL scancodes against PC scan codes (set 1, extended keys with 0x100).
static const HostScanPair host_scan_table[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38}, {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_PAUSE, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_KP_EQUALS, 0x59}, {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66}, {SDL_SCANCODE_INTERNATIONAL2, 0x70},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73}, {SDL_SCANCODE_INTERNATIONAL4, 0x79},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B}, {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
    {SDL_SCANCODE_KP_ENTER, 0x11C}, {SDL_SCANCODE_RCTRL, 0x11D}, {SDL_SCANCODE_KP_DIVIDE, 0x135},
    {SDL_SCANCODE_PRINTSCREEN, 0x137}, {SDL_SCANCODE_RALT, 0x138}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x145},
    {SDL_SCANCODE_HOME, 0x147}, {SDL_SCANCODE_UP, 0x148}, {SDL_SCANCODE_PAGEUP, 0x149},
    {SDL_SCANCODE_LEFT, 0x14B}, {SDL_SCANCODE_RIGHT, 0x14D}, {SDL_SCANCODE_END, 0x14F},
    {SDL_SCANCODE_DOWN, 0x150}, {SDL_SCANCODE_PAGEDOWN, 0x151}, {SDL_SCANCODE_INSERT, 0x152},
    {SDL_SCANCODE_DELETE, 0x153}, {SDL_SCANCODE_LGUI, 0x15B}, {SDL_SCANCODE_RGUI, 0x15C},
    {SDL_SCANCODE_APPLICATION, 0x15D},
};

// Linear search of the table. Return gives 0x1C while the keypad's Enter gives 0x11C, so the two
// stay distinct.
int host_scan_from_sdl(int sdl_scancode) {
    for (const HostScanPair& p : host_scan_table)
        if (p.sdl == sdl_scancode) return p.scan;
    return 0;
}

// The reverse search; 0 can stand for "none" because it is SDL_SCANCODE_UNKNOWN, which has no row
// in the table.
int host_scan_to_sdl(int scan) {
    for (const HostScanPair& p : host_scan_table)
        if (p.scan == scan) return p.sdl;
    return 0;
}

// Goes from scan code to SDL scancode, then to the key the current layout puts there, and takes
// that key's name. A name longer than the buffer is cut to fit and still returns 1.
int host_key_name(int scan, char* buf, size_t size) {
    // Empties the text first so that every failing return below leaves a valid string; with size 0
    // buf is not touched at all.
    if (size) buf[0] = '\0';
    int sdl = host_scan_to_sdl(scan);
    if (sdl == 0 || !host_video_init()) return 0;
    SDL_Keycode key = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sdl));
    if (key == SDLK_UNKNOWN) return 0;
    const char* name = SDL_GetKeyName(key);
    if (!name || !*name) return 0;
    snprintf(buf, size, "%s", name);
    return 1;
}

// ---- devices ----

enum { HOST_DEV_MOUSE, HOST_DEV_JOYSTICK, HOST_DEV_VIRTUAL };

// What enumeration learned about a device. Opening copies the whole entry, so a later enumeration
// does not change devices already open.
struct HostDeviceEntry {
    HostDeviceInfo info;
    int kind;
    // Not used for the mouse, where it stays 0.
    int sdl_index;  // joystick index, or virtual number
};

// An open device: its copied entry, the latest state, and the queue of changes not yet taken.
struct HostInputDevice {
    HostDeviceEntry entry;
    SDL_Joystick* joy;
    // SDL's joystick events carry this instance id, not the device index, so it is what incoming
    // events are matched against. It is -1 for devices without a joystick.
    SDL_JoystickID joy_id;
    int acquired;
    // Greatest number of queued items; 0, the value at opening, means changes update the state
    // only.
    size_t buffer_cap;
    std::deque<HostInputItem> items;
    // Latest position of each axis, or for a relative device the motion summed since the last read
    // or acquisition.
    std::vector<int> axes;
    std::vector<unsigned char> buttons;
};

static std::recursive_mutex host_input_lock;
// Result of the last enumeration; device indexes refer to positions in this list.
static std::vector<HostDeviceEntry> host_entries;
// Registered virtual devices, kept apart because host_entries is rebuilt from scratch by each
// enumeration.
static std::vector<HostDeviceEntry> host_virtuals;
// Devices that changes are offered to, from opening until closing.
static std::vector<HostInputDevice*> host_open;

// Rebuilds the list, so indexes from an earlier call may afterwards mean another device or none.
// The virtual devices are appended after the joysticks.
int host_input_enumerate() {
    std::lock_guard<std::recursive_mutex> g(host_input_lock);
    host_entries.clear();
    HostDeviceEntry mouse = {};
    snprintf(mouse.info.instance, sizeof mouse.info.instance, "Mouse");
    snprintf(mouse.info.product, sizeof mouse.info.product, "System mouse");
    mouse.info.axes = 3;  // x, y and the wheel
    mouse.info.buttons = 3;
    mouse.info.relative = 1;
    mouse.kind = HOST_DEV_MOUSE;
    host_entries.push_back(mouse);
    // Joysticks bring up SDL's event system, which would otherwise catch Ctrl-C.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The joystick subsystem is started once and stays up for later calls. If it can't start, the
    // list still holds the mouse and the virtual devices.
    if (SDL_WasInit(SDL_INIT_JOYSTICK) || SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) {
        int n = SDL_NumJoysticks();
        for (int i = 0; i < n; i++) {
            HostDeviceEntry e = {};
            snprintf(e.info.instance, sizeof e.info.instance, "Joystick %d", i + 1);
            const char* name = SDL_JoystickNameForIndex(i);
            snprintf(e.info.product, sizeof e.info.product, "%s", name ? name : "");
            // SDL reports axis and button counts only for an opened joystick. Opens are reference
            // counted, so the close below does not disturb a device that is already in use.
            SDL_Joystick* j = SDL_JoystickOpen(i);
            // A joystick that won't open is left out, but the numbering follows SDL's index: if
            // the second of three fails, the list has "Joystick 1" and "Joystick 3".
            if (!j) continue;
            e.info.axes = SDL_JoystickNumAxes(j);
            e.info.buttons = SDL_JoystickNumButtons(j);
            SDL_JoystickClose(j);
            e.kind = HOST_DEV_JOYSTICK;
            e.sdl_index = i;
            host_entries.push_back(e);
        }
    }
    for (const HostDeviceEntry& v : host_virtuals) host_entries.push_back(v);
    return static_cast<int>(host_entries.size());
}

int host_input_device_info(int index, HostDeviceInfo* out) {
    std::lock_guard<std::recursive_mutex> g(host_input_lock);
    if (index < 0 || static_cast<size_t>(index) >= host_entries.size()) return 0;
    *out = host_entries[index].info;
    return 1;
}

// Creates an unacquired device with all axes and buttons at 0. The caller gives it back with
// host_input_device_close.
HostInputDevice* host_input_device_open(int index) {
    std::lock_guard<std::recursive_mutex> g(host_input_lock);
    if (index < 0 || static_cast<size_t>(index) >= host_entries.size()) return nullptr;
    HostInputDevice* d = new HostInputDevice;
    d->entry = host_entries[index];
    d->joy = nullptr;
    d->joy_id = -1;
    if (d->entry.kind == HOST_DEV_JOYSTICK) {
        d->joy = SDL_JoystickOpen(d->entry.sdl_index);
        if (!d->joy) {
            delete d;
            return nullptr;
        }
        d->joy_id = SDL_JoystickInstanceID(d->joy);
    }
    d->acquired = 0;
    d->buffer_cap = 0;
    // SDL returns a negative count on error; the clamp turns that into an empty array rather than
    // a huge size.
    d->axes.assign(std::max(d->entry.info.axes, 0), 0);
    d->buttons.assign(std::max(d->entry.info.buttons, 0), 0);
    host_open.push_back(d);
    return d;
}

void host_input_device_close(HostInputDevice* dev) {
    if (!dev) return;
    std::lock_guard<std::recursive_mutex> g(host_input_lock);
    // Taken off the list before it is deleted, under the lock, so that host_input_change can't
    // reach a freed device.
    host_open.erase(std::remove(host_open.begin(), host_open.end(), dev), host_open.end());
    if (dev->joy) SDL_JoystickClose(dev->joy);
    delete dev;
}

// Sets the limit checked when items are added; items already queued stay even if the new limit is
// lower.
int host_input_set_buffer(HostInputDevice* dev, int n) {
    if (n <= 0) return 0;
    std::lock_guard<std::recursive_mutex> g(host_input_lock);
    dev->buffer_cap = static_cast<size_t>(n);
    return 1;
}

// Only answers whether the request is acceptable; nothing is stored in the device. Exclusive use
// of the mouse and a null window are both refused.
int host_input_set_cooperation(HostInputDevice* dev, HostWindow* win, int exclusive) {
    // The desktop's mouse is never taken away from the other programs.
    return !(exclusive && dev->entry.kind == HOST_DEV_MOUSE) && win != nullptr;
}

int host_input_acquire(HostInputDevice* dev) {
    std::lock_guard<std::recursive_mutex> g(host_input_lock);
    // Acquiring again while acquired changes nothing, so queued items and summed motion survive a
    // repeated call.
    if (!dev->acquired) {
        dev->acquired = 1;
        dev->items.clear();
        // Relative axes count motion from the moment of acquisition.
        if (dev->entry.info.relative) std::fill(dev->axes.begin(), dev->axes.end(), 0);
    }
    return 1;
}

void host_input_unacquire(HostInputDevice* dev) {
    std::lock_guard<std::recursive_mutex> g(host_input_lock);
    dev->acquired = 0;
    // Items not yet taken are dropped, and taking returns -1 from here on.
    dev->items.clear();
}

int host_input_take_item(HostInputDevice* dev, HostInputItem* out) {
    std::lock_guard<std::recursive_mutex> g(host_input_lock);
    if (!dev->acquired) return -1;
    if (dev->items.empty()) return 0;
    *out = dev->items.front();
    dev->items.pop_front();
    return 1;
}

// The caller's arrays must have room for as many axes and buttons as the device info gives.
int host_input_read_state(HostInputDevice* dev, int* axes, unsigned char* buttons) {
    std::lock_guard<std::recursive_mutex> g(host_input_lock);
    if (!dev->acquired) return 0;
    std::copy(dev->axes.begin(), dev->axes.end(), axes);
    std::copy(dev->buttons.begin(), dev->buttons.end(), buttons);
    // Motion is handed out once: after moves of 3 and 2 a read gives 5 and the next gives 0. The
    // queue is left alone, so the same motion is still there as items.
    if (dev->entry.info.relative) std::fill(dev->axes.begin(), dev->axes.end(), 0);
    return 1;
}

// Records a change on every acquired device the predicate picks.
template <class Pick>
static void host_input_change(Pick pick, int is_axis, int j, int value, uint32_t time) {
    std::lock_guard<std::recursive_mutex> g(host_input_lock);
    for (HostInputDevice* d : host_open) {
        if (!d->acquired || !pick(d)) continue;
        int count = is_axis ? d->entry.info.axes : d->entry.info.buttons;
        // The arrays were sized from these same counts at opening, so this check keeps the writes
        // below within them.
        if (j < 0 || j >= count) continue;
        bool rel = d->entry.info.relative;
        if (is_axis) d->axes[j] = rel ? d->axes[j] + value : value;
        else d->buttons[j] = static_cast<unsigned char>(value);
        if (d->buffer_cap == 0) continue;
        // Consecutive moves of one axis fold into one item.
        if (is_axis && !d->items.empty() && d->items.back().is_axis && d->items.back().index == j) {
            HostInputItem& last = d->items.back();
            last.value = rel ? last.value + value : value;
            last.time = time;
            continue;
        }
        if (d->items.size() >= d->buffer_cap) continue;  // a full buffer loses the newest change
        d->items.push_back({is_axis, j, value, time});
    }
}

// Sorts an SDL event to the devices it concerns; event types not listed are ignored. Mouse axes
// are 0 for x, 1 for y and 2 for the wheel.
void host_input_feed(const SDL_Event* ev, uint32_t time) {
    auto mouse = [](HostInputDevice* d) { return d->entry.kind == HOST_DEV_MOUSE; };
    switch (ev->type) {
    case SDL_MOUSEMOTION:
        // Zero motion is skipped so that it doesn't queue empty items.
        if (ev->motion.xrel) host_input_change(mouse, 1, 0, ev->motion.xrel, time);
        if (ev->motion.yrel) host_input_change(mouse, 1, 1, ev->motion.yrel, time);
        break;
    case SDL_MOUSEWHEEL:
        // Each wheel step counts as 120, so two steps back arrive as -240.
        if (ev->wheel.y) host_input_change(mouse, 1, 2, ev->wheel.y * 120, time);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // The mouse device counts its buttons left, right, middle.
        int b = ev->button.button == SDL_BUTTON_LEFT ? 0 : ev->button.button == SDL_BUTTON_RIGHT ? 1
              : ev->button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
        if (b >= 0) host_input_change(mouse, 0, b, ev->type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0, time);
        break;
    }
    case SDL_JOYAXISMOTION: {
        SDL_JoystickID id = ev->jaxis.which;
        // SDL's axis range is -32768 to 32767; raising the lowest value by one makes it symmetric
        // around 0.
        int v = std::max<int>(ev->jaxis.value, -32767);
        host_input_change([id](HostInputDevice* d) { return d->joy && d->joy_id == id; }, 1, ev->jaxis.axis, v,
                          time);
        break;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        SDL_JoystickID id = ev->jbutton.which;
        host_input_change([id](HostInputDevice* d) { return d->joy && d->joy_id == id; }, 0, ev->jbutton.button,
                          ev->type == SDL_JOYBUTTONDOWN ? 0x80 : 0, time);
        break;
    }
    default:
        break;
    }
}

// The device appears in the list only after the next enumeration. The returned number is for
// host_input_virtual_item and is not an index for opening.
int host_input_add_virtual(const char* instance, const char* product, int axes, int buttons, int relative) {
    std::lock_guard<std::recursive_mutex> g(host_input_lock);
    HostDeviceEntry e = {};
    snprintf(e.info.instance, sizeof e.info.instance, "%s", instance);
    snprintf(e.info.product, sizeof e.info.product, "%s", product);
    e.info.axes = axes;
    e.info.buttons = buttons;
    e.info.relative = relative;
    e.kind = HOST_DEV_VIRTUAL;
    e.sdl_index = static_cast<int>(host_virtuals.size());
    host_virtuals.push_back(e);
    return e.sdl_index;
}

// Takes the same path as real events, so acquisition, folding and the buffer limit apply to
// virtual devices too.
void host_input_virtual_item(int index, int is_axis, int j, int value, uint32_t time) {
    host_input_change(
        [index](HostInputDevice* d) { return d->entry.kind == HOST_DEV_VIRTUAL && d->entry.sdl_index == index; },
        is_axis, j, value, time);
}

// Empties the registrations and restarts their numbering at 0. Entries already enumerated stay
// until the next enumeration, and open devices stay open.
void host_input_clear_virtual() {
    std::lock_guard<std::recursive_mutex> g(host_input_lock);
    host_virtuals.clear();
}
