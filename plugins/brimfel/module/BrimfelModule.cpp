// The fluorescence plug-in module: the shared exports drive one CAlgorithm.
#include "plugins/brimfel/CAlgorithm.h"
#include "plugins/sdk/ZeltPluginFactory.h"

cZeltAlgorithm2* zeltCreateAlgorithm()
{
    return new brimfel::CAlgorithm();
}
