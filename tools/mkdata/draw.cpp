/*
 * Rasterises shapes by evaluating a signed distance, negative inside, at pixel centres and
 * blending the colour in by the resulting coverage. Circles, capsules, boxes and polygons each
 * supply a bounding box and a distance lambda to one shared pixel loop. Digits are composed from
 * capsules, so they take the same path. No state is kept between calls, and later shapes blend
 * over earlier ones.
 */
#include "tools/mkdata/draw.h"

#include <algorithm>
#include <cmath>

void mkdraw_sdf(MkImage& img, float x0, float y0, float x1, float y1, MkColor c,
                const std::function<float(float, float)>& sdf) {
    // The extra pixel on each side keeps the soft edge that spills past the box; clipping to the
    // image leaves the loops empty for a shape wholly outside.
    int ix0 = std::max(0, int(std::floor(x0)) - 1), iy0 = std::max(0, int(std::floor(y0)) - 1);
    int ix1 = std::min(img.w - 1, int(std::ceil(x1)) + 1), iy1 = std::min(img.h - 1, int(std::ceil(y1)) + 1);
    const float col[4] = {c.r, c.g, c.b, c.a};
    for (int y = iy0; y <= iy1; y++)
        for (int x = ix0; x <= ix1; x++) {
            // A centre exactly on the edge gets 0.5, one 0.25 pixels outside gets 0.25, and half a
            // pixel either way saturates.
            float cov = mk_clampf(0.5f - sdf(float(x) + 0.5f, float(y) + 0.5f), 0, 1);
            mkio_blend(img, x, y, col, cov);
        }
}

void mkdraw_circle(MkImage& img, float cx, float cy, float r, MkColor c) {
    mkdraw_sdf(img, cx - r, cy - r, cx + r, cy + r, c,
               [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; });
}

void mkdraw_capsule(MkImage& img, float ax, float ay, float bx, float by, float r, MkColor c) {
    mkdraw_sdf(img, std::min(ax, bx) - r, std::min(ay, by) - r, std::max(ax, bx) + r, std::max(ay, by) + r, c,
               [=](float x, float y) {
                   float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
                   float l2 = dx * dx + dy * dy;
                   // Coinciding ends would divide by zero; t = 0 turns the capsule into a circle.
                   float t = l2 > 0 ? mk_clampf((px * dx + py * dy) / l2, 0, 1) : 0;
                   return std::hypot(px - dx * t, py - dy * t) - r;
               });
}

void mkdraw_box(MkImage& img, float x0, float y0, float x1, float y1, MkColor c, float round) {
    // The half sizes shrink by the radius that the distance later subtracts, so the outer size is
    // kept: 20 wide with round 4 gives hx = 6.
    float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = std::fabs(x1 - x0) / 2 - round, hy = std::fabs(y1 - y0) / 2 - round;
    mkdraw_sdf(img, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1), c, [=](float x, float y) {
        float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
        float out = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        return out + std::min(std::max(qx, qy), 0.0f) - round;
    });
}

void mkdraw_polygon(MkImage& img, const float* xy, int n, MkColor c) {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f, area = 0;
    for (int i = 0; i < n; i++) {
        x0 = std::min(x0, xy[2 * i]);
        x1 = std::max(x1, xy[2 * i]);
        y0 = std::min(y0, xy[2 * i + 1]);
        y1 = std::max(y1, xy[2 * i + 1]);
        int j = (i + 1) % n;
        area += xy[2 * i] * xy[2 * j + 1] - xy[2 * j] * xy[2 * i + 1];
    }
    // The shoelace sum's sign tells the winding, so normals point outward for either corner order.
    float sign = area > 0 ? 1.0f : -1.0f;
    mkdraw_sdf(img, x0, y0, x1, y1, c, [=](float x, float y) {
        float d = -1e9f;
        for (int i = 0; i < n; i++) {
            int j = (i + 1) % n;
            float ex = xy[2 * j] - xy[2 * i], ey = xy[2 * j + 1] - xy[2 * i + 1], l = std::hypot(ex, ey);
            // outward normal of a convex polygon
            float nx = sign * ey / l, ny = -sign * ex / l;
            // The largest edge distance is negative only when the point is inside every edge.
            d = std::max(d, (x - xy[2 * i]) * nx + (y - xy[2 * i + 1]) * ny);
        }
        return d;
    });
}

void mkdraw_digit(MkImage& img, int digit, float x, float y, float w, float h, MkColor c) {
    // segments a b c d e f g
    static const int seg[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    int s = seg[digit % 10];
    // t is both stroke radius and inset, keeping strokes within the box: w = 10 gives 1.2.
    float t = w * 0.12f, m = y + h / 2;
    auto line = [&](float ax, float ay, float bx, float by) { mkdraw_capsule(img, ax, ay, bx, by, t, c); };
    if (s & 0x01) line(x + t, y + t, x + w - t, y + t);
    if (s & 0x02) line(x + w - t, y + t, x + w - t, m);
    if (s & 0x04) line(x + w - t, m, x + w - t, y + h - t);
    if (s & 0x08) line(x + t, y + h - t, x + w - t, y + h - t);
    if (s & 0x10) line(x + t, m, x + t, y + h - t);
    if (s & 0x20) line(x + t, y + t, x + t, m);
    if (s & 0x40) line(x + t, m, x + w - t, m);
}
