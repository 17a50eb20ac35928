#include "testing/HttpServer.h"

#include <gtest/gtest.h>

namespace {

using fixture::HttpHeader;
using fixture::HttpReply;
using fixture::HttpRequest;
using fixture::HttpServer;
using platform::Socket;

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

// Reads exactly `count` bytes, or what came before the stream ended or stalled.
std::string readBytes(Socket& s, size_t count, int timeoutMs = 3000) {
    std::string out;
    char buf[4096];
    while (out.size() < count) {
        ptrdiff_t n = s.receive(buf, std::min(sizeof buf, count - out.size()), timeoutMs);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

Socket connectTo(const HttpServer& server) {
    Socket s;
    EXPECT_TRUE(s.connect("127.0.0.1", server.port(), 2000)) << s.lastError();
    return s;
}

const char kGet[] = "GET /slides/a.kvd?XINFO HTTP/1.1\r\n"
                    "Host: srv:80\r\n"
                    "User-Agent: Lucivue\r\n"
                    "Authorization: Basic dTpw\r\n"
                    "\r\n";

TEST(HttpServer, AnswersAScriptedRequestAndRecordsItsExactBytes) {
    HttpServer server;
    ASSERT_TRUE(server.ok());
    server.setDefaultHeaders({{"Server", "Velmora Quenmar v9.1"}});
    HttpReply reply = HttpReply::ok("<xinfo/>");
    reply.headers = {{"QuorvelPlus", "3"}};
    reply.contentLengthName = "Content-length";
    server.route("/slides/a.kvd?XINFO", reply);

    Socket client = connectTo(server);
    ASSERT_TRUE(client.sendAll(std::string_view(kGet)));
    const std::string expected = "HTTP/1.1 200 OK\r\n"
                                 "Server: Velmora Quenmar v9.1\r\n"
                                 "QuorvelPlus: 3\r\n"
                                 "Content-length: 8\r\n"
                                 "\r\n"
                                 "<xinfo/>";
    EXPECT_EQ(readBytes(client, expected.size()), expected);

    ASSERT_TRUE(server.waitForRequests(1, 60000));
    HttpRequest r = server.requests().at(0);
    EXPECT_EQ(r.raw, kGet);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/slides/a.kvd?XINFO");
    EXPECT_EQ(r.path(), "/slides/a.kvd");
    EXPECT_EQ(r.query(), "XINFO");
    EXPECT_EQ(r.version, "HTTP/1.1");
    ASSERT_EQ(r.headers.size(), 3u);
    EXPECT_EQ(r.headers[1].name, "User-Agent");
    EXPECT_EQ(r.header("user-agent"), "Lucivue");
    EXPECT_EQ(r.header("AUTHORIZATION"), "Basic dTpw");
    EXPECT_EQ(r.header("Proxy-Authorization"), std::nullopt);
    EXPECT_FALSE(r.malformed);
    EXPECT_EQ(r.connection, 0);
}

TEST(HttpServer, KeepsTheConnectionAliveAcrossRequests) {
    HttpServer server;
    server.enqueue(HttpReply::ok("first"));
    server.enqueue(HttpReply::ok("second"));
    Socket client = connectTo(server);
    const std::string reply1 = HttpReply::ok("first").serialize();
    const std::string reply2 = HttpReply::ok("second").serialize();
    ASSERT_TRUE(client.sendAll(std::string_view(kGet)));
    EXPECT_EQ(readBytes(client, reply1.size()), reply1);
    ASSERT_TRUE(client.sendAll(std::string_view("GET /b?INFO HTTP/1.1\r\nHost: x\r\n\r\n")));
    EXPECT_EQ(readBytes(client, reply2.size()), reply2);

    ASSERT_TRUE(server.waitForRequests(2, 60000));
    auto requests = server.requests();
    EXPECT_EQ(requests[0].sequence, 0);
    EXPECT_EQ(requests[1].sequence, 1);
    EXPECT_EQ(requests[1].connection, 0);
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(HttpServer, AStoppedServerCutsItsConnectionsAndARestartAnswersOnTheSamePort) {
    HttpServer server;
    server.setFallback(HttpReply::ok("up"));
    const int port = server.port();
    Socket kept = connectTo(server);
    ASSERT_TRUE(kept.sendAll(std::string_view(kGet)));
    const std::string up = HttpReply::ok("up").serialize();
    EXPECT_EQ(readBytes(kept, up.size()), up);

    server.stop();
    EXPECT_EQ(readToEnd(kept, 1000), ""); // the kept-alive connection is cut
    Socket refused;
    EXPECT_FALSE(refused.connect("127.0.0.1", port, 1000));

    ASSERT_TRUE(server.restart());
    EXPECT_EQ(server.port(), port);
    Socket again = connectTo(server);
    ASSERT_TRUE(again.sendAll(std::string_view(kGet)));
    EXPECT_EQ(readBytes(again, up.size()), up);
    EXPECT_EQ(server.requestCount(), 2u); // what arrived before the stop is kept
}

TEST(HttpServer, ReadsAPostBodyByItsLength) {
    HttpServer server;
    server.setHandler([](const HttpRequest& r) { return HttpReply::ok("got " + r.body); });
    Socket client = connectTo(server);
    const std::string body(5000, 'c');
    const std::string request = "POST /slides/a.kvd HTTP/1.1\r\nHost: h:1\r\nContent-length: 5000\r\n\r\n" + body;
    // The body arrives in a separate write, as from a client that sends header and body apart.
    ASSERT_TRUE(client.sendAll(std::string_view(request).substr(0, 70)));
    ASSERT_TRUE(client.sendAll(std::string_view(request).substr(70)));
    const std::string expected = HttpReply::ok("got " + body).serialize();
    EXPECT_EQ(readBytes(client, expected.size()), expected);
    ASSERT_TRUE(server.waitForRequests(1, 60000));
    EXPECT_EQ(server.requests()[0].body, body);
    EXPECT_EQ(server.requests()[0].raw, request);
}

TEST(HttpServer, ChoosesQueuedThenHandlerThenRouteThenFallback) {
    HttpServer server;
    server.enqueue(HttpReply::withStatus(401, "queued"));
    server.setHandler([](const HttpRequest& r) -> std::optional<HttpReply> {
        if (r.query() == "H")
            return HttpReply::ok("handler");
        return std::nullopt;
    });
    server.route("/r", HttpReply::withStatus(500, "route"));
    Socket client = connectTo(server);
    const std::pair<const char*, std::string> steps[] = {
        {"/r", HttpReply::withStatus(401, "queued").serialize()},
        {"/x?H", HttpReply::ok("handler").serialize()},
        {"/r?H2", HttpReply::withStatus(500, "route").serialize()},
        {"/other", HttpReply::withStatus(404).serialize()},
    };
    for (const auto& [target, expected] : steps) {
        ASSERT_TRUE(client.sendAll("GET " + std::string(target) + " HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(readBytes(client, expected.size()), expected) << target;
    }
    EXPECT_NE(steps[0].second.find("401 Unauthorized"), std::string::npos);
}

TEST(HttpServer, RepliesWithoutOrWithAWrongLength) {
    HttpServer server;
    HttpReply noLength = HttpReply::ok("body without length");
    noLength.withContentLength = false;
    noLength.closeAfter = true;
    server.enqueue(noLength);
    HttpReply tooLong = HttpReply::ok("short");
    tooLong.announcedLength = 100;
    server.enqueue(tooLong);

    Socket a = connectTo(server);
    ASSERT_TRUE(a.sendAll(std::string_view(kGet)));
    EXPECT_EQ(readToEnd(a), "HTTP/1.1 200 OK\r\n\r\nbody without length");

    Socket b = connectTo(server);
    ASSERT_TRUE(b.sendAll(std::string_view(kGet)));
    const std::string announced = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort";
    EXPECT_EQ(readBytes(b, announced.size()), announced);
    // The rest never comes; the client's own time-out ends its wait.
    char buf[8];
    EXPECT_EQ(b.receive(buf, sizeof buf, 50), -1);
    EXPECT_EQ(b.lastError(), ETIMEDOUT);
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(HttpServer, CutsAReplyMidBodyAndClosesAfterReplies) {
    HttpServer server;
    HttpReply cut = HttpReply::ok(std::string(1000, 'b'));
    const std::string full = cut.serialize();
    cut.cutAfter = full.size() - 600;
    server.enqueue(cut);
    HttpReply closing = HttpReply::ok("bye");
    closing.closeAfter = true;
    server.enqueue(closing);
    server.enqueue(HttpReply::ok("again"));

    Socket a = connectTo(server);
    ASSERT_TRUE(a.sendAll(std::string_view(kGet)));
    EXPECT_EQ(readToEnd(a), full.substr(0, full.size() - 600));

    // A client that reconnects after each loss gets the next replies on new connections.
    Socket b = connectTo(server);
    ASSERT_TRUE(b.sendAll(std::string_view(kGet)));
    EXPECT_EQ(readToEnd(b), HttpReply::ok("bye").serialize());
    Socket c = connectTo(server);
    ASSERT_TRUE(c.sendAll(std::string_view(kGet)));
    const std::string again = HttpReply::ok("again").serialize();
    EXPECT_EQ(readBytes(c, again.size()), again);
    EXPECT_EQ(server.connectionCount(), 3);
}

TEST(HttpServer, SplitAndRawReplies) {
    HttpServer server;
    HttpReply split = HttpReply::ok("0123456789");
    split.splitAfter = 10;
    split.splitDelayMs = 20;
    server.enqueue(split);
    server.enqueue(HttpReply::rawBytes("HTTP/1.0 200\r\nWeird\r\n\r\n"));
    Socket client = connectTo(server);
    ASSERT_TRUE(client.sendAll(std::string_view(kGet)));
    const std::string whole = HttpReply::ok("0123456789").serialize();
    EXPECT_EQ(readBytes(client, whole.size()), whole);
    ASSERT_TRUE(client.sendAll(std::string_view(kGet)));
    EXPECT_EQ(readBytes(client, 23), "HTTP/1.0 200\r\nWeird\r\n\r\n");
}

TEST(HttpServer, MalformedRequestGets400AndIsRecorded) {
    HttpServer server;
    Socket client = connectTo(server);
    ASSERT_TRUE(client.sendAll(std::string_view("NONSENSE\r\n\r\n")));
    std::string reply = readToEnd(client);
    EXPECT_EQ(reply.rfind("HTTP/1.1 400 ", 0), 0u) << reply;
    ASSERT_TRUE(server.waitForRequests(1, 60000));
    EXPECT_TRUE(server.requests()[0].malformed);
    EXPECT_EQ(server.requests()[0].raw, "NONSENSE\r\n\r\n");

    Socket other = connectTo(server);
    ASSERT_TRUE(other.sendAll(std::string_view("GET / HTTP/1.1\r\nContent-Length: lots\r\n\r\n")));
    EXPECT_EQ(readToEnd(other).rfind("HTTP/1.1 400 ", 0), 0u);
}

TEST(HttpServer, StopsWithAnIdleKeptAliveClientAndAStalledReply) {
    Socket idle, stalled;
    {
        HttpServer server;
        server.enqueue(HttpReply::ok("one"));
        server.enqueue(HttpReply::stalled());
        idle = connectTo(server);
        ASSERT_TRUE(idle.sendAll(std::string_view(kGet)));
        const std::string one = HttpReply::ok("one").serialize();
        EXPECT_EQ(readBytes(idle, one.size()), one);
        // Now idle on a kept-alive connection.
        stalled = connectTo(server);
        ASSERT_TRUE(stalled.sendAll(std::string_view(kGet)));
        ASSERT_TRUE(server.waitForRequests(2, 60000));
        char buf[4];
        EXPECT_EQ(stalled.receive(buf, sizeof buf, 50), -1) << "a stalled reply sends nothing";
    }
    EXPECT_EQ(readToEnd(idle), "");
    EXPECT_EQ(readToEnd(stalled), "");
}

TEST(HttpServer, DelayedReplyIsCutShortByStop) {
    HttpServer server;
    HttpReply slow = HttpReply::ok("late");
    slow.delayMs = 60000;
    server.enqueue(slow);
    Socket client = connectTo(server);
    ASSERT_TRUE(client.sendAll(std::string_view(kGet)));
    ASSERT_TRUE(server.waitForRequests(1, 60000));
    server.stop();
    EXPECT_EQ(readToEnd(client), "");
}

TEST(HttpServer, ParsesRequestHeads) {
    HttpRequest r;
    ASSERT_TRUE(fixture::parseHttpRequestHead("GET http://srv:80/a?b HTTP/1.1\r\nProxy-Connection:  Keep-Alive \r\n\r\n", r));
    EXPECT_EQ(r.target, "http://srv:80/a?b");
    EXPECT_EQ(r.header("proxy-connection"), "Keep-Alive");
    const char* bad[] = {"GET\r\n\r\n", "GET /a\r\n\r\n", "GET /a FTP/1.0\r\n\r\n", "GET /a HTTP/1.1\r\nNoColon\r\n\r\n",
                         "GET /a HTTP/1.1\r\n: empty name\r\n\r\n", " /a HTTP/1.1\r\n\r\n"};
    for (const char* head : bad) {
        HttpRequest x;
        EXPECT_FALSE(fixture::parseHttpRequestHead(head, x)) << head;
    }
    EXPECT_EQ(HttpServer().url("/x?y").rfind("http://127.0.0.1:", 0), 0u);
}

} // namespace
