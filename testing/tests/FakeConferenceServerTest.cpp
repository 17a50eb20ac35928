// The fake conference server answers raw framed requests as a conference server does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/FakeConferenceServer.h"

namespace {

class RawClient {
public:
    explicit RawClient(uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        timeval tv{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~RawClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& s) { ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }
    // One framed message, read by its Length.
    std::string receive()
    {
        std::string in;
        char c;
        while (in.size() < 30 && ::recv(fd_, &c, 1, 0) == 1)
            in += c;
        const auto at = in.find("Length=\"");
        if (at == std::string::npos)
            return in;
        const size_t length = std::stoul(in.substr(at + 8, 7));
        while (in.size() < length && ::recv(fd_, &c, 1, 0) == 1)
            in += c;
        return in;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

TEST(FakeOrlServer, AnswersANewParticipantAndAKeepAlive)
{
    fixture::FakeConferenceServer server;
    ASSERT_TRUE(server.ok());
    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    client.send(fixture::FakeConferenceServer::frame("New Participant", -1, 0, "<Data><Name>Ann</Name></Data>"));
    const std::string reply = client.receive();
    EXPECT_NE(reply.find("Type=\"New Participant Response\""), std::string::npos) << reply;
    EXPECT_NE(reply.find("<To Id=\"7\"/>"), std::string::npos) << reply;
    EXPECT_NE(reply.find("<Value>0</Value>"), std::string::npos) << reply;
    client.send(fixture::FakeConferenceServer::frame("Keep Connection Alive", 7, 0, ""));
    EXPECT_NE(client.receive().find("Type=\"Keep Connection Alive Response\""), std::string::npos);
    ASSERT_TRUE(server.waitForMessages("Keep Connection Alive", 1));
    EXPECT_EQ(server.messagesOfType("New Participant").at(0).data, "<Data><Data><Name>Ann</Name></Data></Data>");
}

TEST(FakeOrlServer, KeepsTheConferenceTreeAndRelaysEdits)
{
    fixture::FakeConferenceServer server;
    RawClient leader(server.port()), follower(server.port());
    using S = fixture::FakeConferenceServer;
    leader.send(S::frame("New Participant", -1, 0, "<Data><Name>L</Name></Data>"));
    leader.receive();
    leader.send(S::frame("New Conference", 7, 0, "<Data><Name>C</Name></Data>"));
    EXPECT_NE(leader.receive().find("<Value>0</Value>"), std::string::npos);
    leader.send(S::frame("Insert Conference Attribute", 7, 0,
                         "<Data><Attribute_List><Image N=\"1\"/></Attribute_List><Path_List><Path>//Attribute_List</Path>"
                         "</Path_List></Data>"));
    ASSERT_TRUE(server.waitForMessages("Insert Conference Attribute", 1));
    follower.send(S::frame("New Participant", -1, 0, "<Data><Name>F</Name></Data>"));
    follower.receive();
    follower.send(S::frame("Join Conference", 8, 0, "<Data><Name>C</Name></Data>"));
    const std::string joined = follower.receive();
    EXPECT_NE(joined.find("<Attribute_List><Image N=\"1\"/></Attribute_List>"), std::string::npos) << joined;
    leader.send(S::frame("Update Conference Attribute", 7, 0, "<Data><Attribute_List><Image N=\"2\"/></Attribute_List>"
                                                              "<Path_List><Path>//Image[1]</Path></Path_List></Data>"));
    const std::string relayed = follower.receive();
    EXPECT_NE(relayed.find("Type=\"Update Conference Attribute\""), std::string::npos) << relayed;
    EXPECT_NE(relayed.find("<Image N=\"2\"/>"), std::string::npos);
}

} // namespace
