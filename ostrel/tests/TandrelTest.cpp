// The `Tandrel` object as the main program meets it: its module registered in the test's own
// registry, the object created by ProgID through the COM layer and called late-bound.
#include <QImage>
#include <QPainter>
#include <QVariant>
#include <gtest/gtest.h>

#include "ostrel/tandrel/CTandrel.h"
#include "platform/Module.h"
#include "platform/Registry.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/DispatchTable.h"
#include "testing/TempEnv.h"

namespace {

using com::InvokeKind;
using platform::RegRoot;
using platform::Registry;

// The dark shape is an L: a bar 60 wide at y 20 to 49 and a leg 20 wide below it, down to y 99. It
// differs from its own mirror image on both axes, so a shift or a flip changes the picture.
QImage thumbnail(int w = 160, int h = 120)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(30, 20, 60, 30, QColor(80, 40, 90));
    p.fillRect(30, 50, 20, 50, QColor(80, 40, 90));
    return image;
}

class TandrelByProgId : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        // The base set-up runs before the module loads and registers itself. Each step needs the
        // one before it, so all are fatal asserts: a failure here ends SetUp, and gtest then skips
        // the test body instead of running it on a null tandrel.
        fixture::TempEnvTest::SetUp();
        ASSERT_TRUE(module.load(OSTREL_MODULE)) << module.errorText();
        auto registerServer = module.function<com::RegisterServerFn>(com::kDllRegisterServer);
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), com::S_OK);
        ASSERT_EQ(com::createInstance("Ostrel.Tandrel.1", tandrel), com::S_OK) << com::errorText().toStdString();
        ASSERT_TRUE(tandrel);
    }

    com::Result<QVariant> call(com::DispId id, std::vector<QVariant> args = {})
    {
        // The arguments stay in a member because invoke writes output parameters back into them.
        // Tests read lastArgs[4] and lastArgs[5] after kMapPoint, and must do so before the next
        // call replaces the vector.
        lastArgs = std::move(args);
        return com::invoke(*tandrel, id, InvokeKind::Method, lastArgs);
    }

    com::Result<QVariant> addImage(const QVariant& picture)
    {
        return call(ostrel::CTandrel::kAddImage, {picture, 0.466666668653488, 0.01});
    }

    // Members are destroyed in reverse order, so tandrel gives up its reference before module is
    // destroyed. Keep module declared first.
    platform::Module module;
    com::DispatchPtr tandrel;
    std::vector<QVariant> lastArgs;
};

TEST_F(TandrelByProgId, IsRegisteredUnderBothProgIds)
{
    const std::string clsid = ostrel::kTandrelClsid;
    auto hkcr = [](const std::string& key, const std::string& name = "") {
        return Registry::getString(RegRoot::ClassesRoot, key, name).value_or("<none>");
    };
    EXPECT_EQ(hkcr("Ostrel.Tandrel.1"), "Tandrel Class");
    EXPECT_EQ(hkcr("Ostrel.Tandrel.1\\CLSID"), clsid);
    EXPECT_EQ(hkcr("Ostrel.Tandrel\\CurVer"), "Ostrel.Tandrel.1");
    EXPECT_EQ(hkcr("CLSID\\" + clsid + "\\ProgID"), "Ostrel.Tandrel.1");
    EXPECT_EQ(hkcr("CLSID\\" + clsid + "\\VersionIndependentProgID"), "Ostrel.Tandrel");
    EXPECT_EQ(hkcr("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(hkcr("CLSID\\" + clsid + "\\TypeLib"), ostrel::kOstrelTypeLib);
    EXPECT_TRUE(Registry::keyExists(RegRoot::ClassesRoot, "CLSID\\" + clsid + "\\Programmable"));
    EXPECT_TRUE(tandrel->dispatchTable().problems().empty()) << tandrel->dispatchTable().problems();
    EXPECT_STREQ(tandrel->dispatchTable().interfaceName(), "ITandrel");
}

TEST_F(TandrelByProgId, RegistersAlignsAndMapsLateBound)
{
    EXPECT_EQ(call(ostrel::CTandrel::kSynchronize).hr, com::S_OK); // empty
    EXPECT_EQ(call(ostrel::CTandrel::kRemoveAllImages).hr, com::S_OK);

    const com::Result<QVariant> first = addImage(QVariant::fromValue(thumbnail()));
    ASSERT_EQ(first.hr, com::S_OK);
    EXPECT_EQ(first.value.toInt(), 1);
    // Indexes count from 1 and are handed out in order.
    ASSERT_EQ(addImage(QVariant::fromValue(thumbnail())).value.toInt(), 2);

    // Before Synchronize: E_FAIL and the outputs as the caller set them.
    ASSERT_EQ(call(ostrel::CTandrel::kMapPoint, {1, 5000, 4000, 2, 77, 88}).hr, com::E_FAIL);
    // 77 and 88 are marks that differ from each other and from zero, so a cleared, swapped or
    // half-written output would show.
    EXPECT_EQ(lastArgs[4].toInt(), 77);
    EXPECT_EQ(lastArgs[5].toInt(), 88);

    ASSERT_EQ(call(ostrel::CTandrel::kSynchronize).hr, com::S_OK);
    ASSERT_EQ(call(ostrel::CTandrel::kMapPoint, {1, 5000, 4000, 2, 0, 0}).hr, com::S_OK);
    // Both images are the same picture, so a point of image 1 should land on itself in image 2.
    // One unit is allowed for the alignment's rounding; mapping image 2 to itself below must be
    // exact.
    EXPECT_NEAR(lastArgs[4].toInt(), 5000, 1);
    EXPECT_NEAR(lastArgs[5].toInt(), 4000, 1);
    ASSERT_EQ(call(ostrel::CTandrel::kMapPoint, {2, 1234, 567, 2, 0, 0}).hr, com::S_OK);
    EXPECT_EQ(lastArgs[4].toInt(), 1234);
    EXPECT_EQ(lastArgs[5].toInt(), 567);

    EXPECT_EQ(call(ostrel::CTandrel::kRemoveImage, {2}).hr, com::S_OK);
    // The second removal finds index 2 already gone, and 21 lies past the limit of twenty images;
    // both give E_FAIL.
    EXPECT_EQ(call(ostrel::CTandrel::kRemoveImage, {2}).hr, com::E_FAIL);
    EXPECT_EQ(call(ostrel::CTandrel::kRemoveImage, {21}).hr, com::E_FAIL);
}

TEST_F(TandrelByProgId, RefusesAnAbsentPictureAndTheTwentyFirst)
{
    const com::Result<QVariant> absent = addImage(QVariant());
    EXPECT_EQ(absent.hr, ostrel::kAbsentPicture);
    EXPECT_EQ(absent.value.toInt(), -1);
    EXPECT_EQ(addImage(QVariant::fromValue(QImage())).hr, ostrel::kAbsentPicture);

    // Counting still starts at 1, which shows that the two refused pictures above took no place.
    for (int i = 1; i <= 20; ++i)
        ASSERT_EQ(addImage(QVariant::fromValue(thumbnail())).value.toInt(), i);
    const com::Result<QVariant> full = addImage(QVariant::fromValue(thumbnail()));
    EXPECT_EQ(full.hr, com::E_FAIL);
    // Called directly, the index says so too.
    ostrel::CTandrel direct;
    // Starting from 5 proves that the refusal itself writes -1.
    int32_t index = 5;
    EXPECT_EQ(direct.AddImage(QImage(), 0.5, 0.01, index), ostrel::kAbsentPicture);
    EXPECT_EQ(index, -1);
    // Something that is not a picture never reaches the object.
    EXPECT_EQ(addImage(QVariant(QStringLiteral("picture"))).hr, com::DISP_E_TYPEMISMATCH);
}

TEST(TandrelPacking, EveryDepthPacksToTheSameRgb)
{
    QImage wide(37, 11, QImage::Format_RGB32); // rows not a multiple of 4 bytes at 24 bits
    wide.fill(Qt::white);
    QPainter(&wide).fillRect(30, 5, 7, 6, QColor(80, 40, 90));
    const std::vector<uint8_t> from32 = ostrel::CTandrel::PackRgb(wide);
    // A row has 37 * 3 = 111 bytes, which QImage pads to 112. The packed result must be 1221
    // bytes, not the 1232 that padded rows would give.
    ASSERT_EQ(from32.size(), size_t(37 * 11 * 3));
    EXPECT_EQ(ostrel::CTandrel::PackRgb(wide.convertToFormat(QImage::Format_RGB888)), from32);
    EXPECT_EQ(ostrel::CTandrel::PackRgb(wide.convertToFormat(QImage::Format_ARGB32)), from32);
    EXPECT_EQ(ostrel::CTandrel::PackRgb(wide.convertToFormat(QImage::Format_Indexed8)), from32);
    // Top row first, red first.
    EXPECT_EQ(from32[0], 255);
    // Row 8, column 35 lies in the dark block, at byte (8 * 37 + 35) * 3 = 993. With the rows
    // upside down this would be row 2, which is white; with red and blue swapped, 80 and 90 would
    // change places.
    const size_t inside = (size_t(8) * 37 + 35) * 3;
    EXPECT_EQ(from32[inside], 80);
    EXPECT_EQ(from32[inside + 2], 90);
}

} // namespace
