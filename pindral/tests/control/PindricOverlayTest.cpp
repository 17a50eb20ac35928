// Overlay images of the navigation control: where an overlay path is looked for (server,
// slide folder, paths that climb out of it), the overlay scale, and the opening and closing
// sequence against a scripted stand-in for the main viewport's overlay calls.
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QSlider>
#include <QString>

#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/control/CViewportCtrl.h"

using pindral::CPindric;

namespace {

// ---- Candidate locations ----

struct CandidateCase {
    // Shown by PrintTo when a case fails, so it names the rule under test and not the input.
    const char* what;
    const char* filepath;
    const char* imagePath;
    const char* server;
    // 0 stands for no port; the server location is then written without a colon and number.
    int16_t port;
    // The order is part of the expectation. An empty list means the path is refused outright, so
    // that not even the path as given is tried.
    std::vector<const char*> expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's description in
// failure messages in place of a dump of the struct's bytes.
void PrintTo(const CandidateCase& c, std::ostream* os)
{
    *os << c.what;
}

class OverlayCandidatesTest : public ::testing::TestWithParam<CandidateCase> {};

// Whole vectors are compared, so a location that is absent, extra or out of order fails the case.
TEST_P(OverlayCandidatesTest, TriesTheLocationsInOrder)
{
    const CandidateCase& c = GetParam();
    std::vector<QString> expected;
    for (const char* e : c.expected)
        expected.emplace_back(QString::fromUtf8(e));
    EXPECT_EQ(CPindric::OverlayCandidates(c.filepath, c.imagePath, c.server, c.port), expected);
}

// A relative name gives up to three locations: the name itself, the name in the slide's folder,
// and that folder on the server. For "out/m.tif" beside "/@@T/data/s.kvd" on S:8080 the last is
// "//S:8080/@@T/data/out/m.tif". A name starting with @ goes directly under the token folder
// there, or under the server root when the slide path has no token folder. An empty server drops
// the third location, and an empty slide path drops the second. Drive and absolute paths stand
// alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverlayCandidatesTest,
    ::testing::Values(
        CandidateCase{"token name on a server", "@m.tif", "/@@T/data/s.kvd", "S", 8080,
                      {"@m.tif", "/@@T/data/@m.tif", "//S:8080/@@T/@m.tif"}},
        CandidateCase{"relative name on a server", "out/m.tif", "/@@T/data/s.kvd", "S", 8080,
                      {"out/m.tif", "/@@T/data/out/m.tif", "//S:8080/@@T/data/out/m.tif"}},
        CandidateCase{"port 0 leaves the port out", "out/m.tif", "/@@T/data/s.kvd", "S", 0,
                      {"out/m.tif", "/@@T/data/out/m.tif", "//S/@@T/data/out/m.tif"}},
        CandidateCase{"token name without a token folder", "@m.tif", "/data/s.kvd", "S", 8080,
                      {"@m.tif", "/data/@m.tif", "//S:8080/@m.tif"}},
        CandidateCase{"host part dropped", "//other/dir/m.tif", "/slides/s.tif", "", 0,
                      {"dir/m.tif", "/slides/dir/m.tif"}},
        CandidateCase{"local slide, bare name", "m.tif", "/slides/s.tif", "", 0, {"m.tif", "/slides/m.tif"}},
        CandidateCase{"no slide folder", "m.tif", "", "", 0, {"m.tif"}},
        CandidateCase{"drive path alone", "C:\\out\\m.tif", "/slides/s.tif", "S", 80, {"C:\\out\\m.tif"}},
        CandidateCase{"absolute path alone", "/data/out/m.tif", "/slides/s.tif", "S", 80, {"/data/out/m.tif"}},
        CandidateCase{"stored separators", "out\\m.tif", "/slides/s.tif", "", 0,
                      {"out/m.tif", "/slides/out/m.tif"}},
        CandidateCase{"inner parent step kept inside", "a/../m.tif", "/slides/s.tif", "", 0,
                      {"m.tif", "/slides/m.tif"}},
        CandidateCase{"parent step out", "../m.tif", "/slides/s.tif", "S", 80, {}},
        CandidateCase{"deeper parent steps out", "a/../../etc/m.tif", "/slides/s.tif", "", 0, {}},
        CandidateCase{"stored parent steps out", "..\\..\\m.tif", "/slides/s.tif", "", 0, {}},
        CandidateCase{"host part after a parent step", "//h/../m.tif", "/slides/s.tif", "", 0, {}},
        CandidateCase{"nothing after the host part", "//host/", "/slides/s.tif", "S", 80, {}}));

// The text of "out/m.tif" has no parent step, so only resolving the folder on disk shows that it
// leads to another directory. No image file is written here: the result depends on the folders
// alone.
TEST(PindricOverlayPaths, LinkOutOfTheSlideFolderIsNotFollowed)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok()) << env.error();
    const std::filesystem::path slides = env.path("slides");
    const std::filesystem::path elsewhere = env.path("elsewhere");
    std::filesystem::create_directories(slides / "inner");
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, slides / "out");
    const QString imagePath = QString::fromStdString((slides / "s.tif").string());
    const QString folder = QString::fromStdString(slides.string());

    // Just the location inside the slide folder is dropped; the name as given stays in the list.
    EXPECT_EQ(CPindric::OverlayCandidates("out/m.tif", imagePath, "", 0), std::vector<QString>{"out/m.tif"});
    // A real subfolder is the counterpart: without it the test would also pass if every subfolder
    // were refused.
    EXPECT_EQ(CPindric::OverlayCandidates("inner/m.tif", imagePath, "", 0),
              (std::vector<QString>{"inner/m.tif", folder + "/inner/m.tif"}));
}

// The first argument is the slide's resolution and the second the overlay's. An overlay with half
// the microns per pixel is twice as fine and gives 2.0.
TEST(PindricOverlayScale, IsTheRatioOfResolutions)
{
    EXPECT_DOUBLE_EQ(CPindric::OverlayScaleFor(0.5, 0.25), 2.0);
    // 0.5 / 0.505 is about 0.990, close enough to count as equal, so the result is exactly 1 and
    // not the quotient.
    EXPECT_DOUBLE_EQ(CPindric::OverlayScaleFor(0.5, 0.505), 1.0); // within 2 %
    // An overlay resolution of 0 means none is known; the scale stays neutral instead of dividing
    // by zero.
    EXPECT_DOUBLE_EQ(CPindric::OverlayScaleFor(0.5, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(CPindric::OverlayScaleFor(0.5, 1.0), 0.5);
    // 0.5 / 0.49 is about 1.0204, a little over the 2 % band, so the plain quotient comes back.
    EXPECT_NEAR(CPindric::OverlayScaleFor(0.5, 0.49), 0.5 / 0.49, 1e-12); // just outside
    // A slide without a resolution or a broken overlay one cannot rescale the zoom range.
    EXPECT_DOUBLE_EQ(CPindric::OverlayScaleFor(0.0, 0.25), 1.0);
    EXPECT_DOUBLE_EQ(CPindric::OverlayScaleFor(0.5, -0.25), 1.0);
}

// ---- The control with a scripted viewport overlay ----

class ScriptedOverlay : public CPindric::OverlayCalls {
public:
    // The path is logged before the failure switch is looked at, so a call that fails still counts
    // as a try. Otherwise the answer is S_OK, with true just for the exact strings in opens.
    com::Result<bool> OpenOverlay(CViewportCtrl&, int16_t index, const QString& path) override
    {
        tried.push_back(path);
        lastIndex = index;
        // An error and an S_OK with false are different answers: after the first the control gives
        // up, after the second it goes on to the next location.
        if (openFails)
            return {com::E_FAIL, false};
        return {com::S_OK, opens.count(path) > 0};
    }
    com::HResult CloseOverlay(CViewportCtrl&, int16_t) override
    {
        ++closes;
        return com::S_OK;
    }
    com::Result<double> OverlayMicronsPerPixel(CViewportCtrl&, int16_t) override { return {com::S_OK, mpp}; }
    // Any name but TotalDepth gets an empty string with S_OK, as an attribute without a value.
    com::Result<QString> GetOverlayAttribute(CViewportCtrl&, int16_t, const QString& name) override
    {
        return {com::S_OK, name == "TotalDepth" ? totalDepth : QString()};
    }

    // Matched as whole strings, so a test picks the location that opens by listing either the bare
    // name or the name with the folder.
    std::set<QString> opens;
    std::vector<QString> tried;
    // Starts at -1 so that a call with index 0 can be told from no call at all.
    int16_t lastIndex = -1;
    bool openFails = false;
    int closes = 0;
    // With the default 0 an opened overlay leaves the scale at 1; tests that need a rescaled zoom
    // set 0.25 against the slide's 0.5.
    double mpp = 0.0;
    QString totalDepth;
};

class PindricOverlayTest : public fixture::TempEnvTest {
protected:
    // The application object has to exist before the control, which is a widget. The scripted
    // calls are hooked in before any test can open an overlay, while the slide itself is opened by
    // the real viewport.
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        control = std::make_unique<CPindric>();
        control->setTwipsScale({15, 15});
        control->resize(200, 150);
        control->show();
        control->overlayCalls = &overlay;
        QCoreApplication::processEvents();

        fixture::SlidePlan plan;
        plan.width = 1000;
        plan.height = 800;
        plan.levels = 2;
        // The slide gets a folder of its own, so the second candidate location is predictable:
        // folder plus the overlay name.
        slidePath = env.path("slides/slide.tif");
        std::filesystem::create_directories(slidePath.parent_path());
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(slidePath.string(), plan, &error)) << error;
        ASSERT_TRUE(control->vpViewer().Open(QString::fromStdString(slidePath.string())));
        folder = QString::fromStdString(slidePath.parent_path().string());
        // Resolution and zoom limit are fixed here so the tests can use round numbers: an overlay
        // at 0.25 gives scale 2.0, and the limit of 1.0 becomes 2.0.
        control->vpViewer().setMicronsPerPixel(0.5);
        control->setMaxZoom(1.0);
        // The slider pointer may be null, so it is tested before use.
        if (control->sldrZoom)
            control->sldrZoom->setMinimum(0);
    }

    // The control holds a plain pointer to the overlay member, and members are destroyed in
    // reverse order of declaration. Without this reset the overlay would go first and the control
    // would be left pointing at it.
    void TearDown() override { control.reset(); }

    std::unique_ptr<CPindric> control;
    ScriptedOverlay overlay;
    std::filesystem::path slidePath;
    QString folder;
    // A variable and not a literal, so that a test can check its value again after the call.
    int16_t index = 0;
};

} // namespace

// The bare name answers "not opened", the name in the slide folder opens, and the search ends
// there. The overlay's values then follow: scale 0.5 / 0.25 = 2.0, depth 5 from the number at the
// start of "5 planes", and a last zoom preset of 1.0 * 2.0.
TEST_F(PindricOverlayTest, FinerOverlayRaisesTheZoomLimit)
{
    overlay.opens = {folder + "/m.tif"};
    overlay.mpp = 0.25;
    overlay.totalDepth = "5 planes";

    const com::Result<bool> r = control->OpenOverlayImage(index, "m.tif");
    ASSERT_FALSE(r.failed());
    EXPECT_TRUE(r.value);
    EXPECT_EQ(overlay.tried, (std::vector<QString>{"m.tif", folder + "/m.tif"}));
    EXPECT_TRUE(control->OverlayOpen());
    EXPECT_DOUBLE_EQ(control->overlayScale, 2.0);
    EXPECT_DOUBLE_EQ(control->overlayDepth, 5.0);
    EXPECT_EQ(control->zoomPresets.back(), 2.0);

    // 2.0 lies above the limit of 1.0 set in SetUp, so it is reached only because the open overlay
    // raised that limit.
    control->setZoom(2.0f);
    EXPECT_FLOAT_EQ(control->zoom(), 2.0f);
}

// Starts with an overlay open, so the failed second open must also undo the state that the first
// one left behind.
TEST_F(PindricOverlayTest, NothingOpensLeavesNoOverlay)
{
    overlay.mpp = 0.25;
    overlay.opens = {"m.tif"};
    ASSERT_TRUE(control->OpenOverlayImage(index, "m.tif").value);

    // From here on no location opens. The log is emptied so that it holds the tries of the second
    // call alone.
    overlay.opens.clear();
    overlay.tried.clear();
    const com::Result<bool> r = control->OpenOverlayImage(index, "other.tif");
    ASSERT_FALSE(r.failed());
    EXPECT_FALSE(r.value);
    // The open overlay was closed first; every location was tried once.
    EXPECT_EQ(overlay.closes, 1);
    EXPECT_EQ(overlay.tried, (std::vector<QString>{"other.tif", folder + "/other.tif"}));
    EXPECT_FALSE(control->OverlayOpen());
    EXPECT_DOUBLE_EQ(control->overlayScale, 1.0);
    // Six presets is the list without an overlay; the entry for the raised limit is gone again.
    EXPECT_EQ(control->zoomPresets.size(), 6u);
}

// The empty path is turned away before the old overlay is closed. This differs from a name that
// cannot be found, which costs the open overlay.
TEST_F(PindricOverlayTest, EmptyPathChangesNothing)
{
    overlay.opens = {"m.tif"};
    overlay.mpp = 0.25;
    ASSERT_TRUE(control->OpenOverlayImage(index, "m.tif").value);
    overlay.tried.clear();

    const com::Result<bool> r = control->OpenOverlayImage(index, "");
    EXPECT_FALSE(r.value);
    EXPECT_TRUE(overlay.tried.empty());
    EXPECT_EQ(overlay.closes, 0);
    EXPECT_TRUE(control->OverlayOpen());
    EXPECT_DOUBLE_EQ(control->overlayScale, 2.0);
}

// The drive path has one candidate and is tried once. The climbing name has none, so the viewport
// is not called at all.
TEST_F(PindricOverlayTest, DrivePathAndEscapingNameAreNotRetriedElsewhere)
{
    EXPECT_FALSE(control->OpenOverlayImage(index, "C:\\out\\m.tif").value);
    EXPECT_EQ(overlay.tried, std::vector<QString>{"C:\\out\\m.tif"});

    overlay.tried.clear();
    EXPECT_FALSE(control->OpenOverlayImage(index, "../../secret.tif").value);
    EXPECT_TRUE(overlay.tried.empty());
}

// Closing puts scale, depth and presets back to their values without an overlay. A repeated close
// succeeds without reaching the viewport, so callers need not ask OverlayOpen first.
TEST_F(PindricOverlayTest, CloseResetsScaleDepthAndPresetsOnce)
{
    overlay.opens = {"m.tif"};
    overlay.mpp = 0.25;
    overlay.totalDepth = "3";
    ASSERT_TRUE(control->OpenOverlayImage(index, "m.tif").value);

    EXPECT_FALSE(com::FAILED(control->CloseOverlayImage(index)));
    EXPECT_EQ(overlay.closes, 1);
    EXPECT_FALSE(control->OverlayOpen());
    EXPECT_DOUBLE_EQ(control->overlayScale, 1.0);
    EXPECT_DOUBLE_EQ(control->overlayDepth, 0.0);
    EXPECT_EQ(control->zoomPresets.size(), 6u);

    // Nothing open: the viewport is not called.
    EXPECT_FALSE(com::FAILED(control->CloseOverlayImage(index)));
    EXPECT_EQ(overlay.closes, 1);
}

// "m.tif" has two candidate locations here, but the error on the first ends the search, so one try
// is logged and the viewport's own code comes back.
TEST_F(PindricOverlayTest, ViewportFailureEndsTheOpen)
{
    overlay.openFails = true;
    // A value other than 0 shows that the index is handed to the viewport as given and is still
    // the same after the call.
    index = 3;
    const com::Result<bool> r = control->OpenOverlayImage(index, "m.tif");
    EXPECT_EQ(r.hr, com::E_FAIL);
    EXPECT_FALSE(r.value);
    EXPECT_EQ(overlay.tried.size(), 1u);
    EXPECT_EQ(overlay.lastIndex, 3);
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(control->OverlayOpen());
}

TEST_F(PindricOverlayTest, WholeNumberPlacementRoundsTheViewportValue)
{
    control->setOverlayTopDbl(index, 10.6);
    EXPECT_EQ(control->OverlayTop(index), 11);
    EXPECT_DOUBLE_EQ(control->OverlayTopDbl(index), 10.6);
    control->setOverlayWidth(index, 300);
    EXPECT_DOUBLE_EQ(control->OverlayWidthDbl(index), 300.0);
}

// No scripted calls and no slide: an overlay that does not open is reported as S_OK with false,
// not as an error.
TEST(PindricOverlayDefault, ViewportWithoutOverlayOpensNothing)
{
    fixture::qtApp();
    CPindric control;
    int16_t index = 0;
    const com::Result<bool> r = control.OpenOverlayImage(index, "/nowhere/m.tif");
    EXPECT_FALSE(r.failed());
    EXPECT_FALSE(r.value);
    EXPECT_FALSE(control.OverlayOpen());
}

TEST_F(PindricOverlayTest, ViewportOpensAnOverlayFromTheSlideFolder)
{
    // With a null pointer the control uses the main viewport's own overlay calls, so this test
    // needs a real image file beside the slide.
    control->overlayCalls = nullptr;
    fixture::SlidePlan plan;
    plan.width = 400;
    plan.height = 300;
    plan.levels = 1;
    std::string error;
    ASSERT_TRUE(fixture::writeSlide((slidePath.parent_path() / "markup.tif").string(), plan, &error)) << error;

    const com::Result<bool> r = control->OpenOverlayImage(index, "markup.tif");
    ASSERT_FALSE(r.failed());
    EXPECT_TRUE(r.value);
    EXPECT_TRUE(control->OverlayOpen());

    EXPECT_FALSE(com::FAILED(control->CloseOverlayImage(index)));
    EXPECT_FALSE(control->OverlayOpen());
}
