// Contact geometry against the terrain's triangles: the ground is the height
// grid split into two triangles per cell (the split of terrain_height_at), a
// wheel is a torus (ring of radius R swept by a tube of radius r around its
// axle) and every other part a set of spheres.  A probe visits the cells
// under the wheel or sphere and returns the deepest penetration with its
// point and unit normal.  All arithmetic is in 32-bit floats.
//
// Triangles are three points whose face normal N = (P1 - P0) x (P2 - P0)
// points up; the prism of a triangle is the region inside its three edge
// planes (edge k from Pk to Pk+1, outward side normal E_k x N).
#pragma once

struct Terrain;
struct BikeWheel;

// 1: the probes and the contact generation take their plain forms, testing
// every cell, triangle, edge and bike pair without early rejection.  They
// make the same contacts; the plain forms are the reference the fast ones
// are checked against.  0 in the game.
extern int contact_plain;

// Vector helpers of the contact code (3 floats).
inline float contact_dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// out = a - b.
inline void contact_sub(float out[3], const float a[3], const float b[3]) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}
// out = a + k b.
inline void contact_add_scaled(float out[3], const float a[3], float k, const float b[3]) {
    out[0] = a[0] + k * b[0];
    out[1] = a[1] + k * b[1];
    out[2] = a[2] + k * b[2];
}
inline void contact_copy3(float out[3], const float a[3]) {
    out[0] = a[0];
    out[1] = a[1];
    out[2] = a[2];
}
// t held to 0..1, NaN giving 0.
inline float contact_clamp01(float t) { return t < 0 ? 0 : (t > 1 ? 1 : (t == t ? t : 0)); }
// out = a x b; out may be a or b.
inline void contact_cross(float out[3], const float a[3], const float b[3]) {
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// How far a bound must clear a depth or a height before it may skip an
// exact test: far above the rounding of the float arithmetic at track
// coordinates, far below anything a contact could notice.
inline constexpr float CONTACT_SKIP_MARGIN = 1.0f / 256;

// The highest corner of the cells a probe of reach e around (x, z) visits;
// -infinity when it visits none.
float contact_terrain_top(const Terrain* terrain, float x, float z, float reach);

// 1 and the deepest contact (unit normal, depth > 0) when the sphere reaches
// into the ground, else 0 with the outputs untouched.  A centre that is not
// finite, or one far beyond any terrain, touches nothing.
int contact_sphere_terrain_probe(const Terrain* terrain, const float centre[3], float radius,
                                 float point[3], float normal[3], float* depth);

// The same for a wheel: its centre is the wheel body's position and its axle
// the world direction of the wheel's axle vector.
int contact_wheel_terrain_probe(const Terrain* terrain, const BikeWheel* wheel, float point[3],
                                float normal[3], float* depth);

// Penetration depth (> 0 means penetration) of a sphere into one triangle
// whose face normal (P1 - P0) x (P2 - P0) points up; writes a contact point
// and a unit normal.
float contact_sphere_triangle_depth(float point[3], float normal[3], const float centre[3],
                                    float radius, const float triangle[3][3]);

// Penetration depth of the torus (centre o, unit axle a, ring radius R, tube
// radius r) into one triangle; writes a contact point and a normal that is
// not necessarily of unit length (never of zero length when the depth is
// positive).
float contact_torus_triangle_depth(float point[3], float normal[3], const float o[3], const float a[3],
                                   float ring_radius, float tube_radius, const float triangle[3][3]);

// Distance from the triangle's three edges and three corners to the wheel's
// core (the ring, or for a corner the disk inside it), with the point and
// normal of the nearest feature.  n is the triangle's face normal.
float contact_torus_triangle_edges(float point[3], float normal[3], const float o[3], const float a[3],
                                   float ring_radius, float tube_radius, const float triangle[3][3],
                                   const float n[3]);

// The point of the ring (centre o, axle a, radius R) nearest to p.  A point
// on the axle line takes the direction of a few fixed trial vectors instead;
// when none serves (a degenerate ring) the result is o.
void contact_ring_nearest_point(float out[3], const float o[3], const float a[3], float ring_radius,
                                const float p[3]);

// 1 and the intersection of the line (point, direction) with the plane
// (point, normal); 0 with out untouched when the line is parallel to it.
int contact_line_plane_intersect(float out[3], const float line_point[3], const float line_dir[3],
                                 const float plane_point[3], const float plane_normal[3]);

// The parts of the probes that the fast wheel probe (race/wheel_probe) works
// with as well.

// Cells i0..i1 along x and j0..j1 along z.
struct ContactCellRange {
    int i0, i1, j0, j1;
};

// The cells under a probe of reach e around the centre; false without
// ground, or for a probe that is not finite or lies too far out.
bool contact_probe_range(const Terrain* terrain, const float centre[3], float reach, ContactCellRange* r);

// The heights of cell (i, j)'s corners (i, j), (i, j + 1), (i + 1, j),
// (i + 1, j + 1); beyond the grid the edge vertices' heights repeat.
struct ContactCellCorners {
    float h00, h01, h10, h11;
    float top() const {
        float a = h00 > h01 ? h00 : h01, b = h10 > h11 ? h10 : h11;
        return a > b ? a : b;
    }
};

ContactCellCorners contact_cell_corners(const Terrain* terrain, int i, int j);

// Both triangles of cell (i, j) from its corners.
void contact_cell_triangles(const Terrain* terrain, int i, int j, const ContactCellCorners& h, float tris[2][3][3]);

// Both triangles of every cell of the range, rows outer, columns inner,
// skipping the cells whose highest corner lies below low.
template <typename Visit>
void contact_visit_triangles(const Terrain* terrain, const ContactCellRange& r, float low, Visit visit) {
    for (int j = r.j0; j <= r.j1; j++)
        for (int i = r.i0; i <= r.i1; i++) {
            ContactCellCorners h = contact_cell_corners(terrain, i, j);
            if (h.top() < low)
                continue;
            float tris[2][3][3];
            contact_cell_triangles(terrain, i, j, h, tris);
            visit(tris[0]);
            visit(tris[1]);
        }
}

// A probe's answer from its deepest contact: 1 with the point, the normal
// (made of unit length, straight up when it has none) and the depth when
// best_depth is positive and finite, else 0 with the outputs untouched.
int contact_probe_result(float best_depth, float best_point[3], float best_normal[3], float point[3],
                         float normal[3], float* depth);

// What the face of a triangle decides about a torus: either the contact
// (settled, its depth returned) or that the edge routine must decide it
// (*pending set; *delta is the height above the face plane of the ring
// point lowest toward it, and n the face normal, for that routine).
float contact_torus_face(float point[3], float normal[3], const float o[3], const float ax[3], float big_r,
                         float tube_r, const float tri[3][3], float n[3], bool* pending, float* delta_out);

// The edge routine (contact_torus_triangle_edges) in its steps.  The six
// candidates: distances 0-2 of the edges, 3-5 of the corners, and the
// nearest point found on each edge.
struct ContactEdgeCandidates {
    float d[6];
    float x[3][3];
};

// Edge k: the nearer of the two Newton points of the edge line (clamped to
// the edge) and its distance to the ring.
void contact_edge_candidate(ContactEdgeCandidates* c, int k, const float o[3], const float ax[3], float big_r,
                            const float tri[3][3]);

// Corner k: its distance to the disk inside the ring.
void contact_corner_candidate(ContactEdgeCandidates* c, int k, const float o[3], const float ax[3], float big_r,
                              const float tri[3][3]);

// The nearest of the six candidates (edges before corners, the first on
// ties) with its point and normal.
float contact_edge_result(float point[3], float normal[3], const float o[3], const float ax[3], float big_r,
                          float tube_r, const float tri[3][3], const float n[3], const ContactEdgeCandidates& c);
