// TIFF (256 x 256 tiles, or strips written one scanline at a time) through libtiff, and
// 24-bit BMP files and bitmaps read and written here. Only what this system writes is read:
// other tilings, planar layouts, sample counts, depths that are not whole bytes, and other
// bitmap kinds are refused. A working buffer (tile, row, file) that cannot be had fails the
// operation as the file's own failure, never as an exception.
#include "messaging/QvkImage.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <tiffio.h>

namespace {

// Moves pixels between a QvkImage and BMP or TIFF data. Both bitmap entry points end in one header
// check that copies rows through AddData and then swaps red and blue in place. TIFF loading opens
// a libtiff handle on a path or on a byte range and passes it to ReadTiff, which checks the tags,
// sizes the image with SetDimensions and only then fills m_data. SaveTiff asks PrepareOutput for a
// first row and a signed step and writes from those, calling CheckActivity as it goes so a stop
// can end the write.
constexpr uint32_t kTile = 256;
// The deepest sample read back: the writer stores whole bytes per sample (8, 16, 24, 32, ...).
constexpr uint16_t kMaxSampleBits = 64;

// Returns null instead of throwing when memory runs out, so callers must test the result. The
// bytes are not zeroed: whoever fills only part of the buffer has to clear the rest.
std::unique_ptr<uint8_t[]> TryAllocate(size_t bytes)
{
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]);
}

// A nonzero return tells libtiff the message is handled, so its global handler is not called as
// well.
int QuietTiff(TIFF*, void*, const char*, const char*, va_list)
{
    return 1; // libtiff's complaints become our result codes, not console text
}

// Owns the options given to the TIFF open calls. Callers declare it before the TiffHandle, so it
// is destroyed after the handle has closed.
struct TiffOptions {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TiffOptions()
    {
        TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiff, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiff, nullptr);
        // Caps any single allocation libtiff makes, so a header that claims enormous strips or
        // tiles fails in the library instead of taking the memory.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(QvkImage::kMaxImageBytes));
    }
    ~TiffOptions() { TIFFOpenOptionsFree(options); }
    TiffOptions(const TiffOptions&) = delete;
    TiffOptions& operator=(const TiffOptions&) = delete;
};

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// A TIFF picture in memory.
struct MemoryFile {
    // Borrowed, not owned: the caller's bytes must stay in place until the TIFF handle is closed.
    const uint8_t* data;
    size_t size;
    // Stays between 0 and size: MemorySeek refuses a target beyond size, and MemoryRead advances
    // by no more than what is left.
    size_t position;
};

// Gives a short count at the end instead of failing: with size 100, position 90 and a request for
// 64, it copies 10 bytes and the next read returns 0.
tmsize_t MemoryRead(thandle_t h, void* buffer, tmsize_t count)
{
    auto* m = static_cast<MemoryFile*>(h);
    if (count <= 0 || m->position >= m->size)
        return 0;
    const size_t n = std::min(static_cast<size_t>(count), m->size - m->position);
    std::memcpy(buffer, m->data + m->position, n);
    m->position += n;
    return static_cast<tmsize_t>(n);
}

// The in-memory file is opened for reading only; 0 bytes written reports failure should libtiff
// try.
tmsize_t MemoryWrite(thandle_t, void*, tmsize_t)
{
    return 0;
}

// Offsets are unsigned, so a backward seek relies on wraparound: from position 100, an offset of
// -20 arrives as 2^64 - 20 and the sum comes to 80. From position 10 the same offset wraps to a
// huge target, which the size test turns into -1. Seeking exactly to the end is allowed.
toff_t MemorySeek(thandle_t h, toff_t offset, int whence)
{
    auto* m = static_cast<MemoryFile*>(h);
    uint64_t base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? m->size : 0;
    const uint64_t target = base + offset;
    if (target > m->size)
        return static_cast<toff_t>(-1);
    m->position = static_cast<size_t>(target);
    return target;
}

// Nothing to release, as the bytes belong to the caller and the MemoryFile to LoadTiffFromMemory's
// frame.
int MemoryClose(thandle_t)
{
    return 0;
}

toff_t MemorySize(thandle_t h)
{
    return static_cast<MemoryFile*>(h)->size;
}

// Returning 0 says that mapping is unavailable, which makes libtiff fetch its data through
// MemoryRead; MemoryUnmap therefore has nothing to undo.
int MemoryMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void MemoryUnmap(thandle_t, void*, toff_t) {}

// Assembles the value byte by byte, so it works at any alignment and on any host byte order. Each
// byte is widened to uint32_t first because shifting a plain int left by 24 could reach its sign
// bit.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Writes the low byte first whatever the host order: 54 becomes 36 00 00 00 in hexadecimal.
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

struct QvkImageAccess {
    // A 24-bit bottom-up bitmap: `info` is its 40-byte (or longer) info header, its rows
    // follow right behind. Everything is checked against `length` first.
    static int32_t LoadBitmap(QvkImage& image, const uint8_t* info, size_t length)
    {
        // The fixed header fields are read next, up to offset 19, so the 40-byte minimum has to be
        // checked before any of them.
        if (!info || length < 40) {
            image.LogErrorText(__LINE__, "Bitmap too short");
            return kImageFailed;
        }
        const uint32_t infoSize = Le32(info);
        const int32_t width = static_cast<int32_t>(Le32(info + 4));
        const int32_t height = static_cast<int32_t>(Le32(info + 8));
        const uint16_t bits = Le16(info + 14);
        const uint32_t compression = Le32(info + 16);
        // Height is signed in this format and a negative one marks top-down rows, which are
        // refused here together with zero sizes. The infoSize <= length test also keeps the later
        // length - infoSize from wrapping.
        if (infoSize < 40 || infoSize > length || width <= 0 || height <= 0 || bits != 24 || compression != 0) {
            image.LogErrorText(__LINE__, "Unsupported bitmap");
            return kImageFailed;
        }
        // Bitmap rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, padded to
        // 16, while a width of 4 gives 12 and stays 12. The 64-bit arithmetic holds even for the
        // largest width times the largest height.
        const uint64_t padded = (uint64_t(width) * 3 + 3) / 4 * 4;
        if (padded * uint64_t(height) > length - infoSize) {
            image.LogErrorText(__LINE__, "Bitmap rows do not fit its data");
            return kImageFailed;
        }
        // The old pixels go only after the header and the data size have passed, so a refused
        // bitmap leaves the image as it was.
        image.ReleaseBuffer();
        const int32_t made = image.SetDimensions(uint32_t(width), uint32_t(height), 3, 8);
        if (made != kImageOk) {
            image.LogErrorText(__LINE__, "SetDimensions failed");
            return made;
        }
        const uint8_t* rows = info + infoSize;
        // The file stores the bottom row first, so walking from the last stored row back to the
        // first appends rows in top-down order. Only width * 3 bytes of each are passed on, which
        // drops the padding.
        for (int32_t r = height - 1; r >= 0; --r) {
            if (image.AddData(rows + size_t(r) * padded, size_t(width) * 3) != kImageOk) {
                image.LogErrorText(__LINE__, "Call to AddData failed");
                return kImageFailed;
            }
        }
        // Bitmaps hold blue, green, red; exchanging bytes 0 and 2 gives red, green, blue. The
        // pointer runs through the whole picture in steps of 3, which relies on rows lying in
        // m_data without gaps.
        uint8_t* p = image.m_data;
        for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i, p += 3)
            std::swap(p[0], p[2]);
        return kImageOk;
    }
};

int32_t QvkImage::LoadFromDib(const uint8_t* dib, size_t length)
{
    if (!dib)
        return kImageNoBuffer;
    // Turns whatever is thrown during the load into a result code, so no exception leaves this
    // call.
    try {
        return QvkImageAccess::LoadBitmap(*this, dib, length);
    } catch (...) {
        LogErrorText(__LINE__, "Exception occurred");
        return kImageFailed;
    }
}

// Expects a complete file image: the 14-byte file header is stepped over and LoadBitmap gets the
// info header behind it. The minimum of 54 bytes also keeps length - 14 from wrapping.
int32_t QvkImage::LoadBmpFromMemory(const uint8_t* data, size_t length)
{
    if (!data || length < 14 + 40) {
        LogErrorText(__LINE__, "Bitmap too short");
        return kImageFailed;
    }
    return QvkImageAccess::LoadBitmap(*this, data + 14, length - 14);
}

int32_t QvkImage::LoadBmp(const char* path)
{
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        LogErrorText(__LINE__, "Unable to open %s", path ? path : "");
        return kImageFailed;
    }
    std::vector<uint8_t> bytes;
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // ftell reports failure as -1, so the sign is tested before the cast to unsigned. The upper
    // limit applies before any memory is taken.
    if (length < 0 || uint64_t(length) > kMaxImageBytes) {
        std::fclose(file);
        LogErrorText(__LINE__, "Incorrect file length reading %s", path);
        return kImageFailed;
    }
    try {
        bytes.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        LogErrorId(__LINE__, kQvkMsgOutOfMemory);
        return kImageFailed;
    }
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    // A short read is an error, as the header would otherwise be judged against zero bytes that
    // never came from the file. An empty file passes this test with 0 == 0 and is then refused by
    // LoadBmpFromMemory as too short.
    if (read != bytes.size()) {
        LogErrorText(__LINE__, "Incorrect file length reading %s", path);
        return kImageFailed;
    }
    return LoadBmpFromMemory(bytes.data(), bytes.size());
}

int32_t QvkImage::SaveBmp(const char* path)
{
    FILE* file = path ? std::fopen(path, "wb") : nullptr;
    if (!file) {
        LogErrorText(__LINE__, "Unable to open %s for writing", path ? path : "");
        return kImageFailed;
    }
    // From here on each return closes the file through this owner.
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, std::fclose);
    if (CheckWindow() != kImageOk)
        return kImageFailed;
    // The window's bounds are inclusive: columns 10 to 19 make a width of 10.
    const uint32_t width = m_endcolumn - m_startcolumn + 1, height = m_endrow - m_startrow + 1;
    const size_t padded = (size_t(width) * 3 + 3) / 4 * 4;
    // File header (14 bytes) and info header (40 bytes) in one block. Fields not set below stay
    // zero, which includes compression, where zero means uncompressed.
    uint8_t header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, static_cast<uint32_t>(54 + height * padded));
    Put32(header + 10, 54);
    Put32(header + 14, 40);
    Put32(header + 18, width);
    // A positive height declares bottom-up rows, which the copy loop below has to match.
    Put32(header + 22, height);
    Put16(header + 26, 1);
    Put16(header + 28, 24);
    // Horizontal and vertical resolution in pixels per metre; 2834 * 0.0254 is about 72 per inch.
    Put32(header + 38, 2834);
    Put32(header + 42, 2834);
    std::vector<uint8_t> pixels;
    try {
        // Zero filling also settles the padding bytes at the end of each row, which the copy loop
        // does not touch.
        pixels.assign(height * padded, 0);
    } catch (const std::bad_alloc&) {
        LogErrorText(__LINE__, "Out of Memory");
        return kImageFailed;
    }
    const size_t pixelBytes = BytesPerPixel();
    for (uint32_t k = 0; k < height; ++k) {
        // Output row 0 is the window's last row: for rows 10 to 19, k = 0 reads row 19 and k = 9
        // reads row 10.
        const uint8_t* row = m_data + size_t(m_startrow + height - 1 - k) * RowBytes() + size_t(m_startcolumn) * pixelBytes;
        uint8_t* out = pixels.data() + k * padded;
        for (uint32_t c = 0; c < width; ++c) {
            const uint8_t* p = row + c * pixelBytes;
            // Pixels of three or more bytes are written in blue, green, red order from their first
            // three bytes; shorter ones repeat their first byte in all three places, which gives
            // grey.
            out[3 * c] = pixelBytes >= 3 ? p[2] : p[0];
            out[3 * c + 1] = pixelBytes >= 3 ? p[1] : p[0];
            out[3 * c + 2] = p[0];
        }
    }
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header ||
        std::fwrite(pixels.data(), 1, pixels.size(), file) != pixels.size())
        return kImageFailed;
    return kImageOk;
}

int32_t QvkImage::LoadTiff(const char* path, bool tiled)
{
    TiffOptions options;
    // The "m" in the mode turns off memory mapping, so the file is read with ordinary reads.
    TiffHandle tif(path ? TIFFOpenExt(path, "rm", options.options) : nullptr);
    if (!tif) {
        LogErrorId(__LINE__, kQvkMsgTiffOpen, path ? path : "");
        return kImageOpenFailed;
    }
    SetFileName(path);
    return ReadTiff(tif.get(), path, tiled);
}

int32_t QvkImage::LoadTiffFromMemory(const uint8_t* data, size_t length, bool tiled)
{
    TiffOptions options;
    // A null pointer counts as an empty file, which the open below then fails on. This object is
    // declared before the handle because closing calls back with its address.
    MemoryFile memory{data, data ? length : 0, 0};
    TiffHandle tif(TIFFClientOpenExt("memory", "rm", &memory, MemoryRead, MemoryWrite, MemorySeek, MemoryClose,
                                     MemorySize, MemoryMap, MemoryUnmap, options.options));
    if (!tif) {
        LogErrorId(__LINE__, kQvkMsgTiffOpen, "memory");
        return kImageOpenFailed;
    }
    return ReadTiff(tif.get(), "memory", tiled);
}

int32_t QvkImage::ReadTiff(void* handle, const char* path, bool tiled)
{
    TIFF* tif = static_cast<TIFF*>(handle);
    // Zero sizes make a missing width or height tag fail the check below. Likewise a missing
    // bits-per-sample tag defaults to 1, which is under the minimum of 8.
    uint32_t width = 0, height = 0, tileWidth = 0, tileLength = 0;
    uint16_t samples = 1, bits = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const bool isTiled = TIFFIsTiled(tif) != 0;
    if (isTiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
    }
    // Only what this system writes: 256 x 256 tiles (or strips), contiguous samples, 1 to 4
    // samples of whole bytes.
    const bool sane = width > 0 && height > 0 && planar == PLANARCONFIG_CONTIG && samples >= 1 && samples <= 4 &&
                      bits >= 8 && bits <= kMaxSampleBits && bits % 8 == 0 && isTiled == tiled &&
                      (!tiled || (tileWidth == kTile && tileLength == kTile));
    if (!sane) {
        LogErrorId(__LINE__, kQvkMsgTiffRead, path);
        return kImageTiffReadFailed;
    }
    // Sizes m_data for the picture, so it must come before BytesPerPixel, RowBytes and any
    // copying.
    if (SetDimensions(width, height, samples, bits) != kImageOk) {
        LogErrorId(__LINE__, kQvkMsgOutOfMemory);
        return kImageNoMemory;
    }
    const size_t pixelBytes = BytesPerPixel(), rowBytes = RowBytes();
    if (!tiled) {
        // libtiff writes a scanline of its own computed size straight into m_data, so that size
        // must equal the image's row: 1920 bytes for 640 pixels of three 8-bit samples. A larger
        // one would run past the row, and past the buffer on the last row.
        if (static_cast<size_t>(TIFFScanlineSize64(tif)) != rowBytes) {
            LogErrorId(__LINE__, kQvkMsgTiffRead, path);
            return kImageTiffReadFailed;
        }
        for (uint32_t r = 0; r < height; ++r)
            if (TIFFReadScanline(tif, m_data + size_t(r) * rowBytes, r, 0) < 0) {
                LogErrorId(__LINE__, kQvkMsgTiffRead, path);
                return kImageTiffReadFailed;
            }
        return kImageOk;
    }
    const size_t tileBytes = size_t(kTile) * kTile * pixelBytes;
    // The copy below assumes plain 256 x 256 pixels per tile, 196608 bytes at 3 bytes a pixel; a
    // file whose tiles decode to another size is refused.
    if (static_cast<size_t>(TIFFTileSize64(tif)) != tileBytes) {
        LogErrorId(__LINE__, kQvkMsgTiffRead, path);
        return kImageTiffReadFailed;
    }
    const std::unique_ptr<uint8_t[]> tile = TryAllocate(tileBytes);
    if (!tile) {
        LogErrorId(__LINE__, kQvkMsgOutOfMemory);
        LogErrorId(__LINE__, kQvkMsgTiffRead, path);
        return kImageTiffReadFailed;
    }
    // Rounds up to whole tiles: a width of 600 gives 855 / 256 = 3 across, and 512 gives exactly
    // 2.
    const uint32_t across = (width + kTile - 1) / kTile, down = (height + kTile - 1) / kTile;
    for (uint32_t tr = 0; tr < down; ++tr) {
        const uint32_t rows = tr + 1 < down ? kTile : height - kTile * (down - 1);
        for (uint32_t tc = 0; tc < across; ++tc) {
            // The last tile carries only what remains: 600 - 512 = 88 columns, or the full 256
            // when the width is a multiple of 256. Copying more would spill into the next row.
            const uint32_t columns = tc + 1 < across ? kTile : width - kTile * (across - 1);
            // Tiles are numbered left to right, then top to bottom. With contiguous samples there
            // is one tile per position, so this index is complete.
            if (TIFFReadEncodedTile(tif, tr * across + tc, tile.get(), static_cast<tmsize_t>(tileBytes)) < 0) {
                LogErrorId(__LINE__, kQvkMsgTiffRead, path);
                return kImageTiffReadFailed;
            }
            for (uint32_t j = 0; j < rows; ++j)
                std::memcpy(m_data + size_t(kTile * tr + j) * rowBytes + size_t(kTile * tc) * pixelBytes,
                            tile.get() + size_t(j) * kTile * pixelBytes, size_t(columns) * pixelBytes);
        }
    }
    return kImageOk;
}

int32_t QvkImage::SaveTiff(const char* path, const char* description, const int32_t& transform, bool tiled)
{
    // Asked before the open because mode "w" empties an existing file; a write already stopped
    // leaves that file alone.
    const int32_t before = CheckActivity();
    if (before != kImageOk) {
        LogWarningId(__LINE__, kQvkMsgWriteStopped);
        return before;
    }
    TiffOptions options;
    TiffHandle tif(path ? TIFFOpenExt(path, "w", options.options) : nullptr);
    if (!tif) {
        LogErrorId(__LINE__, kQvkMsgTiffOpen, path ? path : "");
        return kImageOpenFailed;
    }
    SetFileName(path);
    Output out;
    // Fills in the size, first row and row step to write. The tags must take width and height from
    // here, not from the image.
    const int32_t prepared = PrepareOutput(transform, true, out);
    if (prepared != kImageOk)
        return prepared;
    // Samples are written in whole bytes, so one that occupies two bytes is tagged as 16 bits.
    const uint32_t bitsOut = BytesPerSample() * 8;
    TIFF* t = tif.get();
    if (tiled)
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, out.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, out.height);
    TIFFSetField(t, TIFFTAG_IMAGEDEPTH, 1);
    if (tiled) {
        // Setting the tile size is what makes libtiff lay the file out in tiles; it has to happen
        // before the first pixel is written, as do the other tags.
        TIFFSetField(t, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, kTile);
        TIFFSetField(t, TIFFTAG_TILEDEPTH, 1);
    }
    TIFFSetField(t, TIFFTAG_COMPRESSION, m_compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, description);
    TIFFSetField(t, TIFFTAG_ORIENTATION, m_orientation);
    if (m_samplesPerPixel == 3)
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    else if (m_samplesPerPixel == 1)
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, m_samplesPerPixel);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bitsOut);

    const size_t pixelBytes = BytesPerPixel(), outRow = size_t(out.width) * pixelBytes;
    // A check that failed ends the write as a stop does, with the same warning.
    auto stopped = [&](int32_t activity) {
        LogWarningId(__LINE__, kQvkMsgWriteStopped);
        return activity;
    };
    if (tiled) {
        const size_t tileRow = size_t(kTile) * pixelBytes, tileBytes = size_t(kTile) * tileRow;
        const std::unique_ptr<uint8_t[]> tile = TryAllocate(tileBytes);
        if (!tile) {
            LogErrorId(__LINE__, kQvkMsgOutOfMemory);
            LogErrorId(__LINE__, kQvkMsgTiffWrite, path);
            return kImageTiffWriteFailed;
        }
        const uint32_t across = (out.width + kTile - 1) / kTile, down = (out.height + kTile - 1) / kTile;
        for (uint32_t tr = 0; tr < down; ++tr) {
            const int32_t activity = CheckActivity();
            if (activity != kImageOk)
                return stopped(activity);
            const uint32_t rows = tr + 1 < down ? kTile : out.height - kTile * (down - 1);
            // The step is signed and may run upwards through memory, so the row number is cast to
            // a signed type before multiplying.
            const uint8_t* first = out.first + out.step * static_cast<ptrdiff_t>(size_t(tr) * kTile);
            for (uint32_t tc = 0; tc < across; ++tc) {
                const size_t sliceStart = size_t(tc) * tileRow;
                // At 600 pixels of 3 bytes a row has 1800 bytes and a tile row 768; the third tile
                // starts at 1536 and takes min(768, 264) = 264.
                const size_t slice = std::min(tileRow, outRow - sliceStart);
                // The buffer is reused and written whole, so an edge tile is cleared first;
                // otherwise its unused part would carry pixels of the tile before.
                if (rows < kTile || slice < tileRow)
                    std::memset(tile.get(), 0, tileBytes);
                for (uint32_t j = 0; j < rows; ++j)
                    std::memcpy(tile.get() + size_t(j) * tileRow, first + out.step * static_cast<ptrdiff_t>(j) + sliceStart,
                                slice);
                if (TIFFWriteEncodedTile(t, tr * across + tc, tile.get(), static_cast<tmsize_t>(tileBytes)) < 0) {
                    LogErrorId(__LINE__, kQvkMsgTiffWrite, path);
                    return kImageTiffWriteFailed;
                }
            }
        }
    } else {
        std::unique_ptr<uint8_t[]> mirrored; // made once, for the first row
        for (uint32_t r = 0; r < out.height; ++r) {
            // Checked for every row here, and once per row of tiles above. On a stop the handle
            // closes the partly written file.
            const int32_t activity = CheckActivity();
            if (activity != kImageOk)
                return stopped(activity);
            const uint8_t* row = out.first + out.step * static_cast<ptrdiff_t>(r);
            if (transform & kMirrorHorizontal) {
                if (!mirrored && !(mirrored = TryAllocate(outRow))) {
                    LogErrorId(__LINE__, kQvkMsgOutOfMemory);
                    return kImageNoMemory;
                }
                // Reverses whole pixels, not bytes, so the samples inside a pixel keep their
                // order: in a row of 4, output pixel 0 is source pixel 3.
                for (uint32_t x = 0; x < out.width; ++x)
                    std::memcpy(mirrored.get() + size_t(x) * pixelBytes, row + size_t(out.width - 1 - x) * pixelBytes,
                                pixelBytes);
                row = mirrored.get();
            }
            if (TIFFWriteScanline(t, const_cast<uint8_t*>(row), r, 0) < 0) {
                LogErrorId(__LINE__, kQvkMsgTiffWrite, path);
                return kImageTiffWriteFailed;
            }
        }
    }
    // Closing makes libtiff flush what is pending and write the directory, so the file is complete
    // before success is returned. Earlier returns close it through the handle's destructor.
    tif.reset();
    return kImageOk;
}
