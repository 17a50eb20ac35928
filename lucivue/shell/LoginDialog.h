#pragma once
// The login dialog (`frmLogin`): asks for the user name and password an image server wants.
// OK fills the session credentials; Cancel marks the user as having given up. Every showing
// is a new dialog, so its boxes start empty.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {
class DialogService;
}

namespace shell {

struct ShellState;

class LoginDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmLogin";
    static constexpr const char* kDefaultMessage = "You must login in order to access this image";

    // Load: empties the session's user name and password, clears LoginAccepted and sets
    // LoginShowing (until the dialog closes).
    explicit LoginDialog(ShellState& state, QWidget* owner = nullptr);
    ~LoginDialog() override;

    // The reason shown above the boxes (`lblMessage`).
    void setMessage(const QString& message);

    void cmdOK_Click();
    void cmdCancel_Click();

    // Every way of closing ends here: LoginShowing becomes False.
    void done(int result) override;

    QLabel* Picture2 = nullptr; // banner
    QWidget* Picture1 = nullptr; // white line under the banner
    QLabel* lblMessage = nullptr;
    QLabel* lblUsername = nullptr;
    QLineEdit* txtUsername = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* txtPassword = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    // Esc presses Cancel (the close box only closes).
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ShellState& state_;
    bool closed_ = false;
};

// Shows a new login dialog modal over `owner` with `message`; whether it was closed with OK.
bool ShowLoginDialog(ShellState& state, ui::DialogService& dialogs, QWidget* owner,
                     const QString& message = QString::fromLatin1(LoginDialog::kDefaultMessage));

} // namespace shell
