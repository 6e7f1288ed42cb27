// The editor's tools for what lies on the ground: Timing Gate moves and
// turns the checkpoints, Billboards selects, copies and deletes billboards,
// Statues moves, turns, copies and deletes statues, and Tilemap Edit paints
// tile types and fixes the transitions around them.  Object edits change the
// live containers and are not part of the undo ring.
#pragma once

struct Terrain;

// Press rules of tools 11-13 (Timing Gate, Billboards, Statues).
void editor_objects_press(void);
// The drag work of tools 11-13, every tick while the button is held.
void editor_objects_drag(void);

// Paints every tile whose centre lies within radius of (x, z) with the
// current tile type, and matches the corners of the tiles around it.
void editor_tile_paint(float x, float z, float radius);
// Gives tile (tx, tz) the corners named by mask (bit 3 top left, 2 top
// right, 1 bottom left, 0 bottom right) in terrain, keeping the others, when
// some tile type has those corners.  A tile outside the map is never written.
void editor_tile_match_corners(Terrain* t, int tx, int tz, int terrain, int mask);
// The next tile type whose two terrains are itself (panel row 18).
void editor_tile_next_pure(void);

// The Delete key with Billboards: removes a saved billboard near the mouse.
void editor_billboard_delete(void);
// The Delete key with Statues: removes a saved statue under the mouse.
void editor_statue_delete(void);
// The 'd' key with Statues: a copy of the selected statue at the mouse.
void editor_statue_duplicate(void);
