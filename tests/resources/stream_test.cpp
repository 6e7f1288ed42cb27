#include "resources/stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "resources/fs.h"
#include "tests/support/testenv.h"

namespace {

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        testenv::set_env("XDG_DATA_HOME", (tmp.path() + "/xdg").c_str());
        testenv::set_env("RT_HOME", (tmp.path() + "/home").c_str());
        fs_reset();
    }
    void TearDown() override { fs_reset(); }

    // Compresses bytes with the system's gzip; extra gzip options in opts.
    std::string system_gzip(const std::string& bytes, const char* opts = "-n") {
        std::string in = tmp.file("gz-in.bin");
        testenv::write_file(in, bytes);
        std::string cmd = std::string("gzip ") + opts + " -c '" + in + "' > '" + in + ".gz'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return testenv::read_file(in + ".gz");
    }

    std::string read_all(Stream* s, size_t chunk) {
        std::string out;
        std::vector<char> buf(chunk);
        for (;;) {
            size_t got = stream_read(s, buf.data(), chunk);
            out.append(buf.data(), got);
            if (got < chunk) return out;
        }
    }

    testenv::TempDir tmp;
};

// Several kilobytes of lines that compress but are not trivially repetitive.
std::string sample_text(size_t lines) {
    std::string text;
    unsigned x = 1;
    for (size_t i = 0; i < lines; i++) {
        x = x * 1103515245u + 12345u;
        text += "line " + std::to_string(i) + " value " + std::to_string(x >> 8) + "\n";
    }
    return text;
}

TEST_F(StreamTest, PlainFileMixedReadersAndSeek) {
    testenv::write_file(tmp.file("a.txt"), std::string("first line\nsecond\nzero\0byte\nlast", 33));
    Stream* s = stream_open(tmp.file("a.txt").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    char line[64];
    EXPECT_EQ(stream_getc(s), 'f');
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "irst line\n");
    char buf[8];
    EXPECT_EQ(stream_read(s, buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "sec");
    EXPECT_EQ(stream_peek(s), 'o');
    EXPECT_EQ(stream_tell(s), 14u);
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "ond\n");
    // A zero byte inside a line counts like any other byte.
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_EQ(std::string(line, 10), std::string("zero\0byte\n", 10));
    EXPECT_EQ(stream_tell(s), 28u);
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_EQ(stream_getc(s), -1);
    EXPECT_EQ(stream_read(s, buf, 8), 0u);

    ASSERT_EQ(stream_seek(s, 6), 1);
    EXPECT_EQ(stream_read(s, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "line");
    stream_ungetc(s, 'e');
    ASSERT_EQ(stream_seek(s, 0), 1);  // seeking drops the pushback byte
    EXPECT_EQ(stream_getc(s), 'f');
    EXPECT_EQ(stream_close(s), 1);
}

TEST_F(StreamTest, GetsWithPushback) {
    Stream* s = stream_open_memory("ab\ncd", 5, 0);
    ASSERT_NE(s, nullptr);
    char line[16];
    EXPECT_EQ(stream_gets(s, line, 0), nullptr);
    EXPECT_EQ(stream_getc(s), 'a');
    stream_ungetc(s, 'a');
    // Room 1: an empty line, the byte stays.
    ASSERT_EQ(stream_gets(s, line, 1), line);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(stream_getc(s), 'a');
    EXPECT_EQ(stream_getc(s), 'b');
    EXPECT_EQ(stream_getc(s), '\n');
    stream_ungetc(s, '\n');
    // A pushed-back line feed is a line of its own.
    ASSERT_EQ(stream_gets(s, line, sizeof line), line);
    EXPECT_STREQ(line, "\n");
    // Room 3 with a pushback byte: the byte and one more.
    stream_ungetc(s, stream_getc(s));
    ASSERT_EQ(stream_gets(s, line, 3), line);
    EXPECT_STREQ(line, "cd");
    EXPECT_EQ(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_EQ(stream_close(s), 1);
}

TEST_F(StreamTest, ArchiveMemberWindowEndsAtTheMember) {
    // Header: "10 m\n" (5) + "-\n" (2); the member follows, then more data.
    testenv::write_file(tmp.file("home/pack.saf"), "10 m\n-\n0123\n56789" "AFTER-THE-MEMBER\n");
    char line[64], buf[64];
    Stream* s = stream_open("@m", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_getc(s), '0');
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "123\n");
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "56789");  // the line is cut at the member's end
    EXPECT_EQ(stream_getc(s), -1);
    EXPECT_EQ(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_EQ(stream_read(s, buf, sizeof buf), 0u);

    // Seeks are relative to the member; a read stops at its end.
    ASSERT_EQ(stream_seek(s, 7), 1);
    EXPECT_EQ(stream_read(s, buf, sizeof buf), 3u);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(stream_seek(s, 10), 0);
    ASSERT_EQ(stream_seek(s, 0), 1);
    EXPECT_EQ(stream_read(s, buf, sizeof buf), 10u);
    EXPECT_EQ(std::string(buf, 10), "0123\n56789");
    EXPECT_EQ(stream_close(s), 1);
}

TEST_F(StreamTest, GzipFromSystemGzipReadsCompleteInOrder) {
    std::string text = sample_text(1200);  // ~ 28 KB: many 1024-byte windows, two input refills
    ASSERT_GT(text.size(), 16384u);
    testenv::write_file(tmp.file("big.txt.gz"), system_gzip(text, ""));  // with FNAME
    ASSERT_EQ(static_cast<unsigned char>(testenv::read_file(tmp.file("big.txt.gz"))[3]) & 8, 8);
    for (size_t chunk : {size_t(1), size_t(7), size_t(1000), size_t(1024), size_t(5000), size_t(100000)}) {
        // Opened by the plain name: the ".gz" retry finds the compressed file.
        Stream* s = stream_open(tmp.file("big.txt").c_str(), "rb");
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->gzip);
        EXPECT_EQ(read_all(s, chunk), text) << "chunk " << chunk;
        EXPECT_EQ(stream_getc(s), -1);
        EXPECT_EQ(stream_seek(s, 0), 0);  // gzip streams do not seek
        stream_close(s);
    }
}

TEST_F(StreamTest, GzipMixedReadersAndFinalLine) {
    std::string text = "alpha\nbeta\n" + std::string(3000, 'x') + "\ngamma without end";
    std::string gz = system_gzip(text);
    Stream* s = stream_open_memory(gz.data(), gz.size(), 1);
    ASSERT_NE(s, nullptr);
    char line[4096], buf[16];
    EXPECT_EQ(stream_getc(s), 'a');
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "lpha\n");
    EXPECT_EQ(stream_read(s, buf, 5), 5u);
    EXPECT_EQ(std::string(buf, 5), "beta\n");
    ASSERT_NE(stream_gets(s, line, 100), nullptr);  // room-limited line
    EXPECT_EQ(std::string(line), std::string(99, 'x'));
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_EQ(std::string(line), std::string(2901, 'x') + "\n");
    EXPECT_EQ(stream_tell(s), 11u + 3001u);
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "gamma without end");
    EXPECT_EQ(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_EQ(stream_getc(s), -1);
    stream_close(s);
}

// A gzip file rebuilt with the given flags and header fields around the
// deflate data of a flag-free one.
std::string gzip_with_header(const std::string& plain_gz, unsigned flags, const std::string& fields) {
    std::string out = plain_gz.substr(0, 10);
    out[3] = char(flags);
    return out + fields + plain_gz.substr(10);
}

TEST_F(StreamTest, GzipHeaderFieldsTable) {
    std::string text = sample_text(50);
    std::string plain = system_gzip(text);
    ASSERT_EQ(plain[3], 0);
    std::string extra = std::string("\x05\x00" "AB\0CD", 7);  // FEXTRA holding a zero byte
    std::string name = std::string("track.txt\0", 10), comment = std::string("made by hand\0", 13);
    std::string crc = "\x12\x34";
    struct Case { const char* what; unsigned flags; std::string fields; bool opens; };
    const Case cases[] = {
        {"no fields", 0, "", true},
        {"FNAME", 8, name, true},
        {"FCOMMENT", 16, comment, true},
        {"FNAME and FCOMMENT", 24, name + comment, true},
        {"FEXTRA", 4, extra, true},
        {"FHCRC", 2, crc, true},
        {"FTEXT", 1, "", true},
        {"all of them", 31, extra + name + comment + crc, true},
        {"reserved flag 32", 32, "", false},
        {"reserved flag 128", 128 | 8, name, false},
    };
    for (const Case& c : cases) {
        std::string gz = gzip_with_header(plain, c.flags, c.fields);
        Stream* s = stream_open_memory(gz.data(), gz.size(), 1);
        EXPECT_EQ(s != nullptr, c.opens) << c.what;
        if (!s) continue;
        EXPECT_EQ(read_all(s, 333), text) << c.what;
        stream_close(s);
    }
    // Bad magic, method or a header that does not fit its bytes.
    std::string method7 = plain;
    method7[2] = 7;
    const std::string refused[] = {
        method7,
        std::string("\x1f\x8c\x08\x00", 4) + plain.substr(4),
        plain.substr(0, 3),
        gzip_with_header(plain, 4, "").substr(0, 11),         // FEXTRA length cut off
        std::string("\x1f\x8b\x08\x04\0\0\0\0\0\0\xff\x7f", 12),  // FEXTRA longer than the file
        std::string("\x1f\x8b\x08\x08\0\0\0\0\0\0name", 14),     // FNAME without its zero byte
        std::string("\x1f\x8b\x08\x02\0\0\0\0\0\0\x01", 11),     // FHCRC cut off
    };
    for (const std::string& gz : refused) {
        Stream* s = stream_open_memory(gz.data(), gz.size(), 1);
        EXPECT_EQ(s, nullptr) << "refused header of " << gz.size() << " bytes";
        if (s) stream_close(s);
    }
}

TEST_F(StreamTest, TruncatedOrCorruptGzipEndsTheData) {
    std::string text = sample_text(2000);
    std::string gz = system_gzip(text);
    for (size_t keep : {size_t(10), size_t(11), gz.size() / 3, gz.size() / 2, gz.size() - 9, gz.size() - 1}) {
        std::string cut = gz.substr(0, keep);
        Stream* s = stream_open_memory(cut.data(), cut.size(), 1);
        ASSERT_NE(s, nullptr) << keep;
        std::string got = read_all(s, 4096);
        EXPECT_LE(got.size(), text.size());
        EXPECT_EQ(got, text.substr(0, got.size())) << keep;  // what comes is right, then it ends
        EXPECT_EQ(stream_getc(s), -1);
        stream_close(s);
    }
    // Only the trailer missing: all data is there.
    std::string no_trailer = gz.substr(0, gz.size() - 8);
    Stream* s = stream_open_memory(no_trailer.data(), no_trailer.size(), 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(read_all(s, 4096), text);
    stream_close(s);
    // Garbage in the middle: an inflate error ends the data, no hang, no crash.
    std::string bad = gz;
    for (size_t i = bad.size() / 2; i < bad.size() / 2 + 64; i++) bad[i] = char(0xff);
    s = stream_open_memory(bad.data(), bad.size(), 1);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(read_all(s, 4096), text);
    EXPECT_EQ(stream_getc(s), -1);
    stream_close(s);
}

// Compressed data split over two archive members: the first member's stream
// ends where its bytes end, although the deflate data goes on behind it.
TEST_F(StreamTest, GzipArchiveMemberNeverReadsPastItsWindow) {
    std::string text = sample_text(2000);
    std::string gz = system_gzip(text);
    const size_t half = gz.size() / 2;
    std::string header = std::to_string(half) + " cut.gz\n" + std::to_string(gz.size() - half) + " rest\n-\n";
    testenv::write_file(tmp.file("home/split.saf"), header + gz);
    Stream* s = stream_open("@cut", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->gzip);
    std::string got = read_all(s, 4096);
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), text.size());
    EXPECT_EQ(got, text.substr(0, got.size()));
    EXPECT_LE(s->compressed_used, uint64_t(half));
    EXPECT_EQ(stream_getc(s), -1);
    stream_close(s);
}

TEST_F(StreamTest, WritersAndFailedFinalFlush) {
    Stream* s = stream_open(tmp.file("out/w.txt").c_str(), "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_putc(s, 'A'), 1);
    EXPECT_EQ(stream_write(s, "bc", 2), 2u);
    EXPECT_EQ(stream_printf(s, " %d %s\n", 42, "x"), 6);
    EXPECT_EQ(stream_flush(s), 0);
    EXPECT_EQ(stream_close(s), 1);
    EXPECT_EQ(testenv::read_file(tmp.file("out/w.txt")), "Abc 42 x\n");

    // A disk that is full takes the bytes into the buffer and refuses them
    // on the final flush.
    {
        testenv::FileSizeLimit full(0);
        s = stream_open(tmp.file("out/full.txt").c_str(), "wb");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(stream_printf(s, "data that never reaches the disk\n"), 33);
        EXPECT_EQ(stream_close(s), 0);
    }
    EXPECT_EQ(stream_close(nullptr), 0);
}


// New versions held back go in as one set: a rename that fails gives the
// ones already in place their old files back (a file that did not exist
// goes away again), so the set stays whole.  Where the file system cannot
// swap two names, a version once in cannot come out, and the rest of the
// set follows it instead.
TEST_F(StreamTest, HeldVersionsGoInAsOneSet) {
    const std::string dir = tmp.file("set/");
    const char* names[] = {"a", "b", "c"};
    struct Case {
        const char* fail_onto;
        bool swap;
        bool plant_folder_at_c;
        int ok;
        size_t failed;
        const char* want[3];  // what each file holds afterwards; nullptr: absent
    };
    const Case cases[] = {
        {"", true, false, 1, 3, {"A1", "B1", "C1"}},
        {"", false, false, 1, 3, {"A1", "B1", "C1"}},
        {"a", true, false, 0, 0, {"A0", nullptr, "C0"}},
        {"b", true, false, 0, 1, {"A0", nullptr, "C0"}},
        {"c", true, false, 0, 2, {"A0", nullptr, "C0"}},
        {"", true, true, 0, 2, {"A0", nullptr, nullptr}},  // a folder put at c meanwhile
        {"a", false, false, 0, 0, {"A0", nullptr, "C0"}},
        {"b", false, false, 0, 1, {"A1", nullptr, "C1"}},
        {"c", false, false, 0, 2, {"A1", "B1", "C0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("onto '") + c.fail_onto + "', swap " + (c.swap ? "yes" : "no") +
                     (c.plant_folder_at_c ? ", folder at c" : ""));
        std::filesystem::remove_all(dir);
        testenv::write_file(dir + "a", "A0");
        testenv::write_file(dir + "c", "C0");
        StreamHeld held[3] = {};
        for (int i = 0; i < 3; i++) {
            Stream* s = stream_open((dir + names[i]).c_str(), "=wb");
            ASSERT_NE(s, nullptr);
            stream_printf(s, "%c1", 'A' + i);
            ASSERT_EQ(stream_close_held(s, &held[i]), 1);
        }
        size_t failed = 99;
        int ok;
        {
            testenv::RenameFault fault(c.fail_onto, c.swap, [&](const std::string& to) {
                if (c.plant_folder_at_c && to == dir + "a") testenv::make_not_a_file(dir + "c", testenv::NotAFile::Folder);
            });
            ::testing::internal::CaptureStderr();
            ok = stream_held_commit(held, 3, &failed);
            ::testing::internal::GetCapturedStderr();
        }
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(failed, c.failed);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(held[i].temp_path, nullptr);
            std::string p = dir + names[i];
            if (c.want[i]) {
                EXPECT_EQ(testenv::read_file(p), c.want[i]) << names[i];
            } else if (!c.plant_folder_at_c || i != 2) {
                EXPECT_FALSE(testenv::file_exists(p)) << names[i];
            }
        }
        if (c.plant_folder_at_c) {
            EXPECT_TRUE(testenv::is_not_a_file(dir + "c", testenv::NotAFile::Folder));
        }
        std::vector<std::string> left = testenv::list_dir(dir);
        for (const std::string& f : left) EXPECT_EQ(f.find(".tmp."), std::string::npos) << f;
    }

    // One file closed by stream_close: a failed rename fails the close and
    // the old file stays.
    std::filesystem::remove_all(dir);
    testenv::write_file(dir + "a", "A0");
    Stream* s = stream_open((dir + "a").c_str(), "~wb");
    ASSERT_NE(s, nullptr);
    stream_printf(s, "A1");
    {
        testenv::RenameFault fault("a");
        EXPECT_EQ(stream_close(s), 0);
    }
    EXPECT_EQ(testenv::read_file(dir + "a"), "A0");
    EXPECT_EQ(testenv::list_dir(dir), (std::vector<std::string>{"a", "a.~1~"}));
}

// A folder that may be written and entered but not listed (mode 0333 for
// its owner) cannot be opened to sync it.  The new version goes in all the
// same, and the save says so.  Run by a user the permissions bind: as root,
// a child process that has become nobody.
TEST_F(StreamTest, SaveIntoAFolderThatCannotBeListedSucceeds) {
    const std::string dir = tmp.file("unlisted");
    testenv::write_file(dir + "/config", "old");
    const std::string err = tmp.file("err");
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // From inside the folder, by a relative name: the folders above may
        // be closed to nobody.
        const uid_t nobody = 65534;
        if (!freopen(err.c_str(), "w", stderr) || chdir(dir.c_str()) != 0) _exit(10);
        if (geteuid() == 0 && (chown(".", nobody, nobody) != 0 || chown("config", nobody, nobody) != 0 ||
                               setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(11);
        if (chmod(".", 0333) != 0) _exit(12);
        Stream* s = stream_open("config", "=wb");
        if (!s) _exit(13);
        stream_printf(s, "new");
        int ok = stream_close(s);
        std::fflush(stderr);
        _exit(ok == 1 ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << testenv::read_file(err);
    EXPECT_EQ(testenv::read_file(dir + "/config"), "new");
    EXPECT_NE(testenv::read_file(err).find("Can't open folder '.' to sync it"), std::string::npos)
        << testenv::read_file(err);
    EXPECT_EQ(testenv::list_dir(dir), std::vector<std::string>{"config"});
}

}  // namespace
