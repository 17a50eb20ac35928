// The Lucivue program: one instance per user. A later start hands its command line to the
// running instance and ends; the first one loads the main frame, which carries its own
// command line out, and runs until the frame closes.
#include <csignal>
#include <cstdio>

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

#include "base/cCipher.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "platform/Memory.h"
#include "platform/Registry.h"
#include "platform/ui/DialogService.h"
#include "shell/CommandLine.h"
#include "shell/HalvernLibrary.h"
#include "shell/LocaleNumbers.h"
#include "shell/Settings.h"
#include "shell/SettingsCipher.h"
#include "shell/ShellMain.h"
#include "shell/ShellState.h"

namespace {

constexpr const char* kProgramVersion = LUCIVUE_VERSION;

// The shared key text of the image library is a machine setting of the install.
void applyCipherKeySetting()
{
    const auto keyText = platform::Registry::getString(
        platform::RegRoot::LocalMachine, "SOFTWARE\\Velmora Technologies, Inc.\\Installed Software\\", "CipherKeyText");
    if (keyText && !keyText->empty())
        setCipherKeyText(*keyText);
}

// A testing aid: LUCIVUE_SCREENSHOT names a picture file that receives the main window once
// the first image window has drawn its view (or after 8 seconds without one);
// LUCIVUE_QUIT_AFTER_SCREENSHOT=1 then ends the program.
void armScreenshot(mainframe::MainFrame& frame)
{
    const QString target = qEnvironmentVariable("LUCIVUE_SCREENSHOT");
    if (target.isEmpty())
        return;
    const bool quit = qEnvironmentVariable("LUCIVUE_QUIT_AFTER_SCREENSHOT") == QLatin1String("1");
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + 8000;
    // The check is cheap: a short interval keeps the picture close to the moment it is complete.
    auto* poll = new QTimer(&frame);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, &frame, [&frame, poll, target, quit, deadline] {
        const auto windows = frame.loadedImageWindows();
        bool ready = QDateTime::currentMSecsSinceEpoch() >= deadline;
        if (!windows.empty() && frame.shellState().BusyCount == 0) {
            const imagewindow::ImageWindow* first = windows.front();
            ready = ready || !first->Pindric1 || first->Pindric1->ViewProgress() >= 100;
        }
        if (!ready)
            return;
        poll->stop();
        poll->deleteLater();
        const bool saved = frame.grab().save(target, "PNG");
        std::fprintf(stderr, "Lucivue: screenshot %s %s\n", saved ? "saved to" : "could not be saved to",
                     qPrintable(target));
        if (quit)
            frame.close();
    });
    poll->start();
}

} // namespace

int main(int argc, char** argv)
{
    // A peer that goes away mid-write must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any other thread: tiles and views freed by one slide serve the next.
    platform::memory::keepFreedMemoryForReuse();

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lucivue"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kProgramVersion));

    shell::ShellState& state = shell::programState();
    const QString commandText = shell::CommandTextFromArguments(app.arguments().mid(1));
    ui::QtDialogService dialogs;
    ui::ScopedDialogService dialogScope(dialogs);

    shell::InstanceLock lock(QString::fromUtf16(ui::kProgramTitle));
    switch (shell::Main(state, commandText, lock, dialogs)) {
    case shell::StartRoad::HandedOver:
        return 0;
    case shell::StartRoad::NotResponding:
        return 1;
    case shell::StartRoad::OrdinaryStart:
        break;
    }

    shell::InitLocaleSeparators();
    applyCipherKeySetting();
    // Without the cipher library the stored proxy and mail values read as they are stored and
    // passwords are not stored at all.
    shell::HalvernLibrary halvern;
    if (!halvern.load())
        std::fprintf(stderr, "Lucivue: %s\n", halvern.errorText().c_str());
    shell::Settings settings;
    shell::SettingsCipher cipher(halvern);

    mainframe::MainFrame frame(mainframe::MainFrame::Services{state, settings, cipher, dialogs});
    frame.CommandText = commandText;
    frame.Load();
    frame.show();
    armScreenshot(frame);
    return app.exec();
}
