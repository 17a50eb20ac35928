// Ptm tile folders on disk: the INI files that describe the scan become the information record
// of the slide (shared with folders published by web servers), the folder's pictures become
// thumbnail, macro and label, and every tile is read from its own small JPEG file.
#include "local/cImageFileLocal.h"

#include "base/cMessenger.h"
#include "base/cXmlNode.h"
#include "codec/cCodec.h"
#include "file/PtmFolder.h"
#include "local/JpegPicture.h"
#include "local/LocalSupport.h"
#include "pixel/PixelCopy.h"
#include "remote/cClientContext.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <new>
#include <string>

namespace {

// Frame files are small JPEGs; anything larger is not one.
constexpr int64_t kMaxFrameFileBytes = 64LL << 20;
constexpr int64_t kMaxIniBytes = 16LL << 20;

enum class IniRead { Loaded, Missing, Failed };

// Reads and parses one INI file of the folder into `into` (named after the file). A file that
// does not open is logged only when `logMissing` is set: the caller reports it otherwise.
IniRead readPtmIni(cClientContext& context, const std::string& folder, const char* name, cXmlNode& into,
                   bool logMissing)
{
    cMessenger& messenger = context.messenger;
    const std::string wanted = folder + "/" + name;
    const std::string path = local::findSideFile(wanted).value_or(wanted);
    std::string text;
    int error = 0;
    switch (local::readWholeFile(path, kMaxIniBytes, text, error)) {
    case local::ReadResult::Ok:
        break;
    case local::ReadResult::OpenFailed:
        if (logMissing && messenger.logging())
            messenger.log("PTM INI file %s open failed, errno=%d", path.c_str(), error);
        return IniRead::Missing;
    case local::ReadResult::TooLarge:
    case local::ReadResult::ShortRead:
        messenger.reportError(174, "PTM INI file %s read failed, errno=%d", path.c_str(), error);
        return IniRead::Failed;
    }
    // The log gives the file's length; the text ends at its first zero byte.
    const size_t length = text.size();
    text = text.substr(0, text.find('\0'));
    if (!into.parseIni(text.c_str())) {
        messenger.reportError(175, "PTM INI file %s invalid", path.c_str());
        return IniRead::Failed;
    }
    into.setName(name);
    if (messenger.logging())
        messenger.log("--- PTM INI file %s loaded (len=%d)", path.c_str(), static_cast<int>(length));
    return IniRead::Loaded;
}

bool hasDorn(const cXmlNode& ini)
{
    const cXmlNode* header = ini.getChild("Header");
    return header && header->getChildText("DORN");
}

} // namespace

bool cImageFileLocal::openPtmFolder(cClientContext& context, const char* folderPath, bool loadImages)
{
    cMessenger& messenger = context.messenger;
    const std::string folder(folderPath);
    cXmlNode ini;
    ini.setName("FinalScan.ini");
    const IniRead final = readPtmIni(context, folder, "FinalScan.ini", ini, true);
    if (final == IniRead::Failed)
        return false;
    const bool dorn = final == IniRead::Loaded && hasDorn(ini);
    if (!dorn) {
        const bool header = final == IniRead::Loaded && ini.getChild("Header");
        // An older full scan keeps its overview beside the full scan's own tree.
        cXmlNode overview;
        // Without a "Header" in the tree a missing "SlideScan.ini" fails the open (173 below).
        const IniRead slide = readPtmIni(context, folder, "SlideScan.ini", header ? overview : ini, header);
        if (slide == IniRead::Failed)
            return false;
        if (slide == IniRead::Missing && !header) {
            messenger.reportError(173, "PTM folder %s has no readable INI file", folder.c_str());
            return false;
        }
        if (slide == IniRead::Loaded && header) {
            if (cXmlNode* child = ini.addChild(overview))
                child->setName("SlideScan.ini");
        }
    }
    if (!ptmInfoFromIni(*this, context, ini) || !parseInfo(context, info))
        return false;

    double zoom = thumbnail.zoom;
    if (!loadPtmImage(context, "thumb", folderPath, "SlideThumb.jpg", thumbnail, &zoom, loadImages) && dorn)
        loadPtmImage(context, "thumb", folderPath, "PreviewSlide.jpg", thumbnail, &zoom, loadImages);
    thumbnail.zoom = zoom;
    if (thumbnail.width > 0 && thumbnail.height > 0 && thumbnail.zoom <= 1.0) {
        thumbnail.zoom = width > height ? static_cast<double>(width) / thumbnail.width
                                        : static_cast<double>(height) / thumbnail.height;
    }
    thumbnail.present = thumbnail.width != 0 ? 1 : 0;
    loadPtmImage(context, "macro", folderPath, "SlideMacro.jpg", macro, nullptr, loadImages);
    if (!macro.pixels)
        loadPtmImage(context, "macro", folderPath, "Macro.jpg", macro, nullptr, loadImages);
    macro.present = macro.width != 0 ? 1 : 0;
    loadPtmImage(context, "label", folderPath, "SlideLabel.jpg", label, nullptr, loadImages);
    label.present = label.width != 0 ? 1 : 0;
    if (loadImages)
        readProfileFile(context, (folder + "/Tessaron.icc").c_str());
    // The tiles are read file by file; one entry per level, without reader handles.
    return true;
}

bool cImageFileLocal::loadPtmImage(cClientContext& context, const char* element, const char* folder,
                                   const char* fileName, cAuxImage& image, double* zoom, bool loadImages)
{
    cMessenger& messenger = context.messenger;
    cXmlNode* record = info.getChild(element);
    if (!record)
        return false;
    const std::string wanted = std::string(folder) + "/" + fileName;
    const std::string path = local::findSideFile(wanted).value_or(wanted);
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (!stream) {
        if (messenger.logging())
            messenger.log("PTM %s open failed, errno=%d", fileName, errno);
        return false;
    }
    if (!loadImages) {
        std::fclose(stream);
        image.width = 1;
        return true;
    }
    std::unique_ptr<uint8_t[]> pixels;
    int w = 0, h = 0;
    JpegPictureStage failedAt = JpegPictureStage::Init;
    const bool decoded = decodeJpegPicture(stream, &messenger, kMaxPictureSide, pixels, w, h, &failedAt);
    std::fclose(stream);
    if (!decoded) {
        if (messenger.logging())
            messenger.log(failedAt == JpegPictureStage::Init ? "PTM %s decomp init failed" : "PTM %s decompression failed",
                          fileName);
        return false;
    }
    if (zoom && *zoom == 0.0)
        *zoom = static_cast<double>(width) / w;
    image.pixels = std::move(pixels);
    image.width = w;
    image.height = h;
    for (const char* name : {"width", "height", "zoom"}) {
        if (cXmlNode* old = record->getChild(name))
            record->removeChild(old);
    }
    record->addChildInt("width", w);
    record->addChildInt("height", h);
    if (zoom)
        record->addChildFormat("zoom", "%lf", *zoom);
    if (messenger.logging())
        messenger.log("--- PTM %s image loaded (%dx%d)", fileName, w, h);
    return true;
}

bool cImageFileLocal::reloadPtmPicture(cClientContext& context, Picture which)
{
    cString folder;
    if (!isPtmSlide(&folder))
        return false;
    switch (which) {
    case Picture::Thumbnail: {
        double zoom = thumbnail.zoom;
        const bool loaded = loadPtmImage(context, "thumb", folder.c_str(), "SlideThumb.jpg", thumbnail, &zoom, true) ||
                            loadPtmImage(context, "thumb", folder.c_str(), "PreviewSlide.jpg", thumbnail, &zoom, true);
        thumbnail.zoom = zoom;
        return loaded && thumbnail.pixels;
    }
    case Picture::Macro:
        if (!loadPtmImage(context, "macro", folder.c_str(), "SlideMacro.jpg", macro, nullptr, true))
            loadPtmImage(context, "macro", folder.c_str(), "Macro.jpg", macro, nullptr, true);
        return macro.pixels != nullptr;
    case Picture::Label:
        return loadPtmImage(context, "label", folder.c_str(), "SlideLabel.jpg", label, nullptr, true) && label.pixels;
    }
    return false;
}

int64_t cImageFileLocal::readPtmTileFile(cClientContext& context, int entry, int column, int row, std::string& bytes,
                                         std::string& path)
{
    cMessenger& messenger = context.messenger;
    bytes.clear();
    path.clear();
    int layer = std::clamp(layerCount - 1, 0, kMaxLayers - 1);
    while (layer > 0 && entry < layers[layer].firstLevel)
        --layer;
    cString name;
    if (!getPtmTileName(*this, layer, entry - layers[layer].firstLevel, column, row, name))
        return 0;
    cString folder;
    if (!isPtmSlide(&folder))
        return 0;
    path = folder.str() + "/" + name.str();
    int error = 0;
    switch (local::readWholeFile(path, kMaxFrameFileBytes, bytes, error)) {
    case local::ReadResult::Ok:
        return static_cast<int64_t>(bytes.size());
    case local::ReadResult::OpenFailed:
        messenger.reportError(273, "PTM block file %s open failed, errno=%d", path.c_str(), error);
        return -1;
    case local::ReadResult::TooLarge:
    case local::ReadResult::ShortRead:
        messenger.reportError(274, "PTM block file %s read failed, errno=%d", path.c_str(), error);
        return -1;
    }
    return -1;
}

bool cImageFileLocal::getPtmBlock(cClientContext& context, int entry, int column, int row,
                                  std::unique_ptr<uint8_t[]>& pixels, int& size)
{
    std::string bytes, path;
    // No path: the tile has no frame file, which is no error. An empty frame file is read and
    // fails to decode like any other broken one.
    if (readPtmTileFile(context, entry, column, row, bytes, path) < 0 || path.empty() || bytes.size() > INT_MAX)
        return false;
    const cImageLevel& level = levels[entry];
    const int tw = level.tileWidth;
    const int th = level.tileHeight;
    cCodec* tileCodec = codec(entry);
    const size_t blockBytes = (static_cast<size_t>(tw) * 3 + 48) * (static_cast<size_t>(th) + 16);
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[blockBytes]());
    int w = tw, h = th;
    const int decoded =
        tileCodec && block ? tileCodec->decompressAnySize(block.get(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                                          &w, &h, static_cast<int>(bytes.size()))
                           : 0;
    if (decoded <= 0 || w <= 0 || h <= 0) {
        context.messenger.reportError(275, "PTM block %s decompression failed (len=%d)", path.c_str(),
                                      static_cast<int>(bytes.size()));
        return false;
    }
    if (w != tw || h != th) {
        std::unique_ptr<uint8_t[]> tile(new (std::nothrow) uint8_t[static_cast<size_t>(tw) * 3 * th]());
        if (!tile)
            return false;
        copyRectRGB(tile.get(), static_cast<ptrdiff_t>(tw) * 3, 0, 0, std::min(w, tw), std::min(h, th), block.get(),
                    static_cast<ptrdiff_t>(w) * 3, 0, 0);
        block = std::move(tile);
    }
    size = tw * 3 * th;
    pixels = std::move(block);
    return true;
}

int cImageFileLocal::getPtmRawBlock(cClientContext& context, std::unique_ptr<uint8_t[]>& data, int entry, int column,
                                    int row)
{
    std::string bytes, path;
    const int64_t length = readPtmTileFile(context, entry, column, row, bytes, path);
    if (length <= 0 || length > INT_MAX)
        return 0;
    data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    if (!data)
        return 0;
    std::copy(bytes.begin(), bytes.end(), data.get());
    return static_cast<int>(length);
}
