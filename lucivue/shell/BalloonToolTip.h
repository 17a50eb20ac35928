#pragma once
// Tool tips over the program's windows: ToolTipFactory gives a control a tip with a fixed text
// that pops up when the mouse rests over it; cBalloonToolTip owns one tip window for a parent
// window, with a title, an icon and colours, shown by itself over the parent or on demand at a
// point of it.
#include <cstdint>

#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace shell {

// Colours are 0x00BBGGRR values; a value with the top bit set names a system colour.
QColor ColorFromBgr(int32_t value, const QColor& systemDefault);

// The tip window of both classes: a frameless tip above every window, balloon-shaped (a rounded
// body under a stem that points at the place the tip is shown for) or rectangular.
class TipWindow : public QWidget {
    Q_OBJECT

public:
    TipWindow(QWidget* owner, bool balloon);

    bool isBalloon() const { return balloon_; }
    QLabel* iconLabel() const { return icon_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* textLabel() const { return text_; }
    void setText(const QString& text);
    // Lines longer than this many pixels wrap at word breaks (0: no wrapping); a single word
    // that is longer widens the tip to it.
    void setMaxTextWidth(int pixels);
    // Shows the tip with its stem (a balloon) or its top-left corner (a rectangle) at `anchor`
    // (global); centred, the tip's middle stands there.
    void showAt(const QPoint& anchor, bool centred);

    static constexpr int kStemHeight = 12;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPainterPath outline() const;
    void fitText();

    bool balloon_;
    int maxTextWidth_ = 0;
    int stemX_ = 16;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
};

// Pops a tip up when the mouse has rested over a tool for the delay, and takes it down when the
// mouse leaves the tool's area, a button goes down over it, or after the visible time.
class TipPopup : public QObject {
    Q_OBJECT

public:
    // `area`: the part of the tool, in its coordinates, the tip belongs to; empty: the whole tool
    // as it stands. `always`: also while the tool's window is not the active one.
    TipPopup(QWidget* tool, TipWindow* tip, const QRect& area, bool centred, bool always, int delayMs,
             int visibleMs);
    ~TipPopup() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect area() const;
    void popUp();
    void takeDown();

    QPointer<QWidget> tool_;
    QPointer<TipWindow> tip_;
    QRect area_;
    bool centred_;
    bool always_;
    // Shown by itself once since the mouse came over the area: not again until it leaves.
    bool popped_ = false;
    QPoint restAt_; // global
    QTimer delay_;
    QTimer visible_;
};

class ToolTipFactory {
public:
    int32_t BackColor = 0xC0FFFF; // pale yellow
    int32_t ForeColor = int32_t(0x8000000Fu);
    // Gives `target` a balloon tip with `message` over its area as it is now: lines wrap at 80
    // pixels and at every line break; the tip stands centred below that area, also over an
    // inactive window. A second call for the same control replaces its tip.
    void AssignToolTip(QWidget* target, const QString& message) const;
    // The tip a control was given, or nullptr.
    static TipWindow* tipOf(const QWidget* target);
};

class cBalloonToolTip : public QObject {
    Q_OBJECT

public:
    cBalloonToolTip();
    ~cBalloonToolTip() override;

    int32_t VisibleTime = 5000; // ms, used by the next CreateToolTip
    int32_t DelayTime = 500;
    bool PopupOnDemand = false;
    int32_t Style = 0; // 1: balloon
    bool Centered = false;

    int32_t Icon() const { return icon_; }
    void setIcon(int32_t icon);
    QString Title() const { return title_; }
    void setTitle(const QString& title);
    int32_t ForeColor() const { return foreColor_; }
    void setForeColor(int32_t color);
    int32_t BackColor() const { return backColor_; }
    void setBackColor(int32_t color);
    QString TipText() const { return text_; }
    void setTipText(const QString& text);

    // (Re)creates the tip window for `parent`.
    void CreateToolTip(QWidget* parent);
    // Shows the tip at (x, y), pixels of the parent's client area.
    void Show(int32_t x, int32_t y);
    void Destroy();

    // The tip window while it exists, and what it shows.
    TipWindow* tipWindow() const { return tip_; }
    QString shownTitle() const;
    QString shownText() const;
    bool iconShown() const;

private:
    void applyColor(QPalette::ColorRole role, int32_t value);
    void applyTitle();

    int32_t icon_ = 0;
    QString title_;
    int32_t foreColor_ = 0;
    int32_t backColor_ = 0;
    QString text_;
    QPointer<QWidget> parent_;
    QPointer<TipWindow> tip_;
};

} // namespace shell
