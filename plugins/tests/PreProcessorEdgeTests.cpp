// Views at the slide's own edges: the host hands the filter what it fills in beyond the image,
// and tells it the image's size. The classes the filter gives such views are those of an apply
// of the same solution to the whole image at the same pixel size, which mirrors the image at
// its edges, at every pixel and at two zooms.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PreProcessorTestSupport.h"
#include "classifier/corrig/Image.h"
#include "classifier/corrig/ImageFile.h"
#include "classifier/corrig/Window.h"
#include "classifier/tamsk/Solution.h"
#include "plugins/preprocessor/CAlgorithm.h"
#include "plugins/preprocessor/FilterRunState.h"
#include "plugins/preprocessor/ReadStoredSolution.h"
#include "plugins/sdk/ZeltViewRecords.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

namespace {

using preprocessor::CAlgorithm;

// Patches of the three classes' colours that meet the edges at different places, so that a
// feature reaching past an edge sees other colours mirrored than filled.
fixture::Rgb slidePixel(int x, int y)
{
    const int c = (x / 13 + y / 9 + (x * y) / 211) % 3;
    return {pptest::classPixel(c, 0, x, y), pptest::classPixel(c, 1, x, y), pptest::classPixel(c, 2, x, y)};
}

// What a host fills in beyond the image.
constexpr fixture::Rgb kFill{0, 0, 0};

// A texture solution (its features reach past a pixel) for pixels of `pixelSize` microns.
std::string solutionFor(double pixelSize)
{
    static const std::string half = pptest::smallDefaultSolution(0.5, 2);
    std::string text = half;
    const size_t at = text.find("pixel-size 0.500000");
    if (at != std::string::npos && pixelSize != 0.5)
        text.replace(at, 19, "pixel-size " + std::to_string(pixelSize));
    return text;
}

// The image of one zoom: the classes of an apply of `text` to it whole, one byte a pixel.
std::vector<uint8_t> wholeImageClasses(const std::filesystem::path& image, const std::filesystem::path& result,
                                       const std::string& text)
{
    std::unique_ptr<Tamsk::Solution> solution;
    std::string why;
    EXPECT_EQ(ReadStoredSolution(text, solution, why), 0) << why;
    if (!solution)
        return {};
    Tamsk::ApplyOptions options;
    options.resultType = Tamsk::DISCRETE;
    pptest::QuietManager manager;
    pptest::SilentMessages silent;
    const Fenwar::Msg::GlobalScope quiet(Fenwar::Msg::kDefaultMask, &silent);
    solution->apply(image.string(), result.string(), options, &manager, {});
    Corrig::ImageFile file(result.string(), Corrig::ImageFile::ReadOnly);
    Corrig::Image<uint8_t> labels;
    file.read(labels, Corrig::Window{});
    const uint8_t* band = labels.getBand(0);
    return std::vector<uint8_t>(band, band + size_t(labels.getWidth()) * size_t(labels.getHeight()));
}

class PreProcessorEdges : public fixture::TempEnvTest {
protected:
    void TearDown() override
    {
        filterRunState().set(FilterRun::make("None", "", ""));
        fixture::TempEnvTest::TearDown();
    }

    // The view at (x, y) of w x h pixels of an image of the zoom's size, with the neighbourhood
    // the solution needs, as the host cuts it; the classes the filter gives its pixels
    // (mask 10 + class, 2 for a pixel beyond the image).
    static std::vector<uint8_t> filterClasses(const CAlgorithm& filter, int imageWidth, int imageHeight, double zoom,
                                              int x, int y, int w, int h, int n, bool tellImageSize = true)
    {
        const int padWidth = w + 2 * n, padHeight = h + 2 * n;
        std::vector<uint8_t> neighbourhood(size_t(padWidth) * size_t(padHeight) * 3);
        std::vector<uint8_t> view(size_t(w) * size_t(h) * 3);
        for (int py = 0; py < padHeight; ++py)
            for (int px = 0; px < padWidth; ++px) {
                const int ix = x - n + px, iy = y - n + py;
                const bool inside = ix >= 0 && iy >= 0 && ix < imageWidth && iy < imageHeight;
                const fixture::Rgb p = inside ? slideAt(zoom, ix, iy) : kFill;
                uint8_t* to = &neighbourhood[(size_t(py) * size_t(padWidth) + size_t(px)) * 3];
                to[0] = p.r, to[1] = p.g, to[2] = p.b;
                if (px >= n && px < n + w && py >= n && py < n + h)
                    std::copy(to, to + 3, &view[(size_t(py - n) * size_t(w) + size_t(px - n)) * 3]);
            }
        std::vector<uint8_t> mask(size_t(w) * size_t(h), 0);
        ViewRecord record;
        record.ViewBufferPointer = view.data();
        record.NeighborhoodViewBufferPointer = neighbourhood.data();
        record.MaskBufferPointer = mask.data();
        record.MPP = 0.5;
        record.Zoom = zoom;
        record.P1x = x, record.P1y = y, record.P2x = x + w, record.P2y = y + h;
        record.NeighborhoodSizePixels = n;
        if (tellImageSize) {
            record.ImageWidth = imageWidth;
            record.ImageHeight = imageHeight;
        }
        std::string message;
        EXPECT_EQ(const_cast<CAlgorithm&>(filter).PreProcessBuffer(&record, message), 0) << message;
        return mask;
    }

    // The slide's pixels at a zoom: the base level, or the level of half its size.
    static fixture::Rgb slideAt(double zoom, int x, int y)
    {
        return zoom == 1.0 ? slidePixel(x, y) : slidePixel(2 * x + 1, 2 * y + 1);
    }

    // Views along every edge and at every corner, two of them reaching past the image.
    struct Place {
        int x, y;
    };
    static std::vector<Place> edgeViews(int width, int height, int w, int h)
    {
        return {{0, 0},
                {width - w, 0},
                {0, height - h},
                {width - w, height - h},
                {width / 2 - w / 2, 0},
                {0, height / 2 - h / 2},
                {width - w / 2, height / 2},
                {width / 3, height - h / 3}};
    }

    // Pixels of the views on the image whose class differs from the whole image's.
    int differingPixels(bool tellImageSize)
    {
        int differing = 0;
        CAlgorithm filter;
        for (const double zoom : {1.0, 0.5}) {
            const int width = zoom == 1.0 ? 160 : 80, height = zoom == 1.0 ? 120 : 60;
            // The slide's level of this zoom, and the solution made for its pixels.
            fixture::TiffDirectory level;
            level.width = width;
            level.height = height;
            level.tileWidth = level.tileHeight = 64;
            level.pixel = [zoom](int x, int y) { return slideAt(zoom, x, y); };
            const std::filesystem::path image = env.path("level.tif");
            EXPECT_TRUE(fixture::writeTiff(image, {level}));
            const double pixelSize = 0.5 / zoom;
            const std::string text = solutionFor(pixelSize);
            const std::vector<uint8_t> whole = wholeImageClasses(image, env.path("classes.tif"), text);
            EXPECT_EQ(whole.size(), size_t(width) * size_t(height));
            if (whole.size() != size_t(width) * size_t(height))
                return -1;

            filterRunState().set(FilterRun::make("Edges", "Background|Tumor|Stroma|", text));
            const std::shared_ptr<FilterRun> run = filterRunState().current();
            EXPECT_EQ(run->status, 0) << run->message;
            EXPECT_DOUBLE_EQ(run->pixelSize, pixelSize);
            const int n = CAlgorithm::ContextPixels(*run->solution, pixelSize);
            EXPECT_GT(n, 1);
            const int w = 40, h = 30;
            for (const Place& at : edgeViews(width, height, w, h)) {
                const std::vector<uint8_t> mask =
                    filterClasses(filter, width, height, zoom, at.x, at.y, w, h, n, tellImageSize);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const int ix = at.x + x, iy = at.y + y;
                        const uint8_t got = mask[size_t(y) * size_t(w) + size_t(x)];
                        if (ix >= width || iy >= height) {
                            EXPECT_EQ(got, 2) << "beyond the image at " << ix << ", " << iy;
                            continue;
                        }
                        const uint8_t wanted = uint8_t(10 + whole[size_t(iy) * size_t(width) + size_t(ix)]);
                        differing += got != wanted ? 1 : 0;
                    }
            }
        }
        return differing;
    }
};

TEST_F(PreProcessorEdges, ViewsAtTheSlidesEdgesGetTheClassesOfAWholeImageApply)
{
    EXPECT_EQ(differingPixels(true), 0);
}

} // namespace
