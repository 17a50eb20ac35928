// The frame's menu bar and its hidden tool menu `mnuPopup`. Every item is a QAction whose
// object name is the item's name; the command files connect their handlers to the items by that
// name once CreateMenus has run.
//
// A click on a checkable item does not change its check mark: as on the original forms, the
// handler reads the mark as it was and sets it itself. (Qt toggles a checkable action before it
// raises `triggered`; the first connection, made here, puts the mark back.)
#include "mainframe/MainFrame.h"

#include <QAction>
#include <QActionGroup>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "imagewindow/ImageWindow.h"

namespace mainframe {

namespace {

// Takes a modifier combination such as Ctrl+O as well as a plain key such as F11, which Qt
// converts to a combination without modifiers.
QKeySequence key(QKeyCombination combination) { return QKeySequence(combination); }

// An MDI child's own Close carries Ctrl+F4 too; File > Close Image keeps it, so the key is not
// ambiguous (and closes the image through the same closing sequence).
void releaseCloseShortcut(QMdiSubWindow* sub)
{
    // A subwindow can be without a system menu, and then there is no shortcut to release.
    if (!sub || !sub->systemMenu())
        return;
    const QKeySequence closeKey(Qt::CTRL | Qt::Key_F4);
    for (QAction* action : sub->systemMenu()->actions()) {
        QList<QKeySequence> shortcuts = action->shortcuts();
        // The list is written back only when Ctrl+F4 was in it. Other shortcuts of the action are
        // kept, and a second run on the same window changes nothing.
        if (shortcuts.removeAll(closeKey) > 0)
            action->setShortcuts(shortcuts);
    }
}

} // namespace

// Creates the item and files it in menuItems_ under its name, which is how menuItem and
// connectMenuCommands find it later. Names must therefore be unique across all menus. An empty
// shortcut leaves the item without a key.
QAction* MainFrame::addMenuItem(QMenu* menu, const QString& name, const QString& caption,
                                const QKeySequence& shortcut, bool checkable)
{
    QAction* item = menu->addAction(caption);
    item->setObjectName(name);
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    if (checkable) {
        item->setCheckable(true);
        // Qt calls slots in the order they were connected, so this one must come before any
        // command handler. A click on an unchecked item arrives here with true, the mark goes back
        // to false, and the handler then reads false. setChecked does not raise triggered, so this
        // does not call itself. A checkable item whose handler never sets the mark will seem not
        // to react to clicks.
        connect(item, &QAction::triggered, item, [item](bool checked) { item->setChecked(!checked); });
    }
    menuItems_.insert(name, item);
    return item;
}

// Must run once, before the command files connect their handlers, since these find the items by
// name. mdiArea_ has to exist by then too, or the Ctrl+F4 handling below is not connected.
void MainFrame::CreateMenus()
{
    QMenuBar* bar = menuBar();
    // Menu and menu action get the same object name. The action is also filed in menuItems_, so
    // that menuItem can show or hide a whole top menu, as the load does with mnuTesting, while
    // findChild still finds the QMenu by its type.
    auto topMenu = [&](const QString& name, const QString& caption) {
        QMenu* menu = bar->addMenu(caption);
        menu->setObjectName(name);
        menu->menuAction()->setObjectName(name);
        menuItems_.insert(name, menu->menuAction());
        return menu;
    };

    // File
    QMenu* file = topMenu(QStringLiteral("mnuFile"), tr("&File"));
    addMenuItem(file, QStringLiteral("mnuFileOpenLocalImage"), tr("&Open Image..."), key(Qt::CTRL | Qt::Key_O));
    file->addSeparator();
    addMenuItem(file, QStringLiteral("mnuFileOpenRemoteImage"), tr("Access &Remote Server..."),
                key(Qt::CTRL | Qt::Key_R));
    file->addSeparator();
    addMenuItem(file, QStringLiteral("mnuFileCloseImage"), tr("&Close Image"), key(Qt::CTRL | Qt::Key_F4));
    addMenuItem(file, QStringLiteral("mnuFileCloseAllImages"), tr("Close &All Images"));
    file->addSeparator();
    addMenuItem(file, QStringLiteral("mnuFileSaveSnapshot"), tr("&Save Snapshot..."));
    addMenuItem(file, QStringLiteral("mnuFileMailSnapshot"), tr("&Mail Snapshot..."));
    addMenuItem(file, QStringLiteral("mnuFileSaveView"), tr("Save Image &View(s)..."));
    file->addSeparator();
    // The names run from mnuFileMRU_0 to mnuFileMRU_8. mnuFileMRU() counts to the same nine, so
    // both loops have to change together.
    for (int i = 0; i < 9; ++i) {
        // Shown by UpdateRecentFilesMenu when there is a file to offer.
        QAction* mru = addMenuItem(file, QStringLiteral("mnuFileMRU_%1").arg(i), QStringLiteral("MRU"));
        mru->setVisible(false);
    }
    addMenuItem(file, QStringLiteral("mnuFileExit"), tr("E&xit"));

    // Edit
    QMenu* edit = topMenu(QStringLiteral("mnuEdit"), tr("&Edit"));
    addMenuItem(edit, QStringLiteral("mnuCopy"), tr("Copy"), key(Qt::CTRL | Qt::Key_C));

    // Image; its open event refreshes Fuse Images and False Color.
    QMenu* image = topMenu(QStringLiteral("mnuImage"), tr("&Image"));
    addMenuItem(image, QStringLiteral("mnuImageAdjustments"), tr("Adjustments..."), key(Qt::CTRL | Qt::Key_A));
    addMenuItem(image, QStringLiteral("mnuViewRotateWindow"), tr("Rotate Image"), key(Qt::CTRL | Qt::Key_E), true);
    addMenuItem(image, QStringLiteral("mnuImageInformation"), tr("Information..."));
    addMenuItem(image, QStringLiteral("mnuImageResolution"), tr("Resolution..."));
    addMenuItem(image, QStringLiteral("mnuImageFuseThis"), tr("Fuse Images"));
    addMenuItem(image, QStringLiteral("mnuImageFalseColor"), tr("False Color"), {}, true);
    addMenuItem(image, QStringLiteral("mnuImageQuality"), tr("Quality..."), key(Qt::CTRL | Qt::Key_Q), true);
    // Starts disabled; addMenuItem returns the new action, so this can be set in the same
    // statement.
    addMenuItem(image, QStringLiteral("mnuImagePinned"), tr("Keep Open"), key(Qt::CTRL | Qt::Key_K), true)
        ->setEnabled(false);
    addMenuItem(image, QStringLiteral("mnuImageGoto"), tr("Go To..."));
    // aboutToShow is raised each time before the menu opens, so the handler can set the items
    // before they are seen.
    connect(image, &QMenu::aboutToShow, this, &MainFrame::mnuImage_Click);

    // View
    QMenu* view = topMenu(QStringLiteral("mnuView"), tr("&View"));
    addMenuItem(view, QStringLiteral("mnuViewFullScreen"), tr("Full Screen"), key(Qt::Key_F11), true);
    view->addSeparator();
    // The empty braces give an empty key sequence, meaning no shortcut; they are there to reach
    // the checkable argument.
    addMenuItem(view, QStringLiteral("mnuViewAxes"), tr("Scalebar/Axes/Grid"), {}, true);
    addMenuItem(view, QStringLiteral("mnuViewZoom"), tr("Zoom Slider"), {}, true);
    addMenuItem(view, QStringLiteral("mnuViewThumbnail"), tr("Thumbnail"), key(Qt::CTRL | Qt::Key_T), true);
    addMenuItem(view, QStringLiteral("mnuViewLabelImage"), tr("Label Image"), {}, true);
    addMenuItem(view, QStringLiteral("mnuViewMagnifier"), tr("Magnifier"), {}, true);
    view->addSeparator();
    addMenuItem(view, QStringLiteral("mnuViewFilmstrip"), tr("Filmstrip"), {}, true);
    addMenuItem(view, QStringLiteral("mnuViewStatusBar"), tr("Status Bar"), {}, true);
    addMenuItem(view, QStringLiteral("mnuViewStandardToolbar"), tr("View Standard Toolbar"), {}, true);
    addMenuItem(view, QStringLiteral("mnuViewClinicalToolbar"), tr("View Clinical Toolbar"), {}, true);
    view->addSeparator();
    addMenuItem(view, QStringLiteral("mnuViewAnnotationsWindow"), tr("Annotations"), key(Qt::CTRL | Qt::Key_N),
                true);
    // The handlers of this item and the two link items below are connected by ConnectLinkCommands.
    addMenuItem(view, QStringLiteral("mnuViewLinkManager"), tr("Annotation Link Manager"), key(Qt::Key_F8), true);
    addMenuItem(view, QStringLiteral("mnuViewPrevLink"), tr("Previous Annotation Link"),
                key(Qt::SHIFT | Qt::Key_F7));
    addMenuItem(view, QStringLiteral("mnuViewNextLink"), tr("Next Annotation Link"), key(Qt::SHIFT | Qt::Key_F8));
    view->addSeparator();
    addMenuItem(view, QStringLiteral("mnuViewAlgorithmsWindow"), tr("Analysis"), key(Qt::CTRL | Qt::Key_G), true);
    addMenuItem(view, QStringLiteral("mnuViewTrackingWindow"), tr("Tracker"), {}, true);
    addMenuItem(view, QStringLiteral("mnuViewQmrWindow"), tr("Dravol"), key(Qt::CTRL | Qt::Key_D), true);
    addMenuItem(view, QStringLiteral("mnuView3dRevisitWindow"), tr("Ravindel Live"), {}, true);
    addMenuItem(view, QStringLiteral("mnuViewTDxWin"), tr("3DConnexion Navigator"), {}, true);
    view->addSeparator();
    addMenuItem(view, QStringLiteral("mnuViewNews"), tr("View News"), key(Qt::CTRL | Qt::Key_V), true);

    // Tools
    QMenu* tools = topMenu(QStringLiteral("mnuTools"), tr("&Tools"));
    addMenuItem(tools, QStringLiteral("mnuToolsOptions"), tr("Options..."), key(Qt::CTRL | Qt::Key_P));
    addMenuItem(tools, QStringLiteral("mnuToolsTuning"), tr("Advanced..."));
    addMenuItem(tools, QStringLiteral("mnuToolsLogging"), tr("Logging"), key(Qt::CTRL | Qt::Key_L), true);
    tools->addSeparator();
    addMenuItem(tools, QStringLiteral("mnuToolsManualSync"), tr("Manual Sync"), key(Qt::CTRL | Qt::Key_M), true);
    addMenuItem(tools, QStringLiteral("mnuToolsTandrel"), tr("Tandrel"), key(Qt::CTRL | Qt::Key_S), true);

    // Testing: shown by the load only for the /T switch.
    QMenu* testing = topMenu(QStringLiteral("mnuTesting"), tr("Testing"));
    addMenuItem(testing, QStringLiteral("mnuTestingTiming"), tr("Timing"), {}, true);
    // Hiding the menu's action takes the title off the menu bar. The load later sets it from
    // ShowTestingMenu.
    testing->menuAction()->setVisible(false);

    // Window, with the list of open image windows below its items.
    QMenu* window = topMenu(QStringLiteral("mnuWindow"), tr("Window"));
    addMenuItem(window, QStringLiteral("mnuWindowCascade"), tr("Cascade"));
    addMenuItem(window, QStringLiteral("mnuWindowTileHorizontal"), tr("Tile Horizontal"));
    addMenuItem(window, QStringLiteral("mnuWindowTileVertical"), tr("Tile Vertical"));
    // The window list is built anew just before each opening, so opening, closing or renaming an
    // image window needs no update of this menu.
    connect(window, &QMenu::aboutToShow, this, &MainFrame::rebuildWindowList);
    if (mdiArea_)
        connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this] {
            // Each activation goes through all subwindows, so a new one loses its Ctrl+F4 when it
            // is first activated. Windows already handled are left unchanged.
            for (QMdiSubWindow* sub : mdiArea_->subWindowList())
                releaseCloseShortcut(sub);
        });

    // Help
    QMenu* help = topMenu(QStringLiteral("mnuHelp"), tr("&Help"));
    addMenuItem(help, QStringLiteral("mnuHelpLucivueHelp"), tr("Lucivue Help..."), key(Qt::Key_F1));
    help->addSeparator();
    addMenuItem(help, QStringLiteral("mnuHelpSendFeedback"), tr("Send Feedback..."));
    help->addSeparator();
    addMenuItem(help, QStringLiteral("mnuHelpAboutLucivue"), tr("About Lucivue..."));

    // The tool menu, shown by the image windows as their context menu. Its function keys are
    // shown here; the image and annotation windows run the tools for them.
    mnuPopup = new QMenu(tr("Popup"), this);
    mnuPopup->setObjectName(QStringLiteral("mnuPopup"));
    mnuPopup->menuAction()->setObjectName(QStringLiteral("mnuPopup"));
    // The popup hangs on no menu bar, so topMenu is not used and its action is filed here by hand.
    menuItems_.insert(QStringLiteral("mnuPopup"), mnuPopup->menuAction());
    // One row of the tool menu. A shortcut of 0 means none, and designEnabled is the state the
    // item starts in. The captions are only marked for translation in the table; tr() in the loop
    // below translates them.
    struct Tool {
        const char* name;
        const char* caption;
        int shortcut;
        bool designEnabled;
    };
    // The order of the rows is the order in the menu. Only the last two tools start enabled; the
    // others wait until other code enables them.
    const Tool toolItems[] = {
        {"mnuPopupAutopan", QT_TR_NOOP("Autopan"), 0, false},
        {"mnuPopupPan", QT_TR_NOOP("Pan Tool"), 0, false},
        {"mnuPopupZoom", QT_TR_NOOP("Zoom Tool"), 0, false},
        {"mnuPopupPen", QT_TR_NOOP("Pen Tool"), Qt::Key_F2, false},
        {"mnuPopupNegativePen", QT_TR_NOOP("Negative Pen Tool"), Qt::Key_F3, false},
        {"mnuPopupRuler", QT_TR_NOOP("Ruler Tool"), Qt::Key_F4, false},
        {"mnuPopupRectangle", QT_TR_NOOP("Rectangle Tool"), Qt::Key_F5, false},
        {"mnuPopupEllipse", QT_TR_NOOP("Ellipse Tool"), Qt::Key_F6, false},
        {"mnuPopupArrow", QT_TR_NOOP("Arrow Tool"), Qt::Key_F7, false},
        {"mnuPopupReport", QT_TR_NOOP("Report Region Tool"), 0, true},
        {"mnuPopupExtract", QT_TR_NOOP("Extract Region Tool"), 0, true},
    };
    for (const Tool& tool : toolItems) {
        const QString name = QString::fromLatin1(tool.name);
        // Autopan starts automatic panning; it is no tool and never carries the check mark.
        const bool checkable = name != QLatin1String("mnuPopupAutopan");
        // The zero is tested first so that a tool without a key gets an empty sequence, which
        // addMenuItem then leaves out.
        QAction* item = addMenuItem(mnuPopup, name, tr(tool.caption),
                                    tool.shortcut ? QKeySequence(tool.shortcut) : QKeySequence(), checkable);
        item->setEnabled(tool.designEnabled);
        if (name == QLatin1String("mnuPopupAutopan"))
            mnuPopup->addSeparator();
    }
    // Pan is the tool marked at the start, although its item is still disabled. No action group
    // ties the tools together here, so marking another one does not clear this mark. The pointer
    // is used unchecked and relies on the mnuPopupPan row in the table.
    menuItems_.value(QStringLiteral("mnuPopupPan"))->setChecked(true);
}

// Gives null for a name that was never filed, including every name before CreateMenus has run.
QAction* MainFrame::menuItem(const QString& name) const { return menuItems_.value(name, nullptr); }

// The list has nine entries in index order, hidden items included; an entry is null if its item
// was not created.
QList<QAction*> MainFrame::mnuFileMRU() const
{
    QList<QAction*> items;
    for (int i = 0; i < 9; ++i)
        items.append(menuItem(QStringLiteral("mnuFileMRU_%1").arg(i)));
    return items;
}

// The Window menu lists the open image windows below its items, the active one checked.
void MainFrame::connectMenuCommands(std::initializer_list<MenuCommand> commands)
{
    // A name without an item is skipped silently, so a misspelt name shows only as a menu item
    // that does nothing. Calling this twice with the same command would connect the handler twice
    // and run it twice for each click.
    for (const MenuCommand& command : commands) {
        if (QAction* item = menuItem(QString::fromLatin1(command.item)))
            connect(item, &QAction::triggered, this, command.handler);
    }
}

// Removes the entries of the last run and adds one for each subwindow now open. windowListItems_
// holds just those entries and their separator, so Cascade and the two Tile items are never
// touched.
void MainFrame::rebuildWindowList()
{
    QMenu* window = findChild<QMenu*>(QStringLiteral("mnuWindow"));
    if (!window)
        return;
    for (QAction* item : windowListItems_) {
        window->removeAction(item);
        // Deletion waits for the event loop, so an action is not destroyed while one of its
        // signals may still be running.
        item->deleteLater();
    }
    // The old pointers must go before the early returns below, or the next run would use deleted
    // actions.
    windowListItems_.clear();
    if (!mdiArea_)
        return;
    // In creation order a window's number does not change when another window is activated;
    // closing an earlier window moves it up by one.
    const QList<QMdiSubWindow*> subs = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    // With no windows the separator is left out as well, so the menu does not end in a stray line.
    if (subs.isEmpty())
        return;
    windowListItems_.append(window->addSeparator());
    QMdiSubWindow* active = mdiArea_->activeSubWindow();
    int number = 0;
    for (QMdiSubWindow* sub : subs) {
        ++number;
        QString title = sub->windowTitle();
        // Qt reads a single "&" as the mark of an access key. Doubled, a title such as "A&B" shows
        // as it is written.
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // Windows 1 to 9 get their digit as access key. From 10 on there is none, since "&10"
        // would claim the 1 of the first window. The number goes in before the title, so a "%1"
        // within a title is not taken for a placeholder.
        QAction* item = window->addAction(number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(title)
                                                      : QStringLiteral("%1 %2").arg(number).arg(title));
        item->setCheckable(true);
        // With no active subwindow the pointer is null and no entry is checked.
        item->setChecked(sub == active);
        // The subwindow may be closed after the list was built. QPointer turns null when it is
        // deleted, and the click then does nothing.
        QPointer<QMdiSubWindow> target(sub);
        connect(item, &QAction::triggered, this, [this, target] {
            if (target && mdiArea_)
                mdiArea_->setActiveSubWindow(target);
        });
        // Remembered so that the next run can remove it.
        windowListItems_.append(item);
    }
}

} // namespace mainframe
