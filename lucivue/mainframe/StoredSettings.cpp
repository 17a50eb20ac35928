/*
 * Test-reads the stored settings as the types they should have and collects the "section/key"
 * names of those that do not convert, so one pass reports them all instead of stopping at the
 * first. CheckStoredSettings runs one table, then the axes and proxy values that depend on other
 * settings, then a second table and the tool window flags, all appending to the same list.
 * ReadToolWindowFlags serves two uses: it returns the flags and, when given a list, also reports
 * the bad ones. The settings are taken by const reference throughout.
 */
#include "mainframe/StoredSettings.h"

#include "shell/Settings.h"

namespace mainframe {

namespace {

// Byte has no reader of its own; converts() reads it as Int32 and then checks the range.
enum class Kind { Boolean, Int16, Int32, Single, Byte };

struct TypedRow {
    const char* section;
    const char* key;
    Kind kind;
};

// The typed rows in the order they are read; text rows always convert and are left out. The
// axes type is checked on its own (it is read only after "True" or "False"), as are the proxy
// values (the port is a number only while the values are stored in the clear).
constexpr TypedRow kTypedRows[] = {
    {"General", "MainLeft", Kind::Single},
    {"General", "MainTop", Kind::Single},
    {"General", "MainWidth", Kind::Single},
    {"General", "MainHeight", Kind::Single},
    {"General", "DefaultFileOpenType", Kind::Int16},
    {"General", "Maximized", Kind::Boolean},
    {"General", "PanSpeed", Kind::Int16},
    {"General", "PanDirection", Kind::Int16},
    {"General", "ScrollSpeed", Kind::Int16},
    {"General", "SyncPan", Kind::Boolean},
    {"General", "SyncZoom", Kind::Boolean},
    {"General", "ShowGrid", Kind::Boolean},
    {"General", "ShowZoom", Kind::Boolean},
    {"General", "MagnifierMag", Kind::Single},
    {"General", "MaximumMag", Kind::Int16},
    {"General", "InitialMag", Kind::Int16},
    {"General", "MagAsX", Kind::Boolean},
    {"General", "LoadDefaultGammaFile", Kind::Boolean},
    {"General", "AnnotationLineColor0", Kind::Int32},
    {"General", "AnnotationLineColor1", Kind::Int32},
    {"General", "AnnotationLineColor2", Kind::Int32},
    {"General", "AnnotationLineColor3", Kind::Int32},
    {"General", "AnnotationLineColor4", Kind::Int32},
    {"General", "AnnotationFRWidth", Kind::Int32},
    {"General", "AnnotationFRHeight", Kind::Int32},
    {"General", "AnnotationFRLength", Kind::Int32},
    {"General", "ReportRegionWidth", Kind::Int32},
    {"General", "ReportRegionHeight", Kind::Int32},
    {"General", "ReportRegionOptions", Kind::Int32},
    {"General", "AnnotationFRMicrons", Kind::Boolean},
    {"General", "AutoSaveAnnotations", Kind::Boolean},
    {"General", "Magnifier", Kind::Boolean},
    {"General", "LabelImage", Kind::Boolean},
    {"General", "Thumbnail", Kind::Boolean},
    {"General", "FilmStrip", Kind::Boolean},
    {"General", "StatusBar", Kind::Boolean},
    {"General", "TDxWin", Kind::Boolean},
    {"General", "CacheMemory", Kind::Int16},
    {"General", "Interpolating", Kind::Boolean},
    {"General", "Prefetching", Kind::Boolean},
    {"General", "Smoothing", Kind::Boolean},
    {"General", "CacheMap", Kind::Boolean},
    {"General", "ProgressiveRendering", Kind::Boolean},
    {"General", "LabelTransform", Kind::Int16},
};

// Kept apart from the first table because the axes and proxy checks run between the two; moving a
// row from one table to the other changes its place in the failure list.
constexpr TypedRow kLaterRows[] = {
    {"SMTPServer", "SMTPServerPort", Kind::Int16},
    {"SMTPServer", "SMTPServerUseSSL", Kind::Int32},
    {"SMTPServer", "SMTPServerPlainLogin", Kind::Int32},
    {"General", "GenerateMarkup", Kind::Boolean},
    {"Tracking", "TrackOnOpen", Kind::Boolean},
    {"Tracking", "DontSaveTracks", Kind::Boolean},
    {"Tracking", "MapDisplayed", Kind::Boolean},
    {"Tracking", "MinMapResolution", Kind::Single},
    {"Tracking", "Granule", Kind::Int16},
    {"Tracking", "WhiteThreshold", Kind::Int16},
    {"Annotations", "SummaryAnnotations", Kind::Boolean},
    {"General", "AlphaValue", Kind::Byte},
    {"ColorManage", "ColorManagement", Kind::Boolean},
    {"FalseColor", "CurrentHue", Kind::Int16},
};

// Gives the form used in the failure list, for example "General/PanSpeed".
QString keyName(const char* section, const char* key)
{
    return QLatin1String(section) + u'/' + QLatin1String(key);
}

// Only whether the read succeeds matters; the value is thrown away, except for Byte, where it is
// also range-checked.
bool converts(const shell::Settings& settings, const QString& section, const QString& key, Kind kind)
{
    switch (kind) {
    case Kind::Boolean:
        return settings.ReadBoolean(section, key, QStringLiteral("False")).succeeded();
    case Kind::Int16:
        return settings.ReadInt16(section, key, 0).succeeded();
    case Kind::Int32:
        return settings.ReadInt32(section, key, 0).succeeded();
    case Kind::Single:
        return settings.ReadSingle(section, key, 0.0f).succeeded();
    case Kind::Byte: {
        const auto r = settings.ReadInt32(section, key, 0);
        // 0 and 255 pass, while -1 and 256 fail although both are valid 32-bit numbers.
        return r.succeeded() && r.value >= 0 && r.value <= 255;
    }
    }
    // Every present kind returns inside the switch. A kind added without a case would end here,
    // and all its rows would be listed as failures.
    return false;
}

// Takes a half-open range, so tables of different lengths can share it. Names are appended and the
// list is never cleared, which lets the caller chain several checks.
void checkRows(const shell::Settings& settings, const TypedRow* begin, const TypedRow* end, QStringList& failures)
{
    for (const TypedRow* row = begin; row != end; ++row) {
        const QString section = QLatin1String(row->section);
        const QString key = QLatin1String(row->key);
        if (!converts(settings, section, key, row->kind))
            failures << keyName(row->section, row->key);
    }
}

} // namespace

// Built on the first call and then shared, so the returned reference stays valid between calls.
// Each row ties a stored key and a menu name to a member of ToolWindowFlags. A new flag needs a
// row here and a higher count in both the return type and the local array.
const std::array<ToolWindowFlagRow, 7>& ToolWindowFlagRows()
{
    static const std::array<ToolWindowFlagRow, 7> rows = {{
        {"Annotations", "AnnotationsWindowVisible", "mnuViewAnnotationsWindow", &ToolWindowFlags::AnnotationsWindowVisible},
        {"Analysis", "AnalysisWindowVisible", "mnuViewAlgorithmsWindow", &ToolWindowFlags::AnalysisWindowVisible},
        {"Tracking", "TrackingWindowVisible", "mnuViewTrackingWindow", &ToolWindowFlags::TrackingWindowVisible},
        {"Rotate", "RotateWindowVisible", "mnuViewRotateWindow", &ToolWindowFlags::RotateWindowVisible},
        {"Tqv", "TqvWindowVisible", "mnuViewQmrWindow", &ToolWindowFlags::TqvWindowVisible},
        {"3dRevisit", "3dRevisitWindowVisible", "mnuView3dRevisitWindow", &ToolWindowFlags::RevisitWindowVisible},
        {"LinkManager", "LinkManagerWindowVisible", "mnuViewLinkManager", &ToolWindowFlags::LinkManagerWindowVisible},
    }};
    return rows;
}

// The list may be null when the caller wants only the flags; a value that does not convert then
// reads as false without any report.
ToolWindowFlags ReadToolWindowFlags(const shell::Settings& settings, QStringList* failures)
{
    ToolWindowFlags flags;
    for (const ToolWindowFlagRow& row : ToolWindowFlagRows()) {
        const auto r = settings.ReadBoolean(QLatin1String(row.section), QLatin1String(row.key), QStringLiteral("False"));
        // The member pointer in the row picks which flag is set, since row.flag is evaluated
        // before the .* operator. A failed read stores false, and r.value is not looked at.
        flags.*row.flag = r.succeeded() && r.value;
        if (r.failed() && failures)
            *failures << keyName(row.section, row.key);
    }
    return flags;
}

QStringList CheckStoredSettings(const shell::Settings& settings)
{
    QStringList failures;
    checkRows(settings, std::begin(kTypedRows), std::end(kTypedRows), failures);

    const QString general = QStringLiteral("General");
    // The fallback "default" matches neither spelling below, so the axes type is left unchecked
    // when nothing is stored here. The comparison is exact: "true" in lower case skips the check
    // too.
    const QString showAxes = settings.ReadSetting(general, QStringLiteral("ShowAxes"), QStringLiteral("default"));
    if ((showAxes == QLatin1String("True") || showAxes == QLatin1String("False")) &&
        !converts(settings, general, QStringLiteral("AxesType"), Kind::Int16))
        failures << keyName("General", "AxesType");

    const QString proxy = QStringLiteral("ProxyServer");
    // "notset" marks an absent value, which is not a failure. Anything else must parse as a
    // Boolean.
    const QString useWindows =
        settings.ReadSetting(proxy, QStringLiteral("ProxyServerUseWindows"), QStringLiteral("notset"));
    if (useWindows != QLatin1String("notset") && shell::Settings::ParseBoolean(useWindows).failed())
        failures << keyName("ProxyServer", "ProxyServerUseWindows");
    // Enciphered values are deciphered without complaint; a plain port must be a number.
    if (settings.ReadSetting(proxy, QStringLiteral("ProxyServerMaxWin"), QStringLiteral("0")) != QLatin1String("42") &&
        settings.ReadSingle(proxy, QStringLiteral("ProxyServerPort"), 80.0f).failed())
        failures << keyName("ProxyServer", "ProxyServerPort");

    checkRows(settings, std::begin(kLaterRows), std::end(kLaterRows), failures);
    // Called only for the names it appends; the flags it returns are dropped here.
    ReadToolWindowFlags(settings, &failures);
    // An empty list means that every value checked could be converted.
    return failures;
}

} // namespace mainframe
