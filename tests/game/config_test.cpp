// The settings file: the 74 keys in their order, reading every value form,
// bad lines, the safe write, the Stability presets, the hand-over to a bike
// and the place of the file in the program's start-up and shutdown.
#include "game/config.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/args.h"
#include "game/main_loop.h"
#include "game/menu.h"
#include "race/bike.h"
#include "race/race.h"
#include "resources/fs.h"
#include "tests/support/testenv.h"

namespace {

// Stands in for the menu's video mode list, so the choice indexes are fixed: "Windowed" is 1 and
// "800x600" is 2. The row keeps a pointer to this array, which therefore has static lifetime.
const char* const test_modes[3] = {"Default Fullscreen", "Windowed", "800x600"};

// Every value the file stores, as the program starts.
struct Snapshot {
    // Rows are copied whole, so putting one back also restores its limits, list pointers and name
    // pointers, not just the current value. The text behind those pointers is not copied.
    int xres, yres, draw_fps;
    ChoiceRow choices[12];
    SliderRow sliders[18];
    ChoiceRow gates[MENU_GATE_COUNT];
    char number[32];
    ControlRow controls[10];
};

// The order serves only to pair each row with its copy in Snapshot; it is not the order of the
// keys in the file. A new choice row needs the array sizes and both loop bounds raised together.
ChoiceRow* const choice_rows[12] = {
    &menu_record,          &menu_skill,           &menu_bike,
    &menu_arcade,    &menu_front_brake, &menu_rear_brake,
    &menu_stop_wheelies, &menu_auto_shift, &menu_auto_dab,
    &menu_reverse_steering, &menu_lean_indicator, &menu_video_mode,
};
// The first eight sliders are keys in the file. The ten from menu_leveling on are not: the
// Stability preset sets them, and they are saved here so that a preset applied by one test does
// not reach the next.
SliderRow* const slider_rows[18] = {
    &menu_minutes, &menu_laps, &menu_stability, &menu_ground_detail,
    &menu_ground_texture_distance, &menu_ground_texture_detail, &menu_model_detail,
    &menu_model_texture_detail, &menu_leveling, &menu_roll_damping,
    &menu_roll_limit_angle, &menu_roll_limit_factor, &menu_steering_damping,
    &menu_steering_strength, &menu_max_steering_force, &menu_direct_steering,
    &menu_slow_damping_speed, &menu_slow_damping_factor,
};
ControlRow* const control_rows[10] = {&control_throttle, &control_front_brake, &control_rear_brake,
                                      &control_left,     &control_right,       &control_clutch,
                                      &control_upshift,  &control_downshift,   &control_dab,
                                      &control_back_up};

Snapshot take_snapshot() {
    Snapshot s;
    s.xres = config_xres;
    s.yres = config_yres;
    s.draw_fps = config_draw_fps;
    for (int i = 0; i < 12; ++i) s.choices[i] = *choice_rows[i];
    for (int i = 0; i < 18; ++i) s.sliders[i] = *slider_rows[i];
    for (int i = 0; i < MENU_GATE_COUNT; ++i) s.gates[i] = menu_gates[i];
    std::memcpy(s.number, menu_number.text, 32);
    for (int i = 0; i < 10; ++i) s.controls[i] = *control_rows[i];
    return s;
}

// Mirrors take_snapshot field by field; a field added to one must be added to the other, or
// changes to it leak between tests.
void restore(const Snapshot& s) {
    config_xres = s.xres;
    config_yres = s.yres;
    config_draw_fps = s.draw_fps;
    for (int i = 0; i < 12; ++i) *choice_rows[i] = s.choices[i];
    for (int i = 0; i < 18; ++i) *slider_rows[i] = s.sliders[i];
    for (int i = 0; i < MENU_GATE_COUNT; ++i) menu_gates[i] = s.gates[i];
    std::memcpy(menu_number.text, s.number, 32);
    for (int i = 0; i < 10; ++i) *control_rows[i] = s.controls[i];
}

// The copy is made once, on the first call, and every later call returns that same copy. The first
// call must therefore come before anything changes a setting; the fixture makes it through
// reset_values at the start of SetUp.
const Snapshot& start_values() {
    static const Snapshot s = take_snapshot();
    return s;
}

// The start values with a Video Mode list as main gives it.
void reset_values() {
    // This has to come first: the snapshot holds the video mode row as well, so restoring it later
    // would overwrite the list set below.
    restore(start_values());
    menu_video_mode.choices = test_modes;
    menu_video_mode.count = 3;
}

// Gives one line for each gate in index order. The vector is indexed without a check, so it must
// hold at least MENU_GATE_COUNT entries.
std::string slot_lines(const std::vector<std::string>& gates) {
    std::string t;
    for (int i = 0; i < MENU_GATE_COUNT; ++i) {
        char key[16];
        // The index is padded to two digits, so gate 5 gives "slot05=" and gate 39 gives
        // "slot39=".
        std::snprintf(key, sizeof key, "slot%02d=", i);
        t += key + gates[(size_t)i] + "\n";
    }
    return t;
}

std::string default_text() {
    std::vector<std::string> gates(MENU_GATE_COUNT, "Empty");
    // Slots 17 to 22 make up the starting field: five robots with the human at 19. The other slots
    // stay "Empty".
    for (int i : {17, 18, 20, 21, 22}) gates[(size_t)i] = "Robot";
    gates[19] = "Human";
    // The result is compared byte for byte with the written file, so both the key order and the
    // number form matter: sliders have six decimals, whole settings such as xres have none, and a
    // key binding starts with "(k)".
    return "xres=640\nyres=480\ndraw_fps=0\nrecord=No\nskill=Novice\nminutes=0.000000\nlaps=5.000000\n" +
           slot_lines(gates) +
           "bike=crf250\nnumber=148\nstability=100.000000\narcade=No\nfront_brake=Antilock\n"
           "rear_brake=Normal\nstop_wheelies=No\nauto_shift=No\nauto_dab=Yes\nreverse_steering=Yes\n"
           "lean_indicator=Yes\nvideo_mode=Default Fullscreen\nground_detail=50.000000\n"
           "ground_texture_distance=50.000000\nground_texture_detail=9.000000\nmodel_detail=50.000000\n"
           "model_texture_detail=9.000000\nthrottle_key=(k)x\nfront_brake_key=(k)c\nrear_brake_key=(k)v\n"
           "left_key=(k)left\nright_key=(k)right\nclutch_key=(k)z\nupshift_key=(k)up\ndownshift_key=(k)down\n"
           "dab_key=(k)right ctrl\nback_up_key=(k)b\n";
}

// Every key away from its built-in value, in the written form.
std::string changed_text() {
    // The first slot, the last slot and slot 7 differ from the filler, so a slot read or written
    // at the wrong index changes the text.
    std::vector<std::string> gates(MENU_GATE_COUNT, "Robot (2 stroke)");
    gates[0] = "Human";
    gates[39] = "Robot (4 stroke)";
    gates[7] = "Empty";
    // An axis binding is written as its range in parentheses, then the axis name. Left and right
    // share joy0-x: left takes 0 to -1 and right takes 0 to 1, so the sign of the range must
    // survive the round trip.
    return "xres=1024\nyres=768\ndraw_fps=1\nrecord=Yes\nskill=Expert\nminutes=12.000000\nlaps=7.000000\n" +
           slot_lines(gates) +
           "bike=yz250f_se(2006)\nnumber=9\nstability=30.000000\narcade=Yes\nfront_brake=Normal\n"
           "rear_brake=Antilock\nstop_wheelies=Yes\nauto_shift=Yes\nauto_dab=No\nreverse_steering=No\n"
           "lean_indicator=No\nvideo_mode=800x600\nground_detail=12.000000\n"
           "ground_texture_distance=100.000000\nground_texture_detail=0.000000\nmodel_detail=99.000000\n"
           "model_texture_detail=3.000000\nthrottle_key=(k)a\nfront_brake_key=(k)joy0-button3\n"
           "rear_brake_key=(0.250000,1.000000)joy0-z\nleft_key=(0.000000,-1.000000)joy0-x\n"
           "right_key=(0.000000,1.000000)joy0-x\nclutch_key=(k)left shift\nupshift_key=(k)w\n"
           "downshift_key=(k)s\ndab_key=(k)space\nback_up_key=(k)cursor-right\n";
}

// Counts line ends rather than lines, so a last line without its newline would leave the total one
// short of CONFIG_KEY_COUNT.
int count_lines(const std::string& t) {
    int n = 0;
    for (char c : t) n += c == '\n';
    return n;
}

// Gives each test fresh temporary directories and the start values. The settings are globals
// shared by the whole program, so they are put back after each test as well as before it.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        reset_values();
        testenv::set_env("XDG_DATA_HOME", user.path().c_str());
        testenv::set_env("RT_HOME", data.path().c_str());
        // Comes after both variables are set, so that the paths used from here on lead into this
        // test's directories.
        fs_reset();
    }
    void TearDown() override {
        // Uses restore and not reset_values, so that the video mode row gets its own list back
        // instead of keeping test_modes.
        restore(start_values());
        fs_reset();
    }
    std::string config_path() const { return user.file("Rutline/config"); }
    void put(const std::string& text) { testenv::write_file(config_path(), text); }
    // Reads the file and returns what standard error got.
    std::string read_quoting_errors() {
        // Google Test allows one capture of standard error at a time, so this helper must not be
        // called while a test has its own capture open.
        testing::internal::CaptureStderr();
        config_read();
        return testing::internal::GetCapturedStderr();
    }
    std::string written() {
        // An ASSERT macro would not compile in a function that returns a value. After a failed
        // write the test goes on and gets whatever the file holds.
        EXPECT_EQ(config_write(), 1);
        return testenv::read_file(config_path());
    }
    testenv::TempDir user, data;
};

TEST_F(Settings, BuiltInValuesWriteAllKeysInOrder) {
    std::string text = written();
    EXPECT_EQ(count_lines(text), CONFIG_KEY_COUNT);
    EXPECT_EQ(text, default_text());
    // The directory must hold nothing else, so a temporary file left behind by the write fails the
    // test.
    EXPECT_EQ(testenv::list_dir(user.file("Rutline")), std::vector<std::string>{"config"});
}

TEST_F(Settings, WrittenValuesReadBackExactly) {
    // Every key changed in the file comes back out byte for byte.
    put(changed_text());
    // Silence means that every line was accepted; a refused line would leave a message and keep
    // its old value.
    EXPECT_EQ(read_quoting_errors(), "");
    EXPECT_EQ(menu_laps.value, 7);
    EXPECT_EQ(menu_gates[39].current, 4);
    EXPECT_STREQ(control_left.axis_name, "joy0-x");
    // Binding an axis clears the key name, so a row read from the file has one kind of input and
    // is written back in that form.
    EXPECT_EQ(control_left.key_name, nullptr);
    EXPECT_EQ(control_left.axis_max, -1);
    EXPECT_EQ(menu_video_mode.current, 2);
    std::string text = written();
    EXPECT_EQ(count_lines(text), CONFIG_KEY_COUNT);
    EXPECT_EQ(text, changed_text());

    // And the written file, read into the built-in values, gives itself again.
    reset_values();
    // Shows that the reset took effect, so the changed values found later can only come from the
    // file. This call also overwrites the file with the built-in text, which is why put has to
    // follow it.
    ASSERT_EQ(written(), default_text());
    put(text);
    config_read();
    EXPECT_EQ(written(), changed_text());
}

TEST_F(Settings, MissingFileKeepsEverythingSilently) {
    EXPECT_EQ(read_quoting_errors(), "");
    EXPECT_EQ(written(), default_text());
}

struct ValueCase {
    const char* line;
    bool message;  // standard error names the line
    // Runs after the read and looks at the global setting. Cases whose line names no setting just
    // return true and rely on the message check.
    std::function<bool()> holds;
};

TEST_F(Settings, ValuesOfEveryForm) {
    // Slider numbers outside the row's range are clamped without a message: laps=75 gives 50 and
    // minutes=-3 gives 0. Text that does not convert, and sizes of zero or less, are refused with
    // a message and the old value stays. Blanks after a value are dropped, blanks before it count
    // as part of a choice, and key bindings skip them.
    const ValueCase cases[] = {
        {"laps=75", false, [] { return menu_laps.value == 50; }},
        {"minutes=-3", false, [] { return menu_minutes.value == 0; }},
        {"minutes=2.5", false, [] { return menu_minutes.value == 2.5; }},
        {"number=12345", false, [] { return std::strcmp(menu_number.text, "123") == 0; }},
        {"number=", false, [] { return menu_number.text[0] == 0; }},
        {"xres=1280", false, [] { return config_xres == 1280; }},
        {"draw_fps=-4", false, [] { return config_draw_fps == -4; }},
        {"rear_brake=Antilock", false, [] { return menu_rear_brake.current == 1; }},
        {"gate=Human", true, [] { return true; }},
        {"slot05=Robot (4 stroke)", false, [] { return menu_gates[5].current == 4; }},
        {"left_key=(0,-1)joy1-y", false,
         [] {
             return control_left.key_name == nullptr && std::strcmp(control_left.axis_name, "joy1-y") == 0 &&
                    control_left.axis_min == 0 && control_left.axis_max == -1;
         }},
        {"left_key=(k)q", false, [] { return std::strcmp(control_left.key_name, "q") == 0 && !control_left.axis_name; }},
        {"left_key=q", false, [] { return std::strcmp(control_left.key_name, "q") == 0; }},
        {"left_key=  \t(k)right alt", false, [] { return std::strcmp(control_left.key_name, "right alt") == 0; }},
        {"left_key=(k)", true, [] { return std::strcmp(control_left.key_name, "left") == 0; }},
        {"left_key=(nan,1)joy0-x", true, [] { return std::strcmp(control_left.key_name, "left") == 0; }},
        {"left_key=(0,1)", true, [] { return std::strcmp(control_left.key_name, "left") == 0; }},
        // Blanks around "=" belong to the key and the value.
        {"skill =Expert", true, [] { return menu_skill.current == 0; }},
        {"skill= Expert", true, [] { return menu_skill.current == 0; }},
        {"skill=expert", true, [] { return menu_skill.current == 0; }},
        {"skill=Expert \t ", false, [] { return menu_skill.current == 2; }},
        {"laps=many", true, [] { return menu_laps.value == 5; }},
        {"laps=nan", true, [] { return menu_laps.value == 5; }},
        {"xres=wide", true, [] { return config_xres == 640; }},
        {"xres=0", true, [] { return config_xres == 640; }},
        {"yres=-480", true, [] { return config_yres == 480; }},
        {"draw_fps=99999999999", true, [] { return config_draw_fps == 0; }},
        {"video_mode=1920x1080", true, [] { return menu_video_mode.current == 0; }},
        {"video_mode=Windowed", false, [] { return menu_video_mode.current == 1; }},
        {"no equals sign here", true, [] { return true; }},
        {"=", true, [] { return true; }},
    };
    for (const ValueCase& c : cases) {
        // Needed for each case: a refused line is recognised by the built-in value still being
        // there, which a value left by the previous case would hide.
        reset_values();
        put(std::string(c.line) + "\n");
        std::string err = read_quoting_errors();
        EXPECT_TRUE(c.holds()) << c.line;
        if (c.message)
            EXPECT_NE(err.find("config line 1"), std::string::npos) << c.line << ": " << err;
        else
            EXPECT_EQ(err, "") << c.line;
    }
}

TEST_F(Settings, WindowsLineEndsReadTheSame) {
    std::string unix_text = changed_text(), dos_text;
    for (char c : unix_text) {
        // Puts a carriage return before each newline. If the reader kept it, choice names would
        // not match and key names would be written back with it.
        if (c == '\n') dos_text += '\r';
        dos_text += c;
    }
    put(dos_text);
    EXPECT_EQ(read_quoting_errors(), "");
    EXPECT_EQ(written(), unix_text);
}

TEST_F(Settings, LongLinesAreReadInPieces) {
    // The first piece is a value; the rest are lines without "=".
    put("number=" + std::string(3000, '7') + "\nlaps=9\n");
    std::string err = read_quoting_errors();
    EXPECT_STREQ(menu_number.text, "777");
    EXPECT_EQ(menu_laps.value, 9);
    EXPECT_NE(err.find("config line 1: no '='"), std::string::npos) << err;
    EXPECT_EQ(err.find("config line 2"), std::string::npos) << err;
}

TEST_F(Settings, MessagesNameTheLineAndKeepTheRest) {
    // Good and bad lines alternate, so the test shows that a bad line neither stops the read nor
    // upsets the line count.
    put("laps=8\nbogus=1\nskill=Amateur\nminutes=soon\n");
    std::string err = read_quoting_errors();
    EXPECT_EQ(menu_laps.value, 8);
    EXPECT_EQ(menu_skill.current, 1);
    EXPECT_EQ(menu_minutes.value, 0);
    EXPECT_NE(err.find("config line 2: unknown key 'bogus'"), std::string::npos) << err;
    EXPECT_NE(err.find("config line 4: bad value 'soon' for 'minutes'"), std::string::npos) << err;
}

TEST_F(Settings, FailedWriteKeepsTheOldFile) {
    put(changed_text());
    {
        // The limit lasts until the closing brace, so the later write has room again. The settings
        // text is far longer than 100 bytes, so this write must fail partway.
        testenv::FileSizeLimit full(100);  // the disk fills up 100 bytes in
        testing::internal::CaptureStderr();
        EXPECT_EQ(config_write(), 0);
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(testenv::read_file(config_path()), changed_text());
    // The failed write must also remove its partial file, not just leave the old one alone.
    EXPECT_EQ(testenv::list_dir(user.file("Rutline")), std::vector<std::string>{"config"});
    // With room again the next write replaces the file.
    EXPECT_EQ(written(), default_text());
}

// A FIFO, a folder or a device at the user folder's "config" is read as a
// missing file (the data folder's settings then count) and is not written
// through: the save fails as on a file that cannot be opened, and leaves it
// standing.
TEST_F(Settings, NotAFileAtTheNameIsNeitherReadNorWritten) {
    testenv::write_file(data.file("config"), changed_text());
    for (testenv::NotAFile kind : testenv::NOT_A_FILE) {
        SCOPED_TRACE(testenv::not_a_file_name(kind));
        reset_values();
        fs_reset();
        testenv::make_not_a_file(config_path(), kind);
        EXPECT_EQ(read_quoting_errors(), "");
        EXPECT_EQ(menu_laps.value, 7);  // from the data folder's file
        EXPECT_EQ(config_write(), 0);
        EXPECT_TRUE(testenv::is_not_a_file(config_path(), kind));
        EXPECT_EQ(testenv::list_dir(user.file("Rutline")), std::vector<std::string>{"config"});
    }
}

TEST_F(Settings, WriteFollowsNoPlantedLinkAndKeepsThePermissions) {
    put(changed_text());
    ASSERT_EQ(chmod(config_path().c_str(), 0600), 0);
    std::string victim = data.file("victim");
    testenv::write_file(victim, "not yours");
    // Links wait under names a temporary file might use. Writing through one would replace the
    // text of the victim file, which is checked below.
    for (const char* name : {"config.new", "config.tmp"})
        ASSERT_EQ(symlink(victim.c_str(), user.file(std::string("Rutline/") + name).c_str()), 0) << name;
    EXPECT_EQ(written(), default_text());
    EXPECT_EQ(testenv::read_file(victim), "not yours");
    struct stat st;
    ASSERT_EQ(stat(config_path().c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permission bits, which must
    // still be those set before the write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// --- Stability presets ---

struct PresetCase {
    int stability;
    float values[CONFIG_HANDLING_SLIDERS];  // in the order of config_handling_sliders
};

TEST(Stability, PresetsFollowTheTable) {
    // The second column, roll damping, fits 40 plus half the stability, held at 80: 30 gives 55,
    // 70 gives 75, and 90 would give 85 but stops at 80.
    const PresetCase cases[] = {
        {0, {20, 40, 90, 0, 45, 75, 1, 400, 40, 1}},
        {20, {20, 50, 45, 5, 45, 75, 1, 400, 40, 1}},
        {30, {20, 55, 45, 7.5f, 45, 75, 1, 400, 40, 1}},
        {50, {20, 65, 42.5f, 21, 45, 75, 1, 400, 40, 1.25f}},
        {70, {20, 75, 37.5f, 32, 45, 75, 1, 400, 40, 1.75f}},
        {90, {20, 80, 35, 32, 45, 75, 0.5f, 400, 40, 2}},
        {100, {20, 80, 35, 32, 45, 75, 0, 400, 40, 2}},
        // Outside 0..100 the ends hold.
        {-50, {20, 40, 90, 0, 45, 75, 1, 400, 40, 1}},
        {250, {20, 80, 35, 32, 45, 75, 0, 400, 40, 2}},
    };
    for (const PresetCase& c : cases) {
        config_apply_stability(c.stability);
        for (int k = 0; k < CONFIG_HANDLING_SLIDERS; ++k)
            EXPECT_NEAR(config_handling_sliders[k]->value, c.values[k], 1e-4)
                << "stability " << c.stability << ", " << config_handling_sliders[k]->label;
    }
    // This test has no fixture to restore the sliders, so it leaves them at the preset for the
    // built-in stability of 100.
    config_apply_stability(100);
}

TEST_F(Settings, StabilityInTheFileSetsTheHandling) {
    // A value no preset gives, so finding 20 after the read proves that the stability line
    // overwrote it.
    menu_leveling.value = 99;
    put("stability=30\n");
    config_read();
    EXPECT_EQ(menu_stability.value, 30);
    EXPECT_NEAR(menu_roll_damping.value, 55, 1e-4);
    EXPECT_NEAR(menu_roll_limit_factor.value, 7.5, 1e-4);
    EXPECT_EQ(menu_leveling.value, 20);

    // A value that does not convert still applies the row's own preset.
    menu_roll_damping.value = 1;
    // There is no reset in between, so the row still holds 30 from the first read. Roll damping
    // going from 1 back to 55 shows that the preset ran again even though the text was refused.
    put("stability=steady\n");
    EXPECT_NE(read_quoting_errors(), "");
    EXPECT_EQ(menu_stability.value, 30);
    EXPECT_NEAR(menu_roll_damping.value, 55, 1e-4);
    config_apply_stability(100);
}

// --- the hand-over to a bike ---

TEST_F(Settings, BikeGetsHandlingAndOptions) {
    auto bike = std::make_unique<Bike>();
    config_apply_stability(30);
    // Set after the preset, which would otherwise overwrite it with 45. The slider is in degrees
    // and the bike takes radians, so 90 must arrive as pi / 2.
    menu_roll_limit_angle.value = 90;
    menu_arcade.current = 1;
    menu_front_brake.current = 0;
    menu_rear_brake.current = 1;
    menu_stop_wheelies.current = 1;
    menu_auto_shift.current = 0;
    menu_auto_dab.current = 1;
    // Front antilock and auto shift start on while their menu rows are off, so the hand-over must
    // clear bits as well as set them. Free steering has no menu row and must survive.
    bike->assists = ASSIST_FREE_STEERING | ASSIST_FRONT_ANTILOCK | ASSIST_AUTO_SHIFT;
    config_apply_to_bike(bike.get());
    EXPECT_FLOAT_EQ(bike->roll_damping, 55);
    EXPECT_FLOAT_EQ(bike->leveling, 20);
    EXPECT_NEAR(bike->roll_limit_angle, M_PI / 2, 1e-5);
    EXPECT_FLOAT_EQ(bike->roll_limit_factor, 7.5f);
    EXPECT_FLOAT_EQ(bike->steering_damping, 45);
    EXPECT_FLOAT_EQ(bike->steering_strength, 75);
    EXPECT_FLOAT_EQ(bike->max_steering_force, 400);
    EXPECT_FLOAT_EQ(bike->direct_steering, 1);
    EXPECT_FLOAT_EQ(bike->slow_damping_speed, 40);
    EXPECT_FLOAT_EQ(bike->slow_damping_factor, 1);
    // The rear brake choice turns on the rear wheel's antilock, the front
    // choice the front wheel's; assists that are not options stay.
    EXPECT_EQ(bike->assists, ASSIST_FREE_STEERING | ASSIST_REAR_ANTILOCK | ASSIST_ARCADE | ASSIST_STOP_WHEELIES |
                                 ASSIST_AUTO_DAB);
    config_apply_stability(100);
}

// --- in the program's start-up and shutdown ---

TEST_F(Settings, StartUpReadsTheFileBeforeTheOptionsAndShutdownWritesIt) {
    put("xres=1024\nlaps=9\nvideo_mode=Windowed\nground_detail=25\nground_texture_detail=4\n");
    // Cleared first, so that finding the hook set later shows that start-up installed it.
    race_apply_config_hook = nullptr;
    args_reset();
    // A bad last option ends start-up after the options were read.
    const char* argv[] = {"rutline", "--width", "800", "--no-such-option"};
    testing::internal::CaptureStderr();
    int rc = main_startup(4, (char**)argv);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(config_xres, 800);  // the option wins over the file
    EXPECT_EQ(menu_laps.value, 9);
    ASSERT_GE(menu_video_mode.count, 2);
    EXPECT_EQ(menu_video_mode.current, 1);
    // The slider value 25 from the file gives 0.125 / 25 = 0.005, so the derived value must be
    // worked out after the file is read.
    EXPECT_FLOAT_EQ(config_ground_detail, 0.125f / 25);  // derived from the file's slider
    EXPECT_EQ(config_ground_texture_level, 6);
    EXPECT_EQ(race_apply_config_hook, &config_apply_to_bike);
    // The Stability preset ran before the file (which has none).
    EXPECT_EQ(menu_direct_steering.value, 0);

    EXPECT_EQ(main_shutdown(), 0);
    std::string text = testenv::read_file(config_path());
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // first line. The width given as an option is what gets saved, not the 1024 the file held.
    EXPECT_EQ(text.rfind("xres=800\n", 0), 0u);
    EXPECT_NE(text.find("\nvideo_mode=Windowed\n"), std::string::npos);
    EXPECT_NE(text.find("\nlaps=9.000000\n"), std::string::npos);
    // The option state and the hook are not part of Snapshot, so TearDown does not undo them and
    // the test does it here.
    args_reset();
    race_apply_config_hook = nullptr;
    config_derive_graphics_from_rows();
}

}  // namespace
