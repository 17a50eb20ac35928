#pragma once
// Helpers of the codec tests: a log sink for a messenger, pictures, libjpeg used directly as
// the reference coder, and a marker list of JPEG streams.
#include "base/cMessenger.h"

#include "testing/Pattern.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace codectest {

using Bytes = std::vector<uint8_t>;

// What a messenger's log callback received.
struct LogSink {
    std::vector<std::string> lines;

    static void hook(void* argument, const char* format, ...)
    {
        char text[4096];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        static_cast<LogSink*>(argument)->lines.emplace_back(text);
    }
    bool any(const std::string& start) const
    {
        for (const std::string& line : lines)
            if (line.rfind(start, 0) == 0)
                return true;
        return false;
    }
};

// A smooth, non-uniform RGB picture (the slide pattern), rows top first.
inline Bytes gradient(int width, int height)
{
    return fixture::Image::generate(width, height, [](int x, int y) { return fixture::patternPixel(1, x, y); })
        .pixels;
}

// Deterministic noise: hard for JPEG.
inline Bytes noise(int width, int height, int channels = 3, unsigned seed = 7)
{
    Bytes out(size_t(width) * height * channels);
    unsigned v = seed;
    for (uint8_t& b : out) {
        v = v * 1103515245u + 12345u;
        b = uint8_t(v >> 16);
    }
    return out;
}

// libjpeg with an error manager that returns instead of exiting.
struct ReferenceError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    static void exit(j_common_ptr cinfo)
    {
        std::longjmp(reinterpret_cast<ReferenceError*>(cinfo->err)->jump, 1);
    }
    static void quiet(j_common_ptr) {}
};

struct EncodeOptions {
    int quality = 75;
    bool progressive = false;
    J_COLOR_SPACE inSpace = JCS_RGB; // JCS_CMYK or JCS_GRAYSCALE for foreign streams
    int components = 3;
};

// Encodes width x height pixels of `components` samples into a complete stream.
inline Bytes referenceEncode(const Bytes& pixels, int width, int height, const EncodeOptions& options = {})
{
    jpeg_compress_struct cinfo;
    ReferenceError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = &ReferenceError::exit;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = options.components;
    cinfo.in_color_space = options.inSpace;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, FALSE);
    if (options.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(cinfo.next_scanline) * width * options.components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes bytes(out, out + outSize);
    std::free(out);
    return bytes;
}

struct Decoded {
    bool ok = false;
    int width = 0;
    int height = 0;
    int components = 0;
    Bytes pixels;
};

// Decodes the way the tile codec does: optional tables first, the stream taken as
// YCbCr to RGB (or components as they are with `raw`), at 1/denominator.
inline Decoded referenceDecode(const Bytes& stream, const Bytes& tables = {}, int denominator = 1, bool raw = false)
{
    Decoded result;
    jpeg_decompress_struct cinfo;
    ReferenceError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = &ReferenceError::exit;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return Decoded{};
    }
    jpeg_create_decompress(&cinfo);
    if (!tables.empty()) {
        jpeg_mem_src(&cinfo, tables.data(), static_cast<unsigned long>(tables.size()));
        jpeg_read_header(&cinfo, FALSE);
    }
    jpeg_mem_src(&cinfo, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.jpeg_color_space = raw ? JCS_UNKNOWN : JCS_YCbCr;
    cinfo.out_color_space = raw ? JCS_UNKNOWN : JCS_RGB;
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(denominator);
    jpeg_start_decompress(&cinfo);
    result.width = int(cinfo.output_width);
    result.height = int(cinfo.output_height);
    result.components = cinfo.output_components;
    result.pixels.resize(size_t(result.width) * result.height * result.components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = result.pixels.data() + size_t(cinfo.output_scanline) * result.width * result.components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    result.ok = true;
    return result;
}

// The marker codes of a stream in order (0xD8 SOI, 0xC0 SOF0, 0xC2 SOF2, 0xDB DQT, 0xC4 DHT,
// 0xDA SOS, 0xD9 EOI, ...), skipping segment bodies and entropy-coded data.
inline std::vector<int> markers(const uint8_t* data, size_t size)
{
    std::vector<int> found;
    size_t i = 0;
    while (i + 1 < size) {
        if (data[i] != 0xFF) {
            ++i;
            continue;
        }
        const int code = data[i + 1];
        if (code == 0x00 || code == 0xFF || (code >= 0xD0 && code <= 0xD7)) {
            ++i; // stuffed byte, fill byte or restart marker inside scan data
            continue;
        }
        found.push_back(code);
        if (code == 0xD8 || code == 0xD9) {
            i += 2;
            continue;
        }
        if (i + 3 >= size)
            break;
        const size_t length = size_t(data[i + 2]) << 8 | data[i + 3];
        i += 2 + length;
    }
    return found;
}

inline std::vector<int> markers(const Bytes& b)
{
    return markers(b.data(), b.size());
}

inline bool hasMarker(const std::vector<int>& list, int code)
{
    for (int m : list)
        if (m == code)
            return true;
    return false;
}

} // namespace codectest
