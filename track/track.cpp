/*
 * Builds the current track in one fixed sequence and tears it down again, and holds the shared
 * globals that the racing lines and the dirt clods work on. Loading fills the terrain first, then
 * gates, flaggers, clod billboards, the track's own objects and lighting, and indexes the statues
 * last; track_loaded is set only after that. The line storage is not allocated by loading, but
 * unloading frees it. Writers for track files are opened and closed as a pair that reports errors
 * by file name.
 */
#include "track/track.h"

#include <cstdio>
#include <cstdlib>

#include "resources/stream.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/terrain.h"

// Defaults of the default settings: ground detail 0.125 / 50, texture
// distance 50 (fade end 5 ft further), ground texture detail 9 of 10.
TrackOptions track_options = {0, 0, 0.125f / 50.0f, 50.0f, 55.0f, 1};
const char* track_name = "brackmoor";
void (*track_loading_screen_hook)(const char* text);
void (*track_editor_init_hook)(void);
void (*track_editor_free_hook)(void);
int track_roost_texture;
int track_map_texture;
int track_loaded;

size_t lines_segment_count;
LineCacheEntry* lines_cache;
int* lines_plans;
int lines_next_id;

DirtClod roost_clods[ROOST_CLOD_COUNT];

TrackPath::TrackPath(const char* folder, const char* file) : text(str_join(folder, "/", file, nullptr)) {}
TrackPath::TrackPath(const char* file) : text(str_join("@", track_name ? track_name : "", "/", file, nullptr)) {}
TrackPath::~TrackPath() { std::free(text); }

Stream* track_open_writer(const char* file) {
    // The temporary path lives until the end of this statement, so its text must not be used after
    // it.
    Stream* s = stream_open(TrackPath(file).text, "~wb");
    if (!s) std::fprintf(stderr, "Can't open '%s'\n", file);
    return s;
}

// The caller passes its own write result in ok, and a failing close turns it to 0 too, so one
// message covers both cases.
int track_close_writer(Stream* s, bool ok, const char* file, StreamHeld* held) {
    // A writer that failed drops its new version: the old file stays whole.
    if (held) *held = {nullptr, nullptr};
    if (!ok) stream_discard(s);
    else if (!(held ? stream_close_held(s, held) : stream_close(s))) ok = false;
    if (!ok) std::fprintf(stderr, "Error writing '%s'\n", file);
    return ok ? 1 : 0;
}

// Drops the previous storage and its lines first; with 0 segments the arrays stay null. For 20
// segments it makes 900 entries, and segment 3 owns 135 to 179.
void track_lines_create(size_t segments) {
    track_lines_free();
    if (segments == 0) return;
    lines_cache = static_cast<LineCacheEntry*>(xcalloc(segments * LINE_ENTRIES, sizeof(LineCacheEntry)));
    for (size_t i = 0; i < segments * LINE_ENTRIES; i++) {
        LineCacheEntry& e = lines_cache[i];
        // Zeroed memory already means a free entry, but a time of 0 would read as an unbeatable
        // one, so unknown times get the large value.
        e.rec_time = e.rec_time2 = LINE_TIME_NONE;
        e.best_time = e.best_time2 = LINE_TIME_NONE;
        e.last_used_tick = -LINE_TIME_NONE;
    }
    lines_plans = static_cast<int*>(xcalloc(segments * 3, sizeof(int)));
    lines_segment_count = segments;
    lines_next_id = 0;
}

// The points go first, since they are reached through the entries. Clearing pointers and counts
// makes a second call harmless.
void track_lines_free(void) {
    if (lines_cache)
        for (size_t i = 0; i < lines_segment_count * LINE_ENTRIES; i++) std::free(lines_cache[i].points);
    std::free(lines_cache);
    std::free(lines_plans);
    lines_cache = nullptr;
    lines_plans = nullptr;
    lines_segment_count = 0;
    lines_next_id = 0;
}

namespace {

void track_debug_memory(const char* stage) {
    if (track_options.debug)
        std::fprintf(stderr, "%zu bytes texture memory used after %s\n", tex_memory_used(), stage);
}

}  // namespace

void track_load(void) {
    if (track_loaded) track_unload();  // never build over a loaded track
    objects_init();
    statue_grid_init();

    char* folder = str_join("@", track_name ? track_name : "", nullptr);
    if (track_loading_screen_hook) track_loading_screen_hook("Loading track...");
    if (track_options.debug) std::fprintf(stderr, "Loading '%s'\n", folder);

    if (!terrain_load(track_terrain, folder)) util_exit(1);
    track_debug_memory("hf creation");

    gates_load(TrackPath(folder, "timing_gates").text);
    // Needs the checkpoint count, so the gates must be loaded before.
    flaggers_load(TrackPath(folder, "flaggers").text, int(gates_checkpoint_count));
    track_debug_memory("flagger creation");

    // Each dirt clod is drawn through a billboard of its own, hidden (no
    // texture) while the clod is not in flight.
    track_roost_texture = tex_load("@roost.png");
    for (DirtClod& c : roost_clods) {
        c = DirtClod{};
        c.billboard = int(billboard_add(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, nullptr));
    }

    // Taken after the clod billboards and before the track's own objects, so the two groups can be
    // told apart by index.
    track_first_saved_statue = track_statues.count;
    track_first_saved_billboard = track_billboards.count;

    billboard_load_all(TrackPath(folder, "billboards").text);
    track_debug_memory("billboard creation");
    statue_load_all(TrackPath(folder, "statues").text);
    track_debug_memory("statue creation");
    lighting_load(TrackPath(folder, "lighting").text);
    track_map_texture = tex_load(TrackPath(folder, "map.png").text);

    // Must follow the loading of the statues it covers.
    statue_grid_rebuild();
    std::free(folder);
    track_loaded = 1;

    if (track_options.editor && track_editor_init_hook) track_editor_init_hook();
}

void track_unload(void) {
    // Runs while the track's data still exists.
    if (track_options.editor && track_editor_free_hook) track_editor_free_hook();
    gates_free();
    track_lines_free();
    statue_grid_free();
    objects_free();
    terrain_free(track_terrain);
    track_map_texture = 0;
    track_loaded = 0;
}
