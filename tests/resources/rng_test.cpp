/*
 * Checks that the generator, one global state set by rng_seed and advanced by rng_next, gives the
 * standard 32-bit Mersenne Twister sequence.
 */
#include "resources/rng.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(Rng, MatchesStdMt19937AcrossSeveralRegenerations) {
    for (uint32_t seed : {5489u, 0u, 1u, 42u, 0xffffffffu, 0x80000000u}) {
        rng_seed(seed);
        std::mt19937 ref(seed);
        // 2000 draws cross the 624-word boundary three times.
        for (int i = 0; i < 2000; i++) {
            // The standard generator's result type may be wider than 32 bits, hence the cast.
            uint32_t want = uint32_t(ref());
            ASSERT_EQ(rng_next(), want) << "seed " << seed << " draw " << i;
        }
    }
}

TEST(Rng, PublishedReferenceValuesForDefaultSeed) {
    rng_seed(5489);
    const uint32_t first[] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u};
    for (uint32_t v : first) EXPECT_EQ(rng_next(), v);
    // The 10000th output of the default-seeded generator (C++ standard).
    rng_seed(5489);
    uint32_t v = 0;
    for (int i = 0; i < 10000; i++) v = rng_next();
    EXPECT_EQ(v, 4123659995u);
}

TEST(Rng, ReseedingRestartsTheSequence) {
    rng_seed(7);
    uint32_t a = rng_next(), b = rng_next();
    // With the two draws above this makes 702, past the 624-word block, so reseeding must renew
    // both the state and the position in it.
    for (int i = 0; i < 700; i++) rng_next();
    rng_seed(7);
    EXPECT_EQ(rng_next(), a);
    EXPECT_EQ(rng_next(), b);
}

}  // namespace
