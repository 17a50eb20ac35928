#pragma once
// The small modeless "False Color Image" window `frmFalseColor`: chooses the false-colour hue
// of the active single-channel image and switches false colour on or off for it, through the
// image window (which hands both to its navigation control).
#include <array>
#include <cstdint>

#include <QDialog>
#include "adjust/ToolDialog.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace mainframe {
class MainFrame;
}

namespace adjust {

class FalseColorWindow : public ToolDialog {
    Q_OBJECT
public:
    // The hues of the eight colour buttons.
    static constexpr std::array<int16_t, 8> kPresetHues{255, 220, 195, 171, 128, 80, 40, 20};

    explicit FalseColorWindow(mainframe::MainFrame& frame);

    void UpdateState();
    void SelectHue(int16_t hue);

    QSlider* sldWavelength = nullptr;
    QLabel* picBand = nullptr;
    std::array<QPushButton*, 8> cmdHue{};
    QCheckBox* chkEnable = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    mainframe::MainFrame& frame_;
    int16_t currentHue_ = 0;
    bool ready_ = false;
};

} // namespace adjust
