/*
 * Drives the software mixer one fragment at a time and compares its sums, output bytes and voice
 * positions with values worked out by hand. A voice holds unsigned 8-bit samples around the
 * midpoint 128 and has two sides, A and B, each with a level from 0 to 31. Playing links the sides
 * into global lists by level; mixing a fragment adds the loudest sides into one accumulator per
 * side, then clips the sums into output bytes. Changes of level, stops and restarts wait for the
 * samples to cross the midpoint, so many tests place that crossing at a known sample.
 */
#include "platform/vekt_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// One output of 22050 Hz in fragments of 344 samples, and the voices a test
// made (freed at the end so that the level lists start empty every time).
struct MixerTest : ::testing::Test {
    VektMixerParams p{};
    std::vector<int> acc_a, acc_b;
    std::vector<unsigned char> out;
    std::vector<VektMixerVoice*> voices;

    // The parameter block keeps raw pointers into the vectors, and assign may move their storage,
    // so the pointers are taken afterwards. Stereo output holds two bytes per sample, A then B;
    // mono has one byte and a null accumulator for B.
    void output(int rate, int samples, bool stereo, int budget)
    {
        acc_a.assign(size_t(samples), 0);
        acc_b.assign(size_t(samples), 0);
        out.assign(size_t(samples) * (stereo ? 2 : 1), 0);
        p.output = out.data();
        p.acc_a = acc_a.data();
        p.acc_b = stereo ? acc_b.data() : nullptr;
        p.budget = budget;
        p.stereo = stereo;
        p.rate = rate;
        p.samples = samples;
    }
    void SetUp() override { output(22050, 344, true, 16); }
    // The level lists are global, so a voice left linked would sound in the next test. Each list
    // must be empty once the voices are freed.
    void TearDown() override
    {
        for (VektMixerVoice* v : voices)
            vekt_mixer_free(v);
        for (int level = 0; level < 32; level++) {
            EXPECT_EQ(vekt_mixer_buckets_a[level], nullptr) << level;
            EXPECT_EQ(vekt_mixer_buckets_b[level], nullptr) << level;
        }
    }
    // Returns null when the mixer refuses the data, and records just the voices that exist. The
    // samples may be a temporary, since the voice plays from its own copy.
    VektMixerVoice* make(const std::vector<unsigned char>& data, int rate = 0)
    {
        VektMixerVoice* v = vekt_mixer_create(&p, int(data.size()), data.data(), rate);
        if (v)
            voices.push_back(v);
        return v;
    }
    // Taken off the list before it is freed, otherwise TearDown would free it a second time. The
    // voice must have come from this fixture.
    void drop(VektMixerVoice* v)
    {
        voices.erase(std::find(voices.begin(), voices.end(), v));
        vekt_mixer_free(v);
    }
    void mix() { vekt_mixer_mix_fragment(&p); }
    static const unsigned char* bytes(VektMixerVoice* v) { return vekt_mixer_data_bytes(v->data); }
};

// Samples of one value never cross the midpoint, which makes a pending change wait for the end of
// the fragment.
std::vector<unsigned char> constant(size_t n, unsigned char value) { return std::vector<unsigned char>(n, value); }

}  // namespace

TEST_F(MixerTest, GainTablesFollowTheTruncatedLaw)
{
    ASSERT_NE(make(constant(16, 128)), nullptr);  // builds the tables
    ASSERT_NE(vekt_mixer_gain, nullptr);
    // Level 0 is silent and has no row, so row 0 belongs to level 1.
    auto gain = [](int level, int u) { return int(vekt_mixer_gain[(level - 1) * 256 + u]); };
    // The checked values fit (distance from 128, less one) * level / 32, cut towards zero: 126 *
    // 31 / 32 = 122.06 gives 122. The samples next to the midpoint therefore give 0 at each level.
    EXPECT_EQ(gain(31, 255), 122);
    EXPECT_EQ(gain(15, 255), 59);  // floor(126 * 15 / 32)
    for (int level = 1; level <= 31; level++) {
        EXPECT_EQ(gain(level, 128), 0);
        EXPECT_EQ(gain(level, 129), 0);
        EXPECT_EQ(gain(level, 127), 0);
        EXPECT_EQ(gain(level, 0), -(127 * level / 32));
        for (int s = 1; s <= 127; s++)
            EXPECT_EQ(gain(level, 128 + s), -gain(level, 128 - s)) << level << " " << s;
    }
}

TEST_F(MixerTest, SideLevelsFromVolumeAndPan)
{
    // The pairs fit volume * (32767 - pan) / 2^26 for A and volume * (32768 + pan) / 2^26 for B,
    // rounded down. Volume 16384 with pan 8192 gives 5.9998 and 10, hence 5 and 10.
    struct Case { int volume, pan, a, b; } cases[] = {
        {32767, 0, 15, 15},
        {32767, -32768, 31, 0},
        {32767, 32767, 0, 31},
        {32767, 10240, 10, 20},
        {16384, 8192, 5, 10},
        {0, 0, 0, 0},
    };
    VektMixerVoice* v = make(constant(64, 128));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->volume, 32767);
    EXPECT_EQ(v->pan, 0);
    for (const Case& c : cases) {
        vekt_mixer_set_volume(v, c.volume);
        vekt_mixer_set_pan(v, c.pan);
        EXPECT_EQ(v->a.level, c.a) << c.volume << "/" << c.pan;
        EXPECT_EQ(v->b.level, c.b) << c.volume << "/" << c.pan;
    }
    // Values out of range are held at the nearest limit, not refused: pan stays within -32768 and
    // 32767, volume within 0 and 32767.
    vekt_mixer_set_pan(v, -40000);
    EXPECT_EQ(v->pan, -32768);
    vekt_mixer_set_pan(v, 40000);
    EXPECT_EQ(v->pan, 32767);
    vekt_mixer_set_volume(v, 99999);
    EXPECT_EQ(v->volume, 32767);
    vekt_mixer_set_volume(v, -5);
    EXPECT_EQ(v->volume, 0);
}

TEST_F(MixerTest, MonoOutputPlaysEveryVoiceAtItsFullLevel)
{
    output(22050, 344, false, 16);
    VektMixerVoice* v = make(constant(1000, 255));
    ASSERT_NE(v, nullptr);
    // With one side there is nothing to pan, so any setting is stored as fully on A, which gives
    // that side the whole level.
    for (int pan : {32767, 0, -32768}) {
        vekt_mixer_set_pan(v, pan);
        EXPECT_EQ(v->pan, -32768);
        EXPECT_EQ(v->a.level, 31);
    }
    vekt_mixer_set_loop(v, 1);
    vekt_mixer_play(v);
    mix();
    EXPECT_EQ(acc_a[0], 122);
    ASSERT_EQ(out.size(), 344u);
    // The sum is centred on 128 again: 128 + 122.
    EXPECT_EQ(out[0], 250);
    EXPECT_EQ(vekt_mixer_buckets_b[0], nullptr);  // only side A is linked
}

TEST_F(MixerTest, CentredVoiceAddsTheSameToBothSides)
{
    VektMixerVoice* v = make(constant(1000, 255));
    vekt_mixer_play(v);
    mix();
    for (int i = 0; i < p.samples; i++) {
        ASSERT_EQ(acc_a[size_t(i)], 59) << i;
        ASSERT_EQ(acc_b[size_t(i)], 59) << i;
    }
    EXPECT_EQ(out[0], 128 + 59);
    EXPECT_EQ(out[1], 128 + 59);
    EXPECT_EQ(vekt_mixer_get_position(v), 344);
}

TEST_F(MixerTest, LevelChangeWaitsForTheMidpointCrossing)
{
    // 200 samples above the midpoint, then the rest below it.
    std::vector<unsigned char> data(2000, 28);
    // The first fragment uses up 344 of the 544 high samples, so the crossing falls 200 samples
    // into the second one.
    std::fill(data.begin(), data.begin() + 544, 228);
    VektMixerVoice* v = make(data);
    vekt_mixer_play(v);
    mix();  // samples 0 .. 343 at level 15
    vekt_mixer_set_volume(v, 16384);
    // The level fields show the new setting at once, while the sound keeps the old level until the
    // crossing. At this volume the centre is uneven: A is 7.9998 cut to 7, B is exactly 8.
    ASSERT_EQ(v->a.level, 7);
    ASSERT_EQ(v->b.level, 8);
    mix();  // samples 344 .. 687: 200 still above, at the old level
    int old_hi = vekt_mixer_gain_of(15, 228), new_lo = vekt_mixer_gain_of(7, 28);
    for (int i = 0; i < 200; i++)
        ASSERT_EQ(acc_a[size_t(i)], old_hi) << i;
    for (int i = 200; i < 344; i++)
        ASSERT_EQ(acc_a[size_t(i)], new_lo) << i;
    EXPECT_EQ(acc_b[199], old_hi);
    EXPECT_EQ(acc_b[200], vekt_mixer_gain_of(8, 28));
}

TEST_F(MixerTest, LevelChangeHeldAtMostToTheFragmentEnd)
{
    VektMixerVoice* v = make(constant(4000, 228));
    vekt_mixer_play(v);
    mix();
    vekt_mixer_set_volume(v, 16384);
    mix();  // no crossing anywhere: the whole fragment keeps the old level
    EXPECT_EQ(acc_a[343], vekt_mixer_gain_of(15, 228));
    mix();  // the level was taken over at the end of the last fragment
    EXPECT_EQ(acc_a[0], vekt_mixer_gain_of(7, 228));
}

TEST_F(MixerTest, StopFadesAtTheCrossingAndUnlinks)
{
    std::vector<unsigned char> data(4000, 28);
    // The high part ends at 400, so 400 - 344 = 56 samples of the second fragment still sound
    // after the stop.
    std::fill(data.begin(), data.begin() + 400, 228);
    VektMixerVoice* v = make(data);
    vekt_mixer_set_loop(v, 1);
    vekt_mixer_play(v);
    mix();
    vekt_mixer_stop(v);
    mix();
    for (int i = 0; i < 56; i++)
        ASSERT_EQ(acc_a[size_t(i)], vekt_mixer_gain_of(15, 228)) << i;
    for (int i = 56; i < 344; i++)
        ASSERT_EQ(acc_a[size_t(i)], 0) << i;
    // Once the fade is done the voice is inactive and reports position 0.
    EXPECT_FALSE(v->flags & VEKT_VOICE_ACTIVE);
    EXPECT_EQ(vekt_mixer_get_position(v), 0);
    // A new play starts from the beginning.
    vekt_mixer_play(v);
    mix();
    EXPECT_EQ(acc_a[0], vekt_mixer_gain_of(15, 228));
    EXPECT_EQ(vekt_mixer_get_position(v), 344);
}

TEST_F(MixerTest, CreateResamplesToTheOutputRate)
{
    std::vector<unsigned char> data(10);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<unsigned char>(100 + i);
    // The new length is 10 * 22050 / rate, rounded down: 31500 gives 7. Rate 0 stands for the
    // output rate.
    struct Case { int rate; int length; } cases[] = {{11025, 20}, {44100, 5}, {31500, 7}, {22050, 10}, {0, 10}};
    for (const Case& c : cases) {
        VektMixerVoice* v = make(data, c.rate);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->data->length, c.length) << c.rate;
        EXPECT_EQ(v->data_rate, 22050);
        EXPECT_EQ(v->frequency, 22050);
        // Samples are picked, not blended: of 7 results, number 3 takes source byte 3 * 10 / 7 =
        // 4.
        for (int k = 0; k < c.length; k++)
            EXPECT_EQ(bytes(v)[k], data[size_t(k * 10 / c.length)]) << c.rate << " " << k;
    }
    // Nothing to play: refused instead of a voice that can never step.
    EXPECT_EQ(make(data, 1000000), nullptr);
    EXPECT_EQ(vekt_mixer_create(&p, 0, data.data(), 0), nullptr);
}

TEST_F(MixerTest, FrequencySteppingCarriesTheFraction)
{
    std::vector<unsigned char> data(5000, 200);
    VektMixerVoice* v = make(data);
    vekt_mixer_set_frequency(v, 22050 * 3 / 2);
    // The part of a step beyond whole bytes is kept in units of 2^-32. The division is rounded
    // down first (97391), so the result is 2147471550, a little under one half.
    const uint32_t half = uint32_t(11025u * (0x80000000u / 22050u) * 2u);
    EXPECT_NEAR(double(half), 2147483648.0, 2.0 * 2147483648.0 / 22050);

    vekt_mixer_mix_side(&p, &v->a, acc_a.data(), 1, 1);
    EXPECT_EQ(v->a.read - bytes(v), 1);
    EXPECT_EQ(v->a.fraction, half);
    // The second call must go on from the fraction the first one left. The 344 fractions add up to
    // just under 172, so 171 whole bytes are carried and the side stands at 344 + 171 = 515, where
    // an exact half would give 516.
    vekt_mixer_mix_side(&p, &v->a, acc_a.data(), 343, 1);
    // 344 steps of just under 1.5 bytes.
    EXPECT_EQ(v->a.read - bytes(v), 344 + int((344ull * half) >> 32));
    EXPECT_EQ(v->a.read - bytes(v), 515);

    // Whole multiples step without a fraction; the data is copied.
    vekt_mixer_set_frequency(v, 44100);
    // Back to the first byte with no fraction left over, so that 100 steps of 2 bytes end at
    // exactly 200.
    v->a.read = const_cast<unsigned char*>(bytes(v));
    v->a.fraction = 0;
    vekt_mixer_mix_side(&p, &v->a, acc_a.data(), 100, 1);
    EXPECT_EQ(v->a.read - bytes(v), 200);
    EXPECT_EQ(v->a.fraction, 0u);
}

TEST_F(MixerTest, PlaysAtTheSetFrequency)
{
    // Ramp data; at twice the data rate every other byte is heard.
    std::vector<unsigned char> data(4096);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<unsigned char>(129 + (i / 2) % 100);
    VektMixerVoice* v = make(data);
    vekt_mixer_set_volume(v, 32767);
    vekt_mixer_set_pan(v, -32768);  // level 31 on A
    vekt_mixer_set_loop(v, 1);
    vekt_mixer_play(v);
    vekt_mixer_set_frequency(v, 44100);
    mix();
    for (int i = 0; i < 344; i++)
        ASSERT_EQ(acc_a[size_t(i)], vekt_mixer_gain_of(31, data[size_t(2 * i)])) << i;
    EXPECT_EQ(vekt_mixer_get_position(v), 688);
}

TEST_F(MixerTest, BudgetMixesTheLoudestSides)
{
    // The budget counts sides, not voices. Of the levels 31/0, 15/15 and 10/20 the two loudest are
    // 31 on A and 20 on B, so the centred voice is not heard at all.
    p.budget = 2;
    VektMixerVoice* left = make(constant(4000, 255));
    VektMixerVoice* centre = make(constant(4000, 255));
    VektMixerVoice* mostly_right = make(constant(4000, 255));
    vekt_mixer_set_pan(left, -32768);       // 31/0
    vekt_mixer_set_pan(mostly_right, 10240);  // 10/20
    for (VektMixerVoice* v : {left, centre, mostly_right})
        vekt_mixer_play(v);
    mix();
    EXPECT_EQ(acc_a[0], vekt_mixer_gain_of(31, 255));
    EXPECT_EQ(acc_b[0], vekt_mixer_gain_of(20, 255));
    EXPECT_EQ(acc_a[343], 122);
    EXPECT_EQ(acc_b[343], 78);
    // The silent ones keep time.
    EXPECT_EQ(vekt_mixer_get_position(centre), 344);
    EXPECT_EQ(vekt_mixer_get_position(mostly_right), 344);

    // Louder voices sum and clip to the 8-bit range.
    p.budget = 16;
    mix();
    // A adds up to 122 + 59 + 39 = 220 and B to 137. The accumulators keep the full sums; the
    // limit of 255 applies to the output bytes, where 128 + 220 and 128 + 137 would both exceed
    // it.
    EXPECT_EQ(acc_a[0], 122 + 59 + vekt_mixer_gain_of(10, 255));
    EXPECT_EQ(acc_b[0], 59 + 78);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 255);
}

TEST_F(MixerTest, NonLoopingVoiceEndsAndLoopingVoiceWraps)
{
    std::vector<unsigned char> ramp(100);
    for (size_t i = 0; i < ramp.size(); i++)
        ramp[i] = static_cast<unsigned char>(130 + i);
    VektMixerVoice* once = make(ramp);
    vekt_mixer_set_pan(once, -32768);
    vekt_mixer_play(once);
    mix();
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(acc_a[size_t(i)], vekt_mixer_gain_of(31, ramp[size_t(i)])) << i;
    for (int i = 100; i < 344; i++)
        ASSERT_EQ(acc_a[size_t(i)], 0) << i;
    EXPECT_FALSE(once->flags & VEKT_VOICE_ACTIVE);
    EXPECT_EQ(vekt_mixer_get_position(once), 0);
    drop(once);

    VektMixerVoice* looped = make(ramp);
    vekt_mixer_set_pan(looped, -32768);
    vekt_mixer_set_loop(looped, 1);
    vekt_mixer_play(looped);
    mix();
    for (int i = 0; i < 344; i++)
        ASSERT_EQ(acc_a[size_t(i)], vekt_mixer_gain_of(31, ramp[size_t(i % 100)])) << i;
    // 344 samples are three rounds of 100 and 44 more.
    EXPECT_EQ(vekt_mixer_get_position(looped), 44);

    // An inaudible looping voice wraps the same way, without sound.
    vekt_mixer_set_volume(looped, 0);
    // Two fragments are needed before silence: the ramp never reaches the midpoint, so the first
    // one still plays at the old level and the new level 0 applies from the second.
    mix();
    mix();
    EXPECT_EQ(acc_a[10], 0);
    EXPECT_EQ(vekt_mixer_get_position(looped), (44 + 2 * 344) % 100);
}

TEST_F(MixerTest, InaudibleNonLoopingVoiceEnds)
{
    VektMixerVoice* v = make(constant(500, 200));
    // Set before playing, so there is no old level to hold. The position advances without sound,
    // and the 156 samples left after the first fragment run out in the second.
    vekt_mixer_set_volume(v, 0);
    vekt_mixer_play(v);
    mix();
    EXPECT_TRUE(v->flags & VEKT_VOICE_ACTIVE);
    EXPECT_EQ(vekt_mixer_get_position(v), 344);
    mix();
    EXPECT_FALSE(v->flags & VEKT_VOICE_ACTIVE);
}

TEST_F(MixerTest, PlayRestartsAfterTheCrossing)
{
    std::vector<unsigned char> data(4000, 28);
    std::fill(data.begin(), data.begin() + 10, 228);
    // Keeps the old run above the midpoint for 56 samples of the second fragment, so that the
    // restart falls inside it.
    std::fill(data.begin() + 344, data.begin() + 400, 228);
    VektMixerVoice* v = make(data);
    vekt_mixer_set_loop(v, 1);
    vekt_mixer_play(v);
    mix();
    EXPECT_EQ(vekt_mixer_get_position(v), 344);
    vekt_mixer_play(v);
    // The new position is reported at once, although the old run is still to be heard up to its
    // crossing.
    EXPECT_EQ(vekt_mixer_get_position(v), 0);  // restart pending
    mix();
    // 56 samples of the old run above the midpoint, then the data from its start.
    EXPECT_EQ(acc_a[55], vekt_mixer_gain_of(15, 228));
    EXPECT_EQ(acc_a[56], vekt_mixer_gain_of(15, 228));  // data[0]
    EXPECT_EQ(acc_a[65], vekt_mixer_gain_of(15, 228));  // data[9]
    EXPECT_EQ(acc_a[66], vekt_mixer_gain_of(15, 28));   // data[10]
    EXPECT_EQ(vekt_mixer_get_position(v), 344 - 56);
}

TEST_F(MixerTest, DuplicateSharesTheSamples)
{
    VektMixerVoice* v = make(constant(32768, 128));
    vekt_mixer_set_loop(v, 1);
    vekt_mixer_set_volume(v, 20000);
    vekt_mixer_set_pan(v, -1000);
    vekt_mixer_set_frequency(v, 30000);
    vekt_mixer_play(v);
    mix();
    VektMixerVoice* d = vekt_mixer_duplicate(v);
    ASSERT_NE(d, nullptr);
    voices.push_back(d);
    EXPECT_EQ(d->data, v->data);
    EXPECT_EQ(v->data->refs, 2);
    EXPECT_EQ(d->volume, 20000);
    EXPECT_EQ(d->pan, -1000);
    EXPECT_EQ(d->frequency, 30000);
    EXPECT_EQ(d->a.level, v->a.level);
    EXPECT_EQ(d->a.read, v->a.read);
    // Each side points back to its voice; a plain copy would leave these pointers at the original.
    EXPECT_EQ(d->a.voice, d);
    EXPECT_EQ(d->b.voice, d);
    // The copy takes over the settings and the read position but is not playing: the active flag
    // is missing and no earlier level is held.
    EXPECT_EQ(d->a.prev_level, 0);
    EXPECT_EQ(d->flags, VEKT_VOICE_LOOP | VEKT_VOICE_STEREO);

    const unsigned char x[3] = {1, 2, 3};
    vekt_mixer_write(d, 3, x, 5);
    EXPECT_EQ(bytes(v)[6], 2);
    // Frees the original first: the shared samples must live on until the last voice that refers
    // to them is gone.
    drop(v);
    EXPECT_EQ(d->data->refs, 1);
    EXPECT_EQ(bytes(d)[7], 3);
}

TEST_F(MixerTest, WritesWrapAtTheEnd)
{
    VektMixerVoice* v = make(constant(32768, 128));
    std::vector<unsigned char> src(40000);
    // Neighbouring bytes differ, so a write that lands one byte off is noticed.
    for (size_t i = 0; i < src.size(); i++)
        src[i] = static_cast<unsigned char>(i * 7 + 1);
    const unsigned char* b = bytes(v);

    // Eight bytes fit before the end at 32768 and the other two go to the start; byte 2 must stay
    // as it was.
    vekt_mixer_write(v, 10, src.data(), 32760);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(b[32760 + i], src[size_t(i)]);
    EXPECT_EQ(b[0], src[8]);
    EXPECT_EQ(b[1], src[9]);
    EXPECT_EQ(b[2], 128);
    vekt_mixer_write(v, 10, src.data() + 100, 0);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(b[i], src[size_t(100 + i)]);
    EXPECT_EQ(b[32760], src[0]);

    // More than the length: the last 32768 bytes, the first of them at 7232.
    vekt_mixer_write(v, 40000, src.data(), 0);
    EXPECT_EQ(b[7232], src[7232]);
    EXPECT_EQ(b[32767], src[32767]);
    EXPECT_EQ(b[0], src[32768]);
    EXPECT_EQ(b[7231], src[39999]);

    // Offsets outside the data wrap instead of writing past it.
    vekt_mixer_write(v, 2, src.data(), 32768 + 5);
    EXPECT_EQ(b[5], src[0]);
    vekt_mixer_write(v, 2, src.data() + 50, -1);
    EXPECT_EQ(b[32767], src[50]);
    EXPECT_EQ(b[0], src[51]);
}
