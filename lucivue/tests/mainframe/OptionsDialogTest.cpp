// The Options dialog, driven through Tools > Options on a real frame with a generated slide.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QFileInfo>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "mainframe/NewsWindow.h"
#include "mainframe/OptionsDialog.h"
#include "tests/FrameFixture.h"
#include "tests/WindowLooks.h"
#include "testing/LoopbackServer.h"

namespace {

using mainframe::OptionsDialog;

// Types into a field as a user does: focus, select all, type, then Tab out of it.
void typeInto(QLineEdit* field, const QString& text)
{
    // Qt gives a widget the keyboard focus only inside the active window, so the field's window is
    // activated first. Without it the field might never gain the focus, and then could not lose it
    // at the Tab either.
    QApplication::setActiveWindow(field->window());
    field->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    // Selecting the old text makes the first key replace it. Otherwise the new text would be added
    // to what the box already shows.
    field->selectAll();
    QTest::keyClicks(field, text);
    // The dialog checks, corrects or refuses an entry when its field loses the focus, so this Tab
    // is what sets those checks going.
    QTest::keyClick(field, Qt::Key_Tab);
    QCoreApplication::processEvents();
}

// Presses a button with a real mouse event. Events are handled before it, so that a page just
// switched to is laid out before the point is worked out from the button's size, and after it, so
// that the caller sees the outcome.
void click(QAbstractButton* button)
{
    QCoreApplication::processEvents();
    // On the box itself: a check box takes clicks on its box and caption only.
    const QPoint at = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)
                          ? QPoint(6, button->height() / 2)
                          : button->rect().center();
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

// Adds to the frame fixture the two moves these tests share: running the dialog from its menu item
// with a scripted user, and ending and rebuilding the frame so that only stored settings carry
// over.
class OptionsDialogTest : public fixture::FrameTest {
protected:
    // Tools > Options with `handler` playing the user.
    void runOptions(const std::function<void(OptionsDialog&)>& handler)
    {
        // The script is queued before the menu item is triggered, because the dialog holds up
        // trigger() until it is left. The handler is captured by reference, which holds only as
        // long as the script runs before runOptions returns.
        dialogs.queueDialog([&handler](QDialog& d) {
            auto* dialog = dynamic_cast<OptionsDialog*>(&d);
            // A failed ASSERT leaves just the lambda or function it stands in. Here it skips the
            // handler, and in runOptions it ends the call, but the test that called it goes on.
            ASSERT_NE(dialog, nullptr);
            handler(*dialog);
        });
        QAction* item = frame->menuItem(QStringLiteral("mnuToolsOptions"));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled());
        // Callers read the frame's options right after runOptions, so every handler has to end by
        // leaving the dialog through a button, a key or close().
        item->trigger();
    }

    // Closing the frame saves its options, and destroying it drops the copy in memory. What the
    // new frame then shows has made the trip through the settings.
    void restartFrame()
    {
        frame->close();
        frame.reset();
        makeFrame();
    }
};

// Both frames load their options before either changes one. A frame that wrote back all its
// options on exit would put its older mail server over the newer one, so each exit may store just
// what that frame itself changed.
TEST_F(OptionsDialogTest, AMailServerSetInAnotherInstanceOutlivesThisOnesExit)
{
    makeFrame();
    // A second instance, started with /M: its own state and store object over the same file.
    shell::ShellState otherShell;
    // State and settings are declared before the frame that is handed them, so they are destroyed
    // after it. The cipher and the scripted dialogs are the fixture's own, shared by both frames.
    shell::Settings otherSettings;
    mainframe::MainFrame other(mainframe::MainFrame::Services{otherShell, otherSettings, cipher, dialogs});
    other.Load();
    dialogs.queueDialog([](QDialog& d) {
        // The cast to a reference throws std::bad_cast if another dialog comes up, where
        // runOptions uses the pointer form and an ASSERT.
        auto& dialog = dynamic_cast<OptionsDialog&>(d);
        dialog.tabOptions->setCurrentIndex(OptionsDialog::SmtpServer);
        typeInto(dialog.txtSMTPServerName, QStringLiteral("mail.example"));
        typeInto(dialog.txtSMTPServerMailAddress, QStringLiteral("carol@mail.example"));
        click(dialog.cmdOK);
    });
    other.menuItem(QStringLiteral("mnuToolsOptions"))->trigger();
    const QString smtp = QStringLiteral("SMTPServer");
    // Read through the fixture's settings object, not through the one that wrote the value, so the
    // change must already be visible across the two objects.
    EXPECT_EQ(settings.ReadSetting(smtp, QStringLiteral("SMTPServerName")), QStringLiteral("mail.example"));

    // The first instance, which never saw the change, exits later; then the second.
    frame->options.ShowGrid = true;
    // ShowGrid was changed in memory just before, which gives this exit something of its own to
    // save beside the mail server it must leave alone.
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(settings.ReadSetting(smtp, QStringLiteral("SMTPServerName")), QStringLiteral("mail.example"));
    EXPECT_EQ(settings.ReadSetting(smtp, QStringLiteral("SMTPServerMailAddress")), QStringLiteral("carol@mail.example"));
    // The same rule the other way round: the second frame still holds the ShowGrid it loaded at
    // its start and must not store it over the first one's True.
    EXPECT_TRUE(other.close());
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("General"), QStringLiteral("ShowGrid")), QStringLiteral("True"));

    frame.reset();
    makeFrame();
    EXPECT_EQ(frame->options.SMTPServerName, QStringLiteral("mail.example"));
    EXPECT_TRUE(frame->options.ShowGrid);
}

TEST_F(OptionsDialogTest, EveryPageIsReachedByItsOwnTabAndShowsItsContentWhole)
{
    makeFrame();
    runOptions([](OptionsDialog& d) {
        // The room the tabs need is the sum of their widths plus what the dialog adds around the
        // bar. With tabs of 900 in all, a dialog 1000 wide and a bar 980 wide, that is 900 + 20 =
        // 920, which is compared with the screen's usable width.
        QTabBar* bar = d.tabOptions->tabBar();
        int row = 0;
        for (int i = 0; i < d.tabOptions->count(); ++i)
            row += bar->tabRect(i).width();
        // Where the row of tabs fits the screen no tab hides behind scroll arrows; only a
        // narrower screen scrolls them.
        const bool rowFits = row + (d.width() - bar->width()) <= d.screen()->availableGeometry().width();
        EXPECT_EQ(d.tabOptions->usesScrollButtons(), !rowFits) << row;
        // A row that scrolls has the screen's whole width to scroll in.
        if (!rowFits) {
            // The frame geometry counts the window's borders too, and up to 8 pixels less than the
            // usable width is accepted.
            EXPECT_GE(d.frameGeometry().width(), d.screen()->availableGeometry().width() - 8) << d.width();
        }
        for (int i = 0; i < d.tabOptions->count(); ++i) {
            if (rowFits) {
                EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << d.tabOptions->tabText(i).toStdString();
            }
            d.tabOptions->setCurrentIndex(i);
            // The page just chosen is laid out and then painted by the grab below, whose picture
            // is thrown away. The captions are measured after that, on final sizes.
            QApplication::processEvents();
            (void)d.grab();
            fixture::expectWholeCaptions(d, "options " + d.tabOptions->tabText(i).toStdString());
        }
        // The bar's corner is mapped into the dialog's coordinates, so this compares the bar as a
        // whole with the dialog, where the check in the loop compares single tabs with the bar.
        EXPECT_TRUE(QRect(QPoint(0, 0), d.size()).contains(QRect(bar->mapTo(&d, QPoint(0, 0)), bar->size())));
        fixture::expectInsideScreen(d, "options");
        click(d.cmdCancel);
    });
}

// Follows each value along its whole way: typed in the dialog, taken into the frame's options by
// OK, handed to the image already open, and read back by a new frame.
TEST_F(OptionsDialogTest, OkAppliesToTheOpenImageAndSurvivesARestart)
{
    makeFrame();
    frame->show();
    imagewindow::ImageWindow* window = openSlide("a.tif");
    ASSERT_NE(window, nullptr);
    // Prefetching has to be on at the start, since the click further down toggles the box. If it
    // were off, the click would turn it on and the later checks would mean the reverse.
    ASSERT_TRUE(window->control().Prefetch());

    runOptions([](OptionsDialog& d) {
        EXPECT_EQ(d.tabOptions->count(), OptionsDialog::kTabCount);
        EXPECT_EQ(d.tabOptions->tabText(9), QStringLiteral("Kestrane"));
        EXPECT_FALSE(d.cmdApply->isEnabled());
        d.tabOptions->setCurrentIndex(OptionsDialog::Annotations);
        typeInto(d.TextFRWidth, QStringLiteral("1,000")); // a group separator is accepted
        EXPECT_EQ(d.TextFRWidth->text(), QStringLiteral("1000"));
        // Apply was disabled when the dialog opened, so it is the edited width that enabled it.
        EXPECT_TRUE(d.cmdApply->isEnabled());
        d.tabOptions->setCurrentIndex(OptionsDialog::General);
        typeInto(d.txtMagnifierMag, QStringLiteral("3"));
        typeInto(d.txtMaximumMag, QStringLiteral("400"));
        d.tabOptions->setCurrentIndex(OptionsDialog::Performance);
        click(d.chkPrefetching);
        d.tabOptions->setCurrentIndex(OptionsDialog::Navigation);
        d.sldScrollSpeed->setFocus();
        QTest::keyClick(d.sldScrollSpeed, Qt::Key_Right);
        click(d.cmdOK);
    });

    EXPECT_EQ(frame->options.AnnotationFRWidth, 1000);
    EXPECT_FLOAT_EQ(frame->options.MagnifierMag, 3.0f);
    EXPECT_EQ(frame->options.MaximumMag, 400);
    EXPECT_FALSE(frame->options.Prefetching);
    EXPECT_EQ(frame->options.ScrollSpeed, 5);
    // The open image follows at once.
    EXPECT_FALSE(window->control().Prefetch());
    EXPECT_FLOAT_EQ(window->control().FixedRegionWidth(), 1000.0f);
    EXPECT_FLOAT_EQ(window->control().MagnifierMag(), 3.0f);
    // The option is a percentage and the control takes a factor: 400 / 100 = 4.0.
    EXPECT_DOUBLE_EQ(window->control().MaxZoom(), 4.0);

    restartFrame();
    EXPECT_EQ(frame->options.AnnotationFRWidth, 1000);
    EXPECT_FLOAT_EQ(frame->options.MagnifierMag, 3.0f);
    EXPECT_EQ(frame->options.MaximumMag, 400);
    EXPECT_FALSE(frame->options.Prefetching);
    EXPECT_EQ(frame->options.ScrollSpeed, 5);
}

TEST_F(OptionsDialogTest, CancelChangesNothingAndPutsBackTheLiveTrackingOptions)
{
    makeFrame();
    // A copy, not a reference. A reference would follow the frame's options and the comparisons
    // below would hold whatever the dialog did.
    const shell::MainOptions before = frame->options;
    runOptions([](OptionsDialog& d) {
        d.tabOptions->setCurrentIndex(OptionsDialog::Tracking);
        click(d.chkTrackMap); // changes the setting at once
        d.tabOptions->setCurrentIndex(OptionsDialog::General);
        typeInto(d.txtInitialMag, QStringLiteral("50"));
        click(d.cmdCancel);
    });
    // The click had already changed this value in the frame, so Cancel must actively restore it.
    // InitialMag waits for OK and merely has to be left alone.
    EXPECT_EQ(frame->options.MapDisplayed, before.MapDisplayed);
    EXPECT_EQ(frame->options.InitialMag, before.InitialMag);
    // A restart shows that the cancelled value did not reach the stored settings either.
    restartFrame();
    EXPECT_EQ(frame->options.InitialMag, before.InitialMag);
}

// Esc leaves the dialog as Cancel does, putting back what changed at once; the close box
// leaves it without putting anything back.
TEST_F(OptionsDialogTest, EscPutsBackTheLiveTrackingOptionsTheCloseBoxDoesNot)
{
    const struct {
        bool esc;
        bool restored;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        makeFrame();
        // Read anew in each round, since the first round's frame saved its options on closing and
        // the second one starts from those.
        const bool before = frame->options.MapDisplayed;
        bool closed = false;
        runOptions([&](OptionsDialog& d) {
            d.tabOptions->setCurrentIndex(OptionsDialog::Tracking);
            click(d.chkTrackMap); // changes the setting at once
            if (c.esc)
                QTest::keyClick(d.chkTrackMap, Qt::Key_Escape);
            else
                d.close();
            QCoreApplication::processEvents();
            closed = !d.isVisible();
            // If the dialog ignored the key or close(), OK ends it here. The test then fails on
            // the flag instead of waiting for a dialog nobody leaves.
            if (!closed)
                click(d.cmdOK);
        });
        EXPECT_TRUE(closed) << "esc " << c.esc;
        // The box was toggled once in both rounds. Esc must give back the old value, while after
        // close() the opposite of it stays.
        EXPECT_EQ(frame->options.MapDisplayed, c.restored ? before : !before) << "esc " << c.esc;
        frame->close();
        frame.reset();
    }
}

TEST_F(OptionsDialogTest, FieldChecksWhenTheyLoseTheFocus)
{
    makeFrame();
    runOptions([this](OptionsDialog& d) {
        // Magnifications out of range are corrected without a message, and not always to the
        // nearest limit: -5 becomes 0, but 25000 becomes 100. The maximum is held between 100 and
        // 20000, so 50 gives 100 and 30000 gives 20000.
        const struct {
            QLineEdit* field;
            const char* typed;
            const char* shown;
        } corrected[] = {
            {d.txtInitialMag, "-5", "0"},     {d.txtInitialMag, "25000", "100"},
            {d.txtMaximumMag, "50", "100"},   {d.txtMaximumMag, "30000", "20000"},
            {d.TextRRHeight, "1,200", "1200"},
        };
        for (const auto& c : corrected) {
            typeInto(c.field, QString::fromLatin1(c.typed));
            EXPECT_EQ(c.field->text(), QString::fromLatin1(c.shown)) << c.typed;
        }
        EXPECT_TRUE(dialogs.messages().empty());

        // Size boxes: the range message, and the value in use is put back.
        for (const char* typed : {"10.5", "0", "abc", "10000000"}) {
            // Emptied before each entry, so that a count of one means one message for this entry
            // and not a leftover of the last.
            dialogs.clear();
            // Each text fails in its own way: 10.5 is not whole, 0 lies below the range, abc is no
            // number, and 10000000 is one above the upper limit of 9999999.
            typeInto(d.TextFRHeight, QString::fromLatin1(typed));
            ASSERT_EQ(dialogs.messages().size(), 1u) << typed;
            EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Please enter a number between 1 and 9999999"));
            EXPECT_EQ(d.TextFRHeight->text(), QStringLiteral("480")) << typed;
            // The Tab had moved the focus on, so the refusal must also bring it back to the box
            // that needs correcting.
            EXPECT_EQ(QApplication::focusWidget(), d.TextFRHeight) << typed;
        }
        // As a whole number of days: .5 is 0 (halves to even).
        for (const char* typed : {"0", "8", ".5"}) {
            dialogs.clear();
            typeInto(d.txtFrequency, QString::fromLatin1(typed));
            ASSERT_EQ(dialogs.messages().size(), 1u) << typed;
            EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Please enter a number between 1 and 7"));
        }
        dialogs.clear();
        typeInto(d.txtFrequency, QStringLiteral("3"));
        EXPECT_TRUE(dialogs.messages().empty());
        click(d.cmdOK);
    });
    // The accepted report height is stored without its separator, while the annotation height
    // keeps 480 after four refused entries.
    EXPECT_EQ(frame->options.ReportRegionHeight, 1200);
    EXPECT_EQ(frame->options.AnnotationFRHeight, 480);
    EXPECT_EQ(frame->newsSettings().Frequency(), 3);
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("News"), QStringLiteral("Frequency")), QStringLiteral("3"));
}

TEST_F(OptionsDialogTest, LabelsAreEnabledWithTheirBoxes)
{
    makeFrame();
    runOptions([](OptionsDialog& d) {
        // The labels are looked up by their text, as the group of size labels is by the title of
        // its box. A changed caption would therefore empty these lists.
        QList<QLabel*> gammaLabels;
        for (QLabel* label : d.findChildren<QLabel*>())
            if (label->text().startsWith(QLatin1String("Default Gamma File Location")))
                gammaLabels << label;
        // The count matters beyond the layout: on an empty list expectEnabled would loop zero
        // times and pass without checking a label.
        ASSERT_EQ(gammaLabels.size(), 2);
        QList<QLabel*> sizeLabels;
        for (QGroupBox* box : d.findChildren<QGroupBox*>())
            if (box->title() == QLatin1String("Fixed Region Size"))
                sizeLabels = box->findChildren<QLabel*>();
        ASSERT_EQ(sizeLabels.size(), 4);
        const auto expectEnabled = [](const QList<QLabel*>& labels, bool on, const char* what) {
            for (const QLabel* label : labels)
                EXPECT_EQ(label->isEnabled(), on) << what << ": " << label->text().toStdString();
        };

        d.tabOptions->setCurrentIndex(OptionsDialog::General);
        expectEnabled(gammaLabels, false, "at opening");
        click(d.chkDefaultGammaFile);
        expectEnabled(gammaLabels, true, "checked");
        click(d.chkDefaultGammaFile);
        expectEnabled(gammaLabels, false, "unchecked");

        d.tabOptions->setCurrentIndex(OptionsDialog::ReportImage);
        expectEnabled(sizeLabels, true, "option 2 at opening");
        // The page opens with option 2, and the size fields belong to the even options. The order
        // 1, 0, 3, 2 therefore switches them off, on, off and on, so each click has a change to
        // show.
        for (int option : {1, 0, 3, 2}) {
            click(d.ReportRegionOption[size_t(option)]);
            expectEnabled(sizeLabels, option % 2 == 0, "option chosen");
            EXPECT_EQ(d.TextRRWidth->isEnabled(), option % 2 == 0) << option;
        }
        click(d.cmdCancel);
    });
}

TEST_F(OptionsDialogTest, OkStoresAtOnceAndRefusesAMarkupFolderThatCannotBeMade)
{
    makeFrame();
    // A plain file takes the place of the parent folder, so no folder can be made below it. The
    // temporary stream closes the file at the end of its statement.
    const auto blocker = env.path("blocker");
    std::ofstream(blocker) << "x";
    const QString impossible = QString::fromStdString((blocker / "markup").string());
    const QString usable = QString::fromStdString(env.path("new/markup").string());
    runOptions([&](OptionsDialog& d) {
        d.tabOptions->setCurrentIndex(OptionsDialog::General);
        typeInto(d.txtMaximumMag, QStringLiteral("800"));
        // Typed without a closing Tab, so the field still has the focus when OK is clicked, as
        // when a user goes straight from typing to the button.
        d.txtMarkupImageLocation->setFocus();
        d.txtMarkupImageLocation->selectAll();
        QTest::keyClicks(d.txtMarkupImageLocation, impossible);
        click(d.cmdOK);
        // Still open, nothing taken, and told why.
        EXPECT_NE(d.result(), QDialog::Accepted);
        // The magnification was valid by itself, yet it must not be taken while the folder is
        // refused: OK applies the whole dialog or none of it.
        EXPECT_NE(frame->options.MaximumMag, 800);
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_TRUE(dialogs.messages().back().text.contains(impossible)) << dialogs.messages().back().text.toStdString();
        d.txtMarkupImageLocation->selectAll();
        QTest::keyClicks(d.txtMarkupImageLocation, usable);
        click(d.cmdOK);
    });
    EXPECT_EQ(frame->options.MarkupImagePath, usable);
    EXPECT_TRUE(QFileInfo(usable).isDir());
    // On disk while the program still runs.
    const shell::Settings fresh;
    // A settings object created just now has nothing cached from the fixture's one, so the values
    // must already have been stored.
    EXPECT_EQ(fresh.ReadSetting(QStringLiteral("General"), QStringLiteral("MaximumMag"), QString()), QStringLiteral("800"));
    EXPECT_EQ(fresh.ReadSetting(QStringLiteral("General"), QStringLiteral("MarkupImagePath"), QString()), usable);
}

TEST(OptionsDialogConversions, ResolutionAndMagnification)
{
    const struct {
        float resolution;
        int16_t magnification;
    } cases[] = {{0.25f, 40}, {0.24f, 40}, {0.5f, 20}, {0.3f, 33}, {2.5f, 4}, {0.0f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(OptionsDialog::ResolutionToMagnification(c.resolution), c.magnification) << c.resolution;
    EXPECT_FLOAT_EQ(OptionsDialog::MagnificationToResolution(40), 0.25f);
    EXPECT_FLOAT_EQ(OptionsDialog::MagnificationToResolution(0), 0.0f);
}

TEST_F(OptionsDialogTest, SyncListWithNeitherSettingShowsNothingAndKeepsBoth)
{
    // Written before the frame is made, because the frame takes its options from the settings when
    // it loads.
    settings.WriteBoolean(QStringLiteral("General"), QStringLiteral("SyncPan"), false);
    settings.WriteBoolean(QStringLiteral("General"), QStringLiteral("SyncZoom"), false);
    makeFrame();
    runOptions([](OptionsDialog& d) {
        // An index of -1 means that no entry is chosen. OK must then leave both settings false and
        // not treat the missing choice as one of the entries.
        EXPECT_EQ(d.cmbSyncType->currentIndex(), -1);
        click(d.cmdOK);
    });
    EXPECT_FALSE(frame->options.SyncPan);
    EXPECT_FALSE(frame->options.SyncZoom);
}

// The proxy of the environment stands for the desktop's proxy settings.
class ScopedProxy {
public:
    // A null value removes the variable for the life of the object. The old value is copied into a
    // string because the pointer from getenv may no longer be valid after setenv.
    explicit ScopedProxy(const char* value)
    {
        if (const char* old = std::getenv("http_proxy"))
            old_ = old;
        // The upper-case form is removed as well, so that it cannot supply a proxy where the test
        // means to have another or none.
        unsetenv("HTTP_PROXY");
        if (value)
            setenv("http_proxy", value, 1);
        else
            unsetenv("http_proxy");
    }
    ~ScopedProxy()
    {
        // An empty string stands for a variable that was not set. One that was set but empty also
        // ends up unset.
        if (old_.empty())
            unsetenv("http_proxy");
        else
            setenv("http_proxy", old_.c_str(), 1);
    }

private:
    std::string old_;
};

TEST_F(OptionsDialogTest, ProxyPageAndPasswordsStoredEnciphered)
{
    // Set before the frame and the dialog exist and kept to the end of the test, so that each
    // dialog opened here finds the same proxy.
    ScopedProxy proxy("http://proxy.example:3128");
    makeFrame();
    runOptions([this](OptionsDialog& d) {
        d.tabOptions->setCurrentIndex(OptionsDialog::HttpProxy);
        // The scheme is dropped, and host and port stay together until the box is ticked. Then
        // they are split at the colon into proxy.example and 3128.
        EXPECT_EQ(d.windowsProxy(), QStringLiteral("proxy.example:3128"));
        EXPECT_TRUE(d.chkProxyServerUseWindows->isEnabled());
        EXPECT_FALSE(d.LabelNoWinProxy->isVisible());
        EXPECT_EQ(d.txtProxyServerPassword->echoMode(), QLineEdit::Password);
        // Nothing stored: the environment's proxy is in use, its boxes locked.
        EXPECT_TRUE(d.chkProxyServerUseWindows->isChecked());
        EXPECT_FALSE(d.txtProxyServerName->isEnabled());
        click(d.chkProxyServerUseWindows);
        EXPECT_TRUE(d.txtProxyServerName->isEnabled());
        dialogs.clear();

        // A name typed while the port is empty brings the port 80.
        d.txtProxyServerPort->clear();
        d.txtProxyServerName->clear();
        typeInto(d.txtProxyServerName, QStringLiteral("cache"));
        EXPECT_EQ(d.txtProxyServerPort->text(), QStringLiteral("80"));
        // A port that is no number greater than zero is refused with the warning.
        typeInto(d.txtProxyServerPort, QStringLiteral("0"));
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Must be a numeric value greater than zero."));
        EXPECT_EQ(QApplication::focusWidget(), d.txtProxyServerPort);
        // A valid port goes in before the test moves on, so that no further refusal adds to the
        // messages counted below.
        typeInto(d.txtProxyServerPort, QStringLiteral("8080"));

        // Using the environment's proxy splits it into name and port and locks both boxes.
        dialogs.clear();
        click(d.chkProxyServerUseWindows);
        EXPECT_EQ(d.txtProxyServerName->text(), QStringLiteral("proxy.example"));
        EXPECT_EQ(d.txtProxyServerPort->text(), QStringLiteral("3128"));
        EXPECT_FALSE(d.txtProxyServerName->isEnabled());
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text,
                  QStringLiteral("Be sure to enter your User Id and Password for the Proxy server"));
        typeInto(d.txtProxyServerUserId, QStringLiteral("bob"));
        typeInto(d.txtProxyServerPassword, QStringLiteral("hunter2"));

        d.tabOptions->setCurrentIndex(OptionsDialog::SmtpServer);
        // The port is emptied so that the server name brings its default of 25. Ticking SSL then
        // turns 25 into 465, and unticking it turns 465 back into 25.
        d.txtSMTPServerPort->clear();
        typeInto(d.txtSMTPServerName, QStringLiteral("mail.example"));
        EXPECT_EQ(d.txtSMTPServerPort->text(), QStringLiteral("25"));
        click(d.chkSMTPServerUseSSL);
        EXPECT_EQ(d.txtSMTPServerPort->text(), QStringLiteral("465"));
        click(d.chkSMTPServerUseSSL);
        EXPECT_EQ(d.txtSMTPServerPort->text(), QStringLiteral("25"));
        typeInto(d.txtSMTPServerUserid, QStringLiteral("carol"));
        typeInto(d.txtSMTPServerPassword, QStringLiteral("s3cret!"));
        typeInto(d.txtSMTPServerMailAddress, QStringLiteral("carol@mail.example"));
        click(d.cmdOK);
    });
    EXPECT_EQ(frame->options.ProxyServerName, QStringLiteral("proxy.example"));
    EXPECT_EQ(frame->options.ProxyServerPort, 3128);
    EXPECT_TRUE(frame->options.ProxyServerUseWindows);
    // The options in memory hold the password in the clear; it is the stored form that must be
    // enciphered.
    EXPECT_EQ(frame->options.ProxyServerPassword, QStringLiteral("hunter2"));

    frame->close();
    // No password is stored as typed, in any file the program keeps.
    std::string stored;
    // All files below the test's root are joined into one string, so a password would be found in
    // whichever file it was written to.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(env.root())) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path());
        stored.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(stored.find("hunter2"), std::string::npos);
    EXPECT_EQ(stored.find("s3cret!"), std::string::npos);
    // Guards the two checks above: had the scan read no settings at all, they would pass on an
    // empty string. The server name is stored as typed and so must turn up.
    EXPECT_NE(stored.find("mail.example"), std::string::npos);

    frame.reset();
    makeFrame();
    EXPECT_EQ(frame->options.ProxyServerPassword, QStringLiteral("hunter2"));
    EXPECT_EQ(frame->options.SMTPServerUserid, QStringLiteral("carol"));
    // The address is kept: it is the sender of mailed snapshots.
    EXPECT_EQ(frame->options.SMTPServerMailAddress, QStringLiteral("carol@mail.example"));
    runOptions([](OptionsDialog& d) {
        // The new frame has only the enciphered form to start from, so the typed text here proves
        // that it can be deciphered again.
        EXPECT_EQ(d.txtSMTPServerPassword->text(), QStringLiteral("s3cret!"));
        EXPECT_EQ(d.txtSMTPServerMailAddress->text(), QStringLiteral("carol@mail.example"));
        click(d.cmdCancel);
    });
}

TEST_F(OptionsDialogTest, WithoutAProxyInTheEnvironmentItCannotBeChosen)
{
    ScopedProxy none(nullptr);
    // The stored choice says to use the environment's proxy although there is none. The dialog
    // must show it as off, and OK must then replace it in the options.
    settings.WriteBoolean(QStringLiteral("ProxyServer"), QStringLiteral("ProxyServerUseWindows"), true);
    makeFrame();
    runOptions([](OptionsDialog& d) {
        EXPECT_FALSE(d.chkProxyServerUseWindows->isEnabled());
        EXPECT_FALSE(d.chkProxyServerUseWindows->isChecked());
        // The proxy page is not the current one here, so isVisible() would be false in any case.
        // isHidden() looks at the label's own state.
        EXPECT_FALSE(d.LabelNoWinProxy->isHidden());
        click(d.cmdOK);
    });
    EXPECT_FALSE(frame->options.ProxyServerUseWindows);
}

// A mail server that takes one message and records the conversation.
void smtpPeer(fixture::LoopbackConnection& c)
{
    // In SMTP the server speaks first, and the client waits for this 220 before it sends a
    // command.
    c.write("220 fake ESMTP\r\n");
    while (auto line = c.readLine(5000)) {
        const std::string upper = line->substr(0, 4);
        // The hyphen after 250 announces a further line, and the space marks the last one. No AUTH
        // is offered in the reply.
        if (upper == "EHLO" || upper == "HELO")
            c.write("250-fake\r\n250 OK\r\n");
        else if (upper == "MAIL" || upper == "RCPT")
            c.write("250 OK\r\n");
        else if (upper == "DATA") {
            c.write("354 go on\r\n");
            // The text of a message ends with a line holding a single dot. It is read as one
            // block, so its lines are not taken for commands.
            if (!c.readUntil("\r\n.\r\n", 5000))
                return;
            c.write("250 queued\r\n");
        } else if (upper == "QUIT") {
            c.write("221 bye\r\n");
            return;
        } else
            c.write("502 no\r\n");
    }
}

TEST_F(OptionsDialogTest, TestMailGoesThroughTheServerOfThePage)
{
    fixture::LoopbackServer server(smtpPeer);
    ASSERT_TRUE(server.ok());
    makeFrame();
    runOptions([&](OptionsDialog& d) {
        d.tabOptions->setCurrentIndex(OptionsDialog::SmtpServer);
        // The fields are set directly and the button uses them as they stand, before any OK. The
        // test mail can thus be tried with settings that are not stored yet.
        d.txtSMTPServerName->setText(QStringLiteral("127.0.0.1"));
        d.txtSMTPServerPort->setText(QString::number(server.port()));
        d.txtSMTPServerUserid->clear();
        d.txtSMTPServerMailAddress->setText(QStringLiteral("me@example.org"));
        click(d.cmdSendTestMail);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("eMail send successful!"));

        // A server that is not there.
        server.stop();
        dialogs.clear();
        click(d.cmdSendTestMail);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("eMail send failed, check SMTP Server settings"));
        click(d.cmdCancel);
    });
    // What the server recorded stays readable after stop(). The first connection holds the
    // successful mail.
    const std::string talk = server.received(0);
    EXPECT_NE(talk.find("Subject: test eMail sent by Lucivue"), std::string::npos);
    EXPECT_NE(talk.find("success!\r\nVelmora Lucivue v"), std::string::npos);
    EXPECT_NE(talk.find("RCPT TO:<me@example.org>"), std::string::npos);
    EXPECT_EQ(talk.find("AUTH"), std::string::npos); // no user id: no authentication
    // The test mail changes no setting.
    EXPECT_TRUE(frame->options.SMTPServerName.isEmpty());
}

// A mail server without TLS that offers a plain login.
void smtpLoginPeer(fixture::LoopbackConnection& c)
{
    c.write("220 fake ESMTP\r\n");
    while (auto line = c.readLine(5000)) {
        const std::string upper = line->substr(0, 4);
        if (upper == "EHLO")
            c.write("250-fake\r\n250 AUTH PLAIN LOGIN\r\n");
        else if (upper == "AUTH") {
            // The credentials follow on a line of their own unless they came with the command.
            if (line->size() <= std::string("AUTH PLAIN").size()) {
                // AUTH PLAIN alone is 10 characters long and gets the 334 prompt, after which one
                // more line is read. A longer command already carries the credentials and goes
                // straight to the 235.
                c.write("334 \r\n");
                if (!c.readLine(5000))
                    return;
            }
            // Any credentials are accepted, as the test looks at whether they are sent and not at
            // what they say.
            c.write("235 welcome\r\n");
        }
        else if (upper == "MAIL" || upper == "RCPT")
            c.write("250 OK\r\n");
        else if (upper == "DATA") {
            c.write("354 go on\r\n");
            if (!c.readUntil("\r\n.\r\n", 5000))
                return;
            c.write("250 queued\r\n");
        } else if (upper == "QUIT") {
            c.write("221 bye\r\n");
            return;
        } else
            c.write("502 no\r\n");
    }
}

TEST_F(OptionsDialogTest, ThePasswordGoesOnlyOverTlsUnlessThePlainLoginIsChosen)
{
    fixture::LoopbackServer server(smtpLoginPeer);
    ASSERT_TRUE(server.ok());
    makeFrame();
    runOptions([&](OptionsDialog& d) {
        d.tabOptions->setCurrentIndex(OptionsDialog::SmtpServer);
        d.txtSMTPServerName->setText(QStringLiteral("127.0.0.1"));
        d.txtSMTPServerPort->setText(QString::number(server.port()));
        d.txtSMTPServerUserid->setText(QStringLiteral("alice"));
        d.txtSMTPServerPassword->setText(QStringLiteral("secret"));
        d.txtSMTPServerMailAddress->setText(QStringLiteral("me@example.org"));
        // The box must start unticked: the first attempt relies on that, and the later click is a
        // toggle.
        ASSERT_FALSE(d.chkSMTPServerPlainLogin->isChecked());
        click(d.cmdSendTestMail);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        // The server offers a login but no TLS, so with a user id given the sending has to fail
        // rather than go on without authentication.
        EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("eMail send failed, check SMTP Server settings"));

        dialogs.clear();
        click(d.chkSMTPServerPlainLogin);
        click(d.cmdSendTestMail);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("eMail send successful!"));
        click(d.cmdCancel);
    });
    // Checked before the two recordings are read by index: connection 0 is the refused attempt,
    // connection 1 the one with the plain login chosen.
    ASSERT_GE(server.connectionCount(), 2);
    // The failure alone would not be enough. The recording shows that the client gave up before it
    // sent any AUTH command.
    EXPECT_EQ(server.received(0).find("AUTH"), std::string::npos);
    EXPECT_NE(server.received(1).find("AUTH"), std::string::npos);
}

TEST_F(OptionsDialogTest, APasswordTooLongToStoreIsRefusedNotSavedEmpty)
{
    makeFrame();
    runOptions([&](OptionsDialog& d) {
        d.txtSMTPServerPassword->setText(QStringLiteral("first"));
        click(d.cmdOK);
    });
    const QString stored = frame->options.StoredSMTPServerPassword;
    // Without a stored password to begin with, the last comparison could pass on two empty strings
    // and say nothing about what the refusal keeps.
    ASSERT_FALSE(stored.isEmpty());
    dialogs.clear();
    runOptions([&](OptionsDialog& d) {
        d.txtSMTPServerPassword->setText(QString(4000, QLatin1Char('x')));
        click(d.cmdOK);
    });
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("The SMTP server password is too long to be stored; it was not saved."));
    // The enciphered form is compared, so the refused password has neither replaced nor emptied
    // the one stored before.
    EXPECT_EQ(frame->options.StoredSMTPServerPassword, stored);
}

} // namespace
