#pragma once
// The JPEG 2000 file layer: reads and writes JP2 slide files without handing a whole file to a
// decoder. On reading it walks the JP2 boxes itself, parses the main header of each code
// stream, indexes the tile-parts of every tile (from TLM marker segments, or by stepping from
// SOT to SOT only as far as a requested tile) and builds, for each requested tile, a small
// self-contained code stream that an engine (cJP2codec) decodes. One file may hold a sequence
// of images, each a JP2 header box, XML boxes and one code-stream box. A large image stored
// as one single tile is read in region mode through dKDUReadROI instead, its resolution levels
// taking the place of the image sequence. A tiled image can be read at a reduced resolution
// level too: each tile is then decoded at that level only, never at full size and scaled down.
//
// On writing, each image is cut into tiles that the engine compresses one by one; the main
// header of the first tile's code stream describes the whole image, the tile-parts follow it,
// and TLM segments index them.
//
// File positions and box lengths are 64-bit; a single read (and so a tile-part) stays below
// 2^32 - 1 bytes. Everything read from a file is checked against the file and sane limits
// before it is used; a malformed file is refused with a message, never a crash.
//
// Reports go through message() and error(): "libjp2: " and the text, to the process-wide
// hooks, or to the object's own messenger when one is set. An object has no lock: one caller
// at a time works on one file.
#include "jp2/cJP2codec.h"

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class cMessenger;
class dKDUReadROI;

class JP2 : public cJP2engineHost {
public:
    // A report hook: (context, text).
    using Hook = void (*)(void* context, const char* text);

    static constexpr int kVersionMajor = 2;
    static constexpr int kVersionMinor = 11;
    // The auxiliary image kind of the "iSth" box (the slide-image blob).
    static constexpr int kAuxSlideImage = 4;
    // A code stream has at most this many tiles (the 16-bit tile index of SOT).
    static constexpr int kMaxTiles = 65535;
    // Boxes held in memory whole (JP2 header, XML, slide image) are refused above this size.
    static constexpr uint64_t kMaxBoxInMemory = 256ull << 20;
    // The kept main-header segments of one code stream.
    static constexpr size_t kMaxMainHeader = 16u << 20;
    // Most TLM entries in one segment whose length still fits 16 bits: 6 x 10921 + 4 = 65530.
    static constexpr int kTlmEntriesPerSegment = 10921;

    // ---- Process-wide ----
    // The hooks; both default to the library's messenger hooks with context 0 (the messenger
    // that logged last). A null function silences that channel.
    static void setMessageHook(void* context, Hook function);
    static void setErrorHook(void* context, Hook function);
    // "libjp2 2.11".
    static const char* getVersion();
    // The engine table's name of index 1 to 6, else null.
    static const char* engineName(int index);

    // ---- Opening and closing ----
    // Opens a file for reading: checks the signature and file type boxes, reads image 0 and
    // switches to region mode where it applies. Null on failure (reported).
    static JP2* open(const char* path);
    // Creates (or truncates) a file for writing with its signature and file type boxes; the
    // first image is pending. Null on failure (reported).
    static JP2* create(const char* path);
    // Finishes an image in progress, logs "'<path>' closed" and deletes the object.
    static void close(JP2* jp2);
    // Deletes the object: closes the file, frees everything; nothing is finished.
    static void release(JP2* jp2);

    ~JP2() override;
    JP2(const JP2&) = delete;
    JP2& operator=(const JP2&) = delete;

    // Reports of this object go to this messenger (errors as code 0) instead of the hooks;
    // null: the hooks again. The messenger must outlive its use by the object.
    void setMessenger(cMessenger* messenger) { messenger_ = messenger; }
    cMessenger* messenger() const { return messenger_; }

    // ---- Reading ----
    // Makes image n current; in region mode, resolution level n.
    bool setImage(int n);
    // Makes resolution level n of the current image current (0: full resolution; each level
    // halves both sides, rounded down): in region mode as setImage does; for a tiled image
    // when its engine decodes reduced levels, n is within the code stream's decomposition
    // levels and every tile side divides by 2^n (so the level has a regular tile grid). False,
    // with nothing changed, otherwise.
    bool setLevelReduction(int n);
    // Whether setLevelReduction (n) would succeed; reports nothing.
    bool levelReductionPossible(int n);
    int getLevelReduction() const { return levelReduction_; }
    // Input file: makes the next image current; false when there is none or it cannot be
    // read. Output file: finishes the image in progress and makes the next one pending.
    bool nextImage();

    int getWidth() const;  // at the current level
    int getHeight() const;
    int getTileWidth() const;  // at the current level
    int getTileHeight() const;
    int getComponents() const { return components_; }
    int getBitsPerComponent() const { return bitsPerComponent_; }
    int getTilesAcross() const;
    int getTilesDown() const;
    int getLevelCount() const { return levelCount_; }
    // Decomposition levels + 1.
    int getResolutionCount() const { return decompositionLevels_ + 1; }
    bool isROIMode() const { return roi_ != nullptr; }
    int getImageIndex() const { return imageIndex_; }
    float getResolution() const { return resolution_; }
    int getColourSpace() const { return colourSpace_; }
    int getQuality() const { return quality_; }

    // The XML text of the current image (its last XML box), or null.
    const char* getXmlBox() const { return hasXml_ ? xml_.c_str() : nullptr; }
    int getICCProfileSize() const { return static_cast<int>(icc_.size()); }
    // Copies the profile into buffer (which holds getICCProfileSize() bytes); its size.
    int getICCProfile(uint8_t* buffer) const;
    bool hasAuxImage(int kind) const;
    // The payload: handed over (take: the object forgets it) or copied.
    bool getAuxImage(int kind, std::vector<uint8_t>& data, bool take);
    // Seeks to the end of the file; its size.
    float fileSize();

    // Makes sure every part of the tile is indexed.
    bool findTile(int col, int row);
    // The byte length of the tile's indexed parts; 0 for an index that is not valid or a tile
    // not fully indexed.
    int getTileLen(int index);
    // Writes the single-tile code stream of the tile into buffer; its length, or -1.
    int readTile(int col, int row, uint8_t* buffer, int size);
    // The length readTile would need for the tile (indexing it first), or -1.
    int getTileStreamLength(int col, int row);
    // Decodes the tile (clipped at the image's edges) into buffer, rows packed at the clipped
    // width; the byte count of the pixels, or -1. When size is above 0 it is the buffer's
    // capacity and a tile that would not fit is refused.
    int decompressTile(int col, int row, uint8_t* buffer, int size);
    // Region mode only: decodes tiles c0 to c1 across and r0 to r1 down in one pass into buffer
    // (rows packed at the range's clipped width, returned in `width` and `height`); the byte
    // count, or -1 (and nothing decoded) outside region mode or after an error.
    int decompressTileRange(int c0, int r0, int c1, int r1, uint8_t* buffer, int64_t size, int& width, int& height);
    // Threads the region reader's decodes may use (0: the caller's own only).
    void setRegionThreads(int threads);

    // What the object has decoded since it was opened: tiles (virtual tiles in region mode)
    // and their pixels at the level they were decoded at. Logged when the object is closed.
    struct DecodeStatistics {
        uint64_t tiles = 0;
        uint64_t pixels = 0;
        uint64_t passes = 0; // decoding passes: one per tile, or one per range of tiles
    };
    const DecodeStatistics& decodeStatistics() const { return statistics_; }

    // ---- Writing (while an image is pending; ignored otherwise) ----
    void setWidth(int value);
    void setHeight(int value);
    void setTileWidth(int value);
    void setTileHeight(int value);
    void setComponents(int value);
    void setBitsPerComponent(int value);
    void setQuality(int value);
    void setResolution(float value);  // grid points per metre
    void setColourSpace(int value);   // the enumerated colour space
    void setICCProfile(const uint8_t* bytes, int size);
    void setLevelCount(int value);    // kept for getLevelCount, written to no box
    // While an image is pending or in progress; null removes the text. A text set while the
    // image is in progress goes into the XML box written behind its code stream.
    void setXmlBox(const char* text);
    // The tile size rule: powers of two (or the image's side when smaller), doubled until the
    // image has at most 65534 tiles.
    static void chooseTileSize(int imageWidth, int imageHeight, int& tileWidth, int& tileHeight);
    // Compresses one tile (rows packed at the edge-clipped tile width) and writes it; the
    // tile-part's byte count, or -1. pixelBytes only appears in the failure message.
    int compressTile(int col, int row, const uint8_t* pixels, int pixelBytes);
    // Writes a tile already compressed into a single-tile code stream (the buffer's SIZ and
    // SOT fields may be altered); the tile-part's byte count, or -1.
    int writeTile(int col, int row, uint8_t* stream, int length);
    // The engine table index of the selected (or default) engine.
    int getEngine() const { return engineIndex(); }
    int getImagesWritten() const { return imagesWritten_; }
    int getTilesWritten() const { return tilesWritten_; }

    // ---- Reports ----
    void message(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // printf-style adapters with the object as context, handed to engines and the region
    // reader.
    static void engineMessage(void* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void engineError(void* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The text of the last error (prefix included), or "".
    const char* lastError() const { return lastError_.c_str(); }

protected:
    // The engine's configuration comes from the image description.
    int engineTileWidth() const override { return tileWidth_; }
    int engineTileHeight() const override { return tileHeight_; }
    int engineComponents() const override { return components_; }
    int engineBitsPerComponent() const override { return bitsPerComponent_; }
    int engineQuality() const override { return quality_; }
    cJP2codec::MessageHandler engineMessageHandler() const override { return &JP2::engineMessage; }
    void engineLog(const char* text) override;

private:
    struct TilePart {
        uint64_t offset = 0; // from the first tile-part of the code stream
        uint32_t length = 0;
    };

    JP2();
    void init();
    void freeImageData();
    void vreport(bool isError, const char* format, va_list args);

    // File access.
    bool readAt(uint64_t position, void* buffer, uint64_t length);
    bool writeAt(const void* bytes, uint64_t position, uint64_t length);
    uint64_t readBoxHeader(uint64_t& position, char type[5]);
    bool readWholeBox(uint64_t start, uint64_t length, std::vector<uint8_t>& box);

    // Reading.
    bool readImage(int index, uint64_t position);
    bool readHeaderBox(const std::vector<uint8_t>& content, uint64_t boxLength);
    bool readCodeStreamHeader(uint64_t start, uint64_t length);
    bool allocTilePartTable();
    bool recordPart(int tile, uint64_t offset, uint32_t length, const char* overflowText);
    bool tileLength(int index, uint64_t& length);
    bool buildTileStream(int col, int row, uint8_t* buffer, int64_t size, int64_t& length);
    bool roiModeSwitch();
    // The tile grid at the current level, and the code stream's own (full-resolution) grid
    // that tile indices, tile-parts and single-tile code streams belong to.
    int clippedTileWidth(int col) const;
    int clippedTileHeight(int row) const;
    int streamTilesAcross() const;
    int streamTilesDown() const;
    int streamTileWidth(int col) const;
    int streamTileHeight(int row) const;
    int decodeReducedTile(int col, int row, const uint8_t* stream, int64_t length, uint8_t* buffer, int size);

    // Writing.
    bool startImage(const uint8_t* stream, int length);
    bool finishImage();
    bool writeBoxHeader(uint8_t* header, uint64_t& position, const char* type, uint64_t length, bool longForm);

    // The file.
    std::string path_;
    int fd_ = -1;
    uint64_t fileSize_ = 0;
    bool openForInput_ = false;
    bool imagePending_ = false;
    bool imageInProgress_ = false;
    int imagesWritten_ = 0;
    uint64_t firstImagePosition_ = 0;
    int lastHeaderLength_ = 8;
    cMessenger* messenger_ = nullptr;
    std::string lastError_;

    // The current image.
    std::unique_ptr<dKDUReadROI> roi_;
    int decompositionLevels_ = 0;
    int levelReduction_ = 0;
    int imageIndex_ = 0;
    uint64_t imagePosition_ = 0;
    uint64_t nextImagePosition_ = 0;
    int partsPerTile_ = 1;
    std::vector<TilePart> parts_;       // tile count x parts per tile
    std::vector<uint8_t> partCounts_;   // per tile
    uint64_t firstTilePart_ = 0;
    uint64_t indexedLength_ = 0;
    uint64_t codeStreamEnd_ = 0;        // where the EOC marker starts
    uint8_t cod_[14] = {};
    uint8_t precincts_[34] = {};
    bool hasPrecincts_ = false;
    bool gridAtOrigin_ = false;         // image and tile origins of SIZ are all 0
    int auxKind_ = -1;
    std::vector<uint8_t> auxPayload_;
    bool hasAux_ = false;
    int levelCount_ = 0;
    int tileWidth_ = 512;
    int tileHeight_ = 512;
    int components_ = 3;
    int bitsPerComponent_ = 8;
    float resolution_ = 1000000.0f;
    int colourSpace_ = 16;
    int quality_ = 70;
    std::vector<uint8_t> icc_;
    std::vector<uint8_t> mainHeader_;   // SIZ first, then the kept segments
    std::string xml_;
    bool hasXml_ = false;
    int tileCount_ = 0;                 // reading: tiles of the code stream
    int width_ = 0;
    int height_ = 0;
    DecodeStatistics statistics_;

    // Writing.
    uint64_t codeStreamBoxPosition_ = 0;
    int tlmSegments_ = 0;
    uint64_t tlmPositions_[10] = {};
    std::vector<uint8_t> tileTable_;    // 6 bytes per tile written
    uint64_t writePosition_ = 0;
    int tilesWritten_ = 0;
    int tilesInImage_ = 0;              // tiles across x tiles down of the image being written
    std::vector<uint8_t> headerMarkers_; // the image's kept main-header segments (writing)
};

// Closes a JP2 object (finishing an output image) when the owner lets go of it.
struct JP2Closer {
    void operator()(JP2* jp2) const { JP2::close(jp2); }
};
using JP2Ptr = std::unique_ptr<JP2, JP2Closer>;
