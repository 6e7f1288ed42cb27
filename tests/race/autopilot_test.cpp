#include "race/autopilot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "race/autopilot_drive.h"
#include "race/bike.h"
#include "race/bike_control.h"
#include "race/contact.h"
#include "race/lines.h"
#include "race/lines_plan.h"
#include "race/race.h"
#include "race/world.h"
#include "resources/rng.h"
#include "tests/race/bike_fixture.h"
#include "tests/race/course_fixture.h"
#include "tests/race/lines_fixture.h"
#include "tests/race/dynamics_env.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

class BrackmoorRobots : public bike_fixture::BikeTest {
protected:
    void SetUp() override {
        if (!bike_fixture::have_bike_shapes() || !bike_fixture::have_brackmoor_lines())
            GTEST_SKIP() << "no generated brackmoor";
        track_name = "brackmoor";
        track_load();
        ASSERT_TRUE(track_loaded);
        world_tick_count = 0;
        race_flagger_tick = 640;
        race_start_tick = 1792;
        for (size_t k = 0; k < gates_start_count; k++) gates_start_bar_angles[k] = 1;
        rng_seed(7);
    }
    void TearDown() override {
        bike_fixture::BikeTest::TearDown();
        lines_loaded_skill = -1;
        if (track_loaded) track_unload();
        world_tick_count = 0;
        race_start_tick = 0;
    }
    void read_lines(int skill) {
        lines_loaded_skill = skill;
        lines_read_file();
        lines_prune();
        lines_plan_all();
        lines_forget_use();
    }
    Bike* robot(int k, const char* personality = "pello") {
        Bike* b = on_start_place(k, SLOT_ROBOT);
        autopilot_set_personality(b, personality);
        return b;
    }
};


float speed_of(const Bike* b) { return float(std::sqrt(dCalcVectorLengthSquare3(dBodyGetLinearVel(b->bodies[0])))); }

// The start on a fixed seed: throttle blips before the flagger, the bike held
// in second gear, the reaction delay of the personality after the gate drop,
// then the clutch out over a quarter second.
TEST_F(BrackmoorRobots, StartProcedure) {
    read_lines(1);
    Bike* b = robot(0, "quenn");
    float h = world_tick_seconds;
    int blips = 0, last_throttle = 0;
    float launch = -1, clutch_in = -1;
    for (int t = 0; t < race_start_tick + 3 * 128; t++) {
        world_step();
        float now = float(world_tick_count - 1) * h;
        if (world_tick_count - 1 < race_flagger_tick) {
            int on = b->throttle > 0.5f;
            blips += on && !last_throttle;
            last_throttle = on;
            ASSERT_EQ(b->gear, 1);
            ASSERT_EQ(b->clutch, 0);
            ASSERT_EQ(b->front_brake, 1);
            ASSERT_FALSE(b->assists & ASSIST_AUTO_SHIFT);
        } else if (world_tick_count - 1 < race_start_tick) {
            ASSERT_EQ(b->clutch, 0) << now;
        } else {
            if (launch < 0 && b->clutch > 0) launch = now;
            if (clutch_in < 0 && b->clutch >= 1) clutch_in = now;
        }
    }
    // Blips of 0.25 .. 0.75 s every 2 .. 2.5 s over the first 5 s.
    EXPECT_GE(blips, 1);
    EXPECT_LE(blips, 3);
    float ts = float(race_start_tick) * h;
    EXPECT_GE(launch, ts);
    EXPECT_LE(launch, ts + 0.1f + 2 * h);
    EXPECT_NEAR(clutch_in - launch, 0.25f, 2 * h);
    EXPECT_GT(speed_of(b), 20);
    EXPECT_TRUE(b->assists & ASSIST_AUTO_SHIFT);
}

// Without a cached line a robot stands with both brakes on and a foot down.
TEST_F(BrackmoorRobots, NoLineStandsWithBrakesOn) {
    Bike* b = robot(3);
    for (int t = 0; t < 128 * 20; t++) world_step();
    EXPECT_EQ(b->own_line.count, 0u);
    EXPECT_EQ(b->throttle, 0);
    EXPECT_EQ(b->front_brake, 1);
    EXPECT_EQ(b->rear_brake, 1);
    EXPECT_EQ(b->dab_input, 1);
    EXPECT_LT(speed_of(b), 1);
}

// One robot rides a whole lap of brackmoor on each skill's lines.
TEST_F(BrackmoorRobots, RidesALapOnEverySkillsLines) {
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        lines_clear_all();
        read_lines(skill);
        world_tick_count = 0;
        Bike* b = robot(5 + skill * 10);
        int f = int(gates_first_lap_count);
        for (int t = 0; t < 128 * 200 && b->gates_passed < f; t++) world_step();
        EXPECT_GE(b->gates_passed, f);
        const dReal* p = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
        EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[2]));
        // Its line choices were credited as tests of the cached lines.
        int tests = 0;
        for (size_t i = 0; i < lines_segment_count * LINE_ENTRIES; i++) tests += lines_cache[i].tests;
        EXPECT_GT(tests, 0);
        race_bikes[b->slot] = nullptr;
        bike_destroy(b);
    }
}

// A robot stuck away from its line, with only the auto pilot acting (no
// dynamics step): from 19 s it is pushed toward its point and lifted, after
// 40 s it gets a fresh place on its line, and only when that has not helped
// for 60 s since its last headway (or it has been locked against
// another bike for 60 s) is it stood back on its line.
TEST_F(BrackmoorRobots, RecoveryPushesLiftsGivesAFreshPlaceThenPutsBack) {
    read_lines(1);
    Bike* b = robot(2);
    float h = world_tick_seconds;
    world_tick_count = int(40 / h);  // past the start procedure and the first line's grace
    autopilot_think(b);
    ASSERT_GT(b->own_line.count, 10u);
    int n = int(b->own_line.count);
    int since = b->advance_tick;
    ASSERT_EQ(b->headway_tick, since);
    // Far off the line: no point within reach, so no advance.
    bike_translate(b, 0, 0, 150);
    b->stuck_count = 3;
    dBodyID frame = b->bodies[BIKE_BODY_FRAME], front = b->bodies[BIKE_BODY_FRONT_WHEEL];
    auto think_at = [&](float seconds) {
        world_tick_count = since + int(seconds / h);
        dBodySetForce(frame, 0, 0, 0);
        dBodySetForce(front, 0, 0, 0);
        autopilot_think(b);
    };

    think_at(18.9f);
    EXPECT_EQ(dBodyGetForce(frame)[1], 0);
    EXPECT_EQ(dBodyGetForce(front)[0], 0);
    EXPECT_EQ(b->stuck_count, 3);

    int index = b->line_index;
    think_at(19.1f);
    EXPECT_FLOAT_EQ(float(dBodyGetForce(frame)[1]), 16 * b->total_mass);
    const LinePoint* p = grow_at<LinePoint>(&b->own_line, size_t(index));
    const dReal* fw = dBodyGetPosition(front);
    const dReal* push = dBodyGetForce(front);
    EXPECT_EQ(push[1], 0);
    double toward = push[0] * (p->x - fw[0]) + push[2] * (p->z - fw[2]);
    EXPECT_GT(toward, 0) << "pushed toward its point";
    EXPECT_GT(std::hypot(push[0], push[2]), 1000);

    think_at(40.1f);
    // Nothing stands in its way here: the fresh place is the line's nearest
    // point on the ground.
    const dReal* at = dBodyGetPosition(frame);
    int nearest_point = -1;
    double nearest_d = 1e30;
    for (int k = 0; k < n; k++) {
        const LinePoint* q = grow_at<LinePoint>(&b->own_line, size_t(k));
        double d = std::hypot(q->x - at[0], q->z - at[2]);
        if (q->speed >= 0 && d < nearest_d) nearest_d = d, nearest_point = k;
    }
    EXPECT_EQ(b->line_index, nearest_point);
    EXPECT_EQ(b->fresh_tick, world_tick_count);
    EXPECT_EQ(b->advance_tick, world_tick_count);
    EXPECT_EQ(b->headway_tick, since);
    EXPECT_EQ(b->stuck_count, 3);
    EXPECT_EQ(dBodyGetForce(frame)[1], 0) << "the push starts again 19 s after the fresh place";

    int put_backs = autopilot_put_backs;
    think_at(59.9f);
    EXPECT_EQ(autopilot_put_backs, put_backs);
    think_at(60.1f);
    EXPECT_EQ(autopilot_put_backs, put_backs + 1);
    EXPECT_EQ(b->headway_tick, world_tick_count);
    const dReal* fp = dBodyGetPosition(frame);
    double nearest = 1e9;
    for (size_t k = 0; k < b->own_line.count; k++) {
        const LinePoint* q = grow_at<LinePoint>(&b->own_line, k);
        nearest = std::min(nearest, std::hypot(q->x - fp[0], q->z - fp[2]));
    }
    EXPECT_LT(nearest, 5) << "stood on its line";
    EXPECT_EQ(speed_of(b), 0);

    // Locked against another bike, it is stood back after 60 s in touch,
    // though it keeps advancing now and then.
    bike_translate(b, 0, 0, 150);
    int base = world_tick_count;
    put_backs = autopilot_put_backs;
    for (float s : {0.0f, 59.9f, 60.1f}) {
        world_tick_count = base + int(s / h);
        b->contact_tick = world_tick_count;
        b->advance_tick = b->headway_tick = b->fresh_tick = world_tick_count - 1;
        b->stuck_count = 3;
        autopilot_think(b);
        EXPECT_EQ(autopilot_put_backs, put_backs + (s > 60 ? 1 : 0)) << s;
    }
}

// The fresh place is one the stuck robot can ride to straight: not behind a
// statue, not where another bike stands. It also comes when the robot's
// index has advanced lately but the bike has made no headway for 40 s (a
// bike held against the hay bales inside a hairpin sees the turn's points
// come within reach).
TEST_F(BrackmoorRobots, FreshPlaceIsOneTheRobotCanRideTo) {
    read_lines(1);
    Bike* b = robot(2);
    float h = world_tick_seconds;
    world_tick_count = int(40 / h);
    autopilot_think(b);
    int n = int(b->own_line.count);
    ASSERT_GT(n, 10);
    bike_translate(b, 0, 0, 150);
    dBodyID frame = b->bodies[BIKE_BODY_FRAME];
    const dReal* at = dBodyGetPosition(frame);
    auto point = [&](int k) { return grow_at<LinePoint>(&b->own_line, size_t(k)); };
    auto nearest = [&]() {
        int best = -1;
        double best_d = 1e30;
        for (int k = 0; k < n; k++) {
            double d = std::hypot(point(k)->x - at[0], point(k)->z - at[2]);
            if (point(k)->speed >= 0 && d < best_d) best_d = d, best = k;
        }
        return best;
    };
    // from the bike's frame to the way from it to point k, for (x, z)
    auto off_way = [&](int k, float x, float z) {
        double dx = point(k)->x - at[0], dz = point(k)->z - at[2];
        double t = std::clamp(((x - at[0]) * dx + (z - at[2]) * dz) / (dx * dx + dz * dz), 0.0, 1.0);
        return std::hypot(at[0] + dx * t - x, at[2] + dz * t - z);
    };
    auto fresh_place = [&](int stalled_ticks) {
        b->stuck_count = 3;
        b->advance_tick = b->headway_tick = world_tick_count - stalled_ticks;
        b->fresh_tick = -1;
        autopilot_think(b);
        EXPECT_EQ(b->fresh_tick, world_tick_count);
        return b->line_index;
    };

    // A cross of spheres 20 ft wide halfway to the nearest point.
    int k0 = nearest();
    ASSERT_GE(k0, 0);
    float mx = (float(at[0]) + point(k0)->x) / 2, mz = (float(at[2]) + point(k0)->z) / 2;
    std::string shp = bike_fixture::DataEnvironment::scratch("cross.shp");
    std::string text = "42\n";
    for (int i = -10; i <= 10; i++)
        text += std::to_string(i) + " 1 0 0.5 0.5 6000 400\n0 1 " + std::to_string(i) + " 0.5 0.5 6000 400\n";
    testenv::write_file(shp, text);
    statue_add(mx, 0, mz, 0, nullptr, nullptr, shp.c_str());
    statue_grid_rebuild();
    world_tick_count += int(1 / h);
    int k1 = fresh_place(int(40.1f / h));
    EXPECT_NE(k1, k0);
    EXPECT_GT(off_way(k1, mx, mz), 2.5) << "its way misses the statue";
    EXPECT_GT(std::hypot(point(k1)->x - at[0], point(k1)->z - at[2]),
              std::hypot(point(k0)->x - at[0], point(k0)->z - at[2]));

    // Another robot standing on that place: a third one is chosen, and the
    // way to it passes the robot too.
    Bike* other = robot(3);
    bike_translate(other, point(k1)->x - float(dBodyGetPosition(other->bodies[BIKE_BODY_FRAME])[0]), 0,
                   point(k1)->z - float(dBodyGetPosition(other->bodies[BIKE_BODY_FRAME])[2]));
    world_tick_count += int(1 / h);
    int k2 = fresh_place(int(40.1f / h));
    EXPECT_NE(k2, k0);
    EXPECT_NE(k2, k1);
    const dReal* op = dBodyGetPosition(other->bodies[BIKE_BODY_FRAME]);
    EXPECT_GT(off_way(k2, float(op[0]), float(op[2])), 5.5);

    // Advanced a second ago, but no headway for 40 s: a fresh place all the
    // same; with headway 39 s ago, none.
    world_tick_count += int(1 / h);
    b->stuck_count = 3;
    b->advance_tick = world_tick_count - int(1 / h);
    b->headway_tick = world_tick_count - int(40.1f / h);
    b->fresh_tick = -1;
    autopilot_think(b);
    EXPECT_EQ(b->fresh_tick, world_tick_count);
    EXPECT_EQ(b->advance_tick, world_tick_count);
    world_tick_count += int(1 / h);
    b->advance_tick = world_tick_count - int(1 / h);
    b->headway_tick = world_tick_count - int(39 / h);
    int before = b->fresh_tick;
    autopilot_think(b);
    EXPECT_EQ(b->fresh_tick, before);
}


// A bike ahead is seen where it is when the robot rides: moved aside within
// the same tick it no longer slows the robot, moved back it does again.
TEST_F(BrackmoorRobots, ABikeAheadIsAvoidedWhereItIsNow) {
    read_lines(1);
    Bike* a = robot(2);
    const float h = world_tick_seconds;
    world_tick_count = int(40 / h);
    race_start_tick = world_tick_count - int(10 / h);  // avoidance at full weight
    autopilot_think(a);
    ASSERT_GT(a->own_line.count, 10u);
    // Rolling at 3 ft/s on its wheels; a bike 6 ft ahead.
    a->rear_wheel.contact_depth = a->front_wheel.contact_depth = 0.1f;
    const dReal* r = dBodyGetRotation(a->bodies[BIKE_BODY_FRAME]);
    const float fx = -float(r[2]), fz = -float(r[10]);
    for (dBodyID body : a->bodies) dBodySetLinearVel(body, 3 * fx, 0, 3 * fz);
    Bike* b = robot(3);
    const dReal* pa = dBodyGetPosition(a->bodies[BIKE_BODY_FRAME]);
    const dReal* pb = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
    bike_translate(b, float(pa[0] - pb[0]) + 6 * fx, 0, float(pa[2] - pb[2]) + 6 * fz);
    // Creeping at 45 degrees to the robot's path, to its side sx, sz.
    const float sx = -fz, sz = fx;
    for (dBodyID body : b->bodies) dBodySetLinearVel(body, 0.35f * (fx + sx), 0, 0.35f * (fz + sz));

    const Bike saved = *a;
    auto drive = [&] {
        autopilot_drive(a);
        std::vector<float> inputs = {a->throttle, a->front_brake, a->rear_brake, a->steer, a->clutch};
        *a = saved;
        return inputs;
    };
    const std::vector<float> ahead = drive();
    // 10 ft to the side: still near, but out of the robot's path.
    bike_translate(b, 10 * sx, 0, 10 * sz);
    const std::vector<float> aside = drive();
    race_bikes[3] = nullptr;
    const std::vector<float> alone = drive();
    race_bikes[3] = b;
    bike_translate(b, -10 * sx, 0, -10 * sz);
    const std::vector<float> back = drive();
    ASSERT_NE(ahead, alone) << "the bike ahead slows the robot";
    EXPECT_EQ(aside, alone);
    EXPECT_EQ(back, ahead);
}

// --- choosing and splicing lines on a hand-built cache ---

class LineChoice : public ::testing::Test {
protected:
    linesfix::Cache cache{1, 1};
    void SetUp() override {
        world_tick_count = 10000;
        race_standings_count = 0;
        // Segment 0: three lines 20 ft ahead of the bikes, heading -z; line 2
        // ends within 3 ft of line 0.
        for (int i = 0; i < 3; i++) {
            LineCacheEntry& e = linesfix::entry(0, size_t(i));
            linesfix::arc(e, 0, 0, 0, 0, 0, 30);
            for (int k = 0; k < 30; k++) {
                e.points[k].x = 100 + float(i == 1 ? 12 : 0) + (i == 2 ? float(k) * 0.05f : 0);
                e.points[k].z = 80 - float(k) * 10;
            }
        }
        linesfix::arc(linesfix::entry(1, 0), 0, 0, 0, 0, 0, 10);
    }
    void TearDown() override {
        for (Bike* b : bikes) {
            race_bikes[b->slot] = nullptr;
            coursefix::free_bike(b);
        }
        world_tick_count = 0;
    }
    Bike* bike_at(float x, float z) {
        Bike* b = coursefix::new_bike(int(bikes.size()));
        coursefix::add_bodies(b);
        dBodySetPosition(b->bodies[BIKE_BODY_FRAME], x, 2, z);
        b->personality = 1;
        bikes.push_back(b);
        return b;
    }
    std::vector<Bike*> bikes;
};

TEST_F(LineChoice, FirstLineIsSplicedFromTheBike) {
    Bike* b = bike_at(100, 100);
    autopilot_choose_line(b);
    ASSERT_EQ(b->own_line.count, 35u);  // five copies of the first point, then the line
    EXPECT_EQ(b->next_segment, 1);
    EXPECT_EQ(b->line_ids[0], linesfix::entry(0, 0).id);
    // The junction curves out of the bike's heading (-z) from the bike.
    const LinePoint* p = grow_at<LinePoint>(&b->own_line, 2);
    EXPECT_NEAR(p->x, 100, 0.01);
    EXPECT_LT(p->z, 100);
    EXPECT_GT(p->z, 80);
    // The look-ahead starts at the first point more than 10 ft from the first
    // (the unsmoothed copy of the line's start), the stuck timers not before
    // 30 s after the reset (nor in the past).
    EXPECT_EQ(b->line_index, 1);
    EXPECT_EQ(b->advance_tick, 10000);
    world_tick_count = 5;
    Bike* c = bike_at(100, 100);
    autopilot_choose_line(c);
    EXPECT_EQ(c->advance_tick, int(30 / world_tick_seconds));
}

TEST_F(LineChoice, LinesTakenInTheLastThreeSecondsLoseTheirWeight) {
    Bike* a = bike_at(106, 100);
    Bike* b = bike_at(106, 100);
    autopilot_choose_line(a);
    int first = a->line_ids[0];
    EXPECT_EQ(linesfix::entry(0, 0).last_used_tick, 10000);
    EXPECT_EQ(linesfix::entry(0, 2).last_used_tick, 10000);  // ends beside the chosen one
    EXPECT_LT(linesfix::entry(0, 1).last_used_tick, 0);
    autopilot_choose_line(b);
    EXPECT_NE(b->line_ids[0], first);
    EXPECT_EQ(b->line_ids[0], linesfix::entry(0, 1).id);
}

TEST_F(LineChoice, ASegmentWithoutLinesOffersNoChoice) {
    Bike* b = bike_at(100, 100);
    b->next_segment = 1;
    lines_entry_clear(&linesfix::entry(1, 0));
    autopilot_choose_line(b);
    EXPECT_EQ(b->own_line.count, 0u);
    EXPECT_EQ(b->next_segment, 1);
}

// --- riding control without a track ---

TEST(AutopilotDrive, TurnRadiusTowardAPoint) {
    Bike b{};
    b.bodies[BIKE_BODY_FRAME] = dBodyCreate(world_physics);
    dBodySetPosition(b.bodies[BIKE_BODY_FRAME], 10, 0, 10);
    float axes[9];
    autopilot_velocity_frame(&b, axes);  // at rest: Z = (0, 0, 1), X = (1, 0, 0)
    EXPECT_FLOAT_EQ(axes[0], 1);
    EXPECT_FLOAT_EQ(axes[8], 1);
    const struct {
        float x, z, lean_radius, expect;
    } cases[] = {
        {15, 20, 100, 10},     // behind, to the right
        {5, 20, 100, -10},     // behind, to the left
        {10, 10, 100, 10},     // on the bike: not ahead
        {10, -90, 1000000, 0},  // straight ahead: a huge radius (checked below)
    };
    for (auto& k : cases) {
        float t[3] = {k.x, 0, k.z};
        float r = autopilot_turn_radius(&b, t, k.lean_radius, axes);
        if (k.expect != 0)
            EXPECT_FLOAT_EQ(r, k.expect) << k.x << " " << k.z;
        else
            EXPECT_GT(std::fabs(r), 10000) << r;
    }
    // A point ahead and right on a bike holding no turn: the circle from
    // the bike along its heading through 3 T - 2 Q.
    float t[3] = {20, 0, -10};
    float r = autopilot_turn_radius(&b, t, 1000000, axes);
    EXPECT_GT(r, 0);
    EXPECT_LT(r, 60);
    dBodyDestroy(b.bodies[BIKE_BODY_FRAME]);
}

TEST(AutopilotDrive, BoxCornersInOrder) {
    float axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float c[3] = {5, 0, 7};
    float out[4][3];
    autopilot_box_corners(out, c, axes, -2, -10, 2, 4);
    const float expect[4][2] = {{3, -3}, {3, 11}, {7, 11}, {7, -3}};
    for (int k = 0; k < 4; k++) {
        EXPECT_FLOAT_EQ(out[k][0], expect[k][0]);
        EXPECT_FLOAT_EQ(out[k][2], expect[k][1]);
    }
}

TEST(AutopilotDrive, SpeedControlOnTheGround) {
    Bike b{};
    b.rear_wheel.contact_depth = 0.1f;
    b.model.shift_down_rpm = 5000;
    const struct {
        int gear;
        float v, target, rpm, throttle, brake, clutch;
    } cases[] = {
        {2, 10, 20, 0, 1, 0, 1},
        {2, 19.5f, 20, 0, 0.5f, 0, 1},
        {2, 20.25f, 20, 0, 0, 0.25f, 1},
        {2, 30, 20, 0, 0, 1, 1},
        {0, 10, 20, 4000, 1, 0, 0},
        {0, 10, 20, 4500, 1, 0, 0.5f},
        {0, 10, 20, 6000, 1, 0, 1},
    };
    for (auto& k : cases) {
        b.gear = k.gear;
        b.engine_speed = k.rpm * 2 * 3.14159265f / 60;
        autopilot_speed_control(&b, k.v, k.target);
        EXPECT_NEAR(b.throttle, k.throttle, 1e-4) << k.v;
        EXPECT_NEAR(b.front_brake, k.brake, 1e-4) << k.v;
        EXPECT_NEAR(b.rear_brake, k.brake, 1e-4) << k.v;
        EXPECT_NEAR(b.clutch, k.clutch, 1e-3) << k.rpm;
    }
}


// --- the bike ahead against its plain form ---

// A robot A and another bike B without a track: frame bodies placed and set
// moving by hand.
class BikeAhead : public ::testing::Test {
protected:
    Bike* a = nullptr;
    Bike* b = nullptr;
    void SetUp() override {
        a = coursefix::new_bike(0);
        b = coursefix::new_bike(1);
        coursefix::add_bodies(a);
        coursefix::add_bodies(b);
    }
    void TearDown() override {
        autopilot_plain = 0;
        coursefix::free_all_bikes();
    }
    // Moving at speed along heading (radians from +z toward +x): its box
    // turns with the heading.
    static void ride(Bike* x, float speed, float heading) {
        dBodySetLinearVel(x->bodies[BIKE_BODY_FRAME], speed * std::sin(heading), 0, speed * std::cos(heading));
    }
    // The corners of x's box about its own frame position, and its axes.
    static void box(const Bike* x, float speed, float out[4][3], float axes[9]) {
        autopilot_velocity_frame(x, axes);
        const float origin[3] = {0, 0, 0};
        autopilot_box_corners(out, origin, axes, -2, -(4 + speed), 2, 4);
    }
    Bike* ahead(int plain) {
        autopilot_plain = plain;
        Bike* found = autopilot_bike_ahead(a);
        autopilot_plain = 0;
        return found;
    }
};

// Side k of A's box crosses side k of B's exactly when B - A lies inside the
// parallelogram of side k of A less side k of B, so the farthest poses at
// which the boxes meet are corners of the four.  B at the farthest corner of
// each, 1/64 ft inside it and 1/64 ft beyond, and 1/64 ft either side of the
// distance at which the far-bike rejection starts: the fast form finds what
// the plain form finds.  Boxes turned so that their front left corners face
// meet the farthest apart; there the poses reach within 2.5 per cent of the
// rejection distance, so a rejection made more eager than that fails here.
TEST_F(BikeAhead, FarthestMeetingPosesFindWhatThePlainFormFinds) {
    const float e = 1.0f / 64, pi = 3.14159265f;
    const float facing = 100;  // B turned so that the front left corners face
    const struct {
        float v, w, turn;
    } cases[] = {
        {1, 0.5f, facing}, {12, 0.5f, facing}, {60, 8, facing},  {120, 30, facing},  {200, 4, facing},
        {20, 10, pi / 2},  {20, 10, -pi / 2},  {5, 3, pi / 4},    {5, 3, 3 * pi / 4}, {30, 20, pi - 0.3f},
        {0.5f, 40, -2.5f},
    };
    auto cross = [](const float u[2], const float v[2]) { return u[0] * v[1] - u[1] * v[0]; };
    const float pa[3] = {100, 2, 100};
    float nearest = 0;  // the largest part of the rejection distance B was found at
    for (const auto& c : cases)
        for (float heading : {0.0f, 2.3f}) {
            SCOPED_TRACE(testing::Message() << "v " << c.v << " w " << c.w << " turn " << c.turn << " heading "
                                            << heading);
            dBodySetPosition(a->bodies[BIKE_BODY_FRAME], pa[0], pa[1], pa[2]);
            ride(a, c.v, heading);
            float ca[4][3], cb[4][3], za[9], zb[9];
            box(a, c.v, ca, za);
            float turn = heading + c.turn;
            if (c.turn == facing) {
                ride(b, c.w, 0);
                box(b, c.w, cb, zb);
                turn = std::atan2(ca[0][0], ca[0][2]) + pi - std::atan2(cb[0][0], cb[0][2]);
            }
            ride(b, c.w, turn);
            box(b, c.w, cb, zb);
            // Poses of B about A in x/z, each with what the plain form must
            // find there: B (1), nothing (0), or either (-1).
            struct Pose {
                float x, z;
                int expect;
            };
            std::vector<Pose> poses;
            float far[2] = {0, 0};
            for (int k = 0; k < 4; k++) {
                // The farthest corner: an end of side k of A less an end of
                // side k of B; the parallelogram's edges leave it toward the
                // other ends.
                const float* a0 = ca[k];
                const float* a1 = ca[(k + 1) % 4];
                const float* b0 = cb[k];
                const float* b1 = cb[(k + 1) % 4];
                float corner[2] = {0, 0}, ea[2] = {0, 0}, eb[2] = {0, 0};
                for (const float* p : {a0, a1})
                    for (const float* q : {b0, b1})
                        if (std::hypot(p[0] - q[0], p[2] - q[2]) > std::hypot(corner[0], corner[1])) {
                            const float* po = p == a0 ? a1 : a0;
                            const float* qo = q == b0 ? b1 : b0;
                            corner[0] = p[0] - q[0], corner[1] = p[2] - q[2];
                            ea[0] = po[0] - p[0], ea[1] = po[2] - p[2];
                            eb[0] = q[0] - qo[0], eb[1] = q[2] - qo[2];
                        }
                // In and out along the bisector of the corner's angle; surely
                // inside when well clear of both edges (near parallel sides
                // make a sliver), and then B is found when it lies ahead,
                // surely when well clear of a tie.
                const float la = std::hypot(ea[0], ea[1]), lb = std::hypot(eb[0], eb[1]);
                float bis[2] = {ea[0] / la + eb[0] / lb, ea[1] / la + eb[1] / lb};
                const float lbis = std::hypot(bis[0], bis[1]);
                bis[0] *= e / lbis, bis[1] *= e / lbis;
                const float in[2] = {corner[0] + bis[0], corner[1] + bis[1]};
                const float clear = std::fabs(cross(bis, ea)) / la;
                const float lead = -(in[0] * zb[6] + in[1] * zb[8]) - (in[0] * za[6] + in[1] * za[8]);
                poses.push_back({in[0], in[1], clear > e / 64 && std::fabs(lead) > e / 16 ? lead > 0 : -1});
                poses.push_back({corner[0] - bis[0], corner[1] - bis[1], -1});
                if (std::hypot(corner[0], corner[1]) > std::hypot(far[0], far[1]))
                    far[0] = corner[0], far[1] = corner[1];
            }
            // Beyond the farthest corner of all no parallelogram reaches, nor
            // at the rejection distance.
            const float r = std::hypot(far[0], far[1]);
            poses.push_back({far[0] * (1 + e / r), far[1] * (1 + e / r), 0});
            const float reject = (12 + c.v + c.w) * std::sqrt(1.01f);
            for (float d : {reject - e, reject + e}) poses.push_back({far[0] * d / r, far[1] * d / r, 0});

            for (const Pose& p : poses) {
                dBodySetPosition(b->bodies[BIKE_BODY_FRAME], pa[0] + p.x, pa[1], pa[2] + p.z);
                Bike* plain = ahead(1);
                EXPECT_EQ(ahead(0), plain) << "B at " << p.x << ", " << p.z;
                if (p.expect >= 0) {
                    EXPECT_EQ(plain, p.expect ? b : nullptr) << "B at " << p.x << ", " << p.z;
                }
                if (plain) nearest = std::max(nearest, std::hypot(p.x, p.z) / reject);
            }
        }
    EXPECT_GT(nearest, 0.975f);
}

}  // namespace
