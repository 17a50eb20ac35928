// libWexmor.so: the module of the plug-in manager control, registered as "WEXMOR.WexmorCtrl.1",
// and of its property page "WEXMOR.WexmorPropPage.1".
#include <atomic>

#include <QApplication>
#include <QThread>

#include "platform/com/ClassFactory.h"
#include "platform/com/ClassObject.h"
#include "wexmor/control/CWexmorCtrl.h"
#include "wexmor/control/CWexmorPropPage.h"

namespace {

using com::HResult;

// The control's content aspect status: recompose on resize, can't link inside, inside out,
// activate when visible, set client site first (0x20191).
constexpr const char* kMiscStatus = "131473";

// Objects made by this module; once one has gone out, the module stays.
std::atomic<int64_t> handedOut{0};

// The control and its page are widgets: they need the application object and its thread.
template <class T>
HResult createWidget(com::DispatchPtr& out)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return com::fail(com::E_UNEXPECTED,
                         QStringLiteral("The plug-in manager's objects are made on a running QApplication's thread"));
    out = com::DispatchPtr(new T());
    ++handedOut;
    return com::S_OK;
}

const com::ClassInfo kClasses[] = {
    {.clsid = wexmor::kWexmorClsid, .progId = wexmor::kWexmorProgId, .version = 1,
     .description = wexmor::CWexmorCtrl::kName, .threadingModel = "Apartment",
     .create = &createWidget<wexmor::CWexmorCtrl>, .programmable = true, .typeLib = wexmor::kWexmorTypeLib,
     .control = true, .miscStatus = "0", .miscStatusContent = kMiscStatus, .controlVersion = "1.0"},
    {.clsid = wexmor::kWexmorPropPageClsid, .progId = wexmor::kWexmorPropPageProgId, .version = 1,
     .description = wexmor::CWexmorPropPage::kName, .threadingModel = "Apartment",
     .create = &createWidget<wexmor::CWexmorPropPage>, .versionIndependent = false, .curVer = false},
};

// The class objects of the control and its page, made when the module is loaded.
com::ClassObject controlClassObject{kClasses[0]};
com::ClassObject propPageClassObject{kClasses[1]};
com::ClassObject* const kClassObjects[] = {&controlClassObject, &propPageClassObject};

const char moduleAnchor = 0;

} // namespace

LUCIVUE_COM_EXPORT com::HResult DllRegisterServer()
{
    return com::detail::registerModule(kClasses, &moduleAnchor);
}

LUCIVUE_COM_EXPORT com::HResult DllUnregisterServer()
{
    return com::detail::unregisterModule(kClasses);
}

LUCIVUE_COM_EXPORT com::HResult DllGetClassObject(const char* clsid, com::ClassObject** out)
{
    const HResult hr = com::detail::classObjectFrom(kClassObjects, clsid, out);
    if (com::SUCCEEDED(hr))
        ++handedOut;
    return hr;
}

LUCIVUE_COM_EXPORT com::HResult DllCanUnloadNow()
{
    return handedOut.load() == 0 && com::detail::noLocks(kClassObjects) ? com::S_OK : com::S_FALSE;
}

LUCIVUE_COM_EXPORT com::HResult LucivueCreateInstance(const char* clsid, com::IDispatchable** out)
{
    return com::detail::createFromClasses(kClasses, clsid, out);
}

LUCIVUE_COM_EXPORT uint32_t LucivueGetErrorInfo(char* buffer, uint32_t size)
{
    return com::detail::copyErrorInfo(buffer, size);
}
