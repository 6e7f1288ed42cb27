// Keyboard scan codes and key names, the cursor, and input devices on SDL2:
// every joystick or pad SDL finds and the system mouse, each with axes and
// buttons whose changes are buffered as time-stamped items while acquired.
#pragma once
#include <cstddef>
#include <cstdint>

union SDL_Event;
struct HostWindow;

// PC scan code (set 1, 0x100 for extended keys) of an SDL scancode; 0 for none.
int host_scan_from_sdl(int sdl_scancode);
// The SDL scancode of a PC scan code; 0 for none.
int host_scan_to_sdl(int scan);
// The keyboard layout's name of the key with this scan code (0..0x1FF) into buf;
// 0 (and an empty text) when the layout has none.
int host_key_name(int scan, char* buf, size_t size);

struct HostDeviceInfo {
    char instance[64];   // "Mouse", "Joystick 1", ...
    char product[128];   // what the device calls itself
    int axes, buttons;
    int relative;        // axes report motion rather than positions
};

// An item of a device's buffer: axis j (is_axis) or button j changed to value.
struct HostInputItem {
    int is_axis;
    int index;
    int value;           // axis position or motion; button 0 up, 0x80 down
    uint32_t time;       // host_time_ms() of the change
};

struct HostInputDevice;

// The attached devices: the system mouse first, then the joysticks. Returns the count.
int host_input_enumerate();
int host_input_device_info(int index, HostDeviceInfo* out);
HostInputDevice* host_input_device_open(int index);
void host_input_device_close(HostInputDevice* dev);
// Buffering of at most n items; 1 when accepted.
int host_input_set_buffer(HostInputDevice* dev, int n);
// Exclusive or shared use while win has the focus; 1 when granted.
int host_input_set_cooperation(HostInputDevice* dev, HostWindow* win, int exclusive);
// Starts delivering changes; 1 when acquired.
int host_input_acquire(HostInputDevice* dev);
void host_input_unacquire(HostInputDevice* dev);
// Takes the oldest buffered item: 1 taken, 0 none left, -1 not acquired.
int host_input_take_item(HostInputDevice* dev, HostInputItem* out);
// Immediate state: axis values then button bytes (0 or 0x80). 0 when not acquired.
int host_input_read_state(HostInputDevice* dev, int* axes, unsigned char* buttons);

// Called by the message pump with every SDL event it takes.
void host_input_feed(const SDL_Event* ev, uint32_t time);

// For tests: a device that only exists in this process, fed by hand.
int host_input_add_virtual(const char* instance, const char* product, int axes, int buttons, int relative);
void host_input_virtual_item(int index, int is_axis, int j, int value, uint32_t time);
void host_input_clear_virtual();
