#include "platform/Event.h"

#include <algorithm>

namespace platform {

// What a waitAny caller sleeps on: any event it watches notifies it here.
struct Event::Shared {
    std::mutex mutex;
    std::condition_variable cond;
    bool poked = false;
};

Event::Event(bool manualReset, bool initialState) : manualReset_(manualReset), signalled_(initialState) {}

Event::~Event() = default;

void Event::set()
{
    std::vector<std::shared_ptr<Shared>> waiters;
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
        waiters = anyWaiters_;
        // Notified under the lock: a waiter sees the signal only once the lock is left, and may
        // free the event right then (a buffer's release does), so nothing of it is touched after.
        if (manualReset_)
            cond_.notify_all();
        else
            cond_.notify_one();
    }
    // The event may be gone from here on: only the copied waitAny waiters are poked.
    for (auto& w : waiters) {
        std::lock_guard lock(w->mutex);
        w->poked = true;
        w->cond.notify_all();
    }
}

void Event::reset()
{
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool Event::isSet() const
{
    std::lock_guard lock(mutex_);
    return signalled_;
}

bool Event::wait(uint32_t timeoutMs)
{
    std::unique_lock lock(mutex_);
    auto ready = [this] { return signalled_; };
    if (timeoutMs == kInfinite)
        cond_.wait(lock, ready);
    else if (!cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    if (!manualReset_)
        signalled_ = false;
    return true;
}

bool Event::tryConsume()
{
    std::lock_guard lock(mutex_);
    if (!signalled_)
        return false;
    if (!manualReset_)
        signalled_ = false;
    return true;
}

void Event::addWaiter(const std::shared_ptr<Shared>& w)
{
    std::lock_guard lock(mutex_);
    anyWaiters_.push_back(w);
}

void Event::removeWaiter(const std::shared_ptr<Shared>& w)
{
    std::lock_guard lock(mutex_);
    anyWaiters_.erase(std::remove(anyWaiters_.begin(), anyWaiters_.end(), w), anyWaiters_.end());
}

int Event::waitAny(const std::vector<Event*>& events, uint32_t timeoutMs)
{
    auto shared = std::make_shared<Shared>();
    for (Event* e : events)
        e->addWaiter(shared);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int found = kTimeout;
    for (;;) {
        {
            // Clear the poke before scanning so a set() during the scan is not lost.
            std::lock_guard lock(shared->mutex);
            shared->poked = false;
        }
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i]->tryConsume()) {
                found = static_cast<int>(i);
                break;
            }
        }
        if (found != kTimeout)
            break;
        std::unique_lock lock(shared->mutex);
        if (timeoutMs == kInfinite) {
            shared->cond.wait(lock, [&] { return shared->poked; });
        } else if (!shared->cond.wait_until(lock, deadline, [&] { return shared->poked; })) {
            break;
        }
    }
    for (Event* e : events)
        e->removeWaiter(shared);
    return found;
}

} // namespace platform
