// Opening and closing the client's image through the shared file cache, deleting and renaming
// it, and the queries on a path that is not opened.
#include "client/cKov.h"

#include "client/cDecodePool.h"

#include "client/cImageFileCache.h"
#include "color/dColorManage.h"
#include "file/cImageFile.h"
#include "messaging/ResampleImageRows.h"
#include "pixel/PixelHsv.h"
#include "remote/cRemoteConnection.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

static_assert(cKov::kErrorOpenCancelled == cRemoteConnection::kErrorCancelled);

namespace {

// Up to four decimal numbers joined by "+"; returns how many were read.
int parseRegionQuery(const char* text, long long (&numbers)[4])
{
    int count = 0;
    const char* p = text;
    const char* end = text + std::strlen(text);
    while (count < 4 && p < end) {
        long long value = 0;
        auto [next, error] = std::from_chars(p, end, value);
        if (error != std::errc())
            break;
        numbers[count++] = value;
        if (next >= end || *next != '+')
            break;
        p = next + 1;
    }
    return count;
}

// The value of the description field "|<name>" (case as written; blanks and "=" after the
// name skipped; runs to the next "|" or the end).
std::optional<std::string> descriptionAttribute(const char* description, const char* name)
{
    if (!description || !name || !*name)
        return std::nullopt;
    const size_t nameLength = std::strlen(name);
    for (const char* bar = std::strchr(description, '|'); bar; bar = std::strchr(bar + 1, '|')) {
        if (std::strncmp(bar + 1, name, nameLength) != 0)
            continue;
        const char* value = bar + 1 + nameLength;
        while (*value == ' ' || *value == '=')
            ++value;
        const char* stop = std::strchr(value, '|');
        return std::string(value, stop ? static_cast<size_t>(stop - value) : std::strlen(value));
    }
    return std::nullopt;
}

void copyCut(char* buffer, size_t size, const cString& text)
{
    if (!buffer || size == 0)
        return;
    size_t n = std::min(static_cast<size_t>(text.length()), size - 1);
    std::memcpy(buffer, text.c_str(), n);
    buffer[n] = '\0';
}

} // namespace

struct cKov::PathProbe {
    std::unique_ptr<cRemoteConnection> connection;
    std::unique_ptr<cImageFile> file; // declared after the connection: destroyed first
};

std::unique_ptr<cKov::PathProbe> cKov::probePath(const char* path)
{
    if (!path)
        return nullptr;
    auto probe = std::make_unique<PathProbe>();
    probe->connection = std::make_unique<cRemoteConnection>();
    if (!probe->connection->parseUrl(context, path) || !probe->connection->connect(context))
        return nullptr;
    probe->file = cImageFile::create(probe->connection.get());
    if (!probe->file)
        return nullptr;
    return probe;
}

bool cKov::HasImageRegion() const
{
    if (!imageFile)
        return false;
    if (imageFile->isFused) {
        int reference = imageFile->referenceMember;
        if (reference >= 0 && reference < cImageFile::kMaxFusedMembers &&
            imageFile->fusedMembers[reference].client)
            return imageFile->fusedMembers[reference].client->HasImageRegion();
        return false;
    }
    return regionWidth < imageFile->width || regionHeight < imageFile->height;
}

void cKov::applyRegionQuery()
{
    regionX = imageFile->left;
    regionY = imageFile->top;
    regionWidth = imageFile->width;
    regionHeight = imageFile->height;
    if (context.query.isEmpty() || imageFile->isFused)
        return;
    long long numbers[4] = {0, 0, 0, 0};
    int count = parseRegionQuery(context.query.c_str(), numbers);
    if (count == 0)
        return;
    const long long width = imageFile->width;
    const long long height = imageFile->height;
    long long x = std::clamp<long long>(numbers[0], 0, std::max<long long>(width - 1, 0));
    long long y = count > 1 ? std::clamp<long long>(numbers[1], 0, std::max<long long>(height - 1, 0)) : 0;
    regionX = static_cast<int>(x);
    regionY = static_cast<int>(y);
    if (count < 3)
        return;
    long long w = std::clamp<long long>(numbers[2], 0, width);
    if (x + w > width)
        w = width - x;
    long long h = count > 3 ? std::clamp<long long>(numbers[3], 0, height) : height;
    if (y + h > height)
        h = height - y;
    regionWidth = static_cast<int>(w);
    regionHeight = static_cast<int>(h);
}

// Puts new pixels in the place of the image's thumbnail; the cache's copy of the old one is
// dropped before and after so that no reader keeps it.
void cKov::replaceThumbnail(std::unique_ptr<uint8_t[]> pixels, int width, int height, double zoom)
{
    cImageFile& file = *imageFile;
    cache->dropThumbnail(fileIndex);
    file.thumbnail.pixels = std::move(pixels);
    file.thumbnail.width = width;
    file.thumbnail.height = height;
    file.thumbnail.zoom = zoom;
    cache->dropThumbnail(fileIndex);
}

// Renders the rectangle (0, 0, width, height) of the view at `zoom` in stored orientation
// (the thumbnail is kept unturned), then writes the view state back. The open sets the view
// afterwards, so the derived state needs no recomputation here.
//
// The thumbnail holds the image's own pixels: the display settings (colour management, the
// filter, grey, false colour, inversion, gamma) are applied whenever it is shown, as a picture
// and as the coarsest level of a view, so rendering it with them would show them twice. They
// are switched off for the render, silently (no worker runs during the open).
bool cKov::renderThumbnailView(int width, int height, double zoom, std::unique_ptr<uint8_t[]>& pixels)
{
    struct NeutralSettings {
        cKov& client;
        const bool icm, filter, gray, falseColour, invert, gamma;
        explicit NeutralSettings(cKov& c)
            : client(c), icm(c.icm), filter(c.filterEnabled), gray(c.makeGray), falseColour(c.falseColor),
              invert(c.invertColors), gamma(c.gammaEnabled)
        {
            c.icm = false;
            c.filterEnabled = false;
            c.makeGray = false;
            c.falseColor = false;
            c.invertColors = false;
            c.gammaEnabled = false;
        }
        ~NeutralSettings()
        {
            client.icm = icm;
            client.filterEnabled = filter;
            client.makeGray = gray;
            client.falseColor = falseColour;
            client.invertColors = invert;
            client.gammaEnabled = gamma;
        }
    } neutral{*this};
    const int keptTransform = transform;
    transform = 0;
    std::unique_ptr<ViewStateRecord> saved;
    KeepViewState(saved, true);
    SetViewRect(0, 0, width, height, zoom, 0);
    recordThumbnailSampling(width, height);
    std::unique_ptr<uint8_t[]> view;
    const bool ok = GetView(view, false, true);
    // The view clip may have cut the rectangle.
    const bool sized = viewWidth == width && viewHeight == height;
    KeepViewState(saved, false);
    transform = keptTransform;
    if (!ok || !view || !sized)
        return false;
    pixels = std::move(view);
    return true;
}

// An image region shows only part of the image: its thumbnail becomes the part of the stored
// one that the region covers, at the same zoom. The view starts at the input region's corner,
// which the open has just put at the image region's corner, so the rectangle is the one
// GetThumbRegion(0, 0, ...) renders. It is read from the pyramid: the view takes the stored
// thumbnail as showing the image region, which it does only after this step, so the
// thumbnail is hidden from the view meanwhile. Failure keeps the stored thumbnail.
void cKov::prepareRegionThumbnail()
{
    cImageFile& file = *imageFile;
    if (file.isFused || !HasImageRegion() || !HasThumbnail())
        return;
    const double s = file.thumbnail.zoom;
    if (!(s > 0.0))
        return;
    const int storedWidth = file.thumbnail.width;
    const int storedHeight = file.thumbnail.height;
    // Limited to the stored thumbnail as GetThumbRegion limits it.
    const int width = std::min(static_cast<int>(regionWidth / s + 0.99999), storedWidth);
    const int height = std::min(static_cast<int>(regionHeight / s + 0.99999), storedHeight);
    if (width < 1 || height < 1)
        return;
    file.thumbnail.width = 0;
    file.thumbnail.height = 0;
    std::unique_ptr<uint8_t[]> pixels;
    const bool ok = renderThumbnailView(width, height, 1.0 / s, pixels);
    file.thumbnail.width = storedWidth;
    file.thumbnail.height = storedHeight;
    if (ok)
        replaceThumbnail(std::move(pixels), width, height, s);
}

// The thumbnail that the view falls back on: kept when it is large enough, else brought to at
// most 1024 x 768, resampled from the stored one or rendered from the pyramid (no thumbnail,
// or an image region). Failures keep the thumbnail the image had.
void cKov::prepareThumbnail()
{
    cImageFile& file = *imageFile;
    const bool fused = file.isFused;

    // No thumbnail is built from a smallest level that is far larger than it (within the
    // image region).
    const int smallest = std::max(file.levelsPerLayer[0] - 1, 0);
    const int levelWidth = GetLayerLevelWidth(0, smallest);
    const int levelHeight = GetLayerLevelHeight(0, smallest);
    if ((levelWidth > 0 && 1024.0 / levelWidth < thumbnailThreshold) ||
        (levelHeight > 0 && 768.0 / levelHeight < thumbnailThreshold))
        skipThumbnailBuild = true;

    if (fused || skipThumbnailBuild || file.thumbnail.width >= 512 || file.thumbnail.height >= 384)
        return;
    if (regionWidth <= 0 || regionHeight <= 0)
        return;

    double s = std::max(regionHeight / 768.0, regionWidth / 1024.0);
    if (s < 1.0)
        s = 1.0;
    int width = std::max(static_cast<int>(regionWidth / s + 0.99999), 16);
    int height = std::max(static_cast<int>(regionHeight / s + 0.99999), 16);

    const bool region = HasImageRegion();
    if (region && HasThumbnail()) {
        // Rendered anew below from the pyramid, not from the old thumbnail.
        cache->dropThumbnail(fileIndex);
        file.thumbnail.pixels.reset();
        file.thumbnail.width = 0;
        file.thumbnail.height = 0;
    }

    std::unique_ptr<uint8_t[]> pixels;
    // An image that fits 1024 x 768 gets a thumbnail at zoom 1, which then serves views at zoom 1
    // in place of the base level: it must come from the pyramid, never from the small stored
    // picture blown up.
    if (!HasThumbnail() || region || s <= 1.0) {
        // Colour management is applied when the thumbnail is shown, not baked into it.
        const bool keepIcm = icm;
        SetICM(false);
        const bool ok = renderThumbnailView(width, height, 1.0 / s, pixels);
        SetICM(keepIcm);
        if (!ok)
            return;
    } else {
        if (!file.thumbnail.pixels)
            return;
        if (width == file.thumbnail.width && height == file.thumbnail.height)
            return;
        pixels.reset(new (std::nothrow) uint8_t[static_cast<size_t>(width) * height * 3]);
        if (!pixels)
            return;
        ResampleImageRows(pixels.get(), width * 3, 0, 0, width, height, file.thumbnail.pixels.get(),
                          file.thumbnail.width * 3, 0, 0, file.thumbnail.width, file.thumbnail.height);
    }
    replaceThumbnail(std::move(pixels), width, height, s);
}

// One-channel images with a display colour are shown in false colour of its hue.
void cKov::applyDisplayColor()
{
    if (imageFile->isFused || !imageFile->greySamples())
        return;
    std::optional<std::string> value = descriptionAttribute(imageFile->description.c_str(), "DisplayColor");
    if (!value)
        return;
    long long rgb = 0;
    auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), rgb);
    (void)end;
    if (error != std::errc())
        return;
    uint8_t hue = 0, saturation = 0, brightness = 0;
    if (!rgbToHsv(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>(rgb & 0xFF), hue, saturation, brightness, 0))
        return;
    falseHue = hue;
    falseColor = true;
}

void cKov::chooseBackground()
{
    uint32_t colour = imageFile->captureType == 1 ? 0x000000u : 0xFFFFFFu;
    backgroundColor = colour;
}

// A fused set as it was last shown: its stored settings, each member's table from them, and
// the fused thumbnail drawn from the members.
void cKov::applyStoredFusedSettings()
{
    LoadViewSettings(nullptr);
    const int members = std::clamp(imageFile->memberCount, 0, cImageFile::kMaxFusedMembers);
    uint8_t table[256];
    for (int k = 0; k < members; ++k)
        ComputeMemberTable(k, table);
    RebuildFusedThumbnail();
}

void cKov::useFailedTiles(std::shared_ptr<cFailedTiles> record)
{
    // Only while no thread of this client reads: at an open, and at a close once they stopped.
    imageFailedTiles = std::move(record);
    ownFailedTiles.clear();
    failedTileRecord = imageFailedTiles ? imageFailedTiles.get() : &ownFailedTiles;
}

bool cKov::OpenFile(const char* path, int option)
{
    context.messenger.clearError();
    CloseFile();
    if (!path)
        return false;
    readLateTileSetting();
    openCancel.arm();
    struct Disarm {
        cExchangeCancel& cancel;
        ~Disarm() { cancel.disarm(); }
    } disarm{openCancel};
    const bool opened = openArmed(path, option);
    if (!openCancel.cancelled())
        return opened;
    if (opened)
        CloseFile();
    // Whatever the interrupted read reported, the user ended the open.
    context.messenger.reportError(kErrorOpenCancelled, "Open of %s cancelled", maskAccessToken(path).c_str());
    return false;
}

bool cKov::openArmed(const char* path, int option)
{
    if (context.messenger.logging())
        logLine("Opening file: %s...", maskAccessToken(path).c_str());

    cRemoteConnection* openedConnection = nullptr;
    cImageFile* openedFile = nullptr;
    int slot = cache ? cache->openFile(context, path, option, &openedConnection, &openedFile) : -1;
    if (slot < 0 || !openedFile || !openedConnection) {
        if (slot >= 0)
            cache->closeFile(slot, nullptr, nullptr);
        return false;
    }
    fileIndex = slot;
    connection = openedConnection;
    imageFile = openedFile;
    useFailedTiles(cache->failedTiles(slot));
    if (!cacheMru)
        cache->setPriorityFunction(fileIndex, this, &cKov::tilePriority);

    applyRegionQuery();
    inputLeft = 0;
    inputTop = 0;
    inputWidth = static_cast<int>(regionWidth);
    inputHeight = static_cast<int>(regionHeight);
    // Pieces that could not be read show in the error colour; those the server did not deliver
    // are drawn in once they come (the thumbnail's repair).
    chooseBackground();
    recordingThumbnailMisses = true;
    prepareRegionThumbnail();
    prepareThumbnail();
    recordingThumbnailMisses = false;
    if (openCancel.cancelled())
        return true; // closed by the caller
    if (imageFile->isFused)
        applyStoredFusedSettings();

    focusCentre = (imageFile->depth - 1) * 0.5;
    SetView(regionWidth / 2, regionHeight / 2, 1, 1, 1.0, 1.0, 0.0, 0);
    SetBackgroundColor(-1); // a fused set's reaches its members
    if (colourManager && imageFile->iccProfile && imageFile->iccProfileLength > 0)
        colourManager->Register(imageFile, imageFile->iccProfile.get(),
                                static_cast<size_t>(imageFile->iccProfileLength));
    applyDisplayColor();
    preopenDecodeReaders();
    fireEvent(0);
    if (progressiveRendering || prefetchEnabled)
        StartPrefetchThreads();
    if (context.messenger.logging())
        logLine("File %s opened", maskAccessToken(path).c_str());
    return true;
}

void cKov::CloseFile() { closeImage(nullptr, nullptr); }

void cKov::closeImage(cRemoteConnection** handedConnection, cImageFile** handedFile)
{
    if (!IsOpen() && fileIndex < 0)
        return;
    // Views in progress on other threads end first: their tiles not yet being decoded are
    // dropped from the decode pool, and they read no more.
    {
        std::lock_guard<std::mutex> hold(viewsLock);
        viewsClosing = true;
    }
    cDecodePool::shared().cancel(this);
    {
        std::unique_lock<std::mutex> hold(viewsLock);
        viewsIdle.wait(hold, [this] { return viewsInProgress == 0; });
    }
    struct Reopen {
        cKov& client;
        ~Reopen()
        {
            std::lock_guard<std::mutex> hold(client.viewsLock);
            client.viewsClosing = false;
        }
    } reopen{*this};
    fireEvent(1);
    rgbOutput = 1; // a new image starts with RGB views
    stopPrefetchThreads();
    stopThumbnailRepair(true);
    stopDecodeThreads(); // their readers hold the file open
    stopIEThreads();
    stopAlgorithmCheckThreads();
    skipThumbnailBuild = false;
    if (colourManager && (imageFile || (memoryStream && !memoryProfile.empty())))
        colourManager->UnRegister(profileKey());
    memoryProfile.clear();
    // A fused set keeps the adjustments it was closed with; its members are still open here.
    if (imageFile)
        SaveViewSettings();
    if (fileIndex >= 0) {
        if (context.messenger.logging())
            logLine("File closed");
        cache->closeFile(fileIndex, handedConnection, handedFile);
        fileIndex = -1;
    }
    imageFile = nullptr;
    connection = nullptr;
    memoryStream = nullptr;
    useFailedTiles(nullptr); // the next image's tiles have other addresses
    serverAway = false;
}

bool cKov::DeleteFile()
{
    if (!IsOpen())
        return false;
    std::string path = imageFile->getPath(context);

    cRemoteConnection* handedConnection = nullptr;
    cImageFile* handedFile = nullptr;
    closeImage(&handedConnection, &handedFile);

    std::unique_ptr<cRemoteConnection> ownedConnection(handedConnection);
    std::unique_ptr<cImageFile> ownedFile(handedFile);
    bool result = false;
    if (ownedFile) {
        result = ownedFile->remove(context);
        ownedFile.reset();
    } else if (context.messenger.logging()) {
        logLine("File %s cannot be destroyed; has other users", maskAccessToken(path).c_str());
    }
    return result;
}

bool cKov::RenameFile(const char* newPath)
{
    if (!imageFile || !newPath || fileIndex < 0)
        return false;
    // The rename closes the file's readers: this client's workers stop first, and the readers
    // of every other client of the file wait on its entry lock until the rename is done.
    stopPrefetchThreads();
    stopDecodeThreads();
    stopIEThreads();
    const bool renamed =
        cache->withFileLocked(fileIndex, [&](cImageFile& file) { return file.rename(context, newPath); });
    const std::string moved = imageFile->renamedPath.str();
    if (!renamed || moved.empty()) {
        if (progressiveRendering || prefetchEnabled)
            StartPrefetchThreads();
        return renamed;
    }
    // The slide opens again under its new name, showing what it showed.
    const int x = viewX, y = viewY, w = viewWidth, h = viewHeight;
    const double zx = zoomX, zy = zoomY, f = focus;
    const std::string query = context.query.str();
    const std::string reopened = query.empty() ? moved : moved + "?" + query;
    if (OpenFile(reopened.c_str(), 1))
        SetView(x, y, w, h, zx, zy, f, 0);
    return true;
}

bool cKov::ImageAttributes(const char* path, int* width, int* height, int* tileWidth,
                           int* tileHeight, char* title, size_t titleSize, char* description,
                           size_t descriptionSize)
{
    std::unique_ptr<PathProbe> probe = probePath(path);
    if (!probe)
        return false;
    cString titleText;
    cString descriptionText;
    bool result = probe->file->getInfo(context, width, height, nullptr, tileWidth, tileHeight,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, &titleText, &descriptionText);
    copyCut(title, titleSize, titleText);
    copyCut(description, descriptionSize, descriptionText);
    return result;
}

bool cKov::ImageThumbnail(const char* path, std::unique_ptr<uint8_t[]>& pixels, int& width,
                          int& height)
{
    std::unique_ptr<PathProbe> probe = probePath(path);
    if (!probe)
        return false;
    cImageFile& file = *probe->file;
    // A local file is opened here so that its profile is at hand for the colour transform (its
    // picture read opens it anyway). A server image is not opened: that would fetch its whole
    // information record with label, macro and profile only to ask for the thumbnail.
    const bool remote = probe->connection && probe->connection->remote;
    const bool opened = !remote && file.open(context, true);
    bool result = file.getThumbnail(context, pixels, width, height);
    if (result && opened && icm && colourManager && file.iccProfile && file.iccProfileLength > 0) {
        if (colourManager->Register(&file, file.iccProfile.get(), static_cast<size_t>(file.iccProfileLength))) {
            colourManager->Transform(&file, pixels.get(), width, height, false);
            colourManager->UnRegister(&file);
        }
    }
    // One-sample images are shown in the client's false colour, as their views are.
    if (result && opened && pixels && file.greySamples() && file.rgb24 && falseColor)
        FalseColorPixels(pixels.get(), width, height, false);
    return result;
}

bool cKov::ImageLabel(const char* path, std::unique_ptr<uint8_t[]>& pixels, int& width, int& height)
{
    std::unique_ptr<PathProbe> probe = probePath(path);
    if (!probe)
        return false;
    return probe->file->getLabel(context, pixels, width, height);
}
