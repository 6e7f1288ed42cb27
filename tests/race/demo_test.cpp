#include "race/demo.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "race/bike.h"
#include "race/bike_setup.h"
#include "race/menu_values.h"
#include "race/race.h"
#include "race/world.h"
#include "resources/stream.h"
#include "tests/race/bike_fixture.h"
#include "tests/race/flat_terrain.h"
#include "tests/support/testenv.h"
#include "tests/track/track_fixture.h"
#include "track/track.h"

namespace {

// Not zero, so that a height packed without subtracting the terrain's minimum would show up: y =
// -10 has to pack to 0.
constexpr float MIN_HEIGHT = -10;

// Levels 5, cell 2: extent S = 128.
struct Demo : bike_fixture::BikeTest {
    TestTerrain terrain{5, 2.0f, 0.0f};
    Bike* bike = nullptr;
    void SetUp() override {
        // Set after the terrain member is built, since its constructor resets track_terrain, and
        // before any packing, which measures heights from this value.
        track_terrain->min_height = MIN_HEIGHT;
        world_tick_count = 0;
        // The middle of the 128 ft square, so x and z start well inside the range that a record
        // can hold.
        bike = place(0, SLOT_HUMAN, 64, 0, 64);
    }
    void TearDown() override {
        demo_close();
        args_demo_file = nullptr;
        world_tick_count = 0;
        BikeTest::TearDown();
    }
    // Packs the bike as it stands now, so a test changes the bike first and calls this again for
    // fresh bytes.
    std::vector<unsigned char> pack() {
        std::vector<unsigned char> r(DEMO_RECORD_SIZE);
        bike_pack_state(bike, r.data());
        return r;
    }
    void set_frame(double x, double y, double z) { dBodySetPosition(bike->bodies[BIKE_BODY_FRAME], x, y, z); }
};

// Joins bytes with the lowest first: FF FF 7F read from offset 0 gives 0x7FFFFF.
unsigned field(const std::vector<unsigned char>& r, int at, int bytes) {
    unsigned v = 0;
    for (int i = 0; i < bytes; i++) v |= unsigned(r[at + i]) << (8 * i);
    return v;
}

// A coordinate is stored as a 24-bit fraction of the extent, rounded down: 64 of 128 is half of
// 16777215, or 8388607.5, and packs to 0x7FFFFF. Values outside the square stop at its edges, so
// 200 packs like 128 and -3 like 0. NaN and infinity both give 0; infinity is not treated as a
// very large value.
TEST_F(Demo, PositionFieldsClampToTheTerrainSquare) {
    struct Case { double v; unsigned packed; };
    const Case cases[] = {
        {128, 0xFFFFFF}, {-3, 0}, {0, 0}, {200, 0xFFFFFF}, {64, 0x7FFFFF}, {NAN, 0}, {INFINITY, 0},
    };
    for (const Case& c : cases) {
        // One input serves all three axes because the height is offset by the minimum, which
        // leaves the same distance from the bottom edge as x and z have from theirs.
        set_frame(c.v, MIN_HEIGHT + c.v, c.v);
        auto r = pack();
        EXPECT_EQ(field(r, 0, 3), c.packed) << c.v;
        EXPECT_EQ(field(r, 3, 3), c.packed) << c.v;
        EXPECT_EQ(field(r, 6, 3), c.packed) << c.v;
    }
}

TEST_F(Demo, QuaternionJointsAndEngineBytes) {
    // Out of range on purpose: the gear has three bits in the record, so 9 has to stop at 7 and
    // not wrap round to 1.
    bike->gear = 9;
    // The dab is stored as a single bit, and even a small amount such as 0.1 sets it.
    bike->dab_amount = 0.1f;
    bike->throttle = 1;
    bike->engine_speed = 5000;  // above 32768 rpm
    auto r = pack();
    // The joints stand at their rest: steering and axles mid-range, the
    // suspension fully extended, the rider at its rest on the slider.
    EXPECT_EQ(r[17], 127);
    EXPECT_EQ(r[18], 255);
    EXPECT_EQ(r[19], 255);
    // The slider's zero is the rider's rest, so its place in the byte's range is the distance from
    // the low stop divided by the whole travel. Stops at -1 and 3 would give 0.25, which packs to
    // 63.
    double rider_rest = -bike->model.rider_low / (bike->model.rider_high - bike->model.rider_low);
    EXPECT_EQ(r[20], (unsigned char)std::floor(rider_rest * 255));
    EXPECT_EQ(r[21], 127);
    EXPECT_EQ(r[22], 127);
    // Gear in the low three bits, dab in bit 3, throttle in the top four bits; here every bit is
    // set.
    EXPECT_EQ(r[23], 7 | 8 | (15 << 4));
    // 5000 rad/s is about 47746 rpm, past the 32768 rpm where the field is full, so it stays at
    // its largest value.
    EXPECT_EQ(field(r, 24, 2), 65535u);
    EXPECT_EQ(field(r, 9, 2), 65535u);  // identity: w = 1
    // A quaternion component from -1 to 1 is spread over 0 to 65535, so 0 falls on 32767.5 and is
    // rounded down.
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
    // 0.99 of 15 steps is 14.85, which rounds down to 14; only a fully open throttle reaches 15.
    bike->throttle = 0.99f;
    // Engine speed is held in radians per second but packed in rpm. Half of the 32768 rpm range
    // gives 32767.5, stored as 32767.
    bike->engine_speed = float(16384 * M_PI / 30);  // 16384 rpm
    r = pack();
    EXPECT_EQ(r[23], 2 | (14 << 4));
    EXPECT_EQ(field(r, 24, 2), 32767u);
}

TEST_F(Demo, UnpackingRestoresTheFields) {
    // Starts from a valid record, so the fields this test leaves alone still hold sensible values.
    std::vector<unsigned char> r = pack();
    auto put3 = [&](int at, unsigned v) {
        for (int i = 0; i < 3; i++) r[at + i] = (unsigned char)(v >> (8 * i));
    };
    put3(0, 0);
    put3(3, 0xFFFFFF);
    put3(6, 0x7FFFFF);
    // 32767 is what packing gives for 0, so this quaternion has almost no length. The position and
    // the other fields must still be restored.
    for (int i = 0; i < 4; i++) r[9 + 2 * i] = 0xFF, r[10 + 2 * i] = 0x7F;  // 32767 each
    r[23] = 7 | (14 << 4);
    bike_unpack_state(bike, r.data());
    const dReal* p = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    EXPECT_EQ(p[0], 0.0);
    EXPECT_EQ(p[1], MIN_HEIGHT + 128.0);
    EXPECT_DOUBLE_EQ(p[2], 128.0 * 0x7FFFFF / 16777215.0);
    EXPECT_FLOAT_EQ(bike->throttle, 14.0f / 15.0f);
    // The record can carry gear 7, but unpacking stops at the model's highest. Gears count from 0,
    // so 4 is the fifth.
    EXPECT_EQ(bike->gear, 4);  // the fifth and highest gear of this model
    r[23] = 15 << 4;
    bike_unpack_state(bike, r.data());
    EXPECT_FLOAT_EQ(bike->throttle, 1.0f);
    EXPECT_EQ(bike->gear, 0);
}

// The same gear bits give 5 here and 4 on the default bike, so the limit comes from the model and
// is not a fixed number.
TEST_F(Demo, SixthGearWhereTheModelHasOne) {
    Bike* yz = place(1, SLOT_HUMAN, 40, 0, 40, 0, "yz125");
    ASSERT_NE(yz, nullptr);
    unsigned char r[DEMO_RECORD_SIZE];
    bike_pack_state(yz, r);
    r[23] = 7;
    bike_unpack_state(yz, r);
    EXPECT_EQ(yz->gear, 5);
}

// A record holds no velocity, so playback derives it from the change of pose over one tick. At
// tick 0 there is no earlier pose to compare with, and the velocity the body already had must
// survive.
TEST_F(Demo, VelocitiesFollowThePoseAfterTheFirstTick) {
    set_frame(60, 5, 70);
    auto r = pack();
    dBodySetLinearVel(bike->bodies[BIKE_BODY_FRAME], 3, 4, 5);
    bike_unpack_state(bike, r.data());  // tick 0: pose only
    const dReal* v = dBodyGetLinearVel(bike->bodies[BIKE_BODY_FRAME]);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[2], 5);

    const dReal* p = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    // Copied out because dBodyGetPosition returns a pointer into the body, whose contents change
    // with the next set_frame.
    double before[3] = {p[0], p[1], p[2]};
    set_frame(61, 5, 70);
    r = pack();
    bike_unpack_state(bike, r.data());  // back to the decoded pose
    // Only the position goes back; the orientation stays as decoded, so the later step is a pure
    // shift along x.
    set_frame(before[0], before[1], before[2]);
    world_tick_count = 5;
    set_frame(61, 5, 70);
    r = pack();
    // The target was packed from x = 61, so the body has to return to the earlier place before
    // unpacking, or there would be no movement to derive a velocity from.
    set_frame(before[0], before[1], before[2]);
    bike_unpack_state(bike, r.data());
    p = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    v = dBodyGetLinearVel(bike->bodies[BIKE_BODY_FRAME]);
    // One tick is 1/128 second, so moving about 1 ft in a tick is 128 ft/s. Rounding in the two
    // packed positions shifts this by at most about 0.001, well within the 0.01 allowed below.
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
    // Leaves the stream and names of the call before in place, so a run of calls also checks that
    // a new header replaces the old state.
    int read(const std::string& text) {
        testenv::write_file(path, text);
        args_demo_file = path.c_str();
        return demo_read_header();
    }
};

// The first line holds the rider count, the duration in ticks, the laps and an optional start
// tick, which is 1792 when left out. The track follows, then a model and a number for each rider.
// Every line read has to end in a newline, numbers are cut to three characters (1234 becomes 123),
// and a negative rider count is taken as 0.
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
        {"RT04 0 0 5 1700\nbrackmoor\n", 1, 0, 1700, nullptr},          // no rider lines
        {"RT04 -2 0 5\nbrackmoor\n", 1, 0, 1792, nullptr},
        {"RT04 0 0 5\nbrackmoor", 0, 0, 0, nullptr},                     // track unterminated
        {"RT04 2 0 5\nbrackmoor\ncrf250\n148\n", 0, 0, 0, nullptr},      // a rider missing
        {"RT04 1 0 5\nbrackmoor", 0, 0, 0, nullptr},                     // track unterminated
        {"", 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        race_start_tick = 0;
        EXPECT_EQ(read(c.text), c.ok) << c.text;
        if (!c.ok) {
            // Good headers come earlier in the table, so these checks also prove that a failed
            // read clears what a successful one had filled in.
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
        if (c.riders > 0) {
            EXPECT_STREQ(demo_numbers[c.riders - 1], c.last_number);
        }
        // The name list ends with a null entry, which also shows that no name from a longer
        // earlier header remains behind it.
        EXPECT_EQ(demo_bike_names[c.riders], nullptr);
        // These texts hold no records, so the header reaches to the end of the file.
        EXPECT_EQ(demo_header_size, std::strlen(c.text));
    }
    EXPECT_EQ(read("RT04 2 7680 3 1700\nbrackmoor\ncrf250\n148\nkx125\n12\n"), 1);
    EXPECT_EQ(race_duration_ticks, 7680);
    EXPECT_EQ(race_laps, 3);
    EXPECT_STREQ(demo_bike_names[1], "kx125");
}

// Each number of the first line at the edges of what the race can take: a
// refused one names its field and its text, and leaves the race settings and
// nothing open; a taken one reaches the race as written.
TEST_F(Header, RaceSettingsOutsideTheirRangesAreRefused) {
    struct Case {
        const char* numbers;  // riders, duration, laps[, start tick]
        const char* refused;  // "field text", nullptr when taken
        int duration, laps, start_tick;
    };
    const Case cases[] = {
        {"0 -2147483648 2 1700", "race duration -2147483648", 0, 0, 0},
        {"0 -1 2 1700", "race duration -1", 0, 0, 0},
        {"0 0 2 1700", nullptr, 0, 2, 1700},
        {"0 2146483647 2 1700", nullptr, 2146483647, 2, 1700},
        {"0 2146483648 2 1700", "race duration 2146483648", 0, 0, 0},
        {"0 2147483647 2 1700", "race duration 2147483647", 0, 0, 0},
        {"0 99999999999 2 1700", "race duration 99999999999", 0, 0, 0},  // wraps to a good int
        {"0 0 -2147483648 1700", "laps -2147483648", 0, 0, 0},
        {"0 0 -1 1700", "laps -1", 0, 0, 0},
        {"0 0 0 1700", nullptr, 0, 0, 1700},
        {"0 0 999999 1700", nullptr, 0, 999999, 1700},
        {"0 0 1000000 1700", "laps 1000000", 0, 0, 0},
        {"0 0 2147483647 1700", "laps 2147483647", 0, 0, 0},
        {"0 0 2 -2147483648", "start tick -2147483648", 0, 0, 0},
        {"0 0 2 -1", "start tick -1", 0, 0, 0},
        {"0 0 2 0", nullptr, 0, 2, 0},
        {"0 0 2 2146483647", nullptr, 0, 2, 2146483647},
        {"0 0 2 2146483648", "start tick 2146483648", 0, 0, 0},
        {"0 0 2 2147483647", "start tick 2147483647", 0, 0, 0},
        {"0 0 2", nullptr, 0, 2, 1792},
        {"-2147483648 0 2 1700", nullptr, 0, 2, 1700},
        {"-2147483649 0 2 1700", "rider count -2147483649", 0, 0, 0},
        {"1001 0 2 1700", "rider count 1001", 0, 0, 0},
        {"2147483647 0 2 1700", "rider count 2147483647", 0, 0, 0},
        {"2147483648 0 2 1700", "rider count 2147483648", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numbers);
        race_duration_ticks = 11, race_laps = 12, race_start_tick = 13;
        testing::internal::CaptureStderr();
        int ok = read(std::string("RT04 ") + c.numbers + "\nbrackmoor\n");
        std::string err = testing::internal::GetCapturedStderr();
        if (c.refused) {
            EXPECT_EQ(ok, 0);
            EXPECT_NE(err.find("Can't play demo '" + path + "': " + c.refused + " is outside "), std::string::npos)
                << err;
            EXPECT_EQ(demo_play_stream, nullptr);
            EXPECT_EQ(demo_track_name, nullptr);
            EXPECT_EQ(race_duration_ticks, 11);
            EXPECT_EQ(race_laps, 12);
            EXPECT_EQ(race_start_tick, 13);
            continue;
        }
        EXPECT_EQ(ok, 1) << err;
        EXPECT_EQ(err, "");
        EXPECT_EQ(demo_rider_count, 0);
        EXPECT_EQ(race_duration_ticks, c.duration);
        EXPECT_EQ(race_laps, c.laps);
        EXPECT_EQ(race_start_tick, c.start_tick);
    }
    // The last good rider count passes its range, then wants its lines.
    testing::internal::CaptureStderr();
    EXPECT_EQ(read("RT04 1000 0 2 1700\nbrackmoor\n"), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("rider lines missing"), std::string::npos) << err;
}

TEST_F(Header, MissingFile) {
    args_demo_file = "/nonexistent/demo";
    EXPECT_EQ(demo_read_header(), 0);
    EXPECT_EQ(demo_play_stream, nullptr);
}

// Riders beyond 40 get no bike, but their records are still in the file. Each read has to step
// over all 42, or every later set would start two records too early.
TEST_F(Header, MoreThanFortyRidersPlacesFortyAndKeepsSetsAligned) {
    std::string text = "RT04 42 0 1\nbrackmoor\n";
    for (int i = 0; i < 42; i++) text += "crf250\n" + std::to_string(i) + "\n";
    size_t header = text.size();
    // Two sets, so that set 1 exists when demo_seek is asked for it.
    std::string sets(2 * 42 * DEMO_RECORD_SIZE, '\0');
    ASSERT_EQ(read(text + sets), 1);
    EXPECT_EQ(demo_rider_count, 42);
    EXPECT_EQ(demo_placed_riders(), 40);
    EXPECT_STREQ(demo_numbers[39], "39");
    EXPECT_EQ(demo_header_size, header);
    demo_read_records();
    EXPECT_EQ(stream_tell(demo_play_stream), header + 42 * DEMO_RECORD_SIZE);
    // Reading one set and seeking to set 1 must end at the same offset.
    ASSERT_EQ(demo_seek(1), 1);
    EXPECT_EQ(stream_tell(demo_play_stream), header + 42 * DEMO_RECORD_SIZE);
}

TEST_F(Header, RecordingIntoThePlayedFileIsRefused) {
    ASSERT_EQ(read("RT04 1 0 5\nbrackmoor\ncrf250\n148\n"), 1);
    const char* saved = demo_record_file;
    demo_record_file = path.c_str();
    testing::internal::CaptureStderr();
    EXPECT_EQ(demo_start_recording(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't record into"), std::string::npos);
    EXPECT_EQ(demo_record_stream, nullptr);
    // Opening the file for writing would have emptied it, so the refusal has to come before the
    // open.
    EXPECT_EQ(testenv::read_file(path), "RT04 1 0 5\nbrackmoor\ncrf250\n148\n");
    std::string under_a_file = path + "/x.rtdemo";  // its folder is a file
    demo_record_file = under_a_file.c_str();
    testing::internal::CaptureStderr();
    EXPECT_EQ(demo_start_recording(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Can't open '" + under_a_file + "'"), std::string::npos) << err;
    // The checks above are EXPECT and not ASSERT, so a failing one still reaches this line and the
    // global does not keep pointing at a local string.
    demo_record_file = saved;
}

TEST_F(Header, AFailedWriteEndsTheRecordingWithAMessage) {
    const char* saved = demo_record_file;
    std::string full = dir.file("full.rtdemo");
    demo_record_file = full.c_str();
    // Standard error goes to a pipe: the size limit stops files only.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int saved_err = dup(2);
    dup2(fds[1], 2);
    int started;
    {
        testenv::FileSizeLimit no_room(0);
        started = demo_start_recording();  // the header waits in the buffer
        demo_write_records();
    }
    std::fflush(stderr);
    dup2(saved_err, 2);
    close(saved_err);
    close(fds[1]);
    std::string err;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, size_t(n));
    close(fds[0]);
    demo_record_file = saved;
    EXPECT_EQ(started, 1);
    EXPECT_EQ(demo_record_stream, nullptr);
    EXPECT_NE(err.find("Demo recording '" + full + "' stopped: write failed"), std::string::npos) << err;
    EXPECT_EQ(demo_recording_lost, 1);
}

// An error that the file system reports only at the close (a quota, a
// network file system) loses the recording as a failed write does: here
// the descriptor under the stream is gone, so its close fails.
TEST_F(Header, AFailedCloseLosesTheRecordingWithAMessage) {
    const char* saved = demo_record_file;
    std::string file = dir.file("closed.rtdemo");
    demo_record_file = file.c_str();
    for (bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "close fails" : "close works");
        ASSERT_EQ(demo_start_recording(), 1);
        demo_write_records();
        ASSERT_NE(demo_record_stream, nullptr);
        EXPECT_EQ(demo_recording_lost, 0);
        testing::internal::CaptureStderr();  // first: it takes a descriptor of its own
        if (fail) close(fileno(demo_record_stream->file));
        demo_close();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(demo_record_stream, nullptr);
        EXPECT_EQ(demo_recording_lost, fail ? 1 : 0);
        EXPECT_EQ(err.find("Demo recording '" + file + "' is incomplete: closing it failed") != std::string::npos,
                  fail)
            << err;
    }
    demo_record_file = saved;
}

// A FIFO, a folder or a device named as the demo to play or to record is
// refused as a file that cannot be opened, at once.
TEST_F(Header, NotAFileIsNeitherPlayedNorRecordedInto) {
    const char* saved = demo_record_file;
    std::string odd = dir.file("odd.rtdemo");
    for (testenv::NotAFile kind : testenv::NOT_A_FILE) {
        SCOPED_TRACE(testenv::not_a_file_name(kind));
        testenv::make_not_a_file(odd, kind);
        args_demo_file = odd.c_str();
        demo_record_file = odd.c_str();
        testing::internal::CaptureStderr();
        EXPECT_EQ(demo_read_header(), 0);
        EXPECT_EQ(demo_start_recording(), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(demo_play_stream, nullptr);
        EXPECT_EQ(demo_record_stream, nullptr);
        size_t first = err.find("Can't open '" + odd + "'");
        ASSERT_NE(first, std::string::npos) << err;
        EXPECT_NE(err.find("Can't open '" + odd + "'", first + 1), std::string::npos) << err;
        EXPECT_TRUE(testenv::is_not_a_file(odd, kind));
    }
    demo_record_file = saved;
}

// --- a recorded race played back ---

constexpr int TICKS = 384;
// The gap between slots 1 and 4 matters: playback seats the riders in slots 0, 1 and 2, so poses
// are matched by rider index and not by slot.
constexpr int RECORDED[] = {0, 1, 4};  // human, robot, robot

// Body positions of a simulated bike and how far its hinges have come
// apart (the dynamics library keeps joints together only softly).
struct Pose {
    double p[BIKE_BODY_COUNT][3];
    // Filled for the four hinges only; the other joints stay at 0.
    double apart[BIKE_JOINT_COUNT];
};

Pose pose_of(const Bike* b) {
    Pose r = {};
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        const dReal* p = dBodyGetPosition(b->bodies[k]);
        for (int i = 0; i < 3; i++) r.p[k][i] = p[i];
    }
    for (int j : {BIKE_JOINT_FRONT_AXLE, BIKE_JOINT_REAR_AXLE, BIKE_JOINT_STEERING, BIKE_JOINT_SWINGARM}) {
        // The library gives the anchor as seen from each of the two bodies. The points coincide in
        // a perfect hinge, so their distance is the joint's error.
        dVector3 a, c;
        dJointGetHingeAnchor(b->joints[j], a);
        dJointGetHingeAnchor2(b->joints[j], c);
        r.apart[j] = std::sqrt((a[0] - c[0]) * (a[0] - c[0]) + (a[1] - c[1]) * (a[1] - c[1]) + (a[2] - c[2]) * (a[2] - c[2]));
    }
    return r;
}

struct Replay : bike_fixture::BikeTest {
    testenv::TempDir dir;
    std::string file = dir.file("race.rtdemo");
    const char* saved_record_file = demo_record_file;
    void SetUp() override {
        track_name = "brackmoor";
        world_tick_count = 0;
        demo_record_file = file.c_str();
    }
    void TearDown() override {
        race_free();
        demo_record_file = saved_record_file;
        args_demo_file = nullptr;
        world_tick_count = 0;
        // A refused demo can leave no track loaded to free, hence the check; the race goes first
        // because its bikes stand on this track.
        if (track_loaded) track_unload();
        BikeTest::TearDown();
    }
    // Asks for playback with an empty line-up and 10 laps. The headers built in these tests say 2
    // laps, so the final lap shows whose settings were used.
    void play(const std::string& path) {
        int lineup[RACE_SLOTS] = {};
        args_demo_file = path.c_str();
        race_reset(lineup, 1, 0, 0, 10);
    }
};

// Tolerances of one quantum of the fields each body's place depends on: the
// joint bytes (turned through their lever arms), the quaternion and the
// position of the frame.  The replay puts the bodies where rigid joints
// would; the live bike's hinges stand apart by a little more, which is
// added per tick.
std::vector<double> one_quantum(const BikeModel& m, double S) {
    auto len = [](const float a[3], const float b[3]) {
        double d = 0;
        for (int i = 0; i < 3; i++) d += double(a[i] - b[i]) * (a[i] - b[i]);
        return std::sqrt(d);
    };
    // Steering and swingarm are angles, so one step of their byte moves a body by that angle times
    // its distance from the pivot.
    const double steer = M_PI / 2 / 255, swing = m.swingarm_travel / 255.0;
    const double fork = m.fork_travel / 255.0, rider = (m.rider_high - m.rider_low) / 255.0;
    // A small error in a quaternion component turns the body by about twice as much. Over 4 ft
    // that is 8 times the component's step of 2/65535, or about 0.00024 ft.
    const double frame = 3 * S / 16777215.0 + 8 * 2.0 / 65535;  // position, then orientation over 4 ft
    std::vector<double> t(BIKE_BODY_COUNT, frame);
    t[BIKE_BODY_SWINGARM] += swing * len(m.swingarm_pos, m.swingarm_pivot);
    // The fork slides in a straight line, so its step is added whole, without a lever arm.
    t[BIKE_BODY_FORK_LOWER] += steer * len(m.steer_bottom, m.steer_top) + fork;
    t[BIKE_BODY_RIDER] += rider;
    t[BIKE_BODY_FRONT_WHEEL] += steer * len(m.front_wheel.axle_pos, m.steer_top) + fork;
    t[BIKE_BODY_REAR_WHEEL] += swing * len(m.rear_wheel.axle_pos, m.swingarm_pivot);
    return t;
}

TEST_F(Replay, RecordedRaceReplaysPoseByPose) {
    int lineup[RACE_SLOTS] = {};
    lineup[0] = GATE_HUMAN;
    lineup[1] = GATE_ROBOT;
    lineup[4] = GATE_ROBOT;
    race_reset(lineup, 0, 1, 0, 3);
    ASSERT_NE(demo_record_stream, nullptr);
    // The inputs below ride the robots' bikes, not their auto pilot.
    for (int s : RECORDED) race_bikes[s]->personality = 0;
    // One more than the ticks, because the pose at the start of the race is recorded before the
    // first step.
    std::vector<std::vector<Pose>> live(TICKS + 1);
    auto capture = [&](int k) {
        for (int s : RECORDED) live[k].push_back(pose_of(race_bikes[s]));
    };
    capture(0);
    for (int t = 1; t <= TICKS; t++) {
        for (int s : RECORDED) {
            Bike* b = race_bikes[s];
            bike_set_clutch(b, t > 64 ? 1.0f : 0.0f);
            // Throttle and steering depend on the slot, so the three bikes ride differently and
            // mixed-up riders would not match.
            bike_set_throttle(b, t > 48 ? 0.3f + 0.02f * float(s) : 0.0f);
            bike_set_steer(b, 0.15f * std::sin(float(t) / 40.0f + float(s)));
        }
        world_step();
        capture(t);
    }
    // Taken before playback starts, because race_bikes then holds other bikes in other slots.
    std::string models[3];
    for (int i = 0; i < 3; i++) models[i] = bike_get_model_name(race_bikes[RECORDED[i]]);
    const double S = track_terrain->extent, Y0 = track_terrain->min_height;

    play(file);  // the race reset closes the recording first
    ASSERT_NE(demo_play_stream, nullptr);
    ASSERT_EQ(demo_rider_count, 3);
    EXPECT_STREQ(demo_track_name, "brackmoor");
    EXPECT_EQ(race_viewed_slot, 0);
    std::string bytes = testenv::read_file(file);
    // 385 sets of three records. A set missing or written twice would shift all the later ones, so
    // this is checked before any pose.
    ASSERT_EQ(bytes.size(), demo_header_size + (TICKS + 1) * 3 * DEMO_RECORD_SIZE);
    double worst[BIKE_BODY_COUNT] = {};
    for (int k = 0; k <= TICKS; k++) {
        // play has already applied set 0, so the first pass compares without stepping; after that
        // each step brings in the next set.
        if (k > 0) world_step();
        for (int i = 0; i < 3; i++) {
            const Bike* b = race_bikes[i];
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(race_slot_kinds[i], SLOT_PLAYBACK);
            EXPECT_EQ(models[i], bike_get_model_name(b));
            const unsigned char* rec = reinterpret_cast<const unsigned char*>(bytes.data()) + demo_header_size +
                                       (size_t(k) * 3 + size_t(i)) * DEMO_RECORD_SIZE;
            auto f3 = [&](int at) { return (rec[at] | rec[at + 1] << 8 | rec[at + 2] << 16) / 16777215.0; };
            const dReal* p = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
            // Compared exactly: the frame has to be what the bytes decode to, with nothing added
            // by the simulation.
            ASSERT_EQ(p[0], S * f3(0)) << "tick " << k;
            ASSERT_EQ(p[1], Y0 + S * f3(3)) << "tick " << k;
            ASSERT_EQ(p[2], S * f3(6)) << "tick " << k;
            std::vector<double> tol = one_quantum(b->model, S);
            const Pose& want = live[k][i];
            const double* a = want.apart;
            tol[BIKE_BODY_FORK_UPPER] += a[BIKE_JOINT_STEERING];
            tol[BIKE_BODY_FORK_LOWER] += a[BIKE_JOINT_STEERING];
            // Errors add up along the chain from the frame: the front wheel hangs on its axle,
            // which hangs on the steering.
            tol[BIKE_BODY_FRONT_WHEEL] += a[BIKE_JOINT_STEERING] + a[BIKE_JOINT_FRONT_AXLE];
            tol[BIKE_BODY_SWINGARM] += a[BIKE_JOINT_SWINGARM];
            tol[BIKE_BODY_REAR_WHEEL] += a[BIKE_JOINT_SWINGARM] + a[BIKE_JOINT_REAR_AXLE];
            for (int body = 0; body < BIKE_BODY_COUNT; body++) {
                const dReal* q = dBodyGetPosition(b->bodies[body]);
                double d = 0;
                for (int c = 0; c < 3; c++) d = std::max(d, std::fabs(q[c] - want.p[body][c]));
                // Kept as a share of the tolerance, so 1 means just at the limit. The figures go
                // into the test report and show how much room is left.
                worst[body] = std::max(worst[body], d / tol[body]);
                EXPECT_LE(d, tol[body]) << "tick " << k << " rider " << i << " body " << body;
            }
        }
    }
    for (int body = 0; body < BIKE_BODY_COUNT; body++) RecordProperty("body" + std::to_string(body), std::to_string(worst[body]));
    // The bikes did move.
    EXPECT_GT(std::fabs(live[TICKS][0].p[BIKE_BODY_FRAME][0] - live[0][0].p[BIKE_BODY_FRAME][0]) +
                  std::fabs(live[TICKS][0].p[BIKE_BODY_FRAME][2] - live[0][0].p[BIKE_BODY_FRAME][2]),
              2.0);
}

// The numbers count up from 10, so the third rider is 12 and can be recognised after a rider
// before it is dropped.
std::string header(const char* track, const std::vector<std::string>& bikes) {
    std::string h = "RT04 " + std::to_string(bikes.size()) + " 0 2 1700\n" + track + "\n";
    for (size_t i = 0; i < bikes.size(); i++) h += bikes[i] + "\n" + std::to_string(10 + i) + "\n";
    return h;
}

TEST_F(Replay, UnknownBikeModelKeepsItsRecords) {
    // Set 0 then set 1; rider i stands at x = 100 + 10 i + tick.
    std::string text = header("brackmoor", {"crf250", "nosuchbike", "kx125"});
    unsigned char rec[DEMO_RECORD_SIZE];
    {
        int lineup[RACE_SLOTS] = {};
        lineup[0] = GATE_ROBOT;
        race_reset(lineup, 0, 0, 0, 3);  // a bike to pack records with
    }
    const double S = track_terrain->extent;
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < 3; i++) {
            // One bike stands in for all three riders, and x tells them apart. If the unknown
            // rider's records were not skipped, rider 2 would appear near 110 instead of 120.
            dBodySetPosition(race_bikes[0]->bodies[BIKE_BODY_FRAME], 100 + 10 * i + k, 20, 150);
            bike_pack_state(race_bikes[0], rec);
            text.append(reinterpret_cast<const char*>(rec), sizeof rec);
        }
    std::string path = dir.file("odd.rtdemo");
    testenv::write_file(path, text);
    play(path);
    ASSERT_EQ(demo_rider_count, 3);
    EXPECT_EQ(race_start_tick, 1700);
    EXPECT_EQ(race_final_lap, 2);
    ASSERT_NE(race_bikes[0], nullptr);
    EXPECT_EQ(race_bikes[1], nullptr);  // its rider's records are dropped
    ASSERT_NE(race_bikes[2], nullptr);
    EXPECT_STREQ(bike_get_number_text(race_bikes[2]), "12");
    EXPECT_EQ(demo_rider_slots[1], -1);
    auto x_of = [](int s) { return dBodyGetPosition(race_bikes[s]->bodies[BIKE_BODY_FRAME])[0]; };
    // Packing rounds down, so a decoded position can fall short by up to one step of the 24-bit
    // field.
    const double q = S / 16777215.0;
    EXPECT_NEAR(x_of(0), 100, q);
    EXPECT_NEAR(x_of(2), 120, q);
    world_step();
    EXPECT_NEAR(x_of(0), 101, q);
    EXPECT_NEAR(x_of(2), 121, q);
    world_step();  // past the end: the bikes keep their last pose
    EXPECT_NEAR(x_of(2), 121, q);
}

// The header of a recorded race of replayed riders only: its race is played
// with the robot of an empty line-up and no replayed slot.
TEST_F(Replay, DemoWithoutRidersPlaysItsRace) {
    std::string path = dir.file("none.rtdemo");
    std::string text = header("brackmoor", {});
    testenv::write_file(path, text);
    play(path);
    ASSERT_NE(demo_play_stream, nullptr);
    EXPECT_EQ(demo_rider_count, 0);
    EXPECT_EQ(race_start_tick, 1700);
    EXPECT_EQ(race_final_lap, 2);
    ASSERT_NE(race_bikes[0], nullptr);
    EXPECT_EQ(race_slot_kinds[0], SLOT_ROBOT);
    for (int s = 1; s < RACE_SLOTS; s++) EXPECT_EQ(race_bikes[s], nullptr) << s;
    // With no riders a set has no bytes, so stepping must leave the stream at the end of the
    // header.
    for (int t = 0; t < 4; t++) world_step();
    EXPECT_EQ(stream_tell(demo_play_stream), text.size());
}

TEST_F(Replay, DemoOfAnUnknownTrackPlaysNothing) {
    int lineup[RACE_SLOTS] = {};
    // Slot 3, so that a robot found later in slot 0 can only come from the new line-up and not
    // from this race.
    lineup[3] = GATE_ROBOT;
    race_reset(lineup, 0, 0, 0, 3);
    ASSERT_TRUE(track_loaded);
    std::string path = dir.file("far.rtdemo");
    // The header itself is well formed; only its track does not exist, so the refusal comes after
    // the header has been read and has to undo its settings.
    testenv::write_file(path, header("nosuchtrack", {"crf250"}));
    testing::internal::CaptureStderr();
    play(path);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("nosuchtrack"), std::string::npos) << err;
    EXPECT_TRUE(track_loaded);
    EXPECT_STREQ(track_name, "brackmoor");
    EXPECT_EQ(demo_play_stream, nullptr);
    EXPECT_EQ(demo_rider_count, 0);
    ASSERT_NE(race_bikes[0], nullptr);  // an empty line-up gets its robot
    EXPECT_EQ(race_slot_kinds[0], SLOT_ROBOT);
    // The race is the caller's (10 laps by laps), not the refused recording's.
    EXPECT_EQ(race_duration_ticks, 0);
    EXPECT_EQ(race_laps, 10);
    EXPECT_EQ(race_final_lap, 10);

    testenv::write_file(path, "RT04 x\n");  // malformed: the same
    testing::internal::CaptureStderr();
    play(path);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(track_name, "brackmoor");
    EXPECT_EQ(race_slot_kinds[0], SLOT_ROBOT);
}

// The shipped demo with a start tick the race clock cannot take: played as
// an unreadable demo, the caller's race with a robot, not six riders who
// finish at once.
TEST_F(Replay, DemoWithAStartTickPastTheClockPlaysNothing) {
    std::string shipped = testenv::read_file(RT_DIST_DIR "/demos/default.rtdemo");
    size_t first = shipped.find('\n');
    ASSERT_NE(first, std::string::npos);
    std::string path = dir.file("overflow.rtdemo");
    testenv::write_file(path, "RT04 6 0 2 -2147483648" + shipped.substr(first));
    testing::internal::CaptureStderr();
    play(path);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("start tick -2147483648"), std::string::npos) << err;
    EXPECT_EQ(demo_play_stream, nullptr);
    EXPECT_EQ(demo_rider_count, 0);
    ASSERT_NE(race_bikes[0], nullptr);
    EXPECT_EQ(race_slot_kinds[0], SLOT_ROBOT);
    for (int s = 1; s < RACE_SLOTS; s++) EXPECT_EQ(race_bikes[s], nullptr) << s;
    EXPECT_GE(race_start_tick, 1664);
    EXPECT_LE(race_start_tick, 1919);
    EXPECT_EQ(race_laps, 10);
    EXPECT_EQ(race_final_lap, 10);
}

// "Playback Last Race" without a readable demo races on the track the race
// set-up has chosen, not on the one loaded.
TEST_F(Replay, UnreadableDemoRacesOnTheChosenTrack) {
    const std::string user = bike_fixture::DataEnvironment::scratch("Rutline");
    trackfix::write_ground_files(user + "/small", user);
    const char* folders[] = {"brackmoor", "small", nullptr};
    // Copied whole, because the test changes several of its fields.
    const ChoiceRow saved = menu_track;
    main_track_folders = folders;
    menu_track.choices = folders;
    menu_track.count = 2;
    menu_track.current = 0;
    int lineup[RACE_SLOTS] = {};
    race_reset(lineup, 0, 0, 0, 3);
    std::string first = track_name;
    // Only the menu changes here. The loaded track is still the first one, so racing on the second
    // proves that the choice was consulted again.
    menu_track.current = 1;
    testing::internal::CaptureStderr();
    play(dir.file("missing.rtdemo"));
    std::string err = testing::internal::GetCapturedStderr();
    // Restored before the ASSERT below, which could leave the test early with these globals
    // pointing at the local folders array.
    main_track_folders = nullptr;
    menu_track = saved;
    EXPECT_EQ(first, "brackmoor");
    EXPECT_NE(err.find("missing.rtdemo"), std::string::npos) << err;
    EXPECT_TRUE(track_loaded);
    EXPECT_STREQ(track_name, "small");
    EXPECT_EQ(demo_play_stream, nullptr);
    ASSERT_NE(race_bikes[0], nullptr);
    EXPECT_EQ(race_slot_kinds[0], SLOT_ROBOT);
}

}  // namespace
