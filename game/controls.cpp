/*
 * Turns keys and axes into rider inputs and applies them to a bike, the cameras and the view.
 * controls_bind_all looks up the names in the control rows; after that, key events set a binding's
 * value as they arrive, and controls_fill_slots polls the axes and adds the scaled values into the
 * input vector. controls_drive_bike and controls_move_camera read the same kind of vector, so one
 * set of controls can serve both. Character keys bypass it and act at once on the camera mode, the
 * world clock or the viewed rider.
 */
#include "game/controls.h"

#include <algorithm>
#include <cmath>

#include "game/args.h"
#include "game/main_loop.h"
#include "game/view.h"
#include "platform/vekt_input.h"
#include "race/bike.h"
#include "race/bike_setup.h"
#include "race/contact.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/standings.h"
#include "race/world.h"
#include "track/terrain.h"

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

// Rows that share a slot have opposite scales, so left and right, or upshift and downshift, held
// together cancel to 0. The table is const while the functions below write value, so they need a
// writable copy of it. The null row ends their loops and has to stay last.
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

// ---------------------------------------------------------------------------
// Binding

void controls_bind_all(VektWindow* win, ControlBinding* bindings) {
    for (ControlBinding* b = bindings; b->row; ++b) {
        ControlRow* r = b->row;
        if (r->key_name)
            vekt_key_bind(win, &r->key_code, r->key_name);
        else if (r->axis_name)
            r->axis = vekt_axis_open(win, r->axis_name);
        b->value = 0;
    }
}

// Clearing the handle makes a second call do nothing and stops controls_fill_slots from reading a
// closed axis.
void controls_close_axes(ControlBinding* bindings) {
    for (ControlBinding* b = bindings; b->row; ++b)
        if (b->row->axis) {
            vekt_axis_close(b->row->axis);
            b->row->axis = nullptr;
        }
}

// ---------------------------------------------------------------------------
// Every tick

void controls_key_event(ControlBinding* bindings, int code, int pressed) {
    // The loop does not stop at the first match: one key may serve several rows, and each of them
    // must see the press and the release.
    for (ControlBinding* b = bindings; b->row; ++b)
        if (b->row->key_code == code) b->value = pressed ? 1.0f : 0.0f;
}

// Scales the raw reading to about -1 to 1 and then places it between axis_min and axis_max, which
// become 0 and 1. The range may run backwards: with 0 to -1, a raw -16384 is -0.5 and gives 0.5,
// so the two halves of one axis can serve left and right.
float controls_axis_value(int raw, float axis_min, float axis_max) {
    float range = axis_max - axis_min;
    if (range == 0) return 0;
    float v = ((float)raw / 32768.0f - axis_min) / range;
    // A range read from the settings file may be anything; NaN gives 0.
    if (!(v >= 0)) return 0;
    return std::min(v, 1.0f);
}

// Adds to inputs instead of setting it, so the caller has to start each tick with a cleared vector
// or old values pile up.
void controls_fill_slots(ControlBinding* bindings, float inputs[INPUT_VECTOR_SIZE]) {
    for (ControlBinding* b = bindings; b->row; ++b)
        if (ControlRow* r = b->row; r->axis) b->value = controls_axis_value(vekt_axis_read(r->axis), r->axis_min, r->axis_max);
    for (ControlBinding* b = bindings; b->row; ++b)
        if (b->slot >= 0 && b->slot < INPUT_VECTOR_SIZE) inputs[b->slot] += b->scale * b->value;
}

void controls_drive_bike(Bike* bike, const float inputs[INPUT_VECTOR_SIZE], bool reverse_steering) {
    float steer = inputs[INPUT_STEER];
    bike_set_steer(bike, reverse_steering ? -steer : steer);
    bike_set_front_brake(bike, inputs[INPUT_FRONT_BRAKE]);
    bike_set_rear_brake(bike, inputs[INPUT_REAR_BRAKE]);
    bike_set_throttle(bike, inputs[INPUT_THROTTLE]);
    bike_set_dab_input(bike, inputs[INPUT_SIT_DAB] > 0.5f ? 1.0f : 0.0f);
    bike_set_back_up(bike, inputs[INPUT_BACK_UP]);
    // The lever disengages at once and lets the clutch back in at 4 a second.
    float target = std::clamp(1 - inputs[INPUT_CLUTCH], 0.0f, 1.0f);
    float current = bike_get_clutch(bike);
    // Pulling the lever puts the target below the current value, which then applies directly. On
    // release the climb from 0 to 1 takes a quarter of a second.
    bike_set_clutch(bike, current < target ? current + 4 * world_tick_seconds : target);
    float shift = inputs[INPUT_SHIFT];
    bike_shift(bike, shift > 0.5f ? 1 : shift < -0.5f ? -1 : 0);
}

namespace {

constexpr float PI = 3.14159265358979f;
// A full turn of the steering input turns the cameras by pi/512 a tick.
constexpr float CAMERA_TURN = PI / 512;
// The free camera looks at most 81 degrees up or down.
constexpr float FREE_PITCH_LIMIT = 1.4137167f;

float wrap_angle(float a) { return a > PI ? -PI : a < -PI ? PI : a; }

}  // namespace

void controls_move_camera(int camera_mode, const float inputs[INPUT_VECTOR_SIZE]) {
    const float h = world_tick_seconds;
    if (camera_mode == CAMERA_ORBIT) {
        main_orbit_angle = wrap_angle(main_orbit_angle + inputs[INPUT_STEER] * CAMERA_TURN);
        if (inputs[INPUT_THROTTLE] != 0) main_orbit_distance = std::max(main_orbit_distance - 1.0f / 64, 0.25f);
        if (inputs[INPUT_FRONT_BRAKE] != 0) main_orbit_distance += 1.0f / 64;
        main_orbit_height += h * inputs[INPUT_SHIFT];
    } else if (camera_mode == CAMERA_FREE) {
        main_free_yaw = wrap_angle(main_free_yaw + inputs[INPUT_STEER] * CAMERA_TURN);
        main_free_pitch =
            std::clamp(main_free_pitch + inputs[INPUT_SHIFT] * CAMERA_TURN, -FREE_PITCH_LIMIT, FREE_PITCH_LIMIT);
        // Throttle adds 80 a second and the decay below takes 60, so holding it gains 20 a second,
        // about 5 seconds from rest to 100. Against the direction of travel the two work together,
        // at 140 a second.
        if (inputs[INPUT_THROTTLE] != 0) main_free_speed = std::min(main_free_speed + 80 * h, 100.0f);
        if (inputs[INPUT_FRONT_BRAKE] != 0) main_free_speed = std::max(main_free_speed - 80 * h, -100.0f);
        // Decay toward 0 without changing sign.
        float decay = 60 * h;
        main_free_speed = main_free_speed > 0 ? std::max(main_free_speed - decay, 0.0f)
                                              : std::min(main_free_speed + decay, 0.0f);
        if (std::fabs(main_free_speed) > 0.0001f) {
            float d[3];
            view_free_direction(main_free_yaw, main_free_pitch, d);
            for (int i = 0; i < 3; ++i) main_free_eye[i] += main_free_speed * h * d[i];
            float ground = view_average_ground_height(track_terrain, main_free_eye[0], main_free_eye[2], 10);
            main_free_eye[1] = std::max(main_free_eye[1], ground + 2);
        }
    }
}

// ---------------------------------------------------------------------------
// Character keys

int controls_next_camera(int camera_mode, bool editor) {
    switch (camera_mode) {
    case CAMERA_HELMET: return editor ? CAMERA_EDITOR : CAMERA_ORBIT;
    case CAMERA_ORBIT: return CAMERA_FREE;
    case CAMERA_FREE: return CAMERA_HELMET;
    case CAMERA_EDITOR: return CAMERA_ORBIT;
    default: return camera_mode;
    }
}

// Tests each bike 1/8 ft above its place, raises it in steps of 1/4 ft until it has no contacts
// and then takes the 1/8 back. A bike that is free at once ends where it was; one that needs three
// steps ends 3/4 ft higher. Emptying the group removes the contact joints collected in it, so they
// do not remain for the next world step.
void controls_lift_bikes(void) {
    // 2^16 steps of 1/4 ft is far above any terrain; the bound only keeps a
    // broken bike (a body gone to infinity) from holding the game forever.
    constexpr int MAX_STEPS = 1 << 16;
    if (!world_contact_group) return;  // no dynamics world: no bikes to lift
    for (Bike* bike : race_bikes) {
        if (!bike) continue;
        bike_translate(bike, 0, 0.125f, 0);
        for (int i = 0; i < MAX_STEPS && bike_ground_contacts(bike) > 0; ++i) {
            bike_translate(bike, 0, 0.25f, 0);
            dJointGroupEmpty(world_contact_group);
        }
        bike_translate(bike, 0, -0.125f, 0);
    }
    dJointGroupEmpty(world_contact_group);
}

namespace {

bool human_viewed() {
    return race_viewed_slot >= 0 && race_viewed_slot < RACE_SLOTS && race_bikes[race_viewed_slot] &&
           race_slot_kinds[race_viewed_slot] == SLOT_HUMAN;
}

// '\\': one second back in a pure playback (nothing recorded, every bike
// replayed).
void rewind_playback() {
    if (!demo_play_stream || demo_record_stream) return;
    for (int i = 0; i < RACE_SLOTS; ++i)
        if (race_bikes[i] && race_slot_kinds[i] != SLOT_PLAYBACK) return;
    int t = std::max(0, world_tick_count - 128);
    // The tick count moves only when the seek worked, so clock and recording stay on the same
    // tick. Within the first second the target is the start: tick 100 goes to 0, not to -28.
    if (demo_seek(t)) world_tick_count = t;
}

// '[' and ']': view the rider one place ahead or behind in the standings; a
// viewed slot missing from them counts as the row after the last.
void view_neighbour(int step) {
    if (human_viewed() || race_standings_count <= 0) return;
    int row = race_standings_count;
    for (int i = 0; i < race_standings_count; ++i)
        if (race_standings[i].slot == race_viewed_slot) {
            row = i;
            break;
        }
    // A viewed slot that is not listed starts at the row after the last: '[' steps to the last row
    // and ']' is clamped to it, so both lead to the last rider.
    row = std::clamp(row + step, 0, race_standings_count - 1);
    race_viewed_slot = race_standings[row].slot;
}

}  // namespace

void controls_character_key(int code) {
    switch (code) {
    case '\t':
        // The next frame turns a free camera on a human into the helmet.
        if (main_camera_mode == CAMERA_EDITOR) controls_lift_bikes();
        // The lift test above looks at the mode being left, so it must come before this
        // assignment.
        main_camera_mode = controls_next_camera(main_camera_mode, args_editor);
        break;
    case '.':
        // One step at once, also while paused.
        world_step();
        break;
    case '\\':
        rewind_playback();
        break;
    case '[':
        view_neighbour(-1);
        break;
    case ']':
        view_neighbour(+1);
        break;
    default:
        break;
    }
}
