/*
 * Renders tiles, the overview map and the slide photograph through the NanoZoomer library, and
 * keeps one reference-counted description per path for all views to share. The first open of a
 * path queries the library and fills that description; later opens only raise its count, and the
 * last close removes it and releases the library's handle. Pictures are fetched in two calls, one
 * without a buffer to learn the size and one to fill it, then turned from bottom-up B, G, R into
 * top-down R, G, B. When both locks are needed, lock A is taken before lock B; tile and picture
 * calls take only B.
 */
#include "vendor/dNDP.h"

#include "base/cLock.h"
#include "platform/Numbers.h"
#include "vendor/NdpRead.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include <strings.h>
#include <sys/stat.h>

// Filled once under lock A by the first view of a path and only read afterwards, apart from the
// reference count. The physical sizes and positions are in nanometres; width and height are the
// source pixels, before any downsampling factor.
struct dNDP::Slide {
    int references = 0;
    std::string path;
    int64_t width = 0;
    int64_t height = 0;
    int64_t mapWidth = 0;
    int64_t mapHeight = 0;
    int64_t centreX = 0;
    int64_t centreY = 0;
    int64_t physicalWidth = 0;
    int64_t physicalHeight = 0;
    int64_t physicalLeft = 0;
    int64_t physicalTop = 0;
    int bitDepth = 0;
    int channels = 0;
    int64_t zStep = 0;
    int64_t zMinimum = 0;
    int64_t zMaximum = 0;
    std::string compression;
    double fileSize = 0;
    std::string description;
};

namespace {

// Lock A: the shared descriptions and the calls made while opening. Lock B: every call that
// renders, because the camera resolution is state of the whole library.
cLock& lockA()
{
    static cLock lock;
    return lock;
}

cLock& lockB()
{
    static cLock lock;
    return lock;
}

// The table owns the descriptions and views hold plain pointers to them. Since the values are
// unique_ptr, a Slide keeps its address when the table grows. The key is the path text as given,
// so two spellings of one file get two entries.
std::unordered_map<std::string, std::unique_ptr<dNDP::Slide>>& slideTable()
{
    static std::unordered_map<std::string, std::unique_ptr<dNDP::Slide>> table;
    return table;
}

const char* extensionOf(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    // A dot in a folder name does not count: "/a.b/slide" gives null, "/a/slide.vms" gives ".vms".
    return dot && (!slash || dot > slash) ? dot : nullptr;
}

// A picture of the library must fit the buffer it came in.
bool pictureFits(int64_t width, int64_t height, int64_t bufferSize)
{
    // The height is tested before it divides, and the row size is compared instead of a full
    // product. A 256 x 256 picture needs 768 bytes a row: a buffer of 196608 bytes passes, one of
    // 196607 gives 767 and fails.
    return width > 0 && height > 0 && width <= NdpRead::kMaxCamera * 8 && height <= NdpRead::kMaxCamera * 8 &&
           bufferSize / height >= width * 3;
}

} // namespace

dNDP::dNDP() = default;

dNDP::~dNDP()
{
    close();
}

// Returns false in every case, so that a bool method can store the message and leave in one
// statement.
bool dNDP::libraryError()
{
    message_ = library_ ? library_->GetLastErrorMessage() : std::string();
    if (message_.empty())
        message_ = "dNDP - NanoZoomer library error";
    return false;
}

bool dNDP::open(const char* path, int factor, int plane)
{
    // Gives back the reference of an earlier open before the members are overwritten; otherwise
    // that slide's count would never reach zero.
    close();
    message_.clear();
    library_ = NdpRead::instance();
    if (!library_) {
        message_ = "dNDP::open - NanoZoomer image type not supported";
        return false;
    }
    if (factor < 1 || plane < 0) {
        message_ = platform::cFormat("dNDP::open - invalid view %d/%d", factor, plane);
        return false;
    }
    factor_ = factor;
    const double lens = library_->GetSourceLens(path);
    // The lens power seen at this factor: a 40x source at factor 4 is rendered at 10x.
    magnification_ = static_cast<float>(lens / factor);

    // Held to the end of open, so a second view of the same path waits until the description is
    // complete and never finds a half-filled one.
    std::lock_guard<cLock> guardA(lockA());
    auto& table = slideTable();
    auto found = table.find(path);
    if (found != table.end()) {
        ++found->second->references;
        slide_ = found->second.get();
    } else {
        auto created = std::make_unique<Slide>();
        Slide& s = *created;
        s.references = 1;
        s.path = path;
        // Undoes a failed first open. Under lock A no other view can have taken the entry yet, so
        // it can be erased whatever its count. The erase destroys the Slide, so the reference s
        // must not be used after this call.
        auto forget = [&] {
            table.erase(path);
            slide_ = nullptr;
            factor_ = -1000;
            magnification_ = 0.0f;
            return false;
        };
        slide_ = table.emplace(path, std::move(created)).first->second.get();
        if (!library_->GetSourcePixelSize(path, s.width, s.height) || s.width <= 0 || s.height <= 0) {
            libraryError();
            return forget();
        }
        {
            std::lock_guard<cLock> guardB(lockB());
            int64_t bufferSize = 0;
            // The camera size is state of the library, so lock B covers both calls. GetMap without
            // a buffer yields the map size and the physical extent that later tile positions are
            // built on.
            if (!library_->SetCameraResolution(1024, 768) ||
                !library_->GetMap(path, s.centreX, s.centreY, s.physicalWidth, s.physicalHeight, nullptr, bufferSize,
                                  s.mapWidth, s.mapHeight)) {
                libraryError();
                return forget();
            }
        }
        // The library reports the centre, while tiles are counted from the top left corner. With a
        // centre of 1000000 and a width of 40000000 the left edge is -19000000, so negative
        // positions are normal.
        s.physicalLeft = s.centreX - s.physicalWidth / 2;
        s.physicalTop = s.centreY - s.physicalHeight / 2;
        s.bitDepth = library_->GetImageBitDepth(path);
        s.channels = library_->GetNoChannels(path);
        // A step of 0 is accepted and stands for a single focal plane; a negative one ends the
        // open.
        if (!library_->GetZRange(path, s.zMinimum, s.zMaximum, s.zStep) || s.zStep < 0) {
            libraryError();
            return forget();
        }
        struct stat info {};
        if (::stat(path, &info) != 0) {
            message_ = platform::cFormat("dNDP::open - file open failed, errno=%d", errno);
            return forget();
        }
        s.fileSize = static_cast<double>(info.st_size);

        s.compression = "JPEG";
        const char* type = "NanoZoomer Digital Pathology Image";
        if (const char* extension = extensionOf(path)) {
            if (strcasecmp(extension, ".vms") == 0) {
                type = "NanoZoomer Virtual Microscope Specimen";
            } else if (strcasecmp(extension, ".vmu") == 0) {
                type = "NanoZoomer Uncompressed Virtual Microscope Specimen";
                s.compression = "Uncompressed";
            }
        }
        // Whole micrometres divided by source pixels: 46000000 nm over 200000 pixels is 46000 /
        // 200000, printed as 0.2300. Lens and MPP describe the source, not this view's factor,
        // because all views share the text.
        const double mpp = static_cast<double>(s.physicalWidth / 1000) / static_cast<double>(s.width);
        s.description = platform::cFormat("%s|AppMag = %.0f|MPP = %.4f", type, lens, mpp);
        if (s.zStep > 0)
            s.description += platform::cFormat("|TotalDepth = %d",
                                               static_cast<int>((std::llabs(s.zMinimum) + s.zMaximum) / 1000));
    }
    // Set only once every step has succeeded, so close() lowers the count only for a view that
    // really holds a reference.
    open_ = true;
    // Planes count upwards from the lowest position: with a minimum of -4000 and a step of 2000,
    // plane 3 lies at 2000. With a step of 0 every plane number gives the minimum.
    focalPosition_ = static_cast<int>(plane * slide_->zStep + slide_->zMinimum);
    return true;
}

// May be called repeatedly or on a reader that never opened; then it only resets the members.
void dNDP::close()
{
    if (open_ && slide_) {
        std::lock_guard<cLock> guardA(lockA());
        if (--slide_->references <= 0) {
            // Only this slide's handle goes: other open slides keep theirs.
            const std::string path = slide_->path;
            // The path was copied first because this erase destroys the Slide that holds it, and
            // Release still needs the text.
            slideTable().erase(path);
            if (library_)
                library_->Release(path.c_str());
        }
    }
    slide_ = nullptr;
    open_ = false;
    factor_ = -1000;
    focalPosition_ = -1000;
    magnification_ = 0.0f;
}

// Reads the last source row first and swaps the first and third byte of each pixel. Only width * 3
// bytes of each row are copied, so padding up to the stride is dropped. Returns null when memory
// runs out.
std::unique_ptr<uint8_t[]> dNDP::turnRows(const uint8_t* source, int64_t stride, int width, int height)
{
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[static_cast<size_t>(width) * height * 3]);
    if (!out)
        return out;
    for (int row = 0; row < height; ++row) {
        const uint8_t* from = source + static_cast<int64_t>(height - 1 - row) * stride;
        uint8_t* to = out.get() + static_cast<size_t>(row) * width * 3;
        for (int col = 0; col < width; ++col) {
            to[col * 3] = from[col * 3 + 2];
            to[col * 3 + 1] = from[col * 3 + 1];
            to[col * 3 + 2] = from[col * 3];
        }
    }
    return out;
}

int dNDP::getTile(int column, int row, std::unique_ptr<uint8_t[]>& pixels)
{
    if (!open_ || !slide_) {
        message_ = "dNDP::getTile - reader not open";
        return -1;
    }
    const Slide& s = *slide_;
    // The library is asked for a picture around a centre, so the middle of the tile is used:
    // column 0 gives 128, column 1 gives 384.
    const int64_t px = static_cast<int64_t>(column) * kTileSide + kTileSide / 2;
    const int64_t py = static_cast<int64_t>(row) * kTileSide + kTileSide / 2;
    const float nmX = static_cast<float>(s.physicalWidth) / static_cast<float>(s.width);
    const float nmY = static_cast<float>(s.physicalHeight) / static_cast<float>(s.height);
    const int64_t nx = static_cast<int64_t>(static_cast<float>(px) * nmX);
    const int64_t ny = static_cast<int64_t>(static_cast<float>(py) * nmY);
    // A pixel of this view spans factor source pixels, hence the multiplication. At 230 nm per
    // source pixel and factor 4, column 0 lies 128 * 230 * 4 = 117760 nm right of the slide's left
    // edge.
    const int64_t x = nx * factor_ + s.physicalLeft;
    const int64_t y = ny * factor_ + s.physicalTop;

    // Held from setting the camera to the final render; another view changing the resolution in
    // between would alter the size the buffer was made for.
    std::lock_guard<cLock> guardB(lockB());
    int64_t width = 0, height = 0, bufferSize = 0;
    if (!library_->SetCameraResolution(kTileSide, kTileSide) ||
        !library_->GetImageData(s.path.c_str(), x, y, focalPosition_, magnification_, width, height, nullptr,
                                bufferSize)) {
        libraryError();
        return -1;
    }
    // The output is always a full tile, so any other size is refused before memory is allocated
    // from the reported figure.
    if (width != kTileSide || height != kTileSide || !pictureFits(width, height, bufferSize)) {
        message_ = "dNDP::getTile - unexpected tile size from the NanoZoomer library";
        return -1;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(bufferSize)]);
    if (!buffer) {
        message_ = "dNDP::getTile - out of memory";
        return -1;
    }
    if (!library_->GetImageData(s.path.c_str(), x, y, focalPosition_, magnification_, width, height, buffer.get(),
                                bufferSize)) {
        libraryError();
        return -1;
    }
    // The stride comes from the buffer size, which allows for padded rows: 197632 bytes over 256
    // rows is 772, 4 more than the 768 used.
    pixels = turnRows(buffer.get(), bufferSize / height, kTileSide, kTileSide);
    if (!pixels) {
        message_ = "dNDP::getTile - out of memory";
        return -1;
    }
    return kTileSide * kTileSide * 3;
}

void dNDP::getTileSize(int& width, int& height) const
{
    width = kTileSide;
    height = kTileSide;
}

bool dNDP::getMap(int& width, int& height, std::unique_ptr<uint8_t[]>& pixels, bool load)
{
    if (!open_ || !slide_) {
        message_ = "dNDP::getMap - reader not open";
        return false;
    }
    // The size comes from the shared description, so a call without load needs neither the library
    // nor lock B.
    width = static_cast<int>(slide_->mapWidth);
    height = static_cast<int>(slide_->mapHeight);
    if (!load)
        return true;
    std::lock_guard<cLock> guardB(lockB());
    int64_t cx = 0, cy = 0, pw = 0, ph = 0, bufferSize = 0, mw = 0, mh = 0;
    // The camera is set to the map size found at opening, and the size reported now must match it,
    // since the caller has already been given those dimensions.
    if (!library_->SetCameraResolution(slide_->mapWidth, slide_->mapHeight) ||
        !library_->GetMap(slide_->path.c_str(), cx, cy, pw, ph, nullptr, bufferSize, mw, mh))
        return libraryError();
    if (mw != slide_->mapWidth || mh != slide_->mapHeight || !pictureFits(mw, mh, bufferSize)) {
        message_ = "dNDP::getMap - unexpected map size from the NanoZoomer library";
        return false;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(bufferSize)]);
    if (!buffer || !library_->GetMap(slide_->path.c_str(), cx, cy, pw, ph, buffer.get(), bufferSize, mw, mh))
        return libraryError();
    pixels = turnRows(buffer.get(), bufferSize / mh, width, height);
    return pixels != nullptr;
}

bool dNDP::getSlideImage(int& width, int& height, std::unique_ptr<uint8_t[]>& pixels)
{
    // The size stays 0 x 0 on every failure and is written only after the picture has been
    // converted.
    width = height = 0;
    if (!open_ || !slide_) {
        message_ = "dNDP::getSlideImage - reader not open";
        return false;
    }
    std::lock_guard<cLock> guardB(lockB());
    int64_t bufferSize = 0, w = 0, h = 0;
    if (!library_->GetSlideImage(slide_->path.c_str(), nullptr, bufferSize, w, h))
        return libraryError();
    if (!pictureFits(w, h, bufferSize)) {
        message_ = "dNDP::getSlideImage - unexpected picture size from the NanoZoomer library";
        return false;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(bufferSize)]);
    if (!buffer || !library_->GetSlideImage(slide_->path.c_str(), buffer.get(), bufferSize, w, h))
        return libraryError();
    pixels = turnRows(buffer.get(), bufferSize / h, static_cast<int>(w), static_cast<int>(h));
    if (!pixels)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

int dNDP::getWidth() const
{
    // Source pixels, the same for every factor; 0 once the reader is closed.
    return slide_ ? static_cast<int>(slide_->width) : 0;
}

int dNDP::getHeight() const
{
    return slide_ ? static_cast<int>(slide_->height) : 0;
}

int dNDP::getWidthInMicrons() const
{
    return slide_ ? static_cast<int>(slide_->physicalWidth / 1000) : 0;
}

int dNDP::getZStep() const
{
    return slide_ ? static_cast<int>(slide_->zStep) : 0;
}

int dNDP::getFocalPlanes() const
{
    if (!slide_)
        return 0;
    // Also keeps the division below from dividing by zero.
    if (slide_->zStep == 0)
        return 1;
    return static_cast<int>((std::llabs(slide_->zMinimum) + slide_->zMaximum) / slide_->zStep);
}

int dNDP::getDepth() const
{
    if (!slide_)
        return 1;
    // In the unit of the focal positions and at least 1, even for a slide with a single plane at
    // 0: a range of -4000 to 4000 gives 8000.
    return static_cast<int>(std::max<int64_t>(1, std::llabs(slide_->zMinimum) + slide_->zMaximum));
}

double dNDP::getFileSize() const
{
    return slide_ ? slide_->fileSize : 0.0;
}

std::string dNDP::getDescription() const
{
    return slide_ ? slide_->description : std::string();
}

std::string dNDP::getCodecName() const
{
    return slide_ ? slide_->compression : std::string();
}
