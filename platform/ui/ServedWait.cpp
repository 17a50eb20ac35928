#include "platform/ui/ServedWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "platform/ConnectAttempt.h"

namespace ui {

bool onApplicationThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void serveEventsUntil(const std::function<bool()>& over)
{
    if (over())
        return;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kServedWaitPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (over())
            loop.quit();
    });
    poll.start();
    loop.exec();
}

bool waitForAttempt(platform::ConnectAttempt& attempt, QObject& owner, platform::ConnectAttempt*& pending)
{
    if (!onApplicationThread()) {
        attempt.wait(platform::Event::kInfinite);
        return true;
    }
    const QPointer<QObject> alive(&owner);
    pending = &attempt;
    serveEventsUntil([&] { return attempt.done(); });
    attempt.wait(platform::Event::kInfinite); // a cancelled attempt ends at once
    if (!alive)
        return false;
    pending = nullptr;
    return true;
}

} // namespace ui
