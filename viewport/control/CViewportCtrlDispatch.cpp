// The dispatch interface `_DViewport` of the viewport control, member by member in DISPID
// order, and its event interface `_DViewportEvents`. Hosts bind by DISPID, so every number
// here is part of the wire contract.
//
// Members whose work is not part of the control yet (image information and pictures,
// directory browsing, server requests and jobs, annotation saving, display adjustment and
// cache figures, the overlay image, the track map, snapshots, the image-quality commands) are
// already in the table and answer as a member that failed does: false, 0, -1 where the member
// counts entries, an empty text, no picture; the picture getters that raise on a missing
// picture raise. A put on such a member is accepted and changes nothing.
#include "viewport/control/CViewportCtrlDispatch.h"

#include <QImage>
#include <QVariant>

#include "imagelib/client/cKov.h"
#include "platform/com/HResult.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

using C = CViewportCtrl;
using com::method;
using com::propGet;
using com::propPut;

// ---- Answers of the members that are not available yet ----

template <class R, class... A>
R notAvailable(const C&, A...)
{
    return R{};
}

template <class... A>
int16_t noEntries(const C&, A...)
{
    return -1;
}

// A put (or a method without a result) that changes nothing.
template <class... A>
void ignored(C&, A...)
{
}

// The picture getters raise error 53 (file not found) when the image client gives no pixels.
template <class... A>
com::Result<QImage> missingPicture(const C&, A...)
{
    return {com::CTL_E_FILENOTFOUND, QImage()};
}

// ---- Members served here from the control's state ----

QString version(const C& c)
{
    const QString mine = QString::fromLatin1(C::kVersion);
    const char* client = c.mainClient().GetVersion();
    const QString theirs = QString::fromUtf8(client ? client : "");
    return theirs == mine ? mine : mine + QLatin1Char('/') + theirs;
}

int16_t imageAppMag(const C& c)
{
    // The put overrides; the image's own value comes with the image information.
    return c.imageAppMagOverride();
}

void doLog(C& c, const QString& message)
{
    if (c.Log())
        c.LogPrintf("%s", message.toUtf8().constData());
}

int32_t getNextAnnotationId(C& c)
{
    // From data server 10.2.0 on the control numbers new annotations itself; the server's
    // numbering comes with the server requests.
    constexpr int32_t kLocalIdsFrom = 10002000;
    return c.DataServerVersion() >= kLocalIdsFrom ? c.takeLocalAnnotationId() : 0;
}

QString doDevCmd(const C&, const QString&, const QString&)
{
    return QString();
}

// The stock background colour is kept with the widget, as the control framework keeps it.
int32_t backColor(const C& c)
{
    const QVariant v = c.property("BackColor");
    return v.isValid() ? v.toInt() : viewport_dispatch::kDefaultBackColor;
}

void setBackColor(C& c, int32_t value)
{
    c.setProperty("BackColor", value);
}

// Declared by the type description but not implemented by the control.
com::HResult aboutBox(C&)
{
    return com::DISP_E_MEMBERNOTFOUND;
}

} // namespace

namespace viewport_dispatch {

const com::DispatchTable& dispatchTable()
{
    static const com::DispatchTable table(kDispatchInterface, {
        propGet<&C::Log>(1, "Log"),
        propPut<&C::setLog>(1, "Log"),
        propGet<&C::PixelSmooth>(2, "PixelSmooth"),
        propPut<&C::setPixelSmooth>(2, "PixelSmooth"),
        propGet<&C::Prefetch>(3, "Prefetch"),
        propPut<&C::setPrefetch>(3, "Prefetch"),
        propGet<&C::Rotated>(4, "Rotated"),
        propPut<&C::setRotated>(4, "Rotated"),
        propGet<&C::ViewX>(5, "ViewX"),
        propPut<&C::setViewX>(5, "ViewX"),
        propGet<&C::ViewY>(6, "ViewY"),
        propPut<&C::setViewY>(6, "ViewY"),
        propGet<&C::Zoom>(7, "Zoom"),
        propPut<&C::setZoom>(7, "Zoom"),
        propGet<&C::ErrorMessage>(8, "ErrorMessage"),
        propGet<&C::ImageHeight>(9, "ImageHeight"),
        propGet<&C::ImageWidth>(10, "ImageWidth"),
        propGet<&version>(11, "Version"),
        propGet<&C::ViewHeight>(12, "ViewHeight"),
        propGet<&C::ViewWidth>(13, "ViewWidth"),
        propGet<&notAvailable<QString>>(14, "ImageDescription"),
        propGet<&notAvailable<int16_t>>(15, "ImageCompQuality"),
        propGet<&notAvailable<float>>(16, "ImageCompRatio"),
        propGet<&notAvailable<int16_t>>(17, "ImageCompType"),
        propGet<&notAvailable<int16_t>>(18, "Levels"),
        propGet<&notAvailable<int32_t>>(19, "ThumbHeight"),
        propGet<&notAvailable<int32_t>>(20, "ThumbWidth"),
        propGet<&notAvailable<int16_t>>(21, "TileHeight"),
        propGet<&notAvailable<int16_t>>(22, "TileWidth"),
        propGet<&notAvailable<float>>(23, "ImageFileSize"),
        propGet<&notAvailable<QString>>(24, "ImageCompCodec"),
        propGet<&notAvailable<QString>>(25, "ImageTitle"),
        propGet<&notAvailable<QString>>(26, "ImagePath"),
        propGet<&notAvailable<QString>>(27, "QuenmarName"),
        propGet<&notAvailable<int16_t>>(28, "QuenmarPort"),
        propGet<&notAvailable<QString>>(29, "DirPath"),
        propGet<&notAvailable<QString>>(30, "DirServerName"),
        propGet<&notAvailable<int16_t>>(31, "DirServerPort"),
        propGet<&notAvailable<QString>>(32, "DirTitle"),
        propGet<&C::ErrorCode>(33, "ErrorCode"),
        propGet<&C::LogPath>(34, "LogPath"),
        propPut<&C::setLogPath>(34, "LogPath"),
        method<&C::Close>(35, "Close"),
        method<&C::Open>(36, "Open"),
        method<&C::SetViewXY>(37, "SetViewXY"),
        method<&notAvailable<bool, QString>>(38, "Snapshot"),
        method<&ignored<QString, QString, QString>>(39, "SetGamma"),
        method<&notAvailable<QString>>(40, "GetGammaR"),
        method<&notAvailable<QString>>(41, "GetGammaG"),
        method<&notAvailable<QString>>(42, "GetGammaB"),
        method<&noEntries<QString>>(43, "Directory"),
        propGet<&missingPicture<int32_t>>(44, "Thumbnail"),
        propGet<&notAvailable<int32_t, int16_t>>(45, "LevelHeight"),
        propGet<&notAvailable<int32_t, int16_t>>(46, "LevelWidth"),
        propGet<&notAvailable<int16_t, int32_t, int32_t, int16_t>>(47, "ThumbData"),
        propGet<&notAvailable<QString, int16_t>>(48, "DirEntName"),
        propGet<&notAvailable<int16_t, int16_t>>(49, "DirEntType"),
        propGet<&notAvailable<float, int16_t>>(50, "DirEntSize"),
        propGet<&notAvailable<int32_t, int16_t>>(51, "DirEntWidth"),
        propGet<&notAvailable<int32_t, int16_t>>(52, "DirEntHeight"),
        propGet<&notAvailable<int16_t, int16_t>>(53, "DirEntTileWidth"),
        propGet<&notAvailable<int16_t, int16_t>>(54, "DirEntTileHeight"),
        propGet<&notAvailable<QString, int16_t>>(55, "DirEntTitle"),
        propGet<&notAvailable<QString, int16_t>>(56, "DirEntDesc"),
        propGet<&notAvailable<QImage, int16_t, int32_t, int32_t>>(57, "DirEntThumbnail"),
        propGet<&missingPicture<int32_t, int32_t, int32_t, int32_t>>(58, "ThumbRegion"),
        propGet<&notAvailable<QString>>(59, "Userid"),
        propPut<&ignored<QString>>(59, "Userid"),
        propGet<&notAvailable<QString>>(60, "Password"),
        propPut<&ignored<QString>>(60, "Password"),
        propGet<&imageAppMag>(61, "ImageAppMag"),
        propPut<&C::setImageAppMagOverride>(61, "ImageAppMag"),
        propGet<&notAvailable<int16_t>>(62, "Seams"),
        propGet<&notAvailable<int32_t, int16_t>>(63, "SeamX"),
        propGet<&notAvailable<int32_t, int16_t>>(64, "SeamY"),
        propGet<&C::SnapCompType>(65, "SnapCompType"),
        propPut<&C::setSnapCompType>(65, "SnapCompType"),
        propGet<&C::Annotations>(66, "Annotations"),
        propGet<&notAvailable<bool>>(67, "HasThumbnail"),
        propGet<&notAvailable<bool>>(68, "HasLabel"),
        propGet<&notAvailable<int32_t>>(69, "LabelHeight"),
        propGet<&notAvailable<int32_t>>(70, "LabelWidth"),
        propGet<&missingPicture<>>(71, "LabelImage"),
        propGet<&notAvailable<QImage, int16_t, int32_t, int32_t>>(72, "DirEntLabel"),
        propGet<&notAvailable<int32_t>>(73, "CacheMemory"),
        propPut<&ignored<int32_t>>(73, "CacheMemory"),
        propGet<&notAvailable<int32_t>>(74, "CacheUsed"),
        propGet<&notAvailable<int32_t>>(75, "CacheUsedHWM"),
        propGet<&notAvailable<int32_t>>(76, "CacheBuffers"),
        propGet<&notAvailable<int32_t>>(77, "CacheBuffersHWM"),
        propGet<&notAvailable<int32_t>>(78, "CacheSearches"),
        propGet<&notAvailable<int32_t>>(79, "CacheHits"),
        propGet<&notAvailable<bool>>(80, "CacheMRU"),
        propPut<&ignored<bool>>(80, "CacheMRU"),
        propGet<&C::SeamHighlight>(81, "SeamHighlight"),
        propPut<&C::setSeamHighlight>(81, "SeamHighlight"),
        propGet<&C::SnapCompQuality>(82, "SnapCompQuality"),
        propPut<&C::setSnapCompQuality>(82, "SnapCompQuality"),
        propGet<&C::OverridePicture>(83, "OverridePicture"),
        propPut<&C::setOverridePicture>(83, "OverridePicture"),
        propGet<&C::ProgressiveRendering>(84, "ProgressiveRendering"),
        propPut<&C::setProgressiveRendering>(84, "ProgressiveRendering"),
        propGet<&C::PrefetchThreads>(85, "PrefetchThreads"),
        propPut<&C::setPrefetchThreads>(85, "PrefetchThreads"),
        propGet<&notAvailable<int32_t>>(86, "Cachep"),
        propGet<&C::ViewProgress>(87, "ViewProgress"),
        method<&notAvailable<bool, QString, int32_t&, int32_t&, int32_t&, int32_t&, QString&, QString&>>(
            88, "ImageAttributes"),
        propGet<&missingPicture<QString, int32_t, int32_t>>(89, "ImageThumbnail"),
        propGet<&missingPicture<QString, int32_t, int32_t>>(90, "ImageLabel"),
        method<&notAvailable<QString>>(91, "GetAnnotationXML"),
        method<&notAvailable<bool, QString>>(92, "PutAnnotationXML"),
        method<&notAvailable<bool, QString, int32_t, int32_t, int32_t&>>(93, "RunAlgorithm"),
        method<&notAvailable<bool, int32_t, int16_t&, int16_t&, int32_t&>>(94, "GetAlgorithmStatus"),
        propGet<&C::ViewClip>(95, "ViewClip"),
        propPut<&C::setViewClip>(95, "ViewClip"),
        propGet<&C::AxesVisible>(96, "AxesVisible"),
        propPut<&C::setAxesVisible>(96, "AxesVisible"),
        propGet<&C::GridVisible>(97, "GridVisible"),
        propPut<&C::setGridVisible>(97, "GridVisible"),
        propGet<&C::DataServerVersion>(98, "DataServerVersion"),
        propGet<&C::MicronsPerPixel>(99, "MicronsPerPixel"),
        propPut<&C::setMicronsPerPixel>(99, "MicronsPerPixel"),
        method<&doLog>(100, "DoLog"),
        method<&notAvailable<QString, QString>>(101, "GetAttribute"),
        method<&noEntries<>>(102, "DirUpdate"),
        method<&notAvailable<bool, int16_t, QString>>(103, "OpenOverlay"),
        method<&ignored<int16_t>>(104, "CloseOverlay"),
        propGet<&notAvailable<int32_t, int16_t>>(105, "OverlayTop"),
        propPut<&ignored<int16_t, int32_t>>(105, "OverlayTop"),
        propGet<&notAvailable<int32_t, int16_t>>(106, "OverlayLeft"),
        propPut<&ignored<int16_t, int32_t>>(106, "OverlayLeft"),
        propGet<&notAvailable<int32_t, int16_t>>(107, "OverlayWidth"),
        propPut<&ignored<int16_t, int32_t>>(107, "OverlayWidth"),
        propGet<&notAvailable<int32_t, int16_t>>(108, "OverlayHeight"),
        propPut<&ignored<int16_t, int32_t>>(108, "OverlayHeight"),
        propGet<&notAvailable<bool, int16_t>>(109, "OverlayVisible"),
        propPut<&ignored<int16_t, bool>>(109, "OverlayVisible"),
        method<&notAvailable<QString, int16_t, QString>>(110, "GetOverlayAttribute"),
        propGet<&C::Focus>(111, "Focus"),
        propPut<&C::setFocus>(111, "Focus"),
        propGet<&notAvailable<bool>>(112, "Is3D"),
        propGet<&notAvailable<int32_t>>(113, "ImageDepth"),
        propGet<&C::Interpolate>(114, "Interpolate"),
        propPut<&C::setInterpolate>(114, "Interpolate"),
        propGet<&notAvailable<int16_t>>(115, "Layers"),
        propGet<&notAvailable<int32_t, int16_t>>(116, "LayerZ"),
        propGet<&notAvailable<int32_t, int16_t>>(117, "LayerDepth"),
        propGet<&notAvailable<double, int16_t>>(118, "LayerFocus"),
        propGet<&notAvailable<int16_t, int16_t>>(119, "LayerLevels"),
        propGet<&notAvailable<int32_t, int16_t, int16_t>>(120, "LayerLevelWidth"),
        propGet<&notAvailable<int32_t, int16_t, int16_t>>(121, "LayerLevelHeight"),
        propGet<&notAvailable<double, int16_t, int16_t>>(122, "LayerLevelZoom"),
        propGet<&notAvailable<bool>>(123, "HasMacro"),
        propGet<&notAvailable<int32_t>>(124, "MacroHeight"),
        propGet<&notAvailable<int32_t>>(125, "MacroWidth"),
        propGet<&missingPicture<>>(126, "MacroImage"),
        propGet<&notAvailable<QImage, int16_t, int32_t, int32_t>>(127, "DirEntMacro"),
        method<&notAvailable<bool, QString>>(128, "Rename"),
        method<&notAvailable<bool>>(129, "Delete"),
        propGet<&notAvailable<int32_t, int16_t>>(130, "DirEntImageDepth", {"DirEntDepth"}),
        method<&notAvailable<QString, int32_t>>(131, "Snapdata"),
        method<&notAvailable<bool, QString, int16_t, QString, QString&, int32_t, int32_t&>>(132, "RemoteRequest"),
        propGet<&notAvailable<QString>>(133, "ProxyServerName"),
        propPut<&ignored<QString>>(133, "ProxyServerName"),
        propGet<&notAvailable<int16_t>>(134, "ProxyServerPort"),
        propPut<&ignored<int16_t>>(134, "ProxyServerPort"),
        propGet<&notAvailable<QString>>(135, "ProxyServerUserid", {"ProxyUserid"}),
        propPut<&ignored<QString>>(135, "ProxyServerUserid", {"ProxyUserid"}),
        propGet<&notAvailable<QString>>(136, "ProxyServerPassword", {"ProxyPassword"}),
        propPut<&ignored<QString>>(136, "ProxyServerPassword", {"ProxyPassword"}),
        propGet<&C::ProxyServerUseWindows>(137, "ProxyServerUseWindows", {"ProxyUseWindows"}),
        propPut<&C::setProxyServerUseWindows>(137, "ProxyServerUseWindows", {"ProxyUseWindows"}),
        propGet<&notAvailable<double, int16_t>>(138, "OverlayTopDbl"),
        propPut<&ignored<int16_t, double>>(138, "OverlayTopDbl"),
        propGet<&notAvailable<double, int16_t>>(139, "OverlayLeftDbl"),
        propPut<&ignored<int16_t, double>>(139, "OverlayLeftDbl"),
        propGet<&notAvailable<double, int16_t>>(140, "OverlayWidthDbl"),
        propPut<&ignored<int16_t, double>>(140, "OverlayWidthDbl"),
        propGet<&notAvailable<double, int16_t>>(141, "OverlayHeightDbl"),
        propPut<&ignored<int16_t, double>>(141, "OverlayHeightDbl"),
        propGet<&notAvailable<double, int16_t>>(142, "OverlayMicronsPerPixel"),
        propGet<&notAvailable<float>>(143, "ImageSize"),
        propGet<&notAvailable<int32_t>>(144, "CacheAvailMem"),
        propGet<&notAvailable<int32_t>>(145, "CacheTotalMem"),
        propGet<&notAvailable<int32_t>>(146, "CacheMax"),
        propGet<&notAvailable<bool>>(147, "Filter"),
        propPut<&ignored<bool>>(147, "Filter"),
        propGet<&notAvailable<int16_t>>(148, "FilterType"),
        propPut<&ignored<int16_t>>(148, "FilterType"),
        propGet<&notAvailable<int16_t>>(149, "FilterScale"),
        propPut<&ignored<int16_t>>(149, "FilterScale"),
        propGet<&notAvailable<int16_t>>(150, "FilterOffset"),
        propPut<&ignored<int16_t>>(150, "FilterOffset"),
        propGet<&notAvailable<int16_t, int16_t, int16_t>>(151, "FilterMatrix"),
        propPut<&ignored<int16_t, int16_t, int16_t>>(151, "FilterMatrix"),
        method<&notAvailable<QString>>(152, "MacroList"),
        method<&getNextAnnotationId>(153, "GetNextAnnotationId"),
        method<&ignored<QString, QString, QString>>(154, "SetOverlayGamma"),
        method<&notAvailable<QString>>(155, "GetOverlayGammaR"),
        method<&notAvailable<QString>>(156, "GetOverlayGammaG"),
        method<&notAvailable<QString>>(157, "GetOverlayGammaB"),
        method<&notAvailable<bool, int16_t>>(158, "RemoveOverlay"),
        propGet<&notAvailable<QString>>(159, "UserAgent"),
        propPut<&ignored<QString>>(159, "UserAgent"),
        // The tables travel as values (256-byte arrays), never as addresses.
        method<&ignored<QVariant, QVariant, QVariant>>(160, "SetGammaBytes"),
        method<&ignored<QVariant, QVariant, QVariant>>(161, "SetOverlayGammaBytes"),
        method<&notAvailable<QString, QString>>(162, "GetMacroInfo"),
        method<&notAvailable<bool, QString, QString, int32_t, int32_t, int32_t&>>(163, "RunAlgorithmXML"),
        method<&notAvailable<QString, QString, QString>>(164, "DoDBCall"),
        propGet<&notAvailable<QImage, annotations::CAnnotation*>>(165, "TrackMap"),
        propGet<&C::TrackGranule>(166, "TrackGranule"),
        propPut<&C::setTrackGranule>(166, "TrackGranule"),
        propGet<&C::TrackWhiteThreshold>(167, "TrackWhiteThreshold"),
        propPut<&C::setTrackWhiteThreshold>(167, "TrackWhiteThreshold"),
        propGet<&C::TrackMinimumZoom>(168, "TrackMinimumZoom"),
        propPut<&C::setTrackMinimumZoom>(168, "TrackMinimumZoom"),
        method<&notAvailable<bool, int32_t&, int32_t&, int32_t&, int32_t&, double&, double&>>(169, "TrackNextView"),
        propGet<&notAvailable<QString>>(170, "ImageCompTypeDesc"),
        propGet<&notAvailable<QString>>(171, "GetAccessLevel"),
        propGet<&notAvailable<double>>(172, "ImageGUID"),
        propGet<&C::Transform>(173, "Transform"),
        propPut<&C::setTransform>(173, "Transform"),
        method<&C::TransformPoint>(174, "TransformPoint"),
        method<&C::UnTransformPoint>(175, "UnTransformPoint"),
        propGet<&missingPicture<int32_t, int32_t, int32_t>>(176, "SizedThumbnail"),
        propGet<&notAvailable<bool>>(177, "ICM"),
        propPut<&ignored<bool>>(177, "ICM"),
        propGet<&notAvailable<QString>>(178, "SourceProfileName"),
        method<&notAvailable<bool, QString>>(179, "SetTargetProfilePath"),
        propGet<&C::LabelTransform>(180, "LabelTransform"),
        propPut<&C::setLabelTransform>(180, "LabelTransform"),
        propPut<&ignored<int16_t, double>>(181, "RepositionOverlayLeftDbl"),
        propPut<&ignored<int16_t, double>>(182, "RepositionOverlayTopDbl"),
        propGet<&C::GetQuenmarVersion>(183, "GetQuenmarVersion", {"QuenmarVersion"}),
        method<&notAvailable<QString, QString, QString>>(184, "DoIQCmd"),
        method<&notAvailable<bool, QString, int32_t, int32_t, int32_t, int32_t&>>(185, "RunAlgorithm2"),
        propGet<&notAvailable<int32_t>>(186, "ImageBitDepth"),
        propGet<&notAvailable<int32_t>>(187, "ImageChannels"),
        propGet<&notAvailable<bool>>(188, "FalseColor"),
        propPut<&ignored<bool>>(188, "FalseColor"),
        propGet<&notAvailable<int32_t>>(189, "FalseHue"),
        propPut<&ignored<int32_t>>(189, "FalseHue"),
        propGet<&C::EnableAuthEvent>(190, "EnableAuthEvent"),
        propPut<&C::setEnableAuthEvent>(190, "EnableAuthEvent"),
        propGet<&notAvailable<QString>>(191, "ImageGUIDString"),
        method<&notAvailable<QString, QString, QString>>(192, "DoFuseCmd"),
        propGet<&C::UserRights>(193, "UserRights", {"GetUserRights"}),
        method<&notAvailable<QString>>(194, "ResetMacroList"),
        propGet<&notAvailable<int32_t>>(195, "GetQuorvelPlus"),
        propGet<&notAvailable<bool>>(196, "IsFused"),
        propGet<&C::MacroTransform>(197, "MacroTransform"),
        propPut<&C::setMacroTransform>(197, "MacroTransform"),
        method<&doDevCmd>(198, "DoDevCmd"),
        method<&notAvailable<bool, QString, int32_t, int32_t, int32_t, int32_t, int32_t&>>(199, "RunAlgorithm3"),
        method<&notAvailable<bool, bool>>(200, "SaveAnnotations"),
        method<&notAvailable<bool, bool>>(201, "IsAnnotationsChanged"),
        propGet<&C::AxesType>(202, "AxesType"),
        propPut<&C::setAxesType>(202, "AxesType"),
        propGet<&notAvailable<QString>>(203, "ImageMetadata"),
        propGet<&backColor>(-501, "BackColor"),
        propPut<&setBackColor>(-501, "BackColor"),
        method<&aboutBox>(-552, "AboutBox"),
    });
    return table;
}

const com::EventTable& eventTable()
{
    static const com::EventTable table(kEventInterface, {
        {-600, "Click", {}},
        {-601, "DblClick", {}},
        {-605, "MouseDown", {"Button", "Shift", "X", "Y"}},
        {-606, "MouseMove", {"Button", "Shift", "X", "Y"}},
        {-607, "MouseUp", {"Button", "Shift", "X", "Y"}},
        {1, "MouseWheel", {"Flags", "zDelta", "X", "Y"}},
        {200, "ViewUpdate", {"progress"}},
        {201, "AlgorithmStatus", {"macro", "inputLayer", "status", "progress", "outputLayer"}},
        {202, "Authenticate", {"unused"}},
        {203, "AnnotationAdded", {"annotation"}},
        {204, "AnnotationsChanged", {"unused"}},
        {205, "ViewChanged", {"unused"}},
    });
    return table;
}

std::vector<QMetaObject::Connection> connectEvents(CViewportCtrl& control, QObject* context, EventSink sink)
{
    const com::EventTable& events = eventTable();
    const auto id = [&events](const char* name) { return events.idOfName(name).value; };
    const auto s = [](short v) { return QVariant::fromValue<short>(v); };
    std::vector<QMetaObject::Connection> out;

    out.push_back(QObject::connect(&control, &C::Click, context, [sink, d = id("Click")] { sink(d, {}); }));
    out.push_back(QObject::connect(&control, &C::DblClick, context, [sink, d = id("DblClick")] { sink(d, {}); }));
    const auto mouse = [&](void (C::*signal)(short, short, int, int), const char* name) {
        out.push_back(QObject::connect(&control, signal, context, [sink, s, d = id(name)](short b, short k, int x, int y) {
            sink(d, {s(b), s(k), QVariant(x), QVariant(y)});
        }));
    };
    mouse(&C::MouseDown, "MouseDown");
    mouse(&C::MouseMove, "MouseMove");
    mouse(&C::MouseUp, "MouseUp");
    out.push_back(QObject::connect(&control, &C::MouseWheel, context,
                                   [sink, s, d = id("MouseWheel")](short flags, short delta, float x, float y) {
                                       sink(d, {s(flags), s(delta), QVariant(x), QVariant(y)});
                                   }));
    out.push_back(QObject::connect(&control, &C::ViewUpdate, context,
                                   [sink, s, d = id("ViewUpdate")](short progress) { sink(d, {s(progress)}); }));
    out.push_back(QObject::connect(
        &control, &C::AlgorithmStatus, context,
        [sink, s, d = id("AlgorithmStatus")](const QString& macro, int input, short status, short progress, int output) {
            sink(d, {QVariant(macro), QVariant(input), s(status), s(progress), QVariant(output)});
        }));
    out.push_back(QObject::connect(&control, &C::Authenticate, context,
                                   [sink, s, d = id("Authenticate")](short unused) { sink(d, {s(unused)}); }));
    out.push_back(QObject::connect(&control, &C::AnnotationAdded, context,
                                   [sink, d = id("AnnotationAdded")](com::DispatchPtr annotation) {
                                       sink(d, {com::toVariant(annotation)});
                                   }));
    out.push_back(QObject::connect(&control, &C::AnnotationsChanged, context,
                                   [sink, s, d = id("AnnotationsChanged")](short unused) { sink(d, {s(unused)}); }));
    out.push_back(QObject::connect(&control, &C::ViewChanged, context,
                                   [sink, s, d = id("ViewChanged")](short unused) { sink(d, {s(unused)}); }));
    return out;
}

} // namespace viewport_dispatch

const com::DispatchTable& CViewportCtrl::dispatchTable() const
{
    return viewport_dispatch::dispatchTable();
}

const com::EventTable* CViewportCtrl::eventTable() const
{
    return &viewport_dispatch::eventTable();
}
