// libDrovane.so: the in-process module of the scanner controller control and its result objects.
#include "platform/com/ClassFactory.h"
#include "scanner/drovane/control/CController.h"
#include "scanner/drovane/control/CUserRoles.h"
#include "scanner/drovane/control/ResultObjects.h"
#include "scanner/drovane/control/StateObjects.h"

namespace {

const com::ClassInfo kClasses[] = {
    {.clsid = drovane::kControllerClsid, .progId = drovane::kControllerProgId, .version = 1,
     .description = "Controller Class", .threadingModel = "Apartment",
     .create = &com::createObject<drovane::CController>, .programmable = true, .typeLib = drovane::kDrovaneTypeLib,
     .control = true, .toolboxBitmap = 102,
     // Set client site first, invisible at run time, activate when visible, inside-out,
     // cannot link inside, recompose on resize.
     .miscStatus = "0", .miscStatusContent = "132497", .controlVersion = "1.0"},
    {.clsid = drovane::kCUserRolesClsid, .progId = drovane::kCUserRolesProgId, .version = 1,
     .description = "CUserRoles Class", .threadingModel = "Apartment",
     .create = &com::createObject<drovane::CCUserRoles>, .programmable = true, .typeLib = drovane::kDrovaneTypeLib},
#define DROVANE_RESULT_CLASS(name)                                                                         \
    {.clsid = drovane::k##name##Clsid, .progId = "Drovane." #name, .version = 1, .description = #name " Class", \
     .threadingModel = "Apartment", .create = &com::createObject<drovane::C##name>, .programmable = true,    \
     .typeLib = drovane::kDrovaneTypeLib}
    DROVANE_RESULT_CLASS(AreaCameraModes),
    DROVANE_RESULT_CLASS(GetMacroCameraImage),
    DROVANE_RESULT_CLASS(CaptureZStack),
    DROVANE_RESULT_CLASS(Autoscan),
    DROVANE_RESULT_CLASS(MacroFocus),
    DROVANE_RESULT_CLASS(QuickSnap),
    DROVANE_RESULT_CLASS(FocusPoints),
    DROVANE_RESULT_CLASS(SlideImage),
    DROVANE_RESULT_CLASS(ControllerState),
    DROVANE_RESULT_CLASS(SlideStatus),
    DROVANE_RESULT_CLASS(ControllerCapabilities),
#undef DROVANE_RESULT_CLASS
};

} // namespace

LUCIVUE_COM_MODULE(kClasses)
