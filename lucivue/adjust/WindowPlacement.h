#pragma once
// Where the adjustment windows open: their left and top kept in the per-user settings store as
// decimal twips (integers are written; a stored single-precision text is read too).
#include <QPoint>
#include <QString>

class QWidget;

namespace mainframe {
class MainFrame;
}

namespace adjust {

// Where a window never placed by the user opens: `wanted` (outer corner, pixels), but never over
// the frame's menus and toolbars; one without a place of its own (still at 0,0) is centred on
// the frame.
QPoint DefaultPlace(mainframe::MainFrame& frame, const QWidget& form, QPoint wanted);
// Moves `form` to the stored place, else to `fallback` (pixels), and fits it to the screen.
void RestorePosition(mainframe::MainFrame& frame, QWidget& form, const QString& section, const QString& leftKey,
                     const QString& topKey, QPoint fallback);
void SavePosition(mainframe::MainFrame& frame, const QWidget& form, const QString& section, const QString& leftKey,
                  const QString& topKey);

} // namespace adjust
