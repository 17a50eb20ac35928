// Images held in memory (the strips of an analysis markup) and copies of a client for the
// output workers that read them.
#include "client/cKov.h"

#include "client/cImageFileCache.h"
#include "remote/cRemoteConnection.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <clocale>

// Builds clients on images held in memory and duplicates clients for other readers. A copy uses
// the source's cache and colour manager without owning them, so an owning source must outlive it.
// Settings and credentials come over first, then the listing and image, and the view last. memopen
// obtains a user index and a stream from the cache; WriteMemory delivers strips through that
// index, and ReadMemory waits for them before reading. Without a stream, the memory methods return
// zero or false, or do nothing.
cKov::cKov(const cKov& source) : cKov(source.cache, source.colourManager)
{
    copyDisplaySettings(source);
    // Replaces the count that construct() derived from the number of processors.
    decodeThreadCount = source.decodeThreadCount;
    // The source's request texts go with the copy's own opening.
    {
        // Takes both locks in one step, so two clients being copied in opposite directions cannot
        // deadlock.
        std::scoped_lock hold(credentialLock, source.credentialLock);
        context.userAgent = source.context.userAgent;
    }
    SetUserid(source.GetUserid());
    if (*source.GetPassword())
        SetAuthtok(source.GetPassword());
    if (source.directory) {
        // A listing is opened again as the source opened it.
        OpenDirectory(source.dirOpenedPath.c_str(), source.dirComposite, source.dirOffsetImages,
                      source.dirProbeFolders);
    }
    if (source.memoryStream) {
        // Shared, not reopened: one more user of the same strips.
        const int user = cache->shareMemory(source.fileIndex, context);
        // The copy receives a user index of its own for the same strips. A negative result leaves
        // it without an image; reopening is not tried, as there is no file behind the strips.
        if (user >= 0) {
            fileIndex = user;
            memoryStream = cache->memoryStream(user);
            rgbOutput = source.rgbOutput;
            inputLeft = source.inputLeft.load();
            inputTop = source.inputTop.load();
            inputWidth = source.inputWidth.load();
            inputHeight = source.inputHeight.load();
            focusCentre = source.focusCentre;
            focus = source.focus;
            viewX = source.viewX.load();
            viewY = source.viewY.load();
            viewWidth = source.viewWidth.load();
            viewHeight = source.viewHeight.load();
            requestedWidth = source.requestedWidth;
            requestedHeight = source.requestedHeight;
            zoomX = source.zoomX.load();
            zoomY = source.zoomY.load();
            motion = source.motion.load();
            int length = 0;
            // The profile is set only if the source has one; GetICCProfile fills in its length.
            if (const uint8_t* profile = source.GetICCProfile(length))
                setSrcProfile(profile, length);
        }
    } else if (source.IsOpen()) {
        cKov& from = const_cast<cKov&>(source);
        // A server image is opened again through its full address: the path alone names a
        // file on the server, not one here.
        std::string path;
        if (from.connection && from.connection->remote) {
            // Host img1, port 8080 and path /a/b.tif become //img1:8080/a/b.tif, and a query x=1
            // then adds ?x=1. No slash is inserted, so the path has to bring its own.
            path = platform::cFormat("//%s:%d%s", from.connection->host.c_str(), from.connection->port,
                                     from.connection->path.c_str());
            if (!from.context.query.isEmpty())
                path += "?" + from.context.query.str();
        } else {
            // A null path becomes an empty string, because a std::string must not be assigned from
            // a null pointer.
            path = from.GetImagePath() ? from.GetImagePath() : "";
        }
        // Only a fused source has adjustments to read; they are held here until the copy's own
        // image is open to receive them.
        const std::optional<std::string> adjustments = from.isFused() ? from.GetAdjustments("GetAdjustments")
                                                                      : std::nullopt;
        // If opening fails, region, transform and adjustments are skipped and the copy stays
        // without an image.
        if (OpenFile(path.c_str(), 1)) {
            SetRGBOutput(source.rgbOutput);
            // The copy reads the source's input region: views are placed from its corner.
            if (source.inputLeft != inputLeft || source.inputTop != inputTop || source.inputWidth != inputWidth ||
                source.inputHeight != inputHeight) {
                InputLeft(source.inputLeft);
                InputTop(source.inputTop);
                InputWidth(source.inputWidth);
                InputHeight(source.inputHeight);
            }
            if (source.transform != 0)
                SetTransform(source.transform);
            if (adjustments) {
                bool changed = false;
                DoFuseCmd("SetAdjustments", adjustments->c_str(), changed);
            }
        }
    }
    falseColor = source.falseColor.load();
    falseHue = source.falseHue.load();
    // Comes after the input region and transform, since the view's position is counted from the
    // region's corner.
    if (IsOpen())
        SetView(source.viewX, source.viewY, source.viewWidth, source.viewHeight, source.zoomX, source.zoomY,
                source.focus, source.motion);
    SetUserAgent("");
}

// Copies how images are shown, not which image is open. Atomic members cannot be copied as
// objects, hence the load() calls.
void cKov::copyDisplaySettings(const cKov& source)
{
    backgroundColor = source.backgroundColor.load();
    errorColor = source.errorColor.load();
    makeGray = source.makeGray.load();
    invertColors = source.invertColors.load();
    autoConThumb = source.autoConThumb.load();
    seamHighlight = source.seamHighlight.load();
    pixelSmooth = source.pixelSmooth.load();
    interpolate = source.interpolate.load();
    {
        // The three gamma tables change together under both clients' locks. The generation is this
        // client's own count, so it is advanced, not copied, to mark the tables as changed.
        std::scoped_lock hold(viewSettingsLock, source.viewSettingsLock);
        gammaRed = source.gammaRed;
        gammaGreen = source.gammaGreen;
        gammaBlue = source.gammaBlue;
        ++gammaGeneration;
    }
    gammaEnabled = source.gammaEnabled.load();
    filterEnabled = source.filterEnabled.load();
    filterType = source.filterType;
    filterWeights = source.filterWeights;
    filterDivisor = source.filterDivisor;
    filterOffset = source.filterOffset;
    // Has to follow the filter fields above, so that the kernel is prepared from the copied
    // values.
    prepareFilterKernel();
    // memopen turns prefetch off, so copies of a memory image take over that setting unless the
    // source has changed it since.
    prefetchEnabled = source.prefetchEnabled.load();
    prefetchThreadCount = source.prefetchThreadCount;
}

// Returns 1 on success and 0 on failure. Any image open before is closed first, so it is gone even
// if the new stream cannot be created.
int cKov::memopen(int width, int height, int depth, int marginAcross, int marginDown, int layers, bool rowFirst,
                  bool layerFirst, int channels, int bits)
{
    // Numbers here are written with C-locale helpers; the thread's own locale is only noted.
    const char* threadLocale = std::setlocale(LC_NUMERIC, nullptr);
    // With a null argument setlocale only reports the current name. The text is copied because a
    // later setlocale call may overwrite it.
    savedLocale = threadLocale ? threadLocale : "";
    // Cleared at the start, so that an error found after a failed call does not stem from earlier
    // work.
    context.messenger.clearError();
    CloseFile();
    if (context.messenger.logging())
        logLine("%s", platform::cFormat("Opening memory stream: %dx%dx%d [%dx%dbpp] (max=%d,%d rowFirst=%d layers=%d "
                                        "layerFirst=%d)",
                                        width, height, depth, channels, bits, marginAcross, marginDown, rowFirst ? 1 : 0,
                                        layers, layerFirst ? 1 : 0).c_str());
    const int user = cache->openMemory(context, width, height, depth, marginAcross, marginDown, layers, rowFirst,
                                       layerFirst, channels, bits);
    if (user < 0)
        return 0;
    fileIndex = user;
    memoryStream = cache->memoryStream(user);
    // The client now holds an open image: its sizes are the stream's, the one tile is the
    // whole image (the stream's first strip describes it), and the view starts at the corner.
    inputLeft = 0;
    inputTop = 0;
    // Asked only after fileIndex and memoryStream are set, since the size comes from the stream.
    inputWidth = GetTileWidth();
    inputHeight = GetTileHeight();
    // The middle of the layers, counted from 0: depth 5 gives 2, depth 4 gives 1.5. A depth below
    // 1 counts as 1 and gives 0.
    focusCentre = (std::max(depth, 1) - 1) * 0.5;
    viewX = 0;
    viewY = 0;
    // The view covers a single pixel until the caller sets a real one.
    viewWidth = requestedWidth = 1;
    viewHeight = requestedHeight = 1;
    zoomX = 1.0;
    zoomY = 1.0;
    motion = 3;
    rgbOutput = 0;
    prefetchEnabled = false;
    // Fired once all fields are in place, so a callback that queries the client sees the finished
    // state.
    fireEvent(0);
    if (context.messenger.logging())
        logLine("Memory stream opened as file");
    return 1;
}

// Shorthand for one focal plane and one layer, with layerFirst off.
int cKov::memopen(int width, int height, int marginAcross, int marginDown, bool rowFirst, int channels, int bits)
{
    return memopen(width, height, 1, marginAcross, marginDown, 1, rowFirst, false, channels, bits);
}

// Returns 0 when no memory image is open, otherwise the cache's answer.
int cKov::WriteMemory(void* owner, uint8_t* pixels, int x, int y, int layer, int width, int rows, int bytesPerRow)
{
    if (!memoryStream)
        return 0;
    return cache->writeMemory(fileIndex, owner, pixels, x, y, layer, width, rows, bytesPerRow);
}

int cKov::WriteMemory(void* owner, uint8_t* pixels, int x, int y, int width, int rows, int bytesPerRow)
{
    return WriteMemory(owner, pixels, x, y, 0, width, rows, bytesPerRow);
}

// Has effect only after memopen or on a copy sharing a stream; a routine given earlier is not kept
// for later.
void cKov::SetMemoryReleaseCallback(cMemoryStream::ReleaseRoutine routine)
{
    if (memoryStream)
        cache->setMemoryReleaseCallback(fileIndex, routine);
}

int cKov::GetMemoryWidth() const { return memoryStream ? memoryStream->width() : 0; }
int cKov::GetMemoryHeight() const { return memoryStream ? memoryStream->height() : 0; }
int cKov::GetMemoryReadersWaiting() const { return memoryStream ? memoryStream->waitingReaders() : 0; }

void cKov::SetMemoryReleaseByProgress(bool on)
{
    if (memoryStream)
        memoryStream->setReleaseByProgress(on);
}

// Goes through the cache with this client's own user index, so the cache can tell which of the
// stream's users is asking.
void cKov::ReleaseMemoryBefore(int layer, int position)
{
    if (memoryStream)
        cache->releaseMemoryBefore(fileIndex, layer, position);
}

// Blocks until the region has been written. It returns false with the destination untouched if
// there is no stream or buffer, or if the wait ends without the region.
bool cKov::ReadMemory(uint8_t* destination, int layer, int x, int y, int width, int height,
                      const std::atomic<bool>* stop, std::chrono::milliseconds timeout)
{
    if (!memoryStream || !destination)
        return false;
    if (!memoryStream->waitForRegion(layer, x, y, width, height, stop, timeout))
        return false;
    memoryStream->readRegion(destination, layer, x, y, width, height);
    // Tells the cache which region was just read, after the pixels have been delivered.
    cache->prefetchHint(fileIndex, x, y, layer, width, height);
    return true;
}
