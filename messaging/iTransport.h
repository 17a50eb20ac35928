#pragma once
// The byte channel that scanner messages are written to and read from, and its socket form
// with address queries. Operations return the framework's result codes (1 is success).
#include <cstdint>
#include <string>

#include "messaging/ZRefCounted.h"

namespace platform {
class Event;
}

// Result codes of the transports.
enum QvkTransportResult : int32_t {
    kTransportOk = 1,
    kTransportPeerClosed = 20,
    kTransportByteError = 21,
    kTransportSendError = 31,
    kTransportReceiveError = 32,
    kTransportException = 89,
};

class iTransport : public ZRefCountedWithFinalization {
public:
    ~iTransport() override = default;

    virtual int32_t Send(const char* data, int32_t length, int32_t& sent) = 0;
    // Reads until `length` bytes have come or the peer closed (then with a short count).
    virtual int32_t Receive(char* buffer, int32_t length, int32_t& received) = 0;
    virtual int32_t ReceiveByte(char& byte) = 0;
    virtual int32_t IsValid() = 0;
    // The descriptor, or kNoSocket.
    virtual int GetSocket() = 0;
    // Usable from any thread: wakes a Peek or Receive blocked on another thread.
    virtual int32_t Close() = 0;
    virtual int32_t IsClosed() = 0;
    // Signalled once the transport is closed; owned by the transport.
    virtual platform::Event* GetClosedEvent() = 0;
    // Shows pending bytes without taking them; 0 bytes means the peer closed.
    virtual int32_t Peek(char* buffer, int32_t length, int32_t& received) = 0;
    // Takes `length` bytes off the connection as Receive does, for bytes a Peek has already
    // shown: where the connection can drop them uncopied it does; else they land in `scratch`
    // (room for `length` bytes).
    virtual int32_t Discard(char* scratch, int32_t length, int32_t& discarded) = 0;
    // The WinSock number of the last failure.
    virtual int32_t GetLastSocketError() = 0;

    // "No socket": the value for which the factory makes the dummy transport. Descriptor 0
    // is a real descriptor here, so it cannot serve.
    static constexpr int kNoSocket = -1;
};

class iSocketTransport : public iTransport {
public:
    // IPv4 address in network byte order, 0 when unknown; returns `address`.
    virtual uint32_t& GetPeerAddress(uint32_t& address) = 0;
    virtual uint32_t& GetLocalAddress(uint32_t& address) = 0;
    // "a.b.c.d:port", empty when unknown.
    virtual std::string GetPeerAddressText() = 0;
    virtual std::string GetLocalAddressText() = 0;
};
