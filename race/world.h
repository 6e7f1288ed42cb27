// The dynamics world every bike lives in, its contact joint group and the
// tick clock.  The world tick (world_step) is added here with the contact
// generation; this part holds the globals and their life cycle.
#pragma once
#include <ode/ode.h>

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

// The library ends the process after an error or failed internal check once
// its handler returns.  A hook that does not return (a test throws from it)
// turns such a misuse into a reported failure instead.  NULL: none.
using WorldDynamicsFailureHook = void (*)(const char* message);
void world_set_dynamics_failure_hook(WorldDynamicsFailureHook hook);
