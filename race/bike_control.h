// The handling model: once per tick, after the dynamics step, a bike's
// inputs and assists become forces, torques and joint motor settings for the
// next step (suspension, rider seat, steering controller or arcade leaning,
// automatic shifting, clutch and engine, brakes with antilock, steering
// damping, joint reaction balance, backing up, dabbing and the pick-up help).
#pragma once
#include <ode/ode.h>

struct Bike;

void bike_control_tick(Bike* bike);

// Adds torque about the steering axis to the front wheel and its opposite
// to the frame.
void bike_steer_torque(Bike* bike, float torque);
// Slip angle of the front wheel in the steering plane; 0 below 1 ft/s.
float bike_front_slip_angle(const Bike* bike);
// Torque factor (-2/3..2/3) that turns the steering hinge toward target.
float bike_steer_angle_control(const Bike* bike, float target);
// Lean of a body from upright (radians, negative toward the rider's right);
// 0 when its forward axis is (nearly) vertical.
float bike_lean_angle(dBodyID body);
// Pushes the body's horizontal velocity toward target.
void bike_push_toward_velocity(dBodyID body, float strength, const float target[3]);

// The point a slow, fallen bike turns toward while it is picked up on a
// track with timing gates: the racing-line target at depth 0
// (lines_target_point).  The racing lines set it at start-up; NULL: no
// pick-up turn.
extern void (*bike_pickup_target_hook)(Bike* bike, float out[3]);
