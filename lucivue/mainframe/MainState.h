#pragma once
// Program-wide values of the main frame and the image windows, beyond those the shell keeps in
// its ShellState. The frame owns one instance; every window reaches it through the frame.
// Values that the shell already holds are not repeated here:
//   gServerUserId / gServerPassword / gServerToken -> ShellState::SessionUserId / SessionPassword /
//   SessionAuthToken; gImagesOpening -> BusyCount; gToolbarMode -> ToolbarMode;
//   gCommandLineQueue -> CommandQueue; gLoginDialogOpen -> LoginShowing; gLoginAccepted ->
//   LoginAccepted; gShowTestingMenu -> ShowTestingMenu; gLogging -> LoggingEnabled;
//   gArrangeMode -> CurrentTileState; gInfoWindowLoaded -> InfoWindowOpen;
//   gClosingAllImages -> ClosingForImageSet; gIQSetCount / gIQSetIndex -> IQSetCount / CurrentIQSet.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QString>
#include <QStringList>

#include "adjust/Gamma.h"

namespace mainframe {

// The seven tool-window flags: which tool windows were open at the last close.
struct ToolWindowFlags {
    bool AnnotationsWindowVisible = false; // "Annotations"
    bool AnalysisWindowVisible = false;    // "Analysis"
    bool TqvWindowVisible = false;         // "Tqv"
    bool TrackingWindowVisible = false;    // "Tracking"
    bool RotateWindowVisible = false;      // "Rotate"
    bool RevisitWindowVisible = false;     // "3dRevisit" / "3dRevisitWindowVisible"
    bool LinkManagerWindowVisible = false; // "LinkManager"
};

// The timing test's interval as every image window's timer takes it: whole milliseconds from 1
// to 65535, rounded to the nearest.
inline int TimingIntervalMs(double seconds)
{
    const double ms = std::round(seconds * 1000.0);
    return std::isfinite(ms) ? int(std::clamp(ms, 1.0, 65535.0)) : 1;
}

struct MainState {
    int32_t gImageWindowCount = 0;
    int32_t gConferenceImageIndex = 0;
    int16_t gSyncMode = 0; // 0 off, 1 manual, 2 Tandrel
    bool gConferenceLeader = false;
    bool gTiming = false;
    double gTimingInterval = 5.0; // seconds
    double gTimingTotal = 0.0;
    int32_t gTimingCount = 0;
    QString gCommonDataFolder; // ".../Tessaron/Lucivue", empty when unknown
    adjust::gamma gMainGamma;
    adjust::gamma gZStackGamma;
    QStringList gIQSetNames;
    bool gNewsWindowShown = false;
    bool gAnalysisMacroLoaded = false;
    bool gModalDialogOpen = false;
    bool gAlgorithmListCancelled = false;
    bool gSavingAnnotations = false;
    bool gLiveConnected = false;
    // Set by the analysis windows from the start of a tuning run until its analysis completes;
    // the image windows then leave their plot windows as they are.
    bool bTuningInProgress = false;
    // Set while the slide-score wait box is up; the summary view holds back its refresh.
    bool bSlideScoreRunning = false;
    // An image from an image server has been opened since the program started.
    bool ServerImageSeen = false;
    ToolWindowFlags toolWindows;
};

} // namespace mainframe
