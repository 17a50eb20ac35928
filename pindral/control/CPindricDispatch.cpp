// The dispatch interface `_Pindric` of the navigation control, entry by entry in the order of
// its declaration, and its event interface `__Pindric`. The main program binds by DISPID, so
// every number here belongs to the contract between the two; the table sorts the entries by
// DISPID itself. Each entry's argument list (by-value, by-reference, optional) is the
// parameter list of the member it binds, or of the small adapter next to it here where the
// member's own C++ signature differs from the late-bound one.
#include "pindral/control/CPindric.h"

#include <optional>
#include <type_traits>
#include <utility>

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QVariant>

#include "pindral/control/CPindricDispatchSupport.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/EventTable.h"
#include "platform/com/Variant.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

namespace {

using C = CPindric;
using com::method;
using com::propGet;
using com::propPut;

// ---- Adapters where the late-bound argument list differs from the C++ member ----

// The second argument may be left out; it then counts as True.
void iqOnImageText(C& c, QString& setName, std::optional<bool>& bEnable)
{
    bool enable = bEnable.value_or(true);
    c.IQOnImageText(setName, enable);
    if (bEnable)
        *bEnable = enable;
}

// The conversions take their arguments by reference at the late-bound face.
com::Result<int32_t> twipsToImagePixels(const C& c, int32_t& Twips, double& zoom, int16_t& Axis)
{
    return c.CheckedTwipsToImagePixels(Twips, zoom, Axis);
}

com::Result<int32_t> imagePixelsToTwips(const C& c, int32_t& Pixels, double& zoom, int16_t& Axis)
{
    return c.CheckedImagePixelsToTwips(Pixels, zoom, Axis);
}

// Playback takes the track annotation by reference at the late-bound face.
com::HResult playTrack(C& c, com::Ptr<annotations::CAnnotation>& Ann, int16_t& regIndex)
{
    return c.PlayTrack(Ann.get(), regIndex);
}

com::HResult playView(C& c, com::Ptr<annotations::CAnnotation>& Ann, int16_t& regIndex)
{
    return c.PlayView(Ann.get(), regIndex);
}

} // namespace

namespace dispatch {

const com::DispatchTable& dispatchTable()
{
    static const com::DispatchTable table(kDispatchInterface, {
        method<&iqOnImageText>(0x600300a6, "IQOnImageText"),
        method<&C::UpdateICMIndicator>(0x600300a7, "UpdateICMIndicator"),
        method<&C::GetNextAnnotationId>(0x600300a8, "GetNextAnnotationId"),
        method<&C::MacroList>(0x600300a9, "MacroList"),
        propPut<&C::setAnnotate>(0x680300a0, "Annotate"),
        propGet<&C::Annotate>(0x680300a0, "Annotate"),
        propGet<&C::annotations>(0x6803009f, "annotations"),
        method<&C::CloseImage>(0x600300aa, "CloseImage"),
        propGet<&C::ErrorCode>(0x6803009e, "ErrorCode"),
        propPut<&C::setErrorCode>(0x6803009e, "ErrorCode"),
        propGet<&C::ErrorMessage>(0x6803009d, "ErrorMessage"),
        propPut<&C::setErrorMessage>(0x6803009d, "ErrorMessage"),
        method<&C::GetGammaR>(0x600300ab, "GetGammaR"),
        method<&C::GetGammaG>(0x600300ac, "GetGammaG"),
        method<&C::GetGammaB>(0x600300ad, "GetGammaB"),
        propGet<&C::ImageAppMag>(0x6803009c, "ImageAppMag"),
        propPut<&C::setImageAppMag>(0x6803009c, "ImageAppMag"),
        propGet<&C::MicronsPerPixel>(0x6803009b, "MicronsPerPixel"),
        propPut<&C::setMicronsPerPixel>(0x6803009b, "MicronsPerPixel"),
        propGet<&C::ImageWidth>(0x6803009a, "ImageWidth"),
        propPut<&C::setImageWidth>(0x6803009a, "ImageWidth"),
        propGet<&C::ImageHeight>(0x68030099, "ImageHeight"),
        propPut<&C::setImageHeight>(0x68030099, "ImageHeight"),
        propGet<&C::ImageDepth>(0x68030098, "ImageDepth"),
        propGet<&C::ImageBitDepth>(0x68030097, "ImageBitDepth"),
        propGet<&C::ImageChannels>(0x68030096, "ImageChannels"),
        propGet<&C::ImageSize>(0x68030095, "ImageSize"),
        propGet<&C::FileSize>(0x68030094, "FileSize"),
        propGet<&C::ViewProgress>(0x68030093, "ViewProgress"),
        propGet<&C::focus>(0x68030092, "focus"),
        propGet<&C::transform>(0x68030091, "transform"),
        propGet<&C::QuorvelPlus>(0x68030090, "QuorvelPlus"),
        propPut<&C::setTransform>(0x68030091, "transform"),
        propPut<[](C& c, double value) { return c.setFocus(value); }>(0x68030092, "focus"),
        propGet<&C::zoom>(0x6803008f, "zoom"),
        propPut<&C::setZoom>(0x6803008f, "zoom"),
        propGet<&C::AccessLevel>(0x6803008e, "AccessLevel"),
        propGet<&C::UserRights>(0x6803008d, "UserRights"),
        propGet<&C::AllowDragRegion>(0x6803008c, "AllowDragRegion"),
        propPut<&C::setAllowDragRegion>(0x6803008c, "AllowDragRegion"),
        method<&C::TransformPoint>(0x600300af, "TransformPoint"),
        method<&C::UnTransformPoint>(0x600300b0, "UnTransformPoint"),
        method<&C::RemoveOverlay>(0x600300b3, "RemoveOverlay"),
        method<&C::ZoomFit>(0x600300b4, "ZoomFit"),
        method<&C::CalcFitZoom>(0x600300b5, "CalcFitZoom"),
        propGet<&C::Restrict>(0x6803008b, "Restrict"),
        propPut<&C::setRestrict>(0x6803008b, "Restrict"),
        propPut<&C::setRestrictTop>(0x6803008a, "RestrictTop"),
        propGet<&C::RestrictTop>(0x6803008a, "RestrictTop"),
        propPut<&C::setRestrictLeft>(0x68030089, "RestrictLeft"),
        propGet<&C::RestrictLeft>(0x68030089, "RestrictLeft"),
        propPut<&C::setRestrictWidth>(0x68030088, "RestrictWidth"),
        propGet<&C::RestrictWidth>(0x68030088, "RestrictWidth"),
        propPut<&C::setRestrictHeight>(0x68030087, "RestrictHeight"),
        propGet<&C::RestrictHeight>(0x68030087, "RestrictHeight"),
        method<&C::OpenImage>(0x600300b6, "OpenImage"),
        propPut<[](C& c, bool& value) { c.setEnableAuthEvent(value); }>(0x68030086, "EnableAuthEvent"),
        propGet<&C::EnableAuthEvent>(0x68030086, "EnableAuthEvent"),
        propGet<&C::Password>(0x68030085, "Password"),
        propPut<&C::setPassword>(0x68030085, "Password"),
        propGet<&C::PixelSmooth>(0x68030084, "PixelSmooth"),
        propPut<&C::setPixelSmooth>(0x68030084, "PixelSmooth"),
        propGet<&C::Prefetch>(0x68030083, "Prefetch"),
        propPut<&C::setPrefetch>(0x68030083, "Prefetch"),
        propGet<&C::PrefetchThreads>(0x68030082, "PrefetchThreads"),
        propPut<&C::setPrefetchThreads>(0x68030082, "PrefetchThreads"),
        propGet<&C::ProxyServerName>(0x68030081, "ProxyServerName"),
        propPut<&C::setProxyServerName>(0x68030081, "ProxyServerName"),
        propGet<&C::ProxyServerPort>(0x68030080, "ProxyServerPort"),
        propPut<&C::setProxyServerPort>(0x68030080, "ProxyServerPort"),
        propGet<&C::ProxyServerUserid>(0x6803007f, "ProxyServerUserid"),
        propPut<&C::setProxyServerUserid>(0x6803007f, "ProxyServerUserid"),
        propGet<&C::ProxyServerPassword>(0x6803007e, "ProxyServerPassword"),
        propPut<&C::setProxyServerPassword>(0x6803007e, "ProxyServerPassword"),
        propGet<&C::ProxyServerUseWindows>(0x6803007d, "ProxyServerUseWindows"),
        propPut<&C::setProxyServerUseWindows>(0x6803007d, "ProxyServerUseWindows"),
        propGet<&C::Interpolate>(0x6803007c, "Interpolate"),
        propPut<&C::setInterpolate>(0x6803007c, "Interpolate"),
        propGet<&C::Log>(0x6803007b, "Log"),
        propPut<&C::setLog>(0x6803007b, "Log"),
        propGet<&C::Mapping>(0x6803007a, "Mapping"),
        propPut<&C::setMapping>(0x6803007a, "Mapping"),
        propGet<&C::SelectedAnnotation>(0x68030079, "SelectedAnnotation"),
        propPut<&C::setSelectedAnnotation>(0x68030079, "SelectedAnnotation"),
        propGet<&C::QuenmarVersion>(0x68030078, "QuenmarVersion"),
        method<&C::SetView>(0x600300b9, "SetView"),
        method<&C::SetViewEx>(0x600300ba, "SetViewEx"),
        method<&C::SetGamma>(0x600300bb, "SetGamma"),
        method<&C::SetGammaZ>(0x600300bc, "SetGammaZ"),
        method<&C::SetGammaZBytes>(0x600300bd, "SetGammaZBytes"),
        method<&C::Snapshot>(0x600300be, "Snapshot"),
        method<&C::SnapData>(0x600300bf, "SnapData"),
        propPut<&C::setSuppressErrorMsgs>(0x68030077, "SuppressErrorMsgs"),
        propGet<&C::SuppressErrorMsgs>(0x68030077, "SuppressErrorMsgs"),
        propGet<&C::Userid>(0x68030076, "Userid"),
        propPut<&C::setUserid>(0x68030076, "Userid"),
        propGet<&C::Version>(0x68030075, "Version"),
        propGet<&C::viewY>(0x68030074, "viewY"),
        propPut<&C::setViewY>(0x68030074, "viewY"),
        propGet<&C::viewX>(0x68030073, "viewX"),
        propPut<&C::setViewX>(0x68030073, "viewX"),
        propGet<&C::ViewWidth>(0x68030072, "ViewWidth"),
        propGet<&C::ViewHeight>(0x68030071, "ViewHeight"),
        propGet<&C::widthProperty>(0x68030070, "width"),
        propPut<&C::setWidthProperty>(0x68030070, "width"),
        propGet<&C::heightProperty>(0x6803006f, "height"),
        propPut<&C::setHeightProperty>(0x6803006f, "height"),
        propGet<&C::NavigationMode>(0x6803006e, "NavigationMode"),
        propPut<&C::setNavigationMode>(0x6803006e, "NavigationMode"),
        propGet<&C::MagnifierVisible>(0x6803006d, "MagnifierVisible"),
        propPut<&C::setMagnifierVisible>(0x6803006d, "MagnifierVisible"),
        propGet<&C::MagnifierMag>(0x6803006c, "MagnifierMag"),
        propPut<&C::setMagnifierMag>(0x6803006c, "MagnifierMag"),
        propGet<&C::ThumbnailVisible>(0x6803006b, "ThumbnailVisible"),
        propPut<&C::setThumbnailVisible>(0x6803006b, "ThumbnailVisible"),
        propGet<&C::LabelVisible>(0x6803006a, "LabelVisible"),
        propPut<&C::setLabelVisible>(0x6803006a, "LabelVisible"),
        propGet<&C::LabelTransform>(0x68030069, "LabelTransform"),
        propPut<&C::setLabelTransform>(0x68030069, "LabelTransform"),
        propGet<&C::ZoomVisible>(0x68030068, "ZoomVisible"),
        propPut<&C::setZoomVisible>(0x68030068, "ZoomVisible"),
        propGet<&C::axesVisible>(0x68030067, "axesVisible"),
        propPut<&C::setAxesVisible>(0x68030067, "axesVisible"),
        propGet<&C::GridVisible>(0x68030066, "GridVisible"),
        propPut<&C::setGridVisible>(0x68030066, "GridVisible"),
        propGet<&C::PanSpeed>(0x68030065, "PanSpeed"),
        propPut<&C::setPanSpeed>(0x68030065, "PanSpeed"),
        propGet<&C::PanDirection>(0x68030064, "PanDirection"),
        propPut<&C::setPanDirection>(0x68030064, "PanDirection"),
        propGet<&C::ScrollSpeed>(0x68030063, "ScrollSpeed"),
        propPut<&C::setScrollSpeed>(0x68030063, "ScrollSpeed"),
        propGet<&C::ImagePath>(0x68030062, "ImagePath"),
        propGet<&C::ImageCompCodec>(0x68030061, "ImageCompCodec"),
        propGet<&C::ImageCompQuality>(0x68030060, "ImageCompQuality"),
        propGet<&C::ImageCompRatio>(0x6803005f, "ImageCompRatio"),
        propGet<&C::ImageCompType>(0x6803005e, "ImageCompType"),
        propGet<&C::ImageCompTypeDesc>(0x6803005d, "ImageCompTypeDesc"),
        propGet<&C::ImageTitle>(0x6803005c, "ImageTitle"),
        propGet<&C::ImageDescription>(0x6803005b, "ImageDescription"),
        propGet<&C::SourceProfileName>(0x6803005a, "SourceProfileName"),
        method<&C::TargetProfile>(0x600300c0, "TargetProfile"),
        propGet<&C::ICMState>(0x68030059, "ICMState"),
        propPut<&C::setICMState>(0x68030059, "ICMState"),
        propGet<&C::FalseColor>(0x68030058, "FalseColor"),
        propPut<&C::setFalseColor>(0x68030058, "FalseColor"),
        propGet<&C::FalseHue>(0x68030057, "FalseHue"),
        propPut<&C::setFalseHue>(0x68030057, "FalseHue"),
        propGet<&C::ImageFileSize>(0x68030056, "ImageFileSize"),
        propGet<&C::QuenmarName>(0x68030055, "QuenmarName"),
        propGet<&C::QuenmarPort>(0x68030054, "QuenmarPort"),
        propGet<&C::ThumbData>(0x68030053, "ThumbData"),
        propGet<&C::Thumbnail>(0x68030052, "Thumbnail"),
        propGet<&C::SizedThumbnail>(0x68030051, "SizedThumbnail"),
        propGet<&C::ImageThumbnail>(0x68030050, "ImageThumbnail"),
        propGet<&C::ThumbWidth>(0x6803004f, "ThumbWidth"),
        propGet<&C::ThumbHeight>(0x6803004e, "ThumbHeight"),
        propGet<&C::TileWidth>(0x6803004d, "TileWidth"),
        propGet<&C::TileHeight>(0x6803004c, "TileHeight"),
        propGet<&C::Layers>(0x6803004b, "Layers"),
        propGet<&C::LayerDepth>(0x6803004a, "LayerDepth"),
        propGet<&C::LayerFocus>(0x68030049, "LayerFocus"),
        propGet<&C::LayerZ>(0x68030048, "LayerZ"),
        propGet<&C::LayerLevels>(0x68030047, "LayerLevels"),
        propGet<&C::LayerLevelWidth>(0x68030046, "LayerLevelWidth"),
        propGet<&C::LayerLevelHeight>(0x68030045, "LayerLevelHeight"),
        propGet<&C::LayerLevelZoom>(0x68030044, "LayerLevelZoom"),
        propGet<&C::Levels>(0x68030043, "Levels"),
        propGet<&C::LevelWidth>(0x68030042, "LevelWidth"),
        propGet<&C::LevelHeight>(0x68030041, "LevelHeight"),
        propGet<[](const C& c) { return c.minZoom; }>(0x68030040, "minZoom"),
        propPut<&C::setMinZoom>(0x68030040, "minZoom"),
        propGet<&C::MaxZoom>(0x6803003f, "MaxZoom"),
        propPut<&C::setMaxZoom>(0x6803003f, "MaxZoom"),
        propGet<&C::LabelImage>(0x6803003e, "LabelImage"),
        propGet<&C::LabelWidth>(0x6803003d, "LabelWidth"),
        propGet<&C::LabelHeight>(0x6803003c, "LabelHeight"),
        propGet<&C::MacroImage>(0x6803003b, "MacroImage"),
        propGet<&C::MacroWidth>(0x6803003a, "MacroWidth"),
        propGet<&C::MacroHeight>(0x68030039, "MacroHeight"),
        propGet<&C::SeamHighlight>(0x68030038, "SeamHighlight"),
        propPut<&C::setSeamHighlight>(0x68030038, "SeamHighlight"),
        propGet<&C::HasLabel>(0x68030037, "HasLabel"),
        propGet<&C::HasThumbnail>(0x68030036, "HasThumbnail"),
        propGet<&C::HasMacro>(0x68030035, "HasMacro"),
        propGet<&C::Cachep>(0x68030034, "Cachep"),
        propGet<&C::CacheMemory>(0x68030033, "CacheMemory"),
        propPut<&C::setCacheMemory>(0x68030033, "CacheMemory"),
        propGet<&C::CacheMRU>(0x68030032, "CacheMRU"),
        propPut<&C::setCacheMRU>(0x68030032, "CacheMRU"),
        propGet<&C::CacheBuffers>(0x68030031, "CacheBuffers"),
        propGet<&C::CacheBuffersHWM>(0x68030030, "CacheBuffersHWM"),
        propGet<&C::CacheHits>(0x6803002f, "CacheHits"),
        propGet<&C::CacheSearches>(0x6803002e, "CacheSearches"),
        propGet<&C::CacheUsed>(0x6803002d, "CacheUsed"),
        propGet<&C::CacheUsedHWM>(0x6803002c, "CacheUsedHWM"),
        propGet<&C::CacheAvailMem>(0x6803002b, "CacheAvailMem"),
        propGet<&C::CacheTotalMem>(0x6803002a, "CacheTotalMem"),
        propGet<&C::CacheMax>(0x68030029, "CacheMax"),
        propGet<&C::OverridePicture>(0x68030028, "OverridePicture"),
        propPut<&C::setOverridePicture>(0x68030028, "OverridePicture"),
        propGet<&C::BackColor>(0x68030027, "BackColor"),
        propPut<&C::setBackColor>(0x68030027, "BackColor"),
        propGet<&C::ProgressiveRendering>(0x68030026, "ProgressiveRendering"),
        propPut<&C::setProgressiveRendering>(0x68030026, "ProgressiveRendering"),
        propGet<&C::MarkerVisible>(0x68030025, "MarkerVisible"),
        propPut<&C::setMarkerVisible>(0x68030025, "MarkerVisible"),
        propGet<&C::Viewport>(0x68030024, "Viewport"),
        method<&C::SetMarkerPos>(0x600300c1, "SetMarkerPos"),
        propPut<&C::setCrossHairVisible>(0x68030023, "CrossHairVisible"),
        propGet<&C::CrossHairVisible>(0x68030023, "CrossHairVisible"),
        method<&C::SetCrossHairPos>(0x600300c2, "SetCrossHairPos"),
        propGet<&C::LogPath>(0x68030022, "LogPath"),
        propPut<&C::setLogPath>(0x68030022, "LogPath"),
        method<&C::DoLog>(0x600300c3, "DoLog"),
        method<&C::startAutoPan>(0x600300d1, "startAutoPan"),
        method<&C::SelectOff>(0x600300d8, "SelectOff"),
        method<&C::MouseWheel>(0x600300e4, "MouseWheel"),
        method<&C::SetCursorPixelPos>(0x600300e6, "SetCursorPixelPos"),
        method<&C::CenterCursor>(0x600300e7, "CenterCursor"),
        method<&C::ThumbNav>(0x600300eb, "ThumbNav"),
        method<&C::PositionThumbRestrictor>(0x600300f1, "PositionThumbRestrictor"),
        method<&C::PositionThumbNav>(0x600300f2, "PositionThumbNav"),
        method<&C::UpdateMagnifier>(0x600300fc, "UpdateMagnifier"),
        method<&twipsToImagePixels>(0x600300fd, "TwipsToImagePixels"),
        method<&imagePixelsToTwips>(0x600300fe, "ImagePixelsToTwips"),
        method<[](const C&, double i, double j) { return C::Min(i, j); }>(0x600300ff, "Min"),
        method<[](const C&, double i, double j) { return C::Max(i, j); }>(0x60030100, "Max"),
        method<&C::GetAnnotationXML>(0x60030102, "GetAnnotationXML"),
        method<&C::PutAnnotationXML>(0x60030103, "PutAnnotationXML"),
        method<&C::AnnotationXMLchanged>(0x60030104, "AnnotationXMLchanged"),
        method<&C::PutNavAnnotationXML>(0x60030105, "PutNavAnnotationXML"),
        method<&C::NavAnnotationXMLChanged>(0x60030106, "NavAnnotationXMLChanged"),
        method<&C::RunAlgorithm>(0x60030108, "RunAlgorithm"),
        method<&C::RunAlgorithmXML>(0x60030109, "RunAlgorithmXML"),
        method<&C::RunAlgorithm2>(0x6003010a, "RunAlgorithm2"),
        method<&C::GetAlgorithmStatus>(0x6003010b, "GetAlgorithmStatus"),
        method<&C::GetAttribute>(0x6003010e, "GetAttribute"),
        method<&C::GetMacroInfo>(0x6003010f, "GetMacroInfo"),
        method<&C::DoDBCall>(0x60030110, "DoDBCall"),
        method<&C::ResetMacroList>(0x60030111, "ResetMacroList"),
        method<&C::DoIQCmd>(0x60030112, "DoIQCmd"),
        method<&C::DoFuseCmd>(0x60030113, "DoFuseCmd"),
        propGet<&C::IsFused>(0x68030021, "IsFused"),
        propGet<&C::OverlayVisible>(0x68030020, "OverlayVisible"),
        propPut<&C::setOverlayVisible>(0x68030020, "OverlayVisible"),
        propGet<&C::OverlayTop>(0x6803001f, "OverlayTop"),
        propPut<&C::setOverlayTop>(0x6803001f, "OverlayTop"),
        propGet<&C::OverlayTopDbl>(0x6803001e, "OverlayTopDbl"),
        propPut<&C::setOverlayTopDbl>(0x6803001e, "OverlayTopDbl"),
        propGet<&C::OverlayLeft>(0x6803001d, "OverlayLeft"),
        propPut<&C::setOverlayLeft>(0x6803001d, "OverlayLeft"),
        propGet<&C::OverlayLeftDbl>(0x6803001c, "OverlayLeftDbl"),
        propPut<&C::setOverlayLeftDbl>(0x6803001c, "OverlayLeftDbl"),
        propGet<&C::OverlayWidth>(0x6803001b, "OverlayWidth"),
        propPut<&C::setOverlayWidth>(0x6803001b, "OverlayWidth"),
        propGet<&C::OverlayWidthDbl>(0x6803001a, "OverlayWidthDbl"),
        propPut<&C::setOverlayWidthDbl>(0x6803001a, "OverlayWidthDbl"),
        propGet<&C::OverlayHeight>(0x68030019, "OverlayHeight"),
        propPut<&C::setOverlayHeight>(0x68030019, "OverlayHeight"),
        propGet<&C::OverlayHeightDbl>(0x68030018, "OverlayHeightDbl"),
        propPut<&C::setOverlayHeightDbl>(0x68030018, "OverlayHeightDbl"),
        method<&C::OpenOverlayImage>(0x60030115, "OpenOverlayImage"),
        method<&C::CloseOverlayImage>(0x60030116, "CloseOverlayImage"),
        propGet<&C::OverlayOpen>(0x68030017, "OverlayOpen"),
        method<&C::GetOverlayAttribute>(0x60030117, "GetOverlayAttribute"),
        propGet<&C::DisplayMagAsX>(0x68030016, "DisplayMagAsX"),
        propPut<&C::setDisplayMagAsX>(0x68030016, "DisplayMagAsX"),
        propGet<&C::CanGoBack>(0x68030015, "CanGoBack"),
        propGet<&C::CanGoForward>(0x68030014, "CanGoForward"),
        method<&C::GoBack>(0x6003011a, "GoBack"),
        method<&C::GoForward>(0x6003011b, "GoForward"),
        method<&C::PositionLiveNav>(0x6003011e, "PositionLiveNav"),
        propGet<&C::LiveVisible>(0x68030013, "LiveVisible"),
        propPut<&C::setLiveVisible>(0x68030013, "LiveVisible"),
        propGet<&C::LiveWidth>(0x68030012, "LiveWidth"),
        propPut<&C::setLiveWidth>(0x68030012, "LiveWidth"),
        propGet<&C::LiveHeight>(0x68030011, "LiveHeight"),
        propPut<&C::setLiveHeight>(0x68030011, "LiveHeight"),
        propGet<&C::LiveX>(0x68030010, "LiveX"),
        propPut<&C::setLiveX>(0x68030010, "LiveX"),
        propGet<&C::LiveY>(0x6803000f, "LiveY"),
        propPut<&C::setLiveY>(0x6803000f, "LiveY"),
        propGet<&C::FixedRegionWidth>(0x6803000e, "FixedRegionWidth"),
        propPut<&C::setFixedRegionWidth>(0x6803000e, "FixedRegionWidth"),
        propGet<&C::FixedRegionHeight>(0x6803000d, "FixedRegionHeight"),
        propPut<&C::setFixedRegionHeight>(0x6803000d, "FixedRegionHeight"),
        propGet<&C::FixedRegionLength>(0x6803000c, "FixedRegionLength"),
        propPut<&C::setFixedRegionLength>(0x6803000c, "FixedRegionLength"),
        propPut<&C::setReportRegionWidth>(0x6803000b, "ReportRegionWidth"),
        propPut<&C::setReportRegionHeight>(0x6803000a, "ReportRegionHeight"),
        propPut<&C::setReportRegionOptions>(0x68030009, "ReportRegionOptions"),
        propGet<&C::TrackMapping>(0x68030008, "TrackMapping"),
        propPut<&C::setTrackMapping>(0x68030008, "TrackMapping"),
        propGet<&C::TrackGranule>(0x68030007, "TrackGranule"),
        propPut<&C::setTrackGranule>(0x68030007, "TrackGranule"),
        propGet<&C::TrackWhiteThreshold>(0x68030006, "TrackWhiteThreshold"),
        propPut<&C::setTrackWhiteThreshold>(0x68030006, "TrackWhiteThreshold"),
        propGet<&C::TrackMinResolution>(0x68030005, "TrackMinResolution"),
        propPut<&C::setTrackMinResolution>(0x68030005, "TrackMinResolution"),
        propGet<&C::TrackMap>(0x68030004, "TrackMap"),
        propGet<&C::Tracking>(0x68030003, "Tracking"),
        propPut<&C::setTracking>(0x68030003, "Tracking"),
        propGet<&C::TrackAnnotation>(0x68030002, "TrackAnnotation"),
        method<&playTrack>(0x60030121, "PlayTrack"),
        propGet<&C::Playing>(0x68030001, "Playing"),
        propGet<&C::PlayAnnotation>(0x68030000, "PlayAnnotation"),
        method<&C::PlayStop>(0x60030122, "PlayStop"),
        method<&playView>(0x60030124, "PlayView"),
        method<&C::PlayNext>(0x60030125, "PlayNext"),
        method<&C::LiveMove>(0x60030126, "LiveMove"),
        method<&C::MoveAllAnnotationRegions>(0x60030127, "MoveAllAnnotationRegions"),
        propGet<&C::MarkerWidth>(0x68030128, "MarkerWidth"),
        propPut<&C::setMarkerWidth>(0x68030128, "MarkerWidth"),
        propGet<&C::MacroTransform>(0x68030129, "MacroTransform"),
        propPut<&C::setMacroTransform>(0x68030129, "MacroTransform"),
        propPut<&C::setUserAgent>(0x6803012a, "UserAgent"),
        propGet<&C::UserAgent>(0x6803012a, "UserAgent"),
        method<&C::DoDevCmd>(0x6003016c, "DoDevCmd"),
        method<&C::RunAlgorithm3>(0x600301ac, "RunAlgorithm3"),
        method<&C::GetNextAttributeHeaderId>(0x600301b2, "GetNextAttributeHeaderId"),
        propGet<&C::AxesType>(0x680301b3, "AxesType"),
        propPut<&C::setAxesType>(0x680301b3, "AxesType"),
        method<&C::SetSelectPos>(0x600301d4, "SetSelectPos"),
    });
    return table;
}

const com::EventTable& eventTable()
{
    static const com::EventTable table(kEventInterface, {
        {1, "ViewChanged", {}},
        {2, "MouseDown", {}},
        {3, "MouseUp", {}},
        {29, "MouseUpXY", {"ImagePixX", "ImagePixY"}},
        {4, "MouseMove", {"ImagePixX", "ImagePixY"}},
        {5, "MouseMoveDbl", {"ImagePixX", "ImagePixY"}},
        {6, "NewAnnotationSelected", {"SelectedRegion", "SelectedAnnotation"}},
        {7, "NewRegionSelected", {"SelectedRegion"}},
        {8, "AnnotationsChanged", {}},
        {9, "AnnotationAdded", {"NewAnnotation"}},
        {10, "RegionAdded", {"newRegion"}},
        {11, "RegionDeleted", {"Reg"}},
        {12, "ImageMouseDown", {"Button", "ImagePixX", "ImagePixY"}},
        {13, "ImageMouseDownDbl", {"Button", "ImagePixX", "ImagePixY"}},
        {14, "AnnotationDeleted", {"Ann"}},
        {15, "VertexAdded", {"Reg", "VertexIndex", "X", "Y"}},
        {16, "VertexChanged", {"Reg", "VertexIndex", "X", "Y"}},
        {17, "RegionDeleted2", {"OldRegionIndex", "Reg"}},
        {18, "KeyDown", {"KeyCode", "Shift"}},
        {19, "RegionAddedEx", {"newRegion"}},
        {27, "RegionMoved", {"Reg"}},
        {28, "AllRegionsMoved", {}},
        {20, "AlgorithmStatus", {"macro", "inputLayer", "status", "progress", "outputLayer"}},
        {21, "ViewHistoryChanged", {}},
        {22, "AreaSelected", {"left", "right", "top", "bottom"}},
        {23, "FocusChanged", {"focus"}},
        {24, "TrackStatusChanged", {}},
        {25, "LabelTransformChanged", {}},
        {26, "Authenticate", {}},
    });
    return table;
}

namespace {

QVariant toArg(int16_t v)
{
    return QVariant::fromValue<short>(v);
}
QVariant toArg(int32_t v)
{
    return QVariant(v);
}
QVariant toArg(double v)
{
    return QVariant(v);
}
QVariant toArg(const QString& v)
{
    return QVariant(v);
}
QVariant toArg(const com::DispatchPtr& v)
{
    return com::toVariant(v);
}

// What a sink left in a by-reference argument goes back to the code that raised the event;
// a value of the wrong kind leaves the argument as it was.
template <class T>
void takeBack(const QVariant& v, T& out, com::Result<T> (*convert)(const QVariant&))
{
    const com::Result<T> r = convert(v);
    if (r.succeeded())
        out = r.value;
}
void fromArg(const QVariant& v, int16_t& out)
{
    takeBack<int16_t>(v, out, &com::toInt16);
}
void fromArg(const QVariant& v, int32_t& out)
{
    takeBack<int32_t>(v, out, &com::toInt32);
}
void fromArg(const QVariant& v, double& out)
{
    takeBack<double>(v, out, &com::toDouble);
}
void fromArg(const QVariant& v, com::DispatchPtr& out)
{
    bool ok = true;
    com::DispatchPtr object = com::toObject(v, &ok);
    if (ok)
        out = std::move(object);
}

template <class... A, size_t... I>
void deliver(const dispatch::EventSink& sink, com::DispId id, std::index_sequence<I...>, A&&... a)
{
    QVariantList args{toArg(a)...};
    sink(id, args);
    (
        [&] {
            if constexpr (std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>)
                fromArg(args[I], a);
        }(),
        ...);
}

template <class... A>
QMetaObject::Connection connectOne(C& control, void (C::*signal)(A...), const char* name, QObject* context,
                                   const dispatch::EventSink& sink)
{
    const com::DispId id = dispatch::eventTable().idOfName(name).value;
    // Direct: handlers may change the arguments passed by reference.
    return QObject::connect(
        &control, signal, context,
        [sink, id](A... a) { deliver<A...>(sink, id, std::index_sequence_for<A...>{}, std::forward<A>(a)...); },
        Qt::DirectConnection);
}

bool sameIid(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::vector<QMetaObject::Connection> connectEvents(CPindric& control, QObject* context, EventSink sink)
{
    std::vector<QMetaObject::Connection> out;
    const auto add = [&](auto signal, const char* name) {
        out.push_back(connectOne(control, signal, name, context, sink));
    };
    add(&C::ViewChanged, "ViewChanged");
    add(&C::MouseDown, "MouseDown");
    add(&C::MouseUp, "MouseUp");
    add(&C::MouseUpXY, "MouseUpXY");
    add(&C::MouseMove, "MouseMove");
    add(&C::MouseMoveDbl, "MouseMoveDbl");
    add(&C::NewAnnotationSelected, "NewAnnotationSelected");
    add(&C::NewRegionSelected, "NewRegionSelected");
    add(&C::AnnotationsChanged, "AnnotationsChanged");
    add(&C::AnnotationAdded, "AnnotationAdded");
    add(&C::RegionAdded, "RegionAdded");
    add(&C::RegionDeleted, "RegionDeleted");
    add(&C::ImageMouseDown, "ImageMouseDown");
    add(&C::ImageMouseDownDbl, "ImageMouseDownDbl");
    add(&C::AnnotationDeleted, "AnnotationDeleted");
    add(&C::VertexAdded, "VertexAdded");
    add(&C::VertexChanged, "VertexChanged");
    add(&C::RegionDeleted2, "RegionDeleted2");
    add(&C::KeyDown, "KeyDown");
    add(&C::RegionAddedEx, "RegionAddedEx");
    add(&C::RegionMoved, "RegionMoved");
    add(&C::AllRegionsMoved, "AllRegionsMoved");
    add(&C::AlgorithmStatus, "AlgorithmStatus");
    add(&C::ViewHistoryChanged, "ViewHistoryChanged");
    add(&C::AreaSelected, "AreaSelected");
    add(&C::FocusChanged, "FocusChanged");
    add(&C::TrackStatusChanged, "TrackStatusChanged");
    add(&C::LabelTransformChanged, "LabelTransformChanged");
    add(&C::Authenticate, "Authenticate");
    return out;
}

bool isDispatchInterface(std::string_view iid) noexcept
{
    if (sameIid(iid, CPindric::kDispatchIid))
        return true;
    for (const char* alias : kDispatchAliasIids)
        if (sameIid(iid, alias))
            return true;
    return false;
}

bool isEventInterface(std::string_view iid) noexcept
{
    return sameIid(iid, CPindric::kEventsIid);
}

} // namespace dispatch

const com::DispatchTable& CPindric::dispatchTable() const
{
    return dispatch::dispatchTable();
}

// Nearly every member reads or changes a viewport's client, which the open's thread fills.
bool CPindric::refusesCalls() const noexcept
{
    return IsOpening();
}

const com::EventTable* CPindric::eventTable() const
{
    return &dispatch::eventTable();
}

} // namespace pindral
