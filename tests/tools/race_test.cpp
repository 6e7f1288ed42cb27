// rutline-race end to end: a race stopped by a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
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

// The standard output of rutline-race with args and the user folder at
// user, without the speed figure of its last line; "exit N" when it fails.
std::string race_results(const std::string& args, const testenv::TempDir& user) {
    testenv::set_env("XDG_DATA_HOME", user.path().c_str());
    testenv::set_env("RT_HOME", nullptr);
    std::string out;
    int code = testenv::run_race_tool(args + " </dev/null", user.file("stderr.txt"), &out);
    testenv::set_env("XDG_DATA_HOME", nullptr);
    if (code != 0) return "exit " + std::to_string(code) + "\n" + testenv::read_file(user.file("stderr.txt"));
    size_t speed = out.rfind(" at ");
    if (speed != std::string::npos) out.erase(speed);
    return out;
}

// A FIFO, a folder or a device in the user folder where the race looks for
// a file is passed over as a missing file would be: the race reads the data
// folder's copy and ends as it does without it.  (An open that waits on the
// FIFO would hang here until the test's timeout.)
TEST(RaceTool, NotAFileInTheUserFolderIsPassedOver) {
    const std::string args = "--robots 4 --laps 1 --seed 3";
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
