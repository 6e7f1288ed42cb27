#include "race/autopilot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "race/autopilot_drive.h"
#include "race/bike.h"
#include "race/bike_control.h"
#include "race/contact.h"
#include "race/lines.h"
#include "race/lines_plan.h"
#include "race/race.h"
#include "race/world.h"
#include "resources/rng.h"
#include "tests/race/bike_fixture.h"
#include "tests/race/dynamics_env.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

class BrackmoorRobots : public bike_fixture::BikeTest {
protected:
    void SetUp() override {
        if (!bike_fixture::have_bike_shapes() ||
            !testenv::file_exists(std::string(RT_DIST_DIR) + "/brackmoor/lines_amateur"))
            GTEST_SKIP() << "no generated brackmoor";
        track_name = "brackmoor";
        track_load();
        ASSERT_TRUE(track_loaded);
        world_tick_count = 0;
        race_flagger_tick = 640;
        race_start_tick = 1792;
        for (size_t k = 0; k < gates_start_count; k++) gates_start_bar_angles[k] = 1;
        rng_seed(7);
    }
    void TearDown() override {
        bike_fixture::BikeTest::TearDown();
        lines_loaded_skill = -1;
        if (track_loaded) track_unload();
        world_tick_count = 0;
        race_start_tick = 0;
    }
    void read_lines(int skill) {
        lines_loaded_skill = skill;
        lines_read_file();
        lines_prune();
        lines_plan_all();
        lines_forget_use();
    }
    Bike* robot(int k, const char* personality = "pello") {
        Bike* b = bike_create("crf250(2007)", k, "3");
        const float* p = gates_start_points[k];
        const Terrain* t = track_terrain;
        float y = t->heights[size_t(p[0] / t->cell) + t->size * size_t(p[2] / t->cell)];
        for (int i = 0; i < 64; i++, y += 0.25f) {
            bike_reset_pose(b);
            bike_rotate(b, 0, 1, 0, gates_start_headings[k]);
            bike_translate(b, p[0], y, p[2]);
            if (!bike_ground_contacts(b)) break;
        }
        dJointGroupEmpty(world_contact_group);
        race_bikes[k] = b;
        race_slot_kinds[k] = SLOT_ROBOT;
        autopilot_set_personality(b, personality);
        return b;
    }
};

TEST_F(BrackmoorRobots, Experiment) {
    read_lines(getenv("SKILL") ? atoi(getenv("SKILL")) : 1);
    Bike* b = robot(getenv("PLACE") ? atoi(getenv("PLACE")) : 0);
    for (int t = 0; t < 128 * 240; t++) {
        world_step();
        if (t % 128 == 0 || (t > 128 * 36 && t < 128 * 41 && t % 16 == 0)) {
            const dReal* p = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
            std::printf("t=%d pos %.1f %.1f %.1f v %.1f seg %d idx %d/%zu stuck %d thr %.2f st %.2f gear %d\n", t / 128,
                        p[0], p[1], p[2], std::sqrt(dCalcVectorLengthSquare3(dBodyGetLinearVel(b->bodies[0]))),
                        b->next_segment, b->line_index, b->own_line.count, b->stuck_count, b->throttle, b->steer,
                        b->gear);
            const LinePoint* q = grow_at<LinePoint>(&b->own_line, size_t(b->line_index));
            if (q) std::printf("   target %.1f %.1f %.1f sp %.1f lean %.2f prog %.2f\n", q->x, q->y, q->z, q->speed, bike_lean_angle(b->bodies[0]), autopilot_line_progress(b));
        }
    }
}

}  // namespace
