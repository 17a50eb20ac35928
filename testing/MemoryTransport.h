#pragma once
// A connection held in memory: its looks show the bytes from where the reader is, and what is
// taken moves it on. It counts the bytes its looks show, and can be read again from its start.
// Header only: its users link the messaging library.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "messaging/iTransport.h"
#include "platform/Event.h"

namespace fixture {

class MemoryTransport : public iTransport {
public:
    explicit MemoryTransport(std::string bytes) : fBytes(std::move(bytes)) {}
    void Rewind() { fAt = 0; }

    int32_t Send(const char*, int32_t, int32_t&) override { return kTransportOk; }
    int32_t Receive(char* buffer, int32_t length, int32_t& received) override
    {
        received = int32_t(Take(size_t(length)));
        std::memcpy(buffer, fBytes.data() + fAt - size_t(received), size_t(received));
        return kTransportOk;
    }
    int32_t ReceiveByte(char& byte) override
    {
        int32_t got = 0;
        Receive(&byte, 1, got);
        return got == 1 ? kTransportOk : kTransportPeerClosed;
    }
    int32_t IsValid() override { return 1; }
    int GetSocket() override { return kNoSocket; }
    int32_t Close() override
    {
        fClosed.set();
        return kTransportOk;
    }
    int32_t IsClosed() override { return fClosed.isSet() ? 1 : 0; }
    platform::Event* GetClosedEvent() override { return &fClosed; }
    int32_t Peek(char* buffer, int32_t length, int32_t& received) override
    {
        const size_t n = std::min(size_t(length), fBytes.size() - fAt);
        std::memcpy(buffer, fBytes.data() + fAt, n);
        received = int32_t(n);
        shown += n;
        return kTransportOk;
    }
    int32_t Discard(char*, int32_t length, int32_t& discarded) override
    {
        discarded = int32_t(Take(size_t(length)));
        return kTransportOk;
    }
    int32_t GetLastSocketError() override { return 0; }

    uint64_t shown = 0;

private:
    size_t Take(size_t length)
    {
        const size_t n = std::min(length, fBytes.size() - fAt);
        fAt += n;
        return n;
    }

    std::string fBytes;
    size_t fAt = 0;
    platform::Event fClosed{true, false};
};

} // namespace fixture
