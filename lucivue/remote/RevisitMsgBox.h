#pragma once
// The live scanner's three-button question box (`frmRevisitMsgBox`): a fixed dialog captioned
// "Lucivue" with a picture at the left, the centred question and the buttons Yes, No and Cancel,
// whose captions a caller may replace ("Scan", "Open"). While it is open the viewer's busy count
// is raised, so command lines handed over by a second instance wait until it closes.
#include <cstdint>

#include <QDialog>
#include <QString>

#include "shell/ShellState.h"

class QLabel;
class QPushButton;

namespace remote {

class RevisitMsgBoxForm : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmRevisitMsgBox";
    // The answers, as the program's message boxes give them.
    static constexpr int16_t kFirst = 6;
    static constexpr int16_t kSecond = 7;
    static constexpr int16_t kCancel = 2;

    // Load: ButtonPressed starts as Cancel and `busy` goes up by one until the box closes.
    explicit RevisitMsgBoxForm(shell::ShellState& busy, QWidget* owner = nullptr);
    ~RevisitMsgBoxForm() override;

    int16_t ButtonPressed = kCancel;

    QLabel* Picture1 = nullptr;
    QLabel* Text = nullptr;
    QPushButton* YesButton = nullptr;
    QPushButton* NoButton = nullptr;
    QPushButton* CancelButton = nullptr;

    void YesButton_Click();
    void NoButton_Click();
    void CancelButton_Click();

    // Every way of closing ends here; the busy count drops once.
    void done(int result) override;

private:
    void release();

    shell::ShellState& busy_;
    bool released_ = false;
};

// Sets the question, replaces each button caption that is given (an empty text keeps "Yes", "No"
// or "Cancel"), shows the box modal over `owner` through the program's dialog service and
// returns its ButtonPressed: 6 for the first button, 7 for the second, 2 for Cancel or a box
// closed any other way. `busy` is the program state whose busy count the box raises.
int16_t RevisitMsgBox(QWidget* owner, const QString& text, const QString& first, const QString& second,
                      const QString& cancel, shell::ShellState& busy = shell::programState());

} // namespace remote
