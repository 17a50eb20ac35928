#include "shell/ShellMain.h"

#include <chrono>

#include "shell/CommandLine.h"
#include "shell/ShellState.h"

namespace shell {

namespace {

void resetState(ShellState& state)
{
    state.ReportLayerName = QStringLiteral("Report Image");
    state.AnnotationLayerName = QStringLiteral("Annotation");
    state.ReportImageLayerName = QStringLiteral("Report Image");
    state.DefaultMacroSuffix = QStringLiteral(" (default)");

    state.ImagesOpened = 0;
    state.AnalysisWindowOpen = false;
    state.ClosingForImageSet = false;
    state.InfoWindowOpen = false;
    state.ToolbarMode = 0;
    state.IQSetCount = 0;
    state.CurrentIQSet = -1;

#ifdef LUCIVUE_DEVELOPMENT_MODE
    state.DevelopmentMode = true;
#else
    state.DevelopmentMode = false;
#endif

    state.Random.seed(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    state.CommandQueue.clear();
}

} // namespace

QString NotRespondingMessage()
{
    return QStringLiteral("A previous instance of Lucivue is already running, but it is not responding.  "
                          "Use task manager to kill the old instance of 'Lucivue.exe'.");
}

void FillPlotSeriesTables(ShellState& state)
{
    state.PlotSeriesColors = {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(0, 255, 255),
                              qRgb(255, 0, 255)};
    state.PlotSeriesStyles = {3, 2, 1, 4, 5, 6, 7, 8, 9};
}

StartRoad Main(ShellState& state, const QString& argumentText, InstanceLock& lock, ui::DialogService& dialogs,
               const StartUpOptions& options)
{
    resetState(state);

    SplitCommandLine(state, argumentText);
    state.AllowMultipleInstances = false;
    for (const QString& piece : state.CommandArgs) {
        if (SwitchLetter(piece) == u'M')
            state.AllowMultipleInstances = true;
    }

    // Every start tries the lock, so an instance started with /M while none runs still serves
    // as the first one.
    const bool previousInstance = !lock.tryAcquire();
    if (previousInstance && !state.AllowMultipleInstances) {
        // The receiver decides what a text without arguments does; the time-out is not reported.
        if (HandOverCommandLine(options.title, argumentText, options.handOver) == HandOverResult::NotFound) {
            dialogs.message(NotRespondingMessage(), ui::MsgButtons::Ok, ui::MsgIcon::Critical);
            return StartRoad::NotResponding;
        }
        return StartRoad::HandedOver;
    }

    FillPlotSeriesTables(state);
    return StartRoad::OrdinaryStart;
}

} // namespace shell
