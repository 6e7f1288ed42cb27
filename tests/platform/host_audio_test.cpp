#include "platform/host/host_audio.h"

#include "tests/platform/audio_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Headers go out whole and in the order written, each flagged done once it
// has been played; a stalled device keeps them until a reset hands every
// queued one back as done.
TEST(HostWave, HeadersPlayInOrderAndResetReturnsThem)
{
    testenv::TempDir dir;
    capture::use_disk_audio(dir, "");
    HostWaveCaps caps;
    ASSERT_EQ(host_audio_wave_caps(&caps), 1);
    EXPECT_TRUE(caps.channels == 1 || caps.channels == 2);
    EXPECT_NE(caps.name[0], '\0');
    HostWaveOut* dev = host_audio_wave_open(22050, 2);
    ASSERT_NE(dev, nullptr);
    host_audio_wave_pause(dev, 1);  // all three queued before any is taken

    const size_t n = 2205 * 2;  // 0.1 s of stereo
    std::vector<unsigned char> bytes[3];
    HostWaveHeader h[3] = {};
    for (int i = 0; i < 3; i++) {
        bytes[i].assign(n, static_cast<unsigned char>(10 + 40 * i));
        h[i].data = bytes[i].data();
        h[i].length = n;
    }
    EXPECT_EQ(host_audio_wave_write(dev, &h[0]), 0);  // not prepared
    for (HostWaveHeader& x : h)
        ASSERT_EQ(host_audio_wave_prepare(dev, &x), 1);
    for (HostWaveHeader& x : h)
        ASSERT_EQ(host_audio_wave_write(dev, &x), 1);
    EXPECT_EQ(host_audio_wave_write(dev, &h[0]), 0);       // still queued
    EXPECT_EQ(host_audio_wave_unprepare(dev, &h[2]), 0);   // likewise
    EXPECT_EQ(host_audio_wave_done(dev, &h[0]), 0);
    host_audio_wave_pause(dev, 0);

    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!host_audio_wave_done(dev, &h[2]) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (HostWaveHeader& x : h)
        EXPECT_EQ(host_audio_wave_done(dev, &x), 1);

    // Stalled: written headers stay queued until the reset.
    host_audio_wave_pause(dev, 1);
    ASSERT_EQ(host_audio_wave_write(dev, &h[0]), 1);
    ASSERT_EQ(host_audio_wave_write(dev, &h[1]), 1);
    EXPECT_EQ(host_audio_wave_done(dev, &h[0]), 0);
    host_audio_wave_reset(dev);
    EXPECT_EQ(host_audio_wave_done(dev, &h[0]), 1);
    EXPECT_EQ(host_audio_wave_done(dev, &h[1]), 1);
    for (HostWaveHeader& x : h)
        EXPECT_EQ(host_audio_wave_unprepare(dev, &x), 1);
    host_audio_wave_pause(dev, 0);
    host_audio_wave_close(dev);

    std::string out = testenv::read_file(dir.file("out.raw"));
    size_t at = out.find_first_not_of(char(128));
    ASSERT_NE(at, std::string::npos);
    ASSERT_GE(out.size(), at + 3 * n);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(out.substr(at + i * n, n), std::string(n, char(10 + 40 * i))) << i;
    // The fragments handed back by the reset were never played.
    EXPECT_EQ(out.find_first_not_of(char(128), at + 3 * n), std::string::npos);
}
