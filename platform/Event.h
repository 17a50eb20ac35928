#pragma once
// A wait handle with the semantics of a Windows event: manual-reset events stay signalled
// until reset; auto-reset events release one waiter and reset themselves.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class Event {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;
    static constexpr int kTimeout = -1;

    explicit Event(bool manualReset = true, bool initialState = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    bool isSet() const;
    // True when signalled within `timeoutMs` (kInfinite waits for ever).
    bool wait(uint32_t timeoutMs = kInfinite);

    // Index of the first signalled event, or kTimeout. An auto-reset event that is
    // returned has been consumed.
    static int waitAny(const std::vector<Event*>& events, uint32_t timeoutMs = kInfinite);

private:
    struct Shared;
    bool tryConsume();
    void addWaiter(const std::shared_ptr<Shared>& w);
    void removeWaiter(const std::shared_ptr<Shared>& w);

    mutable std::mutex mutex_;
    std::condition_variable cond_;
    bool manualReset_;
    bool signalled_;
    std::vector<std::shared_ptr<Shared>> anyWaiters_;
};

} // namespace platform
