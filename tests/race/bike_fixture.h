// Bikes for the race suites: the data folder is the generated one (shapes
// of the bike table), the user folder a temporary one, and bikes placed in
// gate slots are destroyed again by the fixture.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "race/bike.h"
#include "race/contact.h"
#include "race/race.h"
#include "resources/fs.h"
#include "resources/shape.h"
#include "tests/race/dynamics_env.h"
#include "tests/support/testenv.h"
#include "race/world.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"

namespace bike_fixture {

class DataEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<testenv::TempDir>();
        testenv::set_env("XDG_DATA_HOME", home_->path().c_str());
        testenv::set_env("RT_HOME", RT_DIST_DIR);
        fs_reset();
    }
    void TearDown() override { home_.reset(); }
    static std::string scratch(const std::string& rel) { return home_->file(rel); }

private:
    static inline std::unique_ptr<testenv::TempDir> home_;
};

inline ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new DataEnvironment);

// True when the generated bike shapes are there.
inline bool have_bike_shapes() { return testenv::file_exists(std::string(RT_DIST_DIR) + "/generic_rider.shp"); }

// True when the generated "brackmoor" with its robot lines is there.
inline bool have_brackmoor_lines() {
    return testenv::file_exists(std::string(RT_DIST_DIR) + "/brackmoor/lines_amateur");
}

// A world with no objects, no start gate and the clock at the start.
inline void clear_world() {
    objects_init();
    statue_grid_init();
    world_tick_count = 0;
    race_start_tick = 0;
    gates_start_count = 0;
}

// A shape instance from the given file text, written into the scratch folder.
inline Shape* shape_from_text(const std::string& name, const std::string& text) {
    std::string path = DataEnvironment::scratch(name);
    testenv::write_file(path, text);
    return shape_instance_new(path.c_str());
}

// Bikes made through the fixture are removed from their slots and destroyed
// at the end of each test.
class BikeTest : public ::testing::Test {
protected:
    void TearDown() override { clear(); }
    void clear() {
        for (int s = 0; s < RACE_SLOTS; s++) {
            bike_destroy(race_bikes[s]);
            race_bikes[s] = nullptr;
            race_slot_kinds[s] = SLOT_PLAYBACK;
        }
        dJointGroupEmpty(world_contact_group);
    }
    // A bike of the model standing upright with its rest-frame ground at
    // (x, ground, z), heading -z turned by heading about y.
    Bike* place(int slot, int kind, float x, float ground, float z, float heading = 0,
                const char* model = "crf250(2007)") {
        Bike* b = bike_create(model, slot, "7");
        EXPECT_NE(b, nullptr);
        if (!b)
            return nullptr;
        bike_reset_pose(b);
        if (heading != 0)
            bike_rotate(b, 0, 1, 0, heading);
        bike_translate(b, x, ground, z);
        race_bikes[slot] = b;
        race_slot_kinds[slot] = kind;
        return b;
    }
    // A bike on start place k of the loaded track, as low as it goes without
    // touching, in slot k.
    Bike* on_start_place(int k, int kind) {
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
        race_slot_kinds[k] = kind;
        return b;
    }
};

}  // namespace bike_fixture
