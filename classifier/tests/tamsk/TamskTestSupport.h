#pragma once
// Shared pieces of the training-file tests: training files and base images written with GDAL in
// a test's own folder, metadata items set on them directly, and a fixture that runs every test
// once in the C locale and once under de_DE.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classifier/tests/ClassifierTestSupport.h"
#include "testing/TempEnv.h"

namespace classifier_test {

// How a label raster is laid out on disk.
enum class Layout { StrippedTiff, TiledTiff, DeflateTiff, Png, Envi };
std::string layoutName(Layout layout);

using Items = std::map<std::string, std::string>;

// A label raster: one byte per pixel, row-major.
struct Labels {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> pixels;

    Labels(int32_t w, int32_t h, uint8_t fill = 255) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
    uint8_t& at(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    void fillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t value);
};

// The base image: left half dark red, right half light grey, with ±3 noise of a fixed seed;
// written through Corrig::ImageFile as a Byte GTiff. False when it cannot be written.
bool writeBaseImage(const std::string& path, int32_t width = 64, int32_t height = 64, int32_t bands = 3);
// The pixel value writeBaseImage gives (band, x, y) in an image of that width.
uint8_t basePixel(int32_t band, int32_t x, int32_t y, int32_t width);

// A one-band label raster in the layout, with the metadata items set after the pixels.
bool writeLabelRaster(const std::string& path, const Labels& labels, Layout layout, const Items& items);
// Sets (or, for an empty optional, leaves) items on an existing raster straight through GDAL.
bool setItems(const std::string& path, const Items& items);
// The items of the standard training file: kind STF, version 4, classes Background (0) and
// Tumor (1), base image "+base.tif" beside it, three bands.
Items trainingItems();
// The standard training file: all 255 but for a 12 x 12 patch of class 0 at (4, 4) and one of
// class 1 at (40, 36).
Labels standardLabels(int32_t width = 64, int32_t height = 64);

// One run per locale: the C locale, then de_DE (skipped when it is not installed).
class TamskTest : public fixture::TempEnvTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override;
    std::string file(const std::string& name) const { return (env.root() / name).string(); }

    std::unique_ptr<GermanLocale> german;
};

std::string localeName(const ::testing::TestParamInfo<bool>& info);

#define TAMSK_LOCALE_TESTS(Suite) INSTANTIATE_TEST_SUITE_P(Locales, Suite, ::testing::Bool(), classifier_test::localeName)

} // namespace classifier_test
