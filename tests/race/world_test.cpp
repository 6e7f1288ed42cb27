#include "race/world.h"

#include <gtest/gtest.h>

#include "tests/race/dynamics_env.h"

namespace {

TEST(World, CreatedWithGravityAndAContactGroup) {
    ASSERT_NE(world_physics, nullptr);
    ASSERT_NE(world_contact_group, nullptr);
    dVector3 g;
    dWorldGetGravity(world_physics, g);
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[1], -32);
    EXPECT_EQ(g[2], 0);
    EXPECT_EQ(world_tick_seconds * 128, 1.0f);
}

TEST(World, AFreeBodyFallsAtThirtyTwoFeetPerSecondSquared) {
    dBodyID b = dBodyCreate(world_physics);
    dMass m;
    dMassSetSphereTotal(&m, 1, 1);
    dBodySetMass(b, &m);
    for (int i = 0; i < 128; i++)
        ASSERT_NE(dWorldStep(world_physics, world_tick_seconds), 0);
    EXPECT_NEAR(dBodyGetLinearVel(b)[1], -32, 1e-9);
    dBodyDestroy(b);
}

// A misuse the library would end the process for reaches the hook instead.
TEST(World, LibraryMisuseReachesTheFailureHook) {
    dBodyID b = dBodyCreate(world_physics);
    dMass m;
    dMassSetSphereTotal(&m, 1, 1);
    dMassTranslate(&m, 0.5, 0, 0);  // the centre of mass must be the body origin
    testing::internal::CaptureStderr();
    EXPECT_THROW(dBodySetMass(b, &m), std::runtime_error);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ODE"), std::string::npos) << err;
    dBodyDestroy(b);
}

TEST(World, ContactGroupEmptiesItsJoints) {
    dBodyID b = dBodyCreate(world_physics);
    dContact c{};
    c.geom.normal[1] = 1;
    c.geom.depth = 0.1;
    dJointID j = dJointCreateContact(world_physics, world_contact_group, &c);
    dJointAttach(j, b, nullptr);
    EXPECT_EQ(dBodyGetNumJoints(b), 1);
    dJointGroupEmpty(world_contact_group);
    EXPECT_EQ(dBodyGetNumJoints(b), 0);
    dBodyDestroy(b);
}

}  // namespace
