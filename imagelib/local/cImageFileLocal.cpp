#include "local/cImageFileLocal.h"

#include "base/cMessenger.h"
#include "codec/cCodec.h"
#include "file/DescriptionFields.h"
#include "jp2/JP2.h"
#include "local/JpegScanReader.h"
#include "local/LocalSupport.h"
#include "local/cPPMFile.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"
#include "vendor/dMRX.h"
#include "vendor/dNDP.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Streams (and with them file descriptors) a composite or a set may hold at once.
constexpr rlim_t kOpenFileLimit = 2048;

void raiseOpenFileLimit()
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kOpenFileLimit)
        return;
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? kOpenFileLimit : std::min(limit.rlim_max, kOpenFileLimit);
    if (wanted > limit.rlim_cur) {
        limit.rlim_cur = wanted;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Installs the local class into the factory whenever this library is linked in.
const bool installedAtStart = (cImageFileLocal::install(), true);

// Lets a held lock go for its own lifetime and takes it again at its end; nothing for a lock
// that is not held.
class LetGo {
public:
    explicit LetGo(std::unique_lock<cLock>& hold) : hold_(hold), held_(hold.owns_lock())
    {
        if (held_)
            hold_.unlock();
    }
    ~LetGo()
    {
        if (held_)
            hold_.lock();
    }
    LetGo(const LetGo&) = delete;
    LetGo& operator=(const LetGo&) = delete;

private:
    std::unique_lock<cLock>& hold_;
    const bool held_;
};

} // namespace

// ---- Construction ----

cImageFileLocal::cImageFileLocal(cRemoteConnection* connection) : cImageFile(connection)
{
    (void)installedAtStart;
    for (auto& member : fusedMembers)
        member.reset();
}

cImageFileLocal::~cImageFileLocal()
{
    closeAll(nullptr);
    memberCacheSize = 0;
}

cImageFile* cImageFileLocal::construct(cRemoteConnection* connection)
{
    return new (std::nothrow) cImageFileLocal(connection);
}

void cImageFileLocal::install()
{
    cImageFile::setLocalConstructor(&cImageFileLocal::construct);
}

int cImageFileLocal::getQuorvelPlus(cClientContext&)
{
    return connection() ? connection()->quorvelPlus.load() : 0;
}

TIFF* cImageFileLocal::openTiff(const char* path, bool headerOnly)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, &local::tiffRouteErrorHandler, &route_);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &local::tiffRouteHandler, &route_);
    }
    route_.lastError.clear();
    // Read without memory mapping, as every reader of the library does. A directory's tile
    // tables are read when first used, not with the directory: walking a pyramid's directories
    // would otherwise read the tables of every level (see loadTileTables).
    TIFF* tif = TIFFOpenExt(path, headerOnly ? "rmDh" : "rmD", options);
    if (options)
        TIFFOpenOptionsFree(options);
    return tif;
}

void cImageFileLocal::loadTileTables(TIFF* tif)
{
    // Asking for one entry reads both whole tables of the directory the handle stands on, so
    // that the level reads on as before when the file is cut or changed later.
    if (TIFFNumberOfStrips(tif) > 0)
        (void)TIFFGetStrileByteCount(tif, 0);
}

cImageFileLocal::ReaderHandles::ReaderHandles() = default;
cImageFileLocal::ReaderHandles::~ReaderHandles() = default;

// ---- Closing ----

void cImageFileLocal::closeFile(cClientContext* context, int fileNumber)
{
    if (fileNumber < 0 || fileNumber >= kMaxLevelEntries)
        return;
    if (context && context->messenger.logging())
        context->messenger.makeCurrent();
    const std::unique_lock<cLock> still = holdDescription();
    ReaderHandles& h = handles_[fileNumber];
    if (h.tiff) {
        TIFFClose(h.tiff);
        h.tiff = nullptr;
    }
    h.tiffPath.clear();
    h.tiffDirectory = 0;
    h.codecPending = false;
    if (h.jpeg)
        h.jpeg.reset();
    if (h.stream) {
        std::fclose(h.stream);
        h.stream = nullptr;
    }
    h.ppm.reset();
    if (h.jp2) {
        JP2::close(h.jp2);
        h.jp2 = nullptr;
    }
    h.ndp.reset();
    h.mrx.reset();
    if (context && context->messenger.logging())
        context->messenger.log("File %d closed", fileNumber);
}

void cImageFileLocal::closeAll(cClientContext* context)
{
    {
        const std::unique_lock<cLock> still = holdDescription();
        while (levelEntryCount > 0) {
            --levelEntryCount;
            closeFile(context, (levelOrigin + levelEntryCount) % kMaxLevelEntries);
        }
        // A failed open can leave a handle in the slot of an entry that was never counted.
        for (int i = 0; i < kMaxLevelEntries; ++i) {
            if (handles_[i].any())
                closeFile(nullptr, i);
        }
        levelThumbnailEntry_ = -1;
        deferredThumbnail_ = DeferredThumbnail{};
    }
    // Not held while the members' clients end.
    closeFusedMembers();
    close();
}

// ---- Opening ----

bool cImageFileLocal::open(cClientContext& context, bool folderAllowed)
{
    return openLocal(context, folderAllowed, true);
}

bool cImageFileLocal::openLocal(cClientContext& context, bool folderAllowed, bool loadImages)
{
    local::RouteScope scope(route_, context);
    cMessenger& messenger = context.messenger;
    closeAll(&context);
    const std::string path = connection() ? connection()->path.str() : std::string();
    if (messenger.logging())
        messenger.log("--- Opening local file %s", path.c_str());
    raiseOpenFileLimit();

    if (!openFileByKind(context, path.c_str(), 0, 0, 0, folderAllowed, loadImages))
        return false;

    // Title from "<slide>.txt": its first line, line feed kept.
    if (title.isEmpty()) {
        if (auto titleFile = local::findSideFile(path + ".txt")) {
            if (std::FILE* file = std::fopen(titleFile->c_str(), "r")) {
                char line[2048];
                if (std::fgets(line, sizeof line, file))
                    title = line;
                std::fclose(file);
            }
        }
    }

    cropComposite(context);

    parseMagnification(description.c_str(), path.c_str(), &appMag, &mpp, &acqBitsPerSample);
    if (messenger.logging())
        messenger.log("--- File opened, files=%d, layers=%d, levels=%d (thumb=%d, label=%d, macro=%d)",
                      levelEntryCount, layerCount, levelsPerLayer[0], thumbnail.isPresent() ? 1 : 0,
                      label.isPresent() ? 1 : 0, macro.isPresent() ? 1 : 0);
    return true;
}

bool cImageFileLocal::reopen(cClientContext& context, cImageFile& otherFile)
{
    local::RouteScope scope(route_, context);
    cMessenger& messenger = context.messenger;
    closeAll(&context);
    const std::string path = connection() ? connection()->path.str() : std::string();
    if (messenger.logging())
        messenger.log("--- Reopening local file %s", path.c_str());

    auto* other = dynamic_cast<cImageFileLocal*>(&otherFile);
    if (!other || other == this) {
        if (messenger.logging())
            messenger.log("!!! reopen failed, not a local file of the same slide");
        return false;
    }

    // The other object's users go on reading through it while this one is made: they open its
    // level handles, and give up a level that fails to open, holding its description still
    // meanwhile. Everything read of it is read while it is held still, which is let go while
    // this object opens files of its own; a read in progress over there is not waited for.
    std::unique_lock<cLock> otherStill = other->holdDescription();
    bool opened;
    if (adoptTiffLevels(context, *other, otherStill)) {
        opened = true;
    } else if (other->info.getChildCount() == 0) {
        LetGo letGo(otherStill);
        opened = openFileByKind(context, path.c_str(), 0, 0, 0, true, false);
    } else {
        opened = parseInfo(context, other->info);
    }
    if (!opened)
        return false;

    width = other->width;
    height = other->height;
    depth = other->depth;
    isComposite = other->isComposite;
    isFused = other->isFused;
    fusedChanged = other->fusedChanged;
    isPtmFolder = other->isPtmFolder;
    readerFlagA = other->readerFlagA;
    readerFlagB = other->readerFlagB;
    compCodec = other->compCodec;
    compQuality = other->compQuality;
    compType = other->compType;
    appMag = other->appMag;
    mpp = other->mpp;
    imageSize = other->imageSize;
    fileSize = other->fileSize;
    title = other->title;
    description = other->description;
    captureType = other->captureType;

    auto mismatch = [&](const char* what, int mine, int theirs) {
        if (messenger.logging())
            messenger.log("!!! reopen failed, %s mismatch: new=%d old=%d", what, mine, theirs);
        closeAll(&context);
        return false;
    };
    if (layerCount != other->layerCount)
        return mismatch("layers", layerCount, other->layerCount);
    layers = other->layers;
    levelsPerLayer = other->levelsPerLayer;

    if (levelEntryCount != other->levelEntryCount)
        return mismatch("files", levelEntryCount, other->levelEntryCount);
    levels = other->levels;
    const int mapLevels = std::min(levelsPerLayer[0], static_cast<int>(kMaxTileMaps));
    for (int i = 0; i < mapLevels; ++i) {
        if (!other->tileMaps[i])
            continue;
        const int64_t cells = static_cast<int64_t>(levels[i].tilesAcross) * levels[i].tilesDown;
        if (cells <= 0)
            continue;
        tileMaps[i].reset(new (std::nothrow) int32_t[static_cast<size_t>(cells)]);
        if (tileMaps[i])
            std::memcpy(tileMaps[i].get(), other->tileMaps[i].get(), static_cast<size_t>(cells) * sizeof(int32_t));
    }

    if (seamCount != other->seamCount)
        return mismatch("seams", seamCount, other->seamCount);
    seamX = other->seamX;
    seamY = other->seamY;

    if (messenger.logging())
        messenger.log("--- File reopened, files=%d, layers=%d, levels=%d (thumb=%d, label=%d, macro=%d)",
                      levelEntryCount, layerCount, levelsPerLayer[0], thumbnail.isPresent() ? 1 : 0,
                      label.isPresent() ? 1 : 0, macro.isPresent() ? 1 : 0);
    return true;
}

namespace {

cImageFileLocal::FileStamp stampFrom(bool ok, const struct stat& st)
{
    cImageFileLocal::FileStamp stamp;
    if (!ok)
        return stamp;
    stamp.valid = true;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
    return stamp;
}

} // namespace

cImageFileLocal::FileStamp cImageFileLocal::stampOf(int descriptor)
{
    struct stat st {};
    const bool ok = fstat(descriptor, &st) == 0;
    return stampFrom(ok, st);
}

cImageFileLocal::FileStamp cImageFileLocal::stampOf(const char* path)
{
    struct stat st {};
    const bool ok = stat(path, &st) == 0;
    return stampFrom(ok, st);
}

bool cImageFileLocal::adoptTiffLevels(cClientContext& context, const cImageFileLocal& other,
                                      std::unique_lock<cLock>& otherStill)
{
    // Readers of an open slide (decode threads, prefetch) reopen it: a slide that is one TIFF
    // pyramid needs nothing read for that, each level being read when the reader first needs it.
    const std::string path = connection() ? connection()->path.str() : std::string();
    const int count = other.levelEntryCount;
    if (path.empty() || other.isComposite || other.isFused || other.isPtmFolder || other.info.getChildCount() != 0 ||
        other.levelOrigin != 0 || count <= 0 || count > kMaxLevelEntries)
        return false;
    for (int e = 0; e < count; ++e) {
        const ReaderHandles& theirs = other.handles_[e];
        if (!theirs.isTiff() || theirs.tiffDirectory == 0 || theirs.tiffPath != path)
            return false;
    }
    if (!other.tiffStamp_.valid)
        return false;
    tiffStamp_ = other.tiffStamp_;
    for (int e = 0; e < count; ++e) {
        handles_[e].tiffPath = path;
        handles_[e].tiffDirectory = other.handles_[e].tiffDirectory;
        handles_[e].codecPending = other.codec(e) != nullptr;
    }
    levelEntryCount = count;
    layerCount = other.layerCount;
    seamCount = other.seamCount;
    bitsPerSample = other.bitsPerSample;
    palette_ = other.palette_;
    colourTable = other.colourTable;
    acqBitsPerSample = other.acqBitsPerSample;
    samplesPerPixel = other.samplesPerPixel;
    // The pictures are marked where the walk found them, as an open without pictures marks
    // them, and read when asked for.
    cAuxImage* pictures[3] = {&thumbnail, &label, &macro};
    for (size_t i = 0; i < walkedPictures_.size(); ++i) {
        const PictureSource& source = other.walkedPictures_[i];
        pictures[i]->fileNumber = source.fileNumber;
        pictures[i]->present = source.present;
        pictures[i]->width = source.found ? 1 : 0;
    }
    levelThumbnailEntry_ = other.walkedLevelThumbnail_;
    walkedPictures_ = other.walkedPictures_;
    walkedLevelThumbnail_ = other.walkedLevelThumbnail_;
    levels = other.levels;
    layers = other.layers;

    // The rest reads this object's copy.
    LetGo letGo(otherStill);
    // A file written anew since is opened and compared as any other slide.
    if (!(stampOf(path.c_str()) == tiffStamp_)) {
        closeAll(nullptr);
        return false;
    }
    // The base level of each layer, which the first views read, is read now, so that a reader
    // made with the slide has nothing to open in them; the others wait for a view.
    for (int l = 0; l < std::min(layerCount, static_cast<int>(kMaxLayers)); ++l) {
        const int entry = layers[l].firstLevel;
        if (entry >= 0 && entry < count && !levelTiff(context, entry)) {
            closeAll(nullptr); // the reader opens the slide as any other
            return false;
        }
    }
    if (context.messenger.logging())
        context.messenger.log("--- %d TIFF levels taken over, each read at first use", count);
    return true;
}

// ---- Description without keeping the slide open ----

bool cImageFileLocal::getInfo(cClientContext& context, int* outWidth, int* outHeight, int* outDepth,
                              int* tileWidth, int* tileHeight, float* outFileSize, int* outCompType,
                              int* outCompQuality, cString* codec, bool* hasThumbnail, bool* hasMacro,
                              bool* hasLabel, cString* outTitle, cString* outDescription)
{
    local::RouteScope scope(route_, context);
    const bool openedHere = !isOpen();
    if (openedHere && !openLocal(context, true, false)) {
        closeAll(&context);
        return false;
    }
    if (outWidth)
        *outWidth = width;
    if (outHeight)
        *outHeight = height;
    if (outDepth)
        *outDepth = depth;
    const cImageLevel& first = levels[0];
    if (tileWidth)
        *tileWidth = first.untiled ? 0 : first.tileWidth;
    if (tileHeight)
        *tileHeight = first.untiled ? width : first.tileHeight;
    if (outFileSize)
        *outFileSize = fileSize;
    if (outCompType)
        *outCompType = compType;
    if (outCompQuality)
        *outCompQuality = compQuality;
    if (codec)
        *codec = compCodec;
    if (hasThumbnail)
        *hasThumbnail = thumbnail.isPresent();
    if (hasMacro)
        *hasMacro = macro.isPresent();
    if (hasLabel)
        *hasLabel = label.isPresent();
    if (outTitle)
        *outTitle = title;
    if (outDescription)
        *outDescription = description;
    if (openedHere)
        closeAll(&context);
    return true;
}

// ---- Ptm folder test ----

bool cImageFileLocal::checkPtmFolder(cString& path, cClientContext* report)
{
    std::string text = path.str();
    if (!text.empty() && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    auto endsWithNoCase = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
    };
    std::error_code ec;
    if (endsWithNoCase("SlideScan.ini") || endsWithNoCase("FinalScan.ini")) {
        text.resize(text.size() - 13);
    } else {
        if (!std::filesystem::exists(text, ec)) {
            if (report)
                report->messenger.reportError(170, "File not found: %s", text.c_str());
            return false;
        }
        if (!std::filesystem::is_directory(text, ec)) {
            if (report)
                report->messenger.reportError(171, "Unknown image file type: %s", text.c_str());
            return false;
        }
        text += "/";
    }
    const std::string ini = text + "FinalScan.ini";
    if (!local::findSideFile(ini)) {
        if (report)
            report->messenger.reportError(172, "PTM INI file not found: %s", ini.c_str());
        return false;
    }
    const size_t slash = text.find_last_of("/\\");
    text = slash == std::string::npos ? std::string() : text.substr(0, slash);
    path = text.c_str();
    return true;
}

bool cImageFileLocal::isPtmSlide(cString* folder) const
{
    cString path = connection() ? connection()->path : cString();
    if (!checkPtmFolder(path, nullptr))
        return false;
    if (folder)
        *folder = path;
    return true;
}
