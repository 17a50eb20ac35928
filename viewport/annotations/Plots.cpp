#include "viewport/annotations/Plots.h"

#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationXml.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace annotations {

const com::DispatchTable& CPlots::dispatchTable() const
{
    static const com::DispatchTable table("IPlots", {
        com::propGet<&CPlots::Dirty>(1, "Dirty"),
        com::propPut<&CPlots::setDirty>(1, "Dirty"),
        com::propGet<&CPlots::XML>(7, "XML"),
        com::propPut<&CPlots::setXML>(7, "XML"),
        com::propGet<&CPlots::ParentAnnotation>(8, "ParentAnnotation"),
        com::propPut<&CPlots::setParentAnnotation>(8, "ParentAnnotation"),
        com::propGet<&CPlots::ParentRegion>(9, "ParentRegion"),
        com::propPut<&CPlots::setParentRegion>(9, "ParentRegion"),
        com::propGet<&CPlots::DataServerVersion>(10, "DataServerVersion"),
    });
    return table;
}

com::HResult CPlots::setDirty(int32_t value)
{
    dirty_ = value;
    return com::S_OK;
}

com::Ptr<CAnnotation> CPlots::ParentAnnotation() const
{
    return com::Ptr<CAnnotation>(parentAnnotation_);
}

com::HResult CPlots::setParentAnnotation(CAnnotation* layer)
{
    parentAnnotation_ = layer;
    return com::S_OK;
}

com::Ptr<CRegion> CPlots::ParentRegion() const
{
    return com::Ptr<CRegion>(parentRegion_);
}

com::HResult CPlots::setParentRegion(CRegion* region)
{
    parentRegion_ = region;
    return com::S_OK;
}

int32_t CPlots::DataServerVersion() const
{
    if (dataServerVersion_ != -1)
        return dataServerVersion_;
    if (parentAnnotation_)
        dataServerVersion_ = parentAnnotation_->DataServerVersion();
    else if (parentRegion_ && parentRegion_->parentPtr())
        dataServerVersion_ = parentRegion_->parentPtr()->DataServerVersion();
    return dataServerVersion_;
}

void CPlots::writeXml(std::string& out) const
{
    if (element_.empty())
        out += "<Plots></Plots>";
    else
        out += element_;
}

QString CPlots::XML() const
{
    std::string out;
    writeXml(out);
    return QString::fromStdString(out);
}

com::HResult CPlots::readXml(const pugi::xml_node& scope)
{
    const pugi::xml_node e = xml::firstElement(scope, "Plots");
    // An empty element is kept as the empty text, which writes "<Plots></Plots>".
    element_ = e && e.first_child() ? xml::nodeMarkup(e) : std::string();
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CPlots::setXML(const QString& text)
{
    pugi::xml_document doc;
    if (!xml::parse(text, doc))
        return com::S_FALSE;
    return readXml(doc);
}

} // namespace annotations
