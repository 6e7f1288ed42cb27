#include "race/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "race/autopilot_drive.h"
#include "race/bike.h"
#include "race/bike_control.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/standings.h"
#include "race/world.h"
#include "resources/util.h"
#include "track/gates.h"
#include "track/track.h"

namespace {

int first_lap() { return int(gates_first_lap_count); }
int normal_lap() { return int(gates_normal_lap_count); }

// The lap-list entry of a position; false past the first lap of a track
// without a normal lap.
bool position_entry(int position, int* entry) {
    if (position < 0 || !gates_lap_sequence) return false;
    int F = first_lap(), N = normal_lap();
    if (position < F) {
        *entry = gates_lap_sequence[position];
        return true;
    }
    // Past the first lap the normal lap repeats: with F = 5 and N = 4, position 10 reads entry 5 +
    // 5 % 4 = 6. N = 0 must leave here, as the modulo would divide by zero.
    if (N <= 0) return false;
    *entry = gates_lap_sequence[F + (position - F) % N];
    return true;
}

}  // namespace

int race_position_checkpoint(int position) {
    int v;
    if (!position_entry(position, &v)) return -1;
    int k = v >= GATES_PASS_ONLY ? v - GATES_PASS_ONLY : v;
    if (k < 0 || size_t(k) >= gates_checkpoint_count) return -1;
    return k;
}

int race_position_is_real(int position) {
    int v;
    return position_entry(position, &v) && v < GATES_PASS_ONLY;
}

int race_position_ends_lap(int position) {
    // With F = 5 and N = 4, position 4 closes the first lap (d = 0) and positions 8 and 12 the
    // next two.
    int d = position + 1 - first_lap();
    if (d == 0) return 1;
    int N = normal_lap();
    return d > 0 && N > 0 && d % N == 0;
}

int race_gate_tick(const Bike* bike, int position) {
    if (position < 0) return -1;
    const int* t = grow_at<int>(&bike->gate_log, size_t(position));
    // -1 has two sources: a position beyond the log, and the filler that take_position writes for
    // skipped ones.
    return t ? *t : -1;
}

int race_gates_passed(const Bike* bike) { return bike->gates_passed; }

int race_laps_of_gates(int gates_passed) {
    int F = first_lap(), N = normal_lap();
    if (gates_checkpoint_count == 0 || gates_passed < F || N <= 0) return 0;
    // With F = 5 and N = 4, 5 to 8 gates passed make one lap and 9 make two.
    return (gates_passed - F) / N + 1;
}

int race_laps_done(const Bike* bike) { return race_laps_of_gates(bike->gates_passed); }

float race_lap_time(const Bike* bike, int lap) {
    if (gates_checkpoint_count == 0) return 0;
    int d = race_laps_done(bike);
    if (lap < 0) lap = d;
    if (lap <= 0 || lap > d) return 0;
    int F = first_lap(), N = normal_lap();
    int start, end;
    if (lap == 1) {
        start = race_start_tick;
        end = race_gate_tick(bike, F - 1);
    } else {
        // Lap 3 with F = 5 and N = 4 runs from position 8 to position 12, the last gates of laps 2
        // and 3.
        start = race_gate_tick(bike, F - 1 + N * (lap - 2));
        end = race_gate_tick(bike, F - 1 + N * (lap - 1));
    }
    if (start < 0 || end < 0) return 0;
    return float(end - start) * world_tick_seconds;
}

// --- the tick ---

float (*race_line_progress_hook)(Bike* bike) = autopilot_line_progress;

namespace {

constexpr int RECORD_EVERY = 32;        // ticks between two points of a recorded line
constexpr float STILL_SPEED = 5;        // ft/s: slower than this after the start is an incident
constexpr float INCIDENT_GRACE = 2;     // s after the gate drop
constexpr int LOOK_BACK_TICKS = 128;    // an incident this soon after a gate charges its segment too
constexpr float CREDIT_OFFSET_SQ = 16;  // a robot farther than 4 ft off its line is charged
constexpr float CREDIT_SPEED = 0.9375f;

float length3(const dReal* v) {
    float x = float(v[0]), y = float(v[1]), z = float(v[2]);
    return std::sqrt(x * x + y * y + z * z);
}

float frame_speed(const Bike* bike) { return length3(dBodyGetLinearVel(bike->bodies[BIKE_BODY_FRAME])); }

// Charging the line a robot rode in segment k.
void charge(Bike* bike, int k) {
    if (k < 0) return;
    // The id is cleared after the charge, so one ride is not charged twice. A line replaced in the
    // meantime is not found under its old id and takes no failure.
    int* id = &bike->line_ids[k % 4];
    if (lines_segment_count > 0)
        if (LineCacheEntry* e = lines_find_id(lines_cache_index(k), *id)) e->failures++;
    *id = 0;
}

void charge_and_forget(Bike* bike, int k) {
    charge(bike, k);
    for (int& id : bike->line_ids) id = 0;
}

bool crossed(const Bike* bike, int q) {
    int k = race_position_checkpoint(q);
    if (k < 0) return false;
    const Checkpoint& c = gates_checkpoints[k];
    const dReal* w = dBodyGetPosition(bike->front_wheel.body);
    // Height is ignored. The front wheel must be inside the radius and on or past the plane
    // through the checkpoint square to (dx, dz). This tests a place, not a passage, so it stays
    // true while the wheel remains there.
    float dx = float(w[0]) - c.x, dz = float(w[2]) - c.z;
    return dx * dx + dz * dz <= c.radius * c.radius && dx * c.dx + dz * c.dz >= 0;
}

bool logged(const Bike* bike, int p) { return race_gate_tick(bike, p) >= 0; }

// The real position before p, walking back over untimed ones; -1 below 0.
int real_before(int p) {
    for (p--; p >= 0; p--)
        if (race_position_is_real(p)) return p;
    return -1;
}

// Every position from a to b (both included) is logged.
bool all_logged(const Bike* bike, int a, int b) {
    for (int p = a; p <= b; p++)
        if (!logged(bike, p)) return false;
    return true;
}

bool same_line(const LineCacheEntry& e, const GrowArray& cand) {
    if (e.count <= 0 || size_t(e.count) != cand.count) return false;
    const LinePoint* c = static_cast<const LinePoint*>(cand.data);
    for (int i = 0; i < e.count; i++) {
        const LinePoint& a = e.points[i];
        float dx = a.x - c[i].x, dy = a.y - c[i].y, dz = a.z - c[i].z;
        // The tolerances are 1/16 ft/s and 1/16 ft (0.00390625 is 1/16 squared). Speeds compare
        // with their sign, so a point in the air matches one on the ground only near standstill.
        if (std::fabs(a.speed - c[i].speed) > 0.0625f || dx * dx + dy * dy + dz * dz > 0.00390625f) return false;
    }
    return true;
}

void debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void debug(const char* fmt, ...) {
    if (!args_debug) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

// The line recorded over the two segments before real gate q, taken with
// nothing skipped, enters the cache when it is new and fast enough.
void judge_line(Bike* bike, int q) {
    int s = race_segment_of(q);
    if (s == 0 || lines_segment_count == 0) return;
    int r2 = q, r1 = real_before(r2), r0 = r1 < 0 ? -1 : real_before(r1);
    if (r1 < 0 || !all_logged(bike, r0 < 0 ? 0 : r0, r2)) return;
    // Without a real gate before r1 the time runs from tick 0, not from race_start_tick.
    // credit_robot counts the same way, so the times stay comparable.
    int t0 = r0 < 0 ? 0 : race_gate_tick(bike, r0);
    int t1 = race_gate_tick(bike, r1), t2 = race_gate_tick(bike, r2);
    // The points judged were recorded in segment s - 1, from r0 to r1; the ride on to r2 adds the
    // second time. With s = 3 they are in recording[0], as 2 % 2 = 0.
    int parity = (s - 1) % 2;
    const GrowArray& cand = bike->recording[parity];
    size_t m = lines_cache_index(s - 1);
    LineCacheEntry* seg = lines_segment(m);
    if (!seg) return;
    if (cand.count == 0 || (bike->recording_canceled & (1 << parity))) {
        debug("%d canceled\n", int(m));
        return;
    }
    for (size_t i = 0; i < LINE_ENTRIES; i++)
        if (same_line(seg[i], cand)) {
            debug("%d rejected (duplicate)\n", int(m));
            return;
        }
    int slot = -1;
    for (size_t i = 0; i < LINE_ENTRIES && slot < 0; i++)
        if (seg[i].count == 0) slot = int(i);
    if (slot < 0) slot = lines_pick_victim(seg);
    if (slot < 0) return;
    LineCacheEntry& e = seg[slot];
    // The entry in the slot stays unless the new ride beats it clearly: a ride of 480 ticks over
    // both segments needs an expected time of at least 600.
    if (lines_expected_time(&e) < (t2 - t0) * 5 / 4) {
        debug("%d rejected (too slow)\n", int(m));
        return;
    }
    const float h = world_tick_seconds;
    debug("evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", int(m), e.rec_time * h,
          e.rec_time2 * h, e.tests, e.failures, e.tests ? (e.sum_time / e.tests) * h : 0.0f,
          e.tests ? (e.sum_time2 / e.tests) * h : 0.0f, (t1 - t0) * h, (t2 - t0) * h);
    // The entry needs its own copy, because take_position clears this recording right after the
    // judging.
    LinePoint* points = static_cast<LinePoint*>(xmalloc(cand.count * sizeof(LinePoint)));
    std::memcpy(points, cand.data, cand.count * sizeof(LinePoint));
    std::free(e.points);
    e.points = points;
    e.count = int(cand.count);
    e.rec_time = t1 - t0;
    e.rec_time2 = t2 - t0;
    e.tests = 0;
    e.best_time = e.best_time2 = LINE_TIME_NONE;
    e.sum_time = e.sum_time2 = 0;
    e.failures = 0;
    // A fresh id cuts off robots that still hold the old one, so their rides are not counted for
    // the new line.
    e.id = ++lines_next_id;
}

// Squared distance of p from the straight line through a and b (from a
// itself when they coincide).
float offset_sq(const float p[3], const LinePoint& a, const LinePoint& b) {
    float d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    float v[3] = {p[0] - a.x, p[1] - a.y, p[2] - a.z};
    float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (dd <= 0) return vv;
    float vd = v[0] * d[0] + v[1] * d[1] + v[2] * d[2];
    // Takes out the part of v along d: for a = (0,0,0), b = (10,0,0) and p = (4,3,0) this is 25 -
    // 40 * 40 / 100 = 9.
    float r = vv - vd * vd / dd;
    return r < 0 ? 0 : r;
}

// A robot at real gate q: its line of the segment before is credited with
// the times of a clean ride, or charged when the robot left it.
void credit_robot(Bike* bike, int q) {
    int s = race_segment_of(q);
    if (s < 1 || lines_segment_count == 0 || !race_line_progress_hook) return;
    int n = int(bike->own_line.count);
    int f = int(race_line_progress_hook(bike));
    const dReal* pos = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    float p[3] = {float(pos[0]), float(pos[1]), float(pos[2])};
    if (n == 0) {
        charge_and_forget(bike, s);
        return;
    }
    const LinePoint& a = *grow_at<LinePoint>(&bike->own_line, clamp_index(f - 1, bike->own_line.count));
    const LinePoint& b = *grow_at<LinePoint>(&bike->own_line, clamp_index(f, bike->own_line.count));
    float v = frame_speed(bike);
    if (offset_sq(p, a, b) > CREDIT_OFFSET_SQ ||
        (std::fabs(a.speed) < CREDIT_SPEED * v && std::fabs(b.speed) < CREDIT_SPEED * v)) {
        charge_and_forget(bike, s);
        return;
    }
    int r2 = q, r1 = real_before(r2), r0 = r1 < 0 ? -1 : real_before(r1);
    if (r1 < 0) return;
    for (int x = r0 + 1; x <= r1; x++)
        if (!logged(bike, x)) {
            charge_and_forget(bike, race_segment_of(x));
            return;
        }
    if ((r0 >= 0 && !logged(bike, r0)) || !all_logged(bike, r1 + 1, r2)) return;
    int id = bike->line_ids[(s - 1) % 4];
    if (id == 0) return;
    LineCacheEntry* e = lines_find_id(lines_cache_index(s - 1), id);
    if (!e) return;
    int t0 = r0 < 0 ? 0 : race_gate_tick(bike, r0);
    int t1 = race_gate_tick(bike, r1), t2 = race_gate_tick(bike, r2);
    e->tests++;
    e->best_time = std::min(e->best_time, t1 - t0);
    e->best_time2 = std::min(e->best_time2, t2 - t0);
    e->sum_time += t1 - t0;
    e->sum_time2 += t2 - t0;
}

// A finishing robot eases off along the rest of its line.
void slow_rest_of_line(Bike* bike) {
    if (!race_line_progress_hook) return;
    int n = int(bike->own_line.count);
    int f = int(race_line_progress_hook(bike));
    if (f < 0) f = 0;
    // The factor falls from 1 at f towards 0.25: with f = 12 and n = 20 it is 0.625 at point 16.
    // With f >= n the loop does not run, so n - f is not zero here.
    for (int j = f; j < n; j++)
        grow_at<LinePoint>(&bike->own_line, size_t(j))->speed *= 0.25f + 0.75f * float(n - j) / float(n - f);
}

void record_point(Bike* bike) {
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    const dReal* p = dBodyGetPosition(frame);
    LinePoint pt = {float(p[0]), float(p[1]), float(p[2]), frame_speed(bike), bike_lean_angle(frame)};
    // A negative speed marks a point where neither wheel touches anything.
    if (!(bike->front_wheel.contact_depth > 0) && !(bike->rear_wheel.contact_depth > 0)) pt.speed = -pt.speed;
    grow_append(&bike->recording[race_segment_of(bike->gates_passed) % 2], &pt);
}

void note_incident(Bike* bike) {
    const float h = world_tick_seconds;
    // INCIDENT_NOTED blocks this test until race_progress_tick resets the state at the next
    // position taken, so one long standstill counts once.
    if (bike->incident == INCIDENT_NONE && float(world_tick_count) * h > float(race_start_tick) * h + INCIDENT_GRACE &&
        frame_speed(bike) < STILL_SPEED)
        bike->incident = INCIDENT_NEW;
    if (bike->incident != INCIDENT_NEW) return;
    bike->incident = INCIDENT_NOTED;
    if (bike->personality == 0) return;
    int gp = bike->gates_passed;
    charge(bike, race_segment_of(gp));
    // With the last position logged at tick 1000, an incident at tick 1100 charges both segments,
    // one at 1128 only the current one.
    if (gp >= 1 && world_tick_count - race_gate_tick(bike, gp - 1) < LOOK_BACK_TICKS)
        charge(bike, race_segment_of(gp - 1));
    for (int& id : bike->line_ids) id = 0;
}

void take_position(Bike* bike, int q, int i) {
    // Must come before gates_passed moves, since the segment just ridden picks the bit.
    if (bike->incident != INCIDENT_NONE) bike->recording_canceled |= 1 << (race_segment_of(bike->gates_passed) % 2);
    bike->gates_passed = q;
    // With 7 passed, taking position 8 appends -1 for 7 and 8, then logs the tick at 8. Going back
    // rewrites an entry that is already there.
    while (bike->gate_log.count <= size_t(q)) {
        int none = -1;
        grow_append(&bike->gate_log, &none);
    }
    *grow_at<int>(&bike->gate_log, size_t(q)) = world_tick_count;
    if (race_position_is_real(q)) {
        if (bike->personality == 0) {
            if (i == 0) {
                judge_line(bike, q);
                // This is the buffer just judged, since segments s - 1 and s + 1 share a parity.
                // It must be empty for the segment ahead.
                int parity = race_segment_of(q + 1) % 2;
                grow_clear(&bike->recording[parity]);
                bike->recording_canceled &= ~(1 << parity);
            } else {
                grow_clear(&bike->recording[0]);
                grow_clear(&bike->recording[1]);
            }
        } else {
            credit_robot(bike, q);
            grow_clear(&bike->recording[0]);
            grow_clear(&bike->recording[1]);
        }
    }
    bike->gates_passed = q + 1;
}

}  // namespace

void race_progress_tick(Bike* bike) {
    if (gates_checkpoint_count == 0 || bike->finished) return;
    if (bike->personality == 0 && world_tick_count % RECORD_EVERY == 0) record_point(bike);
    note_incident(bike);

    // Examined: three back (but never the one just crossed), the next and
    // two beyond it.  Going back is allowed only past a skipped position,
    // and nothing beyond an unlogged finish line is taken.
    static const int offsets[] = {-3, -2, 0, 1, 2};
    bool gap = false;
    int taken = -1, taken_i = 0;
    // With 7 passed this looks at 4, 5, 7, 8 and 9. If 4 has no tick, 4 or 5 may be taken, and
    // gates_passed then drops to 5 or 6.
    for (int i : offsets) {
        int q = bike->gates_passed + i;
        if (q < 0) continue;
        bool is_logged = logged(bike, q);
        if (!is_logged) gap = true;
        bool hit = crossed(bike, q);
        if (hit && (i >= 0 || gap)) {
            taken = q;
            taken_i = i;
            break;
        }
        if (!hit && race_position_ends_lap(q) && !is_logged) break;
    }
    if (taken < 0) return;
    take_position(bike, taken, taken_i);

    if (race_position_ends_lap(bike->gates_passed - 1) && !bike->finished) {
        // A lapped rider finishes at the end of the current lap once the leader has done the final
        // one.
        if (race_leader_laps() >= race_final_lap || race_laps_done(bike) >= race_final_lap) {
            bike->finished = 1;
            if (bike->personality != 0) slow_rest_of_line(bike);
        }
    }
    race_standings_update();
    // Comes last, as take_position reads the incident to cancel the recording.
    bike->incident = INCIDENT_NONE;
}
