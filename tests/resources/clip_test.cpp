#include "resources/clip.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Triangles against a perspective view volume (near 1, far 100, 90 degrees
// across), looking down -z: out beyond each kind of plane, inside, across
// a plane, or within the rounding margin of one, which counts as reaching.
TEST(Clip, ReachOfTrianglesAgainstTheViewVolume) {
    // glFrustum(-1, 1, -1, 1, 1, 100), column-major.
    const float n = 1, f = 100;
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
    const struct {
        const char* what;
        float p[3][3];
        ClipReach want;
    } cases[] = {
        {"in the middle", {{-1, -1, -10}, {1, -1, -10}, {0, 1, -12}}, CLIP_INSIDE},
        {"across the near plane", {{-0.1f, -0.1f, -0.5f}, {0.1f, -0.1f, -2}, {0, 0.1f, -2}}, CLIP_REACHES},
        {"behind the eye", {{-1, -1, 5}, {1, -1, 5}, {0, 1, 6}}, CLIP_OUT},
        {"between the eye and the near plane", {{0, 0, -0.5f}, {0.1f, 0, -0.5f}, {0, 0.1f, -0.9f}}, CLIP_OUT},
        {"beyond the far plane", {{-1, -1, -200}, {1, -1, -200}, {0, 1, -150}}, CLIP_OUT},
        {"across the far plane", {{-1, -1, -90}, {1, -1, -110}, {0, 1, -90}}, CLIP_REACHES},
        {"right of the view", {{11, 0, -10}, {12, 0, -10}, {11, 1, -10}}, CLIP_OUT},
        {"across the right edge", {{9, 0, -10}, {12, 0, -10}, {9, 1, -10}}, CLIP_REACHES},
        {"a hair inside the top edge", {{0, 9.99999f, -10}, {1, 9, -10}, {-1, 9, -10}}, CLIP_REACHES},
        {"a point not a number", {{NAN, 0, -10}, {1, -1, -10}, {0, 1, -12}}, CLIP_REACHES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        double out[3][4];
        EXPECT_EQ(clip_reach(c.p, 3, m, out), c.want);
    }
    // The clip coordinates come back: w is the distance in front of the eye.
    double out[3][4];
    clip_reach(cases[0].p, 3, m, out);
    EXPECT_DOUBLE_EQ(out[2][3], 12.0);
    EXPECT_DOUBLE_EQ(out[1][0], 1.0);
    // Nothing to draw is out.
    EXPECT_EQ(clip_reach(cases[0].p, 0, m, out), CLIP_OUT);
}

}  // namespace
