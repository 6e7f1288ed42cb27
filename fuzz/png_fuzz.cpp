// PNG through libpng and the stream callbacks, as RGB/RGBA with a chain and
// as 16-bit grey.
#include "fuzz/image_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Stream* s = fuzz_stream(data, size);
    if (!s) return 0;
    unsigned char* px = nullptr;
    int w, h, c;
    if (img_read_png_rgb_stream(s, &px, &w, &h, &c)) free(px);
    stream_close(s);

    s = fuzz_stream(data, size);
    if (!s) return 0;
    uint16_t* samples = nullptr;
    if (img_read_png_gray16_stream(s, &samples, &w, &h)) free(samples);
    stream_close(s);
    return 0;
}
