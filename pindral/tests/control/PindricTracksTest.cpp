// Viewing tracks of the navigation control: the layer a recording builds, what each recorded
// view adds, the interval texts, continuing tracks, and the map settings.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <QLocale>

#include "pindral/control/CPindric.h"
#include "platform/ui/VbConvert.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

using pindral::CPindric;

namespace {

// Each test gets its own control, a freshly written slide in a temporary folder and a clock that
// the test moves by hand, so intervals come out exact without any waiting.
class PindricTracksTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::SlidePlan plan;
        plan.width = 3000;
        plan.height = 2000;
        plan.levels = 3;
        fixture::PicturePlan thumbnail;
        thumbnail.width = 300;
        thumbnail.height = 200;
        plan.thumbnail = thumbnail;
        const auto path = env.path("slide.tif");
        std::string error;
        // A failed ASSERT here leaves SetUp, and GoogleTest then skips the test body, so no test
        // runs without its slide.
        ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;

        control.setTwipsScale({15, 15});
        control.resize(640, 480);
        control.show();
        // Delivers the pending show and resize events, so that the control is laid out before the
        // slide opens and the view has a size.
        QCoreApplication::processEvents();
        // The lambda reads clock at the moment of the call. A test that raises clock therefore
        // moves the time of the next recorded view.
        control.setTimeOfDaySource([this] { return clock; });
        control.trackDateTimeSource = [] { return QDateTime(QDate(2026, 3, 4), QTime(9, 7, 30)); };
        control.setSuppressErrorMsgs(true);
        ASSERT_TRUE(control.OpenImage(QString::fromStdString(path.string())));
        ASSERT_GT(vp().ViewWidth(), 0);
        vp().setZoom(1.0);
        // The counters are connected after the slide is open, so they count what the test causes
        // and not what opening raises.
        QObject::connect(&control, &CPindric::TrackStatusChanged, [this] { ++statusChanges; });
        QObject::connect(&control, &CPindric::RegionAddedEx, [this](com::DispatchPtr&) { ++regionsAdded; });
    }

    CViewportCtrl& vp() { return control.vpViewer(); }

    // Centre of the current view in image pixels, the point that the path of a track records.
    // Halves go to the even neighbour: an origin of 400 and a width of 601 give 700.5, which
    // becomes 700.
    std::pair<int32_t, int32_t> centre()
    {
        return {pindral::RoundEven(vp().ViewX() + vp().ViewWidth() / 2.0),
                pindral::RoundEven(vp().ViewY() + vp().ViewHeight() / 2.0)};
    }

    // Indexes start at 1: region 1 is the path and the views follow from 2. Call it only while
    // tracking is on, because the control holds no track annotation after stopping.
    com::Ptr<annotations::CRegion> region(int32_t index)
    {
        return control.TrackAnnotation()->Regions()->Item(index).value;
    }

    // A missing attribute gives a text that matches no expected value, so the test fails with a
    // readable message instead of following an empty pointer.
    static QString attribute(const com::Ptr<annotations::CRegion>& r, int32_t index)
    {
        const auto a = r->Attributes()->Item(index).value;
        return a ? a->Value() : QStringLiteral("<none>");
    }

    // The interval text of a number of seconds in the user's locale.
    static QString interval(const char* pointForm)
    {
        // With a decimal comma in the system's locale, "5.2" becomes "5,2". The expected text then
        // matches on machines of either kind.
        return QString::fromLatin1(pointForm).replace(u'.', QLocale::system().decimalPoint());
    }

    // Members are built in the order they are declared. This one creates the Qt application and
    // must stay above control, because a widget cannot be constructed before the application
    // exists.
    struct App {
        App() { fixture::qtApp(); }
    } app;
    CPindric control;
    // Seconds. At 1000 a float is exact to less than a ten-thousandth, so adding 5.2f still gives
    // an interval that rounds to 5.2.
    float clock = 1000.0f;
    int statusChanges = 0;
    int regionsAdded = 0;
};

} // namespace

TEST_F(PindricTracksTest, StartingBuildsAHiddenTrackWithPathAndJumpView)
{
    // An origin away from 0, 0 keeps the expected vertices from being met by coordinates that were
    // never set.
    vp().SetViewXY(400, 300);
    const auto a = centre();
    ASSERT_EQ(control.setTracking(true), com::S_OK);
    // Once from stopping playback, once at the end.
    EXPECT_EQ(statusChanges, 2);
    // Two regions are built, the path and the first view, yet the signal comes once.
    EXPECT_EQ(regionsAdded, 1);
    ASSERT_TRUE(control.Tracking());

    const auto track = control.TrackAnnotation();
    EXPECT_EQ(track->Type(), "7");
    EXPECT_EQ(track->ReadOnly(), 1);
    EXPECT_EQ(track->Visible(), 0);
    EXPECT_EQ(track->LineColor(), 10526880);
    const auto stamp = track->Attributes()->Item(1).value;
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->ID(), "View Track");
    // The user's short date and long time, as the system shows them: the time names no zone.
    const QDateTime when = control.trackDateTimeSource();
    // The comparison stops before the time of day. The check below covers one property of that
    // remaining part.
    EXPECT_TRUE(stamp->Value().startsWith(QStringLiteral("recorded on ") +
                                          QLocale::system().toString(when.date(), QLocale::ShortFormat) +
                                          QStringLiteral(" at ")))
        << stamp->Value().toStdString();
    // A locale's long time format can include the time zone, so the text has to be built without
    // it.
    EXPECT_FALSE(stamp->Value().contains(when.timeZoneAbbreviation())) << stamp->Value().toStdString();

    // The two headers follow whatever headers the layer starts with, in this order.
    const auto headers = track->Regions()->AttributeHeaders();
    ASSERT_GE(headers->Count(), 2);
    const auto typeHeader = headers->Item(headers->Count() - 1).value;
    const auto intervalHeader = headers->Item(headers->Count()).value;
    EXPECT_EQ(typeHeader->Name(), "Track Type");
    EXPECT_EQ(intervalHeader->Name(), "Interval");
    // Attributes are tied to their header by ID, as the checks further down show. Equal IDs would
    // make type and interval indistinguishable.
    EXPECT_NE(typeHeader->ID(), intervalHeader->ID());

    ASSERT_EQ(track->Regions()->Count(), 2);
    const auto path = region(1);
    EXPECT_EQ(path->Type(), 0);
    EXPECT_EQ(path->Text(), vb::FormatDateTime(control.trackDateTimeSource(), u"mm/dd Hh:Nn"));
    // A path has two vertices from the start, both at the first view's centre, so a track with a
    // single view is already a line. The next view adds a third vertex.
    ASSERT_EQ(path->VertexCount(), 2);
    EXPECT_EQ(path->VertexX(1), a.first);
    EXPECT_EQ(path->VertexY(1), a.second);
    EXPECT_EQ(path->VertexX(2), a.first);
    EXPECT_EQ(path->VertexY(2), a.second);
    EXPECT_EQ(attribute(path, 1), interval(".0"));
    // The path carries the interval as its first attribute. A view carries its type first and the
    // interval second, so the same index means different things on the two kinds of region.
    EXPECT_EQ(path->Attributes()->Item(1).value->ID(), intervalHeader->ID());

    const auto view = region(2);
    EXPECT_EQ(view->Type(), 1);
    ASSERT_EQ(view->VertexCount(), 4);
    EXPECT_EQ(view->VertexX(1), vp().ViewX());
    EXPECT_EQ(view->VertexY(1), vp().ViewY());
    // Vertices 1 and 3 are opposite corners: the view's origin, and the origin plus the view's
    // size in image pixels.
    EXPECT_EQ(view->VertexX(3), vp().ViewX() + vp().ViewWidth());
    EXPECT_EQ(view->VertexY(3), vp().ViewY() + vp().ViewHeight());
    EXPECT_EQ(view->Zoom(), 1.0f);
    EXPECT_EQ(attribute(view, 1), "jump");
    EXPECT_EQ(view->Attributes()->Item(1).value->ID(), typeHeader->ID());
    EXPECT_EQ(attribute(view, 2), interval(".0"));
    EXPECT_EQ(view->Attributes()->Item(2).value->ID(), intervalHeader->ID());
}

TEST_F(PindricTracksTest, APanFiveSecondsLaterAddsOneViewAndOnePathVertex)
{
    vp().SetViewXY(400, 300);
    const auto a = centre();
    ASSERT_EQ(control.setTracking(true), com::S_OK);
    // The clock is moved before the view is recorded, since the interval is worked out when the
    // view is added.
    clock += 5.2f;
    vp().SetViewXY(1500, 900);
    const auto b = centre();
    // This one call feeds both the history and the track. Moving the viewport above only sets up
    // what gets recorded.
    ASSERT_EQ(control.AddViewToHistory(pindral::vtPan), com::S_OK);

    EXPECT_EQ(regionsAdded, 2);
    ASSERT_EQ(control.TrackAnnotation()->Regions()->Count(), 3);
    const auto path = region(1);
    // The two starting vertices stay where they were, and the new view's centre is appended as the
    // third.
    ASSERT_EQ(path->VertexCount(), 3);
    EXPECT_EQ(std::make_pair(path->VertexX(1), path->VertexY(1)), a);
    EXPECT_EQ(std::make_pair(path->VertexX(2), path->VertexY(2)), a);
    EXPECT_EQ(std::make_pair(path->VertexX(3), path->VertexY(3)), b);
    // The path's own interval was .0 at the start and is rewritten when a view is added.
    EXPECT_EQ(attribute(path, 1), interval("5.2"));
    EXPECT_EQ(attribute(region(2), 1), "jump");
    EXPECT_EQ(attribute(region(3), 1), "pan");
    EXPECT_EQ(attribute(region(3), 2), interval("5.2"));
    EXPECT_EQ(region(3)->VertexX(1), 1500);
    EXPECT_EQ(region(3)->VertexY(1), 900);

    // The history refuses the same view again; the track takes nothing either.
    ASSERT_EQ(control.AddViewToHistory(pindral::vtPan), com::S_OK);
    // The refused call still returns S_OK, so only the counts can show that nothing was added.
    EXPECT_EQ(control.TrackAnnotation()->Regions()->Count(), 3);
    EXPECT_EQ(regionsAdded, 2);
}

TEST_F(PindricTracksTest, SettingTheSameStateAgainRaisesNothingAndStoppingKeepsTheLayer)
{
    // A new control is not tracking, so switching it off changes nothing and raises nothing.
    EXPECT_EQ(control.setTracking(false), com::S_OK);
    EXPECT_EQ(statusChanges, 0);
    ASSERT_EQ(control.setTracking(true), com::S_OK);
    // Starting has raised signals of its own. The counter is cleared so that the repeated call is
    // measured alone.
    statusChanges = 0;
    EXPECT_EQ(control.setTracking(true), com::S_OK);
    EXPECT_EQ(statusChanges, 0);
    const auto layers = vp().Annotations();
    // Taken while the track exists. The same count after stopping proves that the layer stays in
    // the viewport although the control lets go of it.
    const int32_t count = layers->Count();

    EXPECT_EQ(control.setTracking(false), com::S_OK);
    EXPECT_EQ(statusChanges, 1);
    EXPECT_FALSE(control.Tracking());
    EXPECT_FALSE(control.TrackAnnotation());
    EXPECT_EQ(layers->Count(), count);
    // Layers are numbered from 1, so the item at count is the last one, here the finished track.
    EXPECT_EQ(layers->Item(count).value->Type(), "7");
}

TEST_F(PindricTracksTest, ANewTrackContinuesOnlyASelectedTrack)
{
    const auto layers = vp().Annotations();
    ASSERT_EQ(control.setTracking(true), com::S_OK);
    // The pointer is kept because the control's own reference is empty once tracking stops.
    const auto first = control.TrackAnnotation();
    // An ID set by hand gives the link a value that can be recognised later.
    ASSERT_EQ(first->setAnnotationId(41), com::S_OK);
    ASSERT_EQ(control.setTracking(false), com::S_OK);

    // The finished track is still selected: the next one continues it.
    ASSERT_EQ(layers->SelectedAnnotation(), first);
    ASSERT_EQ(control.setTracking(true), com::S_OK);
    const auto second = control.TrackAnnotation();
    // Continuing does not reopen the old layer: a new one is made, and its input ID names the
    // track before it.
    EXPECT_EQ(second->InputAnnotationId(), 41);
    EXPECT_EQ(first->Regions()->Item(1).value->Selected() != 0, true);
    ASSERT_EQ(control.setTracking(false), com::S_OK);

    // Any other layer selected: no link.
    auto other = layers->AddNew().value;
    ASSERT_TRUE(other);
    ASSERT_EQ(other->setAnnotationId(77), com::S_OK);
    ASSERT_EQ(other->Select(), com::S_OK);
    // The value of an unlinked layer is read from a fresh one instead of being assumed. A link to
    // the selected layer would show as 77.
    const int32_t unlinked = other->InputAnnotationId();
    ASSERT_EQ(control.setTracking(true), com::S_OK);
    EXPECT_EQ(control.TrackAnnotation()->InputAnnotationId(), unlinked);
}

TEST(PindricTrackIntervalTest, OneDecimalWithoutLeadingZeroInTheLocalesSeparator)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // The C locale fixes the decimal point, so the literals below hold whatever the system's
    // settings are.
    const QLocale c = QLocale::c();
    // 12.34 is rounded to 12.3 and 0.46 to .5. The zero before the separator is dropped, the one
    // after it is kept, so no time at all reads .0.
    for (const Case& k : {Case{12.34, "12.3"}, Case{0.46, ".5"}, Case{0.0, ".0"}, Case{5.2, "5.2"}, Case{100.0, "100.0"}})
        EXPECT_EQ(CPindric::FormatTrackInterval(k.seconds, c), k.text) << k.seconds;
    EXPECT_EQ(CPindric::FormatTrackInterval(0.46, QLocale(QLocale::German, QLocale::Germany)), ",5");
}

TEST(PindricTrackIntervalTest, ViewTypeWords)
{
    EXPECT_EQ(CPindric::TrackViewTypeWord(pindral::vtJump), "jump");
    EXPECT_EQ(CPindric::TrackViewTypeWord(pindral::vtPan), "pan");
    EXPECT_EQ(CPindric::TrackViewTypeWord(pindral::vtZoom), "zoom");
    EXPECT_EQ(CPindric::TrackViewTypeWord(pindral::vtFocus), "focus");
    EXPECT_EQ(CPindric::TrackViewTypeWord(pindral::vtNext), "next");
    // A number on either side of the known view types gives an empty word, not an error.
    EXPECT_EQ(CPindric::TrackViewTypeWord(5), "");
    EXPECT_EQ(CPindric::TrackViewTypeWord(-1), "");
}

TEST_F(PindricTracksTest, MinimumResolutionRefusesZeroAndRoundTrips)
{
    const double before = vp().TrackMinimumZoom();
    // The resolution is used as a divisor, so 0 is refused with an error code, and the minimum
    // zoom must be left as it was.
    EXPECT_EQ(control.setTrackMinResolution(0.0f), vb::kDivisionByZero);
    EXPECT_EQ(vp().TrackMinimumZoom(), before);

    const double base = control.NominalMicronsPerPixel();
    ASSERT_EQ(control.setTrackMinResolution(2.0f), com::S_OK);
    // The setting is stored in the viewport as a zoom. With a nominal 0.5 microns per pixel, a
    // resolution of 2 is kept as 0.25, and reading divides again: 0.5 / 0.25 = 2.
    EXPECT_DOUBLE_EQ(vp().TrackMinimumZoom(), base / 2.0);
    const auto read = control.TrackMinResolution();
    ASSERT_TRUE(read.succeeded());
    EXPECT_FLOAT_EQ(read.value, 2.0f);

    // The setter refuses 0, so the zero is put straight into the viewport to reach the same
    // division on the reading side.
    vp().setTrackMinimumZoom(0.0);
    EXPECT_EQ(control.TrackMinResolution().hr, vb::kDivisionByZero);
}

TEST_F(PindricTracksTest, MapSettingsPassThroughUnchanged)
{
    control.setTrackGranule(50);
    EXPECT_EQ(control.TrackGranule(), 50);
    control.setTrackWhiteThreshold(200);
    EXPECT_EQ(control.TrackWhiteThreshold(), 200);
}

// While mapping is on, as it is here without being switched on, the thumbnail's place shows the
// track map. Switching mapping off brings the plain thumbnail back.
TEST_F(PindricTracksTest, TheThumbnailShowsTheMapOnlyWhileMappingIsOff)
{
    auto* image = pindral::imageOf(control.imgThumbNail);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(control.setTracking(true), com::S_OK);
    const QImage map = control.TrackMap();
    // Two null images would compare equal, so the map has to exist before the comparison means
    // anything.
    ASSERT_FALSE(map.isNull());
    // QImage equality also compares the pixel format, so the displayed picture is first brought to
    // the map's format.
    EXPECT_EQ(image->picture().convertToFormat(QImage::Format_RGB888), map);

    // The plain thumbnail back when the map is switched off.
    ASSERT_EQ(control.setTrackMapping(false), com::S_OK);
    bool plain = false;
    const auto thumbnail = control.Thumbnail(plain);
    ASSERT_TRUE(thumbnail.succeeded());
    EXPECT_EQ(image->picture(), thumbnail.value);
    EXPECT_FALSE(control.TrackMapping());
}
