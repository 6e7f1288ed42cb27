#include "race/contact_geom.h"

#include <cmath>

#include "track/terrain.h"

namespace {

void sub(float out[3], const float a[3], const float b[3]) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross(float out[3], const float a[3], const float b[3]) {
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Outside edge k of the triangle seen along the normal n.
bool outside_edge(const float tri[3][3], int k, const float n[3], const float x[3]) {
    float e[3], m[3], d[3];
    sub(e, tri[(k + 1) % 3], tri[k]);
    cross(m, e, n);
    sub(d, x, tri[k]);
    return dot(d, m) > 0;
}

bool inside_vertical_prism(const float tri[3][3], const float x[3]) {
    const float up[3] = {0, 1, 0};
    for (int k = 0; k < 3; k++)
        if (outside_edge(tri, k, up, x))
            return false;
    return true;
}

// Unit face normal; straight up for a degenerate triangle.
void face_normal(float out[3], const float n[3]) {
    float len2 = dot(n, n);
    if (len2 > 0) {
        float inv = 1 / std::sqrt(len2);
        out[0] = n[0] * inv;
        out[1] = n[1] * inv;
        out[2] = n[2] * inv;
    } else {
        out[0] = 0;
        out[1] = 1;
        out[2] = 0;
    }
}

// Contact against a feature point q of the triangle (on an edge or a corner).
float feature_contact(float point[3], float normal[3], const float s[3], float radius,
                      const float q[3], const float n[3]) {
    float v[3];
    sub(v, s, q);
    float d = std::sqrt(dot(v, v));
    if (d > 0) {
        normal[0] = v[0] / d;
        normal[1] = v[1] / d;
        normal[2] = v[2] / d;
    } else {
        face_normal(normal, n);  // the centre lies on the feature
    }
    for (int i = 0; i < 3; i++)
        point[i] = s[i] - radius * normal[i];
    return radius - d;
}

// Cells a probe of reach e visits along one axis, or false when the range
// lies too far out to convert to grid indices.
bool cell_range(float centre, float e, float inv_cell, int* first, int* last) {
    float lo = std::floor((centre - e) * inv_cell);
    float hi = std::ceil((centre + e) * inv_cell) - 1;
    const float limit = 1 << 24;
    if (!(lo > -limit && hi < limit))
        return false;
    *first = (int)lo;
    *last = (int)hi;
    return true;
}

}  // namespace

float contact_sphere_triangle_depth(float point[3], float normal[3], const float s[3], float radius,
                                    const float tri[3][3]) {
    float e1[3], e2[3], n[3];
    sub(e1, tri[1], tri[0]);
    sub(e2, tri[2], tri[0]);
    cross(n, e1, e2);
    for (int k = 0; k < 3; k++) {
        if (!outside_edge(tri, k, n, s))
            continue;
        // The first edge segment the centre projects onto, else the nearest corner.
        for (int j = 0; j < 3; j++) {
            float e[3], w[3];
            sub(e, tri[(j + 1) % 3], tri[j]);
            sub(w, s, tri[j]);
            float len2 = dot(e, e);
            if (!(len2 > 0))
                continue;
            float t = dot(w, e) / len2;
            if (t >= 0 && t <= 1) {
                float q[3] = {tri[j][0] + t * e[0], tri[j][1] + t * e[1], tri[j][2] + t * e[2]};
                return feature_contact(point, normal, s, radius, q, n);
            }
        }
        int best = 0;
        float best_d2 = 0;
        for (int m = 0; m < 3; m++) {
            float w[3];
            sub(w, s, tri[m]);
            float d2 = dot(w, w);
            if (m == 0 || d2 < best_d2) {
                best = m;
                best_d2 = d2;
            }
        }
        return feature_contact(point, normal, s, radius, tri[best], n);
    }
    float nh[3], w[3];
    face_normal(nh, n);
    sub(w, s, tri[0]);
    float sigma = radius - dot(w, nh);
    if (sigma > 2 * radius && !inside_vertical_prism(tri, s))
        return 0;
    // Also for a centre deep below the face inside its prism: push it out
    // along the face normal.
    for (int i = 0; i < 3; i++) {
        normal[i] = nh[i];
        point[i] = s[i] - radius * nh[i];
    }
    return sigma;
}

int contact_sphere_terrain_probe(const Terrain* t, const float centre[3], float radius,
                                 float point[3], float normal[3], float* depth) {
    if (!t || !t->heights || t->size == 0 || !(t->cell > 0))
        return 0;
    if (!std::isfinite(centre[0]) || !std::isfinite(centre[1]) || !std::isfinite(centre[2]) ||
        !std::isfinite(radius))
        return 0;
    const float inv_cell = 1 / t->cell;
    int i0, i1, j0, j1;
    if (!cell_range(centre[0], radius, inv_cell, &i0, &i1) ||
        !cell_range(centre[2], radius, inv_cell, &j0, &j1))
        return 0;
    const int n = (int)t->size;
    auto vertex = [&](float out[3], int a, int b) {
        int ca = a < 0 ? 0 : (a > n - 1 ? n - 1 : a);
        int cb = b < 0 ? 0 : (b > n - 1 ? n - 1 : b);
        out[0] = (float)a * t->cell;
        out[1] = t->heights[ca + (size_t)n * cb];
        out[2] = (float)b * t->cell;
    };
    float best_depth = 0, best_point[3] = {0, 0, 0}, best_normal[3] = {0, 1, 0};
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            int q = ((i ^ j) & 1) == 0 ? 1 : 0;
            float tris[2][3][3];
            vertex(tris[0][0], i, j);
            vertex(tris[0][1], i, j + 1);
            vertex(tris[0][2], i + 1, j + q);
            vertex(tris[1][0], i + 1, j + 1);
            vertex(tris[1][1], i + 1, j);
            vertex(tris[1][2], i, j + 1 - q);
            for (auto& tri : tris) {
                float p[3], nn[3];
                float d = contact_sphere_triangle_depth(p, nn, centre, radius, tri);
                if (d > best_depth) {
                    best_depth = d;
                    for (int k = 0; k < 3; k++) {
                        best_point[k] = p[k];
                        best_normal[k] = nn[k];
                    }
                }
            }
        }
    if (!(best_depth > 0))
        return 0;
    float len2 = dot(best_normal, best_normal);
    float inv = (float)(1 / std::sqrt(len2));
    for (int k = 0; k < 3; k++) {
        point[k] = best_point[k];
        normal[k] = best_normal[k] * inv;
    }
    *depth = best_depth;
    return 1;
}
