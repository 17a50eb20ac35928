#pragma once
// Tool tips over the program's windows: ToolTipFactory gives a control a tip with a fixed text
// that pops up when the mouse rests over it; cBalloonToolTip owns one tip window for a parent
// window, with a title, an icon and colours, shown by itself over the parent or on demand at a
// point of it.
#include <cstdint>

#include <QPalette>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace shell {

// Colours are 0x00BBGGRR values; a value with the top bit set names a system colour.
QColor ColorFromBgr(int32_t value, const QColor& systemDefault);

class ToolTipFactory {
public:
    int32_t BackColor = 0xC0FFFF; // pale yellow
    int32_t ForeColor = int32_t(0x8000000Fu);
    // Gives `target` a tip with `message` (lines wrap at 80 pixels and at every line break).
    void AssignToolTip(QWidget* target, const QString& message) const;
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
    QWidget* tipWindow() const { return tip_; }
    QString shownTitle() const;
    QString shownText() const;
    bool iconShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyColor(QPalette::ColorRole role, int32_t value);
    void applyTitle();

    int32_t icon_ = 0;
    QString title_;
    int32_t foreColor_ = 0;
    int32_t backColor_ = 0;
    QString text_;
    QPointer<QWidget> parent_;
    QPointer<QWidget> tip_;
    QLabel* iconLabel_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* textLabel_ = nullptr;
    QTimer delay_;
    QTimer visible_;
};

} // namespace shell
