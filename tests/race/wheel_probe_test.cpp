#include "race/wheel_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "flat_terrain.h"
#include "probe_fixture.h"
#include "race/contact_geom.h"
#include "track/terrain.h"

namespace {

using probe_fixture::Outcome;
using probe_fixture::same;
using probe_fixture::WheelProbe;

// Over a few triangles the fast form answers, and with the plain form's
// answer; a wheel over more triangles than it keeps (small cells), a
// missing ground and a centre that is not finite it leaves to the plain
// form, with its outputs untouched.
TEST_F(WheelProbe, FastFormAnswersOverFewTrianglesAndLeavesTheRest) {
    const float axle[3] = {1, 0, 0};
    struct Case {
        const char* what;
        size_t levels;
        float cell;
        float centre[3];
        bool done;
    };
    const Case cases[] = {
        {"cells of 2 ft", 5, 2, {21, 2.1f, 19}, true},
        {"cells of 0.25 ft", 6, 0.25f, {16, 2.1f, 16}, false},
        {"centre not finite", 5, 2, {NAN, 2.1f, 19}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestTerrain terrain(c.levels, c.cell, 1.0f);
        Outcome fast = {0, {7, 7, 7}, {7, 7, 7}, 7};
        bool done = !c.done;
        fast.hit = wheel_probe_fast(terrain.get(), c.centre, axle, 1, 0.25f, fast.point, fast.normal, &fast.depth,
                                    &done);
        EXPECT_EQ(done, c.done);
        place(c.centre[0], c.centre[1], c.centre[2]);
        Outcome plain = wheel_outcome(terrain.get(), 1);
        if (c.done) {
            EXPECT_TRUE(same(fast, plain)) << "fast " << fast << ", plain " << plain;
            EXPECT_NEAR(fast.depth, 0.15f, 1e-4f);
        } else {
            EXPECT_EQ(fast.hit, 0);
            EXPECT_EQ(fast.point[0], 7);
            EXPECT_EQ(fast.normal[1], 7);
            EXPECT_EQ(fast.depth, 7);
            EXPECT_EQ(plain.hit, std::isfinite(c.centre[0]) ? 1 : 0);
        }
    }
    bool done = true;
    float point[3], normal[3], depth;
    const float centre[3] = {21, 2.1f, 19};
    EXPECT_EQ(wheel_probe_fast(nullptr, centre, axle, 1, 0.25f, point, normal, &depth, &done), 0);
    EXPECT_FALSE(done);
}

// The fast wheel probe leaves a triangle whose face does not settle the
// contact pending, bounds its depth from below the distance of its edges,
// and skips the triangles and edges whose bound cannot beat the deepest
// depth found (by CONTACT_SKIP_MARGIN).  The bound decides where two
// contacts nearly tie: here the face of a steep bank against the edge of a
// low crest the ring hangs over (a bound that equals the depth).  The height
// where the plain form's contact moves from the crest to the bank is found,
// and wheels just above and below it (by up to four margins) get the same
// answer from both forms, bit for bit, also with the wheel over a corner
// of the crest, where its edge and its corner tie.
TEST_F(WheelProbe, PendingTriangleBoundsMatchThePlainFormAtATie) {
    const float cell = 0.75f, bank = 2.28f, crest = 0.04f;
    const size_t k = 8;  // the crest's row
    const float crest_z = float(k) * cell;
    // Over the crest: mid-cell, over a corner, and a little beside it.
    const float offsets[] = {cell / 2, 0, 1.0f / 512, -1.0f / 512, 1.0f / 128, -1.0f / 128, 1.0f / 32, -1.0f / 32};
    const float m = CONTACT_SKIP_MARGIN;
    const float steps[] = {-4 * m, -2 * m, -m, -m / 2, -m / 8, m / 8, m / 2, m, 2 * m, 4 * m};
    for (int mirrored = 0; mirrored < 2; mirrored++) {
        // The bank rises behind the row before the crest, or mirrored after it.
        TestTerrain terrain(3, cell, [&](size_t, size_t j) {
            long d = mirrored ? long(k) - long(j) : long(j) - long(k);
            return d <= -2 ? bank : d == 0 ? crest : 0.0f;
        });
        const Terrain* t = terrain.get();
        for (float yaw : {0.0f, 0.05f})
            for (float dx : offsets) {
                SCOPED_TRACE(::testing::Message() << (mirrored ? "mirrored, " : "") << "yaw " << yaw << ", dx " << dx);
                const float x = float(k) * cell + dx;
                auto on_crest = [&](float y) {
                    place(x, y, crest_z, yaw);
                    Outcome o = wheel_outcome(t, 1);
                    return o.hit && std::fabs(o.point[2] - crest_z) < cell / 2;
                };
                // Deep the crest's edge wins, high the bank's face.
                float lo = crest + 1, hi = crest + 1.25f;
                ASSERT_TRUE(on_crest(lo));
                ASSERT_FALSE(on_crest(hi));
                for (int i = 0; i < 40; i++) {
                    float mid = 0.5f * (lo + hi);
                    (on_crest(mid) ? lo : hi) = mid;
                }
                std::vector<float> heights = {lo, hi};
                for (float step : steps)
                    heights.push_back(lo + step);
                for (float y : heights) {
                    place(x, y, crest_z, yaw);
                    Outcome fast = wheel_outcome(t, 0), plain = wheel_outcome(t, 1);
                    EXPECT_TRUE(same(fast, plain)) << "at " << y << ": fast " << fast << ", plain " << plain;
                    EXPECT_EQ(plain.hit, 1);
                }
            }
    }
}

}  // namespace
