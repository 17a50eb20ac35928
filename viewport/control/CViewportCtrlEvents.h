#pragma once
// The events the viewport control posts to itself from other threads.
#include <QEvent>

#include <atomic>

#include "viewport/control/CViewportCtrl.h"

namespace viewport_events {

// Work handed to the GUI thread that is not a message of the control's interface.
inline constexpr QEvent::Type kRepaint = QEvent::Type(QEvent::User + 0x200);
inline constexpr QEvent::Type kStartAuthentication = QEvent::Type(QEvent::User + 0x201);

// An event that another thread makes and posts to the control. Qt's queue orders the hand-over
// by a lock of its own, which the thread sanitizer does not see in a Qt not built with it; the
// event orders it once more itself: the poster publishes it once made, and the control takes it
// before it reads it. Each final event class takes it in its own destructor too, for an event
// deleted unread (dropped with the control, or while an open runs): before its members and its
// bases are destroyed.
class HandedOverEvent : public QEvent {
public:
    explicit HandedOverEvent(QEvent::Type type) : QEvent(type) {}
    HandedOverEvent(const HandedOverEvent&) = delete;
    HandedOverEvent& operator=(const HandedOverEvent&) = delete;

    void publish() { made_.store(true, std::memory_order_release); }
    void take() const { (void)made_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> made_{false};
};

// The view progress message: the progress 0..100 of the current view.
class ViewUpdateEvent final : public HandedOverEvent {
public:
    explicit ViewUpdateEvent(int value) : HandedOverEvent(CViewportCtrl::kViewUpdateEvent), progress(value) {}
    ~ViewUpdateEvent() override { take(); }
    int progress;
};

} // namespace viewport_events
