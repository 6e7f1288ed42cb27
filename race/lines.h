// Learned racing lines: the per-segment line cache of the current track
// (its storage is allocated by track loading, track/track.h), the score that
// ranks lines, the choice of a line to evict, the learned-lines file kept per
// robot skill beside the track, and the pruning of crowded first-lap
// segments at every race reset.
#pragma once
#include <cstddef>

#include "track/track.h"

struct Stream;

inline constexpr int LINES_SKILL_COUNT = 3;
// "lines_novice", "lines_amateur", "lines_expert" for robot skill 0, 1, 2.
extern const char* const lines_file_names[LINES_SKILL_COUNT];
// The skill whose file the cache holds; -1 = none.
extern int lines_loaded_skill;
// 0 under --nolearn: nothing is ever written.  Set by the game.
extern int lines_learn;
// Point lists longer than this in a lines file make the file malformed.
inline constexpr size_t LINES_MAX_POINTS = 65536;

// Cache index of course segment k: k below A = gates_first_lap_real, else
// A + (k - A) mod B.  0 without storage.
size_t lines_cache_index(int segment);
// The 45 entries at a cache index; NULL without storage or out of range.
LineCacheEntry* lines_segment(size_t cache_index);
// The used entry with that id at a cache index; NULL when none (or id 0).
LineCacheEntry* lines_find_id(size_t cache_index, int id);
// Used entries (count > 0) among the 45 of a segment.
size_t lines_used_count(const LineCacheEntry* segment);

// Frees the points and gives the entry its free values; last_used_tick stays.
void lines_entry_clear(LineCacheEntry* e);
// Clears every entry of every segment.
void lines_clear_all(void);
// Every entry's last_used_tick = -1000000 (a fresh race).
void lines_forget_use(void);

// Score of a line in ticks, lower is better.
int lines_expected_time(const LineCacheEntry* e);
// Index of the entry of the segment to evict, -1 when none qualifies.
int lines_pick_victim(LineCacheEntry segment[LINE_ENTRIES]);
// 1 when p3 and p4 lie on different sides of the line p1 p2 in x/z.  Here,
// so that the robots' many box tests can have it inline.
inline int lines_segments_cross(const LinePoint* p1, const LinePoint* p2, const LinePoint* p3,
                                const LinePoint* p4) {
    float nx = p1->z - p2->z, nz = p2->x - p1->x;
    float s3 = nx * (p3->x - p1->x) + nz * (p3->z - p1->z);
    float s4 = nx * (p4->x - p2->x) + nz * (p4->z - p2->z);
    return (s3 < 0) != (s4 < 0);
}

// Reads one entry of a lines file into e, or past it when e is NULL.  The
// result: 1 when the entry was read whole (stored or skipped), 0 when it
// was malformed but the reader can go on, -1 when the file cannot be read
// on from here (its entry stays as it was or free).
int lines_read_entry(Stream* s, LineCacheEntry* e);
// Reads lines_file_names[lines_loaded_skill] of the current track into the
// (empty) cache.  1 when a file with a matching header was read.
int lines_read_file(void);
// Writes the whole cache to that file of the current track: to a temporary
// file beside it, renamed over it only when every write succeeded.  Does
// nothing under --nolearn, or when the cache is empty because the last read
// refused the file (it stays as it was).  1 when the file was replaced.
int lines_write_file(const char* name);
// The cache in the file format to an open stream; 1 when every write succeeded.
int lines_write_stream(Stream* s);
// lines_write_file of the loaded skill's file when one is loaded.
int lines_save_loaded(void);
// Thins crowded first-lap segments (44 lines or more).
void lines_prune(void);
