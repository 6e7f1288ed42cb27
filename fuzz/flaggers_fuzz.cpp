// "flaggers" on arbitrary text, read over the generated track and its gates:
// every flagger's billboard exists and stands within the view of the terrain,
// so does the start flagger's walk, and the yellow flaggers name only
// checkpoints of the track (or none).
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
        fuzz_data::check(fuzz_data::placed(b->x, b->y, b->z), "flaggers within the view of the terrain");
        fuzz_data::check(fuzz_data::length(b->height) && fuzz_data::length(b->aspect),
                         "flagger heights and aspects within the length limit");
    }
    // The walk's end holds its height above the ground, as read.
    const StartFlagger& f = track_start_flagger;
    const float end_y = terrain_height_at(track_terrain, f.b[0], f.b[2]) + f.b[1];
    fuzz_data::check(f.billboard < 0 || (fuzz_data::placed(f.b[0], end_y, f.b[2]) && fuzz_data::length(f.duration)),
                     "start flagger walks within the view of the terrain");
    return 0;
}
