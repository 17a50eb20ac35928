#pragma once
// The JPEG 2000 tile codec that hands the work to the Jentova library, bound by name once per
// process (the codecs' own binding). It serves compression type 3 (and the private TIFF
// compression 33003). Without the library, or when the library cannot start its imaging
// engine, the codec is not available and every coding operation returns 0; the image files
// then refuse such images.
#include "codec/cCodec.h"
#include "jentova/Jentova.h"

#include <string>

class JentovaModule;
struct JentovaFunctions;

class cCodecMJ2K : public cCodec {
public:
    // Binds the codecs' process-wide Jentova binding.
    explicit cCodecMJ2K(int32_t type);
    // Binds through the given binding (tests use their own).
    cCodecMJ2K(int32_t type, JentovaModule& binding);
    ~cCodecMJ2K() override;

    // Available and the library offers JPEG 2000.
    bool isAvailable() override;
    int getQuality() override { return record_.quality; }
    // Stores 0 to 100; other values are ignored.
    void setQuality(int quality) override;
    void* getParamA() override { return paramA_; }
    void setParamA(void* value) override { paramA_ = value; }
    // The colour mode: below 2 luminance with halved chrominance, from 2 on full RGB. The
    // library's decompress overwrites it from the code stream.
    intptr_t getParamB() override { return record_.colourForm; }
    void setParamB(intptr_t value) override { record_.colourForm = static_cast<int32_t>(value); }
    bool initialize(int width, int height) override;
    int compress(uint8_t* dst, const uint8_t* src, int width, int height) override;
    int decompressScaled(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen, int dstStride,
                         int dstWidth, int dstHeight) override;
    // dst holds width x height x 3 bytes.
    int decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen) override;
    void setMessageHandler(void* context, MessageHandler handler) override;

    // construct succeeded for this codec.
    bool constructed() const { return record_.available != 0; }
    const JentovaContext& record() const { return record_; }

private:
    void start(JentovaModule& binding);

    JentovaContext record_{};
    void* paramA_ = nullptr;
    const JentovaFunctions* library_ = nullptr;
    std::string name_;
    std::string version_;
};
