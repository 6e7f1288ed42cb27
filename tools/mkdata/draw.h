// Antialiased shapes for the generator's images: each shape is a signed
// distance in pixels, its coverage 0.5 - distance.
#pragma once
#include "tools/mkdata/mkio.h"

#include <functional>

struct MkColor {
    float r, g, b, a = 1;
};

// Paints colour over every pixel of the box (x0, y0)-(x1, y1) by the coverage of sdf.
void mkdraw_sdf(MkImage& img, float x0, float y0, float x1, float y1, MkColor c,
                const std::function<float(float, float)>& sdf);
void mkdraw_circle(MkImage& img, float cx, float cy, float r, MkColor c);
void mkdraw_capsule(MkImage& img, float ax, float ay, float bx, float by, float r, MkColor c);
void mkdraw_box(MkImage& img, float x0, float y0, float x1, float y1, MkColor c, float round = 0);
// Convex polygon, corners in either order.
void mkdraw_polygon(MkImage& img, const float* xy, int n, MkColor c);
// A seven-segment digit in the box (x, y, w, h).
void mkdraw_digit(MkImage& img, int digit, float x, float y, float w, float h, MkColor c);
