#include "codec/cCodecJPEG.h"

#include "base/cMessenger.h"
#include "base/cString.h"
#include "messaging/ResampleImageRows.h"
#include "pixel/PixelCopy.h"

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// Output of a scaled decode without a block size to bound it.
constexpr int64_t kMaxScaledPixels = int64_t(1) << 24;

// ---------------------------------------------------------------------------------------
// Source manager over the caller's bytes: exactly srcLen bytes, then an end-of-image marker
// with a warning (which ends the decode), as libjpeg's own memory source does.

void initSource(j_decompress_ptr)
{
}

boolean fillInput(j_decompress_ptr cinfo)
{
    static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    const size_t n = std::min(static_cast<size_t>(count), src->bytes_in_buffer);
    src->next_input_byte += n;
    src->bytes_in_buffer -= n;
}

void termSource(j_decompress_ptr)
{
}

// ---------------------------------------------------------------------------------------
// Destination manager over the caller's buffer. When it is full, the rest of the stream goes
// to a spill area so that nothing is written past the buffer; a stream that spilled fails.

struct MemoryDestination {
    jpeg_destination_mgr pub;
    size_t capacity;
    bool spilling;
    size_t spilled;
    JOCTET spill[4096];
};

void initDestination(j_compress_ptr)
{
}

boolean emptyOutput(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    if (d->spilling)
        d->spilled += sizeof d->spill;
    d->spilling = true;
    d->pub.next_output_byte = d->spill;
    d->pub.free_in_buffer = sizeof d->spill;
    return TRUE;
}

void termDestination(j_compress_ptr)
{
}

void startDestination(MemoryDestination& d, uint8_t* buffer, size_t capacity)
{
    d.pub.next_output_byte = buffer;
    d.pub.free_in_buffer = capacity;
    d.capacity = capacity;
    d.spilling = false;
    d.spilled = 0;
}

// Bytes written to the buffer, or -1 when the stream did not fit. A stream that fills the
// buffer exactly has made libjpeg ask for more room once without writing anything there.
int64_t writtenBytes(const MemoryDestination& d)
{
    if (!d.spilling)
        return int64_t(d.capacity - d.pub.free_in_buffer);
    if (d.spilled == 0 && d.pub.free_in_buffer == sizeof d.spill)
        return int64_t(d.capacity);
    return -1;
}

} // namespace

struct cCodecJPEG::State {
    jpeg_error_mgr err{};
    cJpegRecovery recovery{};
    jpeg_compress_struct cinfo{};
    jpeg_decompress_struct dinfo{};
    jpeg_source_mgr source{};
    MemoryDestination destination{};

    int quality = 75;
    void* paramA = nullptr;
    intptr_t paramB = 0;
    int components = 3;
    int bytesPerPixel = 3;
    bool prepared = false;
    bool tablesWritten = false;
    int preparedWidth = 0;
    int preparedHeight = 0;
    bool headerPending = false; // readHeader left the decompressor just after a header

    // The standard Huffman tables (DC 0, DC 1, AC 0, AC 1). Optimised coding, which progressive
    // streams use, overwrites the compressor's tables, and libjpeg-turbo's jpeg_set_defaults
    // keeps tables that exist: each preparation puts the standard ones back.
    JHUFF_TBL standardHuffman[4]{};

    std::vector<uint8_t> tables;  // the last tables loaded, reloaded when libjpeg lost them
    std::vector<JSAMPROW> rows;   // row pointers of the block being coded
    std::vector<uint8_t> scratch; // the temporary image of a scaled decode

    State()
    {
        cMessenger::installJpegHooks(&err);
        source.init_source = &initSource;
        source.fill_input_buffer = &fillInput;
        source.skip_input_data = &skipInput;
        source.resync_to_restart = &jpeg_resync_to_restart;
        source.term_source = &termSource;
        destination.pub.init_destination = &initDestination;
        destination.pub.empty_output_buffer = &emptyOutput;
        destination.pub.term_destination = &termDestination;
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State()
    {
        if (cinfo.mem)
            jpeg_destroy_compress(&cinfo);
        if (dinfo.mem)
            jpeg_destroy_decompress(&dinfo);
    }

    void prepare(int width, int height)
    {
        cinfo.image_width = static_cast<JDIMENSION>(width);
        cinfo.image_height = static_cast<JDIMENSION>(height);
        cinfo.input_components = components;
        cinfo.in_color_space = paramB ? JCS_UNKNOWN : JCS_RGB;
        jpeg_set_defaults(&cinfo);
        JHUFF_TBL** slots[4] = {&cinfo.dc_huff_tbl_ptrs[0], &cinfo.dc_huff_tbl_ptrs[1], &cinfo.ac_huff_tbl_ptrs[0],
                                &cinfo.ac_huff_tbl_ptrs[1]};
        for (int i = 0; i < 4; ++i) {
            if (*slots[i]) {
                **slots[i] = standardHuffman[i];
                (*slots[i])->sent_table = FALSE;
            }
        }
        jpeg_set_quality(&cinfo, quality, FALSE);
        if (!paramA)
            jpeg_simple_progression(&cinfo);
        prepared = true;
        preparedWidth = width;
        preparedHeight = height;
    }

    void setSource(const uint8_t* bytes, size_t length)
    {
        source.next_input_byte = bytes;
        source.bytes_in_buffer = length;
    }
};

namespace {

using State = cCodecJPEG::State;

// Runs `body` (libjpeg calls) with the recovery point set. libjpeg's error exit and first
// warning destroy the object and jump back here; the result is then false. Nothing in `body`
// may own a resource that needs a destructor.
template <class Body>
[[gnu::noinline]] bool runGuarded(State& s, cMessenger* messenger, Body&& body)
{
    s.recovery.messenger = messenger;
    if (setjmp(s.recovery.jump))
        return false;
    body();
    return true;
}

// (Re)creates the libjpeg objects that are missing: at construction and after an error
// destroyed one. The decompressor gets its tables back; the compressor its preparation, so
// that a level's tiles keep coming without tables after a failed tile.
[[gnu::noinline]] void createMissing(State& s, cMessenger* messenger)
{
    s.recovery.messenger = messenger;
    if (setjmp(s.recovery.jump))
        return; // out of memory: the object stays missing and the operations fail
    if (!s.dinfo.mem) {
        s.dinfo.err = &s.err;
        s.dinfo.client_data = &s.recovery;
        jpeg_create_decompress(&s.dinfo);
        s.dinfo.client_data = &s.recovery;
        s.dinfo.src = &s.source;
        s.headerPending = false;
        if (!s.tables.empty()) {
            s.setSource(s.tables.data(), s.tables.size());
            jpeg_read_header(&s.dinfo, FALSE);
            jpeg_abort_decompress(&s.dinfo);
        }
    }
    if (!s.cinfo.mem) {
        s.cinfo.err = &s.err;
        s.cinfo.client_data = &s.recovery;
        jpeg_create_compress(&s.cinfo);
        s.cinfo.client_data = &s.recovery;
        s.cinfo.dest = &s.destination.pub;
        // A new compressor holds the standard tables: keep a copy.
        s.cinfo.in_color_space = JCS_RGB;
        s.cinfo.input_components = 3;
        jpeg_set_defaults(&s.cinfo);
        const JHUFF_TBL* standard[4] = {s.cinfo.dc_huff_tbl_ptrs[0], s.cinfo.dc_huff_tbl_ptrs[1],
                                        s.cinfo.ac_huff_tbl_ptrs[0], s.cinfo.ac_huff_tbl_ptrs[1]};
        for (int i = 0; i < 4; ++i)
            if (standard[i])
                s.standardHuffman[i] = *standard[i];
        if (s.prepared) {
            s.prepare(s.preparedWidth, s.preparedHeight);
            if (s.tablesWritten)
                jpeg_suppress_tables(&s.cinfo, TRUE);
        }
    }
}

bool ensureObjects(State& s, cMessenger* messenger)
{
    if (!s.dinfo.mem || !s.cinfo.mem)
        createMissing(s, messenger);
    return s.dinfo.mem && s.cinfo.mem;
}

bool validSize(int width, int height)
{
    return width > 0 && height > 0 && width <= JPEG_MAX_DIMENSION && height <= JPEG_MAX_DIMENSION;
}

} // namespace

cCodecJPEG::cCodecJPEG() : cCodec(8, "JPEG using libjpeg", "v1.5 May 14 2012 16:05:57"), state_(new State)
{
    createMissing(*state_, messenger_);
}

cCodecJPEG::~cCodecJPEG() = default;

int cCodecJPEG::getQuality()
{
    return state_->quality;
}

void cCodecJPEG::setQuality(int quality)
{
    if (quality == 100)
        quality = 99;
    if (quality < 0 || quality > 99)
        return;
    state_->quality = quality;
}

void* cCodecJPEG::getParamA()
{
    return state_->paramA;
}

void cCodecJPEG::setParamA(void* value)
{
    state_->paramA = value;
}

intptr_t cCodecJPEG::getParamB()
{
    return state_->paramB;
}

void cCodecJPEG::setParamB(intptr_t value)
{
    state_->paramB = value;
}

int cCodecJPEG::getBytesPerPixel()
{
    return state_->bytesPerPixel;
}

void cCodecJPEG::setBytesPerPixel(int bytesPerPixel)
{
    state_->bytesPerPixel = bytesPerPixel;
}

int cCodecJPEG::getComponents()
{
    return state_->components;
}

void cCodecJPEG::setComponents(int components)
{
    state_->components = components;
}

void cCodecJPEG::refuse(const char* fmt, ...) const
{
    char text[cMessenger::kMaxText + 1];
    va_list args;
    va_start(args, fmt);
    vformatText(text, sizeof text, fmt, args);
    va_end(args);
    logLine("JPEG error: %s", text);
}

// ---------------------------------------------------------------------------------------
// Compression

int cCodecJPEG::compress(uint8_t* dst, const uint8_t* src, int width, int height)
{
    State& s = *state_;
    if (!dst || !src || !validSize(width, height) || !ensureObjects(s, messenger_))
        return 0;
    if (s.components < 1 || s.components > 4) {
        refuse("cannot code %d components", s.components);
        return 0;
    }
    if (!runGuarded(s, messenger_, [&] { s.prepare(width, height); })) {
        s.prepared = false;
        createMissing(s, messenger_);
        return 0;
    }
    s.tablesWritten = false;
    return compressBlock(dst, src, width, height);
}

int cCodecJPEG::compressWithTables(uint8_t* tables, int* tablesLen, uint8_t* dst, const uint8_t* src, int width,
                                   int height)
{
    State& s = *state_;
    if (!tables || !tablesLen)
        return 0;
    const int capacity = *tablesLen;
    *tablesLen = 0;
    if (capacity <= 0 || !validSize(width, height) || !ensureObjects(s, messenger_))
        return 0;
    if (s.components < 1 || s.components > 4) {
        refuse("cannot code %d components", s.components);
        return 0;
    }
    const bool ok = runGuarded(s, messenger_, [&] {
        s.prepare(width, height);
        startDestination(s.destination, tables, size_t(capacity));
        jpeg_suppress_tables(&s.cinfo, FALSE); // all of them, also those a previous call wrote
        jpeg_write_tables(&s.cinfo);
    });
    if (!ok) {
        s.prepared = false;
        createMissing(s, messenger_);
        return 0;
    }
    const int64_t written = writtenBytes(s.destination);
    if (written < 0) {
        refuse("tables do not fit their %d bytes", capacity);
        return 0;
    }
    *tablesLen = int(written);
    s.tablesWritten = true;
    return src ? compressBlock(dst, src, width, height) : 0;
}

int cCodecJPEG::compressBlock(uint8_t* dst, const uint8_t* src, int width, int height)
{
    State& s = *state_;
    if (!s.prepared || !dst || !src || !ensureObjects(s, messenger_))
        return 0;
    if (width != s.preparedWidth || height != s.preparedHeight) {
        refuse("tile of %dx%d, prepared for %dx%d", width, height, s.preparedWidth, s.preparedHeight);
        return 0;
    }
    const int64_t capacity = int64_t(width) * height * 3;
    if (capacity > INT32_MAX)
        return 0;
    const size_t rowBytes = size_t(width) * size_t(s.cinfo.input_components);
    try {
        s.rows.resize(size_t(height));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int i = 0; i < height; ++i)
        s.rows[size_t(i)] = const_cast<JSAMPROW>(src + size_t(i) * rowBytes);

    const bool ok = runGuarded(s, messenger_, [&] {
        startDestination(s.destination, dst, size_t(capacity));
        jpeg_start_compress(&s.cinfo, s.tablesWritten ? FALSE : TRUE);
        jpeg_write_scanlines(&s.cinfo, s.rows.data(), JDIMENSION(height));
        jpeg_finish_compress(&s.cinfo);
    });
    if (!ok) {
        createMissing(s, messenger_);
        return 0;
    }
    const int64_t written = writtenBytes(s.destination);
    if (written < 0) {
        refuse("tile of %dx%d does not fit its %lld bytes", width, height, static_cast<long long>(capacity));
        return 0;
    }
    return int(written);
}

// ---------------------------------------------------------------------------------------
// Decompression

void cCodecJPEG::abortDecode()
{
    State& s = *state_;
    s.headerPending = false;
    if (!s.dinfo.mem)
        return;
    if (s.tables.empty()) {
        jpeg_abort_decompress(&s.dinfo);
        return;
    }
    // The refused stream's own tables may have replaced the shared ones: start afresh and
    // load the shared tables again.
    jpeg_destroy_decompress(&s.dinfo);
    createMissing(s, messenger_);
}

// Reads the header of src and sets the colour spaces, components and bytes per pixel. On
// failure the decompressor has been made again.
bool cCodecJPEG::readStreamHeader(const uint8_t* src, int srcLen)
{
    State& s = *state_;
    s.headerPending = false;
    if (!src || srcLen <= 0) {
        refuse("no data (%d bytes)", srcLen);
        return false;
    }
    if (!ensureObjects(s, messenger_))
        return false;
    const bool ok = runGuarded(s, messenger_, [&] {
        jpeg_abort_decompress(&s.dinfo);
        s.setSource(src, size_t(srcLen));
        jpeg_read_header(&s.dinfo, TRUE);
    });
    if (!ok) {
        createMissing(s, messenger_);
        return false;
    }
    if (s.source.bytes_in_buffer >= size_t(srcLen)) {
        abortDecode();
        return false;
    }
    jpeg_decompress_struct& d = s.dinfo;
    s.components = d.num_components;
    s.bytesPerPixel = d.num_components * d.data_precision / 8;
    if (s.paramB) {
        d.jpeg_color_space = JCS_UNKNOWN;
        d.out_color_space = JCS_UNKNOWN;
    } else {
        d.jpeg_color_space = JCS_YCbCr;
        d.out_color_space = JCS_RGB;
    }
    return true;
}

// Refuses (logged, decompressor reset) a stream with other than 1 or 3 components or beyond
// the given bounds; a bound of 0 or less is not checked.
bool cCodecJPEG::streamFits(int64_t maxWidth, int64_t maxHeight, int64_t maxBytes)
{
    State& s = *state_;
    const int64_t w = s.dinfo.image_width;
    const int64_t h = s.dinfo.image_height;
    const char* why = nullptr;
    if ((s.components != 1 && s.components != 3) || s.bytesPerPixel != s.components)
        why = "unsupported component layout";
    else if ((maxWidth > 0 && w > maxWidth) || (maxHeight > 0 && h > maxHeight))
        why = "image larger than the block";
    else if (maxBytes > 0 && w * h * s.bytesPerPixel > maxBytes)
        why = "image larger than the buffer";
    if (!why)
        return true;
    refuse("%s: %lldx%lld, %d components, block %lldx%lld", why, static_cast<long long>(w),
           static_cast<long long>(h), s.components, static_cast<long long>(maxWidth),
           static_cast<long long>(maxHeight));
    abortDecode();
    return false;
}

// Decodes the whole (possibly scaled) image whose header was read, output row i at
// dst + i x stride. Given a used width or height (0: all), only the pixels left of and above
// them are decoded, and the rest of the block is zeroed.
bool cCodecJPEG::decodeRows(uint8_t* dst, ptrdiff_t stride, int usedWidth, int usedHeight)
{
    State& s = *state_;
    jpeg_decompress_struct& d = s.dinfo;
    bool ok = runGuarded(s, messenger_, [&] { jpeg_calc_output_dimensions(&d); });
    if (ok) {
        try {
            s.rows.resize(d.output_height);
        } catch (const std::bad_alloc&) {
            abortDecode();
            return false;
        }
        for (JDIMENSION i = 0; i < d.output_height; ++i)
            s.rows[i] = dst + ptrdiff_t(i) * stride;
        const JDIMENSION rows =
            usedHeight > 0 ? std::min(JDIMENSION(usedHeight), d.output_height) : d.output_height;
        // A crop narrows output_width to itself.
        const JDIMENSION width = d.output_width;
        const JDIMENSION kept = usedWidth > 0 ? std::min(JDIMENSION(usedWidth), width) : width;
        ok = runGuarded(s, messenger_, [&] {
            jpeg_start_decompress(&d);
            // The upsampled chroma of a crop's last column comes from the crop's own edge when
            // the crop is even: one column more keeps every used column as the whole decode has it.
            if (kept + 1 < width) {
                JDIMENSION left = 0, columns = kept + 1;
                jpeg_crop_scanline(&d, &left, &columns);
            }
            while (d.output_scanline < rows)
                jpeg_read_scanlines(&d, s.rows.data() + d.output_scanline, rows - d.output_scanline);
            if (rows < d.output_height)
                jpeg_abort_decompress(&d);
            else
                jpeg_finish_decompress(&d);
        });
        if (ok && (kept < width || rows < d.output_height))
            zeroOutside(dst, stride, int(d.output_height), d.output_components, int(kept), int(rows));
    }
    if (!ok) {
        createMissing(s, messenger_);
        return false;
    }
    return true;
}

int cCodecJPEG::decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen)
{
    return decompressPart(dst, src, width, height, srcLen, 0, 0);
}

int cCodecJPEG::decompressPart(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen, int usedWidth,
                               int usedHeight)
{
    State& s = *state_;
    if (!dst || width <= 0 || height <= 0 || !readStreamHeader(src, srcLen))
        return 0;
    if (!streamFits(width, height, 0))
        return 0;
    // A stream smaller than its block has rows of its own width: decoded whole.
    if (int64_t(s.dinfo.image_width) != width || int64_t(s.dinfo.image_height) != height)
        usedWidth = usedHeight = 0;
    const int64_t rowBytes = int64_t(s.dinfo.image_width) * s.bytesPerPixel;
    if (!decodeRows(dst, ptrdiff_t(rowBytes), usedWidth, usedHeight))
        return 0;
    return int(rowBytes * s.dinfo.image_height);
}

int cCodecJPEG::decompressWithSize(uint8_t* dst, const uint8_t* src, int* width, int* height, int srcLen)
{
    State& s = *state_;
    if (!dst || !width || !height || *width <= 0 || *height <= 0 || !readStreamHeader(src, srcLen))
        return 0;
    const int64_t capacity = (3 * int64_t(*width) + 48) * (int64_t(*height) + 16);
    if (!streamFits(0, 0, capacity))
        return 0;
    const int64_t rowBytes = int64_t(s.dinfo.image_width) * s.bytesPerPixel;
    if (!decodeRows(dst, ptrdiff_t(rowBytes)))
        return 0;
    *width = int(s.dinfo.image_width);
    *height = int(s.dinfo.image_height);
    return int(rowBytes * s.dinfo.image_height);
}

int cCodecJPEG::decompressScaled(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen, int dstStride,
                                 int dstWidth, int dstHeight)
{
    State& s = *state_;
    if (!dst || dstWidth <= 0 || dstHeight < 0 || !readStreamHeader(src, srcLen))
        return 0;
    jpeg_decompress_struct& d = s.dinfo;
    if (!streamFits(width, height, 0))
        return 0;
    if (s.bytesPerPixel != 3) {
        refuse("scaled decoding needs 3 components, the image has %d", s.components);
        abortDecode();
        return 0;
    }
    const int64_t streamWidth = d.image_width;
    const int64_t streamHeight = d.image_height;
    if (dstHeight == 0)
        dstHeight = int(streamHeight * dstWidth / streamWidth);
    if (dstHeight <= 0 || int64_t(dstWidth) * 3 * dstHeight > INT32_MAX) {
        abortDecode();
        return 0;
    }

    // The largest DCT reduction that keeps the decoded image at least as wide as the target.
    int denominator = 1;
    while (denominator <= 8 && (streamWidth / denominator) / 2 >= dstWidth)
        denominator *= 2;
    d.scale_num = 1;
    d.scale_denom = static_cast<unsigned int>(std::min(denominator, 8));
    if (!runGuarded(s, messenger_, [&] { jpeg_calc_output_dimensions(&d); })) {
        createMissing(s, messenger_);
        return 0;
    }
    const int outWidth = int(d.output_width);
    const int outHeight = int(d.output_height);
    const int rowBytes = dstWidth * 3;
    const int stride = dstStride > 0 ? dstStride : rowBytes;

    if (outWidth == dstWidth && outHeight == dstHeight) {
        if (!decodeRows(dst, stride))
            return 0;
    } else {
        if ((width <= 0 || height <= 0) && int64_t(outWidth) * outHeight > kMaxScaledPixels) {
            refuse("image of %lldx%lld too large to scale", static_cast<long long>(streamWidth),
                   static_cast<long long>(streamHeight));
            abortDecode();
            return 0;
        }
        try {
            s.scratch.resize(size_t(outWidth) * size_t(outHeight) * 3);
        } catch (const std::bad_alloc&) {
            abortDecode();
            return 0;
        }
        if (!decodeRows(s.scratch.data(), ptrdiff_t(outWidth) * 3))
            return 0;
        ResampleImageRows(dst, stride, 0, 0, dstWidth, dstHeight, s.scratch.data(), outWidth * 3, 0, 0, outWidth,
                          outHeight);
    }
    return dstWidth * dstHeight * s.bytesPerPixel;
}

int cCodecJPEG::decompressWithTables(const uint8_t* tables, int tablesLen, uint8_t* dst, const uint8_t* src,
                                     int width, int height, int srcLen)
{
    State& s = *state_;
    if (tables) {
        if (tablesLen <= 0 || !ensureObjects(s, messenger_))
            return 0;
        s.headerPending = false;
        const bool ok = runGuarded(s, messenger_, [&] {
            jpeg_abort_decompress(&s.dinfo);
            s.setSource(tables, size_t(tablesLen));
            jpeg_read_header(&s.dinfo, FALSE);
            jpeg_abort_decompress(&s.dinfo);
        });
        if (!ok) {
            createMissing(s, messenger_);
            return 0;
        }
        try {
            s.tables.assign(tables, tables + tablesLen);
        } catch (const std::bad_alloc&) {
            s.tables.clear();
        }
    }
    if (!src)
        return 0;
    return decompressBlock(dst, src, width, height, srcLen);
}

int cCodecJPEG::readHeader(const uint8_t* jpeg, int* width, int* height, int length)
{
    State& s = *state_;
    if (!width || !height || !readStreamHeader(jpeg, length))
        return 0;
    *width = int(s.dinfo.image_width);
    *height = int(s.dinfo.image_height);
    s.headerPending = true;
    return length - int(s.source.bytes_in_buffer);
}

int cCodecJPEG::decodeImage(uint8_t* dst, const uint8_t* data, int width, int height, int dataLen)
{
    State& s = *state_;
    if (!s.headerPending) {
        refuse("no header read before the image data");
        return 0;
    }
    s.headerPending = false;
    if (!dst || !data || dataLen < 0 || width <= 0 || height <= 0) {
        abortDecode();
        return 0;
    }
    if (!streamFits(width, height, 0))
        return 0;
    s.setSource(data, size_t(dataLen));
    const int64_t rowBytes = int64_t(s.dinfo.image_width) * s.bytesPerPixel;
    if (!decodeRows(dst, ptrdiff_t(rowBytes)))
        return 0;
    return int(rowBytes * s.dinfo.image_height);
}
