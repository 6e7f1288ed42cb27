// waveOut driver: plain 8-bit PCM output fed by an audio thread that mixes
// every sound in software, one fragment of 1/64 s at a time, keeping a number
// of fragments queued in the device.
#pragma once
#include "platform/vekt_audio.h"
#include "platform/vekt_log.h"
#include "platform/vekt_mixer.h"

#include <atomic>
#include <cstdint>
#include <thread>

struct HostWaveOut;
struct HostWaveHeader;

enum {
    VEKT_WAVEOUT_ERROR = 0x01,   // a device call failed
    VEKT_WAVEOUT_STOP = 0x02,    // set by close, cleared by the thread as it ends
};

enum { VEKT_WAVEOUT_HEADERS = 64 };

// The one process-wide state; its address is this driver's VektAudio.
struct VektWaveOut {
    HostWaveOut* device;          // none = not open
    int fragments_written;        // since open
    int mixahead;                 // fragments kept in flight, 1 .. 32
    std::atomic<uint8_t> flags;   // read by the closer while the thread runs
    unsigned char* block;         // 64 headers, then 64 fragment buffers
    int thread_running;
    VektMutex lock;               // the mixer lock
    VektMixerParams mixer;
    std::thread thread;
};

extern VektWaveOut vekt_waveout_state;

// What the options give: voice budget, rate, samples per fragment and the
// fragments mixed ahead.
struct VektWaveOutConfig {
    int budget;
    int rate;
    int samples;
    int mixahead;
};
void vekt_waveout_config(VektWaveOutConfig* config);
// The fragment of header i inside the buffer block.
HostWaveHeader* vekt_waveout_header(int i);
unsigned char* vekt_waveout_fragment(int i);
size_t vekt_waveout_fragment_bytes();

VektAudio* vekt_waveout_open(VektWindow* window);
void vekt_waveout_close(VektAudio* audio);
int vekt_waveout_update(VektAudio* audio);
void vekt_waveout_thread();
