#pragma once
// A host that drops every new connection attempt without an answer, as one behind a firewall
// that discards packets does: a listener on 127.0.0.1 whose queue of connections is full and
// never taken, so the system ignores further SYNs and a connect waits for its own time-out.
#include <vector>

#include "platform/Socket.h"

namespace fixture {

class SilentHost {
public:
    SilentHost();
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;

    // Whether attempts to reach the port now go unanswered.
    bool ok() const { return silent_; }
    int port() const { return port_; }

private:
    platform::Socket listener_;
    std::vector<platform::Socket> queued_;
    int port_ = 0;
    bool silent_ = false;
};

} // namespace fixture
