// Riding a robot along its own line: target speed from the line's recorded
// speeds, the lean that brings the bike onto the line, steering through the
// roll rate, throttle, brakes and clutch toward the target, slowing behind
// bikes ahead, and special handling before jumps and in the air.
#pragma once

struct Bike;

// One tick of riding; the bike control step consumes the inputs it sets.
void autopilot_drive(Bike* bike);
// The bike's fractional place on its own line.
float autopilot_line_progress(Bike* bike);
// Throttle, brakes and clutch toward target_speed (ft/s).
void autopilot_speed_control(Bike* bike, float speed, float target_speed);
// Signed radius of the turn toward point (positive to the right); axes are
// the velocity frame X, Y, Z.
float autopilot_turn_radius(Bike* bike, const float point[3], float lean_radius, const float axes[9]);
// Rectangle corners centre + X x + Z z: (x0, z0), (x0, z1), (x1, z1), (x1, z0).
void autopilot_box_corners(float out[4][3], const float centre[3], const float axes[9], float x0, float z0, float x1,
                           float z1);
// The target speed adjusted for the bike other ahead.
float autopilot_avoid_bike(Bike* bike, float lean_radius, const float axes[9], float speed, float target_speed,
                           Bike* other);
// The nearest other bike ahead whose avoidance box meets this bike's, or
// NULL (the bike-ahead step of autopilot_drive).
Bike* autopilot_bike_ahead(Bike* bike);
// 1: autopilot_bike_ahead takes its plain form, building every other bike's
// box afresh and testing it, without the far-bike rejection or the kept
// boxes.  It finds the same bike; the plain form is the reference the fast
// one is checked against.  0 in the game.
extern int autopilot_plain;
// The velocity frame of a bike: Z against its frame body's velocity ((0, 0, 1)
// at rest), Y up, X = (Z.z, 0, -Z.x).
void autopilot_velocity_frame(const Bike* bike, float axes[9]);
