// Glyph grids: cells found from the delimiter pixels, boxes and ratios, the
// delimiters cleared, wrap-around, bad files and the three fonts of the game
// loaded without a window.
#include "resources/font.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "resources/fs.h"
#include "resources/image.h"
#include "resources/tex.h"
#include "tests/resources/font_sheet.h"
#include "tests/support/testenv.h"

namespace {

using fontsheet::kClear;
using fontsheet::kDelim;
using fontsheet::Rgba;

// Only the red channel tells cells apart: cell 0 gets 10, cell 3 gets 70. The pixel position is
// ignored, so a cell is one flat colour. Past cell 12 the cast wraps (cell 13 gives 270 - 256 =
// 14), so colours stop rising in sheets with many cells.
Rgba cell_colour(int k, int = 0, int = 0) { return {static_cast<unsigned char>(10 + 20 * k), 100, 200, 255}; }

// Reads the full-size level, which starts at pixels with four bytes per pixel, row by row. There
// is no null check, so call it only after a load that kept the pixels.
Rgba pixel(const Font& f, int x, int y) {
    const unsigned char* p = f.pixels + (static_cast<size_t>(y) * f.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// An empty font still has a usable ratio of 2/3 for each character; only its boxes are zero.
void expect_empty(const Font& f) {
    EXPECT_EQ(f.texture, 0);
    EXPECT_EQ(f.pixels, nullptr);
    for (int c = 0; c < 256; c++) {
        EXPECT_FLOAT_EQ(f.ratio[c], 2.0f / 3.0f) << c;
        for (int k = 0; k < 4; k++) EXPECT_EQ(f.box[c][k], 0.0f) << c;
    }
}

class FontTest : public ::testing::Test {
protected:
    // The three game fonts are globals that outlive a test, so they are emptied here along with
    // the fixture's own font.
    void TearDown() override {
        font_clear(&font_);
        font_clear(&font_main);
        font_clear(&font_digits);
        font_clear(&font_digits_condensed);
    }
    // A 40 x 30 sheet: a band of 10 rows with cells 5, 7 and 3 wide, then a
    // band of 20 rows with one cell 10 wide.
    fontsheet::Sheet two_bands() {
        // Delimiters land at columns 0, 5, 12 and 15 of row 0, and at columns 0 and 10 of row 10.
        return fontsheet::make_sheet(40, {10, 20}, {{5, 7, 3}, {10}}, cell_colour);
    }
    testenv::TempDir dir_;
    Font font_{};
};

TEST_F(FontTest, CellsGoToTheCharactersBandByBand) {
    std::string path = fontsheet::write_sheet(dir_, "f.png", two_bands());
    // The order in the string decides the cell, not the character code: the first band takes
    // "a-b", and 'd' gets the lone cell of the second.
    ASSERT_EQ(font_load_glyph_grid(&font_, path.c_str(), "a-bd"), 1);
    EXPECT_EQ(font_.width, 40);
    EXPECT_EQ(font_.height, 30);
    // Corners in pixels, right and bottom exclusive. The delimiter row belongs to the box: '-'
    // spans columns 5 to 12 and rows 0 to 10, which gives the ratio 7 / 10.
    struct Case {
        unsigned char c;
        int x0, y0, x1, y1;
    } cases[] = {{'a', 0, 0, 5, 10}, {'-', 5, 0, 12, 10}, {'b', 12, 0, 15, 10}, {'d', 0, 10, 10, 30}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.c);
        EXPECT_FLOAT_EQ(font_.box[k.c][0], k.x0 / 40.0f);
        EXPECT_FLOAT_EQ(font_.box[k.c][1], k.y0 / 30.0f);
        EXPECT_FLOAT_EQ(font_.box[k.c][2], k.x1 / 40.0f);
        EXPECT_FLOAT_EQ(font_.box[k.c][3], k.y1 / 30.0f);
        EXPECT_FLOAT_EQ(font_.ratio[k.c], float(k.x1 - k.x0) / float(k.y1 - k.y0));
    }
    EXPECT_FLOAT_EQ(font_.ratio[' '], 0.7f);  // as wide as '-'
    // A character absent from the string keeps the defaults of an empty font.
    EXPECT_FLOAT_EQ(font_.ratio['z'], 2.0f / 3.0f);
    EXPECT_EQ(font_.box['z'][2], 0.0f);
    EXPECT_EQ(font_.texture, 0);  // only font_load_all makes textures
}

TEST_F(FontTest, DelimitersBecomeClearAndTheChainIsRemade) {
    fontsheet::Sheet s = two_bands();
    s.at(3, 5) = kDelim;  // not in a band's top row: a glyph pixel like any other
    std::string path = fontsheet::write_sheet(dir_, "f.png", s);
    ASSERT_EQ(font_load_glyph_grid(&font_, path.c_str(), "abcd"), 1);
    // Columns 15 and 10 hold the delimiters that close the bands; they must be cleared too,
    // although no cell starts there.
    for (auto [x, y] : {std::pair{0, 0}, {5, 0}, {12, 0}, {15, 0}, {0, 10}, {10, 10}})
        EXPECT_EQ(pixel(font_, x, y), kClear) << x << "," << y;
    EXPECT_EQ(pixel(font_, 3, 5), kDelim);
    EXPECT_EQ(pixel(font_, 1, 1), cell_colour(0));
    EXPECT_EQ(pixel(font_, 6, 11), cell_colour(3));
    // Level 1, pixel (0, 0): the mean of the cleared corner, a background
    // pixel of row 0 and two pixels of cell 0.
    const unsigned char* l1 = font_.pixels + img_level_offset(40, 30, 4, 1);
    Rgba c = cell_colour(0);
    // Means are rounded down: red 275 / 4 = 68, green 455 / 4 = 113, alpha 510 / 4 = 127.
    // Averaging before the delimiter was cleared would give green 50 and alpha 191 instead.
    EXPECT_EQ(l1[0], (255 + 0 + 2 * c.r) / 4);
    EXPECT_EQ(l1[1], (255 + 0 + 2 * c.g) / 4);
    EXPECT_EQ(l1[3], (0 + 0 + 2 * 255) / 4);
}

TEST_F(FontTest, MoreCharactersThanCellsWrapToTheFirstBand) {
    std::string path = fontsheet::write_sheet(dir_, "f.png", two_bands());
    // Four cells serve six characters, so 'e' takes cell 0 again and 'f' cell 1. The load still
    // succeeds, but a message names the file.
    std::string err = fontsheet::stderr_of([&] { EXPECT_EQ(font_load_glyph_grid(&font_, path.c_str(), "abcdef"), 1); });
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(font_.box['e'][k], font_.box['a'][k]);
        EXPECT_EQ(font_.box['f'][k], font_.box['b'][k]);
    }
    EXPECT_NE(err.find(path), std::string::npos) << err;
}

// A band whose top row has no delimiter but the one in column 0: its one
// cell runs to the right edge, so it is never handed out, and the next
// character starts the following band.
TEST_F(FontTest, ABandWithoutCellsIsSkipped) {
    fontsheet::Sheet s = fontsheet::make_sheet(16, {8, 8}, {{}, {4, 6}}, cell_colour);
    std::string path = fontsheet::write_sheet(dir_, "f.png", s);
    ASSERT_EQ(font_load_glyph_grid(&font_, path.c_str(), "ab"), 1);
    // Both characters come from the second band, whose top is row 8 of 16, hence 0.5. 'b' covers
    // columns 4 to 10, so its ratio is 6 / 8.
    EXPECT_FLOAT_EQ(font_.box['a'][0], 0.0f);
    EXPECT_FLOAT_EQ(font_.box['a'][1], 0.5f);
    EXPECT_FLOAT_EQ(font_.box['a'][2], 4 / 16.0f);
    EXPECT_FLOAT_EQ(font_.box['b'][2], 10 / 16.0f);
    EXPECT_FLOAT_EQ(font_.ratio['b'], 6 / 8.0f);
}

TEST_F(FontTest, UnreadableImagesLeaveTheFontEmptyWithAMessage) {
    std::string good = fontsheet::write_sheet(dir_, "good.png", two_bands());
    std::string png = fontsheet::png_bytes(two_bands());
    struct Case {
        const char* name;
        std::string bytes;  // nothing written when empty
    } cases[] = {
        {"missing.png", ""},
        {"garbage.png", "this is not an image\n"},
        {"rgb.png", fontsheet::png_bytes(two_bands(), PNG_COLOR_TYPE_RGB)},
        {"truncated.png", png.substr(0, png.size() / 2)},
        {"huge.z7", "Z7\n100000 4\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string path = dir_.file(k.name);
        if (!k.bytes.empty()) testenv::write_file(path, k.bytes);
        // A good load comes first, so the failing one has boxes, ratios and pixels to wipe;
        // starting from an empty font would prove nothing.
        ASSERT_EQ(font_load_glyph_grid(&font_, good.c_str(), "abcd"), 1);
        std::string err = fontsheet::stderr_of([&] { EXPECT_EQ(font_load_glyph_grid(&font_, path.c_str(), "abcd"), 0); });
        expect_empty(font_);
        EXPECT_NE(err.find("Can't load font '" + path + "'"), std::string::npos) << err;
    }
}

class FontLoadAllTest : public FontTest {
protected:
    // The sheets go in the second search folder while the user folder stays empty. fs_reset must
    // follow the environment changes for the new folders to be used.
    void SetUp() override {
        testenv::set_env("XDG_DATA_HOME", user_.path().c_str());
        testenv::set_env("RT_HOME", dir_.path().c_str());
        fs_reset();
    }
    // Resetting again keeps the next test from searching this test's temporary folders.
    void TearDown() override {
        FontTest::TearDown();
        fs_reset();
    }
    testenv::TempDir user_;
};

TEST_F(FontLoadAllTest, WithoutAWindowTheFilesAreReadAndTheMainFontGetsAHandle) {
    ASSERT_FALSE(tex_gl_current());
    // 94 cells, one for each character from '!' to '~', take 188 of the 200 columns. '~' is cell
    // 93 and starts at column 186.
    std::vector<std::vector<int>> cells(1, std::vector<int>(94, 2));
    fontsheet::write_sheet(dir_, "font.png", fontsheet::make_sheet(200, {8}, cells, cell_colour));
    fontsheet::write_sheet(dir_, "numbers.png", fontsheet::make_sheet(64, {16}, {{6, 6, 6, 6, 6, 6, 6, 6, 6, 6}}, cell_colour));
    fontsheet::write_sheet(dir_, "numbers-condensed.png",
                           fontsheet::make_sheet(48, {16}, {{4, 4, 4, 4, 4, 4, 4, 4, 4, 4}}, cell_colour));
    std::string err = fontsheet::stderr_of([] { font_load_all(); });
    // Silence also shows that no font ran out of cells, since wrapping prints a message.
    EXPECT_EQ(err, "");
    EXPECT_NE(font_main.texture, 0);
    // The main font gives up its pixels once it has a handle; the digit fonts keep theirs and get
    // no texture.
    EXPECT_EQ(font_main.pixels, nullptr);
    EXPECT_FLOAT_EQ(font_main.ratio['!'], 0.25f);
    EXPECT_FLOAT_EQ(font_main.box['~'][0], 93 * 2 / 200.0f);
    EXPECT_EQ(font_main.ratio[' '], font_main.ratio['-']);
    ASSERT_NE(font_digits.pixels, nullptr);
    EXPECT_EQ(font_digits.texture, 0);
    EXPECT_FLOAT_EQ(font_digits.box['9'][2], 60 / 64.0f);
    ASSERT_NE(font_digits_condensed.pixels, nullptr);
    EXPECT_FLOAT_EQ(font_digits_condensed.ratio['0'], 4 / 16.0f);
}

TEST_F(FontLoadAllTest, MissingFilesLeaveEveryFontEmpty) {
    // Each of the three names must appear in the output, so one failed load may not stop the ones
    // after it.
    std::string err = fontsheet::stderr_of([] { font_load_all(); });
    expect_empty(font_main);
    expect_empty(font_digits);
    expect_empty(font_digits_condensed);
    for (const char* f : {"'@font.png'", "'@numbers.png'", "'@numbers-condensed.png'"})
        EXPECT_NE(err.find(f), std::string::npos) << err;
}

}  // namespace
