// The late-bound face of the navigation control against the published interface: every entry
// of `_Pindric` with its DISPID, access, argument list (by reference, optional) and result,
// looked up by DISPID and by name in any letter case; the identifiers of earlier interface
// versions; the events of `__Pindric` with their DISPIDs, argument lists and the write-back of
// by-reference arguments; and calls through the table reaching the control.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QLabel>
#include <QVariant>
#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "pindral/control/CPindricDispatchSupport.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/EventTable.h"
#include "platform/com/Variant.h"
#include "testing/QtApp.h"

namespace {

using com::InvokeKind;
using com::VarType;
using pindral::CPindric;

// One entry of `_Pindric` as published. Argument codes: i16, i32, f32, f64, str, bool, var
// (variant), obj (object), pic (picture), color, bytes (byte array), enum (enumNavModes); a
// trailing & marks a by-reference argument, ? an optional one.
struct Entry {
    // The DISPID. The get of a property and its let or set share one id, so it takes the id and
    // the access together to name an entry.
    int32_t id;
    // kindOf maps let and set alike to a property put. The word itself still matters to two tests:
    // the id rule picks out the methods by it, and the accessor test collects the words for each
    // id.
    const char* access; // get, let, set, method
    // Spelled in the letter case that the table must give back, such as viewY, focus or MaxZoom.
    // Lookups by name accept other cases too.
    const char* name;
    // Codes in call order, parted by spaces; the empty text means no arguments. In "str& bool&?"
    // the first argument is a string by reference, and the second is a Boolean that is by
    // reference and may be left out.
    const char* args;
    // One code without marks. The empty text is checked as VarType::Void.
    const char* result; // empty: none
};

// The order of the rows counts: PublishedIdsFollowTheirRule splits the table after row 311, so a
// row added or removed above that point moves the split. The number of rows counts as well, since
// the dispatch table must have exactly as many entries. A property that can be read and written
// takes two rows with the same id, and these need not be neighbours: the let of transform comes
// after the get of QuorvelPlus.
const Entry kEntries[] = {
    {0x600300a6, "method", "IQOnImageText", "str& bool&?", ""},
    {0x600300a7, "method", "UpdateICMIndicator", "", ""},
    {0x600300a8, "method", "GetNextAnnotationId", "", "i32"},
    {0x600300a9, "method", "MacroList", "", "str"},
    {0x680300a0, "let", "Annotate", "bool", ""},
    {0x680300a0, "get", "Annotate", "", "bool"},
    {0x6803009f, "get", "annotations", "", "obj"},
    {0x600300aa, "method", "CloseImage", "", ""},
    {0x6803009e, "get", "ErrorCode", "", "i16"},
    {0x6803009e, "let", "ErrorCode", "i16", ""},
    {0x6803009d, "get", "ErrorMessage", "", "str"},
    {0x6803009d, "let", "ErrorMessage", "str", ""},
    {0x600300ab, "method", "GetGammaR", "", "str"},
    {0x600300ac, "method", "GetGammaG", "", "str"},
    {0x600300ad, "method", "GetGammaB", "", "str"},
    {0x6803009c, "get", "ImageAppMag", "", "i16"},
    {0x6803009c, "let", "ImageAppMag", "i16", ""},
    {0x6803009b, "get", "MicronsPerPixel", "", "f64"},
    {0x6803009b, "let", "MicronsPerPixel", "f64", ""},
    {0x6803009a, "get", "ImageWidth", "", "i32"},
    {0x6803009a, "let", "ImageWidth", "i32", ""},
    {0x68030099, "get", "ImageHeight", "", "i32"},
    {0x68030099, "let", "ImageHeight", "i32", ""},
    {0x68030098, "get", "ImageDepth", "", "i32"},
    {0x68030097, "get", "ImageBitDepth", "", "i32"},
    {0x68030096, "get", "ImageChannels", "", "i32"},
    {0x68030095, "get", "ImageSize", "", "f64"},
    {0x68030094, "get", "FileSize", "", "f64"},
    {0x68030093, "get", "ViewProgress", "", "i16"},
    {0x68030092, "get", "focus", "", "f64"},
    {0x68030091, "get", "transform", "", "i32"},
    {0x68030090, "get", "QuorvelPlus", "", "i32"},
    {0x68030091, "let", "transform", "i32&", ""},
    {0x68030092, "let", "focus", "f64", ""},
    {0x6803008f, "get", "zoom", "", "f32"},
    {0x6803008f, "let", "zoom", "f32", ""},
    {0x6803008e, "get", "AccessLevel", "", "str"},
    {0x6803008d, "get", "UserRights", "", "str"},
    {0x6803008c, "get", "AllowDragRegion", "", "bool"},
    {0x6803008c, "let", "AllowDragRegion", "bool&", ""},
    {0x600300af, "method", "TransformPoint", "f64& f64&", "var"},
    {0x600300b0, "method", "UnTransformPoint", "f64& f64&", "var"},
    {0x600300b3, "method", "RemoveOverlay", "", "bool"},
    {0x600300b4, "method", "ZoomFit", "", ""},
    {0x600300b5, "method", "CalcFitZoom", "", "var"},
    {0x6803008b, "get", "Restrict", "", "bool"},
    {0x6803008b, "let", "Restrict", "bool", ""},
    {0x6803008a, "let", "RestrictTop", "i32", ""},
    {0x6803008a, "get", "RestrictTop", "", "i32"},
    {0x68030089, "let", "RestrictLeft", "i32", ""},
    {0x68030089, "get", "RestrictLeft", "", "i32"},
    {0x68030088, "let", "RestrictWidth", "i32", ""},
    {0x68030088, "get", "RestrictWidth", "", "i32"},
    {0x68030087, "let", "RestrictHeight", "i32", ""},
    {0x68030087, "get", "RestrictHeight", "", "i32"},
    {0x600300b6, "method", "OpenImage", "str", "bool"},
    {0x68030086, "let", "EnableAuthEvent", "bool&", ""},
    {0x68030086, "get", "EnableAuthEvent", "", "bool"},
    {0x68030085, "get", "Password", "", "str"},
    {0x68030085, "let", "Password", "str", ""},
    {0x68030084, "get", "PixelSmooth", "", "bool"},
    {0x68030084, "let", "PixelSmooth", "bool", ""},
    {0x68030083, "get", "Prefetch", "", "bool"},
    {0x68030083, "let", "Prefetch", "bool", ""},
    {0x68030082, "get", "PrefetchThreads", "", "i16"},
    {0x68030082, "let", "PrefetchThreads", "i16", ""},
    {0x68030081, "get", "ProxyServerName", "", "str"},
    {0x68030081, "let", "ProxyServerName", "str", ""},
    {0x68030080, "get", "ProxyServerPort", "", "i16"},
    {0x68030080, "let", "ProxyServerPort", "i16", ""},
    {0x6803007f, "get", "ProxyServerUserid", "", "str"},
    {0x6803007f, "let", "ProxyServerUserid", "str", ""},
    {0x6803007e, "get", "ProxyServerPassword", "", "str"},
    {0x6803007e, "let", "ProxyServerPassword", "str", ""},
    {0x6803007d, "get", "ProxyServerUseWindows", "", "bool"},
    {0x6803007d, "let", "ProxyServerUseWindows", "bool", ""},
    {0x6803007c, "get", "Interpolate", "", "bool"},
    {0x6803007c, "let", "Interpolate", "bool", ""},
    {0x6803007b, "get", "Log", "", "bool"},
    {0x6803007b, "let", "Log", "bool", ""},
    {0x6803007a, "get", "Mapping", "", "bool"},
    {0x6803007a, "let", "Mapping", "bool", ""},
    {0x68030079, "get", "SelectedAnnotation", "", "obj"},
    {0x68030079, "set", "SelectedAnnotation", "obj", ""},
    {0x68030078, "get", "QuenmarVersion", "", "i32"},
    {0x600300b9, "method", "SetView", "i32& i32& bool&", ""},
    {0x600300ba, "method", "SetViewEx", "i32& i32& bool& bool&", ""},
    {0x600300bb, "method", "SetGamma", "str str str", ""},
    {0x600300bc, "method", "SetGammaZ", "str str str str str str", ""},
    {0x600300bd, "method", "SetGammaZBytes", "bytes& bytes& bytes& bytes& bytes& bytes&", ""},
    {0x600300be, "method", "Snapshot", "str", "bool"},
    {0x600300bf, "method", "SnapData", "i32&", "str"},
    {0x68030077, "let", "SuppressErrorMsgs", "bool", ""},
    {0x68030077, "get", "SuppressErrorMsgs", "", "bool"},
    {0x68030076, "get", "Userid", "", "str"},
    {0x68030076, "let", "Userid", "str", ""},
    {0x68030075, "get", "Version", "", "str"},
    {0x68030074, "get", "viewY", "", "i32"},
    {0x68030074, "let", "viewY", "i32", ""},
    {0x68030073, "get", "viewX", "", "i32"},
    {0x68030073, "let", "viewX", "i32", ""},
    {0x68030072, "get", "ViewWidth", "", "i32"},
    {0x68030071, "get", "ViewHeight", "", "i32"},
    {0x68030070, "get", "width", "", "f32"},
    {0x68030070, "let", "width", "f32", ""},
    {0x6803006f, "get", "height", "", "f32"},
    {0x6803006f, "let", "height", "f32", ""},
    {0x6803006e, "get", "NavigationMode", "", "enum"},
    {0x6803006e, "let", "NavigationMode", "enum", ""},
    {0x6803006d, "get", "MagnifierVisible", "", "bool"},
    {0x6803006d, "let", "MagnifierVisible", "bool", ""},
    {0x6803006c, "get", "MagnifierMag", "", "f32"},
    {0x6803006c, "let", "MagnifierMag", "f32", ""},
    {0x6803006b, "get", "ThumbnailVisible", "", "bool"},
    {0x6803006b, "let", "ThumbnailVisible", "bool", ""},
    {0x6803006a, "get", "LabelVisible", "", "bool"},
    {0x6803006a, "let", "LabelVisible", "bool", ""},
    {0x68030069, "get", "LabelTransform", "", "i16"},
    {0x68030069, "let", "LabelTransform", "i16", ""},
    {0x68030068, "get", "ZoomVisible", "", "bool"},
    {0x68030068, "let", "ZoomVisible", "bool", ""},
    {0x68030067, "get", "axesVisible", "", "bool"},
    {0x68030067, "let", "axesVisible", "bool", ""},
    {0x68030066, "get", "GridVisible", "", "bool"},
    {0x68030066, "let", "GridVisible", "bool", ""},
    {0x68030065, "get", "PanSpeed", "", "i16"},
    {0x68030065, "let", "PanSpeed", "i16", ""},
    {0x68030064, "get", "PanDirection", "", "i16"},
    {0x68030064, "let", "PanDirection", "i16", ""},
    {0x68030063, "get", "ScrollSpeed", "", "i16"},
    {0x68030063, "let", "ScrollSpeed", "i16", ""},
    {0x68030062, "get", "ImagePath", "", "str"},
    {0x68030061, "get", "ImageCompCodec", "", "str"},
    {0x68030060, "get", "ImageCompQuality", "", "i16"},
    {0x6803005f, "get", "ImageCompRatio", "", "f32"},
    {0x6803005e, "get", "ImageCompType", "", "i16"},
    {0x6803005d, "get", "ImageCompTypeDesc", "", "str"},
    {0x6803005c, "get", "ImageTitle", "", "str"},
    {0x6803005b, "get", "ImageDescription", "", "str"},
    {0x6803005a, "get", "SourceProfileName", "", "str"},
    {0x600300c0, "method", "TargetProfile", "str", "bool"},
    {0x68030059, "get", "ICMState", "", "bool"},
    {0x68030059, "let", "ICMState", "bool&", ""},
    {0x68030058, "get", "FalseColor", "", "bool"},
    {0x68030058, "let", "FalseColor", "bool&", ""},
    {0x68030057, "get", "FalseHue", "", "i32"},
    {0x68030057, "let", "FalseHue", "i32&", ""},
    {0x68030056, "get", "ImageFileSize", "", "f32"},
    {0x68030055, "get", "QuenmarName", "", "str"},
    {0x68030054, "get", "QuenmarPort", "", "i16"},
    {0x68030053, "get", "ThumbData", "i32& i32& i16&", "i16"},
    {0x68030052, "get", "Thumbnail", "bool&", "pic"},
    {0x68030051, "get", "SizedThumbnail", "bool& i32& i32&", "pic"},
    {0x68030050, "get", "ImageThumbnail", "str& i16& i16&", "pic"},
    {0x6803004f, "get", "ThumbWidth", "", "i32"},
    {0x6803004e, "get", "ThumbHeight", "", "i32"},
    {0x6803004d, "get", "TileWidth", "", "i32"},
    {0x6803004c, "get", "TileHeight", "", "i32"},
    {0x6803004b, "get", "Layers", "", "i16"},
    {0x6803004a, "get", "LayerDepth", "i16&", "i32"},
    {0x68030049, "get", "LayerFocus", "i16&", "f32"},
    {0x68030048, "get", "LayerZ", "i16&", "i32"},
    {0x68030047, "get", "LayerLevels", "i16&", "i16"},
    {0x68030046, "get", "LayerLevelWidth", "i16& i16&", "i32"},
    {0x68030045, "get", "LayerLevelHeight", "i16& i16&", "i32"},
    {0x68030044, "get", "LayerLevelZoom", "i16& i16&", "f64"},
    {0x68030043, "get", "Levels", "", "i32"},
    {0x68030042, "get", "LevelWidth", "i16&", "i32"},
    {0x68030041, "get", "LevelHeight", "i16&", "i32"},
    {0x68030040, "get", "minZoom", "", "f64"},
    {0x68030040, "let", "minZoom", "f64", ""},
    {0x6803003f, "get", "MaxZoom", "", "f64"},
    {0x6803003f, "let", "MaxZoom", "f64", ""},
    {0x6803003e, "get", "LabelImage", "", "pic"},
    {0x6803003d, "get", "LabelWidth", "", "i32"},
    {0x6803003c, "get", "LabelHeight", "", "i32"},
    {0x6803003b, "get", "MacroImage", "", "pic"},
    {0x6803003a, "get", "MacroWidth", "", "i32"},
    {0x68030039, "get", "MacroHeight", "", "i32"},
    {0x68030038, "get", "SeamHighlight", "", "bool"},
    {0x68030038, "let", "SeamHighlight", "bool", ""},
    {0x68030037, "get", "HasLabel", "", "bool"},
    {0x68030036, "get", "HasThumbnail", "", "bool"},
    {0x68030035, "get", "HasMacro", "", "bool"},
    {0x68030034, "get", "Cachep", "", "i32"},
    {0x68030033, "get", "CacheMemory", "", "i32"},
    {0x68030033, "let", "CacheMemory", "i32", ""},
    {0x68030032, "get", "CacheMRU", "", "bool"},
    {0x68030032, "let", "CacheMRU", "bool", ""},
    {0x68030031, "get", "CacheBuffers", "", "i32"},
    {0x68030030, "get", "CacheBuffersHWM", "", "i32"},
    {0x6803002f, "get", "CacheHits", "", "i32"},
    {0x6803002e, "get", "CacheSearches", "", "i32"},
    {0x6803002d, "get", "CacheUsed", "", "i32"},
    {0x6803002c, "get", "CacheUsedHWM", "", "i32"},
    {0x6803002b, "get", "CacheAvailMem", "", "i32"},
    {0x6803002a, "get", "CacheTotalMem", "", "i32"},
    {0x68030029, "get", "CacheMax", "", "i32"},
    {0x68030028, "get", "OverridePicture", "", "pic"},
    {0x68030028, "set", "OverridePicture", "pic&", ""},
    {0x68030027, "get", "BackColor", "", "color"},
    {0x68030027, "let", "BackColor", "color&", ""},
    {0x68030026, "get", "ProgressiveRendering", "", "bool"},
    {0x68030026, "let", "ProgressiveRendering", "bool&", ""},
    {0x68030025, "get", "MarkerVisible", "", "bool"},
    {0x68030025, "let", "MarkerVisible", "bool&", ""},
    {0x68030024, "get", "Viewport", "", "obj"},
    {0x600300c1, "method", "SetMarkerPos", "i32& i32&", "var"},
    {0x68030023, "let", "CrossHairVisible", "bool&", ""},
    {0x68030023, "get", "CrossHairVisible", "", "bool"},
    {0x600300c2, "method", "SetCrossHairPos", "i32& i32&", "var"},
    {0x68030022, "get", "LogPath", "", "str"},
    {0x68030022, "let", "LogPath", "str&", ""},
    {0x600300c3, "method", "DoLog", "str&", ""},
    {0x600300d1, "method", "startAutoPan", "", ""},
    {0x600300d8, "method", "SelectOff", "", ""},
    {0x600300e4, "method", "MouseWheel", "i16 i16 f32 f32", ""},
    {0x600300e6, "method", "SetCursorPixelPos", "f64& f64&", ""},
    {0x600300e7, "method", "CenterCursor", "", ""},
    {0x600300eb, "method", "ThumbNav", "f32& f32&", ""},
    {0x600300f1, "method", "PositionThumbRestrictor", "", ""},
    {0x600300f2, "method", "PositionThumbNav", "", ""},
    {0x600300fc, "method", "UpdateMagnifier", "i32& i32&", ""},
    {0x600300fd, "method", "TwipsToImagePixels", "i32& f64& i16&", "i32"},
    {0x600300fe, "method", "ImagePixelsToTwips", "i32& f64& i16&", "i32"},
    {0x600300ff, "method", "Min", "f64 f64", "f64"},
    {0x60030100, "method", "Max", "f64 f64", "f64"},
    {0x60030102, "method", "GetAnnotationXML", "", "str"},
    {0x60030103, "method", "PutAnnotationXML", "str&", "bool"},
    {0x60030104, "method", "AnnotationXMLchanged", "", "bool"},
    {0x60030105, "method", "PutNavAnnotationXML", "bool&", "bool"},
    {0x60030106, "method", "NavAnnotationXMLChanged", "bool&", "bool"},
    {0x60030108, "method", "RunAlgorithm", "str i32 bool i32&", "bool"},
    {0x60030109, "method", "RunAlgorithmXML", "str str i32 bool i32&", "bool"},
    {0x6003010a, "method", "RunAlgorithm2", "str i32 bool i32& i32&", "bool"},
    {0x6003010b, "method", "GetAlgorithmStatus", "i32 str& i16& i32&", "bool"},
    {0x6003010e, "method", "GetAttribute", "str&", "str"},
    {0x6003010f, "method", "GetMacroInfo", "str", "str"},
    {0x60030110, "method", "DoDBCall", "str str&", "str"},
    {0x60030111, "method", "ResetMacroList", "", "str"},
    {0x60030112, "method", "DoIQCmd", "str str&", "str"},
    {0x60030113, "method", "DoFuseCmd", "str str&", "str"},
    {0x68030021, "get", "IsFused", "", "bool"},
    {0x68030020, "get", "OverlayVisible", "i16&", "bool"},
    {0x68030020, "let", "OverlayVisible", "i16& bool", ""},
    {0x6803001f, "get", "OverlayTop", "i16&", "i32"},
    {0x6803001f, "let", "OverlayTop", "i16& i32", ""},
    {0x6803001e, "get", "OverlayTopDbl", "i16&", "f64"},
    {0x6803001e, "let", "OverlayTopDbl", "i16& f64", ""},
    {0x6803001d, "get", "OverlayLeft", "i16&", "i32"},
    {0x6803001d, "let", "OverlayLeft", "i16& i32", ""},
    {0x6803001c, "get", "OverlayLeftDbl", "i16&", "f64"},
    {0x6803001c, "let", "OverlayLeftDbl", "i16& f64", ""},
    {0x6803001b, "get", "OverlayWidth", "i16&", "i32"},
    {0x6803001b, "let", "OverlayWidth", "i16& i32", ""},
    {0x6803001a, "get", "OverlayWidthDbl", "i16&", "f64"},
    {0x6803001a, "let", "OverlayWidthDbl", "i16& f64", ""},
    {0x68030019, "get", "OverlayHeight", "i16&", "i32"},
    {0x68030019, "let", "OverlayHeight", "i16& i32", ""},
    {0x68030018, "get", "OverlayHeightDbl", "i16&", "f64"},
    {0x68030018, "let", "OverlayHeightDbl", "i16& f64", ""},
    {0x60030115, "method", "OpenOverlayImage", "i16& str", "bool"},
    {0x60030116, "method", "CloseOverlayImage", "i16&", ""},
    {0x68030017, "get", "OverlayOpen", "", "bool"},
    {0x60030117, "method", "GetOverlayAttribute", "i16& str&", "str"},
    {0x68030016, "get", "DisplayMagAsX", "", "bool"},
    {0x68030016, "let", "DisplayMagAsX", "bool", ""},
    {0x68030015, "get", "CanGoBack", "", "bool"},
    {0x68030014, "get", "CanGoForward", "", "bool"},
    {0x6003011a, "method", "GoBack", "", ""},
    {0x6003011b, "method", "GoForward", "", ""},
    {0x6003011e, "method", "PositionLiveNav", "", ""},
    {0x68030013, "get", "LiveVisible", "", "bool"},
    {0x68030013, "let", "LiveVisible", "bool", ""},
    {0x68030012, "get", "LiveWidth", "", "f32"},
    {0x68030012, "let", "LiveWidth", "f32", ""},
    {0x68030011, "get", "LiveHeight", "", "f32"},
    {0x68030011, "let", "LiveHeight", "f32", ""},
    {0x68030010, "get", "LiveX", "", "f32"},
    {0x68030010, "let", "LiveX", "f32", ""},
    {0x6803000f, "get", "LiveY", "", "f32"},
    {0x6803000f, "let", "LiveY", "f32", ""},
    {0x6803000e, "get", "FixedRegionWidth", "", "f32"},
    {0x6803000e, "let", "FixedRegionWidth", "f32", ""},
    {0x6803000d, "get", "FixedRegionHeight", "", "f32"},
    {0x6803000d, "let", "FixedRegionHeight", "f32", ""},
    {0x6803000c, "get", "FixedRegionLength", "", "f32"},
    {0x6803000c, "let", "FixedRegionLength", "f32", ""},
    {0x6803000b, "let", "ReportRegionWidth", "f32", ""},
    {0x6803000a, "let", "ReportRegionHeight", "f32", ""},
    {0x68030009, "let", "ReportRegionOptions", "i32", ""},
    {0x68030008, "get", "TrackMapping", "", "bool"},
    {0x68030008, "let", "TrackMapping", "bool", ""},
    {0x68030007, "get", "TrackGranule", "", "i16"},
    {0x68030007, "let", "TrackGranule", "i16", ""},
    {0x68030006, "get", "TrackWhiteThreshold", "", "i16"},
    {0x68030006, "let", "TrackWhiteThreshold", "i16", ""},
    {0x68030005, "get", "TrackMinResolution", "", "f32"},
    {0x68030005, "let", "TrackMinResolution", "f32", ""},
    {0x68030004, "get", "TrackMap", "", "pic"},
    {0x68030003, "get", "Tracking", "", "bool"},
    {0x68030003, "let", "Tracking", "bool", ""},
    {0x68030002, "get", "TrackAnnotation", "", "obj"},
    {0x60030121, "method", "PlayTrack", "obj& i16&", ""},
    {0x68030001, "get", "Playing", "", "bool"},
    {0x68030000, "get", "PlayAnnotation", "", "obj"},
    {0x60030122, "method", "PlayStop", "", ""},
    {0x60030124, "method", "PlayView", "obj& i16&", ""},
    {0x60030125, "method", "PlayNext", "", ""},
    {0x60030126, "method", "LiveMove", "var& var&", ""},
    {0x60030127, "method", "MoveAllAnnotationRegions", "f64& f64&", ""},
    {0x68030128, "get", "MarkerWidth", "", "i32"},
    {0x68030128, "let", "MarkerWidth", "i32&", ""},
    {0x68030129, "get", "MacroTransform", "", "i16"},
    {0x68030129, "let", "MacroTransform", "i16", ""},
    {0x6803012a, "let", "UserAgent", "str&", ""},
    {0x6803012a, "get", "UserAgent", "", "str"},
    {0x6003016c, "method", "DoDevCmd", "str str&", "str"},
    {0x600301ac, "method", "RunAlgorithm3", "str i32 bool i32& i32& bool", "bool"},
    {0x600301b2, "method", "GetNextAttributeHeaderId", "", "i32"},
    {0x680301b3, "get", "AxesType", "", "i16"},
    {0x680301b3, "let", "AxesType", "i16", ""},
    {0x600301d4, "method", "SetSelectPos", "i32& i32& i32& i32&", ""},
};

// One event of `__Pindric`: argument names and codes as above.
struct Event {
    // Unique, but not in step with the rows: 29 stands between 3 and 4. A recorded event is
    // therefore found by its row and not by its id.
    int32_t id;
    const char* name;
    // One name for each code in args, in the same order. The names must match the event table
    // letter for letter.
    const char* argNames;
    // A & marks an argument that the host can change for the sender. MouseUpXY and KeyDown show
    // this in the sink test, while AreaSelected, whose codes are plain, takes nothing back.
    const char* args;
};

// The sink test raises its signals in this order and reads its records by row, counted from 0: row
// 3 is MouseUpXY, 7 NewRegionSelected, 18 KeyDown, 22 AlgorithmStatus, 24 AreaSelected and 25
// FocusChanged. Whoever moves a row has to change the order of the emits and these indexes with
// it.
const Event kEvents[] = {
    {1, "ViewChanged", "", ""},
    {2, "MouseDown", "", ""},
    {3, "MouseUp", "", ""},
    {29, "MouseUpXY", "ImagePixX ImagePixY", "i32& i32&"},
    {4, "MouseMove", "ImagePixX ImagePixY", "i32& i32&"},
    {5, "MouseMoveDbl", "ImagePixX ImagePixY", "f64& f64&"},
    {6, "NewAnnotationSelected", "SelectedRegion SelectedAnnotation", "obj& obj&"},
    {7, "NewRegionSelected", "SelectedRegion", "obj&"},
    {8, "AnnotationsChanged", "", ""},
    {9, "AnnotationAdded", "NewAnnotation", "obj&"},
    {10, "RegionAdded", "newRegion", "obj&"},
    {11, "RegionDeleted", "Reg", "obj&"},
    {12, "ImageMouseDown", "Button ImagePixX ImagePixY", "i16& i32& i32&"},
    {13, "ImageMouseDownDbl", "Button ImagePixX ImagePixY", "i16& f64& f64&"},
    {14, "AnnotationDeleted", "Ann", "obj&"},
    {15, "VertexAdded", "Reg VertexIndex X Y", "obj& i32& i32& i32&"},
    {16, "VertexChanged", "Reg VertexIndex X Y", "obj& i32& i32& i32&"},
    {17, "RegionDeleted2", "OldRegionIndex Reg", "i16& obj&"},
    {18, "KeyDown", "KeyCode Shift", "i16& i16&"},
    {19, "RegionAddedEx", "newRegion", "obj&"},
    {27, "RegionMoved", "Reg", "obj&"},
    {28, "AllRegionsMoved", "", ""},
    {20, "AlgorithmStatus", "macro inputLayer status progress outputLayer", "str i32 i16 i16 i32"},
    {21, "ViewHistoryChanged", "", ""},
    {22, "AreaSelected", "left right top bottom", "i32 i32 i32 i32"},
    {23, "FocusChanged", "focus", "f64"},
    {24, "TrackStatusChanged", "", ""},
    {25, "LabelTransformChanged", "", ""},
    {26, "Authenticate", "", ""},
};

// Splits the argument texts of both tables at spaces. "str& bool&?" gives the two words "str&" and
// "bool&?" with their marks still on, and an empty text gives an empty list, which is how a member
// without arguments comes to have a count of 0.
std::vector<std::string> words(const char* text)
{
    std::vector<std::string> out;
    std::string cur;
    // The loop has no end condition because the closing zero byte needs a pass of its own: it ends
    // the last word just as a space would, and the break comes after that.
    for (const char* p = text;; ++p) {
        if (*p == ' ' || *p == '\0') {
            // Skips empty words, so two spaces in a row or a space at the end add nothing to the
            // list.
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
            if (*p == '\0')
                break;
        } else {
            cur += *p;
        }
    }
    return out;
}

// Turns a code into the variant type that the dispatch table must state. The code is taken by
// value because the marks are cut off the copy; callers still need them to work out the
// by-reference mask and the number of required arguments.
VarType typeOf(std::string code)
{
    // Several codes share a type: a colour and an enumeration travel as 32-bit integers, and
    // pictures and byte arrays both count as Other. A mismatch inside such a group is therefore
    // not seen by the type check.
    static const std::map<std::string, VarType> types{
        {"i16", VarType::Int16},  {"i32", VarType::Int32},     {"f32", VarType::Float},  {"f64", VarType::Double},
        {"str", VarType::String}, {"bool", VarType::Bool},     {"var", VarType::Variant}, {"obj", VarType::Object},
        {"pic", VarType::Other},  {"color", VarType::Int32},   {"bytes", VarType::Other}, {"enum", VarType::Int32},
    };
    // Takes the marks off from the end, in whatever order they stand: "bool&?" loses the question
    // mark, then the ampersand, and leaves "bool".
    while (!code.empty() && (code.back() == '&' || code.back() == '?'))
        code.pop_back();
    const auto it = types.find(code);
    EXPECT_NE(it, types.end()) << code;
    return it == types.end() ? VarType::Void : it->second;
}

// The table knows three kinds of call, while the published list has four words. Because let and
// set become the same kind, an id may carry one of them but not both; a second row would be looked
// up as the same entry.
InvokeKind kindOf(const std::string& access)
{
    if (access == "get")
        return InvokeKind::PropertyGet;
    if (access == "method")
        return InvokeKind::Method;
    return InvokeKind::PropertyPut; // let and set
}

std::string lower(std::string s)
{
    // The cast to unsigned char matters for characters beyond ASCII: where char is signed they are
    // negative, and tolower is undefined for negative values other than EOF.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Creates the application object before a test body runs. Several tests build a CPindric there,
// and Qt does not allow a widget without an application.
class PindricDispatchTest : public ::testing::Test {
protected:
    void SetUp() override { fixture::qtApp(); }
};

} // namespace

// Compares each published row with the dispatch table: kind, name, argument types, the
// by-reference mask, the smallest and largest argument count, and the result. With the equal
// number of entries this works both ways, because an entry in the table that is not published
// would make the counts differ.
TEST_F(PindricDispatchTest, EveryEntryHasItsIdAccessAndArgumentList)
{
    const com::DispatchTable& table = pindral::dispatch::dispatchTable();
    EXPECT_STREQ(table.interfaceName(), "_Pindric");
    // The table reports contradictions in itself as text. Comparing with the empty text, and not
    // just asking for a yes or no, prints that report when the check fails.
    EXPECT_EQ(table.problems(), "");
    EXPECT_EQ(table.entries().size(), std::size(kEntries));
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(std::string(e.name) + " " + e.access);
        // The lookup takes the kind as well as the id, since 0x6803009c, for example, stands for
        // both the get and the let of ImageAppMag.
        const com::DispatchEntry* found = table.find(e.id, kindOf(e.access));
        // ASSERT, because the lines below read through the pointer. The first missing entry thus
        // ends the test, and the trace above names it.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->kind, kindOf(e.access));
        EXPECT_STREQ(found->name, e.name);
        const std::vector<std::string> args = words(e.args);
        // Checked before the loop, which uses the published count to index the entry's argument
        // types.
        ASSERT_EQ(found->maxArgs, args.size());
        // Bit i stands for argument i, counted from the left. "str& bool&?" gives 3, "str i32 bool
        // i32&" gives 8, and the let of OverlayVisible, "i16& bool", gives 1 because the new value
        // comes by value.
        uint32_t byRef = 0;
        size_t required = 0;
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i].find('&') != std::string::npos)
                byRef |= 1u << i;
            // Ends up one past the last argument that is not optional. For "str& bool&?" the
            // result is 1 of 2; an optional argument in front of a required one would still be
            // counted as required.
            if (args[i].find('?') == std::string::npos)
                required = i + 1;
            // Compared as int so that a mismatch prints two readable numbers.
            EXPECT_EQ(int(found->argTypes[i]), int(typeOf(args[i]))) << "argument " << i;
        }
        EXPECT_EQ(found->byRefMask, byRef);
        EXPECT_EQ(found->minArgs, required);
        EXPECT_EQ(int(found->resultType), int(*e.result ? typeOf(e.result) : VarType::Void));
        // An entry can describe its member fully and still have nothing to call; this catches that
        // case.
        ASSERT_NE(found->invoke, nullptr);
    }
}

// A guard on the transcription above: the first 311 entries give each property the next id
// downwards from 0x680300a0 to 0x68030000 without a gap and the methods rising ids from
// 0x600300a6 to 0x60030127; the last 12 entries lie outside both runs.
TEST_F(PindricDispatchTest, PublishedIdsFollowTheirRule)
{
    std::vector<int32_t> properties;
    std::vector<int32_t> methods;
    // 311 is the number of rows in the two regular runs. A row added to them has to raise this
    // bound, otherwise the last regular row falls into the check for the others.
    for (size_t i = 0; i < 311; ++i) {
        const Entry& e = kEntries[i];
        // Methods are added as they come, so a repeated id would be noticed below. Properties are
        // added on first sight alone, because a get and a let share the id. The search covers the
        // whole list and not just the last id: the let of transform comes after QuorvelPlus, and a
        // look at the last one would add 0x68030091 a second time.
        if (std::string(e.access) == "method")
            methods.push_back(e.id);
        else if (std::find(properties.begin(), properties.end(), e.id) == properties.end())
            properties.push_back(e.id);
    }
    // 0xa1 is 161, the number of ids from 0x680300a0 down to 0x68030000 with both ends counted.
    // ASSERT, as the comparison below would be pointless with a different number.
    ASSERT_EQ(properties.size(), 0xa1u);
    for (size_t i = 0; i < properties.size(); ++i)
        EXPECT_EQ(properties[i], int32_t(0x680300a0 - i)) << i;
    EXPECT_EQ(methods.front(), 0x600300a6);
    EXPECT_EQ(methods.back(), 0x60030127);
    // is_sorted accepts equal neighbours, so the next check rules them out; together they say that
    // the ids rise strictly. Gaps are allowed here, and 0x600300ae is one.
    EXPECT_TRUE(std::is_sorted(methods.begin(), methods.end()));
    EXPECT_EQ(std::adjacent_find(methods.begin(), methods.end()), methods.end());
    // The remaining rows must not fall inside either run: 0x68030128 lies above the properties,
    // and 0x6003016c lies between the last regular method and the first property id. All of these
    // ids are below 0x80000000, so comparing them as signed numbers is sound.
    for (size_t i = 311; i < std::size(kEntries); ++i) {
        const int32_t id = kEntries[i].id;
        EXPECT_TRUE(id > 0x680300a0 || (id > 0x60030127 && id < 0x68030000)) << kEntries[i].name;
    }
}

// Looks each name up in its published form, in lower case and in upper case, and goes back from
// the id to the name. That last step must give the published spelling, whichever case the caller
// used. A get and a let with one name lead to the same id, so the lookup needs no access.
TEST_F(PindricDispatchTest, NamesResolveWithoutRegardToCase)
{
    const com::DispatchTable& table = pindral::dispatch::dispatchTable();
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(table.idOfName(e.name).value, e.id);
        EXPECT_EQ(table.idOfName(lower(e.name)).value, e.id);
        EXPECT_EQ(table.idOfName(upper(e.name)).value, e.id);
        EXPECT_STREQ(table.nameOf(e.id), e.name);
    }
    // A name that is not in the table is told by the result code, not by an id that callers would
    // have to know as special.
    EXPECT_EQ(table.idOfName("NoSuchMember").hr, com::DISP_E_UNKNOWNNAME);
    EXPECT_EQ(table.find(0x600300ae, InvokeKind::Method), nullptr); // a gap held by a private procedure
}

TEST_F(PindricDispatchTest, AccessorsMissingFromTheInterfaceAreRefused)
{
    const com::DispatchTable& table = pindral::dispatch::dispatchTable();
    // Gathers the access words of each id from its rows. What is not in the set must be refused:
    // Version has just a get, ReportRegionWidth just a let.
    std::map<int32_t, std::set<std::string>> accessors;
    for (const Entry& e : kEntries)
        accessors[e.id].insert(e.access);
    for (const auto& [id, kinds] : accessors) {
        // An id with a method has no get or put to miss.
        if (kinds.count("method"))
            continue;
        SCOPED_TRACE(table.nameOf(id));
        // Starts as S_OK, so a find that returned nothing without giving a reason would fail the
        // comparison. It is shared by both checks, which is harmless because they expect different
        // codes.
        com::HResult why = com::S_OK;
        // Either word is enough to make a property writable: OverridePicture and
        // SelectedAnnotation have a set where the others have a let.
        if (!kinds.count("let") && !kinds.count("set")) {
            EXPECT_EQ(table.find(id, InvokeKind::PropertyPut, &why), nullptr);
            EXPECT_EQ(why, com::CTL_E_SETNOTSUPPORTED);
        }
        if (!kinds.count("get")) {
            EXPECT_EQ(table.find(id, InvokeKind::PropertyGet, &why), nullptr);
            EXPECT_EQ(why, com::CTL_E_GETNOTSUPPORTED);
        }
    }

    // The same through a call on a control: nothing runs.
    CPindric control;
    std::vector<QVariant> value{QStringLiteral("9.9.9")};
    // The put is well formed, with one argument that is a string like the property itself, so the
    // refusal can come from nothing but the missing accessor.
    EXPECT_EQ(com::invoke(control, "Version", InvokeKind::PropertyPut, value).hr, com::CTL_E_SETNOTSUPPORTED);
    EXPECT_EQ(com::invoke(control, "ReportRegionWidth", InvokeKind::PropertyGet).hr, com::CTL_E_GETNOTSUPPORTED);
}

// Hosts built against an earlier interface ask for it by its old identifier and must get the
// current one. The identifiers are compared in full and without regard to letter case, and the
// ones for events and for calls are kept apart.
TEST_F(PindricDispatchTest, EarlierInterfaceIdentifiersNameTheCurrentInterface)
{
    const char* const earlier[] = {
        "{222E4319-F8A4-4B5C-8773-7F14662D143A}", "{E7902A3E-DC40-48A4-A4C8-BD1F541A9C37}",
        "{E8DA911B-B219-4B2D-8BFB-DBAE61DB15E3}", "{BA86A2A4-3E16-4B88-93AB-74489150D90D}",
        "{1B6F7C10-D529-4257-8F5E-3724EA898444}", "{E279FB2B-CA5F-4DE3-9116-2ABA253F0D82}",
        "{DB29285E-0BAD-40FB-99B7-F74FEF054916}", "{5F9ABDC8-38DF-404D-A38F-44F08404FAC8}",
        "{29C5C565-4145-481E-8535-E83A70043763}", "{96D7542B-FF61-495D-BAEA-FE8D27F3C15A}",
    };
    for (const char* iid : earlier) {
        EXPECT_TRUE(pindral::dispatch::isDispatchInterface(iid)) << iid;
        // The same identifier in lower case, as hosts differ in how they write the hexadecimal
        // digits.
        EXPECT_TRUE(pindral::dispatch::isDispatchInterface(lower(iid))) << iid;
        EXPECT_FALSE(pindral::dispatch::isEventInterface(iid)) << iid;
    }
    EXPECT_TRUE(pindral::dispatch::isDispatchInterface("{C7615E6C-BF4E-4573-9AD7-D66CC71F0761}"));
    EXPECT_TRUE(pindral::dispatch::isEventInterface("{d8c7e099-8420-4780-93cd-4f88a8383995}"));
    // The identifier accepted as the event interface one line above, now in upper case: it must
    // not pass as an interface for calls.
    EXPECT_FALSE(pindral::dispatch::isDispatchInterface("{D8C7E099-8420-4780-93CD-4F88A8383995}"));
    EXPECT_FALSE(pindral::dispatch::isDispatchInterface("{DF840324-E6AC-4DDA-B9F6-01EA90D50E09}")); // _View
    // The first of the earlier identifiers without its last digit. It is refused, so a matching
    // beginning is not enough.
    EXPECT_FALSE(pindral::dispatch::isDispatchInterface("{222E4319-F8A4-4B5C-8773-7F14662D143}"));
    EXPECT_FALSE(pindral::dispatch::isDispatchInterface(""));
}

// Checks each event in two places: the event table, which a host reads, and the Qt signal, which
// the control emits. The signal is found by a signature built from the published codes, so a
// changed argument type or a lost reference fails here even when the event table still looks
// right.
TEST_F(PindricDispatchTest, EventsCarryTheirIdsAndSignatures)
{
    CPindric control;
    const com::EventTable* events = control.eventTable();
    ASSERT_NE(events, nullptr);
    EXPECT_STREQ(events->interfaceName(), "__Pindric");
    EXPECT_EQ(events->events().size(), std::size(kEvents));
    // Gives the C++ spelling for the codes that the events use. The at() below throws for any
    // other code, which fails the test, so an event with a new kind of argument needs a line here.
    const std::map<std::string, std::string> spelled{
        {"i16", "int16_t"}, {"i32", "int32_t"}, {"f64", "double"}, {"str", "QString"}, {"obj", "com::DispatchPtr"},
    };
    for (const Event& e : kEvents) {
        SCOPED_TRACE(e.name);
        const com::EventInfo* info = events->find(e.id);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, e.name);
        EXPECT_EQ(events->idOfName(lower(e.name)).value, e.id);
        const std::vector<std::string> names = words(e.argNames);
        // The loop below indexes the table's names by the published count, so the counts must
        // agree first.
        ASSERT_EQ(info->argNames.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(info->argNames[i], names[i]);
        // The Qt signal of the same name takes the arguments as published.
        std::string signature = std::string(e.name) + "(";
        const std::vector<std::string> args = words(e.args);
        for (size_t i = 0; i < args.size(); ++i) {
            // back() is fine here because words never returns an empty word.
            const bool byRef = args[i].back() == '&';
            const std::string code = byRef ? args[i].substr(0, args[i].size() - 1) : args[i];
            // The pieces join without spaces: MouseUpXY becomes "MouseUpXY(int32_t&,int32_t&)" and
            // ViewChanged "ViewChanged()". The comma goes in front of each argument but the first.
            signature += (i ? "," : "") + spelled.at(code) + (byRef ? "&" : "");
        }
        signature += ")";
        // Qt keeps signal signatures in a normalized form and compares them as text, so the one
        // built here is brought into the same form. For the same reason the type names must be
        // spelled as in the signal's declaration; int would not match int32_t.
        const QByteArray normalized = QMetaObject::normalizedSignature(signature.c_str());
        // indexOfSignal gives -1 when there is no such signal, and 0 is a valid index, hence the
        // comparison with 0.
        EXPECT_GE(CPindric::staticMetaObject.indexOfSignal(normalized.constData()), 0) << signature;
    }
}

// Raises every published event once through the real signals and plays the host in the sink. It
// covers three things: each event arrives with its id and its values, changes come back where the
// argument is by reference, and the connections end with their context object.
TEST_F(PindricDispatchTest, HostSinkReceivesEveryEventByIdAndWritesBackByReferenceArguments)
{
    CPindric control;
    // The connections belong to this object. It is declared after the control, so it is destroyed
    // first and no event of a control being torn down reaches the sink.
    QObject context;
    std::vector<std::pair<com::DispId, QVariantList>> seen;
    const auto sink = [&](com::DispId id, QVariantList& args) {
        // The arguments are copied before anything below changes them, so the records show what
        // was sent and not what the host wrote back.
        seen.emplace_back(id, args);
        if (id == 18) // KeyDown: the host swallows the key
            args[0] = QVariant(0);
        if (id == 29) { // MouseUpXY
            args[0] = QVariant(11);
            // A string on purpose: "12" can be read as a number and must arrive in the int32_t as
            // 12.
            args[1] = QStringLiteral("12");
        }
        if (id == 13) // ImageMouseDownDbl: a value that is no number leaves the argument alone
            args[1] = QStringLiteral("left");
        if (id == 22) // AreaSelected passes by value: nothing comes back
            args[0] = QVariant(99);
    };
    const auto connections = pindral::dispatch::connectEvents(control, &context, sink);
    // One connection for each event; a signal that could not be connected would leave the number
    // short.
    EXPECT_EQ(connections.size(), std::size(kEvents));

    // Every event once, in the order of the published list.
    int32_t x = 5, y = 6, index = 2;
    double dx = 1.5, dy = 2.5;
    int16_t button = 1, key = 37, shift = 1, oldIndex = 3;
    // An empty object pointer is enough for the events that carry a region or an annotation, since
    // the sink never uses it.
    com::DispatchPtr none;
    emit control.ViewChanged();
    emit control.MouseDown();
    emit control.MouseUp();
    // From here on x and y hold what the sink wrote, 11 and 12, so the later events with these
    // variables send the new values. The 5 and 6 first sent survive in the record alone.
    emit control.MouseUpXY(x, y);
    emit control.MouseMove(x, y);
    emit control.MouseMoveDbl(dx, dy);
    emit control.NewAnnotationSelected(none, none);
    emit control.NewRegionSelected(none);
    emit control.AnnotationsChanged();
    emit control.AnnotationAdded(none);
    emit control.RegionAdded(none);
    emit control.RegionDeleted(none);
    emit control.ImageMouseDown(button, x, y);
    emit control.ImageMouseDownDbl(button, dx, dy);
    emit control.AnnotationDeleted(none);
    emit control.VertexAdded(none, index, x, y);
    emit control.VertexChanged(none, index, x, y);
    emit control.RegionDeleted2(oldIndex, none);
    emit control.KeyDown(key, shift);
    emit control.RegionAddedEx(none);
    emit control.RegionMoved(none);
    emit control.AllRegionsMoved();
    emit control.AlgorithmStatus(QStringLiteral("Nuclear"), 7, 2, 50, 9);
    emit control.ViewHistoryChanged();
    emit control.AreaSelected(1, 2, 3, 4);
    emit control.FocusChanged(0.25);
    emit control.TrackStatusChanged();
    emit control.LabelTransformChanged();
    emit control.Authenticate();

    // ASSERT, because the checks below index the records by fixed numbers up to 25.
    ASSERT_EQ(seen.size(), std::size(kEvents));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(kEvents[i].name);
        EXPECT_EQ(seen[i].first, kEvents[i].id);
        // Counts the arguments for each event; the values are checked further down for a few
        // chosen ones.
        EXPECT_EQ(size_t(seen[i].second.size()), words(kEvents[i].args).size());
    }

    // What the host changed came back where the event passes by reference.
    EXPECT_EQ(key, 0);
    // The sink changed the first argument of KeyDown and left the second, so an argument that the
    // host does not touch keeps its value.
    EXPECT_EQ(shift, 1);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 12);
    // The sink put "left" in the place of dx. As that is no number, the variable keeps 1.5 and is
    // not set to 0.
    EXPECT_EQ(dx, 1.5);
    // Row 3 is MouseUpXY, recorded with the numbers from before the sink replaced them.
    EXPECT_EQ(seen[3].second, (QVariantList{5, 6}));
    // The expected values are made as short, the 16-bit type that KeyDown is published with, and
    // not as plain int.
    EXPECT_EQ(seen[18].second, (QVariantList{QVariant::fromValue<short>(37), QVariant::fromValue<short>(1)}));

    // Values as sent.
    const QVariantList& status = seen[22].second;
    EXPECT_EQ(status[0].toString(), QStringLiteral("Nuclear"));
    EXPECT_EQ(status[1].toInt(), 7);
    EXPECT_EQ(status[3].toInt(), 50);
    EXPECT_EQ(seen[24].second, (QVariantList{1, 2, 3, 4}));
    EXPECT_EQ(seen[25].second, (QVariantList{0.25}));
    EXPECT_FALSE(com::toObject(seen[7].second[0]));

    // Nothing arrives once the context is gone.
    const size_t before = seen.size();
    {
        // Qt drops a connection when its context object is destroyed, here at the closing brace.
        QObject shortLived;
        pindral::dispatch::connectEvents(control, &shortLived, sink);
    }
    emit control.ViewChanged();
    // Exactly one more record: the first connection still works, and the one tied to the destroyed
    // object no longer adds a second.
    EXPECT_EQ(seen.size(), before + 1);
}

TEST_F(PindricDispatchTest, EnumerationsKeepTheirPublishedValues)
{
    // The values cross the late-bound face as 32-bit integers; the gaps belong to them.
    EXPECT_EQ(int32_t(pindral::nmPen), 2);
    EXPECT_EQ(int32_t(pindral::nmRectangle), 4);
    EXPECT_EQ(int32_t(pindral::nmReport), 12);
    EXPECT_EQ(int32_t(pindral::dirRIGHT), 4);
    EXPECT_EQ(int32_t(pindral::kov_t_90LF), 7);
    EXPECT_EQ(int32_t(pindral::kov_c_j2k_yuv24), 5);
    EXPECT_EQ(int32_t(pindral::kov_c_yuyv), 7);
    EXPECT_EQ(int32_t(pindral::kov_c_kzq), 17);
    EXPECT_EQ(int32_t(pindral::vtNext), 4);
    // Checked while compiling. A smaller underlying type would not match the 32-bit integer in
    // which hosts pass these values.
    static_assert(sizeof(pindral::enumNavModes) == 4 && sizeof(pindral::eViewType) == 4);

    // `NavigationMode` takes and gives the enumeration as a number.
    CPindric control;
    std::vector<QVariant> mode{QVariant(int32_t(pindral::nmRuler))};
    // The put goes by id and the get below by name, so the test also shows that both ways lead to
    // the same property.
    ASSERT_EQ(com::invoke(control, 0x6803006e, InvokeKind::PropertyPut, mode).hr, com::S_OK);
    EXPECT_EQ(com::invoke(control, "NavigationMode", InvokeKind::PropertyGet).value.toInt(), 7);
}

// Follows a handful of members from com::invoke into the control and back: conversion of
// arguments, names in any case, write-back into the caller's list, an optional argument and the
// refusals. Where an argument list is too long, too short or does not convert, the answer must be
// an error code.
TEST_F(PindricDispatchTest, CallsThroughTheTableReachTheControl)
{
    CPindric control;

    // Min and Max: j when i >= j, i when i >= j.
    std::vector<QVariant> pair{QVariant(5.0), QVariant(3)};
    // The second argument is an integer although Min is published with two doubles; invoke
    // converts it, and the answer 3.0 is a double.
    EXPECT_EQ(com::invoke(control, 0x600300ff, InvokeKind::Method, pair).value.toDouble(), 3.0);
    EXPECT_EQ(com::invoke(control, "max", InvokeKind::Method, pair).value.toDouble(), 5.0);

    // The stored `width` single is not the widget's width.
    std::vector<QVariant> width{QVariant(2.5)};
    EXPECT_EQ(com::invoke(control, "width", InvokeKind::PropertyPut, width).hr, com::S_OK);
    const auto got = com::invoke(control, 0x68030070, InvokeKind::PropertyGet);
    EXPECT_EQ(got.hr, com::S_OK);
    // An exact comparison is fine: 2.5 is a binary fraction that float and double both hold
    // without rounding. The same goes for 0.125 below.
    EXPECT_EQ(got.value.toFloat(), 2.5f);

    // `minZoom` reads the control's bound.
    std::vector<QVariant> bound{QVariant(0.125)};
    EXPECT_EQ(com::invoke(control, "minZoom", InvokeKind::PropertyPut, bound).hr, com::S_OK);
    EXPECT_EQ(com::invoke(control, "MINZOOM", InvokeKind::PropertyGet).value.toDouble(), 0.125);

    // The user-agent let completes the text and hands it back in the caller's variable.
    std::vector<QVariant> agent{QStringLiteral("Lucivue/7")};
    // ASSERT, because the text examined next is the caller's own variable, which a failed call
    // would have left as it was.
    ASSERT_EQ(com::invoke(control, 0x6803012a, InvokeKind::PropertyPut, agent).hr, com::S_OK);
    const std::string completed = agent[0].toString().toStdString();
    // rfind with start position 0 can match at the very beginning and nowhere else, so this is a
    // test for a prefix. The control keeps the text it was given and adds to it after a space and
    // a bracket.
    EXPECT_EQ(completed.rfind("Lucivue/7 (", 0), 0u) << completed;
    EXPECT_NE(completed.find("Pindric "), std::string::npos) << completed;

    // The image-quality label: the set name alone shows it, as an explicit True does.
    std::vector<QVariant> nameOnly{QStringLiteral("Default")};
    // One argument where two are possible. The second is marked optional in the published list,
    // and leaving it out has the label shown.
    ASSERT_EQ(com::invoke(control, "IQOnImageText", InvokeKind::Method, nameOnly).hr, com::S_OK);
    EXPECT_TRUE(control.picIQ.Visible());
    ASSERT_NE(control.lblIQ, nullptr);
    EXPECT_EQ(control.lblIQ->text(), QStringLiteral("IQ: Default"));
    std::vector<QVariant> hide{QStringLiteral("Default"), QVariant(false)};
    ASSERT_EQ(com::invoke(control, "IQOnImageText", InvokeKind::Method, hide).hr, com::S_OK);
    EXPECT_FALSE(control.picIQ.Visible());
    // The flag is passed by reference, yet the call must hand it back as it was.
    EXPECT_EQ(hide[1], QVariant(false));
    std::vector<QVariant> none;
    // The set name is required, so an empty list has one argument too few.
    EXPECT_EQ(com::invoke(control, "IQOnImageText", InvokeKind::Method, none).hr, com::DISP_E_BADPARAMCOUNT);

    // Without an overlay image `OverlayOpen` is False; a put of `TrackMapping` is taken.
    EXPECT_EQ(com::invoke(control, "OverlayOpen", InvokeKind::PropertyGet).value, QVariant(false));
    std::vector<QVariant> on{QVariant(true)};
    EXPECT_EQ(com::invoke(control, "TrackMapping", InvokeKind::PropertyPut, on).hr, com::S_OK);

    // Too many arguments, or one that does not convert, never reach the member.
    std::vector<QVariant> three{QVariant(1), QVariant(2), QVariant(3)};
    // Min takes two arguments, and the third makes the list too long. The code is the same as for
    // too few.
    EXPECT_EQ(com::invoke(control, "Min", InvokeKind::Method, three).hr, com::DISP_E_BADPARAMCOUNT);
    std::vector<QVariant> notANumber{QStringLiteral("abc"), QVariant(1)};
    // 99 is no index into a list of two, so the 0 read afterwards must have been written by
    // invoke.
    uint32_t argError = 99;
    EXPECT_EQ(com::invoke(control, "Min", InvokeKind::Method, notANumber, &argError).hr, com::DISP_E_TYPEMISMATCH);
    // Arguments are counted from 0 at the left: "abc" is the first one and the one that does not
    // convert to a number.
    EXPECT_EQ(argError, 0u);
}
