#include "editor/editor_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "editor/editor_keys.h"
#include "editor/editor_tools.h"
#include "tests/editor/editor_fixture.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/terrain.h"

namespace {

using editorfix::kLeft;
using Fx = editorfix::Env;

// The view centred on the grid's corner, so that every point used lies
// right of the panel.
struct Objects : editorfix::Loaded {
    // The base must run first: it loads the track, and its set-up would otherwise put the view
    // back in the middle.
    void SetUp() override {
        editorfix::Loaded::SetUp();
        e.view_x = 0;
        e.view_z = 0;
    }
    void press_at(float x, float z) {
        Fx::cursor_at(x, z);
        editor_handle_input(kLeft, 1);
    }
    // The move takes effect in the tick, which reads the cursor; moving the cursor alone changes
    // nothing.
    void drag_to(float x, float z) {
        Fx::cursor_at(x, z);
        editor_tool_tick();
    }
    void release() { editor_handle_input(kLeft, 0); }
};

// Tile types: 0 grass, 1 dirt, 2 grass with dirt on the bottom corners, 3 a
// second dirt (the same code as 1).
struct Tiles : Objects {
    // Replaces the loaded tile types with four known ones and clears the map to grass, so that
    // each changed tile comes from the brush under test.
    void SetUp() override {
        Objects::SetUp();
        t->tile_count = 4;
        t->tile_codes[0] = 0x000000;
        t->tile_codes[1] = 0x010100;
        t->tile_codes[2] = 0x000103;
        t->tile_codes[3] = 0x010100;
        size_t T = terrain_tiles_per_side(t->levels);
        for (size_t i = 0; i < T * T; ++i) t->tilemap[i] = 0;
        e.tool = EDITOR_TOOL_TILEMAP_EDIT;
        e.tile_type = 1;
    }
    // The map has 32 tiles a side over 128 ft, so a tile is 4 ft wide and tile 10 has its centre
    // at 10 * 4 + 2 = 42.
    int tile(int tx, int tz) { return t->tilemap[size_t(tx) + 32 * size_t(tz)]; }
};

TEST_F(Tiles, SmallBrushPaintsOneTileAndMatchesTheNeighboursThatCan) {
    editor_tile_paint(42, 42, 1);  // the centre of tile (10, 10)
    // Types 1 and 3 have the same code, so the brush may pick either.
    EXPECT_TRUE(tile(10, 10) == 1 || tile(10, 10) == 3);
    EXPECT_EQ(tile(10, 9), 2) << "above: dirt on its bottom corners";
    EXPECT_EQ(tile(10, 11), 0) << "below: no type has dirt on the top corners";
    EXPECT_EQ(tile(9, 10), 0);
    EXPECT_EQ(tile(11, 11), 0);
    // Away from every centre: nothing painted.
    editor_tile_paint(44, 52, 1);
    // The nearest centres are 2 ft off in both directions, about 2.8 ft away, which is outside the
    // radius of 1.
    EXPECT_EQ(tile(11, 12), 0);
    EXPECT_EQ(tile(11, 13), 0);
}

TEST_F(Tiles, IdenticalDefinitionsSpreadAtRandomAndEdgesStayInTheMap) {
    editor_tile_paint(64, 64, 40);
    std::set<int> seen;
    // The farthest of these 64 tiles has its centre 14 ft off each way, 19.8 ft in all, well
    // inside the radius of 40. No tile is left as grass, and both variants must turn up.
    for (int tz = 12; tz < 20; ++tz)
        for (int tx = 12; tx < 20; ++tx) seen.insert(tile(tx, tz));
    EXPECT_EQ(seen, std::set<int>({1, 3}));
    // A neighbour that already shows the terrain keeps its variant.
    int before = tile(16, 16);
    editor_tile_match_corners(t, 16, 16, 1, 15);
    EXPECT_EQ(tile(16, 16), before);
    // At the corners of the map the brush and the matching of neighbours both reach past the edge,
    // where there is no tile to read or write.
    editor_tile_paint(0, 0, 6);
    editor_tile_paint(128, 128, 6);
    EXPECT_TRUE(tile(31, 31) == 1 || tile(31, 31) == 3);
}

TEST_F(Tiles, HeldBrushPaintsEveryThirtySecondTick) {
    Fx::cursor_at(42, 42);
    e.brush_pixels = 3;  // 0.8 ft
    editor_handle_input(kLeft, 1);
    editor_tool_tick();
    EXPECT_NE(tile(10, 10), 0);
    // Putting the grass back shows when the brush acts again: not in the next 31 ticks, but in the
    // one after.
    t->tilemap[10 + 32 * 10] = 0;
    for (int i = 0; i < 31; ++i) editor_tool_tick();
    EXPECT_EQ(tile(10, 10), 0);
    editor_tool_tick();
    EXPECT_NE(tile(10, 10), 0);
    release();
}

TEST_F(Tiles, NextPureTypeSkipsTransitions) {
    e.tile_type = 0;
    editor_tile_next_pure();
    EXPECT_EQ(e.tile_type, 1);
    // From 1 the search passes 2, a transition, and 3, which has the same code as 1, and wraps
    // round to 0.
    editor_tile_next_pure();
    EXPECT_EQ(e.tile_type, 0);
    t->tile_codes[0] = 0x000103;
    t->tile_codes[1] = 0x000103;
    t->tile_codes[3] = 0x000103;
    editor_tile_next_pure();
    EXPECT_EQ(e.tile_type, 0) << "without a pure type: once around";
}

TEST_F(Objects, GatesMoveAndTurnByTheirHandles) {
    ASSERT_EQ(gates_checkpoint_count, 2u);
    e.tool = EDITOR_TOOL_TIMING_GATE;
    // Gate 0 stands at (40, 40) with radius 6 along x, so its handle is at (46, 40). A drag of 2
    // means the handle, 1 the centre.
    press_at(46, 40);  // the handle of gate 0
    EXPECT_EQ(e.gate, 0);
    EXPECT_EQ(e.drag, 2);
    drag_to(40, 56);
    release();
    const Checkpoint& g = gates_checkpoints[0];
    // The handle is now 16 ft from the centre at (40, 40), and that distance becomes the radius.
    // The direction is stored at the length of the radius, not as a unit vector.
    EXPECT_NEAR(g.radius, 16, 0.3);
    EXPECT_NEAR(std::hypot(g.dx, g.dz), g.radius, 1e-4);
    press_at(60, 40);  // the centre of gate 1
    EXPECT_EQ(e.gate, 1);
    EXPECT_EQ(e.drag, 1);
    drag_to(70, 30);
    release();
    EXPECT_NEAR(gates_checkpoints[1].x, 70, 0.3);
    EXPECT_NEAR(gates_checkpoints[1].z, 30, 0.3);
    press_at(100, 100);
    EXPECT_EQ(e.gate, -1);
    release();
}

TEST_F(Objects, BillboardsSelectCopyInARowAndDelete) {
    e.tool = EDITOR_TOOL_BILLBOARDS;
    // The billboards below this index come from the loader itself; the one from the track's file
    // follows them.
    size_t first = track_first_saved_billboard;
    ASSERT_EQ(track_billboards.count, first + 1);
    press_at(10, 10);
    release();
    EXPECT_EQ(e.billboard, int(first));
    // A press on an existing billboard selects it and places no copy.
    EXPECT_EQ(e.billboard_placed, -1);
    // Away from everything: a copy, then a row 4 ft apart (aspect 0.5 x 8).
    press_at(30, 30);
    EXPECT_EQ(track_billboards.count, first + 2);
    EXPECT_EQ(e.billboard_placed, int(first + 1));
    drag_to(32, 30);
    EXPECT_EQ(track_billboards.count, first + 2);
    // The cursor is now 4.5 ft from the placed copy, past the spacing of 4; at 2 ft nothing was
    // added.
    drag_to(34.5f, 30);
    EXPECT_EQ(track_billboards.count, first + 3);
    release();
    const Billboard* copy = grow_at<Billboard>(&track_billboards, first + 2);
    const Billboard* src = grow_at<Billboard>(&track_billboards, first);
    EXPECT_EQ(copy->texture, src->texture);
    EXPECT_FLOAT_EQ(copy->height, 8);
    Fx::cursor_at(34.5f, 30);
    // Code 127 deletes the billboard under the cursor, here the last of the row.
    EXPECT_EQ(editor_handle_input(127, 1), 1);
    EXPECT_EQ(track_billboards.count, first + 2);
    // The draw order holds two entries for each billboard and must shrink with the list, or it
    // would point past its end.
    EXPECT_EQ(track_draw_order.count, 2 * track_billboards.count);
    // The loader's own billboards are never deleted.
    ASSERT_GT(first, 0u);
    const Billboard* own = grow_at<Billboard>(&track_billboards, 0);
    Fx::cursor_at(own->x, own->z);
    size_t count = track_billboards.count;
    editor_handle_input(127, 1);
    EXPECT_EQ(track_billboards.count, count);
}

// A mirrored or hanging billboard (negative aspect or height) lays its row
// its width apart too, not a copy at every tick.
TEST_F(Objects, MirroredBillboardsLayARowTheirWidthApart) {
    e.tool = EDITOR_TOOL_BILLBOARDS;
    const size_t first = track_first_saved_billboard;
    const struct {
        float aspect, height, z;
    } cases[] = {{-0.5f, 8, 30}, {0.5f, -8, 50}, {-0.5f, -8, 70}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.z);
        Billboard* src = grow_at<Billboard>(&track_billboards, first);
        src->aspect = c.aspect;
        src->height = c.height;
        press_at(src->x, src->z);
        release();
        ASSERT_EQ(e.billboard, int(first));
        const size_t count = track_billboards.count;
        press_at(30, c.z);
        EXPECT_EQ(track_billboards.count, count + 1);
        drag_to(32, c.z);
        EXPECT_EQ(track_billboards.count, count + 1);
        drag_to(34.5f, c.z);
        EXPECT_EQ(track_billboards.count, count + 2);
        release();
    }
}

TEST_F(Objects, StatuesMoveTurnDuplicateAndDelete) {
    e.tool = EDITOR_TOOL_STATUES;
    size_t first = track_first_saved_statue;
    ASSERT_EQ(track_statues.count, first + 1);
    const Statue* s = grow_at<Statue>(&track_statues, first);
    // Centred on the statue, the view keeps the press and the drag within the window.
    e.view_x = e.view_z = 70;
    press_at(70, 70);
    EXPECT_EQ(e.statue, int(first));
    EXPECT_EQ(e.drag, 1);
    drag_to(80, 80);
    release();
    s = grow_at<Statue>(&track_statues, first);
    EXPECT_NEAR(s->x, 80, 0.3);
    // The drag sets x and z; the height is taken again from the ground at the new place, with the
    // statue's own offset on top.
    EXPECT_NEAR(s->y, terrain_height_at(t, s->x, s->z) + s->y_offset, 1e-3);
    // 'd' puts a copy at the mouse.
    Fx::cursor_at(20, 100);
    float mx = 0, mz = 0;
    // The expected place is read back from the cursor, since rounding to pixels moves it slightly
    // off (20, 100).
    editor_mouse_world(&mx, &mz);
    EXPECT_EQ(editor_handle_input('d', 1), 1);
    ASSERT_EQ(track_statues.count, first + 2);
    const Statue* c = grow_at<Statue>(&track_statues, first + 1);
    EXPECT_FLOAT_EQ(c->x, mx);
    EXPECT_FLOAT_EQ(c->z, mz);
    EXPECT_NE(c->shape, nullptr);
    // The copy shares the mesh of its source.
    EXPECT_EQ(c->mesh, grow_at<Statue>(&track_statues, first)->mesh);
    EXPECT_EQ(editor_handle_input(127, 1), 1);
    EXPECT_EQ(track_statues.count, first + 1);
    // Away from every statue the press selects none.
    press_at(100, 120);
    EXPECT_EQ(e.statue, -1);
    release();
    // With no statue selected the key still counts as used but adds nothing.
    EXPECT_EQ(editor_handle_input('d', 1), 1);
    EXPECT_EQ(track_statues.count, first + 1);
}

}  // namespace
