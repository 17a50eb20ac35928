#pragma once
// A memory buffer carved out of the one managed heap of the process: a region laid out as a
// chain of adjacent blocks, each framed by a 20-byte header and an 8-byte footer that carry
// the guard "HEAP". Allocation takes the first free block of at least the size plus 28 bytes
// and splits it; release merges the freed block with its free neighbours and logs the chain.
// Links are 32-bit offsets into the region, so the block arithmetic is the same on any word
// size.
#include "messaging/QvkBufferBase.h"
#include "messaging/QvkLockable.h"

class QvkManagedBuffer : public QvkBufferBase, public QvkLockable {
public:
    static constexpr uint32_t kHeaderBytes = 20;
    static constexpr uint32_t kFooterBytes = 8;
    static constexpr uint32_t kOverhead = kHeaderBytes + kFooterBytes;

    explicit QvkManagedBuffer(iLogger* logger) : QvkBufferBase(logger, "QvkManagedBuffer"), QvkLockable(100) {}
    ~QvkManagedBuffer() override;

    uint8_t* GetData() override;
    const uint8_t* GetData() const override;
    uint32_t GetSize() const override;
    int32_t Allocate(const uint32_t& size) override;
    // Waits for the last user like the other buffers (85 on time-out).
    int32_t Deallocate() override;
    int32_t Lock(const char* holder) override;
    int32_t Unlock(const char* holder) override;

    // Walks the chain, reports bad guards and logs every block: 1, or 89 for a loop or a
    // chain that leaves the region.
    int32_t InternalDumpHeapHeaders();

    // Lays down a fresh managed heap of `bytes` (one free block of bytes - 28), replacing the
    // present one, which no buffer may still hold a block of. False when it cannot.
    static bool LayDownHeap(uint32_t bytes);
};
