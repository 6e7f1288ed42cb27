// The fixed scenes of the race benchmarks on "brackmoor": one race of 40
// robots, seen at its start gate and again in mid race with the field spread
// along the course.  The race is reset and run once, the first time a scene
// is asked for, and its state is kept; every later call puts that state
// back, so a benchmark's ticks always start from the same state and the
// reading does not depend on how long earlier benchmarks ran.
//
// The race is deterministic: the same data and build give the same scenes.
#pragma once

enum BenchScene {
    BENCH_SCENE_GATE,      // the bikes on their gates, just after the race reset
    BENCH_SCENE_MID_RACE,  // BENCH_SCENE_SECONDS after the gate drop
};

inline constexpr int BENCH_SCENE_RIDERS = 40;
inline constexpr int BENCH_SCENE_SECONDS = 60;

// Points the data folder at the generated one and the user folder at a
// temporary folder of our own, removed when the program ends.  Done once;
// false when the folder cannot be made.
bool bench_user_folder();

// Data from the generated folder, user files in a temporary folder of our
// own, a dynamics world, "brackmoor" as the only track.  Done once; false
// when it cannot be (the reason is in bench_scene_error).
bool bench_env_ready();

// Puts the scene back with `riders` (1..40) of its robots racing: all of
// them for 40, else riders picked evenly down the standings (the leader
// first), the others parked outside race_bikes with their bodies disabled.
// The first call runs the race (tens of seconds for 40 robots).  False when
// the data cannot be loaded.
bool bench_scene_set(BenchScene scene, int riders);

// The reason the last setup failed.
const char* bench_scene_error();

// Returns the parked bikes to race_bikes and drops the kept state, so the
// caller may reset or free the race (or, once a GL context is current, have
// the next bench_scene_set load the track and run the race again with it).
void bench_scene_forget();
