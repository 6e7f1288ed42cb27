// "statues" on arbitrary text, read over the generated track and entered
// into the statue grid as loading does: every statue stands within the view
// of the terrain, turned less than one turn with a finite rotation, and every
// grid entry names one with a shape.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz/track_fuzz_common.h"
#include "resources/util.h"
#include "track/objects.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_data::start(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz_data::write_input("statues", data, size);
    objects_free();
    objects_init();
    statue_load_all(path);
    statue_grid_rebuild();
    for (size_t i = 0; i < track_statues.count; i++) {
        const Statue* s = statue_at(i);
        fuzz_data::check(fuzz_data::placed(s->x, s->y, s->z), "statues within the view of the terrain");
        fuzz_data::check(std::fabs(s->yaw) <= 6.2831855f, "statue yaws within one turn");
        for (float r : s->rotation) fuzz_data::check(std::isfinite(r), "finite statue rotations");
    }
    for (const auto& row : statue_grid)
        for (const GrowArray& cell : row)
            for (size_t k = 0; k < cell.count; k++) {
                const int i = *grow_at<int>(&cell, k);
                fuzz_data::check(i >= 0 && size_t(i) < track_statues.count && statue_at(size_t(i))->shape,
                                 "grid entries name statues with a shape");
            }
    return 0;
}
