#include "resources/fs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/testenv.h"

namespace {

// Two search folders in a temporary folder: the user folder U (under
// XDG_DATA_HOME) and the second folder H (RT_HOME).
class FsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testenv::set_env("XDG_DATA_HOME", tmp.file("xdg").c_str());
        testenv::set_env("RT_HOME", tmp.file("home").c_str());
        const char* h = std::getenv("HOME");
        saved_home = h ? h : "";
        fs_reset();
        user = tmp.file("xdg/Rutline/");
        home = tmp.file("home/");
    }
    void TearDown() override {
        testenv::set_env("HOME", saved_home.empty() ? nullptr : saved_home.c_str());
        fs_reset();
    }

    // Reads a whole stream opened by path; "<none>" when it does not open.
    static std::string slurp(const char* path) {
        Stream* s = stream_open(path, "rb");
        if (!s) return "<none>";
        std::string out;
        char buf[1000];
        size_t got;
        while ((got = stream_read(s, buf, sizeof buf)) > 0) out.append(buf, got);
        stream_close(s);
        return out;
    }
    std::string gz(const std::string& bytes) {
        std::string in = tmp.file("gz-work/in");
        testenv::write_file(in, bytes);
        EXPECT_EQ(std::system(("gzip -n -f '" + in + "'").c_str()), 0);
        return testenv::read_file(in + ".gz");
    }
    static std::string saf(const std::vector<std::pair<std::string, std::string>>& members) {
        std::string header, data;
        for (const auto& m : members) {
            header += std::to_string(m.second.size()) + " " + m.first + "\n";
            data += m.second;
        }
        return header + "-\n" + data;
    }
    static std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const char** p = fs_list_names(); p && *p; p++) out.push_back(*p);
        return out;
    }

    testenv::TempDir tmp;
    std::string user, home, saved_home;
};

TEST_F(FsTest, SearchFoldersFromEnvironment) {
    ASSERT_EQ(fs_search_dir_count(), 2);
    EXPECT_EQ(std::string(fs_search_dir(0)), user);
    EXPECT_EQ(std::string(fs_search_dir(1)), home);
    EXPECT_EQ(fs_search_dir(2), nullptr);
    EXPECT_EQ(fs_search_dir(-1), nullptr);

    // Backslashes and a trailing backslash: '/' separators, one trailing '/'.
    testenv::set_env("RT_HOME", (tmp.path() + "\\data\\\\sub\\").c_str());
    fs_reset();
    EXPECT_EQ(std::string(fs_search_dir(1)), tmp.path() + "/data/sub/");

    // Without RT_HOME the program's own folder is searched.
    testenv::set_env("RT_HOME", nullptr);
    fs_reset();
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string dir(exe, size_t(n));
    dir.resize(dir.rfind('/') + 1);
    ASSERT_EQ(fs_search_dir_count(), 2);
    EXPECT_EQ(std::string(fs_search_dir(1)), dir);
}

TEST_F(FsTest, PathJoin) {
    struct Case { const char* a; const char* b; const char* want; };
    const Case cases[] = {
        {"a/", "/b", "a/b"}, {"C:\\x\\\\y\\", "z", "C:/x/y/z"}, {"", "", ""}, {"//", "", "/"}, {"a", "b//c", "ab/c"},
    };
    for (const Case& c : cases) {
        char* p = fs_path_join(c.a, c.b);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p, c.want) << c.a << " + " << c.b;
        std::free(p);
    }
    EXPECT_EQ(fs_path_join(nullptr, "b"), nullptr);
    EXPECT_EQ(fs_path_join("a", nullptr), nullptr);
}

TEST_F(FsTest, DataPathTable) {
    testenv::write_file(user + "both", "user copy");
    testenv::write_file(home + "both", "home copy");
    testenv::write_file(home + "only-home/file", "home file");
    testenv::write_file(home + "packed.gz", gz("was compressed"));
    testenv::write_file(home + "dir\\name", "literal backslash in a name");  // never reached
    testenv::write_file(home + "sub/deep", "deep");
    // Archives: a member that also exists loose in the second folder, a
    // gzip member, and a name present both plain and as ".gz".
    testenv::write_file(user + "a.saf", saf({{"shadowed", "from archive"},
                                             {"member.txt.gz", gz("gzip member")},
                                             {"twice", "plain member"},
                                             {"twice.gz", gz("gzip twin")},
                                             {"arch//only", "archive only"}}));
    testenv::write_file(home + "shadowed", "loose wins");
    testenv::write_file(home + "b.saf", saf({{"arch/only", "later archive"}, {"b-only", "b"}}));

    struct Case { const char* path; const char* want; };
    const Case cases[] = {
        {"@both", "user copy"},
        {"@only-home/file", "home file"},
        {"@only-home\\file", "home file"},   // a backslash is a separator
        {"@only-home//file", "home file"},
        {"@packed", "was compressed"},       // ".gz" retry in a folder
        {"@member.txt", "gzip member"},      // archive member as gzip data
        {"@twice", "plain member"},          // the plain name wins over ".gz"
        {"@shadowed", "loose wins"},         // loose file before any archive member
        {"@arch/only", "archive only"},      // the earlier archive wins; doubled '/' indexed as one
        {"@b-only", "b"},
        {"@sub/deep", "deep"},
        {"@dir\\name", "<none>"},          // read as dir/name, not as the odd file name
        {"@missing", "<none>"},
        {"@", "<none>"},
        {"@sub", "<none>"},                  // a folder is not a file
        {"@../home/both", "<none>"},         // no way out of the data folders
        {"@sub/../both", "<none>"},
        {"@sub/..", "<none>"},
        {"@/etc/passwd", "<none>"},
        {"@\\etc\\passwd", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(slurp(c.path), c.want) << c.path;

    // A dot-dot inside a name is only a name.
    testenv::write_file(home + "a..b", "dots");
    EXPECT_EQ(slurp("@a..b"), "dots");

    // A path that does not fit the path buffer fails instead of being cut.
    std::string deep = "@" + std::string(600, 'x');
    EXPECT_EQ(slurp(deep.c_str()), "<none>");
    std::string cut;  // user + cut is 512 bytes; its first 511 name a file
    while (user.size() + cut.size() < 512) cut += cut.size() % 100 == 99 ? '/' : 'y';
    ASSERT_NE(cut.back(), '/');
    ASSERT_NE(cut[cut.size() - 2], '/');
    testenv::write_file(user + cut.substr(0, cut.size() - 1), "cut short");
    EXPECT_EQ(slurp(("@" + cut).c_str()), "<none>");

    // Plain paths are opened as they are.
    EXPECT_EQ(slurp((home + "both").c_str()), "home copy");
    EXPECT_EQ(slurp((home + "packed").c_str()), "was compressed");
}

TEST_F(FsTest, WritesLandInTheUserFolderWithParents) {
    testenv::write_file(home + "tracks/t1/billboards", "old");
    Stream* s = stream_open("@tracks/t1/billboards", "wb");
    ASSERT_NE(s, nullptr);
    stream_printf(s, "new");
    EXPECT_EQ(stream_close(s), 1);
    EXPECT_EQ(testenv::read_file(user + "tracks/t1/billboards"), "new");
    EXPECT_EQ(testenv::read_file(home + "tracks/t1/billboards"), "old");
    EXPECT_EQ(slurp("@tracks/t1/billboards"), "new");

    // A write never falls back to an archive member: here neither folder
    // can take the file (a plain file stands where a folder would have to be).
    testenv::write_file(tmp.file("blocker"), "not a folder");
    testenv::set_env("XDG_DATA_HOME", tmp.file("blocker").c_str());
    testenv::write_file(home + "ro", "a file named like the folder");
    testenv::write_file(home + "w.saf", saf({{"ro/member", "x"}}));
    fs_reset();
    EXPECT_EQ(stream_open("@ro/member", "wb"), nullptr);
    EXPECT_EQ(slurp("@ro/member"), "x");
}

TEST_F(FsTest, NameListSortedUniqueRegularFilesOnly) {
    testenv::write_file(user + "b", "1");
    testenv::write_file(home + "b", "2");
    testenv::write_file(home + "a/terrain.hf", "3");
    testenv::write_file(home + "C", "4");
    testenv::write_file(home + "p.saf", saf({{"b", "5"}, {"z/m", "6"}}));
    testenv::write_file(tmp.file("outside/secret"), "7");
    // A link to a file is listed; a link to a folder (here a loop back up
    // and one to outside) is not followed.
    ASSERT_EQ(symlink((home + "C").c_str(), (home + "link-to-C").c_str()), 0);
    ASSERT_EQ(symlink(home.c_str(), (home + "a/loop").c_str()), 0);
    ASSERT_EQ(symlink(tmp.file("outside").c_str(), (home + "out").c_str()), 0);
    ASSERT_EQ(mkfifo((home + "fifo").c_str(), 0644), 0);
    std::vector<std::string> want = {"C", "a/terrain.hf", "b", "link-to-C", "p.saf", "z/m"};
    EXPECT_EQ(names(), want);
    // The index is built once: files added later are found only in the folders.
    testenv::write_file(home + "later", "8");
    EXPECT_EQ(names(), want);
    EXPECT_EQ(slurp("@later"), "8");
}

TEST_F(FsTest, BackupsKeepTheOldFile) {
    std::string path = user + "lines_expert";
    // An old file over 64 KiB: the copy spans several chunks.
    std::string old(200000, '\0');
    for (size_t i = 0; i < old.size(); i++) old[i] = char(i * 7 + i / 1000);
    testenv::write_file(path, old);
    testenv::write_file(path + ".~1~", "backup 1");
    testenv::write_file(path + ".~3~", "backup 3");
    Stream* s = stream_open("@lines_expert", "~wb");
    ASSERT_NE(s, nullptr);
    stream_printf(s, "ct03 1\n");
    EXPECT_EQ(stream_close(s), 1);
    EXPECT_EQ(testenv::read_file(path + ".~2~"), old);
    EXPECT_EQ(testenv::read_file(path + ".~1~"), "backup 1");
    EXPECT_EQ(testenv::read_file(path + ".~3~"), "backup 3");
    EXPECT_EQ(testenv::read_file(path), "ct03 1\n");

    // Next one goes to 4; a new file needs no backup.
    s = stream_open(path.c_str(), "~wb");
    ASSERT_NE(s, nullptr);
    stream_close(s);
    EXPECT_EQ(testenv::read_file(path + ".~4~"), "ct03 1\n");
    // A dangling link holds its number too; the backup goes past it and
    // nothing is written through the link.
    ASSERT_EQ(symlink((user + "nowhere").c_str(), (path + ".~5~").c_str()), 0);
    s = stream_open(path.c_str(), "~wb");
    ASSERT_NE(s, nullptr);
    stream_printf(s, "third");
    EXPECT_EQ(stream_close(s), 1);
    EXPECT_TRUE(testenv::file_exists(path + ".~6~"));
    EXPECT_EQ(testenv::read_file(path + ".~6~"), "");
    EXPECT_FALSE(testenv::file_exists(user + "nowhere"));
    EXPECT_EQ(testenv::read_file(path), "third");
    s = stream_open((user + "new/file").c_str(), "~wb");
    ASSERT_NE(s, nullptr);
    stream_close(s);
    EXPECT_FALSE(testenv::file_exists(user + "new/file.~1~"));

    // An old file that exists but cannot be read: no backup, no overwrite.
    if (geteuid() != 0) {
        std::string locked = user + "locked";
        testenv::write_file(locked, "keep me");
        chmod(locked.c_str(), 0200);
        EXPECT_EQ(stream_open(locked.c_str(), "~wb"), nullptr);
        chmod(locked.c_str(), 0644);
        EXPECT_EQ(testenv::read_file(locked), "keep me");
    }
    // A "~" path over 1000 bytes fails.
    EXPECT_EQ(stream_open((user + std::string(1001, 'q')).c_str(), "~wb"), nullptr);
}

TEST_F(FsTest, OpenHomeCreatesTheUserFolderAndShowsIt) {
    std::string bin = tmp.file("bin"), log = tmp.file("xdg-open.log");
    testenv::write_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + log + ".tmp' && mv '" + log + ".tmp' '" + log + "'\n");
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    std::string saved_path = path ? path : "";
    testenv::set_env("PATH", (bin + ":/usr/bin:/bin").c_str());
    ASSERT_FALSE(testenv::file_exists(user));
    fs_open_home();
    testenv::set_env("PATH", saved_path.c_str());
    struct stat st;
    ASSERT_EQ(stat(user.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    for (int i = 0; i < 500 && !testenv::file_exists(log); i++) usleep(10000);
    EXPECT_EQ(testenv::read_file(log), user);
}

TEST_F(FsTest, AllBackupNumbersTakenFailsTheOpen) {
    std::string path = user + "statues";
    testenv::write_file(path, "old statues");
    for (int n = 1; n <= 9999; n++) {
        // Empty files are enough: existence is what counts.
        FILE* f = std::fopen((path + ".~" + std::to_string(n) + "~").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_EQ(stream_open("@statues", "~wb"), nullptr);
    EXPECT_EQ(testenv::read_file(path), "old statues");
    EXPECT_FALSE(testenv::file_exists(path + ".~10000~"));
    // Nor does the write go to the second folder, where the user folder's
    // copy would hide it.
    EXPECT_FALSE(testenv::file_exists(home + "statues"));
}

// The temporary files left in a folder (names with ".tmp." in them).
std::vector<std::string> temporaries(const std::string& folder) {
    std::vector<std::string> out;
    for (const std::string& n : testenv::list_dir(folder))
        if (n.find(".tmp.") != std::string::npos) out.push_back(n);
    return out;
}

TEST_F(FsTest, NewVersionReplacesTheOldFileOnlyWhenWrittenInFull) {
    const std::string path = user + "statues";
    for (const char* mode : {"~wb", "=wb"}) {
        SCOPED_TRACE(mode);
        std::filesystem::remove_all(user);
        testenv::write_file(path, "old statues\n");
        Stream* s = stream_open("@statues", mode);
        ASSERT_NE(s, nullptr);
        stream_printf(s, "new statues\n");
        stream_flush(s);
        EXPECT_EQ(testenv::read_file(path), "old statues\n");  // untouched while writing
        EXPECT_EQ(stream_close(s), 1);
        EXPECT_EQ(testenv::read_file(path), "new statues\n");
        EXPECT_EQ(testenv::file_exists(path + ".~1~"), mode[0] == '~');
        EXPECT_TRUE(temporaries(user).empty());

        // A disk that fills up, and a writer that gives up, keep the old file;
        // a file that did not exist before does not appear.
        const std::string big(20000, 'b');
        {
            testenv::FileSizeLimit full(4096);
            for (const std::string& p : {path, user + "fresh"}) {
                s = stream_open(p.c_str(), mode);
                ASSERT_NE(s, nullptr) << p;
                stream_write(s, big.data(), big.size());
                EXPECT_EQ(stream_close(s), 0) << p;
            }
        }
        s = stream_open(path.c_str(), mode);
        ASSERT_NE(s, nullptr);
        stream_printf(s, "given up");
        stream_discard(s);
        EXPECT_EQ(testenv::read_file(path), "new statues\n");
        EXPECT_FALSE(testenv::file_exists(user + "fresh"));
        EXPECT_TRUE(temporaries(user).empty());
    }
    // Only whole writes take '='.
    EXPECT_EQ(stream_open(path.c_str(), "=rb"), nullptr);
}

TEST_F(FsTest, KilledWriterLeavesTheOldFileWhole) {
    const std::string path = user + "shading.ppm";
    std::string old(1000, '\0');
    for (size_t i = 0; i < old.size(); i++) old[i] = char(i * 13);
    for (const char* mode : {"~wb", "=wb"}) {
        SCOPED_TRACE(mode);
        std::filesystem::remove_all(user);
        testenv::write_file(path, old);
        // Killed with 8192 of 40000 new bytes written.
        EXPECT_TRUE(testenv::kill_in_write_past(8192, [&] {
            Stream* s = stream_open("@shading.ppm", mode);
            if (!s) return;
            std::string big(40000, 'n');
            stream_write(s, big.data(), big.size());
            stream_close(s);
        }));
        EXPECT_EQ(testenv::read_file(path), old);
        if (mode[0] == '~') {
            EXPECT_EQ(testenv::read_file(path + ".~1~"), old);
        }
        // What the killed writer left behind does not stand in the next one's way.
        Stream* s = stream_open("@shading.ppm", mode);
        ASSERT_NE(s, nullptr);
        stream_printf(s, "next");
        EXPECT_EQ(stream_close(s), 1);
        EXPECT_EQ(testenv::read_file(path), "next");
    }
}

// A FIFO, a folder or a device where a file is looked for is refused at
// once, for reading and writing, as a file that cannot be opened: a read of
// a data path goes on to the next folder, a write fails and leaves it as it
// was.  (An open that waits on the FIFO hangs here until the test's timeout.)
TEST_F(FsTest, OnlyRegularFilesOpen) {
    for (testenv::NotAFile kind : testenv::NOT_A_FILE) {
        SCOPED_TRACE(testenv::not_a_file_name(kind));
        std::filesystem::remove_all(user);
        std::filesystem::remove_all(home);
        fs_reset();
        testenv::write_file(home + "a.saf", saf({{"member", "from the archive"}}));
        const std::string odd = user + "odd";
        testenv::make_not_a_file(odd, kind);
        testenv::write_file(home + "odd", "second folder");
        ASSERT_EQ(names(), (std::vector<std::string>{"a.saf", "member", "odd"}));  // the scan skips it
        // An archive that became something else after the index was built.
        testenv::make_not_a_file(home + "a.saf", kind);

        EXPECT_EQ(slurp("@odd"), "second folder");
        EXPECT_EQ(slurp(odd.c_str()), "<none>");
        EXPECT_EQ(slurp("@member"), "<none>");
        for (const char* mode : {"wb", "ab", "r+b", "~wb", "=wb", "~ab"}) {
            EXPECT_EQ(stream_open(odd.c_str(), mode), nullptr) << mode;
            EXPECT_EQ(stream_open("@odd", mode), nullptr) << mode;
        }
        EXPECT_TRUE(testenv::is_not_a_file(odd, kind));
        EXPECT_EQ(testenv::list_dir(user), std::vector<std::string>{"odd"});  // no backup, no temporary
        EXPECT_EQ(testenv::read_file(home + "odd"), "second folder");
    }

    // A FIFO whose other end is open would not make the open wait, and is
    // refused all the same: nothing reaches its reader.
    const std::string fifo = user + "fifo";
    testenv::make_not_a_file(fifo, testenv::NotAFile::Fifo);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const char* mode : {"wb", "ab", "~wb", "=wb"}) EXPECT_EQ(stream_open(fifo.c_str(), mode), nullptr) << mode;
    char got;
    EXPECT_LE(read(reader, &got, 1), 0);
    close(reader);
    // A pipe and the devices by their own names.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "piped\n", 6), 6);
    EXPECT_EQ(slurp(("/dev/fd/" + std::to_string(fds[0])).c_str()), "<none>");
    EXPECT_EQ(stream_open(("/dev/fd/" + std::to_string(fds[1])).c_str(), "wb"), nullptr);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(slurp("/dev/null"), "<none>");
    EXPECT_EQ(slurp("/dev/zero"), "<none>");
    for (const char* dev : {"/dev/null", "/dev/full"}) EXPECT_EQ(stream_open(dev, "wb"), nullptr) << dev;
    // The one open for both reads and writes.
    EXPECT_EQ(fs_fopen("/dev/null", "rb"), nullptr);
    EXPECT_EQ(fs_fopen(user.c_str(), "rb"), nullptr);
    EXPECT_EQ(fs_fopen(fifo.c_str(), "wb"), nullptr);
}

// A file that another program holds a lease on is waited for, not taken
// for a missing one: the lease is broken and the file itself is read or
// written, never the next folder's copy.
TEST_F(FsTest, LeasedFilesOpenOnceTheLeaseIsBroken) {
    struct Case {
        const char* name;
        bool write_lease;
        const char* mode;  // nullptr: read "@" + name whole
        const char* after;  // the user's file afterwards
    };
    const Case cases[] = {
        {"read", true, nullptr, "the user's"},
        {"append", false, "ab", "the user's+"},
        {"update", false, "r+b", "+he user's"},
        {"save", true, "~wb", "+"},  // its backup reads the leased file first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = user + c.name;
        testenv::write_file(path, "the user's");
        testenv::write_file(home + c.name, "shipped");
        fs_reset();
        testenv::Lease lease(path, c.write_lease);
        if (!lease.held()) GTEST_SKIP() << "no leases on this file system";
        const std::string at = std::string("@") + c.name;
        if (!c.mode) {
            EXPECT_EQ(slurp(at.c_str()), "the user's");
        } else {
            Stream* s = stream_open(at.c_str(), c.mode);
            ASSERT_NE(s, nullptr) << c.mode;
            EXPECT_EQ(stream_write(s, "+", 1), 1u);
            EXPECT_EQ(stream_close(s), 1);
        }
        EXPECT_TRUE(lease.broken());
        EXPECT_EQ(testenv::read_file(path), c.after);
        EXPECT_EQ(testenv::read_file(home + c.name), "shipped");
    }
    EXPECT_EQ(testenv::read_file(user + "save.~1~"), "the user's");
}

TEST_F(FsTest, NewVersionKeepsThePermissions) {
    const std::string path = user + "billboards";
    auto mode_of = [](const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    auto save = [&](const char* mode) {
        Stream* s = stream_open(path.c_str(), mode);
        ASSERT_NE(s, nullptr);
        stream_printf(s, "x");
        EXPECT_EQ(stream_close(s), 1);
    };
    for (const char* mode : {"~wb", "=wb"}) {
        SCOPED_TRACE(mode);
        for (int perm : {0600, 0640, 0604}) {
            testenv::write_file(path, "old");
            ASSERT_EQ(chmod(path.c_str(), mode_t(perm)), 0);
            save(mode);
            EXPECT_EQ(mode_of(path), perm);
        }
        // A new file: 0666 less the umask.
        for (mode_t mask : {022, 077}) {
            std::filesystem::remove_all(user);
            mode_t saved = umask(mask);
            save(mode);
            umask(saved);
            EXPECT_EQ(mode_of(path), int(0666 & ~mask));
        }
    }
}

TEST_F(FsTest, ArchiveHeaderCases) {
    struct Case { const char* what; std::string bytes; bool ok; std::vector<SafMember> members; };
    std::string body = std::string(12, 'A') + "BBBBB";
    const Case cases[] = {
        {"two members", "12 a/b\n5 c\n-\n" + body, true, {{"a/b", 13, 12}, {"c", 25, 5}}},
        {"doubled slash, sign and blanks", "  +12 a//b\n5 c\n-\n" + body, true, {{"a/b", 17, 12}, {"c", 29, 5}}},
        {"other separator", "12\ta b\n-\n" + std::string(12, 'x'), true, {{"a b", 9, 12}}},
        {"empty member", "0 e\n-\n", true, {{"e", 6, 0}}},
        {"no members", "-\n", true, {}},
        {"letters line", "12 a/b\nabc\n-\n" + body, false, {}},
        {"no end line", "12 a/b\n5 c\n", false, {}},
        {"end line with blank", "12 a/b\n- \n" + body, false, {}},
        {"end line without line feed", "0 a\n-", false, {}},
        {"negative size", "-5 a\n-\n" + body, false, {}},
        {"runs past the end", "12 a/b\n6 c\n-\n" + body, false, {}},
        {"huge size", "99999999999999999999999 a\n-\n", false, {}},
        {"size wraps past the end", "9223372036854775807 a\n9223372036854775807 b\n-\n", false, {}},
        {"number then line feed", "12\n-\n" + body, false, {}},
        {"separator then line feed", "12 \n-\n" + body, false, {}},
        {"line too long", std::string("1 ") + std::string(1100, 'n') + "\n-\nX", false, {}},
        {"zero byte in a line", std::string("1 a\0b\n-\nX", 9), false, {}},
        {"empty file", "", false, {}},
    };
    for (const Case& c : cases) {
        Stream* s = stream_open_memory(c.bytes.data(), c.bytes.size(), 0);
        ASSERT_NE(s, nullptr);
        std::vector<SafMember> got;
        std::string reason;
        int ok = fs_saf_parse(s, c.bytes.size(), &got, &reason);
        stream_close(s);
        EXPECT_EQ(ok != 0, c.ok) << c.what << ": " << reason;
        if (!c.ok) {
            EXPECT_FALSE(reason.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(got.size(), c.members.size()) << c.what;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].name, c.members[i].name) << c.what;
            EXPECT_EQ(got[i].offset, c.members[i].offset) << c.what;
            EXPECT_EQ(got[i].size, c.members[i].size) << c.what;
        }
    }
}

TEST_F(FsTest, BadArchiveIsDroppedAloneWithMessage) {
    testenv::write_file(home + "1good.saf", saf({{"g", "good"}}));
    testenv::write_file(home + "2bad.saf", "3 x\n-4 y\n-\nabc");
    testenv::write_file(home + "3good.saf", saf({{"h", "fine"}}));
    testenv::write_file(home + "loose", "L");
    ::testing::internal::CaptureStderr();
    std::vector<std::string> got = names();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("2bad.saf"), std::string::npos) << err;
    std::vector<std::string> want = {"1good.saf", "2bad.saf", "3good.saf", "g", "h", "loose"};
    EXPECT_EQ(got, want);
    EXPECT_EQ(slurp("@g"), "good");
    EXPECT_EQ(slurp("@h"), "fine");
    EXPECT_EQ(slurp("@x"), "<none>");
    // Building the index and reading never create the user folder.
    EXPECT_FALSE(testenv::file_exists(user));
}

}  // namespace
