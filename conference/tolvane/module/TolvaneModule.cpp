// libTolvane.so: the in-process module of the conference client control `Orlc`.
#include "conference/tolvane/control/COrlc.h"
#include "platform/com/ClassFactory.h"

namespace {

const com::ClassInfo kClasses[] = {
    {.clsid = tolvane::kOrlcClsid, .progId = tolvane::kOrlcProgId, .version = 1, .description = "Orlc Class",
     .threadingModel = "Apartment", .create = &com::createObject<tolvane::COrlc>, .programmable = true,
     .typeLib = tolvane::kTolvaneTypeLib, .control = true, .insertable = true, .toolboxBitmap = 102,
     // Recompose on resize, cannot link inside, inside-out, activate when visible, set client
     // site first.
     .miscStatus = "0", .miscStatusContent = "131473"},
};

} // namespace

LUCIVUE_COM_MODULE(kClasses)
