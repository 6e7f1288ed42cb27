// The rutline executable end to end on the generated data: the window and
// the video stream of the start race, and the ways start-up ends early.
#include <algorithm>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testenv.h"

namespace {

using Clock = std::chrono::steady_clock;

bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// The game as a child process: standard output on a pipe, standard error
// into a file.
class Game {
public:
    explicit Game(const std::vector<std::string>& args, const std::string& err_path) : err_path_(err_path) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(e, 2);
            close(fds[0]);
            close(fds[1]);
            std::vector<std::string> all = {RT_DIST_DIR "/rutline"};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~Game() {
        close_output();
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0 && out_ >= 0; }
    // Reads exactly n bytes; false at the end of the stream or when nothing
    // comes for 30 seconds.
    bool read_exact(void* buf, size_t n) {
        auto* p = (char*)buf;
        while (n) {
            pollfd pfd = {out_, POLLIN, 0};
            if (poll(&pfd, 1, 30000) <= 0) return false;
            ssize_t r = read(out_, p, n);
            if (r <= 0) return false;
            p += r;
            n -= (size_t)r;
        }
        return true;
    }
    // One line of the header, without its '\n'.
    bool read_line(std::string* line) {
        line->clear();
        for (char c; read_exact(&c, 1);) {
            if (c == '\n') return true;
            line->push_back(c);
            if (line->size() > 64) return false;
        }
        return false;
    }
    void close_output() {
        if (out_ >= 0) close(out_);
        out_ = -1;
    }
    // The exit status after waiting at most `seconds`; -1 when still running.
    int wait_exit(double seconds) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                reaped_ = true;
                status_ = status;
                return status;
            }
            if (Clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void terminate() { kill(pid_, SIGTERM); }
    std::string err() const { return testenv::read_file(err_path_); }
    pid_t pid() const { return pid_; }

private:
    std::string err_path_;
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

std::string run_text(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// The X id of the game's window titled "Rutline", looked for until it is
// found (a search fails while another program's window goes away under it);
// empty when it is not within `seconds`.
std::string game_window(const Game& g, double seconds) {
    const std::string cmd = "xdotool search --all --pid " + std::to_string(g.pid()) +
                            " --name '^Rutline$' 2>/dev/null | head -n 1";
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        std::string id = run_text(cmd);
        id.erase(id.find_last_not_of("\n") + 1);
        if (!id.empty() || Clock::now() > end) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

class GameRun : public ::testing::Test {
protected:
    void SetUp() override {
        testenv::set_env("XDG_DATA_HOME", user.path().c_str());
        testenv::set_env("RT_HOME", nullptr);
    }
    testenv::TempDir user, scratch;
};

struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// Settings that open the game in a 640 x 480 window rather than fullscreen.
// A fullscreen game that loses the focus to another window on the display
// (the other tests' games and windows share it) gives the desktop back and
// draws nothing until it is activated again, and its first activation holds
// frames back while it switches; the race runs on all the while, so which
// moment of it a frame showed would depend on the other windows and on the
// machine's load.  A window draws every frame: with --lock-fps 32, frame k
// shows the race k / 32 s (4 ticks) after the start.
void write_windowed_settings(const testenv::TempDir& user) {
    testenv::write_file(user.file("Rutline/config"), "video_mode=Windowed\nxres=640\nyres=480\n");
}

bool read_frame(Game& g, Frame* f) {
    std::string magic, size, maxval;
    if (!g.read_line(&magic) || magic != "P6") return false;
    if (!g.read_line(&size) || std::sscanf(size.c_str(), "%d %d", &f->width, &f->height) != 2) return false;
    if (!g.read_line(&maxval) || maxval != "255") return false;
    if (f->width <= 0 || f->height <= 0) return false;
    f->pixels.resize((size_t)f->width * (size_t)f->height * 3);
    return g.read_exact(f->pixels.data(), f->pixels.size());
}

TEST_F(GameRun, RecordsTheStartRaceInWholeFrames) {
    if (!have_display()) GTEST_SKIP() << "no display";
    write_windowed_settings(user);
    Game g({"--nosound", "--record-video", "--lock-fps", "32"}, scratch.file("err"));
    ASSERT_TRUE(g.started());

    Frame first;
    ASSERT_TRUE(read_frame(g, &first)) << g.err();

    // The window is titled "Rutline", has the settings' size and the frames
    // have it too.
    std::string id = game_window(g, 60);
    ASSERT_FALSE(id.empty()) << "no window titled Rutline";
    std::string geom = run_text("xdotool getwindowgeometry " + id);
    int ww = 0, wh = 0;
    const char* at = std::strstr(geom.c_str(), "Geometry: ");
    ASSERT_NE(at, nullptr) << geom;
    ASSERT_EQ(std::sscanf(at, "Geometry: %dx%d", &ww, &wh), 2);
    EXPECT_EQ(ww, 640);
    EXPECT_EQ(wh, 480);
    EXPECT_EQ(first.width, ww);
    EXPECT_EQ(first.height, wh);

    // Whole frames follow one another (their pace is the main loop's test,
    // on a clock of its own) up to the one of the race at 0.5 s.
    const int half_second = 16;
    Frame f;
    for (int i = 1; i <= half_second; ++i) {
        ASSERT_TRUE(read_frame(g, &f)) << "frame " << i << "\n" << g.err();
        EXPECT_EQ(f.width, first.width);
        EXPECT_EQ(f.height, first.height);
    }

    // The robot's helmet view at 0.5 s, its bike settled on the wheels and
    // waiting at the gate (which drops 13 to 15 s in): sky (blue the
    // strongest) along the top row, the ground (blue not the strongest)
    // along the bottom one.
    int sky = 0, ground = 0;
    const size_t row = (size_t)f.width * 3;
    for (int x = 0; x < f.width; ++x) {
        const uint8_t* top = &f.pixels[(size_t)x * 3];
        const uint8_t* bottom = &f.pixels[row * (size_t)(f.height - 1) + (size_t)x * 3];
        sky += top[2] >= top[0] && top[2] >= top[1];
        ground += bottom[2] < std::max(bottom[0], bottom[1]);
    }
    EXPECT_GT(sky, f.width * 9 / 10);
    EXPECT_GT(ground, f.width / 2);  // the bike's front may cover the middle

    // The reader goes away: the stream ends with a message, the game goes on.
    g.close_output();
    auto end = Clock::now() + std::chrono::seconds(20);
    while (g.err().find("Video stream ended") == std::string::npos && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(g.err().find("Video stream ended"), std::string::npos) << g.err();
    EXPECT_EQ(g.wait_exit(0.2), -1) << "the game ended with its video stream";
    g.terminate();
    int status = g.wait_exit(20);
    ASSERT_NE(status, -1) << "the game did not end after SIGTERM";
}

TEST_F(GameRun, DemoOfAnUnknownTrackKeepsTheStartTrack) {
    if (!have_display()) GTEST_SKIP() << "no display";
    std::string demo = scratch.file("far.rtdemo");
    testenv::write_file(demo, "RT04 1 0 2 1700\nnosuchtrack\ncrf250\n12\n");
    write_windowed_settings(user);
    Game g({"--nosound", "--record-video", "--lock-fps", "32", demo}, scratch.file("err"));
    ASSERT_TRUE(g.started());
    // The game runs on the start track behind the menu and says why the demo
    // plays nothing.
    Frame f;
    ASSERT_TRUE(read_frame(g, &f)) << g.err();
    EXPECT_NE(g.err().find("nosuchtrack"), std::string::npos) << g.err();
    EXPECT_EQ(g.err().find("Can't open '@nosuchtrack"), std::string::npos) << g.err();
    EXPECT_EQ(g.wait_exit(0.2), -1);
    // SIGTERM ends the game at the end of a frame, which a full video pipe
    // would hold up: the stream ends first.
    g.close_output();
    g.terminate();
    ASSERT_NE(g.wait_exit(20), -1) << "the game did not end after SIGTERM";
}

struct EarlyEnd {
    std::vector<std::string> args;
    bool empty_data;  // RT_HOME at an empty folder
    bool needs_display;
    int code;
    const char* message;
};

TEST_F(GameRun, StartUpEndsWithItsMessages) {
    const EarlyEnd cases[] = {
        {{"--nosound"}, true, false, 1, "No tracks found\n"},
        {{"--nosound", "--track", "nowhere"}, false, true, 1, "Can't open '@nowhere/terrain.hf'\n"},
        {{"--nosound", "--track=../brackmoor"}, false, false, 1, "Bad arg for --track\n"},
        {{"--bogus"}, false, false, 1, "bad option '--bogus'\n"},
        {{"--nosound", "--lock-fps"}, false, false, 1, "Bad arg for --lock-fps\n"},
        {{"a.rtdemo", "b.rtdemo"}, false, false, 1, "Too many files!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        if (c.needs_display && !have_display()) continue;
        testenv::TempDir empty;
        testenv::set_env("RT_HOME", c.empty_data ? empty.path().c_str() : nullptr);
        Game g(c.args, scratch.file("err"));
        ASSERT_TRUE(g.started());
        int status = g.wait_exit(60);
        ASSERT_NE(status, -1) << "still running";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
        EXPECT_NE(g.err().find(c.message), std::string::npos) << g.err();
        g.close_output();
    }
    testenv::set_env("RT_HOME", nullptr);
}

// SIGTERM, SIGINT and SIGHUP end a running game in order at the end of a
// frame: the learned lines (not with --nolearn) and the settings file are
// written, exit code 0.
TEST_F(GameRun, QuitSignalsEndTheGameInOrder) {
    if (!have_display()) GTEST_SKIP() << "no display";
    struct Case {
        int sig;
        bool learn;
    };
    for (Case c : {Case{SIGTERM, true}, Case{SIGINT, false}, Case{SIGHUP, true}}) {
        SCOPED_TRACE(c.sig);
        testenv::TempDir home;
        testenv::set_env("XDG_DATA_HOME", home.path().c_str());
        write_windowed_settings(home);
        std::vector<std::string> args = {"--nosound", "--record-video", "--lock-fps", "32"};
        if (!c.learn) args.push_back("--nolearn");
        Game g(args, scratch.file("err"));
        testenv::set_env("XDG_DATA_HOME", user.path().c_str());
        ASSERT_TRUE(g.started());
        // A first frame: the main loop runs. The stream then ends, so that
        // the game never waits for a reader.
        Frame f;
        ASSERT_TRUE(read_frame(g, &f)) << g.err();
        g.close_output();
        ASSERT_EQ(kill(g.pid(), c.sig), 0);
        int status = g.wait_exit(120);
        ASSERT_NE(status, -1) << "still running\n" << g.err();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << g.err();
        EXPECT_EQ(WEXITSTATUS(status), 0) << g.err();
        std::string dir = home.path() + "/Rutline/";
        // The settings written at the end, not only the ones put there.
        EXPECT_NE(testenv::read_file(dir + "config").find("\nlaps="), std::string::npos);
        bool lines = false;
        for (const char* name : {"lines_novice", "lines_amateur", "lines_expert"})
            lines |= testenv::file_exists(dir + "brackmoor/" + name);
        EXPECT_EQ(lines, c.learn);
    }
}

// A FIFO at the settings file's name is read as no settings, at once, and
// the settings written at the end do not replace it: the game starts, ends
// on SIGTERM with exit code 0, and leaves the FIFO as it was.
TEST_F(GameRun, FifoAtTheSettingsFileNeitherHoldsNorEndsTheGame) {
    if (!have_display()) GTEST_SKIP() << "no display";
    std::string config = user.file("Rutline/config");
    testenv::make_not_a_file(config, testenv::NotAFile::Fifo);
    // The game opens fullscreen here, without settings, and draws no frames
    // once another window on the display takes its focus: its window, which
    // opens after the settings are read, tells that it started.
    Game g({"--nosound", "--lock-fps", "32"}, scratch.file("err"));
    ASSERT_TRUE(g.started());
    ASSERT_FALSE(game_window(g, 60).empty()) << g.err();
    EXPECT_EQ(g.wait_exit(0.2), -1) << g.err();
    g.terminate();
    int status = g.wait_exit(120);
    ASSERT_NE(status, -1) << "still running\n" << g.err();
    ASSERT_TRUE(WIFEXITED(status)) << g.err();
    EXPECT_EQ(WEXITSTATUS(status), 0) << g.err();
    EXPECT_TRUE(testenv::is_not_a_file(config, testenv::NotAFile::Fifo));
}

// A start track that cannot be loaded ends the game with exit code 1 after
// the window is closed and its thread has ended, so that nothing of the
// program is torn down under that thread (the sanitizer build checks it).
TEST_F(GameRun, TrackThatCannotLoadClosesTheWindowFirst) {
    if (!have_display()) GTEST_SKIP() << "no display";
    std::string log = scratch.file("vekt.log");
    testenv::set_env("VEKT_LOGFILE", log.c_str());
    Game g({"--nosound", "--track", "nowhere"}, scratch.file("err"));
    testenv::set_env("VEKT_LOGFILE", nullptr);
    ASSERT_TRUE(g.started());
    int status = g.wait_exit(120);
    ASSERT_NE(status, -1) << "still running";
    ASSERT_TRUE(WIFEXITED(status)) << g.err();
    EXPECT_EQ(WEXITSTATUS(status), 1) << g.err();
    EXPECT_NE(g.err().find("Can't open '@nowhere/terrain.hf'"), std::string::npos) << g.err();
    EXPECT_NE(testenv::read_file(log).find("Message processing thread done\n"), std::string::npos)
        << testenv::read_file(log);
    EXPECT_EQ(g.err().find("AddressSanitizer"), std::string::npos) << g.err();
}

// Without any display the window cannot open: one line says so and the game
// ends with exit code 1 instead of drawing where nobody sees it.
TEST_F(GameRun, NoDisplayEndsWithItsLine) {
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    std::vector<std::pair<std::string, bool>> saved;
    for (const char* n : names) {
        const char* v = std::getenv(n);
        saved.emplace_back(v ? v : "", v != nullptr);
        testenv::set_env(n, nullptr);
    }
    Game g({"--nosound"}, scratch.file("err"));
    for (size_t i = 0; i < saved.size(); i++)
        testenv::set_env(names[i], saved[i].second ? saved[i].first.c_str() : nullptr);
    ASSERT_TRUE(g.started());
    int status = g.wait_exit(120);
    ASSERT_NE(status, -1) << "still running\n" << g.err();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(g.err().find("No display found"), std::string::npos) << g.err();
    EXPECT_FALSE(testenv::file_exists(user.path() + "/Rutline/config"));
}

TEST_F(GameRun, OpenHomeShowsTheUserFolderAndEnds) {
    // A stand-in for the desktop's folder opener records what it was asked.
    std::string bin = scratch.file("bin"), log = scratch.file("opened");
    testenv::write_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + log + ".tmp' && mv '" + log +
                                               ".tmp' '" + log + "'\n");
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    std::string saved = path ? path : "";
    testenv::set_env("PATH", (bin + ":/usr/bin:/bin").c_str());
    Game g({"--open-home", "--bogus"}, scratch.file("err"));
    testenv::set_env("PATH", saved.c_str());
    ASSERT_TRUE(g.started());
    int status = g.wait_exit(60);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);  // it ends before the bad option is seen
    for (int i = 0; i < 500 && !testenv::file_exists(log); i++) usleep(10000);
    EXPECT_EQ(testenv::read_file(log), user.path() + "/Rutline/");
}

}  // namespace
