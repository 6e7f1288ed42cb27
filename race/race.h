// The race: the 40 gate slots with their bikes, the robot roster, the race
// clock, and the race reset that ends one race and lines up the next.
#pragma once
#include <climits>
#include <cstdint>

struct Bike;

inline constexpr int RACE_SLOTS = 40;
inline constexpr int RACE_ROSTER_SIZE = 80;
// A time, tick or lap not yet known.
inline constexpr int RACE_UNKNOWN = 1000000;

// Start-gate choices of a line-up (the race set-up's gate rows).
enum { GATE_EMPTY, GATE_HUMAN, GATE_ROBOT, GATE_ROBOT_2_STROKE, GATE_ROBOT_4_STROKE };
// Who rides a slot.  An empty slot is SLOT_PLAYBACK without a bike.
enum { SLOT_HUMAN, SLOT_PLAYBACK, SLOT_ROBOT };

struct RosterEntry {
    const char* number;
    const char* personality;
    const char* bike;
};
extern const RosterEntry race_roster[RACE_ROSTER_SIZE];

extern int race_lineup[RACE_SLOTS];      // the caller's gate choices
extern int race_slot_kinds[RACE_SLOTS];  // SLOT_*
extern Bike* race_bikes[RACE_SLOTS];     // NULL = no bike
extern int race_viewed_slot;

// Race clock, in ticks of the world tick.
// The last tick count the clock can reach: robots weigh a line by the ticks
// since its last use, which a fresh race sets 1000000 ticks back
// (lines_forget_use), and that difference must fit an int.
inline constexpr int RACE_TICK_LIMIT = INT_MAX - 1000000;
extern int race_flagger_tick;
extern int race_start_tick;      // the gate drops
extern int race_duration_ticks;  // 0 = a race by laps
extern int race_laps;
extern int race_halfway_lap;     // RACE_UNKNOWN until fixed
extern int race_final_lap;       // RACE_UNKNOWN until fixed

// The message line of the HUD; the world tick empties it every tick.
extern char hud_message[100000];

// Options the command line sets.
extern const char* args_demo_file;  // demo to play; NULL = "@demos/default.rtdemo"
extern int args_debug;              // --debug: diagnostics on standard error
extern int args_practice;           // --practice: robots ride as testers

// Calls into the layers above, set by them at start-up (NULL = skipped).
// The engine voice of a slot: freed before its bike, set up after a bike is
// placed (the bike decides the engine character).
extern void (*race_engine_voice_free_hook)(int slot);
extern void (*race_engine_voice_create_hook)(int slot, Bike* bike);
// Gives the viewed human's bike the handling values and options of the
// bike set-up.
extern void (*race_apply_config_hook)(Bike* bike);

// Number of real timing gates among the first position entries of the
// course (the first-lap list, then the normal lap repeated for ever): the
// index of the racing-line segment of that course position.  On a track
// whose normal lap is empty, positions past the first lap give the first
// lap's count of real gates.
int race_segment_of(int position);

// The roster order of a race: a shuffle of 0..79 seeded with seed in which
// every row moves.
void race_shuffle_roster(uint32_t seed, int order[RACE_ROSTER_SIZE]);

// Ends the running race and starts a new one.  lineup: one GATE_* per start
// gate; playback: play args_demo_file (or the default demo); record: record
// into "@demos/default.rtdemo"; duration_ticks 0 = a race by laps; laps: of
// a lap race, or extra laps after the time of a timed race.
void race_reset(const int lineup[RACE_SLOTS], int playback, int record, int duration_ticks, int laps);
// Frees every bike and voice and closes the demo streams (shutdown).
void race_free(void);
