/*
 * Checks the handling and control values of a bike record, its gear shifting and its choice of
 * auto pilot personality, without creating physics bodies. The cases sit in tables that pair a
 * function with the field or bit it must change, and a loop runs them against a record filled from
 * the model table. Shift cases are sequences, because the result of a shift depends on the input
 * before it as well as on the gear.
 */
#include "race/bike_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "race/autopilot.h"
#include "race/bike.h"

namespace {

// The set-up works on the record alone; no bodies are needed.
std::unique_ptr<Bike> bare_bike(const char* model) {
    // The name must be in the model table, since the result of the lookup is dereferenced
    // unchecked. The row is copied into the record, so a test can change gear ratios for its own
    // bike alone.
    auto bike = std::make_unique<Bike>();
    bike->model = *bike_models_find(model);
    return bike;
}

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();
constexpr float PI = 3.14159265358979323846f;

// The pointer to member lets one loop read back whichever field a setter writes. Both lo and hi
// are themselves allowed values.
struct SetterCase {
    const char* name;
    void (*set)(Bike*, float);
    float Bike::*field;
    float lo, hi;
};

// Most ranges start at 0, but slow_damping_factor starts at 1 and steer at -1, so the low end that
// NaN must give differs from row to row.
const SetterCase setters[] = {
    {"roll_damping", bike_set_roll_damping, &Bike::roll_damping, 0, 200},
    {"leveling", bike_set_leveling, &Bike::leveling, 0, 200},
    {"roll_limit_factor", bike_set_roll_limit_factor, &Bike::roll_limit_factor, 0, 64},
    {"roll_limit_angle", bike_set_roll_limit_angle, &Bike::roll_limit_angle, 0, PI},
    {"steering_damping", bike_set_steering_damping, &Bike::steering_damping, 0, 100},
    {"steering_strength", bike_set_steering_strength, &Bike::steering_strength, 0, 200},
    {"max_steering_force", bike_set_max_steering_force, &Bike::max_steering_force, 0, 1000},
    {"direct_steering", bike_set_direct_steering, &Bike::direct_steering, 0, 1},
    {"slow_damping_speed", bike_set_slow_damping_speed, &Bike::slow_damping_speed, 0, 100},
    {"slow_damping_factor", bike_set_slow_damping_factor, &Bike::slow_damping_factor, 1, 10},
    {"throttle", bike_set_throttle, &Bike::throttle, 0, 1},
    {"clutch", bike_set_clutch, &Bike::clutch, 0, 1},
    {"front_brake", bike_set_front_brake, &Bike::front_brake, 0, 1},
    {"rear_brake", bike_set_rear_brake, &Bike::rear_brake, 0, 1},
    {"steer", bike_set_steer, &Bike::steer, -1, 1},
    {"dab_input", bike_set_dab_input, &Bike::dab_input, 0, 1},
    {"back_up", bike_set_back_up, &Bike::back_up, 0, 1},
};

TEST(BikeSetup, SettersClampAndSendNaNToTheLowEnd) {
    auto bike = bare_bike("crf250");
    for (const SetterCase& c : setters) {
        SCOPED_TRACE(c.name);
        // Halving is exact in binary floating point here, so a value inside the range can be
        // compared with plain equality: 1 to 10 gives 5.5, which must be stored unchanged.
        float mid = (c.lo + c.hi) / 2;
        c.set(bike.get(), mid);
        EXPECT_EQ(bike.get()->*c.field, mid);
        c.set(bike.get(), c.lo - 0.5f);
        EXPECT_EQ(bike.get()->*c.field, c.lo);
        c.set(bike.get(), c.hi + 0.5f);
        EXPECT_EQ(bike.get()->*c.field, c.hi);
        c.set(bike.get(), INF);
        EXPECT_EQ(bike.get()->*c.field, c.hi);
        c.set(bike.get(), -INF);
        EXPECT_EQ(bike.get()->*c.field, c.lo);
        // NaN fails every ordered comparison, so the end it lands on depends on how the clamp is
        // written. The low end is the required one, which for throttle means closed.
        c.set(bike.get(), NaN);
        EXPECT_EQ(bike.get()->*c.field, c.lo);
    }
    // Literal numbers repeat three of the rules independently of the table's limits: 0.5 rises to
    // 1, 4 falls to PI and -3 rises to -1.
    bike_set_slow_damping_factor(bike.get(), 0.5f);
    EXPECT_EQ(bike->slow_damping_factor, 1);
    bike_set_roll_limit_angle(bike.get(), 4);
    EXPECT_FLOAT_EQ(bike->roll_limit_angle, PI);
    bike_set_steer(bike.get(), -3);
    EXPECT_EQ(bike->steer, -1);
}

TEST(BikeSetup, AssistSettersUseBitZeroAndLeaveTheOthers) {
    const struct { void (*set)(Bike*, int); unsigned char bit; } assists[] = {
        {bike_set_stop_wheelies, ASSIST_STOP_WHEELIES}, {bike_set_front_antilock, ASSIST_FRONT_ANTILOCK},
        {bike_set_rear_antilock, ASSIST_REAR_ANTILOCK}, {bike_set_auto_shift, ASSIST_AUTO_SHIFT},
        {bike_set_auto_dab, ASSIST_AUTO_DAB},           {bike_set_arcade, ASSIST_ARCADE},
    };
    auto bike = bare_bike("crf250");
    for (const auto& a : assists) {
        // Free steering has no row in the table, so its bit shows whether a setter keeps the bits
        // that are not its own.
        bike->assists = ASSIST_FREE_STEERING;
        a.set(bike.get(), 1);
        EXPECT_EQ(bike->assists, ASSIST_FREE_STEERING | a.bit);
        a.set(bike.get(), 2);  // bit 0 clear: off
        EXPECT_EQ(bike->assists, ASSIST_FREE_STEERING);
        // Starting from a full byte tests the clearing side: 0 may remove one bit and no more. The
        // 3 that follows has bit 0 set, so it counts as on and restores 0xff.
        bike->assists = 0xff;
        a.set(bike.get(), 0);
        EXPECT_EQ(bike->assists, 0xff & ~a.bit);
        a.set(bike.get(), 3);
        EXPECT_EQ(bike->assists, 0xff);
    }
}

// Each step: shift input, gear afterwards (0 = first gear).
struct ShiftStep { int input; int gear; };
// Only the first count entries of steps are used; the remaining ones are zero-filled.
struct ShiftCase {
    const char* name;
    const char* model;
    int start_gear;
    ShiftStep steps[8];
    int count;
};

// A shift happens when the input differs from the previous one, so going from -1 straight to 1
// shifts without a 0 between. In the last case 2 and -7 leave third gear alone and do not block
// the 1 after them.
const ShiftCase shift_cases[] = {
    {"held down shifts once", "crf250", 3, {{-1, 2}, {-1, 2}, {-1, 2}}, 3},
    {"release re-arms", "crf250", 3, {{-1, 2}, {0, 2}, {-1, 1}}, 3},
    {"down then up", "crf250", 3, {{-1, 2}, {1, 3}}, 2},
    {"no sixth gear: stays in fifth", "crf250", 4, {{1, 4}, {1, 4}, {0, 4}, {1, 4}}, 4},
    {"sixth gear where the model has one", "kx125", 4, {{1, 5}, {0, 5}, {1, 5}}, 3},
    {"first gear is the bottom", "crf250", 0, {{-1, 0}, {0, 0}, {-1, 0}}, 3},
    {"up through the box", "yz125", 0,
     {{1, 1}, {0, 1}, {1, 2}, {0, 2}, {1, 3}, {0, 3}, {1, 4}, {0, 4}}, 8},
    {"out-of-range inputs do nothing", "crf250", 2, {{2, 2}, {-7, 2}, {1, 3}}, 3},
};

TEST(BikeSetup, ShiftSequences) {
    for (const ShiftCase& c : shift_cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case keeps the remembered shift input of one sequence from
        // swallowing the first step of the next.
        auto bike = bare_bike(c.model);
        bike->gear = c.start_gear;
        for (int i = 0; i < c.count; i++) {
            bike_shift(bike.get(), c.steps[i].input);
            EXPECT_EQ(bike->gear, c.steps[i].gear) << "step " << i;
        }
    }
}

// A ratio of zero or less marks a gear as missing, and bike_valid_gear walks down to the nearest
// one present. Index 5 has ratio -1 here and gives 4, 9 is above the box and also gives 4, and -3
// is raised to 0.
TEST(BikeSetup, MissingGearsAreSkippedDownwards) {
    auto bike = bare_bike("kx125");
    bike->model.gear_ratio[3] = 0;   // a model without fourth and sixth gear
    bike->model.gear_ratio[5] = -1;
    bike->gear = 2;
    bike_shift(bike.get(), 1);
    EXPECT_EQ(bike->gear, 2);        // fourth is missing: stays in third
    EXPECT_EQ(bike_valid_gear(bike.get(), 5), 4);
    EXPECT_EQ(bike_valid_gear(bike.get(), 9), 4);
    EXPECT_EQ(bike_valid_gear(bike.get(), -3), 0);
    bike->model.gear_ratio[0] = -1;  // first gear is taken as present
    EXPECT_EQ(bike_valid_gear(bike.get(), 0), 0);
}

TEST(BikeSetup, PersonalityByName) {
    auto bike = bare_bike("crf250");
    const struct { const char* name; int row; bool message; } cases[] = {
        {"pello", 1, false}, {"zarvel", 2, false}, {"quenn", 3, false}, {"tester", 4, false},
        {"empty", 1, true},  {"Zarvel", 1, true},  {"", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Row 0 is not an expected result, so clearing the field first proves that the call wrote
        // it, even when the name is unknown and row 1 is the fallback. Matching is case-sensitive:
        // "Zarvel" falls back while "zarvel" gives row 2.
        bike->personality = 0;
        testing::internal::CaptureStderr();
        autopilot_set_personality(bike.get(), c.name);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(bike->personality, c.row);
        if (c.message)
            EXPECT_EQ(err, std::string("auto pilot personality '") + c.name + "' not found\n");
        else
            EXPECT_EQ(err, "");
    }
    EXPECT_STREQ(autopilot_personalities[2].name, "zarvel");
    EXPECT_FLOAT_EQ(autopilot_personalities[4].reaction_min, 0.2f);
}

}  // namespace
