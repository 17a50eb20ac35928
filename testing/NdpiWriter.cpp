/*
 * Writes a pyramid of JPEG pictures and an optional macro into one TIFF, a directory for each. The
 * private tags must be known to libtiff before it opens the file, so writeNdpi first registers a
 * tag extender, once per process. It then passes each generated picture to writeDirectory, which
 * encodes it, sets the tags and stores the JPEG bytes unchanged. The first failure ends the
 * writing, but the file is still closed.
 */
#include "testing/NdpiWriter.h"

#include "testing/PictureWriter.h"

#include <tiffio.h>

namespace fixture {
namespace {

constexpr ttag_t kFormatFlag = 65420;
constexpr ttag_t kSourceLens = 65421;
constexpr ttag_t kXOffset = 65422;
constexpr ttag_t kYOffset = 65423;
constexpr ttag_t kFocalPlane = 65424;

// Each row declares exactly one value (the two 1s) and no count argument (the 0 before the name),
// so TIFFSetField takes just the bare value. The types here decide which argument type libtiff
// reads from the call.
const TIFFFieldInfo kNdpiFields[] = {
    {kFormatFlag, 1, 1, TIFF_LONG, FIELD_CUSTOM, 1, 0, const_cast<char*>("NdpiFormatFlag")},
    {kSourceLens, 1, 1, TIFF_FLOAT, FIELD_CUSTOM, 1, 0, const_cast<char*>("NdpiSourceLens")},
    {kXOffset, 1, 1, TIFF_SLONG, FIELD_CUSTOM, 1, 0, const_cast<char*>("NdpiXOffset")},
    {kYOffset, 1, 1, TIFF_SLONG, FIELD_CUSTOM, 1, 0, const_cast<char*>("NdpiYOffset")},
    {kFocalPlane, 1, 1, TIFF_SLONG, FIELD_CUSTOM, 1, 0, const_cast<char*>("NdpiFocalPlane")},
};

// libtiff forgets merged tags at every new directory; its tag extender adds them again.
TIFFExtendProc previousExtender = nullptr;

// Passes the call on to the extender that was registered before, so tags added by other code in
// the process keep working.
void addNdpiFields(TIFF* tif)
{
    TIFFMergeFieldInfo(tif, kNdpiFields, sizeof kNdpiFields / sizeof kNdpiFields[0]);
    if (previousExtender)
        previousExtender(tif);
}

bool fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// Tags come first, then the strip, then TIFFWriteDirectory, which finishes this directory and
// starts an empty one. No tag carries over, so all are set again on every call.
bool writeDirectory(TIFF* tif, const NdpiPlan& plan, const Image& picture, float lens, std::string* error)
{
    std::string jpegError;
    const std::string jpeg = encodeJpeg(picture, plan.quality, &jpegError);
    if (jpeg.empty())
        return fail(error, "JPEG encoding failed: " + jpegError);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    // As many rows per strip as the picture has, so strip 0 is the only one.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(picture.height));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    // A centimetre has 10000 microns, so 0.5 microns per pixel gives 20000 pixels per centimetre.
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(10000.0 / plan.micronsPerPixel));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(10000.0 / plan.micronsPerPixel));
    TIFFSetField(tif, kFormatFlag, static_cast<uint32_t>(1));
    // Floating-point values pass through variable arguments as double, even for a tag stored as
    // TIFF_FLOAT.
    TIFFSetField(tif, kSourceLens, static_cast<double>(lens));
    TIFFSetField(tif, kXOffset, static_cast<int32_t>(plan.xOffsetNm));
    TIFFSetField(tif, kYOffset, static_cast<int32_t>(plan.yOffsetNm));
    TIFFSetField(tif, kFocalPlane, static_cast<int32_t>(0));
    // The stream is stored whole: the strip is the complete JPEG file.
    if (TIFFWriteRawStrip(tif, 0, const_cast<char*>(jpeg.data()), static_cast<tmsize_t>(jpeg.size())) !=
        static_cast<tmsize_t>(jpeg.size()))
        return fail(error, "strip write failed");
    if (!TIFFWriteDirectory(tif))
        return fail(error, "directory write failed");
    return true;
}

} // namespace

// The downsample is 4^level: 1, 4, 16.
Rgb ndpiPixel(int level, int x, int y)
{
    return patternPixelAt(1 << (2 * level), x, y);
}

bool writeNdpi(const std::filesystem::path& path, const NdpiPlan& plan, std::string* error)
{
    // The static makes this run once. A second registration would return addNdpiFields itself as
    // the previous extender, and it would then call itself without end.
    static const bool extended = [] {
        previousExtender = TIFFSetTagExtender(&addNdpiFields);
        return true;
    }();
    (void)extended;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return fail(error, "cannot create " + path.string());
    bool ok = true;
    for (int level = 0; ok && level < plan.levels; ++level) {
        // Sizes are divided as integers and rounded down: 1000 x 760 becomes 250 x 190 at level 1.
        const int scale = 1 << (2 * level);
        const Image picture = Image::generate(plan.width / scale, plan.height / scale,
                                              [level](int x, int y) { return ndpiPixel(level, x, y); });
        ok = writeDirectory(tif, plan, picture, plan.sourceLens, error);
    }
    // The lens value of -1 is what tells the macro from a pyramid level.
    if (ok && plan.macroWidth > 0)
        ok = writeDirectory(tif, plan, Image::generate(plan.macroWidth, plan.macroHeight, &macroPixel), -1.0f, error);
    // Reached after a failure too, so the handle is released; the incomplete file stays on disk.
    TIFFClose(tif);
    return ok;
}

} // namespace fixture
