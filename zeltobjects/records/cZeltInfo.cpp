#include "zeltobjects/records/cZeltInfo.h"

#include <utility>

#include "base/cXmlNode.h"
#include "platform/Numbers.h"
#include "zeltobjects/records/ZeltRecordText.h"

namespace {

// A present flag element clears the flag when its text begins with "0" and sets it otherwise.
void readFlag(const cXmlNode& root, const char* name, int32_t& flag)
{
    if (const char* text = zelt::childText(root, name))
        flag = text[0] == '0' ? 0 : 1;
}

// A missing element leaves the field as it was (the plug-in side always writes them all).
void readText(const cXmlNode& root, const char* name, std::string& field)
{
    if (const char* text = zelt::childText(root, name))
        field = text;
}

void readInt(const cXmlNode& root, const char* name, int32_t& field)
{
    if (const char* text = zelt::childText(root, name))
        field = platform::cAtoi(text);
}

} // namespace

int cZeltInfo::fromXml(const char* text)
{
    // The root's name decides nothing: whatever the root is called, its children are searched.
    // A text that breaks off keeps the record as it was; the parser would otherwise hand over
    // the elements it read before the break and leave a half-read record.
    cXmlNode root;
    if (!text || !root.parse(text))
        return 0;
    if (title_.empty()) {
        readInt(root, "ZeltVersion", zeltVersion_);
        readText(root, "Title", title_);
        readText(root, "Description", description_);
        readText(root, "Version", version_);
        readText(root, "DllName", dllName_);
        readInt(root, "ParameterCount", parameterCount_);
        if (const char* list = zelt::childText(root, "ResultTitleList"))
            resultTitles_ = zelt::splitBarList(list);
    }
    readInt(root, "MaskValue", maskValue_);
    readFlag(root, "Incremental", incremental_);
    readFlag(root, "AlgoReportsProgress", algoReportsProgress_);
    readFlag(root, "PreProcessImage", preProcessImage_);
    readFlag(root, "ClassLabelImage", classLabelImage_);
    readFlag(root, "IsPreProcessor", isPreProcessor_);
    readFlag(root, "ReportsClassifierDefinition", reportsClassifierDefinition_);
    readFlag(root, "MultiChannelInterfaceSupported", multiChannelInterfaceSupported_);
    return 0;
}

int32_t cZeltInfo::getResultTitle(int32_t index, const char** title) const
{
    if (index < 1 || index > getResultTitleCount()) {
        *title = nullptr;
        return 0;
    }
    *title = resultTitles_[static_cast<size_t>(index - 1)].c_str();
    return 1;
}

int cZeltInfo::toXml(std::string& out) const
{
    cXmlNode root;
    root.setName("ZeltInfo");
    root.addChild("ZeltVersion", zelt::intText(zeltVersion_).c_str());
    root.addChild("Title", title_.c_str());
    root.addChild("Description", description_.c_str());
    root.addChild("Version", version_.c_str());
    root.addChild("DllName", dllName_.c_str());
    const std::pair<const char*, int32_t> numbers[] = {
        {"ParameterCount", parameterCount_},
        {"MaskValue", maskValue_},
        {"Incremental", incremental_},
        {"AlgoReportsProgress", algoReportsProgress_},
        {"PreProcessImage", preProcessImage_},
        {"ClassLabelImage", classLabelImage_},
        {"IsPreProcessor", isPreProcessor_},
        {"ReportsClassifierDefinition", reportsClassifierDefinition_},
        {"MultiChannelInterfaceSupported", multiChannelInterfaceSupported_},
    };
    for (const auto& [name, value] : numbers)
        root.addChild(name, zelt::intText(value).c_str());
    root.addChild("ResultTitleList", zelt::joinBarList(resultTitles_).c_str());
    out = zelt::compactText(root);
    return 0;
}
