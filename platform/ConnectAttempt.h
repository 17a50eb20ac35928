#pragma once
// One attempt to open a control's connection, run on a thread of its own so that the
// control's thread stays free to answer its window while a slow or silent host is tried.
// The attempt ends when the connection is up, when it fails, when its time runs out or as
// soon as it is cancelled; the destructor cancels it and joins the thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/Event.h"
#include "platform/Thread.h"

namespace platform {

class ConnectAttempt {
public:
    // `timeoutMs` < 0: no limit of our own (the system's still ends the attempt).
    ConnectAttempt(std::string host, uint16_t port, int32_t timeoutMs);
    ~ConnectAttempt();
    ConnectAttempt(const ConnectAttempt&) = delete;
    ConnectAttempt& operator=(const ConnectAttempt&) = delete;

    bool started() const { return fThread.joinable(); }
    bool done() const { return fDone.isSet(); }
    // Waits until the attempt has ended; false when `timeoutMs` ran out first.
    bool wait(uint32_t timeoutMs) { return fDone.wait(timeoutMs); }
    // Calls the attempt off; safe from any thread, any number of times.
    void cancel();
    bool cancelled() const { return fCancelled.load(); }

    // After done(): the connected descriptor, handed over once (-1 when there is none).
    int takeSocket();
    // After done(): whether the host name did not resolve.
    bool unresolved() const { return fUnresolved; }

private:
    void run(std::string host, uint16_t port, int32_t timeoutMs);

    int fCancelFd = -1;
    int fSocket = -1;
    bool fUnresolved = false;
    std::atomic<bool> fCancelled{false};
    platform::Event fDone{true, false};
    platform::Thread fThread;
};

} // namespace platform
