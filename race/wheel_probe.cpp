#include "race/wheel_probe.h"

#include <cmath>
#include <utility>

#include "race/contact_geom.h"

namespace {

// The most triangles a probe keeps; a wheel over more is left to the plain form.
constexpr int WHEEL_MAX_TRIANGLES = 72;

struct PendingTriangle {
    float bound;  // upper bound on the depth
    int index;    // in visiting order
    float tri[3][3];
    float n[3];
    float above;          // height of the disk above the face plane, or 0
    float edge_bound[3];  // lower bounds on the edges' distances (squared
                          // distances from the centre until pending_depth)
    ContactEdgeCandidates c;
};

float segment_distance2(const float p[3], const float q[3], const float x[3]) {
    float e[3], w[3], c[3], d[3];
    contact_sub(e, q, p);
    contact_sub(w, x, p);
    float a = contact_dot(e, e);
    float t = a > 0 ? contact_clamp01(contact_dot(w, e) / a) : 0;
    contact_add_scaled(c, p, t, e);
    contact_sub(d, x, c);
    return contact_dot(d, d);
}

void pend_triangle(PendingTriangle* p, int index, const float tri[3][3], const float n[3], float delta,
                   const float o[3], float big_r, float tube_r) {
    p->index = index;
    for (int k = 0; k < 3; k++)
        contact_copy3(p->tri[k], tri[k]);
    contact_copy3(p->n, n);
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
// best - CONTACT_SKIP_MARGIN when the routine's result cannot beat best.
float pending_depth(PendingTriangle* p, float point[3], float normal[3], const float o[3], const float a[3],
                    float big_r, float tube_r, float best) {
    for (float& b : p->edge_bound)
        b = std::fmax(p->above, std::sqrt(b) - big_r);
    int order[3] = {0, 1, 2};
    for (int k = 1; k < 3; k++)
        for (int m = k; m > 0 && p->edge_bound[order[m - 1]] > p->edge_bound[order[m]]; m--)
            std::swap(order[m - 1], order[m]);
    for (int k = 0; k < 3; k++)
        contact_corner_candidate(&p->c, k, o, a, big_r, p->tri);
    float nearest = std::fmin(std::fmin(p->c.d[3], p->c.d[4]), p->c.d[5]);
    for (int k : order) {
        // An edge farther than the nearest feature, or too far to make the
        // triangle beat best, cannot change the outcome.
        if (p->edge_bound[k] > std::fmin(nearest, tube_r - best) + CONTACT_SKIP_MARGIN) {
            p->c.d[k] = INFINITY;
            continue;
        }
        contact_edge_candidate(&p->c, k, o, a, big_r, p->tri);
        nearest = std::fmin(nearest, p->c.d[k]);
    }
    return tube_r - contact_edge_result(point, normal, o, a, big_r, tube_r, p->tri, p->n, p->c);
}

}  // namespace

int wheel_probe_fast(const Terrain* t, const float o[3], const float a[3], float big_r, float tube_r,
                     float point[3], float normal[3], float* depth, bool* done) {
    *done = false;
    ContactCellRange r;
    if (!contact_probe_range(t, o, big_r + tube_r, &r))
        return 0;
    if ((long)(r.i1 - r.i0 + 1) * (r.j1 - r.j0 + 1) * 2 > WHEEL_MAX_TRIANGLES)
        return 0;
    *done = true;
    float depths[WHEEL_MAX_TRIANGLES], points[WHEEL_MAX_TRIANGLES][3], normals[WHEEL_MAX_TRIANGLES][3];
    PendingTriangle pending[WHEEL_MAX_TRIANGLES];
    int count = 0, waiting = 0;
    float best = 0;
    const float low = o[1] - (big_r + tube_r) - CONTACT_SKIP_MARGIN;
    contact_visit_triangles(t, r, low, [&](const float tri[3][3]) {
        float n[3], delta;
        bool edges;
        float d = contact_torus_face(points[count], normals[count], o, a, big_r, tube_r, tri, n, &edges, &delta);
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
        if (p.bound < best - CONTACT_SKIP_MARGIN)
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
    return contact_probe_result(best_depth, points[win], normals[win], point, normal, depth);
}
