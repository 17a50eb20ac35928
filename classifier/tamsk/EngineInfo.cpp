/*
 * Builds an engine's self-description: option descriptors with their range text split up, group
 * headings in order of first appearance, and named presets.
 */
#include "classifier/tamsk/EngineInfo.h"

#include <algorithm>

#include "classifier/fenwar/Text.h"

namespace Tamsk {

Engine::~Engine() = default;

OptionInfo::OptionInfo(const std::string& key, const std::string& label, const std::string& group, int32_t type,
                       const std::string& range)
    : key(key), label(label), group(group), type(type)
{
    Fenwar::StringTokenizer tokens(range, ",");
    tokens.setTrimTokens(true);
    while (tokens.hasMoreTokens())
        this->range.push_back(tokens.nextToken());
}

void EngineInfo::addOption(const OptionInfo& option)
{
    options.push_back(option);
    if (std::find(groups.begin(), groups.end(), option.group) == groups.end())
        groups.push_back(option.group);
}

void EngineInfo::addPreset(const std::string& name, const Options& preset)
{
    // Name and option set share an index in two parallel lists, so both must be appended together.
    presetNames.push_back(name);
    presetOptions.push_back(preset);
}

} // namespace Tamsk
