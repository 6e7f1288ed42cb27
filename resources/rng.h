// The game's one random number generator: MT19937, the standard sequence
// (the same numbers as std::mt19937), its state regenerated one word per draw.
#pragma once
#include <cstdint>

inline constexpr int RNG_WORDS = 624;

struct RngState {
    int index;  // next word to draw; RNG_WORDS = all words used
    uint32_t words[RNG_WORDS];
};

// All zero until the first rng_seed (the race reset seeds before any draw).
extern RngState rng_state;

void rng_seed(uint32_t seed);
uint32_t rng_next(void);
