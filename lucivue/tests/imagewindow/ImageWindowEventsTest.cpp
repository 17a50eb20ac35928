// The plug-in texts of an image window and its reactions to the navigation control's view,
// pointer, annotation and region events.
#include <filesystem>

#include <QAction>
#include <QMenu>
#include <QTest>

#include "ImageWindowTestSupport.h"
#include "mainframe/MainFrame.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

namespace imagewindow_test {
namespace {

using imagewindow::ImageWindow;

// Checks how an image window answers its navigation control: tests emit the control's signals,
// call the window's handlers directly or send mouse input, then look at what came out. Results
// show up in the recorded plug-in events, the frame's status panels, and the fakes put into
// frame->neighbours for the conference, live scanner and extract window. A fake has to be in place
// before the signal it is to record. The plug-in events share one XML text, built by PluginXml
// from the viewport's address and the image set, with extra elements for some events.
// ImageWindowStage adds slides whose description carries a scan position.
class ImageWindowEvents : public ImageWindowTestBase {
protected:
    // Builds the start of the expected plug-in text up to the viewport's address; the closing tag
    // is left to the caller. It uses PluginAddress itself, so the format of an address is checked
    // on its own, against fixed values, in the first test.
    QString viewportPrefix(const ImageWindow& window) const
    {
        return QStringLiteral("<PluginXML><Viewport>0x")
             + ImageWindow::PluginAddress(static_cast<const void*>(window.control().Viewport()));
    }
};

TEST_F(ImageWindowEvents, PluginAddressesAreUpperCaseHexWithoutLeadingZeros)
{
    // Null still gives a digit, so the 0x written before it is not left alone.
    EXPECT_EQ(ImageWindow::PluginAddress(nullptr), QStringLiteral("0"));
    EXPECT_EQ(ImageWindow::PluginAddress(reinterpret_cast<const void*>(quintptr(0x0ABCDEF))), QStringLiteral("ABCDEF"));
    // The top bit of a 32-bit address is set here: the value has to be read as unsigned, without a
    // minus sign or a run of leading F digits.
    EXPECT_EQ(ImageWindow::PluginAddress(reinterpret_cast<const void*>(quintptr(0x80000000u))),
              QStringLiteral("80000000"));
}

TEST_F(ImageWindowEvents, PluginXmlCarriesTheViewportAndTheImageSet)
{
    // The escaped ampersand has to come out as it went in; escaping it a second time would change
    // the URL.
    const QString set = QStringLiteral("<WMX Version=\"1.0\"><Image><URL>a &amp; b</URL></Image></WMX>");
    struct Case {
        QString imageSet;
        QString expectedMiddle;
    };
    const std::vector<Case> cases = {
        {QString(), QStringLiteral("</Viewport><WMXXML/>")},
        {set, QStringLiteral("</Viewport><WMXXML>") + set + QStringLiteral("</WMXXML>")},
        // A text that is not well-formed XML would break every plug-in's parse.
        {QStringLiteral("<WMX><Image>"), QStringLiteral("</Viewport><WMXXML/>")},
    };
    ImageWindow* window = openWindow(writeSlide());
    for (const Case& c : cases) {
        // The image set is read at each PluginXml call, so one window can serve all the cases.
        window->pluginWMXXML = c.imageSet;
        EXPECT_EQ(window->PluginXml(), viewportPrefix(*window) + c.expectedMiddle + QStringLiteral("</PluginXML>"));
        // Extra elements go between the image set and the closing tag, also when the image set is
        // empty or dropped.
        EXPECT_EQ(window->PluginXml(QStringLiteral("<X>1</X>")),
                  viewportPrefix(*window) + c.expectedMiddle + QStringLiteral("<X>1</X></PluginXML>"));
    }
}

TEST_F(ImageWindowEvents, SlideAddedCarriesTheImageSetText)
{
    const QString set = QStringLiteral("<WMX><Image><URL>x</URL></Image></WMX>");
    ImageWindow* window = openWindow(writeSlide(), set);
    ASSERT_EQ(countEvents(QStringLiteral("SlideAdded")), 1);
    // Opening may record other events around SlideAdded, so it is looked up by name, not by
    // position.
    for (const PluginEvent& e : events) {
        if (e.name == QStringLiteral("SlideAdded")) {
            EXPECT_EQ(e.xml, viewportPrefix(*window) + QStringLiteral("</Viewport><WMXXML>") + set
                                 + QStringLiteral("</WMXXML></PluginXML>"));
        }
    }
}

TEST_F(ImageWindowEvents, ReleaseReturnsToPanAndReportsTheClick)
{
    ImageWindow* first = openWindow(writeSlide("a.tif"));
    ImageWindow* second = openWindow(writeSlide("b.tif"));
    // Both windows leave the pan tool, since a release in one has to bring back pan in the other
    // too.
    for (ImageWindow* w : {first, second})
        w->Pindric1->setNavigationMode(pindral::nmRectangle);
    emit second->Pindric1->MouseDown();
    int32_t x = 1200, y = 345;
    emit second->Pindric1->MouseUpXY(x, y);

    EXPECT_EQ(first->Pindric1->NavigationMode(), pindral::nmPan);
    EXPECT_EQ(second->Pindric1->NavigationMode(), pindral::nmPan);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, QStringLiteral("ImageClick"));
    EXPECT_EQ(events.back().xml, viewportPrefix(*second) + QStringLiteral("</Viewport><WMXXML/><X>1200</X><Y>345</Y></PluginXML>"));

    // A point left of the image is reported as it is, not clamped to 0.
    int32_t nx = -3, ny = 0;
    emit second->Pindric1->MouseUpXY(nx, ny);
    EXPECT_TRUE(events.back().xml.endsWith(QStringLiteral("<X>-3</X><Y>0</Y></PluginXML>")));
}

// An extraction's run disables the tool items; a tool chosen before it still lasts for one
// press and release of the mouse in the image.
TEST_F(ImageWindowEvents, ReleaseReturnsToPanAlsoWhileTheToolItemsAreDisabled)
{
    ImageWindow* window = openWindow(writeSlide());
    pindral::CPindric& control = *window->Pindric1;
    fixture::settleView(control);
    QAction* ruler = frame->menuItem(QStringLiteral("mnuPopupRuler"));
    ASSERT_TRUE(ruler->isEnabled());
    ruler->trigger();
    ASSERT_EQ(control.NavigationMode(), pindral::nmRuler);
    // The ruler is chosen before this, because triggering a disabled action does nothing.
    frame->EnableTools(false);
    ASSERT_FALSE(frame->menuItem(QStringLiteral("mnuPopupPan"))->isEnabled());

    QWidget* viewer = &control.vpViewer();
    // This is mouse input on the viewport, not an emitted signal, so the control's own press and
    // release handling takes part.
    QTest::mousePress(viewer, Qt::LeftButton, {}, QPoint(60, 60));
    QTest::mouseMove(viewer, QPoint(120, 90));
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, QPoint(120, 90));
    QCoreApplication::processEvents();

    EXPECT_EQ(control.NavigationMode(), pindral::nmPan);
    // The pan item becomes checked though it is still disabled, so the return to pan cannot go
    // through triggering that item.
    EXPECT_TRUE(frame->menuItem(QStringLiteral("mnuPopupPan"))->isChecked());
    EXPECT_FALSE(ruler->isChecked());
    EXPECT_EQ(frame->statusPanelText(6), QStringLiteral("PAN"));
}

TEST_F(ImageWindowEvents, ViewChangesOfEveryWindowAreReported)
{
    ImageWindow* first = openWindow(writeSlide("a.tif"));
    ImageWindow* second = openWindow(writeSlide("b.tif"));
    ConferenceCalls& calls = conferenceCalls;
    frame->neighbours.conference = std::make_unique<FakeConference>(calls);
    frame->state.gConferenceLeader = true;
    // Distinct indices let the recorded positions tell which window sent them.
    first->QmrImageIndex = 1;
    second->QmrImageIndex = 2;
    // Drops the events of opening, so the counts below start at 0.
    events.clear();

    // The inactive window reports to the plug-ins but not to the conference.
    emit first->Pindric1->ViewChanged();
    ASSERT_EQ(countEvents(QStringLiteral("ViewChanged")), 1);
    EXPECT_EQ(events.back().xml, first->PluginXml());
    EXPECT_TRUE(calls.positions.empty());

    emit second->Pindric1->ViewChanged();
    EXPECT_EQ(countEvents(QStringLiteral("ViewChanged")), 2);
    // The window opened last is the active one, so index 2 alone reaches the conference.
    EXPECT_EQ(calls.positions, std::vector<int>{2});
    const QString coordinates = frame->statusPanelText(2);
    EXPECT_TRUE(coordinates.contains(QStringLiteral(" , ")) && coordinates.contains(QStringLiteral(" x ")))
        << coordinates.toStdString();
}

TEST_F(ImageWindowEvents, CoordinatesShowTheVisiblePartOfTheImage)
{
    fixture::SlidePlan plan;
    plan.width = 300;
    plan.height = 200;
    plan.levels = 1;
    ImageWindow* window = openWindow(writeSlide("small.tif", plan));
    window->DisplayCoordinates();
    const pindral::CPindric& c = window->control();
    // Width and height are capped at the slide's: a view 800 x 600 over this 300 x 200 slide reads
    // 300 x 200. The origin is not capped and may be negative when the slide is smaller than the
    // view.
    const QString expected = QString::number(c.viewX()) + QStringLiteral(" , ") + QString::number(c.viewY())
                           + QStringLiteral(" : ") + QString::number(std::min(c.ViewWidth(), 300))
                           + QStringLiteral(" x ") + QString::number(std::min(c.ViewHeight(), 200));
    EXPECT_EQ(frame->statusPanelText(2), expected);
}

TEST_F(ImageWindowEvents, MouseMoveShowsThePointInPanelThree)
{
    ImageWindow* window = openWindow(writeSlide());
    int32_t x = 17, y = 42;
    emit window->Pindric1->MouseMove(x, y);
    EXPECT_EQ(frame->statusPanelText(3), QStringLiteral("17 , 42"));
    // The point is also kept as numbers, so it can be used without parsing the panel's text.
    EXPECT_EQ(window->imgPixX, 17);
    EXPECT_EQ(window->imgPixY, 42);
}

TEST_F(ImageWindowEvents, OverlayUrlsFollowTheDataUrl)
{
    ImageWindow* window = openWindow(writeSlide());
    struct Case {
        QString dataUrl, name, expected;
    };
    // An empty name gives no URL, even with a data URL set. A name starting with @ replaces what
    // follows the last @ of the data URL, so a@b/data@77 with @12 becomes a@b/data@12, and a data
    // URL without @ stays whole.
    const std::vector<Case> cases = {
        {QStringLiteral("http://h/data@77"), QString(), QString()},
        {QString(), QStringLiteral("m.tif"), QStringLiteral("m.tif")},
        {QStringLiteral("http://h/data@77"), QStringLiteral("m.tif"), QStringLiteral("m.tif|http://h/data@77")},
        {QStringLiteral("http://h/a@b/data@77"), QStringLiteral("@12"), QStringLiteral("@12|http://h/a@b/data@12")},
        {QStringLiteral("http://h/data"), QStringLiteral("@12"), QStringLiteral("@12|http://h/data")},
    };
    for (const Case& c : cases) {
        window->DataURL = c.dataUrl;
        EXPECT_EQ(window->MakeOverlayUrl(c.name), c.expected) << c.name.toStdString();
    }
}

// ---- Stage moves ----

class ImageWindowStage : public ImageWindowEvents {
protected:
    // Opens a slide whose description gives the scan position as name = value parts between bars.
    // The fake scanner is put in before the window opens and is kept for later slides.
    ImageWindow* openScan(const std::string& description)
    {
        fixture::SlidePlan plan;
        plan.description = description;
        if (!dynamic_cast<FakeLiveScanner*>(frame->neighbours.liveScanner.get()))
            frame->neighbours.liveScanner = std::make_unique<FakeLiveScanner>(stageMoves);
        // The counter gives each slide a file of its own, so a test can have several open at once.
        ImageWindow* window = openWindow(writeSlide("scan" + std::to_string(++scans) + ".tif", plan));
        // Fixes the scale for the expected numbers: 1000 image pixels are 500 microns, or 0.5 mm.
        window->Pindric1->setMicronsPerPixel(0.5);
        return window;
    }

    // A reference, so clearing moves clears the same list that the fake was given.
    std::vector<StageMove>& moves = stageMoves;
    int scans = 0;
};

TEST_F(ImageWindowStage, ClickMovesTheStageToThePoint)
{
    ImageWindow* window = openScan("Scan|Top = 10|Left = 20|LineAreaXOffset = 1.5|LineAreaYOffset = 0.25");
    int16_t button = 1;
    int32_t x = 4000, y = 1000;
    emit window->Pindric1->ImageMouseDown(button, x, y);
    ASSERT_EQ(moves.size(), 1u);
    // Left 20 plus 4000 pixels x 0.5 microns = 2 mm, less the offset 1.5, gives 20.5.
    EXPECT_DOUBLE_EQ(moves[0].x, 20.5);
    // Y runs the other way: 1000 pixels are 0.5 mm, taken off Top, and the offset 0.25 comes off
    // too, giving 9.25. That value is exact in a float, so the cast loses nothing.
    EXPECT_DOUBLE_EQ(moves[0].y, double(float(10.0 - 0.5 - 0.25)));
    EXPECT_FALSE(moves[0].wait);

    // Only with the pan tool.
    window->Pindric1->setNavigationMode(pindral::nmRuler);
    emit window->Pindric1->ImageMouseDown(button, x, y);
    EXPECT_EQ(moves.size(), 1u);
}

// A right click shows the tool menu first; whether the stage moves is decided by the tool in
// use once the menu has closed, so a tool chosen in it counts.
TEST_F(ImageWindowStage, ARightClickMovesTheStageByTheToolInUseAfterTheMenu)
{
    struct Case {
        const char* what;
        pindral::EnumNavModes before;
        const char* chosen; // the menu item clicked; null: the menu is closed with Esc
        pindral::EnumNavModes after;
        bool moves;
    };
    // In the first two cases the tools before and after the menu ask for opposite results, so a
    // decision made at the press would fail both; the third closes the menu without a change of
    // tool.
    const Case cases[] = {
        {"pan, then Ruler Tool chosen", pindral::nmPan, "mnuPopupRuler", pindral::nmRuler, false},
        {"ruler, then Pan Tool chosen", pindral::nmRuler, "mnuPopupPan", pindral::nmPan, true},
        {"pan, menu closed with Esc", pindral::nmPan, nullptr, pindral::nmPan, true},
    };
    ImageWindow* window = openScan("Scan|Top = 10|Left = 20|LineAreaXOffset = 1.5|LineAreaYOffset = 0.25");
    pindral::CPindric& control = *window->Pindric1;
    fixture::settleView(control);
    QWidget* viewer = &control.vpViewer();
    QMenu* menu = frame->mnuPopup;
    ASSERT_NE(menu, nullptr);
    for (const Case& c : cases) {
        // The cases share one window, so the recorded moves and the tool are set back for each.
        moves.clear();
        control.setNavigationMode(c.before);
        QTest::mousePress(viewer, Qt::RightButton, {}, QPoint(80, 70));
        ASSERT_TRUE(menu->isVisible()) << c.what;
        // The release reaches the menu that the press opened, which ignores it.
        QTest::mouseRelease(menu, Qt::RightButton, {}, QPoint(2, 2));
        ASSERT_TRUE(menu->isVisible()) << c.what;
        EXPECT_TRUE(moves.empty()) << c.what << ": the stage moved while the menu was open";
        if (c.chosen) {
            QAction* item = frame->menuItem(QString::fromLatin1(c.chosen));
            ASSERT_TRUE(item && item->isEnabled()) << c.what;
            // Clicks the item where the menu draws it, so the menu closes itself as it does for a
            // user.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        } else {
            QTest::keyClick(menu, Qt::Key_Escape);
        }
        // Lets work queued by the closing menu run before the mode and the moves are checked.
        QCoreApplication::processEvents();
        EXPECT_FALSE(menu->isVisible()) << c.what;
        EXPECT_EQ(control.NavigationMode(), c.after) << c.what;
        EXPECT_EQ(moves.size(), c.moves ? 1u : 0u) << c.what;
    }
}

TEST_F(ImageWindowStage, NoMoveWithoutPositionOrWithNonFiniteValues)
{
    // The first two lack Left or Top. 1e400 is beyond the range of a double, about 1.8e308. The
    // last has a usable Top and Left and values that a double can hold, so checking the position
    // parts alone would let it through: the computed stage position has to be finite as well.
    for (const char* description : {"Scan|Top = 10", "Scan|Left = 20", "Scan|Top = 1e400|Left = 20",
                                     "Scan|Top = 10|Left = 20|LineCameraSkew = 1e308|LineAreaXOffset = -1e308"}) {
        moves.clear();
        ImageWindow* window = openScan(description);
        int16_t button = 1;
        int32_t x = 4000, y = 1000;
        emit window->Pindric1->ImageMouseDown(button, x, y);
        EXPECT_TRUE(moves.empty()) << description;
        // The window is unloaded and pending events are run before the next description opens its
        // slide.
        window->UnloadWindow();
        QCoreApplication::processEvents();
    }
}

TEST_F(ImageWindowEvents, SelectedAreaIsWidenedToTheExtractMinimum)
{
    // Takes the place of the extract window: it answers true for bImageExtractSel, sets a minimum
    // of 100 x 50 and records the rectangles handed to it.
    struct Extract : imagewindow::ExtractWindowApi {
        bool bImageExtractSel() const override { return true; }
        int32_t MinWidth() const override { return 100; }
        int32_t MinHeight() const override { return 50; }
        void DoExtract(int32_t l, int32_t r, int32_t t, int32_t b) override { calls.push_back({l, r, t, b}); }
        std::vector<std::array<int32_t, 4>> calls;
    };
    auto extract = std::make_unique<Extract>();
    // The frame takes ownership below; this plain pointer is good while the frame keeps the
    // object.
    Extract* seen = extract.get();
    frame->neighbours.extract = std::move(extract);
    ImageWindow* window = openWindow(writeSlide());
    emit window->Pindric1->AreaSelected(10, 60, 5, 200);
    ASSERT_EQ(seen->calls.size(), 1u);
    // 10 to 60 is 50 wide, under the minimum of 100, so the right edge moves to 10 + 100 = 110. 5
    // to 200 is 195 high, above 50, and stays.
    EXPECT_EQ(seen->calls[0], (std::array<int32_t, 4>{10, 110, 5, 200}));
}

// ---- Layers and regions ----

TEST_F(ImageWindowEvents, NewLayersTakeTheColourOfTheirPlace)
{
    // Five colours, taken in turn by the layer's place, all different so that a wrong place shows.
    frame->options.AnnotationLineColor = {11, 22, 33, 44, 55};
    ImageWindow* window = openWindow(writeSlide());
    com::Ptr<annotations::CAnnotations> anns = window->control().annotations();
    std::vector<com::Ptr<annotations::CAnnotation>> layers;
    for (int i = 0; i < 6; ++i) {
        com::Ptr<annotations::CAnnotation> layer = anns->AddNew().value;
        // A layer carrying this colour is recoloured; the one further down with 0x123456 keeps
        // what it has.
        layer->setLineColor(2293538);
        com::DispatchPtr object(layer.get());
        window->Pindric1_AnnotationAdded(object);
        layers.push_back(layer);
    }
    EXPECT_EQ(layers[0]->LineColor(), 11);
    EXPECT_EQ(layers[4]->LineColor(), 55);
    EXPECT_EQ(layers[5]->LineColor(), 11); // the sixth takes colour 0 again

    com::Ptr<annotations::CAnnotation> own = anns->AddNew().value;
    own->setLineColor(0x123456);
    com::DispatchPtr object(own.get());
    window->Pindric1_AnnotationAdded(object);
    // As the seventh layer it would have taken the second colour, 22, had its own not been
    // respected.
    EXPECT_EQ(own->LineColor(), 0x123456);
    EXPECT_EQ(events.back().name, QStringLiteral("LayerAdded"));
    EXPECT_TRUE(events.back().xml.endsWith(QStringLiteral("<Annotation>0x")
                                           + ImageWindow::PluginAddress(object.get())
                                           + QStringLiteral("</Annotation></PluginXML>")));
}

TEST_F(ImageWindowEvents, NewLayerWithoutIdGetsTheNextId)
{
    ImageWindow* window = openWindow(writeSlide());
    com::Ptr<annotations::CAnnotations> anns = window->control().annotations();
    com::Ptr<annotations::CAnnotation> numbered = anns->AddNew().value;
    numbered->setAnnotationId(40);
    com::Ptr<annotations::CAnnotation> fresh = anns->AddNew().value;
    fresh->setAnnotationId(0);
    com::DispatchPtr object(fresh.get());
    window->Pindric1_AnnotationAdded(object);
    // Id 0 counts as none. The new id must also differ from 40, which another layer already has.
    EXPECT_NE(fresh->AnnotationId(), 0);
    EXPECT_NE(fresh->AnnotationId(), 40);
}

TEST_F(ImageWindowEvents, RegionEventsAreReportedWithTheirRegion)
{
    ImageWindow* window = openWindow(writeSlide());
    com::Ptr<annotations::CAnnotations> anns = window->control().annotations();
    events.clear();

    // No selected layer: address 0.
    anns->setSelectedAnnotation(nullptr);
    com::DispatchPtr none;
    window->Pindric1_NewRegionSelected(none);
    ASSERT_EQ(events.back().name, QStringLiteral("RegionSelected"));
    EXPECT_TRUE(events.back().xml.endsWith(QStringLiteral("<Region>0x0</Region></PluginXML>")));

    com::Ptr<annotations::CAnnotation> layer = anns->AddNew().value;
    layer->Select();
    com::Ptr<annotations::CRegion> region = layer->Regions()->AddNew().value;
    region->AddVertex(1, 2);
    region->Select();
    com::DispatchPtr object(region.get());
    // Built once from the dispatch pointer that goes into the handlers, so selecting, adding and
    // moving must report this same object.
    const QString element = QStringLiteral("<Region>0x") + ImageWindow::PluginAddress(object.get())
                          + QStringLiteral("</Region></PluginXML>");
    window->Pindric1_NewRegionSelected(object);
    EXPECT_TRUE(events.back().xml.endsWith(element)) << events.back().xml.toStdString();

    emit window->Pindric1->RegionAddedEx(object);
    EXPECT_EQ(events.back().name, QStringLiteral("RegionAdded"));
    EXPECT_TRUE(events.back().xml.endsWith(element));
    emit window->Pindric1->RegionMoved(object);
    EXPECT_EQ(events.back().name, QStringLiteral("RegionMoved"));
    EXPECT_TRUE(events.back().xml.endsWith(element));
    emit window->Pindric1->AllRegionsMoved();
    EXPECT_EQ(events.back().name, QStringLiteral("AllRegionsMoved"));
    EXPECT_EQ(events.back().xml, window->PluginXml());
    int16_t index = 1;
    // The region is passed along, but the event's text leaves it out: it equals the plain
    // PluginXml.
    emit window->Pindric1->RegionDeleted2(index, object);
    EXPECT_EQ(events.back().name, QStringLiteral("RegionDeleted"));
    EXPECT_EQ(events.back().xml, window->PluginXml());
    emit window->Pindric1->AnnotationsChanged();
    EXPECT_EQ(events.back().name, QStringLiteral("AnnotationsChanged"));
    EXPECT_EQ(events.back().xml, window->PluginXml());
}

TEST_F(ImageWindowEvents, LeaderSendsTheAnnotationsOncePerChange)
{
    ConferenceCalls& calls = conferenceCalls;
    frame->neighbours.conference = std::make_unique<FakeConference>(calls);
    ImageWindow* window = openWindow(writeSlide());
    com::Ptr<annotations::CAnnotations> anns = window->control().annotations();
    com::Ptr<annotations::CAnnotation> layer = anns->AddNew().value;
    com::DispatchPtr object(layer.get());

    window->Pindric1_AnnotationAdded(object); // not in a conference
    EXPECT_TRUE(calls.annotations.empty());

    frame->state.gConferenceLeader = true;
    window->QmrImageIndex = 3;
    window->Pindric1_AnnotationAdded(object);
    com::DispatchPtr none;
    // Selecting a layer with no region is sent to the conference as well.
    window->Pindric1_NewAnnotationSelected(none, object);
    // One send for the added layer and one for the selection; the call made before the leader flag
    // was set added none.
    ASSERT_EQ(calls.annotations.size(), 2u);
    EXPECT_EQ(calls.annotations[0].first, 3);
    // What is sent is the XML of the whole collection, not of the layer concerned.
    EXPECT_EQ(calls.annotations[1].second, anns->XML());
}

} // namespace
} // namespace imagewindow_test

namespace imagewindow_test {
namespace {

TEST_F(ImageWindowEvents, TimingTickMeasuresOneViewAndAverages)
{
    ImageWindow* window = openWindow(writeSlide());
    // Starts from a known total and count, then calls the timer's handler directly, so the test
    // needs no waiting and counts on exactly one tick.
    frame->state.gTimingTotal = 1.0;
    frame->state.gTimingCount = 1;
    window->tmrTest_Timer();
    EXPECT_EQ(frame->state.gTimingCount, 2);
    const QString text = frame->statusPanelText(7);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Elapsed="))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("  Average="))) << text.toStdString();

    // An average that rounds to 2 at thousandths reads as the number 2.
    frame->state.gTimingTotal = 1999998.0;
    // The tick makes the count 1000000 and the average (1999998 + t) / 1000000, where t is the
    // time just measured. That is 1.999998 for t near 0, and it rounds to 2 at thousandths for t
    // up to about 500; no trailing zeros may follow.
    frame->state.gTimingCount = 999999;
    window->tmrTest_Timer();
    EXPECT_TRUE(frame->statusPanelText(7).endsWith(QStringLiteral("  Average=2"))) << frame->statusPanelText(7).toStdString();
}

} // namespace
} // namespace imagewindow_test

namespace imagewindow_test {
namespace {

TEST_F(ImageWindowEvents, FileSizeShowsDimensionsAndMegabytes)
{
    ImageWindow* window = openWindow(writeSlide());
    window->DisplayFileSize();
    // 1024 x 768 x 3 bytes are 2.25 MB, shown without decimals.
    EXPECT_TRUE(frame->statusPanelText(1).startsWith(QStringLiteral("1024 x 768 x 3 = 2MB, file = ")))
        << frame->statusPanelText(1).toStdString();
    // The file's own size depends on how the slide was written, so only its unit is checked.
    EXPECT_TRUE(frame->statusPanelText(1).endsWith(QStringLiteral("MB")));
}

TEST_F(ImageWindowEvents, SelectingShowsTheRegionImageElseTheLayerMarkup)
{
    // This one small slide serves first as the layer's markup and later as the region's capture.
    fixture::SlidePlan small;
    small.width = 256;
    small.height = 192;
    small.levels = 1;
    const QString markup = writeSlide("markup.tif", small);
    ImageWindow* window = openWindow(writeSlide());
    com::Ptr<annotations::CAnnotations> anns = window->control().annotations();
    com::Ptr<annotations::CAnnotation> layer = anns->AddNew().value;
    layer->setMarkupImagePath(markup);
    layer->Select();
    com::Ptr<annotations::CRegion> region = layer->Regions()->AddNew().value;
    region->AddVertex(1, 1);
    region->setImageLocation(QStringLiteral("/no/such/capture.tif"));
    region->Select();
    com::DispatchPtr layerObject(layer.get());
    com::DispatchPtr regionObject(region.get());

    // The region's capture does not open: the layer's markup image is shown instead.
    window->Pindric1_NewAnnotationSelected(regionObject, layerObject);
    int16_t overlay = 0;
    EXPECT_TRUE(window->Pindric1->OverlayVisible(overlay));

    // A layer without markup and a region without capture: the overlay is hidden.
    layer->setMarkupImagePath(QString());
    // Both have to be emptied: with the markup left in place, it would be shown as the fallback
    // again.
    region->setImageLocation(QString());
    window->Pindric1_NewAnnotationSelected(regionObject, layerObject);
    EXPECT_FALSE(window->Pindric1->OverlayVisible(overlay));

    // A region whose capture opens shows it.
    region->setImageLocation(markup);
    window->Pindric1_NewRegionSelected(regionObject);
    EXPECT_TRUE(window->Pindric1->OverlayVisible(overlay));
}

TEST_F(ImageWindowEvents, NewRegionIsStoredAtOnceWhileTheLinkManagerIsShown)
{
    ImageWindow* window = openWindow(writeSlide());
    QAction* linkManager = frame->menuItem(QStringLiteral("mnuViewLinkManager"));
    ASSERT_TRUE(linkManager);
    com::Ptr<annotations::CAnnotation> layer = changeAnnotations(*window);
    com::DispatchPtr region(layer->Regions()->Item(1).value.get());

    // setChecked has no effect on an action that is not checkable, so this comes first.
    linkManager->setCheckable(true);
    linkManager->setChecked(false);
    emit window->Pindric1->RegionAddedEx(region);
    // No file yet: the one found at the end therefore comes from the second signal.
    EXPECT_FALSE(std::filesystem::exists(env.path("slide.xml")));

    linkManager->setChecked(true);
    emit window->Pindric1->RegionAddedEx(region);
    EXPECT_TRUE(std::filesystem::exists(env.path("slide.xml")));
}

} // namespace
} // namespace imagewindow_test

namespace imagewindow_test {
namespace {

TEST_F(ImageWindowStage, LiveRectangleShowsTheCameraFieldOfAConnectedScanner)
{
    ImageWindow* window = openScan("Scan|Top = 10|Left = 20");
    // The cast relies on openScan having put a FakeLiveScanner in place, so it has to follow that
    // call.
    auto* live = static_cast<FakeLiveScanner*>(frame->neighbours.liveScanner.get());
    frame->state.gLiveConnected = true;
    window->ShowLiveRect();
    EXPECT_TRUE(window->Pindric1->LiveVisible());
    // 1 micron per camera pixel over 0.5 microns per image pixel.
    EXPECT_FLOAT_EQ(window->Pindric1->LiveWidth(), 1280.0f);
    // Each camera pixel covers 1 / 0.5 = 2 image pixels, so 960 stands for 480 camera rows and
    // 1280 for 640 columns.
    EXPECT_FLOAT_EQ(window->Pindric1->LiveHeight(), 960.0f);
    EXPECT_TRUE(live->captureEnabled);

    // Deactivation hides it again.
    ImageWindow* other = openScan("Scan|Top = 1|Left = 2");
    // Opening the second scan makes its window the active one, which is what deactivates the
    // first.
    ASSERT_EQ(frame->ActiveForm(), other);
    EXPECT_FALSE(window->Pindric1->LiveVisible());

    // An image with a data URL never shows it.
    window->DataURL = QStringLiteral("http://h/data@1");
    // Set by hand, so that false below shows ShowLiveRect itself switched the capture off.
    live->captureEnabled = true;
    window->ShowLiveRect();
    EXPECT_FALSE(window->Pindric1->LiveVisible());
    EXPECT_FALSE(live->captureEnabled);
}

} // namespace
} // namespace imagewindow_test
