// File and Image menu commands: closing images (sparing those kept open), Keep Open, the
// recent-file entries and the toolbar-mode items.
#include <vector>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include "../FrameFixture.h"
#include "imagewindow/ImageWindow.h"
#include "shell/OpenRemoteDialog.h"
#include "shell/RecentFiles.h"

namespace {

// A film-strip tile that only records its text.
class RecordingTile : public shell::FilmStripItemApi {
public:
    void setDescriptionText(const QString& text) override { description = text; }
    void setPicture(const QImage&) override {}
    void SetProgress(int16_t) override {}
    void setTag(shell::ImageWindowApi* window) override { tagged = window; }
    shell::ImageWindowApi* tag() const override { return tagged; }

    // Public so that a test can compare the text directly. The tile does not own the window in
    // tagged.
    QString description;
    shell::ImageWindowApi* tagged = nullptr;
};

// Fusion adjustments that are loaded until they are unloaded.
class FakeAdjustWindows : public imagewindow::AdjustWindowsApi {
public:
    bool fuseLoaded() const override { return fuseIsLoaded; }
    void unloadFuse() override
    {
        // Clearing the flag makes fuseLoaded() answer false from now on, while the counter shows
        // whether a caller unloads again regardless.
        fuseIsLoaded = false;
        ++fuseUnloads;
    }
    bool qualityLoaded() const override { return qualityIsLoaded; }
    void unloadQuality() override { qualityIsLoaded = false; }

    bool fuseIsLoaded = true;
    int fuseUnloads = 0;
    bool qualityIsLoaded = true;
};

class FileCommandsTest : public fixture::FrameTest {
protected:
    // The enabling rules decide alone here, also for commands this build does not have yet.
    FileCommandsTest() { lockMissingCommands = false; }
    void SetUp() override
    {
        // The base set-up has to come first, then the frame. It is shown because the exit test
        // later takes an invisible frame as the sign that it closed.
        FrameTest::SetUp();
        makeFrame();
        frame->show();
    }

    // The image commands act on the active window, so a test with several slides picks its target
    // here and does not rely on the order of opening.
    void activate(imagewindow::ImageWindow* window) { frame->mdiArea()->setActiveSubWindow(window->subWindow()); }

    // Runs a menu command as a click would, but enables the item first, since a disabled QAction
    // ignores trigger(). A checkable item also flips its check mark before its handlers run. The
    // ASSERT leaves only this helper, so the calling test goes on after a missing item.
    void trigger(const QString& item)
    {
        QAction* action = frame->menuItem(item);
        ASSERT_NE(action, nullptr) << item.toStdString();
        action->setEnabled(true);
        action->trigger();
        settle();
    }

    // Lets closed windows finish their unload.
    static void settle()
    {
        // Handling one event can post another, so a single pass might stop before a closing window
        // is done.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Positions count from 1 in the store, but the menu items count from 0: mnuFileMRU_1 is the
    // entry stored as File2.
    QString recentFile(int position) const
    {
        return settings.ReadSetting(QStringLiteral("Recent Files"), QStringLiteral("File%1").arg(position));
    }

    // An image set naming one slide.
    QString writeImageSet(const std::string& name, const QString& slide)
    {
        // The slide's path goes into the XML as it is, so it must not contain characters such as &
        // or <.
        const auto path = env.path(name);
        const std::string xml = "<WMX Version=\"1.0\"><Image><URL>" + slide.toStdString() + "</URL></Image></WMX>";
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a QString.
        EXPECT_TRUE(fixture::writeFile(path, xml));
        return QString::fromStdString(path.string());
    }
};

TEST_F(FileCommandsTest, CloseAllImagesSparesTheWindowKeptOpen)
{
    auto* first = openSlide("a.tif");
    auto* kept = openSlide("b.tif");
    auto* third = openSlide("c.tif");
    ASSERT_TRUE(first && kept && third);
    // The slide in the middle is pinned, so sparing merely the first or the last window would not
    // pass.
    activate(kept);
    const QString caption = kept->Caption();
    trigger(QStringLiteral("mnuImagePinned"));

    trigger(QStringLiteral("mnuFileCloseAllImages"));

    const auto open = frame->loadedImageWindows();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open.front(), kept);
    EXPECT_TRUE(kept->Pinned);
    EXPECT_EQ(kept->Caption(), caption + QStringLiteral("*"));
}

TEST_F(FileCommandsTest, CloseAllImagesUnloadsTheFusionAdjustments)
{
    auto adjust = std::make_unique<FakeAdjustWindows>();
    // The frame takes ownership in the next line; this plain pointer stays usable for as long as
    // the frame keeps the object.
    FakeAdjustWindows* windows = adjust.get();
    frame->neighbours.adjust = std::move(adjust);

    // No slide is open here, so the unloading does not depend on there being a window to close.
    frame->closeAllImages();

    EXPECT_EQ(windows->fuseUnloads, 1);
    // The adjustments now report themselves as not loaded, so the second call must leave the count
    // at 1.
    frame->closeAllImages();
    EXPECT_EQ(windows->fuseUnloads, 1);
}

TEST_F(FileCommandsTest, KeepOpenMarksCaptionAndTileAndUndoesIt)
{
    auto* window = openSlide("slide.tif");
    ASSERT_NE(window, nullptr);
    activate(window);
    RecordingTile tile;
    // The window keeps a plain pointer to a tile on this test's stack, which is why it is taken
    // back at the end, before the tile goes out of scope.
    window->fsi = &tile;
    window->setCaption(QStringLiteral("slide.tif - Tessaron image"));
    QAction* keepOpen = frame->menuItem(QStringLiteral("mnuImagePinned"));
    ASSERT_NE(keepOpen, nullptr);

    trigger(QStringLiteral("mnuImagePinned"));
    EXPECT_TRUE(window->Pinned);
    EXPECT_TRUE(keepOpen->isChecked());
    EXPECT_EQ(window->Caption(), QStringLiteral("slide.tif - Tessaron image*"));
    EXPECT_EQ(tile.description, QStringLiteral("slide.tif - Tessaron image*"));

    // The same command undoes itself: the second run takes the asterisk off both the caption and
    // the tile.
    trigger(QStringLiteral("mnuImagePinned"));
    EXPECT_FALSE(window->Pinned);
    EXPECT_FALSE(keepOpen->isChecked());
    EXPECT_EQ(window->Caption(), QStringLiteral("slide.tif - Tessaron image"));
    EXPECT_EQ(tile.description, QStringLiteral("slide.tif - Tessaron image"));
    window->fsi = nullptr;
}

TEST_F(FileCommandsTest, UnpinningCutsTheCaptionAtItsFirstAsterisk)
{
    auto* window = openSlide("slide.tif");
    ASSERT_NE(window, nullptr);
    activate(window);
    // Pinned is set directly, so the caption gets no mark of its own and the command starts with
    // the undoing half.
    window->Pinned = true;
    window->setCaption(QStringLiteral("a*b*"));

    trigger(QStringLiteral("mnuImagePinned"));

    // The cut is at the first asterisk, not the last: "a*b*" becomes "a", not "a*b". A caption
    // with an asterisk of its own loses everything from there on.
    EXPECT_EQ(window->Caption(), QStringLiteral("a"));
}

TEST_F(FileCommandsTest, CloseImageClosesOnlyTheActiveWindow)
{
    auto* first = openSlide("a.tif");
    auto* second = openSlide("b.tif");
    ASSERT_TRUE(first && second);
    activate(first);

    trigger(QStringLiteral("mnuFileCloseImage"));

    const auto open = frame->loadedImageWindows();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open.front(), second);
}

TEST_F(FileCommandsTest, RecentSlideOpensMaximisedAndMovesToTheTop)
{
    const QString slide = writeSlide("recent.tif");
    frame->addToRecentFiles(slide);
    frame->addToRecentFiles(QStringLiteral("/nowhere/other.tif"));
    // Each addition goes on top, so the slide added first has moved down to File2, which is the
    // item mnuFileMRU_1.
    ASSERT_EQ(recentFile(1), QStringLiteral("/nowhere/other.tif"));
    QAction* second = frame->menuItem(QStringLiteral("mnuFileMRU_1"));
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->data().toString(), slide);

    trigger(QStringLiteral("mnuFileMRU_1"));

    const auto open = frame->loadedImageWindows();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_TRUE(open.front()->subWindow()->isMaximized());
    // The expected entry is the path the window itself holds, not the string that was added.
    EXPECT_EQ(recentFile(1), open.front()->ImagePath);
    // The other file slid down into the slide's former place, so the slide was moved and not
    // listed twice.
    EXPECT_EQ(recentFile(2), QStringLiteral("/nowhere/other.tif"));
}

TEST_F(FileCommandsTest, RecentImageSetInCapitalsIsReadAsAnImageSet)
{
    // The extension is in capitals on purpose: a comparison that minds case would take the set for
    // a slide.
    const QString set = writeImageSet("views.WMX", writeSlide("member.tif"));
    frame->addToRecentFiles(set);
    frame->addToRecentFiles(QStringLiteral("/nowhere/other.tif"));

    trigger(QStringLiteral("mnuFileMRU_1"));

    EXPECT_EQ(frame->loadedImageWindows().size(), 1u);
    // The set itself goes to the top, not the slide it names.
    EXPECT_EQ(recentFile(1), set);
    EXPECT_EQ(recentFile(2), QStringLiteral("/nowhere/other.tif"));
}

TEST_F(FileCommandsTest, UnreadableRecentImageSetLeavesTheList)
{
    const QString missing = QString::fromStdString(env.path("gone.wmx").string());
    frame->addToRecentFiles(missing);
    frame->addToRecentFiles(QStringLiteral("/nowhere/other.tif"));
    // Empties the record, so the one message counted below can only come from the command.
    dialogs.clear();

    trigger(QStringLiteral("mnuFileMRU_1"));

    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages().front().text,
              QStringLiteral("The WMX file could not be found.  Please check the file and path name."));
    EXPECT_EQ(recentFile(1), QStringLiteral("/nowhere/other.tif"));
    // The list stays exactly as it was: an entry that fails to open is neither moved to the top
    // nor removed.
    EXPECT_EQ(recentFile(2), missing);
    EXPECT_TRUE(frame->loadedImageWindows().empty());
}

TEST_F(FileCommandsTest, RecentSlideThatFailsLeavesTheList)
{
    const auto broken = env.path("broken.tif");
    // The file exists but holds no image, so the failure comes from reading it and not from a
    // missing path.
    ASSERT_TRUE(fixture::writeFile(broken, "not a slide"));
    const QString path = QString::fromStdString(broken.string());
    frame->addToRecentFiles(path);
    frame->addToRecentFiles(QStringLiteral("/nowhere/other.tif"));

    trigger(QStringLiteral("mnuFileMRU_1"));

    EXPECT_TRUE(frame->loadedImageWindows().empty());
    EXPECT_EQ(recentFile(1), QStringLiteral("/nowhere/other.tif"));
    EXPECT_EQ(recentFile(2), path);
}

TEST_F(FileCommandsTest, ToolbarModeItemsSwitchTheToolbar)
{
    // Mode 1 is the clinical toolbar and mode 0 the standard one; after each switch exactly one of
    // the two is hidden.
    trigger(QStringLiteral("mnuViewClinicalToolbar"));
    EXPECT_EQ(shell.ToolbarMode, 1);
    EXPECT_FALSE(frame->ToolbarClinical->isHidden());
    EXPECT_TRUE(frame->Toolbar1->isHidden());

    trigger(QStringLiteral("mnuViewStandardToolbar"));
    EXPECT_EQ(shell.ToolbarMode, 0);
    EXPECT_FALSE(frame->Toolbar1->isHidden());
    EXPECT_TRUE(frame->ToolbarClinical->isHidden());
}

TEST_F(FileCommandsTest, QualityItemCheckedUnloadsTheWindow)
{
    auto adjust = std::make_unique<FakeAdjustWindows>();
    FakeAdjustWindows* windows = adjust.get();
    frame->neighbours.adjust = std::move(adjust);
    auto* window = openSlide("slide.tif");
    ASSERT_NE(window, nullptr);
    activate(window);
    QAction* quality = frame->menuItem(QStringLiteral("mnuImageQuality"));
    ASSERT_NE(quality, nullptr);
    // QAction ignores setChecked() on an item that is not checkable, so this has to come first.
    quality->setCheckable(true);
    quality->setEnabled(true);
    quality->setChecked(true);

    trigger(QStringLiteral("mnuImageQuality"));

    EXPECT_FALSE(windows->qualityIsLoaded);
    EXPECT_FALSE(quality->isChecked());
}

TEST_F(FileCommandsTest, ExitClosesTheFrame)
{
    openSlide("slide.tif");

    trigger(QStringLiteral("mnuFileExit"));

    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(frame->loadedImageWindows().empty());
}

TEST_F(FileCommandsTest, ConnectWithoutABrowserSaysSoWithTheServersAddress)
{
    std::vector<QString> asked;
    // Stands in for the hand-over to the browser: it records the address, and its false means that
    // no browser started.
    frame->openDocument = [&asked](const QString& target) {
        asked.push_back(target);
        return false;
    };
    // The user types a server and a port and clicks Connect.
    dialogs.queueDialog([](QDialog& dialog) {
        // A cast to a reference throws if another dialog comes up, so the script cannot click in
        // the wrong one.
        auto& remote = dynamic_cast<shell::OpenRemoteDialog&>(dialog);
        // Typed keys are inserted into the text already there, so both fields are emptied first.
        remote.cmbServer->setEditText(QString());
        QTest::keyClicks(remote.cmbServer->lineEdit(), QStringLiteral("slides.example.org"));
        remote.txtPort->clear();
        QTest::keyClicks(remote.txtPort, QStringLiteral("8080"));
        QTest::mouseClick(remote.cmdConnect, Qt::LeftButton);
    });
    // The queued script plays while this call runs, so it must be queued beforehand.
    trigger(QStringLiteral("mnuFileOpenRemoteImage"));

    const QString address = QStringLiteral("http://slides.example.org:8080/");
    EXPECT_EQ(asked, std::vector<QString>{address});
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const ui::MessageBoxRequest& box = dialogs.messages()[0];
    EXPECT_TRUE(box.text.contains(QStringLiteral("no web browser could be started"))) << box.text.toStdString();
    // The address closes the message, so the user can still open it by hand.
    EXPECT_TRUE(box.text.endsWith(address)) << box.text.toStdString();
    EXPECT_EQ(box.icon, ui::MsgIcon::Information);

    // A browser that starts is all there is to it.
    frame->openDocument = [&asked](const QString& target) {
        asked.push_back(target);
        return true;
    };
    dialogs.queueDialog([](QDialog& dialog) {
        QTest::mouseClick(dynamic_cast<shell::OpenRemoteDialog&>(dialog).cmdConnect, Qt::LeftButton);
    });
    trigger(QStringLiteral("mnuFileOpenRemoteImage"));
    // One address for each Connect, two in all, while the message count stays at the one from the
    // first attempt.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

TEST_F(FileCommandsTest, RemoteServerDialogKeepsItsTextsAfterCancelAndReadsTheStoreAfterItsCloseBox)
{
    // Differs from the typed name, so the text seen later tells where the dialog took it from.
    settings.WriteSetting(QStringLiteral("General"), QStringLiteral("ServerName"), QStringLiteral("stored.example.org"));
    const auto server = [](QDialog& dialog) {
        return dynamic_cast<shell::OpenRemoteDialog&>(dialog).cmbServer->currentText();
    };
    QStringList seen;
    dialogs.queueDialog([&](QDialog& dialog) {
        auto& remote = dynamic_cast<shell::OpenRemoteDialog&>(dialog);
        // This text is typed but never confirmed with Connect.
        remote.cmbServer->setEditText(QStringLiteral("typed.example.org"));
        QTest::mouseClick(remote.cmdCancel, Qt::LeftButton);
    });
    trigger(QStringLiteral("mnuFileOpenRemoteImage"));
    // Cancel hid the dialog: it shows the typed text again. Its close box unloads it.
    dialogs.queueDialog([&](QDialog& dialog) {
        // Read before the dialog closes, while it still shows what the Cancel left behind.
        seen << server(dialog);
        dialog.close();
    });
    trigger(QStringLiteral("mnuFileOpenRemoteImage"));
    dialogs.queueDialog([&](QDialog& dialog) { seen << server(dialog); });
    trigger(QStringLiteral("mnuFileOpenRemoteImage"));
    // The second text also shows that Cancel did not write the typed name to the store; otherwise
    // it would turn up again here.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("typed.example.org"), QStringLiteral("stored.example.org")}));
}

} // namespace
