// "lighting" on arbitrary text: whatever the file says, the sun vector ends
// up finite and of unit length, and the colours finite.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz/track_fuzz_common.h"
#include "track/lighting.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_data::start(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz_data::write_input("lighting", data, size);
    lighting_load(path);
    const float* v = lighting_sun_vector;
    const double len = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    fuzz_data::check(std::isfinite(len) && std::fabs(len - 1.0) < 1e-3, "the sun vector has unit length");
    const float* c = lighting_sun_color;
    const float* a = lighting_ambient;
    fuzz_data::check(fuzz_data::finite({c[0], c[1], c[2], a[0], a[1], a[2]}), "finite colours");
    return 0;
}
