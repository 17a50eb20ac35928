#include "zeltobjects/records/cZeltPlot.h"

#include "base/cXmlNode.h"
#include "platform/Numbers.h"
#include "zeltobjects/records/ZeltRecordText.h"

cZeltAxis* cZeltPlot::addAxis(uint8_t dimension)
{
    if (dimension >= dimensionCount_)
        return nullptr;
    axes_.push_back(std::make_unique<cZeltAxis>(dimension));
    return axes_.back().get();
}

cZeltDataSeries* cZeltPlot::addDataSeries()
{
    dataSeries_.push_back(std::make_unique<cZeltDataSeries>());
    return dataSeries_.back().get();
}

cZeltAxis* cZeltPlot::getAxis(uint8_t dimension, int32_t n) const
{
    for (const auto& axis : axes_)
        if (axis->getDimension() == dimension && n-- == 0)
            return axis.get();
    return nullptr;
}

cZeltDataSeries* cZeltPlot::getDataSeries(int32_t index) const
{
    if (index < 0 || index >= getDataSeriesCount())
        return nullptr;
    return dataSeries_[static_cast<size_t>(index)].get();
}

void cZeltPlot::toXml(cXmlNode& root) const
{
    root.clear();
    root.setName("ZeltPlot");
    root.setAttributeInt("Id", id_);
    cXmlNode* meta = root.addChild("MetaData");
    meta->addChild("Title", title_.c_str());
    meta->addChild("Description", description_.c_str());
    meta->addChildInt("Type", type_);
    cXmlNode* axisList = root.addChild("ZeltAxisList");
    std::string text;
    for (const auto& axis : axes_) {
        axis->toXml(text);
        axisList->insertChild(-1)->parse(text.c_str());
    }
    cXmlNode* seriesList = root.addChild("ZeltDataSeriesList");
    for (const auto& series : dataSeries_) {
        series->toXml(text);
        seriesList->insertChild(-1)->parse(text.c_str());
    }
}

int cZeltPlot::toXml(std::string& out) const
{
    cXmlNode root;
    toXml(root);
    out = zelt::compactText(root);
    return 0;
}

int cZeltPlot::initFromXml(const char* text)
{
    cXmlNode root;
    if (!text || !root.parse(text))
        return -1006;
    return fromXml(root);
}

int cZeltPlot::fromXml(const cXmlNode& node)
{
    if (!zelt::hasName(node, "ZeltPlot"))
        return -1006;
    if (const char* id = node.getAttribute("Id"))
        id_ = platform::cAtoi(id);
    const cXmlNode* meta = node.getChild("MetaData");
    if (!meta)
        return -1006;
    if (const char* text = zelt::childText(*meta, "Title"))
        setTitle(text);
    if (const char* text = zelt::childText(*meta, "Description"))
        setDescription(text);
    if (const char* text = zelt::childText(*meta, "Type"))
        type_ = platform::cAtoi(text);
    const cXmlNode* axisList = node.getChild("ZeltAxisList");
    if (!axisList)
        return -1006;
    const int axisCount = axisList->getChildCount("ZeltAxis");
    dimensionCount_ = axisCount;
    for (int k = axisCount - 1; k >= 0; --k)
        if (cZeltAxis* axis = addAxis(static_cast<uint8_t>(k)))
            axis->fromXml(*axisList->getChild("ZeltAxis", k));
    if (const cXmlNode* seriesList = node.getChild("ZeltDataSeriesList")) {
        for (int k = seriesList->getChildCount("ZeltDataSeries") - 1; k >= 0; --k)
            addDataSeries()->fromXml(*seriesList->getChild("ZeltDataSeries", k));
    }
    return 0;
}

int cZeltPlot::fromPlotXml(const char* text)
{
    cXmlNode root;
    if (!text || !root.parse(text) || !zelt::hasName(root, "Plot"))
        return -1006;
    if (const char* id = root.getAttribute("Id"))
        id_ = platform::cAtoi(id);
    if (const char* value = zelt::childText(root, "Title"))
        setTitle(value);
    if (const char* value = zelt::childText(root, "Description"))
        setDescription(value);
    if (const char* value = zelt::childText(root, "Type"))
        type_ = platform::cAtoi(value);
    const cXmlNode* axes = root.getChild("Axes");
    if (!axes)
        return -1006;
    const int axisCount = axes->getChildCount("Axis");
    dimensionCount_ = axisCount;
    for (int k = axisCount - 1; k >= 0; --k)
        if (cZeltAxis* axis = addAxis(static_cast<uint8_t>(k)))
            axis->fromAxisXml(*axes->getChild("Axis", k));
    if (const cXmlNode* series = root.getChild("DataSeries")) {
        for (int k = series->getChildCount("Series") - 1; k >= 0; --k)
            addDataSeries()->readSeries(*series->getChild("Series", k));
    }
    return 0;
}
