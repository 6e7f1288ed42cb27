// The audio device and its sounds behind one table of driver operations:
// the DirectSound driver (every sound a sound buffer) or the waveOut driver
// (every sound a voice of the software mixer).  The game sees opaque handles.
#pragma once

struct VektWindow;
struct VektAudio;   // the open device of the current driver
struct VektSound;   // one sound: a ring of 8-bit unsigned mono samples

// The 14 operations of a driver, in slot order.
struct VektAudioDriver {
    VektAudio* (*open)(VektWindow* window);
    void (*close)(VektAudio* audio);
    int (*update)(VektAudio* audio);
    VektSound* (*create)(VektAudio* audio, int nbytes, const void* data, int rate);
    VektSound* (*duplicate)(VektSound* sound);
    void (*free)(VektSound* sound);
    int (*play)(VektSound* sound);
    int (*stop)(VektSound* sound);
    int (*set_frequency)(VektSound* sound, int hz);
    int (*set_volume)(VektSound* sound, int volume);
    int (*set_pan)(VektSound* sound, int pan);
    int (*set_loop)(VektSound* sound, int on);
    int (*get_position)(VektSound* sound);
    int (*write)(VektSound* sound, int nbytes, const void* data, int offset);
    void* reserved[2];
};

extern const VektAudioDriver vekt_dsound_driver;
extern const VektAudioDriver vekt_waveout_driver;
// The table of the open driver, or none.
extern const VektAudioDriver* vekt_current_driver;

// Opens the device with the first driver that works ([dsnd:...] first, then
// [waveout:...]); none when a device is already open or nothing opens.
VektAudio* vekt_audio_open(VektWindow* window);
void vekt_audio_close(VektAudio* audio);
int vekt_audio_update(VektAudio* audio);

// Only while a device is open, and only with sounds made by it.
// rate 0 plays the data at the device's own rate until set_frequency.
VektSound* vekt_sound_create(VektAudio* audio, int nbytes, const void* data, int rate);
VektSound* vekt_sound_duplicate(VektSound* sound);
void vekt_sound_free(VektSound* sound);
int vekt_sound_play(VektSound* sound);
int vekt_sound_stop(VektSound* sound);
int vekt_sound_set_frequency(VektSound* sound, int hz);
int vekt_sound_set_volume(VektSound* sound, int volume);   // 0 .. 32767
int vekt_sound_set_pan(VektSound* sound, int pan);         // -32768 left .. 32767 right
int vekt_sound_set_loop(VektSound* sound, int on);
int vekt_sound_get_position(VektSound* sound);             // byte offset being played
// Overwrites bytes from offset on, wrapping at the end of the data; of more
// bytes than the data holds only the last ones are written.
int vekt_sound_write(VektSound* sound, int nbytes, const void* data, int offset);

// The offline recorder: not there, both always give none.
VektAudio* vekt_audio_record_open(VektWindow* window, int rate, int samples_per_step);
const void* vekt_audio_record_samples(VektAudio* audio);
