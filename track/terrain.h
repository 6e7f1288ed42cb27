// The ground of the current track: one static heightfield record with its
// shading, shadows, tile map, tile types, ground-texture blocks and the state
// of the level-of-detail machinery, plus the height and normal queries.
//
// Geometry: N x N vertices, N = 2^(L+1) + 1; vertex (x, z) stands at world
// (x * cell, height, z * cell).  A tile is 2 x 2 cells, T = 2^L tiles a side.
// Cell (i, j) is split along the diagonal (i, j)-(i+1, j+1) when i and j have
// the same parity, along (i+1, j)-(i, j+1) otherwise; drawing, contacts and the
// editor all follow this one triangulation.
#pragma once
#include <cstddef>
#include <cstdint>

#include "resources/shape.h"

// Highest number of tile types a track may define.
constexpr size_t TERRAIN_MAX_TILE_TYPES = 256;
// Levels the loader accepts (the level tables hold 16 levels; below 5 there is
// no ground-texture block).
constexpr int TERRAIN_MIN_LEVELS = 5;
constexpr int TERRAIN_MAX_LEVELS = 12;
// One 512 x 512 RGB block with its whole mip chain.
constexpr size_t TERRAIN_BLOCK_SCRATCH_BYTES = 512 * 512 * 3 * 4 / 3;
// Vertices per ground-texture block side (without the shared margins).
constexpr int TERRAIN_BLOCK_SPAN = 448;

// Position of the resumable refine pass.
struct TerrainRefineState {
    float max_error;  // largest error found so far for the node in progress
    int version;      // version the pass is for: < 0 while under way, == Terrain::version when done
    int budget;       // budget left
    int level;
    int column;
    int row;
    int half;         // 0 = first triangle of the node, 1 = second
    int scan_row;     // row inside the triangle
};

struct Terrain {
    float* heights;          // N*N, vertex (x, z) at x + N*z
    float* refine_dist;      // Q: squared split distance per quadtree node (set in use)
    float* refine_work;      // Q: set the refine pass is filling
    int* block_textures;     // m*m GL names of the ground-texture blocks
    uint8_t* shading;        // 3 per vertex at 3*(x + N*z); room for a mip chain behind it
    uint8_t* shadows;        // N*N: 0 = none, 255 = full
    uint8_t* tilemap;        // T*T: tile type of tile (tx, tz) at tx + T*tz
    uint8_t* split_bits;     // Q bits: node split in the frame being drawn
    uint8_t* block_dirty;    // m*m bits: block must be composed and uploaded again
    float extent;            // cell * (N - 1)
    float cell;              // vertex spacing
    float tile_size;         // 2 * cell
    float eye[3];            // written by the caller before each draw
    float view_dir[3];       // written by the caller before each draw
    float detail;            // height-error detail factor
    float fade_end;          // tile textures have faded out at this distance
    float fade_start;        // tile textures begin to fade at this distance
    float max_height;        // top of the height range
    float min_height;        // bottom of the height range
    float tile_grip[TERRAIN_MAX_TILE_TYPES];
    float tile_drag[TERRAIN_MAX_TILE_TYPES][2];  // at no penetration, at one full radius
    float last_block_scale;  // 1 / texture side of the blocks of the last column and row
    size_t levels;           // L
    size_t size;             // N
    int eye_cell[2];
    int tile_textures[TERRAIN_MAX_TILE_TYPES];   // 0 = none
    int tile_codes[TERRAIN_MAX_TILE_TYPES];      // base << 16 | second << 8 | corner mask
    size_t tile_count;
    int vertices_drawn;
    int view_signs;          // bit 0: view_dir x >= 0, bit 1: y >= 0, bit 2: z >= 0
    size_t blocks_per_side;  // m
    int version;             // 1 after loading; each height edit adds 1
    uint8_t tile_corners[TERRAIN_MAX_TILE_TYPES][4][3];  // TL, TR, BL, BR
    TerrainRefineState refine_state;
    uint8_t block_scratch[TERRAIN_BLOCK_SCRATCH_BYTES];
    size_t block_cursor;
};

// The one terrain of the program.  Always points at the same static record, so
// a query never dereferences a missing terrain.
extern Terrain* const track_terrain;

// Defaults of a tile type without values in "texturelist".
constexpr float TERRAIN_DEFAULT_GRIP = 1.0f;
constexpr float TERRAIN_DEFAULT_DRAG0 = 5.0f;
constexpr float TERRAIN_DEFAULT_DRAG1 = 15.0f;

// Ranges of the numbers a track file hands to the simulation.  A value
// outside its range makes its file malformed (message, then that file's
// fallback); inside them every height, position and force stays finite.
//
// Heights in ft, either sign: float steps at 1e5 are below 1/64 ft, so a bike
// stood up from the ground in small steps always rises.
constexpr float TERRAIN_HEIGHT_LIMIT = 1e5f;
// The extent 2 * 2^L * cell is at most this; no length a track file gives
// (radius, size, direction, duration) may exceed it either.
constexpr float TERRAIN_EXTENT_LIMIT = 1e6f;
// Smallest cell: the normal's y is cell^2, which must stay a normal float.
constexpr float TERRAIN_MIN_CELL = 1.0f / 1024;
// The view's far plane lies this far from the eye (game/view.cpp).
constexpr float TERRAIN_VIEW_DISTANCE = 5000.0f;
// Placed points may lie this far outside the space a terrain can fill (0 to
// the extent on x and z, the height limit either way on y): anything farther
// is beyond the far plane of every eye over the ground.  Inside it, the
// billboards' depth keys (p . c * 1024 + 2^24, game/scene.cpp) stay inside
// int, since |p| < 1.5e6 ft, and squared distances inside float.
constexpr float TERRAIN_POINT_MARGIN = TERRAIN_VIEW_DISTANCE;
// Tile grip is a friction coefficient like a shape sphere's (resources/shape.h).
constexpr float TERRAIN_MAX_GRIP = SHAPE_MAX_FRICTION;
// Tyre drag is an explicit force of at most D against the sliding velocity
// (race/contact.cpp), clamped to unit length: below 1 ft/s one tick turns a
// wheel's slide v into v (1 - D h / m).  It settles only while D h / m <= 2;
// the lightest wheel of the bike table (0.40625 + 0.15625 slug) at
// h = 1/128 s gives D <= 2 * 0.5625 * 128 = 144 lb.
constexpr float TERRAIN_MAX_DRAG = 144.0f;

// Checks of a reader, printing "<file>: <item> <field> <value> ..." and
// returning false when the value is out of range.  A position must be
// finite, within the extent plus the margin on x and z and within the height
// limit plus the margin either way on y; its y is absolute, or the height
// above the ground with offset set.  A heading only needs to be finite; it is
// then reduced into (-2 pi, 2 pi), unchanged when already there.
bool terrain_check_value(const char* file, const char* item, const char* field, float v, float lo, float hi);
bool terrain_check_point(const Terrain* t, const char* file, const char* item, float x, float y, float z,
                         bool offset);
bool terrain_check_heading(const char* file, const char* item, const char* field, float* a);

// Sizes that follow from the level count L.
inline size_t terrain_size_for_levels(size_t levels) { return (size_t(1) << (levels + 1)) + 1; }
inline size_t terrain_tiles_per_side(size_t levels) { return size_t(1) << levels; }
// (4^l - 1) / 3: index of the first node of quadtree level l.
inline size_t terrain_level_offset(size_t level) { return ((size_t(1) << (2 * level)) - 1) / 3; }
// Q = (4^(L+1) - 1) / 3 nodes.
inline size_t terrain_node_count(size_t levels) { return terrain_level_offset(levels + 1); }
inline size_t terrain_node_index(size_t level, size_t i, size_t j) {
    return terrain_level_offset(level) + i + (j << level);
}
// m = ((2^(L+1) / 64) + 6) / 7.
inline size_t terrain_blocks_for_levels(size_t levels) {
    return (((size_t(1) << (levels + 1)) / 64) + 6) / 7;
}
// True when cell (i, j) is split along the diagonal (i, j)-(i+1, j+1).
inline bool terrain_cell_main_diagonal(long i, long j) { return (i & 1) == (j & 1); }

// Height of the ground surface under world point (x, z).  Points outside the
// grid take their heights from the nearest edge vertices; never undefined.
float terrain_height_at(const Terrain* t, float x, float z);
// Upward normal, not normalised, of the ground triangle under (x, z): equals
// cell^2 * (-dh/dx, 1, -dh/dz) of that triangle; its y is always cell^2 > 0.
void terrain_normal_at(const Terrain* t, float x, float z, float out[3]);
// Tile type index under world point (x, z), each tile coordinate clamped to the map.
int terrain_tile_at(const Terrain* t, float x, float z);

// Rotation (row-major, row i = world i-components of the body axes x', n, z')
// that stands an object upright on track_terrain at (x, z) with heading yaw.
// On flat ground it is the rotation about y by yaw.
void terrain_aligned_frame(float out[9], float x, float z, float yaw);

// Tile-type defaults (grip 1, drag 5 and 15, no texture, code 0, black
// corners) and every other field of the record back to empty.  The record's
// arrays must already be freed.
void terrain_reset(Terrain* t);

// Reads the ground of a track folder ("@" + track name): "terrain.hf" with
// inline heights or "terrain.png", "shading.ppm", "tilemap", "texturelist" and
// the optional "shadows.pgm".  1 when complete; 0 after a failure, with the
// reason on standard error and the record freed.
int terrain_load(Terrain* t, const char* folder);
// Writes "terrain.png", "terrain.hf", "shading.ppm" and "tilemap" of the
// current track with numbered backups.  1 when every file was written and
// put in place.  The four replace their old versions as one set: when one
// cannot, the others keep or get back theirs (on a file system that cannot
// swap two names, a set that has begun to go in goes in as far as it can).
int terrain_save(Terrain* t);
// Releases everything terrain_load built; safe on a partly loaded record.
void terrain_free(Terrain* t);
