// Far models gathered into a few draws.  Each GL draw costs the driver far
// more than the few dozen triangles of a distant mesh, so models placed
// beyond the batch distance are not drawn one by one: mesh_batch_add takes
// the level-of-detail model mesh_draw would draw, moves its vertices into
// eye space with the current model-view matrix and keeps them with the
// bound texture, and mesh_batch_draw draws everything kept, one draw for
// each texture and material, in the order they first came.
//
// Without a current GL context nothing is kept and nothing is drawn.
#pragma once

struct MeshPart;

// The level whose distance starts the batch: the chain's own rule for a
// "_lod8" member (256 ft at scale 1 and bias 0).
inline constexpr int MESH_BATCH_LEVEL = 8;

// Whether a model at pos is at the batch distance from the last drawn view
// (mesh_view_eye, under config_lod_scale and args_lod_bias).
bool mesh_batch_far(const float pos[3]);

// Keeps the model as mesh_draw would draw it at pos, with the current
// model-view matrix and 2D texture.  Returns 0, keeping nothing, without a
// context, with args_no_vertex_arrays, or when the model drawn there has a
// reflective part (those are drawn one by one).
int mesh_batch_add(MeshPart* model, const float pos[3]);

// Draws what was kept, under the current projection and the rest of the
// current state, as mesh_draw sets lighting, material and blending; the
// model-view matrix is kept.  Empties the batch.
void mesh_batch_draw();

// The number of draws and of triangles mesh_batch_draw would make now.
int mesh_batch_draws();
long mesh_batch_triangles();
