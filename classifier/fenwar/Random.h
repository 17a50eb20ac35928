#pragma once
// The classifier's pseudo-random generator: a four-tap shift register (lags 471, 1586, 6988,
// 9689) over a ring of 16,384 words filled by a multiplicative congruential generator. Equal
// seeds give equal sequences, so a training run with a fixed seed repeats.
#include <cstdint>
#include <memory>

namespace Fenwar {

class Random {
public:
    static constexpr uint32_t kRingSize = 16384;

    // Seeded from the current time.
    Random();
    explicit Random(uint32_t seed);
    Random(const Random&) = delete;
    Random& operator=(const Random&) = delete;

    // The process-wide generator (seeded from the time when the library is loaded). It has no
    // lock: it serves the classifier's one working thread.
    static Random& global();

    // 0 takes the current time.
    void seed(uint32_t seed);
    // The next word modulo n (n at least 1).
    uint32_t nextInt(uint32_t n);
    // x times the next word divided by 4294967295: from 0 to x, both ends possible.
    double nextDouble(double x);
    // The next word itself.
    uint32_t nextWord();

    // The position of the last written ring word, and a ring word (0 to 16,383).
    uint32_t position() const { return state[0]; }
    uint32_t ringWord(uint32_t index) const { return state[1 + (index & (kRingSize - 1))]; }

private:
    std::unique_ptr<uint32_t[]> state;
};

} // namespace Fenwar
