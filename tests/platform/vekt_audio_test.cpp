/*
 * Runs the audio interface with its output going to a disk file and checks what lands there, once
 * for each of two drivers and then for how a device is chosen. The tests wait for the file to grow
 * instead of for the clock, so time is counted in output frames. The global vekt_current_driver
 * tells which driver is open and must be null again after the close. Sounds are freed before their
 * device is closed.
 */
#include "platform/vekt_audio.h"

#include "platform/vekt_dsound.h"
#include "platform/vekt_mixer.h"
#include "tests/platform/audio_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// bits and rate have to match what the driver writes, because the tests use them to turn byte
// counts into frames and seconds.
struct DriverCase {
    const char* name;
    const char* options;
    const VektAudioDriver* driver;
    int bits;   // of the captured output
    int rate;
};

void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

const DriverCase kDrivers[] = {
    {"dsound", "", &vekt_dsound_driver, 16, 44100},
    {"waveout", "[dsnd:no]", &vekt_waveout_driver, 8, 22050},
};

struct DriverTest : ::testing::TestWithParam<DriverCase> {
    testenv::TempDir dir;
    VektAudio* audio = nullptr;
    std::string out;
    long long frame = 0;

    void SetUp() override
    {
        const DriverCase& c = GetParam();
        capture::use_disk_audio(dir, c.options);
        out = dir.file("out.raw");
        // Two channels: 16-bit output takes 4 bytes a frame, 8-bit output 2.
        frame = c.bits / 8 * 2;
        audio = vekt_audio_open(nullptr);
        ASSERT_NE(audio, nullptr);
        ASSERT_EQ(vekt_current_driver, c.driver);
    }
    void TearDown() override
    {
        // Null when the open failed or the test closed the device itself; such a test must clear
        // audio, or it would be closed twice.
        if (audio)
            vekt_audio_close(audio);
        EXPECT_EQ(vekt_current_driver, nullptr);
    }
    // Waits for seconds more of output; returns the size before the wait.
    long long play_for(double seconds)
    {
        long long at = capture::file_size(out);
        // Cut to whole frames before scaling to bytes: 1.2 s at 44100 Hz is 52920 frames, or
        // 211680 bytes of 16-bit output.
        EXPECT_TRUE(capture::wait_for_size(out, at + (long long)(seconds * GetParam().rate) * frame));
        return at;
    }
    size_t frames(long long bytes, double plus_seconds = 0) const
    {
        return size_t(bytes / frame) + size_t(plus_seconds * GetParam().rate);
    }
};

}  // namespace

// A 441 Hz square wave at volume 16384 and pan 8192 comes out at that
// frequency and at the levels of the driver's pan law, and twice as high
// after the frequency is doubled.
TEST_P(DriverTest, ToneComesOutAtItsFrequencyAndLevels)
{
    const DriverCase& c = GetParam();
    const int swing = 100;
    // Rate 0 starts at 22050 Hz, so a period of 50 samples gives 441 Hz. 32000 bytes are 640 whole
    // periods, so the loop has no seam.
    std::vector<unsigned char> data = capture::square(32000, 50, swing);
    VektSound* s = vekt_sound_create(audio, int(data.size()), data.data(), 0);
    ASSERT_NE(s, nullptr);
    vekt_sound_set_loop(s, 1);
    vekt_sound_set_volume(s, 16384);
    vekt_sound_set_pan(s, 8192);
    vekt_sound_play(s);
    long long s0 = play_for(1.2);
    vekt_sound_set_frequency(s, 44100);
    long long s1 = play_for(1.2);
    vekt_sound_free(s);
    vekt_audio_close(audio);
    audio = nullptr;

    capture::Capture cap = capture::decode(testenv::read_file(out), c.bits, c.rate);
    // The start and the change reach the file at most a few hundred ms late.
    size_t a0 = frames(s0, 0.4), a1 = frames(s1), b0 = frames(s1, 0.5), b1 = cap.left.size();
    ASSERT_GT(b1, b0 + size_t(c.rate / 2));

    double left_expected, right_expected;
    // Volume and pan are in hundredths of a decibel, hence the divisor 2000. A swing of 100 out of
    // 128 comes to roughly 8000 on the right and, at three quarters of that, 6000 on the left.
    if (c.driver == &vekt_dsound_driver) {
        int volume_db, pan_db;
        vekt_dsound_volume_pan(16384, 8192, &volume_db, &pan_db);
        ASSERT_GT(pan_db, 0);  // the left side is the one attenuated
        double gain = std::pow(10.0, volume_db / 2000.0) * swing / 128.0 * 32767.0;
        left_expected = gain * std::pow(10.0, -pan_db / 2000.0);
        right_expected = gain;
    } else {
        left_expected = vekt_mixer_gain_of(vekt_mixer_level_a(16384, 8192), 128 + swing);
        right_expected = vekt_mixer_gain_of(vekt_mixer_level_b(16384, 8192), 128 + swing);
        EXPECT_EQ(left_expected, 15);
        EXPECT_EQ(right_expected, 30);
    }
    // Used as a fraction of the expected level: 16-bit output may miss by 1 percent plus 0.5,
    // 8-bit output by 0.5 alone.
    double tolerance_db = c.bits == 16 ? 0.01 : 0.0;

    for (auto [side, expected] : {std::pair{&cap.left, left_expected}, std::pair{&cap.right, right_expected}}) {
        capture::Tone before = capture::measure(*side, c.rate, a0, a1);
        capture::Tone after = capture::measure(*side, c.rate, b0, b1);
        EXPECT_NEAR(before.frequency, 441.0, 4.41);
        EXPECT_NEAR(after.frequency, 882.0, 8.82);
        EXPECT_NEAR(before.amplitude, expected, expected * tolerance_db + 0.5);
        EXPECT_NEAR(after.amplitude, expected, expected * tolerance_db + 0.5);
    }
}

// The play position moves through the 32768-byte ring at the set frequency
// (measured against the amount of output) and wraps.
TEST_P(DriverTest, PositionAdvancesAtTheSetFrequencyAndWraps)
{
    const DriverCase& c = GetParam();
    std::vector<unsigned char> silence(32768, 128);
    VektSound* s = vekt_sound_create(audio, 32768, silence.data(), 0);
    ASSERT_NE(s, nullptr);
    vekt_sound_set_loop(s, 1);
    vekt_sound_set_volume(s, 0);
    vekt_sound_play(s);

    // At one byte a sample, 44100 Hz for 2.5 s covers 110250 bytes, over three turns of the ring,
    // so two wraps are a cautious minimum. 22050 Hz for 1.5 s covers 33075 bytes, barely one turn,
    // so no wrap is demanded.
    struct Phase { int frequency; double seconds; int wraps; } phases[] = {{44100, 2.5, 2}, {22050, 1.5, 0}};
    for (const Phase& p : phases) {
        vekt_sound_set_frequency(s, p.frequency);
        play_for(0.4);  // let the change reach the output
        long long start = capture::file_size(out), end = start + (long long)(p.seconds * c.rate) * frame;
        int last = vekt_sound_get_position(s), wraps = 0;
        long long advance = 0;
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        long long now;
        // now keeps the size that ended the loop, so the expected advance below rests on the
        // output really written.
        while ((now = capture::file_size(out)) < end && std::chrono::steady_clock::now() < give_up) {
            int pos = vekt_sound_get_position(s);
            ASSERT_GE(pos, 0);
            ASSERT_LT(pos, 32768);
            wraps += pos < last;
            // Adding the ring size keeps the step positive across a wrap: from 32000 to 500 is
            // 1268. A whole turn between two reads would go unnoticed, but it takes about 0.74 s
            // at 44100 Hz.
            advance += (pos - last + 32768) % 32768;
            last = pos;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        double expected = double(p.frequency) * double((now - start) / frame) / c.rate;
        EXPECT_NEAR(double(advance) / expected, 1.0, 0.1) << p.frequency;
        EXPECT_GE(wraps, p.wraps) << p.frequency;
    }
    vekt_sound_free(s);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverTest, ::testing::ValuesIn(kDrivers),
                         [](const auto& info) { return std::string(info.param.name); });

// Which driver opens, and that only one device is open at a time.
TEST(AudioOpen, DirectSoundFirstAndOneDeviceAtATime)
{
    testenv::TempDir dir;
    capture::use_disk_audio(dir, "");
    VektAudio* audio = vekt_audio_open(nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(vekt_current_driver, &vekt_dsound_driver);
    EXPECT_EQ(vekt_audio_open(nullptr), nullptr);
    EXPECT_EQ(vekt_current_driver, &vekt_dsound_driver);
    EXPECT_EQ(vekt_audio_update(audio), 1);

    // The first device still plays.
    std::vector<unsigned char> silence(32768, 128);
    VektSound* s = vekt_sound_create(audio, 32768, silence.data(), 0);
    ASSERT_NE(s, nullptr);
    vekt_sound_set_loop(s, 1);
    vekt_sound_play(s);
    std::string out = dir.file("out.raw");
    // 44100 bytes are a quarter of a second here, well short of the 1.5 s that one turn of the
    // ring takes.
    ASSERT_TRUE(capture::wait_for_size(out, capture::file_size(out) + 44100));
    EXPECT_GT(vekt_sound_get_position(s), 0);
    vekt_sound_free(s);
    vekt_audio_close(audio);
    EXPECT_EQ(vekt_current_driver, nullptr);

    // Closed, a device opens again.
    audio = vekt_audio_open(nullptr);
    ASSERT_NE(audio, nullptr);
    vekt_audio_close(audio);
}

TEST(AudioOpen, DsndOffPicksWaveOut)
{
    testenv::TempDir dir;
    capture::use_disk_audio(dir, "[dsnd:no]");
    VektAudio* audio = vekt_audio_open(nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(vekt_current_driver, &vekt_waveout_driver);
    EXPECT_EQ(vekt_audio_open(nullptr), nullptr);
    EXPECT_FALSE(capture::log_has(dir, "Audio already open"));  // refused before any driver
    EXPECT_EQ(vekt_audio_update(audio), 1);
    vekt_audio_close(audio);
    EXPECT_EQ(vekt_current_driver, nullptr);
    EXPECT_TRUE(capture::log_has(dir, "Audio opened!\n"));
}

// Both drivers can be turned off in either order, with no or with off. The log shows that waveOut
// is not even tried.
TEST(AudioOpen, NoDeviceWhenBothDriversAreOff)
{
    testenv::TempDir dir;
    for (const char* options : {"[dsnd:no][waveout:no]", "[waveout:off][dsnd:off]"}) {
        capture::use_disk_audio(dir, options);
        EXPECT_EQ(vekt_audio_open(nullptr), nullptr) << options;
        EXPECT_EQ(vekt_current_driver, nullptr);
    }
    EXPECT_FALSE(capture::log_has(dir, "Opening waveOut audio"));
}

TEST(AudioOpen, NoDeviceWithoutAnyAudioOutput)
{
    testenv::TempDir dir;
    capture::use_disk_audio(dir, "");
    // Set after use_disk_audio, so that this value is the one in force at the open.
    testenv::set_env("SDL_AUDIODRIVER", "no-such-output");
    EXPECT_EQ(vekt_audio_open(nullptr), nullptr);
    EXPECT_EQ(vekt_current_driver, nullptr);
    EXPECT_TRUE(capture::log_has(dir, "Opening waveOut audio...\n"));
    EXPECT_TRUE(capture::log_has(dir, "No audio device\n"));
    // Without a device the sound calls do nothing.
    EXPECT_EQ(vekt_sound_create(nullptr, 100, nullptr, 0), nullptr);
    EXPECT_EQ(vekt_audio_record_open(nullptr, 88320, 690), nullptr);
}
