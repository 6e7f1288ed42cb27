/*
 * A software mixer for unsigned 8-bit samples, where 128 is silence. Creating a voice builds the
 * shared gain table if needed and resamples the sound to the output rate; playing links its sides
 * into lists by level, 0 to 31. Each fragment walks these lists from the loudest down, adds scaled
 * samples into integer accumulators and clamps the sums to bytes. Stopping only marks a voice, and
 * the mixing pass retires it. The lists and voices are used without a lock, so calls that change
 * them must not overlap with mixing.
 */
#include "platform/vekt_mixer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

VektMixerSide* vekt_mixer_buckets_a[32];
VektMixerSide* vekt_mixer_buckets_b[32];
// Holds 31 tables of 256 entries, one for each level from 1 to 31. Null means the mixer is not set
// up yet.
signed char* vekt_mixer_gain;

// ---------------------------------------------------------------- sample data

VektSampleData* vekt_mixer_data_alloc(int length)
{
    if (length <= 0)
        return nullptr;
    // Header and samples share one block, so a single free releases both and the bytes start right
    // behind the header.
    auto* data = static_cast<VektSampleData*>(std::malloc(sizeof(VektSampleData) + size_t(length)));
    if (!data)
        return nullptr;
    data->refs = 1;
    data->length = length;
    return data;
}

unsigned char* vekt_mixer_data_bytes(VektSampleData* data)
{
    return reinterpret_cast<unsigned char*>(data + 1);
}

void vekt_mixer_data_release(VektSampleData* data)
{
    // Voices made by vekt_mixer_duplicate share the data, so it is freed only when the last of
    // them lets go.
    if (data && --data->refs <= 0)
        std::free(data);
}

void vekt_mixer_data_write(VektSampleData* data, int nbytes, const void* src, int offset)
{
    int skip = 0, pos = 0, count = 0;
    if (!src || !vekt_mixer_write_span(data->length, nbytes, offset, &skip, &pos, &count))
        return;
    const auto* from = static_cast<const unsigned char*>(src) + skip;
    unsigned char* bytes = vekt_mixer_data_bytes(data);
    // The count never exceeds the length, so two pieces are enough. With length 100, offset 90 and
    // 30 bytes, 10 go to the end and 20 to the start.
    int first = std::min(count, data->length - pos);
    std::memcpy(bytes + pos, from, size_t(first));
    std::memcpy(bytes, from + first, size_t(count - first));
}

int vekt_mixer_write_span(int length, int nbytes, int offset, int* skip, int* pos, int* count)
{
    if (length <= 0 || nbytes <= 0)
        return 0;
    // The wider type keeps offset plus skip from overflowing an int.
    long long start = offset;
    *skip = 0;
    // Only the last length bytes would survive a full wrap, so the earlier ones are skipped.
    // Length 100, 250 bytes and offset 10 give skip 150 and start 160, hence pos 60 and count 100.
    if (nbytes > length) {
        *skip = nbytes - length;
        start += *skip;
        nbytes = length;
    }
    // Offsets outside the data (negative ones too) wrap instead of overrunning.
    start %= length;
    // The remainder of a negative number is negative in C++: -30 % 100 is -30, which becomes 70.
    if (start < 0)
        start += length;
    *pos = int(start);
    *count = nbytes;
    return 1;
}

// ---------------------------------------------------------------- levels

int vekt_mixer_gain_of(int level, int u)
{
    int s = u - 128;
    if (s == 0)
        return 0;
    // Scaling the distance from the midpoint and restoring the sign later treats both halves
    // alike. Level 31 turns 255 into 126 * 31 / 32 = 122 and 0 into -123, so the result fits a
    // signed char.
    int m = (std::abs(s) - 1) * level / 32;
    return s < 0 ? -m : m;
}

int vekt_mixer_level_a(int volume, int pan)
{
    // For volume 0..32767 and pan -32768..32767 the product fits 32 bits and the level stays
    // within 0..31. Full volume gives 15 on each side at pan 0, and 31 here against 0 on side b at
    // pan -32768.
    return int(((uint32_t(32767 - pan)) * uint32_t(volume)) >> 26);
}

int vekt_mixer_level_b(int volume, int pan)
{
    return int((uint32_t(volume) * uint32_t(pan + 32768)) >> 26);
}

static const signed char* gain_table(int level)
{
    // Level 0 has no table, so callers must check for it first.
    return vekt_mixer_gain + (level - 1) * 256;
}

// ---------------------------------------------------------------- lists

void vekt_mixer_bucket_link(VektMixerSide** buckets, VektMixerSide* side)
{
    // The level selects the list, so it must not change while the side is linked.
    VektMixerSide** head = &buckets[side->level];
    side->prev = nullptr;
    side->next = *head;
    if (*head)
        (*head)->prev = side;
    *head = side;
}

void vekt_mixer_bucket_unlink(VektMixerSide** buckets, VektMixerSide* side)
{
    // A side that has no predecessor and is not the head was not linked, and the head then stays
    // as it is.
    if (side->prev)
        side->prev->next = side->next;
    else if (buckets[side->level] == side)
        buckets[side->level] = side->next;
    if (side->next)
        side->next->prev = side->prev;
    side->next = nullptr;
    side->prev = nullptr;
}

void vekt_mixer_voice_link(VektMixerVoice* voice)
{
    vekt_mixer_bucket_link(vekt_mixer_buckets_a, &voice->a);
    // A mono voice lives in the a lists only, so those lists hold every active voice.
    if (voice->flags & VEKT_VOICE_STEREO)
        vekt_mixer_bucket_link(vekt_mixer_buckets_b, &voice->b);
    voice->flags |= VEKT_VOICE_ACTIVE;
}

void vekt_mixer_voice_unlink(VektMixerVoice* voice)
{
    vekt_mixer_bucket_unlink(vekt_mixer_buckets_a, &voice->a);
    if (voice->flags & VEKT_VOICE_STEREO)
        vekt_mixer_bucket_unlink(vekt_mixer_buckets_b, &voice->b);
    voice->flags &= uint8_t(~VEKT_VOICE_ACTIVE);
}

// Recomputes both levels; an active voice moves to the lists of its new levels.
static void update_levels(VektMixerVoice* voice)
{
    bool active = voice->flags & VEKT_VOICE_ACTIVE;
    // Unlinking must happen while the old level is still stored, since that level is how the right
    // list head is found.
    if (active)
        vekt_mixer_voice_unlink(voice);
    voice->a.level = uint8_t(vekt_mixer_level_a(voice->volume, voice->pan));
    voice->b.level = uint8_t(vekt_mixer_level_b(voice->volume, voice->pan));
    if (active)
        vekt_mixer_voice_link(voice);
}

// ---------------------------------------------------------------- voices

static int mixer_init()
{
    if (vekt_mixer_gain)
        return 1;
    for (int i = 0; i < 32; i++) {
        vekt_mixer_buckets_a[i] = nullptr;
        vekt_mixer_buckets_b[i] = nullptr;
    }
    auto* gain = static_cast<signed char*>(std::malloc(31 * 256));
    // The gain pointer is still null here, so the next create tries the setup again.
    if (!gain)
        return 0;
    for (int level = 1; level <= 31; level++)
        for (int u = 0; u < 256; u++)
            gain[(level - 1) * 256 + u] = static_cast<signed char>(vekt_mixer_gain_of(level, u));
    vekt_mixer_gain = gain;
    return 1;
}

VektMixerVoice* vekt_mixer_create(const VektMixerParams* params, int nbytes, const void* data, int rate)
{
    if (!mixer_init())
        return nullptr;
    // A sound without samples could never be stepped through; refuse it.
    if (nbytes <= 0 || rate < 0 || params->rate <= 0)
        return nullptr;
    // A rate of 0 means the data is already at the output rate. Otherwise 11025 bytes at 11025 Hz
    // become 22050 bytes for an output of 22050 Hz, and a sound so short that it rounds to 0 is
    // refused.
    long long length = rate ? (long long)nbytes * params->rate / rate : nbytes;
    if (length <= 0 || length > INT_MAX)
        return nullptr;

    VektSampleData* samples = vekt_mixer_data_alloc(int(length));
    auto* voice = static_cast<VektMixerVoice*>(std::calloc(1, sizeof(VektMixerVoice)));
    // Both allocations are tested together, which works because the two cleanup calls accept null.
    if (!samples || !voice) {
        vekt_mixer_data_release(samples);
        std::free(voice);
        return nullptr;
    }

    // Resample to the output rate by taking the nearest earlier sample.
    unsigned char* out = vekt_mixer_data_bytes(samples);
    const auto* src = static_cast<const unsigned char*>(data);
    int len = int(length);
    // Stepping by quotient and remainder yields floor(k * nbytes / len) without a product that
    // could overflow. Five bytes stretched to eight read 0 0 1 1 2 3 3 4, and the index stays
    // below nbytes.
    int step = nbytes / len, rem_step = nbytes % len, rem = 0, s = 0;
    for (int k = 0; k < len; k++) {
        // Without source data the voice starts as silence, to be filled through vekt_mixer_write.
        out[k] = src ? src[s] : 128;
        s += step;
        rem += rem_step;
        if (rem >= len) {
            rem -= len;
            s++;
        }
    }

    voice->data = samples;
    voice->a.voice = voice;
    voice->b.voice = voice;
    voice->a.read = out;
    voice->b.read = out;
    // The stored samples run at this rate from now on. Later frequency changes leave it alone, and
    // the ratio of the two sets the playing speed.
    voice->data_rate = params->rate;
    voice->frequency = params->rate;
    // Must come before vekt_mixer_set_pan, which pins every voice without the stereo flag to
    // -32768.
    voice->flags = params->stereo ? VEKT_VOICE_STEREO : 0;
    vekt_mixer_set_volume(voice, 32767);
    vekt_mixer_set_pan(voice, 0);
    vekt_mixer_set_loop(voice, 0);
    return voice;
}

VektMixerVoice* vekt_mixer_duplicate(VektMixerVoice* voice)
{
    auto* copy = static_cast<VektMixerVoice*>(std::malloc(sizeof(VektMixerVoice)));
    if (!copy)
        return nullptr;
    *copy = *voice;
    // The plain copy still carries the original's list links and back pointers. Left as they are,
    // unlinking the copy would damage the original's lists. A previous level of 0 means there is
    // no old sound to fade out.
    for (VektMixerSide* side : {&copy->a, &copy->b}) {
        side->voice = copy;
        side->next = nullptr;
        side->prev = nullptr;
        side->prev_level = 0;
    }
    // Dropping the active flag makes the copy start stopped, wherever the original is.
    copy->flags &= uint8_t(VEKT_VOICE_LOOP | VEKT_VOICE_STEREO);
    // The samples are shared rather than copied, so a write through either voice is heard in both.
    copy->data->refs++;
    return copy;
}

void vekt_mixer_free(VektMixerVoice* voice)
{
    if (!voice)
        return;
    // Must precede the free, or the lists would keep pointing at released memory.
    if (voice->flags & VEKT_VOICE_ACTIVE)
        vekt_mixer_voice_unlink(voice);
    vekt_mixer_data_release(voice->data);
    std::free(voice);
}

int vekt_mixer_play(VektMixerVoice* voice)
{
    voice->flags &= uint8_t(~VEKT_VOICE_ENDED);
    // A voice that is already playing is not linked twice; it only gets the restart mark, and the
    // next fragment takes it back to the start.
    voice->flags |= VEKT_VOICE_RESTART;
    if (!(voice->flags & VEKT_VOICE_ACTIVE))
        vekt_mixer_voice_link(voice);
    return 1;
}

int vekt_mixer_stop(VektMixerVoice* voice)
{
    // The voice stays linked so that the next fragment can end it at a midpoint crossing instead
    // of cutting it off.
    voice->flags |= VEKT_VOICE_ENDED;
    return 1;
}

int vekt_mixer_set_frequency(VektMixerVoice* voice, int hz)
{
    // A frequency of 0 or less would never move the read pointer and would
    // divide by zero when the fit before the data end is computed.
    voice->frequency = std::max(hz, 1);
    return 1;
}

int vekt_mixer_set_volume(VektMixerVoice* voice, int volume)
{
    voice->volume = std::clamp(volume, 0, 32767);
    update_levels(voice);
    return 1;
}

int vekt_mixer_set_pan(VektMixerVoice* voice, int pan)
{
    // Mono voices ignore the requested pan: at -32768 side a carries the full volume and side b
    // gets level 0.
    if (pan < -32768 || !(voice->flags & VEKT_VOICE_STEREO))
        pan = -32768;
    if (pan > 32767)
        pan = 32767;
    voice->pan = pan;
    update_levels(voice);
    return 1;
}

int vekt_mixer_set_loop(VektMixerVoice* voice, int on)
{
    // Only the lowest bit of on counts, so 2 means off.
    voice->flags = uint8_t((voice->flags & ~VEKT_VOICE_LOOP) | (on & 1));
    return 1;
}

int vekt_mixer_get_position(VektMixerVoice* voice)
{
    // While a restart is pending the read pointer still shows the old place, so 0 is reported.
    // Otherwise the result counts bytes of the resampled data, not of the data passed to
    // vekt_mixer_create.
    if ((voice->flags & (VEKT_VOICE_ACTIVE | VEKT_VOICE_RESTART)) != VEKT_VOICE_ACTIVE)
        return 0;
    return int(voice->a.read - vekt_mixer_data_bytes(voice->data));
}

int vekt_mixer_write(VektMixerVoice* voice, int nbytes, const void* data, int offset)
{
    vekt_mixer_data_write(voice->data, nbytes, data, offset);
    return 1;
}

// ---------------------------------------------------------------- mixing

void vekt_mixer_mix_side(const VektMixerParams* params, VektMixerSide* side, int* acc, int count, int audible)
{
    VektMixerVoice* voice = side->voice;
    unsigned char* bytes = vekt_mixer_data_bytes(voice->data);
    const size_t length = size_t(voice->data->length);
    const bool loop = voice->flags & VEKT_VOICE_LOOP;
    const int freq = voice->frequency, rate = voice->data_rate;
    const size_t istep = size_t(freq / rate);
    // The fractional step in units of 1/2^32. For 33075 Hz over 22050 Hz, istep is 1 and fstep is
    // 2147471550, just under one half.
    const uint32_t fstep = uint32_t(uint32_t(freq % rate) * (uint32_t(0x80000000u) / uint32_t(rate)) * 2u);

    size_t pos = size_t(side->read - bytes);
    uint32_t frac = side->fraction;
    auto advance = [&] {
        uint32_t f = frac + fstep;
        // An unsigned sum smaller than before has wrapped, and that carry moves the position one
        // sample further.
        pos += istep + (f < frac ? 1 : 0);
        frac = f;
    };

    // Ended sides and those beyond the budget aim for level 0, so they take the same fading path
    // as a volume change.
    int new_level = (audible && !(voice->flags & VEKT_VOICE_ENDED)) ? side->level : 0;
    int old_level = side->prev_level;
    int n = 0;

    // Hold the old level until the signal crosses the midpoint, so that level
    // changes and restarts do not click.
    if (old_level != 0 && (new_level != old_level || (voice->flags & VEKT_VOICE_RESTART))) {
        const signed char* gain = gain_table(old_level);
        // The top bit tells which side of 128 a sample is on. With 200, 150, 140, 120 the first
        // three keep the old level and 120 is the crossing.
        int top = bytes[pos] & 0x80;
        while (n < count && pos < length && (bytes[pos] & 0x80) == top) {
            acc[n++] += gain[bytes[pos]];
            advance();
        }
        if (pos >= length) {
            pos = 0;
            frac = 0;
            if (!loop)
                voice->flags |= VEKT_VOICE_ENDED;
        }
    }
    // Stored even when no crossing came, so an old level is held for one fragment at most.
    side->prev_level = uint8_t(new_level);

    // Rewinding waits until after the hold, so the tail of the old sound is heard before the new
    // start.
    if (voice->flags & VEKT_VOICE_RESTART) {
        pos = 0;
        frac = 0;
    }

    if (!(voice->flags & VEKT_VOICE_ENDED) && n < count) {
        if (new_level > 0) {
            // Every sample up to the data end is played; a looping voice
            // carries its overshoot and fraction into the next round.
            const signed char* gain = gain_table(new_level);
            while (n < count) {
                acc[n++] += gain[bytes[pos]];
                advance();
                if (pos >= length) {
                    if (loop) {
                        // A remainder rather than one subtraction, since a high frequency may step
                        // past the end by more than a whole round.
                        pos %= length;
                    } else {
                        voice->flags |= VEKT_VOICE_ENDED;
                        pos = 0;
                        frac = 0;
                        break;
                    }
                }
            }
        } else {
            // Inaudible: keep time without touching the accumulator.
            size_t skip = size_t((long long)(count - n) * freq / rate);
            size_t off = pos + skip;
            if (off < length) {
                pos = off;
            } else if (loop) {
                pos = off % length;
            } else {
                voice->flags |= VEKT_VOICE_ENDED;
                pos = 0;
            }
            frac = 0;
        }
    }
    side->read = bytes + pos;
    side->fraction = frac;
}

void vekt_mixer_mix_fragment(VektMixerParams* params)
{
    const int count = params->samples;
    // Without a second accumulator the b lists are not mixed, even for stereo output.
    const bool stereo = params->stereo && params->acc_b;
    std::memset(params->acc_a, 0, sizeof(int) * size_t(count));
    if (stereo)
        std::memset(params->acc_b, 0, sizeof(int) * size_t(count));

    // Loudest sides first; only the budget of them is heard.
    int budget = params->budget;
    // Level 0 is walked as well, because silent sides must still advance to stay in time.
    for (int level = 31; level >= 0; level--) {
        VektMixerSide* a = vekt_mixer_buckets_a[level];
        VektMixerSide* b = stereo ? vekt_mixer_buckets_b[level] : nullptr;
        // Taking a and b in turn shares the budget fairly between the sides of one level. It
        // counts sides, so a stereo voice can use up two.
        while (a || b) {
            if (a) {
                int audible = budget > 0 && level > 0;
                budget -= audible;
                vekt_mixer_mix_side(params, a, params->acc_a, count, audible);
                a = a->next;
            }
            if (b) {
                int audible = budget > 0 && level > 0;
                budget -= audible;
                vekt_mixer_mix_side(params, b, params->acc_b, count, audible);
                b = b->next;
            }
        }
    }

    // Keep both sides of a voice in step, and retire the voices that ended.
    for (int level = 0; level < 32; level++) {
        VektMixerSide* next;
        for (VektMixerSide* a = vekt_mixer_buckets_a[level]; a; a = next) {
            // Saved first, because unlinking the voice clears its next pointer.
            next = a->next;
            VektMixerVoice* voice = a->voice;
            // Cleared only now, since both sides had to see the mark while mixing.
            voice->flags &= uint8_t(~VEKT_VOICE_RESTART);
            // Side a is the reference: b may have drifted, for instance by losing its fraction
            // while silent.
            voice->b.read = a->read;
            voice->b.fraction = a->fraction;
            if (voice->flags & VEKT_VOICE_ENDED) {
                voice->flags &= uint8_t(~VEKT_VOICE_ENDED);
                vekt_mixer_voice_unlink(voice);
            }
        }
    }

    // Sums clamp before the shift back to unsigned: 200 is written as 255 and -300 as 0.
    unsigned char* out = params->output;
    for (int i = 0; i < count; i++) {
        *out++ = uint8_t(std::clamp(params->acc_a[i], -128, 127) + 128);
        // Stereo output interleaves the two sides, and side a is repeated when b was not mixed.
        if (params->stereo)
            *out++ = uint8_t(std::clamp(stereo ? params->acc_b[i] : params->acc_a[i], -128, 127) + 128);
    }
}
