#pragma once
// The region extraction window `frmExtract` ("Extract Image Region"): prepares a job of the
// region writer for the slide of an image window, shows its settings within their limits,
// proposes an output file, then runs the job (Extract, Pause, Resume, Stop, New), polls its
// progress every 500 ms and offers the result to this program (View) or to an outside
// application of the user's list (Launch). One instance, owned by the main frame.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "remote/Garvel.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace mainframe {
class MainFrame;
}
namespace pindral {
class CPindric;
}

namespace remote {

// The time texts of the job display: "mm:ss" below an hour, "hh:mm:ss" from an hour on.
QString ExtractTimeText(int32_t seconds);
// Seconds between two times of day, the hour difference counting 24 hours more when negative,
// less the paused seconds.
int32_t ExtractElapsedSeconds(const QTime& start, const QTime& now, int32_t pausedSeconds);
// The remaining seconds after `done` of `total` blocks in `elapsed` seconds.
int32_t ExtractRemainingSeconds(int32_t elapsed, int32_t done, int32_t total);
// The block label: while busy the count or "*** Finalizing output file ***", at the end of a
// complete job "DONE - n blocks".
QString ExtractBlockText(bool busy, int32_t done, int32_t total);

class ExtractWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxApps = 51;
    // The last numbered output name tried: the largest 16-bit count.
    static constexpr int kLastNameSuffix = 32767;

    explicit ExtractWindow(mainframe::MainFrame& frame);
    ~ExtractWindow() override;

    // ---- Public members ----
    bool bImageExtractSel = false;
    bool bImageExtractAct = false;
    int32_t MinWidth = 16;
    int32_t MinHeight = 16;
    void DoExtract(int32_t left, int32_t right, int32_t top, int32_t bottom);

    Garvel& writer() { return writer_; }

    // ---- Controls (named as the window's design names them) ----
    QLineEdit* txtOutputFile = nullptr;
    QPushButton* cmdOutputFile = nullptr;
    QLineEdit* txtDescription = nullptr;
    QLineEdit* txtLeft = nullptr;
    QLineEdit* txtTop = nullptr;
    QLineEdit* txtWidth = nullptr;
    QLineEdit* txtHeight = nullptr;
    QLineEdit* txtOutWidth = nullptr;
    QLineEdit* txtOutHeight = nullptr;
    QLineEdit* txtWidthPct = nullptr;
    QLineEdit* txtHeightPct = nullptr;
    QCheckBox* chkKeepAspect = nullptr;
    std::array<QFrame*, 3> lnAspect{};
    QCheckBox* chkThumbnail = nullptr;
    QCheckBox* chkLabel = nullptr;
    QCheckBox* chkMacro = nullptr;
    QRadioButton* optKvdJpeg = nullptr;
    QRadioButton* optKvdJpeg2000 = nullptr;
    QRadioButton* optTifNone = nullptr;
    QRadioButton* optTifLzw = nullptr;
    QRadioButton* optJp2 = nullptr;
    QRadioButton* optJpg = nullptr;
    QRadioButton* optPtm = nullptr;
    QLineEdit* txtQuality = nullptr;
    QToolButton* updQualityUp = nullptr;
    QToolButton* updQualityDown = nullptr;
    QLineEdit* txtTileSize = nullptr;
    QLabel* lbl3x8 = nullptr;
    QCheckBox* chk3x8 = nullptr;
    QLabel* lblRGB = nullptr;
    QLabel* lblJ2KVersion = nullptr;
    QRadioButton* optEmbed = nullptr;
    QRadioButton* optApply = nullptr;
    QRadioButton* optIgnore = nullptr;
    QLabel* lblSize = nullptr;
    QLabel* lblRatio = nullptr;
    QPushButton* cmdExtract = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdNew = nullptr;
    QPushButton* cmdPause = nullptr;
    QPushButton* cmdResume = nullptr;
    QPushButton* cmdStop = nullptr;
    QPushButton* cmdView = nullptr;
    QPushButton* cmdLaunch = nullptr;
    QComboBox* cmbApps = nullptr;
    QProgressBar* pbBlocks = nullptr;
    QLabel* lblBlocks = nullptr;
    QLabel* lblTime = nullptr;
    QLabel* lblTimeCaption = nullptr;
    QTimer Timer1;

    // ---- Handlers (the buttons' clicks and the timer call them) ----
    void cmdExtract_Click();
    void cmdPause_Click();
    void cmdResume_Click();
    void cmdStop_Click();
    void cmdNew_Click();
    void cmdClose_Click();
    void cmdView_Click();
    void cmdLaunch_Click();
    void cmdOutputFile_Click();
    void Timer1_Timer();
    // The check of a text box about to lose the focus; false when refused (message shown, the
    // focus stays in the box).
    bool ValidateBox(QLineEdit* box);

    int16_t selectedApp() const { return selectedApp_; }
    const QString& appPath(int index) const { return appPaths_[size_t(index)]; }
    // Reads the application list from the settings into the list box.
    void FillAppList();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Enter presses Extract (the default button), Esc presses Close (the cancel button).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void startUp();
    void saveSettings();
    void savePosition();
    void refresh(bool locked);
    void sizeDisplay();
    // False when the user, told that the output may outgrow a TIFF file, chose not to start.
    bool acceptTiffLimit();
    void proposeOutputName();
    void iccOptions(bool locked, bool prepare = false);
    void compressionClicked(int16_t type);
    void chk3x8Changed();
    void checkBoxClicked(QCheckBox* box);
    void endJob(bool keepSelection);
    void appListChosen(int index);
    void showFailure(QLineEdit* box, const QString& text);
    void redrawSelection();
    void activated();
    QString activeImagePath() const;
    QRadioButton* optionOf(int16_t type) const;
    int16_t typeOfSelected() const;
    QWidget* ownerWindow() const;

    mainframe::MainFrame& frame_;
    Garvel writer_;
    QPointer<pindral::CPindric> source_;
    bool jpeg2000Available_ = false;
    int16_t startUpType_ = Garvel::kKvdJpeg;
    int16_t compressionType_ = Garvel::kKvdJpeg;
    int16_t quality_ = 30;
    int32_t tileSize_ = 240;
    int16_t selectedApp_ = -1;
    std::array<QString, kMaxApps> appPaths_{};
    int appCount_ = 0;
    QString nameSource_;
    QString saveFolder_;
    QDateTime jobStart_, pauseStart_;
    int32_t pausedSeconds_ = 0;
    int32_t lastElapsedShown_ = 0;
    bool updating_ = false; // the window itself is writing its controls
    // A job wrote its whole output: the size label shows what was written, not the estimate.
    bool written_ = false;
    // Counts the inputs opened, so that an open outrun by a newer one leaves the window alone.
    int64_t openTicket_ = 0;
    bool started_ = false;
    bool unloaded_ = false;
    bool activating_ = false; // the source window is being brought back
};

} // namespace remote
