// libOstrel.so: the in-process module of the view-synchronisation object `Tandrel`.
#include "ostrel/tandrel/CTandrel.h"
#include "platform/com/ClassFactory.h"

namespace {

const com::ClassInfo kClasses[] = {
    {.clsid = ostrel::kTandrelClsid, .progId = ostrel::kTandrelProgId, .version = 1, .description = "Tandrel Class",
     .threadingModel = "Apartment", .create = &com::createObject<ostrel::CTandrel>, .programmable = true,
     .typeLib = ostrel::kOstrelTypeLib},
};

} // namespace

LUCIVUE_COM_MODULE(kClasses)
