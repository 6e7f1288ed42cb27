#include "race/autopilot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "race/autopilot_drive.h"
#include "race/bike.h"
#include "race/bike_control.h"
#include "race/lines.h"
#include "race/lines_plan.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/standings.h"
#include "race/world.h"
#include "resources/rng.h"
#include "resources/shape.h"
#include "resources/util.h"
#include "track/objects.h"
#include "track/terrain.h"

const AutopilotPersonality autopilot_personalities[AUTOPILOT_PERSONALITY_COUNT] = {
    {"empty", 0, 0, 0, 0, 0},
    {"pello", 0, 0, 1, 0.1f, 0.4f},
    {"zarvel", 2, 1, 10, 0.1f, 0.2f},
    {"quenn", 1, 0, 10, 0, 0.1f},
    {"tester", 3, 3, 1, 0.2f, 0.4f},
};

int autopilot_put_backs = 0;

void autopilot_set_personality(Bike* bike, const char* name) {
    for (int i = 1; i < AUTOPILOT_PERSONALITY_COUNT; i++)
        if (name && std::strcmp(autopilot_personalities[i].name, name) == 0) {
            bike->personality = i;
            return;
        }
    std::fprintf(stderr, "auto pilot personality '%s' not found\n", name ? name : "(null)");
    bike->personality = 1;
}

namespace {

constexpr size_t E = LINE_ENTRIES;
// A stuck robot is pushed toward its line and lifted this long after its
// last advance, and given a fresh place on its line after the longer time.
constexpr float AUTOPILOT_PUSH_SECONDS = 19;
constexpr float AUTOPILOT_FRESH_PLACE_SECONDS = 40;
// When the fresh place has not helped either, the robot is stood back up on
// its line this long after its last headway: an advance of its own that
// ends AUTOPILOT_HEADWAY_FEET or more from where it last made headway (two
// bikes locked together creep forward a foot at a time and would advance
// now and then for ever).
constexpr float AUTOPILOT_PUT_BACK_SECONDS = 60;
constexpr float AUTOPILOT_HEADWAY_FEET = 10;
// Two recovering bikes locked together drag each other along and never
// free themselves: after this long in touch one is stood back on its line
// (not before the fresh place has had its chance).
constexpr float AUTOPILOT_LOCKED_SECONDS = 60;

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

float uniform(void) { return float(rng_next() & 0x7fffffffu) * (1.0f / 2147483648.0f); }

void frame_pos(const Bike* b, float out[3]) {
    const dReal* p = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
    out[0] = float(p[0]), out[1] = float(p[1]), out[2] = float(p[2]);
}

void frame_forward(const Bike* b, float out[3]) {
    const dReal* r = dBodyGetRotation(b->bodies[BIKE_BODY_FRAME]);
    out[0] = -float(r[2]), out[1] = -float(r[6]), out[2] = -float(r[10]);
}

LinePoint* own(Bike* b, size_t i) { return grow_at<LinePoint>(&b->own_line, i); }

double dist3(const float c[3], const LinePoint& p) {
    double dx = double(p.x) - c[0], dy = double(p.y) - c[1], dz = double(p.z) - c[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The bike has made headway: the last resort's clock starts again here.
void made_headway(Bike* b) {
    float p[3];
    frame_pos(b, p);
    b->headway_tick = world_tick_count;
    b->headway_x = p[0], b->headway_z = p[2];
}

// Step 3: line_index runs ahead of the bike until its point is 60 ft away.
void advance(Bike* b) {
    size_t n = b->own_line.count;
    if (b->line_index < 0 || size_t(b->line_index) >= n) return;
    float p[3], fwd[3];
    frame_pos(b, p);
    const LinePoint* q = own(b, size_t(b->line_index));
    float dx = q->x - p[0], dz = q->z - p[2];
    float d2 = dx * dx + dz * dz;
    if (d2 >= 3600) return;
    if (d2 > 16 && b->line_index > 0) {
        const LinePoint* r = own(b, size_t(b->line_index) - 1);
        float sx = q->x - r->x, sz = q->z - r->z;
        frame_forward(b, fwd);
        if (sx * sx + sz * sz > 1 && sx * fwd[0] + sz * fwd[2] < 0) return;  // the line runs against the bike
    }
    b->line_index++;
    b->advance_tick = world_tick_count;
    float mx = p[0] - b->headway_x, mz = p[2] - b->headway_z;
    if (mx * mx + mz * mz >= AUTOPILOT_HEADWAY_FEET * AUTOPILOT_HEADWAY_FEET) made_headway(b);
    if (size_t(b->line_index) >= n) {
        grow_clear(&b->own_line);
        b->line_index = 0;
    }
    if (b->stuck_count > 0) b->stuck_count--;
}

int strategy_of(const Bike* b) {
    const AutopilotPersonality& pers = autopilot_personalities[b->personality];
    int lead = 0;
    if (race_standings_count >= 2 && race_standings[0].slot == b->slot) {
        const Bike* second = race_bikes[race_standings[1].slot];
        int p = race_standings[1].gates_passed - 1;
        if (second) {
            int t2 = race_gate_tick(second, p), t1 = race_gate_tick(b, p);
            if (t1 >= 1 && t2 >= 1 && t2 - t1 > 0) lead = t2 - t1;
        }
    }
    return float(lead) * world_tick_seconds <= pers.lead_threshold ? pers.near_strategy : pers.far_strategy;
}

// Step 4.2: how strongly the chain search and the plan favour each line.
void plan_weights(const Bike* b, int m, int strategy, float w[E]) {
    static int cost[E][E];
    unsigned char* choice = static_cast<unsigned char*>(xmalloc(lines_choice_layers() * E * E));
    lines_connect_search(choice, cost, m, 4, strategy);
    std::free(choice);
    int best[E];
    int least = LINES_NO_CHAIN;
    for (size_t a = 0; a < E; a++) {
        best[a] = LINES_NO_CHAIN;
        for (size_t j = 0; j < E; j++) best[a] = std::min(best[a], cost[a][j]);
        best[a] = std::max(best[a], 1);  // an untried chain costs nothing
        least = std::min(least, best[a]);
    }
    for (size_t a = 0; a < E; a++) w[a] = float(least) / float(best[a]);
    const LineCacheEntry* seg = lines_segment(size_t(m));
    float t = float(world_tick_count) * world_tick_seconds;
    if (strategy >= 0 && strategy <= 2 && lines_plans) {
        int id = lines_plans[size_t(strategy) * lines_segment_count + size_t(m)];
        float pull = clampf((t - 40) * 0.05f, 0, 1);
        for (size_t a = 0; a < E; a++)
            if (id != 0 && seg[a].count > 0 && seg[a].id == id) w[a] += (1 - w[a]) * pull;
    }
    if (m == 0)
        for (size_t a = 0; a < E; a++) w[a] = 0.8f + 0.2f * w[a];
    (void)b;
}

// Step 4.3: how well each line continues the robot's own line.
void continuity(Bike* b, const LineCacheEntry* seg, float c[E]) {
    size_t n = b->own_line.count;
    if (n < 3) {
        float p[3];
        frame_pos(b, p);
        for (size_t a = 0; a < E; a++) {
            c[a] = 0;
            if (seg[a].count <= 0) continue;
            double k = clampd((100 - dist3(p, seg[a].points[0])) / 96, 0, 1);
            c[a] = float(10 * k * k * k);
        }
        return;
    }
    float q[3];
    const LinePoint* last = own(b, n - 1);
    lines_circle_center(q, own(b, n - 3), own(b, n - 2), last);
    double r = dist3(q, *last);
    double s = std::fabs(double(last->speed));
    for (size_t a = 0; a < E; a++) {
        c[a] = 0;
        if (seg[a].count < 2) continue;
        double e0 = std::fabs(r - dist3(q, seg[a].points[0]));
        double e1 = std::fabs(r - dist3(q, seg[a].points[1]));
        double f0 = clampd((5 - e0) / 3.5, 0, 1), f1 = clampd((5 - e1) / 3.5, 0, 1);
        double v = std::fabs(double(seg[a].points[0].speed));
        // 1 up to |s|, 0 from 1.0625 |s| on (a standing end takes standing starts).
        double sf = s > 0 ? clampd((v - 1.0625 * s) / (s - 1.0625 * s), 0, 1) : (v <= 0 ? 1 : 0);
        double ff = f0 * f1;
        c[a] = float(sf * ff * ff * ff);
    }
}

// Step 4.7: a cubic from the old line into the new one, on the ground only.
void smooth_junction(Bike* b, size_t n) {
    size_t count = b->own_line.count;
    size_t bi = std::max(n >= 5 ? n - 5 : 0, size_t(std::max(b->line_index, 0)));
    if (bi >= n || n >= count) return;
    LinePoint p0 = *own(b, bi), p1 = *own(b, n);
    if (p0.speed < 0 || p1.speed < 0) return;
    float span = float(n - bi);
    float s[3], t0[3];
    if (bi == 0) {
        frame_pos(b, s);
        frame_forward(b, t0);
        for (float& x : t0) x *= 7.5f * float(n);
    } else {
        const LinePoint* prev = own(b, bi - 1);
        s[0] = p0.x, s[1] = p0.y, s[2] = p0.z;
        t0[0] = (p0.x - prev->x) * span, t0[1] = (p0.y - prev->y) * span, t0[2] = (p0.z - prev->z) * span;
    }
    const LinePoint* after = own(b, std::min(n + 1, count - 1));
    float e[3] = {p1.x, p1.y, p1.z};
    float t1[3] = {(after->x - p1.x) * span, (after->y - p1.y) * span, (after->z - p1.z) * span};
    for (size_t k = bi + 1; k < n; k++) {
        float u = float(k - bi) / span;
        LinePoint* q = own(b, k);
        float* out[3] = {&q->x, &q->y, &q->z};
        for (int i = 0; i < 3; i++)
            *out[i] = s[i] + t0[i] * u + (3 * (e[i] - s[i]) - 2 * t0[i] - t1[i]) * u * u +
                      (2 * (s[i] - e[i]) + t0[i] + t1[i]) * u * u * u;
        q->lean = p0.lean + (p1.lean - p0.lean) * u;
        q->speed = std::min(q->speed, p0.speed + (p1.speed - p0.speed) * u);
    }
}

// Holding the bike at the gate.
void hold(Bike* b) {
    b->assists &= (unsigned char)~ASSIST_AUTO_SHIFT;
    b->dab_input = 1;
    b->clutch = 0;
    b->front_brake = b->rear_brake = 1;
    b->steer = 0;
    b->gear = b->model.gear_ratio[1] > 0 ? 1 : 0;
}

// Step 6: 1 while the start procedure holds or launches the bike.
int start_procedure(Bike* b) {
    float h = world_tick_seconds;
    float t = float(world_tick_count) * h, ts = float(race_start_tick) * h, tf = float(race_flagger_tick) * h;
    if (t >= ts + 5) return 0;
    if (b->reaction == 0) b->reaction = float(rng_next() & 0x7fffffffu) * (1.0f / 1073741824.0f);
    if (t < tf) {
        hold(b);
        if (b->reaction < 0) {
            b->throttle = 1;
            if (t > -b->reaction) b->reaction = std::min(t + 2 + 0.5f * uniform(), tf);
        } else {
            b->throttle = 0;
            if (t > b->reaction) b->reaction = -(t + 0.25f + 0.5f * uniform());
        }
        return 1;
    }
    if (b->reaction <= tf) b->reaction = tf + 0.125f + 0.375f * uniform();
    if (b->reaction < ts) {
        if (t < b->reaction) {
            hold(b);
            b->throttle = 0;
            return 1;
        }
        const AutopilotPersonality& p = autopilot_personalities[b->personality];
        b->reaction = ts + p.reaction_min + (p.reaction_max - p.reaction_min) * uniform();
    }
    if (t < b->reaction) {
        hold(b);
        b->throttle = 1;
        return 1;
    }
    if (t >= b->reaction + 2) return 0;
    float x = (t - b->reaction) * 4;
    b->throttle = 1;
    b->clutch = clampf(x, 0, 1);
    b->dab_input = clampf(1 - x, 0, 1);
    b->front_brake = b->rear_brake = 0;
    b->steer = 0;
    if (x < 0.75f) {
        b->gear = b->model.gear_ratio[1] > 0 ? 1 : 0;
        b->assists &= (unsigned char)~ASSIST_AUTO_SHIFT;
    } else {
        b->assists |= ASSIST_AUTO_SHIFT;
    }
    return 1;
}

// Another bike's frame within 8 ft of the point.
bool crowded(const Bike* b, const LinePoint* q) {
    for (Bike* o : race_bikes) {
        if (!o || o == b) continue;
        const dReal* op = dBodyGetPosition(o->bodies[BIKE_BODY_FRAME]);
        double dx = op[0] - q->x, dz = op[2] - q->z;
        if (dx * dx + dz * dz < 64) return true;
    }
    return false;
}

// A recovering bike rides straight at its point: the way to a fresh place
// keeps this far (x/z) from the statues' spheres, and this plus a bike's
// reach from the other bikes' frames.
constexpr float WAY_HALF_WIDTH = 2.5f;
constexpr float WAY_BIKE_REACH = 3;

// Whether the bike at a can ride straight to b. The track's own statues
// only, not the gate bars lying flat once the race is on. A bike already
// closer than that to something may ride away from it or along it.
bool way_clear(const Bike* self, const float a[3], const LinePoint* b) {
    float dx = b->x - a[0], dz = b->z - a[2];
    float len2 = dx * dx + dz * dz;
    // squared distance from (x, z) to the way; with ahead, 1e30 when the
    // way's nearest point to it is the start
    auto dist2 = [&](float x, float z, bool ahead) {
        float t = len2 > 0 ? std::min(((x - a[0]) * dx + (z - a[2]) * dz) / len2, 1.0f) : 0;
        if (t <= 0) {
            if (ahead) return 1e30f;
            t = 0;
        }
        float ex = a[0] + dx * t - x, ez = a[2] + dz * t - z;
        return ex * ex + ez * ez;
    };
    auto blocks = [&](float x, float z, float near) {
        float d2 = dist2(x, z, true);
        float ex = x - a[0], ez = z - a[2];
        float start = std::sqrt(ex * ex + ez * ez) - 0.5f;
        return d2 < near * near && (start <= 0 || d2 < start * start);
    };
    for (Bike* o : race_bikes) {
        if (!o || o == self) continue;
        const dReal* op = dBodyGetPosition(o->bodies[BIKE_BODY_FRAME]);
        if (blocks(float(op[0]), float(op[2]), WAY_BIKE_REACH + WAY_HALF_WIDTH)) return false;
    }
    if (!track_terrain) return true;
    // the statue grid's cells under the way, 6 ft wider
    const float e = track_terrain->extent;
    int x0 = statue_grid_cell(std::min(a[0], b->x) - 6, e), x1 = statue_grid_cell(std::max(a[0], b->x) + 6, e);
    int z0 = statue_grid_cell(std::min(a[2], b->z) - 6, e), z1 = statue_grid_cell(std::max(a[2], b->z) + 6, e);
    for (int cz = z0; cz <= z1; cz++)
        for (int cx = x0; cx <= x1; cx++) {
            const GrowArray& cell = statue_grid[cz][cx];
            for (size_t c = 0; c < cell.count; c++) {
                size_t i = size_t(static_cast<const int*>(cell.data)[c]);
                if (i < track_first_saved_statue || i >= track_statues.count) continue;
                const Statue* st = statue_at(i);
                if (!st->shape || !st->shape->source) continue;
                const Shape* src = st->shape->source;
                float reach = src->bound_radius + WAY_HALF_WIDTH;
                if (dist2(st->x, st->z, false) > reach * reach) continue;
                const float* r = st->rotation;
                for (size_t k = 0; k < src->count; k++) {
                    const ShapeSphere& l = src->spheres[k];
                    float x = r[0] * l.x + r[1] * l.y + r[2] * l.z + st->x;
                    float z = r[6] * l.x + r[7] * l.y + r[8] * l.z + st->z;
                    if (blocks(x, z, l.radius + WAY_HALF_WIDTH)) return false;
                }
            }
        }
    return true;
}

// The fresh place of a stuck robot: the point of its line nearest to it
// that it can ride to straight, on the ground and clear of other bikes; -1
// when there is none.
int reachable_place(Bike* b) {
    int n = int(b->own_line.count);
    float p[3];
    frame_pos(b, p);
    int best = -1;
    float best_d = 1e30f;
    for (int i = 0; i < n; i++) {
        const LinePoint* q = own(b, size_t(i));
        float dx = q->x - p[0], dz = q->z - p[2];
        float d2 = dx * dx + dz * dz;
        if (!(d2 < best_d) || q->speed < 0 || crowded(b, q) || !way_clear(b, p, q)) continue;
        best = i, best_d = d2;
    }
    return best;
}

// Stands the bike at rest at the point of its own line nearest to it,
// facing along the line, a little above the ground so it settles.
void put_back_on_line(Bike* b) {
    int n = int(b->own_line.count);
    if (n < 2) return;
    float p[3];
    frame_pos(b, p);
    int best = 0;
    double best_d = 1e30;
    for (int i = 0; i < n - 1; i++) {
        const LinePoint* q = own(b, size_t(i));
        double dx = q->x - p[0], dz = q->z - p[2];
        if (std::isfinite(dx) && dx * dx + dz * dz < best_d) best_d = dx * dx + dz * dz, best = i;
    }
    // Not onto another bike (often the one it fell over), nor where the
    // line flies (into the gap of a jump).
    while (best < n - 2 && (crowded(b, own(b, size_t(best))) || own(b, size_t(best))->speed < 0)) best++;
    const LinePoint* q = own(b, size_t(best));
    const LinePoint* r = own(b, size_t(best) + 1);
    float dx = r->x - q->x, dz = r->z - q->z;
    float heading = dx * dx + dz * dz > 0 ? std::atan2(-dx, -dz) : 0.0f;
    float ground = q->y - 2;
    if (track_terrain) {
        ground = terrain_height_at(track_terrain, q->x, q->z);
        for (float d : {-4.0f, 4.0f})
            ground = std::max(ground, terrain_height_at(track_terrain, q->x + dx * d / std::sqrt(dx * dx + dz * dz + 1e-6f),
                                                        q->z + dz * d / std::sqrt(dx * dx + dz * dz + 1e-6f)));
    }
    // The rest pose of the bodies only: the race and line state stay.
    Bike kept = *b;
    bike_reset_pose(b);
    *b = kept;
    bike_rotate(b, 0, 1, 0, heading);
    bike_translate(b, q->x, ground + 0.5f, q->z);
    b->line_index = std::min(best + 2, n - 1);
    b->advance_tick = world_tick_count;
    made_headway(b);
    b->locked_tick = -1;
    b->stuck_count = 3;
    autopilot_put_backs++;
}

// Step 7, with stuck_count above 0: back onto the line.
void recover(Bike* b) {
    float h = world_tick_seconds;
    int n = int(b->own_line.count);
    if (b->contact_tick != world_tick_count)
        b->locked_tick = -1;
    else if (b->locked_tick < 0)
        b->locked_tick = world_tick_count;
    if (float(world_tick_count - b->headway_tick) * h > AUTOPILOT_PUT_BACK_SECONDS ||
        (b->locked_tick >= 0 && float(world_tick_count - b->locked_tick) * h > AUTOPILOT_LOCKED_SECONDS))
        put_back_on_line(b);
    // The fresh place comes also 40 s after the last advance that made
    // headway, or after the last fresh place: a bike held against a hay bale
    // inside a hairpin advances now and then as the turn's points come
    // within reach, and would never get one.
    if (float(world_tick_count - b->advance_tick) * h > AUTOPILOT_FRESH_PLACE_SECONDS ||
        float(world_tick_count - std::max(b->headway_tick, b->fresh_tick)) * h > AUTOPILOT_FRESH_PLACE_SECONDS) {
        // a place it can ride to, else anywhere on the line
        int place = reachable_place(b);
        b->fresh_tick = world_tick_count;
        b->stuck_count = 3;
        b->line_index = place >= 0 ? place : world_tick_count % n;
        b->advance_tick = world_tick_count;
    }
    const LinePoint* p = own(b, size_t(std::clamp(b->line_index, 0, n - 1)));
    int whole = int(std::floor(autopilot_line_progress(b)));
    int jump = -1;
    for (int j = std::max(whole, 0); j <= whole + 19 && j + 1 < n && jump < 0; j++)
        if (own(b, size_t(j))->speed < 0 && own(b, size_t(j) + 1)->speed < 0) jump = j;

    dBodyID frame = b->bodies[BIKE_BODY_FRAME];
    if (float(world_tick_count - b->advance_tick) * h > AUTOPILOT_PUSH_SECONDS) {
        const dReal* fw = dBodyGetPosition(b->bodies[BIKE_BODY_FRONT_WHEEL]);
        float d[3] = {p->x - float(fw[0]), p->y - float(fw[1]), p->z - float(fw[2])};
        float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        float target[3] = {0, 0, 0};
        if (l > 0)
            for (int i = 0; i < 3; i++) target[i] = d[i] / l * 5;
        bike_push_toward_velocity(b->bodies[BIKE_BODY_FRONT_WHEEL], 2000, target);
        dBodyAddForce(frame, 0, 16 * b->total_mass, 0);
    }

    b->dab_input = 0;
    const dReal* vel = dBodyGetLinearVel(frame);
    float v = float(std::sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]));
    float limit;
    if (v >= 20) {
        limit = 0.5f;
    } else if (v >= 10) {
        limit = ((v - 10) * 0.1f * 2 / 3 + 1.0f / 3) * 0.5f;
    } else {
        limit = 1.0f / 6;
        b->dab_input = 1;
    }
    float lean = bike_lean_angle(frame);
    float target = std::fabs(lean) > limit ? 0.0f : 15.0f;

    dVector3 r;
    dBodyGetPosRelPoint(frame, p->x, p->y, p->z, r);
    float rx = float(r[0]), rz = float(r[2]);
    float want;
    if (std::fabs(rx) <= -rz)
        want = rz != 0 ? clampf(0.5f * rx / rz, -limit, limit) : 0;
    else
        // Half the limit: a bike leaning at the limit itself overshoots it,
        // brakes to a stop as the limit falls with its speed, and never
        // turns toward a point behind it.
        want = (rx >= 0 ? -limit : limit) * 0.5f;
    if (-rz < 4 * std::fabs(rx) || (jump >= 0 && whole <= jump && jump <= whole + 8)) b->stuck_count = 3;

    float e = clampf((want - lean) * 4, -4, 4);
    const dReal* wv = dBodyGetAngularVel(frame);
    dVector3 w;
    dBodyVectorFromWorld(frame, wv[0], wv[1], wv[2], w);
    b->steer = clampf(2 * (float(w[2]) - e), -1, 1);
    autopilot_speed_control(b, v, target);
}

}  // namespace

void autopilot_choose_line(Bike* b) {
    int s = b->next_segment;
    size_t m = lines_cache_index(s);
    LineCacheEntry* seg = lines_segment(m);
    if (!seg || lines_used_count(seg) == 0) return;

    float w[E], c[E];
    plan_weights(b, int(m), strategy_of(b), w);
    continuity(b, seg, c);
    float h = world_tick_seconds;
    size_t pick = 0;
    float best = 0;
    for (size_t a = 0; a < E; a++) {
        if (seg[a].count <= 0) continue;  // a free entry offers nothing to ride
        float recent = clampf(float(world_tick_count - seg[a].last_used_tick) * h / 3, 0, 1);
        float score = w[a] * recent + c[a];
        if (score > best) best = score, pick = a;
    }
    LineCacheEntry& chosen = seg[pick];
    if (chosen.count <= 0) return;

    chosen.last_used_tick = world_tick_count;
    const LinePoint& end = chosen.points[chosen.count - 1];
    for (size_t a = 0; a < E; a++) {
        if (seg[a].count <= 0) continue;
        const LinePoint& q = seg[a].points[seg[a].count - 1];
        float dx = q.x - end.x, dy = q.y - end.y, dz = q.z - end.z;
        if (dx * dx + dy * dy + dz * dz < 9) seg[a].last_used_tick = world_tick_count;
    }

    b->line_ids[((s % 4) + 4) % 4] = chosen.id;
    b->next_segment = s + 1;
    if (b->line_index > 30) {
        size_t drop = std::min(size_t(b->line_index - 30), b->own_line.count);
        GrowArray& l = b->own_line;
        std::memmove(l.data, own(b, 0) + drop, (l.count - drop) * sizeof(LinePoint));
        l.count -= drop;
        b->line_index = 30;
    }
    if (b->own_line.count == 0)
        for (int k = 0; k < 5; k++) grow_append(&b->own_line, &chosen.points[0]);
    size_t n = b->own_line.count;
    for (int k = 0; k < chosen.count; k++) grow_append(&b->own_line, &chosen.points[k]);
    smooth_junction(b, n);

    if (s == 0) {
        const LinePoint first = *own(b, 0);
        size_t k = 0, count = b->own_line.count;
        for (; k < count; k++) {
            const LinePoint* q = own(b, k);
            float dx = q->x - first.x, dy = q->y - first.y, dz = q->z - first.z;
            if (dx * dx + dy * dy + dz * dz > 100) break;
        }
        b->line_index = int(k);
        // A first line that arrives late must not leave the stuck timers
        // already run out.
        b->advance_tick = std::max(int(30 / world_tick_seconds), world_tick_count);
        made_headway(b);
        b->headway_tick = b->advance_tick;
    }
}

void autopilot_think(Bike* b) {
    if (b->personality <= 0 || b->personality >= AUTOPILOT_PERSONALITY_COUNT) return;
    b->assists |= ASSIST_STOP_WHEELIES | ASSIST_FRONT_ANTILOCK | ASSIST_REAR_ANTILOCK | ASSIST_AUTO_SHIFT;
    advance(b);
    if (b->line_index >= int(b->own_line.count) - 10 && lines_cache && !b->finished) autopilot_choose_line(b);
    if (b->line_index < 0 || size_t(b->line_index) >= b->own_line.count) {
        b->throttle = 0;
        b->clutch = 0;
        b->front_brake = b->rear_brake = 1;
        b->steer = 0;
        b->dab_input = 1;
        return;
    }
    if (start_procedure(b)) return;
    if (b->stuck_count == 0) {
        b->locked_tick = -1;
        autopilot_drive(b);
    } else {
        recover(b);
    }
}
