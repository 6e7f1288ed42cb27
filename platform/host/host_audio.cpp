/*
 * Plays sound through SDL in two independent ways: a queue of caller-owned wave blocks, and a
 * mixer for any number of 8-bit mono buffers. In both, SDL's audio thread calls a callback that
 * pulls samples, while the other functions change the same state from the caller's thread; the
 * device's mutex guards what they share. A wave block goes through prepare, write, done and
 * unprepare. A sound buffer is filled between lock and unlock and then played, and its device
 * deletes any buffers left when it is released.
 */
#include "platform/host/host_audio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// Each open takes SDL's audio subsystem and each close gives it back, so
// that the driver named in the environment is looked at again every time.
static bool audio_init()
{
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

static void audio_quit()
{
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// ------------------------------------------------------------ wave output

struct HostWaveOut {
    SDL_AudioDeviceID id = 0;
    std::mutex lock;                      // the queue and the header flags
    // The headers and their data belong to the caller and must stay valid until they leave the
    // queue.
    std::deque<HostWaveHeader*> queue;
    unsigned char silence = 128;
};

// Takes the audio subsystem just for the query and gives it back, so no device has to be open.
// Returns 0 only when audio cannot be started.
int host_audio_wave_caps(HostWaveCaps* caps)
{
    if (!audio_init())
        return 0;
    char* name = nullptr;
    SDL_AudioSpec spec{};
    std::memset(caps, 0, sizeof *caps);
    // If SDL cannot describe the default device, the driver's name is reported instead and stereo
    // is assumed.
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
        SDL_strlcpy(caps->name, name ? name : "SDL audio output", sizeof caps->name);
        caps->channels = spec.channels >= 2 ? 2 : 1;
        SDL_free(name);
    } else {
        const char* driver = SDL_GetCurrentAudioDriver();
        SDL_snprintf(caps->name, sizeof caps->name, "SDL %s audio output", driver ? driver : "");
        caps->channels = 2;
    }
    audio_quit();
    return 1;
}

// Runs on SDL's audio thread and may cross several headers in one call. If 512 bytes are wanted
// and the front header has 200 left, those are copied, the header is marked done, and the next one
// supplies the other 312.
static void SDLCALL wave_callback(void* user, Uint8* stream, int len)
{
    auto* dev = static_cast<HostWaveOut*>(user);
    std::lock_guard<std::mutex> guard(dev->lock);
    size_t left = size_t(len);
    while (left > 0) {
        // An empty queue is no error: the rest of the request is filled with silence, and playback
        // picks up when a header is written.
        if (dev->queue.empty()) {
            std::memset(stream, dev->silence, left);
            return;
        }
        HostWaveHeader* h = dev->queue.front();
        size_t n = std::min(left, h->length - h->played);
        std::memcpy(stream, h->data + h->played, n);
        h->played += n;
        stream += n;
        left -= n;
        if (h->played >= h->length) {
            // Both flags change under the lock, so no caller sees a header that is neither queued
            // nor done.
            h->flags = (h->flags & ~HOST_WAVE_QUEUED) | HOST_WAVE_DONE;
            dev->queue.pop_front();
        }
    }
}

HostWaveOut* host_audio_wave_open(int rate, int channels)
{
    // audio_init comes last in the test so that bad arguments return without having taken the
    // subsystem.
    if (rate <= 0 || (channels != 1 && channels != 2) || !audio_init())
        return nullptr;
    auto dev = std::make_unique<HostWaveOut>();
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = Uint8(channels);
    // Finds the largest power of two not above rate / 64, but at least 64, for a short delay. At
    // 22050 Hz the limit is 344, so it stops at 256 samples, about 12 ms.
    Uint16 samples = 64;
    while (samples * 2 <= rate / 64)
        samples = Uint16(samples * 2);
    want.samples = samples;
    want.callback = wave_callback;
    want.userdata = dev.get();
    // No changes allowed: SDL converts to whatever the hardware takes.
    dev->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!dev->id) {
        audio_quit();
        return nullptr;
    }
    // SDL opens devices paused, so the silence value is in place before the first callback can
    // read it.
    dev->silence = have.silence;
    SDL_PauseAudioDevice(dev->id, 0);
    return dev.release();
}

int host_audio_wave_prepare(HostWaveOut* dev, HostWaveHeader* h)
{
    if (!h || !h->data || !h->length)
        return 0;
    std::lock_guard<std::mutex> guard(dev->lock);
    h->flags |= HOST_WAVE_PREPARED;
    return 1;
}

// Refused while the header is queued, because the callback may still read its data; after success
// the caller may free it.
int host_audio_wave_unprepare(HostWaveOut* dev, HostWaveHeader* h)
{
    std::lock_guard<std::mutex> guard(dev->lock);
    if (h->flags & HOST_WAVE_QUEUED)
        return 0;
    h->flags &= ~HOST_WAVE_PREPARED;
    return 1;
}

// Takes only a prepared header that is not already queued, so none is in the queue twice. One that
// is done can be written again without another prepare and plays from its first byte.
int host_audio_wave_write(HostWaveOut* dev, HostWaveHeader* h)
{
    std::lock_guard<std::mutex> guard(dev->lock);
    if (!(h->flags & HOST_WAVE_PREPARED) || (h->flags & HOST_WAVE_QUEUED))
        return 0;
    h->flags = (h->flags & ~HOST_WAVE_DONE) | HOST_WAVE_QUEUED;
    h->played = 0;
    dev->queue.push_back(h);
    return 1;
}

int host_audio_wave_done(HostWaveOut* dev, const HostWaveHeader* h)
{
    std::lock_guard<std::mutex> guard(dev->lock);
    return (h->flags & HOST_WAVE_DONE) ? 1 : 0;
}

// Pausing keeps the queue and the played counts, so playback resumes at the byte where it stopped.
void host_audio_wave_pause(HostWaveOut* dev, int on)
{
    SDL_PauseAudioDevice(dev->id, on ? 1 : 0);
}

// Drops the unplayed headers and marks them done, so that a caller waiting on them is freed and
// can unprepare them. The device stays open.
void host_audio_wave_reset(HostWaveOut* dev)
{
    std::lock_guard<std::mutex> guard(dev->lock);
    for (HostWaveHeader* h : dev->queue)
        h->flags = (h->flags & ~HOST_WAVE_QUEUED) | HOST_WAVE_DONE;
    dev->queue.clear();
}

void host_audio_wave_close(HostWaveOut* dev)
{
    if (!dev)
        return;
    // Closing waits for SDL's audio thread; the callback is not running after it.
    SDL_CloseAudioDevice(dev->id);
    delete dev;
    audio_quit();
}

// ------------------------------------------------------------ sound buffers

struct HostDsMemory {
    std::vector<unsigned char> bytes;
};

// One voice on the mixer. Rate settings, cursor and flags are its own; only the sample bytes may
// be shared. The device's mutex guards it, so there is no lock of its own.
struct HostDsBuffer {
    HostDsDevice* dev;
    std::shared_ptr<HostDsMemory> mem;   // shared with duplicates
    // Kept apart from frequency so that setting a frequency of 0 can return to it.
    int rate;                            // of the format
    int controls;
    int frequency;
    int volume;                          // hundredths of a dB
    int pan;
    bool playing = false;
    bool looping = false;
    bool lost = false;
    bool locked = false;
    uint64_t pos = 0;                    // play cursor, 32.32 fixed point bytes
    // Writers get this copy instead of the live samples, so the mixer can go on reading while a
    // lock is held; unlock copies it back.
    std::vector<unsigned char> stage;    // what a lock hands out
    int lock_offset = 0;
    int lock_n1 = 0, lock_n2 = 0;        // the sizes of its two regions
};

struct HostDsDevice {
    SDL_AudioDeviceID id = 0;
    std::mutex lock;                     // every buffer's state and samples
    std::vector<HostDsBuffer*> buffers;
    // Scratch space for the callback, kept between calls so that it need not be allocated each
    // time.
    std::vector<float> mix;
};

// Hundredths of a decibel to an amplitude factor: -600 gives 10^(-0.3), about 0.5. The minimum
// counts as full silence instead of a tiny gain.
static float db_gain(int db100)
{
    if (db100 <= HOST_DS_VOLUME_MIN)
        return 0.0f;
    return std::pow(10.0f, float(db100) / 2000.0f);
}

// Adds one buffer's samples into the stereo float mix.
static void ds_mix_buffer(HostDsBuffer* buf, float* mix, int frames)
{
    const std::vector<unsigned char>& bytes = buf->mem->bytes;
    const uint64_t size = uint64_t(bytes.size()) << 32;
    // Source samples per output frame in 32.32 fixed point; a buffer at half of HOST_DS_RATE
    // advances by half a sample. One byte is one sample, so byte and sample positions agree.
    const uint64_t step = (uint64_t(buf->frequency) << 32) / HOST_DS_RATE;
    float gain = db_gain(buf->volume) * (1.0f / 128.0f);
    // Pan only weakens the opposite side: +600 halves the left and leaves the right at full gain.
    float left = gain * (buf->pan > 0 ? db_gain(-buf->pan) : 1.0f);
    float right = gain * (buf->pan < 0 ? db_gain(buf->pan) : 1.0f);
    for (int i = 0; i < frames; i++) {
        size_t k = size_t(buf->pos >> 32);
        float t = float(uint32_t(buf->pos)) * (1.0f / 4294967296.0f);
        // The neighbour for the linear interpolation. At the last byte a loop blends into the
        // first one, which avoids a click, while a single play repeats the last byte and stays in
        // bounds.
        size_t k1 = k + 1 < bytes.size() ? k + 1 : (buf->looping ? 0 : k);
        float s = (float(bytes[k]) - 128.0f) * (1.0f - t) + (float(bytes[k1]) - 128.0f) * t;
        mix[2 * i] += s * left;
        mix[2 * i + 1] += s * right;
        buf->pos += step;
        if (buf->pos >= size) {
            if (buf->looping) {
                // A remainder and not one subtraction, since a step can be longer than a very
                // short buffer. The fraction is kept, so the pitch does not drift at the seam.
                buf->pos %= size;
            } else {
                // A finished sound goes back to the start, so the next play begins from there.
                buf->playing = false;
                buf->pos = 0;
                return;
            }
        }
    }
}

// Sums the playing buffers in float and converts once at the end. With none playing, the zeroed
// mix gives silence.
static void SDLCALL ds_callback(void* user, Uint8* stream, int len)
{
    auto* dev = static_cast<HostDsDevice*>(user);
    const int frames = len / int(sizeof(int16_t) * HOST_DS_CHANNELS);
    std::lock_guard<std::mutex> guard(dev->lock);
    dev->mix.assign(size_t(frames) * HOST_DS_CHANNELS, 0.0f);
    for (HostDsBuffer* buf : dev->buffers)
        if (buf->playing && !buf->lost)
            ds_mix_buffer(buf, dev->mix.data(), frames);
    auto* out = reinterpret_cast<int16_t*>(stream);
    // Loud buffers can add up past full scale: two at 1.0 make 65534, which is clamped to 32767.
    // Without the clamp the narrowing would wrap to the opposite sign and crackle.
    for (size_t i = 0; i < dev->mix.size(); i++)
        out[i] = int16_t(std::clamp(std::lround(dev->mix[i] * 32767.0f), -32768L, 32767L));
}

HostDsDevice* host_audio_ds_create()
{
    if (!audio_init())
        return nullptr;
    auto dev = std::make_unique<HostDsDevice>();
    SDL_AudioSpec want{}, have{};
    want.freq = HOST_DS_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = HOST_DS_CHANNELS;
    want.samples = 1024;
    want.callback = ds_callback;
    want.userdata = dev.get();
    dev->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!dev->id) {
        audio_quit();
        return nullptr;
    }
    SDL_PauseAudioDevice(dev->id, 0);
    return dev.release();
}

// The device is closed first so that no callback is walking the list while its buffers are
// deleted. Buffer pointers still held by the caller are invalid afterwards.
void host_audio_ds_release(HostDsDevice* dev)
{
    if (!dev)
        return;
    SDL_CloseAudioDevice(dev->id);
    for (HostDsBuffer* buf : dev->buffers)
        delete buf;
    delete dev;
    audio_quit();
}

// Starts stopped, at full volume, centred and filled with 128, the midpoint of unsigned 8-bit
// sound. The lock is needed only for the list, as the mixer cannot see the buffer before that.
HostDsBuffer* host_audio_ds_buffer_create(HostDsDevice* dev, int nbytes, int rate, int controls)
{
    if (!dev || nbytes <= 0 || rate < HOST_DS_FREQUENCY_MIN || rate > HOST_DS_FREQUENCY_MAX)
        return nullptr;
    auto* buf = new HostDsBuffer{};
    buf->dev = dev;
    buf->mem = std::make_shared<HostDsMemory>();
    buf->mem->bytes.assign(size_t(nbytes), 128);
    buf->rate = rate;
    buf->controls = controls;
    buf->frequency = rate;
    buf->volume = 0;
    buf->pan = 0;
    std::lock_guard<std::mutex> guard(dev->lock);
    dev->buffers.push_back(buf);
    return buf;
}

// The copy shares the samples, so one sound can overlap itself without more memory, and a write
// through either is heard in both. It takes over the settings but starts stopped at position 0.
HostDsBuffer* host_audio_ds_buffer_duplicate(HostDsBuffer* src)
{
    HostDsDevice* dev = src->dev;
    std::lock_guard<std::mutex> guard(dev->lock);
    if (src->lost)
        return nullptr;
    auto* buf = new HostDsBuffer{};
    buf->dev = dev;
    buf->mem = src->mem;
    buf->rate = src->rate;
    buf->controls = src->controls;
    buf->frequency = src->frequency;
    buf->volume = src->volume;
    buf->pan = src->pan;
    dev->buffers.push_back(buf);
    return buf;
}

// Leaving the list under the lock ensures that the mixer is done with the buffer before it is
// deleted. The samples go only with the last buffer sharing them.
void host_audio_ds_buffer_release(HostDsBuffer* buf)
{
    if (!buf)
        return;
    HostDsDevice* dev = buf->dev;
    {
        std::lock_guard<std::mutex> guard(dev->lock);
        dev->buffers.erase(std::remove(dev->buffers.begin(), dev->buffers.end(), buf), dev->buffers.end());
    }
    delete buf;
}

int host_audio_ds_buffer_set_position(HostDsBuffer* buf, int pos)
{
    std::lock_guard<std::mutex> guard(buf->dev->lock);
    // Keeps the cursor below the size, which the mixer relies on when it indexes the samples
    // without a check.
    if (pos < 0 || size_t(pos) >= buf->mem->bytes.size())
        return HOST_DS_ERROR;
    buf->pos = uint64_t(pos) << 32;
    return HOST_DS_OK;
}

// Does not rewind: it continues from the cursor after a stop. Calling it on a playing buffer only
// changes whether it loops.
int host_audio_ds_buffer_play(HostDsBuffer* buf, int loop)
{
    std::lock_guard<std::mutex> guard(buf->dev->lock);
    if (buf->lost)
        return HOST_DS_LOST;
    buf->looping = loop != 0;
    buf->playing = true;
    return HOST_DS_OK;
}

int host_audio_ds_buffer_stop(HostDsBuffer* buf)
{
    std::lock_guard<std::mutex> guard(buf->dev->lock);
    buf->playing = false;
    return HOST_DS_OK;
}

// Changes the playback speed, and so the pitch, from the next mixed block on. A rejected value
// leaves the old one in force.
int host_audio_ds_buffer_set_frequency(HostDsBuffer* buf, int hz)
{
    std::lock_guard<std::mutex> guard(buf->dev->lock);
    if (!(buf->controls & HOST_DS_CTRL_FREQUENCY))
        return HOST_DS_ERROR;
    if (hz == 0)
        hz = buf->rate;
    if (hz < HOST_DS_FREQUENCY_MIN || hz > HOST_DS_FREQUENCY_MAX)
        return HOST_DS_ERROR;
    buf->frequency = hz;
    return HOST_DS_OK;
}

// Volume can only lower the level: 0 is the unchanged sound, and anything above is an error.
int host_audio_ds_buffer_set_volume(HostDsBuffer* buf, int db100)
{
    std::lock_guard<std::mutex> guard(buf->dev->lock);
    if (!(buf->controls & HOST_DS_CTRL_VOLUME) || db100 < HOST_DS_VOLUME_MIN || db100 > 0)
        return HOST_DS_ERROR;
    buf->volume = db100;
    return HOST_DS_OK;
}

int host_audio_ds_buffer_set_pan(HostDsBuffer* buf, int db100)
{
    std::lock_guard<std::mutex> guard(buf->dev->lock);
    if (!(buf->controls & HOST_DS_CTRL_PAN) || db100 < HOST_DS_PAN_LEFT || db100 > HOST_DS_PAN_RIGHT)
        return HOST_DS_ERROR;
    buf->pan = db100;
    return HOST_DS_OK;
}

int host_audio_ds_buffer_get_frequency(HostDsBuffer* buf, int* hz)
{
    std::lock_guard<std::mutex> guard(buf->dev->lock);
    *hz = buf->frequency;
    return HOST_DS_OK;
}

int host_audio_ds_buffer_get_volume(HostDsBuffer* buf, int* db100)
{
    std::lock_guard<std::mutex> guard(buf->dev->lock);
    *db100 = buf->volume;
    return HOST_DS_OK;
}

int host_audio_ds_buffer_get_pan(HostDsBuffer* buf, int* db100)
{
    std::lock_guard<std::mutex> guard(buf->dev->lock);
    *db100 = buf->pan;
    return HOST_DS_OK;
}

int host_audio_ds_buffer_get_playing(HostDsBuffer* buf, int* playing)
{
    std::lock_guard<std::mutex> guard(buf->dev->lock);
    *playing = buf->playing ? 1 : 0;
    return HOST_DS_OK;
}

// Whole bytes only; the fraction of the 32.32 cursor is dropped.
int host_audio_ds_buffer_get_position(HostDsBuffer* buf, int* play)
{
    std::lock_guard<std::mutex> guard(buf->dev->lock);
    *play = int(buf->pos >> 32);
    return HOST_DS_OK;
}

// Hands out a staged copy of a range that may wrap past the end. With 1000 bytes, offset 900 and
// length 300, the first region is the last 100 bytes and the second the first 200. Without a wrap
// the second pointer is null. Only one lock per buffer can be open.
int host_audio_ds_buffer_lock(HostDsBuffer* buf, int offset, int nbytes,
                              void** p1, int* n1, void** p2, int* n2)
{
    std::lock_guard<std::mutex> guard(buf->dev->lock);
    const std::vector<unsigned char>& bytes = buf->mem->bytes;
    const int size = int(bytes.size());
    if (buf->lost)
        return HOST_DS_LOST;
    if (buf->locked || offset < 0 || offset >= size || nbytes <= 0 || nbytes > size)
        return HOST_DS_ERROR;
    buf->stage.resize(size_t(nbytes));
    int first = std::min(nbytes, size - offset);
    std::memcpy(buf->stage.data(), bytes.data() + offset, size_t(first));
    std::memcpy(buf->stage.data() + first, bytes.data(), size_t(nbytes - first));
    buf->locked = true;
    buf->lock_offset = offset;
    buf->lock_n1 = first;
    buf->lock_n2 = nbytes - first;
    *p1 = buf->stage.data();
    *n1 = first;
    *p2 = first < nbytes ? buf->stage.data() + first : nullptr;
    *n2 = nbytes - first;
    return HOST_DS_OK;
}

// Copies back just the bytes the caller says were written, the second region always to the start
// of the samples. A rejected call changes nothing and leaves the lock open.
int host_audio_ds_buffer_unlock(HostDsBuffer* buf, void* p1, int n1, void* p2, int n2)
{
    std::lock_guard<std::mutex> guard(buf->dev->lock);
    // The regions written can only be those the lock gave.
    if (!buf->locked || p1 != buf->stage.data() || n1 < 0 || n2 < 0 || n1 > buf->lock_n1 || n2 > buf->lock_n2)
        return HOST_DS_ERROR;
    // The second pointer matters only if bytes were written there, so the null from a lock without
    // a wrap is accepted.
    if (n2 > 0 && p2 != buf->stage.data() + buf->lock_n1)
        return HOST_DS_ERROR;
    buf->locked = false;
    std::vector<unsigned char>& bytes = buf->mem->bytes;
    std::memcpy(bytes.data() + buf->lock_offset, buf->stage.data(), size_t(n1));
    // The source starts at lock_n1, not n1, since the second region keeps its place even when the
    // first was only partly written.
    std::memcpy(bytes.data(), buf->stage.data() + buf->lock_n1, size_t(n2));
    return HOST_DS_OK;
}

// Only makes the buffer usable again. Its samples stay silent until they are written anew, and it
// does not start playing.
int host_audio_ds_buffer_restore(HostDsBuffer* buf)
{
    std::lock_guard<std::mutex> guard(buf->dev->lock);
    buf->lost = false;
    return HOST_DS_OK;
}

// Simulates a loss of the sample memory: play, lock and duplicate refuse until a restore, and an
// open lock is dropped so that its unlock fails. The silence goes into the shared bytes, so
// duplicates lose their sound as well.
void host_audio_ds_buffer_lose(HostDsBuffer* buf)
{
    std::lock_guard<std::mutex> guard(buf->dev->lock);
    buf->lost = true;
    buf->playing = false;
    buf->locked = false;
    std::fill(buf->mem->bytes.begin(), buf->mem->bytes.end(), 128);
}
