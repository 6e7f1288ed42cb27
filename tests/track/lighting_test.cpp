/*
 * Loads small lighting files and checks the sun, ambient and texture globals they set. A load
 * starts again from the defaults, so files can follow one another in a test without carrying
 * values over. What was read before an unknown keyword or a number out of range stays, and the
 * rest keeps its default. A missing file is a different case from an empty one: it leaves the sun
 * vector unnormalised and no textures.
 */
#include "track/lighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "resources/mesh.h"
#include "resources/tex.h"
#include "tests/track/track_fixture.h"

namespace {

// SetUp writes the default sky images, plus night and dawn, which serve as textures that a file
// can choose instead.
struct Lighting : ::testing::Test {
    trackfix::Env env;
    std::string path = env.file("lighting");
    void SetUp() override {
        const char* faces[] = {"sky-n", "sky-e", "sky-s", "sky-w", "sky-u", "sky-env", "night", "dawn"};
        for (const char* f : faces) env.put_data(std::string(f) + ".ppm", trackfix::ppm_solid(2, 2, 1, 2, 3));
    }
    void expect_vec(const float* v, float x, float y, float z) const {
        EXPECT_NEAR(v[0], x, 1e-6f);
        EXPECT_NEAR(v[1], y, 1e-6f);
        EXPECT_NEAR(v[2], z, 1e-6f);
    }
    // The comparison relies on tex_load giving the same number for a name that is already loaded.
    // The check against 0 is needed because 0 stands for no texture.
    void expect_default_textures() const {
        const char* faces[] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm", "@sky-u.ppm"};
        for (int k = 0; k < 5; k++) EXPECT_EQ(lighting_sky_textures[k], tex_load(faces[k])) << k;
        EXPECT_EQ(lighting_env_texture, tex_load("@sky-env.ppm"));
        EXPECT_NE(lighting_env_texture, 0);
    }
};

TEST_F(Lighting, Files) {
    const float r3 = 1.0f / std::sqrt(3.0f);
    // Only a sun vector: normalised, the rest default.
    env.put("lighting", "sun_vector [ 0 2 0 ]\n");
    lighting_load(path.c_str());
    expect_vec(lighting_sun_vector, 0, 1, 0);
    expect_vec(lighting_sun_color, 1, 1, 1);
    expect_vec(lighting_ambient, 0.5f, 0.5f, 0.5f);
    expect_default_textures();
    // Empty file: the default vector normalised.
    env.put("lighting", "");
    // The sun vector of the file before, (0, 1, 0), must be gone: (1, 1, 1) divided by its length
    // gives 0.577 for each part.
    lighting_load(path.c_str());
    expect_vec(lighting_sun_vector, r3, r3, r3);
    expect_default_textures();
    // Every keyword, blank lines, tabs and a partial vector.
    env.put("lighting",
            "\n   \t\n\tsun_color\t[ 0.5 ]\nambient [ 0.1 0.2 0.3 ]\nsky_n @night.ppm\n"
            "sky_env  @dawn.ppm\r\nsky_u @absent.ppm\nsun_vector [ 3 0 4 ]");
    // The one number given for sun_color replaces red, and green and blue keep their default of 1.
    // The sun vector [ 3 0 4 ] has length 5 and becomes (0.6, 0, 0.8).
    lighting_load(path.c_str());
    expect_vec(lighting_sun_color, 0.5f, 1, 1);
    expect_vec(lighting_ambient, 0.1f, 0.2f, 0.3f);
    expect_vec(lighting_sun_vector, 0.6f, 0, 0.8f);
    EXPECT_EQ(lighting_sky_textures[0], tex_load("@night.ppm"));
    EXPECT_EQ(lighting_sky_textures[4], tex_load("@sky-u.ppm"));  // a failed face falls back
    EXPECT_EQ(lighting_env_texture, tex_load("@dawn.ppm"));
    EXPECT_EQ(mesh_env_texture, lighting_env_texture);
    // A zero sun vector keeps the default direction.
    env.put("lighting", "sun_vector [ 0 0 0 ]\n");
    lighting_load(path.c_str());
    expect_vec(lighting_sun_vector, r3, r3, r3);
    // A missing file: (1, 1, 1) unnormalised and no texture at all.
    std::filesystem::remove(env.file("lighting"));
    // Textures were set by the load before, so finding 0 shows that a missing file clears them.
    lighting_load(path.c_str());
    expect_vec(lighting_sun_vector, 1, 1, 1);
    for (int t : lighting_sky_textures) EXPECT_EQ(t, 0);
    EXPECT_EQ(lighting_env_texture, 0);
}

TEST_F(Lighting, UnknownKeywordEndsTheReading) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"  fog 0.5\nambient [ 0 0 0 ]\n", "Error reading lighting: Unknown identifier '  fog'\n"},
        // A keyword right before the line end keeps the newline and is unknown.
        {"ambient\nambient [ 0 0 0 ]\n", "Error reading lighting: Unknown identifier 'ambient\n'\n"},
    };
    // Both files go on with an ambient line of zeros after the unknown word. Ambient staying at
    // 0.5 proves that reading stopped there, and the textures still get their defaults.
    for (const Case& c : cases) {
        env.put("lighting", c.text);
        testing::internal::CaptureStderr();
        lighting_load(path.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        expect_vec(lighting_ambient, 0.5f, 0.5f, 0.5f);
        expect_default_textures();
    }
}

// A number out of range ends the reading like an unknown keyword: the lines
// before it count, its own vector and the lines after it do not.
TEST_F(Lighting, HostileNumbersEndTheReading) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"sun_color [ 3.4e38 1 1 ]\n", "Error reading lighting: sun_color value 3.4e+38 is outside -1000..1000\n"},
        {"sun_color [ 0.5 1e39 ]\n", "Error reading lighting: sun_color value inf is outside -1000..1000\n"},
        {"ambient [ -1e9 0 0 ]\n", "Error reading lighting: ambient value -1e+09 is outside -1000..1000\n"},
        {"sun_vector [ 1e30 1 1 ]\nsun_color [ 0.25 0.25 0.25 ]\n",
         "Error reading lighting: sun_vector value 1e+30 is outside -1000..1000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The case stands between a good line and an ambient line that must not be reached. The
        // sun vector [ 0 2 0 ] still ends up as (0, 1, 0), so it is normalised even when the
        // reading stops early.
        env.put("lighting", std::string("sun_vector [ 0 2 0 ]\n") + c.text + "ambient [ 0.25 0.25 0.25 ]\n");
        testing::internal::CaptureStderr();
        lighting_load(path.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        expect_vec(lighting_sun_vector, 0, 1, 0);
        // A vector counts as a whole: in [ 0.5 1e39 ] the first number is fine, yet red stays 1.
        expect_vec(lighting_sun_color, 1, 1, 1);
        expect_vec(lighting_ambient, 0.5f, 0.5f, 0.5f);
        expect_default_textures();
    }
}

}  // namespace
