#pragma once
// The modeless "Image Adjustments" window `frmAdjust`: edits the main-image and z-stack display
// curves of the active image window through four tabs (brightness and contrast, colour
// balance, curves drawn with the mouse, a table of the 768 entries with curve files) and sends
// the six tables to the window's navigation control after every change, so the view follows
// while a slider moves (the control applies them to its cached view without reading tiles).
#include <array>
#include <cstdint>

#include <QDialog>
#include <QPointer>

#include "adjust/Gamma.h"
#include "adjust/ToolDialog.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QTabBar;
class QTableWidget;
class QToolButton;

namespace mainframe {
class MainFrame;
}
namespace imagewindow {
class ImageWindow;
}

namespace adjust {

class CurveBox;

class AdjustWindow : public ToolDialog {
    Q_OBJECT
public:
    // Opens (loads) the window over the frame's active image window's curves. `imageChoice` is
    // the program-wide choice of main image (0) or z-stack images (1), kept while it runs.
    AdjustWindow(mainframe::MainFrame& frame, int16_t& imageChoice);
    ~AdjustWindow() override;

    void SetGammaObjects(gamma& mainCurve, gamma& zStackCurve);
    void ApplyTables();
    void ApplySavedTables();

    // Curve-box input in curve units (x input 0-255, y output 0-255), as the mouse gives them.
    void curvePress(double x, double y);
    void curveMove(double x, double y, bool leftDown);
    void curveLeave();

    gamma* currentCurve() const { return current_; }
    int16_t selectedPoint() const { return selectedPoint_; }

    // Controls, by their form names.
    QRadioButton* optMainImage = nullptr;
    QRadioButton* optZStackImage = nullptr;
    QTabBar* tbsAdjust = nullptr;
    QSlider* SliderBrightness = nullptr;
    QSlider* SliderContrast = nullptr;
    QLineEdit* TextBrightness = nullptr;
    QLineEdit* TextContrast = nullptr;
    std::array<QToolButton*, 4> ImageBC{};
    std::array<QToolButton*, 4> ImageCC{};
    std::array<QSlider*, 3> SliderCB{};
    std::array<QLineEdit*, 3> TextCB{};
    QCheckBox* CheckBConst = nullptr;
    CurveBox* PictureCurves = nullptr;
    QToolButton* ImageCMode = nullptr;
    QLineEdit* TextIn = nullptr;
    QLineEdit* TextOut = nullptr;
    QTableWidget* Grid = nullptr;
    QLineEdit* TextGrid = nullptr;
    QPushButton* CommandLoad = nullptr;
    QPushButton* CommandSave = nullptr;
    QPushButton* CommandReset = nullptr;
    QPushButton* CommandCompare = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void escapePressed() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    QWidget* buildBrightnessTab();
    QWidget* buildBalanceTab();
    QWidget* buildCurvesTab();
    QWidget* buildTableTab();
    void placeWindow();

    imagewindow::ImageWindow* curvesWindow() const;
    void showTab(int index);
    void selectChannel(int16_t selector, bool curvesTab);
    void refreshBrightnessContrast();
    void refreshColourBalance();
    void applyBrightnessContrast();
    void applyColourBalance(int changed);
    bool checkTextBox(QLineEdit* box, QSlider* slider);
    void sliderMoved(QSlider* slider, QLineEdit* box);

    int displayValue(int input) const;
    void setPointEntry(int index, double x, double y);
    void removePoint(int index);
    void DerivePoints();
    void setMode(int16_t mode);
    void redrawCurve();

    void fillTable();
    void moveEditor(int dc, int dr);
    bool commitEditor();
    void editorKey(int key);

    void CommandLoad_Click();
    void CommandSave_Click();
    void CommandReset_Click();
    void cmdCancel_Click();
    void imageOption(int16_t choice);

    mainframe::MainFrame& frame_;
    int16_t& imageChoice_;
    QPointer<imagewindow::ImageWindow> owner_; // the image window whose curves are attached
    gamma* main_ = nullptr;
    gamma* zStack_ = nullptr;
    gamma* current_ = nullptr;
    std::array<gamma::Table, 3> savedMain_{};
    std::array<gamma::Table, 3> savedZStack_{};
    QStackedWidget* frames_ = nullptr;
    int16_t selector_ = 0;
    int16_t mode_ = 0;
    int16_t selectedPoint_ = -1;
    int lastX_ = -1;
    int lastY_ = -1;
    int16_t referenceBrightness_ = 0;
    int editRow_ = 0;
    int editCol_ = 1;
    QPointer<QWidget> clickRefused_; // the control whose click a refused box stops
};

} // namespace adjust
