#pragma once
// A memory buffer whose block is a mapping of its own, given back to the system on release.
#include "messaging/QvkBufferBase.h"

class QvkVirtualBuffer : public QvkBufferBase {
public:
    explicit QvkVirtualBuffer(iLogger* logger) : QvkBufferBase(logger, "QvkVirtualBuffer") {}
    ~QvkVirtualBuffer() override;

    // A block already held is released first (waiting for its users).
    int32_t Allocate(const uint32_t& size) override;
    int32_t Deallocate() override;
    int32_t Lock(const char* holder) override;
    int32_t Unlock(const char* holder) override;
};
