#include "race/roost.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "race/bike.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/world.h"
#include "resources/rng.h"
#include "resources/util.h"
#include "tests/race/bike_fixture.h"
#include "tests/race/course_fixture.h"
#include "tests/race/dynamics_env.h"
#include "tests/race/flat_terrain.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr int ROOST_TEXTURE = 77;

size_t count(const DirtClod* list) {
    size_t n = 0;
    for (; list; list = list->next) n++;
    return n;
}

// The 400 clods with billboards of their own over a flat field at height 2
// that can be dug (shaded), as a loaded track has them, and an empty sky.
struct Roost : ::testing::Test {
    TestTerrain ground{5, 4, 2.0f};  // extent 256
    std::vector<uint8_t> shading, shadows;
    int saved_frequency = args_roost_frequency;
    float saved_erode = args_erode;
    std::vector<dBodyID> bodies;
    std::vector<Bike*> bikes;

    void SetUp() override {
        Terrain* t = ground.get();
        shading.assign(3 * t->size * t->size, 128);
        shadows.assign(t->size * t->size, 0);
        t->shading = shading.data();
        t->shadows = shadows.data();
        objects_init();
        track_roost_texture = ROOST_TEXTURE;
        for (DirtClod& c : roost_clods) {
            c = DirtClod{};
            c.billboard = int(billboard_add(0, 0, 0, 1, 1, nullptr));
        }
        roost_reset();
        args_roost_frequency = 100;
        args_erode = 0;
    }
    void TearDown() override {
        for (Bike* b : bikes) std::free(b);
        for (dBodyID b : bodies) dBodyDestroy(b);
        for (DirtClod& c : roost_clods) c = DirtClod{};
        roost_active = roost_free = nullptr;
        objects_free();
        track_roost_texture = 0;
        args_roost_frequency = saved_frequency;
        args_erode = saved_erode;
    }

    const Billboard& billboard(const DirtClod* c) { return *billboard_at(size_t(c->billboard)); }

    // A wheel of radius 1 whose centre stands 1 ft above its contact point
    // on the ground, with the contact fields a tick's ground contacts leave.
    void touch(BikeWheel* w, float x, float z, const float v[3], float depth = 0.05f) {
        dBodyID b = dBodyCreate(world_physics);
        bodies.push_back(b);
        w->body = b;
        w->axle[0] = 1;
        w->ring_radius = 0.8f;
        w->tube_radius = 0.2f;
        dBodySetPosition(b, x, 2 + 1 - depth, z);
        dBodySetLinearVel(b, v[0], v[1], v[2]);
        const float pos[3] = {x, 2 - depth, z}, up[3] = {0, 1, 0};
        for (int i = 0; i < 3; i++) {
            w->contact_pos[i] = pos[i];
            w->contact_vel[i] = v[i];
            w->contact_normal[i] = up[i];
        }
        w->contact_depth = depth;
    }
    Bike* sliding_bike(float speed) {
        Bike* b = static_cast<Bike*>(xcalloc(1, sizeof(Bike)));
        bikes.push_back(b);
        const float v[3] = {0, 0, speed};
        touch(&b->front_wheel, 40, 40, v);
        touch(&b->rear_wheel, 40, 44, v);
        return b;
    }
};

// The game's generator is the standard MT19937: the tests follow its draws.
TEST_F(Roost, EachTickOneDrawDecidesAndEveryThrowingWheelDrawsFourMore) {
    struct Case {
        int frequency;
        double rate;  // chance of a throwing tick
    } cases[] = {{0, 0.01}, {37, 0.38}, {100, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        args_roost_frequency = c.frequency;
        Bike* bike = sliding_bike(20);
        rng_seed(99);
        std::mt19937 mirror(99);
        const int ticks = 4000;
        int throwing = 0;
        for (int t = 0; t < ticks; t++) {
            roost_reset();
            roost_emit_bike(bike, 1);
            bool expect = mirror() % 100u <= unsigned(c.frequency);
            if (expect) {
                throwing++;
                mirror.discard(8);
            }
            ASSERT_EQ(count(roost_active), expect ? 2u : 0u) << "tick " << t;
        }
        EXPECT_EQ(rng_next(), mirror());
        EXPECT_NEAR(double(throwing) / ticks, c.rate, 0.015);
    }
}

TEST_F(Roost, OnlyAPatchSlidingAtTwoFeetPerSecondOnTheGroundThrows) {
    struct Case {
        float speed, depth;
        bool throws;
    } cases[] = {{2.0f, 0.05f, true}, {1.99f, 0.05f, false}, {30.0f, 0.0f, false}, {-2.0f, 0.3f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        roost_reset();
        BikeWheel w{};
        const float v[3] = {0, 0, c.speed};
        touch(&w, 30, 30, v, c.depth);
        w.contact_depth = c.depth;
        rng_seed(5);
        std::mt19937 mirror(5);
        roost_emit_wheel(&w, 1);
        EXPECT_EQ(count(roost_active), c.throws ? 1u : 0u);
        // A wheel that does not throw draws nothing.
        mirror.discard(c.throws ? 4 : 0);
        EXPECT_EQ(rng_next(), mirror());
    }
}

// Launch: the sliding velocity without its part toward the wheel centre,
// lifted by the spin of a wheel whose patch runs against its travel, at the
// patch's speed with a small random spread.
TEST_F(Roost, LaunchFollowsThePatchAndTheSpinLiftsIt) {
    struct Case {
        const char* name;
        float vel[3];     // patch velocity
        float body[3];    // wheel body's linear velocity
        float spin;       // angular velocity about x
        float depth;
        uint8_t amount;
    } cases[] = {
        {"rolling", {0, 3, 10}, {0, 0, 10}, 0, 0.05f, 0},     // the part toward the centre is dropped
        {"spinning", {0, 0, 10}, {0, 0, -5}, 30, 0.2f, 102},  // patch against travel: m = |w|
        {"spin, patch with travel", {0, 0, 10}, {0, 0, 5}, 30, 0.2f, 102},
    };
    const float k = 1.0f / 16777215.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        roost_reset();
        BikeWheel w{};
        touch(&w, 64, 80, c.vel, c.depth);
        dBodySetLinearVel(w.body, c.body[0], c.body[1], c.body[2]);
        dBodySetAngularVel(w.body, c.spin, 0, 0);
        rng_seed(21);
        std::mt19937 mirror(21);
        float u[4];
        for (float& x : u) x = float(mirror() & 0xFFFFFFu) * k;
        roost_emit_wheel(&w, 1);
        ASSERT_EQ(count(roost_active), 1u);
        const DirtClod* clod = roost_active;

        const float speed = std::sqrt(c.vel[0] * c.vel[0] + c.vel[1] * c.vel[1] + c.vel[2] * c.vel[2]);
        const bool against = c.body[2] * c.vel[2] + c.body[1] * c.vel[1] <= 0;
        const float m = against ? std::fabs(c.spin) : 0.0f;
        float dir[3] = {c.vel[0], u[0] * m, c.vel[2]};  // the centre is straight up
        const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        const float got[3] = {clod->vx, clod->vy, clod->vz};
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(got[i], speed * (dir[i] / len + (u[1 + i] - 0.5f) * 0.125f), 1e-4) << i;
        EXPECT_FLOAT_EQ(clod->x, 64);
        EXPECT_FLOAT_EQ(clod->z, 80);
        EXPECT_FLOAT_EQ(clod->y, 2 + 1.0f / 1024);
        EXPECT_EQ(clod->amount, c.amount);
        const Billboard& b = billboard(clod);
        EXPECT_EQ(b.texture, ROOST_TEXTURE);
        EXPECT_EQ(b.height, 0.25f);
        EXPECT_EQ(b.a, 255);
        EXPECT_EQ(b.y, clod->y);
    }
}

TEST_F(Roost, AClodThrownStraightUpFliesTwoSecondsGrowingAndFadingAndLandsHidden) {
    const float p[3] = {100, 2 + 1.0f / 1024, 100}, v[3] = {0, 32, 0};
    ASSERT_EQ(roost_spawn(p, v, 0), 1);
    DirtClod* clod = roost_active;
    EXPECT_EQ(count(roost_free), ROOST_CLOD_COUNT - 1);
    roost_update();
    // The position moves with the velocity from before this tick's gravity.
    EXPECT_FLOAT_EQ(clod->y, p[1] + 32 * world_tick_seconds);
    EXPECT_FLOAT_EQ(clod->vy, 32 - 32 * world_tick_seconds);
    int ticks = 1;
    for (; roost_active && ticks < 1000; ticks++) {
        if (ticks == 128) {
            EXPECT_FLOAT_EQ(billboard(clod).height, 4.25f);
            EXPECT_EQ(billboard(clod).y, clod->y);
        }
        roost_update();
    }
    EXPECT_NEAR(ticks * world_tick_seconds, 2.0, 3 * world_tick_seconds);
    EXPECT_EQ(roost_free, clod);
    EXPECT_EQ(count(roost_free), ROOST_CLOD_COUNT);
    // Hidden both ways; the alpha stopped above 0 while it flew.
    EXPECT_EQ(billboard(clod).texture, 0);
    EXPECT_EQ(billboard(clod).height, 0);
    EXPECT_GE(billboard(clod).a, 1);
    EXPECT_LE(billboard(clod).a, 2);
}

TEST_F(Roost, AnEmptyPoolThrowsNothingUntilAClodLands) {
    const float p[3] = {50, 3, 50}, up[3] = {0, 1, 0}, fall[3] = {0, -256, 0};
    for (size_t i = 0; i + 1 < ROOST_CLOD_COUNT; i++) ASSERT_EQ(roost_spawn(p, up, 0), 1);
    ASSERT_EQ(roost_spawn(p, fall, 0), 1);  // the newest lands in the first update
    EXPECT_EQ(roost_free, nullptr);
    EXPECT_EQ(roost_spawn(p, up, 0), 0);
    EXPECT_EQ(count(roost_active), ROOST_CLOD_COUNT);
    roost_update();
    EXPECT_EQ(count(roost_free), 1u);
    EXPECT_EQ(roost_spawn(p, up, 0), 1);
    roost_reset();
    EXPECT_EQ(count(roost_free), ROOST_CLOD_COUNT);
    EXPECT_EQ(roost_active, nullptr);
    EXPECT_EQ(roost_free, &roost_clods[0]);
}

TEST_F(Roost, ClodsWithoutAValidBillboardStillFlyAndLand) {
    roost_clods[0].billboard = -1;
    roost_clods[1].billboard = 1 << 20;
    const float p[3] = {50, 3, 50}, v[3] = {1, 0, 0};
    ASSERT_EQ(roost_spawn(p, v, 0.1f), 1);
    ASSERT_EQ(roost_spawn(p, v, 0.1f), 1);
    for (int t = 0; t < 200 && roost_active; t++) roost_update();
    EXPECT_EQ(count(roost_free), ROOST_CLOD_COUNT);
}

TEST_F(Roost, WithoutErodeTheGroundNeverChanges) {
    args_erode = 0;
    const float p[3] = {120, 2 + 1.0f / 1024, 120}, v[3] = {3, 20, 0};
    ASSERT_EQ(roost_spawn(p, v, 0.25f), 1);
    EXPECT_EQ(roost_active->amount, 255);
    while (roost_active) roost_update();
    const Terrain* t = ground.get();
    for (size_t i = 0; i < t->size * t->size; i++) ASSERT_EQ(t->heights[i], 2.0f) << i;
    EXPECT_EQ(shading, std::vector<uint8_t>(shading.size(), 128));
}

// With --erode 1 a clod of 0.1 ft digs that much where it leaves and piles
// it where it lands, each spread over the vertices around its spot.
TEST_F(Roost, WithErodeAClodDigsWhereItLeavesAndPilesWhereItLands) {
    Terrain* t = ground.get();
    args_erode = 1;
    const float cell = t->cell;
    // Sum of the height changes of one sign, and whether every such vertex
    // lies within two cells of (x, z).
    auto moved = [&](int sign, float x, float z, bool* near) {
        double sum = 0;
        *near = true;
        for (size_t j = 0; j < t->size; j++)
            for (size_t i = 0; i < t->size; i++) {
                double d = t->heights[i + t->size * j] - 2.0;
                if (d * sign <= 0) continue;
                sum += d;
                *near &= std::fabs(float(i) * cell - x) <= 2 * cell && std::fabs(float(j) * cell - z) <= 2 * cell;
            }
        return sum;
    };
    const float p[3] = {10 * cell, 2 + 1.0f / 1024, 10 * cell}, v[3] = {40, 16, 0};
    ASSERT_EQ(roost_spawn(p, v, 0.1f), 1);
    EXPECT_EQ(roost_active->amount, 102);
    bool near = false;
    EXPECT_NEAR(moved(-1, p[0], p[2], &near), -0.1, 1e-4);
    EXPECT_TRUE(near);
    EXPECT_EQ(moved(1, p[0], p[2], &near), 0);
    DirtClod* clod = roost_active;
    while (roost_active) roost_update();
    EXPECT_GT(clod->x, p[0] + 30);  // about a second in the air at 40 ft/s
    EXPECT_NEAR(moved(1, clod->x, clod->z, &near), 0.1, 1e-4);
    EXPECT_TRUE(near);
    EXPECT_NEAR(moved(-1, p[0], p[2], &near), -0.1, 1e-4);
}

// Nothing that is not a number reaches the ground, the scene or an int.
TEST_F(Roost, HostileValuesThrowNothing) {
    const float ok[3] = {50, 3, 50}, bad[3] = {50, NaN, 50};
    const float inf[3] = {0, std::numeric_limits<float>::infinity(), 0};
    EXPECT_EQ(roost_spawn(bad, ok, 0), 0);
    EXPECT_EQ(roost_spawn(ok, bad, 0), 0);
    EXPECT_EQ(roost_spawn(ok, inf, 0), 0);
    EXPECT_EQ(count(roost_free), ROOST_CLOD_COUNT);
    args_erode = NaN;
    ASSERT_EQ(roost_spawn(ok, ok, NaN), 1);
    EXPECT_EQ(roost_active->amount, 0);
    ASSERT_EQ(roost_spawn(ok, ok, 1e30f), 1);
    EXPECT_EQ(roost_active->amount, 255);
    const Terrain* t = ground.get();
    for (size_t i = 0; i < t->size * t->size; i++) ASSERT_EQ(t->heights[i], 2.0f) << "erode NaN digs nothing";

    // Wheels with speeds or spins that are not numbers.
    struct Case {
        float vel[3];
        float spin;
    } cases[] = {{{NaN, 0, 10}, 0}, {{0, 0, 1e30f}, 0}, {{0, 0, 10}, NaN}, {{0, 0, -10}, NaN}};
    rng_seed(3);
    for (const Case& c : cases) {
        BikeWheel w{};
        touch(&w, 70, 70, c.vel, 0.2f);
        dBodySetLinearVel(w.body, 0, 0, -1);  // patch against travel: the spin counts
        dBodySetAngularVel(w.body, c.spin, 0, 0);
        roost_emit_wheel(&w, 1);
    }
    for (const DirtClod* c = roost_active; c; c = c->next) {
        EXPECT_TRUE(std::isfinite(c->vx) && std::isfinite(c->vy) && std::isfinite(c->vz));
        EXPECT_TRUE(std::isfinite(c->x) && std::isfinite(c->y) && std::isfinite(c->z));
    }

    // A clod fast enough to leave the finite world goes back to the pool
    // without landing anywhere.
    roost_reset();
    const float huge[3] = {3e38f, 3e38f, 0};
    ASSERT_EQ(roost_spawn(ok, huge, 0.25f), 1);
    for (int t = 0; t < 2000 && roost_active; t++) roost_update();
    EXPECT_EQ(roost_active, nullptr);
    EXPECT_EQ(count(roost_free), ROOST_CLOD_COUNT);
}

// --- replayed riders in the world tick ---

// A replayed rider has no ground contacts of its own: the roost's probe
// gives its wheels their contacts, which race progress reads to record its
// line points as on the ground (positive speed) or in the air (negative).
struct ReplayedRider : bike_fixture::BikeTest {
    TestTerrain ground{5, 4, 0.0f};
    int saved_frequency = args_roost_frequency;
    void SetUp() override {
        objects_init();
        track_roost_texture = ROOST_TEXTURE;
        for (DirtClod& c : roost_clods) c.billboard = int(billboard_add(0, 0, 0, 1, 1, nullptr));
        roost_reset();
        coursefix::set_default_course();
        world_tick_count = 0;
        race_start_tick = 0;
        args_roost_frequency = 100;
        rng_seed(1);
    }
    void TearDown() override {
        bike_fixture::BikeTest::TearDown();
        gates_free();
        for (DirtClod& c : roost_clods) c = DirtClod{};
        roost_active = roost_free = nullptr;
        objects_free();
        world_tick_count = 0;
        args_roost_frequency = saved_frequency;
    }
};

TEST_F(ReplayedRider, WheelsOnTheGroundRecordPositiveSpeedsInTheAirNegative) {
    if (!bike_fixture::have_bike_shapes()) GTEST_SKIP() << "no generated bike shapes";
    Bike* bike = place(3, SLOT_PLAYBACK, 60, -0.05f, 60);  // tyres a little into the ground
    ASSERT_NE(bike, nullptr);
    bike_disable_bodies(bike);
    for (dBodyID b : bike->bodies) dBodySetLinearVel(b, 0, 0, -30);
    bike->front_wheel.contact_depth = bike->rear_wheel.contact_depth = 0;

    world_step();
    EXPECT_GT(bike->front_wheel.contact_depth, 0);
    EXPECT_GT(bike->rear_wheel.contact_depth, 0);
    EXPECT_NEAR(bike->rear_wheel.contact_vel[2], -30, 1e-3);
    EXPECT_NEAR(bike->rear_wheel.contact_pos[1], -bike->rear_wheel.contact_depth, 1e-3);  // flat ground at 0
    EXPECT_EQ(count(roost_active), 2u);  // sliding at 30 ft/s: both wheels throw
    ASSERT_EQ(bike->recording[0].count, 1u);
    EXPECT_NEAR(grow_at<LinePoint>(&bike->recording[0], 0)->speed, 30, 1e-3);

    bike_translate(bike, 0, 3, 0);
    const dReal lifted = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME])[1];
    world_tick_count = 32;
    world_step();
    EXPECT_EQ(bike->front_wheel.contact_depth, 0);
    EXPECT_EQ(bike->rear_wheel.contact_depth, 0);
    ASSERT_EQ(bike->recording[0].count, 2u);
    EXPECT_NEAR(grow_at<LinePoint>(&bike->recording[0], 1)->speed, -30, 1e-3);
    // The step leaves the replayed bike where its record put it.
    EXPECT_EQ(dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME])[1], lifted);
}

}  // namespace
