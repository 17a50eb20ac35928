/*
 * Routes Esc to the escapePressed hook, so QDialog's own handling never dismisses the window.
 */
#include "adjust/ToolDialog.h"

#include <QKeyEvent>

namespace adjust {

void ToolDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        escapePressed();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace adjust
