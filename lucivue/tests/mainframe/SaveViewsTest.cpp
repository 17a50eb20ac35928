// Save Image View(s): the one-line image-set document of the open views, its numbers, the
// session token kept out unless the user asks for it, and reading the set back.
#include <cmath>
#include <vector>

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include "../FrameFixture.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/FilmStrip.h"
#include "pindral/control/CPindric.h"
#include "shell/ImageSet.h"
#include "shell/ImageSetWriter.h"

namespace {

// Checks the saving of image views at two levels. The first two tests call the number and document
// writers directly with fixed values; the others drive a whole frame, mostly through its menu
// item, and look at the file on disk. Their fixture queues the answer of the file dialog, triggers
// the command and returns the text that was written. Some tests compare that text character by
// character, which pins the format, while others parse it with ReadImageSetDocument, which holds
// writer and reader to each other.
TEST(SaveViewsNumbers, ShortestPlainDecimalThatReadsBack)
{
    // 0.00001 must come out without an exponent and 0.1 without the tail of its binary expansion.
    // NaN and infinity have no decimal form and are expected as "0".
    const struct {
        double value;
        const char* text;
    } doubles[] = {{0, "0"}, {1, "1"}, {0.25, "0.25"}, {-2.5, "-2.5"}, {0.00001, "0.00001"}, {1234567.125, "1234567.125"},
                   {0.1, "0.1"}, {NAN, "0"}, {INFINITY, "0"}};
    for (const auto& c : doubles) {
        EXPECT_EQ(shell::ImageSetNumberText(c.value), QLatin1String(c.text)) << c.text;
        // NaN and infinity would read back as 0, so only finite values make the round trip. The
        // comparison is exact: the text has to carry enough digits to give the same double again.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(shell::ReadImageSetNumber(shell::ImageSetNumberText(c.value)), c.value) << c.text;
        }
    }
    // A zoom is single precision: written as the float it is, not its double expansion.
    for (float zoom : {0.1f, 0.3333333f, 0.015625f, 2.f, 40.f}) {
        // The length limit catches a float written with the digits of a double: 0.1f widened is
        // 0.10000000149011612, far over ten characters, while "0.3333333" takes nine.
        const QString text = shell::ImageSetNumberText(zoom);
        EXPECT_LE(text.size(), 10) << text.toStdString();
        // Narrowed before comparing, because the double read from "0.1" is not equal to 0.1f
        // widened to double; only as floats are they the same value.
        EXPECT_EQ(static_cast<float>(*shell::ReadImageSetNumber(text)), zoom) << text.toStdString();
    }
}

TEST(SaveViewsDocument, ExactOneLineForm)
{
    // This view has neither data URL nor token, so both elements must be missing for it, while its
    // Transform, never set here, is still written as 0. The server view shows the same for Focus.
    shell::ImageSetView local;
    local.url = QStringLiteral("/data/a&b.tif");
    local.x = 512;
    local.y = -3;
    local.zoom = 0.5f;
    local.focus = 1.5;
    shell::ImageSetView server;
    server.url = QStringLiteral("//host:8080/slides/b.kvd");
    server.dataUrl = QStringLiteral("http://host/data?id=1&v=2");
    server.authtok = QStringLiteral("Vkt 3a<f");
    server.x = 10;
    server.y = 20;
    server.zoom = 1;
    server.transform = 3;
    // Besides the element order this pins the escaping: & becomes &amp; in the path and the data
    // URL, and < becomes &lt; in the token.
    EXPECT_EQ(shell::WriteImageSetXml(2, {local, server}),
              QStringLiteral("<WMX Version=\"1.0\"><CloseAllImages/><TileImages TileState=\"2\"/>"
                             "<Image><URL>/data/a&amp;b.tif</URL><X>512</X><Y>-3</Y><Zoom>0.5</Zoom><Focus>1.5</Focus>"
                             "<Transform>0</Transform></Image>"
                             "<Image><URL>//host:8080/slides/b.kvd</URL><DataURL>http://host/data?id=1&amp;v=2</DataURL>"
                             "<Authtok>Vkt 3a&lt;f</Authtok><X>10</X><Y>20</Y><Zoom>1</Zoom><Focus>0</Focus>"
                             "<Transform>3</Transform></Image></WMX>"));
    // Only the two tilings are written; cascade and anything else leave the element out.
    for (int tile : {0, 3, -1})
        EXPECT_EQ(shell::WriteImageSetXml(tile, {}), QStringLiteral("<WMX Version=\"1.0\"><CloseAllImages/></WMX>"));
    // The tiling element depends on the state alone and is written even when there are no images.
    EXPECT_EQ(shell::WriteImageSetXml(1, {}),
              QStringLiteral("<WMX Version=\"1.0\"><CloseAllImages/><TileImages TileState=\"1\"/></WMX>"));
}

// Gives each test a new frame that is already on show, with helpers to place a view, save the open
// views and work out the centre that the document should hold.
class SaveViewsTest : public fixture::FrameTest {
protected:
    // Set in the constructor because GoogleTest runs it before SetUp, where the frame is made.
    SaveViewsTest() { lockMissingCommands = false; }
    void SetUp() override
    {
        FrameTest::SetUp();
        makeFrame();
        frame->show();
    }

    // Handling an event can post further ones, so several passes are made before a test looks at
    // the view.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Saves through the menu item into `name` and returns what was written (empty if nothing).
    QString saveViews(const std::string& name)
    {
        // The path is queued before the item is triggered, because the command asks for the file
        // while it runs. The item is enabled by hand so that the result does not hang on the rules
        // that offer it.
        const QString path = QString::fromStdString(env.path(name).string());
        dialogs.queueFile(path);
        QAction* item = frame->menuItem(QStringLiteral("mnuFileSaveView"));
        EXPECT_NE(item, nullptr);
        item->setEnabled(true);
        item->trigger();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    // The zoom goes first, so that the centre is set at the scale the view will have. With the
    // flag true, x and y name the middle of the view and not its corner.
    static void centreOn(imagewindow::ImageWindow& window, int32_t x, int32_t y, float zoom)
    {
        window.control().setZoom(zoom);
        bool centred = true;
        window.control().SetView(x, y, centred);
        settle();
    }

    // The view centre as the document records it, before rounding.
    static QString centreXml(imagewindow::ImageWindow& window)
    {
        // The view position is a corner, so half the extent is added: a view starting at 100 and
        // 800 wide has its middle at 500. UnTransformPoint then changes x and y in place to image
        // coordinates, undoing any rotation. In the default rounding mode lrint takes halves to
        // the even number, so 500.5 is written as 500.
        pindral::CPindric& control = window.control();
        double x = control.viewX() + control.ViewWidth() / 2;
        double y = control.viewY() + control.ViewHeight() / 2;
        control.UnTransformPoint(x, y);
        return QStringLiteral("<X>%1</X><Y>%2</Y>").arg(std::lrint(x)).arg(std::lrint(y));
    }
};

TEST_F(SaveViewsTest, TwoWindowsTiledVerticallyGiveTheExactDocumentAndReadBack)
{
    auto* local = openSlide("local.tif");
    auto* other = openSlide("other.tif", {.width = 2048, .height = 1536});
    ASSERT_TRUE(local && other);
    centreOn(*local, 300, 200, 0.5f);
    centreOn(*other, 1000, 700, 1.f);
    // A window opened from a server carries the server's session token as its password.
    other->control().setPassword(QStringLiteral("Vkt 0123abcd"));
    // Without this setting the token would be left out and the Authtok element expected for the
    // second window would be missing.
    settings.WriteBoolean(QStringLiteral("General"), QLatin1String(mainframe::MainFrame::kSaveViewsAuthTokenKey), true);
    // Set on the shell directly, so the state is recorded without a tiling command rearranging the
    // windows just placed.
    shell.CurrentTileState = 2;

    // The zoom is asked of the control instead of repeating the number passed to centreOn, so the
    // test expects what the control really holds.
    const auto zoomXml = [](imagewindow::ImageWindow& window) {
        return QStringLiteral("<Zoom>") + shell::ImageSetNumberText(window.control().zoom()) + QStringLiteral("</Zoom>");
    };
    // Built before saving, so a save that moved a view would show as a difference. The windows
    // stand in the order they were opened, and the first, which has no password, gets no Authtok
    // element.
    const QString expected = QStringLiteral("<WMX Version=\"1.0\"><CloseAllImages/><TileImages TileState=\"2\"/>") +
                             QStringLiteral("<Image><URL>") + local->Tag + QStringLiteral("</URL>") + centreXml(*local) +
                             zoomXml(*local) + QStringLiteral("<Focus>0</Focus><Transform>0</Transform></Image>") +
                             QStringLiteral("<Image><URL>") + other->Tag +
                             QStringLiteral("</URL><Authtok>Vkt 0123abcd</Authtok>") + centreXml(*other) +
                             zoomXml(*other) + QStringLiteral("<Focus>0</Focus><Transform>0</Transform></Image></WMX>");
    const QString written = saveViews("views.wmx");
    EXPECT_EQ(written.toStdString(), expected.toStdString());
    ASSERT_FALSE(dialogs.fileRequests().empty());
    EXPECT_EQ(dialogs.fileRequests().back().caption, QStringLiteral("Save Image View(s)"));
    EXPECT_EQ(dialogs.fileRequests().back().kind, ui::FileDialogRequest::Kind::Save);
    EXPECT_TRUE(dialogs.fileRequests().back().filter.startsWith(QStringLiteral("Tessaron Image Sets (*.wmx)")));
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(SaveViewsTest, SetReadBackReopensTheSameViews)
{
    auto* local = openSlide("local.tif");
    auto* other = openSlide("other.tif", {.width = 2048, .height = 1536});
    ASSERT_TRUE(local && other);
    // Only the second window is moved; the first keeps the view it opened with, so the set holds
    // one view of each kind.
    centreOn(*other, 1000, 700, 1.f);
    const QString written = saveViews("views.wmx");
    const auto first = shell::ReadImageSetDocument(written);
    ASSERT_TRUE(first && first->images.size() == 2);

    // Reading the set back closes both windows and reopens the same views.
    shell::ShellContext context = frame->shellContext();
    ASSERT_TRUE(shell::OpenImageSetFile(context, QString::fromStdString(env.path("views.wmx").string())));
    settle();
    const auto windows = frame->loadedImageWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_NE(windows[0], local);
    // Saved under another name from the reopened windows, so the comparison below covers the full
    // circle of writing, reading, opening and writing again.
    const auto again = shell::ReadImageSetDocument(saveViews("again.wmx"));
    ASSERT_TRUE(again && again->images.size() == 2);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(again->images[i].url, first->images[i].url);
        EXPECT_EQ(again->images[i].transform, first->images[i].transform);
        EXPECT_FLOAT_EQ(static_cast<float>(again->images[i].zoom), static_cast<float>(first->images[i].zoom));
    }
    // The reader takes the centre back exactly as written.
    EXPECT_EQ(first->images[1].x, 1000);
    EXPECT_EQ(first->images[1].y, 700);
    // No password was set on the window, so the element is absent and the reader reports no token
    // at all, not an empty one.
    EXPECT_FALSE(first->images[1].authtok);
}

// Windows open maximised, so the ones behind the active window stand folded to their title
// bars; each keeps in the set the view it had when it was on show, whichever is active: the
// first at the fit it opened with, the others where the user put them.
TEST_F(SaveViewsTest, EveryWindowKeepsItsOwnViewWhicheverIsActive)
{
    // A fixed size keeps the fit of the first slide predictable: 4096 by 3072 pixels in at most
    // 1200 by 900 gives a zoom below 0.3.
    frame->resize(1200, 900);
    struct Shown {
        imagewindow::ImageWindow* window;
        double zoom;
        int32_t x;
        int32_t y;
    };
    // By the formula in the loop the second window is centred on 1100, 750 at 0.5 and the third on
    // 1200, 800 at 0.8, so no two views can be mistaken for each other.
    const float zooms[] = {0, 0.5f, 0.8f}; // 0: left at its fit
    std::vector<Shown> shown;
    for (int i = 0; i < 3; ++i) {
        auto* window = openSlide("view" + std::to_string(i) + ".tif", {.width = 4096, .height = 3072, .levels = 3});
        ASSERT_NE(window, nullptr);
        if (zooms[i] > 0)
            centreOn(*window, 1000 + 100 * i, 700 + 50 * i, zooms[i]);
        settle();
        // The reference is taken from a saved set while the window is still the active one, so it
        // has gone through the same rounding as the sets compared later. The newest window is the
        // last image, hence index i in a set of i + 1.
        const auto own = shell::ReadImageSetDocument(saveViews("own" + std::to_string(i) + ".wmx"));
        ASSERT_TRUE(own && own->images.size() == size_t(i + 1));
        shown.push_back({window, own->images[i].zoom, own->images[i].x, own->images[i].y});
    }
    // Confirms that the first window is still at its fit and so differs from the 0.5 and 0.8 of
    // the others; otherwise a mix-up could pass unseen.
    ASSERT_LT(shown[0].zoom, 0.5); // the fit of the whole slide
    auto* strip = dynamic_cast<mainframe::FilmStrip*>(&frame->filmStrip());
    ASSERT_TRUE(strip && strip->itemCount() == 3);
    for (int active = 0; active < 3; ++active) {
        SCOPED_TRACE(active);
        // The strip counts its tiles from 1, the vector from 0.
        QTest::mouseClick(strip->tile(active + 1), Qt::LeftButton);
        settle();
        // Without this check a click that activated nothing would leave the same window in front
        // for each round, and the test would prove less than it claims.
        ASSERT_EQ(frame->ActiveForm(), shown[active].window);
        const auto set = shell::ReadImageSetDocument(saveViews("set" + std::to_string(active) + ".wmx"));
        ASSERT_TRUE(set && set->images.size() == 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(set->images[i].zoom, shown[i].zoom, 1e-6) << i;
            EXPECT_EQ(set->images[i].x, shown[i].x) << i;
            EXPECT_EQ(set->images[i].y, shown[i].y) << i;
        }
    }
}

TEST_F(SaveViewsTest, SessionTokenStaysOutUnlessTheSettingAsksForIt)
{
    auto* window = openSlide("server.tif");
    ASSERT_NE(window, nullptr);
    // The order of the rows matters: a stored setting stays for the rows after it, so the row
    // without one has to come first. The last two rows run with the setting on, so there the
    // password alone keeps the token out.
    const struct {
        const char* password;
        const char* setting; // nullptr: not stored
        bool written;
    } cases[] = {
        {"Vkt secret", nullptr, false},
        {"Vkt secret", "False", false},
        {"Vkt secret", "True", true},
        {"plainpassword", "True", false}, // a user's own password is never written
        {"vkt secret", "True", false},    // the prefix compares exactly
    };
    int n = 0;
    for (const auto& c : cases) {
        window->control().setPassword(QString::fromLatin1(c.password));
        if (c.setting)
            settings.WriteSetting(QStringLiteral("General"), QLatin1String(mainframe::MainFrame::kSaveViewsAuthTokenKey),
                                  QString::fromLatin1(c.setting));
        // Each row saves under a new name, so a save that wrote nothing cannot pass on the file of
        // the row before.
        const QString text = saveViews("set" + std::to_string(n++) + ".wmx");
        ASSERT_FALSE(text.isEmpty());
        EXPECT_EQ(text.contains(QStringLiteral("<Authtok>")), c.written) << c.password << " " << (c.setting ? c.setting : "-");
        // Searches the whole document, since the password must not turn up in another element
        // either.
        EXPECT_EQ(text.contains(QStringLiteral("secret")) || text.contains(QStringLiteral("plainpassword")), c.written)
            << c.password;
    }
}

TEST_F(SaveViewsTest, TokenInTheSlidePathStaysOutUnlessTheSettingAsksForIt)
{
    auto* window = openSlide("server.tif");
    ASSERT_NE(window, nullptr);
    // As a slide opened through an access token in its address is tagged.
    window->Tag = QStringLiteral("//host:86/@@TOKEN123/slides/server.tif");
    // The token stands in the data URL too, so the search of the whole text below covers both
    // addresses.
    window->DataURL = QStringLiteral("http://host/data/@@TOKEN123/list");
    const QString kept = saveViews("default.wmx");
    EXPECT_FALSE(kept.contains(QStringLiteral("TOKEN123"))) << kept.toStdString();
    // The token's segment goes together with its slash, and the rest of the address stays as it
    // was.
    EXPECT_TRUE(kept.contains(QStringLiteral("<URL>//host:86/slides/server.tif</URL>"))) << kept.toStdString();

    settings.WriteSetting(QStringLiteral("General"), QLatin1String(mainframe::MainFrame::kSaveViewsAuthTokenKey),
                          QStringLiteral("False"));
    EXPECT_FALSE(saveViews("false.wmx").contains(QStringLiteral("TOKEN123")));

    settings.WriteSetting(QStringLiteral("General"), QLatin1String(mainframe::MainFrame::kSaveViewsAuthTokenKey),
                          QStringLiteral("True"));
    const QString asked = saveViews("true.wmx");
    EXPECT_TRUE(asked.contains(QStringLiteral("<URL>//host:86/@@TOKEN123/slides/server.tif</URL>"))) << asked.toStdString();
}

TEST_F(SaveViewsTest, NoWindowsAfterCascadeGiveOnlyTheRoot)
{
    // No window is open here. After a cascade the state is neither 1 nor 2, so the tiling element
    // is left out as well.
    frame->mnuWindowCascade_Click();
    EXPECT_EQ(saveViews("empty.wmx"), QStringLiteral("<WMX Version=\"1.0\"><CloseAllImages/></WMX>"));
    shell.CurrentTileState = 1;
    EXPECT_EQ(saveViews("tiled.wmx"),
              QStringLiteral("<WMX Version=\"1.0\"><CloseAllImages/><TileImages TileState=\"1\"/></WMX>"));
}

TEST_F(SaveViewsTest, WindowWithoutTagWritesTheImagePathAndItsDataUrl)
{
    auto* window = openSlide("untagged.tif");
    ASSERT_NE(window, nullptr);
    // With no tag to write, the path known to the control takes its place as the URL.
    window->Tag.clear();
    window->DataURL = QStringLiteral("https://data.example/x?a=1");
    const auto document = shell::ReadImageSetDocument(saveViews("untagged.wmx"));
    ASSERT_TRUE(document && document->images.size() == 1);
    EXPECT_EQ(document->images[0].url, window->control().ImagePath());
    // Needed beside the comparison above, which would also hold if both paths were empty.
    EXPECT_FALSE(document->images[0].url.isEmpty());
    EXPECT_EQ(document->images[0].dataUrl, window->DataURL);
}

TEST_F(SaveViewsTest, RotatedViewKeepsItsCentreInImageCoordinates)
{
    auto* window = openSlide("rotated.tif");
    ASSERT_NE(window, nullptr);
    centreOn(*window, 400, 250, 1.f);
    const auto before = shell::ReadImageSetDocument(saveViews("plain.wmx"));
    int32_t quarterTurn = 1;
    // The turn is made after the first save, so both sets describe the same spot on the slide,
    // once upright and once turned.
    window->control().setTransform(quarterTurn);
    settle();
    const auto after = shell::ReadImageSetDocument(saveViews("turned.wmx"));
    ASSERT_TRUE(before && after && before->images.size() == 1 && after->images.size() == 1);
    EXPECT_EQ(after->images[0].transform, 1);
    // The turned view is converted back to image coordinates and both centres are rounded, so a
    // difference of up to two pixels is allowed.
    EXPECT_NEAR(after->images[0].x, before->images[0].x, 2);
    EXPECT_NEAR(after->images[0].y, before->images[0].y, 2);
    // Ties the first set to the point asked for; comparing the two sets alone would miss an error
    // they share.
    EXPECT_NEAR(before->images[0].x, 400, 2);
    EXPECT_NEAR(before->images[0].y, 250, 2);
}

TEST_F(SaveViewsTest, CancelWritesNothingAndUnwritableFileIsReported)
{
    openSlide("a.tif");
    // A name left from an earlier dialog, there to show that the save dialog does not take it
    // over.
    frame->CommonDialogFileName = QStringLiteral("/previous/choice.tif");
    // An empty name stands for a cancelled dialog.
    dialogs.queueFile(QString());
    frame->SaveViews();
    ASSERT_EQ(dialogs.fileRequests().size(), 1u);
    // The save dialogs start without a file name.
    EXPECT_TRUE(dialogs.fileRequests()[0].fileName.isEmpty());
    EXPECT_TRUE(dialogs.messages().empty());

    // The folder is never created, so the file cannot be opened for writing.
    const QString blocked = QString::fromStdString(env.path("no-such-folder").string()) + QStringLiteral("/set.wmx");
    dialogs.queueFile(blocked);
    frame->SaveViews();
    EXPECT_FALSE(QFile::exists(blocked));
    // Counts over the whole test: the cancel added no message, the failed save exactly one.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messages()[0].text.contains(blocked));
}

} // namespace
