// The fast form of the wheel probe that contact_wheel_terrain_probe
// (race/contact_geom) uses unless the plain forms are asked for.
#pragma once

struct Terrain;

// The wheel (centre o, axle a, ring radius big_r, tube radius tube_r)
// against the ground, with its work cut down and the same result as the
// plain form:
// - cells whose highest corner lies below the torus are skipped;
// - the face of every other triangle is tested first.  Where the face
//   leaves the contact to the edge routine, the corners' distances (cheap)
//   and a lower bound for each edge's distance give an upper bound on the
//   triangle's depth: the edge work runs only where that bound can still
//   beat the deepest depth found, highest bounds first, and inside a
//   triangle only for edges that can still be its nearest feature.
// The deepest depth wins, the first in visiting order on ties, as in the
// plain probe.  A bound for an edge: the distance of the edge segment from
// the wheel centre less the ring radius (the disk inside the ring lies
// within R of the centre), and when the whole disk lies above the face
// plane its height above it.
//
// *done false (and 0) leaves the answer to the plain form: for a probe
// without ground, not finite or lying too far out, and for one over more
// triangles than the fast form keeps (72).  Otherwise *done is true and the
// answer is the plain form's: 1 and the deepest contact (unit normal,
// depth > 0), else 0 with the outputs untouched.
int wheel_probe_fast(const Terrain* terrain, const float o[3], const float a[3], float big_r, float tube_r,
                     float point[3], float normal[3], float* depth, bool* done);
