/*
 * Keeps the list of numbers tied to one axis id and passes it between scripts, as a QVariant list,
 * and the AxisData element. The list can be unset, which differs from empty, and single entries
 * can be empty too. setData checks a whole list before taking it and marks the object as changed,
 * while readXml replaces the list and leaves that mark alone.
 */
#include "viewport/annotations/PlotAxisData.h"

#include <QVariantList>

#include "platform/Numbers.h"
#include "viewport/annotations/AnnotationXml.h"

namespace annotations {

namespace {

// An entry of a values list as a number: numbers and empty entries only (a text, a flag, an
// object or a nested list is refused).
bool toValue(const QVariant& entry, CPlotAxisData::Value& out)
{
    // An invalid QVariant stands for an empty entry, the same form in which Data() hands one out.
    if (!entry.isValid()) {
        out.reset();
        return true;
    }
    switch (entry.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        out = entry.toDouble();
        return true;
    default:
        return false;
    }
}

} // namespace

const com::DispatchTable& CPlotAxisData::dispatchTable() const
{
    static const com::DispatchTable table("IPlotAxisData", {
        com::propGet<&CPlotAxisData::ID>(1, "ID"),
        com::propPut<&CPlotAxisData::setID>(1, "ID"),
        com::propGet<&CPlotAxisData::Dirty>(2, "Dirty"),
        com::propPut<&CPlotAxisData::setDirty>(2, "Dirty"),
        com::propGet<&CPlotAxisData::Data>(3, "Data"),
        com::propPut<&CPlotAxisData::setData>(3, "Data"),
        com::propGet<&CPlotAxisData::XML>(4, "XML"),
        com::propPut<&CPlotAxisData::setXML>(4, "XML"),
        com::propGet<&CPlotAxisData::AxisId>(5, "AxisId"),
        com::propPut<&CPlotAxisData::setAxisId>(5, "AxisId"),
    });
    return table;
}

com::HResult CPlotAxisData::setID(int32_t value)
{
    id_ = value;
    return com::S_OK;
}

com::HResult CPlotAxisData::setDirty(int32_t value)
{
    dirty_ = value;
    return com::S_OK;
}

com::HResult CPlotAxisData::setAxisId(int32_t value)
{
    axisId_ = value;
    return com::S_OK;
}

QVariant CPlotAxisData::Data() const
{
    // An unset list gives an invalid QVariant, which setData refuses; an empty list gives an empty
    // QVariantList, which it accepts.
    if (!values_)
        return {};
    QVariantList list;
    list.reserve(static_cast<qsizetype>(values_->size()));
    for (const Value& v : *values_)
        list.push_back(v ? QVariant(*v) : QVariant());
    return list;
}

com::HResult CPlotAxisData::setData(const QVariant& values)
{
    if (values.typeId() != QMetaType::QVariantList)
        return com::fail(com::E_INVALIDARG, QStringLiteral("The values of an axis must be a list of numbers."));
    const QVariantList list = values.toList();
    // The numbers are gathered aside, so one refused entry, even the last, leaves the old values
    // and dirty_ as they were.
    std::vector<Value> taken(static_cast<size_t>(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!toValue(list[i], taken[static_cast<size_t>(i)]))
            return com::fail(com::E_INVALIDARG, QStringLiteral("The values of an axis must be a list of numbers."));
    values_ = std::move(taken);
    dirty_ = 1;
    return com::S_OK;
}

void CPlotAxisData::writeXml(std::string& out) const
{
    out += "<AxisData><Id>";
    xml::appendInt(out, id_);
    out += "</Id><AxisId>";
    xml::appendInt(out, axisId_);
    out += "</AxisId>";
    if (values_) {
        out += "<DataValues>";
        int32_t pos = 1;
        for (const Value& v : *values_) {
            out += "<Data Value=\"";
            // An empty entry is written as 0 to hold its place: 1, empty, 2.5 go out as 1, 0, 2.5
            // with Pos 1, 2, 3.
            xml::appendWholeOrFixed(out, v.value_or(0.0));
            out += "\" Pos=\"";
            xml::appendInt(out, pos++);
            out += "\"/>";
        }
        out += "</DataValues>";
    }
    out += "</AxisData>";
}

QString CPlotAxisData::XML() const
{
    std::string out;
    writeXml(out);
    return QString::fromStdString(out);
}

com::HResult CPlotAxisData::setXML(const QString& text)
{
    pugi::xml_document doc;
    if (!xml::parseOrEmpty(text, doc))
        return com::fail(com::S_FALSE, QStringLiteral("The axis data text is not well-formed XML."));
    return readXml(doc);
}

com::HResult CPlotAxisData::readXml(const pugi::xml_node& scope)
{
    // Only tests that there is an AxisData to read; without one nothing changes and the result is
    // still S_OK. The lookups below start at scope, so the wanted Id has to be the first one
    // there.
    const pugi::xml_node element = xml::firstElement(scope, "AxisData");
    if (!element)
        return com::S_OK;
    if (const pugi::xml_node id = xml::firstElement(scope, "Id"))
        id_ = xml::leadingInt(xml::elementText(id));
    if (const pugi::xml_node axisId = xml::firstElement(scope, "AxisId"))
        axisId_ = xml::leadingInt(xml::elementText(axisId));
    // Positions follow the document order of the `Data` elements, not their `Pos`.
    std::vector<Value> read;
    for (const pugi::xml_node data : xml::allElements(scope, "Data")) {
        const pugi::xml_attribute value = data.attribute("Value");
        // A Data without a Value stays in the list as an empty entry, so the numbers after it keep
        // their positions.
        read.push_back(value ? Value(platform::cAtof(value.value())) : Value());
    }
    // Assigned even when no Data was found, so the list is then empty and no longer unset.
    values_ = std::move(read);
    return com::S_OK;
}

} // namespace annotations
