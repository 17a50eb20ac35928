#pragma once
// Elapsed time in seconds, from a millisecond tick count. Training compares the measured cost
// of features, so the tick source can be replaced (tests install a clock they move by hand).
#include <cstdint>
#include <functional>

namespace Fenwar {

class Stopwatch {
public:
    // A tick source: milliseconds, wrapping in 32 bits.
    using Clock = std::function<int32_t()>;

    Stopwatch();
    double elapsed() const;

    // The process-wide tick source (the steady clock unless replaced); returns the previous one.
    // An empty clock puts the steady clock back.
    static Clock setClock(Clock clock);
    static int32_t now();
    static int32_t steadyTicks();

private:
    int32_t start;
};

} // namespace Fenwar
