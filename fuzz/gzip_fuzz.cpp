// gzip streams on arbitrary bytes: the header parser and the inflate
// window must end the data on anything broken, never hang or overrun.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "resources/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Stream* s = stream_open_memory(data, size, 1);
    if (!s) return 0;
    // Mixed readers, bounded: a read never hangs; output is capped so that
    // a tiny zip bomb cannot stall the run.
    char line[300];
    unsigned char buf[4000];
    size_t total = 0;
    for (int round = 0; total < (size_t(1) << 22); round++) {
        size_t got;
        switch (round % 3) {
            case 0: got = stream_gets(s, line, sizeof line) ? 1 : 0; break;
            case 1: got = stream_getc(s) >= 0 ? 1 : 0; break;
            default: got = stream_read(s, buf, sizeof buf); break;
        }
        if (got == 0) break;
        total += got;
    }
    stream_close(s);
    return 0;
}
