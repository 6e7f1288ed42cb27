/*
 * Finds chains of cached lines by dynamic programming over the segments and turns the cheapest
 * chain of each strategy into a plan of line ids. A line's cost comes from its test statistics,
 * and two lines may be chained only if the second continues the curve and speed of the first. The
 * normal lap is solved first as a closed loop; the first lap is then solved to end on the loop's
 * starting line. Separately, the target functions pick a point ahead of a bike on its own line or
 * the fastest cached one, with the checkpoint centre as fallback.
 */
#include "race/lines_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "race/bike.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/world.h"
#include "resources/util.h"
#include "track/gates.h"

namespace {

constexpr size_t E = LINE_ENTRIES;

// In double: a nearly straight end puts the centre millions of feet away.
double dist2(const float c[3], const LinePoint& p) {
    double dx = double(p.x) - c[0], dy = double(p.y) - c[1], dz = double(p.z) - c[2];
    return dx * dx + dy * dy + dz * dz;
}

// Bits needed for v: 0 gives 0, 1 gives 1, 7 gives 3 and 8 gives 4.
int bit_length(long v) {
    int b = 0;
    while (v > 0) {
        b++;
        v >>= 1;
    }
    return b;
}

// Checkpoint of course position p, NULL on a track without gates.
const Checkpoint* position_checkpoint(int p) {
    if (!gates_lap_sequence || gates_checkpoint_count == 0 || p < 0) return nullptr;
    size_t f = gates_first_lap_count, n = gates_normal_lap_count;
    size_t i = size_t(p);
    // Positions after the first lap repeat the normal lap's part of the sequence: with f = 6 and n
    // = 4, position 13 reads index 6 + 7 % 4 = 9.
    if (i >= f) {
        if (n == 0) return nullptr;
        i = f + (i - f) % n;
    }
    int v = gates_lap_sequence[i];
    // Pass-only gates are stored with this offset added; removing it gives the plain checkpoint
    // index.
    if (v >= GATES_PASS_ONLY) v -= GATES_PASS_ONLY;
    if (v < 0 || size_t(v) >= gates_checkpoint_count) return nullptr;
    return &gates_checkpoints[v];
}

// The number of gates passed is also the position of the next one. Without a checkpoint the result
// is the origin.
void checkpoint_centre(const Bike* bike, float out[3]) {
    const Checkpoint* c = position_checkpoint(bike->gates_passed);
    out[0] = c ? c->x : 0;
    out[1] = c ? c->y : 0;
    out[2] = c ? c->z : 0;
}

// The used entry of a segment with the smallest rec_time; entry 0 when all
// are free.
const LineCacheEntry* fastest_line(int segment) {
    const LineCacheEntry* seg = lines_segment(lines_cache_index(segment));
    if (!seg) return nullptr;
    const LineCacheEntry* best = &seg[0];
    for (size_t i = 1; i < E; i++)
        if (seg[i].count > 0 && (best->count <= 0 || seg[i].rec_time < best->rec_time)) best = &seg[i];
    return best;
}

// A line needs more than 4 tests to be named in a plan; otherwise the segment gets 0, which
// lines_find_id treats as no line.
int plan_id(const LineCacheEntry* e) { return e->tests > 4 ? e->id : 0; }

}  // namespace

// The strategies differ in how hard failures count. With 8 tests, sum_time 8000 and 2 failures,
// the mean is 1000 and the rate 0.2, so strategies 0, 1 and 2 give 1128, 1146 and 1512. Too few
// tests give LINE_TIME_NONE, the ceiling of these three costs.
int lines_line_cost(const LineCacheEntry* e, int strategy) {
    double mean = e->tests > 0 ? double(e->sum_time) / e->tests : 0;
    double all = double(e->tests) + e->failures;
    double rate = all > 0 ? e->failures / all : 0;
    double c;
    switch (strategy) {
    case 0:
        if (e->tests <= 4) return LINE_TIME_NONE;
        c = mean + 640 * std::clamp(rate, 0.0, 1.0);
        break;
    case 1:
        if (e->tests <= 4) return LINE_TIME_NONE;
        c = mean + 640 * std::clamp(rate * 8 / 7, 0.0, 1.0);
        break;
    case 2:
        if (e->tests <= 0) return LINE_TIME_NONE;
        // The full penalty is reached once a quarter of the tries fail.
        c = mean + 640 * std::clamp(rate * 4, 0.0, 1.0);
        break;
    default: {
        long tried = long(e->tests) + e->failures;
        // Exploring favours what was tried least: 0 for an untried line, 5000 after one try, 8000
        // after eight. The bit length makes the cost grow ever more slowly.
        return tried > 0 ? 1000 * (bit_length(tried) + 4) : 0;
    }
    }
    // Statistics are bounded by the file's aging; the clamp keeps a chain
    // sum from overflowing all the same.
    return int(std::clamp(c, 0.0, double(LINE_TIME_NONE)));
}

// Walks from the middle of p0 p1 along its perpendicular until it meets the perpendicular bisector
// of p1 p2. For x/z points (0,0), (2,0), (2,2) the divisor is -2 and t is -0.5, which gives the
// centre (1,1).
void lines_circle_center(float out[3], const LinePoint* p0, const LinePoint* p1, const LinePoint* p2) {
    float dx = p1->x - p0->x, dz = p1->z - p0->z;
    float mx = p0->x + dx / 2, mz = p0->z + dz / 2;
    float hx = (p2->x - p1->x) / 2, hz = (p2->z - p1->z) / 2;
    float den = -dx * hz + dz * hx;
    float t;
    // Points in a straight line have parallel bisectors and a divisor near 0. The fixed large t
    // stands in for a centre at infinity, so the arc is almost straight.
    if (std::fabs(den) > 0.000001f)
        t = ((p1->x + hx) * hx + (p1->z + hz) * hz - (hx * mx + hz * mz)) / den;
    else
        t = 1000000;
    out[0] = mx + dz * t;
    out[1] = p0->y;
    out[2] = mz - dx * t;
}

// The circle through i's last three points is taken as the path the bike would continue on. Both
// of j's first two points must lie within 1.5 feet of its radius, the second one so that j also
// heads along the curve. Heights enter the distances too.
bool lines_hands_over(const LineCacheEntry* i, const LineCacheEntry* j) {
    if (i->count < 3 || j->count < 2) return false;
    const LinePoint* end = i->points + i->count;
    const LinePoint& last = end[-1];
    // The next line may start at most a sixteenth faster than this one ends: after 40, up to 42.5.
    if (std::fabs(j->points[0].speed) > 1.0625f * std::fabs(last.speed)) return false;
    float c[3];
    lines_circle_center(c, &end[-3], &end[-2], &end[-1]);
    double r = std::sqrt(dist2(c, last));
    // Without the floor at 0, a radius under 1.5 would give a negative bound whose square wrongly
    // shuts out points near the centre.
    double inner = std::max(r - 1.5, 0.0), outer = r + 1.5;
    for (int k = 0; k < 2; k++) {
        double d = dist2(c, j->points[k]);
        if (d < inner * inner || d > outer * outer) return false;
    }
    return true;
}

size_t lines_choice_layers(void) {
    // A search over n segments fills n - 1 layers, and the searches run over A or B segments, so
    // one table serves both.
    return std::max({gates_first_lap_real, gates_normal_lap_real, size_t(4)});
}

// Before step t, cost[a][k] is the cheapest way from line a to line k of segment first + t,
// without k's own cost. The step adds line_cost[k] and keeps the best k for each j. The cost of
// the final line j is never included, so a closed loop does not count its first line twice. The
// static table means that calls must not overlap.
void lines_connect_search(unsigned char* choice, int cost[LINE_ENTRIES][LINE_ENTRIES], int first, int count,
                          int strategy) {
    static bool hands[E][E];
    int line_cost[E];
    int row[E];
    for (int t = 0; t < count; t++) {
        const LineCacheEntry* from = lines_segment(lines_cache_index(first + t));
        const LineCacheEntry* to = lines_segment(lines_cache_index(first + t + 1));
        if (!from || !to) return;
        for (size_t i = 0; i < E; i++) {
            for (size_t j = 0; j < E; j++) hands[i][j] = lines_hands_over(&from[i], &to[j]);
            line_cost[i] = lines_line_cost(&from[i], strategy);
        }
        if (t == 0) {
            for (size_t a = 0; a < E; a++)
                for (size_t j = 0; j < E; j++) cost[a][j] = hands[a][j] ? line_cost[a] : LINES_NO_CHAIN;
            continue;
        }
        unsigned char* layer = choice + size_t(t - 1) * E * E;
        for (size_t a = 0; a < E; a++) {
            for (size_t j = 0; j < E; j++) {
                int best = LINES_NO_CHAIN;
                unsigned char pick = LINES_CHOICE_NONE;
                for (size_t k = 0; k < E; k++) {
                    // Skips k when it cannot lead into j or when no chain from a reaches it.
                    if (!hands[k][j] || cost[a][k] >= LINES_NO_CHAIN) continue;
                    int sum = cost[a][k] + line_cost[k];
                    if (sum < best) {
                        best = sum;
                        pick = (unsigned char)k;
                    }
                }
                row[j] = best;
                layer[a * E + j] = pick;
            }
            // The new row is copied only after all j are done, because each j still reads the old
            // cost[a].
            std::memcpy(cost[a], row, sizeof row);
        }
    }
}

// Both searches share one table of choices and costs, so the normal lap's plan must be read out
// before the first lap's search overwrites them.
void lines_plan(int* plan, int strategy) {
    size_t a = gates_first_lap_real, b = gates_normal_lap_real;
    if (!lines_cache || a < 1 || b < 1) return;
    unsigned char* choice = static_cast<unsigned char*>(xmalloc(lines_choice_layers() * E * E));
    static int cost[E][E];

    // The normal lap closes on itself: its last segment hands over to its first.
    lines_connect_search(choice, cost, int(a), int(b), strategy);
    // Only the diagonal counts: a chain that starts on line i must come back to line i for the lap
    // to repeat.
    size_t u = 0;
    for (size_t i = 1; i < E; i++)
        if (cost[i][i] < cost[u][u]) u = i;
    int normal_cost = cost[u][u];
    const LineCacheEntry* seg_a = lines_segment(a);
    size_t k = u;
    // Walks the choices backwards from the closing line u. With b = 3, layer 1 gives the line of
    // segment a + 2, then layer 0 that of a + 1. The loop stops at 1, as t is unsigned and the
    // start line is known.
    for (size_t t = b - 1; t >= 1; t--) {
        // Once no predecessor exists, k stays at LINES_CHOICE_NONE and the remaining entries
        // become 0; used as an index, 45 would run into the next row.
        if (k != LINES_CHOICE_NONE) k = choice[(t - 1) * E * E + u * E + k];
        plan[a + t] = k == LINES_CHOICE_NONE ? 0 : plan_id(&lines_segment(a + t)[k]);
    }
    plan[a] = plan_id(&seg_a[u]);

    // The first lap must lead into the normal lap's start line.
    lines_connect_search(choice, cost, 0, int(a), strategy);
    size_t v = 0;
    // The end is fixed at u, so only the starting line is free.
    for (size_t i = 1; i < E; i++)
        if (cost[i][u] < cost[v][u]) v = i;
    int first_cost = cost[v][u];
    k = u;
    for (size_t t = a - 1; t >= 1; t--) {
        if (k != LINES_CHOICE_NONE) k = choice[(t - 1) * E * E + v * E + k];
        plan[t] = k == LINES_CHOICE_NONE ? 0 : plan_id(&lines_segment(t)[k]);
    }
    plan[0] = plan_id(&lines_segment(0)[v]);
    std::free(choice);

    if (args_debug) {
        std::fprintf(stderr, "First lap: %f\n", first_cost * world_tick_seconds);
        std::fprintf(stderr, "Normal lap: %f\n", normal_cost * world_tick_seconds);
    }
}

void lines_plan_all(void) {
    if (!lines_plans || lines_segment_count == 0) return;
    // lines_plans holds three plans back to back, each lines_segment_count ids long.
    for (int s = 0; s < 3; s++) lines_plan(lines_plans + size_t(s) * lines_segment_count, s);
}

void lines_target_point(Bike* bike, float out[3], int depth) {
    if (bike->personality != 0) {
        size_t n = bike->own_line.count;
        size_t i = bike->line_index < 0 ? 0 : size_t(bike->line_index);
        // Once the bike has used up its own line, it heads for the next checkpoint.
        if (i >= n) {
            checkpoint_centre(bike, out);
            return;
        }
        const LinePoint* p = grow_at<LinePoint>(&bike->own_line, i);
        out[0] = p->x, out[1] = p->y, out[2] = p->z;
        return;
    }
    int s = race_segment_of(bike->gates_passed) + depth;
    const LineCacheEntry* l = fastest_line(s);
    // The depth limit ends the recursion: after two segments whose lines are used up, the
    // checkpoint is taken.
    if (!l || l->count < 2 || depth > 1) {
        checkpoint_centre(bike, out);
        return;
    }
    const dReal* pos = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    float f[3] = {float(pos[0]), float(pos[1]), float(pos[2])};
    int near = 0;
    double near_d = dist2(f, l->points[0]);
    for (int i = 1; i < l->count; i++) {
        double d = dist2(f, l->points[i]);
        if (d < near_d) near_d = d, near = i;
    }
    // Nearest to the last point means this line lies behind, so the following segment's line is
    // tried.
    if (near == l->count - 1) {
        lines_target_point(bike, out, depth + 1);
        return;
    }
    const LinePoint* p;
    // Aims four points ahead of the nearest one, so that the bike steers along the line and not
    // back onto it. Past the end the count continues on the next segment's line: nearest 7 of 10
    // points gives 7 + 4 - 10 = point 1 there, limited to its last point.
    if (near + 4 < l->count) {
        p = &l->points[near + 4];
    } else {
        const LineCacheEntry* next = fastest_line(s + 1);
        if (next && next->count > 0)
            p = &next->points[std::min(near + 4 - l->count, next->count - 1)];
        else
            p = &l->points[near];
    }
    out[0] = p->x, out[1] = p->y, out[2] = p->z;
}

void lines_pickup_target(Bike* bike, float out[3]) { lines_target_point(bike, out, 0); }
