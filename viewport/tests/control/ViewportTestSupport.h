#pragma once
// Support for the viewport control's tests: the offscreen application, a slide written per
// test, event-loop waits with time-outs, notices of an image server's requests on the test's
// thread, and a control that records which view areas it asks its main image client for.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QRect>
#include <QTimer>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "client/cKov.h"
#include "testing/FakeImageServer.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/control/CViewportCtrl.h"

namespace viewporttest {

// The one application object of the test program, made on first use (offscreen).
inline QCoreApplication* ensureApp()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return app;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "viewport_control_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

// How long a wait for an event lasts before the test calls it lost: far beyond what any event
// of these tests takes on a loaded machine.
inline constexpr int kEventWaitMs = 60000;

// Runs the event loop until `done` holds or `timeoutMs` passed; whether `done` holds.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = kEventWaitMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Whether a process's wait status tells that `signal` ended it. Under the address sanitizer,
// whose handler the crash filter hands a fault on to, the sanitizer's report ends the process
// with a failure status instead.
inline bool endedBySignal(int status, int signal)
{
#if defined(__SANITIZE_ADDRESS__)
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return true;
#endif
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// Runs the event loop for `ms` milliseconds.
inline void pumpEvents(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Sends the test's thread a notice of every request of `server` whose command begins with
// `prefix` (every request when empty), as the request arrives: a wait on that thread that
// serves its events serves the notices of the requests that came meanwhile, whatever the load.
// `onNotice` runs on the thread as it serves one.
class RequestNotices {
public:
    RequestNotices(fixture::FakeImageServer& server, std::string prefix, std::function<void()> onNotice = {})
        : server_(server), prefix_(std::move(prefix)), onNotice_(std::move(onNotice))
    {
        server_.setRequestObserver([this](const fixture::FakeRequest& request) {
            if (request.command.rfind(prefix_, 0) != 0)
                return;
            ++sent_;
            QMetaObject::invokeMethod(
                &target_,
                [this] {
                    ++served_;
                    if (onNotice_)
                        onNotice_();
                },
                Qt::QueuedConnection);
        });
    }
    ~RequestNotices() { server_.setRequestObserver({}); }
    RequestNotices(const RequestNotices&) = delete;
    RequestNotices& operator=(const RequestNotices&) = delete;

    int sent() const { return sent_.load(); }
    int served() const { return served_; }

private:
    fixture::FakeImageServer& server_;
    const std::string prefix_;
    const std::function<void()> onNotice_;
    QObject target_; // on the test's thread; notices not yet served go with it
    std::atomic<int> sent_{0};
    int served_ = 0;
};

// Cuts `server` when a wait on the test's thread runs past `ms`, so that a wait without its own
// bound ends and the test can tell (fired).
class ServerWatchdog {
public:
    ServerWatchdog(fixture::FakeImageServer& server, int ms = kEventWaitMs)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this, &server] {
            fired_ = true;
            server.stop();
        });
        timer_.start(ms);
    }
    void stop() { timer_.stop(); }
    bool fired() const { return fired_; }

private:
    QTimer timer_;
    bool fired_ = false;
};

// A control that records the view areas (offset from the view origin and size, zoomed
// pixels) it asks of its main client.
class SpyViewport : public CViewportCtrl {
public:
    std::vector<QRect> mainFetches;

protected:
    std::unique_ptr<uint8_t[]> fetchViewBitmap(cKov& client, int x, int y, int width, int height, int bgr,
                                               bool wait) override
    {
        if (&client == &mainClient())
            mainFetches.emplace_back(x, y, width, height);
        return CViewportCtrl::fetchViewBitmap(client, x, y, width, height, bgr, wait);
    }
};

// A temporary environment with a 3-level JPEG pyramid (with a thumbnail) written into it.
class ViewportTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        ensureApp();
    }

    // Writes the slide and decodes its base level as the reference picture. Larger than
    // 1024 x 768, so that the client's thumbnail is coarser than the base level.
    std::string writeSlide(int width = 2000, int height = 1200, bool jpeg = true)
    {
        plan.width = width;
        plan.height = height;
        plan.levels = 3;
        plan.tileWidth = 256;
        plan.tileHeight = 256;
        plan.compression = jpeg ? fixture::TiffCompression::Jpeg : fixture::TiffCompression::Lzw;
        plan.jpegQuality = 90;
        // RGB storage: both decoders then run libjpeg the same way, without chroma upsampling,
        // so the control's pixels can be compared exactly.
        plan.jpegYCbCr = false;
        fixture::PicturePlan thumbnail;
        thumbnail.width = width / 8;
        thumbnail.height = height / 8;
        plan.thumbnail = thumbnail;
        const std::filesystem::path path = env.path("slide.tif");
        std::string error;
        EXPECT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        auto decoded = fixture::readTiffImage(path, fixture::slideLayout(plan).levels[0], &error);
        EXPECT_TRUE(decoded.has_value()) << error;
        if (decoded)
            base = std::move(*decoded);
        return path.string();
    }

    // Shows the control at the given size so that it has a window size and a screen.
    static void showAt(CViewportCtrl& control, int width, int height)
    {
        control.resize(width, height);
        control.show();
        QCoreApplication::processEvents();
    }

    static bool openSlide(CViewportCtrl& control, const std::string& path)
    {
        return control.Open(QString::fromStdString(path));
    }

    // Waits until the view is complete: the progress is 100, timer 1 stopped, and the control
    // has been told so. The client's progress reads 100 a moment before its message reaches the
    // control (a worker sets it, then posts), and that message marks the view buffer for a
    // rebuild: the picture counts once a message of 100 was handled and the view drawn after it.
    // A view complete before the wait may get no such message: it counts after half a second at
    // 100. Draws meanwhile, as a shown window would, and once more at the end.
    static bool settle(CViewportCtrl& control, int timeoutMs = kEventWaitMs)
    {
        int told = -1; // the progress of the last message handled during the wait
        const QMetaObject::Connection tell =
            QObject::connect(&control, &CViewportCtrl::ViewUpdate, [&told](short progress) { told = progress; });
        QElapsedTimer completeFor;
        const bool done = waitUntil(
            [&] {
                QCoreApplication::processEvents();
                control.grab();
                if (control.ViewProgress() < 100 || control.progressTimerActive()) {
                    completeFor.invalidate();
                    return false;
                }
                if (!completeFor.isValid())
                    completeFor.start();
                return told >= 100 || completeFor.elapsed() >= 500;
            },
            timeoutMs);
        QObject::disconnect(tell);
        for (int i = 0; i < 2; ++i) {
            pumpEvents(20);
            control.grab();
        }
        return done;
    }

    fixture::SlidePlan plan;
    fixture::Image base;
};

// The pixel of a grabbed control picture as RGB.
inline fixture::Rgb pixelOf(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return {static_cast<uint8_t>(qRed(p)), static_cast<uint8_t>(qGreen(p)), static_cast<uint8_t>(qBlue(p))};
}

} // namespace viewporttest
