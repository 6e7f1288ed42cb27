// The scene renderer: one 3D view of the current track from an eye and a
// camera rotation — the animated track objects advanced, the sky box, the
// terrain, every rider, the statues, the billboards from back to front and,
// with --debug, the learned racing lines.  It leaves the model-view matrix
// at identity, lighting off and the depth function at always-pass, so the
// overlays drawn after it are never hidden.
#pragma once
#include <cstddef>

struct Statue;

// Draws the scene into the current frame with the projection already set.
// rot is row-major with the columns right, up and back; the bike in
// viewed_slot is drawn in first person (-1: every bike whole).
void scene_draw(const float eye[3], const float rot[9], int viewed_slot);
// view_camera's velocity 0, then scene_draw from eye looking at target.
void scene_draw_look_at(const float eye[3], const float target[3]);
// One statue at its place (nothing without a mesh).
void scene_draw_statue(const Statue* s, const float eye[3]);
// Every statue with lighting on (the editor's view uses it).
void scene_draw_statues(const float eye[3]);

// 1 (the default): scene_draw leaves out every bike and statue whose
// bounding sphere lies wholly outside the view; 0 draws them all, the plain
// form the cull is checked against.
extern int scene_cull;
// How many riders and statues the last scene_draw gave to drawing; those
// the cull left out are not counted.
struct SceneDrawStats {
    size_t riders;
    size_t statues;
};
extern SceneDrawStats scene_draw_stats;
// 1 (the default): when the terrain hides the sky wherever it is drawn (its
// whole box nearer than the sky box by more than the depth buffer's
// rounding), the sky is drawn after the terrain where the depth stayed
// clear, which fills less; 0 draws the sky first, the plain form.
extern int scene_sky_last;
// 1 (the default): the commands are flushed after the terrain and after the
// statues, so that a driver which draws only on a flush (Mesa's software
// rasterizer) fills those while the rest is still being given; 0 leaves
// the flush to the swap.  The pictures are the same either way.
extern int scene_flush_early;

// --- pieces of the above, open for tests ---

// The six planes (inward normal, offset; normalised) of the view volume of
// the current GL projection and model-view matrices.
void scene_frustum_from_gl(float planes[6][4]);
// Whether the terrain, drawn, hides the sky box from this eye under the
// current projection and depth buffer (see scene_sky_last).
bool scene_sky_after_terrain(const float eye[3]);
// Whether a sphere reaches into the volume of the planes.
bool scene_sphere_in_frustum(const float planes[6][4], const float centre[3], float radius);

// Flaggers and yellow flags for the race clock (only on a track with gates).
void scene_animate_track(void);
// Depth key of a point along the camera's back axis c, quantised to 1/1024 ft
// and offset to stay positive within 16384 ft.
int scene_depth_key(const float p[3], const float c[3]);
// Stores every textured billboard's depth key, keeps those in front of the
// eye's plane and sorts them farthest first into track_draw_order, ended by
// -1.  Returns the number kept.
size_t scene_sort_billboards(const float c[3], const float eye[3]);
