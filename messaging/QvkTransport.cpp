/*
 * Sends and receives over a blocking socket and closes its descriptor once, when no call is using
 * it. Public calls that use the descriptor make an Entry, which counts them in fState; ShutOnce
 * wakes blocked calls and bars new transfers, and the last Entry to leave closes the descriptor.
 * Sending and receiving have a lock each, so one can block without holding up the other. Bytes
 * read by Peek wait in a read-ahead buffer, which the receiving calls empty before they touch the
 * socket. A socket failure shuts the whole transport.
 */
#include "messaging/QvkTransport.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "messaging/QvkStringTable.h"
#include "messaging/WinsockErrorText.h"
#include "platform/Numbers.h"
#include "platform/Socket.h"

namespace {

constexpr const char* kSource = "QvkTransport";
constexpr uint32_t kMsgReceiveError = kQvkMsgSocketReceive;
constexpr uint32_t kMsgSendError = kQvkMsgSocketSend;
constexpr uint32_t kMsgClosing = kQvkMsgClosingConnection;
constexpr int32_t kWsaShutdown = 10058;
// What a failure close reads off a shut socket at most: the peer may still be sending.
constexpr size_t kDrainLimit = size_t(1) << 20;

// The top two bits are marks and the low 30 count the calls inside: 0x80000002 is shut with two
// calls inside, 0xC0000000 is shut and closed.
constexpr uint32_t kShutBit = 1u << 31;
constexpr uint32_t kClosedBit = 1u << 30;
constexpr uint32_t kCountMask = kClosedBit - 1;

// sockaddr_storage has room for any family, so an IPv6 address fits and is then refused.
bool AddressOf(int fd, bool peer, sockaddr_in& address)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    auto* raw = reinterpret_cast<sockaddr*>(&storage);
    const int rc = peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length);
    if (rc != 0 || storage.ss_family != AF_INET)
        return false;
    address = *reinterpret_cast<const sockaddr_in*>(&storage);
    return true;
}

std::string DottedAddress(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

} // namespace

// A call inside the descriptor. The state word holds the number of such calls and the shut
// and closed marks, so "shut and nobody inside" is seen by exactly one thread, which closes.
class QvkTransport::Entry {
public:
    // `evenWhenShut`: Close needs the descriptor (for the peer's address) after a shutdown,
    // as long as it has not been closed.
    Entry(QvkTransport& transport, bool evenWhenShut) : fTransport(transport)
    {
        auto& state = fTransport.fState;
        uint32_t value = state.load();
        for (;;) {
            const bool barred = evenWhenShut ? (value & kClosedBit) != 0 : (value & kShutBit) != 0;
            if (barred)
                return;
            // Test and increment are one step: if the state changed meanwhile, value is reloaded
            // and the marks are tested again, so nobody gets in after the close.
            if (state.compare_exchange_weak(value, value + 1))
                break;
        }
        fEntered = true;
    }
    ~Entry()
    {
        if (fEntered)
            fTransport.Leave();
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    explicit operator bool() const { return fEntered; }

private:
    QvkTransport& fTransport;
    bool fEntered = false;
};

QvkTransport::QvkTransport(int socket, iLogger* logger) : fSocket(socket), fLogger(logger)
{
    // Every call blocks until the socket answers; a socket connected with a time-out may
    // have been left non-blocking.
    if (fSocket >= 0) {
        // On a non-blocking socket Send and ReceiveAll would take EAGAIN for a failure and shut
        // the connection.
        const int flags = ::fcntl(fSocket, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK))
            ::fcntl(fSocket, F_SETFL, flags & ~O_NONBLOCK);
    }
}

QvkTransport::~QvkTransport()
{
    // Nothing can be inside any more: the last reference is gone.
    ShutOnce(false);
    // No Entry was made here, so no Leave does the closing; if the descriptor is closed already,
    // this does nothing.
    CloseDescriptorIfIdle();
}

void QvkTransport::Leave()
{
    // fetch_sub gives the old value, hence the - 1. From 0x80000001 the result is 0x80000000 and
    // this caller closes; from 0x80000002 it is 0x80000001 and the close is left to the other
    // call.
    const uint32_t after = fState.fetch_sub(1) - 1;
    if (after == kShutBit)
        CloseDescriptorIfIdle();
}

void QvkTransport::CloseDescriptorIfIdle()
{
    // Succeeds only from shut, not closed and count 0. The closed mark is set before ::close, so
    // no Entry can use a descriptor number that the system may already have given to another file.
    uint32_t expected = kShutBit;
    if (!fState.compare_exchange_strong(expected, kShutBit | kClosedBit))
        return;
    if (fSocket >= 0)
        ::close(fSocket);
    fDescriptorCloses.fetch_add(1);
}

void QvkTransport::ShutOnce(bool drain)
{
    // Only the first caller goes on; later ones return at once, even while the first is still
    // draining.
    if (fShutDown.exchange(true))
        return;
    // The caller is inside (or nobody can be), so the descriptor is still ours.
    if (fSocket >= 0) {
        ::shutdown(fSocket, SHUT_RDWR);
        // Closing with unread bytes can make TCP send a reset, which may cost the peer the last
        // data sent to it. Full reads of 4096 bytes reach the limit after 256 rounds.
        if (drain) {
            char scrap[4096];
            size_t drained = 0;
            while (drained < kDrainLimit) {
                const ssize_t n = ::recv(fSocket, scrap, sizeof scrap, MSG_DONTWAIT);
                if (n <= 0)
                    break;
                drained += static_cast<size_t>(n);
            }
        }
    }
    // From here new transfers are refused. An Entry held by the caller is still counted, so the
    // descriptor stays open until it leaves.
    fState.fetch_or(kShutBit);
    fClosedEvent.set();
}

// Runs inside the failing call's Entry. The error number is stored before the shutdown, so calls
// refused because of it find it set.
void QvkTransport::FailureClose(int errnoValue, uint32_t messageId, Failure kind, int line)
{
    const int32_t number = platform::winsockError(errnoValue);
    fLastError.store(number);
    char text[256];
    WinsockErrorText(number, text, sizeof text);
    if (fLogger) {
        if (kind == Failure::Warning)
            fLogger->LogWarning(&QvkMessagingStrings(), 1, messageId, kSource, line, text);
        else
            fLogger->LogError(&QvkMessagingStrings(), 0, messageId, kSource, line, text);
    }
    ShutOnce(true);
}

void QvkTransport::RefuseClosed()
{
    int32_t expected = 0;
    // Only a 0 is replaced, so a number stored by FailureClose is not hidden by the refusals that
    // follow it.
    fLastError.compare_exchange_strong(expected, kWsaShutdown);
}

int32_t QvkTransport::Send(const char* data, int32_t length, int32_t& sent)
{
    sent = 0;
    try {
        // Held for the whole message, so messages of two threads do not mix. The Entry comes
        // second: a call that waited for the lock then sees a shutdown that happened meanwhile.
        std::lock_guard<std::mutex> hold(fSendLock);
        Entry inside(*this, false);
        if (!inside) {
            RefuseClosed();
            return kTransportSendError;
        }
        // A blocking send normally takes everything; the rest of a short one (a signal came)
        // is sent too, so a message never goes out cut.
        while (sent < length) {
            // MSG_NOSIGNAL makes a broken connection give EPIPE instead of a SIGPIPE, which by
            // default ends the process. With length 10 and a first send of 4, the next one starts
            // at data + 4 for 6 bytes.
            const ssize_t n = ::send(fSocket, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                FailureClose(errno, kMsgSendError, Failure::Error, __LINE__);
                return kTransportSendError;
            }
            sent += static_cast<int32_t>(n);
        }
        return kTransportOk;
    } catch (...) {
        if (fLogger)
            fLogger->LogError(0, kQvkMsgUnexpectedException, kSource, __LINE__);
        return kTransportException;
    }
}

// Waits for length bytes; fewer with kTransportOk means that the peer has closed its side.
int32_t QvkTransport::Receive(char* buffer, int32_t length, int32_t& received)
{
    return ReceiveAll(buffer, length, 0, true, received);
}

// The caller holds fReceiveLock. With 20 bytes ahead and a length of 50 it gives 20, and
// ReceiveAll reads the other 30 from the socket.
size_t QvkTransport::TakeAhead(char* buffer, size_t length, bool copy)
{
    const size_t n = std::min(length, Ahead());
    if (copy && n > 0)
        std::memcpy(buffer, fAhead.get() + fAheadAt, n);
    fAheadAt += n;
    if (fAheadAt == fAheadEnd)
        fAheadAt = fAheadEnd = 0;
    return n;
}

// Clears the kept error so that it is reported once. The result is false in every case, so
// FillAhead can pass it straight on.
bool QvkTransport::ReportPending(Failure kind, int line)
{
    const int error = fPendingErrno;
    fPendingErrno = 0;
    FailureClose(error, kMsgReceiveError, kind, line);
    return false;
}

// Tops up the buffer with at most one successful read. False means the connection failed and was
// shut; true does not promise new bytes.
bool QvkTransport::FillAhead(int line)
{
    if (!fAhead)
        fAhead = std::make_unique<char[]>(kReadAheadBytes);
    // Moves the unread bytes to the front, so the free room lies in one piece behind them; the
    // ranges may overlap, hence memmove.
    if (fAheadAt > 0) {
        std::memmove(fAhead.get(), fAhead.get() + fAheadAt, Ahead());
        fAheadEnd -= fAheadAt;
        fAheadAt = 0;
    }
    if (fPendingErrno != 0 && Ahead() == 0)
        return ReportPending(Failure::Warning, line);
    // With a full buffer the read would ask for 0 bytes, and its result of 0 would be taken for
    // the peer's close.
    if (fPeerClosed || fPendingErrno != 0 || fAheadEnd == kReadAheadBytes)
        return true;
    const int flags = fAheadEnd > 0 ? MSG_DONTWAIT : 0;
    ssize_t n;
    do {
        n = ::recv(fSocket, fAhead.get() + fAheadEnd, kReadAheadBytes - fAheadEnd, flags);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (flags != 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // The bytes ahead came before the error (a service that resets the connection right
        // after its reply): they are handed over first, and the read after them reports it.
        if (flags != 0) {
            fPendingErrno = errno;
            return true;
        }
        FailureClose(errno, kMsgReceiveError, Failure::Warning, line);
        return false;
    }
    if (n == 0)
        fPeerClosed = true;
    fAheadEnd += static_cast<size_t>(n);
    return true;
}

// Bytes ahead are skipped too. The reads advance through scratch, so it needs room for length
// bytes.
int32_t QvkTransport::Discard(char* scratch, int32_t length, int32_t& discarded)
{
    // A TCP socket drops bytes read with MSG_TRUNC without copying them; a socket that takes
    // no such read copies them into the scratch buffer as a plain one would.
    return ReceiveAll(scratch, length, MSG_TRUNC, false, discarded);
}

int32_t QvkTransport::ReceiveAll(char* buffer, int32_t length, int flags, bool copy, int32_t& received)
{
    received = 0;
    try {
        std::lock_guard<std::mutex> hold(fReceiveLock);
        Entry inside(*this, false);
        if (!inside) {
            RefuseClosed();
            return kTransportReceiveError;
        }
        if (length > 0)
            received = static_cast<int32_t>(TakeAhead(buffer, static_cast<size_t>(length), copy));
        // Nothing more can come, so what was ahead is the whole answer, even if short.
        if (fPeerClosed)
            return kTransportOk;
        if (received < length && fPendingErrno != 0) {
            ReportPending(Failure::Error, __LINE__);
            return kTransportReceiveError;
        }
        while (received < length) {
            const ssize_t n = ::recv(fSocket, buffer + received, static_cast<size_t>(length - received), flags);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                FailureClose(errno, kMsgReceiveError, Failure::Error, __LINE__);
                return kTransportReceiveError;
            }
            if (n == 0)
                break;
            received += static_cast<int32_t>(n);
        }
        return kTransportOk;
    } catch (...) {
        if (fLogger)
            fLogger->LogError(0, kQvkMsgUnexpectedException, kSource, __LINE__);
        return kTransportException;
    }
}

int32_t QvkTransport::ReceiveByte(char& byte)
{
    try {
        ssize_t n = 0;
        int error = 0;
        {
            std::lock_guard<std::mutex> hold(fReceiveLock);
            Entry inside(*this, false);
            if (!inside) {
                RefuseClosed();
                return kTransportByteError;
            }
            if (TakeAhead(&byte, 1, true) == 1)
                return kTransportOk;
            if (fPendingErrno != 0) {
                ReportPending(Failure::Error, __LINE__);
                return kTransportByteError;
            }
            if (fPeerClosed) {
                n = 0;
            } else {
                do {
                    n = ::recv(fSocket, &byte, 1, 0);
                } while (n < 0 && errno == EINTR);
            }
            error = errno;
            if (n < 0) {
                FailureClose(error, kMsgReceiveError, Failure::Error, __LINE__);
                return kTransportByteError;
            }
        }
        // The end of the stream closes the transport here, while ReceiveAll only gives a short
        // count. The block above has ended, so Close drains and logs without fReceiveLock held.
        if (n == 0) {
            Close();
            return kTransportPeerClosed;
        }
        return kTransportOk;
    } catch (...) {
        if (fLogger)
            fLogger->LogError(0, kQvkMsgUnexpectedException, kSource, __LINE__);
        return kTransportException;
    }
}

// Leaves fAheadAt alone, so the next receive gets the same bytes. With 3 ahead, 8 wanted and 2
// more arrived it shows 5. A count of 0 with kTransportOk means that the peer has closed or length
// was not positive.
int32_t QvkTransport::Peek(char* buffer, int32_t length, int32_t& received)
{
    received = 0;
    try {
        std::lock_guard<std::mutex> hold(fReceiveLock);
        Entry inside(*this, false);
        if (!inside) {
            RefuseClosed();
            return kTransportReceiveError;
        }
        // Only what is ahead is shown, topped up with what has come already; the socket is
        // waited on only when nothing is ahead.
        if (length > 0 && Ahead() < static_cast<size_t>(length) && !FillAhead(__LINE__))
            return kTransportReceiveError;
        const size_t shown = std::min(static_cast<size_t>(std::max(length, 0)), Ahead());
        if (shown > 0)
            std::memcpy(buffer, fAhead.get() + fAheadAt, shown);
        received = static_cast<int32_t>(shown);
        return kTransportOk;
    } catch (...) {
        if (fLogger)
            fLogger->LogError(0, kQvkMsgUnexpectedException, kSource, __LINE__);
        return kTransportException;
    }
}

int32_t QvkTransport::Close()
{
    try {
        std::string peer = "Unknown";
        Entry inside(*this, true);
        if (inside) {
            sockaddr_in address{};
            // Asked for before the shutdown, after which the system may no longer name the peer.
            if (AddressOf(fSocket, true, address))
                peer = DottedAddress(address);
        }
        if (fLogger)
            fLogger->Log(&QvkMessagingStrings(), 1, kMsgClosing, kSource, __LINE__, peer.c_str());
        // The descriptor is closed when inside goes out of scope, or by another call that leaves
        // later.
        if (inside)
            ShutOnce(true);
        return kTransportOk;
    } catch (...) {
        if (fLogger)
            fLogger->LogError(0, kQvkMsgUnexpectedException, kSource, __LINE__);
        return kTransportException;
    }
}

// The value is in network byte order, and 0 when no IPv4 address can be had. The result is the
// caller's own variable.
uint32_t& QvkTransport::GetPeerAddress(uint32_t& address)
{
    address = 0;
    Entry inside(*this, true);
    sockaddr_in socketAddress{};
    if (inside && AddressOf(fSocket, true, socketAddress))
        address = socketAddress.sin_addr.s_addr;
    return address;
}

uint32_t& QvkTransport::GetLocalAddress(uint32_t& address)
{
    address = 0;
    Entry inside(*this, true);
    sockaddr_in socketAddress{};
    if (inside && AddressOf(fSocket, false, socketAddress))
        address = socketAddress.sin_addr.s_addr;
    return address;
}

namespace {
std::string AddressText(const sockaddr_in& address)
{
    // The port comes in network order: 80 read raw on a little-endian machine would print as
    // 20480.
    return DottedAddress(address) + ":" + platform::cFormat("%u", unsigned(ntohs(address.sin_port)));
}
} // namespace

std::string QvkTransport::GetPeerAddressText()
{
    Entry inside(*this, true);
    sockaddr_in address{};
    if (!inside || !AddressOf(fSocket, true, address))
        return {};
    return AddressText(address);
}

std::string QvkTransport::GetLocalAddressText()
{
    try {
        // Lets a shut transport still answer while its descriptor is open; after the close the
        // text is empty.
        Entry inside(*this, true);
        sockaddr_in address{};
        if (!inside || !AddressOf(fSocket, false, address))
            return {};
        return AddressText(address);
    } catch (...) {
        if (fLogger)
            fLogger->LogError(0, kQvkMsgUnexpectedException, kSource, __LINE__);
        return {};
    }
}
