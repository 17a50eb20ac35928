// The live scanner's Z-stack capture on a real image window of a generated slide: the checks of
// depth and frame count, the stage position sent to the controller, the Z-stack layer and its
// placeholder region, the mismatch question, and the result that opens the captured stack from
// the image server as the window's overlay or removes the placeholder again.
#include <cmath>
#include <memory>
#include <vector>

#include <QMdiArea>
#include <QTest>

#include "../FrameFixture.h"
#include "imagewindow/Neighbours.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/ShippedModule.h"
#include "remote/ZStackCapture.h"
#include "scanner/drovane/control/ResultObjects.h"
#include "testing/FakeImageServer.h"
#include "testing/FakeScannerService.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/AttributeHeader.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Regions.h"

namespace {

using annotations::CAnnotation;
using annotations::CRegion;
using imagewindow::ImageWindow;

// The scanner controller as the capture calls it, late-bound: the members' signatures are the
// control's own, their calls are recorded.
class RecordingController : public com::Object {
public:
    // Holds the arguments of one CaptureZStack call; the mode is kept as its own string, since the
    // call passes only a reference.
    struct Capture {
        float x, y;
        QString mode;
        float sweep;
        int16_t count, wait;
    };

    // The table is what makes a member callable by name through com::invoke, with its number and
    // its argument types taken from the method. It is static and built on the first call, so all
    // controllers of this class share it. A member left out of it cannot be called, which the
    // NoCapture controller further down relies on.
    const com::DispatchTable& dispatchTable() const override
    {
        static const com::DispatchTable table("IController", {
            com::method<&RecordingController::SetCurrentSlide>(16, "SetCurrentSlide"),
            com::method<&RecordingController::GetAreaCameraModes>(7, "GetAreaCameraModes"),
            com::method<&RecordingController::CaptureZStack>(9, "CaptureZStack"),
        });
        return table;
    }

    // A refused slide change is told through stat, not through the return value: the call itself
    // succeeds even when slideStatus is -1.
    com::HResult SetCurrentSlide(int32_t rack, int32_t slide, int32_t& stat)
    {
        slides.push_back({rack, slide});
        stat = slideStatus;
        return com::S_OK;
    }
    com::HResult GetAreaCameraModes(com::DispatchPtr& out)
    {
        out = modes;
        return com::S_OK;
    }
    // Returns no result object, as the capture is only under way at this point. The tests deliver
    // the result themselves through CaptureZStackReceived, which lets them look at the state in
    // between.
    com::HResult CaptureZStack(float x, float y, const QString& mode, float sweep, int16_t count, int16_t wait,
                               com::DispatchPtr& out)
    {
        captures.push_back({x, y, mode, sweep, count, wait});
        out = {};
        return com::S_OK;
    }

    com::DispatchPtr modes;
    int32_t slideStatus = 0;
    std::vector<std::pair<int32_t, int32_t>> slides;
    std::vector<Capture> captures;
};

// The live scanner window's parts, recorded.
class RecordingHost : public remote::ZStackHost {
public:
    QString AutoLoaderType() const override { return loader; }
    int16_t SlideCursorIndex() const override { return cursor; }
    // Tiles count from 1 while the array counts from 0. The index must be 1 to 5; a cursor of 0
    // means no tile and must not be passed here.
    QString tileKvdId(int16_t index) const override { return tiles[size_t(index - 1)]; }
    // Moves the cursor and also records the call, so a test can tell a cursor that was set again
    // from one left alone.
    void SetSlideCursor(int16_t index) override
    {
        cursor = index;
        cursorsSet.push_back(index);
    }
    QString MakeQuenmarImageUrl(const QString& id) const override { return quenmar + QStringLiteral("/@") + id; }
    // Takes what follows the last "@": "//scanner.lab:81/@5678" gives "5678". Without an "@" the
    // search returns -1 and the whole text comes back.
    QString ImageIdFromUrl(const QString& url) const override { return url.mid(url.lastIndexOf(u'@') + 1); }
    QString cameraModeText() const override { return QStringLiteral("640x480"); }
    QSize cameraModeSize() const override { return {640, 480}; }
    QString zStackDepthText() const override { return depth; }
    QString zStackFrameCountText() const override { return count; }
    QString CurrentActivity() const override { return QStringLiteral("Idle"); }
    void setStatusLine(const QString& text) override { status.push_back(text); }
    void SetButtons(bool enabled) override { buttons.push_back(enabled); }
    void setBusyCursor(bool b) override { busy = b; }
    void processEvents() override { QCoreApplication::processEvents(); }
    // A controller put into real takes the place of the recording one, whose lists then stay
    // empty.
    com::IDispatchable* controller() override { return real ? real.get() : control.get(); }
    // The status is read by name from the result object, as any late-bound caller would, and is
    // stored as a number together with the prefix and the modal flag.
    void showErrorDialog(const QString& prefix, com::IDispatchable& result, bool modal) override
    {
        std::vector<QVariant> none;
        errors.push_back({prefix, com::invoke(result, "StatCode", com::InvokeKind::PropertyGet, none).value.toInt(), modal});
    }

    struct Error {
        QString prefix;
        int stat;
        bool modal;
    };
    // The defaults describe the plain case: one slide, the cursor on the first tile, and a depth
    // and frame count within their limits. A test changes just what it is about.
    QString loader = QStringLiteral("Single");
    int16_t cursor = 1;
    std::array<QString, 5> tiles;
    QString quenmar;
    QString depth = QStringLiteral("25");
    QString count = QStringLiteral("10");
    com::Ptr<RecordingController> control = com::make<RecordingController>();
    com::DispatchPtr real; // the controller control, when a test made one
    std::vector<int16_t> cursorsSet;
    std::vector<QString> status;
    std::vector<bool> buttons;
    std::vector<Error> errors;
    bool busy = false;
};

class RecordingAnnotationWindow : public imagewindow::AnnotationWindowApi {
public:
    bool isVisible() const override { return true; }
    void clickLayerVisible(bool checked) override { visibleClicks.push_back(checked); }
    void UpdateAnnotationWindow() override { ++updates; }
    std::vector<bool> visibleClicks;
    int updates = 0;
};

// Keeps the image index and the XML of the updates sent to the conference.
class RecordingConference : public imagewindow::ConferenceWindowApi {
public:
    void SendUpdateAnnotations(int index, const QString& xml) override { sent.push_back({index, xml}); }
    std::vector<std::pair<int, QString>> sent;
};

// The slide description, with its fields parted by "|". These are the values behind the stage
// positions expected below: top 10, left 20, the offsets 1.5 and 0.25, and the skew 0.01.
constexpr const char* kScan = "Scan|Top = 10|Left = 20|LineAreaXOffset = 1.5|LineAreaYOffset = 0.25|LineCameraSkew = 0.01";

class ZStackCaptureTest : public fixture::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        makeFrame();
        frame->show();
        auto annotations = std::make_unique<RecordingAnnotationWindow>();
        // The plain pointer is taken before the ownership moves to the frame's neighbours;
        // afterwards the local unique_ptr is empty. It is good only while the frame keeps the
        // window.
        annotationWindow = annotations.get();
        frame->neighbours.annotations = std::move(annotations);
        auto conference = std::make_unique<RecordingConference>();
        conferenceWindow = conference.get();
        frame->neighbours.conference = std::move(conference);
        auto modes = com::make<drovane::CAreaCameraModes>();
        // Half of the 0.5 microns per pixel that openScan sets, so a camera pixel covers half an
        // image pixel.
        modes->m_pixelSize = 0.25f;
        host.control->modes = modes;
        host.quenmar = QString::fromStdString(server.location(""));
        // The first tile carries the id "scan", the default name of openScan, so scanner and image
        // agree and no question is asked unless a test wants one.
        host.tiles = {QStringLiteral("scan"), {}, {}, {}, {}};
        // The capture works on the host and the frame, so it is made last, and TearDown drops it
        // before the frame's own fixture is taken down.
        capture = std::make_unique<remote::ZStackCapture>(host, *frame);
    }
    void TearDown() override
    {
        capture.reset();
        FrameTest::TearDown();
    }

    // A slide window named "<name>.tif" with the scanner's attributes, 0.5 microns per pixel and
    // the live rectangle at (1000, 800).
    ImageWindow* openScan(const std::string& name = "scan", const std::string& description = kScan,
                          bool served = false)
    {
        fixture::SlidePlan plan;
        plan.description = description;
        ImageWindow* window = nullptr;
        if (served) {
            // A scan as the viewer opens it from the image server.
            std::string error;
            EXPECT_TRUE(server.addSlide("/scans/" + name + ".tif", writeSlide(name + ".tif", plan).toStdString(), &error))
                << error;
            shell::OpenImageRequest request;
            request.imagePath = QString::fromStdString(server.location("/scans/" + name + ".tif"));
            window = dynamic_cast<ImageWindow*>(frame->OpenImageWindow(request));
        } else {
            window = openSlide(name + ".tif", plan);
        }
        if (!window)
            return nullptr;
        // The slide must be the active window when capture() is called, since that call names no
        // window. Scale and live position are set by hand here, so the expected numbers do not
        // depend on the generated slide.
        frame->mdiArea()->setActiveSubWindow(window->subWindow());
        window->Pindric1->setMicronsPerPixel(0.5);
        window->Pindric1->setLiveX(1000.0f);
        window->Pindric1->setLiveY(800.0f);
        return window;
    }

    // Returns 0 for no layer, for a layer without regions and for an empty list alike, so a check
    // for 0 does not prove that the layer exists.
    static int32_t regionCount(const com::Ptr<CAnnotation>& layer)
    {
        return layer && layer->Regions() ? layer->Regions()->Count() : 0;
    }

    fixture::FakeImageServer server;
    RecordingHost host;
    RecordingAnnotationWindow* annotationWindow = nullptr;
    RecordingConference* conferenceWindow = nullptr;
    std::unique_ptr<remote::ZStackCapture> capture;
};

TEST_F(ZStackCaptureTest, ZStackValidation)
{
    struct Case {
        const char* depth;
        const char* count;
        const char* message; // nullptr: sent
        int16_t frames;
        float sweep;
    };
    const char* depthMessage = "Z-Stack depth must be greater than or equal to zero and less than 800.";
    const char* countMessage = "Z-Stack frame count must be greater than zero and less than 50.";
    // The limits are tested on both sides: a depth of 0 and 799.5 passes while -1 and 800 do not,
    // and a count of 1 and 49 passes while 0 and 50 do not. The sweep sent is the depth divided by
    // 1000, so 25 goes out as 0.025. The count is rounded before it is sent: 10.6 becomes 11.
    const Case cases[] = {
        {"799.5", "49", nullptr, 49, 0.7995f},
        {"0", "1", nullptr, 1, 0.0f},
        {"25", "10.6", nullptr, 11, 0.025f},
        {"25", "10.5", nullptr, 10, 0.025f}, // halves to even
        {"800", "10", depthMessage, 0, 0},
        {"-1", "10", depthMessage, 0, 0},
        {"25", "0", countMessage, 0, 0},
        {"25", "50", countMessage, 0, 0},
        {"abc", "10", nullptr, 10, 0.0f}, // the numeric value of a text without a number is 0
    };
    ImageWindow* window = openScan();
    ASSERT_NE(window, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.depth) + " / " + c.count);
        // One window serves all the cases, so the messages, status texts and recorded captures of
        // the case before must go first.
        dialogs.clear();
        host.status.clear();
        host.control->captures.clear();
        host.depth = QString::fromLatin1(c.depth);
        host.count = QString::fromLatin1(c.count);
        // Taken before the call, because a refused value must leave the selected layer as it was;
        // an accepted one may change it.
        const com::Ptr<CAnnotation> before = window->Pindric1->SelectedAnnotation();
        capture->capture();
        if (c.message) {
            ASSERT_EQ(dialogs.messages().size(), 1u);
            EXPECT_EQ(dialogs.messages()[0].text, QString::fromLatin1(c.message));
            EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::Critical);
            EXPECT_TRUE(host.control->captures.empty());
            EXPECT_EQ(host.status, (std::vector<QString>{QStringLiteral("Idle")}));
            EXPECT_EQ(window->Pindric1->SelectedAnnotation(), before); // no layer, no region
            continue;
        }
        EXPECT_TRUE(dialogs.messages().empty());
        ASSERT_EQ(host.control->captures.size(), 1u);
        const RecordingController::Capture& sent = host.control->captures[0];
        EXPECT_EQ(sent.count, c.frames);
        EXPECT_FLOAT_EQ(sent.sweep, c.sweep);
        EXPECT_EQ(sent.wait, 0);
        EXPECT_EQ(sent.mode, QStringLiteral("640x480"));
        // No result has arrived, so the capture stays in its waiting state, with the status text
        // standing and the buttons off.
        EXPECT_EQ(host.status.back(), QStringLiteral("Capturing Z-Stack..."));
        EXPECT_FALSE(host.buttons.back());
    }
}

TEST_F(ZStackCaptureTest, StageCoordinatesFollowTheScannersAttributes)
{
    struct Case {
        double x, y, mpp, left, top, xOff, yOff, skew;
    };
    const Case cases[] = {
        {1000, 800, 0.5, 20, 10, 1.5, 0.25, 0.01},
        {0, 0, 0.25, 0, 0, 0, 0, 0},
        {40000, 12000, 0.2325, 12.5, 75.25, -0.5, 0.125, -0.002},
    };
    for (const Case& c : cases) {
        const auto s = remote::ZStackCapture::StageCoordinates(c.x, c.y, c.mpp, c.left, c.top, c.xOff, c.yOff, c.skew);
        ASSERT_TRUE(s.has_value());
        // With the first case: 1000 pixels at 0.5 microns are 0.5 mm, and 0.5 + 20 - 1.5 = 19. For
        // y, 800 pixels are 0.4 mm, and 10 - 0.4 - 0.25 + (19 - 20) * 0.01 = 9.34. The distance
        // down the image is subtracted, because stage y falls as image y grows.
        const double sx = c.x * c.mpp / 1000 + c.left - c.xOff;
        EXPECT_DOUBLE_EQ(s->x, sx);
        EXPECT_DOUBLE_EQ(s->y, c.top - c.y * c.mpp / 1000 - c.yOff + (sx - c.left) * c.skew);
    }
    // A left edge of 1e300 is a valid double but far beyond the range of a single, in which the
    // position is sent, so there is no result.
    EXPECT_FALSE(remote::ZStackCapture::StageCoordinates(0, 0, 0.5, 1e300, 0, 0, 0, 0).has_value());

    // The same from a slide's attributes, sent as singles.
    ASSERT_NE(openScan(), nullptr);
    capture->capture();
    ASSERT_EQ(host.control->captures.size(), 1u);
    const double sx = 1000 * 0.0005 + 20 - 1.5;
    // An exact comparison works here, as both sides are the same double rounded to a single once.
    EXPECT_EQ(host.control->captures[0].x, float(sx));
    EXPECT_EQ(host.control->captures[0].y, float(10 - 800 * 0.0005 - 0.25 + (sx - 20) * 0.01));
}

TEST_F(ZStackCaptureTest, APlaceholderTracesTheCameraFieldOnANewZStackLayer)
{
    ImageWindow* window = openScan();
    ASSERT_NE(window, nullptr);
    window->Pindric1->setZoom(0.5f);
    const com::Ptr<annotations::CAnnotations> anns = window->Pindric1->annotations();
    // A selected ordinary layer (type 4) does not take the placeholder.
    const com::Ptr<CAnnotation> ordinary = anns->AddNew().value;
    // Selecting this layer makes it the obvious target, so the test can show that the capture adds
    // a layer of its own type instead.
    ordinary->Select();
    ASSERT_EQ(ordinary->Type(), QStringLiteral("4"));
    capture->capture();

    const com::Ptr<CAnnotation> layer = capture->ZStackLayer();
    ASSERT_TRUE(layer);
    EXPECT_NE(layer, ordinary);
    EXPECT_EQ(window->Pindric1->SelectedAnnotation(), layer);
    EXPECT_EQ(layer->Type(), QStringLiteral("5"));
    ASSERT_EQ(layer->Attributes()->Count(), 1);
    EXPECT_EQ(layer->Attributes()->Item(1).value->ID(), QStringLiteral("Description"));
    const com::Ptr<annotations::CAttributeHeaders> headers = layer->Regions()->AttributeHeaders();
    QString descriptionId;
    // Items count from 1 in these collections. The header is looked up by name, so its place in
    // the list does not matter, while its id must be "1": the result later files its text under
    // that id.
    for (int32_t i = 1; i <= headers->Count(); ++i)
        if (headers->Item(i).value->Name() == QLatin1String("Description"))
            descriptionId = headers->Item(i).value->ID();
    EXPECT_EQ(descriptionId, QStringLiteral("1"));
    EXPECT_NE(layer->AnnotationId(), 0); // the image window's handler numbered it
    EXPECT_EQ(annotationWindow->visibleClicks, (std::vector<bool>{true}));
    EXPECT_EQ(regionCount(ordinary), 0);

    const com::Ptr<CRegion> region = capture->ZStackRegion();
    ASSERT_TRUE(region);
    EXPECT_EQ(layer->Regions()->SelectedRegion(), region);
    EXPECT_EQ(capture->ZStackImageWindow(), window);
    // The field: 0.25 / 0.5 = 0.5 image pixels per camera pixel, 320 x 240 around (1000, 800).
    const double expected[5][2] = {{840, 680}, {1160, 680}, {1160, 920}, {840, 920}, {840, 680}};
    ASSERT_EQ(region->VertexCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(region->VertexXDbl(i + 1), expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(region->VertexYDbl(i + 1), expected[i][1]) << i;
    }
    EXPECT_FLOAT_EQ(region->Zoom(), window->Pindric1->zoom());

    // A second capture while the Z-stack layer is selected adds to it.
    capture->capture();
    EXPECT_EQ(capture->ZStackLayer(), layer);
    EXPECT_EQ(regionCount(layer), 2);
    // The two layers are the ordinary one and the Z-stack layer; the second capture added a region
    // and no third layer.
    EXPECT_EQ(anns->Count(), 2);
}

TEST_F(ZStackCaptureTest, AnImageWithoutTopKeepsThePlaceholderAndSendsNothing)
{
    ImageWindow* window = openScan("scan", "Scan|Left = 20");
    ASSERT_NE(window, nullptr);
    capture->capture();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("Unable to calculate Tessaron stage coordinates.  The selected image does not contain a "
                             "'left' attribute or a 'top' attribute."));
    EXPECT_TRUE(host.control->captures.empty());
    // The attributes are looked at after the placeholder is drawn, so it stays although nothing
    // was sent. The empty button list and the idle cursor show that the capture stopped before its
    // waiting state began.
    EXPECT_EQ(regionCount(capture->ZStackLayer()), 1);
    EXPECT_FALSE(host.busy);
    EXPECT_TRUE(host.buttons.empty());
}

TEST_F(ZStackCaptureTest, ASlideOtherThanTheScannersAsksFirst)
{
    ImageWindow* window = openScan("other");
    ASSERT_NE(window, nullptr);
    // Set to something else than panning, so the switch back to it can be seen. It happens even
    // though the question is answered with Cancel.
    window->Pindric1->setNavigationMode(pindral::nmRuler);
    dialogs.queueAnswer(ui::MsgResult::Cancel);
    capture->capture();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("The image you are about to revisit does not appear to match the Tessaron's selected "
                             "slide.  Are you sure you want to continue?"));
    EXPECT_EQ(dialogs.messages()[0].buttons, ui::MsgButtons::OkCancel);
    EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::Exclamation);
    EXPECT_EQ(window->Pindric1->NavigationMode(), pindral::nmPan);
    EXPECT_TRUE(host.control->captures.empty());
    EXPECT_FALSE(capture->ZStackRegion());

    // OK goes on; without a cursor tile the two never match.
    dialogs.clear();
    host.cursor = 0;
    // The first tile now has the image's name, yet the question still comes, because a cursor of 0
    // points at no tile. No answer is queued this time and the capture goes out.
    host.tiles[0] = QStringLiteral("other");
    capture->capture();
    EXPECT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(host.control->captures.size(), 1u);
}

TEST_F(ZStackCaptureTest, ATrayFindsTheTileOfTheImageAndMakesItCurrent)
{
    ImageWindow* window = openScan("@scan");
    ASSERT_NE(window, nullptr);
    host.loader = QStringLiteral("Tray");
    host.cursor = 1;
    // The image path of a local slide stands in for a scan address here.
    host.quenmar = window->ImagePath.left(window->ImagePath.lastIndexOf(u'/'));
    // Tiles 3 and 4 both carry the id of the image, and the lower one is taken: the controller is
    // asked for slide 3 in rack 1.
    host.tiles = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("scan.tif"), QStringLiteral("scan.tif"), {}};
    capture->capture();
    EXPECT_EQ(host.control->slides, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}}));
    EXPECT_EQ(host.cursorsSet, (std::vector<int16_t>{3}));
    EXPECT_TRUE(host.busy); // the capture under way: busy until its result

    // A refused slide change leaves the cursor where it was.
    host.control->slides.clear();
    host.cursorsSet.clear();
    host.control->slideStatus = -1;
    // The first capture moved the cursor to 3, so it is put back. Otherwise the cursor would
    // already stand on the tile and no slide change would be needed.
    host.cursor = 1;
    capture->capture();
    EXPECT_EQ(host.control->slides.size(), 1u);
    EXPECT_TRUE(host.cursorsSet.empty());
}

TEST_F(ZStackCaptureTest, AnImageWithoutScaleHasNoStagePosition)
{
    ImageWindow* window = openScan();
    ASSERT_NE(window, nullptr);
    window->Pindric1->setMicronsPerPixel(0.0);
    const com::Ptr<CAnnotation> before = window->Pindric1->SelectedAnnotation();
    capture->capture();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messages()[0].text.startsWith(QStringLiteral("Unable to calculate Tessaron stage coordinates.")));
    // Unlike an absent attribute, an absent scale is noticed before any layer or placeholder is
    // made, so the selection is untouched.
    EXPECT_EQ(window->Pindric1->SelectedAnnotation(), before);
    EXPECT_TRUE(host.control->captures.empty());
}

TEST_F(ZStackCaptureTest, NoCameraModesNoCapture)
{
    ASSERT_NE(openScan(), nullptr);
    // The call still succeeds and hands out a null object, so the capture has to check the object
    // as well as the return value.
    host.control->modes = {};
    capture->capture();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Unable to retreive camera modes from tessaron"));
    EXPECT_FALSE(capture->ZStackRegion());
}

TEST_F(ZStackCaptureTest, TheCapturedStackOpensAsTheOverlayOfItsPlaceholder)
{
    ASSERT_TRUE(server.ok());
    std::string error;
    const QString stack = writeSlide("stack.tif");
    ASSERT_TRUE(server.addSlide("/stacks/z1.tif", stack.toStdString(), &error)) << error;
    // Makes the address "/@5678" lead to the stack, since the capture opens it by its number and
    // not by its file path.
    server.setImageNumber(5678, "/stacks/z1.tif");
    // Differs on purpose from the 25 in the host's depth field: the description written below says
    // 30, so its depth comes from the setting.
    settings.WriteSetting(QStringLiteral("3dRevisit"), QStringLiteral("ZStackDepthMicrons"), QStringLiteral("30"));

    ImageWindow* window = openScan("scan", kScan, true);
    ASSERT_NE(window, nullptr);
    window->QmrImageIndex = 2;
    frame->state.gConferenceLeader = true;
    capture->capture();
    const com::Ptr<CRegion> region = capture->ZStackRegion();
    ASSERT_TRUE(region);
    // Drops anything the placeholder itself may have sent, so the single update expected later
    // belongs to the result.
    conferenceWindow->sent.clear();

    // Another viewer's capture is not ours.
    auto result = com::make<drovane::CCaptureZStack>();
    // The server named here is not the one that gets asked. The capture takes just the id 5678
    // from the address and builds a new one on the host's own server, which is the location
    // expected in the region.
    result->m_quenmarUrl = "//scanner.lab:81/@5678";
    // With false as the first argument the result is ignored, although the placeholder is waiting
    // and the address is a good one.
    capture->CaptureZStackReceived(false, result);
    EXPECT_TRUE(region->ImageLocation().isEmpty());

    host.status.clear();
    capture->CaptureZStackReceived(true, result);
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages()[0].text.toStdString();
    EXPECT_EQ(region->ImageLocation(), host.quenmar + QStringLiteral("/@5678"));
    ASSERT_EQ(region->Attributes()->Count(), 1);
    EXPECT_EQ(region->Attributes()->Item(1).value->ID(), QStringLiteral("1"));
    EXPECT_EQ(region->Attributes()->Item(1).value->Value(),
              QStringLiteral("Depth: 30 microns @ 10 frames. Camera Mode: 640x480"));
    int16_t overlay = 0;
    // The call also fills in the overlay's number, which the next two lines need, so it has to
    // come first.
    EXPECT_TRUE(window->Pindric1->OverlayVisible(overlay));
    // The stack must lie exactly over its placeholder, so the upper left corners are the same.
    EXPECT_DOUBLE_EQ(window->Pindric1->OverlayLeftDbl(overlay), region->LeftDbl());
    EXPECT_DOUBLE_EQ(window->Pindric1->OverlayTopDbl(overlay), region->TopDbl());
    EXPECT_EQ(conferenceWindow->sent.size(), 1u);
    EXPECT_EQ(conferenceWindow->sent[0].first, 2);
    EXPECT_GE(annotationWindow->updates, 1);
    EXPECT_EQ(host.status, (std::vector<QString>{QStringLiteral("Opening Z-Stack..."), QStringLiteral("Idle")}));
    EXPECT_TRUE(host.buttons.back());
    EXPECT_FALSE(host.busy);
}

TEST_F(ZStackCaptureTest, AStackThatDoesNotOpenIsSaid)
{
    ASSERT_NE(openScan(), nullptr);
    capture->capture();
    auto result = com::make<drovane::CCaptureZStack>();
    // No image has the number 999 on the server, so the capture itself succeeded and only the
    // opening fails. That is why the placeholder stays, unlike after a failed capture.
    result->m_quenmarUrl = "//scanner.lab/@999";
    capture->CaptureZStackReceived(true, result);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("OpenOverlayImage '") + host.quenmar + QStringLiteral("/@999' failed."));
    EXPECT_EQ(regionCount(capture->ZStackLayer()), 1); // the region keeps its location
}

TEST_F(ZStackCaptureTest, AFailedCaptureRemovesThePlaceholder)
{
    ASSERT_NE(openScan(), nullptr);
    capture->capture();
    // The layer is held here so that it can still be counted after the failure; the region goes,
    // and the layer remains for the next capture.
    const com::Ptr<CAnnotation> layer = capture->ZStackLayer();
    ASSERT_EQ(regionCount(layer), 1);

    auto failed = com::make<drovane::CCaptureZStack>();
    failed->m_stat = -3;
    failed->m_errorLines = {"stage error"};
    capture->CaptureZStackReceived(true, failed);
    EXPECT_EQ(regionCount(layer), 0);
    ASSERT_EQ(host.errors.size(), 1u);
    // The prefix stops where the number belongs; the error dialog gets that number from the result
    // object.
    EXPECT_EQ(host.errors[0].prefix, QStringLiteral("Capture Z-Stack Failed (StatCode="));
    EXPECT_EQ(host.errors[0].stat, -3);
    EXPECT_TRUE(host.errors[0].modal);
    EXPECT_TRUE(host.buttons.back());
    EXPECT_EQ(host.status.back(), QStringLiteral("Idle"));

    capture->capture();
    ASSERT_EQ(regionCount(layer), 1);
    // A null result has no status to read, so a plain message takes the place of the error dialog.
    // It is the single message of the test, as the first failure went through showErrorDialog.
    capture->CaptureZStackReceived(true, {});
    EXPECT_EQ(regionCount(layer), 0);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Capture Z-Stack Failed"));
    EXPECT_FALSE(host.busy);
}

} // namespace

namespace {

TEST_F(ZStackCaptureTest, ARequestThatCannotGoEndsTheCaptureAtOnce)
{
    ASSERT_NE(openScan(), nullptr);
    // A controller that takes no CaptureZStack: no result will ever come.
    class NoCapture : public com::Object {
    public:
        const com::DispatchTable& dispatchTable() const override
        {
            // Camera modes are offered, so the capture gets past its checks and draws the
            // placeholder before the call to CaptureZStack fails.
            static const com::DispatchTable table(
                "IController", {com::method<&NoCapture::GetAreaCameraModes>(7, "GetAreaCameraModes")});
            return table;
        }
        com::HResult GetAreaCameraModes(com::DispatchPtr& out)
        {
            auto modes = com::make<drovane::CAreaCameraModes>();
            modes->m_pixelSize = 0.25f;
            out = modes;
            return com::S_OK;
        }
    };
    host.real = com::make<NoCapture>();
    capture->capture();
    EXPECT_EQ(regionCount(capture->ZStackLayer()), 0);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Capture Z-Stack Failed"));
    // The buttons go off for the waiting state and on again within the same call. Without that
    // second step they would stay off, because no event follows a request that was not taken.
    EXPECT_EQ(host.buttons, (std::vector<bool>{false, true}));
    EXPECT_FALSE(host.busy);
}

// The whole road with the controller control made from its module, against the fake scanner
// service: the request on the wire and the event that opens the stack.
TEST_F(ZStackCaptureTest, TheControllerCapturesOverTheWireAndItsEventOpensTheStack)
{
    fixture::FakeScannerService service;
    ASSERT_TRUE(service.ok());
    ASSERT_TRUE(server.ok());
    // The pixel size is the same 0.25 the recording controller offers, now read from the service's
    // reply.
    service.setRule({.messageType = "GetAreaCameraModes",
                     .replies = fixture::ScannerRule::Replies::FinalOnly,
                     .finalFields = "<Stat>0</Stat><PixelSize>0.25</PixelSize>"});
    service.setRule({.messageType = "CaptureZStack",
                     .finalFields = "<Stat>0</Stat><ImageId>5678</ImageId><QuenmarURL>//scanner.lab:81/@5678</QuenmarURL>"});
    std::string error;
    ASSERT_TRUE(server.addSlide("/stacks/z1.tif", writeSlide("stack.tif").toStdString(), &error)) << error;
    server.setImageNumber(5678, "/stacks/z1.tif");

    ASSERT_EQ(com::createShippedInstance("Drovane.Controller", "libDrovane.so", host.real), com::S_OK)
        << com::errorText().toStdString();
    // The control is needed through two faces: as a COM object for the calls and as a QObject for
    // its events and its deletion.
    auto* control = dynamic_cast<QObject*>(host.real.get());
    ASSERT_NE(control, nullptr);
    // A control is owned by its parent widget, here the test; the reference goes before it.
    struct Owner {
        RecordingHost& host;
        QObject* control;
        // The COM reference is released while the control still lives; the other way round it
        // would point at a deleted object. As a local object's destructor this also runs when an
        // ASSERT leaves the test early, and before the fixture's TearDown.
        ~Owner()
        {
            host.real.reset();
            delete control;
        }
    } owner{host, control};
    // Listening starts before the connection is made, so no event can slip by unheard.
    ASSERT_TRUE(capture->listenTo(control));
    std::vector<QVariant> hostName{QStringLiteral("127.0.0.1")};
    ASSERT_EQ(com::invoke(*host.real, "Host", com::InvokeKind::PropertyPut, hostName).hr, com::S_OK);
    std::vector<QVariant> port{int(service.port())};
    ASSERT_EQ(com::invoke(*host.real, "Port", com::InvokeKind::PropertyPut, port).hr, com::S_OK);
    // The argument is passed by reference: Connect writes its status back into the vector, so both
    // the return value and the 0 in it are checked.
    std::vector<QVariant> connect{0};
    ASSERT_EQ(com::invoke(*host.real, "Connect", com::InvokeKind::Method, connect).hr, com::S_OK);
    ASSERT_EQ(connect[0].toInt(), 0);

    ImageWindow* window = openScan("scan", kScan, true);
    ASSERT_NE(window, nullptr);
    host.count = QStringLiteral("10.6");
    capture->capture();
    const com::Ptr<CRegion> region = capture->ZStackRegion();
    ASSERT_TRUE(region);
    // The wait keeps the event loop running, which the reply needs to reach the control and then
    // the capture. The location is set when the result is handled, so it marks the end of the
    // whole exchange.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !region->ImageLocation().isEmpty(); }, 10000));
    fixture::ScannerRequest sent;
    // The service also saw the request for the camera modes, so the capture request is picked by
    // its type; with several, the last would be kept.
    for (const fixture::ScannerRequest& r : service.requests(0))
        if (r.messageType == "CaptureZStack")
            sent = r;
    // Numbers travel as text with six decimals, even the count, which was rounded from 10.6 to 11
    // beforehand.
    EXPECT_EQ(sent.field("NumberOfImages"), "11.000000");
    EXPECT_EQ(sent.field("CamMode"), "640x480");
    EXPECT_EQ(sent.field("SweepLength"), "0.025000");
    const double sx = 1000 * 0.0005 + 20 - 1.5;
    // The position passes through a single on its way, so the expected text is made from the
    // rounded value and not from the double.
    EXPECT_EQ(sent.field("X"), QString::asprintf("%f", double(float(sx))).toStdString());
    EXPECT_EQ(sent.field("Y"), QString::asprintf("%f", double(float(10 - 800 * 0.0005 - 0.25 + (sx - 20) * 0.01))).toStdString());
    EXPECT_EQ(region->ImageLocation(), host.quenmar + QStringLiteral("/@5678"));
    int16_t overlay = 0;
    EXPECT_TRUE(window->Pindric1->OverlayVisible(overlay));
    EXPECT_TRUE(host.buttons.back());
    std::vector<QVariant> none;
    // Disconnects while the control is still alive; the owner deletes it when the test body ends,
    // and the service, declared earlier, goes after it.
    com::invoke(*host.real, "Disconnect", com::InvokeKind::Method, none);
}

} // namespace
