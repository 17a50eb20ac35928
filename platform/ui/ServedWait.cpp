#include "platform/ui/ServedWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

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

} // namespace ui
