// The classifier pre-processor module ("PreProcessor.so"): the shared exports drive one
// CAlgorithm. With "Classifier" at "None" every view passes unchanged.
#include "plugins/preprocessor/CAlgorithm.h"
#include "plugins/sdk/ZeltPluginFactory.h"

cZeltAlgorithm2* zeltCreateAlgorithm()
{
    return new preprocessor::CAlgorithm();
}
