#include "game/controls.h"

ControlRow control_left = {"Left - ", "left", 0, nullptr, nullptr, 0, 0, {}};
ControlRow control_right = {"Right - ", "right", 0, nullptr, nullptr, 0, 0, {}};
ControlRow control_throttle = {"Throttle - ", "x", 0, nullptr, nullptr, 0, 0, {}};
ControlRow control_front_brake = {"Front Brake - ", "c", 0, nullptr, nullptr, 0, 0, {}};
ControlRow control_rear_brake = {"Rear Brake - ", "v", 0, nullptr, nullptr, 0, 0, {}};
ControlRow control_upshift = {"Upshift - ", "up", 0, nullptr, nullptr, 0, 0, {}};
ControlRow control_downshift = {"Downshift - ", "down", 0, nullptr, nullptr, 0, 0, {}};
ControlRow control_clutch = {"Clutch - ", "z", 0, nullptr, nullptr, 0, 0, {}};
ControlRow control_dab = {"Sit/Dab - ", "right ctrl", 0, nullptr, nullptr, 0, 0, {}};
ControlRow control_back_up = {"Back up - ", "b", 0, nullptr, nullptr, 0, 0, {}};

const ControlBinding control_bindings[CONTROL_BINDING_COUNT + 1] = {
    {&control_left, INPUT_STEER, +1, 0},
    {&control_right, INPUT_STEER, -1, 0},
    {&control_throttle, INPUT_THROTTLE, +1, 0},
    {&control_front_brake, INPUT_FRONT_BRAKE, +1, 0},
    {&control_rear_brake, INPUT_REAR_BRAKE, +1, 0},
    {&control_upshift, INPUT_SHIFT, +1, 0},
    {&control_downshift, INPUT_SHIFT, -1, 0},
    {&control_clutch, INPUT_CLUTCH, +1, 0},
    {&control_dab, INPUT_SIT_DAB, +1, 0},
    {&control_back_up, INPUT_BACK_UP, +1, 0},
    {nullptr, 0, 0, 0},
};
