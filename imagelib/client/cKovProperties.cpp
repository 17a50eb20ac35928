// Read-only properties of the client's image (sizes, levels, layers, seams, compression, server),
// its identifier, the thumbnail, macro and label pictures in their displayed form, the small view
// helpers with which a picture of part of the image is rendered, and the map of cached tiles.
//
// Without an image every property answers its "none" value: null, 0 or false.
#include "client/cKov.h"

#include "client/cImageFileCache.h"
#include "codec/CompressionTypes.h"
#include "color/dColorManage.h"
#include "file/cImageFile.h"
#include "pixel/PixelTransform.h"
#include "pixel/Resample.h"
#include "remote/cRemoteConnection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The odd orientation codes (1, 3, 5, 7) are the ones that exchange x and y in orientRect, so the
// width and height getters below swap their answers on this test.
bool isOdd(int code) { return (code & 1) != 0; }

// Pictures are never made larger than this on a side.
constexpr int kMaxPictureSide = 32768;

// Feeds the four bytes of a 32-bit value, most significant first.
uint64_t hashWord(uint32_t value)
{
    // Base 257 is larger than any byte value, so within one word different byte sequences give
    // different results: 0x0102 becomes 1 * 257 + 2 = 259. Four bytes can reach slightly past 32
    // bits, hence the 64-bit accumulator.
    uint64_t a = 0;
    for (int shift = 24; shift >= 0; shift -= 8)
        a = a * 257 + ((value >> shift) & 0xFF);
    return a;
}

// A picture given as W x H RGB, brought to w x h (0: W, and the height that keeps the aspect).
bool pictureSize(int pictureWidth, int pictureHeight, int& width, int& height)
{
    // width and height are both request and result. Callers pass local copies, so that a refused
    // size leaves their own arguments untouched.
    if (pictureWidth <= 0 || pictureHeight <= 0 || width < 0 || height < 0)
        return false;
    if (width == 0)
        width = pictureWidth;
    // Rounded up, so a very flat picture keeps at least one row. A 200 x 75 picture asked for at
    // width 50 gives (50 * 75 + 199) / 200 = 19 rows. The product is formed in 64 bits because it
    // can exceed an int.
    if (height == 0)
        height = static_cast<int>((static_cast<int64_t>(width) * pictureHeight + pictureWidth - 1) / pictureWidth);
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide;
}

// A new w x h copy of a W x H RGB picture, resampled when the sizes differ.
std::unique_ptr<uint8_t[]> sizedCopy(const uint8_t* source, int sourceWidth, int sourceHeight, int width, int height)
{
    // The non-throwing new turns a failed allocation into a null result, which callers report as
    // false. The cast comes first so that the whole product is computed as size_t.
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[static_cast<size_t>(width) * height * 3]);
    if (!out)
        return nullptr;
    if (width == sourceWidth && height == sourceHeight)
        std::memcpy(out.get(), source, static_cast<size_t>(width) * height * 3);
    else
        scaleRect(out.get(), static_cast<ptrdiff_t>(width) * 3, 0, 0, width, height, source,
                  static_cast<ptrdiff_t>(sourceWidth) * 3, 0, 0, sourceWidth, sourceHeight);
    return out;
}

// Turns an RGB picture by an orientation code; width and height follow (exchanged for odd codes).
bool turnPicture(std::unique_ptr<uint8_t[]>& pixels, int& width, int& height, int code)
{
    // Code 0 and codes outside 1 to 7 mean "leave as it is" and count as success, so callers can
    // pass their orientation without testing it.
    if (code <= 0 || code > 7)
        return true;
    // A turn keeps the number of pixels, so the size computed before width and height are
    // exchanged also fits the turned picture.
    std::unique_ptr<uint8_t[]> turned(new (std::nothrow) uint8_t[static_cast<size_t>(width) * height * 3]);
    if (!turned)
        return false;
    if (!transformImage(turned.get(), width, height, pixels.get(), code, 3))
        return false;
    // The caller's buffer is replaced only after the transform succeeded; on failure it still
    // holds the unturned pixels.
    pixels = std::move(turned);
    return true;
}

// A rectangle (x, y, w, h) of a picture of fw x fh in stored orientation, in display orientation.
void orientRect(int code, int fw, int fh, int& x, int& y, int& w, int& h)
{
    // Maps corner points, not pixel indexes, so a mirrored coordinate is fh - py without a further
    // - 1. fw and fh are the full size before turning.
    auto map = [&](int px, int py, int& dx, int& dy) {
        switch (code) {
        case 1: dx = fh - py; dy = px; break;
        case 2: dx = fw - px; dy = fh - py; break;
        case 3: dx = py; dy = fw - px; break;
        case 4: dx = px; dy = fh - py; break;
        case 5: dx = fh - py; dy = fw - px; break;
        case 6: dx = fw - px; dy = py; break;
        case 7: dx = py; dy = px; break;
        default: dx = px; dy = py; break;
        }
    };
    // Two opposite corners are mapped and then sorted, since a mirrored axis reverses their order.
    // With code 1, fw 100, fh 50, the rectangle (10, 5, 20, 10) has corners that go to (45, 10)
    // and (35, 30), which gives (35, 10, 10, 20).
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    map(x, y, x0, y0);
    map(x + w, y + h, x1, y1);
    x = std::min(x0, x1);
    y = std::min(y0, y1);
    w = std::abs(x1 - x0);
    h = std::abs(y1 - y0);
}

// The orientation that undoes `code`: the quarter turns swap, the flips undo themselves.
int inverseOrientation(int code) { return code == 1 ? 3 : code == 3 ? 1 : code; }

} // namespace

// The pointer refers to the connection's own string, so it must not be freed and must not be kept
// beyond the connection or a change of its host.
const char* cKov::GetQuenmarName() const { return connection ? connection->host.c_str() : nullptr; }

int cKov::GetQuenmarPort() const { return connection ? connection->port : 0; }

int cKov::GetQuenmarVersion() const
{
    // Major and minor share one number: 12 and 3 give 12003. Versions compare correctly as
    // integers as long as the minor part stays below 1000.
    return connection ? connection->versionMajor * 1000 + connection->versionMinor : 0;
}

float cKov::GetImageSize() const
{
    if (!imageFile || imageFile->width <= 0 || imageFile->height <= 0)
        return 0.0f;
    // The size of the whole file is scaled by the share of its area that the region covers: a
    // region of half the width and half the height answers a quarter. GetImageFileSize scales in
    // the same way.
    return imageFile->imageSize * (static_cast<float>(regionWidth) / imageFile->width) *
           (static_cast<float>(regionHeight) / imageFile->height);
}

float cKov::GetImageFileSize() const
{
    if (!imageFile || imageFile->width <= 0 || imageFile->height <= 0)
        return 0.0f;
    return imageFile->fileSize * (static_cast<float>(regionWidth) / imageFile->width) *
           (static_cast<float>(regionHeight) / imageFile->height);
}

float cKov::GetImageCompRatio() const
{
    // Written as a negated comparison so that a NaN file size is refused together with zero and
    // negative ones.
    if (!imageFile || !(imageFile->fileSize > 0.0f))
        return 0.0f;
    // The ratio uses the unscaled sizes; the region's share would cancel out anyway.
    return imageFile->imageSize / imageFile->fileSize;
}

const char* cKov::GetImageTitle() const { return imageFile ? imageFile->title.c_str() : nullptr; }

const char* cKov::GetImageDescription() const { return imageFile ? imageFile->description.c_str() : nullptr; }

const char* cKov::GetImageCompCodec() const { return imageFile ? imageFile->compCodec.c_str() : nullptr; }

int cKov::GetTileWidth() const
{
    // An image in memory is one tile: its strips arrive in no fixed grid.
    if (memoryStream)
        return memoryStream->width();
    if (!imageFile)
        return 0;
    // levelEntry can answer a negative value when there is no such entry; the limit then falls
    // back to entry 0 instead of indexing before the array.
    const cImageLevel& level = imageFile->levels[static_cast<size_t>(std::max(imageFile->levelEntry(0, 0), 0))];
    // An untiled base level of an image that is not fused answers 0 here, while GetTileHeight
    // answers the region height for the same level. Callers must allow for a zero width.
    return level.untiled && !imageFile->isFused ? 0 : level.tileWidth;
}

int cKov::GetTileHeight() const
{
    if (memoryStream)
        return memoryStream->height();
    if (!imageFile)
        return 0;
    const cImageLevel& level = imageFile->levels[static_cast<size_t>(std::max(imageFile->levelEntry(0, 0), 0))];
    return level.untiled && !imageFile->isFused ? regionHeight.load() : level.tileHeight;
}

int cKov::GetLayers() const { return imageFile ? imageFile->layerCount : 0; }

// Differs from GetLayers in that an open image has at least one layer here, even when its layer
// count is 0.
int cKov::GetDefaultLayerCount() const { return imageFile ? std::max(1, imageFile->layerCount) : 0; }

namespace {
bool validLayer(const cImageFile* file, int i)
{
    // Tests the index against both the file's count and the array capacity, so a count above
    // kMaxLayers cannot lead past the arrays. The null test comes first, which lets callers use
    // the file right after a true answer.
    return file && i >= 0 && i < file->layerCount && i < cImageFile::kMaxLayers;
}
} // namespace

int cKov::GetLayerZ(int i) const { return validLayer(imageFile, i) ? imageFile->layers[static_cast<size_t>(i)].zoff : 0; }

int cKov::GetLayerDepth(int i) const { return validLayer(imageFile, i) ? imageFile->layers[static_cast<size_t>(i)].depth : 0; }

double cKov::GetLayerFocus(int i) const
{
    if (!validLayer(imageFile, i) || focusCentre == 0.0)
        return 0.0;
    // Focus is the layer's offset relative to focusCentre: with a centre of 100, a layer at 120
    // answers 0.2 and a layer at 100 answers 0. A centre of 0 was excluded above because it is the
    // divisor.
    return imageFile->layers[static_cast<size_t>(i)].zoff / focusCentre - 1.0;
}

int cKov::GetLayerLevels(int i) const
{
    if (!validLayer(imageFile, i))
        return 0;
    if (imageFile->isFused) {
        // A fused image takes its levels from its reference member, so the question is passed on
        // to that member's client. An index outside the member array or a member without a client
        // answers 0.
        const int reference = imageFile->referenceMember;
        if (reference < 0 || reference >= cImageFile::kMaxFusedMembers)
            return 0;
        const cKov* member = imageFile->fusedMembers[static_cast<size_t>(reference)].client;
        return member ? member->GetLayerLevels(i) : 0;
    }
    // This is the index of the last level, not the number of levels: a layer with 4 levels answers
    // 3.
    return imageFile->levelsPerLayer[static_cast<size_t>(i)] - 1;
}

// The width (or height) of level k of layer i: the extent of the level entries of that zoom,
// which a level split over several entries spans together, scaled to the image region.
namespace {
int levelExtent(const cImageFile& file, int i, int k, bool horizontal, int regionExtent)
{
    if (i < 0 || i >= file.layerCount || i >= cImageFile::kMaxLayers)
        return 0;
    const int count = file.levelsPerLayer[static_cast<size_t>(i)];
    // k may equal count on purpose: one past the last level stands for the thumbnail.
    if (k < 0 || k > count)
        return 0;
    // The thumbnail's size is returned as stored, without the scaling to the region that the other
    // levels get at the end. With no thumbnail present, index count goes through the ordinary
    // entry lookup instead.
    if (k == count && file.thumbnail.isPresent())
        return horizontal ? file.thumbnail.width : file.thumbnail.height;
    const int e = file.levelEntry(i, k);
    if (e < 0 || e >= cImageFile::kMaxLevelEntries)
        return 0;
    const cImageLevel& base = file.levels[static_cast<size_t>(e)];
    // The extent is measured from the offset of the first entry and the largest one wins. Two
    // entries of equal zoom, at xoff 0 with width 1000 and at xoff 1000 with width 800, give 1800.
    // The sum is kept in 64 bits.
    int64_t m = 0;
    for (int kk = k; kk < file.layers[0].levelCount; ++kk) {
        const int e2 = file.levelEntry(i, kk);
        if (e2 < 0 || e2 >= cImageFile::kMaxLevelEntries)
            continue;
        const cImageLevel& level = file.levels[static_cast<size_t>(e2)];
        // An entry with another zoom belongs to a different level. The loop goes on rather than
        // stopping, since it does not depend on equal zooms being neighbours.
        if (level.zoom != base.zoom)
            continue;
        const int64_t extent = horizontal ? static_cast<int64_t>(level.xoff) + level.width - base.xoff
                                          : static_cast<int64_t>(level.yoff) + level.height - base.yoff;
        m = std::max(m, extent);
    }
    const int full = horizontal ? file.width : file.height;
    if (full <= 0)
        return 0;
    // Multiplied before dividing, in double, then cut to whole pixels: an extent of 500 with a
    // region of 3000 in a file 4000 wide gives 375.
    return static_cast<int>(std::trunc(static_cast<double>(m) * regionExtent / full));
}
} // namespace

int cKov::GetLayerLevelWidth(int i, int k) const
{
    return imageFile ? levelExtent(*imageFile, i, k, true, regionWidth) : 0;
}

int cKov::GetLayerLevelHeight(int i, int k) const
{
    return imageFile ? levelExtent(*imageFile, i, k, false, regionHeight) : 0;
}

int cKov::GetLevelWidth(int k) const
{
    // A true answer of isFused() is taken to mean that imageFile exists, as it is used below
    // without a null test. GetLevelHeight relies on the same.
    if (isFused()) {
        const int reference = imageFile->referenceMember;
        const cKov* member = reference >= 0 && reference < cImageFile::kMaxFusedMembers
                                 ? imageFile->fusedMembers[static_cast<size_t>(reference)].client
                                 : nullptr;
        return member ? member->GetLevelWidth(k) : 0;
    }
    return GetLayerLevelWidth(0, k);
}

int cKov::GetLevelHeight(int k) const
{
    if (isFused()) {
        const int reference = imageFile->referenceMember;
        const cKov* member = reference >= 0 && reference < cImageFile::kMaxFusedMembers
                                 ? imageFile->fusedMembers[static_cast<size_t>(reference)].client
                                 : nullptr;
        return member ? member->GetLevelHeight(k) : 0;
    }
    return GetLayerLevelHeight(0, k);
}

double cKov::GetLayerLevelZoom(int i, int k) const
{
    if (!validLayer(imageFile, i))
        return 0.0;
    const int count = imageFile->levelsPerLayer[static_cast<size_t>(i)];
    if (k < 0 || k > count)
        return 0.0;
    // Same convention as in levelExtent: index count names the thumbnail, so level sizes and zooms
    // can be walked with the same index.
    if (k == count && imageFile->thumbnail.isPresent())
        return imageFile->thumbnail.zoom;
    const int e = imageFile->levelEntry(i, k);
    if (e < 0 || e >= cImageFile::kMaxLevelEntries)
        return 0.0;
    return imageFile->levels[static_cast<size_t>(e)].zoom;
}

int cKov::GetSeams() const { return imageFile ? imageFile->seamCount : 0; }

int cKov::GetSeamX(int i) const
{
    if (!imageFile || i < 0 || i >= imageFile->seamCount || i >= cImageFile::kMaxSeams)
        return 0;
    return imageFile->seamX[static_cast<size_t>(i)];
}

int cKov::GetSeamY(int i) const
{
    if (!imageFile || i < 0 || i >= imageFile->seamCount || i >= cImageFile::kMaxSeams)
        return 0;
    return imageFile->seamY[static_cast<size_t>(i)];
}

double cKov::GetImageGUID()
{
    // A preset identifier takes precedence over everything computed below, even when no image is
    // open.
    if (presetGuid != 0.0)
        return presetGuid;
    if (!imageFile)
        return 0.0;
    const cImageFile& file = *imageFile;
    // Each part is folded in by multiplying by 257 and adding, with unsigned arithmetic that wraps
    // at 64 bits. The result depends on the order of the parts, so moving a line changes the
    // identifiers of existing images.
    uint64_t h = hashWord(static_cast<uint32_t>(file.width));
    h = h * 257 + hashWord(static_cast<uint32_t>(file.height));
    // The bit pattern of the float is hashed, not its rounded value, so sizes that differ only in
    // the fraction still differ here.
    h = h * 257 + hashWord(std::bit_cast<uint32_t>(file.fileSize));
    h = h * 257 + hashWord(static_cast<uint32_t>(file.compType));

    const char* description = file.description.c_str();
    uint64_t d = 0;
    // Runs from the last character to the first and ends at the first zero byte of the text. "AB"
    // gives 66 * 257 + 65 = 17027. The unsigned cast keeps characters above 127 from being
    // subtracted.
    for (size_t i = std::strlen(description); i > 0; --i)
        d = d * 257 + static_cast<unsigned char>(description[i - 1]);
    h = h * 257 + d;

    uint8_t* pixels = nullptr;
    int bytes = 0;
    // The cache is asked last, after the cheaper tests, because its success must be paired with
    // the unlock() below. When the thumbnail cannot be fetched, its term is left out altogether.
    if (file.thumbnail.isPresent() && !file.isFused && cache && fileIndex >= 0 &&
        cache->getThumbnail(fileIndex, &pixels, &bytes)) {
        const int64_t expected = static_cast<int64_t>(file.thumbnail.width) * 3 * file.thumbnail.height;
        // Limited to the bytes delivered, so a short thumbnail is hashed as far as it goes and
        // never read beyond its end.
        const int64_t count = std::min<int64_t>(expected, bytes);
        uint64_t t = 0;
        for (int64_t i = count; i > 0; --i)
            t = t * 257 + pixels[i - 1];
        cache->unlock();
        h = h * 257 + t;
    } else if (file.isFused) {
        const int count = std::min(file.memberCount, cImageFile::kMaxFusedMembers);
        for (int m = 0; m < count; ++m) {
            cKov* member = file.fusedMembers[static_cast<size_t>(m)].client;
            if (!member)
                continue;
            // Truncated toward zero; the one value a double holds beyond the range is limited.
            const double guid = member->GetImageGUID();
            int64_t value = 0;
            // As a double this literal rounds up to 2^63, the first value an int64_t cannot hold,
            // so >= catches exactly the values whose conversion would be undefined. NaN fails all
            // three tests and leaves 0.
            if (guid >= 9223372036854775807.0)
                value = INT64_MAX;
            else if (guid <= -9223372036854775808.0)
                value = INT64_MIN;
            else if (!std::isnan(guid))
                value = static_cast<int64_t>(guid);
            h = h * 257 + static_cast<uint64_t>(value);
        }
    }
    // Sample count and bit depth enter only when they differ from 3 and 8, so an ordinary 8-bit
    // RGB image has an identifier that does not depend on these fields.
    if (file.samplesPerPixel != 3)
        h = h * 257 + hashWord(static_cast<uint32_t>(file.samplesPerPixel));
    if (file.acqBitsPerSample != 8)
        h = h * 257 + hashWord(static_cast<uint32_t>(file.acqBitsPerSample));
    // The signed step makes hashes with the top bit set negative. A double carries 53 significant
    // bits, so the lowest bits of a large hash are rounded away and hashes differing only there
    // answer the same identifier.
    return static_cast<double>(static_cast<int64_t>(h));
}

double cKov::GetThumbnailZoom() const { return imageFile ? imageFile->thumbnail.zoom : 0.0; }

int cKov::GetThumbWidth() const
{
    if (!imageFile)
        return 0;
    // Answers the size as displayed, matching the picture GetThumbnail returns for a request of 0
    // x 0.
    return isOdd(transform) ? imageFile->thumbnail.height : imageFile->thumbnail.width;
}

int cKov::GetThumbHeight() const
{
    if (!imageFile)
        return 0;
    return isOdd(transform) ? imageFile->thumbnail.width : imageFile->thumbnail.height;
}

bool cKov::HasMacro() const { return imageFile && imageFile->macro.width > 0; }

bool cKov::HasLabel() const { return imageFile && imageFile->label.width > 0; }

int cKov::GetMacroWidth(int t) const
{
    // The orientation comes from the caller's t, not from the view's transform, so these pictures
    // can be turned independently of the image.
    return imageFile ? (isOdd(t) ? imageFile->macro.height : imageFile->macro.width) : 0;
}

int cKov::GetMacroHeight(int t) const
{
    return imageFile ? (isOdd(t) ? imageFile->macro.width : imageFile->macro.height) : 0;
}

int cKov::GetLabelWidth(int t) const
{
    return imageFile ? (isOdd(t) ? imageFile->label.height : imageFile->label.width) : 0;
}

int cKov::GetLabelHeight(int t) const
{
    return imageFile ? (isOdd(t) ? imageFile->label.width : imageFile->label.height) : 0;
}

int cKov::GetStoredViewX() const { return isOdd(transform) ? viewY : viewX; }

const char* cKov::GetCompressionTypeName(int type) { return codecTypeName(type); }

bool cKov::GetThumbnail(std::unique_ptr<uint8_t[]>& pixels, int& width, int& height, bool tileMap)
{
    if (!HasThumbnail())
        return false;
    // The requested size applies to the stored orientation and the turn comes last. A 400 x 300
    // thumbnail requested at width 200 and height 0 is built as 200 x 150, and with an odd
    // transform it is returned as 150 x 200.
    const int thumbWidth = imageFile->thumbnail.width;
    const int thumbHeight = imageFile->thumbnail.height;
    int w = width;
    int h = height;
    if (!pictureSize(thumbWidth, thumbHeight, w, h))
        return false;

    // The cached bytes are used only until unlock(). The copy is made in between, and the later
    // steps change this copy, never the cache's own picture.
    uint8_t* cached = nullptr;
    int bytes = 0;
    if (!cache || !cache->getThumbnail(fileIndex, &cached, &bytes))
        return false;
    std::unique_ptr<uint8_t[]> out;
    // A cache entry shorter than the full picture is not copied; out then stays null and the call
    // fails after the lock has been released.
    if (cached && static_cast<int64_t>(bytes) >= static_cast<int64_t>(thumbWidth) * 3 * thumbHeight)
        out = sizedCopy(cached, thumbWidth, thumbHeight, w, h);
    cache->unlock();
    if (!out)
        return false;

    if (icm && imageFile->iccProfile && imageFile->iccProfileLength > 0 && colourManager)
        colourManager->Transform(imageFile, out.get(), w, h, false);
    // A picture keeps its size through the filter (its edges stand in for the margin).
    applyViewSettingsSized(out, w, h, w, h, 1.0, 1.0, false, 3, true);
    // Marked after the colour steps, which would otherwise alter the marks, and before the turn,
    // because MarkCachedTiles computes positions in stored orientation.
    if (tileMap)
        MarkCachedTiles(out.get(), w, h);
    if (!turnPicture(out, w, h, transform))
        return false;
    // The arguments are written only here, so any earlier failure leaves the caller's picture and
    // sizes as they were.
    pixels = std::move(out);
    width = w;
    height = h;
    return true;
}

bool cKov::GetThumbData(int x, int y, uint8_t rgb[3])
{
    if (!HasThumbnail() || !rgb)
        return false;
    // x and y are in display orientation; positions outside are moved to the nearest edge pixel
    // rather than refused.
    x = std::clamp(x, 0, std::max(GetThumbWidth() - 1, 0));
    y = std::clamp(y, 0, std::max(GetThumbHeight() - 1, 0));
    std::unique_ptr<uint8_t[]> picture;
    int width = 0;
    int height = 0;
    // Builds the complete thumbnail for one pixel, so reading many pixels is cheaper through
    // GetThumbnail. The position is tested again because the clamp used sizes read before the
    // picture was made.
    if (!GetThumbnail(picture, width, height, false) || x >= width || y >= height)
        return false;
    std::memcpy(rgb, picture.get() + (static_cast<size_t>(y) * width + x) * 3, 3);
    return true;
}

bool cKov::copySidePicture(bool label, std::unique_ptr<uint8_t[]>& pixels, int& width, int& height, int t)
{
    // Shared by the macro and label getters. It follows GetThumbnail's pattern of copy, unlock,
    // turn, but applies no colour profile or view settings and turns by the caller's t.
    if (!(label ? HasLabel() : HasMacro()))
        return false;
    const cAuxImage& picture = label ? imageFile->label : imageFile->macro;
    const int pictureWidth = picture.width;
    const int pictureHeight = picture.height;
    int w = width;
    int h = height;
    if (!pictureSize(pictureWidth, pictureHeight, w, h))
        return false;
    uint8_t* cached = nullptr;
    int bytes = 0;
    if (!cache || !(label ? cache->getLabel(fileIndex, &cached, &bytes) : cache->getMacro(fileIndex, &cached, &bytes)))
        return false;
    std::unique_ptr<uint8_t[]> out;
    if (cached && static_cast<int64_t>(bytes) >= static_cast<int64_t>(pictureWidth) * 3 * pictureHeight)
        out = sizedCopy(cached, pictureWidth, pictureHeight, w, h);
    // Released before the result is examined, so the lock also ends when the copy failed or the
    // cached picture was too short.
    cache->unlock();
    if (!out || !turnPicture(out, w, h, t))
        return false;
    pixels = std::move(out);
    width = w;
    height = h;
    return true;
}

bool cKov::GetMacroImage(std::unique_ptr<uint8_t[]>& pixels, int& width, int& height, int t)
{
    return copySidePicture(false, pixels, width, height, t);
}

bool cKov::GetLabelImage(std::unique_ptr<uint8_t[]>& pixels, int& width, int& height, int t)
{
    return copySidePicture(true, pixels, width, height, t);
}

bool cKov::GetView(std::unique_ptr<uint8_t[]>& pixels, bool bgr, bool wait)
{
    return GetViewBitmap(pixels, 0, 0, viewWidth, viewHeight, bgr, wait);
}

bool cKov::KeepViewState(std::unique_ptr<ViewStateRecord>& holder, bool save)
{
    if (save) {
        // An occupied holder is refused, so a second save cannot overwrite the state that is to be
        // restored.
        if (holder)
            return false;
        holder = std::make_unique<ViewStateRecord>();
        holder->viewX = viewX;
        holder->viewY = viewY;
        holder->viewWidth = viewWidth;
        holder->viewHeight = viewHeight;
        holder->zoomX = zoomX;
        holder->zoomY = zoomY;
        holder->focus = focus;
        holder->motion = motion;
        return true;
    }
    if (!holder)
        return false;
    // Restoring writes the fields directly, without going through SetView, and keeps the record in
    // the holder, so the caller can still read it afterwards.
    viewX = static_cast<int>(holder->viewX);
    viewY = static_cast<int>(holder->viewY);
    viewWidth = static_cast<int>(holder->viewWidth);
    viewHeight = static_cast<int>(holder->viewHeight);
    zoomX = holder->zoomX;
    zoomY = holder->zoomY;
    focus = holder->focus;
    motion = holder->motion;
    return true;
}

bool cKov::GetThumbRegion(int x, int y, int& width, int& height, std::unique_ptr<uint8_t[]>& pixels, bool orient)
{
    if (!HasThumbnail())
        return false;
    const double s = imageFile->thumbnail.zoom;
    // The zoom is a divisor below; this form of the test refuses NaN as well as 0 and negative
    // values.
    if (!(s > 0.0))
        return false;
    const int thumbWidth = imageFile->thumbnail.width;
    const int thumbHeight = imageFile->thumbnail.height;
    x = std::clamp(x, 0, thumbWidth - 1);
    y = std::clamp(y, 0, thumbHeight - 1);
    int w = width;
    int h = height;
    if (w < 1)
        w = thumbWidth;
    else if (x + w > thumbWidth)
        w = thumbWidth - x;
    if (h < 1)
        h = thumbHeight;
    else if (y + h > thumbHeight)
        h = thumbHeight - y;

    // The stored thumbnail shows the image region; views start at the input region's corner
    // and are in display orientation.
    const double zoom = 1.0 / s;
    // Example with s = 16: the view zoom is 0.0625, and an inputLeft of 1600 lies at thumbnail
    // column 100, so thumbnail x 130 becomes view x 30. The result is negative for columns left of
    // the input region.
    int vx = x - static_cast<int>(inputLeft / s);
    int vy = y - static_cast<int>(inputTop / s);
    int vw = w;
    int vh = h;
    const int code = transform;
    // The full view size at this zoom, with a part pixel rounded up: 1000 * 0.0625 = 62.5 gives
    // 63. orientRect needs it to mirror positions.
    const int fw = static_cast<int>(inputWidth * zoom + 0.99999);
    const int fh = static_cast<int>(inputHeight * zoom + 0.99999);
    orientRect(code, fw, fh, vx, vy, vw, vh);

    std::unique_ptr<ViewStateRecord> saved;
    // The picture is rendered through the client's own view, so the view state is borrowed from
    // here until it is put back below. No return may be placed in between.
    KeepViewState(saved, true);
    SetViewRect(vx, vy, vw, vh, zoom, 0);
    std::unique_ptr<uint8_t[]> view;
    bool ok = false;
    {
        // The read waits for its tiles, each within the image server's waits; CancelOpen ends
        // it. What could not be read shows in the error colour, as in every view.
        struct RegionRead {
            cKov& client;
            explicit RegionRead(cKov& c) : client(c) { client.openCancel.arm(); }
            ~RegionRead() { client.openCancel.disarm(); }
        } regionRead(*this);
        ok = GetView(view, false, true);
    }
    // Read before the restore, which overwrites these fields. The pixels have the size the view
    // really had, which need not be the one requested.
    const int gotWidth = viewWidth;
    const int gotHeight = viewHeight;
    // Put back before the result of GetView is looked at, so a failed read restores the view too.
    // SetView is given the values from the record, which is why it is released only afterwards.
    KeepViewState(saved, false);
    SetView(static_cast<int>(saved->viewX), static_cast<int>(saved->viewY), static_cast<int>(saved->viewWidth),
            static_cast<int>(saved->viewHeight), saved->zoomX, saved->zoomY, saved->focus, saved->motion);
    saved.reset();
    if (!ok || !view)
        return false;

    int outWidth = gotWidth;
    int outHeight = gotHeight;
    // The view came in display orientation; without `orient` it goes back to the stored one.
    if (!orient && code != 0 && !turnPicture(view, outWidth, outHeight, inverseOrientation(code)))
        return false;
    pixels = std::move(view);
    width = outWidth;
    height = outHeight;
    return true;
}

void cKov::MarkCachedTiles(uint8_t* pixels, int width, int height)
{
    if (!imageFile || !pixels || width <= 0 || height <= 0)
        return;
    if (imageFile->isFused) {
        MarkCachedTilesFused(pixels, width, height);
        return;
    }
    const cImageFile& file = *imageFile;
    // The region's size is read once, so all tiles are placed with the same scale even if the
    // fields change meanwhile.
    const int rw = regionWidth;
    const int rh = regionHeight;
    if (rw <= 0 || rh <= 0 || !cache || fileIndex < 0)
        return;
    const int current = std::clamp<int>(layer, 0, cImageFile::kMaxLayers - 1);
    const int levelsOfLayer = file.levelsPerLayer[static_cast<size_t>(current)];
    const bool fluorescence = file.captureType == 1;
    // For captureType 1 only level 0 is marked; other images show all levels, each with its own
    // shade.
    const int coarsest = fluorescence ? 0 : file.layers[0].levelCount - 1;

    // From coarse to fine, so that where levels overlap the shade of the finest cached level
    // remains.
    for (int k = coarsest; k >= 0; --k) {
        const int e = file.levelEntry(current, k);
        if (e < 0 || e >= cImageFile::kMaxLevelEntries)
            continue;
        const cImageLevel& level = file.levels[static_cast<size_t>(e)];
        const double z = level.zoom;
        if (!(z > 0.0) || level.tileWidth <= 0 || level.tileHeight <= 0)
            continue;
        // Tile size in picture pixels, rounded up so that small tiles stay visible: width 200,
        // zoom 1, tile width 256 and region 10000 give 5.12, hence 6.
        const int tw = static_cast<int>(std::trunc((width * z * level.tileWidth + rw - 1) / rw));
        const int th = static_cast<int>(std::trunc((height * z * level.tileHeight + rh - 1) / rh));
        // The finest level gets 0 and coarser ones more: with 4 levels the shades are 0, 60, 120
        // and 180. The value stays below 240.
        const int shade = levelsOfLayer > 0 ? std::min(levelsOfLayer - 1, k) * 240 / levelsOfLayer : 0;
        for (int r = 0; r < level.tilesDown; ++r) {
            for (int c = 0; c < level.tilesAcross; ++c) {
                uint8_t* data = nullptr;
                int bytes = 0;
                // A placeholder of a read in progress is not a cached tile.
                if (!cache->getTile(fileIndex, e, c, r, &data, &bytes, false) || bytes <= kPlaceholderSize)
                    continue;
                // The tile's corner is first found in full-resolution pixels relative to the
                // region and input corner, then scaled to the picture. Zoom 4, column 3, tile
                // width 256 and no offsets give 3072, which for width 200 and region 10000 is
                // column 61. The products need 64 bits.
                const int64_t left = static_cast<int64_t>(width) *
                                     (static_cast<int64_t>(std::trunc(z * c * level.tileWidth)) + level.xoff -
                                      regionX - inputLeft) / rw;
                const int64_t top = static_cast<int64_t>(height) *
                                    (static_cast<int64_t>(std::trunc(z * r * level.tileHeight)) + level.yoff -
                                     regionY - inputTop) / rh;
                // Cutting both edges to the picture trims tiles that overlap its border; a tile
                // wholly outside gets equal edges and the loops below do nothing.
                const int x0 = static_cast<int>(std::clamp<int64_t>(left, 0, width));
                const int y0 = static_cast<int>(std::clamp<int64_t>(top, 0, height));
                const int x1 = static_cast<int>(std::clamp<int64_t>(left + tw, 0, width));
                const int y1 = static_cast<int>(std::clamp<int64_t>(top + th, 0, height));
                for (int y = y0; y < y1; ++y) {
                    uint8_t* p = pixels + (static_cast<size_t>(y) * width + x0) * 3;
                    for (int x = x0; x < x1; ++x, p += 3) {
                        if (fluorescence) {
                            p[0] = static_cast<uint8_t>(~p[0]);
                            p[1] = static_cast<uint8_t>(~p[1]);
                            p[2] = static_cast<uint8_t>(~p[2]);
                        } else {
                            // Only green is replaced, so the picture stays recognisable in red and
                            // blue under the mark.
                            p[1] = static_cast<uint8_t>(shade);
                        }
                    }
                }
            }
        }
    }
}

int cKov::MarkCachedTilesFused(uint8_t* pixels, int width, int height)
{
    if (!isFused() || !pixels || width <= 0 || height <= 0)
        return 0;
    const size_t n = static_cast<size_t>(width) * 3 * height;
    // Two work buffers: picture receives one member's marks at a time, mask collects them. The
    // caller's pixels are touched only at the very end.
    std::unique_ptr<uint8_t[]> picture(new (std::nothrow) uint8_t[n]);
    std::unique_ptr<uint8_t[]> mask(new (std::nothrow) uint8_t[n]);
    if (!picture || !mask)
        return 0;
    bool any = false;
    const int count = std::min(imageFile->memberCount, cImageFile::kMaxFusedMembers);
    for (int m = 0; m < count; ++m) {
        const cFusedMember& member = imageFile->fusedMembers[static_cast<size_t>(m)];
        if (!member.visible || !member.client)
            continue;
        // Members draw on black, so a byte inverted by MarkCachedTiles becomes exactly 255. The
        // merging below looks for that value; the shades used for other capture types stay under
        // 240 and do not count.
        std::memset(picture.get(), 0, n);
        member.client->MarkCachedTiles(picture.get(), width, height);
        if (!any) {
            std::memcpy(mask.get(), picture.get(), n);
            any = true;
        } else {
            for (size_t i = 0; i < n; ++i)
                if (picture[i] == 255)
                    mask[i] = 255;
        }
    }
    if (!any)
        return 0;
    // Inverting once from the merged mask matters: if every member inverted the picture itself, a
    // spot cached in two members would be inverted back to its original colour.
    for (size_t i = 0; i < n; ++i)
        if (mask[i] == 255)
            pixels[i] = static_cast<uint8_t>(~pixels[i]);
    return 0;
}
