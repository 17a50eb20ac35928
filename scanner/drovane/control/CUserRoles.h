#pragma once
// `CUserRoles` (interface `ICUserRoles`): the roles an `Authenticate2` reply lists, in order.
#include <cstdint>
#include <string>
#include <vector>

#include <QString>

#include "platform/com/DispatchTable.h"
#include "platform/com/HResult.h"
#include "platform/com/IDispatchable.h"

namespace drovane {

inline constexpr const char* kCUserRolesClsid = "{4BB1A91D-7FA2-4B95-BDF9-EB54C139B869}";
inline constexpr const char* kCUserRolesProgId = "Drovane.CUserRoles";

class CCUserRoles : public com::Object {
public:
    struct UserRole {
        int32_t ID = 0;
        std::string Name;
    };

    const com::DispatchTable& dispatchTable() const override;

    void AddRole(int32_t id, const std::string& name) { m_roles.push_back({id, name}); }
    int32_t Count() const { return int32_t(m_roles.size()); }
    // E_INVALIDARG (outName empty, outID untouched) for an index outside the list.
    com::HResult GetRole(int32_t inIndex, QString& outName, int32_t& outID) const;

private:
    std::vector<UserRole> m_roles;
};

} // namespace drovane
