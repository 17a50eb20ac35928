// The navigation control module: the control class `Pindric`, registered in the registry layer
// with its ProgID, its type library and the interface keys of `_Pindric` (the current
// identifier and those of its earlier versions) and `__Pindric`, and created by CLSID or
// ProgID through the COM layer's exports.
//
// Exports (C linkage, the only visible symbols of the module; no exception crosses them):
//   DllRegisterServer, DllUnregisterServer   registration of the control class
//   DllCanUnloadNow                          S_OK while the module has handed out nothing
//   LucivueCreateInstance, LucivueGetErrorInfo  creation by CLSID and its error text
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QThread>

#include "pindral/control/CPindric.h"
#include "pindral/control/CPindricDispatchSupport.h"
#include "platform/Registry.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/Registration.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

using com::HResult;
using platform::RegRoot;
using platform::Registry;

const char moduleAnchor = 0;

constexpr const char* kDescription = "Pindric";
// OLEMISC flags of a visible, activate-when-visible control that is inside-out and
// set-client-site-first, as the control framework registers them.
constexpr uint32_t kMiscStatus = 0x30191;

struct Category {
    const char* id;
    const char* description;
};
constexpr Category kCategories[] = {
    {"{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "Controls that are safely scriptable"},
    {"{7DD95802-9882-11CF-9FA9-00AA006C42C4}", "Controls safely initializable from persistent data"},
};

// Objects handed out by this module; once one has been, the module stays.
std::atomic<int64_t> handedOut{0};

HResult createControl(com::DispatchPtr& out)
{
    // A control is a widget: it needs the application object and its thread.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return com::fail(com::E_UNEXPECTED, QStringLiteral("The navigation control needs a running QApplication"));
    if (QThread::currentThread() != app->thread())
        return com::fail(com::E_UNEXPECTED,
                         QStringLiteral("The navigation control can only be created on the application's thread"));
    out = com::DispatchPtr(new pindral::CPindric(nullptr, true));
    return com::S_OK;
}

const std::vector<com::ClassInfo>& allClasses()
{
    static const std::vector<com::ClassInfo> classes = [] {
        com::ClassInfo c;
        c.clsid = pindral::CPindric::kClassId;
        c.progId = pindral::CPindric::kProgId;
        // The control's ProgID carries no version number.
        c.version = 0;
        c.description = kDescription;
        c.threadingModel = "Apartment";
        c.create = &createControl;
        c.versionIndependent = true;
        c.curVer = false;
        c.programmable = false;
        c.typeLib = pindral::CPindric::kTypeLibId;
        return std::vector<com::ClassInfo>{c};
    }();
    return classes;
}

std::string clsidKey(const char* clsid)
{
    return std::string("CLSID\\") + clsid;
}

std::string interfaceKey(const char* iid)
{
    return std::string("Interface\\") + iid;
}

QString registryReason()
{
    const std::string why = Registry::lastErrorText();
    return why.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(why);
}

// The keys that mark the class as a control, beyond what every class gets.
bool writeControlKeys(const com::ClassInfo& control)
{
    const std::string k = clsidKey(control.clsid);
    bool ok = Registry::createKey(RegRoot::ClassesRoot, k + "\\Control");
    ok = ok && Registry::setString(RegRoot::ClassesRoot, k + "\\MiscStatus", "", "0");
    ok = ok && Registry::setString(RegRoot::ClassesRoot, k + "\\MiscStatus\\1", "", std::to_string(kMiscStatus));
    ok = ok && Registry::setString(RegRoot::ClassesRoot, k + "\\Version", "", pindral::dispatch::kTypeLibVersion);
    for (const Category& category : kCategories)
        ok = ok && Registry::createKey(RegRoot::ClassesRoot, k + "\\Implemented Categories\\" + category.id);
    return ok;
}

bool writeInterfaceKey(const char* iid, const char* name)
{
    const std::string k = interfaceKey(iid);
    return Registry::setString(RegRoot::ClassesRoot, k, "", name) &&
           Registry::setString(RegRoot::ClassesRoot, k + "\\TypeLib", "", pindral::CPindric::kTypeLibId) &&
           Registry::setString(RegRoot::ClassesRoot, k + "\\TypeLib", "Version", pindral::dispatch::kTypeLibVersion);
}

// Every interface key the module writes: `_Pindric`, its aliases, `__Pindric`.
std::vector<std::pair<const char*, const char*>> interfaceKeys()
{
    std::vector<std::pair<const char*, const char*>> keys;
    keys.emplace_back(pindral::CPindric::kDispatchIid, pindral::dispatch::kDispatchInterface);
    for (const char* alias : pindral::dispatch::kDispatchAliasIids)
        keys.emplace_back(alias, pindral::dispatch::kDispatchInterface);
    keys.emplace_back(pindral::CPindric::kEventsIid, pindral::dispatch::kEventInterface);
    return keys;
}

HResult registerServer()
{
    const std::optional<std::filesystem::path> path = com::modulePathOf(&moduleAnchor);
    if (!path)
        return com::fail(com::SELFREG_E_CLASS, QStringLiteral("Cannot find the path of the navigation control module"));

    const com::ClassInfo& control = allClasses().front();
    HResult hr = com::registerClass(control, *path);
    if (com::FAILED(hr))
        return hr;
    for (const Category& category : kCategories) {
        if (!Registry::setString(RegRoot::ClassesRoot, std::string("Component Categories\\") + category.id, "409",
                                 category.description))
            return com::fail(com::SELFREG_E_CLASS, QStringLiteral("Cannot register the component category %1%2")
                                                       .arg(QString::fromLatin1(category.id), registryReason()));
    }
    if (!writeControlKeys(control))
        return com::fail(com::SELFREG_E_CLASS,
                         QStringLiteral("Cannot register the navigation control class%1").arg(registryReason()));
    for (const auto& [iid, name] : interfaceKeys()) {
        if (!writeInterfaceKey(iid, name))
            return com::fail(com::SELFREG_E_CLASS, QStringLiteral("Cannot register the interface %1%2")
                                                       .arg(QString::fromLatin1(iid), registryReason()));
    }
    return com::S_OK;
}

HResult unregisterServer()
{
    const HResult hr = com::unregisterClass(allClasses().front());
    if (com::FAILED(hr))
        return hr;
    // Interface keys that are already gone are no failure; the component categories stay
    // for other controls.
    for (const auto& key : interfaceKeys()) {
        const std::string k = interfaceKey(key.first);
        if (Registry::keyExists(RegRoot::ClassesRoot, k) && !Registry::deleteKey(RegRoot::ClassesRoot, k))
            return com::fail(com::SELFREG_E_CLASS, QStringLiteral("Cannot remove the interface %1%2")
                                                       .arg(QString::fromLatin1(key.first), registryReason()));
    }
    com::clearErrorInfo();
    return com::S_OK;
}

} // namespace

LUCIVUE_COM_EXPORT com::HResult DllRegisterServer()
{
    try {
        com::clearErrorInfo();
        return registerServer();
    } catch (...) {
        return com::detail::currentExceptionResult();
    }
}

LUCIVUE_COM_EXPORT com::HResult DllUnregisterServer()
{
    try {
        com::clearErrorInfo();
        return unregisterServer();
    } catch (...) {
        return com::detail::currentExceptionResult();
    }
}

LUCIVUE_COM_EXPORT com::HResult DllCanUnloadNow()
{
    // Every navigation control holds two viewports, so live viewports mean live controls.
    return handedOut.load() == 0 && CViewportCtrl::liveControlCount() == 0 ? com::S_OK : com::S_FALSE;
}

LUCIVUE_COM_EXPORT com::HResult LucivueCreateInstance(const char* clsid, com::IDispatchable** out)
{
    const HResult hr = com::detail::createFromClasses(allClasses(), clsid, out);
    if (com::SUCCEEDED(hr))
        ++handedOut;
    return hr;
}

LUCIVUE_COM_EXPORT uint32_t LucivueGetErrorInfo(char* buffer, uint32_t size)
{
    return com::detail::copyErrorInfo(buffer, size);
}
