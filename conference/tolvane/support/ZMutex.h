#pragma once
// Lock interface of the library and its plain locks: a light mutex without owner, a
// recursive mutex with owner and hold count, and the scope guard. Acquisition results are
// those of ZSem: 0 acquired, 1 disposed, 2 timed out.
#include <atomic>
#include <cstdint>
#include "conference/tolvane/support/ZSem.h"
#include "messaging/ZThread.h"

// The module exports this library for the programs that load it (see CMakeLists.txt).
#pragma GCC visibility push(default)

class ZMutexBase {
public:
    explicit ZMutexBase(const char* name = nullptr) : fName(name) {}
    virtual ~ZMutexBase() = default;
    virtual int32_t Acquire(int64_t limitMicroseconds) = 0;
    virtual int32_t Acquire() = 0;
    virtual void Release() = 0;
    // The calling thread holds the lock.
    virtual bool IsLocked() = 0;
    // Untimed acquisition; any result but 0 throws ZThread::Disposed.
    void AcquireOrThrow();

    const char* fName;
};

class ZLightMutex {
public:
    explicit ZLightMutex(const char* name = nullptr) : fSem(0, name) {}
    int32_t Acquire();
    void Release();

private:
    ZSem fSem;
    std::atomic<int32_t> fCount{0};
};

class ZMutex : public ZMutexBase {
public:
    explicit ZMutex(const char* name = nullptr, bool createLocked = false);
    int32_t Acquire(int64_t limitMicroseconds) override;
    int32_t Acquire() override { return Acquire(kZNoLimit); }
    void Release() override;
    bool IsLocked() override;
    int32_t AcquireHolds(int32_t n);
    int32_t ReleaseAll();
    int32_t Holds() const { return fHolds; }

private:
    friend class ZCondVar;
    std::atomic<uint32_t> fOwner{0};
    ZSem fSem;
    int32_t fHolds = 0;
};

class ZLockGuard {
public:
    explicit ZLockGuard(ZMutexBase& lock, bool throwIfDisposed = false);
    ~ZLockGuard();
    ZLockGuard(const ZLockGuard&) = delete;
    ZLockGuard& operator=(const ZLockGuard&) = delete;
    int32_t Reacquire();
    void ReleaseOne();
    bool IsOk() const { return fOk; }

private:
    ZMutexBase& fLock;
    int32_t fHolds = 0;
    bool fOk = false;
};

// Locked read-modify-write helpers returning the previous value.
int32_t atomicSwap(std::atomic<int32_t>& word, int32_t value);
int32_t atomicAdd(std::atomic<int32_t>& word, int32_t value);
int32_t atomicAnd(std::atomic<int32_t>& word, int32_t value);
int32_t atomicOr(std::atomic<int32_t>& word, int32_t value);
int32_t atomicXor(std::atomic<int32_t>& word, int32_t value);

#pragma GCC visibility pop
