#include "race/contact_geom.h"

#include <cmath>

#include <ode/ode.h>

#include "race/bike.h"
#include "race/wheel_probe.h"
#include "resources/util.h"
#include "track/terrain.h"

namespace {

void sub(float out[3], const float a[3], const float b[3]) { contact_sub(out, a, b); }
float dot(const float a[3], const float b[3]) { return contact_dot(a, b); }
void cross(float out[3], const float a[3], const float b[3]) { contact_cross(out, a, b); }
void add_scaled(float out[3], const float a[3], float k, const float b[3]) { contact_add_scaled(out, a, k, b); }
void copy3(float out[3], const float a[3]) { contact_copy3(out, a); }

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
    float value = p.value(t);
    for (int accepted = 0; accepted < 4;) {
        float d = p.slope(t);
        if (!(std::fabs(d) >= flat))
            break;
        float next = t - value / d;
        float next_value = p.value(next);
        if (!(std::fabs(next_value) <= std::fabs(value)))
            break;
        t = next;
        value = next_value;
        accepted++;
    }
    return t;
}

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

void contact_edge_candidate(ContactEdgeCandidates* c, int k, const float o[3], const float ax[3], float big_r,
                            const float tri[3][3]) {
    const float g = dot(ax, ax) > 0 ? 1 / dot(ax, ax) : 0;
    const float* pk = tri[k];
    float e[3], w[3];
    sub(e, tri[(k + 1) % 3], pk);
    sub(w, o, pk);
    const float a = dot(e, e), b = dot(e, w), cc = dot(w, w), ee = dot(e, ax), f = dot(w, ax);
    if (!(a > 0)) {
        c->d[k] = INFINITY;
        copy3(c->x[k], pk);
        return;
    }
    // p(t) = R^2 (alpha t + beta)^2 - (a t - b)^2 (alpha t^2 + 2 beta t + gamma)
    const float alpha = a - g * ee * ee, beta = g * ee * f - b, gamma = cc - g * f * f;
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
    float ts[2] = {contact_clamp01(newton(p, t0 - spread)), contact_clamp01(newton(p, t0 + spread))};
    for (int i = 0; i < 2; i++) {
        float x[3], ring[3];
        add_scaled(x, pk, ts[i], e);
        contact_ring_nearest_point(ring, o, ax, big_r, x);
        float d = dist(x, ring);
        if (i == 0 || d < c->d[k]) {
            c->d[k] = d;
            copy3(c->x[k], x);
        }
    }
}

void contact_corner_candidate(ContactEdgeCandidates* c, int k, const float o[3], const float ax[3], float big_r,
                              const float tri[3][3]) {
    float w[3], v[3], q[3];
    sub(w, tri[k], o);
    remove_along(v, w, ax);
    float len = std::sqrt(dot(v, v));
    if (len > big_r)
        for (int i = 0; i < 3; i++)
            v[i] *= big_r / len;
    add_scaled(q, o, 1, v);
    c->d[3 + k] = dist(q, tri[k]);
}

float contact_edge_result(float point[3], float normal[3], const float o[3], const float ax[3], float big_r,
                          float tube_r, const float tri[3][3], const float n[3], const ContactEdgeCandidates& c) {
    int win = 0;
    for (int i = 1; i < 6; i++)
        if (c.d[i] < c.d[win])
            win = i;
    if (win < 3) {
        float ring[3], e[3];
        contact_ring_nearest_point(ring, o, ax, big_r, c.x[win]);
        sub(e, tri[(win + 1) % 3], tri[win]);
        const float tiny = 1.0f / (1 << 20);
        if (c.d[win] > tiny) {
            copy3(point, c.x[win]);
            sub(normal, ring, c.x[win]);
            return c.d[win];
        }
        // The ring passes through the edge: push across the edge, in the
        // plane of the ring's tangent.
        float rel[3], t[3];
        sub(rel, ring, o);
        cross(t, rel, ax);
        if (dot(t, n) < 0)
            for (float& v : t)
                v = -v;
        cross(normal, e, t);
        if (dot(normal, normal) < tiny)
            copy3(normal, n);
        normalise_or(normal, n);
        add_scaled(point, ring, -tube_r, normal);
        return c.d[win];
    }
    const float* corner = tri[win - 3];
    float rel[3];
    sub(rel, corner, o);
    copy3(point, corner);
    float s = dot(rel, ax) > 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 3; i++)
        normal[i] = s * ax[i];
    return c.d[win];
}

float contact_torus_triangle_edges(float point[3], float normal[3], const float o[3], const float ax[3],
                                   float big_r, float tube_r, const float tri[3][3], const float n[3]) {
    ContactEdgeCandidates c;
    for (int k = 0; k < 3; k++)
        contact_edge_candidate(&c, k, o, ax, big_r, tri);
    for (int k = 0; k < 3; k++)
        contact_corner_candidate(&c, k, o, ax, big_r, tri);
    return contact_edge_result(point, normal, o, ax, big_r, tube_r, tri, n, c);
}

float contact_torus_face(float point[3], float normal[3], const float o[3], const float ax[3], float big_r,
                         float tube_r, const float tri[3][3], float n[3], bool* pending, float* delta_out) {
    *pending = false;
    float e1[3], e2[3], w[3], d[3];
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
    *delta_out = delta;
    sub(rel, q_high, tri[0]);
    const bool high_above = dot(rel, nh) > 0;

    auto edge_routine = [&]() {
        *pending = true;
        return 0.0f;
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

float contact_torus_triangle_depth(float point[3], float normal[3], const float o[3], const float ax[3],
                                   float big_r, float tube_r, const float tri[3][3]) {
    float n[3], delta;
    bool pending;
    float depth = contact_torus_face(point, normal, o, ax, big_r, tube_r, tri, n, &pending, &delta);
    if (!pending)
        return depth;
    return tube_r - contact_torus_triangle_edges(point, normal, o, ax, big_r, tube_r, tri, n);
}

int contact_plain = 0;

bool contact_probe_range(const Terrain* t, const float centre[3], float reach, ContactCellRange* r) {
    if (!t || !t->heights || t->size == 0 || !(t->cell > 0))
        return false;
    if (!std::isfinite(centre[0]) || !std::isfinite(centre[1]) || !std::isfinite(centre[2]) ||
        !std::isfinite(reach))
        return false;
    const float inv_cell = 1 / t->cell;
    return cell_range(centre[0], reach, inv_cell, &r->i0, &r->i1) &&
           cell_range(centre[2], reach, inv_cell, &r->j0, &r->j1);
}

ContactCellCorners contact_cell_corners(const Terrain* t, int i, int j) {
    const size_t n = t->size;
    const float* row0 = t->heights + n * clamp_index(j, n);
    const float* row1 = t->heights + n * clamp_index(j + 1, n);
    size_t c0 = clamp_index(i, n), c1 = clamp_index(i + 1, n);
    return {row0[c0], row1[c0], row0[c1], row1[c1]};
}

void contact_cell_triangles(const Terrain* t, int i, int j, const ContactCellCorners& h, float tris[2][3][3]) {
    auto vertex = [&](float out[3], int a, int b, float height) {
        out[0] = (float)a * t->cell;
        out[1] = height;
        out[2] = (float)b * t->cell;
    };
    // Same parity: split along the (i, j)-(i + 1, j + 1) diagonal.
    bool q = ((i ^ j) & 1) == 0;
    vertex(tris[0][0], i, j, h.h00);
    vertex(tris[0][1], i, j + 1, h.h01);
    if (q)
        vertex(tris[0][2], i + 1, j + 1, h.h11);
    else
        vertex(tris[0][2], i + 1, j, h.h10);
    vertex(tris[1][0], i + 1, j + 1, h.h11);
    vertex(tris[1][1], i + 1, j, h.h10);
    if (q)
        vertex(tris[1][2], i, j, h.h00);
    else
        vertex(tris[1][2], i, j + 1, h.h01);
}

int contact_probe_result(float best_depth, float best_point[3], float best_normal[3], float point[3],
                         float normal[3], float* depth) {
    if (!(best_depth > 0) || !std::isfinite(best_depth))
        return 0;
    const float up[3] = {0, 1, 0};
    normalise_or(best_normal, up);
    copy3(point, best_point);
    copy3(normal, best_normal);
    *depth = best_depth;
    return 1;
}

namespace {

// Visits both triangles of every cell under a probe of reach e around the
// centre and keeps the deepest result of test(point, normal, triangle).  A
// cell whose highest corner lies below low cannot reach the probed body and
// is skipped (low = -infinity visits every cell).
template <typename Test>
int probe_cells(const Terrain* t, const float centre[3], float reach, float low, float point[3],
                float normal[3], float* depth, Test test) {
    ContactCellRange r;
    if (!contact_probe_range(t, centre, reach, &r))
        return 0;
    float best_depth = 0, best_point[3] = {0, 0, 0}, best_normal[3] = {0, 1, 0};
    contact_visit_triangles(t, r, low, [&](const float tri[3][3]) {
        float p[3], nn[3];
        float d = test(p, nn, tri);
        if (d > best_depth) {
            best_depth = d;
            copy3(best_point, p);
            copy3(best_normal, nn);
        }
    });
    return contact_probe_result(best_depth, best_point, best_normal, point, normal, depth);
}

}  // namespace

float contact_terrain_top(const Terrain* t, float x, float z, float reach) {
    const float centre[3] = {x, 0, z};
    ContactCellRange r;
    if (!contact_probe_range(t, centre, reach, &r))
        return -INFINITY;
    const size_t n = t->size;
    float top = -INFINITY;
    for (int j = r.j0; j <= r.j1 + 1; j++) {
        const float* row = t->heights + n * clamp_index(j, n);
        for (int i = r.i0; i <= r.i1 + 1; i++)
            top = row[clamp_index(i, n)] > top ? row[clamp_index(i, n)] : top;
    }
    return top;
}

int contact_sphere_terrain_probe(const Terrain* t, const float centre[3], float radius, float point[3],
                                 float normal[3], float* depth) {
    if (!std::isfinite(radius))
        return 0;
    // A sphere reaches no lower than its centre less its radius.
    const float low = contact_plain ? -INFINITY : centre[1] - radius - CONTACT_SKIP_MARGIN;
    return probe_cells(t, centre, radius, low, point, normal, depth,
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
    if (!contact_plain && std::isfinite(big_r) && std::isfinite(tube_r)) {
        bool done;
        int touched = wheel_probe_fast(t, o, a, big_r, tube_r, point, normal, depth, &done);
        if (done)
            return touched;
    }
    return probe_cells(t, o, big_r + tube_r, -INFINITY, point, normal, depth,
                       [&](float p[3], float nn[3], const float tri[3][3]) {
                           return contact_torus_triangle_depth(p, nn, o, a, big_r, tube_r, tri);
                       });
}
