/*
 * Tests the brushes and the gradient, smoothing and snapping functions behind them. A held tool
 * acts on the first tick and then on every 32nd, and works out new heights from the committed base
 * in e.snapshot, not from the live heights, so holding still does not pile up change. Most tests
 * make known ground, commit it, run one act and compare single vertices. Vertices are 2 ft apart
 * and a pixel is 128 / 480 ft at zoom 1, so vertex (32, 32) at world (64, 64) lies under the
 * centred cursor.
 */
#include "editor/editor_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "editor/editor_keys.h"
#include "resources/rng.h"
#include "tests/editor/editor_fixture.h"
#include "track/terrain.h"

namespace {

using editorfix::idx;
using editorfix::kLeft;

struct Tools : editorfix::Loaded {
    // A reference into the live heights. Writing through it leaves a pending change until dirty is
    // set and editor_commit copies it to the base.
    float& h(int x, int z) { return t->heights[idx(x, z)]; }
    // A stroke of n ticks at the cursor: press, ticks, release.
    void stroke(int ticks) {
        editor_handle_input(kLeft, 1);
        for (int i = 0; i < ticks; ++i) editor_tool_tick();
        editor_handle_input(kLeft, 0);
    }
    // Sends no press, so a test decides itself whether the button is down during the ticks.
    void hold(int ticks) {
        for (int i = 0; i < ticks; ++i) editor_tool_tick();
    }
    // Smooth, random-looking committed ground.
    void rough() {
        for (int z = 0; z < trackfix::N; ++z)
            for (int x = 0; x < trackfix::N; ++x) h(x, z) = std::sin(x * 0.7f) * 3 + std::cos(z * 1.3f + x) * 2;
        // The commit is needed because the brushes read the base: without it they would still see
        // the loaded ground.
        e.dirty = 1;
        editor_commit();
    }
};

TEST_F(Tools, RaiseAndLowerHeldStillMoveTheCentreByStrengthOnce) {
    struct Case {
        int tool;
        float delta;
    } cases[] = {{EDITOR_TOOL_RAISE, 8}, {EDITOR_TOOL_LOWER, -8}};
    for (const Case& c : cases) {
        // Each tool starts from flat ground at 1, so the raise does not leak into the test of the
        // lower tool.
        editorfix::Env::flatten(1);
        e.tool = c.tool;
        int version = t->version;
        t->block_dirty[0] = 0;
        editor_handle_input(kLeft, 1);
        hold(1);
        EXPECT_NEAR(h(32, 32), 1 + c.delta, 1e-5);
        EXPECT_STREQ(e.status, "Update needed!");
        EXPECT_EQ(e.dirty, 1);
        EXPECT_EQ(t->version, version + 1);
        EXPECT_NE(t->block_dirty[0], 0) << "the block showing the edit is flagged";
        // Ticks 33 and 65 act again. The result is the same base plus the same weighted strength,
        // so the heights stay, but each act raises the version.
        hold(64);  // two more acts add nothing
        EXPECT_NEAR(h(32, 32), 1 + c.delta, 1e-5);
        EXPECT_EQ(t->version, version + 3);
        // Weight falls off to nothing at R = 64 px = 17.07 ft = 8.5 cells.
        EXPECT_FLOAT_EQ(h(32 + 9, 32), 1);
        // Halfway out, at 8 ft, the weight lies between none and full.
        float mid = h(32 + 4, 32) - 1;
        EXPECT_GT(std::fabs(mid), 0.1f);
        EXPECT_LT(std::fabs(mid), 8);
        editor_handle_input(kLeft, 0);
        EXPECT_EQ(e.dirty, 0);
        EXPECT_STREQ(e.status, "OK");
    }
    // The raise reached 1 + 8 = 9 and the lower 1 - 8 = -7. The range must still cover both, even
    // though the second flattening removed the peak.
    EXPECT_GE(t->max_height, 9);
    EXPECT_LE(t->min_height, -7);
}

TEST_F(Tools, StrokeOnlyMovesVerticesFartherFromTheBase) {
    editorfix::Env::flatten(0);
    h(32, 32) = 20;  // pending, not committed
    e.tool = EDITOR_TOOL_RAISE;
    editor_brush_act();
    // The brush would set 8 here, which is nearer the base of 0 than the pending 20, so the vertex
    // keeps its height.
    EXPECT_FLOAT_EQ(h(32, 32), 20);
    EXPECT_FLOAT_EQ(h(33, 32), 8);  // inside r = R / 8 = 2.13 ft
}

TEST_F(Tools, FocusOneGivesFullWeightInsideTheRadius) {
    editorfix::Env::flatten(0);
    // Focus sets how far from the centre the full weight reaches: with 1 it is the whole radius,
    // 17.07 ft, and then a sharp edge.
    e.focus = 1;
    editor_brush_act();
    EXPECT_FLOAT_EQ(h(32 + 8, 32), 8);  // 16 ft < R
    EXPECT_FLOAT_EQ(h(32 + 9, 32), 0);  // 18 ft > R
    editorfix::Env::flatten(0);
    e.focus = 0;
    editor_brush_act();
    EXPECT_FLOAT_EQ(h(32, 32), 8);
    // With focus 0 the weight falls from the centre on, so a vertex just 2 ft away already gets
    // less.
    EXPECT_LT(h(33, 32), 8);
}

TEST_F(Tools, SmoothMatchesTheDirectDiscMean) {
    rough();
    e.tool = EDITOR_TOOL_SMOOTH;
    e.focus = 1;
    // At 1000 pixels the brush spans 267 ft, and with focus 1 the weight is full throughout, so
    // each vertex should land on its own mean.
    e.brush_pixels = 1000;  // the whole grid: every edge clamps
    for (float strength : {1.5f, 5.0f}) {
        e.strength = strength;
        // Copied anew for each strength, because the commit at the end of the loop makes the
        // smoothed ground the next base.
        std::vector<float> base(e.snapshot, e.snapshot + t->size * t->size);
        editor_brush_act();
        // The radius of the disc is the whole part of the strength, in vertices: 1.5 gives 1 and 5
        // gives 5.
        int K = int(strength);
        auto snap = [&](int x, int z) {
            // Beyond the grid the border vertex is repeated, so a disc at the edge still has its
            // full count of samples.
            x = std::clamp(x, 0, trackfix::N - 1);
            z = std::clamp(z, 0, trackfix::N - 1);
            return base[idx(x, z)];
        };
        std::vector<float> done(t->heights, t->heights + t->size * t->size);
        for (int z : {0, 7, 32, 64})
            for (int x : {0, 1, 31, 63, 64}) {
                double sum = 0;
                int n = 0;
                // The rows stop at K - 1, so K = 1 is a single row of 3 vertices and K = 5 has 11
                // + 2 * (9 + 9 + 9 + 7) = 79.
                for (int j = -(K - 1); j <= K - 1; ++j) {
                    int w = int(std::sqrt(double(K * K - j * j)));
                    for (int i = -w; i <= w; ++i, ++n) sum += snap(x + i, z + j);
                }
                float mean = float(sum / n);
                float b = base[idx(x, z)];
                // A vertex already moved farther than the mean stays.
                if (std::fabs(mean - b) > 1e-6f) {
                    EXPECT_NEAR(done[idx(x, z)], mean, 1e-4) << x << "," << z;
                }
            }
        e.dirty = 1;
        editor_commit();
    }
}

TEST_F(Tools, SmoothWithStrengthBelowTwoAveragesTheRowNeighbours) {
    editorfix::Env::flatten(0);
    h(32, 32) = 9;
    h(32, 33) = 90;  // another row: not in a K = 1 disc
    e.dirty = 1;
    editor_commit();
    e.tool = EDITOR_TOOL_SMOOTH;
    e.strength = 1.5f;
    e.focus = 1;
    editor_brush_act();
    // (0 + 9 + 0) / 3 = 3, and likewise for the vertex to the left, whose row of three includes
    // the 9. Two to the left the 9 is out of reach.
    EXPECT_FLOAT_EQ(h(32, 32), 3);
    EXPECT_FLOAT_EQ(h(31, 32), 3);
    EXPECT_FLOAT_EQ(h(30, 32), 0);
}

TEST_F(Tools, SmudgeWaitsForAFootOfMovementAndDragsTheGround) {
    rough();
    e.tool = EDITOR_TOOL_SMUDGE;
    e.focus = 1;
    std::vector<float> before(t->heights, t->heights + t->size * t->size);
    editor_handle_input(kLeft, 1);  // trail point := mouse
    hold(1);
    // The mouse is still on the trail point, so the first act has no direction to drag in and
    // changes nothing.
    EXPECT_EQ(std::memcmp(before.data(), t->heights, before.size() * sizeof(float)), 0);
    EXPECT_NE(std::string(e.status), "Update needed!");
    // 3 pixels = 0.8 ft: still nothing.
    editorfix::Env::cursor(323, 240);
    // 32 more ticks reach the next act, so the ground stays because of the short distance and not
    // because the tool was idle.
    hold(32);
    EXPECT_EQ(std::memcmp(before.data(), t->heights, before.size() * sizeof(float)), 0);
    editorfix::Env::cursor(330, 240);  // 2.67 ft from the trail point
    hold(32);
    EXPECT_STREQ(e.status, "Update needed!");
    float wx = 0, wz = 0;
    editor_mouse_world(&wx, &wz);
    // After an act the trail point follows to 1 ft behind the mouse along the path of the drag,
    // not to the mouse itself.
    EXPECT_NEAR(e.trail_x, wx - 1, 1e-4);
    EXPECT_NEAR(e.trail_z, wz, 1e-4);
    // The target of vertex (34, 32) at x = 68: samples behind it along -x.
    double acc = 0;
    int n = 0;
    // Strength 8 times the cell of 2 ft gives a path of 16 ft, sampled each foot: 16 heights from
    // x = 68 back to 53. The sum is taken after the act, so it relies on level heights coming from
    // the base.
    for (float s = 0; s < 8 * 2.0f; s += 1.0f, ++n) acc += editor_level_height_at(t, 5, 68 - s, 64);
    float target = float(acc / n);
    float base = before[idx(34, 32)];
    // If the target were close to the old height, the check below would pass without any smudging.
    ASSERT_GT(std::fabs(target - base), 1e-3f);
    EXPECT_NEAR(h(34, 32), target, 1e-4);
}

TEST_F(Tools, GradientBrushesWithAnEmptyProfile) {
    struct Case {
        int tool;
        bool moves;
    } cases[] = {{EDITOR_TOOL_GRADIENT_LINEAR_PAINT, true},
                 {EDITOR_TOOL_GRADIENT_LINEAR_ADD, false},
                 {EDITOR_TOOL_GRADIENT_RADIAL_PAINT, true},
                 {EDITOR_TOOL_GRADIENT_RADIAL_ADD, false}};
    for (const Case& c : cases) {
        editorfix::Env::flatten(6);
        e.tool = c.tool;
        e.profile.count = 0;
        editor_brush_act();
        // An empty profile counts as height 0: painting moves the ground from 6 to 0, while adding
        // 0 leaves it at 6.
        EXPECT_FLOAT_EQ(h(32, 32), c.moves ? 0.0f : 6.0f) << c.tool;
    }
}

TEST_F(Tools, GradientStrengthBelowOneTakesSeveralActs) {
    editorfix::Env::flatten(8);
    e.tool = EDITOR_TOOL_GRADIENT_LINEAR_PAINT;
    e.profile.count = 0;
    e.strength = 0.25f;
    editor_handle_input(kLeft, 1);
    EXPECT_EQ(e.undo_count, 2);  // the flatten; the press commits nothing
    const float expect[] = {6, 4, 2, 0, 0};
    // Each act moves a quarter of the whole way from the base, 0.25 * 8 = 2, not a quarter of what
    // is left, and stops at the target. The 32 ticks hold exactly one act.
    for (float v : expect) {
        hold(32);
        EXPECT_NEAR(h(32, 32), v, 1e-5);
    }
    editor_handle_input(kLeft, 0);
    EXPECT_EQ(e.dirty, 1) << "gradient strokes stay pending";
}

TEST_F(Tools, GradientLinearPaintFollowsTheProfileAlongTheLine) {
    editorfix::Env::flatten(0);
    e.tool = EDITOR_TOOL_GRADIENT_LINEAR_PAINT;
    e.focus = 1;
    e.strength = 1;
    e.brush_pixels = 1000;
    e.gradient_start[0] = 20;
    e.gradient_start[1] = 64;
    e.gradient_end[0] = 60;
    e.gradient_end[1] = 64;
    // The profile is as long as the line, from x = 20 to 60 ft. Distance is measured along the
    // line alone, so rows far from z = 64 get the same heights.
    e.profile.count = 2;
    e.profile.points[0] = {0, 0};
    e.profile.points[1] = {40, 10};
    editor_brush_act();
    EXPECT_FLOAT_EQ(h(0, 10), 0);    // behind the start: first height (0) -> unchanged
    // 20 of the 40 ft along, so half of 10. Vertex 40 below is at 80 ft, past the end, and keeps
    // the last height.
    EXPECT_FLOAT_EQ(h(20, 3), 5);    // x = 40: halfway along
    EXPECT_FLOAT_EQ(h(40, 50), 10);  // beyond the end
}

TEST_F(Tools, SnapHeightsFollowTheCoarseTriangulation) {
    rough();
    // Level L is the full triangulation: the same surface as the ground query.
    for (int i = 0; i < 50; ++i) {
        // The points run from -5 to about 131 in x and from 130 down to about 2 in z, so some lie
        // off the grid and both functions must clamp alike.
        float x = -5 + i * 2.77f, z = 130 - i * 2.61f;
        EXPECT_NEAR(editor_level_height_at(t, 5, x, z), terrain_height_at(t, x, z), 1e-4) << x << "," << z;
    }
    for (int x : {0, 5, 64})
        EXPECT_FLOAT_EQ(editor_snap_height(t, 5, x, 7), e.snapshot[idx(x, 7)]);
    // Level L-2 (step 4): grid corners keep their heights, inner vertices lie
    // on the plane of the coarse triangle.
    EXPECT_FLOAT_EQ(editor_snap_height(t, 3, 8, 12), e.snapshot[idx(8, 12)]);
    // With a step of 4, vertices 8 and 12 are neighbours in the coarse grid and 10 lies midway
    // between them.
    float mid = editor_snap_height(t, 3, 10, 12);  // halfway along an edge
    EXPECT_NEAR(mid, (e.snapshot[idx(8, 12)] + e.snapshot[idx(12, 12)]) / 2, 1e-4);
    // The same point given in feet: (20, 24) is vertex (10, 12).
    EXPECT_NEAR(editor_level_height_at(t, 3, 20, 24), mid, 1e-4);
}

TEST_F(Tools, SnapAtCellStrengthUndoesPendingEditsInOneCell) {
    rough();
    std::vector<float> base(e.snapshot, e.snapshot + t->size * t->size);
    // These changes are left uncommitted. Snapping reads the base, so within its block it also
    // removes them.
    for (int z = 30; z <= 34; ++z)
        for (int x = 30; x <= 34; ++x) h(x, z) += 5;
    e.tool = EDITOR_TOOL_SNAP;
    e.strength = 2;  // = cell
    editorfix::Env::cursor(320 + 1, 240 + 1);  // world (64.27, 64.27): cell (32, 32)
    // With a block of one cell the level is the full grid, whose heights are those of the base, so
    // the four corners of the cell return to it.
    editor_snap_act();
    for (int z = 32; z <= 33; ++z)
        for (int x = 32; x <= 33; ++x) EXPECT_FLOAT_EQ(h(x, z), base[idx(x, z)]);
    EXPECT_FLOAT_EQ(h(31, 32), base[idx(31, 32)] + 5);
    EXPECT_FLOAT_EQ(h(34, 34), base[idx(34, 34)] + 5);
    // Strength 7 gives a block of 4 cells starting at a multiple of 4.
    e.strength = 7;
    editor_snap_act();
    // The block runs from vertex 32 to 36. Its middle takes the mean of the base at both ends,
    // without the pending 5.
    EXPECT_NEAR(h(34, 32), (base[idx(32, 32)] + base[idx(36, 32)]) / 2, 1e-4);
    EXPECT_FLOAT_EQ(h(37, 32), base[idx(37, 32)]);
    // Strength = extent: one block over the whole grid.
    e.strength = 128;
    editor_snap_act();
    EXPECT_NEAR(h(32, 0), (base[idx(0, 0)] + base[idx(64, 0)]) / 2, 1e-4);
    EXPECT_NEAR(h(64, 32), (base[idx(64, 0)] + base[idx(64, 64)]) / 2, 1e-4);
}

TEST_F(Tools, BrushesFarOffTheGridWriteOnlyInsideIt) {
    editorfix::Env::flatten(0);
    // Far bigger than the grid, so the vertex range of the brush has to be cut to the grid before
    // it is used as an index.
    e.brush_pixels = 2000;  // 533 ft
    e.focus = 1;
    e.strength = 200;
    e.view_x = -100;  // the cursor off the grid's corner
    e.view_z = 200;
    e.tool = EDITOR_TOOL_RAISE;
    editor_brush_act();
    EXPECT_FLOAT_EQ(h(0, 64), 200);
    EXPECT_FLOAT_EQ(h(64, 0), 200);  // 303 ft away, still inside
    e.tool = EDITOR_TOOL_SMOOTH;
    editor_brush_act();
    e.tool = EDITOR_TOOL_SNAP;
    editor_snap_act();
    // A float this large does not fit an int, so it must be limited before it is converted. These
    // last calls have no checks after them: they have to return without touching memory off the
    // grid.
    e.view_x = 1e30f;
    editor_snap_act();
    editor_brush_act();
}

TEST(EditorProfile, ChordDeviation) {
    ProfilePoint pts[] = {{0, 0}, {1, 1}, {2, 0}, {3, 0}};
    // The chord runs from the first to the last of the given points. Two points have none between
    // them, so the deviation is 0; with three, (1, 1) is 1 away from the flat chord.
    EXPECT_FLOAT_EQ(editor_chord_deviation(pts, 2), 0);
    EXPECT_FLOAT_EQ(editor_chord_deviation(pts, 3), 1);
    ProfilePoint slope[] = {{0, 0}, {1, 1}, {2, 3}, {4, 4}};
    // Chord y = x: distances 0 and 1/sqrt(2).
    EXPECT_NEAR(editor_chord_deviation(slope, 4), std::sqrt(0.5f), 1e-6);
}

TEST(EditorProfile, SimplifyKeepsCornersAndTheLastTwoOfAStraightRun) {
    std::vector<ProfilePoint> p;
    for (int i = 0; i <= 20; ++i) p.push_back({float(i), i * 0.5f});
    // Works in place and returns the new count; the vector keeps its size, so entries from n on
    // are leftovers.
    int n = editor_profile_simplify(p.data(), int(p.size()));
    ASSERT_EQ(n, 3);
    EXPECT_FLOAT_EQ(p[0].distance, 0);
    // The next to last point stays although it lies on the line, which is why a straight run ends
    // with three points and not two.
    EXPECT_FLOAT_EQ(p[1].distance, 19);
    EXPECT_FLOAT_EQ(p[2].distance, 20);
    // A corner at 10 survives.
    p.clear();
    for (int i = 0; i <= 20; ++i) p.push_back({float(i), i <= 10 ? 0.0f : float(i - 10)});
    n = editor_profile_simplify(p.data(), int(p.size()));
    bool corner = false;
    // The corner is searched for rather than expected at a fixed index, as points next to it may
    // also be kept.
    for (int i = 0; i < n; ++i) corner |= p[i].distance == 10;
    EXPECT_TRUE(corner);
    EXPECT_FLOAT_EQ(p[n - 1].distance, 20);
}

TEST_F(Tools, PlacementCapturesTheProfileFromTheCommittedGround) {
    // A straight slope along x: height = x / 4.
    for (int z = 0; z < trackfix::N; ++z)
        for (int x = 0; x < trackfix::N; ++x) h(x, z) = x * 2 / 4.0f;
    e.dirty = 1;
    editor_commit();
    e.tool = EDITOR_TOOL_GRADIENT_PLACEMENT;
    // Drag the end handle (76.8, 64) to (100, 64).
    editorfix::Env::cursor(320 + 48, 240);  // 76.8 ft
    editor_handle_input(kLeft, 1);
    EXPECT_EQ(e.drag, 2);
    editorfix::Env::cursor(320 + 135, 240);  // 100 ft
    hold(1);
    // The tick has moved the handle; the release then samples the base along the new line and
    // simplifies the result, so a straight slope gives 3 points.
    editor_handle_input(kLeft, 0);
    EXPECT_NEAR(e.gradient_end[0], 100, 1e-4);
    ASSERT_EQ(e.profile.count, 3);
    EXPECT_FLOAT_EQ(e.profile.points[0].distance, 0);
    EXPECT_NEAR(e.profile.points[0].height, 16, 1e-4);
    EXPECT_NEAR(e.profile.points[2].distance, 36, 1e-4);
    // Height is a quarter of x: 64 / 4 = 16 at the start and 100 / 4 = 25 at the end, 36 ft
    // further on.
    EXPECT_NEAR(e.profile.points[2].height, 25, 1e-4);
    // A line of length 0 captures one point.
    e.gradient_end[0] = e.gradient_start[0];
    e.gradient_end[1] = e.gradient_start[1];
    // Start and end are the same, so the line has no direction; the capture must give one point
    // without dividing by its length.
    editor_profile_capture();
    ASSERT_EQ(e.profile.count, 1);
    EXPECT_FLOAT_EQ(e.profile.points[0].distance, 0);
    EXPECT_NEAR(e.profile.points[0].height, 16, 1e-4);
}

TEST_F(Tools, EditedProfileKeepsItsLengthWhenTheEndTurns) {
    e.tool = EDITOR_TOOL_GRADIENT_PLACEMENT;
    e.profile.count = 2;
    e.profile.points[0] = {0, 0};
    e.profile.points[1] = {30, 0};
    // With -1 the profile counts as edited by hand, so moving a handle must not replace it from
    // the ground.
    e.profile.selected = -1;
    e.gradient_end[0] = 94;
    e.gradient_end[1] = 64;
    editorfix::Env::cursor(320 + 113, 240);  // 94.13: on the end handle
    editor_handle_input(kLeft, 1);
    ASSERT_EQ(e.drag, 2);
    editorfix::Env::cursor(320, 240 + 240);  // straight below the start
    hold(1);
    // The mouse is 64 ft below the start, but the profile is 30 ft long, so the end turns to that
    // direction and stays 30 ft away, at z = 64 + 30.
    EXPECT_NEAR(e.gradient_end[0], 64, 1e-4);
    EXPECT_NEAR(e.gradient_end[1], 94, 1e-4);
    editorfix::Env::cursor(320, 240);  // on the start itself: the end stays
    // At the start point there is no direction to turn to.
    hold(1);
    EXPECT_NEAR(e.gradient_end[1], 94, 1e-4);
    editor_handle_input(kLeft, 0);
    EXPECT_EQ(e.profile.count, 2) << "an edited profile is not captured again";
}

TEST_F(Tools, GradientEditInsertsDragsAndDeletesPoints) {
    e.tool = EDITOR_TOOL_GRADIENT_EDIT;
    e.profile.count = 3;
    e.profile.points[0] = {0, 0};
    e.profile.points[1] = {20, 0};
    e.profile.points[2] = {40, 0};
    // Start at (64, 64); a press at world (74, 60.8) inserts point (10, 3.2).
    editorfix::Env::cursor(320 + 37, 240 - 12);
    float mx = 0, mz = 0;
    // Read before the press, to have the point's exact expected place in spite of the rounding to
    // pixels.
    editor_mouse_world(&mx, &mz);
    editor_handle_input(kLeft, 1);
    ASSERT_EQ(e.profile.count, 4);
    EXPECT_EQ(e.profile.selected, 1);
    EXPECT_NEAR(e.profile.points[1].distance, mx - 64, 1e-4);
    // The profile is drawn over the map with height going up the screen, so height is the start's
    // z less the mouse's z.
    EXPECT_NEAR(e.profile.points[1].height, 64 - mz, 1e-4);
    // Past the next point's distance: deleted.
    editorfix::Env::cursor(320 + 80, 240);  // 21.3 ft along
    hold(1);
    // Distances must stay in rising order. At 21.3 ft the point has passed its neighbour at 20, so
    // it is removed and the drag ends, rather than letting the two swap.
    EXPECT_EQ(e.profile.count, 3);
    EXPECT_EQ(e.profile.selected, -1);
    EXPECT_EQ(e.drag, 0);
    editor_handle_input(kLeft, 0);
    // Grabbing the last point moves only its height.
    editorfix::Env::cursor(320 + 150, 240);  // 40 ft along
    editor_handle_input(kLeft, 1);
    EXPECT_EQ(e.profile.selected, 2);
    editorfix::Env::cursor(320 + 160, 240 - 30);
    hold(1);
    // The mouse moved 2.7 ft further along, but the last point sets the length of the profile and
    // keeps its distance. 30 pixels up are 8 ft.
    EXPECT_FLOAT_EQ(e.profile.points[2].distance, 40);
    EXPECT_NEAR(e.profile.points[2].height, 8, 1e-4);
}

TEST_F(Tools, SegmentToSplineInsertsAHermiteCurve) {
    GradientProfile& p = e.profile;
    p.count = 3;
    p.points[0] = {0, 0};
    p.points[1] = {4, 2};  // a segment of 2 cells: 4 points
    p.points[2] = {8, 4};
    p.selected = 0;
    editor_segment_to_spline();
    // Four new points join the old three, so the end of the segment moves from index 1 to 5.
    ASSERT_EQ(p.count, 7);
    // On a straight line the curve stays on it.
    for (int i = 0; i < p.count; ++i) EXPECT_NEAR(p.points[i].height, p.points[i].distance / 2, 1e-5) << i;
    EXPECT_FLOAT_EQ(p.points[1].distance, 0.5f);
    EXPECT_FLOAT_EQ(p.points[5].distance, 4);
    EXPECT_EQ(p.selected, 0);
    // Beyond the room of the profile nothing happens.
    p.count = EDITOR_PROFILE_POINTS - 2;
    p.selected = 0;
    // Two slots are left, too few for the curve, so the insertion is given up as a whole instead
    // of being cut short.
    editor_segment_to_spline();
    EXPECT_EQ(p.count, EDITOR_PROFILE_POINTS - 2);
}

TEST_F(Tools, RightButtonPansWithTheGroundUnderTheCursor) {
    editor_handle_input(editorfix::kRight, 1);
    editorfix::Env::cursor(320 + 30, 240 - 60);
    hold(1);
    // Moving the cursor 8 ft to the right shifts the view's centre 8 ft to the left, to 56, so the
    // same ground stays under the cursor.
    EXPECT_NEAR(e.view_x, 64 - 30 * 128.0f / 480, 1e-4);
    EXPECT_NEAR(e.view_z, 64 + 60 * 128.0f / 480, 1e-4);
    // With the cursor at rest a second tick must not pan again.
    hold(1);
    EXPECT_NEAR(e.view_x, 64 - 30 * 128.0f / 480, 1e-4);
    editor_handle_input(editorfix::kRight, 0);
    EXPECT_EQ(e.right_down, 0);
}

}  // namespace
