// The ground of "brackmoor": heights, tile map, shadows and vertex shading,
// derived from the course, and the files "terrain.hf", "terrain.png",
// "shading.ppm", "shadows.pgm", "tilemap" and "texturelist".
#pragma once
#include "tools/mkdata/course.h"

#include <cstdint>
#include <string>
#include <vector>

// The lighting of the track. Every value is exact in binary, so the game reads
// back from "lighting" the very numbers the shading was computed with.
inline constexpr float MK_SUN_VECTOR[3] = {-0.625f, 0.75f, 0.5f};
inline constexpr float MK_SUN_COLOR[3] = {0.625f, 0.59375f, 0.5f};
inline constexpr float MK_AMBIENT[3] = {0.375f, 0.40625f, 0.4375f};

// What the ground is made of at a vertex: grass beside the course, and on it
// packed dirt, loose dirt on the edges and berm tops, wet dirt in the low
// spots, and the ruts and braking bumps of the riders' lines, which run one
// of four ways (along x, along z, and the two diagonals).
enum GroundKind {
    KIND_GRASS,
    KIND_DIRT,
    KIND_LOOSE,
    KIND_WET,
    KIND_RUTS_X,
    KIND_RUTS_Z,
    KIND_RUTS_D,  // along x = z
    KIND_RUTS_A,  // along x = -z
    KIND_COUNT
};
inline constexpr int MK_DIRT_VARIANTS = KIND_COUNT - 2;  // the kinds that join packed dirt

// Tile types in "texturelist" order: grass, packed dirt, the grass-to-dirt
// transitions (masks 1..14), an alternative of each, the variants, then each
// variant's transitions from packed dirt.
enum {
    TILE_GRASS = 0,
    TILE_DIRT = 1,
    TILE_FIRST_TRANSITION = 2,  // grass-dirt-MASK for masks 1..14 at index 1 + mask
    TILE_GRASS_ALT = 16,
    TILE_DIRT_ALT = 17,
    TILE_FIRST_VARIANT = 18,    // loose, wet, ruts x, z, d, a
    TILE_FIRST_VARIANT_TRANSITION = TILE_FIRST_VARIANT + MK_DIRT_VARIANTS,  // 14 per variant
    TILE_COUNT = TILE_FIRST_VARIANT_TRANSITION + 14 * MK_DIRT_VARIANTS
};

// What a tile type shows: its base kind, the kind the set mask corners show
// (mask bit 3 top left, 2 top right, 1 bottom left, 0 bottom right), and
// whether it is an alternative look.
struct TileLook {
    int base, second, mask;
    bool alt;
};
TileLook mkground_tile_look(int type);

// How much darker than its lighting a fully worn vertex of the riders' line is.
inline constexpr float MK_WEAR_DARKEN = 0.22f;

// A soft round shadow cast by an object (a tree, a tent) on the ground.
struct GroundBlob {
    float x, z, radius, strength;  // strength 0..1
};

struct Ground {
    int n = MK_SIZE;
    float min_h = 0, max_h = 0;
    std::vector<uint16_t> raw;      // N*N samples
    std::vector<float> h;           // heights as the game reads them back
    std::vector<uint8_t> dirt;      // N*N: vertex on the course's dirt
    std::vector<uint8_t> kind;      // N*N: GroundKind of the vertex as the tiles show it
    std::vector<uint8_t> tiles;     // T*T tile types
    std::vector<uint8_t> shadow;    // N*N: 0 none .. 255 full
    std::vector<uint8_t> shading;   // 3*N*N
    float height(int x, int z) const;
    float height_at(float x, float z) const;  // the game's triangle interpolation
};

void mkground_build(Ground& g, const Course& c, const std::vector<GroundBlob>& blobs);
// The lit colour of a vertex with the game's vertex shading.
void mkground_shade_vertex(const Ground& g, int x, int z, uint8_t out[3]);
// Tile image names (data paths without the "@"), in tile type order.
std::string mkground_tile_name(int type);
// Writes the terrain files into the track folder. 1 on success.
int mkground_write(const Ground& g, const std::string& track_dir);
