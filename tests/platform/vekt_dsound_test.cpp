/*
 * Checks the DirectSound driver directly, below the general audio calls. The first tests are plain
 * arithmetic, from amplitudes to hundredths of a decibel and from volume and pan to the two values
 * a buffer takes. The others open a device with disk output and look behind the sound handle at
 * its buffer and its counted copy of the samples. Writes must keep the two equal, since the copy
 * refills a buffer that was lost.
 */
#include "platform/vekt_dsound.h"

#include "platform/host/host_audio.h"
#include "platform/vekt_mixer.h"
#include "tests/platform/audio_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(DsoundDecibels, TableAndInterpolation)
{
    EXPECT_EQ(vekt_dsound_db(32767), 0);
    const short* t = vekt_dsound_db_table;
    // log10(0) has no finite value, so entry 0 is a fixed floor and the loop below starts at 1.
    EXPECT_EQ(t[0], -10000);
    EXPECT_EQ(t[1024], 0);
    EXPECT_EQ(t[512], -602);
    EXPECT_EQ(t[1], -6020);
    EXPECT_EQ(t[1023], 0);  // -0.85 truncated towards zero
    for (int i = 1; i < 1024; i++)
        ASSERT_EQ(t[i], short(std::trunc(2000.0 * std::log10(i / 1024.0)))) << i;

    // x / 32 picks the table entry and the remainder interpolates: 48 lies midway between entries
    // 1 and 2. 16383 is 31/32 of the way from -603 to -602, about -602.03, and rounds down to
    // -603. Inputs outside the range are held to its ends.
    struct Case { int x, db; } cases[] = {
        {16384, -602}, {0, -10000}, {-1, -10000}, {32768, 0}, {100000, 0},
        {48, (t[1] + t[2]) / 2 - ((t[1] + t[2]) % 2 != 0)},  // floor of the mean
        {32, t[1]}, {16383, -603},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vekt_dsound_db(c.x), c.db) << c.x;
    // A dip would mean that turning the volume up could make a sound quieter.
    for (int x = 1; x < 32768; x++)
        ASSERT_LE(vekt_dsound_db(x - 1), vekt_dsound_db(x)) << x;
}

TEST(DsoundDecibels, VolumeAndPanLaw)
{
    // The louder side follows (|pan| / 2 + 16384) * volume / 32768: volume 16384 and pan 8192 give
    // 20480 * 16384 / 32768 = 10240. The other side is lowered by the decibels of 32767 - |pan|,
    // here 24575, and the sign of the pan says which side that is.
    struct Case { int volume, pan, volume_db, pan_db; } cases[] = {
        {32767, -32767, 0, -10000},
        {32767, 32767, 0, 10000},
        // Half amplitude on both sides at the centre: dB(16383).
        {32767, 0, -603, 0},
        {32767, 16384, vekt_dsound_db((8192 + 16384) * 32767 / 32768), -vekt_dsound_db(16383)},
        {32767, -16384, vekt_dsound_db((8192 + 16384) * 32767 / 32768), vekt_dsound_db(16383)},
        {16384, 8192, vekt_dsound_db(10240), -vekt_dsound_db(24575)},
        {0, 0, -10000, 0},
    };
    for (const Case& c : cases) {
        int v, p;
        vekt_dsound_volume_pan(c.volume, c.pan, &v, &p);
        EXPECT_EQ(v, c.volume_db) << c.volume << "/" << c.pan;
        EXPECT_EQ(p, c.pan_db) << c.volume << "/" << c.pan;
    }
    int v, p;
    vekt_dsound_volume_pan(32767, 16384, &v, &p);
    EXPECT_EQ(p, 603);
    // Far beyond the range, the law still ends at full volume.
    vekt_dsound_volume_pan(1 << 30, 0, &v, &p);
    // 2^30 times the centre weight 16384 is 2^44, which a 32-bit int cannot hold, so the volume
    // must be limited or the product kept wider.
    EXPECT_EQ(v, 0);
}

namespace {

struct DsoundTest : ::testing::Test {
    testenv::TempDir dir;
    VektAudio* audio = nullptr;
    // Freed by TearDown before the device closes; a test that frees a sound itself has to take it
    // out of here.
    std::vector<VektSound*> sounds;

    void SetUp() override
    {
        capture::use_disk_audio(dir, "");
        audio = vekt_dsound_open(nullptr);
        ASSERT_NE(audio, nullptr);
    }
    void TearDown() override
    {
        for (VektSound* s : sounds)
            vekt_dsound_free(s);
        vekt_dsound_close(audio);
    }
    // Returns null and records nothing when creation fails. The cast exposes the driver's own
    // struct behind the handle, and h casts back.
    VektDsoundSound* make(const std::vector<unsigned char>& data, int rate)
    {
        VektSound* s = vekt_dsound_create(audio, int(data.size()), data.data(), rate);
        if (s)
            sounds.push_back(s);
        return reinterpret_cast<VektDsoundSound*>(s);
    }
    static VektSound* h(VektDsoundSound* s) { return reinterpret_cast<VektSound*>(s); }
    static std::vector<unsigned char> copy_of(VektDsoundSound* s)
    {
        const unsigned char* b = vekt_mixer_data_bytes(s->copy);
        return std::vector<unsigned char>(b, b + s->copy->length);
    }
    // What the sound buffer holds, read through a lock of all of it.
    static std::vector<unsigned char> buffer_of(VektDsoundSound* s)
    {
        void *p1, *p2;
        int n1, n2;
        // A lock from 0 over the whole length does not wrap, so the first part holds everything.
        EXPECT_EQ(host_audio_ds_buffer_lock(s->buffer, 0, s->copy->length, &p1, &n1, &p2, &n2), HOST_DS_OK);
        std::vector<unsigned char> bytes(static_cast<unsigned char*>(p1), static_cast<unsigned char*>(p1) + n1);
        host_audio_ds_buffer_unlock(s->buffer, p1, n1, p2, n2);
        return bytes;
    }
    static int frequency(VektDsoundSound* s)
    {
        int hz = 0;
        host_audio_ds_buffer_get_frequency(s->buffer, &hz);
        return hz;
    }
};

std::vector<unsigned char> ramp(size_t n)
{
    std::vector<unsigned char> data(n);
    // 13 is odd, so the bytes run through 256 different values before repeating (5, 18, 31 and so
    // on), and a shift by less than 256 bytes shows.
    for (size_t i = 0; i < n; i++)
        data[i] = static_cast<unsigned char>(i * 13 + 5);
    return data;
}

}  // namespace

TEST_F(DsoundTest, FrequencyControlOnlyForRateZero)
{
    VektDsoundSound* fixed = make(ramp(1000), 11025);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(frequency(fixed), 11025);
    EXPECT_EQ(vekt_dsound_set_frequency(h(fixed), 30000), 0);
    EXPECT_EQ(frequency(fixed), 11025);

    // Rate 0 asks for a changeable frequency and starts at 22050 Hz. A refused value leaves the
    // last good one in place.
    VektDsoundSound* engine = make(ramp(1000), 0);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(frequency(engine), 22050);
    EXPECT_EQ(vekt_dsound_set_frequency(h(engine), 30000), 1);
    EXPECT_EQ(frequency(engine), 30000);
    EXPECT_EQ(vekt_dsound_set_frequency(h(engine), 1000000), 0);  // beyond the device's range
    EXPECT_EQ(frequency(engine), 30000);

    EXPECT_EQ(copy_of(engine), ramp(1000));
    EXPECT_EQ(buffer_of(engine), ramp(1000));
    EXPECT_EQ(make(ramp(0), 0), nullptr);
}

TEST_F(DsoundTest, VolumeAndPanReachTheBuffer)
{
    VektDsoundSound* s = make(ramp(100), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->volume, 32767);
    EXPECT_EQ(s->pan, 0);
    int vol = 1, pan = 1;
    // Until the first set, the buffer keeps the device's defaults.
    host_audio_ds_buffer_get_volume(s->buffer, &vol);
    host_audio_ds_buffer_get_pan(s->buffer, &pan);
    // The law would turn volume 32767 at the centre into -603, so 0 shows that creation does not
    // apply the stored values.
    EXPECT_EQ(vol, 0);
    EXPECT_EQ(pan, 0);

    // Pan is clamped to 32767 on either side before it is stored. Setting it moves the buffer's
    // volume too, because the law derives both values together.
    struct Case { int pan_in, pan_stored, volume_db, pan_db; } cases[] = {
        {-40000, -32767, 0, -10000},
        {40000, 32767, 0, 10000},
        {0, 0, -603, 0},
        {16384, 16384, vekt_dsound_db((8192 + 16384) * 32767 / 32768), -vekt_dsound_db(16383)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vekt_dsound_set_pan(h(s), c.pan_in), 1);
        EXPECT_EQ(s->pan, c.pan_stored);
        host_audio_ds_buffer_get_volume(s->buffer, &vol);
        host_audio_ds_buffer_get_pan(s->buffer, &pan);
        EXPECT_EQ(vol, c.volume_db) << c.pan_in;
        EXPECT_EQ(pan, c.pan_db) << c.pan_in;
    }
    EXPECT_EQ(vekt_dsound_set_volume(h(s), 0), 1);
    host_audio_ds_buffer_get_volume(s->buffer, &vol);
    EXPECT_EQ(vol, -10000);
    EXPECT_EQ(vekt_dsound_set_loop(h(s), 7), 1);
    EXPECT_EQ(s->loop, 1);
}

TEST_F(DsoundTest, WritesWrapInTheCopyAndTheBuffer)
{
    VektDsoundSound* s = make(std::vector<unsigned char>(32768, 128), 0);
    ASSERT_NE(s, nullptr);
    std::vector<unsigned char> src = ramp(40000);

    // From offset 32000 there is room for 768 bytes; the other 232 go to the start.
    EXPECT_EQ(vekt_dsound_write(h(s), 1000, src.data(), 32000), 1);
    std::vector<unsigned char> want(32768, 128);
    std::copy(src.begin(), src.begin() + 768, want.begin() + 32000);
    std::copy(src.begin() + 768, src.begin() + 1000, want.begin());
    EXPECT_EQ(copy_of(s), want);
    EXPECT_EQ(buffer_of(s), want);

    // More than the length: the last 32768 bytes, the first of them at 7232.
    EXPECT_EQ(vekt_dsound_write(h(s), 40000, src.data(), 0), 1);
    // The position counts on through the skipped bytes, so src[7232] lands at 7232. 25536 bytes
    // fill up to the end and the last 7232 go to the start.
    std::copy(src.begin() + 7232, src.begin() + 32768, want.begin() + 7232);
    std::copy(src.begin() + 32768, src.end(), want.begin());
    EXPECT_EQ(copy_of(s), want);
    EXPECT_EQ(buffer_of(s), want);

    // An offset outside the sound wraps instead of overrunning.
    EXPECT_EQ(vekt_dsound_write(h(s), 2, src.data(), 32768 + 3), 1);
    want[3] = src[0];
    want[4] = src[1];
    EXPECT_EQ(buffer_of(s), want);
}

TEST_F(DsoundTest, LostBufferIsRestoredAndRefilled)
{
    VektDsoundSound* s = make(ramp(5000), 0);
    ASSERT_NE(s, nullptr);
    vekt_dsound_set_loop(h(s), 1);
    EXPECT_EQ(vekt_dsound_play(h(s)), 1);

    host_audio_ds_buffer_lose(s->buffer);
    // The play that finds the buffer lost restores it and refills it from the copy but does not
    // start it; the 0 tells the caller to play again.
    EXPECT_EQ(vekt_dsound_play(h(s)), 0);
    EXPECT_EQ(buffer_of(s), ramp(5000));
    int playing = 1;
    host_audio_ds_buffer_get_playing(s->buffer, &playing);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(vekt_dsound_play(h(s)), 1);
    host_audio_ds_buffer_get_playing(s->buffer, &playing);
    EXPECT_EQ(playing, 1);

    // A write that finds the buffer lost brings back everything, itself included.
    host_audio_ds_buffer_lose(s->buffer);
    const unsigned char x[4] = {1, 2, 3, 4};
    // Returns 0 although the data has arrived: the copy takes the new bytes too.
    EXPECT_EQ(vekt_dsound_write(h(s), 4, x, 10), 0);
    std::vector<unsigned char> want = ramp(5000);
    std::copy(x, x + 4, want.begin() + 10);
    EXPECT_EQ(copy_of(s), want);
    EXPECT_EQ(buffer_of(s), want);
}

TEST_F(DsoundTest, DuplicateSharesTheSamples)
{
    VektDsoundSound* s = make(ramp(3000), 0);
    ASSERT_NE(s, nullptr);
    vekt_dsound_set_loop(h(s), 1);
    vekt_dsound_set_volume(h(s), 20000);
    auto* d = reinterpret_cast<VektDsoundSound*>(vekt_dsound_duplicate(h(s)));
    ASSERT_NE(d, nullptr);
    sounds.push_back(h(d));
    EXPECT_EQ(d->copy, s->copy);
    EXPECT_EQ(s->copy->refs, 2);
    EXPECT_EQ(d->loop, 1);
    EXPECT_EQ(d->device, s->device);
    EXPECT_NE(d->buffer, s->buffer);

    const unsigned char x[2] = {9, 8};
    // Byte 2999 is the last of 3000, so the second byte wraps to 0. Both show in the other sound's
    // buffer, since duplicates share sample memory.
    vekt_dsound_write(h(d), 2, x, 2999);
    EXPECT_EQ(buffer_of(s)[2999], 9);
    EXPECT_EQ(buffer_of(s)[0], 8);

    // Taken out first, or TearDown would free s again. The duplicate must outlive its original, so
    // the copy stays until its last user is gone.
    sounds.erase(sounds.begin());
    vekt_dsound_free(h(s));
    EXPECT_EQ(d->copy->refs, 1);
    EXPECT_EQ(vekt_dsound_play(h(d)), 1);
    EXPECT_EQ(copy_of(d)[0], 8);
}

TEST_F(DsoundTest, NonLoopingSoundStopsAtItsEnd)
{
    VektDsoundSound* s = make(ramp(2205), 0);  // 0.1 s
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vekt_dsound_play(h(s)), 1);
    std::string out = dir.file("out.raw");
    // Half a second of output, five times the length of the sound, which leaves room for buffering
    // delay.
    ASSERT_TRUE(capture::wait_for_size(out, capture::file_size(out) + 44100 * 4 / 2));
    int playing = 1;
    host_audio_ds_buffer_get_playing(s->buffer, &playing);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(vekt_dsound_get_position(h(s)), 0);
    EXPECT_EQ(vekt_dsound_stop(h(s)), 1);
}
