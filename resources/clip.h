// Where geometry lies against the view volume, in clip coordinates.  The
// driver sends a whole draw call down its clipping path when any vertex of
// it may be clipped, and triangles on that path can round differently by a
// level; so a drawing that joins draw calls keeps the pieces that may reach
// a plane of the volume in calls of their own, and may leave out those
// wholly outside.
#pragma once
#include <cstddef>

enum ClipReach {
    CLIP_OUT,      // wholly beyond one plane of the view volume: no fragment
    CLIP_INSIDE,   // certainly within the volume: the driver clips nothing
    CLIP_REACHES,  // may reach a plane of the volume
};

// The column-major projection times model-view of the current GL state.
void clip_matrix_from_gl(float clip[16]);

// Where the convex polygon of points p[0..n) lies, through the column-major
// clip matrix m.  out[0..n) receives the points' clip coordinates (x, y, z, w).
ClipReach clip_reach(const float (*p)[3], size_t n, const float m[16], double (*out)[4]);
