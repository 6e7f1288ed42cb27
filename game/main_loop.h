// The program's life: start-up in its fixed order, the main loop (one drawn
// frame per pass with the fixed-step simulation catching up with the clock),
// the tick's event dispatch and control slots, the video stream and the
// orderly shutdown.  game/main.cpp only calls main_run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "game/controls.h"
#include "game/hud.h"  // hud_frame_time_max, kept by the pacing
#include "game/menu.h"
#include "game/menu_input.h"
#include "game/view.h"
#include "race/menu_values.h"

struct VektWindow;
struct VektAudio;
struct VektAxis;
struct Stream;

// --- values the command line sets ---
extern int main_color_bits;       // colour depth asked of the window (16)
extern bool main_record_video;    // frames go to standard output
extern bool main_warp;            // every frame advances 100 ticks
extern bool main_no_sound;
extern float main_lock_fps;       // 0 = off
extern const char* main_audio_file;  // --record-audio
extern bool main_show_paused;     // false with --hidden-pause

// --- loop state ---
extern ControlBinding main_bindings[CONTROL_BINDING_COUNT + 1];
extern float main_inputs[INPUT_VECTOR_SIZE];
extern int main_camera_mode;      // CameraMode
extern bool main_paused;
extern double main_sim_time;      // s
extern double main_target_time;   // s
extern double main_frame_clock;   // clock reading of the previous frame
extern bool main_left_button_held;
extern VektAxis* main_cursor_axes[2];  // "cursor-x", "cursor-y"
extern Stream* main_audio_stream;
// The orbit and free cameras (they live for the whole run).
extern float main_orbit_angle, main_orbit_distance, main_orbit_height;
extern float main_free_eye[3];
extern float main_free_yaw, main_free_pitch, main_free_speed;
extern const int main_audio_samples_per_tick;  // 690 samples at 88320 a second

// --- what main owns for everyone ---
extern VektWindow* main_window;
extern VektAudio* main_audio;     // NULL = no sound
extern int main_video_mode;       // index of the Video Mode choice in use
extern int main_mode_count;       // Video Mode choices
extern const char** main_mode_choices;
extern int (*main_mode_sizes)[2]; // width, height per choice; {0, 0} for the first two
extern int main_track_count;
extern const char** main_track_names;    // display names
// main_track_folders (race/menu_values.h): the folder of each track.


// --- start-up pieces ---

// The Video Mode choices from a display-mode list ended by a zero row (NULL
// for none): "Default Fullscreen", "Windowed", then "%dx%d" for every mode
// with the bits of the first.
void main_build_mode_choices(const struct VektDisplayMode* modes);
// The track list from the data index names (ended by NULL): one entry per
// name ending in "/terrain.hf" or "/terrain.hf.gz"; the count.
int main_build_track_list(const char* const* names);
// The display name of a track folder: the first line of its "desc", the
// folder's own name when there is none.  A new string (free()).
char* main_track_display_name(const char* folder);
// The Track choice for track_name (current when nothing matches); a display
// name that matches turns track_name into that track's folder.
int main_select_track(int current);

// --- frame pacing ---

// The clock the loop reads and waits on, injected so that pacing can be
// tested.  now() is in seconds; wait_until(t) returns once now() >= t.
struct MainClock {
    double (*now)(void* ctx);
    void (*wait_until)(void* ctx, double t);
    void* ctx;
};
// The platform's clock (library time), waiting by a sleep for the coarse
// part and spinning for the rest.
extern const MainClock main_system_clock;

struct MainPace {
    double step;        // s the simulation target advances by
    double now;         // the frame's clock reading
    double frame_time;  // recorded frame time
};
// One frame's timing from the previous frame's clock reading: --lock-fps
// paces the frame and steps exactly 1/F (it wins over --warp); --warp steps
// 100 ticks; otherwise the elapsed time, at most 16 ticks, a frame shorter
// than one tick being stretched to one.
MainPace main_pace(const MainClock* clock, double frame_clock, float lock_fps, bool warp);
// Applies main_pace to the loop state: target time, frame clock, longest
// frame time.  Returns the frame's clock reading.
double main_time_frame(const MainClock* clock);
// The event time limit of a clock reading.
void main_event_limit(double now, int* sec, int* usec);
// Runs the due ticks: while main_sim_time < main_target_time, one tick is
// added and tick(sec, usec) runs with the limit of the frame's reading.
// Returns the number of ticks run.
int main_run_due_ticks(double now, void (*tick)(int sec, int usec));

// --- one tick ---

// Where the tick takes its events from (the window's queue unless a test
// sets another): 1 with an event stamped no later than (sec, usec).
extern int (*main_event_source)(int* code, int* pressed, int sec, int usec);
// The editor, which sits above the game: set by the program's entry point
// (null = no editor).  In the editor view the draw hook replaces the scene,
// the input hook sees each event first (1 consumes it) and the tick hook
// runs in place of the world tick.
extern void (*main_editor_draw_hook)(void);
extern int (*main_editor_input_hook)(int code, int pressed);
extern void (*main_editor_tick_hook)(void);
// Dispatches one input event in the tick's order.
void main_dispatch_event(int code, int pressed);
// The menu pointer once per frame while a menu is open: with the button up,
// no capture running and the cursor moved, the row under the cursor becomes
// the selection; with the button held and the cursor moved, the selected
// slider follows it (the drag code).
void main_menu_pointer(void);
// The frame's 3D view by camera mode, with view_camera's velocity.
void main_draw_view(void);
// One simulation tick with the events up to (sec, usec).
void main_tick(int sec, int usec);

// --- video stream ---

// Writes one P6 image to out from pixels read bottom row first (width * 3
// bytes a row, tightly packed), top row first.  False when the write failed.
bool main_video_write(FILE* out, const uint8_t* bottom_up, int width, int height);
// Reads the colour buffer and appends the frame to standard output; a write
// that fails ends the stream with a message (the game goes on).
void main_video_frame(int width, int height);

// --- the program ---

// Before an early end (util_exit): audio and window closed, their threads
// ended.
void main_close_devices(void);
// The clean-up of the fatal out-of-memory stop: audio and window closed,
// then the message box "Error" / "Out of virtual memory".
void main_fatal_cleanup(void);
// Sets the hooks by which the lower layers call up into the game: the fatal
// stop's clean-up, the closing before an early end, the menu's handling values for the viewed human's bike,
// the loading frames, the engine voices and the tick count the ground's
// colour nudges hash.  The first step of start-up.
void main_install_hooks(void);
// Start-up through the first frame and the start race.  -1 when the loop is
// to run, else the exit code to end with.
int main_startup(int argc, char** argv);
// With --practice: once the standings leader has done the final lap, the
// line-up turns by one gate and the next race starts.
void main_practice_restart(void);
// The start-up steps after the window: the dynamics world, a named demo's
// track, the start track, the start race (the demo's riders, or one robot on
// gate 0) and the main menu open over it.  Needs no window.
void main_start_race(void);
// Frames until a shutdown is asked for.
void main_loop(void);
// Releases what exists in the fixed order and writes the settings.  Returns 0.
int main_shutdown(void);
// The whole program: start-up, loop, shutdown; the exit code.
int main_run(int argc, char** argv);
