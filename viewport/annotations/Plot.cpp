/*
 * Holds one chart with its axes and series, converts it to and from the Plot element and settles
 * the ids of its children. Children made by scripts or by readXml pass through AddNewAxis or
 * AddNewDataSeries, which number them up or down depending on the data server version of the layer
 * above. Negative ids stand until ApplySavedXML puts the numbers of a server reply in their place.
 * A plot must therefore be in its layer's collection before children are added if they are to get
 * temporary ids.
 */
#include "viewport/annotations/Plot.h"

#include <new>

#include "base/cXmlDomNode.h"
#include "platform/Numbers.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationXml.h"
#include "viewport/annotations/Plots.h"

namespace annotations {

namespace {

// The server's id in the first text of a reply element's `Id` child, when there is one.
const char* replyId(const cXmlDomNode& element)
{
    const cXmlDomNode id = element.getChildNode("Id");
    return id.isEmpty() ? nullptr : id.getText(0);
}

} // namespace

const com::DispatchTable& CPlot::dispatchTable() const
{
    static const com::DispatchTable table("IPlot", {
        com::propGet<&CPlot::ID>(1, "ID"),
        com::propPut<&CPlot::setID>(1, "ID"),
        com::propGet<&CPlot::Dirty>(2, "Dirty"),
        com::propPut<&CPlot::setDirty>(2, "Dirty"),
        com::propPut<&CPlot::setDescription>(3, "Description"),
        com::propGet<&CPlot::Description>(3, "Description"),
        com::propPut<&CPlot::setTitle>(4, "Title"),
        com::propGet<&CPlot::Title>(4, "Title"),
        com::propPut<&CPlot::setType>(5, "Type"),
        com::propGet<&CPlot::Type>(5, "Type"),
        com::propGet<&CPlot::AxisCount>(6, "AxisCount"),
        com::propGet<&CPlot::DataSeriesCount>(7, "DataSeriesCount"),
        com::method<&CPlot::AddNewDataSeries>(8, "AddNewDataSeries"),
        com::propGet<&CPlot::DataSeries>(9, "DataSeries"),
        com::propGet<&CPlot::Axis>(10, "Axis"),
        com::method<&CPlot::AddNewAxis>(11, "AddNewAxis"),
        com::propGet<&CPlot::XML>(12, "XML"),
        com::propPut<&CPlot::setXML>(12, "XML"),
        com::propPut<&CPlot::setParentPlots>(13, "ParentPlots"),
        com::propGet<&CPlot::ParentPlots>(13, "ParentPlots"),
        com::propGet<&CPlot::Displayed>(14, "Displayed"),
        com::propPut<&CPlot::setDisplayed>(14, "Displayed"),
        com::propGet<&CPlot::DimensionCount>(15, "DimensionCount"),
        com::propPut<&CPlot::setDimensionCount>(15, "DimensionCount"),
    });
    return table;
}

com::HResult CPlot::setID(int32_t value)
{
    id_ = value;
    return com::S_OK;
}

int32_t CPlot::Dirty() const
{
    // The plot's own flag comes back as stored, so setDirty(5) reads as 5, while a change found
    // only in a child reads as 1.
    if (dirty_ != 0)
        return dirty_;
    for (const com::Ptr<CPlotAxis>& a : axes_)
        if (a->Dirty() != 0)
            return 1;
    for (const com::Ptr<CPlotDataSeries>& s : series_)
        if (s->Dirty() != 0)
            return 1;
    return 0;
}

com::HResult CPlot::setDirty(int32_t value)
{
    dirty_ = value;
    // The value goes down to the children too: after setDirty(0), a single axis still marked would
    // make Dirty() answer 1 again.
    for (const com::Ptr<CPlotAxis>& a : axes_)
        a->setDirty(value);
    for (const com::Ptr<CPlotDataSeries>& s : series_)
        s->setDirty(value);
    return com::S_OK;
}

com::HResult CPlot::setDescription(const QString& value)
{
    description_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CPlot::setTitle(const QString& value)
{
    title_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CPlot::setType(int32_t value)
{
    type_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CPlot::setDisplayed(int32_t value)
{
    // Not part of the element that writeXml builds, so a change here does not mark the plot as
    // changed.
    displayed_ = value;
    return com::S_OK;
}

com::HResult CPlot::setDimensionCount(int32_t value)
{
    dimensionCount_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CPlot::setParentPlots(CPlots* plots)
{
    parent_.set(plots);
    return com::S_OK;
}

com::Ptr<CPlots> CPlot::ParentPlots() const
{
    return com::Ptr<CPlots>(parent_.get());
}

com::Result<com::Ptr<CPlotDataSeries>> CPlot::DataSeries(int32_t index) const
{
    // Positions are checked before the subtraction: 0, negatives and anything above the count give
    // S_FALSE and null.
    if (index < 1 || index > DataSeriesCount())
        return {com::S_FALSE, nullptr};
    return {com::S_OK, series_[size_t(index - 1)]};
}

com::Result<com::Ptr<CPlotAxis>> CPlot::Axis(int32_t index) const
{
    if (index < 1 || index > AxisCount())
        return {com::S_FALSE, nullptr};
    return {com::S_OK, axes_[size_t(index - 1)]};
}

// The plot asks its layer only (through the collection's `ParentAnnotation`): in a region's
// collection it keeps -1, so the axes and series of a region's plot count upwards.
void CPlot::LearnDataServerVersion()
{
    // A version once learned is kept, even if the plot moves to another collection. While it is -1
    // each call tries again, so a plot that gets its layer late still learns it.
    if (dataServerVersion_ != -1)
        return;
    if (const CPlots* plots = parent_.get())
        if (const CAnnotation* layer = plots->parentAnnotationPtr())
            dataServerVersion_ = layer->DataServerVersion();
}

int32_t CPlot::nextChildId(int32_t& counter)
{
    LearnDataServerVersion();
    // The counter starts at 0 and moves before use, so children get 1, 2, 3 or, on a server newer
    // than kServerTemporaryIds, -1, -2, -3. The sign matters: ApplySavedXML treats only ids below
    // zero as waiting for a number.
    return dataServerVersion_ > kServerTemporaryIds ? --counter : ++counter;
}

com::Result<com::Ptr<CPlotAxis>> CPlot::AddNewAxis()
{
    com::Ptr<CPlotAxis> axis;
    try {
        axis = com::make<CPlotAxis>();
        // Room is made inside the try so that push_back below has nothing to allocate; a failure
        // leaves the axes, the counter and the flag as they were.
        axes_.reserve(axes_.size() + 1);
    } catch (const std::bad_alloc&) {
        return {com::S_FALSE, nullptr};
    }
    axes_.push_back(axis);
    axis->setID(nextChildId(axisCounter_));
    dirty_ = 1;
    axis->setParentPlot(this);
    return {com::S_OK, axis};
}

com::Result<com::Ptr<CPlotDataSeries>> CPlot::AddNewDataSeries()
{
    com::Ptr<CPlotDataSeries> series;
    try {
        series = com::make<CPlotDataSeries>();
        series_.reserve(series_.size() + 1);
    } catch (const std::bad_alloc&) {
        return {com::S_FALSE, nullptr};
    }
    series_.push_back(series);
    series->setID(nextChildId(seriesCounter_));
    dirty_ = 1;
    series->setParentPlot(this);
    return {com::S_OK, series};
}

void CPlot::writeXml(std::string& out) const
{
    // The plot's own fields have to stay ahead of DataSeries and Axes: readXml takes the first Id
    // or Type it meets at or below its scope, and the axes bring an Id and a Type of their own.
    out += "<Plot><Description>";
    xml::appendEscaped(out, description_);
    out += "</Description><Id>";
    xml::appendInt(out, id_);
    out += "</Id><Title>";
    xml::appendEscaped(out, title_);
    out += "</Title><Type>";
    xml::appendInt(out, type_);
    out += "</Type><DimensionCount>";
    xml::appendInt(out, dimensionCount_);
    out += "</DimensionCount><DataSeries>";
    for (const com::Ptr<CPlotDataSeries>& s : series_)
        s->writeXml(out);
    out += "</DataSeries><Axes>";
    for (const com::Ptr<CPlotAxis>& a : axes_)
        a->writeXml(out);
    out += "</Axes></Plot>";
}

QString CPlot::XML() const
{
    std::string out;
    writeXml(out);
    return QString::fromStdString(out);
}

com::HResult CPlot::setXML(const QString& text)
{
    pugi::xml_document doc;
    if (!xml::parse(text, doc))
        return com::fail(com::S_FALSE, QStringLiteral("The plot text is not well-formed XML."));
    return readXml(doc);
}

com::HResult CPlot::readXml(const pugi::xml_node& scope)
{
    // Adding children sets dirty_ to 1, so the flag is saved here and put back at the end. Dirty()
    // can still answer 1 afterwards, because an axis marks itself as changed when read.
    const int32_t ownDirty = dirty_;
    // Old children go even when the text has none, whereas a missing Title or Type keeps its
    // earlier value. The id counters run on: reading two axes into a new plot leaves axisCounter_
    // at 2 or -2.
    axes_.clear();
    series_.clear();
    if (const pugi::xml_node e = xml::firstElement(scope, "Description"))
        description_ = xml::text(xml::elementText(e));
    if (const pugi::xml_node e = xml::firstElement(scope, "Title"))
        title_ = xml::text(xml::elementText(e));
    if (const pugi::xml_node e = xml::firstElement(scope, "Id"))
        id_ = xml::leadingInt(xml::elementText(e));
    if (const pugi::xml_node e = xml::firstElement(scope, "Type"))
        type_ = xml::leadingInt(xml::elementText(e));
    if (const pugi::xml_node e = xml::firstElement(scope, "DimensionCount"))
        dimensionCount_ = xml::leadingInt(xml::elementText(e));

    // Axes first: a series takes the ids of the plot's axes for its axis data.
    if (const pugi::xml_node axes = xml::firstElement(scope, "Axes")) {
        for (const pugi::xml_node element : axes.children("Axis")) {
            if (element.type() != pugi::node_element)
                continue; // a processing instruction named so
            const com::Result<com::Ptr<CPlotAxis>> added = AddNewAxis();
            if (!added.value)
                break;
            // An Id in the element replaces the number AddNewAxis has just given; an axis without
            // one keeps that number.
            added.value->readXml(element);
        }
    }
    if (const pugi::xml_node dataSeries = xml::firstElement(scope, "DataSeries")) {
        for (const pugi::xml_node element : dataSeries.children("Series")) {
            if (element.type() != pugi::node_element)
                continue;
            const com::Result<com::Ptr<CPlotDataSeries>> added = AddNewDataSeries();
            if (!added.value)
                break;
            added.value->readXml(element);
        }
    }
    dirty_ = ownDirty;
    return com::S_OK;
}

bool CPlot::ApplySavedXML(const cXmlDomNode& node)
{
    const cXmlDomNode dataSeries = node.getChildNode("DataSeries");
    int32_t position = 0;
    // The condition itself fetches the next Series, with position carrying the place, so a
    // continue in the body moves on to the next element.
    for (cXmlDomNode element; !dataSeries.isEmpty() &&
                              !(element = dataSeries.getChildNode("Series", &position)).isEmpty();) {
        const char* idText = replyId(element);
        if (!idText || series_.empty())
            continue;
        const int32_t id = platform::cAtoi(idText);
        CPlotDataSeries* target = nullptr;
        CPlotDataSeries* unnumbered = nullptr;
        // The whole list is searched for the reply's id before a waiting series is used, so an id
        // already held is not given out twice. Series 5, -1, -2 with a reply of 5, 8, 9 end as 5,
        // 8, 9: the first matches, and the others go to the first negative id left, which relies
        // on the reply keeping the plot's order.
        for (const com::Ptr<CPlotDataSeries>& s : series_) {
            if (s->ID() == id) {
                target = s.get();
                break;
            }
            if (!unnumbered && s->ID() < 0)
                unnumbered = s.get();
        }
        if (!target && unnumbered) {
            unnumbered->setID(id);
            target = unnumbered;
        }
        // Matched and newly numbered series both pass the reply on, since their axis data may
        // carry temporary ids too. With neither, the element is skipped.
        if (target)
            target->ApplySavedXML(element);
    }

    const cXmlDomNode axes = node.getChildNode("Axes");
    position = 0;
    for (cXmlDomNode element; !axes.isEmpty() && !(element = axes.getChildNode("Axis", &position)).isEmpty();) {
        const char* idText = replyId(element);
        if (!idText)
            continue;
        const int32_t id = platform::cAtoi(idText);
        CPlotAxis* unnumbered = nullptr;
        bool known = false;
        // Matched as the series are, but nothing is passed on to the axis, so its tick labels keep
        // the ids they have.
        for (const com::Ptr<CPlotAxis>& a : axes_) {
            if (a->ID() == id) {
                known = true;
                break;
            }
            if (!unnumbered && a->ID() < 0)
                unnumbered = a.get();
        }
        if (!known && unnumbered)
            unnumbered->setID(id);
    }
    return true;
}

void CPlot::MakeInfo(Info& info) const
{
    info.ID = id_;
    // writeXml appends, so a reused Info would otherwise hold the old element followed by the new
    // one.
    info.element.clear();
    writeXml(info.element);
}

} // namespace annotations
