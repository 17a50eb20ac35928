#include "jp2/dKDUReadROI.h"

#include "base/cString.h"
#include "jp2/KduMemoryBuffers.h"
#include "jp2/OpjSupport.h"
#include "jp2/TevKduError.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The whole file mapped read-only: opened once, shared by every region decode.
class FileMapping {
public:
    FileMapping() = default;
    ~FileMapping() { close(); }
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    bool open(const char* path)
    {
        close();
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
            ::close(fd);
            return false;
        }
        void* data = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (data == MAP_FAILED)
            return false;
        data_ = static_cast<const uint8_t*>(data);
        size_ = static_cast<size_t>(info.st_size);
        return true;
    }
    void close()
    {
        if (data_)
            ::munmap(const_cast<uint8_t*>(data_), size_);
        data_ = nullptr;
        size_ = 0;
    }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// The largest file whose code stream a region reader keeps read (one copy per level read).
constexpr size_t kMaxKeptFile = 256u << 20;

} // namespace

// Regions of one level of a single-tile code stream are decoded by one codec over the mapped
// file, kept from one region to the next: OpenJPEG keeps the single tile it has read, so each
// further window no longer reads and copies the whole code stream again. A change of level
// starts a new codec (the resolution factor belongs to the codec), and so does a failed
// decode. A kept codec holds a copy of the whole code stream, so only files up to
// kMaxKeptFile are kept; larger ones, and code streams of several tiles (OpenJPEG does not
// decode a second window of those with the same codec), get a codec of their own for every
// region.
struct dKDUReadROI::Impl {
    Handler messageHandler = nullptr;
    void* messageContext = nullptr;
    Handler errorHandler = nullptr;
    void* errorContext = nullptr;

    FileMapping file;

    // Full-resolution grid of the image.
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width = 0, height = 0;
    int bitDepth = 0;
    int components = 0;
    int resolutions = 1;
    bool singleTile = false;
    bool opened = false;     // open succeeded
    int channelOffsets[4] = {0, 0, 0, 0};

    int level = 0;
    int levelWidth = 0;
    int levelHeight = 0;
    int tileWidth = 256;
    int tileHeight = 256;
    int threads = 0;

    TevKduError sink;

    // A codec over the mapped file with its main header read.
    struct Decoder {
        std::unique_ptr<kdu_memory_buff_source> source;
        OpjStreamPtr stream;
        OpjCodecPtr codec;
        OpjImagePtr image;
    };
    std::unique_ptr<Decoder> kept; // the codec of keptLevel, or null
    int keptLevel = -1;

    // A codec at the current level: the kept one of a single-tile code stream (started when
    // there is none), else a new one in `scratch`.
    Decoder* levelDecoder(Decoder& scratch)
    {
        const bool keep = singleTile && file.size() <= kMaxKeptFile;
        if (keep && kept && keptLevel == level)
            return kept.get();
        kept.reset();
        auto fresh = std::make_unique<Decoder>();
        if (!startDecoder(*fresh))
            return nullptr;
        if (level > 0 && !opj_set_decoded_resolution_factor(fresh->codec.get(), static_cast<OPJ_UINT32>(level)))
            return nullptr;
        if (!keep) {
            scratch = std::move(*fresh);
            return &scratch;
        }
        kept = std::move(fresh);
        keptLevel = level;
        return kept.get();
    }

    bool startDecoder(Decoder& d)
    {
        sink.start();
        d.source = std::make_unique<kdu_memory_buff_source>(file.data(), static_cast<int64_t>(file.size()));
        d.stream = d.source->createStream();
        d.codec.reset(opj_create_decompress(OPJ_CODEC_JP2));
        if (!d.stream || !d.codec)
            return false;
        sink.attach(d.codec.get());
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        if (!opj_setup_decoder(d.codec.get(), &parameters))
            return false;
        if (threads > 0)
            opj_codec_set_threads(d.codec.get(), threads);
        opj_image_t* header = nullptr;
        if (!opj_read_header(d.stream.get(), d.codec.get(), &header)) {
            opj_image_destroy(header);
            return false;
        }
        d.image.reset(header);
        return true;
    }
};

dKDUReadROI::dKDUReadROI() : impl_(std::make_unique<Impl>()) {}

dKDUReadROI::~dKDUReadROI() = default;

void dKDUReadROI::setMessageHook(void* context, Handler handler)
{
    if (!impl_)
        return;
    impl_->messageContext = context;
    impl_->messageHandler = handler;
}

void dKDUReadROI::setErrorHook(void* context, Handler handler)
{
    if (!impl_)
        return;
    impl_->errorContext = context;
    impl_->errorHandler = handler;
}

bool dKDUReadROI::open(const char* path)
{
    if (!impl_ || !path)
        return false;
    Impl& d = *impl_;
    d.opened = false;
    d.kept.reset(); // it reads the mapping about to go
    if (!d.file.open(path))
        return false;
    Impl::Decoder decoder;
    OpjShape shape;
    std::string why;
    // The channel-offset table has four entries.
    if (!d.startDecoder(decoder) || !opjDescribe(decoder.image.get(), 4, shape, why)) {
        d.file.close();
        return false;
    }
    const opj_image_t* image = decoder.image.get();
    d.x0 = image->x0;
    d.y0 = image->y0;
    d.x1 = image->x1;
    d.y1 = image->y1;
    d.width = static_cast<int>(std::min<int64_t>(d.x1 - d.x0, INT32_MAX));
    d.height = static_cast<int>(std::min<int64_t>(d.y1 - d.y0, INT32_MAX));
    d.bitDepth = shape.bitDepth;
    d.components = shape.components;
    for (int c = 0; c < 4; ++c)
        d.channelOffsets[c] = c < d.components ? c : 0;

    d.resolutions = 1;
    if (opj_codestream_info_v2_t* info = opj_get_cstr_info(decoder.codec.get())) {
        int resolutions = OPJ_J2K_MAXRLVLS;
        if (info->m_default_tile_info.tccp_info)
            for (OPJ_UINT32 c = 0; c < info->nbcomps; ++c)
                resolutions = std::min(resolutions, int(info->m_default_tile_info.tccp_info[c].numresolutions));
        d.resolutions = std::max(resolutions, 1);
        d.singleTile = info->tw == 1 && info->th == 1;
        opj_destroy_cstr_info(&info);
    }
    d.level = 0;
    d.levelWidth = d.width;
    d.levelHeight = d.height;
    d.opened = true;
    return true;
}

void dKDUReadROI::setLevel(int n)
{
    if (!impl_ || n < 0 || n > kMaxLevel)
        return;
    impl_->level = n;
    impl_->levelWidth = impl_->width >> n;
    impl_->levelHeight = impl_->height >> n;
}

void dKDUReadROI::setTileWidth(int width)
{
    if (impl_ && width > 0)
        impl_->tileWidth = width;
}

int dKDUReadROI::getTileWidth() const
{
    return impl_ ? impl_->tileWidth : 0;
}

void dKDUReadROI::setTileHeight(int height)
{
    if (impl_ && height > 0)
        impl_->tileHeight = height;
}

int dKDUReadROI::getTileHeight() const
{
    return impl_ ? impl_->tileHeight : 0;
}

int dKDUReadROI::getWidth() const { return impl_ ? impl_->width : 0; }
int dKDUReadROI::getHeight() const { return impl_ ? impl_->height : 0; }
int dKDUReadROI::getComponents() const { return impl_ ? impl_->components : 0; }
int dKDUReadROI::getBitDepth() const { return impl_ ? impl_->bitDepth : 0; }
int dKDUReadROI::getResolutionCount() const { return impl_ ? impl_->resolutions : 0; }
int dKDUReadROI::getLevelWidth() const { return impl_ ? impl_->levelWidth : 0; }
int dKDUReadROI::getLevelHeight() const { return impl_ ? impl_->levelHeight : 0; }
int dKDUReadROI::getLevel() const { return impl_ ? impl_->level : 0; }

void dKDUReadROI::setThreads(int threads)
{
    if (!impl_ || impl_->threads == std::max(threads, 0))
        return;
    impl_->threads = std::max(threads, 0);
    impl_->kept.reset(); // a codec's threads are fixed when it starts
}

int dKDUReadROI::getThreads() const
{
    return impl_ ? impl_->threads : 0;
}

void dKDUReadROI::message(const char* format, ...)
{
    if (!impl_ || !format)
        return;
    char text[2048];
    const int prefix = formatText(text, sizeof text, "%s", " dKDUReadROI: ");
    va_list args;
    va_start(args, format);
    cString::vformat(text + prefix, sizeof text - static_cast<size_t>(prefix), format, args);
    va_end(args);
    if (impl_->errorHandler)
        impl_->errorHandler(impl_->errorContext, "%s", text);
}

int dKDUReadROI::readTile(int col, int row, uint8_t* buffer, int size)
{
    if (!impl_)
        return -1;
    const int64_t capacity = size > 0 ? size
                                      : int64_t(impl_->tileWidth) * impl_->tileHeight * std::max(impl_->components, 1);
    int width = 0, height = 0;
    return getRegion(col, row, col, row, buffer, capacity, width, height);
}

int dKDUReadROI::readTiles(int c0, int r0, int c1, int r1, uint8_t* buffer, int64_t size, int& width, int& height)
{
    width = height = 0;
    if (!impl_)
        return -1;
    return getRegion(c0, r0, c1, r1, buffer, size, width, height);
}

int dKDUReadROI::getRegion(int c0, int r0, int c1, int r1, uint8_t* buffer, int64_t capacity, int& w, int& h)
{
    Impl& d = *impl_;
    if (!d.opened) {
        message("getRegion error: %s", "no open image");
        return -1;
    }
    // The region at the current level, clipped at the right and bottom edges.
    const int64_t left = int64_t(c0) * d.tileWidth;
    const int64_t top = int64_t(r0) * d.tileHeight;
    const int64_t right = int64_t(c1) * d.tileWidth;  // left edge of the last column
    const int64_t bottom = int64_t(r1) * d.tileHeight; // top edge of the last row
    if (c0 < 0 || r0 < 0 || c1 < c0 || r1 < r0 || right >= d.levelWidth || bottom >= d.levelHeight) {
        message("getRegion error: tile %d,%d outside the %dx%d image at level %d", c1 < c0 ? c0 : c1,
                r1 < r0 ? r0 : r1, d.levelWidth, d.levelHeight, d.level);
        return -1;
    }
    w = static_cast<int>(std::min<int64_t>(right + d.tileWidth, d.levelWidth) - left);
    h = static_cast<int>(std::min<int64_t>(bottom + d.tileHeight, d.levelHeight) - top);
    const int64_t bytes = int64_t(w) * h * d.components;
    if (!buffer || bytes > capacity || bytes > INT32_MAX) {
        message("getRegion error: tile %d,%d needs %lld bytes, the buffer holds %lld", c0, r0,
                static_cast<long long>(bytes), static_cast<long long>(capacity));
        return -1;
    }
    if (d.level >= d.resolutions) {
        message("getRegion error: level %d not in the code stream (%d resolution levels)", d.level, d.resolutions);
        return -1;
    }

    d.sink.start();
    Impl::Decoder scratch;
    Impl::Decoder* decoder = d.levelDecoder(scratch);
    if (!decoder) {
        message("getRegion error: %s", d.sink.empty() ? "cannot read the code stream at this level" : d.sink.text());
        return -1;
    }
    // Coordinates on the full-resolution reference grid.
    const int64_t scale = int64_t(1) << d.level;
    const int64_t rx0 = std::min({d.x0 + left * scale, d.x1, int64_t(INT32_MAX)});
    const int64_t ry0 = std::min({d.y0 + top * scale, d.y1, int64_t(INT32_MAX)});
    const int64_t rx1 = std::min({d.x0 + (left + w) * scale, d.x1, int64_t(INT32_MAX)});
    const int64_t ry1 = std::min({d.y0 + (top + h) * scale, d.y1, int64_t(INT32_MAX)});
    opj_image_t* image = decoder->image.get();
    if (!opj_set_decode_area(decoder->codec.get(), image, static_cast<OPJ_INT32>(rx0), static_cast<OPJ_INT32>(ry0),
                             static_cast<OPJ_INT32>(rx1), static_cast<OPJ_INT32>(ry1))
        || !opj_decode(decoder->codec.get(), decoder->stream.get(), image)) {
        message("getRegion error: %s", d.sink.empty() ? "decoding failed" : d.sink.text());
        d.kept.reset();
        return -1;
    }
    OpjShape shape;
    std::string why;
    if (!opjDescribe(image, 4, shape, why) || !opjHasData(image) || shape.width < w || shape.height < h
        || shape.components != d.components) {
        message("getRegion error: %s", why.empty() ? "decoded region smaller than asked" : why.c_str());
        d.kept.reset();
        return -1;
    }
    opjPack(image, shape, w, h, d.components, 1, buffer, size_t(w) * size_t(d.components));
    return static_cast<int>(bytes);
}
