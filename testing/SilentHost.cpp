#include "testing/SilentHost.h"

#include <cerrno>

namespace fixture {

namespace {

// Connections that fill the queue of a listener with the smallest backlog; a few more than
// the system keeps there.
constexpr int kMaxQueued = 8;
// An attempt unanswered this long shows the queue is full (loopback answers in microseconds).
constexpr int kUnansweredMs = 200;

} // namespace

SilentHost::SilentHost()
{
    if (!listener_.listen("127.0.0.1", 0, 0))
        return;
    port_ = listener_.localPort();
    for (int i = 0; i < kMaxQueued; ++i) {
        platform::Socket attempt;
        if (!attempt.connect("127.0.0.1", port_, kUnansweredMs)) {
            silent_ = attempt.lastError() == ETIMEDOUT;
            return;
        }
        queued_.push_back(std::move(attempt));
    }
}

} // namespace fixture
