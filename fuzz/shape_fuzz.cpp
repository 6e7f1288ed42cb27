// The ".shp" reader on arbitrary text: a shape either fails or holds at most
// the bound of spheres, each number within its range (spring and damping
// finite, of either sign), its name, and a finite bounding radius of at least 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/track_fuzz_common.h"
#include "resources/shape.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_data::start(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz_data::write_input("fuzz.shp", data, size);
    if (Shape* s = shape_read(path)) {
        fuzz_data::check(s->count <= SHAPE_MAX_SPHERES && !s->source, "a read shape is within its bound");
        fuzz_data::check(std::strcmp(s->name, path) == 0, "a read shape carries its path");
        fuzz_data::check(s->bound_radius >= 0.0f && std::isfinite(s->bound_radius), "a finite bounding radius");
        for (size_t i = 0; i < s->count; i++) {
            const ShapeSphere& p = s->spheres[i];
            const float L = SHAPE_MAX_LENGTH;
            fuzz_data::check(std::fabs(p.x) <= L && std::fabs(p.y) <= L && std::fabs(p.z) <= L &&
                                 std::fabs(p.radius) <= L && p.friction >= 0 && p.friction <= SHAPE_MAX_FRICTION &&
                                 std::isfinite(p.spring) && std::isfinite(p.damping),
                             "sphere numbers within their ranges");
        }
        std::free(s);
    }
    return 0;
}
