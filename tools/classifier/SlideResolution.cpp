/*
 * Reads a slide's microns per pixel through cImageFileLocal and writes such a value into a TIFF's
 * resolution tags through GDAL. The reader gives 0 for a slide without a usable value, and the
 * writer refuses that 0 before it opens the file, so the result of one can be passed straight to
 * the other.
 */
#include "tools/classifier/SlideResolution.h"

#include <cmath>
#include <memory>

#include <gdal.h>

#include "imagelib/local/cImageFileLocal.h"
#include "imagelib/remote/cClientContext.h"
#include "imagelib/remote/cRemoteConnection.h"
#include "platform/Numbers.h"

namespace classifier_tool {

namespace {

// Turns microns per pixel into pixels per centimetre: 0.25 gives 10000 / 0.25 = 40000.
constexpr double kMicronsPerCentimetre = 10000.0;
constexpr const char* kCentimetre = "3"; // RESUNIT_CENTIMETER

struct DatasetCloser {
    void operator()(void* dataset) const { GDALClose(dataset); }
};

} // namespace

double slideMicronsPerPixel(const std::string& path)
{
    cRemoteConnection connection;
    connection.path = path.c_str();
    cImageFileLocal slide(&connection);
    cClientContext context;
    if (!slide.open(context, false))
        return 0.0;
    const double mpp = slide.mpp;
    // NaN fails the comparison and infinity the second test, so callers see a positive finite
    // number or 0.
    return mpp > 0.0 && std::isfinite(mpp) ? mpp : 0.0;
}

bool writeResolution(const std::string& path, double micronsPerPixel)
{
    if (!(micronsPerPixel > 0.0) || !std::isfinite(micronsPerPixel))
        return false;
    GDALAllRegister();
    const std::unique_ptr<void, DatasetCloser> dataset(GDALOpen(path.c_str(), GA_Update));
    if (!dataset)
        return false;
    // Written as text with every digit a float keeps, whatever the process locale is.
    const std::string perCentimetre = platform::cFormat("%.9g", kMicronsPerCentimetre / micronsPerPixel);
    return GDALSetMetadataItem(dataset.get(), "TIFFTAG_XRESOLUTION", perCentimetre.c_str(), nullptr) == CE_None &&
           GDALSetMetadataItem(dataset.get(), "TIFFTAG_YRESOLUTION", perCentimetre.c_str(), nullptr) == CE_None &&
           GDALSetMetadataItem(dataset.get(), "TIFFTAG_RESOLUTIONUNIT", kCentimetre, nullptr) == CE_None;
}

} // namespace classifier_tool
