// Our audio layer on SDL2, in place of the two system audio interfaces the
// platform library's drivers expect:
//  - a wave output device for 8-bit PCM fed with headers written in order,
//    each flagged done once the device has played it;
//  - a sound device with static sound buffers (8-bit mono at a rate, with
//    frequency, volume and pan controls in hundredths of a decibel), which
//    this layer mixes itself into the SDL device.
// Each open initialises SDL's audio subsystem (so SDL_AUDIODRIVER and the
// like are looked at then) and each close gives it back.  Without a sound
// device both opens fail.
#pragma once
#include <cstddef>

// ------------------------------------------------------------ wave output

struct HostWaveCaps {
    char name[64];   // product name of the default output
    int channels;    // 1 or 2
};

enum {
    HOST_WAVE_PREPARED = 0x01,
    HOST_WAVE_DONE = 0x02,     // set when played (or returned by a reset)
    HOST_WAVE_QUEUED = 0x04,   // written and not yet done
};

// One fragment handed to the device; owned by the caller, the flags are
// the device's (read them through host_audio_wave_done).
struct HostWaveHeader {
    unsigned char* data;
    size_t length;
    int flags;
    size_t played;   // bytes already taken by the device
};

struct HostWaveOut;

// Capabilities of the default output; 0 when there is no device.
int host_audio_wave_caps(HostWaveCaps* caps);
// Opens the default output for 8-bit unsigned PCM; none on failure.
HostWaveOut* host_audio_wave_open(int rate, int channels);
int host_audio_wave_prepare(HostWaveOut* dev, HostWaveHeader* h);
// Fails while the header is queued.
int host_audio_wave_unprepare(HostWaveOut* dev, HostWaveHeader* h);
// Queues a prepared header behind the ones written before; 0 when it is not
// prepared or still queued.
int host_audio_wave_write(HostWaveOut* dev, HostWaveHeader* h);
// 1 when the device has flagged the header as done.
int host_audio_wave_done(HostWaveOut* dev, const HostWaveHeader* h);
// Stops (1) or resumes (0) taking fragments, as a stalled device would.
void host_audio_wave_pause(HostWaveOut* dev, int on);
// Returns every queued header as done.
void host_audio_wave_reset(HostWaveOut* dev);
void host_audio_wave_close(HostWaveOut* dev);

// ------------------------------------------------------------ sound buffers

// Output of the sound device: 16-bit signed stereo at this rate.
enum { HOST_DS_RATE = 44100, HOST_DS_CHANNELS = 2 };

enum {
    HOST_DS_OK = 0,
    HOST_DS_ERROR = 1,   // bad argument, control not there, call out of order
    HOST_DS_LOST = 2,    // the buffer's memory was taken away: restore it
};

enum {
    HOST_DS_CTRL_FREQUENCY = 0x01,
    HOST_DS_CTRL_VOLUME = 0x02,
    HOST_DS_CTRL_PAN = 0x04,
};

// Ranges of the controls, in Hz and hundredths of a decibel.
enum {
    HOST_DS_FREQUENCY_MIN = 100,
    HOST_DS_FREQUENCY_MAX = 100000,
    HOST_DS_VOLUME_MIN = -10000,   // silent
    HOST_DS_PAN_LEFT = -10000,     // right side silent
    HOST_DS_PAN_RIGHT = 10000,     // left side silent
};

struct HostDsDevice;
struct HostDsBuffer;

HostDsDevice* host_audio_ds_create();
// Closes the device; buffers still held are released with it.
void host_audio_ds_release(HostDsDevice* dev);

// A static buffer of nbytes 8-bit unsigned mono samples at rate (100 ..
// 100000) with the given controls; none on failure.  Starts stopped at 0,
// silent (128), at volume 0 dB and centre pan.
HostDsBuffer* host_audio_ds_buffer_create(HostDsDevice* dev, int nbytes, int rate, int controls);
// A second buffer on the same samples, with the original's format, controls,
// frequency, volume and pan; stopped at 0.  None on failure.
HostDsBuffer* host_audio_ds_buffer_duplicate(HostDsBuffer* buf);
void host_audio_ds_buffer_release(HostDsBuffer* buf);

int host_audio_ds_buffer_set_position(HostDsBuffer* buf, int pos);
int host_audio_ds_buffer_play(HostDsBuffer* buf, int loop);
int host_audio_ds_buffer_stop(HostDsBuffer* buf);
// 0 gives back the rate of the format.
int host_audio_ds_buffer_set_frequency(HostDsBuffer* buf, int hz);
int host_audio_ds_buffer_set_volume(HostDsBuffer* buf, int db100);
int host_audio_ds_buffer_set_pan(HostDsBuffer* buf, int db100);
int host_audio_ds_buffer_get_frequency(HostDsBuffer* buf, int* hz);
int host_audio_ds_buffer_get_volume(HostDsBuffer* buf, int* db100);
int host_audio_ds_buffer_get_pan(HostDsBuffer* buf, int* db100);
int host_audio_ds_buffer_get_playing(HostDsBuffer* buf, int* playing);
// The play cursor in bytes.
int host_audio_ds_buffer_get_position(HostDsBuffer* buf, int* play);

// Locks nbytes from offset as one region, or two when the range wraps past
// the end (the second then begins at 0; otherwise it is null and 0 bytes).
// What is written into the regions reaches the buffer at the unlock, which
// takes the pointers the lock gave and at most the sizes it gave.
int host_audio_ds_buffer_lock(HostDsBuffer* buf, int offset, int nbytes,
                              void** p1, int* n1, void** p2, int* n2);
int host_audio_ds_buffer_unlock(HostDsBuffer* buf, void* p1, int n1, void* p2, int n2);
// Gives a lost buffer its memory back (its samples must be written again).
int host_audio_ds_buffer_restore(HostDsBuffer* buf);
// Takes the buffer's memory away, as when another program takes the device:
// the samples become silence and play and lock report the loss until a restore.
void host_audio_ds_buffer_lose(HostDsBuffer* buf);
