#include "zeltobjects/objects/ZeltPlot.h"

#include "zeltobjects/objects/ZeltCatalogue.h"
#include "zeltobjects/records/cZeltAxis.h"
#include "zeltobjects/records/cZeltDataSeries.h"
#include "zeltobjects/records/cZeltPlot.h"

namespace zelt {

ZeltPlot::ZeltPlot() = default;
ZeltPlot::~ZeltPlot() = default;

com::HResult ZeltPlot::init(const QString& plotXml)
{
    // The text is read into a record of its own first: one that is no plot record leaves the
    // plot and its children as they were.
    const std::string bytes = plotXml.toStdString();
    auto record = std::make_unique<cZeltPlot>();
    if (record->initFromXml(bytes.c_str()) != 0)
        return com::fail(com::E_FAIL, QStringLiteral("The text is not a plot record."), QString::fromUtf8(kPlotProgId1));
    axes_.clear();
    series_.clear();
    record_ = std::move(record);

    // Children are read back from the record's own writer, so an axis shows its limits as
    // the record text carries them (six decimals).
    for (int32_t d = record_->getDimensionCount() - 1; d >= 0; --d) {
        const cZeltAxis* axis = record_->getAxis(static_cast<uint8_t>(d), 0);
        if (!axis)
            continue;
        std::string text;
        axis->toXml(text);
        auto child = com::make<ZeltAxis>();
        child->init(QString::fromStdString(text));
        axes_.push_back(std::move(child));
    }
    // The record keeps its series last element first; the children follow the text's order.
    for (int32_t i = record_->getDataSeriesCount() - 1; i >= 0; --i) {
        const cZeltDataSeries* series = record_->getDataSeries(i);
        if (!series)
            continue;
        std::string text;
        series->toXml(text);
        auto child = com::make<ZeltDataSeries>();
        child->init(QString::fromStdString(text));
        series_.push_back(std::move(child));
    }
    return com::S_OK;
}

com::Ptr<ZeltAxis> ZeltPlot::getAxis(int32_t dimension) const
{
    if (dimension >= static_cast<int32_t>(axes_.size()))
        return {};
    for (const auto& axis : axes_) {
        const QVariant d = axis->dimension();
        if (d.isValid() && d.toInt() == dimension)
            return axis;
    }
    return {};
}

QVariant ZeltPlot::getDataSeriesCount() const
{
    return record_ ? QVariant(static_cast<int32_t>(series_.size())) : QVariant();
}

com::Ptr<ZeltDataSeries> ZeltPlot::getDataSeries(int32_t index) const
{
    if (index < 0 || index >= static_cast<int32_t>(series_.size()))
        return {};
    return series_[static_cast<size_t>(index)];
}

QVariant ZeltPlot::title() const
{
    return record_ ? QVariant(QString::fromUtf8(record_->getTitle())) : QVariant();
}

QVariant ZeltPlot::description() const
{
    return record_ ? QVariant(QString::fromUtf8(record_->getDescription())) : QVariant();
}

QVariant ZeltPlot::type() const
{
    return record_ ? QVariant(record_->getType()) : QVariant();
}

const com::DispatchTable& ZeltPlot::dispatchTable() const
{
    using namespace plot;
    using P = ZeltPlot;
    static const com::DispatchTable table("IZeltPlot", {
        com::method<&P::init>(kInit, "init"),
        com::method<&P::getAxis>(kGetAxis, "getAxis"),
        com::method<&P::getDimensionCount>(kGetDimensionCount, "getDimensionCount"),
        com::method<&P::getDataSeriesCount>(kGetDataSeriesCount, "getDataSeriesCount"),
        com::method<&P::getDataSeries>(kGetDataSeries, "getDataSeries"),
        com::propGet<&P::title>(kTitle, "title"),
        com::propGet<&P::description>(kDescription, "description"),
        com::propGet<&P::type>(kType, "type"),
    });
    return table;
}

} // namespace zelt
