/*
 * Turns the race state into the on-screen display and draws it with immediate-mode OpenGL. One
 * group of functions reads bikes, standings and terrain and fills plain values, strings and result
 * structs; the other draws them, placing each panel from the view's half extents at depth -1.
 * hud_draw is the frame's entry: the viewed bike's tachometer, pit board and lean indicator, then
 * the minimap, then a text column that starts with the results table. The text code passes its
 * position on through the current matrix, each line moving it down for the next, so the order of
 * those calls is the layout.
 */
#include "game/hud.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/config.h"
#include "game/menu.h"
#include "game/view.h"
#include "race/bike.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/standings.h"
#include "race/world.h"
#include "resources/tex.h"
#include "resources/text.h"
#include "track/terrain.h"
#include "track/track.h"

int hud_tach_texture, hud_shifter_texture, hud_pitboard_texture;
double hud_frame_time_max = 0;

// A texture id of 0 makes the drawing code leave out that picture, while the needle and the pit
// board's text are still drawn.
void hud_load_textures(void) {
    hud_tach_texture = tex_load("!@tach.png");
    hud_shifter_texture = tex_load("!@shifter.png");
    hud_pitboard_texture = tex_load("!@pitboard.png");
}

namespace {

constexpr float PI = 3.14159265358979f;

// Null stands for a slot out of range as well as an empty one, so callers need a single check.
Bike* slot_bike(int slot) { return slot >= 0 && slot < RACE_SLOTS ? race_bikes[slot] : nullptr; }

// Clamped to the table size, so loops over the standings stay inside the array whatever the count
// says.
int standings_rows() { return std::clamp(race_standings_count, 0, RACE_SLOTS); }

// Milliseconds of a lap time, kept inside an int however long the lap.
int lap_millis(float seconds) {
    double ms = (double)seconds * 1000.0;
    // Written as a negated comparison so that NaN gives 0 as well as zero and negative times.
    if (!(ms > 0)) return 0;
    return ms >= (double)INT_MAX ? INT_MAX : (int)ms;
}

// The gate both rows have passed, and each one's tick there.
void shared_gate_ticks(const StandingsRow& a, const StandingsRow& b, int* ta, int* tb) {
    // With 12 and 10 gates passed the shared gate is index 9. If either row has passed none the
    // index is -1; callers count a pair of ticks only when both are above 0.
    int p = std::min(a.gates_passed, b.gates_passed) - 1;
    const Bike* ba = slot_bike(a.slot);
    const Bike* bb = slot_bike(b.slot);
    *ta = ba ? race_gate_tick(ba, p) : -1;
    *tb = bb ? race_gate_tick(bb, p) : -1;
}

// Seconds a results-table row is behind the live row ahead of it (0 for the
// leader, whose neighbour is the rider behind).
float table_gap(int q) {
    int n = standings_rows();
    if (n < 2 || q < 0 || q >= n) return 0;
    int nb = q == 0 ? 1 : q - 1;
    int tq, tn;
    shared_gate_ticks(race_standings[q], race_standings[nb], &tq, &tn);
    // Negative when the neighbour reached the shared gate first: 5000 against 4900 gives -100,
    // shown as 100 ticks behind. The leader's neighbour arrives later, so the difference is
    // positive and the clamp below makes it 0.
    int ticks = tq > 0 && tn > 0 ? tn - tq : 0;
    return (float)std::max(0, -ticks) * world_tick_seconds;
}

// Texturing on in modulate mode with alpha blending and white colour: the
// state of every textured HUD element.
void begin_textured(int texture) {
    // Modulate multiplies the texture by the current colour, so white shows it unaltered.
    // Texturing and blending stay on afterwards; callers that go on to flat shapes switch them
    // off.
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    glColor4f(1, 1, 1, 1);
}

// An axis-aligned textured quad, corners (x0, y0) top-left and (x1, y1)
// bottom-right with their texture coordinates; wound counter-clockwise as
// seen, so back-face culling keeps it.
void textured_quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0);
    glVertex2f(x0, y0);
    glTexCoord2f(u0, v1);
    glVertex2f(x0, y1);
    glTexCoord2f(u1, v1);
    glVertex2f(x1, y1);
    glTexCoord2f(u1, v0);
    glVertex2f(x1, y0);
    glEnd();
}

// Text whose end stands at x.
void text_right(float x, float r, float g, float b, float a, const char* text) {
    // The matrix is restored afterwards, so the columns of a row can all be placed from the same
    // origin.
    glPushMatrix();
    glTranslatef(x - text_width(text), 0, 0);
    text_draw_shadow_color(r, g, b, a, text);
    glPopMatrix();
}

// White text centred in x0..x1.
void text_centred(float x0, float x1, const char* text) {
    glPushMatrix();
    glTranslatef((x0 + x1 - text_width(text)) / 2, 0, 0);
    text_draw_color(1, 1, 1, 1, text);
    glPopMatrix();
}

// The origin goes to the lower right corner, and after scaling by 0.25 the shift by (-1, 1) puts
// the centre of the 2 by 2 dial one dial radius in from both edges. The picture, the needle and
// the gear cell share that centre.
void draw_tachometer(const Bike* bike, float hx, float hy) {
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(hx, -hy, -1);
    glScalef(0.25f, 0.25f, 0.25f);
    glTranslatef(-1, 1, 0);
    if (hud_tach_texture) {
        begin_textured(hud_tach_texture);
        textured_quad(-1, 1, 1, -1, 0, 0, 1, 1);
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(0.75f, 0, 0, 1);
    glPushMatrix();
    // glRotatef turns counter-clockwise, so the angle is negated to swing the needle clockwise as
    // the rpm rises. 0 rpm gives -135 degrees, 8000 straight up and 16000 +135.
    glRotatef(-hud_needle_degrees(bike_engine_rpm(bike)), 0, 0, 1);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0.75f);
    glVertex2f(-0.1f, 0.25f);
    glVertex2f(0.1f, 0.25f);
    glEnd();
    glPopMatrix();
    if (hud_shifter_texture) {
        float uv[4];
        hud_gear_cell(bike_get_gear(bike), uv);
        begin_textured(hud_shifter_texture);
        // The gear picture fills the middle third of the dial.
        const float e = 1.0f / 3.0f;
        textured_quad(-e, e, e, -e, uv[0], uv[1], uv[2], uv[3]);
    }
    glPopMatrix();
}

void draw_pit_board(int viewed_slot, float hx, float hy) {
    HudPitBoard board;
    hud_pit_board(viewed_slot, &board);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-hx, -hy, -1);
    glScalef(0.667f, 0.667f, 0.667f);
    if (hud_pitboard_texture) {
        begin_textured(hud_pitboard_texture);
        // v is 1 - y at both edges (0.8125 with 0.1875, 0.125 with 0.875), so the quad shows a
        // band of the picture undistorted, and positions on the board match positions in the
        // picture.
        textured_quad(0, 0.8125f, 1, 0.125f, 0, 0.1875f, 1, 0.875f);
    }
    glTranslatef(0.37109375f, 0.6796875f, 0);
    glScalef(0.0703125f, 0.0703125f, 0);
    text_draw_color(0, 0, 0, 1, board.number);
    // From here on one unit is one text line, as the scale above sets the text size; the moves
    // below step down the board line by line.
    glTranslatef(0, -2, 0);
    glScalef(1.25f, 1.25f, 1);
    text_draw_color(0, 0, 0, 1, board.place);
    glTranslatef(0, -1, 0);
    text_draw_color(0, 0, 0, 1, board.gap);
    glTranslatef(-2, -1, 0);
    // An empty last lap takes no line, so the best lap would move up into its place.
    if (board.last[0]) {
        text_draw_color(0, 0, 0, 1, board.last);
        glTranslatef(0, -1, 0);
    }
    if (board.best[0]) text_draw_color(0, 0, 0, 1, board.best);
    glPopMatrix();
}

void draw_lean_indicator(const Bike* bike) {
    static const float warn_inner[4] = {1, 0, 0, 0}, warn_outer[4] = {1, 0, 0, 0.25f};
    static const float normal_inner[4] = {0, 0, 0, 0}, normal_outer[4] = {0, 0, 0, 0.25f};
    float angle = hud_lean_angle(bike, track_terrain);
    // A NaN or infinite angle has no arc to draw, so the indicator is left out for the frame.
    if (!std::isfinite(angle)) return;
    // The limit is a fifth of pi, 36 degrees to either side; beyond it the band turns from black
    // to red. Both colour sets fade from clear at the inner edge to a quarter opaque at the outer
    // one.
    bool warn = std::fabs(angle) > 0.6283185307179586f;
    const float* inner = warn ? warn_inner : normal_inner;
    const float* outer = warn ? warn_outer : normal_outer;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Arc angles run clockwise from the top, so -PI / 2 is the left and PI / 2 the right. A
    // positive lean opens the band upwards from the left, a negative one from the right. Both
    // calls pass the larger angle first, which hud_draw_arc_band needs for its winding.
    if (angle >= 0)
        hud_draw_arc_band(angle - PI / 2, -PI / 2, 0.5f, 1, inner, outer);
    else
        hud_draw_arc_band(PI / 2, PI / 2 + angle, 0.5f, 1, inner, outer);
    glPopMatrix();
}

// A square of half-size h around (x, z) in the minimap's x-z plane, wound
// counter-clockwise as seen (z runs down the view).
void minimap_square(float x, float z, float h) {
    glVertex3f(x - h, 0, z - h);
    glVertex3f(x - h, 0, z + h);
    glVertex3f(x + h, 0, z + h);
    glVertex3f(x + h, 0, z - h);
}

void minimap_triangle(float x0, float z0, float x1, float z1, float x2, float z2) {
    glVertex3f(x0, 0, z0);
    glVertex3f(x1, 0, z1);
    glVertex3f(x2, 0, z2);
}

// The corner is the window's upper right, and the map is a unit square scaled to half a unit. The
// quarter turn about x sends (x, 0, z) to (x, -z) on screen, so terrain x and z can be used
// directly, with z running down.
void draw_minimap(float hx, float hy) {
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(hx, hy, -1);
    glScalef(0.5f, 0.5f, 0.5f);
    glTranslatef(-1, 0, 0);
    glRotatef(90, 1, 0, 0);
    begin_textured(track_map_texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, 0);
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 1);
    glTexCoord2f(1, 1);
    glVertex3f(1, 0, 1);
    glTexCoord2f(1, 0);
    glVertex3f(1, 0, 0);
    glEnd();
    glDisable(GL_TEXTURE_2D);

    // Points are gathered first because two passes use them: all the black squares, then all the
    // white ones at half the size. Drawing each bike whole would let one bike's border cover its
    // neighbour's dot.
    float u[RACE_SLOTS], v[RACE_SLOTS];
    bool at[RACE_SLOTS];
    for (int i = 0; i < RACE_SLOTS; ++i) {
        at[i] = false;
        if (!race_bikes[i]) continue;
        const dReal* p = dBodyGetPosition(bike_get_rider_body(race_bikes[i]));
        const float pos[3] = {(float)p[0], (float)p[1], (float)p[2]};
        at[i] = hud_minimap_point(track_terrain, pos, &u[i], &v[i]);
    }
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 1);
    for (int i = 0; i < RACE_SLOTS; ++i)
        if (at[i]) minimap_square(u[i], v[i], 1.0f / 64);
    glColor4f(1, 1, 1, 1);
    for (int i = 0; i < RACE_SLOTS; ++i)
        if (at[i]) minimap_square(u[i], v[i], 1.0f / 128);
    glEnd();

    if (race_viewed_slot >= 0 && race_viewed_slot < RACE_SLOTS && at[race_viewed_slot]) {
        // ODE stores rotations with four values to a row, so elements 2 and 10 are the x and z
        // parts of the body's own z axis. Dropping the height part shortens the vector, hence the
        // normalising below.
        const dReal* r = dBodyGetRotation(bike_get_rider_body(race_bikes[race_viewed_slot]));
        float cx = (float)r[2], cz = (float)r[10];
        float l = std::sqrt(cx * cx + cz * cz);
        // A rider lying along the vertical keeps the arrow unturned.
        if (l > 1e-6f && std::isfinite(l)) {
            cx /= l;
            cz /= l;
        } else {
            cx = 0;
            cz = 1;
        }
        // Turn about y taking local +z to (cx, 0, cz).
        const GLfloat turn[16] = {cz, 0, -cx, 0, 0, 1, 0, 0, cx, 0, cz, 0, 0, 0, 0, 1};
        // The arrow's tip lies at negative z, so it points against the body's +z axis. The black
        // triangles come first and are a little larger, leaving a border round the red ones.
        glPushMatrix();
        glTranslatef(u[race_viewed_slot], 0, v[race_viewed_slot]);
        glMultMatrixf(turn);
        glBegin(GL_TRIANGLES);
        glColor4f(0, 0, 0, 1);
        minimap_triangle(0, -0.046875f, -0.046875f, 0.046875f, 0.046875f, 0.046875f);
        minimap_triangle(0, -0.046875f, -0.03125f, 0.078125f, 0.03125f, 0.078125f);
        glColor4f(1, 0, 0, 1);
        minimap_triangle(0, -0.03125f, -0.03125f, 0.03125f, 0.03125f, 0.03125f);
        minimap_triangle(0, -0.03125f, -0.015625f, 0.0625f, 0.015625f, 0.0625f);
        glEnd();
        glPopMatrix();
    }
    glPopMatrix();
}

void draw_text_column(int viewed_slot, float hx, float hy) {
    // The window is 35 text lines high, and scaling by d makes one unit one line. The first line
    // starts d below the top edge.
    const float d = 2 * hy / 35;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-hx, hy - d, -1);
    glScalef(d, d, d);
    // Leaves the matrix below the table when one is shown and untouched otherwise, so the lines
    // that follow need no knowledge of its height.
    hud_draw_results(viewed_slot);
    char line[64];
    if (config_draw_fps) {
        // Before any frame time is recorded there is no rate to show.
        int fps = 0;
        if (hud_frame_time_max > 0) {
            // A longest frame of 0.02 s shows as 50. The rate is capped before the cast because a
            // tiny frame time could exceed an int.
            double rate = 1.0 / hud_frame_time_max;
            fps = rate >= (double)INT_MAX ? INT_MAX : (int)rate;
        }
        std::snprintf(line, sizeof line, "FPS - %d", fps);
        text_draw_shadow(line);
        glTranslatef(0, -1, 0);
    }
    if (args_debug) {
        std::snprintf(line, sizeof line, "GROUND POLYGONS - %d", track_terrain->vertices_drawn);
        text_draw_shadow(line);
        glTranslatef(0, -1, 0);
    }
    text_draw_shadow(hud_message);
    // Cleared even when the rate is not shown, so a figure covers just the time since the previous
    // draw.
    hud_frame_time_max = 0;
    glPopMatrix();
}

}  // namespace

// ---------------------------------------------------------------------------
// What the HUD shows

float hud_needle_degrees(float rpm) { return (rpm * 0.000046875f - 0.375f) * 360.0f; }

// Picks a cell of a 3 by 3 picture, counted along the rows: gear 4 is column 1, row 1, so u and v
// run from 1/3 to 2/3. The second modulo keeps the column of a negative gear in range; -1 gives
// column 2, row 0.
void hud_gear_cell(int gear, float uv[4]) {
    int col = ((gear % 3) + 3) % 3;
    int row = gear >= 0 ? (gear / 3) % 3 : 0;
    const float c = 1.0f / 3.0f;
    uv[0] = col * c;
    uv[1] = row * c;
    uv[2] = uv[0] + c;
    uv[3] = uv[1] + c;
}

int hud_best_lap(const Bike* bike) {
    // Lap 1 is never a candidate. 2 is also the answer when there is no bike or no second lap yet,
    // so callers have to look at the time of the lap they get.
    int b = 2;
    if (!bike) return b;
    int done = race_laps_done(bike);
    for (int i = 3; i <= done; ++i) {
        float tb = race_lap_time(bike, b), ti = race_lap_time(bike, i);
        // A time of 0 counts as no time: it gives way to any later lap and never beats a real one.
        // Times of 0, 62.1 and 61.8 for laps 2 to 4 give lap 4. Equal times keep the earlier lap.
        if (tb == 0 || (ti != 0 && ti < tb)) b = i;
    }
    return b;
}

void hud_format_tenths(char* out, size_t size, float seconds) {
    // Digits are cut off, not rounded: 83.47 s is 83470 ms and prints as 1:23.4.
    int ms = lap_millis(seconds);
    int minutes = ms / 1000 / 60;
    std::snprintf(out, size, "%d:%02d.%d", minutes, ms / 1000 - 60 * minutes, (ms % 1000) / 100);
}

void hud_format_millis(char* out, size_t size, float seconds) {
    int ms = lap_millis(seconds);
    int minutes = ms / 1000 / 60;
    std::snprintf(out, size, "%d:%02d.%03d", minutes, ms / 1000 - 60 * minutes, ms % 1000);
}

// Positions count from 1, and 0 means the slot is not in the standings. hud_pit_gap turns that 0
// into index -1 and reports no gap.
int hud_standings_position(int slot) {
    int n = standings_rows();
    for (int i = 0; i < n; ++i)
        if (race_standings[i].slot == slot) return i + 1;
    return 0;
}

float hud_pit_gap(int viewed_slot) {
    int n = standings_rows();
    int idx = hud_standings_position(viewed_slot) - 1;
    if (n < 2 || idx < 0) return 0;
    int nb = idx == 0 ? 1 : idx - 1;
    int u, a;
    shared_gate_ticks(race_standings[idx], race_standings[nb], &u, &a);
    // Signed, unlike the table's gap: the leader gets a positive lead over second place, and the
    // others a negative gap to the rider ahead. 5000 against 4900 gives -100 ticks.
    if (u >= 1 && a >= 1) return (float)(a - u) * world_tick_seconds;
    return 0;
}

void hud_pit_board(int viewed_slot, HudPitBoard* board) {
    // Cleared first so that a missing bike or a missing time leaves empty strings, which
    // draw_pit_board skips for the last and best laps.
    std::memset(board, 0, sizeof *board);
    const Bike* bike = slot_bike(viewed_slot);
    if (!bike) return;
    std::snprintf(board->number, sizeof board->number, "%s", bike_get_number_text(bike));
    int done = race_laps_done(bike);
    std::snprintf(board->place, sizeof board->place, "L%d P%d", done + 1, hud_standings_position(viewed_slot));
    std::snprintf(board->gap, sizeof board->gap, "%+.1f ", hud_pit_gap(viewed_slot));
    char t[32];
    // The first lap is left out here just as hud_best_lap leaves it out, so the two lines appear
    // from the second lap on.
    float last = done > 1 ? race_lap_time(bike, done) : 0;
    if (last > 0) {
        hud_format_tenths(t, sizeof t, last);
        std::snprintf(board->last, sizeof board->last, "Last - %s ", t);
    }
    float best = race_lap_time(bike, hud_best_lap(bike));
    if (best > 0) {
        hud_format_tenths(t, sizeof t, best);
        std::snprintf(board->best, sizeof board->best, "Best - %s", t);
    }
}

void hud_results(int viewed_slot, HudResults* out) {
    std::memset(out, 0, sizeof *out);
    out->official = race_results_final != 0;
    out->title = out->official ? "Final Results" : "Unofficial Results";
    // Once the results are final the table with the penalties applied replaces the live one. The
    // row count is taken from the live standings in both cases.
    const StandingsRow* table = out->official ? race_results : race_standings;
    int n = standings_rows();
    if (n == 0) return;
    const Bike* first = slot_bike(table[0].slot);
    // Nothing is shown until the rider in first place has finished; after that, riders still on
    // the track are left out of the lines one by one.
    if (!first || !bike_has_finished(first)) return;
    out->shown = true;

    for (int q = 0; q < n; ++q) {
        const Bike* bike = slot_bike(table[q].slot);
        if (!bike || !bike_has_finished(bike)) continue;
        HudResultLine& l = out->lines[out->line_count++];
        l.slot = table[q].slot;
        l.viewed = table[q].slot == viewed_slot;
        std::snprintf(l.number, sizeof l.number, "%3s", bike_get_number_text(bike));
        std::snprintf(l.laps, sizeof l.laps, "L%d", race_laps_of_gates(table[q].gates_passed));
        std::snprintf(l.gap, sizeof l.gap, "%7.3f", table_gap(q));
        int b = hud_best_lap(bike);
        hud_format_millis(l.best, sizeof l.best, race_lap_time(bike, b));
        std::snprintf(l.best_lap, sizeof l.best_lap, "(%d)", b);
    }

    // Penalties are read from race_results, which counts as valid only once the results are final.
    if (!out->official) return;
    for (int i = 0; i < n; ++i) {
        const StandingsRow& row = race_results[i];
        const Bike* bike = slot_bike(row.slot);
        if (!bike) continue;
        // A bike that passed no gate has 0 as its own last gate tick, as its
        // row does.
        int own = std::max(0, race_gate_tick(bike, race_gates_passed(bike) - 1));
        // A penalty shows as a row tick later than the tick the bike itself recorded: 50400
        // against 50000 is 400 ticks. Rows without such a difference get no penalty line.
        if (row.last_gate_tick <= own) continue;
        // Laps taken away are the bike's own count less what the row's gates are worth; the text
        // names them only when there are some.
        int lost = race_laps_done(bike) - race_laps_of_gates(row.gates_passed);
        char* p = out->penalties[out->penalty_count++];
        const size_t size = sizeof out->penalties[0];
        int len = std::snprintf(p, size, "%3s penalized ", bike_get_number_text(bike));
        // snprintf returns the length it wanted, which can exceed the buffer. Appending only while
        // len is below size keeps p + len inside the string and size - len from wrapping round.
        if (lost > 0 && len >= 0 && (size_t)len < size)
            len += std::snprintf(p + len, size - len, "%d %s ", lost, lost == 1 ? "lap" : "laps");
        if (len >= 0 && (size_t)len < size)
            std::snprintf(p + len, size - len, "%.2f seconds for cutting track",
                          (double)(row.last_gate_tick - own) * world_tick_seconds);
    }
}

bool hud_minimap_point(const Terrain* terrain, const float pos[3], float* u, float* v) {
    // The negated comparison turns away a NaN extent along with zero and negative ones, so the
    // division below is sound.
    if (!terrain || !(terrain->extent > 0) || !std::isfinite(terrain->extent)) return false;
    const float s = 1.0f / terrain->extent;
    *u = pos[0] * s;
    *v = pos[2] * s;
    // u and v are fractions of the terrain's extent: 250 on a terrain of 1000 gives 0.25. They are
    // not clamped, so a bike beyond the terrain gets a point outside the map square.
    return std::isfinite(*u) && std::isfinite(*v);
}

float hud_lean_angle(const Bike* bike, const Terrain* terrain) {
    dBodyID body = bike_get_rider_body(bike);
    const dReal* p = dBodyGetPosition(body);
    float n[3];
    terrain_normal_at(terrain, (float)p[0], (float)p[2], n);
    dVector3 local;
    // The ground's normal is brought into the rider's own axes, and its tilt from the rider's y
    // towards x is the lean. Measuring against the ground means a rider square to a banked turn
    // reads 0. The z part is dropped, so pitch alone does not count as lean.
    dBodyVectorFromWorld(body, n[0], n[1], n[2], local);
    return std::atan2((float)local[0], (float)local[1]);
}

// ---------------------------------------------------------------------------
// Drawing

void hud_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1) {
    // Sorting the corners lets callers give them in any order and still get a counter-clockwise
    // quad that culling keeps. Texturing and blending are both off afterwards.
    float l = std::min(x0, x1), rt = std::max(x0, x1), bt = std::min(y0, y1), t = std::max(y0, y1);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex3f(l, t, 0);
    glVertex3f(l, bt, 0);
    glVertex3f(rt, bt, 0);
    glVertex3f(rt, t, 0);
    glEnd();
    glDisable(GL_BLEND);
}

// a0 must be the larger angle: the strip then runs counter-clockwise as seen and survives
// back-face culling.
void hud_draw_arc_band(float a0, float a1, float r0, float r1, const float inner_rgba[4], const float outer_rgba[4]) {
    float span = std::fabs(a0 - a1);
    if (!std::isfinite(span)) return;
    // The band is cut into n + 1 segments, so an empty span still divides by 1. A quarter turn
    // gives n = 15 and 16 segments; the cap bounds the work for a huge span.
    int n = (int)std::min(span * 31.0f / PI, 4096.0f);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= n + 1; ++i) {
        float a = a0 + (a1 - a0) * (float)i / (float)(n + 1);
        float s = std::sin(a), c = std::cos(a);
        glColor4fv(inner_rgba);
        glVertex2f(r0 * s, r0 * c);
        glColor4fv(outer_rgba);
        glVertex2f(r1 * s, r1 * c);
    }
    glEnd();
}

void hud_draw(int viewed_slot) {
    const float hx = view_half_extent_x, hy = view_half_extent_y;
    glMatrixMode(GL_MODELVIEW);
    // Without a viewed bike its three panels are left out, while the map and the text column still
    // appear. Each panel loads its own identity matrix, so none depends on where the one before it
    // ended.
    if (const Bike* bike = slot_bike(viewed_slot)) {
        draw_tachometer(bike, hx, hy);
        draw_pit_board(viewed_slot, hx, hy);
        if (menu_lean_indicator.current != 0) draw_lean_indicator(bike);
    }
    if (track_map_texture) draw_minimap(hx, hy);
    draw_text_column(viewed_slot, hx, hy);
    glLoadIdentity();
}

void hud_draw_results(int viewed_slot) {
    // Shared between calls, but hud_results clears it before filling it, so nothing carries over
    // from the last frame.
    static HudResults r;  // some 10 KB: kept off the stack
    hud_results(viewed_slot, &r);
    if (!r.shown) return;
    glTranslatef(0.25f, -0.25f, 0);
    hud_fill_rect(0, 0, 0, 0.25f, 0, 1, 17, -0.5f);
    text_centred(0, 17, r.title);
    // The headings are drawn at half size, so their columns are given in doubled units: 19 to 29
    // here is 9.5 to 14.5 in the rows, where the best time ends at 14.5.
    glScalef(0.5f, 0.5f, 0.5f);
    glTranslatef(0, -1, 0);
    text_centred(0, 4, "No.");
    text_centred(4, 8.5f, "Lap");
    text_centred(8.5f, 19, "Gap");
    text_centred(19, 29, "Best Time");
    text_centred(29, 34, "BLap");
    glScalef(2, 2, 2);
    glTranslatef(0, -1, 0);
    for (int i = 0; i < r.line_count; ++i) {
        const HudResultLine& l = r.lines[i];
        if (i % 2 == 1) hud_fill_rect(1, 1, 1, 0.25f, 0, 1, 17, 0);
        float c = l.viewed ? 1.0f : 0.75f;
        text_right(2, c, c, c, 1, l.number);
        text_right(4.25f, c, c, c, 1, l.laps);
        text_right(9, c, c, c, 1, l.gap);
        text_right(14.5f, c, c, c, 1, l.best);
        text_right(17, c, c, c, 1, l.best_lap);
        glTranslatef(0, -1, 0);
    }
    if (r.official) {
        glScalef(0.5f, 0.5f, 0.5f);
        for (int i = 0; i < r.penalty_count; ++i) {
            text_draw_shadow_color(1, 0, 0, 1, r.penalties[i]);
            glTranslatef(0, -1, 0);
        }
        glScalef(2, 2, 2);
        glTranslatef(0, -0.5f, 0);
    }
    // Takes back the indent from the start of the table, as the scales have already cancelled out;
    // the downward moves stay for the caller's next line.
    glTranslatef(-0.25f, -0.5f, 0);
}

void hud_draw_paused(void) {
    const float hx = view_half_extent_x, hy = view_half_extent_y;
    // The height divides below, so a window without one draws nothing. The comparison also turns
    // away NaN.
    if (!(hy > 0)) return;
    const float s = 2 * hy / 30;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-hx, hy - s, -1);
    glScalef(s, s, s);
    // The window is 30 units high here and 30 * hx / hy wide, 40 at 4:3. Half of what the text
    // leaves over centres it.
    glTranslatef((30 * hx / hy - text_width("Paused")) / 2, -1, 0);
    text_draw_shadow_color(1, 1, 1, 1, "Paused");
    glPopMatrix();
}
