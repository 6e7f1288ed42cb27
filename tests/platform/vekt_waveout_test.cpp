/*
 * Tests the waveOut output from its options to the sound it delivers, with a disk device whose raw
 * output the tests can read back. Opening reads the configuration, sets up the one static state
 * with its mixer and starts a thread that mixes fragments until the close. The tests follow this
 * through the log and the output file, which the thread goes on writing while they run, so they
 * wait for a file size or a log line before they judge.
 */
#include "platform/vekt_waveout.h"

#include "platform/host/host_audio.h"
#include "tests/platform/audio_capture.h"

#include <gtest/gtest.h>

namespace {

// There is a single output state, and its address serves as the opaque handle that a successful
// open returns.
VektAudio* state_handle() { return reinterpret_cast<VektAudio*>(&vekt_waveout_state); }

}  // namespace

TEST(WaveOutConfig, OptionsGiveRateFragmentsAndMixAhead)
{
    // A fragment is 1/64 second, rounded down: 44100 / 64 gives 689 samples. Mix-ahead is set in
    // milliseconds and turned into fragments, 125 * 64 / 1000 = 8, then held between 1 and 32, so
    // 1000 ms would be 64 but gives 32 and -50 gives 1.
    struct Case { const char* options; int budget, rate, samples, mixahead; } cases[] = {
        {"", 16, 22050, 344, 8},
        {"[sound-mixahead:1000]", 16, 22050, 344, 32},
        {"[sound-mixahead:5]", 16, 22050, 344, 1},
        {"[sound-mixahead:-50]", 16, 22050, 344, 1},
        {"[sound-rate:44100]", 16, 44100, 689, 8},
        {"[sound-channels:4][sound-rate:11025Hz]", 4, 11025, 172, 8},
        {"[sound-rate:fast]", 16, 22050, 344, 8},
    };
    for (const Case& c : cases) {
        testenv::set_env("VEKT_OPTIONS", c.options);
        vekt_options_reset();
        VektWaveOutConfig got;
        vekt_waveout_config(&got);
        EXPECT_EQ(got.budget, c.budget) << c.options;
        EXPECT_EQ(got.rate, c.rate) << c.options;
        EXPECT_EQ(got.samples, c.samples) << c.options;
        EXPECT_EQ(got.mixahead, c.mixahead) << c.options;
    }
    vekt_options_reset();
}

TEST(WaveOut, LogLinesOfOpenAndClose)
{
    // The logged mix-ahead is worked back from the fragments in use, not copied from the option:
    // 32 fragments are 500 ms, and one is 15.6 ms, shown as 15.
    struct Case { const char* options; const char* lines[3]; int samples; } cases[] = {
        {"", {"Waveout rate: 22050\n", "Waveout channels: 16\n", "Waveout mixahead: 125\n"}, 344},
        {"[sound-mixahead:1000][sound-rate:11025][sound-channels:3]",
         {"Waveout rate: 11025\n", "Waveout channels: 3\n", "Waveout mixahead: 500\n"}, 172},
        {"[sound-mixahead:5]", {"Waveout rate: 22050\n", "Waveout channels: 16\n", "Waveout mixahead: 15\n"}, 344},
    };
    for (const Case& c : cases) {
        testenv::TempDir dir;
        capture::use_disk_audio(dir, c.options);
        VektAudio* audio = vekt_waveout_open(nullptr);
        ASSERT_EQ(audio, state_handle()) << c.options;
        // A second open is refused with null and must leave the first one running.
        EXPECT_EQ(vekt_waveout_open(nullptr), nullptr);
        EXPECT_EQ(vekt_waveout_update(audio), 1);
        EXPECT_EQ(vekt_waveout_state.mixer.samples, c.samples);
        EXPECT_EQ(vekt_waveout_state.mixer.stereo, 1);
        EXPECT_EQ(vekt_waveout_fragment_bytes(), size_t(c.samples) * 2);
        std::string out = dir.file("out.raw");
        // Makes sure that the thread has delivered sound before the close.
        ASSERT_TRUE(capture::wait_for_size(out, 4096));
        vekt_waveout_close(audio);
        // Closing twice is tolerated and leaves a log line, which the list below expects last.
        vekt_waveout_close(audio);

        std::string log = testenv::read_file(dir.file("vekt.log"));
        size_t at = 0;
        for (const char* line : {"Opening waveOut audio...\n", "Found a ", c.lines[0], c.lines[1], c.lines[2],
                                 "Audio opened!\n", "Opening waveOut audio...\n", "Audio already open\n",
                                 "Closing audio\n", "Can't close audio, not open\n"}) {
            size_t found = log.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << log;
            // Each search starts behind the previous match, so the lines must appear in this
            // order.
            at = found + 1;
        }
        // The thread's own lines, written while open and close run.
        EXPECT_TRUE(capture::log_has(dir, "Audio thread begin\n"));
        EXPECT_TRUE(capture::log_has(dir, "Audio thread end\n"));
        EXPECT_FALSE(capture::log_has(dir, "Write error"));
        EXPECT_FALSE(capture::log_has(dir, "Timeout"));
    }
}

TEST(WaveOut, RateWithoutWholeFragmentsDoesNotOpen)
{
    testenv::TempDir dir;
    // 50 / 64 rounds down to 0 samples, and a fragment cannot be empty.
    capture::use_disk_audio(dir, "[sound-rate:50]");
    EXPECT_EQ(vekt_waveout_open(nullptr), nullptr);
    EXPECT_TRUE(capture::log_has(dir, "Can't open waveOut\n"));
    // The state is used again by the next open.
    capture::use_disk_audio(dir, "");
    VektAudio* audio = vekt_waveout_open(nullptr);
    ASSERT_NE(audio, nullptr);
    vekt_waveout_close(audio);
}

TEST(WaveOut, NoDeviceIsLogged)
{
    testenv::TempDir dir;
    capture::use_disk_audio(dir, "");
    testenv::set_env("SDL_AUDIODRIVER", "no-such-output");
    EXPECT_EQ(vekt_waveout_open(nullptr), nullptr);
    EXPECT_TRUE(capture::log_has(dir, "No audio device\n"));
    // The open gives up before it reaches the lines about the settings.
    EXPECT_FALSE(capture::log_has(dir, "Waveout rate"));
}

// A device that stops finishing fragments is reset about once a second with
// a log line, and the thread goes on mixing when it plays again.
TEST(WaveOut, StalledDeviceIsResetAndMixingGoesOn)
{
    testenv::TempDir dir;
    capture::use_disk_audio(dir, "[dsnd:no]");
    VektAudio* audio = vekt_audio_open(nullptr);
    ASSERT_EQ(audio, state_handle());

    // A period of 50 samples at 22050 Hz is 441 Hz, and 32000 samples hold 640 whole periods, so
    // the loop joins without a break.
    std::vector<unsigned char> tone = capture::square(32000, 50, 100);
    VektSound* s = vekt_sound_create(audio, int(tone.size()), tone.data(), 0);
    ASSERT_NE(s, nullptr);
    vekt_sound_set_loop(s, 1);
    vekt_sound_set_pan(s, -32768);
    vekt_sound_play(s);

    // A paused device finishes no fragments, which is what the thread sees as a stall. The wait
    // for its log line is bounded, so a missing reset fails the test instead of hanging it.
    host_audio_wave_pause(vekt_waveout_state.device, 1);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!capture::log_has(dir, "Audio thread: Timeout on fragment ") && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(capture::log_has(dir, "Audio thread: Timeout on fragment "));
    host_audio_wave_pause(vekt_waveout_state.device, 0);

    std::string out = dir.file("out.raw");
    long long from = capture::file_size(out);
    // One more second of stereo 8-bit sound, counted from the size after the device was released.
    ASSERT_TRUE(capture::wait_for_size(out, from + 22050 * 2));
    vekt_sound_free(s);
    vekt_audio_close(audio);

    capture::Capture cap = capture::decode(testenv::read_file(out), 8, 22050);
    // Two bytes make one stereo frame, hence from / 2. A further quarter second is skipped so that
    // the seam left by the stall stays out of the measurement.
    capture::Tone t = capture::measure(cap.left, 22050, size_t(from / 2) + 11025 / 2, cap.left.size());
    EXPECT_NEAR(t.frequency, 441.0, 4.41);
    // Panned fully to one side the tone plays at level 31, and its upper sample value is 128 + 100
    // = 228.
    EXPECT_NEAR(t.amplitude, vekt_mixer_gain_of(31, 228), 0.5);
}
