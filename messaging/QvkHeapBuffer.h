#pragma once
// A memory buffer whose block comes from the heap: the kind the message image makes as a
// working copy of a region.
#include "messaging/QvkBufferBase.h"

class QvkHeapBuffer : public QvkBufferBase {
public:
    explicit QvkHeapBuffer(iLogger* logger) : QvkBufferBase(logger, "QvkHeapBuffer") {}
    ~QvkHeapBuffer() override;

    // A block already held is released first (waiting for its users).
    int32_t Allocate(const uint32_t& size) override;
    int32_t Deallocate() override;
    int32_t Lock(const char* holder) override;
    int32_t Unlock(const char* holder) override;
};
