// The height field "terrain.hf" (its header, and the samples inline after
// ':' or else from "terrain.png") read by the ground loader in a copy of the
// generated track whose other files stay as generated.  A load either fails
// with the record freed or leaves every grid of the ground in place, with
// finite heights.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/track_fuzz_common.h"
#include "track/terrain.h"

namespace {

std::string track_folder;
int generated_levels;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_data::start(false);
    namespace fs = std::filesystem;
    track_folder = fuzz_data::scratch().file("track");
    fs::create_directories(track_folder);
    const fs::path generated = fs::path(RT_DIST_DIR) / "brackmoor";
    for (const auto& e : fs::directory_iterator(generated))
        if (e.path().filename() != "terrain.hf")
            fs::create_symlink(e.path(), fs::path(track_folder) / e.path().filename());
    FILE* f = std::fopen((generated / "terrain.hf").c_str(), "rb");
    if (!f || std::fscanf(f, "%d", &generated_levels) != 1) std::abort();
    std::fclose(f);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Grids above the generated track's run the same loops, only at a size
    // that makes each run take seconds.
    std::string head(reinterpret_cast<const char*>(data), size < 32 ? size : 32);
    int levels = 0;
    if (std::sscanf(head.c_str(), "%d", &levels) == 1 && levels > generated_levels) return 0;

    fuzz_data::put_input(track_folder + "/terrain.hf", data, size);
    Terrain* t = track_terrain;
    if (terrain_load(t, track_folder.c_str())) {
        fuzz_data::check(t->heights && t->shading && t->tilemap && t->shadows && t->refine_dist,
                         "a loaded ground has all its grids");
        fuzz_data::check(t->size == terrain_size_for_levels(t->levels) && t->levels >= size_t(TERRAIN_MIN_LEVELS) &&
                             t->levels <= size_t(TERRAIN_MAX_LEVELS),
                         "grid size follows the levels");
        fuzz_data::check(t->tile_count <= TERRAIN_MAX_TILE_TYPES, "tile types within their bound");
        fuzz_data::check(fuzz_data::finite({t->cell, t->extent, t->min_height, t->max_height}), "finite grid");
        for (size_t i = 0; i < t->size * t->size; i++)
            fuzz_data::check(std::isfinite(t->heights[i]), "finite heights");
    } else {
        fuzz_data::check(!t->heights && !t->shading && !t->tilemap && !t->shadows, "a failed load frees the ground");
    }
    terrain_free(t);
    return 0;
}
