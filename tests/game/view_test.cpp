// The view's transforms as plain maths: the projection's half-extents for a
// client size, the look-at camera's axes, the averaged ground height of the
// cameras; and the projection a GL context ends up with.
#include "game/view.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "resources/font.h"
#include "resources/fs.h"
#include "tests/support/glcontext.h"
#include "tests/support/testenv.h"
#include "track/terrain.h"

namespace {

const float kTan55 = std::tan(55.0f * 3.14159265358979f / 180.0f);

TEST(ViewProjection, HalfExtentsKeepTheFieldOfA43View) {
    struct Case {
        float w, h, hx, hy;
    } cases[] = {
        {640, 480, kTan55, 0.75f * kTan55},                       // exactly 4:3
        {1920, 1080, 0.75f * kTan55 * 16 / 9, 0.75f * kTan55},    // wide: vertical angle kept
        {1280, 1024, kTan55, kTan55 * 1024 / 1280},               // narrower: horizontal kept
        {300, 600, kTan55, 2 * kTan55},                           // portrait
    };
    for (const Case& c : cases) {
        float hx = 0, hy = 0;
        view_projection_extents(c.w, c.h, &hx, &hy);
        EXPECT_NEAR(hx, c.hx, 1e-5f) << c.w << "x" << c.h;
        EXPECT_NEAR(hy, c.hy, 1e-5f) << c.w << "x" << c.h;
        EXPECT_NEAR(hx / hy, c.w / c.h, 1e-5f);
    }
}

TEST(ViewProjection, DegenerateSizeGivesFiniteExtents) {
    float hx = 0, hy = 0;
    view_projection_extents(0, 0, &hx, &hy);
    EXPECT_TRUE(std::isfinite(hx) && std::isfinite(hy));
    EXPECT_GT(hx, 0);
    EXPECT_GT(hy, 0);
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(ViewCameraRotation, LookAtColumnsAreRightUpBack) {
    struct Case {
        float eye[3], target[3];
    } cases[] = {
        {{0, 0, 0}, {0, 0, -10}},       // north
        {{5, 2, 5}, {-20, 0, 7}},       // west, slightly down
        {{0, 10, 0}, {3, 0, 4}},        // steeply down
        {{100, 1, 50}, {100.5f, 40, 49}}, // nearly straight up
    };
    for (const Case& c : cases) {
        float rot[9];
        view_look_at_rotation(c.eye, c.target, rot);
        const float right[3] = {rot[0], rot[3], rot[6]}, up[3] = {rot[1], rot[4], rot[7]},
                    back[3] = {rot[2], rot[5], rot[8]};
        for (const float* v : {right, up, back}) EXPECT_NEAR(dot3(v, v), 1, 1e-5f);
        EXPECT_NEAR(dot3(right, up), 0, 1e-5f);
        EXPECT_NEAR(dot3(right, back), 0, 1e-5f);
        EXPECT_NEAR(dot3(up, back), 0, 1e-5f);
        // Right-handed: right x up = back; right stays level, up points up.
        EXPECT_NEAR(right[1] * up[2] - right[2] * up[1], back[0], 1e-5f);
        EXPECT_NEAR(right[2] * up[0] - right[0] * up[2], back[1], 1e-5f);
        EXPECT_NEAR(right[1], 0, 1e-6f);
        EXPECT_GT(up[1], 0);
        // The view looks along -back, at the target.
        float d[3] = {c.target[0] - c.eye[0], c.target[1] - c.eye[1], c.target[2] - c.eye[2]};
        float l = std::sqrt(dot3(d, d));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(-back[i], d[i] / l, 1e-5f);
    }
    // Looking north, right is +x.
    float rot[9];
    const float eye[3] = {0, 0, 0}, target[3] = {0, 0, -1};
    view_look_at_rotation(eye, target, rot);
    EXPECT_NEAR(rot[0], 1, 1e-6f);
}

TEST(ViewCameraRotation, StraightUpOrDownStaysFinite) {
    const float eye[3] = {1, 2, 3};
    for (float dy : {10.0f, -10.0f, 0.0f}) {
        const float target[3] = {1, 2 + dy, 3};
        float rot[9];
        view_look_at_rotation(eye, target, rot);
        float det = rot[0] * (rot[4] * rot[8] - rot[5] * rot[7]) - rot[1] * (rot[3] * rot[8] - rot[5] * rot[6]) +
                    rot[2] * (rot[3] * rot[7] - rot[4] * rot[6]);
        EXPECT_NEAR(det, 1, 1e-6f) << dy;
        if (dy != 0) {
            EXPECT_NEAR(-rot[5], dy > 0 ? 1 : -1, 1e-6f);  // looks along -back
        }
    }
}

// A 5 x 5 grid of 2 ft cells whose heights are chosen per test.
struct SmallTerrain {
    std::unique_ptr<Terrain> t = std::make_unique<Terrain>();
    float heights[25] = {};
    SmallTerrain() {
        t->heights = heights;
        t->size = 5;
        t->cell = 2;
        t->extent = 8;
    }
};

TEST(ViewGroundHeight, AveragesTheDiscAndClampsToTheGrid) {
    SmallTerrain g;
    for (float& h : g.heights) h = 7;
    EXPECT_NEAR(view_average_ground_height(g.t.get(), 4, 4, 3), 7, 1e-5f);
    // Far off the grid the edge heights count.
    EXPECT_NEAR(view_average_ground_height(g.t.get(), -500, 900, 10), 7, 1e-5f);
    // One raised vertex: the mean lies between its height and the rest.
    g.heights[2 + 5 * 2] = 17;
    float h = view_average_ground_height(g.t.get(), 4, 4, 1);
    EXPECT_GT(h, 7);
    EXPECT_LT(h, 17);
    // A disc well inside one raised half sees only it.
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) g.heights[i + 5 * j] = i >= 3 ? 20 : 0;
    EXPECT_NEAR(view_average_ground_height(g.t.get(), 8, 4, 0.5f), 20, 1e-5f);
    EXPECT_NEAR(view_average_ground_height(g.t.get(), 0, 4, 0.5f), 0, 1e-5f);
}

class ViewGl : public testenv::GlTest {};

TEST_F(ViewGl, ProjectionShowsThePlaneAtMinusOneToItsHalfExtents) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1, 2, 3);
    view_set_projection(200, 100);
    EXPECT_NEAR(view_half_extent_y, 0.75f * kTan55, 1e-5f);
    EXPECT_NEAR(view_half_extent_x, 2 * view_half_extent_y, 1e-5f);
    GLint mode = 0, vp[4];
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(vp[2], 200);
    EXPECT_EQ(vp[3], 100);
    float mv[16], p[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(mv[i], i % 5 == 0 ? 1.0f : 0.0f);
    // (hx, hy, -1) lands on the top-right corner of the view.
    const float v[4] = {view_half_extent_x, view_half_extent_y, -1, 1};
    float c[4];
    for (int r = 0; r < 4; ++r) c[r] = p[r] * v[0] + p[4 + r] * v[1] + p[8 + r] * v[2] + p[12 + r] * v[3];
    EXPECT_NEAR(c[0] / c[3], 1, 1e-4f);
    EXPECT_NEAR(c[1] / c[3], 1, 1e-4f);
}

TEST_F(ViewGl, LoadingFrameIsBlackWithItsTextTopLeft) {
    // The generated fonts as the program's folder.
    testenv::TempDir home;
    testenv::set_env("XDG_DATA_HOME", home.path().c_str());
    testenv::set_env("RT_HOME", RT_DIST_DIR);
    fs_reset();
    font_load_all();
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const int n = kSize;
    view_draw_loading("MMMMMMMMMMMM", n, n);
    std::vector<unsigned char> px(n * n * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, n, n, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    // Rows from the bottom: the text line is the top 8 % of the view.
    int white_top = 0, lit_below = 0, magenta = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const unsigned char* p = &px[(y * n + x) * 3];
            magenta += p[0] == 255 && p[1] == 0 && p[2] == 255;
            bool lit = p[0] + p[1] + p[2] > 120;  // glyphs 2.5 pixels high blur
            if (y >= n - n * 8 / 100 - 1)
                white_top += lit;
            else
                lit_below += lit;
        }
    EXPECT_EQ(magenta, 0);
    EXPECT_GT(white_top, 8);
    EXPECT_EQ(lit_below, 0);  // no title picture in the data: black below
    fs_reset();
}

}  // namespace
