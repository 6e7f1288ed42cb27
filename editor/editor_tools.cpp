#include "editor/editor_tools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "editor/editor_objects.h"
#include "game/view.h"
#include "resources/util.h"
#include "track/ground.h"
#include "track/terrain.h"

namespace {

float clamped_snapshot(const Terrain* t, long x, long z) {
    long last = long(t->size) - 1;
    x = std::clamp(x, 0L, last);
    z = std::clamp(z, 0L, last);
    return editor_state.snapshot[size_t(x) + t->size * size_t(z)];
}

// Interpolates the snapshot over the coarse cell (X, Z) of side d at the
// fractions (u, v), split like the ground's own triangulation.
float coarse_height(const Terrain* t, long X, long Z, long d, float u, float v) {
    // Each branch picks the triangle's right-angled corner c and its neighbours a and b, with the
    // fractions measured from c. For u = 0.75, v = 0.5 and no main diagonal the sum exceeds 1, so
    // c is the far corner with a = 0.25 and b = 0.5; heights 8, 4 and 6 then give 8 - 1 - 1 = 6.
    long i = X / d, j = Z / d;
    long cx, cz, ax, az, bx, bz;
    float a, b;
    if (!terrain_cell_main_diagonal(i, j)) {
        if (u + v <= 1.0f) {
            cx = i, cz = j, ax = i + 1, az = j, bx = i, bz = j + 1, a = u, b = v;
        } else {
            cx = i + 1, cz = j + 1, ax = i, az = j + 1, bx = i + 1, bz = j, a = 1 - u, b = 1 - v;
        }
    } else {
        if ((1.0f - u) + v <= 1.0f) {
            cx = i + 1, cz = j, ax = i, az = j, bx = i + 1, bz = j + 1, a = 1 - u, b = v;
        } else {
            cx = i, cz = j + 1, ax = i + 1, az = j + 1, bx = i, bz = j, a = u, b = 1 - v;
        }
    }
    float h0 = clamped_snapshot(t, cx * d, cz * d);
    float ha = clamped_snapshot(t, ax * d, az * d);
    float hb = clamped_snapshot(t, bx * d, bz * d);
    return h0 + a * (ha - h0) + b * (hb - h0);
}

// Side of a coarse cell in grid cells: 1 at the finest level, and 4 at level 6 of 8. The clamp
// keeps the shift valid for any level.
long level_step(const Terrain* t, int level) {
    long q = long(t->levels) - level;
    q = std::clamp(q, 0L, 30L);
    return 1L << q;
}

// The range only grows; lowering a peak leaves max_height where it was, so both stay valid bounds
// but may be loose.
void widen_range(Terrain* t, float h) {
    t->max_height = std::max(t->max_height, h);
    t->min_height = std::min(t->min_height, h);
}

void mark_edited(Terrain* t, int x0, int z0, int x1, int z1) {
    editor_state.status = "Update needed!";
    editor_state.dirty = 1;
    terrain_reshade_rect(t, x0, z0, x1, z1);
    t->version += 1;
}

// Despite the name this is the plain distance, not its square, so callers compare it with
// unsquared radii.
float dist2(float ax, float az, float bx, float bz) { return std::hypot(ax - bx, az - bz); }

}  // namespace

float editor_snap_height(Terrain* t, int level, int x, int z) {
    long d = level_step(t, level);
    long X = (long(x) / d) * d, Z = (long(z) / d) * d;
    // Division truncates toward zero, so a negative x needs one more step down: x = -3 with d = 4
    // gives X = 0, then -4, and u = 0.25.
    if (x < 0 && X != x) X -= d;
    if (z < 0 && Z != z) Z -= d;
    float u = float(x - X) / float(d), v = float(z - Z) / float(d);
    return coarse_height(t, X, Z, d, u, v);
}

float editor_level_height_at(Terrain* t, int level, float x, float z) {
    long d = level_step(t, level);
    // Limited to a band just outside the grid, where every vertex clamps to
    // the edge anyway, so that the conversion to an integer cannot overflow.
    float lim = float(t->size) + float(d);
    float fx = std::fmin(std::fmax(x / t->cell, -2.0f * float(d)), lim);
    float fz = std::fmin(std::fmax(z / t->cell, -2.0f * float(d)), lim);
    long ix = long(std::floor(fx)), iz = long(std::floor(fz));
    // Rounds down for negatives too: ix = -5 with d = 4 gives -8, while -4 stays -4.
    long X = ix >= 0 ? (ix / d) * d : -((-ix + d - 1) / d) * d;
    long Z = iz >= 0 ? (iz / d) * d : -((-iz + d - 1) / d) * d;
    float u = (fx - float(X)) / float(d), v = (fz - float(Z)) / float(d);
    return coarse_height(t, X, Z, d, u, v);
}

float editor_chord_deviation(const ProfilePoint* p, int n) {
    if (n <= 2) return 0;
    float gx = p[n - 1].distance - p[0].distance, gy = p[n - 1].height - p[0].height;
    float len = std::hypot(gx, gy);
    if (!(len > 0)) {
        // A chord of no length: the distance from its point.
        float worst = 0;
        for (int i = 1; i < n - 1; ++i)
            worst = std::max(worst, std::hypot(p[i].distance - p[0].distance, p[i].height - p[0].height));
        return worst;
    }
    // (mx, my) is the chord's unit normal, so the dot product below is the perpendicular distance:
    // for (0,0), (2,1), (4,0) it is 1.
    float mx = -gy / len, my = gx / len;
    float worst = 0;
    for (int i = 1; i < n - 1; ++i)
        worst = std::max(worst, std::fabs((p[i].distance - p[0].distance) * mx + (p[i].height - p[0].height) * my));
    return worst;
}

int editor_profile_simplify(ProfilePoint* points, int n) {
    int a = 0;
    while (a < n) {
        int q = 3;
        if (n - a > 3) {
            // Grows the run from a until it strays too far; q is then one more than the last run
            // that passed, and the q - 3 inner points of that run go. The run reaching the last
            // point is not tested, so the final two points stay: six points on a straight line
            // leave numbers 0, 4 and 5.
            do {
                if (editor_chord_deviation(points + a, q) > 0.125f) break;
                q += 1;
            } while (q < n - a);
        }
        int drop = q - 3;
        if (drop > 0 && a + q - 2 <= n) {
            std::memmove(points + a + 1, points + a + 1 + drop, size_t(n - (a + 1 + drop)) * sizeof(ProfilePoint));
            n -= drop;
        }
        a += 1;
    }
    return n;
}

void editor_profile_capture(void) {
    EditorState& e = editor_state;
    Terrain* t = e.terrain;
    const int L = int(t->levels);
    const float* s = e.gradient_start;
    const float* g = e.gradient_end;
    float len = std::hypot(g[0] - s[0], g[1] - s[1]);
    ProfilePoint* p = e.profile.points;
    int n = 0;
    if (len > 0 && t->cell > 0) {
        float tt = 0;
        do {
            p[n] = {tt, editor_level_height_at(t, L, s[0] + (g[0] - s[0]) * tt / len, s[1] + (g[1] - s[1]) * tt / len)};
            n += 1;
            // Long lines are thinned while sampling. If that frees nothing, n goes back to 4095
            // and later samples overwrite that slot, so no index passes 4095, not even for the end
            // point below.
            if (n > 4094) {
                n = editor_profile_simplify(p, n);
                if (n > 4094) n = 4095;
            }
            tt += t->cell;
        } while (tt < len);
    }
    // The end is sampled at exactly len, so the last distance equals the line's length;
    // placement_drag relies on it when it turns the line. A line of no length leaves this one
    // point.
    p[n] = {len, editor_level_height_at(t, L, g[0], g[1])};
    n += 1;
    e.profile.count = editor_profile_simplify(p, n);
}

float editor_profile_value(const GradientProfile* prof, float p) {
    int n = prof->count;
    if (n <= 0) return 0;
    const ProfilePoint* pt = prof->points;
    if (p < pt[0].distance) return pt[0].height;
    // Half-open intervals skip a segment of no length, so the division is never by zero. Points
    // (0, 10) and (4, 18) give 12 at p = 1.
    for (int i = 0; i + 1 < n; ++i) {
        if (pt[i].distance <= p && p < pt[i + 1].distance)
            return pt[i].height + (pt[i + 1].height - pt[i].height) * (p - pt[i].distance) /
                                      (pt[i + 1].distance - pt[i].distance);
    }
    return pt[n - 1].height;
}

void editor_brush_act(void) {
    EditorState& e = editor_state;
    Terrain* t = e.terrain;
    const float c = t->cell;
    const long N = long(t->size);
    float wx = 0, wz = 0;
    editor_mouse_world(&wx, &wz);
    const float R = editor_brush_radius(), r = editor_focus_radius();

    float ux = 0, uz = 0;
    if (e.tool == EDITOR_TOOL_SMUDGE) {
        float vx = e.trail_x - wx, vz = e.trail_z - wz;
        float len2 = vx * vx + vz * vz;
        // The trail point follows one unit behind the mouse, and (ux, uz) points back to where the
        // mouse came from. Below one unit there is no reliable direction, so the act is skipped.
        if (len2 < 1) return;
        float len = std::sqrt(len2);
        ux = vx / len;
        uz = vz / len;
        e.trail_x = wx + ux;
        e.trail_z = wz + uz;
    }

    auto index_of = [&](float v, bool up) {
        float f = up ? std::ceil(v / c) : std::floor(v / c);
        f = std::fmin(std::fmax(f, 0.0f), float(N - 1));  // NaN goes to 0 via fmax
        return int(f);
    };
    const int x0 = index_of(wx - R, false), x1 = index_of(wx + R, true);
    const int z0 = index_of(wz - R, false), z1 = index_of(wz + R, true);

    int K = 1;
    std::vector<int> half;
    if (e.tool == EDITOR_TOOL_SMOOTH) {
        K = int(std::fmin(std::fmax(e.strength, 1.0f), 1024.0f));
        half.resize(size_t(K));
        // Half widths of the disc's rows: K = 3 gives 3, 2, 2, so rows -2 to 2 hold 5 + 5 + 7 + 5
        // + 5 = 27 samples.
        for (int i = 0; i < K; ++i) half[size_t(i)] = int(std::sqrt(double(K) * K - double(i) * i));
    }
    auto snap_at = [&](long x, long z) { return clamped_snapshot(t, x, z); };
    const GradientProfile* prof = &e.profile;
    const float* s = e.gradient_start;
    const float* g = e.gradient_end;
    const float line_len = std::hypot(g[0] - s[0], g[1] - s[1]);
    const float f = std::clamp(e.strength, 0.0f, 1.0f);

    for (int z = z0; z <= z1; ++z) {
        double sum = 0;
        size_t samples = 0;
        for (int x = x0; x <= x1; ++x) {
            if (e.tool == EDITOR_TOOL_SMOOTH) {
                // The disc sum of the first vertex of the row, then moved
                // along one column per vertex.
                if (x == x0) {
                    sum = 0;
                    samples = 0;
                    for (int j = -(K - 1); j <= K - 1; ++j) {
                        int w = half[size_t(std::abs(j))];
                        for (int i = -w; i <= w; ++i) {
                            sum += snap_at(x + i, z + j);
                            samples += 1;
                        }
                    }
                } else {
                    for (int j = -(K - 1); j <= K - 1; ++j) {
                        int w = half[size_t(std::abs(j))];
                        // Moving to x adds the column x + w and drops x - w - 1; with w = 2 and x
                        // = 11 that is 13 in, 8 out. This must stay ahead of the radius test
                        // below, since a skipped vertex would leave the sum behind. Reads past the
                        // edge are clamped and still count, so samples stays constant.
                        sum += double(snap_at(x + w, z + j)) - double(snap_at(x - w - 1, z + j));
                    }
                }
            }
            float px = float(x) * c, pz = float(z) * c;
            float d = dist2(px, pz, wx, wz);
            if (!(d < R)) continue;
            float w = 1;
            // Full weight inside the focus radius, then a smooth fall to 0 at R: halfway out w = 1
            // - 0.75 + 0.25 = 0.5. With r equal to R this branch is not reached, so R - r cannot
            // be 0.
            if (!(d < r)) {
                float tt = (d - r) / (R - r);
                w = 1 - 3 * tt * tt + 2 * tt * tt * tt;
            }
            size_t idx = size_t(x) + size_t(N) * size_t(z);
            float base = e.snapshot[idx];
            float live = t->heights[idx];
            float T = base;
            switch (e.tool) {
            case EDITOR_TOOL_RAISE: T = base + e.strength; break;
            case EDITOR_TOOL_LOWER: T = base - e.strength; break;
            case EDITOR_TOOL_SMOOTH: T = samples ? float(sum / double(samples)) : base; break;
            case EDITOR_TOOL_SMUDGE: {
                double acc = 0;
                int m = 0;
                // Averages the committed heights from the vertex back along the trail in half-cell
                // steps; strength 2 takes four samples. The cap on m bounds the loop.
                for (float tt = 0; tt < e.strength * c && m < 1 << 20; tt += c / 2, ++m)
                    acc += editor_level_height_at(t, int(t->levels), px + tt * ux, pz + tt * uz);
                T = m ? float(acc / m) : base;
                break;
            }
            case EDITOR_TOOL_GRADIENT_LINEAR_PAINT:
            case EDITOR_TOOL_GRADIENT_LINEAR_ADD: {
                // The dot product over line_len is the distance along the line of the vertex's
                // projection; vertices beyond either end get the end heights.
                float P = line_len > 0
                              ? editor_profile_value(prof, ((px - s[0]) * (g[0] - s[0]) + (pz - s[1]) * (g[1] - s[1])) / line_len)
                              : (prof->count > 0 ? prof->points[prof->count - 1].height : 0.0f);
                T = e.tool == EDITOR_TOOL_GRADIENT_LINEAR_ADD ? base + P : P;
                break;
            }
            case EDITOR_TOOL_GRADIENT_RADIAL_PAINT:
            case EDITOR_TOOL_GRADIENT_RADIAL_ADD: {
                float P = editor_profile_value(prof, dist2(px, pz, s[0], s[1]));
                T = e.tool == EDITOR_TOOL_GRADIENT_RADIAL_ADD ? base + P : P;
                break;
            }
            default: break;
            }
            float Q = base + w * (T - base);
            // Changes do not pile up: a vertex already as far from base as this act would take it
            // is left alone. With base 10 and Q = 12, a live height of 13 stays and 11 becomes 12.
            if (std::fabs(live - base) >= std::fabs(Q - base)) continue;
            float h = Q;
            if (e.tool >= EDITOR_TOOL_GRADIENT_LINEAR_PAINT && e.tool <= EDITOR_TOOL_GRADIENT_RADIAL_ADD) {
                // The gradient brushes close in by a fraction f of the full change per act and
                // stop at Q: base 0, Q = 10 and f = 0.25 need four acts. The range test above
                // needs these four tools to be consecutive.
                float step = f * (Q - base);
                h = step >= 0 ? std::min(Q, live + step) : std::max(Q, live + step);
            }
            t->heights[idx] = h;
            widen_range(t, h);
        }
    }
    mark_edited(t, x0, z0, x1, z1);
}

void editor_snap_act(void) {
    EditorState& e = editor_state;
    Terrain* t = e.terrain;
    const float c = t->cell;
    const int L = int(t->levels);
    float wx = 0, wz = 0;
    editor_mouse_world(&wx, &wz);
    int q = 0;
    // A strength up to the extent asks for at most one block over the grid.
    while (q <= L && c * float(1L << q) < e.strength) ++q;
    long B = 1L << q;
    int level = L - q;
    auto start = [&](float w) {
        float f = std::floor(std::fmin(std::fmax(w / c, -1.0f), float(t->size)));
        long v = long(f) & -B;
        return v;
    };
    int x0 = int(clamp_index(start(wx), t->size)), z0 = int(clamp_index(start(wz), t->size));
    int x1 = int(clamp_index(x0 + B, t->size)), z1 = int(clamp_index(z0 + B, t->size));
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x) {
            float h = editor_snap_height(t, level, x, z);
            t->heights[size_t(x) + t->size * size_t(z)] = h;
            widen_range(t, h);
        }
    mark_edited(t, x0 - 1, z0 - 1, x1 + 1, z1 + 1);
}

// ---------------------------------------------------------------------------
// The gradient line and its profile

namespace {

void placement_press() {
    EditorState& e = editor_state;
    float mx = 0, mz = 0;
    editor_mouse_world(&mx, &mz);
    if (dist2(mx, mz, e.gradient_start[0], e.gradient_start[1]) <= 5) {
        e.drag = 1;
        // -2 marks a line still being laid out: its end moves freely and a release captures the
        // ground. It lasts until edit_press selects a point, after which the profile is kept.
        e.profile.selected = -2;
    } else {
        e.drag = dist2(mx, mz, e.gradient_end[0], e.gradient_end[1]) <= 5 ? 2 : 0;
    }
}

void placement_drag() {
    EditorState& e = editor_state;
    float mx = 0, mz = 0;
    editor_mouse_world(&mx, &mz);
    float* s = e.gradient_start;
    float* g = e.gradient_end;
    if (e.drag == 1) {
        s[0] = mx;
        s[1] = mz;
    } else if (e.drag == 2) {
        if (e.profile.selected == -2 || e.profile.count <= 0) {
            g[0] = mx;
            g[1] = mz;
        } else {
            float len = dist2(mx, mz, s[0], s[1]);
            // On the start itself there is no direction: the end stays.
            if (len > 0) {
                // An existing profile fixes the line's length, so the end only turns around the
                // start: keep = 10 and the mouse at (3, 4) from the start put it at (6, 8).
                float keep = e.profile.points[e.profile.count - 1].distance;
                g[0] = s[0] + (mx - s[0]) / len * keep;
                g[1] = s[1] + (mz - s[1]) / len * keep;
            }
        }
    }
}

void edit_press() {
    EditorState& e = editor_state;
    GradientProfile& p = e.profile;
    float mx = 0, mz = 0;
    editor_mouse_world(&mx, &mz);
    const float sx = e.gradient_start[0], sz = e.gradient_start[1];
    const float near = e.terrain->cell / 2;
    for (int i = 0; i < p.count; ++i) {
        // The profile is edited in world space from the line's start, with distance along +x and
        // height along -z.
        if (dist2(sx + p.points[i].distance, sz - p.points[i].height, mx, mz) <= near) {
            p.selected = i;
            e.drag = 1;
            return;
        }
    }
    if (p.count > 1 && p.count <= EDITOR_PROFILE_POINTS - 1) {
        for (int j = 1; j < p.count; ++j) {
            // Strict bounds keep the distances increasing when a point is inserted between its
            // neighbours.
            if (sx + p.points[j - 1].distance < mx && mx < sx + p.points[j].distance) {
                std::memmove(p.points + j + 1, p.points + j, size_t(p.count - j) * sizeof(ProfilePoint));
                p.points[j] = {mx - sx, sz - mz};
                p.count += 1;
                p.selected = j;
                e.drag = 1;
                return;
            }
        }
    }
    e.drag = 0;
}

void edit_drag() {
    EditorState& e = editor_state;
    GradientProfile& p = e.profile;
    int a = p.selected;
    if (a < 0 || a >= p.count) return;
    float mx = 0, mz = 0;
    editor_mouse_world(&mx, &mz);
    float u = mx - e.gradient_start[0], h = e.gradient_start[1] - mz;
    // The end points change only in height, which preserves the line's length. An inner point
    // dragged to or past a neighbour's distance is removed and ends the drag, so the order of
    // distances holds.
    if (a == 0 || a == p.count - 1) {
        p.points[a].height = h;
    } else if (u <= p.points[a - 1].distance || u >= p.points[a + 1].distance) {
        std::memmove(p.points + a, p.points + a + 1, size_t(p.count - a - 1) * sizeof(ProfilePoint));
        p.count -= 1;
        p.selected = -1;
        e.drag = 0;
    } else {
        p.points[a] = {u, h};
    }
}

float segment_slope(const GradientProfile& p, int j) {
    float dd = p.points[j + 1].distance - p.points[j].distance;
    return dd != 0 ? (p.points[j + 1].height - p.points[j].height) / dd : 0.0f;
}

}  // namespace

void editor_segment_to_spline(void) {
    EditorState& e = editor_state;
    GradientProfile& p = e.profile;
    int a = p.selected;
    if (a < 0 || a + 1 >= p.count) return;
    float d0 = p.points[a].distance, h0 = p.points[a].height;
    float d1 = p.points[a + 1].distance, h1 = p.points[a + 1].height;
    float span = d1 - d0;
    float cells = span / e.terrain->cell;
    // The large case is settled before the conversion to int, which could overflow. At least four
    // points are inserted, and without room for all of them the profile stays unchanged.
    int n = cells >= float(EDITOR_PROFILE_POINTS) ? EDITOR_PROFILE_POINTS : std::max(int(cells), 4);
    if (p.count + n > EDITOR_PROFILE_POINTS) return;
    // End tangents are the slopes of the adjoining segments, or of this one at the profile's ends,
    // times span because t runs from 0 to 1. They must be read before the memmove shifts the
    // points.
    float m0 = span * segment_slope(p, std::max(a - 1, 0));
    float m1 = span * segment_slope(p, std::min(a + 1, p.count - 2));
    std::memmove(p.points + a + 1 + n, p.points + a + 1, size_t(p.count - a - 1) * sizeof(ProfilePoint));
    p.count += n;
    for (int j = 0; j < n; ++j) {
        // Half steps keep clear of the kept end points: n = 4 gives 0.125, 0.375, 0.625 and 0.875.
        float t = (float(j) + 0.5f) / float(n);
        float h = (2 * (h0 - h1) + m0 + m1) * t * t * t + (3 * (h1 - h0) - 2 * m0 - m1) * t * t + m0 * t + h0;
        p.points[a + 1 + j] = {d0 + span * t, h};
    }
}

// ---------------------------------------------------------------------------
// Press, release and tick

void editor_tool_press(void) {
    EditorState& e = editor_state;
    switch (e.tool) {
    case EDITOR_TOOL_RAISE:
    case EDITOR_TOOL_LOWER:
    case EDITOR_TOOL_SMOOTH:
    case EDITOR_TOOL_SNAP:
        e.status = "OK";
        editor_commit();
        break;
    case EDITOR_TOOL_SMUDGE:
        e.status = "OK";
        // The trail starts under the mouse, so smudging waits until the mouse has moved one unit.
        editor_mouse_world(&e.trail_x, &e.trail_z);
        editor_commit();
        break;
    case EDITOR_TOOL_GRADIENT_PLACEMENT:
        placement_press();
        break;
    case EDITOR_TOOL_GRADIENT_EDIT:
        edit_press();
        break;
    case EDITOR_TOOL_TIMING_GATE:
    case EDITOR_TOOL_BILLBOARDS:
    case EDITOR_TOOL_STATUES:
        editor_objects_press();
        break;
    default:
        // The gradient brushes and Tilemap Edit start without a commit.
        break;
    }
}

void editor_tool_release(void) {
    EditorState& e = editor_state;
    // Relies on the order of the tool numbers: Raise to Snap come first, the same tools that
    // commit on press.
    if (e.tool <= EDITOR_TOOL_SNAP) {
        e.status = "OK";
        editor_commit();
    } else if (e.tool == EDITOR_TOOL_GRADIENT_PLACEMENT && e.drag != 0 && e.profile.selected == -2) {
        editor_profile_capture();
    }
}

void editor_tool_tick(void) {
    EditorState& e = editor_state;
    if (!e.terrain) return;
    if (e.left_down) {
        switch (e.tool) {
        case EDITOR_TOOL_RAISE:
        case EDITOR_TOOL_LOWER:
        case EDITOR_TOOL_SMOOTH:
        case EDITOR_TOOL_SMUDGE:
        case EDITOR_TOOL_GRADIENT_LINEAR_PAINT:
        case EDITOR_TOOL_GRADIENT_LINEAR_ADD:
        case EDITOR_TOOL_GRADIENT_RADIAL_PAINT:
        case EDITOR_TOOL_GRADIENT_RADIAL_ADD: {
            // The count before the increment is tested, so the first tick of a stroke acts at once
            // and then every 32nd.
            int n = e.left_ticks++;
            if (n % 32 == 0) editor_brush_act();
            break;
        }
        case EDITOR_TOOL_SNAP: {
            int n = e.left_ticks++;
            if (n % 16 == 0) editor_snap_act();
            break;
        }
        case EDITOR_TOOL_GRADIENT_PLACEMENT:
            placement_drag();
            break;
        case EDITOR_TOOL_GRADIENT_EDIT:
            if (e.drag == 1) edit_drag();
            break;
        case EDITOR_TOOL_TIMING_GATE:
        case EDITOR_TOOL_BILLBOARDS:
        case EDITOR_TOOL_STATUES:
            editor_objects_drag();
            break;
        case EDITOR_TOOL_TILEMAP_EDIT: {
            int n = e.left_ticks++;
            if (n % 32 == 0) {
                float wx = 0, wz = 0;
                editor_mouse_world(&wx, &wz);
                editor_tile_paint(wx, wz, editor_brush_radius());
            }
            break;
        }
        default:
            break;
        }
    }
    if (e.right_down) {
        float k = editor_feet_per_pixel();
        // The view moves against the cursor: 10 pixels right at k = 2 take 20 from view_x. Storing
        // the cursor afterwards makes each tick count only new movement.
        e.view_x += (e.pan_x - float(view_cursor_x)) * k;
        e.view_z += (e.pan_y - float(view_cursor_y)) * k;
        e.pan_x = float(view_cursor_x);
        e.pan_y = float(view_cursor_y);
    }
}
