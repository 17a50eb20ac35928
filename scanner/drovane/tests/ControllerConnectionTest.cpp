// Connection, exchange and events of the control against the fake scanner service.

#include <QCoreApplication>
#include <QTimer>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "scanner/drovane/control/ReplyExchange.h"
#include "scanner/drovane/tests/ControllerFixture.h"

namespace drovanetest {
namespace {

using Replies = fixture::ScannerRule::Replies;

// A loopback port nothing listens on: one the system hands out, closed again at once.
int closedLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    ::close(probe);
    return bound ? ntohs(a.sin_port) : 0;
}

// A Connect to a port nothing listens on: the control's connected flag is set, but it has no
// transport to send on.
void connectWithoutTransport(drovane::CController& control)
{
    const int closedPort = closedLoopbackPort();
    ASSERT_GT(closedPort, 0);
    control.setHost("127.0.0.1");
    control.setPort(closedPort);
    int32_t stat = 0;
    ASSERT_EQ(control.Connect(stat), com::S_FALSE);
}

TEST_F(ControllerTest, ConnectSucceedsAndFailsWithMinus101)
{
    EXPECT_EQ(control->TimeOut(), 300);
    EXPECT_EQ(drovane::CController().TimeOut(), 600000);
    // The control's log passes errors and level-0 lines only until a host raises its level.
    EXPECT_EQ(control->logger()->GetLevel(), 0);
    connect();
    EXPECT_TRUE(control->receiving());

    // A port nothing listens on: take one from the system and close it again.
    const int closedPort = closedLoopbackPort();
    ASSERT_GT(closedPort, 0);

    drovane::CController other;
    other.setHost("127.0.0.1");
    other.setPort(closedPort);
    int32_t stat = 0;
    EXPECT_EQ(other.Connect(stat), com::S_FALSE);
    EXPECT_EQ(stat, -101);
    static_cast<QvkLogger*>(other.logger())->Flush();
    EXPECT_FALSE(fixture::readFile(env.stateDir() / drovane::kControllerLogName).has_value()); // no line

    other.setHost("no-such-host.invalid");
    stat = 0;
    EXPECT_EQ(other.Connect(stat), com::S_FALSE);
    EXPECT_EQ(stat, -101);
    static_cast<QvkLogger*>(other.logger())->Flush();
    const auto text = fixture::readFile(env.stateDir() / drovane::kControllerLogName).value_or("");
    EXPECT_NE(text.find("Unable to resolve host name: no-such-host.invalid"), std::string::npos) << text;
}

TEST_F(ControllerTest, PortIsSigned16Bit)
{
    const struct {
        int32_t written, read;
    } cases[] = {{65535, -1}, {-1, -1}, {40000, 40000 - 65536}, {32767, 32767}, {8080, 8080}};
    for (const auto& c : cases) {
        control->setPort(c.written);
        EXPECT_EQ(control->Port(), c.read) << c.written;
    }
}

TEST_F(ControllerTest, HomeTable)
{
    connect();
    control->setTimeOut(200);
    struct Case {
        Replies replies;
        int16_t wait;
        com::HResult hr;
        int32_t stat;
    };
    const Case cases[] = {
        {Replies::InterimThenFinal, -1, com::S_OK, 0},
        {Replies::FinalOnly, -1, com::S_OK, 0},
        {Replies::None, -1, com::S_FALSE, 55},
        {Replies::InterimOnly, -1, com::S_FALSE, 55},
    };
    for (const auto& c : cases) {
        rule("Home", c.replies);
        int32_t stat = 55;
        // Final only: the reply in hand ends the wait (a second wait would run out: S_FALSE).
        EXPECT_EQ(control->Home(0, c.wait, stat), c.hr) << int(c.replies);
        EXPECT_EQ(stat, c.stat) << int(c.replies);
    }
    EXPECT_EQ(lastRequest(4).field("HomeAutoloader"), "False");
    EXPECT_EQ(drovane::ReplyExchange::instance().pendingCount(control->controlId()), 0u);
    EXPECT_EQ(drovane::ReplyExchange::instance().storedCount(), 0u);

    // Not waited: S_OK at once, status untouched, the final reply as an originated event.
    rule("Home", Replies::InterimThenFinal);
    QSignalSpy home(control.get(), &drovane::CController::HomeReceived);
    int32_t stat = 55;
    EXPECT_EQ(control->Home(-1, 1, stat), com::S_OK);
    EXPECT_EQ(stat, 55);
    ASSERT_TRUE(home.wait(5000));
    EXPECT_EQ(home.at(0).at(0).toBool(), true);
    EXPECT_EQ(home.at(0).at(1).toInt(), 0);
    EXPECT_EQ(lastRequest(5).field("HomeAutoloader"), "True");
    QTest::qWait(50);
    EXPECT_EQ(home.count(), 1); // the interim reply raised nothing
}

TEST_F(ControllerTest, MoveSendsStageTextsAndReportsItsStat)
{
    connect();
    rule("Move", Replies::InterimThenFinal, "<Stat>3</Stat>");
    QSignalSpy moved(control.get(), &drovane::CController::MoveReceived);
    int32_t stat = 55;
    // 1 is no VARIANT_TRUE: sent without waiting, the status set to 0.
    EXPECT_EQ(control->Move(0.1f, 2.0f, 1, stat), com::S_OK);
    EXPECT_EQ(stat, 0);
    auto request = lastRequest(1);
    EXPECT_EQ(request.field("X"), "0.100000");
    EXPECT_EQ(request.field("Y"), "2.000000");
    // Its final reply comes as the event of this control's own request; the interim one raises nothing.
    ASSERT_TRUE(moved.wait(5000));
    QTest::qWait(50);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_TRUE(moved.at(0).at(0).toBool());
    EXPECT_EQ(moved.at(0).at(1).toInt(), 3);

    stat = 55;
    EXPECT_EQ(control->Move(-3, 12.5f, -1, stat), com::S_OK);
    EXPECT_EQ(stat, 3);
    request = lastRequest(2);
    EXPECT_EQ(request.field("X"), "-3.000000");
    EXPECT_EQ(request.field("Y"), "12.500000");

    rule("Move", Replies::InterimThenFinal, "<Note>no status</Note>");
    stat = 55;
    EXPECT_EQ(control->Move(1, 1, -1, stat), com::S_FALSE);
    EXPECT_EQ(stat, 55);
}

TEST_F(ControllerTest, MoveWithoutATransportLogsItAndSendsNothing)
{
    ASSERT_NO_FATAL_FAILURE(connectWithoutTransport(*control));
    int32_t stat = 55;
    EXPECT_EQ(control->Move(1, 2, -1, stat), com::S_FALSE);
    EXPECT_EQ(stat, 55);
    const std::string text = log();
    EXPECT_NE(text.find("m_transport not valid"), std::string::npos) << text;
    EXPECT_NE(text.find("CIMove"), std::string::npos) << text;
}

TEST_F(ControllerTest, CommandsWithoutATransportStillDrawTheirClientIds)
{
    // The connected flag is set, no transport was made: each command makes and registers its
    // request before it finds nothing to send on, so the ClientIds run on as if it had gone out.
    ASSERT_NO_FATAL_FAILURE(connectWithoutTransport(*control));
    int32_t stat = 0;
    control->seedClientIds(1);
    stat = 55;
    EXPECT_EQ(control->Home(-1, -1, stat), com::S_FALSE);
    EXPECT_EQ(control->Move(1, 2, 0, stat), com::S_FALSE);
    EXPECT_EQ(control->MCMove(1, 2, stat), com::S_FALSE);
    EXPECT_EQ(stat, 55);

    drovane::CController fresh;
    fresh.seedClientIds(1);
    for (int i = 0; i < 3; ++i)
        fresh.nextClientId();
    const int32_t fourth = fresh.nextClientId();
    connect();
    rule("StopScan", Replies::InterimThenFinal);
    ASSERT_EQ(control->Stop(stat), com::S_OK);
    EXPECT_EQ(lastRequest(1).clientId, std::to_string(fourth));

    const std::string text = log();
    // Only Move names the missing transport; nothing was sent, so no send failed.
    const size_t first = text.find("m_transport not valid");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("m_transport not valid", first + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("SendTo failure"), std::string::npos) << text;
}

TEST_F(ControllerTest, GenericCommandWithoutATransportStillDrawsItsClientId)
{
    // As any command: the request is made, given its ClientId and registered before the
    // missing transport is found; nothing goes out, so no send failed.
    ASSERT_NO_FATAL_FAILURE(connectWithoutTransport(*control));
    int32_t stat = 0;
    control->seedClientIds(1);
    stat = 55;
    QString xml = "old";
    EXPECT_EQ(control->SendGenericCommand("<MessageType>Ping</MessageType><ClientId/>", -1, stat, xml), com::S_FALSE);
    EXPECT_EQ(stat, 55);
    EXPECT_TRUE(xml.isNull());

    drovane::CController fresh;
    fresh.seedClientIds(1);
    fresh.nextClientId();
    const int32_t second = fresh.nextClientId();
    connect();
    rule("StopScan", Replies::InterimThenFinal);
    ASSERT_EQ(control->Stop(stat), com::S_OK);
    EXPECT_EQ(lastRequest(1).clientId, std::to_string(second));
    EXPECT_EQ(log().find("SendTo failure"), std::string::npos) << log();
}

TEST_F(ControllerTest, LateRepliesBecomeNotOriginatedEvents)
{
    connect();
    control->setTimeOut(100);
    rule("Home", Replies::FinalOnly, "<Stat>4</Stat>", 400);
    QSignalSpy home(control.get(), &drovane::CController::HomeReceived);
    int32_t stat = 55;
    EXPECT_EQ(control->Home(0, -1, stat), com::S_FALSE);
    EXPECT_EQ(stat, 55);
    ASSERT_TRUE(home.wait(5000));
    EXPECT_EQ(home.at(0).at(0).toBool(), false);
    EXPECT_EQ(home.at(0).at(1).toInt(), 4);

    rule("MCMove", Replies::FinalOnly, "<Stat>0</Stat>", 400);
    QSignalSpy generic(control.get(), &drovane::CController::GenericMessageReceived);
    EXPECT_EQ(control->MCMove(1.5f, 2.0f, stat), com::S_FALSE);
    ASSERT_TRUE(generic.wait(5000));
    EXPECT_EQ(generic.at(0).at(0).toBool(), false);
    EXPECT_EQ(generic.at(0).at(1).toString(), "MCMove");
    EXPECT_TRUE(generic.at(0).at(3).toString().startsWith("<Response><MessageType>MCMove</MessageType>"));
    const auto request = lastRequest(2);
    EXPECT_EQ(request.field("MX"), "1.500000");
    EXPECT_EQ(request.field("MY"), "2.000000");

    ASSERT_TRUE(push("MacroFocus", "<Stat>2</Stat><Note>a &amp; b &lt; c</Note>"));
    ASSERT_TRUE(generic.wait(5000));
    EXPECT_EQ(generic.at(1).at(1).toString(), "MacroFocus");
    EXPECT_EQ(generic.at(1).at(2).toInt(), 2);
    EXPECT_EQ(generic.at(1).at(3).toString(),
              "<Response><MessageType>MacroFocus</MessageType><Stat>2</Stat><Note>a &amp; b &lt; c</Note></Response>");
}

TEST_F(ControllerTest, PeerCloseRaisesOneDisconnect)
{
    connect();
    QSignalSpy disconnected(control.get(), &drovane::CController::DisconnectReceived);
    service.stop();
    ASSERT_TRUE(disconnected.wait(5000));
    QTest::qWait(50);
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_EQ(control->Disconnect(), com::S_OK);
    EXPECT_FALSE(control->receiving());
}

TEST_F(ControllerTest, CommandsBeforeConnectSendNothing)
{
    int32_t stat = 12;
    EXPECT_EQ(control->Stop(stat), com::S_FALSE);
    EXPECT_EQ(stat, 12);
    int32_t mx = 1, my = 2, mw = 3, mh = 4;
    float x = 1, y = 2, w = 3, h = 4;
    EXPECT_EQ(control->FindTissue(mx, my, mw, mh, x, y, w, h, stat), com::S_FALSE);
    EXPECT_EQ(stat, 12);
    EXPECT_EQ(control->Disconnect(), com::S_OK);
}

TEST_F(ControllerTest, FindTissueWithoutReplyGivesMinus101)
{
    connect();
    rule("FindTissue", Replies::None);
    int32_t stat = 12, mx = 1, my = 2, mw = 3, mh = 4;
    float x = 1, y = 2, w = 3, h = 4;
    EXPECT_EQ(control->FindTissue(mx, my, mw, mh, x, y, w, h, stat), com::S_FALSE);
    EXPECT_EQ(stat, -101);
    EXPECT_EQ(mx, 1);

    rule("FindTissue", Replies::InterimThenFinal, "<Stat>0</Stat><MX>12px</MX><MY>5</MY><W>1.5e2</W>");
    EXPECT_EQ(control->FindTissue(mx, my, mw, mh, x, y, w, h, stat), com::S_OK);
    EXPECT_EQ(stat, 0);
    EXPECT_EQ(mx, 12);
    EXPECT_EQ(my, 5);
    EXPECT_EQ(mw, 3); // missing: kept
    EXPECT_FLOAT_EQ(w, 150.0f);

    rule("FindTissue", Replies::InterimThenFinal, "<Stat>7</Stat><MX>99</MX>");
    EXPECT_EQ(control->FindTissue(mx, my, mw, mh, x, y, w, h, stat), com::S_OK);
    EXPECT_EQ(stat, 7);
    EXPECT_EQ(mx, 12);

    rule("FindTissue", Replies::InterimThenFinal, "<Note>no status</Note>");
    EXPECT_EQ(control->FindTissue(mx, my, mw, mh, x, y, w, h, stat), com::S_FALSE);
    EXPECT_EQ(stat, -101);
}

TEST_F(ControllerTest, MessagesThatComeWhileACommandWaitsAreRaisedInOrderAfterItReturns)
{
    connect();
    control->setTimeOut(5000);
    rule("StopScan", Replies::InterimThenFinal, "<Stat>0</Stat>", 400);
    bool returned = false;
    std::vector<std::pair<std::string, bool>> raised; // what, and whether Stop had returned
    QObject::connect(control.get(), &drovane::CController::LCDUpdateReceived,
                     [&] { raised.emplace_back("LCDUpdate", returned); });
    QObject::connect(control.get(), &drovane::CController::HomeReceived,
                     [&] { raised.emplace_back("Home", returned); });
    // While Stop waits for its reply, the service sends two status messages of its own.
    QTimer::singleShot(100, [&] {
        service.push(0, "LCDUpdate", "<Stat>0</Stat><Line1>Busy</Line1>");
        service.push(0, "Home", "<Stat>0</Stat>");
    });
    int32_t stat = 5;
    EXPECT_EQ(control->Stop(stat), com::S_OK);
    returned = true;
    EXPECT_TRUE(raised.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return raised.size() == 2; }, 5000));
    EXPECT_EQ(raised[0], (std::pair<std::string, bool>{"LCDUpdate", true}));
    EXPECT_EQ(raised[1], (std::pair<std::string, bool>{"Home", true}));
}

TEST_F(ControllerTest, StopSendsStopScanAndReadsStat)
{
    connect();
    rule("StopScan", Replies::InterimThenFinal, "<Stat>-3</Stat>");
    int32_t stat = 12;
    EXPECT_EQ(control->Stop(stat), com::S_OK);
    EXPECT_EQ(stat, -3);
    const auto request = lastRequest(1);
    EXPECT_EQ(request.messageType, "StopScan");
    ASSERT_EQ(request.fields.size(), 3u);
    EXPECT_EQ(request.fields[2].first, "SessionId");
    EXPECT_EQ(request.fields[2].second, "");
}

TEST_F(ControllerTest, DestroyingAConnectedControlEndsItsThread)
{
    connect();
    // The receive thread is blocked reading; closing the transport wakes it, so the join in
    // the destructor returns (a thread left blocked would hang the test here).
    control->setTimeOut(-1);
    control.reset();
    EXPECT_EQ(service.connectionCount(), 1);
}

TEST_F(ControllerTest, SecondConnectReplacesTheFirst)
{
    connect();
    int32_t stat = 5;
    ASSERT_EQ(control->Connect(stat), com::S_OK);
    ASSERT_TRUE(service.waitForConnections(2, 5000));
    rule("StopScan", Replies::InterimThenFinal);
    EXPECT_EQ(control->Stop(stat), com::S_OK);
    EXPECT_TRUE(service.waitForRequests(1, 1, 5000));
    EXPECT_TRUE(service.requests(0).empty());
}

} // namespace
} // namespace drovanetest

namespace drovanetest {
namespace {

TEST_F(ControllerTest, ARepliedEventForADestroyedControlIsDropped)
{
    connect();
    rule("Home", Replies::FinalOnly);
    int32_t stat = 0;
    ASSERT_EQ(control->Home(0, 0, stat), com::S_OK);
    // The connection is read in order: once the waited Stop has its reply, the Home reply has
    // been read and posted. The control goes before its events run.
    rule("StopScan", Replies::InterimThenFinal);
    ASSERT_EQ(control->Stop(stat), com::S_OK);
    control.reset();
    QCoreApplication::processEvents();
    SUCCEED();
}

TEST_F(ControllerTest, DrawsAFramedBoxWithItsName)
{
    control->resize(101, 51);
    const QImage picture = control->grab().toImage();
    ASSERT_EQ(picture.size(), QSize(101, 51));
    EXPECT_LT(qGray(picture.pixel(0, 25)), 100);
    EXPECT_LT(qGray(picture.pixel(100, 25)), 100);
    int dark = 0;
    for (int y = 10; y < 30; ++y)
        for (int x = 20; x < 80; ++x)
            dark += qGray(picture.pixel(x, y)) < 128;
    EXPECT_GT(dark, 10); // the text "Controller" around the middle
}

} // namespace
} // namespace drovanetest

namespace drovanetest {
namespace {

TEST_F(ControllerTest, AFailedSendWithdrawsItsRegistrationAndIsLogged)
{
    connect();
    QSignalSpy disconnected(control.get(), &drovane::CController::DisconnectReceived);
    service.stop();
    ASSERT_TRUE(disconnected.wait(5000));
    // The first writes after the peer's close may still go out; the reset then fails a send.
    int32_t stat = 12;
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->Home(0, 0, stat) == com::S_FALSE; }, 5000));
    auto& exchange = drovane::ReplyExchange::instance();
    const size_t pending = exchange.pendingCount(control->controlId());
    EXPECT_EQ(control->Home(0, 0, stat), com::S_FALSE);
    EXPECT_EQ(control->Stop(stat), com::S_FALSE);
    EXPECT_EQ(stat, 12);
    EXPECT_EQ(exchange.pendingCount(control->controlId()), pending);
    const uint64_t id = control->controlId();
    control.reset();
    EXPECT_EQ(exchange.pendingCount(id), 0u);
    control = std::make_unique<drovane::CController>();
    const std::string text = log();
    EXPECT_NE(text.find("SendTo failure (CIStop - 66)"), std::string::npos) << text;
    EXPECT_NE(text.find("SendTo failure (CIHome - 72)"), std::string::npos) << text;
}

TEST_F(ControllerTest, DisconnectEndsTheConnectionAndCommandsFail)
{
    connect();
    QSignalSpy disconnected(control.get(), &drovane::CController::DisconnectReceived);
    EXPECT_EQ(control->Disconnect(), com::S_OK);
    EXPECT_FALSE(control->receiving());
    int32_t stat = 12;
    EXPECT_EQ(control->Stop(stat), com::S_FALSE);
    EXPECT_EQ(stat, 12);
    EXPECT_EQ(control->Disconnect(), com::S_OK);
    // A read that the close ended reports the connection's end, once at most (a thread that
    // had not begun its read ends silently).
    QCoreApplication::processEvents();
    EXPECT_LE(disconnected.count(), 1);
}

} // namespace
} // namespace drovanetest

namespace drovanetest {
namespace {

TEST_F(ControllerTest, RepliesMatchByClientIdAndTypeInAnyCase)
{
    connect();
    control->setTimeOut(200);
    fixture::ScannerRule upper;
    upper.messageType = "StopScan";
    upper.finalFields = "<Stat>5</Stat>";
    upper.wrongCaseType = true;
    service.setRule(upper);
    int32_t stat = 0;
    EXPECT_EQ(control->Stop(stat), com::S_OK);
    EXPECT_EQ(stat, 5);

    // A reply under another ClientId is nobody's: the command runs out, the reply is an event.
    fixture::ScannerRule other;
    other.messageType = "Home";
    other.finalFields = "<Stat>0</Stat>";
    other.wrongClientId = true;
    other.replies = Replies::FinalOnly;
    service.setRule(other);
    QSignalSpy home(control.get(), &drovane::CController::HomeReceived);
    stat = 9;
    EXPECT_EQ(control->Home(0, -1, stat), com::S_FALSE);
    EXPECT_EQ(stat, 9);
    ASSERT_TRUE(home.count() == 1 || home.wait(5000));
    EXPECT_FALSE(home.at(0).at(0).toBool());
}

} // namespace
} // namespace drovanetest
