#pragma once
// The "Tuning Parameters/Statistics" window (`frmTuning`): sets the tile-cache limit of the image
// windows and shows, once a second, the cache statistics of the active image window.
#include <array>

#include <QDialog>
#include <QTimer>

class QKeyEvent;
class QLineEdit;
class QPushButton;

namespace mainframe {

class MainFrame;

class TuningDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmTuning";
    static constexpr int kStatistics = 9;

    // Load: shows the setting, fills the statistics and starts the 1000 ms timer.
    explicit TuningDialog(MainFrame& frame);
    ~TuningDialog() override;

    void UpdateStatistics();
    // TextCacheMemory lost the focus; false when the entry was refused (the focus stays).
    bool TextCacheMemory_Validate();
    void CommandReset_Click();
    void CommandOK_Click();

    QLineEdit* TextCacheMemory = nullptr;
    // TextAvail, TextTotal, TextMax, TextUsed, TextUsedHWM, TextBuffers, TextBuffersHWM,
    // TextSearches, TextHits, in that order.
    std::array<QLineEdit*, kStatistics> statistics{};
    QLineEdit* TextHitsPercent = nullptr;
    QPushButton* CommandReset = nullptr;
    QPushButton* CommandOK = nullptr;
    QTimer TimerStats;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MainFrame& frame_;
};

} // namespace mainframe
