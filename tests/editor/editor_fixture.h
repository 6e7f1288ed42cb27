// A small track (N = 65, cell 2, extent 128) loaded in editor mode, with a
// 640 x 480 view whose cursor stands at the centre (world 64, 64 = vertex 32, 32).
#pragma once
#include <gtest/gtest.h>

#include <cmath>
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
        env.put("timing_gates", "checkpoints:\n6 [ 40 1 40 ] [ 1 0 0 ]\n7 [ 60 2 40 ] [ 0 0 1 ]\n"
                                "firstlap:\n0\nnormallap:\n1 100000\n");
        env.put("statues", "[70 0 70] 0.3 @rock.zn @rock.ppm @rock.shp\n");
        env.put_data("rock.ppm", trackfix::ppm_solid(2, 2, 90, 90, 90));
        env.put_data("rock.zn", "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 1 0 0 1 0 0 1\n0 1 2\n");
        env.put_data("rock.shp", "1\n0 0 0\n2 0.5 1000 100\n");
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
    // The cursor over world point (x, z) at zoom 1.
    static void cursor_at(float x, float z) {
        cursor(int(std::lround(320 + (x - editor_state.view_x) * 3.75f)),
               int(std::lround(240 + (z - editor_state.view_z) * 3.75f)));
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
