// The generated data folder: made the same every run, readable by the game's
// own loaders without a "Can't open" line, and a course a race can use.
#include "resources/fs.h"
#include "resources/image.h"
#include "resources/mesh.h"
#include "resources/shape.h"
#include "resources/stream.h"
#include "resources/tex.h"
#include "tests/support/glcontext.h"
#include "tests/support/testenv.h"
#include "track/gates.h"
#include "track/ground.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string DIST = RT_DIST_DIR;
const std::string TRACK = DIST + "/brackmoor";

std::vector<std::string> lines_of(const std::string& path) {
    std::istringstream in(testenv::read_file(path));
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

class MkdataTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        user_ = new testenv::TempDir();
        testenv::set_env("XDG_DATA_HOME", user_->path().c_str());
        testenv::set_env("RT_HOME", DIST.c_str());
        fs_reset();
        track_name = "brackmoor";
    }
    static void TearDownTestSuite() {
        if (track_loaded) track_unload();
        fs_reset();
        delete user_;
        user_ = nullptr;
    }
    static testenv::TempDir* user_;
};
testenv::TempDir* MkdataTest::user_ = nullptr;

TEST_F(MkdataTest, SameBytesEveryRun) {
    testenv::TempDir out;
    std::string cmd = std::string("'") + RT_BIN_DIR + "/rutline-mkdata' '" + out.path() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(out.path())) {
        if (!e.is_regular_file()) continue;
        std::string rel = fs::relative(e.path(), out.path()).string();
        EXPECT_EQ(testenv::read_file(e.path().string()), testenv::read_file(DIST + "/" + rel)) << rel;
        files++;
    }
    EXPECT_GT(files, 50u);
}

// The preview pictures come out of the tool and decode as images.
TEST_F(MkdataTest, PreviewWritesPictures) {
    testenv::TempDir out;
    std::string cmd = std::string("'") + RT_BIN_DIR + "/rutline-mkdata' --preview '" + out.path() + "' > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const char* f : {"brackmoor-top.png", "brackmoor-sky-n.png", "brackmoor-view-gate.png"}) {
        unsigned char* px = nullptr;
        int w = 0, h = 0, c = 0;
        EXPECT_EQ(img_read_png_rgb(out.file(f).c_str(), &px, &w, &h, &c), 1) << f;
        std::free(px);
        EXPECT_GT(w, 200) << f;
    }
    EXPECT_FALSE(testenv::file_exists(out.file("brackmoor/terrain.hf")));  // pictures only
}

TEST_F(MkdataTest, TrackHasEveryFileAndTextFilesEndWithLf) {
    for (const char* f : {"terrain.hf", "terrain.png", "shading.ppm", "shadows.pgm", "tilemap", "texturelist",
                          "timing_gates", "flaggers", "billboards", "statues", "lighting", "desc", "map.png"})
        EXPECT_TRUE(testenv::file_exists(TRACK + "/" + f)) << f;
    for (const char* f : {"startgate.zn", "startgate.ppm", "startgate.shp", "roost.png"})
        EXPECT_TRUE(testenv::file_exists(DIST + "/" + f)) << f;
    for (const char* f : {"terrain.hf", "texturelist", "timing_gates", "flaggers", "billboards", "statues", "lighting",
                          "desc"}) {
        std::string text = testenv::read_file(TRACK + "/" + f);
        ASSERT_FALSE(text.empty()) << f;
        EXPECT_EQ(text.back(), '\n') << f;
        EXPECT_EQ(text.find('\r'), std::string::npos) << f;
    }
    EXPECT_EQ(lines_of(TRACK + "/desc").at(0), "Brackmoor");
}

// Tile images: square powers of two in a format the ground reader decodes.
TEST_F(MkdataTest, TileImagesAreSquarePowersOfTwo) {
    std::vector<std::string> list = lines_of(TRACK + "/texturelist");
    ASSERT_EQ(list.size(), 18u);
    for (const std::string& l : list) {
        std::string name = "@" + words_of(l).back();
        Stream* s = stream_open(name.c_str(), "rb");
        ASSERT_NE(s, nullptr) << name;
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(img_read_rgb(s, &px, &w, &h), 1) << name;
        stream_close(s);
        std::free(px);
        EXPECT_EQ(w, h) << name;
        EXPECT_EQ(w & (w - 1), 0) << name;
    }
}

// Loads the track through track_load and checks that nothing fell back:
// no "Can't" line, real heights and colours, every object with its texture.
void load_and_check_track() {
    testing::internal::CaptureStderr();
    track_load();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(track_loaded, 1);
    EXPECT_EQ(err.find("Can't"), std::string::npos) << err;
    EXPECT_EQ(err.find("rror"), std::string::npos) << err;

    const Terrain* t = track_terrain;
    ASSERT_EQ(t->levels, 8u);
    ASSERT_EQ(t->size, 513u);
    auto [lo, hi] = std::minmax_element(t->heights, t->heights + t->size * t->size);
    EXPECT_GT(*hi - *lo, 10.0f);  // not a flat fallback
    double shade = 0;
    for (size_t i = 0; i < t->size * t->size * 3; i++) shade += t->shading[i];
    EXPECT_GT(shade / double(t->size * t->size * 3), 100.0);  // not black ground
    size_t shadowed = 0;
    for (size_t i = 0; i < t->size * t->size; i++) shadowed += t->shadows[i] > 0;
    EXPECT_GT(shadowed, 1000u);
    ASSERT_EQ(t->tile_count, 18u);
    for (size_t u = 0; u < t->tile_count; u++) EXPECT_NE(t->tile_textures[u], 0) << "tile " << u;
    // grass 0, dirt 1, the transitions join them under the mask of their name, the alternatives are their own kind
    EXPECT_EQ(t->tile_codes[0], 0);
    EXPECT_EQ(t->tile_codes[1], 1 << 16 | 1 << 8);
    for (int m = 1; m <= 14; m++) EXPECT_EQ(t->tile_codes[1 + m], 1 << 8 | m) << "mask " << m;
    EXPECT_EQ(t->tile_codes[16], 0);
    EXPECT_EQ(t->tile_codes[17], 1 << 16 | 1 << 8);

    ASSERT_EQ(gates_start_count, 40u);
    for (size_t k = 0; k < gates_start_count; k++) {
        int bar = gates_start_bar_statues[k];
        ASSERT_GE(bar, 0);
        const Statue* s = statue_at(size_t(bar));
        ASSERT_NE(s, nullptr);
        EXPECT_NE(s->mesh, nullptr);
        EXPECT_NE(s->shape, nullptr);
        EXPECT_NE(s->texture, 0);
    }
    EXPECT_GT(lines_segment_count, 0u);  // valid gates
    for (size_t i = track_first_saved_billboard; i < track_billboards.count; i++)
        EXPECT_NE(billboard_at(i)->texture, 0) << billboard_at(i)->texture_name;
    EXPECT_GT(track_billboards.count - track_first_saved_billboard, 100u);
    for (size_t i = track_first_saved_statue; i < track_statues.count; i++) {
        const Statue* s = statue_at(i);
        EXPECT_NE(s->mesh, nullptr) << s->mesh_name;
        EXPECT_NE(s->shape, nullptr) << s->shape_name;
        EXPECT_NE(s->texture, 0) << s->texture_name;
    }
    EXPECT_GT(track_statues.count - track_first_saved_statue, 20u);
    ASSERT_GE(track_start_flagger.billboard, 0);
    for (int tex : track_start_flagger.texture) EXPECT_NE(tex, 0);
    ASSERT_GE(track_lap_flagger.billboard, 0);
    for (int tex : track_lap_flagger.texture) EXPECT_NE(tex, 0);
    ASSERT_GE(track_yellow_flaggers.count, 2u);
    for (size_t i = 0; i < track_yellow_flaggers.count; i++) {
        const YellowFlagger* y = grow_at<YellowFlagger>(&track_yellow_flaggers, i);
        EXPECT_NE(y->normal_texture, 0);
        EXPECT_NE(y->alert_texture, 0);
        EXPECT_GE(y->checkpoint[0], 0);
    }
    for (int tex : lighting_sky_textures) EXPECT_NE(tex, 0);
    EXPECT_NE(lighting_env_texture, 0);
    EXPECT_NE(track_roost_texture, 0);
    EXPECT_NE(track_map_texture, 0);
}

// Whether all four corners of the tile under (x, z) show dirt (tile type 1).
bool on_dirt(float x, float z) {
    const Terrain* t = track_terrain;
    int code = t->tile_codes[terrain_tile_at(t, x, z)];
    int base = code >> 16 & 0xFF, second = code >> 8 & 0xFF, mask = code & 15;
    for (int bit = 0; bit < 4; bit++)
        if (((mask >> bit & 1) ? second : base) != 1) return false;
    return true;
}

TEST_F(MkdataTest, TrackLoadsWithoutFallback) { load_and_check_track(); }

// The vertex colours are the ground's own lighting of the loaded heights,
// shadows and "lighting": re-lighting a vertex finds no offset.
TEST_F(MkdataTest, ShadingIsTheLightingOfTheLoadedGround) {
    testing::internal::CaptureStderr();
    track_load();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(track_loaded, 1);
    const Terrain* t = track_terrain;
    const int n = int(t->size);
    size_t exact = 0, worst = 0;
    for (int z = 0; z < n; z++)
        for (int x = 0; x < n; x++) {
            uint8_t want[3];
            terrain_shade_vertex(t, x, z, want);
            size_t v = size_t(x) + size_t(n) * size_t(z);
            bool same = true;
            for (int c = 0; c < 3; c++) {
                size_t diff = size_t(std::abs(int(want[c]) - int(t->shading[3 * v + size_t(c)])));
                worst = std::max(worst, diff);
                same = same && diff == 0;
            }
            exact += same;
        }
    // The generator lights with the game's own function on the heights the
    // game reads back, so every colour matches exactly.
    EXPECT_EQ(worst, 0u);
    EXPECT_EQ(exact, size_t(n) * size_t(n));
}

class MkdataGlTest : public testenv::GlTest {
protected:
    void SetUp() override {
        testenv::GlTest::SetUp();
        user_ = std::make_unique<testenv::TempDir>();
        testenv::set_env("XDG_DATA_HOME", user_->path().c_str());
        testenv::set_env("RT_HOME", DIST.c_str());
        fs_reset();
        track_name = "brackmoor";
    }
    void TearDown() override {
        if (track_loaded) track_unload();
        fs_reset();
        testenv::GlTest::TearDown();
    }
    std::unique_ptr<testenv::TempDir> user_;
};

TEST_F(MkdataGlTest, TrackLoadsWithTexturesUploaded) {
    load_and_check_track();
    EXPECT_GT(tex_memory_used(), size_t(1) << 20);  // ground blocks and tiles at least
}

// The course: 40 places on the dirt, checkpoints spanning the track and valid lap lists.
TEST_F(MkdataTest, CourseIsRaceable) {
    testing::internal::CaptureStderr();
    track_load();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(track_loaded, 1);
    ASSERT_EQ(gates_start_count, 40u);
    for (size_t k = 0; k < gates_start_count; k++) {
        float x = gates_start_points[k][0], z = gates_start_points[k][2], a = gates_start_headings[k];
        EXPECT_TRUE(on_dirt(x, z)) << "start " << k;
        // the bike stands 0.625 ft behind its start point, the bar 3 ft ahead of it
        EXPECT_TRUE(on_dirt(x + 0.625f * std::sin(a), z + 0.625f * std::cos(a))) << "start " << k;
        EXPECT_TRUE(on_dirt(x - 3 * std::sin(a), z - 3 * std::cos(a))) << "bar " << k;
    }
    // the built-in line-up (slots 17 to 22) stands in the middle of the gate
    float mid_x = (gates_start_points[19][0] + gates_start_points[20][0]) / 2;
    float mid_z = (gates_start_points[19][2] + gates_start_points[20][2]) / 2;
    float span = std::hypot(gates_start_points[0][0] - gates_start_points[39][0],
                            gates_start_points[0][2] - gates_start_points[39][2]);
    for (size_t k = 17; k <= 22; k++)
        EXPECT_LT(std::hypot(gates_start_points[k][0] - mid_x, gates_start_points[k][2] - mid_z), span / 4);

    const Terrain* t = track_terrain;
    const float tile = t->tile_size;
    ASSERT_GE(gates_checkpoint_count, 10u);
    for (size_t k = 0; k < gates_checkpoint_count; k++) {
        const Checkpoint& c = gates_checkpoints[k];
        EXPECT_TRUE(on_dirt(c.x, c.z)) << "checkpoint " << k;
        float len = std::hypot(c.dx, c.dz);
        float px = -c.dz / len, pz = c.dx / len;
        // the track's dirt ends inside the radius on both sides
        for (float side : {-1.0f, 1.0f}) {
            float ex = c.x + side * px * (c.radius - 1), ez = c.z + side * pz * (c.radius - 1);
            EXPECT_FALSE(on_dirt(ex, ez)) << "checkpoint " << k << " narrower than the track";
        }
        // no other part of the course inside the disc: its dirt tiles form one connected patch
        int r = int(std::ceil(c.radius / tile));
        int cx = int(c.x / tile), cz = int(c.z / tile);
        auto course_tile = [&](int tx, int tz) {
            float x = (float(tx) + 0.5f) * tile, z = (float(tz) + 0.5f) * tile;
            return std::hypot(x - c.x, z - c.z) <= c.radius && t->tile_codes[terrain_tile_at(t, x, z)] != 0;
        };
        std::set<std::pair<int, int>> seen, all;
        for (int dz = -r; dz <= r; dz++)
            for (int dx = -r; dx <= r; dx++)
                if (course_tile(cx + dx, cz + dz)) all.insert({cx + dx, cz + dz});
        std::vector<std::pair<int, int>> todo = {{cx, cz}};
        while (!todo.empty()) {
            auto p = todo.back();
            todo.pop_back();
            if (!all.count(p) || !seen.insert(p).second) continue;
            for (auto [dx, dz] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) todo.push_back({p.first + dx, p.second + dz});
        }
        EXPECT_EQ(seen.size(), all.size()) << "checkpoint " << k << " reaches another part of the course";
    }
    // lap lists: all real gates, both end at the finish line, a normal lap passes every
    // checkpoint once and the first lap is the end of a normal lap
    std::vector<int> first(gates_lap_sequence, gates_lap_sequence + gates_first_lap_count);
    std::vector<int> normal(gates_lap_sequence + gates_first_lap_count,
                            gates_lap_sequence + gates_first_lap_count + gates_normal_lap_count);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(normal.empty());
    EXPECT_EQ(gates_first_lap_real, first.size());
    EXPECT_EQ(gates_normal_lap_real, normal.size());
    EXPECT_EQ(first.back(), normal.back());
    EXPECT_EQ(std::set<int>(normal.begin(), normal.end()).size(), gates_checkpoint_count);
    ASSERT_LE(first.size(), normal.size());
    EXPECT_TRUE(std::equal(first.rbegin(), first.rend(), normal.rbegin()));
}
}  // namespace
