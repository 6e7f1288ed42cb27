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
