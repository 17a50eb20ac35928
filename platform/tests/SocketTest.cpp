/*
 * Tests the socket wrapper over real loopback connections: data transfer, time-outs, resets,
 * shutdown from another thread, cancelling and ownership. Most tests open a listener on a free
 * port, connect a client and, where they need the other end, accept it as a peer. Failures are
 * checked through lastError, which holds an errno or a resolver code, and in several tests also
 * through its WinSock counterpart. Time limits are in milliseconds and keep a failing test from
 * hanging.
 */
#include "platform/Socket.h"

#include <cerrno>
#include <netdb.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "testing/SilentHost.h"

namespace {

using platform::Socket;
using platform::winsockError;

// A loopback listener on port 0, which makes the system pick a free port; localPort then tells
// which one. Tests running side by side thus do not compete for a fixed number. The check is an
// EXPECT because the ASSERT macros return from the function and cannot be used in a constructor.
struct Listening {
    Socket listener;
    int port = 0;
    Listening() {
        EXPECT_TRUE(listener.listen("127.0.0.1", 0));
        port = listener.localPort();
    }
};

TEST(SocketTest, WinsockErrorTable) {
    // One function takes both kinds of code: errno values are positive, while the EAI_ codes are
    // negative on Linux, so they do not collide. Several inputs may share a result; EPIPE and
    // ECONNRESET both give 10054.
    const std::pair<int, int> cases[] = {
        {0, 0},
        {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {ECONNRESET, 10054}, {ECONNABORTED, 10053},
        {ENETUNREACH, 10051},  {EHOSTUNREACH, 10065}, {EADDRINUSE, 10048}, {EAGAIN, 10035},
        {EWOULDBLOCK, 10035},  {EINTR, 10004},     {EBADF, 10009},       {EACCES, 10013},
        {EFAULT, 10014},       {EINVAL, 10022},    {EMFILE, 10024},      {EINPROGRESS, 10036},
        {EALREADY, 10037},     {ENOTSOCK, 10038},  {EMSGSIZE, 10040},    {ENOTCONN, 10057},
        {ESHUTDOWN, 10058},    {EPIPE, 10054},     {EADDRNOTAVAIL, 10049},
        {EAI_NONAME, 11001},   {EAI_AGAIN, 11002}, {EAI_FAIL, 11003},
        // No WinSock counterpart: the generic failure, not a number naming another error.
        {ENOENT, 10107},       {EDOM, 10107},
    };
    for (auto [e, expected] : cases)
        EXPECT_EQ(winsockError(e), expected) << "errno " << e;
}

TEST(SocketTest, SendsAndReceivesOverLoopback) {
    Listening server;
    Socket client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port, 2000)) << client.lastError();
    // connect has already returned although nothing was accepted: the system completes the
    // handshake and queues the connection. That is why one thread can play both sides.
    Socket peer = server.listener.accept(2000);
    ASSERT_TRUE(peer.isOpen());

    ASSERT_TRUE(client.sendAll(std::string_view("hello")));
    char buf[16];
    std::string got;
    // TCP delivers a stream of bytes, not messages, so "hello" may arrive in pieces.
    while (got.size() < 5) {
        ptrdiff_t n = peer.receive(buf, sizeof buf, 2000);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, "hello");

    // Orderly close reads as 0, not as an error.
    peer.close();
    EXPECT_EQ(client.receive(buf, sizeof buf, 2000), 0);
}

TEST(SocketTest, ReceiveTimesOutWithWinsockTimeout) {
    Listening server;
    Socket client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port, 2000));
    char buf[4];
    EXPECT_EQ(client.receive(buf, sizeof buf, 50), -1);
    EXPECT_EQ(client.lastError(), ETIMEDOUT);
    EXPECT_EQ(client.lastWinsockError(), 10060);
    EXPECT_TRUE(client.isOpen()); // a time-out leaves the connection usable
}

TEST(SocketTest, RefusedConnectionReportsConnRefused) {
    int port;
    {
        // The listener is closed at the end of this block, which leaves a port number that was
        // just valid and has nothing listening on it.
        Listening gone;
        port = gone.port;
    }
    Socket client;
    EXPECT_FALSE(client.connect("127.0.0.1", port, 2000));
    EXPECT_EQ(client.lastError(), ECONNREFUSED);
    EXPECT_EQ(client.lastWinsockError(), 10061);
    EXPECT_FALSE(client.isOpen());
}

TEST(SocketTest, BadArgumentsFailWithoutBlocking) {
    Socket s;
    EXPECT_FALSE(s.connect("127.0.0.1", 0, 1000));
    EXPECT_EQ(s.lastError(), EINVAL);
    // Port numbers end at 65535, so 70000 must be rejected and not cut down to 16 bits, where it
    // would become 4464.
    EXPECT_FALSE(s.connect("127.0.0.1", 70000, 1000));
    char buf[1];
    // Neither connect opened a descriptor, hence EBADF.
    EXPECT_EQ(s.receive(buf, 1, 10), -1);
    EXPECT_EQ(s.lastError(), EBADF);
    EXPECT_FALSE(s.sendAll(std::string_view("x")));
}

TEST(SocketTest, UnknownHostIsHostNotFound) {
    // Names under .invalid never exist.
    Socket s;
    EXPECT_FALSE(s.connect("no-such-host.invalid", 80, 5000));
    EXPECT_LT(s.lastError(), 0) << "a resolver failure is kept as its getaddrinfo code";
    int w = s.lastWinsockError();
    // The code depends on the resolver: a machine without a reachable name server may report a
    // temporary failure instead of an unknown host.
    EXPECT_TRUE(w == 11001 || w == 11002 || w == 11004) << w;
}

TEST(SocketTest, SendAllLoopsOverPartialSends) {
    Listening server;
    Socket client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port, 2000));
    Socket peer = server.listener.accept(2000);
    ASSERT_TRUE(peer.isOpen());

    // Far more than the socket buffers hold, so send must wait and continue several times.
    std::string data(8 * 1024 * 1024, '\0');
    // i * 7 alone repeats after 256 bytes, so a lost or swapped block could go unnoticed. i / 4096
    // shifts the pattern by one per block: byte 0 is 0, byte 4096 is 28672 + 1, which leaves 1 in
    // a char.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 4096);
    std::string got;
    // Reading has to run beside sending: with nobody emptying the buffers, sendAll would wait
    // until its time limit.
    std::thread reader([&] {
        std::vector<char> buf(65536);
        while (got.size() < data.size()) {
            ptrdiff_t n = peer.receive(buf.data(), buf.size(), 5000);
            // Stops on a close or an error as well, so that join below returns even when data is
            // missing.
            if (n <= 0)
                break;
            got.append(buf.data(), static_cast<size_t>(n));
        }
    });
    EXPECT_TRUE(client.sendAll(data, 5000));
    // got belongs to the reader thread until it has ended; comparing earlier would be a data race.
    reader.join();
    // Compares inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
    EXPECT_TRUE(got == data);
}

TEST(SocketTest, SendToClosedPeerFailsWithoutSignal) {
    Listening server;
    Socket client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port, 2000));
    {
        Socket peer = server.listener.accept(2000);
        ASSERT_TRUE(peer.isOpen());
        char buf[8];
        // Leaving unread data makes the close a reset.
        ASSERT_TRUE(client.sendAll(std::string_view("unread")));
        // Takes at most one byte of "unread" and leaves the rest. Waiting for it also ensures that
        // data has arrived before peer is closed.
        ASSERT_TRUE(peer.receive(buf, 1, 2000) > 0);
    }
    // Without MSG_NOSIGNAL the second or third send would kill the process with SIGPIPE.
    bool failed = false;
    std::string chunk(65536, 'x');
    // The first sends may still succeed, since the system accepts data before the reset is
    // noticed. The loop goes on until one fails, with a limit of 50.
    for (int i = 0; i < 50 && !failed; ++i)
        failed = !client.sendAll(chunk, 2000);
    ASSERT_TRUE(failed);
    // Which of the two appears depends on whether the reset is reported itself or the send finds
    // the connection already broken.
    EXPECT_TRUE(client.lastError() == EPIPE || client.lastError() == ECONNRESET) << client.lastError();
    EXPECT_EQ(client.lastWinsockError(), 10054);
}

TEST(SocketTest, ShutdownWakesAReceiveBlockedInAnotherThread) {
    Listening server;
    Socket client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port, 2000));
    Socket peer = server.listener.accept(2000);
    // A receive into 4 bytes cannot return 99, so the value left unchanged would show that no
    // result was stored.
    ptrdiff_t result = 99;
    std::thread blocked([&] {
        char buf[4];
        result = client.receive(buf, sizeof buf, 10000);
    });
    // Give the thread a moment to block; the outcome does not depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // shutdown ends the receive but keeps the descriptor. Closing it while the other thread still
    // uses it could let the number be reused, so close follows after the join.
    client.shutdown();
    blocked.join();
    EXPECT_EQ(result, 0);
    client.close();
    EXPECT_FALSE(client.isOpen());
}

TEST(SocketTest, KeepAliveIsSet) {
    Listening server;
    Socket client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port, 2000));
    ASSERT_TRUE(client.setKeepAlive(true));
    int v = 0;
    socklen_t len = sizeof v;
    ASSERT_EQ(::getsockopt(client.fd(), SOL_SOCKET, SO_KEEPALIVE, &v, &len), 0);
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(client.setKeepAlive(false));
    ::getsockopt(client.fd(), SOL_SOCKET, SO_KEEPALIVE, &v, &len);
    EXPECT_EQ(v, 0);
}

TEST(SocketTest, AcceptTimesOut) {
    Listening server;
    Socket none = server.listener.accept(30);
    EXPECT_FALSE(none.isOpen());
    // The returned socket is just empty; the reason is kept in the listener.
    EXPECT_EQ(server.listener.lastError(), ETIMEDOUT);
}

TEST(SocketTest, MoveTransfersOwnership) {
    Listening server;
    Socket a;
    ASSERT_TRUE(a.connect("127.0.0.1", server.port, 2000));
    int fd = a.fd();
    Socket b(std::move(a));
    EXPECT_FALSE(a.isOpen());
    // The same descriptor number shows that the move hands it over and does not duplicate it. The
    // source must read as closed, or two objects would close one descriptor.
    EXPECT_EQ(b.fd(), fd);
    Socket c;
    c = std::move(b);
    EXPECT_EQ(c.fd(), fd);
    EXPECT_FALSE(b.isOpen());
}

TEST(SocketTest, ConnectGivesUpAtTheTimeout) {
    // A listener that never accepts and whose queue is full drops new handshakes, so the
    // connect can only end by its time-out.
    Socket listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0, 0));
    // Keeps the successful connections open, since they are what fills the listener's queue.
    std::vector<Socket> queued;
    bool timedOut = false;
    // How many handshakes fit beyond a backlog of 0 is up to the kernel, so connections are added
    // until one times out, at most 8.
    for (int i = 0; i < 8 && !timedOut; ++i) {
        Socket s;
        if (s.connect("127.0.0.1", listener.localPort(), 200)) {
            queued.push_back(std::move(s));
            continue;
        }
        timedOut = true;
        EXPECT_EQ(s.lastError(), ETIMEDOUT);
        EXPECT_EQ(s.lastWinsockError(), 10060);
        EXPECT_FALSE(s.isOpen());
    }
    if (!timedOut)
        GTEST_SKIP() << "this kernel kept accepting handshakes";
}

} // namespace

// A connect to a host that never answers ends at its time limit, or at once when the caller's
// descriptor becomes readable.
TEST(SocketTest, AnUnansweredConnectEndsInTimeOrWhenCalledOff) {
    fixture::SilentHost host;
    if (!host.ok())
        GTEST_SKIP() << "this system answers connections beyond a full queue";
    platform::Socket timed;
    EXPECT_FALSE(timed.connect("127.0.0.1", host.port(), 100));
    EXPECT_EQ(timed.lastError(), ETIMEDOUT);

    // An eventfd becomes readable once its counter is above zero, which the write of 1 brings
    // about. The counter keeps its value, so the signal is not lost even if it comes before
    // connect starts to wait.
    const int cancel = ::eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(cancel, 0);
    std::thread caller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const uint64_t one = 1;
        (void)!::write(cancel, &one, sizeof one);
    });
    platform::Socket calledOff;
    // The limit is 60 seconds and the signal comes after about 50 milliseconds, so ECANCELED below
    // can come from the descriptor and not from the time limit.
    EXPECT_FALSE(calledOff.connect("127.0.0.1", host.port(), 60000, cancel));
    EXPECT_EQ(calledOff.lastError(), ECANCELED);
    EXPECT_FALSE(calledOff.isOpen());
    // The thread writes to cancel, so it has to finish before the descriptor is closed.
    caller.join();
    ::close(cancel);
}
