/*
 * Drives the editor through its key and mouse events and checks what they do to the terrain, the
 * undo ring, the tool values and the saved files. A stroke is a press, one or more ticks and a
 * release; the release commits it as a new undo level, except for gradient tools, whose changes
 * stay pending. The save tests compare the files left by a failed or killed save with those of a
 * later save that has room, which works because the track in memory stays the same between the
 * two.
 */
#include "editor/editor_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor_tools.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/testenv.h"
#include "track/terrain.h"

namespace {

using editorfix::idx;
using editorfix::kLeft;

struct Keys : editorfix::Loaded {
    // The tick does the raising and the release commits it. The next stroke therefore starts from
    // the raised ground and adds to it, where further ticks of one stroke would not.
    void raise_stroke() {
        editor_handle_input(kLeft, 1);
        editor_tool_tick();
        editor_handle_input(kLeft, 0);
    }
    // Removing this whole folder brings back the state before a first save, with no files to back
    // up.
    std::string user_folder() const { return fx.env.user.file("Rutline"); }
    // Every file of the track in the user folder, by name.
    std::map<std::string, std::string> user_files() const {
        std::map<std::string, std::string> out;
        for (const std::string& n : testenv::list_dir(fx.env.written("")))
            out[n] = testenv::read_file(fx.env.written(n));
        return out;
    }
    // Each file in left is whole: the same as a save with room writes.
    void expect_whole(const std::map<std::string, std::string>& left) {
        // Without the old files the new save starts from nothing, so what it writes is the
        // reference for the names and bytes in left.
        std::filesystem::remove_all(user_folder());
        EXPECT_EQ(editor_handle_input('s', 1), 1);
        // A failed ASSERT leaves just this helper, not the calling test; without a good reference
        // save the comparisons below would mean nothing.
        ASSERT_STREQ(e.status, "Saved!");
        for (const auto& [name, bytes] : left)
            EXPECT_EQ(bytes, testenv::read_file(fx.env.written(name))) << name << " is not whole";
    }
};

TEST_F(Keys, TwoStrokesUndoTwiceBackToTheLoadedTerrain) {
    size_t n = t->size * t->size;
    std::vector<float> loaded(t->heights, t->heights + n);
    std::vector<uint8_t> colours(t->shading, t->shading + n * 3);
    // Code 8 is backspace. The loaded terrain is itself the first level, so with a count of 1
    // there is nothing older to go back to.
    EXPECT_EQ(editor_handle_input(8, 1), 1);
    EXPECT_STREQ(e.status, "No more undo levels!");
    raise_stroke();
    std::vector<float> first(t->heights, t->heights + n);
    raise_stroke();
    // Three levels: the loaded terrain and two strokes. Undo drops the newest and shows the one
    // before it, so two steps are possible.
    EXPECT_EQ(e.undo_count, 3);
    ASSERT_NE(std::memcmp(first.data(), t->heights, n * sizeof(float)), 0);
    int version = t->version;
    // Cleared by hand so that the check after the undo proves that the undo itself flags the block
    // for redrawing.
    t->block_dirty[0] = 0;
    editor_handle_input(8, 1);
    EXPECT_STREQ(e.status, "Undo!");
    EXPECT_EQ(std::memcmp(first.data(), t->heights, n * sizeof(float)), 0);
    // The base must go back along with the live heights, or the next stroke would be measured from
    // ground that is no longer there.
    EXPECT_EQ(std::memcmp(first.data(), e.snapshot, n * sizeof(float)), 0);
    EXPECT_EQ(t->version, version + 1);
    EXPECT_NE(t->block_dirty[0], 0);
    editor_handle_input(8, 1);
    EXPECT_EQ(std::memcmp(loaded.data(), t->heights, n * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(colours.data(), t->shading, n * 3), 0);
    EXPECT_EQ(e.undo_count, 1);
    editor_handle_input(8, 1);
    EXPECT_STREQ(e.status, "No more undo levels!");
    EXPECT_EQ(std::memcmp(loaded.data(), t->heights, n * sizeof(float)), 0);
}

TEST_F(Keys, RingHoldsSevenUndoSteps) {
    // With the loaded terrain this makes 11 commits into 8 slots, so the oldest three are lost.
    // One of the eight is the current state, which leaves seven steps.
    for (int i = 0; i < 10; ++i) raise_stroke();
    EXPECT_EQ(e.undo_count, 8);
    for (int i = 0; i < 7; ++i) {
        editor_handle_input(8, 1);
        EXPECT_STREQ(e.status, "Undo!") << i;
    }
    editor_handle_input(8, 1);
    EXPECT_STREQ(e.status, "No more undo levels!");
}

TEST_F(Keys, UndoDropsPendingGradientChanges) {
    raise_stroke();
    size_t n = t->size * t->size;
    std::vector<float> before(t->heights, t->heights + n);
    e.tool = EDITOR_TOOL_GRADIENT_RADIAL_PAINT;
    raise_stroke();
    EXPECT_EQ(e.dirty, 1);
    // The ring holds the loaded terrain and the raise, and the gradient change is not in it. One
    // undo drops the pending change and the raise together, so the heights differ from before and
    // the count is 1.
    editor_handle_input(8, 1);
    EXPECT_EQ(e.dirty, 0);
    EXPECT_EQ(e.undo_count, 1);
    EXPECT_NE(std::memcmp(before.data(), t->heights, n * sizeof(float)), 0);
}

// The menu key codes can stand in the table because the fixture has set them before the test body
// runs.
TEST_F(Keys, ValueAndViewKeys) {
    struct Case {
        int code;
        int pressed;
        float EditorState::*field;
        float expect;
    } cases[] = {
        {'=', 1, &EditorState::zoom, 1.5f},
        {'-', 0, &EditorState::zoom, 1.0f},  // a character without pressed acts too
        {']', 1, &EditorState::strength, 16},
        {'[', 1, &EditorState::strength, 8},
        {menu_key_left, 1, &EditorState::view_x, 64 - 32},
        {menu_key_right, 1, &EditorState::view_x, 64},
        {menu_key_down, 1, &EditorState::view_z, 64 + 32},
        {menu_key_up, 0, &EditorState::view_z, 64 + 32},  // arrows act on presses only
        {menu_key_up, 1, &EditorState::view_z, 64},
    };
    // The cases run in order on one editor state, each starting from the value the previous one
    // left: zoom goes from 1 to 1.5 and back to 1.
    for (const Case& c : cases) {
        int used = editor_handle_input(c.code, c.pressed);
        // Characters, with codes below 256, count as used even without a press, while an arrow
        // such as 0x1048 is used on a press and passed on otherwise.
        EXPECT_EQ(used, c.pressed || c.code < 256 ? 1 : 0) << c.code;
        EXPECT_NEAR(e.*(c.field), c.expect, 1e-4) << c.code;
    }
    // Each press doubles the strength. From 8 the fourth press reaches 128, the extent of the
    // track, and the other sixteen must leave it there.
    for (int i = 0; i < 20; ++i) editor_handle_input(']', 1);
    EXPECT_FLOAT_EQ(e.strength, 128);
    EXPECT_EQ(editor_handle_input('\t', 1), 0);
    EXPECT_EQ(editor_handle_input('x', 1), 0);
}

TEST_F(Keys, DigitKeysChooseToolsAndCommitOnAChange) {
    // The digits do not map straight to tool numbers: 1 gives tool 2, and 2 gives tool 4, so
    // number 3 has no digit.
    const int tools[9] = {2, 4, 5, 6, 7, 8, 9, 10, 11};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(editor_handle_input('1' + i, 1), 1);
        EXPECT_EQ(e.tool, tools[i]);
    }
    e.status = "Saved!";
    e.dirty = 1;
    // Tool 11 is already chosen by the loop, so the key changes nothing and the pending edit stays
    // pending.
    editor_handle_input('9', 1);
    EXPECT_STREQ(e.status, "Saved!");
    EXPECT_EQ(e.dirty, 1);
    editor_handle_input('1', 1);
    EXPECT_STREQ(e.status, "OK");
    EXPECT_EQ(e.dirty, 0);
}

TEST_F(Keys, PanelPressStartsNoStroke) {
    float before = t->heights[idx(1, 1)];
    editorfix::Env::cursor(10, 16 * 15 + 5);  // strength row, lower half
    EXPECT_EQ(editor_handle_input(kLeft, 1), 1);
    // The panel takes the press before it can become a stroke. The tick then has nothing to act
    // on, and the release must not add an undo level.
    EXPECT_EQ(e.left_down, 0);
    EXPECT_FLOAT_EQ(e.strength, 4);
    editor_tool_tick();
    EXPECT_FLOAT_EQ(t->heights[idx(1, 1)], before);
    EXPECT_EQ(editor_handle_input(kLeft, 0), 1);
    EXPECT_EQ(e.undo_count, 1);
}

TEST_F(Keys, FlattenNeedsTwoPoints) {
    GradientProfile& p = e.profile;
    p.count = 1;
    p.points[0] = {3, 7};
    p.selected = 0;
    editor_handle_input('f', 1);
    EXPECT_EQ(p.count, 1);
    EXPECT_FLOAT_EQ(p.points[0].height, 7);
    p.count = 4;
    p.points[1] = {5, 1};
    p.points[2] = {9, 4};
    p.points[3] = {12, 2};
    // The first and last distances stay, 3 and 12, while the inner points go and both heights
    // become 0.
    editor_handle_input('f', 1);
    ASSERT_EQ(p.count, 2);
    EXPECT_FLOAT_EQ(p.points[0].distance, 3);
    EXPECT_FLOAT_EQ(p.points[0].height, 0);
    EXPECT_FLOAT_EQ(p.points[1].distance, 12);
    EXPECT_FLOAT_EQ(p.points[1].height, 0);
    // The value that set-up also leaves; with it, moving a gradient handle captures the profile
    // from the ground.
    EXPECT_EQ(p.selected, -2);
}

TEST_F(Keys, SaveWritesTheTrackFilesWithNumberedBackups) {
    raise_stroke();
    int undo = e.undo_count;
    EXPECT_EQ(editor_handle_input('s', 1), 1);
    EXPECT_STREQ(e.status, "Saved!");
    // Saving is no edit, so the undo steps are still there afterwards.
    EXPECT_EQ(e.undo_count, undo);
    for (const char* f : {"billboards", "timing_gates", "terrain.hf", "shading.ppm", "tilemap", "statues"})
        EXPECT_TRUE(testenv::file_exists(fx.env.written(f))) << f;
    std::string first = testenv::read_file(fx.env.written("shading.ppm"));
    raise_stroke();
    editor_handle_input('s', 1);
    for (const char* f : {"billboards", "terrain.hf", "shading.ppm", "tilemap"})
        EXPECT_TRUE(testenv::file_exists(fx.env.written(std::string(f) + ".~1~"))) << f;
    // The backup holds the first save unchanged. The new file differs because the second stroke
    // altered the slopes and with them the shading.
    EXPECT_EQ(testenv::read_file(fx.env.written("shading.ppm.~1~")), first);
    EXPECT_NE(testenv::read_file(fx.env.written("shading.ppm")), first);
}

}  // namespace

#include "game/main_loop.h"

namespace {

// An event source that reports nothing, so that main_tick sees just what the test has dispatched.
int no_events(int*, int*, int, int) { return 0; }

// The main loop hands the editor view's events and ticks to the editor.
TEST_F(Keys, MainLoopRoutesTheEditorViewToTheEditor) {
    // These globals outlive the test, so they are put back at its end. The checks are EXPECTs,
    // which do not return early and skip that.
    int saved_mode = main_camera_mode;
    auto saved_source = main_event_source;
    main_camera_mode = CAMERA_EDITOR;
    menu_state = MENU_CLOSED;
    main_dispatch_event(']', 1);
    EXPECT_FLOAT_EQ(e.strength, 16);
    // The pause key is not the editor's: it goes on to the main loop.
    int saved_pause = menu_key_pause;
    bool paused = main_paused;
    menu_key_pause = 0x1000 + 0x45;
    main_dispatch_event(menu_key_pause, 1);
    EXPECT_NE(main_paused, paused);
    main_paused = paused;
    menu_key_pause = saved_pause;
    // Outside the editor view the editor sees nothing.
    main_camera_mode = CAMERA_FREE;
    main_dispatch_event('=', 1);
    EXPECT_FLOAT_EQ(e.zoom, 1);

    main_camera_mode = CAMERA_EDITOR;
    main_event_source = no_events;
    float before = t->heights[idx(32, 32)];
    main_dispatch_event(kLeft, 1);
    main_tick(0, 0);
    // The stroke is still held, so the snapshot is the ground before it. The rise is 16 because
    // the bracket key above doubled the strength from 8.
    EXPECT_FLOAT_EQ(t->heights[idx(32, 32)], e.snapshot[idx(32, 32)] + 16);
    EXPECT_NE(t->heights[idx(32, 32)], before);
    main_dispatch_event(kLeft, 0);
    EXPECT_EQ(e.left_down, 0);
    main_event_source = saved_source;
    main_camera_mode = saved_mode;
}

}  // namespace

TEST_F(Keys, SaveOnAFullDiskKeepsEveryFileWholeAndSaysSo) {
    raise_stroke();
    struct Disk {
        const char* what;
        uint64_t bytes;
        bool tmpfs;  // a real small disk, else a file size limit
    };
    const Disk disks[] = {
        {"no byte fits", 0, false},          // as an empty user folder on a full disk
        {"the ground does not fit", 4096, false},
        {"a 16 KiB disk", 16384, true},
    };
    for (const Disk& d : disks) {
        SCOPED_TRACE(d.what);
        // Each case starts as a first save, so that no file of an earlier case can be mistaken for
        // one written under this limit.
        std::filesystem::remove_all(user_folder());
        std::map<std::string, std::string> left;
        {
            // Both live until the end of this block: the files are read while the limit holds, and
            // the reference save in expect_whole runs after it is lifted.
            std::optional<testenv::SmallDisk> disk;
            std::optional<testenv::FileSizeLimit> limit;
            if (d.tmpfs) {
                disk.emplace(user_folder(), d.bytes);
                if (!disk->mounted()) continue;  // not allowed to mount here
            } else {
                limit.emplace(d.bytes);
            }
            testing::internal::CaptureStderr();
            EXPECT_EQ(editor_handle_input('s', 1), 1);
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_STREQ(e.status, "Save failed!");
            if (d.bytes > 0) {  // with no room the message cannot be captured either
                EXPECT_NE(err.find("rit"), std::string::npos) << err;  // "Can't write", "Error writing"
            }
            left = user_files();
        }
        if (d.bytes == 0) {
            // The message is evaluated only when the check fails, so begin() is never read on an
            // empty map.
            EXPECT_TRUE(left.empty()) << left.begin()->first;
        }
        for (const auto& [name, bytes] : left) EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
        // The shading takes 65 x 65 x 3 = 12675 bytes in memory, more than the 4096 limit, and on
        // the 16 KiB disk other files take room too.
        EXPECT_EQ(left.count("shading.ppm"), 0u);
        expect_whole(left);
    }
}

TEST_F(Keys, SaveKilledMidWriteLeavesNoPartialFile) {
    raise_stroke();
    // The first save into an empty user folder, killed 4096 bytes into a file.
    EXPECT_TRUE(testenv::kill_in_write_past(4096, [] { editor_save(); }));
    std::map<std::string, std::string> left = user_files();
    // erase returns the next position, so the iterator moves on by itself only when nothing was
    // removed. A killed process cannot tidy up, which is why its temporary files are allowed here
    // but not after a failed save.
    for (auto it = left.begin(); it != left.end();) {
        if (it->first.find(".tmp.") != std::string::npos) it = left.erase(it);  // the killed writer's own
        else ++it;
    }
    expect_whole(left);
}
