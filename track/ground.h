// Ground colouring of the terrain: the tile types of "texturelist" with their
// codes, the ground-texture blocks composed from the vertex colours and the
// tile types' corner colours, the lighting of a vertex, and the dithered
// colour nudging that ruts and the editor use to darken or brighten the ground.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "resources/stream.h"
#include "track/terrain.h"

// Reads the tile types of an open "texturelist": grip, drags, texture, corner
// colours and code of each, at most 256.  Tile images that cannot be found
// or decoded leave the type with texture 0 and black corners.  0 after the
// message when a grip or drag is out of range (the ground is then malformed).
int ground_read_texturelist(Terrain* t, Stream* s);

// Codes of tile types from their base names (file names without folders):
// base << 16 | second << 8 | corner mask, from names of the form
// terrain.ext, terrain-altN.ext and terrain-second-mask.ext.
void ground_tile_codes(const std::vector<std::string>& base_names, int* codes);

// Side of a block's texture along one axis for the block at that column (or
// row): the smallest power of two not below 2^(L+1) - 448 * index + 64, at most 512.
int ground_block_side(size_t levels, size_t index);

// Composes block index (row index / m, column index % m) with its RGB mip
// chain into block_scratch and gives its sides; false for no such block.
bool ground_compose_block(Terrain* t, size_t index, int* w, int* h);
// Allocates, composes and uploads every ground-texture block.
void ground_create_blocks(Terrain* t);

// RGB texels of a w x h block whose texel (0, 0) shows vertex (x0, z0); x0
// and z0 are even.  Texel = vertex colour * (sum of the four tile corners
// meeting there) / 1020.
void terrain_compose_texels(const Terrain* t, uint8_t* out, int x0, int z0, int w, int h);

// Tiles one row-colour buffer holds: tx0 - 1 .. tx0 + 255.
constexpr size_t GROUND_ROW_TILES = 257;
// Corner colours of the tiles tx0 - 1 .. tx0 + 255 of tile row tz (indexes
// clamped to the map), 6 bytes a tile: upper gets top left and top right,
// lower gets bottom left and bottom right.  Each buffer holds
// GROUND_ROW_TILES * 6 bytes.
void terrain_tile_row_colors(const Terrain* t, uint8_t* upper, uint8_t* lower, int tx0, int tz);

// Lit colour of vertex (x, z) (clamped to the grid) from the normal of its
// eight neighbours, the sun, the ambient colour and its shadow.
void terrain_shade_vertex(const Terrain* t, int x, int z, uint8_t out[3]);
// The same lighting over plain arrays (heights and shadows of an n x n grid
// with cell spacing cell), for the data generator, which has no Terrain.
void terrain_shade_grid_vertex(const float* heights, const uint8_t* shadows, size_t n, float cell, int x, int z,
                               uint8_t out[3]);
// Re-lights every vertex of the inclusive rectangle (clamped to the grid)
// into shading and flags the blocks that show them.
void terrain_reshade_rect(Terrain* t, int x0, int z0, int x1, int z1);
// Flags every block whose column lies in clamp(x0 / 448) .. clamp(x1 / 448)
// and row in clamp(z0 / 448) .. clamp(z1 / 448), each clamped to 0..m-1.
void terrain_invalidate_blocks(Terrain* t, int x0, int z0, int x1, int z1);
// Flags every block whose texture (margins included) shows a vertex of the
// inclusive rectangle.
void terrain_invalidate_vertices(Terrain* t, int x0, int z0, int x1, int z1);
// Moves the colour offset of vertex (x, z) (clamped) over its pure lighting
// the given fraction of the way toward target, rounding each channel's step
// up or down by a threshold hashed from the tick, x and z.
void terrain_nudge_color(Terrain* t, int x, int z, float fraction, const int target[3]);
// The dither threshold of a nudge, 0..1.
float terrain_nudge_threshold(int tick, int x, int z);

// The race's tick counter the nudges hash: main points it at the world's tick
// count at start-up (the track cannot see the race); NULL counts as tick 0.
extern const int* ground_tick_source;
