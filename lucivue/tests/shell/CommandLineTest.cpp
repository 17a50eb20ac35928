/*
 * These tests cover the command line code from its text helpers up to ProcessCommandLine. The
 * helper tests call free functions on plain values and need no fixture. The ProcessCommandLine
 * tests pass a context built from fakes, then read the outcome from the opener's recorded calls,
 * the frame's log and recent files, the collected dialog messages and the flags in ShellState. The
 * fixture is built anew for each test, so state carries over only between calls made inside one
 * test.
 */
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

#include "ShellFakes.h"
#include "platform/ui/DialogService.h"
#include "testing/TempEnv.h"

using namespace shell;
using shelltest::FakeFrame;
using shelltest::FakeOpener;

namespace {

// The expected pieces keep their quote characters, because later steps tell a quoted piece from a
// bare one: a quoted "/L", for example, is not a switch.
struct SplitCase {
    QString text;
    QStringList pieces;
};

TEST(SplitCommandLine, SplitsOnBlanksKeepingQuotedPieces)
{
    // A quote may open in the middle of a piece and protects blanks up to the next quote. In x"a
    // b"y z the blank after a is protected and the one after y splits, which gives two pieces. The
    // WMX row does split, since its quotes enclose only 1.0.
    const std::vector<SplitCase> cases = {
        {"", {}},
        {"   ", {}},
        {"a", {"a"}},
        {"a  b ", {"a", "b"}},
        {"  lead", {"lead"}},
        {"\"a b\" c", {"\"a b\"", "c"}},
        {"x\"a b\"y z", {"x\"a b\"y", "z"}},
        {"a\tb", {"a\tb"}},                      // tabs do not split
        {"\"open quote to end", {"\"open quote to end"}},
        {"<WMX Version=\"1.0\"/>", {"<WMX", "Version=\"1.0\"/>"}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(SplitCommandLine(c.text), c.pieces) << c.text.toStdString();

    // The overload that takes the state replaces the earlier arguments instead of appending to
    // them, so "old" must be gone.
    ShellState state;
    state.CommandArgs = QStringList{"old"};
    SplitCommandLine(state, "p q");
    EXPECT_EQ(state.CommandArgs, (QStringList{"p", "q"}));
}

TEST(SwitchLetter, OnlyExactTwoCharacterSwitches)
{
    EXPECT_EQ(SwitchLetter("/M"), QChar(u'M'));
    EXPECT_EQ(SwitchLetter("/m"), QChar(u'M'));
    EXPECT_EQ(SwitchLetter("/l"), QChar(u'L'));
    EXPECT_EQ(SwitchLetter("/T"), QChar(u'T'));
    // Absolute paths also begin with a slash, so the length decides: /Media/x.kvd starts like /M
    // but has more than two characters. /X has the right length but an unknown letter, and gives a
    // null character as well.
    for (const QString piece : {"/Media/x.kvd", "/Library", "/tmp/a.kvd", "/X", "/", "//server/share", "M", "\"/L\"", "/log"})
        EXPECT_TRUE(SwitchLetter(piece).isNull()) << piece.toStdString();
}

TEST(CommandTextFromArguments, QuotesPiecesThatWouldSplitOrHoldXml)
{
    EXPECT_EQ(CommandTextFromArguments({"x.kvd", "ann.xml"}), "x.kvd ann.xml");
    EXPECT_EQ(CommandTextFromArguments({"/data/my slide.kvd", "/data/ann.xml"}), "\"/data/my slide.kvd\" /data/ann.xml");
    // There is no blank here to protect. The quotes are needed because ProcessCommandLine takes
    // unquoted XML for an image path.
    EXPECT_EQ(CommandTextFromArguments({"<WMX/>"}), "\"<WMX/>\"");
    // An empty argument is dropped together with its separator, so no leading blank remains.
    EXPECT_EQ(CommandTextFromArguments({"", "/L"}), "/L");
    EXPECT_EQ(CommandTextFromArguments({}), "");
}

TEST(PathExtension, TakesTheLastComponentOnly)
{
    // The case of the extension is kept, so code that compares it has to allow for both WMX and
    // wmx.
    EXPECT_EQ(PathExtension("/a/b/set.WMX"), "WMX");
    EXPECT_EQ(PathExtension(" set.wmx"), "wmx");
    // The dot belongs to a folder name. Searching the whole path for the last dot would return
    // "dir/file" here.
    EXPECT_EQ(PathExtension("/a.dir/file"), "");
    EXPECT_EQ(PathExtension("c:\\x.y\\z.kvd"), "kvd");
    EXPECT_EQ(PathExtension("//host:80/p/slide.tif"), "tif");
}

class ProcessCommandLineTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        // This override replaces the base version, so the base set-up has to be called explicitly
        // before the tests use env.
        TempEnvTest::SetUp();
        shelltest::ensureApp();
    }

    // The declaration order matters, since members are built from top to bottom: the frame needs
    // the state, the opener needs both, and the context needs all four members above it.
    ShellState state;
    FakeFrame frame{state};
    FakeOpener opener{frame, state};
    ui::ScriptedDialogService dialogs;
    ShellContext context{state, frame, opener, dialogs};
};

struct OpenCase {
    QString commandLine;
    QStringList opened;      // image paths in the order opened
    QString annotationFile;  // of the last opening
};

TEST_F(ProcessCommandLineTest, GrammarTable)
{
    const QString inlineSet = "<WMX><Image><URL>s.kvd</URL></Image></WMX>";
    // Without quotes, the pieces left after removing switches are joined with one blank into a
    // single path, so x y opens one image. When the first piece is quoted, the next one is the
    // annotation file and a third is ignored. A quoted set is run instead of opened, and the piece
    // after it is then an image of its own: the p.kvd row opens s.kvd and then p.kvd, without an
    // annotation file.
    const std::vector<OpenCase> cases = {
        {"x y", {"x y"}, ""},
        {"a  b", {"a b"}, ""}, // two blanks in a row lose one
        {"\"a b\" \"ann.xml\"", {"a b"}, "ann.xml"},
        {"\"a\" \"b\" \"c\"", {"a"}, "b"},
        {"\"a b\" ann.xml", {"a b"}, "ann.xml"},
        {"\"" + inlineSet + "\" \"p.kvd\"", {"s.kvd", "p.kvd"}, ""},
        {inlineSet, {inlineSet}, ""}, // unquoted XML is a path
        {"/Media/x.kvd", {"/Media/x.kvd"}, ""},
        {"/L /Library/a.kvd", {"/Library/a.kvd"}, ""},
        {"//server/share/a.kvd", {"//server/share/a.kvd"}, ""},
        {"/M x.kvd", {"x.kvd"}, ""},
        {"/tmp/b.kvd /T", {"/tmp/b.kvd"}, ""},
        {"/L /T", {}, ""},
        {"/X x.kvd", {"x.kvd"}, ""}, // a switch of another letter does nothing
        {"/ x.kvd /q", {"x.kvd"}, ""},
        {"\"a b\" /X \"ann.xml\"", {"a b"}, "ann.xml"},
        {"", {}, ""},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.commandLine.toStdString());
        // The rows share one opener, so calls left from the row before would show up in
        // openedPaths.
        opener.calls.clear();
        ProcessCommandLine(context, c.commandLine);
        EXPECT_EQ(opener.openedPaths(), c.opened);
        // Rows that open nothing have no last request, and calling back() on an empty container is
        // undefined.
        if (!opener.calls.empty()) {
            const OpenImageRequest& last = opener.calls.back().request;
            EXPECT_EQ(last.annotationFile, c.annotationFile);
        }
    }
    EXPECT_FALSE(state.AllowMultipleInstances); // /M is read only at start
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(ProcessCommandLineTest, PlainOpenArguments)
{
    ProcessCommandLine(context, " x.kvd ");
    ASSERT_EQ(opener.calls.size(), 1u);
    const OpenImageRequest& r = opener.calls[0].request;
    EXPECT_EQ(r.imagePath, "x.kvd");
    EXPECT_EQ(r.annotationFile, "");
    // For center and zoom, -1 stands for "not given". Focus and transform use 0 instead.
    EXPECT_EQ(r.centerX, -1);
    EXPECT_EQ(r.centerY, -1);
    EXPECT_EQ(r.zoom, -1);
    EXPECT_EQ(r.focus, 0);
    EXPECT_EQ(r.title, "");
    EXPECT_EQ(r.windowState, 2);
    EXPECT_EQ(r.transform, 0);
    EXPECT_FALSE(r.noInfo);
    EXPECT_EQ(r.dataUrl, "");
    EXPECT_EQ(r.imageSetXml, "");
}

TEST_F(ProcessCommandLineTest, SwitchesSetFlagsAndOpenNothing)
{
    ProcessCommandLine(context, "/l /T");
    EXPECT_TRUE(state.LoggingEnabled);
    EXPECT_TRUE(state.ShowTestingMenu);
    EXPECT_TRUE(frame.log.contains("status:4:LOGGING"));
    // Only switches: the remote-analysis window stays open.
    EXPECT_FALSE(frame.log.contains("unloadRemoteAnalyze"));
    EXPECT_TRUE(opener.calls.empty());
}

TEST_F(ProcessCommandLineTest, RecentFilesGetTheReportedPathOfOpenedImagesOnly)
{
    // The prefix makes the reported path differ from the typed one, so the test can tell which of
    // them reaches the recent files.
    opener.reportedPathPrefix = "/resolved/";
    opener.failing.insert("bad.kvd");
    ProcessCommandLine(context, "good.kvd");
    ProcessCommandLine(context, "bad.kvd");
    EXPECT_EQ(frame.recentFiles, QStringList{"/resolved/good.kvd"});
    // The count is 2 because the call is also made for bad.kvd, whose opening fails.
    EXPECT_EQ(frame.log.count("unloadRemoteAnalyze"), 2);
}

TEST_F(ProcessCommandLineTest, ImageSetFilesRunAndEnterRecentFilesUnlessTemp)
{
    const QString set = "<WMX><Image><URL>./slide.kvd</URL></Image></WMX>";
    // The two folder names differ only in case, and only the file under Temp stays out of the
    // recent files. The upper-case extension of the second file shows that WMX is recognised in
    // either case.
    ASSERT_TRUE(fixture::writeFile(env.path("Temp/a.wmx"), set.toStdString()));
    ASSERT_TRUE(fixture::writeFile(env.path("temp/b.WMX"), set.toStdString()));
    const QString upper = QString::fromStdString(env.path("Temp/a.wmx").string());
    const QString lower = QString::fromStdString(env.path("temp/b.WMX").string());

    ProcessCommandLine(context, "\"" + upper + "\"");
    ProcessCommandLine(context, lower);
    EXPECT_EQ(opener.openedPaths(),
              (QStringList{QString::fromStdString(env.path("Temp").string()) + "/slide.kvd",
                           QString::fromStdString(env.path("temp").string()) + "/slide.kvd"}));
    EXPECT_EQ(frame.recentFiles, QStringList{lower});

    // A set that cannot be read is reported and not remembered.
    frame.recentFiles.clear();
    ProcessCommandLine(context, "missing.wmx");
    EXPECT_TRUE(frame.recentFiles.isEmpty());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "The WMX file could not be found.  Please check the file and path name.");
}

TEST_F(ProcessCommandLineTest, ArgumentsOfThisSystemRoundTrip)
{
    // Both paths hold a blank and come out quoted, which keeps them apart as image and annotation
    // file. Unquoted, the four pieces would be joined into one image path.
    ProcessCommandLine(context, CommandTextFromArguments({"/data/my slide.kvd", "/data/my ann.xml"}));
    ASSERT_EQ(opener.calls.size(), 1u);
    EXPECT_EQ(opener.calls[0].request.imagePath, "/data/my slide.kvd");
    EXPECT_EQ(opener.calls[0].request.annotationFile, "/data/my ann.xml");

    // Arguments that carry their own quotes, as run.sh passes a slide and its annotation file.
    opener.calls.clear();
    // Quotes that are already there must not be doubled, or they would end up in the paths.
    ProcessCommandLine(context, CommandTextFromArguments({"\"/data/my slide.kvd\"", "\"/data/ann.xml\""}));
    ASSERT_EQ(opener.calls.size(), 1u);
    EXPECT_EQ(opener.calls[0].request.imagePath, "/data/my slide.kvd");
    EXPECT_EQ(opener.calls[0].request.annotationFile, "/data/ann.xml");

    opener.calls.clear();
    // The XML is quoted as a whole, so it is run as a set and the blank inside its URL survives.
    ProcessCommandLine(context, CommandTextFromArguments({"<WMX><Image><URL>a b.kvd</URL></Image></WMX>"}));
    EXPECT_EQ(opener.openedPaths(), QStringList{"a b.kvd"});
}

} // namespace
