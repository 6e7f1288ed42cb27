// The predictive Z6/Z7 formats, read with 3 and with 4 output channels.
#include "fuzz/image_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int channels = 3; channels <= 4; channels++) {
        Stream* s = fuzz_stream(data, size);
        if (!s) return 0;
        char magic[16];
        unsigned char* px = nullptr;
        int w, h;
        if (fuzz_token(s, magic) && img_read_predictive(magic, s, &px, &w, &h, channels)) free(px);
        stream_close(s);
    }
    return 0;
}
