/*
 * Keeps the settings and tick labels of one plot axis and converts them to and from the Axis
 * element. A changed setting marks the axis, and the owning plot finds that mark when its own
 * Dirty() is asked. AddTickLabel numbers a label by the data server version, looked up through
 * plot, collection and layer and then cached, so the parent has to be set before labels are added
 * if they are to get negative ids. Labels read from XML bring their own ids instead.
 */
#include "viewport/annotations/PlotAxis.h"

#include "platform/Numbers.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationXml.h"
#include "viewport/annotations/Plot.h"
#include "viewport/annotations/Plots.h"

namespace annotations {

const com::DispatchTable& CPlotAxis::dispatchTable() const
{
    // ParentPlot has a setter only, so the parent cannot be read back through this table, and no
    // entry uses number 11.
    static const com::DispatchTable table("IPlotAxis", {
        com::propGet<&CPlotAxis::Dirty>(1, "Dirty"),
        com::propPut<&CPlotAxis::setDirty>(1, "Dirty"),
        com::propGet<&CPlotAxis::Label>(2, "Label"),
        com::propPut<&CPlotAxis::setLabel>(2, "Label"),
        com::propGet<&CPlotAxis::MinValue>(3, "MinValue"),
        com::propPut<&CPlotAxis::setMinValue>(3, "MinValue"),
        com::propGet<&CPlotAxis::MaxValue>(4, "MaxValue"),
        com::propPut<&CPlotAxis::setMaxValue>(4, "MaxValue"),
        com::propGet<&CPlotAxis::Scale>(5, "Scale"),
        com::propPut<&CPlotAxis::setScale>(5, "Scale"),
        com::propGet<&CPlotAxis::Type>(6, "Type"),
        com::propPut<&CPlotAxis::setType>(6, "Type"),
        com::propGet<&CPlotAxis::TickLabelCount>(7, "TickLabelCount"),
        com::propGet<&CPlotAxis::TickLabel>(8, "TickLabel"),
        com::method<&CPlotAxis::AddTickLabel>(9, "AddTickLabel"),
        com::propGet<&CPlotAxis::XML>(10, "XML"),
        com::propPut<&CPlotAxis::setXML>(10, "XML"),
        com::propPut<&CPlotAxis::setParentPlot>(12, "ParentPlot"),
        com::propGet<&CPlotAxis::ID>(13, "ID"),
        com::propPut<&CPlotAxis::setID>(13, "ID"),
        com::propGet<&CPlotAxis::Dimension>(14, "Dimension"),
        com::propPut<&CPlotAxis::setDimension>(14, "Dimension"),
    });
    return table;
}

com::HResult CPlotAxis::setDirty(int32_t value)
{
    dirty_ = value;
    return com::S_OK;
}

com::HResult CPlotAxis::setLabel(const QString& value)
{
    label_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CPlotAxis::setMinValue(double value)
{
    // Not compared with maxValue_, so the two ends of the range can be set in either order.
    minValue_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CPlotAxis::setMaxValue(double value)
{
    maxValue_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CPlotAxis::setScale(int32_t value)
{
    scale_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CPlotAxis::setType(int32_t value)
{
    type_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CPlotAxis::setID(int32_t value)
{
    // Leaves dirty_ alone, so CPlot::ApplySavedXML can swap a temporary id for a server number
    // without marking the axis as changed.
    id_ = value;
    return com::S_OK;
}

com::HResult CPlotAxis::setDimension(int32_t value)
{
    dimension_ = value;
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CPlotAxis::setParentPlot(CPlot* plot)
{
    parent_.set(plot);
    return com::S_OK;
}

com::Result<QString> CPlotAxis::TickLabel(int32_t index) const
{
    // The two kinds of bad position are told apart: with three labels, 0 fails with an error text,
    // while 4 gives a plain S_FALSE and an empty string, so a caller can read upwards until
    // S_FALSE.
    if (index < 1)
        return {com::fail(com::E_INVALIDARG, QStringLiteral("A tick label position starts at 1.")), {}};
    if (index > TickLabelCount())
        return {com::S_FALSE, {}};
    return {com::S_OK, tickLabels_[size_t(index - 1)].Name};
}

// Tick labels learn the version through the plot's layer only; a plot of a region never
// answers, so its tick labels count upwards.
int32_t CPlotAxis::dataServerVersion()
{
    if (dataServerVersion_ >= 0)
        return dataServerVersion_;
    // Any link may be missing: an axis without a plot, a plot outside a collection or a collection
    // without a layer. The version then stays -1, labels count upwards, and the next call walks
    // the chain again.
    const CPlot* plot = parent_.get();
    const CPlots* plots = plot ? plot->parentPtr() : nullptr;
    const CAnnotation* layer = plots ? plots->parentAnnotationPtr() : nullptr;
    if (layer)
        dataServerVersion_ = layer->DataServerVersion();
    return dataServerVersion_;
}

com::HResult CPlotAxis::AddTickLabel(const QString& name)
{
    // Unlike the other objects of a plot, tick labels already take temporary ids at 10.2.0.
    if (dataServerVersion() >= kServerTemporaryIds)
        --tickLabelCounter_;
    else
        ++tickLabelCounter_;
    // The counter has moved before this use, so the first label gets 1 or -1 and not 0, an id with
    // which readXml would drop the label.
    tickLabels_.push_back({tickLabelCounter_, name});
    dirty_ = 1;
    return com::S_OK;
}

void CPlotAxis::writeXml(std::string& out) const
{
    // TickLabels has to come last: readXml takes the first Id it meets for the axis, and each
    // label has an Id as well.
    out += "<Axis><Id>";
    xml::appendInt(out, id_);
    out += "</Id><Label>";
    xml::appendEscaped(out, label_);
    out += "</Label><MinValue>";
    xml::appendTrimmedFixed(out, minValue_);
    out += "</MinValue><MaxValue>";
    xml::appendTrimmedFixed(out, maxValue_);
    out += "</MaxValue><Scale>";
    xml::appendInt(out, scale_);
    out += "</Scale><Type>";
    xml::appendInt(out, type_);
    out += "</Type><Dimension>";
    xml::appendInt(out, dimension_);
    out += "</Dimension><TickLabels>";
    // Value is the label's place counted from 0, not its id: labels with ids -1 and -2 are written
    // with 0 and 1. readXml skips Value and goes by the order of the elements.
    int32_t position = 0;
    for (const _ticklabel& t : tickLabels_) {
        out += "<TickLabel><Id>";
        xml::appendInt(out, t.Id);
        out += "</Id><Value>";
        xml::appendInt(out, position++);
        out += "</Value><Name>";
        xml::appendEscaped(out, t.Name);
        out += "</Name></TickLabel>";
    }
    out += "</TickLabels></Axis>";
}

QString CPlotAxis::XML() const
{
    std::string out;
    writeXml(out);
    return QString::fromStdString(out);
}

com::HResult CPlotAxis::setXML(const QString& text)
{
    pugi::xml_document doc;
    if (!xml::parse(text, doc))
        return com::fail(com::S_FALSE, QStringLiteral("The axis text is not well-formed XML."));
    return readXml(doc);
}

com::HResult CPlotAxis::readXml(const pugi::xml_node& scope)
{
    // The labels go even if the text has no TickLabels, while any other field missing from it
    // keeps its value.
    tickLabels_.clear();
    if (const pugi::xml_node e = xml::firstElement(scope, "Label"))
        label_ = xml::text(xml::elementText(e));
    if (const pugi::xml_node e = xml::firstElement(scope, "Id"))
        id_ = xml::leadingInt(xml::elementText(e));
    if (const pugi::xml_node e = xml::firstElement(scope, "MinValue"))
        minValue_ = platform::cAtof(xml::elementText(e));
    if (const pugi::xml_node e = xml::firstElement(scope, "MaxValue"))
        maxValue_ = platform::cAtof(xml::elementText(e));
    if (const pugi::xml_node e = xml::firstElement(scope, "Type"))
        type_ = xml::leadingInt(xml::elementText(e));
    if (const pugi::xml_node e = xml::firstElement(scope, "Scale"))
        scale_ = xml::leadingInt(xml::elementText(e));
    if (const pugi::xml_node e = xml::firstElement(scope, "Dimension"))
        dimension_ = xml::leadingInt(xml::elementText(e));

    if (const pugi::xml_node labels = xml::firstElement(scope, "TickLabels")) {
        for (const pugi::xml_node label : labels.children("TickLabel")) {
            if (label.type() != pugi::node_element)
                continue; // a processing instruction named so
            // A fresh label for each element: a missing part stays 0 or empty, so the test below
            // drops the label instead of saving it with data from the one before.
            _ticklabel t;
            // Only direct children are looked at, and if a part appears twice the last one counts.
            for (const pugi::xml_node part : label.children()) {
                if (part.type() != pugi::node_element)
                    continue;
                const std::string_view name = part.name();
                if (name == "Id")
                    t.Id = xml::leadingInt(xml::elementText(part));
                else if (name == "Name")
                    t.Name = xml::text(xml::elementText(part));
            }
            // A tick label without a name or an id cannot be shown or saved.
            if (!t.Name.isEmpty() && t.Id != 0)
                tickLabels_.push_back(std::move(t));
        }
    }
    // Set even if no element was found; a caller that wants the axis to count as unchanged after
    // reading has to call setDirty(0).
    dirty_ = 1;
    return com::S_OK;
}

} // namespace annotations
