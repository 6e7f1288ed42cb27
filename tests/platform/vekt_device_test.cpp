/*
 * Checks how input devices are listed, named, bound and read, with virtual devices in place of
 * hardware. SetUp registers three of them and lets the roll call build the window's device list.
 * The tests feed items in with host_input_virtual_item and look at the other end: button changes
 * pass through vekt_devices_poll into the window's event ring, axis values come back from
 * vekt_axis_read. Changes arrive while a device is acquired, which depends on its open axes and
 * bound buttons.
 */
#include "platform/vekt_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host_input.h"
#include "platform/host/host_sys.h"
#include "platform/vekt_input.h"
#include "platform/vekt_window.h"
#include "tests/support/testenv.h"

namespace {

// A window record without a native window: enough for the device list,
// the event ring and the names.
class VektDevices : public ::testing::Test {
protected:
    testenv::TempDir dir;
    VektWindow win{};
    int pad = -1, wheel = -1, mouse2 = -1;

    // The virtual devices must exist before the roll call builds the list from them, and the axis
    // name array must be ready because names are added to it on the way.
    void SetUp() override {
        vekt_log_reset();
        testenv::set_env("VEKT_LOGFILE", dir.file("log").c_str());
        win.event_lock = vekt_mutex_create();
        vekt_array_init(&win.axis_list, sizeof(const char*), 0);
        host_input_clear_virtual();
        // The numbers are axes, buttons and a flag that is 1 for the trackball, whose axes report
        // motion instead of a position.
        pad = host_input_add_virtual("Game Pad 2.", "Test pad", 2, 12, 0);
        wheel = host_input_add_virtual("Test Wheel", "Test wheel", 3, 4, 0);
        mouse2 = host_input_add_virtual("Trackball", "Test trackball", 2, 2, 1);
        ASSERT_EQ(vekt_dinput_roll_call(&win), 1);
        ASSERT_EQ(vekt_cursor_device_add(&win), 1);
    }
    // The devices go while the window's array and lock still exist. One test has destroyed them
    // already, so a second destroy must do no harm.
    void TearDown() override {
        vekt_devices_destroy(&win);
        vekt_array_free(&win.axis_list);
        vekt_mutex_destroy(win.event_lock);
        host_input_clear_virtual();
        vekt_log_reset();
        testenv::set_env("VEKT_LOGFILE", nullptr);
    }
    std::string log() { return testenv::read_file(dir.file("log")); }
    std::vector<std::string> axis_names() {
        std::vector<std::string> out;
        const char* const* n = static_cast<const char* const*>(win.axis_list.items);
        for (size_t i = 0; i < win.axis_list.count; i++) out.push_back(n[i]);
        return out;
    }
    struct Ev {
        int code, pressed, sec, usec;
    };
    // Drains the ring until the pop returns 0, which leaves the events in ring order.
    std::vector<Ev> take_all() {
        std::vector<Ev> out;
        Ev e;
        while (vekt_event_ring_pop(&win.events, &e.code, &e.pressed, &e.sec, &e.usec)) out.push_back(e);
        return out;
    }
};

TEST_F(VektDevices, NamesIdsAndAxisNames) {
    // Spaces and the dot are dropped from "Game Pad 2." to make the lookup name, and the original
    // spelling finds nothing.
    VektInputDevice* gp = vekt_device_find(&win, "GamePad2");
    ASSERT_NE(gp, nullptr);
    EXPECT_EQ(gp->axis_count, 2);
    EXPECT_EQ(gp->button_count, 12);
    EXPECT_NE(vekt_device_find(&win, "Mouse"), nullptr);
    EXPECT_NE(vekt_device_find(&win, "cursor"), nullptr);
    EXPECT_EQ(vekt_device_find(&win, "Game Pad 2."), nullptr);
    // Absolute axes only, each once.
    std::vector<std::string> names = axis_names();
    for (const char* want : {"GamePad2 axis 0", "GamePad2 axis 1", "TestWheel axis 2"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    for (const std::string& n : names) {
        EXPECT_EQ(n.find("Trackball"), std::string::npos);
        EXPECT_EQ(n.find("Mouse"), std::string::npos);
    }
    vekt_window_add_axis_name(&win, "GamePad2 axis 0");
    EXPECT_EQ(axis_names().size(), names.size());
    // Ids are k * 65536, unique, non-zero.
    for (VektInputDevice* a = win.devices; a; a = a->next) {
        EXPECT_EQ(a->id & 0xFFFF, 0);
        EXPECT_NE(a->id, 0);
        for (VektInputDevice* b = a->next; b; b = b->next) EXPECT_NE(a->id, b->id);
    }
    std::string text = log();
    EXPECT_NE(text.find("Game Pad 2. (Test pad)\n"), std::string::npos);
    EXPECT_NE(text.find("2 axes, 12 keys\n"), std::string::npos);
    EXPECT_NE(text.find("axis 0 is relative\n"), std::string::npos);
    EXPECT_NE(text.find("Adding axis \"GamePad2 axis 1\"\n"), std::string::npos);
}

TEST_F(VektDevices, IdFromNameAndCollisions) {
    VektWindow empty{};
    // "ab": even = 'a' (97), odd = 'b' (98): (98 * 256 + 97) & 0x7FFF.
    EXPECT_EQ(vekt_device_id_for_name(&empty, "ab"), ((98 * 256 + 97) & 0x7FFF) * 65536);
    // Bytes count as signed: 0xFF is -1.
    EXPECT_EQ(vekt_device_id_for_name(&empty, "\xff\x01"), ((1 * 256 - 1) & 0x7FFF) * 65536);
    // A name summing to k = 0 moves on to 1.
    EXPECT_EQ(vekt_device_id_for_name(&empty, ""), 65536);
    // Two devices whose names give the same id: the second gets k + 1.
    VektInputDevice first{};
    first.id = vekt_device_id_for_name(&empty, "ab");
    vekt_device_list_add(&empty, &first);
    EXPECT_EQ(vekt_device_id_for_name(&empty, "ab"), first.id + 65536);
    // 0x7FFF wraps to 0, which is skipped, then 1.
    VektWindow top{};
    VektInputDevice high{}, one{};
    high.id = 0x7FFF * 65536;
    one.id = 65536;
    vekt_device_list_add(&top, &high);
    vekt_device_list_add(&top, &one);
    char name[3] = {static_cast<char>(0xFF), 0x7F, 0};  // even -1, odd 127: 0x7EFF
    // 127 * 256 - 1 is 0x7EFF. Neither listed id equals it, so the name keeps its own value.
    EXPECT_EQ(vekt_device_id_for_name(&top, name), 0x7EFF * 65536);
    // high is already in the list, so this occupies 0x7EFF in place. With next on 0x7F00 the
    // search steps over two neighbours and ends at 0x7F01.
    high.id = 0x7EFF * 65536;
    VektInputDevice next{};
    next.id = 0x7F00 * 65536;
    vekt_device_list_add(&top, &next);
    EXPECT_EQ(vekt_device_id_for_name(&top, name), 0x7F01 * 65536);
}

TEST_F(VektDevices, BindingNameForms) {
    VektInputDevice* gp = vekt_device_find(&win, "GamePad2");
    ASSERT_NE(gp, nullptr);
    struct Case { const char* name; int code; };
    // The forms "button n" and "key[n]" give the same code, the device id plus the number, which
    // runs from 0 to 11 for 12 buttons.
    const Case cases[] = {
        {"GamePad2 button 3", gp->id + 3},
        {"GamePad2.key[3]", gp->id + 3},
        {"GamePad2.key[11]", gp->id + 11},
        {"GamePad2.key[12]", -1},    // beyond its buttons
        {"GamePad2.key[-1]", -1},
        {"GamePad2 button 256", -1},
        {"gamepad2.key[0]", -1},     // device names match exactly
        {"Nothing.key[0]", -1},
        {"joystick-a-1", -1},        // no Joystick1 here
    };
    for (const Case& c : cases) {
        int code = -1;
        int ok = vekt_key_bind(&win, &code, c.name);
        EXPECT_EQ(ok ? code : -1, c.code) << c.name;
    }
    // Three binds succeeded, yet the value is 1: it is a flag, not a count.
    EXPECT_EQ(gp->buttons_bound, 1);
    int code = 0;
    ASSERT_EQ(vekt_key_bind(&win, &code, "mouse-right"), 1);  // alias to Mouse.key[1]
    EXPECT_EQ(code, vekt_device_find(&win, "Mouse")->id + 1);
    ASSERT_EQ(vekt_key_bind(&win, &code, "cursor-left"), 0);  // defined by the window open only
    EXPECT_STREQ(vekt_key_name(&win, gp->id + 3), "GamePad2 button 3");
    EXPECT_EQ(vekt_key_name(&win, 0x12340000 + 3), nullptr);
}

TEST_F(VektDevices, AxisNameFormsAndUsers) {
    VektInputDevice* wh = vekt_device_find(&win, "TestWheel");
    ASSERT_NE(wh, nullptr);
    struct Case { const char* name; bool opens; };
    const Case cases[] = {
        {"TestWheel axis 2", true}, {"TestWheel.axis[0]", true}, {"TestWheel axis 3", false},
        {"TestWheel.axis[-1]", false}, {"Nowhere axis 0", false}, {"cursor-x", true},
    };
    for (const Case& c : cases) {
        VektAxis* a = vekt_axis_open(&win, c.name);
        EXPECT_EQ(a != nullptr, c.opens) << c.name;
        // Also called with null, when the open failed, and has to accept it.
        vekt_axis_close(a);
    }
    VektAxis* a = vekt_axis_open(&win, "TestWheel axis 1");
    VektAxis* b = vekt_axis_open(&win, "TestWheel axis 2");
    // Each open axis counts as a user; at 0 the device is released, as the reads further down
    // show.
    EXPECT_EQ(wh->axis_users, 2);
    host_input_virtual_item(wheel, 1, 1, -32767, host_time_ms());
    host_input_virtual_item(wheel, 1, 2, 1234, host_time_ms());
    // No poll comes before this: the read fetches the waiting items itself.
    EXPECT_EQ(vekt_axis_read(a), -32767);
    EXPECT_EQ(vekt_axis_read(b), 1234);
    EXPECT_EQ(vekt_axis_read(b), 1234);  // absolute: the position stays
    vekt_axis_close(a);
    EXPECT_EQ(wh->axis_users, 1);
    vekt_axis_close(b);
    EXPECT_EQ(wh->axis_users, 0);
    // Unacquired now: changes are not seen, the last value stays.
    host_input_virtual_item(wheel, 1, 2, 99, host_time_ms());
    a = vekt_axis_open(&win, "TestWheel axis 2");
    EXPECT_EQ(vekt_axis_read(a), 1234);
    vekt_axis_close(a);
}

TEST_F(VektDevices, RelativeAxisGivesMotionOnce) {
    VektAxis* x = vekt_axis_open(&win, "Trackball.axis[0]");
    ASSERT_NE(x, nullptr);
    host_input_virtual_item(mouse2, 1, 0, 5, host_time_ms());
    host_input_virtual_item(mouse2, 1, 0, -2, host_time_ms());
    host_input_virtual_item(mouse2, 1, 1, 7, host_time_ms());
    host_input_virtual_item(mouse2, 1, 0, 4, host_time_ms());
    // The motions of axis 0 add up, 5 - 2 + 4 = 7, and the read resets the sum.
    EXPECT_EQ(vekt_axis_read(x), 7);
    EXPECT_EQ(vekt_axis_read(x), 0);
    // Axis 1 was not open when it moved, but the device was acquired through axis 0, so its motion
    // was collected too.
    VektAxis* y = vekt_axis_open(&win, "Trackball.axis[1]");
    EXPECT_EQ(vekt_axis_read(y), 7);
    EXPECT_EQ(vekt_axis_read(y), 0);
    vekt_axis_close(x);
    vekt_axis_close(y);
}

TEST_F(VektDevices, ButtonsGiveStampedEventsOncePerChange) {
    int code = 0;
    ASSERT_EQ(vekt_key_bind(&win, &code, "GamePad2.key[3]"), 1);
    uint32_t now = host_time_ms();
    // The second argument is 0 for a button and 1 for an axis; 0x80 means pressed and 0 released.
    host_input_virtual_item(pad, 0, 3, 0x80, now - 30);
    host_input_virtual_item(pad, 0, 3, 0x80, now - 20);  // same state again: no event
    host_input_virtual_item(pad, 0, 3, 0, now - 10);
    vekt_devices_poll(win.devices);
    std::vector<Ev> ev = take_all();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].code, code);
    EXPECT_EQ(ev[0].pressed, 1);
    EXPECT_EQ(ev[1].pressed, 0);
    int s, u;
    // The event must carry the device's stamp, 30 ms back, and not the time of the poll.
    vekt_time_from_ms(now - 30, &s, &u);
    EXPECT_EQ(ev[0].sec, s);
    EXPECT_EQ(ev[0].usec, u);
    EXPECT_EQ(vekt_device_stamp_adjustment(vekt_device_find(&win, "GamePad2")), 0);
}

TEST_F(VektDevices, StampsAheadOfTheClockAreAdjusted) {
    int code = 0;
    ASSERT_EQ(vekt_key_bind(&win, &code, "GamePad2 button 0"), 1);
    VektInputDevice* gp = vekt_device_find(&win, "GamePad2");
    uint32_t before = host_time_ms();
    host_input_virtual_item(pad, 0, 0, 0x80, before + 40000);  // far ahead, so it stays ahead
    host_input_virtual_item(pad, 0, 0, 0, before + 40000);
    vekt_devices_poll(win.devices);
    uint32_t after = host_time_ms();
    std::vector<Ev> ev = take_all();
    ASSERT_EQ(ev.size(), 2u);
    uint32_t first = static_cast<uint32_t>(ev[0].sec) * 1000 + static_cast<uint32_t>(ev[0].usec) / 1000;
    uint32_t second = static_cast<uint32_t>(ev[1].sec) * 1000 + static_cast<uint32_t>(ev[1].usec) / 1000;
    EXPECT_GE(first, before);  // stamped now
    EXPECT_LE(first, after);
    int adjust = vekt_device_stamp_adjustment(gp);
    // With before at 1000 and the first event stamped 1002, the device said 41000, so the
    // adjustment is 39998. The second event, also 41000, then comes out at 1002 as well.
    EXPECT_EQ(static_cast<uint32_t>(adjust), before + 40000 - first);
    // The next event keeps the device's own timing, shifted by the adjustment.
    EXPECT_EQ(second, first);
    // Destroyed here because the destroy writes the log lines checked below.
    vekt_devices_destroy(&win);
    EXPECT_NE(log().find("Killing GamePad2\n"), std::string::npos);
    EXPECT_NE(log().find("Timestamp adjustment was " + std::to_string(adjust) + "\n"), std::string::npos);
}

// An item sent while the device is unacquired is missed, one sent while it is acquired is seen at
// the next read. That shows from outside whether closing the last axis released the device.
TEST_F(VektDevices, ClosingLastAxisUnacquiresUnlessButtonsBound) {
    VektAxis* a = vekt_axis_open(&win, "GamePad2 axis 0");
    ASSERT_NE(a, nullptr);
    vekt_axis_close(a);
    host_input_virtual_item(pad, 1, 0, 500, host_time_ms());
    a = vekt_axis_open(&win, "GamePad2 axis 0");
    EXPECT_EQ(vekt_axis_read(a), 0);  // the change came while unacquired
    int code;
    // From here the bound button keeps the device acquired, even with no axis open.
    ASSERT_EQ(vekt_key_bind(&win, &code, "GamePad2 button 1"), 1);
    vekt_axis_close(a);
    host_input_virtual_item(pad, 1, 0, 600, host_time_ms());
    a = vekt_axis_open(&win, "GamePad2 axis 0");
    EXPECT_EQ(vekt_axis_read(a), 600);  // still acquired for its buttons
    vekt_axis_close(a);
}

}  // namespace
