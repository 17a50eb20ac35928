// The live video control against the fake scanner-controller service: created by ProgID and
// driven late-bound as the main program does, and directly where a test looks at frames,
// focus and modes.
#include <QRegularExpression>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "VideoTestSupport.h"
#include "messaging/QvkLogFolder.h"
#include "platform/Module.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/DispatchTable.h"
#include "messaging/QvkMessage.h"
#include "messaging/QvkServerFactory.h"
#include "scanner/vistrel/control/CControllerVideo.h"
#include "scanner/vistrel/control/VideoRecvPump.h"
#include "testing/QtApp.h"
#include "testing/ServedDuringCall.h"
#include "testing/SilentHost.h"
#include "testing/TempEnv.h"

namespace {

using com::InvokeKind;
using vistrel::CControllerVideo;
using videotest::frameFields;
using videotest::solidImage;

// The limit of the waits that an event served meanwhile is to end: far beyond what that takes
// on the most loaded machine, so a wait shorter than it was ended by the event, never by it.
constexpr int kEndlessMs = 45000;

// Compares a pixel channel by channel with an allowed difference, because a picture that went
// through JPEG does not come back with exact colours. With the default of 8, an expected red of
// 220 passes from 212 to 228. Alpha is not looked at.
bool near(QRgb pixel, int r, int g, int b, int tolerance = 8)
{
    return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance &&
           std::abs(qBlue(pixel) - b) <= tolerance;
}

// Gives the field names of a request in stored order, so one comparison with an expected list
// checks presence and order together and fails on an extra field as well.
std::vector<std::string> names(const fixture::ScannerRequest& request)
{
    std::vector<std::string> out;
    for (const auto& field : request.fields)
        out.push_back(field.first);
    return out;
}

// Base for the tests that hold the control as a C++ object: a temporary environment, a Qt
// application and one fake service for each test. The service is a member, so it outlives the
// controls that the test bodies hold as locals.
class VideoFixture : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        ASSERT_TRUE(peer.service.ok());
    }
    // Makes a control aimed at the given service and runs Connect. The status starts at 1, so a
    // Connect that leaves it untouched fails the check for 0. The checks are not fatal, so the
    // control is returned even if Connect did not succeed.
    std::unique_ptr<CControllerVideo> connected(videotest::VideoService& service)
    {
        auto video = std::make_unique<CControllerVideo>();
        video->setTimeOut(5000);
        video->setHost(QString::fromStdString(service.service.host()));
        // The port travels as a signed 16-bit value: 50000 is handed over as -15536, the same
        // bits, so the receiving side has to read it as unsigned.
        video->setPort(int16_t(service.service.port()));
        int32_t stat = 1;
        EXPECT_EQ(video->Connect(stat), com::S_OK);
        EXPECT_EQ(stat, 0);
        return video;
    }
    // Reads the whole file anew on each call. A file that cannot be opened gives an empty string,
    // so a search for a text that must be absent says something only next to one for a text that
    // must be there.
    std::string log()
    {
        std::ifstream in(QvkLogFolder() + "/controllervideo.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Polls the log for up to 5 seconds while events are processed, so a line written late is
    // still found. A text that never comes costs the full 5 seconds before false is returned.
    bool logHas(const std::string& text)
    {
        return QTest::qWaitFor([&] { return log().find(text) != std::string::npos; }, 5000);
    }
    // Waits for the control's running total of shown frames, so pass a total and not a number of
    // new frames. The extra processEvents delivers what is still posted to this thread before the
    // caller looks at pixels or signals.
    bool frames(CControllerVideo& video, uint64_t count)
    {
        const bool ok = QTest::qWaitFor([&] { return video.framesShown() >= count; }, 5000);
        QCoreApplication::processEvents();
        return ok;
    }

    // Connections are numbered from 0 in the order they are made: the first Connect of a test is
    // read with requests(0), a second one with requests(1).
    videotest::VideoService peer;
};

// Loads the module, registers its server and makes the control by ProgID. The tests then reach it
// by name through invoke or as a QObject property, not through the methods of CControllerVideo.
class VideoByProgId : public VideoFixture {
protected:
    void SetUp() override
    {
        VideoFixture::SetUp();
        ASSERT_TRUE(module.load(VISTREL_MODULE)) << module.errorText();
        // Registration comes before createInstance, which finds the class by its ProgID. Each step
        // is fatal on failure, because the next one uses its result.
        auto registerServer = module.function<com::RegisterServerFn>(com::kDllRegisterServer);
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), com::S_OK);
        ASSERT_EQ(com::createInstance("Vistrel.ControllerVideo", video), com::S_OK) << com::errorText().toStdString();
        // The control is a widget as well as a dispatch object. The QObject side is needed to set
        // TimeOut as a property, to serve as the context of timers and to delete the control in
        // TearDown.
        object = dynamic_cast<QObject*>(video.get());
        ASSERT_NE(object, nullptr);
        ASSERT_TRUE(object->setProperty("TimeOut", 5000));
    }
    void TearDown() override
    {
        // The control is owned as a widget: the reference lets go without a count, then the
        // widget goes.
        video.detach();
        // The pointer is still null if SetUp stopped before the cast, and deleting null does
        // nothing.
        delete object;
    }
    // Invokes a member by name and keeps the argument list in last, where results passed back by
    // reference are read: after Connect with {0}, last[0] holds the status. Each call replaces
    // last, so read it before the next call.
    com::Result<QVariant> call(const char* name, std::vector<QVariant> args = {}, InvokeKind kind = InvokeKind::Method)
    {
        last = std::move(args);
        return com::invoke(*video, name, kind, last);
    }
    // The assertion leaves this helper only. A put that fails marks the test as failed, but the
    // calling test body goes on.
    void put(const char* name, QVariant value) { ASSERT_EQ(call(name, {value}, InvokeKind::PropertyPut).hr, com::S_OK); }

    // Declared before the reference, so it is destroyed after it: the module object still exists
    // when the reference comes to its end.
    platform::Module module;
    com::DispatchPtr video;
    QObject* object = nullptr;
    std::vector<QVariant> last;
};

// One parameter set: the token to put, and the exact field names, in order, that the Authenticate
// request must then carry. An empty token stands for a login by user name and password.
struct Credentials {
    const char* token;
    std::vector<std::string> authenticateFields;
};

class VideoConnectSequence : public VideoByProgId, public ::testing::WithParamInterface<Credentials> {};

// Follows a whole Connect on the wire: Authenticate, AreaCamModes, then GetProperty for the upper
// and for the lower limit. The session id given in the first reply, S-42, must appear in the three
// later requests. No rule is set, so the service gives its default answers, from which the limits
// and modes checked below come.
TEST_P(VideoConnectSequence, AuthenticatesThenReadsModesAndBothLimits)
{
    put("Host", QString::fromStdString(peer.service.host()));
    put("Port", QVariant::fromValue<short>(int16_t(peer.service.port())));
    put("Userid", QString("Station 7"));
    put("Username", QString("alice"));
    put("Password", QString("s3cret"));
    put("Token", QString(GetParam().token));

    auto r = call("Connect", {0});
    ASSERT_EQ(r.hr, com::S_OK);
    EXPECT_EQ(last[0].toInt(), 0);

    const auto requests = peer.service.requests(0);
    // Fatal, because the checks below index requests 0 to 3.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].messageType, "Authenticate");
    EXPECT_EQ(names(requests[0]), GetParam().authenticateFields);
    EXPECT_EQ(requests[0].field("ClientId"), "123");
    EXPECT_EQ(requests[0].field("Guid"), "Station 7");
    // User name and password were put in both cases. With a token they are left out of the
    // request, as the list of expected names shows; without one they are sent.
    if (*GetParam().token) {
        EXPECT_EQ(requests[0].field("Token"), GetParam().token);
    } else {
        EXPECT_EQ(requests[0].field("Username"), "alice");
        EXPECT_EQ(requests[0].field("Password"), "s3cret");
    }
    const std::vector<std::string> later{"MessageType", "SessionId", "ClientId"};
    EXPECT_EQ(requests[1].messageType, "AreaCamModes");
    EXPECT_EQ(names(requests[1]), later);
    EXPECT_EQ(requests[1].field("SessionId"), "S-42");
    for (int i : {2, 3}) {
        EXPECT_EQ(requests[size_t(i)].messageType, "GetProperty");
        EXPECT_EQ(requests[size_t(i)].field("SessionId"), "S-42");
        EXPECT_EQ(requests[size_t(i)].clientId, "123");
    }
    EXPECT_EQ(requests[2].field("PropertyName"), "ZUpperLimit");
    EXPECT_EQ(requests[3].field("PropertyName"), "ZLowerLimit");

    // The limits come back lower first, the reverse of the order in which Connect asks for them:
    // -3.5 is the answer for ZLowerLimit and 812.25 the one for ZUpperLimit.
    ASSERT_EQ(call("GetFocusLimits", {0.0f, 0.0f}).hr, com::S_OK);
    EXPECT_FLOAT_EQ(last[0].toFloat(), -3.5f);
    EXPECT_FLOAT_EQ(last[1].toFloat(), 812.25f);
    EXPECT_EQ(call("VideoModeCount", {}, InvokeKind::PropertyGet).value.toInt(), 2);
    ASSERT_EQ(call("GetCurrentVideoMode", {QString(), 0, 0}).hr, com::S_OK);
    EXPECT_EQ(last[0].toString(), "Mode B");
    EXPECT_EQ(last[1].toInt(), 640);

    // The credentials reach the wire only; the log never holds them.
    ASSERT_EQ(call("Disconnect").hr, com::S_OK);
    // This check comes before the two searches for absent texts: it waits until the log has
    // content, so those do not pass on an empty file.
    EXPECT_TRUE(logHas("Video Interface starting."));
    EXPECT_EQ(log().find("s3cret"), std::string::npos);
    EXPECT_EQ(log().find("tok-991"), std::string::npos);
    // Disconnect does not clear the property: the password can still be read back, and so serves a
    // later Connect.
    EXPECT_EQ(call("Password", {}, InvokeKind::PropertyGet).value.toString(), "s3cret");
}

INSTANTIATE_TEST_SUITE_P(
    Credentials, VideoConnectSequence,
    ::testing::Values(Credentials{"", {"MessageType", "ClientId", "Guid", "Username", "Password"}},
                      Credentials{"tok-991", {"MessageType", "ClientId", "Guid", "Token"}}));

// Puts a file of the log's name in two places and makes a control while the current directory is
// one of them. The copy in the current directory is removed; the one in the log folder is added
// to, so its old line and the new start line are both found.
TEST_F(VideoFixture, ConstructionRemovesAnOldLogFromTheCurrentDirectoryOnly)
{
    namespace fs = std::filesystem;
    const fs::path work = env.root() / "work";
    fs::create_directories(work);
    fs::create_directories(QvkLogFolder());
    std::ofstream(work / "controllervideo.log") << "old run";
    std::ofstream(fs::path(QvkLogFolder()) / "controllervideo.log") << "kept line\n";
    const fs::path previous = fs::current_path();
    // The braces end the control at once, before the log is read and before the directory is set
    // back. The current directory belongs to the whole process, so leaving it changed would reach
    // the tests that follow.
    fs::current_path(work);
    { CControllerVideo video; }
    fs::current_path(previous);
    EXPECT_FALSE(fs::exists(work / "controllervideo.log"));
    EXPECT_NE(log().find("kept line"), std::string::npos);
    EXPECT_NE(log().find("Video Interface starting."), std::string::npos);
}

// Before Connect, commands answer S_FALSE and not an error code, and the mode count is 0. No
// Userid is put here, so Connect makes one up; it can be read back as the property and must stay
// the same for the next Connect.
TEST_F(VideoByProgId, GeneratedIdentityIsKeptAndCommandsBeforeConnectFail)
{
    EXPECT_EQ(call("StartVideo").hr, com::S_FALSE);
    EXPECT_EQ(call("SetVideoMode", {1}).hr, com::S_FALSE);
    EXPECT_EQ(call("BeginManualFocus").hr, com::S_FALSE);
    EXPECT_EQ(call("FocusValue", {1.0f}).hr, com::S_FALSE);
    EXPECT_EQ(call("VideoModeCount", {}, InvokeKind::PropertyGet).value.toInt(), 0);
    EXPECT_EQ(call("GetCurrentVideoMode", {QString(), 0, 0}).hr, com::S_FALSE);

    put("Host", QString::fromStdString(peer.service.host()));
    put("Port", QVariant::fromValue<short>(int16_t(peer.service.port())));
    ASSERT_EQ(call("Connect", {0}).hr, com::S_OK);
    const QString generated = call("Userid", {}, InvokeKind::PropertyGet).value.toString();
    EXPECT_TRUE(generated.startsWith("Video OCX ")) << generated.toStdString();
    // The object's address as fixed-width upper-case hexadecimal digits, then the ticks.
    const QString digits = generated.mid(10);
    // The prefix "Video OCX " has 10 characters, so the digits start there. On a 64-bit build the
    // address takes 2 * 8 = 16 of them, and a length above 16 shows that the ticks follow.
    EXPECT_GT(digits.size(), int(2 * sizeof(void*)));
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]+$").match(digits).hasMatch()) << generated.toStdString();
    // A second Connect closes the first connection and sends the same identity again.
    ASSERT_EQ(call("Connect", {0}).hr, com::S_OK);
    EXPECT_EQ(last[0].toInt(), 0);
    ASSERT_TRUE(peer.service.waitForConnections(2, 5000));
    EXPECT_EQ(peer.service.requests(1).at(0).field("Guid"), generated.toStdString());
    // A push to the first connection fails once the control has closed it. The close can take a
    // moment to reach the peer, so an early push may still succeed, hence the polling.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return !peer.service.pushRaw(0, "<Response><MessageType>Ping</MessageType></Response>");
    }, 5000));
}

// The service refuses the login with -104, yet Connect still returns S_OK with status 0, as
// connected() checks. The session id in the refusal, S-never, must not be taken over: the
// AreaCamModes request carries an empty SessionId, and the two modes are read all the same.
TEST_F(VideoFixture, RejectedAuthenticationStillReadsModesAndLimitsWithoutASession)
{
    fixture::ScannerRule rejected;
    rejected.messageType = "Authenticate";
    rejected.finalFields = fixture::authenticateFields(-104, "7.0", "S-never", "Login required");
    rejected.wrongCaseType = true; // "AUTHENTICATE" still reaches its handler
    peer.service.setRule(rejected);
    auto video = connected(peer);
    EXPECT_EQ(video->sessionId(), "");
    const auto requests = peer.service.requests(0);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].field("SessionId"), "");
    EXPECT_EQ(video->VideoModeCount(), 2);
    EXPECT_TRUE(video->dispatchTable().problems().empty()) << video->dispatchTable().problems();
}

// Connect has to find its replies whatever surrounds them. One case puts stray bytes before every
// reply; the other writes the replies together and resets the connection right after the last, so
// replies already received must still be handled although the connection is gone.
TEST_F(VideoFixture, JunkBeforeTheRepliesOrAResetRightAfterTheLastLosesNoReplyOfConnect)
{
    // Each case on a service of its own, whose rules answer every request of Connect.
    struct Case {
        const char* what;
        // The first case begins with a zero byte, so the string is built with an explicit length
        // of 2 + 23 = 25 bytes. Built from the bare C string it would end at that zero and be
        // empty.
        std::string strayPrefix; // before every reply
        bool resetAfterLast;     // the last replies are followed by a reset at once
        // The reset races with the handling of the replies, so that case is repeated more often to
        // meet different interleavings.
        int rounds;
    } cases[] = {
        {"junk holding a zero byte", std::string("\0\x7f junk before each reply", 25), false, 2},
        {"reset after the last reply", "", true, 10},
    };
    for (const Case& c : cases) {
        fixture::FakeScannerService service;
        // One rule object is changed and set again for each message type, so what is not
        // reassigned carries over from the step before.
        fixture::ScannerRule rule;
        rule.messageType = "Authenticate";
        rule.finalFields = fixture::authenticateFields(0, "7.0", "S-42");
        service.setRule(rule);
        rule.messageType = "AreaCamModes";
        rule.finalFields = fixture::cameraModeFields({{"Mode A", 1280, 1024}}, "mode a");
        service.setRule(rule);
        rule.messageType = "GetProperty";
        rule.finalFields = "<Stat>0</Stat><Value>1.5</Value>";
        service.setRule(rule);
        // Narrows the GetProperty rule to ZLowerLimit, the last request of Connect, so that the
        // reset follows that reply and not the one for ZUpperLimit. The general rule set just
        // before covers the other property.
        rule.whenField = "PropertyName";
        rule.whenValue = "ZLowerLimit";
        rule.resetAfter = c.resetAfterLast;
        service.setRule(rule);
        fixture::ScannerOutput output;
        output.strayPrefix = c.strayPrefix;
        output.repliesInOneWrite = c.resetAfterLast; // the reset then comes while the first is handled
        service.setOutput(output);
        for (int round = 0; round < c.rounds; ++round) {
            CControllerVideo video;
            video.setTimeOut(3000);
            video.setHost(QString::fromStdString(service.host()));
            video.setPort(int16_t(service.port()));
            int32_t stat = 1;
            EXPECT_EQ(video.Connect(stat), com::S_OK) << c.what << " " << round;
            EXPECT_EQ(stat, 0) << c.what << " " << round;
            EXPECT_EQ(video.sessionId(), "S-42") << c.what;
        }
    }
}

// Two ways to get no final reply, with one result: S_FALSE and -101. The silent service is left to
// the time limit of 200 ms. The one that closes has a limit of 60000 ms, so a wait that missed the
// close would show as a stall of a minute.
TEST_F(VideoFixture, SilentOrVanishedServiceEndsConnectWithMinus101)
{
    for (bool vanish : {false, true}) {
        fixture::ScannerRule silent;
        silent.messageType = "Authenticate";
        silent.replies = fixture::ScannerRule::Replies::InterimOnly;
        silent.closeAfter = vanish;
        peer.service.setRule(silent);
        CControllerVideo video;
        video.setTimeOut(vanish ? 60000 : 200);
        video.setHost(QString::fromStdString(peer.service.host()));
        video.setPort(int16_t(peer.service.port()));
        // Starts at 0, the value of success, so the -101 below must have been written by Connect.
        int32_t stat = 0;
        EXPECT_EQ(video.Connect(stat), com::S_FALSE);
        EXPECT_EQ(stat, -101);
    }
}

// Goes through four steps: the time limit, a Disconnect from an event, the deletion of a control
// from an event, and a Connect to a service that answers. The last uses the first control again,
// which shows that the waits ended before it left nothing behind that blocks a new one.
TEST_F(VideoFixture, AConnectToASilentHostServesEventsAndEndsAtItsLimitADisconnectOrTheControlsEnd)
{
    fixture::SilentHost host;
    ASSERT_TRUE(host.ok());
    const auto aimAtSilentHost = [&](CControllerVideo& video, int timeOutMs) {
        video.setTimeOut(timeOutMs);
        video.setHost(QStringLiteral("127.0.0.1"));
        video.setPort(int16_t(host.port()));
    };
    CControllerVideo video;
    aimAtSilentHost(video, 600);
    fixture::ServedDuringCall probe;
    int32_t stat = 0;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(probe.run([&] { return video.Connect(stat); }), com::S_FALSE);
    EXPECT_EQ(stat, -101);
    // The bound is 50 ms below the limit of 600, so a coarse timer does not fail the test, while a
    // wait that gave up at once does.
    EXPECT_GE(clock.elapsed(), 550);    // not before its limit
    EXPECT_LT(clock.elapsed(), kEndlessMs);
    EXPECT_GE(probe.served(), 1); // the thread's events ran while it waited

    // Disconnect, from an event served meanwhile, ends the wait long before its limit; a
    // Connect made meanwhile is refused.
    aimAtSilentHost(video, kEndlessMs);
    int32_t nestedStat = 0;
    com::HResult nested = com::S_OK;
    // Runs inside the outer Connect, which processes events as it waits. The nested Connect must
    // come first, while the outer one still waits, to be refused with -101; Disconnect then ends
    // the outer wait.
    QTimer::singleShot(100, &video, [&] {
        nested = video.Connect(nestedStat);
        video.Disconnect();
    });
    clock.restart();
    EXPECT_EQ(video.Connect(stat), com::S_FALSE);
    EXPECT_LT(clock.elapsed(), kEndlessMs);
    EXPECT_EQ(nested, com::S_FALSE);
    EXPECT_EQ(nestedStat, -101);

    // The control's end, from an event served meanwhile, ends the wait too.
    auto* doomed = new CControllerVideo;
    aimAtSilentHost(*doomed, kEndlessMs);
    QTimer ender;
    // The context of this timer is a separate object and not the control, since the lambda deletes
    // the control itself.
    QTimer::singleShot(100, &ender, [&] { delete doomed; });
    clock.restart();
    // The object is deleted while its own Connect is still on the stack, so after the wait Connect
    // may not touch a member. The status is a local of this test and can still be written.
    EXPECT_EQ(doomed->Connect(stat), com::S_FALSE);
    EXPECT_LT(clock.elapsed(), kEndlessMs);

    // And the control connects to a service that answers afterwards.
    video.setTimeOut(5000);
    video.setHost(QString::fromStdString(peer.service.host()));
    video.setPort(int16_t(peer.service.port()));
    EXPECT_EQ(video.Connect(stat), com::S_OK);
    EXPECT_EQ(stat, 0);
}

// A service that takes the Authenticate and never answers: the thread is served while Connect
// waits, CancelWait (late-bound, as the window calls it) ends the wait at once, and the same
// control connects once the service answers.
TEST_F(VideoByProgId, CancelWaitEndsAnUnansweredConnectAndTheControlConnectsAfterwards)
{
    fixture::ScannerRule silent;
    silent.messageType = "Authenticate";
    silent.replies = fixture::ScannerRule::Replies::None;
    peer.service.setRule(silent);
    put("Host", QString::fromStdString(peer.service.host()));
    put("Port", QVariant::fromValue<short>(int16_t(peer.service.port())));
    ASSERT_TRUE(object->setProperty("TimeOut", kEndlessMs));
    fixture::ServedDuringCall probe;
    bool cancelledSeen = false;
    // Starts as a failure code, so the S_OK checked below must come from the CancelWait call
    // itself.
    com::HResult cancelled = com::E_FAIL;
    QTimer::singleShot(300, object, [&] {
        cancelledSeen = true;
        // Uses an argument list of its own and not the helper call(), which would replace last
        // while the outer Connect is still working on it by reference.
        std::vector<QVariant> none;
        cancelled = com::invoke(*video, "CancelWait", InvokeKind::Method, none).hr;
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(probe.run([&] { return call("Connect", {0}).hr; }), com::S_FALSE);
    EXPECT_EQ(last[0].toInt(), -101);
    ASSERT_TRUE(cancelledSeen) << "the thread was not served while Connect waited";
    EXPECT_LT(clock.elapsed(), kEndlessMs);
    EXPECT_EQ(cancelled, com::S_OK);
    EXPECT_GE(probe.served(), 2);
    EXPECT_TRUE(logHas("Wait for Authenticate cancelled."));
    // The wait must be logged as cancelled and not as timed out. As the text must not turn up,
    // this check takes the full 5 seconds of logHas.
    EXPECT_FALSE(logHas("No reply to Authenticate in time"));

    // With the silent rule gone the service answers by its defaults again, so the same control
    // with the same settings can complete the Connect.
    peer.service.clearRules();
    ASSERT_EQ(call("Connect", {0}).hr, com::S_OK);
    EXPECT_EQ(last[0].toInt(), 0);
}

// The end of the connection, or of the control itself, from an event served while Connect
// waits for a reply ends the wait at once.
TEST_F(VideoFixture, ADisconnectOrTheControlsEndDuringAnUnansweredConnectEndsItsWait)
{
    fixture::ScannerRule silent;
    // Authenticate is still answered, so Connect gets past its first request and is caught waiting
    // for the second, with a connection and a session already in place.
    silent.messageType = "AreaCamModes";
    silent.replies = fixture::ScannerRule::Replies::None;
    peer.service.setRule(silent);
    for (bool destroy : {false, true}) {
        auto* video = new CControllerVideo;
        video->setTimeOut(kEndlessMs);
        video->setHost(QString::fromStdString(peer.service.host()));
        video->setPort(int16_t(peer.service.port()));
        QTimer ender;
        ender.setSingleShot(true);
        // Connected without a context object, because the control may be the one deleted here. The
        // timer is a local of this pass, so it cannot fire once the pass is over.
        QObject::connect(&ender, &QTimer::timeout, [&] {
            if (destroy)
                delete video;
            else
                video->Disconnect();
        });
        ender.start(300);
        QElapsedTimer clock;
        clock.start();
        int32_t stat = 0;
        EXPECT_EQ(video->Connect(stat), com::S_FALSE);
        EXPECT_EQ(stat, -101);
        EXPECT_LT(clock.elapsed(), kEndlessMs) << (destroy ? "destroyed" : "disconnected");
        // Only after a Disconnect does the control still exist to be asked and deleted; in the
        // other pass the timer has deleted it already.
        if (!destroy) {
            EXPECT_FALSE(video->waiting());
            delete video;
        }
    }
}

// The widget is 100 x 80 and the first frame 64 x 48, so the picture covers columns 0 to 63 and
// rows 0 to 47. Column 64 and row 48 are the first outside it and must show the background grey of
// 198.
TEST_F(VideoFixture, FramesAreDrawnAtTheTopLeftOnGreyAndSizeChangesAreReported)
{
    auto video = connected(peer);
    video->resize(100, 80);
    QSignalSpy sizes(video.get(), &CControllerVideo::VideoSizeChanged);
    ASSERT_EQ(video->StartVideo(), com::S_OK);
    // Connect has sent requests 0 to 3, so the start of the video is the fifth, at index 4.
    ASSERT_TRUE(peer.service.waitForRequests(0, 5, 5000));
    EXPECT_EQ(peer.service.requests(0)[4].messageType, "StartVideoCapture");
    EXPECT_EQ(peer.service.requests(0)[4].field("Interval"), "30");

    const std::string red = fixture::scannerJpeg(solidImage(64, 48, 3, 220, 30, 40));
    peer.service.push(0, "NextVideoCapture", frameFields(red));
    peer.service.push(0, "NextVideoCapture", frameFields(red));
    ASSERT_TRUE(frames(*video, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sizes.count() >= 1; }, 5000));
    // Two frames of the same size give one signal: the size is reported when it differs from the
    // one before, not for each frame.
    EXPECT_EQ(sizes.count(), 1);
    EXPECT_EQ(sizes.at(0).at(0).toInt(), 64);
    EXPECT_EQ(sizes.at(0).at(1).toInt(), 48);

    QImage shot = video->grab().toImage();
    EXPECT_TRUE(near(shot.pixel(0, 0), 220, 30, 40));
    EXPECT_TRUE(near(shot.pixel(63, 47), 220, 30, 40));
    EXPECT_EQ(shot.pixel(64, 10), qRgb(198, 198, 198));
    EXPECT_EQ(shot.pixel(10, 48), qRgb(198, 198, 198));
    EXPECT_EQ(shot.pixel(99, 79), qRgb(198, 198, 198));

    // Only the height differs: reported again. A grey frame is drawn grey.
    const std::string grey = fixture::scannerJpeg(solidImage(64, 40, 1, 90, 0, 0));
    peer.service.push(0, "NextVideoCapture", frameFields(grey));
    ASSERT_TRUE(frames(*video, 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sizes.count() == 2; }, 5000));
    EXPECT_EQ(sizes.at(1).at(1).toInt(), 40);
    shot = video->grab().toImage();
    EXPECT_TRUE(near(shot.pixel(30, 20), 90, 90, 90, 4));
    // Row 44 was red under the earlier 48-row frame and lies below the new 40-row one, so it must
    // have been painted over with the background.
    EXPECT_EQ(shot.pixel(30, 44), qRgb(198, 198, 198));

    ASSERT_EQ(video->StopVideo(), com::S_OK);
    EXPECT_FALSE(video->videoRunning());
    // Stopping the video leaves the last frame on show and does not blank the widget.
    shot = video->grab().toImage();
    EXPECT_TRUE(near(shot.pixel(30, 20), 90, 90, 90, 4));
}

// At 61 pixels a row has 61 bytes in grey and 183 in colour, neither a multiple of four, while
// QImage aligns its scan lines to 4 bytes. Ignoring that padding would shift each row further: by
// 3 bytes a row in grey, 24 by row 8. That is why the first and the last row are both compared.
TEST_F(VideoFixture, RowsWhoseLengthIsNoMultipleOfFourAreDrawnInPlace)
{
    auto video = connected(peer);
    video->resize(70, 20);
    for (int channels : {1, 3}) {
        fixture::Image ramp = solidImage(61, 9, channels, 0, 0, 0);
        // Brightness climbs by 3 per column and is the same in every row and channel: 40 at column
        // 0, 40 + 90 = 130 at column 30 and 220 at column 60, the columns checked below. The
        // highest value still fits a byte.
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 61; ++x)
                for (int c = 0; c < channels; ++c)
                    ramp.pixels[size_t((y * 61 + x) * channels + c)] = uint8_t(40 + 3 * x);
        const uint64_t before = video->framesShown();
        peer.service.push(0, "NextVideoCapture", frameFields(fixture::scannerJpeg(ramp)));
        ASSERT_TRUE(frames(*video, before + 1));
        const QImage shot = video->grab().toImage();
        for (int y : {0, 8}) {
            EXPECT_TRUE(near(shot.pixel(0, y), 40, 40, 40, 6)) << channels << " " << y;
            EXPECT_TRUE(near(shot.pixel(30, y), 130, 130, 130, 6)) << channels << " " << y;
            EXPECT_TRUE(near(shot.pixel(60, y), 220, 220, 220, 6)) << channels << " " << y;
        }
        // Column 61 and row 9 are the first outside the 61 x 9 picture, so a row drawn too long or
        // one row too many shows here.
        EXPECT_EQ(shot.pixel(61, 4), qRgb(198, 198, 198));
        EXPECT_EQ(shot.pixel(30, 9), qRgb(198, 198, 198));
    }
}

TEST_F(VideoFixture, BadFramesChangeNothingAndOnlyPicturesThatDoNotDecodeAreLogged)
{
    auto video = connected(peer);
    video->resize(80, 60);
    QSignalSpy sizes(video.get(), &CControllerVideo::VideoSizeChanged);
    const std::string good = fixture::scannerJpeg(solidImage(32, 24, 3, 20, 200, 40));
    peer.service.push(0, "NextVideoCapture", frameFields(good));
    ASSERT_TRUE(frames(*video, 1));

    std::string huge = fixture::scannerJpeg(solidImage(16, 16, 3, 1, 2, 3));
    // Looks for the JPEG marker of a baseline frame header. Height and width follow it as
    // big-endian 16-bit numbers at offsets 5 and 7, so the bytes EA 60 written to each give 234 *
    // 256 + 96 = 60000. The picture data itself stays that of a 16 x 16 image.
    const size_t sof = huge.find("\xFF\xC0", 2);
    ASSERT_NE(sof, std::string::npos);
    huge[sof + 5] = huge[sof + 7] = char(0xEA); // 60000 x 60000 claimed
    huge[sof + 6] = huge[sof + 8] = char(0x60);
    // In turn: a failed status with a good picture, a picture without its size, data outside the
    // base64 alphabet, a JPEG cut to a third, a JPEG start with no picture behind it, and the
    // header claiming 60000 x 60000.
    const std::string bad[] = {
        "<Stat>-1</Stat><Error>camera off</Error>" + fixture::imageFields("Image", good),
        "<Stat>0</Stat><ImageData>" + fixture::base64(good) + "</ImageData>",
        "<Stat>0</Stat><ImageSize>8</ImageSize><ImageData>!!!!!!!!</ImageData>",
        "<Stat>0</Stat>" + fixture::imageFields("Image", good.substr(0, good.size() / 3)),
        "<Stat>0</Stat>" + fixture::imageFields("Image", std::string("\xFF\xD8\xFF\xE0 not a picture")),
        "<Stat>0</Stat>" + fixture::imageFields("Image", huge),
    };
    for (const std::string& fields : bad)
        peer.service.push(0, "NextVideoCapture", fields);
    const std::string blue = fixture::scannerJpeg(solidImage(32, 24, 3, 20, 40, 210));
    // Messages of a connection are handled in the order sent, so once the good frame behind this
    // one makes the total 2, the frames before it have been dealt with and none of them was
    // counted, this one without a picture included.
    peer.service.push(0, "NextVideoCapture", "<Stat>2</Stat>");
    peer.service.push(0, "NextVideoCapture", frameFields(good));
    ASSERT_TRUE(frames(*video, 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(sizes.count(), 1);
    EXPECT_TRUE(near(video->grab().toImage().pixel(5, 5), 20, 200, 40));
    EXPECT_TRUE(logHas("Video frame size 60000x60000 refused."));
    // A frame the service reports as failed, or one without its size, is dropped silently:
    // at camera rate a line for each would flood the log.
    EXPECT_EQ(log().find("camera off"), std::string::npos);
    EXPECT_EQ(log().find("without ImageSize"), std::string::npos);
    // A good frame in another colour must still be drawn, which shows that the bad ones did not
    // stop the receiving or the drawing.
    peer.service.push(0, "NextVideoCapture", frameFields(blue));
    ASSERT_TRUE(frames(*video, 3));
    EXPECT_TRUE(near(video->grab().toImage().pixel(5, 5), 20, 40, 210));
}

TEST_F(VideoFixture, ManualFocusWritesRawLinesAndWaitsForTheConfirmations)
{
    auto video = connected(peer);
    // Marks how much the peer has received so far, so the search below covers only what comes
    // after this point.
    const size_t before = peer.service.received(0).size();
    EXPECT_EQ(video->FocusValue(12.5f), com::S_FALSE);
    ASSERT_EQ(video->BeginManualFocus(), com::S_OK);
    EXPECT_TRUE(video->focusMode());
    // The value refused before focus mode was on must be gone, not kept and sent once the mode
    // starts.
    EXPECT_EQ(peer.service.received(0).substr(before).find("12.5"), std::string::npos);
    EXPECT_EQ(video->BeginManualFocus(), com::S_OK); // already on: nothing sent
    EXPECT_TRUE(logHas("Focus mode is already on."));

    // The name is copied because a later setlocale may overwrite the returned text. The German
    // locale writes a decimal comma, so the lines must not follow the process locale: 12.5 has to
    // go out as 12.500000. Where that locale is not installed, setlocale fails and changes
    // nothing.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(video->FocusValue(12.5f), com::S_OK);
    EXPECT_EQ(video->FocusValue(-0.25f), com::S_OK);
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.service.focusLines(0).size() == 2; }, 5000));
    EXPECT_EQ(peer.service.focusLines(0), (std::vector<std::string>{"12.500000", "-0.250000"}));
    // Each value is a raw line ended by a carriage return, with six decimals and no message around
    // it.
    EXPECT_NE(peer.service.received(0).find("12.500000\r-0.250000\r"), std::string::npos);

    ASSERT_EQ(video->EndManualFocus(), com::S_OK);
    EXPECT_TRUE(peer.service.focusEnded(0));
    EXPECT_FALSE(video->focusMode());
    const auto requests = peer.service.requests(0);
    size_t starts = 0;
    for (const auto& request : requests)
        starts += request.messageType == "StartManualFocus";
    // BeginManualFocus was called twice, but the second call found the mode on and sent no
    // request.
    EXPECT_EQ(starts, 1u);
    EXPECT_EQ(video->FocusValue(1.0f), com::S_FALSE);
}

TEST_F(VideoFixture, BeginManualFocusWaitsForTheServicesStartManualFocusMessage)
{
    fixture::ScannerRule silent;
    silent.messageType = "StartManualFocus";
    silent.replies = fixture::ScannerRule::Replies::None;
    peer.service.setRule(silent);
    auto video = connected(peer);
    QSignalSpy focus(video.get(), &CControllerVideo::FocusChanged);
    const size_t sent = peer.service.requests(0).size();
    // This thread plays the service's part while the test's own thread is inside BeginManualFocus.
    // It waits for the request to arrive first, so the confirmation cannot come ahead of it.
    std::thread confirm([&] {
        if (!peer.service.waitForRequests(0, sent + 1, 5000))
            return;
        // Posted while the control waits: the event comes after the method returns.
        peer.service.push(0, "Move", "<Stat>0</Stat><Z>4.25</Z>");
        peer.service.push(0, "StartManualFocus", "<Stat>0</Stat>");
    });
    EXPECT_EQ(video->BeginManualFocus(), com::S_OK);
    confirm.join();
    EXPECT_TRUE(video->focusMode());
    const auto request = peer.service.requests(0).back();
    EXPECT_EQ(request.messageType, "StartManualFocus");
    EXPECT_EQ(request.field("MacroFocus"), "False");
    // The position notice was sent before the confirmation, yet no event has been raised by the
    // time the call returns; it comes when events are processed again.
    EXPECT_EQ(focus.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus.count() == 1; }, 5000));
    EXPECT_FLOAT_EQ(focus.at(0).at(0).toFloat(), 4.25f);
}

// While BeginManualFocus waits, the thread is served but a position notice that comes meanwhile
// is raised only after the call has returned; CancelWait ends the wait, and a later
// BeginManualFocus that is answered turns focus mode on.
TEST_F(VideoFixture, AFocusWaitServesTheThreadHoldsItsEventsAndEndsOnCancelWait)
{
    fixture::ScannerRule silent;
    silent.messageType = "StartManualFocus";
    silent.replies = fixture::ScannerRule::Replies::None;
    peer.service.setRule(silent);
    auto video = connected(peer);
    video->setTimeOut(kEndlessMs);
    QSignalSpy focus(video.get(), &CControllerVideo::FocusChanged);
    const size_t sent = peer.service.requests(0).size();
    std::thread notice([&] {
        if (peer.service.waitForRequests(0, sent + 1, 5000))
            peer.service.push(0, "Move", "<Stat>0</Stat><Z>4.25</Z>");
    });
    // Stays at -1 if the timer never ran, which tells that apart from a timer that ran and saw no
    // event.
    int focusWhileWaiting = -1;
    QElapsedTimer sinceCancel;
    QTimer::singleShot(400, video.get(), [&] {
        focusWhileWaiting = int(focus.count());
        sinceCancel.start();
        std::vector<QVariant> none;
        com::invoke(*video, "CancelWait", InvokeKind::Method, none);
    });
    EXPECT_EQ(video->BeginManualFocus(), com::S_FALSE);
    notice.join();
    ASSERT_TRUE(sinceCancel.isValid()) << "the thread was not served while BeginManualFocus waited";
    // Measured from the cancel and not from the start of the call, so it shows how quickly the
    // wait ended once it was told to.
    EXPECT_LT(sinceCancel.elapsed(), kEndlessMs);
    EXPECT_EQ(focusWhileWaiting, 0);
    EXPECT_EQ(focus.count(), 0);
    EXPECT_FALSE(video->focusMode());
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus.count() == 1; }, 5000));
    EXPECT_FLOAT_EQ(focus.at(0).at(0).toFloat(), 4.25f);

    std::thread confirm([&] {
        // The first, unanswered request counts as sent + 1, so the one to confirm here is sent +
        // 2.
        if (peer.service.waitForRequests(0, sent + 2, 5000))
            peer.service.push(0, "StartManualFocus", "<Stat>0</Stat>");
    });
    EXPECT_EQ(video->BeginManualFocus(), com::S_OK);
    confirm.join();
    EXPECT_TRUE(video->focusMode());
}

// Notices that come while a focus call waits are raised after it with the values as they are
// then: two position notices inside one wait both report the later position, and two limit
// notices the later limits.
TEST_F(VideoFixture, NoticesHeldOverAFocusWaitRaiseTheLatestValues)
{
    fixture::ScannerRule silent;
    silent.messageType = "StartManualFocus";
    silent.replies = fixture::ScannerRule::Replies::None;
    peer.service.setRule(silent);
    auto video = connected(peer);
    QSignalSpy focus(video.get(), &CControllerVideo::FocusChanged);
    QSignalSpy limits(video.get(), &CControllerVideo::FocusLimitsChanged);
    // Builds a parsed message that belongs to no connection. The test can so call the handlers on
    // its own thread and fix the order of the notices, which pushes through the service and the
    // receive thread would not allow.
    const auto notice = [](const std::string& type, const std::string& fields) {
        vistrel::ReplyHolder holder;
        holder.message = ZRef<iMessage>(new QvkMessage(nullptr));
        const std::string text = "<Response><MessageType>" + type + "</MessageType>" + fields + "</Response>";
        EXPECT_EQ(holder.message->ParseText(text.c_str(), int32_t(text.size())), 1);
        return holder;
    };
    bool served = false;
    // A delay of 0 makes this run the first time events are processed, which is inside the wait of
    // BeginManualFocus below.
    QTimer::singleShot(0, video.get(), [&] {
        served = true;
        // Each notice's window message is handled before the next notice comes.
        video->OnMoveMessage(notice("Move", "<Stat>0</Stat><Z>1.5</Z>"));
        video->OnSetPropertyMessage(notice("SetProperty", "<Stat>0</Stat><PropertyName>ZUpperLimit</PropertyName><Value>10</Value>"));
        QCoreApplication::sendPostedEvents(video.get());
        video->OnMoveMessage(notice("Move", "<Stat>0</Stat><Z>2.5</Z>"));
        video->OnSetPropertyMessage(notice("SetProperty", "<Stat>0</Stat><PropertyName>ZUpperLimit</PropertyName><Value>20</Value>"));
        QCoreApplication::sendPostedEvents(video.get());
        EXPECT_EQ(focus.count(), 0);
        // The service is set not to answer, so this message is what ends the wait; without it
        // BeginManualFocus would run to its limit of 5000 ms.
        video->OnStartManualFocusMessage(notice("StartManualFocus", "<Stat>0</Stat>"));
    });
    EXPECT_EQ(video->BeginManualFocus(), com::S_OK);
    ASSERT_TRUE(served);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus.count() == 2 && limits.count() == 2; }, 5000));
    // Two notices of each kind give two events of each kind, but both carry the later value, 2.5
    // and 20: the value is taken when the event is raised, not when its notice comes.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(focus.at(i).at(0).toFloat(), 2.5f) << i;
        EXPECT_FLOAT_EQ(limits.at(i).at(1).toFloat(), 20.0f) << i;
    }
}

// The service resets the connection when it gets a focus line, so the confirmation EndManualFocus
// waits for never comes. With a limit of 600000 ms, only the end of the connection can end that
// wait in reasonable time. The result is S_FALSE, which is 1, and focus mode is off all the same.
TEST_F(VideoFixture, ServiceResetDuringFocusModeEndsEndManualFocusWithOne)
{
    fixture::ScannerRule focus;
    focus.messageType = "StartManualFocus";
    focus.replies = fixture::ScannerRule::Replies::FinalOnly;
    focus.rawFocusAfter = true;
    focus.resetOnFocusLine = true;
    peer.service.setRule(focus);
    auto video = connected(peer);
    video->setTimeOut(600000);
    ASSERT_EQ(video->BeginManualFocus(), com::S_OK);
    EXPECT_EQ(video->FocusValue(3.0f), com::S_OK);
    EXPECT_EQ(video->EndManualFocus(), com::S_FALSE);
    EXPECT_FALSE(video->focusMode());
}

TEST_F(VideoFixture, LimitAndPositionNoticesBecomeEvents)
{
    auto video = connected(peer);
    QSignalSpy limits(video.get(), &CControllerVideo::FocusLimitsChanged);
    QSignalSpy focus(video.get(), &CControllerVideo::FocusChanged);
    peer.service.push(0, "SetProperty", "<Stat>0</Stat><PropertyName>Brightness</PropertyName><Value>4</Value>");
    peer.service.push(0, "SetProperty", "<Stat>0</Stat><PropertyName>zupperlimit</PropertyName><Value>900.5</Value>");
    peer.service.push(0, "Move", "<Stat>0</Stat><Z>1.5</Z>");
    peer.service.push(0, "Move", "<Stat>-100</Stat><Z>7</Z>");
    // The Move notices were sent last, so once both have become events the SetProperty notices
    // before them have been handled too, and the count of limit events is final: none for
    // Brightness, one for the upper limit, whose name matches without regard to case.
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus.count() == 2; }, 5000));
    ASSERT_EQ(limits.count(), 1);
    EXPECT_FLOAT_EQ(limits.at(0).at(0).toFloat(), -3.5f);
    EXPECT_FLOAT_EQ(limits.at(0).at(1).toFloat(), 900.5f);
    EXPECT_FLOAT_EQ(focus.at(0).at(0).toFloat(), 1.5f);
    // The failed Move still raises an event, but with the position as it was: 1.5, and not the 7
    // it carries.
    EXPECT_FLOAT_EQ(focus.at(1).at(0).toFloat(), 1.5f);
    EXPECT_TRUE(logHas("Move - Hardware Busy."));
}

TEST_F(VideoFixture, CurrentModeFollowsFrameWidthAndAShorterListReplacesTheTable)
{
    auto video = connected(peer);
    QString desc;
    int32_t width = 0, height = 0;
    ASSERT_EQ(video->GetCurrentVideoMode(desc, width, height), com::S_OK);
    EXPECT_EQ(desc, "Mode B");
    QSignalSpy sizes(video.get(), &CControllerVideo::VideoSizeChanged);
    // The frame is as wide as Mode A but only 16 rows high. The width alone picks the mode, and
    // the height reported below is the 1024 of the list, not that of the frame.
    peer.service.push(0, "NextVideoCapture", frameFields(fixture::scannerJpeg(solidImage(1280, 16, 3, 9, 9, 9))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sizes.count() == 1; }, 5000));
    ASSERT_EQ(video->GetCurrentVideoMode(desc, width, height), com::S_OK);
    EXPECT_EQ(desc, "Mode A");
    EXPECT_EQ(height, 1024);

    const size_t sent = peer.service.requests(0).size();
    // Indexes run from 1 to 2 here, so 0 and 3 lie just outside. The request count checked further
    // down shows that neither call sent anything.
    EXPECT_EQ(video->SetVideoMode(0), com::S_FALSE);
    EXPECT_EQ(video->SetVideoMode(3), com::S_FALSE);
    ASSERT_EQ(video->SetVideoMode(2), com::S_OK);
    ASSERT_EQ(video->GetCurrentVideoMode(desc, width, height), com::S_OK);
    EXPECT_EQ(desc, "Mode B");
    ASSERT_TRUE(peer.service.waitForRequests(0, sent + 1, 5000));
    const auto change = peer.service.requests(0).back();
    EXPECT_EQ(peer.service.requests(0).size(), sent + 1);
    EXPECT_EQ(change.messageType, "ChangeVideoSize");
    EXPECT_EQ(change.field("VideoMode"), "Mode B");

    // A list the control did not ask for is taken as well. It has one mode in place of two, so
    // index 2, valid a moment ago, must now be refused.
    peer.service.push(0, "AreaCamModes", fixture::cameraModeFields({{"Only", 320, 240}}, "only"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return video->VideoModeCount() == 1; }, 5000));
    EXPECT_EQ(video->GetVideoMode(2, desc, width, height), com::S_FALSE);
    ASSERT_EQ(video->GetVideoMode(1, desc, width, height), com::S_OK);
    EXPECT_EQ(desc, "Only");
    EXPECT_EQ(video->SetVideoMode(2), com::S_FALSE);
}

TEST_F(VideoFixture, TwoControlsShowTheirOwnFramesAndOneIsDestroyedWhileStreaming)
{
    videotest::VideoService second;
    // Each control has a service of its own, so a frame shown by the wrong control would give
    // itself away by its colour.
    auto a = connected(peer);
    auto b = connected(second);
    a->resize(40, 40);
    b->resize(40, 40);
    peer.service.push(0, "NextVideoCapture", frameFields(fixture::scannerJpeg(solidImage(16, 16, 3, 230, 20, 20))));
    second.service.push(0, "NextVideoCapture", frameFields(fixture::scannerJpeg(solidImage(16, 16, 3, 20, 20, 230))));
    ASSERT_TRUE(frames(*a, 1));
    ASSERT_TRUE(frames(*b, 1));
    EXPECT_TRUE(near(a->grab().toImage().pixel(4, 4), 230, 20, 20));
    EXPECT_TRUE(near(b->grab().toImage().pixel(4, 4), 20, 20, 230));

    ASSERT_EQ(a->StartVideo(), com::S_OK);
    // The control stops reading as it closes, and may leave a socket whose full window never
    // opens again: the peer's writes to it are given up after a while, as a scanner's would.
    fixture::ScannerOutput output;
    output.writeLimitMs = 1000;
    peer.service.setOutput(output);
    std::atomic<bool> streaming{true};
    const std::string frame = frameFields(fixture::scannerJpeg(solidImage(64, 64, 3, 1, 200, 1)));
    std::thread pusher([&] {
        // Ends on the flag or on the first push that fails, so the thread also stops by itself
        // when the connection is gone.
        while (streaming && peer.service.push(0, "NextVideoCapture", frame)) {
        }
    });
    ASSERT_TRUE(frames(*a, 5));
    a.reset(); // stops the video, closes and joins while frames keep coming
    // Cleared only after the control has been destroyed, so frames keep coming during the whole
    // close. It must come before the join, which would otherwise depend on a push failing.
    streaming = false;
    pusher.join();
    // The control sent the stop before it closed; the peer reads it on a thread of its own.
    const auto lastIsStop = [&] {
        const auto requests = peer.service.requests(0);
        return !requests.empty() && requests.back().messageType == "StopVideoCapture";
    };
    EXPECT_TRUE(QTest::qWaitFor(lastIsStop, 10000)) << peer.service.requests(0).size() << " requests";

    // The other control must go on receiving and drawing after the first one has been destroyed.
    second.service.push(0, "NextVideoCapture", frameFields(fixture::scannerJpeg(solidImage(16, 16, 3, 20, 230, 20))));
    ASSERT_TRUE(frames(*b, 2));
    EXPECT_TRUE(near(b->grab().toImage().pixel(4, 4), 20, 230, 20));
}

} // namespace

namespace {

// A connection that another thread is closing: it is shut down, so every read finds it at its
// end, while the closing thread still drains it and has not yet marked it closed.
class ClosingTransport : public iSocketTransport {
public:
    int32_t Send(const char*, int32_t, int32_t&) override { return kTransportSendError; }
    int32_t Receive(char*, int32_t, int32_t& received) override { return received = 0, kTransportOk; }
    int32_t ReceiveByte(char&) override { return kTransportPeerClosed; }
    int32_t IsValid() override { return 1; }
    int GetSocket() override { return kNoSocket; }
    int32_t Close() override { return kTransportOk; } // the other thread's close goes on
    // Answers not closed to the first 1000 looks and closed from the next on. A loop that waited
    // for this answer would read many times and be caught by the count, yet it would still end and
    // not hang the test.
    int32_t IsClosed() override { return ++looks > kDrainingLooks ? 1 : 0; }
    platform::Event* GetClosedEvent() override { return &closed; }
    // An OK status with zero bytes reports a stream at its end, as a socket read that returns 0
    // does. The count lets the test see how many reads were tried.
    int32_t Peek(char*, int32_t, int32_t& received) override
    {
        ++reads;
        received = 0;
        return kTransportOk;
    }
    int32_t Discard(char*, int32_t, int32_t& discarded) override { return discarded = 0, kTransportOk; }
    int32_t GetLastSocketError() override { return 0; }
    uint32_t& GetPeerAddress(uint32_t& address) override { return address = 0; }
    uint32_t& GetLocalAddress(uint32_t& address) override { return address = 0; }
    std::string GetPeerAddressText() override { return {}; }
    std::string GetLocalAddressText() override { return {}; }

    static constexpr int kDrainingLooks = 1000;
    int looks = 0;
    int reads = 0;
    platform::Event closed{true, false};
};

// Calls the pump on the test's own thread with a transport that is at its end but does not say it
// is closed. The first read has to end the loop: one read, one logged error, and the stopped event
// set on the way out.
TEST_F(VideoFixture, TheReceiveThreadEndsAtTheFirstReadThatFindsTheConnectionClosing)
{
    auto video = std::make_unique<CControllerVideo>();
    ZRef<ClosingTransport> transport(new ClosingTransport);
    platform::Event stopRequest{true, false}, stopped{true, false};
    // The control is passed as a plain pointer and the pump calls it directly, so it has to live
    // until the pump has returned.
    vistrel::VideoPumpContext context{nullptr, new QvkServerFactory(nullptr), transport, video.get(), &stopRequest,
                                      &stopped};
    EXPECT_EQ(vistrel::VideoRecvPump(context), 1);
    EXPECT_TRUE(stopped.isSet());
    EXPECT_EQ(transport->reads, 1);
    video.reset(); // its log is written out
    const std::string text = log();
    const auto first = text.find("Error receiving message");
    EXPECT_NE(first, std::string::npos);
    // Searches on from just behind the first find, so a second line of the same text, left by
    // another failed read, would be caught.
    EXPECT_EQ(text.find("Error receiving message", first + 1), std::string::npos);
}

} // namespace
