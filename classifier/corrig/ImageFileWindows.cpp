// Window reading and writing of image files: one GDALRasterIO call per band, straight into or
// out of the image's own band buffers.
#include <cpl_error.h>
#include <gdal.h>

#include <type_traits>

#include "classifier/corrig/ImageFile.h"
#include "classifier/corrig/ImageFileState.h"

namespace Corrig {

using namespace imagefile;

namespace {

// Moves a window of pixels between an Image and the open dataset, one band at a time. Reading and
// writing share one path: take the global lock, trace the request, check that the dataset is open,
// resolve the window against the file's size, then call GDAL for each band. This struct holds the
// resolved window, with defaults filled in and bounds checked, and the later steps use it instead
// of the caller's Window. Any failure throws and ends the band loop, and bands already transferred
// are not undone.
struct Resolved {
    int32_t x, y, z, width, height, depth;
};

// The offset counts only when its size is not 0; a size of 0 or below is the whole extent.
void resolveAxis(int32_t offset, int32_t size, int32_t extent, int32_t& outOffset, int32_t& outSize)
{
    // With an extent of 100, offset 30 and size 0 become 0 and 100, the whole axis. Offset 30 and
    // size -1 become 30 and 100, which axisValid() then rejects, so a negative size works only
    // with offset 0.
    outOffset = size != 0 ? offset : 0;
    outSize = size > 0 ? size : extent;
}

bool axisValid(int32_t offset, int32_t size, int32_t extent)
{
    // The sum is taken in 64 bits, as a large offset plus a size could overflow 32 bits and appear
    // to fit. For an extent of 100, offset 90 with size 10 passes and offset 91 fails.
    return offset >= 0 && int64_t(offset) + size <= extent;
}

// Checks the window against the file in the order columns, rows, bands; `operation` is
// "read" or "write".
Resolved resolveWindow(const Window& w, int32_t fileWidth, int32_t fileHeight, int32_t fileBands,
                       const char* operation)
{
    Resolved r{};
    resolveAxis(w.x, w.width, fileWidth, r.x, r.width);
    // The message shows the resolved numbers, so a requested width of -1 is reported as the file's
    // width.
    if (!axisValid(r.x, r.width, fileWidth))
        throw ImageFileException("ImageFile::%s() called with invalid window x offset %d and width %d", operation,
                                 r.x, r.width);
    resolveAxis(w.y, w.height, fileHeight, r.y, r.height);
    if (!axisValid(r.y, r.height, fileHeight))
        throw ImageFileException("ImageFile::%s() called with invalid window y offset %d and height %d", operation,
                                 r.y, r.height);
    resolveAxis(w.z, w.depth, fileBands, r.z, r.depth);
    if (!axisValid(r.z, r.depth, fileBands))
        throw ImageFileException("ImageFile::%s() called with invalid window z offset %d and depth %d", operation,
                                 r.z, r.depth);
    return r;
}

// Prints the window as requested, before defaults are applied, so a whole-file request shows as
// 0x0. The band range is not included.
void traceEntry(const char* operation, const std::string& name, const Window& w)
{
    Fenwar::Msg t = trace().withKind();
    t << "ImageFile::" << operation << "() invoked on " << name << " for window: " << w.width << "x" << w.height
      << "+" << w.x << "+" << w.y << "\n";
}

// Reached only on success: an entry line without its exit line marks a call that threw.
void traceExit(const char* operation, const std::string& name)
{
    Fenwar::Msg t = trace().withKind();
    t << "ImageFile::" << operation << "() for " << name << " exited\n";
}

} // namespace

// gdalBufferType must describe T, because GDAL fills the band buffers with samples of that type
// and cannot check their real size.
template <class T>
void ImageFile::readWindow(Image<T>& image, const Window& window, int gdalBufferType) const
{
    Guard guard;
    traceEntry("read", fileName, window);
    if (!dataset)
        throw ImageFileException("ImageFile::read() called on non-open ImageFile");
    const Resolved r = resolveWindow(window, getWidth(), getHeight(), getNumBands(), "read");
    // Sized only after the window has been accepted, so a rejected window leaves the caller's
    // image as it was. A GDAL error later on leaves it resized and partly filled.
    image.initialize(r.width, r.height, r.depth);
    GDALDatasetH handle = static_cast<GDALDatasetH>(dataset);
    for (int32_t i = 0; i < r.depth; ++i) {
        CPLErrorReset();
        // Window bands count from 0 and GDAL's from 1: with z = 2, the first pass reads band 3.
        GDALRasterBandH band = GDALGetRasterBand(handle, r.z + i + 1);
        // Buffer and window sizes are equal, so GDAL does not resample, and the two zero spacings
        // mean tightly packed pixels and rows.
        if (!band || GDALRasterIO(band, GF_Read, r.x, r.y, r.width, r.height, image.getBand(i), r.width, r.height,
                                  static_cast<GDALDataType>(gdalBufferType), 0, 0) != CE_None)
            throw ImageFileException("Error while reading image data\n%s", lastGdalError().c_str());
    }
    traceExit("read", fileName);
}

void ImageFile::read(Image<uint8_t>& image, const Window& window) const
{
    readWindow(image, window, GDT_Byte);
}

void ImageFile::read(Image<float>& image, const Window& window) const
{
    readWindow(image, window, GDT_Float32);
}

namespace {

template <class T>
constexpr GDALDataType gdalTypeOf()
{
    // Every type but float maps to GDT_Byte, so another pixel type needs its own case here before
    // writeSamples() can take it.
    return std::is_same_v<T, float> ? GDT_Float32 : GDT_Byte;
}

} // namespace

void ImageFile::write(const Image<uint8_t>& image, const Window& window)
{
    writeSamples(image, window);
}

void ImageFile::write(const Image<float>& image, const Window& window)
{
    writeSamples(image, window);
}

int32_t ImageFile::getDataType() const
{
    Guard guard;
    // Unlike reading and writing, this answers 0 instead of throwing when nothing is open.
    // Otherwise band 1 speaks for the whole file.
    if (!dataset || getNumBands() < 1)
        return 0;
    // The class's own codes, which number the 16- and 32-bit integer types unlike GDAL.
    switch (GDALGetRasterDataType(GDALGetRasterBand(static_cast<GDALDatasetH>(dataset), 1))) {
    case GDT_Byte: return Byte;
    case GDT_Int16: return Int16;
    case GDT_UInt16: return UInt16;
    case GDT_Int32: return Int32;
    case GDT_UInt32: return UInt32;
    case GDT_Float32: return Float32;
    case GDT_Float64: return Float64;
    default: return 0;
    }
}

template <class T>
void ImageFile::writeSamples(const Image<T>& image, const Window& window)
{
    Guard guard;
    traceEntry("write", fileName, window);
    if (!dataset)
        throw ImageFileException("ImageFile::write() called on non-open ImageFile");
    const Resolved r = resolveWindow(window, getWidth(), getHeight(), getNumBands(), "write");
    // Compared with the resolved window: for a 100x80 file with 3 bands, an all-zero window needs
    // an image of exactly 100x80x3.
    if (image.getWidth() != r.width || image.getHeight() != r.height || image.getNumBands() != r.depth)
        throw ImageFileException("ImageFile::write() called with image and window arguments of differing size");
    GDALDatasetH handle = static_cast<GDALDatasetH>(dataset);
    for (int32_t i = 0; i < r.depth; ++i) {
        CPLErrorReset();
        GDALRasterBandH band = GDALGetRasterBand(handle, r.z + i + 1);
        // GDAL only reads the buffer on a write.
        void* pixels = const_cast<T*>(image.getBand(i));
        if (!band || GDALRasterIO(band, GF_Write, r.x, r.y, r.width, r.height, pixels, r.width, r.height,
                                  gdalTypeOf<T>(), 0, 0) != CE_None)
            throw ImageFileException("Error while writing image data\n%s", lastGdalError().c_str());
    }
    traceExit("write", fileName);
}

} // namespace Corrig
