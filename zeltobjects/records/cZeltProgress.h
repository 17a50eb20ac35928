#pragma once
// One progress report of a plug-in (the ZeltProgress text), the same class on both sides of
// the plug-in interface.
#include <cstdint>
#include <string>

class cZeltProgress {
public:
    cZeltProgress() = default;

    // 0, or -1006 (record unchanged) when the text does not parse or its root is not
    // ZeltProgress (letter case ignored).
    int fromXml(const char* text);
    // Replaces `out`; always 0.
    int toXml(std::string& out) const;

    int32_t getProgressStatus() const { return progressStatus_; }
    int32_t getPercentComplete() const { return percentComplete_; }
    void* getCallBackObject() const { return callBackObject_; }
    const char* getStatusDescription() const { return statusDescription_.c_str(); }
    void setProgressStatus(int32_t status) { progressStatus_ = status; }
    void setPercentComplete(int32_t percent) { percentComplete_ = percent; }
    void setCallBackObject(void* object) { callBackObject_ = object; }
    void setStatusDescription(const char* text) { statusDescription_ = text ? text : ""; }

private:
    int32_t progressStatus_ = 0;
    int32_t percentComplete_ = 0;
    void* callBackObject_ = nullptr;
    std::string statusDescription_;
};
