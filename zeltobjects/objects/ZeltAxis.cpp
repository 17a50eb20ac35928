/*
 * Implements the axis and data-series objects as thin readers over a parsed record that each
 * object owns. A successful init puts the record in place; the getters then read from it on every
 * call and turn a missing record into an empty variant. Scripts reach the members through the
 * dispatch tables, which tie the numbers of the catalogue to the methods.
 */
#include "zeltobjects/objects/ZeltAxis.h"

#include "zeltobjects/objects/ZeltCatalogue.h"
#include "zeltobjects/records/cZeltAxis.h"
#include "zeltobjects/records/cZeltDataSeries.h"

namespace zelt {

namespace {
// An empty text reads as an empty string, never as a null one.
QVariant text(const char* bytes)
{
    return QVariant(QString::fromUtf8(bytes ? bytes : ""));
}
} // namespace

// Constructor and destructor are defined here because the header only forward-declares cZeltAxis,
// and the unique_ptr needs the complete type to delete it.
ZeltAxis::ZeltAxis() = default;
ZeltAxis::~ZeltAxis() = default;

com::HResult ZeltAxis::init(const QString& axisXml)
{
    // The text is read into a record of its own first: one that is no axis element leaves the
    // axis as it was.
    const std::string bytes = axisXml.toStdString();
    auto record = std::make_unique<cZeltAxis>(0);
    if (record->initFromXml(bytes.c_str()) != 0)
        return com::fail(com::E_FAIL, QStringLiteral("The text is not an axis record."), QString::fromUtf8(kAxisProgId1));
    // Frees the previous record, so a pointer obtained earlier from record() must not be used
    // after a successful init.
    record_ = std::move(record);
    return com::S_OK;
}

QVariant ZeltAxis::label() const { return record_ ? text(record_->getLabel()) : QVariant(); }
QVariant ZeltAxis::type() const { return record_ ? QVariant(record_->getType()) : QVariant(); }
QVariant ZeltAxis::scale() const { return record_ ? QVariant(record_->getScale()) : QVariant(); }
// A stored byte of 0xC8 reads as 200; widened from a signed 8-bit type without the cast to uint8_t
// it would read as -56.
QVariant ZeltAxis::dimension() const
{
    // The record keeps the dimension in 8 bits; it widens without sign.
    return record_ ? QVariant(static_cast<int32_t>(static_cast<uint8_t>(record_->getDimension()))) : QVariant();
}
QVariant ZeltAxis::max() const { return record_ ? QVariant(record_->getMax()) : QVariant(); }
QVariant ZeltAxis::min() const { return record_ ? QVariant(record_->getMin()) : QVariant(); }
QVariant ZeltAxis::getTickLabelCount() const
{
    return record_ ? QVariant(record_->getTickLabelCount()) : QVariant();
}
QVariant ZeltAxis::getTickLabel(int32_t index) const
{
    // Positions count from 0: with three tick labels, 0 to 2 pass and 3 gives the empty value.
    if (!record_ || index < 0 || index >= record_->getTickLabelCount())
        return {};
    return text(record_->getTickLabel(index));
}

const com::DispatchTable& ZeltAxis::dispatchTable() const
{
    using namespace axis;
    using A = ZeltAxis;
    // Built on the first call and shared by all axes; C++ makes the initialisation of a static
    // local thread-safe. getTickLabelCount is entered as a method, not a property, although it
    // takes no argument.
    static const com::DispatchTable table("IZeltAxis", {
        com::method<&A::init>(kInit, "init"),
        com::propGet<&A::label>(kLabel, "label"),
        com::propGet<&A::type>(kType, "type"),
        com::propGet<&A::scale>(kScale, "scale"),
        com::propGet<&A::dimension>(kDimension, "dimension"),
        com::propGet<&A::max>(kMax, "max"),
        com::propGet<&A::min>(kMin, "min"),
        com::method<&A::getTickLabelCount>(kGetTickLabelCount, "getTickLabelCount"),
        com::method<&A::getTickLabel>(kGetTickLabel, "getTickLabel"),
    });
    return table;
}

ZeltDataSeries::ZeltDataSeries() = default;
ZeltDataSeries::~ZeltDataSeries() = default;

com::HResult ZeltDataSeries::init(const QString& dataSeriesXml)
{
    // As for the axis: a text that is no data-series element leaves the series as it was.
    const std::string bytes = dataSeriesXml.toStdString();
    auto record = std::make_unique<cZeltDataSeries>();
    if (record->initFromXml(bytes.c_str()) != 0)
        return com::fail(com::E_FAIL, QStringLiteral("The text is not a data-series record."),
                         QString::fromUtf8(kDataSeriesProgId1));
    // Reached only after the whole text was accepted, so label, colour and data change together
    // and never come from two different texts.
    record_ = std::move(record);
    return com::S_OK;
}

QVariant ZeltDataSeries::label() const { return record_ ? text(record_->getLabel()) : QVariant(); }
QVariant ZeltDataSeries::colorRGB() const { return record_ ? QVariant(record_->getColorRGB()) : QVariant(); }
QVariant ZeltDataSeries::data() const { return record_ ? text(record_->getData()) : QVariant(); }

const com::DispatchTable& ZeltDataSeries::dispatchTable() const
{
    using namespace dataseries;
    using D = ZeltDataSeries;
    static const com::DispatchTable table("IZeltDataSeries", {
        com::method<&D::init>(kInit, "init"),
        com::propGet<&D::label>(kLabel, "label"),
        com::propGet<&D::colorRGB>(kColorRGB, "colorRGB"),
        com::propGet<&D::data>(kData, "data"),
    });
    return table;
}

} // namespace zelt
