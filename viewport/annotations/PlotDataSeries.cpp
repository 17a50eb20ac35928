/*
 * Keeps one curve of a plot as a description, a colour, an id and an ordered list of axis data,
 * and turns it into and out of the `Series` element. Reading XML goes through AddNewAxisData just
 * as outside callers do, so numbering and the match with the plot's axes happen in one place. The
 * parent plot should be set before axis data are added, because a new entry takes its axis id from
 * the plot and its numbering from the server version reached through it. After a save,
 * ApplySavedXML puts the server's ids in place of the negative ones.
 */
#include "viewport/annotations/PlotDataSeries.h"

#include <new>

#include "base/cXmlDomNode.h"
#include "platform/Numbers.h"
#include "viewport/annotations/AnnotationXml.h"
#include "viewport/annotations/Plot.h"
#include "viewport/annotations/PlotAxis.h"
#include "viewport/annotations/Plots.h"

namespace annotations {

const com::DispatchTable& CPlotDataSeries::dispatchTable() const
{
    // Built on the first call and shared by all series. A property's get and put share one number,
    // and `ParentPlot` can only be put.
    static const com::DispatchTable table("IPlotDataSeries", {
        com::propGet<&CPlotDataSeries::ID>(1, "ID"),
        com::propPut<&CPlotDataSeries::setID>(1, "ID"),
        com::propGet<&CPlotDataSeries::Dirty>(2, "Dirty"),
        com::propPut<&CPlotDataSeries::setDirty>(2, "Dirty"),
        com::propGet<&CPlotDataSeries::Description>(3, "Description"),
        com::propPut<&CPlotDataSeries::setDescription>(3, "Description"),
        com::propGet<&CPlotDataSeries::Color>(4, "Color"),
        com::propPut<&CPlotDataSeries::setColor>(4, "Color"),
        com::propGet<&CPlotDataSeries::XML>(5, "XML"),
        com::propPut<&CPlotDataSeries::setXML>(5, "XML"),
        com::propGet<&CPlotDataSeries::AxisData>(6, "AxisData"),
        com::propGet<&CPlotDataSeries::AxisDataCount>(7, "AxisDataCount"),
        com::propPut<&CPlotDataSeries::setParentPlot>(8, "ParentPlot"),
        com::method<&CPlotDataSeries::AddNewAxisData>(9, "AddNewAxisData"),
    });
    return table;
}

com::HResult CPlotDataSeries::setID(int32_t value)
{
    // Leaves the dirty flag alone, so taking over an id does not count as an edit.
    id_ = value;
    return com::S_OK;
}

int32_t CPlotDataSeries::Dirty() const
{
    // The series' own flag is returned as it was put. Otherwise the axis data are asked, so a
    // value changed directly on one of them shows here although nothing told the series.
    if (dirty_ != 0)
        return dirty_;
    for (const com::Ptr<CPlotAxisData>& d : axisData_)
        if (d->Dirty() != 0)
            return 1;
    return 0;
}

com::HResult CPlotDataSeries::setDirty(int32_t value)
{
    dirty_ = value;
    return com::S_OK;
}

com::HResult CPlotDataSeries::setDescription(const QString& value)
{
    description_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CPlotDataSeries::setColor(int32_t value)
{
    colorPut_ = value;
    const uint32_t c = static_cast<uint32_t>(value);
    // Red and blue change places, green stays, and the top byte is dropped: 0x00FF8000 becomes
    // 0x000080FF. The work is done unsigned so that the right shift brings in no sign bits.
    colorDisplay_ = static_cast<int32_t>(((c >> 16) & 0xFFu) | (c & 0xFF00u) | ((c & 0xFFu) << 16));
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CPlotDataSeries::setParentPlot(CPlot* plot)
{
    parent_.set(plot);
    return com::S_OK;
}

com::Result<com::Ptr<CPlotAxisData>> CPlotDataSeries::AxisData(int32_t index) const
{
    // A position out of range gives S_FALSE with a null pointer, so callers must test the value
    // before using it.
    if (index < 1 || index > AxisDataCount())
        return {com::S_FALSE, nullptr};
    return {com::S_OK, axisData_[size_t(index - 1)]};
}

// Learnt through the plot's collection, which asks its layer or its region.
int32_t CPlotDataSeries::dataServerVersion()
{
    // -1 stands for not known. It is kept only until the plot and its collection can answer, so an
    // early call without a parent does not fix the result.
    if (dataServerVersion_ != -1)
        return dataServerVersion_;
    if (const CPlot* plot = parent_.get())
        if (const CPlots* plots = plot->parentPtr())
            dataServerVersion_ = plots->DataServerVersion();
    return dataServerVersion_;
}

com::Result<com::Ptr<CPlotAxisData>> CPlotDataSeries::AddNewAxisData()
{
    com::Ptr<CPlotAxisData> data;
    try {
        data = com::make<CPlotAxisData>();
        // Making room inside the try means the push_back below needs no allocation, and a failure
        // leaves the list as it was.
        axisData_.reserve(axisData_.size() + 1);
    } catch (const std::bad_alloc&) {
        return {com::S_FALSE, nullptr};
    }
    axisData_.push_back(data);
    // One counter serves both directions: from 0 it gives -1, -2 and so on for a recent server, or
    // 1, 2 and so on for an older one.
    if (dataServerVersion() > kServerTemporaryIds)
        data->setID(--axisDataCounter_);
    else
        data->setID(++axisDataCounter_);
    // The k-th axis data belongs to the plot's k-th axis.
    int32_t axisId = 0;
    // The new entry is already in the list, so AxisDataCount() is its own 1-based position: the
    // third one added asks for axis 3. Without a plot or such an axis the axis id stays 0.
    if (const CPlot* plot = parent_.get())
        if (const com::Ptr<CPlotAxis> axis = plot->Axis(AxisDataCount()).value)
            axisId = axis->ID();
    data->setAxisId(axisId);
    dirty_ = 1;
    return {com::S_OK, data};
}

void CPlotDataSeries::writeXml(std::string& out) const
{
    // Built afresh each time: the ids that a save hands out and the values of the axis data
    // change without the series hearing of it, and a kept text would send them stale.
    out += "<Series><Description>";
    xml::appendEscaped(out, description_);
    out += "</Description><ColorRGB>";
    // No colour is written as an empty element, which readXml skips, so "none" survives a round
    // trip.
    if (colorPut_ != -1)
        xml::appendInt(out, colorPut_);
    out += "</ColorRGB><Id>";
    xml::appendInt(out, id_);
    out += "</Id><AxesData>";
    for (const com::Ptr<CPlotAxisData>& d : axisData_)
        d->writeXml(out);
    out += "</AxesData></Series>";
}

QString CPlotDataSeries::XML() const
{
    std::string out;
    writeXml(out);
    return QString::fromStdString(out);
}

com::HResult CPlotDataSeries::setXML(const QString& text)
{
    pugi::xml_document doc;
    if (!xml::parseOrEmpty(text, doc))
        return com::fail(com::S_FALSE, QStringLiteral("The data series text is not well-formed XML."));
    return readXml(doc);
}

com::HResult CPlotDataSeries::readXml(const pugi::xml_node& scope)
{
    if (const pugi::xml_node e = xml::firstElement(scope, "Description"))
        description_ = xml::text(xml::elementText(e));
    if (const pugi::xml_node e = xml::firstElement(scope, "ColorRGB"); e && *xml::elementText(e))
        setColor(xml::leadingInt(xml::elementText(e)));
    if (const pugi::xml_node e = xml::firstElement(scope, "Id"); e && *xml::elementText(e))
        setID(xml::leadingInt(xml::elementText(e)));
    for (const pugi::xml_node element : xml::allElements(scope, "AxisData")) {
        // The new entry first gets a generated id and an axis id by position; reading the element
        // then works on top of these.
        const com::Result<com::Ptr<CPlotAxisData>> added = AddNewAxisData();
        if (!added.value)
            break;
        added.value->readXml(element);
    }
    dirty_ = 1;
    return com::S_OK;
}

bool CPlotDataSeries::ApplySavedXML(const cXmlDomNode& node)
{
    const cXmlDomNode axesData = node.getChildNode("AxesData");
    // A reply without axis data is a success with nothing to do.
    if (axesData.isEmpty())
        return true;
    int32_t position = 0;
    for (;;) {
        const cXmlDomNode element = axesData.getChildNode("AxisData", &position);
        if (element.isEmpty())
            break;
        const cXmlDomNode idNode = element.getChildNode("Id");
        const char* idText = idNode.isEmpty() ? nullptr : idNode.getText(0);
        if (!idText || axisData_.empty())
            continue;
        const int32_t id = platform::cAtoi(idText);
        CPlotAxisData* unnumbered = nullptr;
        bool known = false;
        for (const com::Ptr<CPlotAxisData>& d : axisData_) {
            // An entry that already has the id needs nothing. Otherwise the first entry with a
            // negative id takes it, so matching follows the order sent: entries -1 and -2 with
            // reply ids 51 and 52 become 51 and 52.
            if (d->ID() == id) {
                known = true;
                break;
            }
            if (!unnumbered && d->ID() < 0)
                unnumbered = d.get();
        }
        if (known || !unnumbered)
            continue;
        unnumbered->setID(id);
        const cXmlDomNode axisId = element.getChildNode("AxisId");
        // The axis id is taken only together with a new id; an entry that was already known keeps
        // its own.
        if (const char* text = axisId.isEmpty() ? nullptr : axisId.getText(0))
            unnumbered->setAxisId(platform::cAtoi(text));
    }
    return true;
}

} // namespace annotations
