// The viewport module: the viewport control class, its property page and the fifteen classes of
// the annotation object model, registered in the registry layer and created by CLSID or ProgID
// through the COM layer's exports.
//
// Exports (C linkage, the only visible symbols of the module; no exception crosses them):
//   DllRegisterServer, DllUnregisterServer   registration of all seventeen classes
//   DllCanUnloadNow                          S_OK while the module has handed out nothing
//   DllGetClassObject                        the class object of a class
//   LucivueCreateInstance, LucivueGetErrorInfo  creation by CLSID and its error text
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QApplication>
#include <QThread>

#include "platform/Registry.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ClassObject.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/Registration.h"
#include "viewport/annotations/AnnotationClasses.h"
#include "viewport/annotations/AnnotationTypes.h"
#include "viewport/control/CViewportCtrl.h"
#include "viewport/control/CViewportPropPage.h"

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
// The content aspect's status bits, written in decimal: 0x30191.
constexpr const char* kMiscStatus = "197009";
constexpr int kToolboxBitmap = 1;
// Category descriptions are kept to the length the category manager accepts.
constexpr size_t kMaxCategoryDescription = 127;

// Objects handed out by this module; once one has been, the module stays (its code may still
// run in them, and the creation layer never unloads modules anyway).
std::atomic<int64_t> handedOut{0};

// A control or page is a widget: it needs the application object and its thread.
HResult checkWidgetThread(const char* what)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return com::fail(com::E_UNEXPECTED, QStringLiteral("The %1 needs a running QApplication").arg(what));
    if (QThread::currentThread() != app->thread())
        return com::fail(com::E_UNEXPECTED,
                         QStringLiteral("The %1 can only be created on the application's thread").arg(what));
    return com::S_OK;
}

HResult createControl(com::DispatchPtr& out)
{
    const HResult hr = checkWidgetThread("viewport control");
    if (com::FAILED(hr))
        return hr;
    out = com::DispatchPtr(new CViewportCtrl());
    return com::S_OK;
}

HResult createPropPage(com::DispatchPtr& out)
{
    const HResult hr = checkWidgetThread("viewport property page");
    if (com::FAILED(hr))
        return hr;
    out = com::DispatchPtr(new CViewportPropPage());
    return com::S_OK;
}

HResult notCreatableYet(com::DispatchPtr&)
{
    return com::fail(com::CLASS_E_CLASSNOTAVAILABLE,
                     QStringLiteral("This annotation class cannot be created by this module yet"));
}

// The control has its versioned ProgID only, and so does its property page, which is registered
// under its name.
const com::ClassInfo kControlClass{.clsid = CViewportCtrl::kClassId, .progId = CViewportCtrl::kProgId, .version = 1,
                                   .description = CViewportCtrl::kUserTypeName, .threadingModel = "Apartment",
                                   .create = &createControl, .versionIndependent = false, .curVer = false,
                                   .programmable = false, .typeLib = CViewportCtrl::kTypeLibId, .control = true,
                                   .toolboxBitmap = kToolboxBitmap, .miscStatus = "0",
                                   .miscStatusContent = kMiscStatus, .controlVersion = "1.0"};
const com::ClassInfo kPropPageClass{.clsid = CViewportPropPage::kClassId, .progId = CViewportPropPage::kProgId,
                                    .version = 1, .description = CViewportPropPage::kName,
                                    .threadingModel = "Apartment", .create = &createPropPage,
                                    .versionIndependent = false, .curVer = false};

// The class objects of the control and its page, made when the module is loaded.
com::ClassObject controlClassObject{kControlClass};
com::ClassObject propPageClassObject{kPropPageClass};
com::ClassObject* const kFrameworkClassObjects[] = {&controlClassObject, &propPageClassObject};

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
    c.programmable = !link;
    c.curVer = !link;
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
        std::vector<com::ClassInfo> list{kControlClass, kPropPageClass};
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

    const com::ClassInfo& control = controlClassObject.info();
    HResult hr = com::registerClass(control, *path);
    if (com::SUCCEEDED(hr))
        hr = com::registerClass(propPageClassObject.info(), *path);
    if (com::FAILED(hr))
        return hr;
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

// The categories a class is registered in, as its "Implemented Categories" subkeys.
std::vector<std::string> categoryMemberships(const char* clsid)
{
    return Registry::subKeys(RegRoot::ClassesRoot, clsidKey(clsid) + "\\Implemented Categories");
}

// Removes a framework class's registration but keeps its category memberships: the categories
// stay registered for other controls, and so does this control's place in them.
HResult unregisterKeepingCategories(const com::ClassInfo& cls)
{
    const std::vector<std::string> memberships = categoryMemberships(cls.clsid);
    const HResult hr = com::unregisterClass(cls);
    for (const std::string& category : memberships) {
        if (!Registry::createKey(RegRoot::ClassesRoot, clsidKey(cls.clsid) + "\\Implemented Categories\\" + category))
            return com::fail(com::SELFREG_E_CLASS, QStringLiteral("Cannot keep class %1 in category %2%3")
                                                       .arg(QString::fromLatin1(cls.clsid),
                                                            QString::fromStdString(category), registryReason()));
    }
    return hr;
}

HResult unregisterServer()
{
    for (const com::ClassObject* object : kFrameworkClassObjects) {
        const HResult hr = unregisterKeepingCategories(object->info());
        if (com::FAILED(hr))
            return hr;
    }
    // The annotation classes go until one cannot; that is not reported.
    for (const com::ClassInfo& cls : annotationClassList())
        if (com::FAILED(com::unregisterClass(cls)))
            break;
    com::clearErrorInfo();
    return com::S_OK;
}

// The annotation classes' class objects: each is made on its first request and kept for the
// later ones.
std::mutex annotationObjectsLock;
std::vector<std::unique_ptr<com::ClassObject>> annotationObjects;

HResult annotationClassObject(const char* clsid, com::ClassObject** out)
{
    const std::lock_guard<std::mutex> lock(annotationObjectsLock);
    for (const std::unique_ptr<com::ClassObject>& object : annotationObjects)
        if (sameClsid(object->info().clsid, clsid)) {
            *out = object.get();
            return com::S_OK;
        }
    for (const com::ClassInfo& cls : annotationClassList())
        if (sameClsid(cls.clsid, clsid)) {
            annotationObjects.push_back(std::make_unique<com::ClassObject>(cls));
            *out = annotationObjects.back().get();
            return com::S_OK;
        }
    return com::fail(com::CLASS_E_CLASSNOTAVAILABLE,
                     QStringLiteral("The viewport module has no class %1").arg(QString::fromUtf8(clsid)));
}

bool noClassObjectLocks()
{
    if (!com::detail::noLocks(kFrameworkClassObjects))
        return false;
    const std::lock_guard<std::mutex> lock(annotationObjectsLock);
    for (const std::unique_ptr<com::ClassObject>& object : annotationObjects)
        if (object->lockCount() > 0)
            return false;
    return true;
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
    return handedOut.load() == 0 && CViewportCtrl::liveControlCount() == 0 && noClassObjectLocks() ? com::S_OK
                                                                                                   : com::S_FALSE;
}

LUCIVUE_COM_EXPORT com::HResult DllGetClassObject(const char* clsid, com::ClassObject** out)
{
    try {
        // The control and its page first, as the control framework serves them.
        HResult hr = com::detail::classObjectFrom(kFrameworkClassObjects, clsid, out);
        if (hr == com::CLASS_E_CLASSNOTAVAILABLE && out && clsid) {
            com::clearErrorInfo();
            hr = annotationClassObject(clsid, out);
        }
        // What a class object makes is not counted here: once one has gone out, the module stays.
        if (com::SUCCEEDED(hr))
            ++handedOut;
        return hr;
    } catch (...) {
        return com::detail::currentExceptionResult();
    }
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
