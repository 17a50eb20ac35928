#pragma once
// The program's start: prepares the shell's state, splits the command line and decides between
// handing the command line to the instance that already runs and an ordinary start.
#include <QString>

#include "platform/ui/DialogService.h"
#include "shell/SingleInstance.h"

namespace shell {

struct ShellState;

enum class StartRoad {
    // No other instance runs (or /M was given): the caller sets up the locale tables and shows
    // the main frame, whose load marks its window and runs the command line.
    OrdinaryStart,
    // The command line went to the running instance; this one ends without a window.
    HandedOver,
    // Another instance holds the lock but never answered; the user was told. End.
    NotResponding,
};

struct StartUpOptions {
    QString title = QString::fromUtf16(ui::kProgramTitle); // names the mark and the lock
    HandOverOptions handOver;
};

// Main: resets the program-wide state, splits `argumentText` (the text after the program
// path), takes `lock` when no other instance holds it, then either hands the text over
// (without /M while another instance runs) or fills the plot series tables for an ordinary
// start. `lock` must outlive the program's run.
StartRoad Main(ShellState& state, const QString& argumentText, InstanceLock& lock, ui::DialogService& dialogs,
               const StartUpOptions& options = {});

// The colour and style tables of plot data series.
void FillPlotSeriesTables(ShellState& state);

// The not-responding message of a failed hand-over.
QString NotRespondingMessage();

} // namespace shell
