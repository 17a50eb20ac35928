#pragma once
// One event with counts of the waits and signals given, for a thread that waits until another
// signals. The owner chooses how the event resets (manual or automatic).
#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <memory>

class cWaitHandle {
public:
    // The constructor's flag: 0 makes a manual-reset event, any other value an auto-reset one.
    static constexpr int32_t kManualReset = 0;
    static constexpr int32_t kAutoReset = 1;

    // Takes over an event the owner made.
    explicit cWaitHandle(std::unique_ptr<platform::Event> event);
    // Makes its own unnamed event, unsignalled: manual-reset when `flag` is 0, else auto-reset.
    explicit cWaitHandle(int32_t flag);
    // A Boolean would read as "manual reset?" and give the opposite event; say the flag.
    explicit cWaitHandle(bool) = delete;
    ~cWaitHandle() = default;
    cWaitHandle(const cWaitHandle&) = delete;
    cWaitHandle& operator=(const cWaitHandle&) = delete;

    // Waits without time-out; false only when there is no event to wait on.
    bool wait();
    // Waits at most `timeoutMs`; false on time-out. For callers that must be able to stop.
    bool wait(uint32_t timeoutMs);
    // Sets the event and counts the signal; false when there is no event.
    bool signal();
    // Resets the event; false when there is no event.
    bool reset();
    uint32_t signalCount() const { return signals_; }
    // Waits that ended with the event signalled.
    uint32_t waitCount() const { return waits_; }
    platform::Event* event() const { return event_.get(); }

private:
    bool counted(bool waited);

    std::unique_ptr<platform::Event> event_;
    std::atomic<uint32_t> signals_{0};
    std::atomic<uint32_t> waits_{0};
};
