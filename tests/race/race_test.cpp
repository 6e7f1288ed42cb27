#include "race/race.h"

#include <gtest/gtest.h>

#include "track/gates.h"

namespace {

// Course: first lap A, p, B (p passed without counting), then the normal
// lap C, q, D, E repeating.
class RaceSegments : public ::testing::Test {
protected:
    int sequence[7] = {0, GATES_PASS_ONLY + 1, 2, 3, GATES_PASS_ONLY + 4, 5, 6};
    void SetUp() override {
        gates_lap_sequence = sequence;
        gates_first_lap_count = 3;
        gates_normal_lap_count = 4;
        gates_first_lap_real = 2;
        gates_normal_lap_real = 3;
    }
    void TearDown() override {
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
    EXPECT_EQ(race_segment_of(3 + 4 * 100), 2 + 3 * 100);
}

TEST_F(RaceSegments, EmptyNormalLapAndNoGates) {
    gates_normal_lap_count = 0;
    gates_normal_lap_real = 0;
    EXPECT_EQ(race_segment_of(2), 1);
    EXPECT_EQ(race_segment_of(50), 2);
    TearDown();
    EXPECT_EQ(race_segment_of(0), 0);
    EXPECT_EQ(race_segment_of(7), 0);
    EXPECT_EQ(race_segment_of(-1), 0);
}

}  // namespace
