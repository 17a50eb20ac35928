// The brightfield plug-in module: the shared exports drive one CAlgorithm.
#include "plugins/brimcot/CAlgorithm.h"
#include "plugins/sdk/ZeltPluginFactory.h"

cZeltAlgorithm2* zeltCreateAlgorithm()
{
    return new CAlgorithm();
}
