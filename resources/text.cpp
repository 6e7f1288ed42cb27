#include "resources/text.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "resources/font.h"
#include "resources/tex.h"

namespace {

// Lays the text out with the main font's ratios: glyph(c, x, y) for every
// character that shows a quad; returns x at the end.
template <typename Glyph>
float text_layout(const char* text, Glyph glyph) {
    if (!text) return 0.0f;
    const float s = font_main.ratio[static_cast<unsigned char>(' ')];
    const float tab = 8.0f * s;
    float x = 0.0f, y = 0.0f;
    for (const char* p = text; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '\t':
            x = tab * std::floor(x / tab) + tab;
            break;
        case '\n':
            x = 0.0f;
            y -= 1.0f;
            break;
        case '\r':
            x = 0.0f;
            break;
        case ' ':
            x += s;
            break;
        default:
            glyph(c, x, y);
            x += font_main.ratio[c];
            break;
        }
    }
    return x;
}

// A glyph's cell in font pixels. The box fractions came from whole pixels,
// so rounding gives those pixels back (truncating a product that came out a
// hair below the whole number would pick the column before).
struct TextCell {
    int64_t x, y, w, h;
};

TextCell text_cell(const Font& f, unsigned char c) {
    const float* b = f.box[c];
    auto px = [](float v, int size) { return static_cast<int64_t>(std::lround(static_cast<double>(v) * size)); };
    int64_t left = px(b[0], f.width), top = px(b[1], f.height);
    return {left, top, px(b[2], f.width) - left, px(b[3], f.height) - top};
}

// Pixel width (sum of the cells) and height (the tallest cell) of the text.
void text_pixel_size(const Font& f, const char* text, int64_t* w, int64_t* h) {
    *w = 0;
    *h = 0;
    for (const char* p = text; *p; p++) {
        TextCell cell = text_cell(f, static_cast<unsigned char>(*p));
        *w += cell.w;
        *h = std::max(*h, cell.h);
    }
}

// A channel in 0..1 stored as a byte (truncated); out of range (or NaN from
// a bad colour) is held to the ends.
unsigned char text_byte(float v) {
    if (!(v > 0.0f)) return 0;
    return v < 1.0f ? static_cast<unsigned char>(v * 255.0f) : 255;
}

}  // namespace

float text_width(const char* text) {
    return text_layout(text, [](unsigned char, float, float) {});
}

void text_draw_color(float r, float g, float b, float a, const char* text) {
    if (!font_main.texture || !text || !tex_gl_current()) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(font_main.texture));
    glBegin(GL_QUADS);
    glColor4f(r, g, b, a);
    text_layout(text, [](unsigned char c, float x, float y) {
        const float* box = font_main.box[c];
        float x1 = x + font_main.ratio[c];
        glTexCoord2f(box[0], box[1]);
        glVertex2f(x, y + 1.0f);
        glTexCoord2f(box[0], box[3]);
        glVertex2f(x, y);
        glTexCoord2f(box[2], box[3]);
        glVertex2f(x1, y);
        glTexCoord2f(box[2], box[1]);
        glVertex2f(x1, y + 1.0f);
    });
    glEnd();
}

void text_draw(const char* text) { text_draw_color(1, 1, 1, 1, text); }

void text_draw_shadow_color(float r, float g, float b, float a, const char* text) {
    if (!font_main.texture || !text || !tex_gl_current()) return;
    glPushMatrix();
    glTranslatef(1.0f / 16.0f, -1.0f / 16.0f, 0.0f);
    text_draw_color(0, 0, 0, 0.5f, text);
    glPopMatrix();
    text_draw_color(r, g, b, a, text);
}

void text_draw_shadow(const char* text) { text_draw_shadow_color(1, 1, 1, 1, text); }

void text_draw_to_image(unsigned char* rgba, int w, int h, float r, float g, float b, float a, const char* text) {
    if (!rgba || w <= 0 || h <= 0 || !text || !font_digits.pixels) return;
    const Font* f = &font_digits;
    int64_t tw, th;
    text_pixel_size(*f, text, &tw, &th);
    if (tw > int64_t(9) * w / 8 && font_digits_condensed.pixels) {
        f = &font_digits_condensed;
        text_pixel_size(*f, text, &tw, &th);
    }
    const int64_t fw = f->width, fh = f->height;
    int64_t x = w / 2 - tw / 2;
    const int64_t y = h / 2 - th / 2;
    for (const char* p = text; *p; p++) {
        TextCell cell = text_cell(*f, static_cast<unsigned char>(*p));
        // Offsets into the cell that land inside both images.
        int64_t i0 = std::max({int64_t(0), -x, -cell.x});
        int64_t i1 = std::min({cell.w, int64_t(w) - x, fw - cell.x});
        int64_t j0 = std::max({int64_t(0), -y, -cell.y});
        int64_t j1 = std::min({cell.h, int64_t(h) - y, fh - cell.y});
        for (int64_t j = j0; j < j1; j++) {
            for (int64_t i = i0; i < i1; i++) {
                const unsigned char* s =
                    f->pixels + (static_cast<size_t>(cell.y + j) * static_cast<size_t>(fw) + static_cast<size_t>(cell.x + i)) * 4;
                unsigned char* d =
                    rgba + (static_cast<size_t>(y + j) * static_cast<size_t>(w) + static_cast<size_t>(x + i)) * 4;
                float k = s[3] / 255.0f * a;
                float keep = 1.0f - k;
                d[0] = text_byte(d[0] / 255.0f * keep + s[0] / 255.0f * r * k);
                d[1] = text_byte(d[1] / 255.0f * keep + s[1] / 255.0f * g * k);
                d[2] = text_byte(d[2] / 255.0f * keep + s[2] / 255.0f * b * k);
                d[3] = text_byte(d[3] / 255.0f * keep + k * k);
            }
        }
        x += cell.w;
    }
}
