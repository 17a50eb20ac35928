// The login dialog: what OK, Cancel, Esc and the close box leave in the session state.
#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/ui/DialogService.h"
#include "shell/LoginDialog.h"
#include "shell/ShellState.h"
#include "testing/QtApp.h"

namespace {

using shell::LoginDialog;

// Gives each test a session that still holds a user, a password and a token from before. Without
// such leftovers a test could not tell a cleared field from one that was never filled.
class LoginDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Widgets need a running Qt application, so this comes before a test builds its first
        // dialog.
        fixture::qtApp();
        state.SessionUserId = QStringLiteral("old-user");
        state.SessionPassword = QStringLiteral("old-password");
        state.SessionAuthToken.set(QStringLiteral("Vkt abc"), QStringLiteral("//srv:80/a.kvd"));
    }

    // Types into the boxes of the shown dialog and presses OK.
    static std::function<void(QDialog&)> typeAndOk(const QString& user, const QString& password)
    {
        // Both texts are captured by value because the script runs later, inside ShowLoginDialog,
        // when the arguments of typeAndOk are gone. A failed ASSERT_NE leaves only the script, not
        // the test that queued it.
        return [user, password](QDialog& dialog) {
            auto* login = dynamic_cast<LoginDialog*>(&dialog);
            ASSERT_NE(login, nullptr);
            login->txtUsername->setText(user);
            login->txtPassword->setText(password);
            QTest::mouseClick(login->cmdOK, Qt::LeftButton);
        };
    }

    shell::ShellState state;
    // Stands in for the user: each queued script acts on one dialog as it is shown. With nothing
    // queued the dialog ends as if closed by its close box.
    ui::ScriptedDialogService dialogs;
};

TEST_F(LoginDialogTest, FormAsDesigned)
{
    // Constructing the dialog is enough to run its load step, so the session state at the end of
    // this test changes without the dialog ever being shown.
    LoginDialog dialog(state);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("frmLogin"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Login Required"));
    EXPECT_EQ(dialog.lblMessage->text(), QStringLiteral("You must login in order to access this image"));
    EXPECT_EQ(dialog.lblUsername->text(), QStringLiteral("&Username:"));
    EXPECT_EQ(dialog.Label2->text(), QStringLiteral("&Password:"));
    EXPECT_EQ(dialog.txtPassword->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.cmdOK->isDefault());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    // Place of the OK button at 96 dpi: 2220 x 3600 twips.
    EXPECT_NEAR(dialog.cmdOK->x(), 2220 / 15, 1);
    // At 96 dpi a pixel is 15 twips, so the button belongs at 148 by 240 pixels; one pixel is
    // allowed for rounding.
    EXPECT_NEAR(dialog.cmdOK->y(), 3600 / 15, 1);
    // Load cleared the session's credentials and shows itself as showing.
    EXPECT_TRUE(state.SessionUserId.isEmpty());
    EXPECT_TRUE(state.SessionPassword.isEmpty());
    EXPECT_TRUE(state.LoginShowing);
    EXPECT_FALSE(state.LoginAccepted);
}

TEST_F(LoginDialogTest, OkTakesTheTrimmedUserNameThePasswordAsTypedAndClearsTheToken)
{
    // Starts as true so that OK can be seen to reset it.
    state.LoginAbandoned = true;
    bool showingInside = false;
    dialogs.queueDialog([&](QDialog& dialog) {
        // LoginShowing has to be read from inside the script, since it is false again by the time
        // ShowLoginDialog returns.
        showingInside = state.LoginShowing;
        EXPECT_EQ(dynamic_cast<LoginDialog&>(dialog).lblMessage->text(), QStringLiteral("Why"));
        typeAndOk(QStringLiteral("  alice "), QStringLiteral(" secret  "))(dialog);
    });

    EXPECT_TRUE(shell::ShowLoginDialog(state, dialogs, nullptr, QStringLiteral("Why")));
    EXPECT_TRUE(showingInside);
    EXPECT_EQ(state.SessionUserId, QStringLiteral("alice"));
    // Only the user name is trimmed. Blanks can be part of a password, so " secret  " must arrive
    // with all three of them.
    EXPECT_EQ(state.SessionPassword, QStringLiteral(" secret  "));
    EXPECT_TRUE(state.SessionAuthToken.isEmpty());
    EXPECT_TRUE(state.LoginAccepted);
    EXPECT_FALSE(state.LoginAbandoned);
    EXPECT_FALSE(state.LoginShowing);
    EXPECT_EQ(dialogs.dialogsShown(), std::vector<QString>{QStringLiteral("Login Required")});
}

TEST_F(LoginDialogTest, EmptyNamesAreAccepted)
{
    dialogs.queueDialog(typeAndOk(QString(), QString()));
    // The result tells which button ended the dialog, not whether something was typed: OK with
    // both boxes empty still counts as accepted.
    EXPECT_TRUE(shell::ShowLoginDialog(state, dialogs, nullptr));
    EXPECT_TRUE(state.SessionUserId.isEmpty());
}

TEST_F(LoginDialogTest, CancelButtonAndEscGiveUp)
{
    const std::vector<std::function<void(QDialog&)>> cancels = {
        [](QDialog& d) { QTest::mouseClick(dynamic_cast<LoginDialog&>(d).cmdCancel, Qt::LeftButton); },
        [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
    };
    for (const auto& cancel : cancels) {
        // Both flags start at the opposite of the expected outcome, so each way of cancelling has
        // to set them itself and the second pass cannot live off the first.
        state.LoginAbandoned = false;
        state.LoginAccepted = true;
        dialogs.queueDialog([&](QDialog& d) {
            // A name is typed before cancelling to show that it does not reach the session.
            dynamic_cast<LoginDialog&>(d).txtUsername->setText(QStringLiteral("bob"));
            cancel(d);
        });
        EXPECT_FALSE(shell::ShowLoginDialog(state, dialogs, nullptr));
        EXPECT_FALSE(state.LoginAccepted);
        EXPECT_TRUE(state.LoginAbandoned);
        EXPECT_FALSE(state.LoginShowing);
        // The credentials cleared at load stay cleared.
        EXPECT_TRUE(state.SessionUserId.isEmpty());
        EXPECT_TRUE(state.SessionPassword.isEmpty());
    }
}

TEST_F(LoginDialogTest, EnterPressesTheFocusedButtonElseOk)
{
    // Enter on a focused button presses that button; anywhere else it presses OK.
    // Focus passes through `before` (when given) first: OK is the default again once it leaves.
    const struct {
        const char* before;
        const char* focus;
        bool accepted;
    } cases[] = {{nullptr, "cmdCancel", false}, {nullptr, "cmdOK", true}, {nullptr, "txtPassword", true},
                 {nullptr, "txtUsername", true}, {"cmdCancel", "txtUsername", true}};
    for (const auto& c : cases) {
        // A case that ends in Cancel leaves this flag true, so it is reset before the next one.
        state.LoginAbandoned = false;
        dialogs.queueDialog([&](QDialog& d) {
            auto& login = dynamic_cast<LoginDialog&>(d);
            login.txtUsername->setText(QStringLiteral("bob"));
            // Keyboard focus takes effect only in the active window, and the outcome of Enter
            // depends on which widget has it.
            d.activateWindow();
            if (c.before)
                login.findChild<QWidget*>(QLatin1String(c.before))->setFocus();
            auto* target = login.findChild<QWidget*>(QLatin1String(c.focus));
            ASSERT_NE(target, nullptr);
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
        });
        EXPECT_EQ(shell::ShowLoginDialog(state, dialogs, nullptr), c.accepted) << c.focus;
        EXPECT_EQ(state.LoginAbandoned, !c.accepted) << c.focus;
        EXPECT_EQ(state.SessionUserId, c.accepted ? QStringLiteral("bob") : QString()) << c.focus;
    }
}

TEST_F(LoginDialogTest, CloseBoxChangesNothingElse)
{
    // Cancel sets LoginAbandoned and OK clears it, but the close box must do neither, so both
    // earlier values are tried.
    for (const bool abandonedBefore : {true, false}) {
        state.LoginAbandoned = abandonedBefore;
        dialogs.queueDialog([](QDialog& d) { d.close(); });
        EXPECT_FALSE(shell::ShowLoginDialog(state, dialogs, nullptr));
        EXPECT_FALSE(state.LoginAccepted);
        EXPECT_EQ(state.LoginAbandoned, abandonedBefore);
        EXPECT_FALSE(state.LoginShowing);
    }
    // A dialog nobody answers counts as closed with the close box.
    state.LoginAbandoned = false;
    EXPECT_FALSE(shell::ShowLoginDialog(state, dialogs, nullptr));
    EXPECT_FALSE(state.LoginAbandoned);
}

TEST_F(LoginDialogTest, EveryShowingStartsEmpty)
{
    dialogs.queueDialog(typeAndOk(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(shell::ShowLoginDialog(state, dialogs, nullptr));
    // The boxes are copied over "x", so an empty result proves that the script ran and read them.
    QString userBox = QStringLiteral("x");
    QString passwordBox = QStringLiteral("x");
    // This script only looks and presses nothing, which is why the second showing returns false.
    dialogs.queueDialog([&](QDialog& d) {
        userBox = dynamic_cast<LoginDialog&>(d).txtUsername->text();
        passwordBox = dynamic_cast<LoginDialog&>(d).txtPassword->text();
    });
    EXPECT_FALSE(shell::ShowLoginDialog(state, dialogs, nullptr));
    EXPECT_TRUE(userBox.isEmpty());
    EXPECT_TRUE(passwordBox.isEmpty());
}

TEST_F(LoginDialogTest, PasswordBoxSelectsAllOnFocus)
{
    LoginDialog dialog(state);
    dialog.txtPassword->setText(QStringLiteral("typed"));
    dialog.txtPassword->deselect();
    // QLineEdit by itself selects its text when focus comes by Tab, but not by mouse. The mouse
    // reason therefore shows that the dialog does the selecting.
    QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(dialog.txtPassword, &focus);
    EXPECT_EQ(dialog.txtPassword->selectedText(), QStringLiteral("typed"));
}

TEST_F(LoginDialogTest, DestroyedUnshownDialogIsNoLongerShowing)
{
    {
        // The inner block ends the dialog's life without a showing; the destructor alone has to
        // take LoginShowing back.
        LoginDialog dialog(state);
        EXPECT_TRUE(state.LoginShowing);
    }
    EXPECT_FALSE(state.LoginShowing);
}

} // namespace
