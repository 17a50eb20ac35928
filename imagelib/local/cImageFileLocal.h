#pragma once
// A slide on disk: the image file model filled by the local readers. One object opens one slide
// path (a TIFF pyramid, a composite list of other files, ...) as a ring of level entries, each
// with its own reader handle, reads their tiles, the thumbnail, label and macro pictures and the
// side files that lie beside the slide (title, prescan, annotations, view settings).
//
// An object is used by one thread at a time; reopen reads the object it takes the slide over
// from while that object's description is held still (its users open and give up level
// handles meanwhile, and change them only while it is held). Every operation that can fail
// takes the caller's cClientContext and reports through its messenger; messages of libtiff and
// libjpeg reach that messenger while the operation runs.
#include "file/cImageFile.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tiffio.h>

class cMessenger;
class cPPMFile;
class JP2;
class JpegScanReader;
class dMRX;
class dNDP;

class cImageFileLocal : public cImageFile {
public:
    // Side-file kinds, kept as the negative source of a picture.
    // kSlideBlob: the label of the slide-image blob inside the slide's own JPEG 2000 file.
    enum SideKind : int { kSideTiff = -1, kSideJpeg = -2, kSideJp2 = -3, kSideBmp = -4, kSlideBlob = -5 };

    // Limits on sizes taken from files, checked before anything is allocated.
    static constexpr int kMaxPictureSide = 32768;            // thumbnail, label, macro
    static constexpr int64_t kMaxTileBytes = 256LL << 20;    // one decoded tile or strip block
    static constexpr int64_t kMaxBandBytes = 1LL << 30;      // one band of a stripped level
    static constexpr int64_t kMaxSideFileBytes = 256LL << 20; // prescan, annotations, view settings
    static constexpr int kMaxCompositeDepth = 16;            // composites that list composites
    // The thumbnail mosaic stays within these sides (landscape; portrait swaps them).
    static constexpr int kMosaicLong = 2048;
    static constexpr int kMosaicShort = 1536;
    // A file without a thumbnail directory takes the coarsest of its levels that reaches the
    // navigator's thumbnail size on one side (else its finest level below it) as the thumbnail,
    // when that level is at most kMaxLevelThumbnailSide pixels on each side.
    static constexpr int kMaxLevelThumbnailSide = 4096;
    static constexpr int kLevelThumbnailWidth = 512;
    static constexpr int kLevelThumbnailHeight = 384;

    explicit cImageFileLocal(cRemoteConnection* connection);
    ~cImageFileLocal() override;

    // The factory's constructor of local files, and its installation into cImageFile::create.
    static cImageFile* construct(cRemoteConnection* connection);
    static void install();

    // ---- Virtual operations of the model ----
    bool open(cClientContext& context, bool folderAllowed) override;
    bool reopen(cClientContext& context, cImageFile& other) override;
    bool getInfo(cClientContext& context, int* width, int* height, int* depth, int* tileWidth,
                 int* tileHeight, float* fileSize, int* compType, int* compQuality, cString* codec,
                 bool* hasThumbnail, bool* hasMacro, bool* hasLabel, cString* title,
                 cString* description) override;
    bool getThumbnail(cClientContext& context, std::unique_ptr<uint8_t[]>& pixels, int& width,
                      int& height) override;
    bool getMacro(cClientContext& context, std::unique_ptr<uint8_t[]>& pixels, int& width,
                  int& height) override;
    bool getLabel(cClientContext& context, std::unique_ptr<uint8_t[]>& pixels, int& width,
                  int& height) override;
    bool setTitle(cClientContext& context, const char* title) override;
    bool getBlock(cClientContext& context, int levelEntry, int column, int row,
                  std::unique_ptr<uint8_t[]>& pixels, int& size) override;
    bool readsBlockRanges(int levelEntry) const override;
    bool getBlockRange(cClientContext& context, int levelEntry, int c0, int r0, int c1, int r1, int threads,
                       const BlockSink& sink) override;
    int getCompInfo(cClientContext& context, std::unique_ptr<uint8_t[]>& data, int layer,
                    int level) override;
    int getPrescan(cClientContext& context, std::unique_ptr<uint8_t[]>& data) override;
    int getRawBlock(cClientContext& context, std::unique_ptr<uint8_t[]>& data, int layer, int level,
                    int column, int row) override;
    std::optional<std::string> getAnnotations(cClientContext& context) override;
    std::optional<std::string> getAnnotations2(cClientContext& context) override;
    bool putAnnotations(cClientContext& context, const char* annotations) override;
    std::optional<std::string> getViewSettings(cClientContext& context) override;
    bool putViewSettings(cClientContext& context, const char* settings) override;
    // The connection's value; 0 for a location that never reached a server.
    int getQuorvelPlus(cClientContext& context) override;

    // ---- Managing the slide's files: the slide, its side files and the files of its set ----
    // None changes the object's path; rename, move and remove leave it without open files.
    bool rename(cClientContext& context, const char* newPath) override;
    bool move(cClientContext& context, const char* destination, intptr_t callerValue,
              ProgressCallback progress) override;
    bool copy(cClientContext& context, const char* destination, intptr_t callerValue,
              ProgressCallback progress) override;
    bool remove(cClientContext& context) override;

    // One step of a move or copy: the running byte count, the total and where progress goes.
    struct Progress {
        uint64_t done = 0;
        uint64_t total = 0;
        intptr_t callerValue = 0;
        ProgressCallback callback = nullptr;
        void report(int32_t value) const;
        void add(uint64_t bytes);
    };
    static uint64_t sizeOfFile(const char* path);
    static bool isFolder(const char* path);
    static bool destinationExists(const char* source, const char* folder);
    static uint64_t folderSize(const char* folder);
    static int deleteFile(const char* path);
    // Never replace an existing target; false with errno set on failure. A failed step removes
    // only what it created.
    static bool moveFileWithProgress(const char* source, const char* target, Progress& progress);
    static bool copyFileWithProgress(const char* source, const char* target, Progress& progress);
    static bool moveCopyFolderFiles(bool move, const char* source, const char* target, Progress& progress);

    // ---- Opening and closing the whole slide ----
    // The worker of open and getInfo: closes what was open, opens the slide path by its kind,
    // reads the title file and computes the composite crop, seam trims and sizes.
    bool openLocal(cClientContext& context, bool folderAllowed, bool loadImages);
    // Closes every open file number, newest first, then frees and resets the model.
    void closeAll(cClientContext* context);
    // Closes every reader handle of one file number; logs "File %d closed" with a logging context.
    void closeFile(cClientContext* context, int fileNumber);
    // True when `path` names a Ptm tile folder (a folder holding "FinalScan.ini"); the path is
    // cut to the folder, without trailing separator. Errors are reported only with a context.
    static bool checkPtmFolder(cString& path, cClientContext* report);
    // Coverage of a row (y, from x1 to x2) or column (x, from y1 to y2) by the level entries'
    // own-pixel rectangles.
    bool rowCovered(int y, int x1, int x2) const;
    bool columnCovered(int x, int y1, int y2) const;
    // The first uncovered pixel at or after x1 on row y (after y1 in column x): a row is covered
    // from x1 to x2 exactly when x2 is not beyond its reach.
    int64_t rowReach(int y, int x1) const;
    int64_t columnReach(int x, int y1) const;
    // True while a file number is open.
    bool isOpen() const { return levelEntryCount > 0; }

    // ---- Opening one file by its kind ----
    bool openFileByKind(cClientContext& context, const char* path, int x, int y, int z,
                        bool folderAllowed, bool loadImages);
    bool openComposite(cClientContext& context, const char* path, int x, int y, int z,
                       bool folderAllowed, bool loadImages);

    // ---- TIFF pyramids ----
    // One TIFF directory as the next level entry. Without a walker the entry opens its own
    // handle on `directory`; with one, the walker stands on the directory (of the main chain or a
    // SubIFD), the entry is modelled from it and its own handle is opened when first read.
    bool openTiffDirectory(cClientContext& context, const char* path, int directory, int x, int y,
                           int z, TIFF* walker = nullptr);
    // The TIFF handle of a level entry, opened on the entry's directory on first use; null (with
    // the reason reported) when the file no longer holds the directory the entry was made from.
    TIFF* levelTiff(cClientContext& context, int entry);
    // Reads the tile (or strip) tables of the handle's directory now; handles are opened with
    // the tables deferred.
    static void loadTileTables(TIFF* tif);
    // The codec of level entry n by the compression of the directory the handle stands on
    // (none where libtiff decodes the tiles itself); false with the reason reported.
    bool setUpTiffCodec(cClientContext& context, int n, TIFF* tif, int& codecType);
    // Takes over the level entries of another object of a slide that is one TIFF file, each to
    // be read on first use; false (nothing changed) for any other slide. `otherStill` holds the
    // other object's description still: the other's level table is read under it, and it is let
    // go while this object opens its base levels and held again on return.
    bool adoptTiffLevels(cClientContext& context, const cImageFileLocal& other,
                         std::unique_lock<cLock>& otherStill);
    // True when the directory the handle stands on is a tiled reduced-resolution image
    // (NewSubfileType bit 0, unless not required) whose size is a whole-number reduction of the
    // base entry's.
    bool isTiffReducedLevel(TIFF* tif, int baseEntry, bool flagRequired = true) const;
    // The TIFF walk: base directory, thumbnail from directory 1, further levels, label, macro.
    bool openTiffPyramid(cClientContext& context, const char* path, int x, int y, int z,
                         bool loadImages);
    // Label or macro from the directory the handle stands on; `name` only names it in the log.
    bool loadTiffAuxImage(cClientContext& context, const char* name, TIFF* tif, int& width,
                          int& height, std::unique_ptr<uint8_t[]>& pixels, bool loadImages);
    // The thumbnail of a file without a thumbnail directory, from its coarsest level.
    bool loadLevelThumbnail(cClientContext& context, int baseEntry, int x, int y, bool loadImages);

    // ---- Plain JPEG and PPM images: one item (level entry) each, read in bands of rows ----
    bool openJPEG(cClientContext& context, const char* path, int x, int y, int z, bool loadImages);
    bool openPPM(cClientContext& context, const char* path, int x, int y, int z, bool loadImages);

    // ---- NanoZoomer slides and sets, Mirax slides: levels rendered by their readers ----
    bool openNdpSet(cClientContext& context, const char* path, int x, int y, int z, bool loadImages);
    // The reduced levels (factors 4, 16, 64, ... below `ratio`) of one focal plane as the next
    // level entries of the last layer.
    bool addNdpLevels(cClientContext& context, const char* path, int plane, int baseWidth, int baseHeight, int x,
                      int y, double ratio, int baseAcross, int baseDown);
    bool openMirax(cClientContext& context, const char* path, int x, int y, int z, bool loadImages);

    // ---- Fused image files: members opened as image access clients of their own ----
    bool openFusedFile(cClientContext& context, const char* path);
    // Deletes the members' clients, then the cache they shared.
    void closeFusedMembers();

    // ---- Ptm tile folders: INI files describing JPEG frames, one file per tile ----
    bool openPtmFolder(cClientContext& context, const char* folder, bool loadImages);
    // One picture of the folder announced by the record's element `element`; zoom (when given)
    // 0 becomes the image width over the picture's.
    bool loadPtmImage(cClientContext& context, const char* element, const char* folder, const char* fileName,
                      cAuxImage& image, double* zoom, bool loadImages);

    // ---- JPEG 2000 files ----
    // One image, or one resolution level (reduction above 0) of image 0, of a JPEG 2000 file as
    // the next level entry, with its own file object.
    bool openJp2Image(cClientContext& context, const char* path, int image, int x, int y, int z,
                      int reduction = 0);
    // The JPEG 2000 walk: image 0, the thumbnail from image 1, further levels, label and macro
    // by their XML "subtype"; without stored levels, the resolution levels of image 0.
    bool openJp2File(cClientContext& context, const char* path, int x, int y, int z, bool loadImages);
    // The resolution levels of image 0 (which `base`, the base entry's object, stands on) as
    // the next level entries, down to the first one below 1000 pixels a side.
    void openJp2ResolutionLevels(cClientContext& context, const char* path, JP2* base, int x, int y,
                                 int z);
    // Label or macro from the file object's current image; `name` only names it in the log.
    bool loadJp2AuxImage(cClientContext& context, const char* name, JP2* jp2, int& width, int& height,
                         std::unique_ptr<uint8_t[]>& pixels, bool loadImages);
    bool loadJp2Thumbnail(cClientContext& context, JP2* jp2, int x, int y, int imageWidth, int imageHeight,
                          bool loadImages);
    // Opens the side file <path without extension><suffix>.jp2; the object belongs to the caller.
    bool openJp2SideFile(cClientContext& context, const char* kindName, const char* path, const char* suffix,
                         JP2*& file);
    // The label from the file's slide-image blob, when it has one and there is no label yet.
    bool readSlideBlob(cClientContext& context, JP2* jp2, const char* path, bool loadImages);

    // ---- Thumbnail, label, macro and their side files ----
    void readSideImages(cClientContext& context, const char* path, int x, int y, int layer,
                        bool tiff, bool jpeg, bool jp2, bool bmp, bool loadImages);
    void readThumbnailImage(cClientContext& context, const char* path, int x, int y, int layer,
                            bool tiff, bool jpeg, bool jp2, bool bmp, bool loadImages);
    void readMacroImage(cClientContext& context, const char* path, bool tiff, bool jpeg, bool jp2,
                        bool bmp, bool loadImages);
    void readLabelImage(cClientContext& context, const char* path, bool tiff, bool jpeg, bool jp2,
                        bool bmp, bool loadImages);
    // Opens the side file <path without extension><suffix>.<ext>; the handle belongs to the caller.
    bool openTiffSideFile(cClientContext& context, const char* kindName, const char* path,
                          const char* suffix, TIFF*& handle);
    bool openJpegSideFile(cClientContext& context, const char* kindName, const char* path,
                          const char* suffix, std::FILE*& stream);
    bool openBmpSideFile(cClientContext& context, const char* kindName, const char* path,
                         const char* suffix, std::FILE*& stream);
    // Decode a thumbnail of a slide (or composite member) of imageWidth x imageHeight at (x, y)
    // and place it into the mosaic; with loading off they only mark the thumbnail present.
    bool loadTiffThumbnail(cClientContext& context, TIFF* tif, int x, int y, int imageWidth,
                           int imageHeight, bool loadImages);
    bool loadJpegThumbnail(cClientContext& context, std::FILE* stream, int x, int y,
                           int imageWidth, int imageHeight, bool loadImages);
    bool loadBmpThumbnail(cClientContext& context, std::FILE* stream, int x, int y, int imageWidth,
                          int imageHeight, bool loadImages);
    // Places one decoded thumbnail (w x h, zoom z, at base position x, y) into the mosaic and
    // takes over its pixels.
    void placeThumbnail(std::unique_ptr<uint8_t[]> pixels, int w, int h, double z, int x, int y);
    bool loadJpegAuxImage(cClientContext& context, const char* kindName, std::FILE* stream,
                          int& width, int& height, std::unique_ptr<uint8_t[]>& pixels,
                          bool loadImages);
    bool loadBmpAuxImage(cClientContext& context, const char* kindName, std::FILE* stream,
                         int& width, int& height, std::unique_ptr<uint8_t[]>& pixels,
                         bool loadImages);

    // The reader handles of one file number; at most one kind is present.
    struct ReaderHandles {
        TIFF* tiff = nullptr;
        std::FILE* stream = nullptr;
        JP2* jp2 = nullptr; // closed with JP2::close
        std::unique_ptr<JpegScanReader> jpeg; // over `stream`
        std::unique_ptr<cPPMFile> ppm;
        std::unique_ptr<dNDP> ndp;
        std::unique_ptr<dMRX> mrx;

        // The file of a TIFF level and the offset of its directory, kept whether the level's
        // handle is open or not. Opening a pyramid reads each level's directory once through
        // one handle; the level's own handle (and with it its tile tables) waits until a view
        // needs the level, and another object of the same slide takes the level over from
        // these without reading the file.
        std::string tiffPath;
        uint64_t tiffDirectory = 0;
        // The level's codec is made from its directory when the handle is opened.
        bool codecPending = false;

        ReaderHandles();
        ~ReaderHandles();
        bool tiffPending() const { return !tiff && tiffDirectory != 0; }
        bool isTiff() const { return tiff || tiffDirectory != 0; }
        bool any() const { return isTiff() || stream || jp2 || jpeg || ppm || ndp || mrx; }
    };
    const ReaderHandles& handles(int fileNumber) const { return handles_[fileNumber]; }

    // Where the messages of libtiff go while an operation runs: the messenger of the caller's
    // context, set for the duration of each public operation.
    struct MessageRoute {
        cMessenger* target = nullptr;
        // The last error libtiff gave since the last open began: the reason a failed open
        // reports with its code.
        std::string lastError;
    };

    // A file as stat gives it: which file, its size and its last change.
    struct FileStamp {
        bool valid = false;
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };

private:
    enum class Picture { Thumbnail, Macro, Label };

    void closeFilesOnly(cClientContext& context);
    bool moveOrCopy(cClientContext& context, bool move, const char* destination, intptr_t callerValue,
                    ProgressCallback progress);
    bool moveCopyMiraxSet(bool move, cClientContext& context, const std::string& target, Progress& progress);
    bool moveCopyVmsSet(bool move, cClientContext& context, const std::string& target, Progress& progress);
    bool moveCopyPtmFolder(bool move, cClientContext& context, const std::string& folder,
                           const std::string& target, Progress& progress);
    // With headerOnly the handle reads no directory yet: the caller goes to the one it wants,
    // instead of reading the first (and, for JPEG, its tile tables) on the way.
    TIFF* openTiff(const char* path, bool headerOnly = false);
    void cropComposite(cClientContext& context);
    void cropThumbnail(int left, int top, int right, int bottom);
    // The part (tx, ty, newWidth, newHeight) of a width x height RGB picture, white where it
    // reaches past the picture; null when memory runs out.
    static std::unique_ptr<uint8_t[]> cutPicture(const uint8_t* pixels, int width, int height, int tx, int ty,
                                                 int newWidth, int newHeight);
    void trimSeams(const std::array<int, kMaxLevelEntries>& byL,
                   const std::array<int, kMaxLevelEntries>& byT, int n);
    bool stripCovered(int f, int x, int y, int w, int h) const;
    bool takeLayerPlace(cClientContext& context, const char* path, int n, int w, int h, int z,
                        int planeDepth, bool& newLayer);
    bool handOutPicture(cClientContext& context, Picture which, std::unique_ptr<uint8_t[]>& pixels,
                        int& width, int& height);
    bool reloadPicture(cClientContext& context, Picture which);
    bool readPictureSideFile(cClientContext& context, Picture which, const char* path, bool tiff,
                             bool jpeg, bool jp2, bool bmp, bool loadImages);
    bool getTiledBlock(cClientContext& context, int entry, int column, int row,
                       std::unique_ptr<uint8_t[]>& pixels, int& size);
    bool getBandBlock(cClientContext& context, int entry, int column, int row,
                      std::unique_ptr<uint8_t[]>& pixels, int& size);
    bool getItemBandBlock(cClientContext& context, int entry, int column, int row,
                          std::unique_ptr<uint8_t[]>& pixels, int& size);
    bool getVendorBlock(cClientContext& context, int entry, int column, int row, std::unique_ptr<uint8_t[]>& pixels,
                        int& size);
    int getVendorRawBlock(cClientContext& context, std::unique_ptr<uint8_t[]>& data, int entry, int column, int row);
    bool reloadVendorPicture(cClientContext& context, Picture which);
    // Opens one view of a NanoZoomer slide as level entry `entry` (a new reader in its slot).
    bool openNdpEntry(cClientContext& context, const char* path, int entry, int factor, int plane);
    bool getPtmBlock(cClientContext& context, int entry, int column, int row, std::unique_ptr<uint8_t[]>& pixels,
                     int& size);
    bool reloadPtmPicture(cClientContext& context, Picture which);
    int getPtmRawBlock(cClientContext& context, std::unique_ptr<uint8_t[]>& data, int entry, int column, int row);
    // The stored bytes of a tile's frame file and their length; 0 with `path` left empty when the
    // tile has no frame, -1 after a report (273, 274).
    int64_t readPtmTileFile(cClientContext& context, int entry, int column, int row, std::string& bytes,
                            std::string& path);
    bool placeItem(cClientContext& context, const char* path, int n, int w, int h, int x, int y, int z,
                   int bits, int samples, float itemFileSize);
    bool getJp2Block(cClientContext& context, int entry, int column, int row,
                     std::unique_ptr<uint8_t[]>& pixels, int& size);
    int getJp2RawBlock(cClientContext& context, std::unique_ptr<uint8_t[]>& data, int entry, int column,
                       int row);
    // A decoded w x h block made into a whole tile as getBlock hands it out (edges, grey, 12 bits).
    bool finishJp2Block(cMessenger& messenger, int entry, int column, int row, std::unique_ptr<uint8_t[]>& block,
                        int w, int h, int& size);
    bool reloadJp2Picture(cClientContext& context, Picture which);
    bool reloadSlideBlob(cClientContext& context);
    bool readJp2SideThumbnail(cClientContext& context, const char* path, const char* suffix, int x, int y,
                              bool loadImages);
    bool readJp2SidePicture(cClientContext& context, Picture which, const char* path, bool loadImages);
    void openTiffSubIfdLevels(cClientContext& context, const char* path, TIFF* tif, int x, int y, int z);
    bool decodeLevelThumbnail(cClientContext& context, int x, int y);
    bool canDeferLevelThumbnail(int x, int y) const;
    bool deferLevelThumbnail(cClientContext& context, int x, int y);
    // The pixels of a deferred level thumbnail, decoded for one reader: the object keeps none,
    // so that no reader of the shared object sees its picture change.
    bool decodeDeferredThumbnail(cClientContext& context, std::unique_ptr<uint8_t[]>& pixels);
    void convertSamples(uint8_t* block, int width, int height, int bitsPerSample,
                        int samplesPerPixel) const;
    int rawBlockLevelEntry(int layer, int level) const;
    bool isPtmSlide(cString* folder = nullptr) const;
    std::string annotationFilePath() const;

    // Every handle starts empty through its own member initialisers. No braced initialiser here:
    // clang would then need the reader classes complete wherever this header is read.
    std::array<ReaderHandles, kMaxLevelEntries> handles_;
    MessageRoute route_;
    // The level entry of the base directory of the TIFF file being walked.
    int tiffBaseEntry_ = 0;
    // Red, green and blue of each of the 256 indices of a one-byte palette image (a map of
    // classes, say), which RGB blocks show in its colours; empty for other images.
    std::vector<uint8_t> palette_;
    void readPalette(TIFF* tif, uint16_t photometric, uint16_t bitsPerSample, uint16_t samplesPerPixel);
    static FileStamp stampOf(int descriptor);
    static FileStamp stampOf(const char* path);
    // The last TIFF file whose base directory was opened, as it was then: another object takes
    // its levels over only while the file on disk is still that file.
    FileStamp tiffStamp_;
    // Where the walk of that file found the thumbnail, label and macro (before anything loaded
    // them), and the level standing in for a thumbnail: what a reader taking the levels over
    // knows of the pictures.
    struct PictureSource {
        int fileNumber = 0;
        int present = 0;
        bool found = false;
    };
    std::array<PictureSource, 3> walkedPictures_{};
    int walkedLevelThumbnail_ = -1;
    // Nesting of composite lists being opened.
    int compositeDepth_ = 0;
    // The level entry of image 0 of the JPEG 2000 file being walked.
    int jp2BaseEntry_ = 0;
    // The level entry whose pixels make the thumbnail, -1 when the thumbnail has its own source.
    int levelThumbnailEntry_ = -1;
    // A thumbnail that is that level's picture as it is, or cut by the crop of the open: its
    // size and zoom are set by the open, its pixels decoded for each reader that asks.
    struct DeferredThumbnail {
        bool pending = false;
        int levelWidth = 0; // the level's picture as decoded
        int levelHeight = 0;
        int width = 0; // the thumbnail's size after the open's crop
        int height = 0;
        bool cut = false; // then the thumbnail's part of it starts at (cutX, cutY)
        int cutX = 0;
        int cutY = 0;
    };
    DeferredThumbnail deferredThumbnail_;
};
