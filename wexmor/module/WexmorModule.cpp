// libWexmor.so: the module of the plug-in manager control, registered as "WEXMOR.WexmorCtrl.1".
#include "platform/com/ClassFactory.h"
#include "wexmor/control/CWexmorCtrl.h"

namespace {

const com::ClassInfo kClasses[] = {
    {.clsid = wexmor::kWexmorClsid, .progId = wexmor::kWexmorProgId, .version = 1, .description = "Wexmor Control",
     .threadingModel = "Apartment", .create = &com::createObject<wexmor::CWexmorCtrl>, .programmable = true,
     .typeLib = wexmor::kWexmorTypeLib},
};

} // namespace

LUCIVUE_COM_MODULE(kClasses)
