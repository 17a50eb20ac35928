// The server factory with its handler table, the message dispatcher and the session.
#include <gtest/gtest.h>

#include <thread>

#include <future>

#include "MessageTestSupport.h"
#include "messaging/QvkDummyTransport.h"
#include "messaging/QvkMessageDispatcher.h"
#include "messaging/QvkServerFactory.h"
#include "messaging/QvkSession.h"

using namespace msgtest;

namespace {

// Counts its destructions.
class Counted : public ZRefCounted {
public:
    explicit Counted(int* destroyed) : fDestroyed(destroyed) {}
    ~Counted() override { ++*fDestroyed; }

private:
    int* fDestroyed;
};

class CountedMessage : public QvkMessage {
public:
    CountedMessage(int* destroyed, const char* id) : QvkMessage(nullptr), fDestroyed(destroyed)
    {
        BeginElement("Request");
        AddField("ClientId", id, false);
    }
    ~CountedMessage() override { ++*fDestroyed; }

private:
    int* fDestroyed;
};

std::string IdOf(const ZRef<iMessage>& message)
{
    std::string id;
    if (message)
        message->GetFieldText("ClientId", id);
    return id;
}

class Factory : public MessageTest {
protected:
    ZRef<QvkServerFactory> factory{new QvkServerFactory(logger.Get())};
};

int32_t HandlerA(void*, iMessage*) { return 1; }
int32_t HandlerB(void*, iMessage*) { return 2; }

TEST_F(Factory, FindHandlerUpperCasesTheTypeAndFindsOnlyUpperCaseNames)
{
    void* contextA = reinterpret_cast<void*>(0xA);
    void* contextB = reinterpret_cast<void*>(0xB);
    EXPECT_EQ(factory->RegisterHandler("GetState", HandlerA, contextA), 1);
    EXPECT_EQ(factory->RegisterHandler("GETSTATE", HandlerA, contextA), 1);
    EXPECT_EQ(factory->RegisterHandler("GETSTATE", HandlerB, contextB), 1) << "the second registration replaces";

    ZRef<iMessage> message(factory->CreateMessage(kKindResponse));
    const char* text = "<Response><MessageType>getState</MessageType></Response>";
    message->ParseText(text, int32_t(strlen(text)));
    QvkMessageHandler handler = nullptr;
    void* context = nullptr;
    EXPECT_EQ(factory->FindHandler(message.Get(), handler, context), 1);
    EXPECT_EQ(handler, &HandlerB);
    EXPECT_EQ(context, contextB);

    ZRef<QvkServerFactory> other(new QvkServerFactory(nullptr));
    other->RegisterHandler("GetState", HandlerA, contextA);
    handler = nullptr;
    EXPECT_EQ(other->FindHandler(message.Get(), handler, context), 6);
    EXPECT_EQ(handler, nullptr);
    EXPECT_EQ(other->FindHandler(nullptr, handler, context), 11);

    ZRef<iMessage> untyped(factory->CreateMessage(kKindRequest));
    EXPECT_EQ(factory->FindHandler(untyped.Get(), handler, context), 6);
    factory->RegisterHandler("", HandlerA, contextA);
    EXPECT_EQ(factory->FindHandler(untyped.Get(), handler, context), 1) << "no type: the empty name";
}

TEST_F(Factory, CreatesTheRealObjectsWithNoHolders)
{
    ZRef<iSocketTransport> dummy(factory->CreateTransport(iTransport::kNoSocket));
    EXPECT_NE(dynamic_cast<QvkDummyTransport*>(dummy.Get()), nullptr);
    ScriptedPeer peer;
    iSocketTransport* raw = factory->CreateTransport(peer.near);
    ASSERT_NE(dynamic_cast<QvkTransport*>(raw), nullptr);
    EXPECT_EQ(raw->GetRefCount(), 0);
    ZRef<iSocketTransport> held(raw);
    held->Close();

    int destroyed = 0;
    iMessage* message = factory->CreateMessage(5);
    EXPECT_EQ(message->GetRefCount(), 0);
    EXPECT_EQ(static_cast<QvkMessage*>(message)->GetKind(), 5);
    { ZRef<iMessage> one(message); }
    iSession* session = factory->CreateSession();
    EXPECT_EQ(session->GetRefCount(), 0);
    {
        ZRef<iSession> one(session);
        one->SetNamedObject("x", ZRef<ZRefCounted>(new Counted(&destroyed)));
    }
    EXPECT_EQ(destroyed, 1) << "the session and what it held are gone with the one reference";
    for (ZRefCounted* object : std::initializer_list<ZRefCounted*>{
             factory->CreateIndirectSession(), factory->CreateMessageDispatcher(), factory->CreateImage(),
             factory->CreateVirtualBuffer(), factory->CreateHeapBuffer(), factory->CreateManagedBuffer(),
             factory->CreateXMLNode()}) {
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetRefCount(), 0);
        ZRef<ZRefCounted> one(object);
    }
    ZRef<iXMLNode> node(factory->CreateXMLNode());
    EXPECT_TRUE(node->IsLeaf());
}

TEST_F(Factory, AFailedCreationGivesNullAndOneLogLine)
{
    const auto before = LogLines().size();
    factory->FailNextCreation(QvkServerFactory::Failure::NoMemory);
    EXPECT_EQ(factory->CreateHeapBuffer(), nullptr);
    factory->FailNextCreation(QvkServerFactory::Failure::ConstructorThrows);
    EXPECT_EQ(factory->CreateHeapBuffer(), nullptr);
    factory->FailNextCreation(QvkServerFactory::Failure::NoMemory);
    EXPECT_EQ(factory->CreateMessage(kKindRequest), nullptr);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), before + 3);
    EXPECT_EQ(lines[before], "E Unknown message (QvkServerFactory - 229)");
    EXPECT_EQ(lines[before + 1], "E Unknown message (QvkServerFactory - 237)");
    EXPECT_EQ(lines[before + 2], "E Unknown message (QvkServerFactory - 59)");
    ZRef<iMemoryBuffer> next(factory->CreateHeapBuffer());
    EXPECT_TRUE(next) << "only the next creation fails";

    // Another thread's creation (a receive thread's) leaves the failure to the thread that
    // asked for it.
    factory->FailNextCreation(QvkServerFactory::Failure::NoMemory);
    ZRef<iMemoryBuffer> elsewhere;
    std::thread([&] { elsewhere = factory->CreateHeapBuffer(); }).join();
    EXPECT_TRUE(elsewhere);
    EXPECT_EQ(factory->CreateHeapBuffer(), nullptr);
}

class Dispatcher : public MessageTest {
protected:
    ZRef<QvkMessageDispatcher> dispatcher{new QvkMessageDispatcher(logger.Get())};
    int destroyed = 0;
    ZRef<iMessage> Message(const char* id) { return ZRef<iMessage>(new CountedMessage(&destroyed, id)); }
    // Waits until `count` receivers wait on `name` (they are then inside the wait).
    bool WaitForReceivers(const char* name, int count)
    {
        for (int i = 0; i < 5000; ++i) {
            if (dispatcher->WaitingReceivers(name) == count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

TEST_F(Dispatcher, PostedMessagesAreReceivedInOrderWithoutBlocking)
{
    EXPECT_EQ(dispatcher->Register("a"), kDispatchOk);
    EXPECT_EQ(dispatcher->Register("A"), kDispatchOk);
    ZRef<iMessage> first = Message("1");
    EXPECT_EQ(dispatcher->Post("a", first), kDispatchOk);
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(dispatcher->Post("a", Message("2")), kDispatchOk);
    EXPECT_EQ(dispatcher->Post("A", Message("3")), kDispatchOk);
    ZRef<iMessage> got = Message("old");
    EXPECT_EQ(dispatcher->Receive("a", got), kDispatchOk);
    EXPECT_EQ(IdOf(got), "1");
    EXPECT_EQ(destroyed, 1) << "the message the caller held before was released";
    EXPECT_EQ(dispatcher->Receive("a", got), kDispatchOk);
    EXPECT_EQ(IdOf(got), "2");
    EXPECT_EQ(dispatcher->Receive("A", got), kDispatchOk);
    EXPECT_EQ(IdOf(got), "3") << "a and A are two queues";
}

TEST_F(Dispatcher, UnregisteredNamesGive6AndTakeNoReference)
{
    ZRef<iMessage> message = Message("1");
    ZRef<iMessage> got;
    EXPECT_EQ(dispatcher->Post("none", message), kDispatchNotRegistered);
    EXPECT_EQ(message->GetRefCount(), 1);
    EXPECT_EQ(dispatcher->Receive("none", got), kDispatchNotRegistered);
    EXPECT_FALSE(got);
    EXPECT_EQ(dispatcher->Unregister("none"), kDispatchNotRegistered);
    dispatcher->Register("");
    EXPECT_EQ(dispatcher->Post("", message), kDispatchOk) << "the empty name is a name";
    EXPECT_EQ(dispatcher->Unregister(""), kDispatchOk);
    EXPECT_EQ(dispatcher->Unregister(""), kDispatchNotRegistered);
    EXPECT_EQ(dispatcher->Post("", message), kDispatchNotRegistered);
    EXPECT_EQ(message->GetRefCount(), 2) << "the entry queued before stays";
    dispatcher.Reset();
    EXPECT_EQ(message->GetRefCount(), 1) << "released once with the dispatcher";
}

TEST_F(Dispatcher, OnePostWakesOneOfTwoReceiversAndTheOtherWaitsOn)
{
    dispatcher->Register("q");
    auto receive = [&] {
        ZRef<iMessage> got;
        const int32_t result = dispatcher->Receive("q", got);
        return result == kDispatchOk ? IdOf(got) : "#" + std::to_string(result);
    };
    auto first = std::async(std::launch::async, receive);
    auto second = std::async(std::launch::async, receive);
    ASSERT_TRUE(WaitForReceivers("q", 2));
    dispatcher->Post("q", Message("7"));
    ASSERT_TRUE(WaitForReceivers("q", 1)) << "one receiver went back to waiting";
    // The receiver that took the message has left the wait, but may not have returned yet.
    auto ready = [](std::future<std::string>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    for (int i = 0; i < 10000 && !ready(first) && !ready(second); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool firstDone = ready(first);
    if (!firstDone && !ready(second)) {
        dispatcher->Unregister("q"); // the receivers end, and so does the test
        FAIL() << "no receiver returned";
    }
    auto& done = firstDone ? first : second;
    auto& waiting = firstDone ? second : first;
    EXPECT_EQ(done.get(), "7");
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    dispatcher->Post("q", Message("8"));
    EXPECT_EQ(waiting.get(), "8");
}

TEST_F(Dispatcher, UnregisterWakesAWaitingReceiverWith6)
{
    dispatcher->Register("q");
    auto waiting = std::async(std::launch::async, [&] {
        ZRef<iMessage> got;
        return dispatcher->Receive("q", got);
    });
    ASSERT_TRUE(WaitForReceivers("q", 1));
    EXPECT_EQ(dispatcher->Unregister("q"), kDispatchOk);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), kDispatchNotRegistered);
}

TEST_F(Dispatcher, ReRegistrationWaitsForTheNextPostThenGivesTheOldestAndASecondRegisterKeepsTheFirst)
{
    dispatcher->Register("q");
    dispatcher->Post("q", Message("old"));
    dispatcher->Unregister("q");
    dispatcher->Register("q");
    auto waiting = std::async(std::launch::async, [&] {
        ZRef<iMessage> got;
        dispatcher->Receive("q", got);
        return IdOf(got);
    });
    ASSERT_TRUE(WaitForReceivers("q", 1));
    EXPECT_EQ(dispatcher->Register("q"), kDispatchOk);
    EXPECT_EQ(dispatcher->WaitingReceivers("q"), 1) << "the waiter still waits on the kept event";
    dispatcher->Post("q", Message("new"));
    EXPECT_EQ(waiting.get(), "old");
    ZRef<iMessage> got;
    EXPECT_EQ(dispatcher->Receive("q", got), kDispatchOk);
    EXPECT_EQ(IdOf(got), "new");
}

class Session : public MessageTest {
protected:
    ZRef<QvkSession> session{new QvkSession(logger.Get())};
};

TEST_F(Session, NamedObjectsInByteOrderAndReleasedOnce)
{
    int destroyed = 0;
    for (const char* key : {"B", "a", "A"})
        session->SetNamedObject(key, ZRef<ZRefCounted>(new Counted(&destroyed)));
    session->SetNamedObject("B", ZRef<ZRefCounted>(new Counted(&destroyed)));
    EXPECT_EQ(destroyed, 1) << "the replaced object lost the table's reference";
    std::string key, order;
    ZRef<ZRefCounted> object;
    for (int32_t r = session->GetFirstNamedObject(key, object); r == 1; r = session->GetNextNamedObject(key, object))
        order += key;
    EXPECT_EQ(order, "ABa");
    EXPECT_EQ(session->GetNextNamedObject(key, object), 36);
    EXPECT_FALSE(session->GetNamedObject("missing"));
    order.clear();
    for (int32_t r = session->GetFirstNamedObject(key, object); r == 1; r = session->GetNextNamedObject(key, object))
        order += key + (object ? "+" : "-");
    EXPECT_EQ(order, "A+B+a+missing-") << "asking for a key enters it";
    object.Reset();
    session->RemoveNamedObject("a");
    EXPECT_EQ(destroyed, 2);
    session.Reset();
    EXPECT_EQ(destroyed, 4) << "each held object released once";
}

TEST_F(Session, TransportAndClosedState)
{
    EXPECT_TRUE(session->IsClosed()) << "no transport";
    ZRef<iTransport> transport(new QvkDummyTransport(logger.Get()));
    session->SetTransport(transport);
    EXPECT_EQ(transport->GetRefCount(), 2);
    session->SetTransport(transport);
    EXPECT_EQ(transport->GetRefCount(), 2) << "setting the held transport keeps its count";
    EXPECT_TRUE(session->IsTransportClosed() == false);
    EXPECT_FALSE(session->IsClosed()) << "an open transport, asked again";
    session->IncrementActive();
    transport->Close();
    session->DecrementActive();
    EXPECT_TRUE(Logged("(decr)Transport closed"));
    std::string id;
    session->GetId(id);
    EXPECT_TRUE(Logged("(incr)Session:" + id + " Active count: 1"));
    EXPECT_TRUE(Logged("(decr)Session:" + id + " Active count: 0"));
    ZRef<iTransport> out;
    session->GetTransport(out);
    EXPECT_EQ(out, transport);
}

TEST_F(Session, PropertiesEntriesAndFlags)
{
    session->SetText1("abcdef");
    std::string text;
    session->GetText1(text);
    session->SetText1(text.c_str() + 3);
    session->GetText1(text);
    EXPECT_EQ(text, "def");
    int32_t number = 0;
    session->SetNumber(-4);
    session->GetNumber(number);
    EXPECT_EQ(number, -4);
    std::string a, b, c, d;
    EXPECT_EQ(session->GetFirstEntry(a, b, number, c, d), 36);
    EXPECT_EQ(session->GetNextEntry(a, b, number, c, d), 36);
    session->setFlag2(true);
    EXPECT_FALSE(session->getFlag());
    EXPECT_TRUE(session->getFlag2());
    EXPECT_EQ(session->ReservedB(1, 2, 3), 1);

    ZRef<QvkIndirectSession> indirect(new QvkIndirectSession);
    indirect->SetSession(session.Get());
    indirect->SetSession(session.Get());
    EXPECT_EQ(session->GetRefCount(), 2);
    EXPECT_EQ(indirect->GetSession(), session.Get());
}

} // namespace
