// The fonts are our own stroke outlines: each glyph is a few centre lines
// and elliptic arcs on a grid where the baseline is y = 0, the x-height 7
// and the cap height 10 (y up), stroked with round ends and anti-aliased
// from the distance to the nearest centre line.
//
// A sheet is the glyph grid the game's font loader reads: pixel (0, 0) holds
// the delimiter colour, every band of cells starts with a delimiter in
// column 0 of its top row, every cell with one in that row at its left
// column, and the last cell of a band is closed by one more delimiter (the
// rest of the band up to the right edge is never used).
#include "tools/mkdata/fonts.h"

#include "tools/mkdata/mkio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr float PI = 3.14159265f;
const float DELIM[4] = {1, 0, 1, 1};

// One glyph: its centre lines in a small path language,
//   M x y          move to
//   L x y          line to
//   A cx cy rx ry a0 a1
//                  elliptic arc from angle a0 to a1 (degrees, counter-clockwise
//                  for a1 > a0), leaving the pen at its end
//   P x y          a dot
// and its width: 0 for the width of its ink, else a fixed width (digits are
// all as wide, so numbers don't shift as they count).
struct GlyphDef {
    char c;
    float width;
    const char* path;
};

const GlyphDef GLYPHS[] = {
    {'!', 0, "M0 10 L0 3.2 P0 0"},
    {'"', 0, "M0 10.2 L0 7.2 M2.2 10.2 L2.2 7.2"},
    {'#', 0, "M1.8 0 L2.9 10 M4.7 0 L5.8 10 M0.5 6.6 L7 6.6 M0 3.4 L6.5 3.4"},
    {'$', 0, "A2.8 7.5 2.6 2.5 25 270 A2.8 2.5 2.8 2.5 90 -155 M2.8 11.2 L2.8 -1.2"},
    {'%', 0, "A1.6 8.1 1.6 1.9 0 360 A6 1.9 1.6 1.9 0 360 M6.4 10 L1.2 0"},
    {'&', 0, "M6.6 0 L1.9 6.5 A2.8 8.3 1.9 1.8 235 -55 L1.6 5.1 A2.7 2.6 2.7 2.6 115 335 L6.3 4.2"},
    {'\'', 0, "M0 10.2 L0 7.2"},
    {'(', 0, "A3.6 4.2 3.6 7.5 122 238"},
    {')', 0, "A0 4.2 3.6 7.5 58 -58"},
    {'*', 0, "M2 10.4 L2 5.8 M0 9.2 L4 7 M0 7 L4 9.2"},
    {'+', 0, "M0 3.6 L6 3.6 M3 0.6 L3 6.6"},
    {',', 0, "P0.9 0.2 M1.2 0 L0 -2.4"},
    {'-', 0, "M0 3.6 L2.8 3.6"},
    {'.', 0, "P0 0"},
    {'/', 0, "M0 -1.5 L4.6 10.6"},
    {'0', 5.8, "A2.9 5 2.9 5 0 360"},
    {'1', 5.8, "M0.8 7.6 L3.4 10 L3.4 0"},
    {'2', 5.8, "A2.9 7.1 2.9 2.9 160 -40 L0 0 L5.8 0"},
    {'3', 5.8, "A2.8 7.6 2.6 2.4 150 -90 A2.8 2.6 3 2.6 90 -150 M1.6 5.2 L2.8 5.2"},
    {'4', 5.8, "M4.4 0 L4.4 10 L0 2.8 L5.8 2.8"},
    {'5', 5.8, "M5.4 10 L0.8 10 L0.6 5.6 A2.8 3.2 3 3.2 135 -150"},
    {'6', 5.8, "A2.9 3.2 2.9 3.2 0 360 A5.8 3.2 5.8 6.8 180 100"},
    {'7', 5.8, "M0 10 L5.8 10 L2 0"},
    {'8', 5.8, "A2.9 7.55 2.5 2.45 0 360 A2.9 2.65 2.9 2.65 0 360"},
    {'9', 5.8, "A2.9 6.8 2.9 3.2 0 360 A0 6.8 5.8 6.8 0 -80"},
    {':', 0, "P0 0 P0 5.6"},
    {';', 0, "P0.9 0.2 M1.2 0 L0 -2.4 P0.9 5.6"},
    {'<', 0, "M5.6 6.6 L0 3.6 L5.6 0.6"},
    {'=', 0, "M0 5.1 L5.6 5.1 M0 2.1 L5.6 2.1"},
    {'>', 0, "M0 6.6 L5.6 3.6 L0 0.6"},
    {'?', 0, "A2.7 7.5 2.7 2.5 160 -50 L2.7 4 L2.7 3 P2.7 0"},
    {'@', 0, "A4.2 4 1.7 2.1 0 360 M5.9 6.2 L5.9 2.4 A7 2.4 1.1 1.1 180 360 L8.1 4 A4.2 4 3.9 5.2 0 295"},
    {'A', 0, "M0 0 L3.6 10 L7.2 0 M1.3 3.4 L5.9 3.4"},
    {'B', 0, "M0 0 L0 10 L3.4 10 A3.4 7.6 2.4 2.4 90 -90 L0 5.2 M3.4 5.2 L3.6 5.2 A3.6 2.6 2.6 2.6 90 -90 L0 0"},
    {'C', 0, "A3.8 5 3.8 5 48 312"},
    {'D', 0, "M0 0 L0 10 L2.6 10 A2.6 5 4 5 90 -90 L0 0"},
    {'E', 0, "M5.4 10 L0 10 L0 0 L5.4 0 M0 5.2 L4.6 5.2"},
    {'F', 0, "M5.3 10 L0 10 L0 0 M0 5.2 L4.5 5.2"},
    {'G', 0, "A3.8 5 3.8 5 48 360 L4.2 5"},
    {'H', 0, "M0 0 L0 10 M6.4 0 L6.4 10 M0 5.2 L6.4 5.2"},
    {'I', 0, "M0 0 L0 10"},
    {'J', 0, "M4.8 10 L4.8 3 A2.4 3 2.4 3 0 -165"},
    {'K', 0, "M0 0 L0 10 M6 10 L0 3.5 M2.2 5.9 L6.2 0"},
    {'L', 0, "M0 10 L0 0 L5.2 0"},
    {'M', 0, "M0 0 L0 10 L4 3.2 L8 10 L8 0"},
    {'N', 0, "M0 0 L0 10 L6.4 0 L6.4 10"},
    {'O', 0, "A4 5 4 5 0 360"},
    {'P', 0, "M0 0 L0 10 L3.4 10 A3.4 7.3 2.7 2.7 90 -90 L0 4.6"},
    {'Q', 0, "A4 5 4 5 0 360 M5 2.4 L8.2 -0.6"},
    {'R', 0, "M0 0 L0 10 L3.4 10 A3.4 7.3 2.7 2.7 90 -90 L0 4.6 M3.2 4.6 L6.2 0"},
    {'S', 0, "A3 7.5 2.9 2.5 30 270 A3 2.5 3.1 2.5 90 -150"},
    {'T', 0, "M0 10 L7 10 M3.5 10 L3.5 0"},
    {'U', 0, "M0 10 L0 3.2 A3.2 3.2 3.2 3.2 180 360 L6.4 10"},
    {'V', 0, "M0 10 L3.5 0 L7 10"},
    {'W', 0, "M0 10 L2.5 0 L5 7.4 L7.5 0 L10 10"},
    {'X', 0, "M0 10 L6.6 0 M6.6 10 L0 0"},
    {'Y', 0, "M0 10 L3.5 5 L7 10 M3.5 5 L3.5 0"},
    {'Z', 0, "M0 10 L6.2 10 L0 0 L6.2 0"},
    {'[', 0, "M2.6 10.8 L0 10.8 L0 -2.3 L2.6 -2.3"},
    {'\\', 0, "M0 10.6 L4.6 -1.5"},
    {']', 0, "M0 10.8 L2.6 10.8 L2.6 -2.3 L0 -2.3"},
    {'^', 0, "M0 6 L2.6 10 L5.2 6"},
    {'_', 0, "M0 -2.2 L6 -2.2"},
    {'`', 0, "M0 10.6 L1.6 8.8"},
    {'a', 0, "A2.8 3.5 2.8 3.5 0 360 M5.6 7 L5.6 0"},
    {'b', 0, "M0 10.5 L0 0 A2.9 3.5 2.9 3.5 0 360"},
    {'c', 0, "A2.9 3.5 2.9 3.5 45 315"},
    {'d', 0, "A2.9 3.5 2.9 3.5 0 360 M5.8 10.5 L5.8 0"},
    {'e', 0, "M0 3.6 L5.8 3.6 A2.9 3.5 2.9 3.5 2 318"},
    {'f', 0, "A3.6 8.4 2 2.1 40 180 L1.6 0 M0 7 L4 7"},
    {'g', 0, "A2.8 3.5 2.8 3.5 0 360 M5.6 7 L5.6 -0.5 A2.8 -0.5 2.8 2.5 0 -160"},
    {'h', 0, "M0 10.5 L0 0 M0 4.3 A2.7 4.3 2.7 2.7 180 0 L5.4 0"},
    {'i', 0, "M0 0 L0 7 P0 9.6"},
    {'j', 0, "M1.8 7 L1.8 -1 A0 -1 1.8 2 0 -120 P1.8 9.6"},
    {'k', 0, "M0 10.5 L0 0 M5 7 L0 2.6 M1.9 4.3 L5.2 0"},
    {'l', 0, "M0 10.5 L0 1.6 A1.6 1.6 1.6 1.6 180 270"},
    {'m', 0, "M0 0 L0 7 M0 4.8 A2.2 4.8 2.2 2.2 180 0 L4.4 0 M4.4 4.8 A6.6 4.8 2.2 2.2 180 0 L8.8 0"},
    {'n', 0, "M0 0 L0 7 M0 4.3 A2.7 4.3 2.7 2.7 180 0 L5.4 0"},
    {'o', 0, "A3 3.5 3 3.5 0 360"},
    {'p', 0, "M0 7 L0 -3 A2.9 3.5 2.9 3.5 0 360"},
    {'q', 0, "A2.9 3.5 2.9 3.5 0 360 M5.8 7 L5.8 -3"},
    {'r', 0, "M0 0 L0 7 M0 4 A3 4 3 3 180 60"},
    {'s', 0, "A2.5 5.3 2.4 1.7 30 270 A2.5 1.8 2.6 1.8 90 -150"},
    {'t', 0, "M1.5 9.4 L1.5 1.5 A3 1.5 1.5 1.5 180 270 L3.6 0 M0 7 L3.6 7"},
    {'u', 0, "M0 7 L0 2.7 A2.7 2.7 2.7 2.7 180 360 M5.4 7 L5.4 0"},
    {'v', 0, "M0 7 L2.8 0 L5.6 7"},
    {'w', 0, "M0 7 L2 0 L4 5.4 L6 0 L8 7"},
    {'x', 0, "M0 7 L5.4 0 M5.4 7 L0 0"},
    {'y', 0, "M0 7 L2.66 0 M5.6 7 L1.4 -3"},
    {'z', 0, "M0 7 L5 7 L0 0 L5.2 0"},
    {'{', 0, "M3 10.8 A3 9.3 1.5 1.5 90 180 L1.5 5.8 A0 5.8 1.5 1.5 0 -90 A0 2.8 1.5 1.5 90 0 L1.5 -0.8 "
             "A3 -0.8 1.5 1.5 180 270"},
    {'|', 0, "M0 11 L0 -2.5"},
    {'}', 0, "M0 10.8 A0 9.3 1.5 1.5 90 0 L1.5 5.8 A3 5.8 1.5 1.5 180 270 A3 2.8 1.5 1.5 90 180 L1.5 -0.8 "
             "A0 -0.8 1.5 1.5 0 -90"},
    {'~', 0, "A1.3 3.4 1.3 0.9 180 0 A3.9 3.4 1.3 0.9 180 360"},
};

// A stroked piece in glyph units: a segment (a point for a dot) and whether
// it is a dot (dots are a little heavier than strokes).
struct Stroke {
    float ax, ay, bx, by;
    bool dot;
};

struct Outline {
    std::vector<Stroke> strokes;
    float x0 = 1e9f, x1 = -1e9f;  // extent of the centre lines
};

void outline_add(Outline& o, float ax, float ay, float bx, float by, bool dot) {
    o.strokes.push_back({ax, ay, bx, by, dot});
    o.x0 = std::min({o.x0, ax, bx});
    o.x1 = std::max({o.x1, ax, bx});
}

// Parses a glyph's path; 0 (with a message) on a malformed one.
int outline_parse(const GlyphDef& g, Outline& o) {
    const char* p = g.path;
    bool pen = false;  // whether there is a current point for L
    float px = 0, py = 0;
    auto number = [&](float& v) {
        char* end;
        v = std::strtof(p, &end);
        if (end == p) return false;
        p = end;
        return true;
    };
    while (*p) {
        char cmd = *p++;
        if (cmd == ' ') continue;
        float v[6];
        int need = cmd == 'A' ? 6 : 2;
        bool ok = cmd == 'M' || (cmd == 'L' && pen) || cmd == 'A' || cmd == 'P';
        for (int i = 0; ok && i < need; i++) ok = number(v[i]);
        if (!ok) {
            std::fprintf(stderr, "rutline-mkdata: bad outline of '%c' near \"%s\"\n", g.c, p);
            return 0;
        }
        if (cmd == 'M') {
            px = v[0];
            py = v[1];
            pen = true;
        } else if (cmd == 'L') {
            outline_add(o, px, py, v[0], v[1], false);
            px = v[0];
            py = v[1];
        } else if (cmd == 'P') {
            outline_add(o, v[0], v[1], v[0], v[1], true);
            pen = false;
        } else {
            float a0 = v[4] * PI / 180, a1 = v[5] * PI / 180;
            int n = std::max(2, int(std::ceil(std::fabs(v[5] - v[4]) / 4.0f)));
            float sx = v[0] + v[2] * std::cos(a0), sy = v[1] + v[3] * std::sin(a0);
            px = sx;
            py = sy;
            for (int i = 1; i <= n; i++) {
                float a = a0 + (a1 - a0) * float(i) / float(n);
                float x = v[0] + v[2] * std::cos(a), y = v[1] + v[3] * std::sin(a);
                outline_add(o, px, py, x, y, false);
                px = x;
                py = y;
            }
            // The true extremes of the ellipse's sides may fall between samples.
            for (float side : {0.0f, PI, 2 * PI, -PI})
                if ((side - a0) * (side - a1) <= 0) {
                    float x = v[0] + v[2] * std::cos(side);
                    o.x0 = std::min(o.x0, x);
                    o.x1 = std::max(o.x1, x);
                }
            pen = true;
        }
    }
    if (o.strokes.empty()) {
        std::fprintf(stderr, "rutline-mkdata: empty outline of '%c'\n", g.c);
        return 0;
    }
    return 1;
}

// How a sheet's glyphs are drawn: pixels per glyph unit, the baseline's row
// inside a cell, stroke and dot radius and the side bearing (pixels), the
// horizontal squeeze of the centre lines and the ink colour.
struct FontStyle {
    float unit;
    float baseline;
    float stroke;
    float dot;
    float side;
    float squeeze;
    float ink[3];
    int cell_h;
    int sheet_w;
    int min_bands;
};

struct Glyph {
    Outline outline;
    float width;  // of the centre lines, glyph units
    int cell_w;
};

Glyph glyph_make(const GlyphDef& g, const Outline& o, const FontStyle& st) {
    Glyph out{o, g.width > 0 ? g.width : o.x1 - o.x0, 0};
    // A fixed width keeps the ink where the path put it; otherwise the ink starts at 0.
    if (g.width <= 0)
        for (Stroke& s : out.outline.strokes) {
            s.ax -= o.x0;
            s.bx -= o.x0;
        }
    out.cell_w = int(std::lround(out.width * st.unit * st.squeeze + 2 * (st.stroke + st.side)));
    return out;
}

// Distance in pixels from (x, y) to a segment.
float segment_distance(float x, float y, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    float t = l2 > 0 ? mk_clampf(((x - ax) * dx + (y - ay) * dy) / l2, 0, 1) : 0;
    return std::hypot(x - ax - dx * t, y - ay - dy * t);
}

// Paints the glyph into its cell whose top left pixel is (cx, cy).
void glyph_paint(MkImage& img, const Glyph& g, const FontStyle& st, int cx, int cy) {
    float ink_w = g.width * st.unit * st.squeeze;
    float left = float(cx) + (float(g.cell_w) - ink_w) / 2;
    std::vector<Stroke> px;  // centre lines in image pixels
    for (const Stroke& s : g.outline.strokes)
        px.push_back({left + s.ax * st.unit * st.squeeze, float(cy) + st.baseline - s.ay * st.unit,
                      left + s.bx * st.unit * st.squeeze, float(cy) + st.baseline - s.by * st.unit, s.dot});
    // Row 0 of the cell carries the delimiters and stays clear.
    for (int y = cy + 1; y < cy + st.cell_h; y++)
        for (int x = cx; x < cx + g.cell_w; x++) {
            float fx = float(x) + 0.5f, fy = float(y) + 0.5f, d = 1e9f;
            for (const Stroke& s : px)
                d = std::min(d, segment_distance(fx, fy, s.ax, s.ay, s.bx, s.by) - (s.dot ? st.dot : st.stroke));
            float cov = mk_clampf(0.5f - d, 0, 1);
            if (cov <= 0) continue;
            float* p = img.at(x, y);
            p[3] = std::max(p[3], cov);
        }
}

// Lays the glyphs out left to right, band after band, and paints them.
// 0 when they don't fit the sheet.
int sheet_build(const std::vector<Glyph>& glyphs, const FontStyle& st, MkImage& img) {
    std::vector<int> xs, bands;
    int x = 0, band = 0;
    for (const Glyph& g : glyphs) {
        // The closing delimiter of a band needs a column of its own.
        if (x + g.cell_w >= st.sheet_w) {
            x = 0;
            band++;
        }
        if (g.cell_w >= st.sheet_w) return 0;
        xs.push_back(x);
        bands.push_back(band);
        x += g.cell_w;
    }
    int band_count = std::max(band + 1, st.min_bands);
    img = mkio_image(st.sheet_w, band_count * st.cell_h, st.ink[0], st.ink[1], st.ink[2], 0);
    for (int b = 0; b < band_count; b++) std::copy(DELIM, DELIM + 4, img.at(0, b * st.cell_h));
    for (size_t i = 0; i < glyphs.size(); i++) {
        int top = bands[i] * st.cell_h;
        glyph_paint(img, glyphs[i], st, xs[i], top);
        std::copy(DELIM, DELIM + 4, img.at(xs[i], top));
        bool last = i + 1 == glyphs.size() || bands[i + 1] != bands[i];
        if (last) std::copy(DELIM, DELIM + 4, img.at(xs[i] + glyphs[i].cell_w, top));
    }
    return 1;
}

// Builds the sheet of the characters in chars (in that order) from the outlines.
int sheet_write(const std::string& path, const char* chars, const FontStyle& st) {
    std::vector<Glyph> glyphs;
    for (const char* c = chars; *c; c++) {
        const GlyphDef* def = nullptr;
        for (const GlyphDef& g : GLYPHS)
            if (g.c == *c) def = &g;
        Outline o;
        if (!def || !outline_parse(*def, o)) {
            std::fprintf(stderr, "rutline-mkdata: no outline for '%c'\n", *c);
            return 0;
        }
        glyphs.push_back(glyph_make(*def, o, st));
    }
    MkImage img;
    if (!sheet_build(glyphs, st, img)) {
        std::fprintf(stderr, "rutline-mkdata: the glyphs don't fit '%s'\n", path.c_str());
        return 0;
    }
    return mkio_write_png_rgba(path, img);
}

}  // namespace

int mkfont_write_all(const std::string& out_dir) {
    std::string printable;
    for (int c = '!'; c <= '~'; c++) printable += char(c);
    // The text font: white, so that the drawing colour tints it; a line is a
    // 64-pixel band whose cap height is 38 pixels, in a 1024 x 256 sheet.
    const FontStyle text{3.8f, 46.0f, 2.85f, 3.4f, 2.9f, 1.0f, {1, 1, 1}, 64, 1024, 4};
    // Plate digits: black and heavy; two of them fit a 128-pixel label, and
    // three of the condensed ones.
    const FontStyle plate{8.0f, 104.0f, 6.5f, 6.5f, 1.5f, 1.0f, {0, 0, 0}, 128, 1024, 1};
    const FontStyle condensed{8.0f, 104.0f, 5.5f, 5.5f, 1.5f, 0.55f, {0, 0, 0}, 128, 512, 1};
    int ok = sheet_write(out_dir + "/font.png", printable.c_str(), text);
    ok &= sheet_write(out_dir + "/numbers.png", "0123456789", plate);
    ok &= sheet_write(out_dir + "/numbers-condensed.png", "0123456789", condensed);
    return ok;
}
