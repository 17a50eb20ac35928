/*
 * Measures elapsed seconds as the difference of two 32-bit millisecond ticks, one taken at
 * construction and one at each elapsed call, from a tick source that the whole process shares
 * behind a mutex.
 */
#include "classifier/fenwar/Stopwatch.h"

#include <chrono>
#include <mutex>

namespace Fenwar {
namespace {

std::mutex& clockLock()
{
    static std::mutex lock;
    return lock;
}

Stopwatch::Clock& installedClock()
{
    static Stopwatch::Clock clock;
    return clock;
}

} // namespace

Stopwatch::Stopwatch() : start(now()) {}

double Stopwatch::elapsed() const
{
    const uint32_t n = static_cast<uint32_t>(now());
    const uint32_t s = static_cast<uint32_t>(start);
    // Unsigned subtraction stays defined when the tick count wraps, where a signed one could
    // overflow.
    uint32_t d = n - s;
    if (static_cast<int32_t>(n) < start)
        d -= 1;
    return static_cast<double>(d) / 1000.0;
}

Stopwatch::Clock Stopwatch::setClock(Clock clock)
{
    std::lock_guard<std::mutex> guard(clockLock());
    Clock previous = std::move(installedClock());
    installedClock() = std::move(clock);
    return previous ? previous : Clock(&Stopwatch::steadyTicks);
}

int32_t Stopwatch::steadyTicks()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms.count())));
}

int32_t Stopwatch::now()
{
    Clock clock;
    {
        std::lock_guard<std::mutex> guard(clockLock());
        clock = installedClock();
    }
    // The copied clock runs after the lock is released, so a clock that itself calls setClock does
    // not deadlock.
    return clock ? clock() : steadyTicks();
}

} // namespace Fenwar
