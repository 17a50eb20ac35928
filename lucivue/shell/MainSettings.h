#pragma once
// The main frame's options as the settings store holds them: read once when the frame loads,
// written back by SaveSettings when it unloads. Defaults and read rules are those of the
// store's vocabulary; a stored text that does not convert gives the key's default. Instances
// started side by side share the store: each writes back only the options it changed.
#include <array>
#include <cstdint>

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "shell/Settings.h"
#include "shell/SettingsCipher.h"

namespace shell {

// Position of "All Image Files" among the Open Image dialog's filters.
inline constexpr int16_t kAllImageFilesFilter = 10;

struct MainOptions {
    // Section "General".
    float MainLeft = 1000.0f;
    float MainTop = 1000.0f;
    float MainWidth = 0.0f;  // the frame's design size unless stored
    float MainHeight = 0.0f;
    bool Maximized = false;
    // The Open Image dialog's filter (from 1). Unset, the dialog offers all slide formats (the
    // last filter): the most common slides, TIFF pyramids, are not among the first one's.
    int16_t DefaultFileOpenType = kAllImageFilesFilter;
    QString MarkupImagePath;
    int16_t PanSpeed = 1;
    int16_t PanDirection = 0;
    int16_t ScrollSpeed = 4;
    bool SyncPan = true;
    bool SyncZoom = true;
    bool ShowAxes = true;
    int16_t AxesType = 1;
    bool ShowGrid = false;
    bool ShowZoom = true;
    float MagnifierMag = 2.0f;
    int16_t MaximumMag = 100;
    int16_t InitialMag = 0;
    bool MagAsX = true;
    bool LoadDefaultGammaFile = false;
    QString DefaultGammaFileLocation;
    QString DefaultZStackGammaFileLocation;
    std::array<int32_t, 5> AnnotationLineColor = {65280, 65535, 255, 16776960, 16711935};
    int32_t AnnotationFRWidth = 640;
    int32_t AnnotationFRHeight = 480;
    int32_t AnnotationFRLength = 100;
    bool AnnotationFRMicrons = false;
    bool AutoSaveAnnotations = false;
    int32_t ReportRegionWidth = 160;
    int32_t ReportRegionHeight = 120;
    int32_t ReportRegionOptions = 2;
    bool Magnifier = true;
    bool LabelImage = true;
    bool Thumbnail = true;
    bool FilmStrip = true;
    bool StatusBar = true;
    bool TDxWin = false;
    int16_t CacheMemory = 0;
    bool Interpolating = false;
    bool Prefetching = true;
    bool Smoothing = false;
    bool CacheMap = false;
    bool ProgressiveRendering = true;
    int16_t LabelTransform = 0;
    bool GenerateMarkup = true;
    int32_t AlphaValue = 110;

    // Section "ProxyServer": the values in use and their stored (enciphered) forms.
    bool ProxyServerUseWindows = false;
    QString ProxyServerName;
    int32_t ProxyServerPort = 80;
    QString ProxyServerUserId;
    QString ProxyServerPassword;
    QString StoredProxyServerName;
    QString StoredProxyServerPort;
    QString StoredProxyServerUserId;
    QString StoredProxyServerPassword;
    // The store held the four values in the clear (no marker "42"): the next save enciphers them.
    bool ProxyServerStoredInClear = false;

    // Section "SMTPServer"; the password only in its stored form.
    QString SMTPServerName;
    int16_t SMTPServerPort = 25;
    bool SMTPServerUseSSL = false;
    // The user's choice to log in to a server that offers no TLS, the password in clear.
    bool SMTPServerPlainLogin = false;
    QString SMTPServerUserid;
    QString StoredSMTPServerPassword;
    // The user's own address: the sender of the test mail and of mailed snapshots.
    QString SMTPServerMailAddress;

    // Section "Tracking".
    bool TrackOnOpen = false;
    bool DontSaveTracks = false;
    bool MapDisplayed = true;
    float MinMapResolution = 2.5f;
    int16_t Granule = 5;
    int16_t WhiteThreshold = 230;

    // Section "ColorManage".
    bool ColorManagement = true;
    QString TargetProfileFile;

    // Section "Annotations" and "FalseColor".
    bool SummaryAnnotations = false;
    int16_t CurrentHue = 0;
};

// The default of MarkupImagePath: the shared data folder's "Tessaron/Lucivue/Markup Images/".
QString DefaultMarkupImagePath();

// Reads every option. The proxy values stored in the clear (no marker "42") are used as they
// are and given enciphered stored forms, so the next SaveSettings stores them enciphered.
MainOptions LoadMainOptions(const Settings& settings, SettingsCipher& cipher, float designWidth = 0.0f,
                            float designHeight = 0.0f);

// Writes, in the store's order, each option whose text differs from `stored`: the options as
// this instance last read or wrote them, which then hold what the store got. So what another
// instance saved meanwhile under a key this one left alone stays. Proxy values found in the
// clear are written enciphered whatever changed. Any write that fails is skipped; the number
// of writes that failed.
int SaveSettings(Settings& settings, const MainOptions& options, MainOptions& stored);

// The options dialog's change of the proxy values: the values in use and their stored forms.
void SetProxyServer(MainOptions& options, SettingsCipher& cipher, const QString& name, int32_t port,
                    const QString& userId, const QString& password);

// The computed default places of the windows' Left and Top keys (twips): "main" is the main
// frame's place, "own" the window's design size.
enum class PlacementRule {
    RightUpper,     // Analysis, RemoteAnalysis, Tqv
    RightLower,     // Extract, LinkManager, Annotations
    RightTop,       // Rotate, Quality, FalseColor, ImageFusion, FuseThis
    RightZero,      // Tracking
    LeftOffset,     // 3dRevisit
    Centred,        // News
    CentredStepped, // the plot windows, 500 twips further per plot index
};
QPointF PlacementDefault(PlacementRule rule, const QRectF& main, const QSizeF& own, double twipsPerPixelX,
                         int plotIndex = 0);

// "News"/"Frequency": days between news displays; a value outside 1 to 7 is replaced by 7 and
// written back at once.
int16_t ReadNewsFrequency(Settings& settings);

} // namespace shell
