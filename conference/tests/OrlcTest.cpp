// The conference client control against the fake conference server: by ProgID and
// late-bound as the main program uses it, and directly where a test looks at its state.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/socket.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include "conference/tolvane/control/COrlc.h"
#include "conference/tolvane/xml/OrlLog.h"
#include "messaging/QvkLogger.h"
#include "platform/Module.h"
#include "platform/Registry.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/DispatchTable.h"
#include "testing/FakeConferenceServer.h"
#include "testing/QtApp.h"
#include "testing/ServedDuringCall.h"
#include "testing/TempEnv.h"

namespace {

using com::InvokeKind;
using fixture::FakeConferenceServer;
using tolvane::COrlc;

// Gives a test its own environment, the Qt application and a running fake server. Controls made
// inside a test body are destroyed before the server member, so the server outlives their
// connections.
class OrlcFixture : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        ASSERT_TRUE(server.ok());
    }
    // Flushes before reading, since lines may not have reached the file yet, and returns the whole
    // file. A missing file reads as empty text.
    std::string log()
    {
        orl::log().Flush();
        std::ifstream in(env.stateDir() / "ORL_Client.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Polls the log while Qt's event loop runs, so the control can go on handling its socket
    // meanwhile. It searches the whole file: a line from an earlier step of the same test
    // satisfies it too, and tests that care use count instead.
    bool logHas(const std::string& text, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return log().find(text) != std::string::npos; }, ms);
    }
    // Moves on by one character after a match, so overlapping matches count as well: "aa" occurs
    // twice in "aaa".
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // Connects a directly made control and waits for the server to see it.
    int connect(COrlc& orlc)
    {
        // Taken before Connect, so that a rise in the count shows that the server has noticed this
        // connection and not an earlier one. The last entry is then the new client.
        const size_t before = server.clients().size();
        // Starts at -1 so that an output left unset can be told from 0 for failure and 1 for
        // success.
        int32_t pVal = -1;
        EXPECT_EQ(orlc.Connect("127.0.0.1", server.port(), pVal), com::S_OK);
        EXPECT_EQ(pVal, 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.clients().size() > before; }, 5000));
        return server.clients().back();
    }
    // Connects with small socket buffers on both sides and the server not reading, so that a
    // large message is taken only in part and the rest waits in the control's queue.
    int connectStalled(COrlc& orlc)
    {
        server.setReceiveBuffer(2048);
        const int id = connect(orlc);
        const int small = 4096;
        EXPECT_EQ(::setsockopt(orlc.socketHandle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        // Stalling starts after the connection stands, because connect waits for the server to
        // notice the client.
        server.stallReading(true);
        return id;
    }
    // Waits for at least n messages of the type in the server's record, counted from its start. A
    // test that sends the same type repeatedly has to pass the running total.
    bool waitForType(const std::string& type, size_t n = 1)
    {
        return QTest::qWaitFor([&] { return server.messagesOfType(type).size() >= n; }, 5000);
    }

    FakeConferenceServer server;
};

// Goes the main program's way: load the module, have it register itself, create the control by its
// ProgID and use it through late-bound calls. Signals and properties are reached through the
// QObject behind the dispatch pointer.
class OrlcByProgId : public OrlcFixture {
protected:
    void SetUp() override
    {
        OrlcFixture::SetUp();
        ASSERT_TRUE(module.load(TOLVANE_MODULE)) << module.errorText();
        auto registerServer = module.function<com::RegisterServerFn>(com::kDllRegisterServer);
        ASSERT_NE(registerServer, nullptr);
        // Registration has to come before createInstance, which finds the class for the ProgID
        // through what is registered here.
        ASSERT_EQ(registerServer(), com::S_OK);
        ASSERT_EQ(com::createInstance("Tolvane.Orlc", orlc), com::S_OK) << com::errorText().toStdString();
        object = dynamic_cast<QObject*>(orlc.get());
        ASSERT_NE(object, nullptr);
    }
    void TearDown() override
    {
        // The control does not count references but its owner deletes it: the last reference
        // goes first, so that no release reaches a deleted object.
        orlc = nullptr;
        delete object;
    }
    // The arguments go in by reference, so an output parameter is read back from the same vector
    // element after the call, as in args[2] for Connect.
    com::Result<QVariant> call(com::DispId id, std::vector<QVariant>& args, InvokeKind kind = InvokeKind::Method)
    {
        return com::invoke(*orlc, id, kind, args);
    }

    // Declared ahead of the pointer, so it is destroyed after it and the control's code is still
    // loaded when the pointer goes.
    platform::Module module;
    com::DispatchPtr orlc;
    QObject* object = nullptr;
};

TEST_F(OrlcByProgId, ConnectReportsConnectedTwiceAndRefusesASecondConnect)
{
    // The test has no compile-time type for the loaded object, so the signal is named by its text
    // signature.
    QSignalSpy status(object, SIGNAL(ConnStatusChanged(int)));
    std::vector<QVariant> args{QString("127.0.0.1"), int(server.port()), 0};
    auto r = call(COrlc::kConnect, args);
    ASSERT_EQ(r.hr, com::S_OK);
    EXPECT_EQ(args[2].toInt(), 1);
    // One status 3 is raised inside Connect itself, before it returns. The second needs the event
    // loop, so it can be seen after waiting and not here.
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).toInt(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.count() == 2; }, 5000));
    EXPECT_EQ(status.at(1).at(0).toInt(), 3);
    std::vector<QVariant> none;
    EXPECT_EQ(call(COrlc::kConnectionStatus, none, InvokeKind::PropertyGet).value.toInt(), 3);

    // The 7 is a marker: a Connect on a standing connection fails and must leave the output
    // argument as the caller had it.
    std::vector<QVariant> again{QString("127.0.0.1"), int(server.port()), 7};
    EXPECT_EQ(call(COrlc::kConnect, again).hr, com::E_FAIL);
    EXPECT_EQ(again[2].toInt(), 7);

    EXPECT_EQ(call(COrlc::kDisconnect, none).hr, com::S_OK);
    EXPECT_EQ(status.last().at(0).toInt(), 0);
    EXPECT_EQ(call(COrlc::kConnectionStatus, none, InvokeKind::PropertyGet).value.toInt(), 0);
    EXPECT_EQ(orlc->dispatchTable().problems(), "");
}

// Checks what registering writes below the class key and that unregistering removes the key
// itself, not just some values in it.
TEST_F(OrlcByProgId, TheModuleRegistersAnInsertableControl)
{
    const std::string c = std::string("CLSID\\") + tolvane::kOrlcClsid;
    const auto value = [](const std::string& key) {
        // A key or value that is absent reads as a visible word, so a failed comparison prints
        // something more telling than an empty string.
        return platform::Registry::getString(platform::RegRoot::ClassesRoot, key, "").value_or("<missing>");
    };
    const std::string path = value(c + "\\InprocServer32");
    EXPECT_EQ(std::filesystem::path(path), std::filesystem::path(TOLVANE_MODULE).lexically_normal());
    for (const char* key : {"Programmable", "Control", "Insertable"})
        EXPECT_TRUE(platform::Registry::keyExists(platform::RegRoot::ClassesRoot, c + "\\" + key)) << key;
    EXPECT_EQ(value(c + "\\ToolboxBitmap32"), path + ", 102");
    EXPECT_EQ(value(c + "\\MiscStatus"), "0");
    EXPECT_EQ(value(c + "\\MiscStatus\\1"), "131473");
    EXPECT_EQ(value(c), "Orlc Class");

    auto unregisterServer = module.function<com::RegisterServerFn>(com::kDllUnregisterServer);
    ASSERT_NE(unregisterServer, nullptr);
    ASSERT_EQ(unregisterServer(), com::S_OK);
    EXPECT_FALSE(platform::Registry::keyExists(platform::RegRoot::ClassesRoot, c));
}

// The extent counts 2540 to the inch, so 5080 is two inches and at 96 dpi gives 192 pixels.
// Changing the width alone resizes the widget at once and leaves its height.
TEST_F(OrlcByProgId, TheExtentIsTwoInchesSquareAndSizesTheWidget)
{
    auto* widget = qobject_cast<QWidget*>(object);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(object->property("_cx").toUInt(), 5080u);
    EXPECT_EQ(object->property("_cy").toUInt(), 5080u);
    EXPECT_EQ(widget->size(), QSize(2 * widget->logicalDpiX(), 2 * widget->logicalDpiY()));
    ASSERT_TRUE(object->setProperty("_cx", 1270u));
    // 1270 is half an inch, and half pixels round up: 96 dpi gives 48, 97 dpi gives 49.
    EXPECT_EQ(widget->width(), (widget->logicalDpiX() + 1) / 2);
    EXPECT_EQ(widget->height(), 2 * widget->logicalDpiY());
}

TEST_F(OrlcByProgId, APortWithoutListenerOrOutOfRangeGivesZero)
{
    // A port is found by starting a server and letting it go out of scope, which leaves a port
    // number that nobody listens on.
    uint16_t closedPort = 0;
    {
        FakeConferenceServer gone;
        closedPort = gone.port();
    }
    QSignalSpy status(object, SIGNAL(ConnStatusChanged(int)));
    std::vector<QVariant> args{QString("127.0.0.1"), int(closedPort), -1};
    // A failed attempt is still S_OK; the caller learns of it through the output value 0 and the
    // status event 0. 10061 in the log is the Winsock number for a refused connection.
    ASSERT_EQ(call(COrlc::kConnect, args).hr, com::S_OK);
    EXPECT_EQ(args[2].toInt(), 0);
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).toInt(), 0);
    EXPECT_TRUE(logHas("Connect Failed. Err num = 10061"));

    // Cut to 16 bits this number would be the live server's port: 5000 plus 65536 is 70536, which
    // truncates to 5000. The control must refuse it, and the server must see no client.
    std::vector<QVariant> wide{QString("127.0.0.1"), int(server.port()) + 65536, -1};
    ASSERT_EQ(call(COrlc::kConnect, wide).hr, com::S_OK);
    EXPECT_EQ(wide[2].toInt(), 0);
    EXPECT_EQ(server.clients().size(), 0u);
    std::vector<QVariant> none;
    EXPECT_EQ(call(COrlc::kConnectionStatus, none, InvokeKind::PropertyGet).value.toInt(), 0);
}

TEST_F(OrlcByProgId, KeepAliveGoesOutWhenIdle)
{
    ASSERT_TRUE(object->setProperty("KeepAliveInterval", 200));
    std::vector<QVariant> args{QString("127.0.0.1"), int(server.port()), 0};
    ASSERT_EQ(call(COrlc::kConnect, args).hr, com::S_OK);
    ASSERT_TRUE(waitForType("Keep Connection Alive"));
    const auto alive = server.messagesOfType("Keep Connection Alive").at(0);
    // 109 bytes means the sender is still -1, as no message has given the control an id. With the
    // id 7 the text would be one byte shorter.
    EXPECT_EQ(alive.text.size(), 109u);
    // The answer counts as traffic; the next one follows it, with the id the answer gave.
    ASSERT_TRUE(waitForType("Keep Connection Alive", 2));
    EXPECT_NE(server.messagesOfType("Keep Connection Alive").at(1).text.find("<From Id=\"7\"/>"), std::string::npos);
}

// A message too long for the seven digits of its Length is refused and the caller told so;
// the connection stays up and is still kept alive.
TEST_F(OrlcFixture, ARefusedMessageIsToldAndTheKeepAliveGoesOn)
{
    COrlc orlc;
    QSignalSpy status(&orlc, &COrlc::ConnStatusChanged);
    const int id = connect(orlc);
    // Both status events of the connect are awaited first, so the later count of 2 proves that
    // refusing a message raised none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.count() == 2; }, 60000)); // Connect and its notice
    // Ten million characters of content alone exceed 9,999,999, the largest number seven digits
    // can hold.
    const QString tooLong = "<Data><Blob>" + QString(10'000'000, 'x') + "</Blob></Data>";
    const std::function<com::HResult()> refused[] = {
        [&] { return orlc.SendORLMsg("Update Conference Attribute", tooLong); },
        [&] {
            QString type = "unset", data = "unset";
            const com::HResult hr = orlc.SendReceiveOrlMsg("Update Conference Attribute", tooLong, type, data, 5000);
            EXPECT_EQ(type, "unset");
            EXPECT_EQ(data, "unset");
            return hr;
        },
    };
    for (size_t i = 0; i < std::size(refused); ++i) {
        // Clears the error text left by the round before; otherwise the second call could pass on
        // the first one's message.
        com::clearErrorInfo();
        EXPECT_EQ(refused[i](), com::E_FAIL) << i;
        EXPECT_EQ(com::errorText(), "Message not sent: it cannot be framed.") << i;
        // A refused message must leave nothing in the queue, or its bytes would go out ahead of
        // the next one.
        EXPECT_EQ(orlc.queuedBytes(), 0u) << i;
        EXPECT_EQ(orlc.ConnectionStatus(), 3) << i;
    }
    EXPECT_EQ(status.count(), 2);
    EXPECT_TRUE(logHas("Message not sent: it cannot be framed."));
    // Nothing has gone out since the connect, so only the timer can send a keep-alive now.
    orlc.setKeepAliveInterval(300);
    EXPECT_TRUE(server.bytesFrom(id).empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.messagesOfType("Keep Connection Alive").size() >= 2; }, 60000));
    EXPECT_EQ(server.messagesOfType("Update Conference Attribute").size(), 0u);
    EXPECT_EQ(orlc.ConnectionStatus(), 3);
}

// The extent goes through the bag as unsigned numbers, tested up to the largest 32-bit value. A
// width of 2540 is one inch, so the loaded widget is as wide as the screen's dots per inch.
TEST_F(OrlcFixture, TheExtentIsSavedAndLoadedAsTwoProperties)
{
    COrlc saved;
    saved.setExtentWidth(2540);
    saved.setExtentHeight(4294967295u);
    QVariantMap bag;
    ASSERT_EQ(saved.saveProperties(bag), com::S_OK);
    EXPECT_EQ(bag.keys(), QStringList({"_cx", "_cy"}));
    EXPECT_EQ(bag.value("_cx").toUInt(), 2540u);
    EXPECT_EQ(bag.value("_cy").toUInt(), 4294967295u);

    COrlc loaded;
    ASSERT_EQ(loaded.loadProperties(bag), com::S_OK);
    EXPECT_EQ(loaded.extentWidth(), 2540u);
    EXPECT_EQ(loaded.extentHeight(), 4294967295u);
    EXPECT_EQ(loaded.width(), loaded.logicalDpiX());

    // A missing property keeps its extent; a value that is no unsigned 32-bit number changes
    // nothing.
    ASSERT_EQ(loaded.loadProperties({{"_cy", 1000u}}), com::S_OK);
    EXPECT_EQ(loaded.extentWidth(), 2540u);
    EXPECT_EQ(loaded.extentHeight(), 1000u);
    for (const QVariant& bad : {QVariant(-1), QVariant(qlonglong(4294967296)), QVariant("wide")}) {
        // The load takes effect whole or not at all: the valid 10 for the width comes with a bad
        // height, and neither may be applied.
        EXPECT_EQ(loaded.loadProperties({{"_cx", 10u}, {"_cy", bad}}), com::E_INVALIDARG) << bad.toString().toStdString();
        EXPECT_EQ(loaded.extentWidth(), 2540u);
        EXPECT_EQ(loaded.extentHeight(), 1000u);
    }
}

// Four messages go out 300 ms apart against an interval of 3000 ms. If the timer ran on from the
// connect regardless of traffic, a keep-alive could fall among them.
TEST_F(OrlcFixture, TrafficPostponesTheKeepAlive)
{
    // Messages a tenth of the interval apart; a loaded machine may stretch a gap, and only
    // while none reached the interval must no keep-alive have gone out.
    constexpr int kIntervalMs = 3000;
    COrlc orlc;
    orlc.setKeepAliveInterval(kIntervalMs);
    connect(orlc);
    QElapsedTimer gap;
    gap.start();
    qint64 longestGap = 0;
    for (int i = 0; i < 4; ++i) {
        orlc.SendORLMsg("Update Conference Attribute", "<Data/>");
        // restart returns the time since the last start and begins anew, so the longest pause
        // between two sends is recorded even on a slow machine.
        longestGap = std::max(longestGap, gap.restart());
        QTest::qWait(kIntervalMs / 10);
    }
    EXPECT_TRUE(waitForType("Update Conference Attribute", 4));
    longestGap = std::max(longestGap, gap.elapsed());
    // On a machine that paused for the whole interval a keep-alive would be right, so its absence
    // is checked only when no pause was that long.
    if (longestGap < kIntervalMs) {
        EXPECT_EQ(server.messagesOfType("Keep Connection Alive").size(), 0u);
    }
    EXPECT_TRUE(waitForType("Keep Connection Alive"));
}

// The id the first message gave stays the control's own, also on a later connection whose
// messages name another, and goes out as the sender of what it sends.
TEST_F(OrlcFixture, TheOwnIdFirstLearntHoldsAcrossANewConnection)
{
    COrlc orlc;
    QSignalSpy received(&orlc, &COrlc::OrlMsgRecieved);
    int id = connect(orlc);
    // The control takes its own id from the addressee of a message it receives, here 7; the
    // sender's 0 plays no part.
    server.sendRaw(id, FakeConferenceServer::frame("Add Participant", 0, 7, "<Data><Name>Z</Name></Data>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000));
    EXPECT_EQ(orlc.ownId(), 7);
    ASSERT_EQ(orlc.Disconnect(), com::S_OK);

    id = connect(orlc);
    EXPECT_EQ(orlc.ownId(), 7);
    // This message is addressed to 9. It is still raised as an event, but the id learnt first
    // stays and is the one sent as From afterwards.
    server.sendRaw(id, FakeConferenceServer::frame("Add Participant", 0, 9, "<Data><Name>Y</Name></Data>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 2; }, 5000));
    EXPECT_EQ(orlc.ownId(), 7);
    ASSERT_EQ(orlc.SendORLMsg("Update Conference Attribute", "<Data><Name>X</Name></Data>"), com::S_OK);
    ASSERT_TRUE(waitForType("Update Conference Attribute"));
    EXPECT_NE(server.messagesOfType("Update Conference Attribute").at(0).text.find("<From Id=\"7\"/>"),
              std::string::npos);
}

// The first two pieces end inside the head, at 10 and 25 bytes, so the length can't be read yet
// and the bytes have to be held. Waiting on heldBytes between sends keeps the pieces from being
// merged into one read.
TEST_F(OrlcFixture, AHeaderInThreePiecesIsHeldThenDispatched)
{
    COrlc orlc;
    QSignalSpy received(&orlc, &COrlc::OrlMsgRecieved);
    const int id = connect(orlc);
    const std::string text = FakeConferenceServer::frame("Add Participant", 0, 7, "<Data><Name>Z</Name></Data>");
    server.sendRaw(id, text.substr(0, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return orlc.heldBytes() == 10; }, 5000));
    server.sendRaw(id, text.substr(10, 15));
    ASSERT_TRUE(QTest::qWaitFor([&] { return orlc.heldBytes() == 25; }, 5000));
    server.sendRaw(id, text.substr(25));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000));
    EXPECT_EQ(received.at(0).at(0).toString(), "Add Participant");
    // The event passes on the Data element with its tags, and frame had wrapped the given data in
    // one, hence the doubled tag.
    EXPECT_EQ(received.at(0).at(1).toString(), "<Data><Data><Name>Z</Name></Data></Data>");
    EXPECT_EQ(orlc.ownId(), 7);
    // Two reads came up short of a head, but the waiting is logged once for the message.
    EXPECT_EQ(count(log(), "Waiting for length."), 1u);
}

// After a length that can't be right there is no known place where the next message begins, so the
// connection is closed. The well-formed message sent right behind must not be raised, and held
// bytes are dropped.
TEST_F(OrlcFixture, ABadLengthClosesTheConnection)
{
    const std::string good = FakeConferenceServer::frame("Add Participant", 0, 7, "<Data/>");
    // The second text is well-formed XML with a usable Length, but blanks and another attribute
    // put it at offset 27 instead of 13. It is refused like the others.
    std::string zero = good, late = "<ORL_Message    xmlns=\"\"   Length=\"0000100\" Type=\"x\"/>", below = good,
                shorter = good;
    zero.replace(22, 7, "0000000");
    below.replace(22, 7, "0000029");
    char digits[16];
    std::snprintf(digits, sizeof digits, "%07d", int(good.size()) - 5);
    shorter.replace(22, 7, digits);
    for (const std::string& bytes : {zero, late, below, shorter}) {
        COrlc orlc;
        QSignalSpy status(&orlc, &COrlc::ConnStatusChanged);
        QSignalSpy received(&orlc, &COrlc::OrlMsgRecieved);
        const int id = connect(orlc);
        server.sendRaw(id, bytes + good);
        ASSERT_TRUE(QTest::qWaitFor([&] { return orlc.ConnectionStatus() == 0; }, 5000)) << bytes;
        EXPECT_EQ(status.last().at(0).toInt(), 0);
        EXPECT_EQ(received.count(), 0) << bytes;
        EXPECT_EQ(orlc.heldBytes(), 0u);
    }
    EXPECT_TRUE(logHas("Invalid Length. Closing connection. -1"));
    EXPECT_TRUE(logHas("Error Reading Message."));
}

TEST_F(OrlcFixture, PartialSendsReachThePeerOnceAndNothingStaleIsResent)
{
    COrlc orlc;
    int id = connectStalled(orlc);
    const QString data = "<Data><Blob>" + QString(200000, 'x') + "</Blob></Data>";
    orlc.SendORLMsg("Update Conference Attribute", data);
    EXPECT_GT(orlc.queuedBytes(), 0u);
    // Kept to compare with the size of the message: the sent text being larger than this shows
    // that the socket took a first part and the queue held the rest.
    const size_t queued = orlc.queuedBytes();
    server.stallReading(false);
    ASSERT_TRUE(waitForType("Update Conference Attribute")) << orlc.ConnectionStatus() << " " << orlc.queuedBytes() << " "
                                                            << server.bytesFrom(id).size() << log();
    EXPECT_EQ(orlc.queuedBytes(), 0u);
    const std::string sent = server.messagesOfType("Update Conference Attribute").at(0).text;
    EXPECT_GT(sent.size(), queued);
    EXPECT_EQ(server.bytesFrom(id), sent); // every byte once, in order

    server.stallReading(true);
    // The second round breaks the connection in the middle of a message. Its remainder makes no
    // sense to a new connection, so the queue must be empty afterwards.
    orlc.SendORLMsg("Update Conference Attribute", data);
    ASSERT_GT(orlc.queuedBytes(), 0u);
    server.closeClient(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return orlc.ConnectionStatus() == 0; }, 5000));
    server.stallReading(false);
    EXPECT_EQ(orlc.queuedBytes(), 0u);
    id = connect(orlc);
    orlc.SendORLMsg("New Participant", "<Data><Name>A</Name></Data>");
    ASSERT_TRUE(waitForType("New Participant"));
    // The server saw nothing on the new connection but this message. A single leftover byte of the
    // broken one would make the comparison fail.
    EXPECT_EQ(server.bytesFrom(id), FakeConferenceServer::frame("New Participant", -1, 0, "<Data><Name>A</Name></Data>"));
}

TEST_F(OrlcFixture, WholeQueuedMessagesOutliveTheConnectionAndGoFirstOnTheNext)
{
    const std::string note = "<Data><Name>A</Name></Data>";
    const std::string noteFrame = FakeConferenceServer::frame("New Participant", -1, 0, note);
    {
        // Accepted before any connection: it waits for one.
        COrlc orlc;
        // Sending without a connection succeeds, because the message is queued whole; S_OK here
        // means accepted, not delivered.
        EXPECT_EQ(orlc.SendORLMsg("New Participant", QString::fromStdString(note)), com::S_OK);
        EXPECT_EQ(orlc.queuedBytes(), noteFrame.size());
        const int id = connect(orlc);
        ASSERT_TRUE(waitForType("New Participant"));
        EXPECT_EQ(server.bytesFrom(id), noteFrame);
        EXPECT_EQ(orlc.queuedBytes(), 0u);
    }
    {
        // Behind a message the socket took in part: that one's rest goes with the connection,
        // the whole one stays.
        COrlc orlc;
        const int first = connectStalled(orlc);
        orlc.SendORLMsg("Update Conference Attribute", "<Data><Blob>" + QString(200000, 'x') + "</Blob></Data>");
        ASSERT_GT(orlc.queuedBytes(), 0u);
        orlc.SendORLMsg("New Participant", QString::fromStdString(note));
        server.closeClient(first);
        ASSERT_TRUE(QTest::qWaitFor([&] { return orlc.ConnectionStatus() == 0; }, 5000));
        server.stallReading(false);
        // The size equals one framed note, so the rest of the large message is gone and the note
        // behind it is untouched.
        EXPECT_EQ(orlc.queuedBytes(), noteFrame.size());
        const int next = connect(orlc);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.bytesFrom(next).size() >= noteFrame.size(); }, 5000));
        EXPECT_EQ(server.bytesFrom(next), noteFrame);
    }
}

// A reset must be told from a bad read: one status event, one line of its own in the log, and
// neither of the lines that other failures write.
TEST_F(OrlcFixture, AResetIsReportedOnceWithItsOwnLine)
{
    COrlc orlc;
    connect(orlc);
    QTest::qWait(50); // the connect notice is handled
    QSignalSpy status(&orlc, &COrlc::ConnStatusChanged);
    server.resetOnNextRequest();
    orlc.SendORLMsg("List Conferences", "<Data/>");
    ASSERT_TRUE(QTest::qWaitFor([&] { return orlc.ConnectionStatus() == 0; }, 5000));
    // Goes on for a moment after the status has changed, so that a second report, if there were
    // one, would be counted.
    QTest::qWait(100);
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).toInt(), 0);
    EXPECT_TRUE(logHas("Connection was reset.\n"));
    // The log is the process's: what this connection's end wrote follows the request.
    std::string text = log();
    // Looks at the log from the last such request on. If the request is not found, rfind gives the
    // largest number, and the minimum turns that into an empty text where substr would otherwise
    // throw.
    text = text.substr(std::min(text.size(), text.rfind("Type=\"List Conferences\"")));
    EXPECT_EQ(count(text, "Status changed. Disconnected."), 1u) << text;
    EXPECT_EQ(text.find("Error Reading Message."), std::string::npos);
    EXPECT_EQ(text.find("Recv Err."), std::string::npos);
}

TEST_F(OrlcFixture, ARequestGoesBehindTheRestOfAQueuedMessage)
{
    COrlc orlc;
    const int id = connectStalled(orlc);
    orlc.SendORLMsg("Update Conference Attribute", "<Data><Blob>" + QString(200000, 'x') + "</Blob></Data>");
    ASSERT_GT(orlc.queuedBytes(), 0u);
    server.stallReading(false);
    QString type = "unset", data = "unset";
    // The large message has been begun on the wire, so its remainder has to go out before the
    // request. A request put in between would land inside the other message's body and break the
    // framing for the server.
    orlc.SendReceiveOrlMsg("List Conferences", "<Data/>", type, data, 5000);
    EXPECT_EQ(type, "List Conferences Response");
    EXPECT_EQ(orlc.queuedBytes(), 0u);
    ASSERT_TRUE(waitForType("List Conferences"));
    const auto updates = server.messagesOfType("Update Conference Attribute");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(server.bytesFrom(id), updates[0].text + server.messagesOfType("List Conferences").at(0).text);
    // A request, and the rest it sent first, are sent without a line: only the queue's sends
    // write one, and neither message went out whole from there.
    EXPECT_EQ(count(log(), "Message sent."), 0u) << log();
}

// Shows which queued bytes may delay a request: the remainder of a begun message must go first,
// while a message of which nothing was sent waits until the request is out.
TEST_F(OrlcFixture, AWholeQueuedMessageGoesAfterTheRequest)
{
    COrlc orlc;
    const int id = connectStalled(orlc);
    // The first message is taken in part; the second, queued behind it, not at all.
    orlc.SendORLMsg("Update Conference Attribute", "<Data><Blob>" + QString(200000, 'x') + "</Blob></Data>");
    orlc.SendORLMsg("Delete Conference Attribute", "<Data><Blob>y</Blob></Data>");
    server.stallReading(false);
    QString type = "unset", data = "unset";
    orlc.SendReceiveOrlMsg("List Conferences", "<Data/>", type, data, 5000);
    EXPECT_EQ(type, "List Conferences Response");
    // Only the rest of the begun message went before the request; the whole one follows it.
    ASSERT_TRUE(waitForType("Delete Conference Attribute"));
    const auto update = server.messagesOfType("Update Conference Attribute");
    const auto request = server.messagesOfType("List Conferences");
    const auto later = server.messagesOfType("Delete Conference Attribute");
    ASSERT_EQ(update.size(), 1u);
    ASSERT_EQ(request.size(), 1u);
    ASSERT_EQ(later.size(), 1u);
    const std::string bytes = server.bytesFrom(id);
    // The sizes adding up shows that no byte was sent twice or lost; the three positions below
    // then fix the order as update, request, delete.
    EXPECT_EQ(bytes.size(), update[0].text.size() + request[0].text.size() + later[0].text.size());
    EXPECT_EQ(bytes.find(update[0].text), 0u);
    EXPECT_EQ(bytes.find(request[0].text), update[0].text.size());
    EXPECT_EQ(bytes.find(later[0].text), update[0].text.size() + request[0].text.size());
    EXPECT_EQ(orlc.queuedBytes(), 0u);
}

TEST_F(OrlcFixture, RequestAndReply)
{
    COrlc orlc;
    QSignalSpy received(&orlc, &COrlc::OrlMsgRecieved);
    connect(orlc);
    QString type = "unset", data = "unset";
    // The call blocks until the reply is there and fills both outputs. Its success is judged by
    // the type and data, and the reply's addressee gives the control its id 7.
    orlc.SendReceiveOrlMsg("New Participant", "<Data><Name>A</Name></Data>", type, data, 5000);
    EXPECT_EQ(type, "New Participant Response");
    EXPECT_EQ(data, "<Data><Status><Value>0</Value><Description>OK</Description></Status></Data>");
    EXPECT_EQ(orlc.ownId(), 7);

    // A keep-alive answer and an unsolicited message come first.
    server.sendBeforeNextReply("Keep Connection Alive Response", "");
    type = data = "unset";
    orlc.SendReceiveOrlMsg("List Conferences", "<Data/>", type, data, 5000);
    EXPECT_EQ(type, "List Conferences Response");
    // A message that is neither reply nor keep-alive answer is held during the exchange and raised
    // later from the event loop, so the host's handler does not run inside its own call.
    server.sendBeforeNextReply("Add Participant", "<Data><Name>B</Name></Data>");
    type = "unset";
    orlc.SendReceiveOrlMsg("List Participants", "<Data/>", type, data, 5000);
    EXPECT_EQ(type, "List Participants Response");
    EXPECT_EQ(received.count(), 0); // not raised inside the exchange
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000));
    EXPECT_EQ(received.at(0).at(0).toString(), "Add Participant");
    EXPECT_EQ(orlc.ConnectionStatus(), 3);

    // No reply in time: outputs unset, connection closed.
    server.holdReplies(true);
    QSignalSpy status(&orlc, &COrlc::ConnStatusChanged);
    type = data = "unset";
    orlc.SendReceiveOrlMsg("List Conferences", "<Data/>", type, data, 300);
    EXPECT_EQ(type, "unset");
    EXPECT_EQ(data, "unset");
    EXPECT_EQ(orlc.ConnectionStatus(), 0);
    ASSERT_GE(status.count(), 1);
    EXPECT_EQ(status.last().at(0).toInt(), 0);
}

// Follows text from Qt strings to code page bytes on the wire and back. The euro sign travels as
// the single byte 80, and a character the code page lacks goes out as a question mark.
TEST_F(OrlcFixture, TextsOutsideAsciiTravelInTheCodePageBothWays)
{
    COrlc orlc;
    QSignalSpy received(&orlc, &COrlc::OrlMsgRecieved);
    const int id = connect(orlc);
    // Long texts are converted many characters at a time: the characters beyond ASCII at
    // places of each step, and in a text too short for one.
    const QString special = QString::fromUtf8("Z\xC3\xBCrich \xE2\x82\xAC \xE6\x97\xA5");
    const std::string specialAnsi = "Z\xFCrich \x80 ?";
    const int places[] = {0, 10, 20, 40, 60, 90};
    for (const int at : places) {
        QString name(100, 'a');
        name.insert(at, special);
        orlc.SendORLMsg("Update Annotations", "<Data><Name>" + name + "</Name></Data>");
    }
    orlc.SendORLMsg("Update Annotations", QString::fromUtf8("<Data>\xC3\xA9</Data>"));
    // One more than the number of places, for the short text sent last.
    ASSERT_TRUE(waitForType("Update Annotations", std::size(places) + 1));
    const std::string wire = server.bytesFrom(id);
    for (const int at : places) {
        std::string name(100, 'a');
        // The same index works for the bytes as for the characters, because what stands in front
        // of it is ASCII at one byte each.
        name.insert(size_t(at), specialAnsi);
        EXPECT_NE(wire.find("<Data><Data><Name>" + name + "</Name></Data></Data>"), std::string::npos) << at;
    }
    EXPECT_NE(wire.find("<Data><Data>\xE9</Data></Data>"), std::string::npos);

    // And from the server, as the event raises them.
    for (const int at : places) {
        std::string name(100, 'b');
        // The third special character is left out on this way: it would arrive as a question mark,
        // and nothing could turn that back.
        name.insert(size_t(at), "Z\xFCrich \x80");
        server.sendBeforeNextReply("Add Participant", "<Data><Name>" + name + "</Name></Data>");
        QString type, data;
        // The request is there to make the server send; the message put before its reply is held
        // and raised as an event later.
        orlc.SendReceiveOrlMsg("List Conferences", "<Data/>", type, data, 5000);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == int(std::size(places)); }, 5000));
    for (size_t i = 0; i < std::size(places); ++i) {
        QString name(100, 'b');
        name.insert(places[i], QString::fromUtf8("Z\xC3\xBCrich \xE2\x82\xAC"));
        EXPECT_EQ(received.at(int(i)).at(1).toString(), "<Data><Data><Name>" + name + "</Name></Data></Data>") << i;
    }
    // The log is the process's: none of these lines may reach the next test's log folder.
    orl::log().Flush();
}

TEST_F(OrlcFixture, TheShownHeadOfALongMessageKeepsNoSecret)
{
    COrlc orlc;
    connect(orlc);
    // Secrets whose values reach past where a long text is cut for masking: a token running on
    // in the text between tags, an attribute with no tag around the cut, and a secret behind a
    // long run of plain text.
    const std::string longToken = "<Data><Authtok>s3cretA" + std::string(20000, 'k') + "</Authtok></Data>";
    const std::string longAttribute = "<Data><Login password=\"s3cretB" + std::string(20000, 'p') + "\"/></Data>";
    const std::string lateSecret = "<Data><Blob>" + std::string(8170, 'x') + "</Blob><Authtok>s3cretC</Authtok><Blob>" +
                                   std::string(20000, 'y') + "</Blob></Data>";
    size_t sent = 0;
    for (const std::string& data : {longToken, longAttribute, lateSecret}) {
        orlc.SendORLMsg("Update Annotations", QString::fromStdString(data));
        // Each message is awaited before the next is sent, so the three log lines are written one
        // by one and can be counted.
        ASSERT_TRUE(waitForType("Update Annotations", ++sent));
    }
    const std::string text = log();
    // The three lines must exist, otherwise the search for secrets below would pass on an empty
    // log.
    EXPECT_EQ(count(text, "Message sent. <ORL_Message"), 3u);
    EXPECT_EQ(count(text, " bytes)"), 1u); // only the last is still long once masked
    // The runs of k and p are the tails of the long secrets. They would show up if a value were
    // masked up to the cut and its remainder written in clear.
    for (const char* secret : {"s3cret", "kkkk", "pppp"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(OrlcFixture, TwoClientsShareAConferenceAndTheLogKeepsNoSecret)
{
    COrlc leader, follower;
    QSignalSpy followerGot(&follower, &COrlc::OrlMsgRecieved);
    connect(leader);
    connect(follower);
    QString type, data;
    // The secret stands in four places: a Password's Value, its text, an Authtok's text and a
    // password attribute. Different endings tell which one leaked.
    const QString secrets = "<Data><Name>L</Name><Password Value=\"s3cretA\">s3cretB</Password><Authtok>s3cretC</Authtok>"
                            "<Login password=\"s3cretD\"/></Data>";
    leader.SendReceiveOrlMsg("New Participant", secrets, type, data, 5000);
    leader.SendReceiveOrlMsg("New Conference", "<Data><Name>C</Name></Data>", type, data, 5000);
    EXPECT_NE(data.indexOf("<Value>0</Value>"), -1);
    follower.SendReceiveOrlMsg("New Participant", "<Data><Name>F</Name></Data>", type, data, 5000);
    follower.SendReceiveOrlMsg("Join Conference", "<Data><Name>C</Name></Data>", type, data, 5000);
    EXPECT_EQ(type, "Join Conference Response");
    leader.SendORLMsg("Update Conference Attribute",
                      "<Data><Attribute_List><Image/></Attribute_List><Path_List><Path>//Image[1]</Path></Path_List></Data>");
    // The follower sent no request for this: the leader's update reaches it through the server and
    // is raised as an event from the loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return followerGot.count() == 1; }, 5000));
    EXPECT_EQ(followerGot.at(0).at(0).toString(), "Update Conference Attribute");
    EXPECT_NE(followerGot.at(0).at(1).toString().indexOf("<Attribute_List><Image/></Attribute_List>"), -1);
    ASSERT_TRUE(logHas("Message Recieved. Update Conference Attribute"));
    // A request writes no line; a queued message does, with its secrets masked.
    EXPECT_EQ(log().find("<Name>L</Name>"), std::string::npos);
    leader.SendORLMsg("Participant Details", secrets);
    ASSERT_TRUE(waitForType("Participant Details"));
    const std::string text = log();
    // Proves that the message was logged at all, with its harmless parts readable, before the
    // missing secrets are taken as a sign of masking.
    EXPECT_NE(text.find("<Name>L</Name>"), std::string::npos);
    for (const char* secret : {"s3cretA", "s3cretB", "s3cretC", "s3cretD"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(OrlcFixture, AReplyOfAnotherTypeComesBackAtOnceAndKeepsTheConnection)
{
    COrlc orlc;
    QSignalSpy received(&orlc, &COrlc::OrlMsgRecieved);
    QSignalSpy status(&orlc, &COrlc::ConnStatusChanged);
    connect(orlc);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.count() == 2; }, 5000)); // Connect and its notice
    // A participant change that comes first is held; the refusal is the reply.
    server.sendBeforeNextReply("Add Participant", "<Data><Name>B</Name></Data>");
    // The answer has neither the expected type nor a success value. It still ends the exchange,
    // and the caller gets its type and data and has to judge them.
    server.answerNextRequestWith("Participant Refused");
    QString type = "unset", data = "unset";
    QElapsedTimer clock;
    clock.start();
    orlc.SendReceiveOrlMsg("New Participant", "<Data><Name>A</Name></Data>", type, data, 10000);
    EXPECT_LT(clock.elapsed(), 10000); // ended by the reply, not by its limit
    EXPECT_EQ(type, "Participant Refused");
    EXPECT_NE(data.indexOf("<Value>-1</Value>"), -1) << data.toStdString();
    EXPECT_EQ(orlc.ConnectionStatus(), 3);
    // The two events are those of the connect, so an unexpected reply raised no loss of
    // connection.
    EXPECT_EQ(status.count(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000));
    EXPECT_EQ(received.at(0).at(0).toString(), "Add Participant");
    // And the connection still serves the next exchange.
    orlc.SendReceiveOrlMsg("List Conferences", "<Data/>", type, data, 5000);
    EXPECT_EQ(type, "List Conferences Response");
}

// A hundred messages come ahead of the reply and 64 are kept, the first of them still first; 36
// are skipped with a log line. The exchange itself succeeds in spite of the flood.
TEST_F(OrlcFixture, MessagesBeforeAReplyAreHeldOnlyUpToABound)
{
    COrlc orlc;
    QSignalSpy received(&orlc, &COrlc::OrlMsgRecieved);
    connect(orlc);
    std::string flood;
    for (int i = 0; i < 100; ++i)
        flood += FakeConferenceServer::frame("Add Participant", 0, 7, "<Data><Name>P" + std::to_string(i) + "</Name></Data>");
    server.sendBeforeNextReplyRaw(flood);
    QString type, data;
    orlc.SendReceiveOrlMsg("List Conferences", "<Data/>", type, data, 5000);
    EXPECT_EQ(type, "List Conferences Response");
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 64; }, 5000));
    // Reaching 64 does not show that the count stops there, so the loop runs on to let a further
    // event appear.
    QTest::qWait(100);
    EXPECT_EQ(received.count(), 64);
    EXPECT_EQ(received.at(0).at(1).toString(), "<Data><Data><Name>P0</Name></Data></Data>");
    EXPECT_TRUE(logHas("Message Skipped. Add Participant"));
}

// A text that doesn't parse costs just that message when the next one can be found behind it. This
// sets it apart from a bad length, which ends the connection.
TEST_F(OrlcFixture, AMessageThatDoesNotParseIsDroppedAndTheConnectionKept)
{
    COrlc orlc;
    QSignalSpy received(&orlc, &COrlc::OrlMsgRecieved);
    const int id = connect(orlc);
    const std::string good = FakeConferenceServer::frame("Add Participant", 0, 7, "<Data/>");
    server.sendRaw(id, FakeConferenceServer::unparsableMessage() + good);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000));
    EXPECT_EQ(received.at(0).at(0).toString(), "Add Participant");
    EXPECT_EQ(orlc.ConnectionStatus(), 3);
    EXPECT_TRUE(logHas("Failed to load"));
    EXPECT_EQ(log().find("Error Reading Message."), std::string::npos);

    // In a request's read too: dropped, and the reply behind it read.
    server.sendBeforeNextReplyRaw(FakeConferenceServer::unparsableMessage());
    QString type = "unset", data;
    orlc.SendReceiveOrlMsg("List Conferences", "<Data/>", type, data, 5000);
    EXPECT_EQ(type, "List Conferences Response");
    EXPECT_EQ(orlc.ConnectionStatus(), 3);
}

TEST_F(OrlcFixture, AMessageBegunBeforeARequestIsFinishedAndRaisedAfterTheReply)
{
    // The notices have read part of a head, or the head and part of the body, when the host
    // starts an exchange; the rest comes before the reply.
    for (const size_t begun : {size_t(10), size_t(100)}) {
        COrlc orlc;
        QSignalSpy received(&orlc, &COrlc::OrlMsgRecieved);
        QSignalSpy status(&orlc, &COrlc::ConnStatusChanged);
        const int id = connect(orlc);
        ASSERT_TRUE(QTest::qWaitFor([&] { return status.count() == 2; }, 5000));
        // The long name makes the body large enough for the cut at 100 bytes to fall well inside
        // the message, while the cut at 10 falls in the head.
        const std::string unasked =
            FakeConferenceServer::frame("Add Participant", 0, 7, "<Data><Name>" + std::string(200, 'B') + "</Name></Data>");
        server.sendRaw(id, unasked.substr(0, begun));
        // The bytes must have been read by the control before the request starts; otherwise the
        // exchange would find the whole message on the socket and the case would not be tested.
        ASSERT_TRUE(QTest::qWaitFor([&] { return orlc.heldBytes() == begun; }, 5000)) << begun;
        server.sendBeforeNextReplyRaw(unasked.substr(begun));
        QString type = "unset", data;
        orlc.SendReceiveOrlMsg("List Conferences", "<Data/>", type, data, 3000);
        EXPECT_EQ(type, "List Conferences Response") << begun;
        EXPECT_EQ(orlc.ConnectionStatus(), 3) << begun;
        EXPECT_EQ(status.count(), 2) << begun;
        // The exchange completed the begun message from the bytes already held, so none may
        // remain; a leftover would be taken for the start of the next head.
        EXPECT_EQ(orlc.heldBytes(), 0u);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000)) << begun;
        EXPECT_EQ(received.at(0).at(0).toString(), "Add Participant");
        EXPECT_NE(received.at(0).at(1).toString().indexOf(QString(200, 'B')), -1);
    }
    EXPECT_EQ(log().find("Invalid Length."), std::string::npos);
}

TEST_F(OrlcFixture, AReplyWhoseLengthIsTooShortEndsTheExchangeAtOnce)
{
    // Short by a byte, by the root's end tag, by nearly a head and by more than one: what
    // follows the frame is the rest of the reply's document, never the start of a message.
    for (const size_t shortBy : {size_t(1), size_t(14), size_t(29), size_t(40)}) {
        COrlc orlc;
        connect(orlc);
        QTest::qWait(50); // the connect notice is handled
        // The server states a length smaller than the reply it sends. 14 bytes is exactly the
        // root's end tag, so in that case the cut falls between two tags.
        server.shortenNextReply(shortBy);
        QSignalSpy status(&orlc, &COrlc::ConnStatusChanged);
        QString type = "unset", data = "unset";
        orlc.SendReceiveOrlMsg("List Conferences", "<Data/>", type, data, 3000);
        // Ended by the length, not by waiting for more until the limit.
        EXPECT_EQ(log().find("Err Num = 10060"), std::string::npos) << shortBy;
        EXPECT_EQ(type, "unset") << shortBy;
        EXPECT_EQ(orlc.ConnectionStatus(), 0) << shortBy;
        // One event here, against two when the socket itself fails, as
        // AFailedExchangeReportsTheLossTwiceWithItsOwnErrorNumber checks.
        ASSERT_EQ(status.count(), 1) << shortBy;
        EXPECT_EQ(status.at(0).at(0).toInt(), 0);
        // The control connects again and its next exchange works.
        connect(orlc);
        orlc.SendReceiveOrlMsg("List Conferences", "<Data/>", type, data, 3000);
        EXPECT_EQ(type, "List Conferences Response") << shortBy;
    }
    EXPECT_TRUE(logHas("Invalid Length. Closing connection. -1"));
    EXPECT_TRUE(logHas("Blocking ReadMessage() failed. Closing connection."));
}

TEST_F(OrlcFixture, AFailedExchangeReportsTheLossTwiceWithItsOwnErrorNumber)
{
    struct Case {
        const char* name;
        std::function<void(FakeConferenceServer&)> misbehave;
        const char* number;
    } cases[] = {
        {"silent", [](FakeConferenceServer& s) { s.holdReplies(true); }, "10060"},
        {"reset", [](FakeConferenceServer& s) { s.resetOnNextRequest(); }, "10054"},
    };
    for (const Case& c : cases) {
        COrlc orlc;
        connect(orlc);
        QTest::qWait(50); // the connect notice is handled
        c.misbehave(server);
        QSignalSpy status(&orlc, &COrlc::ConnStatusChanged);
        QString type = "unset", data = "unset";
        orlc.SendReceiveOrlMsg("List Conferences", "<Data/>", type, data, 500);
        // Undone right after the exchange, so that the next case does not start with a server that
        // keeps its replies back.
        server.holdReplies(false);
        EXPECT_EQ(type, "unset") << c.name;
        EXPECT_EQ(orlc.ConnectionStatus(), 0) << c.name;
        // The loss is raised twice with the value 0, and two log lines carry the error number, one
        // for the receive and one for the blocking read around it. A host has to cope with the
        // repeated event.
        ASSERT_EQ(status.count(), 2) << c.name;
        EXPECT_EQ(status.at(0).at(0).toInt(), 0);
        EXPECT_EQ(status.at(1).at(0).toInt(), 0);
        EXPECT_TRUE(logHas(std::string("Recv Err. Closing connection. Err Num = ") + c.number)) << c.name;
        EXPECT_TRUE(logHas(std::string("Blocking ReadMessage() failed. Closing connection. Err Num = ") + c.number))
            << c.name;
    }
}

// Covers a host that does not answer the connection attempt. Connect blocks its caller up to the
// limit but keeps serving the thread's events, which is also what lets a Disconnect from one of
// them end the wait.
TEST_F(OrlcFixture, AConnectToASilentHostEndsAtItsLimitAndServesEventsMeanwhile)
{
    const uint16_t silent = server.silentPort();
    ASSERT_NE(silent, 0);
    COrlc orlc;
    QSignalSpy status(&orlc, &COrlc::ConnStatusChanged);
    fixture::ServedDuringCall probe;
    int32_t pVal = -1;
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(probe.run([&] { return orlc.Connect("127.0.0.1", silent, pVal); }), com::S_OK);
    const qint64 took = clock.elapsed();
    EXPECT_EQ(pVal, 0);
    // The bounds are uneven on purpose: 300 ms of slack below the limit, and a whole minute above
    // it for a machine under load.
    EXPECT_GE(took, tolvane::kOrlcConnectTimeoutMs - 300);
    EXPECT_LT(took, tolvane::kOrlcConnectTimeoutMs + 60000);
    EXPECT_GE(probe.served(), 2); // the thread's events ran while it waited
    const std::string timedOut = "Connect Failed. Err num = 10060";
    EXPECT_TRUE(logHas(timedOut));
    // Exactly one line, and the same count is checked after the second attempt to show that giving
    // up did not log a time-out.
    EXPECT_EQ(count(log(), timedOut), 1u);
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).toInt(), 0);
    EXPECT_EQ(orlc.ConnectionStatus(), 0);

    // Disconnect, from an event served meanwhile, ends the wait before its limit: the attempt
    // is given up, not timed out.
    bool disconnected = false;
    // The timer fires while Connect below is still waiting, so Disconnect runs nested inside that
    // call. Connect then returns S_OK with the output 0 and no socket left open.
    QTimer::singleShot(200, &orlc, [&] {
        disconnected = true;
        orlc.Disconnect();
    });
    pVal = -1;
    ASSERT_EQ(orlc.Connect("127.0.0.1", silent, pVal), com::S_OK);
    EXPECT_EQ(pVal, 0);
    EXPECT_TRUE(disconnected);
    EXPECT_EQ(count(log(), timedOut), 1u);
    EXPECT_EQ(orlc.ConnectionStatus(), 0);
    EXPECT_EQ(orlc.socketHandle(), -1);
    // And the control connects again afterwards.
    connect(orlc);
    EXPECT_EQ(orlc.ConnectionStatus(), 3);
}

} // namespace
