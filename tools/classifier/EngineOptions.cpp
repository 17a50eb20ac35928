/*
 * Builds a list of option records from the engine's descriptors and a solution's known settings,
 * then uses it to look up, check and describe what a user types. engineOptions picks a default for
 * each known key and passes it to fromDescriptor or, without a descriptor, to fromDefault. The
 * resulting kind, bounds and choices drive both checked and form, and checked quotes form when it
 * refuses a value, so the help text and the error messages agree.
 */
#include "tools/classifier/EngineOptions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "classifier/tamsk/TrainingData.h"
#include "tools/classifier/ToolArguments.h"

namespace classifier_tool {
namespace {

// What the settings without a descriptor do, and the values that can work: a margin beyond an
// apply's largest, or none at all (training cells of no pixels), would only exhaust the memory or
// find no training regions.
struct Undescribed {
    const char* line;
    // Equal ends, as in the defaults, mean no range of its own: fromDefault applies one only when
    // high is above low.
    double low = 0.0;
    double high = 0.0;
    // Set by training, never by a user.
    bool settable = true;
};

const std::map<std::string, Undescribed>& undescribed()
{
    // Consulted only for keys the engine has no descriptor for; an entry here does not override a
    // descriptor.
    static const std::map<std::string, Undescribed> lines = {
        {"atr", {"Train one tile per truth window and score whole objects (ATR mode)"}},
        {"atr-lambda", {"Weight of the object-level score when priors are optimised in ATR mode"}},
        {"atr-lambda-mode", {"Optimise the priors with the object-level score of ATR mode"}},
        {"padding",
         {"Least context margin of every training and apply tile, and the training cell size", 1.0,
          double(Tamsk::TrainingData::kMaxContextMargin)}},
        {"number-of-classes", {"The number of classes, taken from the training files", 0.0, 0.0, false}},
        {"pixel-size",
         {"Microns per pixel of the slides (0: not given); the analysis pre-processor resamples views to it", 0.0,
          1000.0}},
    };
    return lines;
}

bool readNumber(const std::string& text, double& value)
{
    // The whole text must be a number: "12px" is refused because parsing stops before its end.
    // from_chars ignores the locale and accepts "inf" and "nan", which the isfinite test then
    // rejects.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size() &&
           std::isfinite(value);
}

std::string numberText(double value)
{
    char buffer[64];
    // Whole values avoid %g, which would shorten 4294967295 to 4.29497e+09.
    std::snprintf(buffer, sizeof buffer, value == std::trunc(value) ? "%.0f" : "%g", value);
    return buffer;
}

bool sameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

EngineOption fromDescriptor(const Tamsk::OptionInfo& info, const std::string& defaultValue)
{
    EngineOption option;
    option.key = info.key;
    option.defaultValue = defaultValue;
    option.description = info.label + " (" + info.group + ")";
    switch (info.type) {
    case Tamsk::OptionInfo::BOOLEAN:
        option.kind = EngineOption::Switch;
        break;
    case Tamsk::OptionInfo::CHOICE:
        option.kind = EngineOption::Choice;
        for (const std::string& item : info.range) {
            // An item is split at its last colon: "Fast:2" gives the label "Fast" and the value
            // "2", "a:b:3" gives "a:b" and "3". Without a colon the whole item serves as both.
            const size_t colon = item.rfind(':');
            option.choices.emplace_back(item.substr(0, colon), colon == std::string::npos ? item : item.substr(colon + 1));
        }
        break;
    case Tamsk::OptionInfo::NUMBER: {
        double low = 0.0, high = 0.0;
        // The way the default is written decides the kind: "10" makes a Whole, "10.0" a Number.
        option.kind = defaultValue.find('.') == std::string::npos ? EngineOption::Whole : EngineOption::Number;
        // Both ends must parse; otherwise the option stays unbounded and form names no range.
        if (info.range.size() >= 2 && readNumber(info.range[0], low) && readNumber(info.range[1], high)) {
            option.bounded = true;
            option.low = low;
            option.high = high;
        }
        break;
    }
    default:
        option.kind = EngineOption::Text;
    }
    return option;
}

// A setting without a descriptor takes the kind its default shows.
EngineOption fromDefault(const std::string& key, const std::string& defaultValue)
{
    EngineOption option;
    option.key = key;
    option.defaultValue = defaultValue;
    const auto line = undescribed().find(key);
    const bool known = line != undescribed().end();
    // An unknown key gets an empty description, for which optionListText prints no line, and stays
    // settable.
    option.description = known ? line->second.line : "";
    option.settable = !known || line->second.settable;
    double number = 0.0;
    // A default that is neither a switch word nor a number, the empty one included, leaves the
    // kind at Text.
    if (defaultValue == "true" || defaultValue == "false") {
        option.kind = EngineOption::Switch;
    } else if (readNumber(defaultValue, number)) {
        option.kind = defaultValue.find('.') == std::string::npos ? EngineOption::Whole : EngineOption::Number;
        // Whole-number settings are read as unsigned counts.
        option.bounded = option.kind == EngineOption::Whole;
        option.low = 0;
        // The largest 32-bit unsigned value. For a Number the two limits are stored but have no
        // effect while bounded is false.
        option.high = 4294967295.0;
        // A range from the table replaces the general one and also bounds a Number: a "pixel-size"
        // with the default "0.0" then takes 0 to 1000.
        if (known && line->second.high > line->second.low) {
            option.bounded = true;
            option.low = line->second.low;
            option.high = line->second.high;
        }
    }
    return option;
}

} // namespace

// Each text must read on after "the option KEY is", because checked puts it into that sentence.
std::string EngineOption::form() const
{
    if (!settable)
        return "set by training";
    switch (kind) {
    case Switch:
        return "true or false";
    case Whole:
        return bounded ? "a whole number from " + numberText(low) + " to " + numberText(high) : "a whole number";
    case Number:
        return bounded ? "a number from " + numberText(low) + " to " + numberText(high) : "a number";
    case Choice: {
        std::string text = "one of ";
        // Gives, for example, "one of Fast (2), Slow (3)", showing both spellings that checked
        // accepts.
        for (size_t i = 0; i < choices.size(); ++i)
            text += (i ? ", " : "") + choices[i].first + " (" + choices[i].second + ")";
        return text;
    }
    case Text:
        break;
    }
    return "a text";
}

std::string EngineOption::checked(const std::string& value) const
{
    // Always throws; the string return type is there so that the Choice case can return its call.
    const auto refuse = [&]() -> std::string {
        throw UsageError("the option " + key + " is " + form() + ", not \"" + value + "\"");
    };
    if (!settable)
        throw UsageError("the option " + key + " is set by training from the training files; it cannot be given");
    double number = 0.0;
    switch (kind) {
    case Switch:
        if (value != "true" && value != "false")
            refuse();
        return value;
    case Whole:
    case Number:
        // The ends of the range are themselves allowed. A Whole also needs a value without a
        // fraction, so 2.5 is refused for it but not for a Number.
        if (!readNumber(value, number) || (kind == Whole && number != std::trunc(number)) ||
            (bounded && (number < low || number > high)))
            refuse();
        return value;
    case Choice:
        // Labels match in any letter case, values only exactly, and the first match wins. The
        // value is returned, so "fast" for the choice "Fast:2" becomes "2".
        for (const auto& [label, choice] : choices)
            if (sameText(value, label) || value == choice)
                return choice;
        return refuse();
    case Text:
        break;
    }
    return value;
}

std::vector<EngineOption> engineOptions(const Tamsk::EngineInfo& info, const Tamsk::Options& known)
{
    std::vector<EngineOption> options;
    // The first preset supplies the defaults, with the value from `known` as the fallback for each
    // key.
    const Tamsk::Options& preset = info.presetOptions.empty() ? known : info.presetOptions.front();
    // The keys and their order come from `known`: a descriptor whose key is not among them
    // produces no option.
    for (const auto& [key, value] : known.entries()) {
        const std::string defaultValue = preset.find(key, value);
        const Tamsk::OptionInfo* descriptor = nullptr;
        // The search does not stop at a match, so of two descriptors with one key the later is
        // used.
        for (const Tamsk::OptionInfo& candidate : info.options)
            if (candidate.key == key)
                descriptor = &candidate;
        options.push_back(descriptor ? fromDescriptor(*descriptor, defaultValue) : fromDefault(key, defaultValue));
    }
    return options;
}

// The result refers into `options`, so the vector must outlive it and stay unchanged.
const EngineOption& findOption(const std::vector<EngineOption>& options, const std::string& key)
{
    // Collected during the search, so that the error can list the keys when none matched.
    std::string keys;
    for (const EngineOption& option : options) {
        if (option.key == key)
            return option;
        keys += (keys.empty() ? "" : ", ") + option.key;
    }
    throw UsageError("the engine has no option " + key + " (its options are " + keys + ")");
}

std::string optionListText(const std::vector<EngineOption>& options)
{
    std::string text;
    for (const EngineOption& option : options) {
        text += "  " + option.key + "=" + option.form();
        // Options set by training show no default, as the user cannot give them.
        if (option.settable)
            text += "  (default " + (option.defaultValue.empty() ? std::string("empty") : option.defaultValue) + ")";
        text += "\n";
        if (!option.description.empty())
            text += "      " + option.description + "\n";
    }
    return text;
}

} // namespace classifier_tool
