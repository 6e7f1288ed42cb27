// The command line: every option with "=" and as the next argument, flags,
// "--", file arguments, bad and missing values, messages and exit codes.
#include "game/args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "game/config.h"
#include "game/main_loop.h"
#include "resources/mesh.h"
#include "resources/tex.h"
#include "track/track.h"

namespace {

// Feeds argument lists to args_parse and checks its return code, its stderr text and the globals
// the options write. The tests go through parse, except the one that steps args_match over a
// hand-built cursor and the Config test, which calls config_derive_graphics directly. Since the
// results live in globals, they carry over from one parse to the next, so a test that parses
// repeatedly calls SetUp in between where a case must start clean. The tables pair an option with
// a check that reads those globals after the parse.
class Args : public ::testing::Test {
protected:
    // The test framework runs this before each test of the fixture, and loops call it again by
    // hand. Each start value differs from what most options set, so a change shows:
    // main_show_paused starts true because --hidden-pause clears it.
    void SetUp() override {
        args_reset();
        config_xres = 640;
        config_yres = 480;
        config_draw_fps = 0;
        // Leaves both texture levels at 1, which the --ground-texture-detail case relies on when
        // it expects the model level to be untouched.
        config_derive_graphics(50, 50, 9, 50, 9);
        main_color_bits = 16;
        main_record_video = main_warp = main_no_sound = false;
        main_lock_fps = 0;
        main_audio_file = nullptr;
        main_show_paused = true;
        track_name = nullptr;
    }
    // Parses "rutline" + args; the exit code (-1 = goes on) and what went to stderr.
    int parse(std::vector<std::string> args, std::string* err = nullptr) {
        storage_ = {"rutline"};
        // All strings must be in place before the loop below takes their data() pointers, as a
        // growing vector may move its strings and leave those pointers dangling.
        for (auto& a : args) storage_.push_back(a);
        argv_.clear();
        for (auto& s : storage_) argv_.push_back(s.data());
        // The closing null follows the convention for main's argv. It is not counted: the count
        // passed on is storage_.size(), which includes the program name.
        argv_.push_back(nullptr);
        ::testing::internal::CaptureStderr();
        int rc = args_parse((int)storage_.size(), argv_.data());
        // Ends the capture, which must happen on each call because the framework allows only one
        // stderr capture at a time.
        std::string e = ::testing::internal::GetCapturedStderr();
        if (err) *err = e;
        return rc;
    }
    // Owns the characters argv_ points to. As members, both outlive the call, so a pointer into an
    // argument stays readable until the next parse.
    std::vector<std::string> storage_;
    std::vector<char*> argv_;
};

struct OptionCase {
    const char* option;
    // Null in the flag table, where it is not read.
    const char* value;
    std::function<bool()> check;
};

// Every option that takes a value, given as "--opt=v" and as "--opt v".
TEST_F(Args, ValueOptionsBothForms) {
    // Out-of-range numbers are clamped, not refused: texture detail 9 gives 4 and -2 gives 0.
    // Trailing text is tolerated for --roostfrequency, so "42x" gives 42. Non-numeric text differs
    // by option: "wide" keeps the width of 640, while "deep" turns the depth of 16 into 0.
    const OptionCase cases[] = {
        {"--texture-detail", "3", [] { return config_model_texture_level == 3 && config_ground_texture_level == 3; }},
        {"--texture-detail", "9", [] { return config_model_texture_level == 4 && config_ground_texture_level == 4; }},
        {"--ground-texture-detail", "-2", [] { return config_ground_texture_level == 0 && config_model_texture_level == 1; }},
        {"--roostfrequency", "250", [] { return args_roost_frequency == 100; }},
        {"--roostfrequency", "-3", [] { return args_roost_frequency == 0; }},
        {"--roostfrequency", "42x", [] { return args_roost_frequency == 42; }},
        {"--erode", "0.25", [] { return args_erode == 0.25f; }},
        {"--erode", "7", [] { return args_erode == 1.0f; }},
        {"--detail", "0.5", [] { return config_ground_detail == 0.5f; }},
        {"--detail", "-4", [] { return config_ground_detail == -4.0f; }},
        {"--max-detail-distance", "120", [] { return config_detail_distance == 120.0f && config_detail_fade_end == 125.0f; }},
        {"--lod-scale", "0", [] { return config_lod_scale == 0.000001f; }},
        {"--lod-scale", "1e9", [] { return config_lod_scale == 1000000.0f; }},
        {"--lod-bias", "-1.5", [] { return args_lod_bias == -1.5f; }},
        {"--lock-fps", "32", [] { return main_lock_fps == 32.0f; }},
        {"--lock-fps", "0", [] { return main_lock_fps == 0.0f; }},
        {"--record-audio", "out.raw", [] { return main_audio_file && std::string(main_audio_file) == "out.raw"; }},
        {"--rotate-lineup", "-7", [] { return args_rotate_lineup == -7; }},
        {"--rotate-lineup", "abc", [] { return args_rotate_lineup == 0; }},
        {"--width", "800", [] { return config_xres == 800; }},
        {"--width", "wide", [] { return config_xres == 640; }},
        {"--height", "600", [] { return config_yres == 600; }},
        {"--depth", "24", [] { return main_color_bits == 24; }},
        {"--depth", "deep", [] { return main_color_bits == 0; }},
        {"--draw-fps", "2", [] { return config_draw_fps == 2; }},
        {"--draw-fps", "x", [] { return config_draw_fps == 0; }},
        {"--track", "brackmoor", [] { return track_name && std::string(track_name) == "brackmoor"; }},
        {"--track", "My Track", [] { return track_name && std::string(track_name) == "My Track"; }},
        {"--track", "tracks/a..b", [] { return track_name && std::string(track_name) == "tracks/a..b"; }},
    };
    for (const auto& c : cases) {
        for (int form = 0; form < 2; ++form) {
            // Without a reset the second form could pass on values left behind by the first.
            SetUp();
            std::string err;
            int rc = form == 0 ? parse({std::string(c.option) + "=" + c.value}, &err) : parse({c.option, c.value}, &err);
            SCOPED_TRACE(std::string(c.option) + (form == 0 ? "=" : " ") + c.value);
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(err, "");
            EXPECT_TRUE(c.check());
            // In the two-argument form, a value that was not consumed with its option could end up
            // here as a file argument.
            EXPECT_EQ(args_demo_file, nullptr);
        }
    }
}

TEST_F(Args, Flags) {
    const OptionCase cases[] = {
        {"--fugly", nullptr, [] { return args_fugly == 1; }},
        {"--nosound", nullptr, [] { return main_no_sound; }},
        {"--novertexarrays", nullptr, [] { return args_no_vertex_arrays == 1; }},
        {"--nolearn", nullptr, [] { return args_learn_lines == 0; }},
        {"--debug", nullptr, [] { return args_debug == 1; }},
        {"--practice", nullptr, [] { return args_practice == 1; }},
        {"--warp", nullptr, [] { return main_warp; }},
        {"--record-video", nullptr, [] { return main_record_video; }},
        {"--editor", nullptr, [] { return args_editor == 1; }},
        {"--hidden-pause", nullptr, [] { return !main_show_paused; }},
    };
    for (const auto& c : cases) {
        SetUp();
        SCOPED_TRACE(c.option);
        std::string err;
        EXPECT_EQ(parse({c.option}, &err), -1);
        EXPECT_EQ(err, "");
        EXPECT_TRUE(c.check());
        // A flag given a value is no option at all.
        SetUp();
        std::string arg = std::string(c.option) + "=1";
        EXPECT_EQ(parse({arg}, &err), 1);
        // The message quotes the whole argument, such as '--warp=1', not just the option name.
        EXPECT_EQ(err, "bad option '" + arg + "'\n");
    }
}

// These options need a readable number and end with code 1 otherwise. The message names the option
// but not the value, so one string serves every case, including an empty value and "nan".
TEST_F(Args, BadValuesEndWithTheirMessage) {
    const char* scanned[] = {"--texture-detail", "--ground-texture-detail", "--roostfrequency", "--erode", "--detail",
                             "--max-detail-distance", "--lod-scale", "--lod-bias", "--lock-fps"};
    for (const char* opt : scanned) {
        const std::string msg = std::string("Bad arg for ") + opt + "\n";
        std::string err;
        for (const char* bad : {"abc", "", "nan"}) {
            SetUp();
            SCOPED_TRACE(std::string(opt) + " '" + bad + "'");
            EXPECT_EQ(parse({std::string(opt) + "=" + bad}, &err), 1);
            EXPECT_EQ(err, msg);
            SetUp();
            EXPECT_EQ(parse({opt, bad}, &err), 1);
            EXPECT_EQ(err, msg);
        }
        // As the last argument it has no value at all.
        SetUp();
        // The option's name is streamed here because the inner loop's trace has gone out of scope.
        EXPECT_EQ(parse({"--debug", opt}, &err), 1) << opt;
        EXPECT_EQ(err, msg);
    }
}

// Here a missing value is no error: parsing goes on with code -1 and the settings checked keep
// their SetUp values.
TEST_F(Args, ValueOptionsWithoutMessageIgnoreAMissingValue) {
    for (const char* opt : {"--record-audio", "--rotate-lineup", "--bikes", "--width", "--height", "--depth",
                            "--draw-fps", "--track"}) {
        SetUp();
        SCOPED_TRACE(opt);
        std::string err;
        EXPECT_EQ(parse({"--nosound", opt}, &err), -1);
        // Holds for --bikes too, whose notice is printed when it does get a value.
        EXPECT_EQ(err, "");
        EXPECT_TRUE(main_no_sound);
        EXPECT_EQ(main_audio_file, nullptr);
        EXPECT_EQ(config_xres, 640);
        // Tells a skipped option from one read as zero, since unreadable text for --depth would
        // give 0.
        EXPECT_EQ(main_color_bits, 16);
        EXPECT_EQ(track_name, nullptr);
        EXPECT_EQ(args_demo_file, nullptr);
    }
}

TEST_F(Args, WidthAndHeightInEitherForm) {
    EXPECT_EQ(parse({"--width=800", "--height", "600"}), -1);
    EXPECT_EQ(config_xres, 800);
    EXPECT_EQ(config_yres, 600);
}

TEST_F(Args, BikesSaysItDoesNothing) {
    std::string err;
    // The 3 is taken along with the option, and parsing carries on to --warp.
    EXPECT_EQ(parse({"--bikes", "3", "--warp"}, &err), -1);
    EXPECT_EQ(err, "--bikes doesn't do anything anymore\n");
    EXPECT_TRUE(main_warp);
}

// --texture-detail writes both levels and --ground-texture-detail only one, so order matters.
// Detail 3 then ground 1 leaves 3 and 1; ground 1 then detail 2 leaves the ground at 2.
TEST_F(Args, LaterOptionsOverrideEarlierOnes) {
    EXPECT_EQ(parse({"--texture-detail=3", "--ground-texture-detail", "1"}), -1);
    EXPECT_EQ(config_model_texture_level, 3);
    EXPECT_EQ(config_ground_texture_level, 1);
    SetUp();
    EXPECT_EQ(parse({"--ground-texture-detail", "1", "--texture-detail=2", "--width=1", "--width=2"}), -1);
    EXPECT_EQ(config_ground_texture_level, 2);
    EXPECT_EQ(config_xres, 2);
}

TEST_F(Args, FileArguments) {
    std::string err;
    // A file argument does not end the options, so --warp after it still counts.
    EXPECT_EQ(parse({"race.rtdemo", "--warp"}, &err), -1);
    // An ASSERT stops the test here, because building a std::string from a null pointer is
    // undefined.
    ASSERT_NE(args_demo_file, nullptr);
    EXPECT_EQ(std::string(args_demo_file), "race.rtdemo");
    EXPECT_TRUE(main_warp);

    SetUp();
    EXPECT_EQ(parse({"a.rtdemo", "b.rtdemo"}, &err), 1);
    EXPECT_EQ(err, "Too many files!\n");

    SetUp();
    EXPECT_EQ(parse({"--frobnicate"}, &err), 1);
    EXPECT_EQ(err, "bad option '--frobnicate'\n");
    SetUp();
    EXPECT_EQ(parse({"-x"}, &err), 1);
    EXPECT_EQ(err, "bad option '-x'\n");
}

TEST_F(Args, DoubleDashEndsTheOptions) {
    std::string err;
    // After "--" an argument with dashes is the demo to play.
    EXPECT_EQ(parse({"--warp", "--", "--debug"}, &err), -1);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(main_warp);
    EXPECT_EQ(args_debug, 0);
    ASSERT_NE(args_demo_file, nullptr);
    EXPECT_EQ(std::string(args_demo_file), "--debug");

    SetUp();
    // Both count as files after "--", so the complaint is about their number and not about a bad
    // option.
    EXPECT_EQ(parse({"--", "-a", "-b"}, &err), 1);
    EXPECT_EQ(err, "Too many files!\n");

    // "--" as the last argument only ends the options.
    SetUp();
    EXPECT_EQ(parse({"--nosound", "--"}, &err), -1);
    EXPECT_EQ(err, "");
    EXPECT_EQ(args_demo_file, nullptr);
    EXPECT_TRUE(main_no_sound);

    // A value option's own value may be "--".
    SetUp();
    // The value is taken before "--" can act as a terminator, which is why --warp is still read as
    // a flag.
    EXPECT_EQ(parse({"--track", "--", "--warp"}, &err), -1);
    EXPECT_EQ(std::string(track_name), "--");
    EXPECT_TRUE(main_warp);
}

TEST_F(Args, TrackNamesThatLeaveTheDataFoldersAreBad) {
    // Refused are ".." as a whole path component, wherever it stands, a leading slash and a
    // backslash. Two dots inside a name are fine: the value table accepts "tracks/a..b".
    for (const char* bad : {"..", "../x", "a/../../b", "/etc", "a\\b", "x/.."}) {
        SetUp();
        SCOPED_TRACE(bad);
        std::string err;
        EXPECT_EQ(parse({"--track", bad}, &err), 1);
        EXPECT_EQ(err, "Bad arg for --track\n");
        // A refused name is not stored.
        EXPECT_EQ(track_name, nullptr);
    }
}

TEST_F(Args, MatchTakesArgumentsAsSpecified) {
    char a0[] = "--width", a1[] = "800", a2[] = "--width=9", a3[] = "--widthx=1";
    char* argv[] = {a0, a1, a2, a3};
    // This argv has no program name and no closing null, so the count of 4 is what bounds it.
    ArgCursor c = {4, argv, 0};
    const char* v = nullptr;
    EXPECT_EQ(args_match(&c, "--height", &v), 0);
    EXPECT_EQ(c.left, 4);
    // A match consumes what it used: "--width" "800" takes left from 4 to 2, then "--width=9"
    // takes it to 1. A failed match consumes nothing, so left is still 1 at the end.
    ASSERT_EQ(args_match(&c, "--width", &v), 1);
    EXPECT_STREQ(v, "800");
    EXPECT_EQ(c.left, 2);
    ASSERT_EQ(args_match(&c, "--width", &v), 1);
    EXPECT_STREQ(v, "9");
    // The remaining argument is "--widthx=1", which shares the prefix but is another option.
    EXPECT_EQ(args_match(&c, "--width", &v), 0);
    EXPECT_EQ(args_match(&c, "--widthx", nullptr), 0);  // flags never take "="
    EXPECT_EQ(c.left, 1);
}

TEST(Config, DerivedGraphicsValues) {
    config_derive_graphics(50, 50, 9, 50, 9);
    EXPECT_FLOAT_EQ(config_ground_detail, 0.0025f);
    EXPECT_EQ(config_detail_distance, 50.0f);
    EXPECT_EQ(config_detail_fade_end, 55.0f);
    EXPECT_EQ(config_ground_texture_level, 1);
    EXPECT_FLOAT_EQ(config_lod_scale, 1.0f);
    EXPECT_EQ(config_model_texture_level, 1);
    // Extremes: an infinite ground factor, clamps, and the cube above 1.
    config_derive_graphics(0, 2000, -5, 0, 20);
    EXPECT_TRUE(std::isinf(config_ground_detail));
    EXPECT_EQ(config_detail_distance, 1000.0f);
    EXPECT_EQ(config_detail_fade_end, 1005.0f);
    // The texture levels fit ten minus the setting, held to 0..10: 9 gives 1, -5 gives 10 and 20
    // gives 0. The command-line option stops at 4 instead.
    EXPECT_EQ(config_ground_texture_level, 10);
    EXPECT_FLOAT_EQ(config_lod_scale, 8.0f);
    EXPECT_EQ(config_model_texture_level, 0);
    // Puts the usual values back, since these globals outlive the test and it has no fixture to
    // reset them.
    config_derive_graphics(50, 50, 9, 50, 9);
}

}  // namespace
