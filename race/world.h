// The dynamics world every bike lives in, its contact joint group, the tick
// clock and the world tick that advances the whole race by one step.
#pragma once
#include <ode/ode.h>

#include <cstddef>

// One simulation step: 1/128 s.
inline constexpr float world_tick_seconds = 1.0f / 128.0f;

extern dWorldID world_physics;            // NULL until world_create
extern dJointGroupID world_contact_group; // contact joints of one step
extern int world_tick_count;              // ticks since the race reset

// Starts the dynamics library for this thread and installs its error, debug
// and message handlers (they print on standard error).  Returns 1 on
// success.  Call once before world_create; world_close_dynamics ends it.
int world_init_dynamics();
void world_close_dynamics();

// Creates world_physics with gravity (0, -32, 0) and world_contact_group.
void world_create();
// Destroys the contact group and the world (bodies and joints with it).
void world_destroy();

// Start-gate bar positions, 1 = up, 0 = down (set up by the race reset).
extern float gates_start_bar_angles[40];

// One tick: contacts of every simulated bike (ground, statues near it, then
// bike pairs fastest first), the dynamics step, every bike's control, the
// start-gate bars, the tick count.  Forces set after the step act in the
// next tick.
void world_step();
// The contacts part of the tick: ground and statue contacts of every
// simulated bike in slot order, then the bike pairs fastest first.
void world_contacts();

// heap_sort comparator over Bike pointers: the faster rider body first.
int world_cmp_bike_speed(const void* p, const void* q);

// Statue indices of the grid cells under the square x - 6 .. x + 6,
// z - 6 .. z + 6, ascending and without repeats; the list is valid until the
// next call.  Sets *count.
const int* world_statues_near(float x, float z, size_t* count);
// Frees the scratch lists of world_statues_near.
void world_free_statue_scratch();

// Empties the HUD's message line at the start of every tick; set by the
// HUD (NULL: no HUD).
extern void (*world_clear_message_hook)();

// The library ends the process after an error or failed internal check once
// its handler returns.  A hook that does not return (a test throws from it)
// turns such a misuse into a reported failure instead.  NULL: none.
using WorldDynamicsFailureHook = void (*)(const char* message);
void world_set_dynamics_failure_hook(WorldDynamicsFailureHook hook);
