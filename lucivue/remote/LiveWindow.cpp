#include "remote/LiveWindow.h"

#include <cmath>
#include <vector>

#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPalette>
#include <QSlider>
#include <QTimer>
#include <QVariant>

#include "adjust/WindowPlacement.h"
#include "mainframe/MainFrame.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/HResult.h"
#include "platform/ui/VbConvert.h"
#include "shell/ShellUtils.h"
#include "shell/TwipsPlacer.h"
#include "remote/HostedControl.h"

namespace remote {

namespace {

constexpr const char* kProgId = "Vistrel.ControllerVideo";
constexpr const char* kModuleFile = "libVistrel.so";
const QString kSection = QStringLiteral("LiveWindow");

constexpr int kTimerMs = 50;
// The window's design size (twips): a 320 x 240 camera picture with its borders at 96 dpi.
constexpr double kDesignWidthTwips = 4920;
constexpr double kDesignHeightTwips = 4000;

QString focusText(float value)
{
    return vb::FormatNumber(double(value), u"0.000", vb::FormatSymbols{});
}

QSlider* verticalSlider(QWidget* parent, const char* name, int minimum, int maximum)
{
    auto* slider = new QSlider(Qt::Vertical, parent);
    slider->setObjectName(QLatin1String(name));
    slider->setRange(minimum, maximum);
    slider->setSingleStep(1);
    slider->setPageStep(5);
    slider->setFocusPolicy(Qt::StrongFocus);
    return slider;
}

} // namespace

LiveWindow::LiveWindow(LiveScannerLink& scanner, QWidget* owner, shell::Settings* settings)
    : QWidget(owner), scanner_(scanner), settings_(settings ? *settings : ownSettings_)
{
    setObjectName(QStringLiteral("frmLive"));
    setWindowTitle(QStringLiteral("Live"));
    // A fixed tool window over its owner: no minimise or maximise box, no task-bar button.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    createVideoControl();
    buildControls();
    Form_Load();
}

LiveWindow::~LiveWindow()
{
    // Deleted without (or during) an unload: the place is still kept; the scanner window is not
    // called from a destructor.
    if (!unloaded_)
        saveSettings();
    // Deleted by an event served inside a call of the control: that call ends with it.
    if (calls_ > 0) {
        calls_ = 0;
        emit busyChanged(false);
    }
}

void LiveWindow::createVideoControl()
{
    const HostedControl made = CreateHostedControl(kProgId, kModuleFile, QStringLiteral("The live video control"),
                                                   QStringLiteral("ControllerVideo"), this, true);
    if (!made.object) {
        error_ = made.error;
        return;
    }
    control_ = made.control;
    object_ = made.object;
    QObject* object = made.object;
    // VideoSizeChanged is not followed: the camera mode choice sizes the window.
    connect(object, SIGNAL(FocusLimitsChanged(float, float)), this, SLOT(ControllerVideo_FocusLimitsChanged(float, float)));
    connect(object, SIGNAL(FocusChanged(float)), this, SLOT(ControllerVideo_FocusChanged(float)));
}

QWidget* LiveWindow::videoWidget() const
{
    return qobject_cast<QWidget*>(object_.data());
}

void LiveWindow::buildControls()
{
    picFocus = new QWidget(this);
    picFocus->setObjectName(QStringLiteral("picFocus"));
    picFocus->setAutoFillBackground(true);

    lblFocusCaption = new QLabel(QStringLiteral("Focus"), picFocus);
    lblFocusCaption->setObjectName(QStringLiteral("lblFocusCaption"));
    QFont bold = lblFocusCaption->font();
    bold.setBold(true);
    lblFocusCaption->setFont(bold);
    lblFocusCaption->setAlignment(Qt::AlignCenter);

    sldrLiveFocus = verticalSlider(picFocus, "sldrLiveFocus", 0, 1000);
    sldrLiveFineFocus = verticalSlider(picFocus, "sldrLiveFineFocus", -500, 500);
    sldrLiveFocus->installEventFilter(this);
    sldrLiveFineFocus->installEventFilter(this);

    lblFocus = new QLabel(QStringLiteral("0.000"), picFocus);
    lblFocus->setObjectName(QStringLiteral("lblFocus"));
    lblFocus->setAlignment(Qt::AlignCenter);
    lblFocus->setAutoFillBackground(true);
    QPalette yellow = lblFocus->palette();
    yellow.setColor(QPalette::Window, Qt::yellow);
    yellow.setColor(QPalette::WindowText, Qt::black);
    lblFocus->setPalette(yellow);

    tmrFocus = new QTimer(this);
    tmrFocus->setObjectName(QStringLiteral("tmrFocus"));
    tmrFocus->setInterval(kTimerMs);
    connect(tmrFocus, &QTimer::timeout, this, &LiveWindow::tmrFocus_Timer);
    tmrFineFocus = new QTimer(this);
    tmrFineFocus->setObjectName(QStringLiteral("tmrFineFocus"));
    tmrFineFocus->setInterval(kTimerMs);
    connect(tmrFineFocus, &QTimer::timeout, this, &LiveWindow::tmrFineFocus_Timer);

    layOutPanel(kPanelHeightTwips, kSliderHeightTwips, kFocusLabelTopTwips);
    // The panel lies over the left of the picture.
    picFocus->raise();
}

void LiveWindow::layOutPanel(double panelHeight, double sliderHeight, double labelTop)
{
    const shell::TwipsPlacer t(this);
    t.place(picFocus, 0, 0, kPanelWidthTwips, panelHeight);
    t.place(lblFocusCaption, 0, 15, kPanelWidthTwips, 225);
    t.place(sldrLiveFocus, 30, 240, 360, sliderHeight);
    t.place(sldrLiveFineFocus, 405, 240, 360, sliderHeight);
    t.place(lblFocus, 30, labelTop, 735, 195);
}

// ---- load and unload ------------------------------------------------------------------

void LiveWindow::Form_Load()
{
    const double tx = vb::TwipsPerPixelX(screen()), ty = vb::TwipsPerPixelY(screen());
    const shell::TwipsPlacer t(this);
    setFixedSize(t.px(kDesignWidthTwips), t.py(kDesignHeightTwips));
    auto twipsOf = [](double pixels, double perPixel) { return vb::PixelsToTwips(pixels, perPixel).value; };
    // A window with no place of its own yet opens over the frame's working area, not over its
    // menu bar at the screen's corner.
    QPoint place = frameGeometry().topLeft();
    if (auto* frame = qobject_cast<mainframe::MainFrame*>(parentWidget()))
        place = adjust::DefaultPlace(*frame, *this, place);
    const int32_t left = settings_.ReadInt32(kSection, QStringLiteral("LiveWindowLeft"), twipsOf(place.x(), tx)).value;
    const int32_t top = settings_.ReadInt32(kSection, QStringLiteral("LiveWindowTop"), twipsOf(place.y(), ty)).value;
    const int32_t width = settings_.ReadInt32(kSection, QStringLiteral("LiveWindowWidth"), twipsOf(this->width(), tx)).value;
    const int32_t height = settings_.ReadInt32(kSection, QStringLiteral("LiveWindowHeight"), twipsOf(this->height(), ty)).value;
    move(int(std::lround(vb::TwipsToPixels(left, tx))), int(std::lround(vb::TwipsToPixels(top, ty))));
    if (width > 0 && height > 0)
        setFixedSize(t.px(width), t.py(height));
    shell::FitFormToScreen(this);
    EnableSliders();
}

void LiveWindow::saveSettings()
{
    const double tx = vb::TwipsPerPixelX(screen()), ty = vb::TwipsPerPixelY(screen());
    auto twips = [](double pixels, double perPixel) { return QString::number(vb::PixelsToTwips(pixels, perPixel).value); };
    settings_.WriteSetting(kSection, QStringLiteral("LiveWindowLeft"), twips(frameGeometry().left(), tx));
    settings_.WriteSetting(kSection, QStringLiteral("LiveWindowTop"), twips(frameGeometry().top(), ty));
    settings_.WriteSetting(kSection, QStringLiteral("LiveWindowWidth"), twips(width(), tx));
    settings_.WriteSetting(kSection, QStringLiteral("LiveWindowHeight"), twips(height(), ty));
}

void LiveWindow::closeEvent(QCloseEvent* event)
{
    unload();
    event->accept();
}

// Once: the scanner window's Disconnect unloads this window again, from inside this unload.
void LiveWindow::unload()
{
    if (unloading_ || unloaded_)
        return;
    unloading_ = true;
    releaseAll(sldrLiveFocus);
    releaseAll(sldrLiveFineFocus);
    QPointer<LiveWindow> self(this);
    if (scanner_.LiveConnected())
        scanner_.Disconnect();
    if (!self)
        return; // deleted by the scanner window; the destructor kept the place
    saveSettings();
    if (created()) {
        std::vector<QVariant> none;
        call("Disconnect", none);
    }
    unloaded_ = true;
    unloading_ = false;
    hide();
    emit unloaded();
}

// ---- the video control, late-bound ----------------------------------------------------

com::HResult LiveWindow::call(const char* name, std::vector<QVariant>& args)
{
    if (!created())
        return com::E_FAIL;
    // The events served inside a waited call may delete this window, and the control with it.
    const QPointer<LiveWindow> self(this);
    if (calls_++ == 0)
        emit busyChanged(true);
    // No counted copy of the control: it may be gone by the time the call returns.
    const com::HResult hr = com::invoke(*control_, name, com::InvokeKind::Method, args).hr;
    if (self && --calls_ == 0)
        emit busyChanged(false);
    return hr;
}

void LiveWindow::CancelWait()
{
    if (!created())
        return;
    std::vector<QVariant> none;
    com::invoke(*control_, "CancelWait", com::InvokeKind::Method, none);
}

void LiveWindow::put(const char* name, const QVariant& value)
{
    if (!created())
        return;
    std::vector<QVariant> args{value};
    com::invoke(*control_, name, com::InvokeKind::PropertyPut, args);
}

void LiveWindow::setConnection(const QString& host, int port, const QString& user, const QString& password,
                               const QString& token)
{
    put("Host", host);
    // The control keeps the port in 16 bits and reads it back unsigned: ports up to 65535.
    if (port > 0 && port <= 65535)
        put("Port", int(int16_t(uint16_t(port))));
    put("Username", user);
    put("Password", password);
    put("Token", token);
}

int32_t LiveWindow::Connect()
{
    std::vector<QVariant> args{int32_t(-101)};
    call("Connect", args);
    return args[0].toInt();
}

void LiveWindow::GetFocusLimits(float& min, float& max)
{
    std::vector<QVariant> args{0.0f, 0.0f};
    if (com::FAILED(call("GetFocusLimits", args)))
        return;
    min = args[0].toFloat();
    max = args[1].toFloat();
}

void LiveWindow::StartVideo()
{
    std::vector<QVariant> none;
    call("StartVideo", none);
}

void LiveWindow::SetVideoMode(int32_t modeFrom1)
{
    std::vector<QVariant> args{modeFrom1};
    call("SetVideoMode", args);
}

void LiveWindow::beginManualFocus()
{
    std::vector<QVariant> none;
    call("BeginManualFocus", none);
}

void LiveWindow::endManualFocus()
{
    std::vector<QVariant> none;
    call("EndManualFocus", none);
}

void LiveWindow::sendFocus(float value)
{
    std::vector<QVariant> args{value};
    call("FocusValue", args);
}

// ---- focus ----------------------------------------------------------------------------

float LiveWindow::coarseFocus(int position) const
{
    const double span = double(sldrLiveFocus->maximum()) - sldrLiveFocus->minimum();
    return float(double(focusRange_) * (position - sldrLiveFocus->minimum()) / span + focusMin_);
}

void LiveWindow::showFocus(float value)
{
    lblFocus->setText(focusText(value));
}

void LiveWindow::recentreFineBand()
{
    const float shown = float(vb::Val(lblFocus->text()));
    const double half = 0.05 * (double(focusMax_) - focusMin_);
    fineLow_ = float(shown - half);
    fineHigh_ = float(shown + half);
    fineRange_ = fineHigh_ - fineLow_;
    const double middle = (double(sldrLiveFineFocus->maximum()) - sldrLiveFineFocus->minimum()) / 2 +
                          sldrLiveFineFocus->minimum();
    sldrLiveFineFocus->setValue(vb::CLng(middle).value);
}

void LiveWindow::SetFocusLimits(float min, float max)
{
    focusMin_ = min;
    focusMax_ = max;
    focusRange_ = max - min;
    const double middle = (double(sldrLiveFocus->maximum()) - sldrLiveFocus->minimum()) / 2 + sldrLiveFocus->minimum();
    sldrLiveFocus->setValue(vb::CLng(middle).value);
    currentFocus_ = coarseFocus(sldrLiveFocus->value());
    showFocus(currentFocus_);
    recentreFineBand();
}

void LiveWindow::ControllerVideo_FocusLimitsChanged(float min, float max)
{
    SetFocusLimits(min, max);
}

void LiveWindow::ControllerVideo_FocusChanged(float value)
{
    // A range of no width has no position; a reported focus outside the range stops at the
    // slider's end.
    const double span = double(sldrLiveFocus->maximum()) - sldrLiveFocus->minimum();
    const auto position = vb::CLng((double(value) - focusMin_) / focusRange_ * span + sldrLiveFocus->minimum());
    if (focusRange_ != 0 && position.succeeded())
        sldrLiveFocus->setValue(position.value);
    recentreFineBand();
    currentFocus_ = value;
    showFocus(value);
}

void LiveWindow::tmrFocus_Timer()
{
    currentFocus_ = coarseFocus(sldrLiveFocus->value());
    showFocus(currentFocus_);
    sendFocus(currentFocus_);
}

void LiveWindow::tmrFineFocus_Timer()
{
    const double span = double(sldrLiveFineFocus->maximum()) - sldrLiveFineFocus->minimum();
    const float focus = float(double(fineRange_) * sldrLiveFineFocus->value() / span + currentFocus_);
    showFocus(focus);
    sendFocus(focus);
}

// ---- sliders: presses and releases ----------------------------------------------------

// Manual focus lasts from the first press on a slider to the release of the last input that
// went down on one: a release whose press this window did not see (a key that went down on
// another control) is no end of manual focus, so EndManualFocus never waits for an answer the
// scanner need not send.
bool LiveWindow::eventFilter(QObject* watched, QEvent* event)
{
    QSlider* slider = watched == sldrLiveFocus ? sldrLiveFocus : watched == sldrLiveFineFocus ? sldrLiveFineFocus : nullptr;
    if (!slider)
        return QWidget::eventFilter(watched, event);
    Hold& hold = slider == sldrLiveFocus ? coarseHold_ : fineHold_;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (!slider->isEnabled() || (hold.buttons & button))
            break;
        const bool first = !hold.active();
        hold.buttons |= button;
        if (first)
            sliderDown(slider);
        break;
    }
    case QEvent::MouseButtonRelease: {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (!(hold.buttons & button))
            break;
        hold.buttons &= ~Qt::MouseButtons(button);
        if (!hold.active())
            sliderUp(slider);
        break;
    }
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat() || !slider->isEnabled() || hold.keys.contains(key->key()))
            break;
        const bool first = !hold.active();
        hold.keys.append(key->key());
        if (first)
            sliderDown(slider);
        break;
    }
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat() || !hold.keys.removeOne(key->key()))
            break;
        if (!hold.active())
            sliderUp(slider);
        break;
    }
    case QEvent::FocusOut:
    case QEvent::Hide:
        // Keys and buttons held while the focus leaves (another window, a message box) or the
        // slider goes come up elsewhere: their hold ends here.
        releaseAll(slider);
        break;
    default:
        break;
    }
    return false;
}

void LiveWindow::releaseAll(QSlider* slider)
{
    Hold& hold = slider == sldrLiveFocus ? coarseHold_ : fineHold_;
    if (!hold.active())
        return;
    hold = Hold{};
    sliderUp(slider);
}

void LiveWindow::sliderDown(QSlider* slider)
{
    if (manualFocusHolders_++ == 0)
        beginManualFocus();
    (slider == sldrLiveFocus ? tmrFocus : tmrFineFocus)->start();
}

// The last tick runs before manual focus ends, so the position the slider was let go at
// reaches the scanner (outside manual focus the control drops focus values).
void LiveWindow::sliderUp(QSlider* slider)
{
    if (slider == sldrLiveFocus) {
        tmrFocus->stop();
        tmrFocus_Timer();
    } else {
        tmrFineFocus->stop();
        tmrFineFocus_Timer();
    }
    if (manualFocusHolders_ > 0 && --manualFocusHolders_ == 0)
        endManualFocus();
    if (slider == sldrLiveFocus)
        recentreFineBand();
}

// ---- interfaces of the scanner window -------------------------------------------------

void LiveWindow::EnableSliders()
{
    const bool enable = scanner_.bButtonsEnabled();
    // A slider disabled under the user's hand sees no release: its hold ends now.
    if (!enable)
        releaseAll(sldrLiveFocus);
    sldrLiveFocus->setEnabled(enable);
    update();
}

void LiveWindow::setFocusPanelVisible(bool visible)
{
    if (!visible) {
        releaseAll(sldrLiveFocus);
        releaseAll(sldrLiveFineFocus);
    }
    picFocus->setVisible(visible);
}

void LiveWindow::applyCameraMode(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    const double tx = vb::TwipsPerPixelX(screen()), ty = vb::TwipsPerPixelY(screen());
    const shell::TwipsPlacer t(this);
    // Over a small picture the Focus panel would hide a third of it: there it stands beside it.
    const bool beside = width == 160;
    const double windowWidth = width * tx + 120 + (beside ? kPanelWidthTwips : 0.0);
    const double windowHeight = height * ty + 400;
    setFixedSize(t.px(windowWidth), t.py(windowHeight));
    // A larger picture keeps the window on its screen.
    shell::FitFormToScreen(this);
    if (QWidget* video = videoWidget())
        video->setGeometry(0, 0, width, height);
    if (beside) {
        const double panel = windowHeight - 500;
        layOutPanel(panel, panel - 480, panel - 220);
        picFocus->move(width, 0);
    } else {
        layOutPanel(kPanelHeightTwips, kSliderHeightTwips, kFocusLabelTopTwips);
    }
    update();
}

} // namespace remote
