// The control against a service that goes away, a host that never answers and messages that
// do not parse: every command and every connect ends in its bound, and the control stays
// usable afterwards.
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include <QElapsedTimer>
#include <QTimer>

#include "messaging/tests/RefusedAllocation.h"
#include "scanner/drovane/control/ReplyExchange.h"
#include "scanner/drovane/tests/ControllerFixture.h"
#include "testing/AddressSpace.h"
#include "testing/ScannerFixtures.h"
#include "testing/ServedDuringCall.h"
#include "testing/SilentHost.h"

namespace drovanetest {
namespace {

using Replies = fixture::ScannerRule::Replies;

// Far beyond what any of these tests takes when the control behaves; what they would take
// when it waited for its time to run out instead.
constexpr int32_t kLongTimeOut = 60000;
// Well under kLongTimeOut: a command that ended here did not wait for its time-out.
constexpr qint64 kPromptMs = 10000;

class ControllerFaultsTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        control->setTimeOut(kLongTimeOut);
    }
    // Points `target` at a host that never answers; false when this system cannot make one.
    bool aimAtSilentHost(drovane::CController& target)
    {
        if (!silent)
            silent.emplace();
        if (!silent->ok())
            return false;
        target.setHost("127.0.0.1");
        target.setPort(silent->port());
        return true;
    }
    // A Connect that fails as every failed Connect does, long before `target`'s TimeOut.
    static void connectFailsPromptly(drovane::CController& target)
    {
        QElapsedTimer clock;
        clock.start();
        int32_t stat = 0;
        EXPECT_EQ(target.Connect(stat), com::S_FALSE);
        EXPECT_EQ(stat, -101);
        EXPECT_LT(clock.elapsed(), kPromptMs);
    }
    static constexpr const char* kNoSilentHost = "this system answers connections beyond a full queue";

    std::optional<fixture::SilentHost> silent;
};

TEST_F(ControllerFaultsTest, WaitedCommandsEndAtOnceWhenTheConnectionDrops)
{
    struct Case {
        const char* name;
        int closeAfterReplies; // service-wide, -1 for none
        Replies replies;       // of the waited command
        bool closeAfter;
    };
    const Case cases[] = {
        {"dropped after the interim reply", 1, Replies::InterimThenFinal, false},
        {"closed during the wait, no reply", -1, Replies::None, true},
        {"closed after the interim reply", -1, Replies::InterimOnly, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control = std::make_unique<drovane::CController>();
        control->setTimeOut(kLongTimeOut);
        fixture::ScannerOutput output;
        output.closeAfterReplies = c.closeAfterReplies;
        service.setOutput(output);
        fixture::ScannerRule r;
        r.messageType = "Authenticate";
        r.replies = c.replies;
        r.closeAfter = c.closeAfter;
        r.finalFields = "<Stat>0</Stat><Version>8.2</Version>";
        service.setRule(r);
        connect();
        control->logger()->SetLevel(4); // requests are traced

        QElapsedTimer clock;
        clock.start();
        QString version, error;
        int32_t stat = 77;
        EXPECT_EQ(control->Authenticate("client", version, stat, error), com::S_FALSE);
        EXPECT_EQ(stat, 77);
        // The command after it finds the connection ended and sends nothing.
        com::DispatchPtr state;
        EXPECT_EQ(control->GetState2(-1, 150, 0, 0, state), com::S_FALSE);
        EXPECT_FALSE(state);
        EXPECT_LT(clock.elapsed(), kPromptMs);
        EXPECT_EQ(drovane::ReplyExchange::instance().pendingCount(control->controlId()), 0u);
        const std::string text = log();
        EXPECT_NE(text.find("SendTo failure (CIGetState"), std::string::npos);
        // The request still goes to the transport: traced, and its failed send logged.
        EXPECT_NE(text.find("<MessageType>GetState</MessageType>"), std::string::npos);
        EXPECT_NE(text.find("(QvkMessage - 681)"), std::string::npos);
    }
}

TEST_F(ControllerFaultsTest, AReconnectAfterADroppedConnectionWorks)
{
    fixture::ScannerOutput output;
    output.closeAfterReplies = 1;
    service.setOutput(output);
    connect();
    int32_t stat = 5;
    EXPECT_EQ(control->Stop(stat), com::S_FALSE);
    service.setOutput({});
    ASSERT_EQ(control->Connect(stat), com::S_OK);
    EXPECT_EQ(control->Stop(stat), com::S_OK);
    EXPECT_EQ(stat, 0);
}

TEST_F(ControllerFaultsTest, JunkBeforeTheRepliesOrAResetRightAfterOneLosesNoReply)
{
    control->setTimeOut(3000);
    // Junk longer than the reader's first look, holding a zero byte, before every message.
    fixture::ScannerOutput output;
    output.strayPrefix = std::string("\0\x7f junk before each reply", 25);
    service.setOutput(output);
    connect();
    int32_t stat = 5;
    for (int i = 0; i < 3; ++i) {
        stat = 5;
        EXPECT_EQ(control->Stop(stat), com::S_OK) << i;
        EXPECT_EQ(stat, 0) << i;
    }
    // Replies the service sends just before it resets the connection, in one write: the reset
    // then comes while the first is handled.
    output = {};
    output.repliesInOneWrite = true;
    service.setOutput(output);
    fixture::ScannerRule reset;
    reset.messageType = "StopScan";
    reset.resetAfter = true;
    service.setRule(reset);
    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(control->Connect(stat), com::S_OK) << round;
        stat = 5;
        EXPECT_EQ(control->Stop(stat), com::S_OK) << round;
        EXPECT_EQ(stat, 0) << round;
    }
}

TEST_F(ControllerFaultsTest, TheEndOfAReplacedConnectionIsNotReported)
{
    fixture::ScannerRule closing;
    closing.messageType = "StopScan";
    closing.closeAfter = true;
    service.setRule(closing);
    connect();
    QSignalSpy disconnected(control.get(), &drovane::CController::DisconnectReceived);
    int32_t stat = 5;
    ASSERT_EQ(control->Stop(stat), com::S_OK);
    // The service has ended the first connection and its thread has posted that; the news
    // is still waiting when the control connects again.
    for (int i = 0; i < 500 && !control->connectionEnded(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(control->connectionEnded());
    service.clearRules();
    ASSERT_EQ(control->Connect(stat), com::S_OK);
    ASSERT_TRUE(service.waitForConnections(2, 5000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(disconnected.count(), 0);
    EXPECT_TRUE(control->receiving());
    EXPECT_EQ(control->Stop(stat), com::S_OK);
    // The end of the current one still is, once.
    service.stop();
    ASSERT_TRUE(disconnected.wait(5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(disconnected.count(), 1);
}

TEST_F(ControllerFaultsTest, ConnectToASilentHostEndsWithinTimeOut)
{
    if (!aimAtSilentHost(*control))
        GTEST_SKIP() << kNoSilentHost;
    control->setTimeOut(300);
    connectFailsPromptly(*control);
    EXPECT_FALSE(control->receiving());
    // Commands after it send nothing and fail.
    int32_t stat = 5;
    EXPECT_EQ(control->Stop(stat), com::S_FALSE);
    EXPECT_EQ(stat, 5);
}

TEST_F(ControllerFaultsTest, ADisconnectDuringConnectCallsItOffAndEventsAreServed)
{
    if (!aimAtSilentHost(*control))
        GTEST_SKIP() << kNoSilentHost;
    bool connectingSeen = false;
    // Events are served while Connect waits.
    fixture::ServedDuringCall probe;
    QTimer::singleShot(150, [&] {
        connectingSeen = control->connecting();
        control->Disconnect();
    });
    probe.run([&] { connectFailsPromptly(*control); });
    EXPECT_TRUE(connectingSeen);
    EXPECT_GE(probe.served(), 2);
    EXPECT_FALSE(control->connecting());

    // The control connects normally afterwards.
    connect();
    int32_t stat = 5;
    EXPECT_EQ(control->Stop(stat), com::S_OK);
}

TEST_F(ControllerFaultsTest, AControlEndedWhileItConnectsLeavesItsConnectSafely)
{
    auto* doomed = new drovane::CController;
    if (!aimAtSilentHost(*doomed)) {
        delete doomed;
        GTEST_SKIP() << kNoSilentHost;
    }
    doomed->setTimeOut(kLongTimeOut);
    QTimer::singleShot(100, [&] { delete doomed; });
    connectFailsPromptly(*doomed);
}

// A service that takes a request and never answers: the waiting command serves the thread's
// events, CancelWait ends it at once, and the connection serves the next command.
TEST_F(ControllerFaultsTest, AnUnansweredCommandServesEventsAndCancelWaitEndsIt)
{
    connect();
    rule("GetProperty", Replies::None);
    bool waitingSeen = false;
    fixture::ServedDuringCall probe;
    QTimer::singleShot(150, [&] {
        waitingSeen = control->waiting();
        control->CancelWait();
    });
    QElapsedTimer clock;
    clock.start();
    int32_t stat = 5;
    QString value;
    EXPECT_EQ(probe.run([&] { return control->GetProperty("ZUpperLimit", stat, value); }), com::S_FALSE);
    EXPECT_LT(clock.elapsed(), kPromptMs);
    EXPECT_TRUE(waitingSeen);
    EXPECT_GE(probe.served(), 2);
    EXPECT_FALSE(control->waiting());
    EXPECT_EQ(drovane::ReplyExchange::instance().pendingCount(control->controlId()), 0u);

    rule("GetProperty", Replies::InterimThenFinal, "<Stat>0</Stat><Value>12.5</Value>");
    ASSERT_EQ(control->GetProperty("ZUpperLimit", stat, value), com::S_OK);
    EXPECT_EQ(value, "12.5");

    // A control ended by the events its wait serves leaves the command safely.
    rule("GetProperty", Replies::None);
    drovane::CController* doomed = control.release();
    QTimer::singleShot(100, [&] { delete doomed; });
    clock.restart();
    EXPECT_EQ(doomed->GetProperty("ZUpperLimit", stat, value), com::S_FALSE);
    EXPECT_LT(clock.elapsed(), kPromptMs);
}

TEST_F(ControllerFaultsTest, AReceiveThreadRecordThatCannotBeHadFailsTheConnectWithItsLine)
{
    control->setHost("127.0.0.1");
    control->setPort(service.port());
    // Off the window's thread, so that no event served while the connection is made asks for
    // a block of that size too.
    com::HResult hr = com::S_OK;
    int32_t stat = 7;
    int refused = 0;
    bool threw = false;
    std::thread connecting([&] {
        msgtest::RefusedAllocation refuse(sizeof(drovane::ControllerPumpContext));
        try {
            hr = control->Connect(stat);
        } catch (...) {
            threw = true;
        }
        refused = msgtest::RefusedAllocation::refused();
    });
    connecting.join();
    ASSERT_FALSE(threw);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(hr, com::S_FALSE);
    EXPECT_EQ(stat, -101);
    EXPECT_FALSE(control->receiving());
    EXPECT_NE(log().find("Out of Memory (Controller - 704)"), std::string::npos) << log();
    // No thread reads this connection: a command ends at once instead of waiting its time out.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(control->Stop(stat), com::S_FALSE);
    EXPECT_LT(clock.elapsed(), kPromptMs);
    // The next Connect starts afresh.
    connect();
    EXPECT_TRUE(control->receiving());
}

TEST_F(ControllerFaultsTest, AMalformedMegabyteFieldIsDroppedWithinAMemoryBound)
{
    if (fixture::kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer maps its shadow memory beyond any such limit";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            connect();
            if (!fixture::LimitAddressSpace(size_t(200) << 20))
                std::_Exit(2);
            if (!push("X", "") || !service.pushRaw(0, fixture::malformedField(size_t(2) << 20)))
                std::_Exit(3);
            // The message is dropped with an error line; the connection goes on.
            int32_t stat = 5;
            const bool answered = control->Stop(stat) == com::S_OK && stat == 0;
            const bool logged = log().find("Error receiving message") != std::string::npos;
            std::_Exit(answered && logged ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace drovanetest
