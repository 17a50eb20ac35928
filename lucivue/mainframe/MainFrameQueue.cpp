// The receiving side of the single-instance hand-over: command lines of later starts wait in
// the program's 50-slot queue and are carried out one per tick of tmrSingleInstance, held back
// while an image is opening or a blocking dialog is up.
#include "mainframe/MainFrame.h"

#include <QApplication>
#include <QWidget>

#include "shell/CommandLine.h"
#include "shell/CommandQueue.h"
#include "shell/ShellState.h"
#include "shell/WindowsHelpers.h"

namespace mainframe {

namespace {

// The look-out for a dialog that holds queued command lines back. Hidden windows are not open
// dialogs, so only the shown ones are asked about.
bool blockingDialogOpen(QWidget* frame)
{
    bool found = false;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == frame || !window->isVisible())
            continue;
        if (!shell::FindModalDialogProc(window, frame, found))
            break;
    }
    return found;
}

} // namespace

void MainFrame::QueueCommandLine(const QString& text)
{
    // A text that finds every slot taken is dropped without a word.
    services_.shell.CommandQueue.add(text);
    if (!tmrSingleInstance.isActive())
        tmrSingleInstance.start();
}

void MainFrame::tmrSingleInstance_Timer()
{
    tmrSingleInstance.stop();
    shell::ShellState& shell = services_.shell;
    if (!shell.CommandQueue.firstTaken())
        return;

    state.gModalDialogOpen = blockingDialogOpen(this);
    // A tick that comes while a command line is still being carried out (the opening runs
    // nested event loops) waits like a busy one, so no slot is carried out twice.
    const bool busy = queueProcessing_ || shell.BusyCount > 0 || state.gModalDialogOpen;
    int next = 0;
    if (busy) {
        next = shell::drainCommandQueue(shell.CommandQueue, true, {});
    } else {
        queueProcessing_ = true;
        next = shell::drainCommandQueue(shell.CommandQueue, false, [this](const QString& text) {
            shell::ShellContext context = shellContext();
            shell::ProcessCommandLine(context, text);
            ApplyLogging();
        });
        queueProcessing_ = false;
    }
    if (next > 0 && !unloaded_) {
        tmrSingleInstance.setInterval(next);
        tmrSingleInstance.start();
    }
}

} // namespace mainframe
