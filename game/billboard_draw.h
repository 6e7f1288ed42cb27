// Billboard drawing: the sorted billboards as camera-facing quads, blended
// in their depth order.  Only the order of quads that can cover the same
// pixel changes a blended picture, so the quads are drawn in batches of one
// texture each, a quad joining an earlier batch of its texture when no quad
// drawn in between reaches its part of the screen, and quads wholly outside
// the view are left out.  A run of one texture that reaches out of the view
// is drawn as the plain form draws it (the driver rounds the triangles of a
// draw call it clips differently).
#pragma once
#include <cstddef>

struct Billboard;

// 1 (the default): batched as above; 0 draws every sorted quad one by one,
// the plain form the batches are checked against.
extern int scene_billboard_batch;

// What the last scene_draw_billboards drew.
struct SceneBillboardStats {
    size_t sorted;   // quads handed in
    size_t drawn;    // quads drawn (the plain form draws them all)
    size_t batches;  // texture binds and draw calls
};
extern SceneBillboardStats scene_billboard_stats;

// The corners of a billboard's quad facing along the horizontal right vector
// r: bottom left, bottom right, top right, top left.
void scene_billboard_corners(const Billboard* b, const float r[3], float out[4][3]);

// Draws the first n billboards of track_draw_order with the blending state
// already set.  clip is the column-major projection times model-view matrix
// and viewport the GL viewport (x, y, width, height) of the frame.
void scene_draw_billboards(size_t n, const float r[3], const float clip[16], const int viewport[4]);
