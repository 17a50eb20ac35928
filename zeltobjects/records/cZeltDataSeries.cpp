#include "zeltobjects/records/cZeltDataSeries.h"

#include "base/cXmlNode.h"
#include "platform/Numbers.h"
#include "zeltobjects/records/ZeltRecordText.h"

int cZeltDataSeries::toXml(std::string& out) const
{
    cXmlNode root;
    root.setName("ZeltDataSeries");
    root.addChild("Label", label_.c_str());
    root.addChildInt("ColorRGB", colorRGB_);
    root.addChild("Data", data_.c_str());
    out = zelt::compactText(root);
    return 0;
}

int cZeltDataSeries::fromXml(const cXmlNode& node)
{
    if (!zelt::hasName(node, "ZeltDataSeries"))
        return -1006;
    if (const char* text = zelt::childText(node, "Label"))
        setLabel(text);
    if (const char* text = zelt::childText(node, "ColorRGB"))
        colorRGB_ = platform::cAtoi(text);
    if (const char* text = zelt::childText(node, "Data"))
        appendData(text);
    return 0;
}

int cZeltDataSeries::initFromXml(const char* text)
{
    cXmlNode root;
    if (!text || !root.parse(text))
        return -1006;
    return fromXml(root);
}

int cZeltDataSeries::readSeries(const cXmlNode& node)
{
    if (!zelt::hasName(node, "Series"))
        return -1006;
    if (const char* text = zelt::childText(node, "Description"))
        setLabel(text);
    if (const char* text = zelt::childText(node, "ColorRGB"))
        colorRGB_ = platform::cAtoi(text);
    double x = 0.0;
    double y = 0.0;
    const int count = node.getChildCount("Data");
    for (int i = 0; i < count; ++i) {
        const cXmlNode* point = node.getChild("Data", i);
        if (const char* d1 = point->getAttribute("d1"))
            x = platform::cAtof(d1);
        if (const char* d2 = point->getAttribute("d2"))
            y = platform::cAtof(d2);
        data_ += platform::cFormat("(%.f,%.f)", x, y);
    }
    return 0;
}
