// Rename and Delete of the viewport control on a slide on disk: the slide goes with its side
// files, a target in the way is refused with the reason in ErrorCode and ErrorMessage.
#include "ViewportTestSupport.h"

using namespace viewporttest;

namespace {

class ViewportFileTest : public ViewportTest {};

TEST_F(ViewportFileTest, RenameAndDeleteWorkOnLocalSlides)
{
    const std::string slide = writeSlide(800, 600, false);
    ASSERT_TRUE(fixture::writeFile(env.path("slide.xml"), "<Annotations/>"));
    ASSERT_TRUE(fixture::writeFile(env.path("taken.tif"), "another slide"));
    CViewportCtrl control;
    showAt(control, 200, 100);
    ASSERT_TRUE(control.Open(QString::fromStdString(slide))) << control.ErrorMessage().toStdString();

    EXPECT_FALSE(control.Rename(QString::fromStdString(env.path("taken.tif").string())));
    EXPECT_EQ(control.ErrorCode(), 258);
    EXPECT_TRUE(control.ErrorMessage().contains("Rename error - output file already exists"));
    EXPECT_EQ(fixture::readFile(env.path("taken.tif")).value_or(""), "another slide");

    ASSERT_TRUE(control.Rename(QString::fromStdString(env.path("renamed.tif").string())))
        << control.ErrorMessage().toStdString();
    EXPECT_FALSE(std::filesystem::exists(slide));
    EXPECT_TRUE(std::filesystem::exists(env.path("renamed.tif")));
    EXPECT_TRUE(std::filesystem::exists(env.path("renamed.xml")));

    ASSERT_TRUE(control.Open(QString::fromStdString(env.path("renamed.tif").string())))
        << control.ErrorMessage().toStdString();
    ASSERT_TRUE(control.Delete()) << control.ErrorMessage().toStdString();
    EXPECT_FALSE(std::filesystem::exists(env.path("renamed.tif")));
    EXPECT_FALSE(std::filesystem::exists(env.path("renamed.xml")));
    EXPECT_FALSE(control.mainClient().IsOpen());
}

} // namespace
