/*
 * Writes a bike's settings and driver inputs into its fields, from which the simulation can read
 * them. Numeric setters pass through one clamp and assist switches through one bit helper, so the
 * limits stand in the one-line setters. Shifting goes through bike_valid_gear, which reads the
 * ratios of the bike's own model, so that model must be filled in first.
 */
#include "race/bike_setup.h"

#include "race/bike.h"

namespace {

constexpr float PI = 3.14159265358979323846f;

// NaN fails both comparisons of a plain clamp; send it to the low end.
float clamp_value(float v, float lo, float hi) {
    // Negated so that NaN takes this branch; v < lo would let it through.
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// Only bit 0 counts, so an on of 2 clears the assist. The other assists keep their state.
void set_assist(Bike* bike, unsigned char bit, int on) {
    if (on & 1)
        bike->assists |= bit;
    else
        bike->assists &= (unsigned char)~bit;
}

}  // namespace

void bike_set_stop_wheelies(Bike* bike, int on) { set_assist(bike, ASSIST_STOP_WHEELIES, on); }
void bike_set_front_antilock(Bike* bike, int on) { set_assist(bike, ASSIST_FRONT_ANTILOCK, on); }
void bike_set_rear_antilock(Bike* bike, int on) { set_assist(bike, ASSIST_REAR_ANTILOCK, on); }
void bike_set_auto_shift(Bike* bike, int on) { set_assist(bike, ASSIST_AUTO_SHIFT, on); }
void bike_set_auto_dab(Bike* bike, int on) { set_assist(bike, ASSIST_AUTO_DAB, on); }
void bike_set_arcade(Bike* bike, int on) { set_assist(bike, ASSIST_ARCADE, on); }

void bike_set_roll_damping(Bike* bike, float v) { bike->roll_damping = clamp_value(v, 0, 200); }
void bike_set_leveling(Bike* bike, float v) { bike->leveling = clamp_value(v, 0, 200); }
void bike_set_roll_limit_factor(Bike* bike, float v) { bike->roll_limit_factor = clamp_value(v, 0, 64); }
void bike_set_roll_limit_angle(Bike* bike, float v) { bike->roll_limit_angle = clamp_value(v, 0, PI); }
void bike_set_steering_damping(Bike* bike, float v) { bike->steering_damping = clamp_value(v, 0, 100); }
void bike_set_steering_strength(Bike* bike, float v) { bike->steering_strength = clamp_value(v, 0, 200); }
void bike_set_max_steering_force(Bike* bike, float v) { bike->max_steering_force = clamp_value(v, 0, 1000); }
void bike_set_direct_steering(Bike* bike, float v) { bike->direct_steering = clamp_value(v, 0, 1); }
void bike_set_slow_damping_speed(Bike* bike, float v) { bike->slow_damping_speed = clamp_value(v, 0, 100); }
void bike_set_slow_damping_factor(Bike* bike, float v) { bike->slow_damping_factor = clamp_value(v, 1, 10); }

void bike_set_throttle(Bike* bike, float v) { bike->throttle = clamp_value(v, 0, 1); }
void bike_set_clutch(Bike* bike, float v) { bike->clutch = clamp_value(v, 0, 1); }
void bike_set_front_brake(Bike* bike, float v) { bike->front_brake = clamp_value(v, 0, 1); }
void bike_set_rear_brake(Bike* bike, float v) { bike->rear_brake = clamp_value(v, 0, 1); }
void bike_set_steer(Bike* bike, float v) { bike->steer = clamp_value(v, -1, 1); }
void bike_set_dab_input(Bike* bike, float v) { bike->dab_input = clamp_value(v, 0, 1); }
void bike_set_back_up(Bike* bike, float v) { bike->back_up = clamp_value(v, 0, 1); }

// Gears count from 0. On a crf250, 5 finds the ratio -1 and becomes 4; index 0 is returned
// untested, which also ends the loop.
int bike_valid_gear(const Bike* bike, int g) {
    g = g < 0 ? 0 : (g > 5 ? 5 : g);
    while (g > 0 && !(bike->model.gear_ratio[g] > 0))
        g--;
    return g;
}

// Call it with 0 on release too, or the next press in the same direction is ignored. Going
// straight from 1 to -1 does shift. Past either end the gear stays put.
void bike_shift(Bike* bike, int direction) {
    if (direction == bike->last_shift || direction < -1 || direction > 1)
        return;
    bike->last_shift = direction;
    bike->gear = bike_valid_gear(bike, bike->gear + direction);
}
