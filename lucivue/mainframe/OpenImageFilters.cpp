/*
 * Builds the file types offered when an image is opened and converts between their two numberings.
 * A position is a type's fixed number, fit to be remembered; an index is its place, counted from
 * 1, in the list offered. The two part when vendor types are left out, so both conversions need
 * the very list that the index belongs to.
 */
#include "mainframe/OpenImageFilters.h"

#include "shell/MainSettings.h"
#include "vendor/OpenSlideLibrary.h"

namespace mainframe {

namespace {

ui::FileDialogRequest::Filter filter(const char* description, const char* patterns)
{
    return ui::FileDialogRequest::Filter{QString::fromLatin1(description),
                                         QString::fromLatin1(patterns).split(QLatin1Char(';'))};
}

constexpr int kHamamatsuFilter = 8;
constexpr int kMiraxFilter = 9;

} // namespace

std::vector<OpenImageFilter> OpenImageFilters(bool vendorReaders)
{
    // A Mirax slide opens from its ".mrxs" file or from the "slidedat.ini" in its folder.
    const char* all = vendorReaders
                          ? "*.kvd;*.jp2;*.wmx;*.tif;*.tiff;*.jpg;*.jpeg;*.ppm;slidescan.ini;*.ktc;*.kzq;*.ndpi;*.vms;"
                            "*.vmu;*.mrxs;slidedat.ini"
                          : "*.kvd;*.jp2;*.wmx;*.tif;*.tiff;*.jpg;*.jpeg;*.ppm;slidescan.ini;*.ktc;*.kzq";
    std::vector<OpenImageFilter> filters{
        {filter("Tessaron Virtual Slides (*.kvd, *.jp2)", "*.kvd;*.jp2"), 1},
        {filter("Tessaron Image Sets (*.wmx)", "*.wmx"), 2},
        {filter("TIFF Files (*.tif, *.tiff)", "*.tif;*.tiff"), 3},
        {filter("JPEG Files (*.jpg, *.jpeg)", "*.jpg;*.jpeg"), 4},
        {filter("Composite Ondrels (*/SlideScan.ini)", "slidescan.ini"), 5},
        {filter("Velmora Composite Images (*.ktc)", "*.ktc"), 6},
        {filter("Velmora Fused Images (*.kzq)", "*.kzq"), 7},
        {filter("Hamamatsu (*.ndpi. *.vms, *.vmu)", "*.ndpi;*.vms;*.vmu"), kHamamatsuFilter},
        {filter("Mirax (*.mrxs, slidedat.ini)", "*.mrxs;slidedat.ini"), kMiraxFilter},
        {filter("All Image Files", all), shell::kAllImageFilesFilter},
        // After "All Image Files", so that the positions remembered before it came stay.
        {filter("Portable Pixmaps (*.ppm)", "*.ppm"), 11},
    };
    // The positions left do not close up: without 8 and 9, "All Image Files" stands at index 8 and
    // "Portable Pixmaps" keeps position 11 at index 9.
    if (!vendorReaders)
        std::erase_if(filters, [](const OpenImageFilter& f) {
            return f.position == kHamamatsuFilter || f.position == kMiraxFilter;
        });
    return filters;
}

bool VendorReadersPresent() { return OpenSlideLibrary::api() != nullptr; }

int OpenImageFilterIndex(const std::vector<OpenImageFilter>& filters, int position)
{
    // The answer when the position is not in the list: a remembered 9 without vendor readers
    // selects "All Image Files", index 8.
    int all = 1;
    for (size_t i = 0; i < filters.size(); ++i) {
        if (filters[i].position == position)
            return int(i) + 1;
        if (filters[i].position == shell::kAllImageFilesFilter)
            all = int(i) + 1;
    }
    return all;
}

int OpenImageFilterPosition(const std::vector<OpenImageFilter>& filters, int index)
{
    // An index outside the list, such as 0, or 12 with eleven filters, would read past the vector;
    // it counts as "All Image Files".
    if (index < 1 || index > int(filters.size()))
        return shell::kAllImageFilesFilter;
    return filters[size_t(index) - 1].position;
}

} // namespace mainframe
