#include "platform/host/host_audio.h"

#include "tests/platform/audio_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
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

// A lock across the end gives two regions, the second at the start; the
// unlock takes back only what the lock gave.
TEST(HostSoundBuffer, LockGivesOneOrTwoRegions)
{
    testenv::TempDir dir;
    capture::use_disk_audio(dir, "");
    HostDsDevice* dev = host_audio_ds_create();
    ASSERT_NE(dev, nullptr);
    HostDsBuffer* buf = host_audio_ds_buffer_create(dev, 100, 22050, HOST_DS_CTRL_VOLUME);
    ASSERT_NE(buf, nullptr);

    void *p1, *p2;
    int n1, n2;
    ASSERT_EQ(host_audio_ds_buffer_lock(buf, 10, 20, &p1, &n1, &p2, &n2), HOST_DS_OK);
    EXPECT_EQ(n1, 20);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n2, 0);
    EXPECT_EQ(host_audio_ds_buffer_lock(buf, 0, 1, &p1, &n1, &p2, &n2), HOST_DS_ERROR);  // locked already
    EXPECT_EQ(host_audio_ds_buffer_unlock(buf, p1, 20, nullptr, 0), HOST_DS_OK);

    ASSERT_EQ(host_audio_ds_buffer_lock(buf, 90, 30, &p1, &n1, &p2, &n2), HOST_DS_OK);
    EXPECT_EQ(n1, 10);
    EXPECT_EQ(n2, 20);
    ASSERT_NE(p2, nullptr);
    std::memset(p1, 1, size_t(n1));
    std::memset(p2, 2, size_t(n2));
    // More than the lock gave would run past the buffer's end.
    EXPECT_EQ(host_audio_ds_buffer_unlock(buf, p1, 30, nullptr, 0), HOST_DS_ERROR);
    EXPECT_EQ(host_audio_ds_buffer_unlock(buf, p1, n1, p2, n2), HOST_DS_OK);

    ASSERT_EQ(host_audio_ds_buffer_lock(buf, 0, 100, &p1, &n1, &p2, &n2), HOST_DS_OK);
    const auto* b = static_cast<const unsigned char*>(p1);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[19], 2);
    EXPECT_EQ(b[20], 128);
    EXPECT_EQ(b[89], 128);
    EXPECT_EQ(b[90], 1);
    EXPECT_EQ(b[99], 1);
    EXPECT_EQ(host_audio_ds_buffer_unlock(buf, p1, n1, p2, n2), HOST_DS_OK);
    EXPECT_EQ(host_audio_ds_buffer_lock(buf, 100, 1, &p1, &n1, &p2, &n2), HOST_DS_ERROR);
    EXPECT_EQ(host_audio_ds_buffer_lock(buf, 0, 101, &p1, &n1, &p2, &n2), HOST_DS_ERROR);

    host_audio_ds_buffer_release(buf);
    host_audio_ds_release(dev);
}
