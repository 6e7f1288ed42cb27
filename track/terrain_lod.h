// Level of detail and drawing of the terrain: a quadtree over the height grid
// refined from the root down to single tiles where the eye is close compared
// with each node's height error, drawn strictly back to front as triangle
// fans that skip edge midpoints toward coarser neighbours (no cracks).  Near
// the eye tiles carry their tile texture, far away the ground-texture blocks,
// in between the tile texture fades out over the block.
//
// The caller (the scene, the editor view) writes the Terrain's eye and
// view_dir before each terrain_draw and sets up the projection and the
// model-view transform; the only culling is the half-space in front of the
// eye along view_dir.  Without a current GL context the traversal still runs
// (split bits, vertices_drawn, the capture below) but makes no GL call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "track/terrain.h"

// Continues the refine pass: for every quadtree node, from the tile level up
// to the root, the largest height error of its two triangles gives its split
// distance, raised so that neighbouring split levels differ by at most one.
// Each triangle costs 10 and each height compared 1; the pass stops after the
// row of heights that made the budget negative and resumes there on the next
// call.  Returns 1 when the distances are complete for the current version
// (refine_dist then holds them), 0 when the budget ran out.
int terrain_update_refine_distances(Terrain* t, int budget);

// Ways a fan is drawn.
enum {
    TERRAIN_PASS_NONE = -1,
    TERRAIN_PASS_TILE = 0,   // tile texture modulated by the vertex colours
    TERRAIN_PASS_FADE = 1,   // tile texture faded out with distance, blended over the block
    TERRAIN_PASS_BLOCK = 2,  // ground-texture block (decal)
    TERRAIN_PASS_FLAT = 4,   // flat colours, no texture (--fugly)
};

// --fugly: the terrain in flat colours.  main copies args_fugly here (the
// track cannot see the game's options); args_no_vertex_arrays comes from
// resources/mesh.h.
extern int terrain_draw_fugly;

// 1 (the default): with vertex arrays and a GL context, consecutive fans of
// one pass and texture that lie certainly inside the view volume go out as
// one draw call of their triangles, in the order the driver splits a fan
// into; a fan that may reach a plane of the volume keeps a fan call of its
// own (the driver would round a whole clipped call differently), one wholly
// outside is left out.  0 draws every fan with its own call.
extern int terrain_draw_merge;
// Draw calls the last terrain_draw made (0 without a GL context).
extern int terrain_draw_calls;

// Draws the terrain from the Terrain's eye along its view_dir with the GL
// state the caller set up (the scene uses an always-pass depth test: the
// drawing order alone decides what hides what).
void terrain_draw(Terrain* t);

// --- pieces of the above, open for tests ---

// One fan as the drawing sends it.
struct TerrainFan {
    size_t level, i, j;    // node
    int start, count;      // ring positions start .. start + count - 1 (mod 8)
    int pass;
    int texture;           // texture bound for it (0 for the flat pass)
    size_t vertex_count;   // centre and included ring vertices
    float pos[10][3];
    float uv[10][2];
    uint8_t rgba[10][4];
};
// When set, terrain_draw appends every fan it draws here, in drawing order.
extern std::vector<TerrainFan>* terrain_draw_capture;

// Half diagonal of a node of level l in world units.
float terrain_node_radius(const Terrain* t, size_t level);
// How a node is drawn: flat with terrain_draw_fugly, the block above the tile
// level, and for a tile by its centre's distance to the eye: the tile
// texture, faded over the block, or the block alone.
int terrain_node_pass(const Terrain* t, size_t level, size_t i, size_t j);
// Split bit of a node in the frame last drawn.
bool terrain_node_split(const Terrain* t, size_t node_index);
// Rebuilds split_bits for the Terrain's eye: the coarse levels always split,
// then the refinement from the root (what terrain_draw does first).
void terrain_refine(Terrain* t);
