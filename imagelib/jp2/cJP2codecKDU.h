#pragma once
// The built-in JPEG 2000 engine: codes tiles in process through KDUcodec over its own
// parameter record.
#include "jp2/KDUcodec.h"
#include "jp2/cJP2codec.h"

class cJP2codecKDU : public cJP2codec {
public:
    // Quality 75, colour mode 1, 3 components of 8 bits, 256 x 256 tiles, 5 levels, 1 layer.
    cJP2codecKDU();
    ~cJP2codecKDU() override;

    int getQuality() override { return record_.quality; }
    // Stores 0 to 100; other values are ignored.
    void setQuality(int quality) override;
    int getColourMode() override { return static_cast<int>(record_.paramB); }
    void setColourSpace(int value) override { record_.paramB = value; }
    // bytes per pixel x 8 / components.
    int getBitsPerComponent() override;
    // bytes per pixel := bits x components / 8 when that lies in 1 to 3.
    bool setBitsPerComponent(int bits) override;
    int getComponents() override { return record_.components; }
    // 1 or 3.
    bool setComponents(int components) override;
    bool setTileSize(int width, int height) override;
    int compress(uint8_t* dst, const uint8_t* src, int width, int height) override;
    int decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen) override;
    void setMessageHandler(void* context, MessageHandler handler) override;
    bool decodesReduced() const override { return true; }
    int decompressReduced(uint8_t* dst, size_t capacity, const uint8_t* src, int srcLen, int reduction, int& width,
                          int& height) override;

    // Worker threads of the coding library; 0 (the default): none.
    void setThreads(int threads) { record_.threads = threads < 0 ? 0 : threads; }
    const KDUparams& params() const { return record_; }

private:
    KDUcodec* coder();

    KDUparams record_;
};
