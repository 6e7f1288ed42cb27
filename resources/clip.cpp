#include "resources/clip.h"

#include <GL/gl.h>

#include <cmath>
#include <initializer_list>

namespace {

// Whether value d of a plane (>= 0 inside) lies below -margin, or within
// the margin, relative to the sizes it came from: well beyond the rounding
// of the driver's single-precision clip coordinates.
bool clip_below(double d, double a, double b) { return d < -1e-5 * (std::fabs(a) + std::fabs(b)); }
bool clip_near_or_below(double d, double a, double b) { return !(d > 1e-5 * (std::fabs(a) + std::fabs(b))); }

}  // namespace

void clip_matrix_from_gl(float clip[16]) {
    float p[16], m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float v = 0;
            for (int k = 0; k < 4; ++k) v += p[k * 4 + row] * m[col * 4 + k];
            clip[col * 4 + row] = v;
        }
}

ClipReach clip_reach(const float (*p)[3], size_t n, const float m[16], double (*out)[4]) {
    for (size_t k = 0; k < n; ++k)
        for (int row = 0; row < 4; ++row)
            out[k][row] = double(m[row]) * p[k][0] + double(m[4 + row]) * p[k][1] + double(m[8 + row]) * p[k][2] +
                          double(m[12 + row]);
    bool reaches = false;
    for (int axis = 0; axis < 3; ++axis)
        for (double sign : {-1.0, 1.0}) {
            bool all_out = true;
            for (size_t k = 0; k < n; ++k) {
                const double* c = out[k];
                const double d = c[3] + sign * c[axis];
                all_out = all_out && clip_below(d, c[axis], c[3]);
                reaches = reaches || clip_near_or_below(d, c[axis], c[3]);
            }
            if (all_out) return CLIP_OUT;
        }
    return reaches ? CLIP_REACHES : CLIP_INSIDE;
}
