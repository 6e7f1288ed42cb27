// Robot races on brackmoor through the headless race tool.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/testenv.h"

namespace {

struct RaceRun {
    int code = -1;
    std::string out, err;
};

RaceRun race(const std::string& args, const testenv::TempDir& dir) {
    RaceRun r;
    std::string err_file = dir.file("stderr.txt");
    r.code = testenv::run_race_tool(args, err_file, &r.out);
    r.err = testenv::read_file(err_file);
    return r;
}

double field_after(const std::string& text, const std::string& key) {
    size_t i = text.find(key);
    return i == std::string::npos ? -1 : std::atof(text.c_str() + i + key.size());
}

class RobotRace : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testenv::file_exists(std::string(RT_DIST_DIR) + "/rutline-race") ||
            !testenv::file_exists(std::string(RT_DIST_DIR) + "/brackmoor/lines_amateur"))
            GTEST_SKIP() << "no race tool or generated brackmoor";
        testenv::set_env("XDG_DATA_HOME", user.path().c_str());
    }
    testenv::TempDir user;
    testenv::TempDir scratch;
};

// Six robots over a lap at each skill: every one reaches the official
// results, none is stopped for long or put back on its line, and together
// they fall with no other bike near at most once in five robot-laps.
TEST_F(RobotRace, EveryRobotFinishesOnEverySkill) {
    const char* skills[] = {"novice", "amateur", "expert"};
    const int robots = 6, laps = 1;
    double alone_falls = 0;
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(skills[k]);
        RaceRun r = race("--robots " + std::to_string(robots) + " --laps " + std::to_string(laps) + " --seed " +
                             std::to_string(k + 1) + " --skill " + skills[k],
                         scratch);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        std::string all = std::to_string(robots);
        EXPECT_NE(r.out.find("finished " + all + " of " + all + " in "), std::string::npos) << r.out;
        // Six result lines: position slot bike laps m:ss.mmm penalty.
        int lines = 0, position = 0, slot = 0, laps_done = 0, m = 0, s = 0, ms = 0;
        char bike[64];
        float penalty = 0;
        for (size_t i = 0; i < r.out.size();) {
            size_t e = r.out.find('\n', i);
            std::string line = r.out.substr(i, e - i);
            if (std::sscanf(line.c_str(), "%d %d %63s %d %d:%d.%d %f", &position, &slot, bike, &laps_done, &m, &s, &ms,
                            &penalty) == 8) {
                lines++;
                EXPECT_EQ(position, lines);
                EXPECT_EQ(laps_done, laps);
                EXPECT_GE(penalty, 0);
            }
            i = e == std::string::npos ? r.out.size() : e + 1;
        }
        EXPECT_EQ(lines, robots);
        EXPECT_NE(r.err.find("positions: finite"), std::string::npos);
        double stop = field_after(r.err, "longest stop: ");
        EXPECT_GE(stop, 0);
        EXPECT_LE(stop, 30) << r.err;
        // The crash report: incidents, those with no bike near, put-backs.
        double incidents = field_after(r.err, "incidents: ");
        double alone = field_after(r.err, "within 10 ft: ");
        EXPECT_GE(incidents, alone) << r.err;
        EXPECT_GE(alone, 0) << r.err;
        EXPECT_EQ(field_after(r.err, "put-backs: "), 0) << r.err;
        alone_falls += alone;
    }
    EXPECT_LE(alone_falls * 5, 3 * robots * laps);
}

TEST_F(RobotRace, RecordedRaceReplaysAndItsLinesAreLearned) {
    std::string demo = scratch.file("race.rtdemo");
    RaceRun rec = race("--robots 3 --laps 2 --seed 6 --skill expert --record '" + demo + "'", scratch);
    ASSERT_EQ(rec.code, 0) << rec.err;
    ASSERT_TRUE(testenv::file_exists(demo));
    EXPECT_EQ(testenv::read_file(demo).rfind("RT04 3 0 2 ", 0), 0u);

    // The three recorded riders race again as recorded, with three slower
    // robots lined up before them: their lines enter the cache a segment
    // after they are ridden, and the robots behind take some of them.
    RaceRun play = race("--robots 3 --skill novice --replay '" + demo + "'", scratch);
    ASSERT_EQ(play.code, 0) << play.out << play.err;
    EXPECT_NE(play.out.find("finished 6 of 6 in "), std::string::npos) << play.out;
    EXPECT_GT(field_after(play.err, "learned lines: "), 0) << play.err;
    EXPECT_GT(field_after(play.err, "taken by robots: "), 0) << play.err;
}

TEST_F(RobotRace, BadArgumentsAndUnknownTracks) {
    const char* bad[] = {"--robots 40", "--robots 0", "--laps 0", "--skill pro", "--seed -1", "--bogus",
                         "--max-minutes 0", "--track"};
    for (const char* a : bad) {
        RaceRun r = race(a, scratch);
        EXPECT_EQ(r.code, 1) << a;
    }
    // Asked for, the usage goes to standard output and is no failure.
    RaceRun help = race("--help", scratch);
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("usage: rutline-race", 0), 0u) << help.out;
    RaceRun r = race("--track nowhere", scratch);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no track 'nowhere'"), std::string::npos) << r.err;
    // Giving up: exit code 2 without results.
    RaceRun quick = race("--robots 2 --laps 1 --max-minutes 0.1", scratch);
    EXPECT_EQ(quick.code, 2);
    EXPECT_NE(quick.out.find("finished 0 of 2 in 6.0 simulated s"), std::string::npos) << quick.out;
}

// Track files in the user folder that hand the simulation numbers it cannot
// hold: the timing gates are refused and the race runs a few hundred ticks
// on finite positions (without gates it never ends: exit code 2 at the time
// limit); a ground that is refused stops the tool with the loader's message.
TEST_F(RobotRace, HostileTrackNumbersAreRefused) {
    auto gates = [](const std::string& v) {
        std::string t = "startinggate:\n";
        for (int i = 0; i < 40; i++) t += "[ " + v + " " + v + " " + v + " ] " + v + "\n";
        t += "checkpoints:\n";
        for (int i = 0; i < 4; i++) t += v + " [ " + v + " " + v + " " + v + " ] [ " + v + " " + v + " " + v + " ]\n";
        return t + "firstlap:\n" + v + " 0 1\nnormallap:\n" + v + " 1 0\n";
    };
    std::string drags;
    for (const char* tile : {"grass", "dirt", "grass-dirt-0011"})
        drags += std::string("1 -1e9 1e30 brackmoor/") + tile + ".ppm\n";
    struct Case {
        const char* what;
        const char* file;
        std::string text;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"gates of 3.4e38", "timing_gates", gates("3.4e38"), 2,
         "Bad timing gates: start place 0 position [3.4e+38 3.4e+38 3.4e+38] is off the terrain\n"},
        {"gates of 2147483647", "timing_gates", gates("2147483647"), 2,
         "Bad timing gates: start place 0 position [2.14748e+09 2.14748e+09 2.14748e+09] is off the terrain\n"},
        {"gates read as infinity", "timing_gates", gates("1e39"), 2,
         "Bad timing gates: start place 0 position [inf inf inf] is off the terrain\n"},
        {"cell of 1e30", "terrain.hf", "8 1e30 -13 30\n", 1,
         "Bad height field parameters: @brackmoor/terrain.hf cell size 1e+30 is outside 0.000976562..1e+06\n"},
        {"heights of 3e38", "terrain.hf", "8 3 -3e38 3e38\n", 1,
         "Bad height field parameters: @brackmoor/terrain.hf minimum height -3e+38 is outside -100000..100000\n"},
        {"drags of -1e9", "texturelist", drags, 1, "Bad texturelist: tile type 0 drag -1e+09 is outside 0..144\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::TempDir home;
        testenv::set_env("XDG_DATA_HOME", home.path().c_str());
        testenv::write_file(home.file(std::string("Rutline/brackmoor/") + c.file), c.text);
        RaceRun r = race("--robots 4 --max-minutes 0.05 --seed 3", scratch);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.code == 2) {
            EXPECT_NE(r.err.find("positions: finite"), std::string::npos) << r.err;
        }
    }
}

}  // namespace
