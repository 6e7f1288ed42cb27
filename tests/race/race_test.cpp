/*
 * Checks three parts of race setup: how many counting gates lie before a position in the lap
 * sequence, how the robot roster is shuffled, and how a race reset fills the start slots. The
 * segment tests point the global gate tables at a small hand-made course. The line-up tests run
 * real resets on a track and compare bikes, riders and start places with values worked out
 * separately here. Those tests share global race state, so each reset they make starts from tick
 * count zero, which makes the robot order match the seed 0 shuffle kept in the fixture.
 */
#include "race/race.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "race/autopilot.h"
#include "race/bike.h"
#include "race/contact.h"
#include "race/menu_values.h"
#include "race/standings.h"
#include "race/world.h"
#include "tests/race/bike_fixture.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// Course: first lap A, p, B (p passed without counting), then the normal
// lap C, q, D, E repeating.
class RaceSegments : public ::testing::Test {
protected:
    // Adding GATES_PASS_ONLY to a gate index marks a gate that is passed without counting, here
    // gates 1 and 4. That leaves 2 of the 3 first lap entries and 3 of the 4 normal lap entries as
    // real gates, the counts set below.
    int sequence[7] = {0, GATES_PASS_ONLY + 1, 2, 3, GATES_PASS_ONLY + 4, 5, 6};
    void SetUp() override {
        gates_lap_sequence = sequence;
        gates_first_lap_count = 3;
        gates_normal_lap_count = 4;
        gates_first_lap_real = 2;
        gates_normal_lap_real = 3;
    }
    void TearDown() override {
        // The global points into this fixture object, so it must be cleared before the object goes
        // away.
        gates_lap_sequence = nullptr;
        gates_first_lap_count = gates_normal_lap_count = 0;
        gates_first_lap_real = gates_normal_lap_real = 0;
    }
};

TEST_F(RaceSegments, CountsRealGatesBeforeThePosition) {
    const int expected[] = {
        0, 1, 1,          // first lap: A, p, B
        2, 3, 3, 4,       // normal lap 1: C, q, D, E
        5, 6, 6, 7,       // normal lap 2
        8,
    };
    for (int pos = 0; pos < (int)(sizeof expected / sizeof expected[0]); pos++)
        EXPECT_EQ(race_segment_of(pos), expected[pos]) << "position " << pos;
    EXPECT_EQ(race_segment_of(3), (int)gates_first_lap_real);  // just past the first lap
    // One hundred whole normal laps after the first lap: 2 real gates plus 3 for each lap gives
    // 302.
    EXPECT_EQ(race_segment_of(3 + 4 * 100), 2 + 3 * 100);
}

TEST_F(RaceSegments, EmptyNormalLapAndNoGates) {
    gates_normal_lap_count = 0;
    gates_normal_lap_real = 0;
    EXPECT_EQ(race_segment_of(2), 1);
    // With no normal lap to repeat, any position past the first lap stays at its 2 real gates.
    EXPECT_EQ(race_segment_of(50), 2);
    // Called by hand to drop all the gates in mid-test. The framework calls it again afterwards,
    // which only repeats the same assignments.
    TearDown();
    EXPECT_EQ(race_segment_of(0), 0);
    EXPECT_EQ(race_segment_of(7), 0);
    EXPECT_EQ(race_segment_of(-1), 0);
}

// --- roster and line-up ---

TEST(RaceRoster, ShuffleMovesEveryRowAndRepeatsForTheSameSeed) {
    for (uint32_t seed : {0u, 1u, 1664u, 123456u}) {
        int a[RACE_ROSTER_SIZE], b[RACE_ROSTER_SIZE];
        race_shuffle_roster(seed, a);
        race_shuffle_roster(seed, b);
        // As many distinct values as rows, with smallest 0 and largest size minus 1, prove that
        // the result is a permutation.
        std::set<int> seen(a, a + RACE_ROSTER_SIZE);
        EXPECT_EQ(seen.size(), size_t(RACE_ROSTER_SIZE));
        EXPECT_EQ(*seen.begin(), 0);
        EXPECT_EQ(*seen.rbegin(), RACE_ROSTER_SIZE - 1);
        for (int i = 0; i < RACE_ROSTER_SIZE; i++) {
            EXPECT_NE(a[i], i) << "seed " << seed;
            EXPECT_EQ(a[i], b[i]);
        }
    }
    int a[RACE_ROSTER_SIZE], b[RACE_ROSTER_SIZE];
    race_shuffle_roster(0, a);
    race_shuffle_roster(1, b);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    EXPECT_STREQ(race_roster[0].number, "20");
    EXPECT_STREQ(race_roster[59].bike, "yz250f_se(2006)");
    EXPECT_STREQ(race_roster[79].personality, "quenn");
    EXPECT_STREQ(race_roster[79].bike, "rmz250");
}

// The bike from the latest call of the config hook; SetUp clears it so that a stale pointer cannot
// pass a test.
Bike* configured = nullptr;
void remember_config(Bike* b) { configured = b; }

// Race resets on the generated start track.
struct LineUp : bike_fixture::BikeTest {
    int order[RACE_ROSTER_SIZE];
    void SetUp() override {
        track_name = "brackmoor";
        world_tick_count = 0;
        race_viewed_slot = 0;
        configured = nullptr;
        race_apply_config_hook = remember_config;
        race_shuffle_roster(0, order);
    }
    void TearDown() override {
        race_free();
        race_apply_config_hook = nullptr;
        if (track_loaded) track_unload();
        BikeTest::TearDown();
    }
    void reset(const std::vector<std::pair<int, int>>& gates) {
        // Slots not named in the list stay zero and get no bike, except that an entirely empty
        // list still yields a robot in slot 0.
        int lineup[RACE_SLOTS] = {};
        for (auto [slot, gate] : gates) lineup[slot] = gate;
        world_tick_count = 0;
        race_reset(lineup, 0, 0, 0, 3);
    }
    // The point the bike was stood on (its rest frame's ground point).
    void stood_at(const Bike* b, float* x, float* z, float* heading) {
        const dReal* p = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
        // ODE stores rotations as 3 by 4 row-major matrices, so for a turn about y r[0] is the
        // cosine and r[2] the sine of the heading.
        const dReal* r = dBodyGetRotation(b->bodies[BIKE_BODY_FRAME]);
        *heading = std::atan2(float(r[2]), float(r[0]));
        // The frame's centre lies this far along the bike's own z axis from the ground point, so
        // it is taken off again. At heading 0 only z changes.
        float fz = b->model.frame_pos[2];
        *x = float(p[0]) - fz * std::sin(*heading);
        *z = float(p[2]) - fz * std::cos(*heading);
    }
};

TEST_F(LineUp, BuiltInSetUp) {
    int lineup[RACE_SLOTS];
    for (int s = 0; s < RACE_SLOTS; s++) lineup[s] = menu_gates[s].current;
    race_reset(lineup, 0, 0, 0, 5);
    ASSERT_TRUE(track_loaded);
    EXPECT_EQ(race_viewed_slot, 19);
    EXPECT_EQ(configured, race_bikes[19]);
    ASSERT_NE(race_bikes[19], nullptr);
    EXPECT_EQ(race_slot_kinds[19], SLOT_HUMAN);
    EXPECT_STREQ(bike_get_model_name(race_bikes[19]), "crf250");
    EXPECT_STREQ(bike_get_number_text(race_bikes[19]), "148");
    EXPECT_EQ(race_bikes[19]->personality, 0);
    // Robots take the shuffled rows in slot order and the human uses none up: slot 18 gets
    // order[1] and slot 20 gets order[2].
    int k = 0;
    for (int s : {17, 18, 20, 21, 22}) {
        ASSERT_NE(race_bikes[s], nullptr) << s;
        EXPECT_EQ(race_slot_kinds[s], SLOT_ROBOT);
        const RosterEntry& row = race_roster[order[k++]];
        EXPECT_STREQ(bike_get_number_text(race_bikes[s]), row.number) << s;
        EXPECT_STREQ(bike_get_model_name(race_bikes[s]), row.bike) << s;
        EXPECT_STREQ(autopilot_personalities[race_bikes[s]->personality].name, row.personality);
    }
    int bikes = 0;
    for (int s = 0; s < RACE_SLOTS; s++) bikes += race_bikes[s] != nullptr;
    EXPECT_EQ(bikes, 6);
    EXPECT_EQ(race_standings_count, 6);
    EXPECT_EQ(race_final_lap, 5);
    EXPECT_EQ(race_halfway_lap, 3);
    EXPECT_STREQ(hud_message, "Reset!");
    world_step();
    EXPECT_STREQ(hud_message, "");  // every tick starts with an empty message line
    // Takes back the tick just run, so that the second reset at the end shuffles from the same
    // count.
    world_tick_count = 0;
    EXPECT_GE(race_start_tick, 1664);
    EXPECT_LE(race_start_tick, 1919);
    for (size_t g = 0; g < gates_start_count; g++) EXPECT_EQ(gates_start_bar_angles[g], 1.0f);

    // Every bike stands on its start place at the first height, in quarter
    // feet from the ground, where nothing touches.
    for (int s : {17, 19, 22}) {
        Bike* b = race_bikes[s];
        float x, z, a;
        stood_at(b, &x, &z, &a);
        // The integer division gives the row. Row 0 stands 0.625 ft behind its gate and row 1
        // stands 10.625 ft behind.
        float back = (float(s / gates_start_count) + 1.0f / 16) * 10;
        size_t g = size_t(s) % gates_start_count;
        EXPECT_NEAR(a, gates_start_headings[g], 1e-4) << s;
        EXPECT_NEAR(x, gates_start_points[g][0] + back * std::sin(a), 1e-3) << s;
        EXPECT_NEAR(z, gates_start_points[g][2] + back * std::cos(a), 1e-3) << s;
        EXPECT_EQ(bike_ground_contacts(b), 0) << s;
        // One quarter-foot step lower must touch, which shows that the bike stands at the first
        // free height and not higher.
        bike_translate(b, 0, -0.25f, 0);
        EXPECT_EQ(bike_ground_contacts(b), 1) << s;
        // Drops any contact joints made by the check, so they cannot carry over to the next bike.
        dJointGroupEmpty(world_contact_group);
    }
    // The same reset again, before any tick, shuffles the same way.
    race_reset(lineup, 0, 0, 0, 5);
    EXPECT_STREQ(bike_get_number_text(race_bikes[17]), race_roster[order[0]].number);
}

TEST_F(LineUp, Table) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> gates;
        int viewed;
        std::vector<int> humans, robots;
        // Null leaves the robots' bikes unchecked.
        const char* robot_kind;        // each robot's bike contains it
    };
    const Case cases[] = {
        {"two humans", {{5, GATE_HUMAN}, {9, GATE_HUMAN}, {2, GATE_ROBOT}}, 5, {5}, {2}, nullptr},
        {"two strokes", {{0, GATE_ROBOT_2_STROKE}, {1, GATE_ROBOT_2_STROKE}, {2, GATE_ROBOT_2_STROKE}}, 0, {},
         {0, 1, 2}, "125"},
        {"four strokes", {{3, GATE_ROBOT_4_STROKE}, {4, GATE_ROBOT_4_STROKE}}, 3, {}, {3, 4}, "250"},
        // Gate 0 gets a robot; the viewed slot (7) has no bike: the leader's.
        {"nobody", {}, 0, {}, {0}, nullptr},
    };
    for (const Case& c : cases) {
        // Slot 7 is empty in every case, so each reset has to pick another slot to view.
        race_viewed_slot = 7;
        reset(c.gates);
        EXPECT_EQ(race_viewed_slot, c.viewed) << c.name;
        for (int s = 0; s < RACE_SLOTS; s++) {
            bool human = std::count(c.humans.begin(), c.humans.end(), s) > 0;
            bool robot = std::count(c.robots.begin(), c.robots.end(), s) > 0;
            EXPECT_EQ(race_bikes[s] != nullptr, human || robot) << c.name << " slot " << s;
            // A slot without a bike is expected to read SLOT_PLAYBACK, so the kind alone does not
            // tell that a rider is there.
            EXPECT_EQ(race_slot_kinds[s], human ? SLOT_HUMAN : robot ? SLOT_ROBOT : SLOT_PLAYBACK) << c.name;
            if (robot && c.robot_kind) {
                EXPECT_NE(std::strstr(bike_get_model_name(race_bikes[s]), c.robot_kind), nullptr) << c.name;
            }
        }
    }
    // The searches take, from the end of the shuffled order, the next row of
    // their kind and move it to the cursor.
    int o[RACE_ROSTER_SIZE];
    // Works on a copy, because the searches swap rows.
    std::memcpy(o, order, sizeof o);
    reset({{0, GATE_ROBOT_2_STROKE}, {1, GATE_ROBOT}, {2, GATE_ROBOT_4_STROKE}});
    auto search = [&](int cursor, const char* kind) {
        // The row at the cursor is not examined, and if no later row matches, the order stays as
        // it was.
        for (int i = RACE_ROSTER_SIZE - 1; i > cursor; i--)
            if (std::strstr(race_roster[o[i]].bike, kind)) {
                std::swap(o[i], o[cursor]);
                return;
            }
    };
    // Must run in slot order, since the first swap can change what the second search finds. Slot 1
    // accepts any robot and takes o[1] without a search.
    search(0, "125");
    search(2, "250");
    for (int s = 0; s < 3; s++) EXPECT_STREQ(bike_get_number_text(race_bikes[s]), race_roster[o[s]].number) << s;
}

TEST_F(LineUp, StartPlacesInRowsAndWithoutStartGates) {
    // Loads the track first, so that its gate count can be overridden; the later resets must leave
    // that count alone.
    reset({{0, GATE_ROBOT}});
    ASSERT_GT(gates_start_count, 7u);
    // Seven start gates: slot s stands in row s div 7 behind gate s mod 7.
    gates_start_count = 7;
    reset({{1, GATE_ROBOT}, {9, GATE_ROBOT}, {23, GATE_ROBOT}});
    for (int s : {1, 9, 23}) {
        float x, z, a;
        stood_at(race_bikes[s], &x, &z, &a);
        // Slot 9 gives gate 2 in row 1, 10.625 ft back; slot 23 gives gate 2 in row 3, 30.625 ft
        // back.
        int g = s % 7, r = s / 7;
        float back = (float(r) + 1.0f / 16) * 10;
        EXPECT_NEAR(x, gates_start_points[g][0] + back * std::sin(a), 1e-3) << s;
        EXPECT_NEAR(z, gates_start_points[g][2] + back * std::cos(a), 1e-3) << s;
    }
    gates_start_count = 0;  // no start gates: a row along x through the middle
    reset({{0, GATE_ROBOT}, {3, GATE_ROBOT}});
    float E = track_terrain->extent;
    for (int s : {0, 3}) {
        float x, z, a;
        stood_at(race_bikes[s], &x, &z, &a);
        EXPECT_NEAR(a, 0, 1e-5);
        // Neighbouring slots are 5 ft apart, so slot 3 stands 15 ft from the middle.
        EXPECT_NEAR(x, E / 2 + 5 * s, 1e-3);
        EXPECT_NEAR(z, E / 2, 1e-3);
    }
}

TEST_F(LineUp, StandingUpGivesUpInAPit) {
    reset({{0, GATE_ROBOT}});
    float x, z, a;
    stood_at(race_bikes[0], &x, &z, &a);
    Terrain* t = track_terrain;
    size_t i = size_t(x / t->cell), j = size_t(z / t->cell);
    // A reference into the live height field, so the write below changes the ground that the next
    // reset stands the bike on.
    float& sample = t->heights[i + t->size * j];
    float saved = sample;
    sample = saved - 80;  // the sampled vertex deep below its neighbours
    testing::internal::CaptureStderr();
    reset({{0, GATE_ROBOT}});
    std::string err = testing::internal::GetCapturedStderr();
    // Restored before the assertions, because a failing ASSERT leaves the test at once.
    sample = saved;
    EXPECT_NE(err.find("Can't stand bike"), std::string::npos) << err;
    ASSERT_NE(race_bikes[0], nullptr);
    float y = float(dBodyGetPosition(race_bikes[0]->bodies[BIKE_BODY_FRAME])[1]);
    // Giving up still leaves a bike in the slot, with its frame below the old ground level.
    EXPECT_LT(y, saved);
}

}  // namespace
