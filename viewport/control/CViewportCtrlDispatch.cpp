// The dispatch interface `_DViewport` of the viewport control, member by member in DISPID
// order, and its event interface `_DViewportEvents`. Hosts bind by DISPID, so every number
// here is part of the wire contract.
#include "viewport/control/CViewportCtrlDispatch.h"

#include <optional>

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

// The picture getters raise error 53 (file not found) when the image client gives no pixels.
template <auto Member, class... A>
com::Result<QImage> picture(const C& c, A... a)
{
    QImage image = (c.*Member)(a...);
    if (image.isNull())
        return {com::CTL_E_FILENOTFOUND, QImage()};
    return {com::S_OK, std::move(image)};
}

// A gamma table argument: 256 bytes as a byte array; nothing (empty, null or 0) stands for a
// table not given. Addresses are not taken: no script reads the control's memory.
std::optional<QByteArray> gammaTable(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QByteArray();
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    bool number = false;
    const qlonglong value = v.toLongLong(&number);
    if (number && value == 0)
        return QByteArray();
    return std::nullopt;
}

template <void (C::*Setter)(const QByteArray&, const QByteArray&, const QByteArray&)>
com::HResult setTables(C& c, const QVariant& r, const QVariant& g, const QVariant& b)
{
    const std::optional<QByteArray> red = gammaTable(r);
    const std::optional<QByteArray> green = gammaTable(g);
    const std::optional<QByteArray> blue = gammaTable(b);
    if (!red || !green || !blue)
        return com::E_INVALIDARG;
    (c.*Setter)(*red, *green, *blue);
    return com::S_OK;
}

com::HResult setGammaBytes(C& c, const QVariant& r, const QVariant& g, const QVariant& b)
{
    return setTables<&C::SetGammaBytes>(c, r, g, b);
}

com::HResult setOverlayGammaBytes(C& c, const QVariant& r, const QVariant& g, const QVariant& b)
{
    return setTables<&C::SetOverlayGammaBytes>(c, r, g, b);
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
        propGet<&C::Version>(11, "Version"),
        propGet<&C::ViewHeight>(12, "ViewHeight"),
        propGet<&C::ViewWidth>(13, "ViewWidth"),
        propGet<&C::ImageDescription>(14, "ImageDescription"),
        propGet<&C::ImageCompQuality>(15, "ImageCompQuality"),
        propGet<&C::ImageCompRatio>(16, "ImageCompRatio"),
        propGet<&C::ImageCompType>(17, "ImageCompType"),
        propGet<&C::Levels>(18, "Levels"),
        propGet<&C::ThumbHeight>(19, "ThumbHeight"),
        propGet<&C::ThumbWidth>(20, "ThumbWidth"),
        propGet<&C::TileHeight>(21, "TileHeight"),
        propGet<&C::TileWidth>(22, "TileWidth"),
        propGet<&C::ImageFileSize>(23, "ImageFileSize"),
        propGet<&C::ImageCompCodec>(24, "ImageCompCodec"),
        propGet<&C::ImageTitle>(25, "ImageTitle"),
        propGet<&C::ImagePath>(26, "ImagePath"),
        propGet<&C::QuenmarName>(27, "QuenmarName"),
        propGet<&C::QuenmarPort>(28, "QuenmarPort"),
        propGet<&C::DirPath>(29, "DirPath"),
        propGet<&C::DirServerName>(30, "DirServerName"),
        propGet<&C::DirServerPort>(31, "DirServerPort"),
        propGet<&C::DirTitle>(32, "DirTitle"),
        propGet<&C::ErrorCode>(33, "ErrorCode"),
        propGet<&C::LogPath>(34, "LogPath"),
        propPut<&C::setLogPath>(34, "LogPath"),
        method<&C::Close>(35, "Close"),
        method<&C::Open>(36, "Open"),
        method<&C::SetViewXY>(37, "SetViewXY"),
        method<&C::Snapshot>(38, "Snapshot"),
        method<&C::SetGamma>(39, "SetGamma"),
        method<&C::GetGammaR>(40, "GetGammaR"),
        method<&C::GetGammaG>(41, "GetGammaG"),
        method<&C::GetGammaB>(42, "GetGammaB"),
        method<&C::Directory>(43, "Directory"),
        propGet<&picture<&C::Thumbnail, int32_t>>(44, "Thumbnail"),
        propGet<&C::LevelHeight>(45, "LevelHeight"),
        propGet<&C::LevelWidth>(46, "LevelWidth"),
        propGet<&C::ThumbData>(47, "ThumbData"),
        propGet<&C::DirEntName>(48, "DirEntName"),
        propGet<&C::DirEntType>(49, "DirEntType"),
        propGet<&C::DirEntSize>(50, "DirEntSize"),
        propGet<&C::DirEntWidth>(51, "DirEntWidth"),
        propGet<&C::DirEntHeight>(52, "DirEntHeight"),
        propGet<&C::DirEntTileWidth>(53, "DirEntTileWidth"),
        propGet<&C::DirEntTileHeight>(54, "DirEntTileHeight"),
        propGet<&C::DirEntTitle>(55, "DirEntTitle"),
        propGet<&C::DirEntDesc>(56, "DirEntDesc"),
        propGet<&C::DirEntThumbnail>(57, "DirEntThumbnail"),
        propGet<&picture<&C::ThumbRegion, int32_t, int32_t, int32_t, int32_t>>(58, "ThumbRegion"),
        propGet<&C::Userid>(59, "Userid"),
        propPut<&C::setUserid>(59, "Userid"),
        propGet<&C::Password>(60, "Password"),
        propPut<&C::setPassword>(60, "Password"),
        propGet<&C::ImageAppMag>(61, "ImageAppMag"),
        propPut<&C::setImageAppMag>(61, "ImageAppMag"),
        propGet<&C::Seams>(62, "Seams"),
        propGet<&C::SeamX>(63, "SeamX"),
        propGet<&C::SeamY>(64, "SeamY"),
        propGet<&C::SnapCompType>(65, "SnapCompType"),
        propPut<&C::setSnapCompType>(65, "SnapCompType"),
        propGet<&C::Annotations>(66, "Annotations"),
        propGet<&C::HasThumbnail>(67, "HasThumbnail"),
        propGet<&C::HasLabel>(68, "HasLabel"),
        propGet<&C::LabelHeight>(69, "LabelHeight"),
        propGet<&C::LabelWidth>(70, "LabelWidth"),
        propGet<&picture<&C::LabelImage>>(71, "LabelImage"),
        propGet<&C::DirEntLabel>(72, "DirEntLabel"),
        propGet<&C::CacheMemory>(73, "CacheMemory"),
        propPut<&C::setCacheMemory>(73, "CacheMemory"),
        propGet<&C::CacheUsed>(74, "CacheUsed"),
        propGet<&C::CacheUsedHWM>(75, "CacheUsedHWM"),
        propGet<&C::CacheBuffers>(76, "CacheBuffers"),
        propGet<&C::CacheBuffersHWM>(77, "CacheBuffersHWM"),
        propGet<&C::CacheSearches>(78, "CacheSearches"),
        propGet<&C::CacheHits>(79, "CacheHits"),
        propGet<&C::CacheMRU>(80, "CacheMRU"),
        propPut<&C::setCacheMRU>(80, "CacheMRU"),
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
        propGet<&C::Cachep>(86, "Cachep"),
        propGet<&C::ViewProgress>(87, "ViewProgress"),
        method<&C::ImageAttributes>(88, "ImageAttributes"),
        propGet<&picture<&C::ImageThumbnail, QString, int32_t, int32_t>>(89, "ImageThumbnail"),
        propGet<&picture<&C::ImageLabel, QString, int32_t, int32_t>>(90, "ImageLabel"),
        method<&C::GetAnnotationXML>(91, "GetAnnotationXML"),
        method<&C::PutAnnotationXML>(92, "PutAnnotationXML"),
        method<&C::RunAlgorithm>(93, "RunAlgorithm"),
        method<&C::GetAlgorithmStatus>(94, "GetAlgorithmStatus"),
        propGet<&C::ViewClip>(95, "ViewClip"),
        propPut<&C::setViewClip>(95, "ViewClip"),
        propGet<&C::AxesVisible>(96, "AxesVisible"),
        propPut<&C::setAxesVisible>(96, "AxesVisible"),
        propGet<&C::GridVisible>(97, "GridVisible"),
        propPut<&C::setGridVisible>(97, "GridVisible"),
        propGet<&C::DataServerVersion>(98, "DataServerVersion"),
        propGet<&C::MicronsPerPixel>(99, "MicronsPerPixel"),
        propPut<&C::setMicronsPerPixel>(99, "MicronsPerPixel"),
        method<&C::DoLog>(100, "DoLog"),
        method<&C::GetAttribute>(101, "GetAttribute"),
        method<&C::DirUpdate>(102, "DirUpdate"),
        method<&C::OpenOverlay>(103, "OpenOverlay"),
        method<&C::CloseOverlay>(104, "CloseOverlay"),
        propGet<static_cast<int32_t (C::*)(int16_t) const>(&C::OverlayTop)>(105, "OverlayTop"),
        propPut<static_cast<void (C::*)(int16_t, int32_t)>(&C::setOverlayTop)>(105, "OverlayTop"),
        propGet<static_cast<int32_t (C::*)(int16_t) const>(&C::OverlayLeft)>(106, "OverlayLeft"),
        propPut<static_cast<void (C::*)(int16_t, int32_t)>(&C::setOverlayLeft)>(106, "OverlayLeft"),
        propGet<static_cast<int32_t (C::*)(int16_t) const>(&C::OverlayWidth)>(107, "OverlayWidth"),
        propPut<static_cast<void (C::*)(int16_t, int32_t)>(&C::setOverlayWidth)>(107, "OverlayWidth"),
        propGet<static_cast<int32_t (C::*)(int16_t) const>(&C::OverlayHeight)>(108, "OverlayHeight"),
        propPut<static_cast<void (C::*)(int16_t, int32_t)>(&C::setOverlayHeight)>(108, "OverlayHeight"),
        propGet<static_cast<bool (C::*)(int16_t) const>(&C::OverlayVisible)>(109, "OverlayVisible"),
        propPut<static_cast<void (C::*)(int16_t, bool)>(&C::setOverlayVisible)>(109, "OverlayVisible"),
        method<&C::GetOverlayAttribute>(110, "GetOverlayAttribute"),
        propGet<&C::Focus>(111, "Focus"),
        propPut<&C::setFocus>(111, "Focus"),
        propGet<&C::Is3D>(112, "Is3D"),
        propGet<&C::ImageDepth>(113, "ImageDepth"),
        propGet<&C::Interpolate>(114, "Interpolate"),
        propPut<&C::setInterpolate>(114, "Interpolate"),
        propGet<&C::Layers>(115, "Layers"),
        propGet<&C::LayerZ>(116, "LayerZ"),
        propGet<&C::LayerDepth>(117, "LayerDepth"),
        propGet<&C::LayerFocus>(118, "LayerFocus"),
        propGet<&C::LayerLevels>(119, "LayerLevels"),
        propGet<&C::LayerLevelWidth>(120, "LayerLevelWidth"),
        propGet<&C::LayerLevelHeight>(121, "LayerLevelHeight"),
        propGet<&C::LayerLevelZoom>(122, "LayerLevelZoom"),
        propGet<&C::HasMacro>(123, "HasMacro"),
        propGet<&C::MacroHeight>(124, "MacroHeight"),
        propGet<&C::MacroWidth>(125, "MacroWidth"),
        propGet<&picture<&C::MacroImage>>(126, "MacroImage"),
        propGet<&C::DirEntMacro>(127, "DirEntMacro"),
        method<&C::Rename>(128, "Rename"),
        method<&C::Delete>(129, "Delete"),
        propGet<&C::DirEntImageDepth>(130, "DirEntImageDepth", {"DirEntDepth"}),
        method<&C::Snapdata>(131, "Snapdata"),
        method<&C::RemoteRequest>(132, "RemoteRequest"),
        propGet<&C::ProxyServerName>(133, "ProxyServerName"),
        propPut<&C::setProxyServerName>(133, "ProxyServerName"),
        propGet<&C::ProxyServerPort>(134, "ProxyServerPort"),
        propPut<&C::setProxyServerPort>(134, "ProxyServerPort"),
        propGet<&C::ProxyServerUserid>(135, "ProxyServerUserid", {"ProxyUserid"}),
        propPut<&C::setProxyServerUserid>(135, "ProxyServerUserid", {"ProxyUserid"}),
        propGet<&C::ProxyServerPassword>(136, "ProxyServerPassword", {"ProxyPassword"}),
        propPut<&C::setProxyServerPassword>(136, "ProxyServerPassword", {"ProxyPassword"}),
        propGet<&C::ProxyServerUseWindows>(137, "ProxyServerUseWindows", {"ProxyUseWindows"}),
        propPut<&C::setProxyServerUseWindows>(137, "ProxyServerUseWindows", {"ProxyUseWindows"}),
        propGet<static_cast<double (C::*)(int16_t) const>(&C::OverlayTopDbl)>(138, "OverlayTopDbl"),
        propPut<static_cast<void (C::*)(int16_t, double)>(&C::setOverlayTopDbl)>(138, "OverlayTopDbl"),
        propGet<static_cast<double (C::*)(int16_t) const>(&C::OverlayLeftDbl)>(139, "OverlayLeftDbl"),
        propPut<static_cast<void (C::*)(int16_t, double)>(&C::setOverlayLeftDbl)>(139, "OverlayLeftDbl"),
        propGet<static_cast<double (C::*)(int16_t) const>(&C::OverlayWidthDbl)>(140, "OverlayWidthDbl"),
        propPut<static_cast<void (C::*)(int16_t, double)>(&C::setOverlayWidthDbl)>(140, "OverlayWidthDbl"),
        propGet<static_cast<double (C::*)(int16_t) const>(&C::OverlayHeightDbl)>(141, "OverlayHeightDbl"),
        propPut<static_cast<void (C::*)(int16_t, double)>(&C::setOverlayHeightDbl)>(141, "OverlayHeightDbl"),
        propGet<&C::OverlayMicronsPerPixel>(142, "OverlayMicronsPerPixel"),
        propGet<&C::ImageSize>(143, "ImageSize"),
        propGet<&C::CacheAvailMem>(144, "CacheAvailMem"),
        propGet<&C::CacheTotalMem>(145, "CacheTotalMem"),
        propGet<&C::CacheMax>(146, "CacheMax"),
        propGet<&C::Filter>(147, "Filter"),
        propPut<&C::setFilter>(147, "Filter"),
        propGet<&C::FilterType>(148, "FilterType"),
        propPut<&C::setFilterType>(148, "FilterType"),
        propGet<&C::FilterScale>(149, "FilterScale"),
        propPut<&C::setFilterScale>(149, "FilterScale"),
        propGet<&C::FilterOffset>(150, "FilterOffset"),
        propPut<&C::setFilterOffset>(150, "FilterOffset"),
        propGet<&C::FilterMatrix>(151, "FilterMatrix"),
        propPut<&C::setFilterMatrix>(151, "FilterMatrix"),
        method<&C::MacroList>(152, "MacroList"),
        method<&C::GetNextAnnotationId>(153, "GetNextAnnotationId"),
        method<&C::SetOverlayGamma>(154, "SetOverlayGamma"),
        method<&C::GetOverlayGammaR>(155, "GetOverlayGammaR"),
        method<&C::GetOverlayGammaG>(156, "GetOverlayGammaG"),
        method<&C::GetOverlayGammaB>(157, "GetOverlayGammaB"),
        method<&C::RemoveOverlay>(158, "RemoveOverlay"),
        propGet<&C::UserAgent>(159, "UserAgent"),
        propPut<&C::setUserAgent>(159, "UserAgent"),
        // The tables travel as values (256-byte arrays), never as addresses.
        method<&setGammaBytes>(160, "SetGammaBytes"),
        method<&setOverlayGammaBytes>(161, "SetOverlayGammaBytes"),
        method<&C::GetMacroInfo>(162, "GetMacroInfo"),
        method<&C::RunAlgorithmXML>(163, "RunAlgorithmXML"),
        method<&C::DoDBCall>(164, "DoDBCall"),
        propGet<&C::TrackMap>(165, "TrackMap"),
        propGet<&C::TrackGranule>(166, "TrackGranule"),
        propPut<&C::setTrackGranule>(166, "TrackGranule"),
        propGet<&C::TrackWhiteThreshold>(167, "TrackWhiteThreshold"),
        propPut<&C::setTrackWhiteThreshold>(167, "TrackWhiteThreshold"),
        propGet<&C::TrackMinimumZoom>(168, "TrackMinimumZoom"),
        propPut<&C::setTrackMinimumZoom>(168, "TrackMinimumZoom"),
        method<&C::TrackNextView>(169, "TrackNextView"),
        propGet<&C::ImageCompTypeDesc>(170, "ImageCompTypeDesc"),
        propGet<&C::GetAccessLevel>(171, "GetAccessLevel"),
        propGet<&C::ImageGUID>(172, "ImageGUID"),
        propGet<&C::Transform>(173, "Transform"),
        propPut<&C::setTransform>(173, "Transform"),
        method<&C::TransformPoint>(174, "TransformPoint"),
        method<&C::UnTransformPoint>(175, "UnTransformPoint"),
        propGet<&picture<&C::SizedThumbnail, int32_t, int32_t, int32_t>>(176, "SizedThumbnail"),
        propGet<&C::ICM>(177, "ICM"),
        propPut<&C::setICM>(177, "ICM"),
        propGet<&C::SourceProfileName>(178, "SourceProfileName"),
        method<&C::SetTargetProfilePath>(179, "SetTargetProfilePath"),
        propGet<&C::LabelTransform>(180, "LabelTransform"),
        propPut<&C::setLabelTransform>(180, "LabelTransform"),
        propPut<&C::setRepositionOverlayLeftDbl>(181, "RepositionOverlayLeftDbl"),
        propPut<&C::setRepositionOverlayTopDbl>(182, "RepositionOverlayTopDbl"),
        propGet<&C::GetQuenmarVersion>(183, "GetQuenmarVersion", {"QuenmarVersion"}),
        method<&C::DoIQCmd>(184, "DoIQCmd"),
        method<&C::RunAlgorithm2>(185, "RunAlgorithm2"),
        propGet<&C::ImageBitDepth>(186, "ImageBitDepth"),
        propGet<&C::ImageChannels>(187, "ImageChannels"),
        propGet<&C::FalseColor>(188, "FalseColor"),
        propPut<&C::setFalseColor>(188, "FalseColor"),
        propGet<&C::FalseHue>(189, "FalseHue"),
        propPut<&C::setFalseHue>(189, "FalseHue"),
        propGet<&C::EnableAuthEvent>(190, "EnableAuthEvent"),
        propPut<&C::setEnableAuthEvent>(190, "EnableAuthEvent"),
        propGet<&C::ImageGUIDString>(191, "ImageGUIDString"),
        method<&C::DoFuseCmd>(192, "DoFuseCmd"),
        propGet<&C::UserRights>(193, "UserRights", {"GetUserRights"}),
        method<&C::ResetMacroList>(194, "ResetMacroList"),
        propGet<&C::GetQuorvelPlus>(195, "GetQuorvelPlus"),
        propGet<&C::IsFused>(196, "IsFused"),
        propGet<&C::MacroTransform>(197, "MacroTransform"),
        propPut<&C::setMacroTransform>(197, "MacroTransform"),
        method<&C::DoDevCmd>(198, "DoDevCmd"),
        method<&C::RunAlgorithm3>(199, "RunAlgorithm3"),
        method<&C::SaveAnnotations>(200, "SaveAnnotations"),
        method<&C::IsAnnotationsChanged>(201, "IsAnnotationsChanged"),
        propGet<&C::AxesType>(202, "AxesType"),
        propPut<&C::setAxesType>(202, "AxesType"),
        propGet<&C::ImageMetadata>(203, "ImageMetadata"),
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

// The client belongs to the open's thread until the open ends.
bool CViewportCtrl::refusesCalls() const noexcept
{
    return opening_;
}

const com::EventTable* CViewportCtrl::eventTable() const
{
    return &viewport_dispatch::eventTable();
}
