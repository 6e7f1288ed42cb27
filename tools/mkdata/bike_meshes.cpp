// Bike and rider models, built from a few solids (swept tubes, ellipsoids,
// boxes, extruded side profiles and lathed wheel profiles) laid out in the
// bike's rest frame (x to the rider's right, y up, z toward the rear, ground
// at y = 0) from the positions of the bike model table, then written relative
// to the body each piece rides on.  Texture coordinates point into one atlas
// per skin; every model shares the atlas layout and differs in its colours.
#include "tools/mkdata/bike_meshes.h"

#include "race/bike_models.h"
#include "tools/mkdata/draw.h"
#include "tools/mkdata/mkio.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr float PI = 3.14159265f;

struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float len(V3 a) { return std::sqrt(dot(a, a)); }
V3 unit(V3 a) {
    float l = len(a);
    return l > 1e-9f ? a * (1 / l) : V3{0, 1, 0};
}
V3 lerp3(V3 a, V3 b, float t) { return a + (b - a) * t; }
V3 v3(const float p[3]) { return {p[0], p[1], p[2]}; }
const V3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

// A rectangle of an atlas in image fractions, (u0, v0) its top-left corner.
struct Rect {
    float u0, v0, u1, v1;
    float u(float s) const { return u0 + (u1 - u0) * s; }
    float v(float t) const { return v0 + (v1 - v0) * t; }
};

struct Vert {
    V3 p, n;
    float u, v;  // image fractions, v = 0 at the top row
};

struct Part {
    float shininess, specular;
    std::vector<Vert> v;
    std::vector<int> tri;

    int add(V3 p, V3 n, float u, float v_) {
        this->v.push_back({p, unit(n), u, v_});
        return int(this->v.size()) - 1;
    }
    // A triangle wound counter-clockwise seen from the side its vertex
    // normals point to, whichever order the corners come in.
    void face(int a, int b, int c) {
        V3 g = cross(v[size_t(b)].p - v[size_t(a)].p, v[size_t(c)].p - v[size_t(a)].p);
        if (dot(g, g) < 1e-14f) return;
        V3 n = v[size_t(a)].n + v[size_t(b)].n + v[size_t(c)].n;
        if (dot(g, n) < 0) std::swap(b, c);
        tri.insert(tri.end(), {a, b, c});
    }
    void face4(int a, int b, int c, int d) {
        face(a, b, c);
        face(a, c, d);
    }
};

struct Model {
    std::deque<Part> parts;  // parts handed out stay put while more are added
    Part& part(float shininess, float specular) {
        parts.push_back({shininess, specular, {}, {}});
        return parts.back();
    }
};

// ---------------------------------------------------------------- solids

// How finely the solids are cut: 0 for the near model, 1 to 4 for the
// coarser level-of-detail models (write_chain sets it around each build).
// Round sections and turned profiles take half, a quarter and an eighth of
// their steps; the far models also drop the tubes' end caps and every other
// point of their paths, the profiles' bevels and the pieces a model only adds
// while fine() holds; the farthest keeps the main volumes only, tubes
// straight from end to end; the distant one, for a rider a few pixels tall,
// has three-sided tubes, flatter ellipsoids and thin plates without rims.
int detail = 0;
int steps(int n, int least) { return std::max(least, n >> detail); }
bool fine() { return detail == 0; }
bool far() { return detail >= 2; }
bool farthest() { return detail >= 3; }
bool distant() { return detail >= 4; }

// A tube swept along a path with an elliptical section: rx along the side
// direction (hint made square to the path), ry across it. u runs around the
// section from the side direction, v along the path.
void tube(Part& m, std::vector<V3> pts, std::vector<float> rx, std::vector<float> ry, V3 hint, int sides, Rect r,
          bool caps = true) {
    sides = steps(sides, distant() ? 3 : 4);
    caps = caps && !far();
    if (far() && pts.size() > (farthest() ? 2 : 3)) {
        // every other point between the two ends, or the two ends alone
        size_t k = 0;
        for (size_t i = 0; i < pts.size(); i++)
            if ((i % 2 == 0 && !(farthest() && i > 0)) || i + 1 == pts.size()) {
                pts[k] = pts[i];
                rx[k] = rx[i];
                ry[k] = ry[i];
                k++;
            }
        pts.resize(k);
        rx.resize(k);
        ry.resize(k);
    }
    size_t n = pts.size();
    std::vector<int> first(n);
    std::vector<V3> tan(n);
    for (size_t i = 0; i < n; i++) {
        V3 t = unit(pts[std::min(i + 1, n - 1)] - pts[i == 0 ? 0 : i - 1]);
        tan[i] = t;
        V3 s = hint - t * dot(t, hint);
        if (len(s) < 1e-4f) s = cross(t, Z);
        s = unit(s);
        V3 o = cross(t, s);
        first[i] = int(m.v.size());
        for (int j = 0; j <= sides; j++) {
            float a = 2 * PI * float(j) / float(sides);
            float c = std::cos(a), sn = std::sin(a);
            V3 p = pts[i] + s * (rx[i] * c) + o * (ry[i] * sn);
            V3 nn = s * (c / rx[i]) + o * (sn / ry[i]);
            m.add(p, nn, r.u(float(j) / float(sides)), r.v(float(i) / float(n - 1)));
        }
    }
    for (size_t i = 0; i + 1 < n; i++)
        for (int j = 0; j < sides; j++) {
            int a = first[i] + j, b = first[i + 1] + j;
            m.face4(a, a + 1, b + 1, b);
        }
    if (!caps) return;
    for (size_t e : {size_t(0), n - 1}) {
        V3 nn = e == 0 ? tan[0] * -1 : tan[n - 1];
        int c = m.add(pts[e], nn, r.u(0.5f), r.v(e == 0 ? 0.0f : 1.0f));
        std::vector<int> ring;
        for (int j = 0; j <= sides; j++) {
            const Vert& q = m.v[size_t(first[e] + j)];
            ring.push_back(m.add(q.p, nn, q.u, q.v));
        }
        for (int j = 0; j < sides; j++) m.face(c, ring[size_t(j)], ring[size_t(j) + 1]);
    }
}

// The same radius all along.
void rod(Part& m, const std::vector<V3>& pts, float radius, V3 hint, int sides, Rect r, bool caps = true) {
    std::vector<float> rr(pts.size(), radius);
    tube(m, pts, rr, rr, hint, sides, r, caps);
}

// An ellipsoid on the axes ex, ey, ez with radii rad; u runs around ey with
// u = 0.5 toward -ez (the front), v from the top (+ey) down.
void ellipsoid(Part& m, V3 c, V3 rad, V3 ex, V3 ey, V3 ez, int slices, int stacks, Rect r) {
    slices = steps(slices, 4);
    stacks = steps(stacks, distant() ? 2 : 3);
    int base = int(m.v.size());
    for (int i = 0; i <= stacks; i++) {
        float phi = PI / 2 - PI * float(i) / float(stacks);
        for (int j = 0; j <= slices; j++) {
            float lam = 2 * PI * float(j) / float(slices);
            float cx = std::cos(phi) * std::sin(lam), cy = std::sin(phi), cz = std::cos(phi) * std::cos(lam);
            V3 p = c + ex * (rad.x * cx) + ey * (rad.y * cy) + ez * (rad.z * cz);
            V3 nn = ex * (cx / rad.x) + ey * (cy / rad.y) + ez * (cz / rad.z);
            m.add(p, nn, r.u(float(j) / float(slices)), r.v(float(i) / float(stacks)));
        }
    }
    int w = slices + 1;
    for (int i = 0; i < stacks; i++)
        for (int j = 0; j < slices; j++) {
            int a = base + i * w + j;
            m.face4(a, a + 1, a + w + 1, a + w);
        }
}

// A box on the axes ex, ey, ez (unit, square to each other) with half sizes h.
void obox(Part& m, V3 c, V3 ex, V3 ey, V3 ez, V3 h, Rect r) {
    const V3 ax[3] = {ex * h.x, ey * h.y, ez * h.z};
    for (int k = 0; k < 3; k++)
        for (float sgn : {-1.0f, 1.0f}) {
            V3 n = ax[k] * sgn, a = ax[(k + 1) % 3], b = ax[(k + 2) % 3];
            V3 fc = c + n;
            int i0 = m.add(fc - a - b, n, r.u0, r.v1), i1 = m.add(fc + a - b, n, r.u1, r.v1);
            int i2 = m.add(fc + a + b, n, r.u1, r.v0), i3 = m.add(fc - a + b, n, r.u0, r.v0);
            m.face4(i0, i1, i2, i3);
        }
}

void box(Part& m, V3 c, V3 h, Rect r) { obox(m, c, X, Y, Z, h, r); }

// A convex side profile (z, y pairs) extruded across x from x0 to x1 with
// bevelled edges. The flat sides show cap (profile bounding box mapped on
// it, u along +z), the rim shows band.
void extrude(Part& m, const std::vector<float>& zy, float x0, float x1, float bevel, Rect cap, Rect band) {
    // Without a bevel the two edge bands have no area and make no faces.
    if (far()) bevel = 0;
    // From afar a thin plate's rim is narrower than a pixel.
    const bool rim = !(distant() && x1 - x0 < 0.1f);
    size_t n = zy.size() / 2;
    float cz = 0, cy = 0, z0 = 1e9f, z1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (size_t i = 0; i < n; i++) {
        cz += zy[2 * i] / float(n);
        cy += zy[2 * i + 1] / float(n);
        z0 = std::min(z0, zy[2 * i]);
        z1 = std::max(z1, zy[2 * i]);
        y0 = std::min(y0, zy[2 * i + 1]);
        y1 = std::max(y1, zy[2 * i + 1]);
    }
    auto full = [&](size_t i) { return V3{0, zy[2 * (i % n) + 1], zy[2 * (i % n)]}; };
    auto inset = [&](size_t i) {
        V3 p = full(i), c{0, cy, cz};
        return p + unit(c - p) * bevel;
    };
    // rings across x: inset at x0, full at x0 + bevel, full at x1 - bevel, inset at x1
    const float xs[4] = {x0, x0 + bevel, x1 - bevel, x1};
    const float vt[4] = {0, 0.2f, 0.8f, 1};
    float perim = 0;
    for (size_t i = 0; i < n; i++) perim += len(full(i + 1) - full(i));
    float run = 0;
    for (size_t i = 0; i < (rim ? n : 0); i++) {
        V3 a = full(i), b = full(i + 1), e = b - a;
        V3 out = unit(V3{0, -e.z, e.y});
        if (dot(out, a - V3{0, cy, cz}) < 0) out = out * -1;
        float s0 = run / perim, s1 = (run + len(e)) / perim;
        run += len(e);
        for (int k = 0; k < 3; k++) {
            V3 na = k == 0 ? unit(out - X) : (k == 2 ? unit(out + X) : out), nb = na;
            if (k == 1) nb = out;
            auto at = [&](int ring, size_t idx) {
                V3 p = (ring == 0 || ring == 3) ? inset(idx) : full(idx);
                p.x = xs[ring];
                return p;
            };
            int i0 = m.add(at(k, i), na, band.u(s0), band.v(vt[k]));
            int i1 = m.add(at(k, i + 1), na, band.u(s1), band.v(vt[k]));
            int i2 = m.add(at(k + 1, i + 1), nb, band.u(s1), band.v(vt[k + 1]));
            int i3 = m.add(at(k + 1, i), nb, band.u(s0), band.v(vt[k + 1]));
            m.face4(i0, i1, i2, i3);
        }
    }
    for (int side = 0; side < 2; side++) {
        float x = side == 0 ? x0 : x1;
        V3 nn = side == 0 ? X * -1 : X;
        auto uv = [&](V3 p, float& u, float& v) {
            u = cap.u((p.z - z0) / (z1 - z0));
            v = cap.v((y1 - p.y) / (y1 - y0));
        };
        float u, v;
        std::vector<int> ring;
        for (size_t i = 0; i <= n; i++) {
            V3 p = inset(i);
            p.x = x;
            uv(p, u, v);
            ring.push_back(m.add(p, nn, u, v));
        }
        if (distant()) {
            // the convex profile as a fan from its first corner
            for (size_t i = 1; i + 1 < n; i++) m.face(ring[0], ring[i], ring[i + 1]);
            continue;
        }
        V3 c{x, cy, cz};
        uv(c, u, v);
        int ci = m.add(c, nn, u, v);
        for (size_t i = 0; i < n; i++) m.face(ci, ring[i], ring[i + 1]);
    }
}

// A profile of (x, radius) pairs turned about the x axis in segs steps.
// u runs along the profile, v around one step (the image repeats per step);
// inside is a point of the profile plane the surface faces away from.
void lathe(Part& m, const std::vector<float>& xr, int segs, Rect r, float in_x, float in_r) {
    segs = steps(segs, 6);
    size_t n = xr.size() / 2;
    float total = 0;
    for (size_t i = 0; i + 1 < n; i++) total += std::hypot(xr[2 * i + 2] - xr[2 * i], xr[2 * i + 3] - xr[2 * i + 1]);
    float run = 0;
    for (size_t i = 0; i + 1 < n; i++) {
        float xa = xr[2 * i], ra = xr[2 * i + 1], xb = xr[2 * i + 2], rb = xr[2 * i + 3];
        float dx = xb - xa, dr = rb - ra, l = std::hypot(dx, dr);
        float nx = -dr / l, nr = dx / l;
        if (nx * ((xa + xb) / 2 - in_x) + nr * ((ra + rb) / 2 - in_r) < 0) {
            nx = -nx;
            nr = -nr;
        }
        float s0 = run / total, s1 = (run + l) / total;
        run += l;
        for (int k = 0; k < segs; k++) {
            float a0 = 2 * PI * float(k) / float(segs), a1 = 2 * PI * float(k + 1) / float(segs);
            auto P = [](float x, float rad, float a) { return V3{x, rad * std::cos(a), rad * std::sin(a)}; };
            auto N = [&](float a) { return V3{nx, nr * std::cos(a), nr * std::sin(a)}; };
            int i0 = m.add(P(xa, ra, a0), N(a0), r.u(s0), r.v0);
            int i1 = m.add(P(xb, rb, a0), N(a0), r.u(s1), r.v0);
            int i2 = m.add(P(xb, rb, a1), N(a1), r.u(s1), r.v1);
            int i3 = m.add(P(xa, ra, a1), N(a1), r.u(s0), r.v1);
            m.face4(i0, i1, i2, i3);
        }
    }
}

// A flat ring at x between r0 and an outer radius per step (teeth), seen
// from both sides, with the rectangle mapped flat onto a square of half size
// rmax about the axle.
void annulus(Part& m, float x, float r0, const std::vector<float>& r1, float rmax, Rect r) {
    int segs = int(r1.size());
    for (float sgn : {-1.0f, 1.0f}) {
        V3 nn = X * sgn;
        float xo = x + sgn * 0.006f;
        auto uv = [&](V3 p, float& u, float& v) {
            u = r.u(0.5f + p.z / (2 * rmax));
            v = r.v(0.5f - p.y / (2 * rmax));
        };
        for (int k = 0; k < segs; k++) {
            float a0 = 2 * PI * float(k) / float(segs), a1 = 2 * PI * float(k + 1) / float(segs);
            float ro0 = r1[size_t(k)], ro1 = r1[size_t((k + 1) % segs)];
            V3 p[4] = {{xo, r0 * std::cos(a0), r0 * std::sin(a0)},
                       {xo, ro0 * std::cos(a0), ro0 * std::sin(a0)},
                       {xo, ro1 * std::cos(a1), ro1 * std::sin(a1)},
                       {xo, r0 * std::cos(a1), r0 * std::sin(a1)}};
            int idx[4];
            for (int q = 0; q < 4; q++) {
                float u, v;
                uv(p[q], u, v);
                idx[q] = m.add(p[q], nn, u, v);
            }
            m.face4(idx[0], idx[1], idx[2], idx[3]);
        }
    }
}

// Mirror image across x = 0 (a left limb from a right one).
Model mirrored(Model m) {
    for (Part& p : m.parts) {
        for (Vert& v : p.v) {
            v.p.x = -v.p.x;
            v.n.x = -v.n.x;
        }
        for (size_t i = 0; i + 2 < p.tri.size(); i += 3) std::swap(p.tri[i + 1], p.tri[i + 2]);
    }
    return m;
}

// One part of all, with the material of the part of most triangles: a far
// model is drawn in a single batch.
Model merged(const Model& m) {
    Model out;
    const Part* most = nullptr;
    for (const Part& p : m.parts)
        if (!most || p.tri.size() > most->tri.size()) most = &p;
    if (!most) return out;
    Part& all = out.part(most->shininess, most->specular);
    for (const Part& p : m.parts) {
        int base = int(all.v.size());
        all.v.insert(all.v.end(), p.v.begin(), p.v.end());
        for (int i : p.tri) all.tri.push_back(base + i);
    }
    return out;
}

int write_model(const std::string& path, const Model& model, V3 origin) {
    const Model& m = far() ? merged(model) : model;
    std::string s = "ZN1\n";
    for (const Part& p : m.parts) {
        if (p.tri.empty()) continue;
        // Only the vertices a triangle uses, in their order: the driver
        // shades every vertex it is handed.
        std::vector<int> index(p.v.size(), -1);
        for (int i : p.tri) index[size_t(i)] = 0;
        std::vector<const Vert*> used;
        for (size_t i = 0; i < p.v.size(); i++)
            if (index[i] == 0) {
                index[i] = int(used.size());
                used.push_back(&p.v[i]);
            }
        s += mkio_fmt("%g 1 %g %g %g %zu %zu\n", double(p.shininess), double(p.specular), double(p.specular),
                      double(p.specular), used.size(), p.tri.size() / 3);
        for (const Vert* u : used) {
            const Vert& v = *u;
            V3 q = v.p - origin;
            // the file holds v with the image's top row at v = 1
            s += mkio_fmt("%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", double(q.x), double(q.y), double(q.z),
                          double(v.n.x), double(v.n.y), double(v.n.z), double(v.u), double(1 - v.v));
        }
        for (size_t i = 0; i < p.tri.size(); i += 3)
            s += mkio_fmt("%d %d %d\n", index[size_t(p.tri[i])], index[size_t(p.tri[i + 1])], index[size_t(p.tri[i + 2])]);
    }
    return mkio_write_text(path, s);
}

// ---------------------------------------------------------------- atlases

// Bike skin: 256 x 256, in eighths.
Rect cell(int x0, int y0, int x1, int y1) {
    const float k = 1.0f / 8, in = 1.5f / 256;  // keep clear of the neighbours when filtered
    return {float(x0) * k + in, float(y0) * k + in, float(x1) * k - in, float(y1) * k - in};
}
const Rect SK_SHROUD = cell(0, 0, 4, 2), SK_TANK = cell(4, 0, 6, 2), SK_FENDER = cell(6, 0, 8, 2);
const Rect SK_PLATE = cell(0, 2, 2, 4), SK_SEAT = cell(2, 2, 4, 4), SK_FRAME = cell(4, 2, 5, 4);
const Rect SK_FORK = cell(5, 2, 6, 4), SK_CHROME = cell(6, 2, 7, 4), SK_BLACK = cell(7, 2, 8, 4);
const Rect SK_ENGINE = cell(0, 4, 2, 6), SK_RADIATOR = cell(2, 4, 3, 6), SK_SPRING = cell(3, 4, 4, 6);
const Rect SK_GUARD = cell(4, 4, 6, 6), SK_PIPE = cell(6, 4, 8, 6), SK_ACCENT = cell(0, 6, 2, 8);
const Rect SK_ALLOY = cell(2, 6, 4, 8);

// Wheels: the same grid.
const Rect WH_TREAD = cell(0, 0, 4, 4), WH_SIDEWALL = cell(4, 0, 8, 2), WH_KNOB = cell(4, 2, 6, 4);
const Rect WH_RIM = cell(6, 2, 8, 4), WH_HUB = cell(0, 4, 2, 6), WH_SPOKE = cell(2, 4, 4, 6);
const Rect WH_DISC = cell(4, 4, 8, 8), WH_SPROCKET = cell(0, 6, 2, 8), WH_AXLE = cell(2, 6, 4, 8);

// Rider gear.
const Rect RD_JERSEY = cell(0, 0, 4, 3), RD_SLEEVE = cell(4, 0, 6, 3), RD_GLOVE = cell(6, 0, 8, 1);
const Rect RD_KNEE = cell(6, 1, 8, 2), RD_SOLE = cell(6, 2, 8, 3), RD_PANTS = cell(0, 3, 4, 5);
const Rect RD_BOOT = cell(4, 3, 8, 5), RD_HELMET = cell(0, 5, 6, 8), RD_VISOR = cell(6, 5, 8, 6);
const Rect RD_NECK = cell(6, 6, 8, 8);

// ---------------------------------------------------------------- the bike

struct Geometry {
    const BikeModel* m;
    V3 top, bottom, axis, fwd;  // steering axis (unit, upward) and square to it, forward
    V3 front_axle, rear_axle, pivot;
    float front_outer, rear_outer;
    V3 at(float s) const { return top + axis * s; }  // on the steering axis, s from the top point
};

Geometry geometry(const BikeModel& m) {
    Geometry g;
    g.m = &m;
    g.top = v3(m.steer_top);
    g.bottom = v3(m.steer_bottom);
    g.axis = unit(g.top - g.bottom);
    g.fwd = unit(V3{0, g.axis.z, -g.axis.y});
    g.front_axle = v3(m.front_wheel.axle_pos);
    g.rear_axle = v3(m.rear_wheel.axle_pos);
    g.pivot = v3(m.swingarm_pivot);
    g.front_outer = m.front_wheel.ring_radius + m.front_wheel.tube_radius;
    g.rear_outer = m.rear_wheel.ring_radius + m.rear_wheel.tube_radius;
    return g;
}

Model frame_model(const Geometry& g) {
    const BikeModel& m = *g.m;
    Model out;
    Part& metal = out.part(30, 0.45f);
    for (float k : {-1.0f, 1.0f}) {
        // main spars from the steering head over the engine down past the pivot
        rod(metal, {g.at(0.15f) + V3{k * 0.1f, 0, 0.05f}, {k * 0.27f, 3.02f, 2.9f}, {k * 0.3f, 2.92f, 3.85f},
                    {k * 0.3f, 2.3f, 4.18f}, {k * 0.28f, 1.3f, 4.12f}},
            0.065f, X, 8, SK_FRAME);
        if (far()) continue;
        // cradle under the engine
        rod(metal, {{0, 1.55f, 2.72f}, {k * 0.18f, 1.05f, 2.95f}, {k * 0.2f, 0.92f, 3.6f}, {k * 0.24f, 1.05f, 4.05f},
                    {k * 0.28f, 1.3f, 4.12f}},
            0.055f, X, 8, SK_FRAME);
        // subframe under the seat
        rod(metal, {{k * 0.28f, 2.95f, 3.95f}, {k * 0.25f, 3.22f, 5.5f}}, 0.045f, X, 6, SK_FRAME);
        rod(metal, {{k * 0.28f, 2.2f, 4.2f}, {k * 0.25f, 3.15f, 5.3f}}, 0.045f, X, 6, SK_FRAME);
        if (fine()) box(metal, {k * 0.29f, 1.65f, 4.15f}, {0.04f, 0.3f, 0.16f}, SK_FRAME);  // pivot plates
    }
    if (!farthest()) {
        rod(metal, {g.at(-0.12f) + V3{0, 0, 0.05f}, {0, 2.2f, 2.55f}, {0, 1.55f, 2.72f}}, 0.07f, X, 8, SK_FRAME);
        rod(metal, {g.at(-0.19f), g.at(0.24f)}, 0.11f, X, 10, SK_FRAME);  // steering head, between the clamps
    }

    Part& engine = out.part(20, 0.3f);
    extrude(engine, {2.85f, 1.75f, 3.05f, 2.2f, 3.75f, 2.25f, 4.0f, 2.05f, 4.02f, 1.35f, 3.7f, 1.05f, 3.1f, 1.05f,
                     2.85f, 1.3f},
            -0.26f, 0.26f, 0.05f, SK_ENGINE, SK_ENGINE);
    if (fine()) {
        ellipsoid(engine, {0.26f, 1.6f, 3.45f}, {0.06f, 0.3f, 0.35f}, X, Y, Z, 10, 6, SK_ALLOY);    // clutch cover
        ellipsoid(engine, {-0.26f, 1.55f, 3.2f}, {0.06f, 0.22f, 0.22f}, X, Y, Z, 10, 6, SK_ALLOY);  // ignition cover
    }
    V3 cyl_axis = unit(V3{0, 0.55f, -0.2f});
    V3 cyl_side = unit(cross(X, cyl_axis));
    if (farthest()) {
    } else if (m.two_stroke) {
        rod(engine, {{0, 2.15f, 3.15f}, {0, 2.7f, 2.95f}}, 0.2f, X, 10, SK_ENGINE);
        for (int i = 0; i < (fine() ? 4 : 0); i++)  // cooling fins
            obox(engine, V3{0, 2.3f, 3.1f} + cyl_axis * (0.12f * float(i)), X, cyl_axis, cyl_side * -1,
                 {0.25f, 0.015f, 0.24f}, SK_ALLOY);
    } else {
        rod(engine, {{0, 2.15f, 3.2f}, {0, 2.7f, 3.0f}}, 0.22f, X, 10, SK_ENGINE);
        if (!far()) obox(engine, {0, 2.85f, 2.95f}, X, cyl_axis, cyl_side * -1, {0.24f, 0.14f, 0.22f}, SK_ALLOY);  // cam cover
    }
    Part& rads = out.part(10, 0.2f);
    for (float k : {-1.0f, 1.0f})
        if (!far()) box(rads, {k * 0.25f, 2.5f, 2.62f}, {0.11f, 0.42f, 0.05f}, SK_RADIATOR);

    Part& plastic = out.part(50, 0.5f);
    // tank: elliptical sections from the steering head back to the seat
    tube(plastic, {{0, 3.12f, 2.42f}, {0, 3.22f, 2.7f}, {0, 3.22f, 3.1f}, {0, 3.15f, 3.45f}, {0, 3.08f, 3.62f}},
         {0.2f, 0.34f, 0.36f, 0.3f, 0.18f}, {0.22f, 0.28f, 0.28f, 0.22f, 0.14f}, X, 12, SK_TANK);
    // radiator shrouds: the livery's big panels
    const std::vector<float> shroud = {2.28f, 2.35f, 2.3f, 3.05f, 2.55f, 3.42f, 3.25f, 3.42f,
                                       3.35f, 3.2f,  2.95f, 2.55f, 2.6f, 2.2f};
    extrude(plastic, shroud, 0.35f, 0.42f, 0.02f, SK_SHROUD, SK_ACCENT);
    extrude(plastic, shroud, -0.42f, -0.35f, 0.02f, SK_SHROUD, SK_ACCENT);
    // side panels, the number plates' background: thin, so that the rear
    // tyre rises between them at full travel, with the air box ahead of it
    const std::vector<float> panel = {4.3f, 3.32f, 5.45f, 3.37f, 5.42f, 2.78f, 4.38f, 2.62f};
    extrude(plastic, panel, 0.25f, 0.33f, 0.02f, SK_PLATE, SK_PLATE);
    extrude(plastic, panel, -0.33f, -0.25f, 0.02f, SK_PLATE, SK_PLATE);
    if (!farthest()) box(plastic, {0, 3.02f, 4.65f}, {0.25f, 0.28f, 0.35f}, SK_BLACK);
    // rear fender: a thin blade over the wheel
    tube(plastic, {{0, 3.3f, 5.25f}, {0, 3.4f, 6.0f}, {0, 3.5f, 6.7f}, {0, 3.53f, 7.02f}}, {0.2f, 0.24f, 0.22f, 0.18f},
         {0.03f, 0.035f, 0.035f, 0.03f}, X, 10, SK_FENDER);

    Part& seat = out.part(4, 0.08f);
    tube(seat, {{0, 3.36f, 3.45f}, {0, 3.42f, 3.75f}, {0, 3.44f, 4.6f}, {0, 3.47f, 5.4f}, {0, 3.45f, 5.8f}},
         {0.18f, 0.27f, 0.3f, 0.27f, 0.16f}, {0.08f, 0.1f, 0.11f, 0.1f, 0.07f}, X, 12, SK_SEAT);

    Part& pipe = out.part(60, 0.7f);
    if (m.two_stroke) {
        // expansion chamber: out of the cylinder's front, down, fat along the right side
        tube(pipe, {{0, 2.55f, 2.88f}, {0.02f, 2.35f, 2.64f}, {0.12f, 1.7f, 2.66f}, {0.26f, 1.3f, 3.0f},
                    {0.34f, 1.6f, 3.7f}, {0.38f, 2.3f, 4.3f}, {0.4f, 2.65f, 4.9f}},
             {0.08f, 0.1f, 0.15f, 0.2f, 0.21f, 0.12f, 0.06f}, {0.08f, 0.1f, 0.15f, 0.2f, 0.21f, 0.12f, 0.06f}, X, 10,
             SK_CHROME);
        tube(pipe, {{0.4f, 2.68f, 4.95f}, {0.4f, 2.96f, 6.1f}}, {0.13f, 0.12f}, {0.13f, 0.12f}, X, 10, SK_PIPE);
    } else {
        rod(pipe, {{0.05f, 2.75f, 2.88f}, {0.18f, 2.5f, 2.62f}, {0.33f, 2.1f, 2.75f}, {0.36f, 1.95f, 3.5f},
                   {0.4f, 2.3f, 4.5f}, {0.4f, 2.65f, 4.95f}},
            0.065f, X, 8, SK_CHROME);
        tube(pipe, {{0.4f, 2.68f, 4.95f}, {0.4f, 2.8f, 5.5f}, {0.4f, 3.02f, 6.45f}}, {0.12f, 0.16f, 0.15f},
             {0.12f, 0.16f, 0.15f}, X, 10, SK_PIPE);
        if (fine()) rod(pipe, {{0.4f, 3.02f, 6.45f}, {0.4f, 3.04f, 6.6f}}, 0.05f, X, 8, SK_CHROME);
    }

    Part& black = out.part(8, 0.1f);
    for (int side = 0; side < (fine() ? 2 : 0); side++) {
        V3 peg = v3(side == 0 ? m.peg_left : m.peg_right) + v3(m.frame_pos);
        float k = side == 0 ? -1.0f : 1.0f;
        box(black, peg + V3{-k * 0.05f, -0.03f, 0}, {0.13f, 0.03f, 0.09f}, SK_ALLOY);  // footpeg
        box(black, {k * 0.32f, peg.y + 0.05f, peg.z}, {0.05f, 0.1f, 0.08f}, SK_BLACK);  // bracket
    }
    if (!farthest()) rod(black, {{0, 3.35f, 3.98f}, {0, 2.2f, 4.4f}}, 0.11f, X, 8, SK_SPRING);  // shock
    if (fine()) rod(black, {{0, 3.5f, 2.95f}, {0, 3.56f, 2.96f}}, 0.07f, X, 8, SK_BLACK);   // filler cap
    return out;
}

// The number quads over the side panels: the label's middle rows on a
// rectangle inside each panel, read from the side it faces.
Model side_plates_model() {
    Model out;
    Part& p = out.part(30, 0.3f);
    const float z0 = 4.42f, z1 = 5.33f, y0 = 2.74f, y1 = 3.28f, t0 = 0.12f, t1 = 0.88f;
    for (float k : {-1.0f, 1.0f}) {
        int idx[4];
        const float corner[4][2] = {{z0, y0}, {z1, y0}, {z1, y1}, {z0, y1}};
        for (int i = 0; i < 4; i++) {
            float z = corner[i][0], y = corner[i][1];
            // seen from the right the front (-z) is to the viewer's right
            float u = k > 0 ? (z1 - z) / (z1 - z0) : (z - z0) / (z1 - z0);
            idx[i] = p.add({k * 0.343f, y, z}, X * k, u, y == y1 ? t0 : t1);
        }
        p.face4(idx[0], idx[1], idx[2], idx[3]);
    }
    return out;
}

struct PlateFrame {
    V3 centre, ex, ey, n;
};

PlateFrame front_plate_frame(const Geometry& g) {
    return {g.at(0.05f) + g.fwd * 0.3f, X, g.axis, g.fwd};
}

Model fork_upper_model(const Geometry& g) {
    const BikeModel& m = *g.m;
    Model out;
    V3 back = cross(X, g.axis);
    Part& clamp = out.part(40, 0.5f);
    for (float s : {0.3f, -0.25f})
        if (!(farthest() && s < 0) && !distant()) obox(clamp, g.at(s), X, g.axis, back, {0.55f, 0.06f, 0.16f}, SK_ALLOY);
    for (float k : {-1.0f, 1.0f})
        if (fine()) rod(clamp, {g.at(0.33f) + X * (k * 0.16f), g.at(0.7f) + X * (k * 0.16f)}, 0.05f, X, 8, SK_ALLOY);  // risers
    // handlebar from grip to grip through the clamp, with the rider's grips
    V3 gl = v3(m.grip_left) + g.top, gr = v3(m.grip_right) + g.top, c = g.at(0.75f);
    std::vector<V3> bar;
    for (V3 gp : {gl, gr}) {
        float k = gp.x < 0 ? -1.0f : 1.0f;
        V3 bend = lerp3(V3{k * 0.75f, c.y, c.z}, gp, 0.7f);
        bend.x = k * 0.75f;
        std::vector<V3> half = {{k * 0.3f, c.y, c.z}, bend, gp + V3{k * 0.13f, 0.01f, 0.01f}};
        if (k < 0) bar.insert(bar.begin(), half.rbegin(), half.rend());
        else bar.insert(bar.end(), half.begin(), half.end());
    }
    rod(clamp, bar, 0.05f, Z, 8, SK_CHROME);
    if (fine()) box(clamp, c + V3{0, 0.08f, 0}, {0.28f, 0.06f, 0.07f}, SK_ACCENT);  // bar pad
    Part& fork = out.part(50, 0.6f);
    for (float k : {-1.0f, 1.0f}) {
        V3 off = X * (k * m.fork_spacing / 2);
        rod(fork, {g.at(0.42f) + off, g.at(-1.45f) + off}, 0.1f, Z, 10, SK_FORK);
    }
    Part& rubber = out.part(4, 0.05f);
    for (V3 gp : {gl, gr}) {
        if (farthest()) break;
        float k = gp.x < 0 ? -1.0f : 1.0f;
        V3 dir = unit(gp - lerp3(V3{k * 0.75f, c.y, c.z}, gp, 0.7f));
        rod(rubber, {gp - dir * 0.25f, gp + dir * 0.12f}, 0.075f, Z, 8, SK_BLACK);
        if (!fine()) continue;
        // lever ahead of the grip
        V3 lv = gp - dir * 0.3f + V3{0, 0.02f, -0.12f};
        rod(rubber, {lv, V3{gp.x + k * 0.05f, lv.y - 0.02f, lv.z + 0.02f}}, 0.025f, Y, 6, SK_ALLOY);
    }
    Part& plastic = out.part(50, 0.5f);
    PlateFrame pf = front_plate_frame(g);
    obox(plastic, pf.centre, pf.ex, pf.ey, pf.n, {0.42f, 0.45f, 0.025f}, SK_PLATE);
    // front fender under the lower clamp, out over the wheel, high enough
    // that the tyre clears it until the fork has sunk about half a foot
    tube(plastic, {{0, 2.33f, -0.1f}, {0, 2.55f, 0.45f}, {0, 2.68f, 1.0f}, {0, 2.7f, 1.4f}, {0, 2.66f, 1.82f}},
         {0.16f, 0.24f, 0.27f, 0.26f, 0.2f}, {0.03f, 0.035f, 0.035f, 0.035f, 0.03f}, X, 10, SK_FENDER);
    return out;
}

Model front_plate_model(const Geometry& g) {
    Model out;
    Part& p = out.part(30, 0.3f);
    PlateFrame pf = front_plate_frame(g);
    V3 c = pf.centre + pf.n * 0.03f;
    float hx = 0.38f, hy = 0.4f;
    // seen from the front the rider's left (-x) is to the viewer's right
    int a = p.add(c - pf.ex * hx - pf.ey * hy, pf.n, 1, 1);
    int b = p.add(c + pf.ex * hx - pf.ey * hy, pf.n, 0, 1);
    int d = p.add(c + pf.ex * hx + pf.ey * hy, pf.n, 0, 0);
    int e = p.add(c - pf.ex * hx + pf.ey * hy, pf.n, 1, 0);
    p.face4(a, b, d, e);
    return out;
}

Model fork_lower_model(const Geometry& g) {
    const BikeModel& m = *g.m;
    Model out;
    float s_axle = dot(g.front_axle - g.top, g.axis);
    V3 back = cross(X, g.axis);
    Part& chrome = out.part(80, 0.9f);
    Part& dark = out.part(20, 0.3f);
    for (float k : {-1.0f, 1.0f}) {
        V3 off = X * (k * m.fork_spacing / 2);
        rod(chrome, {g.at(s_axle - 0.05f) + off, g.at(s_axle + 1.45f) + off}, 0.075f, Z, 10, SK_CHROME);
        // axle lug from the leg down to the axle
        V3 foot = g.at(s_axle) + off;
        V3 axle = {off.x, g.front_axle.y, g.front_axle.z};
        if (!farthest())
            obox(dark, lerp3(foot, axle, 0.5f), X, g.axis, back, {0.07f, 0.2f, 0.13f + 0.5f * len(axle - foot)}, SK_BLACK);
        // a guard ahead of the lower leg
        if (fine()) obox(dark, g.at(s_axle + 0.32f) + off + g.fwd * 0.07f, X, g.axis, back, {0.06f, 0.2f, 0.03f}, SK_GUARD);
    }
    if (!farthest()) rod(chrome, {g.front_axle - X * 0.5f, g.front_axle + X * 0.5f}, 0.04f, Z, 8, SK_ALLOY);
    // brake caliper over the disc on the left, held by the left leg
    V3 cal = g.front_axle + V3{-0.2f, 0.3f, 0.3f};
    if (!far()) box(dark, cal, {0.07f, 0.11f, 0.11f}, SK_ALLOY);
    if (fine()) box(dark, cal + V3{-0.12f, 0.02f, -0.05f}, {0.09f, 0.05f, 0.05f}, SK_BLACK);
    return out;
}

Model swingarm_model(const Geometry& g) {
    Model out;
    V3 p = g.pivot, a = g.rear_axle;
    Part& alloy = out.part(40, 0.5f);
    for (float k : {-1.0f, 1.0f})
        tube(alloy, {{k * 0.3f, p.y + 0.02f, p.z + 0.02f}, lerp3(p, a, 0.5f) + V3{k * 0.33f, 0.02f, 0}, a + V3{k * 0.34f, 0, 0.12f}},
             {0.055f, 0.05f, 0.045f}, {0.15f, 0.12f, 0.09f}, X, 8, SK_ALLOY);
    if (farthest()) return out;
    rod(alloy, {p - X * 0.34f, p + X * 0.34f}, 0.08f, Z, 8, SK_ALLOY);             // pivot boss
    box(alloy, lerp3(p, a, 0.3f) + V3{0, 0.02f, 0}, {0.31f, 0.08f, 0.06f}, SK_ALLOY);  // brace ahead of the tyre
    Part& dark = out.part(20, 0.2f);
    // chain on the left from the countershaft near the pivot to the rear sprocket
    V3 cs = p + V3{-0.25f, 0.05f, -0.15f};
    if (far()) return out;
    rod(dark, {cs + V3{0, 0.15f, 0}, a + V3{-0.25f, 0.38f, 0}}, 0.025f, Y, 6, SK_BLACK);
    rod(dark, {cs - V3{0, 0.15f, 0}, a + V3{-0.25f, -0.38f, 0}}, 0.025f, Y, 6, SK_BLACK);
    if (fine()) ellipsoid(dark, cs, {0.03f, 0.15f, 0.15f}, X, Y, Z, 10, 4, SK_BLACK);
    box(dark, p + V3{0, -0.26f, 0.42f}, {0.1f, 0.08f, 0.25f}, SK_BLACK);  // linkage
    if (fine()) box(dark, a + V3{0.25f, 0.28f, -0.1f}, {0.06f, 0.1f, 0.1f}, SK_ALLOY); // rear caliper
    return out;
}

// A wheel about its axle (x): knobbly tyre whose knobs reach exactly the
// torus's outer radius, rim, hub, laced spokes, brake disc (front left,
// rear right) and the rear sprocket.  The coarse one, for the distance, has
// a plain tread at the outer radius, fewer steps and half the spokes.
Model wheel_model(const BikeModelWheel& w, bool front, bool coarse) {
    Model out;
    float ro = w.ring_radius + w.tube_radius, rim = ro - 0.3f, rt = coarse ? ro : ro - 0.045f;
    Part& tyre = out.part(6, 0.08f);
    const int segs = coarse ? 16 : 32;
    if (distant()) {
        // a ring from rim to rim, as wide as the tread at its middle
        lathe(tyre, {0.13f, rim + 0.02f, 0, rt, -0.13f, rim + 0.02f}, segs, WH_TREAD, 0, rim + 0.12f);
        return out;
    }
    if (farthest()) {
        // one turned profile from rim to rim over the tread
        lathe(tyre, {0.13f, rim + 0.02f, 0.205f, rim + 0.2f, 0.14f, rt, -0.14f, rt, -0.205f, rim + 0.2f, -0.13f, rim + 0.02f},
              segs, WH_TREAD, 0, rim + 0.12f);
        return out;
    }
    for (float k : {1.0f, -1.0f}) {
        if (far())
            lathe(tyre, {k * 0.13f, rim + 0.02f, k * 0.205f, rim + 0.2f, k * 0.14f, rt}, segs, WH_SIDEWALL, 0, rim + 0.12f);
        else
            lathe(tyre, {k * 0.13f, rim + 0.02f, k * 0.19f, rim + 0.1f, k * 0.205f, rim + 0.2f, k * 0.19f, rt - 0.04f,
                         k * 0.14f, rt},
                  segs, WH_SIDEWALL, 0, rim + 0.12f);
    }
    lathe(tyre, {-0.14f, rt, 0.14f, rt}, segs, WH_TREAD, 0, rim + 0.12f);
    float arc = 2 * PI * ro / float(segs);
    for (int i = 0; i < (coarse ? 0 : segs); i++) {
        float a = 2 * PI * (float(i) + 0.5f) / float(segs);
        V3 radial{0, std::cos(a), std::sin(a)}, tang{0, -std::sin(a), std::cos(a)};
        V3 at = radial * (rt + 0.02f);
        std::vector<float> xs = (i % 2) ? std::vector<float>{0.0f} : std::vector<float>{-0.11f, 0.11f};
        if (i % 2) xs.insert(xs.end(), {-0.175f, 0.175f});
        for (float x : xs) {
            float hx = std::fabs(x) > 0.15f ? 0.03f : 0.045f;
            obox(tyre, at + X * x, X, radial, tang, {hx, 0.0225f, arc * 0.3f}, WH_KNOB);
        }
    }
    Part& metal = out.part(40, 0.5f);
    if (far())
        lathe(metal, {-0.13f, rim - 0.05f, 0.13f, rim - 0.05f}, segs, WH_RIM, 0, rim);
    else
        lathe(metal, {-0.13f, rim + 0.03f, -0.13f, rim - 0.05f, 0.13f, rim - 0.05f, 0.13f, rim + 0.03f}, segs, WH_RIM, 0,
              rim);
    // from afar the rim alone: hub, spokes, disc and sprocket are lost in the tyre's shadow
    if (far()) return out;
    lathe(metal, {-0.22f, 0.05f, -0.22f, 0.13f, -0.12f, 0.15f, -0.1f, 0.2f, 0.1f, 0.2f, 0.12f, 0.15f, 0.22f, 0.13f,
                  0.22f, 0.05f},
          coarse ? 8 : 16, WH_HUB, 0, 0.1f);
    annulus(metal, -0.22f, 0, std::vector<float>(12, 0.05f), 0.05f, WH_AXLE);
    annulus(metal, 0.22f, 0, std::vector<float>(12, 0.05f), 0.05f, WH_AXLE);
    Part& spokes = out.part(30, 0.4f);
    const int count = coarse ? 12 : 24;
    for (int i = 0; i < count; i++) {
        float k = (i % 2) ? 1.0f : -1.0f;
        float ah = 2 * PI * float(i) / float(count), ar = ah + k * 0.35f;
        V3 hub{k * 0.11f, 0.18f * std::cos(ah), 0.18f * std::sin(ah)};
        V3 end{k * 0.03f, (rim - 0.05f) * std::cos(ar), (rim - 0.05f) * std::sin(ar)};
        V3 d = unit(end - hub), side = unit(cross(d, X));
        obox(spokes, lerp3(hub, end, 0.5f), unit(cross(side, d)), d, side, {0.012f, len(end - hub) / 2, 0.012f},
             WH_SPOKE);
    }
    Part& disc = out.part(50, 0.6f);
    float rd = front ? 0.45f : 0.37f;
    annulus(disc, front ? -0.17f : 0.17f, 0.12f, std::vector<float>(size_t(coarse ? 12 : 24), rd), rd, WH_DISC);
    if (!front) {
        std::vector<float> teeth(coarse ? 24 : 48);
        for (size_t i = 0; i < teeth.size(); i++) teeth[i] = (i % 2) ? 0.39f : 0.36f;
        annulus(disc, -0.25f, 0.14f, teeth, 0.39f, WH_SPROCKET);
    }
    return out;
}

// ---------------------------------------------------------------- the rider

Model torso_model(const BikeModel& m) {
    Model out;
    V3 hip = (v3(m.hip_left) + v3(m.hip_right)) * 0.5f, sh = (v3(m.shoulder_left) + v3(m.shoulder_right)) * 0.5f;
    V3 neck = v3(m.head_pivot);
    float shw = std::fabs(m.shoulder_right[0]);
    Part& body = out.part(6, 0.1f);
    // pants at the bottom of the image, so the rect runs bottom to top
    Rect r = RD_JERSEY;
    std::swap(r.v0, r.v1);
    tube(body, {hip + V3{0, -0.2f, 0.05f}, hip + V3{0, 0.1f, 0}, lerp3(hip, sh, 0.45f), lerp3(hip, sh, 0.85f),
                sh + V3{0, 0.12f, -0.05f}, neck + V3{0, -0.05f, 0.05f}},
         {0.36f, 0.38f, 0.36f, shw * 0.9f, shw * 0.75f, 0.18f}, {0.3f, 0.32f, 0.3f, 0.3f, 0.26f, 0.16f}, X, 12, r);
    // shoulder balls under the sleeves
    for (float k : {-1.0f, 1.0f})
        if (!far()) ellipsoid(body, V3{k * shw, sh.y, sh.z}, {0.2f, 0.2f, 0.2f}, X, Y, Z, 8, 6, RD_SLEEVE);
    return out;
}

// The back plate follows the curve of the jersey between the shoulder blades.
Model back_plate_model(const BikeModel& m) {
    Model out;
    Part& p = out.part(20, 0.2f);
    V3 hip = (v3(m.hip_left) + v3(m.hip_right)) * 0.5f, sh = (v3(m.shoulder_left) + v3(m.shoulder_right)) * 0.5f;
    V3 a = lerp3(hip, sh, 0.45f), b = lerp3(hip, sh, 0.85f);
    V3 t = unit(b - a), n = cross(X, t), c = lerp3(a, b, 0.5f);
    float rx = (0.36f + std::fabs(m.shoulder_right[0]) * 0.9f) / 2, ry = 0.3f + 0.025f, hx = 0.26f, ht = 0.27f;
    const int cols = steps(6, distant() ? 1 : 2);
    std::vector<int> lo, hi;
    for (int i = 0; i <= cols; i++) {
        float x = -hx + 2 * hx * float(i) / cols;
        float depth = ry * std::sqrt(std::max(0.0f, 1 - (x / rx) * (x / rx))) + 0.02f;
        V3 q = c + X * x + n * depth;
        V3 nn = unit(n + X * (x / rx * 0.5f));
        // seen from behind the rider's right is the viewer's right; the top of
        // the image toward the shoulders
        lo.push_back(p.add(q - t * ht, nn, float(i) / cols, 1));
        hi.push_back(p.add(q + t * ht, nn, float(i) / cols, 0));
    }
    for (int i = 0; i < cols; i++) p.face4(lo[size_t(i)], lo[size_t(i) + 1], hi[size_t(i) + 1], hi[size_t(i)]);
    return out;
}

// Helmet on the head pivot: the head's frame looks down somewhat (its z
// axis leans back and up), so the helmet is modelled lifted to look ahead.
Model head_model() {
    Model out;
    const float lift = 0.35f;
    V3 up{0, std::cos(lift), std::sin(lift)}, back{0, -std::sin(lift), std::cos(lift)}, fwd = back * -1;
    V3 c = up * 0.45f;
    Part& shell = out.part(60, 0.7f);
    ellipsoid(shell, c, {0.38f, 0.43f, 0.48f}, X, up, back, 14, 9, RD_HELMET);
    if (!far()) ellipsoid(shell, c - up * 0.25f + fwd * 0.36f, {0.25f, 0.15f, 0.2f}, X, up, back, 10, 6, RD_VISOR);  // chin bar
    // peak over the goggles
    if (!far()) tube(shell, {c + up * 0.3f + fwd * 0.3f, c + up * 0.24f + fwd * 0.58f, c + up * 0.18f + fwd * 0.78f},
         {0.3f, 0.3f, 0.26f}, {0.025f, 0.025f, 0.02f}, X, 8, RD_VISOR);
    Part& neck = out.part(4, 0.05f);
    if (!farthest()) rod(neck, {{0, -0.12f, 0.02f}, c - up * 0.3f}, 0.15f, X, 8, RD_NECK);
    return out;
}

// Right-hand limbs; each has its joint at the origin and the bone down -y,
// x to the rider's right and the front toward -z.
Model upper_arm_model(const BikeModel& m) {
    Model out;
    Part& p = out.part(6, 0.1f);
    float l = m.upper_arm;
    tube(p, {{0, 0.12f, 0}, {0, 0, 0}, {0, -0.33f * l, 0}, {0, -0.67f * l, 0}, {0, -l, 0}, {0, -l - 0.1f, 0}},
         {0.15f, 0.18f, 0.17f, 0.16f, 0.15f, 0.11f}, {0.15f, 0.18f, 0.17f, 0.16f, 0.15f, 0.11f}, X, 10, RD_SLEEVE);
    return out;
}

Model forearm_model(const BikeModel& m) {
    Model out;
    Part& p = out.part(6, 0.1f);
    float l = m.forearm;
    tube(p, {{0, 0.1f, 0}, {0, 0, 0}, {0, -0.4f * l, 0}, {0, -0.78f * l, 0}},
         {0.11f, 0.145f, 0.14f, 0.115f}, {0.11f, 0.145f, 0.14f, 0.115f}, X, 10, RD_SLEEVE);
    Part& glove = out.part(6, 0.1f);
    tube(glove, {{0, -0.74f * l, 0}, {0, -0.88f * l, 0}, {0, -l + 0.03f, 0}}, {0.12f, 0.115f, 0.1f},
         {0.12f, 0.115f, 0.1f}, X, 10, RD_GLOVE);
    if (!far()) ellipsoid(glove, {0, -l, -0.02f}, {0.1f, 0.12f, 0.13f}, X, Y, Z, 8, 6, RD_GLOVE);
    return out;
}

Model thigh_model(const BikeModel& m) {
    Model out;
    Part& p = out.part(6, 0.1f);
    float l = m.thigh;
    tube(p, {{0, 0.12f, 0}, {0, 0, 0}, {0, -0.35f * l, 0}, {0, -0.7f * l, 0}, {0, -l, 0}, {0, -l - 0.1f, 0}},
         {0.24f, 0.27f, 0.26f, 0.23f, 0.19f, 0.15f}, {0.24f, 0.27f, 0.25f, 0.22f, 0.18f, 0.15f}, X, 10, RD_PANTS);
    Part& guard = out.part(40, 0.4f);
    if (!far()) ellipsoid(guard, {0, -l + 0.05f, -0.14f}, {0.15f, 0.22f, 0.1f}, X, Y, Z, 8, 6, RD_KNEE);
    return out;
}

Model shin_model(const BikeModel& m) {
    Model out;
    float l = m.shin;
    Part& p = out.part(6, 0.1f);
    tube(p, {{0, 0.1f, 0}, {0, 0, 0}, {0, -0.3f * l, 0}}, {0.17f, 0.19f, 0.19f}, {0.17f, 0.19f, 0.19f}, X, 10,
         RD_PANTS);
    Part& boot = out.part(30, 0.3f);
    tube(boot, {{0, -0.27f * l, 0}, {0, -0.5f * l, 0}, {0, -0.8f * l, 0}, {0, -l + 0.02f, 0}}, {0.2f, 0.19f, 0.17f, 0.15f},
         {0.2f, 0.19f, 0.17f, 0.15f}, X, 10, RD_BOOT);
    if (!farthest()) box(boot, {0, -l + 0.02f, -0.15f}, {0.12f, 0.08f, 0.36f}, RD_BOOT);  // foot
    if (!far()) ellipsoid(boot, {0, -l + 0.01f, -0.5f}, {0.12f, 0.09f, 0.12f}, X, Y, Z, 8, 5, RD_BOOT);
    if (fine()) box(boot, {0, -l - 0.07f, -0.15f}, {0.13f, 0.02f, 0.4f}, RD_SOLE);
    return out;
}

// ---------------------------------------------------------------- images

struct Livery {
    const char* stem;
    MkColor main, second, plate, frame, fork, seat;  // plate: light, the plate digits are black
    int pattern;  // 0 sweeping stripes, 1 chevrons, 2 blocks
};

// Our own colour schemes, one per texture the table names.
const Livery LIVERIES[] = {
    {"crf250", {0.78f, 0.08f, 0.1f}, {0.96f, 0.96f, 0.95f}, {0.95f, 0.95f, 0.93f}, {0.75f, 0.1f, 0.1f}, {0.85f, 0.65f, 0.2f}, {0.12f, 0.12f, 0.13f}, 0},
    {"kx250f", {0.45f, 0.8f, 0.12f}, {0.1f, 0.1f, 0.1f}, {0.95f, 0.95f, 0.93f}, {0.35f, 0.6f, 0.1f}, {0.2f, 0.2f, 0.22f}, {0.1f, 0.3f, 0.1f}, 1},
    {"rmz250", {0.98f, 0.85f, 0.05f}, {0.1f, 0.25f, 0.7f}, {0.95f, 0.95f, 0.93f}, {0.7f, 0.7f, 0.72f}, {0.85f, 0.65f, 0.2f}, {0.15f, 0.2f, 0.45f}, 2},
    {"yz250f", {0.1f, 0.3f, 0.85f}, {0.96f, 0.96f, 0.95f}, {0.95f, 0.95f, 0.93f}, {0.2f, 0.35f, 0.8f}, {0.85f, 0.65f, 0.2f}, {0.1f, 0.15f, 0.4f}, 0},
    {"cr125", {0.95f, 0.45f, 0.05f}, {0.12f, 0.12f, 0.14f}, {0.97f, 0.86f, 0.22f}, {0.3f, 0.3f, 0.32f}, {0.7f, 0.7f, 0.74f}, {0.9f, 0.4f, 0.05f}, 1},
    {"kx125", {0.05f, 0.6f, 0.55f}, {0.97f, 0.9f, 0.2f}, {0.95f, 0.95f, 0.93f}, {0.8f, 0.8f, 0.82f}, {0.2f, 0.2f, 0.22f}, {0.08f, 0.25f, 0.25f}, 2},
    {"rm125", {0.55f, 0.15f, 0.7f}, {0.85f, 0.85f, 0.88f}, {0.97f, 0.86f, 0.22f}, {0.6f, 0.6f, 0.64f}, {0.55f, 0.2f, 0.7f}, {0.15f, 0.1f, 0.2f}, 0},
    {"yz125", {0.4f, 0.75f, 0.95f}, {0.85f, 0.1f, 0.15f}, {0.95f, 0.95f, 0.93f}, {0.25f, 0.25f, 0.28f}, {0.85f, 0.65f, 0.2f}, {0.2f, 0.2f, 0.25f}, 1},
    {"yz250f_se", {0.12f, 0.12f, 0.13f}, {0.85f, 0.68f, 0.25f}, {0.96f, 0.9f, 0.62f}, {0.85f, 0.68f, 0.25f}, {0.85f, 0.68f, 0.25f}, {0.25f, 0.2f, 0.1f}, 2},
};

// A row the table may gain later still gets a skin: colours from its name.
Livery livery_for(const std::string& stem) {
    for (const Livery& l : LIVERIES)
        if (stem == l.stem) return l;
    uint32_t h = 0;
    for (char ch : stem) h = mkio_hash(h, uint32_t(uint8_t(ch)));
    auto col = [&](uint32_t k, float lo) {
        return MkColor{lo + (1 - lo) * mkio_hash01(h, k, 1), lo + (1 - lo) * mkio_hash01(h, k, 2),
                       lo + (1 - lo) * mkio_hash01(h, k, 3)};
    };
    return {"", col(1, 0.1f), col(2, 0.5f), {0.95f, 0.95f, 0.93f}, col(3, 0.3f), {0.8f, 0.8f, 0.82f},
            {0.12f, 0.12f, 0.13f}, int(h % 3)};
}

MkColor shade(MkColor c, float k) { return {mk_clampf(c.r * k, 0, 1), mk_clampf(c.g * k, 0, 1), mk_clampf(c.b * k, 0, 1)}; }

// Pixel box of a rect.
struct PxBox {
    float x0, y0, x1, y1;
};
PxBox px(const MkImage& img, Rect r) {
    return {r.u0 * float(img.w) - 2, r.v0 * float(img.h) - 2, r.u1 * float(img.w) + 2, r.v1 * float(img.h) + 2};
}

void fill(MkImage& img, Rect r, MkColor c) {
    PxBox b = px(img, r);
    mkdraw_box(img, b.x0, b.y0, b.x1, b.y1, c);
}

// Vertical gradient with a faint grain: how paint and metal catch light.
void gradient(MkImage& img, Rect r, MkColor top, MkColor bottom, uint32_t seed, float grain) {
    PxBox b = px(img, r);
    for (int y = std::max(0, int(b.y0)); y < std::min(img.h, int(b.y1)); y++)
        for (int x = std::max(0, int(b.x0)); x < std::min(img.w, int(b.x1)); x++) {
            float t = (float(y) - b.y0) / (b.y1 - b.y0);
            float n = (mkio_hash01(uint32_t(x), uint32_t(y), seed) - 0.5f) * grain;
            float* p = img.at(x, y);
            p[0] = mk_clampf(mk_lerp(top.r, bottom.r, t) + n, 0, 1);
            p[1] = mk_clampf(mk_lerp(top.g, bottom.g, t) + n, 0, 1);
            p[2] = mk_clampf(mk_lerp(top.b, bottom.b, t) + n, 0, 1);
            p[3] = 1;
        }
}

MkImage bike_skin(const Livery& l) {
    MkImage img = mkio_image(256, 256, 0.5f, 0.5f, 0.5f, 1);
    const MkColor black{0.08f, 0.08f, 0.09f};
    // shrouds: the main colour with the model's graphic
    PxBox s = px(img, SK_SHROUD);
    gradient(img, SK_SHROUD, shade(l.main, 1.1f), shade(l.main, 0.85f), 11, 0.02f);
    float w = s.x1 - s.x0, h = s.y1 - s.y0;
    if (l.pattern == 0) {
        for (int i = 0; i < 3; i++) {
            float o = float(i) * 0.13f * w;
            float q[8] = {s.x0 + 0.1f * w + o, s.y1, s.x0 + 0.2f * w + o, s.y1, s.x0 + 0.62f * w + o, s.y0,
                          s.x0 + 0.52f * w + o, s.y0};
            mkdraw_polygon(img, q, 4, i == 1 ? l.plate : l.second);
        }
    } else if (l.pattern == 1) {
        for (int i = 0; i < 3; i++) {
            float x = s.x0 + (0.25f + 0.18f * float(i)) * w;
            float q[12] = {x, s.y0 + 0.2f * h, x + 0.1f * w, s.y0 + 0.2f * h, x + 0.2f * w, s.y0 + 0.5f * h,
                           x + 0.1f * w, s.y0 + 0.8f * h, x, s.y0 + 0.8f * h, x + 0.1f * w, s.y0 + 0.5f * h};
            // two convex halves of the chevron
            float a[8] = {q[0], q[1], q[2], q[3], q[4], q[5], q[10], q[11]};
            float b[8] = {q[10], q[11], q[4], q[5], q[6], q[7], q[8], q[9]};
            mkdraw_polygon(img, a, 4, l.second);
            mkdraw_polygon(img, b, 4, l.second);
        }
        mkdraw_box(img, s.x0, s.y1 - 0.12f * h, s.x1, s.y1, l.plate);
    } else {
        mkdraw_box(img, s.x0, s.y0 + 0.55f * h, s.x1, s.y1, l.second);
        mkdraw_box(img, s.x0, s.y0 + 0.5f * h, s.x1, s.y0 + 0.58f * h, l.plate);
        mkdraw_circle(img, s.x0 + 0.7f * w, s.y0 + 0.3f * h, 0.14f * h, l.second);
        mkdraw_circle(img, s.x0 + 0.7f * w, s.y0 + 0.3f * h, 0.08f * h, l.main);
    }
    gradient(img, SK_TANK, shade(l.main, 1.15f), shade(l.main, 0.8f), 12, 0.02f);
    PxBox t = px(img, SK_TANK);
    mkdraw_box(img, t.x0, t.y0 + 0.42f * (t.y1 - t.y0), t.x1, t.y0 + 0.5f * (t.y1 - t.y0), l.second);
    // fenders and the shroud rims in the second colour (the rear fender white
    // on dark schemes reads better from behind)
    gradient(img, SK_FENDER, shade(l.second, 1.05f), shade(l.second, 0.9f), 13, 0.02f);
    gradient(img, SK_ACCENT, shade(l.second, 1.0f), shade(l.second, 0.85f), 14, 0.02f);
    // plate background with a thin border in the second colour
    fill(img, SK_PLATE, l.second);
    PxBox pb = px(img, SK_PLATE);
    mkdraw_box(img, pb.x0 + 6, pb.y0 + 6, pb.x1 - 6, pb.y1 - 6, l.plate, 4);
    // seat: dark cover with ribs and a coloured band
    gradient(img, SK_SEAT, shade(l.seat, 1.2f), shade(l.seat, 0.8f), 15, 0.05f);
    PxBox sb = px(img, SK_SEAT);
    for (int i = 1; i < 8; i++) {
        float y = sb.y0 + (sb.y1 - sb.y0) * float(i) / 8;
        mkdraw_box(img, sb.x0, y - 0.6f, sb.x1, y + 0.6f, shade(l.seat, 0.6f));
    }
    gradient(img, SK_FRAME, shade(l.frame, 1.2f), shade(l.frame, 0.8f), 16, 0.03f);
    gradient(img, SK_FORK, shade(l.fork, 1.25f), shade(l.fork, 0.75f), 17, 0.02f);
    // chrome: bright bands across (u runs around the tubes)
    PxBox c = px(img, SK_CHROME);
    for (int x = std::max(0, int(c.x0)); x < std::min(img.w, int(c.x1)); x++) {
        float u = (float(x) - c.x0) / (c.x1 - c.x0);
        float v = 0.55f + 0.4f * std::cos(u * 2 * PI * 2) * std::cos(u * 2 * PI * 2);
        for (int y = std::max(0, int(c.y0)); y < std::min(img.h, int(c.y1)); y++) {
            float* p = img.at(x, y);
            p[0] = v;
            p[1] = v;
            p[2] = mk_clampf(v + 0.04f, 0, 1);
        }
    }
    gradient(img, SK_BLACK, {0.14f, 0.14f, 0.15f}, {0.06f, 0.06f, 0.07f}, 18, 0.03f);
    gradient(img, SK_ALLOY, {0.78f, 0.78f, 0.8f}, {0.55f, 0.55f, 0.58f}, 19, 0.06f);
    // engine: dark cases with fin lines
    gradient(img, SK_ENGINE, {0.32f, 0.32f, 0.34f}, {0.18f, 0.18f, 0.2f}, 20, 0.05f);
    PxBox e = px(img, SK_ENGINE);
    for (int i = 1; i < 10; i++) {
        float y = e.y0 + (e.y1 - e.y0) * float(i) / 10;
        mkdraw_box(img, e.x0, y - 0.7f, e.x1, y + 0.7f, {0.45f, 0.45f, 0.47f});
    }
    // radiator grille
    fill(img, SK_RADIATOR, black);
    PxBox r = px(img, SK_RADIATOR);
    for (float y = r.y0 + 2; y < r.y1; y += 4) mkdraw_box(img, r.x0, y, r.x1, y + 1.5f, {0.35f, 0.35f, 0.36f});
    // shock spring in the second colour, coils across
    fill(img, SK_SPRING, black);
    PxBox sp = px(img, SK_SPRING);
    for (float y = sp.y0 + 1; y < sp.y1; y += 6) mkdraw_box(img, sp.x0, y, sp.x1, y + 3.5f, l.second, 1);
    gradient(img, SK_GUARD, shade(l.second, 1.0f), shade(l.second, 0.8f), 21, 0.02f);
    // silencer: brushed metal with a dark end
    gradient(img, SK_PIPE, {0.82f, 0.82f, 0.84f}, {0.6f, 0.6f, 0.63f}, 22, 0.08f);
    PxBox pp = px(img, SK_PIPE);
    mkdraw_box(img, pp.x0, pp.y1 - 0.15f * (pp.y1 - pp.y0), pp.x1, pp.y1, black);
    return img;
}

MkImage wheels_image() {
    MkImage img = mkio_image(256, 256, 0.1f, 0.1f, 0.1f, 1);
    const MkColor rubber{0.09f, 0.09f, 0.1f}, knob{0.16f, 0.16f, 0.17f};
    gradient(img, WH_TREAD, {0.07f, 0.07f, 0.075f}, {0.05f, 0.05f, 0.055f}, 31, 0.04f);
    PxBox t = px(img, WH_TREAD);
    for (int i = 0; i < 4; i++)  // small knobs between the big ones
        mkdraw_box(img, t.x0 + 8 + 28 * float(i), t.y0 + 20, t.x0 + 20 + 28 * float(i), t.y1 - 20, knob, 2);
    gradient(img, WH_SIDEWALL, {0.12f, 0.12f, 0.13f}, {0.08f, 0.08f, 0.09f}, 32, 0.04f);
    PxBox s = px(img, WH_SIDEWALL);
    // raised dashes on the sidewall (u runs across the sidewall, v around)
    mkdraw_box(img, s.x0 + 0.4f * (s.x1 - s.x0), s.y0 + 10, s.x0 + 0.55f * (s.x1 - s.x0), s.y1 - 10,
               {0.55f, 0.55f, 0.52f}, 2);
    gradient(img, WH_KNOB, shade(knob, 1.3f), rubber, 33, 0.05f);
    PxBox k = px(img, WH_KNOB);
    mkdraw_box(img, k.x0 + 6, k.y0 + 6, k.x1 - 6, k.y1 - 6, {0.2f, 0.2f, 0.21f}, 4);
    gradient(img, WH_RIM, {0.25f, 0.25f, 0.27f}, {0.12f, 0.12f, 0.13f}, 34, 0.03f);
    gradient(img, WH_HUB, {0.8f, 0.8f, 0.82f}, {0.5f, 0.5f, 0.53f}, 35, 0.05f);
    gradient(img, WH_SPOKE, {0.75f, 0.75f, 0.78f}, {0.6f, 0.6f, 0.63f}, 36, 0.02f);
    gradient(img, WH_AXLE, {0.6f, 0.6f, 0.62f}, {0.4f, 0.4f, 0.42f}, 37, 0.02f);
    // brake disc: a steel ring with holes round a dark carrier
    fill(img, WH_DISC, {0.2f, 0.2f, 0.22f});
    PxBox d = px(img, WH_DISC);
    float cx = (d.x0 + d.x1) / 2, cy = (d.y0 + d.y1) / 2, rr = (d.x1 - d.x0) / 2 - 2;
    mkdraw_circle(img, cx, cy, rr, {0.68f, 0.68f, 0.7f});
    mkdraw_circle(img, cx, cy, rr * 0.62f, {0.22f, 0.22f, 0.24f});
    for (int i = 0; i < 18; i++) {
        float a = 2 * PI * float(i) / 18;
        mkdraw_circle(img, cx + std::cos(a) * rr * 0.81f, cy + std::sin(a) * rr * 0.81f, rr * 0.05f,
                      {0.15f, 0.15f, 0.16f});
    }
    gradient(img, WH_SPROCKET, {0.85f, 0.62f, 0.2f}, {0.65f, 0.45f, 0.12f}, 38, 0.03f);
    return img;
}

MkImage rider_image() {
    MkImage img = mkio_image(256, 256, 0.3f, 0.3f, 0.3f, 1);
    const MkColor dark{0.16f, 0.17f, 0.2f}, accent{0.95f, 0.5f, 0.08f}, white{0.94f, 0.94f, 0.92f},
        black{0.07f, 0.07f, 0.08f};
    // jersey: u around from the right side (0.25 chest, 0.75 back), v from the
    // neck (top) down to the pants (bottom rows)
    gradient(img, RD_JERSEY, dark, shade(dark, 0.85f), 41, 0.03f);
    PxBox j = px(img, RD_JERSEY);
    float w = j.x1 - j.x0, h = j.y1 - j.y0;
    mkdraw_box(img, j.x0, j.y0 + 0.25f * h, j.x0 + 0.08f * w, j.y0 + 0.75f * h, accent);  // side panels
    mkdraw_box(img, j.x0 + 0.42f * w, j.y0 + 0.25f * h, j.x0 + 0.58f * w, j.y0 + 0.75f * h, accent);
    mkdraw_box(img, j.x1 - 0.08f * w, j.y0 + 0.25f * h, j.x1, j.y0 + 0.75f * h, accent);
    float chest[8] = {j.x0 + 0.12f * w, j.y0 + 0.2f * h, j.x0 + 0.38f * w, j.y0 + 0.2f * h, j.x0 + 0.3f * w,
                      j.y0 + 0.45f * h, j.x0 + 0.2f * w, j.y0 + 0.45f * h};
    mkdraw_polygon(img, chest, 4, white);
    // the back plate's digits are black: a light patch between the shoulder blades
    mkdraw_box(img, j.x0 + 0.63f * w, j.y0 + 0.33f * h, j.x0 + 0.87f * w, j.y0 + 0.67f * h, white, 3);
    mkdraw_box(img, j.x0, j.y0, j.x1, j.y0 + 0.06f * h, black);                   // collar
    mkdraw_box(img, j.x0, j.y0 + 0.78f * h, j.x1, j.y1, shade(dark, 0.7f));       // pants
    mkdraw_box(img, j.x0, j.y0 + 0.76f * h, j.x1, j.y0 + 0.8f * h, accent);        // belt line
    // sleeves: stripe along the outer side of the arm (u = 0 is +x)
    gradient(img, RD_SLEEVE, dark, shade(dark, 0.8f), 42, 0.03f);
    PxBox sl = px(img, RD_SLEEVE);
    mkdraw_box(img, sl.x0, sl.y0, sl.x0 + 0.1f * (sl.x1 - sl.x0), sl.y1, accent);
    mkdraw_box(img, sl.x1 - 0.1f * (sl.x1 - sl.x0), sl.y0, sl.x1, sl.y1, accent);
    gradient(img, RD_GLOVE, accent, shade(accent, 0.7f), 43, 0.04f);
    gradient(img, RD_KNEE, white, shade(white, 0.8f), 44, 0.02f);
    gradient(img, RD_SOLE, black, black, 45, 0.02f);
    gradient(img, RD_PANTS, shade(dark, 0.9f), shade(dark, 0.7f), 46, 0.04f);
    PxBox pa = px(img, RD_PANTS);
    mkdraw_box(img, pa.x0, pa.y0, pa.x0 + 0.08f * (pa.x1 - pa.x0), pa.y1, accent);
    mkdraw_box(img, pa.x1 - 0.08f * (pa.x1 - pa.x0), pa.y0, pa.x1, pa.y1, accent);
    // boots: white with black buckles
    gradient(img, RD_BOOT, white, shade(white, 0.82f), 47, 0.03f);
    PxBox b = px(img, RD_BOOT);
    for (int i = 1; i < 4; i++) {
        float y = b.y0 + (b.y1 - b.y0) * (0.15f + 0.2f * float(i));
        mkdraw_box(img, b.x0, y, b.x1, y + 4, black);
    }
    // helmet: longitude u (0.5 at the face), latitude v from the crown
    gradient(img, RD_HELMET, white, shade(white, 0.85f), 48, 0.02f);
    PxBox hb = px(img, RD_HELMET);
    float hw = hb.x1 - hb.x0, hh = hb.y1 - hb.y0;
    mkdraw_box(img, hb.x0, hb.y0, hb.x1, hb.y0 + 0.12f * hh, accent);
    mkdraw_box(img, hb.x0 + 0.05f * hw, hb.y0, hb.x0 + 0.12f * hw, hb.y0 + 0.55f * hh, dark);
    mkdraw_box(img, hb.x1 - 0.12f * hw, hb.y0, hb.x1 - 0.05f * hw, hb.y0 + 0.55f * hh, dark);
    mkdraw_box(img, hb.x0, hb.y0 + 0.44f * hh, hb.x1, hb.y0 + 0.53f * hh, black);  // goggle strap
    mkdraw_box(img, hb.x0 + 0.33f * hw, hb.y0 + 0.38f * hh, hb.x0 + 0.67f * hw, hb.y0 + 0.6f * hh, black, 3);
    mkdraw_box(img, hb.x0 + 0.35f * hw, hb.y0 + 0.41f * hh, hb.x0 + 0.65f * hw, hb.y0 + 0.57f * hh,
               {0.3f, 0.55f, 0.75f}, 3);  // lens
    mkdraw_box(img, hb.x0, hb.y0 + 0.8f * hh, hb.x1, hb.y1, dark);
    gradient(img, RD_VISOR, accent, shade(accent, 0.75f), 49, 0.02f);
    gradient(img, RD_NECK, black, black, 50, 0.02f);
    return img;
}

// ---------------------------------------------------------------- writing

// Level-of-detail models are drawn from 2^digit ft on (scale 1, bias 0):
// every piece has a medium model from 8 ft, a far one from 32 ft, the
// farthest from 128 ft and the distant one from 256 ft, and the wheels, most
// of a bike's triangles, a coarse one from 16 ft.
constexpr int MEDIUM_LOD = 3, WHEEL_LOD = 4, FAR_LOD = 5, FARTHEST_LOD = 7, DISTANT_LOD = 8;

// "x/name.zn" -> "x/name_lodN.zn"
std::string lod_path(const std::string& path, int digit) {
    size_t dot = path.rfind('.');
    return path.substr(0, dot) + "_lod" + char('0' + digit) + path.substr(dot);
}

// The near model of build and its medium, far, farthest and distant models.
template <class Build>
int write_chain(const std::string& path, Build build, V3 origin) {
    const int digits[] = {0, MEDIUM_LOD, FAR_LOD, FARTHEST_LOD, DISTANT_LOD};
    int ok = 1;
    for (int level = 0; level < 5; level++) {
        detail = level;
        ok &= write_model(level == 0 ? path : lod_path(path, digits[level]), build(), origin);
    }
    detail = 0;
    return ok;
}

std::string file_of(const char* asset) { return asset[0] == '@' ? asset + 1 : asset; }

std::string stem_of(const std::string& file, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (file.size() > n && file.compare(file.size() - n, n, suffix) == 0) return file.substr(0, file.size() - n);
    return "";
}

}  // namespace

int mkbike_write_all(const std::string& out_dir) {
    std::set<std::string> done;
    int ok = 1;
    for (size_t r = 0; bike_models[r]; r++) {
        const BikeModel& m = *bike_models[r];
        Geometry g = geometry(m);
        V3 frame = v3(m.frame_pos);
        for (int i = 0; i < BIKE_ASSET_COUNT; i++) {
            const char* name = m.asset_names[i];
            if (!name) continue;
            std::string file = file_of(name);
            if (!done.insert(file).second) continue;
            std::string path = out_dir + "/" + file;
            switch (i) {
            // the number plates are single quads: nothing coarser to make of them
            case BIKE_ASSET_FRAME_MESH: ok &= write_chain(path, [&] { return frame_model(g); }, frame); break;
            case BIKE_ASSET_SIDE_PLATES_MESH: ok &= write_model(path, side_plates_model(), frame); break;
            case BIKE_ASSET_FORK_UPPER_MESH: ok &= write_chain(path, [&] { return fork_upper_model(g); }, g.top); break;
            case BIKE_ASSET_FRONT_PLATE_MESH: ok &= write_model(path, front_plate_model(g), g.top); break;
            case BIKE_ASSET_FORK_LOWER_MESH: ok &= write_chain(path, [&] { return fork_lower_model(g); }, g.bottom); break;
            case BIKE_ASSET_SWINGARM_MESH:
                ok &= write_chain(path, [&] { return swingarm_model(g); }, v3(m.swingarm_pos));
                break;
            case BIKE_ASSET_FRONT_WHEEL_MESH:
            case BIKE_ASSET_REAR_WHEEL_MESH: {
                bool front = i == BIKE_ASSET_FRONT_WHEEL_MESH;
                const BikeModelWheel& w = front ? m.front_wheel : m.rear_wheel;
                ok &= write_model(path, wheel_model(w, front, false), {0, 0, 0});
                ok &= write_model(lod_path(path, WHEEL_LOD), wheel_model(w, front, true), {0, 0, 0});
                detail = 2;
                ok &= write_model(lod_path(path, FAR_LOD), wheel_model(w, front, true), {0, 0, 0});
                detail = 3;
                ok &= write_model(lod_path(path, FARTHEST_LOD), wheel_model(w, front, true), {0, 0, 0});
                detail = 4;
                ok &= write_model(lod_path(path, DISTANT_LOD), wheel_model(w, front, true), {0, 0, 0});
                detail = 0;
                break;
            }
            case BIKE_ASSET_TORSO_MESH: ok &= write_chain(path, [&] { return torso_model(m); }, {0, 0, 0}); break;
            case BIKE_ASSET_BACK_PLATE_MESH: ok &= write_chain(path, [&] { return back_plate_model(m); }, {0, 0, 0}); break;
            case BIKE_ASSET_HEAD_MESH: ok &= write_chain(path, [&] { return head_model(); }, {0, 0, 0}); break;
            case BIKE_ASSET_ARM_UPPER_RIGHT: ok &= write_chain(path, [&] { return upper_arm_model(m); }, {0, 0, 0}); break;
            case BIKE_ASSET_ARM_UPPER_LEFT:
                ok &= write_chain(path, [&] { return mirrored(upper_arm_model(m)); }, {0, 0, 0});
                break;
            case BIKE_ASSET_ARM_LOWER_RIGHT: ok &= write_chain(path, [&] { return forearm_model(m); }, {0, 0, 0}); break;
            case BIKE_ASSET_ARM_LOWER_LEFT:
                ok &= write_chain(path, [&] { return mirrored(forearm_model(m)); }, {0, 0, 0});
                break;
            case BIKE_ASSET_LEG_UPPER_RIGHT: ok &= write_chain(path, [&] { return thigh_model(m); }, {0, 0, 0}); break;
            case BIKE_ASSET_LEG_UPPER_LEFT:
                ok &= write_chain(path, [&] { return mirrored(thigh_model(m)); }, {0, 0, 0});
                break;
            case BIKE_ASSET_LEG_LOWER_RIGHT: ok &= write_chain(path, [&] { return shin_model(m); }, {0, 0, 0}); break;
            case BIKE_ASSET_LEG_LOWER_LEFT:
                ok &= write_chain(path, [&] { return mirrored(shin_model(m)); }, {0, 0, 0});
                break;
            case BIKE_ASSET_BIKE_TEXTURE: ok &= mkio_write_ppm(path, bike_skin(livery_for(stem_of(file, ".ppm")))); break;
            case BIKE_ASSET_WHEEL_TEXTURE: ok &= mkio_write_ppm(path, wheels_image()); break;
            case BIKE_ASSET_RIDER_TEXTURE: ok &= mkio_write_ppm(path, rider_image()); break;
            default: done.erase(file); break;  // collision shapes: bike_shapes.cpp
            }
        }
    }
    return ok;
}
