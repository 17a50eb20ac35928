#include "zeltobjects/records/cZeltResult.h"

#include "base/cXmlNode.h"
#include "platform/Numbers.h"
#include "platform/Text.h"
#include "zeltobjects/records/ZeltRecordText.h"

#include <cstring>

namespace {

const char* typeName(int32_t type)
{
    switch (type) {
    case eREGION: return "Region";
    case eSUMMARY: return "Summary";
    case eSCLASSDEF: return "ClassifierDefinition";
    default: return nullptr;
    }
}

int32_t typeFromName(const char* name)
{
    if (!name)
        return -1;
    if (platform::iequals(name, "Region"))
        return eREGION;
    if (platform::iequals(name, "ClassifierDefinition"))
        return eSCLASSDEF;
    if (platform::iequals(name, "Summary"))
        return eSUMMARY;
    return -1;
}

// "(x,y)" groups; characters between groups are skipped and an incomplete last group adds
// nothing.
template <class AddVertex>
void readVertexList(const char* text, AddVertex addVertex)
{
    const char* p = text;
    for (;;) {
        const char* open = std::strchr(p, '(');
        if (!open)
            return;
        const char* comma = std::strchr(open + 1, ',');
        if (!comma)
            return;
        const char* close = std::strchr(comma + 1, ')');
        if (!close)
            return;
        addVertex(platform::cAtoi(std::string_view(open + 1, static_cast<size_t>(comma - open - 1))),
                  platform::cAtoi(std::string_view(comma + 1, static_cast<size_t>(close - comma - 1))));
        p = close + 1;
    }
}

} // namespace

void cZeltResult::addAttribute2(const char* name, const char* value, int32_t color)
{
    attributes_.emplace_back(name ? name : "", value ? value : "", color);
}

void cZeltResult::getAttribute(int32_t index, cZeltAttribute** attribute)
{
    if (index >= 0 && index < getAttributeCount())
        *attribute = &attributes_[static_cast<size_t>(index)];
}

void cZeltResult::getVertex(int32_t index, cZeltPoint& point) const
{
    if (index >= 0 && index < getVertexCount())
        point = vertices_[static_cast<size_t>(index)];
}

cZeltPlot* cZeltResult::addPlot()
{
    plots_.push_back(std::make_unique<cZeltPlot>(0));
    return plots_.back().get();
}

cZeltPlot* cZeltResult::getPlot(int32_t index) const
{
    if (index < 0 || index >= getPlotCount())
        return nullptr;
    return plots_[static_cast<size_t>(index)].get();
}

void cZeltResult::setClassifierDefinition(const char* name, const char* xml)
{
    classifierName_ = name ? name : "";
    classifierXml_ = xml ? xml : "";
}

void cZeltResult::getClassifierDefinition(const char** name, const char** xml) const
{
    *name = classifierName_.c_str();
    *xml = classifierXml_.c_str();
}

void cZeltResult::toXml(std::string& out) const
{
    cXmlNode root;
    root.setName("ZeltResult");
    if (const char* type = typeName(resultType_))
        root.setAttribute("Type", type);
    if (callBackObject_)
        root.addChild("CallBackObject", zelt::pointerToText(callBackObject_).c_str());
    if (addCurrentROA_)
        root.addChild("AddCurrentROA", "True");
    root.addChildInt("RegionId", regionId_);
    root.addChildInt("InputRegionId", inputRegionId_);
    root.addChild("NegativeRegion", zelt::flagText(negativeRegion_ != 0));
    cXmlNode* attributeList = root.addChild("AttributeList");
    for (const auto& attribute : attributes_) {
        cXmlNode* node = attributeList->addChild("Attribute");
        node->setAttribute("Name", attribute.name.c_str());
        node->setAttribute("Value", attribute.value.c_str());
        node->setAttributeInt("DisplayColor", attribute.displayColor);
    }
    if (!vertices_.empty()) {
        std::string list;
        for (const auto& vertex : vertices_)
            list += platform::cFormat("(%d,%d)", vertex.x, vertex.y);
        root.addChild("Region")->addChild("VertexList", list.c_str());
    }
    if (!classifierName_.empty() && !classifierXml_.empty()) {
        cXmlNode* definition = root.addChild("ClassifierDefinition", classifierXml_.c_str());
        definition->setAttribute("Name", classifierName_.c_str());
    }
    cXmlNode* plotList = root.addChild("ZeltPlotList");
    std::string text;
    for (const auto& plot : plots_) {
        plot->toXml(text);
        plotList->insertChild(-1)->parse(text.c_str());
    }
    out = zelt::compactText(root);
}

int cZeltResult::fromXml(const char* text)
{
    cXmlNode root;
    if (!text || !root.parse(text) || !zelt::hasName(root, "ZeltResult"))
        return -1006;
    const int32_t type = typeFromName(root.getAttribute("Type"));
    if (type < 0)
        return -1007;
    resultType_ = type;
    if (const char* value = zelt::childText(root, "CallBackObject"))
        zelt::pointerFromText(value, &callBackObject_);
    if (const char* value = zelt::childText(root, "AddCurrentROA"))
        addCurrentROA_ = zelt::isTrueText(value) ? 1 : 0;
    if (const char* value = zelt::childText(root, "RegionId"))
        regionId_ = platform::cAtoi(value);
    if (const char* value = zelt::childText(root, "InputRegionId"))
        inputRegionId_ = platform::cAtoi(value);
    if (const char* value = zelt::childText(root, "NegativeRegion"))
        negativeRegion_ = zelt::isTrueText(value) ? 1 : 0;
    if (const cXmlNode* list = root.getChild("AttributeList")) {
        // A missing Name or Value reads as an empty text, a missing DisplayColor as 0.
        for (int i = 0, n = list->getChildCount("Attribute"); i < n; ++i) {
            const cXmlNode* attribute = list->getChild("Attribute", i);
            const char* color = attribute->getAttribute("DisplayColor");
            addAttribute2(attribute->getAttribute("Name"), attribute->getAttribute("Value"),
                          color ? platform::cAtoi(color) : 0);
        }
    }
    if (const cXmlNode* region = root.getChild("Region"))
        if (const char* list = zelt::childText(*region, "VertexList"))
            readVertexList(list, [this](int32_t x, int32_t y) { addVertex(x, y); });
    if (const cXmlNode* definition = root.getChild("ClassifierDefinition")) {
        const char* name = definition->getAttribute("Name");
        classifierName_ = name ? name : "";
        classifierXml_ = definition->getText();
    }
    if (const cXmlNode* plotList = root.getChild("ZeltPlotList")) {
        for (int k = plotList->getChildCount("ZeltPlot") - 1; k >= 0; --k)
            addPlot()->fromXml(*plotList->getChild("ZeltPlot", k));
    }
    return 0;
}
