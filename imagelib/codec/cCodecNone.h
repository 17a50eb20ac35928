#pragma once
// The raw codec: tiles are stored as the pixels themselves. Also stands for compression
// types without a codec of their own ("unknown", not available).
#include "codec/cRawPixelCodec.h"

class cCodecNone : public cRawPixelCodec {
public:
    cCodecNone();
    // A raw codec that reports `type` and `name` (kept by pointer: a literal or a text that
    // outlives the codec) and answers isAvailable with `available`.
    cCodecNone(int32_t type, const char* name, uint8_t available);
    ~cCodecNone() override;

    bool isAvailable() override;

private:
    uint8_t available_;
};
