#pragma once
// The settings a user may give a training run with --option key=value: every key the engine's
// solutions take, its kind, its range or choices, its default and one line on what it does,
// from the engine's descriptors where it has one and from the solution's defaults where not.
// A value the run could not read as meant is refused with its valid form.
#include <string>
#include <vector>

#include "classifier/tamsk/EngineInfo.h"

namespace classifier_tool {

struct EngineOption {
    enum Kind { Switch, Whole, Number, Choice, Text };

    std::string key;
    Kind kind = Text;
    bool bounded = false;
    double low = 0.0;
    double high = 0.0;
    // Choice: the labels and the values they stand for.
    std::vector<std::pair<std::string, std::string>> choices;
    std::string defaultValue;
    std::string description;
    // False for what training sets itself: refused when given.
    bool settable = true;

    // The value as the engine reads it (a choice's label becomes its value); UsageError naming
    // the valid form when the text is not one.
    std::string checked(const std::string& value) const;
    // "true or false", "a whole number from 0 to 99999", ...
    std::string form() const;
};

// Every option of the engine, in key order; `known` holds the keys a new solution reports.
std::vector<EngineOption> engineOptions(const Tamsk::EngineInfo& info, const Tamsk::Options& known);
// The option of that key, or UsageError listing the valid keys.
const EngineOption& findOption(const std::vector<EngineOption>& options, const std::string& key);
// One line per option: key, kind and range, default, what it does.
std::string optionListText(const std::vector<EngineOption>& options);

} // namespace classifier_tool
