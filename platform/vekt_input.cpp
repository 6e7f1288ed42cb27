/*
 * Window and device events meet in a ring that keeps itself sorted by stamp, so a reader can drain
 * it up to a chosen moment by testing just the head. The rest turns text into event codes or axes
 * and codes back into text. Names pass through the alias list first when a key is bound or an axis
 * opened, then through the key tables or the device parser. The string pool and the alias list
 * share one lock, and the pointers they hand out stay valid because entries are never removed.
 */
#include "platform/vekt_input.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "platform/host/host_input.h"
#include "platform/vekt_device.h"
#include "platform/vekt_log.h"
#include "platform/vekt_window.h"

// ---- the event ring ----

void vekt_event_ring_push(VektEventRing* r, int code, int pressed, int sec, int usec) {
    if (r->count >= VEKT_EVENT_RING_SIZE) return;
    // The ring wraps: with head 250 and count 10 the new event lands in slot 260 % 256 = 4.
    int slot = (r->head + r->count) % VEKT_EVENT_RING_SIZE;
    // Press or release travels in the top bit of the code, so codes themselves must leave that bit
    // clear.
    r->code[slot] = static_cast<int32_t>(static_cast<uint32_t>(code) | (pressed ? 0u : VEKT_EVENT_RELEASED));
    r->sec[slot] = sec;
    r->usec[slot] = usec;
    r->count++;
    // Move it in front of every event stamped strictly later.
    for (int k = r->count - 1; k > 0; k--) {
        int at = (r->head + k) % VEKT_EVENT_RING_SIZE;
        int before = (r->head + k - 1) % VEKT_EVENT_RING_SIZE;
        // The test is strict, so an event stops behind one with an equal stamp. With 5 and 9
        // queued, a push of 7 swaps once with 9 and stops at 5.
        if (!vekt_time_later(r->sec[before], r->usec[before], r->sec[at], r->usec[at])) break;
        std::swap(r->code[at], r->code[before]);
        std::swap(r->sec[at], r->sec[before]);
        std::swap(r->usec[at], r->usec[before]);
    }
}

void vekt_event_ring_push_now(VektEventRing* r, int code, int pressed) {
    int sec, usec;
    vekt_time(&sec, &usec);
    vekt_event_ring_push(r, code, pressed, sec, usec);
}

int vekt_event_ring_pop(VektEventRing* r, int* code, int* pressed, int* sec, int* usec) {
    // An empty ring leaves the outputs untouched, so callers must test the result before using
    // them.
    if (r->count == 0) return 0;
    uint32_t c = static_cast<uint32_t>(r->code[r->head]);
    *code = static_cast<int>(c & ~VEKT_EVENT_RELEASED);
    *pressed = (c & VEKT_EVENT_RELEASED) == 0;
    // Either time output may be null; vekt_event_ring_pop_until passes null for both.
    if (sec) *sec = r->sec[r->head];
    if (usec) *usec = r->usec[r->head];
    r->head = (r->head + 1) % VEKT_EVENT_RING_SIZE;
    r->count--;
    return 1;
}

int vekt_event_ring_pop_until(VektEventRing* r, int* code, int* pressed, int sec, int usec) {
    // The ring is sorted, so when the head is too late everything behind it is too. An event
    // stamped exactly (sec, usec) still comes out.
    if (r->count == 0 || vekt_time_later(r->sec[r->head], r->usec[r->head], sec, usec)) return 0;
    return vekt_event_ring_pop(r, code, pressed, nullptr, nullptr);
}

void vekt_window_push_event(VektWindow* win, int code, int pressed, int sec, int usec) {
    vekt_mutex_lock(win->event_lock);
    vekt_event_ring_push(&win->events, code, pressed, sec, usec);
    vekt_mutex_unlock(win->event_lock);
}

// The stamp is taken before waiting for the event lock, so a delay there does not make the event
// look younger; the push sorts it into place.
void vekt_window_push_event_now(VektWindow* win, int code, int pressed) {
    int sec, usec;
    vekt_time(&sec, &usec);
    vekt_window_push_event(win, code, pressed, sec, usec);
}

// ---- string pool and aliases ----

static std::mutex vekt_names_lock;
// A set keeps its nodes in place as it grows and nothing is erased here, which is what lets
// callers keep the c_str() pointers for good.
static std::set<std::string> vekt_string_pool;

const char* vekt_intern(const char* text) {
    std::lock_guard<std::mutex> g(vekt_names_lock);
    try {
        // For a text already in the pool, insert adds nothing and returns the existing element, so
        // equal texts yield the same pointer.
        return vekt_string_pool.insert(text).first->c_str();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

struct VektAlias {
    std::string name, target;
};
// A list, because adding an alias must not move the target strings whose pointers
// vekt_alias_lookup has already returned.
static std::list<VektAlias> vekt_aliases;  // newest first

// Without an alias the caller's own pointer comes back, not a copy. vekt_alias_add relies on that
// and compares pointers to learn whether an alias exists.
const char* vekt_alias_lookup(const char* name) {
    std::lock_guard<std::mutex> g(vekt_names_lock);
    for (const VektAlias& a : vekt_aliases)
        if (a.name == name) return a.target.c_str();
    return name;
}

int vekt_alias_add(const char* name, const char* target) {
    if (vekt_alias_lookup(name) != name) {
        vekt_log("Second alias for '%s' ('%s') ignored\n", name, target);
        return 0;
    }
    // Taken only after the lookup above, which locks the same non-recursive mutex itself; holding
    // it across that call would lock it twice.
    std::lock_guard<std::mutex> g(vekt_names_lock);
    try {
        vekt_aliases.push_front({name, target});
    } catch (const std::bad_alloc&) {
        vekt_log("Can't alias %s to %s -- out of memory\n", name, target);
        return 0;
    }
    return 1;
}

// Characters are compared one by one after folding, so "Page_Up" equals "page up", but two blanks
// do not equal one. The terminator folds to 0, which ends the loop at the shorter text.
int vekt_name_compare_loose(const char* a, const char* b) {
    auto norm = [](unsigned char c) -> int {
        if (c == '_' || isspace(c)) return ' ';
        return tolower(c);
    };
    for (size_t i = 0;; i++) {
        int ca = norm(static_cast<unsigned char>(a[i]));
        int cb = norm(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
}

// ---- key names ----

struct VektKeyRow {
    int code;
    const char* name;
};

// These rows hold complete event codes, while the built-in table below holds scan codes that still
// need VEKT_EVENT_KEY added.
static const VektKeyRow vekt_special_keys[4] = {
    {VEKT_EVENT_CLOSE, "Close"},
    {VEKT_EVENT_MOUSE_LEFT, "Mouse Left"},
    {VEKT_EVENT_MOUSE_MIDDLE, "Mouse Middle"},
    {VEKT_EVENT_MOUSE_RIGHT, "Mouse Right"},
};

// The library's own English names by scan code.
static const VektKeyRow vekt_builtin_keys[98] = {
    {0x1, "Esc"}, {0xB, "0"}, {0x2, "1"}, {0x3, "2"}, {0x4, "3"}, {0x5, "4"}, {0x6, "5"}, {0x7, "6"},
    {0x8, "7"}, {0x9, "8"}, {0xA, "9"}, {0x1E, "A"}, {0x30, "B"}, {0x2E, "C"}, {0x20, "D"}, {0x12, "E"},
    {0x21, "F"}, {0x22, "G"}, {0x23, "H"}, {0x17, "I"}, {0x24, "J"}, {0x25, "K"}, {0x26, "L"}, {0x31, "M"},
    {0x32, "N"}, {0x18, "O"}, {0x19, "P"}, {0x10, "Q"}, {0x13, "R"}, {0x1F, "S"}, {0x14, "T"}, {0x16, "U"},
    {0x2F, "V"}, {0x11, "W"}, {0x2D, "X"}, {0x15, "Y"}, {0x2C, "Z"}, {0xC, "-"}, {0xD, "="}, {0x1A, "["},
    {0x1B, "]"}, {0x27, ";"}, {0x28, "'"}, {0x29, "`"}, {0x2B, "\\"}, {0x33, ","}, {0x34, "."}, {0x35, "/"},
    {0xE, "Backspace"}, {0xF, "Tab"}, {0x1C, "Enter"}, {0x1D, "Left Ctrl"}, {0x2A, "Left Shift"},
    {0x36, "Right Shift"}, {0x39, "Space"}, {0x39, " "}, {0x3A, "Caps Lock"}, {0x11D, "Right Ctrl"},
    {0x152, "Insert"}, {0x153, "Delete"}, {0x147, "Home"}, {0x14F, "End"}, {0x149, "Page Up"},
    {0x151, "Page Down"}, {0x148, "Up"}, {0x150, "Down"}, {0x14B, "Left"}, {0x14D, "Right"}, {0x3B, "F1"},
    {0x3C, "F2"}, {0x3D, "F3"}, {0x3E, "F4"}, {0x3F, "F5"}, {0x40, "F6"}, {0x41, "F7"}, {0x42, "F8"},
    {0x43, "F9"}, {0x44, "F10"}, {0x57, "F11"}, {0x58, "F12"}, {0x45, "Pause"}, {0x145, "Num Lock"},
    {0x135, "Keypad /"}, {0x37, "Keypad *"}, {0x4A, "Keypad -"}, {0x47, "Keypad 7"}, {0x48, "Keypad 8"},
    {0x49, "Keypad 9"}, {0x4E, "Keypad +"}, {0x4B, "Keypad 4"}, {0x4C, "Keypad 5"}, {0x4D, "Keypad 6"},
    {0x4F, "Keypad 1"}, {0x50, "Keypad 2"}, {0x51, "Keypad 3"}, {0x11C, "Keypad Enter"}, {0x52, "Keypad 0"},
    {0x53, "Keypad ."},
};

static const char* vekt_key_names[512];
static std::once_flag vekt_key_names_once;

void vekt_key_names_build() {
    // Threads that arrive during the first build wait for it to finish, so none reads a
    // half-filled table.
    std::call_once(vekt_key_names_once, [] {
        const char* empty = vekt_intern("");
        for (int s = 0; s < 512; s++) {
            char buf[256];
            const char* name = host_key_name(s, buf, sizeof buf) ? vekt_intern(buf) : nullptr;
            vekt_key_names[s] = name ? name : empty;
        }
    });
}

void vekt_key_names_set(int scan, const char* name) {
    // Building first matters: a build that ran later would overwrite the name set here.
    vekt_key_names_build();
    if (scan >= 0 && scan < 512) vekt_key_names[scan] = vekt_intern(name ? name : "");
}

int vekt_key_code_from_name(int* code, const char* name) {
    vekt_key_names_build();
    // All three tables are tried exactly before any is tried loosely, so an exact built-in name
    // wins over a loose match in the layout's names.
    for (int loose = 0; loose < 2; loose++) {
        auto same = [&](const char* known) {
            return loose ? vekt_name_compare_loose(known, name) == 0 : strcmp(known, name) == 0;
        };
        for (const VektKeyRow& r : vekt_special_keys)
            if (same(r.name)) return *code = r.code, 1;
        // Nameless scan codes are skipped; otherwise an empty name would match the first of them.
        // A match at scan 0x1E gives 0x1000 + 0x1E = 0x101E.
        for (int s = 0; s < 512; s++)
            if (vekt_key_names[s] && vekt_key_names[s][0] && same(vekt_key_names[s]))
                return *code = VEKT_EVENT_KEY + s, 1;
        for (const VektKeyRow& r : vekt_builtin_keys)
            if (same(r.name)) return *code = VEKT_EVENT_KEY + r.code, 1;
    }
    return 0;
}

// Parses "NAME.WORD[INDEX]" or "NAME WORD2 INDEX" into the device name and the index.
static int vekt_parse_device_name(const char* text, const char* word, const char* word2, char* dev, int* index) {
    char fmt[64];
    // For the word "key" this builds "%63[^.].key[%d]", so "pad.key[3]" gives "pad" and 3. The
    // width of 63 leaves room for the terminator in the caller's 64 bytes.
    snprintf(fmt, sizeof fmt, "%%63[^.].%s[%%d]", word);
    if (sscanf(text, fmt, dev, index) == 2) return 1;
    // Here the device name ends at the first white space, so a name containing blanks can be given
    // only in the dotted form.
    snprintf(fmt, sizeof fmt, "%%63s %s %%d", word2);
    return sscanf(text, fmt, dev, index) == 2;
}

int vekt_key_bind(VektWindow* win, int* code, const char* name) {
    name = vekt_alias_lookup(name);
    if (vekt_key_code_from_name(code, name)) return 1;
    char dev_name[64];
    int index;
    // The index must fit in 8 bits because vekt_device_button_name recovers it from the code with
    // & 0xFF.
    if (!vekt_parse_device_name(name, "key", "button", dev_name, &index) || index < 0 || index > 255) return 0;
    VektInputDevice* dev = vekt_device_find(win, dev_name);
    if (!dev || dev->button_count <= index) return 0;
    // The device is told to report its buttons before the code is handed out. The code is the
    // device id plus the index, and vekt_key_name finds the device again by masking off the low 16
    // bits.
    dev->buttons_bound = dev->ops->activate_buttons(dev);
    *code = dev->id + index;
    return 1;
}

const char* vekt_device_button_name(VektInputDevice* dev, int code) {
    char buf[1100];
    // Capping the name at 1000 characters leaves room for " button ", up to three digits and the
    // terminator. The result is interned because buf ends with this call.
    snprintf(buf, sizeof buf, "%.1000s button %d", dev->name, code & 0xFF);
    return vekt_intern(buf);
}

const char* vekt_key_name(VektWindow* win, int code) {
    for (const VektKeyRow& r : vekt_special_keys)
        if (r.code == code) return r.name;
    // Keyboard codes span 0x1000 to 0x11FF. Anything else can only be a device button, which needs
    // a window to search; with a null win the answer is nullptr.
    if (code < VEKT_EVENT_KEY || code > VEKT_EVENT_KEY + 0x1FF) {
        for (VektInputDevice* d = win ? vekt_window_device_list(win) : nullptr; d; d = d->next)
            if (d->id == (code & ~0xFFFF)) return vekt_device_button_name(d, code);
        return nullptr;
    }
    vekt_key_names_build();
    int scan = code - VEKT_EVENT_KEY;
    if (vekt_key_names[scan][0]) return vekt_key_names[scan];
    // The first row wins, so scan 0x39 shows as "Space" although a " " row exists for lookups by
    // name.
    for (const VektKeyRow& r : vekt_builtin_keys)
        if (r.code == scan) return r.name;
    return "";
}

// ---- axes ----

VektAxis* vekt_axis_open(VektWindow* win, const char* name) {
    name = vekt_alias_lookup(name);
    char dev_name[64];
    int index;
    if (!vekt_parse_device_name(name, "axis", "axis", dev_name, &index) || index < 0) return nullptr;
    VektInputDevice* dev = vekt_device_find(win, dev_name);
    if (!dev || index >= dev->axis_count) return nullptr;
    // Allocated before the device is touched, so running out of memory leaves nothing to close.
    VektAxis* axis = new (std::nothrow) VektAxis{dev, index};
    if (!axis) return nullptr;
    // The device's axes are opened for the first user only; later ones just raise the count. A
    // failed open leaves the count as it was.
    if (dev->axis_users > 0) {
        dev->axis_users++;
    } else if (dev->ops->open_axes(dev)) {
        dev->axis_users = 1;
    } else {
        delete axis;
        return nullptr;
    }
    return axis;
}

void vekt_axis_close(VektAxis* axis) {
    if (!axis) return;
    VektInputDevice* dev = axis->device;
    // Each successful open needs exactly one close, since the last one shuts the device's axes
    // down for everybody.
    if (--dev->axis_users <= 0) {
        dev->ops->close_axes(dev);
        dev->axis_users = 0;
    }
    delete axis;
}

int vekt_axis_read(VektAxis* axis) { return axis->device->ops->read_axis(axis->device, axis->index); }

const char** vekt_window_axis_names(VektWindow* win) { return win->axis_names; }

void vekt_window_add_axis_name(VektWindow* win, const char* name) {
    const char* const* names = static_cast<const char* const*>(win->axis_list.items);
    for (size_t i = 0; i < win->axis_list.count; i++)
        if (names[i] && strcmp(names[i], name) == 0) return;
    const char* copy = vekt_intern(name);
    // The array's elements are pointers, so the address of copy is passed and the pointer itself
    // is stored.
    if (copy) vekt_array_append(&win->axis_list, &copy);
}
