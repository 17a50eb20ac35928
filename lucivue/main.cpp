// The Lucivue program: one instance per user. A later start hands its command line to the
// running instance and ends; the first one loads the main frame, which carries its own
// command line out, and runs until the frame closes.
#include <csignal>
#include <cstdio>

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include "base/cCipher.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "platform/Memory.h"
#include "platform/Registry.h"
#include "platform/ui/DialogService.h"
#include "remote/ExtractWindowHost.h"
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

// A testing aid: LUCIVUE_EXTRACT=left,top,width,height has that region of the first image window
// extracted with the extraction window's settings once the window has drawn its view; the
// frame then closes at the first line on standard input (or at its end), as the user's close
// would, whatever the job is doing.
void armExtraction(mainframe::MainFrame& frame)
{
    const QStringList region = qEnvironmentVariable("LUCIVUE_EXTRACT").split(QLatin1Char(','));
    if (region.size() != 4)
        return;
    int32_t values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = region[i].trimmed().toInt(&ok);
        if (!ok)
            return;
    }
    auto* poll = new QTimer(&frame);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, &frame, [&frame, poll, values] {
        const auto windows = frame.loadedImageWindows();
        if (windows.empty() || frame.shellState().BusyCount != 0 ||
            (windows.front()->Pindric1 && windows.front()->Pindric1->ViewProgress() < 100))
            return;
        poll->stop();
        poll->deleteLater();
        auto* host = dynamic_cast<remote::ExtractWindowHost*>(frame.neighbours.extract.get());
        if (!host)
            return;
        host->DoExtract(values[0], values[0] + values[2], values[1], values[1] + values[3]);
        remote::ExtractWindow* window = host->window();
        const bool started = window && window->cmdExtract->isEnabled();
        if (started)
            window->cmdExtract->click();
        std::fprintf(stderr, "Lucivue: extraction %s\n", started ? "started" : "could not be started");
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &frame);
        QObject::connect(input, &QSocketNotifier::activated, &frame, [&frame, input] {
            input->setEnabled(false);
            char line[256];
            (void)::read(STDIN_FILENO, line, sizeof line);
            frame.close();
        });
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
    armExtraction(frame);
    return app.exec();
}
