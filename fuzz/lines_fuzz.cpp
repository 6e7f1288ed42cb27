// A learned-lines file of the generated track on arbitrary text: read into
// the line cache, written out and read back, then pruned as a race reset
// does.  Every entry holds its finite points, and what was read survives the
// round trip whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/track_fuzz_common.h"
#include "race/lines.h"
#include "resources/stream.h"

namespace {

std::string input_path;
std::string written_path;

// The segment, count and numbers of every used entry in cache order.
std::vector<int> cache_summary() {
    std::vector<int> out;
    for (size_t i = 0; i < lines_segment_count * LINE_ENTRIES; i++) {
        const LineCacheEntry& e = lines_cache[i];
        fuzz_data::check(e.count >= 0 && size_t(e.count) <= LINES_MAX_POINTS, "point counts within their bound");
        fuzz_data::check((e.count > 0) == (e.points != nullptr) && (e.count > 0) == (e.id != 0),
                         "used entries hold their points and an id");
        if (e.count == 0) continue;
        for (int k = 0; k < e.count; k++) {
            const LinePoint& p = e.points[k];
            fuzz_data::check(fuzz_data::finite({p.x, p.y, p.z, p.speed, p.lean}), "finite line points");
        }
        out.insert(out.end(), {int(i / LINE_ENTRIES), e.count, e.rec_time, e.rec_time2, e.tests, e.best_time, e.best_time2,
                               e.sum_time, e.sum_time2, e.failures});
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_data::start(true);
    lines_loaded_skill = 0;
    input_path = fuzz_data::user_file(std::string("brackmoor/") + lines_file_names[0]);
    written_path = fuzz_data::scratch().file("lines_written");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_data::put_input(input_path, data, size);
    lines_clear_all();
    lines_read_file();
    const std::vector<int> first = cache_summary();

    Stream* out = stream_open(written_path.c_str(), "wb");
    fuzz_data::check(out && lines_write_stream(out) && stream_close(out), "the cache is written");
    std::string text = testenv::read_file(written_path);
    fuzz_data::put_input(input_path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    lines_clear_all();
    fuzz_data::check(lines_read_file() == 1, "a written cache reads back");
    fuzz_data::check(cache_summary() == first, "a written cache reads back whole");

    lines_prune();
    cache_summary();
    return 0;
}
