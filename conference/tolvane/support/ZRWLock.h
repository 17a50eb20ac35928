#pragma once
// Reader/writer lock preferring writers: a new reader waits as soon as a writer waits,
// unless it already holds a read (nested reads never wait). Waiting readers are admitted as
// one group; the write holder may take reads, which deepen its write hold.
#include <cstdint>
#include <mutex>
#include <vector>

#include "conference/tolvane/support/ZMutex.h"

// The module exports this library for the programs that load it (see CMakeLists.txt).
#pragma GCC visibility push(default)

class ZRWLock {
public:
    explicit ZRWLock(const char* name = nullptr);
    ZRWLock(const ZRWLock&) = delete;
    ZRWLock& operator=(const ZRWLock&) = delete;
    void SetName(const char* name);

    class Read : public ZMutexBase {
    public:
        explicit Read(ZRWLock& owner) : fOwner(owner) {}
        int32_t Acquire(int64_t) override { return fOwner.AcquireRead(); }
        int32_t Acquire() override { return fOwner.AcquireRead(); }
        void Release() override { fOwner.ReleaseAny(); }
        bool IsLocked() override { return fOwner.HoldsRead(); }

    private:
        ZRWLock& fOwner;
    };
    class Write : public ZMutexBase {
    public:
        explicit Write(ZRWLock& owner) : fOwner(owner) {}
        int32_t Acquire(int64_t limit) override { return fOwner.AcquireWrite(limit); }
        int32_t Acquire() override { return fOwner.AcquireWrite(kZNoLimit); }
        void Release() override { fOwner.ReleaseAny(); }
        bool IsLocked() override { return fOwner.HoldsWrite(); }

    private:
        ZRWLock& fOwner;
    };

    int32_t WaitingWriters();
    int32_t ReaderHolds();

private:
    int32_t AcquireRead();
    int32_t AcquireWrite(int64_t limit);
    void ReleaseAny();
    bool HoldsRead();
    bool HoldsWrite();

    std::mutex fMutex_Structure;
    ZSem fSem_Access{1, "ZRWLock::fSem_Access"};
    ZSem fSem_SubsequentReaders{0, "ZRWLock::fSem_SubsequentReaders"};
    int32_t fWaitingWriters = 0;
    int32_t fWriterHolds = 0;
    uint32_t fWriterThread = 0;
    int32_t fWaitingReaders = 0;
    int32_t fReaderHolds = 0;
    std::vector<uint32_t> fReaderThreads;

public:
    Read fRead{*this};
    Write fWrite{*this};
};

#pragma GCC visibility pop
