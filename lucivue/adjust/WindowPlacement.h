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

// Moves `form` to the stored place, else to `fallback` (pixels), and fits it to the screen.
void RestorePosition(mainframe::MainFrame& frame, QWidget& form, const QString& section, const QString& leftKey,
                     const QString& topKey, QPoint fallback);
void SavePosition(mainframe::MainFrame& frame, const QWidget& form, const QString& section, const QString& leftKey,
                  const QString& topKey);

} // namespace adjust
