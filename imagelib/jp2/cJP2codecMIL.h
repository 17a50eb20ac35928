#pragma once
// The JPEG 2000 engine that hands the work to the Jentova library. Its record is the
// library's context record; the library is bound by name when the first engine is made.
// When the library is missing, lacks one of its exports, or cannot start its imaging engine,
// the engine is not available and every coding operation returns 0.
#include "jentova/Jentova.h"
#include "jp2/cJP2codec.h"

class JentovaModule;
struct JentovaFunctions;

class cJP2codecMIL : public cJP2codec {
public:
    // Binds the engines' process-wide Jentova binding.
    cJP2codecMIL();
    // Binds through the given binding (tests use their own).
    explicit cJP2codecMIL(JentovaModule& binding);
    ~cJP2codecMIL() override;

    // The library's construct succeeded for this engine.
    bool isAvailable() const { return record_.available != 0; }

    int getQuality() override { return record_.quality; }
    void setQuality(int quality) override;
    int getColourMode() override { return record_.colourForm; }
    // Colour mode 2 for colour space 18, 1 for 19, 0 for anything else.
    void setColourSpace(int value) override;
    int getBitsPerComponent() override { return 8; }
    bool setBitsPerComponent(int bits) override { return bits == 8; }
    int getComponents() override { return 3; }
    bool setComponents(int components) override { return components == 3; }
    bool setTileSize(int width, int height) override;
    int compress(uint8_t* dst, const uint8_t* src, int width, int height) override;
    int decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen) override;
    void setMessageHandler(void* context, MessageHandler handler) override;

    const JentovaContext& record() const { return record_; }

private:
    void start(JentovaModule& binding);

    JentovaContext record_{};
    const JentovaFunctions* library_ = nullptr;
};
