/*
 * Pins the table of bike models to literal numbers, so an accidental edit to a mass, ratio, torque
 * entry or asset name fails a test naming the row. The expected rows are matched to bike_models by
 * index, while other checks fetch a row by name through bike_models_find. One test compares the
 * listed values row by row, others check the torque curves entry by entry, and another proves the
 * later rows equal their base row byte for byte apart from a few blanked fields. The tests only
 * read the table and work on local copies where they must change something, so they can run in any
 * order.
 */
#include "race/bike_models.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One expected row. A gear ratio of -1 in the last place means the bike has no sixth gear, and the
// comparison expects that same -1 in the model.
struct Expected {
    const char* name;
    float frame, fork, swingarm, primary, final_ratio;
    float gears[6];
    float down, up, limit;
    int two_stroke;
    float torque_10, torque_20;  // full-throttle torque at 5000 and 10000 rpm
    const char* frame_mesh;
    const char* texture;
};

// Rows must stay in the order of bike_models, because the test pairs them by index. The fixed
// bound rejects surplus rows at compile time, but a row left out would be zero-filled at the end,
// with null strings.
const Expected expected[BIKE_MODEL_COUNT] = {
    {"crf250", 4.24f, 0.703125f, 0.504375f, 3.1666667f, 3.9230769f,
     {2.142857f, 1.75f, 1.45f, 1.2272727f, 1.0416666f, -1}, 8000, 12500, 13250, 0, 12.5f, 18.3f,
     "@crf250_frame.zn", "@crf250.ppm"},
    {"kx250f", 4.24f, 0.703125f, 0.504375f, 3.35f, 3.6923077f,
     {2.142857f, 1.7857143f, 1.4444444f, 1.2f, 1.0526316f, -1}, 8000, 12500, 13250, 0, 13.2f, 18.3f,
     "@kx250f_frame.zn", "@kx250f.ppm"},
    {"rmz250", 4.24f, 0.703125f, 0.504375f, 3.2105262f, 3.6923077f,
     {2.1538463f, 1.7647059f, 1.4705882f, 1.2380953f, 1.0909091f, -1}, 8000, 12500, 13250, 0, 13.1f,
     17.9f, "@rmz250_frame.zn", "@rmz250.ppm"},
    {"yz250f", 4.24f, 0.703125f, 0.504375f, 3.3529413f, 3.6923077f,
     {2.142857f, 1.75f, 1.45f, 1.2272727f, 1.0416666f, -1}, 8000, 12500, 13250, 0, 5, 18.1f,
     "@yz250f_frame.zn", "@yz250f.ppm"},
    {"cr125", 3.65375f, 0.7396875f, 0.541875f, 3.15f, 4,
     {2.357143f, 1.8666667f, 1.5789474f, 1.2941177f, 1.1333333f, -1}, 9400, 12000, 12750, 1,
     9.453804f, 15.966424f, "@cr125_frame.zn", "@cr125.ppm"},
    {"kx125", 3.65375f, 0.7396875f, 0.541875f, 3.2f, 3.9230769f,
     {2.3846154f, 1.8571428f, 1.5294118f, 1.2941177f, 1.125f, 1}, 9400, 12000, 12750, 1, 10.189099f,
     16.596678f, "@kx125_frame.zn", "@kx125.ppm"},
    {"rm125", 3.65375f, 0.7396875f, 0.541875f, 3.368421f, 4.1666665f,
     {2.0714285f, 1.6875f, 1.4444444f, 1.2f, 1.0526316f, 0.95f}, 9400, 12000, 13750, 1, 9.033635f,
     16.22903f, "@rm125_frame.zn", "@rm125.ppm"},
    {"yz125", 3.65375f, 0.7396875f, 0.541875f, 3.368421f, 3.6923077f,
     {2.3846154f, 1.9333333f, 1.5882353f, 1.3529412f, 1.2f, 1.0952381f}, 9400, 12000, 12750, 1,
     11.554649f, 15.861382f, "@yz125_frame.zn", "@yz125.ppm"},
    {"crf250(2007)", 4.24f, 0.703125f, 0.504375f, 3.1666667f, 3.9230769f,
     {2.142857f, 1.75f, 1.45f, 1.2272727f, 1.0416666f, -1}, 8000, 12500, 13250, 0, 5, 18,
     "@crf250_frame.zn", "@crf250.ppm"},
    {"kx250f(2007)", 4.24f, 0.703125f, 0.504375f, 3.35f, 3.6923077f,
     {2.142857f, 1.7857143f, 1.4444444f, 1.2f, 1.0526316f, -1}, 8000, 12500, 13250, 0, 5, 18.6f,
     "@kx250f_frame.zn", "@kx250f.ppm"},
    {"rmz250(2007)", 4.24f, 0.703125f, 0.504375f, 3.2105262f, 3.6923077f,
     {2.1538463f, 1.7647059f, 1.4705882f, 1.2380953f, 1.0909091f, -1}, 8000, 12500, 13250, 0, 10,
     18.2f, "@rmz250_frame.zn", "@rmz250.ppm"},
    {"yz250f(2007)", 4.24f, 0.703125f, 0.504375f, 3.3529413f, 3.6923077f,
     {2.142857f, 1.75f, 1.45f, 1.2272727f, 1.0416666f, -1}, 8000, 12500, 13250, 0, 5, 17.2f,
     "@yz250f_frame.zn", "@yz250f.ppm"},
    {"yz250f_se(2006)", 4.24f, 0.703125f, 0.504375f, 3.3529413f, 3.6923077f,
     {2.142857f, 1.75f, 1.45f, 1.2272727f, 1.0416666f, -1}, 8000, 12500, 13250, 0, 5, 17.2f,
     "@yz250f_frame.zn", "@yz250f_se.ppm"},
};

float total_mass(const BikeModel& m) {
    return m.frame_mass + m.front_wheel.tire_mass + m.front_wheel.hub_mass + m.rear_wheel.tire_mass +
           m.rear_wheel.hub_mass + 2 * m.fork_mass + 2 * m.swingarm_mass + m.rider_mass;
}

TEST(BikeModels, EveryRowMatchesItsMassesGearingAndAssets) {
    // The table holds one null entry after its last model, which loops without a count rely on to
    // stop. This is an ASSERT so that a wrong count ends the test before rows are dereferenced.
    ASSERT_EQ(bike_models[BIKE_MODEL_COUNT], nullptr);
    for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
        const BikeModel& m = *bike_models[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(m.name, e.name);
        EXPECT_FLOAT_EQ(m.frame_mass, e.frame);
        EXPECT_FLOAT_EQ(m.fork_mass, e.fork);
        EXPECT_FLOAT_EQ(m.swingarm_mass, e.swingarm);
        EXPECT_FLOAT_EQ(m.primary_ratio, e.primary);
        EXPECT_FLOAT_EQ(m.final_ratio, e.final_ratio);
        for (int g = 0; g < 6; g++)
            EXPECT_FLOAT_EQ(m.gear_ratio[g], e.gears[g]) << "gear " << g + 1;
        // Five gears on every bike; a sixth only on the two-stroke rows that list one.
        for (int g = 0; g < 5; g++)
            EXPECT_GT(m.gear_ratio[g], 0);
        // The sixth gear is decided by name, not by the two-stroke flag, since cr125 is a
        // two-stroke with five gears.
        bool sixth = std::strcmp(e.name, "kx125") == 0 || std::strcmp(e.name, "rm125") == 0 ||
                     std::strcmp(e.name, "yz125") == 0;
        EXPECT_EQ(m.gear_ratio[5] > 0, sixth);
        // Shift and limit speeds are whole numbers that a float holds exactly, so plain equality
        // is enough here. The ratios above need the tolerance of EXPECT_FLOAT_EQ.
        EXPECT_EQ(m.shift_down_rpm, e.down);
        EXPECT_EQ(m.shift_up_rpm, e.up);
        EXPECT_EQ(m.rev_limit_rpm, e.limit);
        EXPECT_EQ(m.two_stroke, e.two_stroke);
        // Torque entries are 500 rpm apart, so entry 10 is 5000 rpm and entry 20 is 10000 rpm.
        EXPECT_FLOAT_EQ(m.torque_open[10], e.torque_10);
        EXPECT_FLOAT_EQ(m.torque_open[20], e.torque_20);
        EXPECT_STREQ(m.asset_names[BIKE_ASSET_FRAME_MESH], e.frame_mesh);
        EXPECT_STREQ(m.asset_names[BIKE_ASSET_BIKE_TEXTURE], e.texture);
        // Cuts the nine-character suffix off the frame mesh, so "@crf250_frame.zn" leaves
        // "@crf250". Each expected mesh must end in that suffix, as the length subtraction is
        // unsigned and would wrap on a shorter name.
        std::string stem(e.frame_mesh, std::strlen(e.frame_mesh) - std::strlen("_frame.zn"));
        // The std::string on the right makes this compare text; two plain char pointers under
        // EXPECT_EQ would compare addresses.
        EXPECT_EQ(m.asset_names[BIKE_ASSET_SIDE_PLATES_MESH], stem + "_side_plates.zn");
        EXPECT_EQ(m.asset_names[BIKE_ASSET_FRONT_PLATE_MESH], stem + "_front_plate.zn");
        EXPECT_STREQ(m.asset_names[BIKE_ASSET_RIDER_SHAPE], "@generic_rider.shp");
        EXPECT_STREQ(m.asset_names[BIKE_ASSET_BACK_PLATE_MESH], "@back_plate.zn");
        for (int a = 0; a < BIKE_ASSET_COUNT; a++)
            EXPECT_EQ(m.asset_names[a][0], '@') << "asset " << a;
        // Only frame, fork and swingarm vary between rows; the wheels and rider add a constant
        // 6.03125. For cr125 the sum is 3.65375 + 1.479375 + 1.08375 + 6.03125 = 12.248125.
        EXPECT_FLOAT_EQ(total_mass(m), e.frame + 0.5625f + 0.78125f + 2 * e.fork + 2 * e.swingarm + 4.6875f);
    }
    EXPECT_FLOAT_EQ(total_mass(*bike_models[0]), 12.68625f);
}

TEST(BikeModels, TorqueTablesFollowTheSharedShape) {
    // Walks to the null entry instead of counting to BIKE_MODEL_COUNT.
    for (int i = 0; bike_models[i]; i++) {
        const BikeModel& m = *bike_models[i];
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.torque_closed[0], 2);
        EXPECT_EQ(m.torque_closed[1], 1);
        EXPECT_EQ(m.torque_closed[2], 0);
        EXPECT_EQ(m.torque_closed[3], 0);
        EXPECT_EQ(m.torque_closed[4], -1);
        // From entry 2 on, closed-throttle torque drops by 1 every two entries, so 48 and 49 share
        // a value: 46 / 2 and 47 / 2 both give 23 in integer division.
        EXPECT_EQ(m.torque_closed[48], -23);
        EXPECT_EQ(m.torque_closed[49], -23);
        for (int e = 0; e < 8; e++)
            EXPECT_EQ(m.torque_open[e], 5);
        // Past 14000 rpm, entry 28, even full throttle gives negative torque, falling by 1 every
        // two entries: 28 and 29 hold -1, 30 holds -2, and 48 and 49 hold -11.
        EXPECT_EQ(m.torque_open[28], -1);
        EXPECT_EQ(m.torque_open[29], -1);
        EXPECT_EQ(m.torque_open[30], -2);
        EXPECT_EQ(m.torque_open[48], -11);
        EXPECT_EQ(m.torque_open[49], -11);
        EXPECT_FLOAT_EQ(m.engine_inertia, 0.0048828125f);
    }
    // The last entries of the curves before the drag region.
    EXPECT_FLOAT_EQ(bike_models_find("rm125")->torque_open[27], 4.2795f);
    EXPECT_FLOAT_EQ(bike_models_find("cr125")->torque_open[25], 2.100845f);
    EXPECT_FLOAT_EQ(bike_models_find("crf250")->torque_open[26], 13.9f);
    EXPECT_FLOAT_EQ(bike_models_find("yz125")->torque_open[9], 8);
}

// Full-throttle torque of entries 8 to 27 (4000 to 13500 rpm), row by row.
TEST(BikeModels, FullThrottleCurvesOfEveryRow) {
    // Position 0 in each list is entry 8, so position 2 is entry 10 and position 12 is entry 20.
    // Those two repeat torque_10 and torque_20 of the expected rows (12.5 and 18.3 for crf250), so
    // a curve change there must be made in both tables.
    const struct { const char* name; float torque[20]; } curves[] = {
        {"crf250", {5, 5, 12.5f, 14.3f, 14.2f, 15.2f, 16.4f, 17.9f, 18.5f, 18.8f,
                    19, 19.1f, 18.3f, 17.9f, 17.4f, 16.7f, 15.6f, 14.8f, 13.9f, 0}},
        {"kx250f", {5, 5, 13.2f, 13.8f, 14.8f, 16.1f, 17.4f, 18.5f, 18.8f, 19,
                    18.8f, 18.7f, 18.3f, 17.9f, 17, 16.3f, 15.1f, 14.3f, 13.2f, 0}},
        {"rmz250", {5, 5, 13.1f, 14.8f, 15.2f, 16.3f, 17.2f, 18.4f, 19, 19.3f,
                    18.9f, 18.4f, 17.9f, 17.4f, 16.6f, 16.2f, 15.5f, 14.7f, 14, 0}},
        {"yz250f", {5, 5, 5, 5, 13.7f, 15.4f, 17.5f, 18.6f, 18.9f, 19,
                    18.9f, 18.3f, 18.1f, 17.7f, 16.8f, 15.8f, 14.9f, 14, 13, 0}},
        {"cr125", {7, 7, 9.453804f, 10.217747f, 10.329156f, 10.66583f, 11.404588f, 12.465015f, 13.261586f,
                   14.149811f, 14.764274f, 15.811625f, 15.966424f, 15.9064f, 15.756339f, 15.116952f, 12.736374f,
                   2.100845f, 0, 0}},
        {"kx125", {7, 7, 10.189099f, 10.026761f, 10.154085f, 11.312244f, 12.00483f, 12.324959f, 13.064631f,
                   14.644127f, 15.873053f, 16.806763f, 16.596678f, 16.456621f, 16.186058f, 14.249211f, 10.241621f,
                   5.504215f, 0, 0}},
        {"rm125", {5, 7.002817f, 9.033635f, 10.122254f, 9.803944f, 9.696209f, 11.254528f, 11.90479f, 12.145512f,
                   13.284757f, 14.530846f, 15.203485f, 16.22903f, 16.506641f, 16.472536f, 16.441399f, 15.318663f,
                   12.605071f, 10.504226f, 4.2795f}},
        {"yz125", {5, 8, 11.554649f, 10.790705f, 10.504226f, 12.120261f, 13.130283f, 13.655494f, 13.786797f,
                   14.27339f, 14.880987f, 15.369342f, 15.861382f, 15.706319f, 15.660846f, 15.162622f, 13.655494f,
                   5.042029f, 0, 0}},
        {"crf250(2007)", {5, 5, 5, 10.5f, 16, 16.8f, 17.6f, 18.6f, 19, 19,
                          19, 18.5f, 18, 17.5f, 16.9f, 16.1f, 15.4f, 14.7f, 13.6f, 0}},
        {"kx250f(2007)", {5, 5, 5, 10, 15.2f, 16.8f, 18.4f, 19.3f, 19.6f, 19.5f,
                          19.4f, 19.2f, 18.6f, 17.7f, 17.1f, 16.1f, 15.2f, 14.1f, 13.4f, 0}},
        {"rmz250(2007)", {5, 5, 10, 15.6f, 16.2f, 17.3f, 18, 19, 19.9f, 19.9f,
                          19.5f, 18.7f, 18.2f, 17.5f, 17, 16.3f, 15.6f, 14.7f, 14, 0}},
        {"yz250f(2007)", {5, 5, 5, 9, 13, 15, 17.4f, 18.2f, 18.3f, 18.3f,
                          17.7f, 17.6f, 17.2f, 16.7f, 16.1f, 15.3f, 14.5f, 13.4f, 12.7f, 0}},
        {"yz250f_se(2006)", {5, 5, 5, 9, 13, 15, 17.4f, 18.2f, 18.3f, 18.3f,
                             17.7f, 17.6f, 17.2f, 16.7f, 16.1f, 15.3f, 14.5f, 13.4f, 12.7f, 0}},
    };
    // The array takes its size from its initializer, so a forgotten row would make the loop below
    // read past the end. The ASSERT stops the test first.
    ASSERT_EQ(sizeof curves / sizeof curves[0], (size_t)BIKE_MODEL_COUNT);
    for (int row = 0; row < BIKE_MODEL_COUNT; row++) {
        const BikeModel& m = *bike_models[row];
        SCOPED_TRACE(m.name);
        EXPECT_STREQ(m.name, curves[row].name);
        // Compared exactly, without float tolerance, so the table must hold the same float values
        // as these literals.
        for (int e = 8; e < 28; e++)
            EXPECT_EQ(m.torque_open[e], curves[row].torque[e - 8]) << "entry " << e;
        // Closed throttle and the drag past 14000 rpm, every entry.
        for (int e = 2; e < BIKE_TORQUE_ENTRIES; e++)
            EXPECT_EQ(m.torque_closed[e], -float((e - 2) / 2)) << "entry " << e;
        for (int e = 28; e < BIKE_TORQUE_ENTRIES; e++)
            EXPECT_EQ(m.torque_open[e], -float((e - 28) / 2 + 1)) << "entry " << e;
    }
}

// The later rows copy a four-stroke row in every value but the curve below 14000 rpm.
TEST(BikeModels, LaterYearsCopyTheirBaseRowExceptTheCurve) {
    // The third column names the row whose curve is expected. It matters for yz250f_se(2006),
    // which shares the curve of yz250f(2007), while the other rows name themselves.
    const struct { const char* row; const char* base; const char* curve; } copies[] = {
        {"crf250(2007)", "crf250", "crf250(2007)"},
        {"kx250f(2007)", "kx250f", "kx250f(2007)"},
        {"rmz250(2007)", "rmz250", "rmz250(2007)"},
        {"yz250f(2007)", "yz250f", "yz250f(2007)"},
        {"yz250f_se(2006)", "yz250f", "yz250f(2007)"},
    };
    for (const auto& c : copies) {
        SCOPED_TRACE(c.row);
        // memcpy keeps the (zeroed) padding of the static rows for the memcmp below.
        BikeModel row, base;
        // Copies are used because fields are blanked further down, which must not touch the shared
        // table. Both names must exist, since the lookup result is read without a null check.
        std::memcpy(&row, bike_models_find(c.row), sizeof row);
        std::memcpy(&base, bike_models_find(c.base), sizeof base);
        const BikeModel& curve = *bike_models_find(c.curve);
        for (int e = 0; e < 28; e++)
            EXPECT_EQ(row.torque_open[e], curve.torque_open[e]);
        // One differing entry is enough. For crf250 it is entry 10, at 12.5 in the base and 5 in
        // the 2007 row.
        bool differs = false;
        for (int e = 0; e < 28; e++)
            differs |= row.torque_open[e] != base.torque_open[e];
        EXPECT_TRUE(differs);
        // Blank out what may differ and compare the rest byte by byte.
        for (int e = 0; e < 28; e++)
            row.torque_open[e] = base.torque_open[e] = 0;
        // The byte comparison sees pointers, not text, so the names have to be cleared. The asset
        // names left in place must be the same pointers in both rows, not merely equal strings.
        row.name = base.name = nullptr;
        // Cleared for all pairs, though only yz250f_se(2006) has a texture of its own; the others
        // expect the texture of their base row.
        row.asset_names[BIKE_ASSET_BIKE_TEXTURE] = base.asset_names[BIKE_ASSET_BIKE_TEXTURE] = nullptr;
        // Torque entries from 28 up were not blanked, so the drag region is still part of this
        // comparison.
        EXPECT_EQ(std::memcmp(&row, &base, sizeof row), 0);
    }
}

TEST(BikeModels, SharedGeometry) {
    // Index 5 is the kx125 row, and the numbers below are read from that row alone.
    const BikeModel& m = *bike_models[5];
    EXPECT_FLOAT_EQ(m.front_wheel.axle_pos[2], 1.11f);
    EXPECT_FLOAT_EQ(m.rear_wheel.ring_radius, 0.75f);
    EXPECT_FLOAT_EQ(m.rider_pos[1] + 1, 4.5f);  // the dab probe's reach
    EXPECT_FLOAT_EQ(m.swingarm_travel, 0.55f);
    EXPECT_FLOAT_EQ(m.rear_spring, 1166.4f);
    EXPECT_FLOAT_EQ(m.peg_right[1], -0.557f);
    EXPECT_FLOAT_EQ(m.shin, 1.701f);
}

// Results are compared as addresses: a match must return the table's own entry, not a copy. A
// different case or a trailing space counts as no match, and a null name gives null instead of
// being read.
TEST(BikeModels, LookupIsExact) {
    EXPECT_EQ(bike_models_find("crf250"), bike_models[0]);
    // The last of the 13 rows, so the search has to reach the end of the table.
    EXPECT_EQ(bike_models_find("yz250f_se(2006)"), bike_models[12]);
    EXPECT_EQ(bike_models_find("CRF250"), nullptr);
    EXPECT_EQ(bike_models_find("crf250 "), nullptr);
    EXPECT_EQ(bike_models_find(""), nullptr);
    EXPECT_EQ(bike_models_find(nullptr), nullptr);
}

}  // namespace
