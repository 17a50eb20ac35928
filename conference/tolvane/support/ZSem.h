#pragma once
// Counting semaphore with a FIFO queue of waiters. Units go to the waiters in the order they
// began waiting; a waiter takes what is available at once and waits for the rest. Results:
// 0 all units received, 1 disposed (the semaphore was destroyed), 2 timed out (units received
// so far are handed on). Time limits are microseconds; kZNoLimit waits for ever.
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The module exports this library for the programs that load it (see CMakeLists.txt).
#pragma GCC visibility push(default)

inline constexpr int64_t kZNoLimit = INT64_MAX;
inline constexpr int32_t kZAcquired = 0;
inline constexpr int32_t kZDisposed = 1;
inline constexpr int32_t kZTimedOut = 2;

class ZSem {
public:
    ZSem(int32_t initialUnits, const char* name);
    ~ZSem();
    ZSem(const ZSem&) = delete;
    ZSem& operator=(const ZSem&) = delete;

    int32_t Wait(int32_t units, int64_t limitMicroseconds = kZNoLimit);
    void Signal(int32_t units);

    int32_t Available() const;
    int32_t WaiterCount() const;
    const char* fName;

private:
    struct Waiter {
        Waiter* prev = nullptr;
        Waiter* next = nullptr;
        int32_t needed = 0;
        bool disposed = false;
        std::condition_variable wake;
    };
    void Distribute(int32_t units); // under fMutex
    void Unlink(Waiter& w);          // under fMutex

    mutable std::mutex fMutex;
    std::condition_variable fDrained; // the destructor waits here for waiters to leave
    Waiter* fFirst = nullptr;
    Waiter* fLast = nullptr;
    int32_t fAvailable = 0;
    int32_t fWaiters = 0;
    bool fDisposing = false;
};

#pragma GCC visibility pop
