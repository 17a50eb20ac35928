// The viewport module: the viewport control class and the fifteen classes of the annotation
// object model, registered in the registry layer and created by CLSID or ProgID through the
// COM layer's exports.
//
// Exports (C linkage, the only visible symbols of the module; no exception crosses them):
//   DllRegisterServer, DllUnregisterServer   registration of all sixteen classes
//   DllCanUnloadNow                          S_OK while the module has handed out nothing
//   LucivueCreateInstance, LucivueGetErrorInfo  creation by CLSID and its error text
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QApplication>
#include <QThread>

#include "platform/Registry.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/Registration.h"
#include "viewport/annotations/AnnotationClasses.h"
#include "viewport/annotations/AnnotationTypes.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

using com::HResult;
using platform::RegRoot;
using platform::Registry;

const char moduleAnchor = 0;

// Component categories the control implements, with their English descriptions.
struct Category {
    const char* id;
    const char* description;
};
constexpr Category kCategories[] = {
    {"{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "Controls that are safely scriptable"},
    {"{7DD95802-9882-11CF-9FA9-00AA006C42C4}", "Controls safely initializable from persistent data"},
};
constexpr uint32_t kMiscStatus = 0x30191;
// Category descriptions are kept to the length the category manager accepts.
constexpr size_t kMaxCategoryDescription = 127;

// Objects handed out by this module; once one has been, the module stays (its code may still
// run in them, and the creation layer never unloads modules anyway).
std::atomic<int64_t> handedOut{0};

HResult createControl(com::DispatchPtr& out)
{
    // A control is a widget: it needs the application object and its thread.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return com::fail(com::E_UNEXPECTED, QStringLiteral("The viewport control needs a running QApplication"));
    if (QThread::currentThread() != app->thread())
        return com::fail(com::E_UNEXPECTED,
                         QStringLiteral("The viewport control can only be created on the application's thread"));
    out = com::DispatchPtr(new CViewportCtrl());
    return com::S_OK;
}

HResult notCreatableYet(com::DispatchPtr&)
{
    return com::fail(com::CLASS_E_CLASSNOTAVAILABLE,
                     QStringLiteral("This annotation class cannot be created by this module yet"));
}

com::ClassInfo controlClass()
{
    com::ClassInfo c;
    c.clsid = CViewportCtrl::kClassId;
    c.progId = CViewportCtrl::kProgId;
    c.version = 1;
    c.description = CViewportCtrl::kUserTypeName;
    c.threadingModel = "Apartment";
    c.create = &createControl;
    // A control class has its versioned ProgID only.
    c.versionIndependent = false;
    c.curVer = false;
    c.programmable = false;
    c.typeLib = CViewportCtrl::kTypeLibId;
    return c;
}

// Every annotation class the module registers, in the order of its registration scripts.
constexpr const annotations::ClassIdentity* kAnnotationIdentities[] = {
    &annotations::kAttributeClass,        &annotations::kAttributesClass,     &annotations::kAnnotationsClass,
    &annotations::kAnnotationClass,       &annotations::kRegionsClass,        &annotations::kRegionClass,
    &annotations::kAttributeHeadersClass, &annotations::kAttributeHeaderClass, &annotations::kAnnotationLinkClass,
    &annotations::kAnnotationLinksClass,  &annotations::kPlotsClass,          &annotations::kPlotClass,
    &annotations::kPlotAxisClass,         &annotations::kPlotDataSeriesClass, &annotations::kPlotAxisDataClass,
};

bool sameClsid(const char* a, const char* b)
{
    return a && b && strcasecmp(a, b) == 0;
}

// A class the annotation model does not make yet is still registered, so its ProgID
// resolves; creating it fails with CLASS_E_CLASSNOTAVAILABLE.
com::ClassInfo placeholder(const annotations::ClassIdentity& id)
{
    // Never freed: the registration data lives as long as the module.
    static std::deque<std::string>* descriptions = new std::deque<std::string>();
    descriptions->push_back(std::string(id.coclass) + " Class");
    com::ClassInfo c;
    c.clsid = id.clsid;
    c.progId = id.progId;
    c.description = descriptions->back().c_str();
    const bool link = &id == &annotations::kAnnotationLinkClass || &id == &annotations::kAnnotationLinksClass;
    c.threadingModel = link ? "both" : "Apartment";
    c.create = &notCreatableYet;
    c.programmable = true;
    c.typeLib = link ? nullptr : annotations::kTypeLibId;
    return c;
}

// The annotation classes: those the model makes, then placeholders for the others.
const std::vector<com::ClassInfo>& annotationClassList()
{
    static const std::vector<com::ClassInfo> classes = [] {
        std::vector<com::ClassInfo> list;
        const std::span<const com::ClassInfo> made = annotations::annotationClasses();
        for (const annotations::ClassIdentity* id : kAnnotationIdentities) {
            const auto it = std::find_if(made.begin(), made.end(),
                                         [id](const com::ClassInfo& c) { return sameClsid(c.clsid, id->clsid); });
            if (it != made.end())
                list.push_back(*it);
        }
        for (const annotations::ClassIdentity* id : kAnnotationIdentities) {
            const bool present = std::any_of(list.begin(), list.end(),
                                             [id](const com::ClassInfo& c) { return sameClsid(c.clsid, id->clsid); });
            if (!present)
                list.push_back(placeholder(*id));
        }
        return list;
    }();
    return classes;
}

const std::vector<com::ClassInfo>& allClasses()
{
    static const std::vector<com::ClassInfo> classes = [] {
        std::vector<com::ClassInfo> list{controlClass()};
        const auto& ann = annotationClassList();
        list.insert(list.end(), ann.begin(), ann.end());
        return list;
    }();
    return classes;
}

std::string clsidKey(const char* clsid)
{
    return std::string("CLSID\\") + clsid;
}

// The keys that mark the control class as a control, beyond what every class gets.
bool writeControlKeys(const com::ClassInfo& control)
{
    const std::string k = clsidKey(control.clsid);
    bool ok = Registry::createKey(RegRoot::ClassesRoot, k + "\\Control");
    ok = ok && Registry::setString(RegRoot::ClassesRoot, k + "\\MiscStatus", "", "0");
    ok = ok && Registry::setString(RegRoot::ClassesRoot, k + "\\MiscStatus\\1", "", std::to_string(kMiscStatus));
    ok = ok && Registry::setString(RegRoot::ClassesRoot, k + "\\Version", "", "1.0");
    return ok;
}

QString registryReason()
{
    const std::string why = Registry::lastErrorText();
    return why.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(why);
}

HResult registerCategory(const Category& category)
{
    std::string description = category.description;
    if (description.size() > kMaxCategoryDescription)
        description.resize(kMaxCategoryDescription);
    // English (language 1033, hexadecimal 409).
    if (!Registry::setString(RegRoot::ClassesRoot, std::string("Component Categories\\") + category.id, "409",
                             description))
        return com::fail(com::SELFREG_E_CLASS, QStringLiteral("Cannot register the component category %1%2")
                                                   .arg(QString::fromLatin1(category.id), registryReason()));
    return com::S_OK;
}

HResult registerClassInCategory(const char* clsid, const Category& category)
{
    if (!Registry::createKey(RegRoot::ClassesRoot, clsidKey(clsid) + "\\Implemented Categories\\" + category.id))
        return com::fail(com::E_FAIL, QStringLiteral("Cannot register class %1 in category %2%3")
                                          .arg(QString::fromLatin1(clsid), QString::fromLatin1(category.id),
                                               registryReason()));
    return com::S_OK;
}

HResult registerServer()
{
    const std::optional<std::filesystem::path> path = com::modulePathOf(&moduleAnchor);
    if (!path)
        return com::fail(com::SELFREG_E_CLASS, QStringLiteral("Cannot find the path of the viewport module"));

    const com::ClassInfo& control = allClasses().front();
    HResult hr = com::registerClass(control, *path);
    if (com::FAILED(hr))
        return hr;
    if (!writeControlKeys(control))
        return com::fail(com::SELFREG_E_CLASS,
                         QStringLiteral("Cannot register the viewport control class%1").arg(registryReason()));
    for (const Category& category : kCategories) {
        hr = registerCategory(category);
        if (com::FAILED(hr))
            return hr;
    }
    for (const Category& category : kCategories) {
        hr = registerClassInCategory(control.clsid, category);
        if (com::FAILED(hr))
            return hr;
    }
    return com::registerClasses(annotationClassList(), *path);
}

HResult unregisterServer()
{
    HResult hr = com::unregisterClass(allClasses().front());
    if (com::FAILED(hr))
        return hr;
    // The annotation classes go until one cannot; that is not reported, and the component
    // categories stay for other controls.
    for (const com::ClassInfo& cls : annotationClassList())
        if (com::FAILED(com::unregisterClass(cls)))
            break;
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
