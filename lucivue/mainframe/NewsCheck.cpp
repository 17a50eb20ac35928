/*
 * Runs one background connection test to the news host and hands the outcome to the frame, which
 * shows the news. StartIfDue opens a socket; whichever comes first of connection, socket error and
 * timeout calls settle, which ends the check and emits finished. A non-null socket_ marks a check
 * as running, so both methods test it before anything else.
 */
#include "mainframe/NewsCheck.h"

#include <QTcpSocket>

#include "mainframe/MainFrame.h"
#include "mainframe/NewsWindow.h"
#include "shell/Settings.h"

namespace mainframe {

namespace {

// As long as the reachability test of the View News command waits.
constexpr int kTimeoutMs = 4000;

} // namespace

NewsCheck::NewsCheck(MainFrame& frame) : QObject(&frame), frame_(frame)
{
    timeout_.setSingleShot(true);
    timeout_.setInterval(kTimeoutMs);
    connect(&timeout_, &QTimer::timeout, this, [this] { settle(false); });
}

NewsCheck::~NewsCheck()
{
    if (socket_)
        socket_->abort();
}

bool NewsCheck::StartIfDue()
{
    if (socket_ || !frame_.newsSettings().IsTimeToDisplayNews())
        return false;
    ++attempts_;
    const QString host = frame_.settings().ReadSetting(QStringLiteral("News"), QStringLiteral("NewsHost"),
                                                       QString::fromLatin1(NewsWindow::kDefaultNewsHost));
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, [this] { settle(true); });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] { settle(false); });
    timeout_.start();
    if (host.isEmpty()) {
        // Nothing to ask; the answer comes as any other would, after the opening.
        QTimer::singleShot(0, this, [this] { settle(false); });
        return true;
    }
    socket_->connectToHost(host, frame_.canConnectPort);
    return true;
}

void NewsCheck::settle(bool reachable)
{
    if (!socket_)
        return;
    timeout_.stop();
    QTcpSocket* socket = socket_;
    // Cleared before the abort, so that a signal raised while aborting, or the queued call of the
    // empty-host path, finds no check running and returns.
    socket_ = nullptr;
    socket->abort();
    socket->deleteLater();
    const bool shown = frame_.ShowNewsAfterCheck(reachable);
    emit finished(shown);
}

} // namespace mainframe
