/*
 * Filters key events by focus and pairs each routed press with one release through a shared set.
 */
#include "annotations/KeyRouting.h"

#include <QKeyEvent>
#include <QWidget>

namespace annotationwindows {

bool KeyRouting::routes(const QObject* receiver) const
{
    const QWidget* focus = window_.focusWidget();
    return receiver == focus || (receiver == &window_ && !focus);
}

void KeyRouting::pressRouted(int key)
{
    if (key != 0)
        pressed_.insert(key);
}

bool KeyRouting::takeRelease(const QKeyEvent& event, int key)
{
    // The repeat test comes first, so an auto-repeat release leaves the key in the set for the
    // real one.
    return !event.isAutoRepeat() && pressed_.remove(key);
}

} // namespace annotationwindows
