/*
 * These tests follow a WMX image set from its text to the windows on screen. The first group
 * checks the pure steps: reading numbers, rewriting URLs and parsing the document into a
 * structure. The fixture tests then run whole sets through ParseImageSetXml or OpenImageSetFile
 * with a fake frame and opener. The opener keeps each request together with the token and busy
 * count of that moment, and the frame logs its calls as text in order, so that both values and
 * sequence can be compared.
 */
#include "shell/ImageSet.h"

#include <gtest/gtest.h>

#include "ShellFakes.h"
#include "platform/ui/DialogService.h"
#include "testing/TempEnv.h"

using namespace shell;
using shelltest::FakeFrame;
using shelltest::FakeOpener;

namespace {

TEST(ImageSetNumber, ReadsLikeTheDocumentFormatSays)
{
    struct Case {
        QString text;
        // An empty optional means a number too large to represent, which is different from 0 for
        // text that holds no number.
        std::optional<double> value;
    };
    // The longest numeric start of the text counts and the rest is ignored. 1E gives 1 because the
    // exponent has no digits, 1,5 stops at the comma, and 0x10 stops at the x after reading 0. The
    // words nan and inf are not accepted as numbers and give 0.
    const std::vector<Case> cases = {
        {"", 0.0},         {"   12.5", 12.5}, {"12px", 12.0},   {"abc", 0.0},     {"-3", -3.0},
        {"+4", 4.0},       {"1e3", 1000.0},   {"1E", 1.0},      {"1,5", 1.0},     {".5", 0.5},
        {"5.", 5.0},       {"0x10", 0.0},     {"nan", 0.0},     {"inf", 0.0},     {"\n 7", 7.0},
        {"1e999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadImageSetNumber(c.text), c.value) << c.text.toStdString();
}

TEST(ImageSetUrl, RulesInOrder)
{
    struct Case {
        QString url;
        QString folder;
        QString expected;
    };
    // Three rewrites are covered. A lower-case http: or https: is cut off, leaving the // form. A
    // trailing /.. removes the folder before it, so /a/b/.. becomes /a, while /a/.. keeps the root
    // slash. A leading ./ is replaced by the folder of the set, if there is one.
    const std::vector<Case> cases = {
        {"http://h:80/p", "", "//h:80/p"},
        {"https://h/p", "", "//h/p"},
        {"HTTP://h:80/p", "", "HTTP://h:80/p"}, // exact case only
        {"/a/b/..", "", "/a"},
        {"/a/..", "", "/"},
        {"//h:80/dir/sub/..", "", "//h:80/dir"},
        {"./x.kvd", "/sets", "/sets/x.kvd"},
        {"./x.kvd", "", "./x.kvd"},     // inline XML keeps it
        {"x.kvd", "/sets", "x.kvd"},
        {"/abs/x.kvd", "/sets", "/abs/x.kvd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RewriteImageSetUrl(c.url, c.folder), c.expected) << c.url.toStdString();
}

TEST(ImageSetDocumentReader, ReadsChildrenAndDefaults)
{
    // Elements are found at any depth: the TileImages inside Group comes before the one at the
    // end, and the Image inside Nested is the fourth image.
    const auto document = ReadImageSetDocument(
        "<WMX Version=\"1.0\"><CloseAllImages/><Group><TileImages TileState=\"1\"/></Group>"
        "<Image><URL>a.kvd</URL><X>12.5</X><Y>13.5</Y><Zoom>0.25</Zoom><Focus>2</Focus><Title>T</Title>"
        "<Transform>3</Transform><NoInfo>false</NoInfo><DataURL>//d:1/x</DataURL><DefaultMacro>M</DefaultMacro></Image>"
        "<Image><X/><URL>b.kvd</URL><URL>ignored.kvd</URL><Y>1e12</Y></Image>"
        "<Image><X>5</X></Image>"
        "<Nested><Image><URL>c&amp;d<![CDATA[<e>]]></URL></Image></Nested>"
        "<TileImages TileState=\"2\"/></WMX>");
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->closeAllImages);
    EXPECT_FALSE(document->minimizeWindow);
    EXPECT_FALSE(document->restoreWindow);
    EXPECT_TRUE(document->hasTileImages);
    EXPECT_EQ(document->tileState, 1); // the first TileImages counts
    ASSERT_EQ(document->images.size(), 4u);

    const ImageSetImage& a = document->images[0];
    EXPECT_EQ(a.url, "a.kvd");
    EXPECT_EQ(a.x, 12); // halves to even
    EXPECT_EQ(a.y, 14);
    EXPECT_EQ(a.zoom, 0.25);
    EXPECT_EQ(a.focus, 2.0);
    EXPECT_EQ(a.title, "T");
    EXPECT_EQ(a.transform, 3);
    EXPECT_TRUE(a.noInfo); // presence counts, not the content
    EXPECT_EQ(a.dataUrl, "//d:1/x");
    EXPECT_EQ(a.defaultMacro, QString("M"));
    EXPECT_FALSE(a.authtok);

    const ImageSetImage& b = document->images[1];
    // The first URL of an image counts and the second is ignored.
    EXPECT_EQ(b.url, "b.kvd");
    EXPECT_EQ(b.x, 0);   // an empty X is 0, not -1
    EXPECT_EQ(b.y, -1);  // too large for 32 bits: as if missing
    EXPECT_EQ(b.zoom, -1);
    EXPECT_EQ(b.focus, 0);
    EXPECT_FALSE(b.noInfo);

    // An image without a URL keeps its place in the list, so an index still matches the position
    // of the element. The choice of the window to focus depends on that.
    EXPECT_FALSE(document->images[2].hasUrl);
    // The entity and the CDATA section are joined into one text: c&amp;d gives c&d, and <e> is
    // appended literally.
    EXPECT_EQ(document->images[3].url, "c&d<e>");
}

TEST(ImageSetDocumentReader, TileStateOtherThanOneOrTwoCountsAsZero)
{
    // The rows are a missing attribute, a number out of range, text that is no number, and 0
    // itself. With state 0 the shape of the frame decides how the windows are tiled.
    for (const char* attribute : {"", " TileState=\"3\"", " TileState=\"x\"", " TileState=\"0\""}) {
        const auto document = ReadImageSetDocument(QString("<WMX><TileImages%1/></WMX>").arg(attribute));
        ASSERT_TRUE(document);
        EXPECT_EQ(document->tileState, 0) << attribute;
    }
    EXPECT_EQ(ReadImageSetDocument("<WMX><TileImages TileState=\" 2\"/></WMX>")->tileState, 2);
}

TEST(ImageSetDocumentReader, RejectsTextThatIsNotWellFormed)
{
    // The rows are a wrong closing tag, a missing one, a second root element, text after the root
    // and an attribute value without quotes.
    for (const char* text : {"<WMX><Image></WMX>", "<WMX>", "<WMX/><WMX/>", "<WMX/>trailing", "<WMX a=1/>"})
        EXPECT_FALSE(ReadImageSetDocument(text)) << text;
}

class ImageSetTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        shelltest::ensureApp();
    }

    ShellState state;
    FakeFrame frame{state};
    FakeOpener opener{frame, state};
    ui::ScriptedDialogService dialogs;
    ShellContext context{state, frame, opener, dialogs};
};

TEST_F(ImageSetTest, InvalidDocumentsReportAndDoNothing)
{
    // The rows have no WMX element, one in lower case and one that is never closed. The last
    // contains CloseAllImages, so the empty frame log below shows that the whole document is
    // parsed before any command runs.
    for (const char* text : {"no document here", "<wmx><Image><URL>a</URL></Image></wmx>",
                             "<WMX><CloseAllImages/><Image><URL>a</URL></Image>"}) {
        dialogs.clear();
        ParseImageSetXml(context, text, QString());
        ASSERT_EQ(dialogs.messages().size(), 1u) << text;
        EXPECT_EQ(dialogs.messages()[0].text, "Invalid WMX XML");
        EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::Critical);
        EXPECT_EQ(dialogs.messages()[0].title, "Lucivue");
    }
    EXPECT_TRUE(opener.calls.empty());
    EXPECT_TRUE(frame.log.isEmpty());
    // The count must also return to 0 when parsing fails, or the shell would go on counting as
    // busy.
    EXPECT_EQ(state.BusyCount, 0);
}

TEST_F(ImageSetTest, TextBeforeTheDocumentIsDropped)
{
    // Everything before <WMX, here the XML declaration, a line break and two blanks, is cut off.
    // The request carries the shortened text.
    const QString text = "<?xml version=\"1.0\"?>\n  <WMX><Image><URL>a.kvd</URL></Image></WMX>";
    ParseImageSetXml(context, text, QString());
    ASSERT_EQ(opener.calls.size(), 1u);
    EXPECT_EQ(opener.calls[0].request.imageSetXml, "<WMX><Image><URL>a.kvd</URL></Image></WMX>");
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(ImageSetTest, OneImageOpensMaximisedWithoutTiling)
{
    // TileImages has no effect with a single window: it opens with window state 2 and the tile
    // state stays 0.
    ParseImageSetXml(context, "<WMX><TileImages/><Image><URL>a.kvd</URL><X>10</X><Y>20</Y></Image></WMX>", QString());
    ASSERT_EQ(opener.calls.size(), 1u);
    const OpenImageRequest& r = opener.calls[0].request;
    EXPECT_EQ(r.windowState, 2);
    EXPECT_EQ(r.centerX, 10);
    EXPECT_EQ(r.centerY, 20);
    EXPECT_EQ(r.zoom, -1);
    EXPECT_EQ(r.annotationFile, "");
    EXPECT_EQ(state.CurrentTileState, 0);
    EXPECT_EQ(frame.log.filter("arrange").size(), 0);
    EXPECT_TRUE(frame.log.contains("focus:a.kvd"));
}

TEST_F(ImageSetTest, TwoImagesOnAWideFrameAreTiledVertically)
{
    // The frame is wider than it is high and TileImages gives no state, so state 2 is chosen. The
    // 1 set beforehand shows that the old state is overwritten.
    frame.frameWidth = 1600;
    frame.frameHeight = 900;
    state.CurrentTileState = 1;
    ParseImageSetXml(context,
                     "<WMX><TileImages/>"
                     "<Image><URL>a.kvd</URL><X>100</X><Y>200</Y><Zoom>0.5</Zoom></Image>"
                     "<Image><URL>b.kvd</URL></Image></WMX>",
                     QString());
    ASSERT_EQ(opener.calls.size(), 2u);
    // Images that will be tiled open with window state 0 instead of 2.
    EXPECT_EQ(opener.calls[0].request.windowState, 0);
    EXPECT_EQ(opener.calls[1].request.windowState, 0);
    EXPECT_EQ(state.CurrentTileState, 2);
    // Windows to the front in reverse tile order, then arranged, views set, first focused.
    const QStringList expected = {"front:b.kvd", "front:a.kvd", "arrange:2", "view:a.kvd:100,200,centered",
                                  "zoom:a.kvd:0.5", "focus:a.kvd"};
    // Comparing the whole log also shows that b.kvd gets no view or zoom call, because its X, Y
    // and Zoom are missing and stay at -1.
    EXPECT_EQ(frame.log, expected);
}

TEST_F(ImageSetTest, TallFrameTilesHorizontallyAndTileStateWins)
{
    // At 800 by 900 the frame is higher than wide, which gives state 1.
    frame.frameWidth = 800;
    frame.frameHeight = 900;
    const QString images = "<Image><URL>a.kvd</URL></Image><Image><URL>b.kvd</URL></Image>";
    ParseImageSetXml(context, "<WMX><TileImages/>" + images + "</WMX>", QString());
    EXPECT_EQ(state.CurrentTileState, 1);
    EXPECT_TRUE(frame.log.contains("arrange:1"));

    frame.log.clear();
    // The frame is still the tall one, so the shape alone would give 1 again. The explicit
    // TileState of 2 takes precedence.
    ParseImageSetXml(context, "<WMX><TileImages TileState=\"2\"/>" + images + "</WMX>", QString());
    EXPECT_EQ(state.CurrentTileState, 2);
    EXPECT_TRUE(frame.log.contains("arrange:2"));

    // Without TileImages nothing is arranged and the state goes back to 0.
    frame.log.clear();
    ParseImageSetXml(context, "<WMX>" + images + "</WMX>", QString());
    EXPECT_EQ(state.CurrentTileState, 0);
    EXPECT_EQ(frame.log.filter("arrange").size(), 0);
    EXPECT_EQ(opener.calls.back().request.windowState, 2);
}

TEST_F(ImageSetTest, WindowsOpenBeforeKeepTheirViewUnlessInitialMagIsZero)
{
    shelltest::FakeImageWindow* old = frame.addWindow("old.kvd");
    old->x = 7;
    old->y = 8;
    // 0.75 is exact in a float, so the log shows it without rounding digits.
    old->zoomValue = 0.75f;
    const QString set = "<WMX><TileImages TileState=\"1\"/><Image><URL>new.kvd</URL><X>5</X><Y>-1</Y></Image></WMX>";

    // The old window gets back its own position 7,8, logged as a corner, while the position from
    // the set is applied as a center. Mixing up the two would shift the old view.
    ParseImageSetXml(context, set, QString());
    EXPECT_TRUE(frame.log.contains("view:old.kvd:7,8,corner"));
    EXPECT_TRUE(frame.log.contains("zoom:old.kvd:0.75"));
    EXPECT_TRUE(frame.log.contains("view:new.kvd:5,-1,centered")); // x alone is enough
    EXPECT_TRUE(frame.log.filter("zoom:new.kvd").isEmpty());       // zoom -1 is left alone

    frame.log.clear();
    // With an initial magnification of 0, old and new windows are fitted instead, and neither
    // stored nor requested positions are applied.
    frame.initialMagValue = 0;
    ParseImageSetXml(context, set, QString());
    EXPECT_TRUE(frame.log.contains("zoomFit:old.kvd"));
    EXPECT_TRUE(frame.log.contains("zoomFit:new.kvd"));
    EXPECT_TRUE(frame.log.filter("view:").isEmpty());
}

TEST_F(ImageSetTest, FrameCommandsRunBeforeTheImages)
{
    // The commands stand after the image and in reverse on purpose: they run in the order close,
    // minimize, restore, whatever their order in the document, with events processed after each.
    ParseImageSetXml(context,
                     "<WMX><Image><URL>a.kvd</URL></Image><RestoreWindow/><MinimizeWindow/><CloseAllImages/></WMX>",
                     QString());
    ASSERT_GE(frame.log.size(), 6);
    EXPECT_EQ(frame.log.mid(0, 6), (QStringList{"closeAll(closingForSet)", "processEvents", "minimize", "processEvents",
                                                "activate", "processEvents"}));
    // The log entry shows that the flag was set during the close. It has to be lowered again
    // before the set ends.
    EXPECT_FALSE(state.ClosingForImageSet);
    EXPECT_EQ(opener.openedPaths(), QStringList{"a.kvd"});
}

TEST_F(ImageSetTest, AuthtokIsSetBeforeItsImageAndBoundToItsServer)
{
    // The stored token belongs to h:80. The first image is on that server and gets it, and the
    // second replaces it before its own opening. The third is on other:80, so the token stays
    // stored but is not given out.
    state.SessionAuthToken.set("Basic old", "//h:80/x");
    ParseImageSetXml(context,
                     "<WMX><Image><URL>http://h:80/one.kvd</URL></Image>"
                     "<Image><URL>http://h:80/two.kvd</URL><Authtok>Vkt new</Authtok></Image>"
                     "<Image><URL>http://other:80/three.kvd</URL></Image>"
                     "<Image><URL>/local/four.kvd</URL><Authtok>Vkt local</Authtok></Image></WMX>",
                     QString());
    ASSERT_EQ(opener.calls.size(), 4u);
    EXPECT_EQ(opener.calls[0].request.imagePath, "//h:80/one.kvd");
    EXPECT_EQ(opener.calls[0].tokenText, "Basic old");
    EXPECT_EQ(opener.calls[0].tokenForImage, "Basic old");
    EXPECT_EQ(opener.calls[1].tokenText, "Vkt new");
    EXPECT_EQ(opener.calls[1].tokenForImage, "Vkt new");
    // Another server never receives it.
    EXPECT_EQ(opener.calls[2].tokenText, "Vkt new");
    EXPECT_EQ(opener.calls[2].tokenForImage, "");
    // A token given with a local image belongs to no server.
    EXPECT_EQ(state.SessionAuthToken.text(), "Vkt local");
    EXPECT_EQ(state.SessionAuthToken.forLocation("//h:80/two.kvd"), "");
}

TEST_F(ImageSetTest, GivingUpALoginStopsTheSetButTilingFollows)
{
    frame.addWindow("open1.kvd");
    frame.addWindow("open2.kvd");
    opener.abandonLogin.insert("a.kvd");
    // After the login for a.kvd is given up, b.kvd and c.kvd are not requested. The two windows
    // opened beforehand are still tiled.
    ParseImageSetXml(context,
                     "<WMX><TileImages/><Image><URL>a.kvd</URL></Image><Image><URL>b.kvd</URL></Image>"
                     "<Image><URL>c.kvd</URL></Image></WMX>",
                     QString());
    EXPECT_EQ(opener.openedPaths(), QStringList{"a.kvd"});
    EXPECT_TRUE(frame.log.contains("arrange:2"));
    EXPECT_EQ(state.CurrentTileState, 2);
}

TEST_F(ImageSetTest, FailedImagesAreSkippedAndTheFirstElementAloneTakesTheFocus)
{
    opener.failing.insert("b.kvd");
    // Element 0 has no URL and causes no request, element 1 is requested but fails, and element 2
    // opens. That makes two calls but one window.
    ParseImageSetXml(context,
                     "<WMX><Image><Title>no url</Title></Image><Image><URL>b.kvd</URL></Image>"
                     "<Image><URL>c.kvd</URL><DefaultMacro>Count</DefaultMacro><Title>Cee</Title>"
                     "<NoInfo/><Transform>5</Transform><Focus>1.5</Focus><DataURL>//d:9/c</DataURL></Image></WMX>",
                     QString());
    EXPECT_EQ(opener.openedPaths(), (QStringList{"b.kvd", "c.kvd"}));
    ASSERT_EQ(frame.windows.size(), 1u);
    // The default macro is found on the opened window, unlike the title, transform and the other
    // values, which travel in the request.
    EXPECT_EQ(frame.windows[0]->defaultMacro, "Count");
    const OpenImageRequest& c = opener.calls[1].request;
    EXPECT_EQ(c.title, "Cee");
    EXPECT_TRUE(c.noInfo);
    EXPECT_EQ(c.transform, 5);
    EXPECT_EQ(c.focus, 1.5);
    EXPECT_EQ(c.dataUrl, "//d:9/c");
    // Element 0 had no URL, so no window is focused.
    EXPECT_TRUE(frame.log.filter("focus:").isEmpty());
}

TEST_F(ImageSetTest, QueuedCommandLinesWaitWhileTheSetRuns)
{
    ParseImageSetXml(context, "<WMX><Image><URL>a.kvd</URL></Image></WMX>", QString());
    ASSERT_EQ(opener.calls.size(), 1u);
    // The opener noted the count during its call, so this proves that the shell was busy while the
    // image was being opened.
    EXPECT_GT(opener.calls[0].busyCount, 0);
    EXPECT_EQ(state.BusyCount, 0);
}

TEST_F(ImageSetTest, FilesResolveRelativePathsAgainstTheirFolder)
{
    // The file starts with a UTF-8 byte order mark, which must not disturb the parsing.
    // Backslashes in a URL become slashes first, so .\slides\a.kvd counts as relative to the
    // folder of the set.
    ASSERT_TRUE(fixture::writeFile(env.path("sets/one.wmx"),
                                   "\xEF\xBB\xBF<WMX><Image><URL>.\\slides\\a.kvd</URL></Image>"
                                   "<Image><URL>./b/..</URL></Image></WMX>"));
    const QString folder = QString::fromStdString(env.path("sets").string());
    EXPECT_TRUE(OpenImageSetFile(context, folder + "/one.wmx"));
    // The second URL shows the order of the rules: the trailing /.. is resolved first and turns
    // ./b/.. into a lone dot. That no longer starts with ./, so the folder is not put in front.
    EXPECT_EQ(opener.openedPaths(), (QStringList{folder + "/slides/a.kvd", "."}));
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(ImageSetTest, FilesInUtf8OrEightBitText)
{
    // Both files name the same path, once with é as two UTF-8 bytes and once as the single byte
    // E9. That byte followed by a dot is not valid UTF-8, so the text is read as 8-bit instead.
    // The dot also ends the hex escape in the literal; a hex digit in its place would be taken
    // into it.
    ASSERT_TRUE(fixture::writeFile(env.path("utf8.wmx"), "<WMX><Image><URL>/d/\xC3\xA9.kvd</URL></Image></WMX>"));
    ASSERT_TRUE(fixture::writeFile(env.path("latin1.wmx"), "<WMX><Image><URL>/d/\xE9.kvd</URL></Image></WMX>"));
    EXPECT_TRUE(OpenImageSetFile(context, QString::fromStdString(env.path("utf8.wmx").string())));
    EXPECT_TRUE(OpenImageSetFile(context, QString::fromStdString(env.path("latin1.wmx").string())));
    EXPECT_EQ(opener.openedPaths(), (QStringList{QString::fromUtf8("/d/\xC3\xA9.kvd"), QString::fromUtf8("/d/\xC3\xA9.kvd")}));
}

TEST_F(ImageSetTest, UnreadableFilesAreReportedAndGiveFalse)
{
    ASSERT_TRUE(fixture::writeFile(env.path("empty.wmx"), ""));
    // An empty file is reported with the same message as a missing one, not as invalid XML.
    for (const std::string name : {"missing.wmx", "empty.wmx", ""}) {
        dialogs.clear();
        EXPECT_FALSE(OpenImageSetFile(context, QString::fromStdString(env.path(name).string()))) << name;
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, "The WMX file could not be found.  Please check the file and path name.");
        // This message has no icon, whereas invalid XML is reported with the critical one.
        EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::None);
        EXPECT_EQ(dialogs.messages()[0].title, "Lucivue");
    }
    EXPECT_TRUE(opener.calls.empty());
}

} // namespace
