// Text in text units: widths with tabs and line breaks, digits painted into
// label images (centred, blended, clipped, condensed when too wide) and the
// drawing through GL.
#include "resources/text.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/font.h"
#include "resources/fs.h"
#include "resources/tex.h"
#include "tests/resources/font_sheet.h"
#include "tests/support/glcontext.h"
#include "tests/support/testenv.h"

namespace {

using fontsheet::Rgba;

void clear_fonts() {
    font_clear(&font_main);
    font_clear(&font_digits);
    font_clear(&font_digits_condensed);
}

// Ratios of the main font below: 'a' 1/2, 'b' 3/4, '-' 1/2 (so tab stops
// every 4 units), 'd' 1/4; every other character has no cell.
class TextWidthTest : public ::testing::Test {
protected:
    void SetUp() override {
        fontsheet::Sheet s = fontsheet::make_sheet(32, {8}, {{4, 6, 4, 2}}, [](int, int, int) { return Rgba{255, 255, 255, 255}; });
        ASSERT_EQ(font_load_glyph_grid(&font_main, fontsheet::write_sheet(dir_, "f.png", s).c_str(), "ab-d"), 1);
    }
    void TearDown() override { clear_fonts(); }
    testenv::TempDir dir_;
};

TEST_F(TextWidthTest, WidthOfTheLastLine) {
    const float none = 2.0f / 3.0f;
    struct Case {
        const char* text;
        float width;
    } cases[] = {
        {"", 0},
        {"ab", 0.5f + 0.75f},
        {"a b", 0.5f + 0.5f + 0.75f},
        {"a\tb", 4 + 0.75f},
        {"\t", 4},
        {"aaaaaaaa\t", 8},  // a tab exactly on a stop goes to the next one
        {"\t\ta", 8.5f},
        {"ab\nd", 0.25f},
        {"ab\rd", 0.25f},
        {"abd\n", 0},
        {"az", 0.5f + none},
        {"\xff", none},
    };
    for (const Case& k : cases) EXPECT_NEAR(text_width(k.text), k.width, 1e-5f) << '"' << k.text << '"';
    EXPECT_EQ(text_width(nullptr), 0.0f);
}

TEST_F(TextWidthTest, AnEmptyFontMeasuresEveryGlyphAsTwoThirds) {
    font_clear(&font_main);
    EXPECT_NEAR(text_width("ab"), 4.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(text_width("\t"), 8 * 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(text_width("a b"), 2.0f, 1e-5f);
}

// Digit fonts whose pixel (i, j) of digit k's cell is (20k + 10, 30i, 20j)
// in the plain font and (20k + 10, 30i + 5, 20j + 5) in the condensed one:
// every painted pixel tells which font, digit and cell pixel it came from.
// Plain cells are 6 x 10 pixels, condensed ones 4 x 10.
Rgba plain_px(int k, int i, int j) {
    return {static_cast<unsigned char>(20 * k + 10), static_cast<unsigned char>(30 * i), static_cast<unsigned char>(20 * j), 255};
}
Rgba condensed_px(int k, int i, int j) {
    return {static_cast<unsigned char>(20 * k + 10), static_cast<unsigned char>(30 * i + 5),
            static_cast<unsigned char>(20 * j + 5), 255};
}

class TextImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::vector<int>> plain(1, std::vector<int>(10, 6)), narrow(1, std::vector<int>(10, 4));
        ASSERT_EQ(font_load_glyph_grid(&font_digits,
                                       fontsheet::write_sheet(dir_, "n.png", fontsheet::make_sheet(64, {10}, plain, plain_px)).c_str(),
                                       "0123456789"),
                  1);
        ASSERT_EQ(font_load_glyph_grid(&font_digits_condensed,
                                       fontsheet::write_sheet(dir_, "c.png", fontsheet::make_sheet(48, {10}, narrow, condensed_px)).c_str(),
                                       "0123456789"),
                  1);
    }
    void TearDown() override { clear_fonts(); }

    // A w x h image of transparent white with the text painted in white.
    void paint(int w, int h, const char* text, float a = 1) {
        w_ = w;
        img_.assign(static_cast<size_t>(w) * h * 4, 255);
        for (size_t i = 3; i < img_.size(); i += 4) img_[i] = 0;
        text_draw_to_image(img_.data(), w, h, 1, 1, 1, a, text);
    }
    Rgba at(int x, int y) const {
        const unsigned char* p = &img_[(static_cast<size_t>(y) * w_ + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    testenv::TempDir dir_;
    std::vector<unsigned char> img_;
    int w_ = 0;
};

TEST_F(TextImageTest, DigitsAreCentredSideBySide) {
    paint(32, 16, "12");  // 12 x 10 pixels from (10, 3)
    const Rgba clear{255, 255, 255, 0};
    EXPECT_EQ(at(10, 3), clear);             // the cleared delimiter at the cell's corner
    EXPECT_EQ(at(11, 3), clear);             // the cell's top row is clear in the font
    EXPECT_EQ(at(10, 4), plain_px(1, 0, 1));
    EXPECT_EQ(at(15, 12), plain_px(1, 5, 9));
    EXPECT_EQ(at(16, 4), plain_px(2, 0, 1));
    EXPECT_EQ(at(21, 12), plain_px(2, 5, 9));
    EXPECT_EQ(at(9, 8), clear);
    EXPECT_EQ(at(22, 8), clear);
    EXPECT_EQ(at(12, 13), clear);
    // A character without a cell takes no room.
    std::vector<unsigned char> plain = img_;
    paint(32, 16, "1a2");
    EXPECT_EQ(img_, plain);
}

TEST_F(TextImageTest, BlendsLikeSourceAlphaOnAllFourChannels) {
    img_.assign(8 * 12 * 4, 0);
    w_ = 8;
    for (size_t i = 0; i < img_.size(); i += 4) {
        img_[i] = 200;
        img_[i + 1] = 100;
        img_[i + 2] = 50;
        img_[i + 3] = 128;
    }
    // One digit of 6 x 10 in 8 x 12 starts at (1, 1); (1, 2) is cell pixel
    // (0, 1) = (30, 0, 20, 255). Colour (1, 0.5, 1) at half alpha: k = 0.5.
    text_draw_to_image(img_.data(), 8, 12, 1, 0.5f, 1, 0.5f, "1");
    Rgba p = at(1, 2);
    EXPECT_NEAR(p.r, 200 * 0.5 + 30 * 0.5, 1);
    EXPECT_NEAR(p.g, 100 * 0.5 + 0, 1);
    EXPECT_NEAR(p.b, 50 * 0.5 + 20 * 0.5, 1);
    EXPECT_NEAR(p.a, 128 * 0.5 + 0.25 * 255, 1);
    EXPECT_EQ(at(0, 2), (Rgba{200, 100, 50, 128}));
}

TEST_F(TextImageTest, TooWideTextSwitchesToTheCondensedDigits) {
    // "12" is 12 pixels wide: plain while 12 <= trunc(9 w / 8), condensed beyond.
    struct Case {
        int w;
        bool condensed;
    } cases[] = {{11, false}, {10, true}, {32, false}};
    for (const Case& k : cases) {
        paint(k.w, 12, "12");
        // The centre column is the first of the 2 in either font.
        EXPECT_EQ(at(k.w / 2, 2), k.condensed ? condensed_px(2, 0, 1) : plain_px(2, 0, 1)) << k.w;
    }
    font_clear(&font_digits_condensed);
    paint(10, 12, "12");
    EXPECT_EQ(at(0, 2), plain_px(1, 1, 1));  // the plain digits, clipped
}

TEST_F(TextImageTest, ClippedGlyphsKeepTheirAdvance) {
    font_clear(&font_digits_condensed);
    // 12 x 10 pixels into 8 x 6: from (-2, -2), so cell pixel (2, 2) of the 1
    // lands on (0, 0), and the 2 starts at column 4 with its last two columns cut.
    paint(8, 6, "12");
    EXPECT_EQ(at(0, 0), plain_px(1, 2, 2));
    EXPECT_EQ(at(3, 5), plain_px(1, 5, 7));
    EXPECT_EQ(at(4, 0), plain_px(2, 0, 2));
    EXPECT_EQ(at(7, 5), plain_px(2, 3, 7));
}

TEST_F(TextImageTest, NothingWithoutDigitsOrImage) {
    clear_fonts();
    paint(16, 16, "12");
    for (size_t i = 0; i < img_.size(); i += 4) ASSERT_EQ(img_[i + 3], 0);
    text_draw_to_image(nullptr, 16, 16, 1, 1, 1, 1, "12");
    SetUp();
    text_draw_to_image(img_.data(), 0, 16, 1, 1, 1, 1, "12");
    text_draw_to_image(img_.data(), 16, 16, 1, 1, 1, 1, nullptr);
    for (size_t i = 0; i < img_.size(); i += 4) ASSERT_EQ(img_[i + 3], 0);
}

// Drawing through GL: the text's units scaled to 16 pixels, glyph cells of
// 16 x 16 opaque white pixels (the '-' half as wide, so a space is 8 pixels).
class TextGlTest : public testenv::GlTest {
protected:
    void SetUp() override {
        testenv::GlTest::SetUp();
        if (IsSkipped()) return;
        testenv::set_env("XDG_DATA_HOME", user_.path().c_str());
        testenv::set_env("RT_HOME", data_.path().c_str());
        fs_reset();
        std::vector<std::vector<int>> bands;
        for (int c = '!'; c <= '~'; c++) {
            if (bands.empty() || bands.back().size() == 15) bands.emplace_back();
            bands.back().push_back(c == '-' ? 8 : 16);
        }
        std::vector<int> heights(bands.size(), 16);
        fontsheet::write_sheet(data_, "font.png",
                               fontsheet::make_sheet(256, heights, bands, [](int, int, int) { return Rgba{255, 255, 255, 255}; }));
        fontsheet::stderr_of([] { font_load_all(); });  // no digit fonts here
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kSize, 0, kSize, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glScalef(16, 16, 1);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override {
        clear_fonts();
        fs_reset();
        testenv::GlTest::TearDown();
    }
    Rgba read(int x, int y) {
        unsigned char p[4];
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }
    void expect_rgb(int x, int y, int r, int g, int b) {
        Rgba p = read(x, y);
        EXPECT_NEAR(p.r, r, 2) << x << "," << y;
        EXPECT_NEAR(p.g, g, 2) << x << "," << y;
        EXPECT_NEAR(p.b, b, 2) << x << "," << y;
    }
    testenv::TempDir user_, data_;
};

TEST_F(TextGlTest, GlyphQuadsInTheColourWithSpacesAndLines) {
    ASSERT_TRUE(glIsTexture(static_cast<GLuint>(font_main.texture)));
    glTranslatef(0, 2, 0);
    text_draw_color(1, 0, 0, 1, "A B\nC");
    expect_rgb(8, 40, 255, 0, 0);      // A: x 0..16, y 32..48
    expect_rgb(20, 40, 255, 255, 255);  // the space: 16..24
    expect_rgb(32, 40, 255, 0, 0);     // B: 24..40
    expect_rgb(44, 40, 255, 255, 255);
    expect_rgb(8, 24, 255, 0, 0);      // C on the next line: y 16..32
    expect_rgb(32, 24, 255, 255, 255);
    expect_rgb(8, 52, 255, 255, 255);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint src = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextGlTest, ShadowFallsHalfBlackBelowAndRight) {
    glTranslatef(1, 1, 0);  // the glyph covers 16..32 both ways, its shadow 17..33 and 15..31
    text_draw_shadow_color(0, 1, 0, 1, "A");
    expect_rgb(24, 24, 0, 255, 0);
    expect_rgb(32, 20, 128, 128, 128);  // right of the glyph, inside the shadow
    expect_rgb(24, 15, 128, 128, 128);  // below it
    expect_rgb(15, 24, 255, 255, 255);  // no shadow to the left
    expect_rgb(24, 32, 255, 255, 255);  // nor above
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[12], 16);  // the shadow's move was popped
}

TEST_F(TextGlTest, NoFontNoText) {
    clear_fonts();
    text_draw("A");
    text_draw_shadow("A");
    expect_rgb(8, 8, 255, 255, 255);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Number plates: a label texture shows its text in the digit font.
TEST_F(TextGlTest, LabelTextureShowsItsNumber) {
    // Digits of 4 x 6 pixels, opaque black below their top row: "12" is
    // painted as 8 x 6 pixels centred in 16 x 8, from (4, 1).
    std::vector<std::vector<int>> cells(1, std::vector<int>(10, 4));
    fontsheet::Sheet sheet = fontsheet::make_sheet(48, {6}, cells, [](int, int, int) { return Rgba{0, 0, 0, 255}; });
    ASSERT_EQ(font_load_glyph_grid(&font_digits, fontsheet::write_sheet(data_, "n.png", sheet).c_str(), "0123456789"), 1);
    int t = tex_create_label("12", 16, 8);
    ASSERT_NE(t, 0);
    std::vector<unsigned char> px(16 * 8 * 4);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    auto at = [&](int x, int y) {
        const unsigned char* p = &px[(static_cast<size_t>(y) * 16 + x) * 4];
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    for (int y = 2; y <= 6; y++)
        for (int x = 4; x < 12; x++) EXPECT_EQ(at(x, y), (Rgba{0, 0, 0, 255})) << x << "," << y;
    EXPECT_EQ(at(3, 4), fontsheet::kClear);
    EXPECT_EQ(at(12, 4), fontsheet::kClear);
    EXPECT_EQ(at(6, 1), fontsheet::kClear);
    tex_delete(t);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
