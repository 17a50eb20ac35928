// The frame's load: the settings table with its defaults and read rules, the one report of
// unreadable values, the tool-window flags, gamma files and the plug-in buttons.
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QImage>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QVariant>

#include "mainframe/StoredSettings.h"
#include "platform/ui/VbConvert.h"
#include "shell/MainSettings.h"
#include "tests/FrameFixture.h"
#include "tests/mainframe/RecordingPluginManager.h"

namespace {

using mainframe::MainFrame;

// Fixture for the tests of the frame's load. Values go into the settings first and the frame is
// made afterwards, because the load is the step that reads them. makeFrame() hands back a loaded
// frame; makeFrame(false) holds the load back, so that a test can set the command text or a
// plug-in recorder before it calls Load() itself.
class MainFrameLoadTest : public fixture::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // The environment's proxy decides the "notset" default; these tests want none.
        env.unsetVariable("http_proxy");
        // Where variable names are case-sensitive, the two spellings are separate variables, so
        // both have to go. One left behind would change rows 50, 52 and 53 of the defaults table.
        env.unsetVariable("HTTP_PROXY");
    }

    // Writes one raw string the way a user's settings would hold it; no conversion or range check
    // happens here, so bad values can be stored on purpose. The ASSERT leaves only this helper: a
    // failed write marks the test as failed, but the test body runs on.
    void store(const char* section, const char* key, const QString& value)
    {
        ASSERT_TRUE(settings.WriteSetting(QLatin1String(section), QLatin1String(key), value));
    }
};

// Turns an option into the text that the table compares, by way of QVariant: a bool becomes "true"
// or "false" in lower case, a float such as 2.5 becomes "2.5". This is the form of the expected
// column, not of the stored values, which use "True".
template <typename T>
QString text(T value)
{
    return QVariant::fromValue(value).toString();
}
// For an int16_t argument this exact match wins over the template, so 16-bit options are printed
// as plain decimal numbers without passing through QVariant.
QString text(int16_t value)
{
    return QString::number(value);
}

// One line of the defaults table. Only expected and actual take part in the comparison; row and
// key just label a failure, so a mistyped key would not make the test fail. actual is a function
// because it reads the option from the frame when the checking loop runs.
struct DefaultRow {
    int row;
    const char* key;
    QString expected;
    std::function<QString(const MainFrame&)> actual;
};

TEST_F(MainFrameLoadTest, EmptyStoreGivesEveryDefaultOfTheTable)
{
    // The load is held back because the next lines need the frame as it was built: its design size
    // is the default for MainWidth and MainHeight, and the load may resize it.
    MainFrame& f = makeFrame(false);
    const double tpp = vb::TwipsPerPixelX(f.screen());
    // Sizes are kept in twips, so pixels are multiplied by the screen's twips per pixel. At 15
    // twips per pixel, a frame 800 pixels wide would give 12000. The vertical factor is asked for
    // separately, as it may differ.
    const QString designWidth = text(static_cast<float>(f.width() * tpp));
    const QString designHeight = text(static_cast<float>(f.height() * vb::TwipsPerPixelY(f.screen())));
    // The session's user and password get some text first; otherwise the checks at the end could
    // not tell that the load empties them.
    shell.SessionUserId = QStringLiteral("someone");
    shell.SessionPassword = QStringLiteral("secret");
    f.Load();

    // Text options are returned as they are, the others go through text(). Rows 73 to 79 are read
    // from state.toolWindows, not from options. Row 14 depends on row 13: its default of 1 holds
    // while ShowAxes is not stored, as AxesFlagChoosesTheTypeDefault shows.
    const std::vector<DefaultRow> rows = {
        {1, "MainLeft", "1000", [](const MainFrame& m) { return text(m.options.MainLeft); }},
        {2, "MainTop", "1000", [](const MainFrame& m) { return text(m.options.MainTop); }},
        {3, "MainWidth", designWidth, [](const MainFrame& m) { return text(m.options.MainWidth); }},
        {4, "MainHeight", designHeight, [](const MainFrame& m) { return text(m.options.MainHeight); }},
        {5, "DefaultFileOpenType", "10", [](const MainFrame& m) { return text(m.options.DefaultFileOpenType); }},
        {6, "Maximized", "false", [](const MainFrame& m) { return text(m.options.Maximized); }},
        {7, "MarkupImagePath", shell::DefaultMarkupImagePath(), [](const MainFrame& m) { return m.options.MarkupImagePath; }},
        {8, "PanSpeed", "1", [](const MainFrame& m) { return text(m.options.PanSpeed); }},
        {9, "PanDirection", "0", [](const MainFrame& m) { return text(m.options.PanDirection); }},
        {10, "ScrollSpeed", "4", [](const MainFrame& m) { return text(m.options.ScrollSpeed); }},
        {11, "SyncPan", "true", [](const MainFrame& m) { return text(m.options.SyncPan); }},
        {12, "SyncZoom", "true", [](const MainFrame& m) { return text(m.options.SyncZoom); }},
        {13, "ShowAxes", "true", [](const MainFrame& m) { return text(m.options.ShowAxes); }},
        {14, "AxesType", "1", [](const MainFrame& m) { return text(m.options.AxesType); }},
        {15, "ShowGrid", "false", [](const MainFrame& m) { return text(m.options.ShowGrid); }},
        {16, "ShowZoom", "true", [](const MainFrame& m) { return text(m.options.ShowZoom); }},
        {17, "MagnifierMag", "2", [](const MainFrame& m) { return text(m.options.MagnifierMag); }},
        {18, "MaximumMag", "100", [](const MainFrame& m) { return text(m.options.MaximumMag); }},
        {19, "InitialMag", "0", [](const MainFrame& m) { return text(m.options.InitialMag); }},
        {20, "MagAsX", "true", [](const MainFrame& m) { return text(m.options.MagAsX); }},
        {21, "LoadDefaultGammaFile", "false", [](const MainFrame& m) { return text(m.options.LoadDefaultGammaFile); }},
        {22, "DefaultGammaFileLocation", "", [](const MainFrame& m) { return m.options.DefaultGammaFileLocation; }},
        {23, "DefaultZStackGammaFileLocation", "", [](const MainFrame& m) { return m.options.DefaultZStackGammaFileLocation; }},
        {24, "AnnotationLineColor0", "65280", [](const MainFrame& m) { return text(m.options.AnnotationLineColor[0]); }},
        {25, "AnnotationLineColor1", "65535", [](const MainFrame& m) { return text(m.options.AnnotationLineColor[1]); }},
        {26, "AnnotationLineColor2", "255", [](const MainFrame& m) { return text(m.options.AnnotationLineColor[2]); }},
        {27, "AnnotationLineColor3", "16776960", [](const MainFrame& m) { return text(m.options.AnnotationLineColor[3]); }},
        {28, "AnnotationLineColor4", "16711935", [](const MainFrame& m) { return text(m.options.AnnotationLineColor[4]); }},
        {29, "AnnotationFRWidth", "640", [](const MainFrame& m) { return text(m.options.AnnotationFRWidth); }},
        {30, "AnnotationFRHeight", "480", [](const MainFrame& m) { return text(m.options.AnnotationFRHeight); }},
        {31, "AnnotationFRLength", "100", [](const MainFrame& m) { return text(m.options.AnnotationFRLength); }},
        {32, "ReportRegionWidth", "160", [](const MainFrame& m) { return text(m.options.ReportRegionWidth); }},
        {33, "ReportRegionHeight", "120", [](const MainFrame& m) { return text(m.options.ReportRegionHeight); }},
        {34, "ReportRegionOptions", "2", [](const MainFrame& m) { return text(m.options.ReportRegionOptions); }},
        {35, "AnnotationFRMicrons", "false", [](const MainFrame& m) { return text(m.options.AnnotationFRMicrons); }},
        {36, "AutoSaveAnnotations", "false", [](const MainFrame& m) { return text(m.options.AutoSaveAnnotations); }},
        {37, "Magnifier", "true", [](const MainFrame& m) { return text(m.options.Magnifier); }},
        {38, "LabelImage", "true", [](const MainFrame& m) { return text(m.options.LabelImage); }},
        {39, "Thumbnail", "true", [](const MainFrame& m) { return text(m.options.Thumbnail); }},
        {40, "FilmStrip", "true", [](const MainFrame& m) { return text(m.options.FilmStrip); }},
        {41, "StatusBar", "true", [](const MainFrame& m) { return text(m.options.StatusBar); }},
        {42, "TDxWin", "false", [](const MainFrame& m) { return text(m.options.TDxWin); }},
        {43, "CacheMemory", "0", [](const MainFrame& m) { return text(m.options.CacheMemory); }},
        {44, "Interpolating", "false", [](const MainFrame& m) { return text(m.options.Interpolating); }},
        {45, "Prefetching", "true", [](const MainFrame& m) { return text(m.options.Prefetching); }},
        {46, "Smoothing", "false", [](const MainFrame& m) { return text(m.options.Smoothing); }},
        {47, "CacheMap", "false", [](const MainFrame& m) { return text(m.options.CacheMap); }},
        {48, "ProgressiveRendering", "true", [](const MainFrame& m) { return text(m.options.ProgressiveRendering); }},
        {49, "LabelTransform", "0", [](const MainFrame& m) { return text(m.options.LabelTransform); }},
        {50, "ProxyServerUseWindows", "false", [](const MainFrame& m) { return text(m.options.ProxyServerUseWindows); }},
        // Row 51 says how rows 52-55 are stored; with nothing stored they are plain.
        {52, "ProxyServerName", "", [](const MainFrame& m) { return m.options.ProxyServerName; }},
        {53, "ProxyServerPort", "80", [](const MainFrame& m) { return text(m.options.ProxyServerPort); }},
        {54, "ProxyServerUserId", "", [](const MainFrame& m) { return m.options.ProxyServerUserId; }},
        {55, "ProxyServerPassword", "", [](const MainFrame& m) { return m.options.ProxyServerPassword; }},
        {56, "SMTPServerName", "", [](const MainFrame& m) { return m.options.SMTPServerName; }},
        {57, "SMTPServerPort", "25", [](const MainFrame& m) { return text(m.options.SMTPServerPort); }},
        {58, "SMTPServerUseSSL", "false", [](const MainFrame& m) { return text(m.options.SMTPServerUseSSL); }},
        {59, "SMTPServerUserid", "", [](const MainFrame& m) { return m.options.SMTPServerUserid; }},
        {60, "SMTPServerPassword", "", [](const MainFrame& m) { return m.options.StoredSMTPServerPassword; }},
        {61, "GenerateMarkup", "true", [](const MainFrame& m) { return text(m.options.GenerateMarkup); }},
        {62, "TrackOnOpen", "false", [](const MainFrame& m) { return text(m.options.TrackOnOpen); }},
        {63, "DontSaveTracks", "false", [](const MainFrame& m) { return text(m.options.DontSaveTracks); }},
        {64, "MapDisplayed", "true", [](const MainFrame& m) { return text(m.options.MapDisplayed); }},
        {65, "MinMapResolution", "2.5", [](const MainFrame& m) { return text(m.options.MinMapResolution); }},
        {66, "Granule", "5", [](const MainFrame& m) { return text(m.options.Granule); }},
        {67, "WhiteThreshold", "230", [](const MainFrame& m) { return text(m.options.WhiteThreshold); }},
        {68, "SummaryAnnotations", "false", [](const MainFrame& m) { return text(m.options.SummaryAnnotations); }},
        {69, "AlphaValue", "110", [](const MainFrame& m) { return text(m.options.AlphaValue); }},
        {70, "ColorManagement", "true", [](const MainFrame& m) { return text(m.options.ColorManagement); }},
        {71, "TargetProfileFile", "", [](const MainFrame& m) { return m.options.TargetProfileFile; }},
        {72, "CurrentHue", "0", [](const MainFrame& m) { return text(m.options.CurrentHue); }},
        {73, "AnnotationsWindowVisible", "false", [](const MainFrame& m) { return text(m.state.toolWindows.AnnotationsWindowVisible); }},
        {74, "AnalysisWindowVisible", "false", [](const MainFrame& m) { return text(m.state.toolWindows.AnalysisWindowVisible); }},
        {75, "TqvWindowVisible", "false", [](const MainFrame& m) { return text(m.state.toolWindows.TqvWindowVisible); }},
        {76, "TrackingWindowVisible", "false", [](const MainFrame& m) { return text(m.state.toolWindows.TrackingWindowVisible); }},
        {77, "RotateWindowVisible", "false", [](const MainFrame& m) { return text(m.state.toolWindows.RotateWindowVisible); }},
        {78, "3dRevisitWindowVisible", "false", [](const MainFrame& m) { return text(m.state.toolWindows.RevisitWindowVisible); }},
        {79, "LinkManagerWindowVisible", "false", [](const MainFrame& m) { return text(m.state.toolWindows.LinkManagerWindowVisible); }},
    };
    ASSERT_EQ(rows.size(), 78u); // every row but 51, which holds no value of its own
    // EXPECT rather than ASSERT, so one run reports every row that differs and not just the first.
    for (const DefaultRow& row : rows)
        EXPECT_EQ(row.actual(f), row.expected) << "row " << row.row << " " << row.key;

    // A missing value is not an unreadable one: it takes its default without being listed and
    // without a message box.
    EXPECT_TRUE(f.loadFailures.isEmpty());
    EXPECT_TRUE(dialogs.messages().empty());
    // State the load sets besides the settings.
    EXPECT_FALSE(shell.LoggingEnabled);
    EXPECT_FALSE(f.state.gTiming);
    EXPECT_EQ(f.state.gTimingInterval, 5.0);
    EXPECT_EQ(f.state.gImageWindowCount, 0);
    EXPECT_TRUE(shell.SessionUserId.isEmpty());
    EXPECT_TRUE(shell.SessionPassword.isEmpty());
    // Only the tail is compared, since the folder above it depends on the environment the test
    // runs in.
    EXPECT_TRUE(f.state.gCommonDataFolder.endsWith(QStringLiteral("Tessaron/Lucivue")));
    // The frame is not shown in this test, so isVisible() would be false for its children in any
    // case. isHidden() is true only for a widget that was itself hidden, which is what the
    // FilmStrip and StatusBar defaults decide.
    EXPECT_FALSE(f.filmStripPane()->isHidden());
    EXPECT_FALSE(f.statusBar()->isHidden());
}

// One combination of the two stored axes values with what the load must make of it. A null pointer
// means that the key is absent, which differs from an empty string being stored.
struct AxesCase {
    const char* showAxes; // nullptr: not stored
    const char* axesType; // nullptr: not stored
    bool shown;
    int type;
};

TEST_F(MainFrameLoadTest, AxesFlagChoosesTheTypeDefault)
{
    // The spelling of the flag matters. "True" with no type gives type 0, and "True" with "3"
    // gives 3. With "true" the axes are shown as well, but the type is 1 even when "3" is stored.
    // A missing flag shows the axes with type 1, and "False" hides them, also with type 1.
    const AxesCase cases[] = {
        {nullptr, nullptr, true, 1}, {"True", nullptr, true, 0}, {"False", nullptr, false, 1},
        {"true", nullptr, true, 1},  {"true", "3", true, 1},     {"True", "3", true, 3},
    };
    for (const AxesCase& c : cases) {
        // The settings outlive the frame of the previous pass, so both keys are removed before
        // each case. Without this, a case with a null pointer would read the value left by the one
        // before it.
        settings.RemoveSetting(QStringLiteral("General"), QStringLiteral("ShowAxes"));
        settings.RemoveSetting(QStringLiteral("General"), QStringLiteral("AxesType"));
        if (c.showAxes)
            store("General", "ShowAxes", QLatin1String(c.showAxes));
        if (c.axesType)
            store("General", "AxesType", QLatin1String(c.axesType));
        // The settings are read when the frame loads, so each case needs a frame of its own.
        MainFrame& f = makeFrame();
        EXPECT_EQ(f.options.ShowAxes, c.shown) << (c.showAxes ? c.showAxes : "(missing)");
        EXPECT_EQ(f.options.AxesType, c.type) << (c.showAxes ? c.showAxes : "(missing)");
        if (QAction* item = f.menuItem(QStringLiteral("mnuViewAxes"))) {
            EXPECT_EQ(item->isChecked(), c.shown);
        }
        // Ends the frame, and with it the reference f, before the next pass changes the settings.
        frame.reset();
    }
}

TEST_F(MainFrameLoadTest, ValuesOutsideTheirRangeAreCorrected)
{
    // Each of these reads well as a number but lies outside its range: 50 becomes 100, -5 becomes
    // 0 and 0 becomes 2.5. The corrected values are the same as the defaults in the table.
    store("General", "MaximumMag", QStringLiteral("50"));
    store("General", "CacheMemory", QStringLiteral("-5"));
    store("Tracking", "MinMapResolution", QStringLiteral("0"));
    MainFrame& f = makeFrame();
    EXPECT_EQ(f.options.MaximumMag, 100);
    EXPECT_EQ(f.options.CacheMemory, 0);
    // 2.5 has an exact float form, so comparing for equality is sound here.
    EXPECT_EQ(f.options.MinMapResolution, 2.5f);
    // A corrected value raises no message, unlike the values that
    // BadValuesGetTheirDefaultsAndTheLoadGoesOn stores.
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(MainFrameLoadTest, BadValuesGetTheirDefaultsAndTheLoadGoesOn)
{
    // Readable values are mixed in between the bad ones: ScrollSpeed 7 and WhiteThreshold 200 must
    // survive, which shows that a failure costs only its own setting and that reading continues
    // after it.
    store("General", "PanSpeed", QStringLiteral("abc"));
    store("General", "ScrollSpeed", QStringLiteral("7"));
    // Here 300 is a number and still counts as unreadable: it is replaced by 110 and reported,
    // whereas MaximumMag 50 in the test above is corrected silently.
    store("General", "AlphaValue", QStringLiteral("300"));
    store("Tracking", "Granule", QStringLiteral("many"));
    store("Tracking", "WhiteThreshold", QStringLiteral("200"));
    store("LinkManager", "LinkManagerWindowVisible", QStringLiteral("True"));
    MainFrame& f = makeFrame(false);
    // The command text has to be in place before Load(). The /T switch switches on
    // ShowTestingMenu, which serves below as the sign that the load got as far as the command
    // line.
    f.CommandText = QStringLiteral("/T");
    f.Load();

    EXPECT_EQ(f.options.PanSpeed, 1);
    EXPECT_EQ(f.options.ScrollSpeed, 7);
    EXPECT_EQ(f.options.AlphaValue, 110);
    EXPECT_EQ(f.options.Granule, 5);
    EXPECT_EQ(f.options.WhiteThreshold, 200);
    // The list follows the order in which the settings are read, not the order in which they were
    // stored: PanSpeed is row 8 of the table, Granule row 66 and AlphaValue row 69. Reordering the
    // reads would change this list.
    EXPECT_EQ(f.loadFailures, QStringList({QStringLiteral("General/PanSpeed"), QStringLiteral("Tracking/Granule"),
                                           QStringLiteral("General/AlphaValue")}));
    // Three bad values, one message: the failures are gathered and reported together. The ASSERT
    // also protects the call to front() below, which needs a message to be there.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const ui::MessageBoxRequest& message = dialogs.messages().front();
    EXPECT_TRUE(message.text.startsWith(QStringLiteral("Error loading main form.  "))) << message.text.toStdString();
    EXPECT_TRUE(message.text.contains(QStringLiteral("General/PanSpeed")));
    EXPECT_TRUE(message.text.contains(QStringLiteral("General/AlphaValue")));
    EXPECT_EQ(message.icon, ui::MsgIcon::Critical);
    // The steps after the settings still ran: tool flags, the command line.
    EXPECT_TRUE(f.state.toolWindows.LinkManagerWindowVisible);
    EXPECT_TRUE(shell.ShowTestingMenu);
}

TEST_F(MainFrameLoadTest, ToolWindowFlagsAreReadIntoStateAndMenus)
{
    // "TRUE", "1" and "True" all have to read as true here.
    store("Annotations", "AnnotationsWindowVisible", QStringLiteral("TRUE"));
    store("Rotate", "RotateWindowVisible", QStringLiteral("1"));
    store("3dRevisit", "3dRevisitWindowVisible", QStringLiteral("True"));
    MainFrame& f = makeFrame();
    EXPECT_TRUE(f.state.toolWindows.AnnotationsWindowVisible);
    EXPECT_TRUE(f.state.toolWindows.RotateWindowVisible);
    // The setting is called 3dRevisitWindowVisible, but a C++ name cannot begin with a digit, so
    // the member goes without the prefix.
    EXPECT_TRUE(f.state.toolWindows.RevisitWindowVisible);
    // Nothing was stored for this window, so its flag keeps the default and does not pick up a
    // neighbour's value.
    EXPECT_FALSE(f.state.toolWindows.AnalysisWindowVisible);
    // Each row names a menu item and holds a pointer to the matching member, so the loop compares
    // every flag with its own check mark, both the three set above and those left false. Rows
    // whose menu item is not found are skipped.
    for (const auto& row : mainframe::ToolWindowFlagRows()) {
        if (QAction* item = f.menuItem(QLatin1String(row.menuItem))) {
            EXPECT_EQ(item->isChecked(), f.state.toolWindows.*row.flag) << row.menuItem;
        }
    }
    if (QAction* button = f.toolbarButton(mainframe::ToolbarId::Standard, QStringLiteral("Annotations"))) {
        EXPECT_TRUE(button->isChecked());
    }
}

TEST_F(MainFrameLoadTest, EveryToolWindowLeftOpenComesBackInItsOrder)
{
    // Uses the frame's own table of sections and keys, so a tool window added there is also opened
    // here and then needs a place in the expected order below.
    for (const auto& row : mainframe::ToolWindowFlagRows())
        store(row.section, row.key, QStringLiteral("True"));
    // Notes the object name of each top-level window at its first Show event. A window shown a
    // second time is not noted again, so the list gives the order of first appearance.
    struct ShowOrder : QObject {
        QStringList shown;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // An application-wide filter sees events for objects that are not widgets too; for
            // those the cast gives null and the condition below fails.
            auto* w = qobject_cast<QWidget*>(watched);
            if (event->type() == QEvent::Show && w && w->isWindow() && !shown.contains(w->objectName()))
                shown << w->objectName();
            // Returning false lets the event travel on, so watching does not alter what is shown.
            return false;
        }
    } order;
    // Installed before the frame is made, so that no window can appear unseen.
    qApp->installEventFilter(&order);
    MainFrame& f = makeFrame(false);
    f.Load();
    f.show();
    // Handling one event may post others; the repeated passes give windows that are opened by such
    // deferred steps their turn as well.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // The filter lives on this function's stack, and the recording should end before the checks.
    qApp->removeEventFilter(&order);
    // This is not the order of the settings table: LinkManagerWindowVisible is its last row, yet
    // the link manager's window comes second.
    const QStringList expected = {QStringLiteral("frmAnnotations"), QStringLiteral("frmLinkManager"),
                                  QStringLiteral("frmAlgorithms"),  QStringLiteral("frmTracking"),
                                  QStringLiteral("frmRotate"),      QStringLiteral("frmQmr"),
                                  QStringLiteral("frm3dRevisit")};
    // Other top-level windows, the frame among them, are recorded too, so they are dropped here
    // while the order of the rest is kept.
    QStringList tools;
    for (const QString& name : order.shown)
        if (expected.contains(name))
            tools << name;
    // Joined into one string, so that a failure prints both orders in full next to each other.
    EXPECT_EQ(tools.join(u' ').toStdString(), expected.join(u' ').toStdString());
    EXPECT_TRUE(f.menuItem(QStringLiteral("mnuViewAlgorithmsWindow"))->isChecked());
}

TEST_F(MainFrameLoadTest, GammaFilesLoadOnlyWhenAsked)
{
    const auto gammaPath = env.path("main.txt");
    {
        // The inner block closes the stream, so the whole file is on disk before a frame reads it.
        std::ofstream out(gammaPath);
        for (int i = 0; i < 768; ++i)
            out << (255 - i % 256) << '\n';
    }
    store("General", "DefaultGammaFileLocation", QString::fromStdString(gammaPath.string()));
    {
        MainFrame& f = makeFrame();
        // The location alone is not enough: LoadDefaultGammaFile is not stored yet and defaults to
        // false.
        EXPECT_EQ(f.state.gMainGamma.GammaValue(0, 0), 0); // identity: not asked to load
        frame.reset();
    }
    store("General", "LoadDefaultGammaFile", QStringLiteral("True"));
    MainFrame& f = makeFrame();
    EXPECT_EQ(f.state.gMainGamma.GammaValue(0, 0), 255);
    // The last entry of the third run: i = 767, 767 % 256 = 255, and 255 - 255 = 0. The identity
    // would give 255 here, so this also shows that the file was read to its end.
    EXPECT_EQ(f.state.gMainGamma.GammaValue(2, 255), 0);
    EXPECT_EQ(f.state.gZStackGamma.GammaValue(0, 0), 0); // its location is empty
}

TEST_F(MainFrameLoadTest, MissingColourProfileIsForgotten)
{
    const auto profile = env.path("display.icc");
    // The temporary stream is closed at the end of the statement, so the file exists when the
    // frame loads. Its single character is no real profile, yet the path is kept below.
    std::ofstream(profile) << "x";
    store("ColorManage", "TargetProfileFile", QString::fromStdString(profile.string()));
    EXPECT_EQ(makeFrame().options.TargetProfileFile, QString::fromStdString(profile.string()));
    frame.reset();
    // This file is never created; the stored path alone must not bring the option back.
    store("ColorManage", "TargetProfileFile", QString::fromStdString(env.path("gone.icc").string()));
    EXPECT_TRUE(makeFrame().options.TargetProfileFile.isEmpty());
}

TEST_F(MainFrameLoadTest, PlainProxyValuesAreUsedAndStoredEncipheredAtClose)
{
    // Name and port are stored as readable text and nothing else is stored in the section, so the
    // load takes them as they stand.
    store("ProxyServer", "ProxyServerName", QStringLiteral("p"));
    store("ProxyServer", "ProxyServerPort", QStringLiteral("3128"));
    MainFrame& f = makeFrame();
    EXPECT_EQ(f.options.ProxyServerName, QStringLiteral("p"));
    EXPECT_EQ(f.options.ProxyServerPort, 3128);
    // Closing the frame writes the settings back; the checks below look at the store and no longer
    // at the frame.
    f.close();
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("ProxyServer"), QStringLiteral("ProxyServerMaxWin")),
              QStringLiteral("42"));
    const QString storedName = settings.ReadSetting(QStringLiteral("ProxyServer"), QStringLiteral("ProxyServerName"));
    // Two checks belong together: the stored text must differ from the plain name, and deciphering
    // it must give the name again. The enciphered form itself is not pinned.
    EXPECT_NE(storedName, QStringLiteral("p"));
    EXPECT_EQ(cipher.DecryptProxyServerName(storedName), QStringLiteral("p"));
    EXPECT_EQ(cipher.DecryptProxyServerPort(
                  settings.ReadSetting(QStringLiteral("ProxyServer"), QStringLiteral("ProxyServerPort"))),
              QStringLiteral("3128"));
}

TEST_F(MainFrameLoadTest, EnvironmentProxyIsUsedWhenNotSet)
{
    // Set after SetUp cleared it and before the frame is made. With no proxy settings stored, the
    // host h and the port 8080 are taken out of the variable's value, without the scheme and the
    // closing slash.
    env.setVariable("http_proxy", "http://h:8080/");
    MainFrame& f = makeFrame();
    EXPECT_TRUE(f.options.ProxyServerUseWindows);
    EXPECT_EQ(f.options.ProxyServerName, QStringLiteral("h"));
    EXPECT_EQ(f.options.ProxyServerPort, 8080);
}

TEST_F(MainFrameLoadTest, PluginButtonsJoinBothToolbars)
{
    // The recorder must be in place before Load(), because the load is what asks the plug-ins for
    // their buttons.
    MainFrame& f = makeFrame(false);
    auto calls = fixture::recordPlugins(f.neighbours);
    // The first button has no name and must be left out. In the second, &amp; is XML for a plain
    // ampersand, so its key is Counter&Co.
    calls->buttonsXml = QStringLiteral(
        "<Buttons><Button><ToolTip>nameless</ToolTip></Button>"
        "<Button><Name>Counter&amp;Co</Name><ToolTip>Count cells</ToolTip><Style>Check</Style></Button></Buttons>");
    ASSERT_NE(f.Toolbar1, nullptr);
    ASSERT_NE(f.ToolbarClinical, nullptr);
    // Both toolbars already hold their own buttons, so the checks below count what the load adds
    // and not a fixed total.
    const auto before1 = f.Toolbar1->actions().size();
    const auto beforeClinical = f.ToolbarClinical->actions().size();
    f.Load();

    EXPECT_EQ(fixture::countCalls(*calls, QStringLiteral("InitPlugins2")), 1);
    EXPECT_TRUE(calls->folder.endsWith(QStringLiteral("Plugins")));
    for (QToolBar* bar : {f.Toolbar1, f.ToolbarClinical}) {
        const auto actions = bar->actions();
        // Two more actions: one separator and the one button that has a name. A button made from
        // the nameless entry would make it three.
        ASSERT_EQ(actions.size(), (bar == f.Toolbar1 ? before1 : beforeClinical) + 2);
        EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
        QAction* button = actions.back();
        EXPECT_EQ(button->objectName(), QStringLiteral("Counter&Co"));
        EXPECT_EQ(button->toolTip(), QStringLiteral("Count cells"));
        EXPECT_TRUE(button->isCheckable());
    }
    // trigger() acts like a click on the button just added, which is the last one on the toolbar.
    f.Toolbar1->actions().back()->trigger();
    ASSERT_FALSE(calls->eventXml.empty());
    EXPECT_EQ(calls->calls.back(), QStringLiteral("HandleEvent:ButtonPressed"));
    // The key holds a bare ampersand, so it has to be escaped again on its way back into XML.
    EXPECT_EQ(calls->eventXml.back(), QStringLiteral("<PluginXML><ButtonName>Counter&amp;Co</ButtonName></PluginXML>"));
}

// A plug-in button may take the key of one of the toolbars' own separators: a click on it is
// still heard by the plug-ins, on either toolbar.
TEST_F(MainFrameLoadTest, PluginButtonsKeyedLikeTheSeparatorsAreHeard)
{
    MainFrame& f = makeFrame(false);
    auto calls = fixture::recordPlugins(f.neighbours);
    // The standard toolbar has separators under all four of these keys and the clinical one under
    // Sep2 and Sep3, so a key alone does not tell the button from the separator.
    calls->buttonsXml = QStringLiteral("<Buttons><Button><Name>Sep1</Name><ToolTip>one</ToolTip></Button>"
                                       "<Button><Name>Sep2</Name><ToolTip>two</ToolTip></Button>"
                                       "<Button><Name>Sep3</Name><ToolTip>three</ToolTip></Button>"
                                       "<Button><Name>Sep4</Name><ToolTip>four</ToolTip></Button></Buttons>");
    f.Load();
    f.show();
    for (QToolBar* bar : {f.Toolbar1, f.ToolbarClinical}) {
        // Either toolbar may be hidden by its settings; it is shown and laid out here because a
        // simulated mouse click needs a widget with a real place on screen.
        bar->show();
        QCoreApplication::processEvents();
        for (const char* key : {"Sep1", "Sep2", "Sep3", "Sep4"}) {
            SCOPED_TRACE(std::string(key) + " on " + bar->objectName().toStdString());
            QAction* button = bar->actions().back();
            // Looks for the action with this key that is not a separator. The last action is only
            // a starting value, and the ASSERT below catches a search that found nothing suitable.
            for (QAction* action : bar->actions())
                if (action->objectName() == QLatin1String(key) && !action->isSeparator())
                    button = action;
            ASSERT_EQ(button->objectName(), QLatin1String(key));
            // The click goes to the toolbar's widget for the action, not to the action, so the
            // whole way from the mouse to the plug-ins is covered.
            QWidget* widget = bar->widgetForAction(button);
            ASSERT_NE(widget, nullptr);
            // Emptied before each click, so that the size of 1 below means one event for this
            // click, neither lost nor doubled.
            calls->eventXml.clear();
            QTest::mouseClick(widget, Qt::LeftButton);
            ASSERT_EQ(calls->eventXml.size(), 1u);
            EXPECT_EQ(calls->calls.back(), QStringLiteral("HandleEvent:ButtonPressed"));
            EXPECT_EQ(calls->eventXml.back(),
                      QStringLiteral("<PluginXML><ButtonName>%1</ButtonName></PluginXML>").arg(QLatin1String(key)));
        }
    }
}

TEST_F(MainFrameLoadTest, NoPluginButtonsAddNoSeparator)
{
    // No text, a list without buttons, and text that is no XML: none of them may add an action or
    // stop the load.
    for (const char* xml : {"", "<Buttons/>", "not xml <"}) {
        MainFrame& f = makeFrame(false);
        auto calls = fixture::recordPlugins(f.neighbours);
        calls->buttonsXml = QLatin1String(xml);
        const auto before = f.Toolbar1 ? f.Toolbar1->actions().size() : 0;
        f.Load();
        if (f.Toolbar1) {
            // The separator belongs to the plug-in buttons, so without a button the count has to
            // stay exactly the same.
            EXPECT_EQ(f.Toolbar1->actions().size(), before) << xml;
        }
        frame.reset();
    }
}

TEST_F(MainFrameLoadTest, StoredPlacementPlacesTheFrame)
{
    // The four values are in twips. At 15 twips per pixel the frame would stand at 100, 200 and be
    // 600 pixels wide.
    store("General", "MainLeft", QStringLiteral("1500"));
    store("General", "MainTop", QStringLiteral("3000"));
    store("General", "MainWidth", QStringLiteral("9000"));
    store("General", "MainHeight", QStringLiteral("6000"));
    MainFrame& f = makeFrame();
    const double tpp = vb::TwipsPerPixelX(f.screen());
    EXPECT_EQ(f.pos(), QPoint(qRound(1500 / tpp), qRound(3000 / vb::TwipsPerPixelY(f.screen()))));
    EXPECT_EQ(f.width(), qRound(9000 / tpp));
    EXPECT_FALSE(f.windowState() & Qt::WindowMaximized);
    frame.reset();
    // The stored placement stays as it is; only the flag is added, so the new frame differs from
    // the first in this alone.
    store("General", "Maximized", QStringLiteral("True"));
    EXPECT_TRUE(makeFrame().windowState() & Qt::WindowMaximized);
}

TEST_F(MainFrameLoadTest, MissingSharedDataFolderIsReportedAndTheLoadGoesOn)
{
    // A data folder that cannot be made: its parent is a file.
    const auto blocker = env.path("blocker");
    std::ofstream(blocker) << "x";
    // On Linux this variable names the base folder for application data. A directory cannot be
    // created below a regular file, so the attempt fails whatever rights the test runs with.
    env.setVariable("XDG_DATA_HOME", (blocker / "data").string());
    MainFrame& f = makeFrame(false);
    f.CommandText = QStringLiteral("/T");
    f.Load();
    // After the failure the folder is left empty and does not hold a path that cannot be used.
    EXPECT_TRUE(f.state.gCommonDataFolder.isEmpty());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages().front().text,
              QStringLiteral("Unable to locate windows special folder for all users' application data.  "
                             "Some features may not function properly."));
    EXPECT_EQ(dialogs.messages().front().icon, ui::MsgIcon::Critical);
    // The /T switch was still handled, so the load went on past the missing folder to the command
    // line.
    EXPECT_TRUE(shell.ShowTestingMenu);
}

TEST_F(MainFrameLoadTest, PluginButtonPictureJoinsTheToolbarPictures)
{
    // The picture is named without a path in the buttons' XML, so it is placed in the Plugins
    // folder of the install directory, and before the load that reads it.
    const auto plugins = env.installDir() / "Plugins";
    std::filesystem::create_directories(plugins);
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString((plugins / "count.png").string())));
    MainFrame& f = makeFrame(false);
    auto calls = fixture::recordPlugins(f.neighbours);
    calls->buttonsXml = QStringLiteral("<Buttons><Button><Name>Count</Name><ImageFile>count.png</ImageFile>"
                                       "<Style>Group</Style></Button>"
                                       "<Button><Name>Gap</Name><Style>Separator</Style></Button></Buttons>");
    f.Load();
    // The picture is kept under its file name with "Plugin:" in front, which sets it apart from
    // the built-in keys such as ShowGrid.
    ASSERT_TRUE(f.itToolbar1.contains(QStringLiteral("Plugin:count.png")));
    for (auto id : {mainframe::ToolbarId::Standard, mainframe::ToolbarId::Clinical}) {
        QAction* button = f.toolbarButton(id, QStringLiteral("Count"));
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_TRUE(button->isCheckable());
        // Style Group gives more than a checkable button, which Check gives as well: the button
        // also belongs to an exclusive group, in which pressing one releases the others.
        ASSERT_NE(button->actionGroup(), nullptr);
        EXPECT_TRUE(button->actionGroup()->isExclusive());
        // Style Separator gives a separator that can still be found under its name, like the
        // toolbars' own.
        QAction* gap = f.toolbarButton(id, QStringLiteral("Gap"));
        ASSERT_NE(gap, nullptr);
        EXPECT_TRUE(gap->isSeparator());
    }
}

} // namespace

namespace {

TEST_F(MainFrameLoadTest, LoggingFromTheCommandLineTicksTheLoggingItemAndReachesTheSlide)
{
    MainFrame& f = makeFrame(false);
    // One command line with a switch and a slide to open, so the test can see that logging reaches
    // a window opened during the same load.
    f.CommandText = QStringLiteral("/L ") + writeSlide("logged.tif");
    f.Load();
    ASSERT_TRUE(shell.LoggingEnabled);
    QAction* item = f.menuItem(QStringLiteral("mnuToolsLogging"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isChecked());
    // There must be exactly one window before front() is used; its view then has to have logging
    // on without any further step.
    ASSERT_EQ(f.loadedImageWindows().size(), 1u);
    EXPECT_TRUE(f.loadedImageWindows().front()->Pindric1->Log());
    // The item then turns it off, as a second press of its key would.
    item->trigger();
    EXPECT_FALSE(shell.LoggingEnabled);
    EXPECT_FALSE(item->isChecked());
}

} // namespace
