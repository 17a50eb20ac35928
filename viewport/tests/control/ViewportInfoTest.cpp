// Image information and pictures of the viewport control: values read from the main image
// client, the members with rules of their own, and the thumbnail, label and macro pictures.
#include <QVariant>

#include "platform/com/DispatchTable.h"
#include "platform/com/HResult.h"
#include "ViewportTestSupport.h"

using namespace viewporttest;

namespace {

class ViewportInfoTest : public ViewportTest {
protected:
    // A 3-level LZW slide with a thumbnail, a label and a macro, so pictures compare exactly.
    std::string writeSlideWithPictures()
    {
        // A stored thumbnail of 512 or more is kept as it is (smaller ones are rendered anew).
        plan.width = 2048;
        plan.height = 1280;
        plan.levels = 3;
        plan.compression = fixture::TiffCompression::Lzw;
        fixture::PicturePlan thumbnail;
        thumbnail.width = 512;
        thumbnail.height = 320;
        plan.thumbnail = thumbnail;
        fixture::PicturePlan label;
        label.width = 60;
        label.height = 40;
        plan.label = label;
        fixture::PicturePlan macro;
        macro.width = 90;
        macro.height = 30;
        plan.macro = macro;
        const std::filesystem::path path = env.path("pictures.tif");
        std::string error;
        EXPECT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        return path.string();
    }
};

// Every pixel of a picture against the expected RGB picture.
int maxPictureDifference(const QImage& picture, const fixture::Image& expected)
{
    if (picture.width() != expected.width || picture.height() != expected.height)
        return -1;
    int worst = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            const fixture::Rgb want = expected.at(x, y);
            const QRgb got = picture.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(got) - want.r), std::abs(qGreen(got) - want.g),
                              std::abs(qBlue(got) - want.b)});
        }
    return worst;
}

com::HResult invokeStatus(CViewportCtrl& control, const char* name)
{
    return com::invoke(control, name, com::InvokeKind::PropertyGet).hr;
}

} // namespace

TEST_F(ViewportInfoTest, ReadersGiveTheOpenImagesValues)
{
    const std::string path = writeSlideWithPictures();
    CViewportCtrl control;
    showAt(control, 200, 100);
    ASSERT_TRUE(openSlide(control, path)) << control.ErrorMessage().toStdString();

    EXPECT_EQ(control.ImagePath().toStdString(), path);
    EXPECT_EQ(control.Levels(), control.mainClient().GetLevels());
    EXPECT_GE(control.Levels(), 2);
    EXPECT_EQ(control.LevelWidth(0), 2048);
    EXPECT_EQ(control.LevelHeight(0), 1280);
    EXPECT_EQ(control.LevelWidth(1), 1024);
    EXPECT_EQ(control.LayerLevelWidth(0, 1), 1024);
    EXPECT_EQ(control.TileWidth(), 256);
    EXPECT_EQ(control.TileHeight(), 256);
    EXPECT_EQ(control.ImageChannels(), 3);
    EXPECT_EQ(control.ImageBitDepth(), 8);
    EXPECT_EQ(control.Layers(), 1);
    EXPECT_TRUE(control.HasThumbnail());
    EXPECT_EQ(control.ThumbWidth(), 512);
    EXPECT_EQ(control.ThumbHeight(), 320);
    EXPECT_TRUE(control.HasLabel());
    EXPECT_EQ(control.LabelWidth(), 60);
    EXPECT_EQ(control.LabelHeight(), 40);
    EXPECT_TRUE(control.HasMacro());
    EXPECT_EQ(control.MacroWidth(), 90);
    EXPECT_EQ(control.MacroHeight(), 30);
    EXPECT_FALSE(control.IsFused());
    EXPECT_FALSE(control.Is3D());
    EXPECT_FALSE(control.ImageMetadata().isEmpty());
    EXPECT_EQ(control.ImageCompTypeDesc().toStdString(),
              std::string(cKov::GetCompressionTypeName(control.ImageCompType())));
    EXPECT_NE(control.ImageGUID(), 0.0);
    EXPECT_FALSE(control.ImageGUIDString().contains(QLatin1Char('.')));

    // Transform 1 exchanges the thumbnail's sides.
    control.setTransform(1);
    EXPECT_EQ(control.ThumbWidth(), 320);
    EXPECT_EQ(control.ThumbHeight(), 512);
}

TEST_F(ViewportInfoTest, WithoutAnImageReadersAnswerNothingAndPicturesRaise)
{
    CViewportCtrl control;
    EXPECT_EQ(control.ImagePath(), QString());
    EXPECT_EQ(control.ImageTitle(), QString());
    EXPECT_EQ(control.Levels(), 0);
    EXPECT_EQ(control.LevelWidth(0), 0);
    EXPECT_FALSE(control.HasThumbnail());
    EXPECT_FALSE(control.HasLabel());
    EXPECT_EQ(control.ImageMetadata(), QString());
    EXPECT_EQ(control.ImageGUIDString(), QString());
    EXPECT_EQ(control.ThumbData(0, 0, 0), -1);

    for (const char* name : {"Thumbnail", "LabelImage", "MacroImage"}) {
        std::vector<QVariant> args;
        if (std::string(name) == "Thumbnail")
            args.emplace_back(0);
        const auto r = com::invoke(control, name, com::InvokeKind::PropertyGet, args);
        EXPECT_EQ(r.hr, com::CTL_E_FILENOTFOUND) << name;
    }
    std::vector<QVariant> sized{QVariant(0), QVariant(200), QVariant(100)};
    EXPECT_EQ(com::invoke(control, "SizedThumbnail", com::InvokeKind::PropertyGet, sized).hr, com::CTL_E_FILENOTFOUND);
}

TEST_F(ViewportInfoTest, PicturesHoldTheClientsPixels)
{
    const std::string path = writeSlideWithPictures();
    CViewportCtrl control;
    showAt(control, 200, 100);
    ASSERT_TRUE(openSlide(control, path));

    const QImage thumbnail = control.Thumbnail(0);
    EXPECT_EQ(maxPictureDifference(thumbnail, fixture::expectedThumbnail(plan)), 0);
    EXPECT_EQ(maxPictureDifference(control.LabelImage(), fixture::expectedLabel(plan)), 0);
    EXPECT_EQ(maxPictureDifference(control.MacroImage(), fixture::expectedMacro(plan)), 0);

    // ThumbData reads the same pixels, byte by byte; a fourth channel does not exist.
    const fixture::Rgb p = fixture::expectedThumbnail(plan).at(17, 9);
    EXPECT_EQ(control.ThumbData(17, 9, 0), p.r);
    EXPECT_EQ(control.ThumbData(17, 9, 1), p.g);
    EXPECT_EQ(control.ThumbData(17, 9, 2), p.b);
    EXPECT_EQ(control.ThumbData(17, 9, 3), -1);
    EXPECT_EQ(control.ThumbData(17, 9, -1), -1);

    // A region is clipped at the thumbnail's edge.
    const QImage region = control.ThumbRegion(500, 300, 100, 100);
    EXPECT_EQ(region.width(), 12);
    EXPECT_EQ(region.height(), 20);

    // The late-bound getter hands out the same picture.
    std::vector<QVariant> args{QVariant(0)};
    const auto r = com::invoke(control, "Thumbnail", com::InvokeKind::PropertyGet, args);
    ASSERT_EQ(r.hr, com::S_OK);
    EXPECT_EQ(r.value.value<QImage>().size(), QSize(512, 320));
}

TEST_F(ViewportInfoTest, SizedThumbnailSwapsItsSidesForOddTransforms)
{
    const std::string path = writeSlideWithPictures();
    CViewportCtrl control;
    showAt(control, 200, 100);
    ASSERT_TRUE(openSlide(control, path));
    EXPECT_EQ(control.SizedThumbnail(0, 200, 100).size(), QSize(200, 100));
    control.setTransform(1);
    EXPECT_EQ(control.SizedThumbnail(0, 200, 100).size(), QSize(100, 200));
    EXPECT_EQ(control.Thumbnail(0).size(), QSize(320, 512));
    // A side of 0: the thumbnail's own width, or the height that keeps its aspect (512 x 320).
    EXPECT_EQ(control.SizedThumbnail(0, 0, 100).size(), QSize(100, 512));
    EXPECT_EQ(control.SizedThumbnail(0, 256, 0).size(), QSize(160, 256));
    EXPECT_EQ(control.SizedThumbnail(0, 0, 0).size(), QSize(320, 512));
    control.setTransform(0);
    EXPECT_EQ(control.SizedThumbnail(0, 0, 100).size(), QSize(512, 100));
    std::vector<QVariant> args{QVariant(0), QVariant(257), QVariant(0)};
    const auto r = com::invoke(control, "SizedThumbnail", com::InvokeKind::PropertyGet, args);
    ASSERT_EQ(r.hr, com::S_OK);
    EXPECT_EQ(r.value.value<QImage>().size(), QSize(257, 161)); // (257 x 320 + 511) / 512
}

TEST_F(ViewportInfoTest, LabelAndMacroTransformsTurnTheirPicturesOnly)
{
    const std::string path = writeSlideWithPictures();
    CViewportCtrl control;
    showAt(control, 200, 100);
    ASSERT_TRUE(openSlide(control, path));

    control.setLabelTransform(9);
    EXPECT_EQ(control.LabelTransform(), 0);
    control.setLabelTransform(-1);
    EXPECT_EQ(control.LabelTransform(), 0);
    control.setLabelTransform(3);
    EXPECT_EQ(control.LabelTransform(), 3);
    EXPECT_EQ(control.LabelWidth(), 40);
    EXPECT_EQ(control.LabelHeight(), 60);
    EXPECT_EQ(control.LabelImage().size(), QSize(40, 60));
    EXPECT_EQ(control.MacroImage().size(), QSize(90, 30));

    control.setMacroTransform(8);
    EXPECT_EQ(control.MacroTransform(), 0);
    control.setMacroTransform(1);
    EXPECT_EQ(control.MacroImage().size(), QSize(30, 90));
    // The view's own orientation is untouched.
    EXPECT_EQ(control.Transform(), 0);
}

TEST_F(ViewportInfoTest, ImageAppMagOverrideAndGuidText)
{
    const std::string path = writeSlideWithPictures();
    CViewportCtrl control;
    showAt(control, 200, 100);
    ASSERT_TRUE(openSlide(control, path));
    const int16_t own = static_cast<int16_t>(control.mainClient().GetImageAppMag());
    control.setImageAppMag(20);
    EXPECT_EQ(control.ImageAppMag(), 20);
    control.setImageAppMag(0);
    EXPECT_EQ(control.ImageAppMag(), own);

    control.mainClient().SetImageGUID(1234567.0);
    EXPECT_EQ(control.ImageGUIDString(), QString("1234567"));
    control.mainClient().SetImageGUID(-9007199254740993.0);
    EXPECT_EQ(control.ImageGUIDString(), QString("-9007199254740992"));
}

TEST_F(ViewportInfoTest, VersionAndReservedCommand)
{
    CViewportCtrl control;
    EXPECT_EQ(control.Version(), QString("11.2.2/11.2.1 "));
    EXPECT_EQ(control.DoDevCmd("anything", "<x/>"), QString());
    EXPECT_EQ(invokeStatus(control, "Version"), com::S_OK);
}

TEST(ViewportPictureFromRGB, CopiesRedGreenBlueRowsIntoAPicture)
{
    auto pixels = std::make_unique<uint8_t[]>(2 * 3 * 3);
    for (int i = 0; i < 18; ++i)
        pixels[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 10);
    const QImage picture = CViewportCtrl::PictureFromRGB(std::move(pixels), 3, 2);
    ASSERT_EQ(picture.size(), QSize(3, 2));
    // Pixel (2, 1) starts at byte (1 * 3 + 2) * 3 = 15.
    EXPECT_EQ(picture.pixel(2, 1), qRgb(150, 160, 170));
    EXPECT_EQ(picture.pixel(0, 0), qRgb(0, 10, 20));

    EXPECT_TRUE(CViewportCtrl::PictureFromRGB(nullptr, 3, 2).isNull());
    EXPECT_TRUE(CViewportCtrl::PictureFromRGB(std::make_unique<uint8_t[]>(3), 0, 1).isNull());
}
