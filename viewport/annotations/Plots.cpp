/*
 * Holds the ordered plots of a layer or region, numbers new ones and supports the incremental
 * save. MakeInfo records the plots; MatchesInfo, WriteChangedXML and WriteDeletedXML later compare
 * the live plots with that record, and ApplySavedXML puts the server's ids in place of temporary
 * ones. The owner is held as a back reference to a layer or a region and supplies the server
 * version that decides how ids are given out. It should therefore be set before plots are added or
 * read.
 */
#include "viewport/annotations/Plots.h"

#include <algorithm>
#include <new>

#include "base/cXmlDomNode.h"
#include "platform/Numbers.h"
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
        com::propGet<&CPlots::Count>(2, "Count"),
        com::propGet<&CPlots::Item>(3, "Item"),
        com::method<&CPlots::AddNew>(4, "AddNew"),
        com::method<&CPlots::Remove>(5, "Remove"),
        com::method<&CPlots::ClearPlots>(6, "ClearPlots"),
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

int32_t CPlots::Dirty() const
{
    // The collection's own flag wins; otherwise one dirty plot is enough, so edits made directly
    // on a plot are noticed here.
    if (dirty_ != 0)
        return dirty_;
    return std::any_of(items_.begin(), items_.end(), [](const com::Ptr<CPlot>& p) { return p->Dirty() != 0; }) ? 1
                                                                                                               : 0;
}

com::HResult CPlots::setDirty(int32_t value)
{
    dirty_ = value;
    // Clearing must reach the plots too, or Dirty would go on reporting them. A non-zero value
    // marks only the collection.
    if (value == 0)
        for (const com::Ptr<CPlot>& p : items_)
            p->setDirty(0);
    return com::S_OK;
}

com::Result<com::Ptr<CPlot>> CPlots::Item(int32_t index) const
{
    if (index < 1 || index > Count())
        return {com::S_FALSE, nullptr};
    return {com::S_OK, items_[size_t(index - 1)]};
}

// On an older data server plots count upwards. Counting from the largest id in use (rather
// than from the number of plots) keeps a new plot from repeating the id of one that stays
// after a removal: the save merges by id and would give one plot's ids to the other.
void CPlots::NumberNewPlot(CPlot& plot)
{
    if (DataServerVersion() > kServerTemporaryIds) {
        // The counter only moves down, and neither a removal nor a reload resets it, so a
        // temporary id is not handed out twice by one collection.
        plot.setID(nextTemporaryId_--);
        return;
    }
    int32_t largest = 0;
    for (const com::Ptr<CPlot>& p : items_)
        if (p.get() != &plot)
            largest = std::max(largest, p->ID());
    // Count() includes the new plot. With ids 2 and 5 left, the third plot gets max(3, 6) = 6; the
    // first plot of an empty collection gets max(1, 1) = 1. INT32_MAX is not incremented, since
    // signed overflow is undefined.
    plot.setID(std::max(Count(), largest < INT32_MAX ? largest + 1 : largest));
}

com::Result<com::Ptr<CPlot>> CPlots::AddNew()
{
    com::Ptr<CPlot> plot;
    try {
        plot = com::make<CPlot>();
        // Reserving here keeps the push_back below from allocating, so a shortage of memory
        // changes nothing in the collection.
        items_.reserve(items_.size() + 1);
    } catch (const std::bad_alloc&) {
        return {com::S_FALSE, nullptr};
    }
    plot->setParentPlots(this);
    // The plot must be in the list before it is numbered, because NumberNewPlot relies on Count()
    // including it.
    items_.push_back(plot);
    NumberNewPlot(*plot);
    dirty_ = 1;
    return {com::S_OK, plot};
}

com::HResult CPlots::Remove(int32_t index)
{
    // The plot keeps naming this collection; its back reference cannot outlive it.
    if (index >= 1 && index <= Count())
        items_.erase(items_.begin() + (index - 1));
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CPlots::ClearPlots()
{
    // Clearing an empty collection is no change and leaves the dirty flag as it is.
    if (items_.empty())
        return com::S_OK;
    items_.clear();
    dirty_ = 1;
    return com::S_OK;
}

com::Ptr<CAnnotation> CPlots::ParentAnnotation() const
{
    return com::Ptr<CAnnotation>(parentAnnotation_.get());
}

com::HResult CPlots::setParentAnnotation(CAnnotation* layer)
{
    parentAnnotation_.set(layer);
    return com::S_OK;
}

com::Ptr<CRegion> CPlots::ParentRegion() const
{
    return com::Ptr<CRegion>(parentRegion_.get());
}

com::HResult CPlots::setParentRegion(CRegion* region)
{
    parentRegion_.set(region);
    return com::S_OK;
}

int32_t CPlots::DataServerVersion() const
{
    // The first known answer is kept for good, even if the owner changes later. While it is -1
    // each call asks again, the layer first and then the region through its own collection.
    if (dataServerVersion_ != -1)
        return dataServerVersion_;
    if (const CAnnotation* layer = parentAnnotation_.get())
        dataServerVersion_ = layer->DataServerVersion();
    else if (const CRegion* region = parentRegion_.get(); region && region->parentPtr())
        dataServerVersion_ = region->parentPtr()->DataServerVersion();
    return dataServerVersion_;
}

void CPlots::writeXml(std::string& out) const
{
    // The enclosing element is written even with no plots in it, unlike in WriteChangedXML.
    out += "<Plots>";
    for (const com::Ptr<CPlot>& p : items_)
        p->writeXml(out);
    out += "</Plots>";
}

QString CPlots::XML() const
{
    std::string out;
    writeXml(out);
    return QString::fromStdString(out);
}

com::HResult CPlots::setXML(const QString& text)
{
    pugi::xml_document doc;
    // Parsing comes before readXml empties the list, so malformed text leaves the present plots in
    // place.
    if (!xml::parse(text, doc))
        return com::fail(com::S_FALSE, QStringLiteral("The plots text is not well-formed XML."));
    return readXml(doc);
}

com::HResult CPlots::readXml(const pugi::xml_node& scope)
{
    // The list is emptied before the search, so a scope without a `Plots` element ends with no
    // plots.
    items_.clear();
    if (const pugi::xml_node element = xml::firstElement(scope, "Plots")) {
        for (const pugi::xml_node child : element.children("Plot")) {
            if (child.type() != pugi::node_element)
                continue; // a processing instruction named so
            // AddNew links and numbers the plot first; the element is read into it afterwards.
            const com::Result<com::Ptr<CPlot>> added = AddNew();
            if (!added.value)
                break;
            added.value->readXml(child);
        }
    }
    dirty_ = 1;
    return com::S_OK;
}

// ---------------------------------------------------------------------------------------------
// Saved state.

bool CPlots::MakeInfo(InfoList& infos) const
{
    // Records are appended in list order to what `infos` already holds, and MatchesInfo compares
    // by position, so the caller should pass an empty list.
    for (const com::Ptr<CPlot>& p : items_) {
        CPlot::Info info;
        p->MakeInfo(info);
        infos.push_back(std::move(info));
    }
    return true;
}

// Compares position by position, so a changed order counts as a difference just like a changed
// element. No collection at all equals an empty record.
bool CPlots::MatchesInfo(const CPlots* plots, const InfoList& infos)
{
    if (!plots)
        return infos.empty();
    if (plots->items_.size() != infos.size())
        return false;
    std::string element;
    for (size_t i = 0; i < infos.size(); ++i) {
        const CPlot& plot = *plots->items_[i];
        if (plot.ID() != infos[i].ID)
            return false;
        element.clear();
        plot.writeXml(element);
        if (element != infos[i].element)
            return false;
    }
    return true;
}

bool CPlots::WriteChangedXML(const InfoList& infos, std::string& out) const
{
    // The elements are gathered apart first, so that the enclosing tags appear only when there is
    // something to put between them.
    std::string work;
    std::string element;
    for (const com::Ptr<CPlot>& p : items_) {
        element.clear();
        p->writeXml(element);
        // A plot the server does not know yet (a temporary id, or no record of its id) goes
        // whole, as does one whose element differs from the record.
        const auto record = std::find_if(infos.begin(), infos.end(),
                                         [&](const CPlot::Info& r) { return r.ID == p->ID(); });
        // The test for a missing record must stand before the one that reads it, because the end
        // iterator may not be dereferenced.
        if (p->ID() < 0 || record == infos.end() || record->element != element)
            work += element;
    }
    if (!work.empty()) {
        out += "<Plots>";
        out += work;
        out += "</Plots>";
    }
    return true;
}

bool CPlots::WriteDeletedXML(const CPlots* plots, const InfoList& infos, std::string& out)
{
    std::string work;
    for (const CPlot::Info& record : infos) {
        // Only plots the server numbered can be deleted there.
        if (record.ID <= 0)
            continue;
        // Without a collection every numbered plot of the record counts as gone. Records 4, 7 and
        // -2 with only plot 7 left give a single element, for id 4.
        const bool present = plots && std::any_of(plots->items_.begin(), plots->items_.end(),
                                                  [&](const com::Ptr<CPlot>& p) { return p->ID() == record.ID; });
        if (!present) {
            work += "<Plot Id=\"";
            xml::appendInt(work, record.ID);
            work += "\" />";
        }
    }
    if (!work.empty()) {
        out += "<Plots>";
        out += work;
        out += "</Plots>";
    }
    return true;
}

bool CPlots::ApplySavedXML(const cXmlDomNode& node)
{
    int32_t position = 0;
    for (;;) {
        const cXmlDomNode element = node.getChildNode("Plot", &position);
        if (element.isEmpty())
            break;
        const cXmlDomNode idNode = element.getChildNode("Id");
        const char* idText = idNode.isEmpty() ? nullptr : idNode.getText(0);
        if (!idText || items_.empty())
            continue;
        const int32_t id = platform::cAtoi(idText);
        CPlot* target = nullptr;
        CPlot* unnumbered = nullptr;
        for (const com::Ptr<CPlot>& p : items_) {
            // An exact id wins over a temporary one, even if an unnumbered plot stands earlier in
            // the list.
            if (p->ID() == id) {
                target = p.get();
                break;
            }
            if (!unnumbered && p->ID() < 0)
                unnumbered = p.get();
        }
        if (!target && unnumbered) {
            // New ids are dealt out in list order: with plots 7, -1 and -2, a reply of 7, 31 and
            // 32 leaves 7 alone, turns -1 into 31 and then -2 into 32.
            unnumbered->setID(id);
            target = unnumbered;
        }
        // A plot whose id was already known still gets the element, since parts below it may be
        // waiting for their ids. An element that fits no plot is passed over.
        if (target)
            target->ApplySavedXML(element);
    }
    return true;
}

} // namespace annotations
