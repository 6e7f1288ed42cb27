// DirectSound driver: every sound is a static sound buffer of the host's
// sound device holding a copy of its samples.  The driver keeps its own copy
// as well, so that a lost buffer can be restored and filled again, and
// mirrors every write into both.
#pragma once
#include "platform/vekt_audio.h"

struct HostDsDevice;
struct HostDsBuffer;
struct VektSampleData;

struct VektDsoundDevice {
    HostDsDevice* ds;
};

struct VektDsoundSound {
    VektDsoundDevice* device;
    HostDsBuffer* buffer;
    VektSampleData* copy;   // shared with duplicates
    int volume;             // starts 32767
    int pan;                // starts 0
    int loop;
};

// t[0] = -10000, t[1024] = 0, t[i] = 2000 log10(i / 1024) in hundredths of a dB.
extern short vekt_dsound_db_table[1025];
// Hundredths of a decibel for a linear level 0 .. 32768, interpolated in the table.
int vekt_dsound_db(int x);
// The buffer volume and pan for the library's volume and pan; a centred
// sound keeps half amplitude on each side.
void vekt_dsound_volume_pan(int volume, int pan, int* volume_db, int* pan_db);

VektAudio* vekt_dsound_open(VektWindow* window);
void vekt_dsound_close(VektAudio* audio);
int vekt_dsound_update(VektAudio* audio);
VektSound* vekt_dsound_create(VektAudio* audio, int nbytes, const void* data, int rate);
VektSound* vekt_dsound_duplicate(VektSound* sound);
void vekt_dsound_free(VektSound* sound);
int vekt_dsound_play(VektSound* sound);
int vekt_dsound_stop(VektSound* sound);
int vekt_dsound_set_frequency(VektSound* sound, int hz);
int vekt_dsound_set_volume(VektSound* sound, int volume);
int vekt_dsound_set_pan(VektSound* sound, int pan);
int vekt_dsound_set_loop(VektSound* sound, int on);
int vekt_dsound_get_position(VektSound* sound);
int vekt_dsound_write(VektSound* sound, int nbytes, const void* data, int offset);

// Copies the driver's samples into the whole buffer; 0 when that fails.
int vekt_dsound_buffer_fill(VektDsoundSound* sound);
int vekt_dsound_apply_volume_pan(VektDsoundSound* sound);
