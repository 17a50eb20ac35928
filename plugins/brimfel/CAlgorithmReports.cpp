// The fluorescence results: per region the analysed area, the dye's positive area and its
// mean intensity; for the run the same figures followed by the run's inputs.
#include "plugins/brimfel/CAlgorithm.h"

#include <cmath>

#include "plugins/brimfel/BrimfelValueText.h"
#include "plugins/brimfel/DyeColours.h"
#include "zeltobjects/records/ZeltRecordText.h"

namespace {

// The dye's mean intensity over its positive pixels as a fraction of the sample range; a
// region without positive pixels (no mean at all) reads 0 rather than a NaN text.
double meanIntensity(const cDyeStatistics& s)
{
    // The guards cover statistics without classes or records and both divisors. For example, an
    // intensity sum of 12800 over 100 pixels with 256 bins gives 128 / 256 = 0.5.
    if (s.classes.empty() || s.classes[0].empty())
        return 0.0;
    const DyeRecord& record = s.classes[0][0];
    if (record.pixelCount == 0.0 || s.binCount == 0)
        return 0.0;
    return record.intensitySum / record.pixelCount / s.binCount;
}

enum HostValue { kValueText, kAsText, kIntegerText };

} // namespace

int brimfel::CAlgorithm::ReportResults(cZeltResult* result, void* data)
{
    // The untyped pointer must be a cDyeStatistics: AnalyzeMultiChannelView passes the region's or
    // the run's total. That total is null when no view had data, and then no attribute is added.
    if (!result || !data)
        return 1;
    const auto& s = *static_cast<const cDyeStatistics*>(data);
    const std::string& dye = dyeRequest_.dyeNames[0];
    // Areas are pixel counts times the pixel area of the view analysed last, at its zoom. With 0.5
    // microns per pixel and zoom 0.5 a pixel covers 0.000001 mm^2, so 1000000 pixels read "1.".
    result->addAttribute("Analysis Area (mm^2)", brimfelValueText(s.analysedPixels * viewPixelAreaMm2_).c_str());
    result->addAttribute((dye + " Area (mm^2)").c_str(),
                         brimfelValueText(s.dyePositivePixels[0] * viewPixelAreaMm2_).c_str());
    result->addAttribute((dye + " Intensity").c_str(), brimfelValueText(meanIntensity(s)).c_str());
    SetAddCurrentROA(result);
    return 1;
}

// A parameter the host does not hold reads as an empty value.
void brimfel::CAlgorithm::addHostParameter(cZeltResult& result, const char* name, int kind)
{
    std::string text;
    if (cZeltParameter* p = GetParameterByName(name)) {
        if (kind == kAsText) {
            p->valueToString(text);
        } else {
            double value = 0.0;
            p->getValue(&value);
            // Converting a NaN, an infinity or a number outside 32 bits to an integer is undefined
            // in C++, so these become 0 first. Other values lose their fraction toward zero: 3.9
            // gives 3 and -3.9 gives -3.
            text = kind == kValueText ? brimfelValueText(value)
                                      : zelt::intText(static_cast<int32_t>(std::isfinite(value) && std::fabs(value) < 2147483647.0
                                                                               ? std::trunc(value)
                                                                               : 0.0));
        }
    }
    result.addAttribute(name, text.c_str());
}

int brimfel::CAlgorithm::ReportParameters(cZeltResult* result, void* data)
{
    if (!result || !data)
        return 1;
    const auto& s = *static_cast<const cDyeStatistics*>(data);
    // Entry 0 belongs to the first dye alone, and the list is empty until a view has been
    // analysed. The swap turns 0xFF8000 into 0x0080FF for addAttribute2.
    const int32_t colour = SwapRedBlue(dyeDisplayColors_.empty() ? 0 : dyeDisplayColors_[0]);
    const std::string& dye = dyeRequest_.dyeNames[0];
    result->addAttribute("Total Analysis Area (mm^2)", brimfelValueText(viewPixelAreaMm2_ * s.analysedPixels).c_str());
    result->addAttribute2(("Total Area of " + dye + " (mm^2)").c_str(),
                          brimfelValueText(viewPixelAreaMm2_ * s.dyePositivePixels[0]).c_str(), colour);
    std::vector<int32_t> members;
    // GetCombination leaves the list untouched for a class outside its table, so an empty list
    // stands for the first dye. The slot check below keeps the index inside dyeNames.
    s.combinations.GetCombination(0, members);
    const int member = members.empty() ? 0 : members[0];
    const std::string& memberName =
        member >= 0 && member < DyeSettings::kNameSlots ? dyeRequest_.dyeNames[member] : dye;
    result->addAttribute2((memberName + " Mean Intensity").c_str(), brimfelValueText(meanIntensity(s)).c_str(), colour);
    result->addAttribute("*** Algorithm Inputs ***", "*** Algorithm Inputs ***");
    result->addAttribute("Algorithm", title_.c_str());
    result->addAttribute("Version", version_.c_str());
    addHostParameter(*result, "Image Zoom", kValueText);
    addHostParameter(*result, "Classifier", kAsText);
    addHostParameter(*result, "Class List", kAsText);
    addHostParameter(*result, "Classifier Neighborhood", kIntegerText);
    // The inputs are reported as the fractions that were requested, not as the sample levels that
    // DyeThreshold also holds.
    const DyeThreshold& window = dyeRequest_.thresholds[0];
    result->addAttribute2("Dye", dye.c_str(), colour);
    result->addAttribute2("Dye Min Intensity Threshold", brimfelValueText(window.minFraction).c_str(), colour);
    result->addAttribute2("Dye Max Intensity Threshold", brimfelValueText(window.maxFraction).c_str(), colour);
    return 1;
}
