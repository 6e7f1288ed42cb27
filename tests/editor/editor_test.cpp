/*
 * Covers the editor's state and its screen: set-up and tear-down with the track, the undo ring,
 * the click panel, the mapping from cursor to world, and the drawn top view. The state lives in
 * the global editor_state, which is filled when a track is loaded in editor mode and whose buffers
 * are freed on unload. Most checks set the cursor first and then call the function that reads it.
 * In the panel, the number of a tool is also the number of its row.
 */
#include "editor/editor.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "editor/editor_keys.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/glcontext.h"
#include "track/objects.h"

namespace {

using editorfix::idx;

struct Editor : ::testing::Test {
    editorfix::Env fx;
    void SetUp() override { fx.load(); }
};

TEST_F(Editor, SetUpThroughTrackLoadCommitsTheLoadedTerrainAsFirstLevel) {
    const EditorState& e = editor_state;
    const Terrain* t = track_terrain;
    EXPECT_EQ(e.terrain, t);
    EXPECT_EQ(e.undo_count, 1);
    // The loaded terrain went into slot 0, so the next commit writes slot 1.
    EXPECT_EQ(e.undo_next, 1);
    EXPECT_EQ(e.dirty, 0);
    EXPECT_STREQ(e.status, "OK");
    EXPECT_EQ(e.tool, EDITOR_TOOL_RAISE);
    EXPECT_FLOAT_EQ(e.view_x, 64);
    // The gradient line starts in the middle of the track and ends at 0.6 of the extent, 76.8 ft.
    EXPECT_FLOAT_EQ(e.gradient_end[0], 128 * 0.6f);
    EXPECT_EQ(e.profile.selected, -2);
    size_t n = t->size * t->size;
    EXPECT_EQ(std::memcmp(e.snapshot, t->heights, n * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(e.undo[0].heights, t->heights, n * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(e.undo[0].colours, t->shading, n * 3), 0);
    // The unload must run the editor's free hook. The last of the eight slots is checked because
    // the ring's buffers are freed together with the snapshot.
    track_unload();
    EXPECT_EQ(editor_state.snapshot, nullptr);
    EXPECT_EQ(editor_state.undo[7].heights, nullptr);
}

TEST_F(Editor, CommitWritesTheRingOnlyWhenDirtyAndWrapsAfterEight) {
    EditorState& e = editor_state;
    // Nothing is dirty yet, so this call must add no level.
    editor_commit();
    EXPECT_EQ(e.undo_count, 1);
    EXPECT_EQ(e.undo_next, 1);
    // Commit i goes into slot i modulo 8: the seventh leaves 107 in slot 7 and the eighth
    // overwrites the loaded terrain in slot 0 with 108.
    for (int i = 1; i <= 8; ++i) {
        track_terrain->heights[0] = float(100 + i);
        e.dirty = 1;
        editor_commit();
        EXPECT_EQ(e.dirty, 0);
        EXPECT_FLOAT_EQ(e.snapshot[0], float(100 + i));
    }
    // The ninth commit (counting the loaded terrain) went into slot 0 again.
    EXPECT_EQ(e.undo_count, 8);
    EXPECT_EQ(e.undo_next, 1);
    EXPECT_FLOAT_EQ(e.undo[0].heights[0], 108);
    EXPECT_FLOAT_EQ(e.undo[7].heights[0], 107);
}

TEST(EditorPanel, CellUnderTheCursor) {
    // A 640 x 480 window with a 4:3 overlay: one panel unit is 15 pixels.
    struct Case {
        float cx, cy;
        bool hit;
        int column, row;
    } cases[] = {
        {0, 0, true, 0, 0},       {89, 14, true, 5, 0},   {90, 15, true, 6, 1},
        {194, 479, true, 12, 31}, {195, 100, false, 0, 0}, {-1, 10, false, 0, 0},
        {10, -0.5f, false, 0, 0},
    };
    // The panel is 13 columns by 32 rows, so 13 * 15 = 195 is the first pixel to its right. Small
    // negative positions must miss, although cutting -0.5 / 15 down to a whole number would give
    // row 0.
    for (const Case& c : cases) {
        int column = -1, row = -1;
        bool hit = editor_panel_cell(c.cx, c.cy, 640, 480, 4.0f / 3.0f, 1.0f, &column, &row);
        EXPECT_EQ(hit, c.hit) << c.cx << "," << c.cy;
        // On a miss the column and row have no meaning, so they are not compared.
        if (hit && c.hit) {
            EXPECT_EQ(column, c.column) << c.cx;
            EXPECT_EQ(row, c.row) << c.cy;
        }
    }
}

// Cursor over panel cell (column, row) of the 640 x 480 view.
void at_cell(int column, int row) { editorfix::Env::cursor(column * 15 + 7, row * 15 + 7); }

TEST_F(Editor, PanelClicksChangeValuesWithinTheirLimits) {
    EditorState& e = editor_state;
    // In a value row, columns 0 to 5 lower the value and 6 to 12 raise it, so 5 and 6 test the two
    // sides of the border.
    at_cell(5, 16);
    EXPECT_EQ(editor_panel_click(), 1);
    EXPECT_FLOAT_EQ(e.strength, 4);
    at_cell(6, 16);
    // From 4 the fifth click reaches 128, and the other five must not go past it.
    for (int i = 0; i < 10; ++i) editor_panel_click();
    EXPECT_FLOAT_EQ(e.strength, 128);  // never past the extent
    at_cell(12, 17);
    for (int i = 0; i < 10; ++i) editor_panel_click();
    EXPECT_FLOAT_EQ(e.focus, 1);
    at_cell(0, 17);
    for (int i = 0; i < 10; ++i) editor_panel_click();
    EXPECT_FLOAT_EQ(e.focus, 0);
    at_cell(0, 15);
    editor_panel_click();
    // One click divides the zoom by 1.5.
    EXPECT_FLOAT_EQ(e.zoom, 2.0f / 3.0f);
    at_cell(13, 15);
    // Column 13 is just outside the panel: the click is reported as unused, which leaves it free
    // for the tool.
    EXPECT_EQ(editor_panel_click(), 0);
    EXPECT_FLOAT_EQ(e.zoom, 2.0f / 3.0f);
}

TEST_F(Editor, ToolRowsCommitOnlyOnAChange) {
    EditorState& e = editor_state;
    e.status = "Update needed!";
    e.dirty = 1;
    at_cell(3, EDITOR_TOOL_RAISE);
    // Raise is already the tool after set-up, so this is no change and the pending edit is not
    // committed.
    editor_panel_click();
    EXPECT_STREQ(e.status, "Update needed!");
    EXPECT_EQ(e.dirty, 1);
    at_cell(3, EDITOR_TOOL_SNAP);
    editor_panel_click();
    EXPECT_EQ(e.tool, EDITOR_TOOL_SNAP);
    EXPECT_STREQ(e.status, "OK");
    EXPECT_EQ(e.dirty, 0);
    // The commit on the change of tool added one level to that of the loaded terrain.
    EXPECT_EQ(e.undo_count, 2);
}

TEST_F(Editor, BillboardRowsMoveTheSelectedBillboard) {
    EditorState& e = editor_state;
    e.tool = EDITOR_TOOL_BILLBOARDS;
    ASSERT_GE(track_billboards.count, 1u);
    e.billboard = int(track_billboards.count) - 1;
    Billboard* b = grow_at<Billboard>(&track_billboards, size_t(e.billboard));
    float offset = b->y_offset;
    at_cell(8, 19);
    editor_panel_click();
    EXPECT_FLOAT_EQ(b->y_offset, offset + 0.25f);
    // The click changes the offset and then works out y again from the ground, so both fields stay
    // in step.
    EXPECT_FLOAT_EQ(b->y, terrain_height_at(track_terrain, b->x, b->z) + b->y_offset);
    at_cell(2, 18);
    for (int i = 0; i < 8; ++i) editor_panel_click();
    // Repeated clicks stop at a lower limit of 0.25, so the spacing never gets to 0.
    EXPECT_FLOAT_EQ(e.spacing, 0.25f);
    // An index outside the list: the height row does nothing.
    e.billboard = int(track_billboards.count);
    at_cell(8, 19);
    // The click still counts as used, since the cursor is on the panel, but no billboard may be
    // touched through the bad index.
    EXPECT_EQ(editor_panel_click(), 1);
    EXPECT_FLOAT_EQ(b->y_offset, offset + 0.25f);
}

TEST_F(Editor, MouseWorldFollowsZoomAndCentre) {
    EditorState& e = editor_state;
    float x = 0, z = 0;
    editorfix::Env::cursor(320 + 48, 240 - 96);
    editor_mouse_world(&x, &z);
    // At zoom 1 the window's height of 480 pixels shows 128 ft, so 48 pixels are 12.8 ft and x is
    // 76.8.
    EXPECT_NEAR(x, 64 + 48 * 128.0f / 480, 1e-4);
    EXPECT_NEAR(z, 64 - 96 * 128.0f / 480, 1e-4);
    e.zoom = 2;
    e.view_x = 10;
    editor_mouse_world(&x, &z);
    // Zoom 2 halves the visible height to 64 ft, so the same 48 pixels are 6.4 ft. The brush keeps
    // its size in pixels and so covers half the ground.
    EXPECT_NEAR(x, 10 + 48 * 64.0f / 480, 1e-4);
    EXPECT_NEAR(editor_brush_radius(), 64 * 64.0f / 480, 1e-4);
}

// The top view under a real context: the terrain fills the part of the
// window that shows world 0..extent, the panel darkens the left columns.
struct EditorDraw : testenv::GlTest {};

TEST_F(EditorDraw, ShowsTheTerrainFromAboveAndThePanel) {
    // A local here and not a member, so that the track is loaded when the base has its context
    // ready and is unloaded before that goes.
    editorfix::Env fx;
    fx.load();
    // load() leaves a view of 640 x 480, so the size must be set to the real window after it.
    view_set_projection(float(kSize), float(kSize));
    view_width = view_height = kSize;
    // The cursor in the top right corner, with a small brush, stays clear of the pixels sampled
    // below.
    editorfix::Env::cursor(kSize - 1, 0);
    EditorState& e = editor_state;
    // The view's centre at the terrain's corner: the ground covers the
    // bottom right quarter of the window only.
    e.view_x = 0;
    e.view_z = 0;
    e.brush_pixels = 4;
    glClearColor(1, 1, 1, 1);
    editor_draw();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<unsigned char> px(size_t(kSize) * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // (x, y) in window pixels, y down.
    auto at = [&](int x, int y) {
        // glReadPixels gives the bottom row first, so y is turned over here.
        const unsigned char* p = &px[(size_t(kSize - 1 - y) * kSize + size_t(x)) * 4];
        return (int(p[0]) + p[1] + p[2]) / 3;
    };
    EXPECT_LT(at(48, 48), 250) << "ground in the bottom right quarter";
    EXPECT_GT(at(48, 16), 250) << "nothing above the ground's edge z = 0";
    EXPECT_GT(at(28, 48), 250) << "nothing left of x = 0 beyond the panel";
    // The panel (12 units of 2 pixels) halves the cleared white.
    EXPECT_NEAR(at(16, 40), 128, 12);
    EXPECT_NEAR(at(3, 60), 128, 12);
}

}  // namespace
