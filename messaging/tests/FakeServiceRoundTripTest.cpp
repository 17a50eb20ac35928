// The real message objects against the fake scanner-controller service: a request made by
// the factory, sent on a factory transport and answered with an interim and a final reply.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "MessageTestSupport.h"
#include "messaging/QvkServerFactory.h"
#include "platform/Socket.h"
#include "testing/FakeScannerService.h"
#include "testing/ScannerFixtures.h"

using namespace msgtest;

namespace {

// The logger comes from the base class, so it exists before the factory initialiser uses it.
// Members are destroyed in reverse order, so the factory goes before the service.
class FakeServiceRoundTrip : public MessageTest {
protected:
    fixture::FakeScannerService service;
    ZRef<QvkServerFactory> factory{new QvkServerFactory(logger.Get())};

    // A failed connect is only recorded and the test runs on, so later read failures may all stem
    // from this one. The descriptor is released to the transport, which the test then closes
    // itself.
    ZRef<iSocketTransport> Connect()
    {
        platform::Socket socket;
        EXPECT_TRUE(socket.connect(service.host(), service.port(), 5000));
        return ZRef<iSocketTransport>(factory->CreateTransport(socket.release()));
    }
    // Reads one message and expects success. A read that should end in a closed connection must
    // call ReadFrom directly, as the tests below do.
    ZRef<iMessage> Read(iTransport* transport)
    {
        ZRef<iMessage> reply(factory->CreateMessage(kKindReceiving));
        EXPECT_EQ(reply->ReadFrom(transport), kMsgOk);
        return reply;
    }
    // A request of `type` with no fields of its own.
    bool SendRequest(iTransport* transport, const char* type, const char* clientId)
    {
        ZRef<iMessage> request(factory->CreateMessage(kKindRequest));
        request->BeginElement("Request");
        request->AddField("MessageType", type, false);
        request->AddField("ClientId", clientId, false);
        return request->WriteTo(transport, false) == kMsgOk;
    }
    // The result of GetFieldText is not checked. A failed lookup shows up only in the caller's
    // comparison of the text.
    static std::string Field(iMessage& message, const char* name)
    {
        std::string text;
        message.GetFieldText(name, text);
        return text;
    }
};

TEST_F(FakeServiceRoundTrip, InterimThenFinalWithTheSentClientId)
{
    fixture::ScannerRule rule;
    rule.messageType = "Authenticate";
    rule.finalFields = fixture::authenticateFields(-104, "7.0", "S-1", "Login required");
    service.setRule(rule);
    fixture::ScannerOutput output;
    // Each reply arrives in pieces behind a stray line break, so the reader has to join the pieces
    // and skip what precedes the message.
    output.writesPerMessage = 4;
    output.strayPrefix = "\r\n";
    service.setOutput(output);

    auto transport = Connect();
    ZRef<iMessage> request(factory->CreateMessage(kKindRequest));
    request->BeginElement("Request");
    request->AddField("MessageType", "Authenticate", false);
    request->AddField("ClientId", "4242", false);
    request->AddField("Guid", "Lucivue-17 & co", false);
    request->EndElement("Request");
    ASSERT_EQ(request->WriteTo(transport.Get(), false), kMsgOk);

    // The replies are read in the order sent: Stat 2 marks the interim one, and the second carries
    // the -104 set in the rule.
    auto interim = Read(transport.Get());
    EXPECT_EQ(Field(*interim, "Stat"), "2");
    EXPECT_EQ(Field(*interim, "ClientId"), "4242");
    auto final = Read(transport.Get());
    EXPECT_EQ(Field(*final, "Stat"), "-104");
    EXPECT_EQ(Field(*final, "Version"), "7.0");
    EXPECT_EQ(Field(*final, "ClientId"), "4242");
    EXPECT_EQ(Field(*final, "MessageType"), "Authenticate");

    // The wait also makes the index safe: without a recorded request on connection 0, the next
    // line would read past the end.
    ASSERT_TRUE(service.waitForRequests(0, 1, 60000));
    const auto seen = service.requests(0)[0];
    // The ampersand travels escaped, and field() on the service side gives the plain text back.
    EXPECT_EQ(seen.raw, "<Request><MessageType>Authenticate</MessageType><ClientId>4242</ClientId>"
                        "<Guid>Lucivue-17 &amp; co</Guid></Request>");
    EXPECT_EQ(seen.field("Guid").value_or(""), "Lucivue-17 & co");
    transport->Close();
}

TEST_F(FakeServiceRoundTrip, PushedImageAndAClosingServiceReadAsClosed)
{
    auto transport = Connect();
    // A client's connect can succeed before the service has accepted, and push() needs connection
    // 0 to exist.
    ASSERT_TRUE(service.waitForConnections(1, 60000));
    const std::string jpeg = fixture::scannerJpeg(fixture::scannerPicture(1200, 900), fixture::JpegHeader::Jfif, 100);
    ASSERT_TRUE(service.push(0, "NextVideoCapture", fixture::imageFields("Image", jpeg)));
    auto frame = Read(transport.Get());
    EXPECT_EQ(Field(*frame, "ImageData"), fixture::base64(jpeg));
    // ImageSize counts the base64 characters, not the bytes of the JPEG.
    EXPECT_EQ(Field(*frame, "ImageSize"), std::to_string(fixture::base64(jpeg).size()));

    fixture::ScannerRule bye;
    bye.messageType = "Move";
    // With a final reply only, one Read empties the stream and the next read meets the close.
    bye.replies = fixture::ScannerRule::Replies::FinalOnly;
    bye.closeAfter = true;
    service.setRule(bye);
    ASSERT_TRUE(SendRequest(transport.Get(), "Move", "1"));
    Read(transport.Get());
    ZRef<iMessage> after(factory->CreateMessage(kKindReceiving));
    EXPECT_EQ(after->ReadFrom(transport.Get()), kMsgConnectionClosed);
    transport->Close();
}

TEST_F(FakeServiceRoundTrip, RepliesSentJustBeforeAResetAreReadAndTheResetAfterThem)
{
    fixture::ScannerRule rule;
    rule.messageType = "Move";
    rule.resetAfter = true;
    service.setRule(rule);
    auto transport = Connect();
    ASSERT_TRUE(SendRequest(transport.Get(), "Move", "5"));
    // Both replies and the reset have come before the first read.
    // The replies make the socket readable at once, so the wait for the reset is by time.
    pollfd reset{transport->GetSocket(), POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // POLLHUP and POLLERR are reported although only POLLIN is asked for. The deadline ends the
    // loop if no reset comes.
    while (!(reset.revents & (POLLHUP | POLLERR)) && std::chrono::steady_clock::now() < deadline) {
        ASSERT_GE(::poll(&reset, 1, 10), 0);
        // Unread replies make poll return at once, so its timeout does not slow the loop; the
        // sleep does.
        if (!(reset.revents & (POLLHUP | POLLERR)))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(reset.revents & (POLLHUP | POLLERR));
    // Data received before the reset must still be delivered, interim first and final second.
    EXPECT_EQ(Field(*Read(transport.Get()), "Stat"), "2");
    EXPECT_EQ(Field(*Read(transport.Get()), "Stat"), "0");
    ZRef<iMessage> after(factory->CreateMessage(kKindReceiving));
    EXPECT_EQ(after->ReadFrom(transport.Get()), kMsgConnectionClosed);
    // The read result is the same as for an orderly close; the stored socket error is what shows
    // the reset.
    EXPECT_EQ(transport->GetLastSocketError(), 10054);
    EXPECT_EQ(transport->IsClosed(), 1);
}

} // namespace
