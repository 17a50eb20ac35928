#pragma once
// The "Rotate Image" tool window (`frmRotate`): eight picture buttons that set the rotation or
// flip of the active image window's navigation control, refresh the image's film-strip tile
// and keep the view synchronisation and the tracker window consistent. The frame reaches it as
// its rotate neighbour; the window itself exists only while it is loaded.
#include <array>
#include <cstdint>
#include <functional>

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include "imagewindow/Neighbours.h"

class QButtonGroup;
class QToolButton;
class QWidget;

namespace mainframe {
class MainFrame;
}

namespace shell {
class FilmStripItemApi;
}

namespace imagewindow {

class RotateWindow : public RotateWindowApi {
public:
    static constexpr int kButtonCount = 8;

    explicit RotateWindow(mainframe::MainFrame& frame);
    ~RotateWindow() override;

    // RotateWindowApi
    bool isLoaded() const override { return form_ != nullptr; }
    void show() override;
    void unload() override;
    void UpdateButtons() override;
    void EnableButtons(bool enable) override;
    bool bFlipped() const override { return bFlipped_; }

    // A click on `ButtonTransform(k)`.
    void ButtonTransform_Click(int k);

    // The window while loaded (objectName "frmRotate"), else nullptr.
    QWidget* form() const { return form_; }
    QToolButton* ButtonTransform(int index) const;
    // The selected button, -1 when none is.
    int selectedIndex() const;
    int lastAcceptedIndex() const { return lastIndex_; }
    QString caption() const;
    // The caption name of a `Transforms` value ("90 Degrees Right").
    static QString TransformName(int index);
    // The size asked of the thumbnail for a tile: 100 wide, in the proportions of the image as
    // transform `k` shows it (width and height exchanged for the quarter turns); empty for an
    // image without width.
    static QSize TilePictureSize(int k, int32_t imageWidth, int32_t imageHeight);

    // The frame's `SetTandrel`, run after a rotation while `Smart Synchronize` is pressed.
    std::function<void()> SetTandrel;

private:
    void Load();
    void UpdateCaption();
    // Selects a button as the window itself does: a change of selection runs the click's steps.
    void selectIndex(int k);
    void formClosed();

    mainframe::MainFrame& frame_;
    QPointer<QWidget> form_;
    QButtonGroup* group_ = nullptr;
    std::array<QToolButton*, kButtonCount> buttons_{};
    QStringList transformNames_;
    int lastIndex_ = 0;
    bool bFlipped_ = false;
    friend class RotateForm;
};

} // namespace imagewindow
