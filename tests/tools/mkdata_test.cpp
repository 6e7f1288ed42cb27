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
#include "race/bike_models.h"
#include "race/lines.h"
#include "tools/mkdata/course.h"
#include "tools/mkdata/ground.h"
#include "tools/mkdata/lines.h"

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
    // Loads the generated track; its loading lines are checked by one test only.
    static void load_quietly() {
        testing::internal::CaptureStderr();
        track_load();
        testing::internal::GetCapturedStderr();
    }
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
    ASSERT_EQ(list.size(), size_t(TILE_COUNT));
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
    ASSERT_EQ(t->tile_count, size_t(TILE_COUNT));
    for (size_t u = 0; u < t->tile_count; u++) EXPECT_NE(t->tile_textures[u], 0) << "tile " << u;
    // the codes the names give: grass 0, packed dirt 1, each variant its own
    // type; a transition joins its base and second kind under its mask, an
    // alternative is its own kind
    auto index_of = [](int kind) { return kind == KIND_GRASS ? 0 : kind == KIND_DIRT ? 1 : TILE_FIRST_VARIANT + kind - KIND_LOOSE; };
    for (int u = 0; u < TILE_COUNT; u++) {
        TileLook look = mkground_tile_look(u);
        int want = index_of(look.base) << 16 | index_of(look.second) << 8 | look.mask;
        EXPECT_EQ(t->tile_codes[u], want) << mkground_tile_name(u);
    }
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

// The terrain (tile type index) the corner of a tile shows; corner 0 top left, 1 top right, 2 bottom left, 3 bottom right.
int corner_terrain(int code, int corner) {
    int base = code >> 16 & 0xFF, second = code >> 8 & 0xFF, mask = code & 15;
    return (mask >> (3 - corner) & 1) ? second : base;
}

// Whether all four corners of the tile under (x, z) show some kind of dirt.
bool on_dirt(float x, float z) {
    const Terrain* t = track_terrain;
    int code = t->tile_codes[terrain_tile_at(t, x, z)];
    for (int corner = 0; corner < 4; corner++)
        if (corner_terrain(code, corner) == 0) return false;
    return true;
}

TEST_F(MkdataTest, TrackLoadsWithoutFallback) { load_and_check_track(); }

// The statues with coarser models for distance: each member of the chain has
// fewer triangles than the one before.
TEST_F(MkdataTest, StatueChainsGetCoarser) {
    for (const char* name : {"startgate.zn", "brackmoor/tent.zn", "brackmoor/tower.zn", "brackmoor/fence-panel.zn"}) {
        SCOPED_TRACE(name);
        const MeshPart* base = mesh_get((DIST + "/" + name).c_str());
        ASSERT_NE(base, nullptr);
        ASSERT_NE(base->next_lod, nullptr);
        auto triangles = [](const MeshPart* m) {
            size_t n = 0;
            for (; m; m = m->next_part) n += m->triangle_count;
            return n;
        };
        for (const MeshPart* m = base; m->next_lod; m = m->next_lod) {
            EXPECT_LT(triangles(m->next_lod), triangles(m));
            EXPECT_GT(m->next_lod->lod_level, m->lod_level);
        }
    }
}

// The vertex colours are the ground's own lighting of the loaded heights,
// shadows and "lighting", darkened only on the course where riders wear it.
TEST_F(MkdataTest, ShadingIsTheLightingOfTheLoadedGround) {
    load_quietly();
    ASSERT_EQ(track_loaded, 1);
    const Terrain* t = track_terrain;
    const int n = int(t->size), tiles = 1 << t->levels;
    auto grass_tile = [&](int tx, int tz) {
        tx = std::clamp(tx, 0, tiles - 1), tz = std::clamp(tz, 0, tiles - 1);
        int code = t->tile_codes[t->tilemap[size_t(tz) * size_t(tiles) + size_t(tx)]];
        for (int corner = 0; corner < 4; corner++)
            if (corner_terrain(code, corner) != 0) return false;
        return true;
    };
    size_t off_course = 0, off_exact = 0, brighter = 0, too_dark = 0, worn = 0;
    for (int z = 0; z < n; z++)
        for (int x = 0; x < n; x++) {
            uint8_t want[3];
            terrain_shade_vertex(t, x, z, want);
            const uint8_t* got = &t->shading[3 * (size_t(x) + size_t(n) * size_t(z))];
            bool grass = true;
            for (int dz = -1; dz <= 1; dz++)
                for (int dx = -1; dx <= 1; dx++) grass = grass && grass_tile(x / 2 + dx, z / 2 + dz);
            bool same = true, darker10 = false;
            for (int c = 0; c < 3; c++) {
                same = same && got[c] == want[c];
                brighter += got[c] > want[c];
                too_dark += float(got[c]) < float(want[c]) * (1 - MK_WEAR_DARKEN) - 1;
                darker10 = darker10 || float(got[c]) < float(want[c]) * 0.9f;
            }
            if (grass) {
                off_course++;
                off_exact += same;
            }
            worn += darker10;
        }
    // The generator lights with the game's own function on the heights the
    // game reads back: away from the course every colour matches exactly.
    EXPECT_GT(off_course, size_t(n) * size_t(n) / 2);
    EXPECT_EQ(off_exact, off_course);
    EXPECT_EQ(brighter, 0u);
    EXPECT_EQ(too_dark, 0u);
    EXPECT_GT(worn, 2000u);  // the riders' lines show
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
    load_quietly();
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
// Neighbouring tiles show the same terrain at the corners they share, so the
// dirt variants and the grass join without seams, and every variant is used.
TEST_F(MkdataTest, TilesJoinWithoutSeams) {
    load_quietly();
    ASSERT_EQ(track_loaded, 1);
    const Terrain* t = track_terrain;
    const int n = 1 << t->levels;
    auto code = [&](int tx, int tz) { return t->tile_codes[t->tilemap[size_t(tz) * size_t(n) + size_t(tx)]]; };
    size_t seams = 0;
    std::set<int> used;
    for (int tz = 0; tz < n; tz++)
        for (int tx = 0; tx < n; tx++) {
            int c = code(tx, tz);
            for (int k = 0; k < 4; k++) used.insert(corner_terrain(c, k));
            if (tx + 1 < n) {
                int r = code(tx + 1, tz);
                seams += corner_terrain(c, 1) != corner_terrain(r, 0);
                seams += corner_terrain(c, 3) != corner_terrain(r, 2);
            }
            if (tz + 1 < n) {
                int b = code(tx, tz + 1);
                seams += corner_terrain(c, 2) != corner_terrain(b, 0);
                seams += corner_terrain(c, 3) != corner_terrain(b, 1);
            }
        }
    EXPECT_EQ(seams, 0u);
    for (int v = 0; v < MK_DIRT_VARIANTS; v++) EXPECT_TRUE(used.count(TILE_FIRST_VARIANT + v)) << mkground_tile_name(TILE_FIRST_VARIANT + v);
}

// Every jump, flown from its lip on the loaded ground at the speed every
// skill's line carries to it (and 5 % either side), comes down where the
// generator calls the landing safe, onto ground that does not rise into the
// wheels, touching nothing on the way.
TEST_F(MkdataTest, JumpsLandSafelyAtTheirLineSpeeds) {
    load_quietly();
    ASSERT_EQ(track_loaded, 1);
    Course c;
    ASSERT_EQ(mkcourse_build(c), 1);
    const Terrain* t = track_terrain;
    int jumps = 0;
    for (const CourseFeature& f : c.features) {
        if (!f.jump) continue;
        jumps++;
        size_t i = size_t(mkcourse_nearest(c.loop, c.loop.s[0].x, c.loop.s[0].z).index);
        for (size_t k = 0; k < c.loop.s.size(); k++)
            if (std::fabs(c.loop.s[k].s - f.s) < std::fabs(c.loop.s[i].s - f.s)) i = k;
        const CourseSample& lip = c.loop.s[i];
        for (size_t skill = 0; skill < MK_SKILLS; skill++)
            for (size_t lane = 0; lane < mklines_lane_count(); lane++) {
                std::vector<MkPlanPoint> plan = mklines_plan_loop(c, skill, lane);
                ASSERT_EQ(plan.size(), c.loop.s.size());
                const MkPlanPoint& p = plan[i];
                SCOPED_TRACE(testing::Message() << f.name << " skill " << skill << " lane " << lane);
                EXPECT_NEAR(p.v, f.speed, 0.02f * f.speed);
                // the lip on the loaded ground: its highest point near the
                // generator's; the bike, 5 ft long, leaves along the face's
                // straight part before it
                float dx = lip.tx, dz = lip.tz;
                auto ground0 = [&](float u) { return terrain_height_at(t, p.x + dx * u, p.z + dz * u); };
                float at = 0;
                for (float u = -3; u <= 4; u += 0.25f)
                    if (ground0(u) > ground0(at)) at = u;
                auto ground = [&](float u) { return ground0(at + u); };
                float slope = (ground(-2) - ground(-8)) / 6, y0 = ground(0);
                float cos_a = 1 / std::sqrt(1 + slope * slope);
                for (float factor : {0.95f, 1.0f, 1.05f}) {
                    float vx = p.v * factor * cos_a, vy = p.v * factor * slope * cos_a;
                    float land = -1, lowest_gap = 1e9f;
                    for (float u = 0.25f; u < 200 && land < 0; u += 0.25f) {
                        float tt = u / vx, y = y0 + vy * tt - 16 * tt * tt;
                        if (y <= ground(u)) land = u;
                        else if (u > 2) lowest_gap = std::min(lowest_gap, y - ground(u));
                    }
                    EXPECT_GE(land + at, f.land_from) << "short at " << factor * 100 << " %";
                    EXPECT_LE(land + at, f.land_to) << "long at " << factor * 100 << " %";
                    EXPECT_LE(ground(land + 1) - ground(land - 1), 0.1f) << "into a rising face at " << factor * 100 << " %";
                    EXPECT_GT(lowest_gap, 0.0f);
                }
            }
    }
    EXPECT_EQ(jumps, 3);
}

// The jumps, berms and straights a rider recognises, measured on the loaded ground.
TEST_F(MkdataTest, CourseHasItsFeatures) {
    load_quietly();
    ASSERT_EQ(track_loaded, 1);
    Course c;
    ASSERT_EQ(mkcourse_build(c), 1);
    const Terrain* t = track_terrain;
    const float step = c.loop.length / float(c.loop.s.size());
    auto centre = [&](float s) {
        long n = long(c.loop.s.size()), i = long(std::lround(s / step));
        const CourseSample& q = c.loop.s[size_t(((i % n) + n) % n)];
        return terrain_height_at(t, q.x, q.z);
    };
    std::set<CourseFeatureKind> kinds;
    for (const CourseFeature& f : c.features) {
        kinds.insert(f.kind);
        // the ground the feature stands on: where it meets the course before and after
        float ground = (centre(f.start - 5) + centre(f.end + 5)) / 2, lip = centre(f.s);
        SCOPED_TRACE(f.name);
        if (f.kind == FEATURE_TABLETOP) {
            EXPECT_GE(lip - ground, 7.0f);
            float top = 0;  // flat: less than 1 in 12 either way
            for (float s = f.s; std::fabs(centre(s + 1) - centre(s)) < 1.0f / 12; s += 1) top += 1;
            EXPECT_GE(top, 40.0f);
        }
        if (f.kind == FEATURE_DOUBLE) {
            // down into the gap, then up to the landing's crest at least 40 ft on
            float crest = f.s + 10;
            for (float s = f.s + 10; s < f.s + 70; s += 0.5f)
                if (centre(s) > centre(crest)) crest = s;
            float low = lip;
            for (float s = f.s; s < crest; s += 0.5f) low = std::min(low, centre(s));
            EXPECT_LE(low, lip - 3);
            EXPECT_GE(crest - f.s, 40.0f);
        }
        if (f.kind == FEATURE_STEPUP) {
            float deck = 0;
            for (float s = f.s; s < f.end; s += 0.5f) deck = std::max(deck, centre(s));
            EXPECT_GE(deck, lip + 1.5f);
        }
    }
    for (CourseFeatureKind k : {FEATURE_TABLETOP, FEATURE_DOUBLE, FEATURE_STEPUP, FEATURE_RHYTHM}) EXPECT_TRUE(kinds.count(k)) << k;

    // berms: in every full turn the outside lanes ride on ground tilted 20 degrees or more
    int turns = 0, steep = 0;
    bool in_turn = false;
    float tilt = 0;
    for (size_t i = 0; i <= c.loop.s.size(); i++) {
        const CourseSample& q = c.loop.s[i % c.loop.s.size()];
        if (q.bank >= 0.95f && i < c.loop.s.size()) {
            in_turn = true;
            float side = q.curv > 0 ? -1.0f : 1.0f;  // toward the outside
            float x = q.x - q.tz * side * 8, z = q.z + q.tx * side * 8, nrm[3];
            terrain_normal_at(t, x, z, nrm);
            float len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
            tilt = std::max(tilt, std::acos(nrm[1] / len) * 57.2958f);
        } else if (in_turn) {
            turns++;
            steep += tilt >= 20;
            in_turn = false;
            tilt = 0;
        }
    }
    EXPECT_GE(turns, 6);
    EXPECT_EQ(steep, turns);

    // an expert line reaches the speed at which every bike shifts into fourth
    float need = 0;
    for (int m = 0; m < BIKE_MODEL_COUNT; m++) {
        const BikeModel& b = *bike_models[m];
        float wheel = b.rear_wheel.ring_radius + b.rear_wheel.tube_radius;
        float shift = b.shift_up_rpm / (b.primary_ratio * b.gear_ratio[2] * b.final_ratio) / 60 * 2 * 3.14159265f * wheel;
        need = std::max(need, shift);
    }
    float fastest = 0;
    for (const MkPlanPoint& p : mklines_plan_loop(c, MK_SKILLS - 1, 2)) fastest = std::max(fastest, p.v);
    EXPECT_GT(fastest, need + 2);
}

// The statues' shapes close the ground off: from the starting gate no way a
// bike fits through (a foot wide) leads within 60 ft of the grid's edge.
TEST_F(MkdataTest, PerimeterFenceIsClosed) {
    load_quietly();
    ASSERT_EQ(track_loaded, 1);
    const Terrain* t = track_terrain;
    const int n = int(t->extent);  // one cell a foot
    std::vector<uint8_t> blocked(size_t(n) * size_t(n), 0);
    const float half_bike = 0.5f;
    size_t fenced = 0;
    for (size_t i = track_first_saved_statue; i < track_statues.count; i++) {
        const Statue* st = statue_at(i);
        if (!st->shape) continue;
        fenced++;
        const Shape* src = st->shape->source;
        for (size_t k = 0; k < src->count; k++) {
            const ShapeSphere& q = src->spheres[k];
            const float* R = st->rotation;
            float w[3];
            for (int r = 0; r < 3; r++) w[r] = R[3 * r] * q.x + R[3 * r + 1] * q.y + R[3 * r + 2] * q.z;
            float x = st->x + w[0], y = st->y + w[1], z = st->z + w[2];
            float g = terrain_height_at(t, x, z);
            if (y - q.radius > g + 2.5f || y + q.radius < g + 0.3f) continue;  // over or under a wheel
            float r = q.radius + half_bike;
            for (int cz = int(z - r); cz <= int(z + r) + 1; cz++)
                for (int cx = int(x - r); cx <= int(x + r) + 1; cx++) {
                    if (cx < 0 || cz < 0 || cx >= n || cz >= n) continue;
                    if (std::hypot(float(cx) + 0.5f - x, float(cz) + 0.5f - z) <= r) blocked[size_t(cz) * size_t(n) + size_t(cx)] = 1;
                }
        }
    }
    ASSERT_GT(fenced, 400u);
    std::vector<uint8_t> seen(blocked.size(), 0);
    std::vector<std::pair<int, int>> todo = {{int(gates_start_points[0][0]), int(gates_start_points[0][2])}};
    int nearest_edge = n;
    size_t reached = 0;
    while (!todo.empty()) {
        auto [x, z] = todo.back();
        todo.pop_back();
        if (x < 0 || z < 0 || x >= n || z >= n) {
            nearest_edge = 0;
            continue;
        }
        size_t i = size_t(z) * size_t(n) + size_t(x);
        if (seen[i] || blocked[i]) continue;
        seen[i] = 1;
        reached++;
        nearest_edge = std::min({nearest_edge, x, z, n - 1 - x, n - 1 - z});
        todo.push_back({x + 1, z});
        todo.push_back({x - 1, z});
        todo.push_back({x, z + 1});
        todo.push_back({x, z - 1});
    }
    EXPECT_GT(reached, size_t(n) * size_t(n) / 2);  // the fence holds the whole course, not just the gate
    EXPECT_GE(nearest_edge, 60);
}

// No start place and no point of any robot line lies within 60 ft of the grid's edge.
TEST_F(MkdataTest, StartPlacesAndLinesKeepClearOfTheEdge) {
    load_quietly();
    ASSERT_EQ(track_loaded, 1);
    const float e = track_terrain->extent;
    auto edge = [&](float x, float z) { return std::min({x, z, e - x, e - z}); };
    for (size_t k = 0; k < gates_start_count; k++)
        EXPECT_GE(edge(gates_start_points[k][0], gates_start_points[k][2]), 60.0f) << "start " << k;
    size_t points = 0;
    for (int skill = 0; skill < LINES_SKILL_COUNT; skill++) {
        lines_clear_all();
        lines_loaded_skill = skill;
        ASSERT_EQ(lines_read_file(), 1) << lines_file_names[skill];
        float worst = e;
        for (size_t i = 0; i < lines_segment_count * LINE_ENTRIES; i++)
            for (int k = 0; k < lines_cache[i].count; k++) {
                const LinePoint& p = lines_cache[i].points[k];
                worst = std::min(worst, edge(p.x, p.z));
                points++;
            }
        EXPECT_GE(worst, 60.0f) << lines_file_names[skill];
    }
    lines_clear_all();
    EXPECT_GT(points, 10000u);
}
}  // namespace
