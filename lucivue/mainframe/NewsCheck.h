#pragma once
// The periodic news check after a slide opens. It never holds the opening up: the reachability
// of the news host is asked in the background, on the user-interface thread's event loop, and
// the news window is shown only once the answer is in. One check at a time; the last display
// date is stored only when the window shows a page, so news that found no page stays due.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QTcpSocket;

namespace mainframe {

class MainFrame;

class NewsCheck : public QObject {
    Q_OBJECT

public:
    explicit NewsCheck(MainFrame& frame);
    ~NewsCheck() override;

    // Starts a check when the news is due and none is running; false when none was started.
    bool StartIfDue();
    bool isRunning() const { return socket_ != nullptr; }
    // Checks started in this run of the program.
    int attempts() const { return attempts_; }

signals:
    // The check ended; `shown` when it showed the news window.
    void finished(bool shown);

private:
    void settle(bool reachable);

    MainFrame& frame_;
    QTcpSocket* socket_ = nullptr;
    QTimer timeout_;
    int attempts_ = 0;
};

} // namespace mainframe
