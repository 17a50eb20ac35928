// The state record, its live state objects and snapshots, slide states and the focus-point
// commands, against the fake service's state replies.
#include <cstring>
#include <functional>
#include <stdexcept>

#include "messaging/QvkMessage.h"
#include "platform/Module.h"
#include "platform/com/ClassFactory.h"
#include "scanner/drovane/control/StateObjects.h"
#include "scanner/drovane/tests/ControllerFixture.h"
#include "testing/ScannerFixtures.h"

namespace drovanetest {
namespace {

using Replies = fixture::ScannerRule::Replies;
using drovane::CControllerCapabilities;
using drovane::CControllerState;
using drovane::CSlideStatus;

class ControllerStateTest : public ControllerTest {
protected:
    // The object behind a result, kept alive until the test ends.
    template <class T>
    T* object(const com::DispatchPtr& p)
    {
        kept.push_back(p);
        return dynamic_cast<T*>(p.get());
    }
    void TearDown() override
    {
        kept.clear();
        ControllerTest::TearDown();
    }
    std::vector<com::DispatchPtr> kept;

    // One waited GetState2 answered with `state` (and `extra` literal fields at the end).
    com::DispatchPtr query(fixture::ScannerState state, const std::string& extra = {})
    {
        state.extraFields += extra;
        rule("GetState", Replies::InterimThenFinal, fixture::stateFields(state));
        com::DispatchPtr out;
        EXPECT_EQ(control->GetState2(-1, 640, 0, -5, out), com::S_OK);
        EXPECT_TRUE(out);
        return out;
    }
    static fixture::ScannerState rackScanner()
    {
        fixture::ScannerState s;
        s.autoloaderType = "RACK";
        s.numberOfRacks = 3;
        s.slidesPerRack = 4;
        return s;
    }
};

TEST_F(ControllerStateTest, InventoryIsSizedFromCapabilitiesAndCapped)
{
    connect();
    fixture::ScannerState s = rackScanner();
    // Slide numbers that name no slot are skipped; slide 2 of rack 3 is filled.
    s.inventory = {{3, 0, "Zero", ""}, {3, -1, "Negative", ""}, {3, 5, "Beyond", ""}, {3, 2, "Scanned", ""}};
    auto* state = object<CControllerState>(query(s, "<ScanDetails><A>1</A></ScanDetails>"));
    ASSERT_NE(state, nullptr);
    const auto request = lastRequest(1);
    EXPECT_EQ(request.field("MacroWidth"), "640");
    EXPECT_EQ(request.field("PrescanWidth"), "0");
    EXPECT_EQ(request.field("ThumbnailWidth"), "-5");
    EXPECT_FALSE(request.field("SendImages"));

    for (auto [rack, slide] : {std::pair{0, 1}, {3, 4}, {1, 1}}) {
        const auto r = state->SlideStatus(int16_t(rack), int16_t(slide));
        EXPECT_EQ(r.hr, com::S_OK) << rack << "," << slide;
        EXPECT_TRUE(r.value);
    }
    for (auto [rack, slide] : {std::pair{3, 5}, {4, 1}, {2, 0}, {-1, 1}}) {
        const auto r = state->SlideStatus(int16_t(rack), int16_t(slide));
        EXPECT_EQ(r.hr, com::S_FALSE) << rack << "," << slide;
        EXPECT_FALSE(r.value);
    }
    auto* filled = object<CSlideStatus>(state->SlideStatus(3, 2).value);
    ASSERT_NE(filled, nullptr);
    // The inventory entry without ScanDetails stops after the common fields.
    EXPECT_EQ(filled->Status().value, "Scanned");
    EXPECT_EQ(filled->ScanDetails().hr, com::S_FALSE);
    float x = 9;
    EXPECT_EQ(filled->GetScanArea(x, x, x, x), com::S_FALSE);
    EXPECT_EQ(x, 9);
    EXPECT_EQ(object<CSlideStatus>(state->SlideStatus(3, 1).value)->Status().hr, com::S_FALSE);
    EXPECT_EQ(drovane::CController::kState, 25);

    // As many slots as an autoloader holds, in any shape, are made.
    fixture::ScannerState full = rackScanner();
    full.numberOfRacks = 10;
    full.slidesPerRack = 1000;
    state = object<CControllerState>(query(full));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(control->stateRecord()->inventory.size(), 11u);
    EXPECT_EQ(state->SlideStatus(10, 1000).hr, com::S_OK);
    EXPECT_EQ(state->SlideStatus(11, 1).hr, com::S_FALSE);
    for (auto [racks, slides] : {std::pair{2000, 5}, {5000, 2}, {1, 10000}}) {
        fixture::ScannerState shape = rackScanner();
        shape.numberOfRacks = racks;
        shape.slidesPerRack = slides;
        auto* shaped = object<CControllerState>(query(shape));
        ASSERT_NE(shaped, nullptr);
        EXPECT_EQ(shaped->SlideStatus(int16_t(racks), int16_t(slides)).hr, com::S_OK) << racks << "x" << slides;
        EXPECT_EQ(shaped->SlideStatus(int16_t(racks + 1), 1).hr, com::S_FALSE) << racks << "x" << slides;
    }
    state = object<CControllerState>(query(full));

    // A reply that claims more is refused whole, waited or not, and the record stays as it was.
    for (auto [racks, slides] : {std::pair{100000, 100000}, {101, 100}, {1, 10001}, {1000, 1000}}) {
        fixture::ScannerState huge = rackScanner();
        huge.numberOfRacks = racks;
        huge.slidesPerRack = slides;
        huge.magLevel = 63;
        rule("GetState", Replies::InterimThenFinal, fixture::stateFields(huge));
        com::DispatchPtr out;
        EXPECT_EQ(control->GetState2(-1, 640, 0, 0, out), com::S_FALSE) << racks << "x" << slides;
        EXPECT_FALSE(out);
        EXPECT_EQ(control->stateRecord()->inventory.size(), 11u);
        EXPECT_EQ(state->CurrentMag().value, 20);
    }
    QSignalSpy received(control.get(), &drovane::CController::GetStateReceived);
    QSignalSpy after(control.get(), &drovane::CController::LCDUpdateReceived);
    fixture::ScannerState pushed = rackScanner();
    pushed.numberOfRacks = pushed.slidesPerRack = 100000;
    ASSERT_TRUE(push("GetState", fixture::stateFields(pushed)));
    ASSERT_TRUE(push("LCDUpdate", "<Stat>0</Stat>"));
    // Messages are handled in order: once the one after it is in, the state was handled.
    ASSERT_TRUE(after.wait(5000));
    EXPECT_EQ(received.count(), 0);
    EXPECT_EQ(control->stateRecord()->inventory.size(), 11u);
    EXPECT_NE(log().find("State refused: 100000 racks of 100000 slides are more than the 10000 slides an "
                         "autoloader holds"),
              std::string::npos);

    // Counts of a scanner without an autoloader are only read.
    fixture::ScannerState huge = rackScanner();
    huge.autoloader = false;
    huge.numberOfRacks = 100000;
    huge.slidesPerRack = 70000;
    state = object<CControllerState>(query(huge));
    ASSERT_NE(state, nullptr);
    auto* caps = object<CControllerCapabilities>(state->Capabilities().value);
    ASSERT_NE(caps, nullptr);
    // Cut to 16 bits as callers see them.
    EXPECT_EQ(caps->SlidesPerRack(), 4464);
    EXPECT_EQ(caps->NumberOfRacks(), int16_t(100000));

    // Without an autoloader the inventory and the current slide stay as they were.
    fixture::ScannerState none = rackScanner();
    none.autoloader = false;
    none.currentRack = 9;
    state = object<CControllerState>(query(none));
    EXPECT_EQ(state->SlideStatus(10, 1000).hr, com::S_OK);
    EXPECT_EQ(state->CurrentRack().value, 1);

    // Each reply states the magnification: without MagLevel it is 0.
    none.magLevel = std::nullopt;
    state = object<CControllerState>(query(none));
    EXPECT_EQ(state->CurrentMag().value, 0);
}

TEST_F(ControllerStateTest, StateObjectsAreLiveAndSnapshotsKeepTheirReply)
{
    connect();
    fixture::ScannerState first = rackScanner();
    first.magLevel = 20;
    first.magnifications = {"20", "40", "10"};
    first.focusPoints = {{10, 20, 1.5, 2.5, 3.5, true, false}};
    first.errorLines = {"one", "two"};
    first.inventory = {{1, 1, "Empty", ""}};
    const com::DispatchPtr firstState = query(first, "<ScanDetails>x</ScanDetails>");
    auto* state1 = object<CControllerState>(firstState);
    ASSERT_NE(state1, nullptr);
    const com::DispatchPtr caps = state1->Capabilities().value;
    const com::DispatchPtr points = state1->FocusPoints().value;
    const com::DispatchPtr slot = state1->SlideStatus(1, 1).value;
    ASSERT_TRUE(caps && points && slot);

    fixture::ScannerState second = rackScanner();
    second.magLevel = 70000;
    second.magnifications = {"63"};
    second.errorLines = {"three"};
    second.autoMacroFocus = false;
    auto* state2 = object<CControllerState>(query(second));
    ASSERT_NE(state2, nullptr);
    for (auto* state : {state1, state2}) {
        EXPECT_EQ(state->CurrentMag().value, 4464);
        // Error lines and focus points of a reply replace the earlier ones.
        EXPECT_EQ(state->ErrorCount().value, 1);
        EXPECT_EQ(object<drovane::CFocusPoints>(state->FocusPoints().value)->Count(), 0);
    }
    QString line = "x";
    EXPECT_EQ(state1->GetErrorLine(0, line), com::S_OK);
    EXPECT_EQ(line, "three");
    EXPECT_EQ(state1->GetErrorLine(1, line), com::S_OK);
    EXPECT_TRUE(line.isNull());

    auto* oldCaps = object<CControllerCapabilities>(caps);
    EXPECT_EQ(oldCaps->MagnificationsCount(), 3);
    QString magnification;
    EXPECT_EQ(oldCaps->GetMagnification(2, magnification), com::S_OK);
    EXPECT_EQ(magnification, "10");
    EXPECT_EQ(oldCaps->GetMagnification(3, magnification), com::S_FALSE);
    EXPECT_EQ(magnification, "");
    EXPECT_EQ(oldCaps->GetMagnification(-1, magnification), com::S_FALSE);
    EXPECT_EQ(oldCaps->HasAutoMacrofocus(), -1);
    EXPECT_EQ(object<CControllerCapabilities>(state1->Capabilities().value)->HasAutoMacrofocus(), 0);
    auto* oldPoints = object<drovane::CFocusPoints>(points);
    ASSERT_EQ(oldPoints->Count(), 1);
    int32_t mx = 0, my = 0;
    float x = 0, y = 0, z = 0;
    int16_t set = 0, valid = 7;
    ASSERT_EQ(oldPoints->GetFocusPoint(0, mx, my, x, y, z, set, valid), com::S_OK);
    EXPECT_EQ(mx, 10);
    EXPECT_FLOAT_EQ(z, 3.5f);
    EXPECT_EQ(set, -1);
    EXPECT_EQ(valid, 0);

    // A slide state taken from the current inventory is updated in place by a status change.
    const com::DispatchPtr current = state2->SlideStatus(2, 3).value;
    ASSERT_TRUE(current);
    QSignalSpy changed(control.get(), &drovane::CController::SlideStatusChanged);
    ASSERT_TRUE(push("SlideStatusChange", "<Stat>2</Stat><RackNumber>2</RackNumber><Number>3</Number>"));
    ASSERT_TRUE(push("SlideStatusChange", "<Stat>0</Stat><RackNumber>2</RackNumber><Number>3</Number>"
                                          "<Status>Scanning</Status><ImageId>77</ImageId>"));
    ASSERT_TRUE(changed.wait(5000));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(1).toInt(), 2);
    EXPECT_EQ(changed.at(0).at(2).toInt(), 3);
    EXPECT_EQ(changed.at(0).at(3).toString(), "Scanning");
    EXPECT_EQ(object<CSlideStatus>(current)->Status().value, "Scanning");
    EXPECT_EQ(object<CSlideStatus>(current)->ImageId().value, 77);
    EXPECT_EQ(object<CSlideStatus>(current)->QualityFactor().value, 0.0f);
    // The earlier reply's slot is no longer the record's: it keeps its old values.
    EXPECT_EQ(object<CSlideStatus>(slot)->ImageId().value, 0);
    EXPECT_EQ(state2->CurrentSlide().value, 3);
    // Outside the inventory: the current slide still moves and the event still comes.
    ASSERT_TRUE(push("SlideStatusChange", "<Stat>0</Stat><RackNumber>2</RackNumber><Number>99</Number>"));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(state2->CurrentSlide().value, 99);
    // Rack 0 is the slide on the stage.
    const com::DispatchPtr stage = state2->SlideOnStageStatus().value;
    ASSERT_TRUE(push("SlideStatusChange", "<Stat>0</Stat><RackNumber>0</RackNumber><Number>1</Number>"
                                          "<Status>OnStage</Status><ScanDetails><Area>1</Area></ScanDetails>"));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(object<CSlideStatus>(stage)->Status().value, "OnStage");
    EXPECT_EQ(object<CSlideStatus>(stage)->ScanDetails().value, "<ScanDetails><Area>1</Area></ScanDetails>");

    // The state outlives its control and still answers.
    const com::DispatchPtr live = control->State().value;
    control.reset();
    EXPECT_EQ(object<CControllerState>(live)->CurrentMag().value, 4464);
    EXPECT_EQ(object<CControllerState>(firstState)->ErrorCount().value, 1);
}

TEST_F(ControllerStateTest, UnboundObjectsAnswerDefaultsAndNeverReadThroughNothing)
{
    auto state = com::make<CControllerState>();
    EXPECT_EQ(state->CurrentActivity().hr, com::S_FALSE);
    EXPECT_TRUE(state->CurrentActivity().value.isNull());
    EXPECT_EQ(state->CurrentMag().hr, com::S_FALSE);
    EXPECT_EQ(state->CurrentWidth().hr, com::S_FALSE);
    EXPECT_EQ(state->SlideStatus(0, 1).hr, com::S_FALSE);
    EXPECT_FALSE(state->Capabilities().value);
    auto caps = com::make<CControllerCapabilities>();
    EXPECT_EQ(caps->HasAutoloader(), 0);
    EXPECT_EQ(caps->NumberOfRacks(), 0);
    EXPECT_EQ(caps->MagnificationsCount(), 0);
    EXPECT_EQ(caps->AutoloaderType(), "");
    QString m = "x";
    EXPECT_EQ(caps->GetMagnification(0, m), com::S_FALSE);
    auto slide = com::make<CSlideStatus>();
    int32_t w = 5, h = 6;
    EXPECT_EQ(slide->GetMacroImageDimensions(w, h), com::S_FALSE);
    EXPECT_EQ(w, 5);
    QImage picture;
    EXPECT_EQ(slide->GetScaledMacroImage(300, picture), com::S_FALSE);
    EXPECT_EQ(slide->Status().hr, com::S_FALSE);
    // Before any reply: a state view of the control reports nothing under way.
    EXPECT_EQ(object<CControllerState>(control->State().value)->CurrentActivity().value, "Idle");
}

TEST_F(ControllerStateTest, CurrentActivityNamesTheFirstActivityUnderWay)
{
    connect();
    struct Case {
        std::map<std::string, std::string> letters;
        std::string autoMode;
        const char* expected;
    };
    const Case cases[] = {
        {{{"Scanning", "P"}}, "s", "Scan"},
        {{{"AutoTissueFind", "p"}, {"AutoPlacePoints", "p"}, {"AutoFocus", "p"}, {"Prescanning", "p"},
          {"Scanning", "p"}},
         "p",
         "TissueFinder"},
        {{{"Prescanning", "p"}, {"Scanning", "p"}}, "s", "Prescan"},
        {{}, "p", "Autoscan"},
        {{{"Scanning", "F"}}, "x", "Idle"},
    };
    for (const Case& c : cases) {
        fixture::ScannerState s = rackScanner();
        s.activities = c.letters;
        s.autoMode = c.autoMode;
        auto* state = object<CControllerState>(query(s));
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->CurrentActivity().value, c.expected);
    }
    // An activity the reply leaves out keeps its earlier value, never a neighbour's text.
    fixture::ScannerState scanning = rackScanner();
    scanning.activities = {{"Scanning", "p"}};
    query(scanning);
    fixture::ScannerState absent = rackScanner();
    absent.activities = {{"Prescanning", "s"}};
    absent.absentActivities = {"Scanning"};
    auto* state = object<CControllerState>(query(absent));
    EXPECT_EQ(state->CurrentActivity().value, "Scan");
}

TEST_F(ControllerStateTest, MacroPictureOfTheSlideOnStageScalesColourAndGrey)
{
    connect();
    for (int channels : {3, 1}) {
        const std::string jpeg = fixture::scannerJpeg(fixture::scannerPicture(1200, 400, channels));
        auto* state = object<CControllerState>(
            query(rackScanner(), "<SlideData/>" + fixture::imageFields("MacroImage", jpeg)));
        ASSERT_NE(state, nullptr);
        auto* stage = object<CSlideStatus>(state->SlideOnStageStatus().value);
        ASSERT_NE(stage, nullptr);
        int32_t w = 0, h = 0;
        ASSERT_EQ(stage->GetMacroImageDimensions(w, h), com::S_OK);
        EXPECT_EQ(w, 1200);
        EXPECT_EQ(h, 400);
        for (auto [width, height] : {std::pair{300, 100}, {1000, 333}, {1200, 400}}) {
            QImage picture;
            ASSERT_EQ(stage->GetScaledMacroImage(width, picture), com::S_OK) << channels;
            EXPECT_EQ(picture.size(), QSize(width, height)) << channels;
        }
        EXPECT_EQ(stage->MacroImage().hr, com::S_OK);
    }
    // A slide on stage without a macro image: dimensions untouched, picture refused.
    auto* state = object<CControllerState>(query(rackScanner(), "<SlideData/>"));
    auto* stage = object<CSlideStatus>(state->SlideOnStageStatus().value);
    int32_t w = 11, h = 12;
    EXPECT_EQ(stage->GetMacroImageDimensions(w, h), com::S_OK);
    EXPECT_EQ(w, 11);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(stage->MacroImage().hr, com::S_FALSE);
    // The scan area of the stage layout is present and 0 when the reply has none.
    float x = 5, y = 5, sw = 5, sh = 5;
    EXPECT_EQ(stage->GetScanArea(x, y, sw, sh), com::S_OK);
    EXPECT_EQ(sh, 0);
}

// The scaled height is truncated; a width that leaves less than one row still answers S_OK,
// with no picture, as any picture that cannot be made.
TEST_F(ControllerStateTest, AScaledMacroImageTruncatesItsHeight)
{
    connect();
    const std::string jpeg = fixture::scannerJpeg(fixture::scannerPicture(1000, 3));
    auto* state = object<CControllerState>(query(rackScanner(), "<SlideData/>" + fixture::imageFields("MacroImage", jpeg)));
    ASSERT_NE(state, nullptr);
    auto* stage = object<CSlideStatus>(state->SlideOnStageStatus().value);
    ASSERT_NE(stage, nullptr);
    const struct {
        int32_t width;
        QSize size; // 0 x 0: no picture
    } cases[] = {{999, QSize(999, 2)}, {500, QSize(500, 1)}, {300, QSize(0, 0)}, {1, QSize(0, 0)}};
    for (const auto& c : cases) {
        QImage picture(4, 4, QImage::Format_RGB888);
        EXPECT_EQ(stage->GetScaledMacroImage(c.width, picture), com::S_OK) << c.width;
        EXPECT_EQ(picture.size(), c.size) << c.width;
        EXPECT_EQ(picture.isNull(), c.size.isEmpty()) << c.width;
    }
}

// Stage units beyond single precision come back as 0, the float form of their values, never as
// an infinity.
TEST_F(ControllerStateTest, SlideValuesBeyondSinglePrecisionReadAsZero)
{
    connect();
    auto* state = object<CControllerState>(
        query(rackScanner(), "<SlideData/><QualityFactor>1e39</QualityFactor><MacroFocus>-4e40</MacroFocus>"
                             "<ScanArea><X>2.5</X><Y>1e300</Y><W>3</W><H>-1e39</H></ScanArea>"
                             "<ClearSpot><X>5e38</X><Y>0.25</Y></ClearSpot>"));
    ASSERT_NE(state, nullptr);
    auto* stage = object<CSlideStatus>(state->SlideOnStageStatus().value);
    ASSERT_NE(stage, nullptr);
    const auto quality = stage->QualityFactor();
    EXPECT_EQ(quality.hr, com::S_OK);
    EXPECT_EQ(quality.value, 0.0f);
    EXPECT_EQ(stage->MacroFocus().value, 0.0f);
    float x = 9, y = 9, w = 9, h = 9;
    ASSERT_EQ(stage->GetScanArea(x, y, w, h), com::S_OK);
    EXPECT_EQ(x, 2.5f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(w, 3.0f);
    EXPECT_EQ(h, 0.0f);
    ASSERT_EQ(stage->GetPrescanPoint(x, y), com::S_OK);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.25f);
}

// A stage macro image that does not decode ends the read there: the label, bar code and macro
// focus after it are not taken from that reply.
TEST_F(ControllerStateTest, AStageMacroImageThatDoesNotDecodeEndsTheRead)
{
    connect();
    const std::string good = fixture::scannerJpeg(fixture::scannerPicture(40, 20));
    const std::string label = fixture::scannerJpeg(fixture::scannerPicture(30, 10));
    struct Case {
        std::string macroFields;
        bool rest;
    };
    // Data that decodes to no bytes at all is no picture either.
    const Case cases[] = {
        {fixture::imageFields("MacroImage", good), true},
        {fixture::imageFields("MacroImage", good.substr(0, good.size() / 3)), false},
        {fixture::imageFields("MacroImage", "not a picture"), false},
        {"<MacroImageSize>12</MacroImageSize><MacroImageData type='binary'></MacroImageData>", false},
        {"<MacroImageSize>12</MacroImageSize><MacroImageData type='binary'>!#!#</MacroImageData>", false},
    };
    for (const Case& k : cases) {
        auto* state = object<CControllerState>(query(
            rackScanner(), "<SlideData/>" + k.macroFields + fixture::imageFields("LabelImage", label) +
                               "<BarcodeId>B-17</BarcodeId><MacroFocus>3.5</MacroFocus>"));
        ASSERT_NE(state, nullptr);
        auto* stage = object<CSlideStatus>(state->SlideOnStageStatus().value);
        ASSERT_NE(stage, nullptr);
        EXPECT_TRUE(control->stateRecord()->slideOnStage->MacroImage) << k.rest;
        EXPECT_EQ(stage->LabelImage().hr == com::S_OK, k.rest);
        EXPECT_EQ(stage->BarcodeId().hr == com::S_OK, k.rest);
        EXPECT_EQ(stage->MacroFocus().hr == com::S_OK, k.rest);
        if (k.rest) {
            EXPECT_EQ(stage->BarcodeId().value, QStringLiteral("B-17"));
            EXPECT_FLOAT_EQ(stage->MacroFocus().value, 3.5f);
        }
    }
}

TEST_F(ControllerStateTest, PrescanImageSizeSwitchesThePrescanPictureOnOrOff)
{
    connect();
    const std::string jpeg = fixture::scannerJpeg(fixture::scannerPicture(40, 20));
    const std::string data = "<PrescanData type='binary'>" + fixture::base64(jpeg) + "</PrescanData>";
    struct Case {
        std::string fields;
        bool kept;     // the picture of the reply before stays
        bool image;    // a picture is held
        uint32_t width; // its pixels (0: an empty picture)
    };
    // Only 0 means "no picture"; the decoded bytes, not the size, say how much there is.
    const Case cases[] = {
        {"<PrescanImageSize>3</PrescanImageSize>" + data, false, true, 40},
        {"", true, true, 40},
        {"<PrescanImageSize>0</PrescanImageSize>" + data, false, false, 0},
        {"<PrescanImageSize>-1</PrescanImageSize>" + data, false, true, 40},
        {"<PrescanImageSize>5</PrescanImageSize>", false, true, 0},
    };
    for (const Case& k : cases) {
        const ZRef<iImage> before = control->stateRecord()->prescanImage;
        query(fixture::ScannerState{}, k.fields);
        const ZRef<iImage>& now = control->stateRecord()->prescanImage;
        EXPECT_EQ(now.Get() == before.Get(), k.kept) << k.fields;
        ASSERT_EQ(bool(now), k.image) << k.fields;
        if (!now)
            continue;
        uint32_t width = 0, height = 0, components = 0, bits = 0;
        now->GetDimensions(width, height, components, bits);
        EXPECT_EQ(width, k.width) << k.fields;
    }
}

TEST_F(ControllerStateTest, StateMessagesRaiseTheirEvents)
{
    connect();
    QSignalSpy states(control.get(), &drovane::CController::GetStateReceived);
    QSignalSpy lcd(control.get(), &drovane::CController::LCDUpdateReceived);
    QSignalSpy racks(control.get(), &drovane::CController::RackStatusChanged);
    ASSERT_TRUE(push("LCDUpdate", "<Stat>2</Stat><Line1>no</Line1>"));
    ASSERT_TRUE(push("lcdupdate", "<Stat>0</Stat><Line1>Ready</Line1><Line3>Rack 2</Line3>"));
    ASSERT_TRUE(lcd.wait(5000));
    ASSERT_EQ(lcd.count(), 1);
    EXPECT_EQ(lcd.at(0).at(1).toString(), "Ready");
    EXPECT_EQ(lcd.at(0).at(2).toString(), "");
    EXPECT_EQ(lcd.at(0).at(3).toString(), "Rack 2");
    EXPECT_EQ(lcd.at(0).at(4).toString(), "");
    ASSERT_TRUE(push("RackStatusChange", "<Stat>0</Stat><RackNumber>4</RackNumber><Status>Loaded</Status>"));
    ASSERT_TRUE(racks.wait(5000));
    EXPECT_EQ(racks.at(0).at(1).toInt(), 4);
    EXPECT_EQ(racks.at(0).at(2).toString(), "Loaded");
    fixture::ScannerState s = rackScanner();
    s.magLevel = 40;
    ASSERT_TRUE(push("GetState", fixture::stateFields(s)));
    ASSERT_TRUE(states.wait(5000));
    EXPECT_FALSE(states.at(0).at(0).toBool());
    auto* state = object<CControllerState>(states.at(0).at(1).value<com::DispatchPtr>());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->CurrentMag().value, 40);

    // Not waited: S_OK and no object; the reply comes as an originated event.
    rule("GetState", Replies::InterimThenFinal, fixture::stateFields(s));
    com::DispatchPtr out = state->Capabilities().value;
    ASSERT_EQ(control->GetState3(0, 1, 2, 3, 1, out), com::S_OK);
    EXPECT_FALSE(out);
    ASSERT_TRUE(states.wait(5000));
    EXPECT_TRUE(states.at(1).at(0).toBool());
    EXPECT_EQ(lastRequest(1).field("SendImages"), "False");
}

TEST_F(ControllerStateTest, AStatusHandlerWhoseSinkFailsEndsQuietly)
{
    struct Case {
        const char* text;
        std::function<void(std::function<void()>)> connectSink;
    };
    drovane::CController* c = control.get();
    const Case cases[] = {
        {"<Response><MessageType>RackStatusChange</MessageType><Stat>0</Stat><RackNumber>1</RackNumber></Response>",
         [&c](std::function<void()> f) { QObject::connect(c, &drovane::CController::RackStatusChanged, f); }},
        {"<Response><MessageType>LCDUpdate</MessageType><Stat>0</Stat><Line1>Ready</Line1></Response>",
         [&c](std::function<void()> f) { QObject::connect(c, &drovane::CController::LCDUpdateReceived, f); }},
        {"<Response><MessageType>SlideStatusChange</MessageType><Stat>0</Stat><RackNumber>0</RackNumber></Response>",
         [&c](std::function<void()> f) { QObject::connect(c, &drovane::CController::SlideStatusChanged, f); }},
    };
    for (const Case& k : cases) {
        control = std::make_unique<drovane::CController>();
        c = control.get();
        int later = 0;
        k.connectSink([] { throw std::runtime_error("sink failed"); });
        k.connectSink([&later] { ++later; });
        ZRef<QvkMessage> message(new QvkMessage(nullptr));
        ASSERT_EQ(message->ParseText(k.text, int32_t(std::strlen(k.text))), kMsgOk);
        ZRef<iXMLNode> root;
        message->GetRoot(root);
        EXPECT_NO_THROW(control->OnControllerMessage(false, root)) << k.text;
        EXPECT_EQ(later, 0) << k.text; // sinks after the failing one get no event
    }
}

TEST_F(ControllerStateTest, FocusPointCommands)
{
    int32_t stat = 5;
    // Before the first Connect there is no transport: refused, nothing touched.
    EXPECT_EQ(control->ClearFocusPoints(stat), com::S_FALSE);
    EXPECT_EQ(control->SetFocusPoint(1, 2, 3, -1, stat), com::S_FALSE);
    EXPECT_EQ(control->SetFocusPointMacroUnits(1, 2, 3, -1, stat), com::S_FALSE);
    EXPECT_EQ(stat, 5);
    connect();

    rule("FindFocusPoints", Replies::InterimThenFinal,
         "<Stat>0</Stat><ArrayOfFocusPoints><P><MX>4</MX><MY>5</MY><X>1.25</X><Y>2</Y></P>"
         "<Q><MX>6</MX><MY>7</MY><X>3</X><Y>4</Y><Z>9.5</Z><Set>True</Set><Valid>yes</Valid></Q>"
         "</ArrayOfFocusPoints>");
    com::DispatchPtr out;
    ASSERT_EQ(control->FindFocusPoints(out), com::S_OK);
    auto* points = object<drovane::CFocusPoints>(out);
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->Count(), 2);
    int32_t mx = 0, my = 0;
    float x = 0, y = 0, z = -1;
    int16_t set = 1, valid = 1;
    ASSERT_EQ(points->GetFocusPoint(0, mx, my, x, y, z, set, valid), com::S_OK);
    EXPECT_EQ(mx, 4);
    EXPECT_FLOAT_EQ(x, 1.25f);
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(set, 0);
    EXPECT_EQ(valid, 0);
    ASSERT_EQ(points->GetFocusPoint(1, mx, my, x, y, z, set, valid), com::S_OK);
    EXPECT_EQ(z, 9.5f);
    EXPECT_EQ(valid, drovane::VARIANT_TRUE);
    // The control's state is not touched: its focus points are those the last state reply gave.
    EXPECT_TRUE(control->stateRecord()->focusPoints.empty());
    rule("FindFocusPoints", Replies::InterimThenFinal, "<Stat>5</Stat><ArrayOfFocusPoints/>");
    EXPECT_EQ(control->FindFocusPoints(out), com::S_FALSE);
    EXPECT_FALSE(out);

    // One reply only: the final one is enough, an interim one ends the wait without a status.
    rule("FocusOnPoint", Replies::FinalOnly, "<Stat>-3</Stat>");
    ASSERT_EQ(control->SetFocusPoint(12.5f, 3, 7.25f, -1, stat), com::S_OK);
    EXPECT_EQ(stat, -3);
    auto request = lastRequest(3);
    ASSERT_GE(request.fields.size(), 7u);
    EXPECT_EQ(request.fields[3], (std::pair<std::string, std::string>{"X", "12.500000"}));
    EXPECT_EQ(request.fields[4], (std::pair<std::string, std::string>{"Y", "3.000000"}));
    EXPECT_EQ(request.fields[5], (std::pair<std::string, std::string>{"Z", "7.250000"}));
    EXPECT_EQ(request.fields[6], (std::pair<std::string, std::string>{"Move", "False"}));
    rule("FocusOnPoint", Replies::InterimOnly);
    stat = 8;
    EXPECT_EQ(control->SetFocusPoint(1, 2, 3, 1, stat), com::S_FALSE);
    EXPECT_EQ(stat, 8);
    EXPECT_FALSE(lastRequest(4).field("Z"));
    rule("FocusOnPoint", Replies::InterimThenFinal, "<Stat>0</Stat>");
    ASSERT_EQ(control->SetFocusPointMacroUnits(-4, 250, 1, 0, stat), com::S_OK);
    request = lastRequest(5);
    EXPECT_EQ(request.field("MX"), "-4");
    EXPECT_EQ(request.field("MY"), "250");
    EXPECT_FALSE(request.field("Z"));
}

class StateClassesByProgId : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        ASSERT_TRUE(module.load(DROVANE_MODULE)) << module.errorText();
        auto registerServer = module.function<com::RegisterServerFn>(com::kDllRegisterServer);
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), com::S_OK);
    }
    platform::Module module;
};

TEST_F(StateClassesByProgId, CreatableAndUnbound)
{
    std::vector<QVariant> none;
    com::DispatchPtr state, caps, slide;
    ASSERT_EQ(com::createInstance("Drovane.ControllerState", state), com::S_OK);
    EXPECT_EQ(com::invoke(*state, "CurrentActivity", com::InvokeKind::PropertyGet, none).hr, com::S_FALSE);
    std::vector<QVariant> slot{short(0), short(1)};
    EXPECT_EQ(com::invoke(*state, "SlideStatus", com::InvokeKind::PropertyGet, slot).hr, com::S_FALSE);
    ASSERT_EQ(com::createInstance("Drovane.ControllerCapabilities", caps), com::S_OK);
    EXPECT_EQ(com::invoke(*caps, "NumberOfRacks", com::InvokeKind::PropertyGet, none).value.toInt(), 0);
    std::vector<QVariant> magnification{0, QString("x")};
    EXPECT_EQ(com::invoke(*caps, "GetMagnification", com::InvokeKind::Method, magnification).hr, com::S_FALSE);
    ASSERT_EQ(com::createInstance(drovane::kSlideStatusClsid, slide), com::S_OK);
    EXPECT_EQ(com::invoke(*slide, "Status", com::InvokeKind::PropertyGet, none).hr, com::S_FALSE);
}

} // namespace
} // namespace drovanetest
