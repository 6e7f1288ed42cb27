// Input devices of a window: the "cursor" pseudo device and one device per
// host input device (the system mouse, joysticks, pads). Buttons give events
// in the window's ring, axes are read on demand.
#pragma once
#include <cstddef>
#include <cstdint>

struct VektWindow;
struct VektInputDevice;

struct VektDeviceOps {
    int (*activate_buttons)(VektInputDevice* dev);
    int (*open_axes)(VektInputDevice* dev);
    void (*close_axes)(VektInputDevice* dev);
    int (*read_axis)(VektInputDevice* dev, int index);
    void (*poll)(VektInputDevice* dev);
    void (*destroy)(VektInputDevice* dev);
};

struct VektInputDevice {
    VektInputDevice* next;
    VektWindow* window;
    const char* name;
    int id;            // k * 65536, k = 1 .. 0x7FFF; button i gives event code id + i
    int axis_users;    // open axis handles
    int buttons_bound; // the event fetch polls the device
    int button_count, axis_count;
    const VektDeviceOps* ops;
};

int vekt_cursor_device_add(VektWindow* win);
// A device for every attached host input device, and the mouse and joystick aliases.
int vekt_dinput_roll_call(VektWindow* win);
int vekt_device_id_for_name(VektWindow* win, const char* name);
void vekt_device_list_add(VektWindow* win, VektInputDevice* dev);
VektInputDevice* vekt_window_device_list(VektWindow* win);
// The device of exactly this name; nullptr when none.
VektInputDevice* vekt_device_find(VektWindow* win, const char* name);
void vekt_devices_poll(VektInputDevice* first);
void vekt_devices_destroy(VektWindow* win);
// The device name of an instance name: without blanks and points.
void vekt_device_name_from(char* out, size_t size, const char* instance);
// The time-stamp adjustment of a host device (milliseconds); 0 for others.
int vekt_device_stamp_adjustment(VektInputDevice* dev);
