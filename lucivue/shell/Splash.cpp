#include "shell/Splash.h"

#include <exception>

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/ui/DialogService.h"
#include "shell/WindowsHelpers.h"

namespace shell {

namespace {

constexpr int kTimerIntervalMs = 1000;
// The band of the box's picture that the white version lines are written on.
constexpr int kBandHeight = 155;

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& place, bool white,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setGeometry(place);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, white ? QColor(Qt::white) : QColor(Qt::black));
    label->setPalette(palette);
    return label;
}

QFont tahoma(double points, bool bold)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace

frmSplash::frmSplash(QWidget* owner, const SplashSources& sources, ui::DialogService& dialogs)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setFixedSize(kWidth, kHeight);
    setFont(tahoma(8.25, false));
    setFocusPolicy(Qt::StrongFocus);

    // Places from the box's design (twips / 15).
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    lblVersion = makeLabel(this, "lblVersion", QString(), QRect(53, 96, 327, 18), true, right);
    lblVersion->setFont(tahoma(9.75, true));
    lblPindricVersion = makeLabel(this, "lblPindricVersion", QString(), QRect(53, 115, 327, 15), true, right);
    lblViewportVersion = makeLabel(this, "lblViewportVersion", QString(), QRect(53, 131, 327, 15), true, right);
    lblStatus = makeLabel(this, "lblStatus", tr("Loading..."), QRect(10, 164, 200, 15), false);
    lblStatus->setFont(tahoma(8.25, true));
    lblCopyright = makeLabel(this, "lblCopyright", QString(), QRect(6, 215, 400, 15), false);
    // The control versions are shown only by the about box.
    lblPindricVersion->hide();
    lblViewportVersion->hide();

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(kTimerIntervalMs);
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &frmSplash::Unload);

    Form_Load(owner, sources, dialogs);
}

frmSplash::~frmSplash() = default;

void frmSplash::Form_Load(QWidget* owner, const SplashSources& sources, ui::DialogService& dialogs)
{
    // 1: centred on the main frame.
    if (owner) {
        const QRect frame = owner->frameGeometry();
        move((frame.width() - width()) / 2 + frame.left(), (frame.height() - height()) / 2 + frame.top());
    }
    // 2-5: a failing source stops the filling; the texts filled so far stay.
    try {
        lblVersion->setText(QStringLiteral("Version ") + GetFileVersion(sources.programFile));
        if (sources.viewportVersion)
            lblViewportVersion->setText(QStringLiteral("Viewport ") + sources.viewportVersion());
        if (sources.pindricVersion)
            lblPindricVersion->setText(QStringLiteral("Pindric ") + sources.pindricVersion());
        if (sources.legalCopyright)
            lblCopyright->setText(sources.legalCopyright());
    } catch (const std::exception& error) {
        dialogs.message(QStringLiteral("Error in frmSplash.  ") + QString::fromLocal8Bit(error.what()));
    }
}

void frmSplash::Unload()
{
    if (unloading_)
        return;
    unloading_ = true;
    Timer1.stop();
    if (keyOwner_)
        qApp->removeEventFilter(this);
    keyOwner_ = nullptr;
    // Inside the about dialog the dialog is what closes.
    if (auto* box = qobject_cast<QDialog*>(window()); box && box != static_cast<QWidget*>(this)) {
        box->accept();
        return;
    }
    close();
}

void frmSplash::takeKeysOf(QWidget* owner)
{
    keyOwner_ = owner;
    if (owner)
        qApp->installEventFilter(this);
}

bool frmSplash::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || unloading_ || !keyOwner_)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != keyOwner_->window())
        return false;
    event->accept();
    Unload();
    return true;
}

void frmSplash::paintEvent(QPaintEvent*)
{
    // The box's picture: a dark band carrying the name and the version lines on white.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    QLinearGradient band(0, 0, width(), kBandHeight);
    band.setColorAt(0.0, QColor(22, 48, 82));
    band.setColorAt(1.0, QColor(38, 104, 140));
    painter.fillRect(QRect(0, 0, width(), kBandHeight), band);
    QFont title = tahoma(24, true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRect(20, 20, width() - 40, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Lucivue"));
    // imgLogo(0): the maker's mark at the lower right.
    painter.setFont(tahoma(11, true));
    painter.setPen(QColor(22, 48, 82));
    painter.drawText(QRect(236, 168, 145, 40), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Velmora"));
}

void frmSplash::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    Unload();
}

void frmSplash::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    Unload();
}

frmSplash* ShowStartupSplash(QWidget* owner, const SplashSources& sources, ui::DialogService& dialogs)
{
    auto* box = new frmSplash(owner, sources, dialogs);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Owned without being the owner's child: a child window would make the owner's native window
    // early, before the owner is placed and shown. The box stays above the owner and goes with it.
    if (owner) {
        QObject::connect(owner, &QObject::destroyed, box, &QObject::deleteLater);
        if (QWindow* ownerWindow = owner->windowHandle()) {
            box->winId();
            if (QWindow* boxWindow = box->windowHandle())
                boxWindow->setTransientParent(ownerWindow);
        }
    }
    // The frame keeps the focus it has while the box is up; its keys close the box.
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->takeKeysOf(owner);
    box->show();
    box->repaint();
    box->Timer1.start();
    return box;
}

void ShowAboutBox(QWidget* owner, const SplashSources& sources, ui::DialogService& dialogs)
{
    try {
        QDialog dialog(owner, Qt::Dialog | Qt::FramelessWindowHint);
        dialog.setObjectName(QStringLiteral("frmAbout"));
        dialog.setWindowTitle(QStringLiteral("About Lucivue"));
        auto* layout = new QVBoxLayout(&dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* box = new frmSplash(owner, sources, dialogs);
        // Inside the dialog the box is an ordinary child, and the dialog takes its place.
        box->setParent(&dialog, Qt::Widget);
        layout->addWidget(box);
        dialog.setFixedSize(frmSplash::kWidth, frmSplash::kHeight);
        if (owner) {
            const QRect frame = owner->frameGeometry();
            dialog.move((frame.width() - dialog.width()) / 2 + frame.left(),
                        (frame.height() - dialog.height()) / 2 + frame.top());
        }
        box->lblStatus->hide();
        box->lblViewportVersion->show();
        box->lblPindricVersion->show();
        box->setFocus();
        dialogs.execDialog(dialog);
    } catch (const std::exception& error) {
        dialogs.message(QStringLiteral("Error loading about screen.  ") + QString::fromLocal8Bit(error.what()),
                        ui::MsgButtons::Ok, ui::MsgIcon::Critical);
    }
}

} // namespace shell
