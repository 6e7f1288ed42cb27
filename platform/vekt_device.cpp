/*
 * Keeps a window's linked list of input devices and implements the two kinds in it, the cursor and
 * the host devices, each behind its own table of operations. Setup gives a device a name and an id
 * and puts it in the list. Polling a host device drains its input into two places: button changes
 * become events in the window, while axis values stay in the device until read_axis fetches them.
 * Destroying the list closes open axes first and then lets each device free itself.
 */
#include "platform/vekt_device.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/host/host_input.h"
#include "platform/host/host_sys.h"
#include "platform/vekt_input.h"
#include "platform/vekt_log.h"
#include "platform/vekt_window.h"

// ---- the device list ----

int vekt_device_id_for_name(VektWindow* win, const char* name) {
    // Hashes the name by summing bytes at even and odd positions apart. For "cursor" the sums are
    // 324 and 346, so k = (346 * 256 + 324) & 0x7FFF = 23364 and the id is 23364 * 65536. The low
    // 16 bits stay zero to leave room for the button number.
    int even = 0, odd = 0;
    for (size_t i = 0; name[i]; i++) {
        int b = static_cast<signed char>(name[i]);
        if (i % 2 == 0) even += b;
        else odd += b;
    }
    int k = (odd * 256 + even) & 0x7FFF;
    for (int attempt = 0; attempt < 65535; attempt++) {
        // k = 0 counts as taken, so an id of 0 can only mean that no number was free. A clash
        // moves on to the next k, wrapping from 0x7FFF to 0, and the attempts are enough to go
        // through the whole range.
        bool taken = k == 0;
        for (VektInputDevice* d = win->devices; d && !taken; d = d->next)
            taken = d->id == k * 65536;
        if (!taken) return k * 65536;
        k = (k + 1) & 0x7FFF;
    }
    return 0;
}

void vekt_device_list_add(VektWindow* win, VektInputDevice* dev) {
    // New devices go to the front, so of two devices with the same name vekt_device_find returns
    // the one added last.
    dev->next = win->devices;
    win->devices = dev;
}

VektInputDevice* vekt_window_device_list(VektWindow* win) { return win->devices; }

VektInputDevice* vekt_device_find(VektWindow* win, const char* name) {
    for (VektInputDevice* d = win->devices; d; d = d->next)
        if (strcmp(d->name, name) == 0) return d;
    return nullptr;
}

void vekt_devices_poll(VektInputDevice* first) {
    // Only devices with bound buttons are polled here; the axes of a host device are brought up to
    // date by read_axis itself.
    for (VektInputDevice* d = first; d; d = d->next)
        if (d->buttons_bound) d->ops->poll(d);
}

void vekt_devices_destroy(VektWindow* win) {
    VektInputDevice* d = win->devices;
    // The list is emptied before any device goes, so the window never points at a freed one. The
    // successor is read first because destroy frees the device.
    win->devices = nullptr;
    while (d) {
        VektInputDevice* next = d->next;
        if (d->axis_users > 0) {
            d->axis_users = 0;
            d->ops->close_axes(d);
        }
        d->ops->destroy(d);
        d = next;
    }
}

void vekt_device_name_from(char* out, size_t size, const char* instance) {
    size_t n = 0;
    // Stops one short of size to leave room for the terminator, so a long name is cut. "Joystick
    // 1" becomes "Joystick1", the form the aliases use. With size 0 nothing is written.
    for (const char* p = instance; *p && n + 1 < size; p++)
        if (*p != ' ' && *p != '.') out[n++] = *p;
    if (size) out[n] = '\0';
}

// ---- the cursor ----

struct VektCursorDevice {
    VektInputDevice base;
};

static int vekt_cursor_yes(VektInputDevice*) { return 1; }
static void vekt_cursor_nothing(VektInputDevice*) {}
// Index 0 gives x and any other index gives y. The position is asked from the host at each read,
// so the cursor needs no polling.
static int vekt_cursor_read(VektInputDevice* dev, int index) {
    int x = 0, y = 0;
    host_window_cursor_pos(dev->window->handle, &x, &y);
    return index == 0 ? x : y;
}
static void vekt_cursor_destroy(VektInputDevice* dev) { delete reinterpret_cast<VektCursorDevice*>(dev); }

static const VektDeviceOps vekt_cursor_ops = {
    vekt_cursor_yes, vekt_cursor_yes, vekt_cursor_nothing, vekt_cursor_read, vekt_cursor_nothing, vekt_cursor_destroy,
};

int vekt_cursor_device_add(VektWindow* win) {
    VektCursorDevice* c = new (std::nothrow) VektCursorDevice{};
    if (!c) return 0;
    c->base.window = win;
    c->base.name = "cursor";
    c->base.id = vekt_device_id_for_name(win, "cursor");
    c->base.axis_count = 2;
    c->base.ops = &vekt_cursor_ops;
    vekt_device_list_add(win, &c->base);
    vekt_alias_add("cursor-x", "cursor.axis[0]");
    vekt_alias_add("cursor-y", "cursor.axis[1]");
    return 1;
}

// ---- host input devices ----

enum { VEKT_DEV_NEEDS_POLL = 1, VEKT_DEV_RELATIVE = 2 };

// The base must stay the first member, because the operations get a VektInputDevice pointer and
// vekt_host casts it back. Here, previous holds the last reported state of each button, and
// name_text owns the characters base.name points to.
struct VektHostDevice {
    VektInputDevice base;
    HostInputDevice* dev;
    std::vector<int> axes;
    std::vector<unsigned char> previous;
    bool immediate;
    std::vector<int> state_axes;             // immediate mode only
    std::vector<unsigned char> state_buttons;
    int adjust;                              // ms the device's stamps run ahead
    int flags;
    std::string name_text;
};

static VektHostDevice* vekt_host(VektInputDevice* d) { return reinterpret_cast<VektHostDevice*>(d); }

static void vekt_dinput_acquire(VektHostDevice* d) {
    HostWindow* w = d->base.window->handle;
    // Cooperation mode 1 is tried first and mode 0 when the host refuses it. The result of
    // acquiring is not passed on; callers find out by reading again.
    if (!host_input_set_cooperation(d->dev, w, 1)) host_input_set_cooperation(d->dev, w, 0);
    host_input_acquire(d->dev);
}

static void vekt_dinput_poll_device(VektHostDevice* d) {
    VektWindow* win = d->base.window;
    if (d->immediate) {
        // A failed read gets one new acquire and one more try. If that fails too, axes and buttons
        // keep their last values and no events are made.
        if (!host_input_read_state(d->dev, d->state_axes.data(), d->state_buttons.data())) {
            vekt_dinput_acquire(d);
            if (!host_input_read_state(d->dev, d->state_axes.data(), d->state_buttons.data())) return;
        }
        bool rel = d->flags & VEKT_DEV_RELATIVE;
        // Relative movements add up until read_axis takes them; absolute positions simply replace
        // the old value.
        for (size_t j = 0; j < d->axes.size(); j++) d->axes[j] = rel ? d->axes[j] + d->state_axes[j] : d->state_axes[j];
        for (size_t b = 0; b < d->previous.size(); b++) {
            if (d->state_buttons[b] == d->previous[b]) continue;
            vekt_window_push_event_now(win, d->base.id + static_cast<int>(b), d->state_buttons[b] != 0);
            d->previous[b] = d->state_buttons[b];
        }
        return;
    }
    for (;;) {
        HostInputItem item;
        int r = host_input_take_item(d->dev, &item);
        // A negative result leads to one new acquire and a second try, while 0 means the buffer is
        // empty and ends the loop.
        if (r < 0) {
            vekt_dinput_acquire(d);
            r = host_input_take_item(d->dev, &item);
            if (r < 0) return;
        }
        if (r == 0) return;
        if (item.is_axis) {
            // Setup may have cut the axis and button counts, so items beyond the vectors are
            // dropped and the loop goes on.
            if (item.index < 0 || static_cast<size_t>(item.index) >= d->axes.size()) continue;
            if (d->flags & VEKT_DEV_RELATIVE) d->axes[item.index] += item.value;
            else d->axes[item.index] = item.value;
            continue;
        }
        if (item.index < 0 || static_cast<size_t>(item.index) >= d->previous.size()) continue;
        unsigned char v = static_cast<unsigned char>(item.value);
        if (v == d->previous[item.index]) continue;
        d->previous[item.index] = v;
        // Device stamps never run ahead of the library clock.
        uint32_t stamp = item.time - static_cast<uint32_t>(d->adjust);
        uint32_t now = host_time_ms();
        // The signed difference keeps the comparison right when the 32-bit millisecond clock
        // wraps. With adjust 0, an item stamped 1050 at time 1000 sets adjust to 50 and is
        // reported at 1000; a later item stamped 1070 at time 1030 becomes 1020 and is left alone.
        if (static_cast<int32_t>(stamp - now) > 0) {
            d->adjust = static_cast<int32_t>(item.time - now);
            stamp = now;
        }
        int sec, usec;
        vekt_time_from_ms(stamp, &sec, &usec);
        vekt_window_push_event(win, d->base.id + item.index, v != 0, sec, usec);
    }
}

static int vekt_dinput_activate(VektInputDevice* dev) {
    vekt_dinput_acquire(vekt_host(dev));
    return 1;
}

static void vekt_dinput_close_axes(VektInputDevice* dev) {
    // Bound buttons still need the device, so it is given up only when none are bound.
    if (!dev->buttons_bound) host_input_unacquire(vekt_host(dev)->dev);
}

static int vekt_dinput_read_axis(VektInputDevice* dev, int index) {
    VektHostDevice* d = vekt_host(dev);
    // Reading an axis polls the whole device, so it can also push button events.
    vekt_dinput_poll_device(d);
    if (index < 0 || static_cast<size_t>(index) >= d->axes.size()) return 0;
    int v = d->axes[index];
    // A relative axis gives the movement since the last read: after steps of 3, 4 and -2 it
    // returns 5, and then 0 until it moves again. Two readers of one axis would therefore split
    // the movement between them.
    if (d->flags & VEKT_DEV_RELATIVE) d->axes[index] = 0;
    return v;
}

static void vekt_dinput_poll(VektInputDevice* dev) { vekt_dinput_poll_device(vekt_host(dev)); }

static void vekt_dinput_destroy(VektInputDevice* dev) {
    VektHostDevice* d = vekt_host(dev);
    vekt_log("Killing %s\n", dev->name);
    if (d->adjust > 0) vekt_log("Timestamp adjustment was %d\n", d->adjust);
    host_input_unacquire(d->dev);
    host_input_device_close(d->dev);
    delete d;
}

static const VektDeviceOps vekt_dinput_ops = {
    vekt_dinput_activate, vekt_dinput_activate, vekt_dinput_close_axes,
    vekt_dinput_read_axis, vekt_dinput_poll, vekt_dinput_destroy,
};

int vekt_device_stamp_adjustment(VektInputDevice* dev) {
    // The operations table tells the kind of device; the cast is valid only for devices that use
    // this one.
    return dev->ops == &vekt_dinput_ops ? vekt_host(dev)->adjust : 0;
}

// Sets up one attached device; 0 only when memory for it runs out.
static int vekt_dinput_add(VektWindow* win, int index) {
    HostDeviceInfo info;
    // A device that cannot be described or opened gives 1, so the roll call goes on with the next.
    if (!host_input_device_info(index, &info)) return 1;
    vekt_log("%s (%s)\n", info.instance, info.product);
    VektHostDevice* d = new (std::nothrow) VektHostDevice{};
    if (!d) {
        vekt_log("Out of memory\n");
        return 0;
    }
    char name[sizeof info.instance];
    vekt_device_name_from(name, sizeof name, info.instance);
    d->name_text = name;
    d->base.window = win;
    d->base.name = d->name_text.c_str();
    // The id is chosen before the device joins the list, so it is compared only with the others.
    // Equal names get different ids.
    d->base.id = vekt_device_id_for_name(win, name);
    d->base.ops = &vekt_dinput_ops;
    d->dev = host_input_device_open(index);
    if (!d->dev) {
        vekt_log("Can't create \"%s\"\n", name);
        delete d;
        return 1;
    }
    int axes = info.axes, buttons = info.buttons;
    vekt_log("%d axes, %d keys\n", axes, buttons);
    if (axes > 100) {
        vekt_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"Axis %d\"\n", 100);
        axes = 100;
    }
    if (buttons > 500) {
        vekt_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"Button %d\"\n", 500);
        buttons = 500;
    }
    d->base.axis_count = axes;
    d->base.button_count = buttons;
    if (info.relative) d->flags |= VEKT_DEV_RELATIVE;
    for (int j = 0; j < axes; j++) vekt_log("axis %d is %s\n", j, info.relative ? "relative" : "absolute");
    d->axes.assign(axes, 0);
    d->previous.assign(buttons, 0);
    // Without a buffer the device falls back to comparing whole states. The state vectors must be
    // as long as axes and previous, since polling walks them with the same indices.
    if (!host_input_set_buffer(d->dev, 25)) {
        vekt_log("Can't set buffer size\n");
        d->immediate = true;
        d->state_axes.assign(axes, 0);
        d->state_buttons.assign(buttons, 0);
    }
    if (!info.relative) {
        for (int j = 0; j < axes; j++) {
            char axis_name[256];
            snprintf(axis_name, sizeof axis_name, "%.200s axis %d", name, j);
            vekt_log("Adding axis \"%s\"\n", axis_name);
            vekt_window_add_axis_name(win, axis_name);
        }
    }
    // The device is listed only once it is complete; the failure above could delete it without
    // unlinking.
    vekt_device_list_add(win, &d->base);
    return 1;
}

int vekt_dinput_roll_call(VektWindow* win) {
    int n = host_input_enumerate();
    vekt_log("DirectInput roll call...\n");
    for (int i = 0; i < n; i++)
        if (!vekt_dinput_add(win, i)) break;
    vekt_log("End of DirectInput roll call\n");
    static const char* const aliases[][2] = {
        {"mouse-x", "Mouse.axis[0]"},          {"mouse-y", "Mouse.axis[1]"},
        {"mouse-left", "Mouse.key[0]"},        {"mouse-right", "Mouse.key[1]"},
        {"mouse-middle", "Mouse.key[2]"},      {"joystick-a-x", "Joystick1.axis[0]"},
        {"joystick-a-y", "Joystick1.axis[1]"}, {"joystick-a-1", "Joystick1.key[0]"},
        {"joystick-a-2", "Joystick1.key[1]"},  {"joystick-b-x", "Joystick2.axis[0]"},
        {"joystick-b-y", "Joystick2.axis[1]"}, {"joystick-b-1", "Joystick2.key[0]"},
        {"joystick-b-2", "Joystick2.key[1]"},
    };
    // The aliases are added whether or not a matching device was found.
    for (const auto& a : aliases) vekt_alias_add(a[0], a[1]);
    return 1;
}
