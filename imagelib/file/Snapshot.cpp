#include "file/Snapshot.h"

#include "base/cMessenger.h"
#include "file/cImageFile.h"
#include "remote/cClientContext.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <tiffio.h>

namespace {

constexpr int kTiffError = 150;
constexpr int kJpegError = 151;

constexpr const char* kTiffOpenFailed = "TIFF snapshot open failed: %s, error=%d";
constexpr const char* kJpegOpenFailed = "JPEG snapshot open failed: %s, errno=%d";
constexpr const char* kTiffWriteFailed = "TIFF snapshot write failed: %s, error=%d";
constexpr const char* kJpegWriteFailed = "JPEG snapshot write failed: %s, errno=%d";

// The snapshot under construction: an exclusively created file beside the target that
// replaces the target on commit and is removed otherwise.
class SnapshotFile {
public:
    SnapshotFile() = default;
    SnapshotFile(const SnapshotFile&) = delete;
    SnapshotFile& operator=(const SnapshotFile&) = delete;

    ~SnapshotFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!temp_.empty() && !committed_)
            ::unlink(temp_.c_str());
    }

    // False with errno set when the target cannot be written or the file cannot be made.
    bool create(const char* path)
    {
        target_ = path;
        struct stat st {};
        mode_t keepMode = 0;
        if (::stat(path, &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                errno = EISDIR;
                return false;
            }
            // Writing in place would fail on a file the user may not write; so does the snapshot.
            if (::access(path, W_OK) != 0)
                return false;
            keepMode = st.st_mode & 07777;
        } else if (errno != ENOENT) {
            return false;
        }

        const size_t slash = target_.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
        std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        if (name.empty()) {
            errno = EISDIR;
            return false;
        }
        name.resize(std::min<size_t>(name.size(), 200)); // leave room for the suffix within NAME_MAX

        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
            const unsigned long long tag = (static_cast<unsigned long long>(ticks) * 0x9E3779B97F4A7C15ull) ^
                                           (static_cast<unsigned long long>(::getpid()) << 32) ^ counter.fetch_add(1);
            char hex[17] = {};
            std::to_chars(hex, hex + 16, tag & 0xFFFFFFFFFFFFull, 16);
            temp_ = folder + "." + name + "." + hex + ".part";
            // O_EXCL: never follow or reuse an entry someone else placed there.
            fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                if (keepMode)
                    (void)::fchmod(fd_, keepMode);
                return true;
            }
            if (errno != EEXIST)
                break;
        }
        temp_.clear();
        return false;
    }

    int fd() const { return fd_; }
    // The descriptor now belongs to a stdio stream that closes it.
    void releaseFd() { fd_ = -1; }

    // Syncs and closes the descriptor when still held here, then moves the file into place.
    // False with errno set on failure.
    bool commit()
    {
        if (fd_ >= 0) {
            const int fd = fd_;
            fd_ = -1;
            if (::fsync(fd) != 0) {
                const int error = errno;
                ::close(fd);
                errno = error;
                return false;
            }
            if (::close(fd) != 0)
                return false;
        }
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            return false;
        committed_ = true;
        return true;
    }

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

struct TiffCleanup {
    // Frees the handle after flushing it, without closing the descriptor.
    void operator()(TIFF* tif) const { TIFFCleanup(tif); }
};

bool writeTiff(cClientContext& context, const char* path, SnapshotFile& out, const uint8_t* pixels, int width,
               int height, bool lzw, const char* description, const uint8_t* iccProfile, int iccProfileLength)
{
    cMessenger& messenger = context.messenger;
    cTiffOpenOptions options(&messenger);
    std::unique_ptr<TIFF, TiffCleanup> tif(TIFFFdOpenExt(out.fd(), path, "w", options.get()));
    if (!tif) {
        const int error = errno;
        messenger.reportError(kTiffError, kTiffOpenFailed, path, error);
        return false;
    }
    TIFF* t = tif.get();
    bool ok = TIFFSetField(t, TIFFTAG_SUBFILETYPE, uint32_t(0)) &&
              TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width)) &&
              TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height)) &&
              TIFFSetField(t, TIFFTAG_IMAGEDEPTH, uint32_t(1)) &&
              TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8)) &&
              TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    if (ok && lzw)
        ok = TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW)) &&
             TIFFSetField(t, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    else if (ok)
        ok = TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
    ok = ok && TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB)) &&
         TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    uint32_t rowsPerStrip = 0;
    if (ok) {
        // The tag keeps libtiff's default even where it exceeds the height: one strip then.
        rowsPerStrip = std::max<uint32_t>(TIFFDefaultStripSize(t, 0), 1);
        ok = TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    }
    if (ok && description && *description)
        ok = TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, description);
    if (ok && iccProfile && iccProfileLength > 0)
        ok = TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(iccProfileLength), iccProfile);

    if (ok) {
        // The predictor differences the strip in place: hand libtiff a copy, never the caller's pixels.
        const size_t rowBytes = size_t(width) * 3;
        std::vector<uint8_t> strip(size_t(std::min(rowsPerStrip, uint32_t(height))) * rowBytes);
        const uint32_t strips = (uint32_t(height) + rowsPerStrip - 1) / rowsPerStrip;
        for (uint32_t s = 0; ok && s < strips; ++s) {
            const uint32_t first = s * rowsPerStrip;
            const uint32_t rows = std::min(rowsPerStrip, uint32_t(height) - first);
            const size_t bytes = size_t(rows) * rowBytes;
            std::memcpy(strip.data(), pixels + size_t(first) * rowBytes, bytes);
            ok = TIFFWriteEncodedStrip(t, s, strip.data(), tmsize_t(bytes)) >= 0;
        }
    }
    ok = ok && TIFFFlush(t);
    const int writeError = errno;
    tif.reset();
    if (!ok) {
        messenger.reportError(kTiffError, kTiffWriteFailed, path, writeError);
        return false;
    }
    if (!out.commit()) {
        messenger.reportError(kTiffError, kTiffWriteFailed, path, errno);
        return false;
    }
    return true;
}

// libjpeg warnings while compressing (a low quality gives tables too coarse for baseline JPEG,
// which is allowed here) are logged and the file is still written; errors end the write.
void logJpegWarning(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace output
    ++cinfo->err->num_warnings;
    auto* recovery = static_cast<cJpegRecovery*>(cinfo->client_data);
    cMessenger* messenger = recovery && recovery->messenger ? recovery->messenger : cMessenger::current();
    if (!messenger || !messenger->logging())
        return;
    char message[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, message);
    messenger->log("JPEG error: %s", message);
}

// Runs the whole compression under libjpeg's error recovery. Only plain data lives in this
// frame, so jumping back out of libjpeg skips no destructor.
bool compressJpeg(jpeg_compress_struct* cinfo, jpeg_error_mgr* err, cJpegRecovery* recovery, FILE* file,
                  JSAMPARRAY rows, int width, int height, int quality, const uint8_t* iccProfile,
                  int iccProfileLength)
{
    cinfo->err = cMessenger::installJpegHooks(err);
    err->emit_message = &logJpegWarning;
    cinfo->client_data = recovery;
    if (setjmp(recovery->jump))
        return false; // the hooks have destroyed the compressor
    jpeg_create_compress(cinfo);
    cinfo->client_data = recovery;
    jpeg_stdio_dest(cinfo, file);
    cinfo->image_width = JDIMENSION(width);
    cinfo->image_height = JDIMENSION(height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, FALSE);
    jpeg_start_compress(cinfo, TRUE);
    if (iccProfile && iccProfileLength > 0)
        jpeg_write_icc_profile(cinfo, iccProfile, unsigned(iccProfileLength));
    if (jpeg_write_scanlines(cinfo, rows, JDIMENSION(height)) != JDIMENSION(height))
        return false;
    jpeg_finish_compress(cinfo);
    return true;
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

bool writeJpeg(cClientContext& context, const char* path, SnapshotFile& out, const uint8_t* pixels, int width,
               int height, int quality, const uint8_t* iccProfile, int iccProfileLength)
{
    cMessenger& messenger = context.messenger;
    if (quality < 1 || quality > 100)
        quality = 50;

    std::vector<JSAMPROW> rows(static_cast<size_t>(height));
    for (int i = 0; i < height; ++i)
        rows[size_t(i)] = const_cast<JSAMPROW>(pixels + size_t(i) * size_t(width) * 3); // libjpeg only reads them

    std::unique_ptr<FILE, FileCloser> file(::fdopen(out.fd(), "wb"));
    if (!file) {
        messenger.reportError(kJpegError, kJpegOpenFailed, path, errno);
        return false;
    }
    out.releaseFd();

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cJpegRecovery recovery{};
    recovery.messenger = &messenger;
    errno = 0;
    const bool compressed = compressJpeg(&cinfo, &err, &recovery, file.get(), rows.data(), width, height,
                                         quality, iccProfile, iccProfileLength);
    int error = errno;
    jpeg_destroy_compress(&cinfo); // no-op when the hooks destroyed it already
    bool ok = compressed && std::fflush(file.get()) == 0 && ::fsync(::fileno(file.get())) == 0;
    if (ok)
        ok = std::fclose(file.release()) == 0;
    if (!ok) {
        if (errno != 0)
            error = errno;
        messenger.reportError(kJpegError, kJpegWriteFailed, path, error);
        return false;
    }
    if (!out.commit()) {
        messenger.reportError(kJpegError, kJpegWriteFailed, path, errno);
        return false;
    }
    return true;
}

} // namespace

bool saveSnapshot(cClientContext& context, const char* path, const uint8_t* pixels, int width, int height,
                  int format, int quality, const char* description, const uint8_t* iccProfile,
                  int iccProfileLength)
{
    const bool jpeg = format >= kSnapshotJpeg;
    const int code = jpeg ? kJpegError : kTiffError;
    const char* openFailed = jpeg ? kJpegOpenFailed : kTiffOpenFailed;
    const char* shownPath = path ? path : "";
    // Nothing to write, or nowhere to write it: refused before any file is made.
    if (!path || !*path || !pixels || width <= 0 || height <= 0 || format < 0) {
        context.messenger.reportError(code, openFailed, shownPath, EINVAL);
        return false;
    }
    if (!iccProfile)
        iccProfileLength = 0;

    SnapshotFile out;
    if (!out.create(path)) {
        context.messenger.reportError(code, openFailed, path, errno);
        return false;
    }
    if (jpeg)
        return writeJpeg(context, path, out, pixels, width, height, quality, iccProfile, iccProfileLength);
    return writeTiff(context, path, out, pixels, width, height, format == kSnapshotTiffLzw, description,
                     iccProfile, iccProfileLength);
}

bool saveSnapshot(cClientContext& context, const cImageFile& file, const char* path, const uint8_t* pixels,
                  int width, int height, int format, int quality, const char* description, bool embedProfile)
{
    const bool withProfile = embedProfile && file.iccProfile && file.iccProfileLength > 0;
    return saveSnapshot(context, path, pixels, width, height, format, quality, description,
                        withProfile ? file.iccProfile.get() : nullptr, withProfile ? file.iccProfileLength : 0);
}
