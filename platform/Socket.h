#pragma once
// A TCP socket owned by one object: connect with a time-out, send everything, receive with a
// time-out, listen and accept for loopback peers. Errors are kept as errno values and can be
// turned into the WinSock numbers that messages and callers expect.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// WinSock error number for an errno value (or for a negative getaddrinfo code, as kept by
// Socket::lastError after a failed name resolution). 0 gives 0.
//
// EPIPE (sending on a connection the peer has closed or reset) gives WSAECONNRESET (10054):
// that is what a Windows send reports for a connection lost under it, and what callers treat
// as "reconnect". Values with no WinSock counterpart give WSASYSCALLFAILURE (10107), the
// generic WinSock failure, never a number that names another error.
int winsockError(int errnoValue);

class Socket {
public:
    Socket() = default;
    // Takes ownership of an open descriptor.
    explicit Socket(int fd);
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Resolves `host` and connects to the first of its addresses that answers, within
    // `timeoutMs` in all (negative: no limit). Closes any socket held before. On failure
    // lastError() is the errno of the last attempt (ETIMEDOUT when time ran out) or the
    // negative getaddrinfo code when the name did not resolve.
    bool connect(const std::string& host, int port, int timeoutMs);
    // As above; the attempt also ends, with ECANCELED, as soon as `cancelFd` (a descriptor of
    // the caller's, -1 for none) becomes readable, so another thread can call it off.
    bool connect(const std::string& host, int port, int timeoutMs, int cancelFd);

    // Binds to `host` (numeric address; empty = all interfaces) and `port` (0 = any free port)
    // and listens. Closes any socket held before.
    bool listen(const std::string& host, int port, int backlog = 16);
    // A connection accepted within `timeoutMs` (negative: no limit); an invalid socket on
    // time-out (lastError ETIMEDOUT) or error.
    Socket accept(int timeoutMs);
    // Port the socket is bound to, 0 when unknown.
    int localPort() const;

    // Sends all of `data`, looping over partial sends, without raising SIGPIPE. `timeoutMs`
    // bounds each wait for room in the send buffer (negative: no limit).
    bool sendAll(std::string_view data, int timeoutMs = -1);
    bool sendAll(const void* data, size_t length, int timeoutMs = -1);

    // Waits at most `timeoutMs` (negative: no limit) for data and reads once.
    // Returns the bytes read, 0 when the peer closed the connection, -1 on error or time-out
    // (lastError ETIMEDOUT).
    ptrdiff_t receive(void* buffer, size_t length, int timeoutMs);

    bool setKeepAlive(bool on);
    bool setNoDelay(bool on);

    // Ends both directions without releasing the descriptor, so that another thread blocked
    // on this socket wakes up. Safe to call from any thread while the socket is open.
    void shutdown();
    // Releases the descriptor. Must not race with other calls on this socket.
    void close();

    bool isOpen() const { return fd_.load() >= 0; }
    int fd() const { return fd_.load(); }
    // Gives up ownership of the descriptor.
    int release();

    // errno of the last failed call (or a negative getaddrinfo code, see connect).
    int lastError() const { return lastError_.load(); }
    int lastWinsockError() const { return winsockError(lastError()); }

private:
    bool fail(int error);
    bool waitFor(short events, int timeoutMs);

    std::atomic<int> fd_{-1};
    std::atomic<int> lastError_{0};
};

} // namespace platform
