// Contact geometry against the terrain's triangles: the ground is the height
// grid split into two triangles per cell (the split of terrain_height_at),
// and a probe returns the deepest penetration with its point and unit normal.
// The sphere probe is here; the wheel (torus) probe joins it with the
// contact generation.
#pragma once

struct Terrain;

// 1 and the deepest contact (unit normal, depth > 0) when the sphere reaches
// into the ground, else 0 with the outputs untouched.  A centre that is not
// finite, or one far beyond any terrain, touches nothing.
int contact_sphere_terrain_probe(const Terrain* terrain, const float centre[3], float radius,
                                 float point[3], float normal[3], float* depth);

// Penetration depth (> 0 means penetration) of a sphere into one triangle
// whose face normal (P1 - P0) x (P2 - P0) points up; writes a contact point
// and a unit normal.
float contact_sphere_triangle_depth(float point[3], float normal[3], const float centre[3],
                                    float radius, const float triangle[3][3]);
