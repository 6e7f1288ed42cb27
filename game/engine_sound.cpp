/*
 * Synthesises the engine noise of up to 40 voices and keeps each looping sound filled a little
 * ahead of its play cursor. engine_sound_voice_create opens the sound and resets the voice; from
 * then on engine_sound_update_all pairs each slot's bike with its voice, asks how many samples are
 * due, synthesises them into the voice's float ring and copies them as bytes to the same offset of
 * the sound. The ring is output and feedback memory at once, so samples build on earlier ones and
 * must be made in order. Doppler, volume and pan are settings of the sound and never enter the
 * ring.
 */
#include "game/engine_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/main_loop.h"
#include "game/view.h"
#include "platform/host/host_sys.h"
#include "platform/vekt_audio.h"
#include "race/bike.h"

EnginePreset engine_sound_four_stroke;
EnginePreset engine_sound_two_stroke;
float engine_sound_wave_four_stroke[ENGINE_SOUND_TABLE];
float engine_sound_wave_two_stroke[ENGINE_SOUND_TABLE];
int engine_sound_presets_built = 0;

EngineVoice engine_sound_voices[ENGINE_SOUND_VOICES];
// Scratch shared by all voices: creating a voice fills it with silence, and an update overwrites
// its first n bytes, so its contents mean nothing between calls.
uint8_t engine_sound_bytes[ENGINE_SOUND_RING];

namespace {

constexpr int RING_MASK = ENGINE_SOUND_RING - 1;
constexpr double PI = 3.14159265358979323846;
// The play cursor plus one ring plus the lead: the sum stays positive.
constexpr int DUE_OFFSET = ENGINE_SOUND_RING + ENGINE_SOUND_LEAD;
// Above this the phase step could overflow the phase; no engine gets near.
constexpr float MAX_CYCLE_FREQUENCY = 1 << 20;
// Below this a draw misfires the cycle (about one in four).
constexpr int MISFIRE_DRAW = 8191;

// The tap delays come from the length of the exhaust: twice the pipe length
// B over the speed of sound, shortened by each tap's offset o (s).
void build_taps(EnginePreset* preset, float pipe, const double offsets[ENGINE_SOUND_TAPS]) {
    // For the 5 ft four-stroke pipe the first delay is 2 * 5 / 1140.63 * 44100 = 386 samples,
    // stored as 32768 - 386 = 32382. Adding that to a ring index and masking steps back 386
    // samples without the index going negative.
    const float k = 1.0f / engine_sound_speed_of_sound;
    for (int i = 0; i < ENGINE_SOUND_TAPS; i++) {
        int delay = (int)((2 * double(pipe) * double(k) - offsets[i]) * ENGINE_SOUND_RATE);
        preset->taps[i] = ENGINE_SOUND_RING - delay;
    }
}

// Both NaN and infinity become 0. A NaN would pass through std::clamp unchanged, and once in the
// ring it would keep coming back through the feedback.
float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Position and velocity come from the rider's body, narrowed to float. Without a bike or a body
// the source stands still at the origin.
void body_state(const Bike* bike, float p[3], float v[3]) {
    dBodyID body = bike ? bike_get_rider_body(bike) : nullptr;
    if (!body) {
        p[0] = p[1] = p[2] = v[0] = v[1] = v[2] = 0;
        return;
    }
    const dReal* bp = dBodyGetPosition(body);
    const dReal* bv = dBodyGetLinearVel(body);
    for (int i = 0; i < 3; i++) {
        p[i] = float(bp[i]);
        v[i] = float(bv[i]);
    }
}

}  // namespace

void engine_sound_build_presets(void) {
    if (engine_sound_presets_built) return;
    for (int i = 0; i < ENGINE_SOUND_TABLE; i++) {
        // Four-stroke: three humps per cycle after a decaying burst.
        double x = float(i) / 1023.0f;
        // The offset 0.5246 puts the hump term near 0 at both ends of the cycle (its sine is about
        // 0.501, less 0.5), so the table repeats without a step. The burst added below fades to
        // nothing at x = 0.25 for the same reason.
        double v = (std::fabs(std::sin(3 * PI * x + 0.5246)) - 0.5) * 0.5;
        if (x < 0.25) v += (1 - 4 * x) * std::sin(16 * PI * x);
        engine_sound_wave_four_stroke[i] = float(v);
        // Two-stroke: the burst twice per cycle, silence between.
        x = float((2 * i) % ENGINE_SOUND_TABLE) / 1023.0f;
        // The doubled index restarts at entry 512, which gives two bursts per table pass, each a
        // single sine period fading out over a quarter of its half.
        engine_sound_wave_two_stroke[i] = x < 0.25 ? float((1 - 4 * x) * std::sin(8 * PI * x)) : 0.0f;
    }
    static const double four_offsets[ENGINE_SOUND_TAPS] = {0, 0.0002, 0.00041, 0.00063, 0.00086, 0.0011, 0.00135, 0.00161};
    static const double two_offsets[ENGINE_SOUND_TAPS] = {0, 0.0001, 0.00021, 0.00033, 0.00046, 0.0006, 0.00075, 0.00091};
    engine_sound_four_stroke.wavetable = engine_sound_wave_four_stroke;
    engine_sound_four_stroke.gain = -0.85f;
    build_taps(&engine_sound_four_stroke, 5.0f, four_offsets);
    engine_sound_two_stroke.wavetable = engine_sound_wave_two_stroke;
    engine_sound_two_stroke.gain = 0.75f;
    build_taps(&engine_sound_two_stroke, 3.2f, two_offsets);
    engine_sound_presets_built = 1;
}

// The preset is only pointed at here; its contents may still be unbuilt, as
// engine_sound_synthesize builds them before use. Amplitude 0 keeps the first cycle silent, and
// the 10 Hz holds until that cycle ends and the real rpm takes over.
void engine_sound_voice_init(EngineVoice* voice, const Bike* bike) {
    voice->preset = bike && bike_is_two_stroke(bike) ? &engine_sound_two_stroke : &engine_sound_four_stroke;
    std::memset(voice->ring, 0, sizeof voice->ring);
    voice->amplitude = 0;
    voice->frequency = 10;
    voice->rev_limit = bike ? bike_get_rev_limit(bike) : ENGINE_SOUND_DEFAULT_REV_LIMIT;
    voice->write_pos = ENGINE_SOUND_START_WRITE;
    voice->phase = 0;
    voice->misfire = 0;
}

// The sound starts playing at volume 0 and is heard once an update sets its volume. Without an
// audio device the voice state is still set up, with a null sound that engine_sound_update_all
// skips.
void engine_sound_voice_create(int slot, Bike* bike) {
    if (slot < 0 || slot >= ENGINE_SOUND_VOICES) return;
    EngineVoice* voice = &engine_sound_voices[slot];
    // A voice made again without being freed gives its old sound back first.
    engine_sound_voice_free(slot);
    if (main_audio) {
        std::memset(engine_sound_bytes, 128, sizeof engine_sound_bytes);
        voice->sound = vekt_sound_create(main_audio, ENGINE_SOUND_RING, engine_sound_bytes, 0);
        if (voice->sound) {
            vekt_sound_set_loop(voice->sound, 1);
            vekt_sound_set_volume(voice->sound, 0);
            vekt_sound_play(voice->sound);
        }
    }
    engine_sound_voice_init(voice, bike);
}

void engine_sound_voice_free(int slot) {
    if (slot < 0 || slot >= ENGINE_SOUND_VOICES) return;
    EngineVoice* voice = &engine_sound_voices[slot];
    if (voice->sound) vekt_sound_free(voice->sound);
    // Cleared so that a second free of the slot does nothing.
    voice->sound = nullptr;
}

int engine_sound_samples_due(int play_pos, int write_pos) {
    // Distance from the write position to the cursor plus the lead, modulo the ring. Cursor 1000
    // and write position 4000 give 34178, masked to 1410, which brings the write position to 5410,
    // 4410 ahead. The cap spreads a large backlog over several calls.
    int n = ((play_pos & RING_MASK) + DUE_OFFSET - (write_pos & RING_MASK)) & RING_MASK;
    return std::min(n, ENGINE_SOUND_MAX_BATCH);
}

int engine_sound_phase_step(float frequency) {
    float f = std::clamp(finite_or_zero(frequency), 0.0f, MAX_CYCLE_FREQUENCY);
    // The factor is 2^23 while a table pass is 2^24, so one pass lasts two periods of the
    // frequency, that is two engine revolutions. 6000 rpm is 100 Hz, a step of 19022 and about 882
    // samples per pass, or 50 passes a second.
    return (int)std::lround(double(f * (1.0f / ENGINE_SOUND_RATE) * float(1 << 23)));
}

void engine_sound_synthesize(EngineVoice* voice, float rpm, float throttle, int n) {
    engine_sound_build_presets();
    rpm = finite_or_zero(rpm);
    throttle = finite_or_zero(throttle);
    const EnginePreset* preset = voice->preset ? voice->preset : &engine_sound_four_stroke;
    const float* table = preset->wavetable;
    const float gain = preset->gain * 0.125f;
    float* ring = voice->ring;
    int step = engine_sound_phase_step(voice->frequency);
    const float next_amplitude = 0.25f + 0.75f * throttle;
    int p = voice->write_pos & RING_MASK;
    n = std::clamp(n, 0, ENGINE_SOUND_RING);
    for (int i = 0; i < n; i++) {
        float sum = 0;
        // Eight taps share the gain, so the feedback totals at most 0.85 of the earlier samples.
        // Staying below 1 is what lets the echoes die away instead of growing.
        for (int t = 0; t < ENGINE_SOUND_TAPS; t++) sum += ring[(p + preset->taps[t]) & RING_MASK];
        float pulse = voice->amplitude * table[(voice->phase >> 14) & (ENGINE_SOUND_TABLE - 1)];
        if (voice->misfire) pulse *= 0.25f;
        ring[p] = gain * sum + pulse;
        voice->phase += step;
        // Amplitude, misfire and frequency change only when the phase wraps. The waveform is close
        // to 0 there, so a sudden change of throttle makes no click.
        if (voice->phase >= ENGINE_SOUND_PHASE_CYCLE) {
            voice->phase -= ENGINE_SOUND_PHASE_CYCLE;
            voice->amplitude = next_amplitude;
            // The draw for a misfire is made only above the rev limit.
            voice->misfire = voice->rev_limit < rpm && host_rand() < MISFIRE_DRAW;
            float jitter = (32 + float(host_rand()) / float(HOST_RAND_MAX)) / 32;
            // The jitter lengthens the rate by up to 1/32: 6000 rpm gives 100 to 103.125 Hz. The
            // floor of 20 Hz is reached below 1200 rpm and keeps a stalled engine's phase moving,
            // so later rpm changes are still picked up.
            voice->frequency = std::max(20.0f, rpm / 60 * jitter);
            step = engine_sound_phase_step(voice->frequency);
        }
        p = (p + 1) & RING_MASK;
    }
    voice->write_pos = p;
}

uint8_t engine_sound_sample_byte(float y) {
    if (!std::isfinite(y)) return 127;
    // Clamped before the cast, as a value outside 0..255 would wrap round to a loud click. -1
    // gives 0, 0 gives 127 and 1 gives 254.
    return (uint8_t)std::lround(std::clamp(127 * y + 127, 0.0f, 255.0f));
}

float engine_sound_doppler(const float v[3], const float l[3], const float u[3]) {
    const float c = engine_sound_speed_of_sound;
    // u points at the listener, so a source closing in has a positive v.u and a smaller
    // denominator: 100 ft/s towards a still listener gives 1 / 0.912, about 1.096 times the pitch.
    float num = 1 - dot3(l, u) / c;
    float den = 1 - dot3(v, u) / c;
    return num <= 8 * den ? num / den : 0.125f;
}

EngineSoundMix engine_sound_mix(const float p[3], const float v[3], const ViewCamera* listener, float volume) {
    const float* e = listener->eye;
    float d[3] = {e[0] - p[0], e[1] - p[1], e[2] - p[2]};
    float dist = std::sqrt(dot3(d, d));
    EngineSoundMix mix = {ENGINE_SOUND_RATE, 0, 0};
    if (!std::isfinite(dist)) return mix;  // nothing sensible to hear
    // A source at the eye itself has no direction: heard unshifted, centred.
    float u[3] = {0, 0, 0};
    if (dist > 0)
        for (int i = 0; i < 3; i++) u[i] = d[i] / dist;

    float hz = ENGINE_SOUND_RATE * engine_sound_doppler(v, listener->velocity, u);
    // Not-a-number (0/0 for a source and listener both at the speed of
    // sound) falls to the lower clamp like every other non-positive ratio.
    mix.frequency = hz >= 1 ? (int)std::min(hz, 1000000.0f) : 1;

    // Full volume within 1 ft, half at 49 ft (1 + 48 / 48 = 2) and a quarter at 145 ft.
    float g = std::max(1.0f, 1 + (dist - 1) * (1.0f / 48));
    float level = 32767 * finite_or_zero(volume) / g;
    mix.volume = (int)std::clamp(level, 0.0f, 32767.0f);

    const float* r = listener->rotation;
    // First column of a row-by-row 3x3 matrix. u runs from source to listener, hence the minus
    // sign below: a source straight to the right pans to +32767.
    float right[3] = {r[0], r[3], r[6]};
    float pan = finite_or_zero(-dot3(u, right) * 32767);
    mix.pan = (int)std::clamp(pan, -32768.0f, 32767.0f);
    return mix;
}

// voice->sound must be open here; engine_sound_update_all checks it. Samples are made at volume 0
// too, so the loop stays current while it is muted.
void engine_sound_update(Bike* bike, EngineVoice* voice, float volume) {
    if (!bike || !voice) return;
    float rpm = bike_engine_rpm(bike);
    float throttle = bike_get_throttle(bike);
    int n = engine_sound_samples_due(vekt_sound_get_position(voice->sound), voice->write_pos);
    if (n > 0) {
        engine_sound_synthesize(voice, rpm, throttle, n);
        // Synthesis has already moved write_pos past the batch, so its start lies n samples back.
        // Ring index and byte offset in the sound are the same number.
        int start = (voice->write_pos - n) & RING_MASK;
        for (int i = 0; i < n; i++) engine_sound_bytes[i] = engine_sound_sample_byte(voice->ring[(start + i) & RING_MASK]);
        vekt_sound_write(voice->sound, n, engine_sound_bytes, start);
    }
    float p[3], v[3];
    body_state(bike, p, v);
    EngineSoundMix mix = engine_sound_mix(p, v, &view_camera, volume);
    vekt_sound_set_frequency(voice->sound, mix.frequency);
    vekt_sound_set_volume(voice->sound, mix.volume);
    vekt_sound_set_pan(voice->sound, mix.pan);
}

float engine_sound_frame_volume(bool paused, bool editor, bool menu_open, bool human_viewed) {
    if (paused || editor) return 0;
    if (!menu_open) return 1;
    return human_viewed ? 0 : 0.25f;
}

void engine_sound_update_all(Bike* const bikes[ENGINE_SOUND_VOICES], float volume) {
    for (int s = 0; s < ENGINE_SOUND_VOICES; s++)
        if (bikes[s] && engine_sound_voices[s].sound) engine_sound_update(bikes[s], &engine_sound_voices[s], volume);
}
