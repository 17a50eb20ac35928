/*
 * Opens Mirax slides through an mrx::Slide object and serves tiles, sub-images and metadata
 * cropped to the scanned part of the slide. Readers opened on the same path string share one
 * reference-counted record, kept in a process-wide table under lock C. The first open fills the
 * record through readSlide, then mapChannels, then findScannedRegion; later opens reuse it and set
 * only their own level. getTile and getThumbnail apply the region and channel choice stored there.
 * Errors reported through fail() also close the reader, which must then be opened again.
 */
#include "vendor/dMRX.h"

#include "base/cLock.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <unordered_map>

#include <strings.h>

// What is learned about a slide on its first open. It is filled while lock C is held and
// afterwards only read, apart from `references`, which changes under the same lock.
struct dMRX::Slide {
    // Readers holding this record; the one that brings it to zero removes it from the table.
    int references = 0;
    std::string path;
    std::string folder;
    int channels[3] = {0, 1, 2}; // red, green and blue arguments of GetImage
    int offsets[3] = {0, 0, 0};  // subtracted from the bytes shown as red, green and blue
    std::string compression;
    bool fluorescence = false;
    float fileSize = 0;
    int compressionFactor = 0;
    // Level-0 pixels. First the size of the whole slide, then reduced to the scanned region when
    // the scan map can be used.
    int width = 0;
    int height = 0;
    // Size of the scan map in cells. Zero means there was no usable map, and getThumbnail then
    // returns the picture uncropped.
    int mapWidth = 0;
    int mapHeight = 0;
    float magnification = 0;
    float mppX = 0;
    float mppY = 0;
    int samplesPerPixel = 3;
    // Grey value that marks empty pixels of fluorescence tiles; getTile turns them black.
    int background = 128;
    std::unique_ptr<mrx::Slide> object;
    std::string description;
    // Scanned region in scan-map cells, with right and bottom exclusive.
    int left = 0, top = 0, right = 0, bottom = 0;
};

namespace {

// Channels are passed to the library as bytes, 255 meaning none.
constexpr int kMaxChannels = 255;

// Lock C: opens, closes and the table of shared records.
cLock& lockC()
{
    // A function-local static is made on first use, so the lock exists whenever the first open
    // needs it.
    static cLock lock;
    return lock;
}

// The key is the path exactly as passed to open(), so two spellings of one file get two records.
// The table holds pointers, so a record stays at its address while others come and go, as the raw
// slide_ pointers require.
std::unordered_map<std::string, std::unique_ptr<dMRX::Slide>>& slideTable()
{
    static std::unordered_map<std::string, std::unique_ptr<dMRX::Slide>> table;
    return table;
}

std::string lowerCase(std::string text)
{
    // Works byte by byte and keeps the length, so a position found in the result is valid in the
    // original text; folderName relies on that. The unsigned cast matters because tolower is
    // undefined for negative values.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A value of an INI file as the Windows profile reader finds it: section and key without
// regard to case, blanks around the value dropped; `fallback` when it is not there.
std::string iniValue(const std::filesystem::path& file, const std::string& section, const std::string& key,
                     const std::string& fallback)
{
    // A file that cannot be opened yields no lines, and the search ends with the fallback.
    std::ifstream in(file);
    std::string line;
    bool inSection = false;
    auto trim = [](std::string text) {
        const size_t first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return std::string();
        const size_t last = text.find_last_not_of(" \t\r\n");
        return text.substr(first, last - first + 1);
    };
    while (std::getline(in, line)) {
        line = trim(line);
        // Without this the first heading of such a file would not start with '[' and its section
        // would be missed.
        if (line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF)
            line = trim(line.substr(3)); // byte-order mark
        if (!line.empty() && line.front() == '[') {
            // A heading without a closing bracket matches nothing, and it also ends the section
            // before it.
            const size_t end = line.find(']');
            inSection = end != std::string::npos && strcasecmp(line.substr(1, end - 1).c_str(), section.c_str()) == 0;
            continue;
        }
        // The split is at the first '=', so "Key = a=b" gives "a=b". The first match wins, and a
        // key with nothing after the sign returns an empty string, not the fallback.
        const size_t equals = line.find('=');
        if (inSection && equals != std::string::npos && strcasecmp(trim(line.substr(0, equals)).c_str(), key.c_str()) == 0)
            return trim(line.substr(equals + 1));
    }
    return fallback;
}

// Bytes in the regular files directly inside the data folder plus the ".mrxs" file beside it;
// subfolders are not entered. The sum is kept in double and rounded to float once at the end.
// Files whose size cannot be read are left out.
float totalSize(const std::string& folder)
{
    std::error_code ec;
    double total = 0;
    bool any = false;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        any = true;
        std::error_code sizeError;
        const auto size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
        if (!sizeError)
            total += static_cast<double>(size);
    }
    // The index file is counted only when the folder listing produced at least one entry, so an
    // unreadable or empty folder gives 0.
    if (any) {
        const auto size = std::filesystem::file_size(folder + ".mrxs", ec);
        if (!ec)
            total += static_cast<double>(size);
    }
    return static_cast<float>(total);
}

} // namespace

// A null factory selects the standard Mirax object; another one lets the caller supply its own
// mrx::Slide.
dMRX::dMRX(mrx::SlideFactory factory) : factory_(factory ? factory : &mrx::createMrxSlide) {}

dMRX::~dMRX()
{
    close();
}

// The message is built before close() because the arguments may point into the record that close()
// can free. References to *slide_ held by the caller may be dangling afterwards, so callers return
// at once. The constant false result allows `return fail(...)`.
bool dMRX::fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    message_ = platform::cVFormat(format, args);
    va_end(args);
    close();
    return false;
}

// The data folder for a path to either file: "/data/a.MRXS" gives "/data/a", and
// "/data/a/Slidedat.ini" gives "/data/a" as well. An empty result means the path names neither.
std::string dMRX::folderName(const std::string& path)
{
    // The case of the path is kept: the file system tells names apart by case.
    const std::string lower = lowerCase(path);
    const size_t mrxs = lower.rfind(".mrxs");
    const size_t ini = lower.rfind("/slidedat.ini");
    if (mrxs == std::string::npos && ini == std::string::npos)
        return std::string();
    // When both names occur the later one decides: "/x/a.mrxs/slidedat.ini" yields the folder
    // "/x/a.mrxs".
    if (ini != std::string::npos && (mrxs == std::string::npos || ini > mrxs))
        return path.substr(0, ini);
    const size_t slash = path.find_last_of('/');
    const std::string parent = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    // A ".mrxs" kept inside its data folder names that folder; else the folder shares its name.
    if (slash != std::string::npos && platform::paths::findFileNoCase(parent, "slidedat.ini"))
        return parent;
    return path.substr(0, mrxs);
}

bool dMRX::open(const char* path, int level)
{
    // The slide held so far is given back first, so an object never owns two references. This also
    // resets level_ and factor_, which is why they are set afterwards.
    close();
    message_.clear();
    level_ = level;
    // Base pixels per pixel at this level: level 3 gives 8. Levels outside 0 to 30 give 0, for
    // which getWidth and getHeight answer 0.
    factor_ = level >= 0 && level < 31 ? 1 << level : 0;

    // Held until the record is complete, so a second reader of the same path waits and then shares
    // it instead of building another or seeing it half filled.
    std::lock_guard<cLock> guard(lockC());
    auto& table = slideTable();
    // A shared open takes the stored values as they are; nothing is read from the slide again.
    if (auto found = table.find(path); found != table.end()) {
        ++found->second->references;
        slide_ = found->second.get();
        open_ = true;
        return true;
    }
    // Until it enters the table the record belongs to this function. A failure before that point
    // frees it on return, and fail() leaves the table alone because open_ is still false.
    auto record = std::make_unique<Slide>();
    record->references = 1;
    record->path = path;
    record->folder = folderName(path);
    if (record->folder.empty())
        return fail("dMRX::open - error parsing folder name");
    int32_t hr = 0;
    record->object = factory_(hr);
    if (!record->object)
        return fail("dMRX::open - Mirax file type not supported - hr = 0x%8.8x", static_cast<uint32_t>(hr));
    hr = record->object->OpenSlide(record->folder);
    if (hr < 0)
        return fail("dMRX::open - error opening file - hr = 0x%8.8x", static_cast<uint32_t>(hr));
    // The record goes into the table before its properties are read. If readSlide() fails, close()
    // drops the only reference and erases it, entering lock C again on this thread, so the lock
    // must allow that.
    slide_ = table.emplace(path, std::move(record)).first->second.get();
    open_ = true;
    return readSlide();
}

bool dMRX::readSlide()
{
    Slide& s = *slide_;
    mrx::Slide& object = *s.object;
    s.fileSize = totalSize(s.folder);
    mrx::Value value;
    // Fetches one property into the shared `value`, which the next call overwrites. On failure the
    // reader is already closed and `s` and `object` may be gone, so each use returns immediately.
    auto property = [&](int tag, const char* what) {
        const int32_t hr = object.GetSlideProperties(tag, value);
        if (hr < 0)
            return fail("Unable to get %s - hr = 0x%8.8x", what, static_cast<uint32_t>(hr));
        return true;
    };
    // Converting a double outside the range of int is undefined, so the value is limited first.
    auto whole = [](double v) { return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0)); };
    if (!property(mrx::kCompressionFactor, "compression factor"))
        return false;
    s.compressionFactor = whole(value.number);
    if (!property(mrx::kWidth, "width in pixels"))
        return false;
    s.width = whole(value.number);
    if (!property(mrx::kHeight, "height in pixels"))
        return false;
    s.height = whole(value.number);
    if (!property(mrx::kMagnification, "magnifcation"))
        return false;
    s.magnification = static_cast<float>(value.number);
    if (!property(mrx::kMppX, "microns per pixel X"))
        return false;
    s.mppX = static_cast<float>(value.number);
    if (!property(mrx::kMppY, "microns per pixel Y"))
        return false;
    s.mppY = static_cast<float>(value.number);
    if (!property(mrx::kSlideType, "slide type"))
        return false;
    s.fluorescence = whole(value.number) == mrx::kFluorescence;
    // findScannedRegion scales these sizes later and needs them positive.
    if (s.width <= 0 || s.height <= 0)
        return fail("Unable to get width in pixels - hr = 0x%8.8x", static_cast<uint32_t>(mrx::kFail));

    // The thumbnail is loaded here only for its pixel format, yet a slide without one fails to
    // open.
    mrx::Bitmap thumbnail;
    const int32_t hr = object.GetSingleImage(mrx::kThumbnail, thumbnail);
    if (hr < 0)
        return fail("dMRX::getSubImage - Error loading thumbnail image - hr = 0x%8.8x", static_cast<uint32_t>(hr));
    s.samplesPerPixel = thumbnail.pixelFormat == mrx::kFormatGrey8 ? 1 : 3;

    if (!property(mrx::kCompressionType, "compression type"))
        return false;
    // At most 31 characters of the codec name are kept.
    s.compression = value.text.substr(0, 31);
    // Optional: when the property is missing the background stays 128.
    if (s.fluorescence && object.GetProperty(mrx::kBackground, value) >= 0)
        s.background = whole(value.number);

    // Fields are separated by '|': magnification 20 and 0.25 microns give "Mirax Digital
    // Slide|AppMag = 20|MPP = 0.25000".
    s.description = platform::cFormat("Mirax Digital Slide|AppMag = %.0f|MPP = %.5f", s.magnification, s.mppX);
    // Stays 3 for brightfield slides and when the channel count cannot be read.
    int channelCount = 3;
    if (s.fluorescence && object.GetSlideProperties(mrx::kChannelCount, value) >= 0) {
        // Every channel may be shown; only the first three have a letter in the description.
        channelCount = std::clamp(whole(value.number), 0, kMaxChannels);
        for (int i = 0; i < std::min(channelCount, 3); ++i) {
            mrx::Value filter, exposure;
            // A channel lacking either property is left out of the text; the ones after it keep
            // their own letters.
            if (object.GetChannelProperties(mrx::kFilterName, i, filter) < 0 ||
                object.GetChannelProperties(mrx::kExposureTime, i, exposure) < 0)
                continue;
            // The letter follows the channel's index, not the colour it is displayed in.
            const char letter = "RGB"[i];
            s.description += platform::cFormat(
                "|Excitation Filter %c = %s|Exposure Time %c = %.0f|Exposure Scale %c = 0.000001", letter,
                filter.text.c_str(), letter, exposure.number, letter);
        }
    }
    mapChannels(channelCount);
    // Must come after width and height are known, because it replaces them with the size of the
    // region.
    findScannedRegion();
    return true;
}

void dMRX::mapChannels(int channelCount)
{
    Slide& s = *slide_;
    if (!s.fluorescence) {
        s.channels[0] = 0;
        s.channels[1] = 1;
        s.channels[2] = 2;
        return;
    }
    // shown[k]: the channel shown as red, green, blue; 255 for none.
    int shown[3] = {255, 255, 255};
    // Without the file no channel is assigned a colour and the default order at the end applies.
    const auto ini = platform::paths::findFileNoCase(s.folder, "slidedat.ini");
    for (int i = 0; i < channelCount && ini; ++i) {
        const std::string section = platform::cFormat("LAYER_1_LEVEL_%d_SECTION", i);
        const int brightness = platform::cAtoi(iniValue(*ini, section, "BRIGHTNESS", "0"));
        const char* keys[3] = {"MODIFIED_COLOR_R", "MODIFIED_COLOR_G", "MODIFIED_COLOR_B"};
        for (int k = 0; k < 3; ++k) {
            // A value of one character, such as "0", does not count as a colour. If several
            // channels claim the same colour the last one wins, and its brightness replaces the
            // earlier offset with it.
            if (iniValue(*ini, section, keys[k], "").size() > 1) {
                shown[k] = i;
                s.offsets[k] = brightness;
            }
        }
    }
    // The bitmap holds B, G, R in memory: the channel shown as blue goes first.
    s.channels[0] = shown[2];
    // If channel 0 is shown as red and nothing else is assigned, the arguments become 255, 255, 0.
    // The blue argument fills the first byte of a pixel, so red comes first in the tile and
    // offsets[0] matches it.
    s.channels[1] = shown[1];
    s.channels[2] = shown[0];
    // With no assignment at all, channels 0, 1 and 2 are shown as red, green and blue by the same
    // reversal.
    if (shown[0] == 255 && shown[1] == 255 && shown[2] == 255) {
        s.channels[0] = 2;
        s.channels[1] = 1;
        s.channels[2] = 0;
    }
}

void dMRX::findScannedRegion()
{
    Slide& s = *slide_;
    s.left = 0;
    s.top = 0;
    // Fallback when the map is unusable: the region covers the whole slide in units of 512 pixels,
    // and width and height stay unreduced.
    s.right = s.width / 512;
    s.bottom = s.height / 512;
    mrx::Bitmap map;
    // The map is one byte per cell. These tests guarantee that the lookups below stay inside
    // `bits`, padding between rows included.
    if (s.object->GetScanMap(1, map) < 0 || map.width <= 0 || map.height <= 0 || map.stride < map.width ||
        map.bits.size() < static_cast<size_t>(map.stride) * map.height)
        return;
    s.mapWidth = map.width;
    s.mapHeight = map.height;
    // These starting values cover the entire map and remain if no cell is marked.
    int left = 0, top = 0, right = map.width, bottom = map.height;
    auto cell = [&](int x, int y) { return map.bits[static_cast<size_t>(y) * map.stride + x] != 0; };
    auto rowHas = [&](int y) {
        for (int x = 0; x < map.width; ++x)
            if (cell(x, y))
                return true;
        return false;
    };
    // Limited to the rows already found, so the column searches skip rows known to be empty.
    auto columnHas = [&](int x, int fromRow, int toRow) {
        for (int y = fromRow; y < std::min(toRow, map.height); ++y)
            if (cell(x, y))
                return true;
        return false;
    };
    for (int y = 0; y < map.height; ++y)
        if (rowHas(y)) {
            top = y;
            break;
        }
    // Searches upward from the last row and stops short of `top`, which is already known to be
    // scanned.
    for (int y = map.height - 1; y > top; --y)
        if (rowHas(y)) {
            bottom = y;
            break;
        }
    // The bottom row counts: a column scanned only there is still scanned.
    for (int x = 0; x < map.width; ++x)
        if (columnHas(x, top, bottom + 1)) {
            left = x;
            break;
        }
    for (int x = map.width - 1; x > left; --x)
        if (columnHas(x, top, bottom + 1)) {
            right = x;
            break;
        }
    // The start is moved back to a multiple of 16 and the end moved on by the same amount. Scanned
    // columns 20 to 99 have a rest of 4, so the region becomes 16 up to, not including, 103, if
    // the map is that wide.
    const int leftRest = left % 16, topRest = top % 16;
    s.left = std::max(0, left - leftRest);
    s.top = std::max(0, top - topRest);
    // right and bottom are the last scanned column and row: the region ends after them, also
    // when the alignment added nothing (a slide scanned from its first cell kept losing its
    // last column and row of cells otherwise).
    s.right = std::min(map.width, std::max(right + leftRest, right + 1));
    s.bottom = std::min(map.height, std::max(bottom + topRest, bottom + 1));
    const auto aligned = [](double v) { return static_cast<int>(v) / 256 * 256; };
    // The slide's size is scaled by the share of cells kept, then rounded down to whole 256-pixel
    // steps: 51300 pixels over 200 cells, 87 of them kept, is 22315.5 and becomes 22272.
    s.width = aligned(static_cast<double>(s.width) / map.width * (s.right - s.left));
    s.height = aligned(static_cast<double>(s.height) / map.height * (s.bottom - s.top));
}

void dMRX::close()
{
    // Only an open reader gives a reference back, so a repeated close, or the destructor after a
    // failure, changes nothing.
    if (open_ && slide_) {
        std::lock_guard<cLock> guard(lockC());
        if (--slide_->references <= 0)
            slideTable().erase(slide_->path);
    }
    slide_ = nullptr;
    open_ = false;
    // Marks the reader as having no level; message_ is kept so the reason for a failure can still
    // be read.
    level_ = -1000;
    factor_ = -1000;
}

// Returns the number of bytes in `pixels`, or -1 with `pixels` unchanged. Column and row count
// from the top left of the scanned region at the level given to open().
int dMRX::getTile(int column, int row, std::unique_ptr<uint8_t[]>& pixels)
{
    if (!open_ || !slide_) {
        message_ = "dMRX::getTile - reader not open";
        return -1;
    }
    Slide& s = *slide_;
    // Moves from region to slide coordinates, two level-0 tiles per map cell. A left edge of 16 at
    // factor 8 adds 4 columns. Since left and top are multiples of 16, the division is exact up to
    // factor 32.
    column += s.left * 2 / factor_;
    row += s.top * 2 / factor_;
    mrx::Bitmap bitmap;
    // First and last tile are the same, so exactly one tile is requested.
    const int32_t hr =
        s.object->GetImage(column, row, column, row, level_, s.channels[0], s.channels[1], s.channels[2], bitmap);
    if (hr < 0) {
        // This closes the reader: after one failed tile, later calls report that it is not open.
        // `s` must not be used past this point.
        fail("dMRX::getTile - Error reading tile %d/%d - hr = 0x%8.8x", column, row, static_cast<uint32_t>(hr));
        return -1;
    }
    if (bitmap.pixelFormat != mrx::kFormatRgb24) {
        fail("dMRX::getTile - File has unsupported pixel format, only 24bpp RGB is supported");
        return -1;
    }
    const int w = bitmap.width, h = bitmap.height;
    // The side limit keeps the result within 4096 * 4096 * 3 = 50331648 bytes, which fits the int
    // returned. The stride and size tests keep the row copies inside the bitmap.
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || bitmap.stride < w * 3 ||
        bitmap.bits.size() < static_cast<size_t>(bitmap.stride) * h) {
        fail("dMRX::getTile - Error locking image tile bits - hr = 0x%8.8x", static_cast<uint32_t>(mrx::kFail));
        return -1;
    }
    const size_t bytes = static_cast<size_t>(w) * h * 3;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[bytes]);
    if (!out) {
        fail("dMRX::getTile - Unknown error reading tile %d/%d", column, row);
        return -1;
    }
    // Brightfield bytes are copied unchanged; only the padding at the end of each row is dropped.
    if (!s.fluorescence) {
        for (int y = 0; y < h; ++y)
            std::memcpy(out.get() + static_cast<size_t>(y) * w * 3, bitmap.bits.data() + static_cast<size_t>(y) * bitmap.stride,
                        static_cast<size_t>(w) * 3);
    } else {
        // Pixels skipped as background below stay at this black.
        std::memset(out.get(), 0, bytes);
        const bool plain = s.offsets[0] == 0 && s.offsets[1] == 0 && s.offsets[2] == 0;
        for (int y = 0; y < h; ++y) {
            const uint8_t* from = bitmap.bits.data() + static_cast<size_t>(y) * bitmap.stride;
            uint8_t* to = out.get() + static_cast<size_t>(y) * w * 3;
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = from + x * 3;
                // The test uses the raw bytes, before any offset, and needs all three to match.
                // With background 128 and offsets of 10, a pixel 128, 128, 128 becomes 0, while
                // bytes of 130 and 5 in another pixel become 120 and 0.
                if (p[0] == s.background && p[1] == s.background && p[2] == s.background)
                    continue;
                for (int k = 0; k < 3; ++k)
                    to[x * 3 + k] = plain ? p[k] : static_cast<uint8_t>(std::clamp(p[k] - s.offsets[k], 0, 255));
            }
        }
    }
    pixels = std::move(out);
    return static_cast<int>(bytes);
}

// With `load` false only the size is returned and `pixels` is untouched, though the library still
// has to produce the bitmap.
bool dMRX::getSubImage(int& width, int& height, std::unique_ptr<uint8_t[]>& pixels, int type, const char* name,
                       bool load)
{
    width = height = 0;
    if (!open_ || !slide_) {
        message_ = platform::cFormat("dMRX::getSubImage - Error loading %s image", name);
        return false;
    }
    mrx::Bitmap bitmap;
    const int32_t hr = slide_->object->GetSingleImage(type, bitmap);
    if (hr < 0)
        return fail("dMRX::getSubImage - Error loading %s image - hr = 0x%8.8x", name, static_cast<uint32_t>(hr));
    if (bitmap.pixelFormat != mrx::kFormatRgb24)
        return fail("dMRX::getSubImage - File has unsupported pixel format, only 24bpp RGB is supported");
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.width > 65536 || bitmap.height > 65536 ||
        bitmap.stride < bitmap.width * 3 || bitmap.bits.size() < static_cast<size_t>(bitmap.stride) * bitmap.height)
        return fail("dMRX::getSubImage - Error locking %s image bits - hr = 0x%8.8x", name,
                    static_cast<uint32_t>(mrx::kFail));
    width = bitmap.width;
    height = bitmap.height;
    if (!load)
        return true;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[static_cast<size_t>(width) * height * 3]);
    if (!out)
        return fail("dMRX::getSubImage - Error loading %s image", name);
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = bitmap.bits.data() + static_cast<size_t>(y) * bitmap.stride;
        uint8_t* to = out.get() + static_cast<size_t>(y) * width * 3;
        // Swaps the first and third byte of each pixel, turning the bitmap's B, G, R into R, G, B,
        // and packs the rows without padding.
        for (int x = 0; x < width; ++x) {
            to[x * 3] = from[x * 3 + 2];
            to[x * 3 + 1] = from[x * 3 + 1];
            to[x * 3 + 2] = from[x * 3];
        }
    }
    pixels = std::move(out);
    return true;
}

// The thumbnail cut to the scanned region. The size reported with `load` false is the same one a
// loading call delivers.
bool dMRX::getThumbnail(int& width, int& height, std::unique_ptr<uint8_t[]>& pixels, bool load)
{
    std::unique_ptr<uint8_t[]> full;
    int fullWidth = 0, fullHeight = 0;
    if (!getSubImage(fullWidth, fullHeight, full, mrx::kThumbnail, "thumbnail", load))
        return false;
    const Slide& s = *slide_;
    if (s.mapWidth <= 0 || s.mapHeight <= 0) {
        width = fullWidth;
        height = fullHeight;
        pixels = std::move(full);
        return true;
    }
    // Thumbnail pixels per map cell. A picture 400 wide over 200 cells gives 2, so a region from
    // 16 to 103 becomes 174 pixels starting at x = 32.
    const double fx = static_cast<double>(fullWidth) / s.mapWidth;
    const double fy = static_cast<double>(fullHeight) / s.mapHeight;
    width = std::clamp(static_cast<int>((s.right - s.left) * fx), 0, fullWidth);
    height = std::clamp(static_cast<int>((s.bottom - s.top) * fy), 0, fullHeight);
    if (!load)
        return true;
    // Limiting the origin to what the size leaves over keeps the copied rectangle inside the full
    // picture despite rounding.
    const int x0 = std::clamp(static_cast<int>(s.left * fx), 0, fullWidth - width);
    const int y0 = std::clamp(static_cast<int>(s.top * fy), 0, fullHeight - height);
    // The extra byte keeps the allocation non-empty when the cropped size rounds to zero.
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[static_cast<size_t>(width) * height * 3 + 1]);
    if (!out)
        return fail("dMRX::getSubImage - Error loading %s image", "thumbnail");
    for (int y = 0; y < height; ++y)
        std::memcpy(out.get() + static_cast<size_t>(y) * width * 3,
                    full.get() + (static_cast<size_t>(y0 + y) * fullWidth + x0) * 3, static_cast<size_t>(width) * 3);
    pixels = std::move(out);
    return true;
}

void dMRX::getTileSize(int& width, int& height) const
{
    width = kTileSide;
    height = kTileSide;
}

int dMRX::getWidth() const
{
    // Whole pixels at the opened level, rounded down: 22272 at factor 8 gives 2784. Without a
    // slide or a valid level the answer is 0.
    return slide_ && factor_ > 0 ? slide_->width / factor_ : 0;
}

int dMRX::getHeight() const
{
    return slide_ && factor_ > 0 ? slide_->height / factor_ : 0;
}

int dMRX::getWidthInMicrons() const
{
    // Uses the level-0 width, so the result does not depend on the opened level: 22272 pixels at
    // 0.25 microns give 5568.
    return slide_ ? static_cast<int>(static_cast<float>(slide_->width) * slide_->mppX) : 0;
}

float dMRX::getMicronsPerPixel() const
{
    // The horizontal value at full resolution; it is not multiplied by the level's factor.
    return slide_ ? slide_->mppX : 0.0f;
}

float dMRX::getMagnification() const
{
    return slide_ ? slide_->magnification : 0.0f;
}

int dMRX::getQuality() const
{
    return slide_ ? slide_->compressionFactor : 0;
}

float dMRX::getFileSize() const
{
    return slide_ ? slide_->fileSize : 0.0f;
}

std::string dMRX::getDescription() const
{
    return slide_ ? slide_->description : std::string();
}

std::string dMRX::getCodecName() const
{
    return slide_ ? slide_->compression : std::string();
}

int dMRX::getComponents() const
{
    return slide_ ? slide_->samplesPerPixel : 3;
}

bool dMRX::isFluorescence() const
{
    return slide_ && slide_->fluorescence;
}

void dMRX::getChannels(int& red, int& green, int& blue) const
{
    // These are the arguments as passed to GetImage. For fluorescence slides `red` therefore holds
    // the channel displayed as blue, and the other way round.
    red = slide_ ? slide_->channels[0] : 255;
    green = slide_ ? slide_->channels[1] : 255;
    blue = slide_ ? slide_->channels[2] : 255;
}

void dMRX::getScannedRegion(int& left, int& top, int& right, int& bottom) const
{
    // Scan-map cells, not pixels; all four are 0 while no slide is open.
    left = slide_ ? slide_->left : 0;
    top = slide_ ? slide_->top : 0;
    right = slide_ ? slide_->right : 0;
    bottom = slide_ ? slide_->bottom : 0;
}
