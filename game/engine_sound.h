// Engine sound: every rider's engine is one looping 8-bit sound that the
// platform library plays.  Once per displayed frame the next stretch of the
// loop is synthesised a little ahead of the play cursor (a wavetable pulse
// per engine cycle through a feedback comb, with cycle jitter and misfires
// above the rev limit), and the sound's frequency, volume and pan follow the
// listener (Doppler, distance, left/right).
#pragma once
#include <cstddef>
#include <cstdint>

struct Bike;
struct VektSound;
struct ViewCamera;

inline constexpr int ENGINE_SOUND_VOICES = 40;       // one per gate slot
inline constexpr int ENGINE_SOUND_RING = 32768;      // samples of the loop
inline constexpr int ENGINE_SOUND_TABLE = 1024;      // wavetable entries
inline constexpr int ENGINE_SOUND_TAPS = 8;          // feedback taps
inline constexpr int ENGINE_SOUND_RATE = 44100;      // nominal sample rate
inline constexpr int ENGINE_SOUND_LEAD = 4410;       // samples written ahead of the cursor
inline constexpr int ENGINE_SOUND_MAX_BATCH = 8820;  // samples written at most per call
inline constexpr int ENGINE_SOUND_START_WRITE = 11025;
inline constexpr int ENGINE_SOUND_PHASE_CYCLE = 1 << 24;
inline constexpr float ENGINE_SOUND_DEFAULT_REV_LIMIT = 12750;
// ft/s
inline constexpr float engine_sound_speed_of_sound = 1140.63f;

// One engine character.
struct EnginePreset {
    const float* wavetable;         // one engine cycle, ENGINE_SOUND_TABLE floats
    float gain;                     // feedback gain
    int taps[ENGINE_SOUND_TAPS];    // ENGINE_SOUND_RING minus each tap's delay
};
extern EnginePreset engine_sound_four_stroke;
extern EnginePreset engine_sound_two_stroke;
extern float engine_sound_wave_four_stroke[ENGINE_SOUND_TABLE];
extern float engine_sound_wave_two_stroke[ENGINE_SOUND_TABLE];
extern int engine_sound_presets_built;

// The engine sound state of one gate slot.
struct EngineVoice {
    VektSound* sound;                // NULL without an audio device
    const EnginePreset* preset;
    float ring[ENGINE_SOUND_RING];   // indexed like the sound's bytes; also the feedback line
    float amplitude;                 // pulse amplitude of the current cycle
    float frequency;                 // cycle frequency, Hz
    float rev_limit;                 // rpm above which cycles may misfire
    int write_pos;                   // next ring index to synthesise
    int phase;                       // 0 .. ENGINE_SOUND_PHASE_CYCLE - 1
    int misfire;                     // 1 while the current cycle misfires
};
extern EngineVoice engine_sound_voices[ENGINE_SOUND_VOICES];
// The 8-bit samples of one call.
extern uint8_t engine_sound_bytes[ENGINE_SOUND_RING];

// Builds both presets once (wavetables, gains, tap delays).
void engine_sound_build_presets(void);

// A voice's state after the race reset, without touching its sound: the
// preset of the bike's engine, silence in the ring, the cycle at rest.  A
// voice without a bike gets the four-stroke preset and the default rev limit.
void engine_sound_voice_init(EngineVoice* voice, const Bike* bike);
// The race reset's hooks: the slot's voice set up for its new bike (with a
// looping silent sound at volume 0 when the audio device is open), and
// freed again.
void engine_sound_voice_create(int slot, Bike* bike);
void engine_sound_voice_free(int slot);

// Samples due from a play cursor: enough to keep the write position
// ENGINE_SOUND_LEAD ahead of it, at most ENGINE_SOUND_MAX_BATCH.
int engine_sound_samples_due(int play_pos, int write_pos);
// The phase step of a cycle frequency (Hz).
int engine_sound_phase_step(float frequency);
// Synthesises n samples into the ring from write_pos on (n at most
// ENGINE_SOUND_RING) and moves write_pos past them.
void engine_sound_synthesize(EngineVoice* voice, float rpm, float throttle, int n);
// The 8-bit sample of a synthesised value: 127 * y + 127 rounded, clamped.
uint8_t engine_sound_sample_byte(float y);

// What the listener hears of a source.
struct EngineSoundMix {
    int frequency;  // playback rate, Hz
    int volume;     // 0 .. 32767
    int pan;        // -32768 left .. 32767 right
};
// The Doppler ratio of a source moving at v heard by a listener moving at l,
// u the unit vector from the source to the listener.
float engine_sound_doppler(const float v[3], const float l[3], const float u[3]);
// Frequency, volume and pan of a source at position p moving at v, heard by
// a camera (eye, rotation whose first column is its right, eye velocity), at
// a volume 0..1.
EngineSoundMix engine_sound_mix(const float p[3], const float v[3], const ViewCamera* listener, float volume);

// One frame of one voice: synthesises the samples due and writes them into
// the sound, then sets its frequency, volume and pan as heard from the
// camera of the last drawn view.
void engine_sound_update(Bike* bike, EngineVoice* voice, float volume);
// The engine volume of a frame: 0 while paused or in the editor view, 1 with
// no menu open, behind a menu 0.25 with a robot viewed and 0 with the human.
float engine_sound_frame_volume(bool paused, bool editor, bool menu_open, bool human_viewed);
// engine_sound_update for every slot that has a bike and a voice with a sound.
void engine_sound_update_all(Bike* const bikes[ENGINE_SOUND_VOICES], float volume);
