#pragma once
// The events the viewport control posts to itself from other threads.
#include <QEvent>

#include "viewport/control/CViewportCtrl.h"

namespace viewport_events {

// Work handed to the GUI thread that is not a message of the control's interface.
inline constexpr QEvent::Type kRepaint = QEvent::Type(QEvent::User + 0x200);
inline constexpr QEvent::Type kStartAuthentication = QEvent::Type(QEvent::User + 0x201);

// The view progress message: the progress 0..100 of the current view.
class ViewUpdateEvent final : public QEvent {
public:
    explicit ViewUpdateEvent(int value) : QEvent(CViewportCtrl::kViewUpdateEvent), progress(value) {}
    int progress;
};

} // namespace viewport_events
