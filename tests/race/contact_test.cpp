#include "race/contact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "race/bike_setup.h"
#include "race/contact_geom.h"
#include "race/world.h"
#include "tests/race/bike_fixture.h"
#include "tests/race/contact_forms.h"
#include "tests/race/flat_terrain.h"

namespace {

using bike_fixture::BikeTest;
using bike_fixture::shape_from_text;

// The contact is held by value, so an entry stays readable after the caller's own dContact is
// gone. The two bodies keep the order in which they were handed over, and a null one stands for
// the ground or a fixed object.
struct Seen {
    dContact contact;
    dBodyID first, second;
};
// Kept at namespace scope because the hook signature has no context argument to carry a list.
std::vector<Seen> seen;
void record(const dContact* c, dBodyID first, dBodyID second) { seen.push_back({*c, first, second}); }

// Compared with the whole mode word, so a stray extra flag fails a test. A contact with a friction
// direction has dContactFDir1 added on top.
constexpr int SOFT = 0x3018;
constexpr float h = world_tick_seconds;

// ODE has no spring constants on a contact, so stiffness k and damping are turned into CFM = 1 /
// (k h + damping) and ERP = k h / (k h + damping). Both depend on the step length h, and the sum
// must be positive for them to be usable.
void expect_soft(const dContact& c, float k, float damping) {
    const float inv = (float)(1 / (k * h + damping));
    EXPECT_FLOAT_EQ((float)c.surface.soft_cfm, inv);
    EXPECT_FLOAT_EQ((float)c.surface.soft_erp, k * h * inv);
}

dBodyID sphere_body(float x, float y, float z) {
    dBodyID b = dBodyCreate(world_physics);
    dMass m;
    dMassSetSphereTotal(&m, 1, 0.5);
    dBodySetMass(b, &m);
    dBodySetPosition(b, x, y, z);
    return b;
}

class Contacts : public BikeTest {
protected:
    void SetUp() override {
        seen.clear();
        contact_joint_hook = record;
        wheel_ = {};
        // With ring radius 1 and tube radius 0.25 the tyre's lowest point just reaches the ground
        // at height 0 when the centre is at 1.25. Tests get a chosen depth by using 1.25 - depth.
        wheel_.body = sphere_body(10, 1.25f, 10);
        wheel_.axle[0] = 1;
        wheel_.ring_radius = 1;
        wheel_.tube_radius = 0.25f;
    }
    void TearDown() override {
        contact_joint_hook = nullptr;
        // Joints stay in the group until it is emptied, so this keeps them from reaching the next
        // test. It also comes before the wheel body goes away, along with the feedback storage in
        // wheel_ that its joint writes to.
        dJointGroupEmpty(world_contact_group);
        dBodyDestroy(wheel_.body);
        BikeTest::TearDown();
    }
    BikeWheel wheel_;
    TestTerrain ground_{5, 2, 0.0f};
};

TEST_F(Contacts, WheelSpringGrowsWithDepthUpToTheTubeRadius) {
    struct {
        float depth, k, c;
    } cases[] = {
        {0.001f, 1000, 200},
        {0.125f, 1000 + 24000 * 0.125f, 200 + 2300 * 0.125f},
        {0.4f, 25000, 2500},  // buried deeper than the tube: u is capped at 1
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.depth);
        seen.clear();
        dBodySetPosition(wheel_.body, 10, 1.25f - t.depth, 10);
        ASSERT_EQ(contact_wheel_terrain(ground_.get(), &wheel_, 1), 1);
        ASSERT_EQ(seen.size(), 1u);
        const Seen& s = seen[0];
        float u = std::fmin(t.depth / 0.25f, 1);
        float k = 24000 * u * u * u + 1000, c = 2300 * u * u * u + 200;
        EXPECT_NEAR(k, t.k, 1);
        expect_soft(s.contact, k, c);
        EXPECT_EQ(s.first, wheel_.body);
        EXPECT_EQ(s.second, nullptr);
        EXPECT_NEAR(s.contact.geom.depth, t.depth, 1e-4);
        EXPECT_NEAR(wheel_.contact_depth, t.depth, 1e-4);
        EXPECT_EQ(s.contact.geom.normal[1], 1);
        // At rest the friction direction comes from normal x axle.
        EXPECT_EQ(s.contact.surface.mode, SOFT | dContactFDir1);
        // Up (0, 1, 0) crossed with the axle (1, 0, 0) is (0, 0, -1). Only the size is checked, as
        // either sign gives the same friction axis.
        EXPECT_NEAR(std::fabs(s.contact.fdir1[2]), 1, 1e-6);
    }
    // Lifted clear: no contact, depth 0.
    dBodySetPosition(wheel_.body, 10, 2, 10);
    // A miss must overwrite the stored depth, which still holds 0.4 from the last case.
    EXPECT_EQ(contact_wheel_terrain(ground_.get(), &wheel_, 1), 0);
    EXPECT_EQ(wheel_.contact_depth, 0);
}

TEST_F(Contacts, WheelFrictionIsGripTimesTileGripAndFollowsTheSlide) {
    ground_.get()->tile_grip[3] = 0.7f;
    // The tile map is stored row by row, so the second index is multiplied by the tiles per side.
    // The wheel at (10, 10) stands in the middle of this tile, and its friction becomes 0.5 * 0.7
    // = 0.35.
    ground_.tilemap()[2 + terrain_tiles_per_side(5) * 2] = 3;  // tile (2, 2): x, z in 8..12
    dBodySetPosition(wheel_.body, 10, 1.2f, 10);
    dBodySetLinearVel(wheel_.body, 0, 0, -20);
    ASSERT_EQ(contact_wheel_terrain(ground_.get(), &wheel_, 0.5f), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FLOAT_EQ((float)seen[0].contact.surface.mu, 0.35f);
    // Sliding along -z: fdir1 = n x v lies along x.
    EXPECT_NEAR(std::fabs(seen[0].contact.fdir1[0]), 1, 1e-6);
    // The wheel does not spin, so the velocity at the contact equals that of the body.
    EXPECT_NEAR(wheel_.contact_vel[2], -20, 1e-4);
}

TEST_F(Contacts, WheelLandingFlatOnItsSideHasNoFrictionDirection) {
    // Written out by element so that no rounding tilts the axle. Normal x axle is then zero, and
    // with a straight fall normal x velocity is zero too, which leaves nothing to normalise into a
    // friction direction.
    const dMatrix3 r = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};  // axle exactly straight up
    dBodySetRotation(wheel_.body, r);
    dBodySetPosition(wheel_.body, 10, 0.2f, 10);
    dBodySetLinearVel(wheel_.body, 0, -5, 0);
    ASSERT_EQ(contact_wheel_terrain(ground_.get(), &wheel_, 1), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].contact.surface.mode, SOFT);
}

TEST_F(Contacts, TyreDragNeverExceedsItsCoefficient) {
    // u is depth over tube radius, 0.125 / 0.25, and the drag coefficient is interpolated between
    // its two terrain values by it.
    const float depth = 0.125f, u = 0.5f;
    const float drag = TERRAIN_DEFAULT_DRAG0 + (TERRAIN_DEFAULT_DRAG1 - TERRAIN_DEFAULT_DRAG0) * u;
    struct {
        float vx, expect;
    } cases[] = {{30, drag}, {0.5f, 0.5f * drag}};
    for (const auto& t : cases) {
        // No step runs in this loop, so the drag of the previous case would otherwise be added to
        // this one.
        dBodySetForce(wheel_.body, 0, 0, 0);
        dBodySetPosition(wheel_.body, 10, 1.25f - depth, 10);
        dBodySetLinearVel(wheel_.body, t.vx, -3, 0);  // the fall does not count
        ASSERT_EQ(contact_wheel_terrain(ground_.get(), &wheel_, 1), 1);
        const dReal* f = dBodyGetForce(wheel_.body);
        EXPECT_NEAR(f[0], -t.expect, 1e-4) << t.vx;
        EXPECT_NEAR(f[1], 0, 1e-6);
    }
    dBodySetForce(wheel_.body, 0, 0, 0);
}

TEST_F(Contacts, WheelFeedbackHoldsTheContactForceAfterTheStep) {
    dBodySetPosition(wheel_.body, 10, 1.15f, 10);
    ASSERT_EQ(contact_wheel_terrain(ground_.get(), &wheel_, 1), 1);
    ASSERT_NE(dWorldStep(world_physics, h), 0);
    // The joint has to exist during the step for ODE to fill in the feedback. The result lives in
    // the wheel, not in the joint, so it can still be read once the group is emptied.
    dJointGroupEmpty(world_contact_group);
    EXPECT_GT(wheel_.contact_feedback.f1[1], 0);
}

TEST_F(Contacts, SphereKindsTakeTheirOwnConstants) {
    // After the sphere count, each sphere has a line for its centre and one for radius, friction,
    // spring and damping.
    Shape* part = shape_from_text("part.shp", "2\n0 0 0\n0.5 0.6 4000 400\n3 0 0\n0.5 0.9 8000 100\n");
    Shape* other = shape_from_text("other.shp", "1\n0 0 0\n0.5 0.8 3000 500\n");
    ASSERT_NE(part, nullptr);
    ASSERT_NE(other, nullptr);
    dBodyID a = sphere_body(0, 0, 0), b = sphere_body(0, 0, 0);
    const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    // Against the ground: fixed spring and damping, the sphere's friction.
    const float low[3] = {20, 0.3f, 20};
    // The result says whether anything touched, not how many spheres did: it is 1 here although
    // two contacts are recorded.
    ASSERT_EQ(contact_shape_terrain(part, a, low, rot, ground_.get()), 1);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        expect_soft(s.contact, 2500, 250);
        EXPECT_EQ(s.contact.surface.mode, SOFT);
        EXPECT_EQ(s.first, a);
        EXPECT_EQ(s.second, nullptr);
    }
    EXPECT_FLOAT_EQ((float)seen[0].contact.surface.mu, 0.6f);
    EXPECT_FLOAT_EQ((float)seen[1].contact.surface.mu, 0.9f);
    EXPECT_NEAR(seen[1].contact.geom.depth, 0.2, 1e-5);

    // Sphere against sphere: the smaller of each value; the normal points
    // from the first sphere to the second, into the second's body.
    seen.clear();
    // The part's second sphere sits at x = 3 and the other at 3.8. Two radii of 0.5 overlap by 0.2
    // there, between 3.3 and 3.5, while the part's first sphere stays clear.
    const float pa[3] = {0, 5, 0}, pb[3] = {3.8f, 5, 0};
    ASSERT_EQ(contact_shape_shape(part, a, pa, rot, other, b, pb, rot, 0), 1);
    ASSERT_EQ(seen.size(), 1u);
    const dContact& c = seen[0].contact;
    expect_soft(c, 3000, 100);
    EXPECT_FLOAT_EQ((float)c.surface.mu, 0.8f);
    // ODE's contact normal points into the joint's first body, so the second sphere's body has to
    // be passed first.
    EXPECT_EQ(seen[0].first, b);
    EXPECT_EQ(seen[0].second, a);
    EXPECT_NEAR(c.geom.normal[0], 1, 1e-6);
    EXPECT_NEAR(c.geom.depth, 0.2, 1e-5);
    EXPECT_NEAR(c.geom.pos[0], 3.4, 1e-5);  // the middle of the overlap

    // Shape against a wheel: the tyre sphere has 25000, 2500 and friction 1.
    seen.clear();
    Shape* stiff = shape_from_text("stiff.shp", "1\n0 0 0\n0.3 1.5 1e6 1e5\n");
    ASSERT_NE(stiff, nullptr);
    dBodySetPosition(wheel_.body, 10, 5, 10);
    // The ring point nearest to the ball is at z = 9, 0.5 away from its centre at 8.5. The radii
    // 0.3 and 0.25 add up to 0.55, hence the depth of 0.05.
    const float beside[3] = {10, 5, 10 - 1.5f};
    ASSERT_EQ(contact_shape_wheel(stiff, nullptr, beside, rot, &wheel_, 0), 1);
    ASSERT_EQ(seen.size(), 1u);
    expect_soft(seen[0].contact, 25000, 2500);
    EXPECT_FLOAT_EQ((float)seen[0].contact.surface.mu, 1);
    EXPECT_EQ(seen[0].first, nullptr);  // the fixed object
    EXPECT_EQ(seen[0].second, wheel_.body);
    EXPECT_NEAR(seen[0].contact.geom.depth, 0.05, 1e-5);

    shape_instance_free(part);
    shape_instance_free(other);
    shape_instance_free(stiff);
    dBodyDestroy(a);
    dBodyDestroy(b);
}

TEST_F(Contacts, SpherePairEdgeCases) {
    dBodyID a = sphere_body(0, 0, 0), b = sphere_body(1, 0, 0);
    ShapeSphere sa = {0, 0, 0, 0.5f, 1, 1000, 100};
    ShapeSphere sb = {1, 0, 0, 0.5f, 1, 1000, 100};
    EXPECT_EQ(contact_sphere_sphere(&sa, a, &sb, b, 0), 0);  // exactly touching
    EXPECT_TRUE(seen.empty());
    sb.x = 0;  // coincident centres: still a finite, unit normal
    ASSERT_EQ(contact_sphere_sphere(&sa, a, &sb, b, 0), 1);
    ASSERT_EQ(seen.size(), 1u);
    const dReal* n = seen[0].contact.geom.normal;
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-9);
    EXPECT_NEAR(seen[0].contact.geom.depth, 1, 1e-6);

    // A shape file's sphere without spring and damping, or with negative
    // ones, hands nothing infinite or negative to the solver: no joint.  Nor
    // does a k h + c of 0, one whose reciprocal overflows (1 / FLT_MAX is
    // 2.9387e-39) or one that overflows itself.  Just inside those, the
    // joint's mixing terms are finite.
    sb.x = 0.9f;
    const struct {
        float spring, damping;
        bool joint;
    } softness[] = {{0, 0, false},           {-500, 100, false},          {1000, -300, false},
                    {128, -1, false},        {1, 0, true},                {0, 2.92e-39f, false},
                    {0, 2.95e-39f, true},    {3.4e38f, 3.4e38f, false},   {3e38f, 3e38f, true},
                    {-3.4e38f, 3.4e38f, false}};
    for (const auto& u : softness) {
        seen.clear();
        ShapeSphere soft = sb, other = sa;
        soft.spring = other.spring = u.spring;
        soft.damping = other.damping = u.damping;
        contact_sphere_sphere(&other, a, &soft, b, 0);
        SCOPED_TRACE(testing::Message() << u.spring << " " << u.damping);
        ASSERT_EQ(seen.size(), u.joint ? 1u : 0u);
        if (!u.joint) continue;
        EXPECT_TRUE(std::isfinite(seen[0].contact.surface.soft_cfm) && seen[0].contact.surface.soft_cfm > 0);
        EXPECT_TRUE(seen[0].contact.surface.soft_erp >= 0 && seen[0].contact.surface.soft_erp <= 1);
    }
    // Force mode clamps what the largest springs and dampers make.
    for (float v : {-10.0f, 0.0f, 10.0f}) {
        ShapeSphere ha = sa, hb = sb;
        ha.spring = hb.spring = ha.damping = hb.damping = 3.4e38f;
        dBodySetLinearVel(a, v, 0, 0);
        contact_sphere_sphere(&ha, a, &hb, b, 1);
        for (const dReal* f : {dBodyGetForce(a), dBodyGetForce(b)})
            EXPECT_TRUE(std::isfinite(f[0]) && std::fabs(f[0]) <= 1000) << v;
        dBodySetForce(a, 0, 0, 0);
        dBodySetForce(b, 0, 0, 0);
    }
    dBodySetLinearVel(a, 0, 0, 0);

    // Force mode: equal and opposite, along the normal, at most 1000.
    seen.clear();
    sb.x = 0.9f;
    dBodySetLinearVel(a, 10, 0, 0);
    ASSERT_EQ(contact_sphere_sphere(&sa, a, &sb, b, 1), 1);
    EXPECT_TRUE(seen.empty());
    const dReal* fa = dBodyGetForce(a);
    const dReal* fb = dBodyGetForce(b);
    // 0.1 * 1000 + 10 * 100 = 1100, clamped.
    EXPECT_NEAR(fb[0], 1000, 1e-3);
    EXPECT_NEAR(fa[0], -1000, 1e-3);
    dBodySetForce(a, 0, 0, 0);
    dBodySetForce(b, 0, 0, 0);
    dBodySetLinearVel(a, 0, 0, 0);
    ASSERT_EQ(contact_sphere_sphere(&sa, a, &sb, b, 1), 1);
    EXPECT_NEAR(dBodyGetForce(b)[0], 100, 1e-3);
    dBodyDestroy(a);
    dBodyDestroy(b);
}

// A sphere whose spring gives no joint stays in its shape: it still meets
// the ground (fixed constants), and against another shape only the other
// sphere makes a joint.
TEST_F(Contacts, SphereWithoutSoftnessStaysInItsShape) {
    Shape* part = shape_from_text("unsoft.shp", "2\n0 0 0\n0.5 0.6 -4000 400\n3 0 0\n0.5 0.9 8000 100\n");
    Shape* other = shape_from_text("wide.shp", "1\n0 0 0\n2 0.8 3000 500\n");
    ASSERT_NE(part, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(part->count, 2u);
    dBodyID a = sphere_body(0, 0, 0), b = sphere_body(0, 0, 0);
    const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float low[3] = {20, 0.3f, 20};
    EXPECT_EQ(contact_shape_terrain(part, a, low, rot, ground_.get()), 1);
    EXPECT_EQ(seen.size(), 2u);

    // The wide sphere reaches both of part's spheres, 1.5 ft from each.
    seen.clear();
    const float pa[3] = {0, 5, 0}, pb[3] = {1.5f, 5, 0};
    EXPECT_EQ(contact_shape_shape(part, a, pa, rot, other, b, pb, rot, 0), 1);
    ASSERT_EQ(seen.size(), 1u);
    expect_soft(seen[0].contact, 3000, 100);
    EXPECT_FLOAT_EQ((float)seen[0].contact.surface.mu, 0.8f);
    EXPECT_NEAR(seen[0].contact.geom.pos[0], 3, 1e-5);  // the middle of the second sphere's overlap

    shape_instance_free(part);
    shape_instance_free(other);
    dBodyDestroy(a);
    dBodyDestroy(b);
}

// Only the fork, swingarm and rider raise an incident; the frame may rest on
// the ground.
TEST_F(Contacts, OnlyBodyPartsOnTheGroundRaiseAnIncident) {
    Bike* bike = place(0, SLOT_HUMAN, 30, 0, 30);
    ASSERT_NE(bike, nullptr);
    Shape* saved[5] = {bike->frame_shape, bike->fork_upper_shape, bike->fork_lower_shape, bike->swingarm_shape,
                       bike->rider_shape};
    Shape* ball = shape_from_text("ball.shp", "1\n0 0 0\n0.5 0.5 2500 250\n");
    ASSERT_NE(ball, nullptr);
    // With the other shapes removed, an incident can be traced to the one part under test.
    bike->fork_upper_shape = bike->fork_lower_shape = bike->swingarm_shape = bike->rider_shape = nullptr;
    bike->frame_shape = ball;
    // Sink the bike so the frame's ball touches the ground.
    const dReal* fp = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    // Puts the frame body at height 0.3, where a ball of radius 0.5 reaches 0.2 into the ground.
    bike_translate(bike, 0, 0.3f - (float)fp[1], 0);
    EXPECT_EQ(bike_ground_contacts(bike), 1);
    EXPECT_EQ(bike->incident, INCIDENT_NONE);

    bike->frame_shape = nullptr;
    bike->rider_shape = ball;
    dBodySetPosition(bike->bodies[BIKE_BODY_RIDER], 30, 0.3, 30);
    EXPECT_EQ(bike_ground_contacts(bike), 1);
    EXPECT_EQ(bike->incident, INCIDENT_NEW);
    // An incident that was already noted must not go back to new while the rider keeps touching
    // the ground.
    bike->incident = INCIDENT_NOTED;
    bike_ground_contacts(bike);
    EXPECT_EQ(bike->incident, INCIDENT_NOTED);

    // The ball is freed below, so the bike must stop pointing to it and get its own shapes back.
    bike->frame_shape = saved[0];
    bike->fork_upper_shape = saved[1];
    bike->fork_lower_shape = saved[2];
    bike->swingarm_shape = saved[3];
    bike->rider_shape = saved[4];
    shape_instance_free(ball);
}

TEST_F(Contacts, ArcadeGripFallsWithLean) {
    struct {
        float lean_deg, grip;
    } cases[] = {{0, 1}, {22.5f, 0.8125f}, {60, 0.625f}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.lean_deg);
        Bike* bike = place(0, SLOT_HUMAN, 0, 0, 0);
        ASSERT_NE(bike, nullptr);
        bike->assists |= ASSIST_ARCADE;
        bike_rotate(bike, 0, 0, 1, t.lean_deg * float(M_PI) / 180);
        // The drop of 0.05 presses the tyres into the ground so that both wheels report a contact.
        bike_translate(bike, 30, -0.05f, 30);
        seen.clear();
        bike_ground_contacts(bike);
        int wheels = 0;
        for (const Seen& s : seen)
            if (s.first == bike->front_wheel.body || s.first == bike->rear_wheel.body) {
                EXPECT_NEAR(s.contact.surface.mu, t.grip, 1e-5);
                wheels++;
            }
        EXPECT_EQ(wheels, 2);
        clear();
    }
}

// Three bikes in one heap: the first pair gets joints, every later pair
// with a bike that already touched one gets forces.
TEST_F(Contacts, BikeContactsAreJointsForTheFirstPairAndForcesLater) {
    world_tick_count = 50;
    Bike* a = place(0, SLOT_HUMAN, 30, 0, 30);
    Bike* b = place(1, SLOT_ROBOT, 30.5f, 0, 30.5f);
    Bike* c = place(2, SLOT_ROBOT, 29.5f, 0, 29.6f);
    ASSERT_TRUE(a && b && c);
    for (int i = 0; i < 4; i++)
        a->line_ids[i] = b->line_ids[i] = c->line_ids[i] = 9;

    ASSERT_EQ(bike_bike_contacts(a, b), 1);
    // The number of joints depends on the bikes' shapes, so it is remembered rather than fixed,
    // and must not grow with the later pairs.
    size_t joints = seen.size();
    EXPECT_GT(joints, 0u);
    EXPECT_EQ(a->contact_tick, 50);
    EXPECT_EQ(b->contact_tick, 50);
    EXPECT_EQ(c->contact_tick, -1);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(a->line_ids[i], 0);
        EXPECT_EQ(c->line_ids[i], 9);
    }

    // Sums absolute components, so opposite pushes on different bodies cannot cancel and hide a
    // force.
    auto force_on = [](Bike* bike) {
        double sum = 0;
        for (dBodyID body : bike->bodies) {
            const dReal* f = dBodyGetForce(body);
            sum += std::fabs(f[0]) + std::fabs(f[1]) + std::fabs(f[2]);
        }
        return sum;
    };
    ASSERT_EQ(force_on(c), 0);
    ASSERT_EQ(bike_bike_contacts(a, c), 1);
    ASSERT_EQ(bike_bike_contacts(b, c), 1);
    EXPECT_EQ(seen.size(), joints);  // no further joints
    EXPECT_GT(force_on(c), 0);
    EXPECT_EQ(c->contact_tick, 50);
    // Every force pair is at most 1000 lb along its normal, so no body gets
    // more than 1000 per sphere pair; the total is balanced.
    double total[3] = {0, 0, 0};
    for (Bike* bike : {a, b, c})
        for (dBodyID body : bike->bodies)
            for (int i = 0; i < 3; i++)
                total[i] += dBodyGetForce(body)[i];
    for (double t : total)
        EXPECT_NEAR(t, 0, 1e-6);

    // A tick later the first pair again gets joints.
    world_tick_count = 51;
    seen.clear();
    ASSERT_EQ(bike_bike_contacts(a, b), 1);
    EXPECT_GT(seen.size(), 0u);
    // The tick counter is global and would otherwise carry over into later tests.
    world_tick_count = 0;
}

// --- the early rejections between bikes, on their bounds ---

// Two bikes in the air, posed so that the sphere that reaches farthest from
// one faces the other along a horizontal line.  Each pose gets its pair
// contacts made in the plain and in the fast form, which must agree.
class ReachBounds : public BikeTest {
protected:
    void SetUp() override {
        group_ = dJointGroupCreate(0);
        a_ = place(0, SLOT_ROBOT, 0, 0, 0);
        b_ = place(1, SLOT_ROBOT, 0, 0, 0);
        ASSERT_TRUE(a_ && b_);
        ext_a_ = contact_forms::bike_farthest_sphere(a_, far_a_);
        ext_b_ = contact_forms::bike_farthest_sphere(b_, far_b_);
    }
    void TearDown() override {
        dJointGroupDestroy(group_);
        BikeTest::TearDown();
    }
    // The plain form's contacts.
    contact_forms::Pass both_forms() {
        Bike* list[2] = {a_, b_};
        auto make = [&] { bike_pair_contacts(list, 2); };
        contact_forms::Pass plain = contact_forms::run(1, group_, make);
        contact_forms::Pass fast = contact_forms::run(0, group_, make);
        contact_forms::expect_same(fast, plain);
        return plain;
    }

    dJointGroupID group_ = nullptr;
    Bike* a_ = nullptr;
    Bike* b_ = nullptr;
    double ext_a_ = 0, ext_b_ = 0;  // how far each bike really reaches
    double far_a_[3] = {}, far_b_[3] = {};
};

// The sweep of bike_pair_contacts: the bikes' farthest spheres (the riders'
// heads) face each other, a step inside and outside the distance at which
// they touch, the sum of the reach radii and, along x and z, the sum of the
// widened spans.  Only the first makes a contact, and the sweep must let it
// through.
TEST_F(ReachBounds, BikePairSweepKeepsEveryPairThatTouches) {
    enum { TOUCH, REACH, SPAN };
    const char* const names[] = {"touch", "reach", "span"};
    float ca[3], cb[3];
    for (const auto& origin : contact_forms::bound_origins)
        for (const auto& u : contact_forms::bound_directions)
            for (int bound : {TOUCH, REACH, SPAN})
                for (double step : contact_forms::bound_steps) {
                    if (bound == SPAN && u[0] != 0 && u[2] != 0) continue;
                    SCOPED_TRACE(testing::Message() << "origin " << origin[0] << " direction " << u[0] << ","
                                                    << u[2] << " bound " << names[bound] << " step " << step);
                    const double back[3] = {-u[0], -u[1], -u[2]};
                    contact_forms::pose_aimed(a_, BIKE_BODY_FRAME, far_a_, u, origin);
                    contact_forms::pose_aimed(b_, BIKE_BODY_FRAME, far_b_, back, origin);
                    const float ra = bike_reach(a_, ca), rb = bike_reach(b_, cb);
                    double gap = ext_a_ + ext_b_;
                    if (bound == REACH) gap = double(ra + rb);
                    if (bound == SPAN) gap = double(ra * CONTACT_SWEEP_WIDENING + rb * CONTACT_SWEEP_WIDENING);
                    double at[3];
                    contact_forms::beyond(at, a_->bodies[BIKE_BODY_FRAME], u, gap + step);
                    contact_forms::pose_aimed(b_, BIKE_BODY_FRAME, far_b_, back, at);
                    contact_forms::Pass plain = both_forms();
                    if (bound == TOUCH && step < 0)
                        EXPECT_GT(contact_forms::joints_between(plain, a_->bodies[BIKE_BODY_RIDER], b_), 0);
                    else
                        EXPECT_TRUE(plain.contacts.empty()) << plain.contacts.size();
                }
}

// The part skip of bike_bike_contacts_near: each of the first bike's parts,
// its farthest sphere facing the second bike's farthest sphere, a step
// inside and outside the distance at which they touch and the skip's bound
// (the part's bounding radius, the other bike's reach and
// CONTACT_REACH_MARGIN).  Only the first touches, and must not be skipped.
TEST_F(ReachBounds, PartSkipAgainstTheOtherBikesReachKeepsEveryTouch) {
    enum { TOUCH, SKIP };
    const char* const names[] = {"touch", "skip"};
    const Shape* shapes[BIKE_BODY_COUNT];
    contact_forms::body_shapes(a_, shapes);
    const double body_origin[3] = {0, 0, 0};
    float cb[3];
    for (const auto& origin : contact_forms::bound_origins)
        for (int d : {0, 3, 4})
            for (int part = 0; part < BIKE_BODY_COUNT; part++)
                for (int bound : {TOUCH, SKIP})
                    for (double step : contact_forms::bound_steps) {
                        const double* u = contact_forms::bound_directions[d];
                        SCOPED_TRACE(testing::Message() << "origin " << origin[0] << " direction " << u[0] << ","
                                                        << u[2] << " part " << part << " bound " << names[bound]
                                                        << " step " << step);
                        const Shape* shape = shapes[part];
                        ASSERT_NE(shape, nullptr);
                        double far[3];
                        const double extent = contact_forms::farthest_sphere(shape, body_origin, far);
                        contact_forms::pose_aimed(b_, BIKE_BODY_FRAME, far_b_, u, origin);
                        const float rb = bike_reach(b_, cb);
                        double gap = ext_b_ + extent;
                        if (bound == SKIP) gap = double(rb + shape->bound_radius + CONTACT_REACH_MARGIN);
                        // The part's body on the line from b's frame, its farthest
                        // sphere toward b.
                        const double back[3] = {-u[0], -u[1], -u[2]};
                        double at[3];
                        contact_forms::beyond(at, b_->bodies[BIKE_BODY_FRAME], u, gap + step);
                        contact_forms::pose_aimed(a_, part, far, back, at);
                        contact_forms::Pass plain = both_forms();
                        const int touches = contact_forms::joints_between(plain, a_->bodies[part], b_);
                        if (bound == TOUCH && step < 0)
                            EXPECT_GT(touches, 0);
                        else
                            EXPECT_EQ(touches, 0);
                    }
}

// The joints and answers of one pass of a bike's ground contacts.
struct GroundPass {
    int touched, incident;
    float wheel_depth[2];
    std::vector<Seen> joints;
};

bool same_passes(const GroundPass& a, const GroundPass& b) {
    if (a.touched != b.touched || a.incident != b.incident || a.joints.size() != b.joints.size() ||
        std::memcmp(a.wheel_depth, b.wheel_depth, sizeof a.wheel_depth) != 0)
        return false;
    for (size_t i = 0; i < a.joints.size(); i++)
        if (std::memcmp(&a.joints[i].contact, &b.joints[i].contact, sizeof(dContact)) != 0 ||
            a.joints[i].first != b.joints[i].first || a.joints[i].second != b.joints[i].second)
            return false;
    return true;
}

// The rotation (row-major) that turns the unit vector from onto to.
void rotation_onto(const double from[3], const double to[3], double r[9]) {
    double k[3] = {from[1] * to[2] - from[2] * to[1], from[2] * to[0] - from[0] * to[2],
                   from[0] * to[1] - from[1] * to[0]};
    double c = from[0] * to[0] + from[1] * to[1] + from[2] * to[2];
    double s = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
    if (s < 1e-12) {
        // Parallel: nothing to turn, or half a turn about an axis across.
        const double across[3] = {std::fabs(from[0]) < 0.9 ? 1.0 : 0.0, std::fabs(from[0]) < 0.9 ? 0.0 : 1.0, 0};
        double d = across[0] * from[0] + across[1] * from[1];
        for (int i = 0; i < 3; i++) k[i] = across[i] - d * from[i];
        s = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
        for (double& v : k) v /= s;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) r[3 * i + j] = c > 0 ? (i == j) : 2 * k[i] * k[j] - (i == j);
        return;
    }
    for (double& v : k) v /= s;
    const double t = 1 - c;
    r[0] = c + t * k[0] * k[0];
    r[1] = t * k[0] * k[1] - s * k[2];
    r[2] = t * k[0] * k[2] + s * k[1];
    r[3] = t * k[0] * k[1] + s * k[2];
    r[4] = c + t * k[1] * k[1];
    r[5] = t * k[1] * k[2] - s * k[0];
    r[6] = t * k[0] * k[2] - s * k[1];
    r[7] = t * k[1] * k[2] + s * k[0];
    r[8] = c + t * k[2] * k[2];
}

// The part-against-ground skip passes over a part whose bounding sphere
// lies wholly above the highest corner of the cells under it (by
// CONTACT_SKIP_MARGIN in reach and in height).  Part shapes, the bike's own
// and two made here, sit in a part slot of a bike, turned so that the sphere
// that sets their bound points down or sideways.  They are lowered onto flat
// ground and a spike, and held sideways against a ramp whose top is just
// inside or outside the last corner the skip reads, and against a cliff
// whose foot their bound just crosses or just misses.  At heights just above
// and below the first touch (found with the plain form), with the bounding
// sphere just clearing and just reaching the highest corner, and around the
// skip's own decision, the bike's ground contacts make the same joints in
// both forms, bit for bit, and raise the same incident.
TEST_F(Contacts, GroundSkipOfPartsMatchesThePlainFormOnItsBound) {
    const float m = CONTACT_SKIP_MARGIN;
    Bike* bike = place(0, SLOT_HUMAN, 0, 0, 0);
    ASSERT_NE(bike, nullptr);
    Shape** slots[5] = {&bike->frame_shape, &bike->fork_upper_shape, &bike->fork_lower_shape,
                        &bike->swingarm_shape, &bike->rider_shape};
    const int bodies[5] = {BIKE_BODY_FRAME, BIKE_BODY_FORK_UPPER, BIKE_BODY_FORK_LOWER, BIKE_BODY_SWINGARM,
                           BIKE_BODY_RIDER};
    // The bike's own shapes go back into their slots at the end, however the
    // test ends; the two made here are freed.
    struct Slots {
        Shape** slot[5];
        Shape* own[5];
        Shape* made[2];
        ~Slots() {
            for (int i = 0; i < 5; i++) *slot[i] = own[i];
            for (Shape* s : made) shape_instance_free(s);
        }
    } keep = {{slots[0], slots[1], slots[2], slots[3], slots[4]},
              {*slots[0], *slots[1], *slots[2], *slots[3], *slots[4]},
              // The sphere that sets the bound first, along +x.
              {shape_from_text("ball.shp", "1\n0 0 0\n0.5 0.8 2500 250\n"),
               shape_from_text("cluster.shp", "3\n0.5 0 0\n0.35 0.8 2500 250\n0 0 0\n0.3 0.7 2500 250\n"
                                              "-0.2 0.25 0.1\n0.2 0.6 2500 250\n")}};
    Shape *ball = keep.made[0], *cluster = keep.made[1];
    ASSERT_TRUE(ball && cluster);
    struct Subject {
        Shape* shape;
        int slot;
    };
    std::vector<Subject> subjects = {{ball, 4}, {cluster, 0}};
    for (int i = 0; i < 5; i++) subjects.push_back({keep.own[i], i});

    const float cell = 2;
    const size_t g = 8;  // the grid line of the ground's feature
    const float line = float(g) * cell, across = line + 1.3f, cliff = 1024 * cell;
    enum Ground { FLAT, SPIKE, RAMP, CLIFF };
    const char* ground_names[] = {"flat", "spike", "ramp", "cliff"};
    struct Setup {
        Ground ground;
        int axis, sign;  // the direction of the bound: axis 1 is down
        std::vector<float> spots;  // how far the bound crosses the grid line
    };
    const std::vector<Setup> setups = {
        {FLAT, 1, -1, {0}},
        {SPIKE, 1, -1, {0, 1.0f / 64}},
        // The top is read up to the corner after the last cell the bound
        // plus the margin reaches into.
        {RAMP, 0, 1, {-1.0f / 4, -2 * m, -m - m / 8, -m + m / 8, -m / 2}},
        {RAMP, 0, -1, {-1.0f / 4, -2 * m, -m - m / 8, -m + m / 8, -m / 2}},
        {RAMP, 2, 1, {-1.0f / 4, -2 * m, -m - m / 8, -m + m / 8, -m / 2}},
        {RAMP, 2, -1, {-1.0f / 4, -2 * m, -m - m / 8, -m + m / 8, -m / 2}},
        {CLIFF, 0, 1, {-m / 2, m / 2, 2 * m, 8 * m}},
        {CLIFF, 0, -1, {-m / 2, m / 2, 2 * m, 8 * m}},
        {CLIFF, 2, 1, {-m / 2, m / 2, 2 * m, 8 * m}},
        {CLIFF, 2, -1, {-m / 2, m / 2, 2 * m, 8 * m}},
    };
    // From the first touch.
    const float steps[] = {-2 * m, -m / 2, -m / 16, m / 16, m / 2, 2 * m};
    // The bounding sphere's lowest point above the top: just reaching, just
    // clearing, and around the skip's decision.
    const float clearances[] = {-2 * m, -m / 2, m / 2, 2 * m, 2 * m - m / 8, 2 * m + m / 8};
    int touching = 0, rows = 0;
    for (const Setup& setup : setups) {
        TestTerrain terrain(3, cell, [&](size_t i, size_t j) {
            long n = setup.axis == 2 ? long(j) : long(i);
            long d = setup.sign * (n - long(g));
            switch (setup.ground) {
            case FLAT: return 1.0f;
            case SPIKE: return i == g && j == g ? 1.5f : 0.0f;
            case RAMP: return d >= 0 ? 1.0f : 0.0f;  // rising over the cell before the line
            case CLIFF: return d >= 1 ? cliff : 0.0f;  // rising from the line
            }
            return 0.0f;
        });
        const Terrain* t = terrain.get();
        for (const Subject& subject : subjects)
            for (float spot : setup.spots) {
                SCOPED_TRACE(::testing::Message() << ground_names[setup.ground] << ", axis " << setup.axis
                                                  << ", sign " << setup.sign << ", spot " << spot << ", "
                                                  << subject.shape->name);
                for (Shape** s : slots) *s = nullptr;
                *slots[subject.slot] = subject.shape;
                // The sphere that sets the bound, and the rotation that turns it
                // to the direction.
                const Shape* src = subject.shape->source;
                const float bound = subject.shape->bound_radius;
                double far[3] = {1, 0, 0};
                for (size_t i = 0; i < src->count; i++) {
                    const ShapeSphere& l = src->spheres[i];
                    double len = std::sqrt(double(l.x) * l.x + double(l.y) * l.y + double(l.z) * l.z);
                    if (len > 0 && len + l.radius >= bound - 1e-6) {
                        far[0] = l.x / len;
                        far[1] = l.y / len;
                        far[2] = l.z / len;
                        break;
                    }
                }
                double dir[3] = {0, 0, 0}, rot[9];
                dir[setup.axis] = setup.sign;
                rotation_onto(far, dir, rot);
                dMatrix3 r = {};
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 3; j++) r[4 * i + j] = rot[3 * i + j];
                // Where the bound crosses the grid line by spot (the spike and
                // the flat ground: beside the spike's corner by spot).
                float pos[3] = {across, 0, across - 0.2f};
                if (setup.axis == 1) {
                    pos[0] = setup.ground == SPIKE ? line + spot : across;
                    pos[2] = setup.ground == SPIKE ? line : across - 0.2f;
                } else {
                    pos[setup.axis] = line + setup.sign * (spot - bound);
                }
                dBodyID body = bike->bodies[bodies[subject.slot]];
                auto pass = [&](float y, int plain) {
                    for (dBodyID b : bike->bodies) dBodySetPosition(b, 0, 4000, 0);
                    dBodySetPosition(body, pos[0], y, pos[2]);
                    dBodySetRotation(body, r);
                    bike->incident = INCIDENT_NONE;
                    seen.clear();
                    contact_plain = plain;
                    GroundPass p;
                    p.touched = bike_ground_contacts(bike);
                    contact_plain = 0;
                    dJointGroupEmpty(world_contact_group);
                    p.incident = bike->incident;
                    p.wheel_depth[0] = bike->front_wheel.contact_depth;
                    p.wheel_depth[1] = bike->rear_wheel.contact_depth;
                    p.joints = seen;
                    return p;
                };
                const float top = contact_terrain_top(t, pos[0], pos[2], bound + m);
                // The first touch, between clear of the top and a little into
                // the ground.  (A sphere measures a triangle it lies outside of
                // by the first edge it projects onto: on a spike's tip it may
                // touch nothing.)
                std::vector<float> heights;
                double lowest = 0;  // of the turned spheres, below the body
                for (size_t i = 0; i < src->count; i++) {
                    const ShapeSphere& l = src->spheres[i];
                    lowest = std::min(lowest, rot[3] * l.x + rot[4] * l.y + rot[5] * l.z - l.radius);
                }
                float lo = terrain_height_at(t, pos[0], pos[2]) - float(lowest) - 1.0f / 16;
                float hi = *std::max_element(t->heights, t->heights + t->size * t->size) + bound + 1.0f / 16;
                ASSERT_EQ(pass(hi, 1).touched, 0);
                if (pass(lo, 1).touched) {
                    for (int i = 0; i < 40; i++) {
                        float mid = 0.5f * (lo + hi);
                        (pass(mid, 1).touched ? lo : hi) = mid;
                    }
                    heights = {lo, hi};
                    for (float step : steps) heights.push_back(lo + step);
                } else {
                    EXPECT_EQ(setup.ground, SPIKE);
                }
                for (float clear : clearances) heights.push_back(top + bound + clear);
                for (float y : heights) {
                    GroundPass fast = pass(y, 0), plain = pass(y, 1);
                    EXPECT_TRUE(same_passes(fast, plain))
                        << "at " << y << ": fast " << fast.joints.size() << " joints, plain " << plain.joints.size();
                    touching += plain.touched;
                    rows++;
                }
            }
    }
    EXPECT_GT(touching, rows / 5);
    EXPECT_LT(touching, rows * 4 / 5);
}

// A shape is tested against a wheel only when its bounding sphere reaches
// into the sphere of the tyre's farthest reach (ring plus tube radius), a
// bound that both forms share.  That reach is met exactly in the wheel's
// plane: there a sphere touches the tube just inside the bound.  Shapes are
// placed along directions from the wheel's centre, around the ring in its
// plane and off it towards the axle, so that the sphere that sets their
// bound reaches into the tube by a fraction of a foot or stays clear of it
// by as much.  Each shape is turned so that this sphere faces the wheel.
// Where they reach in, both forms make the one contact of that depth; where
// they stay clear, none.
TEST_F(Contacts, WheelBoundKeepsEveryShapeThatTouchesTheTyre) {
    Shape* small = shape_from_text("small.shp", "1\n0 0 0\n0.5 0.8 2500 250\n");
    // Wider than the ring's hole: it meets the tube also from the axle line.
    Shape* wide = shape_from_text("wide.shp", "1\n0 0 0\n1.2 0.8 2500 250\n");
    // A post with a knob: the knob sets the bound, 0.806 ft off the centre.
    Shape* knob = shape_from_text("knob.shp", "2\n0 0 0\n0.3 0.8 2500 250\n0.6 0.5 0.2\n0.5 0.8 2500 250\n");
    ASSERT_TRUE(small && wide && knob);
    const float rr = wheel_.ring_radius, tr = wheel_.tube_radius;
    // Directions from the wheel's centre, in degrees: off the wheel's plane
    // towards the axle (x), and around the ring from +y towards +z.
    const struct {
        double off, around;
    } directions[] = {{0, 0},     {0, 90},    {0, 163},  {0, 250},   {0, 315},
                      {3, 30},    {-12, 200}, {30, 120}, {-42, 290}, {65, 45}, {-80, 170}, {90, 0}, {-90, 0}};
    // How far the sphere reaches into the tube; < 0 is clear of it.
    const double depths[] = {1.0 / 256, 1.0 / 1024, -1.0 / 1024, -1.0 / 256};
    for (Shape* shape : {small, wide, knob}) {
        // The sphere that sets the bound, and how far its centre lies off the
        // shape's.
        const Shape* src = shape->source;
        const ShapeSphere* far = &src->spheres[0];
        for (size_t i = 0; i < src->count; i++) {
            const ShapeSphere& l = src->spheres[i];
            if (std::hypot(l.x, l.y, l.z) + l.radius >= shape->bound_radius - 1e-6) far = &l;
        }
        const double off_centre = std::hypot(far->x, far->y, far->z);
        for (const auto& origin : contact_forms::bound_origins)
            for (const auto& dir : directions)
                for (double depth : depths) {
                    // Where that sphere's centre lies tr + radius - depth from the
                    // ring, on its outer side.  Along a direction this steep a
                    // sphere narrower than the ring's hole passes through it
                    // without meeting the tube: no case there.
                    const double a = dir.off * M_PI / 180, b = dir.around * M_PI / 180;
                    const double u[3] = {std::sin(a), std::cos(a) * std::cos(b), std::cos(a) * std::sin(b)};
                    const double reach = tr + far->radius - depth, lean = rr * std::sin(a);
                    if (!(reach * reach - lean * lean > 0)) continue;
                    const double at = rr * std::cos(a) + std::sqrt(reach * reach - lean * lean);
                    SCOPED_TRACE(testing::Message() << shape->name << " origin " << origin[0] << " direction "
                                                    << dir.off << "," << dir.around << " depth " << depth);
                    dBodySetPosition(wheel_.body, origin[0], origin[1], origin[2]);
                    float pos[3], rot[9];
                    for (int k = 0; k < 3; k++) pos[k] = float(origin[k] + u[k] * (at + off_centre));
                    double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
                    if (off_centre > 0) {
                        const double from[3] = {far->x / off_centre, far->y / off_centre, far->z / off_centre};
                        const double back[3] = {-u[0], -u[1], -u[2]};
                        rotation_onto(from, back, r);
                    }
                    for (int k = 0; k < 9; k++) rot[k] = float(r[k]);
                    for (int plain : {0, 1}) {
                        SCOPED_TRACE(plain ? "plain form" : "fast form");
                        seen.clear();
                        contact_plain = plain;
                        const int touched = contact_shape_wheel(shape, nullptr, pos, rot, &wheel_, 0);
                        contact_plain = 0;
                        dJointGroupEmpty(world_contact_group);
                        EXPECT_EQ(touched, depth > 0 ? 1 : 0);
                        EXPECT_EQ(seen.size(), depth > 0 ? 1u : 0u);
                        if (depth > 0 && seen.size() == 1) {
                            EXPECT_NEAR(seen[0].contact.geom.depth, depth, 1.0 / 4096);
                        }
                    }
                }
    }
    shape_instance_free(small);
    shape_instance_free(wide);
    shape_instance_free(knob);
}

}  // namespace
