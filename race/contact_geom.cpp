#include "race/contact_geom.h"

#include <cmath>

#include <ode/ode.h>

#include "race/bike.h"
#include "track/terrain.h"

namespace {

void sub(float out[3], const float a[3], const float b[3]) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

float dot(const float a[3], const float b[3]) { return contact_dot(a, b); }
void cross(float out[3], const float a[3], const float b[3]) { contact_cross(out, a, b); }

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


namespace {

void add_scaled(float out[3], const float a[3], float k, const float b[3]) {
    out[0] = a[0] + k * b[0];
    out[1] = a[1] + k * b[1];
    out[2] = a[2] + k * b[2];
}

void copy3(float out[3], const float a[3]) {
    out[0] = a[0];
    out[1] = a[1];
    out[2] = a[2];
}

bool inside_prism(const float tri[3][3], const float n[3], const float x[3]) {
    for (int k = 0; k < 3; k++)
        if (outside_edge(tri, k, n, x))
            return false;
    return true;
}

// v with its component along a removed.
void remove_along(float out[3], const float v[3], const float a[3]) {
    float aa = dot(a, a);
    float k = aa > 0 ? dot(v, a) / aa : 0;
    add_scaled(out, v, -k, a);
}

float dist(const float a[3], const float b[3]) {
    float d[3];
    sub(d, a, b);
    return std::sqrt(dot(d, d));
}

// The quartic whose roots are the stationary points of the distance between
// the edge line and the ring, in expanded form c[4] t^4 + ... + c[0].
struct Quartic {
    float c[5];
    float value(float t) const { return (((c[4] * t + c[3]) * t + c[2]) * t + c[1]) * t + c[0]; }
    float slope(float t) const { return ((4 * c[4] * t + 3 * c[3]) * t + 2 * c[2]) * t + c[1]; }
};

float newton(const Quartic& p, float t) {
    const float flat = 1.0f / (1 << 30);
    for (int accepted = 0; accepted < 4;) {
        float d = p.slope(t);
        if (!(std::fabs(d) >= flat))
            break;
        float next = t - p.value(t) / d;
        if (!(std::fabs(p.value(next)) <= std::fabs(p.value(t))))
            break;
        t = next;
        accepted++;
    }
    return t;
}

float clamp01(float t) { return t < 0 ? 0 : (t > 1 ? 1 : (t == t ? t : 0)); }

// Unit vector in the wheel plane for a wheel lying flat on a plane, where no
// direction across the face plane exists.
void any_in_plane(float out[3], const float a[3]) {
    const float x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
    cross(out, a, x);
    if (dot(out, out) < 1e-6f)
        cross(out, a, z);
    float len = std::sqrt(dot(out, out));
    if (len > 0)
        for (int i = 0; i < 3; i++)
            out[i] /= len;
}

void normalise_or(float v[3], const float fallback[3]) {
    float len2 = dot(v, v);
    if (len2 > 0 && std::isfinite(len2)) {
        float inv = 1 / std::sqrt(len2);
        for (int i = 0; i < 3; i++)
            v[i] *= inv;
    } else {
        face_normal(v, fallback);
    }
}

}  // namespace

void contact_ring_nearest_point(float out[3], const float o[3], const float a[3], float ring_radius,
                                const float p[3]) {
    float v[3], w[3];
    sub(w, p, o);
    remove_along(v, w, a);
    // Near the axle every direction is as near: try fixed directions, a
    // bounded number of them.
    for (int m = 0; m < 8 && dot(v, v) < ring_radius * 1e-6f; m++) {
        float trial[3] = {(m & 1) ? ring_radius : 0, (m & 2) ? ring_radius : 0, (m & 4) ? ring_radius : 0};
        remove_along(v, trial, a);
    }
    float len = std::sqrt(dot(v, v));
    if (!(len > 0)) {
        copy3(out, o);
        return;
    }
    add_scaled(out, o, ring_radius / len, v);
}

int contact_line_plane_intersect(float out[3], const float l[3], const float u[3], const float pp[3],
                                 const float n[3]) {
    float un = dot(u, n);
    if (un == 0)
        return 0;
    float d[3];
    sub(d, pp, l);
    add_scaled(out, l, dot(d, n) / un, u);
    return 1;
}

float contact_torus_triangle_edges(float point[3], float normal[3], const float o[3], const float ax[3],
                                   float big_r, float tube_r, const float tri[3][3], const float n[3]) {
    (void)tube_r;
    const float g = dot(ax, ax) > 0 ? 1 / dot(ax, ax) : 0;
    float best_d[6];
    float best_x[3][3];
    for (int k = 0; k < 3; k++) {
        const float* pk = tri[k];
        float e[3], w[3];
        sub(e, tri[(k + 1) % 3], pk);
        sub(w, o, pk);
        const float a = dot(e, e), b = dot(e, w), c = dot(w, w), ee = dot(e, ax), f = dot(w, ax);
        if (!(a > 0)) {
            best_d[k] = INFINITY;
            copy3(best_x[k], pk);
            continue;
        }
        // p(t) = R^2 (alpha t + beta)^2 - (a t - b)^2 (alpha t^2 + 2 beta t + gamma)
        const float alpha = a - g * ee * ee, beta = g * ee * f - b, gamma = c - g * f * f;
        const float r2 = big_r * big_r;
        Quartic p;
        p.c[4] = -a * a * alpha;
        p.c[3] = -(2 * a * a * beta - 2 * a * b * alpha);
        p.c[2] = r2 * alpha * alpha - (a * a * gamma - 4 * a * b * beta + b * b * alpha);
        p.c[1] = 2 * r2 * alpha * beta - (2 * b * b * beta - 2 * a * b * gamma);
        p.c[0] = r2 * beta * beta - b * b * gamma;

        const float t0 = b / a;
        float ea[3], v[3];
        cross(ea, e, ax);
        cross(v, ea, ax);
        float spread;
        float vv = dot(v, v);
        if (vv >= big_r * 1e-6f) {
            float k2 = big_r / std::sqrt(vv);
            float rv[3] = {v[0] * k2, v[1] * k2, v[2] * k2};
            spread = std::fabs(dot(rv, e)) / a;
        } else {
            spread = 0.001f * big_r;
        }
        float ts[2] = {clamp01(newton(p, t0 - spread)), clamp01(newton(p, t0 + spread))};
        for (int i = 0; i < 2; i++) {
            float x[3], ring[3];
            add_scaled(x, pk, ts[i], e);
            contact_ring_nearest_point(ring, o, ax, big_r, x);
            float d = dist(x, ring);
            if (i == 0 || d < best_d[k]) {
                best_d[k] = d;
                copy3(best_x[k], x);
            }
        }
    }
    for (int k = 0; k < 3; k++) {
        float w[3], v[3], q[3];
        sub(w, tri[k], o);
        remove_along(v, w, ax);
        float len = std::sqrt(dot(v, v));
        if (len > big_r)
            for (int i = 0; i < 3; i++)
                v[i] *= big_r / len;
        add_scaled(q, o, 1, v);
        best_d[3 + k] = dist(q, tri[k]);
    }
    int win = 0;
    for (int i = 1; i < 6; i++)
        if (best_d[i] < best_d[win])
            win = i;
    if (win < 3) {
        float ring[3], e[3];
        contact_ring_nearest_point(ring, o, ax, big_r, best_x[win]);
        sub(e, tri[(win + 1) % 3], tri[win]);
        const float tiny = 1.0f / (1 << 20);
        if (best_d[win] > tiny) {
            copy3(point, best_x[win]);
            sub(normal, ring, best_x[win]);
            return best_d[win];
        }
        // The ring passes through the edge: push across the edge, in the
        // plane of the ring's tangent.
        float rel[3], t[3];
        sub(rel, ring, o);
        cross(t, rel, ax);
        if (dot(t, n) < 0)
            for (float& c : t)
                c = -c;
        cross(normal, e, t);
        if (dot(normal, normal) < tiny)
            copy3(normal, n);
        normalise_or(normal, n);
        add_scaled(point, ring, -tube_r, normal);
        return best_d[win];
    }
    const float* corner = tri[win - 3];
    float rel[3];
    sub(rel, corner, o);
    copy3(point, corner);
    float s = dot(rel, ax) > 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 3; i++)
        normal[i] = s * ax[i];
    return best_d[win];
}

float contact_torus_triangle_depth(float point[3], float normal[3], const float o[3], const float ax[3],
                                   float big_r, float tube_r, const float tri[3][3]) {
    float e1[3], e2[3], n[3], w[3], d[3];
    sub(e1, tri[1], tri[0]);
    sub(e2, tri[2], tri[0]);
    cross(n, e1, e2);
    cross(w, n, ax);
    cross(d, w, ax);
    if (dot(d, n) > 0)
        for (float& c : d)
            c = -c;
    float dlen = std::sqrt(dot(d, d));
    if (dlen > 0)
        for (float& c : d)
            c /= dlen;
    else
        any_in_plane(d, ax);  // the wheel lies flat: every ring point is as low

    float nh[3];
    face_normal(nh, n);
    float q_low[3], q_high[3], rel[3];
    add_scaled(q_low, o, big_r, d);
    add_scaled(q_high, o, -big_r, d);
    sub(rel, q_low, tri[0]);
    const float delta = dot(rel, nh);
    sub(rel, q_high, tri[0]);
    const bool high_above = dot(rel, nh) > 0;

    auto edge_routine = [&]() {
        return tube_r - contact_torus_triangle_edges(point, normal, o, ax, big_r, tube_r, tri, n);
    };

    if (delta > 0) {
        if (!inside_prism(tri, n, q_low))
            return edge_routine();
        float f[3], g[3];
        add_scaled(f, q_low, -delta, nh);
        contact_ring_nearest_point(g, o, ax, big_r, f);
        copy3(normal, nh);
        add_scaled(point, g, -tube_r, nh);
        return tube_r - delta;
    }
    if (high_above) {
        // The ring crosses the face plane.
        float x[3];
        if (!contact_line_plane_intersect(x, o, d, tri[0], n))
            return edge_routine();
        if (inside_prism(tri, n, x)) {
            float g[3];
            contact_ring_nearest_point(g, o, ax, big_r, q_low);
            copy3(normal, nh);
            add_scaled(point, g, -tube_r, nh);
            return tube_r + std::fabs(delta);
        }
        bool below[3];
        for (int k = 0; k < 3; k++) {
            float pk[3];
            sub(pk, tri[k], o);
            below[k] = dot(pk, ax) <= 0;
        }
        for (int k = 0; k < 3; k++) {
            int k1 = (k + 1) % 3;
            if (!outside_edge(tri, k, n, x) || below[k] == below[k1])
                continue;
            float e[3], y[3];
            sub(e, tri[k1], tri[k]);
            if (!contact_line_plane_intersect(y, tri[k], e, o, ax))
                continue;
            float yo[3];
            sub(yo, y, o);
            if (!(dot(yo, yo) < big_r * big_r))
                continue;
            float t[3], g[3];
            cross(t, yo, ax);
            if (dot(t, n) < 0)
                for (float& c : t)
                    c = -c;
            cross(normal, e, t);
            normalise_or(normal, n);
            contact_ring_nearest_point(g, o, ax, big_r, y);
            add_scaled(point, g, -tube_r, normal);
            return tube_r - 1.0f / (1 << 20);
        }
        return edge_routine();
    }
    // The whole ring lies below the face plane.
    if (inside_vertical_prism(tri, o)) {
        copy3(point, q_low);
        normal[0] = 0;
        normal[1] = 1;
        normal[2] = 0;
        return 2 * big_r;
    }
    return edge_routine();
}

namespace {

// Visits both triangles of every cell under a probe of reach e around the
// centre and keeps the deepest result of test(point, normal, triangle).
template <typename Test>
int probe_cells(const Terrain* t, const float centre[3], float reach, float point[3], float normal[3],
                float* depth, Test test) {
    if (!t || !t->heights || t->size == 0 || !(t->cell > 0))
        return 0;
    if (!std::isfinite(centre[0]) || !std::isfinite(centre[1]) || !std::isfinite(centre[2]) ||
        !std::isfinite(reach))
        return 0;
    const float inv_cell = 1 / t->cell;
    int i0, i1, j0, j1;
    if (!cell_range(centre[0], reach, inv_cell, &i0, &i1) || !cell_range(centre[2], reach, inv_cell, &j0, &j1))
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
                float d = test(p, nn, tri);
                if (d > best_depth) {
                    best_depth = d;
                    copy3(best_point, p);
                    copy3(best_normal, nn);
                }
            }
        }
    if (!(best_depth > 0) || !std::isfinite(best_depth))
        return 0;
    const float up[3] = {0, 1, 0};
    normalise_or(best_normal, up);
    copy3(point, best_point);
    copy3(normal, best_normal);
    *depth = best_depth;
    return 1;
}

}  // namespace

int contact_sphere_terrain_probe(const Terrain* t, const float centre[3], float radius, float point[3],
                                 float normal[3], float* depth) {
    if (!std::isfinite(radius))
        return 0;
    return probe_cells(t, centre, radius, point, normal, depth,
                       [&](float p[3], float nn[3], const float tri[3][3]) {
                           return contact_sphere_triangle_depth(p, nn, centre, radius, tri);
                       });
}

int contact_wheel_terrain_probe(const Terrain* t, const BikeWheel* wheel, float point[3], float normal[3],
                                float* depth) {
    const dReal* c = dBodyGetPosition(wheel->body);
    dVector3 tip;
    dBodyGetRelPointPos(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], tip);
    const float o[3] = {(float)c[0], (float)c[1], (float)c[2]};
    const float a[3] = {(float)(tip[0] - c[0]), (float)(tip[1] - c[1]), (float)(tip[2] - c[2])};
    const float big_r = wheel->ring_radius, tube_r = wheel->tube_radius;
    if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(a[2]))
        return 0;
    return probe_cells(t, o, big_r + tube_r, point, normal, depth,
                       [&](float p[3], float nn[3], const float tri[3][3]) {
                           return contact_torus_triangle_depth(p, nn, o, a, big_r, tube_r, tri);
                       });
}
