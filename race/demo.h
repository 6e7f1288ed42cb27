// Demo files: a recorded race.  A short text header names the riders, the
// track and the race settings; then one set of 26-byte records per tick, one
// record per rider, holding the whole visible state of that bike.  Replayed
// bikes are posed from the records with their bodies disabled, and their
// velocities follow from the change of pose.
//
// Header lines: "RT04 %d %d %d %d\n" (riders R, duration ticks, laps, start
// tick), the track folder, then per rider its bike model and its number (no
// rider lines when R is 0 or less: a race of replayed riders only).
// Set k (the state after k ticks) begins at demo_header_size + k * R * 26.
#pragma once
#include <cstddef>
#include <cstdint>

struct Bike;
struct Stream;

inline constexpr size_t DEMO_RECORD_SIZE = 26;
inline constexpr int DEMO_MAX_RIDERS = 40;  // riders a demo can place: one per slot
// The most riders a header may name.  A recording holds one rider per gate
// slot that races (40 at most); a hand-made file may name more, whose
// records are read and dropped, but past this it is no demo: each tick
// would read that many records, and a seek's offset (tick x riders x 26)
// must stay far inside 64 bits for every tick the clock reaches.
inline constexpr int DEMO_RIDER_LIMIT = 1000;
inline constexpr const char* DEMO_DEFAULT_FILE = "@demos/default.rtdemo";

extern Stream* demo_record_stream;
extern Stream* demo_play_stream;
// Riders of the header (records per set).  Only the first DEMO_MAX_RIDERS
// are placed; the records of the others are read and dropped.
extern int demo_rider_count;
extern const char* demo_track_name;                 // interned, NULL = none
extern const char* demo_bike_names[DEMO_MAX_RIDERS];  // interned, NULL = none
extern char demo_numbers[DEMO_MAX_RIDERS][4];
extern uint64_t demo_header_size;
// The slot each demo rider was placed in, -1 when none (unknown bike model,
// no empty slot left).  Set by the race reset.
extern int demo_rider_slots[DEMO_MAX_RIDERS];
// Where races are recorded; tools may point it elsewhere.
extern const char* demo_record_file;

// Opens args_demo_file (or the default demo) and reads its header: riders,
// track and race settings (race_duration_ticks, race_laps, race_start_tick).
// A header whose settings the race cannot take is unreadable: a duration or
// start tick outside 0..RACE_TICK_LIMIT, laps outside 0..RACE_UNKNOWN - 1,
// a rider count past DEMO_RIDER_LIMIT or below an int.  1 on success with demo_play_stream open; 0
// with a reason on standard error, no stream, no names and the race
// settings left as they were.
int demo_read_header(void);
// Whether a track of that folder name can be loaded: it is in the main
// program's track list, or, without a list, its terrain file opens.
int demo_track_known(const char* name);
// Riders that take a slot: min(demo_rider_count, DEMO_MAX_RIDERS).
int demo_placed_riders(void);
// Of those, the riders whose bike model is known: the ones a race reset
// places to be replayed.
int demo_replayed_riders(void);

// Opens demo_record_file for writing and writes the header of the current
// line-up (slots of SLOT_HUMAN and SLOT_ROBOT with a bike).  Refused, with a
// message, when it is the file being played.  1 when recording.
int demo_start_recording(void);
// One record per recorded bike, then a flush.  A failed write ends the
// recording with a message.
void demo_write_records(void);
// One set: demo_rider_count records, each to its rider's bike.  A short read
// uses up that rider's turn and leaves its bike as it is; it is the end of
// the data, so the riders after it in that set get nothing either.
void demo_read_records(void);
// Moves a pure playback to the start of set tick; 1 on success.
int demo_seek(int tick);
// Closes both streams; demo_rider_count = 0.  A recording whose close fails
// (an error the file system reports only then) is lost, with a message.
void demo_close(void);
// Whether the last recording started was lost: a write or its close failed.
extern int demo_recording_lost;

// The 26-byte record of a bike's state and the bike posed from one.
void bike_pack_state(const Bike* bike, unsigned char out[DEMO_RECORD_SIZE]);
void bike_unpack_state(Bike* bike, const unsigned char in[DEMO_RECORD_SIZE]);
