// A result of class IDs carries the classes' colours as its colour table, so a viewer shows each
// class in its colour, and the slide's resolution, so the viewer measures it in microns.
#include <array>
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include <gdal.h>

#include "imagelib/local/cImageFileLocal.h"
#include "imagelib/remote/cClientContext.h"
#include "imagelib/remote/cRemoteConnection.h"
#include "tools/classifier/tests/fixtures/ToolRunner.h"
#include "tools/classifier/tests/fixtures/TwoColourSlide.h"
#include "testing/TempEnv.h"

namespace {

using tool_test::runTool;
using tool_test::ToolRun;

// Runs the classifier program on a synthetic two-colour slide and checks what its result files
// carry besides the class IDs. Both tests take the same path: write the slide and its painted
// labels, then label, train and apply, each step reading files the step before it left in the
// temporary folder. The order is therefore fixed, and each exit status is asserted before the next
// step. Results are then read back through GDAL or the viewer's own image class, not through the
// program that wrote them.
class ClassColours : public fixture::TempEnvTest {
protected:
    std::string p(const std::string& name) const { return env.path(name).string(); }
    tool_test::TwoColourSlide slide;
};

TEST_F(ClassColours, ADiscreteResultHasTheClassesColoursAsItsColourTable)
{
    ASSERT_TRUE(slide.writeImage(p("slide.tif")));
    ASSERT_TRUE(slide.writeLabels(p("painted.png")));
    // Colours pair with classes by position. With no --out given, the training file takes the
    // label raster's name, so painted.png yields the painted.stf.tif that train reads below.
    ToolRun run = runTool({"label", p("slide.tif"), p("painted.png"), "--classes", "Background,Tumor", "--colors",
                           "0xe6e6e6,0x5a1e6e"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = runTool({"train", "--out", p("c.sol"), "--preset", "Pure Spectral", p("painted.stf.tif")},
                  std::chrono::seconds(300));
    ASSERT_EQ(run.status, 0) << run.err;
    run = runTool({"apply", p("c.sol"), p("slide.tif"), p("classes.tif")});
    ASSERT_EQ(run.status, 0) << run.err;

    GDALAllRegister();
    // The band and colour table handles below belong to this dataset, so it has to stay open until
    // the last check on them.
    const std::unique_ptr<void, void (*)(void*)> dataset(GDALOpen(p("classes.tif").c_str(), GA_ReadOnly),
                                                         [](void* d) { GDALClose(d); });
    ASSERT_TRUE(dataset);
    GDALRasterBandH band = GDALGetRasterBand(dataset.get(), 1);
    ASSERT_NE(band, nullptr);
    GDALColorTableH table = GDALGetRasterColorTable(band);
    ASSERT_NE(table, nullptr);
    // The class ID is the index into the table: 0 is Background, 1 is Tumor.
    const GDALColorEntry* background = GDALGetColorEntry(table, 0);
    const GDALColorEntry* tumor = GDALGetColorEntry(table, 1);
    ASSERT_TRUE(background && tumor);
    // 0xe6 is 230 in each channel; 0x5a1e6e splits into 0x5a = 90, 0x1e = 30 and 0x6e = 110.
    EXPECT_EQ((std::array<short, 3>{background->c1, background->c2, background->c3}), (std::array<short, 3>{230, 230, 230}));
    EXPECT_EQ((std::array<short, 3>{tumor->c1, tumor->c2, tumor->c3}), (std::array<short, 3>{90, 30, 110}));
    // The IDs themselves are untouched.
    EXPECT_GE(tool_test::agreement(slide, tool_test::readBand(p("classes.tif"))), 0.99);
}

// The microns per pixel the viewer reads from a file.
double viewerMicronsPerPixel(const std::string& path)
{
    cRemoteConnection connection;
    connection.path = path.c_str();
    cImageFileLocal file(&connection);
    cClientContext context;
    // A file that does not open gives -1, which no expected resolution comes near, so the caller's
    // check fails instead of passing on a leftover value.
    return file.open(context, false) ? file.mpp : -1.0;
}

TEST_F(ClassColours, AResultHasTheResolutionOfItsSlide)
{
    ASSERT_TRUE(slide.writeImage(p("slide.tif")));
    {
        // The resolution as slide scanners state it, in the description.
        GDALAllRegister();
        // The enclosing block closes the dataset at its end, which flushes the new description to
        // disk before the viewer opens the same file.
        const std::unique_ptr<void, void (*)(void*)> dataset(GDALOpen(p("slide.tif").c_str(), GA_Update),
                                                             [](void* d) { GDALClose(d); });
        ASSERT_TRUE(dataset);
        ASSERT_EQ(GDALSetMetadataItem(dataset.get(), "TIFFTAG_IMAGEDESCRIPTION",
                                      "Aperio Image Library v10.0.51|AppMag = 40|MPP = 0.25", nullptr),
                  CE_None);
    }
    // Checked on the slide first: if the viewer could not read 0.25 here, a mismatch in the result
    // would say nothing about apply.
    ASSERT_NEAR(viewerMicronsPerPixel(p("slide.tif")), 0.25, 1e-6);
    ASSERT_TRUE(slide.writeLabels(p("painted.png")));
    ToolRun run = runTool({"label", p("slide.tif"), p("painted.png"), "--classes", "Background,Tumor"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = runTool({"train", "--out", p("c.sol"), "--preset", "Pure Spectral", p("painted.stf.tif")},
                  std::chrono::seconds(300));
    ASSERT_EQ(run.status, 0) << run.err;
    run = runTool({"apply", p("c.sol"), p("slide.tif"), p("discrete.tif"), "--type", "discrete"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NEAR(viewerMicronsPerPixel(p("discrete.tif")), 0.25, 1e-6);
    // Float scores are no picture the viewer draws; their tags say the same resolution.
    run = runTool({"apply", p("c.sol"), p("slide.tif"), p("real.tif"), "--type", "real"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::unique_ptr<void, void (*)(void*)> real(GDALOpen(p("real.tif").c_str(), GA_ReadOnly),
                                                      [](void* d) { GDALClose(d); });
    ASSERT_TRUE(real);
    // Both strings are owned by the open dataset and are valid only while it is.
    const char* x = GDALGetMetadataItem(real.get(), "TIFFTAG_XRESOLUTION", nullptr);
    const char* unit = GDALGetMetadataItem(real.get(), "TIFFTAG_RESOLUTIONUNIT", nullptr);
    ASSERT_TRUE(x && unit);
    // A centimetre is 10,000 microns, and 10,000 / 0.25 = 40,000 pixels.
    EXPECT_NEAR(std::stod(x), 40000.0, 1e-3) << "pixels per centimetre";
    // The number means nothing without its unit: 40,000 pixels per inch would be 25,400 / 40,000 =
    // 0.635 microns per pixel.
    EXPECT_EQ(std::string(unit), "3 (pixels/cm)");
}

} // namespace
