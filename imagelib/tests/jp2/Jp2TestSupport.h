#pragma once
// Helpers of the JPEG 2000 tests: pictures, PSNR, a message sink for printf-style handlers,
// code-stream marker parsing and JP2 files written with OpenJPEG directly.
#include "testing/Pattern.h"

#include "jp2/KduMemoryBuffers.h"
#include "jp2/OpjSupport.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace jp2test {

using Bytes = std::vector<uint8_t>;

// A smooth, non-uniform RGB picture (the slide pattern at a downsample of 2), rows top first.
inline Bytes picture(int width, int height, int channels = 3)
{
    return fixture::Image::generate(width, height, [](int x, int y) { return fixture::patternPixel(1, x, y); },
                                    channels)
        .pixels;
}

// A picture with fine detail: smooth plus a deterministic texture of +-24.
inline Bytes textured(int width, int height)
{
    Bytes out = picture(width, height);
    unsigned v = 12345;
    for (uint8_t& b : out) {
        v = v * 1103515245u + 12345u;
        const int t = int(b) + int((v >> 16) % 49) - 24;
        b = uint8_t(t < 0 ? 0 : (t > 255 ? 255 : t));
    }
    return out;
}

// Deterministic noise.
inline Bytes noise(size_t bytes, unsigned seed = 7)
{
    Bytes out(bytes);
    unsigned v = seed;
    for (uint8_t& b : out) {
        v = v * 1103515245u + 12345u;
        b = uint8_t(v >> 16);
    }
    return out;
}

// 16-bit grey ramp with slow variation, native byte order.
inline Bytes grey16(int width, int height)
{
    Bytes out(size_t(width) * height * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint16_t v = uint16_t((x * 97 + y * 211 + (x * y) % 1024) * 7 % 65536);
            const uint16_t smooth = uint16_t((uint32_t(x) * 65535u / width + uint32_t(y) * 20000u / height) / 2 + v / 64);
            std::memcpy(&out[(size_t(y) * width + x) * 2], &smooth, 2);
        }
    return out;
}

// PSNR of two 8-bit sample arrays of equal length (peak 255); infinity when equal.
inline double psnr8(const uint8_t* a, const uint8_t* b, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0)
        return INFINITY;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

inline double psnr16(const uint8_t* a, const uint8_t* b, size_t samples)
{
    double sum = 0;
    for (size_t i = 0; i < samples; ++i) {
        uint16_t x, y;
        std::memcpy(&x, a + 2 * i, 2);
        std::memcpy(&y, b + 2 * i, 2);
        const double d = double(x) - double(y);
        sum += d * d;
    }
    if (sum == 0)
        return INFINITY;
    return 10.0 * std::log10(65535.0 * 65535.0 / (sum / double(samples)));
}

// Lines a printf-style handler received.
struct Messages {
    std::vector<std::string> lines;

    static void handler(void* context, const char* format, ...)
    {
        char text[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        static_cast<Messages*>(context)->lines.emplace_back(text);
    }
    bool any(const std::string& start) const
    {
        for (const std::string& line : lines)
            if (line.rfind(start, 0) == 0)
                return true;
        return false;
    }
    std::string all() const
    {
        std::string out;
        for (const std::string& line : lines)
            out += line + "\n";
        return out;
    }
};

// The main header fields of a code stream that the tests look at.
struct MainHeader {
    bool soc = false;
    int components = 0;
    int64_t xsiz = 0, ysiz = 0;
    std::vector<int> ssiz, xrsiz;
    bool hasCod = false;
    int progression = -1, layers = 0, mct = -1, levels = -1, transformation = -1;
};

inline MainHeader parseMainHeader(const uint8_t* s, size_t n)
{
    MainHeader h;
    auto u16 = [&](size_t at) { return at + 1 < n ? (s[at] << 8) | s[at + 1] : -1; };
    auto u32 = [&](size_t at) {
        return at + 3 < n ? (int64_t(s[at]) << 24) | (s[at + 1] << 16) | (s[at + 2] << 8) | s[at + 3] : -1;
    };
    if (n < 4 || u16(0) != 0xFF4F)
        return h;
    h.soc = true;
    size_t at = 2;
    while (at + 4 <= n) {
        const int marker = u16(at);
        const int length = u16(at + 2);
        if (marker == 0xFF90 || length < 2)
            break; // first tile-part
        const size_t body = at + 4;
        if (marker == 0xFF51) {
            h.xsiz = u32(body + 2);
            h.ysiz = u32(body + 6);
            h.components = u16(body + 34);
            for (int c = 0; c < h.components; ++c) {
                h.ssiz.push_back(body + 36 + 3 * c < n ? s[body + 36 + 3 * c] : -1);
                h.xrsiz.push_back(body + 37 + 3 * c < n ? s[body + 37 + 3 * c] : -1);
            }
        } else if (marker == 0xFF52 && body + 10 <= n) {
            h.hasCod = true;
            h.progression = s[body + 1];
            h.layers = u16(body + 2);
            h.mct = s[body + 4];
            h.levels = s[body + 5];
            h.transformation = s[body + 9];
        }
        at += 2 + size_t(length);
    }
    return h;
}

// How a test file is coded.
struct FileOptions {
    bool jp2 = true;         // JP2 boxes around the code stream, else a raw code stream
    bool reversible = true;  // 5/3 lossless, else 9/7 at `ratio`
    float ratio = 0;         // compression ratio of the irreversible coder; 0 for all of it
    int resolutions = 6;
    int tileWidth = 0;       // 0: one tile
    int tileHeight = 0;
    int bits = 8;
};

// Writes width x height packed pixels of `components` samples (8 bits, or native 16-bit with
// bits 16) as a JPEG 2000 file with OpenJPEG. False on failure.
inline bool writeJpeg2000(const std::filesystem::path& path, const Bytes& pixels, int width, int height,
                          int components, const FileOptions& options = {})
{
    OpjImagePtr image = opjImageFromPacked(pixels.data(), width, height, components, options.bits);
    if (!image)
        return false;
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    parameters.tcp_rates[0] = options.reversible ? 0 : options.ratio;
    parameters.irreversible = options.reversible ? 0 : 1;
    parameters.tcp_mct = components == 3 ? 1 : 0;
    parameters.numresolution = options.resolutions;
    if (options.tileWidth > 0) {
        parameters.tile_size_on = OPJ_TRUE;
        parameters.cp_tdx = options.tileWidth;
        parameters.cp_tdy = options.tileHeight;
    }
    OpjCodecPtr codec(opj_create_compress(options.jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec || !opj_setup_encoder(codec.get(), &parameters, image.get()))
        return false;
    OpjStreamPtr stream(opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE));
    return stream && opj_start_compress(codec.get(), image.get(), stream.get())
           && opj_encode(codec.get(), stream.get()) && opj_end_compress(codec.get(), stream.get());
}

// A whole JPEG 2000 file decoded by OpenJPEG at a resolution reduction, packed with one byte
// per sample (deeper samples scaled down as the reader does).
struct Decoded {
    int width = 0, height = 0, components = 0;
    Bytes pixels;
    bool ok() const { return width > 0; }
    const uint8_t* at(int x, int y) const { return pixels.data() + (size_t(y) * width + x) * components; }
};

// OpenJPEG's own decode of a file at a resolution level; with an area (x0, y0, x1, y1 on the
// full-resolution grid, {0, 0, 0, 0} for all of it) only the tiles it touches are decoded.
struct Area {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
inline Decoded decodeFile(const std::filesystem::path& path, int reduce, bool jp2 = true, Area area = {})
{
    Decoded out;
    OpjStreamPtr stream(opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE));
    OpjCodecPtr codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    parameters.cp_reduce = OPJ_UINT32(reduce);
    opj_image_t* raw = nullptr;
    if (!stream || !codec || !opj_setup_decoder(codec.get(), &parameters)
        || !opj_read_header(stream.get(), codec.get(), &raw)) {
        opj_image_destroy(raw);
        return out;
    }
    OpjImagePtr image(raw);
    if (area.x1 > area.x0 && !opj_set_decode_area(codec.get(), image.get(), area.x0, area.y0, area.x1, area.y1))
        return out;
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return out;
    OpjShape shape;
    std::string why;
    if (!opjDescribe(image.get(), 4, shape, why))
        return out;
    out.width = shape.width;
    out.height = shape.height;
    out.components = shape.components;
    out.pixels.resize(size_t(out.width) * out.height * out.components);
    opjPack(image.get(), shape, out.width, out.height, out.components, 1, out.pixels.data(),
            size_t(out.width) * out.components);
    return out;
}

// Largest difference between a packed region (w x h, `components` a pixel) and the window of
// a decoded image at (x, y); -1 when the window does not fit.
inline int regionDifference(const Bytes& region, int w, int h, int components, const Decoded& full, int x, int y)
{
    if (full.components != components || x + w > full.width || y + h > full.height)
        return -1;
    int worst = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            for (int c = 0; c < components; ++c) {
                const int a = region[(size_t(j) * w + i) * components + c];
                const int b = full.at(x + i, y + j)[c];
                worst = std::max(worst, std::abs(a - b));
            }
    return worst;
}

// A binary PPM (P6) or PGM (P5) file, the format of the command-line tools.
inline bool writePnm(const std::filesystem::path& path, const Bytes& pixels, int width, int height, int components)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P%d\n%d %d\n255\n", components == 3 ? 6 : 5, width, height);
    const bool ok = std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
    return std::fclose(f) == 0 && ok;
}

inline Decoded readPnm(const std::filesystem::path& path)
{
    Decoded out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    // Header tokens, skipping comment lines.
    auto token = [&]() {
        std::string t;
        int ch;
        while ((ch = std::fgetc(f)) != EOF) {
            if (ch == '#') {
                while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
                }
                continue;
            }
            if (std::isspace(ch)) {
                if (!t.empty())
                    break;
                continue;
            }
            t.push_back(char(ch));
        }
        return t;
    };
    const std::string kind = token();
    const int w = std::atoi(token().c_str());
    const int h = std::atoi(token().c_str());
    const int maxValue = std::atoi(token().c_str());
    if ((kind == "P5" || kind == "P6") && maxValue == 255 && w > 0 && h > 0) {
        out.components = kind == "P6" ? 3 : 1;
        out.pixels.resize(size_t(w) * h * out.components);
        if (std::fread(out.pixels.data(), 1, out.pixels.size(), f) == out.pixels.size()) {
            out.width = w;
            out.height = h;
        }
    }
    std::fclose(f);
    return out;
}

// The path of a command-line tool, or empty.
inline std::string findTool(const char* name)
{
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::filesystem::path p = std::filesystem::path(dir) / name;
        if (std::filesystem::exists(p))
            return p.string();
    }
    return {};
}

} // namespace jp2test
