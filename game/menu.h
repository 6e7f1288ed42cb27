// The menu rows and the menu screens.  Every user-facing setting lives in a
// static row that holds its label, its value and the client-pixel rectangle
// where it was last drawn; the screens lay the rows out on a 4:3 page over
// the running view, one screen at a time (menu_state), with one row selected
// (menu_cursor).  The race set-up and bike set-up rows the race reads live in
// race/menu_values.h; the control rows in game/controls.h.
#pragma once
#include <cstddef>

#include "game/controls.h"
#include "race/menu_values.h"

enum MenuState {
    MENU_CLOSED = -1,
    MENU_MAIN = 0,
    MENU_RACE_SETUP = 1,
    MENU_BIKE_SETUP = 2,
    MENU_HANDLING = 3,
    MENU_CONTROLS = 4,
    MENU_GRAPHICS = 5,
    MENU_QUIT = 7,
};
extern int menu_state;   // MenuState
extern int menu_cursor;  // selected row of the open screen, in cursor order

struct ButtonRow {
    const char* label;
    int alignment;  // 0 left-aligned at the origin, 1 centred on it, 2 right-aligned to it
    int rect[4];
};

extern const char* const menu_brake_choices[2];

// Main menu.
extern ButtonRow button_new_race, button_playback, button_bike_setup, button_graphics, button_controls,
    button_quit;
// Race set-up: "Start" and the rows of race/menu_values.h.
extern ButtonRow button_start;
// Bike set-up (menu_bike and menu_number live with the race).
extern SliderRow menu_stability;
extern ChoiceRow menu_arcade, menu_front_brake, menu_rear_brake, menu_stop_wheelies, menu_auto_shift,
    menu_auto_dab, menu_reverse_steering, menu_lean_indicator;
extern ButtonRow button_bike_back;
// Handling (degrees in menu_roll_limit_angle).
extern SliderRow menu_leveling, menu_roll_damping, menu_roll_limit_angle, menu_roll_limit_factor,
    menu_steering_damping, menu_steering_strength, menu_max_steering_force, menu_direct_steering,
    menu_slow_damping_speed, menu_slow_damping_factor;
// Controls: the ten control rows of game/controls.h and the way back.
extern ButtonRow button_controls_back;
// Graphics (the Video Mode list is given by the main program at start-up).
extern ChoiceRow menu_video_mode;
extern ButtonRow button_switch_mode;
extern SliderRow menu_ground_detail, menu_ground_texture_distance, menu_ground_texture_detail, menu_model_detail,
    menu_model_texture_detail;
extern ButtonRow button_graphics_back;

// Rows of the screens 0 to 5 (the cursor is clamped to 0..count-1).
inline constexpr int MENU_MAIN_ROWS = 6;
inline constexpr int MENU_RACE_ROWS = 6 + MENU_GATE_COUNT;
inline constexpr int MENU_BIKE_ROWS = 12;
inline constexpr int MENU_HANDLING_ROWS = 10;
inline constexpr int MENU_CONTROLS_ROWS = 11;
inline constexpr int MENU_GRAPHICS_ROWS = 8;
// Rows of a screen; 0 for the quit prompt and for anything that is no screen.
int menu_row_count(int state);

// Hover lists: the rect of each row of a screen in cursor order, ended by a
// null pointer.  The index of a hit is the row's cursor index.
extern int* const menu_hover_main[MENU_MAIN_ROWS + 1];
extern int* const menu_hover_race[MENU_RACE_ROWS + 1];
extern int* const menu_hover_bike[MENU_BIKE_ROWS + 1];
extern int* const menu_hover_handling[MENU_HANDLING_ROWS + 1];
extern int* const menu_hover_controls[MENU_CONTROLS_ROWS + 1];
extern int* const menu_hover_graphics[MENU_GRAPHICS_ROWS + 1];
// The hover list of a screen; NULL for the quit prompt and a closed menu.
int* const* menu_hover_list(int state);
// The first row of the screen whose rectangle strictly contains the client
// pixel (x, y); -1 for none.
int menu_hover_index(int state, int x, int y);

// Draws the open screen over the frame; nothing with the menu closed.
// Expects the overlay projection, the frame's client size and an identity
// model-view matrix; leaves the matrix stack as it found it.  Without a
// current GL context only the rectangles are laid out.
void menu_draw(void);

// Pushes the model-view matrix and sets up the page transform of a 4:3 page
// page_height units high fitted into the overlay plane, then moves to
// (origin_x, origin_y) on it (y up from the page's top edge, so rows below
// the top have a negative y).  origin_out: that origin in page units from
// the client area's top-left corner; scale_out: client pixels per page unit
// in x (positive) and y (negative).  The caller pops the matrix.
void menu_begin_page(float page_height, float origin_x, float origin_y, float origin_out[2], float scale_out[2]);
// Darkens the whole view behind a page.
void menu_dim_view(void);

// Each draws its row with the text baseline at the current model-view
// origin (the page point origin), stores the row's rect and restores the
// matrix.
void menu_draw_button(ButtonRow* row, int selected, const float origin[2], const float scale[2]);
void menu_draw_choice(ChoiceRow* row, int selected, const float origin[2], const float scale[2]);
void menu_draw_slider(SliderRow* row, int selected, const float origin[2], const float scale[2]);
void menu_draw_control(ControlRow* row, int selected, const float origin[2], const float scale[2]);

// The value a control row shows: "<<PRESS A KEY>>" while it is being
// captured, its key name, its axis with "(Negative)" or "(Positive)", or
// "None".  Written into out (size bytes, NUL-terminated).
void menu_control_text(const ControlRow* row, char* out, size_t size);
