/*
 * Forwards the sound calls to one of two driver tables. Opening tries the drivers in turn and
 * keeps the table of the first that succeeds in vekt_current_driver; calls on the device and its
 * sounds go through that pointer until closing clears it. With no driver open they do nothing and
 * give 0 or null. The two recorder functions do not use the driver and give null.
 */
#include "platform/vekt_audio.h"

#include "platform/vekt_log.h"

const VektAudioDriver* vekt_current_driver;

VektAudio* vekt_audio_open(VektWindow* window)
{
    if (vekt_current_driver)
        return nullptr;
    // An option that reads as zero leaves a null entry, which the loop skips; with both switched
    // off the open gives null without trying a device.
    const VektAudioDriver* drivers[2] = {
        vekt_option_bool("dsnd", 1) ? &vekt_dsound_driver : nullptr,
        vekt_option_bool("waveout", 1) ? &vekt_waveout_driver : nullptr,
    };
    for (const VektAudioDriver* driver : drivers) {
        if (!driver)
            continue;
        if (VektAudio* audio = driver->open(window)) {
            vekt_current_driver = driver;
            return audio;
        }
    }
    return nullptr;
}

void vekt_audio_close(VektAudio* audio)
{
    if (!vekt_current_driver)
        return;
    // The driver is called before the pointer is cleared, because the call goes through it. Once
    // it is null, vekt_audio_open can run again.
    vekt_current_driver->close(audio);
    vekt_current_driver = nullptr;
}

int vekt_audio_update(VektAudio* audio)
{
    return vekt_current_driver ? vekt_current_driver->update(audio) : 0;
}

VektSound* vekt_sound_create(VektAudio* audio, int nbytes, const void* data, int rate)
{
    return vekt_current_driver ? vekt_current_driver->create(audio, nbytes, data, rate) : nullptr;
}

VektSound* vekt_sound_duplicate(VektSound* sound)
{
    return vekt_current_driver ? vekt_current_driver->duplicate(sound) : nullptr;
}

void vekt_sound_free(VektSound* sound)
{
    if (vekt_current_driver && sound)
        vekt_current_driver->free(sound);
}

int vekt_sound_play(VektSound* sound)
{
    return vekt_current_driver ? vekt_current_driver->play(sound) : 0;
}

int vekt_sound_stop(VektSound* sound)
{
    return vekt_current_driver ? vekt_current_driver->stop(sound) : 0;
}

int vekt_sound_set_frequency(VektSound* sound, int hz)
{
    return vekt_current_driver ? vekt_current_driver->set_frequency(sound, hz) : 0;
}

int vekt_sound_set_volume(VektSound* sound, int volume)
{
    return vekt_current_driver ? vekt_current_driver->set_volume(sound, volume) : 0;
}

int vekt_sound_set_pan(VektSound* sound, int pan)
{
    return vekt_current_driver ? vekt_current_driver->set_pan(sound, pan) : 0;
}

int vekt_sound_set_loop(VektSound* sound, int on)
{
    return vekt_current_driver ? vekt_current_driver->set_loop(sound, on) : 0;
}

int vekt_sound_get_position(VektSound* sound)
{
    return vekt_current_driver ? vekt_current_driver->get_position(sound) : 0;
}

int vekt_sound_write(VektSound* sound, int nbytes, const void* data, int offset)
{
    return vekt_current_driver ? vekt_current_driver->write(sound, nbytes, data, offset) : 0;
}

VektAudio* vekt_audio_record_open(VektWindow* window, int rate, int samples_per_step)
{
    return nullptr;
}

const void* vekt_audio_record_samples(VektAudio* audio)
{
    return nullptr;
}
