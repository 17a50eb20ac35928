// libVistrel.so: the in-process module of the live video control `ControllerVideo`.
#include "platform/com/ClassFactory.h"
#include "scanner/vistrel/control/CControllerVideo.h"

namespace {

// One row for the module's one class. Its ids and type library come from constants in the
// control's namespace, so they are changed there, while create makes the CControllerVideo behind
// the ProgID.
const com::ClassInfo kClasses[] = {
    {.clsid = vistrel::kControllerVideoClsid, .progId = vistrel::kControllerVideoProgId, .version = 1,
     .description = "ControllerVideo Class", .threadingModel = "Apartment",
     .create = &com::createObject<vistrel::CControllerVideo>, .programmable = true,
     .typeLib = vistrel::kVistrelTypeLib, .control = true, .insertable = true, .toolboxBitmap = 101,
     .miscStatus = "0", .miscStatusContent = "131473"},
};

} // namespace

LUCIVUE_COM_MODULE(kClasses)
