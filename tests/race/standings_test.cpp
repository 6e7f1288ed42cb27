#include "race/standings.h"

#include <gtest/gtest.h>

#include <vector>

#include "race/progress.h"
#include "resources/util.h"
#include "tests/race/course_fixture.h"

namespace {

using coursefix::bike_with_log;
using Standings = coursefix::Race;

std::vector<int> slots_of(const StandingsRow* rows, int n) {
    std::vector<int> s;
    for (int i = 0; i < n; i++) s.push_back(rows[i].slot);
    return s;
}

TEST_F(Standings, OrderByGatesThenLastTickThenSlot) {
    bike_with_log(5, {}, 0);                 // no gate: tick 0, behind every passer
    bike_with_log(2, {}, 0);
    bike_with_log(7, {10, 20}, 0);           // two gates, reached at 20
    bike_with_log(3, {10, 15}, 0);           // two gates, earlier
    bike_with_log(9, {10, 20, 30}, 0);       // three gates: leads
    bike_with_log(1, {12, 20}, 0);           // tie with slot 7: lower slot first
    race_standings_update();
    ASSERT_EQ(race_standings_count, 6);
    EXPECT_EQ(slots_of(race_standings, 6), (std::vector<int>{9, 3, 1, 7, 2, 5}));
    EXPECT_EQ(race_standings[0].gates_passed, 3);
    EXPECT_EQ(race_standings[0].last_gate_tick, 30);
    EXPECT_EQ(race_standings[5].last_gate_tick, 0);
    EXPECT_EQ(race_results_final, 0);
    EXPECT_EQ(race_leader_laps(), 1);
}

TEST_F(Standings, TimedRaceFixesHalfwayAndFinalLapOnce) {
    race_duration_ticks = 1000;
    race_laps = 1;
    race_halfway_lap = race_final_lap = RACE_UNKNOWN;
    Bike* b = bike_with_log(0, {10, 20, 30, 40}, 0);  // one lap done
    struct Step { int tick; int halfway; int final_lap; };
    const Step steps[] = {
        {499, RACE_UNKNOWN, RACE_UNKNOWN},
        {500, 2, RACE_UNKNOWN},
        {999, 2, RACE_UNKNOWN},
        {1000, 2, 3},   // leader's laps 1 + the lap in progress + race_laps
    };
    for (const Step& s : steps) {
        world_tick_count = s.tick;
        race_standings_update();
        EXPECT_EQ(race_halfway_lap, s.halfway) << s.tick;
        EXPECT_EQ(race_final_lap, s.final_lap) << s.tick;
    }
    coursefix::set_log(b, {10, 20, 30, 40, 50, 60, 70});  // two laps: nothing moves again
    world_tick_count = 2000;
    race_standings_update();
    EXPECT_EQ(race_halfway_lap, 2);
    EXPECT_EQ(race_final_lap, 3);
}

TEST_F(Standings, ZeroLengthTimedRaceFixesAtOnce) {
    race_duration_ticks = 0;
    race_laps = 2;
    race_halfway_lap = race_final_lap = RACE_UNKNOWN;
    bike_with_log(0, {10, 20, 30, 40, 50, 60}, 0);  // two laps
    world_tick_count = 0;
    race_standings_update();
    EXPECT_EQ(race_halfway_lap, 3);
    EXPECT_EQ(race_final_lap, 5);
}

TEST_F(Standings, ExpectedTimesOfFirstAndNormalLaps) {
    race_standings_count = 0;
    EXPECT_EQ(race_expected_time(0, 2), 7680);  // no standings: 60 s
    bike_with_log(0, {100, 200, 300, 400, 500, 600, 700, 760, 800});
    bike_with_log(1, {110, -1, 330, 410, 520, 630, 740, -1, 790});
    race_standings_update();
    // First lap: only the clean rider samples (200); from the reset to 1.
    EXPECT_EQ(race_expected_time(0, 2), 200);
    EXPECT_EQ(race_expected_time(-1, 0), (100 + 110) / 2);
    // Normal lap: slot 0 averages laps 2 and 3 ((200 + 100) / 2), slot 1
    // has lap 2 only (220): (150 + 220) / 2.
    EXPECT_EQ(race_expected_time(6, 8), 185);
    EXPECT_EQ(race_expected_time(3, 5), 185);
    EXPECT_EQ(race_expected_time(0, 3), 300);
}

TEST_F(Standings, CuttingPenalties) {
    Bike* clean = bike_with_log(0, {100, 200, 300, 400, 500, 600, 700, 760, 800});
    Bike* cut = bike_with_log(1, {110, -1, 330, 410, 520, 630, 740, -1, 790});
    Bike* slow_cut = bike_with_log(2, {120, -1, 900});
    Bike* start_cut = bike_with_log(3, {-1, -1, 100});
    race_standings_update();
    EXPECT_EQ(race_cutting_penalty(clean), 0);
    // 200 + 128 allowed for 1 -> 2, taken in 220; 185 + 128 for 7 -> 8, in 50.
    EXPECT_EQ(race_cutting_penalty(cut), (328 - 220) + (313 - 50));
    EXPECT_EQ(race_cutting_penalty(slow_cut), 0);  // took longer than allowed
    // From the reset to position 2 only the clean bike has a sample (300).
    EXPECT_EQ(race_cutting_penalty(start_cut), 300 + 128 - 100);
}

TEST_F(Standings, PenaltiesCostTimeThenWholeLaps) {
    race_final_lap = 3;
    bike_with_log(0, {100, 200, 300, 400, 500, 600, 700, 800, 900});
    // Skipped the untimed 4: penalty 328 - 50 = 278; best lap 150 (lap 2).
    bike_with_log(1, {100, 200, 300, 400, -1, 450, 550, 650, 750});
    // Skipped 4 too, slower: penalty 78, best lap 300 (lap 3): time only.
    bike_with_log(2, {100, 200, 300, 400, -1, 650, 750, 850, 950});
    // One-lap bike of a skipped stretch nobody rode: no best lap, time only.
    race_standings_update();
    ASSERT_EQ(race_results_final, 1);
    EXPECT_EQ(slots_of(race_standings, 3), (std::vector<int>{1, 0, 2}));
    ASSERT_EQ(race_standings_count, 3);
    EXPECT_EQ(slots_of(race_results, 3), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(race_results[0].gates_passed, 9);
    EXPECT_EQ(race_results[0].last_gate_tick, 900);
    EXPECT_EQ(race_results[1].gates_passed, 9);
    EXPECT_EQ(race_results[1].last_gate_tick, 950 + 78);
    EXPECT_EQ(race_results[2].gates_passed, 6);          // one lap lost
    EXPECT_EQ(race_results[2].last_gate_tick, 750 + 128);
}

TEST_F(Standings, PenaltyLongerThanTheRaceTakesEveryGate) {
    // Both skip 1: 60 s + 1 s allowed; 7808 - 200 = 7608 of penalty against
    // a best lap of 300 takes two laps, then the first lap's gates.
    bike_with_log(0, {100, -1, 300, 400, 500, 600, 700, 800, 900});
    bike_with_log(1, {100, -1, 320, 420, 520, 620, 720, 820, 920});
    race_standings_update();
    ASSERT_EQ(race_results_final, 1);
    EXPECT_EQ(race_results[0].slot, 0);
    EXPECT_EQ(race_results[0].gates_passed, 0);
    EXPECT_EQ(race_results[0].last_gate_tick, 900 + 7608 - 3 * 300);
}

TEST_F(Standings, OneLapRaceHasNoBestLap) {
    race_final_lap = 1;
    bike_with_log(0, {100, -1, 300});
    bike_with_log(1, {100, 150, 320});
    race_standings_update();
    ASSERT_EQ(race_results_final, 1);
    EXPECT_EQ(slots_of(race_results, 2), (std::vector<int>{1, 0}));
    EXPECT_EQ(race_results[1].gates_passed, 3);
    EXPECT_EQ(race_results[1].last_gate_tick, 300 + (220 + 128 - 200));
}

TEST_F(Standings, ResultsWaitForEveryBikeAndAreBuiltOnce) {
    Bike* a = bike_with_log(0, {100, 200, 300}, 1);
    Bike* b = bike_with_log(1, {110, 210, 310}, 0);
    race_final_lap = 1;
    race_standings_update();
    EXPECT_EQ(race_results_final, 0);
    b->finished = 1;
    race_standings_update();
    ASSERT_EQ(race_results_final, 1);
    EXPECT_EQ(slots_of(race_results, 2), (std::vector<int>{0, 1}));
    // Later changes move neither the live standings nor the results.
    coursefix::set_log(a, {100});
    coursefix::set_log(b, {100, 200, 300, 400});
    race_standings_update();
    EXPECT_EQ(race_standings[0].slot, 0);
    EXPECT_EQ(race_standings[0].gates_passed, 3);
    EXPECT_EQ(slots_of(race_results, 2), (std::vector<int>{0, 1}));
}

TEST_F(Standings, TrackWithoutGatesCountsNoLaps) {
    gates_free();
    bike_with_log(0, {10, 20, 30, 40}, 0);
    race_standings_update();
    EXPECT_EQ(race_leader_laps(), 0);
    EXPECT_EQ(race_lap_time(race_bikes[0], 1), 0.0f);
    race_standings_count = 0;  // no rows: no leader to read
    EXPECT_EQ(race_leader_laps(), 0);
}

}  // namespace
