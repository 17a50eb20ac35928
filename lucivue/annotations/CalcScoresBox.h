#pragma once
// The wait box (`frmCalcScores`) the summary view shows while it computes a slide score:
// "Calculating Slide Score" and a line of dots after "Please Wait" that grows and wraps twice a
// second. While it is loaded the program-wide flag bSlideScoreRunning is set.
#include <cstdint>

#include <QFrame>
#include <QTimer>

class QLabel;

namespace mainframe {
struct MainState;
}

namespace annotationwindows {

// A box without a title bar, framed by a single line.
class CalcScoresBox : public QFrame {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmCalcScores";

    // Loads the box, owned by `owner` (the summary view), and sets the flag.
    CalcScoresBox(mainframe::MainState& state, QWidget* owner);
    // Unloading clears the flag.
    ~CalcScoresBox() override;

    void Timer1_Timer();

    QLabel* Label1 = nullptr;
    QLabel* LabelPleaseWait = nullptr;
    QTimer Timer1;

private:
    mainframe::MainState& state_;
    int16_t dots_ = 1;
};

} // namespace annotationwindows
