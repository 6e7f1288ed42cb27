// The tile types of "texturelist" on arbitrary text: at most 256 types, with
// grip and drags in their ranges and each tile code naming types that exist
// (or the mark of a missing second type).
#include <cstddef>
#include <cstdint>

#include "fuzz/track_fuzz_common.h"
#include "resources/stream.h"
#include "track/ground.h"
#include "track/terrain.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_data::start(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Stream* s = stream_open_memory(data, size, 0);
    if (!s) return 0;
    Terrain* t = track_terrain;
    terrain_free(t);
    terrain_reset(t);
    ground_read_texturelist(t, s);
    stream_close(s);
    fuzz_data::check(t->tile_count <= TERRAIN_MAX_TILE_TYPES, "tile types within their bound");
    for (size_t u = 0; u < t->tile_count; u++) {
        const float* d = t->tile_drag[u];
        fuzz_data::check(t->tile_grip[u] >= 0 && t->tile_grip[u] <= TERRAIN_MAX_GRIP && d[0] >= 0 &&
                             d[0] <= TERRAIN_MAX_DRAG && d[1] >= 0 && d[1] <= TERRAIN_MAX_DRAG,
                         "grip and drags within their ranges");
        const unsigned code = unsigned(t->tile_codes[u]);
        if (code == 0xFFFFFF00u) continue;
        fuzz_data::check((code >> 16) < t->tile_count && ((code >> 8) & 0xFF) < t->tile_count,
                         "tile codes name existing tile types");
    }
    terrain_free(t);
    return 0;
}
