// Members of the navigation control that read or write the main viewport: rights, server ids,
// thumbnails, read-only sizes and the version text.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/HResult.h"
#include "testing/FakeImageServer.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "imagelib/client/cKov.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

using pindral::CPindric;

// The slides are real files opened by a real viewport; where a server is needed, a fake one
// records the commands it gets, so tests can check both the answer and whether the server was
// asked.
class PindricPassThroughTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        control.setTwipsScale({15, 15});
        control.resize(600, 450);
        // An empty hook takes the place of the beep, so the tests run silently.
        control.setBeepHook([] {});
    }

    // A small LZW slide with a thumbnail (a server serves LZW tiles decoded).
    std::string writeSlide(const char* name = "slide.tif")
    {
        fixture::SlidePlan plan;
        plan.width = 1024;
        plan.height = 768;
        plan.levels = 2;
        // LZW is chosen for every slide, local ones included, so the same helper also serves the
        // server tests.
        plan.compression = fixture::TiffCompression::Lzw;
        fixture::PicturePlan thumbnail;
        thumbnail.width = 128;
        thumbnail.height = 96;
        plan.thumbnail = thumbnail;
        const std::filesystem::path path = env.path(name);
        std::string error;
        // EXPECT and not ASSERT: the fatal macros return without a value and do not compile in a
        // function that returns a string.
        EXPECT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        return path.string();
    }

    // Opens a slide of a fake server in the main viewport.
    void openOnServer(fixture::FakeImageServer& server)
    {
        // A failing ASSERT leaves just this helper, and the calling test runs on. Its later checks
        // then fail too, so the first message is the one to read.
        ASSERT_TRUE(server.ok());
        std::string error;
        ASSERT_TRUE(server.addSlide("/slides/a.tif", writeSlide(), &error)) << error;
        ASSERT_TRUE(control.vpViewer().Open(QString::fromStdString(server.location("/slides/a.tif"))))
            << control.vpViewer().ErrorMessage().toStdString();
        // A name that is not empty marks the image as coming from a server; the local test below
        // expects the same member to be empty.
        ASSERT_FALSE(control.QuenmarName().isEmpty());
    }

    // Counts the commands that begin with the keyword. rfind with position 0 compares at the start
    // only, so a keyword further on in a command does not count.
    int commandCount(const fixture::FakeImageServer& server, const std::string& keyword)
    {
        int count = 0;
        for (const std::string& command : server.commands())
            count += command.rfind(keyword, 0) == 0 ? 1 : 0;
        return count;
    }

    // The application object exists before the control is made.
    struct App {
        // Members are built in the order of declaration, and the control is a widget that needs
        // the application object. This member must therefore stay above the control; SetUp would
        // be too late to create it.
        App() { fixture::qtApp(); }
    } app;
    CPindric control;
};

// Without a server there is nobody to restrict the user, so all four rights are 1.
TEST_F(PindricPassThroughTest, LocalImageHasFullAccessAndDefaultRights)
{
    ASSERT_TRUE(control.vpViewer().Open(QString::fromStdString(writeSlide())));
    EXPECT_TRUE(control.QuenmarName().isEmpty());
    EXPECT_EQ(control.AccessLevel(), QStringLiteral("FullAccess"));
    EXPECT_EQ(control.UserRights(), QStringLiteral("SaveAnnotations=1 SaveMacro=1 RunAnalysis=1 ViewLabel=1"));
}

// The server's word is passed on as it is, in place of the full access a local file gets.
TEST_F(PindricPassThroughTest, ServerImageTakesTheServersAccessLevel)
{
    fixture::FakeImageServer server;
    server.setAccessLevel(std::string("ReadOnly"));
    openOnServer(server);
    EXPECT_EQ(control.AccessLevel(), QStringLiteral("ReadOnly"));
}

// An empty answer is not taken as "no restriction": the level becomes NoAccess and all four rights
// 0, the opposite of the local file's defaults.
TEST_F(PindricPassThroughTest, ServerImageWithEmptyAnswersGrantsNothing)
{
    fixture::FakeImageServer server;
    server.setAccessLevel(std::string());
    server.setUserRights(std::string());
    openOnServer(server);
    EXPECT_EQ(control.AccessLevel(), QStringLiteral("NoAccess"));
    EXPECT_EQ(control.UserRights(), QStringLiteral("SaveAnnotations=0 SaveMacro=0 RunAnalysis=0 ViewLabel=0"));
}

TEST_F(PindricPassThroughTest, PositiveServerIdEndsAttributeHeaderIds)
{
    fixture::FakeImageServer server;
    openOnServer(server);
    // This first positive id is what ends the header ids, so it has to be fetched before the
    // checks below.
    ASSERT_GT(control.GetNextAnnotationId(), 0);
    // Both commands that can fetch an id are added up, so the check holds whichever of them is
    // used.
    const int asked = commandCount(server, "GETID") + commandCount(server, "GETNEXTANNOTATIONID");
    // Asked twice, because 0 must be a lasting answer and not a single refusal.
    EXPECT_EQ(control.GetNextAttributeHeaderId(), 0);
    EXPECT_EQ(control.GetNextAttributeHeaderId(), 0);
    // The server is not asked again.
    EXPECT_EQ(commandCount(server, "GETID") + commandCount(server, "GETNEXTANNOTATIONID"), asked);
}

TEST_F(PindricPassThroughTest, TemporaryIdsKeepAttributeHeaderIdsComing)
{
    // A data server of version 11.1 numbers new objects itself: the viewport hands out
    // temporary negative ids, which do not end the attribute header ids.
    fixture::FakeImageServer server;
    // The handler ignores its arguments and gives the version document in reply to each data
    // server call.
    server.setDbCallHandler([](const std::string&, const std::string&) {
        return std::string("<DbVersion><Major>11</Major><Minor>1</Minor><Revision>2</Revision></DbVersion>");
    });
    openOnServer(server);
    // Both kinds of id count down in one sequence: the annotation takes -100 and the header takes
    // the next, -101. The negative number is what keeps the header ids coming, in contrast to the
    // positive id above.
    ASSERT_EQ(control.GetNextAnnotationId(), -100);
    EXPECT_EQ(control.GetNextAttributeHeaderId(), -101);
}

// "Nothing" is S_OK with a null image, so callers must test the image and not just the result
// code.
TEST_F(PindricPassThroughTest, ThumbnailIsNothingWithoutOne)
{
    // No image, so no thumbnail: Nothing, where the viewport itself would fail.
    bool mruMap = false;
    const com::Result<QImage> none = control.Thumbnail(mruMap);
    EXPECT_EQ(none.hr, com::S_OK);
    EXPECT_TRUE(none.value.isNull());
    int32_t width = 40;
    int32_t height = 30;
    EXPECT_EQ(control.SizedThumbnail(mruMap, width, height).hr, com::S_OK);
    QString other = QString::fromStdString(writeSlide("other.tif"));
    // The other file exists and has a thumbnail of its own, yet the answer is a null image as long
    // as the main viewport has no image open.
    int16_t w = 40;
    int16_t h = 30;
    const com::Result<QImage> refused = control.ImageThumbnail(other, w, h);
    EXPECT_EQ(refused.hr, com::S_OK);
    EXPECT_TRUE(refused.value.isNull());

    ASSERT_TRUE(control.vpViewer().Open(QString::fromStdString(writeSlide("with.tif"))));
    const com::Result<QImage> thumbnail = control.Thumbnail(mruMap);
    ASSERT_EQ(thumbnail.hr, com::S_OK);
    // Without a requested size the picture has the size that ThumbWidth and ThumbHeight report.
    EXPECT_EQ(thumbnail.value.size(), QSize(control.ThumbWidth(), control.ThumbHeight()));
    const com::Result<QImage> sized = control.SizedThumbnail(mruMap, width, height);
    ASSERT_EQ(sized.hr, com::S_OK);
    // The stored 128 x 96 thumbnail and the requested 40 x 30 are both 4:3, so the exact size
    // involves no distortion.
    EXPECT_EQ(sized.value.size(), QSize(40, 30));
}

// An image is open here, which is the condition for asking about another file; the test above
// covers the refusal without one.
TEST_F(PindricPassThroughTest, ImageThumbnailOfAnotherFileComesFromTheViewport)
{
    ASSERT_TRUE(control.vpViewer().Open(QString::fromStdString(writeSlide("open.tif"))));
    QString other = QString::fromStdString(writeSlide("other.tif"));
    int16_t width = 64;
    int16_t height = 48;
    const com::Result<QImage> picture = control.ImageThumbnail(other, width, height);
    ASSERT_EQ(picture.hr, com::S_OK);
    EXPECT_EQ(picture.value.width(), 64);
    // Only the width is held to the request; the height just has to be positive.
    EXPECT_GT(picture.value.height(), 0);

    // A file the viewport cannot read is "file not found", as the viewport's own member says.
    QString missing = QString::fromStdString(env.path("absent.tif").string());
    // Here a failure code comes through, unlike the S_OK with a null image when no image is open.
    EXPECT_EQ(control.ImageThumbnail(missing, width, height).hr, com::CTL_E_FILENOTFOUND);
}

TEST_F(PindricPassThroughTest, RemoveOverlayEndsTheMainViewportsOverlay)
{
    ASSERT_TRUE(control.vpViewer().Open(QString::fromStdString(writeSlide("main.tif"))));
    // Nothing is open as an overlay yet, so there is nothing to remove and the answer is false.
    EXPECT_FALSE(control.RemoveOverlay());
    const std::string overlay = writeSlide("markup.tif");
    // Opened on the viewport directly and not with OpenOverlayImage, so RemoveOverlay must go by
    // the viewport's state and not by the control's own record.
    ASSERT_TRUE(control.vpViewer().OpenOverlay(0, QString::fromStdString(overlay)));
    const bool removed = control.RemoveOverlay();
    EXPECT_FALSE(control.vpViewer().overlayClient().IsOpen());
    // The result must agree with the disk: true exactly when the overlay file is gone. Either
    // outcome is accepted, as long as the two match.
    EXPECT_EQ(removed, !std::filesystem::exists(overlay));
    // Whatever happens to the overlay file, the main slide must still be there.
    EXPECT_TRUE(std::filesystem::exists(env.path("main.tif")));
}

// The setters return an error and the slide's real size is still read afterwards.
TEST_F(PindricPassThroughTest, ImageSizeIsReadOnlyAndFileSizeReadsOneValue)
{
    ASSERT_TRUE(control.vpViewer().Open(QString::fromStdString(writeSlide())));
    EXPECT_EQ(control.setImageWidth(5), com::CTL_E_SETNOTSUPPORTED);
    EXPECT_EQ(control.setImageHeight(5), com::CTL_E_SETNOTSUPPORTED);
    EXPECT_EQ(control.ImageWidth(), 1024);
    EXPECT_EQ(control.ImageHeight(), 768);
    EXPECT_GT(control.ImageFileSize(), 0.0f);
    // An exact comparison works because one side is the other's float widened to double, which
    // loses nothing.
    EXPECT_EQ(control.FileSize(), double(control.ImageFileSize()));
}

// Here the assignment goes through the dispatch table, by name, as a scripting caller would do it.
// Code, description and source must all be those the viewport gives for the same assignment.
TEST_F(PindricPassThroughTest, ImageSizeLetsEndWithTheViewportsOwnRefusal)
{
    ASSERT_TRUE(control.vpViewer().Open(QString::fromStdString(writeSlide())));
    for (const char* name : {"ImageWidth", "ImageHeight"}) {
        SCOPED_TRACE(name);
        std::vector<QVariant> value{QVariant(5)};
        const com::HResult own = com::invoke(control.vpViewer(), name, com::InvokeKind::PropertyPut, value).hr;
        // Read right after the viewport's refusal, before the second invoke can put its own error
        // information in its place.
        const std::optional<com::ErrorInfo> refusal = com::errorInfo();
        ASSERT_TRUE(refusal);

        // The argument list is filled anew, so both calls start from the same value.
        value = {QVariant(5)};
        EXPECT_EQ(com::invoke(control, name, com::InvokeKind::PropertyPut, value).hr, own);
        const std::optional<com::ErrorInfo> passed = com::errorInfo();
        ASSERT_TRUE(passed);
        EXPECT_EQ(passed->description.toStdString(), refusal->description.toStdString());
        EXPECT_EQ(passed->source.toStdString(), refusal->source.toStdString());
    }
    EXPECT_EQ(control.ImageWidth(), 1024);
}

// One setter on the control has to reach both the viewer and the magnifier; if one of them were
// left out, the two would show the same slide differently.
TEST_F(PindricPassThroughTest, KeptSettingsReachTheViewports)
{
    control.setInterpolate(true);
    control.setPrefetchThreads(3);
    EXPECT_TRUE(control.Interpolate());
    EXPECT_TRUE(control.vpViewer().Interpolate());
    EXPECT_TRUE(control.vpMagnifier().Interpolate());
    EXPECT_EQ(control.PrefetchThreads(), 3);
    control.setCacheMRU(true);
    EXPECT_TRUE(control.vpMagnifier().CacheMRU());
}

// Two digits is a minimum width and not a limit: 4 becomes 04, while 123 keeps its three digits.
// The major number is not padded.
TEST(PindricVersion, MinorAndRevisionTakeTwoDigits)
{
    struct Case {
        int major, minor, revision;
        const char* text;
    };
    for (const Case& c : {Case{3, 4, 5, "3.04.05"}, Case{1, 11, 0, "1.11.00"}, Case{10, 12, 123, "10.12.123"}})
        EXPECT_EQ(CPindric::FormatVersion(c.major, c.minor, c.revision), QString::fromLatin1(c.text));
}

} // namespace
