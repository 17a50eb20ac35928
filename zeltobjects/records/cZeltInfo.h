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

    // The plug-in side fills the record through these and writes it with toXml. A null text
    // counts as empty.
    void setZeltVersion(int32_t value) { zeltVersion_ = value; }
    void setTitle(const char* text) { title_ = text ? text : ""; }
    void setDescription(const char* text) { description_ = text ? text : ""; }
    void setVersion(const char* text) { version_ = text ? text : ""; }
    void setDllName(const char* text) { dllName_ = text ? text : ""; }
    void setParameterCount(int32_t value) { parameterCount_ = value; }
    void setMaskValue(int32_t value) { maskValue_ = value; }
    void setIncremental(int32_t flag) { incremental_ = flag; }
    void setAlgoReportsProgress(int32_t flag) { algoReportsProgress_ = flag; }
    void setPreProcessImage(int32_t flag) { preProcessImage_ = flag; }
    void setClassLabelImage(int32_t flag) { classLabelImage_ = flag; }
    void setIsPreProcessor(int32_t flag) { isPreProcessor_ = flag; }
    void setReportsClassifierDefinition(int32_t flag) { reportsClassifierDefinition_ = flag; }
    void setMultiChannelInterfaceSupported(int32_t flag) { multiChannelInterfaceSupported_ = flag; }
    void addResultTitle(const char* title) { resultTitles_.emplace_back(title ? title : ""); }
    void clearResultTitles() { resultTitles_.clear(); }

    // The ZeltInfo text: fifteen children in a fixed order, numbers and flags as "%d", the
    // result titles each followed by "|". Replaces `out`; always 0.
    int toXml(std::string& out) const;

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
