/*
 * Generates the rasters the tests read and switches the locale they run under. Pixel values of a
 * base image come from a pure function of band and position, so a test can work out any of them
 * without reading the file back. Label rasters go to disk through GDAL itself: the pixels are
 * written and the dataset closed before it is opened again for its metadata items. Failures come
 * back as false, and the base image writer also records a test failure.
 */
#include "TamskTestSupport.h"

#include <cpl_string.h>
#include <gdal.h>

#include "classifier/corrig/ImageFile.h"

namespace classifier_test {
namespace {

GDALDriverH driverNamed(const char* name)
{
    // Registering again is harmless, so no caller needs to set GDAL up first. The handle is null
    // when GDAL has no driver of that name.
    GDALAllRegister();
    return GDALGetDriverByName(name);
}

} // namespace

std::string layoutName(Layout layout)
{
    switch (layout) {
    case Layout::StrippedTiff:
        return "StrippedTiff";
    case Layout::TiledTiff:
        return "TiledTiff";
    case Layout::DeflateTiff:
        return "DeflateTiff";
    case Layout::Png:
        return "Png";
    case Layout::Envi:
        return "Envi";
    }
    return "?";
}

// Covers columns x to x + w - 1 and rows y to y + h - 1 without clipping, so the rectangle must
// lie inside the raster.
void Labels::fillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t value)
{
    for (int32_t r = y; r < y + h; ++r)
        for (int32_t c = x; c < x + w; ++c)
            at(c, r) = value;
}

uint8_t basePixel(int32_t band, int32_t x, int32_t y, int32_t width)
{
    // A hash of the position (splitmix64) keeps a pixel's noise independent of the order of calls.
    uint64_t z = uint64_t(band) * 0x9E3779B97F4A7C15ull + uint64_t(y) * uint64_t(width) + uint64_t(x) + 42;
    // The products overflow on purpose: unsigned arithmetic wraps, which gives the same bits on
    // every platform.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The remainder 0 to 6 becomes -3 to 3. With the base values below, pixels stay within 17 to
    // 203, so the narrowing to a byte never wraps.
    const int32_t jitter = int32_t(z % 7) - 3;
    const bool left = x < width / 2;
    const int32_t value = left ? (band == 0 ? 120 : 20) : 200;
    return static_cast<uint8_t>(value + jitter);
}

bool writeBaseImage(const std::string& path, int32_t width, int32_t height, int32_t bands)
{
    try {
        Corrig::ImageFile file;
        file.create(path, width, height, bands, "GTiff", Corrig::ImageFile::Byte, "");
        Corrig::Image<uint8_t> image(width, height, bands);
        for (int32_t b = 0; b < bands; ++b) {
            uint8_t* p = image.getBand(b);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    p[size_t(y) * size_t(width) + size_t(x)] = basePixel(b, x, y, width);
        }
        file.write(image, Corrig::Window{});
        file.close();
        return true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "writing " << path << ": " << e.what();
        return false;
    }
}

bool writeLabelRaster(const std::string& path, const Labels& labels, Layout layout, const Items& items)
{
    char** options = nullptr;
    if (layout == Layout::TiledTiff) {
        // CSLSetNameValue may move the list, so its result has to be stored each time; it also
        // accepts the null list to start from.
        options = CSLSetNameValue(options, "TILED", "YES");
        options = CSLSetNameValue(options, "BLOCKXSIZE", "16");
        options = CSLSetNameValue(options, "BLOCKYSIZE", "16");
    } else if (layout == Layout::DeflateTiff) {
        options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
        // Five rows do not divide the usual height of 64, so the last strip is a short one of four
        // rows.
        options = CSLSetNameValue(options, "ROWSPERSTRIP", "5");
    } else if (layout == Layout::StrippedTiff) {
        options = CSLSetNameValue(options, "ROWSPERSTRIP", "3");
    }
    const bool png = layout == Layout::Png;
    const char* format = layout == Layout::Envi ? "ENVI" : "GTiff";
    // GDAL's PNG driver can only copy an existing dataset, so the pixels go into a memory dataset
    // first and are copied from there.
    GDALDatasetH ds = png ? GDALCreate(driverNamed("MEM"), "", labels.width, labels.height, 1, GDT_Byte, nullptr)
                          : GDALCreate(driverNamed(format), path.c_str(), labels.width, labels.height, 1, GDT_Byte,
                                       options);
    bool ok = ds != nullptr;
    if (ok)
        ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, labels.width, labels.height,
                          const_cast<uint8_t*>(labels.pixels.data()), labels.width, labels.height, GDT_Byte, 0,
                          0) == CE_None;
    if (ok && png) {
        GDALDatasetH copy = GDALCreateCopy(driverNamed("PNG"), path.c_str(), ds, FALSE, nullptr, nullptr, nullptr);
        ok = copy != nullptr;
        if (copy)
            GDALClose(copy);
    }
    // Closing flushes the pixels to disk, which must happen before setItems opens the same path.
    if (ds)
        GDALClose(ds);
    CSLDestroy(options);
    return ok && setItems(path, items);
}

bool setItems(const std::string& path, const Items& items)
{
    GDALAllRegister();
    // A refused update open is expected for some formats, so its error is kept quiet. The handler
    // is popped before the early return below, so both ways out restore the previous one.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_Update);
    // Rasters without update access keep their items beside them (.aux.xml).
    if (!ds)
        ds = GDALOpen(path.c_str(), GA_ReadOnly);
    CPLPopErrorHandler();
    if (!ds)
        return false;
    bool ok = true;
    // The call stands before the test of ok, so one failed item does not keep the others from
    // being set.
    for (const auto& [key, value] : items)
        ok = GDALSetMetadataItem(ds, key.c_str(), value.c_str(), nullptr) == CE_None && ok;
    GDALClose(ds);
    return ok;
}

Items trainingItems()
{
    return {{"TAMSKFILE", "STF"},         {"IMGFILES", "+base.tif"}, {"VERSION", "4"},
            {"CLASSES", "Background,Tumor"}, {"COLORS", "0x000000,0xff0000"}, {"CLASSIDS", "0,1"},
            {"DEFCLASS", "0"},            {"CHANNELS", "0,1,2,0"},   {"CONTRAST", "0.01:0.99,0.01:0.99,0.01:0.99,0.01:0.99"},
            {"NBANDS", "3"}};
}

Labels standardLabels(int32_t width, int32_t height)
{
    Labels labels(width, height);
    // The two patches reach column 51 and row 47, so a smaller raster than 52 x 48 would be
    // written out of bounds. At the default width they lie in different halves of the base image.
    labels.fillRect(4, 4, 12, 12, 0);
    labels.fillRect(40, 36, 12, 12, 1);
    return labels;
}

void TamskTest::SetUp()
{
    // The temporary environment is set up first. The locale guard is a member, so the German
    // locale stays in force for the test body.
    fixture::TempEnvTest::SetUp();
    if (GetParam()) {
        german = std::make_unique<GermanLocale>();
        REQUIRE_GERMAN_LOCALE(*german);
    }
}

std::string localeName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "German" : "Classic";
}

} // namespace classifier_test
