// The program itself: started on a slide written by the test, it opens it, saves a picture of
// its main window and ends cleanly; it ends with its frame while an image server holds the
// reads of an extraction.
#include <atomic>
#include <filesystem>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "remote/cRemoteConnection.h"
#include "shell/SingleInstance.h"
#include "tests/FrameFixture.h"
#include "testing/FakeImageServer.h"

namespace fs = std::filesystem;

namespace {

class LucivueProgramTest : public fixture::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // The program is built beside the test programs.
        const QString buildDir = qEnvironmentVariable("LUCIVUE_BUILD_DIR");
        program = buildDir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/Lucivue")
                                     : buildDir + QStringLiteral("/bin/Lucivue");
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    // Waits for the end of a run; false (and the process killed) after the time-out.
    static bool finish(QProcess& process, int timeoutMs)
    {
        if (process.waitForFinished(timeoutMs))
            return true;
        process.kill();
        process.waitForFinished(5000);
        return false;
    }

    QString program;
    QProcessEnvironment environment;
};

TEST_F(LucivueProgramTest, OpensASlideAndSavesAScreenshot)
{
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the Lucivue program is not built";

    const QString slide = writeSlide();
    const QString picture = QString::fromStdString(env.path("shot.png").string());
    environment.insert(QStringLiteral("LUCIVUE_SCREENSHOT"), picture);
    environment.insert(QStringLiteral("LUCIVUE_QUIT_AFTER_SCREENSHOT"), QStringLiteral("1"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {slide});
    ASSERT_TRUE(process.waitForStarted(10000));
    if (!finish(process, 60000))
        FAIL() << "the program did not end: " << process.readAll().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAll().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
    const QImage shot(picture);
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 100);
    // The settings of the run were saved at its close.
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("General"), QStringLiteral("Maximized")), QStringLiteral("False"));
}

TEST_F(LucivueProgramTest, SecondStartHandsItsSlideToTheFirst)
{
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the Lucivue program is not built";

    const QString slide = writeSlide();
    const QString picture = QString::fromStdString(env.path("handed.png").string());
    // The first instance starts without a slide and ends once one is open (or after 8 s).
    QProcessEnvironment first = environment;
    first.insert(QStringLiteral("LUCIVUE_SCREENSHOT"), picture);
    first.insert(QStringLiteral("LUCIVUE_QUIT_AFTER_SCREENSHOT"), QStringLiteral("1"));
    QProcess running;
    running.setProcessEnvironment(first);
    running.setProcessChannelMode(QProcess::MergedChannels);
    running.start(program, {});
    ASSERT_TRUE(running.waitForStarted(10000));
    // The second start comes once the first one carries its mark.
    const QString mark = shell::ApplicationSocketPath(QString::fromUtf16(ui::kProgramTitle));
    ASSERT_FALSE(mark.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(mark); }, 20000)) << "the first instance never marked";

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(program, {slide});
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(finish(second, 30000)) << "the second start did not end";
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();

    ASSERT_TRUE(finish(running, 60000)) << "the first instance did not end: " << running.readAll().toStdString();
    EXPECT_EQ(running.exitCode(), 0) << running.readAll().toStdString();
    EXPECT_FALSE(QImage(picture).isNull());
    // The first instance opened the handed-over slide: it heads its recent files.
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Recent Files"), QStringLiteral("File1")), slide);
}

// A server slide whose every base-level tile the server holds far longer than the test waits:
// an extraction of most of it is under way, its reads held, when the frame is closed, and the
// program still ends with the frame, leaving no partial output behind.
TEST_F(LucivueProgramTest, EndsWithItsFrameWhileTheServerHoldsAnExtractionsReads)
{
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the Lucivue program is not built";

    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    const QString slide = writeSlide("served.tif", fixture::FakeImageServer::servedPyramid(5120, 5120, 4));
    std::string error;
    ASSERT_TRUE(server.addSlide("/slides/held.tif", slide.toStdString(), &error)) << error;
    constexpr int kHeldMs = cRemoteConnection::kMaxTimeoutMs;
    ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                             "ReceiveTimeout", kHeldMs));
    std::atomic<int> heldBaseTiles{0};
    server.setRequestObserver([&](const fixture::FakeRequest& request) {
        if (fixture::FakeImageServer::asksForTileOfLevel(request, 0))
            ++heldBaseTiles;
    });
    server.addFault(fixture::FakeImageServer::holdingTilesOf(0, kHeldMs));

    // Kvd JPEG 2000, proposed in the working folder as a server slide's output is.
    ASSERT_TRUE(settings.WriteSetting(QStringLiteral("Extract"), QStringLiteral("Compression"), QStringLiteral("5")));
    const fs::path work = env.path("work");
    fs::create_directories(work);
    environment.insert(QStringLiteral("LUCIVUE_EXTRACT"), QStringLiteral("0,0,4950,4950"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(QString::fromStdString(work.string()));
    process.start(program, {QStringLiteral("http:") + QString::fromStdString(server.location("/slides/held.tif"))});
    ASSERT_TRUE(process.waitForStarted(10000));
    const bool held = QTest::qWaitFor([&] { return heldBaseTiles > 0 || process.state() == QProcess::NotRunning; },
                                      120000);
    if (!held || heldBaseTiles == 0) {
        finish(process, 5000);
        FAIL() << "the extraction never read: " << process.readAll().toStdString();
    }
    process.write("close\n");
    process.closeWriteChannel();
    if (!finish(process, 60000))
        FAIL() << "the program outlived its frame: " << process.readAll().toStdString();
    const std::string said = process.readAll().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << said;
    EXPECT_EQ(process.exitCode(), 0) << said;
    EXPECT_NE(said.find("Lucivue: extraction started"), std::string::npos) << said;
    EXPECT_TRUE(fs::is_empty(work)) << said;
}

} // namespace
