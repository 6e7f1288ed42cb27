// The generated data folder: made the same every run, readable by the game's
// own loaders without a "Can't open" line, and a course a race can use.
#include "resources/image.h"
#include "resources/mesh.h"
#include "resources/shape.h"
#include "resources/stream.h"
#include "resources/tex.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// Texture names as the game hands them to tex_load: a "#rrggbb#" tint taken off.
std::string untinted(const std::string& name) {
    if (name.size() > 8 && name[0] == '#' && name[7] == '#') return name.substr(8);
    return name;
}

struct Gates {
    struct Start {
        float x, y, z, heading;
    };
    struct Check {
        float radius, x, y, z, dx, dy, dz;
    };
    std::vector<Start> starts;
    std::vector<Check> checks;
    std::vector<int> first, normal;
};

Gates read_gates() {
    Gates g;
    std::string text = testenv::read_file(TRACK + "/timing_gates");
    std::istringstream in(text);
    std::string section;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == ':') {
            section = line;
            continue;
        }
        if (section == "startinggate:") {
            Gates::Start s{};
            if (std::sscanf(line.c_str(), " [ %f %f %f ] %f", &s.x, &s.y, &s.z, &s.heading) == 4) g.starts.push_back(s);
        } else if (section == "checkpoints:") {
            Gates::Check c{};
            if (std::sscanf(line.c_str(), "%f [ %f %f %f ] [ %f %f %f ]", &c.radius, &c.x, &c.y, &c.z, &c.dx, &c.dy,
                            &c.dz) == 7)
                g.checks.push_back(c);
        } else {
            std::istringstream nums(line);
            for (int v; nums >> v;) (section == "firstlap:" ? g.first : g.normal).push_back(v);
        }
    }
    return g;
}

class MkdataTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        user_ = new testenv::TempDir();
        testenv::set_env("XDG_DATA_HOME", user_->path().c_str());
        testenv::set_env("RT_HOME", DIST.c_str());
    }
    static void TearDownTestSuite() {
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

// Every image, model and shape the track's files name loads through the game's loaders.
TEST_F(MkdataTest, EveryNamedAssetLoads) {
    std::set<std::string> textures, meshes, shapes;
    for (const std::string& l : lines_of(TRACK + "/billboards")) textures.insert(untinted(words_of(l).back()));
    for (const std::string& l : lines_of(TRACK + "/statues")) {
        std::vector<std::string> w = words_of(l);
        ASSERT_GE(w.size(), 3u);
        meshes.insert(w[w.size() - 3]);
        textures.insert(w[w.size() - 2]);
        shapes.insert(w[w.size() - 1]);
    }
    for (const std::string& l : lines_of(TRACK + "/flaggers"))
        if (!l.empty() && l[0] == '@') textures.insert(l);
    for (const std::string& l : lines_of(TRACK + "/lighting"))
        if (l.rfind("sky_", 0) == 0) textures.insert(words_of(l).at(1));
    textures.insert("@startgate.ppm");
    textures.insert("@roost.png");
    textures.insert("@brackmoor/map.png");
    meshes.insert("@startgate.zn");
    shapes.insert("@startgate.shp");

    testing::internal::CaptureStderr();
    for (const std::string& t : textures) EXPECT_NE(tex_load(t.c_str()), 0) << t;
    for (const std::string& m : meshes) {
        MeshPart* part = mesh_get(m.c_str());
        ASSERT_NE(part, nullptr) << m;
        EXPECT_GT(part->triangle_count, 0) << m;
    }
    for (const std::string& s : shapes) {
        const Shape* shape = shape_load(s.c_str());
        ASSERT_NE(shape, nullptr) << s;
        EXPECT_GT(shape->count, 0u) << s;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Can't"), std::string::npos) << err;
    EXPECT_GE(textures.size(), 20u);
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

// The course: 40 places on the dirt, checkpoints spanning the track and valid lap lists.
TEST_F(MkdataTest, CourseIsRaceable) {
    Gates g = read_gates();
    ASSERT_EQ(g.starts.size(), 40u);
    ASSERT_GE(g.checks.size(), 10u);
    std::string hf = testenv::read_file(TRACK + "/terrain.hf");
    int levels = 0;
    float cell = 0;
    ASSERT_EQ(std::sscanf(hf.c_str(), "%d %f", &levels, &cell), 2);
    EXPECT_EQ(levels, 8);
    const int tiles = 1 << levels;
    std::string tilemap = testenv::read_file(TRACK + "/tilemap");
    ASSERT_EQ(tilemap.size(), size_t(tiles) * tiles);
    // tile types 1 and 17 are all dirt, 0 and 16 all grass, the others transitions
    auto tile = [&](float x, float z) {
        int tx = std::clamp(int(std::floor(x / (2 * cell))), 0, tiles - 1);
        int tz = std::clamp(int(std::floor(z / (2 * cell))), 0, tiles - 1);
        return int(uint8_t(tilemap[size_t(tx) + size_t(tiles) * size_t(tz)]));
    };
    auto dirt = [&](float x, float z) { int t = tile(x, z); return t == 1 || t == 17; };
    for (const auto& s : g.starts) {
        EXPECT_TRUE(dirt(s.x, s.z)) << s.x << " " << s.z;
        // the bike stands 0.625 ft behind its start point
        EXPECT_TRUE(dirt(s.x + 0.625f * std::sin(s.heading), s.z + 0.625f * std::cos(s.heading)));
    }
    for (size_t k = 0; k < g.checks.size(); k++) {
        const auto& c = g.checks[k];
        EXPECT_TRUE(dirt(c.x, c.z)) << "checkpoint " << k;
        float len = std::hypot(c.dx, c.dz);
        float px = -c.dz / len, pz = c.dx / len;
        // the track's dirt ends inside the radius on both sides
        for (float side : {-1.0f, 1.0f}) {
            float ex = c.x + side * px * (c.radius - 1), ez = c.z + side * pz * (c.radius - 1);
            EXPECT_FALSE(dirt(ex, ez)) << "checkpoint " << k << " narrower than the track";
        }
        // no other part of the course inside the disc: the dirt tiles there are one connected patch
        int r = int(std::ceil(c.radius / (2 * cell)));
        int cx = int(c.x / (2 * cell)), cz = int(c.z / (2 * cell));
        auto inside = [&](int tx, int tz) {
            float x = (float(tx) + 0.5f) * 2 * cell, z = (float(tz) + 0.5f) * 2 * cell;
            return std::hypot(x - c.x, z - c.z) <= c.radius && tile(x, z) != 0 && tile(x, z) != 16;
        };
        std::set<std::pair<int, int>> seen, all;
        for (int dz = -r; dz <= r; dz++)
            for (int dx = -r; dx <= r; dx++)
                if (inside(cx + dx, cz + dz)) all.insert({cx + dx, cz + dz});
        std::vector<std::pair<int, int>> todo = {{cx, cz}};
        while (!todo.empty()) {
            auto p = todo.back();
            todo.pop_back();
            if (!all.count(p) || !seen.insert(p).second) continue;
            for (auto [dx, dz] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) todo.push_back({p.first + dx, p.second + dz});
        }
        EXPECT_EQ(seen.size(), all.size()) << "checkpoint " << k << " reaches another part of the course";
    }
    ASSERT_FALSE(g.first.empty());
    ASSERT_FALSE(g.normal.empty());
    EXPECT_EQ(g.first.back(), g.normal.back());  // both laps end at the finish line
    std::set<int> normal(g.normal.begin(), g.normal.end());
    EXPECT_EQ(normal.size(), g.checks.size());  // a lap passes every checkpoint once
    for (int v : g.first) {
        EXPECT_GE(v, 0);
        EXPECT_LT(v, int(g.checks.size()));
    }
    // the first lap is the end of a normal lap: it starts where the start straight joins
    ASSERT_LE(g.first.size(), g.normal.size());
    EXPECT_TRUE(std::equal(g.first.rbegin(), g.first.rend(), g.normal.rbegin()));
}

}  // namespace
