#include "resources/shape.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "resources/scan.h"
#include "resources/stream.h"
#include "resources/util.h"

// Every shape that loaded, in load order; never emptied.
static GrowArray shape_cache;
static bool shape_cache_ready = false;

// Header, spheres and name share one block so that an instance is one copy.
static size_t shape_block_size(size_t count, const char* name) {
    // The final 1 is the name's terminator: two spheres under "a.shp" need the header, 2 * 28
    // bytes of floats and 6 bytes of text.
    return sizeof(Shape) + count * sizeof(ShapeSphere) + strlen(name) + 1;
}

// The block holds pointers into itself, so this must run after every allocation or byte copy of
// it. The name follows the last sphere because characters need no alignment.
static void shape_point_into_block(Shape* s, size_t count) {
    s->spheres = reinterpret_cast<ShapeSphere*>(reinterpret_cast<unsigned char*>(s) + sizeof(Shape));
    s->name = reinterpret_cast<const char*>(s->spheres + count);
}

// The first number of a sphere outside its range, named in the message.
static bool shape_sphere_in_range(const ShapeSphere& sp, size_t i, const char* path) {
    const float L = SHAPE_MAX_LENGTH;
    const struct {
        const char* field;
        float v, lo, hi;
    } checks[] = {{"x", sp.x, -L, L},
                  {"y", sp.y, -L, L},
                  {"z", sp.z, -L, L},
                  {"radius", sp.radius, -L, L},
                  {"friction", sp.friction, 0, SHAPE_MAX_FRICTION}};
    for (const auto& c : checks)
        if (!(c.v >= c.lo && c.v <= c.hi)) {
            fprintf(stderr, "Bad sphere %zu in shape '%s': %s %g is outside %g..%g\n", i, path, c.field, double(c.v),
                    double(c.lo), double(c.hi));
            return false;
        }
    const struct {
        const char* field;
        float v;
    } soft[] = {{"spring", sp.spring}, {"damping", sp.damping}};
    for (const auto& c : soft)
        if (!std::isfinite(c.v)) {
            fprintf(stderr, "Bad sphere %zu in shape '%s': %s %g is not finite\n", i, path, c.field, double(c.v));
            return false;
        }
    return true;
}

Shape* shape_read(const char* path) {
    Stream* in = stream_open(path, "rb");
    if (!in) return nullptr;
    int n = 0;
    if (stream_scanf(in, "%d", &n) != 1 || n < 0 || static_cast<size_t>(n) > SHAPE_MAX_SPHERES) {
        fprintf(stderr, "Bad sphere count in shape '%s'\n", path);
        stream_close(in);
        return nullptr;
    }
    size_t count = static_cast<size_t>(n);
    Shape* s = static_cast<Shape*>(xmalloc(shape_block_size(count, path)));
    s->count = count;
    s->source = nullptr;
    shape_point_into_block(s, count);
    memcpy(const_cast<char*>(s->name), path, strlen(path) + 1);
    for (size_t i = 0; i < count; i++) {
        ShapeSphere* sp = &s->spheres[i];
        bool read = stream_scanf(in, "%f", &sp->x) == 1 && stream_scanf(in, "%f", &sp->y) == 1 &&
                    stream_scanf(in, "%f", &sp->z) == 1 &&
                    stream_scanf(in, "%f %f %f %f", &sp->radius, &sp->friction, &sp->spring, &sp->damping) == 4;
        if (!read) fprintf(stderr, "Bad sphere %zu in shape '%s'\n", i, path);
        if (!read || !shape_sphere_in_range(*sp, i, path)) {
            free(s);
            stream_close(in);
            return nullptr;
        }
    }
    float bound = 0.0f;
    for (size_t i = 0; i < count; i++) {
        const ShapeSphere& sp = s->spheres[i];
        float r = static_cast<float>(std::sqrt(double(sp.x) * sp.x + double(sp.y) * sp.y + double(sp.z) * sp.z) +
                                     sp.radius);
        if (r > bound) bound = r;
    }
    s->bound_radius = bound;
    stream_close(in);
    return s;
}

const Shape* shape_load(const char* path) {
    if (!path) return nullptr;
    if (!shape_cache_ready) {
        grow_init(&shape_cache, sizeof(Shape*));
        shape_cache_ready = true;
    }
    for (size_t i = 0; i < shape_cache.count; i++) {
        Shape* s = *grow_at<Shape*>(&shape_cache, i);
        if (strcmp(s->name, path) == 0) return s;
    }
    Shape* s = shape_read(path);
    if (s) grow_append(&shape_cache, &s);
    return s;
}

Shape* shape_instance_new(const char* path) {
    const Shape* cached = shape_load(path);
    if (!cached) return nullptr;
    size_t size = shape_block_size(cached->count, cached->name);
    Shape* copy = static_cast<Shape*>(xmalloc(size));
    // Until the pointers are rebuilt below, the copy's spheres and name still refer to the cached
    // block, and writing through them would alter the shared shape.
    memcpy(copy, cached, size);
    copy->source = cached;
    shape_point_into_block(copy, copy->count);
    return copy;
}

void shape_instance_free(Shape* instance) {
    // A cached shape has no source and is ignored here, because the cache still hands it out.
    if (instance && instance->source) free(instance);
}

const char* shape_name(const Shape* shape) { return shape ? shape->name : nullptr; }

float shape_bounding_radius(const Shape* shape) { return shape ? shape->bound_radius : 0.0f; }
