// Bike and rider drawing: every rigid part as a mesh on its physics body,
// the number plates, the torso, a head that turns toward the direction of
// travel, and arms and legs posed by two-bone inverse kinematics between the
// rider's joints and the grips and pegs, with a foot put down while the
// rider dabs.  In the helmet camera only the parts in front of the rider.
#pragma once
#include <ode/ode.h>

struct Bike;
struct MeshPart;
struct LinePoint;

// Draws one bike with its rider into the current frame with the scene's
// lighting and transform.  A rider at the far batch distance (its frame
// body, see mesh_batch.h) goes into the far batch instead, for the caller's
// mesh_batch_draw after the last rider.
void scene_draw_bike(Bike* bike, int first_person, const float eye[3]);
// 1 (the default): far riders are batched; 0 draws every mesh on its own,
// the plain form the batch is checked against.
extern int scene_batch_far;
// Pushes the model-view matrix and moves it onto the body; returns the body's
// position and rotation (row-major, columns = body axes).  The caller pops.
void scene_push_body_transform(dBodyID body, float pos_out[3], float rot_out[9]);
// The middle joint of a two-bone limb from root (bone a) to target (bone b)
// bent toward pole.  The limb never stretches beyond 0.95 (a + b); a target
// nearer than |a - b| folds it fully; a target on the root or a pole on the
// root-target line still gives a finite joint.  pole and joint_out may be
// the same buffer.
void scene_ik_two_bone(float joint_out[3], const float root[3], float a, const float target[3], float b,
                       const float pole[3]);
// One limb mesh with its joint at from and its bone (-y) pointing to to,
// turned about the bone toward side; nothing without a mesh.
void scene_draw_limb(MeshPart* mesh, const float from[3], const float to[3], const float side[3],
                     const float eye[3]);
// Three quads showing one racing-line point, inside an open quads batch.
void scene_draw_line_marker(const LinePoint* p, const float rgb[3], float h);

// A sphere that holds everything scene_draw_bike draws of the bike whole:
// about the frame body, out to the farthest mesh placed on a body or hung
// from a joint of the rider (a limb reaches no farther than its two meshes).
void scene_bike_bound(const Bike* bike, float centre[3], float* radius);

// --- pieces of the above, open for tests ---

// The head's axes (row-major, columns x, y, z) for the rider body's y and z
// axes and its velocity: at rest along the body, above 32 ft/s turned toward
// the direction of travel, at most 0.75 from the body's z axis.
void scene_head_axes(const float body_y[3], const float body_z[3], const float vel[3], float rot[9]);
// How far each foot goes from its peg toward the ground for a dab amount
// and a lean (both near upright, one on a lean).
void scene_dab_fractions(float dab_amount, float lean, float* left, float* right);
