// JPEG coding of the message image through libjpeg. libjpeg's fatal errors come back by
// longjmp to the one function that set the jump, never as a C++ exception through C frames;
// those functions keep no C++ object alive across the jump.
#include "messaging/QvkImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "messaging/ResizeAndConvert.h"

namespace {

// Decodes JPEG data into a QvkImage and encodes its window to a buffer or a file. Decode and
// Encode each own their libjpeg structures and jump point, and report plain outcomes that the
// QvkImage methods turn into result codes and log entries. Small source and destination managers
// let libjpeg work directly on the caller's memory. On the way out, PrepareOutput chooses the
// rows, and samples that are not 8 bits deep pass through ResizeAndConvert before Encode sees
// them.
struct ErrorManager {
    // Must stay the first member: libjpeg hands back a pointer to this part, and the callbacks
    // cast it to the whole ErrorManager.
    jpeg_error_mgr base;
    jmp_buf jump;
    // Set just before the jump when the output buffer is full, so Encode can tell that case from
    // other codec errors.
    bool bufferFull;
};

// Replaces libjpeg's default handler, which would end the process. It must not return, since
// libjpeg does not expect to go on after a fatal error.
[[noreturn]] void JumpOnError(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void Silent(j_common_ptr) {}

void InitErrors(ErrorManager& errors)
{
    // Fills in the whole table with defaults, so the two overrides have to follow it.
    jpeg_std_error(&errors.base);
    errors.base.error_exit = JumpOnError;
    errors.base.output_message = Silent;
    errors.bufferFull = false;
}

// Source over a byte range. Asked for more than there is, it gives an end-of-image marker
// and notes the truncation: the decoder then finishes instead of waiting or looping.
struct BufferSource {
    // First member for the same reason as in ErrorManager: info->src is cast back to BufferSource.
    jpeg_source_mgr base;
    bool truncated;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void SourceNoop(j_decompress_ptr) {}

// TRUE means that bytes were supplied; FALSE would ask libjpeg to suspend and wait for more. With
// empty input the marker arrives where the start of the image is expected, and that ends as a
// codec error.
boolean SourceFill(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<BufferSource*>(info->src);
    source->truncated = true;
    source->base.next_input_byte = kEndOfImage;
    source->base.bytes_in_buffer = 2;
    return TRUE;
}

void SourceSkip(j_decompress_ptr info, long count)
{
    auto* source = reinterpret_cast<BufferSource*>(info->src);
    if (count <= 0)
        return;
    // Skipping past the end empties the source instead of moving the pointer out of range: with 10
    // bytes left and 50 to skip, none remain, and the next read goes to SourceFill, which records
    // the truncation.
    if (static_cast<size_t>(count) > source->base.bytes_in_buffer) {
        source->base.next_input_byte = nullptr;
        source->base.bytes_in_buffer = 0;
        return;
    }
    source->base.next_input_byte += count;
    source->base.bytes_in_buffer -= static_cast<size_t>(count);
}

// Destination over the caller's buffer; a full buffer is an error, never a wrapped stream.
struct BufferDestination {
    jpeg_destination_mgr base;
    JOCTET* start;
    size_t capacity;
};

// Called from jpeg_start_compress; the full capacity noted here is what the written length is
// later measured against.
void DestinationInit(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<BufferDestination*>(info->dest);
    destination->base.next_output_byte = destination->start;
    destination->base.free_in_buffer = destination->capacity;
}

// libjpeg calls this as soon as the last free byte is used, so a stream that exactly fills the
// buffer also counts as too large.
boolean DestinationFull(j_compress_ptr info)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    errors->bufferFull = true;
    longjmp(errors->jump, 1);
}

// Nothing to flush, as the bytes are already in the caller's buffer.
void DestinationTerm(j_compress_ptr) {}

enum class DecodeOutcome { Ok, DimensionsFailed, CodecError, Truncated };

// Decodes into the image's pixel buffer; only plain data lives in this frame.
DecodeOutcome Decode(const uint8_t* data, size_t length, QvkImage& image, int32_t* dimensionsResult)
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    BufferSource source;
    // Zeroing first lets jpeg_destroy_decompress run harmlessly if creation itself fails and
    // jumps.
    std::memset(&info, 0, sizeof info);
    InitErrors(errors);
    info.err = &errors.base;
    // Returns 0 when set and 1 when JumpOnError comes back here. It has to precede the first
    // libjpeg call that can fail, which is the create below.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return DecodeOutcome::CodecError;
    }
    jpeg_create_decompress(&info);
    source.base.init_source = SourceNoop;
    source.base.fill_input_buffer = SourceFill;
    source.base.skip_input_data = SourceSkip;
    source.base.resync_to_restart = jpeg_resync_to_restart;
    source.base.term_source = SourceNoop;
    source.base.next_input_byte = data;
    source.base.bytes_in_buffer = data ? length : 0;
    source.truncated = false;
    info.src = &source.base;

    jpeg_read_header(&info, TRUE);
    // The output size and component count are final only after this call, so the image is sized
    // from them afterwards.
    jpeg_start_decompress(&info);
    *dimensionsResult = image.SetDimensions(info.output_width, info.output_height, info.output_components, 8);
    if (*dimensionsResult != kImageOk) {
        jpeg_destroy_decompress(&info);
        return DecodeOutcome::DimensionsFailed;
    }
    const size_t rowBytes = size_t(info.output_width) * info.output_components;
    // Fetched after SetDimensions, which sizes the buffer this points into.
    uint8_t* pixels = image.GetData();
    // jpeg_read_scanlines advances output_scanline, which ends the loop. Rows go straight to their
    // place in the image, packed without padding.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + size_t(info.output_scanline) * rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // Pixels may already be in the image when the data was cut short; the outcome still differs
    // from Ok, so LoadJpeg reports a bad JPEG.
    return source.truncated ? DecodeOutcome::Truncated : DecodeOutcome::Ok;
}

enum class EncodeOutcome { Ok, CodecError, BufferFull };

struct EncodeJob {
    const uint8_t* first;
    // Bytes from one row to the next; negative when rows are taken bottom to top.
    ptrdiff_t step;
    uint32_t width, height, samples;
    int quality;
    // When both this and `file` are set, the buffer wins and the file receives nothing.
    uint8_t* destination; // null: write to `file`
    size_t capacity;
    FILE* file;
    // Filled in for a buffer only; it stays 0 when the output goes to a file.
    size_t written;
};

EncodeOutcome Encode(EncodeJob& job)
{
    jpeg_compress_struct info;
    ErrorManager errors;
    BufferDestination destination;
    std::memset(&info, 0, sizeof info);
    InitErrors(errors);
    info.err = &errors.base;
    if (setjmp(errors.jump)) {
        const bool full = errors.bufferFull;
        jpeg_destroy_compress(&info);
        return full ? EncodeOutcome::BufferFull : EncodeOutcome::CodecError;
    }
    jpeg_create_compress(&info);
    info.image_width = job.width;
    info.image_height = job.height;
    info.input_components = static_cast<int>(job.samples);
    info.in_color_space = job.samples == 3 ? JCS_RGB : job.samples == 1 ? JCS_GRAYSCALE : JCS_UNKNOWN;
    if (job.destination) {
        destination.base.init_destination = DestinationInit;
        destination.base.empty_output_buffer = DestinationFull;
        destination.base.term_destination = DestinationTerm;
        destination.start = job.destination;
        destination.capacity = job.capacity;
        info.dest = &destination.base;
    } else {
        jpeg_stdio_dest(&info, job.file);
    }
    // Order matters: the defaults depend on the colour space and component count set above, and
    // they reset the quantisation tables, so the quality must come after them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, job.quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (uint32_t k = 0; k < job.height; ++k) {
        JSAMPROW row = const_cast<JSAMPROW>(job.first + job.step * static_cast<ptrdiff_t>(k));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Valid only after jpeg_finish_compress has put out its last bytes: a capacity of 1000 with
    // 400 free means 600 written.
    if (job.destination)
        job.written = job.capacity - destination.base.free_in_buffer;
    jpeg_destroy_compress(&info);
    return EncodeOutcome::Ok;
}

} // namespace

int32_t QvkImage::LoadJpeg(const uint8_t* data, size_t length, bool fromFile)
{
    int32_t dimensions = kImageOk;
    switch (Decode(data, length, *this, &dimensions)) {
    case DecodeOutcome::Ok:
        return kImageOk;
    case DecodeOutcome::DimensionsFailed:
        // SetDimensions' own code is passed on without a log entry here; the codec failures below
        // share one message and one code.
        return dimensions;
    case DecodeOutcome::CodecError:
    case DecodeOutcome::Truncated:
        break;
    }
    LogErrorText(__LINE__, fromFile ? "Error reading JPEG file" : "Error reading JPEG buffer");
    return kImageBadJpeg;
}

int32_t QvkImage::LoadJpegFile(const char* path)
{
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return kImageOpenFailed;
    SetFileName(path);
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        // Tested before the chunk is added, so the collected data does not grow past the limit
        // however long the file is.
        if (bytes.size() + n > kMaxImageBytes) {
            std::fclose(file);
            LogErrorText(__LINE__, "Error reading JPEG file");
            return kImageBadJpeg;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fclose(file);
    return LoadJpeg(bytes.data(), bytes.size(), true);
}

int32_t QvkImage::EncodeJpeg(uint8_t* destination, uint32_t capacity, const int32_t& transform, int32_t quality,
                             uint32_t& encodedLength, const char* path)
{
    // A JPEG frame header stores the height in 16 bits.
    if (m_height > 65535)
        return kImageTooHigh;
    FILE* file = nullptr;
    if (path) {
        file = std::fopen(path, "wb");
        if (!file)
            return kImageOpenFailed;
        SetFileName(path);
    }
    // Holds a reference to the file pointer and closes it on each return below, so Encode has
    // finished with the file by then. With no path the pointer is null and nothing is closed.
    struct FileCloser {
        FILE*& f;
        ~FileCloser()
        {
            if (f)
                std::fclose(f);
        }
    } closer{file};

    Output out;
    const int32_t prepared = PrepareOutput(transform, true, out);
    if (prepared != kImageOk)
        return prepared;

    // A file is written at quality 100; the caller's quality counts only for a buffer.
    EncodeJob job{out.first, out.step, out.width, out.height, m_samplesPerPixel, path ? 100 : quality,
                  destination, capacity, file, 0};
    // Declared outside the block because job.first may point into it until Encode returns.
    std::vector<uint8_t> converted;
    if (m_bitsPerSample != 8) {
        // The rows to encode, as 8-bit samples: from the window (or the rotated copy) in its
        // top-down order, then taken in the transform's order.
        const bool flipped = out.step < 0;
        // For flipped output `first` is the bottom row. With 4 rows and a step of -100, adding
        // -100 * 3 leads back to the top row, and the stride becomes +100.
        const uint8_t* top = flipped ? out.first + out.step * static_cast<ptrdiff_t>(out.height - 1) : out.first;
        const ptrdiff_t stride = flipped ? -out.step : out.step;
        converted.resize(size_t(out.width) * out.height * m_samplesPerPixel);
        try {
            // Source and destination sizes are equal, so only the sample depth changes.
            ResizeAndConvert(top, int32_t(out.width), int32_t(out.height), int32_t(stride), int32_t(m_samplesPerPixel),
                             int32_t(m_bitsPerSample), converted.data(), int32_t(out.width), int32_t(out.height),
                             int32_t(size_t(out.width) * m_samplesPerPixel), int32_t(m_samplesPerPixel), 8);
        } catch (const BadImageFormat&) {
            LogErrorId(__LINE__, kQvkMsgUnexpectedException);
            return kImageFailed;
        }
        const ptrdiff_t convertedRow = static_cast<ptrdiff_t>(size_t(out.width) * m_samplesPerPixel);
        // The converted copy is top-down, so a flipped output starts at its last row and steps
        // backwards, restoring the order the transform asked for.
        job.first = flipped ? converted.data() + convertedRow * (out.height - 1) : converted.data();
        job.step = flipped ? -convertedRow : convertedRow;
    }
    switch (Encode(job)) {
    case EncodeOutcome::Ok:
        // Set on success only; after a failure the caller's variable keeps its earlier value.
        encodedLength = static_cast<uint32_t>(job.written);
        return kImageOk;
    case EncodeOutcome::BufferFull:
        LogErrorText(__LINE__, "JPEG buffer too small");
        return kImageFailed;
    case EncodeOutcome::CodecError:
        break;
    }
    LogErrorId(__LINE__, kQvkMsgUnexpectedException);
    return kImageFailed;
}
