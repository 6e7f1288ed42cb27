// The player's ten named controls: the rows that hold their bindings, the
// table that maps each to an input slot with its sign, the input slots and
// the camera modes.  main fills the slots every tick from a copy of the table.
#pragma once

struct VektAxis;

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
