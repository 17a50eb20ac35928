#pragma once
// How an engine describes itself: identity texts, one descriptor per setting it understands
// (grouped for display), and its presets, named option sets of which the first is what new
// solutions start from.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classifier/tamsk/Options.h"
#include "classifier/tamsk/Solution.h"

namespace Tamsk {

class OptionInfo {
public:
    enum Type : int32_t { TEXT = 0, CHOICE = 1, NUMBER = 2, BOOLEAN = 3 };

    // The range text is split at commas into trimmed, non-empty tokens
    // ("Independent:0,Uniform:1" gives two tokens; "0,1,0.01" low, high and step).
    OptionInfo(const std::string& key, const std::string& label, const std::string& group, int32_t type,
               const std::string& range);

    std::string key;
    std::string label;
    std::string group;
    int32_t type;
    std::vector<std::string> range;
};

class EngineInfo {
public:
    EngineInfo() = default;

    void setId(const std::string& text) { id = text; }
    void setTitle(const std::string& text) { title = text; }
    void setDescription(const std::string& text) { description = text; }
    // Appends the descriptor and enters its group heading the first time it appears.
    void addOption(const OptionInfo& option);
    // Appends a preset; the option set is copied, so the caller may go on changing its own.
    void addPreset(const std::string& name, const Options& options);

    std::string id;
    std::string title;
    std::string description;
    std::vector<OptionInfo> options;
    std::vector<std::string> presetNames;
    std::vector<Options> presetOptions;
    std::vector<std::string> groups;
    // Set by an engine whose options are offered to the user; nothing reads it yet.
    bool configurable = false;
};

class Engine {
public:
    virtual ~Engine();
    // A new, untrained solution of this engine's kind.
    virtual std::unique_ptr<Solution> newSolution() = 0;
    virtual const EngineInfo& getInfo() const = 0;
};

} // namespace Tamsk
