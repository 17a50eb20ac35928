// The pre-processor module the host loads beside every algorithm plug-in ("PreProcessor.so").
// This one declares itself a pre-processor and leaves every view as it is: the program runs
// algorithms that ask for no pre-processing, and a classifier pre-processor installed under
// the same name takes its place.
#include "plugins/sdk/ZeltPluginFactory.h"
#include "plugins/sdk/cZeltAlgorithm2.h"

namespace {

class PassThroughPreProcessor : public cZeltAlgorithm2 {
public:
    PassThroughPreProcessor()
    {
        SetDllName("PreProcessor.so");
        SetTitle("Pass-Through Pre-Processor");
        SetDescription("Hands every view to the algorithm unchanged");
        SetVersion("1.0");
        SetIsPreProcessor(1);
    }
};

} // namespace

cZeltAlgorithm2* zeltCreateAlgorithm()
{
    return new PassThroughPreProcessor();
}
