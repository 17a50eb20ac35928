// Writing JP2 files: one image after another, each written tile by tile in one pass. The
// main header of the first tile's code stream, made to describe the whole image, is followed
// by the tile-part of every tile; TLM segments index them, and only fixed-size placeholders
// (the code-stream box length and the TLM tables) are patched when the image is finished.
#include "jp2/JP2.h"

#include "base/cString.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace {

uint16_t be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t be32(const uint8_t* p)
{
    // Each byte is widened to unsigned 32 bits before the shift; a plain p[0] << 24 would be done
    // in int and could shift into the sign bit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

constexpr uint16_t kSOC = 0xFF4F;
constexpr uint16_t kSIZ = 0xFF51;
constexpr uint16_t kSOT = 0xFF90;
constexpr uint16_t kEOC = 0xFFD9;
// Tile indices are stored in 16-bit fields, both in SOT and in the TLM entries, so the tile count
// has to stay within that range.
constexpr int kMaxImageTiles = 65534;

// Main-header segments copied into the file's main header.
bool keptInMainHeader(uint16_t marker)
{
    switch (marker) {
    case 0xFF52: // COD
    case 0xFF53: // COC
    case 0xFF57: // PLM
    case 0xFF5C: // QCD
    case 0xFF5D: // QCC
    case 0xFF5E: // RGN
    case 0xFF5F: // POC
    case 0xFF60: // PPM
        return true;
    default:
        return false;
    }
}

// Of those, the ones a tile-part header may carry.
bool allowedInTileHeader(uint16_t marker)
{
    // PLM (0xFF57) and PPM (0xFF60) describe packet headers for the whole code stream and are
    // legal in the main header only.
    return keptInMainHeader(marker) && marker != 0xFF57 && marker != 0xFF60;
}

// A tile code stream checked as far as the file layer reads it: SOC, a whole SIZ segment.
// The SIZ segment's length field, or 0.
int sizLength(const uint8_t* stream, int length)
{
    // The six bytes cover the SOC marker, the SIZ marker and the SIZ length field, so the be16
    // reads that follow stay inside the stream.
    if (!stream || length < 2 + 4 || be16(stream) != kSOC || be16(stream + 2) != kSIZ)
        return 0;
    // The length field counts itself but not its marker. SIZ takes 38 bytes plus 3 per component,
    // so 41 is the one-component minimum and guarantees that the fixed fields read later, up to
    // the component count, are present.
    const int lsiz = be16(stream + 4);
    if (lsiz < 41 || 2 + 2 + lsiz > length)
        return 0;
    return lsiz;
}

// The main-header segments behind SIZ that the file keeps, concatenated, and where the first
// SOT marker is (0 when none lies within the stream).
int scanMainHeader(const uint8_t* stream, int length, int lsiz, std::vector<uint8_t>* kept)
{
    // Skips SOC, the SIZ marker and the SIZ segment: with three components lsiz is 47 and the scan
    // begins at offset 51. A real SOT offset can therefore never be 0, which leaves 0 free to mean
    // "not found".
    int at = 2 + 2 + lsiz;
    while (at + 2 <= length) {
        const uint16_t marker = be16(stream + at);
        if (marker == kSOT)
            return at;
        if (marker == kEOC || at + 4 > length)
            return 0;
        const int l = be16(stream + at + 2);
        // A length below 2 could not even cover its own field, and a segment running past the end
        // would make the copy read outside the stream. Segments collected before such a stop
        // remain in kept.
        if (l < 2 || at + 2 + l > length)
            return 0;
        if (kept && keptInMainHeader(marker))
            kept->insert(kept->end(), stream + at, stream + at + 2 + l);
        at += 2 + l;
    }
    return 0;
}

} // namespace

// ---- Creation ----

JP2* JP2::create(const char* path)
{
    std::unique_ptr<JP2> jp2(new (std::nothrow) JP2());
    if (!jp2)
        return nullptr;
    jp2->init();
    // Keeps a null pointer away from open, from the %s in the messages and from the assignment to
    // path_.
    if (!path)
        path = "";
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        jp2->error("'%s' file create failed, errno=%d", path, errno);
        return nullptr;
    }
    jp2->fd_ = fd;
    jp2->path_ = path;
    static const uint8_t signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    static const uint8_t fileType[20] = {0, 0, 0, 20, 'f', 't', 'y', 'p', 'j', 'p', '2', ' ',
                                         0, 0, 0, 0,  'j', 'p', '2', ' '};
    if (!jp2->writeAt(signature, 0, sizeof signature)) {
        jp2->error("error writing signature box");
        return nullptr;
    }
    if (!jp2->writeAt(fileType, sizeof signature, sizeof fileType)) {
        jp2->error("error writing file type box");
        return nullptr;
    }
    // The signature box takes 12 bytes and the file type box 20, so the first image begins at
    // offset 32.
    jp2->firstImagePosition_ = 32;
    jp2->imagePosition_ = 32;
    jp2->message("'%s' file created", path);
    // Opens the setters for the first image. Nothing about the image is written yet; the first
    // writeTile call does that.
    jp2->imagePending_ = true;
    return jp2.release();
}

// ---- The per-image description ----

void JP2::setWidth(int value)
{
    // The description can change only while the image is pending. The first writeTile ends that
    // state and startImage writes these values to the file, so a later change would disagree with
    // the headers already there. The other setters use the same guard, except setXmlBox.
    if (imagePending_)
        width_ = value;
}

void JP2::setHeight(int value)
{
    if (imagePending_)
        height_ = value;
}

void JP2::setTileWidth(int value)
{
    if (imagePending_)
        tileWidth_ = value;
}

void JP2::setTileHeight(int value)
{
    if (imagePending_)
        tileHeight_ = value;
}

void JP2::setComponents(int value)
{
    if (imagePending_)
        components_ = value;
}

void JP2::setBitsPerComponent(int value)
{
    if (imagePending_)
        bitsPerComponent_ = value;
}

void JP2::setQuality(int value)
{
    if (imagePending_)
        quality_ = value;
}

void JP2::setResolution(float value)
{
    if (imagePending_)
        resolution_ = value;
}

void JP2::setColourSpace(int value)
{
    if (imagePending_)
        colourSpace_ = value;
}

void JP2::setICCProfile(const uint8_t* bytes, int size)
{
    if (!imagePending_)
        return;
    // A null or empty profile removes an earlier one, and startImage then writes the enumerated
    // colour space instead.
    icc_.clear();
    if (bytes && size > 0)
        icc_.assign(bytes, bytes + size);
}

void JP2::setLevelCount(int value)
{
    if (imagePending_)
        levelCount_ = value;
}

void JP2::setXmlBox(const char* text)
{
    // Unlike the other settings, the text may still be set while tiles are being written, because
    // finishImage writes an XML box of its own after the code stream.
    if (!imagePending_ && !imageInProgress_)
        return;
    xml_.clear();
    // Tells empty text from no text: an empty string still gives a 9-byte box holding just the
    // NUL, while null gives no box.
    hasXml_ = text != nullptr;
    if (text)
        xml_ = text;
}

// Rounds the requested tile size in place, then enlarges it until the tile count fits the 16-bit
// tile index. Both sizes are read and overwritten, so the caller's members hold the final tiling
// afterwards.
void JP2::chooseTileSize(int imageWidth, int imageHeight, int& tileWidth, int& tileHeight)
{
    // The smallest power of two not below the request, or the image's side when that is smaller.
    auto powerOfTwo = [](int request, int side) {
        // A request of 1000 becomes 1024 on a side of 5000, but 800 on a side of 800. A zero or
        // negative request gives 1, and the search stops at 2^30.
        int64_t p = 1;
        while (p < request && p < (int64_t(1) << 30))
            p <<= 1;
        if (side >= 1 && side < p)
            p = side;
        return p;
    };
    int64_t tw = powerOfTwo(tileWidth, imageWidth);
    int64_t th = powerOfTwo(tileHeight, imageHeight);
    // The tile count estimate, left to right in single precision; never below the true count.
    auto estimate = [&] {
        float e = static_cast<float>(static_cast<int64_t>(imageWidth) - 1 + tw) / static_cast<float>(tw);
        e = e * static_cast<float>(static_cast<int64_t>(imageHeight) - 1 + th);
        return e / static_cast<float>(th);
    };
    // Both sides double together, which keeps their ratio. For a 100000x100000 image with 256x256
    // tiles the estimate is about 153,000; one doubling to 512x512 brings it to about 38,500 and
    // the loop ends.
    while (estimate() > 65534.0f && tw < (int64_t(1) << 30) && th < (int64_t(1) << 30)) {
        tw *= 2;
        th *= 2;
    }
    tileWidth = static_cast<int>(tw);
    tileHeight = static_cast<int>(th);
}

// ---- Images and tiles ----

bool JP2::startImage(const uint8_t* stream, int length)
{
    // The tiling has to be final before the stream's tile size is compared with it and before the
    // columns and rows are counted. It is settled here as well as in compressTile because
    // writeTile also accepts ready-made streams.
    chooseTileSize(width_, height_, tileWidth_, tileHeight_);
    const int lsiz = sizLength(stream, length);
    if (!stream || length < 2 || be16(stream) != kSOC) {
        error("no SOC in tile code stream");
        return false;
    }
    if (lsiz == 0) {
        error("no SIZ in tile code stream");
        return false;
    }
    // Offsets from here count from the SIZ marker: image size at 6 and 10, image offset at 14 and
    // 18, tile size at 22 and 26, component count at 38.
    const uint8_t* siz = stream + 2;
    const uint32_t xtsiz = be32(siz + 22);
    const uint32_t ytsiz = be32(siz + 26);
    const int csiz = be16(siz + 38);
    // A smaller tile is accepted, since the first tile written may be one clipped at the right or
    // bottom edge. Testing for positive sizes first keeps the unsigned casts from turning a
    // negative size into a huge limit.
    if (width_ <= 0 || height_ <= 0 || tileWidth_ <= 0 || tileHeight_ <= 0 ||
        xtsiz > static_cast<uint32_t>(tileWidth_) || ytsiz > static_cast<uint32_t>(tileHeight_)) {
        error("mismatched tile dimensions in tile code stream: %dx%d (not %dx%d)", static_cast<int>(xtsiz),
              static_cast<int>(ytsiz), tileWidth_, tileHeight_);
        return false;
    }
    if (csiz != components_) {
        error("mismatched color channels in tile code stream: %d (not %d)", csiz, components_);
        return false;
    }
    const int across = getTilesAcross();
    const int down = getTilesDown();
    // The product is taken in 64 bits so that a large grid cannot overflow int before it is
    // compared with the limit.
    const int64_t tiles = static_cast<int64_t>(across) * down;
    if (tiles > kMaxImageTiles) {
        error("too many tiles in image: %lld", static_cast<long long>(tiles));
        return false;
    }

    uint64_t cursor = imagePosition_;
    uint8_t header[16];

    // JP2 header box: image header, resolution (when it encodes), colour box (colr).
    uint16_t resolutionN = 0;
    int resolutionE = 0;
    if (resolution_ > 0.0f) {
        // The box stores N/65535 * 10^E, so N must be brought down to 16 bits. A resolution of
        // 11811 gives 774,033,885, which five divisions by ten reduce to N = 7740 with E = 5, or
        // about 11810.5 when read back.
        const double r = static_cast<double>(resolution_) * 65535.0;
        double scale = 1.0;
        while (r / scale > 65535.0 && resolutionE < 127) {
            scale *= 10.0;
            ++resolutionE;
        }
        const double quotient = std::trunc(r / scale);
        resolutionN = static_cast<uint16_t>(static_cast<uint32_t>(quotient) & 0xFFFFu);
    }
    // A positive resolution below 1/65535 truncates to zero and has no usable fraction, so the box
    // is left out.
    const bool hasResolution = resolutionN > 0;
    // The enumerated form is an 8-byte box header, 3 method bytes and a 4-byte colour space; the
    // profile form replaces those last 4 bytes with the profile.
    const uint64_t colourLength = icc_.empty() ? 15 : 11 + icc_.size();
    // This length goes out before the sub-boxes and is not patched later, so it must match exactly
    // what follows. With resolution and an enumerated colour space it is 8 + 22 + 26 + 15 = 71.
    const uint64_t headerBoxLength = 8 + 22 + (hasResolution ? 26 : 0) + colourLength;
    if (!writeBoxHeader(header, cursor, "jp2h", headerBoxLength, false)) {
        error("JP2 header box write failed");
        return false;
    }
    uint8_t ihdr[22] = {0, 0, 0, 22, 'i', 'h', 'd', 'r'};
    put32(ihdr + 8, static_cast<uint32_t>(height_));
    put32(ihdr + 12, static_cast<uint32_t>(width_));
    put16(ihdr + 16, static_cast<uint16_t>(components_));
    // The depth is stored minus one, so 8 bits per component is written as 7.
    ihdr[18] = static_cast<uint8_t>(bitsPerComponent_ - 1);
    ihdr[19] = 7; // compression type: JPEG 2000
    if (!writeAt(ihdr, cursor, sizeof ihdr)) {
        error("image header sub-box write failed");
        return false;
    }
    cursor += sizeof ihdr;
    if (hasResolution) {
        const uint8_t res[8] = {0, 0, 0, 26, 'r', 'e', 's', ' '};
        if (!writeAt(res, cursor, sizeof res)) {
            error("resolution sub-box write failed");
            return false;
        }
        cursor += sizeof res;
        uint8_t resc[18] = {0, 0, 0, 18, 'r', 'e', 's', 'c'};
        // One resolution serves both directions: the vertical fraction comes first, then the
        // horizontal one, then the two exponents.
        put16(resc + 8, resolutionN);
        put16(resc + 10, 65535);
        put16(resc + 12, resolutionN);
        put16(resc + 14, 65535);
        resc[16] = static_cast<uint8_t>(resolutionE);
        resc[17] = static_cast<uint8_t>(resolutionE);
        if (!writeAt(resc, cursor, sizeof resc)) {
            error("capture resolution sub-box write failed");
            return false;
        }
        cursor += sizeof resc;
    }
    if (icc_.empty()) {
        uint8_t colr[15] = {0, 0, 0, 15, 'c', 'o', 'l', 'r', 1, 0, 0};
        put32(colr + 11, static_cast<uint32_t>(colourSpace_));
        if (!writeAt(colr, cursor, sizeof colr)) {
            error("color specification sub-box write failed");
            return false;
        }
        cursor += sizeof colr;
    } else {
        // Method 2 marks an embedded ICC profile. The box length depends on the profile size, so
        // it is filled in below rather than in the initializer.
        uint8_t colr[11] = {0, 0, 0, 0, 'c', 'o', 'l', 'r', 2, 0, 0};
        put32(colr, static_cast<uint32_t>(colourLength));
        if (!writeAt(colr, cursor, sizeof colr)) {
            error("color specification sub-box header write failed");
            return false;
        }
        cursor += sizeof colr;
        if (!writeAt(icc_.data(), cursor, icc_.size())) {
            error("ICC profile write failed");
            return false;
        }
        cursor += icc_.size();
    }

    // XML box, when the image has XML text: the text and one NUL.
    if (hasXml_) {
        // The 9 bytes beyond the text are the 8-byte box header and the terminating NUL.
        if (!writeBoxHeader(header, cursor, "xml ", xml_.size() + 9, false)) {
            error("XML box header write failed");
            return false;
        }
        if (!writeAt(xml_.c_str(), cursor, xml_.size() + 1)) {
            error("XML box data write failed");
            return false;
        }
        cursor += xml_.size() + 1;
    }

    // Contiguous code-stream box, its length patched at the finish.
    codeStreamBoxPosition_ = cursor;
    if (!writeBoxHeader(header, cursor, "jp2c", 0, true)) {
        error("code stream box write failed");
        return false;
    }
    const uint8_t soc[2] = {0xFF, 0x4F};
    if (!writeAt(soc, cursor, 2))
        return false;
    cursor += 2;

    // SIZ of the first tile, made to describe the whole image.
    std::vector<uint8_t> mainSiz(siz, siz + 2 + lsiz);
    // The tile's own size and position give way to the whole image at origin 0,0. For a
    // 2500-pixel-wide image the SIZ of a 1024-pixel tile thus changes its width field from 1024 to
    // 2500, while the component descriptions stay as coded.
    put32(mainSiz.data() + 6, static_cast<uint32_t>(width_));
    put32(mainSiz.data() + 10, static_cast<uint32_t>(height_));
    put32(mainSiz.data() + 14, 0);
    put32(mainSiz.data() + 18, 0);
    // A first tile clipped at an edge must not narrow the tile grid.
    if (across > 1 && xtsiz < static_cast<uint32_t>(tileWidth_))
        put32(mainSiz.data() + 22, static_cast<uint32_t>(tileWidth_));
    if (down > 1 && ytsiz < static_cast<uint32_t>(tileHeight_))
        put32(mainSiz.data() + 26, static_cast<uint32_t>(tileHeight_));
    if (!writeAt(mainSiz.data(), cursor, mainSiz.size()))
        return false;
    cursor += mainSiz.size();

    // scanMainHeader appends, so segments of an earlier image must go first. The result stays in
    // the member because writeTile compares each tile's segments with it.
    headerMarkers_.clear();
    scanMainHeader(stream, length, lsiz, &headerMarkers_);
    if (!headerMarkers_.empty()) {
        if (!writeAt(headerMarkers_.data(), cursor, headerMarkers_.size()))
            return false;
        cursor += headerMarkers_.size();
    }

    tilesInImage_ = static_cast<int>(tiles);
    // An empty table also serves as the sign that the image has no TLM segments; writeTile and
    // finishImage both test for it. A single-tile image leaves it empty.
    tileTable_.clear();
    tlmSegments_ = 0;
    if (tiles > 1) {
        try {
            tileTable_.assign(static_cast<size_t>(tiles) * 6, 0);
        } catch (const std::bad_alloc&) {
            error("tile table allocation failed (%d tiles)", tilesInImage_);
            return false;
        }
        // Rounds up, so a partly filled last segment is counted too.
        tlmSegments_ = static_cast<int>((tiles + kTlmEntriesPerSegment - 1) / kTlmEntriesPerSegment);
        const std::vector<uint8_t> zeros(static_cast<size_t>(kTlmEntriesPerSegment) * 6, 0);
        for (int i = 0; i < tlmSegments_; ++i) {
            const int n = static_cast<int>(std::min<int64_t>(kTlmEntriesPerSegment, tiles - int64_t(i) * kTlmEntriesPerSegment));
            uint8_t tlm[6] = {0xFF, 0x55};
            // The length covers its own 2 bytes, the segment number, the format byte and 6 bytes
            // per entry: 1000 entries give 6004. Since the field has 16 bits, a segment can hold
            // at most 10921 entries.
            put16(tlm + 2, static_cast<uint16_t>(6 * n + 4));
            tlm[4] = static_cast<uint8_t>(i);
            tlm[5] = 0x60; // 16-bit tile index, 32-bit tile-part length
            if (!writeAt(tlm, cursor, sizeof tlm))
                return false;
            cursor += sizeof tlm;
            // Points past the 6-byte segment header at the first entry, so finishImage can
            // overwrite the entries alone.
            tlmPositions_[i] = cursor;
            if (!writeAt(zeros.data(), cursor, static_cast<uint64_t>(n) * 6))
                return false;
            cursor += static_cast<uint64_t>(n) * 6;
        }
    }
    writePosition_ = cursor;
    tilesWritten_ = 0;
    message("image %d started: %lux%lu (%lux%lu c=%u b=%u cs=%u)", imageIndex_, static_cast<unsigned long>(width_),
            static_cast<unsigned long>(height_), static_cast<unsigned long>(tileWidth_),
            static_cast<unsigned long>(tileHeight_), static_cast<unsigned>(components_),
            static_cast<unsigned>(bitsPerComponent_), static_cast<unsigned>(colourSpace_));
    return true;
}

// Writes one coded tile as the next tile-part of the image and returns the bytes it takes in the
// file, or -1. The caller's buffer is modified: the tile index, and sometimes the tile-part
// length, are rewritten in place.
int JP2::writeTile(int col, int row, uint8_t* stream, int length)
{
    if (imagePending_) {
        // Cleared before startImage runs, so the setters are closed from here on. If the start
        // fails, imageInProgress_ is not set either, and a further call does not attempt to start
        // the image again.
        imagePending_ = false;
        if (!startImage(stream, length))
            return -1;
        imageInProgress_ = true;
    }
    if (!imageInProgress_) {
        error("write attempted but file not open for output");
        return -1;
    }
    const int across = getTilesAcross();
    const int down = getTilesDown();
    if (col < 0 || col >= across || row < 0 || row >= down) {
        error("tile %d,%d coordinates invalid (image %dx%d)", col, row, across, down);
        return -1;
    }
    if (!stream || length < 2 || be16(stream) != kSOC) {
        error("invalid JPEG2000 code stream");
        return -1;
    }
    const int lsiz = sizLength(stream, length);
    if (lsiz == 0) {
        error("invalid JPEG2000 code stream");
        return -1;
    }
    const uint32_t xtsiz = be32(stream + 2 + 22);
    const uint32_t ytsiz = be32(stream + 2 + 26);
    if (xtsiz > static_cast<uint32_t>(tileWidth_) || ytsiz > static_cast<uint32_t>(tileHeight_)) {
        error("tile dimensions (%ux%u) larger than file (%dx%d)", xtsiz, ytsiz, tileWidth_, tileHeight_);
        return -1;
    }
    std::vector<uint8_t> kept;
    const int sot = scanMainHeader(stream, length, lsiz, &kept);
    // The tile-part: from its SOT marker to the stream's closing EOC.
    if (sot == 0 || sot + 12 > length - 2) {
        error("no tile found in JPEG2000 code stream");
        return -1;
    }
    // This counts successful writes, not distinct tile positions, and it also keeps the table
    // entry below within tileTable_.
    if (tilesWritten_ >= tilesInImage_) {
        error("attempted to write too many tiles to file");
        return -1;
    }
    const int index = col + row * across;
    // Each stream is coded as an image of its own, so its index must be replaced by the position
    // in the grid: column 2, row 1 of a 5-column image becomes 7. Only the first SOT is
    // renumbered, so a stream has to consist of one tile-part.
    put16(stream + sot + 4, static_cast<uint16_t>(index));

    // A tile coded with other parameters than the first one (fewer decomposition levels on a
    // small edge tile, say) carries its own in its tile-part header.
    std::vector<uint8_t> ownMarkers;
    // The comparison covers the segments as one run of bytes, so any difference copies every
    // segment a tile header may carry, not just the one that differs. The first tile always
    // matches, as headerMarkers_ came from it.
    if (kept != headerMarkers_) {
        for (size_t at = 0; at + 4 <= kept.size();) {
            const uint16_t marker = be16(kept.data() + at);
            // The walk needs no further bounds checks because scanMainHeader stores whole segments
            // only, each with a length of at least 2.
            const size_t segment = 2 + static_cast<size_t>(be16(kept.data() + at + 2));
            if (allowedInTileHeader(marker))
                ownMarkers.insert(ownMarkers.end(), kept.begin() + static_cast<std::ptrdiff_t>(at),
                                  kept.begin() + static_cast<std::ptrdiff_t>(at + segment));
            at += segment;
        }
    }
    // A 5000-byte stream with SOT at 100 gives 5000 - 2 - 100 = 4898 bytes; 20 bytes of own
    // segments would make it 4918.
    const int64_t partLength = static_cast<int64_t>(length - 2 - sot) + static_cast<int64_t>(ownMarkers.size());
    if (partLength > INT_MAX) {
        error("tile %d,%d tile-part too large", col, row);
        return -1;
    }
    if (ownMarkers.empty()) {
        if (!writeAt(stream + sot, writePosition_, static_cast<uint64_t>(partLength)))
            return -1;
    } else {
        // Psot counts from the SOT marker to the end of the tile-part, so it grows by the inserted
        // bytes. Zero means that the part runs up to EOC and has to stay zero.
        const uint32_t psot = be32(stream + sot + 6);
        if (psot != 0)
            put32(stream + sot + 6, psot + static_cast<uint32_t>(ownMarkers.size()));
        // The segments go directly behind the 12-byte SOT segment, which puts them in the
        // tile-part header ahead of the coded data.
        if (!writeAt(stream + sot, writePosition_, 12) ||
            !writeAt(ownMarkers.data(), writePosition_ + 12, ownMarkers.size()) ||
            !writeAt(stream + sot + 12, writePosition_ + 12 + ownMarkers.size(),
                     static_cast<uint64_t>(length - 2 - sot - 12)))
            return -1;
    }
    // Advanced only after a complete write, so whatever a failed tile left behind is overwritten
    // by the next one.
    writePosition_ += static_cast<uint64_t>(partLength);
    if (!tileTable_.empty()) {
        // Entries follow the order of writing, which is the order of the tile-parts in the file.
        // Each names its tile, so tiles may arrive in any order.
        uint8_t* entry = tileTable_.data() + static_cast<size_t>(tilesWritten_) * 6;
        put16(entry, static_cast<uint16_t>(index));
        put32(entry + 2, static_cast<uint32_t>(partLength));
    }
    ++tilesWritten_;
    return static_cast<int>(partLength);
}

// Compresses raw pixels into a temporary buffer and passes the stream to writeTile, which starts
// the image on the first tile. pixelBytes is used only in the error messages.
int JP2::compressTile(int col, int row, const uint8_t* pixels, int pixelBytes)
{
    if (imagePending_) {
        // The tiling is fixed before the first tile is cut, and the engine follows it.
        chooseTileSize(width_, height_, tileWidth_, tileHeight_);
        // An engine that already exists may still hold settings from before the tiling was chosen,
        // so it is configured again while the image is pending.
        if (engine() && !configureEngine())
            return -1;
    }
    if (!engine() && !ensureEngine())
        return -1;
    if (!imagePending_ && !imageInProgress_) {
        error("write attempted but file not open for output");
        return -1;
    }
    const int across = getTilesAcross();
    const int down = getTilesDown();
    if (col < 0 || col >= across || row < 0 || row >= down) {
        error("tile %d,%d coordinates invalid (image %dx%d)", col, row, across, down);
        return -1;
    }
    // Tiles in the last column or row may be cut off by the image edge; the engine receives the
    // clipped size, while the buffer below is sized for a full tile.
    const int w = clippedTileWidth(col);
    const int h = clippedTileHeight(row);
    // The buffer equals one raw tile: 3 components of 8 bits at 1024x1024 give 3,145,728 bytes.
    // The leading cast keeps the whole product in 64 bits, so the INT_MAX test sees the true
    // value.
    const int64_t bytes = static_cast<int64_t>(components_) * bitsPerComponent_ / 8 * tileWidth_ * tileHeight_;
    if (!pixels || bytes <= 0 || bytes > INT_MAX) {
        error("tile %d,%d compression failed (%d, %dx%d)", col, row, pixelBytes, w, h);
        return -1;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
    if (!buffer) {
        error("tile %d,%d compression failed (%d, %dx%d)", col, row, pixelBytes, w, h);
        return -1;
    }
    const int n = engine()->compress(buffer.get(), pixels, w, h);
    if (n < 1) {
        error("tile %d,%d compression failed (%d, %dx%d)", col, row, pixelBytes, w, h);
        return -1;
    }
    const int written = writeTile(col, row, buffer.get(), n);
    return written > 0 ? written : -1;
}

// Closes the code stream, then fills in the placeholders startImage left, then appends the XML
// box. EOC comes first because the box length has to include it.
bool JP2::finishImage()
{
    const uint8_t eoc[2] = {0xFF, 0xD9};
    if (!writeAt(eoc, writePosition_, 2))
        return false;
    writePosition_ += 2;
    if (!tileTable_.empty()) {
        for (int i = 0; i < tlmSegments_; ++i) {
            // The last segment holds only the remaining entries; writing a full segment's worth
            // would run into the first tile-part. Entries of tiles that were never written stay
            // zero.
            const int64_t n = std::min<int64_t>(kTlmEntriesPerSegment, tilesInImage_ - int64_t(i) * kTlmEntriesPerSegment);
            if (!writeAt(tileTable_.data() + static_cast<size_t>(i) * kTlmEntriesPerSegment * 6, tlmPositions_[i],
                         static_cast<uint64_t>(n) * 6)) {
                error("TLM segment %d tile table update failed", i);
                return false;
            }
        }
        tileTable_.clear();
        tileTable_.shrink_to_fit();
    }
    // A copy is passed to writeBoxHeader, so the member still holds the start of the box when the
    // length is computed from it.
    uint64_t boxPosition = codeStreamBoxPosition_;
    uint8_t header[16];
    // The length runs from the first byte of the box header to just past EOC: a box at 200 with
    // the stream ending at 5200 gets 5000. The header must take the same number of bytes as in
    // startImage, or it would not line up with the SOC behind it.
    if (!writeBoxHeader(header, boxPosition, "jp2c", writePosition_ - codeStreamBoxPosition_, true)) {
        error("code stream box update failed");
        return false;
    }
    // The XML box lies outside the code-stream box, so it advances a separate cursor and leaves
    // writePosition_ at the end of the code stream.
    uint64_t cursor = writePosition_;
    if (hasXml_) {
        if (!writeBoxHeader(header, cursor, "xml ", xml_.size() + 9, false)) {
            error("XML box header write failed");
            return false;
        }
        if (!writeAt(xml_.c_str(), cursor, xml_.size() + 1)) {
            error("XML box data write failed");
            return false;
        }
        cursor += xml_.size() + 1;
    }
    // The next image begins right behind this one; startImage takes its first write position from
    // here.
    imagePosition_ = cursor;
    message("image %d finished: %d/%d tiles", imageIndex_, tilesWritten_, tilesInImage_);
    return true;
}
