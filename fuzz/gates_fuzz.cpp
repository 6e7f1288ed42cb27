// "timing_gates" on arbitrary text, read over the generated track: the start
// places stay within their table, finite, with a bar statue each, and valid
// gates have finite checkpoints and lap lists that name only existing ones,
// with line storage for every real gate.  Invalid gates leave the track
// without any.
#include <cstddef>
#include <cstdint>

#include "fuzz/track_fuzz_common.h"
#include "track/objects.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_data::start(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz_data::write_input("timing_gates", data, size);
    objects_free();
    objects_init();
    const int valid = gates_load(path);
    fuzz_data::check(gates_start_count <= GATES_MAX_START, "start places within their table");
    for (size_t i = 0; i < gates_start_count; i++) {
        fuzz_data::check(gates_start_bar_statues[i] >= 0 && size_t(gates_start_bar_statues[i]) < track_statues.count,
                         "each start place has its bar statue");
        const float* p = gates_start_points[i];
        fuzz_data::check(fuzz_data::finite({p[0], p[1], p[2], gates_start_headings[i]}), "finite start places");
    }
    if (valid) {
        const size_t laps = gates_first_lap_count + gates_normal_lap_count;
        fuzz_data::check(gates_checkpoint_count > 0 && gates_checkpoint_count <= GATES_MAX_CHECKPOINTS,
                         "checkpoints within their bound");
        fuzz_data::check(gates_first_lap_count > 0 && gates_first_lap_count <= GATES_MAX_LAP_ENTRIES &&
                             gates_normal_lap_count > 0 && gates_normal_lap_count <= GATES_MAX_LAP_ENTRIES,
                         "lap lists within their bound");
        for (size_t i = 0; i < gates_checkpoint_count; i++) {
            const Checkpoint& c = gates_checkpoints[i];
            fuzz_data::check(fuzz_data::finite({c.x, c.y, c.z, c.dx, c.dy, c.dz, c.radius}), "finite checkpoints");
        }
        for (size_t i = 0; i < laps; i++) {
            const int v = gates_lap_sequence[i];
            const long k = v >= GATES_PASS_ONLY ? long(v) - GATES_PASS_ONLY : long(v);
            fuzz_data::check(k >= 0 && size_t(k) < gates_checkpoint_count, "lap entries name checkpoints");
        }
        fuzz_data::check(lines_segment_count == gates_first_lap_real + gates_normal_lap_real && lines_cache,
                         "line storage for every real gate");
    } else {
        fuzz_data::check(gates_checkpoint_count == 0 && !gates_checkpoints && !gates_lap_sequence,
                         "invalid gates leave no gates");
    }
    gates_free();
    track_lines_free();
    return 0;
}
