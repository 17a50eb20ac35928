// Track playback driven by hand-made ticks: the start position, holds served in timer pieces,
// glides in 75 ms steps, the end of a track and its continuation, and tracks that hold no views.
#include <cmath>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <QLocale>

#include "pindral/control/CPindric.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

using pindral::CPindric;

namespace {

// One view of a track to be built. Kind and interval stay text because they are stored as
// attribute values.
struct ViewPlan {
    int32_t cx, cy; // centre
    const char* type;
    const char* seconds; // point form
};

// The ticks are made by calling the timer handler directly, so a pan of 100 seconds is tested
// without waiting, and the timer's interval and the play members can be checked after each tick.
class PindricPlaybackTest : public fixture::TempEnvTest {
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
        // Tissue in the middle of the slide, glass around it.
        thumbnail.pixel = [](int x, int y) {
            // The thumbnail is a tenth of the slide, so the tissue covers x 1000 to 1999 and y 500
            // to 1499 of it. The tour tests at the end depend on this contrast.
            const bool tissue = x >= 100 && x < 200 && y >= 50 && y < 150;
            return tissue ? fixture::Rgb{150, 60, 120} : fixture::Rgb{255, 255, 255};
        };
        plan.thumbnail = thumbnail;
        const auto path = env.path("slide.tif");
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;

        control.setTwipsScale({15, 15});
        control.resize(640, 480);
        control.show();
        QCoreApplication::processEvents();
        control.setSuppressErrorMsgs(true);
        ASSERT_TRUE(control.OpenImage(QString::fromStdString(path.string())));
        // Set to the zoom that makeTrack stores in its views, so playing a track moves the view
        // without a change of scale.
        control.setZoom(1.0f);
        control.setBeepHook([this] { ++beeps; });
        // Connected after the slide is open, so signals raised by opening it are not counted.
        QObject::connect(&control, &CPindric::TrackStatusChanged, [this] { ++statusChanges; });
        QObject::connect(&control, &CPindric::NewRegionSelected, [this](com::DispatchPtr&) { ++regionsSelected; });
    }

    CViewportCtrl& vp() { return control.vpViewer(); }

    // The control's position is the top left corner of the view. Dividing by 2.0 keeps the half
    // pixel of an odd view size, which expectCentre allows for.
    std::pair<double, double> centre()
    {
        return {control.viewX() + control.ViewWidth() / 2.0, control.viewY() + control.ViewHeight() / 2.0};
    }

    // The view is centred on (x, y) up to the half pixel of an odd view size.
    void expectCentre(double x, double y, int line)
    {
        // The caller's line is passed in because a failure would otherwise be reported at this
        // helper for every test alike.
        const auto c = centre();
        EXPECT_NEAR(c.first, x, 1.0) << "line " << line;
        EXPECT_NEAR(c.second, y, 1.0) << "line " << line;
    }

    // A track layer as a stored document would give it: region 1 the path, then the views.
    com::Ptr<annotations::CAnnotation> makeTrack(std::initializer_list<ViewPlan> views, int32_t id = 0)
    {
        auto layer = vp().Annotations()->AddNew().value;
        EXPECT_TRUE(layer);
        // Type 7 is what makes PlayTrack accept a layer; the test with an untyped layer shows the
        // refusal.
        layer->setType(QStringLiteral("7"));
        // Left out for 0, so that a track can stay unnumbered.
        if (id != 0)
            layer->setAnnotationId(id);
        // Because the path takes region 1, the first view is region 2 and a track of n views has n
        // + 1 regions.
        const auto regions = layer->Regions();
        auto path = regions->AddNew().value;
        path->setType(0);
        // The start centre twice, then one centre per later view, as a recording leaves it.
        if (views.size() > 0)
            path->AddVertex(views.begin()->cx, views.begin()->cy);
        for (const ViewPlan& v : views)
            path->AddVertex(v.cx, v.cy);
        path->Attributes()->AddNew(QStringLiteral("2"), QStringLiteral("0"));
        for (const ViewPlan& v : views) {
            auto r = regions->AddNew().value;
            r->setType(1);
            r->setZoom(1.0f);
            // Half sizes: each view is 400 x 300 around its centre.
            const int32_t hw = 200, hh = 150;
            // The corners run round the rectangle, so vertices 1 and 3 are opposite and their mean
            // is the centre.
            r->AddVertex(v.cx - hw, v.cy - hh);
            r->AddVertex(v.cx + hw, v.cy - hh);
            r->AddVertex(v.cx + hw, v.cy + hh);
            r->AddVertex(v.cx - hw, v.cy + hh);
            r->Attributes()->AddNew(QStringLiteral("1"), QString::fromLatin1(v.type));
            // The interval is stored with the decimal character of the system's locale, so the
            // plans can be written with a point on any machine.
            r->Attributes()->AddNew(QStringLiteral("2"),
                                    QString::fromLatin1(v.seconds).replace(u'.', QLocale::system().decimalPoint()));
        }
        return layer;
    }

    // Ticks until playback stops (bounded); the number of ticks taken.
    int tickToEnd(int limit = 1000)
    {
        // The limit stops a playback that never ends from hanging the run; the caller then sees
        // the limit as the count.
        int ticks = 0;
        while (control.Playing() && ticks < limit) {
            EXPECT_EQ(control.tmrPlayTrack_Timer(), com::S_OK);
            ++ticks;
        }
        return ticks;
    }

    struct App {
        // Must be declared before the control, since members are built in that order and a widget
        // needs the application object.
        App() { fixture::qtApp(); }
    } app;
    CPindric control;
    int statusChanges = 0;
    int regionsSelected = 0;
    int beeps = 0;
};

} // namespace

// The track has four regions: the path and three views. 0 and 1 are raised to 2, the first view,
// and 9 is lowered to 4, the last region, while 3 is kept.
TEST_F(PindricPlaybackTest, StartIndexIsCorrectedAndWrittenBack)
{
    const auto track = makeTrack({{800, 600, "jump", "0"}, {1200, 800, "pan", "2"}, {1500, 900, "pan", "2"}});
    struct Case {
        int16_t given, expected;
    };
    for (const Case& c : {Case{0, 2}, Case{1, 2}, Case{3, 3}, Case{9, 4}}) {
        int16_t index = c.given;
        statusChanges = 0;
        ASSERT_EQ(control.PlayTrack(track.get(), index), com::S_OK);
        EXPECT_EQ(index, c.expected) << c.given;
        EXPECT_EQ(control.playRegionIndex, c.expected);
        // -1 means that no step has begun. PlayTrack only arms the timer for one 75 ms tick; the
        // first region is shown by that tick.
        EXPECT_EQ(control.playStep, -1);
        EXPECT_TRUE(control.Playing());
        EXPECT_EQ(control.PlayAnnotation(), track);
        EXPECT_TRUE(control.tmrPlayTrack.isActive());
        EXPECT_EQ(control.tmrPlayTrack.interval(), 75);
        EXPECT_EQ(statusChanges, 1);
        // Each case needs a stopped player, and this also shows that the timer goes off together
        // with the Playing state.
        control.PlayStop();
        EXPECT_FALSE(control.Playing());
        EXPECT_FALSE(control.tmrPlayTrack.isActive());
    }
}

// The refusal is quiet: S_OK, no signal, and an index that is not even corrected. Callers learn of
// it from Playing.
TEST_F(PindricPlaybackTest, ALayerThatIsNoTrackIsNotPlayed)
{
    auto layer = vp().Annotations()->AddNew().value;
    int16_t index = 0;
    ASSERT_EQ(control.PlayTrack(layer.get(), index), com::S_OK);
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(control.Playing());
    EXPECT_EQ(statusChanges, 0);
}

// The interval belongs to the region that is travelled to. Its last 10 seconds are the glide, and
// what comes before is spent holding the region already shown.
TEST_F(PindricPlaybackTest, AHundredSecondPanHoldsInTwoPiecesThenGlidesTenSeconds)
{
    const auto track = makeTrack({{800, 600, "jump", "0"}, {2000, 1400, "pan", "100"}});
    int16_t index = 2;
    ASSERT_EQ(control.PlayTrack(track.get(), index), com::S_OK);

    // The step begins: region 2 is shown and held 100000 - 75 - 10000 ms.
    ASSERT_EQ(control.tmrPlayTrack_Timer(), com::S_OK);
    EXPECT_EQ(regionsSelected, 1);
    expectCentre(800.0, 600.0, __LINE__);
    // A timer piece is at most 65535 ms, so the hold of 89925 is split and the remaining 24390
    // waits in playWait for the next tick.
    EXPECT_EQ(control.tmrPlayTrack.interval(), 65535);
    EXPECT_FLOAT_EQ(control.playWait, 89925.0f - 65535.0f);
    ASSERT_EQ(control.tmrPlayTrack_Timer(), com::S_OK);
    EXPECT_EQ(control.tmrPlayTrack.interval(), 24390);
    // The last piece is running and nothing is left to serve, so the tick after it starts the
    // glide.
    EXPECT_EQ(control.playWait, 0.0f);
    EXPECT_TRUE(control.Playing());

    // Then 10000 ms of glide in 75 ms ticks: 133 moves, and one more tick ends the step.
    int glideTicks = 0;
    while (control.playRegionIndex == 2 && glideTicks < 1000) {
        ASSERT_EQ(control.tmrPlayTrack_Timer(), com::S_OK);
        EXPECT_EQ(control.tmrPlayTrack.interval(), 75);
        ++glideTicks;
        // At step 67 the glide is 5025 ms old, a share of 0.5025, which puts the centre at (1403,
        // 1002) on the straight line between the two views.
        if (control.playStep == 67) {
            const double r = 67 * 75 / 10000.0;
            EXPECT_NEAR(centre().first, (1 - r) * 800 + r * 2000, 1.0);
            EXPECT_NEAR(centre().second, (1 - r) * 600 + r * 1400, 1.0);
        }
    }
    // 10000 / 75 is 133.3, so the last move comes at 9975 ms and the tick after it closes the
    // step.
    EXPECT_EQ(glideTicks, 134);
    EXPECT_EQ(control.playStep, -1);

    // The last region is shown exactly and playback ends.
    statusChanges = 0;
    // The moves stop short of the target, so the final region is shown once more by itself to land
    // on it exactly.
    ASSERT_EQ(control.tmrPlayTrack_Timer(), com::S_OK);
    expectCentre(2000.0, 1400.0, __LINE__);
    EXPECT_FALSE(control.Playing());
    EXPECT_FALSE(control.tmrPlayTrack.isActive());
    // PlayView's and PlayStop's.
    EXPECT_EQ(statusChanges, 2);
}

// An interval of 0 leaves nothing to hold or glide, yet the next view still comes with its own
// tick and not within the same one.
TEST_F(PindricPlaybackTest, AJumpWithNoIntervalFollowsOneTickLater)
{
    const auto track = makeTrack({{800, 600, "jump", "0"}, {2000, 1400, "jump", "0"}});
    int16_t index = 2;
    ASSERT_EQ(control.PlayTrack(track.get(), index), com::S_OK);
    ASSERT_EQ(control.tmrPlayTrack_Timer(), com::S_OK);
    expectCentre(800.0, 600.0, __LINE__);
    EXPECT_EQ(control.playRegionIndex, 3);
    EXPECT_EQ(control.tmrPlayTrack.interval(), 75);
    ASSERT_EQ(control.tmrPlayTrack_Timer(), com::S_OK);
    expectCentre(2000.0, 1400.0, __LINE__);
    EXPECT_FALSE(control.Playing());
}

// The playback is stopped with 24390 ms of hold still unserved. If PlayStop left that in playWait,
// the next playback would first sit it out.
TEST_F(PindricPlaybackTest, AStoppedHoldDoesNotDelayTheNextPlayback)
{
    const auto track = makeTrack({{800, 600, "jump", "0"}, {2000, 1400, "pan", "100"}});
    int16_t index = 2;
    ASSERT_EQ(control.PlayTrack(track.get(), index), com::S_OK);
    ASSERT_EQ(control.tmrPlayTrack_Timer(), com::S_OK);
    ASSERT_GT(control.playWait, 0.0f);
    control.PlayStop();
    EXPECT_EQ(control.playWait, 0.0f);

    ASSERT_EQ(control.PlayTrack(track.get(), index), com::S_OK);
    // Reset after PlayTrack, so the count belongs to the one tick below.
    regionsSelected = 0;
    ASSERT_EQ(control.tmrPlayTrack_Timer(), com::S_OK);
    // The first tick begins the step at once instead of serving the old wait.
    EXPECT_EQ(regionsSelected, 1);
    EXPECT_EQ(control.playStep, 0);
}

TEST_F(PindricPlaybackTest, RegionsThatAreNoViewsAreSkippedAndPlaybackEnds)
{
    const auto track = makeTrack({{800, 600, "jump", "0"}, {1200, 800, "jump", "0"}, {2000, 1400, "jump", "0"}});
    // Region 3 loses its corners, as in a damaged document.
    ASSERT_EQ(track->Regions()->Item(3).value->ClearVertices(), com::S_OK);
    int16_t index = 2;
    ASSERT_EQ(control.PlayTrack(track.get(), index), com::S_OK);
    // Just a bound: what matters is that playback ends, not how many ticks the skipped region
    // takes.
    EXPECT_LT(tickToEnd(), 20);
    expectCentre(2000.0, 1400.0, __LINE__);

    // A track without any region ends at the first tick.
    auto empty = vp().Annotations()->AddNew().value;
    empty->setType(QStringLiteral("7"));
    index = 0;
    ASSERT_EQ(control.PlayTrack(empty.get(), index), com::S_OK);
    // There is no view to move the index to, so it stays 0 where a track with views would give 2.
    EXPECT_EQ(index, 0);
    EXPECT_EQ(tickToEnd(), 1);

    // A view region without attributes plays as a jump with no interval.
    const auto bare = makeTrack({{800, 600, "jump", "0"}, {1600, 1000, "pan", "3"}});
    // The view was planned as a pan of 3 seconds. Without its attributes no glide is left, and the
    // two views take one tick each.
    ASSERT_EQ(bare->Regions()->Item(3).value->Attributes()->Clear(), com::S_OK);
    index = 2;
    ASSERT_EQ(control.PlayTrack(bare.get(), index), com::S_OK);
    EXPECT_EQ(tickToEnd(), 2);
    expectCentre(1600.0, 1000.0, __LINE__);
}

// A track continues another when its input id equals the other's id. Two unnumbered tracks would
// match as 0 and 0, so 0 must not count as a link.
TEST_F(PindricPlaybackTest, UnnumberedTracksDoNotContinueEachOther)
{
    // Neither track has an id or a link (both 0): each ends on its own.
    const auto other = makeTrack({{1600, 1000, "jump", "0"}, {1700, 1100, "jump", "0"}});
    const auto track = makeTrack({{800, 600, "jump", "0"}});
    int16_t index = 2;
    ASSERT_EQ(control.PlayTrack(track.get(), index), com::S_OK);
    EXPECT_EQ(tickToEnd(), 1);
    EXPECT_EQ(control.PlayAnnotation(), nullptr);
    expectCentre(800, 600, __LINE__);
}

TEST_F(PindricPlaybackTest, PlaybackCarriesOnWithTheContinuingTrack)
{
    const auto first = makeTrack({{800, 600, "jump", "0"}, {1000, 700, "jump", "0"}}, 11);
    const auto second = makeTrack({{1400, 1000, "jump", "0"}, {2000, 1400, "jump", "0"}}, 12);
    // This is the link: the second track names the first by its id, 11.
    ASSERT_EQ(second->setInputAnnotationId(11), com::S_OK);
    // The first track is selected beforehand, so the single NewAnnotationSelected below can only
    // come from the change to the second.
    ASSERT_EQ(first->Select(), com::S_OK);
    int selections = 0;
    QObject::connect(&control, &CPindric::NewAnnotationSelected,
                     [&](com::DispatchPtr&, com::DispatchPtr& layer) {
                         ++selections;
                         EXPECT_EQ(layer.get(), static_cast<com::IDispatchable*>(second.get()));
                     });

    int16_t index = 2;
    ASSERT_EQ(control.PlayTrack(first.get(), index), com::S_OK);
    ASSERT_EQ(control.tmrPlayTrack_Timer(), com::S_OK);
    expectCentre(800, 600, __LINE__);
    ASSERT_EQ(control.tmrPlayTrack_Timer(), com::S_OK); // first's last view: on to second's path
    EXPECT_EQ(control.PlayAnnotation(), second);
    // The continuing track begins at its path region, unlike PlayTrack, which raises a start index
    // of 1 to 2.
    EXPECT_EQ(control.playRegionIndex, 1);
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(second->Selected() != 0, true);
    // Its path region is held for 1000 ms.
    EXPECT_EQ(control.tmrPlayTrack.interval(), 1000);
    // Three ticks are left: one for the path region and one for each of the two views.
    EXPECT_EQ(tickToEnd(), 3);
    expectCentre(2000, 1400, __LINE__);
}

// Callers may rely on the signals even if the view does not move, as the second call with the same
// index shows.
TEST_F(PindricPlaybackTest, PlayViewShowsTheRegionAndRaisesEvenWhenAlreadyThere)
{
    const auto track = makeTrack({{800, 600, "jump", "0"}, {1600, 1000, "pan", "3"}});
    int16_t index = 3;
    ASSERT_EQ(control.PlayView(track.get(), index), com::S_OK);
    expectCentre(1600.0, 1000.0, __LINE__);
    EXPECT_EQ(track->Regions()->SelectedRegion(), track->Regions()->Item(3).value);
    regionsSelected = 0;
    statusChanges = 0;
    ASSERT_EQ(control.PlayView(track.get(), index), com::S_OK);
    expectCentre(1600.0, 1000.0, __LINE__);
    EXPECT_EQ(regionsSelected, 1);
    EXPECT_EQ(statusChanges, 1);

    index = 9;
    // The track has three regions. PlayView fails on an index beyond them, where PlayTrack would
    // correct it.
    EXPECT_TRUE(com::FAILED(control.PlayView(track.get(), index)));
}

// Finding no view is not an error: PlayNext returns S_OK, and the beep is the only sign, with the
// view and the play state left as they were.
TEST_F(PindricPlaybackTest, TourWithoutAnythingLeftToSeeBeeps)
{
    // A map that counts every granule as glass proposes no view.
    control.setTrackWhiteThreshold(1);
    const int32_t x = control.viewX();
    ASSERT_EQ(control.PlayNext(), com::S_OK);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(control.viewX(), x);
    EXPECT_FALSE(control.Playing());
    EXPECT_EQ(statusChanges, 0);
}

TEST_F(PindricPlaybackTest, TourWhileTrackingAppendsTheViewAndGlidesThere)
{
    // Tracking is switched on first, so there is a track to which the tour can add its view.
    ASSERT_EQ(control.setTracking(true), com::S_OK);
    const auto track = control.TrackAnnotation();
    const int32_t before = track->Regions()->Count();
    statusChanges = 0;
    ASSERT_EQ(control.PlayNext(), com::S_OK);
    // No beep means that the tour found a view to propose, thanks to the tissue in the thumbnail.
    ASSERT_EQ(beeps, 0);
    ASSERT_EQ(track->Regions()->Count(), before + 1);
    const auto added = track->Regions()->Item(before + 1).value;
    EXPECT_EQ(added->Attributes()->Item(1).value->Value(), "next");
    EXPECT_EQ(control.PlayAnnotation(), track);
    // Playback starts at the region that was last before the new one, so the glide runs from there
    // to the appended region.
    EXPECT_EQ(control.playRegionIndex, before);
    // 0 and not -1: the step has already begun, so there is no hold before the first move.
    EXPECT_EQ(control.playStep, 0);
    EXPECT_EQ(statusChanges, 1);

    // 425 ms of glide: five moves, then the new region is shown exactly and playback stops.
    int ticks = tickToEnd(100);
    // 425 / 75 is 5.7, which gives five moves, a sixth tick that closes the step and a seventh
    // that shows the new region and stops.
    EXPECT_EQ(ticks, 7);
    // Vertices 1 and 3 are opposite corners of the view rectangle, so their mean is its centre.
    const double cx = (added->VertexX(1) + added->VertexX(3)) / 2.0;
    const double cy = (added->VertexY(1) + added->VertexY(3)) / 2.0;
    EXPECT_NEAR(centre().first, cx, 1.0);
    EXPECT_NEAR(centre().second, cy, 1.0);
}
