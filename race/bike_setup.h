// Setting up and driving a bike: assists, the ten handling values, the
// control inputs of every tick and shifting.  Every setter clamps its value
// to a fixed range (NaN becomes the low end), so no caller can put the
// physics outside the ranges it is built for.
#pragma once

struct Bike;

// Assists: bit 0 of on sets or clears the one assist bit.
void bike_set_stop_wheelies(Bike* bike, int on);
void bike_set_front_antilock(Bike* bike, int on);
void bike_set_rear_antilock(Bike* bike, int on);
void bike_set_auto_shift(Bike* bike, int on);
void bike_set_auto_dab(Bike* bike, int on);
void bike_set_arcade(Bike* bike, int on);

// Handling values.
void bike_set_roll_damping(Bike* bike, float value);        // 0..200
void bike_set_leveling(Bike* bike, float value);            // 0..200
void bike_set_roll_limit_factor(Bike* bike, float value);   // 0..64
void bike_set_roll_limit_angle(Bike* bike, float value);    // 0..pi radians
void bike_set_steering_damping(Bike* bike, float value);    // 0..100
void bike_set_steering_strength(Bike* bike, float value);   // 0..200
void bike_set_max_steering_force(Bike* bike, float value);  // 0..1000
void bike_set_direct_steering(Bike* bike, float value);     // 0..1
void bike_set_slow_damping_speed(Bike* bike, float value);  // 0..100
void bike_set_slow_damping_factor(Bike* bike, float value); // 1..10

// Control inputs; they act in the next control tick.
void bike_set_throttle(Bike* bike, float value);     // 0..1
void bike_set_clutch(Bike* bike, float value);       // 0..1, 1 = engaged
void bike_set_front_brake(Bike* bike, float value);  // 0..1
void bike_set_rear_brake(Bike* bike, float value);   // 0..1
void bike_set_steer(Bike* bike, float value);        // -1..1
void bike_set_dab_input(Bike* bike, float value);    // 0..1
void bike_set_back_up(Bike* bike, float value);      // 0..1

// The shift input of this tick: -1 down, 0 none, 1 up.  Only a change of the
// input shifts, so holding a shift key shifts once; missing gears are
// skipped downwards.
void bike_shift(Bike* bike, int direction);

// Lowers gear g (clamped to 0..5) past gears the model does not have; first
// gear is always there.
int bike_valid_gear(const Bike* bike, int g);
