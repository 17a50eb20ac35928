/*
 * Writes an attribute as a small XML tree and reads it back, with fromAttributeXml parsing the
 * text and fromXml filling the fields.
 */
#include "zeltobjects/records/cZeltAttribute.h"

#include "base/cXmlNode.h"
#include "platform/Numbers.h"
#include "zeltobjects/records/ZeltRecordText.h"

std::string cZeltAttribute::makeAttributeXml() const
{
    cXmlNode root;
    root.setName("Attribute");
    root.addChild("Name", name.c_str());
    root.addChild("Value", value.c_str());
    root.addChildInt("DisplayColor", displayColor);
    return zelt::compactText(root);
}

bool cZeltAttribute::fromAttributeXml(const char* text)
{
    cXmlNode root;
    // Returning before fromXml leaves the fields as they were when the text is null or does not
    // parse.
    if (!text || !root.parse(text))
        return false;
    fromXml(root);
    return true;
}

int cZeltAttribute::fromXml(const cXmlNode& node)
{
    const char* nameText = zelt::childText(node, "Name");
    const char* valueText = zelt::childText(node, "Value");
    const char* colorText = zelt::childText(node, "DisplayColor");
    // All three fields are overwritten, so no value from an earlier read remains.
    name = nameText ? nameText : "";
    value = valueText ? valueText : "";
    displayColor = colorText ? platform::cAtoi(colorText) : 0;
    return 0;
}
