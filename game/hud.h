// The in-race HUD of the viewed rider, drawn on the overlay plane after the
// 3D view: tachometer with the gear, pit board, lean indicator, minimap and
// the text column (results table, frame rate, debug count, the HUD message);
// and the "Paused" word over the whole view.
//
// The drawing works from the values the pure helpers below compute, so what
// the HUD says (needle, gear cell, pit board lines, the table's rows, the
// minimap's dots) can be checked without a context.
#pragma once
#include <cstddef>

struct Bike;
struct Terrain;

// Textures of the dial, the 3 x 3 gear atlas and the pit board (0 = none),
// loaded by hud_load_textures in the first frame.
extern int hud_tach_texture, hud_shifter_texture, hud_pitboard_texture;
// Longest frame time (s) the main loop recorded since the HUD last showed
// the frame rate; the HUD resets it each time it draws its text column.
extern double hud_frame_time_max;

// Loads "!@tach.png", "!@shifter.png" and "!@pitboard.png".
void hud_load_textures(void);

// --- what the HUD shows ---

// Clockwise turn of the needle in degrees: -135 at 0 rpm, +135 at 16000.
float hud_needle_degrees(float rpm);
// Atlas cell of a gear index (0 = first gear): u0, v0, u1, v1 with v0 the
// top of the cell.
void hud_gear_cell(int gear, float uv[4]);

// Index of the lap that counts as a bike's best among laps 2..laps done (2
// when none is measured yet); lap 1 includes the start and never counts.
int hud_best_lap(const Bike* bike);
// A lap time in seconds as the pit board shows it ("%d:%02d.%d", tenths) and
// as the results table does ("%d:%02d.%03d").
void hud_format_tenths(char* out, size_t size, float seconds);
void hud_format_millis(char* out, size_t size, float seconds);

// 1 + the row of the live standings that holds the slot; 0 when none does.
int hud_standings_position(int slot);
// The viewed rider's gap in seconds to its neighbour in the live standings:
// the leader's lead over second place as a positive number, anybody else's
// deficit to the rider ahead as a negative one; 0 alone or when the shared
// gate has no time for one of them.
float hud_pit_gap(int viewed_slot);

struct HudPitBoard {
    char number[16];   // the rider number
    char place[32];    // "L%d P%d": lap in progress, standings position
    char gap[32];      // "%+.1f "
    char last[48];     // "Last - m:ss.t ", "" when not shown
    char best[48];     // "Best - m:ss.t", "" when not shown
};
// The pit board's lines for the bike of a slot.
void hud_pit_board(int viewed_slot, HudPitBoard* board);

// One line of the results table: the five columns, right-aligned.
struct HudResultLine {
    int slot;
    bool viewed;       // white instead of grey
    char number[16];   // "%3s"
    char laps[16];     // "L%d"
    char gap[32];      // "%7.3f" behind the rider ahead, 0 for the leader
    char best[32];     // "%d:%02d.%03d"
    char best_lap[16]; // "(%d)"
};
struct HudResults {
    bool shown;        // false until the table's first row has finished
    bool official;     // "Final Results" with the penalty lines
    const char* title;
    int line_count;
    HudResultLine lines[40];
    int penalty_count;
    char penalties[40][128];  // the red lines below the official table
};
// The results table as it stands: the official results once they exist,
// else the live standings; only finished riders get lines.
void hud_results(int viewed_slot, HudResults* out);

// Where a world position lands on the minimap: (x, z) / extent, so the
// terrain fills the unit square with x to the right and z downward.  False
// for a terrain without extent.
bool hud_minimap_point(const Terrain* terrain, const float pos[3], float* u, float* v);
// The lean the indicator shows for a bike: the ground normal under the
// rider body, in the rider body's frame, as atan2(n.x, n.y).
float hud_lean_angle(const Bike* bike, const Terrain* terrain);

// --- drawing ---

// A flat rectangle blended by its alpha at z = 0 of the current transform;
// blending is off again afterwards.
void hud_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
// A band between radii r0 and r1 from angle a0 to a1 around the current
// origin, angles from +y toward +x; inner edge in one colour, outer in the
// other.
void hud_draw_arc_band(float a0, float a1, float r0, float r1, const float inner_rgba[4], const float outer_rgba[4]);
// The HUD of race_bikes[viewed_slot]; without a bike there only the minimap
// and the text column.  Leaves the model-view matrix at identity.
void hud_draw(int viewed_slot);
// The results table at the current transform, one unit a line; leaves the
// matrix moved down below it (not moved when nothing shows).
void hud_draw_results(int viewed_slot);
// "Paused" in white with shadow, centred on the view's second line of thirty.
void hud_draw_paused(void);
