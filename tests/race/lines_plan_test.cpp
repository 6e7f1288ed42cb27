/*
 * Checks how recorded lines are priced, joined end to start and turned into one row of line ids
 * per strategy. Most lines are arcs around one centre, so whether two of them join depends on how
 * close their radii are, and the expected totals can be added by hand. Entries go through the cost
 * and hand-over checks into the chain search, whose cheapest chains become lines_plans. A Cache
 * has to exist before the helpers write entries. The last test covers the point that a robot or a
 * human heads for.
 */
#include "race/lines_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "race/bike.h"
#include "race/lines.h"
#include "race/world.h"
#include "tests/race/dynamics_env.h"
#include "tests/race/lines_fixture.h"

using linesfix::arc;
using linesfix::Cache;
using linesfix::entry;
using linesfix::stats;

namespace {

constexpr float PI = 3.14159265f;
constexpr float CX = 500, CZ = 500;

// A line of lane radius r over the course angles [a0, a1) in 20 points.
LineCacheEntry& lane(size_t seg, size_t i, float r, float a0, float a1, int tests, int mean) {
    LineCacheEntry& e = entry(seg, i);
    // Twenty steps but twenty points, so the last point stops one step short of a1 and a line that
    // starts at a1 continues the arc without a doubled point.
    arc(e, CX, CZ, r, a0, (a1 - a0) / 20, 20);
    stats(e, tests, tests * mean);
    return e;
}

// First lap: a quarter circle into the normal lap's two half circles.  Lane
// 200 costs 1000 + 1000 around the normal lap, lane 210 costs 900 + 1200.
void two_lanes(int tests_200 = 5, int tests_210 = 5) {
    // With the first lap both lanes total 2700, but around the normal lap lane 200 wins by 2000 to
    // 2100. Lane 210 is cheaper in segments 0 and 1, so picking the best line of each segment by
    // itself would give a different plan.
    lane(0, 0, 200, -PI / 2, 0, tests_200, 700);
    lane(0, 1, 210, -PI / 2, 0, tests_210, 600);
    lane(1, 0, 210, 0, PI, tests_210, 900);
    lane(1, 3, 200, 0, PI, tests_200, 1000);
    lane(2, 2, 200, PI, 2 * PI, tests_200, 1000);
    lane(2, 5, 210, PI, 2 * PI, tests_210, 1200);
}

// The plans lie in one flat array, a row of segment ids per strategy: with three segments,
// strategy 2 starts at element 6.
const int* plan_of(int strategy) { return lines_plans + strategy * int(lines_segment_count); }

}  // namespace

TEST(LinesPlan, LineCostByStrategy) {
    struct Case {
        int tests, sum, failures;
        int cost[4];
    };
    // Strategy 0 adds 640 * failures / (tests + failures) to the mean: 640 / 8 = 80 for the fourth
    // row, 640 * 8 / 16 = 320 for the fifth. Strategy 3 ignores times and grows with the number of
    // rides: 2 or 3 rides cost 6000, 5 cost 7000, 8 cost 8000 and 16 cost 9000, so little-tried
    // lines come out cheapest.
    const Case cases[] = {
        {0, 0, 0, {LINE_TIME_NONE, LINE_TIME_NONE, LINE_TIME_NONE, 0}},
        {1, 300, 1, {LINE_TIME_NONE, LINE_TIME_NONE, 300 + 640, 6000}},
        {5, 500, 0, {100, 100, 100, 7000}},
        {7, 700, 1, {100 + 80, 100 + 91, 100 + 320, 8000}},
        {8, 800, 8, {100 + 320, 100 + 365, 100 + 640, 9000}},
        {0, 0, 3, {LINE_TIME_NONE, LINE_TIME_NONE, LINE_TIME_NONE, 6000}},
    };
    for (const Case& k : cases) {
        LineCacheEntry e{};
        e.tests = k.tests;
        e.sum_time = k.sum;
        e.sum_time2 = 99999;  // the one-segment mean counts
        e.failures = k.failures;
        for (int s = 0; s < 4; s++) EXPECT_EQ(lines_line_cost(&e, s), k.cost[s]) << k.tests << " " << s;
        // A strategy number past the last one is priced like strategy 3.
        EXPECT_EQ(lines_line_cost(&e, 17), k.cost[3]);
    }
}

TEST(LinesPlan, CircleCentre) {
    // Three points on a circle of radius 10 around (100, 100). The height is no average; it comes
    // from the first point.
    LinePoint p0{110, 4, 100, 0, 0}, p1{100, 5, 110, 0, 0}, p2{90, 6, 100, 0, 0};
    float c[3];
    lines_circle_center(c, &p0, &p1, &p2);
    EXPECT_NEAR(c[0], 100, 1e-4);
    EXPECT_FLOAT_EQ(c[1], 4);
    EXPECT_NEAR(c[2], 100, 1e-4);
    // Collinear: a million times the chord's perpendicular away.
    LinePoint q0{0, 0, 0, 0, 0}, q1{1, 0, 0, 0, 0}, q2{2, 0, 0, 0, 0};
    lines_circle_center(c, &q0, &q1, &q2);
    EXPECT_FLOAT_EQ(c[0], 0.5f);
    EXPECT_FLOAT_EQ(c[2], -1000000);
}

TEST(LinesPlan, HandOverFollowsTheArc) {
    Cache c(1, 1);
    // Continuing the arc of radius 200 misses the start of lane 201 by 1 ft, which is accepted,
    // and that of lane 202 by 2 ft, which is not.
    LineCacheEntry& from = lane(0, 0, 200, 0, PI / 2, 5, 100);
    LineCacheEntry& next = lane(1, 0, 201, PI / 2, PI, 5, 100);
    EXPECT_TRUE(lines_hands_over(&from, &next));
    LineCacheEntry& wide = lane(1, 1, 202, PI / 2, PI, 5, 100);
    EXPECT_FALSE(lines_hands_over(&from, &wide));
    next.points[0].speed = 40 * 1.07f;
    EXPECT_FALSE(lines_hands_over(&from, &next));
    next.points[0].speed = -40 * 1.06f;  // only the size of a speed counts
    EXPECT_TRUE(lines_hands_over(&from, &next));
    // Three points are needed to fix the circle, so a line of two cannot hand over.
    from.count = 2;
    EXPECT_FALSE(lines_hands_over(&from, &next));

    // Collinear ends: the next line must start within 1.5 ft of the straight.
    LineCacheEntry& straight = entry(0, 1);
    // A radius of 0 puts the points in one spot; arc serves here just to allocate them, and the
    // coordinates are set by hand.
    arc(straight, 0, 0, 0, 0, 0, 3);
    for (int k = 0; k < 3; k++) straight.points[k].x = float(k) * 10;
    LineCacheEntry& on = entry(1, 2);
    arc(on, 0, 0, 0, 0, 0, 2);
    on.points[0].x = 30, on.points[0].z = 1.4f;
    on.points[1].x = 40, on.points[1].z = -1.4f;
    EXPECT_TRUE(lines_hands_over(&straight, &on));
    // The second point of the next line is held to the limit as well: the first still lies at 1.4
    // ft.
    on.points[1].z = 1.6f;
    EXPECT_FALSE(lines_hands_over(&straight, &on));
}

TEST(LinesPlan, ConnectSearchChainsAndChoices) {
    Cache c(1, 2);
    two_lanes();
    // One layer per step of the chain, each a 45 by 45 table indexed by start line and then by end
    // line.
    std::vector<unsigned char> choice(lines_choice_layers() * LINE_ENTRIES * LINE_ENTRIES);
    static int cost[LINE_ENTRIES][LINE_ENTRIES];
    lines_connect_search(choice.data(), cost, 0, 3, 0);
    // Segment 0 over 1 and 2 into segment 3, stored as segment 1.
    EXPECT_EQ(cost[0][3], 700 + 1000 + 1000);
    EXPECT_EQ(cost[1][0], 600 + 900 + 1200);
    EXPECT_EQ(cost[0][0], LINES_NO_CHAIN);
    EXPECT_EQ(cost[2][3], LINES_NO_CHAIN);
    EXPECT_EQ(choice[1 * 2025 + 0 * 45 + 3], 2);  // segment 2 line before line 3
    EXPECT_EQ(choice[0 * 2025 + 0 * 45 + 2], 3);  // segment 1 line before line 2
    EXPECT_EQ(choice[1 * 2025 + 1 * 45 + 0], 5);
    EXPECT_EQ(choice[1 * 2025 + 0 * 45 + 0], LINES_CHOICE_NONE);
    EXPECT_GE(lines_choice_layers(), 4u);
}

TEST(LinesPlan, PlansFollowTheCheapestLap) {
    Cache c(1, 2);
    two_lanes();
    lines_plan_all();
    for (int s = 0; s < 3; s++) {
        SCOPED_TRACE(s);
        EXPECT_EQ(plan_of(s)[0], entry(0, 0).id);
        EXPECT_EQ(plan_of(s)[1], entry(1, 3).id);
        EXPECT_EQ(plan_of(s)[2], entry(2, 2).id);
    }
}

TEST(LinesPlan, LightlyTestedLinesCarryChainsButNeverAppear) {
    Cache c(1, 2);
    two_lanes(3, 5);
    lines_plan_all();
    // Strategies 0 and 1 price the untested lane at a million a line.
    EXPECT_EQ(plan_of(0)[1], entry(1, 0).id);
    EXPECT_EQ(plan_of(0)[2], entry(2, 5).id);
    EXPECT_EQ(plan_of(0)[0], entry(0, 1).id);
    // Strategy 2 rides the lane of three tests: its chain wins, its ids are 0.
    EXPECT_EQ(plan_of(2)[0], 0);
    EXPECT_EQ(plan_of(2)[1], 0);
    EXPECT_EQ(plan_of(2)[2], 0);
}

TEST(LinesPlan, NormalLapOfOneSegment) {
    Cache c(1, 1);
    lane(0, 0, 200, -PI / 2, 0, 5, 100);
    // The cheapest line, but its start is off its own end's arc: no lap.
    LineCacheEntry& bent = lane(1, 0, 200, 0, 1.9f * PI, 5, 500);
    for (int k = 0; k < 2; k++) bent.points[k].x -= 5;
    lane(1, 1, 205, 0, 2 * PI, 5, 2000);               // a lap
    lane(1, 2, 200, 0, 2 * PI, 5, 1500);               // the cheapest lap
    lines_plan_all();
    EXPECT_EQ(plan_of(0)[1], entry(1, 2).id);
    EXPECT_EQ(plan_of(0)[0], entry(0, 0).id);
}

TEST(LinesPlan, NoHandOversLeaveOnlyTheStartEntries) {
    Cache c(1, 2);
    // The radii run from 100 to 340 in steps of 30 ft, so no line reaches another. The first
    // segment of each lap still gets its well-tested line, while segment 2 stays 0.
    for (size_t s = 0; s < 3; s++)
        for (size_t i = 0; i < 3; i++) lane(s, i, 100 + 30 * float(s * 3 + i), 0, 1, i == 0 ? 9 : 2, 100);
    lines_plan_all();
    EXPECT_EQ(plan_of(0)[0], entry(0, 0).id);
    EXPECT_EQ(plan_of(0)[1], entry(1, 0).id);
    EXPECT_EQ(plan_of(0)[2], 0);
    // Four tests are still too few for a line to appear in a plan; the lanes with five do appear.
    lines_segment(0)[0].tests = 4;
    lines_plan_all();
    EXPECT_EQ(plan_of(2)[0], 0);
}

TEST(LinesPlan, TargetPointOfARobotIsOnItsOwnLine) {
    Cache c(1, 1);
    Checkpoint cps[2] = {{1, 2, 3, 0, 0, 1, 10, 0}, {7, 8, 9, 0, 0, 1, 10, 0}};
    int seq[2] = {0, 1};
    gates_checkpoints = cps;
    gates_checkpoint_count = 2;
    gates_lap_sequence = seq;
    gates_first_lap_count = 1;
    gates_normal_lap_count = 1;
    Bike b{};
    b.personality = 2;
    grow_init(&b.own_line, sizeof(LinePoint));
    for (int i = 0; i < 4; i++) {
        LinePoint p{float(i), 0, 10, 30, 0};
        grow_append(&b.own_line, &p);
    }
    float out[3];
    // Index -3 is held at the first point. Past the end of the four points the target is the next
    // gate: position 0 is checkpoint 0 at (1, 3), and position 5 repeats the normal lap, which is
    // checkpoint 1 at (7, 9).
    const struct {
        int index, passed;
        float x, z;
    } cases[] = {{2, 0, 2, 10}, {-3, 0, 0, 10}, {4, 0, 1, 3}, {9, 5, 7, 9}};
    for (auto& k : cases) {
        b.line_index = k.index;
        b.gates_passed = k.passed;
        lines_target_point(&b, out, 0);
        EXPECT_FLOAT_EQ(out[0], k.x) << k.index;
        EXPECT_FLOAT_EQ(out[2], k.z) << k.index;
    }
    grow_free(&b.own_line);

    // A human heads four points along the fastest line of its segment.
    b.personality = 0;
    b.gates_passed = 0;
    b.bodies[BIKE_BODY_FRAME] = dBodyCreate(world_physics);
    LineCacheEntry& slow = entry(0, 0);
    LineCacheEntry& fast = entry(0, 1);
    LineCacheEntry& next = entry(1, 0);
    for (LineCacheEntry* e : {&slow, &fast, &next}) {
        arc(*e, 0, 0, 0, 0, 0, 10);
        for (int i = 0; i < 10; i++) e->points[i].x = float(i) + (e == &next ? 100 : 0);
    }
    fast.rec_time = 400;
    for (int i = 0; i < 10; i++) fast.points[i].z = 10;
    // At x = 2 the nearest point is 2, and four on is 6. At 7.9 it is 8, and 12 runs past the ten
    // points to point 2 of the next line. Nearest to the last point, the target is point 4 of the
    // next line, not 13 - 10 = 3.
    const struct {
        float x, z, ex, ez;
    } human[] = {{2, 10.2f, 6, 10}, {7.9f, 10, 100 + 2, 0}, {9.4f, 10, 100 + 4, 0}};
    for (auto& k : human) {
        dBodySetPosition(b.bodies[BIKE_BODY_FRAME], k.x, 0, k.z);
        lines_target_point(&b, out, 0);
        EXPECT_FLOAT_EQ(out[0], k.ex) << k.x;
        EXPECT_FLOAT_EQ(out[2], k.ez) << k.x;
    }
    dBodyDestroy(b.bodies[BIKE_BODY_FRAME]);
    // The checkpoints and the sequence are local arrays, so the globals must let go of them before
    // the test returns.
    gates_checkpoints = nullptr;
    gates_checkpoint_count = 0;
    gates_lap_sequence = nullptr;
    gates_first_lap_count = gates_normal_lap_count = 0;
}
