#include "race/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/race/lines_fixture.h"
#include "tests/support/testenv.h"

using linesfix::arc;
using linesfix::Cache;
using linesfix::entry;
using linesfix::stats;

namespace {

// One entry's text in the file format.
std::string entry_text(int count, const char* stats_line = nullptr, float x = 1) {
    // The fields are point count, the two recorded times, tests, the two best times, the two sums
    // and failures. A given stats_line replaces them all, so its point count may disagree with the
    // points that follow.
    std::string s = stats_line ? stats_line : (std::to_string(count) + " 100 200 0 1000000 1000000 0 0 0");
    s += "\n";
    for (int i = 0; i < count; i++) s += "[" + std::to_string(x + i) + " 2.000000 3.000000] 40.000000 0.100000\n";
    return s;
}

void fill_some(void) {
    // Leaves gaps on purpose: segment 0 uses entries 0 and 3, segment 1 is empty, and segment 2
    // uses its last entry.
    arc(entry(0, 0), 100, 100, 50, 0, 0.1f, 12);
    arc(entry(0, 3), 100, 100, 60, 0, 0.1f, 5, -12.5f);
    stats(entry(0, 3), 7, 3500, 2);
    arc(entry(2, 44), 300, 100, 20, 1, -0.2f, 30);
    stats(entry(2, 44), 1, 480);
}

}  // namespace

TEST(LinesFile, SaveLoadSaveGivesTheSameBytes) {
    Cache c(2, 1);
    fill_some();
    ASSERT_EQ(lines_write_file("lines_amateur"), 1);
    std::string first = testenv::read_file(c.written("lines_amateur"));
    // The header holds the format tag and the number of segments; each segment then starts with
    // its number of used entries, here 2.
    ASSERT_EQ(first.rfind("ct03 3\n2\n12 500 1000 0 1000000 1000000 0 0 0\n[150.000000 1.500000 100.000000] 40", 0), 0u)
        << first.substr(0, 120);
    // A finished save must leave no temporary file beside the real one.
    EXPECT_EQ(testenv::list_dir(c.written("")), std::vector<std::string>{"lines_amateur"});

    lines_clear_all();
    int id_before = lines_next_id;
    ASSERT_EQ(lines_read_file(), 1);
    // Entries come back packed in index order with fresh ids.
    EXPECT_EQ(entry(0, 0).count, 12);
    EXPECT_EQ(entry(0, 1).count, 5);
    EXPECT_EQ(entry(0, 1).tests, 7);
    EXPECT_EQ(entry(0, 1).failures, 2);
    EXPECT_FLOAT_EQ(entry(0, 1).points[0].speed, -12.5f);
    EXPECT_EQ(entry(0, 3).count, 0);
    EXPECT_EQ(entry(1, 0).count, 0);
    EXPECT_EQ(entry(2, 0).count, 30);
    // Three lines were loaded and ids are given in reading order, so the last one has the third
    // new id.
    EXPECT_EQ(entry(2, 0).id, id_before + 3);
    ASSERT_EQ(lines_write_file("lines_amateur"), 1);
    EXPECT_EQ(testenv::read_file(c.written("lines_amateur")), first);
}

TEST(LinesFile, FortySixEntriesLoadFortyFiveAndKeepTheNextSegmentAligned) {
    Cache c(1, 1);
    // One entry more than a segment holds. The surplus one still has to be read through, or its
    // points would be taken for the start of segment 1.
    std::string f = "ct03 2\n46\n";
    for (int i = 0; i < 46; i++) f += entry_text(3, nullptr, float(i * 10));
    f += "1\n" + entry_text(4, nullptr, 777);
    testenv::write_file(c.shipped("lines_amateur"), f);
    ASSERT_EQ(lines_read_file(), 1);
    EXPECT_EQ(lines_used_count(lines_segment(0)), 45u);
    EXPECT_FLOAT_EQ(entry(0, 44).points[0].x, 440);
    ASSERT_EQ(entry(1, 0).count, 4);
    EXPECT_FLOAT_EQ(entry(1, 0).points[0].x, 777);
    // 45 kept lines and the one in segment 1 make 46: the dropped line used up no id.
    EXPECT_EQ(lines_next_id, 46);
}

TEST(LinesFile, DamagedFilesKeepWhatWasReadWhole) {
    struct Case {
        const char* name;
        std::string text;
        int seg0_used, seg1_used;
    };
    std::string good = entry_text(3);
    std::string head = "ct03 2\n2\n" + good;
    const Case cases[] = {
        {"truncated in a point", head + entry_text(3).substr(0, 60), 1, 0},
        {"truncated in the stats", head + "3 100 200", 1, 0},
        {"one point is no line", "ct03 2\n2\n" + entry_text(1) + good + "1\n" + good, 1, 1},
        {"negative statistics", "ct03 2\n2\n" + entry_text(3, "3 100 200 -1 5 5 0 0 0") + good + "1\n" + good, 1, 1},
        // Beyond float's range a number reads as infinite.
        {"huge coordinate", "ct03 2\n2\n3 1 2 0 0 0 0 0 0\n[1 2 3] 4 0\n[1e39 2 3] 4 0\n[1 2 3] 4 0\n" + good + "1\n" + good,
         1, 1},
        {"huge speed", "ct03 2\n2\n2 1 2 0 0 0 0 0 0\n[1 2 3] 4 0\n[1 2 3] -4e40 0\n" + good + "1\n" + good, 1, 1},
        {"huge lean", "ct03 2\n2\n2 1 2 0 0 0 0 0 0\n[1 2 3] 4 1e39\n[1 2 3] 4 0\n" + good + "1\n" + good, 1, 1},
        {"absurd point count", "ct03 2\n2\n" + entry_text(0, "99999999 1 2 0 0 0 0 0 0") + good + "1\n" + good, 0, 0},
        {"negative point count", "ct03 2\n1\n" + entry_text(0, "-4 1 2 0 0 0 0 0 0") + "1\n" + good, 0, 0},
        {"bad entry count", "ct03 2\nx\n" + good, 0, 0},
        {"negative entry count", "ct03 2\n-1\n" + good, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Cache c(1, 1);
        testenv::write_file(c.shipped("lines_amateur"), k.text);
        EXPECT_EQ(lines_read_file(), 1);
        EXPECT_EQ(lines_used_count(lines_segment(0)), size_t(k.seg0_used));
        EXPECT_EQ(lines_used_count(lines_segment(1)), size_t(k.seg1_used));
        for (size_t i = 0; i < LINE_ENTRIES; i++) {
            if (entry(0, i).count == 0) {
                EXPECT_EQ(entry(0, i).points, nullptr);
            }
        }
        // What was kept is written so that it reads back whole.
        ASSERT_EQ(lines_save_loaded(), 1);
        lines_clear_all();
        EXPECT_EQ(lines_read_file(), 1);
        EXPECT_EQ(lines_used_count(lines_segment(0)), size_t(k.seg0_used));
        EXPECT_EQ(lines_used_count(lines_segment(1)), size_t(k.seg1_used));
    }
}

TEST(LinesFile, RefusedFileIsNotOverwrittenUntilSomethingIsLearned) {
    const char* refused[] = {"ct03 5\n", "ct02 2\n", "lines\n", ""};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        Cache c(1, 1);
        testenv::write_file(c.written("lines_amateur"), std::string(text) + "1\n" + entry_text(3) + "0\n");
        std::string before = testenv::read_file(c.written("lines_amateur"));
        EXPECT_EQ(lines_read_file(), 0);
        EXPECT_EQ(lines_used_count(lines_segment(0)), 0u);
        // After a refusal the cache is empty, and saving it would wipe a file that may belong to
        // another track layout or format. One learned line is enough to allow the save, which then
        // replaces the whole file.
        EXPECT_EQ(lines_save_loaded(), 0);
        EXPECT_EQ(testenv::read_file(c.written("lines_amateur")), before);
        arc(entry(1, 0), 0, 0, 10, 0, 0.1f, 4);
        EXPECT_EQ(lines_save_loaded(), 1);
        EXPECT_EQ(testenv::read_file(c.written("lines_amateur")).rfind("ct03 2\n0\n1\n4 ", 0), 0u);
    }
}

TEST(LinesFile, FailedWriteKeepsTheOldFile) {
    Cache c(2, 1);
    testenv::write_file(c.written("lines_novice"), "old lines\n");
    fill_some();
    {
        // The 47 points take more than 40 characters each, so the limit strikes in the middle of
        // the write.
        testenv::FileSizeLimit full(1000);  // the disk fills up 1000 bytes in
        testing::internal::CaptureStderr();
        EXPECT_EQ(lines_write_file("lines_novice"), 0);
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(testenv::read_file(c.written("lines_novice")), "old lines\n");
    // The partly written file has to be removed as well.
    EXPECT_EQ(testenv::list_dir(c.written("")), std::vector<std::string>{"lines_novice"});
}

// A FIFO, a folder or a device at the user folder's lines file: the lines
// come from the data folder's copy as for a missing file, and the save
// fails with its message and leaves the thing standing.
TEST(LinesFile, NotAFileAtTheNameIsNeitherReadNorWritten) {
    for (testenv::NotAFile kind : testenv::NOT_A_FILE) {
        SCOPED_TRACE(testenv::not_a_file_name(kind));
        Cache c(1, 1);
        const std::string shipped = "ct03 2\n1\n" + entry_text(3) + "0\n";
        testenv::write_file(c.shipped("lines_amateur"), shipped);
        testenv::make_not_a_file(c.written("lines_amateur"), kind);
        EXPECT_EQ(lines_read_file(), 1);
        EXPECT_EQ(entry(0, 0).count, 3);
        testing::internal::CaptureStderr();
        EXPECT_EQ(lines_save_loaded(), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Can't open 'lines_amateur'"), std::string::npos) << err;
        EXPECT_TRUE(testenv::is_not_a_file(c.written("lines_amateur"), kind));
        EXPECT_EQ(testenv::list_dir(c.written("")), std::vector<std::string>{"lines_amateur"});
        EXPECT_EQ(testenv::read_file(c.shipped("lines_amateur")), shipped);  // nor written behind it
    }
}

TEST(LinesFile, WriteFollowsNoPlantedLinkAndKeepsThePermissions) {
    Cache c(1, 1);
    testenv::write_file(c.written("lines_novice"), "old lines\n");
    ASSERT_EQ(chmod(c.written("lines_novice").c_str(), 0640), 0);
    std::string victim = c.root.file("victim");
    testenv::write_file(victim, "not yours");
    // The link sits where the writer puts its temporary file. Opening that name as it stands would
    // write through the link into the other file.
    ASSERT_EQ(symlink(victim.c_str(), c.written("lines_novice.tmp").c_str()), 0);
    arc(entry(0, 0), 0, 0, 10, 0, 0.1f, 4);
    EXPECT_EQ(lines_write_file("lines_novice"), 1);
    EXPECT_EQ(testenv::read_file(victim), "not yours");
    EXPECT_EQ(testenv::read_file(c.written("lines_novice")).rfind("ct03 2\n1\n4 ", 0), 0u);
    struct stat st;
    ASSERT_EQ(stat(c.written("lines_novice").c_str(), &st), 0);
    // The new file takes the place of the old one, so the mode has to be carried over; the mask
    // strips the file type bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(LinesFile, NoLearnAndMissingFiles) {
    Cache c(1, 1);
    EXPECT_EQ(lines_read_file(), 0);  // missing: empty cache, may be written
    arc(entry(0, 0), 0, 0, 10, 0, 0.1f, 4);
    // Learning switched off blocks the save even though there is a line to write.
    lines_learn = 0;
    EXPECT_EQ(lines_save_loaded(), 0);
    EXPECT_FALSE(testenv::file_exists(c.written("lines_amateur")));
    lines_learn = 1;
    // With -1 no skill is loaded, so there is no file name to save under.
    lines_loaded_skill = -1;
    EXPECT_EQ(lines_save_loaded(), 0);
    lines_loaded_skill = 2;
    EXPECT_EQ(lines_save_loaded(), 1);
    EXPECT_TRUE(testenv::file_exists(c.written("lines_expert")));
}

TEST(LinesFile, ReadAgesStatistics) {
    struct Case {
        const char* stats;
        int tests, sum_time, sum_time2, failures;
    };
    // Ageing halves tests and failures and rebuilds each sum as mean times new count. In the first
    // row 196616 / 65537 is 3, and 3 * 32768 = 98304; the remainder is lost. In the second, 400000
    // is halved twice, to 100000, taking tests from 40 to 10 and failures from 8 to 2. In the
    // last, 3 tests become 1 and the single failure rounds down to 0.
    const Case cases[] = {
        // Integer quotient first, then the new count.
        {"3 1 2 65537 5 5 196616 65544 0", 32768, 98304, 32768, 0},
        // Halved while the two-segment sum is too large.
        {"3 1 2 40 5 5 4000 400000 8", 10, 1000, 100000, 2},
        // One test and no failures: nothing more to halve.
        {"3 1 2 1 5 5 300000 300000 0", 1, 300000, 300000, 0},
        // Failures alone are halved; the sums stay.
        {"3 1 2 0 5 5 0 0 70000", 0, 0, 0, 35000},
        {"3 1 2 3 5 5 3000 300000 1", 1, 1000, 100000, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stats);
        Cache c(1, 1);
        testenv::write_file(c.shipped("lines_amateur"), "ct03 2\n1\n" + entry_text(3, k.stats) + "0\n");
        ASSERT_EQ(lines_read_file(), 1);
        const LineCacheEntry& e = entry(0, 0);
        EXPECT_EQ(e.tests, k.tests);
        EXPECT_EQ(e.sum_time, k.sum_time);
        EXPECT_EQ(e.sum_time2, k.sum_time2);
        EXPECT_EQ(e.failures, k.failures);
    }
}

TEST(LinesCache, ExpectedTime) {
    struct Case {
        int tests, sum_time2, rec_time2, failures, expected;
    };
    // An untested line is expected to take a quarter longer than its recording: 1000 gives 1250.
    // Once tested, the mean of the two-segment sums counts and the recorded 9 is ignored. Failures
    // add 640 * failures / (tests + failures): 640 for 3 of 3, 320 for 4 of 8, 213 for 1 of 3.
    const Case cases[] = {
        {0, 0, 1000, 0, 1250},
        {0, 0, 1000, 3, 1890},
        {4, 4000, 9, 4, 1320},
        {4, 4001, 9, 0, 1000},
        {2, 100, 9, 1, 50 + 213},
        {0, 0, LINE_TIME_NONE, 0, 1250000},
    };
    for (const Case& k : cases) {
        LineCacheEntry e{};
        e.tests = k.tests;
        e.sum_time2 = k.sum_time2;
        e.rec_time2 = k.rec_time2;
        e.failures = k.failures;
        EXPECT_EQ(lines_expected_time(&e), k.expected) << k.tests << " " << k.failures;
    }
}

TEST(LinesCache, VictimChoice) {
    Cache c(1, 1);
    LineCacheEntry* seg = lines_segment(0);
    EXPECT_EQ(lines_pick_victim(seg), -1);

    // Lines 1 and 2 start together; 0 starts apart and is spared its quarter.
    arc(seg[0], 0, 0, 10, 0, 0.1f, 3);
    arc(seg[1], 100, 0, 10, 0, 0.1f, 3);
    arc(seg[2], 100.5f, 0, 10, 0, 0.1f, 3);
    seg[2].rec_time2 = 800;
    EXPECT_EQ(lines_pick_victim(seg), 1);
    seg[0].rec_time2 = 1400;  // 1750 * 3/4 > 1250
    EXPECT_EQ(lines_pick_victim(seg), 0);

    // Proven lines are exempt while fewer than 23 are proven.
    stats(seg[0], 3, 3000);
    seg[0].sum_time2 = 9000;
    EXPECT_EQ(lines_pick_victim(seg), 1);
    // A single test is enough to count as proven. With all three lines proven there is nothing to
    // replace.
    stats(seg[1], 1, 100);
    stats(seg[2], 1, 100);
    EXPECT_EQ(lines_pick_victim(seg), -1);
}

TEST(LinesCache, VictimAmongProvenNeighboursIsTheSlowest) {
    Cache c(1, 1);
    LineCacheEntry* seg = lines_segment(0);
    for (size_t i = 0; i < LINE_ENTRIES; i++) {
        arc(seg[i], 0, 0, 10, 0, 0.1f, 3);
        stats(seg[i], 10, i == 17 ? 20000 : 10000 + int(i) * 10, int(i % 3));
    }
    EXPECT_EQ(lines_pick_victim(seg), 17);
}

TEST(LinesCache, SegmentsCross) {
    LinePoint a{0, 0, 0, 0, 0}, b{10, 0, 0, 0, 0}, c{5, 0, -5, 0, 0}, d{5, 0, 5, 0, 0}, e{5, 0, 1, 0, 0};
    LinePoint far1{20, 0, -5, 0, 0}, far2{20, 0, 5, 0, 0};
    EXPECT_EQ(lines_segments_cross(&a, &b, &c, &d), 1);
    EXPECT_EQ(lines_segments_cross(&c, &d, &a, &b), 1);
    // Both ends of the second piece lie on the same side of the first.
    EXPECT_EQ(lines_segments_cross(&a, &b, &e, &d), 0);
    // The line through a and b is crossed, the piece a b is not.
    EXPECT_EQ(lines_segments_cross(&a, &b, &far1, &far2), 1);
    // The order of the pairs matters: the second pair is tested against the endless line through
    // the first.
    EXPECT_EQ(lines_segments_cross(&far1, &far2, &a, &b), 0);
}

namespace {

// 45 parallel straight lines 3 ft apart along z; line `slow` is slowest.
void parallel_segment(LineCacheEntry* seg, size_t slow) {
    for (size_t i = 0; i < LINE_ENTRIES; i++) {
        // A radius of 0 collapses the line to one spot, and the loop then stretches it 20 ft along
        // z.
        arc(seg[i], float(i) * 3, 0, 0, 0, 0, 2);
        for (int k = 0; k < 2; k++) seg[i].points[k].z = float(k) * 20;
        seg[i].rec_time2 = 1000 + int(i == slow) * 500;
    }
}

}  // namespace

TEST(LinesCache, PruneThinsCrowdedFirstLapSegmentsOnly) {
    Cache c(2, 1);
    parallel_segment(lines_segment(0), 7);
    parallel_segment(lines_segment(1), 9);
    // A diagonal through every other line of segment 1 goes first.
    LineCacheEntry& diag = lines_segment(1)[20];
    // Runs from x = -1 to 140 while the others stand between 0 and 132, so it cuts every one of
    // them.
    diag.points[0] = {-1, 0, 1, 40, 0};
    diag.points[1] = {140, 0, 19, 40, 0};
    parallel_segment(lines_segment(2), 0);
    lines_prune();
    // With no crossings just the slowest line goes, 45 to 44. Segment 1 loses both the diagonal
    // and its slowest line, 45 to 43. Segment 2 belongs to the normal lap and stays full.
    EXPECT_EQ(lines_used_count(lines_segment(0)), 44u);
    EXPECT_EQ(entry(0, 7).count, 0);
    EXPECT_EQ(lines_used_count(lines_segment(1)), 43u);
    EXPECT_EQ(entry(1, 20).count, 0);
    EXPECT_EQ(entry(1, 9).count, 0);
    EXPECT_EQ(lines_used_count(lines_segment(2)), 45u);

    // 43 lines are left alone.
    lines_prune();
    EXPECT_EQ(lines_used_count(lines_segment(1)), 43u);
}

TEST(LinesCache, CacheIndexAndIds) {
    Cache c(2, 3);
    // The first lap takes indexes 0 and 1, and later segments repeat the three of the normal lap:
    // segment 8 gives 2 + (8 - 2) % 3 = 2. Negative segments map to 0.
    const int expect[][2] = {{0, 0}, {1, 1}, {2, 2}, {4, 4}, {5, 2}, {8, 2}, {9, 3}, {-1, 0}};
    for (auto& k : expect) EXPECT_EQ(lines_cache_index(k[0]), size_t(k[1])) << k[0];
    arc(entry(3, 5), 0, 0, 1, 0, 1, 3);
    int id = entry(3, 5).id;
    EXPECT_EQ(lines_find_id(3, id), &entry(3, 5));
    EXPECT_EQ(lines_find_id(2, id), nullptr);
    // A plan holds id 0 where it has no line, so looking it up must find nothing.
    EXPECT_EQ(lines_find_id(3, 0), nullptr);
    entry(3, 5).last_used_tick = 77;
    lines_entry_clear(&entry(3, 5));
    // Clearing an entry keeps the tick of its last use; resetting that is left to
    // lines_forget_use.
    EXPECT_EQ(entry(3, 5).last_used_tick, 77);
    EXPECT_EQ(entry(3, 5).rec_time2, LINE_TIME_NONE);
    lines_forget_use();
    EXPECT_EQ(entry(3, 5).last_used_tick, -1000000);
}
