/*
 * Gathers the identifiers by which COM clients find and call the module's objects, as compile-time
 * constants with no code of their own. The class table takes CLSIDs, ProgIDs and the type library
 * from here to describe the classes, and the objects' dispatch tables take the DISPIDs to connect
 * numbers to methods. A CLSID or ProgID selects the class to create, an interface identifier the
 * interface to ask for, and a DISPID the member to invoke. The DISPIDs sit in one namespace per
 * class because names such as kInit recur with different values.
 */
#pragma once
// The published identities of the framework module ZeltObjects: its type library, the eleven
// classes with their CLSIDs, ProgIDs and interfaces, the member DISPIDs of every interface and
// the enumerations. Scripts and the main program bind to these numbers, so they never change.
#include "platform/com/DispatchTable.h"

namespace zelt {

// Given to the classes registered as scriptable in ZeltClasses.cpp; the plain ones are registered
// without a type library.
inline constexpr const char* kTypeLib = "{963FC2AA-60F6-44AB-85D8-5A6690E4C676}";

// ---- classes: CLSID, version-independent ProgID (the versioned one adds ".1"), interface
inline constexpr const char* kAlgorithmClsid = "{0FDF7112-93F9-4AC3-941C-F7D576935F7A}";
inline constexpr const char* kAlgorithmProgId = "ZeltObjects.ZeltAlgorithm";
// Repeats the ProgID with its version written out. The class table passes the unversioned text and
// the version number 1 separately, so a new version there has to be matched in these constants.
inline constexpr const char* kAlgorithmProgId1 = "ZeltObjects.ZeltAlgorithm.1";
inline constexpr const char* kResultClsid = "{A0A5F30D-ECDB-4EAA-B12C-F342357F9F65}";
// Two prefixes are in use: ZeltObject for result, progress, status, parameter, info and image, and
// ZeltObjects for algorithm, region, plot, axis and data series. A ProgID is looked up as a whole
// text, so the prefix has to be kept exactly as written for each class.
inline constexpr const char* kResultProgId = "ZeltObject.ZeltResult";
inline constexpr const char* kResultProgId1 = "ZeltObject.ZeltResult.1";
inline constexpr const char* kRoaClsid = "{AFAB5BB2-CEA7-407C-9A31-3FA71D936DD8}";
inline constexpr const char* kRoaProgId = "ZeltObjects.ZeltRoa";
inline constexpr const char* kProgressClsid = "{7FD4CA1E-D81A-4CC6-882F-38F3430B9D44}";
inline constexpr const char* kProgressProgId = "ZeltObject.ZeltProgress";
inline constexpr const char* kStatusClsid = "{B94D557B-1530-4614-9EE2-30ECF1809157}";
inline constexpr const char* kStatusProgId = "ZeltObject.ZeltStatus";
inline constexpr const char* kParameterClsid = "{D2EAD090-9591-4ED1-B587-20E0C92A644B}";
inline constexpr const char* kParameterProgId = "ZeltObject.ZeltParameter";
inline constexpr const char* kParameterProgId1 = "ZeltObject.ZeltParameter.1";
inline constexpr const char* kInfoClsid = "{9F9E8412-DCDA-4209-9A9F-9E33A6DCC667}";
inline constexpr const char* kInfoProgId = "ZeltObject.ZeltInfo";
inline constexpr const char* kImageClsid = "{21A53E24-F335-42A8-9757-9297D5D3C654}";
inline constexpr const char* kImageProgId = "ZeltObject.ZeltImage";
inline constexpr const char* kPlotClsid = "{05719775-3FB0-4FC8-B484-65C534FE55D8}";
inline constexpr const char* kPlotProgId = "ZeltObjects.ZeltPlot";
inline constexpr const char* kPlotProgId1 = "ZeltObjects.ZeltPlot.1";
inline constexpr const char* kAxisClsid = "{9EE0BC53-26D5-4248-9BD8-B91E241326FE}";
inline constexpr const char* kAxisProgId = "ZeltObjects.ZeltAxis";
// Also passed as the source of the error when ZeltAxis::init rejects a text; the data series does
// the same with its own versioned ProgID.
inline constexpr const char* kAxisProgId1 = "ZeltObjects.ZeltAxis.1";
inline constexpr const char* kDataSeriesClsid = "{80822D07-09A0-4CB5-AB3B-8EF680C1BBE2}";
inline constexpr const char* kDataSeriesProgId = "ZeltObjects.ZeltDataSeries";
inline constexpr const char* kDataSeriesProgId1 = "ZeltObjects.ZeltDataSeries.1";

// Interface identifiers, distinct from the CLSIDs above: swapping the two kinds compiles, since
// both are plain character pointers, but the lookup would then fail at run time.
inline constexpr const char* kIZeltAlgorithm = "{C35D1C27-E986-401F-9660-D3FA81A5A200}";
// The algorithm is the one class here with a second interface, for the events it sends out to its
// clients.
inline constexpr const char* kIZeltAlgorithmEvents = "{BF7079E4-5BFA-4239-9B70-444AF50A93AD}";
inline constexpr const char* kIZeltResult = "{37D74FB2-71E4-4D10-8913-B3A28C8CDF96}";
inline constexpr const char* kIZeltRoa = "{C24457C3-D6AE-4AEE-B5FF-04A7CB476674}";
inline constexpr const char* kIZeltProgress = "{976185EE-872C-461E-8054-D3F3DF16BDC4}";
inline constexpr const char* kIZeltStatus = "{C45AF313-16D3-4D91-9EC7-3C0DBD179A55}";
inline constexpr const char* kIZeltParameter = "{F19214E6-AC15-42E3-AD03-B55310B79359}";
inline constexpr const char* kIZeltInfo = "{091B75C8-4A26-4D9B-ACA7-63BE44C1E246}";
inline constexpr const char* kIZeltImage = "{7F37095A-58B2-49EE-A9D3-24E0F1516E10}";
inline constexpr const char* kIZeltPlot = "{3393F249-2A61-4835-AF8E-189A466BC45D}";
inline constexpr const char* kIZeltAxis = "{54BAB9A4-4030-4618-8E14-EEBD80344627}";
inline constexpr const char* kIZeltDataSeries = "{30DE4514-8C35-4E1A-BEDB-C6435835EE7D}";

// The enumerations of the type library are the host's and the records' own: Zelt_STATE
// (cZeltAlgorithmPrx.h), ZeltParameterTypes, ZeltMetricType, Zelt_PLOT_TYPES,
// Zelt_AXIS_DATA_TYPES and Zelt_AXIS_SCALES (records/).

// ---- DISPIDs
namespace algorithm {
// Clients compiled against the type library hold the number and not the name, so a new member
// needs an unused number and an existing one keeps its own. The value 0xF is skipped between
// kSaveOutput and kUseThread. COM reserves 0 for the default member and negative numbers for
// standard ones; no enumerator in these lists uses either. The event numbers start again at 1
// because they belong to another interface.
enum : com::DispId {
    kTitleInfo = 0x1, kParameter = 0x2, kStart = 0x3, kPause = 0x4, kAbort = 0x5, kResume = 0x6, kState = 0x7,
    kPropertyCount = 0x8, kImageName = 0x9, kLogfile = 0xA, kTestEvent = 0xB, kSelectAlgorithm = 0xC,
    kUnSelectAlgorithm = 0xD, kSaveOutput = 0xE, kUseThread = 0x10, kReturnOutputImage = 0x11, kPict = 0x12,
    kAddNewRoa = 0x13, kGetRoa = 0x14, kRemoveRoa = 0x15, kRoaCount = 0x16, kMarkupImagePath = 0x17,
    kUserId = 0x18, kPassword = 0x19, kAddSummaryAttribute = 0x1A, kAddClassifierDefinition = 0x1B,
    kIncremental = 0x1C, kAddSummaryAttribute2 = 0x1D, kGetParameterByName = 0x1E,
    kClearClassifierDefinitionCache = 0x1F, kLogDirectory = 0x20, kPreProcessImage = 0x21,
};
// _IZeltAlgorithmEvents
enum : com::DispId { kProgressEvent = 0x1, kResultEvent = 0x2, kImageUpdated = 0x3, kMarkupReady = 0x4 };
} // namespace algorithm

namespace result {
// Numbering starts at 0x5 and jumps from 0xC to 0xF, so a value cannot be worked out from its
// place in the list.
enum : com::DispId {
    kStatus = 0x5, kScore = 0x6, kImageName = 0x7, kImageId = 0x8, kGetPoints = 0x9, kGetMetrics = 0xA,
    kSetRegionPts = 0xB, kAddMetric = 0xC, kResultType = 0xF, kRegion = 0x10, kResultTypeEx = 0x11,
    kRegionId = 0x12, kInit = 0x13, kClassifierDefinitionName = 0x14, kClassifierDefinitionXML = 0x15,
    kInputRegionId = 0x16, kIsNegativeRegion = 0x17, kGetPlotCount = 0x18, kGetPlot = 0x19,
};
} // namespace result

namespace roa {
enum : com::DispId {
    kClearAllPoints = 0x1, kGetPoint = 0x2, kVertexCount = 0x3, kAddPoint = 0x4, kInit = 0x5, kCleanup = 0x6,
    kNegative = 0x7, kAddAttribute = 0x8, kRegionId = 0x9, kOutputAttributesInitialized = 0xA,
    kAddAttribute2 = 0xB, kAddPlot = 0xC,
};
} // namespace roa

namespace progress {
// The edges are numbered top, left, right, bottom here but left, right, bottom, top in the image
// list: kLeft is 0x5 here and 0x2 there.
enum : com::DispId {
    kPercentComplete = 0x1, kStatus = 0x2, kCallbackObject = 0x3, kTop = 0x4, kLeft = 0x5, kRight = 0x6,
    kBottom = 0x7, kStatusDescription = 0x8, kInit = 0x9,
};
} // namespace progress

namespace status {
enum : com::DispId { kDescription = 0x1, kErrCode = 0x2, kRegion = 0x3, kDetails = 0x4 };
} // namespace status

namespace parameter {
enum : com::DispId {
    kName = 0x1, kDescription = 0x2, kIsRequired = 0x3, kValue = 0x4, kIsWithinRange = 0x5, kType = 0x6,
    kInit = 0x7, kCleanup = 0x8, kMin = 0x9, kMax = 0xA, kStep = 0xB, kStringCount = 0xC, kString = 0xD,
    kTypeEx = 0xE, kHasDependents = 0xF, kStringIndex = 0x10, kVisible = 0x11, kReadOnly = 0x12,
};
} // namespace parameter

namespace info {
// The value 0x9 is skipped: kIncremental is 0x8 and kReportsClassifierDefinition 0xA.
enum : com::DispId {
    kTitle = 0x1, kDescription = 0x2, kDllName = 0x3, kVersionNum = 0x4, kResultTitleCount = 0x5, kInit = 0x6,
    kResultTitle = 0x7, kIncremental = 0x8, kReportsClassifierDefinition = 0xA,
};
} // namespace info

namespace image {
enum : com::DispId { kFilename = 0x1, kLeft = 0x2, kRight = 0x3, kBottom = 0x4, kTop = 0x5 };
} // namespace image

namespace plot {
enum : com::DispId {
    kInit = 0x1, kGetAxis = 0x2, kGetDimensionCount = 0x3, kGetDataSeriesCount = 0x4, kGetDataSeries = 0x5,
    kTitle = 0x6, kDescription = 0x7, kType = 0x8,
};
} // namespace plot

namespace axis {
// ZeltAxis::dispatchTable pairs each of these with its method; a number added here has no effect
// until it is entered there as well.
enum : com::DispId {
    kInit = 0x1, kLabel = 0x2, kType = 0x3, kScale = 0x4, kDimension = 0x5, kMax = 0x6, kMin = 0x7,
    kGetTickLabelCount = 0x8, kGetTickLabel = 0x9,
};
} // namespace axis

namespace dataseries {
enum : com::DispId { kInit = 0x1, kLabel = 0x2, kColorRGB = 0x3, kData = 0x4 };
} // namespace dataseries

} // namespace zelt
