#pragma once
// The title information of an algorithm plug-in, read from its ZeltInfo text: identity texts,
// the titles of its results and the flags that tell the host how to drive it.
#include <cstdint>
#include <string>
#include <vector>

class cZeltInfo {
public:
    cZeltInfo() = default;

    // Reads a title text. The identity block is read only while the title is empty, so a
    // second text changes only the mask value and the flags. Always 0.
    int fromXml(const char* text);

    const char* getTitle() const { return title_.c_str(); }
    const char* getDescription() const { return description_.c_str(); }
    const char* getVersion() const { return version_.c_str(); }
    const char* getDllName() const { return dllName_.c_str(); }
    int32_t getZeltVersion() const { return zeltVersion_; }
    int32_t getParameterCount() const { return parameterCount_; }

    int32_t getResultTitleCount() const { return static_cast<int32_t>(resultTitles_.size()); }
    // 1-based; 1 and *title set for 1..count, else 0 and null.
    int32_t getResultTitle(int32_t index, const char** title) const;

    int32_t getMaskValue() const { return maskValue_; }
    int32_t getIncremental() const { return incremental_; }
    int32_t getAlgoReportsProgress() const { return algoReportsProgress_; }
    int32_t getPreProcessImage() const { return preProcessImage_; }
    int32_t getClassLabelImage() const { return classLabelImage_; }
    int32_t getIsPreProcessor() const { return isPreProcessor_; }
    int32_t getReportsClassifierDefinition() const { return reportsClassifierDefinition_; }
    int32_t getMultiChannelInterfaceSupported() const { return multiChannelInterfaceSupported_; }

private:
    std::vector<std::string> resultTitles_;
    int32_t zeltVersion_ = 20001;
    std::string title_;
    std::string description_;
    std::string version_;
    std::string dllName_;
    int32_t maskValue_ = 255;
    int32_t parameterCount_ = 0;
    int32_t incremental_ = 0;
    int32_t algoReportsProgress_ = 0;
    int32_t preProcessImage_ = 1;
    int32_t classLabelImage_ = 0;
    int32_t isPreProcessor_ = 0;
    int32_t reportsClassifierDefinition_ = 0;
    int32_t multiChannelInterfaceSupported_ = 0;
};
