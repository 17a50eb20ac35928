// Requests a local slide answers from files on disk besides decoded tiles: compression tables
// and stored tile bytes of a level, the prescan, the annotation document and the view settings
// kept in side files beside the slide.
#include "local/cImageFileLocal.h"

#include "base/cMessenger.h"
#include "base/cXmlDomNode.h"
#include "base/cXmlNode.h"
#include "file/PtmFolder.h"
#include "local/LocalSupport.h"
#include "platform/Paths.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

namespace {

constexpr auto kSideFileMode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                               std::filesystem::perms::group_read | std::filesystem::perms::others_read;

struct FreeText {
    void operator()(char* text) const { std::free(text); }
};
using MallocText = std::unique_ptr<char, FreeText>;

bool isDiskFull(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EIO || error == EFBIG;
}

} // namespace

int cImageFileLocal::rawBlockLevelEntry(int layer, int level) const
{
    if (layer < 0 || layer >= std::min(layerCount, static_cast<int>(kMaxLayers)))
        return -1;
    if (level < 0 || level >= levelsPerLayer[layer])
        return -1;
    const int entry = layers[layer].firstLevel + level;
    return entry >= 0 && entry < kMaxLevelEntries ? entry : -1;
}

std::string cImageFileLocal::annotationFilePath() const
{
    cString folder;
    if (isPtmSlide(&folder))
        return local::sideFileTarget(folder.str() + "/annotations.xml");
    const std::string path = connection() ? connection()->path.str() : std::string();
    return local::sideFileTarget(local::sideBase(path) + ".xml");
}

// ---- Compression information ----

int cImageFileLocal::getCompInfo(cClientContext& context, std::unique_ptr<uint8_t[]>& data, int layer, int level)
{
    local::RouteScope scope(route_, context);
    const int entry = rawBlockLevelEntry(layer, level);
    TIFF* tif = entry >= 0 ? levelTiff(context, entry) : nullptr;
    if (!tif)
        return 0;
    int length = 0;
    if (compType > 1) {
        uint32_t tablesLength = 0;
        const void* tables = nullptr;
        if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tablesLength, &tables) && tables &&
            tablesLength > 0 && tablesLength <= static_cast<uint32_t>(kMaxTileBytes)) {
            data.reset(new (std::nothrow) uint8_t[tablesLength]);
            if (data) {
                std::memcpy(data.get(), tables, tablesLength);
                length = static_cast<int>(tablesLength);
            }
        }
    }
    if (context.messenger.logging())
        context.messenger.log("Image comp info returned for layer %d level %d: \"%s\", len=%d", layer, level,
                              connection() ? connection()->path.c_str() : "", length);
    return length;
}

// ---- Prescan ----

int cImageFileLocal::getPrescan(cClientContext& context, std::unique_ptr<uint8_t[]>& data)
{
    if (isPtmSlide())
        return 0;
    const std::string path = connection() ? connection()->path.str() : std::string();
    const std::string name = local::sideFileTarget(local::sideBase(path) + ".prescan");
    std::string bytes;
    int error = 0;
    const local::ReadResult result = local::readWholeFile(name, kMaxSideFileBytes, bytes, error);
    if (result == local::ReadResult::OpenFailed) {
        context.messenger.reportError(252, "Prescan file open failed: %s, errno=%d", name.c_str(), error);
        return 0;
    }
    if (result != local::ReadResult::Ok) {
        context.messenger.reportError(253, "Prescan file read failed: %s, errno=%d", name.c_str(), error);
        return -1;
    }
    data.reset(new (std::nothrow) uint8_t[bytes.size() + 1]);
    if (!data) {
        context.messenger.reportError(253, "Prescan file read failed: %s, errno=%d", name.c_str(), ENOMEM);
        return -1;
    }
    std::memcpy(data.get(), bytes.data(), bytes.size());
    if (context.messenger.logging())
        context.messenger.log("Prescan data for \"%s\" returned, len=%d", path.c_str(), static_cast<int>(bytes.size()));
    return static_cast<int>(bytes.size());
}

// ---- Stored tile bytes ----

int cImageFileLocal::getRawBlock(cClientContext& context, std::unique_ptr<uint8_t[]>& data, int layer, int level,
                                 int column, int row)
{
    local::RouteScope scope(route_, context);
    cMessenger& messenger = context.messenger;
    const int entry = rawBlockLevelEntry(layer, level);
    if (entry < 0)
        return 0;
    const cImageLevel& e = levels[entry];
    if (column < 0 || row < 0 || column >= e.tilesAcross || row >= e.tilesDown)
        return 0;
    if (e.untiled != 0) {
        int size = 0;
        std::unique_ptr<uint8_t[]> block;
        if (!getBlock(context, entry, column, row, block, size))
            return -1;
        data = std::move(block);
        return size;
    }
    if (handles_[entry].ndp || handles_[entry].mrx)
        return getVendorRawBlock(context, data, entry, column, row);
    if (isPtmFolder)
        return getPtmRawBlock(context, data, entry, column, row);
    if (handles_[entry].jp2)
        return getJp2RawBlock(context, data, entry, column, row);
    TIFF* tif = levelTiff(context, entry);
    if (!tif)
        return 0;
    const uint32_t tile = static_cast<uint32_t>(column + e.tilesAcross * row);
    const bool decoded = compType == 1;
    const int64_t nominal = static_cast<int64_t>(static_cast<double>(e.tileWidth) * e.tileHeight * 3.0 * 1.33);
    const uint64_t needed = decoded ? TIFFTileSize64(tif) : TIFFGetStrileByteCount(tif, tile);
    const int64_t size = needed > static_cast<uint64_t>(kMaxTileBytes) ? -1 : std::max(nominal, static_cast<int64_t>(needed));
    std::unique_ptr<uint8_t[]> buffer(size > 0 && size <= kMaxTileBytes ? new (std::nothrow) uint8_t[size] : nullptr);
    errno = 0;
    tmsize_t length = -1;
    if (buffer)
        length = decoded ? TIFFReadEncodedTile(tif, tile, buffer.get(), size) : TIFFReadRawTile(tif, tile, buffer.get(), size);
    if (length <= 0) {
        messenger.reportError(260, "%s block get failed, file %d at %d,%d, error=%d", decoded ? "encoded " : "raw", entry,
                              column, row, errno);
        return -1;
    }
    data = std::move(buffer);
    return static_cast<int>(length);
}

// ---- Annotations ----

std::optional<std::string> cImageFileLocal::getAnnotations(cClientContext& context)
{
    cMessenger& messenger = context.messenger;
    const std::string name = annotationFilePath();
    const std::string path = connection() ? connection()->path.str() : std::string();
    std::string text;
    int error = 0;
    const local::ReadResult result = local::readWholeFile(name, kMaxSideFileBytes, text, error);
    if (result == local::ReadResult::OpenFailed) {
        if (messenger.logging())
            messenger.log("Annotation file open failed: \"%s\", errno=%d", name.c_str(), error);
        cXmlDomNode document = cXmlDomNode::createTopNode("Annotations");
        addPtmOutline(*this, document);
        MallocText written(document.toText(1));
        return std::string(written ? written.get() : "<Annotations/>");
    }
    if (result != local::ReadResult::Ok) {
        messenger.reportError(221, "Annotation data read failed: \"%s\", errno=%d", name.c_str(), error);
        return std::nullopt;
    }
    cXmlDomNode document = cXmlDomNode::parseString(text.c_str());
    const char* root = document.isEmpty() ? nullptr : document.getName();
    if (!root || std::strcmp(root, "Annotations") != 0) {
        messenger.reportError(223, "Invalid XML from getAnnotations: \"%s\"", path.c_str());
        return std::nullopt;
    }
    if (messenger.logging())
        messenger.log("Annotations read: \"%s\", XMLlen=%d", name.c_str(), static_cast<int>(text.size()));
    // The scan-area outline of a tile folder replaces any stored one; a document it leaves
    // alone goes out as it was read.
    if (!addPtmOutline(*this, document))
        return text;
    MallocText written(document.toText(1));
    if (!written) {
        messenger.reportError(223, "Invalid XML from getAnnotations: \"%s\"", path.c_str());
        return std::nullopt;
    }
    return std::string(written.get());
}

std::optional<std::string> cImageFileLocal::getAnnotations2(cClientContext& context)
{
    return getAnnotations(context);
}

bool cImageFileLocal::putAnnotations(cClientContext& context, const char* annotations)
{
    cMessenger& messenger = context.messenger;
    const std::string path = connection() ? connection()->path.str() : std::string();
    cXmlNode tree;
    if (!annotations || !tree.parse(annotations) || std::strcmp(tree.getName(), "Annotations") != 0) {
        messenger.reportError(228, "Invalid XML for putAnnotations: \"%s\"", path.c_str());
        return false;
    }
    const std::string name = annotationFilePath();
    if (tree.isEmpty()) {
        std::remove(name.c_str()); // a missing file is no error
        return true;
    }
    cString text;
    tree.toString(text, -1, false);
    if (!platform::paths::writeFileAtomic(name, text.view(), kSideFileMode)) {
        const int error = errno;
        if (isDiskFull(error))
            messenger.reportError(226, "Annotation data write failed: \"%s\", errno=%d", name.c_str(), error);
        else
            messenger.reportError(225, "Annotation file create failed: \"%s\", errno=%d", name.c_str(), error);
        return false;
    }
    if (messenger.logging())
        messenger.log("Annotations written: \"%s\", XMLlen=%d", name.c_str(), static_cast<int>(std::strlen(annotations)));
    return true;
}

// ---- View settings ----

std::optional<std::string> cImageFileLocal::getViewSettings(cClientContext& context)
{
    const std::string path = getPath(context);
    if (!local::hasExtension(path))
        return std::nullopt;
    const auto name = local::findSideFile(local::sideBase(path) + "_ADJ.xml");
    if (!name)
        return std::nullopt;
    std::string text;
    int error = 0;
    if (local::readWholeFile(*name, kMaxSideFileBytes, text, error) != local::ReadResult::Ok || text.empty())
        return std::nullopt;
    // The settings are text: what follows a zero byte is not part of them.
    text.resize(std::strlen(text.c_str()));
    if (text.empty())
        return std::nullopt;
    return text;
}

bool cImageFileLocal::putViewSettings(cClientContext& context, const char* settings)
{
    if (!settings)
        return false;
    const std::string path = getPath(context);
    const std::string name = local::sideFileTarget(local::sideBase(path) + "_ADJ.xml");
    return platform::paths::writeFileAtomic(name, settings, kSideFileMode);
}
