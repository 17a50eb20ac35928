#pragma once
// The dispatcher: one lock over the tables and one condition per registered name. The
// name's signal is set by a post and cleared when the last queued message is taken; a
// waiting receiver that finds nothing (another receiver was first) waits again, and one
// waiting while its name is unregistered wakes and gives 6.
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "messaging/iLogger.h"
#include "messaging/iMessageDispatcher.h"

class QvkMessageDispatcher : public iMessageDispatcher {
public:
    explicit QvkMessageDispatcher(iLogger* logger) : fLogger(logger) {}
    ~QvkMessageDispatcher() override;

    int32_t Register(const char* name) override;
    int32_t Unregister(const char* name) override;
    int32_t Receive(const char* name, ZRef<iMessage>& message) override;
    int32_t Post(const char* name, const ZRef<iMessage>& message) override;

    // Receivers waiting on `name` now (for checks of the waiting protocol).
    int32_t WaitingReceivers(const char* name);

private:
    // The event of one registration. Shared with the receivers waiting on it, so an
    // unregistration can wake them after the table has let it go.
    struct Event {
        std::condition_variable wake;
        bool signalled = false;
        bool closed = false;
        int32_t waiting = 0;
    };
    using Queue = std::deque<ZRef<iMessage>>;

    ZRef<iLogger> fLogger;
    std::mutex fLock;
    std::map<std::string, std::shared_ptr<Event>> fEvents;
    std::map<std::string, Queue> fQueues;
};
