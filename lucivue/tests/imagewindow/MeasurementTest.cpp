// Lengths and areas in microns of a slide's regions, as the annotation document gives them.
#include <utility>

#include <gtest/gtest.h>

#include "tests/imagewindow/ImageWindowTestSupport.h"
#include "viewport/annotations/Regions.h"

namespace {

class MeasurementTest : public imagewindow_test::ImageWindowTestBase {};

TEST_F(MeasurementTest, AreasAndLengthsInMicronsKeepEveryDigit)
{
    // The slide's own scale, held as a single; the measurements widen it and keep every digit
    // of the products.
    fixture::SlidePlan plan;
    plan.description = "Scan|MPP = 1000.1";
    imagewindow::ImageWindow* window = openWindow(writeSlide("slide.tif", plan));
    ASSERT_NE(window, nullptr);
    // A resolution set by the user is the control's display setting: it does not reach the
    // document's measurements.
    window->Pindric1->setMicronsPerPixel(0.5);
    changeAnnotations(*window);
    com::Ptr<annotations::CAnnotations> anns = window->control().annotations();
    com::Ptr<annotations::CRegion> region = anns->Item(anns->Count()).value->Regions()->AddNew().value;
    for (auto [x, y] : {std::pair{0, 0}, std::pair{3000, 0}, std::pair{3000, 2500}, std::pair{0, 2500}})
        region->AddVertex(x, y);
    const double mpp = double(1000.1f);
    const QString xml = anns->XML();
    const QString area = QString::asprintf("AreaMicrons=\"%.1f\"", region->Area() * mpp * mpp);
    EXPECT_TRUE(xml.contains(area)) << area.toStdString() << "\n" << xml.toStdString();
    const QString length = QString::asprintf("LengthMicrons=\"%.1f\"", region->Length() * mpp);
    EXPECT_TRUE(xml.contains(length)) << xml.toStdString();
}

} // namespace
