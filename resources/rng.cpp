#include "resources/rng.h"

RngState rng_state;

void rng_seed(uint32_t seed) {
    uint32_t* w = rng_state.words;
    w[0] = seed;
    for (int i = 1; i < RNG_WORDS; i++) w[i] = 1812433253u * (w[i - 1] ^ (w[i - 1] >> 30)) + uint32_t(i);
    rng_state.index = RNG_WORDS;
}

uint32_t rng_next(void) {
    // One word is twisted per draw.  Word i + 397 (mod 624) has already been
    // replaced for i >= 227, exactly as in the whole-block twist, so the
    // sequence is the standard one.
    int i = rng_state.index;
    if (i >= RNG_WORDS || i < 0) i = 0;
    uint32_t* w = rng_state.words;
    uint32_t y = (w[i] & 0x80000000u) | (w[(i + 1) % RNG_WORDS] & 0x7fffffffu);
    uint32_t v = w[(i + 397) % RNG_WORDS] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
    w[i] = v;
    rng_state.index = i + 1;
    v ^= v >> 11;
    v ^= (v << 7) & 0x9d2c5680u;
    v ^= (v << 15) & 0xefc60000u;
    v ^= v >> 18;
    return v;
}
