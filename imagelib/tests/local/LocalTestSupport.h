#pragma once
// Shared pieces of the local slide tests: a context that records log lines, an opened slide
// object, libtiff's own decode of a tile for comparison, and a hand-made TIFF for headers that
// libtiff refuses to write.
#include "local/cImageFileLocal.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"
#include "testing/SlideWriter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tiffio.h>

namespace localtest {

struct LoggingContext {
    cClientContext context;
    std::vector<std::string> lines;

    LoggingContext() { context.messenger.setLogCallback(this, &LoggingContext::logLine); }
    LoggingContext(const LoggingContext&) = delete;
    LoggingContext& operator=(const LoggingContext&) = delete;

    static void logLine(void* self, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        char text[4096];
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        static_cast<LoggingContext*>(self)->lines.push_back(text);
    }
    int countLines(const std::string& needle) const
    {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
    }
    int errorCode() const { return context.messenger.getLastErrorCode(); }
    std::string errorText() const { return context.messenger.getLastErrorText().str(); }
};

// A slide object over a local path; the connection outlives the file.
struct Slide {
    std::unique_ptr<cRemoteConnection> connection;
    std::unique_ptr<cImageFileLocal> file;

    explicit Slide(const std::filesystem::path& path)
        : connection(std::make_unique<cRemoteConnection>()),
          file(nullptr)
    {
        connection->path = path.string().c_str();
        file = std::make_unique<cImageFileLocal>(connection.get());
    }
    cImageFileLocal* operator->() const { return file.get(); }
};

// The pixels of one tile as libtiff itself decodes it (JPEG YCbCr delivered as RGB).
inline std::optional<std::vector<uint8_t>> libtiffTile(const std::filesystem::path& path, int directory, int tile)
{
    TIFF* tif = TIFFOpen(path.c_str(), "rm");
    if (!tif)
        return std::nullopt;
    std::optional<std::vector<uint8_t>> result;
    if (TIFFSetDirectory(tif, static_cast<tdir_t>(directory))) {
        uint16_t photometric = 0, compression = 0;
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
        if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        std::vector<uint8_t> pixels(static_cast<size_t>(TIFFTileSize(tif)));
        if (TIFFReadEncodedTile(tif, static_cast<uint32_t>(tile), pixels.data(), static_cast<tmsize_t>(pixels.size())) > 0)
            result = std::move(pixels);
    }
    TIFFClose(tif);
    return result;
}

// The whole decoded directory as libtiff's scanline reader gives it.
inline std::optional<std::vector<uint8_t>> libtiffScanlines(const std::filesystem::path& path, int directory)
{
    TIFF* tif = TIFFOpen(path.c_str(), "rm");
    if (!tif)
        return std::nullopt;
    std::optional<std::vector<uint8_t>> result;
    if (TIFFSetDirectory(tif, static_cast<tdir_t>(directory))) {
        uint32_t h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        const tmsize_t line = TIFFScanlineSize(tif);
        std::vector<uint8_t> pixels(static_cast<size_t>(line) * h);
        bool ok = true;
        for (uint32_t y = 0; y < h && ok; ++y)
            ok = TIFFReadScanline(tif, pixels.data() + static_cast<size_t>(y) * line, y) > 0;
        if (ok)
            result = std::move(pixels);
    }
    TIFFClose(tif);
    return result;
}

// A little-endian classic TIFF with one directory of SHORT/LONG tags and no image data: for
// headers that libtiff would refuse to write.
struct RawTag {
    uint16_t tag;
    uint16_t type; // 3 SHORT, 4 LONG
    uint32_t value;
};

inline bool writeHandMadeTiff(const std::filesystem::path& path, std::vector<RawTag> tags)
{
    std::sort(tags.begin(), tags.end(), [](const RawTag& a, const RawTag& b) { return a.tag < b.tag; });
    std::string bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint16_t v) { bytes.push_back(char(v & 0xff)), bytes.push_back(char(v >> 8)); };
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char((v >> (8 * i)) & 0xff));
    };
    put16(static_cast<uint16_t>(tags.size()));
    for (const RawTag& t : tags) {
        put16(t.tag);
        put16(t.type);
        put32(1);
        if (t.type == 3) {
            put16(static_cast<uint16_t>(t.value));
            put16(0);
        } else {
            put32(t.value);
        }
    }
    put32(0);
    bytes.append(4096, '\0');
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace localtest
