#include "resources/stream.h"

#include <gtest/gtest.h>

#include <string>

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
    testenv::TempDir tmp;
};

TEST_F(StreamTest, PlainFileMixedReaders) {
    testenv::write_file(tmp.file("a.txt"), "first line\nsecond\nlast");
    Stream* s = stream_open(tmp.file("a.txt").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    char line[64];
    EXPECT_EQ(stream_getc(s), 'f');
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "irst line\n");
    char buf[4];
    EXPECT_EQ(stream_read(s, buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "sec");
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "ond\n");
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_EQ(stream_getc(s), -1);
    EXPECT_EQ(stream_close(s), 1);
}

}  // namespace
