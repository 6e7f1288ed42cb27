/*
 * Loads small generated tracks from temporary folders through track_load and checks the globals it
 * fills, from terrain, gates and flaggers to statues, lighting and the minimap. The Track fixture
 * owns the folders and resets hooks and options after each test, since these too are globals that
 * would carry over. write_track_a writes the full set of files, and the expected counts and
 * indices in the tests follow from its texts. The hooks append to one shared list, which shows
 * both which of them ran and in what order.
 */
#include "track/track.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/track/track_fixture.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/terrain.h"

namespace {

// Shared by the three hooks below and emptied in TearDown, so each test compares against its own
// calls alone.
std::vector<std::string> hook_calls;
void loading_hook(const char* text) { hook_calls.push_back(std::string("screen:") + text); }
// Reads the terrain size at the moment of the call, so the expected "editor-init:65" also proves
// that the ground was loaded before the hook ran.
void editor_init_hook() { hook_calls.push_back("editor-init:" + std::to_string(track_terrain->size)); }
void editor_free_hook() { hook_calls.push_back("editor-free"); }

// Track A: every file a track may have.
void write_track_a(const trackfix::Env& env) {
    // Heights go into terrain.png here, while the bare track further down has them inline in
    // terrain.hf, so both forms get loaded.
    env.write_ground(false);
    env.write_startgate();
    // Column x holds 255 - x and the loaded map is expected to be inverted: x = 5 is written as
    // 250 and read back as 5.
    env.put("shadows.pgm", trackfix::pgm(trackfix::N, trackfix::N, [](int x, int) { return uint8_t(255 - x); }));
    // Three bars and two checkpoints. The 100000 in the normal lap matches neither checkpoint: the
    // debug line still counts it (2 gates in a normal lap), but it adds no line segment.
    env.put("timing_gates",
            "startinggate:\n[ 20 0.5 30 ] 0\n[ 24 0.5 30 ] 0\n[ 28 0.5 30 ] 0\n"
            "checkpoints:\n6 [ 40 1 40 ] [ 1 0 0 ]\n7 [ 60 2 40 ] [ 0 0 1 ]\n"
            "firstlap:\n0\nnormallap:\n1 100000\n");
    // One line each for the start, lap and yellow flaggers, which take billboards 0, 1 and 2 in
    // that order.
    env.put("flaggers",
            "[ 1 0 2 ] [ 9 0 2 ] 6 0.5 2\n@flag.ppm @flag.ppm @flag.ppm @flag.ppm @flag.ppm\n"
            "[ 3 0 4 ] 6 0.5 @flag.ppm @flag.ppm @flag.ppm @flag.ppm\n"
            "[ 5 0 6 ] 6 0.5 0 1 -1 -1 @flag.ppm @flag.ppm\n");
    // The first tree carries a colour prefix, read back as r, g, b = 0x20, 0x40, 0x60.
    env.put("billboards", "[10 0 10] 8 0.5 #204060#@tree.ppm\n[12 0 10] 8 0.5 @tree.ppm\n");
    // The second rock has null for its shape, so it must load as a statue yet stay out of the
    // collision grid.
    env.put("statues", "[70 0 70] 0.3 @rock.zn @rock.ppm @rock.shp\n[80 0 90] 0 @rock.zn @rock.ppm null\n");
    // A vector of length 5, to show that loading scales it to unit length.
    env.put("lighting", "sun_vector [ 0 0 5 ]\nambient [ 0.25 0.25 0.25 ]\n");
    env.put_data("flag.ppm", trackfix::ppm_solid(2, 2, 250, 250, 0));
    env.put_data("tree.ppm", trackfix::ppm_solid(2, 2, 10, 90, 10));
    env.put_data("rock.ppm", trackfix::ppm_solid(2, 2, 90, 90, 90));
    env.put_data("rock.zn", "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 1 0 0 1 0 0 1\n0 1 2\n");
    env.put_data("rock.shp", "1\n0 0 0\n2 0.5 1000 100\n");
    std::vector<uint16_t> map(4 * 4, 40000);
    img_write_png_gray16(env.file("map.png").c_str(), map.data(), 4, 4);
}

// Sums the lists of all cells, so a statue listed in several cells counts once for each.
size_t grid_entries() {
    size_t n = 0;
    for (auto& row : statue_grid)
        for (GrowArray& c : row) n += c.count;
    return n;
}

struct Track : ::testing::Test {
    trackfix::Env env;
    void TearDown() override {
        // A failed ASSERT leaves a test early with its track still loaded. Unloading comes before
        // the hooks are cleared, so an editor session still gets its free call, and before
        // hook_calls is emptied, as that call adds an entry.
        if (track_loaded) track_unload();
        track_loading_screen_hook = nullptr;
        track_editor_init_hook = nullptr;
        track_editor_free_hook = nullptr;
        track_options.editor = 0;
        track_options.debug = 0;
        hook_calls.clear();
    }
};

TEST_F(Track, LoadsAWholeTrackAndUnloadingLeavesNothing) {
    write_track_a(env);
    track_loading_screen_hook = loading_hook;
    track_editor_init_hook = editor_init_hook;  // not called outside editor mode
    track_load();
    ASSERT_EQ(track_loaded, 1);
    EXPECT_EQ(hook_calls, std::vector<std::string>({"screen:Loading track..."}));

    // Ground.
    const Terrain* t = track_terrain;
    // t is kept across the unload and the later loads: the Terrain object itself stays in place
    // and only its contents change.
    ASSERT_NE(t->heights, nullptr);
    EXPECT_EQ(t->tile_count, 3u);
    EXPECT_EQ(t->shadows[5], 5);
    // Gates with their bars, then the flaggers, then the clods.
    EXPECT_EQ(gates_checkpoint_count, 2u);
    EXPECT_EQ(gates_start_count, 3u);
    EXPECT_EQ(lines_segment_count, 2u);  // one real gate in the first lap, one in a normal lap
    ASSERT_NE(lines_cache, nullptr);
    EXPECT_EQ(track_start_flagger.billboard, 0);
    EXPECT_EQ(track_lap_flagger.billboard, 1);
    ASSERT_EQ(track_yellow_flaggers.count, 1u);
    EXPECT_EQ(grow_at<YellowFlagger>(&track_yellow_flaggers, 0)->checkpoint[1], 1);
    EXPECT_NE(track_start_flagger.texture[4], 0);
    for (size_t k = 0; k < ROOST_CLOD_COUNT; k++) {
        // Clods follow the three flaggers, so clod k is billboard 3 + k.
        ASSERT_EQ(roost_clods[k].billboard, int(3 + k));
        const Billboard* b = billboard_at(3 + k);
        ASSERT_EQ(b->texture, 0);
        ASSERT_FLOAT_EQ(b->height, 1.0f);
    }
    EXPECT_EQ(track_first_saved_billboard, 3u + ROOST_CLOD_COUNT);
    EXPECT_EQ(track_first_saved_statue, 3u);
    // The cast turns a negative index into a huge value, so a bar without a statue fails here too.
    for (size_t k = 0; k < 3; k++) EXPECT_LT(size_t(gates_start_bar_statues[k]), track_first_saved_statue);
    // The track's own objects.
    ASSERT_EQ(track_billboards.count, 3u + ROOST_CLOD_COUNT + 2);
    ASSERT_EQ(track_draw_order.count, 2 * track_billboards.count);
    const Billboard* tree = billboard_at(track_first_saved_billboard);
    EXPECT_EQ(tree->r, 0x20);
    EXPECT_EQ(tree->g, 0x40);
    EXPECT_EQ(tree->b, 0x60);
    EXPECT_NE(tree->texture, 0);
    ASSERT_EQ(track_statues.count, 5u);
    const Statue* rock = statue_at(3);
    EXPECT_NE(rock->mesh, nullptr);
    EXPECT_NE(rock->texture, 0);
    EXPECT_NE(rock->shape, nullptr);
    EXPECT_EQ(statue_at(4)->shape, nullptr);
    // Lighting and the minimap.
    EXPECT_FLOAT_EQ(lighting_sun_vector[2], 1.0f);
    EXPECT_FLOAT_EQ(lighting_ambient[0], 0.25f);
    EXPECT_NE(track_map_texture, 0);
    // The grid lists the three bars and the shaped rock.
    bool listed[5] = {};
    // Cells hold statue indices, and one statue may be in several cells, hence flags rather than a
    // count. The five flags suffice because the statue count was asserted to be 5 above.
    for (auto& row : statue_grid)
        for (GrowArray& c : row)
            for (size_t i = 0; i < c.count; i++) listed[*grow_at<int>(&c, i)] = true;
    EXPECT_TRUE(listed[0] && listed[1] && listed[2] && listed[3]);
    EXPECT_FALSE(listed[4]);

    track_unload();
    EXPECT_EQ(track_loaded, 0);
    EXPECT_EQ(t->heights, nullptr);
    EXPECT_EQ(t->shading, nullptr);
    EXPECT_EQ(t->block_textures, nullptr);
    EXPECT_EQ(gates_checkpoints, nullptr);
    EXPECT_EQ(gates_lap_sequence, nullptr);
    EXPECT_EQ(gates_checkpoint_count, 0u);
    EXPECT_EQ(lines_cache, nullptr);
    EXPECT_EQ(lines_plans, nullptr);
    for (GrowArray* a : {&track_billboards, &track_draw_order, &track_statues, &track_yellow_flaggers}) {
        EXPECT_EQ(a->data, nullptr);
        EXPECT_EQ(a->capacity, 0u);
        EXPECT_EQ(a->count, 0u);
    }
    for (auto& row : statue_grid)
        for (GrowArray& c : row) {
            ASSERT_EQ(c.data, nullptr);
            ASSERT_EQ(c.capacity, 0u);
            ASSERT_EQ(c.count, 0u);
        }

    // Track B: a bare ground with one tile type and nothing else.
    env.track = "bare";
    // Assigning to env.track may invalidate the pointer taken in Env's constructor, so track_name
    // has to be set again.
    track_name = env.track.c_str();
    env.write_ground(true);
    // Must come after write_ground, which writes a texturelist of its own with three entries.
    env.put("texturelist", "tiles/dirt.ppm\n");
    track_load();
    EXPECT_EQ(t->tile_count, 1u);
    // The single entry gives no numbers, so grip and drag take their defaults. The checks from
    // here on also catch values left over from the first track, such as its third tile texture or
    // its ambient of 0.25.
    EXPECT_FLOAT_EQ(t->tile_grip[0], 1.0f);
    EXPECT_FLOAT_EQ(t->tile_drag[2][1], 15.0f);
    EXPECT_EQ(t->tile_textures[2], 0);
    EXPECT_EQ(t->shadows[5], 0);
    EXPECT_EQ(gates_start_count, 0u);
    EXPECT_EQ(gates_checkpoint_count, 0u);
    EXPECT_EQ(lines_cache, nullptr);
    EXPECT_EQ(lines_segment_count, 0u);
    EXPECT_EQ(track_statues.count, 0u);
    EXPECT_EQ(track_billboards.count, ROOST_CLOD_COUNT);
    EXPECT_EQ(track_first_saved_billboard, ROOST_CLOD_COUNT);
    EXPECT_EQ(track_first_saved_statue, 0u);
    EXPECT_EQ(track_yellow_flaggers.count, 0u);
    EXPECT_EQ(track_start_flagger.billboard, -1);
    EXPECT_EQ(track_lap_flagger.billboard, -1);
    EXPECT_EQ(roost_clods[0].billboard, 0);
    EXPECT_EQ(grid_entries(), 0u);
    EXPECT_FLOAT_EQ(lighting_sun_vector[0], 1.0f);
    EXPECT_FLOAT_EQ(lighting_ambient[0], 0.5f);
    EXPECT_EQ(track_map_texture, 0);
    // Loading over a loaded track unloads it first (nothing doubles or leaks).
    track_load();
    EXPECT_EQ(track_billboards.count, ROOST_CLOD_COUNT);
    EXPECT_EQ(t->tile_count, 1u);
}

TEST_F(Track, EditorHooksAndDebugLines) {
    write_track_a(env);
    track_options.editor = 1;
    track_options.debug = 1;
    track_editor_init_hook = editor_init_hook;
    track_editor_free_hook = editor_free_hook;
    // Only the load is captured; the text is fetched before any check so that failure messages
    // still reach the real stderr.
    testing::internal::CaptureStderr();
    track_load();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hook_calls, std::vector<std::string>({"editor-init:65"}));
    for (const char* line : {"Loading '@testtrack'\n", "bytes texture memory used after hf creation\n",
                             "Found 2 timing gates, first lap has 1 gates, normal lap has 2\n",
                             "1x1 low detail textures needed for 65x65 field\n",
                             "bytes texture memory used before ground tiles loaded\n",
                             "bytes texture memory used after statue creation\n"})
        EXPECT_NE(err.find(line), std::string::npos) << line;
    // The 16 x 16 mask of sample bit 0x400 at every fourth vertex.
    size_t open = err.find("{ ");
    // Asserted because the next search starts from this position.
    ASSERT_NE(open, std::string::npos);
    EXPECT_NE(err.find(" }\n", open), std::string::npos);
    track_unload();
    EXPECT_EQ(hook_calls, std::vector<std::string>({"editor-init:65", "editor-free"}));
}

TEST_F(Track, MissingGroundEndsTheProgram) {
    track_name = "nowhere";
    // EXPECT_EXIT runs the load in a child process, so the exit does not end the test program and
    // track_loaded stays 0 for TearDown. The text is matched as a pattern against the child's
    // stderr.
    EXPECT_EXIT(track_load(), testing::ExitedWithCode(1), "Can't open '@nowhere/terrain.hf'");
}

}  // namespace
