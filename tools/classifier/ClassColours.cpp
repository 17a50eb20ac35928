/*
 * Opens a finished result through GDAL for update, checks that it is a single byte band marked
 * DISCRETE, and attaches a 256-entry RGB table built from the classes. The checks all precede the
 * one write. The owning pointers close the dataset and free the table on each return path.
 */
#include "tools/classifier/ClassColours.h"

#include <cstring>
#include <memory>

#include <gdal.h>

namespace classifier_tool {

namespace {

struct DatasetCloser {
    void operator()(void* dataset) const { GDALClose(dataset); }
};

struct ColourTableDeleter {
    void operator()(void* table) const { GDALDestroyColorTable(table); }
};

// One entry for each value a byte can hold, 0 to 255.
constexpr int kTableSize = 256;

} // namespace

bool writeClassColours(const std::string& path, const Tamsk::ClassInfo& classes)
{
    GDALAllRegister();
    const std::unique_ptr<void, DatasetCloser> dataset(GDALOpen(path.c_str(), GA_Update));
    if (!dataset || GDALGetRasterCount(dataset.get()) != 1)
        return false;
    // Scores are values on a scale, not classes.
    const char* kind = GDALGetMetadataItem(dataset.get(), "SRFTYPE", nullptr);
    if (!kind || std::strcmp(kind, "DISCRETE") != 0)
        return false;
    GDALRasterBandH band = GDALGetRasterBand(dataset.get(), 1);
    if (!band || GDALGetRasterDataType(band) != GDT_Byte)
        return false;
    // GDAL copies the table it is given, so this one is still ours to destroy.
    const std::unique_ptr<void, ColourTableDeleter> table(GDALCreateColorTable(GPI_RGB));
    if (!table)
        return false;
    for (int id = 0; id < kTableSize; ++id) {
        // Opaque black, kept for an ID without a class.
        GDALColorEntry entry{0, 0, 0, 255};
        if (classes.hasClass(id)) {
            const Fenwar::Color colour = classes.getColor(id);
            entry = GDALColorEntry{colour.red, colour.green, colour.blue, 255};
        }
        GDALSetColorEntry(table.get(), id, &entry);
    }
    return GDALSetRasterColorTable(band, table.get()) == CE_None;
}

} // namespace classifier_tool
