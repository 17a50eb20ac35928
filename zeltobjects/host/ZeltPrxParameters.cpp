// The proxy's parameter list: the seven framework parameters first, then the parameters the
// plug-ins announce; the ParameterList text; parameter records for the plug-ins; and the
// summary attributes of the next run.
#include "zeltobjects/host/cZeltAlgorithmPrx.h"

#include "base/cXmlNode.h"
#include "platform/Text.h"
#include "zeltobjects/records/ZeltRecordText.h"

#include <cstring>

namespace {

// Change callback installed by newParameter. The proxy pointer is the object that was registered
// there, so the cast back is valid. The answer of onParameterChanged goes back to the changed
// parameter, with 0 for an accepted value or for a null proxy.
int parameterChanged(void* proxy, cZeltParameter* parameter)
{
    return proxy ? static_cast<cZeltAlgorithmPrx*>(proxy)->onParameterChanged(parameter) : 0;
}

void parameterMessage(void* proxy, int severity, int logLevel, const char* text)
{
    if (proxy)
        static_cast<cZeltAlgorithmPrx*>(proxy)->callMessageCallback(severity, logLevel, text);
}

// The text is already formatted; it is stored as it is, never used as a format again.
void parameterError(void* proxy, int code, const char* text)
{
    if (proxy)
        static_cast<cZeltAlgorithmPrx*>(proxy)->setLastError(code, text);
}

// One row of the table below. The numbers are held as double for both numeric types;
// defineFrameworkParameter casts them to int32_t when the type is eInteger.
struct FrameworkParameter {
    const char* name;
    const char* description;
    int type;
    double value;
    double min;
    double max;
    double step;
};

// The order of the rows matters: InitCompression reads the compression type and the quality by
// position, 4 and 5, so a row inserted before them would make it read the wrong parameters. The
// numbers of the eList row are not used.
const FrameworkParameter kFrameworkParameters[] = {
    {"View Width", "Width of processing box", eInteger, 1000, 0, 2500, 100},
    {"View Height", "Height of processing box", eInteger, 1000, 0, 2500, 100},
    {"Overlap Size",
     "Size of the overlap region for each view. This should be atleast as big as the average object size",
     eInteger, 50, 0, 2500, 10},
    {"Image Zoom",
     "Zoom level to be used. Higher zoom results in faster algorithm rum but less accurate results.", eDouble,
     0.5, 0.0, 1.0, 0.01},
    {"Markup Compression Type",
     "This sets compression type for algorithm markup image. Choose better compression if you need it for a "
     "special purpose.",
     eList, 0, 0, 0, 0},
    {"Compression Quality",
     "Higher quality takes longer and yields bigger files. Does not apply to all compression types.", eInteger, 30,
     0, 95, 1},
    {"Classifier Neighborhood",
     "Size (microns) of neighborhood to pad boundary of each view, as required by classifier.", eDouble, 0.0, 0.0,
     200.0, 10.0},
};

} // namespace

// Names are unique here regardless of case. A parameter with a known name takes the place of the
// old one and keeps its position, so the positions of the framework parameters hold. The old
// object is destroyed, and pointers to it obtained earlier dangle.
int cZeltAlgorithmPrx::addParameter(std::unique_ptr<cZeltParameter> parameter)
{
    for (auto& existing : parameters_) {
        if (platform::iequals(existing->getName(), parameter->getName())) {
            existing = std::move(parameter);
            return 0;
        }
    }
    parameters_.push_back(std::move(parameter));
    return 0;
}

// The list keeps ownership; the pointer is good until the parameter is replaced or the list is
// cleared. A position outside the list gives null.
cZeltParameter* cZeltAlgorithmPrx::getParameterAt(int position) const
{
    if (position < 0 || position >= getParameterCount())
        return nullptr;
    auto it = parameters_.begin();
    std::advance(it, position);
    return it->get();
}

// Removes the framework parameters too. They have to be added again before those of the plug-ins,
// or reads by position meet the wrong entries.
int cZeltAlgorithmPrx::clearParameters()
{
    parameters_.clear();
    return 0;
}

// Writes the parameters in list order, as the ZeltParameter children that setParametersFromXml
// reads.
int cZeltAlgorithmPrx::makeParameterListXml(std::string& out) const
{
    cXmlNode root;
    root.setName("ParameterList");
    for (const auto& parameter : parameters_)
        parameter->toXml(*root.addChild("ZeltParameter"));
    out = zelt::compactText(root);
    return 0;
}

cZeltParameter* cZeltAlgorithmPrx::findParameter(const char* name) const
{
    if (!name)
        return nullptr;
    for (const auto& parameter : parameters_)
        if (platform::iequals(parameter->getName(), name))
            return parameter.get();
    return nullptr;
}

// Every parameter made here reports to this proxy through a raw pointer, so the proxy must outlive
// it and stay at its address. The change callback takes its arguments in the opposite order to the
// other two.
std::unique_ptr<cZeltParameter> cZeltAlgorithmPrx::newParameter()
{
    auto parameter = std::make_unique<cZeltParameter>();
    parameter->setChangeCallback(&parameterChanged, this);
    parameter->setMessageCallback(this, &parameterMessage);
    parameter->setErrorCallback(this, &parameterError);
    return parameter;
}

int cZeltAlgorithmPrx::defineFrameworkParameter(cZeltParameter& parameter, int index)
{
    if (index < 0 || index >= static_cast<int>(std::size(kFrameworkParameters)))
        return ZELT_E_NO_PARAMETER;
    const FrameworkParameter& definition = kFrameworkParameters[index];
    parameter.setName(definition.name);
    parameter.setDescription(definition.description);
    parameter.setRequired(1);
    parameter.setType(definition.type);
    if (definition.type == eInteger) {
        // The casts select the integer form of each setter; without them the double would be
        // passed.
        parameter.setValue(static_cast<int32_t>(definition.value));
        parameter.setMin(static_cast<int32_t>(definition.min));
        parameter.setMax(static_cast<int32_t>(definition.max));
        parameter.setStep(static_cast<int32_t>(definition.step));
    } else if (definition.type == eDouble) {
        parameter.setValue(definition.value);
        parameter.setMin(definition.min);
        parameter.setMax(definition.max);
        parameter.setStep(definition.step);
    } else {
        // The value of a list is the position of its string, and chooseMarkupCompression relies on
        // this order: 0 keeps the input's compression where it can be written, 1 gives type 2 and
        // 2 gives type 3.
        parameter.addString("Same as processed image");
        parameter.addString("JPEG");
        parameter.addString("JPEG2000");
        parameter.setValue(static_cast<int32_t>(0));
    }
    return 0;
}

int cZeltAlgorithmPrx::addFrameworkParameters()
{
    for (int index = 0; index < static_cast<int>(std::size(kFrameworkParameters)); ++index) {
        auto parameter = newParameter();
        defineFrameworkParameter(*parameter, index);
        addParameter(std::move(parameter));
    }
    return 0;
}

// Copies the parameters into the fields the walk uses. A parameter that is missing or cannot be
// read leaves its field as it was. The neighbourhood is not read here: calcNeighborhoodSize
// fetches it itself and scales it by zoom_, so the zoom has to be current by then.
int cZeltAlgorithmPrx::readFrameworkParameters()
{
    auto readInt = [this](const char* name, int& field) {
        int32_t value = 0;
        if (cZeltParameter* parameter = findParameter(name); parameter && parameter->getValue(&value) == 0)
            field = value;
    };
    readInt("View Width", viewWidth_);
    readInt("View Height", viewHeight_);
    readInt("Overlap Size", overlap_);
    double zoom = 0.0;
    // A zoom of 0 stands for full resolution and is stored as 1.0.
    if (cZeltParameter* parameter = findParameter("Image Zoom"); parameter && parameter->getValue(&zoom) == 0)
        zoom_ = zoom == 0.0 ? 1.0 : zoom;
    return 1;
}

// An index of 0 or more selects by position and the name is then ignored; a negative index selects
// by name.
int cZeltAlgorithmPrx::getParameterXml(int index, const char* name, int* size, char* buffer)
{
    const cZeltParameter* parameter = index >= 0 ? getParameterAt(index) : findParameter(name);
    // The image's pixel size, for a plug-in that sets "Classifier Neighborhood" at a run's
    // start; a fact of the run, not a parameter anyone edits, so it is in no list.
    std::unique_ptr<cZeltParameter> imageFact;
    // A listed parameter called MPP would win, as the list was searched first. The value comes
    // from the same function calcNeighborhoodSize divides by, including its fallback of 0.4667, so
    // a size the plug-in converts with it comes out at the pixels it meant.
    if (!parameter && index < 0 && name && platform::iequals(name, "MPP") && inputImage_) {
        imageFact = newParameter();
        imageFact->setName("MPP");
        imageFact->setType(eDouble);
        imageFact->setValue(neighbourhoodMicronsPerPixel());
        parameter = imageFact.get();
    }
    if (!parameter)
        return ZELT_E_NO_PARAMETER;
    if (!size)
        return ZELT_E_BUFFER_TOO_SMALL;
    std::string text;
    parameter->toXmlString(text);
    const int length = static_cast<int>(text.size());
    if (!buffer || length > *size) {
        *size = length + 1;
        return ZELT_E_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return ZELT_OK;
}

// Merges the text into the list: known names are updated in place, unknown ones are appended, and
// parameters the text does not mention keep their values. A null or unparsable text changes
// nothing.
void cZeltAlgorithmPrx::setParametersFromXml(const char* text)
{
    cXmlNode root;
    if (!text || !root.parse(text))
        return;
    const int count = root.getChildCount("ZeltParameter");
    for (int i = 0; i < count; ++i) {
        const cXmlNode* element = root.getChild("ZeltParameter", i);
        const char* name = zelt::childText(*element, "Name");
        if (!name)
            continue;
        cZeltParameter* parameter = findParameter(name);
        if (!parameter) {
            // Appended directly rather than through addParameter, which compares names: this one
            // has no name until fromXml below fills it in.
            parameters_.push_back(newParameter());
            parameter = parameters_.back().get();
        }
        parameter->fromXml(*element);
    }
}

int cZeltAlgorithmPrx::onParameterChanged(cZeltParameter* parameter)
{
    // While the plug-ins are initialised, or a hand-over is under way, changes stay here: a
    // plug-in answering a change with changes of its own starts no second hand-over.
    if (!initialised_ || !parameter)
        return 0;
    // Doubles as the guard against re-entry: a change made by a plug-in during the calls below
    // meets the test above and returns 0.
    initialised_ = 0;
    std::string text;
    parameter->toXmlString(text);
    // A plug-in that cannot use the new value (a stored classifier it cannot read, say) says so
    // in its answer and, through SetError, why; the user who chose the value must learn both.
    const int lastCode = lastErrorCode_;
    const std::string lastText = lastErrorText_;
    // Cleared so that an error reported during this hand-over can be told from an older one.
    lastErrorCode_ = 0;
    int refusal = 0;
    if (preProcessor_.isLoaded() && preProcessor_.SetParameter)
        refusal = preProcessor_.SetParameter(text.c_str());
    if (algorithm_.isLoaded() && algorithm_.SetParameter) {
        // The algorithm receives the value even if the pre-processor refused it, and the first
        // refusal is the one returned: answers of -5 and -7 give -5, answers of 0 and -7 give -7.
        const int answer = algorithm_.SetParameter(text.c_str());
        if (refusal == 0)
            refusal = answer;
    }
    initialised_ = 1;
    if (refusal == 0) {
        // An accepted change leaves the last error as it was before the hand-over.
        if (lastErrorCode_ == 0)
            setLastError(lastCode, lastText.c_str());
        return 0;
    }
    // The plug-in's own message stands only if it was set with the code it also returned. If it
    // answers -5 but reported -7, or reported nothing, the general text with -5 takes its place.
    if (lastErrorCode_ != refusal || lastErrorText_.empty())
        setLastError(refusal, ("The algorithm refused the value of parameter '" + std::string(parameter->getName()) +
                               "' (" + std::to_string(refusal) + ")")
                                  .c_str());
    return refusal;
}

// Attributes are appended without looking for the same name; the search from the back in
// getSummaryAttributeXml makes the latest one count.
int cZeltAlgorithmPrx::addSummaryAttribute(const char* name, const char* value, int32_t displayColor)
{
    summaryAttributes_.push_back(std::make_unique<cZeltAttribute>(name ? name : "", value ? value : "", displayColor));
    return 0;
}

// Returns the length of the text without its terminating zero. A null buffer only asks for that
// length: for an answer of 40 the caller then provides 41 bytes.
int cZeltAlgorithmPrx::getSummaryAttributeXml(const char* name, char* buffer, int bufferSize)
{
    if (!name)
        return ZELT_E_BAD_RESULT_TYPE;
    for (auto it = summaryAttributes_.rbegin(); it != summaryAttributes_.rend(); ++it) {
        if (!platform::iequals((*it)->name, name))
            continue;
        const std::string text = (*it)->makeAttributeXml();
        if (buffer) {
            // The plug-in says how big its buffer is; a text that does not fit is not copied.
            if (bufferSize < static_cast<int>(text.size()) + 1)
                return ZELT_E_BUFFER_TOO_SMALL;
            std::memcpy(buffer, text.c_str(), text.size() + 1);
        }
        return static_cast<int>(text.size());
    }
    return ZELT_E_BAD_RESULT_TYPE;
}
