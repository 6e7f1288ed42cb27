/*
 * Checks the option reader, the log, the clock helpers, the mutex, the growing array and the
 * message text of the platform layer. Options and log settings come from environment variables and
 * are remembered inside the library, so a changed variable takes effect after the matching reset.
 * The log opens at its first entry rather than at the reset, and the tests then read the file back
 * as text. Tests outside the fixture call their helpers directly and share no state with it.
 */
#include "platform/vekt_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/testenv.h"

namespace {

// Each test gets its own log file and options text.
class VektLogTest : public ::testing::Test {
protected:
    testenv::TempDir dir;
    // Must stay below dir: members are initialised in order of declaration, and this initializer
    // calls dir.file.
    std::string log_path = dir.file("lib.log");
    // Drops what an earlier test left cached before naming the new file. Setting the variable last
    // is enough, because it is looked at when the first entry is written.
    void SetUp() override {
        vekt_log_reset();
        vekt_options_reset();
        testenv::set_env("VEKT_LOGFILE", log_path.c_str());
    }
    void TearDown() override {
        vekt_log_reset();
        vekt_options_reset();
        testenv::set_env("VEKT_LOGFILE", nullptr);
        testenv::set_env("VEKT_OPTIONS", nullptr);
    }
    // The reset has to follow the change, since the option text is read once and then kept;
    // without it a second call in the same test would still see the old text.
    void options(const char* text) {
        testenv::set_env("VEKT_OPTIONS", text);
        vekt_options_reset();
    }
    std::string log_text() { return testenv::read_file(log_path); }
};

TEST_F(VektLogTest, BoolOptions) {
    options("[dsnd:off][waveout:yes][threaded:Off][x:on][y:no][z:maybe][dsnd:on][long:yes ]");
    struct Case { const char* name; int def; int want; bool logged; };
    const Case cases[] = {
        {"dsnd", 1, 0, false},      // the first occurrence counts
        {"waveout", 0, 1, false},
        {"threaded", 1, 1, true},   // case-sensitive: "Off" is not understood
        {"x", 0, 1, false},
        {"y", 1, 0, false},
        {"z", 0, 0, true},
        {"long", 0, 0, true},       // no blanks allowed before ']'
        {"absent", 1, 1, false},
        {"absent", 0, 0, false},
    };
    // A plain path is overwritten when the log opens, but a case that logs nothing never opens it.
    // Emptying the file by hand keeps the message of the previous case from being counted for this
    // one.
    for (const Case& c : cases) {
        vekt_log_reset();
        testenv::write_file(log_path, "");
        // A value that is not understood gives the default back: "Off" for threaded returns 1
        // because the default is 1.
        EXPECT_EQ(vekt_option_bool(c.name, c.def), c.want) << c.name;
        bool logged = log_text().find("unrecognized setting for " + std::string(c.name) + "\n") != std::string::npos;
        EXPECT_EQ(logged, c.logged) << c.name;
    }
}

TEST_F(VektLogTest, IntOptions) {
    // A number is read from its leading characters, so "11025Hz" gives 11025, and a blank or plus
    // sign in front is accepted. Text without a digit ("fast", nothing, a lone "-") gives the
    // default and a log line. Too large a number is held at 2147483647 without a log line.
    options("[sound-rate:11025Hz][sound-mixahead:fast][a: -42][b:+7][c:][d:99999999999999][e:-]");
    struct Case { const char* name; int def; int want; bool logged; };
    const Case cases[] = {
        {"sound-rate", 22050, 11025, false},
        {"sound-mixahead", 125, 125, true},
        {"a", 0, -42, false},
        {"b", 0, 7, false},
        {"c", 3, 3, true},
        {"d", 0, 2147483647, false},
        {"e", 5, 5, true},
        {"sound-channels", 16, 16, false},
    };
    for (const Case& c : cases) {
        vekt_log_reset();
        testenv::write_file(log_path, "");
        EXPECT_EQ(vekt_option_int(c.name, c.def), c.want) << c.name;
        bool logged = log_text().find("unrecognized setting for " + std::string(c.name)) != std::string::npos;
        EXPECT_EQ(logged, c.logged) << c.name;
    }
}

// The option text holds 60 letters while the lookup asks for 70, so a match shows that the
// requested name is shortened before it is compared.
TEST_F(VektLogTest, OptionNameCutAtSixtyCharacters) {
    std::string name(70, 'n');
    options(("[" + name.substr(0, 60) + ":yes]").c_str());
    EXPECT_EQ(vekt_option_bool(name.c_str(), 0), 1);
}

TEST_F(VektLogTest, OptionsReadOnce) {
    options("[threaded:no]");
    EXPECT_EQ(vekt_option_bool("threaded", 1), 0);
    // Changed without a reset on purpose: the answer must still come from the first text.
    testenv::set_env("VEKT_OPTIONS", "[threaded:yes]");
    EXPECT_EQ(vekt_option_bool("threaded", 1), 0);
}

TEST_F(VektLogTest, FileModes) {
    // ">>" keeps the old contents, while ">" and a bare path start the file anew. The marker is
    // not part of the file name, which is why the opening line is expected to quote the bare path
    // in each case.
    struct Case { std::string value; bool append; };
    const Case cases[] = {
        {">>" + log_path, true},
        {">" + log_path, false},
        {log_path, false},
    };
    for (const Case& c : cases) {
        testenv::write_file(log_path, "old line\n");
        vekt_log_reset();
        testenv::set_env("VEKT_LOGFILE", c.value.c_str());
        EXPECT_EQ(vekt_log("entry %d\n", 1), 0);
        std::string text = log_text();
        // rfind with position 0 can match at the very start alone, so this asks whether the old
        // line is still first.
        EXPECT_EQ(text.rfind("old line\n", 0) == 0, c.append) << c.value;
        EXPECT_NE(text.find("] Logfile \"" + log_path + "\" opened\n"), std::string::npos) << text;
        EXPECT_NE(text.find("] VEKT 0.31\n"), std::string::npos);
        // The entry that opened the log is kept as well.
        EXPECT_NE(text.find("] entry 1\n"), std::string::npos);
    }
}

TEST_F(VektLogTest, NoLogWithoutVariableOrFile) {
    testenv::set_env("VEKT_LOGFILE", nullptr);
    EXPECT_EQ(vekt_log("nothing\n"), 0);
    // Forgets the outcome of the missing variable, so that the next call tries the new path and
    // fails on its directory instead.
    vekt_log_reset();
    testenv::set_env("VEKT_LOGFILE", dir.file("missing/dir/lib.log").c_str());
    EXPECT_EQ(vekt_log("nothing\n"), 0);
    // Once silenced, the log stays silent even when the file becomes possible.
    testenv::write_file(dir.file("missing/dir/x"), "");
    EXPECT_EQ(vekt_log("nothing\n"), 0);
    EXPECT_FALSE(testenv::file_exists(dir.file("missing/dir/lib.log")));
}

TEST_F(VektLogTest, EntriesAndErrorLine) {
    vekt_log("a=%d\n", 5);
    vekt_error("Can't create thread!\n");
    std::string text = log_text();
    EXPECT_NE(text.find("] a=5\n"), std::string::npos);
    EXPECT_NE(text.find("] Error: Can't create thread!\n\n"), std::string::npos);
    // Every line starts with a time prefix.
    size_t lines = 0, prefixed = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        // The error entry ends with an extra empty line, which carries no prefix and is left out
        // of both counts.
        if (!line.empty()) {
            lines++;
            if (line[0] == '[' && line.find("] ") != std::string::npos) prefixed++;
        }
        at = end + 1;
    }
    // Two lines come from opening the log (file name and version), one from the entry and one from
    // the error.
    EXPECT_EQ(lines, 4u);
    EXPECT_EQ(prefixed, lines);
}

// The game, window and audio threads all log; the first entries of several
// threads at once open the file once and lose nothing (the parts of entries
// written at the same time may interleave).
TEST_F(VektLogTest, ThreadsLoggingFirstOpenTheFileOnce) {
    // Repeated because a race at opening shows up in some runs and not in others. Each round
    // reopens the bare path and so overwrites the file, which leaves the entries of this round
    // alone to be counted.
    for (int round = 0; round < 20; round++) {
        vekt_log_reset();
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; i++) threads.emplace_back([i] { vekt_log("thread %d\n", i); });
        for (std::thread& t : threads) t.join();
        std::string text = log_text();
        size_t banners = 0;
        for (size_t at = text.find("VEKT 0.31\n"); at != std::string::npos; at = text.find("VEKT 0.31\n", at + 1))
            banners++;
        ASSERT_EQ(banners, 1u) << text;
        // The search leaves out the "] " before the text, because another thread may write between
        // the prefix and the message.
        for (int i = 0; i < 8; i++)
            ASSERT_NE(text.find("thread " + std::to_string(i) + "\n"), std::string::npos) << text;
    }
}

// Hundredths are cut, not rounded: 999000 microseconds give 99 and 9000 give 00. 3725 seconds are
// 1 hour, 2 minutes and 5 seconds.
TEST(VektTime, Prefix) {
    struct Case { int sec, usec; const char* want; };
    const Case cases[] = {
        {3725, 430000, "[1:02:05.43] "},
        {0, 0, "[0:00:00.00] "},
        {90000, 999000, "[25:00:00.99] "},  // hours do not wrap at 24
        {59, 9000, "[0:00:59.00] "},
    };
    for (const Case& c : cases) {
        char buf[64];
        vekt_log_prefix(buf, sizeof buf, c.sec, c.usec);
        EXPECT_STREQ(buf, c.want);
    }
}

TEST(VektTime, FromMillisecondsAndOrder) {
    int s, u;
    vekt_time_from_ms(3725430, &s, &u);
    EXPECT_EQ(s, 3725);
    EXPECT_EQ(u, 430000);
    // The largest 32-bit count, 4294967295 ms, must be split as an unsigned number; read as signed
    // it would be -1.
    vekt_time_from_ms(0xFFFFFFFFu, &s, &u);
    EXPECT_EQ(s, 4294967);
    EXPECT_EQ(u, 295000);
    // Seconds decide first and microseconds break a tie. Equal times are not later than each
    // other.
    EXPECT_TRUE(vekt_time_later(5, 10, 5, 4));
    EXPECT_TRUE(vekt_time_later(6, 0, 5, 999000));
    EXPECT_FALSE(vekt_time_later(5, 4, 5, 4));
    EXPECT_FALSE(vekt_time_later(4, 999000, 5, 0));

    int s1, u1, s2, u2;
    EXPECT_EQ(vekt_time(&s1, &u1), 1);
    EXPECT_EQ(u1 % 1000, 0);
    vekt_time(&s2, &u2);
    EXPECT_FALSE(vekt_time_later(s1, u1, s2, u2));
}

TEST(VektMutex, ExcludesOtherThreads) {
    VektMutex m = vekt_mutex_create();
    ASSERT_NE(m, nullptr);
    // A plain int on purpose: without exclusion, increments of the two threads could overwrite
    // each other and the sum could fall short of 40000.
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; i++) {
            ASSERT_EQ(vekt_mutex_lock(m), 1);
            counter++;
            vekt_mutex_unlock(m);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
    vekt_mutex_destroy(m);
    EXPECT_EQ(vekt_mutex_lock(nullptr), 0);
}

TEST(VektArray, AppendDoublesAndZeroFills) {
    VektArray a;
    ASSERT_EQ(vekt_array_init(&a, sizeof(int), 2), 1);
    for (int i = 0; i < 5; i++) ASSERT_EQ(vekt_array_append(&a, &i), 1);
    EXPECT_EQ(a.count, 5u);
    // Capacity goes 2, 4, 8: the third and the fifth append each find the array full.
    EXPECT_EQ(a.capacity, 8u);
    ASSERT_EQ(vekt_array_append(&a, nullptr), 1);
    const int* v = static_cast<const int*>(a.items);
    for (int i = 0; i < 5; i++) EXPECT_EQ(v[i], i);
    EXPECT_EQ(v[5], 0);
    vekt_array_shrink(&a);
    EXPECT_EQ(a.capacity, 6u);
    vekt_array_free(&a);

    // A start capacity of 0 cannot be doubled, so the first append takes room for 16 items. "ab"
    // with its terminator fills exactly one item of 3 bytes.
    ASSERT_EQ(vekt_array_init(&a, 3, 0), 1);
    ASSERT_EQ(vekt_array_append(&a, "ab"), 1);
    EXPECT_EQ(a.capacity, 16u);
    EXPECT_STREQ(static_cast<const char*>(a.items), "ab");
    vekt_array_free(&a);
}

TEST(VektMessage, TextCutAt1023Characters) {
    std::string long_text(1500, 'x');
    // The formatter is given no size, so the caller's buffer must hold 1023 characters and the
    // terminator.
    char buf[1024];
    vekt_message_format(buf, "%s", long_text.c_str());
    EXPECT_EQ(std::string(buf), long_text.substr(0, 1023));
    vekt_message_format(buf, "Out of %s memory", "virtual");
    EXPECT_STREQ(buf, "Out of virtual memory");
}

// Without a display the box is standard error alone, which never blocks.
TEST(VektMessage, BoxWithoutDisplayGoesToStandardError) {
    // Copied into strings because the pointers from getenv may not outlive the changes to the
    // variables below.
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    std::string wayland = getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "";
    testenv::set_env("DISPLAY", nullptr);
    testenv::set_env("WAYLAND_DISPLAY", nullptr);
    std::string long_text(1500, 'y');
    ::testing::internal::CaptureStderr();
    vekt_message_box("Error", "%s", long_text.c_str());
    vekt_message_box("Error", "Out of virtual memory");
    std::string err = ::testing::internal::GetCapturedStderr();
    if (!display.empty()) testenv::set_env("DISPLAY", display.c_str());
    if (!wayland.empty()) testenv::set_env("WAYLAND_DISPLAY", wayland.c_str());
    EXPECT_NE(err.find("Error: " + long_text.substr(0, 1023) + "\n"), std::string::npos);
    // A run of 1024 letters would mean that the box cut its text later than the formatter does.
    EXPECT_EQ(err.find(long_text.substr(0, 1024)), std::string::npos);
    EXPECT_NE(err.find("Error: Out of virtual memory\n"), std::string::npos);
}

}  // namespace
