/*
 * Checks texture loading from several image formats, the cache of handles by file name, the
 * name-driven wrap modes, the dropping of large mipmap levels and the clock-driven animations.
 * Helpers build the image files byte by byte in memory and TexFiles writes them to a temporary
 * directory. TexTest runs without a GL context, where loading still gives handles but uploads
 * nothing; TexGlTest and TexEglTest run with one and read the results back from GL. The global
 * config_model_texture_level affects loads that follow it, so the fixtures set it back to 0.
 */
#include "resources/tex.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "resources/image.h"
#include "tests/support/glcontext.h"
#include "tests/support/testenv.h"

#include <GL/glx.h>  // after gtest: Xlib's macros clash with its names

namespace {

struct Rgba {
    unsigned char r, g, b, a;
};

// A predictive image of one colour: the first residual is the colour, every
// other residual 0 (each prediction copies a neighbour).
std::string z_image(int channels, int w, int h, Rgba c) {
    // The token selects the channel count: Z7 has four channels, Z6 three. With Z6 the alpha of c
    // is ignored.
    std::string s = channels == 4 ? "Z7\n" : "Z6\n";
    s += std::to_string(w) + " " + std::to_string(h) + "\n";
    // The body is raw bytes without a terminator, w * h * channels of them. A std::string keeps
    // the zero bytes, and the cast makes the product a size_t before it can overflow an int.
    std::string body(static_cast<size_t>(w) * h * channels, '\0');
    const unsigned char first[4] = {c.r, c.g, c.b, c.a};
    for (int k = 0; k < channels; k++) body[k] = static_cast<char>(first[k]);
    return s + body;
}

// A binary PPM whose edge pixels have one colour and inner pixels another.
std::string ppm(int w, int h, Rgba edge, Rgba inner) {
    // The colour data starts right after the line feed behind 255, three bytes per pixel, so alpha
    // is dropped.
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Images up to two pixels wide or high consist of edge only. A 4 x 4 image has 12 edge
            // pixels and 4 inner ones.
            bool on_edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            Rgba c = on_edge ? edge : inner;
            s += static_cast<char>(c.r);
            s += static_cast<char>(c.g);
            s += static_cast<char>(c.b);
        }
    return s;
}

// The header carries two lines: frame count, image count, frame duration and loop flag, then one
// image index per frame. "4 3 10 1\n1 0 2 1" means four frames of 10 over three images, looping,
// shown in the order 1, 0, 2, 1. The images follow back to back, each with its own token and size.
// Nothing is checked here, so tests can build broken files too.
std::string anim(const std::string& header, const std::vector<std::string>& images) {
    std::string s = "ANIM1\n" + header + "\n";
    for (const std::string& img : images) s += img;
    return s;
}

const Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kGrey{128, 128, 128, 255};

// A mix-in without a gtest base, so fixtures with different gtest bases can share it. The
// directory lives as long as the test object.
class TexFiles {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = dir_.file(name);
        testenv::write_file(path, bytes);
        return path;
    }
    testenv::TempDir dir_;
};

class TexTest : public ::testing::Test, public TexFiles {
protected:
    // The level is a global that would otherwise carry over into later tests.
    void TearDown() override { config_model_texture_level = 0; }
};

TEST_F(TexTest, EveryFormatLoadsWithoutContext) {
    // The test means nothing with a context current: the memory check below expects that loading
    // has uploaded nothing.
    ASSERT_FALSE(tex_gl_current());
    std::vector<std::string> paths = {
        write("a.z7", z_image(4, 4, 4, kRed)),
        write("a.z6", z_image(3, 8, 2, kGreen)),
        write("a.ppm", ppm(4, 4, kBlue, kGrey)),
        write("a.p3", "P3\n2 1\n255\n255 0 0  0 0 255\n"),
        write("a.anim", anim("1 1 5 1\n0", {z_image(4, 2, 2, kRed)})),
    };
    // PNG has no literal here because its data is compressed; the project's own 16-bit grey writer
    // makes the file, 16 x 8 pixels of middle grey.
    std::vector<uint16_t> grey(16 * 8, 0x8000);
    paths.push_back(dir_.file("a.png"));
    ASSERT_EQ(img_write_png_gray16(paths.back().c_str(), grey.data(), 16, 8), 1);

    size_t before = tex_memory_used();
    std::vector<int> names;
    for (const std::string& p : paths) {
        int t = tex_load(p.c_str());
        EXPECT_NE(t, 0) << p;
        EXPECT_STREQ(tex_name_of(t), p.c_str());
        // Handles must differ from one another even though GL did not hand them out.
        for (int other : names) EXPECT_NE(t, other) << p;
        names.push_back(t);
    }
    EXPECT_EQ(tex_memory_used(), before);  // nothing reached GL
    tex_delete(names[0]);                   // a handle of our own: no GL call
}

TEST_F(TexTest, FailuresGiveZeroAndAreRetried) {
    // The animation rows each break one rule of the format: a duration of 0, an index of 1 with
    // only image 0 present, a negative index, a three-channel second image, a second image of
    // another size, and one image where two are announced. The row with two billion frames and
    // images must fail without such an amount of data behind it.
    const struct {
        const char* name;
        std::string bytes;
    } bad[] = {
        {"empty", ""},
        {"blank", "  \n\t"},
        {"unknown-token", "GIF89a\n\x01\x02"},
        {"bad-z7", "Z7\nx y\n"},
        {"bad-ppm-size", "P6\n-4 4\n255\n"},
        {"anim-zero-duration", anim("2 1 0 0\n0 0", {z_image(4, 2, 2, kRed)})},
        {"anim-frame-out-of-range", anim("2 1 10 0\n0 1", {z_image(4, 2, 2, kRed)})},
        {"anim-negative-frame", anim("1 1 10 0\n-1", {z_image(4, 2, 2, kRed)})},
        {"anim-no-z7-token", anim("1 2 10 0\n0", {z_image(4, 2, 2, kRed), z_image(3, 2, 2, kRed)})},
        {"anim-sizes-differ", anim("1 2 10 0\n0", {z_image(4, 2, 2, kRed), z_image(4, 4, 2, kRed)})},
        {"anim-missing-image", anim("1 2 10 0\n0", {z_image(4, 2, 2, kRed)})},
        {"anim-short-header", "ANIM1\n1 1 10\n"},
        {"anim-absurd-counts", anim("2000000000 2000000000 1 0\n0", {})},
    };
    for (const auto& c : bad) {
        std::string path = write(c.name, c.bytes);
        EXPECT_EQ(tex_load(path.c_str()), 0) << c.name;
    }
    // A missing file gives 0 as well, and that result must not be cached: the same name loads once
    // the file exists.
    std::string missing = dir_.file("later.z7");
    EXPECT_EQ(tex_load(missing.c_str()), 0);
    write("later.z7", z_image(4, 2, 2, kRed));
    EXPECT_NE(tex_load(missing.c_str()), 0);
}

TEST_F(TexTest, CacheByNameWithBangSharingTheEntry) {
    std::string path = write("cached.z7", z_image(4, 2, 2, kRed));
    int t = tex_load(path.c_str());
    ASSERT_NE(t, 0);
    // From here on only the cache can answer, so the equal handles below show that the file is not
    // read again.
    std::remove(path.c_str());
    EXPECT_EQ(tex_load(path.c_str()), t);  // read once
    // The leading "!" is not part of the cache key. The second half repeats this in the other
    // order, with the "!" name loaded first, and the stored name still comes without it.
    EXPECT_EQ(tex_load(("!" + path).c_str()), t);
    EXPECT_STREQ(tex_name_of(t), path.c_str());

    std::string bang = write("bang.z7", z_image(4, 2, 2, kRed));
    int b = tex_load(("!" + bang).c_str());
    ASSERT_NE(b, 0);
    EXPECT_EQ(tex_load(bang.c_str()), b);
    EXPECT_STREQ(tex_name_of(b), bang.c_str());
    // Handles that no texture has, 0 included, give null instead of a name.
    EXPECT_EQ(tex_name_of(12345), nullptr);
    EXPECT_EQ(tex_name_of(0), nullptr);
}

// The suffix counts only with its dash and directly before a dot: "@fence-hrepeat" has no dot and
// "@fencerepeat.png" no dash, so neither repeats. It need not be the last one, so
// "@x-hrepeat.-vrepeat.png" sets both directions.
TEST(TexPieces, RepeatFlagsFromTheName) {
    const struct {
        const char* name;
        int s, t;
    } cases[] = {
        {"@fence-hrepeat.png", 1, 0}, {"@fence-vrepeat.z7", 0, 1}, {"@fence-repeat.ppm", 1, 1},
        {"@fence-hrepeat", 0, 0},     {"@fencerepeat.png", 0, 0},  {"@x-hrepeat.-vrepeat.png", 1, 1},
        {"@fence.png", 0, 0},
    };
    for (const auto& c : cases) {
        // Starting at -1 reveals an output that was not written, since 0 is a valid answer.
        int s = -1, t = -1;
        tex_name_repeat(c.name, &s, &t);
        EXPECT_EQ(s, c.s) << c.name;
        EXPECT_EQ(t, c.t) << c.name;
    }
}

// The skip value is an upper limit. A level goes only while both sides are above 128: 512 x 512
// stops at 128 x 128 after two steps even when five are asked for, 1024 x 256 stops after one
// because its height is then 128, and 256 x 128 loses none.
TEST(TexPieces, LevelDropping) {
    const struct {
        int w, h, c, skip;
        int want_w, want_h, dropped;
    } cases[] = {
        {512, 512, 3, 2, 128, 128, 2}, {512, 512, 3, 5, 128, 128, 2}, {256, 128, 4, 2, 256, 128, 0},
        {1024, 256, 3, 3, 512, 128, 1}, {512, 512, 4, 0, 512, 512, 0}, {1, 1, 3, 4, 1, 1, 0},
    };
    for (const auto& c : cases) {
        // The pixel values do not matter, because the test follows only the pointer and the two
        // sizes. The buffer has room for the whole chain, so the moved pointer stays inside it.
        std::vector<unsigned char> buf(img_chain_size(c.w, c.h, c.c));
        const unsigned char* base = buf.data();
        const unsigned char* chain = base;
        int w = c.w, h = c.h;
        EXPECT_EQ(tex_drop_levels(&chain, &w, &h, c.c, c.skip), c.dropped);
        EXPECT_EQ(w, c.want_w);
        EXPECT_EQ(h, c.want_h);
        // The pointer must have advanced to the first level that was kept, in step with the
        // reduced width and height.
        EXPECT_EQ(static_cast<size_t>(chain - base), img_level_offset(c.w, c.h, c.c, c.dropped));
    }
}

TEST(TexPieces, BorderColourFromTheEdge) {
    auto image = [](int w, int h, Rgba edge, Rgba inner) {
        std::string p = ppm(w, h, edge, inner);
        // Cuts the header off by taking the last w * h * 3 bytes, so it does not depend on how
        // many digits the sizes have.
        std::string px = p.substr(p.size() - static_cast<size_t>(w) * h * 3);
        return std::vector<unsigned char>(px.begin(), px.end());
    };
    float c[4];
    std::vector<unsigned char> red = image(8, 8, kRed, kGreen);
    // The inner green pixels must not influence the result. The fourth component is expected to be
    // 0, so the border is transparent.
    tex_edge_color(red.data(), 8, 8, c);
    EXPECT_EQ((std::vector<float>(c, c + 4)), (std::vector<float>{1, 0, 0, 0}));

    // Grey 128 falls into bin 3 of 7.
    std::vector<unsigned char> grey = image(4, 4, kGrey, kRed);
    tex_edge_color(grey.data(), 4, 4, c);
    // 128 * 7 / 255 is about 3.5 and the expected colour is 3/7, so the fraction is dropped and
    // the result is coarser than the input.
    EXPECT_FLOAT_EQ(c[0], 3 / 7.0f);
    EXPECT_FLOAT_EQ(c[2], 3 / 7.0f);

    // A tie keeps the bin with the smaller index: red (1) before blue (448).
    std::vector<unsigned char> tie(2 * 1 * 3, 0);
    tie[0] = 255;  // left pixel red, right pixel blue
    tie[5] = 255;
    // In a 2 x 1 image both pixels are edge, so the two colours have one vote each.
    tex_edge_color(tie.data(), 2, 1, c);
    EXPECT_EQ((std::vector<float>(c, c + 4)), (std::vector<float>{1, 0, 0, 0}));
}

TEST_F(TexTest, AnimationFramesFollowTheClock) {
    std::vector<std::string> imgs = {z_image(4, 2, 2, kRed), z_image(4, 2, 2, kGreen), z_image(4, 2, 2, kBlue)};
    // Both animations have the same frames and differ only in the last header number, the loop
    // flag.
    int once = tex_load(write("once.anim", anim("4 3 10 0\n1 0 2 1", imgs)).c_str());
    int looped = tex_load(write("loop.anim", anim("4 3 10 1\n1 0 2 1", imgs)).c_str());
    ASSERT_NE(once, 0);
    ASSERT_NE(looped, 0);
    // Stopping an animation returns its record, which is the way to reach it here; neither one has
    // been started yet.
    AnimatedTexture* a = tex_anim_stop(once);
    AnimatedTexture* b = tex_anim_stop(looped);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->frame_count, 4);
    EXPECT_EQ(a->image_count, 3);
    EXPECT_EQ(a->frame_duration, 10);
    EXPECT_EQ(a->image_shown, 1);  // the image of frame 0
    EXPECT_EQ(a->images[2].width, 2);

    tex_anim_start(once, 100);
    tex_anim_start(looped, 100);
    const struct {
        // With a start at 100 and a duration of 10, the frame is (now - 100) / 10, and 0 before
        // the start. At 129 that is 29 / 10 = 2. At 140 it is 4, past the last frame: the single
        // run stays on 3 and the loop wraps to 4 % 4 = 0. At 1000 it is 90, and 90 % 4 = 2.
        int now, once_frame, loop_frame;
    } times[] = {{50, 0, 0}, {100, 0, 0}, {109, 0, 0}, {110, 1, 1}, {129, 2, 2},
                 {130, 3, 3}, {139, 3, 3}, {140, 3, 0}, {155, 3, 1}, {1000, 3, 2}};
    for (const auto& t : times) {
        EXPECT_EQ(tex_anim_frame_at(a, t.now), t.once_frame) << t.now;
        EXPECT_EQ(tex_anim_frame_at(b, t.now), t.loop_frame) << t.now;
    }

    tex_anim_update(110);  // frame 1 shows image 0
    EXPECT_EQ(a->image_shown, 0);
    tex_anim_update(-5);  // negative clocks change nothing
    EXPECT_EQ(a->image_shown, 0);
    // 25 after the start is frame 2, and the third entry of the list 1 0 2 1 is image 2.
    tex_anim_update(125);
    EXPECT_EQ(a->image_shown, 2);
    EXPECT_EQ(tex_anim_stop(once), a);
    // At 135 both would be on frame 3, which shows image 1. Only the looped one is still running,
    // so it moves to 1 and the stopped one keeps 2.
    tex_anim_update(135);  // stopped: the image stays
    EXPECT_EQ(a->image_shown, 2);
    EXPECT_EQ(b->image_shown, 1);

    EXPECT_EQ(tex_anim_stop(0), nullptr);
    int still = tex_load(write("still.z7", z_image(4, 2, 2, kRed)).c_str());
    // A still image has a handle but no animation record, so stopping it gives null, as handle 0
    // does.
    EXPECT_EQ(tex_anim_stop(still), nullptr);
    tex_anim_start(still, 5);  // not an animation: nothing happens
    // Leaves no animation running that a tex_anim_update call in a later test would advance.
    tex_anim_stop(looped);
}

// --- with a GL context (Xvfb) ---

class TexGlTest : public testenv::GlTest, public TexFiles {
protected:
    void TearDown() override {
        config_model_texture_level = 0;
        // The base class goes last, after this class has put its own state back.
        GlTest::TearDown();
    }
    // Binds the texture and leaves it bound, as the other readers below do, so a test that makes
    // GL calls of its own must bind its texture first.
    static int param(int tex, GLenum p) {
        GLint v = 0;
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
        glGetTexParameteriv(GL_TEXTURE_2D, p, &v);
        return v;
    }
    // A level that was never uploaded reports a width of 0, which lets a test check where the
    // chain ends.
    static int level_width(int tex, int level) {
        GLint v = 0;
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &v);
        return v;
    }
    static int level_height(int tex, int level) {
        GLint v = 0;
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &v);
        return v;
    }
    // GL converts the level to four channels whatever it is stored as. w and h must be the real
    // size of that level: the buffer is sized from them, and GL writes the whole level without
    // knowing the buffer's length. Pixel x, y starts at (y * w + x) * 4.
    static std::vector<unsigned char> texels(int tex, int level, int w, int h) {
        std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
};

TEST_F(TexGlTest, LevelDroppingOnLoad) {
    ASSERT_TRUE(tex_gl_current());
    // Has to be set before the loads, which read it; textures already made keep their levels.
    config_model_texture_level = 2;
    int big = tex_load(write("big.ppm", ppm(512, 512, kRed, kGrey)).c_str());
    int wide = tex_load(write("wide.ppm", ppm(256, 128, kRed, kGrey)).c_str());
    std::string keep = write("keep.ppm", ppm(512, 512, kRed, kGrey));
    // The "!" exempts this texture from dropping, so it keeps 512 although the level is 2. It
    // needs a file of its own, because "!" shares the cache entry with the plain name and would
    // return the reduced texture.
    int kept = tex_load(("!" + keep).c_str());
    ASSERT_NE(big, 0);
    ASSERT_NE(wide, 0);
    ASSERT_NE(kept, 0);
    // Two halvings take 512 to 128. Level 7 is then the last one, 128 / 2^7 = 1, so the remaining
    // chain is complete.
    EXPECT_EQ(level_width(big, 0), 128);
    EXPECT_EQ(level_width(big, 7), 1);
    EXPECT_EQ(level_width(wide, 0), 256);
    EXPECT_EQ(level_height(wide, 0), 128);
    EXPECT_EQ(level_width(wide, 8), 1);
    EXPECT_EQ(level_width(kept, 0), 512);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TexGlTest, WrapFilterAndBorder) {
    int plain = tex_load(write("plain.ppm", ppm(8, 8, kRed, kGreen)).c_str());
    int h = tex_load(write("fence-hrepeat.ppm", ppm(8, 8, kRed, kGreen)).c_str());
    int both = tex_load(write("fence-repeat.z7", z_image(4, 8, 8, kBlue)).c_str());
    ASSERT_NE(plain, 0);
    ASSERT_NE(h, 0);
    ASSERT_NE(both, 0);
    // Without a suffix in the name both directions clamp; a horizontal suffix changes only S, and
    // the full one changes both.
    EXPECT_EQ(param(plain, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(param(plain, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(param(h, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(param(h, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(param(both, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(param(both, GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(param(plain, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(param(plain, GL_TEXTURE_MAG_FILTER), GL_LINEAR);

    float border[4];
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(plain));
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    // The edge is red and the inside green, so the border colour comes from the edge, with alpha
    // 0.
    EXPECT_EQ((std::vector<float>(border, border + 4)), (std::vector<float>{1, 0, 0, 0}));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(both));
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    // All zero is also GL's initial border colour.
    EXPECT_EQ((std::vector<float>(border, border + 4)), (std::vector<float>{0, 0, 0, 0}));

    // Repeat bits on the sizes handed to tex_create.
    std::vector<unsigned char> chain(img_chain_size(4, 4, 3), 200);
    // The flag travels in the width and must be split off before the size is used: S repeats, T
    // does not, and level 0 is still 4 wide.
    int made = tex_create(chain.data(), 4 | TEX_REPEAT, 4, 3);
    EXPECT_EQ(param(made, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(param(made, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(level_width(made, 0), 4);
    // This texture was made without a file name, so the test deletes it itself. GL must no longer
    // know the handle afterwards.
    tex_delete(made);
    EXPECT_FALSE(glIsTexture(static_cast<GLuint>(made)));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TexGlTest, EveryLevelUploadedAndCounted) {
    size_t before = tex_memory_used();
    // Memory is compared as a difference, because textures from earlier tests may still be
    // counted.
    int one = tex_load(write("one.z6", z_image(3, 1, 1, kRed)).c_str());
    ASSERT_NE(one, 0);
    EXPECT_EQ(tex_memory_used() - before, 3u);  // a 1 x 1 image is one level
    EXPECT_EQ(level_width(one, 0), 1);
    EXPECT_EQ(level_width(one, 1), 0);

    before = tex_memory_used();
    int strip = tex_load(write("strip.z7", z_image(4, 8, 2, kGreen)).c_str());
    ASSERT_NE(strip, 0);
    // 8x2, 4x1, 2x1, 1x1: the longer side goes on halving.
    EXPECT_EQ(tex_memory_used() - before, size_t(8 * 2 + 4 + 2 + 1) * 4);
    EXPECT_EQ(level_width(strip, 3), 1);
    EXPECT_EQ(level_height(strip, 3), 1);
    std::vector<unsigned char> last = texels(strip, 3, 1, 1);
    // Averaging a single colour must return it unchanged, so the smallest level is still opaque
    // green.
    EXPECT_EQ(last, (std::vector<unsigned char>{0, 255, 0, 255}));

    // A reduced creation drops levels while both sides exceed 128.
    std::vector<unsigned char> chain(img_chain_size(512, 256, 3), 9);
    // Three levels are asked for but only one goes: at 256 x 128 the height no longer exceeds 128.
    int reduced = tex_create_reduced(chain.data(), 512, 256, 3, 3);
    EXPECT_EQ(level_width(reduced, 0), 256);
    EXPECT_EQ(level_height(reduced, 0), 128);
    tex_delete(reduced);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TexGlTest, AnimationReplacesTheLevels) {
    int t = tex_load(write("gl.anim", anim("2 2 10 0\n0 1", {z_image(4, 4, 4, kRed), z_image(4, 4, 4, kBlue)})).c_str());
    ASSERT_NE(t, 0);
    EXPECT_EQ(param(t, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texels(t, 0, 4, 4)[0], 255);  // red
    tex_anim_start(t, 0);
    // The start is at 0 and a frame lasts 10, so this is the first moment of frame 1, the blue
    // image.
    tex_anim_update(10);
    std::vector<unsigned char> top = texels(t, 0, 4, 4);
    // Level 2 of a 4 x 4 texture is its single-pixel end. Checking it as well shows that the
    // smaller levels were replaced too, not just level 0.
    std::vector<unsigned char> bottom = texels(t, 2, 1, 1);
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(top[2], 255);  // blue
    EXPECT_EQ(bottom, (std::vector<unsigned char>{0, 0, 255, 255}));
    tex_anim_stop(t);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TexGlTest, LabelHasAClearFrameOnEveryLevel) {
    int t = tex_create_label("148", 16, 8);
    ASSERT_NE(t, 0);
    EXPECT_EQ(level_width(t, 0), 16);
    // A 16-wide texture ends at level 4, since 16 / 2^4 = 1.
    EXPECT_EQ(level_width(t, 4), 1);
    std::vector<unsigned char> px = texels(t, 0, 16, 8);
    for (int x = 0; x < 16; x++) {
        // Byte 3 of a pixel is its alpha. The two checks cover the first row and the last one, row
        // 7, so text cannot bleed over those edges when clamped.
        EXPECT_EQ(px[x * 4 + 3], 0);
        EXPECT_EQ(px[(7 * 16 + x) * 4 + 3], 0);
    }
    EXPECT_EQ(px[0], 255);  // transparent white
    tex_delete(t);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// SDL makes its contexts through EGL on Wayland, and on X11 when asked to: a
// texture loaded while such a context is current reaches GL like any other.
class TexEglTest : public TexGlTest {
protected:
    void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
        // Mesa's EGL driver leaves an allocation behind when SDL unloads it, in
        // a library already gone when the leak check runs (no suppression
        // can name it).
        GTEST_SKIP() << "not under the leak checker";
#endif
        // SDL reads this hint when it sets up video, so it has to be in place before the base
        // class makes its context. It is taken back right after, so that later fixtures get SDL's
        // default again.
        SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
        TexGlTest::SetUp();
        SDL_ResetHint(SDL_HINT_VIDEO_X11_FORCE_EGL);
    }
};

TEST_F(TexEglTest, AnEglContextCountsAsCurrent) {
    // The hint is only a request. If SDL made a GLX context after all, the test would pass without
    // having tried EGL, so it is skipped instead.
    if (glXGetCurrentContext()) GTEST_SKIP() << "SDL made a GLX context";
    ASSERT_TRUE(tex_gl_current());
    size_t before = tex_memory_used();
    int t = tex_load(write("egl.z6", z_image(3, 4, 4, kRed)).c_str());
    ASSERT_NE(t, 0);
    EXPECT_TRUE(glIsTexture(static_cast<GLuint>(t)));
    EXPECT_EQ(level_width(t, 0), 4);
    // The levels are 4 x 4, 2 x 2 and 1 x 1, so 21 pixels of three bytes make 63. A count above 0
    // shows that the load went to GL and did not take the path without a context.
    EXPECT_EQ(tex_memory_used() - before, size_t(16 + 4 + 1) * 3);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
