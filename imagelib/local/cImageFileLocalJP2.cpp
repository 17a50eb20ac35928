// JPEG 2000 slides: each image of the file becomes one level entry with its own file object;
// the XML box of an image says what it is. A file without stored levels gets the resolution
// levels of its code stream as levels instead (a region-mode image always does), so that
// zoomed-out views and the thumbnail built from the smallest level decode only that level.
// Tiles are decoded by the file layer; edge tiles are brought to full size, white outside.
#include "local/cImageFileLocal.h"

#include "base/cMessenger.h"
#include "base/cXmlNode.h"
#include "codec/PixelFormatConverters.h"
#include "codec/cCodecJPEG.h"
#include "file/DescriptionFields.h"
#include "jp2/JP2.h"
#include "local/LocalSupport.h"
#include "pixel/PixelCopy.h"
#include "pixel/PixelSamples.h"
#include "pixel/PixelTransform.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// 64u << 20 is 67,108,864 bytes. A profile above this size is passed over and the image still
// opens, only without a profile.
constexpr uint32_t kMaxProfileBytes = 64u << 20;
// Bounds only the text put together from iScan elements. The text of a description element is
// taken at its full length.
constexpr int kMaxDescription = 2000;
// Resolution levels are opened down to this size.
constexpr int kMinLevelSide = 1000;
// Tiles of a tiled code stream shrink with the level; levels whose tiles would be smaller than
// this are not opened (the per-tile cost would outweigh what they save).
constexpr int kMinLevelTileSide = 32;

// Sends the reports of a file object to the caller's messenger while an operation runs.
class Jp2Route {
public:
    // A null file object is allowed and makes the route do nothing. Routes on the same object may
    // nest: each one remembers the messenger it found, and ending them in reverse order restores
    // the chain.
    Jp2Route(JP2* jp2, cMessenger& messenger) : jp2_(jp2)
    {
        if (jp2_) {
            previous_ = jp2_->messenger();
            jp2_->setMessenger(&messenger);
        }
    }
    ~Jp2Route()
    {
        if (jp2_)
            jp2_->setMessenger(previous_);
    }
    // A copy would put the old messenger back a second time, possibly after a later route had set
    // its own.
    Jp2Route(const Jp2Route&) = delete;
    Jp2Route& operator=(const Jp2Route&) = delete;

private:
    JP2* jp2_;
    cMessenger* previous_ = nullptr;
};

// The XML box of the current image, parsed; false when there is none or it does not parse.
bool parseXmlBox(JP2* jp2, cXmlNode& xml)
{
    const char* text = jp2->getXmlBox();
    // The order of the tests keeps a null or empty text from reaching the parser.
    return text && *text && xml.parse(text);
}

// A missing child and an empty one both give an empty string. Callers that must tell them apart
// ask hasChild first.
std::string childText(const cXmlNode& xml, const char* name)
{
    const char* text = xml.getChildText(name);
    return text ? std::string(text) : std::string();
}

bool hasChild(const cXmlNode& xml, const char* name)
{
    return xml.getChildText(name) != nullptr;
}

// The zoom is taken along the longer side, where rounding of the small picture weighs least: a
// 40000x20000 image with a 1000x500 thumbnail gives 40000 / 1000 = 40. A square image uses the
// height. w and h must not be zero.
double thumbnailZoom(int imageWidth, int imageHeight, int w, int h)
{
    if (imageHeight < imageWidth)
        return static_cast<double>(imageWidth) / w;
    return static_cast<double>(imageHeight) / h;
}

// The whole current image of a file object, decoded tile by tile into width x height RGB
// pixels (grey pictures expanded). Tiles that fail to decode stay black.
bool decodeJp2Picture(JP2* jp2, int maxSide, std::unique_ptr<uint8_t[]>& pixels, int& width, int& height)
{
    const int w = jp2->getWidth();
    const int h = jp2->getHeight();
    const int tw = jp2->getTileWidth();
    const int th = jp2->getTileHeight();
    const int components = jp2->getComponents();
    // The side limit bounds the picture buffer before it is allocated. The tile is measured after
    // clipping to the picture, so a 500x400 picture in one 4096x4096 tile counts as 500 * 400 * 3
    // = 600,000 bytes, not as the full tile.
    if (w <= 0 || h <= 0 || w > maxSide || h > maxSide || tw <= 0 || th <= 0 ||
        jp2->getBitsPerComponent() != 8 || (components != 1 && components != 3) ||
        static_cast<int64_t>(std::min(tw, w)) * std::min(th, h) * 3 > cImageFileLocal::kMaxTileBytes)
        return false;
    // The trailing () zeroes the buffer; this is what leaves tiles that fail to decode black.
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[static_cast<size_t>(w) * 3 * h]());
    const int bw = std::min(tw, w);
    const int bh = std::min(th, h);
    // One buffer serves each tile in turn. It has three bytes per pixel even for grey pictures,
    // because the expansion to RGB happens in place.
    std::unique_ptr<uint8_t[]> tile(new (std::nothrow) uint8_t[static_cast<size_t>(bw) * 3 * bh]);
    if (!image || !tile)
        return false;
    const int across = jp2->getTilesAcross();
    const int down = jp2->getTilesDown();
    for (int i = 0; i < down; ++i) {
        for (int j = 0; j < across; ++j) {
            // The last column and row are clipped to the picture: with w = 1000 and tw = 256,
            // column 3 is 1000 - 768 = 232 pixels wide.
            const int cw = std::min(tw, w - j * tw);
            const int ch = std::min(th, h - i * th);
            if (jp2->decompressTile(j, i, tile.get(), bw * 3 * bh) <= 0)
                continue;
            if (components == 1)
                expandGrayToRGB(tile.get(), cw, ch, 8);
            // The source stride is cw * 3, not bw * 3: an edge tile lies in the buffer packed to
            // its clipped width.
            copyRectRGB(image.get(), static_cast<ptrdiff_t>(w) * 3, j * tw, i * th, cw, ch, tile.get(),
                        static_cast<ptrdiff_t>(cw) * 3, 0, 0);
        }
    }
    // The outputs are written only here, so a caller's values stay as they were when the picture
    // is refused.
    pixels = std::move(image);
    width = w;
    height = h;
    return true;
}

} // namespace

// ---- One image as a level entry ----

bool cImageFileLocal::openJp2Image(cClientContext& context, const char* path, int image, int x, int y, int z,
                                   int reduction)
{
    // Fills slot levelEntryCount with one image at one reduction. The level is built and checked
    // in a local first, and the count rises only as the last step, so a failed open leaves the
    // slot free for the next attempt.
    cMessenger& messenger = context.messenger;
    if (messenger.logging())
        messenger.makeCurrent();
    const int n = levelEntryCount;
    if (n < 0 || n >= kMaxLevelEntries) {
        messenger.reportError(100, "File %s(%d) open failed, too many levels", path, n);
        return false;
    }
    // Whatever slot n still holds from an earlier use is let go before the new file object moves
    // in.
    closeFile(nullptr, n);
    state->codecs[n].reset();

    // Cleared so that the number in the report belongs to this open and not to an earlier failure.
    errno = 0;
    JP2* jp2 = JP2::open(path);
    if (!jp2) {
        messenger.reportError(100, "File %s(%d) open failed, error=%d", path, n, errno);
        return false;
    }
    // Stored at once, because fail() releases the file object through its slot.
    handles_[n].jp2 = jp2;
    // An optional lets fail() end the route early; on success it ends when the method returns.
    std::optional<Jp2Route> route(std::in_place, jp2, messenger);
    auto fail = [&]() {
        // The route hands the file object its old messenger back: it must end before the close
        // deletes that object.
        route.reset();
        closeFile(nullptr, n);
        levels[n] = cImageLevel{};
        return false;
    };
    // Image and reduction are chosen before any size is read, so the sizes below describe the
    // chosen image at the chosen reduction. Zero needs no call in either case.
    if (image != 0 && !jp2->setImage(image))
        return fail();
    if (reduction != 0 && !jp2->setLevelReduction(reduction))
        return fail();

    cImageLevel level{};
    level.width = jp2->getWidth();
    level.height = jp2->getHeight();
    level.tileWidth = jp2->getTileWidth();
    level.tileHeight = jp2->getTileHeight();
    level.bitsPerSample = jp2->getBitsPerComponent();
    level.samplesPerPixel = jp2->getComponents();
    level.untiled = 0;
    // Provisional: both offsets are replaced further down by their values in this level's own
    // pixels, once the zoom is known.
    level.xoff = x;
    level.yoff = y;
    const int planeDepth = std::max(jp2->getLevelCount(), 1);
    const int bits = level.bitsPerSample * level.samplesPerPixel;
    // Three samples of 8 bits (24) and one sample of 12 or 16 bits pass; three samples of 12 bits
    // (36) are refused. Later code relies on this: a 12-bit level has exactly one sample.
    if (level.bitsPerSample <= 0 || level.bitsPerSample > 16 || bits > 24 ||
        (level.samplesPerPixel != 1 && level.samplesPerPixel != 3)) {
        messenger.reportError(189, "File %s(%d) %d bits per pixel images are not supported", path, n, bits);
        return fail();
    }
    // The tile is counted at three bytes per pixel whatever its format, since the tile buffers are
    // allocated at that size. The product is formed in 64 bits so that large tile sides cannot
    // wrap.
    if (level.width <= 0 || level.height <= 0 || level.tileWidth <= 0 || level.tileHeight <= 0 ||
        static_cast<int64_t>(level.tileWidth) * level.tileHeight * 3 > kMaxTileBytes) {
        messenger.reportError(103, "Open of %s(%d) successful (%dx%d), but not valid format", path, n, level.width,
                              level.height);
        return fail();
    }

    // What the image's XML box says about it.
    cXmlNode xml;
    const bool hasXml = parseXmlBox(jp2, xml);
    std::string text;
    bool hasDescription = false;
    if (hasXml && hasChild(xml, "description")) {
        hasDescription = true;
        text = childText(xml, "description");
        // "OffsetZ = " is ten characters long, so the number starts at at + 10. It is added to the
        // caller's z: with z = 2, "OffsetZ = 5" gives 7. The clamp to half the int range leaves
        // room for adding the plane depth later.
        if (const size_t at = text.find("OffsetZ = "); at != std::string::npos)
            z = static_cast<int>(std::clamp<long long>(static_cast<long long>(z) + local::parseLong(text.c_str() + at + 10),
                                                       INT_MIN / 2, INT_MAX / 2));
        // The codec name is looked at only when the image has a description element. A switch that
        // fails ends the open, as the tiles would otherwise go to a codec other than the one asked
        // for.
        if (childText(xml, "compCodec").find("MIL") != std::string::npos) {
            if (!selectJP2codec(jp2, 2)) {
                messenger.reportError(162, "File %s(%d) Change codec to MIL failed", path, n);
                return fail();
            }
            if (messenger.logging())
                messenger.log("Open of %s(%d) Switch to MIL-JPEG2000 codec", path, n);
        }
    }
    if (hasXml && !hasDescription && std::strcmp(xml.getName(), "iScan") == 0) {
        // Files of one scanner describe themselves with their own elements.
        text = "BioImagene iScan";
        // Each element that exists adds one field after a bar, for example "BioImagene
        // iScan|AppMag = 20". Missing elements add nothing.
        if (hasChild(xml, "UnitNumber"))
            text += "|Scanner ID = " + childText(xml, "UnitNumber");
        if (hasChild(xml, "Magnification"))
            text += "|AppMag = " + childText(xml, "Magnification");
        if (hasChild(xml, "ScanRes"))
            text += "|MPP = " + childText(xml, "ScanRes");
        if (text.size() > static_cast<size_t>(kMaxDescription))
            text.resize(kMaxDescription);
    }

    bool newLayer = false;
    // z must be final here, with OffsetZ added, as it goes into the choice of the layer. The call
    // also says through newLayer whether this entry starts a layer, which the zoom and the commit
    // below depend on.
    if (!takeLayerPlace(context, path, n, level.width, level.height, z, planeDepth, newLayer))
        return fail();

    // Division rounded up, so that a partial tile counts: width 1000 with tiles of 256 gives (1000
    // + 255) / 256 = 4. The sum is formed in 64 bits because a width near INT_MAX would overflow.
    level.tilesAcross = static_cast<int>((static_cast<int64_t>(level.width) + level.tileWidth - 1) / level.tileWidth);
    level.tilesDown = static_cast<int>((static_cast<int64_t>(level.height) + level.tileHeight - 1) / level.tileHeight);

    // Downsample against image 0 of this file, rounded to the nearest whole number.
    const int last = newLayer ? layerCount : layerCount - 1;
    // While layerCount is 0, last can be -1. openJp2File starts with image 0 at reduction 0, so
    // the first test already decides and layers[last] is not read.
    const bool baseLevel = (image == 0 && reduction == 0) || newLayer || n == layers[last].firstLevel;
    double zoom = 1.0;
    if (!baseLevel) {
        const int base = std::clamp(jp2BaseEntry_, 0, kMaxLevelEntries - 1);
        // With a base width of 40000 and a level width of 10001 the ratio is 3.9996, which becomes
        // 4. The lower bound of 1 keeps the divisions below defined when an image is wider than
        // the base.
        zoom = std::max(1.0, std::floor(static_cast<double>(levels[base].width) / level.width + 0.5));
    }
    level.zoom = zoom;
    // Offsets are kept in the level's own pixels, truncated toward zero: x = 8000 at zoom 4 is
    // stored as 2000.
    level.xoff = static_cast<int>(x / zoom);
    level.yoff = static_cast<int>(y / zoom);
    // The far corner goes back to base pixels as a double, so a value beyond int is noticed before
    // it is cast for the slide's width and height.
    const double farRight = (static_cast<double>(level.xoff) + level.width) * zoom;
    const double farBottom = (static_cast<double>(level.yoff) + level.height) * zoom;
    if (farRight > INT_MAX || farBottom > INT_MAX) {
        messenger.reportError(103, "Open of %s(%d) successful (%dx%d), but not valid format", path, n, level.width,
                              level.height);
        return fail();
    }

    // ---- Commit ----
    levels[n] = level;
    const int profileSize = jp2->getICCProfileSize();
    // The first profile that can be loaded serves the whole slide; later images do not replace it.
    // If its memory cannot be had, the open goes on without one.
    if (!iccProfile && profileSize > 0 && static_cast<uint32_t>(profileSize) <= kMaxProfileBytes) {
        iccProfile.reset(new (std::nothrow) uint8_t[static_cast<size_t>(profileSize)]);
        if (iccProfile) {
            jp2->getICCProfile(iccProfile.get());
            iccProfileLength = profileSize;
        }
    }
    // The slide-wide description and format come from the first entry alone. The capture type is
    // derived from the description, so that must be stored before it.
    if (n == 0) {
        description = text.c_str();
        bitsPerSample = level.bitsPerSample;
        acqBitsPerSample = level.bitsPerSample;
        samplesPerPixel = level.samplesPerPixel;
        captureType = isFluorescence(description.c_str(), level.samplesPerPixel) ? 1 : 0;
        compType = 12;
        compCodec = JP2::getVersion();
        // Stands unless the XML box has a compQuality element.
        compQuality = 70;
        if (hasXml && hasChild(xml, "compQuality"))
            compQuality = static_cast<int>(local::parseLong(childText(xml, "compQuality").c_str()));
        readerFlagB = jp2->isROIMode();
        // The values are start z, depth, first entry and number of entries. The first layer starts
        // at 0 even if the file came with another z.
        layers[0] = cImageLayer{0, planeDepth, 0, 1};
        layerCount = 1;
    } else if (newLayer) {
        // The new layer is written at index layerCount before the count rises; from then on
        // layerCount - 1 names it. With z = 3 and one plane, the slide's depth becomes 4.
        layers[layerCount] = cImageLayer{z, planeDepth, n, 1};
        depth = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(z) + planeDepth, INT_MAX));
        ++layerCount;
    } else {
        ++layers[layerCount - 1].levelCount;
    }
    // Entries after the first leave a seam at their origin while the slide has one layer. The
    // larger coordinate decides the direction: x = 5000, y = 0 gives seamX 5000, while equal
    // values go to seamY. Once the table is full, further seams are dropped without an error.
    if (n > 0 && layerCount == 1 && seamCount < kMaxSeams) {
        if (x > y) {
            seamX[seamCount] = x;
            seamY[seamCount] = 0;
        } else {
            seamX[seamCount] = 0;
            seamY[seamCount] = y;
        }
        ++seamCount;
    }
    if (n == 0)
        depth = planeDepth;
    const int layerIndex = layerCount - 1;
    // A base entry restarts the count, so when several files share a layer the count is that of
    // the file opened last, not their sum.
    if (baseLevel)
        levelsPerLayer[layerIndex] = 1;
    else
        ++levelsPerLayer[layerIndex];
    // The slide only grows, to cover each entry's far corner. The casts fit because corners beyond
    // INT_MAX were refused above.
    width = std::max(width, static_cast<int>(farRight));
    height = std::max(height, static_cast<int>(farBottom));
    // Each level opens the same path again, so the size is added only for the plain image 0;
    // otherwise one file would count several times.
    if (image == 0 && reduction == 0)
        fileSize += jp2->fileSize();
    if (messenger.logging())
        messenger.log("Open of %s(%d) successful (%dx%d, %dx%d, %dx%d tiles) at %ld,%ld,%ld", path, n, level.width,
                      level.height, level.tileWidth, level.tileHeight, level.tilesAcross, level.tilesDown,
                      static_cast<long>(x), static_cast<long>(y), static_cast<long>(z));
    // Raised last: until here, failures and the code above refer to this entry as n, and
    // afterwards levelEntryCount is the next free slot.
    ++levelEntryCount;
    return true;
}

// ---- The walk of one file ----

bool cImageFileLocal::openJp2File(cClientContext& context, const char* path, int x, int y, int z, bool loadImages)
{
    const int o = levelEntryCount;
    // Names the entry that later levels of this file are measured against. In a slide of several
    // files it is not 0, so it is set anew for each file.
    jp2BaseEntry_ = o;
    if (!openJp2Image(context, path, 0, x, y, z))
        return false;
    JP2* jp2 = handles_[o].jp2;
    {
        // This object moves from image to image during the walk. Levels found on the way open
        // objects of their own on the same path, so they do not disturb its position.
        Jp2Route route(jp2, context.messenger);
        if (jp2->nextImage()) {
            // Image 1 is the thumbnail, never a pyramid level.
            if (z == 0) {
                loadJp2Thumbnail(context, jp2, x, y, levels[o].width, levels[o].height, loadImages);
                // Set whether or not the pixels were loaded: reloadJp2Picture uses this entry's
                // file object and goes to the image number held in present.
                thumbnail.fileNumber = o;
                thumbnail.present = 1;
            }
            // The nextImage call in the condition moves first, so i is 2 when the body runs for
            // the first time and stays the number of the current image.
            for (int i = 2; jp2->nextImage(); ++i) {
                cXmlNode xml;
                // Zero is also the result for an image without a readable XML box or without a
                // subtype element; such an image is taken as a pyramid level.
                long subtype = 0;
                if (parseXmlBox(jp2, xml) && hasChild(xml, "subtype"))
                    subtype = local::parseLong(childText(xml, "subtype").c_str());
                if (subtype == 0) {
                    jp2BaseEntry_ = o;
                    // The result is ignored on purpose of the walk: a level that cannot be opened
                    // is left out and the remaining images are still visited.
                    openJp2Image(context, path, i, x, y, z);
                } else if (subtype == 9 || subtype == 1) {
                    cAuxImage& picture = subtype == 9 ? macro : label;
                    // The first macro or label found is kept, even one that came from an earlier
                    // file of the slide.
                    if (!picture.isPresent()) {
                        loadJp2AuxImage(context, subtype == 9 ? "macro image" : "label image", jp2, picture.width,
                                        picture.height, picture.pixels, loadImages);
                        picture.fileNumber = o;
                        // The image number is kept so that the picture can be decoded again later
                        // from the same place.
                        picture.present = i;
                    }
                }
            }
        }
    }
    readSideImages(context, path, x, y, z, true, true, true, true, loadImages);
    {
        Jp2Route route(jp2, context.messenger);
        // The slide-image blob travels with an image's boxes: the one the walk ended on, or image 0.
        if (!label.isPresent() && readSlideBlob(context, jp2, path, loadImages))
            label.fileNumber = o;
        // The object must return to image 0, because it also serves the tiles of entry o. The
        // resolution levels below need this too, as they read tile sizes from it; they are skipped
        // if the return fails.
        const bool atImage0 = jp2->setImage(0);
        if (!label.isPresent() && readSlideBlob(context, jp2, path, loadImages))
            label.fileNumber = o;
        // Without stored levels, the code stream's resolution levels serve as the pyramid.
        if (atImage0 && levelEntryCount == o + 1)
            openJp2ResolutionLevels(context, path, jp2, x, y, z);
    }
    return true;
}

// Opens the same image again at reductions 1, 2 and so on, each half the size of the one before. A
// 10000x6000 image gives 5000x3000, 2500x1500 and 1250x750, then stops because 750 is below 1000.
void cImageFileLocal::openJp2ResolutionLevels(cClientContext& context, const char* path, JP2* base, int x, int y,
                                              int z)
{
    const int o = levelEntryCount - 1;
    const bool regionMode = base->isROIMode();
    for (int i = 1; i < base->getResolutionCount(); ++i) {
        // Each level is opened while the one above it is still large; the first one below the
        // limit is the last.
        const cImageLevel& above = levels[levelEntryCount - 1];
        if (above.width < kMinLevelSide || above.height < kMinLevelSide)
            break;
        // Tiles of 256 allow reductions up to 3 (256 >> 3 = 32) and stop at 4, where they would be
        // 16. In region mode neither tile size nor the reduction test limits the levels.
        if (!regionMode && ((base->getTileWidth() >> i) < kMinLevelTileSide ||
                            (base->getTileHeight() >> i) < kMinLevelTileSide || !base->levelReductionPossible(i)))
            break;
        jp2BaseEntry_ = o;
        // A failure ends the series but keeps the levels already opened, so the pyramid has no
        // gaps.
        if (!openJp2Image(context, path, 0, x, y, z, i))
            break;
    }
}

// ---- Pictures inside the file ----

bool cImageFileLocal::loadJp2AuxImage(cClientContext& context, const char* name, JP2* jp2, int& outWidth,
                                      int& outHeight, std::unique_ptr<uint8_t[]>& pixels, bool loadImages)
{
    // A width of 1 without pixels marks the picture as existing, which spares the decoding when
    // the caller wants no images.
    if (!loadImages) {
        outWidth = 1;
        return true;
    }
    Jp2Route route(jp2, context.messenger);
    std::unique_ptr<uint8_t[]> decoded;
    int w = 0, h = 0;
    // Decoding goes into locals, so a failure leaves the caller's picture untouched.
    if (!decodeJp2Picture(jp2, kMaxPictureSide, decoded, w, h)) {
        if (context.messenger.logging())
            context.messenger.log("--- %s not loaded, %dx%d", name, jp2->getWidth(), jp2->getHeight());
        return false;
    }
    pixels = std::move(decoded);
    outWidth = w;
    outHeight = h;
    if (context.messenger.logging())
        context.messenger.log("--- %s loaded, %dx%d", name, w, h);
    return true;
}

bool cImageFileLocal::loadJp2Thumbnail(cClientContext& context, JP2* jp2, int x, int y, int imageWidth,
                                       int imageHeight, bool loadImages)
{
    if (!loadImages) {
        thumbnail.width = 1;
        return true;
    }
    Jp2Route route(jp2, context.messenger);
    std::unique_ptr<uint8_t[]> pixels;
    int w = 0, h = 0;
    if (!decodeJp2Picture(jp2, kMaxPictureSide, pixels, w, h)) {
        if (context.messenger.logging())
            context.messenger.log("--- Thumbnail not loaded, %dx%d", jp2->getWidth(), jp2->getHeight());
        return false;
    }
    // A successful decode guarantees that w and h are positive, which the division in
    // thumbnailZoom needs.
    const double zoom = thumbnailZoom(imageWidth, imageHeight, w, h);
    placeThumbnail(std::move(pixels), w, h, zoom, x, y);
    if (context.messenger.logging())
        context.messenger.log("--- Thumbnail image loaded (%dx%d, into %dx%d at %d,%d)", w, h, thumbnail.width,
                              thumbnail.height, static_cast<int>(x / zoom), static_cast<int>(y / zoom));
    return true;
}

// Fills the label from the blob at the object's current image, trying JPEG first and BMP second.
// It sets present but not fileNumber; the caller does that, as it knows the entry.
bool cImageFileLocal::readSlideBlob(cClientContext& context, JP2* jp2, const char* path, bool loadImages)
{
    cMessenger& messenger = context.messenger;
    if (label.isPresent() || !jp2 || !jp2->hasAuxImage(JP2::kAuxSlideImage))
        return false;
    if (!loadImages) {
        // The kSlideBlob mark takes the place of an image number in present: this label is not an
        // image of the file and must be reloaded through its blob.
        label.width = 1;
        label.present = kSlideBlob;
        return true;
    }
    std::vector<uint8_t> blob;
    // The file keeps the blob: it is decoded again when the cache has let the label go.
    if (!jp2->getAuxImage(JP2::kAuxSlideImage, blob, false) || blob.empty() || blob.size() > INT_MAX)
        return false;
    if (messenger.logging())
        messenger.log("Image %s has blob of slide image, len=%d.", path, static_cast<int>(blob.size()));

    std::unique_ptr<uint8_t[]> pixels;
    int w = 0, h = 0;
    {
        cCodecJPEG jpeg;
        jpeg.setMessenger(&messenger);
        const int headerLength = jpeg.readHeader(blob.data(), &w, &h, static_cast<int>(blob.size()));
        // The sides are checked before the allocation, which keeps w * 3 * h bounded. The header
        // length is both the start of the picture data and the amount taken off the remaining
        // length.
        if (headerLength > 0 && w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide) {
            pixels.reset(new (std::nothrow) uint8_t[static_cast<size_t>(w) * 3 * h]);
            // No memory and a failed decode both clear the pixels, which sends the blob on to the
            // BMP attempt.
            if (!pixels || jpeg.decodeImage(pixels.get(), blob.data() + headerLength, w, h,
                                            static_cast<int>(blob.size()) - headerLength) <= 0)
                pixels.reset();
        }
    }
    if (!pixels) {
        uint8_t* bmp = nullptr;
        int bytesPerPixel = 0;
        // decodeBMP hands over an array that must be freed here. Either pixels takes it over or it
        // is deleted, including the case where it decoded but does not have three bytes per pixel.
        if (decodeBMP(&bmp, &w, &h, &bytesPerPixel, blob.data(), blob.size()) && bmp && bytesPerPixel == 3)
            pixels.reset(bmp);
        else
            delete[] bmp;
    }
    if (!pixels) {
        if (messenger.logging())
            messenger.log("Image %s has unknown compression of Slide image blob.", path);
        return false;
    }
    // Only clearly upright pictures qualify: 300x700 does, as 600 < 700, but 300x600 does not. If
    // the buffer or the turn fails, the picture stays as decoded.
    if (static_cast<int64_t>(w) * 2 < h) {
        // A label photographed upright is turned to lie as the slide does.
        std::unique_ptr<uint8_t[]> turned(new (std::nothrow) uint8_t[static_cast<size_t>(w) * 3 * h]);
        if (turned && transformImage(turned.get(), w, h, pixels.get(), 3, 3))
            pixels = std::move(turned);
    }
    label.pixels = std::move(pixels);
    label.width = w;
    label.height = h;
    label.present = kSlideBlob;
    return true;
}

// The blob's label again, once the cache has let its pixels go: the blob travels with image 0's
// boxes or with a later image's.
bool cImageFileLocal::reloadSlideBlob(cClientContext& context)
{
    // A label without a valid entry number has no file object to read from.
    if (label.fileNumber < 0 || label.fileNumber >= kMaxLevelEntries)
        return false;
    JP2* jp2 = handles_[label.fileNumber].jp2;
    if (!jp2)
        return false;
    Jp2Route route(jp2, context.messenger);
    const std::string path = connection() ? connection()->path.str() : std::string();
    const int fileNumber = label.fileNumber;
    // readSlideBlob returns at once for a label that counts as present, so the width is cleared
    // before the search.
    label.width = 0;
    bool found = false;
    // The search starts at image 0 and stops at the first blob that decodes or when the images run
    // out.
    for (bool more = jp2->setImage(0); more && !found; more = jp2->nextImage())
        found = readSlideBlob(context, jp2, path.c_str(), true);
    // The same object reads the tiles of its entry, so it must not stay on a later image.
    jp2->setImage(0);
    // Set again whether or not the blob was found, so that a failed reload still knows where to
    // look the next time.
    label.fileNumber = fileNumber;
    label.present = kSlideBlob;
    return found && label.pixels != nullptr;
}

// Decodes a picture again from the image number kept in present. The picture's fileNumber must
// name an entry with an open JP2 object, since neither is checked here.
bool cImageFileLocal::reloadJp2Picture(cClientContext& context, Picture which)
{
    cAuxImage& picture = which == Picture::Thumbnail ? thumbnail : which == Picture::Macro ? macro : label;
    JP2* jp2 = handles_[picture.fileNumber].jp2;
    Jp2Route route(jp2, context.messenger);
    if (jp2->setImage(picture.present)) {
        if (which == Picture::Thumbnail)
            loadJp2Thumbnail(context, jp2, 0, 0, width, height, true);
        else
            loadJp2AuxImage(context, which == Picture::Macro ? "macro image" : "label image", jp2, picture.width,
                            picture.height, picture.pixels, true);
    }
    // Back to image 0 even when the requested image could not be selected, because tile reads
    // share this object. Success is judged by the pixels, not by what the loaders return.
    jp2->setImage(0);
    return picture.pixels != nullptr;
}

// ---- Side files ----

bool cImageFileLocal::openJp2SideFile(cClientContext& context, const char* kindName, const char* path,
                                      const char* suffix, JP2*& file)
{
    // On success the caller owns the file object and has to delete it; on failure file is null.
    // The name is the side base of the slide's path plus the suffix, so suffix "M" looks for a
    // name ending in "M.jp2".
    cMessenger& messenger = context.messenger;
    const std::string name = local::sideBase(path) + suffix + ".jp2";
    const auto found = local::findSideFile(name);
    if (found && messenger.logging())
        messenger.makeCurrent();
    file = found ? JP2::open(found->c_str()) : nullptr;
    if (!file) {
        if (messenger.logging())
            messenger.log("%s file %s open failed", kindName, name.c_str());
        return false;
    }
    if (messenger.logging())
        messenger.log("--- %s file %s opened", kindName, found->c_str());
    // Side files count toward the size of the slide.
    fileSize += file->fileSize();
    return true;
}

bool cImageFileLocal::readJp2SideThumbnail(cClientContext& context, const char* path, const char* suffix, int x,
                                           int y, bool loadImages)
{
    JP2* file = nullptr;
    if (!openJp2SideFile(context, "Thumbnail", path, suffix, file))
        return false;
    // Declared before the route, so it is destroyed after it: the route still needs the object
    // when it puts the old messenger back.
    JP2Ptr owner(file);
    Jp2Route route(file, context.messenger);
    loadJp2Thumbnail(context, file, x, y, width, height, loadImages);
    // True means that the side file was found and opened, even if its picture could not be
    // decoded.
    return true;
}

bool cImageFileLocal::readJp2SidePicture(cClientContext& context, Picture which, const char* path, bool loadImages)
{
    cAuxImage& picture = which == Picture::Macro ? macro : label;
    const char* suffix = which == Picture::Macro ? "M" : "L";
    const char* kindName = which == Picture::Macro ? "Macro image" : "Label image";
    JP2* file = nullptr;
    if (!openJp2SideFile(context, kindName, path, suffix, file))
        return false;
    // The owner has to outlive the route here as well, so the order of these two lines matters.
    JP2Ptr owner(file);
    Jp2Route route(file, context.messenger);
    loadJp2AuxImage(context, kindName, file, picture.width, picture.height, picture.pixels, loadImages);
    return true;
}

// ---- Tiles ----

bool cImageFileLocal::getJp2Block(cClientContext& context, int entry, int column, int row,
                                  std::unique_ptr<uint8_t[]>& pixels, int& size)
{
    cMessenger& messenger = context.messenger;
    const cImageLevel& level = levels[entry];
    JP2* jp2 = handles_[entry].jp2;
    Jp2Route route(jp2, messenger);
    // A column past the right edge gives a width of zero or less: column 4 of a 1000-pixel level
    // with tiles of 256 gives -24. No block is allocated then and the read fails below.
    const int w = std::min(level.tileWidth, level.width - column * level.tileWidth);
    const int h = std::min(level.tileHeight, level.height - row * level.tileHeight);
    // Three bytes per pixel even for grey, so that finishJp2Block can expand the samples in this
    // same buffer.
    std::unique_ptr<uint8_t[]> block(w > 0 && h > 0 ? new (std::nothrow) uint8_t[static_cast<size_t>(w) * 3 * h]
                                                    : nullptr);
    if (!block) {
        messenger.reportError(279, "JP2 Tile buffer allocation failed, file %d at %d,%d w=%d h=%d, error=%d", entry,
                              column, row, w, h, ENOMEM);
        return false;
    }
    errno = 0;
    const int decoded = jp2->decompressTile(column, row, block.get(), w * 3 * h);
    if (decoded <= 0) {
        messenger.reportError(202, "Encoded block get failed, file %d at %d,%d, error=%d", entry, column, row, errno);
        return false;
    }
    size = decoded;
    // The caller's pixels are replaced only after finishing succeeded; the comma expression does
    // the move and then yields true.
    return finishJp2Block(messenger, entry, column, row, block, w, h, size) && (pixels = std::move(block), true);
}

// Brings a decoded tile, packed at w x h, to the form handed to readers. Single reads and range
// reads share it so that both give the same pixels. It may replace block by a larger buffer, and a
// full-size block must have room for three bytes per pixel.
bool cImageFileLocal::finishJp2Block(cMessenger& messenger, int entry, int column, int row,
                                     std::unique_ptr<uint8_t[]>& block, int w, int h, int& size)
{
    const cImageLevel& level = levels[entry];
    const int tw = level.tileWidth;
    const int th = level.tileHeight;
    // Bits are rounded up to whole bytes: 12-bit grey takes (12 + 7) / 8 = 2 bytes per pixel,
    // 8-bit RGB takes 3.
    const int bytesPerPixel = ((level.bitsPerSample + 7) / 8) * level.samplesPerPixel;
    if (w < tw || h < th) {
        // Edge tiles are handed out at full size, white outside the image.
        std::unique_ptr<uint8_t[]> full(new (std::nothrow) uint8_t[static_cast<size_t>(tw) * 3 * th]);
        if (!full) {
            messenger.reportError(279, "JP2 Tile buffer allocation failed, file %d at %d,%d w=%d h=%d, error=%d",
                                  entry, column, row, tw, th, ENOMEM);
            return false;
        }
        // The whole buffer is filled before the copy, so what the image part does not cover stays
        // white.
        std::memset(full.get(), 255, static_cast<size_t>(tw) * 3 * th);
        copyRectPixels(full.get(), static_cast<ptrdiff_t>(bytesPerPixel) * tw, 0, 0, w, h, block.get(),
                       static_cast<ptrdiff_t>(bytesPerPixel) * w, 0, 0, bytesPerPixel);
        block = std::move(full);
        size = tw * 3 * th;
    }
    // By now the block has full tile size, either from the start or through the padding above, so
    // the expansion can run over tw x th. It is given the sample depth, so 12-bit grey that
    // becomes RGB does not pass through the unpacking below.
    if (level.samplesPerPixel == 1 && rgb24) {
        expandGrayToRGB(block.get(), tw, th, level.bitsPerSample);
        size = tw * 3 * th;
    } else if (level.bitsPerSample == 12) {
        unpackSamples(block.get(), tw, th, 12);
    }
    return true;
}

bool cImageFileLocal::readsBlockRanges(int entry) const
{
    // The entry is checked before it is used as an index, and the handle before it is asked for
    // its mode.
    return isLevelEntryInUse(entry) && handles_[entry].jp2 && handles_[entry].jp2->isROIMode();
}

// Decodes a rectangle of tiles in one call and hands them to the sink one by one, row by row.
// Entries that are not in region mode, and calls without a sink, go to the base class instead.
bool cImageFileLocal::getBlockRange(cClientContext& context, int entry, int c0, int r0, int c1, int r1,
                                    int threads, const BlockSink& sink)
{
    local::RouteScope scope(route_, context);
    cMessenger& messenger = context.messenger;
    if (!readsBlockRanges(entry) || !sink)
        return cImageFile::getBlockRange(context, entry, c0, r0, c1, r1, threads, sink);
    const cImageLevel& level = levels[entry];
    // Both ends are inclusive: c0 = 0 with c1 = 3 means four columns.
    if (c0 < 0 || r0 < 0 || c1 < c0 || r1 < r0 || c1 >= level.tilesAcross || r1 >= level.tilesDown) {
        messenger.reportError(202, "Encoded block get failed, file %d at %d,%d, error=%d", entry, c0, r0, EINVAL);
        return false;
    }
    JP2* jp2 = handles_[entry].jp2;
    Jp2Route route(jp2, messenger);
    // One thread or fewer is passed on as 0. The setting stays on the file object until the next
    // range read changes it.
    jp2->setRegionThreads(threads > 1 ? threads : 0);
    const int components = std::max(level.samplesPerPixel, 1);
    // Room for full tiles throughout: 4 x 2 RGB tiles of 256 need 1024 * 512 * 3 = 1,572,864
    // bytes. The product is 64-bit, and a range above INT32_MAX gets no buffer and ends in the
    // error below.
    const int64_t capacity = int64_t(c1 - c0 + 1) * level.tileWidth * int64_t(r1 - r0 + 1) * level.tileHeight * components;
    std::unique_ptr<uint8_t[]> region(capacity > 0 && capacity <= INT32_MAX
                                          ? new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]
                                          : nullptr);
    // These hide the slide's own width and height. The decoder sets them to the real size of the
    // region, which is smaller than full tiles at the right and bottom edges; stride and clipping
    // below follow from them.
    int width = 0, height = 0;
    errno = 0;
    if (!region || jp2->decompressTileRange(c0, r0, c1, r1, region.get(), capacity, width, height) <= 0) {
        messenger.reportError(202, "Encoded block get failed, file %d at %d,%d, error=%d", entry, c0, r0,
                              region ? errno : ENOMEM);
        return false;
    }
    // Each tile is cut out of the region and finished as a single read would finish it.
    const ptrdiff_t regionStride = static_cast<ptrdiff_t>(width) * components;
    for (int row = r0; row <= r1; ++row) {
        for (int column = c0; column <= c1; ++column) {
            // Positions are relative to the region, not to the level: with c0 = 5 and tiles of
            // 256, column 7 starts at x = 512.
            const int x = (column - c0) * level.tileWidth;
            const int y = (row - r0) * level.tileHeight;
            const int w = std::min(level.tileWidth, width - x);
            const int h = std::min(level.tileHeight, height - y);
            // At least three bytes per pixel, again to leave room for expanding grey in place.
            std::unique_ptr<uint8_t[]> block(
                new (std::nothrow) uint8_t[static_cast<size_t>(w) * h * static_cast<size_t>(std::max(components, 3))]);
            if (!block) {
                messenger.reportError(279, "JP2 Tile buffer allocation failed, file %d at %d,%d w=%d h=%d, error=%d",
                                      entry, column, row, w, h, ENOMEM);
                return false;
            }
            copyRectPixels(block.get(), static_cast<ptrdiff_t>(w) * components, 0, 0, w, h, region.get(),
                           regionStride, x, y, components);
            int size = w * h * components;
            // A failure stops the range midway; tiles already handed to the sink stay delivered.
            if (!finishJp2Block(messenger, entry, column, row, block, w, h, size))
                return false;
            // Each tile has a block of its own, so nothing here depends on it after the sink has
            // had it.
            sink(column, row, block, size);
        }
    }
    return true;
}

// Returns the length of the tile's stored stream, or -1, and leaves data alone on failure. The
// bytes are not decoded and do not pass through finishJp2Block, so an edge tile is not padded.
int cImageFileLocal::getJp2RawBlock(cClientContext& context, std::unique_ptr<uint8_t[]>& data, int entry, int column,
                                    int row)
{
    cMessenger& messenger = context.messenger;
    JP2* jp2 = handles_[entry].jp2;
    Jp2Route route(jp2, messenger);
    errno = 0;
    const int needed = jp2->getTileStreamLength(column, row);
    // A length of zero or less, or above the tile limit, gives no buffer. That case and a failed
    // allocation join the failed read below through a length of -1.
    std::unique_ptr<uint8_t[]> buffer(needed > 0 && needed <= kMaxTileBytes
                                          ? new (std::nothrow) uint8_t[static_cast<size_t>(needed)]
                                          : nullptr);
    const int length = buffer ? jp2->readTile(column, row, buffer.get(), needed) : -1;
    if (length <= 0) {
        messenger.reportError(260, "Raw block get failed, file %d at %d,%d, error=%d", entry, column, row, errno);
        return -1;
    }
    data = std::move(buffer);
    return length;
}
