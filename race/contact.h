// Contact generation: once per tick every contact of a simulated bike with
// the ground, the statues and the other bikes becomes a soft contact joint
// in world_contact_group, or, between bikes that already touched another
// bike in this tick, a pair of equal and opposite forces.  Wheels touch the
// ground as tori, every other part as the spheres of its collision shape.
//
// Each pair kind has a spring k and a damping c, handed to the dynamics
// library as soft_erp = k h / (k h + c) and soft_cfm = 1 / (k h + c) for the
// fixed tick h.  Positions are 3 floats, rotations 9 floats row-major; a NULL
// body is a fixed object (attached to the ground).
//
// All operations return 1 when at least one contact (joint or force) was
// made, else 0.
#pragma once
#include <ode/ode.h>

struct Bike;
struct BikeWheel;
struct Shape;
struct ShapeSphere;
struct Terrain;

// Spring, damping and friction of the pair kinds that do not take them from
// the shapes.
inline constexpr float CONTACT_SHAPE_TERRAIN_SPRING = 2500;
inline constexpr float CONTACT_SHAPE_TERRAIN_DAMPING = 250;
inline constexpr float CONTACT_TYRE_SPRING = 25000;
inline constexpr float CONTACT_TYRE_DAMPING = 2500;
inline constexpr float CONTACT_TYRE_FRICTION = 1;
// Force pairs are clamped to this many pounds.
inline constexpr float CONTACT_FORCE_LIMIT = 1000;

// Wheels and part shapes against track_terrain; a fork, swingarm or rider
// contact turns INCIDENT_NONE into INCIDENT_NEW.
int bike_ground_contacts(Bike* bike);
// The shape of a fixed or moving object against the bike's two wheels and
// five part shapes; bike_object_contacts makes joints only.
int bike_object_contacts(Bike* bike, Shape* shape, dBodyID body, const float pos[3], const float rot[9]);
int bike_object_contacts_ex(Bike* bike, Shape* shape, dBodyID body, const float pos[3], const float rot[9],
                            int force_mode);
// The seven part shapes of a against b (a's wheels as the spheres of their
// wheel shapes).  A pair where either bike already touched a bike in this
// tick gets forces instead of joints.
int bike_bike_contacts(Bike* a, Bike* b);
// A sphere around the frame body that holds every part shape and wheel of
// the bike: its centre is written, its radius returned.  Every wheel and
// part test against the bike measures from one of its bodies, so a shape
// whose bounding sphere clears this sphere by CONTACT_REACH_MARGIN (slack
// for the rounding of coordinates of a few thousand feet in float) touches
// none of them.
float bike_reach(const Bike* bike, float centre[3]);
inline constexpr float CONTACT_REACH_MARGIN = 1.0f / 16;
// Whether a shape whose bounding sphere (pos, radius) lies this far from the
// reach sphere (centre, reach) can touch none of the bike's wheels and parts.
inline bool contact_clears_reach(const float centre[3], float reach, const float pos[3], float radius) {
    const float d[3] = {pos[0] - centre[0], pos[1] - centre[1], pos[2] - centre[2]};
    const float far = reach + radius + CONTACT_REACH_MARGIN;
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] >= far * far;
}
// bike_bike_contacts with both bikes' reach spheres already found.
int bike_bike_contacts_near(Bike* a, Bike* b, const float centre_a[3], float reach_a, const float centre_b[3],
                            float reach_b);
// bike_bike_contacts for every pair i < j of the list, in the order i = 0,
// 1, ... and for each i, j = i + 1, ...  Pairs whose reach spheres cannot
// meet are passed over without a test: those whose x or z spans, each reach
// radius widened by CONTACT_SWEEP_WIDENING (well beyond the tolerance of the
// sphere test), do not overlap.
void bike_pair_contacts(Bike* const* bikes, size_t n);
inline constexpr float CONTACT_SWEEP_WIDENING = 1.001f;

int contact_wheel_terrain(const Terrain* terrain, BikeWheel* wheel, float grip);
int contact_shape_terrain(Shape* shape, dBodyID body, const float pos[3], const float rot[9],
                          const Terrain* terrain);
int contact_shape_shape(Shape* a, dBodyID body_a, const float pos_a[3], const float rot_a[9], Shape* b,
                        dBodyID body_b, const float pos_b[3], const float rot_b[9], int force_mode);
int contact_shape_wheel(Shape* shape, dBodyID body, const float pos[3], const float rot[9], BikeWheel* wheel,
                        int force_mode);
int contact_sphere_sphere(const ShapeSphere* a, dBodyID body_a, const ShapeSphere* b, dBodyID body_b,
                          int force_mode);

// Writes the world centres of a shape instance's spheres from its cached
// source (which keeps the body-frame centres), the rotation and the
// position.  Every shape handed to the contact operations is an instance.
void contact_world_spheres(Shape* shape, const float pos[3], const float rot[9]);

// Position and rotation (the 3 x 3 part of its matrix) of a body as floats.
void contact_body_pose(dBodyID body, float pos[3], float rot[9]);

// Called with every contact joint just before it is created (first and
// second attached body; 0 is the ground).  NULL in the game; tests watch the
// contacts through it.
extern void (*contact_joint_hook)(const dContact* contact, dBodyID first, dBodyID second);
