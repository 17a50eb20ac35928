#pragma once
// The "Stain Measurement" window `frmStainMeas`: a loupe that the user drags over the active
// image window. Its own viewport shows exactly the part of the image beneath it at the same
// zoom, and that viewport's image-quality engine measures the dominant stain colour of what it
// shows after every move. The result can be saved under a name as a new stain of the engine of
// the loupe and of every open image window.
#include <array>
#include <cstdint>

#include <QDialog>
#include <QString>
#include <QTimer>
#include "adjust/ToolDialog.h"

class CViewportCtrl;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QWidget;

namespace imagewindow {
class ImageWindow;
}
namespace mainframe {
class MainFrame;
}

namespace adjust {

class QualityWindow;

class StainMeasureWindow : public ToolDialog {
    Q_OBJECT
public:
    // The loupe's view: never narrower or lower than the minimum, never larger than the maximum.
    static constexpr int kMinViewPixels = 20;
    static constexpr int kMaxViewPixels = 200;
    // Room kept free between the window's bottom and the image window's bottom edge.
    static constexpr int kBottomGapTwips = 600;
    static constexpr int kMaxStains = 100;

    StainMeasureWindow(mainframe::MainFrame& frame, QualityWindow& owner);
    ~StainMeasureWindow() override;

    // Set while the window loads, activates, closes, is inactive or places itself: its moves
    // are then not followed.
    bool sm_busy = false;
    // A stain was saved from this window (the Image Quality window clears it when it closes it).
    bool sm_bStainAdded = false;

    // Keeps the window over the active image window's view and measures again.
    void RestrictFormToImage();
    void cmdSaveStain_Click();

    std::array<int, 3> stainColour() const { return stain_; }
    std::array<double, 3> stainDensity() const { return od_; }
    std::array<int, 3> centreColour() const { return centre_; }
    // The path or URL of the image shown (the image window's `Tag`).
    const QString& imagePath() const { return imagePath_; }
    // The screen rectangle of the active image window's view (empty without an image window).
    QRect imageRect() const;

    CViewportCtrl* viewportMeas = nullptr;
    QFrame* lineCrossHoriz = nullptr;
    QFrame* lineCrossVert = nullptr;
    QWidget* picContStripe = nullptr;
    std::array<QLabel*, 5> picColorBar{};
    QLabel* lblClosestName = nullptr;
    QLabel* lblStainVector = nullptr;
    QLabel* lblStainVectorOD = nullptr;
    QLabel* lblCenterRGB = nullptr;
    QWidget* picContSave = nullptr;
    QLineEdit* TextSaveStainName = nullptr;
    QPushButton* cmdSaveStain = nullptr;
    QMenuBar* menuBar = nullptr;
    QMenu* mnuStainView = nullptr;
    QAction* mnuViewColorBar = nullptr;
    QAction* mnuViewClosest = nullptr;
    QAction* mnuViewVector = nullptr;
    QAction* mnuViewVectorOD = nullptr;
    QAction* mnuViewCenterRGB = nullptr;
    QAction* mnuViewStainSave = nullptr;

protected:
    bool event(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildForm();
    void ReadViewOptions();
    void WriteViewOptions();
    void ResetMeasurement();
    void showColourBar();
    void OpenImage(imagewindow::ImageWindow& window);
    void CenterOverImage();
    void SyncView();
    void MeasureView();
    void PlaceCrossHair();
    void LayoutColumn();
    void ResizeForm();
    void viewItemChosen();
    void Activate();
    void followMove();
    void resetSaveName();

    mainframe::MainFrame& frame_;
    QualityWindow& owner_;
    QTimer moveTimer_; // a drag's moves come in bursts: the window follows once they pause
    QString imagePath_;
    bool loaded_ = false;   // the window was loaded over an image window
    bool hooked_ = false;   // moves are followed
    bool resizing_ = false;
    bool shownOnce_ = false;
    QPoint placedAt_;       // where the window last placed itself (its own moves are not followed)
    int top_ = 0;           // height of the menu bar above the view
    int columnWidth_ = 0;
    int columnBottom_ = 0;  // below the view's top
    int lastHeight_ = 0;
    std::array<int, 3> stain_{128, 128, 128};
    std::array<double, 3> od_{0.577, 0.577, 0.577};
    std::array<int, 3> centre_{};
};

} // namespace adjust
