#include "resources/shape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "resources/fs.h"
#include "tests/support/testenv.h"

namespace {

class ShapeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // User and game data get separate temporary directories, and both are set before fs_reset
        // runs.
        testenv::set_env("XDG_DATA_HOME", user_.path().c_str());
        testenv::set_env("RT_HOME", data_.path().c_str());
        fs_reset();
    }
    void TearDown() override { fs_reset(); }
    // Writes a shape file under a name no other test uses (the cache lives for
    // the whole process) and returns its plain path.
    std::string write(const std::string& name, const std::string& text) {
        // The file lands in the directory RT_HOME points to, which is why "@gatekey.shp" finds
        // what this wrote as gatekey.shp.
        std::string path = data_.file(name);
        testenv::write_file(path, text + "\n");  // text files end with a line feed
        return path;
    }
    testenv::TempDir user_, data_;
};

// The count and bound are compared only for rows that load; rejected rows fill them with zeros.
struct ShapeCase {
    const char* name;
    const char* text;
    bool loads;
    size_t count;
    float bound;
};

TEST_F(ShapeTest, LoadsOrRejectsFiles) {
    const ShapeCase cases[] = {
        {"empty-shape", "0", true, 0, 0.0f},
        {"one", "1 3 4 0 1 0.5 100 10", true, 1, 6.0f},
        {"free-layout", "1\n3\n\n4 0\n  1 0.5\n100\n10\n", true, 1, 6.0f},
        {"negative-radius", "1 0 0 1 -5 1 1 1", true, 1, 0.0f},
        {"largest-wins", "2 1 0 0 1 1 1 1  0 0 -2 0.5 1 1 1", true, 2, 2.5f},
        // Spring and damping that give no joint (negative, or k h + c <= 0)
        // leave the sphere in its shape; so do the largest finite ones.
        {"negative-spring", "2 0 0 0 1 0.5 -100 10  0 0 2 1 0.5 100 10", true, 2, 3.0f},
        {"negative-damping", "1 0 0 0 1 0.5 100 -0.5", true, 1, 1.0f},
        {"no-softness", "1 0 0 0 1 0.5 128 -1", true, 1, 1.0f},
        {"largest-finite-softness", "1 0 0 0 1 0.5 3.4e38 -3.4e38", true, 1, 1.0f},
        {"no-damping", "2 1 0 0 1 1 1 1  2 0 0 1 1 1", false, 0, 0},
        {"no-count", "", false, 0, 0},
        {"letters", "two", false, 0, 0},
        {"negative-count", "-1", false, 0, 0},
        {"absurd-count", "2000000000 1 1 1 1 1 1 1", false, 0, 0},
        {"short-centre", "1 1 2", false, 0, 0},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write(std::string(c.name) + ".shp", c.text);
        const Shape* s = shape_load(path.c_str());
        ASSERT_EQ(s != nullptr, c.loads);
        if (!s) continue;
        EXPECT_EQ(s->count, c.count);
        EXPECT_FLOAT_EQ(s->bound_radius, c.bound);
        EXPECT_FLOAT_EQ(shape_bounding_radius(s), c.bound);
        EXPECT_EQ(s->source, nullptr);
        EXPECT_STREQ(shape_name(s), path.c_str());
    }
}

// Numbers the contact code cannot hold make the file malformed: lengths and
// friction out of their ranges, spring and damping only when not finite.
TEST_F(ShapeTest, HostileNumbers) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"huge-x", "1 3.4e38 0 0 1 0.5 100 10", "0 in shape '%s': x 3.4e+38 is outside -1000..1000"},
        {"infinite-z", "1 0 0 1e39 1 0.5 100 10", "0 in shape '%s': z inf is outside -1000..1000"},
        {"huge-radius", "2 0 0 0 1 0.5 100 10  0 0 0 1e30 0.5 100 10",
         "1 in shape '%s': radius 1e+30 is outside -1000..1000"},
        {"friction-of-3.4e38", "1 0 0 0 1 3.4e38 100 10", "0 in shape '%s': friction 3.4e+38 is outside 0..100"},
        {"negative-friction", "1 0 0 0 1 -1e9 100 10", "0 in shape '%s': friction -1e+09 is outside 0..100"},
        {"spring-read-as-infinity", "2 0 0 0 1 0.5 100 10  0 0 0 1 0.5 1e39 10",
         "1 in shape '%s': spring inf is not finite"},
        {"spring-read-as-minus-infinity", "1 0 0 0 1 0.5 -1e39 10", "0 in shape '%s': spring -inf is not finite"},
        {"damping-read-as-infinity", "1 0 0 0 1 0.5 100 1e39", "0 in shape '%s': damping inf is not finite"},
        {"damping-read-as-minus-infinity", "1 0 0 0 1 0.5 -100 -1e39",
         "0 in shape '%s': damping -inf is not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write(std::string(c.name) + ".shp", c.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(shape_load(path.c_str()), nullptr);
        std::vector<char> message(512);
        std::snprintf(message.data(), message.size(), c.message, path.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad sphere " + std::string(message.data()) + "\n");
    }
}

TEST_F(ShapeTest, SphereFieldsInFileOrder) {
    std::string path = write("fields.shp", "2  1 2 3 4 5 6 7  -1 -2 -3 0.25 0.5 -0.75 -1.5\n");
    const Shape* s = shape_load(path.c_str());
    ASSERT_NE(s, nullptr);
    const ShapeSphere& a = s->spheres[0];
    const ShapeSphere& b = s->spheres[1];
    EXPECT_EQ((std::vector<float>{a.x, a.y, a.z, a.radius, a.friction, a.spring, a.damping}),
              (std::vector<float>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ((std::vector<float>{b.x, b.y, b.z, b.radius, b.friction, b.spring, b.damping}),
              (std::vector<float>{-1, -2, -3, 0.25f, 0.5f, -0.75f, -1.5f}));
}

TEST_F(ShapeTest, CacheReadsOnceAndRetriesFailures) {
    std::string path = write("cached.shp", "1 0 1 0 0.5 1 1 1");
    const Shape* first = shape_load(path.c_str());
    ASSERT_NE(first, nullptr);
    // With the file gone, a second read could only fail, so getting the same pointer proves that
    // the cache answered.
    std::remove(path.c_str());
    EXPECT_EQ(shape_load(path.c_str()), first);  // not opened again

    // The last sphere lacks its damping. The rewrite below adds it under the same name, and the
    // load then succeeds only if the failure was not remembered.
    std::string bad = write("retry.shp", "2 0 0 0 1 1 1 1  0 0 0 1 1 1");
    EXPECT_EQ(shape_load(bad.c_str()), nullptr);
    write("retry.shp", "2 0 0 0 1 1 1 1  0 0 0 1 1 1 1");
    const Shape* fixed = shape_load(bad.c_str());
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->count, 2u);

    EXPECT_EQ(shape_load(data_.file("missing.shp").c_str()), nullptr);
    EXPECT_EQ(shape_instance_new(data_.file("missing.shp").c_str()), nullptr);
}

// The cache compares the name as given and not the file behind it, so one file loaded under two
// names yields two separate shapes.
TEST_F(ShapeTest, DataPathAndPlainPathAreDifferentKeys) {
    std::string plain = write("gatekey.shp", "1 0 0 0 2 1 1 1");
    const Shape* by_data = shape_load("@gatekey.shp");
    const Shape* by_plain = shape_load(plain.c_str());
    ASSERT_NE(by_data, nullptr);
    ASSERT_NE(by_plain, nullptr);
    EXPECT_NE(by_data, by_plain);
    EXPECT_STREQ(shape_name(by_data), "@gatekey.shp");
}

TEST_F(ShapeTest, InstancesOwnTheirSpheresAndName) {
    std::string path = write("inst.shp", "2 1 0 0 1 0.5 10 1  0 2 0 1 0.5 10 1");
    const Shape* cached = shape_load(path.c_str());
    ASSERT_NE(cached, nullptr);
    Shape* a = shape_instance_new(path.c_str());
    Shape* b = shape_instance_new(path.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->source, cached);
    EXPECT_EQ(b->source, cached);
    // The instances and the cached shape must not share sphere arrays or names: instances are
    // changed and freed one by one while the cached shape stays in use.
    EXPECT_NE(a->spheres, b->spheres);
    EXPECT_NE(a->spheres, cached->spheres);
    EXPECT_NE(a->name, cached->name);
    EXPECT_STREQ(a->name, path.c_str());
    EXPECT_EQ(a->count, 2u);
    // The sphere at height 2 with radius 1 decides: 2 + 1 = 3, against 1 + 1 for the other.
    EXPECT_FLOAT_EQ(a->bound_radius, 3.0f);

    // The contact pass writes world centres into an instance only.
    a->spheres[1].x = 100;
    EXPECT_FLOAT_EQ(b->spheres[1].x, 0);
    EXPECT_FLOAT_EQ(cached->spheres[1].x, 0);
    EXPECT_FLOAT_EQ(cached->spheres[1].y, 2);
    // Instances belong to the caller and are freed here; the cached shape is not.
    shape_instance_free(a);
    shape_instance_free(b);
}

}  // namespace
