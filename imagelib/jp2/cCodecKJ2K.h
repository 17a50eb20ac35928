#pragma once
// The in-process JPEG 2000 tile codec: codes slide tiles as single JPEG 2000 code streams
// through KDUcodec. It serves the compression types 5 and 12 (and the private TIFF
// compression 33005).
#include "codec/cCodec.h"
#include "jp2/KDUcodec.h"

class cCodecKJ2K : public cCodec {
public:
    // Type 5, quality 75, 3 components of 8 bits, 256 x 256 tiles, 5 levels, 1 layer.
    cCodecKJ2K();
    ~cCodecKJ2K() override;

    int getQuality() override { return record_.quality; }
    // Stores 0 to 100; other values are ignored.
    void setQuality(int quality) override;
    void* getParamA() override { return reinterpret_cast<void*>(record_.paramA); }
    void setParamA(void* value) override { record_.paramA = reinterpret_cast<intptr_t>(value); }
    int getBytesPerPixel() override { return record_.bytesPerPixel; }
    void setBytesPerPixel(int bytesPerPixel) override { record_.bytesPerPixel = bytesPerPixel; }
    int getComponents() override { return record_.components; }
    void setComponents(int components) override { record_.components = components; }
    // Stores the tile size (the byte budget of a tile); true.
    bool initialize(int width, int height) override;
    // The code stream length, 0 on failure. dst holds tile width x tile height x bytes per
    // pixel of the configured tile.
    int compress(uint8_t* dst, const uint8_t* src, int width, int height) override;
    int decompressScaled(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen, int dstStride,
                         int dstWidth, int dstHeight) override;
    // Decodes a stream whose size the data gives into dst, which holds *width x *height pixels
    // (the configured tile when either is 0 or less); the size comes back.
    int decompressWithSize(uint8_t* dst, const uint8_t* src, int* width, int* height, int srcLen) override;
    // dst holds width x height pixels of bytes per pixel bytes; a stream that would not fit is
    // refused.
    int decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen) override;
    // The coder's errors go to this handler; without one they are logged through the codec's
    // messenger.
    void setMessageHandler(void* context, MessageHandler handler) override;

    const KDUparams& params() const { return record_; }

private:
    KDUcodec* coder();
    static void forward(void* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

    KDUparams record_;
    void* userContext_ = nullptr;
    MessageHandler userHandler_ = nullptr;
};
