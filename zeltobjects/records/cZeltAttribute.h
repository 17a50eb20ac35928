#pragma once
// One measurement of a result or a region of analysis: name, value as text and display
// colour. Standalone it travels as the Attribute record, with the three fields as children.
#include <cstdint>
#include <string>

class cXmlNode;

class cZeltAttribute {
public:
    cZeltAttribute() = default;
    cZeltAttribute(std::string name, std::string value, int32_t displayColor)
        : name(std::move(name)), value(std::move(value)), displayColor(displayColor) {}

    // The Attribute record: children Name, Value, DisplayColor, in this order, compact.
    std::string makeAttributeXml() const;
    void makeAttributeXml(std::string& out) const { out = makeAttributeXml(); }
    // Reads an Attribute record; the root's name is not checked. A missing Name or Value gives
    // an empty text, a missing DisplayColor 0. False only when the text does not parse.
    bool fromAttributeXml(const char* text);
    // Fills the fields from the children of one Attribute element; always 0.
    int fromXml(const cXmlNode& node);

    std::string name;
    std::string value;
    int32_t displayColor = 0;
};
