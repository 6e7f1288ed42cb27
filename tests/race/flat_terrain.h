// A terrain built in memory for the race suites: a square grid of one height
// (or heights from a function) with every tile of type 0, installed as
// track_terrain for the fixture's life.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "track/terrain.h"

class TestTerrain {
public:
    // levels L gives 2^(L+1) + 1 vertices a side.
    TestTerrain(size_t levels, float cell, const std::function<float(size_t, size_t)>& height) {
        Terrain* t = track_terrain;
        terrain_reset(t);
        t->levels = levels;
        t->size = terrain_size_for_levels(levels);
        t->cell = cell;
        t->tile_size = 2 * cell;
        t->extent = cell * float(t->size - 1);
        heights_.resize(t->size * t->size);
        for (size_t j = 0; j < t->size; j++)
            for (size_t i = 0; i < t->size; i++)
                heights_[i + t->size * j] = height(i, j);
        size_t tiles = terrain_tiles_per_side(levels);
        tilemap_.assign(tiles * tiles, 0);
        t->heights = heights_.data();
        t->tilemap = tilemap_.data();
        t->version = 1;
    }
    TestTerrain(size_t levels, float cell, float flat_height)
        : TestTerrain(levels, cell, [flat_height](size_t, size_t) { return flat_height; }) {}
    ~TestTerrain() { terrain_reset(track_terrain); }
    TestTerrain(const TestTerrain&) = delete;
    TestTerrain& operator=(const TestTerrain&) = delete;

    Terrain* get() const { return track_terrain; }
    std::vector<uint8_t>& tilemap() { return tilemap_; }

private:
    std::vector<float> heights_;
    std::vector<uint8_t> tilemap_;
};
