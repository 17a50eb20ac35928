/*
 * Turns the motion of a 3D mouse, read through libspnav, into panning and zooming of the active
 * image window. A socket notifier on the daemon's connection starts a drain loop, which converts
 * raw events into the device's signals; the panel's slots show the values and move the view. The
 * panel gets its device from the frame's factory, wires the signals before opening it, and gives
 * it up when it is closed.
 */
#include "imagewindow/TDxWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSocketNotifier>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "platform/ui/VbConvert.h"

// Last: the library's header brings in X11's, whose macros would clash with Qt's names.
#include <spnav.h>
#undef None
#undef Bool
#undef Status
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Always
#undef Success
#undef Unsorted

namespace imagewindow {

namespace {

// libspnav's motion values reach about 350 at full deflection.
constexpr double kSpnavFullScale = 350.0;

// The notifier exists only between Connect and Disconnect, and connected_ records that this object
// opened the library's connection and so has to close it.
class SpnavDevice : public TDxDevice {
public:
    // For a device that never connected this does nothing, so a trial device can be dropped
    // without closing a connection it did not open.
    ~SpnavDevice() override { Disconnect(); }

    bool Connect() override
    {
        if (connected_)
            return true;
        // No daemon: not connected, and nothing else happens.
        if (spnav_open() == -1)
            return false;
        connected_ = true;
        const int fd = spnav_fd();
        // Without a descriptor the device still counts as connected, but no events arrive, because
        // drain runs only from the notifier.
        if (fd >= 0) {
            notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });
        }
        return true;
    }
    void Disconnect() override
    {
        if (!connected_)
            return;
        // The notifier goes first: it must not go on watching a descriptor that spnav_close has
        // closed.
        notifier_.reset();
        spnav_close();
        connected_ = false;
    }
    bool IsConnected() const override { return connected_; }
    int Type() const override
    {
        // An unknown device is still a device; only "no device" reads as 0.
        const int type = connected_ ? spnav_dev_type() : -1;
        // The library's types are shifted up by one to free 0 for "no type": a library type of 0
        // becomes 1, 2 becomes 3, and -1 becomes 0.
        return type < 0 ? 0 : type + 1;
    }
    int Keys() const override { return connected_ ? std::max(spnav_dev_buttons(), 0) : 0; }
    // Keys outside 0 to 63 have no bit in the mask and read as up. The 1 is widened before the
    // shift because key 40, say, would not fit an int.
    bool IsKeyDown(int key) const override { return key >= 0 && key < 64 && (keys_ & (uint64_t(1) << key)); }

private:
    // One activation may stand for several queued events, so the queue is emptied here. connected_
    // is tested before each poll because a slot run by one of the signals may disconnect the
    // device.
    void drain()
    {
        spnav_event event{};
        while (connected_ && spnav_poll_event(&event) > 0) {
            if (event.type == SPNAV_EVENT_MOTION) {
                const auto& m = event.motion;
                // The daemon reports rotation as a vector whose length is the amount. It is split
                // into a unit axis and an angle: (0, 210, 280) has length 350, giving the axis (0,
                // 0.6, 0.8) and the angle 1.0. A zero vector gets a zero axis instead of a
                // division by zero.
                const double angle = std::sqrt(double(m.rx) * m.rx + double(m.ry) * m.ry + double(m.rz) * m.rz);
                const double rx = angle > 0 ? m.rx / angle : 0.0;
                const double ry = angle > 0 ? m.ry / angle : 0.0;
                const double rz = angle > 0 ? m.rz / angle : 0.0;
                emit SensorInput(m.x / kSpnavFullScale, m.y / kSpnavFullScale, m.z / kSpnavFullScale, rx, ry, rz,
                                 angle / kSpnavFullScale);
            } else if (event.type == SPNAV_EVENT_BUTTON) {
                const int key = event.button.bnum;
                // The mask is brought up to date before the signal goes out, since the panel's
                // slots ask IsKeyDown. A key above 63 is still signalled, though its state is not
                // kept.
                if (key >= 0 && key < 64) {
                    if (event.button.press)
                        keys_ |= uint64_t(1) << key;
                    else
                        keys_ &= ~(uint64_t(1) << key);
                }
                if (event.button.press)
                    emit KeyDown(key);
                else
                    emit KeyUp(key);
            }
        }
    }

    bool connected_ = false;
    // Bit k is set while button k is held.
    uint64_t keys_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

QLineEdit* valueBox(QWidget* parent, const char* name)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    return box;
}

// The C locale keeps the text independent of the user's number settings.
QString number(double value)
{
    return vb::FormatNumber(value, u"", QLocale::c());
}

} // namespace

std::unique_ptr<TDxDevice> CreateSpnavDevice()
{
    // Without a daemon to talk to there is no device to create. The library holds one connection
    // for the process: an open one already proves the daemon, and is not to be closed by a probe.
    if (spnav_fd() < 0) {
        if (spnav_open() == -1)
            return nullptr;
        // The probe's own connection is closed again; the device opens another one in its Connect.
        spnav_close();
    }
    return std::make_unique<SpnavDevice>();
}

bool TDxWindow::IsInstalled(mainframe::MainFrame& frame)
{
    // The trial device is destroyed as soon as the comparison is done. A frame without a factory
    // counts as not installed.
    return frame.createTDxDevice && frame.createTDxDevice() != nullptr;
}

TDxWindow::TDxWindow(mainframe::MainFrame& frame)
    : QWidget(&frame, Qt::Tool), frame_(frame)
{
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(tr("3D Connexion"));
    // A small panel kept out of the way: whenever the frame shows it, it comes up minimised.
    setWindowState(Qt::WindowMinimized);
    auto* grid = new QGridLayout(this);
    LabelStatus = new QLabel(tr("Starting..."), this);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    grid->addWidget(LabelStatus, 0, 0, 1, 4);
    grid->addWidget(new QLabel(tr("Translation"), this), 1, 0);
    TextTransX = valueBox(this, "TextTransX");
    TextTransY = valueBox(this, "TextTransY");
    TextTransZ = valueBox(this, "TextTransZ");
    grid->addWidget(TextTransX, 1, 1);
    grid->addWidget(TextTransY, 1, 2);
    grid->addWidget(TextTransZ, 1, 3);
    grid->addWidget(new QLabel(tr("Rotation"), this), 2, 0);
    TextRotX = valueBox(this, "TextRotX");
    TextRotY = valueBox(this, "TextRotY");
    TextRotZ = valueBox(this, "TextRotZ");
    TextRotAngle = valueBox(this, "TextRotAngle");
    grid->addWidget(TextRotX, 2, 1);
    grid->addWidget(TextRotY, 2, 2);
    grid->addWidget(TextRotZ, 2, 3);
    grid->addWidget(TextRotAngle, 2, 4);
    TextKeyDown = valueBox(this, "TextKeyDown");
    grid->addWidget(TextKeyDown, 3, 1);
    auto slider = [this, grid](const char* name, const QString& caption, int row) {
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setObjectName(QString::fromLatin1(name));
        // The upper bound of 200 matters to the zoom formula, which divides by 201 minus this
        // value: the divisor never falls below 1.
        s->setRange(1, 200);
        s->setValue(100);
        grid->addWidget(new QLabel(caption, this), row, 0);
        grid->addWidget(s, row, 1, 1, 4);
        return s;
    };
    scrlXY = slider("scrlXY", tr("X/Y sensitivity"), 4);
    scrlZoom = slider("scrlZoom", tr("zoom sensitivity"), 5);
    // Last, because connecting writes to the status label and the slots use the boxes and sliders.
    Connect();
}

TDxWindow::~TDxWindow()
{
    if (device_ && device_->IsConnected())
        device_->Disconnect();
}

void TDxWindow::Connect()
{
    device_ = frame_.createTDxDevice ? frame_.createTDxDevice() : nullptr;
    if (!device_) {
        LabelStatus->setText(tr("not connected"));
        return;
    }
    // Wired before the device is opened, so that no early event is lost.
    connect(device_.get(), &TDxDevice::SensorInput, this, &TDxWindow::Sensor_SensorInput);
    connect(device_.get(), &TDxDevice::KeyDown, this, &TDxWindow::Keyboard_KeyDown);
    connect(device_.get(), &TDxDevice::KeyUp, this, &TDxWindow::Keyboard_KeyUp);
    LabelStatus->setText(tr("Connecting..."));
    if (!device_->Connect() || !device_->IsConnected()) {
        LabelStatus->setText(tr("not connected"));
        return;
    }
    if (device_->Type() != 0) {
        LabelStatus->setText(tr("connected! - type = ") + QString::number(device_->Type()) + tr(", keys = ") +
                             QString::number(device_->Keys()));
    } else {
        LabelStatus->setText(tr("connected but type unknown"));
        // A device without a type is not used: it is released at once, though the object stays
        // until the panel closes.
        device_->Disconnect();
    }
}

void TDxWindow::Sensor_SensorInput(double tx, double ty, double tz, double rx, double ry, double rz, double angle)
{
    LabelStatus->setText(tr("sensor input!"));
    TextTransX->setText(number(tx));
    TextTransY->setText(number(ty));
    TextTransZ->setText(number(tz));
    TextRotX->setText(number(rx));
    TextRotY->setText(number(ry));
    TextRotZ->setText(number(rz));
    TextRotAngle->setText(number(angle));

    // The boxes above are filled even when there is no image to move.
    ImageWindow* active = frame_.ActiveForm();
    if (!active || !active->Pindric1)
        return;
    pindral::CPindric& nav = *active->Pindric1;
    const double s = scrlXY->value();
    // At the middle setting of 100, a push of 0.5 adds 100 * 0.5 / 10 = 5 to the view position.
    // The device's z axis moves the view vertically, as y is taken by the zoom. If either sum does
    // not fit a 32-bit integer, the pan is skipped and only the zoom is applied.
    const auto x = vb::CLng(nav.viewX() + s * tx / 10.0);
    const auto y = vb::CLng(nav.viewY() + s * tz / 10.0);
    if (x.succeeded() && y.succeeded()) {
        int32_t newX = x.value;
        int32_t newY = y.value;
        bool centred = false;
        nav.SetView(newX, newY, centred);
    }
    // Sensitivity grows steeply towards the right end: a ty of 0.8 lowers the zoom by 0.01 at 200,
    // where the divisor is 1, but only by about 0.0001 at 100, where it is 101.
    const double z = scrlZoom->value();
    // The control bounds the zoom to the range it offers, so a push past the smallest zoom
    // ends there.
    const double zoom = double(nav.zoom()) - (ty / 80.0) / (201.0 - z);
    // Converting a double beyond the range of float is undefined in C++, hence the clamp before
    // the cast.
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    nav.setZoom(float(std::clamp(zoom, -kFloatMax, kFloatMax)));
}

// Shows the number while the key is held and empties the box otherwise, so a release clears it
// even if another key is still down.
void TDxWindow::showKey(int key)
{
    TextKeyDown->setText(device_ && device_->IsKeyDown(key) ? QString::number(key) : QString());
}

void TDxWindow::Keyboard_KeyDown(int key)
{
    LabelStatus->setText(tr("key down = ") + QString::number(key) + QStringLiteral("!"));
    showKey(key);
}

void TDxWindow::Keyboard_KeyUp(int key)
{
    showKey(key);
}

void TDxWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (device_) {
        if (device_->IsConnected())
            device_->Disconnect();
        // The device is dropped before the menu command runs, so a further close event finds none
        // and does not run the command again.
        device_.reset();
        // The feature switches off with the panel.
        if (frame_.options.TDxWin)
            frame_.mnuViewTDxWin_Click();
    }
}

} // namespace imagewindow
