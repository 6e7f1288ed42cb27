#include "resources/font.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "resources/image.h"
#include "resources/tex.h"

namespace {

constexpr Font font_empty() {
    Font f{};
    for (float& r : f.ratio) r = FONT_DEFAULT_RATIO;
    return f;
}

const char font_digit_list[] = "0123456789";

// '!' (33) to '~' (126) in code order.
struct PrintableList {
    char text[95];
    constexpr PrintableList() : text() {
        for (int c = 33; c <= 126; c++) text[c - 33] = static_cast<char>(c);
        text[94] = '\0';
    }
};
constexpr PrintableList font_main_list;

// The four bytes of pixel (x, y) of level 0.
unsigned char* font_pixel(unsigned char* px, int w, int x, int y) {
    return px + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
}

void font_make_clear(unsigned char* p) {
    p[0] = p[1] = p[2] = 255;
    p[3] = 0;
}

bool font_is_delim(unsigned char* px, int w, int x, int y, const unsigned char d[4]) {
    return memcmp(font_pixel(px, w, x, y), d, 4) == 0;
}

// First column >= from whose pixel in row y is D, else w.
int font_next_column(unsigned char* px, int w, int y, int from, const unsigned char d[4]) {
    for (int x = from; x < w; x++)
        if (font_is_delim(px, w, x, y, d)) return x;
    return w;
}

// First row >= from whose column-0 pixel is D, else h.
int font_next_row(unsigned char* px, int w, int h, int from, const unsigned char d[4]) {
    for (int y = from; y < h; y++)
        if (font_is_delim(px, w, 0, y, d)) return y;
    return h;
}

}  // namespace

Font font_main = font_empty();
Font font_digits = font_empty();
Font font_digits_condensed = font_empty();

void font_clear(Font* font) {
    if (font->texture) tex_delete(font->texture);
    free(font->pixels);
    *font = font_empty();
}

int font_load_glyph_grid(Font* font, const char* path, const char* characters) {
    font_clear(font);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    if (!img_load_rgba(path, &px, &w, &h)) {
        fprintf(stderr, "Can't load font '%s': %s\n", path, img_error_text);
        return 0;
    }

    unsigned char d[4];
    memcpy(d, px, 4);
    int y0 = 0, y1 = font_next_row(px, w, h, 1, d);
    int x0 = 0, x1 = font_next_column(px, w, y0, 1, d);
    bool wrapped = false;
    for (const char* p = characters; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (x1 == w) {
            // The band is used up: on to the next one, or back to the first.
            if (y1 == h) wrapped = true;
            y0 = y1 == h ? 0 : y1;
            x0 = 0;
            x1 = font_next_column(px, w, y0, 1, d);
            y1 = font_next_row(px, w, h, y0 + 1, d);
        }
        font->box[c][0] = static_cast<float>(x0) / static_cast<float>(w);
        font->box[c][1] = static_cast<float>(y0) / static_cast<float>(h);
        font->box[c][2] = static_cast<float>(x1) / static_cast<float>(w);
        font->box[c][3] = static_cast<float>(y1) / static_cast<float>(h);
        font->ratio[c] = static_cast<float>(x1 - x0) / static_cast<float>(y1 - y0);
        x0 = x1;
        x1 = font_next_column(px, w, y0, x0 + 1, d);
    }
    if (wrapped)
        fprintf(stderr, "Font '%s' has fewer cells than its %zu characters\n", path, strlen(characters));
    font->ratio[static_cast<unsigned char>(' ')] = font->ratio[static_cast<unsigned char>('-')];

    // The delimiters become transparent white. Each row is judged by its
    // column-0 pixel before that pixel is cleared, so (0, 0) goes last.
    for (int y = 0; y < h; y++) {
        if (!font_is_delim(px, w, 0, y, d)) continue;
        for (int x = 1; x < w; x++)
            if (font_is_delim(px, w, x, y, d)) font_make_clear(font_pixel(px, w, x, y));
        if (y > 0) font_make_clear(font_pixel(px, w, 0, y));
    }
    font_make_clear(px);
    // The smaller levels were made with the delimiters in them.
    img_build_mip_chain(px, w, h, 4);

    font->pixels = px;
    font->width = w;
    font->height = h;
    return 1;
}

void font_load_all() {
    font_load_glyph_grid(&font_main, "@font.png", font_main_list.text);
    if (font_main.pixels) {
        font_main.texture = tex_create(font_main.pixels, font_main.width, font_main.height, 4);
        free(font_main.pixels);
        font_main.pixels = nullptr;
    }
    font_load_glyph_grid(&font_digits, "@numbers.png", font_digit_list);
    font_load_glyph_grid(&font_digits_condensed, "@numbers-condensed.png", font_digit_list);
}
