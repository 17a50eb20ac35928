#pragma once
// Shared helpers of the remote file and directory tests: the fixture slide the fake image server
// serves, libtiff's own decode of its tiles, and a context that records log lines.
#include "file/cImageFileRemote.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"

#include "testing/FakeImageServer.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace remotefiletest {

// 1024 x 768 in 256-pixel tiles: levels of 4 x 3, 2 x 2 and 1 x 1 tiles, RGB JPEG with shared
// tables (the storage whose tables decode without colour conversion), thumbnail, label, macro.
inline fixture::SlidePlan slidePlan()
{
    fixture::SlidePlan plan;
    plan.width = 1024;
    plan.height = 768;
    plan.levels = 3;
    plan.compression = fixture::TiffCompression::Jpeg;
    plan.jpegYCbCr = false;
    plan.description = "Velmora Image Library v11\r\n1024x768|AppMag = 20|MPP = 0.5";
    plan.thumbnail = fixture::PicturePlan{256, 192};
    plan.label = fixture::PicturePlan{200, 100};
    plan.macro = fixture::PicturePlan{300, 120};
    return plan;
}

// What libtiff itself decodes for tile `tile` of `directory`, as RGB bytes.
inline std::string libtiffTile(const std::filesystem::path& path, int directory, int tile)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return {};
    std::string out;
    if (TIFFSetDirectory(tif, static_cast<tdir_t>(directory))) {
        uint16_t photometric = PHOTOMETRIC_RGB;
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        if (photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        out.resize(static_cast<size_t>(TIFFTileSize(tif)));
        if (TIFFReadEncodedTile(tif, static_cast<uint32_t>(tile), out.data(), static_cast<tmsize_t>(out.size())) < 0)
            out.clear();
    }
    TIFFClose(tif);
    return out;
}

// An RGB picture of the model's layout, for comparing with the fixture's pictures.
inline fixture::Image asImage(const uint8_t* pixels, int width, int height)
{
    fixture::Image image;
    image.width = width;
    image.height = height;
    image.channels = 3;
    image.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height * 3);
    return image;
}

struct LoggingContext {
    cClientContext context;
    std::mutex mutex;
    std::vector<std::string> lines;

    LoggingContext() { context.messenger.setLogCallback(this, &LoggingContext::logLine); }
    LoggingContext(const LoggingContext&) = delete;

    static void logLine(void* self, const char* format, ...)
    {
        if (!format)
            return;
        va_list args;
        va_start(args, format);
        char text[4096];
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        auto* me = static_cast<LoggingContext*>(self);
        std::lock_guard<std::mutex> lock(me->mutex);
        me->lines.push_back(text);
    }

    bool logged(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& line : lines) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }
};

// A remote slide on the fake server, its connection parsed with short time-outs.
struct RemoteSlide {
    cRemoteConnection connection;
    std::unique_ptr<cImageFileRemote> file;

    bool parse(cClientContext& context, const fixture::FakeImageServer& server, const std::string& path)
    {
        connection.setReceiveTimeout(3000);
        connection.setConnectTimeout(3000);
        if (!connection.parseUrl(context, server.location(path).c_str()))
            return false;
        file = std::make_unique<cImageFileRemote>(&connection);
        return true;
    }
};

inline std::string lastError(cClientContext& context)
{
    return context.messenger.getLastErrorText().str();
}

} // namespace remotefiletest
