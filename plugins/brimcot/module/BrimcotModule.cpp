// The brightfield plug-in module: the shared exports drive one CAlgorithm.
#include "plugins/brimcot/CAlgorithm.h"
#include "plugins/sdk/ZeltPluginFactory.h"
#include "zeltobjects/abi/zelt_plugin_abi.h"

cZeltAlgorithm2* zeltCreateAlgorithm()
{
    return new CAlgorithm();
}

// The algorithm plug-ins answer a failed creation with the general failure code.
int zeltCreateFailureCode()
{
    return ZELT_E_FAIL;
}
