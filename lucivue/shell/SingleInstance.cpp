#include "shell/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QWidget>
#include <QtEndian>

#include "platform/Paths.h"

namespace shell {

namespace {

constexpr char kMagic[4] = {'L', 'V', 'H', '1'};
constexpr int kHeaderBytes = 8;

// The user's private temporary folder, or an empty path when it is not ours alone.
QString privateFolder()
{
    const std::filesystem::path dir = platform::paths::tempDir();
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return {};
    if ((info.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return {};
    return QString::fromStdString(dir.string());
}

// File names cannot hold "/".
QString safeName(const QString& title)
{
    QString name = ApplicationMarkName(title);
    name.replace(u'/', u'_');
    return name;
}

// The peer of a connected local socket runs as this user.
bool peerIsSameUser(qintptr descriptor)
{
    if (descriptor < 0)
        return false;
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return false;
    return credentials.uid == ::getuid();
}

// Whether some live instance listens at `path`.
bool serverAnswers(const QString& path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool answered = probe.waitForConnected(500);
    probe.abort();
    return answered;
}

QByteArray handOverMessage(const QString& text)
{
    // An empty command line goes as one byte 0, so the receiver can tell it from no message.
    const QByteArray payload = text.isEmpty() ? QByteArray(1, '\0') : text.toUtf8();
    QByteArray message(kMagic, sizeof kMagic);
    char length[4];
    qToLittleEndian(static_cast<quint32>(payload.size()), length);
    message.append(length, sizeof length);
    message.append(payload);
    return message;
}

// The state of one incoming hand-over.
struct Incoming {
    QByteArray buffer;
    quint32 expected = 0;
    bool headerRead = false;
    bool done = false;
};

void drop(QLocalSocket* socket)
{
    socket->abort();
    socket->deleteLater();
}

} // namespace

QString ApplicationMarkName(const QString& title)
{
    return title + QStringLiteral("_APPLICATION");
}

QString ApplicationSocketPath(const QString& title)
{
    const QString folder = privateFolder();
    if (folder.isEmpty())
        return {};
    return folder + u'/' + safeName(title);
}

InstanceLock::InstanceLock(const QString& title)
{
    const QString folder = privateFolder();
    if (!folder.isEmpty()) {
        lock_ = std::make_unique<QLockFile>(folder + u'/' + safeName(title) + QStringLiteral(".lock"));
        // Only a lock whose owner has died is taken over, however old it is.
        lock_->setStaleLockTime(0);
    }
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::tryAcquire()
{
    // Without a private folder there is no telling; this instance then counts as the first.
    if (!lock_)
        return true;
    if (!held_)
        held_ = lock_->tryLock(0);
    return held_;
}

bool InstanceLock::isHeld() const
{
    return held_;
}

ApplicationWindowMark::ApplicationWindowMark(const QString& title, std::function<bool()> windowVisible,
                                             QObject* parent)
    : QObject(parent), title_(title), windowVisible_(std::move(windowVisible))
{
}

ApplicationWindowMark::~ApplicationWindowMark() = default;

bool ApplicationWindowMark::isMarked() const
{
    return server_ && server_->isListening();
}

bool ApplicationWindowMark::mark()
{
    if (isMarked())
        return true;
    socketPath_ = ApplicationSocketPath(title_);
    if (socketPath_.isEmpty()) {
        error_ = QStringLiteral("The temporary folder is not private to this user.");
        return false;
    }
    // Listening with access options puts the new socket in place by renaming it over an old
    // one, so a live mark has to be looked for first; a socket nobody answers on was left
    // behind by an instance that died.
    if (QFileInfo::exists(socketPath_)) {
        if (serverAnswers(socketPath_)) {
            error_ = QStringLiteral("Another instance holds the application mark.");
            return false;
        }
        QLocalServer::removeServer(socketPath_);
    }
    delete server_;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        error_ = server_->errorString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    error_.clear();
    connect(server_, &QLocalServer::newConnection, this, &ApplicationWindowMark::acceptConnections);
    return true;
}

void ApplicationWindowMark::acceptConnections()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!peerIsSameUser(socket->socketDescriptor())) {
            drop(socket);
            continue;
        }
        auto incoming = std::make_shared<Incoming>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kReceiveTimeoutMs, socket, [socket, incoming] {
            if (!incoming->done)
                drop(socket);
        });
        auto read = [this, socket, incoming] {
            while (!incoming->done && socket->bytesAvailable() > 0) {
                if (!incoming->headerRead) {
                    incoming->buffer += socket->read(kHeaderBytes - incoming->buffer.size());
                    if (incoming->buffer.size() < kHeaderBytes)
                        return;
                    const quint32 length = qFromLittleEndian<quint32>(incoming->buffer.constData() + 4);
                    if (!incoming->buffer.startsWith(QByteArray(kMagic, sizeof kMagic)) || length > kMaxCommandBytes) {
                        incoming->done = true;
                        drop(socket);
                        return;
                    }
                    incoming->expected = length;
                    incoming->headerRead = true;
                    incoming->buffer.clear();
                }
                incoming->buffer += socket->read(static_cast<qint64>(incoming->expected) - incoming->buffer.size());
                if (incoming->buffer.size() < static_cast<qsizetype>(incoming->expected))
                    return;
                incoming->done = true;
                socket->write(QByteArray(1, '\0'));
                socket->flush();
                socket->disconnectFromServer();
                deliver(QString::fromUtf8(incoming->buffer));
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        read();
    }
}

void ApplicationWindowMark::deliver(const QString& text)
{
    // A message without data queues nothing.
    if (text.isEmpty())
        return;
    // A start without arguments sends its lone NUL only to a hidden window; the sender cannot
    // see the window, so the test is made here.
    if (text == QString(QChar(u'\0')) && windowVisible_ && windowVisible_())
        return;
    emit commandLineReceived(text);
}

ApplicationWindowMark* MarkApplicationWindow(QWidget* window, const QString& title)
{
    if (!window)
        return nullptr;
    auto* mark = new ApplicationWindowMark(title, [window] { return window->isVisible(); }, window);
    if (!mark->mark()) {
        delete mark;
        return nullptr;
    }
    return mark;
}

std::unique_ptr<QLocalSocket> FindApplicationWindow(const QString& title, int waitMs)
{
    const QString path = ApplicationSocketPath(title);
    if (path.isEmpty())
        return nullptr;
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(path);
    if (!socket->waitForConnected(std::max(waitMs, 0)))
        return nullptr;
    // The folder is private, but a mark that is not the user's own never gets the text.
    if (!peerIsSameUser(socket->socketDescriptor())) {
        socket->abort();
        return nullptr;
    }
    return socket;
}

HandOverResult HandOverCommandLine(const QString& title, const QString& text, const HandOverOptions& options)
{
    const int connectWait = std::clamp(options.timeoutMs, 0, 1000);
    std::unique_ptr<QLocalSocket> socket = FindApplicationWindow(title, connectWait);
    for (int retry = 0; !socket && retry < options.retries; ++retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(options.retryIntervalMs, 0)));
        socket = FindApplicationWindow(title, connectWait);
    }
    if (!socket)
        return HandOverResult::NotFound;

    QDeadlineTimer deadline(std::max(options.timeoutMs, 0));
    socket->write(handOverMessage(text));
    while (socket->bytesToWrite() > 0) {
        if (!socket->waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            return HandOverResult::TimedOut;
    }
    while (socket->bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket->waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return HandOverResult::TimedOut;
    }
    socket->abort();
    return HandOverResult::Delivered;
}

void ActivateWindow(QWidget* window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    BringToForeground(window);
}

void BringToForeground(QWidget* window)
{
    if (!window)
        return;
    window->raise();
    window->activateWindow();
}

} // namespace shell
