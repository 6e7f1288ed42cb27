#include "race/progress.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cstdio>
#include <string>
#include <vector>

#include "race/lines.h"
#include "race/standings.h"
#include "tests/race/course_fixture.h"
#include "tests/race/dynamics_env.h"
#include "track/track.h"

namespace {

using coursefix::cp_x;

// Bikes moved by hand over the made-up course: the front wheel is put where
// the test wants it, then one progress tick runs at the current tick.
struct Progress : coursefix::Race {
    float (*saved_hook)(Bike*) = race_line_progress_hook;
    void SetUp() override {
        Race::SetUp();
        race_start_tick = 0;
        track_lines_create(gates_first_lap_real + gates_normal_lap_real);
        lines_next_id = 0;
    }
    void TearDown() override {
        track_lines_free();
        race_line_progress_hook = saved_hook;
        args_debug = 0;
        Race::TearDown();
    }
    Bike* rider(int slot, int personality = 0) {
        Bike* b = coursefix::new_bike(slot);
        coursefix::add_bodies(b);
        b->personality = personality;
        b->front_wheel.contact_depth = 0.1f;
        dBodySetLinearVel(b->bodies[BIKE_BODY_FRAME], 40, 0, 0);  // riding: no incident
        return b;
    }
    // Front wheel at (x, y, z), frame 3 ft behind it; one tick.
    void at(Bike* b, float x, float z = 100, float y = 1) {
        dBodySetPosition(b->front_wheel.body, x, y, z);
        dBodySetPosition(b->bodies[BIKE_BODY_FRAME], x - 3, y + 1, z);
        race_progress_tick(b);
        world_tick_count++;
    }
    // Just past checkpoint k.
    void through(Bike* b, int k) { at(b, cp_x(k) + 1); }
    std::vector<int> log(const Bike* b) {
        std::vector<int> v;
        for (size_t i = 0; i < b->gate_log.count; i++) v.push_back(*grow_at<int>(&b->gate_log, i));
        return v;
    }
};

TEST_F(Progress, CrossingsNeedThePlaneAndTheRadiusNotTheHeight) {
    Bike* b = rider(0);
    world_tick_count = 10;
    at(b, cp_x(0) - 1);                  // still behind the plane
    at(b, cp_x(0) + 1, 100 + 10.5f);     // past it but outside the radius
    EXPECT_EQ(b->gates_passed, 0);
    at(b, cp_x(0) + 1, 100 + 9.5f, 50);  // inside, far above: height does not count
    EXPECT_EQ(b->gates_passed, 1);
    EXPECT_EQ(log(b), (std::vector<int>{12}));
    EXPECT_EQ(race_standings_count, 1);
    at(b, cp_x(0) + 2);                  // the position just crossed is never taken again
    EXPECT_EQ(b->gates_passed, 1);
    through(b, 1);
    EXPECT_EQ(race_gate_tick(b, 1), 14);
    EXPECT_EQ(race_gate_tick(b, 2), -1);
    EXPECT_EQ(race_gate_tick(b, -1), -1);
}

TEST_F(Progress, SkippedGateAndComingBackForIt) {
    Bike* b = rider(0);
    through(b, 0);
    through(b, 2);  // position 2, skipping 1
    EXPECT_EQ(b->gates_passed, 3);
    EXPECT_EQ(log(b), (std::vector<int>{0, -1, 1}));
    through(b, 1);  // back for the skipped gate (i = -2, past a gap)
    EXPECT_EQ(b->gates_passed, 2);
    EXPECT_EQ(log(b), (std::vector<int>{0, 2, 1}));
    through(b, 2);  // and on from there
    EXPECT_EQ(b->gates_passed, 3);
    EXPECT_EQ(race_gate_tick(b, 2), 3);
    through(b, 0);  // three back, no gap: passed over
    EXPECT_EQ(b->gates_passed, 3);
}

TEST_F(Progress, FinishLineIsNeverSkipped) {
    Bike* b = rider(0);
    through(b, 0);
    through(b, 1);
    through(b, 3);  // position 3 lies beyond the unlogged finish (position 2)
    EXPECT_EQ(b->gates_passed, 2);
    through(b, 2);
    through(b, 3);
    EXPECT_EQ(b->gates_passed, 4);
}

TEST_F(Progress, UntimedGatesKeepTheRecordings) {
    Bike* b = rider(0);
    for (int k : {0, 1, 2, 3}) through(b, k);
    ASSERT_EQ(b->gates_passed, 4);
    LinePoint p = {};
    grow_append(&b->recording[0], &p);
    grow_append(&b->recording[1], &p);
    world_tick_count = 33;
    through(b, 4);  // position 4, untimed
    EXPECT_EQ(b->gates_passed, 5);
    EXPECT_EQ(b->recording[0].count, 1u);
    EXPECT_EQ(b->recording[1].count, 1u);
    EXPECT_EQ(race_segment_of(5), race_segment_of(4));
    EXPECT_EQ(race_laps_done(b), 1);
    through(b, 2);  // position 5, real, ends lap 2: segment 5's buffer is emptied
    EXPECT_EQ(race_laps_done(b), 2);
    EXPECT_EQ(b->recording[race_segment_of(6) % 2].count, 0u);
}

TEST_F(Progress, LapTimes) {
    Bike* b = rider(0);
    race_start_tick = 10;
    for (int k : {0, 1, 2}) {
        world_tick_count = 100 * (k + 1);
        through(b, k);
    }
    for (int k : {3, 4, 2}) {
        world_tick_count += 128;
        through(b, k);
    }
    EXPECT_EQ(race_laps_done(b), 2);
    EXPECT_FLOAT_EQ(race_lap_time(b, 1), (300 - 10) / 128.0f);
    EXPECT_FLOAT_EQ(race_lap_time(b, 2), 3 * 129 / 128.0f);
    EXPECT_FLOAT_EQ(race_lap_time(b, -1), race_lap_time(b, 2));
    EXPECT_EQ(race_lap_time(b, 3), 0.0f);
    EXPECT_EQ(race_lap_time(b, 0), 0.0f);
}

TEST_F(Progress, TheLeaderFinishingEndsEveryonesRace) {
    race_final_lap = 2;
    Bike* a = rider(0);
    Bike* b = rider(1);
    for (int k : {0, 1, 2, 3, 4}) through(a, k);
    for (int k : {0, 1}) through(b, k);
    through(a, 2);
    EXPECT_EQ(a->finished, 1);
    EXPECT_EQ(race_results_final, 0);
    through(b, 2);  // its first lap only, but the leader is done
    EXPECT_EQ(b->finished, 1);
    EXPECT_EQ(race_results_final, 1);
    through(b, 3);  // a finished bike no longer moves on
    EXPECT_EQ(b->gates_passed, 3);
}

TEST_F(Progress, RecordingEvery32Ticks) {
    Bike* b = rider(0);
    world_tick_count = 64;
    at(b, 50);
    world_tick_count = 65;
    at(b, 50);
    b->front_wheel.contact_depth = 0;
    world_tick_count = 96;
    at(b, 60);
    ASSERT_EQ(b->recording[0].count, 2u);
    const LinePoint* p = grow_at<LinePoint>(&b->recording[0], 1);
    EXPECT_FLOAT_EQ(p->x, 57);
    EXPECT_FLOAT_EQ(p->speed, -40);  // in the air
    Bike* robot = rider(1, 1);
    world_tick_count = 128;
    at(robot, 50);
    EXPECT_EQ(robot->recording[0].count, 0u);
}

TEST_F(Progress, IncidentsChargeTheRobotsLinesAndCancelRecordings) {
    race_start_tick = 100;
    Bike* r = rider(0, 1);
    LineCacheEntry* seg0 = lines_segment(0);
    LineCacheEntry* seg1 = lines_segment(1);
    seg0[3].id = 7, seg0[3].count = 1;
    seg1[5].id = 8, seg1[5].count = 1;
    r->line_ids[0] = 7;
    r->line_ids[1] = 8;
    world_tick_count = 300;
    through(r, 0);
    dBodySetLinearVel(r->bodies[BIKE_BODY_FRAME], 1, 0, 0);
    world_tick_count = 356;  // 2 s after the drop is tick 356: not yet
    at(r, 140);
    EXPECT_EQ(r->incident, INCIDENT_NONE);
    at(r, 140);
    EXPECT_EQ(r->incident, INCIDENT_NOTED);
    EXPECT_EQ(seg1[5].failures, 1);  // the segment being ridden
    EXPECT_EQ(seg0[3].failures, 1);  // and the one ended less than 1 s ago
    EXPECT_EQ(r->line_ids[0] | r->line_ids[1], 0);

    Bike* h = rider(1);
    h->incident = INCIDENT_NEW;  // as contact generation raises it
    world_tick_count = 400;
    at(h, 50);
    EXPECT_EQ(h->incident, INCIDENT_NOTED);
    through(h, 0);
    EXPECT_EQ(h->recording_canceled, 1);
    EXPECT_EQ(h->incident, INCIDENT_NONE);
}

TEST_F(Progress, LinesAreJudgedOneSegmentLater) {
    args_debug = 1;
    Bike* h = rider(0);
    world_tick_count = 0;
    at(h, 50);             // one point recorded at tick 0
    world_tick_count = 200;
    through(h, 0);         // segment 0 ends
    world_tick_count = 400;
    through(h, 1);         // segment 1 ends: segment 0's line is judged
    LineCacheEntry* e = &lines_segment(0)[0];
    ASSERT_EQ(e->count, 1);
    EXPECT_EQ(e->rec_time, 200);
    EXPECT_EQ(e->rec_time2, 400);
    EXPECT_EQ(e->id, 1);
    EXPECT_EQ(e->tests, 0);
    EXPECT_EQ(e->best_time, LINE_TIME_NONE);

    Bike* twin = rider(1);  // the same line again: a duplicate
    world_tick_count = 0;
    at(twin, 50);
    world_tick_count = 200;
    through(twin, 0);
    world_tick_count = 400;
    testing::internal::CaptureStderr();
    through(twin, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "0 rejected (duplicate)\n");
    EXPECT_EQ(lines_segment(0)[1].count, 0);

    Bike* skipper = rider(2);  // skipped gate 0: nothing is judged
    world_tick_count = 0;
    at(skipper, 40);
    world_tick_count = 300;
    testing::internal::CaptureStderr();
    through(skipper, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Progress, CanceledAndTooSlowLinesStayOut) {
    args_debug = 1;
    Bike* h = rider(0);
    world_tick_count = 0;
    at(h, 50);
    h->incident = INCIDENT_NEW;
    world_tick_count = 200;
    through(h, 0);
    world_tick_count = 320;
    at(h, 120);  // a point for segment 1, after the gate that cleared the incident
    world_tick_count = 400;
    testing::internal::CaptureStderr();
    through(h, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "0 canceled\n");

    LineCacheEntry* seg = lines_segment(1);
    for (size_t i = 0; i < LINE_ENTRIES; i++) {
        seg[i].count = 1;
        seg[i].points = static_cast<LinePoint*>(xcalloc(1, sizeof(LinePoint)));
        seg[i].points[0].x = float(i) * 10;
        seg[i].rec_time = seg[i].rec_time2 = 100;
        seg[i].id = 100 + int(i);
    }
    world_tick_count = 600;
    testing::internal::CaptureStderr();
    through(h, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "1 rejected (too slow)\n");
}

float progress_two(Bike*) { return 2.0f; }

TEST_F(Progress, RobotsAreCreditedForCleanRides) {
    race_line_progress_hook = progress_two;
    Bike* r = rider(0, 1);
    LinePoint pts[3] = {{150, 2, 100, 40, 0}, {160, 2, 100, 40, 0}, {170, 2, 100, 40, 0}};
    for (const LinePoint& p : pts) grow_append(&r->own_line, &p);
    LineCacheEntry* seg0 = lines_segment(0);
    seg0[2].id = 5, seg0[2].count = 1, seg0[2].best_time = seg0[2].best_time2 = LINE_TIME_NONE;
    r->line_ids[0] = 5;
    world_tick_count = 100;
    through(r, 0);
    world_tick_count = 250;
    through(r, 1);  // frame at 148 on the line, fast enough
    EXPECT_EQ(seg0[2].tests, 1);
    EXPECT_EQ(seg0[2].sum_time, 100);
    EXPECT_EQ(seg0[2].sum_time2, 250);
    EXPECT_EQ(seg0[2].best_time, 100);
    EXPECT_EQ(seg0[2].failures, 0);
    EXPECT_EQ(r->line_ids[0], 5);

    // Off the line by more than 4 ft at the next gate: segment 2's line is
    // charged and every id forgotten.
    LineCacheEntry* seg2 = lines_segment(2);
    seg2[0].id = 6, seg2[0].count = 1;
    r->line_ids[2] = 6;
    dBodySetPosition(r->front_wheel.body, cp_x(2) + 1, 1, 105);
    dBodySetPosition(r->bodies[BIKE_BODY_FRAME], cp_x(2) - 2, 2, 105);
    race_progress_tick(r);
    EXPECT_EQ(seg2[0].failures, 1);
    EXPECT_EQ(r->line_ids[0], 0);
}

float progress_one(Bike*) { return 1.5f; }

TEST_F(Progress, AFinishingRobotEasesOffAlongTheRestOfItsLine) {
    race_line_progress_hook = progress_one;
    race_final_lap = 1;
    Bike* r = rider(0, 1);
    for (int j = 0; j < 5; j++) {
        LinePoint p = {float(j), 0, 0, 40, 0};
        grow_append(&r->own_line, &p);
    }
    for (int k : {0, 1, 2}) through(r, k);
    ASSERT_EQ(r->finished, 1);
    // f = 1, n = 5: point j keeps 0.25 + 0.75 (5 - j) / 4 of its speed.
    const float want[5] = {40, 40, 40 * (0.25f + 0.75f * 3 / 4), 40 * (0.25f + 0.75f * 2 / 4), 40 * (0.25f + 0.75f / 4)};
    for (int j = 0; j < 5; j++) EXPECT_FLOAT_EQ(grow_at<LinePoint>(&r->own_line, j)->speed, want[j]) << j;
}

}  // namespace
