#pragma once
// The tracker (`frmTracking`): a small tool window of the main frame with recorder buttons that
// record the viewing track of the active image, play a recorded track back view by view or as a
// whole, show the map of viewed areas and jump to the next area not yet viewed. The navigation
// control of the active image window does the work; the window keeps no state of its own and
// shows the control's state on every refresh. Under five of the buttons lies a state picture,
// seen (with its tool tip) when the button is hidden.
#include <cstdint>

#include <QPointer>
#include <QWidget>

#include "imagewindow/Neighbours.h"

class QCheckBox;
class QLabel;
class QToolButton;

namespace annotations {
class CAnnotation;
}

namespace mainframe {
class MainFrame;
}

namespace shell {
class Settings;
}

namespace imagewindow {

class TrackerWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmTracking";
    // Client area in twips.
    static constexpr double kWidthTwips = 5115;
    static constexpr double kHeightTwips = 510;

    // Load: placed from the settings (or right of the frame, at top 0), hidden, refreshed.
    explicit TrackerWindow(mainframe::MainFrame& frame);
    ~TrackerWindow() override;

    // Refreshes every control from the active image's navigation control, or shows the state
    // without an image when there is no active image window or `closing` is true.
    void UpdateTracker(bool closing);
    // Writes Left and Top (twips) to "Tracking"/"TrackingWindowLeft" and "TrackingWindowTop".
    void SavePosition(shell::Settings& settings) const;
    // The window has been closed (its deletion may still be pending).
    bool unloaded() const { return unloaded_; }

    // The recorder buttons and the state pictures under them.
    QToolButton* cmdRec = nullptr;
    QToolButton* cmdStart = nullptr;
    QToolButton* cmdBack = nullptr;
    QToolButton* cmdStop = nullptr;
    QToolButton* cmdStep = nullptr;
    QToolButton* cmdPlay = nullptr;
    QToolButton* cmdEnd = nullptr;
    QCheckBox* chkMap = nullptr;
    QToolButton* cmdNext = nullptr;
    QLabel* picRec = nullptr;
    QLabel* picStart = nullptr;
    QLabel* picStop = nullptr;
    QLabel* picPlay = nullptr;
    QLabel* picEnd = nullptr;

    void cmdRec_Click();
    void cmdStart_Click();
    void cmdBack_Click();
    void cmdStep_Click();
    void cmdEnd_Click();
    void cmdPlay_Click();
    void cmdStop_Click();
    void chkMap_Click();
    void cmdNext_Click();

    // The 1-based position of the layer's selected region among its regions; 0 without a layer
    // or without a selected region.
    static int16_t GetSelectedViewIndex(const annotations::CAnnotation* layer);

protected:
    bool event(QEvent* event) override;      // activation refreshes
    void closeEvent(QCloseEvent* event) override; // Unload

private:
    mainframe::MainFrame& frame_;
    bool noImageShown_ = false; // UpdateTracker shows the map box without an image
    bool unloaded_ = false;
};

// The frame's tracker neighbour: loads the window on demand and unloads it.
class TrackerWindowHost : public TrackerWindowApi {
public:
    explicit TrackerWindowHost(mainframe::MainFrame& frame);
    // The frame is going away: the window's place is kept; the window goes with the frame.
    ~TrackerWindowHost() override;

    bool isLoaded() const override;
    bool isVisible() const override;
    void show() override;
    void unload() override;
    void UpdateTracker(bool closing) override;
    void setNextEnabled(bool enabled) override;

    // The loaded window, or nullptr.
    TrackerWindow* form() const { return form_; }

private:
    mainframe::MainFrame& frame_;
    shell::Settings& settings_;
    QPointer<TrackerWindow> form_;
};

} // namespace imagewindow
