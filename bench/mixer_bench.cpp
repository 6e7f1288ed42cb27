// One fragment of the software mixer with a race's worth of engine voices:
// 40 looping 32768-byte rings at Doppler-shifted frequencies, 16 of their
// sides audible.
#include "platform/vekt_mixer.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_MixerFragment(benchmark::State& state)
{
    const int voices = int(state.range(0));
    std::vector<int> acc(344 * 2);
    std::vector<unsigned char> out(344 * 2);
    VektMixerParams p{out.data(), acc.data(), acc.data() + 344, 16, 1, 22050, 344};
    std::vector<unsigned char> ring(32768);
    // The remainder runs from 0 to 199, so the bytes stay within 28 to 227 and never wrap: i = 6
    // gives 222 % 200 = 22, hence 50.
    for (size_t i = 0; i < ring.size(); i++)
        ring[i] = static_cast<unsigned char>(128 + ((i * 37) % 200) - 100);
    std::vector<VektMixerVoice*> made;
    for (int i = 0; i < voices; i++) {
        VektMixerVoice* v = vekt_mixer_create(&p, int(ring.size()), ring.data(), 0);
        vekt_mixer_set_loop(v, 1);
        // Each voice gets its own settings. At 40 voices the last one, i = 39, has volume 5467,
        // pan 28500 and frequency 53103; from i = 47 on the volume would be negative.
        vekt_mixer_set_volume(v, 32767 - i * 700);
        vekt_mixer_set_pan(v, i * 1500 - 30000);
        vekt_mixer_set_frequency(v, 15000 + i * 977);
        vekt_mixer_play(v);
        made.push_back(v);
    }
    for (auto _ : state) {
        vekt_mixer_mix_fragment(&p);
        benchmark::DoNotOptimize(out.data());
    }
    for (VektMixerVoice* v : made)
        vekt_mixer_free(v);
    // One iteration mixes one fragment, counted as 344 items.
    state.SetItemsProcessed(state.iterations() * 344);
}
BENCHMARK(BM_MixerFragment)->Arg(1)->Arg(16)->Arg(40);
