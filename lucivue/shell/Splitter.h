#pragma once
// The splitter bar control (`vbuSplitter2`): one or two panes and a bar the user drags. In the
// dual-pane style the bar divides the control between pane 0 and pane 1; in the four single-pane
// styles the bar lies along one edge and a drag moves that edge of the control itself. Panes are
// the control's child widgets, chosen by their "Tag" property ("Pane0", "Pane1") or by order.
// Positions and sizes are twips of the control's container.
#include <cstdint>

#include <QFrame>
#include <QPointer>

class QLabel;

namespace ui {
class DialogService;
}

namespace shell {

class Splitter : public QFrame {
    Q_OBJECT

public:
    enum Styles { DualPane = 0, SinglePaneLeft = 1, SinglePaneTop = 2, SinglePaneRight = 3, SinglePaneBottom = 4 };

    explicit Splitter(ui::DialogService& dialogs, QWidget* parent = nullptr);
    ~Splitter() override;

    // 0 none, 1 fixed single; the panes lie inside the border.
    int16_t BorderStyle() const { return borderStyle_; }
    void setBorderStyle(int16_t value);
    int32_t Style() const { return style_; }
    void setStyle(int32_t style);
    int16_t SplitterOrientation() const { return orientation_; }
    // Refused with a message when it contradicts a single-pane style.
    void setSplitterOrientation(int16_t orientation);
    int16_t MinHorizontalSize() const { return minHorizontal_; }
    void setMinHorizontalSize(int16_t v) { minHorizontal_ = v; Layout(); }
    int16_t MinVerticalSize() const { return minVertical_; }
    void setMinVerticalSize(int16_t v) { minVertical_ = v; Layout(); }
    int16_t SplitterWidth() const { return splitterWidth_; }
    void setSplitterWidth(int16_t v) { splitterWidth_ = v; Layout(); }
    int16_t SplitterHeight() const { return splitterHeight_; }
    void setSplitterHeight(int16_t v) { splitterHeight_ = v; Layout(); }
    int16_t SplitterLeft() const { return splitterLeft_; }
    void setSplitterLeft(int16_t v) { splitterLeft_ = v; Layout(); }
    int16_t SplitterTop() const { return splitterTop_; }
    void setSplitterTop(int16_t v) { splitterTop_ = v; Layout(); }

    // The panes as the last layout chose them (nullptr for none).
    QWidget* pane0() const { return pane0_; }
    QWidget* pane1() const { return pane1_; }
    // The bar's mouse area (`imgSplitter`) and the drag ghost (`picSplitter`).
    QWidget* imgSplitter() const { return bar_; }
    QWidget* picSplitter() const { return ghost_.data(); }

    void Layout();
    // Repaints the control, then lays it out again.
    void Refresh();
    // Resizes the control to a width and height in twips.
    void Size(float Width, float Height);
    // What the panes need at the bar's place, so that a layout holding the control never
    // squeezes a pane below its own minimum.
    QSize minimumSizeHint() const override;
    // The drag on the bar, with positions inside the bar in pixels.
    void BarPress(const QPoint& at);
    void BarMove(const QPoint& at);
    void BarRelease();

    // Twips <-> pixels of the screen the control is on.
    double twipsPerPixelX() const;
    double twipsPerPixelY() const;

signals:
    void Resize();
    // The control's own surface, outside its panes and its bar: buttons and shift keys as
    // 1, 2, 4 masks, the place in twips.
    void Click();
    void DblClick();
    void MouseDown(int16_t Button, int16_t Shift, float X, float Y);
    void MouseMove(int16_t Button, int16_t Shift, float X, float Y);
    void MouseUp(int16_t Button, int16_t Shift, float X, float Y);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool vertical() const { return orientation_ != 0; }
    // The controls placed in the splitter: its children apart from the bar and the ghost.
    int containedCount() const;
    int16_t widthTwips() const;
    int16_t heightTwips() const;
    void choosePanes();
    void place(QWidget* w, double left, double top, double width, double height) const;
    // The form that holds the control, where the ghost of a single-pane drag is drawn, and the
    // control's place in its container in twips.
    QWidget* form();
    QPoint containerTwips() const;
    // The ghost's place along the bar's axis (twips of the container) moved to the form.
    void placeGhostInForm();
    // The candidate position of a single-pane drag, clamped to the form and the control.
    int16_t clampSinglePane(int16_t p);
    void releaseSinglePane();
    // Whether a mouse event lies on the control's own surface, and its place there in twips.
    bool onSurface(const QMouseEvent& event) const;
    QPointF twipsAt(const QMouseEvent& event) const;

    ui::DialogService& dialogs_;
    int16_t borderStyle_ = 0;
    int32_t style_ = DualPane;
    int16_t orientation_ = 0;
    int16_t minHorizontal_ = 300;
    int16_t minVertical_ = 300;
    int16_t splitterWidth_ = 60;
    int16_t splitterHeight_ = 60;
    int16_t splitterLeft_ = 0;
    int16_t splitterTop_ = 0;
    int16_t dragX_ = 0;
    int16_t dragY_ = 0;
    bool dragging_ = false;
    // A press on the surface, so that its release raises MouseUp and Click; a double click's
    // release raises no Click.
    bool surfacePressed_ = false;
    bool doubleClicked_ = false;
    // Twips, the ghost's left (vertical bar) or top: in the control in the dual-pane style, in
    // the control's container in the single-pane styles.
    int16_t ghostPos_ = 0;
    QWidget* bar_ = nullptr;
    // Lent to the form's window during a single-pane drag.
    QPointer<QWidget> ghost_;
    QPointer<QWidget> pane0_;
    QPointer<QWidget> pane1_;
    bool laying_ = false;
    // The number of contained controls the last paint saw.
    int paintedCount_ = 0;
    QSize lastMinimum_;
};

} // namespace shell
