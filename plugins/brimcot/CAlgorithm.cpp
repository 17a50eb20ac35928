/*
 * Turns the views of a run into positivity counts per region and for the whole run, and hands them
 * to the host as named text attributes. The constructor and the info methods describe the
 * algorithm and its parameters, and InitAlgoParameters copies the host's values into thresholds_.
 * AnalyzeView then counts a view, adds its sums to the region's accumulator and to summary_, and
 * sends either one when the position asks for it. ReportResults and ReportParameters format such
 * an accumulator, taking the pixel area from the last view that had a buffer. OnPostRunCleanup
 * drops what a run leaves behind.
 */
#include "plugins/brimcot/CAlgorithm.h"

#include <string>

#include "plugins/brimcot/BrimcotNumberText.h"
#include "zeltobjects/records/ZeltRecordText.h"

namespace {

// Numbers are held as double for both types; define() narrows them to int32_t for an integer
// parameter.
struct ParameterDefinition {
    const char* name;
    const char* description;
    int type;
    double value, min, max, step;
};

// The position of a row is the index the host asks for, and its name is the key InitAlgoParameters
// looks up. Both spellings must agree to the last space, as in "Iwp(Low) = Ip (High)", or the
// threshold would not be read.
constexpr ParameterDefinition kParameters[CAlgorithm::kParameterCount] = {
    {"Hue Value", "0<=Hue<=1, BROWN=0.1, BLUE = 0.66", eDouble, 0.1, 0, 1, 0.01},
    {"Hue Width", "0<=Hue Width<=1,  0=>Narrow, 1=>Wide Band", eDouble, 0.5, 0, 1, 0.01},
    {"Color Saturation Threshold",
     "Pixels with ((R+G+B) - 3*min(R,G,B))/(R+G+B) less than this value will be ignored", eDouble, 0.04, 0, 1, 0.01},
    {"Iwp(High)", "Intensity Threshold (Upper Limit) of WEAK Positive Pixels", eInteger, 220, 0, 255, 1},
    {"Iwp(Low) = Ip (High)", "Intensity Threshold (Lower Limit) of WEAK Positive Pixels", eInteger, 175, 0, 255, 1},
    {"Ip(Low) = Isp(High)", "Intensity Threshold (Lower Limit) of MEDIUM Positive Pixels", eInteger, 100, 0, 255, 1},
    {"Isp (Low)", "Intensity Threshold (Lower Limit) of STRONG Positive Pixels", eInteger, 0, 0, 255, 1},
    {"Inp(High)", "Intensity Threshold of Negative Pixels (-1 defaults to Iwp(High)", eInteger, -1, -1, 255, 1},
};

// Replacement definitions for view parameters 2 and 3, in that order.
constexpr ParameterDefinition kViewChanges[] = {
    {"Overlap Size",
     "Size of the overlap region for each view. This should be atleast as big as the average object size",
     eInteger, 0, 0, 300, 10},
    {"Image Zoom",
     "Zoom level to be used. Higher zoom results in faster algorithm rum but less accurate results.",
     eDouble, 1, 0, 1, 0.1},
};

// Runs parallel to the values array in addMeasurements: a name moved here without its value would
// label the wrong number. FillTitleInfo also relies on the area standing at index 12.
constexpr const char* kResultNames[14] = {
    "Nwp = Number of Weak Positive",
    "Np  = Number of Positive",
    "Nsp = Number of Strong Positive",
    "Iwp = Total Intensity of Weak Positive",
    "Ip  = Total Intensity of Positive",
    "Isp = Total Intensity of Strong Positive",
    "Iavg = (Iwp+Ip+Isp)/(Nwp+Np+Nsp)",
    "Nsr  =  Nsp/(Nwp+Np+Nsp)",
    "Iwavg= (Iwp+Ip)/(Nwp+Np)",
    "Nn = Number of Negative",
    "In = Total Intensity of Negative",
    "NTotal = Total Number (Positive+Negative)",
    "ATotal = Total Area  (millimeter-squared)",
    "Positivity = NPositive/NTotal",
};

void define(cZeltParameter& p, const ParameterDefinition& d)
{
    p.setName(d.name);
    p.setDescription(d.description);
    p.setType(d.type);
    if (d.type == eDouble) {
        p.setValue(d.value);
        p.setMin(d.min);
        p.setMax(d.max);
        p.setStep(d.step);
    } else {
        p.setValue(static_cast<int32_t>(d.value));
        p.setMin(static_cast<int32_t>(d.min));
        p.setMax(static_cast<int32_t>(d.max));
        p.setStep(static_cast<int32_t>(d.step));
    }
    p.setRequired(1);
}

// A ratio whose denominator is 0 (nothing positive counted) reads 0 rather than a NaN text.
double ratio(double numerator, double denominator)
{
    return denominator == 0.0 ? 0.0 : numerator / denominator;
}

std::string counted(double value) { return brimcotNumberText(value, 24); }
std::string ratioText(double value) { return brimcotNumberText(value, 6); }

} // namespace

CAlgorithm::CAlgorithm()
{
    SetDllName("Brimcot.dll");
    SetTitle("Halmet 2004-08-11");
    SetDescription("Counts Positive Pixels into Three Intensity Bins");
    SetVersion("8.100");
    SetParameterCount(kParameterCount);
}

// Announces 13 of the 14 result names; the area, index 12, gets no title although addMeasurements
// does report it.
int CAlgorithm::FillTitleInfo(cZeltInfo* info)
{
    if (!info)
        return 1;
    for (int i = 0; i < 14; ++i) {
        if (i != 12)
            info->addResultTitle(kResultNames[i]);
    }
    return 1;
}

int CAlgorithm::GetAlgorithmParameterInfo(cZeltParameter* parameter, int index)
{
    if (!parameter || index < 0 || index >= kParameterCount)
        return -1;
    define(*parameter, kParameters[index]);
    return 0;
}

// Index 2 takes row 0 (overlap) and index 3 row 1 (zoom). Other indexes leave the parameter as it
// came, and the answer is 0 either way.
int CAlgorithm::GetViewParameterInfo(cZeltParameter* parameter, int index)
{
    if (parameter && (index == 2 || index == 3))
        define(*parameter, kViewChanges[index - 2]);
    return 0;
}

int CAlgorithm::InitAlgoParameters()
{
    // A parameter that is not found leaves its field alone, so the field keeps its default or the
    // value of an earlier call.
    auto readDouble = [&](const char* name, double& field) {
        if (cZeltParameter* p = GetParameterByName(name))
            p->getValue(&field);
    };
    auto readInt = [&](const char* name, int32_t& field) {
        if (cZeltParameter* p = GetParameterByName(name))
            p->getValue(&field);
    };
    readDouble("Hue Value", thresholds_.hueValue);
    readDouble("Hue Width", thresholds_.hueWidth);
    readDouble("Color Saturation Threshold", thresholds_.saturationThreshold);
    readInt("Iwp(High)", thresholds_.iwpHigh);
    readInt("Iwp(Low) = Ip (High)", thresholds_.iwpLow);
    // Neighbouring bins share one bound, so the upper limit is copied after the lower limit above
    // it has been read. With 175 and 100 entered, medium spans 100 to 175 and strong ends at 100.
    thresholds_.ipHigh = thresholds_.iwpLow;
    readInt("Ip(Low) = Isp(High)", thresholds_.ipLow);
    thresholds_.ispHigh = thresholds_.ipLow;
    readInt("Isp (Low)", thresholds_.ispLow);
    readInt("Inp(High)", thresholds_.inpHigh);
    // The counter's class table holds decisions made with the old thresholds, so it must not
    // outlive them. AnalyzeView makes a new one when needed.
    counter_.reset();
    return 1;
}

// Counting comes before reporting, so a view that closes a region or the run is included in the
// result it triggers. A call without a buffer skips the counting and can still report.
int CAlgorithm::AnalyzeView(ViewRecord* view, ViewPosRecord* position)
{
    if (!view || !position)
        return -1;
    if (view->ViewBufferPointer) {
        // Square microns to square millimetres: 0.5 microns per pixel gives 0.25 / 1000 / 1000 =
        // 0.00000025. A negative MPP gives -1, which makes the reported area the negated pixel
        // total.
        pixelArea_ = view->MPP < 0 ? -1.0 : view->MPP * view->MPP / 1000 / 1000;
        const int64_t width = view->P2x - view->P1x;
        const int64_t height = view->P2y - view->P1y;
        regionAccumulator sums;
        // An empty or inverted rectangle is not counted; its zero sums still pass through the
        // steps below, so the region and the summary exist afterwards.
        if (width > 0 && height > 0) {
            // Made at the first view with pixels and kept for the following ones, so colours
            // already decided are not decided again.
            if (!counter_)
                counter_ = std::make_unique<BrimcotParallelCounter>();
            counter_->countAndPaint(view->ViewBufferPointer, width * height, thresholds_, sums);
        }
        // Brings counts and intensity sums to full resolution before they are added up: at zoom
        // 0.5 the divisor is 0.25, so 100 counted pixels become 400.
        sums.scale(view->Zoom * view->Zoom);
        // A view outside every region (negative index) counts for the summary only: the host
        // keeps no region data for it, so none is made.
        if (position->CurrentRoaIndex >= 0) {
            // RegionData carries the accumulator from view to view, null until the region's first
            // one. openRegions_ owns the object through a unique_ptr, so the raw pointer stays
            // valid when the vector grows.
            auto* region = static_cast<regionAccumulator*>(position->RegionData);
            if (!region) {
                region = openRegions_.emplace_back(std::make_unique<regionAccumulator>()).get();
                position->RegionData = region;
            }
            region->add(sums);
        }
        if (!summary_)
            summary_ = std::make_unique<regionAccumulator>();
        summary_->add(sums);
    }
    if (position->ReportRegionResult) {
        auto* region = static_cast<regionAccumulator*>(position->RegionData);
        SendAccumulatedResult(nullptr, 0, 0, region, eREGION);
        // Cleared after sending and before the erase frees the object, so the position is not left
        // with a dangling pointer. A null region matches no entry.
        position->RegionData = nullptr;
        std::erase_if(openRegions_, [region](const auto& open) { return open.get() == region; });
    }
    if (position->ReportSummaryResult) {
        SendAccumulatedResult(nullptr, 0, 0, summary_.get(), eSUMMARY);
        // The next counted view starts a new summary from zero.
        summary_.reset();
    }
    return 0;
}

// Frees the sums of regions that never reported, so a RegionData pointer still held for one of
// them is invalid from here on. Thresholds and pixel area stay.
void CAlgorithm::OnPostRunCleanup()
{
    summary_.reset();
    openRegions_.clear();
    counter_.reset();
}

void CAlgorithm::addMeasurements(cZeltResult& result, const regionAccumulator& s) const
{
    // For 50 weak, 30 medium, 20 strong and 100 negative pixels, positive is 100 and total 200, so
    // Nsr reads 0.2 and Positivity 0.5.
    const double positive = s.Nwp + s.Np + s.Nsp;
    const double total = s.Nwp + s.Np + s.Nsp + s.Nn;
    const std::string values[14] = {
        counted(s.Nwp),
        counted(s.Np),
        counted(s.Nsp),
        counted(s.Iwp),
        counted(s.Ip),
        counted(s.Isp),
        ratioText(ratio(s.Iwp + s.Ip + s.Isp, positive)),
        ratioText(ratio(s.Nsp, positive)),
        ratioText(ratio(s.Iwp + s.Ip, s.Nwp + s.Np)),
        counted(s.Nn),
        counted(s.In),
        counted(total),
        counted(total * pixelArea_),
        ratioText(ratio(positive, total)),
    };
    for (int i = 0; i < 14; ++i)
        result.addAttribute(kResultNames[i], values[i].c_str());
}

// The data must point to a regionAccumulator, as the cast cannot check it. Without data nothing is
// added, and the return value is still 1.
int CAlgorithm::ReportResults(cZeltResult* result, void* data)
{
    if (!result || !data)
        return 1;
    addMeasurements(*result, *static_cast<const regionAccumulator*>(data));
    SetAddCurrentROA(result);
    return 1;
}

// kind 0: integer, 1: double with 6 digits, 2: value text.
void CAlgorithm::addHostParameter(cZeltResult& result, const char* name, int kind)
{
    std::string text;
    // A parameter the host does not define (the classifier ones without the full
    // pre-processor) reads as empty.
    if (cZeltParameter* p = GetParameterByName(name)) {
        if (kind == 0) {
            int32_t v = 0;
            p->getValue(&v);
            text = zelt::intText(v);
        } else if (kind == 1) {
            double v = 0;
            p->getValue(&v);
            text = ratioText(v);
        } else {
            p->valueToString(text);
        }
    }
    result.addAttribute(name, text.c_str());
}

int CAlgorithm::ReportParameters(cZeltResult* result, void* data)
{
    if (!result || !data)
        return 1;
    result->addAttribute("Algorithm", title_.c_str());
    result->addAttribute("Version", version_.c_str());
    addMeasurements(*result, *static_cast<const regionAccumulator*>(data));
    result->addAttribute("*** Algorithm Inputs ***", "*** Algorithm Inputs ***");
    addHostParameter(*result, "View Width", 0);
    addHostParameter(*result, "View Height", 0);
    addHostParameter(*result, "Overlap Size", 0);
    addHostParameter(*result, "Image Zoom", 1);
    addHostParameter(*result, "Classifier", 2);
    addHostParameter(*result, "Class List", 2);
    addHostParameter(*result, "Classifier Neighborhood", 1);
    result->addAttribute("Pixel Area (millimeter-squared)", ratioText(pixelArea_).c_str());
    // These come from the working copy used for counting, not from a fresh host lookup. The shared
    // bounds therefore appear twice, and a negative limit of -1 is printed as -1.
    const BrimcotThresholds& t = thresholds_;
    result->addAttribute("Hue Value (Center)", ratioText(t.hueValue).c_str());
    result->addAttribute("Hue Width", ratioText(t.hueWidth).c_str());
    result->addAttribute("Color Saturation Threshold", ratioText(t.saturationThreshold).c_str());
    const std::pair<const char*, int32_t> limits[] = {
        {"Intensity Threshold WEAK (Upper Limit)", t.iwpHigh},
        {"Intensity Threshold WEAK (Lower Limit)", t.iwpLow},
        {"Intensity Threshold MEDIUM (Upper Limit)", t.ipHigh},
        {"Intensity Threshold MEDIUM (Lower Limit)", t.ipLow},
        {"Intensity Threshold STRONG (Upper Limit)", t.ispHigh},
        {"Intensity Threshold STRONG (Lower Limit)", t.ispLow},
        {"Intensity Threshold Negative Pixels", t.inpHigh},
    };
    for (const auto& [name, value] : limits)
        result->addAttribute(name, zelt::intText(value).c_str());
    return 1;
}
