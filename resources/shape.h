// Collision shapes: a small set of spheres fixed in the frame of one rigid
// body or placed object. Shapes are read from ".shp" text files, cached by
// path for the program's life, and copied once per object into an instance,
// into which the contact pass writes the spheres' world positions.
//
// ".shp": "%d" sphere count N, then per sphere three "%f" (centre x, y, z in
// the body frame) and one "%f %f %f %f" (radius, friction, spring, damping).
#pragma once
#include <cstddef>

// More spheres than this make a file malformed.
inline constexpr size_t SHAPE_MAX_SPHERES = 65536;
// Ranges of a sphere's numbers; one outside makes the file malformed.
//
// Centre components and radius (either sign) in ft: bound radii and their
// sums stay below a few thousand feet, their squares far inside float.
inline constexpr float SHAPE_MAX_LENGTH = 1000.0f;
// Friction, 0..100.  The solver takes mu only as the limit mu N of a friction
// force that it never makes larger than what stops the slide, so mu cannot
// add energy; it must keep mu N finite, where N of a soft contact is at most
// k depth + c v (race/contact.cpp).  100 is fifty times dry rubber and keeps
// the friction limit within two orders of the normal force.
inline constexpr float SHAPE_MAX_FRICTION = 100.0f;
// Spring (lb/ft) and damping (lb s/ft) need only be finite.  A contact hands
// the solver soft_cfm = 1 / (k h + c) and soft_erp = k h / (k h + c)
// (h = 1/128 s) only when k and c are at least 0 and that reciprocal is
// finite, else it makes no joint; the force pairs clamp k depth + v c and
// drop a sum that is not a number (race/contact.cpp).

struct ShapeSphere {
    float x, y, z;    // cached shape: body frame; instance: world position of the last contact pass
    float radius;
    float friction;   // Coulomb coefficient
    float spring;     // sphere-against-sphere spring constant (force per ft)
    float damping;    // sphere-against-sphere damping (force per ft/s)
};

// One heap block: this header, the spheres, then the name text.
struct Shape {
    const char* name;       // the path it was loaded under, inside the block
    size_t count;           // spheres (0 allowed)
    ShapeSphere* spheres;   // inside the block
    const Shape* source;    // NULL in a cached shape; the cached shape of an instance
    float bound_radius;     // max over spheres of |centre| + radius, at least 0 (body frame)
};

// Reads and checks the ".shp" file at path into a new block that no cache
// holds (free it with free()); NULL when the file is missing or malformed.
Shape* shape_read(const char* path);
// The cached shape of the path, loading it on first use; NULL when the file
// is missing or malformed (a failure is not cached). Paths are compared byte
// for byte: "@a.shp" and "a.shp" are different keys.
const Shape* shape_load(const char* path);
// A new instance copied from the cached shape of the path (own spheres and
// name), or NULL when shape_load fails. Free it with shape_instance_free.
Shape* shape_instance_new(const char* path);
void shape_instance_free(Shape* instance);

const char* shape_name(const Shape* shape);
float shape_bounding_radius(const Shape* shape);
