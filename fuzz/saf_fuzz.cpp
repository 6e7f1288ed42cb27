// The ".saf" header parser on arbitrary bytes: it must accept or reject
// without reading past the bytes, and every member it accepts must lie
// inside the archive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "resources/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Stream* s = stream_open_memory(data, size, 0);
    if (!s) return 0;
    std::vector<SafMember> members;
    std::string reason;
    if (fs_saf_parse(s, size, &members, &reason)) {
        for (const SafMember& m : members) {
            if (m.offset > size || m.size > size - m.offset) std::abort();
        }
    } else if (reason.empty() || !members.empty()) {
        std::abort();
    }
    stream_close(s);
    return 0;
}
