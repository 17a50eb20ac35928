/*
 * Turns packed pixels into a JPEG 2000 code stream and back through OpenJPEG, working only on
 * memory buffers. Compression derives a byte target from the record's quality and tile size,
 * converts it into compression ratios per layer, and encodes through a memory target that refuses
 * to grow past the caller's buffer. The decompress overloads differ only in how they find the
 * capacity of dst; decode() then checks the stream, its header and the decoded image in turn
 * before a pixel is written. Failures past the first argument checks go to the record's message
 * handler and return 0.
 */
#include "jp2/KDUcodec.h"

#include "jp2/KduMemoryBuffers.h"
#include "jp2/OpjSupport.h"
#include "jp2/TevKduError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

struct RateRow {
    int quality;
    double colour; // bits per pixel with 3 components
    double grey;   // bits per pixel otherwise
};

// Rows must stay in ascending order of quality, because byteBudget() scans upwards for the upper
// row and divides by the difference between neighbours.
constexpr RateRow kRateTable[] = {
    {10, 0.45, 0.85},     {20, 0.7086, 1.2158}, {30, 0.8989, 1.2655}, {40, 1.082, 1.5457},
    {50, 1.2175, 1.6825}, {60, 1.3879, 1.8302}, {70, 1.7087, 2.0554}, {75, 1.8701, 2.1632},
    {80, 2.0476, 2.271},  {85, 2.6079, 2.4268}, {90, 3.179, 2.5826},  {95, 3.75, 2.829},
};
constexpr int kRateRows = sizeof kRateTable / sizeof kRateTable[0];

// OpenJPEG refuses more decomposition levels than the smaller side of the image allows.
int resolutionsFor(int levels, int width, int height)
{
    // One more resolution than levels: 5 levels give 6. With a smaller side of 20, 2^5 = 32 is too
    // large and 2^4 = 16 fits, so 5 resolutions remain.
    int resolutions = std::clamp(levels, 0, OPJ_J2K_MAXRLVLS - 1) + 1;
    const int side = std::min(width, height);
    while (resolutions > 1 && (int64_t(1) << (resolutions - 1)) > side)
        --resolutions;
    return resolutions;
}

// The extent from a to b on the reference grid at a resolution level `reduction` below the
// full one: both ends rounded up, as the code stream's own geometry does.
int reducedExtent(OPJ_UINT32 a, OPJ_UINT32 b, int reduction)
{
    // Rounding each end differs from rounding the length: from 3 to 10 at reduction 1 gives 5 - 2
    // = 3, not 4. The 64-bit sums cannot wrap for ends near the 32-bit limit.
    const uint64_t scale = uint64_t(1) << reduction;
    return static_cast<int>((uint64_t(b) + scale - 1) / scale - (uint64_t(a) + scale - 1) / scale);
}

} // namespace

KDUcodec::KDUcodec(KDUparams* record) : record_(record) {}

KDUcodec::~KDUcodec() = default;

// Picks two neighbouring table rows and interpolates between them. Grey at quality 65 lies between
// rows 60 and 70: 1.8302 + 5 * 0.2252 / 10 = 1.9428 bits per pixel, which for a 256x256 tile is
// 15915 bytes.
KDUcodec::ByteBudget KDUcodec::byteBudget(int quality, int components, int bytesPerPixel, int tileWidth,
                                          int tileHeight)
{
    ByteBudget result;
    if (quality > 95) {
        result.cycc = false;
        result.bytes = static_cast<int64_t>(tileWidth * 1.3 * tileHeight * bytesPerPixel);
        return result;
    }
    const bool colour = components == 3;
    result.cycc = colour;
    // Qualities up to 20 use the first two rows. Below 10 the same line is extended downwards:
    // colour at quality 5 gives 0.45 - 5 * 0.02586 = 0.3207.
    int upper = 1; // index of the upper row
    if (quality > 20) {
        upper = 2;
        while (upper < kRateRows - 1 && kRateTable[upper].quality < quality)
            ++upper;
    }
    const RateRow& r0 = kRateTable[upper - 1];
    const RateRow& r1 = kRateTable[upper];
    const double v0 = colour ? r0.colour : r0.grey;
    const double v1 = colour ? r1.colour : r1.grey;
    result.rate = v0 + (quality - r0.quality) * (v1 - v0) / (r1.quality - r0.quality);
    result.bytes = static_cast<int64_t>(result.rate * 0.125 * tileWidth * tileHeight);
    return result;
}

// The text travels as an argument of the format, so a percent sign inside it is not interpreted.
// Without a record or handler the message is dropped.
void KDUcodec::report(const char* format, const char* text) const
{
    if (record_ && record_->messageHandler)
        record_->messageHandler(record_->messageContext, format, text);
}

int KDUcodec::compress(uint8_t* dst, const uint8_t* src, int width, int height)
{
    KDUparams* p = record_;
    if (!p || p->components <= 0 || p->bytesPerPixel < 1 || p->bytesPerPixel > 3)
        return 0;
    // Only whole 8-bit or 16-bit samples pass: 3 bytes with 3 components give 8, 2 bytes with 1
    // component give 16, while 3 bytes with 2 components give 12 and are refused.
    const int bits = p->bytesPerPixel * 8 / p->components;
    if ((bits != 8 && bits != 16) || bits * p->components != p->bytesPerPixel * 8)
        return 0;
    if (!dst || !src || width <= 0 || height <= 0)
        return 0;

    // The record's tile size, not width and height, tells how much dst holds, so the caller must
    // keep the record in step with its buffer.
    const int64_t capacity = int64_t(p->tileWidth) * p->tileHeight * p->bytesPerPixel;
    TevKduError sink;
    // A null reason keeps the text already in the sink, so that OpenJPEG's own message is the one
    // reported.
    auto fail = [&](const char* why) {
        if (why)
            sink.put_text(why);
        report("KDUcodec::compress error: %s", sink.text());
        return 0;
    };
    if (capacity <= 0)
        return fail("no room for the code stream");

    OpjImagePtr image = opjImageFromPacked(src, width, height, p->components, bits);
    if (!image)
        return fail("out of memory");

    // One quality layer sized by the budget (capped at what the buffer holds), the
    // irreversible wavelet at every quality, and the colour transform by the budget rule.
    const ByteBudget budget = byteBudget(p->quality, p->components, p->bytesPerPixel, p->tileWidth, p->tileHeight);
    // The buffer must also hold the headers, which the rate control does not count.
    const int64_t room = std::max(capacity - capacity / 50 - 256, capacity / 2);
    const int64_t target = std::max<int64_t>(std::min(budget.bytes, room), 1);
    // The raw size is that of the actual image, while the target follows the tile. At colour
    // quality 75 the target is 15319 bytes, so a full 256x256 tile gets a ratio of about 12.8 and
    // a 128x256 image about 6.4.
    const double raw = double(width) * height * p->bytesPerPixel;
    const double ratio = std::max(raw / double(target), 1.0);

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.irreversible = 1;
    parameters.tcp_mct = budget.cycc && p->components == 3 ? 1 : 0;
    parameters.numresolution = resolutionsFor(p->levels, width, height);
    // tcp_rates holds 100 entries, so this clamp also bounds the loop below.
    parameters.tcp_numlayers = std::clamp(p->layers, 1, 100);
    parameters.cp_disto_alloc = 1;
    for (int layer = 0; layer < parameters.tcp_numlayers; ++layer) {
        // Earlier layers at twice the ratio of the next one; the last one meets the budget.
        const int fromLast = parameters.tcp_numlayers - 1 - layer;
        // With 3 layers and a final ratio of 12.8 the layers get 51.2, 25.6 and 12.8. The exponent
        // stops at 20, so with more than 21 layers the earliest ones share a ratio.
        parameters.tcp_rates[layer] = static_cast<float>(ratio * std::pow(2.0, std::min(fromLast, 20)));
    }

    // Declared before the stream, which keeps a pointer to it, so that it is destroyed after the
    // stream on every return path.
    kdu_memory_buff_target memory(dst, capacity);
    OpjCodecPtr codec(opj_create_compress(OPJ_CODEC_J2K));
    if (!codec)
        return fail("out of memory");
    sink.attach(codec.get());
    if (!opj_setup_encoder(codec.get(), &parameters, image.get()))
        return fail(nullptr);
    if (p->threads > 0)
        opj_codec_set_threads(codec.get(), p->threads);
    OpjStreamPtr stream = memory.createStream();
    if (!stream)
        return fail("out of memory");
    if (!opj_start_compress(codec.get(), image.get(), stream.get()) || !opj_encode(codec.get(), stream.get())
        || !opj_end_compress(codec.get(), stream.get())) {
        // A refused write may leave no text in the sink; lack of room is then given as the reason.
        if (sink.empty())
            sink.put_text("the code stream does not fit the tile buffer");
        return fail(nullptr);
    }
    stream.reset();
    const int64_t length = memory.getLength();
    return static_cast<int>(std::min<int64_t>(length, INT32_MAX));
}

int KDUcodec::decompress(uint8_t* dst, size_t dstCapacity, const uint8_t* src, int* width, int* height, int srcLen,
                         int reduction)
{
    return decode(dst, dstCapacity, src, width, height, srcLen, reduction);
}

int KDUcodec::decompress(uint8_t* dst, const uint8_t* src, int* width, int* height, int srcLen)
{
    if (!record_)
        return 0;
    // Widening before the multiplication avoids 32-bit overflow, and the floor of 0 keeps a
    // negative product from becoming a huge size_t.
    const int64_t capacity =
        std::max<int64_t>(int64_t(record_->tileWidth) * record_->tileHeight * record_->bytesPerPixel, 0);
    return decode(dst, static_cast<size_t>(capacity), src, width, height, srcLen, 0);
}

// The size given here only sets the capacity. A smaller image is still decoded, with its rows
// packed at its own width, and the caller can notice this only from the returned byte count.
int KDUcodec::decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen)
{
    if (!record_)
        return 0;
    const int64_t capacity =
        std::max<int64_t>(int64_t(std::max(width, 0)) * std::max(height, 0) * record_->bytesPerPixel, 0);
    int decodedWidth = 0;
    int decodedHeight = 0;
    return decode(dst, static_cast<size_t>(capacity), src, &decodedWidth, &decodedHeight, srcLen, 0);
}

// Nothing is written to dst, width or height until every check has passed, so a failed call leaves
// all three as they were. The width and height pointers must not be null.
int KDUcodec::decode(uint8_t* dst, size_t dstCapacity, const uint8_t* src, int* width, int* height, int srcLen,
                     int reduction)
{
    if (!record_)
        return 0;
    TevKduError sink;
    auto fail = [&](const char* why) {
        if (why)
            sink.put_text(why);
        report("KDUcodec::decompress error: %s", sink.text());
        return 0;
    };
    if (!dst || !src || srcLen <= 0)
        return fail("no code stream");
    if (reduction < 0 || reduction >= OPJ_J2K_MAXRLVLS)
        return fail("resolution level out of range");
    // The stream comes from a file or a server: its declared size is checked before OpenJPEG
    // sizes anything by it.
    std::string refusal;
    if (!j2kFitsTile(src, static_cast<size_t>(srcLen), dstCapacity, 4, refusal, reduction))
        return fail(refusal.c_str());

    kdu_memory_buff_source source(src, srcLen);
    OpjCodecPtr codec(opj_create_decompress(OPJ_CODEC_J2K));
    if (!codec)
        return fail("out of memory");
    sink.attach(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return fail(nullptr);
    if (record_->threads > 0)
        opj_codec_set_threads(codec.get(), record_->threads);
    OpjStreamPtr stream = source.createStream();
    if (!stream)
        return fail("out of memory");

    opj_image_t* header = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &header)) {
        // No smart pointer owns the header yet, so whatever the failed call left there is released
        // by hand.
        opj_image_destroy(header);
        return fail(nullptr);
    }
    OpjImagePtr image(header);
    OpjShape shape;
    std::string why;
    if (!opjDescribe(image.get(), 4, shape, why))
        return fail(why.c_str());
    if (reduction > 0) {
        // The level's size on the code stream's grid; the library refuses a level the code
        // stream does not hold.
        if (!opj_set_decoded_resolution_factor(codec.get(), static_cast<OPJ_UINT32>(reduction)))
            return fail(sink.empty() ? "resolution level not in the code stream" : nullptr);
        shape.width = reducedExtent(image->x0, image->x1, reduction);
        shape.height = reducedExtent(image->y0, image->y1, reduction);
    }
    // The pixel size comes from the code stream, not from the record, so a stream with more or
    // deeper components than the record states is measured correctly.
    const int bytesPerPixel = shape.components * shape.bytesPerSample();
    const uint64_t needed = uint64_t(shape.width) * uint64_t(shape.height) * uint64_t(bytesPerPixel);
    // The second limit exists because the byte count is returned as an int: 30000x30000 at 3 bytes
    // is 2.7 billion and is refused however large dst is.
    if (needed > dstCapacity || needed > uint64_t(INT32_MAX)) {
        char text[160];
        std::snprintf(text, sizeof text, "a %dx%d image of %d bytes a pixel does not fit the %zu-byte buffer",
                      shape.width, shape.height, bytesPerPixel, dstCapacity);
        return fail(text);
    }
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return fail(sink.empty() ? "decoding failed" : nullptr);

    // The decoded image must still be the one the header announced.
    OpjShape decoded;
    // The capacity check relied on the header's shape, so packing an image of another shape could
    // overrun dst.
    if (!opjDescribe(image.get(), 4, decoded, why) || !opjHasData(image.get()) || decoded.width != shape.width
        || decoded.height != shape.height || decoded.components != shape.components
        || decoded.bitDepth != shape.bitDepth)
        return fail(why.empty() ? "decoded image differs from its header" : why.c_str());

    opjPack(image.get(), decoded, decoded.width, decoded.height, decoded.components, decoded.bytesPerSample(), dst,
            size_t(decoded.width) * size_t(bytesPerPixel));
    *width = decoded.width;
    *height = decoded.height;
    return static_cast<int>(needed);
}
