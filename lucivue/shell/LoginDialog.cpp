/*
 * Builds the login form from controls placed in twips and reports its outcome through the shared
 * ShellState, not through the dialog result. Construction resets the session's name, password and
 * flags; the OK and Cancel handlers then write the outcome before they close the dialog, and
 * closing by either passes through done(). The close box skips both handlers, so it leaves
 * LoginAccepted false and LoginAbandoned as it was.
 */
#include "shell/LoginDialog.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "platform/ui/DialogService.h"
#include "shell/ShellState.h"
#include "shell/TwipsPlacer.h"

namespace shell {

namespace {

// The gradient fills the whole pixmap, which starts out uninitialised. The title is indented by a
// tenth of the width: of 6675 twips that is about 667, so with 180 hidden at the left it starts
// some 487 twips inside the form.
QPixmap bannerPicture(const QSize& size, const QFont& font)
{
    QPixmap picture(size);
    QPainter painter(&picture);
    QLinearGradient shade(0, 0, size.width(), 0);
    shade.setColorAt(0.0, QColor(0x1f, 0x3a, 0x68));
    shade.setColorAt(1.0, QColor(0x5b, 0x84, 0xb1));
    painter.fillRect(picture.rect(), shade);
    QFont title = font;
    title.setPointSizeF(font.pointSizeF() * 2.0);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    // The form places the banner 180 by 240 twips out of the top-left corner.
    painter.drawText(picture.rect().adjusted(size.width() / 10, size.height() / 6, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Lucivue"));
    return picture;
}

} // namespace

LoginDialog::LoginDialog(ShellState& state, QWidget* owner)
    : QDialog(owner), state_(state)
{
    const TwipsPlacer t(owner);
    const QFont tahoma = SetUpFixedDialog(*this, kFormName, QStringLiteral("Login Required"), t, 4905, 4185);

    Picture2 = new QLabel(this);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    t.place(Picture2, -180, -240, 6675, 1335);
    // The picture is painted at the label's size, so the label must be placed first.
    Picture2->setPixmap(bannerPicture(Picture2->size(), tahoma));

    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    // A plain child widget does not paint its palette's window colour unless this is set.
    Picture1->setAutoFillBackground(true);
    QPalette white = Picture1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Picture1->setPalette(white);
    t.place(Picture1, 0, 1080, 6615, 50);

    lblMessage = new QLabel(QString::fromLatin1(kDefaultMessage), this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblMessage->setWordWrap(true);
    QPalette black = lblMessage->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    lblMessage->setPalette(black);
    t.place(lblMessage, 180, 1260, 4545, 915);

    lblUsername = new QLabel(QStringLiteral("&Username:"), this);
    lblUsername->setObjectName(QStringLiteral("lblUsername"));
    t.placeAutoSize(lblUsername, 480, 2400);
    txtUsername = new QLineEdit(this);
    txtUsername->setObjectName(QStringLiteral("txtUsername"));
    t.place(txtUsername, 1710, 2340, 2805, 315);
    // With the buddy set, Alt+U moves the focus to the box; the password label works the same way.
    lblUsername->setBuddy(txtUsername);

    Label2 = new QLabel(QStringLiteral("&Password:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    t.placeAutoSize(Label2, 480, 3000);
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"
    t.place(txtPassword, 1710, 2940, 2805, 315);
    // Routes the box's events through eventFilter, which selects its text on focus.
    txtPassword->installEventFilter(this);
    Label2->setBuddy(txtPassword);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // Enter in either text box presses OK.
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    t.place(cmdOK, 2220, 3600, 1095, 330);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Enter on a focused button presses that button, not OK.
    cmdCancel->setAutoDefault(true);
    t.place(cmdCancel, 3360, 3600, 1095, 330);
    connect(cmdOK, &QPushButton::clicked, this, &LoginDialog::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &LoginDialog::cmdCancel_Click);

    // Form_Load.
    state_.SessionUserId.clear();
    state_.SessionPassword.clear();
    // Starts as false so that closing without a button counts as not accepted. LoginAbandoned and
    // SessionAuthToken are not reset here; the button handlers set them.
    state_.LoginAccepted = false;
    state_.LoginShowing = true;
    txtUsername->setFocus();
}

// Covers a dialog destroyed without being closed. After a normal close the flag is left alone,
// since a newer dialog may have set it again.
LoginDialog::~LoginDialog()
{
    if (!closed_)
        state_.LoginShowing = false;
}

void LoginDialog::setMessage(const QString& message)
{
    lblMessage->setText(message);
}

void LoginDialog::cmdOK_Click()
{
    state_.SessionUserId = txtUsername->text().trimmed();
    // A password is taken exactly as typed: blanks can be part of it.
    state_.SessionPassword = txtPassword->text();
    // Drops the token of an earlier login, so the session is left with just the name and password
    // typed here.
    state_.SessionAuthToken.clear();
    state_.LoginAccepted = true;
    state_.LoginAbandoned = false;
    accept();
}

void LoginDialog::cmdCancel_Click()
{
    state_.LoginAccepted = false;
    state_.LoginAbandoned = true;
    reject();
}

// Both accept() and reject() end in this call, which makes it the one place to clear the flag;
// closed_ tells the destructor that this has been done.
void LoginDialog::done(int result)
{
    closed_ = true;
    state_.LoginShowing = false;
    QDialog::done(result);
}

void LoginDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog's own handling of Esc would call reject() directly, and LoginAbandoned would not be
    // set. Clicking the button runs the Cancel handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cmdCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool LoginDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Runs before the box handles the event itself; passing on the base result lets that handling
    // go ahead.
    if (watched == txtPassword && event->type() == QEvent::FocusIn)
        txtPassword->selectAll();
    return QDialog::eventFilter(watched, event);
}

// The answer is read from `state`, which outlives the dialog, so the result of execDialog is not
// needed. The credentials are in `state` as well when this returns true.
bool ShowLoginDialog(ShellState& state, ui::DialogService& dialogs, QWidget* owner, const QString& message)
{
    LoginDialog dialog(state, owner);
    dialog.setMessage(message);
    dialogs.execDialog(dialog);
    return state.LoginAccepted;
}

} // namespace shell
