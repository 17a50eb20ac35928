// A Brimcot run by the real plug-in host over a slide that carries a colour profile: the markup
// file it writes carries the same profile (read back with libtiff and lcms2), and the markup
// description keeps its fields apart.
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Builds the sRGB profile in memory under a description of its own, so the test can recognise it
// by name as well as by its bytes.
std::string srgbProfile()
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", "Slide scanner sRGB");
    // The tag is stored as a duplicate, so the text is still ours to free.
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    cmsUInt32Number size = 0;
    // With a null buffer the call only reports the size needed; the second call fills the string.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// A checkerboard of 16-pixel squares: (0, 0) gives 0 and is blue, (16, 0) gives 1 and is brown,
// (16, 16) gives 2 and is blue again.
fixture::Rgb stained(int x, int y) { return ((x / 16 + y / 16) % 2) ? fixture::Rgb{160, 100, 60} : fixture::Rgb{60, 80, 160}; }

int ignoreMessage(void*, int, int, const char*) { return 0; }

// Receives the markup file's path through a C-style callback, where data is the MarkupPath
// registered with it. The path is copied into the string, so it does not depend on the caller's
// buffer afterwards.
struct MarkupPath {
    static void ready(void* data, const char* path, int) { static_cast<MarkupPath*>(data)->path = path; }
    std::string path;
};

class MarkupProfile : public fixture::TempEnvTest {};

TEST_F(MarkupProfile, TheMarkupCarriesTheProfileOfTheSlide)
{
    const std::string profile = srgbProfile();
    const std::filesystem::path slide = env.path("profiled.tif");
    fixture::TiffDirectory base;
    base.width = 700;
    base.height = 500;
    base.pixel = &stained;
    base.description = "Profiled slide|AppMag = 20|MPP = 0.5";
    base.iccProfile = profile;
    ASSERT_TRUE(fixture::writeTiff(slide, {base}));
    env.setVariable("LUCIVUE_PLUGIN_DIR", ZELT_FIXTURE_PLUGIN_DIR);
    // Clears values inherited from the environment or an earlier test, so that they cannot reach
    // this run.
    for (const char* name : {"PREPROCESS_IMAGE", "MULTICHANNEL", "MASK_VALUE", "FAIL_AT_VIEW", "CLASS_LABEL"})
        env.unsetVariable(std::string("ZELT_FIXTURE_PRE_") + name);

    cZeltAlgorithmPrx proxy;
    proxy.setMessageCallback(nullptr, &ignoreMessage);
    ASSERT_EQ(proxy.loadAlgorithms(BRIMCOT_MODULE), 0);
    ASSERT_EQ(proxy.initializeAlgorithms(), 0);
    // Views of 256 x 256 are smaller than the 700 x 500 slide, so one view cannot cover it.
    proxy.findParameter("View Width")->setValue(int32_t{256});
    proxy.findParameter("View Height")->setValue(int32_t{256});
    proxy.setImageName(slide.c_str());
    const std::filesystem::path folder = env.path("markup");
    std::filesystem::create_directories(folder);
    MarkupPath markup;
    proxy.setSaveOutput(1);
    proxy.setMarkupImagePath((folder / "profiled.kvd").c_str());
    proxy.setMarkupCallback(&MarkupPath::ready, &markup);
    ASSERT_EQ(proxy.start(), 0);
    // The file opened below is the one the callback named, not the requested name, so without a
    // callback there is nothing to check.
    ASSERT_FALSE(markup.path.empty());

    TIFF* tif = TIFFOpen(markup.path.c_str(), "r");
    ASSERT_TRUE(tif);
    uint32_t length = 0;
    void* bytes = nullptr;
    const bool tagged = TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &bytes) == 1;
    // libtiff owns the memory behind both fields and releases it on close, so profile and
    // description are copied into strings first.
    const std::string stored = tagged ? std::string(static_cast<const char*>(bytes), length) : std::string();
    char* description = nullptr;
    const std::string text = TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) ? description : "";
    TIFFClose(tif);
    // Checked only after the close, because a failed ASSERT returns at once and would leave the
    // file open.
    ASSERT_TRUE(tagged);
    // The profile must survive byte for byte; the checks after it show that the stored bytes also
    // parse as an RGB profile with the expected description.
    EXPECT_EQ(stored, profile);
    cmsHPROFILE read = cmsOpenProfileFromMem(stored.data(), static_cast<cmsUInt32Number>(stored.size()));
    ASSERT_TRUE(read);
    char name[128] = {};
    cmsGetProfileInfoASCII(read, cmsInfoDescription, "en", "US", name, sizeof name);
    EXPECT_STREQ(name, "Slide scanner sRGB");
    EXPECT_EQ(cmsGetColorSpace(read), cmsSigRgbData);
    cmsCloseProfile(read);
    // The leading bar is part of the search, so each field must start right after a separator and
    // not run on from the text before it.
    EXPECT_NE(text.find("|Algorithm = Halmet 2004-08-11"), std::string::npos) << text;
    EXPECT_NE(text.find("|ICC Profile = "), std::string::npos) << text;
}

} // namespace
