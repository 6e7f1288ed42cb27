// Ground colouring of the terrain: the tile types of "texturelist" with their
// codes, and the ground-texture blocks composed from the vertex colours and
// the tile types' corner colours.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "resources/stream.h"
#include "track/terrain.h"

// Reads the tile types of an open "texturelist": grip, drags, texture, corner
// colours and code of each, at most 256.  Tile images that cannot be found
// or decoded leave the type with texture 0 and black corners.
void ground_read_texturelist(Terrain* t, Stream* s);

// Codes of tile types from their base names (file names without folders):
// base << 16 | second << 8 | corner mask, from names of the form
// terrain.ext, terrain-altN.ext and terrain-second-mask.ext.
void ground_tile_codes(const std::vector<std::string>& base_names, int* codes);

// Side of a block's texture along one axis for the block at that column (or
// row): the smallest power of two not below 2^(L+1) - 448 * index + 64, at most 512.
int ground_block_side(size_t levels, size_t index);

// Allocates, composes and uploads every ground-texture block.
void ground_create_blocks(Terrain* t);

// RGB texels of a w x h block whose texel (0, 0) shows vertex (x0, z0); x0
// and z0 are even.
void terrain_compose_texels(const Terrain* t, uint8_t* out, int x0, int z0, int w, int h);
