#pragma once
// Ends a wait that nothing else ended within a generous limit. After `limit` it runs `end` on
// a thread of its own (a fake server's stop(), say, which cuts the requests that it holds), so
// that a test of a wait which the code under test fails to end fails then instead of hanging,
// also while the application's thread is blocked. fired() tells whether it came to that: a
// wait that the test's own event ended leaves it false, however loaded the machine is.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace fixture {

class EndAfter {
public:
    EndAfter(std::chrono::milliseconds limit, std::function<void()> end)
        : thread_([this, limit, end = std::move(end)] {
              std::unique_lock hold(lock_);
              if (wake_.wait_for(hold, limit, [this] { return dismissed_; }))
                  return;
              fired_ = true;
              hold.unlock();
              end();
          })
    {
    }
    // Dismisses it when it has not fired.
    ~EndAfter() { dismiss(); }

    // From here on it does not fire; returns once a firing already under way has ended.
    void dismiss()
    {
        {
            std::lock_guard hold(lock_);
            dismissed_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    EndAfter(const EndAfter&) = delete;
    EndAfter& operator=(const EndAfter&) = delete;

    bool fired() const
    {
        std::lock_guard hold(lock_);
        return fired_;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool dismissed_ = false;
    bool fired_ = false;
    std::thread thread_; // last: starts once the rest is made
};

} // namespace fixture
