#pragma once
// One event with a count of the signals given, for a thread that waits until another signals.
// The owner chooses how the event resets (manual or automatic).
#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <memory>

class cWaitHandle {
public:
    // Takes over an event the owner made.
    explicit cWaitHandle(std::unique_ptr<platform::Event> event);
    // Makes its own event, unsignalled.
    explicit cWaitHandle(bool manualReset = false);
    ~cWaitHandle() = default;
    cWaitHandle(const cWaitHandle&) = delete;
    cWaitHandle& operator=(const cWaitHandle&) = delete;

    // Waits without time-out; false only when there is no event to wait on.
    bool wait();
    // Waits at most `timeoutMs`; false on time-out. For callers that must be able to stop.
    bool wait(uint32_t timeoutMs);
    // Sets the event and counts the signal; false when there is no event.
    bool signal();
    uint32_t signalCount() const { return signals_; }
    platform::Event* event() const { return event_.get(); }

private:
    std::unique_ptr<platform::Event> event_;
    std::atomic<uint32_t> signals_{0};
};
