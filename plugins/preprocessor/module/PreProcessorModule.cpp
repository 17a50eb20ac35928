// The classifier pre-processor module ("PreProcessor.so"): the shared exports drive one
// CAlgorithm. With "Classifier" at "None" every view passes unchanged.
#include "plugins/preprocessor/CAlgorithm.h"
#include "plugins/sdk/ZeltPluginFactory.h"
#include "zeltobjects/abi/zelt_plugin_abi.h"

cZeltAlgorithm2* zeltCreateAlgorithm()
{
    return new preprocessor::CAlgorithm();
}

// The filter answers a failed creation with the plug-in contract's own code, as every other
// export does while the module has no filter, not with an HRESULT among plug-in codes.
int zeltCreateFailureCode()
{
    return ZELT_E_NOT_LOADED;
}
