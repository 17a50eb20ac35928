// The socket transport against a loopback peer: short reads, orderly and abortive closes, and
// a close from another thread while a read waits.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <future>

#include "MessageTestSupport.h"
#include "testing/LoopbackServer.h"

using namespace msgtest;

namespace {

class Transport : public MessageTest {
protected:
    ZRef<QvkTransport> Connect(fixture::LoopbackServer& server)
    {
        platform::Socket socket;
        EXPECT_TRUE(socket.connect(server.host(), server.port(), 5000));
        return ZRef<QvkTransport>(new QvkTransport(socket.release(), logger.Get()));
    }
};

TEST_F(Transport, ShortReceiveThenOrderlyClose)
{
    fixture::LoopbackServer server([](fixture::LoopbackConnection& c) {
        c.write(std::string(60, 'q'));
        c.close();
    });
    auto t = Connect(server);
    char buffer[100];
    int32_t received = -1;
    EXPECT_EQ(t->Receive(buffer, 100, received), kTransportOk);
    EXPECT_EQ(received, 60);
    EXPECT_EQ(t->IsClosed(), 0);
    EXPECT_EQ(t->Peek(buffer, 100, received), kTransportOk);
    EXPECT_EQ(received, 0);
    char byte;
    EXPECT_EQ(t->ReceiveByte(byte), kTransportPeerClosed);
    EXPECT_EQ(t->IsClosed(), 1);
    EXPECT_TRUE(Logged("N Closing connection to 127.0.0.1 (QvkTransport"));
    EXPECT_EQ(t->DescriptorCloseCount(), 1);
}

TEST_F(Transport, MessagesReadOneByOneOverTcpLeaveTheNextQueued)
{
    // The first message spans many looks, each taken off the connection once read; the bytes
    // of the second, sent in the same write, must stay for the next read.
    const std::string first =
        "<Response><ClientId>7</ClientId><Data>" + std::string(300 * 1024, 'x') + "</Data></Response>";
    const std::string second = "<Response><ClientId>8</ClientId></Response>";
    fixture::LoopbackServer server([&](fixture::LoopbackConnection& c) {
        c.write(first + second);
        c.close();
    });
    auto t = Connect(server);
    for (const char* id : {"7", "8"}) {
        auto m = NewMessage(kKindReceiving);
        ASSERT_EQ(m->ReadFrom(t.Get()), kMsgOk) << id;
        std::string got;
        m->GetFieldText("ClientId", got);
        EXPECT_EQ(got, id);
    }
    auto m = NewMessage(kKindReceiving);
    EXPECT_EQ(m->ReadFrom(t.Get()), kMsgConnectionClosed);
}

TEST_F(Transport, DiscardTakesTheBytesAPeekShowedWithoutCopyingThem)
{
    fixture::LoopbackServer server([](fixture::LoopbackConnection& c) {
        c.write("hello world");
        c.close();
    });
    auto t = Connect(server);
    char buffer[16] = {};
    int32_t count = 0;
    for (int look = 0; look < 100 && count < 11; ++look)
        ASSERT_EQ(t->Peek(buffer, 11, count), kTransportOk);
    ASSERT_EQ(count, 11);
    char scratch[6];
    std::memset(scratch, '#', sizeof scratch);
    ASSERT_EQ(t->Discard(scratch, 6, count), kTransportOk);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(std::string(scratch, 6), "######") << "a TCP connection drops the bytes uncopied";
    ASSERT_EQ(t->Receive(buffer, 5, count), kTransportOk);
    EXPECT_EQ(std::string(buffer, size_t(count)), "world");
}

// Bytes read ahead for a look come first to every way of taking them, in order, and the
// peer's close is seen only after them.
TEST_F(Transport, BytesShownByALookAreTakenFirstInOrder)
{
    fixture::LoopbackServer server([](fixture::LoopbackConnection& c) {
        c.write("abcdefghij");
        c.close();
    });
    auto t = Connect(server);
    char buffer[16] = {};
    int32_t count = 0;
    for (int look = 0; look < 100 && count < 10; ++look)
        ASSERT_EQ(t->Peek(buffer, 16, count), kTransportOk);
    ASSERT_EQ(std::string(buffer, size_t(count)), "abcdefghij");
    ASSERT_EQ(t->Peek(buffer, 2, count), kTransportOk);
    EXPECT_EQ(std::string(buffer, size_t(count)), "ab");
    ASSERT_EQ(t->Receive(buffer, 3, count), kTransportOk);
    EXPECT_EQ(std::string(buffer, size_t(count)), "abc");
    char byte = 0;
    ASSERT_EQ(t->ReceiveByte(byte), kTransportOk);
    EXPECT_EQ(byte, 'd');
    char scratch[2];
    ASSERT_EQ(t->Discard(scratch, 2, count), kTransportOk);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(t->Peek(buffer, 16, count), kTransportOk);
    EXPECT_EQ(std::string(buffer, size_t(count)), "ghij");
    ASSERT_EQ(t->Receive(buffer, 16, count), kTransportOk);
    EXPECT_EQ(std::string(buffer, size_t(count)), "ghij");
    EXPECT_EQ(t->Peek(buffer, 16, count), kTransportOk);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(t->ReceiveByte(byte), kTransportPeerClosed);
}

TEST_F(Transport, AddressTexts)
{
    fixture::LoopbackServer server;
    auto t = Connect(server);
    EXPECT_EQ(t->GetPeerAddressText(), "127.0.0.1:" + std::to_string(server.port()));
    uint32_t address = 0;
    EXPECT_EQ(t->GetPeerAddress(address), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(t->GetLocalAddressText().rfind("127.0.0.1:", 0), 0u);
    t->Close();
    EXPECT_EQ(t->GetPeerAddressText(), "");
    EXPECT_EQ(t->GetPeerAddress(address), 0u);
}

TEST_F(Transport, CloseFromAnotherThreadReleasesABlockedPeek)
{
    fixture::LoopbackServer server([](fixture::LoopbackConnection& c) { c.drainUntilClosed(); });
    auto t = Connect(server);
    auto peek = std::async(std::launch::async, [&] {
        char buffer[64];
        int32_t received = -1;
        const int32_t result = t->Peek(buffer, 64, received);
        return result == kTransportOk ? received : -result;
    });
    ASSERT_TRUE(server.waitForConnections(1, 60000));
    EXPECT_EQ(t->Close(), kTransportOk);
    ASSERT_EQ(peek.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const int outcome = peek.get();
    EXPECT_TRUE(outcome == 0 || outcome == -kTransportReceiveError) << outcome;
    EXPECT_EQ(t->IsClosed(), 1);
    EXPECT_TRUE(t->GetClosedEvent()->isSet());
    EXPECT_EQ(t->Close(), kTransportOk) << "a second close touches nothing";
    EXPECT_EQ(t->DescriptorCloseCount(), 1);
    int32_t sent = 0;
    EXPECT_EQ(t->Send("x", 1, sent), kTransportSendError);
    EXPECT_EQ(t->GetLastSocketError(), 10058);
}

TEST_F(Transport, SendOnAResetConnection)
{
    fixture::LoopbackServer server([](fixture::LoopbackConnection& c) {
        c.read(1, 5000);
        c.reset();
    });
    auto t = Connect(server);
    int32_t sent = 0;
    ASSERT_EQ(t->Send("x", 1, sent), kTransportOk);
    ASSERT_TRUE(server.waitForFinished(1, 60000));
    // The reset reaches this side shortly after the server's close; a few sends see it.
    int32_t result = kTransportOk;
    for (int i = 0; i < 1000 && result == kTransportOk; ++i)
        result = t->Send("yyyy", 4, sent);
    EXPECT_EQ(result, kTransportSendError);
    EXPECT_EQ(t->IsClosed(), 1);
    EXPECT_EQ(t->GetLastSocketError(), 10054);
    EXPECT_TRUE(Logged("E Socket send error (10054) WSAECONNRESET (QvkTransport - "));
}

TEST_F(Transport, ReadFromAResetConnectionGivesClosed)
{
    fixture::LoopbackServer server([](fixture::LoopbackConnection& c) {
        c.write("<Response><A>");
        c.read(1, 5000);
        c.reset();
    });
    auto t = Connect(server);
    char buffer[16];
    int32_t received = 0;
    ASSERT_EQ(t->Receive(buffer, 13, received), kTransportOk);
    int32_t sent = 0;
    t->Send("x", 1, sent);
    ASSERT_TRUE(server.waitForFinished(1, 60000));
    EXPECT_EQ(NewMessage(kKindReceiving)->ReadFrom(t.Get()), kMsgConnectionClosed);
    EXPECT_EQ(t->IsClosed(), 1);
    EXPECT_EQ(t->GetLastSocketError(), 10054);
    EXPECT_TRUE(Logged("W Socket receive error (10054) WSAECONNRESET (QvkTransport - "));
}

} // namespace
