// Racing lines of "brackmoor" for the three robot skills, computed from the
// course: lanes at fixed offsets from the centreline, ridden at the speed a
// rider of that skill can hold (cornering grip, berms holding more, limits
// on accelerating and braking), sampled every quarter second as the game
// records a rider, cut at the real timing gates and written by the game's
// own line writer.  The first lap starts from each starting-gate place.
#include "tools/mkdata/lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "race/demo.h"
#include "race/lines.h"
#include "race/menu_values.h"
#include "race/race.h"
#include "race/standings.h"
#include "race/world.h"
#include "resources/fs.h"
#include "resources/stream.h"
#include "track/gates.h"
#include "track/track.h"

namespace {

constexpr float LANES[] = {-10, -6, -2, 2, 6, 10};
constexpr size_t LANE_COUNT = sizeof LANES / sizeof LANES[0];
constexpr float SAMPLE_SECONDS = 0.25f;
constexpr float FRAME_HEIGHT = 2.0f;      // frame body above the ground
constexpr float WAIT_SECONDS = 14.0f;     // race reset to the gate drop, on average
constexpr float TICKS = 128.0f;
constexpr int DEMO_ROBOTS = 6;
// Two laps, so that the demo shows a normal lap and its segment into the finish.
constexpr int DEMO_LAPS = 2;
constexpr float DEMO_MAX_SECONDS = 600;

struct Skill {
    const char* file;
    float pace;  // share of the grip and top speed a fast rider uses
};
constexpr Skill SKILLS[] = {{"lines_novice", 0.62f}, {"lines_amateur", 0.72f}, {"lines_expert", 0.82f}};

// One point of a route every course sample (2 ft).
struct RoutePoint {
    float x, y, z;
    float curv;  // of the lane, > 0 turning right
    float berm;  // 0..1 berm strength
    float bank;  // angle of the ground across the lane, rising toward the outside of the turn (radians)
    float s;     // arc length on the loop, -1 on the start straight
    float v;     // planned speed
    bool air;    // the wheels are off the ground here
};

// Lean from the ground's normal in a turn at pace 1 (radians): 36 degrees;
// further the swingarm touches the ground.
constexpr float LEAN_FROM_GROUND = 0.63f;
// Through the rhythm section, slowly enough to roll over each bump.
constexpr float RHYTHM_SPEED = 26;
// Over rollers, slowly enough not to be thrown.
constexpr float ROLLER_SPEED = 38;
// A bike climbing a take-off face loses more than gravity takes (tyre drag,
// the suspension taking the curve): the robots, measured, about twice as
// much. Where the run-up allows, the line comes in that much faster.
constexpr float FACE_LOSS = 2.2f;
// Crests off the features: their curvature is measured over this many
// samples each side, and the line stays this far below the take-off speed.
constexpr size_t CREST_SPAN = 2;
constexpr float CREST_MARGIN = 0.8f;
// Feet past a jump's end over which a landed bike brakes at half the rate.
constexpr float LANDING_SETTLE = 20;
// Feet before a jump's face from which the take-off speed is held.
constexpr float JUMP_RUN_UP = 40;

RoutePoint lane_point(const CoursePath& p, size_t i, float off, float loop_s) {
    const CourseSample& c = p.s[i];
    RoutePoint r;
    r.x = c.x - c.tz * off;
    r.z = c.z + c.tx * off;
    r.y = mkcourse_surface(p, i, off) + FRAME_HEIGHT;
    float k = c.curv;
    float den = 1 - off * k;
    r.curv = den > 0.05f ? k / den : k / 0.05f;
    // the ground's slope across the lane, toward the outside of the turn
    float out = c.curv > 0 ? -1.0f : 1.0f;
    float rise = (mkcourse_surface(p, i, off + out) - mkcourse_surface(p, i, off - out)) / 2;
    r.bank = std::atan(rise);
    r.berm = c.bank;
    r.s = loop_s;
    r.v = 0;
    r.air = false;
    return r;
}

// Speeds: the cornering limit, then accelerating forward and braking backward.
void plan_speeds(const Course& c, std::vector<RoutePoint>& r, float pace, bool closed, float v_start, float v_end) {
    const float top = 108 * pace, accel = 14 * pace, brake = 22 * pace;
    size_t n = r.size();
    for (auto& p : r) {
        // berms hold more, but no lane leans further from the ground's
        // normal than the skill dares (the inside of a berm is nearly flat)
        float lean = LEAN_FROM_GROUND * pace + p.bank;
        float grip = std::min((28 + 14 * p.berm) * pace * pace, 32 * std::tan(std::min(lean, 1.0f)));
        float k = std::fabs(p.curv);
        p.v = k > 0 ? std::min(top, std::sqrt(grip / k)) : top;
        if (p.s < 0) continue;
        for (const CourseFeature& f : c.features)
            if (f.jump && p.s >= f.start - JUMP_RUN_UP && p.s <= f.s) {
                // Every skill jumps at the speed that lands it: up the face the
                // line slows as a bike rolling to the lip at that speed would.
                float climb = std::max(0.0f, mkcourse_feature_height(f, 0) - mkcourse_feature_height(f, p.s - f.s));
                p.v = std::min(p.v, std::sqrt(f.speed * f.speed + 64 * FACE_LOSS * climb));
            }
            else if (f.kind == FEATURE_RHYTHM && p.s >= f.start - 20 && p.s <= f.end)
                p.v = std::min(p.v, RHYTHM_SPEED);
            else if (f.kind == FEATURE_ROLLER && p.s >= f.start - 10 && p.s <= f.end)
                p.v = std::min(p.v, ROLLER_SPEED);
    }
    auto ds = [&](size_t a, size_t b) { return std::hypot(r[b].x - r[a].x, r[b].z - r[a].z); };
    // Away from the features a line keeps its wheels on the ground: over a
    // crest (a berm's edge, a bank) it stays below the speed at which the
    // ground falls away faster than gravity pulls the bike down.
    auto on_feature = [&](float s) {
        for (const CourseFeature& f : c.features)
            if (s >= 0 && s >= f.start - JUMP_RUN_UP && s <= f.end) return true;
        return false;
    };
    std::vector<float> crest_cap(n, top);
    for (size_t i = 0; i < n; i++) {
        if ((!closed && (i < CREST_SPAN || i + CREST_SPAN >= n)) || on_feature(r[i].s)) continue;
        size_t a = (i + n - CREST_SPAN) % n, b = (i + CREST_SPAN) % n;
        float d1 = ds(a, i), d2 = ds(i, b);
        if (d1 < 0.5f || d2 < 0.5f) continue;
        float k = ((r[b].y - r[i].y) / d2 - (r[i].y - r[a].y) / d1) / (0.5f * (d1 + d2));
        if (k < 0) crest_cap[i] = CREST_MARGIN * std::sqrt(32 / -k);
    }
    for (size_t i = 0; i < n; i++) r[i].v = std::min(r[i].v, crest_cap[i]);
    // No braking in the air, and only half of it while the bike settles on
    // a landing: a turn after a jump is braked for on the ground beyond it.
    std::vector<float> landed(n, 1);
    for (size_t i = 0; i < n; i++)
        for (const CourseFeature& f : c.features)
            if (f.jump && r[i].s >= f.s && r[i].s <= f.end + LANDING_SETTLE)
                landed[i] = r[i].s < f.s + f.land_from ? 0.05f : 0.5f;
    for (int round = 0; round < (closed ? 2 : 1); round++) {
        if (!closed) r[0].v = std::min(r[0].v, v_start);
        for (size_t i = 1; i <= (closed ? n : n - 1); i++) {
            size_t a = i - 1, b = i % n;
            r[b].v = std::min(r[b].v, std::sqrt(r[a].v * r[a].v + 2 * accel * ds(a, b)));
        }
        if (!closed) r[n - 1].v = std::min(r[n - 1].v, v_end);
        for (size_t i = closed ? n : n - 1; i-- > 0;) {
            size_t b = (i + 1) % n;
            r[i].v = std::min(r[i].v, std::sqrt(r[b].v * r[b].v + 2 * brake * landed[i] * ds(i, b)));
        }
    }
    // A standing start still moves: the first metre of the route at walking pace.
    for (auto& p : r) p.v = std::max(p.v, 3.0f);
}

// Where the planned speed throws the bike off the ground: a point mass
// leaves the ground where it falls away faster than gravity pulls it down,
// and lands where its parabola meets the ground again.
void fly(std::vector<RoutePoint>& r, bool closed) {
    size_t n = r.size();
    std::vector<float> ground(n);
    for (size_t i = 0; i < n; i++) ground[i] = r[i].y - FRAME_HEIGHT;
    float y = ground[0], vy = 0;
    bool air = false;
    size_t steps = closed ? 2 * n : n - 1;
    for (size_t k = 0; k < steps; k++) {
        size_t i = k % n, j = (k + 1) % n;
        float ds = std::hypot(r[j].x - r[i].x, r[j].z - r[i].z);
        float v = std::max(r[i].v, 1.0f);
        float dt = ds / v;
        if (!air) vy = (ground[j] - ground[i]) / std::max(dt, 1e-4f);
        float next = (air ? y : ground[i]) + vy * dt - 16 * dt * dt;
        if (!air && k > 0) {
            size_t h = (k - 1) % n;
            float rise = (ground[i] - ground[h]) / std::max(std::hypot(r[i].x - r[h].x, r[i].z - r[h].z) / v, 1e-4f);
            next = ground[i] + rise * dt - 16 * dt * dt;
            if (next > ground[j] + 0.1f) {
                air = true;
                vy = rise;
            }
        }
        if (air) {
            vy -= 32 * dt;
            if (next <= ground[j]) {
                air = false;
                y = ground[j];
            } else {
                y = next;
            }
        } else {
            y = ground[j];
        }
        if (k + 1 >= (closed ? n : 0)) {
            r[j].air = air;
            r[j].y = y + FRAME_HEIGHT;
        }
    }
}

// The route sampled every quarter second: points and the time at each.
struct Timed {
    std::vector<LinePoint> points;
    std::vector<float> s;     // loop arc length of each point (-1 before the loop)
    std::vector<float> time;  // seconds from the route's start
};

Timed sample(const std::vector<RoutePoint>& r, size_t laps_of_closed) {
    Timed t;
    size_t n = r.size();
    size_t total = laps_of_closed ? n * laps_of_closed : n - 1;
    float clock = 0, next = 0;
    for (size_t i = 0; i < total; i++) {
        const RoutePoint& a = r[i % n];
        const RoutePoint& b = r[(i + 1) % n];
        float d = std::hypot(b.x - a.x, b.z - a.z);
        float dt = d / std::max(0.5f * (a.v + b.v), 1.0f);
        while (next <= clock + dt) {
            float u = dt > 0 ? (next - clock) / dt : 0;
            float v = a.v + (b.v - a.v) * u;
            float curv = a.curv + (b.curv - a.curv) * u;
            LinePoint p{a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u,
                        (u < 0.5f ? a.air : b.air) ? -v : v, -std::atan(v * v * curv / 32)};
            t.points.push_back(p);
            float s = a.s < 0 ? -1 : a.s + (b.s < a.s ? 0 : (b.s - a.s) * u);
            t.s.push_back(s);
            t.time.push_back(next);
            next += SAMPLE_SECONDS;
        }
        clock += dt;
    }
    return t;
}

// Time at which the route reaches loop arc length s_gate after point `from`.
struct Cut {
    size_t end;  // first point past the gate
    float time;
};

Cut cut_at(const Timed& t, size_t from, float s_gate, bool finish) {
    for (size_t i = from; i < t.points.size(); i++) {
        float s = t.s[i];
        bool past = finish ? (i > from && s >= 0 && i > 0 && t.s[i - 1] > s + 100) : (s >= s_gate);
        if (past) return {i, t.time[i]};
    }
    return {t.points.size(), t.time.empty() ? 0 : t.time.back()};
}

void store(LineCacheEntry& e, const Timed& t, size_t from, size_t to, int rec, int rec2) {
    lines_entry_clear(&e);
    size_t n = to > from ? to - from : 0;
    if (n < 3) return;
    e.points = static_cast<LinePoint*>(std::malloc(n * sizeof(LinePoint)));
    std::copy(t.points.begin() + long(from), t.points.begin() + long(to), e.points);
    e.count = int(n);
    e.rec_time = rec;
    e.rec_time2 = rec2;
    e.id = ++lines_next_id;
}

// Loop route of one lane, starting at the finish line.
std::vector<RoutePoint> loop_route(const Course& c, float off) {
    std::vector<RoutePoint> r;
    for (size_t i = 0; i < c.loop.s.size(); i++) r.push_back(lane_point(c.loop, i, off, c.loop.s[i].s));
    return r;
}

// First-lap route from a gate place: the start straight, its lateral
// offset narrowing with the funnel into lane `off`, then the loop from the
// join to the finish.
std::vector<RoutePoint> start_route(const Course& c, int place, float off) {
    std::vector<RoutePoint> r;
    const CoursePath& sp = c.spur;
    float gate_off = (float(place) - (MK_START_PLACES - 1) / 2.0f) * MK_START_SPACING;
    float step = sp.length / float(sp.s.size() - 1);
    size_t first = size_t(std::max(0.0f, (c.spur_gate_s - 3) / step));
    float gate_hw = sp.s[first].hw, end_hw = sp.s.back().hw;
    for (size_t i = first; i < sp.s.size(); i++) {
        float f = std::clamp((sp.s[i].hw - end_hw) / std::max(gate_hw - end_hw, 1.0f), 0.0f, 1.0f);
        float o = off + (gate_off - off) * f * f * (3 - 2 * f);
        r.push_back(lane_point(sp, i, o, -1));
    }
    CourseNearest join = mkcourse_nearest(c.loop, sp.s.back().x, sp.s.back().z);
    size_t j0 = size_t(std::max(join.index, 0L)) + 2;
    for (size_t i = j0; i < c.loop.s.size(); i++) r.push_back(lane_point(c.loop, i, off, c.loop.s[i].s));
    // Close on the finish line itself.
    RoutePoint fin = lane_point(c.loop, 0, off, 0);
    r.push_back(fin);
    return r;
}

int ticks(float seconds) { return int(seconds * TICKS); }

// 1 when the route reaches every jump's face at least at the speed that
// rolls it up to the lip at its take-off speed; the approach must leave
// room to get there.
int reaches_take_off_speeds(const Course& c, const std::vector<RoutePoint>& r, float pace) {
    int ok = 1;
    for (const CourseFeature& f : c.features) {
        if (!f.jump) continue;
        float need = std::sqrt(f.speed * f.speed + 64 * mkcourse_feature_height(f, 0));
        for (size_t i = 0; i + 1 < r.size(); i++) {
            if (r[i].s < 0 || !(r[i].s <= f.start && r[i + 1].s > f.start)) continue;
            if (r[i].v < need * 0.98f) {
                std::fprintf(stderr, "rutline-mkdata: at pace %.2f the line reaches %s at %.0f ft/s, not %.0f\n",
                             double(pace), f.name, double(r[i].v), double(need));
                ok = 0;
            }
        }
    }
    return ok;
}

int build(const Course& c, float pace) {
    int ok = 1;
    size_t a = c.first_lap.size(), b = c.normal_lap.size();
    lines_clear_all();
    std::vector<float> lap_first_seg(LANE_COUNT);  // normal lap's first segment time per lane
    std::vector<float> lane_finish_speed(LANE_COUNT);

    for (size_t l = 0; l < LANE_COUNT; l++) {
        std::vector<RoutePoint> r = loop_route(c, LANES[l]);
        plan_speeds(c, r, pace, true, 0, 0);
        ok &= reaches_take_off_speeds(c, r, pace);
        fly(r, true);
        lane_finish_speed[l] = r[0].v;
        Timed t = sample(r, 2);  // two laps: the second one's first point follows the first one's last
        // Normal-lap segment j ends at checkpoint normal_lap[j]; the lap starts at the finish.
        std::vector<Cut> cuts;
        size_t from = 0;
        for (size_t j = 0; j < b; j++) {
            int cp = c.normal_lap[j];
            Cut k = cut_at(t, from, c.checkpoints[size_t(cp)].s, cp == 0);
            cuts.push_back(k);
            from = k.end;
        }
        std::vector<float> seg_time(b);
        for (size_t j = 0; j < b; j++) seg_time[j] = cuts[j].time - (j ? cuts[j - 1].time : 0);
        lap_first_seg[l] = seg_time[0];
        for (size_t j = 0; j < b; j++) {
            size_t begin = j ? cuts[j - 1].end : 0;
            store(lines_segment(a + j)[l], t, begin, cuts[j].end, ticks(seg_time[j]),
                  ticks(seg_time[j] + seg_time[(j + 1) % b]));
        }
    }

    for (int place = 0; place < MK_START_PLACES; place++) {
        size_t l = size_t(place) * LANE_COUNT / MK_START_PLACES;
        std::vector<RoutePoint> r = start_route(c, place, LANES[l]);
        plan_speeds(c, r, pace, false, 0, lane_finish_speed[l]);
        ok &= reaches_take_off_speeds(c, r, pace);
        fly(r, false);
        Timed t = sample(r, 0);
        std::vector<Cut> cuts;
        size_t from = 0;
        for (size_t j = 0; j < a; j++) {
            int cp = c.first_lap[j];
            Cut k = cp == 0 ? Cut{t.points.size(), t.time.empty() ? 0 : t.time.back()}
                            : cut_at(t, from, c.checkpoints[size_t(cp)].s, false);
            cuts.push_back(k);
            from = k.end;
        }
        for (size_t j = 0; j < a; j++) {
            float own = cuts[j].time - (j ? cuts[j - 1].time : -WAIT_SECONDS);
            float next = j + 1 < a ? cuts[j + 1].time - cuts[j].time : lap_first_seg[l];
            // Segment 0 has a line per place; later segments one per lane.
            LineCacheEntry* seg = lines_segment(j);
            size_t slot = j == 0 ? size_t(place) : l;
            if (j > 0 && seg[slot].count > 0) continue;
            size_t begin = j ? cuts[j - 1].end : 0;
            store(seg[slot], t, begin, cuts[j].end, ticks(own), ticks(own + next));
        }
    }
    return ok;
}

// The default demo: a two-lap race of robots on the lines just written,
// recorded by the game's own race code from the finished data folder.
int record_demo(const std::string& out) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(out + "/demos", ec);
    std::string home = (fs::temp_directory_path(ec) / "rutline-mkdata-XXXXXX").string();
    if (ec || !mkdtemp(home.data())) {
        std::fprintf(stderr, "rutline-mkdata: no temporary folder for the demo race\n");
        return 0;
    }
    setenv("RT_HOME", out.c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    fs_reset();
    if (!world_init_dynamics()) return 0;
    world_create();
    static const char* folders[] = {"brackmoor", nullptr};
    menu_values_one_track(folders);
    menu_skill.current = 1;
    lines_learn = 0;
    std::string demo = out + "/demos/default.rtdemo";
    demo_record_file = demo.c_str();
    int lineup[RACE_SLOTS] = {};
    for (int s = 0; s < DEMO_ROBOTS; s++) lineup[s] = GATE_ROBOT;
    world_tick_count = 0;
    race_reset(lineup, 0, 1, 0, DEMO_LAPS);
    int ok = demo_record_stream != nullptr;
    int limit = int(DEMO_MAX_SECONDS / world_tick_seconds);
    while (ok && !race_results_final && world_tick_count < limit) world_step();
    if (!race_results_final) {
        std::fprintf(stderr, "rutline-mkdata: the demo race did not finish\n");
        ok = 0;
    }
    race_free();
    track_unload();
    world_destroy();
    world_close_dynamics();
    demo_record_file = DEMO_DEFAULT_FILE;
    fs::remove_all(home, ec);
    return ok;
}

}  // namespace

size_t mklines_lane_count() { return LANE_COUNT; }

std::vector<MkPlanPoint> mklines_plan_loop(const Course& c, size_t skill, size_t lane) {
    std::vector<RoutePoint> r = loop_route(c, LANES[lane]);
    plan_speeds(c, r, SKILLS[skill].pace, true, 0, 0);
    std::vector<MkPlanPoint> out;
    for (const RoutePoint& p : r) out.push_back({p.x, p.z, p.s, p.v});
    return out;
}

int mklines_write(const std::string& out, const Course& c) {
    std::string track_dir = out + "/brackmoor";
    size_t a = c.first_lap.size(), b = c.normal_lap.size();
    gates_first_lap_real = a;
    gates_normal_lap_real = b;
    track_lines_create(a + b);
    int ok = 1;
    for (const Skill& k : SKILLS) {
        ok &= build(c, k.pace);
        std::string path = track_dir + "/" + k.file;
        Stream* s = stream_open(path.c_str(), "wb");
        if (!s) {
            std::fprintf(stderr, "rutline-mkdata: can't write '%s'\n", path.c_str());
            ok = 0;
            continue;
        }
        int written = lines_write_stream(s);
        if (!stream_close(s) || !written) {
            std::fprintf(stderr, "rutline-mkdata: error writing '%s'\n", path.c_str());
            ok = 0;
        }
    }
    track_lines_free();
    gates_first_lap_real = gates_normal_lap_real = 0;
    return ok && record_demo(out);
}
