// The settings file on arbitrary text: read over the built-in values,
// written, read and written again; the second writing equals the first (but
// for trailing blanks, which the file cannot hold), so what was read is kept
// whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/track_fuzz_common.h"
#include "game/config.h"
#include "game/menu.h"

namespace {

std::string config_path;
std::string defaults;  // the settings file of the built-in values
const char* const video_modes[3] = {"Default Fullscreen", "Windowed", "800x600"};

// The reader drops a value's trailing blanks, so a text value cut to its
// length before a blank ("67 1" becomes "67 ") comes back without it.
std::string without_trailing_blanks(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\r')) out.pop_back();
        out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_data::start(false);
    // The Video Mode choices as main gives them.
    menu_video_mode.choices = video_modes;
    menu_video_mode.count = 3;
    config_path = fuzz_data::user_file("config");
    if (!config_write()) std::abort();
    defaults = testenv::read_file(config_path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every run starts from the built-in values.
    fuzz_data::put_input(config_path, reinterpret_cast<const uint8_t*>(defaults.data()), defaults.size());
    config_read();
    fuzz_data::put_input(config_path, data, size);
    config_read();
    fuzz_data::check(config_write() == 1, "the settings are written");
    const std::string first = testenv::read_file(config_path);
    config_read();
    fuzz_data::check(config_write() == 1, "the settings are written again");
    fuzz_data::check(without_trailing_blanks(testenv::read_file(config_path)) == without_trailing_blanks(first),
                     "written settings read back whole");
    return 0;
}
