#pragma once
// The tile codec base: every tile of a slide passes through one of these on its way between
// the stored bytes and 24-bit RGB pixels (three bytes R, G, B per pixel, rows top first and
// without padding unless a stride is given). The image files create one codec per
// compression type (createCodec), set its parameters from the container's tags and code
// block by block. Sizes are ints; results are byte counts, 0 for failure, unless said
// otherwise. A codec has no lock: one thread uses it at a time.
#include <cstdint>

class cMessenger;

class cCodec {
public:
    // printf-style message handler, called as handler(context, format, arguments...).
    using MessageHandler = void (*)(void* context, const char* format, ...);

    // Read directly by the image files ("Codec %d (%s) is not supported").
    int32_t type;        // the compression type the codec reports of itself
    const char* name;    // description text
    const char* version; // version number and build stamp

    // The virtual operations, in their fixed order.
    virtual ~cCodec();
    virtual bool isAvailable();
    virtual int getQuality();
    virtual void setQuality(int quality);
    virtual void* getParamA();
    virtual void setParamA(void* value);
    virtual intptr_t getParamB();
    virtual void setParamB(intptr_t value);
    virtual int getBytesPerPixel();
    virtual void setBytesPerPixel(int bytesPerPixel);
    virtual int getComponents();
    virtual void setComponents(int components);
    virtual bool initialize(int width, int height);
    virtual int compress(uint8_t* dst, const uint8_t* src, int width, int height) = 0;
    // Writes the tables shared by all tiles into `tables` (capacity *tablesLen, written
    // length back) and, when src is given, one tile without them.
    virtual int compressWithTables(uint8_t* tables, int* tablesLen, uint8_t* dst, const uint8_t* src, int width,
                                   int height);
    virtual int compressBlock(uint8_t* dst, const uint8_t* src, int width, int height);
    // Decodes and resamples into the dstWidth x dstHeight rectangle at dst, rows dstStride
    // bytes apart.
    virtual int decompressScaled(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen, int dstStride,
                                 int dstWidth, int dstHeight) = 0;
    // Decodes a block whose size the data gives; *width and *height come back with it.
    virtual int decompressWithSize(uint8_t* dst, const uint8_t* src, int* width, int* height, int srcLen);
    // Decodes a width x height block; dst holds width x 3 x height bytes.
    virtual int decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen) = 0;
    // Loads the shared tables (when given) and then decodes src (when given).
    virtual int decompressWithTables(const uint8_t* tables, int tablesLen, uint8_t* dst, const uint8_t* src, int width,
                                     int height, int srcLen);
    virtual int decompressBlock(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen);
    virtual void setMessageHandler(void* context, MessageHandler handler);

    // The messenger that library messages and refusals are logged to; none: the library's
    // current messenger. The messenger must outlive its use by the codec.
    void setMessenger(cMessenger* messenger) { messenger_ = messenger; }
    cMessenger* messenger() const { return messenger_; }

    // The names the image file model uses for some of the operations above.
    bool isSupported(int width, int height) { return initialize(width, height); }
    int loadTables(const uint8_t* tables, int tablesLen)
    {
        return decompressWithTables(tables, tablesLen, nullptr, nullptr, 0, 0, 0);
    }
    int decompressAnySize(uint8_t* dst, const uint8_t* src, int* width, int* height, int srcLen)
    {
        return decompressWithSize(dst, src, width, height, srcLen);
    }
    // The third parameter: the bytes per decoded pixel.
    int getParamC() { return getBytesPerPixel(); }

    cCodec(const cCodec&) = delete;
    cCodec& operator=(const cCodec&) = delete;

protected:
    cCodec(int32_t type, const char* name, const char* version);

    // Logs "<prefix>format..." through the codec's messenger (or the current one) when it logs.
    void logLine(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));

    cMessenger* messenger_ = nullptr;
};
