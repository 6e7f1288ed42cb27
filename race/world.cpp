#include "race/world.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "race/autopilot.h"
#include "race/bike.h"
#include "race/bike_control.h"
#include "race/contact.h"
#include "race/contact_geom.h"
#include "race/demo.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/roost.h"
#include "resources/util.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/terrain.h"

dWorldID world_physics = nullptr;
dJointGroupID world_contact_group = nullptr;
int world_tick_count = 0;
float gates_start_bar_angles[40];
void (*world_clear_message_hook)() = nullptr;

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

// --- the world tick ---

namespace {

// Two lists used alternately while merging cell lists.
GrowArray statue_grid_scratch[2];

// Sorted union of a and b into out (an index in both is taken once).
void merge_sorted(GrowArray* out, const int* a, size_t na, const int* b, size_t nb) {
    grow_clear(out);
    size_t i = 0, j = 0;
    while (i < na || j < nb) {
        int v;
        if (j >= nb || (i < na && a[i] < b[j]))
            v = a[i++];
        else if (i >= na || b[j] < a[i])
            v = b[j++];
        else {
            v = a[i++];
            j++;
        }
        grow_append(out, &v);
    }
}

void statue_contacts(Bike* bike) {
    const dReal* p = dBodyGetPosition(bike->bodies[BIKE_BODY_RIDER]);
    size_t count = 0;
    const int* list = world_statues_near((float)p[0], (float)p[2], &count);
    if (!count)
        return;
    // A statue whose bounding sphere clears the bike's reach sphere touches
    // none of its wheels and parts.
    float centre[3];
    const float reach = bike_reach(bike, centre);
    for (size_t k = 0; k < count; k++) {
        Statue* s = statue_at((size_t)list[k]);
        if (!s || !s->shape)
            continue;
        const float pos[3] = {s->x, s->y, s->z};
        if (!contact_plain && contact_clears_reach(centre, reach, pos, s->shape->bound_radius))
            continue;
        if (bike_object_contacts(bike, s->shape, nullptr, pos, s->rotation))
            s->last_contact_tick = world_tick_count;
    }
}

// The bars fall in 1/8 s after the gate drop and are seated on the ground
// every tick until they are down.  A bike touching its bar holds it up, but
// only for the first 10 s after the drop: a bike resting against its bar
// would otherwise keep it up, and itself behind it, for the whole race.
void start_bars() {
    const float h = world_tick_seconds;
    const bool bikes_hold = (float)world_tick_count * h <= (float)race_start_tick * h + 10;
    for (size_t k = 0; k < gates_start_count && k < 40; k++) {
        int index = gates_start_bar_statues[k];
        if (index < 0 || (size_t)index >= track_statues.count)
            continue;
        float a = gates_start_bar_angles[k];
        if (!(a > 0))
            continue;
        Statue* s = statue_at((size_t)index);
        if (world_tick_count > race_start_tick) {
            if (bikes_hold && s->last_contact_tick == world_tick_count)
                continue;
            a = std::fmax(0.0f, a - 8 * h);
            gates_start_bar_angles[k] = a;
        }
        float t[9];
        terrain_aligned_frame(t, s->x, s->z, s->yaw);
        float angle = a * 0.5890486f;
        float c = std::cos(angle), sn = std::sin(angle);
        const float x[9] = {1, 0, 0, 0, c, sn, 0, -sn, c};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                s->rotation[3 * i + j] = t[3 * i] * x[j] + t[3 * i + 1] * x[3 + j] + t[3 * i + 2] * x[6 + j];
    }
}

}  // namespace

const int* world_statues_near(float x, float z, size_t* count) {
    const float e = track_terrain->extent;
    int x0 = statue_grid_cell(x - 6, e), x1 = statue_grid_cell(x + 6, e);
    int z0 = statue_grid_cell(z - 6, e), z1 = statue_grid_cell(z + 6, e);
    if (x0 == x1 && z0 == z1) {
        const GrowArray& cell = statue_grid[z0][x0];
        *count = cell.count;
        return static_cast<const int*>(cell.data);
    }
    for (GrowArray& g : statue_grid_scratch)
        if (g.element_size == 0)
            grow_init(&g, sizeof(int));
    int cur = 0;
    grow_clear(&statue_grid_scratch[0]);
    for (int row = z0; row <= z1; row++)
        for (int col = x0; col <= x1; col++) {
            const GrowArray& cell = statue_grid[row][col];
            const GrowArray& prev = statue_grid_scratch[cur];
            merge_sorted(&statue_grid_scratch[1 - cur], static_cast<const int*>(prev.data), prev.count,
                         static_cast<const int*>(cell.data), cell.count);
            cur = 1 - cur;
        }
    *count = statue_grid_scratch[cur].count;
    return static_cast<const int*>(statue_grid_scratch[cur].data);
}

void world_free_statue_scratch() {
    for (GrowArray& g : statue_grid_scratch)
        if (g.element_size) {
            grow_free(&g);
            g.element_size = 0;
        }
}

int world_cmp_bike_speed(const void* p, const void* q) {
    auto speed = [](const void* b) {
        const dReal* v = dBodyGetLinearVel((*static_cast<Bike* const*>(b))->bodies[BIKE_BODY_RIDER]);
        float x = (float)v[0], y = (float)v[1], z = (float)v[2];
        return std::sqrt(x * x + y * y + z * z);
    };
    float a = speed(p), b = speed(q);
    if (a > b)
        return -1;
    if (a < b)
        return 1;
    return 0;
}

void world_contacts() {
    Bike* simulated[RACE_SLOTS];
    size_t n = 0;
    for (int s = 0; s < RACE_SLOTS; s++)
        if (race_bikes[s] && (race_slot_kinds[s] == SLOT_HUMAN || race_slot_kinds[s] == SLOT_ROBOT))
            simulated[n++] = race_bikes[s];

    for (size_t i = 0; i < n; i++) {
        // The dynamics library's own checks stop the process on a state
        // that is not finite: such a bike is put back on its feet first.
        bike_keep_finite(simulated[i]);
        bike_ground_contacts(simulated[i]);
        statue_contacts(simulated[i]);
    }
    // Fastest first: a bike's first bike contact of the tick is a joint,
    // its later ones are forces.
    heap_sort(simulated, n, sizeof(Bike*), world_cmp_bike_speed);
    bike_pair_contacts(simulated, n);
}

void world_step() {
    hud_message[0] = '\0';
    if (world_clear_message_hook)
        world_clear_message_hook();

    world_contacts();

    // Roost thrown by every bike; replayed bikes find their wheel contacts here.
    for (int s = 0; s < RACE_SLOTS; s++)
        if (race_bikes[s])
            roost_emit_bike(race_bikes[s], race_slot_kinds[s] != SLOT_PLAYBACK);

    if (!dWorldStep(world_physics, world_tick_seconds))
        util_fatal_oom();
    dJointGroupEmpty(world_contact_group);

    for (int s = 0; s < RACE_SLOTS; s++) {
        Bike* bike = race_bikes[s];
        if (!bike)
            continue;
        if (race_slot_kinds[s] == SLOT_ROBOT)
            autopilot_think(bike);
        if (race_slot_kinds[s] != SLOT_PLAYBACK) {
            // A bike the step left with no finite position is put back on its feet.
            bike_keep_finite(bike);
            bike_control_tick(bike);
        }
        race_progress_tick(bike);
    }

    // Dirt clods fly and land.
    roost_update();

    start_bars();
    world_tick_count++;

    // Demo records of this tick.
    demo_write_records();
    demo_read_records();
}
