#pragma once
// The 3D-mouse panel (`frmTDX`, "3D Connexion"): connects to a 3D mouse and turns its motion into
// panning and zooming of the active image window. The device is reached through TDxDevice; the
// program uses the space-navigator daemon's library (libspnav) and runs normally without a
// device or daemon.
#include <memory>

#include <QObject>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QSlider;
class QSocketNotifier;

namespace mainframe {
class MainFrame;
}

namespace imagewindow {

// One 3D mouse. Events arrive on the user-interface thread. Translation and rotation are in the
// device's own units, scaled so that a full deflection is about 1.
class TDxDevice : public QObject {
    Q_OBJECT

public:
    ~TDxDevice() override = default;
    virtual bool Connect() = 0;
    virtual void Disconnect() = 0;
    virtual bool IsConnected() const = 0;
    // 0 when the device reports no type.
    virtual int Type() const = 0;
    virtual int Keys() const = 0;
    virtual bool IsKeyDown(int key) const = 0;

signals:
    // Translation, then the rotation's axis and angle.
    void SensorInput(double tx, double ty, double tz, double rx, double ry, double rz, double angle);
    void KeyDown(int key);
    void KeyUp(int key);
};

// The device of the space-navigator daemon (spacenavd), read through libspnav; nullptr when no
// daemon can be reached.
std::unique_ptr<TDxDevice> CreateSpnavDevice();

class TDxWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmTDX";

    // Load: creates the device through the frame's factory and connects.
    explicit TDxWindow(mainframe::MainFrame& frame);
    ~TDxWindow() override;

    // A device can be created.
    static bool IsInstalled(mainframe::MainFrame& frame);

    TDxDevice* Device() const { return device_.get(); }
    void Sensor_SensorInput(double tx, double ty, double tz, double rx, double ry, double rz, double angle);
    void Keyboard_KeyDown(int key);
    void Keyboard_KeyUp(int key);

    QLabel* LabelStatus = nullptr;
    QLineEdit* TextTransX = nullptr;
    QLineEdit* TextTransY = nullptr;
    QLineEdit* TextTransZ = nullptr;
    QLineEdit* TextRotX = nullptr;
    QLineEdit* TextRotY = nullptr;
    QLineEdit* TextRotZ = nullptr;
    QLineEdit* TextRotAngle = nullptr;
    QLineEdit* TextKeyDown = nullptr;
    QSlider* scrlXY = nullptr;
    QSlider* scrlZoom = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Connect();
    void showKey(int key);

    mainframe::MainFrame& frame_;
    std::unique_ptr<TDxDevice> device_;
};

} // namespace imagewindow
