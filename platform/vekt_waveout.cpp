/*
 * Feeds a waveOut device from its own thread and passes the driver table's sound calls on to the
 * software mixer. Opening sets up the device, buffer block, accumulators and lock, then starts the
 * thread last. The thread mixes into the next of 64 fragments, writes it, and waits until the
 * fragment mixahead places back is done. Sound calls and the thread share the voices and mixer
 * parameters under the mixer lock. Closing asks for a stop through an atomic flag and frees the
 * buffers only after the thread has gone.
 */
#include "platform/vekt_waveout.h"

#include "platform/host/host_audio.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

VektWaveOut vekt_waveout_state;

// ------------------------------------------------------------ sound operations

namespace {

// The mixer lock around one mixer call, when the lock exists.
struct MixerLock {
    // Copied before the constructor body runs, so the destructor unlocks the same mutex that was
    // locked, whatever the state's lock holds by then.
    VektMutex m = vekt_waveout_state.lock;
    MixerLock() { vekt_mutex_lock(m); }
    ~MixerLock() { vekt_mutex_unlock(m); }
};

// A VektSound handle is the mixer voice's own address under another type, so only handles from
// waveout_create or waveout_duplicate may come in here.
VektMixerVoice* as_voice(VektSound* s) { return reinterpret_cast<VektMixerVoice*>(s); }

VektSound* waveout_create(VektAudio*, int nbytes, const void* data, int rate)
{
    MixerLock guard;
    return reinterpret_cast<VektSound*>(vekt_mixer_create(&vekt_waveout_state.mixer, nbytes, data, rate));
}

VektSound* waveout_duplicate(VektSound* s)
{
    MixerLock guard;
    return reinterpret_cast<VektSound*>(vekt_mixer_duplicate(as_voice(s)));
}

void waveout_free(VektSound* s)
{
    MixerLock guard;
    vekt_mixer_free(as_voice(s));
}

int waveout_play(VektSound* s) { MixerLock guard; return vekt_mixer_play(as_voice(s)); }
int waveout_stop(VektSound* s) { MixerLock guard; return vekt_mixer_stop(as_voice(s)); }
int waveout_set_frequency(VektSound* s, int hz) { MixerLock guard; return vekt_mixer_set_frequency(as_voice(s), hz); }
int waveout_set_volume(VektSound* s, int v) { MixerLock guard; return vekt_mixer_set_volume(as_voice(s), v); }
int waveout_set_pan(VektSound* s, int p) { MixerLock guard; return vekt_mixer_set_pan(as_voice(s), p); }
int waveout_set_loop(VektSound* s, int on) { MixerLock guard; return vekt_mixer_set_loop(as_voice(s), on); }
int waveout_get_position(VektSound* s) { MixerLock guard; return vekt_mixer_get_position(as_voice(s)); }

int waveout_write(VektSound* s, int nbytes, const void* data, int offset)
{
    MixerLock guard;
    return vekt_mixer_write(as_voice(s), nbytes, data, offset);
}

}  // namespace

const VektAudioDriver vekt_waveout_driver = {
    vekt_waveout_open, vekt_waveout_close, vekt_waveout_update, waveout_create,
    waveout_duplicate, waveout_free, waveout_play, waveout_stop,
    waveout_set_frequency, waveout_set_volume, waveout_set_pan,
    waveout_set_loop, waveout_get_position, waveout_write, {nullptr, nullptr},
};

// ------------------------------------------------------------ layout

void vekt_waveout_config(VektWaveOutConfig* c)
{
    c->budget = vekt_option_int("sound-channels", 16);
    c->rate = vekt_option_int("sound-rate", 22050);
    // Integer division gives the samples in 1/64 s: 22050 / 64 = 344. A rate below 64 gives 0,
    // which vekt_waveout_open rejects.
    c->samples = c->rate / 64;
    // Milliseconds become fragments, rounded down: 125 * 64 / 1000 = 8. The 64-bit product cannot
    // overflow before the clamp to 1 .. 32, and that upper bound keeps the queue well below the 64
    // headers, so a buffer still in flight is not refilled.
    long long frags = (long long)vekt_option_int("sound-mixahead", 125) * 64 / 1000;
    c->mixahead = int(frags > 32 ? 32 : frags < 1 ? 1 : frags);
}

size_t vekt_waveout_fragment_bytes()
{
    const VektMixerParams& m = vekt_waveout_state.mixer;
    return size_t(m.samples) * (m.stereo ? 2 : 1);
}

static size_t header_area()
{
    return VEKT_WAVEOUT_HEADERS * sizeof(HostWaveHeader);
}

HostWaveHeader* vekt_waveout_header(int i)
{
    return reinterpret_cast<HostWaveHeader*>(vekt_waveout_state.block) + i;
}

// Fragments lie end to end behind the headers: at 688 bytes each, number 3 starts 2064 bytes past
// them. The mixer's samples and stereo must not change while the block is in use.
unsigned char* vekt_waveout_fragment(int i)
{
    return vekt_waveout_state.block + header_area() + size_t(i) * vekt_waveout_fragment_bytes();
}

// ------------------------------------------------------------ the audio thread

static bool stop_requested()
{
    return vekt_waveout_state.flags.load() & VEKT_WAVEOUT_STOP;
}

void vekt_waveout_thread()
{
    VektWaveOut& s = vekt_waveout_state;
    vekt_log("Audio thread begin\n");
    for (int i = 0; i < VEKT_WAVEOUT_HEADERS; i++) {
        HostWaveHeader* h = vekt_waveout_header(i);
        h->data = vekt_waveout_fragment(i);
        h->length = vekt_waveout_fragment_bytes();
        if (!host_audio_wave_prepare(s.device, h)) {
            vekt_log("Audio thread: Can't prepare header\n");
            s.flags |= VEKT_WAVEOUT_ERROR;
        }
    }

    int b = 0;
    while (!stop_requested()) {
        s.fragments_written++;
        // The lock covers only the mixing. The device write below runs outside it, so sound calls
        // do not wait on the device.
        vekt_mutex_lock(s.lock);
        s.mixer.output = vekt_waveout_fragment(b);
        vekt_mixer_mix_fragment(&s.mixer);
        vekt_mutex_unlock(s.lock);
        if (!host_audio_wave_write(s.device, vekt_waveout_header(b))) {
            vekt_log("Audio thread: Write error\n");
            s.flags |= VEKT_WAVEOUT_ERROR;
        }
        b = (b + 1) % VEKT_WAVEOUT_HEADERS;

        // Sleep while the device is mix-ahead fragments behind.  A close also
        // ends the wait, so that a header that never went out cannot hold it.
        if (s.fragments_written >= s.mixahead) {
            // b already names the next header to fill, so the one mixahead places back is the
            // oldest in flight. With mixahead 8 and b = 3 this is (3 - 8 + 64) % 64 = 59; adding
            // 64 keeps the operand from going negative.
            HostWaveHeader* oldest = vekt_waveout_header((b - s.mixahead + VEKT_WAVEOUT_HEADERS) % VEKT_WAVEOUT_HEADERS);
            int sleeps = 0;
            while (!host_audio_wave_done(s.device, oldest) && !stop_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
                // 67 sleeps of 15 ms come to about a second. The device is then reset, and the
                // count starts again if the header is still not done.
                if (++sleeps >= 67) {
                    host_audio_wave_reset(s.device);
                    vekt_log("Audio thread: Timeout on fragment %d\n", s.fragments_written);
                    sleeps = 0;
                }
            }
        }
    }

    for (int i = 0; i < VEKT_WAVEOUT_HEADERS; i++)
        host_audio_wave_unprepare(s.device, vekt_waveout_header(i));
    vekt_log("Audio thread end\n");
    // Cleared after the headers are unprepared, because vekt_waveout_close waits for this bit
    // before it frees the block. An error bit stays set.
    s.flags &= uint8_t(~VEKT_WAVEOUT_STOP);
}

// ------------------------------------------------------------ open and close

static VektAudio* fail_and_close(const char* why)
{
    vekt_log("%s", why);
    // Works only once the device is open, as close returns early without one. It skips the thread
    // while thread_running is 0.
    vekt_waveout_close(reinterpret_cast<VektAudio*>(&vekt_waveout_state));
    return nullptr;
}

VektAudio* vekt_waveout_open(VektWindow* window)
{
    VektWaveOut& s = vekt_waveout_state;
    vekt_log("Opening waveOut audio...\n");
    // Checked before the reset below, which would otherwise drop the pointers of a running driver.
    if (s.device) {
        vekt_log("Audio already open\n");
        return nullptr;
    }
    s.fragments_written = 0;
    s.mixahead = 0;
    s.flags = 0;
    s.block = nullptr;
    s.thread_running = 0;
    s.lock = nullptr;
    s.mixer = VektMixerParams{};

    HostWaveCaps caps;
    if (!host_audio_wave_caps(&caps)) {
        vekt_log("No audio device\n");
        return nullptr;
    }
    vekt_log("Found a %s\n", caps.name);

    VektWaveOutConfig c;
    vekt_waveout_config(&c);
    s.mixer.budget = c.budget;
    s.mixer.rate = c.rate;
    s.mixer.samples = c.samples;
    s.mixahead = c.mixahead;
    s.mixer.stereo = caps.channels == 2;
    vekt_log("Waveout rate: %d\n", c.rate);
    vekt_log("Waveout channels: %d\n", c.budget);
    vekt_log("Waveout mixahead: %d\n", c.mixahead * 1000 / 64);

    // A rate without a whole sample per fragment cannot be fed.
    if (c.samples <= 0 || !(s.device = host_audio_wave_open(c.rate, s.mixer.stereo ? 2 : 1))) {
        vekt_log("Can't open waveOut\n");
        return nullptr;
    }

    s.block = static_cast<unsigned char*>(std::malloc(header_area() + VEKT_WAVEOUT_HEADERS * vekt_waveout_fragment_bytes()));
    if (!s.block)
        return fail_and_close("GlobalAlloc() failed\n");
    std::memset(s.block, 0, header_area());

    // One allocation serves both accumulators: acc_b points at its second half, so only acc_a is
    // freed.
    s.mixer.acc_a = static_cast<int*>(std::calloc(size_t(c.samples) * (s.mixer.stereo ? 2 : 1), sizeof(int)));
    if (!s.mixer.acc_a)
        return fail_and_close("malloc() failed\n");
    s.mixer.acc_b = s.mixer.stereo ? s.mixer.acc_a + c.samples : nullptr;

    s.lock = vekt_mutex_create();
    if (!s.lock)
        return fail_and_close("Can't create mutex\n");
    try {
        // All that the thread reads must be in place by now, as it may run before this assignment
        // returns.
        s.thread = std::thread(vekt_waveout_thread);
    } catch (const std::system_error&) {
        return fail_and_close("Can't create thread\n");
    }
    s.thread_running = 1;
    vekt_log("Audio opened!\n");
    return reinterpret_cast<VektAudio*>(&s);
}

void vekt_waveout_close(VektAudio* audio)
{
    VektWaveOut& s = vekt_waveout_state;
    if (!s.device) {
        vekt_log("Can't close audio, not open\n");
        return;
    }
    vekt_log("Closing audio\n");
    if (s.thread_running) {
        s.flags |= VEKT_WAVEOUT_STOP;
        // The thread clears the bit itself once it is done with the headers. The join then waits
        // for its function to return, and leaves s.thread free for a later open to assign.
        while (s.flags.load() & VEKT_WAVEOUT_STOP)
            std::this_thread::yield();
        s.thread.join();
        s.thread_running = 0;
    }
    vekt_mutex_destroy(s.lock);
    s.lock = nullptr;
    host_audio_wave_reset(s.device);
    std::free(s.block);
    s.block = nullptr;
    host_audio_wave_close(s.device);
    std::free(s.mixer.acc_a);
    s.mixer.acc_a = nullptr;
    s.mixer.acc_b = nullptr;
    // A null device is what marks the driver as closed, for open and close alike.
    s.device = nullptr;
}

int vekt_waveout_update(VektAudio* audio)
{
    return 1;
}
