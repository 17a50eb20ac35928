#pragma once
// Program-wide state of the shell. One instance serves the running program (programState());
// the shell's routines take it by reference so tests use their own. Touched only on the
// user-interface thread.
#include <array>
#include <cstdint>
#include <random>

#include <QRgb>
#include <QString>
#include <QStringList>

#include "shell/CommandQueue.h"
#include "shell/ServerLocation.h"

namespace shell {

struct ShellState {
    // Set at start.
    QString ReportLayerName;
    QString AnnotationLayerName;
    QString ReportImageLayerName;
    QString DefaultMacroSuffix;
    int32_t ImagesOpened = 0;
    bool AnalysisWindowOpen = false;
    bool ClosingForImageSet = false;
    bool InfoWindowOpen = false;
    int32_t ToolbarMode = 0; // 0 standard toolbar, 1 clinical toolbar
    // The image-quality set names the engine reported (`IQSetList`): IQSetCount of the 106
    // places are in use; CurrentIQSet is the one last chosen (-1: none).
    static constexpr int kIQSetSlots = 106;
    std::array<QString, kIQSetSlots> IQSetNames{};
    int16_t IQSetCount = 0;
    int16_t CurrentIQSet = -1;
    bool DevelopmentMode = false;
    CommandLineQueue CommandQueue;
    QStringList CommandArgs;
    bool AllowMultipleInstances = false;
    // Plot data series i takes colour i mod 5 and style i mod 9.
    std::array<QRgb, 5> PlotSeriesColors{};
    std::array<int32_t, 9> PlotSeriesStyles{};
    // The program's pseudo-random generator, seeded from the clock at start (tests seed it).
    std::mt19937 Random;

    // Switches of the command line.
    bool LoggingEnabled = false;
    bool ShowTestingMenu = false;

    // Last arrangement of the image windows: 0 cascaded or none, 1 tiled horizontally,
    // 2 tiled vertically.
    int16_t CurrentTileState = 0;

    // Image openings.
    QString SessionUserId;
    QString SessionPassword;
    // Bound to the server it was given for; handed only to images on that server.
    BoundCredential SessionAuthToken;
    // Openings (and image-set runs) in progress; queued command lines wait while above 0.
    int32_t BusyCount = 0;

    // Login dialog.
    bool LoginAccepted = false;
    bool LoginAbandoned = false;
    bool LoginShowing = false;
};

// The running program's state.
ShellState& programState();

// Raises BusyCount for its lifetime.
class BusyScope {
public:
    explicit BusyScope(ShellState& state) : state_(state) { ++state_.BusyCount; }
    ~BusyScope() { --state_.BusyCount; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    ShellState& state_;
};

} // namespace shell
