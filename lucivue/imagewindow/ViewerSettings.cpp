#include "imagewindow/ViewerSettings.h"

#include <algorithm>
#include <cmath>

#include <sys/utsname.h>

#include <QByteArray>

#include "adjust/Gamma.h"
#include "pindral/control/CPindric.h"
#include "shell/MainSettings.h"
#include "shell/ShellState.h"
#include "shell/WindowsHelpers.h"

namespace imagewindow {

namespace {

QByteArray tableBytes(const adjust::gamma& curves, int channel)
{
    const adjust::gamma::Table table = curves.GammaValues(channel);
    return QByteArray(reinterpret_cast<const char*>(table.data()), qsizetype(table.size()));
}

// Single precision as the control takes sizes; values out of its range are not sizes.
float toSingle(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > 3.0e38)
        return 0.0f;
    return static_cast<float>(value);
}

} // namespace

void ApplyViewerSettings(pindral::CPindric& control, const shell::MainOptions& options,
                         const shell::ShellState& state, const QString& imagePath, bool noInfo)
{
    // View options. The stored ShowAxes text and its AxesType default were settled when the
    // options were read.
    control.setAxesVisible(options.ShowAxes);
    control.setAxesType(options.AxesType);
    control.setGridVisible(options.ShowGrid);
    control.setZoomVisible(options.ShowZoom);
    control.setMagnifierVisible(options.Magnifier);
    control.setLabelVisible(options.LabelImage && !noInfo);
    control.setThumbnailVisible(options.Thumbnail);
    control.setScrollSpeed(options.ScrollSpeed);
    control.setPanDirection(options.PanDirection);
    control.setPanSpeed(options.PanSpeed);
    control.setMagnifierMag(options.MagnifierMag);
    control.setMaxZoom(std::max<int>(options.MaximumMag, 100) / 100.0);
    control.setLog(state.LoggingEnabled);

    // Credentials. The token goes only to an image of the server it was given for. A login
    // leaves the token bound to the server it was typed for, so while a token of another server
    // is held, the session's user name and password are not handed over either.
    const QString token = state.SessionAuthToken.forLocation(imagePath);
    const bool credentialsFit = !state.SessionAuthToken.server() || !token.isEmpty();
    control.setUserid(credentialsFit ? state.SessionUserId : QString());
    control.setPassword(credentialsFit ? state.SessionPassword : QString());
    if (token.startsWith(QLatin1String("Basic ")) || token.startsWith(QLatin1String("Vkt ")))
        control.setPassword(token);
    if (control.Password().isEmpty() && !imagePath.contains(QLatin1String("/@@")) && !token.isEmpty())
        control.setPassword(token.startsWith(QLatin1String("/@@")) ? token : QStringLiteral("/@@") + token);

    control.setDisplayMagAsX(options.MagAsX);
    control.setProxyServerName(options.ProxyServerName);
    control.setProxyServerPort(static_cast<int16_t>(std::clamp<int32_t>(options.ProxyServerPort, -32768, 32767)));
    control.setProxyServerUserid(options.ProxyServerUserId);
    control.setProxyServerPassword(options.ProxyServerPassword);
    control.setProxyServerUseWindows(options.ProxyServerUseWindows);

    const int32_t cacheMemory = std::max<int32_t>(options.CacheMemory, 0);
    if (cacheMemory != control.CacheMemory())
        control.setCacheMemory(cacheMemory);

    QString userAgent = LucivueUserAgent();
    control.setUserAgent(userAgent);
}

QString UserAgentText(const QString& programVersion, int osMajor, int osMinor)
{
    return QStringLiteral("Lucivue ") + programVersion + QStringLiteral(" (Linux ") + QString::number(osMajor) +
           QStringLiteral(".") + QString::number(osMinor) + QStringLiteral(")");
}

void ParseOsRelease(const QString& release, int& major, int& minor)
{
    major = 0;
    minor = 0;
    qsizetype at = 0;
    const auto readNumber = [&release, &at]() {
        int value = 0;
        while (at < release.size() && release[at].isDigit() && value < 100000)
            value = value * 10 + release[at++].digitValue();
        return value;
    };
    major = readNumber();
    if (at < release.size() && release[at] == u'.') {
        ++at;
        minor = readNumber();
    }
}

QString LucivueUserAgent()
{
    // The operating system's version is the running kernel's release (uname), whose first two
    // numbers stand for the major and minor version.
    int major = 0;
    int minor = 0;
    utsname names{};
    if (uname(&names) == 0)
        ParseOsRelease(QString::fromLatin1(names.release), major, minor);
    return UserAgentText(shell::GetFileVersion(shell::GetExePath()), major, minor);
}

com::HResult ApplyDefaultGamma(pindral::CPindric& control, const adjust::gamma& image, const adjust::gamma& zStack)
{
    QByteArray r = tableBytes(image, 0);
    QByteArray g = tableBytes(image, 1);
    QByteArray b = tableBytes(image, 2);
    QByteArray rz = tableBytes(zStack, 0);
    QByteArray gz = tableBytes(zStack, 1);
    QByteArray bz = tableBytes(zStack, 2);
    return control.SetGammaZBytes(r, g, b, rz, gz, bz);
}

void ApplyRegionSizes(pindral::CPindric& control, const shell::MainOptions& options)
{
    if (options.AnnotationFRMicrons) {
        const double mpp = control.MicronsPerPixel();
        const bool known = mpp > 0.0;
        control.setFixedRegionWidth(known ? toSingle(options.AnnotationFRWidth / mpp) : 0.0f);
        control.setFixedRegionHeight(known ? toSingle(options.AnnotationFRHeight / mpp) : 0.0f);
        control.setFixedRegionLength(known ? toSingle(options.AnnotationFRLength / mpp) : 0.0f);
    } else {
        control.setFixedRegionWidth(static_cast<float>(options.AnnotationFRWidth));
        control.setFixedRegionHeight(static_cast<float>(options.AnnotationFRHeight));
        control.setFixedRegionLength(static_cast<float>(options.AnnotationFRLength));
    }
    control.setReportRegionWidth(static_cast<float>(options.ReportRegionWidth));
    control.setReportRegionHeight(static_cast<float>(options.ReportRegionHeight));
    control.setReportRegionOptions(options.ReportRegionOptions);
}

com::HResult ApplyColorManagement(pindral::CPindric& control, shell::MainOptions& options)
{
    bool on = options.ColorManagement;
    if (const com::HResult hr = control.setICMState(on); com::FAILED(hr))
        return hr;
    if (!control.TargetProfile(options.TargetProfileFile)) {
        options.TargetProfileFile.clear();
        control.TargetProfile(QString());
    }
    return com::S_OK;
}

com::HResult ApplyTrackingOptions(pindral::CPindric& control, const shell::MainOptions& options)
{
    if (const com::HResult hr = control.setTracking(options.TrackOnOpen); com::FAILED(hr))
        return hr;
    if (const com::HResult hr = control.setTrackMapping(options.MapDisplayed); com::FAILED(hr))
        return hr;
    const float minResolution = options.MinMapResolution == 0.0f ? 2.5f : options.MinMapResolution;
    if (const com::HResult hr = control.setTrackMinResolution(minResolution); com::FAILED(hr))
        return hr;
    control.setTrackGranule(options.Granule);
    control.setTrackWhiteThreshold(options.WhiteThreshold);
    return com::S_OK;
}

} // namespace imagewindow
