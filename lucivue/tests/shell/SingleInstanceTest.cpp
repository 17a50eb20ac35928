#include "shell/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include "ShellFakes.h"
#include "shell/CommandLine.h"
#include "shell/ShellMain.h"
#include "shell/ShellState.h"
#include "testing/TempEnv.h"

using namespace shell;

namespace {

constexpr const char* kChildTitleVariable = "LUCIVUE_SHELL_CHILD_TITLE";
constexpr const char* kChildArgumentsVariable = "LUCIVUE_SHELL_CHILD_ARGS";
constexpr QChar kArgumentSeparator = u'\x1f';

// The second start of the program, run as a child process of the single-instance tests: the
// program's arguments become its command text, and Main decides the road.
TEST(ShellChildProcess, RunMain)
{
    const QString title = qEnvironmentVariable(kChildTitleVariable);
    if (title.isEmpty())
        GTEST_SKIP() << "runs only as the second instance started by the single-instance tests";
    shelltest::ensureApp();
    const QStringList arguments = qEnvironmentVariable(kChildArgumentsVariable).split(kArgumentSeparator, Qt::SkipEmptyParts);

    ShellState state;
    ui::ScriptedDialogService dialogs;
    InstanceLock lock(title);
    StartUpOptions options;
    options.title = title;
    const StartRoad road = Main(state, CommandTextFromArguments(arguments), lock, dialogs, options);
    std::printf("ROAD=%d MESSAGES=%d WINDOWS=%d\n", static_cast<int>(road), static_cast<int>(dialogs.messages().size()),
                static_cast<int>(QApplication::topLevelWidgets().size()));
    std::fflush(stdout);
}

struct ChildResult {
    bool finished = false;
    int exitCode = -1;
    QString output;
};

class SingleInstanceTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        shelltest::ensureApp();
        std::random_device random;
        title = QString("Lucivue-%1").arg(random(), 8, 16, QChar(u'0'));
    }

    // Starts the test program again as a second instance and serves events until it ends.
    ChildResult runSecondInstance(const QStringList& arguments)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildTitleVariable, title);
        environment.insert(kChildArgumentsVariable, arguments.join(kArgumentSeparator));
        child.setProcessEnvironment(environment);
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({"--gtest_filter=ShellChildProcess.RunMain"});
        child.start();
        ChildResult result;
        result.finished = shelltest::waitUntil([&] { return child.state() == QProcess::NotRunning; }, 20000);
        if (!result.finished) {
            child.kill();
            child.waitForFinished(2000);
            return result;
        }
        result.exitCode = child.exitCode();
        result.output = QString::fromUtf8(child.readAllStandardOutput());
        return result;
    }

    // Hands `text` over from another thread while this one serves the mark.
    HandOverResult handOverFromThread(const QString& text, const HandOverOptions& options = {0, 0, 3000})
    {
        std::atomic<bool> done{false};
        HandOverResult result = HandOverResult::NotFound;
        std::thread sender([&] {
            result = HandOverCommandLine(title, text, options);
            done = true;
        });
        shelltest::waitUntil([&] { return done.load(); }, 10000);
        sender.join();
        // Let the receiver finish with the connection.
        shelltest::waitUntil([] { return false; }, 50);
        return result;
    }

    QString title;
};

TEST_F(SingleInstanceTest, SecondStartHandsItsCommandLineOverAndEnds)
{
    InstanceLock lock(title);
    ASSERT_TRUE(lock.tryAcquire());
    ApplicationWindowMark mark(title, [] { return true; });
    ASSERT_TRUE(mark.mark()) << mark.errorString().toStdString();
    CommandLineQueue queue;
    QObject::connect(&mark, &ApplicationWindowMark::commandLineReceived, [&](const QString& t) { queue.add(t); });

    const ChildResult child = runSecondInstance({"/data/my slide.kvd", "/L"});
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains(QString("ROAD=%1 MESSAGES=0 WINDOWS=0").arg(int(StartRoad::HandedOver))))
        << child.output.toStdString();
    EXPECT_EQ(queue.count(), 1);
    EXPECT_EQ(queue.slot(0), "\"/data/my slide.kvd\" /L");
}

TEST_F(SingleInstanceTest, AFirstInstanceThatMarksLateStillReceives)
{
    InstanceLock lock(title);
    ASSERT_TRUE(lock.tryAcquire());
    ApplicationWindowMark mark(title, [] { return true; });
    QStringList received;
    QObject::connect(&mark, &ApplicationWindowMark::commandLineReceived, [&](const QString& t) { received.append(t); });
    // The first instance is still loading its main frame when the second one starts.
    QTimer::singleShot(1200, &mark, [&] { ASSERT_TRUE(mark.mark()); });

    const ChildResult child = runSecondInstance({"late.kvd"});
    ASSERT_TRUE(child.finished);
    EXPECT_TRUE(child.output.contains(QString("ROAD=%1").arg(int(StartRoad::HandedOver)))) << child.output.toStdString();
    EXPECT_EQ(received, QStringList{"late.kvd"});
}

TEST_F(SingleInstanceTest, NoMarkWithinTheRetriesIsReportedAsNotResponding)
{
    InstanceLock first(title);
    ASSERT_TRUE(first.tryAcquire());

    ShellState state;
    ui::ScriptedDialogService dialogs;
    InstanceLock second(title);
    StartUpOptions options;
    options.title = title;
    options.handOver = {2, 20, 500};
    EXPECT_EQ(Main(state, "a.kvd", second, dialogs, options), StartRoad::NotResponding);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              "A previous instance of Lucivue is already running, but it is not responding.  "
              "Use task manager to kill the old instance of 'Lucivue.exe'.");
    EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::Critical);
    EXPECT_EQ(dialogs.messages()[0].title, "Lucivue");

    // An absolute path is no /M: that start also tries to hand over.
    dialogs.clear();
    EXPECT_EQ(Main(state, "/Media/x.kvd", second, dialogs, options), StartRoad::NotResponding);
    EXPECT_FALSE(state.AllowMultipleInstances);
}

TEST_F(SingleInstanceTest, MultipleSwitchStartsASecondInstance)
{
    InstanceLock first(title);
    ASSERT_TRUE(first.tryAcquire());
    ApplicationWindowMark mark(title, [] { return true; });
    ASSERT_TRUE(mark.mark());
    int received = 0;
    QObject::connect(&mark, &ApplicationWindowMark::commandLineReceived, [&] { ++received; });

    for (const QString text : {"/M x.kvd", "x.kvd /m"}) {
        ShellState state;
        ui::ScriptedDialogService dialogs;
        InstanceLock second(title);
        StartUpOptions options;
        options.title = title;
        EXPECT_EQ(Main(state, text, second, dialogs, options), StartRoad::OrdinaryStart) << text.toStdString();
        EXPECT_TRUE(state.AllowMultipleInstances);
        EXPECT_FALSE(second.isHeld());
        EXPECT_EQ(state.PlotSeriesStyles[0], 3);
        EXPECT_EQ(state.PlotSeriesColors[1], qRgb(0, 0, 255));
        EXPECT_TRUE(dialogs.messages().empty());
    }
    shelltest::waitUntil([] { return false; }, 50);
    EXPECT_EQ(received, 0);
}

TEST_F(SingleInstanceTest, AStartAloneTakesTheOrdinaryRoadAndHoldsTheLock)
{
    ShellState state;
    state.CommandQueue.add("left over");
    state.ToolbarMode = 1;
    ui::ScriptedDialogService dialogs;
    InstanceLock lock(title);
    StartUpOptions options;
    options.title = title;
    EXPECT_EQ(Main(state, "a.kvd", lock, dialogs, options), StartRoad::OrdinaryStart);
    EXPECT_TRUE(lock.isHeld());
    EXPECT_EQ(state.CommandArgs, QStringList{"a.kvd"});
    EXPECT_EQ(state.CommandQueue.count(), 0);
    EXPECT_EQ(state.ToolbarMode, 0);
    EXPECT_EQ(state.CurrentIQSet, -1);
    EXPECT_EQ(state.ReportLayerName, "Report Image");
    EXPECT_EQ(state.DefaultMacroSuffix, " (default)");

    InstanceLock other(title);
    EXPECT_FALSE(other.tryAcquire());
}

TEST_F(SingleInstanceTest, LockPassesOnWhenItsHolderEnds)
{
    auto first = std::make_unique<InstanceLock>(title);
    ASSERT_TRUE(first->tryAcquire());
    EXPECT_TRUE(first->tryAcquire()); // held already
    InstanceLock second(title);
    EXPECT_FALSE(second.tryAcquire());
    InstanceLock unrelated(title + "-other");
    EXPECT_TRUE(unrelated.tryAcquire());
    first.reset();
    EXPECT_TRUE(second.tryAcquire());
}

bool sendRaw(const QString& path, const QByteArray& bytes);

TEST_F(SingleInstanceTest, AStartWithoutArgumentsQueuesOneNulForAHiddenWindowOnly)
{
    const QString nul(QChar(u'\0'));
    struct Case {
        bool visible;
        QString text;
        QStringList queued;
    };
    const std::vector<Case> cases = {
        {true, "", {}},
        {false, "", {nul}},
        {true, nul, {}},
        {false, nul, {nul}},
        {true, "x.kvd", {"x.kvd"}},
        {false, "x.kvd", {"x.kvd"}},
    };
    bool visible = true;
    ApplicationWindowMark mark(title, [&] { return visible; });
    ASSERT_TRUE(mark.mark());
    QStringList received;
    QObject::connect(&mark, &ApplicationWindowMark::commandLineReceived, [&](const QString& t) { received.append(t); });

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "visible " << c.visible << " text " << c.text.size());
        visible = c.visible;
        received.clear();
        EXPECT_EQ(handOverFromThread(c.text), HandOverResult::Delivered);
        EXPECT_EQ(received, c.queued);
    }
}

TEST_F(SingleInstanceTest, MarkOnAWidgetFollowsItsVisibility)
{
    QWidget frame;
    ApplicationWindowMark* mark = MarkApplicationWindow(&frame, title);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->parent(), &frame);
    QStringList received;
    QObject::connect(mark, &ApplicationWindowMark::commandLineReceived, [&](const QString& t) { received.append(t); });
    EXPECT_EQ(handOverFromThread(""), HandOverResult::Delivered);
    EXPECT_EQ(received, QStringList{QString(QChar(u'\0'))});
    // A message without data queues nothing, whatever the window.
    received.clear();
    sendRaw(mark->socketPath(), QByteArray("LVH1\x00\x00\x00\x00", 8));
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(SingleInstanceTest, CommandTextArrivesUnchanged)
{
    ApplicationWindowMark mark(title, [] { return true; });
    ASSERT_TRUE(mark.mark());
    QStringList received;
    QObject::connect(&mark, &ApplicationWindowMark::commandLineReceived, [&](const QString& t) { received.append(t); });
    const QString text = QString::fromUtf8("\"<WMX Version=\"1.0\"><Image><URL>/d/\xC3\xA9 \xE2\x82\xAC.kvd</URL></Image></WMX>\" /T");
    EXPECT_EQ(handOverFromThread(text), HandOverResult::Delivered);
    EXPECT_EQ(received, QStringList{text});
}

// Writes raw bytes to the mark from another thread; whether the receiver hung up.
bool sendRaw(const QString& path, const QByteArray& bytes)
{
    std::atomic<bool> done{false};
    bool dropped = false;
    std::thread peer([&] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(2000)) {
            socket.write(bytes);
            socket.waitForBytesWritten(2000);
            dropped = socket.waitForDisconnected(3000) || socket.state() == QLocalSocket::UnconnectedState;
        }
        done = true;
    });
    shelltest::waitUntil([&] { return done.load(); }, 10000);
    peer.join();
    return dropped;
}

TEST_F(SingleInstanceTest, MalformedHandOversAreDroppedAndTheMarkGoesOn)
{
    ApplicationWindowMark mark(title, [] { return true; });
    ASSERT_TRUE(mark.mark());
    QStringList received;
    QObject::connect(&mark, &ApplicationWindowMark::commandLineReceived, [&](const QString& t) { received.append(t); });

    const QByteArray tooLong = QByteArray("LVH1") + QByteArray("\x01\x00\x10\x00", 4); // 1 MiB + 1
    EXPECT_TRUE(sendRaw(mark.socketPath(), QByteArray("XXXX\x01\x00\x00\x00x", 9)));
    EXPECT_TRUE(sendRaw(mark.socketPath(), tooLong));
    EXPECT_EQ(received.size(), 0);

    EXPECT_EQ(handOverFromThread("after.kvd"), HandOverResult::Delivered);
    EXPECT_EQ(received, QStringList{"after.kvd"});
}

TEST_F(SingleInstanceTest, NoMarkMeansNotFound)
{
    EXPECT_EQ(HandOverCommandLine(title, "x.kvd", {0, 0, 500}), HandOverResult::NotFound);
    EXPECT_EQ(FindApplicationWindow(title, 100), nullptr);
}

TEST_F(SingleInstanceTest, ASocketLeftByADeadInstanceIsReplacedAndALiveMarkIsNot)
{
    const QString path = ApplicationSocketPath(title);
    ASSERT_FALSE(path.isEmpty());
    {
        // A bound socket nobody listens on any more.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = path.toLocal8Bit();
        ASSERT_LT(static_cast<size_t>(native.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ApplicationWindowMark mark(title, [] { return true; });
    ASSERT_TRUE(mark.mark()) << mark.errorString().toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);

    ApplicationWindowMark second(title, [] { return true; });
    EXPECT_FALSE(second.mark());
    EXPECT_TRUE(mark.isMarked());
    EXPECT_EQ(ApplicationMarkName("Lucivue"), "Lucivue_APPLICATION");
    EXPECT_TRUE(path.endsWith(title + "_APPLICATION"));
}

TEST(HandOverOptions, DefaultsAreTenRetriesHalfASecondApartAndFiveSecondsToAnswer)
{
    const HandOverOptions options;
    EXPECT_EQ(options.retries, 10);
    EXPECT_EQ(options.retryIntervalMs, 500);
    EXPECT_EQ(options.timeoutMs, 5000);
}

} // namespace
