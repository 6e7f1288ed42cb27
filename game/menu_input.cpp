/*
 * Turns each pressed event into a change of menu state. menu_handle_key moves the cursor, then
 * passes the same code to the open screen's handler, which edits the row under the cursor, opens
 * another screen or starts an action. The shared state is menu_state and menu_cursor, plus the
 * static rows, which hold the values themselves. Bike and handling edits also go straight to the
 * viewed bike if a human rides it. Binding capture is a separate path: menu_capture_begin opens
 * the axes, then an event or an axis reading fills the row, and capture_done closes whatever axes
 * the row did not take.
 */
#include "game/menu_input.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/args.h"
#include "game/config.h"
#include "game/main_loop.h"
#include "game/menu.h"
#include "platform/vekt_input.h"
#include "platform/vekt_window.h"
#include "race/bike_setup.h"
#include "race/race.h"
#include "race/world.h"
#include "resources/util.h"

int menu_select_consumed = 0;
int menu_quit_requested = 0;
int menu_key_up, menu_key_down, menu_key_left, menu_key_right, menu_key_enter, menu_key_esc, menu_key_pause,
    menu_key_cursor_left, menu_key_cursor_right;

ControlRow* menu_capture_row = nullptr;

namespace {

constexpr double PI = 3.14159265358979323846;

// The drag code is not among these, so holding the button and moving the cursor neither toggles
// choices nor presses buttons again; it only moves sliders, through is_point.
bool is_activate(int code) { return code == menu_key_enter || code == menu_key_cursor_left || code == ' '; }
bool is_next(int code) { return is_activate(code) || code == menu_key_right; }
bool is_point(int code) { return code == menu_key_cursor_left || code == MENU_CODE_DRAG; }

// The viewed bike when the player rides it, else NULL.
Bike* human_bike() {
    // The range is tested before the slot indexes either array. The bike pointer is returned as it
    // stands, so callers test the result before using it.
    if (race_viewed_slot < 0 || race_viewed_slot >= RACE_SLOTS) return nullptr;
    if (race_slot_kinds[race_viewed_slot] != SLOT_HUMAN) return nullptr;
    return race_bikes[race_viewed_slot];
}

// The cursor returns to the top row because the row left behind may have no counterpart on the new
// screen.
void open_screen(int state) {
    menu_state = state;
    menu_cursor = 0;
}

// Steps through the choices and wraps at both ends: with 3 choices, next from 2 gives 3 and then
// 0, and left from 0 gives -1 and then 2. An empty list is left alone, since wrapping would set
// current to -1.
void edit_choice(ChoiceRow* row, int code) {
    if (row->count <= 0) return;
    if (is_next(code))
        ++row->current;
    else if (code == menu_key_left)
        --row->current;
    else
        return;
    if (row->current < 0) row->current = row->count - 1;
    if (row->current >= row->count) row->current = 0;
}

// Left and right move by one step; a click or drag sets the value from the cursor's x alone. Enter
// and space do nothing here.
void edit_slider(SliderRow* row, int code) {
    double v = 0;
    if (code == menu_key_left) {
        v = row->value - row->step;
    } else if (code == menu_key_right) {
        v = row->value + row->step;
    } else if (is_point(code)) {
        // A bar not drawn yet has no width to point into.
        if (row->bar_x1 == row->bar_x0) return;
        double f = (double)(view_cursor_x - row->bar_x0) / (double)(row->bar_x1 - row->bar_x0);
        // Rounds down to a whole number of steps above min. With min 0, max 10 and step 0.5, a
        // cursor 37% along the bar gives 3.7 / 0.5 = 7.4, so 7 steps and a value of 3.5.
        v = row->min + row->step * std::floor(f * (row->max - row->min) / row->step);
    } else {
        return;
    }
    float value = (float)v;
    // A drag may run past either end of the bar, giving a fraction below 0 or above 1, and a key
    // step may overshoot; both stop at the limits.
    value = std::clamp(value, (float)row->min, (float)row->max);
    row->value = value;
}

// Overwrite editing of the number text.
void edit_text(TextRow* row, int code) {
    int len = (int)std::strlen(row->text);
    if (code == menu_key_left) {
        row->caret = std::clamp(row->caret - 1, 0, len);
        return;
    }
    if (code == menu_key_right) {
        row->caret = std::clamp(row->caret + 1, 0, len);
        return;
    }
    // The text may have become shorter than the caret position since the last edit, and the code
    // below indexes by the caret.
    row->caret = std::clamp(row->caret, 0, len);
    if (code == 8) {
        if (row->caret == 0) return;
        --row->caret;
        // The count takes in the end mark. For "123" with the caret at the end, the caret becomes
        // 2 and the single byte moved is the terminator, leaving "12".
        std::memmove(row->text + row->caret, row->text + row->caret + 1, (size_t)(len - row->caret));
        return;
    }
    if (code == 127) {
        // Deletes the character under the caret and leaves the caret in place; at the end of the
        // text there is nothing to remove.
        if (row->caret < len) std::memmove(row->text + row->caret, row->text + row->caret + 1, (size_t)(len - row->caret));
        return;
    }
    if (code < 0 || code > 255) return;
    // The buffer holds 32 bytes with its end mark.
    if (code < ' ' || code > '~' || row->caret >= std::min(row->max_length, 31)) return;
    row->text[row->caret] = (char)code;
    // Writing over an existing character keeps the old end mark; writing at the end replaces it,
    // so a new one follows. The caret is at most 30 here, so the mark lands at index 31 at the
    // latest.
    if (row->caret == len) row->text[row->caret + 1] = 0;
    ++row->caret;
}

void on_main(int code) {
    if (!is_activate(code)) return;
    switch (menu_cursor) {
    case 0: open_screen(MENU_RACE_SETUP); break;
    case 1: menu_replay(); break;
    case 2: open_screen(MENU_BIKE_SETUP); break;
    case 3: open_screen(MENU_GRAPHICS); break;
    case 4: open_screen(MENU_CONTROLS); break;
    case 5:
        open_screen(MENU_QUIT);
        menu_select_consumed = 1;
        break;
    default: break;
    }
}

void on_race_setup(int code) {
    switch (menu_cursor) {
    case 0:
        if (is_activate(code)) menu_start_race();
        break;
    case 1: edit_choice(&menu_track, code); break;
    case 2: edit_choice(&menu_record, code); break;
    case 3: edit_choice(&menu_skill, code); break;
    case 4: edit_slider(&menu_minutes, code); break;
    case 5: edit_slider(&menu_laps, code); break;
    default:
        // Gate rows follow the six fixed rows, so cursor 6 edits menu_gates[0].
        if (menu_cursor >= 6 && menu_cursor < 6 + MENU_GATE_COUNT) edit_choice(&menu_gates[menu_cursor - 6], code);
        break;
    }
}

struct BikeOption {
    ChoiceRow* row;
    void (*set)(Bike*, int);
};
// The order must match cursor rows 3 to 8 of the bike screen, because on_bike_setup indexes this
// table with menu_cursor - 3.
const BikeOption BIKE_OPTIONS[] = {
    {&menu_arcade, bike_set_arcade},           {&menu_front_brake, bike_set_front_antilock},
    {&menu_rear_brake, bike_set_rear_antilock}, {&menu_stop_wheelies, bike_set_stop_wheelies},
    {&menu_auto_shift, bike_set_auto_shift},   {&menu_auto_dab, bike_set_auto_dab},
};

void on_bike_setup(int code) {
    switch (menu_cursor) {
    case 0: edit_choice(&menu_bike, code); return;
    case 1: edit_text(&menu_number, code); return;
    case 2:
        if (code == '*') {
            open_screen(MENU_HANDLING);
            return;
        }
        // Even an event that changed nothing re-applies the preset: landing
        // on the row undoes hand-tuned handling.
        edit_slider(&menu_stability, code);
        config_apply_stability((int)menu_stability.value);
        if (Bike* bike = human_bike()) config_apply_to_bike(bike);
        return;
    case 9: edit_choice(&menu_reverse_steering, code); return;
    case 10: edit_choice(&menu_lean_indicator, code); return;
    case 11:
        if (is_activate(code)) open_screen(MENU_MAIN);
        return;
    default: break;
    }
    if (menu_cursor >= 3 && menu_cursor <= 8) {
        const BikeOption& o = BIKE_OPTIONS[menu_cursor - 3];
        edit_choice(o.row, code);
        // Runs for any event on the row, even one that left the choice unchanged, so merely moving
        // onto the row sets the bike to the row's value.
        if (Bike* bike = human_bike()) o.set(bike, o.row->current);
    }
}

struct HandlingSlider {
    SliderRow* row;
    void (*set)(Bike*, float);
    double factor;  // row units to bike units
};
// Indexed directly by the cursor, so the order is that of the handling screen's rows.
const HandlingSlider HANDLING[MENU_HANDLING_ROWS] = {
    {&menu_leveling, bike_set_leveling, 1},
    {&menu_roll_damping, bike_set_roll_damping, 1},
    {&menu_roll_limit_angle, bike_set_roll_limit_angle, PI / 180},  // degrees on the row
    {&menu_roll_limit_factor, bike_set_roll_limit_factor, 1},
    {&menu_steering_damping, bike_set_steering_damping, 1},
    {&menu_steering_strength, bike_set_steering_strength, 1},
    {&menu_max_steering_force, bike_set_max_steering_force, 1},
    {&menu_direct_steering, bike_set_direct_steering, 1},
    {&menu_slow_damping_speed, bike_set_slow_damping_speed, 1},
    {&menu_slow_damping_factor, bike_set_slow_damping_factor, 1},
};

void on_handling(int code) {
    if (menu_cursor < 0 || menu_cursor >= MENU_HANDLING_ROWS) return;
    const HandlingSlider& h = HANDLING[menu_cursor];
    edit_slider(h.row, code);
    // The row keeps its own unit and only the value handed to the bike is converted: 45 on the
    // roll limit angle row reaches the bike as about 0.785 radians.
    if (Bike* bike = human_bike()) h.set(bike, (float)(h.row->value * h.factor));
}

ControlRow* const CONTROL_ROWS[10] = {&control_throttle, &control_front_brake, &control_rear_brake, &control_left,
                                      &control_right,    &control_clutch,      &control_upshift,    &control_downshift,
                                      &control_dab,      &control_back_up};

void on_controls(int code) {
    if (menu_cursor == 10) {
        if (is_activate(code)) open_screen(MENU_MAIN);
        return;
    }
    // Not the space character: it may well be the key to bind.
    if (menu_cursor >= 0 && menu_cursor < 10 && (code == menu_key_enter || code == menu_key_cursor_left))
        menu_capture_begin(CONTROL_ROWS[menu_cursor]);
}

void on_graphics(int code) {
    switch (menu_cursor) {
    case 0: edit_choice(&menu_video_mode, code); break;
    case 1:
        if (is_activate(code)) menu_switch_video_mode();
        break;
    case 2: edit_slider(&menu_ground_detail, code); break;
    case 3: edit_slider(&menu_ground_texture_distance, code); break;
    case 4: edit_slider(&menu_ground_texture_detail, code); break;
    case 5: edit_slider(&menu_model_detail, code); break;
    case 6: edit_slider(&menu_model_texture_detail, code); break;
    case 7:
        if (is_activate(code)) open_screen(MENU_MAIN);
        break;
    default: break;
    }
}

}  // namespace

void menu_handle_key(int code) {
    if (menu_select_consumed) return;
    // Tested before the row count, which is 0 for the quit prompt and would end the function
    // without confirming.
    if (menu_state == MENU_QUIT) {
        menu_quit_requested = 1;
        return;
    }
    int rows = menu_row_count(menu_state);
    // Besides skipping closed menus, this keeps the clamp below valid, as its upper bound would
    // otherwise be -1, under its lower bound.
    if (rows == 0) return;
    if (code == menu_key_down)
        ++menu_cursor;
    else if (code == menu_key_up)
        --menu_cursor;
    // The selection stops at the first and last rows instead of wrapping. The same code then goes
    // to the newly selected row, whose editor ignores up and down.
    menu_cursor = std::clamp(menu_cursor, 0, rows - 1);
    switch (menu_state) {
    case MENU_MAIN: on_main(code); break;
    case MENU_RACE_SETUP: on_race_setup(code); break;
    case MENU_BIKE_SETUP: on_bike_setup(code); break;
    case MENU_HANDLING: on_handling(code); break;
    case MENU_CONTROLS: on_controls(code); break;
    case MENU_GRAPHICS: on_graphics(code); break;
    default: break;
    }
}

void menu_start_race(void) {
    for (int i = 0; i < MENU_GATE_COUNT; ++i) race_lineup[i] = menu_gates[i].current;
    menu_state = MENU_CLOSED;
    // Minutes become ticks: 2 minutes at a tick of 1/128 second would be 120 * 128 = 15360. The
    // call comes before the turn below, so this race gets the line-up shown on the gate rows.
    race_reset(race_lineup, 0, menu_record.current, (int)(60 * menu_minutes.value / world_tick_seconds),
               (int)menu_laps.value);
    // The next race starts N gates further on (a negative N turns back).
    int n = args_rotate_lineup % RACE_SLOTS;
    int rotated[RACE_SLOTS];
    // The remainder of a negative number is negative in C++, so adding RACE_SLOTS and reducing
    // again brings the index into range. With 4 slots and n = -1, entry 0 goes to (-1 + 4) % 4 =
    // 3. A separate array keeps entries from being overwritten before they are moved.
    for (int i = 0; i < RACE_SLOTS; ++i) rotated[((i + n) % RACE_SLOTS + RACE_SLOTS) % RACE_SLOTS] = race_lineup[i];
    for (int i = 0; i < RACE_SLOTS; ++i) {
        race_lineup[i] = rotated[i];
        menu_gates[i].current = rotated[i];
    }
}

void menu_replay(void) {
    // A local line-up leaves race_lineup and the gate rows as they were for the next race.
    int lineup[RACE_SLOTS];
    for (int& g : lineup) g = GATE_EMPTY;
    menu_state = MENU_CLOSED;
    race_reset(lineup, 1, 0, 0, 10);
}

void menu_switch_video_mode(void) {
    int k = menu_video_mode.current;
    if (k < 0 || k >= main_mode_count) return;
    if (main_window) {
        // Entry 1 is the windowed mode and takes its size from the configuration; the other
        // entries take theirs from main_mode_sizes and go fullscreen.
        if (k == 1)
            vekt_window_set_mode(main_window, config_xres, config_yres, 0);
        else if (main_mode_sizes)
            vekt_window_set_mode(main_window, main_mode_sizes[k][0], main_mode_sizes[k][1], VEKT_WINDOW_FULLSCREEN);
    }
    main_video_mode = k;
}

// ---------------------------------------------------------------------------
// Binding capture

namespace {

// Runs parallel to watched_names: index i in both is the same axis. A null entry is an axis that
// failed to open, was off centre or now belongs to a row.
std::vector<VektAxis*> watched_axes;
std::vector<const char*> watched_names;

void capture_done() {
    for (VektAxis* a : watched_axes)
        if (a) vekt_axis_close(a);
    watched_axes.clear();
    watched_names.clear();
    menu_capture_row = nullptr;
    if (args_debug) std::fprintf(stderr, "Done watching pots\n");
}

}  // namespace

void menu_capture_begin(ControlRow* row) {
    // A capture already running is ended first, so its axes are closed and the two lists start
    // empty.
    if (menu_capture_row) capture_done();
    menu_capture_row = row;
    if (args_debug) std::fprintf(stderr, "Watching pots\n");
    const char** names = main_window ? vekt_window_axis_names(main_window) : nullptr;
    for (const char** n = names; n && *n; ++n) {
        VektAxis* a = vekt_axis_open(main_window, *n);
        if (a && std::abs(vekt_axis_read(a)) > 16384) {
            // A control held away from rest would bind at once.
            vekt_axis_close(a);
            a = nullptr;
            if (args_debug) std::fprintf(stderr, "\t%s Ignored (not centered)\n", *n);
        } else if (args_debug) {
            std::fprintf(stderr, "\t%s %s\n", *n, a ? "Ok" : "Failed");
        }
        watched_axes.push_back(a);
        watched_names.push_back(*n);
    }
}

void menu_capture_end(void) {
    if (menu_capture_row) capture_done();
}

void menu_capture_event(int code) {
    ControlRow* row = menu_capture_row;
    if (!row) return;
    // Compared before the name lookup, so this key always cancels and cannot be bound. The row
    // keeps its earlier binding.
    if (code == menu_key_esc) {
        capture_done();
        return;
    }
    const char* name = vekt_key_name(main_window, code);
    if (!name || !*name) return;  // nothing to call it by: keep listening
    row->key_name = str_intern(name);
    row->key_code = code;
    // A row is bound to either a key or an axis, so taking a key drops the axis name and closes
    // the open axis.
    row->axis_name = nullptr;
    if (row->axis) vekt_axis_close(row->axis);
    row->axis = nullptr;
    capture_done();
}

void menu_capture_axes(void) {
    ControlRow* row = menu_capture_row;
    if (!row) return;
    int best = -1;
    float best_v = 0;
    for (size_t i = 0; i < watched_axes.size(); ++i) {
        if (!watched_axes[i]) continue;
        // Scales the reading to about -1..1. The axis farthest from centre wins, and on a tie the
        // earlier one stays.
        float v = (float)vekt_axis_read(watched_axes[i]) / 32768.0f;
        if (std::fabs(v) > std::fabs(best_v)) {
            best_v = v;
            best = (int)i;
        }
    }
    // Exactly half range does not bind. This agrees with menu_capture_begin, which still accepts
    // an axis resting at 16384: that reads as 0.5 and waits for a further push.
    if (best < 0 || std::fabs(best_v) <= 0.5f) return;
    if (row->axis) vekt_axis_close(row->axis);
    row->key_name = nullptr;
    row->key_code = 0;
    row->axis_name = str_intern(watched_names[(size_t)best]);
    row->axis = watched_axes[(size_t)best];
    row->axis_min = 0;
    // The sign of the push picks the direction: a reading of -20000 is about -0.61, so the range
    // runs from 0 to -1.
    row->axis_max = best_v >= 0 ? 1.0f : -1.0f;
    // Must come before capture_done, which closes each axis still in the list and would close the
    // one just given to the row.
    watched_axes[(size_t)best] = nullptr;  // kept by the row
    capture_done();
}
