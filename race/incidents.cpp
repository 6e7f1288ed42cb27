#include "race/incidents.h"

#include "race/bike.h"
#include "race/contact.h"
#include "race/race.h"
#include "race/world.h"

IncidentTally incidents_tally;

namespace {

constexpr int NEVER = -1000000000;

struct Watch {
    int touched;     // tick of the last fork, swingarm or rider ground contact
    int down_until;  // the crash under way ends with this tick
    int near;        // last tick another bike was near
};
Watch watch[RACE_SLOTS];

// Terrain contacts attach the touching body first and the ground second;
// a fixed object's contacts attach the ground first.
void on_contact(const dContact*, dBodyID first, dBodyID second) {
    if (!first || second) return;
    for (int s = 0; s < RACE_SLOTS; s++) {
        Bike* b = race_bikes[s];
        if (!b) continue;
        if (first == b->bodies[BIKE_BODY_FORK_UPPER] || first == b->bodies[BIKE_BODY_FORK_LOWER] ||
            first == b->bodies[BIKE_BODY_SWINGARM] || first == b->bodies[BIKE_BODY_RIDER]) {
            watch[s].touched = world_tick_count;
            return;
        }
    }
}

}  // namespace

void incidents_watch_begin() {
    incidents_tally = {};
    for (Watch& w : watch) w = {NEVER, NEVER, NEVER};
    contact_joint_hook = on_contact;
}

void incidents_watch_end() {
    if (contact_joint_hook == on_contact) contact_joint_hook = nullptr;
}

void incidents_watch_tick() {
    // world_step has counted the tick its contacts were made in.
    const int tick = world_tick_count - 1;
    const float h = world_tick_seconds;
    const int quiet = int(INCIDENTS_QUIET_SECONDS / h), second = int(1 / h);
    const double near2 = double(INCIDENTS_NEAR_FEET) * INCIDENTS_NEAR_FEET;
    for (int s = 0; s < RACE_SLOTS; s++) {
        Bike* a = race_bikes[s];
        if (!a) continue;
        const dReal* p = dBodyGetPosition(a->bodies[BIKE_BODY_FRAME]);
        for (int t = s + 1; t < RACE_SLOTS; t++) {
            Bike* b = race_bikes[t];
            if (!b) continue;
            const dReal* q = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
            double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
            if (dx * dx + dy * dy + dz * dz < near2) watch[s].near = watch[t].near = tick;
        }
    }
    for (int s = 0; s < RACE_SLOTS; s++) {
        Bike* b = race_bikes[s];
        Watch& w = watch[s];
        if (!b || w.touched != tick) continue;
        bool racing = tick >= race_start_tick && !b->finished;
        if (racing && tick > w.down_until) {
            incidents_tally.incidents++;
            if (tick - w.near > second) incidents_tally.alone++;
        }
        w.down_until = tick + quiet;
    }
}
