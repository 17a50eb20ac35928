// The Tools menu's logging switch, the Window menu's arrangements, the Help menu (help page,
// feedback mail, about box), the start-up splash and the reachability test of a web host.
#include "mainframe/MainFrame.h"

#include <memory>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QMdiArea>
#include <QTcpSocket>
#include <QTimer>

#include "imagewindow/ImageWindow.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/WaitCursor.h"
#include "shell/ShellState.h"
#include "shell/Splash.h"
#include "shell/WindowsHelpers.h"
#include "viewport/control/CViewportCtrl.h"

// The product-feedback mailbox is a setting of the build (LUCIVUE_FEEDBACK_ADDRESS).
#ifndef LUCIVUE_FEEDBACK_ADDRESS
#define LUCIVUE_FEEDBACK_ADDRESS "lucivue-feedback@velmora.com"
#endif

namespace mainframe {

namespace {

constexpr int kConnectRounds = 16;
constexpr int kConnectRoundMs = 250;

// The help page below the program's folder. (The Windows program opened "\Help\Lucivue.chm";
// here the help is an HTML page installed as share/lucivue/help/index.html beside bin/.)
QString helpFilePath()
{
    const QDir programFolder(QCoreApplication::applicationDirPath());
    return QDir::cleanPath(programFolder.filePath(QStringLiteral("../share/lucivue/help/index.html")));
}

// The box's control versions come from one hidden navigation control, which carries its own
// viewport control; it is made only when the box asks.
shell::SplashSources splashSources()
{
    auto hidden = std::make_shared<std::unique_ptr<pindral::CPindric>>();
    auto control = [hidden]() -> pindral::CPindric& {
        if (!*hidden)
            *hidden = std::make_unique<pindral::CPindric>(nullptr);
        return **hidden;
    };
    shell::SplashSources sources;
    sources.programFile = shell::GetExePath();
    sources.viewportVersion = [control] {
        CViewportCtrl* viewport = control().Viewport();
        return viewport ? viewport->Version() : QString();
    };
    sources.pindricVersion = [control] { return control().Version(); };
    sources.legalCopyright = [] { return QStringLiteral("Copyright \u00A9 Velmora Technologies, Inc."); };
    return sources;
}

} // namespace

void MainFrame::ConnectWindowHelpCommands()
{
    feedbackAddress = QStringLiteral(LUCIVUE_FEEDBACK_ADDRESS);
    connectMenuCommands({
        {"mnuToolsLogging", &MainFrame::mnuToolsLogging_Click},
        {"mnuWindowCascade", &MainFrame::mnuWindowCascade_Click},
        {"mnuWindowTileHorizontal", &MainFrame::mnuWindowTileHorizontal_Click},
        {"mnuWindowTileVertical", &MainFrame::mnuWindowTileVertical_Click},
        {"mnuHelpLucivueHelp", &MainFrame::mnuHelpLucivueHelp_Click},
        {"mnuHelpSendFeedback", &MainFrame::mnuHelpSendFeedback_Click},
        {"mnuHelpAboutLucivue", &MainFrame::mnuHelpAboutLucivue_Click},
    });
}

// ---- Tools ----

void MainFrame::mnuToolsLogging_Click()
{
    bool& logging = shellState().LoggingEnabled;
    logging = !logging;
    ApplyLogging();
    DisplaySettings();
}

void MainFrame::ApplyLogging()
{
    const bool logging = shellState().LoggingEnabled;
    if (QAction* item = menuItem(QStringLiteral("mnuToolsLogging")))
        item->setChecked(logging);
    for (imagewindow::ImageWindow* window : loadedImageWindows()) {
        if (window->Pindric1 && window->Pindric1->Log() != logging)
            window->Pindric1->setLog(logging);
    }
}

// ---- Window ----

void MainFrame::mnuWindowCascade_Click()
{
    arrange(shell::Arrangement::Cascade);
    shellState().CurrentTileState = 0;
}

void MainFrame::mnuWindowTileHorizontal_Click()
{
    arrange(shell::Arrangement::TileHorizontal);
    shellState().CurrentTileState = 1;
}

void MainFrame::mnuWindowTileVertical_Click()
{
    arrange(shell::Arrangement::TileVertical);
    shellState().CurrentTileState = 2;
}

// ---- Help ----

bool MainFrame::openOnDesktop(const QString& target)
{
    return openDocument ? openDocument(target) : shell::ShellOpen(target);
}

void MainFrame::openInBrowser(const QString& address, const QString& failure, const QString& instruction)
{
    // The arrow with the hourglass while the desktop starts the browser, which opens on its own.
    ui::WaitCursor wait(true, Qt::BusyCursor);
    const bool opened = openOnDesktop(address);
    wait.restore();
    // A desktop without any program to show the page gives no sign of its own.
    if (!opened)
        dialogs().message(failure + QStringLiteral(": no web browser could be started.\n\n") + instruction +
                              QStringLiteral(":\n") + address,
                          ui::MsgButtons::Ok, ui::MsgIcon::Information);
}

void MainFrame::mnuHelpLucivueHelp_Click()
{
    // A missing page is left to the desktop's own handling.
    openInBrowser(helpFilePath(), QStringLiteral("The help could not be shown"),
                  QStringLiteral("Open this page in a web browser to read it"));
}

QString MainFrame::FeedbackMailSubject(const QString& programVersion)
{
    // The version as the about box gives it: a minor version written as hundredths would make
    // 0.1 read as 0.01 and tell the maker the wrong release.
    return QStringLiteral("Velmora Lucivue ") + QStringLiteral("v. ") + programVersion;
}

QString MainFrame::FeedbackMailUrl(const QString& address, const QString& programVersion)
{
    return QStringLiteral("mailto:") + address + QStringLiteral("?subject=") + FeedbackMailSubject(programVersion);
}

void MainFrame::mnuHelpSendFeedback_Click()
{
    // The program file's version, as the about box shows it.
    QString version = shell::GetFileVersion(shell::GetExePath());
    if (version.isEmpty())
        version = QCoreApplication::applicationVersion();
    // A desktop without a mail program gives no sign of its own: the user is told where to write.
    if (!openOnDesktop(FeedbackMailUrl(feedbackAddress, version)))
        dialogs().message(QStringLiteral("The feedback mail could not be started: no mail program could be "
                                         "started.\n\nSend your feedback by mail to ") +
                              feedbackAddress + QStringLiteral(" with the subject \"") +
                              FeedbackMailSubject(version) + QStringLiteral("\"."),
                          ui::MsgButtons::Ok, ui::MsgIcon::Information);
}

void MainFrame::mnuHelpAboutLucivue_Click()
{
    shell::ShowAboutBox(this, splashSources(), dialogs());
}

void MainFrame::ShowStartupSplash()
{
    startupSplash = shell::ShowStartupSplash(this, splashSources(), dialogs());
}

// ---- Reachability of a web host ----

bool MainFrame::CanConnectToHost(const QString& host)
{
    ui::WaitCursor hourglass;
    QTcpSocket Winsock1;
    Winsock1.connectToHost(host, canConnectPort);
    bool failed = false;
    QObject::connect(&Winsock1, &QAbstractSocket::errorOccurred, &Winsock1, [&failed] { failed = true; });
    for (int round = 0; round < kConnectRounds; ++round) {
        QCoreApplication::processEvents();
        if (Winsock1.state() == QAbstractSocket::ConnectedState)
            break;
        // A refused or unknown host cannot connect in a later round.
        if (failed)
            break;
        QEventLoop wait;
        QTimer::singleShot(kConnectRoundMs, &wait, &QEventLoop::quit);
        QObject::connect(&Winsock1, &QAbstractSocket::connected, &wait, &QEventLoop::quit);
        QObject::connect(&Winsock1, &QAbstractSocket::errorOccurred, &wait, &QEventLoop::quit);
        wait.exec();
    }
    const bool connected = Winsock1.state() == QAbstractSocket::ConnectedState;
    Winsock1.abort();
    return connected;
}

} // namespace mainframe
