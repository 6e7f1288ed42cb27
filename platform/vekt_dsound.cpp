/*
 * Implements the audio driver operations on host sound buffers, with a second copy of the samples
 * in memory. Creating or writing a sound fills the copy first and then the buffer through a lock.
 * When a lock or a play finds the buffer lost, it is restored and refilled from the copy, but that
 * call still reports failure. Volume and pan are kept in the sound's record and converted together
 * to hundredths of a decibel, because pan also changes the buffer volume.
 */
#include "platform/vekt_dsound.h"

#include "platform/host/host_audio.h"
#include "platform/vekt_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

short vekt_dsound_db_table[1025];
static bool db_table_ready;

// The entries are matched by position, so their order must follow the slots of VektAudioDriver.
const VektAudioDriver vekt_dsound_driver = {
    vekt_dsound_open, vekt_dsound_close, vekt_dsound_update, vekt_dsound_create,
    vekt_dsound_duplicate, vekt_dsound_free, vekt_dsound_play, vekt_dsound_stop,
    vekt_dsound_set_frequency, vekt_dsound_set_volume, vekt_dsound_set_pan,
    vekt_dsound_set_loop, vekt_dsound_get_position, vekt_dsound_write, {nullptr, nullptr},
};

static VektDsoundSound* as_sound(VektSound* s) { return reinterpret_cast<VektDsoundSound*>(s); }

int vekt_dsound_db(int x)
{
    // The table is filled on the first call. Entries 0 and 1024 are set by hand; the logarithm of
    // 0 has no finite value.
    if (!db_table_ready) {
        vekt_dsound_db_table[0] = -10000;
        vekt_dsound_db_table[1024] = 0;
        for (int i = 1; i < 1024; i++)
            vekt_dsound_db_table[i] = short(std::trunc(2000.0 * std::log10(i / 1024.0)));
        db_table_ready = true;
    }
    if (x < 0)
        return -10000;
    if (x >= 32768)
        return 0;
    const short* t = vekt_dsound_db_table;
    // Each table step covers 32 levels. For x = 16400, k is 512 and f is 16; the entries -602 and
    // -600 give d = 32, so the result is -601. Both forms of the division round down. As x is at
    // most 32767 here, k + 1 stays within the table.
    int k = x / 32, f = x % 32;
    int d = (t[k + 1] - t[k]) * f;
    return t[k] + (d >= 0 ? d / 32 : -((-d + 31) / 32));
}

void vekt_dsound_volume_pan(int volume, int pan, int* volume_db, int* pan_db)
{
    // A positive pan_db moves the sound right, a negative one left; full right, 32767, gives
    // 10000.
    int a;
    if (pan >= 0) {
        *pan_db = -vekt_dsound_db(32767 - pan);
        a = pan;
    } else {
        *pan_db = vekt_dsound_db(pan + 32767);
        a = -pan;
    }
    // The volume makes up for the pan: at 32767 a centred sound gets level 16383, or -603, while
    // one panned fully to a side gets 32766, or 0. The product is taken in 64 bits and clamped
    // before it is narrowed to int.
    long long level = (long long)(a / 2 + 16384) * volume / 32768;
    *volume_db = vekt_dsound_db(int(std::clamp(level, -1LL, 32768LL)));
}

// ------------------------------------------------------------ device

VektAudio* vekt_dsound_open(VektWindow* window)
{
    // The host's device needs no window; a failure here is silent so that
    // the waveOut driver is tried next.
    auto* dev = static_cast<VektDsoundDevice*>(std::calloc(1, sizeof(VektDsoundDevice)));
    if (!dev)
        return nullptr;
    dev->ds = host_audio_ds_create();
    if (!dev->ds) {
        std::free(dev);
        return nullptr;
    }
    return reinterpret_cast<VektAudio*>(dev);
}

void vekt_dsound_close(VektAudio* audio)
{
    auto* dev = reinterpret_cast<VektDsoundDevice*>(audio);
    if (!dev)
        return;
    host_audio_ds_release(dev->ds);
    std::free(dev);
}

int vekt_dsound_update(VektAudio* audio)
{
    return 1;
}

// ------------------------------------------------------------ sounds

static void sound_free(VektDsoundSound* s)
{
    // The buffer is still null when vekt_dsound_create fails to make one, and this function cleans
    // up that case too.
    if (s->buffer)
        host_audio_ds_buffer_release(s->buffer);
    vekt_mixer_data_release(s->copy);
    std::free(s);
}

// Locks the range; a lost buffer is restored and, since its memory is gone,
// filled again from the copy.  Returns the lock's result.
static int lock_or_restore(VektDsoundSound* s, int offset, int nbytes, void** p1, int* n1, void** p2, int* n2)
{
    // The result of the first lock is returned even after a successful refill, so callers do not
    // use the pointers of a failed lock. The refill locks again through this same function.
    int r = host_audio_ds_buffer_lock(s->buffer, offset, nbytes, p1, n1, p2, n2);
    if (r == HOST_DS_LOST && host_audio_ds_buffer_restore(s->buffer) == HOST_DS_OK)
        vekt_dsound_buffer_fill(s);
    return r;
}

int vekt_dsound_buffer_fill(VektDsoundSound* s)
{
    void *p1, *p2;
    int n1, n2;
    if (lock_or_restore(s, 0, s->copy->length, &p1, &n1, &p2, &n2) != HOST_DS_OK)
        return 0;
    const unsigned char* bytes = vekt_mixer_data_bytes(s->copy);
    std::memcpy(p1, bytes, size_t(n1));
    // A lock can come back in two pieces; the second continues where the first ended, and p2 is
    // null when there is only one.
    if (p2)
        std::memcpy(p2, bytes + n1, size_t(n2));
    return host_audio_ds_buffer_unlock(s->buffer, p1, n1, p2, n2) == HOST_DS_OK;
}

int vekt_dsound_apply_volume_pan(VektDsoundSound* s)
{
    int volume_db, pan_db;
    vekt_dsound_volume_pan(s->volume, s->pan, &volume_db, &pan_db);
    if (host_audio_ds_buffer_set_volume(s->buffer, volume_db) != HOST_DS_OK)
        return 0;
    return host_audio_ds_buffer_set_pan(s->buffer, pan_db) == HOST_DS_OK;
}

VektSound* vekt_dsound_create(VektAudio* audio, int nbytes, const void* data, int rate)
{
    auto* dev = reinterpret_cast<VektDsoundDevice*>(audio);
    auto* s = static_cast<VektDsoundSound*>(std::calloc(1, sizeof(VektDsoundSound)));
    if (!s)
        return nullptr;
    s->device = dev;
    s->copy = vekt_mixer_data_alloc(nbytes);
    if (!s->copy) {
        std::free(s);
        return nullptr;
    }
    // Samples are unsigned bytes with 128 as the middle, so a sound made without data starts
    // silent.
    if (data)
        std::memcpy(vekt_mixer_data_bytes(s->copy), data, size_t(nbytes));
    else
        std::memset(vekt_mixer_data_bytes(s->copy), 128, size_t(nbytes));
    s->volume = 32767;
    s->pan = 0;

    // Engine sounds (rate 0) get their frequency set every frame.
    int controls = HOST_DS_CTRL_VOLUME | HOST_DS_CTRL_PAN;
    if (rate == 0)
        controls |= HOST_DS_CTRL_FREQUENCY;
    // A sound made with rate 0 starts at 22050 and gets the frequency control; one with a fixed
    // rate is made without it.
    s->buffer = host_audio_ds_buffer_create(dev->ds, nbytes, rate ? rate : 22050, controls);
    if (!s->buffer || !vekt_dsound_buffer_fill(s)) {
        sound_free(s);
        return nullptr;
    }
    return reinterpret_cast<VektSound*>(s);
}

VektSound* vekt_dsound_duplicate(VektSound* sound)
{
    VektDsoundSound* s = as_sound(sound);
    auto* d = static_cast<VektDsoundSound*>(std::calloc(1, sizeof(VektDsoundSound)));
    if (!d)
        return nullptr;
    d->buffer = host_audio_ds_buffer_duplicate(s->buffer);
    if (!d->buffer) {
        // The record does not hold a reference to the copy yet, so a plain free is enough here.
        std::free(d);
        return nullptr;
    }
    d->device = s->device;
    d->copy = s->copy;
    // Both sounds now share one copy, and a write through either changes what both are refilled
    // from. The count keeps it alive until the last one is freed.
    d->copy->refs++;
    // The buffer keeps the original's volume and pan, and so does the record.
    d->volume = s->volume;
    d->pan = s->pan;
    d->loop = s->loop;
    return reinterpret_cast<VektSound*>(d);
}

void vekt_dsound_free(VektSound* sound)
{
    if (sound)
        sound_free(as_sound(sound));
}

int vekt_dsound_play(VektSound* sound)
{
    VektDsoundSound* s = as_sound(sound);
    // Each play starts from the beginning, even if the sound is already playing. The loop flag is
    // passed on here, so a change by vekt_dsound_set_loop takes effect at the next play.
    host_audio_ds_buffer_set_position(s->buffer, 0);
    int r = host_audio_ds_buffer_play(s->buffer, s->loop);
    if (r == HOST_DS_LOST) {
        // The refill prepares the buffer for a later play; this one is not started and gives 0.
        vekt_dsound_buffer_fill(s);
        return 0;
    }
    return r == HOST_DS_OK;
}

int vekt_dsound_stop(VektSound* sound)
{
    return host_audio_ds_buffer_stop(as_sound(sound)->buffer) == HOST_DS_OK;
}

int vekt_dsound_set_frequency(VektSound* sound, int hz)
{
    return host_audio_ds_buffer_set_frequency(as_sound(sound)->buffer, hz) == HOST_DS_OK;
}

int vekt_dsound_set_volume(VektSound* sound, int volume)
{
    VektDsoundSound* s = as_sound(sound);
    s->volume = volume;
    return vekt_dsound_apply_volume_pan(s);
}

int vekt_dsound_set_pan(VektSound* sound, int pan)
{
    VektDsoundSound* s = as_sound(sound);
    // The lowest pan, -32768, becomes -32767, so both sides have the same range and pan + 32767
    // does not go below 0.
    s->pan = std::clamp(pan, -32767, 32767);
    return vekt_dsound_apply_volume_pan(s);
}

int vekt_dsound_set_loop(VektSound* sound, int on)
{
    as_sound(sound)->loop = on != 0;
    return 1;
}

int vekt_dsound_get_position(VektSound* sound)
{
    int play = 0;
    // A failed query gives 0, which looks the same as the start of the sound.
    if (host_audio_ds_buffer_get_position(as_sound(sound)->buffer, &play) != HOST_DS_OK)
        return 0;
    return play;
}

int vekt_dsound_write(VektSound* sound, int nbytes, const void* data, int offset)
{
    VektDsoundSound* s = as_sound(sound);
    int skip, pos, count;
    if (!data || !vekt_mixer_write_span(s->copy->length, nbytes, offset, &skip, &pos, &count))
        return 0;
    // The copy is updated before the lock, so if the buffer turns out to be lost, the refill
    // already includes the new bytes.
    vekt_mixer_data_write(s->copy, nbytes, data, offset);

    void *p1, *p2;
    int n1, n2;
    if (lock_or_restore(s, pos, count, &p1, &n1, &p2, &n2) != HOST_DS_OK)
        return 0;
    // The first skip bytes of the data are passed over, as only the end of an overlong write is
    // kept.
    const auto* from = static_cast<const unsigned char*>(data) + skip;
    std::memcpy(p1, from, size_t(n1));
    if (p2)
        std::memcpy(p2, from + n1, size_t(n2));
    return host_audio_ds_buffer_unlock(s->buffer, p1, n1, p2, n2) == HOST_DS_OK;
}
