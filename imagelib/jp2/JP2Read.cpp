// Reading JP2 files: the box walk of each image, the code-stream main header, the tile-part
// index, single-tile code streams and their decoding, image selection and region mode.
#include "jp2/JP2.h"

#include "base/cString.h"
#include "jp2/dKDUReadROI.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fields of boxes and marker segments are big-endian. They are put together byte by byte, so p
// needs no alignment; the caller must have checked that the two bytes are there.
uint16_t be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t be32(const uint8_t* p)
{
    // Each byte is widened before its shift: as a plain int, a first byte of 0x80 or more shifted
    // by 24 would not fit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t be64(const uint8_t* p)
{
    return (uint64_t(be32(p)) << 32) | be32(p + 4);
}

void put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// For lengths printed with %d: anything above INT_MAX shows as INT_MAX instead of wrapping to a
// negative number.
int clampInt(uint64_t v)
{
    return v > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(v);
}

// Marker codes as be16 returns them. The header parser switches on them, and both it and findTile
// compare against kSOT to recognise a tile-part.
constexpr uint16_t kSOC = 0xFF4F;
constexpr uint16_t kSIZ = 0xFF51;
constexpr uint16_t kCOD = 0xFF52;
constexpr uint16_t kCOC = 0xFF53;
constexpr uint16_t kTLM = 0xFF55;
constexpr uint16_t kPLM = 0xFF57;
constexpr uint16_t kQCD = 0xFF5C;
constexpr uint16_t kQCC = 0xFF5D;
constexpr uint16_t kRGN = 0xFF5E;
constexpr uint16_t kPOC = 0xFF5F;
constexpr uint16_t kPPM = 0xFF60;
constexpr uint16_t kCOM = 0xFF64;
constexpr uint16_t kSOT = 0xFF90;
constexpr uint16_t kEOC = 0xFFD9;

// SOT segment (12 bytes) and SOD marker (2 bytes): the least a tile-part holds.
constexpr uint32_t kMinTilePart = 14;
// The most decomposition levels a code stream may declare.
constexpr int kMaxDecompositionLevels = 32;
// Virtual tiles of region mode are never made smaller than this.
constexpr int kMinVirtualTile = 64;
} // namespace

// ---- Opening ----

JP2* JP2::open(const char* path)
{
    // Held by a plain unique_ptr, not JP2Ptr, so each early return below deletes the object
    // without going through close().
    std::unique_ptr<JP2> jp2(new (std::nothrow) JP2());
    if (!jp2)
        return nullptr;
    jp2->init();
    // A null path becomes an empty one: ::open then fails and the normal error line is printed,
    // with no null reaching %s.
    if (!path)
        path = "";
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        jp2->error("'%s' file open failed, errno=%d", path, errno);
        return nullptr;
    }
    // The object holds the descriptor from here on, so the failure returns below need no ::close
    // of their own.
    jp2->fd_ = fd;
    jp2->path_ = path;
    jp2->fileSize();
    // The size is rounded to float before printing, so above 2^24 bytes the logged figure can
    // differ slightly from fileSize_: 16777217 prints as 16777216.
    jp2->message("%s opened, size=%.0f", path, static_cast<double>(static_cast<float>(jp2->fileSize_)));

    // Signature box: "jP  " and 0x0D 0x0A 0x87 0x0A; its length is not looked at.
    uint64_t position = 0;
    char type[5];
    // readBoxHeader moves position on to the box's content and returns the length of the whole
    // box, header included, or 0 on failure. The header's own size is left in lastHeaderLength_,
    // so a box with an 8-byte header needs at least 12 bytes to hold the four checked here.
    uint64_t length = jp2->readBoxHeader(position, type);
    uint8_t content[4];
    if (length == 0 || length < static_cast<uint64_t>(jp2->lastHeaderLength_) + 4 ||
        std::memcmp(type, "jP  ", 4) != 0 || !jp2->readAt(position, content, 4) || content[0] != 0x0D ||
        content[1] != 0x0A || content[2] != 0x87 || content[3] != 0x0A) {
        jp2->error("invalid signature box");
        return nullptr;
    }
    position = length; // the box started at 0

    // File type box with the brand "jp2 ".
    const uint64_t typeStart = position;
    length = jp2->readBoxHeader(position, type);
    if (length == 0 || length < static_cast<uint64_t>(jp2->lastHeaderLength_) + 4 ||
        std::memcmp(type, "ftyp", 4) != 0 || !jp2->readAt(position, content, 4) ||
        std::memcmp(content, "jp2 ", 4) != 0 || length > UINT64_MAX - typeStart) {
        jp2->error("invalid file type box");
        return nullptr;
    }
    // The test above against UINT64_MAX - typeStart keeps this sum from wrapping round to a small
    // position.
    jp2->firstImagePosition_ = typeStart + length;
    if (!jp2->readImage(0, jp2->firstImagePosition_))
        return nullptr;
    // Must follow readImage, whose tile count, image size and precincts it judges by. Its result
    // is ignored on purpose: false only means that the image stays readable by its stored tiles.
    jp2->roiModeSwitch();
    // Set last, once everything has been read; readTile and the engine path of decompressTile
    // refuse to work without it.
    jp2->openForInput_ = true;
    return jp2.release();
}

// ---- The image walk ----

bool JP2::readImage(int index, uint64_t position)
{
    // Expects the per-image fields to have been reset: nextImage and setImage call freeImageData()
    // and init() first. The walk takes boxes in file order until the file ends or a second header
    // box shows up.
    imageIndex_ = index;
    imagePosition_ = position;
    // 0 stands for "no further image". It cannot be a real position, as the signature box sits at
    // 0.
    nextImagePosition_ = 0;
    bool headerSeen = false;

    while (position < fileSize_) {
        const uint64_t start = position;
        char type[5];
        const uint64_t length = readBoxHeader(position, type);
        if (length == 0 || length > UINT64_MAX - start) {
            error("JP2 read header of next box failed");
            return false;
        }
        // A box header that ends exactly at the end of the file has no content to read, so the
        // walk ends there without an error.
        if (position >= fileSize_)
            break;
        // Valid only straight after readBoxHeader, since lastHeaderLength_ describes the box read
        // last. The return of 0 was ruled out above.
        const uint64_t contentLength = length - static_cast<uint64_t>(lastHeaderLength_);

        if (std::memcmp(type, "jp2h", 4) == 0) {
            if (headerSeen) {
                nextImagePosition_ = start; // the next image starts here
                break;
            }
            if (length > 0xFFFFFFFFull) {
                error("JP2 header box length error");
                return false;
            }
            std::vector<uint8_t> content;
            if (!readWholeBox(position, contentLength, content)) {
                error("JP2 header box read failed");
                return false;
            }
            if (!readHeaderBox(content, length))
                return false;
            headerSeen = true;
        } else if (std::memcmp(type, "xml ", 4) == 0) {
            std::vector<uint8_t> content;
            // An empty XML box is accepted: the text is then "" and getXmlBox returns an empty
            // string, not null.
            if (contentLength > 0 && !readWholeBox(position, contentLength, content)) {
                xml_.clear();
                hasXml_ = false;
                error("XML box read failed");
                return false;
            }
            xml_.assign(content.begin(), content.end());
            hasXml_ = true; // the last XML box of the image wins
        } else if (std::memcmp(type, "jp2c", 4) == 0) {
            // The tile count is worked out from the width and height of the header box, so a code
            // stream ahead of that box could not be indexed.
            if (!headerSeen) {
                error("JP2 code stream box but no JP2 header box");
                return false;
            }
            if (!readCodeStreamHeader(position, contentLength))
                return false;
        } else if (std::memcmp(type, "iSth", 4) == 0) {
            message("JP2 code stream BI iSth boxtype len=%d", clampInt(length));
            auxKind_ = kAuxSlideImage;
            auxPayload_.clear();
            hasAux_ = false;
            // A larger payload is not loaded and not treated as an error: hasAux_ stays false and
            // the walk goes on behind the box.
            if (contentLength < 0xFFFFFFFFull) {
                if (contentLength > 0 && !readWholeBox(position, contentLength, auxPayload_)) {
                    auxPayload_.clear();
                    error("iSth box read failed");
                    return false;
                }
                hasAux_ = true;
            }
        } else {
            // The type is four raw bytes from the file, so unprintable ones are shown as '?'. An
            // unknown box is reported and skipped; it does not fail the image.
            char shown[5];
            for (int i = 0; i < 4; ++i)
                shown[i] = (type[i] >= 32 && type[i] < 127) ? type[i] : '?';
            shown[4] = '\0';
            error("JP2 code stream undecoded boxtype '%s' len=%d", shown, clampInt(length));
        }
        // Counted from the start of the box, not from position, which readBoxHeader has already
        // moved past the header. A branch may therefore read as much or as little of the content
        // as it likes.
        position = start + length;
    }
    message("image %d processed: %ux%u (%ux%d c=%u b=%u cs=%u)", imageIndex_, static_cast<unsigned>(width_),
            static_cast<unsigned>(height_), static_cast<unsigned>(tileWidth_), tileHeight_,
            static_cast<unsigned>(components_), static_cast<unsigned>(bitsPerComponent_),
            static_cast<unsigned>(colourSpace_));
    return true;
}

// Takes the content of the header box without its own box header. The image header sub-box must
// come first; the others may follow in any order, and a later colour or resolution box overrides
// what an earlier one set.
bool JP2::readHeaderBox(const std::vector<uint8_t>& content, uint64_t boxLength)
{
    const size_t n = content.size();
    const uint8_t* c = content.data();
    // 22 bytes are the 8-byte sub-box header and the 14-byte body of the image header, so the
    // fixed offsets below, up to c[18], are within the content.
    if (n < 22 || std::memcmp(c + 4, "ihdr", 4) != 0) {
        error("JP2 header box doesn't contain image header box");
        return false;
    }
    // Height is stored before width.
    const uint32_t height = be32(c + 8);
    const uint32_t width = be32(c + 12);
    const uint16_t components = be16(c + 16);
    const uint8_t bpc = c[18];
    if (width > static_cast<uint32_t>(INT_MAX) || height > static_cast<uint32_t>(INT_MAX) || components == 0) {
        error("JP2 image header invalid: width=%lu height=%lu chans=%u", static_cast<unsigned long>(width),
              static_cast<unsigned long>(height), static_cast<unsigned>(components));
        return false;
    }
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    components_ = components;
    // The file stores the depth minus one: a byte of 7 means 8 bits.
    bitsPerComponent_ = bpc + 1;
    levelCount_ = 1;
    message("image %d @ %08X%08X: width=%lu height=%lu chans=%u bits=%u", imageIndex_,
            static_cast<unsigned>(imagePosition_ >> 32), static_cast<unsigned>(imagePosition_ & 0xFFFFFFFFu),
            static_cast<unsigned long>(width_), static_cast<unsigned long>(height_), static_cast<unsigned>(components_),
            static_cast<unsigned>(bitsPerComponent_));

    // The sub-boxes behind the 22-byte image header box.
    size_t at = 22;
    while (at + 8 <= n) {
        const uint32_t lbox = be32(c + at);
        const char* subType = reinterpret_cast<const char*>(c + at + 4);
        uint64_t subLength = lbox;
        size_t headerLength = 8;
        if (lbox == 0) {
            subLength = n - at; // runs to the end of the header box
        } else if (lbox == 1) {
            if (at + 16 > n)
                break;
            // A 32-bit length of 1 means that the real length follows the type as 64 bits, which
            // makes the sub-box header 16 bytes long.
            subLength = be64(c + at + 8);
            headerLength = 16;
        }
        // Holds when the sub-box covers its own header and ends within the content. The lower
        // bound also guarantees progress: at grows by at least 8 on each round, so a length of 3
        // cannot hold the loop in place.
        const bool fits = subLength >= headerLength && subLength <= n - at;
        if (std::memcmp(subType, "colr", 4) == 0) {
            const size_t body = at + headerLength;
            // The first body byte is the method; 2 means an embedded ICC profile. It is read
            // before fits is checked, hence its own bounds test.
            const bool iccForm = body < n && c[body] == 2;
            // A cut-off ICC profile fails the whole image, while another colour box that does not
            // fit only ends the scan and keeps the values found so far.
            if (!fits) {
                if (iccForm) {
                    icc_.clear();
                    error("JP2 color specification box ICC profile size error");
                    return false;
                }
                break;
            }
            const size_t bodyLength = static_cast<size_t>(subLength) - headerLength;
            // Three bytes (method, precedence, approximation) come before the data. What follows
            // is the profile up to the end of the sub-box, or a 32-bit enumerated colour space,
            // hence at least 7 bytes in that form.
            if (iccForm && bodyLength >= 3) {
                icc_.assign(c + body + 3, c + at + subLength);
                // With a profile present, the enumerated value goes back to the member's default.
                colourSpace_ = 16;
            } else if (!iccForm && bodyLength >= 7) {
                colourSpace_ = static_cast<int>(be32(c + body + 3));
            }
            message("image colorSpace=%d (ICCprofSize=%d)", colourSpace_, static_cast<int>(icc_.size()));
        } else if (std::memcmp(subType, "res ", 4) == 0 && fits && subLength >= headerLength + 18) {
            // Only the first box inside the resolution box is looked at. It takes 18 bytes: 8 of
            // header, two 16-bit fractions and two exponent bytes. The fraction at 8 and the
            // exponent at 16 are the vertical ones; the horizontal pair is not read.
            const uint8_t* inner = c + at + headerLength;
            if (std::memcmp(inner + 4, "resc", 4) == 0 || std::memcmp(inner + 4, "resd", 4) == 0) {
                const uint16_t numerator = be16(inner + 8);
                const uint16_t denominator = be16(inner + 10);
                const int exponent = static_cast<int8_t>(inner[16]);
                // A zero denominator leaves the previous resolution in place.
                if (denominator != 0) {
                    const float quotient = static_cast<float>(numerator) / static_cast<float>(denominator);
                    // The power of ten by repeated squaring, its reciprocal for a negative exponent.
                    double power = 1.0, base = 10.0;
                    // Exponent 6, binary 110: the first round only squares base to 100, the second
                    // makes power 100 and base 10^4, the third makes power 10^6. For -2 the loop
                    // gives 100, which is then inverted to 0.01.
                    for (int e = exponent < 0 ? -exponent : exponent; e > 0; e >>= 1) {
                        if (e & 1)
                            power *= base;
                        base *= base;
                    }
                    if (exponent < 0)
                        power = 1.0 / power;
                    resolution_ = quotient * static_cast<float>(power);
                    message("image resolution=%.3f", static_cast<double>(resolution_));
                }
            }
        } else if (!fits) {
            message("JP2 header sub-box length %llu invalid", static_cast<unsigned long long>(subLength));
            break;
        }
        if (!fits)
            break;
        at += static_cast<size_t>(subLength);
    }
    (void)boxLength;
    return true;
}

// ---- The code-stream main header ----

bool JP2::allocTilePartTable()
{
    // One flat table: part k of tile t is at t * partsPerTile_ + k, and partCounts_[t] says how
    // many of its slots are filled. Both vectors are replaced together so that their sizes always
    // agree.
    try {
        parts_.assign(static_cast<size_t>(tileCount_) * static_cast<size_t>(partsPerTile_), TilePart{});
        partCounts_.assign(static_cast<size_t>(tileCount_), 0);
    } catch (const std::bad_alloc&) {
        parts_.clear();
        partCounts_.clear();
        error("tile-part table allocation failed (%d tiles)", tileCount_);
        return false;
    }
    // Recorded offsets are running sums of part lengths, so an emptied table has to start again
    // from 0.
    indexedLength_ = 0;
    return true;
}

// Appends the next part to a tile. The caller must have checked tile against the table and passes
// indexedLength_ as offset, since parts lie back to back in the file. overflowText names the TLM
// case; null selects findTile's message.
bool JP2::recordPart(int tile, uint64_t offset, uint32_t length, const char* overflowText)
{
    const int count = partCounts_[static_cast<size_t>(tile)];
    if (count + 1 > partsPerTile_) {
        if (overflowText)
            error("%s", overflowText);
        else
            error("JP2::findTile: tilePartsCnts[%d]=%d > numTileParts(%d)", tile, count + 1, partsPerTile_);
        return false;
    }
    parts_[static_cast<size_t>(tile) * static_cast<size_t>(partsPerTile_) + static_cast<size_t>(count)] =
        TilePart{offset, length};
    partCounts_[static_cast<size_t>(tile)] = static_cast<uint8_t>(count + 1);
    // Now the end of the indexed stretch, and so the place where the next part starts. After parts
    // of 1000 and 800 bytes the next offset is 1800.
    indexedLength_ += length;
    return true;
}

// start and length describe the content of the box, so start is the position of SOC. Reads SIZ,
// then the other main-header segments up to the first tile-part, and leaves mainHeader_, the
// tile-part table and firstTilePart_ ready for findTile and buildTileStream.
bool JP2::readCodeStreamHeader(uint64_t start, uint64_t length)
{
    if (length < 4 || start > fileSize_) {
        error("code stream header read failed");
        return false;
    }
    // The last two bytes of the box are taken as EOC: content at 1000 with length 500 gives 1498.
    codeStreamEnd_ = start + length - 2;
    // Header parsing stops at the end of the box or of the file, whichever comes first. The sum
    // cannot wrap, because readImage has checked the end of the whole box.
    const uint64_t limit = std::min(fileSize_, start + length);

    uint8_t head[4];
    if (!readAt(start, head, 4)) {
        error("code stream header read failed");
        return false;
    }
    if (be16(head) != kSOC) {
        error("no SOC in code stream");
        return false;
    }

    // SIZ: marker, Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz, Csiz and
    // three bytes per component.
    uint8_t sizHead[4];
    if (start + 6 > limit || !readAt(start + 2, sizHead, 4) || be16(sizHead) != kSIZ) {
        error("no SIZ in code stream");
        return false;
    }
    const uint16_t lsiz = be16(sizHead + 2);
    // Lsiz counts itself but not the marker: 38 plus 3 per component, so 41 for one component and
    // 47 for three.
    if (lsiz < 41 || (lsiz - 38) % 3 != 0 || start + 4 + lsiz > limit) {
        error("no SIZ in code stream");
        return false;
    }
    std::vector<uint8_t> siz(static_cast<size_t>(lsiz) + 2);
    std::memcpy(siz.data(), sizHead, 4);
    // The four bytes already read are the marker and the length. The vector keeps the marker, so
    // all field offsets below count from it.
    if (!readAt(start + 6, siz.data() + 4, static_cast<uint64_t>(lsiz) - 2)) {
        error("no SIZ in code stream");
        return false;
    }
    const uint8_t* s = siz.data();
    const uint32_t xsiz = be32(s + 6), ysiz = be32(s + 10), xosiz = be32(s + 14), yosiz = be32(s + 18);
    const uint32_t xtsiz = be32(s + 22), ytsiz = be32(s + 26), xtosiz = be32(s + 30), ytosiz = be32(s + 34);
    const uint16_t csiz = be16(s + 38);
    // The component count must agree with the segment length. Tile sides must not be 0, as they
    // are divisors below, and must fit an int.
    if (csiz == 0 || csiz != (lsiz - 38) / 3 || xtsiz == 0 || ytsiz == 0 || xtsiz > static_cast<uint32_t>(INT_MAX) ||
        ytsiz > static_cast<uint32_t>(INT_MAX)) {
        error("invalid SIZ in code stream (tile %lux%lu, %u components)", static_cast<unsigned long>(xtsiz),
              static_cast<unsigned long>(ytsiz), static_cast<unsigned>(csiz));
        return false;
    }
    tileWidth_ = static_cast<int>(xtsiz);
    tileHeight_ = static_cast<int>(ytsiz);
    // Asked for by levelReductionPossible: only a grid starting at 0,0 has tile edges at plain
    // multiples of the tile size.
    gridAtOrigin_ = xosiz == 0 && yosiz == 0 && xtosiz == 0 && ytosiz == 0;
    message("code stream header: c=%lu,%lu %lux%lu a=%u,%u t=%lux%lu c=%lu b=%lu", static_cast<unsigned long>(xosiz),
            static_cast<unsigned long>(yosiz), static_cast<unsigned long>(xsiz - xosiz),
            static_cast<unsigned long>(ysiz - yosiz), static_cast<unsigned>(xtosiz), static_cast<unsigned>(ytosiz),
            static_cast<unsigned long>(xtsiz), static_cast<unsigned long>(ytsiz), static_cast<unsigned long>(csiz),
            static_cast<unsigned long>(s[40]) + 1);
    // SIZ has to stay first in mainHeader_, because buildTileStream overwrites its fields at fixed
    // offsets.
    mainHeader_ = std::move(siz);

    // Rounded up, so a partial last column counts: width 1000 with tiles of 512 gives (1000 + 511)
    // / 512 = 2. The sum is made in 64 bits, as both terms may be close to INT_MAX.
    const int64_t across = (static_cast<int64_t>(width_) + tileWidth_ - 1) / tileWidth_;
    const int64_t down = (static_cast<int64_t>(height_) + tileHeight_ - 1) / tileHeight_;
    if (across * down > kMaxTiles) {
        error("code stream header: too many tiles (%lldx%lld)", static_cast<long long>(across),
              static_cast<long long>(down));
        return false;
    }
    tileCount_ = static_cast<int>(across * down);
    // One part per tile is assumed until a COD segment says otherwise.
    partsPerTile_ = 1;
    if (!allocTilePartTable())
        return false;

    // Behind the SOC marker (2 bytes), the SIZ marker (2 bytes) and the SIZ segment itself.
    uint64_t position = start + 4 + lsiz;
    uint64_t lastSegment = position;
    int tlmOrdinal = 0;
    std::vector<uint8_t> segment;
    while (position < limit) {
        lastSegment = position;
        uint8_t markerHead[4];
        if (position + 2 > limit) {
            error("code stream header segment read failed");
            return false;
        }
        // The marker is read alone before any length, because EOC has no length field and may be
        // the last two bytes of the stream.
        if (!readAt(position, markerHead, 2)) {
            error("code stream header segment read failed");
            return false;
        }
        const uint16_t marker = be16(markerHead);
        if (marker == kSOT || marker == kEOC)
            break;
        if (position + 4 > limit || !readAt(position + 2, markerHead + 2, 2)) {
            error("code stream header segment read failed");
            return false;
        }
        const uint16_t l = be16(markerHead + 2);
        // The length counts its own two bytes but not the marker, so the segment ends at position
        // + 2 + l and a value below 2 is impossible.
        if (l < 2 || position + 2 + l > limit) {
            error("code stream header segment read failed (marker %04X, length %u)", static_cast<unsigned>(marker),
                  static_cast<unsigned>(l));
            return false;
        }
        segment.assign(static_cast<size_t>(l) + 2, 0);
        std::memcpy(segment.data(), markerHead, 4);
        // A length of 2 means no payload, and so nothing more to read.
        if (l >= 3 && !readAt(position + 4, segment.data() + 4, static_cast<uint64_t>(l) - 2)) {
            error("code stream header segment read failed");
            return false;
        }
        const uint8_t* g = segment.data();
        bool keep = false;
        switch (marker) {
        case kCOD: {
            // A length of 12 guarantees 14 bytes with the marker, which is just what cod_ takes.
            // g[9] is the number of decomposition levels; its limit also keeps partsPerTile_
            // within 33.
            if (l < 12 || g[9] > kMaxDecompositionLevels) {
                error("invalid COD in code stream");
                return false;
            }
            std::memcpy(cod_, g, sizeof cod_);
            decompositionLevels_ = g[9];
            hasPrecincts_ = (g[4] & 1) != 0;
            std::memset(precincts_, 0, sizeof precincts_);
            if (hasPrecincts_) {
                // One precinct byte per resolution, the lowest resolution first: 5 levels need 6
                // bytes behind the 14 fixed ones.
                const size_t count = static_cast<size_t>(decompositionLevels_) + 1;
                if (14 + count > segment.size()) {
                    error("invalid COD in code stream");
                    return false;
                }
                std::memcpy(precincts_, g + 14, std::min(count, sizeof precincts_));
            }
            if (g[5] == 2) {
                // Resolution-major progression: one tile-part per resolution.
                partsPerTile_ = decompositionLevels_ + 1;
                if (!allocTilePartTable())
                    return false;
                tlmOrdinal = 0;
            }
            keep = true;
            break;
        }
        // Segments that apply to the coded data go into each single-tile stream unchanged.
        case kCOC:
        case kPLM:
        case kQCD:
        case kQCC:
        case kRGN:
        case kPOC:
        case kPPM:
            keep = true;
            break;
        // Not kept in mainHeader_, as its tile indices and lengths describe the whole code stream
        // and not the one-tile streams built from it.
        case kTLM: {
            if (l < 4) {
                error("JP2_TLM segment too short");
                return false;
            }
            const uint8_t stlm = g[5];
            const int st = (stlm >> 4) & 3;
            const int sp = (stlm >> 6) & 1;
            if (st == 3) {
                error("JP2_TLM invalid Stlm %02X", static_cast<unsigned>(stlm));
                return false;
            }
            // Each entry is a tile index of 0, 1 or 2 bytes and a length of 2 or 4. For Stlm 0x60,
            // st is 2 and sp is 1, so an entry takes 6 bytes.
            const int entrySize = st + 2 * sp + 2;
            const int entries = (l - 4) / entrySize;
            const uint8_t* e = g + 6;
            for (int i = 0; i < entries; ++i, e += entrySize) {
                // Without a stored index, the entry's place in the sequence is the tile index.
                int tile;
                if (st == 0)
                    tile = tlmOrdinal;
                else if (st == 1)
                    tile = e[0];
                else
                    tile = be16(e);
                // Counted across all TLM segments and before the skip of zero entries, so that
                // later entries keep their right tile number.
                ++tlmOrdinal;
                const uint32_t partLength = sp ? be32(e + st) : be16(e + st);
                if (tile >= tileCount_) {
                    error("JP2_TLM tile index %d invalid (numTiles %d)", tile, tileCount_);
                    return false;
                }
                // No tile-part is empty: a zero entry is one a writer left unfilled (an image
                // finished short of tiles), and the SOT walk finds what follows.
                if (partLength == 0)
                    continue;
                // An entry holds no position, only a length. The offset is the sum of the lengths
                // before it, so entries have to be taken in file order.
                if (!recordPart(tile, indexedLength_, partLength, "JP2_TLM tile parts exceeded"))
                    return false;
            }
            break;
        }
        case kCOM: {
            // Two bytes of registration value come before the text, hence the start at g + 6 and
            // the length l - 4.
            if (l >= 4) {
                const std::string text(reinterpret_cast<const char*>(g + 6), static_cast<size_t>(l) - 4);
                message("JP2 File comment: %s", text.c_str());
            }
            break;
        }
        default:
            break;
        }
        if (keep) {
            // These bytes are copied in front of every single tile, so their total is bounded
            // here, before the copy grows.
            if (mainHeader_.size() + segment.size() > kMaxMainHeader) {
                error("code stream main header too large");
                return false;
            }
            mainHeader_.insert(mainHeader_.end(), segment.begin(), segment.end());
        }
        position += 2 + static_cast<uint64_t>(l);
        lastSegment = position;
    }
    // Part offsets in the table count from here: the first SOT, or the point where the header ran
    // out.
    firstTilePart_ = lastSegment;
    return true;
}

// ---- The tile-part index ----

bool JP2::findTile(int col, int row)
{
    // Works on the code stream's own grid, not on that of the current level, because tile indices
    // in the file belong to full resolution. A tile not yet in the table is looked for by stepping
    // on from the last indexed part; each part passed on the way is recorded, so no stretch is
    // walked twice.
    const int across = streamTilesAcross();
    const int down = streamTilesDown();
    if (col < 0 || col >= across || row < 0 || row >= down) {
        error("tile %d,%d coordinates invalid (image %dx%d)", col, row, across, down);
        return false;
    }
    const int64_t index = col + static_cast<int64_t>(row) * across;
    // The grid comes from the image size and the table from the code-stream header, so the index
    // is checked against the table as well.
    if (index >= static_cast<int64_t>(partCounts_.size())) {
        error("tile %d,%d does not exist", col, row);
        return false;
    }
    const size_t first = static_cast<size_t>(index) * static_cast<size_t>(partsPerTile_);
    if (partCounts_[static_cast<size_t>(index)] == partsPerTile_) {
        // A full set of parts whose lengths add up to 0 is not accepted as indexed.
        uint64_t sum = 0;
        for (int k = 0; k < partsPerTile_; ++k)
            sum += parts_[first + static_cast<size_t>(k)].length;
        if (sum != 0)
            return true;
    }
    const uint64_t tableTiles = partCounts_.size();
    // With the first part at 200 and parts of 1000 and 800 bytes, SOT is read at 200, 1200 and
    // 2000. The walk ends where EOC starts.
    while (firstTilePart_ + indexedLength_ < codeStreamEnd_) {
        const uint64_t position = firstTilePart_ + indexedLength_;
        uint8_t sot[12];
        if (!readAt(position, sot, sizeof sot))
            return false;
        if (be16(sot) != kSOT) {
            error("invalid stream; SOT expected at %lu", static_cast<unsigned long>(position));
            return false;
        }
        const uint16_t isot = be16(sot + 4);
        const uint32_t psot = be32(sot + 6);
        const int tpsot = sot[10];
        if (isot >= tableTiles) {
            error("tile-part of tile %u beyond the tile count (%d) at %lu", static_cast<unsigned>(isot),
                  static_cast<int>(tableTiles), static_cast<unsigned long>(position));
            return false;
        }
        const int count = partCounts_[isot];
        // Parts of different tiles may alternate, but those of one tile must arrive as 0, 1, 2 and
        // so on, since a part's slot in the table is simply the tile's current count.
        if (tpsot != count) {
            error("Tile %d Part %d Unexpected!  Currently %d", isot, tpsot, count);
            return false;
        }
        // Psot counts from the first byte of the SOT marker to the end of the part, so adding it
        // to indexedLength_ leads to the next SOT.
        if (!recordPart(isot, indexedLength_, psot, nullptr))
            return false;
        // Stops as soon as the wanted tile is complete and leaves the rest of the file for later
        // calls.
        if (isot == index && partCounts_[isot] == partsPerTile_)
            return true;
    }
    error("tile %d,%d does not exist", col, row);
    return false;
}

// Adds up the parts of one tile and checks each against the code stream, because table entries
// come straight from the file. A tile that is not fully indexed returns false without a message,
// so findTile has to run first.
bool JP2::tileLength(int index, uint64_t& length)
{
    length = 0;
    if (index < 0 || static_cast<size_t>(index) >= partCounts_.size()) {
        error("getTileLen: index %d invalid (numTiles %d)", index, tileCount_);
        return false;
    }
    if (partCounts_[static_cast<size_t>(index)] != partsPerTile_)
        return false;
    // Every part must lie inside the code stream and hold at least its SOT segment and SOD.
    const uint64_t room = codeStreamEnd_ + 2 > firstTilePart_ ? codeStreamEnd_ + 2 - firstTilePart_ : 0;
    const size_t first = static_cast<size_t>(index) * static_cast<size_t>(partsPerTile_);
    for (int k = 0; k < partsPerTile_; ++k) {
        const TilePart& part = parts_[first + static_cast<size_t>(k)];
        // Compared by subtraction, so that a huge offset plus length cannot wrap and pass. The
        // minimum length also means that buildTileStream can write to the tile index bytes of each
        // part.
        if (part.length < kMinTilePart || part.offset > room || part.length > room - part.offset) {
            error("tile %d part %d invalid (offset %llu, length %lu)", index, k,
                  static_cast<unsigned long long>(part.offset), static_cast<unsigned long>(part.length));
            return false;
        }
        length += part.length;
    }
    // The 4 is SOC plus EOC. Callers return the total as an int, so a tile that would not fit one
    // is refused here.
    if (length + mainHeader_.size() + 4 > static_cast<uint64_t>(INT_MAX)) {
        error("tile %d too large (%llu bytes)", index, static_cast<unsigned long long>(length));
        return false;
    }
    return true;
}

int JP2::getTileLen(int index)
{
    uint64_t length = 0;
    return tileLength(index, length) ? static_cast<int>(length) : 0;
}

// ---- Single-tile code streams ----

int JP2::getTileStreamLength(int col, int row)
{
    // The order matters: findTile fills the table that tileLength reads. Region mode and reduced
    // levels are refused, as readTile refuses them too.
    if (roi_ || levelReduction_ > 0 || !openForInput_ || !findTile(col, row))
        return -1;
    uint64_t length = 0;
    if (!tileLength(col + row * streamTilesAcross(), length))
        return -1;
    return static_cast<int>(length + mainHeader_.size() + 4);
}

// Lays out SOC, the main header with a changed SIZ, the tile's parts and EOC. The tile must have
// been indexed by findTile. On success, length is the number of bytes written.
bool JP2::buildTileStream(int col, int row, uint8_t* buffer, int64_t size, int64_t& length)
{
    const int index = col + row * streamTilesAcross();
    uint64_t tileBytes = 0;
    if (!tileLength(index, tileBytes))
        return false;
    length = static_cast<int64_t>(tileBytes + mainHeader_.size() + 4);
    const int w = streamTileWidth(col);
    const int h = streamTileHeight(row);
    // Checked before the first byte is written, so a buffer that is too small stays untouched.
    if (size < length) {
        error("tile %d,%d too large for buffer (%d > %d)", col, row, static_cast<int>(length), static_cast<int>(size));
        return false;
    }
    buffer[0] = 0xFF;
    buffer[1] = 0x4F;
    std::memcpy(buffer + 2, mainHeader_.data(), mainHeader_.size());
    // The tile alone: its own area of the reference grid.
    uint8_t* siz = buffer + 2;
    // The tile keeps its real place on the grid instead of moving to 0,0, because the coded data
    // is partitioned by absolute coordinates. For column 2 of 512-wide tiles, 276 wide at the
    // right edge, x0 is 1024 and the image's right end becomes 1300.
    const uint32_t x0 = static_cast<uint32_t>(col) * static_cast<uint32_t>(tileWidth_);
    const uint32_t y0 = static_cast<uint32_t>(row) * static_cast<uint32_t>(tileHeight_);
    put32(siz + 6, x0 + static_cast<uint32_t>(w));
    put32(siz + 10, y0 + static_cast<uint32_t>(h));
    put32(siz + 14, x0);
    put32(siz + 18, y0);
    // The tile grid starts at the tile as well, which leaves exactly one tile in the new stream.
    put32(siz + 30, x0);
    put32(siz + 34, y0);

    // readTilePartData: each part whole, its tile index 0.
    uint8_t* at = buffer + 2 + mainHeader_.size();
    const size_t first = static_cast<size_t>(index) * static_cast<size_t>(partsPerTile_);
    for (int k = 0; k < partsPerTile_; ++k) {
        const TilePart& part = parts_[first + static_cast<size_t>(k)];
        if (!readAt(firstTilePart_ + part.offset, at, part.length))
            return false;
        // Bytes 4 and 5 of SOT are the tile index. The changed SIZ describes a one-tile grid, so
        // the original index would lie outside it.
        at[4] = 0;
        at[5] = 0;
        at += part.length;
    }
    at[0] = 0xFF;
    at[1] = 0xD9;
    return true;
}

int JP2::readTile(int col, int row, uint8_t* buffer, int size)
{
    if (roi_) {
        error("raw tile not accessible in read ROI mode");
        return -1;
    }
    if (levelReduction_ > 0) {
        // The stored code stream is the full-resolution tile's, not this level's.
        error("raw tile not accessible at resolution level %d", levelReduction_);
        return -1;
    }
    if (!openForInput_) {
        error("read attempted but file not open for input");
        return -1;
    }
    // A null buffer returns -1 without a message. The capacity is checked in buildTileStream.
    if (!buffer || !findTile(col, row))
        return -1;
    int64_t length = 0;
    if (!buildTileStream(col, row, buffer, size, length))
        return -1;
    return static_cast<int>(length);
}

int JP2::decompressTileRange(int c0, int r0, int c1, int r1, uint8_t* buffer, int64_t size, int& width,
                             int& height)
{
    // Cleared first, so that a refused call leaves 0 x 0 behind.
    width = height = 0;
    if (!roi_ || !buffer)
        return -1;
    if (c0 < 0 || r0 < 0 || c1 < c0 || r1 < r0 || c1 >= getTilesAcross() || r1 >= getTilesDown()) {
        error("tiles %d,%d to %d,%d invalid (image %dx%d)", c0, r0, c1, r1, getTilesAcross(), getTilesDown());
        return -1;
    }
    const int r = roi_->readTiles(c0, r0, c1, r1, buffer, size, width, height);
    if (r > 0) {
        // Both ends of the range are included: columns 2 to 4 in one row add three tiles but a
        // single pass.
        statistics_.tiles += static_cast<uint64_t>(c1 - c0 + 1) * static_cast<uint64_t>(r1 - r0 + 1);
        ++statistics_.passes;
        statistics_.pixels += static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    }
    return r;
}

// The number is not stored in this object; outside region mode the call has no effect.
void JP2::setRegionThreads(int threads)
{
    if (roi_)
        roi_->setThreads(threads);
}

// Region mode leaves the work to the reader. Otherwise the tile's stream is built in memory and
// given to the engine, straight into buffer or through a temporary one when the width is not a
// multiple of 64. The statistics count successful decodes only.
int JP2::decompressTile(int col, int row, uint8_t* buffer, int size)
{
    if (!buffer)
        return -1;
    if (roi_) {
        if (col < 0 || row < 0 || col >= getTilesAcross() || row >= getTilesDown()) {
            error("tile %d,%d coordinates invalid (image %dx%d)", col, row, getTilesAcross(), getTilesDown());
            return -1;
        }
        const int r = roi_->readTile(col, row, buffer, size);
        if (r > 0) {
            ++statistics_.tiles;
            ++statistics_.passes;
            statistics_.pixels += static_cast<uint64_t>(clippedTileWidth(col)) * clippedTileHeight(row);
        }
        return r;
    }
    if (!openForInput_) {
        error("read attempted but file not open for input");
        return -1;
    }
    if (!ensureEngine() || !engine())
        return -1;
    // Checked here against the grid of the current level; findTile then checks the same column and
    // row against the code stream's grid.
    if (col < 0 || row < 0 || col >= getTilesAcross() || row >= getTilesDown()) {
        error("tile %d,%d coordinates invalid (image %dx%d)", col, row, getTilesAcross(), getTilesDown());
        return -1;
    }
    if (!findTile(col, row))
        return -1;
    uint64_t tileBytes = 0;
    // Called ahead of buildTileStream to learn the size of the allocation. Its limit also keeps
    // streamLength within an int.
    if (!tileLength(col + row * streamTilesAcross(), tileBytes))
        return -1;
    const int64_t streamLength = static_cast<int64_t>(tileBytes + mainHeader_.size() + 4);
    std::unique_ptr<uint8_t[]> stream(new (std::nothrow) uint8_t[static_cast<size_t>(streamLength)]);
    if (!stream) {
        error("tile %d,%d raw buffer allocation failed (%d)", col, row, static_cast<int>(streamLength));
        return -1;
    }
    int64_t built = 0;
    if (!buildTileStream(col, row, stream.get(), streamLength, built) || built < 1)
        return -1;
    // Branches off before the size checks below, since the reduced path makes its own.
    if (levelReduction_ > 0)
        return decodeReducedTile(col, row, stream.get(), built, buffer, size);
    const int w = clippedTileWidth(col);
    const int h = clippedTileHeight(row);

    // Three components of 8 bits give 3 bytes, one gives 1; three of 16 bits give 6 and are
    // refused.
    const int p = components_ * bitsPerComponent_ / 8;
    if (p < 1 || p > 3) {
        error("tile %d,%d has %d bytes per pixel, at most 3 are decoded", col, row, p);
        return -1;
    }
    const int64_t packed = static_cast<int64_t>(w) * h * p;
    // A size of 0 or less means that the caller named no capacity, so the check is skipped.
    if (size > 0 && packed > size) {
        error("tile %d,%d too large for buffer (%d > %d)", col, row, static_cast<int>(packed), size);
        return -1;
    }
    if (w % 64 == 0) {
        const int r = engine()->decompress(buffer, stream.get(), w, h, static_cast<int>(built));
        // A count above the packed size would mean that the rows are not laid out as the caller
        // expects.
        if (r <= 0 || r > packed) {
            error("tile %d,%d decompression failed (%d, %dx%d)", col, row, r, w, h);
            return -1;
        }
        ++statistics_.tiles;
        ++statistics_.passes;
        statistics_.pixels += static_cast<uint64_t>(w) * h;
        return r;
    }
    // Decoded through rows a multiple of 64 pixels wide, then packed at the clipped width.
    const int64_t rounded = (static_cast<int64_t>(w) + 63) / 64 * 64;
    // A width of 276 is rounded up to 320. Three bytes per pixel are reserved whatever p is.
    const int64_t tempBytes = rounded * 3 * h;
    std::unique_ptr<uint8_t[]> temp(new (std::nothrow) uint8_t[static_cast<size_t>(tempBytes)]);
    if (!temp) {
        error("tile %d,%d allocation failed (%d, %dx%d)", col, row, static_cast<int>(tempBytes),
              static_cast<int>(rounded), h);
        return -1;
    }
    const int r = engine()->decompress(temp.get(), stream.get(), w, h, static_cast<int>(built));
    // The row width actually produced is worked back from the byte count: 491520 bytes for 512
    // rows of 3-byte pixels are 320 per row. The copy below steps by this value and takes w pixels
    // from each row, so anything narrower than w is refused.
    const int64_t rowPixels = r > 0 ? r / (static_cast<int64_t>(h) * p) : 0;
    if (r <= 0 || r > tempBytes || rowPixels < w) {
        error("tile %d,%d decompression failed (%d, %dx%d)", col, row, r, w, h);
        return -1;
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(buffer + static_cast<size_t>(y) * static_cast<size_t>(w) * static_cast<size_t>(p),
                    temp.get() + static_cast<size_t>(y) * static_cast<size_t>(rowPixels) * static_cast<size_t>(p),
                    static_cast<size_t>(w) * static_cast<size_t>(p));
    ++statistics_.tiles;
    ++statistics_.passes;
    statistics_.pixels += static_cast<uint64_t>(w) * h;
    return r;
}

int JP2::decodeReducedTile(int col, int row, const uint8_t* stream, int64_t length, uint8_t* buffer, int size)
{
    // The level's part of the tile, as the level's grid clips it, and what the decoder gives:
    // the tile's own area at the level, which at the right and bottom edges may reach one
    // pixel further than the level (whose size is rounded down).
    const int w = clippedTileWidth(col);
    const int h = clippedTileHeight(row);
    const int p = components_ * bitsPerComponent_ / 8;
    const int64_t packed = static_cast<int64_t>(w) * h * p;
    if (size > 0 && packed > size) {
        error("tile %d,%d too large for buffer (%d > %d)", col, row, static_cast<int>(packed), size);
        return -1;
    }
    // The tile's own area at the level (its origin divides by the scale).
    const int64_t scale = int64_t(1) << levelReduction_;
    // Rounded up, while the level's own size is rounded down. An image 1301 wide at level 1 is 650
    // wide; its third tile of 512 has 277 columns, which decode to 139, but only 650 - 512 = 138
    // belong to the level.
    const int fullWidth = static_cast<int>((streamTileWidth(col) + scale - 1) / scale);
    const int fullHeight = static_cast<int>((streamTileHeight(row) + scale - 1) / scale);
    // One extra pixel per side is all that the rounding can explain; any other difference means
    // that the tile and the level's grid do not match.
    if (fullWidth < w || fullHeight < h || fullWidth > w + 1 || fullHeight > h + 1) {
        error("tile %d,%d does not lie on level %d", col, row, levelReduction_);
        return -1;
    }
    // Without an extra column or row, the decoder writes straight into the caller's buffer and no
    // copy is needed.
    const bool direct = fullWidth == w && fullHeight == h;
    const int64_t fullBytes = static_cast<int64_t>(fullWidth) * fullHeight * p;
    std::unique_ptr<uint8_t[]> temp(direct ? nullptr : new (std::nothrow) uint8_t[static_cast<size_t>(fullBytes)]);
    if (!direct && !temp) {
        error("tile %d,%d allocation failed (%d, %dx%d)", col, row, static_cast<int>(fullBytes), fullWidth,
              fullHeight);
        return -1;
    }
    int dw = 0;
    int dh = 0;
    const int r = engine()->decompressReduced(direct ? buffer : temp.get(), static_cast<size_t>(fullBytes), stream,
                                              static_cast<int>(length), levelReduction_, dw, dh);
    // The size must match exactly, because the row copy below steps through the temporary buffer
    // by dw.
    if (r <= 0 || dw != fullWidth || dh != fullHeight || static_cast<int64_t>(r) != fullBytes) {
        error("tile %d,%d decompression failed at level %d (%d, %dx%d)", col, row, levelReduction_, r, w, h);
        return -1;
    }
    // Leaves out the extra column and row, so the caller gets rows packed at w.
    if (!direct)
        for (int y = 0; y < h; ++y)
            std::memcpy(buffer + static_cast<size_t>(y) * static_cast<size_t>(w) * static_cast<size_t>(p),
                        temp.get() + static_cast<size_t>(y) * static_cast<size_t>(dw) * static_cast<size_t>(p),
                        static_cast<size_t>(w) * static_cast<size_t>(p));
    ++statistics_.tiles;
    ++statistics_.passes;
    // The statistics count what was decoded, extra column and row included, whereas the return
    // value counts the clipped pixels handed over.
    statistics_.pixels += static_cast<uint64_t>(dw) * dh;
    return static_cast<int>(packed);
}

// ---- Image selection ----

bool JP2::nextImage()
{
    if (!openForInput_) {
        // No tile has been written to the pending image yet, so there is nothing to finish and it
        // simply stays pending.
        if (!imageInProgress_)
            return true;
        if (!finishImage())
            return false;
        // The finished image's data goes only after finishImage has succeeded; on failure the
        // image stays in progress.
        freeImageData();
        init();
        ++imagesWritten_;
        ++imageIndex_;
        imageInProgress_ = false;
        imagePending_ = true;
        return true;
    }
    if (nextImagePosition_ == 0)
        return false;
    // Saved before the per-image state is reset.
    const uint64_t next = nextImagePosition_;
    freeImageData();
    init();
    // imageIndex_ is read after freeImageData() and init(), so both must leave it alone or the
    // numbering breaks.
    return readImage(imageIndex_ + 1, next);
}

bool JP2::setImage(int n)
{
    if (!openForInput_) {
        error("setImage called for output file");
        return false;
    }
    if (n < 0) {
        error("setImage: image %d invalid", n);
        return false;
    }
    // Only the position of the next image is kept, so going back means starting again from image 0
    // and walking forward.
    if (n < imageIndex_) {
        freeImageData();
        init();
        if (!readImage(0, firstImagePosition_))
            return false;
        // Region mode belongs to image 0.
        roiModeSwitch();
    }
    if (roi_) {
        // In region mode n is a resolution level: with 5 decomposition levels, 0 to 5 are valid,
        // up to the reader's own limit.
        if (n > decompositionLevels_ || n > dKDUReadROI::kMaxLevel) {
            error("setImage: level %d invalid (%d levels)", n, decompositionLevels_ + 1);
            return false;
        }
        levelReduction_ = n;
        roi_->setLevel(n);
        return true;
    }
    // Images are passed one by one, each having its headers read. Past the last one, nextImage
    // fails before it resets anything, so the last image stays current and false is returned.
    while (imageIndex_ < n) {
        if (!nextImage())
            return false;
    }
    return true;
}

bool JP2::setLevelReduction(int n)
{
    if (!openForInput_) {
        error("setLevelReduction called for output file");
        return false;
    }
    // All checks come before levelReduction_ is assigned, so a refused level leaves the current
    // one in force.
    if (n < 0 || n > decompositionLevels_ || n > dKDUReadROI::kMaxLevel) {
        error("resolution level %d invalid (%d levels)", n, decompositionLevels_ + 1);
        return false;
    }
    if (roi_) {
        levelReduction_ = n;
        roi_->setLevel(n);
        return true;
    }
    if (!levelReductionPossible(n)) {
        error("resolution level %d not readable (tiles %dx%d, engine %d)", n, tileWidth_, tileHeight_,
              engineIndex());
        return false;
    }
    levelReduction_ = n;
    return true;
}

bool JP2::levelReductionPossible(int n)
{
    if (!openForInput_ || n < 0 || n > decompositionLevels_ || n > dKDUReadROI::kMaxLevel)
        return false;
    if (roi_ || n == 0)
        return true;
    const int64_t scale = int64_t(1) << n;
    // Tiles of 512 divide evenly at level 2 (scale 4) into 128; tiles of 500 at level 3 (scale 8)
    // do not and are refused. The shifts make sure that the level still has at least one pixel
    // each way.
    if (!gridAtOrigin_ || tileWidth_ % scale != 0 || tileHeight_ % scale != 0 || (width_ >> n) < 1 ||
        (height_ >> n) < 1)
        return false;
    // Comes last, so an engine is asked for only once the geometry allows the level.
    return ensureEngine() && engine() && engine()->decodesReduced();
}

// ---- Region mode ----

bool JP2::roiModeSwitch()
{
    // Only an image stored as a single tile with both sides above 2000 qualifies. Each return of
    // false leaves the object's tile size and count as they were.
    if (tileCount_ != 1 || width_ <= 2000 || height_ <= 2000)
        return false;
    auto reader = std::make_unique<dKDUReadROI>();
    // The reader gets this object as its context, and roi_ keeps it within the object's lifetime.
    // The hooks are set before open so that its failures are reported too.
    reader->setMessageHook(this, &JP2::engineMessage);
    reader->setErrorHook(this, &JP2::engineError);
    if (!reader->open(path_.c_str())) {
        // The tile stays readable as the single tile it is.
        error("'%s' file open failed in ROIModeSwitch", path_.c_str());
        return false;
    }
    int tw = reader->getTileWidth();
    int th = reader->getTileHeight();
    if (hasPrecincts_) {
        // The entry at index decompositionLevels_ belongs to full resolution. The low four bits
        // are the exponent of the width, the high four that of the height: 0x88 gives 256 x 256.
        const uint8_t sizes = precincts_[std::min(decompositionLevels_, static_cast<int>(sizeof precincts_) - 1)];
        const int pw = 1 << (sizes & 0x0F);
        const int ph = 1 << (sizes >> 4);
        // If either side is below the minimum, both fall back to the reader's own tile size.
        if (pw >= kMinVirtualTile && ph >= kMinVirtualTile) {
            tw = pw;
            th = ph;
            reader->setTileWidth(tw);
            reader->setTileHeight(th);
        }
    }
    // From here on the tile size and count describe virtual tiles, while the tile-part table still
    // holds the one stored tile. The new sides are set before the count, which is taken from the
    // new grid and clamped to an int.
    roi_ = std::move(reader);
    tileWidth_ = tw;
    tileHeight_ = th;
    tileCount_ = static_cast<int>(
        std::min<int64_t>(static_cast<int64_t>(getTilesAcross()) * getTilesDown(), INT_MAX));
    message("ROIModeSwitch: Single tile image converted to #tiles=%d  tileDims=(%dx%d)\n", tileCount_, tileWidth_,
            tileHeight_);
    return true;
}
