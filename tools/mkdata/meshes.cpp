#include "tools/mkdata/meshes.h"

#include "tools/mkdata/mkio.h"

#include <cmath>
#include <vector>

namespace {

struct Vertex {
    float p[3], n[3], uv[2];
};

// One part of a model; the file stores v, the game uses 1 - v, so v = 1 is the image's top row.
struct Part {
    float shininess = 16, alpha = 1, specular[3] = {0.15f, 0.15f, 0.15f};
    std::vector<Vertex> v;
    std::vector<int> tri;
};

// A flat quad, corners counter-clockwise seen from the side its normal points to,
// with texture corners (u0, v0) at corner 0 ... given as image fractions (0 = top row).
void quad(Part& m, const float c[4][3], const float uv[4][2]) {
    float e1[3], e2[3], n[3];
    for (int i = 0; i < 3; i++) {
        e1[i] = c[1][i] - c[0][i];
        e2[i] = c[2][i] - c[0][i];
    }
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    int base = int(m.v.size());
    for (int k = 0; k < 4; k++) {
        Vertex v{{c[k][0], c[k][1], c[k][2]}, {n[0] / l, n[1] / l, n[2] / l}, {uv[k][0], 1 - uv[k][1]}};
        m.v.push_back(v);
    }
    for (int k : {0, 1, 2, 0, 2, 3}) m.tri.push_back(base + k);
}

// Axis-aligned box with the image rectangle (u0, t0)-(u1, t1) on every face;
// a top or bottom that something always covers can be left out, and so can
// the two ends across x.
void box(Part& m, float x0, float y0, float z0, float x1, float y1, float z1, float u0, float t0, float u1, float t1,
         bool bottom = false, bool top = true, bool ends = true) {
    const float uv[4][2] = {{u0, t1}, {u1, t1}, {u1, t0}, {u0, t0}};  // bottom left, bottom right, top right, top left
    const float faces[6][4][3] = {
        {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},  // +z
        {{x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}},  // -z
        {{x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}},  // +x
        {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}},  // -x
        {{x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}},  // top
        {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}},  // bottom
    };
    for (int f = 0; f < (bottom ? 6 : 5); f++)
        if ((f != 4 || top) && (ends || (f != 2 && f != 3))) quad(m, faces[f], uv);
}

int write_zn(const std::string& path, const std::vector<Part>& parts) {
    std::string s = "ZN1\n";
    for (const Part& p : parts) {
        s += mkio_fmt("%g %g %g %g %g %zu %zu\n", double(p.shininess), double(p.alpha), double(p.specular[0]),
                      double(p.specular[1]), double(p.specular[2]), p.v.size(), p.tri.size() / 3);
        for (const Vertex& v : p.v)
            s += mkio_fmt("%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", double(v.p[0]), double(v.p[1]), double(v.p[2]),
                          double(v.n[0]), double(v.n[1]), double(v.n[2]), double(v.uv[0]), double(v.uv[1]));
        for (size_t i = 0; i < p.tri.size(); i += 3) s += mkio_fmt("%d %d %d\n", p.tri[i], p.tri[i + 1], p.tri[i + 2]);
    }
    return mkio_write_text(path, s);
}

// Level-of-detail file digit of the statues' far models: drawn from 64 ft
// on (2^digit ft at scale 1, bias 0).
constexpr int FAR_LOD = 6;

// A model and its far model beside it, "name.zn" and "name_lod6.zn".
int write_zn_chain(const std::string& path, const std::vector<Part>& near, const std::vector<Part>& far) {
    size_t dot = path.rfind('.');
    return write_zn(path, near) & write_zn(path.substr(0, dot) + "_lod" + char('0' + FAR_LOD) + path.substr(dot), far);
}

struct Sphere {
    float x, y, z, r;
};

// Spheres up four legs standing at (+-spread, +-spread).
std::vector<Sphere> leg_spheres(float spread, const std::vector<float>& heights, float r) {
    std::vector<Sphere> s;
    for (float x : {-spread, spread})
        for (float z : {-spread, spread})
            for (float y : heights) s.push_back({x, y, z, r});
    return s;
}

// friction, spring (lbf per ft) and damping (lbf per ft/s) shared by all spheres of a shape
int write_shape(const std::string& path, const std::vector<Sphere>& spheres, float friction, float spring, float damping) {
    std::string s = mkio_fmt("%zu\n", spheres.size());
    for (const Sphere& q : spheres)
        s += mkio_fmt("%g %g %g %g %g %g %g\n", double(q.x), double(q.y), double(q.z), double(q.r), double(friction),
                      double(spring), double(damping));
    return mkio_write_text(path, s);
}

// The starting-gate bar in its lowered pose: a plate lying flat on the
// riders' side (+z) of its hinge at the origin. Raised, it turns about x so
// that the far edge lifts in front of the front wheel.
Part startgate_model(bool far) {
    Part m;
    m.shininess = 24;
    m.specular[0] = m.specular[1] = m.specular[2] = 0.3f;
    // The hinge stands 3 ft ahead of the start point, the front tyre's leading
    // edge about 3.6 ft behind the hinge: raised, the 2.4 ft plate reaches 2 ft
    // back and 1.3 ft up, just ahead of the tyre.
    box(m, -1.72f, 0, 0.12f, 1.72f, 0.1f, 2.5f, 0, 0, 1, 0.875f);    // plate
    // from afar the plate alone
    if (!far) box(m, -1.8f, 0, -0.15f, 1.8f, 0.26f, 0.15f, 0, 0.94f, 1, 1);    // hinge tube
    return m;
}

int startgate(const std::string& dir) {
    int ok = write_zn_chain(dir + "/startgate.zn", {startgate_model(false)}, {startgate_model(true)});
    // lowered, the spheres hardly stand out of the ground the riders cross
    std::vector<Sphere> s;
    for (float x : {-1.2f, 0.0f, 1.2f})
        for (float z : {0.7f, 1.5f, 2.2f}) s.push_back({x, -0.12f, z, 0.3f});
    ok &= write_shape(dir + "/startgate.shp", s, 0.4f, 20000, 800);
    return ok;
}

std::vector<Sphere> haybale_spheres() { return {{-1.1f, 0.9f, 0, 0.95f}, {0, 0.9f, 0, 0.95f}, {1.1f, 0.9f, 0, 0.95f}}; }
constexpr float TENT_EDGE = 5;
std::vector<Sphere> tent_spheres() { return leg_spheres(TENT_EDGE, {0.8f, 2.4f, 4.0f}, 0.5f); }
constexpr float TOWER_LEG = 3.2f;
std::vector<Sphere> tower_spheres() { return leg_spheres(TOWER_LEG, {0.8f, 2.6f, 4.4f}, 0.8f); }
// two overlapping rows along the whole fence panel: no wheel finds a way between
std::vector<Sphere> fence_panel_spheres() {
    std::vector<Sphere> s;
    const float half = MK_FENCE_PANEL_LENGTH / 2;
    for (float y : {0.8f, 2.3f})
        for (float x = -half; x <= half + 0.01f; x += MK_FENCE_SPHERE_SPACING) s.push_back({x, y, 0.1f, MK_FENCE_SPHERE_RADIUS});
    return s;
}

int haybale(const std::string& dir) {
    Part m;
    m.shininess = 4;
    m.specular[0] = m.specular[1] = m.specular[2] = 0.05f;
    box(m, -2, 0, -1, 2, 1.8f, 1, 0, 0, 1, 1);
    int ok = write_zn(dir + "/" + MK_HAYBALE[0], {m});
    ok &= write_shape(dir + "/" + MK_HAYBALE[2], haybale_spheres(), 0.6f, 6000, 400);
    return ok;
}

// A 10 x 10 ft pop-up canopy: four legs, a valance and a low pyramid roof.
// From afar without the faces the valance and the roof always cover.
Part tent_model(bool far) {
    Part m;
    const float h = 7, e = TENT_EDGE, top = 9.5f;
    for (float x : {-e, e})
        for (float z : {-e, e}) box(m, x - 0.15f, 0, z - 0.15f, x + 0.15f, h, z + 0.15f, 0, 0.55f, 1, 1, false, !far);
    box(m, -e, h, -e, e, h + 0.8f, e, 0, 0, 1, 0.45f, true, !far);
    const float apex[3] = {0, top, 0};
    const float rim[4][3] = {{-e, h + 0.8f, e}, {e, h + 0.8f, e}, {e, h + 0.8f, -e}, {-e, h + 0.8f, -e}};
    for (int k = 0; k < 4; k++) {
        const float c[4][3] = {{rim[k][0], rim[k][1], rim[k][2]},
                               {rim[(k + 1) % 4][0], rim[(k + 1) % 4][1], rim[(k + 1) % 4][2]},
                               {apex[0], apex[1], apex[2]},
                               {apex[0], apex[1], apex[2]}};
        const float uv[4][2] = {{0, 0.45f}, {1, 0.45f}, {0.5f, 0}, {0.5f, 0}};
        quad(m, c, uv);
    }
    return m;
}

int tent(const std::string& dir) {
    int ok = write_zn_chain(dir + "/" + MK_TENT[0], {tent_model(false)}, {tent_model(true)});
    ok &= write_shape(dir + "/" + MK_TENT[2], tent_spheres(), 0.5f, 20000, 800);
    return ok;
}

// The announcers' tower: four legs, a deck at 12 ft and a cabin with a roof.
// From afar without the faces the deck and the roof always cover.
Part tower_model(bool far) {
    Part m;
    const float leg = TOWER_LEG, deck = 12, w = 4.5f;
    for (float x : {-leg, leg})
        for (float z : {-leg, leg})
            box(m, x - 0.3f, 0, z - 0.3f, x + 0.3f, deck, z + 0.3f, 0, 0.3f, 0.1f, 1, false, !far);
    box(m, -w, deck, -w, w, deck + 0.8f, w, 0, 0.6f, 1, 0.7f, true);
    box(m, -w + 0.3f, deck + 0.8f, -w + 0.3f, w - 0.3f, deck + 7, w - 0.3f, 0, 0, 1, 0.5f, false, !far);
    box(m, -w - 0.5f, deck + 7, -w - 0.5f, w + 0.5f, deck + 7.6f, w + 0.5f, 0, 0.9f, 1, 1, true);
    return m;
}

int tower(const std::string& dir) {
    int ok = write_zn_chain(dir + "/" + MK_TOWER[0], {tower_model(false)}, {tower_model(true)});
    ok &= write_shape(dir + "/" + MK_TOWER[2], tower_spheres(), 0.5f, 30000, 1000);
    return ok;
}

// Post and rails of weathered timber; the image's top half is the rails' grain,
// the bottom half the post's.  From afar the rails keep their broad sides
// only: their ends meet the posts, and their tops and bottoms are thinner
// than a pixel.
Part fence_panel_model(bool far) {
    Part m;
    m.shininess = 4;
    m.specular[0] = m.specular[1] = m.specular[2] = 0.05f;
    const float half = MK_FENCE_PANEL_LENGTH / 2;
    box(m, -half - 0.22f, 0, -0.22f, -half + 0.22f, 4.3f, 0.22f, 0, 0.5f, 1, 1);
    for (float y : {1.1f, 2.2f, 3.3f}) box(m, -half, y, 0.1f, half, y + 0.5f, 0.3f, 0, 0, 1, 0.45f, !far, !far, !far);
    return m;
}

int fence_panel(const std::string& dir) {
    int ok = write_zn_chain(dir + "/" + MK_FENCE_PANEL[0], {fence_panel_model(false)}, {fence_panel_model(true)});
    ok &= write_shape(dir + "/" + MK_FENCE_PANEL[2], fence_panel_spheres(), 0.5f, 20000, 800);
    return ok;
}

}  // namespace

std::vector<MkSphereView> mkmesh_statue_spheres(const char* const* files) {
    std::vector<Sphere> s;
    float c[3] = {0.55f, 0.5f, 0.45f};
    if (files == MK_HAYBALE) s = haybale_spheres(), c[0] = 0.8f, c[1] = 0.68f, c[2] = 0.36f;
    if (files == MK_TENT) s = tent_spheres(), c[0] = c[1] = c[2] = 0.6f;
    if (files == MK_TOWER) s = tower_spheres(), c[0] = 0.52f, c[1] = 0.4f, c[2] = 0.27f;
    if (files == MK_FENCE_PANEL) s = fence_panel_spheres(), c[0] = 0.62f, c[1] = 0.56f, c[2] = 0.48f;
    std::vector<MkSphereView> out;
    for (const Sphere& q : s) out.push_back({q.x, q.y, q.z, q.r, {c[0], c[1], c[2]}});
    return out;
}

int mkmesh_write_all(const std::string& out_dir) {
    int ok = startgate(out_dir);
    ok &= haybale(out_dir);
    ok &= tent(out_dir);
    ok &= tower(out_dir);
    ok &= fence_panel(out_dir);
    return ok;
}
