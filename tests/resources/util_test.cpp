#include "resources/util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Comparing instead of subtracting avoids signed overflow: the extremes case holds both 2147483647
// and -2147483648, whose difference does not fit an int.
int cmp_int(const void* a, const void* b) {
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return (x > y) - (x < y);
}

TEST(Util, HeapSortMatchesStdSortOnTable) {
    struct Case { const char* what; std::vector<int> v; };
    std::vector<Case> cases = {
        {"empty", {}},
        {"one", {7}},
        {"two reversed", {2, 1}},
        {"sorted", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"reversed", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"all equal", std::vector<int>(33, 4)},
        {"duplicates", {5, 1, 5, 3, 1, 5, 0, 3, 3}},
        {"negatives and extremes", {0, -1, 2147483647, -2147483647 - 1, 42, -42}},
    };
    // Pseudo-random inputs of awkward lengths (around powers of two).
    unsigned x = 12345;
    for (int n : {15, 16, 17, 63, 64, 65, 1000}) {
        std::vector<int> v(static_cast<size_t>(n));
        // Unsigned arithmetic may wrap, so the sequence is repeatable. Values run from -25 to 24,
        // only 50 in all, so the lengths from 63 up must contain duplicates.
        for (int& e : v) { x = x * 1103515245u + 12345u; e = int(x >> 16) % 50 - 25; }
        cases.push_back({"random", v});
    }
    for (const Case& c : cases) {
        std::vector<int> mine = c.v, want = c.v;
        heap_sort(mine.data(), mine.size(), sizeof(int), cmp_int);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(mine, want) << c.what << " n=" << c.v.size();
    }
}

struct Rider { float speed; int id; char pad[5]; };

TEST(Util, HeapSortFastestFirstWithOddElementSize) {
    std::vector<Rider> riders(40);
    // 17 and 40 share no factor, so the speeds are 0 to 39, once each (0, 17, 34, 11, ...).
    // Without ties, descending order must put 39 - i at index i.
    for (int i = 0; i < 40; i++) riders[size_t(i)] = {float((i * 17) % 40), i, {}};
    heap_sort(riders.data(), riders.size(), sizeof(Rider), [](const void* a, const void* b) {
        float x = static_cast<const Rider*>(a)->speed, y = static_cast<const Rider*>(b)->speed;
        return x > y ? -1 : x < y ? 1 : 0;
    });
    for (size_t i = 0; i < riders.size(); i++) EXPECT_EQ(riders[i].speed, float(39 - i));
}

TEST(Util, InternGivesOnePointerPerText) {
    // Two separate buffers with equal text: matching pointers show that the lookup goes by
    // content, not by address.
    char a[] = "billboards", b[] = "billboards";
    const char* p = str_intern(a);
    EXPECT_EQ(p, str_intern(b));
    EXPECT_NE(p, static_cast<const char*>(a));
    EXPECT_STREQ(p, "billboards");
    a[0] = 'X';  // the stored copy does not follow the caller's buffer
    EXPECT_STREQ(p, "billboards");
    EXPECT_NE(p, str_intern("statues"));
    EXPECT_EQ(str_intern(""), str_intern(""));
}

TEST(Util, JoinListsInOrder) {
    // The null pointer ends the list, while an empty string only adds nothing. The caller frees
    // the result, even for an empty list.
    char* p = str_join("@", "brackmoor", "/billboards", nullptr);
    EXPECT_STREQ(p, "@brackmoor/billboards");
    std::free(p);
    p = str_join(nullptr);
    EXPECT_STREQ(p, "");
    std::free(p);
    const char* list[] = {"a", "", "bc", nullptr};
    p = str_join_list(list);
    EXPECT_STREQ(p, "abc");
    std::free(p);
    const char* empty[] = {nullptr};
    p = str_join_list(empty);
    EXPECT_STREQ(p, "");
    std::free(p);
}

TEST(Util, ClampIndexHoldsToTheArray) {
    struct Case { long i; size_t count; size_t want; };
    const Case cases[] = {
        {-5, 9, 0}, {-1, 9, 0}, {0, 9, 0}, {4, 9, 4}, {8, 9, 8}, {9, 9, 8}, {1L << 40, 9, 8}, {0, 1, 0}, {3, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(clamp_index(c.i, c.count), c.want) << c.i << " of " << c.count;
}

TEST(Util, GrowArrayGrowsByDoublingAndKeepsElements) {
    GrowArray a;
    grow_init(&a, sizeof(int));
    EXPECT_EQ(a.capacity, 16u);
    EXPECT_EQ(a.count, 0u);
    for (int i = 0; i < 16; i++) grow_append(&a, &i);
    EXPECT_EQ(a.capacity, 16u);
    int v = 16;
    int* slot = static_cast<int*>(grow_append(&a, &v));
    EXPECT_EQ(a.capacity, 32u);
    EXPECT_EQ(*slot, 16);
    // A null source appends a zeroed element.
    int* zero = static_cast<int*>(grow_append(&a, nullptr));
    EXPECT_EQ(*zero, 0);
    EXPECT_EQ(a.count, 18u);
    for (int i = 0; i < 17; i++) EXPECT_EQ(*grow_at<int>(&a, size_t(i)), i);
    EXPECT_EQ(grow_get(&a, 18), nullptr);
    int minus_one = -1;
    // The cast turns -1 into the largest size_t, far beyond count.
    EXPECT_EQ(grow_get(&a, size_t(minus_one)), nullptr);

    // Removal closes the gap in order: 0, 1, 2, 3 becomes 1, 2, 3, so index 2 holds 3 after the
    // truncation.
    EXPECT_TRUE(grow_remove(&a, 0));
    EXPECT_EQ(*grow_at<int>(&a, 0), 1);
    EXPECT_EQ(a.count, 17u);
    EXPECT_FALSE(grow_remove(&a, 17));
    grow_truncate(&a, 3);
    EXPECT_EQ(a.count, 3u);
    EXPECT_EQ(*grow_at<int>(&a, 2), 3);

    // Appending an element of the array itself while it grows.
    grow_clear(&a);
    // The capacity is still 32 here, so these appends fill it exactly and the next must grow. Its
    // source lies in the old block and has to be copied before that block goes away.
    for (int i = 0; i < 32; i++) grow_append(&a, &i);
    grow_append(&a, grow_get(&a, 31));
    EXPECT_EQ(a.capacity, 64u);
    EXPECT_EQ(*grow_at<int>(&a, 32), 31);

    grow_clear(&a);
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.capacity, 64u);
    EXPECT_EQ(grow_get(&a, 0), nullptr);
    grow_free(&a);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity, 0u);
    // A freed array can be appended to again.
    grow_append(&a, &v);
    // v is still 16, and no second grow_init was needed.
    EXPECT_EQ(*grow_at<int>(&a, 0), 16);
    grow_free(&a);
}

int hook_calls = 0;
void count_hook() {
    hook_calls++;
    std::fputs("hook ran\n", stderr);
}

void exit_hook() { std::fputs("exit hook ran\n", stderr); }

// An early end closes what the program registered first, also after the
// fatal stop's own clean-up, and keeps its exit code.
TEST(UtilDeathTest, EarlyEndRunsTheExitHookFirst) {
    // This style starts the test program afresh for the child, so hooks set inside the statement
    // never reach the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            util_set_exit_hook(exit_hook);
            util_exit(3);
        },
        ::testing::ExitedWithCode(3), "exit hook ran");
    EXPECT_EXIT(
        {
            util_set_fatal_hook(count_hook);
            util_set_exit_hook(exit_hook);
            util_fatal_oom();
        },
        ::testing::ExitedWithCode(1), "Out of virtual memory\n(.|\n)*hook ran\n(.|\n)*exit hook ran");
}

// In the last case 16 elements of SIZE_MAX / 20 bytes still fit a size_t, but the doubled 32 come
// to about 1.6 times SIZE_MAX. The size must be checked before multiplying, since a wrapped
// product would look like a small request.
TEST(UtilDeathTest, OutOfMemoryStopsWithMessageHookAndExitCode1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            util_set_fatal_hook(count_hook);
            util_fatal_oom();
        },
        ::testing::ExitedWithCode(1), "Out of virtual memory\n(.|\n)*hook ran");
    // A growth that cannot be had is the same stop, not a dropped element.
    EXPECT_EXIT(
        {
            GrowArray a;
            grow_init(&a, size_t(1) << 62);
        },
        ::testing::ExitedWithCode(1), "Out of virtual memory");
    // Appending to a full array whose doubled size cannot be had: the stop,
    // not a dropped element.
    EXPECT_EXIT(
        {
            GrowArray a;
            a.data = nullptr;
            a.capacity = a.count = 16;
            a.element_size = SIZE_MAX / 20;
            grow_append(&a, nullptr);
        },
        ::testing::ExitedWithCode(1), "Out of virtual memory");
}

}  // namespace
