#pragma once
// Places the children of the program's small dialogs in twips, as the dialogs were designed:
// a twips length becomes the nearest whole pixels of the screen the dialog shows on.
#include <cmath>

#include <QDialog>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

#include "platform/ui/VbConvert.h"

namespace shell {

class TwipsPlacer {
public:
    // The screen of `owner`, else the primary screen.
    explicit TwipsPlacer(const QWidget* owner)
        : TwipsPlacer(owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen())
    {
    }
    explicit TwipsPlacer(const QScreen* screen) : x_(vb::TwipsPerPixelX(screen)), y_(vb::TwipsPerPixelY(screen)) {}

    int px(double twips) const { return int(std::lround(vb::TwipsToPixels(twips, x_))); }
    int py(double twips) const { return int(std::lround(vb::TwipsToPixels(twips, y_))); }
    void place(QWidget* widget, double left, double top, double width, double height) const
    {
        widget->setGeometry(px(left), py(top), px(width), py(height));
    }
    // A label sized to its text.
    void placeAutoSize(QLabel* label, double left, double top) const
    {
        label->adjustSize();
        label->move(px(left), py(top));
    }

private:
    double x_;
    double y_;
};

// The frame of the program's small fixed dialogs: form name, caption, a fixed border with a close
// box only, Tahoma 8.25 and the design size in twips. Returns the dialog's font.
inline QFont SetUpFixedDialog(QDialog& dialog, const char* formName, const QString& caption, const TwipsPlacer& t,
                              double widthTwips, double heightTwips)
{
    dialog.setObjectName(QString::fromLatin1(formName));
    dialog.setWindowTitle(caption);
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSizeF(8.25);
    dialog.setFont(tahoma);
    dialog.setFixedSize(t.px(widthTwips), t.py(heightTwips));
    return tahoma;
}

} // namespace shell
