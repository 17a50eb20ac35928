/*
 * Runs the live scanner window from connect to unload. The Connect button drives connectSequence,
 * which opens the connection, logs in, reads version, state and camera modes, fills the slide
 * tiles and starts the live video. Waiting calls can serve the window's events, so cancel, timeout
 * and close may arrive in the middle: they set flags that the sequence tests after its calls.
 * controlBusy follows the waits and showWaiting displays them. Disconnect undoes a connection, and
 * Form_Unload saves the settings once. Controller events keep the status line and tiles current.
 */
#include "remote/LiveScannerWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "platform/ui/WaitCursor.h"
#include "remote/ConferenceTexts.h"
#include "remote/ConfigureRevisitDialog.h"
#include "remote/ControllerHost.h"
#include "remote/LiveScannerHosts.h"
#include "remote/SlideTile.h"
#include "shell/LoginDialog.h"
#include "shell/Settings.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"

namespace remote {

namespace {

constexpr double kTwipsPerPixel = 15.0; // 96 dots per inch
constexpr int32_t kLoginNeeded = -104;
constexpr int32_t kLoginNeededToo = -105;
constexpr int32_t kRoleNeeded = -106;
const QString kCrLf = QStringLiteral("\r\n");
const QString kScannerLoginMessage = QStringLiteral("You must login in order to access this Tessaron");
// How long a command waits before the window shows it: most replies come well within it.
constexpr int kWaitLookMs = 250;

// Rounds to the nearest pixel for lengths of zero or more: 1250 twips are 83.3 and give 83, 1300
// are 86.7 and give 87.
int px(double twips)
{
    return int(twips / kTwipsPerPixel + 0.5);
}

// Both codes lead to the login steps. The request for a role is not among them, because
// authenticateWithCredentials answers that one itself.
bool loginStatus(int32_t stat)
{
    return stat == kLoginNeeded || stat == kLoginNeededToo;
}

QString section()
{
    return QLatin1String(kRevisitSection);
}

// A filled circle: the marker of the cursor tile.
class CursorMarker : public QWidget {
public:
    explicit CursorMarker(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 160, 0));
        // Drawn one pixel inside the widget, so that the smoothed edge is not cut off.
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }
};

// The status line: as wide as the window, whatever it says. A text longer than the line ends in
// "..." and is shown whole in its tool tip; text() keeps the whole text.
class StatusLine : public QLabel {
public:
    StatusLine(const QString& text, QWidget* parent) : QLabel(text, parent)
    {
        // The layout sizes the window to its contents. With the width ignored, a long status text
        // cannot make the whole window grow.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The service's lines are shown as they come, never read as markup.
        setTextFormat(Qt::PlainText);
    }

    // Status texts must come through here: setText alone would leave the tool tip of the previous
    // text.
    void setStatusText(const QString& text)
    {
        setText(text);
        updateTip();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The label's own painting is replaced entirely, so the background has to be filled here
        // before the shortened text is drawn.
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(contentsRect(), int(alignment()), shownText());
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        updateTip();
    }

private:
    QString shownText() const
    {
        // Shortened for the width of the moment and never stored, so a wider line shows more of
        // the same text.
        return QFontMetrics(font()).elidedText(text(), Qt::ElideRight, contentsRect().width());
    }

    // There is a tip only while the text is cut; a text that fits clears it.
    void updateTip() { setToolTip(shownText() == text() ? QString() : text()); }
};

// A property that cannot be read gives a null image, which a tile takes as no picture.
QImage pictureOf(const com::DispatchPtr& object, const char* name)
{
    const auto r = lateGet(object, name);
    return com::FAILED(r.hr) ? QImage() : r.value.value<QImage>();
}

QString textOf(const com::DispatchPtr& object, const char* name)
{
    const auto r = lateGet(object, name);
    return com::FAILED(r.hr) ? QString() : r.value.toString();
}

} // namespace

// Host "localhost", port "82" and id "17" give "//localhost:82/@17"; with a blank port the colon
// goes too, giving "//localhost/@17". This text is also compared with open windows, so its form
// must stay the same for each caller.
QString MakeQuenmarImageUrl(const QString& host, const QString& port, const QString& imageId)
{
    QString url = QStringLiteral("//") + host.trimmed();
    if (!port.trimmed().isEmpty())
        url += u':' + port.trimmed();
    return url + QStringLiteral("/@") + imageId.trimmed();
}

// The reverse of the address above: what follows the last "@", without an image-set ending.
// "//localhost:82/@17" and "//localhost:82/@17/is.wmx?" both give "17". Without an "@" the id is
// empty, and the tile then counts as not scanned.
QString ImageIdFromUrl(const QString& url)
{
    const qsizetype at = url.lastIndexOf(u'@');
    if (at < 0)
        return {};
    QString id = url.mid(at + 1);
    const qsizetype set = id.indexOf(QStringLiteral("/is.wmx?"));
    if (set >= 0)
        id.truncate(set);
    return id;
}

// The whole text must be a decimal number, blanks around it aside: " 82 " gives 82, while "80x",
// "0", "65536" and an empty text give nothing.
std::optional<int32_t> ScannerPort(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < 1 || value > 65535)
        return std::nullopt;
    return value;
}

// The controls are built first, since the settings read below are written into them. The
// controller's events are connected before any connection exists, so none is missed.
LiveScannerWindow::LiveScannerWindow(mainframe::MainFrame& frame, RevisitModule& module, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      frame_(frame), module_(module)
{
    // The window deletes itself once a close is accepted; whoever holds it needs a pointer that
    // notices this.
    setObjectName(QLatin1String(kFormName));
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    controller_ = new ControllerHost(this);
    waitLook_ = new QTimer(this);
    waitLook_->setSingleShot(true);
    waitLook_->setInterval(kWaitLookMs);
    connect(waitLook_, &QTimer::timeout, this, [this] { showWaiting(true); });
    // Limits how long one exchange of the connect may go unanswered. controlBusy starts it, and it
    // runs out in connectAnswerLate.
    answerLimit_ = new QTimer(this);
    answerLimit_->setSingleShot(true);
    connect(answerLimit_, &QTimer::timeout, this, &LiveScannerWindow::connectAnswerLate);
    connect(controller_, &ControllerHost::busyChanged, this, &LiveScannerWindow::controlBusy);
    connect(controller_, &ControllerHost::LCDUpdateReceived, this, &LiveScannerWindow::Controller_LCDUpdateReceived);
    connect(controller_, &ControllerHost::GetMacroCameraImageReceived, this,
            &LiveScannerWindow::Controller_GetMacroCameraImageReceived);
    connect(controller_, &ControllerHost::QuickSnapReceived, this, &LiveScannerWindow::Controller_QuickSnapReceived);
    connect(controller_, &ControllerHost::AutoscanReceived, this, &LiveScannerWindow::Controller_AutoscanReceived);
    connect(controller_, &ControllerHost::QuickScanReceived, this, &LiveScannerWindow::Controller_QuickScanReceived);
    connect(controller_, &ControllerHost::CurrentSlideChanged, this, &LiveScannerWindow::Controller_CurrentSlideChanged);
    connect(controller_, &ControllerHost::RackStatusChanged, this, &LiveScannerWindow::Controller_RackStatusChanged);
    connect(controller_, &ControllerHost::SlideStatusChanged, this, &LiveScannerWindow::Controller_SlideStatusChanged);
    connect(controller_, &ControllerHost::DisconnectReceived, this, &LiveScannerWindow::Controller_DisconnectReceived);
    // The capture unit is made on demand, so a result that arrives before the first local capture
    // still finds one.
    connect(controller_, &ControllerHost::CaptureZStackReceived, this,
            [this](bool orig, const com::DispatchPtr& result) { zStack().CaptureZStackReceived(orig, result); });

    // Load: the connection settings, the place, the Z-stack texts, the captions.
    shell::Settings& settings = frame_.settings();
    module_.TessaronHost = settings.ReadSetting(section(), QStringLiteral("TessaronHost"), QStringLiteral("localhost"));
    module_.TessaronPort = settings.ReadSetting(section(), QStringLiteral("TessaronPort"), QStringLiteral("3333"));
    module_.QuenmarHost = settings.ReadSetting(section(), QStringLiteral("QuenmarHost"), QStringLiteral("localhost"));
    module_.QuenmarPort = settings.ReadSetting(section(), QStringLiteral("QuenmarPort"), QStringLiteral("82"));
    // Positions are stored in twips. Without a stored value the window lies 800 by 1250 twips,
    // about 53 by 83 pixels, from the frame's corner, and is then fitted to the screen.
    const double left = ReadDouble(settings.ReadSetting(section(), QStringLiteral("3dRevisitWindowLeft"),
                                                        SignedBlank(frame_.x() * kTwipsPerPixel + 800)));
    const double top = ReadDouble(settings.ReadSetting(section(), QStringLiteral("3dRevisitWindowTop"),
                                                       SignedBlank(frame_.y() * kTwipsPerPixel + 1250)));
    move(px(left), px(top));
    shell::FitFormToScreen(this);
    txtZStackDepth->setText(settings.ReadSetting(section(), QStringLiteral("ZStackDepthMicrons"), QStringLiteral("25")));
    txtZStackFrameCount->setText(settings.ReadSetting(section(), QStringLiteral("ZStackFrameCount"), QStringLiteral("10")));
    UpdateCaptions();
    // Without its control the window cannot connect; the user is told why once.
    if (!controller_->created())
        frame_.dialogs().message(controller_->creationError(), ui::MsgButtons::Ok, ui::MsgIcon::Critical);
}

LiveScannerWindow::~LiveScannerWindow()
{
    // The events are cut first: the unload below may disconnect the controller, and its events
    // must not reach a window being destroyed.
    if (controller_)
        disconnect(controller_, nullptr, this, nullptr);
    if (!unloaded_)
        Form_Unload();
}

void LiveScannerWindow::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    // The window always has the size of its contents; hiding or showing controls is what changes
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    lblLCD = new StatusLine(QStringLiteral("Not Connected"), this);
    lblLCD->setObjectName(QStringLiteral("lblLCD"));
    lblLCD->setAlignment(Qt::AlignCenter);
    lblLCD->setAutoFillBackground(true);
    QPalette lcd = lblLCD->palette();
    lcd.setColor(QPalette::Window, Qt::black);
    lcd.setColor(QPalette::WindowText, Qt::yellow);
    lblLCD->setPalette(lcd);
    QFont bold = lblLCD->font();
    bold.setBold(true);
    lblLCD->setFont(bold);
    lblLCD->setMinimumHeight(24);
    layout->addWidget(lblLCD);
    // The commands beside the slides, not above them: stacked, the window is taller than a
    // screen of 600 pixels.
    auto* columns = new QHBoxLayout;
    auto* commands = new QVBoxLayout;
    columns->addLayout(commands);
    layout->addLayout(columns);

    auto* connection = new QGroupBox(QStringLiteral("Tessaron Connection"), this);
    auto* connectionRow = new QHBoxLayout(connection);
    cmdConfigure = new QPushButton(QStringLiteral("Configure..."), connection);
    cmdConfigure->setObjectName(QStringLiteral("cmdConfigure"));
    cmdConfigure->setToolTip(QStringLiteral("Configure connectivity settings"));
    cmdConnect = new QPushButton(QStringLiteral("Connect"), connection);
    cmdConnect->setObjectName(QStringLiteral("cmdConnect"));
    cmdConnect->setToolTip(QStringLiteral("Connect to the specified Tessaron"));
    connectionRow->addWidget(cmdConfigure);
    connectionRow->addWidget(cmdConnect);
    commands->addWidget(connection);

    auto* revisit = new QGroupBox(QStringLiteral("Revisit"), this);
    auto* revisitRow = new QHBoxLayout(revisit);
    cmdRevisitQuickScan = new QPushButton(QStringLiteral("Revisit Quick Scan"), revisit);
    cmdRevisitQuickScan->setObjectName(QStringLiteral("cmdRevisitQuickScan"));
    cmdRevisitQuickScan->setToolTip(QStringLiteral("Open and revisit a low resolution (quick) image of the selected slide"));
    cmdRevisitDigitalSlide = new QPushButton(QStringLiteral("Revisit Hi-Res Scan"), revisit);
    cmdRevisitDigitalSlide->setObjectName(QStringLiteral("cmdRevisitDigitalSlide"));
    cmdRevisitDigitalSlide->setToolTip(QStringLiteral("Open and revisit a high resolution image of the selected slide"));
    revisitRow->addWidget(cmdRevisitQuickScan);
    revisitRow->addWidget(cmdRevisitDigitalSlide);
    commands->addWidget(revisit);
    // The groups kept in commandGroups_ are those showWaiting disables. The connection group is
    // left out, as its button is the Cancel during a wait.
    commandGroups_[0] = revisit;

    auto* zstack = new QGroupBox(QStringLiteral("Z-Stack"), this);
    auto* zgrid = new QGridLayout(zstack);
    txtZStackDepth = new QLineEdit(zstack);
    txtZStackDepth->setObjectName(QStringLiteral("txtZStackDepth"));
    txtZStackDepth->setToolTip(QStringLiteral("Depth of the z-stack in microns"));
    txtZStackFrameCount = new QLineEdit(zstack);
    txtZStackFrameCount->setObjectName(QStringLiteral("txtZStackFrameCount"));
    txtZStackFrameCount->setToolTip(QStringLiteral("Total number of frames to be taken"));
    cmbCameraModes = new QComboBox(zstack);
    cmbCameraModes->setObjectName(QStringLiteral("cmbCameraModes"));
    cmbCameraModes->setToolTip(QStringLiteral("Width and depth of the z-stack in pixels"));
    cmdCaptureZStack = new QPushButton(QStringLiteral("Capture Z-Stack"), zstack);
    cmdCaptureZStack->setObjectName(QStringLiteral("cmdCaptureZStack"));
    zgrid->addWidget(new QLabel(QStringLiteral("Depth (microns)"), zstack), 0, 0);
    zgrid->addWidget(txtZStackDepth, 0, 1);
    zgrid->addWidget(new QLabel(QStringLiteral("Frame Count"), zstack), 1, 0);
    zgrid->addWidget(txtZStackFrameCount, 1, 1);
    zgrid->addWidget(new QLabel(QStringLiteral("Camera Mode"), zstack), 2, 0);
    zgrid->addWidget(cmbCameraModes, 2, 1);
    zgrid->addWidget(cmdCaptureZStack, 3, 0, 1, 2);
    commands->addWidget(zstack);
    commands->addStretch(1);
    commandGroups_[1] = zstack;

    // The tiles lie at fixed places, tile 1 at the bottom; the marker sits at their right.
    auto* slides = new QGroupBox(QStringLiteral("Slides"), this);
    auto* slidesColumn = new QVBoxLayout(slides);
    auto* tileArea = new QWidget(slides);
    const int tileWidth = px(Slide::kWidthTwips);
    const int tileHeight = px(Slide::kHeightTwips);
    constexpr int gap = 4;
    // The area has room for all tiles from the start, plus 20 pixels at the right for the marker.
    tileArea->setFixedSize(tileWidth + 20, kTiles * (tileHeight + gap));
    for (int i = 0; i < kTiles; ++i) {
        auto* tile = new Slide(tileArea);
        tile->setObjectName(QStringLiteral("Slide(%1)").arg(i + 1));
        // The order is turned round: with five tiles, i = 0 lies in row 4 at the bottom and i = 4
        // in row 0 at the top.
        tile->move(0, (kTiles - 1 - i) * (tileHeight + gap));
        tile->hide();
        // A tile stays hidden and disabled until fillTiles shows it and SetButtons enables it.
        tile->setTileEnabled(false);
        tiles_[size_t(i)] = tile;
        // Tiles are numbered from 1 outside the array, as the scanner numbers slides. The handlers
        // capture this copy, not the loop variable.
        const int index = i + 1;
        connect(tile, &Slide::SlideClick, this, [this, index] { Slide_SlideClick(index); });
        connect(tile, &Slide::SlideDblClick, this, [this, index] { Slide_SlideDblClick(index); });
    }
    Shape1 = new CursorMarker(tileArea);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->move(tileWidth + 6, 0);
    Shape1->hide();
    slidesColumn->addWidget(tileArea);
    cmdQuickSnap = new QPushButton(QStringLiteral("Refresh Snapshots"), slides);
    cmdQuickSnap->setObjectName(QStringLiteral("cmdQuickSnap"));
    cmdQuickSnap->setToolTip(QStringLiteral("Perform quick snap of all slides on stage"));
    slidesColumn->addWidget(cmdQuickSnap);
    columns->addWidget(slides);
    commandGroups_[2] = slides;

    // Nothing that needs the scanner can be used before the connect calls SetButtons.
    for (QWidget* w : {static_cast<QWidget*>(cmdRevisitQuickScan), static_cast<QWidget*>(cmdRevisitDigitalSlide),
                       static_cast<QWidget*>(cmbCameraModes), static_cast<QWidget*>(cmdCaptureZStack),
                       static_cast<QWidget*>(cmdQuickSnap)})
        w->setEnabled(false);

    connect(cmdConfigure, &QPushButton::clicked, this, &LiveScannerWindow::cmdConfigure_Click);
    connect(cmdConnect, &QPushButton::clicked, this, &LiveScannerWindow::cmdConnect_Click);
    // This signal also fires when the code changes the selection. connectSequence relies on that
    // to apply the first mode, and blocks the signal while it fills or clears the list.
    connect(cmbCameraModes, &QComboBox::currentIndexChanged, this, [this](int) { cmbCameraModes_Click(); });
    connect(cmdQuickSnap, &QPushButton::clicked, this, &LiveScannerWindow::cmdQuickSnap_Click);
    connect(cmdCaptureZStack, &QPushButton::clicked, this, &LiveScannerWindow::cmdCaptureZStack_Click);
    connect(cmdRevisitQuickScan, &QPushButton::clicked, this, &LiveScannerWindow::cmdRevisitQuickScan_Click);
    connect(cmdRevisitDigitalSlide, &QPushButton::clicked, this, &LiveScannerWindow::cmdRevisitDigitalSlide_Click);
}

// Takes numbers from 1 to kTiles and gives null for others, so callers use it as their range check
// for numbers that come from the scanner.
Slide* LiveScannerWindow::tile(int index) const
{
    return index >= 1 && index <= kTiles ? tiles_[size_t(index - 1)] : nullptr;
}

bool LiveScannerWindow::LiveConnected() const
{
    return frame_.state.gLiveConnected;
}

QString LiveScannerWindow::MakeQuenmarImageUrl(const QString& imageId) const
{
    // The qualified name is needed: inside the class, the member of the same name hides the free
    // function.
    return remote::MakeQuenmarImageUrl(module_.QuenmarHost, module_.QuenmarPort, imageId);
}

// The combo box and CameraModes share their index. No selection, or an index past the list, gives
// an invalid size.
QSize LiveScannerWindow::selectedCameraMode() const
{
    const int index = cmbCameraModes->currentIndex();
    if (index < 0 || size_t(index) >= module_.CameraModes.size())
        return {};
    const RevisitModule::CameraMode& mode = module_.CameraModes[size_t(index)];
    return {mode.Width, mode.Height};
}

void LiveScannerWindow::setStatus(const QString& text)
{
    // The cast holds because buildControls makes this label as a StatusLine. The repaint draws the
    // text at once, so the steps of a connect show even when no events are served in between.
    static_cast<StatusLine*>(lblLCD)->setStatusText(text);
    lblLCD->repaint();
}

void LiveScannerWindow::message(const QString& text, ui::MsgIcon icon)
{
    // The wait cursor is dropped first, so the user does not meet the box with a busy pointer.
    setCursorBusy(false);
    frame_.dialogs().message(text, ui::MsgButtons::Ok, icon);
}

void LiveScannerWindow::setCursorBusy(bool busy)
{
    // Holds at most one wait cursor, so calls do not nest: after two calls with true, one with
    // false restores the pointer.
    if (busy && !busy_)
        busy_ = std::make_unique<ui::WaitCursor>();
    else if (!busy)
        busy_.reset();
}

void LiveScannerWindow::UpdateCaptions()
{
    cmdConfigure->setToolTip(QStringLiteral("Configure connectivity settings - Tessaron: ") + module_.TessaronHost +
                             u':' + module_.TessaronPort + QStringLiteral(" - Quenmar: ") + module_.QuenmarHost +
                             u':' + module_.QuenmarPort);
    setWindowTitle(QStringLiteral("Ravindel Live  - ") + module_.TessaronHost + u':' + module_.TessaronPort +
                   QStringLiteral(" / ") + module_.QuenmarHost + u':' + module_.QuenmarPort);
}

void LiveScannerWindow::cmdConfigure_Click()
{
    // The dialog works on the module's values. A new host or port reaches the controller at the
    // next connect, while the captions change right away.
    ConfigureRevisitDialog dialog(module_, frame_.settings(), this);
    frame_.dialogs().execDialog(dialog);
    UpdateCaptions();
}

// ---- Buttons and cursor ----

void LiveScannerWindow::SetButtons(bool enable)
{
    cmdQuickSnap->setEnabled(enable);
    cmdRevisitDigitalSlide->setEnabled(enable);
    cmdRevisitQuickScan->setEnabled(enable);
    cmbCameraModes->setEnabled(enable);
    // A Z-stack also needs a loaded image window, and the active one, if there is one, must have
    // an empty DataURL. The answer is worked out only here, so SetButtons must be called again for
    // a change of windows to show.
    bool zstack = enable && !frame_.loadedImageWindows().empty();
    if (imagewindow::ImageWindow* active = frame_.ActiveForm())
        zstack = zstack && active->DataURL.isEmpty();
    cmdCaptureZStack->setEnabled(zstack);
    for (Slide* t : tiles_)
        t->setTileEnabled(enable);
    buttonsEnabled_ = enable;
    if (live_ && live_->isVisible())
        live_->EnableSliders();
}

void LiveScannerWindow::SetSlideCursor(int16_t position)
{
    // The number is kept even when no tile has it; the marker is then hidden, and later lookups
    // through tile() find nothing.
    SlideCursorIndex = position;
    Slide* t = tile(position);
    if (!t) {
        Shape1->hide();
        return;
    }
    // Centres the marker on the tile: a tile at 100 that is 60 high puts the 10 pixel marker at
    // 100 + 30 - 5 = 125.
    Shape1->move(Shape1->x(), t->y() + t->height() / 2 - Shape1->height() / 2);
    Shape1->show();
    Shape1->repaint();
}

// ---- Connect ----

bool LiveScannerWindow::commandWaiting() const
{
    // Three parts can wait on their own, and two of them may not exist yet.
    return controller_->busy() || (live_ && live_->busy()) || (imageSet_ && imageSet_->waiting());
}

// Called at each change of any waiting part, at the start and at the end. It asks for the total
// again, so the end of one wait does not hide another still going on.
void LiveScannerWindow::controlBusy()
{
    if (commandWaiting()) {
        if (!waitShown_ && !waitLook_->isActive())
            waitLook_->start();
        // Each exchange of the connect gets the whole limit: the time the user spends in a
        // login box between two of them does not count.
        if (!connectDoing_.isEmpty() && !answerLimit_->isActive())
            answerLimit_->start(connectAnswerMs_);
        return;
    }
    // Both timers stop with the wait, so the next exchange starts with its full time and a quick
    // reply never shows the wait at all.
    waitLook_->stop();
    answerLimit_->stop();
    showWaiting(false);
    // Carries out a close that closeEvent put off. It is queued because the call that was waiting
    // still has to return through this window.
    if (closeAfterWait_) {
        closeAfterWait_ = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void LiveScannerWindow::showWaiting(bool waiting)
{
    // The connect has a Cancel of its own.
    if (waiting && (connecting_ || !commandWaiting()))
        return;
    if (waiting == waitShown_)
        return;
    waitShown_ = waiting;
    // Configure and the command groups go off, but the Connect button stays usable, as it now
    // carries Cancel.
    cmdConfigure->setEnabled(!waiting);
    for (QGroupBox* group : commandGroups_)
        group->setEnabled(!waiting);
    if (waiting) {
        waitCursor_ = std::make_unique<ui::WaitCursor>();
        cmdConnect->setText(QStringLiteral("Cancel"));
    } else {
        waitCursor_.reset();
        // The right text depends on what went on meanwhile: a connect may be under way, or the
        // wait may have ended connected or disconnected.
        cmdConnect->setText(connecting_ ? QStringLiteral("Cancel")
                                        : LiveConnected() ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    }
}

void LiveScannerWindow::cancelWait()
{
    // The flag is set before the calls are cut, so connectSequence finds it as soon as its waiting
    // call returns. It stays set until the next connect clears it.
    waitCancelled_ = true;
    controller_->CancelWait();
    if (live_)
        live_->CancelWait();
    if (imageSet_)
        imageSet_->CancelWait();
}

void LiveScannerWindow::connectCancelledInWait()
{
    setCursorBusy(false);
    // The flag for a live connection is set before the login, so a cancel in a later step has
    // something to undo. The status comes last, because Disconnect writes its own.
    if (LiveConnected())
        Disconnect();
    setStatus(QStringLiteral("Canceled"));
}

// The second text both arms the answer limit, which runs only while it is not empty, and ends the
// sentence "did not answer within ... seconds while ..." in connectUnanswered.
void LiveScannerWindow::connectStep(const QString& status, const QString& doing)
{
    setStatus(status);
    connectDoing_ = doing;
}

void LiveScannerWindow::connectAnswerLate()
{
    // A close already calls the exchange off; the window goes without a word.
    if (connectDoing_.isEmpty() || closeAfterConnect_ || closeAfterWait_ || !commandWaiting())
        return;
    // Remembering the step is what lets cmdConnect_Click tell a timeout from a cancel by the user,
    // as both end the call in the same way.
    unanswered_ = connectDoing_;
    // While the connection itself is being opened it is called off through Disconnect; a later
    // exchange is ended through cancelWait.
    if (connecting_) {
        connectCancelled_ = true;
        controller_->Disconnect();
    } else {
        cancelWait();
    }
}

void LiveScannerWindow::connectUnanswered()
{
    setCursorBusy(false);
    if (LiveConnected())
        Disconnect();
    setStatus(QStringLiteral("No answer from the Tessaron"));
    // The limit is kept in milliseconds and told in seconds: 1500 reads "1.5".
    message(QStringLiteral("The Tessaron at ") + module_.TessaronHost + u':' + module_.TessaronPort +
                QStringLiteral(" did not answer within ") + QString::number(connectAnswerMs_ / 1000.0) +
                QStringLiteral(" seconds while ") + unanswered_ +
                QStringLiteral(".  Check that its controller service is running and re-connect."),
            ui::MsgIcon::Critical);
}

void LiveScannerWindow::cmdConnect_Click()
{
    // One button serves four states. A shown wait is tested first, since a connected window can be
    // waiting too, and a press then means Cancel and not Disconnect.
    if (waitShown_) {
        cancelWait();
        return;
    }
    if (connecting_) {
        connectCancelled_ = true;
        controller_->Disconnect();
        return;
    }
    if (LiveConnected()) {
        Disconnect();
        return;
    }
    // Marks of an earlier attempt are cleared first; a leftover cancel would end the new sequence
    // at its first test.
    waitCancelled_ = false;
    unanswered_.clear();
    const bool ended = connectSequence();
    connectDoing_.clear();
    answerLimit_->stop();
    // Tested before the result: a timeout while connecting makes the sequence return true as a
    // cancelled one, later ones make it return false, and both need this message. A window
    // unloaded meanwhile shows nothing.
    if (!unanswered_.isEmpty() && !unloaded_) {
        connectUnanswered();
        return;
    }
    if (ended)
        return;
    // False alone does not say why the sequence broke off; the flag separates a cancel by the user
    // from a failed exchange.
    if (waitCancelled_)
        connectCancelledInWait();
    else
        communicationError();
}

void LiveScannerWindow::communicationError()
{
    setCursorBusy(false);
    setStatus(QStringLiteral("Communication Error"));
    frame_.dialogs().message(QStringLiteral("Error communicating with the controller"), ui::MsgButtons::Ok,
                             ui::MsgIcon::Critical, QStringLiteral("Error"));
}

// True means the attempt is settled: the live video started, or the user has been told or has
// cancelled. False leaves the report to cmdConnect_Click. Keep to this when adding a step, or the
// user gets two messages or none. Each step relies on what the earlier ones stored, such as
// versionCode_, State and the camera modes.
bool LiveScannerWindow::connectSequence()
{
    setCursorBusy(true);
    // The port is taken whole, 1 to 65535; anything else is refused before a byte is sent.
    const std::optional<int32_t> port = ScannerPort(module_.TessaronPort);
    if (!port || !controller_->created())
        return false;
    if (com::FAILED(controller_->setHost(module_.TessaronHost)) || com::FAILED(controller_->setPort(*port)))
        return false;
    connectStep(QStringLiteral("Connecting..."), QStringLiteral("connecting"));
    int32_t stat = 0;
    // A cancelled attempt already shows its status and counts as settled; one that failed by
    // itself gives false and is reported as a communication error.
    if (!openConnection(stat))
        return connectCancelled_;
    if (stat != 0) {
        message(QStringLiteral("Connection failed."), ui::MsgIcon::Critical);
        setStatus(QStringLiteral("Connection failed"));
        return true;
    }
    // The window counts as connected from here on, before the login, so the ways out below can
    // undo it through Disconnect.
    bConnected = true;
    frame_.state.gLiveConnected = true;
    cmdConnect->setText(QStringLiteral("Disconnect"));
    SetButtons(true);
    connectStep(QStringLiteral("Authenticating..."), QStringLiteral("authenticating"));

    const QString clientName = QStringLiteral("Lucivue-") + QString::number(QCoreApplication::applicationPid());
    QString version;
    QString error;
    // The cancel flag is tested beside the call's own result, as it is after the other waiting
    // calls, so a cancel ends the sequence even when the call reports success.
    if (com::FAILED(controller_->Authenticate(clientName, version, stat, error)) || waitCancelled_)
        return false;
    if (loginStatus(stat)) {
        switch (loginSequence(clientName, version, stat, error)) {
        case LoginOutcome::Failed:
            return false;
        case LoginOutcome::Cancelled:
            return true;
        case LoginOutcome::Done:
            break;
        }
    } else if (stat != 0) {
        message(QStringLiteral("Tessaron error:") + kCrLf + kCrLf + error, ui::MsgIcon::Critical);
        setStatus(error);
        Disconnect();
        return true;
    }

    if (version.isEmpty())
        return false;
    const QStringList parts = version.split(u'.');
    // Only the major number counts here: "6.9" is refused and "7.0" goes on.
    if (vb::Val(parts[0]) < 7) {
        message(QStringLiteral("You have connected to a tessaron which is running controller software version ") +
                    version + QStringLiteral(".  This version does not support Ravindel Live."),
                ui::MsgIcon::Critical);
        setStatus(QStringLiteral("Ravindel Live not supported"));
        Disconnect();
        return true;
    }
    // Reached after a login: loginSequence ends as soon as the service stops asking for one, which
    // leaves other refusals to be caught here.
    if (stat != 0) {
        message(QStringLiteral("Tessaron error ") + error, ui::MsgIcon::Critical);
        setStatus(error);
        Disconnect();
        return true;
    }
    connectStep(QStringLiteral("Getting Tessaron state..."), QStringLiteral("reading its state"));
    if (parts.size() < 2)
        return false;
    // Packs the first two parts into one number that can be compared: "8.2" gives 8002 and "10.1"
    // gives 10001. Further parts are ignored.
    const auto code = vb::CLng(vb::Val(parts[1]) + vb::Val(parts[0]) * 1000);
    if (code.failed())
        return false;
    versionCode_ = code.value;
    // The state call depends on the version, and fillTiles parts at the same 8002, so the two
    // tests belong together.
    const com::HResult stateHr = versionCode_ < 8002 ? controller_->GetState2(true, 150, 0, 0, State)
                                                     : controller_->GetState3(true, 150, 0, 0, false, State);
    if (com::FAILED(stateHr) || waitCancelled_)
        return false;

    connectStep(QStringLiteral("Getting camera modes..."), QStringLiteral("reading its camera modes"));
    com::DispatchPtr modes;
    if (com::FAILED(controller_->GetAreaCameraModes(modes)) || waitCancelled_)
        return false;
    if (!modes) {
        message(QStringLiteral("GetCameraModes failed."), ui::MsgIcon::Critical);
        setStatus(QStringLiteral("GetCameraModes failed"));
        return true;
    }
    const auto count = lateGet(modes, "Count");
    if (com::FAILED(count.hr))
        return false;
    if (count.value.toInt() <= 0) {
        message(QStringLiteral("GetCameraModes returned no valid camera modes."), ui::MsgIcon::Critical);
        setStatus(QStringLiteral("GetCameraModes failed"));
        return true;
    }

    // A live camera field is drawn unrotated.
    if (imagewindow::ImageWindow* active = frame_.ActiveForm()) {
        int32_t none = 0;
        active->Pindric1->setTransform(none);
    }
    if (frame_.neighbours.rotate->isLoaded()) {
        // The rotation buttons stay off while connected; Disconnect turns them on again.
        frame_.neighbours.rotate->UpdateButtons();
        frame_.neighbours.rotate->EnableButtons(false);
    }

    const int n = count.value.toInt();
    // Sized before it is filled, so that a mode's place here equals its place in the combo box;
    // later lookups go by that shared index.
    module_.CameraModes.assign(size_t(n), {});
    {
        // Without the block, the first item added would become current and apply a mode while the
        // list is still incomplete.
        const QSignalBlocker quiet(cmbCameraModes);
        cmbCameraModes->clear();
        for (int i = 0; i < n; ++i) {
            std::vector<QVariant> args{i, QString(), 0, 0};
            if (com::FAILED(lateCall(modes, "GetMode", args)))
                return false;
            RevisitModule::CameraMode& mode = module_.CameraModes[size_t(i)];
            mode.Desc = args[1].toString();
            mode.Width = args[2].toInt();
            mode.Height = args[3].toInt();
            cmbCameraModes->addItem(mode.Desc);
        }
        // Leaves nothing selected, so that choosing the current mode below counts as a change and
        // fires the signal even when its index is 0.
        cmbCameraModes->setCurrentIndex(-1);
    }
    const auto current = lateGet(modes, "CurrentIndex");
    // A service that does not tell its current mode gets the first one; an index outside the list
    // breaks the connect off.
    const int currentIndex = com::FAILED(current.hr) ? 0 : current.value.toInt();
    if (currentIndex < 0 || currentIndex >= n)
        return false;
    cmbCameraModes->setCurrentIndex(currentIndex); // applies the mode
    if (waitCancelled_)
        return false;

    connectStep(QStringLiteral("Getting Tessaron capabilities..."), QStringLiteral("reading its slides"));
    const com::DispatchPtr capabilities = lateObject(State, "Capabilities");
    if (!capabilities)
        return false;
    AutoLoaderType = textOf(capabilities, "AutoloaderType");
    const auto slides = lateGet(capabilities, "SlidesPerRack");
    if (com::FAILED(slides.hr))
        return false;
    // Stored before fillTiles runs, which reads both this count and AutoLoaderType.
    SlidesPerRack = int16_t(slides.value.toInt());
    if (!fillTiles())
        return false;

    setCursorBusy(false);
    connectStep(textOf(State, "CurrentActivity"), QStringLiteral("starting the live video"));
    return startLiveVideo();
}

bool LiveScannerWindow::openConnection(int32_t& stat)
{
    // The control serves the window's events while it connects: the button becomes the way
    // to call the attempt off, and a close waits until the attempt has ended.
    connecting_ = true;
    connectCancelled_ = false;
    cmdConnect->setText(QStringLiteral("Cancel"));
    const com::HResult hr = controller_->Connect(stat);
    connecting_ = false;
    cmdConnect->setText(QStringLiteral("Connect"));
    // closeEvent refused to close during the attempt and left this note. The close is queued, so
    // the connect unwinds first.
    if (closeAfterConnect_)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    // The cancel is tested before the call's result, so a connection that came through at the last
    // moment still counts as called off.
    if (connectCancelled_) {
        setCursorBusy(false);
        setStatus(QStringLiteral("Canceled"));
        return false;
    }
    return com::SUCCEEDED(hr);
}

// Tries what it has in turn: user name and password, then the token, then the login box until the
// service stops asking. Done means only that no login is wanted any more; the caller still has to
// look at stat. Failed stands for a broken or cancelled exchange, Cancelled for a login box the
// user dismissed.
LiveScannerWindow::LoginOutcome LiveScannerWindow::loginSequence(const QString& clientName, QString& version,
                                                                 int32_t& stat, QString& error)
{
    setCursorBusy(false);
    shell::ShellState& shell = frame_.shellState();
    // The viewer's image-server login serves here only when the user agrees: the scanner
    // service is another host, reached over a plain connection.
    const bool offerUser = userName_.isEmpty() && !shell.SessionUserId.isEmpty();
    const QString viewerToken = shell.SessionAuthToken.text();
    const bool offerToken = token_.isEmpty() && !viewerToken.isEmpty();
    if (offerUser || offerToken) {
        const ui::MsgResult answer = frame_.dialogs().message(
            QStringLiteral("The Tessaron asks you to log in.  Do you want to use your image server login for it?"),
            ui::MsgButtons::YesNo, ui::MsgIcon::Question);
        if (answer == ui::MsgResult::Yes) {
            if (userName_.isEmpty()) {
                userName_ = shell.SessionUserId;
                password_ = shell.SessionPassword;
            }
            if (token_.isEmpty()) {
                // A token of another kind is taken as it is. One starting with "Basic " is decoded
                // into user name and password instead, and only when neither is known yet; one
                // starting with "Vkt " is not used.
                if (!viewerToken.startsWith(QStringLiteral("Basic ")) && !viewerToken.startsWith(QStringLiteral("Vkt "))) {
                    token_ = viewerToken;
                } else if (viewerToken.startsWith(QStringLiteral("Basic ")) && userName_.isEmpty() &&
                           password_.isEmpty()) {
                    const QString decoded = shell::Base64Decode(viewerToken.mid(6));
                    // Split at the first colon, so a password may hold colons itself. Without a
                    // colon nothing is taken.
                    const qsizetype colon = decoded.indexOf(u':');
                    if (colon >= 0) {
                        userName_ = decoded.left(colon);
                        password_ = decoded.mid(colon + 1);
                    }
                }
            }
        }
    }

    // Without a user name this sends nothing and reports that a login is needed, which leads on to
    // the token and then to the box.
    LoginOutcome outcome = authenticateWithCredentials(clientName, version, stat, error) ? LoginOutcome::Done
                                                                                        : LoginOutcome::Failed;
    if (outcome == LoginOutcome::Failed)
        return outcome;
    if (loginStatus(stat) && !token_.isEmpty()) {
        // The leading "/@@" is three characters long and is not part of what the service is sent.
        if (token_.startsWith(QStringLiteral("/@@")))
            token_ = token_.mid(3);
        if (com::FAILED(controller_->Authenticate3(clientName, token_, version, stat, error)) || waitCancelled_)
            return LoginOutcome::Failed;
    }
    // Goes round once for each refused login. Another status, zero or an error, ends the loop, as
    // a new password would not change it.
    while (loginStatus(stat)) {
        if (!shell::ShowLoginDialog(shell, frame_.dialogs(), &frame_, kScannerLoginMessage))
            return cancelLogin();
        // The login box leaves its answer in the shell's session fields; it is copied here for
        // this login and for the live video.
        userName_ = shell.SessionUserId;
        password_ = shell.SessionPassword;
        if (!authenticateWithCredentials(clientName, version, stat, error))
            return LoginOutcome::Failed;
        if (stat != 0)
            frame_.dialogs().message(QStringLiteral("Tessaron error:") + kCrLf + kCrLf + error);
    }
    setCursorBusy(true);
    return LoginOutcome::Done;
}

LiveScannerWindow::LoginOutcome LiveScannerWindow::cancelLogin()
{
    setCursorBusy(false);
    Disconnect();
    // The status line keeps telling why the window is disconnected.
    setStatus(QStringLiteral("Canceled"));
    return LoginOutcome::Cancelled;
}

bool LiveScannerWindow::authenticateWithCredentials(const QString& clientName, QString& version, int32_t& stat,
                                                    QString& error)
{
    // The return value tells only whether the exchange worked; the service's verdict is in stat.
    // With no user name the request is skipped and the verdict is set as if the service had asked
    // for a login.
    if (userName_.isEmpty()) {
        stat = kLoginNeeded;
        return true;
    }
    com::DispatchPtr roles;
    if (com::FAILED(controller_->Authenticate2(clientName, userName_, password_, 0, version, stat, error, roles)) ||
        waitCancelled_)
        return false;
    if (stat != kRoleNeeded)
        return true;
    // The service asks for a role: the first one it offers is taken.
    const auto count = lateGet(roles, "Count");
    if (com::FAILED(count.hr) || count.value.toInt() < 1)
        return true; // nothing to take: the service's refusal stands
    // The role is fetched by its place, 0, and its id comes back in the third argument.
    std::vector<QVariant> args{0, QString(), 0};
    if (com::FAILED(lateCall(roles, "GetRole", args)))
        return true;
    const int32_t roleId = args[2].toInt();
    // The old list is let go before the same variable takes the result of the second request,
    // which repeats the login with the role's id.
    roles = nullptr;
    return com::SUCCEEDED(
               controller_->Authenticate2(clientName, userName_, password_, roleId, version, stat, error, roles)) &&
           !waitCancelled_;
}

// ---- Tiles ----

void LiveScannerWindow::clearTile(int index)
{
    // Clears the pictures only; the id, address and status stay, and callers that want them gone
    // reset them themselves.
    if (Slide* t = tile(index)) {
        t->setMacroImage(QImage());
        t->setLabelImage(QImage());
    }
}

// Services before 8002 have their pictures inside the state already read; later ones are asked for
// each slide's picture. In both cases a machine without a tray fills only tile 1, and one with a
// tray fills a tile for each slide of the rack. False breaks the connect off.
bool LiveScannerWindow::fillTiles()
{
    const bool tray = AutoLoaderType == QLatin1String("Tray");
    // A slide status the service does not list reads as empty.
    auto slideStatus = [this](int rack, int slide) {
        return lateObject(State, "SlideStatus", {rack, slide});
    };
    // The id and the address may come from different status objects, so both are passed. A number
    // without a tile gives false, and the callers that loop over a rack stop there.
    auto fill = [this](int index, const QImage& macro, const QImage& label, const com::DispatchPtr& idFrom,
                       const com::DispatchPtr& urlFrom) {
        Slide* t = tile(index);
        if (!t)
            return false; // the window has five tiles
        t->show();
        t->setMacroImage(macro);
        t->setLabelImage(label);
        t->setKvdId(ImageIdFromUrl(textOf(idFrom, "QuenmarURL")));
        t->setURL(textOf(urlFrom, "QuenmarURL"));
        return true;
    };
    // Apart from filling the two pictures this notes their widths, which cmdQuickSnap_Click sends
    // with its request. A missing picture leaves the former width as it was.
    auto slideImage = [this](int rack, int slide, QImage& macro, QImage& label) {
        com::DispatchPtr image;
        if (com::FAILED(controller_->GetSlideImage(true, int16_t(rack), int16_t(slide), true, true, false, image)) ||
            !image)
            return false;
        macro = pictureOf(image, "MacroImage");
        label = pictureOf(image, "LabelImage");
        // The snapshot widths follow the pictures received, in pixels.
        if (!macro.isNull())
            macroSnapWidth_ = macro.width();
        if (!label.isNull())
            labelSnapWidth_ = label.width();
        return true;
    };

    if (versionCode_ < 8002) {
        // slideImage is not used on this path, so the widths for later snapshots are set here.
        macroSnapWidth_ = 150;
        labelSnapWidth_ = 150;
        if (!tray) {
            const com::DispatchPtr stage = lateObject(State, "SlideOnStageStatus");
            fill(1, pictureOf(stage, "MacroImage"), pictureOf(stage, "LabelImage"), stage, slideStatus(0, 1));
            SetSlideCursor(1);
            return true;
        }
        for (int i = 1; i <= SlidesPerRack; ++i) {
            const com::DispatchPtr status = slideStatus(1, i);
            if (!fill(i, pictureOf(status, "MacroImage"), pictureOf(status, "LabelImage"), status, slideStatus(0, i)))
                return false;
        }
        int16_t rack = 0, slide = 0;
        int32_t stat = 0;
        if (com::FAILED(controller_->GetCurrentSlide(rack, slide, stat)) || waitCancelled_)
            return false;
        SetSlideCursor(slide);
        return true;
    }

    const com::DispatchPtr capabilities = lateObject(State, "Capabilities");
    if (lateGet(capabilities, "HasAutoloader").value.toInt() == 0) {
        message(QStringLiteral("Invalid controller configuration") + kCrLf + QStringLiteral("No autoloader is configured"),
                ui::MsgIcon::None);
        // SetButtons enabled these earlier in the connect. The result is still true: the live
        // video starts, only without slides to scan.
        cmdRevisitQuickScan->setEnabled(false);
        cmdRevisitDigitalSlide->setEnabled(false);
        cmdQuickSnap->setEnabled(false);
        cmdCaptureZStack->setEnabled(false);
        return true;
    }
    if (!tray) {
        QImage macro, label;
        if (!slideImage(0, 1, macro, label))
            return false;
        fill(1, macro, label, lateObject(State, "SlideOnStageStatus"), slideStatus(0, 1));
        SetSlideCursor(1);
        return true;
    }
    // The rack of the current slide decides which rack's pictures and statuses are read below.
    int16_t rack = 0, slide = 0;
    int32_t stat = 0;
    if (com::FAILED(controller_->GetCurrentSlide(rack, slide, stat)) || waitCancelled_)
        return false;
    SetSlideCursor(slide);
    for (int i = 1; i <= SlidesPerRack; ++i) {
        QImage macro, label;
        if (i > kTiles || !slideImage(rack, i, macro, label))
            return false;
        const com::DispatchPtr status = slideStatus(rack, i);
        fill(i, macro, label, status, status);
    }
    return true;
}

// ---- Camera mode and live video ----

LiveWindow& LiveScannerWindow::ensureLiveWindow()
{
    if (!live_) {
        live_ = new LiveWindow(*this, &frame_);
        connect(live_, &LiveWindow::busyChanged, this, &LiveScannerWindow::controlBusy);
        // An unloaded live window stays until the event loop takes it: its unload may run
        // inside this window's Disconnect.
        QPointer<LiveWindow> window = live_;
        // Both tests matter: live_ may already point to a newer window, which must not be dropped
        // because an older one unloads, and the old one may already be gone.
        connect(live_, &LiveWindow::unloaded, this, [this, window] {
            if (live_ == window)
                live_ = nullptr;
            if (window)
                window->deleteLater();
        });
    }
    return *live_;
}

void LiveScannerWindow::cmbCameraModes_Click()
{
    const int index = cmbCameraModes->currentIndex();
    if (index < 0 || size_t(index) >= module_.CameraModes.size())
        return;
    // A copy, not a reference: should the list be refilled during the calls below, the values used
    // here stay valid.
    const RevisitModule::CameraMode mode = module_.CameraModes[size_t(index)];
    LiveWindow& live = ensureLiveWindow();
    // The list counts from 0 and the live window's video modes from 1.
    live.SetVideoMode(index + 1);
    live.applyCameraMode(mode.Width, mode.Height);
    com::DispatchPtr modes;
    if (com::SUCCEEDED(controller_->GetAreaCameraModes(modes)) && modes) {
        const auto size = lateGet(modes, "PixelSize");
        // When the size cannot be read, LiveMPP keeps the value of the former mode.
        if (com::SUCCEEDED(size.hr))
            LiveMPP = size.value.toFloat();
    }
    for (imagewindow::ImageWindow* window : frame_.loadedImageWindows()) {
        const double mpp = window->Pindric1->MicronsPerPixel();
        // An image without a known scale is left out, as the division below would have no meaning.
        if (mpp == 0)
            continue;
        // Turns camera pixels into image pixels through their sizes in microns: at 0.5 for the
        // camera and 0.25 for the image, a mode 1000 wide covers 2000 image pixels.
        window->Pindric1->setLiveWidth(float(LiveMPP / mpp * mode.Width));
        window->Pindric1->setLiveHeight(float(LiveMPP / mpp * mode.Height));
    }
}

// Images with a DataURL never show the camera field, connected or not.
void LiveScannerWindow::setLiveVisibleOnImages(bool connected)
{
    for (imagewindow::ImageWindow* window : frame_.loadedImageWindows())
        window->Pindric1->setLiveVisible(connected && window->DataURL.isEmpty());
}

bool LiveScannerWindow::startLiveVideo()
{
    LiveWindow& live = ensureLiveWindow();
    live.show();
    live.raise();
    setLiveVisibleOnImages(true);
    // The video control takes the port as its own port type; the settings hold it whole.
    live.setConnection(module_.TessaronHost, ScannerPort(module_.TessaronPort).value_or(0), userName_, password_,
                       token_);
    // Its connect serves this window's events: the user may call its wait off, or close the
    // live window (which disconnects).
    const QPointer<LiveWindow> window(&live);
    live.Connect();
    // The live window was closed during its connect, and closing it disconnects. There is nothing
    // left to start or report, so the attempt counts as settled.
    if (!window || window->isUnloaded())
        return true;
    if (waitCancelled_)
        return false;
    float min = 0, max = 0;
    // The limits are read from the scanner and handed back to the same window before the video
    // starts.
    live.GetFocusLimits(min, max);
    live.SetFocusLimits(min, max);
    live.StartVideo();
    // The mode was first applied before the live window had its connection; it is applied again
    // now that the video runs.
    cmbCameraModes_Click();
    return true;
}

// ---- Disconnect and unload ----

void LiveScannerWindow::Disconnect()
{
    // Closing the live window or the controller may lead back here; the flag lets the first call
    // finish alone.
    if (disconnecting_)
        return;
    disconnecting_ = true;
    // Cleared before the controller is disconnected, so its disconnect event finds no live
    // connection and shows no message for a disconnect the window asked for.
    frame_.state.gLiveConnected = false;
    cmdConnect->setText(QStringLiteral("Connect"));
    setStatus(QStringLiteral("Disconnected"));
    controller_->Disconnect();
    bConnected = false;
    for (int i = 1; i <= kTiles; ++i) {
        tile(i)->hide();
        clearTile(i);
    }
    Shape1->hide();
    {
        // Emptying the list changes the selection, which would otherwise run the camera mode
        // handler.
        const QSignalBlocker quiet(cmbCameraModes);
        cmbCameraModes->clear();
    }
    SetButtons(false);
    if (LiveWindow* live = live_.data()) {
        // The member is cleared before the close, so the window's unload handler finds nothing of
        // its own to reset and code run meanwhile does not use a closing window.
        live_ = nullptr;
        live->close();
        live->deleteLater();
    }
    setLiveVisibleOnImages(false);
    if (frame_.neighbours.rotate->isLoaded())
        frame_.neighbours.rotate->EnableButtons(true);
    disconnecting_ = false;
}

void LiveScannerWindow::closeEvent(QCloseEvent* event)
{
    if (connecting_) {
        // The connect under way is called off first; the window closes once it has ended.
        connectCancelled_ = closeAfterConnect_ = true;
        controller_->Disconnect();
        event->ignore();
        return;
    }
    if (commandWaiting()) {
        // A command waiting for its reply is called off first; the window closes once the
        // call has returned.
        closeAfterWait_ = true;
        cancelWait();
        event->ignore();
        return;
    }
    // Only a close that finds nothing waiting gets here. Once it is accepted, the window is
    // deleted by Qt.
    Form_Unload();
    event->accept();
}

// Reached from a close, from the host at the program's end and from the destructor, but carried
// out once. The flag is set first, so a call that comes back in during the disconnect returns at
// once.
void LiveScannerWindow::Form_Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    if (LiveConnected())
        Disconnect();
    shell::Settings& settings = frame_.settings();
    // Written in twips, the unit the constructor reads them in.
    settings.WriteSetting(section(), QStringLiteral("3dRevisitWindowLeft"), SignedBlank(float(x() * kTwipsPerPixel)));
    settings.WriteSetting(section(), QStringLiteral("3dRevisitWindowTop"), SignedBlank(float(y() * kTwipsPerPixel)));
    settings.WriteSetting(section(), QStringLiteral("ZStackDepthMicrons"), txtZStackDepth->text());
    settings.WriteSetting(section(), QStringLiteral("ZStackFrameCount"), txtZStackFrameCount->text());
    if (QAction* item = frame_.menuItem(QStringLiteral("mnuView3dRevisitWindow")))
        item->setChecked(false);
    // Cut only after Disconnect has used the controller; from here on a late event no longer
    // reaches the window.
    disconnect(controller_, nullptr, this, nullptr);
    setCursorBusy(false);
    waitCursor_.reset();
}

// ---- Status messages of the controller ----

void LiveScannerWindow::Controller_LCDUpdateReceived(bool, const QString& line1, const QString& line2, const QString&,
                                                     const QString&)
{
    // This line reports a command and not a state, so the text shown before it stays.
    if (line1 == QLatin1String("StartVideoCapture"))
        return;
    // "Scanning" and "slide 2" are joined as "Scanning: slide 2"; a blank second line adds no
    // colon.
    QString text = line1;
    if (!line2.trimmed().isEmpty())
        text += QStringLiteral(": ") + line2;
    setStatus(text);
}

void LiveScannerWindow::Controller_GetMacroCameraImageReceived(bool, const com::DispatchPtr& result)
{
    // The camera looks at the current slide, so the pictures go to the tile under the cursor; with
    // no such tile they are dropped.
    Slide* t = tile(SlideCursorIndex);
    if (!t || !result)
        return;
    t->setMacroImage(pictureOf(result, "MacroImage"));
    t->setLabelImage(pictureOf(result, "LabelImage"));
}

void LiveScannerWindow::Controller_CurrentSlideChanged(bool, int rack, int slide)
{
    // The tiles stand for rack 1, so a move within another rack leaves the marker alone.
    if (rack == 1)
        SetSlideCursor(int16_t(slide));
}

void LiveScannerWindow::Controller_RackStatusChanged(bool, int rack, const QString& status)
{
    if (rack != 1)
        return;
    // A change of the rack concerns each slide in it. With the ids emptied the tiles count as not
    // scanned, and a scan command asks for a new scan instead of offering an old one.
    for (int i = 1; i <= kTiles; ++i) {
        tile(i)->setStatus(status);
        tile(i)->setKvdId(QString());
        clearTile(i);
    }
}

void LiveScannerWindow::Controller_SlideStatusChanged(bool, int rack, int slide, const QString& status)
{
    Slide* t = rack == 1 ? tile(slide) : nullptr;
    if (!t)
        return;
    // The slide may be another one now, so its link to a scan is dropped; unlike a change of the
    // rack, this keeps the pictures.
    t->setKvdId(QString());
    t->setStatus(status);
}

void LiveScannerWindow::Controller_DisconnectReceived()
{
    // The message is for a connection lost from outside. Disconnect then runs in either case and
    // brings the controls to the disconnected state.
    if (LiveConnected())
        frame_.dialogs().message(
            QStringLiteral("Disconnected from Controller.  Check the configure settings and re-connect."));
    Disconnect();
}

} // namespace remote
