// Lengths and areas in microns of a slide's regions, as the annotation document gives them.
#include <utility>

#include <gtest/gtest.h>

#include "tests/imagewindow/ImageWindowTestSupport.h"
#include "viewport/annotations/Regions.h"

namespace {

class MeasurementTest : public imagewindow_test::ImageWindowTestBase {};

TEST_F(MeasurementTest, AreasAndLengthsInMicronsKeepEveryDigit)
{
    imagewindow::ImageWindow* window = openWindow(writeSlide("slide.tif"));
    ASSERT_NE(window, nullptr);
    // A resolution set by the user, which a single would round.
    window->Pindric1->setMicronsPerPixel(1000.1);
    changeAnnotations(*window);
    com::Ptr<annotations::CAnnotations> anns = window->control().annotations();
    com::Ptr<annotations::CRegion> region = anns->Item(anns->Count()).value->Regions()->AddNew().value;
    for (auto [x, y] : {std::pair{0, 0}, std::pair{3000, 0}, std::pair{3000, 2500}, std::pair{0, 2500}})
        region->AddVertex(x, y);
    const QString xml = anns->XML();
    EXPECT_TRUE(xml.contains(QStringLiteral("AreaMicrons=\"7501500075000.0\""))) << xml.toStdString();
    const QString length = QString::asprintf("LengthMicrons=\"%.1f\"", region->Length() * 1000.1);
    EXPECT_TRUE(xml.contains(length)) << xml.toStdString();
}

} // namespace
