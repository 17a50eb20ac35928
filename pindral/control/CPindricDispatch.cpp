#include "pindral/control/CPindric.h"

#include "platform/com/DispatchTable.h"
#include "platform/com/EventTable.h"

namespace pindral {

const com::DispatchTable& CPindric::dispatchTable() const
{
    static const com::DispatchTable table("_Pindric", {});
    return table;
}

const com::EventTable* CPindric::eventTable() const
{
    return nullptr;
}

} // namespace pindral
