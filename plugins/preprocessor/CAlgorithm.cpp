#include "plugins/preprocessor/CAlgorithm.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "classifier/fenwar/Msg.h"
#include "classifier/fenwar/NeverDestroyed.h"
#include "classifier/tamsk/Solution.h"
#include "classifier/tamsk/TrainingData.h"
#include "platform/Text.h"
#include "plugins/preprocessor/CClassList.h"
#include "plugins/preprocessor/FilterRunState.h"
#include "plugins/preprocessor/ReadStoredSolution.h"

namespace {

// Texts longer than this from the host are refused rather than allocated.
constexpr unsigned kLongestName = 64u * 1024u;
constexpr unsigned kLongestDefinition = 256u * 1024u * 1024u;
// The top of the range offered for "Classifier Neighborhood", in microns.
constexpr double kLargestUsualNeighbourhood = 500.0;
constexpr const char* kClassListDescription = "Pick the classes to retain for further processing";
// The host log's level for the classifier's trace lines.
constexpr int kDebugLevel = 4;

bool sameIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

std::string valueOf(cZeltParameter* parameter)
{
    std::string text;
    if (parameter)
        parameter->valueToString(text);
    return text;
}

} // namespace

namespace preprocessor {

namespace {

// The classifier library's messages, a line at a time, to the host's log of the newest filter:
// errors as errors, everything else at debug level. From the first filter on it is the
// library's handler until the module is unloaded, so that what the library writes while no
// filter exists (the last run's solution freed after Terminate or when the module goes) is
// dropped rather than written to standard error, where no host reads it.
class ClassifierLog : public Fenwar::Msg::Handler {
public:
    // Never destroyed: the module's static run state, and a filter the host never terminated,
    // may still write from their destructors. Held in static storage, and holding no memory
    // while no filter exists, so the module leaves nothing of it behind when it is unloaded.
    static ClassifierLog& instance()
    {
        static Fenwar::NeverDestroyed<ClassifierLog> log;
        static const bool installed = [] {
            Fenwar::Msg::setGlobalHandler(&log.get());
            return true;
        }();
        (void)installed;
        return log.get();
    }

    void attach(const CAlgorithm* filter)
    {
        std::lock_guard<std::mutex> hold(lock_);
        filters_.push_back(filter);
    }
    void detach(const CAlgorithm* filter)
    {
        std::lock_guard<std::mutex> hold(lock_);
        filters_.erase(std::remove(filters_.begin(), filters_.end(), filter), filters_.end());
        if (filters_.empty()) {
            std::vector<const CAlgorithm*>().swap(filters_);
            std::string().swap(pending_);
        }
    }

    void output(uint32_t kind, const std::string& text) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (filters_.empty())
            return;
        pending_ += text;
        size_t end;
        while ((end = pending_.find('\n')) != std::string::npos) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty())
                filters_.back()->LogText(kind <= 4 ? ZELT_SEVERITY_ERROR : ZELT_SEVERITY_INFO,
                                         kind <= 4 ? 2 : kDebugLevel, line.c_str());
        }
    }

private:
    friend class Fenwar::NeverDestroyed<ClassifierLog>;
    ClassifierLog() = default;

    std::mutex lock_;
    std::vector<const CAlgorithm*> filters_;
    std::string pending_;
};

} // namespace

CAlgorithm::CAlgorithm()
{
    SetDllName("PreProcessor.dll");
    SetTitle("Zelt Pre processor algorithm");
    SetDescription("Implements Sorvik Pro as PreProcessor Filter to Remove Unwanted Classes");
    SetVersion("1.001");
    SetParameterCount(2);
    SetIsPreProcessor(1);
    ClassifierLog::instance().attach(this);
}

CAlgorithm::~CAlgorithm()
{
    ClassifierLog::instance().detach(this);
}

int CAlgorithm::GetViewParameterInfo(cZeltParameter* parameter, int index)
{
    return SetParameterDefault(parameter, index);
}

int CAlgorithm::GetAlgorithmParameterInfo(cZeltParameter* parameter, int index)
{
    return GetParameterDefinition(parameter, index);
}

int CAlgorithm::SetParameterDefault(cZeltParameter* parameter, int)
{
    if (!parameter)
        return 0;
    if (sameIgnoringCase(parameter->getName(), "Overlap"))
        parameter->setValue(int32_t{0});
    else if (sameIgnoringCase(parameter->getName(), "Zoom"))
        parameter->setValue(1.0);
    return 0;
}

int CAlgorithm::GetParameterDefinition(cZeltParameter* parameter, int index)
{
    if (!parameter || (index != 0 && index != 1))
        return ZELT_E_NO_PARAMETER;
    if (index == 0) {
        parameter->setName("Classifier");
        parameter->setDescription("Choose from the list of Classifiers available in Quorvel");
        parameter->setRequired(1);
        parameter->setType(eDynamicList);
        parameter->setHasDependents(1);
        parameter->addString("None");
        parameter->setValue("None");
        std::string name;
        std::string definition;
        // An entry too long to read is left out (its reason logged); the host's others still follow.
        for (int i = 0;; ++i) {
            const int answer = GetClassifierEntry(i, name, definition);
            if (answer == kTextTooLong)
                continue;
            if (answer != 0)
                break;
            parameter->addString(name.c_str());
        }
        return 0;
    }
    parameter->setName("Class List");
    parameter->setDescription(kClassListDescription);
    parameter->setRequired(1);
    parameter->setType(eMultiSelList);
    parameter->setValue("");
    return 0;
}

int CAlgorithm::OnParameterChanged(cZeltParameter* changed)
{
    if (!changed || !changed->getHasDependents() || std::string(changed->getName()) != "Classifier")
        return 0;
    cZeltParameter* classList = GetParameterByName("Class List");
    if (classList) {
        for (int i = classList->getStringCount() - 1; i >= 0; --i)
            classList->removeString(static_cast<unsigned>(i));
        classList->setValue("");
        classList->setDescription(kClassListDescription);
    }
    const std::string name = valueOf(changed);
    if (cZeltParameter* neighbourhood = GetParameterByName("Classifier Neighborhood"))
        neighbourhood->setValue(0.0);
    if (name == "None")
        return 0;
    if (cZeltParameter* neighbourhood = GetParameterByName("Classifier Neighborhood"))
        neighbourhood->setValue(25.0);
    return offerClassifier(name, classList);
}

int CAlgorithm::refuseClassifier(int code, const std::string& why, cZeltParameter* classList)
{
    LogText(ZELT_SEVERITY_ERROR, 2, why.c_str());
    if (classList)
        classList->setDescription(why.c_str());
    return SetError(code, why.c_str());
}

int CAlgorithm::offerClassifier(const std::string& name, cZeltParameter* classList)
{
    std::string definition;
    GetClassifierDefinition(name.c_str(), definition);
    // Restored once for the class list and the padding: a stored text may take long to read.
    std::unique_ptr<Tamsk::Solution> solution;
    std::string why;
    const int code = ReadStoredSolution(definition, solution, why);
    if (code != 0)
        return refuseClassifier(code, "PreProcessor: classifier '" + name + "' cannot be read: " + why, classList);
    CClassList list;
    list.SetName(name.c_str());
    if (list.LoadFromSolution(*solution) != 0)
        return refuseClassifier(ZELT_E_NO_CLASSIFIER, "PreProcessor: classifier '" + name + "' cannot be read",
                                classList);
    const int n = list.GetCount();
    if (n - 1 > kHighestKeepableClassId)
        return refuseClassifier(ZELT_E_NO_CLASSIFIER,
                                "PreProcessor: classifier '" + name + "' has more than 246 classes and cannot be used",
                                classList);
    const double padding = GetSolutionPadding(*solution, &why);
    if (!why.empty())
        return refuseClassifier(ZELT_E_NO_CLASSIFIER, "PreProcessor: classifier '" + name + "' cannot be used: " + why,
                                classList);
    if (classList) {
        for (int i = n - 1; i >= 0; --i) {
            std::string item;
            if (list.GetItem(i, item) == 0)
                classList->addString(item.c_str());
        }
        classList->setValue(list.GetText() ? list.GetText() : "");
    }
    // With the host's image known, the margin follows the views it will read; "pixel-size"
    // alone says nothing of them when it is 0.
    const double viewPixelSize = hostViewPixelSize();
    const double microns =
        viewPixelSize > 0.0 ? NeighbourhoodForViews(*solution, viewPixelSize) : neighbourhoodFor(padding);
    if (cZeltParameter* neighbourhood = GetParameterByName("Classifier Neighborhood")) {
        neighbourhood->setValue(microns);
        neighbourhood->setMin(0.0);
        // Coarse views may need more than the usual 500 microns: the range holds the value, so
        // that the host's editors keep it.
        neighbourhood->setMax(std::max(kLargestUsualNeighbourhood, microns));
        neighbourhood->setStep(1.0);
    }
    return 0;
}

double CAlgorithm::neighbourhoodFor(double padding)
{
    if (!std::isfinite(padding))
        return 200.0;
    const double v = std::trunc(padding + 0.5) + 1.0;
    return v >= 200.0 ? 200.0 : v;
}

bool CAlgorithm::Resamples(double viewPixelSize, double pixelSize)
{
    const double ratio = viewPixelSize / pixelSize;
    return std::isfinite(viewPixelSize) && viewPixelSize > 0.0 && std::isfinite(pixelSize) && pixelSize > 0.0 &&
           std::isfinite(ratio) && (ratio < 0.95 || ratio > 1.05);
}

namespace {

// The context the filter gives around each view, in the solution's pixels: the features' reach
// through all stages, one more for the pixel itself, where a stored claim beyond any real
// feature's is bounded like an apply's strip margin. In 64 bits: a measure that stopped at the
// 32-bit limit must not wrap.
int64_t solutionReach(Tamsk::Solution& solution)
{
    const int32_t reach = std::min(solution.contextMargin(), Tamsk::TrainingData::kMaxContextMargin);
    return int64_t{std::max(solution.requiredPadding(), reach)} + 1;
}

// What the features' values at a view's pixels depend on, in the solution's pixels.
int64_t fullReach(Tamsk::Solution& solution)
{
    return int64_t{solution.contextMargin()} + 1;
}

// `reach` solution pixels in pixels of views of `viewPixelSize` microns, from `reach` to `most`.
int64_t inViewPixels(int64_t reach, Tamsk::Solution& solution, double viewPixelSize, int64_t most)
{
    reach = std::min(reach, most);
    const double pixelSize = solution.getOptions().getDouble("pixel-size", 0.0);
    if (!CAlgorithm::Resamples(viewPixelSize, pixelSize))
        return reach;
    // Resampled views hold ratio working pixels per view pixel, cut toward zero, and a shrunk
    // one is smoothed over a window of 1 / ratio; never less than the unresampled margin, in
    // case the host's views carry no pixel size and are classified as they come.
    const double ratio = viewPixelSize / pixelSize;
    const double smoothing = ratio < 1.0 ? std::trunc(1.0 / ratio + 0.5) : 0.0;
    const double pixels = std::ceil(double(reach) / ratio) + smoothing + 1.0;
    return int64_t(std::clamp(pixels, double(reach), double(most)));
}

// Far beyond any view, and still far from the 64-bit limit.
constexpr int64_t kUnboundedPixels = int64_t{1} << 53;

} // namespace

static_assert(CAlgorithm::kLargestContextPixels >= Tamsk::TrainingData::kMaxContextMargin + 1);

int32_t CAlgorithm::ContextPixels(Tamsk::Solution& solution, double viewPixelSize)
{
    return int32_t(inViewPixels(solutionReach(solution), solution, viewPixelSize, kLargestContextPixels));
}

int64_t CAlgorithm::NeededContextPixels(Tamsk::Solution& solution, double viewPixelSize)
{
    return inViewPixels(fullReach(solution), solution, viewPixelSize, kUnboundedPixels);
}

double CAlgorithm::NeighbourhoodForViews(Tamsk::Solution& solution, double viewPixelSize)
{
    // The padding rule's whole microns for the margin the views need, with no ceiling in
    // microns: coarse views need as many pixels as fine ones.
    const double pixels = double(ContextPixels(solution, viewPixelSize));
    return std::trunc(pixels * viewPixelSize + 0.5) + 1.0;
}

double CAlgorithm::hostViewPixelSize()
{
    // The host answers "MPP" with the pixel size it converts "Classifier Neighborhood" with.
    double zoom = 0.0;
    double mpp = 0.0;
    if (const auto parameter = ReadParameterByName("Image Zoom"))
        parameter->getValue(&zoom);
    if (const auto parameter = ReadParameterByName("MPP"))
        parameter->getValue(&mpp);
    if (zoom == 0.0)
        zoom = 1.0;
    const double size = mpp / zoom;
    return std::isfinite(size) && size > 0.0 && mpp > 0.0 && zoom > 0.0 ? size : 0.0;
}

void CAlgorithm::widenNeighbourhoodForRun(Tamsk::Solution& solution)
{
    const double viewPixelSize = hostViewPixelSize();
    if (viewPixelSize <= 0.0)
        return;
    double needed = 0.0;
    try {
        needed = NeighbourhoodForViews(solution, viewPixelSize);
    } catch (const std::exception&) {
        return; // the run's views report the solution's fault
    }
    // Only the neighbourhood goes back to the host.
    emptyParameterCache();
    cZeltParameter* neighbourhood = GetParameterByName("Classifier Neighborhood");
    double current = 0.0;
    if (!neighbourhood || neighbourhood->getValue(&current) != 0 || current >= needed) {
        emptyParameterCache();
        return;
    }
    // The range offered grows with it, so that the value stays one the host's editors accept.
    double largest = 0.0;
    if (neighbourhood->isMaxSet() && neighbourhood->getMax(&largest) == 0 && largest < needed)
        neighbourhood->setMax(needed);
    neighbourhood->setValue(needed);
    sendParameterList();
    emptyParameterCache();
}

int CAlgorithm::InitAlgoParameters()
{
    std::string name = valueOf(GetParameterByName("Classifier"));
    if (name.empty())
        name = "None";
    const std::string classList = valueOf(GetParameterByName("Class List"));
    if (name == "None") {
        filterRunState().set(FilterRun::make(name, classList, ""));
        return 1;
    }
    std::string definition;
    const int answer = GetClassifierDefinition(name.c_str(), definition);
    if (answer == kTextTooLong)
        filterRunState().set(FilterRun::failed(
            name, classList, "PreProcessor: the classifier '" + name + "' is longer than the filter reads"));
    else if (answer != 0)
        filterRunState().set(FilterRun::failed(
            name, classList,
            "PreProcessor: the host no longer lists the classifier '" + name + "' (" + std::to_string(answer) + ")"));
    else
        filterRunState().set(FilterRun::make(name, classList, definition));
    // The host reads "Classifier Neighborhood" again once the run's plug-ins are ready: the
    // views it is about to cut get the margin the solution needs at their own pixel size.
    const std::shared_ptr<FilterRun> run = filterRunState().current();
    if (run->status == 0 && run->solution)
        widenNeighbourhoodForRun(*run->solution);
    return 1;
}

int CAlgorithm::AnalyzeView(ViewRecord* view, ViewPosRecord*)
{
    std::string message;
    const int answer = PreProcessBuffer(view, message);
    if (answer != 0 && !message.empty()) {
        LogText(ZELT_SEVERITY_ERROR, 2, message.c_str());
        SetError(answer, message.c_str());
    }
    return answer;
}

int CAlgorithm::PreProcessBuffer(ViewRecord* view, std::string& message)
{
    if (!view)
        return ZELT_E_MISSING_EXPORT;
    const double viewPixelSize = view->MPP / view->Zoom;
    // The corners and the border come from the host's view text: sums in 64 bits, so that no
    // size wraps into a plausible one.
    const int64_t width = int64_t{view->P2x} - view->P1x;
    const int64_t height = int64_t{view->P2y} - view->P1y;
    const std::shared_ptr<FilterRun> run = filterRunState().current();
    if (run->classifierName == "None")
        return 0;
    if (!view->ViewBufferPointer || run->classListText.empty())
        return 0;
    // A view without pixels has nothing to classify; negative sizes are a host's fault.
    if (width == 0 || height == 0)
        return 0;
    if (width < 0 || height < 0) {
        message = "PreProcessor: the view of " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels: its corners are out of order";
        return ZELT_E_ANALYSIS_FAILED;
    }
    const uint8_t* target = view->ViewBufferPointer;
    int64_t padWidth = width;
    int64_t padHeight = height;
    if (view->NeighborhoodViewBufferPointer) {
        target = view->NeighborhoodViewBufferPointer;
        padWidth = width + 2 * int64_t{view->NeighborhoodSizePixels};
        padHeight = height + 2 * int64_t{view->NeighborhoodSizePixels};
    }
    constexpr int64_t kLargestSide = std::numeric_limits<int32_t>::max();
    if (width > kLargestSide || height > kLargestSide || padWidth < width || padHeight < height ||
        padWidth > kLargestSide || padHeight > kLargestSide) {
        message = "PreProcessor: the view of " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels with a neighbourhood of " + std::to_string(view->NeighborhoodSizePixels) +
                  " pixels cannot be classified";
        return ZELT_E_ANALYSIS_FAILED;
    }
    if (!FitsToClassify(padWidth, padHeight, message))
        return ZELT_E_ANALYSIS_FAILED;
    // A host that gives no mask still gets its removed pixels painted white.
    std::vector<uint8_t> ownMask;
    uint8_t* mask = view->MaskBufferPointer;
    if (!mask) {
        ownMask.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        mask = ownMask.data();
    }
    // The host that tells the image's size at the view's zoom (in the corners' grid) has its
    // image's edges mirrored as an apply mirrors them, not classified from its fill.
    ImageExtent extent;
    if (view->ImageWidth > 0 && view->ImageHeight > 0) {
        const int64_t originX = int64_t{view->P1x} - (padWidth - width) / 2;
        const int64_t originY = int64_t{view->P1y} - (padHeight - height) / 2;
        extent.left = -originX;
        extent.top = -originY;
        extent.right = int64_t{view->ImageWidth} - originX;
        extent.bottom = int64_t{view->ImageHeight} - originY;
    }
    return ApplySolutionToBuffer(view->ViewBufferPointer, mask, 2, 10, int32_t(width), int32_t(height), target,
                                 int32_t(padWidth), int32_t(padHeight), viewPixelSize, *run, message, extent);
}

bool CAlgorithm::FitsToClassify(int64_t padWidth, int64_t padHeight, std::string& message)
{
    if (double(padWidth) * double(padHeight) <= double(kLargestViewPixels))
        return true;
    message = "PreProcessor: the view of " + std::to_string(padWidth) + " x " + std::to_string(padHeight) +
              " pixels is too large to classify";
    return false;
}

int CAlgorithm::refuseLongText(unsigned nameSize, unsigned definitionSize) const
{
    const std::string why =
        nameSize > kLongestName
            ? "PreProcessor: the host's classifier name of " + std::to_string(nameSize) +
                  " characters is longer than the " + std::to_string(kLongestName) + " the filter reads"
            : "PreProcessor: the host's classifier definition of " + std::to_string(definitionSize) +
                  " characters is longer than the " + std::to_string(kLongestDefinition) + " the filter reads";
    LogText(ZELT_SEVERITY_ERROR, 2, why.c_str());
    return kTextTooLong;
}

int CAlgorithm::GetClassifierEntry(int index, std::string& name, std::string& definition) const
{
    if (!classifierFunction_)
        return ZELT_E_MISSING_EXPORT;
    unsigned nameSize = 0;
    unsigned definitionSize = 0;
    int answer = classifierFunction_(classifierObject_, index, nullptr, &nameSize, nullptr, &definitionSize);
    if (answer != 0)
        return answer;
    if (nameSize > kLongestName || definitionSize > kLongestDefinition)
        return refuseLongText(nameSize, definitionSize);
    std::vector<char> nameBuffer(static_cast<size_t>(nameSize) + 1, '\0');
    std::vector<char> definitionBuffer(static_cast<size_t>(definitionSize) + 1, '\0');
    answer = classifierFunction_(classifierObject_, index, nameBuffer.data(), &nameSize, definitionBuffer.data(),
                                 &definitionSize);
    if (answer != 0)
        return answer;
    nameBuffer.back() = '\0';
    definitionBuffer.back() = '\0';
    name = nameBuffer.data();
    definition = definitionBuffer.data();
    return 0;
}

int CAlgorithm::GetClassifierDefinition(const char* name, std::string& definition) const
{
    if (!name || !classifierFunction_)
        return ZELT_E_MISSING_EXPORT;
    std::vector<char> nameCopy(name, name + std::strlen(name) + 1);
    unsigned nameSize = static_cast<unsigned>(nameCopy.size() - 1);
    unsigned definitionSize = 0;
    int answer = classifierFunction_(classifierObject_, -1, nameCopy.data(), &nameSize, nullptr, &definitionSize);
    if (answer != 0)
        return answer;
    if (definitionSize > kLongestDefinition)
        return refuseLongText(0, definitionSize);
    std::vector<char> buffer(static_cast<size_t>(definitionSize) + 1, '\0');
    answer = classifierFunction_(classifierObject_, -1, nameCopy.data(), &nameSize, buffer.data(), &definitionSize);
    if (answer != 0)
        return answer;
    buffer.back() = '\0';
    definition = buffer.data();
    return 0;
}

double CAlgorithm::GetSolutionPadding(const std::string& definition, std::string* message)
{
    std::unique_ptr<Tamsk::Solution> solution;
    std::string why;
    if (ReadStoredSolution(definition, solution, why) != 0) {
        if (message)
            *message = why;
        return 0.0;
    }
    return GetSolutionPadding(*solution, message);
}

double CAlgorithm::GetSolutionPadding(Tamsk::Solution& solution, std::string* message)
{
    try {
        // The padding walk takes the largest single radius; nested operators and later stages
        // reach further, and a view cut with less shows its seams in the class map.
        const double padding = double(solutionReach(solution));
        const double pixelSize = solution.getOptions().getDouble("pixel-size", 0.0);
        const double microns = padding * pixelSize;
        return std::isfinite(microns) && microns > 0.0 ? microns : 0.0;
    } catch (const std::exception& e) {
        if (message)
            *message = e.what();
        return 0.0;
    }
}

} // namespace preprocessor
