// "flaggers" on arbitrary text, read over the generated track and its gates:
// every flagger's billboard exists and is finite, the start flagger's walk is
// finite, and the yellow flaggers name only checkpoints of the track (or none).
#include <cstddef>
#include <cstdint>

#include "fuzz/track_fuzz_common.h"
#include "resources/util.h"
#include "track/objects.h"

namespace {

bool billboard_or_none(int i) { return i == -1 || (i >= 0 && size_t(i) < track_billboards.count); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_data::start(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz_data::write_input("flaggers", data, size);
    objects_free();
    objects_init();
    const int checkpoints = int(gates_checkpoint_count);
    flaggers_load(path, checkpoints);
    fuzz_data::check(billboard_or_none(track_start_flagger.billboard) && billboard_or_none(track_lap_flagger.billboard),
                     "start and lap flaggers stand on billboards");
    for (size_t i = 0; i < track_yellow_flaggers.count; i++) {
        const YellowFlagger* y = grow_at<YellowFlagger>(&track_yellow_flaggers, i);
        fuzz_data::check(y->billboard >= 0 && billboard_or_none(y->billboard), "yellow flaggers stand on billboards");
        for (int cp : y->checkpoint)
            fuzz_data::check(cp >= -1 && cp < checkpoints, "yellow flaggers name checkpoints of the track");
    }
    fuzz_data::check(track_draw_order.count == 2 * track_billboards.count, "two draw-order places per billboard");
    for (size_t i = 0; i < track_billboards.count; i++) {
        const Billboard* b = billboard_at(i);
        fuzz_data::check(fuzz_data::finite({b->x, b->y, b->z, b->height, b->aspect}), "finite billboards");
    }
    const StartFlagger& f = track_start_flagger;
    fuzz_data::check(fuzz_data::finite({f.a[0], f.a[1], f.a[2], f.b[0], f.b[1], f.b[2], f.duration}),
                     "finite start flagger walk");
    return 0;
}
