// The JPEG 2000 file object: its life, its reports, positioned reads and writes and the box
// header format shared by reading and writing.
#include "jp2/JP2.h"

#include "base/cMessenger.h"
#include "base/cString.h"
#include "jp2/dKDUReadROI.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint64_t kMaxSingleRead = 0xFFFFFFFFull; // reads of this size or more are refused
constexpr size_t kMaxReport = 2047;                // characters of one report, prefix included

struct Hooks {
    std::mutex mutex;
    void* messageContext = nullptr;
    JP2::Hook messageFunction = &cMessenger::jp2Log;
    void* errorContext = nullptr;
    JP2::Hook errorFunction = &cMessenger::jp2Error;
};

Hooks& hooks()
{
    static Hooks instance;
    return instance;
}

} // namespace

// ---- Process-wide ----

void JP2::setMessageHook(void* context, Hook function)
{
    Hooks& h = hooks();
    std::lock_guard<std::mutex> hold(h.mutex);
    h.messageContext = context;
    h.messageFunction = function;
}

void JP2::setErrorHook(void* context, Hook function)
{
    Hooks& h = hooks();
    std::lock_guard<std::mutex> hold(h.mutex);
    h.errorContext = context;
    h.errorFunction = function;
}

const char* JP2::getVersion()
{
    static const std::string version = [] {
        char text[32];
        formatText(text, sizeof text, "libjp2 %d.%02d", kVersionMajor, kVersionMinor);
        return std::string(text);
    }();
    return version.c_str();
}

const char* JP2::engineName(int index)
{
    if (index < 1 || index >= kJP2EngineCount)
        return nullptr;
    return jp2Engines[index].name;
}

// ---- Life ----

JP2::JP2() = default;

JP2::~JP2()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    releaseEngine();
    roi_.reset();
}

void JP2::release(JP2* jp2)
{
    delete jp2;
}

void JP2::close(JP2* jp2)
{
    if (!jp2)
        return;
    if (jp2->imageInProgress_) {
        (void)jp2->finishImage();
        jp2->imageInProgress_ = false;
    }
    if (jp2->statistics_.tiles > 0)
        jp2->message("'%s' decoded %llu tiles, %llu pixels at resolution level %d in %llu passes", jp2->path_.c_str(),
                     static_cast<unsigned long long>(jp2->statistics_.tiles),
                     static_cast<unsigned long long>(jp2->statistics_.pixels), jp2->levelReduction_,
                     static_cast<unsigned long long>(jp2->statistics_.passes));
    jp2->message("'%s' closed", jp2->path_.c_str());
    release(jp2);
}

void JP2::init()
{
    components_ = 3;
    tileWidth_ = 512;
    tileHeight_ = 512;
    bitsPerComponent_ = 8;
    resolution_ = 1000000.0f;
    colourSpace_ = 16;
    quality_ = 70;
    levelCount_ = 0;
    width_ = 0;
    height_ = 0;
    tileCount_ = 0;
    auxKind_ = -1;
    roi_.reset();
    decompositionLevels_ = 0;
    levelReduction_ = 0;
    gridAtOrigin_ = false;
    partsPerTile_ = 1;
    std::memset(cod_, 0, sizeof cod_);
    std::memset(precincts_, 0, sizeof precincts_);
    hasPrecincts_ = false;
    firstTilePart_ = 0;
    indexedLength_ = 0;
    codeStreamEnd_ = 0;
    codeStreamBoxPosition_ = 0;
    tlmSegments_ = 0;
    std::memset(tlmPositions_, 0, sizeof tlmPositions_);
    writePosition_ = 0;
    tilesWritten_ = 0;
    tilesInImage_ = 0;
}

void JP2::freeImageData()
{
    parts_.clear();
    parts_.shrink_to_fit();
    partCounts_.clear();
    partCounts_.shrink_to_fit();
    tileTable_.clear();
    tileTable_.shrink_to_fit();
    icc_.clear();
    icc_.shrink_to_fit();
    mainHeader_.clear();
    mainHeader_.shrink_to_fit();
    headerMarkers_.clear();
    xml_.clear();
    hasXml_ = false;
    auxPayload_.clear();
    auxPayload_.shrink_to_fit();
    hasAux_ = false;
}

// ---- Reports ----

void JP2::vreport(bool isError, const char* format, va_list args)
{
    char text[kMaxReport + 1];
    const int prefix = formatText(text, sizeof text, "libjp2: ");
    vformatText(text + prefix, sizeof text - static_cast<size_t>(prefix), format, args);
    if (messenger_) {
        if (isError) {
            lastError_ = text;
            cMessenger::jp2Error(messenger_, text);
        } else {
            cMessenger::jp2Log(messenger_, text);
        }
        return;
    }
    void* context;
    Hook function;
    {
        Hooks& h = hooks();
        std::lock_guard<std::mutex> hold(h.mutex);
        context = isError ? h.errorContext : h.messageContext;
        function = isError ? h.errorFunction : h.messageFunction;
    }
    if (!function)
        return;
    if (isError)
        lastError_ = text;
    function(context, text);
}

void JP2::message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vreport(false, format, args);
    va_end(args);
}

void JP2::error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vreport(true, format, args);
    va_end(args);
}

void JP2::engineMessage(void* context, const char* format, ...)
{
    if (!context || !format)
        return;
    char text[kMaxReport + 1];
    va_list args;
    va_start(args, format);
    vformatText(text, sizeof text, format, args);
    va_end(args);
    static_cast<JP2*>(context)->message("%s", text);
}

void JP2::engineError(void* context, const char* format, ...)
{
    if (!context || !format)
        return;
    char text[kMaxReport + 1];
    va_list args;
    va_start(args, format);
    vformatText(text, sizeof text, format, args);
    va_end(args);
    static_cast<JP2*>(context)->error("%s", text);
}

void JP2::engineLog(const char* text)
{
    message("%s", text);
}

// ---- File access ----

bool JP2::readAt(uint64_t position, void* buffer, uint64_t length)
{
    const auto hi = [](uint64_t v) { return static_cast<unsigned>(v >> 32); };
    const auto lo = [](uint64_t v) { return static_cast<unsigned>(v & 0xFFFFFFFFu); };
    if (length >= kMaxSingleRead) {
        error("read failed: > 4GByte len; offset=%08X%08X, len=%08X%08X", hi(position), lo(position), hi(length),
              lo(length));
        return false;
    }
    if (fd_ < 0 || position > static_cast<uint64_t>(INT64_MAX)) {
        error("read failed; offset=%08X%08X, len=%08X%08X, bytes=%08X%08X, errno=%d", hi(position), lo(position),
              hi(length), lo(length), 0u, 0u, EBADF);
        return false;
    }
    uint64_t done = 0;
    int failure = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd_, static_cast<uint8_t*>(buffer) + done, static_cast<size_t>(length - done),
                                  static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure = n < 0 ? errno : 0;
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    if (done == length)
        return true;
    error("read failed; offset=%08X%08X, len=%08X%08X, bytes=%08X%08X, errno=%d", hi(position), lo(position),
          hi(length), lo(length), hi(done), lo(done), failure);
    return false;
}

bool JP2::writeAt(const void* bytes, uint64_t position, uint64_t length)
{
    const auto hi = [](uint64_t v) { return static_cast<unsigned>(v >> 32); };
    const auto lo = [](uint64_t v) { return static_cast<unsigned>(v & 0xFFFFFFFFu); };
    uint64_t done = 0;
    int failure = 0;
    bool systemFailed = false;
    while (fd_ >= 0 && done < length) {
        const ssize_t n = ::pwrite(fd_, static_cast<const uint8_t*>(bytes) + done, static_cast<size_t>(length - done),
                                   static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure = n < 0 ? errno : ENOSPC;
            systemFailed = n < 0;
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    if (fd_ >= 0 && done == length)
        return true;
    const uint64_t written = systemFailed && done == 0 ? UINT64_MAX : done;
    error("write failed; offset=%08X%08X, len=%08X%08X, bytes=%08X%08X, errno=%d", hi(position), lo(position),
          hi(length), lo(length), hi(written), lo(written), fd_ < 0 ? EBADF : failure);
    return false;
}

uint64_t JP2::readBoxHeader(uint64_t& position, char type[5])
{
    const uint64_t start = position;
    uint8_t header[8];
    if (!readAt(position, header, 8))
        return 0;
    std::memcpy(type, header + 4, 4);
    type[4] = '\0';
    const uint32_t lbox = (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) |
                          uint32_t(header[3]);
    position += 8;
    uint64_t length;
    if (lbox == 1) {
        uint8_t xl[8];
        if (!readAt(position, xl, 8))
            return 0;
        length = 0;
        for (uint8_t b : xl)
            length = (length << 8) | b;
        position += 8;
        lastHeaderLength_ = 16;
    } else if (lbox == 0) {
        lastHeaderLength_ = 8;
        length = fileSize_ > start ? fileSize_ - start : 0;
    } else {
        lastHeaderLength_ = 8;
        length = lbox;
    }
    // A box shorter than its own header has no content to walk past.
    if (length < static_cast<uint64_t>(lastHeaderLength_))
        return 0;
    return length;
}

bool JP2::readWholeBox(uint64_t start, uint64_t length, std::vector<uint8_t>& box)
{
    if (length == 0 || length >= kMaxSingleRead || length > kMaxBoxInMemory || start > fileSize_ ||
        length > fileSize_ - start)
        return false;
    try {
        box.assign(static_cast<size_t>(length), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return readAt(start, box.data(), length);
}

bool JP2::writeBoxHeader(uint8_t* header, uint64_t& position, const char* type, uint64_t length, bool longForm)
{
    int n = 0;
    auto put32 = [&](uint32_t v) {
        for (int i = 3; i >= 0; --i)
            header[n++] = static_cast<uint8_t>(v >> (8 * i));
    };
    if (longForm) {
        put32(1);
        std::memcpy(header + n, type, 4);
        n += 4;
        put32(static_cast<uint32_t>(length >> 32));
        put32(static_cast<uint32_t>(length));
    } else {
        put32(static_cast<uint32_t>(length));
        std::memcpy(header + n, type, 4);
        n += 4;
    }
    if (!writeAt(header, position, static_cast<uint64_t>(n)))
        return false;
    position += static_cast<uint64_t>(n);
    lastHeaderLength_ = n;
    return true;
}

// ---- Image description ----

int JP2::getWidth() const
{
    return width_ >> levelReduction_;
}

int JP2::getHeight() const
{
    return height_ >> levelReduction_;
}

// Virtual tiles of region mode keep their size at every level; the tiles of a tiled code
// stream shrink with the level.
int JP2::getTileWidth() const
{
    return roi_ ? tileWidth_ : tileWidth_ >> levelReduction_;
}

int JP2::getTileHeight() const
{
    return roi_ ? tileHeight_ : tileHeight_ >> levelReduction_;
}

int JP2::getTilesAcross() const
{
    const int tw = getTileWidth();
    if (tw <= 0)
        return 0;
    return static_cast<int>((static_cast<int64_t>(getWidth()) + tw - 1) / tw);
}

int JP2::getTilesDown() const
{
    const int th = getTileHeight();
    if (th <= 0)
        return 0;
    return static_cast<int>((static_cast<int64_t>(getHeight()) + th - 1) / th);
}

int JP2::clippedTileWidth(int col) const
{
    const int tw = getTileWidth();
    const int64_t rest = static_cast<int64_t>(getWidth()) - static_cast<int64_t>(col) * tw;
    return static_cast<int>(rest < tw ? rest : tw);
}

int JP2::clippedTileHeight(int row) const
{
    const int th = getTileHeight();
    const int64_t rest = static_cast<int64_t>(getHeight()) - static_cast<int64_t>(row) * th;
    return static_cast<int>(rest < th ? rest : th);
}

int JP2::streamTilesAcross() const
{
    if (tileWidth_ <= 0)
        return 0;
    return static_cast<int>((static_cast<int64_t>(width_) + tileWidth_ - 1) / tileWidth_);
}

int JP2::streamTilesDown() const
{
    if (tileHeight_ <= 0)
        return 0;
    return static_cast<int>((static_cast<int64_t>(height_) + tileHeight_ - 1) / tileHeight_);
}

int JP2::streamTileWidth(int col) const
{
    const int64_t rest = static_cast<int64_t>(width_) - static_cast<int64_t>(col) * tileWidth_;
    return static_cast<int>(rest < tileWidth_ ? rest : tileWidth_);
}

int JP2::streamTileHeight(int row) const
{
    const int64_t rest = static_cast<int64_t>(height_) - static_cast<int64_t>(row) * tileHeight_;
    return static_cast<int>(rest < tileHeight_ ? rest : tileHeight_);
}

int JP2::getICCProfile(uint8_t* buffer) const
{
    if (buffer && !icc_.empty())
        std::memcpy(buffer, icc_.data(), icc_.size());
    return static_cast<int>(icc_.size());
}

bool JP2::hasAuxImage(int kind) const
{
    return kind == auxKind_ && hasAux_;
}

bool JP2::getAuxImage(int kind, std::vector<uint8_t>& data, bool take)
{
    if (!hasAuxImage(kind))
        return false;
    if (take) {
        data = std::move(auxPayload_);
        auxPayload_.clear();
        hasAux_ = false;
    } else {
        data = auxPayload_;
    }
    return true;
}

float JP2::fileSize()
{
    if (fd_ >= 0) {
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        if (end >= 0)
            fileSize_ = static_cast<uint64_t>(end);
    }
    return static_cast<float>(fileSize_);
}
