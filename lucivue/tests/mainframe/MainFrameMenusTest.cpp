// The frame's menus and toolbars: every item and button exists under its name with its caption,
// shortcut and tool tip; a click leaves the check marks to the commands; toolbar buttons keep
// their own pressed states per toolbar and run the menu item of the same meaning.
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QTest>

#include "../FrameFixture.h"

namespace {

using mainframe::ToolbarId;

// One expected menu item. The menu column gives the menu that holds the item and cannot be derived
// from the name: mnuViewRotateWindow, for instance, sits in mnuImage.
struct ItemRow {
    const char* name;
    const char* menu;
    const char* caption;
    const char* shortcut; // portable text, empty for none
    bool checkable;
};

// Captions are compared character by character, so the & that marks the access key and the
// trailing dots count. The recent-file entries and the mnuTesting menu itself are not listed;
// DesignTimeStatesBeforeTheLoad checks those.
const ItemRow kItems[] = {
    {"mnuFileOpenLocalImage", "mnuFile", "&Open Image...", "Ctrl+O", false},
    {"mnuFileOpenRemoteImage", "mnuFile", "Access &Remote Server...", "Ctrl+R", false},
    {"mnuFileCloseImage", "mnuFile", "&Close Image", "Ctrl+F4", false},
    {"mnuFileCloseAllImages", "mnuFile", "Close &All Images", "", false},
    {"mnuFileSaveSnapshot", "mnuFile", "&Save Snapshot...", "", false},
    {"mnuFileMailSnapshot", "mnuFile", "&Mail Snapshot...", "", false},
    {"mnuFileSaveView", "mnuFile", "Save Image &View(s)...", "", false},
    {"mnuFileExit", "mnuFile", "E&xit", "", false},
    {"mnuCopy", "mnuEdit", "Copy", "Ctrl+C", false},
    {"mnuImageAdjustments", "mnuImage", "Adjustments...", "Ctrl+A", false},
    {"mnuViewRotateWindow", "mnuImage", "Rotate Image", "Ctrl+E", true},
    {"mnuImageInformation", "mnuImage", "Information...", "", false},
    {"mnuImageResolution", "mnuImage", "Resolution...", "", false},
    {"mnuImageFuseThis", "mnuImage", "Fuse Images", "", false},
    {"mnuImageFalseColor", "mnuImage", "False Color", "", true},
    {"mnuImageQuality", "mnuImage", "Quality...", "Ctrl+Q", true},
    {"mnuImagePinned", "mnuImage", "Keep Open", "Ctrl+K", true},
    {"mnuImageGoto", "mnuImage", "Go To...", "", false},
    {"mnuViewFullScreen", "mnuView", "Full Screen", "F11", true},
    {"mnuViewAxes", "mnuView", "Scalebar/Axes/Grid", "", true},
    {"mnuViewZoom", "mnuView", "Zoom Slider", "", true},
    {"mnuViewThumbnail", "mnuView", "Thumbnail", "Ctrl+T", true},
    {"mnuViewLabelImage", "mnuView", "Label Image", "", true},
    {"mnuViewMagnifier", "mnuView", "Magnifier", "", true},
    {"mnuViewFilmstrip", "mnuView", "Filmstrip", "", true},
    {"mnuViewStatusBar", "mnuView", "Status Bar", "", true},
    {"mnuViewStandardToolbar", "mnuView", "View Standard Toolbar", "", true},
    {"mnuViewClinicalToolbar", "mnuView", "View Clinical Toolbar", "", true},
    {"mnuViewAnnotationsWindow", "mnuView", "Annotations", "Ctrl+N", true},
    {"mnuViewLinkManager", "mnuView", "Annotation Link Manager", "F8", true},
    {"mnuViewPrevLink", "mnuView", "Previous Annotation Link", "Shift+F7", false},
    {"mnuViewNextLink", "mnuView", "Next Annotation Link", "Shift+F8", false},
    {"mnuViewAlgorithmsWindow", "mnuView", "Analysis", "Ctrl+G", true},
    {"mnuViewTrackingWindow", "mnuView", "Tracker", "", true},
    {"mnuViewQmrWindow", "mnuView", "Dravol", "Ctrl+D", true},
    {"mnuView3dRevisitWindow", "mnuView", "Ravindel Live", "", true},
    {"mnuViewTDxWin", "mnuView", "3DConnexion Navigator", "", true},
    {"mnuViewNews", "mnuView", "View News", "Ctrl+V", true},
    {"mnuToolsOptions", "mnuTools", "Options...", "Ctrl+P", false},
    {"mnuToolsTuning", "mnuTools", "Advanced...", "", false},
    {"mnuToolsLogging", "mnuTools", "Logging", "Ctrl+L", true},
    {"mnuToolsManualSync", "mnuTools", "Manual Sync", "Ctrl+M", true},
    {"mnuToolsTandrel", "mnuTools", "Tandrel", "Ctrl+S", true},
    {"mnuTestingTiming", "mnuTesting", "Timing", "", true},
    {"mnuWindowCascade", "mnuWindow", "Cascade", "", false},
    {"mnuWindowTileHorizontal", "mnuWindow", "Tile Horizontal", "", false},
    {"mnuWindowTileVertical", "mnuWindow", "Tile Vertical", "", false},
    {"mnuHelpLucivueHelp", "mnuHelp", "Lucivue Help...", "F1", false},
    {"mnuHelpSendFeedback", "mnuHelp", "Send Feedback...", "", false},
    {"mnuHelpAboutLucivue", "mnuHelp", "About Lucivue...", "", false},
    {"mnuPopupAutopan", "mnuPopup", "Autopan", "", false},
    {"mnuPopupPan", "mnuPopup", "Pan Tool", "", true},
    {"mnuPopupZoom", "mnuPopup", "Zoom Tool", "", true},
    {"mnuPopupPen", "mnuPopup", "Pen Tool", "F2", true},
    {"mnuPopupNegativePen", "mnuPopup", "Negative Pen Tool", "F3", true},
    {"mnuPopupRuler", "mnuPopup", "Ruler Tool", "F4", true},
    {"mnuPopupRectangle", "mnuPopup", "Rectangle Tool", "F5", true},
    {"mnuPopupEllipse", "mnuPopup", "Ellipse Tool", "F6", true},
    {"mnuPopupArrow", "mnuPopup", "Arrow Tool", "F7", true},
    {"mnuPopupReport", "mnuPopup", "Report Region Tool", "", true},
    {"mnuPopupExtract", "mnuPopup", "Extract Region Tool", "", true},
};

// One expected button of the standard toolbar. The tool tip and the checkable flag are compared on
// that toolbar only; for the clinical one the row just says whether the key is there.
struct ButtonRow {
    const char* key;
    const char* toolTip;
    bool clinical; // the key is on the clinical toolbar too
    bool checkable;
};

// The order of the rows matters: ToolbarsHoldTheirButtonsInOrder builds the expected key sequence
// from it. Separators are left out here and put in by that test.
const ButtonRow kStandardButtons[] = {
    {"OpenLocal", "Open Image", false, false},
    {"CloseImage", "Close Image", false, false},
    {"Snapshot", "Snapshot", false, false},
    {"MailSnapshot", "Mail Snapshot", false, false},
    {"SaveView", "Save Image View(s)", false, false},
    {"Adjust", "Image Adjustments", false, false},
    {"Information", "Image Information", false, false},
    {"Back", "Go back to previous view", false, false},
    {"Forward", "Go forward to next view", false, false},
    {"Manual Synchronize", "Manual Synchronize", true, true},
    {"Smart Synchronize", "Smart Synchronize", true, true},
    {"ShowAxes", "Show/Hide Scalebar/Axes/Grid", false, true},
    {"ShowZoom", "Show/Hide Zoom Slider", false, true},
    {"LabelImage", "Show/Hide Label Image", false, true},
    {"Thumbnail", "Show/Hide Thumbnail", false, true},
    {"Magnifier", "Show/Hide Magnifier", false, true},
    {"FullScreen", "Toggle Full-Screen Mode", false, true},
    {"Annotations", "Annotations Window", true, true},
    {"LinkManager", "Annotation Link Manager", false, true},
    {"LinkPrev", "Previous Annotation Link", false, false},
    {"LinkNext", "Next Annotation Link", false, false},
    {"Pan", "Pan Navigation", true, true},
    {"Zoom", "Zoom Navigation", false, true},
    {"ExtractRegion", "Extract Region", true, true},
    {"Pen", "Pen Tool - F2", true, true},
    {"NegativePen", "Negative Pen Tool - F3", false, true},
    {"Ruler", "Ruler Tool - F4", true, true},
    {"Rectangle", "Rectangle Tool - F5", true, true},
    {"Ellipse", "Ellipse Tool - F6", false, true},
    {"Arrow", "Arrow Tool - F7", true, true},
    {"Report", "Report Region Tool", true, true},
    {"ICM", "Image Color Management", false, true},
    {"IQ", "Image Quality Enhancement", true, true},
    {"Help", "Lucivue Help", true, false},
};

// Helpers that look up items and buttons by name on the fixture's frame. They use the frame
// pointer directly, so makeFrame() has to be called before any of them.
class MainFrameMenus : public fixture::FrameTest {
protected:
    // The enabling rules decide alone here, also for commands this build does not have yet.
    MainFrameMenus() { lockMissingCommands = false; }
    // Gives null for a name that the frame does not know, so tests check the result before using
    // it.
    QAction* item(const char* name) const { return frame->menuItem(QString::fromLatin1(name)); }
    QAction* button(ToolbarId toolbar, const char* key) const
    {
        return frame->toolbarButton(toolbar, QString::fromLatin1(key));
    }
    // A button that is missing counts as not pressed. A false result therefore does not prove that
    // the button is there.
    bool pressed(ToolbarId toolbar, const char* key) const
    {
        const QAction* action = button(toolbar, key);
        return action && action->isChecked();
    }
    // The button keys of a toolbar in order, separators included.
    static QStringList keys(const QToolBar* bar)
    {
        // Each action's object name is its key, for separators as well, so the list shows order
        // and grouping together.
        QStringList result;
        for (const QAction* action : bar->actions())
            result << action->objectName();
        return result;
    }
};

TEST_F(MainFrameMenus, EveryItemExistsWithItsCaptionShortcutAndMenu)
{
    makeFrame(false);
    for (const ItemRow& row : kItems) {
        // Adds the item's name to every failure in this pass, since the checks below do not name
        // it themselves.
        SCOPED_TRACE(row.name);
        QAction* action = item(row.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->objectName(), QString::fromLatin1(row.name));
        EXPECT_EQ(action->text(), QString::fromLatin1(row.caption));
        // An empty text parses to an empty key sequence, which equals that of an action without a
        // shortcut. One comparison thus covers both kinds of row.
        EXPECT_EQ(action->shortcut(), QKeySequence::fromString(QString::fromLatin1(row.shortcut)));
        EXPECT_EQ(action->isCheckable(), row.checkable);
        // The search goes by object name through all levels below the frame, so it also finds
        // menus that are not on the menu bar, such as mnuPopup.
        const auto* menu = frame->findChild<QMenu*>(QString::fromLatin1(row.menu));
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->actions().contains(action));
    }
    // The tool menu is the view's context menu, not part of the menu bar.
    ASSERT_NE(frame->mnuPopup, nullptr);
    // The menu is compared by its menuAction(), because that is the entry a menu bar would hold
    // for it.
    EXPECT_EQ(frame->mnuPopup->title(), QStringLiteral("Popup"));
    EXPECT_FALSE(frame->menuBar()->actions().contains(frame->mnuPopup->menuAction()));
    // An unknown name has to give null, not some other item.
    EXPECT_EQ(item("mnuNoSuchItem"), nullptr);
}

TEST_F(MainFrameMenus, DesignTimeStatesBeforeTheLoad)
{
    makeFrame(false);
    // The recent-file entries wait, hidden, for the recent-files list.
    const QList<QAction*> mru = frame->mnuFileMRU();
    // The ASSERT comes first because the loop and the check on the position of Exit use the
    // indexes 0 to 8.
    ASSERT_EQ(mru.size(), 9);
    for (int i = 0; i < 9; ++i) {
        ASSERT_NE(mru[i], nullptr);
        // The index is part of the name: the entries run from mnuFileMRU_0 to mnuFileMRU_8.
        EXPECT_EQ(mru[i]->objectName(), QStringLiteral("mnuFileMRU_%1").arg(i));
        EXPECT_EQ(mru[i]->text(), QStringLiteral("MRU"));
        EXPECT_FALSE(mru[i]->isVisible());
    }
    // File: recent files directly before Exit.
    const QList<QAction*> file = frame->findChild<QMenu*>(QStringLiteral("mnuFile"))->actions();
    // Exit comes right after the last entry, so recent files that become visible later appear
    // above it.
    EXPECT_EQ(file.indexOf(item("mnuFileExit")), file.indexOf(mru[8]) + 1);

    // This is a whole menu, yet it is found by the same lookup as the items. It stays hidden in a
    // frame that has not been loaded.
    ASSERT_NE(item("mnuTesting"), nullptr);
    EXPECT_FALSE(item("mnuTesting")->isVisible());

    // These act on an image, and none is open in a frame that has only just been built. The report
    // and extract tools below are the exception and start enabled.
    for (const char* name : {"mnuPopupAutopan", "mnuPopupPan", "mnuPopupZoom", "mnuPopupPen", "mnuPopupNegativePen",
                             "mnuPopupRuler", "mnuPopupRectangle", "mnuPopupEllipse", "mnuPopupArrow",
                             "mnuImagePinned"})
        EXPECT_FALSE(item(name)->isEnabled()) << name;
    EXPECT_TRUE(item("mnuPopupReport")->isEnabled());
    EXPECT_TRUE(item("mnuPopupExtract")->isEnabled());
    // The item is checked although it is disabled: the current tool and its availability are
    // separate states. Menu and both toolbars have to agree on Pan from the start.
    EXPECT_TRUE(item("mnuPopupPan")->isChecked());
    EXPECT_TRUE(pressed(ToolbarId::Standard, "Pan"));
    EXPECT_TRUE(pressed(ToolbarId::Clinical, "Pan"));
}

TEST_F(MainFrameMenus, ToolbarsHoldTheirButtonsInOrder)
{
    makeFrame(false);
    ASSERT_NE(frame->Toolbar1, nullptr);
    ASSERT_NE(frame->ToolbarClinical, nullptr);
    EXPECT_EQ(frame->Toolbar1->objectName(), QStringLiteral("Toolbar1"));
    EXPECT_EQ(frame->ToolbarClinical->objectName(), QStringLiteral("ToolbarClinical"));

    // Collects the keys in table order while each button is checked, as the base for the expected
    // sequence below.
    QStringList standard;
    for (const ButtonRow& row : kStandardButtons) {
        SCOPED_TRACE(row.key);
        standard << QString::fromLatin1(row.key);
        QAction* action = button(ToolbarId::Standard, row.key);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->toolTip(), QString::fromLatin1(row.toolTip));
        EXPECT_EQ(action->isCheckable(), row.checkable);
        // Compared as a yes or no for both directions: a key missing from the clinical toolbar
        // fails, and so does one that is there but not marked in the table.
        EXPECT_EQ(button(ToolbarId::Clinical, row.key) != nullptr, row.clinical);
    }
    // Separators keep their keys.
    standard.insert(standard.indexOf(QStringLiteral("Back")), QStringLiteral("Sep1"));
    // Each separator goes in front of the button that follows it. The position is looked up anew
    // every time, so the entries inserted before do not shift it. From left to right the result is
    // Sep1, Sep2, Sep4, Sep3; the numbers do not follow the order.
    standard.insert(standard.indexOf(QStringLiteral("Annotations")), QStringLiteral("Sep2"));
    standard.insert(standard.indexOf(QStringLiteral("Pan")), QStringLiteral("Sep4"));
    standard.insert(standard.indexOf(QStringLiteral("ICM")), QStringLiteral("Sep3"));
    EXPECT_EQ(keys(frame->Toolbar1), standard);
    // The clinical order is written out because it cannot be taken from the standard one by
    // leaving keys out: ExtractRegion stands before Pan here and after it there.
    EXPECT_EQ(keys(frame->ToolbarClinical),
              (QStringList{"Manual Synchronize", "Smart Synchronize", "Sep2", "Annotations", "ExtractRegion", "Pan",
                           "Pen", "Ruler", "Rectangle", "Arrow", "Report", "Sep3", "IQ", "Help"}));
    // The clinical toolbar has a tool tip of its own for this key, so the text in the table does
    // not apply to it.
    EXPECT_EQ(button(ToolbarId::Clinical, "Annotations")->toolTip(), QStringLiteral("AnnotationsWIndow"));

    // Design-time pictures and the drop-down menus.
    EXPECT_EQ(frame->buttonImage(ToolbarId::Standard, QStringLiteral("ShowAxes")), QStringLiteral("ShowScalebarL"));
    EXPECT_EQ(frame->buttonImage(ToolbarId::Standard, QStringLiteral("ICM")), QStringLiteral("ICMLit"));
    EXPECT_EQ(frame->buttonImage(ToolbarId::Clinical, QStringLiteral("IQ")), QStringLiteral("IQ_white"));
    // The menu pointer is checked first, since the next line goes through it.
    ASSERT_NE(button(ToolbarId::Standard, "ShowAxes")->menu(), nullptr);
    EXPECT_EQ(button(ToolbarId::Standard, "ShowAxes")->menu()->actions().size(), 4);
    ASSERT_NE(button(ToolbarId::Standard, "IQ")->menu(), nullptr);
    ASSERT_NE(button(ToolbarId::Clinical, "IQ")->menu(), nullptr);
    EXPECT_EQ(button(ToolbarId::Clinical, "IQ")->menu()->actions().size(), 4);

    // A sample of the picture keys. Some of them, such as ICMSlash, are not on any button at the
    // start and are needed only when a button's picture changes, so a gap would not show up in the
    // checks above.
    for (const char* imageKey : {"FullScreen", "OpenRemote", "Manual Synchronize", "check", "Ruler2", "Markup",
                                 "NegativePen1", "3dRevisit", "Analyze2", "MoveAll", "ICMDim", "ICMSlash",
                                 "IQ_white", "ShowGrid", "ShowScalebarR"}) {
        EXPECT_TRUE(frame->itToolbar1.contains(QString::fromLatin1(imageKey))) << imageKey;
        // value() gives a null icon for an unknown key, and a picture that failed to load would be
        // null too, so the key alone is not enough.
        EXPECT_FALSE(frame->itToolbar1.value(QString::fromLatin1(imageKey)).isNull()) << imageKey;
    }
    // Switches from ICMLit to ICMSlash and reads the key back, which shows that buttonImage()
    // follows later changes and does not just repeat the design-time value.
    frame->setButtonImage(ToolbarId::Standard, QStringLiteral("ICM"), QStringLiteral("ICMSlash"));
    EXPECT_EQ(frame->buttonImage(ToolbarId::Standard, QStringLiteral("ICM")), QStringLiteral("ICMSlash"));

    for (QLabel* banner : {frame->pic2S, frame->pic2Sclinical}) {
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(banner->toolTip(), QStringLiteral("Start Sharing Today (it's FREE)"));
    }
    // Each banner has to sit on its own toolbar, so that it is shown and hidden along with it.
    EXPECT_EQ(frame->pic2S->parent(), frame->Toolbar1);
    EXPECT_EQ(frame->pic2Sclinical->parent(), frame->ToolbarClinical);
}

TEST_F(MainFrameMenus, PressedStatesArePerToolbarAndToolsExcludeEachOther)
{
    makeFrame(false);
    // Zoom exists only on the standard toolbar: the clinical toolbar keeps Pan pressed.
    frame->setButtonPressed(QStringLiteral("Zoom"), true);
    // setButtonPressed() takes no toolbar: it acts wherever the key exists. Here that is the
    // standard toolbar alone, where Zoom releases Pan.
    EXPECT_TRUE(pressed(ToolbarId::Standard, "Zoom"));
    EXPECT_FALSE(pressed(ToolbarId::Standard, "Pan"));
    EXPECT_TRUE(pressed(ToolbarId::Clinical, "Pan"));

    // Ruler is on both toolbars, so it releases a different button on each: Zoom on the standard
    // one and Pan on the clinical one.
    frame->setButtonPressed(QStringLiteral("Ruler"), true);
    EXPECT_TRUE(pressed(ToolbarId::Standard, "Ruler"));
    EXPECT_FALSE(pressed(ToolbarId::Standard, "Zoom"));
    EXPECT_TRUE(pressed(ToolbarId::Clinical, "Ruler"));
    EXPECT_FALSE(pressed(ToolbarId::Clinical, "Pan"));

    // Toggle buttons outside the tool group are independent.
    frame->setButtonPressed(QStringLiteral("Thumbnail"), true);
    frame->setButtonPressed(QStringLiteral("Annotations"), true);
    // Pressing Thumbnail and Annotations must not release the current tool, as pressing another
    // tool would.
    EXPECT_TRUE(pressed(ToolbarId::Standard, "Ruler"));
    EXPECT_TRUE(pressed(ToolbarId::Clinical, "Annotations"));
    // A toggle button can be released directly, and the release reaches both toolbars just as the
    // press did.
    frame->setButtonPressed(QStringLiteral("Annotations"), false);
    EXPECT_FALSE(pressed(ToolbarId::Standard, "Annotations"));
    EXPECT_FALSE(pressed(ToolbarId::Clinical, "Annotations"));

    // Enabling works by key as well and covers both toolbars in one call.
    frame->setButtonEnabled(QStringLiteral("Pen"), false);
    EXPECT_FALSE(button(ToolbarId::Standard, "Pen")->isEnabled());
    EXPECT_FALSE(button(ToolbarId::Clinical, "Pen")->isEnabled());
    // Unknown keys are ignored.
    frame->setButtonPressed(QStringLiteral("NoSuchKey"), true);
    // Nothing is checked after these two calls; it is enough that they return without touching a
    // button that does not exist.
    frame->setButtonEnabled(QStringLiteral("NoSuchKey"), false);
}

TEST_F(MainFrameMenus, AClickLeavesTheCheckMarkToTheCommand)
{
    makeFrame(false);
    // Keep Open without an image window: its command has nothing to act on.
    QAction* keepOpen = item("mnuImagePinned");
    // The item starts disabled, and trigger() does nothing on a disabled action, so the handler
    // below would never run.
    keepOpen->setEnabled(true);
    std::vector<bool> seen;
    // Records the check mark as a command sees it while it handles the click, which is the moment
    // that matters here.
    QObject::connect(keepOpen, &QAction::triggered, frame.get(), [&] { seen.push_back(keepOpen->isChecked()); });
    keepOpen->trigger();
    keepOpen->setChecked(true);
    keepOpen->trigger();
    // A plain checkable QAction flips before it emits triggered, so the two clicks would record
    // true and then false. Here the first click finds the item still unchecked, the test checks
    // it, and the second click finds it checked.
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    // The second click has not cleared the mark either: only setChecked() changed it.
    EXPECT_TRUE(keepOpen->isChecked());
}

TEST_F(MainFrameMenus, ButtonsRunTheirMenuItemOrAnnounceTheirKey)
{
    makeFrame(false);
    // One button to press and the menu item that has to run for it. The sample takes keys from
    // both toolbars, tools as well as view toggles.
    struct Click {
        ToolbarId toolbar;
        const char* key;
        const char* item; // nullptr: announced through buttonClicked
    };
    const Click clicks[] = {
        {ToolbarId::Clinical, "Pan", "mnuPopupPan"},
        {ToolbarId::Standard, "Ellipse", "mnuPopupEllipse"},
        {ToolbarId::Standard, "Thumbnail", "mnuViewThumbnail"},
        {ToolbarId::Clinical, "Annotations", "mnuViewAnnotationsWindow"},
        {ToolbarId::Standard, "LinkNext", "mnuViewNextLink"},
        {ToolbarId::Standard, "MyPluginKey", nullptr},
    };
    std::vector<std::pair<ToolbarId, QString>> announced;
    // Every announcement is recorded with its toolbar, so a button that both runs its item and
    // announces its key is caught too.
    QObject::connect(frame.get(), &mainframe::MainFrame::buttonClicked, frame.get(),
                     [&](ToolbarId toolbar, const QString& key) { announced.emplace_back(toolbar, key); });
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.key);
        // Counts for this button only; the variable is new on each pass, and so is the connection
        // that uses it.
        int runs = 0;
        QMetaObject::Connection connection;
        if (click.item) {
            QAction* target = item(click.item);
            // Several of these items are disabled while no image is open, and a disabled item
            // would not run when the button passes the click on.
            target->setEnabled(true);
            connection = QObject::connect(target, &QAction::triggered, frame.get(), [&runs] { ++runs; });
        }
        announced.clear();
        QAction* action = button(click.toolbar, click.key);
        // Only MyPluginKey is not there yet. It is added the way a plug-in's button is, with a
        // caption and the key of a picture that already exists.
        if (!action)
            action = frame->addToolbarButton(click.toolbar, QString::fromLatin1(click.key), QStringLiteral("Plug-in"),
                                             QStringLiteral("Markup"));
        ASSERT_NE(action, nullptr);
        action->setEnabled(true);
        action->trigger();
        if (click.item) {
            // Exactly one run: the click must be neither lost nor passed on twice, and a button
            // with an item stays unannounced.
            EXPECT_EQ(runs, 1);
            EXPECT_TRUE(announced.empty());
            // The handler refers to this pass's runs, which ends with the loop body. If it stayed
            // connected, a later run of the same item would write to a variable that is gone.
            QObject::disconnect(connection);
        } else {
            ASSERT_EQ(announced.size(), 1u);
            // The toolbar comes along with the key because the same key can exist on both
            // toolbars.
            EXPECT_EQ(announced[0].first, click.toolbar);
            EXPECT_EQ(announced[0].second, QString::fromLatin1(click.key));
        }
    }

    // The frame's own commands without a menu item are not announced.
    for (const auto& [toolbar, key] : {std::pair{ToolbarId::Standard, "Back"},
                                       std::pair{ToolbarId::Clinical, "Smart Synchronize"},
                                       std::pair{ToolbarId::Standard, "IQ"}}) {
        announced.clear();
        QAction* action = button(toolbar, key);
        ASSERT_NE(action, nullptr) << key;
        // Enabled by hand, because a disabled button would stay silent and the check for no
        // announcement would pass without proving anything.
        action->setEnabled(true);
        action->trigger();
        EXPECT_TRUE(announced.empty()) << key;
    }

    // A plug-in button with a built-in key runs the built-in command.
    int zooms = 0;
    item("mnuPopupZoom")->setEnabled(true);
    QObject::connect(item("mnuPopupZoom"), &QAction::triggered, frame.get(), [&zooms] { ++zooms; });
    // Emptied only once, before both of the remaining clicks, so that the final count covers the
    // two together.
    announced.clear();
    // The clinical toolbar has no Zoom button of its own, so this one is new there. Its key alone
    // ties it to mnuPopupZoom; the caption and picture play no part.
    QAction* plugin = frame->addToolbarButton(ToolbarId::Clinical, QStringLiteral("Zoom"), QStringLiteral("Plug-in"),
                                              QStringLiteral("Markup"));
    ASSERT_NE(plugin, nullptr);
    plugin->trigger();
    EXPECT_EQ(zooms, 1);
    QAction* own = frame->addToolbarButton(ToolbarId::Standard, QStringLiteral("MyPlugin"), QStringLiteral("Mine"),
                                           QStringLiteral("Markup"));
    own->trigger();
    // Both buttons have been pressed by now, but there is a single entry. The Zoom button ran its
    // menu item and was not announced.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].second, QStringLiteral("MyPlugin"));
}

TEST_F(MainFrameMenus, WindowMenuListsTheOpenImages)
{
    makeFrame();
    frame->show();
    shell::OpenImageRequest first;
    // Two different files are used, so that each request opens a window of its own.
    first.imagePath = writeSlide("first.tif");
    shell::OpenImageRequest second;
    second.imagePath = writeSlide("second.tif");
    ASSERT_NE(frame->OpenImageWindow(first), nullptr);
    ASSERT_NE(frame->OpenImageWindow(second), nullptr);

    auto* window = frame->findChild<QMenu*>(QStringLiteral("mnuWindow"));
    ASSERT_NE(window, nullptr);
    for (int round = 0; round < 2; ++round) { // rebuilt, not appended, on each opening
        // Stands in for the user opening the menu: the list of windows is built in answer to this
        // signal, so it would be out of date without it.
        emit window->aboutToShow();
        int listed = 0;
        int checked = 0;
        for (const QAction* action : window->actions()) {
            // The entries for windows begin with an access key, while the fixed ones, such as
            // Cascade and Tile Vertical, have none. This is how the two kinds are told apart.
            if (action->text().startsWith(QLatin1Char('&'))) {
                ++listed;
                checked += action->isChecked() ? 1 : 0;
            }
        }
        // In the second round an appended list would give 4 here. Exactly one entry is checked, as
        // only one window can be the active one.
        EXPECT_EQ(listed, 2);
        EXPECT_EQ(checked, 1);
    }
}

TEST_F(MainFrameMenus, ShortcutsReachTheirItemsFromAnImageWindow)
{
    makeFrame();
    frame->show();
    // Two windows are open, so any Close shortcut that the child windows bring along is present
    // more than once.
    for (const char* name : {"first.tif", "second.tif"}) {
        shell::OpenImageRequest request;
        request.imagePath = writeSlide(name);
        ASSERT_NE(frame->OpenImageWindow(request), nullptr);
    }
    // Qt matches shortcuts against the active window, so the frame is made active and the events
    // for that are handled before a key is sent.
    QApplication::setActiveWindow(frame.get());
    QCoreApplication::processEvents();
    int closes = 0;
    int copies = 0;
    QObject::connect(item("mnuFileCloseImage"), &QAction::triggered, frame.get(), [&closes] { ++closes; });
    QObject::connect(item("mnuCopy"), &QAction::triggered, frame.get(), [&copies] { ++copies; });
    // Keys go to the widget that has the focus, as they would from a keyboard; the frame itself is
    // used when nothing has the focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : frame.get();
    QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
    // The MDI child's own Close must not make Ctrl+F4 ambiguous.
    QTest::keyClick(target, Qt::Key_F4, Qt::ControlModifier);
    // When two enabled shortcuts share a key, Qt reports it as ambiguous and triggers neither
    // action, so a clash would leave a count at 0. A value of 1 shows that the frame's item alone
    // answered.
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(closes, 1);
}

} // namespace
