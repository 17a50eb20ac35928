/*
 * Switches a window between opaque and translucent, using the running timer as the sign that the
 * pointer has made it opaque.
 */
#include "annotations/TransparentTool.h"

#include <QCheckBox>
#include <QTimer>
#include <QWidget>

#include "shell/WindowsHelpers.h"

namespace annotationwindows {

void ApplyToolTransparency(QWidget& window, bool transparent, int alpha)
{
    shell::SetWindowTransparency(&window, transparent, alpha);
}

void ToolHoverOpaque(QWidget& window, const QCheckBox& box, QTimer& timer, int alpha)
{
    // Further moves while the timer runs change nothing.
    if (box.isChecked() && !timer.isActive()) {
        ApplyToolTransparency(window, false, alpha);
        timer.start();
    }
}

void ToolMouseTimerTick(QWidget& window, const QCheckBox& box, QTimer& timer, QPoint p, int alpha)
{
    const QRect r = window.frameGeometry();
    if (p.x() >= r.left() && p.x() <= r.left() + r.width() && p.y() >= r.top() && p.y() <= r.top() + r.height())
        return;
    // Stops even if the box was cleared meanwhile; the window then stays opaque.
    timer.stop();
    if (box.isChecked())
        ApplyToolTransparency(window, true, alpha);
}

} // namespace annotationwindows
