// The engine sound: the presets, the synthesis of a voice (cycle frequency,
// jitter and misfires from a seeded rand, pulse amplitudes, the fundamental
// of the output), the listener's Doppler, distance and pan, the ring rewrite
// through a scripted driver, and a running bike heard through SDL's disk
// audio driver.
#include "game/engine_sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/main_loop.h"
#include "game/view.h"
#include "platform/host/host_sys.h"
#include "platform/vekt_audio.h"
#include "race/bike.h"
#include "tests/platform/audio_capture.h"
#include "tests/race/bike_env.h"

namespace {

constexpr int MASK = ENGINE_SOUND_RING - 1;

struct BikeDeleter {
    void operator()(Bike* b) const { bike_destroy(b); }
};
using BikePtr = std::unique_ptr<Bike, BikeDeleter>;

BikePtr make_bike(const char* model) {
    testing::internal::CaptureStderr();  // meshes are missing here
    Bike* b = bike_create(model, 0, "7");
    testing::internal::GetCapturedStderr();
    if (b) bike_reset_pose(b);
    return BikePtr(b);
}

void set_rpm(Bike* b, float rpm) { b->engine_speed = rpm * 2 * 3.14159265f / 60; }

// A voice of its own for each test (a voice is too big for the stack).
struct VoiceTest : ::testing::Test {
    std::unique_ptr<EngineVoice> voice = std::make_unique<EngineVoice>();
    void SetUp() override {
        engine_sound_build_presets();
        voice->sound = nullptr;
        engine_sound_voice_init(voice.get(), nullptr);
    }
    // Synthesises total samples in frame-sized pieces and returns them.
    std::vector<float> run(float rpm, float throttle, size_t total, int piece = 4410) {
        std::vector<float> out;
        while (out.size() < total) {
            int start = voice->write_pos;
            engine_sound_synthesize(voice.get(), rpm, throttle, piece);
            for (int i = 0; i < piece; i++) out.push_back(voice->ring[(start + i) & MASK]);
        }
        out.resize(total);
        return out;
    }
    struct Cycle {
        float frequency;
        int misfire;
    };
    // One sample at a time: the frequency and misfire of every cycle begun.
    std::vector<Cycle> cycles(float rpm, int count) {
        std::vector<Cycle> out;
        while ((int)out.size() < count) {
            int before = voice->phase;
            engine_sound_synthesize(voice.get(), rpm, 1, 1);
            if (voice->phase < before) out.push_back({voice->frequency, voice->misfire});
        }
        return out;
    }
};

// The lag in [lo, hi] of the highest normalised autocorrelation of x[from, from + len).
template <typename T>
int best_lag(const std::vector<T>& x, size_t from, size_t len, int lo, int hi) {
    int best = 0;
    double best_r = -2;
    for (int lag = lo; lag <= hi; lag++) {
        double s = 0, a = 0, b = 0;
        for (size_t i = from; i < from + len; i++) {
            double u = x[i], v = x[i + lag];
            s += u * v;
            a += u * u;
            b += v * v;
        }
        double r = s / std::sqrt(a * b + 1e-30);
        if (r > best_r) {
            best_r = r;
            best = lag;
        }
    }
    return best;
}

}  // namespace

TEST(EnginePresets, TapDelaysGainsAndWavetables) {
    engine_sound_build_presets();
    ASSERT_EQ(engine_sound_presets_built, 1);
    const int four[8] = {386, 377, 368, 358, 348, 338, 327, 315};
    const int two[8] = {247, 243, 238, 232, 227, 220, 214, 207};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(ENGINE_SOUND_RING - engine_sound_four_stroke.taps[i], four[i]) << i;
        EXPECT_EQ(ENGINE_SOUND_RING - engine_sound_two_stroke.taps[i], two[i]) << i;
    }
    EXPECT_FLOAT_EQ(engine_sound_four_stroke.gain, -0.85f);
    EXPECT_FLOAT_EQ(engine_sound_two_stroke.gain, 0.75f);
    EXPECT_EQ(engine_sound_four_stroke.wavetable, engine_sound_wave_four_stroke);
    EXPECT_EQ(engine_sound_two_stroke.wavetable, engine_sound_wave_two_stroke);

    // Four-stroke values worked out by hand from the cycle's shape.
    struct { int i; float v; } points[] = {{0, 0.000433f}, {64, 0.196482f}, {200, 0.014301f}, {1023, 0.000433f}};
    for (auto p : points) EXPECT_NEAR(engine_sound_wave_four_stroke[p.i], p.v, 2e-4) << p.i;
    // Two-stroke: the same burst in each half, silence after its first quarter.
    for (int i = 0; i < 512; i++) EXPECT_EQ(engine_sound_wave_two_stroke[i], engine_sound_wave_two_stroke[i + 512]) << i;
    for (int i = 128; i < 512; i++) EXPECT_EQ(engine_sound_wave_two_stroke[i], 0.0f) << i;
    EXPECT_NEAR(engine_sound_wave_two_stroke[16], (1 - 4 * 32 / 1023.0) * std::sin(8 * M_PI * 32 / 1023.0), 1e-6);
}

TEST_F(VoiceTest, StateAfterTheRaceReset) {
    BikePtr two = make_bike("rm125"), four = make_bike("crf250(2007)");
    ASSERT_TRUE(two && four);
    ASSERT_TRUE(bike_is_two_stroke(two.get()));
    for (auto [bike, preset] : {std::pair{two.get(), &engine_sound_two_stroke}, std::pair{four.get(), &engine_sound_four_stroke},
                                std::pair{(Bike*)nullptr, &engine_sound_four_stroke}}) {
        voice->ring[123] = 0.5f;
        voice->phase = 77;
        voice->misfire = 1;
        engine_sound_voice_init(voice.get(), bike);
        EXPECT_EQ(voice->preset, preset);
        EXPECT_EQ(voice->ring[123], 0.0f);
        EXPECT_EQ(voice->amplitude, 0.0f);
        EXPECT_EQ(voice->frequency, 10.0f);
        EXPECT_EQ(voice->rev_limit, bike ? bike_get_rev_limit(bike) : 12750.0f);
        EXPECT_EQ(voice->write_pos, 11025);
        EXPECT_EQ(voice->phase, 0);
        EXPECT_EQ(voice->misfire, 0);
    }
}

TEST(EngineSound, SamplesDueKeepTheLeadAndTheCap) {
    struct { int pos, write, n; } cases[] = {
        {0, 4410, 0},          // exactly the lead ahead: nothing
        {100, 4410, 100},      // the cursor moved 100
        {735, 4410, 735},
        {32767, 4409, 0},      // across the wrap
        {0, 4409, 1},
        {6615, 11025, 0},      // the start position
        {7000, 11025, 385},
        {0, 11025, 8820},      // a late frame writes at most 0.2 s
        {20000, 4410, 8820},
    };
    for (auto c : cases) EXPECT_EQ(engine_sound_samples_due(c.pos, c.write), c.n) << c.pos << " " << c.write;
    // One cycle at the start frequency of 10 Hz lasts 2^24 / 1902 phase steps.
    EXPECT_EQ(engine_sound_phase_step(10), 1902);
    EXPECT_EQ(engine_sound_phase_step(100), 19022);
}

// Every new cycle draws its jitter from rand (after the misfire draw, made
// only above the rev limit): the frequencies follow the seeded sequence.
TEST_F(VoiceTest, CycleFrequencyAndMisfiresFollowTheSeededRand) {
    struct { float rpm; float rev_limit; } cases[] = {{6000, 12750}, {13000, 12750}, {12750, 12750}};
    for (auto c : cases) {
        engine_sound_voice_init(voice.get(), nullptr);
        voice->rev_limit = c.rev_limit;
        host_srand(1234);
        std::vector<Cycle> got = cycles(c.rpm, 400);
        host_srand(1234);
        bool above = c.rev_limit < c.rpm;
        int misfires = 0;
        for (size_t k = 0; k < got.size(); k++) {
            int expect_misfire = above && host_rand() < 8191;
            float jitter = (32 + float(host_rand()) / 32767) / 32;
            EXPECT_EQ(got[k].misfire, expect_misfire) << c.rpm << " cycle " << k;
            EXPECT_NEAR(got[k].frequency, c.rpm / 60 * jitter, 1e-3) << c.rpm << " cycle " << k;
            EXPECT_GE(got[k].frequency, c.rpm / 60 - 1e-3);
            EXPECT_LE(got[k].frequency, c.rpm / 60 * 33 / 32 + 1e-3);
            misfires += got[k].misfire;
        }
        if (above) {
            EXPECT_GT(misfires, 400 * 0.18) << c.rpm;
            EXPECT_LT(misfires, 400 * 0.32) << c.rpm;
        } else {
            EXPECT_EQ(misfires, 0) << c.rpm;
        }
    }
    // A slow engine is held at 20 Hz.
    engine_sound_voice_init(voice.get(), nullptr);
    for (const Cycle& k : cycles(300, 20)) EXPECT_EQ(k.frequency, 20.0f);
}

// Before the first echoes come back through the taps, the ring holds the
// bare pulse: amplitude 0.25 at closed throttle, 1 at full, a quarter of
// either in a misfiring cycle.
TEST_F(VoiceTest, PulseAmplitudeFromThrottleAndMisfire) {
    struct { float throttle; int misfire; float amplitude; } cases[] = {
        {0, 0, 0.25f}, {1, 0, 1}, {0.5f, 0, 0.625f}, {1, 1, 0.25f}, {0, 1, 0.0625f}};
    for (auto c : cases) {
        engine_sound_voice_init(voice.get(), nullptr);
        voice->rev_limit = c.misfire ? 5000 : 12750;
        // Start a cycle with the next sample: a seed whose first draw misfires (or not).
        voice->phase = ENGINE_SOUND_PHASE_CYCLE - 1;
        unsigned seed = 1;
        for (;; seed++) {
            host_srand(seed);
            if ((host_rand() < 8191) == (c.misfire == 1)) break;
        }
        host_srand(seed);
        int p0 = voice->write_pos;
        engine_sound_synthesize(voice.get(), 6000, c.throttle, 1);
        ASSERT_EQ(voice->misfire, c.misfire);
        ASSERT_FLOAT_EQ(voice->amplitude, 0.25f + 0.75f * c.throttle);
        int phase = voice->phase, step = engine_sound_phase_step(voice->frequency);
        const int n = 315;  // the shortest four-stroke tap delay
        engine_sound_synthesize(voice.get(), 6000, c.throttle, n);
        double peak = 0;
        for (int j = 0; j < n; j++) {
            float table = engine_sound_wave_four_stroke[((phase + j * step) >> 14) & 1023];
            float got = voice->ring[(p0 + 1 + j) & MASK];
            ASSERT_NEAR(got, c.amplitude * table, 1e-6) << j;
            peak = std::max(peak, std::fabs(double(got)));
        }
        EXPECT_GT(peak, 0.5 * c.amplitude);
    }
}

// The output repeats once per cycle of the phase: the four-stroke pattern
// spans the whole wavetable, the two-stroke one plays its burst twice in it.
TEST_F(VoiceTest, FundamentalFollowsTheEngineSpeed) {
    struct { const EnginePreset* preset; float rpm; double pulses_per_cycle; } cases[] = {
        {&engine_sound_four_stroke, 3000, 1}, {&engine_sound_four_stroke, 6000, 1}, {&engine_sound_four_stroke, 9000, 1},
        {&engine_sound_two_stroke, 3000, 2}, {&engine_sound_two_stroke, 6000, 2}, {&engine_sound_two_stroke, 9000, 2}};
    host_srand(99);
    for (auto c : cases) {
        engine_sound_voice_init(voice.get(), nullptr);
        voice->preset = c.preset;
        std::vector<float> x = run(c.rpm, 1, 3 * 44100);
        // The cycle frequency with the mean jitter of 1/64; a cycle of the
        // phase is 2 * 44100 / frequency samples.
        double cycle = 2 * 44100 / (c.rpm / 60 * (1 + 1.0 / 64));
        double period = cycle / c.pulses_per_cycle;
        int lag = best_lag(x, 44100, 44100, 150, 2500);
        EXPECT_NEAR(lag, period, period * 0.03) << c.rpm << " " << c.pulses_per_cycle;
        double sum = 0;
        for (size_t i = 44100; i < x.size(); i++) sum += double(x[i]) * x[i];
        EXPECT_GT(std::sqrt(sum / double(x.size() - 44100)), 0.1);
        for (float v : x) ASSERT_LT(std::fabs(v), 4.0f);  // the comb stays stable
    }
}

TEST(EngineSound, SampleBytes) {
    struct { float y; int byte; } cases[] = {{0, 127}, {1, 254}, {-1, 0}, {2, 255}, {-2, 0},
                                             {0.5f, 191}, {-0.5f, 64}, {1.004f, 255}, {NAN, 127}, {INFINITY, 127}};
    for (auto c : cases) EXPECT_EQ(engine_sound_sample_byte(c.y), c.byte) << c.y;
}

TEST(EngineSound, DopplerDistanceAndPan) {
    const float c = engine_sound_speed_of_sound;
    ViewCamera at_origin = {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    // The listener looking along +x: its right is +z.
    ViewCamera turned = {{0, 0, 0}, {0, 0, -1, 0, 1, 0, 1, 0, 0}, {0, 0, 0}};
    struct Case {
        const char* name;
        float p[3], v[3], l[3];
        const ViewCamera* listener;
        float volume;
        int frequency, level, pan;
    } cases[] = {
        {"at rest, 49 ft ahead", {0, 0, -49}, {0, 0, 0}, {0, 0, 0}, &at_origin, 1, 44100, 16383, 0},
        {"within a foot", {0, 0.5f, 0}, {0, 0, 0}, {0, 0, 0}, &at_origin, 1, 44100, 32767, 0},
        {"at the eye", {0, 0, 0}, {5, 0, 0}, {0, 0, 0}, &at_origin, 1, 44100, 32767, 0},
        {"quarter volume, 97 ft", {0, -97, 0}, {0, 0, 0}, {0, 0, 0}, &at_origin, 0.25f, 44100, 2730, 0},
        {"to the right", {10, 0, 0}, {0, 0, 0}, {0, 0, 0}, &at_origin, 1, 44100, 27593, 32767},
        {"to the left", {-10, 0, 0}, {0, 0, 0}, {0, 0, 0}, &at_origin, 1, 44100, 27593, -32767},
        {"right of a turned listener", {0, 0, 10}, {0, 0, 0}, {0, 0, 0}, &turned, 1, 44100, 27593, 32767},
        {"source closing at c/2", {0, 0, -49}, {0, 0, c / 2}, {0, 0, 0}, &at_origin, 1, 88200, 16383, 0},
        {"source leaving at c/2", {0, 0, -49}, {0, 0, -c / 2}, {0, 0, 0}, &at_origin, 1, 29400, 16383, 0},
        {"listener closing at c/2", {0, 0, -49}, {0, 0, 0}, {0, 0, -c / 2}, nullptr, 1, 66150, 16383, 0},
        {"listener leaving at c", {0, 0, -49}, {0, 0, 0}, {0, 0, c}, nullptr, 1, 1, 16383, 0},
        {"listener closing at 10 c", {0, 0, -49}, {0, 0, 0}, {0, 0, -10 * c}, nullptr, 1, 5512, 16383, 0},
        {"source faster than sound", {0, 0, -49}, {0, 0, 2 * c}, {0, 0, 0}, &at_origin, 1, 5512, 16383, 0},
        {"both at c, closing and leaving", {0, 0, -49}, {0, 0, c}, {0, 0, c}, nullptr, 1, 1, 16383, 0},
        {"muted", {3, 0, 0}, {0, 0, 0}, {0, 0, 0}, &at_origin, 0, 44100, 0, 32767},
    };
    for (const Case& k : cases) {
        ViewCamera moving = at_origin;
        for (int i = 0; i < 3; i++) moving.velocity[i] = k.l[i];
        EngineSoundMix m = engine_sound_mix(k.p, k.v, k.listener ? k.listener : &moving, k.volume);
        EXPECT_NEAR(m.frequency, k.frequency, 1) << k.name;
        EXPECT_EQ(m.volume, k.level) << k.name;
        EXPECT_EQ(m.pan, k.pan) << k.name;
    }
    // A bike whose physics blew up is heard as nothing, not as noise.
    float bad[3] = {NAN, 0, 0}, still[3] = {0, 0, 0};
    EngineSoundMix m = engine_sound_mix(bad, still, &at_origin, 1);
    EXPECT_EQ(m.volume, 0);
    EXPECT_EQ(m.frequency, 44100);
    EXPECT_EQ(m.pan, 0);

    EXPECT_EQ(engine_sound_frame_volume(false, false, false, true), 1.0f);
    EXPECT_EQ(engine_sound_frame_volume(false, false, true, false), 0.25f);
    EXPECT_EQ(engine_sound_frame_volume(false, false, true, true), 0.0f);
    EXPECT_EQ(engine_sound_frame_volume(true, false, false, false), 0.0f);
    EXPECT_EQ(engine_sound_frame_volume(false, true, false, false), 0.0f);
}

// --- through a scripted driver ---

namespace {

struct Script {
    int position = 0;
    struct Write {
        int n, offset;
        std::vector<uint8_t> bytes;
    };
    std::vector<Write> writes;
    int frequency = -1, volume = -1, pan = -99999;
    std::vector<std::string> calls;  // create, loop, play and free in order
    std::vector<uint8_t> created;
    int created_rate = -1;
} script;

VektSound* const kSound = reinterpret_cast<VektSound*>(&script);
const ViewCamera kAtOrigin = {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};

int fake_position(VektSound*) { return script.position; }
int fake_write(VektSound*, int n, const void* data, int offset) {
    auto* b = static_cast<const uint8_t*>(data);
    script.writes.push_back({n, offset, std::vector<uint8_t>(b, b + n)});
    return 1;
}
int fake_frequency(VektSound*, int hz) { return script.frequency = hz, 1; }
int fake_volume(VektSound*, int v) {
    script.calls.push_back("volume " + std::to_string(v));
    return script.volume = v, 1;
}
VektSound* fake_create(VektAudio*, int n, const void* data, int rate) {
    auto* b = static_cast<const uint8_t*>(data);
    script.created.assign(b, b + n);
    script.created_rate = rate;
    script.calls.push_back("create");
    return reinterpret_cast<VektSound*>(&script);
}
void fake_free(VektSound*) { script.calls.push_back("free"); }
int fake_play(VektSound*) { return script.calls.push_back("play"), 1; }
int fake_loop(VektSound*, int on) { return script.calls.push_back("loop " + std::to_string(on)), 1; }
int fake_pan(VektSound*, int p) { return script.pan = p, 1; }

const VektAudioDriver kScripted = {
    nullptr, nullptr, nullptr, fake_create, nullptr, fake_free, fake_play, nullptr,
    fake_frequency, fake_volume, fake_pan, fake_loop, fake_position, fake_write, {nullptr, nullptr}};

struct ScriptedDriver : VoiceTest {
    BikePtr bike = make_bike("crf250(2007)");
    void SetUp() override {
        VoiceTest::SetUp();
        ASSERT_TRUE(bike);
        script = Script{};
        vekt_current_driver = &kScripted;
        engine_sound_voice_init(voice.get(), bike.get());
        voice->sound = kSound;
        set_rpm(bike.get(), 8000);
        bike->throttle = 1;
        view_camera = kAtOrigin;
    }
    void TearDown() override { vekt_current_driver = nullptr; }
};

}  // namespace

// Every frame writes from where the last one ended up to the lead ahead of
// the cursor, so the stretch between the cursor and the old write position,
// which plays next, is never written over; a late frame writes 0.2 s.
TEST_F(ScriptedDriver, RewriteContinuesAheadOfTheCursor) {
    int advances[] = {0, 6615, 1, 735, 735, 4410, 0, 2000, 32000, 735, 4411, 8820, 20000, 735, 100};
    int write = voice->write_pos;
    for (int d : advances) {
        script.position = (script.position + d) & MASK;
        int played_next_end = write;  // [cursor, write) was written before
        bool behind = ((write - script.position) & MASK) > ENGINE_SOUND_LEAD;  // the cursor passed write
        size_t before = script.writes.size();
        engine_sound_update(bike.get(), voice.get(), 1);
        int due = engine_sound_samples_due(script.position, write);
        if (due == 0) {
            EXPECT_EQ(script.writes.size(), before) << d;
            continue;
        }
        ASSERT_EQ(script.writes.size(), before + 1) << d;
        const Script::Write& w = script.writes.back();
        EXPECT_EQ(w.offset, write) << d;
        EXPECT_EQ(w.n, due) << d;
        int end = (w.offset + w.n) & MASK;
        EXPECT_EQ(end, voice->write_pos);
        if (w.n < ENGINE_SOUND_MAX_BATCH) {
            EXPECT_EQ(end, (script.position + ENGINE_SOUND_LEAD) & MASK) << d;
        }
        if (!behind) {
            // The new bytes start at or after the old write position: none of
            // [cursor, old write) is touched.
            int from_cursor = (w.offset - script.position) & MASK;
            int pending = (played_next_end - script.position) & MASK;
            EXPECT_GE(from_cursor, pending) << d;
            EXPECT_LE(from_cursor + w.n, ENGINE_SOUND_RING) << d;
        }
        for (int i = 0; i < w.n; i++)
            ASSERT_EQ(w.bytes[i], engine_sound_sample_byte(voice->ring[(w.offset + i) & MASK])) << i;
        write = voice->write_pos;
    }
    // The bike stands at the camera: unshifted, full, centred.
    EXPECT_EQ(script.frequency, 44100);
    EXPECT_GT(script.volume, 0);
}

// The race reset's voice: a silent loop of the ring's size at the device's
// rate, looping at volume 0 and playing; made again, the old sound goes first.
TEST_F(ScriptedDriver, RaceResetVoiceGetsASilentLoopingSound) {
    VektAudio* device = reinterpret_cast<VektAudio*>(&script);
    main_audio = device;
    engine_sound_voice_create(7, bike.get());
    EXPECT_EQ(script.calls, (std::vector<std::string>{"create", "loop 1", "volume 0", "play"}));
    EXPECT_EQ(script.created, std::vector<uint8_t>(ENGINE_SOUND_RING, 128));
    EXPECT_EQ(script.created_rate, 0);
    EXPECT_EQ(engine_sound_voices[7].sound, kSound);
    EXPECT_EQ(engine_sound_voices[7].write_pos, 11025);
    EXPECT_EQ(engine_sound_voices[7].rev_limit, bike_get_rev_limit(bike.get()));
    script.calls.clear();
    engine_sound_voice_create(7, bike.get());
    EXPECT_EQ(script.calls.front(), "free");
    engine_sound_voice_free(7);
    EXPECT_EQ(engine_sound_voices[7].sound, nullptr);
    main_audio = nullptr;
}

TEST_F(ScriptedDriver, ListenerSetsFrequencyVolumeAndPan) {
    const dReal* p = dBodyGetPosition(bike_get_rider_body(bike.get()));
    view_camera.eye[0] = float(p[0]) - 49;  // the bike 49 ft to the right
    view_camera.eye[1] = float(p[1]);
    view_camera.eye[2] = float(p[2]);
    view_camera.velocity[0] = -engine_sound_speed_of_sound / 2;  // moving away
    script.position = 4000;
    engine_sound_update(bike.get(), voice.get(), 0.5f);
    EXPECT_NEAR(script.frequency, 22050, 2);
    EXPECT_NEAR(script.volume, 8191, 1);
    EXPECT_EQ(script.pan, 32767);
}

// --- the voices of the race reset ---

TEST_F(VoiceTest, NoDeviceMeansVoicesWithoutSoundAndNothingBreaks) {
    testenv::TempDir dir;
    capture::use_disk_audio(dir, "");
    testenv::set_env("SDL_AUDIODRIVER", "no-such-output");
    main_audio = vekt_audio_open(nullptr);
    ASSERT_EQ(main_audio, nullptr);
    BikePtr bike = make_bike("rm125");
    ASSERT_TRUE(bike);
    engine_sound_voice_create(3, bike.get());
    EXPECT_EQ(engine_sound_voices[3].sound, nullptr);
    EXPECT_EQ(engine_sound_voices[3].preset, &engine_sound_two_stroke);
    Bike* bikes[ENGINE_SOUND_VOICES] = {};
    bikes[3] = bike.get();
    engine_sound_update_all(bikes, 1);  // skipped: no sound
    EXPECT_EQ(engine_sound_voices[3].write_pos, 11025);
    engine_sound_update(bike.get(), &engine_sound_voices[3], 1);  // harmless without a device
    engine_sound_voice_free(3);
    engine_sound_voice_create(-1, bike.get());
    engine_sound_voice_free(40);
}

// A running bike heard through the disk driver: its voice is not silent and
// its pitch doubles with the engine speed.
TEST(EngineSoundDevice, RunningBikeIsHeardAndItsPitchRisesWithRpm) {
    testenv::TempDir dir;
    capture::use_disk_audio(dir, "");
    main_audio = vekt_audio_open(nullptr);
    ASSERT_NE(main_audio, nullptr);
    ASSERT_EQ(vekt_current_driver, &vekt_dsound_driver);
    const int rate = 44100, frame = 4;  // 16-bit stereo
    std::string out = dir.file("out.raw");

    BikePtr bike = make_bike("crf250(2007)");
    ASSERT_TRUE(bike);
    const int slot = 5;
    engine_sound_voice_create(slot, bike.get());
    EngineVoice* voice = &engine_sound_voices[slot];
    ASSERT_NE(voice->sound, nullptr);
    Bike* bikes[ENGINE_SOUND_VOICES] = {};
    bikes[slot] = bike.get();

    // The camera 2 ft behind the rider.
    const dReal* p = dBodyGetPosition(bike_get_rider_body(bike.get()));
    view_camera = {{float(p[0]), float(p[1]), float(p[2]) + 2}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    bike->throttle = 1;

    // Frames until seconds more of output have been played.
    auto run_for = [&](double seconds) {
        long long start = capture::file_size(out), end = start + (long long)(seconds * rate) * frame;
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (capture::file_size(out) < end && std::chrono::steady_clock::now() < give_up) {
            engine_sound_update_all(bikes, 1);
            vekt_audio_update(main_audio);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return start;
    };
    set_rpm(bike.get(), 3000);
    long long s0 = run_for(1.6);
    set_rpm(bike.get(), 6000);
    long long s1 = run_for(1.6);
    long long s2 = capture::file_size(out);
    engine_sound_voice_free(slot);
    vekt_audio_close(main_audio);
    main_audio = nullptr;

    capture::Capture cap = capture::decode(testenv::read_file(out), 16, rate);
    // Skip the silent start of the loop, and the lead and the device's latency
    // after the change.
    size_t a0 = size_t(s0 / frame) + size_t(0.8 * rate), a1 = size_t(s1 / frame);
    size_t b0 = size_t(s1 / frame) + size_t(0.5 * rate), b1 = std::min(cap.left.size(), size_t(s2 / frame));
    ASSERT_GT(a1, a0 + 20000);
    ASSERT_GT(b1, b0 + 20000);
    for (auto [from, to] : {std::pair{a0, a1}, std::pair{b0, b1}}) {
        double sum = 0;
        for (size_t i = from; i < to; i++) sum += double(cap.left[i]) * cap.left[i];
        EXPECT_GT(std::sqrt(sum / double(to - from)), 500.0) << from;
    }
    const int window = 16384;
    int lag_slow = best_lag(cap.left, a0, window, 150, 2500);
    int lag_fast = best_lag(cap.left, b0, window, 150, 2500);
    double expect_slow = 2 * 44100 / (3000 / 60.0 * (1 + 1.0 / 64));
    EXPECT_NEAR(lag_slow, expect_slow, expect_slow * 0.04);
    EXPECT_NEAR(double(lag_slow) / lag_fast, 2.0, 0.1);
}
