#include "testing/LoopbackServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

using fixture::LoopbackConnection;
using fixture::LoopbackServer;
using platform::Socket;

// Reads until the peer closes (or `timeoutMs` passes between two reads).
std::string readToEnd(Socket& s, int timeoutMs = 3000) {
    std::string out;
    char buf[4096];
    for (;;) {
        ptrdiff_t n = s.receive(buf, sizeof buf, timeoutMs);
        if (n <= 0)
            return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

// The process's memory mappings: every thread not yet joined keeps its stack mapped.
size_t mappingCount() {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return 0;
    size_t lines = 0;
    for (int c; (c = std::fgetc(maps)) != EOF;)
        lines += c == '\n';
    std::fclose(maps);
    return lines;
}

// A long run serves connection after connection: the thread of each one that ended is joined
// as the server goes on, not kept (with its stack) until stop.
TEST(LoopbackServer, JoinsTheThreadsOfEndedConnectionsWhileItRuns) {
    LoopbackServer server([](LoopbackConnection& c) { c.write("x"); });
    ASSERT_TRUE(server.ok());
    const auto once = [&](int n) {
        Socket client;
        ASSERT_TRUE(client.connect("127.0.0.1", server.port(), 2000));
        EXPECT_EQ(readToEnd(client), "x");
        ASSERT_TRUE(server.waitForFinished(n, 60000));
    };
    for (int i = 1; i <= 10; ++i)
        once(i);
    const size_t before = mappingCount();
    ASSERT_GT(before, 0u);
    for (int i = 11; i <= 200; ++i)
        once(i);
    // Without the joins 190 finished threads keep a stack and a guard page each.
    EXPECT_LT(mappingCount(), before + 40);
    EXPECT_EQ(server.connectionCount(), 200);
}

TEST(LoopbackServer, RunsTheHandlerAndRecordsWhatItRead) {
    LoopbackServer server([](LoopbackConnection& c) {
        auto line = c.readLine(3000);
        auto fixed = c.readExactly(4, 3000);
        if (!line || !fixed)
            return;
        c.write("line=" + *line + " fixed=" + *fixed + "\n");
    });
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_GT(server.port(), 0);

    Socket client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port(), 2000));
    // Sent in pieces that split the line end and the fixed part.
    ASSERT_TRUE(client.sendAll(std::string_view("hello\r")));
    ASSERT_TRUE(client.sendAll(std::string_view("\nAB")));
    ASSERT_TRUE(client.sendAll(std::string_view("CDtail")));
    EXPECT_EQ(readToEnd(client), "line=hello fixed=ABCD\n");
    ASSERT_TRUE(server.waitForFinished(1, 60000));
    EXPECT_EQ(server.connectionCount(), 1);
    // What was read, including the bytes read ahead of the handler's calls.
    std::string got = server.received(0);
    EXPECT_EQ(got.substr(0, 11), "hello\r\nABCD");
    EXPECT_TRUE(server.errors().empty());
}

TEST(LoopbackServer, CountsAndRecordsEachConnection) {
    LoopbackServer server; // reads everything until each client closes
    for (int i = 0; i < 3; ++i) {
        Socket c;
        ASSERT_TRUE(c.connect("127.0.0.1", server.port(), 2000));
        ASSERT_TRUE(c.sendAll("client " + std::to_string(i)));
        // Closing here makes the server's read end.
    }
    ASSERT_TRUE(server.waitForFinished(3, 60000));
    EXPECT_EQ(server.connectionCount(), 3);
    auto all = server.receivedAll();
    ASSERT_EQ(all.size(), 3u);
    // Accept order and connect order can differ only if the kernel reorders; compare as a set.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"client 0", "client 1", "client 2"}));
}

TEST(LoopbackServer, CutWritesPartThenCloses) {
    LoopbackServer server([](LoopbackConnection& c) { c.cut("0123456789", 4); });
    Socket client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port(), 2000));
    EXPECT_EQ(readToEnd(client), "0123");
}

TEST(LoopbackServer, ResetIsSeenAsConnectionReset) {
    LoopbackServer server([](LoopbackConnection& c) {
        c.readExactly(1, 3000);
        c.reset();
    });
    Socket client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port(), 2000));
    ASSERT_TRUE(client.sendAll(std::string_view("x")));
    char buf[8];
    EXPECT_EQ(client.receive(buf, sizeof buf, 3000), -1);
    EXPECT_EQ(client.lastError(), ECONNRESET);
    EXPECT_EQ(client.lastWinsockError(), 10054);
}

TEST(LoopbackServer, StopsWithAnIdleClientAndABlockedHandler) {
    Socket idle, sleeper;
    {
        LoopbackServer server([](LoopbackConnection& c) {
            // One handler waits for data that never comes, the other sleeps "for a minute".
            if (c.index() == 0)
                c.readLine(-1);
            else
                c.delay(60000);
        });
        ASSERT_TRUE(idle.connect("127.0.0.1", server.port(), 2000));
        ASSERT_TRUE(server.waitForConnections(1, 60000));
        ASSERT_TRUE(sleeper.connect("127.0.0.1", server.port(), 2000));
        ASSERT_TRUE(server.waitForConnections(2, 60000));
    } // the destructor must return without the clients doing anything
    char buf[4];
    EXPECT_EQ(idle.receive(buf, sizeof buf, 3000), 0);
    EXPECT_EQ(sleeper.receive(buf, sizeof buf, 3000), 0);
}

TEST(LoopbackServer, StopsWhenNobodyConnected) {
    LoopbackServer server([](LoopbackConnection&) { FAIL() << "no connection expected"; });
    EXPECT_TRUE(server.ok());
    EXPECT_FALSE(server.waitForConnections(1, 20));
    server.stop();
    server.stop(); // idempotent
    Socket late;
    EXPECT_FALSE(late.connect("127.0.0.1", server.port(), 1000));
}

TEST(LoopbackServer, ReadsTimeOutAndHandlerFailuresAreKept) {
    LoopbackServer server([](LoopbackConnection& c) {
        if (c.readLine(30))
            throw std::runtime_error("unexpected line");
        if (c.read(10, 30).empty() && !c.peerClosed())
            throw std::runtime_error("timed out as expected");
    });
    Socket client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port(), 2000));
    ASSERT_TRUE(server.waitForFinished(1, 60000));
    ASSERT_EQ(server.errors().size(), 1u);
    EXPECT_NE(server.errors()[0].find("timed out as expected"), std::string::npos);
}

TEST(LoopbackServer, UnusedPortRefuses) {
    int port = fixture::unusedLoopbackPort();
    ASSERT_GT(port, 0);
    Socket s;
    EXPECT_FALSE(s.connect("127.0.0.1", port, 1000));
    EXPECT_EQ(s.lastWinsockError(), 10061);
}

} // namespace
