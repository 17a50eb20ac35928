#pragma once
// The transport over one connected, blocking stream socket, which it owns from construction.
// Sends are serialised by one lock and receives by another, so a thread may send while the
// receive thread waits. Close may come from any thread: the socket is shut down once (which
// wakes a blocked receive) and its descriptor is closed exactly once, when no call is inside
// it any more. Every socket error closes the transport and records the error's WinSock number.
// Bytes come off the socket a block at a time and wait in the transport until they are taken:
// a Peek shows them from there, so a run of small messages costs no system call each.
#include <atomic>
#include <memory>
#include <mutex>

#include "messaging/ZRef.h"
#include "messaging/iLogger.h"
#include "messaging/iTransport.h"
#include "platform/Event.h"

class QvkTransport : public iSocketTransport {
public:
    QvkTransport(int socket, iLogger* logger);
    ~QvkTransport() override;

    int32_t Send(const char* data, int32_t length, int32_t& sent) override;
    int32_t Receive(char* buffer, int32_t length, int32_t& received) override;
    int32_t ReceiveByte(char& byte) override;
    int32_t IsValid() override { return 1; }
    int GetSocket() override { return fSocket; }
    int32_t Close() override;
    int32_t IsClosed() override { return fClosedEvent.isSet() ? 1 : 0; }
    platform::Event* GetClosedEvent() override { return &fClosedEvent; }
    int32_t Peek(char* buffer, int32_t length, int32_t& received) override;
    int32_t Discard(char* scratch, int32_t length, int32_t& discarded) override;
    int32_t GetLastSocketError() override { return fLastError.load(); }

    uint32_t& GetPeerAddress(uint32_t& address) override;
    uint32_t& GetLocalAddress(uint32_t& address) override;
    std::string GetPeerAddressText() override;
    std::string GetLocalAddressText() override;

    // The most bytes read off the socket ahead of the reader.
    static constexpr size_t kReadAheadBytes = 32768;

    // Times the descriptor was closed (0 or 1), for checks of the close protocol.
    int32_t DescriptorCloseCount() const { return fDescriptorCloses.load(); }

private:
    // Marks a call inside the socket; false (and nothing held) when the transport is shut.
    class Entry;
    enum class Failure { Error, Warning };

    void FailureClose(int errnoValue, uint32_t messageId, Failure kind, int line);
    // Shuts the socket down once (draining what is queued) and signals the closed event.
    void ShutOnce(bool drain);
    void Leave();
    void CloseDescriptorIfIdle();
    // A call on a closed transport: the error reads "shut down" unless one is recorded.
    void RefuseClosed();
    // Receive, with these flags for each read; `copy` false drops the bytes read ahead.
    int32_t ReceiveAll(char* buffer, int32_t length, int flags, bool copy, int32_t& received);
    // Bytes read ahead and not yet taken (under the receive lock).
    size_t Ahead() const { return fAheadEnd - fAheadAt; }
    // Takes up to `length` bytes read ahead; how many.
    size_t TakeAhead(char* buffer, size_t length, bool copy);
    // Reads more of the socket behind the bytes ahead: waiting for them when none are
    // ahead, else only what has come already. False on a socket error (recorded).
    bool FillAhead(int line);
    // Closes on the socket error that a top-up read met behind the bytes ahead; false.
    bool ReportPending(Failure kind, int line);

    const int fSocket;
    ZRef<iLogger> fLogger;
    std::atomic<int32_t> fLastError{0};
    std::mutex fSendLock;
    std::mutex fReceiveLock;
    platform::Event fClosedEvent{true, false};
    std::atomic<bool> fShutDown{false};
    // Calls inside the descriptor, and the shut and closed marks (see Entry).
    std::atomic<uint32_t> fState{0};
    std::atomic<int32_t> fDescriptorCloses{0};
    // Read ahead: [fAheadAt, fAheadEnd) of fAhead, under fReceiveLock.
    std::unique_ptr<char[]> fAhead;
    size_t fAheadAt = 0;
    size_t fAheadEnd = 0;
    // The peer closed: nothing more comes after the bytes ahead.
    bool fPeerClosed = false;
    // The socket error behind the bytes ahead (errno), reported once they are taken.
    int fPendingErrno = 0;
};
