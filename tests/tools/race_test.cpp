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

}  // namespace
