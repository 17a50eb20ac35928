// Thumbnail, macro and label of a local slide: the side files beside the slide, the loaders of
// each picture kind, the thumbnail mosaic of composites, handing pictures out at a requested
// size, and the title file.
#include "local/cImageFileLocal.h"

#include "base/cMessenger.h"
#include "codec/PixelFormatConverters.h"
#include "local/JpegPicture.h"
#include "local/LocalSupport.h"
#include "messaging/ResampleImageRows.h"
#include "pixel/PixelCopy.h"
#include "pixel/PixelSamples.h"
#include "platform/Paths.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

namespace {

// Converts by cutting towards zero, so 16.6 gives 16, and pins what an int cannot hold to INT_MAX
// or INT_MIN. A plain cast of such a value is undefined behaviour, and the mosaic sizes come from
// divisions by a zoom that can make them huge.
int toInt(double value)
{
    // NaN has to be caught first: both range tests below are false for it, so it would reach the
    // cast.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

// Draws a sw x sh picture as a dw x dh rectangle at (dx, dy) of a nw x nh buffer, scaling it
// when the sizes differ; the parts outside the buffer are left out.
void drawInto(uint8_t* dst, int nw, int nh, int dx, int dy, int dw, int dh, const uint8_t* src, int sw, int sh)
{
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return;
    // Holds the resized copy until the end of the call; when the sizes already match it stays
    // empty and the rows are taken from src directly.
    std::unique_ptr<uint8_t[]> scaled;
    const uint8_t* from = src;
    if (dw != sw || dh != sh) {
        // The whole dw x dh rectangle is scaled before clipping, so its cost follows the drawn
        // size and not the visible part. If memory runs out, nothing is drawn and dst keeps what
        // it had.
        scaled.reset(new (std::nothrow) uint8_t[static_cast<size_t>(dw) * dh * 3]);
        if (!scaled)
            return;
        ResampleImageRows(scaled.get(), dw * 3, 0, 0, dw, dh, src, sw * 3, 0, 0, sw, sh);
        from = scaled.get();
    }
    const int x0 = std::max(dx, 0), y0 = std::max(dy, 0);
    // The sum is formed in 64 bits because dx and dw can each be near INT_MAX after toInt.
    // Example: dx = -20, dw = 100, nw = 60 gives x0 = 0 and x1 = min(80, 60) = 60, so 60 columns
    // are copied, starting at source column x0 - dx = 20.
    const int x1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(dx) + dw, nw));
    const int y1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(dy) + dh, nh));
    if (x1 <= x0 || y1 <= y0)
        return;
    copyRectRGB(dst, static_cast<ptrdiff_t>(nw) * 3, x0, y0, x1 - x0, y1 - y0, from, static_cast<ptrdiff_t>(dw) * 3,
                x0 - dx, y0 - dy);
}

struct SideFileKind {
    int kind;
    const char* extension;
};
// The order is the search priority: the first kind in this list that is allowed and opens wins, so
// a .tif beside the slide hides a .jpg with the same suffix.
constexpr SideFileKind kSideKinds[] = {
    {cImageFileLocal::kSideTiff, ".tif"},
    {cImageFileLocal::kSideJpeg, ".jpg"},
    {cImageFileLocal::kSideJp2, ".jp2"},
    {cImageFileLocal::kSideBmp, ".bmp"},
};

// Lets the callers walk kSideKinds in its fixed order while the four flags switch kinds off.
// reloadPicture uses this to allow exactly the one kind the picture came from.
bool kindAllowed(int kind, bool tiff, bool jpeg, bool jp2, bool bmp)
{
    switch (kind) {
    case cImageFileLocal::kSideTiff: return tiff;
    case cImageFileLocal::kSideJpeg: return jpeg;
    case cImageFileLocal::kSideJp2: return jp2;
    case cImageFileLocal::kSideBmp: return bmp;
    default: return false;
    }
}

// Suffix and extension are appended to the base with nothing between them, so "T" and ".tif" end
// the name in "T.tif". The result is the name to look for; findSideFile decides which path is
// really opened.
std::string sideFileName(const char* path, const char* suffix, const char* extension)
{
    return local::sideBase(path) + suffix + extension;
}

// Opens a stream side file; logs like the TIFF opener.
bool openStreamSideFile(cClientContext& context, const char* kindName, const char* path, const char* suffix,
                        const char* extension, std::FILE*& stream, float& fileSize)
{
    cMessenger& messenger = context.messenger;
    const std::string name = sideFileName(path, suffix, extension);
    // The path found may differ from the name asked for, which is why a failure logs the name and
    // a success logs the path.
    const auto found = local::findSideFile(name);
    stream = found ? std::fopen(found->c_str(), "rb") : nullptr;
    if (!stream) {
        if (messenger.logging())
            messenger.log("%s file %s open failed", kindName, name.c_str());
        return false;
    }
    if (messenger.logging())
        messenger.log("--- %s file %s opened", kindName, found->c_str());
    fileSize += static_cast<float>(local::streamFileSize(stream));
    return true;
}

} // namespace

// ---- Side files ----

bool cImageFileLocal::openTiffSideFile(cClientContext& context, const char* kindName, const char* path,
                                       const char* suffix, TIFF*& handle)
{
    cMessenger& messenger = context.messenger;
    const std::string name = sideFileName(path, suffix, ".tif");
    const auto found = local::findSideFile(name);
    handle = found ? openTiff(found->c_str()) : nullptr;
    if (!handle) {
        if (messenger.logging())
            messenger.log("%s file %s open failed", kindName, name.c_str());
        return false;
    }
    if (messenger.logging())
        messenger.log("--- %s file %s opened", kindName, found->c_str());
    // The error_code overload keeps file_size from throwing. A file whose size cannot be read
    // still counts as opened and merely adds nothing to the total.
    std::error_code ec;
    const auto size = std::filesystem::file_size(*found, ec);
    if (!ec)
        fileSize += static_cast<float>(size);
    return true;
}

bool cImageFileLocal::openJpegSideFile(cClientContext& context, const char* kindName, const char* path,
                                       const char* suffix, std::FILE*& stream)
{
    return openStreamSideFile(context, kindName, path, suffix, ".jpg", stream, fileSize);
}

bool cImageFileLocal::openBmpSideFile(cClientContext& context, const char* kindName, const char* path,
                                      const char* suffix, std::FILE*& stream)
{
    return openStreamSideFile(context, kindName, path, suffix, ".bmp", stream, fileSize);
}

// Looks for the three pictures one after the other, each independently of whether the others were
// found. The position x, y and the layer matter to the thumbnail alone, since macro and label are
// not pieced together from several slides.
void cImageFileLocal::readSideImages(cClientContext& context, const char* path, int x, int y, int layer, bool tiff,
                                     bool jpeg, bool jp2, bool bmp, bool loadImages)
{
    readThumbnailImage(context, path, x, y, layer, tiff, jpeg, jp2, bmp, loadImages);
    readMacroImage(context, path, tiff, jpeg, jp2, bmp, loadImages);
    readLabelImage(context, path, tiff, jpeg, jp2, bmp, loadImages);
}

void cImageFileLocal::readThumbnailImage(cClientContext& context, const char* path, int x, int y, int layer,
                                         bool tiff, bool jpeg, bool jp2, bool bmp, bool loadImages)
{
    // Side thumbnails are taken for layer 0 alone, and one that is already present is kept, not
    // overlaid.
    if (layer != 0 || thumbnail.isPresent())
        return;
    // The suffix is the outer loop, so each allowed kind of "T" is tried before "_thumb": a
    // "T.bmp" wins over a "_thumb.tif".
    for (const char* suffix : {"T", "_thumb"}) {
        for (const SideFileKind& kind : kSideKinds) {
            if (!kindAllowed(kind.kind, tiff, jpeg, jp2, bmp))
                continue;
            if (kind.kind == kSideTiff) {
                TIFF* tif = nullptr;
                if (!openTiffSideFile(context, "Thumbnail", path, suffix, tif))
                    continue;
                // The slide's own width and height go along because the loader derives the
                // thumbnail's zoom from them; they must be set before this runs.
                loadTiffThumbnail(context, tif, x, y, width, height, loadImages);
                TIFFClose(tif);
            } else if (kind.kind == kSideJpeg || kind.kind == kSideBmp) {
                std::FILE* stream = nullptr;
                const bool opened = kind.kind == kSideJpeg ? openJpegSideFile(context, "Thumbnail", path, suffix, stream)
                                                           : openBmpSideFile(context, "Thumbnail", path, suffix, stream);
                if (!opened)
                    continue;
                if (kind.kind == kSideJpeg)
                    loadJpegThumbnail(context, stream, x, y, width, height, loadImages);
                else
                    loadBmpThumbnail(context, stream, x, y, width, height, loadImages);
                std::fclose(stream);
            } else if (!readJp2SideThumbnail(context, path, suffix, x, y, loadImages)) {
                continue;
            }
            // Records which kind of file supplied the picture, so that reloadPicture can later
            // open that kind again. The search ends at the first file that opens.
            thumbnail.present = kind.kind;
            return;
        }
    }
}

// Shared search for macro and label, which differ in suffix, log name and target. False means that
// nothing was taken by this call, which includes the case where the picture was present
// beforehand.
bool cImageFileLocal::readPictureSideFile(cClientContext& context, Picture which, const char* path, bool tiff,
                                          bool jpeg, bool jp2, bool bmp, bool loadImages)
{
    cAuxImage& picture = which == Picture::Macro ? macro : label;
    if (picture.isPresent())
        return false;
    const char* suffix = which == Picture::Macro ? "M" : "L";
    const char* kindName = which == Picture::Macro ? "Macro image" : "Label image";
    for (const SideFileKind& kind : kSideKinds) {
        if (!kindAllowed(kind.kind, tiff, jpeg, jp2, bmp))
            continue;
        if (kind.kind == kSideTiff) {
            TIFF* tif = nullptr;
            if (!openTiffSideFile(context, kindName, path, suffix, tif))
                continue;
            // The loader writes straight into the fields of the chosen picture, so the same code
            // fills macro or label.
            loadTiffAuxImage(context, kindName, tif, picture.width, picture.height, picture.pixels, loadImages);
            TIFFClose(tif);
        } else if (kind.kind == kSideJpeg || kind.kind == kSideBmp) {
            std::FILE* stream = nullptr;
            const bool opened = kind.kind == kSideJpeg ? openJpegSideFile(context, kindName, path, suffix, stream)
                                                       : openBmpSideFile(context, kindName, path, suffix, stream);
            if (!opened)
                continue;
            if (kind.kind == kSideJpeg)
                loadJpegAuxImage(context, kindName, stream, picture.width, picture.height, picture.pixels, loadImages);
            else
                loadBmpAuxImage(context, kindName, stream, picture.width, picture.height, picture.pixels, loadImages);
            std::fclose(stream);
        } else if (!readJp2SidePicture(context, which, path, loadImages)) {
            continue;
        }
        // Set after the file is closed; a kind that did not open has already gone on to the next
        // one and leaves no mark here.
        picture.present = kind.kind;
        return true;
    }
    return false;
}

void cImageFileLocal::readMacroImage(cClientContext& context, const char* path, bool tiff, bool jpeg, bool jp2,
                                     bool bmp, bool loadImages)
{
    readPictureSideFile(context, Picture::Macro, path, tiff, jpeg, jp2, bmp, loadImages);
}

void cImageFileLocal::readLabelImage(cClientContext& context, const char* path, bool tiff, bool jpeg, bool jp2,
                                     bool bmp, bool loadImages)
{
    readPictureSideFile(context, Picture::Label, path, tiff, jpeg, jp2, bmp, loadImages);
}

// ---- Thumbnail loaders and the mosaic ----

namespace {

// Slide pixels per thumbnail pixel, measured along the longer side of the slide, where rounding of
// the thumbnail's size weighs least. A 40000x20000 slide with a 400x200 thumbnail gives 40000 /
// 400 = 100. Callers must pass a w and h that are not zero.
double thumbnailZoom(int imageWidth, int imageHeight, int w, int h)
{
    if (imageHeight < imageWidth)
        return static_cast<double>(imageWidth) / w;
    return static_cast<double>(imageHeight) / h;
}

} // namespace

bool cImageFileLocal::loadTiffThumbnail(cClientContext& context, TIFF* tif, int x, int y, int imageWidth,
                                        int imageHeight, bool loadImages)
{
    cMessenger& messenger = context.messenger;
    // Without loadImages the width of 1 is a mark that a picture exists, with no pixels behind it.
    // The pixels are fetched when reloadPicture calls the loader again with loadImages set.
    if (!loadImages) {
        thumbnail.width = 1;
        return true;
    }
    // The reading below goes strip by strip, which libtiff does not offer for a tiled directory.
    if (TIFFIsTiled(tif)) {
        if (messenger.logging())
            messenger.log("--- Thumbnail is tiled, not loaded");
        return false;
    }
    // Starting values matter for the tags read with plain TIFFGetField: a missing tag leaves its
    // variable untouched, so a missing size stays 0 and is refused below, and a missing
    // photometric counts as RGB.
    uint32_t w = 0, h = 0, rowsPerStrip = 0;
    uint16_t bps = 8, spp = 3, photometric = PHOTOMETRIC_RGB;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // At most 24 bits per pixel may pass, because the buffer below has three bytes for each pixel.
    // RGB with 8 bits per sample (24) and grey with 16 (16) are accepted, RGB with 16 bits per
    // sample (48) is refused. The side limit also keeps the later casts to int in range.
    if (w == 0 || h == 0 || w > static_cast<uint32_t>(kMaxPictureSide) || h > static_cast<uint32_t>(kMaxPictureSide) ||
        bps == 0 || bps * spp > 24 || (spp != 1 && spp != 3)) {
        if (messenger.logging())
            messenger.log("--- Thumbnail not loaded, %ux%u, %d bits per pixel", w, h, bps * spp);
        return false;
    }
    // An absent rows-per-strip tag defaults to the largest 32-bit value, meaning one strip for the
    // whole picture; clamping makes that h. The lower bound of 1 keeps a stored 0 from making the
    // strip loop endless.
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, h);
    // Makes libtiff's JPEG codec hand out RGB instead of YCbCr. It has to be set before the first
    // strip is read, as it changes both the colours and the size of the decoded data.
    if (photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // The trailing () zeroes the buffer, so rows for which no strip data arrives come out black
    // rather than random.
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[static_cast<size_t>(w) * 3 * h]());
    if (!pixels)
        return false;
    // Rows are packed at their own depth, not at three bytes per pixel: 400 grey pixels of 8 bits
    // take 400 bytes, 400 RGB pixels take 1200.
    const size_t rowBytes = static_cast<size_t>(bps) * spp * w / 8;
    // The product is formed in 64 bits so that it cannot wrap near the end. With h = 100 and 32
    // rows per strip, strips 0 to 3 are read and the last one has 100 - 96 = 4 rows.
    for (uint32_t strip = 0; static_cast<uint64_t>(strip) * rowsPerStrip < h; ++strip) {
        const uint32_t rows = std::min(rowsPerStrip, h - strip * rowsPerStrip);
        TIFFReadEncodedStrip(tif, strip, pixels.get() + static_cast<size_t>(strip) * rowsPerStrip * rowBytes,
                             static_cast<tmsize_t>(rows * rowBytes));
    }
    // Widens the grey samples in place. There is room because the buffer was allocated for three
    // bytes per pixel from the start.
    if (spp == 1)
        expandGrayToRGB(pixels.get(), static_cast<int>(w), static_cast<int>(h), bps);
    const double zoom = thumbnailZoom(imageWidth, imageHeight, static_cast<int>(w), static_cast<int>(h));
    placeThumbnail(std::move(pixels), static_cast<int>(w), static_cast<int>(h), zoom, x, y);
    if (messenger.logging())
        messenger.log("--- Thumbnail image loaded (%dx%d, into %dx%d at %d,%d)", static_cast<int>(w),
                      static_cast<int>(h), thumbnail.width, thumbnail.height, toInt(x / zoom), toInt(y / zoom));
    return true;
}

// Takes the stream at its start and leaves it open; the caller closes it whatever the result. The
// position x, y is in slide pixels and becomes a place in the mosaic through the zoom.
bool cImageFileLocal::loadJpegThumbnail(cClientContext& context, std::FILE* stream, int x, int y, int imageWidth,
                                        int imageHeight, bool loadImages)
{
    if (!loadImages) {
        thumbnail.width = 1;
        return true;
    }
    std::unique_ptr<uint8_t[]> pixels;
    int w = 0, h = 0;
    if (!decodeJpegPicture(stream, &context.messenger, kMaxPictureSide, pixels, w, h))
        return false;
    const double zoom = thumbnailZoom(imageWidth, imageHeight, w, h);
    placeThumbnail(std::move(pixels), w, h, zoom, x, y);
    if (context.messenger.logging())
        context.messenger.log("--- Thumbnail image loaded (%dx%d, into %dx%d at %d,%d)", w, h, thumbnail.width,
                              thumbnail.height, toInt(x / zoom), toInt(y / zoom));
    return true;
}

namespace {

// A BMP from the stream as 3-byte pixels; 1-byte pixels become grey.
bool readBmpPicture(std::FILE* stream, std::unique_ptr<uint8_t[]>& pixels, int& w, int& h)
{
    uint8_t* raw = nullptr;
    int bytesPerPixel = 0;
    if (!readBMP(stream, &w, &h, &bytesPerPixel, &raw) || !raw)
        return false;
    // Takes ownership at once, so that each return below frees the buffer readBMP allocated.
    std::unique_ptr<uint8_t[]> read(raw);
    if (w <= 0 || h <= 0)
        return false;
    if (bytesPerPixel == 3) {
        pixels = std::move(read);
        return true;
    }
    if (bytesPerPixel != 1)
        return false;
    pixels.reset(new (std::nothrow) uint8_t[static_cast<size_t>(w) * h * 3]);
    if (!pixels)
        return false;
    // The buffer from readBMP has one byte per pixel, too small to widen in place. The grey bytes
    // are therefore copied to the front of a buffer three times as large and expandGrayToRGB
    // spreads them out there.
    std::memcpy(pixels.get(), read.get(), static_cast<size_t>(w) * h);
    return expandGrayToRGB(pixels.get(), w, h, 8);
}

} // namespace

// Same course as the JPEG loader, but with no kMaxPictureSide passed to the reader.
bool cImageFileLocal::loadBmpThumbnail(cClientContext& context, std::FILE* stream, int x, int y, int imageWidth,
                                       int imageHeight, bool loadImages)
{
    if (!loadImages) {
        thumbnail.width = 1;
        return true;
    }
    std::unique_ptr<uint8_t[]> pixels;
    int w = 0, h = 0;
    if (!readBmpPicture(stream, pixels, w, h))
        return false;
    const double zoom = thumbnailZoom(imageWidth, imageHeight, w, h);
    placeThumbnail(std::move(pixels), w, h, zoom, x, y);
    if (context.messenger.logging())
        context.messenger.log("--- Thumbnail image loaded (%dx%d, into %dx%d at %d,%d)", w, h, thumbnail.width,
                              thumbnail.height, toInt(x / zoom), toInt(y / zoom));
    return true;
}

// Adds one picture to the thumbnail, which grows into a mosaic when a slide consists of several
// parts. z is the picture's zoom in slide pixels per picture pixel, and x, y its place in slide
// pixels. Old and new are brought to one common zoom, drawn into a fresh buffer, and the buffer
// then replaces the old one. Unusable input or lack of memory leaves the thumbnail as it was.
void cImageFileLocal::placeThumbnail(std::unique_ptr<uint8_t[]> pixels, int w, int h, double z, int x, int y)
{
    // Written as !(z > 0) so that NaN is refused together with zero and negative values; z is a
    // divisor below.
    if (!pixels || w <= 0 || h <= 0 || !(z > 0))
        return;
    const int oldW = thumbnail.width;
    const int oldH = thumbnail.height;
    const double oldZ = thumbnail.zoom > 0 ? thumbnail.zoom : 1.0;
    // Adding 0.99999 before cutting rounds up: x = 1000 at z = 64 is 15.625, which becomes 16. The
    // result is in pixels of the new picture, not yet of the mosaic.
    const int px = toInt(x / z + 0.99999);
    const int py = toInt(y / z + 0.99999);
    const bool first = !(thumbnail.pixels && oldW > 0 && oldH > 0);
    // The coarser zoom wins, so neither picture is enlarged. Example: an old mosaic 500 wide at
    // zoom 10 and a new picture 300 wide at zoom 20 with px = 50 give s = 20. The old part needs
    // 500 * 10 / 20 = 250 columns, the new one (300 + 50) * 20 / 20 = 350, so nw is 350.
    double s = std::max(oldZ, z);
    int nw = std::max(toInt(0.99999 + oldW * oldZ / s), toInt((static_cast<double>(w) + px) * z / s + 0.99999));
    int nh = std::max(toInt(0.99999 + oldH * oldZ / s), toInt((static_cast<double>(h) + py) * z / s + 0.99999));
    // The long limit goes to the longer side, so landscape and portrait mosaics get the same
    // allowance. The choice is made once, before the halving.
    const int limitW = nw >= nh ? kMosaicLong : kMosaicShort;
    const int limitH = nw >= nh ? kMosaicShort : kMosaicLong;
    // Each round doubles the zoom and halves both sides, rounding up, so 5 becomes 3. The 64-bit
    // step is needed because toInt can return INT_MAX, where adding 1 to an int would overflow.
    while (nw > limitW || nh > limitH) {
        s *= 2;
        nw = static_cast<int>((static_cast<int64_t>(nw) + 1) / 2);
        nh = static_cast<int>((static_cast<int64_t>(nh) + 1) / 2);
    }
    nw = std::max(nw, 1);
    nh = std::max(nh, 1);
    // A first picture that is the whole mosaic at its own zoom is the mosaic as it is.
    if (first && s == z && px == 0 && py == 0 && nw == w && nh == h) {
        // Takes over the buffer without a copy. This is the usual end for a slide with a single
        // thumbnail at the origin.
        thumbnail.pixels = std::move(pixels);
        thumbnail.width = nw;
        thumbnail.height = nh;
        thumbnail.zoom = s;
        return;
    }
    std::unique_ptr<uint8_t[]> mosaic(new (std::nothrow) uint8_t[static_cast<size_t>(nw) * nh * 3]);
    if (!mosaic)
        return;
    // Middle grey for the parts that neither picture covers, such as the gap between two scanned
    // areas.
    std::memset(mosaic.get(), 128, static_cast<size_t>(nw) * nh * 3);
    // The old mosaic goes in first, at the origin, so the new picture covers it where they
    // overlap.
    if (!first) {
        // Comparing doubles for equality is sound here: s was copied from oldZ or z and differs
        // from the copied one only if the loop above doubled it. At equal zoom the sizes are
        // passed unchanged, so drawInto copies without resampling.
        if (s == oldZ)
            drawInto(mosaic.get(), nw, nh, 0, 0, oldW, oldH, thumbnail.pixels.get(), oldW, oldH);
        else
            drawInto(mosaic.get(), nw, nh, 0, 0, toInt(0.99999 + oldW * oldZ / s), toInt(oldH * oldZ / s + 0.99999),
                     thumbnail.pixels.get(), oldW, oldH);
    }
    // px and py count pixels of the new picture, so they are converted with z / s as well: px = 50
    // at z = 10 in a mosaic of s = 20 lands at column 25, and a width of 300 shrinks to 150.
    if (s == z)
        drawInto(mosaic.get(), nw, nh, px, py, w, h, pixels.get(), w, h);
    else
        drawInto(mosaic.get(), nw, nh, toInt(px * z / s), toInt(py * z / s), toInt(w * z / s + 0.99999),
                 toInt(0.99999 + h * z / s), pixels.get(), w, h);
    // The old pixels were a source of the drawing above, so they may be released no earlier than
    // here. Pixels, size and zoom change together, since the next call reads all of them.
    thumbnail.pixels = std::move(mosaic);
    thumbnail.width = nw;
    thumbnail.height = nh;
    thumbnail.zoom = s;
}

// ---- Macro and label side-file loaders ----

bool cImageFileLocal::loadJpegAuxImage(cClientContext& context, const char* kindName, std::FILE* stream,
                                       int& outWidth, int& outHeight, std::unique_ptr<uint8_t[]>& pixels,
                                       bool loadImages)
{
    if (!loadImages) {
        outWidth = 1;
        return true;
    }
    std::unique_ptr<uint8_t[]> decoded;
    int w = 0, h = 0;
    if (!decodeJpegPicture(stream, &context.messenger, kMaxPictureSide, decoded, w, h))
        return false;
    pixels = std::move(decoded);
    outWidth = w;
    outHeight = h;
    if (context.messenger.logging())
        context.messenger.log("--- %s image loaded (%dx%d)", kindName, w, h);
    return true;
}

// Keeps the same contract as loadJpegAuxImage: outputs untouched on failure, stream left for the
// caller to close.
bool cImageFileLocal::loadBmpAuxImage(cClientContext& context, const char* kindName, std::FILE* stream,
                                      int& outWidth, int& outHeight, std::unique_ptr<uint8_t[]>& pixels,
                                      bool loadImages)
{
    if (!loadImages) {
        outWidth = 1;
        return true;
    }
    std::unique_ptr<uint8_t[]> decoded;
    int w = 0, h = 0;
    if (!readBmpPicture(stream, decoded, w, h))
        return false;
    pixels = std::move(decoded);
    outWidth = w;
    outHeight = h;
    if (context.messenger.logging())
        context.messenger.log("--- %s loaded, %dx%d", kindName, w, h);
    return true;
}

// ---- Handing pictures out ----

bool cImageFileLocal::reloadPicture(cClientContext& context, Picture which)
{
    cAuxImage& picture = which == Picture::Thumbnail ? thumbnail : which == Picture::Macro ? macro : label;
    const int source = picture.present;
    if (source == 0)
        return false;
    if (source == kSlideBlob)
        return reloadSlideBlob(context);
    const std::string path = connection() ? connection()->path.str() : std::string();
    if (source < 0) {
        picture.width = 0;
        // Exactly one flag can be true, so the search is held to the kind recorded earlier and
        // does not pick up another file with a higher priority.
        const bool tiff = source == kSideTiff, jpeg = source == kSideJpeg, jp2 = source == kSideJp2,
                   bmp = source == kSideBmp;
        if (which == Picture::Thumbnail)
            readThumbnailImage(context, path.c_str(), 0, 0, 0, tiff, jpeg, jp2, bmp, true);
        else
            readPictureSideFile(context, which, path.c_str(), tiff, jpeg, jp2, bmp, true);
        return picture.pixels != nullptr;
    }
    if (isPtmFolder)
        return reloadPtmPicture(context, which);
    // fileNumber indexes handles_ in the tests that follow, so it must be checked before them.
    if (picture.fileNumber < 0 || picture.fileNumber >= kMaxLevelEntries)
        return false;
    // These formats have their own readers and must branch off before levelTiff is asked for a
    // TIFF handle.
    if (handles_[picture.fileNumber].jp2)
        return reloadJp2Picture(context, which);
    if (handles_[picture.fileNumber].ndp || handles_[picture.fileNumber].mrx)
        return reloadVendorPicture(context, which);
    if (which == Picture::Thumbnail && levelThumbnailEntry_ >= 0)
        return decodeLevelThumbnail(context, 0, 0);
    TIFF* tif = levelTiff(context, picture.fileNumber);
    if (!tif)
        return false;
    // For a picture inside a TIFF, present holds its directory number. Directory 0 cannot be
    // expressed this way, because 0 stands for no picture.
    if (TIFFSetDirectory(tif, static_cast<tdir_t>(source))) {
        if (which == Picture::Thumbnail)
            loadTiffThumbnail(context, tif, 0, 0, width, height, true);
        else
            loadTiffAuxImage(context, which == Picture::Macro ? "macro image" : "label image", tif, picture.width,
                             picture.height, picture.pixels, true);
    }
    // Loading moved the handle to another directory. It is put back on directory 0 and the tile
    // tables are read again to match, also when the switch to the picture's directory failed.
    if (TIFFSetDirectory(tif, 0))
        loadTileTables(tif);
    // Judged by the pixels and not by the loaders' results, so pixels that were there before the
    // call count too.
    return picture.pixels != nullptr;
}

// Gives the caller its own copy at the requested size; outWidth and outHeight carry the request in
// and the size used out. Both may be changed even when the result is false, while out is set on
// success alone.
bool cImageFileLocal::handOutPicture(cClientContext& context, Picture which, std::unique_ptr<uint8_t[]>& out,
                                     int& outWidth, int& outHeight)
{
    local::RouteScope scope(route_, context);
    // A width below 10, including 0, means the default of 250, and a larger one is capped at 2000.
    // A height outside 10 to 2000 is not capped but set to 0, which means that it follows from the
    // picture's proportions.
    if (outWidth < 10)
        outWidth = 250;
    else if (outWidth > 2000)
        outWidth = 2000;
    if (outHeight < 10 || outHeight > 2000)
        outHeight = 0;

    // An image that was closed is opened for this call and closed again at the end, while one that
    // was open stays open. A failed open is followed by closeAll too.
    const bool openedHere = !isOpen();
    if (openedHere && !open(context, true)) {
        closeAll(&context);
        return false;
    }
    cAuxImage& picture = which == Picture::Thumbnail ? thumbnail : which == Picture::Macro ? macro : label;
    // A level's picture that the open left undecoded, unless a client has put another in its
    // place since; one that cannot be read is not tried again by every piece of every view.
    std::unique_ptr<uint8_t[]> deferred;
    // The sizes are compared because the deferred pixels are read further down with the
    // thumbnail's width and height; a replaced thumbnail of another size would not fit them.
    if (!picture.pixels && which == Picture::Thumbnail && deferredThumbnail_.pending &&
        thumbnail.width == deferredThumbnail_.width && thumbnail.height == deferredThumbnail_.height) {
        if (!decodeDeferredThumbnail(context, deferred))
            deferredThumbnail_.pending = false;
    } else if (!picture.pixels)
        reloadPicture(context, which);
    const uint8_t* source = deferred ? deferred.get() : picture.pixels.get();
    bool ok = false;
    // A width of 1 set as a mark passes this test only together with real pixels, as source is
    // checked first.
    if (source && picture.width > 0 && picture.height > 0) {
        // A 1000x500 picture at width 250 gets 500 * 250 / 1000 = 125 rows. The product is formed
        // in 64 bits, and the minimum of 1 covers very flat pictures: 2000x3 at width 250 would
        // otherwise give 0 rows.
        if (outHeight == 0)
            outHeight = std::max(1, static_cast<int>(static_cast<int64_t>(picture.height) * outWidth / picture.width));
        std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[static_cast<size_t>(outWidth) * outHeight * 3]);
        if (pixels) {
            if (outWidth == picture.width && outHeight == picture.height)
                copyRectRGB(pixels.get(), static_cast<ptrdiff_t>(outWidth) * 3, 0, 0, outWidth, outHeight, source,
                            static_cast<ptrdiff_t>(picture.width) * 3, 0, 0);
            else
                ResampleImageRows(pixels.get(), outWidth * 3, 0, 0, outWidth, outHeight, source, picture.width * 3,
                                  0, 0, picture.width, picture.height);
            out = std::move(pixels);
            ok = true;
        }
    }
    // Closing comes after the copy, since source points into memory held by this object or by the
    // local buffer. The pixels in out belong to the caller and are not affected.
    if (openedHere)
        closeAll(&context);
    return ok;
}

bool cImageFileLocal::getThumbnail(cClientContext& context, std::unique_ptr<uint8_t[]>& pixels, int& w, int& h)
{
    return handOutPicture(context, Picture::Thumbnail, pixels, w, h);
}

bool cImageFileLocal::getMacro(cClientContext& context, std::unique_ptr<uint8_t[]>& pixels, int& w, int& h)
{
    return handOutPicture(context, Picture::Macro, pixels, w, h);
}

bool cImageFileLocal::getLabel(cClientContext& context, std::unique_ptr<uint8_t[]>& pixels, int& w, int& h)
{
    return handOutPicture(context, Picture::Label, pixels, w, h);
}

// ---- Title ----

bool cImageFileLocal::setTitle(cClientContext& context, const char* text)
{
    cMessenger& messenger = context.messenger;
    const std::string path = connection() ? connection()->path.str() : std::string();
    cString folder;
    // isPtmSlide fills folder as it answers, so the name can be built from it in the same
    // expression. Such a slide keeps title.txt inside its folder, others get ".txt" appended to
    // the full path, extension included.
    const std::string titleFile =
        isPtmSlide(&folder) ? folder.str() + "/title.txt" : local::sideFileTarget(path + ".txt");
    if (text) {
        // Written atomically, so a reader sees the old title or the new one, not half a file. The
        // permissions are read and write for the owner and read for everyone else.
        if (!platform::paths::writeFileAtomic(titleFile, text,
                                              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                                  std::filesystem::perms::group_read |
                                                  std::filesystem::perms::others_read)) {
            messenger.reportError(250, "Title file open failed: %s, errno=%d", titleFile.c_str(), errno);
            return false;
        }
        title = text;
        if (messenger.logging())
            messenger.log("Title updated: \"%s\"", path.c_str());
        return true;
    }
    // With no title set there is nothing to clear, and returning success here avoids an error for
    // a file that was never written.
    if (title.isEmpty())
        return true;
    // A title that no title file holds (a reader's own) cannot be cleared: that is reported.
    if (std::remove(titleFile.c_str()) != 0) {
        messenger.reportError(251, "Title file remove failed: %s, errno=%d", titleFile.c_str(), errno);
        return false;
    }
    title = "";
    return true;
}
