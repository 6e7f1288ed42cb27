// The rider's pose as plain functions: two-bone limbs (reach, bending side,
// clamped and degenerate targets), the head's turn toward the direction of
// travel and which feet go down when the rider dabs.
#include "game/bike_draw.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

float dist(const float* a, const float* b) {
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

TEST(LimbIk, ReachableTargetKeepsBothBoneLengthsAndBendsTowardThePole) {
    struct Case {
        float root[3], a, target[3], b, pole[3];
    } cases[] = {
        {{0, 0, 0}, 1.2f, {0, -2, 0}, 1.3f, {0, -1, 5}},     // a knee bending forward
        {{1, 2, 3}, 1.0f, {2.2f, 2.5f, 3}, 1.1f, {1, 4, 3}},  // an elbow bending up
        {{0, 0, 0}, 2.0f, {0.5f, 0, 0}, 1.8f, {0, 0, -1}},   // folded tight
    };
    for (const Case& c : cases) {
        float j[3];
        scene_ik_two_bone(j, c.root, c.a, c.target, c.b, c.pole);
        EXPECT_NEAR(dist(j, c.root), c.a, 1e-4f);
        EXPECT_NEAR(dist(j, c.target), c.b, 1e-4f);
        // The joint leaves the root-target line on the pole's side.
        float u[3], p[3], q[3];
        float l = dist(c.target, c.root);
        for (int i = 0; i < 3; ++i) {
            u[i] = (c.target[i] - c.root[i]) / l;
            p[i] = c.pole[i] - c.root[i];
            q[i] = j[i] - c.root[i];
        }
        float pu = dot3(p, u), qu = dot3(q, u);
        float side = 0;
        for (int i = 0; i < 3; ++i) side += (p[i] - u[i] * pu) * (q[i] - u[i] * qu);
        EXPECT_GT(side, 0);
    }
}

TEST(LimbIk, FarTargetLeavesTheLimbBentAtItsMaximumReach) {
    const float root[3] = {0, 0, 0}, target[3] = {10, 0, 0}, pole[3] = {0, 1, 0};
    float j[3];
    scene_ik_two_bone(j, root, 1, target, 1, pole);
    EXPECT_NEAR(dist(j, root), 1, 1e-5f);
    // The limb ends 0.95 (a + b) along the line, not at the target.
    const float end[3] = {1.9f, 0, 0};
    EXPECT_NEAR(dist(j, end), 1, 1e-5f);
    EXPECT_GT(j[1], 0.3f);  // still bent, toward the pole
}

TEST(LimbIk, DegenerateTargetsAndPolesGiveFiniteJoints) {
    struct Case {
        const char* what;
        float root[3], a, target[3], b, pole[3];
    } cases[] = {
        {"target nearer than |a - b|", {0, 0, 0}, 2, {0.1f, 0, 0}, 0.5f, {0, 1, 0}},
        {"short bone first", {0, 0, 0}, 0.5f, {0.1f, 0, 0}, 2, {0, 1, 0}},
        {"target on the root", {1, 1, 1}, 1, {1, 1, 1}, 1, {1, 2, 1}},
        {"pole on the line", {0, 0, 0}, 1, {1, 0, 0}, 1, {3, 0, 0}},
        {"pole on the root", {0, 0, 0}, 1, {1, 0, 0}, 1, {0, 0, 0}},
        {"no bones", {0, 0, 0}, 0, {1, 0, 0}, 0, {0, 1, 0}},
        {"target at infinity", {0, 0, 0}, 1, {INFINITY, 0, 0}, 1, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        float j[3];
        scene_ik_two_bone(j, c.root, c.a, c.target, c.b, c.pole);
        EXPECT_TRUE(finite3(j)) << c.what;
        if (std::isfinite(c.target[0])) {
            EXPECT_NEAR(dist(j, c.root), c.a, 1e-4f) << c.what;
        }
    }
}

TEST(LimbIk, PoleBufferMayHoldTheResult) {
    const float root[3] = {0, 0, 0}, target[3] = {0, -2, 0};
    float pole[3] = {0, -1, 5}, apart[3];
    scene_ik_two_bone(apart, root, 1.2f, target, 1.3f, pole);
    scene_ik_two_bone(pole, root, 1.2f, target, 1.3f, pole);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(pole[i], apart[i]);
}

// The head's z axis for a body standing upright facing -z (z axis +z).
void head_z(const float vel[3], float z[3]) {
    const float y[3] = {0, 1, 0}, bz[3] = {0, 0, 1};
    float rot[9];
    scene_head_axes(y, bz, vel, rot);
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(std::isfinite(rot[i]));
    z[0] = rot[2];
    z[1] = rot[5];
    z[2] = rot[8];
    // The axes are orthonormal.
    const float x[3] = {rot[0], rot[3], rot[6]}, yy[3] = {rot[1], rot[4], rot[7]};
    EXPECT_NEAR(dot3(x, x), 1, 1e-5f);
    EXPECT_NEAR(dot3(z, z), 1, 1e-5f);
    EXPECT_NEAR(dot3(x, yy), 0, 1e-5f);
    EXPECT_NEAR(dot3(x, z), 0, 1e-5f);
}

TEST(HeadTurn, FollowsTheBodyAtRestAndTheTravelWhenFast) {
    const float bz[3] = {0, 0, 1};
    float z[3];
    const float rest[3] = {0, 0, 0};
    head_z(rest, z);
    EXPECT_NEAR(z[0], 0, 1e-6f);  // along the body, tilted up behind
    EXPECT_GT(z[2], 0.8f);
    EXPECT_GT(z[1], 0);
    // Fast to the right (+x): the head turns toward it, at most 0.75 from the body's z.
    const float fast[3] = {60, 0, 0};
    head_z(fast, z);
    EXPECT_LT(z[0], -0.3f);  // back axis points away from the travel
    // Held within 0.75 of the body's z axis before normalising: an angle of
    // at most asin 0.75.
    EXPECT_GE(dot3(z, bz), std::cos(std::asin(0.75f)) - 1e-5f);
    // Riding straight ahead fast the head looks ahead.
    const float ahead[3] = {0, 0, -50};
    head_z(ahead, z);
    EXPECT_NEAR(z[0], 0, 1e-6f);
    EXPECT_GT(z[2], 0.5f);
    // A speed that cancels the body axis exactly still gives a head.
    const float odd[3] = {0, 0, 32.0f * 0.1715729f};
    head_z(odd, z);
}

TEST(Dab, NearUprightBothFeetOtherwiseOne) {
    struct Case {
        float lean, left, right;
    } cases[] = {{0.05f, 0.8f, 0.8f}, {0.3f, 0.8f, 0}, {-0.3f, 0, 0.8f}, {-0.05f, 0.8f, 0.8f}};
    for (const Case& c : cases) {
        float l = -1, r = -1;
        scene_dab_fractions(0.8f, c.lean, &l, &r);
        EXPECT_FLOAT_EQ(l, c.left) << c.lean;
        EXPECT_FLOAT_EQ(r, c.right) << c.lean;
    }
}

}  // namespace
