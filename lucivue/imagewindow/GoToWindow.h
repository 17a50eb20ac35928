#pragma once
// The modal "GoTo" dialog (`frmGoTo`): the user types a pixel position of the base image and
// moves the active image window's view there, centred on it or with it at the top left corner.
// The dialog stays open after each move, so several positions can be visited in a row.
#include <array>
#include <cstdint>

#include <QDialog>
#include <QLineEdit>

class QLabel;
class QPushButton;

namespace mainframe {
class MainFrame;
}

namespace imagewindow {

// A coordinate box: digits, backspace and tab only; Enter moves on to the next control; the
// whole text is selected when the box gets the focus. Pasted text that is not digits is refused.
class CoordinateBox : public QLineEdit {
    Q_OBJECT

public:
    explicit CoordinateBox(QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

class GoToWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmGoTo";

    explicit GoToWindow(mainframe::MainFrame& frame);

    // Set by the caller before the dialog is shown: the base image's width and height.
    int32_t lngX = 0;
    int32_t lngY = 0;

    // Index 0 "&Go To: Center", 1 "Go To: &Corner".
    void cmdGoTo_Click(int Index);
    void cmdClose_Click();

    QLabel* lblInstructions = nullptr;
    QLabel* lblXCoord = nullptr;
    QLabel* lblYCoord = nullptr;
    CoordinateBox* txtXCoord = nullptr;
    CoordinateBox* txtYCoord = nullptr;
    std::array<QPushButton*, 2> cmdGoTo{};
    QPushButton* cmdClose = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The instruction text from lngX and lngY (when the dialog is first shown).
    void Form_Load();

    mainframe::MainFrame& frame_;
    bool loaded_ = false;
};

// Image > Go To...: the dialog for the frame's active image window, shown modally.
void ShowGoToWindow(mainframe::MainFrame& frame);

} // namespace imagewindow
