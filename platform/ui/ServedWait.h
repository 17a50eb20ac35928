#pragma once
// A wait on the application's thread that keeps serving that thread's events, so the windows
// stay responsive while a control waits for a peer. The events served may end the waiting
// object itself: a caller holds a QPointer (or the like) and touches nothing of it afterwards
// when it has gone.
#include <functional>

class QObject;

namespace platform {
class ConnectAttempt;
}

namespace ui {

// How often a served wait looks whether it is over: the granularity of the system's timers,
// well below what a user notices.
inline constexpr int kServedWaitPollMs = 15;

// Whether the calling thread is the application's own, with an application to serve its events.
bool onApplicationThread();

// Serves the calling thread's events until `over()` holds, looking every kServedWaitPollMs;
// returns at once when it holds already. Only on the application's thread (onApplicationThread).
void serveEventsUntil(const std::function<bool()>& over);

// Waits until a control's connect attempt has ended: on the application's thread serving its
// events, with `pending` pointing at the attempt meanwhile so that the control's Disconnect and
// destructor can call it off; elsewhere blocking. False when the events served ended `owner`,
// whose members (`pending` among them) are then left alone.
bool waitForAttempt(platform::ConnectAttempt& attempt, QObject& owner, platform::ConnectAttempt*& pending);

} // namespace ui
