#include "track/objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "resources/mesh.h"
#include "resources/shape.h"
#include "tests/track/track_fixture.h"
#include "track/gates.h"
#include "track/terrain.h"

namespace {

struct Objects : ::testing::Test {
    trackfix::Env env;
    void SetUp() override {
        env.write_ground(true);
        ASSERT_EQ(terrain_load(track_terrain, ("@" + env.track).c_str()), 1);
        objects_init();
        statue_grid_init();
        env.put_data("tree.ppm", trackfix::ppm_solid(2, 2, 10, 90, 10));
        env.put_data("fan.ppm", trackfix::ppm_solid(2, 2, 90, 10, 10));
        env.put_data("rock.zn", "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 1 0 0 1 0 0 1\n0 1 2\n");
        // The 1.5 in this shape is the radius that the grid test's expected cells are worked out
        // from.
        env.put_data("rock.shp", "1\n0 0 0\n1.5 0.5 1000 100\n");
    }
    // Frees in the reverse order of SetUp: grid, objects, then the terrain they were placed on.
    void TearDown() override {
        statue_grid_free();
        objects_free();
        terrain_free(track_terrain);
    }
    // Expected heights are asked of the same terrain the objects stand on, so the tests hold
    // whatever the shape of the written ground.
    float ground(float x, float z) const { return terrain_height_at(track_terrain, x, z); }
};

// A tint is exactly '#', six hex digits in either case, and '#'; the rest is the file name, which
// may be empty. For "#FFa0C1#x", a0 gives 160 and C1 gives 193. With a bad digit or without the
// closing '#', the whole string stays the name and the colour is white.
TEST(BillboardTint, NamePatterns) {
    struct Case {
        const char* name;
        const char* file;
        uint8_t r, g, b;
    };
    const Case cases[] = {
        {"#ff8000#tree.png", "tree.png", 255, 128, 0},
        {"#FFa0C1#x", "x", 255, 160, 193},
        {"#ff80zz#tree.png", "#ff80zz#tree.png", 255, 255, 255},
        {"#ff8000", "#ff8000", 255, 255, 255},
        {"#ff8000#", "", 255, 128, 0},
        {"#ff8000xtree.png", "#ff8000xtree.png", 255, 255, 255},
        {"tree.png", "tree.png", 255, 255, 255},
        {"", "", 255, 255, 255},
    };
    for (const Case& c : cases) {
        // Starts from values no case expects, so a parser that leaves the colour unwritten when
        // there is no tint fails here.
        uint8_t rgb[3] = {1, 2, 3};
        EXPECT_STREQ(billboard_parse_tint(c.name, rgb), c.file) << c.name;
        EXPECT_EQ(rgb[0], c.r) << c.name;
        EXPECT_EQ(rgb[1], c.g) << c.name;
        EXPECT_EQ(rgb[2], c.b) << c.name;
    }
}

TEST_F(Objects, BillboardsFollowTheGroundAndKeepTheirNames) {
    size_t i = billboard_add(10.0f, 2.0f, 20.0f, 5.0f, 0.5f, "#ff8000#@tree.ppm");
    size_t j = billboard_add(11.0f, 0.0f, 21.0f, 1.0f, 1.0f, nullptr);
    EXPECT_EQ(i, 0u);
    EXPECT_EQ(j, 1u);
    // Two billboards leave four entries in the draw order, so its count is not the number of
    // billboards.
    EXPECT_EQ(track_draw_order.count, 4u);
    const Billboard* b = billboard_at(0);
    // The y passed in is a height above the ground, while the stored y is absolute.
    EXPECT_FLOAT_EQ(b->y, ground(10.0f, 20.0f) + 2.0f);
    EXPECT_NE(b->texture, 0);
    EXPECT_EQ(b->r, 255);
    EXPECT_EQ(b->g, 128);
    EXPECT_EQ(b->b, 0);
    EXPECT_EQ(b->a, 255);
    // The tint prefix is cut from the kept name and lives on only in r, g and b; saving has to put
    // it back.
    EXPECT_STREQ(b->texture_name, "@tree.ppm");
    EXPECT_EQ(billboard_at(1)->texture, 0);
    EXPECT_EQ(billboard_at(1)->texture_name, nullptr);
}

TEST_F(Objects, StatuesWithMeshTextureAndShape) {
    // The three statues cover resources that load (a), a mesh that is missing and no shape (b),
    // and the same resources used a second time (c).
    size_t a = statue_add(30.0f, 1.0f, 40.0f, 0.5f, "@rock.zn", "@tree.ppm", "@rock.shp");
    size_t b = statue_add(31.0f, 0.0f, 41.0f, 0.0f, "@missing.zn", "@tree.ppm", "null");
    size_t c = statue_add(32.0f, 0.0f, 42.0f, 0.0f, "@rock.zn", "@tree.ppm", "@rock.shp");
    const Statue* s = statue_at(a);
    ASSERT_NE(s->mesh, nullptr);
    // The mesh is the very object mesh_get returns for that name, not a copy. A shape differs: its
    // source is shared, but the instance belongs to one statue.
    EXPECT_EQ(s->mesh, mesh_get("@rock.zn"));
    ASSERT_NE(s->shape, nullptr);
    EXPECT_EQ(s->shape->source, shape_load("@rock.shp"));
    EXPECT_NE(s->shape, statue_at(c)->shape);  // each statue has its own instance
    EXPECT_NE(s->texture, 0);
    EXPECT_FLOAT_EQ(s->y, ground(30.0f, 40.0f) + 1.0f);
    float frame[9];
    terrain_aligned_frame(frame, 30.0f, 40.0f, 0.5f);
    for (int k = 0; k < 9; k++) EXPECT_FLOAT_EQ(s->rotation[k], frame[k]);
    EXPECT_EQ(s->last_contact_tick, 0);
    const Statue* m = statue_at(b);
    EXPECT_EQ(m->mesh, nullptr);
    // A mesh that fails to load keeps its name, so that saving the track does not lose the
    // reference.
    EXPECT_STREQ(m->mesh_name, "@missing.zn");
    EXPECT_EQ(m->shape, nullptr);
    // The word "null" as a shape means none and is stored as a null pointer, unlike a failed load,
    // which keeps its name.
    EXPECT_EQ(m->shape_name, nullptr);
    // "NULL" (a statue written without a model) loads no mesh and keeps its name.
    const Statue* none = statue_at(statue_add(1.0f, 0.0f, 1.0f, 0.0f, "NULL", "@tree.ppm", "null"));
    EXPECT_EQ(none->mesh, nullptr);
    EXPECT_STREQ(none->mesh_name, "NULL");
    // Reseating after a move.
    Statue* moved = statue_at(c);
    // Changing x or yaw leaves y and rotation as they were until statue_reseat computes them
    // again; z stays 42.
    moved->x = 50.0f;
    moved->yaw = 1.0f;
    statue_reseat(moved);
    EXPECT_FLOAT_EQ(moved->y, ground(50.0f, 42.0f));
    terrain_aligned_frame(frame, 50.0f, 42.0f, 1.0f);
    for (int k = 0; k < 9; k++) EXPECT_FLOAT_EQ(moved->rotation[k], frame[k]);
}

TEST_F(Objects, FilesRoundTripFromTheFirstSavedIndexes) {
    // Objects made by the program come first and are never written.
    billboard_add(1.0f, 0.0f, 1.0f, 1.0f, 1.0f, "@fan.ppm");
    statue_add(5.0f, 0.0f, 5.0f, 0.0f, "@rock.zn", "@tree.ppm", "@rock.shp");
    // Saving starts at these indexes. Both are 1 here, which leaves out the one billboard and the
    // one statue added above.
    track_first_saved_billboard = track_billboards.count;
    track_first_saved_statue = track_statues.count;
    // The records vary the spacing inside the brackets, and use a tint, a missing texture and an
    // explicit white tint. The fifth has a word for z, and the good sixth one after it must not be
    // read.
    env.put("billboards",
            "[ 10 2 20 ] 5 0.5 #ff8000#@tree.ppm\n"
            "[11.5 0 21] 3 1 @fan.ppm\n"
            "[12 0 22] 3 1 @gone.ppm\n"
            "[13 0 23] 3 1 #ffffff#@fan.ppm\n"
            "[ 14 0 oops ] 1 1 @fan.ppm\n[15 0 25] 1 1 @fan.ppm\n");
    env.put("statues",
            "[30 1 40] 0.5 @rock.zn @tree.ppm @rock.shp\n"
            "[31 0 41] 0 @missing.zn @tree.ppm null\n"
            "[32 0 42] 0.25 @rock.zn @nowhere.ppm @noshape.shp\n");
    billboard_load_all(env.file("billboards").c_str());
    statue_load_all(env.file("statues").c_str());
    // One made by the program plus the four records before the bad one.
    ASSERT_EQ(track_billboards.count, 5u);  // reading stopped at the bad record
    ASSERT_EQ(track_statues.count, 4u);
    // Index 3 is the third record of the file, as index 0 belongs to the billboard made by the
    // program.
    EXPECT_EQ(billboard_at(3)->texture, 0);  // a texture that failed still has its name
    EXPECT_EQ(statue_at(3)->texture, 0);
    EXPECT_EQ(statue_at(3)->shape, nullptr);

    ASSERT_EQ(billboard_save_all(), 1);
    ASSERT_EQ(statue_save_all(), 1);
    // Heights are written back relative to the ground, 2 and not the absolute y. The #ffffff#
    // prefix disappears because white equals no tint, while the name of the missing texture is
    // kept.
    EXPECT_EQ(testenv::read_file(env.written("billboards")),
              "[10.000000 2.000000 20.000000] 5.000000 0.500000 #ff8000#@tree.ppm\n"
              "[11.500000 0.000000 21.000000] 3.000000 1.000000 @fan.ppm\n"
              "[12.000000 0.000000 22.000000] 3.000000 1.000000 @gone.ppm\n"
              "[13.000000 0.000000 23.000000] 3.000000 1.000000 @fan.ppm\n");
    // A statue without a shape is written as "null", but one whose shape failed to load is written
    // with its original name.
    EXPECT_EQ(testenv::read_file(env.written("statues")),
              "[30.000000 1.000000 40.000000] 0.500000 @rock.zn @tree.ppm @rock.shp\n"
              "[31.000000 0.000000 41.000000] 0.000000 @missing.zn @tree.ppm null\n"
              "[32.000000 0.000000 42.000000] 0.250000 @rock.zn @nowhere.ppm @noshape.shp\n");

    // Reading the written files back gives the same records.
    std::vector<Billboard> before_b(grow_at<Billboard>(&track_billboards, 1), grow_at<Billboard>(&track_billboards, 1) + 4);
    std::vector<Statue> before_s;
    for (size_t i = 1; i < 4; i++) before_s.push_back(*statue_at(i));
    objects_free();
    objects_init();
    billboard_load_all(env.written("billboards").c_str());
    statue_load_all(env.written("statues").c_str());
    // The objects made by the program are gone now, so record i of the new list matches copy i.
    ASSERT_EQ(track_billboards.count, 4u);
    ASSERT_EQ(track_statues.count, 3u);
    for (size_t i = 0; i < 4; i++) {
        const Billboard& a = before_b[i];
        const Billboard* b = billboard_at(i);
        EXPECT_FLOAT_EQ(a.x, b->x);
        EXPECT_FLOAT_EQ(a.y, b->y);
        EXPECT_FLOAT_EQ(a.aspect, b->aspect);
        EXPECT_EQ(a.texture, b->texture);
        // This compares pointers, not text: the same name must give the same stored string even
        // across objects_free. The mesh and the other names of the statues below are held to the
        // same rule.
        EXPECT_EQ(a.texture_name, b->texture_name);
        // Compares four bytes starting at r, which covers the whole colour only while r, g, b and
        // a are adjacent single bytes.
        EXPECT_EQ(0, std::memcmp(&a.r, &b->r, 4));
    }
    for (size_t i = 0; i < 3; i++) {
        const Statue& a = before_s[i];
        const Statue* b = statue_at(i);
        EXPECT_FLOAT_EQ(a.yaw, b->yaw);
        EXPECT_FLOAT_EQ(a.y, b->y);
        EXPECT_EQ(a.mesh, b->mesh);
        EXPECT_EQ(a.mesh_name, b->mesh_name);
        EXPECT_EQ(a.texture_name, b->texture_name);
        EXPECT_EQ(a.shape_name, b->shape_name);
    }
}

TEST_F(Objects, MissingFilesAndUnwritableFolder) {
    billboard_load_all(env.file("billboards").c_str());
    statue_load_all(env.file("statues").c_str());
    flaggers_load(env.file("flaggers").c_str(), 0);
    EXPECT_EQ(track_billboards.count, 0u);
    EXPECT_EQ(track_statues.count, 0u);
    // -1 means that there is no start flagger, as 0 is a valid billboard index.
    EXPECT_EQ(track_start_flagger.billboard, -1);
    // A file where the track's folder should be (in every search folder)
    // makes every writer fail.
    testenv::write_file(env.user.file("Rutline/other"), "x");
    testenv::write_file(env.root.file("other"), "x");
    const char* saved = track_name;
    track_name = "other";
    testing::internal::CaptureStderr();
    // These checks are EXPECT and not ASSERT, so a failure still reaches the line that restores
    // the global track_name.
    EXPECT_EQ(billboard_save_all(), 0);
    EXPECT_EQ(statue_save_all(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open 'billboards'\nCan't open 'statues'\n");
    track_name = saved;
}

// Names in a track's files that are not files (a FIFO, a folder, a device,
// standard input) load nothing, at once, as missing files do; the records
// around them load as usual.  A save whose file is not a file fails with its
// message and leaves it standing.
TEST_F(Objects, NamesThatAreNotFiles) {
    testenv::make_not_a_file(env.data("fifo"), testenv::NotAFile::Fifo);
    testenv::make_not_a_file(env.data("folder"), testenv::NotAFile::Folder);
    const std::string names[] = {env.data("fifo"), "@fifo", env.data("folder"), "@folder", "/dev/null", "/dev/stdin"};
    std::string statues, billboards;
    for (const std::string& n : names) {
        statues += "[30 0 40] 0 " + n + " " + n + " " + n + "\n[31 0 41] 0 @rock.zn @tree.ppm @rock.shp\n";
        billboards += "[10 2 20] 5 0.5 " + n + "\n[11 2 21] 5 0.5 @tree.ppm\n";
    }
    env.put("statues", statues);
    env.put("billboards", billboards);
    statue_load_all(env.file("statues").c_str());
    billboard_load_all(env.file("billboards").c_str());
    ASSERT_EQ(track_statues.count, 2 * std::size(names));
    ASSERT_EQ(track_billboards.count, 2 * std::size(names));
    for (size_t i = 0; i < track_statues.count; i += 2) {
        SCOPED_TRACE(names[i / 2]);
        const Statue* odd = statue_at(i);
        EXPECT_EQ(odd->mesh, nullptr);
        EXPECT_EQ(odd->texture, 0);
        EXPECT_EQ(odd->shape, nullptr);
        EXPECT_STREQ(odd->texture_name, names[i / 2].c_str());
        EXPECT_NE(statue_at(i + 1)->mesh, nullptr);
        EXPECT_NE(statue_at(i + 1)->texture, 0);
        EXPECT_EQ(billboard_at(i)->texture, 0);
        EXPECT_NE(billboard_at(i + 1)->texture, 0);
    }

    for (testenv::NotAFile kind : testenv::NOT_A_FILE) {
        SCOPED_TRACE(testenv::not_a_file_name(kind));
        for (const char* file : {"billboards", "statues", "timing_gates"}) {
            testenv::make_not_a_file(env.written(file), kind);
            testing::internal::CaptureStderr();
            int saved = !std::strcmp(file, "billboards") ? billboard_save_all()
                        : !std::strcmp(file, "statues")  ? statue_save_all()
                                                         : gates_save();
            EXPECT_EQ(saved, 0) << file;
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open '" + std::string(file) + "'\n");
            EXPECT_TRUE(testenv::is_not_a_file(env.written(file), kind)) << file;
        }
        EXPECT_EQ(testenv::list_dir(env.written("")), (std::vector<std::string>{"billboards", "statues", "timing_gates"}));
    }
}

// The x of every billboard, or of every statue, in list order.
std::vector<float> billboard_xs() {
    std::vector<float> xs;
    for (size_t i = 0; i < track_billboards.count; i++) xs.push_back(billboard_at(i)->x);
    return xs;
}

std::vector<float> statue_xs() {
    std::vector<float> xs;
    for (size_t i = 0; i < track_statues.count; i++) xs.push_back(statue_at(i)->x);
    return xs;
}

std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(v));
    return text;
}

// A billboard or statue record holding a number out of range is left out
// with its message, and the records after it load.  Positions may lie up to
// the far plane, 5000 ft, outside the space a terrain can fill (the test
// terrain's extent is 128 ft, the height limit 1e5 ft); heights and aspects
// may take either sign.
TEST_F(Objects, RecordsOutOfRangeAreLeftOut) {
    struct Case {
        const char* what;
        const char* file;
        std::string record;   // put between two good records
        float x;              // its x
        std::string message;  // empty when it loads
    };
    auto statue = [](float x, float y, float z, const std::string& yaw) {
        return "[" + number(x) + " " + number(y) + " " + number(z) + "] " + yaw + " @rock.zn @tree.ppm @rock.shp\n";
    };
    auto off = [](const char* item, float x, float y, float z) {
        char text[160];
        std::snprintf(text, sizeof text, "%s position [%g %g %g] is off the terrain\n", item, double(x), double(y),
                      double(z));
        return std::string(text);
    };
    // Heights above the ground at (31, 31) that put a statue's foot one foot
    // inside and one foot outside the absolute limits of 105000 ft.
    const float g = ground(31.0f, 31.0f), top = 105000.0f;
    const float high_in = (top - 1) - g, high_out = (top + 1) - g, low_in = (1 - top) - g, low_out = (-1 - top) - g;
    const char* bb = "Bad billboards: billboard 1";
    const char* st = "Bad statues: statue 1";
    const Case cases[] = {
        {"billboard x at the margin before the terrain", "billboards", "[-5000 0 20] 8 0.5 @tree.ppm\n", -5000, ""},
        {"billboard x just beyond it", "billboards", "[-5000.01 0 20] 8 0.5 @tree.ppm\n", 0,
         std::string("Bad billboards: ") + off("billboard 1", -5000.01f, 0, 20)},
        {"billboard z at the margin beyond the extent", "billboards", "[20 0 5128] 8 0.5 @tree.ppm\n", 20, ""},
        {"billboard z just beyond it", "billboards", "[20 0 5128.01] 8 0.5 @tree.ppm\n", 0,
         std::string("Bad billboards: ") + off("billboard 1", 20, 0, 5128.01f)},
        {"billboard x of 3.4e38", "billboards", "[3.4e38 0 10] 8 0.5 @tree.ppm\n", 0,
         std::string(bb) + " position [3.4e+38 0 10] is off the terrain\n"},
        {"billboard deep below", "billboards", "[10 -1e9 10] 8 0.5 @tree.ppm\n", 0,
         std::string(bb) + " position [10 -1e+09 10] is off the terrain\n"},
        {"billboard 2000 ft under the ground", "billboards", "[20 -2000 20] 8 0.5 @tree.ppm\n", 20, ""},
        {"negative aspect: a mirrored quad", "billboards", "[20 0 20] 8 -0.5 @tree.ppm\n", 20, ""},
        {"aspect at minus the length limit", "billboards", "[20 0 20] 1 -1e6 @tree.ppm\n", 20, ""},
        {"aspect just beyond it", "billboards", "[20 0 20] 1 -1000001 @tree.ppm\n", 0,
         std::string(bb) + " aspect -1e+06 is outside -1e+06..1e+06\n"},
        {"billboard aspect of 1e30", "billboards", "[20 0 20] 8 1e30 @tree.ppm\n", 0,
         std::string(bb) + " aspect 1e+30 is outside -1e+06..1e+06\n"},
        {"negative height: a quad hanging down", "billboards", "[20 0 20] -8 0.5 @tree.ppm\n", 20, ""},
        {"height at the length limit", "billboards", "[20 0 20] 1e6 0.5 @tree.ppm\n", 20, ""},
        {"height just beyond it", "billboards", "[20 0 20] -1000001 0.5 @tree.ppm\n", 0,
         std::string(bb) + " height -1e+06 is outside -1e+06..1e+06\n"},
        {"billboard height read as infinity", "billboards", "[20 0 20] 1e39 0.5 @tree.ppm\n", 0,
         std::string(bb) + " height inf is outside -1e+06..1e+06\n"},
        {"statue x at the margin beyond the extent", "statues", statue(5128, 0, 31, "0"), 5128, ""},
        {"statue x just beyond it", "statues", statue(5128.01f, 0, 31, "0"), 0,
         std::string("Bad statues: ") + off("statue 1", 5128.01f, 0, 31)},
        {"statue z at the margin before the terrain", "statues", statue(31, 0, -5000, "0"), 31, ""},
        {"statue z just beyond it", "statues", statue(31, 0, -5000.01f, "0"), 0,
         std::string("Bad statues: ") + off("statue 1", 31, 0, -5000.01f)},
        {"statue a foot below the top", "statues", statue(31, high_in, 31, "0"), 31, ""},
        {"statue a foot above it", "statues", statue(31, high_out, 31, "0"), 0,
         std::string("Bad statues: ") + off("statue 1", 31, high_out, 31)},
        {"statue a foot above the bottom", "statues", statue(31, low_in, 31, "0"), 31, ""},
        {"statue a foot below it", "statues", statue(31, low_out, 31, "0"), 0,
         std::string("Bad statues: ") + off("statue 1", 31, low_out, 31)},
        {"statue z read as infinity", "statues", "[31 0 1e39] 0 @rock.zn @tree.ppm @rock.shp\n", 0,
         std::string(st) + " position [31 0 inf] is off the terrain\n"},
        {"statue high in the sky", "statues", statue(31, 3.4e38f, 31, "0"), 0,
         std::string(st) + " position [31 3.4e+38 31] is off the terrain\n"},
        {"statue yaw read as infinity", "statues", statue(31, 0, 31, "-1e39"), 0,
         std::string(st) + " yaw -inf is not finite\n"},
    };
    const std::string good_bb[2] = {"[10 0 10] 8 0.5 @tree.ppm\n", "[12 0 14] 8 0.5 @fan.ppm\n"};
    const std::string good_st[2] = {statue(30, 1, 40, "0.5"), statue(32, 0, 42, "0")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        objects_free();
        objects_init();
        const bool billboards = std::string(c.file) == "billboards";
        const std::string* good = billboards ? good_bb : good_st;
        env.put(c.file, good[0] + c.record + good[1]);
        const std::string path = env.file(c.file);
        testing::internal::CaptureStderr();
        if (billboards)
            billboard_load_all(path.c_str());
        else
            statue_load_all(path.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // Both good records load, and the middle one too when it is in range.
        std::vector<float> want = {billboards ? 10.0f : 30.0f, billboards ? 12.0f : 32.0f};
        if (c.message.empty()) want.insert(want.begin() + 1, c.x);
        EXPECT_EQ(billboards ? billboard_xs() : statue_xs(), want);
    }
    // A finite yaw is reduced into one turn and gives a finite rotation.
    objects_free();
    objects_init();
    env.put("statues", "[30 0 40] 3.4e38 @rock.zn @tree.ppm @rock.shp\n");
    statue_load_all(env.file("statues").c_str());
    ASSERT_EQ(track_statues.count, 1u);
    EXPECT_LT(std::fabs(statue_at(0)->yaw), 6.2831854f);
    for (float r : statue_at(0)->rotation) EXPECT_TRUE(std::isfinite(r));
}

// A flagger out of range is read to its end and left out: the ones after it
// load.  Its walk duration may take either sign (no walk unless positive).
TEST_F(Objects, FlaggersOutOfRangeAreLeftOut) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<float> xs;  // the billboards made, start, lap, then yellow flaggers
        size_t yellow;
        const char* message;
    };
    const std::string start = "[ 1 0 2 ] [ 9 0 2 ] 6 0.5 2.5 @tree.ppm @fan.ppm @a.ppm @b.ppm @c.ppm\n";
    const std::string lap = "[ 3 1 4 ] 6 0.5 @fan.ppm @tree.ppm @x.ppm @y.ppm\n";
    const std::string yellow = "[ 5 0 6 ] 6 0.5 0 1 2 3 @tree.ppm @fan.ppm\n";
    const std::string yellow2 = "[ 7 0 8 ] 6 0.5 3 2 1 0 @fan.ppm @tree.ppm\n";
    const std::string names5 = " @tree.ppm @fan.ppm @a.ppm @b.ppm @c.ppm\n";
    const std::string rest = lap + yellow;
    const Case cases[] = {
        {"start flagger of 3.4e38", "[ 3.4e38 0 2 ] [ 9 0 2 ] 6 0.5 2.5" + names5 + rest, {3, 5}, 1,
         "Bad flaggers: start flagger position [3.4e+38 0 2] is off the terrain\n"},
        {"start flagger walking underground", "[ 1 0 2 ] [ 9 -1e9 2 ] 6 0.5 2.5" + names5 + rest, {3, 5}, 1,
         "Bad flaggers: start flagger end position [9 -1e+09 2] is off the terrain\n"},
        {"start flagger walking to the far margin", "[ 1 0 2 ] [ 5128 0 2 ] 6 0.5 2.5" + names5 + rest, {1, 3, 5}, 1,
         ""},
        {"start flagger walking just beyond it", "[ 1 0 2 ] [ 5128.01 0 2 ] 6 0.5 2.5" + names5 + rest, {3, 5}, 1,
         "Bad flaggers: start flagger end position [5128.01 0 2] is off the terrain\n"},
        {"walk of 1e30 seconds", "[ 1 0 2 ] [ 9 0 2 ] 6 0.5 1e30" + names5 + rest, {3, 5}, 1,
         "Bad flaggers: start flagger walk duration 1e+30 is outside -1e+06..1e+06\n"},
        {"walk of minus the length limit", "[ 1 0 2 ] [ 9 0 2 ] 6 0.5 -1e6" + names5 + rest, {1, 3, 5}, 1, ""},
        {"walk just beyond it", "[ 1 0 2 ] [ 9 0 2 ] 6 0.5 -1000001" + names5 + rest, {3, 5}, 1,
         "Bad flaggers: start flagger walk duration -1e+06 is outside -1e+06..1e+06\n"},
        {"lap flagger height of 3.4e38", start + "[ 3 1 4 ] 3.4e38 0.5 @a.ppm @b.ppm @c.ppm @d.ppm\n" + yellow,
         {1, 5}, 1, "Bad flaggers: lap flagger height 3.4e+38 is outside -1e+06..1e+06\n"},
        {"mirrored lap flagger", start + "[ 3 1 4 ] 6 -0.5 @fan.ppm @tree.ppm @x.ppm @y.ppm\n" + yellow, {1, 3, 5},
         1, ""},
        {"yellow flagger far outside between two good ones",
         start + lap + yellow + "[ 2147483647 0 6 ] 6 0.5 0 1 2 3 @a.ppm @b.ppm\n" + yellow2, {1, 3, 5, 7}, 2,
         "Bad flaggers: yellow flagger 1 position [2.14748e+09 0 6] is off the terrain\n"},
        {"yellow flagger of aspect 1e30 between two good ones",
         start + lap + yellow + "[ 6 0 6 ] 6 1e30 0 1 2 3 @a.ppm @b.ppm\n" + yellow2, {1, 3, 5, 7}, 2,
         "Bad flaggers: yellow flagger 1 aspect 1e+30 is outside -1e+06..1e+06\n"},
        {"a bad yellow flagger at the end of the file", start + lap + yellow + "[ 6 0 6 ] 6 1e30 0 1 2 3 @a.ppm",
         {1, 3, 5}, 1, "Bad flaggers: yellow flagger 1 aspect 1e+30 is outside -1e+06..1e+06\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        objects_free();
        objects_init();
        env.put("flaggers", c.text);
        testing::internal::CaptureStderr();
        flaggers_load(env.file("flaggers").c_str(), 4);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(billboard_xs(), c.xs);
        EXPECT_EQ(track_yellow_flaggers.count, c.yellow);
        // Every flagger made takes its own names: the file was not read askew.
        for (size_t i = 0; i < track_billboards.count; i++) EXPECT_NE(billboard_at(i)->texture, 0) << i;
        for (size_t i = 0; i < track_yellow_flaggers.count; i++)
            EXPECT_NE(grow_at<YellowFlagger>(&track_yellow_flaggers, i)->alert_texture, 0) << i;
        // A flagger left out leaves its record as it was reset: no billboard, no textures.
        const StartFlagger& f = track_start_flagger;
        if (c.xs.front() != 1) {
            EXPECT_EQ(f.billboard, -1);
            for (int t : f.texture) EXPECT_EQ(t, 0);
            EXPECT_FLOAT_EQ(f.duration, 1.0f);
        }
        if (std::find(c.xs.begin(), c.xs.end(), 3.0f) == c.xs.end()) {
            EXPECT_EQ(track_lap_flagger.billboard, -1);
            for (int t : track_lap_flagger.texture) EXPECT_EQ(t, 0);
        }
    }
}

TEST_F(Objects, Flaggers) {
    // The first record runs over two lines, so line ends count as plain spacing. The yellow
    // records hold checkpoint indexes out of range, and the last one has only two of its four.
    env.put("flaggers",
            " [ 1 0 2 ] [ 9 0 2 ] 6 0.5 2.5\n @tree.ppm @fan.ppm @a.ppm @b.ppm @c.ppm\n"
            "[ 3 1 4 ] 6 0.5 @fan.ppm @tree.ppm @x.ppm @y.ppm\n"
            "[ 5 0 6 ] 6 0.5 7 -5 2 -1 @tree.ppm @fan.ppm\n"
            "[ 7 0 8 ] 6 0.5 0 1 4 3 @fan.ppm @tree.ppm\n"
            "[ 9 0 9 ] 6 0.5 0 1 @fan.ppm\n");
    flaggers_load(env.file("flaggers").c_str(), 5);
    const StartFlagger& s = track_start_flagger;
    ASSERT_EQ(s.billboard, 0);
    EXPECT_FLOAT_EQ(s.a[0], 1.0f);
    EXPECT_FLOAT_EQ(s.b[0], 9.0f);
    EXPECT_FLOAT_EQ(s.duration, 2.5f);
    EXPECT_NE(s.texture[0], 0);
    EXPECT_NE(s.texture[1], 0);
    EXPECT_EQ(s.texture[2], 0);  // not found
    // The start flagger's billboard begins with the first of its five textures.
    EXPECT_EQ(s.texture[0], billboard_at(0)->texture);
    EXPECT_FLOAT_EQ(billboard_at(0)->height, 6.0f);
    const LapFlagger& l = track_lap_flagger;
    ASSERT_EQ(l.billboard, 1);
    EXPECT_FLOAT_EQ(billboard_at(1)->y, ground(3.0f, 4.0f) + 1.0f);
    EXPECT_EQ(l.texture[1], s.texture[0]);
    ASSERT_EQ(track_yellow_flaggers.count, 2u);  // the third record is incomplete
    const YellowFlagger* y = grow_at<YellowFlagger>(&track_yellow_flaggers, 0);
    EXPECT_EQ(y->billboard, 2);
    // Indexes are limited to -1..count - 1: with 5 checkpoints 7 becomes 4, -5 becomes -1, and 2
    // and -1 stay.
    EXPECT_EQ(y->checkpoint[0], 4);
    EXPECT_EQ(y->checkpoint[1], -1);
    EXPECT_EQ(y->checkpoint[2], 2);
    EXPECT_EQ(y->checkpoint[3], -1);
    EXPECT_EQ(y->normal_texture, s.texture[0]);
    EXPECT_EQ(y->alert_texture, s.texture[1]);
    // Start, lap and two yellow flaggers; the incomplete record leaves no billboard behind.
    EXPECT_EQ(track_billboards.count, 4u);
    // Without checkpoints every index becomes -1.
    objects_free();
    objects_init();
    flaggers_load(env.file("flaggers").c_str(), 0);
    // This record's 0 1 4 3 were all valid with 5 checkpoints. With none, the upper limit count -
    // 1 is itself -1.
    for (int k = 0; k < 4; k++) EXPECT_EQ(grow_at<YellowFlagger>(&track_yellow_flaggers, 1)->checkpoint[k], -1);
}

TEST(StatueGrid, CellOfACoordinate) {
    const float e = 128.0f;  // cells span 16 .. 112, 12 ft each
    const struct {
        // For instance 34 gives (34 - 16) / 12 = 1.5, cell 1, and 90 gives 6.17, cell 6.
        // Coordinates outside the span go to the nearest end cell, 0 or 7, even for 1e30, which is
        // far too large to convert to int.
        float v;
        int cell;
    } cases[] = {{-50, 0}, {0, 0}, {22, 0}, {34, 1}, {63, 3}, {90, 6}, {111, 7}, {128, 7}, {1e30f, 7}};
    for (const auto& c : cases) EXPECT_EQ(statue_grid_cell(c.v, e), c.cell) << c.v;
    EXPECT_EQ(statue_grid_cell(std::nanf(""), e), 0);
    EXPECT_EQ(statue_grid_cell(5.0f, 0.0f), 7);  // no terrain: v / 0 is infinite
}

TEST_F(Objects, GridListsStatuesWhoseSquareReachesACell) {
    // Cells are written (z, x). Here x spans 31.5 to 34.5, within column 1 (28 to 40), while z
    // spans 38.5 to 41.5 and crosses the row border at 40, so rows 1 and 2 both list it.
    statue_add(33.0f, 0, 40.0f, 0, "@rock.zn", "@tree.ppm", "@rock.shp");   // radius 1.5: cells (1,1), (2,1)
    statue_add(50.0f, 0, 50.0f, 0, "@rock.zn", "@tree.ppm", "null");        // no shape: never listed
    // Here x crosses the border at 28, from 26 to 29, and z stays in row 0.
    statue_add(27.5f, 0, 22.0f, 0, "@rock.zn", "@tree.ppm", "@rock.shp");   // cells (0,0), (0,1)
    statue_add(34.0f, 0, 44.0f, 0, "@rock.zn", "@tree.ppm", "@rock.shp");   // cell (2,1)
    statue_grid_rebuild();
    // Copies one cell's statue indexes into a vector; the grid is indexed by z first, then x.
    auto cell = [](int z, int x) {
        std::vector<int> v;
        for (size_t i = 0; i < statue_grid[z][x].count; i++) v.push_back(*grow_at<int>(&statue_grid[z][x], i));
        return v;
    };
    EXPECT_EQ(cell(1, 1), std::vector<int>({0}));
    EXPECT_EQ(cell(2, 1), std::vector<int>({0, 3}));
    EXPECT_EQ(cell(0, 0), std::vector<int>({2}));
    EXPECT_EQ(cell(0, 1), std::vector<int>({2}));
    size_t total = 0;
    for (auto& row : statue_grid)
        for (GrowArray& c : row) total += c.count;
    // 2 + 2 + 1 entries from the three statues with shapes; any stray entry in a cell not checked
    // above would raise the sum.
    EXPECT_EQ(total, 5u);
    // Rebuilding again gives the same lists, not doubled ones.
    statue_grid_rebuild();
    EXPECT_EQ(cell(2, 1), std::vector<int>({0, 3}));
}

}  // namespace
