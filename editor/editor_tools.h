// The editor's terrain tools: the brushes (Raise, Lower, Smooth, Smudge),
// Snap onto a coarser triangulation, the gradient tools that shape the ground
// after a height profile laid along a line, the placement and editing of
// that line and profile, and right-button panning.  All compute from the
// committed heights (the snapshot) and write the live heights.
#pragma once
#include "editor/editor.h"

// One tick of tool work and panning.
void editor_tool_tick(void);
// The press and release rules of the current tool (the stroke's left_down
// and left_ticks are set by the caller).
void editor_tool_press(void);
void editor_tool_release(void);

// One act of the brush tools 0-3 and 5-8 at the mouse world point.
void editor_brush_act(void);
// One act of Snap at the mouse world point.
void editor_snap_act(void);

// Height that the triangulation of step 2^(L - level) cells shows at grid
// vertex (x, z), from the snapshot.
float editor_snap_height(Terrain* t, int level, int x, int z);
// The same at world point (x, z).
float editor_level_height_at(Terrain* t, int level, float x, float z);
// Largest distance of the inner points of a run of n points from the chord
// through its first and last point; 0 when n < 3.
float editor_chord_deviation(const ProfilePoint* points, int n);
// Drops points that lie within 0.125 ft of the chords of the kept ones;
// returns the new count.
int editor_profile_simplify(ProfilePoint* points, int n);
// Samples the committed ground every cell along the gradient line into the
// profile, simplified.
void editor_profile_capture(void);
// The profile's height at distance p (flat beyond both ends, 0 when empty).
float editor_profile_value(const GradientProfile* profile, float p);
// Replaces the selected profile segment by a cubic Hermite curve.
void editor_segment_to_spline(void);
