#pragma once
// The image access client: one object per displayed image stream. It opens an image through
// the process-wide open-file cache, keeps the view state (position, zoom, focus, region), the
// credentials every image-server request carries, and reads the tiles of a view through the
// cache, one reader per tile.
//
// Threads: the owner's thread runs every public operation. Worker threads (prefetch, the
// cache's own thread calling tilePriority, image-engine workers) read only the fields held as
// atomics below, and the credentials only through copyCredentials(). The
// image and its cache slot stay valid for workers because the owner stops them before it closes
// the image.
//
// Where the members are implemented:
//   cKovLifecycle.cpp    construction, Init, callbacks, cache settings, errors, IE thread stop
//   cKovOpen.cpp         OpenFile, CloseFile, DeleteFile, RenameFile, queries on unopened paths
//   cKovDirectory.cpp    the directory listing
//   cKovView.cpp         view state, zoom, focus and level choice, view progress
//   cKovTiles.cpp        GetTile, tilePriority
//   cKovCredentials.cpp  user agent, credentials, proxy
//   cKovFetchRegion.cpp  fetchRegion, prefetchReadTile, storeBlockCallback
//   cKovRegion.cpp       input region, background, view options, filter kernel
//   cKovCompose.cpp      GetViewBitmap, oriented and fused reads, image-engine jobs, snapshots
//   cKovViewSettings.cpp      gamma, false colour, grey, inversion, ICM; the settings documents
//   cKovViewSettingsPass.cpp  the view-settings pass and auto contrast
//   cKovProperties.cpp   image properties, thumbnail/macro/label pictures, cached-tile map
//   cKovMetadata.cpp     single image values, description attributes, the metadata document
//   cKovPrefetch.cpp     prefetch threads: start, stop, wake, pause, the pass, view progress steps
//   cKovPrefetchGeometry.cpp  the pass's pure geometry (orientation, rings, prefetch region)
//   cKovRemote.cpp       raw server requests, macro list, ids; member services of remote fused sets
//   cKovServerRuns.cpp   server-side algorithm runs, their status-check threads, server call forwarders
//   cKovThumbnailRepair.cpp  the open's thumbnail drawn again with the tiles it went without
#include "base/cMessenger.h"
#include "base/cString.h"
#include "base/cThread.h"
#include "client/cFailedTiles.h"
#include "client/cMemoryStream.h"
#include "client/cTileReads.h"
#include "pixel/FilterKernel.h"
#include "platform/Thread.h"
#include "remote/cClientContext.h"
#include "remote/cExchangeCancel.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class cImageDir;
class cImageFile;
class cImageFileCache;
struct cImageFileCacheStats;
class cRemoteConnection;
class dColorManage;

class cKov {
public:
    // Told of changes: 0 after an image was opened, 1 when it is being closed, 2 after the
    // orientation changed, 3 after the input region changed.
    using EventCallback = void (*)(void* data, int code);
    // Told the view progress, 0 to 100, from whichever thread changed it.
    using ProgressCallback = void (*)(void* data, int percent);
    // A tile source of fetchRegion: (client, level entry, column, row, out pixels, out size in
    // bytes, out fresh flag). True: the tile is available, the pixels belong to the cache and
    // the cache lock is held (the caller copies, then calls cImageFileCache::unlock). False: the
    // tile could not be had, pixels are null and the lock is not held.
    using TileCallback = bool (*)(cKov* client, int levelEntry, int column, int row,
                                  uint8_t** pixels, int* size, uint8_t* fresh);

    static constexpr const char* kVersion = "11.2.1 ";
    static constexpr int kMaxLayers = 100;
    static constexpr int kPrefetchSlots = 10;
    static constexpr int kIESlots = 40;
    static constexpr int kDefaultPrefetchThreads = 2;
    // Tile reading: a cache entry of at most this size is a placeholder of a read in progress.
    static constexpr int kPlaceholderSize = 2;
    static constexpr uint32_t kTileWaitMs = 10;
    static constexpr int kTileWaitLimit = 252;
    static constexpr int kErrorTileHung = 278;
    // The image file does not support the operation.
    static constexpr int kErrorUnsupported = 230;
    // The image server refused the credentials (status 401).
    static constexpr int kErrorCredentialsRefused = 121;
    // The transport's final failure when the server could not be reached at all.
    static constexpr int kErrorServerUnreachable = 9;
    static constexpr int kThumbnailEntry = 1000;
    static constexpr double kLevelThreshold = 0.24;
    static constexpr double kThumbnailThreshold = 0.12;
    static constexpr uint32_t kDefaultBackground = 0x808080;
    static constexpr uint32_t kDefaultErrorColor = 192;

    // A client with a cache of its own (maxFiles 0: 100; memoryBytes 0: automatic) and a colour
    // manager of its own.
    cKov(int maxFiles, int64_t memoryBytes);
    // A client on a shared cache (not owned). The colour manager is used and not owned when
    // given; without one the client makes and owns its own.
    cKov(cImageFileCache* cache, dColorManage* colourManager);
    // Closes the image, deletes what the client owns.
    ~cKov();
    // A client that shows the source's image with the source's view, display settings and
    // credentials, on the source's cache and colour manager (which must outlive it): an image
    // held in memory is shared (one more user of its cache entry), any other image is opened
    // again by its path. Each output worker reads through a copy of its own.
    cKov(const cKov& source);
    cKov& operator=(const cKov&) = delete;

    // Installs the slide classes into the image file factory; idempotent and thread-safe. Every
    // constructor calls it, so a program needs no other set-up before the first open.
    static void installFileClasses();

    // ---- Lifecycle, callbacks, cache ----
    // Hands the log function to the messenger (logging is on exactly when one is given), and
    // to the colour manager when the client owns it; logs the version line.
    void Init(void* logData, cMessenger::LogCallback log);
    const char* GetVersion();
    void SetEventCallback(void* data, EventCallback callback);
    void SetProgressCallback(void* data, ProgressCallback callback);
    // Sets the error callback on the messenger, on an owned colour manager and on the members
    // of a fused image.
    void SetErrorCallback(void* data, cMessenger::ErrorCallback callback);
    int GetLastErrorCode() const;
    cString GetLastError() const;
    // The open file's rights text, none without an image.
    std::optional<std::string> GetUserRights();
    // The last request for the open server image brought no answer of the server's (a refused
    // login or no reply); false for a local image and without an image.
    bool LastRequestUnanswered() const;
    // 0x00BBGGRR.
    void SetErrorColor(uint32_t colour);
    uint32_t GetErrorColor() const { return errorColor; }
    uint32_t GetBackgroundColor() const { return backgroundColor; }
    // False colour chosen at open from the image's display colour (-1: no hue).
    bool GetFalseColor() const { return falseColor; }
    int GetFalseHue() const { return falseHue; }
    bool GetICM() const { return icm; }
    // Always 1.
    int SetCacheMemory(int maxFiles, int64_t memoryBytes);
    bool GetCacheMRU() const { return cacheMru; }
    void SetCacheMRU(bool mru);
    // The cache's figures (all 0 without a cache).
    cImageFileCacheStats GetCacheStats() const;

    // ---- Directory ----
    // Lists a local folder or a folder on an image server ("//host[:port]/path") (composite,
    // offsetImages, probeFolders: the listing's options, local only); the number of entries, or
    // -1 with the error in the messenger.
    int OpenDirectory(const char* path, bool composite, bool offsetImages, bool probeFolders);
    // Lists the open folder again; -1 (and the folder closed) on failure or without one.
    int UpdateDirectory(bool composite, bool offsetImages, bool probeFolders);
    void CloseDirectory();
    // Without a directory: null texts, 0 (GetDirEntType: 1). Entry getters answer the same for
    // an index outside the list.
    const char* GetDirPath() const;
    const char* GetDirServerName() const;
    int GetDirServerPort() const;
    const char* GetDirTitle() const;
    int GetDirEntryCount() const;
    int GetDirEntType(int index) const;
    const char* GetDirEntName(int index) const;
    float GetDirEntSize(int index) const;
    int GetDirEntWidth(int index) const;
    int GetDirEntHeight(int index) const;
    int GetDirEntDepth(int index) const;
    int GetDirEntTileWidth(int index) const;
    int GetDirEntTileHeight(int index) const;
    const char* GetDirEntTitle(int index) const;
    const char* GetDirEntDesc(int index) const;
    // A new RGB picture of the entry; width and height in: the size asked for, out: its size.
    bool GetDirEntThumbnail(int index, std::unique_ptr<uint8_t[]>& pixels, int& width, int& height);
    bool GetDirEntMacro(int index, std::unique_ptr<uint8_t[]>& pixels, int& width, int& height);
    bool GetDirEntLabel(int index, std::unique_ptr<uint8_t[]>& pixels, int& width, int& height);

    // ---- Opening ----
    bool openImage(const char* path) { return OpenFile(path, 1); }
    // Opens a local slide or a slide on an image server ("//host[:port]/path"); a query after
    // "?" may select an image region: x+y[+width[+height]]. The option goes unchanged to the
    // image file's open. False with the error in GetLastErrorCode/GetLastError; the image open
    // before is closed in every case.
    bool OpenFile(const char* path, int option);
    // Ends an OpenFile in progress on another thread: the exchange it waits in fails at once,
    // and the open fails with kErrorOpenCancelled. Nothing happens when no open is running.
    // Safe on any thread.
    void CancelOpen() { openCancel.cancel(); }
    static constexpr int kErrorOpenCancelled = 135; // the transport's own code for a cancelled exchange
    // Ends every image-server exchange of this client and of its threads at once (a read in
    // progress fails, the socket it waits on shut down) and fails every later one with
    // kErrorOpenCancelled until ResumeReads: for work that was abandoned, such as a stopped
    // extraction, whose reads must neither go on nor hold anything up. Safe on any thread.
    void CancelReads() { openCancel.cancelAll(); }
    void ResumeReads() { openCancel.resume(); }
    void CloseFile();
    bool IsOpen() const { return connection != nullptr; }
    bool HasImageRegion() const;
    bool DeleteFile();
    bool RenameFile(const char* newPath);
    // Queries on a path without opening it. Title and description are copied into the caller's
    // buffers cut to their sizes, always terminated.
    bool ImageAttributes(const char* path, int* width, int* height, int* tileWidth,
                         int* tileHeight, char* title, size_t titleSize, char* description,
                         size_t descriptionSize);
    // width and height in: the size asked for; out: the size of the new RGB picture.
    bool ImageThumbnail(const char* path, std::unique_ptr<uint8_t[]>& pixels, int& width,
                        int& height);
    bool ImageLabel(const char* path, std::unique_ptr<uint8_t[]>& pixels, int& width,
                    int& height);

    // The open image (owned by the cache entry), or null; its cache user id (-1 when none).
    cImageFile* GetImageFile() const { return imageFile; }
    int GetFileIndex() const { return fileIndex; }
    cImageFileCache* GetCache() const { return cache; }
    // The image region: the part of the image file the client shows, base pixels.
    int GetRegionX() const { return regionX; }
    int GetRegionY() const { return regionY; }
    int GetRegionWidth() const { return regionWidth; }
    int GetRegionHeight() const { return regionHeight; }
    bool SkipsThumbnailBuild() const { return skipThumbnailBuild; }

    // ---- View state ----
    void SetZoom(double zoom) { SetZoomXY(zoom, zoom); }
    void SetZoomXY(double zx, double zy);
    // One axis; the other keeps its factor (the analysis output stretches one axis only).
    void SetZoomX(double zx) { SetZoomXY(zx, zoomY); }
    void SetZoomY(double zy) { SetZoomXY(zoomX, zy); }
    double GetZoom() const { return zoomX; }
    double GetZoomY() const { return zoomY; }
    void SetFocus(double focus);
    double GetFocus() const { return focus; }
    void SetViewXY(int x, int y);
    void SetViewX(int x);
    void SetViewY(int y);
    int GetViewX() const { return viewX; }
    int GetViewY() const { return viewY; }
    int GetViewWidth() const { return viewWidth; }
    int GetViewHeight() const { return viewHeight; }
    void SetViewSize(int width, int height);
    // Codes outside 0..12 are ignored; the view is recomputed in every case.
    void SetMotionHint(int motion);
    // Focus, then zoom, then origin, size and motion (a code outside 0..12 becomes 0).
    void SetView(int x, int y, int width, int height, double zx, double zy, double focus,
                 int motion);
    // SetView with the current focus (applied again: it chooses the open image's layers).
    void SetViewRect(int x, int y, int width, int height, double zoom, int motion);
    // Each non-null output gets its value.
    void GetViewRegion(int* x, int* y, int* width, int* height, double* zoom, int* motion) const;
    void GetViewRegion(int* x, int* y, int* width, int* height, double* zx, double* zy,
                       double* focus, int* motion) const;
    int GetStoredViewY() const;
    int GetStoredViewWidth() const;
    int GetStoredViewHeight() const;
    bool HasThumbnail() const;
    bool HasDepth() const;
    bool IsMultiPlane() const { return HasDepth(); }
    bool Is3D() const;
    int GetViewProgress() const { return ComputeViewProgress(); }
    int ComputeViewProgress() const;
    int renderProgress() const { return ComputeViewProgress(); }
    void UpdateView();
    // 0 none, 1 full, 2 half.
    void SetViewClip(int clip);
    int GetViewClip() const { return viewClip; }
    // Orientation 0..7 (Transforms); other codes are ignored.
    void SetTransform(int code);
    int GetTransform() const { return transform; }
    // Quarter turns to the right of the orientation (a flip counts the turn its name gives);
    // the client never reports the image as mirrored.
    int GetRotation() const;
    bool IsMirrored() const { return false; }
    // The orientation views are read in: 0..7 as SetTransform; 9..12 turned 0, 1, 2 or 3
    // quarter turns to the left (9 upright, 10 = 3, 11 = 2, 12 = 1). Other codes are ignored,
    // and so is a code that gives the orientation the client already has (no event then).
    void SetReadTransform(int code);

    // Derived view state, read by composition, prefetch and tests.
    int GetViewLevel() const { return viewLevel; }
    double GetLevelDownsample() const { return levelDownsample; }
    int GetLayer() const { return layer; }
    int GetLowerLayer() const { return lowerLayer; }
    int GetUpperLayer() const { return upperLayer; }
    double GetLayerWeight() const { return layerWeight; }
    int GetLayerDepthOffset() const { return layerDepthOffset; }
    // The i-th layer by distance from the focus, nearest first.
    int GetLayerOrder(int i) const;
    int GetMotion() const { return motion; }
    void GetPrefetchAnchor(int* x, int* y) const;
    int GetCompletedLevel(int layerIndex) const;
    int GetInputLeft() const { return inputLeft; }
    int GetInputTop() const { return inputTop; }
    int GetInputWidth() const { return inputWidth; }
    int GetInputHeight() const { return inputHeight; }

    // ---- Tile reading ----
    // Threads of the process's decode pool that may decode the missing tiles of a view beside
    // the view's own thread (0 .. kMaxDecodeThreads; by default one less than the processors the
    // process may run on, at least 1, at most the pool's size).
    static constexpr int kMaxDecodeThreads = 15;
    // The most a view's range read of missing tiles decodes in one pass; larger boxes go in bands.
    static constexpr int64_t kMaxRangeReadBytes = int64_t(64) << 20;
    void SetDecodeThreads(int count);
    int GetDecodeThreads() const { return decodeThreadCount; }
    // Tiles read for views since the image was opened: by the view's thread (index 0) and by
    // each decode thread (1 ..).
    std::array<int64_t, kMaxDecodeThreads + 1> GetDecodeCounts() const;
    // The waiting tile source of a view composition (placeholder protocol of the cache).
    static bool GetTile(cKov* client, int levelEntry, int column, int row, uint8_t** pixels,
                        int* size, uint8_t* fresh);
    // Tiles whose read failed after the transport's attempts since the image opened or the
    // last retry: they are not asked for again, and views draw them from a coarser level.
    int GetFailedTileCount() const { return failedTiles().count(); }
    // Tile reads waiting on the image server longer than the late time (the per-user setting
    // "LateTileTime" in ms, read at each open, else kDefaultLateTileMs).
    int GetLateTileCount() const;
    static constexpr int kDefaultLateTileMs = 5000;
    // Forgets the given-up tiles and reads the view again, and asks for the late tiles again on
    // new connections; the number forgotten.
    int RetryFailedTiles();
    // The open's thumbnail leaves out the tiles the server did not deliver. Once they can be
    // had again (after RetryFailedTiles, or when the server answers after it could not be
    // reached), a thread of this client reads them and draws them into the thumbnail.
    // RepairThumbnail (owner's thread) starts that thread when such a repair is due; the
    // generation counts the thumbnails so drawn, so that a host shows the new one.
    void RepairThumbnail();
    uint32_t GetThumbnailGeneration() const { return thumbnailGeneration.load(); }
    // Tiles of the open's thumbnail recorded at most: beyond them a tile stays left out.
    static constexpr size_t kMaxThumbnailMisses = 1024;
    // The cache's ranking function for this client's tiles: larger is farther from the view.
    // `client` is the cKov.
    static int tilePriority(void* client, int levelEntry, int column, int row);

    // ---- Region fetch (cKovFetchRegion.cpp) ----
    // Walks a rectangle of a level (level pixels, from the input region's corner) and copies
    // cached tiles into destination (width x height pixels), or with a null destination only
    // makes the callback read missing tiles. Returns the fresh byte a callback set.
    uint8_t fetchRegion(uint8_t* destination, int layer, int level, int x, int y, int width,
                        int height, const std::atomic<bool>* stop, TileCallback callback);
    // The tile source of prefetch threads: reads a missing tile through the calling prefetch
    // thread's own image file and stores it in the cache.
    static bool prefetchReadTile(cKov* client, int levelEntry, int column, int row,
                                 uint8_t** pixels, int* size, uint8_t* fresh);
    // cImageFile::BlockCallback installed on each prefetch thread's own image file.
    static bool storeBlockCallback(void* client, void* unused, int levelEntry, int column,
                                   int row, uint8_t* pixels, int size);
    // Sets the stop-all flag, then stops every configured prefetch (image-engine) thread. A
    // prefetch thread's own connection is interrupted first, so a read it is blocked in ends.
    void stopPrefetchThreads();
    void stopIEThreads();
    // Makes every configured prefetch thread start a new pass.
    void WakePrefetchThreads();

    // ---- Credentials and proxy ----
    void SetUserAgent(const char* text);
    const char* GetUserAgent() const { return context.userAgent.c_str(); }
    void SetUserid(const char* text);
    const char* GetUserid() const { return context.userid.c_str(); }
    // A complete Authorization value; a leading "/@@" is dropped.
    void SetAuthtok(const char* text);
    // Turned at once into the enciphered Authorization value of the current user id; the
    // password itself is not kept.
    void SetPassword(const char* text);
    // The Authorization value (handed to a second client of the same host), never the password.
    const char* GetPassword() const { return context.authorization.c_str(); }
    void SetProxyServer(const char* host);
    const char* GetProxyServer() const { return context.proxyHost.c_str(); }
    void SetProxyPort(int port);
    int GetProxyPort() const { return context.proxyPort; }
    void SetProxyUserid(const char* text);
    const char* GetProxyUserid() const { return context.proxyUserid.c_str(); }
    void SetProxyAuthtok(const char* text);
    // "Basic" value of the proxy user id and the password.
    void SetProxyPassword(const char* text);
    const char* GetProxyPassword() const { return context.proxyAuthorization.c_str(); }
    // The system proxy: http_proxy, else HTTP_PROXY ("[http://][user[:password]@]host[:port]").
    // Sets server, port, user id and password from it; false (nothing changed) when neither is
    // set or the value cannot be read.
    bool SetProxyFromEnvironment();
    // Copies the values a request carries (user agent, user id, authorization, proxy, the
    // server the credentials are bound to) for a worker thread's own context.
    void copyCredentials(cClientContext& into) const;
    // The own request context of a worker thread, which knows the client it works for.
    struct WorkerContext : cClientContext {
        cKov* owner = nullptr;
    };
    // A worker thread's own context: the credentials of this moment, and its errors handed to
    // this client's messenger, so that a refusal of the credentials reaches the owner's host
    // (which asks for a new login) as the owner's own requests do - unless the refused
    // credentials were already replaced by a new login meanwhile. The worker copies the
    // credentials again before each request: a new login replaces them while the image stays
    // open.
    std::unique_ptr<WorkerContext> makeWorkerContext();
    // The credentials `worker` carried are still this client's own.
    bool credentialsCurrent(const cClientContext& worker) const;
    // After a new login: wakes the workers that stopped at refused reads.
    void credentialsChanged();

    // ---- Input region and view options (cKovRegion.cpp) ----
    // Receives a view finished by an image-engine worker, on the worker's thread: (data,
    // pixels, x, y, width, height, scale x, scale y). The pixels (new[], 3 bytes a pixel) now
    // belong to the receiver, which frees them with delete[].
    using ImageReadyCallback = void (*)(void* data, uint8_t* pixels, int x, int y, int width,
                                        int height, double scaleX, double scaleY);
    // The input region (base pixels inside the image region); nothing without an image. Each
    // clamps to the image region, tells the event callback (code 3) and recomputes the view.
    // Sizes below 1 are refused: they would make the zoom limits divide by zero.
    void InputLeft(int x);
    void InputTop(int y);
    void InputWidth(int w);
    void InputHeight(int h);
    // -1 chooses by the open image (black for fluorescence, else white; members of a fused
    // image follow); any other value is stored (0x00BBGGRR).
    void SetBackgroundColor(int colour);
    bool GetSeamHighlight() const { return seamHighlight; }
    void SetSeamHighlight(bool on);
    bool GetPixelSmooth() const { return pixelSmooth; }
    void SetPixelSmooth(bool on);
    bool GetInterpolate() const { return interpolate; }
    void SetInterpolate(bool on);
    bool GetFilter() const { return filterEnabled; }
    void SetFilter(bool on);
    // 0 the user's kernel, 1..7 presets; other values keep the kernel and store 0.
    int GetFilterType() const { return filterType; }
    void SetFilterType(int type);
    int16_t GetFilterScale() const { return filterDivisor; }
    void SetFilterScale(int16_t divisor);
    int16_t GetFilterOffset() const { return filterOffset; }
    void SetFilterOffset(int16_t offset);
    // Row and column are offsets from the centre, -2..2 (0 outside); weights -9999..9999.
    int GetFilterMatrix(int row, int column) const;
    void SetFilterMatrix(int row, int column, int weight);
    // The prepared 5 x 5 kernel of the weights, divisor and offset; safe on any thread.
    std::shared_ptr<const filterKernel> GetFilterKernel() const { return preparedKernel.load(); }
    void SetFalseColor(bool on);
    bool GetProgressiveRendering() const { return progressiveRendering; }
    void SetProgressiveRendering(bool on);
    bool GetPrefetch() const { return prefetchEnabled; }
    // For a fused image the first member's count.
    int GetPrefetchThreads() const;
    // 1..10 (taken as 16 bits); restarts the running threads with the new count.
    void SetPrefetchThreads(int count);
    // The image-engine flag: finished progressive views go through the workers even without ICM.
    bool GetIQActive() const { return iqActive; }
    void SetIQActive(bool on);
    // Makes the profile at `path` the display target (empty: the default profile; the
    // selector of the default is not used by this colour manager).
    bool SetTargetProfilePath(int selector, const char* path);
    std::optional<cString> GetSourceProfileName() const;
    void SetImageReadyCallback(void* data, ImageReadyCallback callback);

    // ---- View composition (cKovCompose.cpp) ----
    // A new w x h buffer of the view rectangle at (x, y) from the view origin, at the current
    // zoom and focus, with the view settings applied; blue first when bgr. Without wait (only
    // with progressive rendering on) missing tiles are drawn from coarser levels or the
    // thumbnail and the call never blocks. False (pixels untouched) only without an image.
    bool GetViewBitmap(std::unique_ptr<uint8_t[]>& pixels, int x, int y, int w, int h, bool bgr,
                       bool wait);
    // Reads a level rectangle given in display orientation into `buffer` (w x h pixels of
    // GetViewPixelBytes()).
    void ReadRegionOriented(uint8_t* buffer, int layerIndex, int level, int x, int y, int w, int h,
                            TileCallback source);
    // The sum of the visible members' views (saturating), black when none is visible.
    bool GetFusedViewBitmap(std::unique_ptr<uint8_t[]>& pixels, int x, int y, int w, int h,
                            bool bgr, bool wait);
    // Bytes of one pixel of a level read: 3 for RGB blocks, the sample size of one-channel
    // native blocks.
    int GetViewPixelBytes() const;
    void PausePrefetchTree();
    void ResumePrefetchTree();
    // Writes a view (w x h pixels, blue first when bgr) as a snapshot file; format and quality
    // as cImageFile's snapshot writer takes them.
    bool SaveSnapshot(const char* path, const uint8_t* pixels, int w, int h, int format,
                      int quality, const char* description, bool bgr);

    // ---- View settings (cKovViewSettings.cpp) ----
    // Copies each 256-byte table; a null table makes its channel the identity. Turns gamma on.
    void SetGamma(const uint8_t* red, const uint8_t* green, const uint8_t* blue);
    // Entry i (0..255) of the red, green and blue table; 0 for any other i.
    int GetGamma(int i) const;
    int GetGammaTableG(int i) const;
    int GetGammaTableB(int i) const;
    bool GetGammaEnabled() const { return gammaEnabled; }
    void SetGammaEnabled(bool on);
    // Nothing without an image; logs the transform registered for the image.
    void SetICM(bool on);
    // 0..255 is stored and the false-colour table rebuilt; other values are ignored.
    void SetFalseHue(int hue);
    bool GetMakeGray() const { return makeGray; }
    void SetMakeGray(bool on);
    bool GetInvertColors() const { return invertColors; }
    void SetInvertColors(bool on);
    // Automatic contrast of a fused image's thumbnail (set by the fused commands).
    bool GetAutoConThumb() const { return autoConThumb; }
    void SetAutoConThumb(bool on);
    // The false-colour table of the current hue (256 RGB triples, grey level i at 3 * i); false
    // (table untouched) while no hue is set.
    bool GetFalseColorTable(uint8_t (&table)[768]);
    // The stored settings of a fused image's members: read from the text (null: from the image
    // file) while the settings count as changed; a text that is not XML changes nothing.
    // True when a document was applied.
    bool LoadViewSettings(const char* text);
    // Writes the members' settings to the image file while they count as changed.
    bool SaveViewSettings();
    // The adjustments document of a fused image (root `rootName`, "ViewSet" when null), compact;
    // none without a fused image.
    std::optional<std::string> GetAdjustments(const char* rootName);
    // The stored view-settings document of a fused image (indent 1, no header); none without one.
    std::optional<std::string> WriteViewSettings();
    // Member k's lookup table from its brightness, contrast, gamma and clipping, handed to the
    // member's client as all three gamma tables (gamma off when every value is neutral); the
    // gamma is brought into 0.1..10 first. 0 (table cleared) for a bad member number, else 1.
    int ComputeMemberTable(int k, uint8_t table[256]);
    // Entry i of member k's red gamma table; 0 for a bad member number, else 1.
    int GetMemberGammaTable(int k, uint8_t table[256]);
    // The fused-image command channel: the reply of `command` with its input XML ("FAIL"
    // without an open image); `changed` is set when the fused view must be drawn again. The
    // text stays valid until the next command or until the image closes.
    const char* DoFuseCmd(const char* command, const char* input, bool& changed);
    // Draws the visible members' thumbnails, summed, into the fused thumbnail; 0 when the image
    // is not fused or has no thumbnail to draw into.
    int RebuildFusedThumbnail();
    // Counts of member k's view values (first byte of each pixel) within its clipping; 0 for a
    // bad member number or a view that could not be read.
    int GetMemberHistogram(int k, int histogram[256]);

    // ---- View-settings pass (cKovViewSettingsPass.cpp) ----
    // Resamples (when a factor is not 1) to the target size, filters (the size drops by 4 each
    // way), then applies grey, false colour, inversion, gamma and the byte order to a buffer of
    // GetViewPixelBytes()-sized pixels. A resampled or filtered buffer replaces the old one.
    // Safe on image-engine workers while the owner changes the settings.
    void ApplyViewSettings(std::unique_ptr<uint8_t[]>& buffer, int& width, int& height,
                           int targetWidth, int targetHeight, double xFactor, double yFactor,
                           bool bgr);
    // The single steps on 3-byte pixels.
    void InvertPixels(uint8_t* buffer, int width, int height);
    // Only for images of 3 samples per pixel: each pixel becomes the mean of its bytes.
    void MakeGrayPixels(uint8_t* buffer, int width, int height);
    void FalseColorPixels(uint8_t* buffer, int width, int height, bool bgr);
    // Stretches the contrast of 3-byte pixels from their histogram (of the largest byte of
    // each pixel), on every byte or, in value mode, on the HSV value. Automatic: chooses low
    // and high and writes them back when places are given. 1 when applied, 0 when refused.
    static int AutoContrast(uint8_t* buffer, int width, int height, bool valueMode,
                            bool automatic, int* low, int* high);

    // ---- Image properties and thumbnails (cKovProperties.cpp) ----
    // Values without an image: null texts, 0, false.
    const char* GetQuenmarName() const;
    int GetQuenmarPort() const;
    int GetQuenmarVersion() const;
    // Scaled to the image region.
    float GetImageSize() const;
    float GetImageFileSize() const;
    float GetImageCompRatio() const;
    const char* GetImageTitle() const;
    const char* GetImageDescription() const;
    const char* GetImageCompCodec() const;
    int GetTileWidth() const;
    int GetTileHeight() const;
    int GetLayers() const;
    // The layers an output of the image takes when nobody says otherwise: all of them (0
    // without an image).
    int GetDefaultLayerCount() const;
    int GetLayerZ(int i) const;
    int GetLayerDepth(int i) const;
    double GetLayerFocus(int i) const;
    // The number of levels above the base of layer i (a fused image: its reference member's).
    int GetLayerLevels(int i) const;
    int GetLevels() const { return GetLayerLevels(0); }
    // Level k = the layer's level count is the thumbnail. Scaled to the image region.
    int GetLayerLevelWidth(int i, int k) const;
    int GetLayerLevelHeight(int i, int k) const;
    int GetLevelWidth(int k) const;
    int GetLevelHeight(int k) const;
    double GetLayerLevelZoom(int i, int k) const;
    int GetSeams() const;
    int GetSeamX(int i) const;
    int GetSeamY(int i) const;
    // A 64-bit code of the image's content (the preset value when one is set), as a double.
    double GetImageGUID();
    void SetImageGUID(double guid) { presetGuid = guid; }
    double GetThumbnailZoom() const;
    // Exchanged for odd orientations.
    int GetThumbWidth() const;
    int GetThumbHeight() const;
    bool HasMacro() const;
    bool HasLabel() const;
    int GetMacroWidth(int t) const;
    int GetMacroHeight(int t) const;
    int GetLabelWidth(int t) const;
    int GetLabelHeight(int t) const;
    bool IsFused() const { return isFused(); }
    int GetStoredViewX() const;
    // The compression type's name, "unknown" for a type without one.
    static const char* GetCompressionTypeName(int type);
    // New RGB pictures (width x height x 3 bytes). Width 0 takes the picture's width, height 0
    // keeps its aspect; the sizes come back as delivered (exchanged by an odd orientation).
    bool GetThumbnail(std::unique_ptr<uint8_t[]>& pixels, int& width, int& height, bool tileMap);
    // A rectangle of stored-thumbnail pixels rendered from the pyramid at the thumbnail's zoom;
    // turned to the display orientation when `orient` is set. It waits for its tiles as the
    // open's thumbnail does: a tile given up is left as background, and CancelOpen from another
    // thread ends the wait at once, leaving the tiles not yet read as background.
    bool GetThumbRegion(int x, int y, int& width, int& height, std::unique_ptr<uint8_t[]>& pixels,
                        bool orient);
    // One pixel of the displayed thumbnail; x and y are limited to it.
    bool GetThumbData(int x, int y, uint8_t rgb[3]);
    bool GetThumbPixel(int x, int y, uint8_t rgb[3]) { return GetThumbData(x, y, rgb); }
    bool GetMacroImage(std::unique_ptr<uint8_t[]>& pixels, int& width, int& height, int t);
    bool GetLabelImage(std::unique_ptr<uint8_t[]>& pixels, int& width, int& height, int t);
    // The whole current view (GetViewBitmap at the view origin).
    bool GetView(std::unique_ptr<uint8_t[]>& pixels, bool bgr, bool wait);
    struct ViewStateRecord {
        double viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
        double zoomX = 1, zoomY = 1, focus = 0;
        int motion = 0;
    };
    // Save: stores the view fields in an empty holder (false when it holds a record). Restore:
    // writes a held record back into the view fields without recomputing (false when empty).
    bool KeepViewState(std::unique_ptr<ViewStateRecord>& holder, bool save);
    // Marks on a width x height RGB picture of the image region the tiles of the current layer
    // that the cache holds (green by level; inverted for fluorescence captures).
    void MarkCachedTiles(uint8_t* pixels, int width, int height);
    int MarkCachedTilesFused(uint8_t* pixels, int width, int height);

    // ---- Prefetch (cKovPrefetch.cpp) ----
    // Starts a thread on every configured slot that has none (a fused image: switches
    // prefetching on for its members). False, with error 132, when a thread cannot be made.
    bool StartPrefetchThreads();
    // The Prefetch switch: starts (an image open) or stops (progressive rendering off too) the
    // threads and wakes them.
    void SetPrefetch(bool on);
    // Makes the threads sleep before each level; 0 < ms < 100000 also sets the sleep step.
    void PausePrefetch(int ms);
    void ResumePrefetch();
    // True while a pause holds the threads (any of the active slots).
    bool PrefetchPaused() const;
    // Prefetch threads started and not yet ended.
    int GetRunningPrefetchThreads() const { return runningPrefetchThreads; }

    // ---- Images held in memory (cKovMemory.cpp) ----
    // Opens an image whose pixels a producer hands over strip by strip (the analysis markup);
    // the image open before is closed. 1, or 0 with the cache's error.
    int memopen(int width, int height, int depth, int marginAcross, int marginDown, int layers, bool rowFirst,
                bool layerFirst, int channels, int bits);
    int memopen(int width, int height, int marginAcross, int marginDown, bool rowFirst, int channels, int bits);
    // Hands one strip over (pixels null: end of data). 1 accepted, 0 refused: the ring is full
    // (the producer waits for strips to come back) or no image in memory is open.
    int WriteMemory(void* owner, uint8_t* pixels, int x, int y, int layer, int width, int rows, int bytesPerRow);
    int WriteMemory(void* owner, uint8_t* pixels, int x, int y, int width, int rows, int bytesPerRow);
    void SetMemoryReleaseCallback(cMemoryStream::ReleaseRoutine routine);
    bool IsMemoryImage() const { return memoryStream != nullptr; }
    int GetMemoryWidth() const;
    int GetMemoryHeight() const;
    // Readers of the image in memory waiting for pixels that no strip so far makes final: a
    // producer that holds back for its bound on strips in flight must hand over more.
    int GetMemoryReadersWaiting() const;
    // Readers of an image in memory that release its strips as they finish with them
    // (ReleaseMemoryBefore) rather than where they read (see cMemoryStream).
    void SetMemoryReleaseByProgress(bool on);
    void ReleaseMemoryBefore(int layer, int position);
    // Waits until the rectangle of the image in memory is final (observing `stop`, at most
    // `timeout`), copies it into `destination` (width x height pixels) and lets the strips
    // this reader has passed go back. False when it did not become final or no such image.
    bool ReadMemory(uint8_t* destination, int layer, int x, int y, int width, int height,
                    const std::atomic<bool>* stop, std::chrono::milliseconds timeout);

    // ---- Analysis reads (cKovFramework.cpp) ----
    // The RGB output switch of the open image (1 without an image): on, views are delivered
    // as 8-bit RGB; off, GetView delivers the image's own channels. A change tells the event
    // callback (code 4).
    static constexpr int kErrorChannels = 193;
    int GetRGBOutput() const;
    void SetRGBOutput(int flag);
    // The rectangle (x, y from the view origin, width x height) as one plane of samples per
    // channel, in channel order (the RGB output is switched off first): a one-channel image in
    // its own samples (1 or 2 bytes), a three-channel one in bytes, a fused set the planes of
    // its members in member order. 1, or 0 with error 193 for an image of 0, 2 or more than 3
    // channels (or 0 without an image).
    int GetView(std::vector<std::unique_ptr<uint8_t[]>>& planes, int x, int y, int width, int height);
    // The whole current view.
    int GetView(std::vector<std::unique_ptr<uint8_t[]>>& planes);
    // Member `index` of an open fused set (owned by the set), null otherwise.
    cKov* GetFusedMember(int index) const;
    // The open image's source ICC profile (null and 0 when it has none); an image held in
    // memory has the one given to setSrcProfile. Valid until the profile or the image changes.
    const uint8_t* GetICCProfile(int& length) const;
    // Makes a copy of the bytes the open image's source profile and registers it with the
    // colour manager: the registration's result. The old profile is dropped in every case;
    // null bytes or a length below 1 are refused (0, logged).
    int setSrcProfile(const uint8_t* bytes, int& length);
    // Formats (printf, cut to 2047 bytes) into the log channel.
    void LogMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The numeric locale the client reads and writes numbers in, and the thread's locale
    // name found when an in-memory image was last opened.
    static constexpr const char* kClientLocale = "English_United States.1252";
    const char* GetLocale() const { return kClientLocale; }
    const char* GetSavedLocale() const { return savedLocale.c_str(); }
    // Analysis of a fused set: the members' display settings (visibility, false colour, grey,
    // inversion, brightness, contrast, gamma, clipping and, unless kept, offsets) go back to
    // their neutral values; the settings replaced, as a ViewSet document. None without a fused set.
    std::optional<std::string> ResetViewSet(bool keepOffsets);
    // Applies a document of ResetViewSet (null: nothing to apply); 0 without a fused set.
    int RestoreViewSet(const char* text);

    // ---- Image metadata (cKovMetadata.cpp) ----
    // Values without an image: 0, null. Width and height are exchanged by an odd orientation.
    int GetImageWidth() const;
    int GetImageHeight() const;
    int GetImageLeft() const;
    int GetImageTop() const;
    int GetImageDepth() const;
    int GetImageBitDepth() const;
    int GetAcqBitDepth() const;
    int GetImageChannels() const;
    int GetCaptureType() const;
    float GetMicronsPerPixel() const;
    int GetImageAppMag() const;
    int GetImageCompType() const;
    const char* GetImageCompTypeDesc() const;
    int GetImageCompQuality() const;
    // The image's path, with "?" and the location's query when there is one; valid until the
    // next call. Null without an image.
    const char* GetImagePath();
    // The `MetadataList` document (indent 1, no header); the channels' `Index` is `index`.
    std::string GetImageMetadata(int index);
    // The value of the first description attribute "|name..." whose name begins with `name`.
    std::optional<std::string> GetAttribute(const char* name) const;

    // ---- Server requests (cKovRemote.cpp) ----
    // Sends `request` ("[/]path[?command]") as GET to the server and port named, on a
    // connection of its own, with this client's credentials where they belong to that server.
    // True with the reply body; false with the error in the messenger. CancelOpen from another
    // thread ends its wait at once, as it ends an open's.
    bool RemoteRequest(const char* server, int port, const char* request, std::string& reply);
    // These need an open image from an image server and use its connection; false at once,
    // without an error, otherwise. The macro list is the server's text (UTF-8) up to its first
    // zero byte.
    bool GetMacroList(std::string& text);
    bool GetNextAnnotationId(int& id);
    bool GetId(int& id);
    // Installs the services through which a remote fused set opens its members as clients on
    // a shared cache, with `compose` making the set describe itself from them (null: uninstalls
    // them all). installFileClasses installs them with cImageFile::composeFused; without them a
    // fused set is refused with 230.
    static void installFusedMemberServices(bool (*compose)(cImageFile& file));

    // ---- Server-side algorithm runs and server calls (cKovServerRuns.cpp) ----
    // Told on a status-check thread whenever a run's status or progress changed: (data, macro,
    // input layer, status, progress, output layer). Statuses 0 and 1: the run goes on.
    using AlgorithmCallback = void (*)(void* data, const char* macro, int inputLayer, int status,
                                       int progress, int outputLayer);
    static constexpr int kAlgorithmCheckSlots = 20;
    static constexpr uint32_t kAlgorithmPollMs = 2000;
    // Has the server start a run of `macro` on the open image. True when the server accepted it
    // (jobNumber: the server's number). With a callback set, a status-check thread then polls
    // the run on a connection of its own until it ends; with all slots busy the run goes on
    // unwatched (logged).
    bool RunAlgorithm(const char* macro, int inputLayer, int markup, int& jobNumber,
                      const char* macroXml, int outputLayer, int preprocess);
    // Null turns polling off for later runs; running checks call the callback set at the time.
    void SetAlgorithmCallback(void* data, AlgorithmCallback function);
    // Status-check threads started and not yet ended.
    int GetRunningAlgorithmChecks() const { return runningAlgorithmChecks; }
    // Interrupts each status-check thread's connection, then stops the thread.
    void stopAlgorithmCheckThreads();
    // The wait between two polls of a run (tests shorten it).
    void SetAlgorithmPollInterval(uint32_t milliseconds) { algorithmPollMs = milliseconds; }
    // Forwarders to the open image's server calls; without an image none, 0 or false.
    std::optional<std::string> GetAnnotations();
    std::optional<std::string> GetAnnotations2();
    int PutAnnotations(const char* document);
    int GetAlgorithmStatus(int jobNumber, int16_t& status, int16_t& progress, int& outputLayer);
    std::optional<std::string> GetMacroInfo(const char* macroName);
    std::optional<std::string> DoDBCall(const char* method, const char* inputXml);
    std::optional<std::string> ResetMacroList();
    std::optional<std::string> GetAccessLevel();
    int GetQuorvelPlus();

    cClientContext& GetContext() { return context; }
    cMessenger& GetMessenger() { return context.messenger; }
    dColorManage* GetColourManager() const { return colourManager; }

    // One prefetch thread: its own connection and image file while it runs.
    struct PrefetchSlot {
        cKov* owner = nullptr;
        cThread thread;
        std::unique_ptr<cRemoteConnection> connection;
        std::unique_ptr<cImageFile> imageFile;
        std::atomic<bool> restart{false};
        std::atomic<bool> pause{false};
        std::atomic<uint32_t> pauseInterval{250};
        // Per layer, the finest level this thread finished in its current pass (0 while the
        // slot has no thread: it then holds back no other thread's completion).
        std::array<std::atomic<int>, kMaxLayers> levels{};
        // Prefetch: guards the hand-over of `connection` between the thread (which frees it)
        // and the owner (which interrupts it while stopping).
        std::mutex handOver;
        // A thread owns the slot: set when it is started, cleared as its last step.
        std::atomic<bool> active{false};
        // The thread's own request context (credentials copied from the owner's).
        std::unique_ptr<WorkerContext> context;
        // The server refused a read of the level being walked (only the slot's thread touches it).
        bool readRefused = false;
        // A read failed that is worth another try: the pass is followed by another (likewise).
        bool readAgain = false;
        // Another reader had a tile of the level being walked (likewise).
        bool heldElsewhere = false;
        // The walk waits for such readers instead of passing their tiles (likewise).
        bool settling = false;
    };
    // One image-engine job: post-processes a finished view.
    struct IESlot {
        cString name;
        std::atomic<bool> cancel{false};
        cThread thread;
        // The job's pixels while it runs, owned by the job (null while the slot is free); only a
        // marker here, so the owner and the worker never share ownership of the buffer.
        std::atomic<uint8_t*> pixels{nullptr};
    };

private:
    // A decode thread's view of the image while it reads a tile: its requests never share a
    // file handle, codec or connection with the owner's or with another thread's. Readers are
    // kept between reads and taken by whichever pool thread reads next.
    struct DecodeReader {
        std::unique_ptr<WorkerContext> context;
        std::unique_ptr<cRemoteConnection> connection;
        std::unique_ptr<cImageFile> file;
        bool failed = false;
    };
    struct TileAddress {
        int entry, column, row;
        friend auto operator<=>(const TileAddress&, const TileAddress&) = default;
    };
    // A waiting view's destination at its own level, where each tile is copied pixel for pixel:
    // the decode threads copy the tiles they read straight into it while the pixels are in
    // their hands, and the walk copies only the others.
    struct ViewTarget {
        uint8_t* destination = nullptr;
        int x = 0, y = 0, width = 0; // the view rectangle in level pixels (origin: the input region)
        int entry = -1;
        int64_t ox = 0, oy = 0;                      // the input region's corner in level pixels
        int64_t left = 0, top = 0, right = 0, bottom = 0; // level pixels the view shows of the level
        int c0 = 0, r0 = 0, across = 0;
        std::vector<uint8_t> copied; // per tile of the view, from (c0, r0)
        // When set, a tile read for the view is handed to it in place of the copy (a sampled
        // view takes its samples of the tile): true when it took all it needs of the tile.
        std::function<bool(int column, int row, const uint8_t* data, int bytes)> sample;
        // The tile's place in `copied`, or -1 outside the view's tiles.
        int64_t slot(int column, int row) const;
        bool wasCopied(int levelEntry, int column, int row) const;
    };
    // Reads the view level's tiles of a level rectangle that the cache lacks, spread over the
    // decode threads and this thread; tiles other threads are reading are left to them. When
    // they are read here, `beside` (work of the view's own that needs no tile, in
    // kBesideParts parts) is done with them, after the tiles, and true is returned; otherwise
    // (or when a close dropped a part) `beside` is left to the caller.
    static constexpr int kBesideParts = 3;
    bool decodeViewTiles(int layerIndex, int level, int x, int y, int width, int height,
                         const std::function<void(int part, int parts)>& beside = {}, ViewTarget* target = nullptr);
    // fetchRegion's walk over the pieces of the rectangle, without the prefetch hint and the
    // parallel read of missing tiles; pieces of the tiles already copied into `target` are
    // left as they are.
    uint8_t fetchPieces(uint8_t* destination, int layer, int level, int x, int y, int width, int height,
                        const std::atomic<bool>* stop, TileCallback callback, const ViewTarget* target = nullptr);
    // Copies what the view shows of a tile of the target's level from its pixels (`bytes`
    // long) into the target, and marks it copied; a block too short for it is left to the walk.
    void copyIntoView(ViewTarget& target, int column, int row, const uint8_t* data, int bytes) const;
    // The level rectangle (x, y, width, height) reduced to destWidth x destHeight by nearest
    // neighbour as resampleNearest does, read one tile at a time so that the level rectangle is
    // never held whole.
    void fetchRegionSampled(uint8_t* destination, int layer, int level, int x, int y, int width, int height,
                            int destWidth, int destHeight, TileCallback callback);
    // The pixels of level rectangle (x, y, w, h) when one complete tile of the level holds them
    // all and the cache has it (or the callback gets it): a pointer to pixel (x, y), the tile's
    // row stride, and the cache lock held until the caller unlocks. Null otherwise, lock free.
    const uint8_t* lockCachedTile(int layer, int level, int64_t x, int64_t y, int w, int h, TileCallback callback,
                                  ptrdiff_t& stride);
    // Where lockCachedTile finds level rectangle (x, y, w, h): the level entry, the tile and
    // the rectangle's corner in it; false when no one complete tile holds it.
    struct TileWindow {
        int entry = -1, column = 0, row = 0;
        int64_t srcX = 0, srcY = 0;
    };
    bool tileWindow(int layer, int level, int64_t x, int64_t y, int w, int h, TileWindow& window) const;
    // The window's pixel (x, y) in a tile's pixels (`bytes` long) and the tile's row stride, or
    // null when the block is too short for the window.
    const uint8_t* windowPixels(const TileWindow& window, int w, int h, const uint8_t* data, int bytes,
                                ptrdiff_t& stride) const;
    void readViewTile(const TileAddress& tile, int worker, ViewTarget* target);
    // Reads a tile this thread has reserved and stores it, as cImageFileCache::readTile does
    // through the cache's own file: true with the cache lock held and the stored block, false
    // with the lock released and the placeholder gone. While another thread is inside that file
    // (in a read the disk or the server holds up) the tile is read through a reader of this
    // client's own instead; a read that fails there is made through the cache's file after all,
    // which reports why on the client's messenger.
    bool readReservedTile(int levelEntry, int column, int row, uint8_t** data, int* bytes);
    // Reads the missing tiles of one level entry through a range read of the image file (see
    // cImageFile::readsBlockRanges); tiles it could not deliver lose their placeholder, so the
    // view reads them itself and reports why. False when no range reader could be opened.
    bool readViewTileRange(const std::vector<TileAddress>& missing);
    bool openDecodeReader(DecodeReader& reader);
    // An idle reader, or a new one; null when none can be opened.
    std::unique_ptr<DecodeReader> takeDecodeReader();
    void returnDecodeReader(std::unique_ptr<DecodeReader> reader);
    // Opens, on the decode pool at once, the readers that a view's tiles would have its pool
    // threads open, so that the first view reads from open files. Local tiled slides only.
    void preopenDecodeReaders();
    void stopDecodeThreads();
    // A view begins (false while the image is being closed) and ends.
    bool beginView();
    void endView();
    void construct();
    void logLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void fireEvent(int code);
    void reportProgress(int percent);
    // Open steps.
    void applyRegionQuery();
    void prepareThumbnail();
    void applyStoredFusedSettings();
    // Thumbnails at open: the image region's part of the stored thumbnail; replacing the
    // thumbnail's pixels, size and zoom.
    void prepareRegionThumbnail();
    void replaceThumbnail(std::unique_ptr<uint8_t[]> pixels, int width, int height, double zoom);
    bool renderThumbnailView(int width, int height, double zoom, std::unique_ptr<uint8_t[]>& pixels);
    // How a view rectangle (in view pixels, the filter's margin included) is read: the level, the
    // scales to it, the level rectangle and (when scaled) the view size it is sampled to.
    struct ViewRead {
        int level = 0;
        double sx = 1.0, sy = 1.0;
        int lx = 0, ly = 0, lw = 0, lh = 0, dw = 0, dh = 0;
        int64_t levelPixels = 0;
    };
    ViewRead chooseViewRead(int vx, int vy, int vw, int vh) const;
    // The level pixel (in its own grid) that each column and row of the open's thumbnail shows,
    // as the view sampled it from the pyramid; the repair draws tiles it went without by it.
    // Empty when the thumbnail was not read from the pyramid.
    struct ThumbnailSampling {
        int layer = 0;
        int level = 0;
        std::vector<int64_t> columns, rows;
    };
    ThumbnailSampling thumbnailSampling; // written by the open, read by the repair thread
    void recordThumbnailSampling(int width, int height);
    void applyDisplayColor();
    void chooseBackground();
    // View helpers.
    int transformedInputWidth() const;
    int transformedInputHeight() const;
    double levelZoom(int layerIndex, int level) const;
    void resetCompletedLevels();
    void orderLayers(int depth);
    bool isFused() const;
    // GetView of one image: its planes appended to `planes`; of a fused set: its members'.
    int appendPlanes(std::vector<std::unique_ptr<uint8_t[]>>& planes, int x, int y, int width, int height);
    int getFusedView(std::vector<std::unique_ptr<uint8_t[]>>& planes, int x, int y, int width, int height);
    // CloseFile; the cache hands back the connection and the image file when this client was
    // the image's last user and places are given (DeleteFile).
    void closeImage(cRemoteConnection** handedConnection, cImageFile** handedFile);
    // OpenFile's work once its cancel is armed.
    bool openArmed(const char* path, int option);
    // A temporary connection and file for a path that is not opened.
    struct PathProbe;
    std::unique_ptr<PathProbe> probePath(const char* path);

    // ---- Components ----
    cImageFileCache* cache = nullptr;
    bool ownsCache = false;
    bool cacheMru = false;
    dColorManage* colourManager = nullptr;
    bool ownsColourManager = false;
    // Guards the credential texts of `context` against copyCredentials on worker threads;
    // only the owner writes them.
    mutable std::mutex credentialLock;
    cClientContext context;
    // Armed while OpenFile runs; `context` and the worker contexts point at it.
    cExchangeCancel openCancel;

    // ---- Directory ----
    std::unique_ptr<cRemoteConnection> dirConnection;
    std::unique_ptr<cImageDir> directory; // declared after its connection: destroyed first
    // How the open listing was asked for, so that a copy lists the same folder.
    std::string dirOpenedPath;
    bool dirComposite = false;
    bool dirOffsetImages = false;
    bool dirProbeFolders = false;

    // ---- Image ----
    cRemoteConnection* connection = nullptr; // owned by the cache entry
    cImageFile* imageFile = nullptr;         // owned by the cache entry
    int fileIndex = -1;
    double presetGuid = 0.0;
    // Shared: read by fetchRegion on prefetch threads.
    std::atomic<int> regionX{0};
    std::atomic<int> regionY{0};
    std::atomic<int> regionWidth{0};
    std::atomic<int> regionHeight{0};
    bool skipThumbnailBuild = false;

    // ---- View state (owner writes; shared fields are read by workers) ----
    int viewClip = 0;
    std::atomic<int> viewX{0};
    std::atomic<int> viewY{0};
    std::atomic<int> viewWidth{1};
    std::atomic<int> viewHeight{1};
    int requestedWidth = 1;
    int requestedHeight = 1;
    double focusCentre = 0.0;
    double focus = 0.0;
    std::atomic<int> layer{0};
    int lowerLayer = 0;
    int upperLayer = 0;
    double layerWeight = 0.0;
    int layerDepthOffset = 0;
    std::array<int, kMaxLayers> layerOrder{};
    std::atomic<double> zoomX{1.0};
    std::atomic<double> zoomY{1.0};
    std::atomic<int> viewLevel{0};
    std::atomic<double> levelDownsample{1.0};
    std::atomic<int> motion{0};
    std::atomic<int> anchorX{0};
    std::atomic<int> anchorY{0};
    // Per layer, the finest level read completely (the region fetch's needed level): raised by
    // fetchRegion when a tile is missing, lowered by the prefetch, reset by every zoom change.
    std::array<std::atomic<int>, kMaxLayers> completedLevel{};
    // Tiles given up, shared by the clients of one image (the view and its magnifier, say), so
    // that a tile one of them gave up is not asked for by another: the image's record while
    // one is open, else a record of this client's own.
    cFailedTiles ownFailedTiles;
    std::shared_ptr<cFailedTiles> imageFailedTiles;
    std::atomic<cFailedTiles*> failedTileRecord{&ownFailedTiles};
    cFailedTiles& failedTiles() const { return *failedTileRecord.load(); }
    // The image's record, or (null) this client's own, emptied.
    void useFailedTiles(std::shared_ptr<cFailedTiles> record);
    // After a failed read: counts it against the tile, unless the server only wanted other
    // credentials (a new login brings them). When that gives the tile up the host hears of it,
    // as its view can now end. True when the tile is worth another read in the next pass.
    bool noteFailedRead(int levelEntry, int column, int row, int errorCode);
    // A tile read arrived: the tile is no longer failed, and tiles that failed because the
    // server could not be reached are asked for again now that it answers. Any thread.
    void noteReadSucceeded(int levelEntry, int column, int row);
    // The server answers (a read or a connect reached it): the tiles given up because it could
    // not be reached are asked for again, the views' levels are walked anew and the thumbnail's
    // repair becomes due. Any thread.
    void noteServerAnswers();
    // Why a read that reported `errorCode` failed.
    cFailedTiles::Cause failureCause(int errorCode) const;
    // A read of this client found the server away (any thread).
    std::atomic<bool> serverAway{false};
    // Decode readers may be opened again (one failed while the server was away).
    void allowDecodeReaders();
    double thumbnailThreshold = kThumbnailThreshold;
    struct ProgressTarget {
        ProgressCallback function = nullptr;
        void* data = nullptr;
    };
    std::atomic<std::shared_ptr<const ProgressTarget>> progressTarget;
    std::atomic<uint32_t> backgroundColor{kDefaultBackground};
    std::atomic<uint32_t> errorColor{kDefaultErrorColor};
    std::atomic<int> inputLeft{0};
    std::atomic<int> inputTop{0};
    std::atomic<int> inputWidth{0};
    std::atomic<int> inputHeight{0};
    std::atomic<bool> seamHighlight{false};
    int rgbOutput = 1; // the open image's RGB output switch
    // The source ICC profile of an image held in memory (other images keep theirs in the file).
    std::vector<uint8_t> memoryProfile;
    std::string savedLocale;
    // The key under which the open image's profile is registered with the colour manager.
    const void* profileKey() const;
    // Copies the display settings, filter and orientation of `source` (copy construction).
    void copyDisplaySettings(const cKov& source);
    cMemoryStream* memoryStream = nullptr; // the ring of an image held in memory (the cache's)

    // ---- View settings (cKovViewSettings*.cpp) ----
    // The flags are read by the view pass on image-engine workers.
    std::atomic<bool> icm{false};
    std::atomic<int> falseHue{-1};
    std::atomic<bool> falseColor{false};
    int transform = 0;
    std::atomic<bool> gammaEnabled{false};
    std::atomic<bool> makeGray{false};
    std::atomic<bool> invertColors{false};
    std::atomic<bool> autoConThumb{false};
    static std::array<uint8_t, 256> identityTable();
    // The tables are written by the owner under viewSettingsLock, which also guards the
    // false-colour table; workers see them only through the pass tables built under it.
    mutable std::mutex viewSettingsLock;
    std::array<uint8_t, 256> gammaRed = identityTable();
    std::array<uint8_t, 256> gammaGreen = identityTable();
    std::array<uint8_t, 256> gammaBlue = identityTable();
    std::atomic<uint32_t> gammaGeneration{0};
    std::array<uint8_t, 768> falseColorTable{};
    int falseColorTableHue = -1; // the hue the table holds, -1 none
    // Lookup tables of the pass for one combination of settings, rebuilt when they change;
    // one set per byte order (views ask for blue first, pictures for red first). Guarded by
    // viewSettingsLock; a pass holds its own reference while it runs.
    struct PassTables;
    std::shared_ptr<const PassTables> passTables[2];
    std::shared_ptr<const PassTables> preparePassTables(bool bgr);
    // Builds falseColorTable for the current hue when it holds another; caller holds the lock.
    bool buildFalseColorTableLocked(int hue);
    void applyViewSettingsSized(std::unique_ptr<uint8_t[]>& buffer, int& width, int& height,
                                int targetWidth, int targetHeight, double xFactor,
                                double yFactor, bool bgr, int pixelSize, bool keepSize);
    void colourStepsGeneric(uint8_t* buffer, int width, int height, bool bgr, int pixelSize);
    // ---- Image properties and metadata ----
    std::string imagePathText;
    // The macro (false) or label (true) picture, sized and turned by orientation t.
    bool copySidePicture(bool label, std::unique_ptr<uint8_t[]>& pixels, int& width, int& height,
                         int t);

    // ---- Notification ----
    EventCallback eventCallback = nullptr;
    void* eventData = nullptr;

    // ---- Threads ----
    std::atomic<bool> progressiveRendering{false};
    std::atomic<bool> prefetchEnabled{false};
    int prefetchThreadCount = kDefaultPrefetchThreads;
    int decodeThreadCount = 1;
    // Views in progress, and whether the image is being closed: a close drops the pending
    // decode work of this client and waits for its views to end.
    std::mutex viewsLock;
    std::condition_variable viewsIdle;
    int viewsInProgress = 0;
    std::atomic<bool> viewsClosing{false};
    // Set while the open renders the thumbnail: the tiles the server did not deliver are
    // recorded for the thumbnail's repair.
    std::atomic<bool> recordingThumbnailMisses{false};
    cTileReads tileReads;
    // ---- Thumbnail repair (cKovThumbnailRepair.cpp) ----
    // The tiles the open's thumbnail went without (recorded while recordingThumbnailMisses is set).
    std::mutex thumbnailMissesLock;
    std::vector<TileAddress> thumbnailMisses;
    std::atomic<bool> thumbnailMissed{false};
    // Set by a retry or by a read that reached the server again (any thread); the owner starts
    // the repair at its next RepairThumbnail.
    std::atomic<bool> thumbnailRepairDue{false};
    std::atomic<bool> thumbnailRepairRunning{false};
    std::atomic<bool> thumbnailRepairStop{false};
    std::atomic<uint32_t> thumbnailGeneration{0};
    platform::Thread thumbnailRepairThread; // joined by stopThumbnailRepair
    void noteThumbnailMiss(int levelEntry, int column, int row);
    // During the open: a tile that was read after all is not missing.
    void forgetThumbnailMiss(int levelEntry, int column, int row);
    void repairThumbnailTiles();
    // Draws tile pixels (RGB rows of the level's tile width) into the thumbnail picture where
    // the open went to that tile; `misses` sorted by address.
    void drawTileIntoThumbnail(const TileAddress& tile, const uint8_t* data, int bytes, uint8_t* picture, int width,
                               int height, const std::vector<TileAddress>& misses) const;
    // Ends and joins the repair thread; with `forget`, the record of missing tiles goes too.
    void stopThumbnailRepair(bool forget);
    std::atomic<int> lateTileMs{kDefaultLateTileMs};
    void readLateTileSetting();
    // The reader of the range reads, used by the view's own thread.
    DecodeReader rangeReader;
    std::mutex decodeReadersLock;
    std::vector<std::unique_ptr<DecodeReader>> idleDecodeReaders;
    // A reader could not be opened: tiles go through the cache's own file until the server
    // answers again or the user retries.
    bool decodeReadersFailed = false;
    std::array<std::atomic<int64_t>, kMaxDecodeThreads + 1> decodeCounts{};
    std::atomic<int> runningPrefetchThreads{0};
    std::array<PrefetchSlot, kPrefetchSlots> prefetchSlots;
    std::shared_ptr<std::atomic<bool>> prefetchStop;
    // Prefetch: the view as the threads see it, published by the owner at every wake.
    struct PrefetchView;
    mutable std::mutex prefetchViewLock; // swapped at each wake, read once per pass
    std::shared_ptr<const PrefetchView> prefetchView;
    // Counts stops; a thread of an earlier generation ends at its next look.
    std::atomic<uint32_t> prefetchGeneration{0};
    void publishPrefetchView();
    int32_t PrefetchThreadMain(PrefetchSlot& slot, uint32_t generation);
    bool PrefetchPass(bool detail, PrefetchSlot& slot);
    // Sleeps in short steps; false when the thread is to stop or the pass to restart.
    bool prefetchSleep(PrefetchSlot& slot, uint32_t milliseconds, uint32_t generation);
    bool prefetchEnded(uint32_t generation) const;
    // With the cache lock held on a tile another reader has (cKovFetchRegion.cpp): waits,
    // bounded and ended by the slot's restart, until that reader stores or drops it. The
    // answer of the last lookup, whose lock is held.
    bool waitForOtherReader(PrefetchSlot& slot, int levelEntry, int column, int row, uint8_t** data, int* bytes);
    std::array<IESlot, kIESlots> ieSlots;
    std::shared_ptr<std::atomic<bool>> ieStop;

    // ---- Input region and view options (cKovRegion.cpp); read by workers ----
    std::atomic<bool> pixelSmooth{false};
    std::atomic<bool> interpolate{false};
    std::atomic<bool> filterEnabled{false};
    std::atomic<bool> iqActive{false};
    int filterType = 0;
    std::array<int16_t, 25> filterWeights{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int16_t filterDivisor = 1;
    int16_t filterOffset = 0;
    std::atomic<std::shared_ptr<const filterKernel>> preparedKernel{
        std::make_shared<const filterKernel>()};
    struct ImageReadyTarget {
        ImageReadyCallback function = nullptr;
        void* data = nullptr;
    };
    std::atomic<std::shared_ptr<const ImageReadyTarget>> imageReadyTarget;
    void prepareFilterKernel();
    void setFilterWeights(int type);
    void clampInputRegion();

    // ---- View composition (cKovCompose.cpp) ----
    // Scratch rows of the owner's compositions (focal planes, orientation), kept between views.
    std::unique_ptr<uint8_t[]> composeScratch[3];
    size_t composeScratchSize[3] = {0, 0, 0};
    uint8_t* scratchBuffer(int index, size_t bytes);
    void startIEThread(const uint8_t* pixels, int x, int y, int width, int height, int destWidth,
                       int destHeight, double scaleX, double scaleY, bool bgr);
    struct IEJob;
    static int32_t imageEngineThread(IEJob& job, const cThread::StopToken& stop);

    // ---- Server-side algorithm runs (cKovServerRuns.cpp) ----
    // One status-check thread: the run it watches, and its own connection, image file and
    // request context while it runs. The owner fills a slot only while `active` is clear.
    struct AlgorithmCheckSlot {
        cKov* owner = nullptr;
        cThread thread;
        cString macro;
        int inputLayer = 0;
        int outputLayer = 0; // stored; the thread reports the status's output layer
        int16_t lastStatus = 0;
        int16_t lastProgress = 0;
        int jobNumber = 0;
        // Guards the hand-over of `connection` between the thread (which frees it) and the
        // owner (which interrupts it while stopping).
        std::mutex handOver;
        std::unique_ptr<cRemoteConnection> connection;
        std::unique_ptr<cImageFile> imageFile;
        std::unique_ptr<WorkerContext> context;
        std::atomic<bool> cancel{false};
        // Set by the owner when it starts the thread, cleared as the thread's last step.
        std::atomic<bool> active{false};
    };
    struct AlgorithmTarget {
        AlgorithmCallback function = nullptr;
        void* data = nullptr;
    };
    std::array<AlgorithmCheckSlot, kAlgorithmCheckSlots> algorithmSlots;
    std::atomic<int> runningAlgorithmChecks{0};
    std::atomic<std::shared_ptr<const AlgorithmTarget>> algorithmTarget;
    std::atomic<uint32_t> algorithmPollMs{kAlgorithmPollMs};
    int32_t algorithmCheckThread(AlgorithmCheckSlot& slot, const cThread::StopToken& stop);
    bool algorithmCheckEnded(const AlgorithmCheckSlot& slot, const cThread::StopToken& stop) const;
    // Server requests (cKovRemote.cpp): the open image's connection when it is remote.
    cRemoteConnection* remoteImageConnection() const;
};
