#include "zeltobjects/records/cZeltProgress.h"

#include "base/cXmlNode.h"
#include "platform/Numbers.h"
#include "zeltobjects/records/ZeltRecordText.h"

int cZeltProgress::fromXml(const char* text)
{
    cXmlNode root;
    if (!text || !root.parse(text) || !zelt::hasName(root, "ZeltProgress"))
        return -1006;
    if (const char* object = zelt::childText(root, "CallBackObject"))
        zelt::pointerFromText(object, &callBackObject_);
    if (const char* status = zelt::childText(root, "ProgressStatus"))
        progressStatus_ = platform::cAtoi(status);
    if (const char* percent = zelt::childText(root, "PercentComplete"))
        percentComplete_ = platform::cAtoi(percent);
    if (const char* description = zelt::childText(root, "StatusDescription"))
        statusDescription_ = description;
    return 0;
}

int cZeltProgress::toXml(std::string& out) const
{
    cXmlNode root;
    root.setName("ZeltProgress");
    if (callBackObject_)
        root.addChild("CallBackObject", zelt::pointerToText(callBackObject_).c_str());
    root.addChildInt("ProgressStatus", progressStatus_);
    root.addChildInt("PercentComplete", percentComplete_);
    root.addChild("StatusDescription", statusDescription_.c_str());
    out = zelt::compactText(root);
    return 0;
}
