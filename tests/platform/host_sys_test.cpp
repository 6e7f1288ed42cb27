/*
 * Exercises the host's system services: the user and program folders, the random generator, quit
 * signals, the clock, opening a folder and the message box. Cases that depend on the environment
 * set variables first and then call the host function, while the fixture puts the old values back
 * afterwards. The quit signal case runs in forked children, because its second signal ends the
 * process.
 */
#include "platform/host/host_sys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/testenv.h"

namespace {

// Restores the variables a case changes.
class HostSysTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* n : {"XDG_DATA_HOME", "HOME", "PATH", "DISPLAY", "WAYLAND_DISPLAY"}) {
            // The value is copied into a string because a later change of the environment may
            // invalidate the pointer from getenv. The flag keeps an unset variable apart from an
            // empty one, so TearDown can unset it again.
            const char* v = std::getenv(n);
            saved.push_back({n, v ? std::string(v) : std::string(), v != nullptr});
        }
    }
    void TearDown() override {
        for (const Saved& s : saved) testenv::set_env(s.name, s.set ? s.value.c_str() : nullptr);
    }
    struct Saved { const char* name; std::string value; bool set; };
    std::vector<Saved> saved;
    testenv::TempDir tmp;
};

TEST_F(HostSysTest, UserFolder) {
    struct Case { const char* xdg; const char* home; const char* want; };
    const Case cases[] = {
        {"/data/x", "/home/u", "/data/x/Rutline/"},
        {"/data/x/", "/home/u", "/data/x/Rutline/"},
        {nullptr, "/home/u", "/home/u/.local/share/Rutline/"},
        {"", "/home/u/", "/home/u/.local/share/Rutline/"},
        {"relative/dir", "/home/u", "/home/u/.local/share/Rutline/"},  // ignored, as XDG says
    };
    for (const Case& c : cases) {
        testenv::set_env("XDG_DATA_HOME", c.xdg);
        testenv::set_env("HOME", c.home);
        char buf[256];
        ASSERT_EQ(host_user_dir(buf, sizeof buf), 1);
        EXPECT_STREQ(buf, c.want) << (c.xdg ? c.xdg : "(unset)");
    }
    // The variables of the last case still apply, so the result would need 30 bytes with its
    // terminator; a buffer of 8 must give 0.
    char small[8];
    EXPECT_EQ(host_user_dir(small, sizeof small), 0);
    // Not created by asking.
    testenv::set_env("XDG_DATA_HOME", tmp.file("xdg").c_str());
    char buf[4096];
    ASSERT_EQ(host_user_dir(buf, sizeof buf), 1);
    EXPECT_FALSE(testenv::file_exists(buf));
}

TEST_F(HostSysTest, ProgramFolderIsTheExecutablesRealFolder) {
    char buf[4096];
    ASSERT_EQ(host_program_dir(buf, sizeof buf), 1);
    char* real = realpath("/proc/self/exe", nullptr);
    ASSERT_NE(real, nullptr);
    std::string want(real);
    std::free(real);
    // Cuts after the last slash and keeps it: /a/b/test becomes /a/b/.
    want.resize(want.rfind('/') + 1);
    EXPECT_EQ(std::string(buf), want);
}

TEST_F(HostSysTest, RandKeepsTheRuntimeRangeAndSequence) {
    host_srand(1);
    const int first[] = {41, 18467, 6334, 26500, 19169};
    for (int v : first) EXPECT_EQ(host_rand(), v);
    host_srand(12345);
    // Both start at the opposite end so that the draws must move them. The fixed seed makes
    // reaching both exact ends repeatable rather than a matter of luck.
    int lo = HOST_RAND_MAX, hi = 0;
    for (int i = 0; i < 100000; i++) {
        int v = host_rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, HOST_RAND_MAX);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, HOST_RAND_MAX);
}

// The first quit signal is only noted; the second ends the process at once.
TEST(HostQuitSignals, FirstIsARequestSecondEndsAtOnce) {
    for (int first : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(first);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The handlers are installed in the child only, so the test process keeps its own. The
            // child leaves through _exit, which skips the exit handlers and stream buffers
            // inherited from the parent; codes 10 to 12 tell which step failed.
            host_catch_quit_signals();
            if (host_quit_signal() != 0) _exit(10);
            raise(first);
            if (host_quit_signal() != first) _exit(11);
            raise(SIGTERM);
            _exit(12);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        // The status is 128 plus the number of the second signal, 143 for SIGTERM, whichever
        // signal came first.
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    }
}

TEST_F(HostSysTest, ClockMovesForward) {
    uint32_t a = host_time_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint32_t b = host_time_ms();
    // For example, from 0xFFFFFFF8 to 0x0000000C the difference is still 20. The bound sits below
    // the 20 ms slept to leave room for clock granularity.
    EXPECT_GE(uint32_t(b - a), 15u);  // unsigned difference: right across the wrap too
}

TEST_F(HostSysTest, OpenFolderRunsXdgOpenWithoutAShell) {
    // A stand-in xdg-open first on PATH records its arguments.
    std::string bin = tmp.file("bin");
    std::string log = tmp.file("args.log");
    // The arguments go to a temporary name that is then renamed, so the wait below never sees a
    // half-written log. The brackets show where each argument starts and ends.
    testenv::write_file(bin + "/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + log +
                                               ".tmp'\nmv '" + log + ".tmp' '" + log + "'\n");
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
    testenv::set_env("PATH", (bin + ":/usr/bin:/bin").c_str());
    std::string marker = tmp.file("injected");
    // A shell would split this name at the semicolon and run the touch commands, creating the
    // marker. Passed directly, it arrives as one argument and is logged as one bracketed line.
    std::string folder = tmp.path() + "/my data; touch " + marker + " $(touch " + marker + ")/";
    ASSERT_EQ(host_open_folder(folder.c_str()), 1);
    // The script runs as a separate process and may finish after the call returns, so its log is
    // polled for up to about 5 seconds.
    for (int i = 0; i < 500 && !testenv::file_exists(log); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testenv::read_file(log), "[" + folder + "]\n");
    EXPECT_FALSE(testenv::file_exists(marker));
    EXPECT_EQ(host_open_folder(""), 0);
}

TEST_F(HostSysTest, MessageBoxWithoutDisplayGoesToStandardError) {
    testenv::set_env("DISPLAY", nullptr);
    testenv::set_env("WAYLAND_DISPLAY", nullptr);
    ::testing::internal::CaptureStderr();
    host_message_box("Error", "Out of virtual memory");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Out of virtual memory\n");
}

}  // namespace
