// Loading and unloading the current track: the terrain, the timing gates with
// their starting-gate bars, the flaggers, the dirt clods' billboards, the
// track's billboards and statues, the lighting, the minimap, the racing-line
// storage and the statue grid.
//
// The track also owns the storage that the racing lines and the roost use
// (their behaviour lives in race/): the line cache and plans are allocated
// here when the gates are valid, and the 400 dirt clods get their billboards
// here.
#pragma once
#include <cstddef>
#include <cstdint>

struct Stream;
struct StreamHeld;

// Values the loaders take from the settings and the command line; the game
// sets them before loading (defaults are those of the default settings).
struct TrackOptions {
    int debug;                 // --debug: diagnostics on standard error
    int editor;                // --editor: the editor hooks run at load and unload
    float ground_detail;       // height-error detail factor of the terrain
    float detail_distance;     // tile textures begin to fade here
    float detail_fade_end;     // and have faded out here
    int ground_texture_level;  // top mip levels the tile textures may drop
};
extern TrackOptions track_options;

// Folder name of the current track under the data root ("brackmoor").
extern const char* track_name;

// Calls into the layers above, set by them at start-up (null = skip).  The
// loading screen draws one whole frame with a progress text; the editor hooks
// run only in editor mode, init as the last step of track_load and free as the
// first of track_unload.
extern void (*track_loading_screen_hook)(const char* text);
extern void (*track_editor_init_hook)(void);
extern void (*track_editor_free_hook)(void);

// folder + "/" + file, or with the file alone "@" + track_name + "/" + file;
// the text is freed with the object.
struct TrackPath {
    char* text;
    TrackPath(const char* folder, const char* file);
    explicit TrackPath(const char* file);
    ~TrackPath();
    TrackPath(const TrackPath&) = delete;
    TrackPath& operator=(const TrackPath&) = delete;
};

// Writers of the current track's files: opens "@" + track_name + "/" + file
// with a numbered backup of the old file ("Can't open '<file>'" and NULL on
// failure); the new version goes to a temporary file ...
Stream* track_open_writer(const char* file);
// ... and closes it: 1 once the new version has replaced the old file, or 0
// with "Error writing '<file>'" when ok is false or the data did not reach
// the disk (the old file then stays as it was).  With held, a version
// written in full waits there to be put in place with the files it belongs
// with (stream_held_commit).
int track_close_writer(Stream* s, bool ok, const char* file, StreamHeld* held = nullptr);

extern int track_roost_texture;  // "@roost.png"
extern int track_map_texture;    // the track's "map.png", 0 when absent

// --- racing-line storage ---

// One sample of a racing line (the same five floats in memory and in files).
struct LinePoint {
    float x, y, z;  // frame body position (ft)
    float speed;    // ft/s; negative when neither wheel touched the ground
    float lean;     // rad
};

inline constexpr size_t LINE_ENTRIES = 45;     // cached lines per segment
inline constexpr int LINE_TIME_NONE = 1000000;  // a time not yet known

struct LineCacheEntry {
    LinePoint* points;  // owned; NULL when free
    int count;          // points; 0 = free entry
    int rec_time;       // recorded time of the line's own segment (ticks)
    int rec_time2;      // of its segment and the next
    int tests;          // robot runs credited as completed
    int best_time;
    int best_time2;
    int sum_time;
    int sum_time2;
    int failures;       // robot runs charged as failed
    int last_used_tick; // -1000000 = never in this race
    int id;             // unique from lines_next_id; 0 when free
};

// Segments of the storage: the first lap's real gates, then one normal lap's;
// 0 when the track has no valid gates (then both arrays are NULL).
extern size_t lines_segment_count;
// LINE_ENTRIES entries per segment, segment s at [s * 45, s * 45 + 44].
extern LineCacheEntry* lines_cache;
// A plan: one line id per segment (0 where it has no line with enough
// tests), lines_segment_count ids.
using LinePlan = int*;
// Three plans (strategies 0, 1, 2), back to back.
extern int* lines_plans;
inline LinePlan track_line_plan(int strategy) { return lines_plans + size_t(strategy) * lines_segment_count; }
extern int lines_next_id;

// Allocates the storage for that many segments with every entry free.
void track_lines_create(size_t segments);
// Frees the storage and every line's points.
void track_lines_free(void);

// --- dirt clods ---

inline constexpr size_t ROOST_CLOD_COUNT = 400;

struct DirtClod {
    float x, y, z;
    float vx, vy, vz;
    int billboard;   // index of the clod's own billboard in track_billboards
    uint8_t amount;  // dirt carried, 1/1020 ft of depth per step
    DirtClod* next;  // link in the active or the free list
};
extern DirtClod roost_clods[ROOST_CLOD_COUNT];

// Whether a track is loaded.
extern int track_loaded;

// Loads track_name; a ground that cannot be loaded ends the process with
// exit code 1 after the terrain loader's message.
void track_load(void);
// Releases everything track_load built; the caches of textures, meshes and
// shapes stay.
void track_unload(void);
