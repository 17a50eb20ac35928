#include "scanner/drovane/control/CUserRoles.h"

#include "scanner/drovane/control/ReplyReaders.h"

namespace drovane {

const com::DispatchTable& CCUserRoles::dispatchTable() const
{
    static const com::DispatchTable table("ICUserRoles", {
        com::propGet<&CCUserRoles::Count>(1, "Count"),
        com::method<&CCUserRoles::GetRole>(2, "GetRole"),
    });
    return table;
}

com::HResult CCUserRoles::GetRole(int32_t inIndex, QString& outName, int32_t& outID) const
{
    outName = QString();
    if (inIndex < 0 || inIndex >= Count())
        return com::E_INVALIDARG;
    outName = StringToBstr(m_roles[size_t(inIndex)].Name);
    outID = m_roles[size_t(inIndex)].ID;
    return com::S_OK;
}

} // namespace drovane
