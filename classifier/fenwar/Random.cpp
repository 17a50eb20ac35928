/*
 * Produces pseudo-random 32-bit words from a shift register held in a ring: seed fills it, and
 * nextWord replaces one word per draw by combining four earlier ones with XOR. The integer and
 * floating-point draws scale that word.
 */
#include "classifier/fenwar/Random.h"

#include <ctime>

namespace Fenwar {
namespace {

// Made before the program's main code runs, so the first draw never races its creation.
[[maybe_unused]] Random& theGlobalAtLoad = Random::global();

} // namespace

Random::Random() : Random(0) {}

Random::Random(uint32_t s)
{
    seed(s);
}

Random& Random::global()
{
    static Random generator;
    return generator;
}

void Random::seed(uint32_t s)
{
    if (s == 0)
        s = static_cast<uint32_t>(std::time(nullptr));
    // A zero would stay zero through the multiplications below, so a clock reading of zero is
    // replaced too.
    if (s == 0)
        s = 4357;
    if (!state)
        state = std::make_unique<uint32_t[]>(kRingSize + 1);
    // Slot 0 of the array holds the position of the last word drawn; the ring starts after it.
    uint32_t* ring = state.get() + 1;
    for (uint32_t i = 0; i < kRingSize; ++i) {
        uint32_t word = 0;
        for (int bit = 0; bit < 32; ++bit) {
            s *= 69069u;
            word = (word << 1) | (s >> 31);
        }
        ring[i] = word;
    }
    // Makes the 32 words linearly independent, so the register never collapses.
    for (uint32_t i = 0; i < 32; ++i) {
        // Word i gets bit 31 - i set and the bits above it cleared: for i = 1, ring[10] keeps its
        // low 31 bits and gains 0x40000000.
        uint32_t& w = ring[7 + 3 * i];
        w &= 0xFFFFFFFFu >> i;
        w |= 0x80000000u >> i;
    }
    state[0] = 32;
}

uint32_t Random::nextWord()
{
    constexpr uint32_t mask = kRingSize - 1;
    uint32_t* ring = state.get() + 1;
    const uint32_t p = (state[0] + 1) & mask;
    state[0] = p;
    const uint32_t w = ring[(p - 471) & mask] ^ ring[(p - 1586) & mask] ^ ring[(p - 6988) & mask] ^
                       ring[(p - 9689) & mask];
    ring[p] = w;
    return w;
}

uint32_t Random::nextInt(uint32_t n)
{
    const uint32_t w = nextWord();
    return n == 0 ? w : w % n;
}

double Random::nextDouble(double x)
{
    // The divisor is the largest word, so the fraction can reach exactly 1 and x itself can be
    // returned.
    const double fraction = static_cast<double>(nextWord()) / 4294967295.0;
    return x * fraction;
}

} // namespace Fenwar
