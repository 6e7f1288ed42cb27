// Software mixer for the waveOut driver: every sound is a voice, mixed one
// output fragment at a time.  Volumes are quantised to 32 levels per side and
// applied through 8-bit gain tables; voices sit in lists by level so that the
// loudest sides are mixed first and only a budget of them is audible.
// Every function here runs under the driver's mixer lock.
#pragma once
#include <cstddef>
#include <cstdint>

// 8-bit unsigned mono samples (128 = silence), shared by a voice and its
// duplicates; the bytes follow the header in the same allocation.
struct VektSampleData {
    int refs;
    int length;
};

struct VektMixerVoice;

// One side (channel) of a voice, linked into the level list of its level.
struct VektMixerSide {
    VektMixerVoice* voice;
    VektMixerSide* next;
    VektMixerSide* prev;
    unsigned char* read;     // next sample byte to play
    uint32_t fraction;       // part of a step already travelled, units of 2^-32
    uint8_t level;           // 0 .. 31
    uint8_t prev_level;      // level the side was last mixed at
};

enum {
    VEKT_VOICE_LOOP = 0x01,
    VEKT_VOICE_ACTIVE = 0x02,   // linked into the level lists
    VEKT_VOICE_STEREO = 0x04,   // the output has two channels
    VEKT_VOICE_RESTART = 0x08,
    VEKT_VOICE_ENDED = 0x10,
};

struct VektMixerVoice {
    VektMixerSide a;    // left, or the only channel on mono output
    VektMixerSide b;    // right
    int data_rate;      // always the output rate: data is resampled at create
    int frequency;      // data samples played per second
    int volume;         // 0 .. 32767
    int pan;            // -32768 .. 32767
    uint8_t flags;
    VektSampleData* data;
};

// Owned by the driver: where one fragment goes and how it is mixed.
struct VektMixerParams {
    unsigned char* output;   // the fragment to fill
    int* acc_a;              // one int per sample of the fragment
    int* acc_b;              // stereo output only
    int budget;              // sides mixed audibly per fragment
    int stereo;
    int rate;                // output samples per second
    int samples;             // samples per fragment
};

// Level lists (newest first) and the 31 gain tables of levels 1 .. 31.
extern VektMixerSide* vekt_mixer_buckets_a[32];
extern VektMixerSide* vekt_mixer_buckets_b[32];
extern signed char* vekt_mixer_gain;

// Sample data shared with the DirectSound driver's copies.
VektSampleData* vekt_mixer_data_alloc(int length);
unsigned char* vekt_mixer_data_bytes(VektSampleData* data);
void vekt_mixer_data_release(VektSampleData* data);
// Overwrites bytes from offset on, wrapping at the end; when nbytes exceeds
// the length only the last length bytes go in, from (offset + excess) on.
void vekt_mixer_data_write(VektSampleData* data, int nbytes, const void* src, int offset);
// Where such a write lands in data of the given length: the bytes of the
// source skipped, the first position written and the count; 0 for nothing.
int vekt_mixer_write_span(int length, int nbytes, int offset, int* skip, int* pos, int* count);

// Gain of level 1 .. 31 for the unsigned sample u.
int vekt_mixer_gain_of(int level, int u);
// Side levels from volume and pan (A left, B right).
int vekt_mixer_level_a(int volume, int pan);
int vekt_mixer_level_b(int volume, int pan);

VektMixerVoice* vekt_mixer_create(const VektMixerParams* params, int nbytes, const void* data, int rate);
VektMixerVoice* vekt_mixer_duplicate(VektMixerVoice* voice);
void vekt_mixer_free(VektMixerVoice* voice);
int vekt_mixer_play(VektMixerVoice* voice);
int vekt_mixer_stop(VektMixerVoice* voice);
int vekt_mixer_set_frequency(VektMixerVoice* voice, int hz);
int vekt_mixer_set_volume(VektMixerVoice* voice, int volume);
int vekt_mixer_set_pan(VektMixerVoice* voice, int pan);
int vekt_mixer_set_loop(VektMixerVoice* voice, int on);
int vekt_mixer_get_position(VektMixerVoice* voice);
int vekt_mixer_write(VektMixerVoice* voice, int nbytes, const void* data, int offset);
void vekt_mixer_mix_fragment(VektMixerParams* params);

// Internal steps, visible to the tests.
void vekt_mixer_mix_side(const VektMixerParams* params, VektMixerSide* side, int* acc, int count, int audible);
void vekt_mixer_bucket_link(VektMixerSide** buckets, VektMixerSide* side);
void vekt_mixer_bucket_unlink(VektMixerSide** buckets, VektMixerSide* side);
void vekt_mixer_voice_link(VektMixerVoice* voice);
void vekt_mixer_voice_unlink(VektMixerVoice* voice);
