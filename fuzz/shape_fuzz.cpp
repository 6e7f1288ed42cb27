// The ".shp" reader on arbitrary text: a shape either fails or holds at most
// the bound of spheres, its name, and a bounding radius of at least 0.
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
        fuzz_data::check(s->bound_radius >= 0.0f, "the bounding radius is not negative");
        std::free(s);
    }
    return 0;
}
