#pragma once
// The transparency scheme the annotation, summary and plot windows share: a check box makes the
// window translucent with the program-wide alpha; while it is on, a mouse move over the window
// makes it opaque and starts a 150 ms timer, whose tick makes it translucent again once the
// pointer has left the window.
#include <QPoint>

class QCheckBox;
class QTimer;
class QWidget;

namespace annotationwindows {

void ApplyToolTransparency(QWidget& window, bool transparent, int alpha);
// The mouse moved over the window.
void ToolHoverOpaque(QWidget& window, const QCheckBox& box, QTimer& timer, int alpha);
// A tick of the timer with the pointer at `cursor` (global pixels).
void ToolMouseTimerTick(QWidget& window, const QCheckBox& box, QTimer& timer, QPoint cursor, int alpha);

} // namespace annotationwindows
