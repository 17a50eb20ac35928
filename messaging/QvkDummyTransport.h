/*
 * Implements the socket interface with no network behind it: most calls answer with fixed values.
 * The one piece of state is the closed event, which Close sets and IsClosed and GetClosedEvent
 * report.
 */
#pragma once
// The transport without a socket: every call succeeds and does nothing, so a message read
// from it finds the connection closed at once.
#include "messaging/ZRef.h"
#include "messaging/iLogger.h"
#include "messaging/iTransport.h"
#include "platform/Event.h"

class QvkDummyTransport : public iSocketTransport {
public:
    explicit QvkDummyTransport(iLogger* logger) : fLogger(logger) {}

    // The int32_t reference is not written here or in the other data calls, so a caller sees the
    // value it put there itself.
    int32_t Send(const char*, int32_t, int32_t&) override { return kTransportOk; }
    int32_t Receive(char*, int32_t, int32_t&) override { return kTransportOk; }
    int32_t ReceiveByte(char&) override { return kTransportOk; }
    // Stays 1 after Close; IsClosed is the call that tells the difference.
    int32_t IsValid() override { return 1; }
    int GetSocket() override { return kNoSocket; }
    int32_t Close() override
    {
        fClosedEvent.set();
        return kTransportOk;
    }
    int32_t IsClosed() override { return fClosedEvent.isSet() ? 1 : 0; }
    platform::Event* GetClosedEvent() override { return &fClosedEvent; }
    int32_t Peek(char*, int32_t, int32_t&) override { return kTransportOk; }
    int32_t Discard(char*, int32_t, int32_t&) override { return kTransportOk; }
    int32_t GetLastSocketError() override { return 0; }

    // Clears the caller's variable and returns a reference to that same variable.
    uint32_t& GetPeerAddress(uint32_t& address) override { return address = 0; }
    uint32_t& GetLocalAddress(uint32_t& address) override { return address = 0; }
    std::string GetPeerAddressText() override { return {}; }
    std::string GetLocalAddressText() override { return "127.0.0.1"; }

private:
    ZRef<iLogger> fLogger;
    platform::Event fClosedEvent{true, false};
};
