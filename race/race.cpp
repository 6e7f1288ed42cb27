/*
 * Sets up a race from the menu values, a line-up and perhaps a demo, and holds the race clock and
 * the slots. race_reset works in a fixed order: cached lines are saved while the old track is
 * still loaded, the old bikes go, the clock is set, the track is loaded if it changed, lines are
 * read and planned, and place_slots fills the slots. Slot s ties together race_bikes[s],
 * race_slot_kinds[s] and a start place. The helpers also write shared globals: wanted_track may
 * take the race clock from a demo header, and place_slots fills demo_rider_slots.
 */
#include "race/race.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "race/autopilot.h"
#include "race/bike.h"
#include "race/contact.h"
#include "race/demo.h"
#include "race/lines.h"
#include "race/lines_plan.h"
#include "race/menu_values.h"
#include "race/roost.h"
#include "race/standings.h"
#include "race/world.h"
#include "resources/rng.h"
#include "resources/tex.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

int real_gates(const int* entries, size_t count) {
    int n = 0;
    for (size_t i = 0; i < count; i++)
        if (entries[i] < GATES_PASS_ONLY)
            n++;
    return n;
}

#define ROSTER_ROW(n, personality, bike) {#n, personality, bike}
#define ROSTER_RUN5(a, b, c, d, e, p, m) \
    ROSTER_ROW(a, p, m), ROSTER_ROW(b, p, m), ROSTER_ROW(c, p, m), ROSTER_ROW(d, p, m), ROSTER_ROW(e, p, m)

}  // namespace

// Row i carries the number 20 + i.
const RosterEntry race_roster[RACE_ROSTER_SIZE] = {
    ROSTER_RUN5(20, 21, 22, 23, 24, "zarvel", "kx125"),
    ROSTER_RUN5(25, 26, 27, 28, 29, "zarvel", "yz125"),
    ROSTER_RUN5(30, 31, 32, 33, 34, "zarvel", "cr125"),
    ROSTER_RUN5(35, 36, 37, 38, 39, "zarvel", "rm125"),
    ROSTER_RUN5(40, 41, 42, 43, 44, "pello", "crf250"),
    ROSTER_RUN5(45, 46, 47, 48, 49, "pello", "kx250f"),
    ROSTER_ROW(50, "pello", "rmz250"), ROSTER_ROW(51, "pello", "rmz250"),
    ROSTER_ROW(52, "pello", "rmz250"), ROSTER_ROW(53, "pello", "rmz250"),
    ROSTER_RUN5(54, 55, 56, 57, 58, "pello", "yz250f"),
    ROSTER_ROW(59, "pello", "yz250f_se(2006)"),
    ROSTER_RUN5(60, 61, 62, 63, 64, "zarvel", "crf250"),
    ROSTER_RUN5(65, 66, 67, 68, 69, "zarvel", "kx250f"),
    ROSTER_RUN5(70, 71, 72, 73, 74, "zarvel", "rmz250"),
    ROSTER_ROW(75, "zarvel", "yz250f"), ROSTER_ROW(76, "zarvel", "yz250f"),
    ROSTER_ROW(77, "zarvel", "yz250f"), ROSTER_ROW(78, "zarvel", "yz250f"),
    ROSTER_ROW(79, "zarvel", "yz250f_se(2006)"),
    ROSTER_RUN5(80, 81, 82, 83, 84, "quenn", "crf250"),
    ROSTER_RUN5(85, 86, 87, 88, 89, "quenn", "kx250f"),
    ROSTER_ROW(90, "quenn", "yz250f"), ROSTER_ROW(91, "quenn", "yz250f"),
    ROSTER_ROW(92, "quenn", "yz250f"), ROSTER_ROW(93, "quenn", "yz250f"),
    ROSTER_ROW(94, "quenn", "yz250f_se(2006)"),
    ROSTER_RUN5(95, 96, 97, 98, 99, "quenn", "rmz250"),
};

int race_lineup[RACE_SLOTS];
int race_slot_kinds[RACE_SLOTS] = {
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
};
// A null entry is a slot without a bike. place_slots fills the array and free_bikes destroys the
// bikes.
Bike* race_bikes[RACE_SLOTS];
int race_viewed_slot = 0;

int race_flagger_tick = 0;
int race_start_tick = 0;
int race_duration_ticks = 0;
int race_laps = 0;
int race_halfway_lap = RACE_UNKNOWN;
int race_final_lap = RACE_UNKNOWN;

char hud_message[100000];

const char* args_demo_file = nullptr;
int args_debug = 0;
int args_practice = 0;

void (*race_engine_voice_free_hook)(int slot) = nullptr;
void (*race_engine_voice_create_hook)(int slot, Bike* bike) = nullptr;
void (*race_apply_config_hook)(Bike* bike) = nullptr;

void race_shuffle_roster(uint32_t seed, int order[RACE_ROSTER_SIZE]) {
    for (int i = 0; i < RACE_ROSTER_SIZE; i++) order[i] = i;
    rng_seed(seed);
    // Taken mod j, not j + 1: every row leaves its place.
    for (int j = RACE_ROSTER_SIZE - 1; j >= 1; j--) {
        uint32_t r = rng_next();
        // With j = 5 and r >> 16 = 17 the partner is 17 % 5 = 2. It is below j, so row j is
        // swapped with an earlier one.
        int k = int((r >> 16) % uint32_t(j));
        int t = order[j];
        order[j] = order[k];
        order[k] = t;
    }
}

int race_segment_of(int position) {
    if (position <= 0 || !gates_lap_sequence)
        return 0;
    size_t pos = (size_t)position;
    if (pos < gates_first_lap_count)
        return real_gates(gates_lap_sequence, pos);
    // Without a normal lap the count stays at that of the first lap.
    if (gates_normal_lap_count == 0)
        return (int)gates_first_lap_real;
    // With a first lap of 5 entries (4 real) and a normal lap of 4 (3 real), position 14 gives k =
    // 9: two whole laps and one entry, so 4 + 6, plus 1 if that entry is real.
    size_t k = pos - gates_first_lap_count;
    size_t laps = k / gates_normal_lap_count;
    size_t rest = k % gates_normal_lap_count;
    return (int)(gates_first_lap_real + laps * gates_normal_lap_real) +
           real_gates(gates_lap_sequence + gates_first_lap_count, rest);
}

// --- the race reset ---

namespace {

// How high above the sampled ground a bike is tried before placing gives up.
constexpr float STAND_UP_LIMIT = 50;
constexpr float STAND_UP_STEP = 0.25f;

void loading(const char* text) {
    if (track_loading_screen_hook) track_loading_screen_hook(text);
}

void free_bikes() {
    for (int s = 0; s < RACE_SLOTS; s++) {
        // The voice goes before its bike. The pointer must become null afterwards, since
        // place_slots leaves a slot without a new bike untouched.
        if (race_engine_voice_free_hook) race_engine_voice_free_hook(s);
        bike_destroy(race_bikes[s]);
        race_bikes[s] = nullptr;
    }
}

// The track of the wanted race: the demo's when a playable demo is asked
// for, else (also when the demo cannot be played) the race set-up's choice.
const char* wanted_track(int playback) {
    if (playback) {
        // The header sets the race clock of the recording; a demo that is
        // not played leaves the caller's.
        int duration = race_duration_ticks, laps = race_laps, start = race_start_tick;
        if (demo_read_header()) {
            if (demo_track_known(demo_track_name)) return demo_track_name;
            std::fprintf(stderr, "Demo track '%s' is not installed; playing nothing\n", demo_track_name);
            demo_close();
            race_duration_ticks = duration;
            race_laps = laps;
            race_start_tick = start;
        }
    }
    // Without a list or a valid choice the current track stays. track_name may still be null then,
    // which race_reset checks.
    if (main_track_folders && menu_track.current >= 0 && menu_track.current < menu_track.count)
        return main_track_folders[menu_track.current];
    return track_name;
}

void start_position(int s, float* x, float* z, float* heading) {
    size_t G = gates_start_count;
    if (G > 0) {
        // More slots than gates make further rows: with G = 20, slot 25 stands at gate 5 in row 1,
        // 10.625 ft back. At heading 0, back is towards +z.
        size_t k = size_t(s) % G, r = size_t(s) / G;
        float a = gates_start_headings[k];
        float back = (float(r) + 1.0f / 16.0f) * 10.0f;
        *x = gates_start_points[k][0] + back * std::sin(a);
        *z = gates_start_points[k][2] + back * std::cos(a);
        *heading = a;
        return;
    }
    float E = track_terrain->extent;
    *x = E / 2 + 5.0f * float(s);
    *z = E / 2;
    *heading = 0;
}

float ground_at(float x, float z) {
    const Terrain* t = track_terrain;
    if (!t->heights || t->size == 0 || !(t->cell > 0)) return 0;
    long n = long(t->size);
    auto cell = [&](float v) {
        // Cuts down to a sample without blending: with cell 2, v = 7.5 reads index 3. Places off
        // the map use the nearest edge, and a non-finite v uses index 0, as casting it to long is
        // undefined.
        float c = v / t->cell;
        long i = std::isfinite(c) ? long(c) : 0;
        return i < 0 ? 0 : i >= n ? n - 1 : i;
    };
    return t->heights[cell(x) + n * cell(z)];
}

// From the ground up in small steps until nothing touches the terrain.
void stand_up(Bike* b, float x, float z, float heading) {
    float ground = ground_at(x, z);
    for (float y = ground;; y += STAND_UP_STEP) {
        // Each try starts from the reset pose, so turns and shifts do not add up.
        bike_reset_pose(b);
        bike_rotate(b, 0, 1, 0, heading);
        bike_translate(b, x, y, z);
        if (!track_terrain->heights || !bike_ground_contacts(b)) return;
        // With ground 0 the last try is at 50.25 ft; the bike stays there and the race goes on.
        if (y - ground > STAND_UP_LIMIT) {
            std::fprintf(stderr, "Can't stand bike %s of slot %d clear of the ground; left at %.2f ft\n", b->number,
                         b->slot, double(y));
            return;
        }
    }
}

// The first row from the end of the order, down to just after the cursor,
// whose bike is of that kind moves to the cursor.
void pick_kind(int order[RACE_ROSTER_SIZE], int cursor, const char* kind) {
    // Rows before the cursor are in use already and stay put. Without a match the order is
    // unchanged, and the robot gets the cursor's row whatever its kind.
    for (int i = RACE_ROSTER_SIZE - 1; i > cursor; i--)
        if (std::strstr(race_roster[order[i]].bike, kind)) {
            int t = order[i];
            order[i] = order[cursor];
            order[cursor] = t;
            return;
        }
}

void place_slots(const int lineup[RACE_SLOTS], int order[RACE_ROSTER_SIZE]) {
    // cursor is the next unused roster row, next_rider the next demo rider. cursor moves only when
    // a robot's bike was made, so a failed row stays next in line.
    int cursor = 0, next_rider = 0;
    for (int& s : demo_rider_slots) s = -1;
    for (int s = 0; s < RACE_SLOTS; s++) {
        float x, z, heading;
        start_position(s, &x, &z, &heading);
        race_slot_kinds[s] = SLOT_PLAYBACK;
        const char* model = nullptr;
        const char* number = nullptr;
        const RosterEntry* row = nullptr;
        int rider = -1;
        switch (lineup[s]) {
        case GATE_HUMAN:
            race_slot_kinds[s] = SLOT_HUMAN;
            if (menu_bike.current >= 0 && menu_bike.current < menu_bike.count)
                model = menu_bike.choices[menu_bike.current];
            number = menu_number.text;
            break;
        case GATE_ROBOT_2_STROKE:
        case GATE_ROBOT_4_STROKE:
            pick_kind(order, cursor, lineup[s] == GATE_ROBOT_2_STROKE ? "125" : "250");
            [[fallthrough]];
        case GATE_ROBOT:
            race_slot_kinds[s] = SLOT_ROBOT;
            // Once the roster is used up, its last row is given again.
            row = &race_roster[order[cursor < RACE_ROSTER_SIZE ? cursor : RACE_ROSTER_SIZE - 1]];
            model = row->bike;
            number = row->number;
            break;
        default:
            if (next_rider < demo_placed_riders()) {
                rider = next_rider++;
                model = demo_bike_names[rider];
                number = demo_numbers[rider];
            }
            break;
        }
        Bike* b = model ? bike_create(model, s, number ? number : "") : nullptr;
        // A slot without a bike counts as SLOT_PLAYBACK. A demo rider whose bike cannot be made
        // keeps -1 in demo_rider_slots and is not tried in another slot.
        if (!b) {
            race_slot_kinds[s] = SLOT_PLAYBACK;
            continue;
        }
        race_bikes[s] = b;
        if (rider >= 0) demo_rider_slots[rider] = s;
        if (race_engine_voice_create_hook) race_engine_voice_create_hook(s, b);
        stand_up(b, x, z, heading);
        if (race_slot_kinds[s] == SLOT_PLAYBACK)
            bike_disable_bodies(b);
        else
            bike_enable_bodies(b);
        if (row) {
            autopilot_set_personality(b, args_practice ? "tester" : row->personality);
            cursor++;
        }
    }
}

}  // namespace

void race_reset(const int lineup_in[RACE_SLOTS], int playback, int record, int duration_ticks, int laps) {
    const float h = world_tick_seconds;
    loading("Resetting...");
    int order[RACE_ROSTER_SIZE];
    // Seeded from the old race's last tick, so this must run before world_tick_count is zeroed.
    race_shuffle_roster(uint32_t(world_tick_count), order);

    loading("Remembering lines...");
    // Must come before the clear, and before the track and lines_loaded_skill change.
    lines_save_loaded();
    lines_clear_all();

    demo_close();
    loading("Cleaning up...");
    free_bikes();

    world_tick_count = 0;
    race_flagger_tick = int(5 / h);
    race_duration_ticks = duration_ticks;
    race_laps = laps;
    // In double: a float rounds the largest draws up to u = 1, a drop at 15 s.
    double u = double(rng_next() & 0x7fffffff) / 2147483648.0;
    // u is below 1, so the gate drops from 13 s to just under 15 s: with h = 1/128, u = 0.5 gives
    // tick 14 * 128 = 1792.
    race_start_tick = int((2 * u + 13) * (1 / double(h)));

    // Called after the clock is set, as a demo's header replaces those values. That is why
    // race_duration_ticks, not duration_ticks, is tested further down.
    const char* wanted = wanted_track(playback);
    if (wanted && (!track_loaded || !track_name || std::strcmp(wanted, track_name) != 0)) {
        if (track_loaded) track_unload();
        track_name = wanted;
        track_load();
    }

    int lineup[RACE_SLOTS];
    // A copy, because extra humans and an all-empty line-up are changed below.
    std::memcpy(lineup, lineup_in, sizeof lineup);
    int m = 0;
    while (m < RACE_SLOTS && lineup[m] == GATE_EMPTY) m++;
    // Demo riders fill empty slots, so with them an empty line-up can stand. Without them slot 0
    // gets a robot, and the viewed slot is settled near the end.
    if (demo_rider_count > 0)
        race_viewed_slot = m < RACE_SLOTS ? m : 0;
    else if (m == RACE_SLOTS)
        lineup[0] = GATE_ROBOT;
    else
        race_viewed_slot = m;
    bool human = false;
    for (int s = 0; s < RACE_SLOTS; s++)
        if (lineup[s] == GATE_HUMAN) {
            // The first human wins and is also the one viewed; later ones are emptied.
            if (human) {
                lineup[s] = GATE_EMPTY;
            } else {
                human = true;
                race_viewed_slot = s;
            }
        }

    // An index outside the skills falls back to 0, "Novice".
    lines_loaded_skill = menu_skill.current >= 0 && menu_skill.current < LINES_SKILL_COUNT ? menu_skill.current : 0;
    lines_read_file();
    loading("Analyzing lines...");
    lines_prune();
    lines_plan_all();

    loading("Loading bikes...");
    // The bikes come after the track, since start_position and stand_up read its gates and
    // terrain.
    place_slots(lineup, order);

    if (record) demo_start_recording();
    roost_reset();
    lines_forget_use();
    if (args_debug) std::fprintf(stderr, "%d bytes texture memory used\n", int(tex_memory_used()));

    if (race_duration_ticks != 0) {
        race_halfway_lap = race_final_lap = RACE_UNKNOWN;
    } else {
        race_final_lap = race_laps;
        // Rounds up: 5 laps give lap 3, 4 laps give lap 2.
        race_halfway_lap = (race_laps + 1) / 2;
    }
    for (size_t k = 0; k < gates_start_count && k < 40; k++) gates_start_bar_angles[k] = 1;

    demo_write_records();
    demo_read_records();

    std::snprintf(hud_message, sizeof hud_message, "Reset!");
    race_results_final = 0;
    // Must run before the fallback below, which reads race_standings[0].
    race_standings_update();
    if (race_viewed_slot < 0 || race_viewed_slot >= RACE_SLOTS || !race_bikes[race_viewed_slot])
        if (race_standings_count > 0) race_viewed_slot = race_standings[0].slot;
    // Destroys the contact joints in the group, so none of them reaches the first step of the new
    // race.
    dJointGroupEmpty(world_contact_group);
    // Only a human in the viewed slot gets the config, so this waits until that slot is settled.
    if (race_viewed_slot >= 0 && race_viewed_slot < RACE_SLOTS && race_slot_kinds[race_viewed_slot] == SLOT_HUMAN &&
        race_bikes[race_viewed_slot] && race_apply_config_hook)
        race_apply_config_hook(race_bikes[race_viewed_slot]);
}

// Leaves the track and the lines loaded; a later race_reset saves the lines and reuses the track
// if its name is still the wanted one.
void race_free(void) {
    // The voices and bikes first, then the demo streams.
    free_bikes();
    demo_close();
    for (int& k : race_slot_kinds) k = SLOT_PLAYBACK;
}
