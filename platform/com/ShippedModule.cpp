#include "platform/com/ShippedModule.h"

#include <filesystem>
#include <system_error>

#include "platform/Module.h"
#include "platform/Paths.h"
#include "platform/com/ClassFactory.h"

namespace com {

namespace {

bool registerShippedModule(const std::string& moduleFile)
{
    for (const std::filesystem::path& candidate : platform::paths::shippedLibraryCandidates(moduleFile)) {
        std::error_code ec;
        if (!std::filesystem::exists(candidate, ec))
            continue;
        platform::Module module;
        if (!module.load(candidate))
            continue;
        auto registerServer = module.function<RegisterServerFn>(kDllRegisterServer);
        if (registerServer && SUCCEEDED(registerServer()))
            return true;
    }
    return false;
}

} // namespace

HResult createShippedInstance(std::string_view progId, const std::string& moduleFile, DispatchPtr& out)
{
    HResult hr = createInstance(progId, out);
    if (hr == REGDB_E_CLASSNOTREG && registerShippedModule(moduleFile))
        hr = createInstance(progId, out);
    return hr;
}

} // namespace com
