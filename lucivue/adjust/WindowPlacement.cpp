/*
 * Converts window positions between screen pixels and the twips kept in the settings. Restoring
 * first works out a usable default, reads each coordinate with that default behind it, moves the
 * window and then fits it to the screen. Saving writes the outer corner under the same kind of
 * keys.
 */
#include "adjust/WindowPlacement.h"

#include <cmath>

#include <QMdiArea>
#include <QWidget>

#include "mainframe/MainFrame.h"
#include "platform/ui/VbConvert.h"
#include "shell/Settings.h"
#include "shell/ShellUtils.h"

namespace adjust {

namespace {

// The top of the frame's working area in screen pixels: below its menu bar and toolbars.
int workingAreaTop(mainframe::MainFrame& frame)
{
    if (const QWidget* area = frame.mdiArea())
        return area->mapToGlobal(QPoint(0, 0)).y();
    return frame.geometry().top();
}

} // namespace

// Only the top edge is corrected: a wanted top of 40 under a working area that starts at 90
// becomes 90, while the left edge stays as asked.
QPoint DefaultPlace(mainframe::MainFrame& frame, const QWidget& form, QPoint wanted)
{
    QRect place(wanted, form.frameGeometry().size());
    if (wanted.isNull())
        place.moveCenter(frame.frameGeometry().center());
    const int top = workingAreaTop(frame);
    if (place.top() < top)
        place.moveTop(top);
    return place.topLeft();
}

void RestorePosition(mainframe::MainFrame& frame, QWidget& form, const QString& section, const QString& leftKey,
                     const QString& topKey, QPoint fallback)
{
    fallback = DefaultPlace(frame, form, fallback);
    // At 15 twips per pixel, a fallback of 100 pixels is offered as 1500 twips and comes back as
    // 100.
    const double tppX = vb::TwipsPerPixelX(frame.screen());
    const double tppY = vb::TwipsPerPixelY(frame.screen());
    shell::Settings& settings = frame.settings();
    const com::Result<float> left = settings.ReadSingle(section, leftKey, float(fallback.x() * tppX));
    const com::Result<float> top = settings.ReadSingle(section, topKey, float(fallback.y() * tppY));
    // A failed read falls back for that coordinate alone; the other keeps its stored value.
    const double leftTwips = left.failed() ? fallback.x() * tppX : left.value;
    const double topTwips = top.failed() ? fallback.y() * tppY : top.value;
    // The stored place is the window's outer corner, as move() sets it; then kept on its screen.
    form.move(int(std::lround(leftTwips / tppX)), int(std::lround(topTwips / tppY)));
    shell::FitFormToScreen(&form);
}

void SavePosition(mainframe::MainFrame& frame, const QWidget& form, const QString& section, const QString& leftKey,
                  const QString& topKey)
{
    const double tppX = vb::TwipsPerPixelX(form.screen());
    const double tppY = vb::TwipsPerPixelY(form.screen());
    shell::Settings& settings = frame.settings();
    settings.WriteInteger(section, leftKey, std::lround(form.x() * tppX));
    settings.WriteInteger(section, topKey, std::lround(form.y() * tppY));
}

} // namespace adjust
