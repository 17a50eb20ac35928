/*
 * Streams one RGB image into a JPEG file through libjpeg, row by row, and can add a small second
 * JPEG made from accumulated colour sums. begin opens the file and starts the compressor,
 * writeBlock feeds it, finish completes the stream before the thumbnail is made, and close drops
 * whatever is left. file_ and jpeg_ carry the state between these steps. The compression calls run
 * inside guarded, since a libjpeg error jumps out instead of returning.
 */
#include "output/cOutputFileJFIF.h"

#include "base/cMessenger.h"
#include "client/cKov.h"
#include "output/OutputHelpers.h"

#include <cerrno>
#include <csetjmp>
#include <filesystem>
#include <vector>

#include <jpeglib.h>

namespace fs = std::filesystem;

// One libjpeg compressor with the library's error exit leading back to the recovery point.
struct cOutputFileJFIF::Compressor {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cJpegRecovery recovery;
    bool created = false;
    // Set by begin once rows can be accepted, cleared by finish or a failure; writeBlock and
    // finish refuse to run without it.
    bool started = false;

    explicit Compressor(cMessenger* messenger)
    {
        // cinfo keeps pointers to err and recovery inside this same object, so the object must
        // stay at one address. Both are set before jpeg_create_compress, which can already raise
        // an error.
        recovery.messenger = messenger;
        cinfo.err = cMessenger::installJpegHooks(&err);
        cinfo.client_data = &recovery;
    }
    ~Compressor()
    {
        if (created)
            jpeg_destroy_compress(&cinfo);
    }
};

namespace {

// Runs libjpeg calls with the recovery point set; false when the library failed (its message is
// logged, the compressor destroyed). Nothing in `body` may own a resource with a destructor.
template <class Body>
[[gnu::noinline]] bool guarded(cOutputFileJFIF::Compressor& c, Body&& body)
{
    // setjmp gives 0 on the first pass and nonzero when the error exit jumps back. Clearing both
    // flags keeps the destructor and close from touching the destroyed compressor.
    if (setjmp(c.recovery.jump)) {
        c.created = false;
        c.started = false;
        return false;
    }
    body();
    return true;
}

// A whole RGB picture as a JFIF file; false on any failure.
bool writePicture(const std::string& path, const uint8_t* pixels, int width, int height, int quality,
                  cMessenger* messenger)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    cOutputFileJFIF::Compressor c(messenger);
    const bool ok = guarded(c, [&] {
        jpeg_create_compress(&c.cinfo);
        c.created = true;
        jpeg_stdio_dest(&c.cinfo, file);
        c.cinfo.image_width = static_cast<JDIMENSION>(width);
        c.cinfo.image_height = static_cast<JDIMENSION>(height);
        c.cinfo.input_components = 3;
        c.cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c.cinfo);
        jpeg_set_quality(&c.cinfo, quality, FALSE);
        jpeg_start_compress(&c.cinfo, TRUE);
        for (int y = 0; y < height; ++y) {
            JSAMPROW row = const_cast<uint8_t*>(pixels + size_t(y) * width * 3);
            jpeg_write_scanlines(&c.cinfo, &row, 1);
        }
        jpeg_finish_compress(&c.cinfo);
    });
    // Closing also writes out buffered bytes, so a full disk may show up only here.
    const bool closed = std::fclose(file) == 0;
    return ok && closed;
}

} // namespace

cOutputFileJFIF::cOutputFileJFIF(cPemBody& body) : cOutputFile(body) {}

cOutputFileJFIF::~cOutputFileJFIF()
{
    close();
}

std::string cOutputFileJFIF::thumbnailPath() const
{
    // Beside the output, or beside its working file in the temporary location.
    const std::string path = body_.tempInUse ? body_.temporaryPath(body_.fileName) : body_.outputPath;
    // "slide.jpg" becomes "slideT.jpg": the last four characters are taken to be the extension
    // with its dot.
    return (path.size() >= 4 ? path.substr(0, path.size() - 4) : path) + "T.jpg";
}

FILE* cOutputFileJFIF::openOutput()
{
    errno = 0;
    FILE* file = std::fopen(workingPath().c_str(), "wb");
    // The output may go to the temporary location once, when its own place refuses it.
    if (!file && body_.moveToTemporaryLocation(errno, "errno")) {
        body_.logRetry(workingPath());
        errno = 0;
        file = std::fopen(workingPath().c_str(), "wb");
    }
    if (!file)
        body_.error(1003, "File %s open failed, errno=%d", body_.outputPath.c_str(), errno);
    return file;
}

bool cOutputFileJFIF::create()
{
    body_.tempInUse = false;
    FILE* file = openOutput();
    if (!file)
        return false;
    std::fclose(file);
    std::error_code ec;
    // The opening was only a trial; begin opens the file again.
    fs::remove(workingPath(), ec);
    return true;
}

bool cOutputFileJFIF::begin()
{
    cPemBody& b = body_;
    file_ = openOutput();
    if (!file_)
        return false;
    jpeg_ = std::make_unique<Compressor>(&b.client->GetMessenger());
    Compressor& c = *jpeg_;
    const int quality = MapJpegQuality(b.levels[0].quality);
    const bool ok = guarded(c, [&] {
        jpeg_create_compress(&c.cinfo);
        c.created = true;
        jpeg_stdio_dest(&c.cinfo, file_);
        c.cinfo.image_width = static_cast<JDIMENSION>(b.levels[0].width);
        c.cinfo.image_height = static_cast<JDIMENSION>(b.levels[0].height);
        c.cinfo.input_components = 3;
        c.cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c.cinfo);
        jpeg_set_quality(&c.cinfo, quality, FALSE);
        jpeg_start_compress(&c.cinfo, TRUE);
        c.started = true;
        int profileLength = 0;
        // The profile has to follow jpeg_start_compress and precede the first row.
        if (const uint8_t* profile = b.embeddedProfile(profileLength))
            jpeg_write_icc_profile(&c.cinfo, profile, static_cast<unsigned>(profileLength));
    });
    if (!ok) {
        b.error(1011, "JPEG compression initialization failed");
        return false;
    }
    b.log("JPEG compression initialized: %s", b.outputPath.c_str());
    return true;
}

// Each call supplies exactly one row and its position is ignored, so calls must come from top to
// bottom. After a library failure started is false, and further calls return false without
// reporting again.
bool cOutputFileJFIF::writeBlock(const uint8_t* pixels, int /*level*/, int /*x*/, int /*y*/, int /*layer*/,
                                 int /*worker*/, const cCodedBytes* /*coded*/)
{
    if (!jpeg_ || !jpeg_->started)
        return false;
    Compressor& c = *jpeg_;
    const bool ok = guarded(c, [&] {
        JSAMPROW row = const_cast<uint8_t*>(pixels);
        jpeg_write_scanlines(&c.cinfo, &row, 1);
    });
    if (!ok)
        body_.error(1012, "JPEG compression failed");
    return ok;
}

bool cOutputFileJFIF::writeThumbnail()
{
    cPemBody& b = body_;
    const size_t cells = size_t(b.thumbWidth) * b.thumbHeight;
    std::vector<uint8_t> pixels(cells * 3, 0);
    // Each cell holds three colour sums and a count: 600, 300 and 90 with count 3 give 200, 100
    // and 30. A cell with count 0 stays black, which also avoids dividing by zero.
    for (size_t i = 0; i < cells && b.thumbSums.size() >= cells * 4; ++i)
        for (int c = 0; c < 3 && b.thumbSums[i * 4 + 3]; ++c)
            pixels[i * 3 + c] = static_cast<uint8_t>(b.thumbSums[i * 4 + c] / b.thumbSums[i * 4 + 3]);
    // Complete under a temporary name first, like the output itself.
    const std::string target = thumbnailPath();
    const std::string working = target + ".tmp";
    // Cleared so that an old value cannot decide which error is reported: nonzero afterwards
    // selects 1015, zero 1016.
    errno = 0;
    if (!writePicture(working, pixels.data(), b.thumbWidth, b.thumbHeight, MapJpegQuality(70),
                      &b.client->GetMessenger())) {
        // Saved first because the removal below may change errno.
        const int code = errno;
        std::error_code ec;
        fs::remove(working, ec);
        if (code)
            b.error(1015, "JPEG thumbnail create failed, errno=%d", code);
        else
            b.error(1016, "JPEG thumbnail write failed");
        return false;
    }
    std::error_code ec;
    fs::rename(working, target, ec);
    if (ec) {
        b.error(1015, "JPEG thumbnail create failed, errno=%d", ec.value());
        return false;
    }
    // Adds to the size of the main file, so finish must have stored that before the thumbnail is
    // written.
    b.outputSize += static_cast<double>(fs::file_size(target, ec));
    return true;
}

bool cOutputFileJFIF::finish()
{
    cPemBody& b = body_;
    if (!jpeg_ || !jpeg_->started)
        return false;
    Compressor& c = *jpeg_;
    const bool ok = guarded(c, [&] { jpeg_finish_compress(&c.cinfo); });
    if (!ok) {
        b.error(1013, "JPEG compression completion failed");
        return false;
    }
    c.started = false;
    // Read after libjpeg has handed over its last bytes and while the stream is still open.
    b.outputSize = static_cast<double>(std::ftell(file_));
    if (std::fclose(file_) != 0) {
        // fclose ends the stream even when it fails, so the pointer is dropped to keep close from
        // closing it twice.
        file_ = nullptr;
        b.error(1013, "JPEG compression completion failed");
        return false;
    }
    file_ = nullptr;
    if (b.thumbnail && !writeThumbnail())
        return false;
    jpeg_.reset();
    b.log("JPEG compression completed");
    return true;
}

void cOutputFileJFIF::close()
{
    if (jpeg_ && jpeg_->created && jpeg_->started)
        guarded(*jpeg_, [&] { jpeg_abort_compress(&jpeg_->cinfo); });
    jpeg_.reset();
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

double cOutputFileJFIF::getProgress()
{
    // While the file is open its write position counts; after finish the stored size does,
    // thumbnail included.
    return file_ ? static_cast<double>(std::ftell(file_)) : body_.outputSize;
}
