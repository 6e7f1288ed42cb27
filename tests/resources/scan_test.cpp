/*
 * Runs the formatted reader stream_scanf through a table of small inputs and checks four things
 * after a call: its result, the values it stored, which of them it left alone, and the byte still
 * waiting in the stream. The table is data; ScanTest::check plays one row against an open stream,
 * and the Table test feeds it the same row over memory, a plain file and a gzip file. Helpers
 * preset the target with a marker and render it as text, so an untouched target shows up as that
 * marker. Two further tests use the reader over longer texts, where the count and the -1 at the
 * end steer a loop.
 */
#include "resources/scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <zlib.h>

#include "resources/fs.h"
#include "tests/support/testenv.h"

namespace {

// One formatted read: the input, a call that renders what it stored, the
// result, the stored values and the byte waiting afterwards (-1: the end).
struct ScanCase {
    const char* what;
    std::string input;
    // A plain function pointer, so the lambdas in the table must not capture anything. A call has
    // to leave its rendering in stored, unless the row expects an empty text and a result of 0 or
    // less, which check does not compare.
    int (*run)(Stream*, std::string* stored);
    int result;
    // For a target that must stay unchanged this is the rendered marker, such as "-7" or
    // "untouched".
    const char* stored;
    int next;
};

// %g keeps six significant digits and drops trailing zeros, so -150 gives "-150", 0.5 gives "0.5"
// and an overflowed value gives "inf". The expected texts in the table rely on that form.
std::string num(double v) {
    char b[64];
    snprintf(b, sizeof b, "%g", v);
    return b;
}

// The format must store at most one int: there is one target, and a second conversion would have
// no argument. Suppressed conversions such as %*d take no argument and are fine.
int scan_one_int(Stream* s, const char* fmt, std::string* out) {
    int v = -7;  // stays when nothing is stored
    int r = stream_scanf(s, fmt, &v);
    *out = std::to_string(v);
    return r;
}

int scan_one_float(Stream* s, const char* fmt, std::string* out) {
    // The target is a float, so formats passed here need %f; rows for %lf and %Lf declare their
    // own variables because the size of the target must match the conversion.
    float v = -7;
    int r = stream_scanf(s, fmt, &v);
    *out = num(v);
    return r;
}

// Formats passed here may store at most 63 characters and a zero, which the table's inputs stay
// well below. A text that really began with '?' would be reported as "untouched", so no row may
// expect one.
int scan_one_text(Stream* s, const char* fmt, std::string* out) {
    char buf[64];
    memset(buf, '?', sizeof buf);
    // Keeps the buffer a valid string even if the call stores characters without a terminator.
    buf[63] = 0;
    int r = stream_scanf(s, fmt, buf);
    *out = buf[0] == '?' ? "untouched" : buf;
    return r;
}

// Rows read: label, input, call, result, stored text, next byte. The recurring rule is that a
// conversion which runs into the end of input makes the whole call return -1. A number is then not
// stored ("42" with %d leaves -7), while a string or set keeps its characters ("abc" with %s
// stores abc). A width that is used up first avoids the end: "123" with %3d returns 1.
const ScanCase kCases[] = {
    // integers and the end-of-input rule
    {"d skips blanks, line feed waits", "  42\n", [](Stream* s, std::string* o) { return scan_one_int(s, "%d", o); }, 1, "42", '\n'},
    {"d then letter", "1 x", [](Stream* s, std::string* o) {
         // The second %d skips the blank and fails on x. The call still returns the 1 conversion
         // done before, b keeps its marker and x is not consumed.
         int a = -7, b = -7;
         int r = stream_scanf(s, "%d %d", &a, &b);
         *o = std::to_string(a) + "," + std::to_string(b);
         return r; }, 1, "1,-7", 'x'},
    {"d meets the end", "42", [](Stream* s, std::string* o) { return scan_one_int(s, "%d", o); }, -1, "-7", -1},
    {"d with a blank after", "42 ", [](Stream* s, std::string* o) { return scan_one_int(s, "%d", o); }, 1, "42", ' '},
    {"width 3 of 12345", "12345", [](Stream* s, std::string* o) { return scan_one_int(s, "%3d", o); }, 1, "123", '4'},
    {"width 3 ends before the end", "123", [](Stream* s, std::string* o) { return scan_one_int(s, "%3d", o); }, 1, "123", -1},
    {"negative", "-15;", [](Stream* s, std::string* o) { return scan_one_int(s, "%d", o); }, 1, "-15", ';'},
    {"lone sign", "- 3", [](Stream* s, std::string* o) { return scan_one_int(s, "%d", o); }, 0, "-7", ' '},
    {"wraps in 32 bits", "4294967297 ", [](Stream* s, std::string* o) { return scan_one_int(s, "%d", o); }, 1, "1", ' '},
    {"short store", "70000 ", [](Stream* s, std::string* o) {
         // %hd must write only a short. 70000 does not fit in 16 bits, and 70000 - 65536 gives the
         // expected 4464.
         short v = -7;
         int r = stream_scanf(s, "%hd", &v);
         *o = std::to_string(v);
         return r; }, 1, "4464", ' '},
    {"i hexadecimal", "0x1f ", [](Stream* s, std::string* o) { return scan_one_int(s, "%i", o); }, 1, "31", ' '},
    {"i octal", "017 ", [](Stream* s, std::string* o) { return scan_one_int(s, "%i", o); }, 1, "15", ' '},
    {"i lone zero", "0 ", [](Stream* s, std::string* o) { return scan_one_int(s, "%i", o); }, 1, "0", ' '},
    {"i not a number", "z", [](Stream* s, std::string* o) { return scan_one_int(s, "%i", o); }, 0, "-7", 'z'},
    {"x takes no prefix", "0x1f", [](Stream* s, std::string* o) { return scan_one_int(s, "%x", o); }, 1, "0", 'x'},
    {"x letters", "fF-", [](Stream* s, std::string* o) { return scan_one_int(s, "%x", o); }, 1, "255", '-'},
    {"o", "178 ", [](Stream* s, std::string* o) { return scan_one_int(s, "%o", o); }, 1, "15", '8'},
    {"assignment suppressed", "5 6 ", [](Stream* s, std::string* o) { return scan_one_int(s, "%*d %d", o); }, 1, "6", ' '},
    {"end during blank skip after a value", "1 ", [](Stream* s, std::string* o) {
         // The first value is stored before the second %d meets the end while skipping the blank.
         // The result is -1 and not 1, so a caller cannot tell from the result that a was written.
         int a = -7, b = -7;
         int r = stream_scanf(s, "%d %d", &a, &b);
         *o = std::to_string(a);
         return r; }, -1, "1", -1},
    // floats
    {"f exponent", "-1.5e2 ", [](Stream* s, std::string* o) { return scan_one_float(s, "%f", o); }, 1, "-150", ' '},
    {"f leading point", ".5 ", [](Stream* s, std::string* o) { return scan_one_float(s, "%f", o); }, 1, "0.5", ' '},
    {"f e consumed", "1e ", [](Stream* s, std::string* o) { return scan_one_float(s, "%f", o); }, 1, "1", ' '},
    {"f no number", "a", [](Stream* s, std::string* o) { return scan_one_float(s, "%f", o); }, 0, "-7", 'a'},
    {"f meets the end", "2.5", [](Stream* s, std::string* o) { return scan_one_float(s, "%f", o); }, -1, "-7", -1},
    {"f tiny and huge", "1e-300 1e9999 ", [](Stream* s, std::string* o) {
         // Doubles are needed to tell the cases apart: 1e-300 is representable as a double but
         // would become 0 in a float, while 1e9999 exceeds both and turns into infinity.
         double a = -7, b = -7;
         int r = stream_scanf(s, "%lf %lf", &a, &b);
         *o = num(a) + "," + num(b);
         return r; }, 2, "1e-300,inf", ' '},
    {"f zero with a huge exponent", "0e99999 ", [](Stream* s, std::string* o) { return scan_one_float(s, "%f", o); }, 1, "0", ' '},
    {"Lf", "0.125 ", [](Stream* s, std::string* o) {
         // %Lf needs a long double target; the cast only serves num, and 0.125 survives it
         // exactly.
         long double v = -7;
         int r = stream_scanf(s, "%Lf", &v);
         *o = num(static_cast<double>(v));
         return r; }, 1, "0.125", ' '},
    {"f then n", "1 2 3 x", [](Stream* s, std::string* o) {
         float a = 0, b = 0, c = 0;
         // %n stores the bytes consumed so far and does not add to the result, which stays 3. The
         // blank before %n also takes the blank after the 3, so n is 6 and x waits.
         int n = -7;
         int r = stream_scanf(s, "%f %f %f %n", &a, &b, &c, &n);
         *o = num(a) + "," + num(b) + "," + num(c) + "," + std::to_string(n);
         return r; }, 3, "1,2,3,6", 'x'},
    // literals and empty input
    {"literal first on empty input", "", [](Stream* s, std::string* o) { return scan_one_float(s, "[%f", o); }, -1, "-7", -1},
    {"literal after blank on empty input", "", [](Stream* s, std::string* o) { return scan_one_float(s, " [ %f %f %f ] %f ", o); }, 0, "-7", -1},
    {"d on empty input", "", [](Stream* s, std::string* o) { return scan_one_int(s, "%d", o); }, -1, "-7", -1},
    {"literal mismatch leaves the stream", "12", [](Stream* s, std::string* o) { return scan_one_int(s, "ZN%d", o); }, 0, "-7", '1'},
    {"literal matches", "ZN12 ", [](Stream* s, std::string* o) { return scan_one_int(s, "ZN%d", o); }, 1, "12", ' '},
    {"percent literal", "%7 ", [](Stream* s, std::string* o) { return scan_one_int(s, "%%%d", o); }, 1, "7", ' '},
    {"unknown conversion", "7 ", [](Stream* s, std::string* o) { return scan_one_int(s, "%y%d", o); }, 0, "-7", '7'},
    // strings, characters, sets
    {"s width 15 of 20", "abcdefghijklmnopqrst ", [](Stream* s, std::string* o) { return scan_one_text(s, "%15s", o); }, 1, "abcdefghijklmno", 'p'},
    {"s meets the end", "abc", [](Stream* s, std::string* o) { return scan_one_text(s, "%s", o); }, -1, "abc", -1},
    {"c skips blanks", "  q", [](Stream* s, std::string* o) {
         // %c writes no terminator, so the second element supplies it.
         char c[2] = {'?', 0};
         int r = stream_scanf(s, "%c", c);
         *o = c;
         return r; }, 1, "q", -1},
    {"c width takes blanks after the first", " a b", [](Stream* s, std::string* o) {
         // Only the blanks before the first character are skipped; the one between a and b fills
         // the second of the three places. The last element terminates the text.
         char c[4] = {'?', '?', '?', 0};
         int r = stream_scanf(s, "%3c", c);
         *o = c;
         return r; }, 1, "a b", -1},
    {"c short of width", "ab", [](Stream* s, std::string* o) {
         // Two bytes cannot fill a width of 5, so the call ends with -1. Nothing is rendered here,
         // which the row allows with its empty stored text.
         char c[8] = {};
         return stream_scanf(s, "%5c", c); }, -1, "", -1},
    {"comment line", "# a comment\n12", [](Stream* s, std::string* o) { return scan_one_text(s, " %1[#]%*[^\n]", o); }, 1, "#", '\n'},
    {"no comment", "5 x", [](Stream* s, std::string* o) { return scan_one_text(s, " %1[#]%*[^\n]", o); }, 0, "", '5'},
    {"set range", "abcd", [](Stream* s, std::string* o) { return scan_one_text(s, "%[a-c]", o); }, 1, "abc", 'd'},
    {"set with ] first and - last", "]-]x", [](Stream* s, std::string* o) { return scan_one_text(s, "%[]-]", o); }, 1, "]-]", 'x'},
    {"set meets the end", "aaa", [](Stream* s, std::string* o) { return scan_one_text(s, "%[a]", o); }, -1, "aaa", -1},
    {"set without closing bracket", "abc ", [](Stream* s, std::string* o) { return scan_one_text(s, "%[abc", o); }, 0, "untouched", 'a'},
    {"n counts pushback once", "  ab", [](Stream* s, std::string* o) {
         // Two blanks and the a make 3. The b is still unread, so it must not be counted even if
         // the reader has already looked at it.
         char w[8];
         int n = -7;
         int r = stream_scanf(s, "%1s%n", w, &n);
         *o = std::string(w) + "," + std::to_string(n);
         return r; }, 1, "a,3", 'b'},
};

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both directories lie inside this test's temporary directory and are set before fs_reset,
        // so the reset never runs with the paths of an earlier test.
        testenv::set_env("XDG_DATA_HOME", (tmp.path() + "/xdg").c_str());
        testenv::set_env("RT_HOME", (tmp.path() + "/home").c_str());
        fs_reset();
    }
    void TearDown() override { fs_reset(); }
    // Expects a freshly opened stream and consumes it; closing stays with the caller. The trace
    // names the row and the kind of stream, since the same row runs three times.
    void check(Stream* s, const ScanCase& c, const char* kind) {
        SCOPED_TRACE(std::string(kind) + ": " + c.what);
        std::string stored;
        EXPECT_EQ(c.run(s, &stored), c.result);
        if (c.stored[0] || c.result > 0) {
            EXPECT_EQ(stored, c.stored);
        }
        // Must follow the scan: it shows that the byte which ended a conversion was put back, or
        // that the stream is at its end (-1).
        EXPECT_EQ(stream_getc(s), c.next);
    }
    testenv::TempDir tmp;
};

// The same table over memory, a plain file and a file read through gzip, so
// the engine's look-ahead holds on every kind of stream.
TEST_F(ScanTest, Table) {
    int i = 0;
    for (const ScanCase& c : kCases) {
        Stream* m = stream_open_memory(c.input.data(), c.input.size(), 0);
        ASSERT_NE(m, nullptr);
        check(m, c, "memory");
        stream_close(m);

        // The increment happens here, so the first row uses "case0" and then "gz1.gz"; the names
        // stay unique per row either way.
        std::string path = tmp.file("case" + std::to_string(i++));
        testenv::write_file(path, c.input);
        Stream* f = stream_open(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        check(f, c, "file");
        stream_close(f);

        // Only "name.gz" exists, so the open falls back to it as gzip data.
        std::string gz_base = tmp.file("gz" + std::to_string(i));
        gzFile gz = gzopen((gz_base + ".gz").c_str(), "wb");
        ASSERT_NE(gz, nullptr);
        // An empty input writes no data, yet gzclose still produces a gzip file that unpacks to
        // nothing. It must run before the open below, because it writes out what zlib has
        // buffered.
        if (!c.input.empty()) gzwrite(gz, c.input.data(), unsigned(c.input.size()));
        gzclose(gz);
        Stream* z = stream_open(gz_base.c_str(), "rb");
        ASSERT_NE(z, nullptr);
        check(z, c, "gzip");
        stream_close(z);
    }
}

// Blank %n at the very start and a literal that follows a successful
// conversion: the call's count survives a later mismatch.
TEST_F(ScanTest, CountSurvivesLaterMismatch) {
    const std::string text = "width 12 height x";
    Stream* s = stream_open_memory(text.data(), text.size(), 0);
    int w = 0, h = 0;
    // The literal " height " matches, then %d fails on x. The 12 is already stored and counted, so
    // the result is 1 and x stays in the stream.
    EXPECT_EQ(stream_scanf(s, "width %d height %d", &w, &h), 1);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(stream_getc(s), 'x');
    stream_close(s);
}

// Reading a whole text file line by line with the engine, as the track
// loaders do: every record read, the end reported as -1.
TEST_F(ScanTest, RecordsUntilTheEnd) {
    const std::string text = "# list\n1 2.5 alpha\n2 -3e1 beta\n3 .25 gamma\n";
    Stream* s = stream_open_memory(text.data(), text.size(), 0);
    char hash[2];
    // One pass takes a whole comment line: the blank skips line feeds, %1[#] demands the mark and
    // the suppressed set eats the rest without counting. The second pass skips the line feed,
    // meets the 1 of the first record, returns 0 and leaves that 1 for the next loop.
    while (stream_scanf(s, " %1[#]%*[^\n]", hash) == 1) {
    }
    int n = 0, id;
    float v;
    char name[16];
    float sum = 0;
    int r;
    // %15s stops at the line feed and leaves it for the next %d to skip. After "gamma" that skip
    // meets the end and yields -1. Without the final line feed the last %15s itself would meet the
    // end, and the third record would return -1 instead of 3. The 16 bytes of name hold 15
    // characters and the zero.
    while ((r = stream_scanf(s, "%d %f %15s", &id, &v, name)) == 3) {
        n++;
        sum += v;
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(n, 3);
    EXPECT_FLOAT_EQ(sum, 2.5f - 30.0f + 0.25f);
    EXPECT_STREQ(name, "gamma");
    stream_close(s);
}

}  // namespace
