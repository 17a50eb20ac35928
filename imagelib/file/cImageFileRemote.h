#pragma once
// A slide that lives on an image server, or in a folder that a plain web server publishes (a
// Ptm web slide): the image file model filled from the server's information record, tiles that
// arrive as stored and are decoded here, and side data (annotations, view settings, server-side
// algorithms, database calls) read and written on the server.
//
// Three peers are served: an image server that answers "XINFO"; an older image server described
// by the older information commands (FINFO, INFO, LINFO, PINFO, CINFO, pictures, PROFILE); a
// plain web server or a data URL holding a web-slide folder. A remote fused set opens each of
// its members as an image access client of its own, through services the client library
// installs (setFusedMemberServices).
//
// Calls on one object must not overlap: they share its one connection.
#include "file/cImageFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class cCodecJPEG;

class cImageFileRemote : public cImageFile {
public:
    // Limits on what a reply may make this object allocate.
    static constexpr int kMaxPictureSide = 32768;
    static constexpr long long kMaxPicturePixels = 1LL << 26;
    // Requested picture sizes are brought into this range (width 250 when below 10).
    static constexpr int kMinPictureRequest = 10;
    static constexpr int kMaxPictureRequest = 2000;
    static constexpr int kDefaultPictureWidth = 250;

    // What opening a remote fused set needs of the image access client, which this library
    // cannot link: the member clients and their shared tile cache.
    struct FusedMemberServices {
        // A tile cache for `files` open files and `memoryBytes` of tiles; null when it cannot
        // be made.
        cImageFileCache* (*createCache)(int files, int64_t memoryBytes) = nullptr;
        void (*deleteCache)(cImageFileCache* cache) = nullptr;
        // Opens `location` as an image in a new client on `cache` (or on a cache of its own of
        // `files` files and `memoryBytes` when `cache` is null) with the given access token and
        // user agent; `nesting` is the fusedNesting of the set's own context. On success the
        // client with its image path; null when it did not open.
        cKov* (*openMember)(cImageFileCache* cache, int files, int64_t memoryBytes, const char* token,
                            const char* userAgent, const char* location, cString& imagePath,
                            int nesting) = nullptr;
        // The same, handing out the member's last error code when it did not open.
        cKov* (*openMemberReporting)(cImageFileCache* cache, int files, int64_t memoryBytes, const char* token,
                                     const char* userAgent, const char* location, cString& imagePath,
                                     int nesting, int& errorCode) = nullptr;
        cFusedMember::ClientDeleter deleteClient = nullptr;
        // Composes the set's description and geometry from its opened members; none leaves
        // them as the record gave them.
        bool (*compose)(cImageFile& file) = nullptr;
    };
    static void setFusedMemberServices(const FusedMemberServices& services);
    // The services installed now (local fused files open their members through them too).
    static FusedMemberServices fusedMemberServices();

    explicit cImageFileRemote(cRemoteConnection* connection);
    ~cImageFileRemote() override;

    // The factory's constructor of remote files, and its installation into cImageFile::create.
    static cImageFile* construct(cRemoteConnection* connection);
    static void install();

    // ---- Virtual operations of the model ----
    bool open(cClientContext& context, bool folderAllowed) override;
    bool reopen(cClientContext& context, cImageFile& other) override;
    bool rename(cClientContext& context, const char* newName) override;
    bool remove(cClientContext& context) override;
    const char* getPath(cClientContext& context) override;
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
    int getCompInfo(cClientContext& context, std::unique_ptr<uint8_t[]>& data, int layer,
                    int level) override;
    int getPrescan(cClientContext& context, std::unique_ptr<uint8_t[]>& data) override;
    // -1 for a layer or level outside the model, 0 when the request failed.
    int getRawBlock(cClientContext& context, std::unique_ptr<uint8_t[]>& data, int layer, int level,
                    int column, int row) override;
    std::optional<std::string> getAnnotations(cClientContext& context) override;
    std::optional<std::string> getAnnotations2(cClientContext& context) override;
    bool putAnnotations(cClientContext& context, const char* annotations) override;
    bool runAlgorithm(cClientContext& context, const char* macro, int inputLayer, int markup,
                      int& jobNumber, const char* macroXml, int outputLayer, int preprocess) override;
    bool getAlgorithmStatus(cClientContext& context, int jobNumber, int16_t& status,
                            int16_t& progress, int& outputLayer) override;
    std::optional<std::string> getMacroInfo(cClientContext& context, const char* macroName) override;
    std::optional<std::string> doDBCall(cClientContext& context, const char* method,
                                        const char* input) override;
    std::optional<std::string> resetMacroList(cClientContext& context) override;
    std::optional<std::string> getAccessLevel(cClientContext& context) override;
    std::optional<std::string> getUserRights(cClientContext& context) override;
    int getQuorvelPlus(cClientContext& context) override;
    std::optional<std::string> getViewSettings(cClientContext& context) override;
    bool putViewSettings(cClientContext& context, const char* settings) override;
    bool makeKzq(cClientContext& context, const char* xml, cString& result) override;

    // ---- Reading the slide's description ----
    // Fills `info`: the web-slide folder first for a web server or data URL, else "XINFO", else
    // the older commands. `folderAllowed` lets a web-slide folder open.
    bool loadInfo(cClientContext& context, bool folderAllowed, bool withSideImages);
    // The path as getPath last resolved it.
    const cString& resolvedPath() const { return resolvedPath_; }

private:
    // True when the peer is a plain web server or the slide lives behind a data URL: files are
    // asked for by name.
    bool servesFiles() const;
    bool loadOlderInfo(cClientContext& context, bool withSideImages);
    bool loadWebInfo(cClientContext& context, bool folderAllowed, bool withSideImages);
    void fixWebPath();
    // Fetches and decodes a JPEG of the web folder into `image`; records its size in the
    // record's element `element` when that exists.
    bool loadWebImage(cClientContext& context, const char* fileName, cAuxImage& image, const char* element,
                      bool withZoom);
    bool openFused(cClientContext& context);
    void closeFusedCache();
    // Closes and forgets the description, as a rename or a delete leaves the slide.
    void forgetInfo();
    // getThumbnail, getMacro and getLabel: the picture in the requested size.
    bool fetchPicture(cClientContext& context, const char* kind, const char* const* webNames, int imageCode,
                      int attempts, std::unique_ptr<uint8_t[]>& pixels, int& width, int& height);
    // The slide path for log lines and messages, with any access token masked.
    std::string logPath() const;

    cString resolvedPath_;
};

// Decodes a whole JPEG picture into new RGB pixels. False when the bytes are no readable JPEG,
// when its size exceeds the limits, or when decoding fails.
bool decodeJpegPicture(const std::string& bytes, std::unique_ptr<uint8_t[]>& pixels, int& width, int& height);
