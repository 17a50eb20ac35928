#pragma once
// The main frame's hold on the live scanner window: it loads the window when it is first
// shown, answers the image windows' questions about the camera field while it is loaded, and
// keeps the live scanner's module values for the whole run.
#include <QPointer>

#include "imagewindow/Neighbours.h"
#include "remote/LiveScannerWindow.h"

namespace mainframe {
class MainFrame;
}

namespace remote {

class LiveScannerHost : public imagewindow::LiveScannerApi {
public:
    explicit LiveScannerHost(mainframe::MainFrame& frame);
    ~LiveScannerHost() override;

    bool isLoaded() const override;
    bool bConnected() const override;
    void show() override;
    float LiveMPP() const override;
    QSize selectedCameraMode() const override;
    void setCaptureZStackEnabled(bool enabled) override;
    void setEnabled(bool enabled) override;
    void unload() override;
    void Move(double x, double y, bool wait) override;

    // The loaded window, or null.
    LiveScannerWindow* form() const;
    RevisitModule& module() { return module_; }

private:
    mainframe::MainFrame& frame_;
    RevisitModule module_;
    QPointer<LiveScannerWindow> form_;
};

} // namespace remote
