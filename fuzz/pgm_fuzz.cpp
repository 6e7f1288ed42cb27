// PGM (P2 text, P5 binary), reading its own magic.
#include "fuzz/image_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Stream* s = fuzz_stream(data, size);
    if (!s) return 0;
    unsigned char* px = nullptr;
    int w, h;
    if (img_read_pgm(s, &px, &w, &h)) free(px);
    stream_close(s);
    return 0;
}
