#include "tools/mkdata/hud_images.h"

#include <cmath>

#include "tools/mkdata/draw.h"
#include "tools/mkdata/mkio.h"

namespace {

constexpr float PI = 3.14159265358979f;

// Clockwise angle from straight up of an engine speed, as the needle turns.
float dial_angle(float rpm) { return (rpm * 0.000046875f - 0.375f) * 2 * PI; }

void dial_point(float cx, float cy, float r, float a, float* x, float* y) {
    *x = cx + r * std::sin(a);
    *y = cy - r * std::cos(a);
}

// A number of one or two digits centred on (x, y), digits w x h.
void draw_number(MkImage& img, int n, float x, float y, float w, float h, MkColor c) {
    const float gap = w * 0.25f;
    if (n < 10) {
        mkdraw_digit(img, n, x - w / 2, y - h / 2, w, h, c);
        return;
    }
    mkdraw_digit(img, n / 10, x - w - gap / 2, y - h / 2, w, h, c);
    mkdraw_digit(img, n % 10, x + gap / 2, y - h / 2, w, h, c);
}

MkImage tach_image() {
    const int size = 256;
    const float c = size / 2.0f;
    MkImage img = mkio_image(size, size, 0, 0, 0, 0);
    mkdraw_circle(img, c, c, 126, MkColor{0.55f, 0.56f, 0.58f, 0.95f});  // bezel
    mkdraw_circle(img, c, c, 120, MkColor{0.06f, 0.06f, 0.08f, 0.88f}); // face
    // The red zone from 13000 rpm to the end of the scale.
    for (float rpm = 13000; rpm < 16000; rpm += 50) {
        float x0, y0, x1, y1;
        dial_point(c, c, 112, dial_angle(rpm), &x0, &y0);
        dial_point(c, c, 112, dial_angle(rpm + 50), &x1, &y1);
        mkdraw_capsule(img, x0, y0, x1, y1, 5, MkColor{0.85f, 0.08f, 0.05f, 1});
    }
    // Ticks every 500 rpm, long ones on the thousands.
    for (int rpm = 0; rpm <= 16000; rpm += 500) {
        bool major = rpm % 1000 == 0;
        float a = dial_angle((float)rpm), x0, y0, x1, y1;
        dial_point(c, c, major ? 98 : 106, a, &x0, &y0);
        dial_point(c, c, 116, a, &x1, &y1);
        mkdraw_capsule(img, x0, y0, x1, y1, major ? 2.2f : 1.2f, MkColor{0.95f, 0.95f, 0.92f, 1});
    }
    // Thousands every 2000 rpm.
    for (int k = 0; k <= 16; k += 2) {
        float x, y;
        dial_point(c, c, 80, dial_angle(k * 1000.0f), &x, &y);
        MkColor col = k >= 14 ? MkColor{1, 0.3f, 0.25f, 1} : MkColor{0.95f, 0.95f, 0.92f, 1};
        draw_number(img, k, x, y, 9, 16, col);
    }
    mkdraw_circle(img, c, c, 30, MkColor{0.16f, 0.16f, 0.18f, 1});  // hub behind the gear
    return img;
}

MkImage shifter_image() {
    const int size = 256;
    const float cell = size / 3.0f;
    MkImage img = mkio_image(size, size, 0, 0, 0, 0);
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) {
            float x0 = col * cell, y0 = row * cell;
            // Kept inside the cell so that filtering never pulls in a neighbour.
            mkdraw_box(img, x0 + 10, y0 + 10, x0 + cell - 10, y0 + cell - 10, MkColor{0.9f, 0.6f, 0.1f, 1}, 10);
            mkdraw_box(img, x0 + 14, y0 + 14, x0 + cell - 14, y0 + cell - 14, MkColor{0.08f, 0.08f, 0.1f, 1}, 7);
            mkdraw_digit(img, row * 3 + col + 1, x0 + cell * 0.32f, y0 + cell * 0.24f, cell * 0.36f, cell * 0.52f,
                         MkColor{1, 0.85f, 0.35f, 1});
        }
    return img;
}

MkImage pitboard_image() {
    const int size = 256;
    MkImage img = mkio_image(size, size, 0, 0, 0, 0);
    // The quad shows rows 48..224; the board fills them with a small margin.
    const float top = 50, bottom = 222;
    mkdraw_box(img, 3, top, size - 3, bottom, MkColor{0.05f, 0.05f, 0.05f, 1}, 8);
    mkdraw_box(img, 11, top + 8, size - 11, bottom - 8, MkColor{0.97f, 0.97f, 0.94f, 1}, 4);
    for (float x : {20.0f, size - 20.0f})
        for (float y : {top + 16, bottom - 16}) {
            mkdraw_circle(img, x, y, 3.5f, MkColor{0.45f, 0.45f, 0.48f, 1});
            mkdraw_circle(img, x - 0.8f, y - 0.8f, 1.5f, MkColor{0.8f, 0.8f, 0.82f, 1});
        }
    return img;
}

}  // namespace

int mkhud_write_all(const std::string& out_dir) {
    int ok = mkio_write_png_rgba(out_dir + "/tach.png", tach_image());
    ok &= mkio_write_png_rgba(out_dir + "/shifter.png", shifter_image());
    ok &= mkio_write_png_rgba(out_dir + "/pitboard.png", pitboard_image());
    return ok;
}
