// The remote-server dialog: stored server and port, the built-in list, the page it opens.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/ui/DialogService.h"
#include "shell/OpenRemoteDialog.h"
#include "shell/Settings.h"
#include "testing/QtApp.h"
#include "testing/TempEnv.h"

namespace {

using shell::OpenRemoteDialog;

// Drives the dialog on a settings store from a temporary environment, either by calling its
// handler directly or by a scripted step that the dialog service runs while the dialog is up. The
// tests that connect or cancel replace openUrl with a recorder, so the URL can be compared and no
// page is opened. The dialogs of one test share the settings object, so what one stores shows in
// the next one constructed.
class OpenRemoteTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        // Qt needs its application object before the first widget. The fixture's members are
        // constructed before SetUp and cannot count on it.
        fixture::qtApp();
    }

    // Keeps the combo box's order, so comparing the result checks order as well as content. Text
    // merely typed into the edit field is not an item and does not appear.
    static QStringList listed(const OpenRemoteDialog& dialog)
    {
        QStringList names;
        for (int i = 0; i < dialog.cmbServer->count(); ++i)
            names << dialog.cmbServer->itemText(i);
        return names;
    }

    shell::Settings settings;
    ui::ScriptedDialogService dialogs;
};

TEST_F(OpenRemoteTest, NothingStoredShowsPort80AndTheBuiltInServers)
{
    OpenRemoteDialog dialog(settings);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("frmOpenRemote"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Access Remote Server"));
    EXPECT_EQ(dialog.txtPort->text(), QStringLiteral("80"));
    EXPECT_EQ(dialog.txtPort->toolTip(), QStringLiteral("Remote Image Server Port"));
    EXPECT_EQ(dialog.cmdCancel->toolTip(), QStringLiteral("Cancel Open Image"));
    EXPECT_TRUE(dialog.cmdConnect->isDefault());
    EXPECT_EQ(listed(dialog), OpenRemoteDialog::builtInServers());
    EXPECT_EQ(OpenRemoteDialog::builtInServers().size(), 3);
    EXPECT_TRUE(dialog.cmbServer->currentText().isEmpty());
}

TEST_F(OpenRemoteTest, StoredBuiltInNameIsListedOnceAndShown)
{
    // The second name, not the first, so that finding it at the front below shows that the stored
    // name was moved there: a, b, c with b stored starts with b and still has 3 entries.
    const QString stored = OpenRemoteDialog::builtInServers().at(1);
    settings.WriteSetting(QStringLiteral("General"), QStringLiteral("ServerName"), stored);
    OpenRemoteDialog dialog(settings);
    const QStringList names = listed(dialog);
    EXPECT_EQ(names.count(stored), 1);
    EXPECT_EQ(names.size(), 3);
    EXPECT_EQ(names.first(), stored);
    EXPECT_EQ(dialog.cmbServer->currentText(), stored);
}

TEST_F(OpenRemoteTest, ConnectStoresTrimmedValuesOpensThePageAndHides)
{
    QStringList opened;
    {
        OpenRemoteDialog dialog(settings);
        dialog.openUrl = [&](const QString& url) { opened << url; };
        // Queued before execDialog, which returns only once the dialog is finished; the step does
        // the clicking in between.
        dialogs.queueDialog([](QDialog& d) {
            auto& remote = dynamic_cast<OpenRemoteDialog&>(d);
            remote.cmbServer->setEditText(QStringLiteral("  scope.example.org "));
            remote.txtPort->setText(QStringLiteral(" 8080 "));
            QTest::mouseClick(remote.cmdConnect, Qt::LeftButton);
            EXPECT_FALSE(remote.isVisible());
        });
        EXPECT_EQ(dialogs.execDialog(dialog), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
        // Hidden, not closed: a second showing still holds the texts.
        EXPECT_EQ(dialog.txtPort->text(), QStringLiteral(" 8080 "));
    }
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://scope.example.org:8080/")});

    // A new dialog sees only what was stored: the trimmed texts, and 4 entries because the typed
    // server joins the 3 built-in ones.
    OpenRemoteDialog later(settings);
    EXPECT_EQ(later.cmbServer->currentText(), QStringLiteral("scope.example.org"));
    EXPECT_EQ(later.txtPort->text(), QStringLiteral("8080"));
    EXPECT_EQ(listed(later).size(), 4);
}

TEST_F(OpenRemoteTest, EmptyServerStillGivesAUrlOfTheSameForm)
{
    QStringList opened;
    OpenRemoteDialog dialog(settings);
    dialog.openUrl = [&](const QString& url) { opened << url; };
    // With the default 80 cleared and no server stored, both parts are empty and only the
    // punctuation of the URL remains.
    dialog.txtPort->clear();
    dialog.cmdConnect_Click();
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://:/")});
}

TEST_F(OpenRemoteTest, CancelHidesAndStoresNothing)
{
    QStringList opened;
    OpenRemoteDialog dialog(settings);
    dialog.openUrl = [&](const QString& url) { opened << url; };
    dialogs.queueDialog([](QDialog& d) {
        auto& remote = dynamic_cast<OpenRemoteDialog&>(d);
        remote.cmbServer->setEditText(QStringLiteral("other"));
        QTest::mouseClick(remote.cmdCancel, Qt::LeftButton);
    });
    EXPECT_EQ(dialogs.execDialog(dialog), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(settings.ReadSetting(QStringLiteral("General"), QStringLiteral("ServerName")).isEmpty());
}

TEST_F(OpenRemoteTest, EnterPressesTheFocusedButtonElseConnect)
{
    const struct {
        const char* focus;
        // A text field is no button, so Enter there falls to the default button, Connect.
        bool connected;
    } cases[] = {{"cmdCancel", false}, {"cmdConnect", true}, {"txtPort", true}};
    for (const auto& c : cases) {
        QStringList opened;
        OpenRemoteDialog dialog(settings);
        dialog.openUrl = [&](const QString& url) { opened << url; };
        dialogs.queueDialog([&](QDialog& d) {
            auto* target = d.findChild<QWidget*>(QLatin1String(c.focus));
            // A failed ASSERT leaves only this lambda, not the test.
            ASSERT_NE(target, nullptr);
            // Focus takes effect only in the active window, so activation comes before setFocus.
            d.activateWindow();
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
            EXPECT_FALSE(d.isVisible()) << c.focus;
        });
        dialogs.execDialog(dialog);
        EXPECT_EQ(opened.size(), c.connected ? 1 : 0) << c.focus;
    }
}

} // namespace
