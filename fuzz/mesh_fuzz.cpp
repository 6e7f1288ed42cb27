// The mesh part readers on arbitrary bytes: a part either fails or holds
// counts within the bounds and indices below its vertex count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "resources/mesh.h"
#include "resources/scan.h"
#include "resources/stream.h"

static void mesh_fuzz_check(MeshPart* p) {
    if (p->vertex_count > MESH_MAX_VERTICES || p->triangle_count > MESH_MAX_TRIANGLES) std::abort();
    for (size_t i = 0; i < p->triangle_count * 3; i++)
        if (p->indices[i] >= p->vertex_count) std::abort();
    free(p);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Stream* s = stream_open_memory(data, size, 0);
    if (!s) return 0;
    int version = 0;
    if (stream_scanf(s, "ZN%d", &version) != 1) {
        if (MeshPart* p = mesh_read_plain(s, "fuzz")) mesh_fuzz_check(p);
    } else {
        while (MeshPart* p = mesh_read_part(s, "fuzz")) mesh_fuzz_check(p);
    }
    stream_close(s);
    return 0;
}
