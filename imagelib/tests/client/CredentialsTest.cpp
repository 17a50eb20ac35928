// Credentials, proxy and User-Agent of the image access client.
#include "FakeImageFile.h"

#include "client/cKov.h"
#include "remote/cRemoteConnection.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using kovtest::LogLines;

namespace {

class CredentialsTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        env.unsetVariable("http_proxy");
        env.unsetVariable("HTTP_PROXY");
        client = std::make_unique<cKov>(0, 16LL << 20);
        client->Init(&log, &LogLines::collect);
    }
    LogLines log; // outlives the client, which logs as it goes
    std::unique_ptr<cKov> client;
};

TEST_F(CredentialsTest, VersionAndUserAgent)
{
    EXPECT_STREQ(client->GetVersion(), "11.2.1 ");
    EXPECT_STREQ(client->GetUserAgent(), " Dorn 11.2.1 ; ");
    client->SetUserAgent("Viewer");
    EXPECT_STREQ(client->GetUserAgent(), "Viewer Dorn 11.2.1 ; ");
    EXPECT_TRUE(log.contains("cKov:User-Agent: Viewer Dorn 11.2.1 ; "));
}

TEST_F(CredentialsTest, PasswordBecomesEncipheredValueOfCurrentUser)
{
    client->SetUserid("alice");
    client->SetPassword("s3cret-pw");
    cString expected = cRemoteConnection::makeAuthorization("alice", "s3cret-pw", true);
    EXPECT_STREQ(client->GetPassword(), expected.c_str());
    EXPECT_EQ(std::string(client->GetPassword()).rfind("Vkt ", 0), 0u);
    EXPECT_STREQ(client->GetUserid(), "alice");

    // A new user id clears the value: the password must follow it.
    client->SetUserid("bob");
    EXPECT_STREQ(client->GetPassword(), "");

    EXPECT_TRUE(log.contains("Userid set: alice"));
    EXPECT_TRUE(log.contains("Password set"));
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.find("s3cret-pw"), std::string::npos) << line;
        EXPECT_EQ(line.find(expected.c_str()), std::string::npos) << line;
    }
}

TEST_F(CredentialsTest, PasswordWithoutUserIsEmpty)
{
    client->SetPassword("pw");
    EXPECT_STREQ(client->GetPassword(), "");
    EXPECT_TRUE(log.contains("Password cleared"));
}

TEST_F(CredentialsTest, AuthtokDropsAccessPrefixProxyAuthtokDoesNot)
{
    client->SetAuthtok("/@@tok123");
    EXPECT_STREQ(client->GetPassword(), "tok123");
    client->SetAuthtok("Basic YTpi");
    EXPECT_STREQ(client->GetPassword(), "Basic YTpi");
    client->SetProxyAuthtok("/@@tok123");
    EXPECT_STREQ(client->GetProxyPassword(), "/@@tok123");
    EXPECT_TRUE(log.contains("Authtok set"));
    client->SetAuthtok("");
    EXPECT_TRUE(log.contains("Authtok cleared"));
}

TEST_F(CredentialsTest, ProxyServerSetsDefaultPort)
{
    client->SetProxyServer("proxy.example");
    EXPECT_STREQ(client->GetProxyServer(), "proxy.example");
    EXPECT_EQ(client->GetProxyPort(), 80);
    client->SetProxyPort(3128);
    EXPECT_EQ(client->GetProxyPort(), 3128);
    client->SetProxyServer("");
    EXPECT_EQ(client->GetProxyPort(), 0);
    EXPECT_TRUE(log.contains("Proxy server set: proxy.example"));
    EXPECT_TRUE(log.contains("Proxy port set: 3128"));
    EXPECT_TRUE(log.contains("Proxy server cleared"));
}

TEST_F(CredentialsTest, ProxyPasswordIsBasicOfProxyUser)
{
    client->SetProxyUserid("pu");
    client->SetProxyPassword("pp");
    EXPECT_STREQ(client->GetProxyPassword(), "Basic cHU6cHA=");
    client->SetProxyUserid("other");
    EXPECT_STREQ(client->GetProxyPassword(), "");
    EXPECT_STREQ(client->GetProxyUserid(), "other");
}

TEST_F(CredentialsTest, NewCredentialsUnbindFromServer)
{
    client->SetUserid("alice");
    client->GetContext().bindCredentials("server.example", 80);
    client->SetPassword("pw");
    EXPECT_FALSE(client->GetContext().credentialsBound());

    client->GetContext().bindCredentials("server.example", 80);
    client->SetAuthtok("Basic YTpi");
    EXPECT_FALSE(client->GetContext().credentialsBound());

    client->GetContext().bindCredentials("server.example", 80);
    client->SetUserid("bob");
    EXPECT_FALSE(client->GetContext().credentialsBound());
}

TEST_F(CredentialsTest, CopyCredentialsForWorker)
{
    client->SetUserid("alice");
    client->SetPassword("pw");
    client->SetProxyServer("proxy");
    client->SetProxyUserid("pu");
    client->SetProxyPassword("pp");
    client->GetContext().bindCredentials("server.example", 8080);
    cClientContext copy;
    client->copyCredentials(copy);
    EXPECT_EQ(copy.userid, "alice");
    EXPECT_EQ(copy.authorization, client->GetPassword());
    EXPECT_EQ(copy.proxyHost, "proxy");
    EXPECT_EQ(copy.proxyPort, 80);
    EXPECT_EQ(copy.proxyAuthorization, client->GetProxyPassword());
    EXPECT_EQ(copy.userAgent, client->GetUserAgent());
    EXPECT_TRUE(copy.credentialsBelongTo("server.example", 8080));
}

struct ProxyCase {
    const char* variable;
    const char* value;
    bool accepted;
    const char* host;
    int port;
    const char* userid;
    const char* authorization;
};

void PrintTo(const ProxyCase& c, std::ostream* out) { *out << c.variable << "=" << c.value; }

class ProxyEnvironmentTest : public CredentialsTest, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(ProxyEnvironmentTest, ReadsSystemProxy)
{
    const ProxyCase& c = GetParam();
    env.setVariable(c.variable, c.value);
    EXPECT_EQ(client->SetProxyFromEnvironment(), c.accepted);
    EXPECT_STREQ(client->GetProxyServer(), c.host);
    EXPECT_EQ(client->GetProxyPort(), c.port);
    EXPECT_STREQ(client->GetProxyUserid(), c.userid);
    EXPECT_STREQ(client->GetProxyPassword(), c.authorization);
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find("pa%3Ass"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ProxyEnvironmentTest,
    ::testing::Values(
        ProxyCase{"http_proxy", "http://proxy.example:3128/", true, "proxy.example", 3128, "", ""},
        ProxyCase{"HTTP_PROXY", "proxy.example", true, "proxy.example", 80, "", ""},
        // "u@x:pa:ss" in Base64.
        ProxyCase{"http_proxy", "http://u%40x:pa%3Ass@p.example:8080", true, "p.example", 8080, "u@x",
                  "Basic dUB4OnBhOnNz"},
        ProxyCase{"http_proxy", "http://[::1]:8888", true, "::1", 8888, "", ""},
        ProxyCase{"http_proxy", "socks5://p.example:1080", false, "", 0, "", ""},
        ProxyCase{"http_proxy", "http://p.example:99999", false, "", 0, "", ""},
        ProxyCase{"http_proxy", "http://:8080", false, "", 0, "", ""}));

TEST_F(CredentialsTest, NoProxyVariableChangesNothing)
{
    client->SetProxyServer("kept");
    EXPECT_FALSE(client->SetProxyFromEnvironment());
    EXPECT_STREQ(client->GetProxyServer(), "kept");
}

} // namespace
