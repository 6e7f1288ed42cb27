/*
 * Writes timing gate files as text, loads them and checks the global gate, statue and racing-line
 * state that comes out. The fixture loads a small terrain first, because start places and
 * checkpoints are checked against it, and its load helper frees the old state so that one test can
 * run many files. gates_load returns 1 when the gates can be used; when it returns 0, the start
 * places read so far and their bars stay, while checkpoints, lap lists and line storage are gone.
 * Saving is checked by its exact text and by loading that text again.
 */
#include "track/gates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/track/track_fixture.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// The terrain has to be loaded before a gate file is, since positions are measured against it.
// TearDown frees it last, after the gates, lines and objects that were set up on top of it.
struct Gates : ::testing::Test {
    trackfix::Env env;
    void SetUp() override {
        env.write_ground(true);
        env.write_startgate();
        ASSERT_EQ(terrain_load(track_terrain, ("@" + env.track).c_str()), 1);
        objects_init();
    }
    void TearDown() override {
        gates_free();
        track_lines_free();
        objects_free();
        terrain_free(track_terrain);
    }
    // Goes back to the empty state, writes the text and passes on the result of gates_load. The
    // objects are freed and started anew, so track_statues.count afterwards is the number of bars
    // this file made, with none left from an earlier load.
    int load(const std::string& text) {
        gates_free();
        track_lines_free();
        objects_free();
        objects_init();
        env.put("timing_gates", text);
        return gates_load(env.file("timing_gates").c_str());
    }
    // Both laps lie back to back in one array, the first lap in front. For full_gates the split
    // falls after three entries: 0 100001 2, then 1 2 100000 0.
    std::vector<int> sequence() const {
        return std::vector<int>(gates_lap_sequence, gates_lap_sequence + gates_first_lap_count + gates_normal_lap_count);
    }
};

// Entries from 100000 up name a checkpoint that is only passed: 100001 is checkpoint 1 in that
// form and 100000 is checkpoint 0. They keep their place in the lap lists but do not count as real
// entries.
const char* const full_gates =
    "startinggate:\n"
    "[ 20 0.5 30 ] 0\n"
    "[ 24 0.5 30 ] 1.5707963\n"
    "checkpoints:\n"
    "6 [ 40 1 40 ] [ 1 0 0 ]\n"
    "7.5 [ 60 2 40 ] [ 0 0 1 ]\n"
    "8 [ 60 3 60 ] [ -1 0 0 ]\n"
    "firstlap:\n"
    "0 100001 2\n"
    "normallap:\n"
    "1 2 100000 0\n";

TEST_F(Gates, LoadsStartPositionsBarsCheckpointsAndLists) {
    ASSERT_EQ(load(full_gates), 1);
    ASSERT_EQ(gates_start_count, 2u);
    EXPECT_FLOAT_EQ(gates_start_points[1][0], 24.0f);
    EXPECT_FLOAT_EQ(gates_start_points[1][1], 0.5f);
    EXPECT_FLOAT_EQ(gates_start_headings[1], 1.5707963f);
    ASSERT_EQ(gates_checkpoint_count, 3u);
    EXPECT_FLOAT_EQ(gates_checkpoints[1].radius, 7.5f);
    EXPECT_FLOAT_EQ(gates_checkpoints[1].y, 2.0f);
    EXPECT_FLOAT_EQ(gates_checkpoints[2].dx, -1.0f);
    EXPECT_EQ(gates_checkpoints[2].flagged, 0);
    EXPECT_EQ(gates_first_lap_count, 3u);
    EXPECT_EQ(gates_normal_lap_count, 4u);
    // Pass-only entries are left out of these counts: 0 and 2 are real in the first lap, and 1, 2
    // and 0 in the normal lap. The sum, 2 + 3 = 5, is the number of racing-line segments expected
    // below.
    EXPECT_EQ(gates_first_lap_real, 2u);
    EXPECT_EQ(gates_normal_lap_real, 3u);
    EXPECT_EQ(sequence(), std::vector<int>({0, 100001, 2, 1, 2, 100000, 0}));
    // The bars: 3 ft toward -z at heading 0, toward -x at heading pi/2.
    ASSERT_EQ(track_statues.count, 2u);
    // gates_start_bar_statues maps a start place to the index of its statue, so the bars are
    // looked up through it and not assumed to be statues 0 and 1.
    const Statue* a = statue_at(size_t(gates_start_bar_statues[0]));
    const Statue* b = statue_at(size_t(gates_start_bar_statues[1]));
    EXPECT_NEAR(a->x, 20.0f, 1e-5f);
    EXPECT_NEAR(a->z, 27.0f, 1e-5f);
    EXPECT_NEAR(b->x, 21.0f, 1e-5f);
    EXPECT_NEAR(b->z, 30.0f, 1e-5f);
    EXPECT_FLOAT_EQ(a->y_offset, 0.5f);
    EXPECT_FLOAT_EQ(b->yaw, 1.5707963f);
    EXPECT_NE(a->mesh, nullptr);
    EXPECT_NE(a->shape, nullptr);
    EXPECT_NE(a->texture, 0);
    // With two starts the third slot must hold -1, the mark for no bar. Zero could not serve as
    // that mark, because it is a valid statue index.
    EXPECT_EQ(gates_start_bar_statues[2], -1);
    // The racing-line storage: 5 segments of 45 free entries and 3 plans.
    ASSERT_EQ(lines_segment_count, 5u);
    ASSERT_NE(lines_cache, nullptr);
    ASSERT_NE(lines_plans, nullptr);
    // A fresh entry has no points, its times at LINE_TIME_NONE instead of 0, and its counters at
    // zero.
    for (size_t i = 0; i < 5 * LINE_ENTRIES; i++) {
        const LineCacheEntry& e = lines_cache[i];
        ASSERT_EQ(e.points, nullptr);
        ASSERT_EQ(e.count, 0);
        ASSERT_EQ(e.rec_time, LINE_TIME_NONE);
        ASSERT_EQ(e.rec_time2, LINE_TIME_NONE);
        ASSERT_EQ(e.best_time, LINE_TIME_NONE);
        ASSERT_EQ(e.best_time2, LINE_TIME_NONE);
        ASSERT_EQ(e.tests + e.sum_time + e.sum_time2 + e.failures + e.id, 0);
    }
    // Three plans of five segments make 15 values. Plan 2 starts at 2 * 5 = 10, so the values of
    // one plan lie next to one another, one per segment.
    for (size_t i = 0; i < 15; i++) ASSERT_EQ(lines_plans[i], 0);
    EXPECT_EQ(track_line_plan(2), lines_plans + 10);
    EXPECT_EQ(lines_next_id, 0);
}

// None of these files gives usable gates, but they fail in two ways: a lap entry that names no
// checkpoint is reported on stderr, while an incomplete or overfull file just returns 0. The
// starts field is the number of start places that must survive.
TEST_F(Gates, InvalidGateFiles) {
    struct Case {
        const char* what;
        std::string text;
        size_t starts;
        const char* message;
    };
    // With two checkpoints the valid entries are 0, 1, 100000 and 100001, so the cases use 2 and
    // 100002, the first numbers beyond them.
    const std::string cps = "checkpoints:\n6 [ 40 1 40 ] [ 1 0 0 ]\n7 [ 60 2 40 ] [ 0 0 1 ]\n";
    // One record more than the 40 that are kept. The rest of that file is well formed, so the
    // surplus record alone makes the load return 0.
    std::string many_starts = "startinggate:\n";
    for (int i = 0; i < 41; i++) many_starts += "[ " + std::to_string(i) + " 0 5 ] 0\n";
    const Case cases[] = {
        {"checkpoints without lap lists", "startinggate:\n[ 20 0 30 ] 0\n" + cps, 1, ""},
        {"first lap of pass-only gates", cps + "firstlap:\n100000 100001\nnormallap:\n0 1\n", 0, ""},
        {"no normal lap", cps + "firstlap:\n0 1\n", 0, ""},
        {"no checkpoints keyword", "startinggate:\n[ 20 0 30 ] 0\nfirstlap:\n0\n", 1, ""},
        {"41 start records", many_starts + cps + "firstlap:\n0\nnormallap:\n1\n", 40, ""},
        {"lap entry beyond the checkpoints", cps + "firstlap:\n0 2\nnormallap:\n1\n", 0,
         "Bad timing gates: lap entry 2 names no checkpoint\n"},
        {"negative lap entry", cps + "firstlap:\n0\nnormallap:\n-1\n", 0,
         "Bad timing gates: lap entry -1 names no checkpoint\n"},
        {"pass-only entry beyond the checkpoints", cps + "firstlap:\n0 100002\nnormallap:\n1\n", 0,
         "Bad timing gates: lap entry 100002 names no checkpoint\n"},
        {"hostile lap entry", cps + "firstlap:\n0\nnormallap:\n1 2147483647\n", 0,
         "Bad timing gates: lap entry 2147483647 names no checkpoint\n"},
        {"garbage", "\x01\x02\xff", 0, ""},
        {"empty", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load(c.text), 0);
        // The comparison is exact, so an empty expected message also proves that nothing was
        // printed.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(gates_checkpoint_count, 0u);
        EXPECT_EQ(gates_checkpoints, nullptr);
        EXPECT_EQ(gates_lap_sequence, nullptr);
        EXPECT_EQ(gates_first_lap_count + gates_normal_lap_count + gates_first_lap_real + gates_normal_lap_real, 0u);
        EXPECT_EQ(lines_cache, nullptr);
        EXPECT_EQ(gates_start_count, c.starts);
        EXPECT_EQ(track_statues.count, c.starts);  // the bars stay with the start positions
    }
    // A missing file leaves no gates and no start positions.
    ASSERT_EQ(load(full_gates), 1);
    // gates_load is called directly after this, since the fixture's load would write the file
    // again.
    gates_free();
    std::filesystem::remove(env.file("timing_gates"));
    EXPECT_EQ(gates_load(env.file("timing_gates").c_str()), 0);
    EXPECT_EQ(gates_start_count, 0u);
    EXPECT_EQ(gates_checkpoint_count, 0u);
}

// Numbers the simulation cannot hold make the file malformed: the starts
// before the bad one stay, the gates go.
TEST_F(Gates, HostileNumbers) {
    // The kept field is the index of the bad start place, or 1 when the single start is good and
    // the checkpoint is the bad part.
    struct Case {
        const char* what;
        const char* starts;
        const char* checkpoint;
        size_t kept;
        const char* message;
    };
    const char* good_start = "[ 20 0.5 30 ] 0\n";
    const char* good_cp = "6 [ 40 1 40 ] [ 1 0 0 ]\n";
    // 3.4e38 still fits a float, so only a range check can catch it, while 1e39 is beyond the
    // float range and arrives as infinity, as the messages show.
    const Case cases[] = {
        {"start x of 3.4e38", "[ 3.4e38 0 30 ] 0\n", good_cp, 0,
         "Bad timing gates: start place 0 position [3.4e+38 0 30] is off the terrain\n"},
        {"start z read as infinity", "[ 20 0 1e39 ] 0\n", good_cp, 0,
         "Bad timing gates: start place 0 position [20 0 inf] is off the terrain\n"},
        {"start high in the sky", "[ 20 3.4e38 30 ] 0\n", good_cp, 0,
         "Bad timing gates: start place 0 position [20 3.4e+38 30] is off the terrain\n"},
        {"start deep below the ground", "[ 20 -1e9 30 ] 0\n", good_cp, 0,
         "Bad timing gates: start place 0 position [20 -1e+09 30] is off the terrain\n"},
        {"start far outside", "[ 2147483647 0 30 ] 0\n", good_cp, 0,
         "Bad timing gates: start place 0 position [2.14748e+09 0 30] is off the terrain\n"},
        {"second start bad", "[ 20 0 30 ] 0\n[ 24 0 -1e30 ] 0\n", good_cp, 1,
         "Bad timing gates: start place 1 position [24 0 -1e+30] is off the terrain\n"},
        {"heading read as infinity", "[ 20 0 30 ] -1e39\n", good_cp, 0,
         "Bad timing gates: start place 0 heading -inf is not finite\n"},
        {"radius of 3.4e38", good_start, "3.4e38 [ 40 1 40 ] [ 1 0 0 ]\n", 1,
         "Bad timing gates: checkpoint 1 radius 3.4e+38 is outside 0..1e+06\n"},
        {"negative radius", good_start, "-6 [ 40 1 40 ] [ 1 0 0 ]\n", 1,
         "Bad timing gates: checkpoint 1 radius -6 is outside 0..1e+06\n"},
        {"centre of 3.4e38", good_start, "6 [ 3.4e38 3.4e38 3.4e38 ] [ 1 0 0 ]\n", 1,
         "Bad timing gates: checkpoint 1 position [3.4e+38 3.4e+38 3.4e+38] is off the terrain\n"},
        {"centre far below", good_start, "6 [ 40 -1e9 40 ] [ 1 0 0 ]\n", 1,
         "Bad timing gates: checkpoint 1 position [40 -1e+09 40] is off the terrain\n"},
        {"direction of 1e30", good_start, "6 [ 40 1 40 ] [ 1e30 0 0 ]\n", 1,
         "Bad timing gates: checkpoint 1 direction x 1e+30 is outside -1e+06..1e+06\n"},
        {"direction read as infinity", good_start, "6 [ 40 1 40 ] [ 1 0 1e39 ]\n", 1,
         "Bad timing gates: checkpoint 1 direction z inf is outside -1e+06..1e+06\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // good_cp goes in front of the case's own checkpoint, which is why the messages speak of
        // checkpoint 1. The lap lists name 0 and 1, both present, so the bad number is the one
        // thing that can make the load fail.
        std::string text = std::string("startinggate:\n") + c.starts + "checkpoints:\n" + good_cp + c.checkpoint +
                           "firstlap:\n0\nnormallap:\n1\n";
        testing::internal::CaptureStderr();
        EXPECT_EQ(load(text), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(gates_checkpoint_count, 0u);
        EXPECT_EQ(lines_cache, nullptr);
        EXPECT_EQ(gates_start_count, c.kept);
        EXPECT_EQ(track_statues.count, c.kept);
    }
    // Finite headings are reduced; those already inside a turn keep every bit.
    ASSERT_EQ(load("startinggate:\n[ 20 0 30 ] 3.4e38\n[ 24 0 30 ] 7\n[ 28 0 30 ] -6.2831\n"), 0);
    ASSERT_EQ(gates_start_count, 3u);
    // The remainder of 3.4e38 is only bounded: not zero, and less than a turn in size. 7 loses one
    // turn and becomes about 0.7168. -6.2831 is just inside a full negative turn, so it is
    // compared exactly and must keep its sign.
    EXPECT_GT(std::fabs(gates_start_headings[0]), 0.0f);
    EXPECT_LT(std::fabs(gates_start_headings[0]), 6.2831854f);
    EXPECT_NEAR(gates_start_headings[1], 7.0f - 6.2831853f, 1e-6f);
    EXPECT_EQ(gates_start_headings[2], -6.2831f);
    const Statue* bar = statue_at(size_t(gates_start_bar_statues[0]));
    for (float r : bar->rotation) EXPECT_TRUE(std::isfinite(r));
}

TEST_F(Gates, TooManyCheckpointsAndEntriesAreCut) {
    std::string text = "checkpoints:\n";
    for (int i = 0; i < 300; i++) text += "5 [ 1 2 3 ] [ 0 0 1 ]\n";
    text += "firstlap:\n";
    for (int i = 0; i < 300; i++) text += "0 ";
    EXPECT_EQ(load(text), 0);  // the 257th checkpoint is read as the keyword
    // All 256 entries name the only checkpoint, so a lap may repeat one, and a list of exactly
    // this length is still taken whole.
    text = "checkpoints:\n5 [ 1 2 3 ] [ 0 0 1 ]\nfirstlap:\n";
    for (int i = 0; i < 256; i++) text += "0 ";
    text += "\nnormallap:\n0\n";
    ASSERT_EQ(load(text), 1);
    EXPECT_EQ(gates_first_lap_count, 256u);
    // 256 first-lap entries and one normal-lap entry, none of them pass-only, make 257 segments.
    EXPECT_EQ(lines_segment_count, 257u);
}

TEST_F(Gates, SaveAndLoadRoundTrip) {
    ASSERT_EQ(load(full_gates), 1);
    gates_checkpoints[0].radius = 9.25f;  // edited in place, as the editor does
    ASSERT_EQ(gates_save(), 1);
    // Numbers are written with six decimals, so the heading 1.5707963 comes back as 1.570796. A
    // space follows each lap entry, also the last one of a line.
    EXPECT_EQ(testenv::read_file(env.written("timing_gates")),
              "startinggate:\n"
              "[20.000000 0.500000 30.000000] 0.000000\n"
              "[24.000000 0.500000 30.000000] 1.570796\n"
              "checkpoints:\n"
              "9.250000 [40.000000 1.000000 40.000000] [1.000000 0.000000 0.000000]\n"
              "7.500000 [60.000000 2.000000 40.000000] [0.000000 0.000000 1.000000]\n"
              "8.000000 [60.000000 3.000000 60.000000] [-1.000000 0.000000 0.000000]\n"
              "firstlap:\n0 100001 2 \n"
              "normallap:\n1 2 100000 0 \n");
    // The saved brackets touch their numbers, unlike the spaced ones in full_gates, so this also
    // shows that the loader takes both forms.
    ASSERT_EQ(load(testenv::read_file(env.written("timing_gates"))), 1);
    EXPECT_EQ(gates_checkpoint_count, 3u);
    EXPECT_FLOAT_EQ(gates_checkpoints[0].radius, 9.25f);
    EXPECT_EQ(sequence(), std::vector<int>({0, 100001, 2, 1, 2, 100000, 0}));
    EXPECT_EQ(gates_start_count, 2u);
    // Without gates only the start positions are written.
    ASSERT_EQ(load("startinggate:\n[ 1 2 3 ] 0.5\n"), 0);
    // The load returned 0, yet saving succeeds, because the start place was kept. No empty
    // checkpoint or lap headings are written.
    ASSERT_EQ(gates_save(), 1);
    EXPECT_EQ(testenv::read_file(env.written("timing_gates")), "startinggate:\n[1.000000 2.000000 3.000000] 0.500000\n");
}

}  // namespace
