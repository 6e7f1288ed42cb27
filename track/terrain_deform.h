// Deformation of the ground by the wheels' roost and the per-frame upkeep of
// the terrain: the heights around a point rise or fall with their lighting
// kept right and their colour darkened toward a rut colour, and the
// ground-texture blocks whose colours changed are composed and uploaded
// again, one per frame, while the refine-distance pass continues.
#pragma once
#include <cstddef>

#include "track/terrain.h"

// Colour offset over the pure lighting toward which dug ground is nudged.
inline constexpr int TERRAIN_RUT_COLOR[3] = {-32, -64, -64};
// Refine work per frame.
inline constexpr int TERRAIN_UPDATE_REFINE_BUDGET = 1000;

// Raises (depth > 0) or lowers (depth < 0) the ground around world (x, z) by
// depth feet spread over the 4 x 4 vertices around the point, keeps each
// touched vertex's colour offset over its new lighting and darkens the dug
// vertices toward the rut colour.  Vertices off the grid are skipped (their
// share of depth is lost); 0 or a non-finite value does nothing.  The refine
// distances do not follow these small changes (version stays).
void terrain_deform(Terrain* t, float x, float z, float depth);

// Once per displayed frame: continues the refine pass with a budget of 1000
// and composes and uploads at most one flagged ground-texture block, served
// round-robin from block_cursor.
void terrain_update(Terrain* t);

// --- pieces of the above, open for tests ---

// The 16 weights of a deformation at world (x, z): vertex
// (*x0 + c, *z0 + r) gets w[r][c]; they add up to 1.  False for a point too
// far off the grid (or not finite) to touch any vertex.
bool terrain_deform_weights(const Terrain* t, float x, float z, long* x0, long* z0, float w[4][4]);
// Composes block index into block_scratch and replaces every level of its
// texture (the upload is skipped without a GL context).
void terrain_rebuild_block(Terrain* t, size_t index);
