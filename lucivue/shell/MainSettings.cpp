#include "shell/MainSettings.h"

#include "platform/Paths.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QFileInfo>
#include <QStandardPaths>

#include "platform/com/Variant.h"
#include "shell/ShellUtils.h"
#include "platform/ui/VbConvert.h"

namespace shell {

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kProxy = QStringLiteral("ProxyServer");
const QString kSmtp = QStringLiteral("SMTPServer");
const QString kTracking = QStringLiteral("Tracking");
const QString kColorManage = QStringLiteral("ColorManage");
const QString kAnnotations = QStringLiteral("Annotations");
const QString kFalseColor = QStringLiteral("FalseColor");
const QString kEncipheredMarker = QStringLiteral("42");

// Typed reads that fall back to the default when the stored text does not convert.
struct Reader {
    const Settings& settings;
    const QString& section;

    bool boolean(const char* key, bool fallback) const
    {
        const auto r = settings.ReadBoolean(section, QLatin1String(key), Settings::BooleanText(fallback));
        return r.succeeded() ? r.value : fallback;
    }
    int16_t int16(const char* key, int16_t fallback) const
    {
        const auto r = settings.ReadInt16(section, QLatin1String(key), fallback);
        return r.succeeded() ? r.value : fallback;
    }
    int32_t int32(const char* key, int32_t fallback) const
    {
        const auto r = settings.ReadInt32(section, QLatin1String(key), fallback);
        return r.succeeded() ? r.value : fallback;
    }
    float single(const char* key, float fallback) const
    {
        const auto r = settings.ReadSingle(section, QLatin1String(key), fallback);
        return r.succeeded() ? r.value : fallback;
    }
    QString text(const char* key, const QString& fallback = QString()) const
    {
        return settings.ReadSetting(section, QLatin1String(key), fallback);
    }
};

// The whole-number part of a number text, when it is one and fits.
std::optional<int32_t> wholeNumber(const QString& text)
{
    const com::Result<double> r = com::parseNumber(text);
    if (r.failed())
        return std::nullopt;
    const double whole = std::trunc(r.value);
    if (whole < -2147483648.0 || whole > 2147483647.0)
        return std::nullopt;
    return static_cast<int32_t>(whole);
}

QString textOf(bool value) { return Settings::BooleanText(value); }
QString textOf(int16_t value) { return QString::number(value); }
QString textOf(int32_t value) { return QString::number(value); }
QString textOf(float value) { return Settings::SingleText(value); }
QString textOf(const QString& value) { return value; }
QString flagText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

// Writes what differs from the options as last stored and counts the writes that fail; each
// failure is skipped so the others still happen, and leaves its option unstored.
struct Writer {
    Settings& settings;
    const MainOptions& now;
    MainOptions& stored;
    int failures = 0;

    // Writes `text` unless it is `before` (and `always` is off); true when the store holds it.
    bool put(const QString& section, const char* key, const QString& text, const QString& before, bool always = false)
    {
        if (!always && text == before)
            return true;
        if (settings.WriteSetting(section, QLatin1String(key), text))
            return true;
        ++failures;
        return false;
    }
    template <class T>
    void option(const QString& section, const char* key, T MainOptions::*member, bool always = false)
    {
        if (put(section, key, textOf(now.*member), textOf(stored.*member), always))
            stored.*member = now.*member;
    }
    void flag(const QString& section, const char* key, bool MainOptions::*member)
    {
        if (put(section, key, flagText(now.*member), flagText(stored.*member)))
            stored.*member = now.*member;
    }
};

} // namespace

QString DefaultMarkupImagePath()
{
    // The program's data folder, which its override moves with the other folders.
    QString base = QString::fromStdString(platform::paths::dataDir().string());
    if (!base.endsWith(u'/'))
        base += u'/';
    return base + QStringLiteral("Tessaron/Lucivue/Markup Images/");
}

MainOptions LoadMainOptions(const Settings& settings, SettingsCipher& cipher, float designWidth, float designHeight)
{
    MainOptions o;
    const Reader g{settings, kGeneral};
    o.MainLeft = g.single("MainLeft", 1000.0f);
    o.MainTop = g.single("MainTop", 1000.0f);
    o.MainWidth = g.single("MainWidth", designWidth);
    o.MainHeight = g.single("MainHeight", designHeight);
    o.Maximized = g.boolean("Maximized", false);
    o.DefaultFileOpenType = g.int16("DefaultFileOpenType", kAllImageFilesFilter);
    o.MarkupImagePath = g.text("MarkupImagePath", DefaultMarkupImagePath());
    o.PanSpeed = g.int16("PanSpeed", 1);
    o.PanDirection = g.int16("PanDirection", 0);
    o.ScrollSpeed = g.int16("ScrollSpeed", 4);
    o.SyncPan = g.boolean("SyncPan", true);
    o.SyncZoom = g.boolean("SyncZoom", true);

    // Exact-case comparison: "true" is neither "True" nor "False".
    const QString showAxes = g.text("ShowAxes", QStringLiteral("default"));
    if (showAxes == QLatin1String("True")) {
        o.ShowAxes = true;
        o.AxesType = g.int16("AxesType", 0);
    } else if (showAxes == QLatin1String("False")) {
        o.ShowAxes = false;
        o.AxesType = g.int16("AxesType", 1);
    } else {
        o.ShowAxes = true;
        o.AxesType = 1;
    }
    o.ShowGrid = g.boolean("ShowGrid", false);
    o.ShowZoom = g.boolean("ShowZoom", true);
    o.MagnifierMag = g.single("MagnifierMag", 2.0f);
    o.MaximumMag = std::max<int16_t>(g.int16("MaximumMag", 100), 100);
    o.InitialMag = g.int16("InitialMag", 0);
    o.MagAsX = g.boolean("MagAsX", true);
    o.LoadDefaultGammaFile = g.boolean("LoadDefaultGammaFile", false);
    o.DefaultGammaFileLocation = g.text("DefaultGammaFileLocation");
    o.DefaultZStackGammaFileLocation = g.text("DefaultZStackGammaFileLocation");
    static const char* const colorKeys[] = {"AnnotationLineColor0", "AnnotationLineColor1", "AnnotationLineColor2",
                                            "AnnotationLineColor3", "AnnotationLineColor4"};
    for (size_t i = 0; i < o.AnnotationLineColor.size(); ++i)
        o.AnnotationLineColor[i] = g.int32(colorKeys[i], o.AnnotationLineColor[i]);
    o.AnnotationFRWidth = g.int32("AnnotationFRWidth", 640);
    o.AnnotationFRHeight = g.int32("AnnotationFRHeight", 480);
    o.AnnotationFRLength = g.int32("AnnotationFRLength", 100);
    o.AnnotationFRMicrons = g.boolean("AnnotationFRMicrons", false);
    o.AutoSaveAnnotations = g.boolean("AutoSaveAnnotations", false);
    o.ReportRegionWidth = g.int32("ReportRegionWidth", 160);
    o.ReportRegionHeight = g.int32("ReportRegionHeight", 120);
    o.ReportRegionOptions = g.int32("ReportRegionOptions", 2);
    o.Magnifier = g.boolean("Magnifier", true);
    o.LabelImage = g.boolean("LabelImage", true);
    o.Thumbnail = g.boolean("Thumbnail", true);
    o.FilmStrip = g.boolean("FilmStrip", true);
    o.StatusBar = g.boolean("StatusBar", true);
    o.TDxWin = g.boolean("TDxWin", false);
    o.CacheMemory = std::max<int16_t>(g.int16("CacheMemory", 0), 0);
    o.Interpolating = g.boolean("Interpolating", false);
    o.Prefetching = g.boolean("Prefetching", true);
    o.Smoothing = g.boolean("Smoothing", false);
    o.CacheMap = g.boolean("CacheMap", false);
    o.ProgressiveRendering = g.boolean("ProgressiveRendering", true);
    o.LabelTransform = g.int16("LabelTransform", 0);
    o.GenerateMarkup = g.boolean("GenerateMarkup", true);
    o.AlphaValue = std::clamp(g.int32("AlphaValue", 110), 0, 255);

    // Proxy: "notset" follows whether the environment names a proxy.
    const Reader p{settings, kProxy};
    const QString useWindows = p.text("ProxyServerUseWindows", QStringLiteral("notset"));
    if (useWindows == QLatin1String("notset")) {
        o.ProxyServerUseWindows = !GetWindowsProxyServer().isEmpty();
    } else {
        const auto r = Settings::ParseBoolean(useWindows);
        o.ProxyServerUseWindows = r.succeeded() && r.value;
    }
    o.ProxyServerStoredInClear = p.text("ProxyServerMaxWin", QStringLiteral("0")) != kEncipheredMarker;
    if (!o.ProxyServerStoredInClear) {
        o.StoredProxyServerName = p.text("ProxyServerName");
        o.StoredProxyServerPort = p.text("ProxyServerPort", cipher.EncryptProxyServerPort(QStringLiteral("80")));
        o.StoredProxyServerUserId = p.text("ProxyServerUserId");
        o.StoredProxyServerPassword = p.text("ProxyServerPassword");
        o.ProxyServerName = cipher.DecryptProxyServerName(o.StoredProxyServerName);
        // A port that does not decipher to a number is no port: it stays 0, not the default.
        o.ProxyServerPort = 0;
        if (auto port = wholeNumber(cipher.DecryptProxyServerPort(o.StoredProxyServerPort)))
            o.ProxyServerPort = *port;
        o.ProxyServerUserId = cipher.DecryptProxyServerUserId(o.StoredProxyServerUserId);
        o.ProxyServerPassword = cipher.DecryptProxyServerPassword(o.StoredProxyServerPassword);
    } else {
        o.ProxyServerName = p.text("ProxyServerName");
        if (auto port = wholeNumber(p.text("ProxyServerPort", QStringLiteral("80"))))
            o.ProxyServerPort = *port;
        o.ProxyServerUserId = p.text("ProxyServerUserId");
        o.ProxyServerPassword = p.text("ProxyServerPassword");
        if (o.ProxyServerName.isEmpty() && o.ProxyServerUseWindows) {
            const QString windowsProxy = GetWindowsProxyServer();
            const qsizetype colon = windowsProxy.indexOf(u':');
            if (colon < 0) {
                o.ProxyServerName = windowsProxy;
                o.ProxyServerPort = 80;
            } else {
                o.ProxyServerName = windowsProxy.left(colon);
                o.ProxyServerPort = wholeNumber(windowsProxy.mid(colon + 1)).value_or(80);
            }
        }
        // Stored forms for the next save, which writes them enciphered with the marker.
        o.StoredProxyServerName = cipher.EncryptProxyServerName(o.ProxyServerName);
        o.StoredProxyServerPort = cipher.EncryptProxyServerPort(QString::number(o.ProxyServerPort));
        o.StoredProxyServerUserId = cipher.EncryptProxyServerUserId(o.ProxyServerUserId);
        o.StoredProxyServerPassword = cipher.EncryptProxyServerPassword(o.ProxyServerPassword);
    }

    const Reader m{settings, kSmtp};
    o.SMTPServerName = m.text("SMTPServerName");
    o.SMTPServerPort = m.int16("SMTPServerPort", 25);
    o.SMTPServerUseSSL = m.int32("SMTPServerUseSSL", 0) != 0;
    o.SMTPServerPlainLogin = m.int32("SMTPServerPlainLogin", 0) != 0;
    o.SMTPServerUserid = m.text("SMTPServerUserid");
    o.StoredSMTPServerPassword = m.text("SMTPServerPassword");
    o.SMTPServerMailAddress = m.text("SMTPServerMailAddress");

    const Reader t{settings, kTracking};
    o.TrackOnOpen = t.boolean("TrackOnOpen", false);
    o.DontSaveTracks = t.boolean("DontSaveTracks", false);
    o.MapDisplayed = t.boolean("MapDisplayed", true);
    o.MinMapResolution = t.single("MinMapResolution", 2.5f);
    if (o.MinMapResolution == 0.0f)
        o.MinMapResolution = 2.5f;
    o.Granule = t.int16("Granule", 5);
    o.WhiteThreshold = t.int16("WhiteThreshold", 230);

    const Reader c{settings, kColorManage};
    o.ColorManagement = c.boolean("ColorManagement", true);
    o.TargetProfileFile = c.text("TargetProfileFile");
    if (!o.TargetProfileFile.isEmpty() && !QFileInfo::exists(o.TargetProfileFile))
        o.TargetProfileFile.clear();

    o.SummaryAnnotations = Reader{settings, kAnnotations}.boolean("SummaryAnnotations", false);
    o.CurrentHue = Reader{settings, kFalseColor}.int16("CurrentHue", 0);
    return o;
}

int SaveSettings(Settings& settings, const MainOptions& o, MainOptions& stored)
{
    using M = MainOptions;
    Writer w{settings, o, stored};
    w.option(kGeneral, "ShowAxes", &M::ShowAxes);
    w.option(kGeneral, "AxesType", &M::AxesType);
    w.option(kGeneral, "ShowGrid", &M::ShowGrid);
    w.option(kGeneral, "ShowZoom", &M::ShowZoom);
    w.option(kGeneral, "Magnifier", &M::Magnifier);
    w.option(kGeneral, "LabelImage", &M::LabelImage);
    w.option(kGeneral, "Thumbnail", &M::Thumbnail);
    w.option(kGeneral, "FilmStrip", &M::FilmStrip);
    w.option(kGeneral, "StatusBar", &M::StatusBar);
    w.option(kGeneral, "TDxWin", &M::TDxWin);
    w.option(kGeneral, "MarkupImagePath", &M::MarkupImagePath);
    w.option(kGeneral, "PanSpeed", &M::PanSpeed);
    w.option(kGeneral, "PanDirection", &M::PanDirection);
    w.option(kGeneral, "ScrollSpeed", &M::ScrollSpeed);
    w.option(kGeneral, "SyncZoom", &M::SyncZoom);
    w.option(kGeneral, "SyncPan", &M::SyncPan);
    w.option(kGeneral, "MagnifierMag", &M::MagnifierMag);
    w.option(kGeneral, "MaximumMag", &M::MaximumMag);
    w.option(kGeneral, "InitialMag", &M::InitialMag);
    w.option(kGeneral, "MagAsX", &M::MagAsX);
    w.option(kGeneral, "LoadDefaultGammaFile", &M::LoadDefaultGammaFile);
    w.option(kGeneral, "DefaultGammaFileLocation", &M::DefaultGammaFileLocation);
    w.option(kGeneral, "DefaultZStackGammaFileLocation", &M::DefaultZStackGammaFileLocation);
    w.option(kGeneral, "CacheMemory", &M::CacheMemory);
    w.option(kGeneral, "Interpolating", &M::Interpolating);
    w.option(kGeneral, "Prefetching", &M::Prefetching);
    w.option(kGeneral, "Smoothing", &M::Smoothing);
    w.option(kGeneral, "CacheMap", &M::CacheMap);
    w.option(kGeneral, "ProgressiveRendering", &M::ProgressiveRendering);
    w.option(kGeneral, "LabelTransform", &M::LabelTransform);
    w.option(kGeneral, "GenerateMarkup", &M::GenerateMarkup);

    // Values found in the clear are written enciphered, with the marker, whatever changed.
    const bool encipher = stored.ProxyServerStoredInClear;
    const int failuresBefore = w.failures;
    w.option(kProxy, "ProxyServerUseWindows", &M::ProxyServerUseWindows, encipher);
    w.option(kProxy, "ProxyServerName", &M::StoredProxyServerName, encipher);
    w.option(kProxy, "ProxyServerPort", &M::StoredProxyServerPort, encipher);
    w.option(kProxy, "ProxyServerUserId", &M::StoredProxyServerUserId, encipher);
    w.option(kProxy, "ProxyServerPassword", &M::StoredProxyServerPassword, encipher);
    w.put(kProxy, "ProxyServerMaxWin", kEncipheredMarker, kEncipheredMarker, encipher);
    if (w.failures == failuresBefore)
        stored.ProxyServerStoredInClear = false;

    w.option(kSmtp, "SMTPServerName", &M::SMTPServerName);
    w.option(kSmtp, "SMTPServerPort", &M::SMTPServerPort);
    w.flag(kSmtp, "SMTPServerUseSSL", &M::SMTPServerUseSSL);
    w.flag(kSmtp, "SMTPServerPlainLogin", &M::SMTPServerPlainLogin);
    w.option(kSmtp, "SMTPServerUserid", &M::SMTPServerUserid);
    w.option(kSmtp, "SMTPServerPassword", &M::StoredSMTPServerPassword);
    w.option(kSmtp, "SMTPServerMailAddress", &M::SMTPServerMailAddress);

    static const char* const colorKeys[] = {"AnnotationLineColor0", "AnnotationLineColor1", "AnnotationLineColor2",
                                            "AnnotationLineColor3", "AnnotationLineColor4"};
    for (size_t i = 0; i < o.AnnotationLineColor.size(); ++i) {
        if (w.put(kGeneral, colorKeys[i], textOf(o.AnnotationLineColor[i]), textOf(stored.AnnotationLineColor[i])))
            stored.AnnotationLineColor[i] = o.AnnotationLineColor[i];
    }
    w.option(kGeneral, "AnnotationFRWidth", &M::AnnotationFRWidth);
    w.option(kGeneral, "AnnotationFRHeight", &M::AnnotationFRHeight);
    w.option(kGeneral, "AnnotationFRLength", &M::AnnotationFRLength);
    w.option(kGeneral, "AnnotationFRMicrons", &M::AnnotationFRMicrons);
    w.option(kGeneral, "AutoSaveAnnotations", &M::AutoSaveAnnotations);
    w.option(kGeneral, "ReportRegionWidth", &M::ReportRegionWidth);
    w.option(kGeneral, "ReportRegionHeight", &M::ReportRegionHeight);
    w.option(kGeneral, "ReportRegionOptions", &M::ReportRegionOptions);

    w.option(kTracking, "TrackOnOpen", &M::TrackOnOpen);
    w.option(kTracking, "DontSaveTracks", &M::DontSaveTracks);
    w.option(kTracking, "MapDisplayed", &M::MapDisplayed);
    const auto oneDecimal = [](float value) { return vb::FormatNumber(value, u"0.0", vb::FormatSymbols{}); };
    if (w.put(kTracking, "MinMapResolution", oneDecimal(o.MinMapResolution), oneDecimal(stored.MinMapResolution)))
        stored.MinMapResolution = o.MinMapResolution;
    w.option(kTracking, "Granule", &M::Granule);
    w.option(kTracking, "WhiteThreshold", &M::WhiteThreshold);

    w.option(kColorManage, "ColorManagement", &M::ColorManagement);
    w.option(kColorManage, "TargetProfileFile", &M::TargetProfileFile);

    w.option(kAnnotations, "SummaryAnnotations", &M::SummaryAnnotations);
    w.option(kFalseColor, "CurrentHue", &M::CurrentHue);
    w.option(kGeneral, "AlphaValue", &M::AlphaValue);
    return w.failures;
}

void SetProxyServer(MainOptions& o, SettingsCipher& cipher, const QString& name, int32_t port, const QString& userId,
                    const QString& password)
{
    o.ProxyServerName = name;
    o.ProxyServerPort = port;
    o.ProxyServerUserId = userId;
    o.ProxyServerPassword = password;
    o.StoredProxyServerName = cipher.EncryptProxyServerName(name);
    o.StoredProxyServerPort = cipher.EncryptProxyServerPort(QString::number(port));
    o.StoredProxyServerUserId = cipher.EncryptProxyServerUserId(userId);
    o.StoredProxyServerPassword = cipher.EncryptProxyServerPassword(password);
}

QPointF PlacementDefault(PlacementRule rule, const QRectF& main, const QSizeF& own, double twipsPerPixelX,
                         int plotIndex)
{
    const double right = main.left() + main.width() - own.width();
    const double centredLeft = main.left() + main.width() / 2 - own.width() / 2;
    const double centredTop = main.top() + main.height() / 2 - own.height() / 2;
    switch (rule) {
    case PlacementRule::RightUpper:
        return {right - 220, main.top() + 1250};
    case PlacementRule::RightLower:
        return {right - 220, main.top() + main.height() - own.height() - 500};
    case PlacementRule::RightTop:
        return {right - 100 * twipsPerPixelX, main.top() + 100};
    case PlacementRule::RightZero:
        return {right - 100 * twipsPerPixelX, 0};
    case PlacementRule::LeftOffset:
        return {main.left() + 800, main.top() + 1250};
    case PlacementRule::Centred:
        return {centredLeft, centredTop};
    case PlacementRule::CentredStepped:
        return {centredLeft + 500.0 * plotIndex, centredTop + 500.0 * plotIndex};
    }
    return main.topLeft();
}

int16_t ReadNewsFrequency(Settings& settings)
{
    const QString section = QStringLiteral("News");
    const auto r = settings.ReadInt16(section, QStringLiteral("Frequency"), 0);
    if (r.succeeded() && r.value >= 1 && r.value <= 7)
        return r.value;
    settings.WriteInteger(section, QStringLiteral("Frequency"), 7);
    return 7;
}

} // namespace shell
