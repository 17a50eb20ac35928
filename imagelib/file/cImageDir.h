#pragma once
// An image directory: the listing of one folder of slides, on a local or network disk
// (cImageDirLocal) or on the image server (cImageDirRemote). Each entry carries what a file
// browser shows (type, name, size, sizes, tile size, compression, which side pictures exist,
// title and description) without opening the slide again; entry pictures are fetched on demand.
//
// A directory works on a connection whose path names the folder; it does not own it. One
// thread uses a directory at a time.
#include "base/cString.h"

#include <cstdint>
#include <memory>
#include <vector>

struct cClientContext;
class cRemoteConnection;

struct cImageDirEntry {
    enum Type : int { kFolder = 0, kSlide = 3, kSlideFolder = 4 };

    int type = kFolder;
    cString name;  // file or folder name (".lnk" cut off for shortcuts)
    cString title;
    float size = 0.0f; // the listing's size (remote), getInfo's (local slides), the file system's (folders)
    int width = 0;     // base-level pixels
    int height = 0;
    int depth = 0; // along the focus axis
    int tileWidth = 0;
    int tileHeight = 0;
    int compressionType = 0;
    int quality = 0;
    bool hasThumbnail = false;
    bool hasMacro = false;
    bool hasLabel = false;
    cString description;
};

class cImageDir {
public:
    // Entries past this many are not listed.
    static constexpr int kMaxEntries = 10000;

    // A remote directory for a remote connection, else a local one; null without a connection.
    static std::unique_ptr<cImageDir> create(cRemoteConnection* connection);

    explicit cImageDir(cRemoteConnection* connection);
    virtual ~cImageDir();
    cImageDir(const cImageDir&) = delete;
    cImageDir& operator=(const cImageDir&) = delete;

    // Lists the folder. `update` keeps known entries for reuse (local); `composite` lists ".ktc"
    // composites instead of plain TIFF files, `offsetImages` also lists offset and focus-stack
    // images and `probeFolders` tries to open each sub-folder as a slide (all local only).
    virtual bool load(cClientContext& context, bool update, bool composite, bool offsetImages,
                      bool probeFolders) = 0;
    // Forgets every entry and the title.
    virtual void clear();
    // Sets the folder's title.
    virtual bool setTitle(cClientContext& context, const char* text) = 0;
    // The picture of entry `index` (a slide or a folder that opens as one): the entry is opened
    // through the image file factory and asked. False for an index outside the list or a plain
    // folder, without contacting anything.
    virtual bool getEntryThumbnail(cClientContext& context, int index, std::unique_ptr<uint8_t[]>& pixels,
                                   int& width, int& height);
    virtual bool getEntryMacro(cClientContext& context, int index, std::unique_ptr<uint8_t[]>& pixels, int& width,
                               int& height);
    virtual bool getEntryLabel(cClientContext& context, int index, std::unique_ptr<uint8_t[]>& pixels, int& width,
                               int& height);

    int count() const { return static_cast<int>(entries_.size()); }
    // Entry `index`, or null outside the list.
    const cImageDirEntry* entry(int index) const;
    const cString& title() const { return title_; }
    cRemoteConnection* connection() const { return connection_; }

protected:
    enum class Picture { Thumbnail, Macro, Label };
    bool getEntryPicture(cClientContext& context, int index, Picture picture, std::unique_ptr<uint8_t[]>& pixels,
                         int& width, int& height);
    // Sorts by type, then by lower-cased name, and drops the side files (thumbnail, label and
    // macro pictures of composites, thumbnails of JPEG pictures) that follow their slide.
    void sortEntries();

    cRemoteConnection* connection_;
    std::vector<cImageDirEntry> entries_;
    cString title_;
};
