// The toolbar buttons' commands: Back and Forward through the active window's view history,
// colour management, plug-in keys, clicks of the clinical toolbar, the sharing banners, and the
// scale bar/axes drop-down menu.
#include <memory>
#include <vector>

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include "../FrameFixture.h"
#include "RecordingPluginManager.h"
#include "imagewindow/ImageWindow.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

using mainframe::ToolbarId;

// Counts the UpdateButtons calls in an int that belongs to the test. The frame takes the object
// over through a unique_ptr, so the test reads the count without keeping a pointer to the object.
class CountingRotateWindow : public imagewindow::RotateWindowApi {
public:
    explicit CountingRotateWindow(int& updates) : updates_(updates) {}
    void UpdateButtons() override { ++updates_; }

private:
    int& updates_;
};

using fixture::UrlCatcher;

class ToolbarDispatch : public fixture::FrameTest {
protected:
    // The key alone does not identify a button: Back, Ruler and Pan, for instance, are looked up
    // on both toolbars, so the toolbar is part of the search.
    QAction* button(ToolbarId toolbar, const char* key) const
    {
        return frame->toolbarButton(toolbar, QString::fromLatin1(key));
    }

    // A click as the user makes it: the button is enabled first (the enabling rules are not
    // under test here).
    void click(ToolbarId toolbar, const char* key)
    {
        QAction* action = button(toolbar, key);
        // A failed ASSERT leaves only this helper; the calling test runs on after it.
        ASSERT_NE(action, nullptr) << key;
        // QAction::trigger does nothing on a disabled action, so without this line a click could
        // pass without running the command. On a checkable action the trigger also flips the check
        // mark before the command runs.
        action->setEnabled(true);
        action->trigger();
    }

    // The top-left corner of the window's main view.
    static QPoint viewCorner(imagewindow::ImageWindow* window)
    {
        // Read back from the viewer, so the tests compare the place the view really took and not
        // the place that was asked for.
        return {window->Pindric1->vpViewer().ViewX(), window->Pindric1->vpViewer().ViewY()};
    }
};

class AxesMenu : public ToolbarDispatch {
protected:
    QMenu* axesMenu() const
    {
        // Null when the button is missing or has no menu. entryTexts needs the menu to exist.
        QAction* axes = button(ToolbarId::Standard, "ShowAxes");
        return axes ? axes->menu() : nullptr;
    }

    QStringList entryTexts() const
    {
        QStringList texts;
        for (const QAction* entry : axesMenu()->actions())
            texts.append(entry->text());
        return texts;
    }
};

} // namespace

TEST_F(ToolbarDispatch, BackAndForwardWalkTheActiveWindowsHistory)
{
    makeFrame();
    int rotateUpdates = 0;
    // Replaces the rotate window the frame talks to, so that each step through the history can be
    // seen as one more UpdateButtons call.
    frame->neighbours.rotate = std::make_unique<CountingRotateWindow>(rotateUpdates);
    frame->show();

    // No image window: nothing to step through.
    click(ToolbarId::Standard, "Back");
    click(ToolbarId::Standard, "Forward");
    EXPECT_EQ(rotateUpdates, 0);

    fixture::SlidePlan plan;
    // Large enough for the corner to stand at two clearly different places, near 100,100 and near
    // 1500,1200; the ASSERT_NE below confirms that they differ.
    plan.width = 4000;
    plan.height = 3000;
    imagewindow::ImageWindow* other = openSlide("other.tif", plan);
    // Opened last, so this window is the active one and the commands must act on it and not on the
    // other.
    imagewindow::ImageWindow* window = openSlide("slide.tif", plan);
    ASSERT_TRUE(window && other);
    ASSERT_EQ(frame->ActiveForm(), window);
    pindral::CPindric& control = *window->Pindric1;
    control.vpViewer().setZoom(1.0);
    // Drops the views recorded so far, so that the index below counts just the two views added
    // here.
    control.ResetViewHistory();
    const QPoint otherBefore = viewCorner(other);

    control.vpViewer().SetViewXY(100, 100);
    // AddViewToHistory records the view as it stands, so the move has to come before it.
    control.AddViewToHistory(pindral::vtJump);
    const QPoint first = viewCorner(window);
    control.vpViewer().SetViewXY(1500, 1200);
    control.AddViewToHistory(pindral::vtPan);
    const QPoint second = viewCorner(window);
    ASSERT_NE(first, second);
    // The index counts from 1: after two added views it is 2, the newest one, and Back takes it to
    // 1, the first view.
    ASSERT_EQ(control.historyIndex, 2);

    click(ToolbarId::Standard, "Back");
    EXPECT_EQ(control.historyIndex, 1);
    // One pixel of tolerance for the way from the recorded view back to a screen position.
    EXPECT_NEAR(viewCorner(window).x(), first.x(), 1);
    EXPECT_NEAR(viewCorner(window).y(), first.y(), 1);
    EXPECT_EQ(rotateUpdates, 1);

    click(ToolbarId::Standard, "Forward");
    EXPECT_EQ(control.historyIndex, 2);
    EXPECT_NEAR(viewCorner(window).x(), second.x(), 1);
    EXPECT_NEAR(viewCorner(window).y(), second.y(), 1);
    EXPECT_EQ(rotateUpdates, 2);

    // At the end of the history another step changes nothing; the other window never moves.
    click(ToolbarId::Standard, "Forward");
    // The index stays at 2 and the list keeps its two entries: a step neither runs past the end
    // nor records a new view.
    EXPECT_EQ(control.historyIndex, 2);
    EXPECT_EQ(control.viewHistory.size(), 2u);
    EXPECT_EQ(viewCorner(other), otherBefore);
}

TEST_F(ToolbarDispatch, IcmSwitchesColourManagementOfEveryWindow)
{
    makeFrame();
    frame->show();
    QAction* icm = button(ToolbarId::Standard, "ICM");
    ASSERT_NE(icm, nullptr);
    ASSERT_TRUE(frame->options.ColorManagement);
    ASSERT_TRUE(icm->isChecked());

    // With no image window the setting stays and the button goes on showing it.
    click(ToolbarId::Standard, "ICM");
    EXPECT_TRUE(frame->options.ColorManagement);
    EXPECT_TRUE(icm->isChecked());

    imagewindow::ImageWindow* first = openSlide("first.tif");
    imagewindow::ImageWindow* second = openSlide("second.tif");
    ASSERT_TRUE(first && second);
    // Windows opened later take the setting over from the options.
    EXPECT_TRUE(first->Pindric1->ICMState());
    EXPECT_TRUE(second->Pindric1->ICMState());

    click(ToolbarId::Standard, "ICM");
    EXPECT_FALSE(icm->isChecked());
    EXPECT_FALSE(frame->options.ColorManagement);
    EXPECT_FALSE(first->Pindric1->ICMState());
    EXPECT_FALSE(second->Pindric1->ICMState());

    click(ToolbarId::Standard, "ICM");
    EXPECT_TRUE(icm->isChecked());
    EXPECT_TRUE(frame->options.ColorManagement);
    EXPECT_TRUE(first->Pindric1->ICMState());
    EXPECT_TRUE(second->Pindric1->ICMState());
}

TEST_F(ToolbarDispatch, PluginKeysGoToThePluginManagerAndBuiltInKeysDoNot)
{
    // The load is left to the explicit Load call below, because the recording plug-in manager and
    // its button XML must be in place before the toolbars are filled.
    makeFrame(false);
    auto calls = fixture::recordPlugins(frame->neighbours);
    calls->buttonsXml = QStringLiteral("<Buttons><Button><Name>Counter</Name><ToolTip>Count</ToolTip></Button>"
                                       "<Button><Name>Back</Name><ToolTip>Mine too</ToolTip></Button></Buttons>");
    frame->Load();
    // What the load itself asked of the plug-in manager is dropped, so the size checked below
    // counts clicks only.
    calls->calls.clear();
    calls->eventXml.clear();

    for (ToolbarId toolbar : {ToolbarId::Standard, ToolbarId::Clinical}) {
        // The plug-in's button on each toolbar is the last one.
        QAction* counter = nullptr;
        for (QAction* action : (toolbar == ToolbarId::Standard ? frame->Toolbar1 : frame->ToolbarClinical)->actions()) {
            if (action->objectName() == QLatin1String("Counter"))
                counter = action;
        }
        ASSERT_NE(counter, nullptr);
        // Triggered without click(), so the button must already be enabled by the load for the
        // event to arrive.
        counter->trigger();
    }
    // One event for each toolbar. Both carry the same XML, which names the button but not the
    // toolbar it was on.
    ASSERT_EQ(calls->calls.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(calls->calls[i], QStringLiteral("HandleEvent:ButtonPressed"));
        EXPECT_EQ(calls->eventXml[i], QStringLiteral("<PluginXML><ButtonName>Counter</ButtonName></PluginXML>"));
    }

    // A plug-in button whose key is a built-in one runs the built-in command only.
    calls->calls.clear();
    // The handler is called directly with the key, as the plug-in's own Back button would do; the
    // key decides who gets the command.
    frame->Toolbar1_ButtonClick(ToolbarId::Clinical, QStringLiteral("Back"));
    frame->Toolbar1_ButtonClick(ToolbarId::Standard, QStringLiteral("ICM"));
    EXPECT_TRUE(calls->calls.empty());
}

TEST_F(ToolbarDispatch, ClinicalClicksAreMirroredOntoTheStandardToolbar)
{
    makeFrame();
    frame->show();
    // The synchronise commands read the standard toolbar's buttons.
    for (const char* key : {"Manual Synchronize", "Smart Synchronize"}) {
        SCOPED_TRACE(key);
        QAction* clinical = button(ToolbarId::Clinical, key);
        QAction* standard = button(ToolbarId::Standard, key);
        ASSERT_TRUE(clinical && standard);
        for (bool pressed : {true, false}) {
            // setChecked does not emit triggered, so the command is run by hand afterwards, with
            // the button already in its new state as after a real click.
            clinical->setChecked(pressed);
            frame->Toolbar1_ButtonClick(ToolbarId::Clinical, QString::fromLatin1(key));
            EXPECT_EQ(standard->isChecked(), pressed);
        }
    }

    // A tool chosen on the clinical toolbar is the tool of both toolbars and of the menu.
    ASSERT_NE(openSlide("slide.tif"), nullptr);
    frame->EnableTools(true);
    click(ToolbarId::Clinical, "Ruler");
    EXPECT_TRUE(button(ToolbarId::Clinical, "Ruler")->isChecked());
    EXPECT_TRUE(button(ToolbarId::Standard, "Ruler")->isChecked());
    EXPECT_FALSE(button(ToolbarId::Standard, "Pan")->isChecked());
    EXPECT_TRUE(frame->menuItem(QStringLiteral("mnuPopupRuler"))->isChecked());
    click(ToolbarId::Clinical, "Pan");
    EXPECT_TRUE(button(ToolbarId::Standard, "Pan")->isChecked());
    EXPECT_FALSE(button(ToolbarId::Standard, "Ruler")->isChecked());
}

TEST_F(ToolbarDispatch, BannersOpenTheSharingHomePage)
{
    makeFrame();
    frame->show();
    const QUrl home(QString::fromLatin1(mainframe::MainFrame::kSharingHomePage));
    for (QLabel* banner : {frame->pic2S, frame->pic2Sclinical}) {
        ASSERT_NE(banner, nullptr);
        // A new catcher for each banner, so the second one cannot pass on the address the first
        // one opened.
        UrlCatcher catcher;
        banner->show();
        QTest::mouseClick(banner, Qt::LeftButton);
        EXPECT_EQ(catcher.last(), home) << banner->objectName().toStdString();
    }
}

TEST_F(AxesMenu, TextsAndPictureFollowTheSettings)
{
    makeFrame();
    ASSERT_NE(axesMenu(), nullptr);
    struct Case {
        int16_t axesType;
        bool showGrid;
        int current; // 1-based; 0: no entry is current
        const char* picture;
    };
    // Types 1 and 2 mark their own entry whatever the grid setting is. Type 0 marks entry 3
    // without the grid and entry 4 with it. Type 7 matches no entry, so nothing is marked, yet the
    // picture still follows the grid setting.
    const Case cases[] = {
        {1, false, 1, "ShowScalebarL"}, {1, true, 1, "ShowScalebarL"}, {2, true, 2, "ShowScalebarR"},
        {0, false, 3, "ShowAxes"},      {0, true, 4, "ShowGrid"},       {7, true, 0, "ShowGrid"},
        {7, false, 0, "ShowAxes"},
    };
    const QStringList names{QStringLiteral("Scalebar Left"), QStringLiteral("Scalebar Right"),
                            QStringLiteral("Axis Only"), QStringLiteral("Axis+Grid")};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "AxesType " << c.axesType << " ShowGrid " << c.showGrid);
        frame->options.AxesType = c.axesType;
        frame->options.ShowGrid = c.showGrid;
        // The options are written directly here, so the menu and the picture are brought up to
        // date by this call.
        frame->UpdateAxesButtonMenu();
        const QStringList texts = entryTexts();
        ASSERT_EQ(texts.size(), 4);
        // For AxesType 2 the current entry is 2, so i = 1 expects "* Scalebar Right" and the other
        // three texts begin with three spaces, which keeps an unmarked text distinct from a marked
        // one.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(texts[i], (i + 1 == c.current ? QStringLiteral("* ") : QStringLiteral("   ")) + names[i]);
        EXPECT_EQ(frame->buttonImage(ToolbarId::Standard, QStringLiteral("ShowAxes")), QLatin1String(c.picture));
    }
}

TEST_F(AxesMenu, TheLoadShowsTheStoredChoice)
{
    // Stored before the frame is made, because the load reads the settings and builds the menu
    // texts from them.
    ASSERT_TRUE(settings.WriteSetting(QStringLiteral("General"), QStringLiteral("ShowAxes"), QStringLiteral("True")));
    ASSERT_TRUE(settings.WriteSetting(QStringLiteral("General"), QStringLiteral("AxesType"), QStringLiteral("0")));
    ASSERT_TRUE(settings.WriteSetting(QStringLiteral("General"), QStringLiteral("ShowGrid"), QStringLiteral("True")));
    makeFrame();
    ASSERT_EQ(frame->options.AxesType, 0);
    ASSERT_TRUE(frame->options.ShowGrid);
    const QStringList texts = entryTexts();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0], QStringLiteral("   Scalebar Left"));
    EXPECT_EQ(texts[3], QStringLiteral("* Axis+Grid"));
    EXPECT_EQ(frame->buttonImage(ToolbarId::Standard, QStringLiteral("ShowAxes")), QStringLiteral("ShowGrid"));
}

TEST_F(AxesMenu, ChoosingAnEntryShowsItInEveryWindow)
{
    makeFrame();
    frame->show();
    imagewindow::ImageWindow* first = openSlide("first.tif");
    imagewindow::ImageWindow* second = openSlide("second.tif");
    ASSERT_TRUE(first && second);

    // Hide the scale bar first through its button.
    ASSERT_TRUE(frame->options.ShowAxes);
    // The first choice below thus starts from a hidden display, which shows that choosing an entry
    // also turns the display on.
    click(ToolbarId::Standard, "ShowAxes");
    ASSERT_FALSE(frame->options.ShowAxes);
    ASSERT_FALSE(first->Pindric1->axesVisible());

    // Entries 3 and 4 set the grid off and on, while 1 and 2 leave it alone. After entry 4 the
    // grid is on and stays on through entries 2 and 1, until entry 3 turns it off again.
    struct Case {
        int entry;
        int16_t axesType;
        bool showGrid;
    };
    // Each choice shows the display it names, whatever was shown before.
    for (const Case& c : {Case{3, 0, false}, Case{4, 0, true}, Case{2, 2, true}, Case{1, 1, true}, Case{3, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "entry " << c.entry);
        // Entries are numbered from 1, the list of actions from 0.
        axesMenu()->actions().at(c.entry - 1)->trigger();
        EXPECT_EQ(frame->options.AxesType, c.axesType);
        EXPECT_EQ(frame->options.ShowGrid, c.showGrid);
        EXPECT_TRUE(frame->options.ShowAxes);
        EXPECT_TRUE(button(ToolbarId::Standard, "ShowAxes")->isChecked());
        EXPECT_TRUE(frame->menuItem(QStringLiteral("mnuViewAxes"))->isChecked());
        EXPECT_TRUE(entryTexts().at(c.entry - 1).startsWith(QStringLiteral("* ")));
        for (imagewindow::ImageWindow* window : {first, second}) {
            EXPECT_TRUE(window->Pindric1->axesVisible());
            EXPECT_EQ(window->Pindric1->AxesType(), c.axesType);
            EXPECT_EQ(window->Pindric1->GridVisible(), c.showGrid);
        }
    }
}

TEST_F(AxesMenu, OtherMenusChangeNothing)
{
    makeFrame();
    // A copy, not a reference, so it keeps the values from before the calls.
    const shell::MainOptions before = frame->options;
    frame->Toolbar1_ButtonMenuClick(QStringLiteral("IQ"), 1);
    // The menu has four entries, so 5 lies just past the last and 0 just before the first; the
    // call above uses the key of another button.
    frame->Toolbar1_ButtonMenuClick(QStringLiteral("ShowAxes"), 5);
    frame->Toolbar1_ButtonMenuClick(QStringLiteral("ShowAxes"), 0);
    EXPECT_EQ(frame->options.AxesType, before.AxesType);
    EXPECT_EQ(frame->options.ShowGrid, before.ShowGrid);
    EXPECT_EQ(frame->options.ShowAxes, before.ShowAxes);
}
