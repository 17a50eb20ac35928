#pragma once
// A wait on the application's thread that keeps serving that thread's events, so the windows
// stay responsive while a control waits for a peer. The events served may end the waiting
// object itself: a caller holds a QPointer (or the like) and touches nothing of it afterwards
// when it has gone.
#include <functional>

namespace ui {

// How often a served wait looks whether it is over: the granularity of the system's timers,
// well below what a user notices.
inline constexpr int kServedWaitPollMs = 15;

// Whether the calling thread is the application's own, with an application to serve its events.
bool onApplicationThread();

// Serves the calling thread's events until `over()` holds, looking every kServedWaitPollMs;
// returns at once when it holds already. Only on the application's thread (onApplicationThread).
void serveEventsUntil(const std::function<bool()>& over);

} // namespace ui
