// Level of detail of the terrain: the per-node split distances of the
// quadtree, computed by a budgeted pass that can resume where it stopped.
// (The drawing that uses them comes with the terrain renderer.)
#pragma once
#include "track/terrain.h"

// Continues the refine pass: for every quadtree node, from the tile level up
// to the root, the largest height error of its two triangles gives its split
// distance, raised so that neighbouring split levels differ by at most one.
// Each triangle costs 10 and each height compared 1; the pass stops after the
// row of heights that made the budget negative and resumes there on the next
// call.  Returns 1 when the distances are complete for the current version
// (refine_dist then holds them), 0 when the budget ran out.
int terrain_update_refine_distances(Terrain* t, int budget);
