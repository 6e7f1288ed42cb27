#include "race/world.h"

#include <cstdarg>
#include <cstdio>

dWorldID world_physics = nullptr;
dJointGroupID world_contact_group = nullptr;
int world_tick_count = 0;

namespace {

WorldDynamicsFailureHook failure_hook = nullptr;

void report(const char* kind, int num, const char* msg, va_list ap, bool fatal) {
    char text[512];
    std::vsnprintf(text, sizeof text, msg, ap);
    std::fprintf(stderr, "ODE %s %d: %s\n", kind, num, text);
    std::fflush(stderr);
    if (fatal && failure_hook)
        failure_hook(text);
}

void on_error(int num, const char* msg, va_list ap) { report("error", num, msg, ap, true); }
void on_debug(int num, const char* msg, va_list ap) { report("internal error", num, msg, ap, true); }
void on_message(int num, const char* msg, va_list ap) { report("message", num, msg, ap, false); }

}  // namespace

int world_init_dynamics() {
    dSetErrorHandler(on_error);
    dSetDebugHandler(on_debug);
    dSetMessageHandler(on_message);
    if (!dInitODE2(0)) {
        std::fprintf(stderr, "Can't initialise the dynamics library\n");
        return 0;
    }
    return 1;
}

void world_close_dynamics() { dCloseODE(); }

void world_create() {
    world_physics = dWorldCreate();
    dWorldSetGravity(world_physics, 0, -32, 0);
    world_contact_group = dJointGroupCreate(0);
}

void world_destroy() {
    if (world_contact_group)
        dJointGroupDestroy(world_contact_group);
    world_contact_group = nullptr;
    if (world_physics)
        dWorldDestroy(world_physics);
    world_physics = nullptr;
}

void world_set_dynamics_failure_hook(WorldDynamicsFailureHook hook) { failure_hook = hook; }
