// The answers of the terrain probes, in the fast and in the plain form, to
// compare bit for bit; and a wheel body to probe with, posed by hand.
#pragma once
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cstring>
#include <ostream>

#include "race/bike.h"
#include "race/contact_geom.h"
#include "race/world.h"
#include "tests/race/dynamics_env.h"

namespace probe_fixture {

// What a probe answered, in one form.
struct Outcome {
    int hit;
    float point[3], normal[3], depth;
};

inline bool same(const Outcome& a, const Outcome& b) {
    if (a.hit != b.hit)
        return false;
    return !a.hit || (std::memcmp(a.point, b.point, sizeof a.point) == 0 &&
                      std::memcmp(a.normal, b.normal, sizeof a.normal) == 0 && a.depth == b.depth);
}

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os.precision(9);
    if (!o.hit)
        return os << "no contact";
    return os << "depth " << o.depth << " at (" << o.point[0] << ", " << o.point[1] << ", " << o.point[2]
              << ") normal (" << o.normal[0] << ", " << o.normal[1] << ", " << o.normal[2] << ")";
}

// A wheel of ring radius 1 and tube radius 0.25 with its axle along x, on a
// body of its own.
class WheelProbe : public ::testing::Test {
protected:
    void SetUp() override {
        wheel_ = {};
        wheel_.body = dBodyCreate(world_physics);
        wheel_.axle[0] = 1;
        wheel_.ring_radius = 1;
        wheel_.tube_radius = 0.25f;
    }
    void TearDown() override { dBodyDestroy(wheel_.body); }
    void place(float x, float y, float z, float yaw = 0) {
        dBodySetPosition(wheel_.body, x, y, z);
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 1, 0, yaw);
        dBodySetRotation(wheel_.body, r);
    }
    Outcome wheel_outcome(const Terrain* t, int plain) {
        Outcome o = {};
        contact_plain = plain;
        o.hit = contact_wheel_terrain_probe(t, &wheel_, o.point, o.normal, &o.depth);
        contact_plain = 0;
        return o;
    }
    BikeWheel wheel_;
};

}  // namespace probe_fixture
