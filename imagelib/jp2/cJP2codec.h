#pragma once
// The JPEG 2000 engines of the file layer. The file layer never codes a tile itself: it hands
// each tile, as a single-tile code stream or as pixels, to an engine, an object of a class
// derived from cJP2codec. Two engines exist: cJP2codecKDU codes in process through KDUcodec;
// cJP2codecMIL hands the work to the separate library Jentova, bound by name at run time.
// A process-wide table jp2Engines names the engines by index; selectJP2codec gives a file
// object (a cJP2engineHost) a new engine and configures it from the object's image
// description.
#include <cstdint>
#include <memory>
#include <string>

class cJP2codec {
public:
    // printf-style handler, called as handler(context, format, arguments...).
    using MessageHandler = void (*)(void* context, const char* format, ...);

    // The virtual operations, in their fixed order. Pixels are packed rows of width x bytes
    // per pixel, top row first.
    virtual ~cJP2codec();
    virtual int getQuality() = 0;
    virtual void setQuality(int quality) = 0;
    virtual int getColourMode();
    virtual void setColourSpace(int value);
    virtual int getBitsPerComponent() = 0;
    virtual bool setBitsPerComponent(int bits) = 0;
    virtual int getComponents() = 0;
    virtual bool setComponents(int components) = 0;
    virtual bool setTileSize(int width, int height) = 0;
    // The length of the code stream written to dst, 0 or below on failure. dst holds
    // components x bits / 8 x tile width x tile height bytes of the configured tile.
    virtual int compress(uint8_t* dst, const uint8_t* src, int width, int height) = 0;
    // The number of pixel bytes written, 0 or below on failure. dst holds width x height
    // pixels of the configured size.
    virtual int decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen) = 0;
    virtual void setMessageHandler(void* context, MessageHandler handler);
    // Whether decompressReduced works: an engine that cannot decode a reduced resolution level
    // says so, and its files are read at full resolution only.
    virtual bool decodesReduced() const;
    // Decodes resolution level `reduction` (each level halves both sides) of a single-tile code
    // stream into dst, which holds `capacity` bytes; rows packed at the decoded width, which
    // with the height is written out. The number of pixel bytes written, 0 or below on failure
    // (a level that would not fit is refused before decoding). Base: 0.
    virtual int decompressReduced(uint8_t* dst, size_t capacity, const uint8_t* src, int srcLen, int reduction,
                                  int& width, int& height);

    // Built at construction: "JPEG2000 - KDU v1.00", or the MIL library's name and version.
    const char* description() const { return description_.c_str(); }

    cJP2codec(const cJP2codec&) = delete;
    cJP2codec& operator=(const cJP2codec&) = delete;

protected:
    cJP2codec() = default;
    std::string description_;
};

// The engine table, by index; index 0 is an empty entry. "available" is a fixed property of
// the table, not a test of the machine.
struct JP2EngineEntry {
    const char* name;
    bool available;
};
constexpr int kJP2EngineCount = 7;
constexpr int kJP2EngineKakadu = 1;
constexpr int kJP2EngineMIL = 2;
extern const JP2EngineEntry jp2Engines[kJP2EngineCount];

// A new engine of the table index (1 or 2), or null for other indices or without memory.
std::unique_ptr<cJP2codec> createJP2engine(int index);

// What engine selection needs of the object that owns an engine (the JPEG 2000 file object):
// the engine slot, the image description the engine is configured from, where the engine's
// messages go and where the selection logs.
class cJP2engineHost {
public:
    virtual ~cJP2engineHost();

    // The index into jp2Engines of the selected engine; 1 before any selection.
    int engineIndex() const { return engineIndex_; }
    // The selected engine, owned; null until one is selected.
    cJP2codec* engine() const { return engine_.get(); }
    // Deletes the engine (the object's release).
    void releaseEngine() { engine_.reset(); }

    // Hands the tile width and height, components, bits per component and quality to the
    // engine, in that order; false when there is no engine or a step fails (the quality's
    // outcome is not looked at).
    bool configureEngine();

    // The automatic selection at the first tile operation: when there is no engine and the
    // table marks index 1 available, engine 1 is created, logged, given the message handler
    // and configured. False without an engine afterwards or when the configuration failed.
    bool ensureEngine();

    // The image description the engine is configured from.
    virtual int engineTileWidth() const = 0;
    virtual int engineTileHeight() const = 0;
    virtual int engineComponents() const = 0;
    virtual int engineBitsPerComponent() const = 0;
    virtual int engineQuality() const = 0;
    // The handler installed in every new engine, called with engineMessageContext(): by
    // default this host object (a derived class whose handler expects another address
    // overrides it).
    virtual cJP2codec::MessageHandler engineMessageHandler() const = 0;
    virtual void* engineMessageContext() { return this; }
    // A line of the selection's log ("1:Kakadu JPEG2000 codec selected").
    virtual void engineLog(const char* text) = 0;

private:
    friend bool selectJP2codec(cJP2engineHost* jp2, int index);
    bool install(int index, std::unique_ptr<cJP2codec> engine);

    int engineIndex_ = kJP2EngineKakadu;
    std::unique_ptr<cJP2codec> engine_;
};

// Gives jp2 the engine of that index, configured. False, with nothing changed, for an index
// outside 1 to 6 or one the table marks unavailable. When the MIL engine is asked for but the
// Jentova library is missing (or cannot start), the engine is still selected and logged, but
// its configuration fails: false, and it stays the object's engine, coding nothing.
bool selectJP2codec(cJP2engineHost* jp2, int index);
