/*
 * Passes a client's reads and writes on to the record in record_, which init builds from XML.
 * Until init has run, members that touch the record return E_FAIL, while getPlotCount and getPlot
 * answer from plots_ and simply find it empty. init also fills plots_ with one ZeltPlot per plot
 * of the new record. Clients reach the methods through dispatchTable, and texts cross between
 * QString and the record as UTF-8.
 */
#include "zeltobjects/objects/ZeltResult.h"

#include "messaging/QvkDebugOutput.h"
#include "zeltobjects/objects/ZeltCatalogue.h"
#include "zeltobjects/records/cZeltAttribute.h"
#include "zeltobjects/records/cZeltPlot.h"
#include "zeltobjects/records/cZeltResult.h"

namespace zelt {

// The lifetime notes go to the trace channel, which is silent unless tracing is asked for.
ZeltResult::ZeltResult() { QvkOutputDebugString("ZeltResult Constructor\n"); }
// Defined here because unique_ptr must see the whole of cZeltResult to delete it, and the header
// only declares that class.
ZeltResult::~ZeltResult() { QvkOutputDebugString("ZeltResult Destructor\n"); }

// Leaves the calling getter at once with E_FAIL and an empty value when there is no record. It
// fits only functions returning com::Result of the same type; the setters return a bare HResult
// and so make the test themselves.
#define ZELT_NEEDS_RECORD(type)             \
    if (!record_)                           \
        return com::Result<type>{com::E_FAIL, {}}

com::Result<int32_t> ZeltResult::status() const
{
    ZELT_NEEDS_RECORD(int32_t);
    return {com::S_OK, record_->getStatus()};
}

com::HResult ZeltResult::setStatus(int32_t value)
{
    if (!record_)
        return com::E_FAIL;
    record_->setStatus(value);
    return com::S_OK;
}

com::Result<int32_t> ZeltResult::score() const
{
    ZELT_NEEDS_RECORD(int32_t);
    return {com::S_OK, record_->getScore()};
}

com::HResult ZeltResult::setScore(int32_t value)
{
    if (!record_)
        return com::E_FAIL;
    record_->setScore(value);
    return com::S_OK;
}

// Gathers the coordinates in one list per axis, so vertices (1,2) and (3,4) come out as
// [[1,3],[2,4]]. A record without vertices gives two empty lists and still S_OK.
com::Result<QVariant> ZeltResult::getPoints() const
{
    ZELT_NEEDS_RECORD(QVariant);
    QVariantList xs;
    QVariantList ys;
    for (int32_t i = 0; i < record_->getVertexCount(); ++i) {
        cZeltPoint point{};
        record_->getVertex(i, point);
        xs.append(QVariant(static_cast<int32_t>(point.x)));
        ys.append(QVariant(static_cast<int32_t>(point.y)));
    }
    return {com::S_OK, QVariant(QVariantList{QVariant(xs), QVariant(ys)})};
}

com::Result<QVariant> ZeltResult::getMetrics() const
{
    ZELT_NEEDS_RECORD(QVariant);
    QVariantList names;
    QVariantList values;
    QVariantList colours;
    for (int32_t i = 0; i < record_->getAttributeCount(); ++i) {
        cZeltAttribute* attribute = nullptr;
        record_->getAttribute(i, &attribute);
        // Skipping before all three appends keeps the lists equally long, so position k means the
        // same attribute in each. Later attributes move up, and k can then differ from the
        // record's own index.
        if (!attribute)
            continue;
        names.append(QVariant(QString::fromUtf8(attribute->name.c_str())));
        values.append(QVariant(QString::fromUtf8(attribute->value.c_str())));
        colours.append(QVariant(static_cast<int32_t>(attribute->displayColor)));
    }
    return {com::S_OK, QVariant(QVariantList{QVariant(names), QVariant(values), QVariant(colours)})};
}

com::HResult ZeltResult::setRegionPts(int32_t count, const int32_t* coordinates)
{
    if (!record_)
        return com::E_FAIL;
    // A count of zero or less adds nothing, so a null pointer is accepted then.
    if (count > 0 && !coordinates)
        return com::E_POINTER;
    for (int32_t i = 0; i < count; ++i)
        record_->addVertex(coordinates[2 * i], coordinates[2 * i + 1]);
    return com::S_OK;
}

// Converts the whole list before handing it to the pointer overload, so one bad element leaves the
// outline untouched. With count 2 four numbers are needed: three are refused, a fifth is ignored.
com::HResult ZeltResult::setRegionPts(int32_t count, const QVariant& coordinates)
{
    if (!record_)
        return com::E_FAIL;
    if (count <= 0)
        return com::S_OK;
    // A variant that holds no list gives an empty one here, which the size check then refuses.
    const QVariantList list = coordinates.toList();
    if (list.size() < 2 * static_cast<qsizetype>(count))
        return com::E_INVALIDARG;
    std::vector<int32_t> numbers;
    numbers.reserve(static_cast<size_t>(2 * count));
    for (qsizetype i = 0; i < 2 * static_cast<qsizetype>(count); ++i) {
        const com::Result<int32_t> n = com::toInt32(list[i]);
        if (n.failed())
            return n.hr;
        numbers.push_back(n.value);
    }
    return setRegionPts(count, numbers.data());
}

com::HResult ZeltResult::addMetric(const QString& name, const QString& value)
{
    if (!record_)
        return com::E_FAIL;
    record_->addAttribute(name.toStdString().c_str(), value.toStdString().c_str());
    return com::S_OK;
}

// Narrows the record's 32-bit type to 16 bits, so 65537 reads as 1; ResultTypeEx returns the same
// field in full.
com::Result<int16_t> ZeltResult::ResultType() const
{
    ZELT_NEEDS_RECORD(int16_t);
    return {com::S_OK, static_cast<int16_t>(record_->getResultType())};
}

com::HResult ZeltResult::setResultType(int16_t value)
{
    if (!record_)
        return com::E_FAIL;
    record_->setResultType(value);
    return com::S_OK;
}

com::Result<int32_t> ZeltResult::ResultTypeEx() const
{
    ZELT_NEEDS_RECORD(int32_t);
    return {com::S_OK, record_->getResultType()};
}

com::HResult ZeltResult::setResultTypeEx(int32_t value)
{
    if (!record_)
        return com::E_FAIL;
    record_->setResultType(value);
    return com::S_OK;
}

com::Result<int32_t> ZeltResult::RegionId() const
{
    ZELT_NEEDS_RECORD(int32_t);
    return {com::S_OK, record_->getRegionId()};
}

com::HResult ZeltResult::setRegionId(int32_t value)
{
    if (!record_)
        return com::E_FAIL;
    record_->setRegionId(value);
    return com::S_OK;
}

// Drops the old record and plots before reading, so nothing of an earlier result remains. S_OK
// comes back even for an unreadable text.
com::HResult ZeltResult::init(const QString& resultXml)
{
    record_.reset();
    plots_.clear();
    const std::string bytes = resultXml.toStdString();
    record_ = std::make_unique<cZeltResult>();
    // A result starts as a region result: a text that names no type leaves it one.
    record_->setResultType(eREGION);
    record_->fromXml(bytes.c_str());
    for (int32_t i = 0; i < record_->getPlotCount(); ++i) {
        std::string text;
        // Each plot goes over as XML text, so the ZeltPlot is given no pointer into record_.
        // Positions in plots_ match those in the record.
        record_->getPlot(i)->toXml(text);
        auto plot = com::make<ZeltPlot>();
        plot->init(QString::fromStdString(text));
        plots_.push_back(std::move(plot));
    }
    return com::S_OK;
}

com::Result<QString> ZeltResult::ClassifierDefinitionName() const
{
    ZELT_NEEDS_RECORD(QString);
    // The record hands out name and XML together, and this method uses only the name. Starting
    // from null lets a pointer left unset become an empty text.
    const char* name = nullptr;
    const char* xml = nullptr;
    record_->getClassifierDefinition(&name, &xml);
    return {com::S_OK, QString::fromUtf8(name ? name : "")};
}

com::Result<QString> ZeltResult::ClassifierDefinitionXML() const
{
    ZELT_NEEDS_RECORD(QString);
    const char* name = nullptr;
    const char* xml = nullptr;
    record_->getClassifierDefinition(&name, &xml);
    return {com::S_OK, QString::fromUtf8(xml ? xml : "")};
}

com::Result<int32_t> ZeltResult::InputRegionId() const
{
    ZELT_NEEDS_RECORD(int32_t);
    return {com::S_OK, record_->getInputRegionId()};
}

com::Result<int32_t> ZeltResult::IsNegativeRegion() const
{
    ZELT_NEEDS_RECORD(int32_t);
    // True is -1, the COM convention for booleans, so callers should compare with 0 and not with
    // 1.
    return {com::S_OK, record_->isNegativeRegion() ? -1 : 0};
}

com::Ptr<ZeltPlot> ZeltResult::getPlot(int32_t plotIndex) const
{
    // The cast turns a negative index into a huge one, -1 into 4294967295, so a single comparison
    // refuses both ends.
    if (static_cast<uint32_t>(plotIndex) >= plots_.size())
        return {};
    return plots_[static_cast<size_t>(plotIndex)];
}

const com::DispatchTable& ZeltResult::dispatchTable() const
{
    using namespace result;
    using R = ZeltResult;
    // Built once, on the first call, and shared by all objects of the class. The getter and setter
    // of a property carry the same id and name. setRegionPts is overloaded, so the cast is needed
    // to pick the QVariant form; the pointer form is not offered to clients.
    static const com::DispatchTable table("IZeltResult", {
        com::propGet<&R::status>(kStatus, "status"),
        com::propPut<&R::setStatus>(kStatus, "status"),
        com::propGet<&R::score>(kScore, "score"),
        com::propPut<&R::setScore>(kScore, "score"),
        com::propGet<&R::ImageName>(kImageName, "ImageName"),
        com::propPut<&R::setImageName>(kImageName, "ImageName"),
        com::propGet<&R::ImageId>(kImageId, "ImageId"),
        com::propPut<&R::setImageId>(kImageId, "ImageId"),
        com::method<&R::getPoints>(kGetPoints, "getPoints"),
        com::method<&R::getMetrics>(kGetMetrics, "getMetrics"),
        com::method<static_cast<com::HResult (R::*)(int32_t, const QVariant&)>(&R::setRegionPts)>(kSetRegionPts,
                                                                                                "setRegionPts"),
        com::method<&R::addMetric>(kAddMetric, "addMetric"),
        com::propGet<&R::ResultType>(kResultType, "ResultType"),
        com::propPut<&R::setResultType>(kResultType, "ResultType"),
        com::propGet<&R::Region>(kRegion, "Region"),
        com::propGet<&R::ResultTypeEx>(kResultTypeEx, "ResultTypeEx"),
        com::propPut<&R::setResultTypeEx>(kResultTypeEx, "ResultTypeEx"),
        com::propGet<&R::RegionId>(kRegionId, "RegionId"),
        com::propPut<&R::setRegionId>(kRegionId, "RegionId"),
        com::method<&R::init>(kInit, "init"),
        com::propGet<&R::ClassifierDefinitionName>(kClassifierDefinitionName, "ClassifierDefinitionName"),
        com::propGet<&R::ClassifierDefinitionXML>(kClassifierDefinitionXML, "ClassifierDefinitionXML"),
        com::propGet<&R::InputRegionId>(kInputRegionId, "InputRegionId"),
        com::propGet<&R::IsNegativeRegion>(kIsNegativeRegion, "IsNegativeRegion"),
        com::method<&R::getPlotCount>(kGetPlotCount, "getPlotCount"),
        com::method<&R::getPlot>(kGetPlot, "getPlot"),
    });
    return table;
}

} // namespace zelt
