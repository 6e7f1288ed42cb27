// The player's ten named controls: the rows that hold their bindings, the
// table that maps each to an input slot with its sign, the input slots and
// the camera modes.  main fills the slots every tick from its copy of the
// table (main_bindings, main_inputs) and hands them to the human's bike or
// to the orbit or free camera; the game's character keys are handled here
// too.  The capture of a new binding lives with the menu input
// (menu_capture_*, game/menu_input.h); the cameras' eyes with the view.
#pragma once

struct VektAxis;
struct VektWindow;
struct Bike;

enum InputSlot {
    INPUT_STEER = 0,       // Left +1, Right -1
    INPUT_THROTTLE = 1,
    INPUT_FRONT_BRAKE = 2,
    INPUT_REAR_BRAKE = 3,
    INPUT_SHIFT = 4,       // Upshift +1, Downshift -1
    INPUT_CLUTCH = 5,      // 1 = lever pulled
    INPUT_SIT_DAB = 6,
    INPUT_BACK_UP = 7,
};
inline constexpr int INPUT_VECTOR_SIZE = 9;  // slots 0..7 used

enum CameraMode {
    CAMERA_HELMET = 0,
    CAMERA_EDITOR = 2,
    CAMERA_ORBIT = 3,
    CAMERA_FREE = 4,
};

struct ControlRow {
    const char* label;
    const char* key_name;   // interned; NULL = no key
    int key_code;           // event code bound to key_name
    const char* axis_name;  // interned; NULL = no axis
    VektAxis* axis;         // open axis or NULL
    float axis_min, axis_max;  // raw axis range mapped to 0..1
    int rect[4];
};

struct ControlBinding {
    ControlRow* row;  // NULL ends the table
    int slot;         // InputSlot
    float scale;      // +1 or -1
    float value;      // 0..1
};

extern ControlRow control_left, control_right, control_throttle, control_front_brake, control_rear_brake,
    control_upshift, control_downshift, control_clutch, control_dab, control_back_up;

inline constexpr int CONTROL_BINDING_COUNT = 10;
// The ten bindings and the end entry.
extern const ControlBinding control_bindings[CONTROL_BINDING_COUNT + 1];

// --- binding ---

// At start-up: every binding's key name is bound to its key code, or else
// its axis name opened; every value starts at 0.  A name that does not bind
// leaves the code as it was, an axis that does not open leaves no input.
void controls_bind_all(VektWindow* win, ControlBinding* bindings);
// At shutdown: the bindings' open axes are closed.
void controls_close_axes(ControlBinding* bindings);

// --- every tick ---

// One input event: every binding whose key code is code takes 1 for a press
// and 0 for a release (whether or not a menu is open).
void controls_key_event(ControlBinding* bindings, int code, int pressed);
// A raw axis reading (-32768..32767) mapped from the recorded range
// min..max (either way round) to 0..1; an empty range gives 0.
float controls_axis_value(int raw, float axis_min, float axis_max);
// The bindings with an open axis read it; then every binding adds
// scale * value into its slot (the caller clears the slots).
void controls_fill_slots(ControlBinding* bindings, float inputs[INPUT_VECTOR_SIZE]);
// The slots to the human's bike: steer (negated with reverse steering),
// brakes, throttle, dab, back up, the clutch lever (pulling disengages at
// once, letting go re-engages at 4 a second) and the shift.
void controls_drive_bike(Bike* bike, const float inputs[INPUT_VECTOR_SIZE], bool reverse_steering);
// The slots to the orbit or free camera (main's camera state); the free
// camera keeps 2 ft above the ground averaged over 10 ft.
void controls_move_camera(int camera_mode, const float inputs[INPUT_VECTOR_SIZE]);

// --- the game's character keys (no menu open) ---

// Tab: the camera after mode (the editor view after the helmet with
// --editor); leaving the editor view lifts the bikes first.
int controls_next_camera(int camera_mode, bool editor);
// Every bike moved up until the ground no longer touches it (the terrain
// may have changed under it), then 1/8 ft back down.
void controls_lift_bikes(void);
// '.', Tab, '\\', '[' and ']'; other codes do nothing.
void controls_character_key(int code);
