#pragma once
// One running instance of the program per user. The serving instance's main window carries the
// application mark: a local socket named after the program's title followed by "_APPLICATION"
// in the user's private temporary folder, which accepts connections of the same user only.
// A later start finds the mark (retrying while the first instance is still loading), hands its
// command line over as UTF-8 bytes and ends.
//
// Wire form of one hand-over: the four bytes "LVH1", the byte count as a 32-bit little-endian
// number, then the command text; the receiver answers one byte 0 once it has taken the text.
// An empty text (a start without arguments) asks a hidden window to show itself; a visible
// window ignores it.
#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "platform/ui/DialogService.h"

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QWidget;

namespace shell {

// Searches and waits of a hand-over: up to 10 further searches 500 ms apart, then at most
// 5000 ms for the serving instance to take the text.
struct HandOverOptions {
    int retries = 10;
    int retryIntervalMs = 500;
    int timeoutMs = 5000;
};

// "<title>_APPLICATION".
QString ApplicationMarkName(const QString& title);
// The mark's socket in the user's private temporary folder; empty when that folder cannot be
// made or is not private to the user.
QString ApplicationSocketPath(const QString& title);

// The previous-instance indication: a lock file that the first instance holds for its life.
// A lock left by an instance that died is taken over.
class InstanceLock {
public:
    explicit InstanceLock(const QString& title);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this object holds the lock (now or from before): no other instance runs.
    bool tryAcquire();
    bool isHeld() const;

private:
    std::unique_ptr<QLockFile> lock_;
    bool held_ = false;
};

// The serving side: the mark on the main window and the receiver of hand-overs.
class ApplicationWindowMark : public QObject {
    Q_OBJECT
public:
    // Longest command text taken; a larger announcement is refused.
    static constexpr uint32_t kMaxCommandBytes = 1u << 20;
    // A peer that has not sent its whole text after this long is dropped.
    static constexpr int kReceiveTimeoutMs = 5000;

    // `windowVisible` tells whether the main window is visible (a start without arguments
    // hands nothing over to a visible window).
    ApplicationWindowMark(const QString& title, std::function<bool()> windowVisible, QObject* parent = nullptr);
    ~ApplicationWindowMark() override;

    // Sets the mark: starts listening. False when the folder is not private or another live
    // instance holds the mark (errorString says why). A socket left by a dead instance is
    // replaced.
    bool mark();
    bool isMarked() const;
    QString socketPath() const { return socketPath_; }
    QString errorString() const { return error_; }

signals:
    // A handed-over command line, to be queued. A start without arguments arrives as one NUL
    // character, and only while the main window is hidden.
    void commandLineReceived(const QString& text);

private:
    void acceptConnections();
    void deliver(const QString& text);

    QString title_;
    std::function<bool()> windowVisible_;
    QLocalServer* server_ = nullptr;
    QString socketPath_;
    QString error_;
};

// Marks `window` as the application's main window (MarkApplicationWindow): the mark is a child
// of the window and lives as long as it. Nullptr when the mark cannot be set.
ApplicationWindowMark* MarkApplicationWindow(QWidget* window, const QString& title = QString::fromUtf16(ui::kProgramTitle));

// One search for the serving instance: a connection to its mark made by the same user, or
// nullptr.
std::unique_ptr<QLocalSocket> FindApplicationWindow(const QString& title, int waitMs = 1000);

enum class HandOverResult { Delivered, TimedOut, NotFound };

// Searches (with the retries of `options`) and hands `text` over. NotFound when no mark
// answered; TimedOut when the receiver did not confirm within the time-out.
HandOverResult HandOverCommandLine(const QString& title, const QString& text, const HandOverOptions& options = {});

// Restores a minimised window, then brings it to the foreground. Window managers may only
// flash the task bar instead of giving it the focus.
void ActivateWindow(QWidget* window);
void BringToForeground(QWidget* window);

} // namespace shell
