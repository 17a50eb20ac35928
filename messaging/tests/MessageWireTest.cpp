// Messages on a connection: one send per message, and one message taken per read, with
// whatever follows left for the next read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "MessageTestSupport.h"
#include "messaging/QvkDummyTransport.h"
#include "messaging/StringValue.h"
#include "testing/MemoryTransport.h"

using namespace msgtest;

namespace {

const std::string kReplyA = "<Response><MessageType>GetState</MessageType><ClientId>1</ClientId></Response>";
const std::string kReplyB = "<Response><MessageType>Move</MessageType><ClientId>2</ClientId></Response>";

class ReadFrom : public MessageTest {
protected:
    ScriptedPeer peer;
    ZRef<QvkTransport> transport{new QvkTransport(peer.near, logger.Get())};

    // Reads one message; its ClientId, or the result code as "#n".
    std::string Next()
    {
        auto m = NewMessage(kKindReceiving);
        const int32_t result = m->ReadFrom(transport.Get());
        if (result != kMsgOk)
            return "#" + std::to_string(result);
        std::string id;
        m->GetFieldText("ClientId", id);
        return id;
    }
    // What the transport still holds for the next read, without taking it (the peer has
    // written everything by now).
    std::string Pending()
    {
        char buffer[256];
        int32_t n = 0;
        ::shutdown(peer.far, SHUT_WR);
        return transport->Peek(buffer, sizeof buffer, n) == kTransportOk && n > 0 ? std::string(buffer, size_t(n))
                                                                                  : std::string();
    }
};

TEST_F(ReadFrom, TwoMessagesInOneWriteAreReadOneByOne)
{
    peer.Play({{"abc" + kReplyA + kReplyB}}, false);
    peer.Join();
    EXPECT_EQ(Next(), "1");
    EXPECT_EQ(Pending().substr(0, 10), "<Response>") << "the second message stays queued";
    EXPECT_EQ(Next(), "2");
    EXPECT_EQ(Next(), "#20");
}

TEST_F(ReadFrom, FramingTable)
{
    struct Case {
        const char* what;
        std::vector<Write> script;
        std::string id;
    };
    const std::string bigField(100 * 1024, 'A');
    const std::string big = "<Response><ClientId>9</ClientId><ImageData type='binary'>" + bigField +
                            "</ImageData></Response>";
    const std::vector<Case> cases = {
        {"capitals end tag", {{"<RESPONSE><ClientId>3</ClientId></RESPONSE>"}}, "3"},
        {"small letters end tag", {{"<response><ClientId>4</ClientId></response>"}}, "4"},
        {"request end tag", {{"<Request><ClientId>5</ClientId></Request>"}}, "5"},
        {"split mid tag",
         {{"<Response><Client"}, {"Id>6</ClientId></Res"}, {"ponse>"}},
         "6"},
        {"end tag split with no '>' in the first look",
         {{"<Response><ClientId>7</ClientId>"}, {"</Resp"}, {"onse>"}},
         "7"},
        {"stray bytes before '<' in a look of their own", {{"\r\n  "}, {"<Response><ClientId>8</ClientId></Response>"}}, "8"},
        {"junk holding a zero byte, longer than a look, in the message's write",
         {{std::string("\0junk\x01\x02 before the message", 26) + "<Response><ClientId>10</ClientId></Response>"}},
         "10"},
        {"40 KB of zero bytes, then the message", {{std::string(40000, '\0') + "<Response><ClientId>11</ClientId></Response>"}},
         "11"},
        {"100 KB Base64 field over several looks", {{big}}, "9"},
    };
    for (const Case& c : cases) {
        ScriptedPeer local;
        ZRef<QvkTransport> t(new QvkTransport(local.near, logger.Get()));
        local.Play(c.script, false);
        auto m = NewMessage(kKindReceiving);
        ASSERT_EQ(m->ReadFrom(t.Get()), kMsgOk) << c.what;
        std::string id;
        m->GetFieldText("ClientId", id);
        EXPECT_EQ(id, c.id) << c.what;
        local.Join();
        // With the peer done, a look that shows nothing means nothing was left over.
        ::shutdown(local.far, SHUT_WR);
        char probe[16];
        int32_t left = -1;
        EXPECT_EQ(t->Peek(probe, sizeof probe, left), kTransportOk) << c.what;
        EXPECT_EQ(left, 0) << c.what << ": nothing left over";
        if (c.id == "9") {
            std::string data;
            m->GetFieldText("ImageData", data);
            EXPECT_EQ(data, bigField);
        }
        t->Close();
    }
}

// Messages one after another, however small, and a long one among them: every message reads,
// and the looks show no byte more than about twice, where looks of a fixed 32 KB would show
// each small message's 32 KB that follow it.
TEST_F(ReadFrom, LooksShowEachByteAboutTwiceInARunOfSmallMessages)
{
    const std::string small = "<Request><A/></Request>";
    const std::string large = "<Response><Data>" + std::string(100 * 1024, 'Q') + "</Data></Response>";
    struct Case {
        const char* what;
        std::string before, after;
    };
    const Case cases[] = {
        {"small messages only", {}, {}},
        {"a long message first", large, {}},
        {"a long message last", {}, large},
    };
    for (const Case& c : cases) {
        std::string stream = c.before;
        constexpr int kSmall = 20000;
        for (int i = 0; i < kSmall; ++i)
            stream += small;
        stream += c.after;
        ZRef<fixture::MemoryTransport> t(new fixture::MemoryTransport(stream));
        const int messages = kSmall + (c.before.empty() ? 0 : 1) + (c.after.empty() ? 0 : 1);
        for (int i = 0; i < messages; ++i) {
            auto m = NewMessage(kKindReceiving);
            ASSERT_EQ(m->ReadFrom(t.Get()), kMsgOk) << c.what << " #" << i;
        }
        auto m = NewMessage(kKindReceiving);
        EXPECT_EQ(m->ReadFrom(t.Get()), kMsgConnectionClosed) << c.what;
        EXPECT_LE(t->shown, 2 * stream.size()) << c.what;
    }
}

TEST_F(ReadFrom, MalformedMessageGives22AndTheNextOneStillReads)
{
    peer.Play({{"<Response><A>1</B></Response>" + kReplyB}}, true);
    EXPECT_EQ(Next(), "#22");
    EXPECT_EQ(Next(), "2");
}

TEST_F(ReadFrom, PeerCloseMidMessageGives20)
{
    peer.Play({{"<Response><ClientId>1</Cli"}}, true);
    EXPECT_EQ(Next(), "#20");
}

TEST_F(ReadFrom, GetMarksTheMessageForHttpAndLeavesTheRestQueued)
{
    peer.Play({{"GET /<Request><ClientId>3</ClientId></Request> HTTP/1.1\r\n\r\n"}}, false);
    auto m = NewMessage(kKindReceiving);
    ASSERT_EQ(m->ReadFrom(transport.Get()), kMsgOk);
    EXPECT_TRUE(m->GetHttpFlag());
    peer.Join();
    EXPECT_EQ(Pending(), " HTTP/1.1\r\n\r\n");

    ScriptedPeer lower;
    ZRef<QvkTransport> t(new QvkTransport(lower.near, logger.Get()));
    lower.Play({{"get /<Request><ClientId>3</ClientId></Request>"}}, false);
    ASSERT_EQ(m->ReadFrom(t.Get()), kMsgOk);
    EXPECT_FALSE(m->GetHttpFlag());
    t->Close();

    // "GET " split between a look of bytes in front of the message and the next look.
    ScriptedPeer split;
    ZRef<QvkTransport> s(new QvkTransport(split.near, logger.Get()));
    split.Play({{"\r\n0123456789abGET /<Request><ClientId>4</ClientId></Request>"}}, false);
    ASSERT_EQ(m->ReadFrom(s.Get()), kMsgOk);
    EXPECT_TRUE(m->GetHttpFlag());
    s->Close();
}

TEST_F(ReadFrom, MessageOverTheLimitClosesTheTransportWith21)
{
    peer.Play({{"<Response><Data>" + std::string(5000, 'x')}}, false);
    auto m = NewMessage(kKindReceiving);
    m->SetReceiveLimit(4096);
    EXPECT_EQ(m->ReadFrom(transport.Get()), kMsgReceiveFailed);
    EXPECT_EQ(transport->IsClosed(), 1);
    EXPECT_TRUE(Logged("longer than 4096 bytes"));
}

TEST_F(ReadFrom, DummyTransportReadsAsClosed)
{
    ZRef<QvkDummyTransport> dummy(new QvkDummyTransport(logger.Get()));
    EXPECT_EQ(NewMessage(kKindReceiving)->ReadFrom(dummy.Get()), kMsgConnectionClosed);
    EXPECT_EQ(dummy->IsClosed(), 0);
    EXPECT_EQ(dummy->GetLocalAddressText(), "127.0.0.1");
    EXPECT_EQ(dummy->GetPeerAddressText(), "");
    dummy->Close();
    EXPECT_EQ(dummy->IsClosed(), 1);
}

class WriteTo : public MessageTest {
protected:
    ScriptedPeer peer;
    ZRef<QvkTransport> transport{new QvkTransport(peer.near, logger.Get())};
};

TEST_F(WriteTo, PlainFormIsTheTextAndHttpFormHasTheHeader)
{
    auto m = NewMessage(kKindResponse);
    m->BeginElement("Response");
    m->AddField("MessageType", "GetStateX", false);
    m->EndElement("Response");
    const std::string xml = "<Response><MessageType>GetStateX</MessageType></Response>";
    ASSERT_EQ(xml.size(), 57u);
    EXPECT_EQ(m->WriteTo(transport.Get(), false), kMsgOk);
    m->SetHttpFlag(true);
    EXPECT_EQ(m->WriteTo(transport.Get(), false), kMsgOk);
    transport->Close();
    const std::string http = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length:57\r\n\r\n" + xml;
    ASSERT_EQ(http.size(), 119u);
    EXPECT_EQ(peer.ReadAll(), xml + http);
}

TEST_F(WriteTo, TraceWritesTheFirst499Bytes)
{
    auto m = NewMessage();
    m->BeginElement("Request");
    m->AddField("Long", std::string(600, 'z').c_str(), false);
    EXPECT_EQ(m->WriteTo(transport.Get(), true), kMsgOk);
    const std::string expected = "N " + ("<Request><Long>" + std::string(600, 'z')).substr(0, 499) + " (QvkMessage - 671)";
    EXPECT_TRUE(Logged(expected));
    logger->SetLevel(3);
    const size_t before = LogLines().size();
    EXPECT_EQ(m->WriteTo(transport.Get(), true), kMsgOk);
    EXPECT_EQ(LogLines().size(), before);
}

TEST_F(WriteTo, FailuresCloseTheTransport)
{
    auto cleared = NewMessage();
    cleared->Clear();
    EXPECT_EQ(cleared->WriteTo(transport.Get(), false), kMsgTextFailed);
    EXPECT_EQ(transport->IsClosed(), 1);
    EXPECT_TRUE(Logged("E Unknown message (QvkMessage - 655)"));

    auto m = NewMessage();
    m->BeginElement("Request");
    EXPECT_EQ(m->WriteTo(transport.Get(), false), kMsgSendFailed) << "a closed transport";
    EXPECT_TRUE(Logged("E Unknown message (QvkMessage - 681)"));
}

} // namespace
