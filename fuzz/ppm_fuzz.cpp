// PPM (P3 text, P6 binary) after its magic: comment skipping, header
// numbers, maxval scaling, bodies that end early.
#include "fuzz/image_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Stream* s = fuzz_stream(data, size);
    if (!s) return 0;
    char magic[16];
    unsigned char* px = nullptr;
    int w, h;
    if (fuzz_token(s, magic) && img_read_ppm(magic, s, &px, &w, &h)) free(px);
    stream_close(s);
    return 0;
}
