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

// Counts the writes that fail; each failure is skipped so the others still happen.
struct Writer {
    Settings& settings;
    int failures = 0;

    void text(const QString& section, const char* key, const QString& value)
    {
        if (!settings.WriteSetting(section, QLatin1String(key), value))
            ++failures;
    }
    void boolean(const QString& section, const char* key, bool value) { text(section, key, Settings::BooleanText(value)); }
    void integer(const QString& section, const char* key, int64_t value) { text(section, key, QString::number(value)); }
    void single(const QString& section, const char* key, float value) { text(section, key, Settings::SingleText(value)); }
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
    if (p.text("ProxyServerMaxWin", QStringLiteral("0")) == kEncipheredMarker) {
        o.StoredProxyServerName = p.text("ProxyServerName");
        o.StoredProxyServerPort = p.text("ProxyServerPort", cipher.EncryptProxyServerPort(QStringLiteral("80")));
        o.StoredProxyServerUserId = p.text("ProxyServerUserId");
        o.StoredProxyServerPassword = p.text("ProxyServerPassword");
        o.ProxyServerName = cipher.DecryptProxyServerName(o.StoredProxyServerName);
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

int SaveSettings(Settings& settings, const MainOptions& o)
{
    Writer w{settings};
    w.boolean(kGeneral, "ShowAxes", o.ShowAxes);
    w.integer(kGeneral, "AxesType", o.AxesType);
    w.boolean(kGeneral, "ShowGrid", o.ShowGrid);
    w.boolean(kGeneral, "ShowZoom", o.ShowZoom);
    w.boolean(kGeneral, "Magnifier", o.Magnifier);
    w.boolean(kGeneral, "LabelImage", o.LabelImage);
    w.boolean(kGeneral, "Thumbnail", o.Thumbnail);
    w.boolean(kGeneral, "FilmStrip", o.FilmStrip);
    w.boolean(kGeneral, "StatusBar", o.StatusBar);
    w.boolean(kGeneral, "TDxWin", o.TDxWin);
    w.text(kGeneral, "MarkupImagePath", o.MarkupImagePath);
    w.integer(kGeneral, "PanSpeed", o.PanSpeed);
    w.integer(kGeneral, "PanDirection", o.PanDirection);
    w.integer(kGeneral, "ScrollSpeed", o.ScrollSpeed);
    w.boolean(kGeneral, "SyncZoom", o.SyncZoom);
    w.boolean(kGeneral, "SyncPan", o.SyncPan);
    w.single(kGeneral, "MagnifierMag", o.MagnifierMag);
    w.integer(kGeneral, "MaximumMag", o.MaximumMag);
    w.integer(kGeneral, "InitialMag", o.InitialMag);
    w.boolean(kGeneral, "MagAsX", o.MagAsX);
    w.boolean(kGeneral, "LoadDefaultGammaFile", o.LoadDefaultGammaFile);
    w.text(kGeneral, "DefaultGammaFileLocation", o.DefaultGammaFileLocation);
    w.text(kGeneral, "DefaultZStackGammaFileLocation", o.DefaultZStackGammaFileLocation);
    w.integer(kGeneral, "CacheMemory", o.CacheMemory);
    w.boolean(kGeneral, "Interpolating", o.Interpolating);
    w.boolean(kGeneral, "Prefetching", o.Prefetching);
    w.boolean(kGeneral, "Smoothing", o.Smoothing);
    w.boolean(kGeneral, "CacheMap", o.CacheMap);
    w.boolean(kGeneral, "ProgressiveRendering", o.ProgressiveRendering);
    w.integer(kGeneral, "LabelTransform", o.LabelTransform);
    w.boolean(kGeneral, "GenerateMarkup", o.GenerateMarkup);

    w.boolean(kProxy, "ProxyServerUseWindows", o.ProxyServerUseWindows);
    w.text(kProxy, "ProxyServerName", o.StoredProxyServerName);
    w.text(kProxy, "ProxyServerPort", o.StoredProxyServerPort);
    w.text(kProxy, "ProxyServerUserId", o.StoredProxyServerUserId);
    w.text(kProxy, "ProxyServerPassword", o.StoredProxyServerPassword);
    w.text(kProxy, "ProxyServerMaxWin", kEncipheredMarker);

    w.text(kSmtp, "SMTPServerName", o.SMTPServerName);
    w.integer(kSmtp, "SMTPServerPort", o.SMTPServerPort);
    w.text(kSmtp, "SMTPServerUseSSL", o.SMTPServerUseSSL ? QStringLiteral("1") : QStringLiteral("0"));
    w.text(kSmtp, "SMTPServerPlainLogin", o.SMTPServerPlainLogin ? QStringLiteral("1") : QStringLiteral("0"));
    w.text(kSmtp, "SMTPServerUserid", o.SMTPServerUserid);
    w.text(kSmtp, "SMTPServerPassword", o.StoredSMTPServerPassword);
    w.text(kSmtp, "SMTPServerMailAddress", o.SMTPServerMailAddress);

    static const char* const colorKeys[] = {"AnnotationLineColor0", "AnnotationLineColor1", "AnnotationLineColor2",
                                            "AnnotationLineColor3", "AnnotationLineColor4"};
    for (size_t i = 0; i < o.AnnotationLineColor.size(); ++i)
        w.integer(kGeneral, colorKeys[i], o.AnnotationLineColor[i]);
    w.integer(kGeneral, "AnnotationFRWidth", o.AnnotationFRWidth);
    w.integer(kGeneral, "AnnotationFRHeight", o.AnnotationFRHeight);
    w.integer(kGeneral, "AnnotationFRLength", o.AnnotationFRLength);
    w.boolean(kGeneral, "AnnotationFRMicrons", o.AnnotationFRMicrons);
    w.boolean(kGeneral, "AutoSaveAnnotations", o.AutoSaveAnnotations);
    w.integer(kGeneral, "ReportRegionWidth", o.ReportRegionWidth);
    w.integer(kGeneral, "ReportRegionHeight", o.ReportRegionHeight);
    w.integer(kGeneral, "ReportRegionOptions", o.ReportRegionOptions);

    w.boolean(kTracking, "TrackOnOpen", o.TrackOnOpen);
    w.boolean(kTracking, "DontSaveTracks", o.DontSaveTracks);
    w.boolean(kTracking, "MapDisplayed", o.MapDisplayed);
    w.text(kTracking, "MinMapResolution", vb::FormatNumber(o.MinMapResolution, u"0.0", vb::FormatSymbols{}));
    w.integer(kTracking, "Granule", o.Granule);
    w.integer(kTracking, "WhiteThreshold", o.WhiteThreshold);

    w.boolean(kColorManage, "ColorManagement", o.ColorManagement);
    w.text(kColorManage, "TargetProfileFile", o.TargetProfileFile);

    w.boolean(kAnnotations, "SummaryAnnotations", o.SummaryAnnotations);
    w.integer(kFalseColor, "CurrentHue", o.CurrentHue);
    w.integer(kGeneral, "AlphaValue", o.AlphaValue);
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
