/*
 * Describes the algorithm and its three inputs to the host, and moves the host's parameter values
 * into dyeRequest_, which dye matching, the pixel pass and the reports read later. FillTitleInfo
 * reads the parameters first because the result titles contain the dye's name. The view analysis
 * fills planes and totals, and the post-run cleanup drops them.
 */
#include "plugins/brimfel/CAlgorithm.h"

#include <vector>

namespace {

const char* const kOverlapDescription =
    "Size of the overlap region for each view. This should be atleast as big as the average object size";
const char* const kZoomDescription =
    "Zoom level to be used. Higher zoom results in faster algorithm rum but less accurate results.";

// Both ends of the intensity window are fractions of full scale, so they share the range 0 to 1; a
// step of 0.05 divides it into 20 parts.
void defineThreshold(cZeltParameter& p, const char* name, const char* description, int required, double value)
{
    p.setName(name);
    p.setDescription(description);
    p.setRequired(required);
    p.setType(eDouble);
    p.setValue(value);
    p.setStep(0.05);
    p.setMin(0.0);
    p.setMax(1.0);
}

} // namespace

brimfel::CAlgorithm::CAlgorithm()
{
    SetDllName("Brimfel.dll");
    SetTitle("Halmet FL v1");
    SetDescription("Quantifies Fluorescence Stains");
    SetVersion("1.0");
    SetParameterCount(kParameterCount);
    SetMultiChannelInterfaceSupported(1);
}

// The planes go with the object too: a module unloaded without a post-run cleanup leaks nothing.
brimfel::CAlgorithm::~CAlgorithm() = default;

int brimfel::CAlgorithm::GetAlgorithmParameterInfo(cZeltParameter* parameter, int index)
{
    // The range check leaves index 2 as the only one that reaches the default case below, so a
    // fourth parameter needs its own case as well as a larger kParameterCount.
    if (!parameter || index < 0 || index >= kParameterCount)
        return -1;
    cZeltParameter& p = *parameter;
    switch (index) {
    case 0:
        p.setName("Dye");
        p.setDescription("Name of Dye to analyze");
        p.setRequired(required_);
        p.setType(eString);
        p.setValue("DAPI");
        break;
    case 1:
        defineThreshold(p, "Dye Min Intensity Threshold", "Dye Minimum Intensity Threshold", required_, 0.2);
        break;
    default:
        defineThreshold(p, "Dye Max Intensity Threshold", "Dye Maximum Intensity Threshold", required_, 1.0);
        break;
    }
    return 0;
}

int brimfel::CAlgorithm::GetViewParameterInfo(cZeltParameter* parameter, int index)
{
    if (!parameter)
        return 0;
    cZeltParameter& p = *parameter;
    // Cases 0, 1, 4 and 5 set only a value or the visibility, so the name and type already in the
    // parameter stay as they are. Other indices change nothing and still return 0.
    switch (index) {
    case 0: // View Width
    case 1: // View Height
        p.setVisible(0);
        break;
    case 2:
        p.setName("Overlap Size");
        p.setDescription(kOverlapDescription);
        p.setRequired(required_);
        p.setType(eInteger);
        p.setValue(int32_t{0});
        p.setReadOnly(1);
        p.setVisible(0);
        break;
    case 3:
        p.setName("Image Zoom");
        p.setDescription(kZoomDescription);
        p.setRequired(required_);
        p.setType(eDouble);
        p.setValue(1.0);
        p.setMin(0.0);
        p.setMax(1.0);
        p.setStep(0.1);
        break;
    case 4: // Markup Compression Type: the first entry
        p.setValue(int32_t{0});
        p.setVisible(0);
        break;
    case 5: // Compression Quality
        p.setValue(int32_t{30});
        p.setVisible(0);
        break;
    default:
        break;
    }
    return 0;
}

int brimfel::CAlgorithm::InitAlgoParameters()
{
    cZeltParameter* dye = GetParameterByName("Dye");
    if (!dye)
        return 0;
    // The name is read in full, whatever its length: asked for its length first.
    char* none = nullptr;
    // A negative length skips the read, and a nonzero result from the second call skips the
    // assignment; in both cases the dye name keeps its earlier value.
    const int length = dye->getValue(&none);
    if (length >= 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
        char* buffer = text.data();
        if (dye->getValue(&buffer) == 0)
            dyeRequest_.dyeNames[0] = text.data();
    }
    // A threshold parameter that is not found leaves its fraction as it was.
    if (cZeltParameter* low = GetParameterByName("Dye Min Intensity Threshold"))
        low->getValue(&dyeRequest_.thresholds[0].minFraction);
    if (cZeltParameter* high = GetParameterByName("Dye Max Intensity Threshold"))
        high->getValue(&dyeRequest_.thresholds[0].maxFraction);
    // One dye means one dye class, so the reports can take everything from class 0.
    dyeRequest_.dyeCount = 1;
    dyeRequest_.mode = 0;
    return 1;
}

int brimfel::CAlgorithm::FillTitleInfo(cZeltInfo* info)
{
    if (!info)
        return 1;
    InitAlgoParameters();
    // This is a reference into the request, so the fallback name also becomes the dye that
    // matchDyes looks for and the reports print.
    std::string& dye = dyeRequest_.dyeNames[0];
    if (dye.empty())
        dye = "DAPI";
    // The order is that of the attributes in ReportResults: analysed area, dye area, intensity.
    info->addResultTitle("Total Analysis Area (mm^2)");
    info->addResultTitle(("Total Area of " + dye + " (mm^2)").c_str());
    info->addResultTitle((dye + " Mean Intensity").c_str());
    return 1;
}

void brimfel::CAlgorithm::OnPostRunCleanup()
{
    // The run total is reset here as well as after the summary, so a run that ends without one
    // does not add its counts to the next.
    runStatistics_.reset();
    ReleaseChannelPlanes();
    dyeDisplayColors_.clear();
    // The base has dropped its table of region slots; the totals in them go here.
    regionStatistics_.clear();
}
