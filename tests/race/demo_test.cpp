#include "race/demo.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "race/bike.h"
#include "race/race.h"
#include "race/world.h"
#include "resources/stream.h"
#include "tests/race/bike_fixture.h"
#include "tests/race/flat_terrain.h"
#include "tests/support/testenv.h"

namespace {

constexpr float MIN_HEIGHT = -10;

// Levels 5, cell 2: extent S = 128.
struct Demo : bike_fixture::BikeTest {
    TestTerrain terrain{5, 2.0f, 0.0f};
    Bike* bike = nullptr;
    void SetUp() override {
        track_terrain->min_height = MIN_HEIGHT;
        world_tick_count = 0;
        bike = place(0, SLOT_HUMAN, 64, 0, 64);
    }
    void TearDown() override {
        demo_close();
        args_demo_file = nullptr;
        world_tick_count = 0;
        BikeTest::TearDown();
    }
    std::vector<unsigned char> pack() {
        std::vector<unsigned char> r(DEMO_RECORD_SIZE);
        bike_pack_state(bike, r.data());
        return r;
    }
    void set_frame(double x, double y, double z) { dBodySetPosition(bike->bodies[BIKE_BODY_FRAME], x, y, z); }
};

unsigned field(const std::vector<unsigned char>& r, int at, int bytes) {
    unsigned v = 0;
    for (int i = 0; i < bytes; i++) v |= unsigned(r[at + i]) << (8 * i);
    return v;
}

TEST_F(Demo, PositionFieldsClampToTheTerrainSquare) {
    struct Case { double v; unsigned packed; };
    const Case cases[] = {
        {128, 0xFFFFFF}, {-3, 0}, {0, 0}, {200, 0xFFFFFF}, {64, 0x7FFFFF}, {NAN, 0}, {INFINITY, 0},
    };
    for (const Case& c : cases) {
        set_frame(c.v, MIN_HEIGHT + c.v, c.v);
        auto r = pack();
        EXPECT_EQ(field(r, 0, 3), c.packed) << c.v;
        EXPECT_EQ(field(r, 3, 3), c.packed) << c.v;
        EXPECT_EQ(field(r, 6, 3), c.packed) << c.v;
    }
}

TEST_F(Demo, QuaternionJointsAndEngineBytes) {
    bike->gear = 9;
    bike->dab_amount = 0.1f;
    bike->throttle = 1;
    bike->engine_speed = 5000;  // above 32768 rpm
    auto r = pack();
    // The joints stand at their rest: steering and axles mid-range, the
    // suspension fully extended, the rider at its rest on the slider.
    EXPECT_EQ(r[17], 127);
    EXPECT_EQ(r[18], 255);
    EXPECT_EQ(r[19], 255);
    double rider_rest = -bike->model.rider_low / (bike->model.rider_high - bike->model.rider_low);
    EXPECT_EQ(r[20], (unsigned char)std::floor(rider_rest * 255));
    EXPECT_EQ(r[21], 127);
    EXPECT_EQ(r[22], 127);
    EXPECT_EQ(r[23], 7 | 8 | (15 << 4));
    EXPECT_EQ(field(r, 24, 2), 65535u);
    EXPECT_EQ(field(r, 9, 2), 65535u);  // identity: w = 1
    EXPECT_EQ(field(r, 11, 2), 32767u);

    dQuaternion q = {0, 0, 0, 1};  // half a turn about z
    dBodySetQuaternion(bike->bodies[BIKE_BODY_FRAME], q);
    r = pack();
    EXPECT_EQ(field(r, 9, 2), 32767u);   // w = 0
    EXPECT_EQ(field(r, 11, 2), 32767u);  // x = 0
    EXPECT_EQ(field(r, 13, 2), 32767u);
    EXPECT_EQ(field(r, 15, 2), 65535u);  // z = 1

    bike->gear = 2;
    bike->dab_amount = 0;
    bike->throttle = 0.99f;
    bike->engine_speed = float(16384 * M_PI / 30);  // 16384 rpm
    r = pack();
    EXPECT_EQ(r[23], 2 | (14 << 4));
    EXPECT_EQ(field(r, 24, 2), 32767u);
}

TEST_F(Demo, UnpackingRestoresTheFields) {
    std::vector<unsigned char> r = pack();
    auto put3 = [&](int at, unsigned v) {
        for (int i = 0; i < 3; i++) r[at + i] = (unsigned char)(v >> (8 * i));
    };
    put3(0, 0);
    put3(3, 0xFFFFFF);
    put3(6, 0x7FFFFF);
    for (int i = 0; i < 4; i++) r[9 + 2 * i] = 0xFF, r[10 + 2 * i] = 0x7F;  // 32767 each
    r[23] = 7 | (14 << 4);
    bike_unpack_state(bike, r.data());
    const dReal* p = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    EXPECT_EQ(p[0], 0.0);
    EXPECT_EQ(p[1], MIN_HEIGHT + 128.0);
    EXPECT_DOUBLE_EQ(p[2], 128.0 * 0x7FFFFF / 16777215.0);
    EXPECT_FLOAT_EQ(bike->throttle, 14.0f / 15.0f);
    EXPECT_EQ(bike->gear, 4);  // the fifth and highest gear of this model
    r[23] = 15 << 4;
    bike_unpack_state(bike, r.data());
    EXPECT_FLOAT_EQ(bike->throttle, 1.0f);
    EXPECT_EQ(bike->gear, 0);
}

TEST_F(Demo, SixthGearWhereTheModelHasOne) {
    Bike* yz = place(1, SLOT_HUMAN, 40, 0, 40, 0, "yz125");
    ASSERT_NE(yz, nullptr);
    unsigned char r[DEMO_RECORD_SIZE];
    bike_pack_state(yz, r);
    r[23] = 7;
    bike_unpack_state(yz, r);
    EXPECT_EQ(yz->gear, 5);
}

TEST_F(Demo, VelocitiesFollowThePoseAfterTheFirstTick) {
    set_frame(60, 5, 70);
    auto r = pack();
    dBodySetLinearVel(bike->bodies[BIKE_BODY_FRAME], 3, 4, 5);
    bike_unpack_state(bike, r.data());  // tick 0: pose only
    const dReal* v = dBodyGetLinearVel(bike->bodies[BIKE_BODY_FRAME]);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[2], 5);

    const dReal* p = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    double before[3] = {p[0], p[1], p[2]};
    set_frame(61, 5, 70);
    r = pack();
    bike_unpack_state(bike, r.data());  // back to the decoded pose
    set_frame(before[0], before[1], before[2]);
    world_tick_count = 5;
    set_frame(61, 5, 70);
    r = pack();
    set_frame(before[0], before[1], before[2]);
    bike_unpack_state(bike, r.data());
    p = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    v = dBodyGetLinearVel(bike->bodies[BIKE_BODY_FRAME]);
    EXPECT_NEAR(v[0], (p[0] - before[0]) * 128, 1e-6);
    EXPECT_NEAR(v[0], 128.0, 0.01);
    const dReal* w = dBodyGetAngularVel(bike->bodies[BIKE_BODY_FRAME]);
    EXPECT_NEAR(w[1], 0.0, 1e-3);
}

// --- header ---

struct Header : ::testing::Test {
    testenv::TempDir dir;
    std::string path = dir.file("h.rtdemo");
    void TearDown() override {
        demo_close();
        args_demo_file = nullptr;
    }
    int read(const std::string& text) {
        testenv::write_file(path, text);
        args_demo_file = path.c_str();
        return demo_read_header();
    }
};

TEST_F(Header, Cases) {
    struct Case {
        const char* text;
        int ok;
        int riders;
        int start_tick;
        const char* last_number;
    };
    const Case cases[] = {
        {"RT04 1 0 5\nbrackmoor\ncrf250\n148\n", 1, 1, 1792, "148"},
        {"RT04 2 7680 1 1700\nbrackmoor\ncrf250\n148\nkx125\n1234\n", 1, 2, 1700, "123"},
        {"RT04 1 0 5 1700\nbrackmoor\ncrf250\n148", 0, 0, 0, nullptr},  // last line unterminated
        {"RT04 1 0\nbrackmoor\ncrf250\n148\n", 0, 0, 0, nullptr},       // two numbers
        {"RT03 1 0 5\nbrackmoor\ncrf250\n148\n", 0, 0, 0, nullptr},
        {"RT04 0 0 5\nbrackmoor\n", 0, 0, 0, nullptr},                   // no rider
        {"RT04 -2 0 5\nbrackmoor\n", 0, 0, 0, nullptr},
        {"RT04 2 0 5\nbrackmoor\ncrf250\n148\n", 0, 0, 0, nullptr},      // a rider missing
        {"RT04 1 0 5\nbrackmoor", 0, 0, 0, nullptr},                     // track unterminated
        {"", 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        race_start_tick = 0;
        EXPECT_EQ(read(c.text), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(demo_play_stream, nullptr) << c.text;
            EXPECT_EQ(demo_track_name, nullptr) << c.text;
            EXPECT_EQ(demo_bike_names[0], nullptr) << c.text;
            EXPECT_EQ(demo_rider_count, 0) << c.text;
            continue;
        }
        EXPECT_NE(demo_play_stream, nullptr);
        EXPECT_EQ(demo_rider_count, c.riders);
        EXPECT_EQ(race_start_tick, c.start_tick);
        EXPECT_STREQ(demo_track_name, "brackmoor");
        EXPECT_STREQ(demo_numbers[c.riders - 1], c.last_number);
        EXPECT_EQ(demo_header_size, std::strlen(c.text));
    }
    EXPECT_EQ(read("RT04 2 7680 3 1700\nbrackmoor\ncrf250\n148\nkx125\n12\n"), 1);
    EXPECT_EQ(race_duration_ticks, 7680);
    EXPECT_EQ(race_laps, 3);
    EXPECT_STREQ(demo_bike_names[1], "kx125");
}

TEST_F(Header, MissingFile) {
    args_demo_file = "/nonexistent/demo";
    EXPECT_EQ(demo_read_header(), 0);
    EXPECT_EQ(demo_play_stream, nullptr);
}

TEST_F(Header, MoreThanFortyRidersPlacesFortyAndKeepsSetsAligned) {
    std::string text = "RT04 42 0 1\nbrackmoor\n";
    for (int i = 0; i < 42; i++) text += "crf250\n" + std::to_string(i) + "\n";
    size_t header = text.size();
    std::string sets(2 * 42 * DEMO_RECORD_SIZE, '\0');
    ASSERT_EQ(read(text + sets), 1);
    EXPECT_EQ(demo_rider_count, 42);
    EXPECT_EQ(demo_placed_riders(), 40);
    EXPECT_STREQ(demo_numbers[39], "39");
    EXPECT_EQ(demo_header_size, header);
    demo_read_records();
    EXPECT_EQ(stream_tell(demo_play_stream), header + 42 * DEMO_RECORD_SIZE);
    ASSERT_EQ(demo_seek(1), 1);
    EXPECT_EQ(stream_tell(demo_play_stream), header + 42 * DEMO_RECORD_SIZE);
}

TEST_F(Header, RecordingIntoThePlayedFileIsRefused) {
    ASSERT_EQ(read("RT04 1 0 5\nbrackmoor\ncrf250\n148\n"), 1);
    const char* saved = demo_record_file;
    demo_record_file = path.c_str();
    EXPECT_EQ(demo_start_recording(), 0);
    EXPECT_EQ(demo_record_stream, nullptr);
    EXPECT_EQ(testenv::read_file(path), "RT04 1 0 5\nbrackmoor\ncrf250\n148\n");
    std::string under_a_file = path + "/x.rtdemo";  // its folder is a file
    demo_record_file = under_a_file.c_str();
    EXPECT_EQ(demo_start_recording(), 0);
    demo_record_file = saved;
}

}  // namespace
