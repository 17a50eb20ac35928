// Metadata items, projection and geotransform of image files, read from and written to the
// GDAL dataset directly (nothing is cached).
#include <cmath>

#include <cpl_error.h>
#include <gdal.h>

#include "classifier/corrig/ImageFile.h"
#include "classifier/corrig/ImageFileState.h"
#include "platform/Numbers.h"

namespace Corrig {

using namespace imagefile;

// Passes metadata items, the projection and the geotransform between callers and the open GDAL
// dataset, holding the global lock for the whole of each call. The numeric overloads convert and
// delegate to the string ones, so the lock is taken twice on one thread and has to be re-entrant.
// A dataset that is not open raises ImageFileException throughout, but GDAL failures differ:
// setInfo() throws with GDAL's text, while the projection and geotransform setters return false.
void ImageFile::setInfo(const std::string& itemKey, const std::string& value)
{
    Guard guard;
    {
        Fenwar::Msg t = trace().withKind();
        t << "ImageFile::setInfo() invoked on " << fileName << " with key " << itemKey << "\n";
    }
    if (!dataset)
        throw ImageFileException("ImageFile::setInfo() called on non-open object");
    CPLErrorReset();
    if (GDALSetMetadataItem(static_cast<GDALDatasetH>(dataset), itemKey.c_str(), value.c_str(), nullptr) != CE_None)
        throw ImageFileException("Unable to set meta-data for key %s\n%s", itemKey.c_str(), lastGdalError().c_str());
    Fenwar::Msg t = trace().withKind();
    t << "ImageFile::setInfo() for " << fileName << " exited\n";
}

// "%g" keeps six significant digits: 4.0 is stored as "4", but 1234567 as "1.23457e+06". Values
// that need more digits have to go through the string overload.
void ImageFile::setInfo(const std::string& itemKey, double value)
{
    Guard guard;
    setInfo(itemKey, platform::cFormat("%g", value));
}

bool ImageFile::getInfo(const std::string& itemKey, std::string& value) const
{
    Guard guard;
    {
        Fenwar::Msg t = trace().withKind();
        t << "ImageFile::getInfo() invoked on " << fileName << " with key " << itemKey << "\n";
    }
    if (!dataset)
        throw ImageFileException("ImageFile::getInfo() called on non-open object");
    const char* text = GDALGetMetadataItem(static_cast<GDALDatasetH>(dataset), itemKey.c_str(), nullptr);
    // An absent item returns false and leaves the caller's value untouched, so a default set
    // beforehand survives.
    if (!text)
        return false;
    value = text;
    return true;
}

bool ImageFile::getInfo(const std::string& itemKey, int32_t& value) const
{
    Guard guard;
    std::string text;
    if (!getInfo(itemKey, text))
        return false;
    // True means that the item exists, not that its text was a number.
    value = platform::cAtoi(text);
    return true;
}

std::string ImageFile::getProjection() const
{
    Guard guard;
    if (!dataset)
        throw ImageFileException("ImageFile::getProjection() called on non-open object");
    const char* text = GDALGetProjectionRef(static_cast<GDALDatasetH>(dataset));
    // The text belongs to GDAL, so it is copied into the result while the lock is still held.
    return text ? text : "";
}

bool ImageFile::setProjection(const std::string& projection)
{
    Guard guard;
    if (!dataset)
        throw ImageFileException("ImageFile::setProjection() called on non-open object");
    CPLErrorReset();
    return GDALSetProjection(static_cast<GDALDatasetH>(dataset), projection.c_str()) == CE_None;
}

bool ImageFile::hasGeoTransform() const
{
    Guard guard;
    if (!dataset)
        throw ImageFileException("ImageFile::hasGeoTransform() called on non-open object");
    double values[6];
    CPLErrorReset();
    if (GDALGetGeoTransform(static_cast<GDALDatasetH>(dataset), values) != CE_None)
        return false;
    // These are the coefficients GDAL uses for "no transform", so a file that really stores them
    // also reports false. {0, 1, 0, 0, 0, -1} differs at index 5 and gives true.
    static constexpr double identity[6] = {0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 6; ++i) {
        // A NaN compares unequal, so it counts as a transform.
        if (!(values[i] == identity[i]))
            return true;
    }
    return false;
}

std::vector<double> ImageFile::getGeoTransform(bool* success) const
{
    Guard guard;
    if (!dataset)
        throw ImageFileException("ImageFile::getGeoTransform() called on non-open object");
    double values[6] = {0, 0, 0, 0, 0, 0};
    CPLErrorReset();
    const CPLErr result = GDALGetGeoTransform(static_cast<GDALDatasetH>(dataset), values);
    // Without a success pointer the caller cannot tell a failed query from a real transform, as
    // six values come back either way.
    if (success)
        *success = result == CE_None;
    return std::vector<double>(values, values + 6);
}

bool ImageFile::setGeoTransform(const std::vector<double>& values)
{
    Guard guard;
    if (!dataset)
        throw ImageFileException("ImageFile::setGeoTransform() called on non-open object");
    // Checked before the copy, which reads exactly six elements.
    if (values.size() != 6)
        throw Fenwar::FatalException("First arg to ImageFile::setGeoTransform() must be vector of length 6");
    double copy[6];
    for (int i = 0; i < 6; ++i)
        copy[i] = values[i];
    CPLErrorReset();
    return GDALSetGeoTransform(static_cast<GDALDatasetH>(dataset), copy) == CE_None;
}

} // namespace Corrig
