#pragma once
// The algorithm tuning window `frmAlgorithmTuning` ("Algorithm Tuning"): a small floating window
// the user places over the active image. Its own viewport `AlgTuning` shows exactly the part of
// the slide beneath it at the image window's zoom; the analysis window's algorithm runs on that
// rectangle only, its results go to the image's hidden "Tuning Layer", and its markup is laid
// over `AlgTuning`. Every move of the view or of the window, every resize and every parameter
// change starts a new run once the movement has settled.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "imagewindow/Neighbours.h"

class CViewportCtrl;
class QCheckBox;

namespace imagewindow {
class ImageWindow;
}

namespace mainframe {
class MainFrame;
}

namespace analysis {

class AnalysisWindow;
class AnalysisWindowHost;

class AlgorithmTuningWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmAlgorithmTuning";
    static constexpr const char* kTuningLayerName = "Tuning Layer";

    AlgorithmTuningWindow(mainframe::MainFrame& frame, AnalysisWindow& analysis);
    ~AlgorithmTuningWindow() override;

    bool bOnMove = false;

    void UpdateView();
    void RestrictFormToImage();
    void TuneAlgorithm(int32_t X, int32_t Y, int32_t Width, int32_t Height);
    void ShowTuningMarkup(const QString& ImagePath);
    void CleanupTuningMarkup();
    // The end of a move of the window (the window manager's "move ended").
    void MoveEnded();
    void Form_Activate();
    bool isUnloaded() const { return unloaded_; }

    QCheckBox* chkLayerVisible = nullptr;
    CViewportCtrl* AlgTuning = nullptr;
    QTimer tmrResize;   // 250 ms after the last resize
    QTimer tmrMoveEnd;  // a move has ended when no move came for this long

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Form_Load();
    void Form_Unload();
    bool openImage();
    // The tuning view opens the image's slide with its markup overlay shown, and the window
    // moves over the image.
    void showImage(const imagewindow::ImageWindow& image);
    // The tuning view takes the image window's transform and zoom.
    void followImageView(const imagewindow::ImageWindow& image);
    QString GetTuningPassword() const;
    // The image area of the active image window in global pixels (empty without one).
    QRect GetImageWindowRect() const;
    void CenterOverImage();
    // Waits, serving events, while the algorithm's state is `state`.
    void waitWhileState(int32_t state) const;
    void dropMarkupFiles();

    mainframe::MainFrame& frame_;
    QPointer<AnalysisWindow> analysis_;
    QString tag_;
    bool subclassed_ = false;
    bool firstMove_ = false;
    bool restricting_ = false;
    bool unloaded_ = false;
    // Markup files of tuning runs: each is removed once the next run's markup has replaced it,
    // and all when the window closes.
    QStringList markupFiles_;
};

// The frame's hold on the tuning window; it also wires the analysis window to it.
class AlgorithmTuningHost : public imagewindow::AlgorithmTuningApi {
public:
    AlgorithmTuningHost(mainframe::MainFrame& frame, AnalysisWindowHost& analysis);

    bool isLoaded() const override;
    bool bOnMove() const override;
    void setOnMove(bool onMove) override;
    void hideOverlay() override;
    void UpdateView() override;
    void unload() override;

    AlgorithmTuningWindow* form() const;
    void show(AnalysisWindow& analysis);

private:
    mainframe::MainFrame& frame_;
    QPointer<AlgorithmTuningWindow> form_;
};

} // namespace analysis
