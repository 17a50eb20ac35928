#include "RemoteTestSupport.h"

#include "base/cBase64.h"
#include "base/cIDEA.h"

#include "platform/Registry.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include <string>
#include <thread>
#include <vector>

using fixture::HttpReply;
using fixture::HttpServer;
using remotetest::banner;
using remotetest::lastErrorText;
using remotetest::LoggingContext;
using remotetest::openOn;

namespace {

std::string hostName()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// ---------------------------------------------------------------------------------------------
// Locations

struct LocationCase {
    const char* location;
    bool ok;
    int code;
    const char* host;
    int port;
    const char* path;
    const char* query;
    bool remote;
    const char* dataHost;
    int dataPort;
    const char* dataPath;
    const char* error;
};

class ParseUrl : public ::testing::TestWithParam<LocationCase> {};

TEST_P(ParseUrl, FillsTheLocationOrRefusesIt)
{
    const LocationCase& c = GetParam();
    cClientContext context;
    cRemoteConnection connection;
    EXPECT_EQ(connection.parseUrl(context, c.location), c.ok);
    if (!c.ok) {
        EXPECT_EQ(context.messenger.getLastErrorCode(), c.code);
        EXPECT_NE(lastErrorText(context).find(c.error), std::string::npos) << lastErrorText(context);
        return;
    }
    EXPECT_EQ(connection.host.str(), c.host);
    EXPECT_EQ(connection.port, c.port);
    EXPECT_EQ(connection.path.str(), c.path);
    EXPECT_EQ(context.query.str(), c.query);
    EXPECT_EQ(connection.remote, c.remote);
    EXPECT_EQ(connection.dataHost.str(), c.dataHost);
    EXPECT_EQ(connection.dataPort, c.dataPort);
    EXPECT_EQ(connection.dataPath.str(), c.dataPath);
}

INSTANTIATE_TEST_SUITE_P(
    Locations, ParseUrl,
    ::testing::Values(
        LocationCase{"//srv/slides/a.kvd", true, 0, "srv", 80, "/slides/a.kvd", "", true, "", 0, "", ""},
        LocationCase{"http://srv:8080/x?0+0+100+100", true, 0, "srv", 8080, "/x", "0+0+100+100", true, "", 0, "", ""},
        LocationCase{"//srv/a.kvd|//data:81/files/a", true, 0, "srv", 80, "/a.kvd", "", true, "data", 81, "/files/a", ""},
        LocationCase{"//srv/a.kvd|http://data/f", true, 0, "srv", 80, "/a.kvd", "", true, "data", 80, "/f", ""},
        // A data part of another shape is no data URL.
        LocationCase{"//srv/a.kvd|ftp://data/f", true, 0, "srv", 80, "/a.kvd", "", true, "", 0, "", ""},
        LocationCase{"/data/slides/a.kvd?1+2+3+4", true, 0, "", 0, "/data/slides/a.kvd", "1+2+3+4", false, "", 0, "", ""},
        LocationCase{"//srv:0/x", false, 106, "", 0, "", "", false, "", 0, "", "Invalid port number: srv:0/x"},
        LocationCase{"//srv:70000/x", false, 106, "", 0, "", "", false, "", 0, "", "Invalid port number: srv:70000/x"},
        LocationCase{"//srv", false, 105, "", 0, "", "", false, "", 0, "", "Invalid remote file path: srv"},
        LocationCase{"//srv/a|//data", false, 105, "", 0, "", "", false, "", 0, "", "Invalid dataurl path: data"},
        LocationCase{"//srv/a|//data:0/f", false, 106, "", 0, "", "", false, "", 0, "",
                     "Invalid dataurl port number: data:0/f"},
        // Access tokens never reach error texts.
        LocationCase{"//srv:0/@@secrettoken/a", false, 106, "", 0, "", "", false, "", 0, "",
                     "Invalid port number: srv:0/@@***/a"}));

TEST(ParseUrlTest, LocalhostBecomesThisMachinesName)
{
    cClientContext context;
    cRemoteConnection connection;
    ASSERT_TRUE(connection.parseUrl(context, "//localhost:81/x"));
    EXPECT_EQ(connection.host.str(), hostName());
    EXPECT_EQ(connection.port, 81);
}

TEST(ParseUrlTest, OverlongLocationsAreRefused)
{
    cClientContext context;
    cRemoteConnection connection;
    const std::string longPath(cRemoteConnection::kMaxLocationLength + 10, 'a');
    EXPECT_FALSE(connection.parseUrl(context, ("//srv/" + longPath).c_str()));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 105);
    EXPECT_FALSE(connection.parseUrl(context, ("/" + longPath).c_str()));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 134);
}

TEST(ParseUrlTest, CredentialsBindToTheFirstServerNamed)
{
    cClientContext context;
    context.authorization = "Basic dTpw";
    cRemoteConnection connection;
    ASSERT_TRUE(connection.parseUrl(context, "//first:81/a"));
    ASSERT_TRUE(connection.parseUrl(context, "//second:82/a"));
    EXPECT_TRUE(context.credentialsBelongTo("FIRST", 81));
    EXPECT_FALSE(context.credentialsBelongTo("second", 82));
}

// ---------------------------------------------------------------------------------------------
// Texts

TEST(UrlEncodeTest, EncodesReservedAndHighBytesOnly)
{
    EXPECT_EQ(cRemoteConnection::urlEncode("a b/\xE4", "/%").str(), "a%20b/%E4");
    EXPECT_EQ(cRemoteConnection::urlEncode(" \"#$%&'+/=?", "").str(), "%20%22%23%24%25%26%27%2B%2F%3D%3F");
    EXPECT_EQ(cRemoteConnection::urlEncode("a-z_09.~@!*()<>\t", "").str(), "a-z_09.~@!*()<>\t");
    // The keep set never keeps bytes of 128 and above.
    EXPECT_EQ(cRemoteConnection::urlEncode("\xFF", "\xFF").str(), "%FF");
    EXPECT_EQ(cRemoteConnection::urlEncode(nullptr, "").str(), "");
}

TEST(MakeAuthorizationTest, BasicForm)
{
    EXPECT_EQ(cRemoteConnection::makeAuthorization("u", "p", false).str(), "Basic dTpw");
    EXPECT_EQ(cRemoteConnection::makeAuthorization("u", nullptr, false).str(), "Basic dTo=");
    EXPECT_EQ(cRemoteConnection::makeAuthorization("", "p", false).str(), "");
    EXPECT_EQ(cRemoteConnection::makeAuthorization(nullptr, "p", true).str(), "");
}

TEST(MakeAuthorizationTest, EncipheredFormDeciphersWithTheSharedKey)
{
    const std::string value = cRemoteConnection::makeAuthorization("user", "secret", true).str();
    ASSERT_EQ(value.rfind("Vkt ", 0), 0u) << value;
    cBase64 coder;
    size_t length = 0;
    const char* frame = coder.decode(value.c_str() + 4, &length);
    ASSERT_EQ(length % 8, 0u);
    cIDEA idea;
    idea.setKey("tinderquay");
    std::vector<uint8_t> plain;
    ASSERT_EQ(idea.decrypt(frame, length, plain), 0);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "user:secret");
}

// ---------------------------------------------------------------------------------------------
// Exchanges against the fake image server

class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()); }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(server.port()); }

    HttpServer server;
    LoggingContext log;
    cClientContext& context = log.context;
    cRemoteConnection connection;
    std::string body;
};

TEST_F(ExchangeTest, GetRequestBytesCarryPathCommandAndHeaders)
{
    server.setDefaultHeaders({banner(9, 1)});
    server.enqueue(HttpReply::ok("100|200"));
    context.userAgent = "Viewer Dorn 11.2.1 ; ";
    context.authorization = cRemoteConnection::makeAuthorization("u", "p", false);
    ASSERT_TRUE(openOn(connection, context, server, "/slides/my slide.kvd"));

    ASSERT_TRUE(connection.exchange(context, "INFO3", body));
    EXPECT_EQ(body, "100|200");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].raw, "GET /slides/my%20slide.kvd?INFO3 HTTP/1.1\r\n"
                                        "Host: " + hostPort() + "\r\n"
                                        "User-Agent: Viewer Dorn 11.2.1 ; \r\n"
                                        "Authorization: Basic dTpw\r\n\r\n");
    EXPECT_EQ(connection.versionMajor, 9);
    EXPECT_EQ(connection.versionMinor, 1);
    EXPECT_FALSE(connection.webServer);
    EXPECT_EQ(connection.lastStatus(), 200);
}

TEST_F(ExchangeTest, RootRequestWithoutHeadersItHasNoValueFor)
{
    server.enqueue(HttpReply::ok("m1"));
    ASSERT_TRUE(openOn(connection, context, server, "/slides/a.kvd"));
    ASSERT_TRUE(connection.exchange(context, "GETMACROLIST", body, false));
    EXPECT_EQ(server.requests()[0].raw, "GET /GETMACROLIST HTTP/1.1\r\nHost: " + hostPort() + "\r\n\r\n");
}

TEST_F(ExchangeTest, ProxyFormNamesTheImageServer)
{
    server.enqueue(HttpReply::ok("tile"));
    context.proxyHost = "127.0.0.1";
    context.proxyPort = server.port();
    context.proxyAuthorization = cRemoteConnection::makeAuthorization("pu", "pp", false);
    context.authorization = cRemoteConnection::makeAuthorization("u", "p", false);
    connection.setReceiveTimeout(3000);
    ASSERT_TRUE(connection.parseUrl(context, "//imagesrv:81/a.kvd"));

    ASSERT_TRUE(connection.exchange(context, "BLOCK+0+0+0+0", body));
    EXPECT_EQ(body, "tile");
    EXPECT_EQ(server.requests()[0].raw, "GET http://imagesrv:81/a.kvd?BLOCK+0+0+0+0 HTTP/1.1\r\n"
                                        "Host: imagesrv:81\r\n"
                                        "Authorization: Basic dTpw\r\n"
                                        "Proxy-Connection: Keep-Alive\r\n"
                                        "Proxy-Authorization: Basic cHU6cHA=\r\n\r\n");
}

TEST_F(ExchangeTest, LongCommandTravelsAsPostBody)
{
    ASSERT_TRUE(openOn(connection, context, server, "/a.kvd"));
    const size_t pathLength = connection.path.length();
    // One byte below the limit stays in the request line; at the limit it moves to the body.
    const std::string shortCommand(cRemoteConnection::kRequestLimit - cRemoteConnection::kRequestSpare - pathLength - 1, 'x');
    const std::string longCommand = shortCommand + "y";
    server.enqueue(HttpReply::ok());
    server.enqueue(HttpReply::ok());
    ASSERT_TRUE(connection.exchange(context, shortCommand.c_str(), body));
    ASSERT_TRUE(connection.exchange(context, longCommand.c_str(), body));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/a.kvd");
    EXPECT_EQ(requests[1].body, longCommand);
    EXPECT_NE(requests[1].raw.find("Content-length: " + std::to_string(longCommand.size()) + "\r\n\r\n" + longCommand),
              std::string::npos);
}

TEST_F(ExchangeTest, ServerThatClosesBetweenExchangesCostsOneReconnect)
{
    HttpReply first = HttpReply::ok("one");
    first.closeAfter = true;
    server.enqueue(first);
    server.enqueue(HttpReply::ok("two"));
    ASSERT_TRUE(openOn(connection, context, server, "/a.kvd"));

    ASSERT_TRUE(connection.exchange(context, "GETID", body));
    EXPECT_EQ(body, "one");
    ASSERT_TRUE(server.loopback().waitForFinished(1, 60000));
    ASSERT_TRUE(connection.exchange(context, "GETID", body));
    EXPECT_EQ(body, "two");
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_EQ(context.messenger.getLastErrorCode(), 0);
}

struct StatusCase {
    int status;
    int code;
};

class ExchangeStatus : public ExchangeTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ExchangeStatus, ReportsTheCleanedBodyUnderTheStatusCode)
{
    server.enqueue(HttpReply::withStatus(GetParam().status, std::string("Access\r\ndenied%20for\0you", 24)));
    ASSERT_TRUE(openOn(connection, context, server, "/a.kvd"));
    EXPECT_FALSE(connection.exchange(context, "XINFO+x", body));
    EXPECT_EQ(body, "Access  denied for you");
    EXPECT_EQ(context.messenger.getLastErrorCode(), GetParam().code);
    EXPECT_NE(lastErrorText(context).find("Access  denied for you"), std::string::npos);
    EXPECT_EQ(connection.lastStatus(), GetParam().status);
    EXPECT_EQ(server.requestCount(), 1u); // a status is an answer, not a failed attempt
}

TEST_F(ExchangeTest, AnAccessTokenEchoedInAnErrorPageIsMasked)
{
    server.enqueue(HttpReply::withStatus(404, "Not found: /@@secret42/slides/a.kvd"));
    ASSERT_TRUE(openOn(connection, context, server, "/a.kvd"));
    EXPECT_FALSE(connection.exchange(context, "XINFO+x", body));
    EXPECT_EQ(lastErrorText(context).find("secret42"), std::string::npos);
    EXPECT_NE(lastErrorText(context).find("/@@***/slides/a.kvd"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ExchangeStatus,
                         ::testing::Values(StatusCase{401, 121}, StatusCase{404, 114}, StatusCase{500, 115},
                                           StatusCase{403, 115}));

TEST_F(ExchangeTest, ReplyWithoutLengthEndsWithTheBytesThatCameWithTheHeader)
{
    HttpReply reply = HttpReply::ok("hello");
    reply.withContentLength = false;
    server.enqueue(reply);
    server.enqueue(HttpReply::ok("next"));
    ASSERT_TRUE(openOn(connection, context, server, "/a.kvd"));
    ASSERT_TRUE(connection.exchange(context, "GETID", body));
    EXPECT_EQ(body, "hello");
    // What may still follow such a reply never reaches the next exchange.
    ASSERT_TRUE(connection.exchange(context, "GETID", body));
    EXPECT_EQ(body, "next");
}

TEST_F(ExchangeTest, LengthHeaderIsFoundInAnyCase)
{
    HttpReply reply = HttpReply::ok(std::string(200000, 'b'));
    reply.contentLengthName = "content-LENGTH";
    reply.splitAfter = 100;
    reply.splitDelayMs = 20;
    server.enqueue(reply);
    ASSERT_TRUE(openOn(connection, context, server, "/a.kvd"));
    ASSERT_TRUE(connection.exchange(context, "BLOCK+0+0+0+0", body));
    EXPECT_EQ(body.size(), 200000u);
}

TEST_F(ExchangeTest, ShortBodyIsAFailure)
{
    HttpReply reply = HttpReply::ok("0123456789");
    reply.announcedLength = 100;
    reply.closeAfter = true;
    server.route("/", reply);
    ASSERT_TRUE(openOn(connection, context, server, "/a.kvd"));
    EXPECT_FALSE(connection.exchange(context, "BLOCK+0+0+0+0", body));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 117);
    EXPECT_NE(lastErrorText(context).find("Remote response recv error (data): 0, 10 / 100 bytes"), std::string::npos)
        << lastErrorText(context);
    EXPECT_TRUE(body.empty());
}

TEST_F(ExchangeTest, BytesBeyondTheAnnouncedLengthAreDropped)
{
    HttpReply reply = HttpReply::ok("abcdef");
    reply.announcedLength = 3;
    server.enqueue(reply);
    server.enqueue(HttpReply::ok("next"));
    ASSERT_TRUE(openOn(connection, context, server, "/a.kvd"));
    ASSERT_TRUE(connection.exchange(context, "GETID", body));
    EXPECT_EQ(body, "abc");
    ASSERT_TRUE(connection.exchange(context, "GETID", body));
    EXPECT_EQ(body, "next");
}

struct MalformedCase {
    const char* name;
    HttpReply reply;
    int code;
    const char* text;
};

class MalformedReply : public ExchangeTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedReply, FailsWithAClearError)
{
    server.route("/", GetParam().reply);
    ASSERT_TRUE(openOn(connection, context, server, "/a.kvd"));
    EXPECT_FALSE(connection.exchange(context, "GETID", body));
    EXPECT_EQ(context.messenger.getLastErrorCode(), GetParam().code);
    EXPECT_NE(lastErrorText(context).find(GetParam().text), std::string::npos) << lastErrorText(context);
    EXPECT_TRUE(body.empty());
}

HttpReply withHeader(std::string name, std::string value)
{
    HttpReply reply = HttpReply::ok("x");
    reply.headers.push_back({std::move(name), std::move(value)});
    return reply;
}

HttpReply rawThenClose(std::string bytes)
{
    HttpReply reply = HttpReply::rawBytes(std::move(bytes));
    reply.closeAfter = true;
    return reply;
}

HttpReply hugeLength()
{
    HttpReply reply = HttpReply::ok("x");
    reply.announcedLength = 1LL << 40;
    return reply;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, MalformedReply,
    ::testing::Values(
        MalformedCase{"NotHttp", rawThenClose("SMTP ready\r\n\r\n"), 113, "Invalid response header"},
        MalformedCase{"HugeLength", hugeLength(), 113, "Invalid response header"},
        MalformedCase{"NegativeLength", withHeader("Content-length", "-5"), 113, "Invalid response header"},
        MalformedCase{"HeaderLongerThanTheBuffer", withHeader("X-Filler", std::string(3000, 'f')), 112,
                      "Remote response recv error (header)"},
        MalformedCase{"CutInTheHeader", rawThenClose("HTTP/1.1 200 OK\r\nContent-Le"), 112,
                      "Remote response recv error (header)"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ExchangeTest, HeaderFieldsAreReadFromTheHeaderBlockOnly)
{
    HttpReply reply = HttpReply::ok("\r\nServer: Velmora Quenmar v9.1\r\nQuorvelPlus: 5\r\n");
    reply.headers.push_back({"server", "Velmora Quenmar v10.2"});
    reply.headers.push_back({"QUORVELPLUS", "7"});
    server.enqueue(reply);
    server.enqueue(withHeader("Server", "Apache/2.4"));
    server.enqueue(HttpReply::ok("plain"));
    ASSERT_TRUE(openOn(connection, context, server, "/a.kvd"));

    ASSERT_TRUE(connection.exchange(context, "GETID", body));
    EXPECT_EQ(connection.versionMajor, 10);
    EXPECT_EQ(connection.versionMinor, 2);
    EXPECT_EQ(connection.quorvelPlus, 7);
    EXPECT_FALSE(connection.webServer);

    ASSERT_TRUE(connection.exchange(context, "GETID", body));
    EXPECT_TRUE(connection.webServer);
    EXPECT_EQ(connection.versionMajor, 10);

    // Without a Server header nothing changes.
    ASSERT_TRUE(connection.exchange(context, "GETID", body));
    EXPECT_TRUE(connection.webServer);
    EXPECT_EQ(connection.quorvelPlus, 7);
}

TEST_F(ExchangeTest, StalledServerTimesOut)
{
    server.route("/", HttpReply::stalled());
    ASSERT_TRUE(openOn(connection, context, server, "/a.kvd"));
    connection.setReceiveTimeout(100);
    EXPECT_FALSE(connection.exchange(context, "GETID", body));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 112);
    EXPECT_NE(lastErrorText(context).find("(header): 10060"), std::string::npos) << lastErrorText(context);
    EXPECT_EQ(connection.socketError(), 10060);
}

TEST_F(ExchangeTest, ThePerUserWaitSettingHoldsForConnectionsMadeAfterIt)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok()) << env.error();
    ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                             "ReceiveTimeout", 100));
    EXPECT_EQ(cRemoteConnection::defaultReceiveTimeout(), 100);
    server.route("/", HttpReply::stalled());
    cRemoteConnection fresh;
    ASSERT_TRUE(fresh.parseUrl(context, ("//" + hostPort() + "/a.kvd").c_str()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(fresh.exchange(context, "GETID", body));
    EXPECT_EQ(fresh.socketError(), 10060);
    // Three tries of 100 ms, never one of the production wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(cRemoteConnection::kReceiveTimeoutMs));

    // Out of range values are limited; without the value the production wait holds.
    ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                             "ReceiveTimeout", 1));
    EXPECT_EQ(cRemoteConnection::defaultReceiveTimeout(), cRemoteConnection::kMinTimeoutMs);
    ASSERT_TRUE(platform::Registry::deleteValue(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                                "ReceiveTimeout"));
    EXPECT_EQ(cRemoteConnection::defaultReceiveTimeout(), cRemoteConnection::kReceiveTimeoutMs);
}

TEST_F(ExchangeTest, ADroppedSocketMakesTheExchangeAskAgainOnANewConnection)
{
    server.enqueue(HttpReply::stalled());
    server.enqueue(HttpReply::ok("after"));
    ASSERT_TRUE(openOn(connection, context, server, "/a.kvd"));
    connection.setReceiveTimeout(5000);
    bool result = false;
    std::thread worker([&] { result = connection.exchange(context, "GETID", body); });
    const bool sent = server.waitForRequests(1, 60000);
    connection.dropSocket();
    worker.join();
    ASSERT_TRUE(sent);
    EXPECT_TRUE(result) << lastErrorText(context);
    EXPECT_EQ(body, "after");
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(ExchangeTest, InterruptWakesAnExchangeBlockedInAnotherThread)
{
    server.enqueue(HttpReply::stalled());
    server.enqueue(HttpReply::ok("after"));
    ASSERT_TRUE(openOn(connection, context, server, "/a.kvd"));
    connection.setReceiveTimeout(5000);
    bool result = true;
    std::thread worker([&] { result = connection.exchange(context, "GETID", body); });
    const bool sent = server.waitForRequests(1, 60000);
    connection.interrupt();
    worker.join();
    ASSERT_TRUE(sent);
    EXPECT_FALSE(result);
    EXPECT_EQ(server.requestCount(), 1u); // no second attempt after an interrupt

    connection.clearInterrupt();
    ASSERT_TRUE(connection.exchange(context, "GETID", body));
    EXPECT_EQ(body, "after");
}

TEST_F(ExchangeTest, RefusedConnectionFailsAfterThreeAttempts)
{
    const int port = fixture::unusedLoopbackPort();
    connection.setConnectTimeout(3000);
    ASSERT_TRUE(connection.parseUrl(context, ("//127.0.0.1:" + std::to_string(port) + "/a").c_str()));
    EXPECT_FALSE(connection.connect(context));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 109);
    EXPECT_NE(lastErrorText(context).find("Connect to 127.0.0.1:" + std::to_string(port) + " failed"),
              std::string::npos);
    // An exchange reports the connection's failure again, 100 lower.
    EXPECT_FALSE(connection.exchange(context, "GETID", body));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 9);
}

TEST_F(ExchangeTest, UnknownServer)
{
    ASSERT_TRUE(connection.parseUrl(context, "//no-such-host.invalid/a"));
    EXPECT_FALSE(connection.connect(context));
    EXPECT_EQ(context.messenger.getLastErrorCode(), 107);
    EXPECT_NE(lastErrorText(context).find("Unknown server: no-such-host.invalid"), std::string::npos);
}

TEST_F(ExchangeTest, SecretsNeverReachTheLog)
{
    server.enqueue(HttpReply::ok("1"));
    server.enqueue(HttpReply::withStatus(404, "none"));
    context.authorization = cRemoteConnection::makeAuthorization("user", "pw", false);
    ASSERT_TRUE(openOn(connection, context, server, "/@@tok3n/slides/a.kvd"));
    ASSERT_TRUE(connection.exchange(context, "GETID", body));
    EXPECT_FALSE(connection.exchange(context, "GETID", body));
    const std::string lines = log.allLines();
    EXPECT_NE(lines.find("... remote req ("), std::string::npos) << lines;
    EXPECT_NE(lines.find("Response for \"GETID\" on 127.0.0.1"), std::string::npos) << lines;
    EXPECT_EQ(lines.find(context.authorization.str().substr(6)), std::string::npos) << lines;
    EXPECT_EQ(lines.find("tok3n"), std::string::npos) << lines;
}

TEST_F(ExchangeTest, CopyStartsClosedWithTheSameLocation)
{
    server.enqueue(HttpReply::ok("a"));
    server.enqueue(HttpReply::ok("b"));
    server.setDefaultHeaders({banner(7, 3)});
    ASSERT_TRUE(openOn(connection, context, server, "/a.kvd"));
    ASSERT_TRUE(connection.exchange(context, "GETID", body));
    cRemoteConnection copy(connection);
    EXPECT_TRUE(connection.isConnected());
    EXPECT_FALSE(copy.isConnected());
    EXPECT_EQ(copy.path.str(), "/a.kvd");
    EXPECT_EQ(copy.versionMajor, 7);
    ASSERT_TRUE(copy.exchange(context, "GETID", body));
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(ExchangeTest, CopyTakenWhileAnotherThreadExchangesSeesWholeValues)
{
    // Decode readers copy a connection that a tile read may be exchanging on at that moment.
    server.setDefaultHeaders({banner(7, 3), {"QuorvelPlus", "4"}});
    server.setFallback(HttpReply::ok("a"));
    ASSERT_TRUE(openOn(connection, context, server, "/a.kvd"));
    constexpr int kExchanges = 40;
    std::atomic<int> done{0};
    std::atomic<bool> finished{false};
    std::thread exchanging([&] {
        cClientContext own;
        std::string reply;
        for (int n = 0; n < kExchanges; ++n)
            if (connection.exchange(own, "GETID", reply))
                ++done;
        finished = true;
    });
    while (!finished.load()) {
        const cRemoteConnection copy(connection);
        EXPECT_TRUE(copy.versionMajor == 0 || copy.versionMajor == 7);
        EXPECT_TRUE(copy.quorvelPlus == 0 || copy.quorvelPlus == 4);
        EXPECT_FALSE(copy.webServer);
    }
    exchanging.join();
    EXPECT_EQ(done.load(), kExchanges);
    const cRemoteConnection copy(connection);
    EXPECT_EQ(copy.versionMajor, 7);
    EXPECT_EQ(copy.versionMinor, 3);
    EXPECT_EQ(copy.quorvelPlus, 4);
}

// ---------------------------------------------------------------------------------------------
// Data URLs and where credentials go

class DataUrlTest : public ExchangeTest {
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        ASSERT_TRUE(dataServer.ok());
        connection.setReceiveTimeout(3000);
        context.authorization = cRemoteConnection::makeAuthorization("u", "p", false);
    }
    std::string location(const std::string& path) const
    {
        return "//127.0.0.1:" + std::to_string(server.port()) + path + "|//127.0.0.1:" +
               std::to_string(dataServer.port()) + "/files/a";
    }
    HttpServer dataServer;
};

TEST_F(DataUrlTest, DataRequestsReachTheDataHostWithoutTheImageServersCredentials)
{
    dataServer.enqueue(HttpReply::ok("Title"));
    server.enqueue(HttpReply::ok("tile"));
    ASSERT_TRUE(connection.parseUrl(context, location("/a.kvd").c_str()));

    ASSERT_TRUE(connection.request(context, "title.txt", body));
    EXPECT_EQ(body, "Title");
    ASSERT_EQ(dataServer.requestCount(), 1u);
    const auto dataRequest = dataServer.requests()[0];
    EXPECT_EQ(dataRequest.target, "/files/a?title.txt");
    EXPECT_EQ(dataRequest.header("Host").value_or(""), hostPort());
    EXPECT_FALSE(dataRequest.header("Authorization").has_value());
    EXPECT_FALSE(connection.useDataUrl);

    // The next main exchange goes to the image server, credentials included.
    ASSERT_TRUE(connection.exchange(context, "BLOCK+1+2+3+0", body));
    EXPECT_EQ(body, "tile");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/a.kvd/BLOCK+1+2+3+0");
    EXPECT_EQ(server.requests()[0].header("Authorization").value_or(""), "Basic dTpw");
}

TEST_F(DataUrlTest, ImageNumberPathIsResolvedThroughTheDataUrl)
{
    dataServer.enqueue(HttpReply::ok("cases/b.kvd\r\n"));
    ASSERT_TRUE(connection.parseUrl(context, location("/@123").c_str()));
    EXPECT_EQ(connection.path.str(), "/Ondrels/cases/b.kvd");
    ASSERT_EQ(dataServer.requestCount(), 1u);
    EXPECT_EQ(dataServer.requests()[0].target, "/files/a?GETURI");
}

TEST_F(DataUrlTest, FailedImageNumberLookupKeepsThePath)
{
    dataServer.enqueue(HttpReply::withStatus(404, "no"));
    ASSERT_TRUE(connection.parseUrl(context, location("/@123").c_str()));
    EXPECT_EQ(connection.path.str(), "/@123");
}

} // namespace
