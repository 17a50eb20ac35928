// The zoom an analysis macro runs at, as the image window reads it once from the server's
// settings of the macro.
#include <gtest/gtest.h>

#include "ServedImage.h"
#include "imagewindow/ImageWindow.h"

namespace {

class ImageMacroZoomTest : public fixture::ServedImageTest {};

TEST_F(ImageMacroZoomTest, TheImageZoomParameterIsReadAsAWholeNumberOr1)
{
    const struct {
        int id;
        const char* value; // nullptr: the settings have no "Image Zoom"
        float zoom;
    } cases[] = {{11, "0.5", 0.5f}, {12, " 0.25 ", 0.25f}, {13, "2x", 1.0f}, {14, "", 1.0f}, {15, nullptr, 1.0f}};
    for (const auto& c : cases) {
        std::string parameters = "<Parameter Title=\"Classifier\" Value=\"3\"/>";
        if (c.value)
            parameters += std::string("<Parameter Title=\"Image Zoom\" Value=\"") + c.value + "\"/>";
        server.addMacro({c.id, "Macro " + std::to_string(c.id),
                         "<GetMacroInfo2Response><Algorithms><Algorithm Name=\"Counter\">" + parameters +
                             "</Algorithm></Algorithms></GetMacroInfo2Response>"});
    }
    makeFrame();
    frame->show();
    imagewindow::ImageWindow* window = openServed();
    ASSERT_NE(window, nullptr);
    window->LoadMacros();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_FLOAT_EQ(window->GetMacroZoom(c.id), c.zoom);
    }
    // Read once: the server is not asked again until the list is rebuilt.
    const size_t asked = macroCalls().size();
    EXPECT_FLOAT_EQ(window->GetMacroZoom(13), 1.0f);
    EXPECT_EQ(macroCalls().size(), asked);
    EXPECT_EQ(window->GetMacroZoom(99), 0.0f);
}

} // namespace
