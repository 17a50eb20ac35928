/*
 * Reduces slide locations to a server endpoint, a lower-case host and a port, and then checks that
 * BoundCredential gives out its text by comparing such endpoints. The spelling of a location
 * therefore does not matter, but a different host or port does.
 */
#include "shell/ServerLocation.h"

#include <gtest/gtest.h>

using namespace shell;

namespace {

TEST(ServerEndpoint, OfTheLocationForms)
{
    struct Case {
        QString location;
        std::optional<ServerEndpoint> expected;
    };
    // A missing port becomes 80, or 443 for https. Of two locations joined by | the first one
    // counts. An empty host, or a port that is 0, too large or no number, gives no endpoint at
    // all.
    const std::vector<Case> cases = {
        {"//Host:8080/a.kvd", ServerEndpoint{"host", 8080}},
        {"//host/a.kvd", ServerEndpoint{"host", 80}},
        {"http://host/a", ServerEndpoint{"host", 80}},
        {"https://host/a", ServerEndpoint{"host", 443}},
        {"//host:81", ServerEndpoint{"host", 81}},
        {"//[::1]:90/x", ServerEndpoint{"::1", 90}},
        {"//h:80/a.kvd|//data:81/b", ServerEndpoint{"h", 80}},
        {"/local/a.kvd", std::nullopt},
        {"a.kvd", std::nullopt},
        {"//:80/x", std::nullopt},
        {"//h:0/x", std::nullopt},
        {"//h:70000/x", std::nullopt},
        {"//h:x/x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(serverEndpointOf(c.location), c.expected) << c.location.toStdString();
}

TEST(BoundCredential, OnlyTheServerItWasGivenFor)
{
    BoundCredential token;
    EXPECT_EQ(token.forLocation("//h:80/a"), "");
    token.set("Vkt abc", "//H:80/one.kvd");
    // Set for //H:80 and asked for //h: case is ignored and the missing port counts as 80, so both
    // are h with port 80.
    EXPECT_EQ(token.forLocation("//h/two.kvd"), "Vkt abc");
    EXPECT_EQ(token.forLocation("http://h:80/two.kvd"), "Vkt abc");
    EXPECT_EQ(token.forLocation("//h:81/two.kvd"), "");
    EXPECT_EQ(token.forLocation("//evil:80/two.kvd"), "");
    EXPECT_EQ(token.forLocation("/local/two.kvd"), "");

    // A local path has no endpoint to bind to. The text is kept, but forLocation returns it for no
    // location, not even for the same path.
    token.set("Vkt local", "/local/a.kvd");
    EXPECT_EQ(token.text(), "Vkt local");
    EXPECT_EQ(token.forLocation("/local/a.kvd"), "");
    token.clear();
    EXPECT_TRUE(token.isEmpty());
}

} // namespace
