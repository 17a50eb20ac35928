/*
 * Publishes a progress report and a status object to dispatch clients, each class through one
 * static table that ties an id and a name to member functions. The values themselves live behind
 * the inline accessors of the header. A report gives back what was stored in it, except for
 * `callbackObject`, which reads as no object even after a set.
 */
#include "zeltobjects/objects/ZeltProgress.h"

#include "messaging/QvkDebugOutput.h"
#include "zeltobjects/objects/ZeltCatalogue.h"

namespace zelt {

// The lifetime notes go to the trace channel, which is silent unless tracing is asked for.
ZeltProgress::ZeltProgress() { QvkOutputDebugString("ZeltProgress Constructor\n"); }
ZeltProgress::~ZeltProgress() { QvkOutputDebugString("ZeltProgress Destructor\n"); }
ZeltStatus::ZeltStatus() { QvkOutputDebugString("ZeltStatus Constructor\n"); }
ZeltStatus::~ZeltStatus() { QvkOutputDebugString("ZeltStatus Destructor\n"); }

const com::DispatchTable& ZeltProgress::dispatchTable() const
{
    using namespace progress;
    using P = ZeltProgress;
    // The table is made once, on the first call, and serves all reports. Getter and setter of a
    // property must share one id, since clients see them as a single member. `init` is callable
    // but leaves the fields as they are.
    static const com::DispatchTable table("IZeltProgress", {
        com::propGet<&P::percentComplete>(kPercentComplete, "percentComplete"),
        com::propPut<&P::setPercentComplete>(kPercentComplete, "percentComplete"),
        com::propGet<&P::status>(kStatus, "status"),
        com::propPut<&P::setStatus>(kStatus, "status"),
        com::propGet<&P::callbackObject>(kCallbackObject, "callbackObject"),
        com::propPut<&P::setCallbackObject>(kCallbackObject, "callbackObject"),
        com::propGet<&P::top>(kTop, "top"),
        com::propPut<&P::setTop>(kTop, "top"),
        com::propGet<&P::left>(kLeft, "left"),
        com::propPut<&P::setLeft>(kLeft, "left"),
        com::propGet<&P::right>(kRight, "right"),
        com::propPut<&P::setRight>(kRight, "right"),
        com::propGet<&P::bottom>(kBottom, "bottom"),
        com::propPut<&P::setBottom>(kBottom, "bottom"),
        com::propGet<&P::statusDescription>(kStatusDescription, "statusDescription"),
        com::propPut<&P::setStatusDescription>(kStatusDescription, "statusDescription"),
        com::method<&P::init>(kInit, "init"),
    });
    return table;
}

const com::DispatchTable& ZeltStatus::dispatchTable() const
{
    using namespace status;
    using S = ZeltStatus;
    // The setters are listed so that a client's assignment is accepted, yet nothing is kept: after
    // `errCode` is set to 5 it still reads 0.
    static const com::DispatchTable table("IZeltStatus", {
        com::propGet<&S::description>(kDescription, "description"),
        com::propPut<&S::setDescription>(kDescription, "description"),
        com::propGet<&S::errCode>(kErrCode, "errCode"),
        com::propPut<&S::setErrCode>(kErrCode, "errCode"),
        com::propGet<&S::region>(kRegion, "Region"),
        com::propPut<&S::setRegion>(kRegion, "Region"),
        com::propGet<&S::details>(kDetails, "details"),
        com::propPut<&S::setDetails>(kDetails, "details"),
    });
    return table;
}

} // namespace zelt
