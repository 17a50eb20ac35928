/*
 * Describes every class of the module in one constant table, from which the COM layer can register
 * it and create its objects. Two helpers fill the entries, one for classes with the fuller set of
 * registry keys and one for those with ProgIDs alone, and zeltClasses hands the table out as a
 * span.
 */
#include "zeltobjects/objects/ZeltClasses.h"

#include "platform/com/ClassFactory.h"
#include "zeltobjects/objects/ZeltAlgorithm.h"
#include "zeltobjects/objects/ZeltAxis.h"
#include "zeltobjects/objects/ZeltCatalogue.h"
#include "zeltobjects/objects/ZeltInfo.h"
#include "zeltobjects/objects/ZeltParameter.h"
#include "zeltobjects/objects/ZeltPlot.h"
#include "zeltobjects/objects/ZeltProgress.h"
#include "zeltobjects/objects/ZeltResult.h"
#include "zeltobjects/objects/ZeltRoa.h"

namespace zelt {

namespace {

// Classes registered with CurVer, Programmable and TypeLib keys.
constexpr com::ClassInfo scriptable(const char* clsid, const char* progId, const char* description,
                                    const char* threadingModel, com::CreateFunction create)
{
    // Designated initialisers must follow the order in which ClassInfo declares its members, so a
    // reordering there breaks both helpers at compile time.
    return {.clsid = clsid, .progId = progId, .version = 1, .description = description,
            .threadingModel = threadingModel, .create = create, .curVer = true, .programmable = true,
            .typeLib = kTypeLib};
}

// Classes registered with their two ProgIDs and nothing more.
constexpr com::ClassInfo plain(const char* clsid, const char* progId, const char* description,
                               com::CreateFunction create)
{
    return {.clsid = clsid, .progId = progId, .version = 1, .description = description, .threadingModel = "both",
            .create = create, .curVer = false, .programmable = false, .typeLib = nullptr};
}

// Each entry ties a CLSID to the function that creates the matching type; nothing checks that
// pair, so a new line needs care. The threading model is COM's: "Free" places the object in the
// multithreaded apartment, "Apartment" in a single-threaded one, and "both" in the apartment of
// its creator.
const com::ClassInfo kClasses[] = {
    scriptable(kAlgorithmClsid, kAlgorithmProgId, "ZeltAlgorithm Class", "Free", &com::createObject<ZeltAlgorithm>),
    plain(kResultClsid, kResultProgId, "ZeltResult Class", &com::createObject<ZeltResult>),
    plain(kProgressClsid, kProgressProgId, "ZeltProgress Class", &com::createObject<ZeltProgress>),
    plain(kParameterClsid, kParameterProgId, "ZeltParameter Class", &com::createObject<ZeltParameter>),
    plain(kStatusClsid, kStatusProgId, "ZeltStatus Class", &com::createObject<ZeltStatus>),
    plain(kImageClsid, kImageProgId, "ZeltImage Class", &com::createObject<ZeltImage>),
    plain(kInfoClsid, kInfoProgId, "ZeltInfo Class", &com::createObject<ZeltInfo>),
    plain(kRoaClsid, kRoaProgId, "ZeltRoa Class", &com::createObject<ZeltRoa>),
    scriptable(kPlotClsid, kPlotProgId, "ZeltPlot Class", "both", &com::createObject<ZeltPlot>),
    scriptable(kAxisClsid, kAxisProgId, "ZeltAxis Class", "Apartment", &com::createObject<ZeltAxis>),
    scriptable(kDataSeriesClsid, kDataSeriesProgId, "ZeltDataSeries Class", "Apartment",
               &com::createObject<ZeltDataSeries>),
};

} // namespace

std::span<const com::ClassInfo> zeltClasses()
{
    // The span refers to the static array and copies nothing, so it stays valid for the life of
    // the module.
    return kClasses;
}

} // namespace zelt
