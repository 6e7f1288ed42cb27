// rutline-race end to end: a race stopped by a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// The standard output of `rutline-race ARGS` with the user folder at user,
// and its exit code; the speed figure of the last line is cut off.
struct ToolRun {
    int code = -1;
    std::string out, err;
};

ToolRun run_race(const std::string& args, const testenv::TempDir& user) {
    ToolRun r;
    std::string err = user.file("stderr.txt");
    std::string cmd = "XDG_DATA_HOME='" + user.path() + "' RT_HOME= '" RT_DIST_DIR "/rutline-race' " + args +
                      " </dev/null 2>'" + err + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = testenv::read_file(err);
    size_t speed = r.out.rfind(" at ");
    if (speed != std::string::npos) r.out.erase(speed);
    return r;
}

// A FIFO, a folder or a device in the user folder where the race looks for
// a file is passed over as a missing file would be: the race reads the data
// folder's copy and ends as it does without it.  (An open that waits on the
// FIFO would hang here until the test's timeout.)
TEST(RaceTool, NotAFileInTheUserFolderIsPassedOver) {
    const std::string args = "--robots 4 --laps 1 --seed 3";
    testenv::TempDir clean;
    ToolRun plain = run_race(args, clean);
    ASSERT_EQ(plain.code, 0) << plain.err;
    ASSERT_NE(plain.out.find("finished 4 of 4 in "), std::string::npos) << plain.out;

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
            ToolRun r = run_race(args, user);
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(r.out, plain.out);
            for (const std::string& name : c.names)
                EXPECT_TRUE(testenv::is_not_a_file(user.file("Rutline/" + name), kind)) << name;
        }
    }
}

}  // namespace
