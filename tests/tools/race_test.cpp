// rutline-race end to end: a race stopped by a signal, a replay or a
// recording that cannot start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testenv.h"

namespace {

// SIGINT, SIGTERM or SIGHUP stop a race that has not ended at the next tick:
// the summary of what was raced so far, exit code 2.
TEST(RaceTool, QuitSignalStopsTheRaceWithWhatItHas) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        testenv::TempDir dir;
        testenv::set_env("XDG_DATA_HOME", dir.path().c_str());
        testenv::set_env("RT_HOME", nullptr);
        std::string out = dir.file("out"), err = dir.file("err");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<std::string> all = {RT_DIST_DIR "/rutline-race", "--robots", "2", "--laps", "999",
                                            "--max-minutes", "6000"};
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // The progress line shows that the race runs (it comes after a few
        // seconds of racing); the bound only keeps a broken tool from hanging.
        auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        int status = 0;
        bool ended = false;
        while (testenv::read_file(err).find(" simulated, ") == std::string::npos &&
               std::chrono::steady_clock::now() < end) {
            if (waitpid(child, &status, WNOHANG) == child) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(ended) << testenv::read_file(err);
        ASSERT_EQ(kill(child, sig), 0);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_NE(testenv::read_file(out).find("finished 0 of 2 in "), std::string::npos) << testenv::read_file(out);
        EXPECT_NE(testenv::read_file(err).find("stopped by signal " + std::to_string(sig)), std::string::npos)
            << testenv::read_file(err);
        EXPECT_NE(testenv::read_file(err).find("positions: "), std::string::npos) << testenv::read_file(err);
    }
    testenv::set_env("XDG_DATA_HOME", nullptr);
}

struct ToolRun {
    int code;
    std::string out, err;
};

// rutline-race with these arguments (each one shell word), its user folder
// in dir and no standard input.
ToolRun race_tool(const testenv::TempDir& dir, const std::vector<std::string>& args, const std::string& wrapper = "") {
    std::string words;
    for (const std::string& a : args) words += "'" + a + "' ";
    testenv::set_env("XDG_DATA_HOME", dir.path().c_str());
    testenv::set_env("RT_HOME", nullptr);
    ToolRun r;
    r.code = testenv::run_race_tool(words + "</dev/null", dir.file("err"), &r.out, wrapper);
    r.err = testenv::read_file(dir.file("err"));
    testenv::set_env("XDG_DATA_HOME", nullptr);
    return r;
}

// A replay that cannot be played or a recording that cannot be made ends the
// run with its reason and exit code 1 before any tick is raced, and leaves
// the files it names as they were.
TEST(RaceTool, ReplayOrRecordingThatCannotStartFails) {
    testenv::TempDir dir;
    const std::string shipped = testenv::read_file(RT_DIST_DIR "/demos/default.rtdemo");
    const std::string body = shipped.substr(shipped.find('\n'));
    const std::string overflow = dir.file("overflow.rtdemo"), junk = dir.file("junk.rtdemo");
    const std::string other = dir.file("other.rtdemo"), played = dir.file("played.rtdemo");
    const std::string kept = dir.file("kept.rtdemo"), folder = dir.file("folder");
    testenv::write_file(overflow, "RT04 6 0 2 -2147483648" + body);
    testenv::write_file(junk, "RT04 x\n");
    // Demos that place no rider to replay: none at all, one whose bike is
    // unknown, and a rider count no demo reaches (empty rider lines).
    const std::string none = dir.file("none.rtdemo"), unknown = dir.file("unknown.rtdemo");
    const std::string crowd = dir.file("crowd.rtdemo");
    testenv::write_file(none, "RT04 0 0 3 1894\nbrackmoor\n");
    testenv::write_file(unknown, "RT04 1 0 2 1894\nbrackmoor\nnosuchbike\n68\n");
    testenv::write_file(crowd, "RT04 2000000 0 1 0\nbrackmoor\n" + std::string(4000000, '\n'));
    std::string elsewhere = shipped;
    elsewhere.replace(elsewhere.find("brackmoor"), 9, "elsewhere");
    testenv::write_file(other, elsewhere);
    testenv::write_file(played, shipped);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const std::string missing = dir.file("missing.rtdemo");
    const Case cases[] = {
        {{"--replay", missing, "--record", kept}, "Can't open '" + missing + "'"},
        {{"--replay", folder}, "Can't open '" + folder + "'"},
        {{"--replay", overflow, "--record", kept}, "start tick -2147483648 is outside 0 to 2146483647"},
        {{"--replay", junk}, "not an RT04 header"},
        {{"--replay", none, "--record", kept}, "demo '" + none + "' has no rider to replay"},
        {{"--replay", none, "--robots", "3"}, "demo '" + none + "' has no rider to replay"},
        {{"--replay", unknown, "--record", kept}, "has no rider to replay: none of its 1 rides a known bike"},
        {{"--replay", crowd}, "rider count 2000000 is outside -2147483648 to 1000"},
        {{"--replay", other, "--record", kept}, "is of track 'elsewhere', not 'brackmoor'"},
        {{"--record", folder, "--robots", "1"}, "Can't open '" + folder + "'"},
        {{"--record", played + "/x.rtdemo", "--robots", "1"}, "Can't open '" + played + "/x.rtdemo'"},
        {{"--replay", played, "--record", played}, "it is the demo being played"},
        {{"--record", "/dev/full", "--robots", "1"}, "Can't open '/dev/full'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        testenv::write_file(kept, "kept");
        ToolRun r = race_tool(dir, c.args);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.find("longest stop"), std::string::npos) << r.err;
        EXPECT_TRUE(testenv::read_file(kept) == "kept") << "the recording was written";
        EXPECT_TRUE(testenv::read_file(played) == shipped) << "the demo played was written";
    }
    // A playable replay into a recording that opens races: stopped by the
    // clock after a few seconds (exit 2), with the demo's six riders.
    ToolRun r = race_tool(dir, {"--replay", played, "--record", kept, "--max-minutes", "0.05"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.out.find("finished 0 of 6 in 3.0 simulated s"), std::string::npos) << r.out;
    EXPECT_EQ(testenv::read_file(kept).rfind("RT04 0 0 2 ", 0), 0u);

    // A recording whose writes fail during the race (the disk filling up
    // there) ends with the results and exit code 1.
    {
        testenv::FileSizeLimit room(4096);
        r = race_tool(dir, {"--record", kept, "--robots", "2", "--laps", "1"});
    }
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("Demo recording '" + kept + "' stopped: write failed"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("finished 2 of 2 in "), std::string::npos) << r.out;
}

// An error that the file system reports only when the recording is closed
// (a network file system, a quota) ends the run with exit code 1 after the
// results, as a failed write does.  strace fails that one close with EIO.
TEST(RaceTool, RecordingWhoseCloseFailsEndsWithExitCodeOne) {
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot run here";
    testenv::TempDir dir;
    const std::string demo = dir.file("closed.rtdemo");
    const std::vector<std::string> args = {"--record", demo, "--robots", "1", "--laps", "1"};
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "close fails" : "close works");
        // The leak checker cannot work under a tracer.
        const std::string wrapper = fail ? "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -f -o /dev/null -P '" +
                                               demo + "' -e trace=close -e inject=close:error=EIO"
                                         : "";
        ToolRun r = race_tool(dir, args, wrapper);
        EXPECT_EQ(r.code, fail ? 1 : 0) << r.err;
        EXPECT_NE(r.out.find("finished 1 of 1 in "), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("Demo recording '" + demo + "' is incomplete: closing it failed") != std::string::npos,
                  fail)
            << r.err;
        EXPECT_EQ(testenv::read_file(demo).rfind("RT04 1 0 1 ", 0), 0u);
    }
}

// The standard output of rutline-race with args and the user folder at
// user, without the speed figure of its last line; "exit N" when it fails.
std::string race_results(const std::vector<std::string>& args, const testenv::TempDir& user) {
    ToolRun r = race_tool(user, args);
    if (r.code != 0) return "exit " + std::to_string(r.code) + "\n" + r.err;
    size_t speed = r.out.rfind(" at ");
    if (speed != std::string::npos) r.out.erase(speed);
    return r.out;
}

// A FIFO, a folder or a device in the user folder where the race looks for
// a file is passed over as a missing file would be: the race reads the data
// folder's copy and ends as it does without it.  (An open that waits on the
// FIFO would hang here until the test's timeout.)
TEST(RaceTool, NotAFileInTheUserFolderIsPassedOver) {
    const std::vector<std::string> args = {"--robots", "4", "--laps", "1", "--seed", "3"};
    testenv::TempDir clean;
    const std::string plain = race_results(args, clean);
    ASSERT_NE(plain.find("finished 4 of 4 in "), std::string::npos) << plain;

    struct Case {
        std::vector<std::string> names;
        std::vector<testenv::NotAFile> kinds;
    };
    using testenv::NotAFile;
    const Case cases[] = {
        {{"brackmoor/timing_gates"}, {NotAFile::Fifo, NotAFile::Folder, NotAFile::Device}},
        // The track's other files, the names they give, and the shared data.
        {{"brackmoor/terrain.hf", "brackmoor/statues", "brackmoor/tent.zn", "brackmoor/tent.shp",
          "brackmoor/tent.ppm", "brackmoor/lines_amateur", "startgate.zn", "front_wheel.shp", "config"},
         {NotAFile::Fifo}},
    };
    for (const Case& c : cases) {
        for (NotAFile kind : c.kinds) {
            SCOPED_TRACE(c.names[0] + " as " + testenv::not_a_file_name(kind));
            testenv::TempDir user;
            for (const std::string& name : c.names) testenv::make_not_a_file(user.file("Rutline/" + name), kind);
            EXPECT_EQ(race_results(args, user), plain);
            for (const std::string& name : c.names)
                EXPECT_TRUE(testenv::is_not_a_file(user.file("Rutline/" + name), kind)) << name;
        }
    }
}

}  // namespace
