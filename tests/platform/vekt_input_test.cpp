/*
 * Checks the parts of input that need no window or device: the event ring, name comparison,
 * interned strings, aliases, and the translation between key names and codes. The ring keeps
 * events sorted by time stamp, so a push may insert in the middle and a pop takes the earliest.
 * Key names come from the keyboard layout's table, which the tests fill themselves, and from a
 * built-in one; much of the checking is about which of them wins.
 */
#include "platform/vekt_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/vekt_log.h"
#include "tests/support/testenv.h"

namespace {

struct Popped {
    int code, pressed, sec, usec;
};

// On an empty ring the expectation fails but the test goes on, with -1 in the fields the pop did
// not set.
Popped pop(VektEventRing* r) {
    Popped p = {-1, -1, -1, -1};
    EXPECT_EQ(vekt_event_ring_pop(r, &p.code, &p.pressed, &p.sec, &p.usec), 1);
    return p;
}

TEST(VektEventRing, OrderedByStampArrivalOrderKept) {
    // A zeroed ring is a valid empty ring.
    VektEventRing r{};
    vekt_event_ring_push(&r, 'a', 1, 5, 0);
    vekt_event_ring_push(&r, 'b', 1, 5, 10000);
    vekt_event_ring_push(&r, 'c', 0, 5, 4000);
    vekt_event_ring_push(&r, 'd', 1, 5, 4000);  // same stamp as 'c': stays behind it
    vekt_event_ring_push(&r, 'e', 1, 4, 999000);  // earlier than all: goes to the head
    const int want[] = {'e', 'a', 'c', 'd', 'b'};
    for (int w : want) EXPECT_EQ(pop(&r).code, w);
    int c, p, s, u;
    EXPECT_EQ(vekt_event_ring_pop(&r, &c, &p, &s, &u), 0);
}

TEST(VektEventRing, ReleaseFlagAndStampsComeBack) {
    VektEventRing r{};
    vekt_event_ring_push(&r, 0x101D, 0, 7, 250000);
    Popped p = pop(&r);
    EXPECT_EQ(p.code, 0x101D);
    EXPECT_EQ(p.pressed, 0);
    EXPECT_EQ(p.sec, 7);
    EXPECT_EQ(p.usec, 250000);
    // Device codes use the high bits; the release bit does not disturb them.
    vekt_event_ring_push(&r, 0x7FFF0000 + 3, 0, 1, 0);
    // This code has bits 16 to 30 set, so the release mark must come off without changing them.
    p = pop(&r);
    EXPECT_EQ(p.code, 0x7FFF0003);
    EXPECT_EQ(p.pressed, 0);
}

TEST(VektEventRing, PopUntilStopsAtLaterStamp) {
    VektEventRing r{};
    vekt_event_ring_push(&r, 1, 1, 5, 0);
    vekt_event_ring_push(&r, 2, 1, 5, 10000);
    vekt_event_ring_push(&r, 3, 1, 5, 4000);
    int c, p;
    // The limit is inclusive: the event stamped exactly 5 s and 4000 us still comes out, the one
    // at 10000 us stays.
    ASSERT_EQ(vekt_event_ring_pop_until(&r, &c, &p, 5, 4000), 1);
    EXPECT_EQ(c, 1);
    ASSERT_EQ(vekt_event_ring_pop_until(&r, &c, &p, 5, 4000), 1);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(vekt_event_ring_pop_until(&r, &c, &p, 5, 4000), 0);
    EXPECT_EQ(r.count, 1);
    ASSERT_EQ(vekt_event_ring_pop_until(&r, &c, &p, 6, 0), 1);
    EXPECT_EQ(c, 2);
}

TEST(VektEventRing, FullRingDropsNewEventsAndWrapsAround) {
    VektEventRing r{};
    // The ring holds 256 events, so the last push, with code 256, is dropped.
    for (int i = 0; i < 257; i++) vekt_event_ring_push(&r, i, 1, 0, i * 1000);
    EXPECT_EQ(r.count, 256);
    for (int i = 0; i < 256; i++) ASSERT_EQ(pop(&r).code, i);
    // Round again with the head in the middle of the arrays.
    for (int i = 0; i < 100; i++) vekt_event_ring_push(&r, i, 1, 1, 0);
    for (int i = 0; i < 50; i++) pop(&r);
    // 50 events are left, so 206 of the 300 fit and 94 are dropped. A full ring refuses even an
    // earlier event instead of pushing out a later one.
    for (int i = 0; i < 300; i++) vekt_event_ring_push(&r, 1000 + i, 1, 0, 0);  // earlier stamps
    EXPECT_EQ(r.count, 256);
    for (int i = 0; i < 206; i++) ASSERT_EQ(pop(&r).code, 1000 + i);
    for (int i = 50; i < 100; i++) ASSERT_EQ(pop(&r).code, i);
}

TEST(VektNames, LooseComparison) {
    struct Case { const char* a; const char* b; bool same; };
    // Case is ignored, and space, tab and underscore match each other, but one for one: a doubled
    // or trailing space makes the names differ.
    const Case cases[] = {
        {"Left Shift", "left shift", true},
        {"Left Shift", "LEFT_SHIFT", true},
        {"Left Shift", "Left\tShift", true},
        {"Left Shift", "Left  Shift", false},
        {"Left Shift", "Left Shif", false},
        {"Left Shift", "Left Shift ", false},
        {"", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(vekt_name_compare_loose(c.a, c.b) == 0, c.same) << c.a << "|" << c.b;
}

TEST(VektNames, InternSharesOneCopy) {
    std::string a = "interned text", b = "interned text";
    const char* pa = vekt_intern(a.c_str());
    // a and b are separate strings, so equal pointers prove that interning goes by content.
    EXPECT_EQ(pa, vekt_intern(b.c_str()));
    EXPECT_STREQ(pa, "interned text");
    EXPECT_NE(pa, vekt_intern("interned other"));
}

TEST(VektNames, AliasesOneLevelFirstKept) {
    testenv::TempDir dir;
    vekt_log_reset();
    testenv::set_env("VEKT_LOGFILE", dir.file("log").c_str());
    // The aliases are not taken back at the end, so other tests in the same program should not use
    // these names.
    EXPECT_EQ(vekt_alias_add("test-fire", "Test.key[0]"), 1);
    EXPECT_EQ(vekt_alias_add("test-second", "test-fire"), 1);
    EXPECT_EQ(vekt_alias_add("test-fire", "Other.key[1]"), 0);
    EXPECT_STREQ(vekt_alias_lookup("test-fire"), "Test.key[0]");
    EXPECT_STREQ(vekt_alias_lookup("test-second"), "test-fire");  // one level only
    const char* plain = "no-alias-here";
    // Without an alias the argument itself comes back, the same pointer.
    EXPECT_EQ(vekt_alias_lookup(plain), plain);
    EXPECT_NE(testenv::read_file(dir.file("log")).find("Second alias for 'test-fire' ('Other.key[1]') ignored\n"),
              std::string::npos);
    vekt_log_reset();
    testenv::set_env("VEKT_LOGFILE", nullptr);
}

// The keyboard layout's names are replaced by a known set so that the passes can be told apart.
class VektKeyNames : public ::testing::Test {
protected:
    void SetUp() override {
        // The table outlives a single test, so it is reset before and after; otherwise names set
        // by one test would leak into the next.
        for (int s = 0; s < 512; s++) vekt_key_names_set(s, "");
    }
    void TearDown() override {
        for (int s = 0; s < 512; s++) vekt_key_names_set(s, "");
    }
    static int code_of(const char* name) {
        // -7 is no expected code, so a call that reports success without storing one would show.
        int code = -7;
        return vekt_key_code_from_name(&code, name) ? code : -1;
    }
};

TEST_F(VektKeyNames, BuiltInAndSpecialNames) {
    struct Case { const char* name; int code; };
    // A keyboard code is 0x1000 plus the scan code: 0x39 for the space bar gives 0x1039. Right
    // Ctrl has the scan code of Left Ctrl plus 0x100.
    const Case cases[] = {
        {"Space", 0x1039}, {" ", 0x1039}, {"Esc", 0x1001}, {"0", 0x100B}, {"`", 0x1029}, {"\\", 0x102B},
        {"Right Ctrl", 0x111D}, {"Left Ctrl", 0x101D}, {"Keypad .", 0x1053}, {"Keypad Enter", 0x111C},
        {"Close", 0xDEAD}, {"Mouse Left", 0x2000}, {"Mouse Right", 0x2002},
        {"left shift", 0x102A}, {"LEFT_SHIFT", 0x102A}, {"Left  Shift", -1}, {"mouse_middle", 0x2001},
        {"Left Alt", -1}, {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of(c.name), c.code) << "'" << c.name << "'";
    int code = 42;
    // A name that is not found leaves the caller's code untouched.
    EXPECT_EQ(vekt_key_code_from_name(&code, "Nothing"), 0);
    EXPECT_EQ(code, 42);
}

TEST_F(VektKeyNames, PlatformNamesBeforeBuiltInExactBeforeLoose) {
    // The search runs in four passes and stops at the first match: exact layout names, exact
    // built-in names, loose layout names, loose built-in names.
    vekt_key_names_set(0x39, "Space");    // the layout names the space bar like the table
    vekt_key_names_set(0x10, "A");        // an AZERTY layout: the key at Q's place is A
    vekt_key_names_set(0x1E, "Q");
    vekt_key_names_set(0x1C, "Return");
    vekt_key_names_set(0x150, "esc");     // a loose twin of a built-in exact name
    EXPECT_EQ(code_of("Space"), 0x1039);
    EXPECT_EQ(code_of("A"), 0x1010);
    EXPECT_EQ(code_of("Q"), 0x101E);
    EXPECT_EQ(code_of("a"), 0x1010);      // loose: the platform pass comes first again
    EXPECT_EQ(code_of("Return"), 0x101C);
    EXPECT_EQ(code_of("Enter"), 0x101C);  // the built-in name still works
    EXPECT_EQ(code_of("Esc"), 0x1001);    // exact built-in beats loose platform
    EXPECT_EQ(code_of("ESC"), 0x1150);    // loose: platform names first
}

TEST_F(VektKeyNames, CodeToName) {
    vekt_key_names_set(0x1E, "Q");
    // A null window will do here, as these codes belong to no listed device.
    EXPECT_STREQ(vekt_key_name(nullptr, 0x101E), "Q");           // the layout's name
    EXPECT_STREQ(vekt_key_name(nullptr, 0x1039), "Space");       // first built-in row
    EXPECT_STREQ(vekt_key_name(nullptr, 0x111D), "Right Ctrl");
    EXPECT_STREQ(vekt_key_name(nullptr, 0x11FF), "");            // a key nobody names
    EXPECT_STREQ(vekt_key_name(nullptr, 0xDEAD), "Close");
    EXPECT_STREQ(vekt_key_name(nullptr, 0x2001), "Mouse Middle");
    EXPECT_EQ(vekt_key_name(nullptr, 'a'), nullptr);             // characters are not keys
}

}  // namespace
