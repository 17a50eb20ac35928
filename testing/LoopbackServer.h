#pragma once
// A TCP server on 127.0.0.1 for tests of network clients. Each accepted connection runs the
// test's handler on a thread of its own; everything read from a connection is recorded.
// The server always stops by itself: its destructor stops accepting, shuts down every live
// connection (which wakes any read, write or delay of a handler) and joins every thread,
// whether or not a client ever connected.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace fixture {

class LoopbackServer;

// One accepted connection, as seen by the handler. Reads are buffered: bytes read past what
// a call returns stay for the next call. A negative time-out waits until data arrives, the
// peer closes or the server stops.
class LoopbackConnection {
public:
    LoopbackConnection(LoopbackServer& server, platform::Socket socket, int index);
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    // Number of this connection in the order of acceptance, from 0.
    int index() const { return index_; }

    // Up to `maxBytes` bytes, as soon as any are there; empty on time-out or end of stream.
    std::string read(size_t maxBytes, int timeoutMs);
    // One line without its "\n" or "\r\n"; nothing on time-out, end of stream, or when no
    // line end comes within `maxBytes`.
    std::optional<std::string> readLine(int timeoutMs, size_t maxBytes = 65536);
    // Exactly `count` bytes; nothing when they do not all arrive in time (what came stays buffered).
    std::optional<std::string> readExactly(size_t count, int timeoutMs);
    // Everything up to and including `delimiter`; nothing as for readLine.
    std::optional<std::string> readUntil(std::string_view delimiter, int timeoutMs, size_t maxBytes = 65536);
    // Reads and records until the peer closes or the server stops.
    void drainUntilClosed();
    // The peer ended the stream (or the server stopped).
    bool peerClosed() const { return eof_; }

    // A client that reads nothing more can hold a write for good: `timeoutMs` bounds it.
    bool write(std::string_view data, int timeoutMs = -1);
    // Writes the first `keep` bytes of `data`, then closes: a reply cut short.
    // The connection is also closed when the handler returns.
    bool cut(std::string_view data, size_t keep);
    // Orderly close (FIN). Later writes fail.
    void close();
    // Abortive close (RST), so the peer sees a reset connection.
    void reset();
    bool isClosed() const { return closed_; }

    // Waits `ms` milliseconds; returns false early when the server stops.
    bool delay(int ms);
    bool stopping() const;

    // Every byte read from this connection so far.
    std::string received() const;

    // The socket itself, for a handler that takes the stream over (a TLS handshake); bytes
    // already buffered are not in it.
    int nativeHandle() const { return socket_.fd(); }

private:
    friend class LoopbackServer;
    // Pulls more bytes into the buffer; false on time-out, end of stream or error.
    bool fill(int timeoutMs);
    void shutdownFromServer();

    LoopbackServer& server_;
    platform::Socket socket_;
    const int index_;
    std::string buffer_;
    bool eof_ = false;
    std::atomic<bool> closed_{false};
    std::mutex socketMutex_; // orders close against the server's shutdown
    mutable std::mutex receivedMutex_;
    std::string received_;
};

class LoopbackServer {
public:
    using Handler = std::function<void(LoopbackConnection&)>;

    // Listens on 127.0.0.1, on a free port, and starts accepting. Without a handler every
    // connection is read and recorded until it closes. A given port (for programs run by
    // hand; tests leave it 0) is used instead of a free one.
    explicit LoopbackServer(Handler handler = {}, int port = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool ok() const { return port_ != 0; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1"; }

    int connectionCount() const;
    // Connections whose handler has returned.
    int finishedCount() const;
    // Bytes read so far from connection `index` (empty when there is no such connection).
    std::string received(int index) const;
    std::vector<std::string> receivedAll() const;
    // Failures inside handlers (exceptions), one text each.
    std::vector<std::string> errors() const;

    bool waitForConnections(int count, int timeoutMs) const;
    bool waitForFinished(int count, int timeoutMs) const;
    // Waits until `done` holds, re-checking whenever the server's state changes and every
    // 10 ms; true when it held within the time-out (0 or less: checks once).
    bool waitFor(const std::function<bool()>& done, int timeoutMs) const;

    // Stops accepting, shuts down live connections and joins all threads. Idempotent.
    void stop();
    bool stopping() const { return stopping_.load(); }

private:
    friend class LoopbackConnection;
    struct Slot {
        std::unique_ptr<LoopbackConnection> connection;
        std::thread thread;
        bool finished = false;
    };
    void acceptLoop();
    void runConnection(Slot* slot);
    void joinFinishedThreads();

    Handler handler_;
    platform::Socket listener_;
    int wakePipe_[2] = {-1, -1};
    int port_ = 0;
    std::string error_;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::string> errors_;
    std::mutex stopMutex_;
};

// A loopback port on which nothing listens (at the time of the call), for refused connections.
int unusedLoopbackPort();

} // namespace fixture
