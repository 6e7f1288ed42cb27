#include "tools/mkdata/objects.h"

#include "tools/mkdata/meshes.h"
#include "tools/mkdata/mkio.h"
#include "tools/mkdata/textures.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int TREE_COUNT = 420;
constexpr float TREE_CLEARANCE = 32;  // feet from the dirt's edge to a tree
// The start flagger walks off from 1 s after the flagger time (5 s) to 12 s,
// before the gate drops (13 to 15 s).
constexpr double START_WALK_SECONDS = 6;

// Lateral point d feet to the right of sample s.
void beside(const CourseSample& s, float d, float out[2]) {
    out[0] = s.x - s.tz * d;
    out[1] = s.z + s.tx * d;
}

float yaw_along(const CourseSample& s) { return std::atan2(-s.tz, s.tx); }

std::string data_name(const char* name) { return std::string("@") + name; }

struct Point2 {
    float x, z;
};

bool clear_of(const std::vector<MkStatue>& statues, float x, float z, float r) {
    for (const MkStatue& s : statues)
        if (std::hypot(s.x - x, s.z - z) < r) return false;
    return true;
}

void place_hay_bales(MkObjects& o, const Course& c) {
    // a row on the inside of every bermed turn, where riders would cut across
    float last = -1e9f;
    for (size_t i = 0; i < c.loop.s.size(); i++) {
        const CourseSample& s = c.loop.s[i];
        if (s.bank < 0.55f || s.s - last < 9) continue;
        float side = s.curv > 0 ? 1.0f : -1.0f;
        float p[2];
        beside(s, side * (s.hw + 3.5f), p);
        // not on the dirt of another part of the course
        if (mkcourse_on_dirt(c, p[0], p[1], 2)) continue;
        o.statues.push_back({p[0], p[1], 0, yaw_along(s), MK_HAYBALE});
        last = s.s;
    }
}

void place_infield(MkObjects& o, const Course& c) {
    // the pits: a row of tents in the infield, the tower beside the finish line
    for (int k = 0; k < 5; k++) o.statues.push_back({430.0f + float(k) * 16, 628, 0, 0, MK_TENT});
    for (int k = 0; k < 3; k++) o.statues.push_back({560.0f + float(k) * 16, 610, 0, 0.4f, MK_TENT});
    const CourseCheckpoint& fin = c.checkpoints[0];
    o.statues.push_back({fin.x + 25, fin.z + 50, 0, 0, MK_TOWER});
    for (const MkStatue& s : o.statues)
        if (s.files != MK_HAYBALE) o.shadows.push_back({s.x + 4, s.z - 3, s.files == MK_TOWER ? 7.0f : 7.5f, 0.6f});
}

void place_trees(MkObjects& o, const Course& c) {
    MkRng rng(4242);
    int tries = 0;
    std::vector<MkBillboard> trees;
    while (int(trees.size()) < TREE_COUNT && tries++ < 20000) {
        float x = rng.uniform(30, MK_EXTENT - 30), z = rng.uniform(30, MK_EXTENT - 30);
        if (mkcourse_on_dirt(c, x, z, TREE_CLEARANCE)) continue;
        if (!clear_of(o.statues, x, z, 20)) continue;
        bool crowded = false;
        for (const MkBillboard& t : trees)
            if (std::hypot(t.x - x, t.z - z) < 22) crowded = true;
        if (crowded) continue;
        // woods on the banks toward the edges of the ground, single trees in the infield
        float edge = std::min(std::min(x, z), std::min(MK_EXTENT - x, MK_EXTENT - z));
        if (edge > 250 && rng.uniform(0, 1) < 0.75f) continue;
        int kind = int(rng.next() % 3);
        float height = kind == 0 ? rng.uniform(28, 42) : rng.uniform(22, 34);
        std::string tex = data_name(MK_TREE_IMAGES[kind]);
        float tint = rng.uniform(0, 1);
        if (tint < 0.3f) tex = "#e8f0d8#" + tex;
        else if (tint < 0.45f) tex = "#f0e0c0#" + tex;
        trees.push_back({x, z, 0, height, 0.5f, tex});
        // the crown's shadow falls away from the sun
        float sx = MK_SUN_VECTOR[0], sy = MK_SUN_VECTOR[1], sz = MK_SUN_VECTOR[2], hl = std::hypot(sx, sz);
        float reach = height * 0.6f * hl / sy;
        o.shadows.push_back({x - sx / hl * reach, z - sz / hl * reach, height * 0.28f, 0.8f});
    }
    o.billboards.insert(o.billboards.end(), trees.begin(), trees.end());
}

// Fence panels end to end along a line of points: each panel spans the chord
// between two points MK_FENCE_PANEL_LENGTH apart, so neighbours share their ends.
// A panel that would stand on the dirt is left out (a gap the course runs through).
void fence_along(MkObjects& o, const Course& c, const std::vector<Point2>& line, bool closed) {
    if (line.size() < 2) return;
    std::vector<Point2> pts = line;
    if (closed) pts.push_back(line.front());
    Point2 from = pts[0];
    size_t i = 1;
    while (i < pts.size()) {
        // the next point MK_FENCE_PANEL_LENGTH from `from` along the line
        Point2 to{};
        bool found = false;
        for (; i < pts.size(); i++) {
            float d = std::hypot(pts[i].x - from.x, pts[i].z - from.z);
            if (d >= MK_FENCE_PANEL_LENGTH) {
                float dp = std::hypot(pts[i - 1].x - from.x, pts[i - 1].z - from.z);
                float w = (MK_FENCE_PANEL_LENGTH - dp) / std::max(d - dp, 1e-4f);
                Point2 a = pts[i - 1], b = pts[i];
                to = {a.x + (b.x - a.x) * w, a.z + (b.z - a.z) * w};
                // the interpolation is along the segment, not the circle: close enough at 1 ft steps
                found = true;
                break;
            }
        }
        if (!found) {
            if (!closed) break;
            to = pts.back();
        }
        float cx = (from.x + to.x) / 2, cz = (from.z + to.z) / 2;
        float dx = to.x - from.x, dz = to.z - from.z, len = std::hypot(dx, dz);
        bool on_course = mkcourse_on_dirt(c, from.x, from.z, 3) || mkcourse_on_dirt(c, to.x, to.z, 3) ||
                         mkcourse_on_dirt(c, cx, cz, 3);
        if (len > 0.5f && !on_course) {
            // the panel's own post is at its -x end: put that end at `from`
            float sx = dx / len * MK_FENCE_PANEL_LENGTH / 2, sz = dz / len * MK_FENCE_PANEL_LENGTH / 2;
            o.statues.push_back({from.x + sx, from.z + sz, 0, std::atan2(-dz, dx), MK_FENCE_PANEL});
        }
        if (!found) break;
        from = to;
    }
}

// Points every foot along a path, d feet to its right.
std::vector<Point2> offset_line(const CoursePath& p, float s0, float s1, float d) {
    std::vector<Point2> out;
    float step = p.length / float(p.s.size() - (p.closed ? 0 : 1));
    for (float at = s0; at <= s1; at += 1) {
        long n = long(p.s.size());
        float k = at / step;
        long i = long(std::floor(k));
        float w = k - float(i);
        auto idx = [&](long j) { return size_t(p.closed ? ((j % n) + n) % n : std::clamp(j, 0L, n - 1)); };
        const CourseSample &a = p.s[idx(i)], &b = p.s[idx(i + 1)];
        float pa[2], pb[2];
        beside(a, d, pa);
        beside(b, d, pb);
        out.push_back({mk_lerp(pa[0], pb[0], w), mk_lerp(pa[1], pb[1], w)});
    }
    return out;
}

// The fence round the whole ground, MK_FENCE_EDGE from the grid's edge.
void place_perimeter(MkObjects& o, const Course& c) {
    const float a = MK_FENCE_EDGE, b = MK_EXTENT - MK_FENCE_EDGE;
    std::vector<Point2> square;
    for (float x = a; x < b; x += 1) square.push_back({x, a});
    for (float z = a; z < b; z += 1) square.push_back({b, z});
    for (float x = b; x > a; x -= 1) square.push_back({x, b});
    for (float z = b; z > a; z -= 1) square.push_back({a, z});
    fence_along(o, c, square, true);
}

// Where the crowd stands: behind a fence beside the course.
struct CrowdArea {
    float x, z;   // near the loop (or the start straight); projected onto it
    float half;   // feet along the course each way
    float side;   // +1 right of the riders, -1 left
    float gap;    // feet from the dirt's reach to the fence
    bool spur;
};
const CrowdArea CROWDS[] = {
    {560, 205, 200, -1, 6, true},      // along the start straight
    // outside turn 1, from past its entry: a rider running wide off the
    // straight must not end up behind the fence's end
    {1060, 440, 50, -1, 20, false},
    {1060, 690, 70, 1, 10, false},     // beside the tabletop, infield side
    {251, 1010, 60, 1, 10, false},     // beside the double, infield side
    {600, 1312, 90, 1, 10, false},     // along the fast straight, infield side
};

void place_crowds(MkObjects& o, const Course& c) {
    MkRng rng(777);
    for (const CrowdArea& a : CROWDS) {
        const CoursePath& p = a.spur ? c.spur : c.loop;
        CourseNearest nb = mkcourse_nearest(p, a.x, a.z);
        const CourseSample& mid = p.s[size_t(nb.index)];
        float s0 = mid.s - a.half, s1 = mid.s + a.half;
        if (a.spur) s0 = std::max(s0, c.spur_gate_s - 20), s1 = std::min(s1, p.length - 60);
        float reach = mkcourse_dirt_reach(mid, a.side) + a.gap;
        fence_along(o, c, offset_line(p, s0, s1, a.side * reach), false);
        // two or three loose rows of people behind it
        std::vector<Point2> spots;
        for (int row = 0; row < 3; row++) {
            std::vector<Point2> line = offset_line(p, s0 + 6, s1 - 6, a.side * (reach + 2.5f + 2.2f * float(row)));
            for (size_t k = 0; k < line.size(); k += 3) {
                if (rng.uniform(0, 1) < 0.35f) continue;
                float x = line[k].x + rng.uniform(-0.8f, 0.8f), z = line[k].z + rng.uniform(-0.8f, 0.8f);
                if (mkcourse_on_dirt(c, x, z, 6)) continue;
                int kind = int(rng.next() % MK_SPECTATOR_KINDS);
                o.billboards.push_back({x, z, 0, rng.uniform(5.4f, 6.2f), 0.5f, data_name(MK_SPECTATOR_IMAGES[kind])});
            }
        }
    }
}

// Stakes with tape just outside the dirt on both sides of the loop, and along
// the end of the start straight: a rider rides through them.
void place_markers(MkObjects& o, const Course& c) {
    for (const CoursePath* p : {&c.loop, &c.spur}) {
        float spacing = 20, last[2] = {-1e9f, -1e9f};
        for (const CourseSample& s : p->s) {
            if (p == &c.spur && s.s < p->length * 0.5f) continue;
            for (int k = 0; k < 2; k++) {
                if (s.s - last[k] < spacing) continue;
                float side = k ? 1.0f : -1.0f;
                float pt[2];
                beside(s, side * (mkcourse_dirt_reach(s, side) + 1.5f), pt);
                if (mkcourse_on_dirt(c, pt[0], pt[1], 1)) continue;
                if (!clear_of(o.statues, pt[0], pt[1], 3)) continue;
                o.billboards.push_back({pt[0], pt[1], 0, 3.2f, 0.5f, data_name(MK_MARKER_IMAGE)});
                last[k] = s.s;
            }
        }
    }
}

void place_banners(MkObjects& o, const Course& c) {
    // banners beside the finish straight and around turn 1, back from the riders
    int k = 0;
    for (const CourseSample& s : c.loop.s) {
        bool straight = s.s > c.loop.length - 90 || s.s < 250;
        if (!straight || std::fmod(s.s + 1000, 45) > MKCOURSE_STEP) continue;
        float p[2];
        beside(s, s.hw + 14, p);
        if (mkcourse_on_dirt(c, p[0], p[1], 3)) continue;
        o.billboards.push_back({p[0], p[1], 0, 4, 4, data_name(MK_BANNER_IMAGES[k++ % 2])});
    }
}

void place_flaggers(MkObjects& o, const Course& c) {
    size_t gi = 0;
    while (gi + 1 < c.spur.s.size() && c.spur.s[gi].s < c.spur_gate_s + 35) gi++;
    const CourseSample& s = c.spur.s[gi];
    // in front of the gate's right half, then off to the side at walking pace
    beside(s, 50, o.start_a);
    beside(s, s.hw + 8, o.start_b);
    const CourseCheckpoint& fin = c.checkpoints[0];
    o.lap_flagger[0] = fin.x - fin.dz * (c.loop.s[0].hw + 5);
    o.lap_flagger[1] = fin.z + fin.dx * (c.loop.s[0].hw + 5);
    // a marshal beside every blind landing, watching the gates around the jump
    for (const CourseFeature& f : c.features) {
        if (!f.blind) continue;
        size_t i = size_t(std::lround(f.end / (c.loop.length / float(c.loop.s.size())))) % c.loop.s.size();
        const CourseSample& ls = c.loop.s[i];
        float side = ls.curv > 0 ? -1.0f : 1.0f;
        float p[2];
        beside(ls, side * (ls.hw + 7), p);
        MkYellowFlagger y{p[0], p[1], {-1, -1, -1, -1}};
        int before = 0;
        for (size_t k = 0; k < c.checkpoints.size(); k++)
            if (c.checkpoints[k].s <= f.s) before = int(k);
        y.checkpoints[0] = before;
        y.checkpoints[1] = (before + 1) % int(c.checkpoints.size());
        o.yellow.push_back(y);
    }
}

}  // namespace

void mkobj_place(MkObjects& o, const Course& c) {
    place_infield(o, c);
    place_hay_bales(o, c);
    place_flaggers(o, c);
    place_perimeter(o, c);
    place_crowds(o, c);
    place_banners(o, c);
    place_markers(o, c);
    place_trees(o, c);
}

int mkobj_write(const MkObjects& o, const Course& c, const Ground& g, const std::string& dir) {
    std::string gates = "startinggate:\n";
    for (const CourseStart& s : c.start)
        gates += mkio_fmt("[%f %f %f] %f\n", double(s.x), 0.0, double(s.z), double(s.heading));
    gates += "checkpoints:\n";
    for (const CourseCheckpoint& cp : c.checkpoints)
        gates += mkio_fmt("%f [%f %f %f] [%f %f %f]\n", double(cp.radius), double(cp.x), double(g.height_at(cp.x, cp.z)),
                          double(cp.z), double(cp.dx), 0.0, double(cp.dz));
    gates += "firstlap:\n";
    for (int k : c.first_lap) gates += mkio_fmt("%d ", k);
    gates += "\nnormallap:\n";
    for (int k : c.normal_lap) gates += mkio_fmt("%d ", k);
    gates += "\n";
    int ok = mkio_write_text(dir + "/timing_gates", gates);

    std::string bb;
    for (const MkBillboard& b : o.billboards)
        bb += mkio_fmt("[%f %f %f] %f %f %s\n", double(b.x), double(b.y_offset), double(b.z), double(b.height),
                       double(b.aspect), b.texture.c_str());
    ok &= mkio_write_text(dir + "/billboards", bb);

    std::string st;
    for (const MkStatue& s : o.statues)
        st += mkio_fmt("[%f %f %f] %f %s %s %s\n", double(s.x), double(s.y_offset), double(s.z), double(s.yaw),
                       data_name(s.files[0]).c_str(), data_name(s.files[1]).c_str(), data_name(s.files[2]).c_str());
    ok &= mkio_write_text(dir + "/statues", st);

    // start flagger, lap flagger, then the yellow flag marshals
    const float fh = 6.5f, fa = 0.5f;
    std::string fl = mkio_fmt("[%f %f %f] [%f %f %f] %f %f %f\n", double(o.start_a[0]), 0.0, double(o.start_a[1]),
                              double(o.start_b[0]), 0.0, double(o.start_b[1]), double(fh), double(fa), START_WALK_SECONDS);
    for (const char* n : MK_START_FLAGGER) fl += data_name(n) + "\n";
    fl += mkio_fmt("[%f %f %f] %f %f\n", double(o.lap_flagger[0]), 0.0, double(o.lap_flagger[1]), double(fh), double(fa));
    for (const char* n : MK_LAP_FLAGGER) fl += data_name(n) + "\n";
    for (const MkYellowFlagger& y : o.yellow) {
        fl += mkio_fmt("[%f %f %f] %f %f %d %d %d %d\n", double(y.x), 0.0, double(y.z), double(fh), double(fa),
                       y.checkpoints[0], y.checkpoints[1], y.checkpoints[2], y.checkpoints[3]);
        fl += data_name(MK_YELLOW_FLAGGER[0]) + "\n" + data_name(MK_YELLOW_FLAGGER[1]) + "\n";
    }
    ok &= mkio_write_text(dir + "/flaggers", fl);

    std::string li = mkio_fmt("sun_vector [ %g %g %g ]\nsun_color [ %g %g %g ]\nambient [ %g %g %g ]\n",
                              double(MK_SUN_VECTOR[0]), double(MK_SUN_VECTOR[1]), double(MK_SUN_VECTOR[2]),
                              double(MK_SUN_COLOR[0]), double(MK_SUN_COLOR[1]), double(MK_SUN_COLOR[2]),
                              double(MK_AMBIENT[0]), double(MK_AMBIENT[1]), double(MK_AMBIENT[2]));
    const char* keys[6] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u", "sky_env"};
    // "!": the sky keeps every mip level whatever the model texture detail
    for (int f = 0; f < 6; f++) li += mkio_fmt("%s !%s\n", keys[f], data_name(MK_SKY_FACES[f]).c_str());
    ok &= mkio_write_text(dir + "/lighting", li);

    ok &= mkio_write_text(dir + "/desc", mkio_fmt("Brackmoor\nRolling farmland motocross: %.0f ft a lap, a tabletop, "
                                                  "a double, a step-up, a rhythm section and deep berms both ways.\n",
                                                  double(c.loop.length)));
    return ok;
}
