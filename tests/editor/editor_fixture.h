// A small track (N = 65, cell 2, extent 128) loaded in editor mode, with a
// 640 x 480 view whose cursor stands at the centre (world 64, 64 = vertex 32, 32).
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "editor/editor.h"
#include "game/menu_input.h"
#include "game/view.h"
#include "tests/track/track_fixture.h"
#include "track/terrain.h"
#include "track/track.h"

namespace editorfix {

constexpr int kLeft = 0x2000, kRight = 0x2001;

inline size_t idx(int x, int z) { return size_t(x) + size_t(trackfix::N) * size_t(z); }

struct Env {
    trackfix::Env env;
    Env() {
        env.write_ground(true);
        env.put("billboards", "[10 0 10] 8 0.5 @tree.ppm\n");
        env.put_data("tree.ppm", trackfix::ppm_solid(2, 2, 10, 90, 10));
    }
    void load() {
        editor_install();
        track_options.editor = 1;
        track_load();
        ASSERT_EQ(track_loaded, 1);
        menu_key_cursor_left = kLeft;
        menu_key_cursor_right = kRight;
        menu_key_left = 0x1000 + 75;
        menu_key_right = 0x1000 + 77;
        menu_key_up = 0x1000 + 72;
        menu_key_down = 0x1000 + 80;
        view_width = 640;
        view_height = 480;
        view_half_extent_x = 4.0f / 3.0f;
        view_half_extent_y = 1.0f;
        cursor(320, 240);
    }
    ~Env() {
        if (track_loaded) track_unload();
        track_options.editor = 0;
        track_editor_init_hook = nullptr;
        track_editor_free_hook = nullptr;
    }
    static void cursor(int x, int y) {
        view_cursor_x = x;
        view_cursor_y = y;
    }
    // Every height h, committed as the base.
    static void flatten(float h) {
        Terrain* t = track_terrain;
        for (size_t i = 0; i < t->size * t->size; ++i) t->heights[i] = h;
        editor_state.dirty = 1;
        editor_commit();
    }
};

// A test with the track loaded and the editor set up.
struct Loaded : ::testing::Test {
    Env fx;
    EditorState& e = editor_state;
    Terrain* t = nullptr;
    void SetUp() override {
        fx.load();
        t = track_terrain;
    }
};

}  // namespace editorfix
