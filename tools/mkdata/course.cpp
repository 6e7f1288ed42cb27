// The layout of "brackmoor" lives at the top of this file: the loop's and the
// start straight's centreline points, the widths and the jumps. The rest turns
// them into sampled paths with heights, checkpoints and the starting gate.
#include "tools/mkdata/course.h"

#include "tools/mkdata/mkio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct Point {
    float x, z;
};

// The loop, in riding order, in feet (x east, z south as seen from above).
// Riders come out of the start straight onto the loop's top straight heading east.
const Point LOOP_POINTS[] = {
    {350, 340}, {650, 340}, {900, 340},       // top straight: finish line, then the start joins
    {1010, 370}, {1050, 470},                 // turn 1, right, bermed
    {1060, 590}, {1060, 760},                 // down the east side over the big tabletop
    {1080, 850}, {1160, 880},                 // turn 2, left
    {1235, 915}, {1262, 995}, {1215, 1058},   // turn 3, right hairpin
    {1120, 1066}, {1030, 1066}, {960, 1066},  // rhythm section heading west
    {905, 1090}, {885, 1160},                 // turn 4, left
    {890, 1240}, {830, 1305},                 // turn 5, right
    {700, 1312}, {500, 1312}, {380, 1310},    // long bottom straight, flat out
    {290, 1285}, {255, 1190},                 // turn 6, right
    {250, 1040}, {260, 890},                  // up the west side over the double
    {300, 800}, {380, 772},                   // turn 7, right
    {480, 766}, {610, 762},                   // infield straight with the step-up
    {675, 738}, {697, 650},                   // turn 8, left
    {680, 540}, {600, 500},                   // turn 9, left
    {450, 500}, {330, 490},                   // back west, rollers
    {250, 440}, {260, 360},                   // turn 10, right hairpin onto the top straight
};
const Point FINISH_LINE = {450, 340};

// The start straight: from 30 ft behind the gate to where it runs into the loop.
const Point SPUR_POINTS[] = {
    {250, 200}, {330, 200}, {450, 205}, {580, 250}, {700, 325}, {800, 340},
};
constexpr float SPUR_GATE_S = 30;       // the gate line, feet from the spur's start
constexpr float SPUR_GATE_HW = 80;      // half width behind and at the gate (40 places)
constexpr float SPUR_FUNNEL_FROM = 60;  // the funnel narrows from here to the end
constexpr float LOOP_HW = 15;           // 30 ft of dirt on the loop
constexpr float SPUR_END_HW = 17;

// Jumps, the rhythm section and rollers, anchored near the loop: a jump at
// its take-off lip, the others at their start. Each profile is a row of
// stretches from the feature's start; `lead` is the anchor's distance from it.
constexpr CourseShape F = SHAPE_FACE, D = SHAPE_LAND, E = SHAPE_EASE, L = SHAPE_FLAT;
const CourseFeature FEATURES[] = {
    // 7.5 ft tabletop: a 34 ft take-off face (18 degrees at the lip), 48 ft top, 40 ft landing
    {FEATURE_TABLETOP, "east tabletop", 1060, 628, 34, {{34, 7.5f, F}, {48, 7.5f, L}, {40, 0, D}}},
    // five rollers in a row, ridden in rhythm
    {FEATURE_RHYTHM, "rhythm section", 1150, 1066, 0,
     {{11, 2.4f, E}, {11, 0, E}, {8, 0, L}, {11, 2.4f, E}, {11, 0, E}, {8, 0, L}, {11, 2.4f, E}, {11, 0, E},
      {8, 0, L}, {11, 2.4f, E}, {11, 0, E}, {8, 0, L}, {11, 2.4f, E}, {11, 0, E}}},
    // double: a 6.5 ft take-off (21 degrees), a gap 41 ft from the lip to the landing's 6 ft crest, 52 ft landing
    {FEATURE_DOUBLE, "west double", 250, 1032, 24, {{24, 6.5f, F}, {9, 1.5f, E}, {20, 1.5f, L}, {12, 6, E}, {52, 0, D}}},
    // step-up: a 5 ft kicker (24 degrees) onto a deck 7.5 ft high and 32 ft long
    {FEATURE_STEPUP, "infield step-up", 478, 766, 16,
     {{16, 5, F}, {6, 4, E}, {3, 4, L}, {8, 7.5f, E}, {32, 7.5f, L}, {30, 0, D}}},
    {FEATURE_ROLLER, "roller 1", 535, 500, 0, {{14, 1.8f, E}, {14, 0, E}}},
    {FEATURE_ROLLER, "roller 2", 445, 499, 0, {{14, 1.8f, E}, {14, 0, E}}},
};

// Where a landing is safe past the lip, and where the take-off speed aims.
// The flight is the path of the wheels' contact; the rear wheel trails the
// bike's middle by BIKE_REACH, so a landing that safe lies that far past any
// edge it must clear.
constexpr float BIKE_REACH = 8;
struct LandingZone {
    float from, to, aim;
};
LandingZone landing_zone(const CourseFeature& f) {
    float len = 0;
    int count = 0;
    for (const CourseStretch& st : f.stretch)
        if (st.length > 0) len += st.length, count++;
    float after = len - f.lead;  // profile length past the lip
    float last = f.stretch[count - 1].length;
    switch (f.kind) {
    case FEATURE_TABLETOP: {
        // on the top's far part or the upper part of the landing face
        float top = f.stretch[1].length;
        return {top * 0.4f, after - last * 0.3f, top + last * 0.2f};
    }
    case FEATURE_DOUBLE: {
        // well past the landing's crest, before the foot of its face
        float from = after - last + BIKE_REACH, to = after - last * 0.25f;
        return {from, to, from + (to - from) * 0.5f};
    }
    case FEATURE_STEPUP: {
        // on the deck, past its edge
        float deck = f.stretch[count - 2].length;
        float edge = after - last - deck;
        float from = edge + BIKE_REACH, to = edge + deck;
        return {from, to, from + (to - from) * 0.5f};
    }
    default: return {0, 0, 0};
    }
}

constexpr float BERM_HEIGHT = 6.2f;   // outer edge of a full berm above the inner edge
constexpr float BERM_FLAT = 0.25f;    // share of the width from the inside that stays flat; the outer part banks 21 degrees
constexpr float BERM_LIP = 4.0f;      // dirt beyond the outer edge of a berm
constexpr float CHECKPOINT_SPACING = 150;
constexpr float CHECKPOINT_MARGIN = 9;  // radius beyond the half width
constexpr float JUMP_MAX_CURVATURE = 1.0f / 350;  // jumps stand on straights
constexpr float RHYTHM_MAX_CURVATURE = 1.0f / 250;

float smooth01(float p) { return p * p * (3 - 2 * p); }

// 0 -> 1 over p = 0..1: a curve over the first RAMP_CURVE, straight after it.
constexpr float RAMP_CURVE = 0.6f;
float ramp(float p) {
    const float total = RAMP_CURVE / 2 + (1 - RAMP_CURVE);  // in units of the final slope
    float a = p < RAMP_CURVE ? p * p / (2 * RAMP_CURVE) : RAMP_CURVE / 2 + (p - RAMP_CURVE);
    return a / total;
}

float feature_length(const CourseFeature& f) {
    float len = 0;
    for (const CourseStretch& st : f.stretch) len += st.length;
    return len;
}

// Centripetal Catmull-Rom through the points, resampled every MKCOURSE_STEP feet.
void sample_path(CoursePath& p, const Point* pts, size_t n, bool closed) {
    auto pt = [&](long i) -> Point {
        if (closed) return pts[size_t(((i % long(n)) + long(n)) % long(n))];
        return pts[size_t(std::clamp(i, 0L, long(n) - 1))];
    };
    std::vector<Point> dense;
    long segs = closed ? long(n) : long(n) - 1;
    for (long i = 0; i < segs; i++) {
        Point p0 = pt(i - 1), p1 = pt(i), p2 = pt(i + 1), p3 = pt(i + 2);
        if (!closed && i == 0) p0 = {2 * p1.x - p2.x, 2 * p1.z - p2.z};
        if (!closed && i == segs - 1) p3 = {2 * p2.x - p1.x, 2 * p2.z - p1.z};
        auto tj = [](Point a, Point b) { return std::sqrt(std::hypot(b.x - a.x, b.z - a.z)); };
        float t0 = 0, t1 = t0 + tj(p0, p1), t2 = t1 + tj(p1, p2), t3 = t2 + tj(p2, p3);
        for (int k = 0; k < 200; k++) {
            float t = t1 + (t2 - t1) * float(k) / 200;
            auto L = [](Point a, Point b, float ta, float tb, float t) {
                float w = (t - ta) / (tb - ta);
                return Point{a.x + (b.x - a.x) * w, a.z + (b.z - a.z) * w};
            };
            Point a1 = L(p0, p1, t0, t1, t), a2 = L(p1, p2, t1, t2, t), a3 = L(p2, p3, t2, t3, t);
            Point b1 = L(a1, a2, t0, t2, t), b2 = L(a2, a3, t1, t3, t);
            dense.push_back(L(b1, b2, t1, t2, t));
        }
    }
    if (closed) dense.push_back(dense.front());
    else dense.push_back(pts[n - 1]);
    // resample by arc length
    std::vector<float> acc(dense.size(), 0);
    for (size_t i = 1; i < dense.size(); i++)
        acc[i] = acc[i - 1] + std::hypot(dense[i].x - dense[i - 1].x, dense[i].z - dense[i - 1].z);
    float total = acc.back();
    size_t count = size_t(std::lround(total / MKCOURSE_STEP));
    float step = total / float(count);
    p.s.clear();
    p.closed = closed;
    p.length = total;
    size_t j = 0;
    for (size_t k = 0; k < count + (closed ? 0 : 1); k++) {
        float s = step * float(k);
        while (j + 2 < acc.size() && acc[j + 1] < s) j++;
        float w = acc[j + 1] > acc[j] ? (s - acc[j]) / (acc[j + 1] - acc[j]) : 0;
        CourseSample cs{};
        cs.x = mk_lerp(dense[j].x, dense[j + 1].x, w);
        cs.z = mk_lerp(dense[j].z, dense[j + 1].z, w);
        cs.s = s;
        p.s.push_back(cs);
    }
}

long wrap(const CoursePath& p, long i) {
    long n = long(p.s.size());
    if (p.closed) return ((i % n) + n) % n;
    return std::clamp(i, 0L, n - 1);
}

// Values per sample averaged along the path with a triangle window of w samples each side.
std::vector<float> smooth_along(const CoursePath& p, const std::vector<float>& v, long w) {
    std::vector<float> out(v.size());
    for (long i = 0; i < long(v.size()); i++) {
        float sum = 0, ws = 0;
        for (long j = -w; j <= w; j++) {
            float wt = float(w + 1 - std::labs(j));
            sum += v[size_t(wrap(p, i + j))] * wt;
            ws += wt;
        }
        out[size_t(i)] = sum / ws;
    }
    return out;
}

// Directions, curvature and berm strength from the sampled centreline.
void derive_turns(CoursePath& p) {
    long n = long(p.s.size());
    for (long i = 0; i < n; i++) {
        const CourseSample &a = p.s[size_t(wrap(p, i - 2))], &b = p.s[size_t(wrap(p, i + 2))];
        float dx = b.x - a.x, dz = b.z - a.z, l = std::hypot(dx, dz);
        p.s[size_t(i)].tx = dx / l;
        p.s[size_t(i)].tz = dz / l;
    }
    std::vector<float> raw(static_cast<size_t>(n));
    const long k = 4;  // curvature over 16 ft
    for (long i = 0; i < n; i++) {
        const CourseSample &a = p.s[size_t(wrap(p, i - k))], &b = p.s[size_t(wrap(p, i + k))];
        float cross = a.tx * b.tz - a.tz * b.tx;
        float dot = a.tx * b.tx + a.tz * b.tz;
        raw[size_t(i)] = std::atan2(cross, dot) / (2 * k * MKCOURSE_STEP);
    }
    // smooth the curvature along the path (about 40 ft) so berms build up and fade
    std::vector<float> curv = smooth_along(p, raw, 10);
    for (long i = 0; i < n; i++) {
        float c = curv[size_t(i)];
        p.s[size_t(i)].curv = c;
        // full berm from a 70 ft radius on, none above 250 ft
        p.s[size_t(i)].bank = mk_smooth(1.0f / 250, 1.0f / 70, std::fabs(c));
    }
}

// The surface follows the ground at the centreline, smoothed along the path so
// that the rolling ground gives gentle climbs and no bumps.
void derive_base(CoursePath& p, float window) {
    long n = long(p.s.size());
    std::vector<float> g(static_cast<size_t>(n));
    for (long i = 0; i < n; i++) g[size_t(i)] = mkcourse_ground(p.s[size_t(i)].x, p.s[size_t(i)].z, 0);
    std::vector<float> base = smooth_along(p, g, long(window / MKCOURSE_STEP));
    for (long i = 0; i < n; i++) p.s[size_t(i)].base = base[size_t(i)];
}

// Turns the loop so that sample 0 lies at the finish line.
void start_at(CoursePath& p, Point at) {
    CourseNearest nb = mkcourse_nearest(p, at.x, at.z);
    std::rotate(p.s.begin(), p.s.begin() + nb.index, p.s.end());
    for (size_t i = 0; i < p.s.size(); i++) p.s[i].s = float(i) * (p.length / float(p.s.size()));
}

float cyclic_gap(float a, float b, float len) {
    float d = std::fabs(a - b);
    return std::min(d, len - d);
}

}  // namespace

float mkcourse_ground(float x, float z, float dist_course) {
    float g = 9.0f * std::sin(x * 0.0043f + 1.3f) * std::cos(z * 0.0037f - 0.4f) +
              5.0f * std::sin((x * 0.6f + z * 0.8f) * 0.006f + 2.1f) +
              6.0f * (mkio_fbm(x / 260.0f, z / 260.0f, 11, 3) - 0.5f);
    // mounds and banks for the spectators where the course is far away
    float far = mk_smooth(70, 320, dist_course);
    g += far * (4.0f + 12.0f * mkio_fbm(x / 340.0f, z / 340.0f, 23, 3));
    // banks and wooded hills rising toward the border hide the end of the ground
    auto bank = [](float v) {
        float edge = std::min(v, MK_EXTENT - v);
        return mk_smooth(0, 1, (MK_BORDER_RISE_FROM - edge) / (MK_BORDER_RISE_FROM - 20));
    };
    float bx = bank(x), bz = bank(z);
    float rise = 1 - (1 - bx) * (1 - bz);
    g += rise * (34.0f + 22.0f * mkio_fbm(x / 180.0f, z / 180.0f, 31, 3));
    return g;
}

float mkcourse_feature_height(const CourseFeature& f, float u) {
    float v = u + f.lead, h = 0, at = 0;
    if (v <= 0) return 0;
    for (const CourseStretch& st : f.stretch) {
        if (st.length <= 0) break;
        if (v <= at + st.length) {
            float p = (v - at) / st.length;
            switch (st.shape) {
            case SHAPE_FACE: return h + (st.to - h) * ramp(p);
            case SHAPE_LAND: return st.to + (h - st.to) * ramp(1 - p);
            case SHAPE_EASE: return h + (st.to - h) * smooth01(p);
            case SHAPE_FLAT: return st.to;
            }
        }
        at += st.length;
        h = st.to;
    }
    return 0;
}

float mkcourse_flight(const Course& c, const CourseFeature& f, float speed) {
    const CoursePath& p = c.loop;
    float step = p.length / float(p.s.size());
    auto height = [&](float s) {
        float k = s / step;
        long i = long(std::floor(k));
        float w = k - float(i);
        float a = mkcourse_surface(p, size_t(wrap(p, i)), 0), b = mkcourse_surface(p, size_t(wrap(p, i + 1)), 0);
        return a + (b - a) * w;
    };
    float y0 = height(f.s);
    float slope = (y0 - height(f.s - 0.5f)) / 0.5f;
    float cos_a = 1 / std::sqrt(1 + slope * slope);
    float vx = speed * cos_a, vy = speed * slope * cos_a;
    for (float x = 0.25f; x < 400; x += 0.25f) {
        float t = x / vx;
        float y = y0 + vy * t - 16 * t * t;
        if (y <= height(f.s + x)) return x;
    }
    return 400;
}

CourseNearest mkcourse_nearest(const CoursePath& p, float x, float z) {
    CourseNearest best;
    // coarse pass, then refine around the coarse best
    const size_t coarse = 4;
    for (size_t i = 0; i < p.s.size(); i += coarse) {
        float dx = x - p.s[i].x, dz = z - p.s[i].z, d2 = dx * dx + dz * dz;
        if (d2 < best.dist2) {
            best.dist2 = d2;
            best.index = long(i);
        }
    }
    long c = best.index;
    for (long j = -long(coarse); j <= long(coarse); j++) {
        long i = p.closed ? wrap(p, c + j) : c + j;
        if (i < 0 || i >= long(p.s.size())) continue;
        float dx = x - p.s[size_t(i)].x, dz = z - p.s[size_t(i)].z, d2 = dx * dx + dz * dz;
        if (d2 < best.dist2) {
            best.dist2 = d2;
            best.index = i;
        }
    }
    const CourseSample& s = p.s[size_t(best.index)];
    best.d = (x - s.x) * -s.tz + (z - s.z) * s.tx;
    // beyond the ends of an open path the whole distance counts, not the side offset
    bool end = !p.closed && (best.index == 0 || best.index == long(p.s.size()) - 1);
    if (end && std::fabs((x - s.x) * s.tx + (z - s.z) * s.tz) > MKCOURSE_STEP)
        best.d = std::copysign(std::sqrt(best.dist2), best.d);
    return best;
}

float mkcourse_distance(const Course& c, float x, float z) {
    float a = mkcourse_nearest(c.loop, x, z).dist2, b = mkcourse_nearest(c.spur, x, z).dist2;
    return std::sqrt(std::min(a, b));
}

float mkcourse_dirt_reach(const CourseSample& s, float d) {
    bool outside = (s.curv > 0) ? d < 0 : d > 0;
    return s.hw + (outside ? BERM_LIP * s.bank : 0);
}

int mkcourse_on_dirt(const Course& c, float x, float z, float margin) {
    for (const CoursePath* p : {&c.loop, &c.spur}) {
        CourseNearest nb = mkcourse_nearest(*p, x, z);
        const CourseSample& s = p->s[size_t(nb.index)];
        if (std::fabs(nb.d) <= mkcourse_dirt_reach(s, nb.d) + margin) return 1;
    }
    return 0;
}

float mkcourse_surface(const CoursePath& p, size_t i, float d) {
    const CourseSample& s = p.s[i];
    float h = s.base + s.profile;
    if (s.bank > 0) {
        float out = s.curv > 0 ? -d : d;  // offset toward the outside of the turn
        float t = mk_clampf((out + s.hw) / (2 * s.hw), 0, 1);
        h += s.bank * BERM_HEIGHT * ramp(mk_clampf((t - BERM_FLAT) / (1 - BERM_FLAT), 0, 1));
    }
    return h;
}

int mkcourse_build(Course& c) {
    sample_path(c.loop, LOOP_POINTS, sizeof LOOP_POINTS / sizeof LOOP_POINTS[0], true);
    start_at(c.loop, FINISH_LINE);
    sample_path(c.spur, SPUR_POINTS, sizeof SPUR_POINTS / sizeof SPUR_POINTS[0], false);
    derive_turns(c.loop);
    derive_turns(c.spur);
    for (auto& s : c.loop.s) s.hw = LOOP_HW;
    for (auto& s : c.spur.s) {
        float t = mk_smooth(SPUR_FUNNEL_FROM, c.spur.length, s.s);
        s.hw = mk_lerp(SPUR_GATE_HW, SPUR_END_HW, t);
        s.bank = 0;  // the start straight is flat across its whole width
    }
    derive_base(c.loop, 80);
    derive_base(c.spur, 200);  // a steady start straight
    c.spur_gate_s = SPUR_GATE_S;

    // The start straight runs into the loop: its surface meets the loop's there.
    const CourseSample& end = c.spur.s.back();
    CourseNearest join = mkcourse_nearest(c.loop, end.x, end.z);
    c.merge_s = c.loop.s[size_t(join.index)].s;
    float join_base = c.loop.s[size_t(join.index)].base;
    for (auto& s : c.spur.s) s.base = mk_lerp(s.base, join_base, mk_smooth(c.spur.length * 0.3f, c.spur.length, s.s));

    // Jumps, rhythm section and rollers.
    c.features.assign(std::begin(FEATURES), std::end(FEATURES));
    const float step = c.loop.length / float(c.loop.s.size());
    for (auto& f : c.features) {
        CourseNearest nb = mkcourse_nearest(c.loop, f.x, f.z);
        f.s = c.loop.s[size_t(nb.index)].s;
        f.start = f.s - f.lead;
        f.end = f.start + feature_length(f);
        f.jump = f.kind == FEATURE_TABLETOP || f.kind == FEATURE_DOUBLE || f.kind == FEATURE_STEPUP;
        f.blind = f.jump;
        for (const CourseStretch& st : f.stretch) f.height = std::max(f.height, st.to);
        for (auto& s : c.loop.s) {
            float u = s.s - f.s;
            if (u > c.loop.length / 2) u -= c.loop.length;
            if (u < -c.loop.length / 2) u += c.loop.length;
            s.profile = std::max(s.profile, mkcourse_feature_height(f, u));
        }
        for (float at = f.start - 10; at <= f.end + 10; at += step) {
            const CourseSample& s = c.loop.s[size_t(wrap(c.loop, long(std::lround(at / step))))];
            float limit = f.jump ? JUMP_MAX_CURVATURE : f.kind == FEATURE_RHYTHM ? RHYTHM_MAX_CURVATURE : 1;
            if (std::fabs(s.curv) > limit) {
                std::fprintf(stderr, "rutline-mkdata: %s stands on a bend (radius %.0f ft at %.0f ft)\n", f.name,
                             double(1 / std::fabs(s.curv)), double(at - f.start));
                return 0;
            }
        }
    }
    // The take-off speed of every jump: the one that lands at the aim, found by bisection.
    for (auto& f : c.features) {
        if (!f.jump) continue;
        LandingZone z = landing_zone(f);
        f.land_from = z.from;
        f.land_to = z.to;
        float lo = 10, hi = 120;
        for (int k = 0; k < 40; k++) {
            float mid = (lo + hi) / 2;
            (mkcourse_flight(c, f, mid) < z.aim ? lo : hi) = mid;
        }
        f.speed = (lo + hi) / 2;
        float a = mkcourse_flight(c, f, f.speed * 0.95f), b = mkcourse_flight(c, f, f.speed * 1.05f);
        if (a < z.from || b > z.to) {
            std::fprintf(stderr, "rutline-mkdata: %s lands at %.0f .. %.0f ft at 95 .. 105%% of %.0f ft/s, outside %.0f .. %.0f ft\n",
                         f.name, double(a), double(b), double(f.speed), double(z.from), double(z.to));
            return 0;
        }
    }

    // Checkpoints: the finish line, then evenly along the loop.
    int count = int(std::lround(c.loop.length / CHECKPOINT_SPACING));
    for (int k = 0; k < count; k++) {
        size_t i = size_t(std::lround(float(k) * float(c.loop.s.size()) / float(count))) % c.loop.s.size();
        const CourseSample& s = c.loop.s[i];
        CourseCheckpoint cp{s.x, 0, s.z, s.tx, s.tz, s.hw + CHECKPOINT_MARGIN, s.s};
        cp.y = mkcourse_surface(c.loop, i, 0);
        c.checkpoints.push_back(cp);
    }
    // A checkpoint's disc may not reach any other part of the course.
    for (size_t k = 0; k < c.checkpoints.size(); k++) {
        const CourseCheckpoint& cp = c.checkpoints[k];
        for (const CoursePath* p : {&c.loop, &c.spur}) {
            for (const auto& s : p->s) {
                if (p == &c.loop && cyclic_gap(s.s, cp.s, c.loop.length) < 3 * cp.radius) continue;
                if (p == &c.spur && std::sqrt(mkcourse_nearest(c.loop, s.x, s.z).dist2) < c.loop.s[0].hw) continue;
                float dist = std::hypot(s.x - cp.x, s.z - cp.z);
                if (dist < cp.radius + s.hw + 4) {
                    std::fprintf(stderr, "rutline-mkdata: checkpoint %zu at (%.0f, %.0f) reaches the course at (%.0f, %.0f)\n",
                                 k, cp.x, cp.z, s.x, s.z);
                    return 0;
                }
            }
        }
    }
    // Lap lists: the first lap from where the start straight joins, every lap ends at the finish.
    for (size_t k = 1; k < c.checkpoints.size(); k++) {
        c.normal_lap.push_back(int(k));
        if (c.checkpoints[k].s > c.merge_s + 10) c.first_lap.push_back(int(k));
    }
    c.normal_lap.push_back(0);
    c.first_lap.push_back(0);

    // The 40 places side by side behind the gate line, place 0 on the riders' left.
    size_t gi = size_t(std::lround(SPUR_GATE_S / (c.spur.length / float(c.spur.s.size() - 1))));
    const CourseSample& g = c.spur.s[gi];
    for (int k = 0; k < MK_START_PLACES; k++) {
        float off = (float(k) - (MK_START_PLACES - 1) / 2.0f) * MK_START_SPACING;
        c.start[k].x = g.x - g.tz * off - 3 * g.tx;
        c.start[k].z = g.z + g.tx * off - 3 * g.tz;
        c.start[k].heading = std::atan2(-g.tx, -g.tz);
    }
    return 1;
}

std::vector<float> mkcourse_speeds(const Course& c) {
    const CoursePath& p = c.loop;
    size_t n = p.s.size();
    const float top = 90, accel = 14, brake = 24;
    std::vector<float> v(n);
    for (size_t i = 0; i < n; i++) {
        float grip = 28 + 14 * p.s[i].bank;  // ft/s^2 sideways, berms hold more
        float k = std::fabs(p.s[i].curv);
        v[i] = k > 0 ? std::min(top, std::sqrt(grip / k)) : top;
    }
    // two rounds each way settle the closed loop
    float ds = p.length / float(n);
    for (int round = 0; round < 2; round++) {
        for (size_t i = 1; i <= n; i++) v[i % n] = std::min(v[i % n], std::sqrt(v[i - 1] * v[i - 1] + 2 * accel * ds));
        for (size_t i = n; i-- > 0;) v[i] = std::min(v[i], std::sqrt(v[(i + 1) % n] * v[(i + 1) % n] + 2 * brake * ds));
    }
    return v;
}

float mkcourse_lap_seconds(const Course& c) {
    std::vector<float> v = mkcourse_speeds(c);
    float ds = c.loop.length / float(v.size()), t = 0;
    for (float x : v) t += ds / x;
    return t;
}
