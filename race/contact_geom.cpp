#include "race/contact_geom.h"

#include <cmath>
#include <utility>

#include <ode/ode.h>

#include "race/bike.h"
#include "resources/util.h"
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

namespace {

// The six candidates of the edge routine: distances 0-2 of the edges, 3-5
// of the corners, and the nearest point found on each edge.
struct EdgeCandidates {
    float d[6];
    float x[3][3];
};

// Edge k: the nearer of the two Newton points of the edge line (clamped to
// the edge) and its distance to the ring.
void edge_candidate(EdgeCandidates* c, int k, const float o[3], const float ax[3], float big_r,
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
    float ts[2] = {clamp01(newton(p, t0 - spread)), clamp01(newton(p, t0 + spread))};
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

// Corner k: its distance to the disk inside the ring.
void corner_candidate(EdgeCandidates* c, int k, const float o[3], const float ax[3], float big_r,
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

// The nearest of the six candidates (edges before corners, the first on
// ties) with its point and normal.
float edge_result(float point[3], float normal[3], const float o[3], const float ax[3], float big_r, float tube_r,
                  const float tri[3][3], const float n[3], const EdgeCandidates& c) {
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

}  // namespace

float contact_torus_triangle_edges(float point[3], float normal[3], const float o[3], const float ax[3],
                                   float big_r, float tube_r, const float tri[3][3], const float n[3]) {
    EdgeCandidates c;
    for (int k = 0; k < 3; k++)
        edge_candidate(&c, k, o, ax, big_r, tri);
    for (int k = 0; k < 3; k++)
        corner_candidate(&c, k, o, ax, big_r, tri);
    return edge_result(point, normal, o, ax, big_r, tube_r, tri, n, c);
}

namespace {

// What the face of a triangle decides about a torus: either the contact
// (settled, its depth returned) or that the edge routine must decide it
// (*pending set; *delta is the height above the face plane of the ring
// point lowest toward it, and n the face normal, for that routine).
float torus_face(float point[3], float normal[3], const float o[3], const float ax[3], float big_r,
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

}  // namespace

float contact_torus_triangle_depth(float point[3], float normal[3], const float o[3], const float ax[3],
                                   float big_r, float tube_r, const float tri[3][3]) {
    float n[3], delta;
    bool pending;
    float depth = torus_face(point, normal, o, ax, big_r, tube_r, tri, n, &pending, &delta);
    if (!pending)
        return depth;
    return tube_r - contact_torus_triangle_edges(point, normal, o, ax, big_r, tube_r, tri, n);
}

int contact_plain = 0;

namespace {

constexpr float SKIP_MARGIN = CONTACT_SKIP_MARGIN;

struct CellRange {
    int i0, i1, j0, j1;
};

// The cells under a probe of reach e around the centre; false without
// ground, or for a probe that is not finite or lies too far out.
bool probe_range(const Terrain* t, const float centre[3], float reach, CellRange* r) {
    if (!t || !t->heights || t->size == 0 || !(t->cell > 0))
        return false;
    if (!std::isfinite(centre[0]) || !std::isfinite(centre[1]) || !std::isfinite(centre[2]) ||
        !std::isfinite(reach))
        return false;
    const float inv_cell = 1 / t->cell;
    return cell_range(centre[0], reach, inv_cell, &r->i0, &r->i1) &&
           cell_range(centre[2], reach, inv_cell, &r->j0, &r->j1);
}

// The heights of cell (i, j)'s corners (i, j), (i, j + 1), (i + 1, j),
// (i + 1, j + 1); beyond the grid the edge vertices' heights repeat.
struct CellCorners {
    float h00, h01, h10, h11;
    float top() const {
        float a = h00 > h01 ? h00 : h01, b = h10 > h11 ? h10 : h11;
        return a > b ? a : b;
    }
};

CellCorners cell_corners(const Terrain* t, int i, int j) {
    const size_t n = t->size;
    const float* row0 = t->heights + n * clamp_index(j, n);
    const float* row1 = t->heights + n * clamp_index(j + 1, n);
    size_t c0 = clamp_index(i, n), c1 = clamp_index(i + 1, n);
    return {row0[c0], row1[c0], row0[c1], row1[c1]};
}

// Both triangles of cell (i, j) from its corners.
void cell_triangles(const Terrain* t, int i, int j, const CellCorners& h, float tris[2][3][3]) {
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

int probe_result(float best_depth, float best_point[3], float best_normal[3], float point[3], float normal[3],
                 float* depth) {
    if (!(best_depth > 0) || !std::isfinite(best_depth))
        return 0;
    const float up[3] = {0, 1, 0};
    normalise_or(best_normal, up);
    copy3(point, best_point);
    copy3(normal, best_normal);
    *depth = best_depth;
    return 1;
}

// Both triangles of every cell of the range, rows outer, columns inner,
// skipping the cells whose highest corner lies below low.
template <typename Visit>
void visit_triangles(const Terrain* t, const CellRange& r, float low, Visit visit) {
    for (int j = r.j0; j <= r.j1; j++)
        for (int i = r.i0; i <= r.i1; i++) {
            CellCorners h = cell_corners(t, i, j);
            if (h.top() < low)
                continue;
            float tris[2][3][3];
            cell_triangles(t, i, j, h, tris);
            visit(tris[0]);
            visit(tris[1]);
        }
}

// Visits both triangles of every cell under a probe of reach e around the
// centre and keeps the deepest result of test(point, normal, triangle).  A
// cell whose highest corner lies below low cannot reach the probed body and
// is skipped (low = -infinity visits every cell).
template <typename Test>
int probe_cells(const Terrain* t, const float centre[3], float reach, float low, float point[3],
                float normal[3], float* depth, Test test) {
    CellRange r;
    if (!probe_range(t, centre, reach, &r))
        return 0;
    float best_depth = 0, best_point[3] = {0, 0, 0}, best_normal[3] = {0, 1, 0};
    visit_triangles(t, r, low, [&](const float tri[3][3]) {
        float p[3], nn[3];
        float d = test(p, nn, tri);
        if (d > best_depth) {
            best_depth = d;
            copy3(best_point, p);
            copy3(best_normal, nn);
        }
    });
    return probe_result(best_depth, best_point, best_normal, point, normal, depth);
}

// The wheel probe with its work cut down and the same result:
// - cells whose highest corner lies below the torus are skipped;
// - the face of every other triangle is tested first.  Where the face
//   leaves the contact to the edge routine, the corners' distances (cheap)
//   and a lower bound for each edge's distance give an upper bound on the
//   triangle's depth: the edge work runs only where that bound can still
//   beat the deepest depth found, highest bounds first, and inside a
//   triangle only for edges that can still be its nearest feature.
// The deepest depth wins, the first in visiting order on ties, as in the
// plain probe.  A bound for an edge: the distance of the edge segment from
// the wheel centre less the ring radius (the disk inside the ring lies
// within R of the centre), and when the whole disk lies above the face
// plane its height above it.
constexpr int WHEEL_MAX_TRIANGLES = 72;

struct PendingTriangle {
    float bound;  // upper bound on the depth
    int index;    // in visiting order
    float tri[3][3];
    float n[3];
    float above;          // height of the disk above the face plane, or 0
    float edge_bound[3];  // lower bounds on the edges' distances (squared
                          // distances from the centre until pending_depth)
    EdgeCandidates c;
};

float segment_distance2(const float p[3], const float q[3], const float x[3]) {
    float e[3], w[3], c[3], d[3];
    sub(e, q, p);
    sub(w, x, p);
    float a = dot(e, e);
    float t = a > 0 ? clamp01(dot(w, e) / a) : 0;
    add_scaled(c, p, t, e);
    sub(d, x, c);
    return dot(d, d);
}

void pend_triangle(PendingTriangle* p, int index, const float tri[3][3], const float n[3], float delta,
                   const float o[3], float big_r, float tube_r) {
    p->index = index;
    for (int k = 0; k < 3; k++)
        copy3(p->tri[k], tri[k]);
    copy3(p->n, n);
    p->above = delta > 0 ? delta : 0;
    // Each corner lies on two edges, so the edges' bounds hold for the
    // corners too.  Squared distances here, roots only where needed.
    float least = INFINITY;
    for (int k = 0; k < 3; k++) {
        p->edge_bound[k] = segment_distance2(tri[k], tri[(k + 1) % 3], o);
        // A distance that is not a number bounds nothing.
        if (!(p->edge_bound[k] >= least))
            least = p->edge_bound[k];
    }
    p->bound = tube_r - std::fmax(p->above, std::sqrt(least) - big_r);
}

// The triangle's depth by the edge routine, or something no deeper than
// best - SKIP_MARGIN when the routine's result cannot beat best.
float pending_depth(PendingTriangle* p, float point[3], float normal[3], const float o[3], const float a[3],
                    float big_r, float tube_r, float best) {
    for (float& b : p->edge_bound)
        b = std::fmax(p->above, std::sqrt(b) - big_r);
    int order[3] = {0, 1, 2};
    for (int k = 1; k < 3; k++)
        for (int m = k; m > 0 && p->edge_bound[order[m - 1]] > p->edge_bound[order[m]]; m--)
            std::swap(order[m - 1], order[m]);
    for (int k = 0; k < 3; k++)
        corner_candidate(&p->c, k, o, a, big_r, p->tri);
    float nearest = std::fmin(std::fmin(p->c.d[3], p->c.d[4]), p->c.d[5]);
    for (int k : order) {
        // An edge farther than the nearest feature, or too far to make the
        // triangle beat best, cannot change the outcome.
        if (p->edge_bound[k] > std::fmin(nearest, tube_r - best) + SKIP_MARGIN) {
            p->c.d[k] = INFINITY;
            continue;
        }
        edge_candidate(&p->c, k, o, a, big_r, p->tri);
        nearest = std::fmin(nearest, p->c.d[k]);
    }
    return tube_r - edge_result(point, normal, o, a, big_r, tube_r, p->tri, p->n, p->c);
}

int wheel_probe_fast(const Terrain* t, const float o[3], const float a[3], float big_r, float tube_r,
                     float point[3], float normal[3], float* depth, bool* done) {
    *done = false;
    CellRange r;
    if (!probe_range(t, o, big_r + tube_r, &r))
        return 0;
    if ((long)(r.i1 - r.i0 + 1) * (r.j1 - r.j0 + 1) * 2 > WHEEL_MAX_TRIANGLES)
        return 0;
    *done = true;
    float depths[WHEEL_MAX_TRIANGLES], points[WHEEL_MAX_TRIANGLES][3], normals[WHEEL_MAX_TRIANGLES][3];
    PendingTriangle pending[WHEEL_MAX_TRIANGLES];
    int count = 0, waiting = 0;
    float best = 0;
    const float low = o[1] - (big_r + tube_r) - SKIP_MARGIN;
    visit_triangles(t, r, low, [&](const float tri[3][3]) {
        float n[3], delta;
        bool edges;
        float d = torus_face(points[count], normals[count], o, a, big_r, tube_r, tri, n, &edges, &delta);
        if (edges) {
            pend_triangle(&pending[waiting++], count, tri, n, delta, o, big_r, tube_r);
            d = NAN;
        } else if (d > best) {
            best = d;
        }
        depths[count++] = d;
    });
    // Highest bound first.
    int order[WHEEL_MAX_TRIANGLES];
    for (int k = 0; k < waiting; k++) {
        order[k] = k;
        for (int m = k; m > 0 && pending[order[m - 1]].bound < pending[order[m]].bound; m--)
            std::swap(order[m - 1], order[m]);
    }
    for (int k = 0; k < waiting; k++) {
        PendingTriangle& p = pending[order[k]];
        if (p.bound < best - SKIP_MARGIN)
            break;
        float d = pending_depth(&p, points[p.index], normals[p.index], o, a, big_r, tube_r, best);
        depths[p.index] = d;
        if (d > best)
            best = d;
    }
    int win = -1;
    float best_depth = 0;
    for (int k = 0; k < count; k++)
        if (depths[k] > best_depth) {
            best_depth = depths[k];
            win = k;
        }
    if (win < 0)
        return 0;
    return probe_result(best_depth, points[win], normals[win], point, normal, depth);
}

}  // namespace

float contact_terrain_top(const Terrain* t, float x, float z, float reach) {
    const float centre[3] = {x, 0, z};
    CellRange r;
    if (!probe_range(t, centre, reach, &r))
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
    const float low = contact_plain ? -INFINITY : centre[1] - radius - SKIP_MARGIN;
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
