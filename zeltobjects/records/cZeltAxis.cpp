/*
 * Keeps a plot axis and moves it to and from XML. Both element forms are read through readCommon,
 * which takes the child names that differ between them, and each reader then rebuilds the tick
 * labels in its own way. Scalar fields whose child is missing keep their values, whereas tick
 * labels are always replaced once the element name is accepted.
 */
#include "zeltobjects/records/cZeltAxis.h"

#include "base/cXmlNode.h"
#include "platform/Numbers.h"
#include "zeltobjects/records/ZeltRecordText.h"

#include <cmath>
#include <limits>

namespace {

// atof, then truncation toward zero to 32 bits without undefined behaviour for huge values.
int32_t truncatedInt(const char* text)
{
    const double value = platform::cAtof(text);
    // The bounds lie one beyond the 32-bit range because truncation follows: 2147483647.9 passes
    // and becomes 2147483647, while 3e9 is clamped to that value. The negated test also catches
    // NaN, which ends as the minimum.
    if (!(value > std::numeric_limits<int32_t>::min() - 1.0 && value < std::numeric_limits<int32_t>::max() + 1.0))
        return value > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::trunc(value));
}

} // namespace

const char* cZeltAxis::getTickLabel(int32_t index) const
{
    if (static_cast<uint32_t>(index) >= tickLabels_.size())
        return nullptr;
    return tickLabels_[static_cast<size_t>(index)].c_str();
}

void cZeltAxis::setMin(double value)
{
    if (type_ != Zelt_Axis_String)
        min_ = value;
}

void cZeltAxis::setMax(double value)
{
    if (type_ != Zelt_Axis_String)
        max_ = value;
}

int cZeltAxis::toXml(std::string& out) const
{
    cXmlNode root;
    root.setName("ZeltAxis");
    root.addChild("Label", label_.c_str());
    root.addChildInt("Dimension", dimension_);
    root.addChildInt("DataType", type_);
    root.addChildInt("Scale", scale_);
    // Six decimals are written, so a range end of 0.0000001 comes out as 0.000000.
    root.addChild("Min", zelt::doubleText(min_).c_str());
    root.addChild("Max", zelt::doubleText(max_).c_str());
    // Tick labels stand in reverse order, each followed by a bar.
    std::string labels;
    // Labels A, B, C are written as "C|B|A|".
    for (auto it = tickLabels_.rbegin(); it != tickLabels_.rend(); ++it) {
        labels += *it;
        labels += '|';
    }
    root.addChild("LabelList", labels.c_str());
    out = zelt::compactText(root);
    return 0;
}

void cZeltAxis::readCommon(const cXmlNode& node, const char* typeElement, const char* minElement,
                           const char* maxElement)
{
    if (const char* text = zelt::childText(node, "Label"))
        setLabel(text);
    // Only the low 8 bits are kept: 257 becomes 1 and -1 becomes 255.
    if (const char* text = zelt::childText(node, "Dimension"))
        dimension_ = static_cast<uint8_t>(static_cast<uint32_t>(truncatedInt(text)) & 0xFF);
    // The type must be set before the range, because setMin and setMax ignore values on a string
    // axis. With type 2 in the element, its range is skipped and the old one stays.
    if (const char* text = zelt::childText(node, typeElement))
        setType(truncatedInt(text));
    if (const char* text = zelt::childText(node, "Scale"))
        setScale(truncatedInt(text));
    if (const char* text = zelt::childText(node, minElement))
        setMin(platform::cAtof(text));
    if (const char* text = zelt::childText(node, maxElement))
        setMax(platform::cAtof(text));
}

int cZeltAxis::fromXml(const cXmlNode& node)
{
    // The name is checked before any field is touched, so a refused element changes nothing.
    if (!zelt::hasName(node, "ZeltAxis"))
        return -1006;
    readCommon(node, "DataType", "Min", "Max");
    tickLabels_.clear();
    if (const char* text = zelt::childText(node, "LabelList"))
        tickLabels_ = zelt::splitBarList(text);
    return 0;
}

int cZeltAxis::initFromXml(const char* text)
{
    // Null or unparsable text gives the same code as a wrong element name, so callers cannot tell
    // them apart.
    cXmlNode root;
    if (!text || !root.parse(text))
        return -1006;
    return fromXml(root);
}

int cZeltAxis::fromAxisXml(const cXmlNode& node)
{
    if (!zelt::hasName(node, "Axis"))
        return -1006;
    // The annotation model writes the range as MinValue/MaxValue; both spellings are read.
    const bool plainRange = node.getChild("Min") || node.getChild("Max");
    // One plain child is enough to choose the plain names for both ends: with Min and MaxValue
    // present, MaxValue is not read.
    readCommon(node, "Type", plainRange ? "Min" : "MinValue", plainRange ? "Max" : "MaxValue");
    tickLabels_.clear();
    if (const cXmlNode* ticks = node.getChild("TickLabels")) {
        const int count = ticks->getChildCount("TickLabel");
        for (int i = 0; i < count; ++i) {
            const cXmlNode* tick = ticks->getChild("TickLabel", i);
            const char* label = tick->getText();
            // A tick with neither text nor a Name child is stored as an empty label, so later
            // labels keep their positions.
            if (!*label)
                if (const char* name = zelt::childText(*tick, "Name"))
                    label = name;
            tickLabels_.emplace_back(label);
        }
    }
    return 0;
}
