// The menu's input handler and the capture of a new control binding.  While
// a screen is open the main loop passes every pressed event here (drag code
// 16 while the left button is held and the cursor moves); the handler moves
// the selection, edits the rows of game/menu.h, pushes bike options and
// handling values into the player's bike, starts races, switches screens and
// the video mode, starts binding capture and confirms quitting.  It draws
// nothing: the next menu_draw shows the result.
#pragma once

#include "game/controls.h"

// The cursor drag code the main loop sends while the left button is held.
inline constexpr int MENU_CODE_DRAG = 16;

// Set when the quit prompt opens: every event is then ignored until the
// main loop clears it once per frame, so the key press that opened the
// prompt cannot also confirm it.
extern int menu_select_consumed;
// Set on the quit prompt by any pressed event; the main loop shuts down.
extern int menu_quit_requested;
// Event codes of the menu keys, bound by the main program at start-up.
extern int menu_key_up, menu_key_down, menu_key_left, menu_key_right, menu_key_enter, menu_key_esc,
    menu_key_pause, menu_key_cursor_left, menu_key_cursor_right;

// Handles one pressed event on the open screen.
void menu_handle_key(int code);

// "Start" on the race set-up: the gate rows become the line-up, the menu
// closes, the race starts, and the line-up turns by args_rotate_lineup
// gates for the next race (the gate rows follow).
void menu_start_race(void);
// "Playback Last Race": every gate empty, the last recorded demo plays.
void menu_replay(void);
// "Switch To Selected Mode Now": asks the window for the chosen mode.
void menu_switch_video_mode(void);

// --- binding capture ---

// The row being bound; NULL when no capture runs.
extern ControlRow* menu_capture_row;
// Starts capturing a binding for row: watches every absolute axis of the
// window that rests near its centre.
void menu_capture_begin(ControlRow* row);
// A pressed event while a capture runs: "esc" cancels it, an event code
// with a name binds the row's key (its axis is closed).  A code without a
// name leaves the capture running.
void menu_capture_event(int code);
// Once per tick while a capture runs: an axis pushed beyond half range
// binds the row to that axis, its range upward or downward.
void menu_capture_axes(void);
// Ends a running capture without binding (closes the watched axes).
void menu_capture_end(void);
