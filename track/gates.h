// Timing gates of the current track: the starting-gate positions (with their
// bar statues), the checkpoints and the first-lap and normal-lap lists that
// say in which order the checkpoints are passed.
//
// Lap list values below GATES_PASS_ONLY are real (timed) gates; a value of
// GATES_PASS_ONLY + k names checkpoint k, passed without counting.
#pragma once
#include <cstddef>

inline constexpr size_t GATES_MAX_START = 40;
inline constexpr size_t GATES_MAX_CHECKPOINTS = 256;
inline constexpr size_t GATES_MAX_LAP_ENTRIES = 256;
inline constexpr int GATES_PASS_ONLY = 100000;

struct Checkpoint {
    float x, y, z;     // centre
    float dx, dy, dz;  // forward direction, as stored
    float radius;
    int flagged;       // yellow-flag state set by the scene each frame
};

extern size_t gates_start_count;
extern float gates_start_points[GATES_MAX_START][3];  // y is the height above the ground
extern float gates_start_headings[GATES_MAX_START];
extern int gates_start_bar_statues[GATES_MAX_START];  // -1 = none
extern Checkpoint* gates_checkpoints;
extern size_t gates_checkpoint_count;                 // 0 = the track has no gates
extern int* gates_lap_sequence;                       // first-lap list, then normal-lap list
extern size_t gates_first_lap_count;
extern size_t gates_normal_lap_count;
extern size_t gates_first_lap_real;
extern size_t gates_normal_lap_real;

// Reads "timing_gates" at path: start positions (adding their bar statues),
// checkpoints and lap lists.  A missing file leaves the track without gates.
// Returns 1 when the gates are valid.
int gates_load(const char* path);
// Writes "timing_gates" of the current track with a numbered backup.
int gates_save(void);
// Frees the checkpoints and lists; every count back to 0.
void gates_free(void);
