#pragma once
// One open slide image: the abstract base of local and remote slide files. It holds the whole
// description of the slide in one flat model (properties, the pyramid of layers and levels with
// one tile codec per level entry, tile maps of tile folders, seams, fused members, thumbnail,
// macro and label pictures, ICC profile and the information record) and defines the operations
// through which the image access client and the open-file cache use every kind of slide.
//
// Failures are results (false, 0, -1, null or an empty optional), reported to the messenger of
// the caller's cClientContext; nothing is thrown.
#include "base/cLock.h"
#include "base/cString.h"
#include "base/cXmlNode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct cClientContext;
class cRemoteConnection;
class cCodec;
class cKov;
class cImageFileCache;

// One focal plane (z) of the slide.
struct cImageLayer {
    int zoff = 0;       // z offset of the plane, in the units of the record
    int depth = 0;
    int firstLevel = 0; // level entry of the layer's first (base) level
    int levelCount = 0; // levels of the layer
};

// One pyramid level of one layer: a level entry of the ring.
struct cImageLevel {
    int width = 0;  // size of the level in its own pixels
    int height = 0;
    int xoff = 0;   // offset of the level's origin, in its own pixels
    int yoff = 0;
    int tileWidth = 0;
    int tileHeight = 0;
    int untiled = 0;     // 0 for a tiled level, else the rows per strip of a stripped level
    int tilesAcross = 0; // ceil(width / tileWidth)
    int tilesDown = 0;   // ceil(height / tileHeight)
    int reserved = 0;    // reader-defined
    double zoom = 0.0;   // downsampling factor against the base level (1.0 for the base)
    int bitsPerSample = 0;
    int samplesPerPixel = 0;

    // The pixels of tile (column, row) that lie inside the level, at most a tile each way.
    int usedTileWidth(int column) const
    {
        return int(std::clamp<int64_t>(int64_t(width) - int64_t(column) * tileWidth, 0, tileWidth));
    }
    int usedTileHeight(int row) const
    {
        return int(std::clamp<int64_t>(int64_t(height) - int64_t(row) * tileHeight, 0, tileHeight));
    }
};

// The thumbnail, macro or label picture.
struct cAuxImage {
    int fileNumber = 0; // the level entry whose file holds the picture (reader-defined)
    // The picture's source as the readers keep it: a positive TIFF directory or JPEG 2000 image
    // number inside the file, 0 for none, or a negative side-file kind.
    int present = 0;
    int width = 0; // the picture counts as present when its width is not 0
    int height = 0;
    double zoom = 1.0; // thumbnail only: base-level pixels per thumbnail pixel
    std::unique_ptr<uint8_t[]> pixels; // width x height x 3 bytes of RGB, rows top first

    bool isPresent() const { return width != 0; }
    void reset(double defaultZoom);
};

// One member image of a fused image.
struct cFusedMember {
    // Deletes a member's client; stored with the client by whoever creates it, because this
    // library cannot delete an image access client itself.
    using ClientDeleter = void (*)(cKov* client);

    cFusedMember() = default;
    ~cFusedMember();
    cFusedMember(const cFusedMember&) = delete;
    cFusedMember& operator=(const cFusedMember&) = delete;

    // Deletes the client (through its deleter) and gives every field its default again.
    void reset();
    // Takes a client over, deleting any client held before.
    void setClient(cKov* newClient, ClientDeleter deleter);

    cKov* client = nullptr; // owned; deleted through deleteClient
    ClientDeleter deleteClient = nullptr;
    cString path;     // the member's location as opened
    cString name;     // display name
    int imageId = 0;  // the number after "@" of an image-server image number
    cString dye;
    cString infoText; // the member's description lines for the fused image
    int falseHue = -1;
    bool visible = true;
    int brightness = 0;
    int contrast = 0;
    double gamma = 1.0;
    int lowClip = 0;
    int highClip = 256;
    int offsetX = 0;
    int offsetY = 0;
    bool isReference = false;
    bool reservedFlag = false;
    double scale = 1.0; // member microns per pixel / reference member's, to four decimals
};

// What the file keeps beside the model: its location, one codec per level entry and the block
// callback.
struct cImageFileState {
    cImageFileState();
    ~cImageFileState();
    cImageFileState(const cImageFileState&) = delete;
    cImageFileState& operator=(const cImageFileState&) = delete;

    cRemoteConnection* connection = nullptr; // not owned; its path is the slide's location
    std::array<std::unique_ptr<cCodec>, 1000> codecs;
    void* callbackObject = nullptr;
    void* callbackData = nullptr;
    // Numbers of records and INI files are always read with C-locale helpers, so the process
    // locale is never switched; the names are kept for the log and for callers that ask.
    cString userNumericLocale;
    const char* parseNumericLocale = "English_United States.1252";
    // Receives extra decoded blocks; see cImageFile::BlockCallback.
    bool (*blockCallback)(void* object, void* data, int levelEntry, int column, int row,
                          uint8_t* pixels, int size) = nullptr;
    // Guards the description that another object of the slide copies when it takes the slide
    // over (reopen): the object's own calls change it only under this lock, and never hold the
    // lock while they read a file or wait for a server.
    mutable cLock descriptionLock;
};

class cImageFile {
public:
    static constexpr int kMaxLayers = 100;
    static constexpr int kMaxLevelEntries = 1000;
    static constexpr int kMaxTileMaps = 100;
    static constexpr int kMaxSeams = 1000;
    static constexpr int kMaxFusedMembers = 12;
    // Fused sets may list fused sets down to this depth; deeper is refused (kFusedTooDeep).
    static constexpr int kMaxFusedNesting = 8;
    static constexpr int kFusedTooDeep = 193;
    // The tile cache keeps the thumbnail under this level entry.
    static constexpr int kThumbnailEntry = 1000;
    // Error code of every operation a class does not support.
    static constexpr int kUnsupported = 230;

    // Receives a block that a reader decoded beside the one asked for: (object, data, level
    // entry, column, row, pixels, size in bytes). The pixels were allocated with new[]; on true
    // the function has taken them over (free with delete[]), on false the reader frees them.
    using BlockCallback = bool (*)(void* object, void* data, int levelEntry, int column, int row,
                                   uint8_t* pixels, int size);
    // Progress of move and copy: (caller value, percentage done or the negated errno of a
    // failed file operation).
    using ProgressCallback = void (*)(intptr_t callerValue, int32_t progress);
    // Creates a slide object of one class for a parsed location (null when out of memory).
    using Constructor = cImageFile* (*)(cRemoteConnection* connection);

    // The connection is not owned; it must outlive the object.
    explicit cImageFile(cRemoteConnection* connection);
    virtual ~cImageFile();
    cImageFile(const cImageFile&) = delete;
    cImageFile& operator=(const cImageFile&) = delete;

    // The factory: a remote file when the connection's `remote` flag is set, else a local one.
    // It neither opens nor connects. The classes are installed with the constructors below
    // (the local library cannot be linked from here); until one is installed the factory gives
    // a file whose operations all fail with error 230 "unsupported <operation>".
    static std::unique_ptr<cImageFile> create(cRemoteConnection* connection);
    static void setLocalConstructor(Constructor constructor);
    static void setRemoteConstructor(Constructor constructor);

    // ---- Virtual operations, in slot order. ----
    virtual void reserved(intptr_t value);
    // Reads the slide's structure into the model; true when it describes a readable image.
    virtual bool open(cClientContext& context, bool folderAllowed) = 0;
    // Makes this object a second handle of a slide that `other` (same class) holds open.
    virtual bool reopen(cClientContext& context, cImageFile& other) = 0;
    // Frees everything the model allocated and resets it; harmless when repeated.
    virtual void close();
    virtual bool rename(cClientContext& context, const char* newPath);
    virtual bool move(cClientContext& context, const char* destination, intptr_t callerValue,
                      ProgressCallback progress);
    virtual bool copy(cClientContext& context, const char* destination, intptr_t callerValue,
                      ProgressCallback progress);
    // Base: closes, answers false.
    virtual bool remove(cClientContext& context);
    // The path of the file's connection; the text belongs to the object.
    virtual const char* getPath(cClientContext& context);
    // Writes each output that is not null.
    virtual bool getInfo(cClientContext& context, int* width, int* height, int* depth,
                         int* tileWidth, int* tileHeight, float* fileSize, int* compType,
                         int* compQuality, cString* codec, bool* hasThumbnail, bool* hasMacro,
                         bool* hasLabel, cString* title, cString* description) = 0;
    // A new buffer of 24-bit RGB pixels with its size (width and height in: the size asked for).
    virtual bool getThumbnail(cClientContext& context, std::unique_ptr<uint8_t[]>& pixels,
                              int& width, int& height) = 0;
    virtual bool getMacro(cClientContext& context, std::unique_ptr<uint8_t[]>& pixels, int& width,
                          int& height) = 0;
    virtual bool getLabel(cClientContext& context, std::unique_ptr<uint8_t[]>& pixels, int& width,
                          int& height) = 0;
    virtual bool setTitle(cClientContext& context, const char* title);
    // The decoded pixels of one block of a level entry (new[] buffer) and its size in bytes.
    virtual bool getBlock(cClientContext& context, int levelEntry, int column, int row,
                          std::unique_ptr<uint8_t[]>& pixels, int& size) = 0;
    // Receives one block of a range read: its place and its pixels as getBlock gives them.
    using BlockSink = std::function<void(int column, int row, std::unique_ptr<uint8_t[]>& pixels, int size)>;
    // True when blocks of the level entry are cheaper read as a range than one by one (one
    // decoding pass has a large fixed cost), which getBlockRange then does.
    virtual bool readsBlockRanges(int levelEntry) const;
    // Decodes the blocks of columns c0 to c1 and rows r0 to r1 of a level entry in one pass,
    // using up to `threads` threads, and hands each to `sink`. False (reported) when the range
    // could not be read; blocks already handed over stay valid.
    virtual bool getBlockRange(cClientContext& context, int levelEntry, int c0, int r0, int c1, int r1,
                               int threads, const BlockSink& sink);
    // Stores the three in the state (not overridden).
    void setBlockCallback(void* object, void* data, BlockCallback function);
    // Holds the object's description still until the result goes: its users' calls change it
    // (a level handle opened or given up, a close) while another object of the slide copies it
    // (reopen). Held for in-memory work only, so a reopen never waits for a read in progress.
    std::unique_lock<cLock> holdDescription() const;
    // The level's compression tables; the length (0 when none).
    virtual int getCompInfo(cClientContext& context, std::unique_ptr<uint8_t[]>& data, int layer,
                            int level) = 0;
    virtual int getPrescan(cClientContext& context, std::unique_ptr<uint8_t[]>& data) = 0;
    // The stored, undecoded bytes of a tile of a layer's level; the length.
    virtual int getRawBlock(cClientContext& context, std::unique_ptr<uint8_t[]>& data, int layer,
                            int level, int column, int row) = 0;
    virtual std::optional<std::string> getAnnotations(cClientContext& context);
    virtual std::optional<std::string> getAnnotations2(cClientContext& context);
    virtual bool putAnnotations(cClientContext& context, const char* annotations);
    virtual bool runAlgorithm(cClientContext& context, const char* algorithm, int inputLayer,
                              int markup, int& runId, const char* parameters, int outputLayer,
                              int preprocess);
    virtual bool getAlgorithmStatus(cClientContext& context, int runId, int16_t& status,
                                    int16_t& progress, int& outputLayer);
    virtual std::optional<std::string> getMacroInfo(cClientContext& context, const char* macroName);
    virtual std::optional<std::string> doDBCall(cClientContext& context, const char* method,
                                                const char* input);
    virtual std::optional<std::string> resetMacroList(cClientContext& context);
    virtual std::optional<std::string> getAccessLevel(cClientContext& context);
    virtual std::optional<std::string> getUserRights(cClientContext& context);
    virtual int getQuorvelPlus(cClientContext& context);
    virtual std::optional<std::string> getViewSettings(cClientContext& context);
    virtual bool putViewSettings(cClientContext& context, const char* settings);
    virtual bool makeKzq(cClientContext& context, const char* xml, cString& result);

    // ---- Non-virtual members. ----
    // Sets every property to its default; frees nothing the readers must free themselves.
    void resetProperties();
    // Reads an ICC profile file whole into `iccProfile`; failures are logged, not reported.
    bool readProfileFile(cClientContext& context, const char* path);
    // Makes a fused image describe itself from its open members: the reference member, the
    // properties, level entry 0, the description, the members' scales and the fused thumbnail,
    // label and macro. Defined with the image access client, whose members it asks.
    bool composeFused();
    // Turns an information record into the model and creates the level codecs.
    bool parseInfo(cClientContext& context, const cXmlNode& record);

    // Level entry of level `level` (0 = base) of `layer`: a layer with fewer levels borrows
    // layer 0's. -1 for a layer outside the model's table.
    int levelEntry(int layer, int level) const;
    // True when the entry lies among the `levelEntryCount` entries from `levelOrigin`.
    bool isLevelEntryInUse(int entry) const;
    // The codec of a level entry, or null.
    cCodec* codec(int entry) const;
    cRemoteConnection* connection() const { return state->connection; }
    // Hands a block decoded beside the requested one to the block callback; true (and the
    // buffer released) when the callback took it, false (buffer still held) otherwise.
    bool passBlockToCallback(int entry, int column, int row, std::unique_ptr<uint8_t[]>& pixels,
                             int size);

    // ---- The model (defaults are those of resetProperties). ----
    std::unique_ptr<cImageFileState> state;
    cXmlNode info; // the image information record (server reply or built from INI files)
    int left = 0;  // origin of the image inside the scanned area, base-level pixels
    int top = 0;
    int width = 0;
    int height = 0;
    int depth = 1; // extent of the focal planes
    int bitsPerSample = 8;
    int acqBitsPerSample = 8;
    int samplesPerPixel = 3;
    bool rgb24 = true; // blocks are delivered as 3-byte RGB pixels
    // One sample per pixel that RGB blocks show through the file's colour table (a map of
    // classes): colour, not grey, for the view settings.
    bool colourTable = false;
    bool greySamples() const { return samplesPerPixel == 1 && !colourTable; }
    bool isComposite = false;
    bool isFused = false;
    bool isPtmFolder = false;
    bool readerFlagA = true;  // edge trimming of a composite
    bool readerFlagB = false; // resolution levels of one code stream serve as pyramid levels
    cString compCodec;
    int compQuality = 0;
    int compType = 0;
    int captureType = 0; // 1 fluorescence or single channel, 2 fused of mixed kinds, else 0
    int16_t appMag = 0;
    float mpp = 0.0f;
    float imageSize = 0.0f;
    float fileSize = 0.0f;
    cString title;
    cString description;
    std::unique_ptr<uint8_t[]> iccProfile;
    int iccProfileLength = 0;
    int layerCount = 1;
    std::array<cImageLayer, kMaxLayers> layers{};
    std::array<int, kMaxLayers> levelsPerLayer{};
    int levelEntryCount = 0;
    int levelOrigin = 0;
    int levelStride = 1;
    // Tile folders: per level, tilesAcross x tilesDown ints (frame number + 1, 0 for none).
    std::array<std::unique_ptr<int32_t[]>, kMaxTileMaps> tileMaps;
    std::array<cImageLevel, kMaxLevelEntries> levels{};
    int seamCount = 0;
    std::array<int, kMaxSeams> seamX{};
    std::array<int, kMaxSeams> seamY{};
    std::array<cFusedMember, kMaxFusedMembers> fusedMembers;
    bool fusedChanged = true;
    bool sameGeometry = false;
    int referenceMember = 0;
    int memberCount = 0;
    cString fuseReply;
    int fuseProgress = 100;
    int memberCacheSize = 0;
    // Shared by the members of a fused image; deleted by the concrete destructors.
    cImageFileCache* memberCache = nullptr;
    // Where the last successful rename put the slide (a local file or folder); empty otherwise.
    cString renamedPath;
    cAuxImage thumbnail;
    cAuxImage macro;
    cAuxImage label;

protected:
    // Reports error 230 "unsupported <operation>".
    void reportUnsupported(cClientContext& context, const char* operation);
    // Reports error kFusedTooDeep for the set at `path`; false.
    bool reportTooDeep(cClientContext& context, const char* path);
};
