#pragma once
// A counting semaphore with a maximum count, a non-blocking probe and a close that makes
// every present and later wait fail (so a guard blocked on it is let go).
#include <condition_variable>
#include <cstdint>
#include <mutex>

class QvkSemaphore {
public:
    enum class WaitResult { Signalled, Timeout, Failed };
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

    QvkSemaphore(int32_t initialCount, int32_t maximumCount);
    QvkSemaphore(const QvkSemaphore&) = delete;
    QvkSemaphore& operator=(const QvkSemaphore&) = delete;

    // Takes one count; a time-out of 0 only probes.
    WaitResult Wait(uint32_t timeoutMs = kInfinite);
    // Gives back `count`; false (errno EOVERFLOW) when that would pass the maximum.
    bool Release(int32_t count = 1);
    void Close();
    int32_t Count() const;

private:
    mutable std::mutex fMutex;
    std::condition_variable fCond;
    int32_t fCount;
    const int32_t fMaximum;
    bool fClosed = false;
};
