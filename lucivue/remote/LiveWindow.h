#pragma once
// The live video window `frmLive` ("Live"): the scanner's live camera picture through the live
// video control `ControllerVideo`, created by its ProgID from the module that ships with the
// program and called late-bound, and a focus panel with which the user focuses the objective by
// hand: a coarse slider over the whole focus range and a fine slider over a band of a tenth of
// the range around the current focus. While a slider is held (mouse button or key), the
// control is in manual focus mode and a 50 ms timer sends the slider's focus.
//
// The live scanner window owns the connection: it shows this window after a connect, connects
// its video control and unloads it on disconnect; closing this window disconnects the scanner.
// The window stays alive after it unloaded (hidden, `unloaded()` emitted); its owner deletes it
// with deleteLater(), as the unload may run inside the owner's own Disconnect.
#include <cstdint>
#include <vector>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/com/IDispatchable.h"
#include "shell/Settings.h"

class QLabel;
class QSlider;
class QTimer;

namespace remote {

// What the live video window needs of the live scanner window.
class LiveScannerLink {
public:
    virtual ~LiveScannerLink() = default;
    virtual bool bButtonsEnabled() const = 0;
    virtual bool LiveConnected() const = 0;
    virtual void Disconnect() = 0;
};

class LiveWindow : public QWidget {
    Q_OBJECT

public:
    // Panel and sliders at their design sizes, in twips.
    static constexpr double kPanelWidthTwips = 795;
    static constexpr double kPanelHeightTwips = 2385;
    static constexpr double kSliderHeightTwips = 1905;
    static constexpr double kFocusLabelTopTwips = 2160;

    // Loads the window (hidden): its place from the settings, on the screen, sliders enabled as
    // the scanner window's commands are. The place is kept in `settings` (the program's store
    // when none is given).
    LiveWindow(LiveScannerLink& scanner, QWidget* owner, shell::Settings* settings = nullptr);
    ~LiveWindow() override;

    // False when the video control could not be made (creationError() says why).
    bool created() const { return control_ != nullptr && object_ != nullptr; }
    QString creationError() const { return error_; }
    QObject* videoControl() const { return object_; }
    QWidget* videoWidget() const;

    // Late-bound calls of the video control; without one they do nothing (Connect gives -101).
    void setConnection(const QString& host, int port, const QString& user, const QString& password,
                       const QString& token);
    int32_t Connect();
    // Whether a call of the video control is under way: a waited one serves the thread's events
    // until its reply comes, so windows may be served in the middle of one.
    bool busy() const { return calls_ > 0; }
    // Ends the wait of the video control's command under way; the connection stays.
    void CancelWait();
    void GetFocusLimits(float& min, float& max);
    void StartVideo();
    void SetVideoMode(int32_t modeFrom1);

    // A new focus range: both sliders to the middle, the focus shown there; nothing is sent.
    void SetFocusLimits(float min, float max);
    // The coarse slider follows the scanner window's commands; the fine slider stays usable.
    void EnableSliders();
    void setFocusPanelVisible(bool visible);
    // Window, video control and focus panel for a camera mode of width x height pixels.
    void applyCameraMode(int32_t width, int32_t height);

    float FocusMin() const { return focusMin_; }
    float FocusMax() const { return focusMax_; }
    float FocusRange() const { return focusRange_; }
    float CurrentFocus() const { return currentFocus_; }
    float FineLow() const { return fineLow_; }
    float FineHigh() const { return fineHigh_; }
    float FineRange() const { return fineRange_; }
    // Inside a press-release pair on a slider (the window asked BeginManualFocus).
    bool inManualFocus() const { return manualFocusHolders_ > 0; }
    bool isUnloaded() const { return unloaded_; }

    // The coarse focus of a coarse slider position.
    float coarseFocus(int position) const;

    QWidget* picFocus = nullptr;
    QLabel* lblFocusCaption = nullptr;
    QSlider* sldrLiveFocus = nullptr;
    QSlider* sldrLiveFineFocus = nullptr;
    QLabel* lblFocus = nullptr;
    QTimer* tmrFocus = nullptr;
    QTimer* tmrFineFocus = nullptr;

signals:
    // After the window's own unload (it has already asked the scanner window to disconnect).
    void unloaded();
    // The first call of the video control under way began (true), or the last one ended (false).
    void busyChanged(bool busy);

private Q_SLOTS:
    // The video control's events.
    void ControllerVideo_FocusLimitsChanged(float min, float max);
    void ControllerVideo_FocusChanged(float value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // What holds a slider down: mouse buttons and keys pressed on it and not yet released.
    struct Hold {
        Qt::MouseButtons buttons;
        QList<int> keys;
        bool active() const { return buttons != Qt::NoButton || !keys.isEmpty(); }
    };

    void createVideoControl();
    void buildControls();
    void layOutPanel(double panelHeight, double sliderHeight, double labelTop);
    void Form_Load();
    void unload();
    void saveSettings();

    void sliderDown(QSlider* slider);
    void sliderUp(QSlider* slider);
    void releaseAll(QSlider* slider);
    void beginManualFocus();
    void endManualFocus();
    void tmrFocus_Timer();
    void tmrFineFocus_Timer();
    void recentreFineBand();
    void showFocus(float value);
    void sendFocus(float value);

    com::HResult call(const char* name, std::vector<QVariant>& args);
    void put(const char* name, const QVariant& value);

    LiveScannerLink& scanner_;
    shell::Settings ownSettings_;
    shell::Settings& settings_;
    com::DispatchPtr control_;
    QPointer<QObject> object_;
    QString error_;

    float focusMin_ = 0, focusMax_ = 0, focusRange_ = 0;
    float currentFocus_ = 0;
    float fineLow_ = 0, fineHigh_ = 0, fineRange_ = 0;
    Hold coarseHold_, fineHold_;
    int manualFocusHolders_ = 0;
    bool unloading_ = false;
    bool unloaded_ = false;
    int calls_ = 0;
};

} // namespace remote
