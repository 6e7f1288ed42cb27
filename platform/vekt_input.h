// Input events, key names, aliases, the string pool and axes of the platform
// library. Events from the window and from input devices meet in one ring per
// window, ordered by their time stamps.
#pragma once
#include <cstdint>

struct VektWindow;
struct VektInputDevice;

enum {
    VEKT_EVENT_KEY = 0x1000,
    VEKT_EVENT_MOUSE_LEFT = 0x2000,
    VEKT_EVENT_MOUSE_MIDDLE = 0x2001,
    VEKT_EVENT_MOUSE_RIGHT = 0x2002,
    VEKT_EVENT_CLOSE = 0xDEAD,
};
constexpr uint32_t VEKT_EVENT_RELEASED = 0x80000000u;
constexpr int VEKT_EVENT_RING_SIZE = 256;

struct VektEventRing {
    int head;   // index of the oldest event
    int count;  // 0 .. 256
    int32_t code[VEKT_EVENT_RING_SIZE];  // with VEKT_EVENT_RELEASED for a release
    int32_t sec[VEKT_EVENT_RING_SIZE];
    int32_t usec[VEKT_EVENT_RING_SIZE];
};

// A full ring drops the new event. The ring stays ordered by stamp; equal
// stamps keep their arrival order.
void vekt_event_ring_push(VektEventRing* ring, int code, int pressed, int sec, int usec);
void vekt_event_ring_push_now(VektEventRing* ring, int code, int pressed);
int vekt_event_ring_pop(VektEventRing* ring, int* code, int* pressed, int* sec, int* usec);
// Pops the oldest event only when it is stamped no later than (sec, usec).
int vekt_event_ring_pop_until(VektEventRing* ring, int* code, int* pressed, int sec, int usec);
// The same under the window's event lock.
void vekt_window_push_event(VektWindow* win, int code, int pressed, int sec, int usec);
void vekt_window_push_event_now(VektWindow* win, int code, int pressed);

// Key name to event code: exact before loose, special names, then the keyboard
// layout's names, then the built-in English names. 0 (code untouched) when none.
int vekt_key_code_from_name(int* code, const char* name);
// Event code of a key or device button name after alias lookup; a device button
// also makes its device report its buttons.
int vekt_key_bind(VektWindow* win, int* code, const char* name);
// Display name of a code; nullptr for codes that name nothing.
const char* vekt_key_name(VektWindow* win, int code);
const char* vekt_device_button_name(VektInputDevice* dev, int code);
// The layout's names for scan codes 0..0x1FF, built once ("" where it has none).
void vekt_key_names_build();
// For tests: replace the layout's name of one scan code.
void vekt_key_names_set(int scan, const char* name);

// One level of aliases: the target of name, else name itself.
const char* vekt_alias_lookup(const char* name);
// 1 when defined; 0 when name already has an alias (logged) or memory runs out.
int vekt_alias_add(const char* name, const char* target);
// The pool's copy of text: equal texts share one copy for the process.
const char* vekt_intern(const char* text);
// 0 when the names match loosely: case and blank/'_'/white space differences aside.
int vekt_name_compare_loose(const char* a, const char* b);

struct VektAxis {
    VektInputDevice* device;
    int index;
};
VektAxis* vekt_axis_open(VektWindow* win, const char* name);
void vekt_axis_close(VektAxis* axis);
int vekt_axis_read(VektAxis* axis);
// The window's absolute axis names, null-terminated.
const char** vekt_window_axis_names(VektWindow* win);
// Adds a name while the window opens unless it is listed already.
void vekt_window_add_axis_name(VektWindow* win, const char* name);
