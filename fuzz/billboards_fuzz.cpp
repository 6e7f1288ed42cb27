// "billboards" on arbitrary text, read over the generated track: each record
// loaded makes one billboard within the view of the terrain, of a height and
// aspect within the length limit, with its two places in the draw order.
#include <cstddef>
#include <cstdint>

#include "fuzz/track_fuzz_common.h"
#include "track/objects.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_data::start(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz_data::write_input("billboards", data, size);
    objects_free();
    objects_init();
    billboard_load_all(path);
    fuzz_data::check(track_draw_order.count == 2 * track_billboards.count, "two draw-order places per billboard");
    for (size_t i = 0; i < track_billboards.count; i++) {
        const Billboard* b = billboard_at(i);
        fuzz_data::check(fuzz_data::placed(b->x, b->y, b->z), "billboards within the view of the terrain");
        fuzz_data::check(fuzz_data::length(b->height) && fuzz_data::length(b->aspect),
                         "billboard heights and aspects within the length limit");
    }
    return 0;
}
