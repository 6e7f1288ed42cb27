// The generated font sheets: they decode, the game's loader finds one cell
// per character in them, every glyph has ink clear of its cell's edges, and
// the plate digits fit the 128-pixel number labels.
#include "resources/font.h"
#include "resources/image.h"
#include "resources/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string DIST = RT_DIST_DIR;

struct Cell {
    int x, y, w, h;
};

Cell cell_of(const Font& f, unsigned char c) {
    const float* b = f.box[c];
    int x0 = int(std::lround(b[0] * f.width)), y0 = int(std::lround(b[1] * f.height));
    return {x0, y0, int(std::lround(b[2] * f.width)) - x0, int(std::lround(b[3] * f.height)) - y0};
}

const unsigned char* px(const Font& f, int x, int y) { return f.pixels + (size_t(y) * size_t(f.width) + size_t(x)) * 4; }

// Largest alpha in a column (or row) range of a cell.
int max_alpha(const Font& f, const Cell& c, int x0, int x1, int y0, int y1) {
    int m = 0;
    for (int y = c.y + y0; y < c.y + y1; y++)
        for (int x = c.x + x0; x < c.x + x1; x++) m = std::max(m, int(px(f, x, y)[3]));
    return m;
}

class FontsTest : public ::testing::Test {
protected:
    void TearDown() override {
        font_clear(&font_);
        font_clear(&font_digits);
        font_clear(&font_digits_condensed);
    }
    // Loads a sheet and checks what every sheet must show: one cell per
    // character, all of one height, each with ink that keeps off its edges.
    void load_sheet(Font* f, const std::string& name, const std::string& chars, int cell_h) {
        std::string path = DIST + "/" + name;
        testing::internal::CaptureStderr();
        ASSERT_EQ(font_load_glyph_grid(f, path.c_str(), chars.c_str()), 1) << path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // enough cells, no wrap
        std::set<std::pair<int, int>> corners;
        std::set<std::vector<unsigned char>> looks;
        for (unsigned char c : chars) {
            SCOPED_TRACE(std::string(1, char(c)));
            Cell k = cell_of(*f, c);
            EXPECT_TRUE(corners.insert({k.x, k.y}).second);
            EXPECT_EQ(k.h, cell_h);
            EXPECT_EQ(k.y % cell_h, 0);
            EXPECT_GT(max_alpha(*f, k, 0, k.w, 1, k.h), 200);     // ink
            EXPECT_EQ(max_alpha(*f, k, 0, k.w, 0, 1), 0);         // the delimiter row
            EXPECT_EQ(max_alpha(*f, k, 0, 1, 0, k.h), 0);         // no ink on the edge columns, so
            EXPECT_EQ(max_alpha(*f, k, k.w - 1, k.w, 0, k.h), 0);  // filtering never mixes in a neighbour
            std::vector<unsigned char> look;
            for (int y = 0; y < k.h; y++)
                for (int x = 0; x < k.w; x++) look.push_back(px(*f, k.x + x, k.y + y)[3]);
            EXPECT_TRUE(looks.insert(look).second);  // no two glyphs alike
        }
    }
    Font font_{};
};

TEST_F(FontsTest, TextFontHasEveryPrintableCharacter) {
    std::string chars;
    for (int c = '!'; c <= '~'; c++) chars += char(c);
    load_sheet(&font_, "font.png", chars, 64);
    // A texture: power-of-two sides keep every GL happy.
    EXPECT_EQ(font_.width, 1024);
    EXPECT_EQ(font_.height, 256);
    for (unsigned char c : chars) {
        EXPECT_GT(font_.ratio[c], 0.1f) << c;
        EXPECT_LT(font_.ratio[c], 1.0f) << c;
    }
    EXPECT_GT(font_.ratio[' '], 0.2f);
    EXPECT_LT(font_.ratio[' '], 0.45f);
    // Wide letters are wider than narrow ones, and the digits all alike.
    EXPECT_GT(font_.ratio['W'], font_.ratio['I'] * 2);
    EXPECT_GT(font_.ratio['m'], font_.ratio['n']);
    for (char d = '1'; d <= '9'; d++) EXPECT_FLOAT_EQ(font_.ratio[(unsigned char)d], font_.ratio['0']);
    // White glyphs: the drawing colour tints them.
    Cell a = cell_of(font_, 'A');
    for (int y = 0; y < a.h; y++)
        for (int x = 0; x < a.w; x++) {
            const unsigned char* p = px(font_, a.x + x, a.y + y);
            ASSERT_EQ(p[0] + p[1] + p[2], 3 * 255);
        }
}

TEST_F(FontsTest, PlateDigitsFitTheNumberLabels) {
    load_sheet(&font_digits, "numbers.png", "0123456789", 128);
    load_sheet(&font_digits_condensed, "numbers-condensed.png", "0123456789", 128);
    auto width = [](const Font& f, const char* text) {
        int w = 0;
        for (const char* p = text; *p; p++) w += cell_of(f, (unsigned char)*p).w;
        return w;
    };
    // Two digits fit the plain font inside the label's clear frame; three
    // take the condensed one (wider than 9/8 of the label), which fits too.
    EXPECT_LE(width(font_digits, "88"), 126);
    EXPECT_GT(width(font_digits, "148"), 144);
    EXPECT_LE(width(font_digits_condensed, "888"), 126);

    for (const char* number : {"7", "23", "148", "888"}) {
        SCOPED_TRACE(number);
        std::vector<unsigned char> label(128 * 128 * 4, 255);
        for (size_t i = 3; i < label.size(); i += 4) label[i] = 0;
        text_draw_to_image(label.data(), 128, 128, 1, 1, 1, 1, number);
        int ink = 0, frame = 0;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                const unsigned char* p = &label[(size_t(y) * 128 + size_t(x)) * 4];
                if (p[3] > 200) {
                    ink++;
                    EXPECT_LT(p[0], 40);  // black digits
                }
                if ((x == 0 || y == 0 || x == 127 || y == 127) && p[3] > 0) frame++;
            }
        EXPECT_GT(ink, 600 * int(strlen(number)));
        EXPECT_EQ(frame, 0);
    }
}

}  // namespace
