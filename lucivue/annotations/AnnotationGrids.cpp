#include "annotations/AnnotationGrids.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QBrush>
#include <QColor>
#include <QFont>

#include "platform/com/Variant.h"
#include "platform/ui/VbConvert.h"
#include "shell/LocaleNumbers.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/AttributeHeader.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Plot.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace annotationwindows {

namespace {

QString formatNumber(double value, const char* pattern)
{
    return shell::localeNumbers().control().formatNumber(value, pattern);
}

QColor fromBgr(int32_t color)
{
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// The value of the first attribute whose ID is `id`, in the user's form; empty without one.
QString attributeValue(const annotations::CAttributes* attributes, const QString& id)
{
    if (!attributes)
        return {};
    for (const com::Ptr<annotations::CAttribute>& a : attributes->attributes()) {
        if (a && a->ID() == id) {
            QString value = a->Value();
            return shell::InvariantToLocale(value);
        }
    }
    return {};
}

// An attribute's text in the user's form as the region grid shows it: text that reads as a
// number is shown as that number, in the form a number cell takes (as many digits as it needs,
// no trailing point, an exponent only for the very small and very large); other text as it is.
QString shownValue(const QString& text)
{
    if (!shell::IsLocaleNumber(text))
        return text;
    QString english = text;
    shell::LocaleToInvariant(english);
    const QByteArray digits = english.remove(u',').trimmed().toLatin1();
    double value = 0;
    const auto [end, error] = std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
    // Forms the plain reading does not take (a sign after the digits, brackets) stay as they are.
    if (error != std::errc() || end != digits.constData() + digits.size() || !std::isfinite(value))
        return text;
    return NumberCellText(value);
}

} // namespace

std::optional<double> StoredNumber(const QString& english)
{
    const QByteArray text = english.trimmed().toLatin1();
    double value = 0;
    const auto [end, error] = std::from_chars(text.constData(), text.constData() + text.size(), value);
    if (text.isEmpty() || error != std::errc() || end != text.constData() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString NumberCellText(double value)
{
    QString shown = com::formatDouble(value);
    return shell::InvariantToLocale(shown);
}

int32_t BestFontColor(int32_t color)
{
    const int red = color & 0x0000FF;
    const int green = (color & 0x00FF00) / 256;
    const int blue = (color & 0xFF0000) / 65536;
    const double luminance = 0.299 * red + 0.587 * green + 0.114 * blue;
    return static_cast<int>(std::floor(luminance)) < 139 ? 0x00FFFFFF : 0;
}

QString ColourButtonStyle(int32_t bgr)
{
    return QStringLiteral("background-color: rgb(%1, %2, %3);")
        .arg(bgr & 0xFF)
        .arg((bgr >> 8) & 0xFF)
        .arg((bgr >> 16) & 0xFF);
}

QString LengthText(double pixels, double micronsPerPixel)
{
    const double v = micronsPerPixel > 0 ? pixels * micronsPerPixel : pixels;
    if (v >= 1000)
        return formatNumber(v, "%.0f");
    if (v >= 100)
        return formatNumber(v, "%5.1f");
    if (v >= 10)
        return formatNumber(v, "%6.2f");
    return formatNumber(v, "%7.3f");
}

QString AreaText(double squarePixels, double micronsPerPixel)
{
    const double v = micronsPerPixel > 0 ? squarePixels * micronsPerPixel * micronsPerPixel : squarePixels;
    if (v < 0.1)
        return QStringLiteral("-");
    if (v < 100)
        return formatNumber(v, "%5.1f");
    return formatNumber(v, "%.0f");
}

QString EditedTextToStore(const QString& typed)
{
    QString text = typed;
    shell::LocaleNumbers& numbers = shell::localeNumbers();
    if (numbers.userLcid() == shell::kEnglishUnitedStatesLcid)
        return text;
    if (numbers.IsLocaleNumber(text) || numbers.parseDate(text, 1))
        return numbers.LocaleToInvariant(text);
    return text;
}

QString NextRegionAttributeId(const annotations::CAnnotation& layer)
{
    double largest = 0;
    const com::Ptr<annotations::CRegions> regions = layer.Regions();
    const com::Ptr<annotations::CAttributeHeaders> headers = regions ? regions->AttributeHeaders() : nullptr;
    if (headers) {
        for (const com::Ptr<annotations::CAttributeHeader>& h : headers->headers()) {
            const double value = h ? vb::Val(h->ID()) : 0;
            if (value >= 0 && value < 9000)
                largest = std::max(largest, value);
        }
    }
    return QString::number(static_cast<long long>(std::floor(largest)) + 1);
}

namespace {

// A plot row reads "Plot" and the plot's title, the title shown as a link since a click opens the chart.
QVariant plotData(const com::Ptr<annotations::CPlot>& plot, int column, int role)
{
    if (!plot)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return column == 0 ? QVariant(QObject::tr("Plot")) : QVariant(plot->Title().trimmed());
    case Qt::ForegroundRole:
        return column == 1 ? QVariant(QBrush(QColor(0, 0, 255))) : QVariant();
    case Qt::FontRole:
        if (column == 1) {
            QFont font;
            font.setUnderline(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

} // namespace

// ---- Layer-attribute grid ----------------------------------------------------------------------

void AttributeGridModel::setLayer(com::Ptr<annotations::CAnnotation> layer, bool editable)
{
    beginResetModel();
    layer_ = std::move(layer);
    editable_ = editable;
    endResetModel();
}

int AttributeGridModel::attributeCount() const
{
    const com::Ptr<annotations::CAttributes> attributes = layer_ ? layer_->Attributes() : nullptr;
    return attributes ? attributes->Count() : 0;
}

com::Ptr<annotations::CPlot> AttributeGridModel::plotAt(int row) const
{
    const com::Ptr<annotations::CPlots> plots = layer_ ? layer_->Plots() : nullptr;
    const int number = row + 1 - attributeCount();
    if (!plots || number < 1 || number > plots->Count())
        return nullptr;
    const com::Result<com::Ptr<annotations::CPlot>> plot = plots->Item(number);
    return plot.succeeded() ? plot.value : nullptr;
}

int AttributeGridModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !layer_)
        return 0;
    const com::Ptr<annotations::CPlots> plots = layer_->Plots();
    return attributeCount() + (plots ? plots->Count() : 0);
}

int AttributeGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant AttributeGridModel::data(const QModelIndex& index, int role) const
{
    if (!layer_ || !index.isValid() || index.row() >= rowCount())
        return {};
    if (index.row() >= attributeCount())
        return plotData(plotAt(index.row()), index.column(), role);
    const com::Ptr<annotations::CAttribute> a = layer_->Attributes()->Item(index.row() + 1).value;
    if (!a)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        if (index.column() == 0)
            return a->ID().trimmed();
        QString value = a->Value();
        // A number is shown as the summary's results show it; an edit starts from it as stored.
        if (role == Qt::DisplayRole) {
            if (const std::optional<double> number = StoredNumber(value))
                return NumberCellText(*number);
        }
        return shell::InvariantToLocale(value).trimmed();
    }
    case Qt::BackgroundRole:
        if (index.column() > 0 && a->DisplayColor() != -1)
            return QBrush(fromBgr(a->DisplayColor()));
        return {};
    case Qt::ForegroundRole:
        if (index.column() > 0 && a->DisplayColor() != -1)
            return QBrush(fromBgr(BestFontColor(a->DisplayColor())));
        return {};
    default:
        return {};
    }
}

QVariant AttributeGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    return section == 0 ? tr("Attribute") : tr("Value");
}

Qt::ItemFlags AttributeGridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!editable_ || !layer_ || index.row() >= attributeCount())
        return f;
    const com::Ptr<annotations::CAttribute> a = layer_->Attributes()->Item(index.row() + 1).value;
    if (!a)
        return f;
    const bool locked = index.column() == 0 ? a->NameReadOnly() != 0 : a->ValueReadOnly() != 0;
    return locked ? f : f | Qt::ItemIsEditable;
}

bool AttributeGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !layer_ || !index.isValid())
        return false;
    const QString text = EditedTextToStore(value.isNull() ? QString() : value.toString());
    bool stored = false;
    // A layer made read-only while the cell was being edited keeps its value.
    if (layer_->ReadOnly() == 0) {
        const com::Ptr<annotations::CAttribute> a = layer_->Attributes()->Item(index.row() + 1).value;
        if (a) {
            stored = com::SUCCEEDED(index.column() == 0 ? a->setID(text) : a->setValue(text));
        }
    }
    if (stored)
        emit dataChanged(index, index);
    emit edited();
    return stored;
}

// ---- Region grid -------------------------------------------------------------------------------

void RegionGridModel::setLayer(com::Ptr<annotations::CAnnotation> layer, bool editable, double micronsPerPixel,
                               bool rebuildColumns)
{
    beginResetModel();
    layer_ = std::move(layer);
    editable_ = editable;
    micronsPerPixel_ = micronsPerPixel;
    const com::Ptr<annotations::CRegions> regions = layer_ ? layer_->Regions() : nullptr;
    rows_ = regions ? regions->Count() : 0;
    if (rebuildColumns) {
        columns_.clear();
        const com::Ptr<annotations::CAttributeHeaders> headers = regions ? regions->AttributeHeaders() : nullptr;
        const bool microns = micronsPerPixel > 0;
        if (headers) {
            for (const com::Ptr<annotations::CAttributeHeader>& h : headers->headers()) {
                if (!h)
                    continue;
                Column c;
                const QString name = h->Name();
                if (name == QLatin1String("Region")) {
                    c = {name, tr("Region"), false, true};
                } else if (name == QLatin1String("Text")) {
                    c = {name, tr("Text"), true, false};
                } else if (name == QLatin1String("Length")) {
                    c = {name, microns ? tr("Length (um)") : tr("Length"), false, true};
                } else if (name == QLatin1String("Area")) {
                    c = {name, microns ? tr("Area (um2)") : tr("Area"), false, true};
                } else {
                    c = {h->ID().trimmed(), QStringLiteral("        ") + name.trimmed(), editable, false};
                }
                c.width = h->ColumnWidth() > 0 ? h->ColumnWidth() : 0;
                columns_.push_back(c);
            }
        }
    } else {
        for (int c = 0; c < columnCount(); ++c) {
            if (isAttributeColumn(c))
                columns_[static_cast<size_t>(c)].editable = editable;
        }
    }
    endResetModel();
}

com::Ptr<annotations::CRegion> RegionGridModel::regionAt(int row) const
{
    if (!layer_ || row < 0 || row >= rows_)
        return nullptr;
    const com::Ptr<annotations::CRegions> regions = layer_->Regions();
    return regions ? regions->Item(row + 1).value : nullptr;
}

int RegionGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int RegionGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QString RegionGridModel::cellText(int row, int column) const
{
    const com::Ptr<annotations::CRegion> region = regionAt(row);
    if (!region || column < 0 || column >= columnCount())
        return {};
    const QString& field = columns_[static_cast<size_t>(column)].field;
    if (field == QLatin1String("Region"))
        return QString::number(region->DisplayId() == -1 ? region->RegionId() : region->DisplayId());
    if (field == QLatin1String("Text"))
        return region->Text();
    if (field == QLatin1String("Length"))
        return LengthText(region->Length(), micronsPerPixel_);
    if (field == QLatin1String("Area"))
        return AreaText(region->Area(), micronsPerPixel_);
    return shownValue(attributeValue(region->Attributes().get(), field));
}

QString RegionGridModel::editText(int row, int column) const
{
    // An edit starts from the value as stored, not from the number it is shown as.
    const com::Ptr<annotations::CRegion> region = regionAt(row);
    if (!region || column < 0 || column >= columnCount() || !isAttributeColumn(column))
        return cellText(row, column);
    return attributeValue(region->Attributes().get(), columns_[static_cast<size_t>(column)].field);
}

bool RegionGridModel::isAttributeColumn(int column) const
{
    const QString& field = columns_[static_cast<size_t>(column)].field;
    return field != QLatin1String("Region") && field != QLatin1String("Text") && field != QLatin1String("Length") &&
           field != QLatin1String("Area");
}

QVariant RegionGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::EditRole:
        return editText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        if (index.column() < columnCount() && columns_[static_cast<size_t>(index.column())].alignRight)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant RegionGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section >= 0 && section < columnCount())
        return columns_[static_cast<size_t>(section)].caption;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RegionGridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() < columnCount() && columns_[static_cast<size_t>(index.column())].editable)
        f |= Qt::ItemIsEditable;
    return f;
}

bool RegionGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() >= columnCount())
        return false;
    const com::Ptr<annotations::CRegion> region = regionAt(index.row());
    if (!region)
        return false;
    const QString text = EditedTextToStore(value.isNull() ? QString() : value.toString());
    const QString& field = columns_[static_cast<size_t>(index.column())].field;
    bool stored = false;
    if (field == QLatin1String("Text")) {
        stored = com::SUCCEEDED(region->setText(text));
    } else if (const com::Ptr<annotations::CAttributes> attributes = region->Attributes()) {
        for (const com::Ptr<annotations::CAttribute>& a : attributes->attributes()) {
            if (a && a->ID() == field) {
                stored = com::SUCCEEDED(a->setValue(text));
                break;
            }
        }
        // A region without the column's attribute gets it: this region only.
        if (!stored)
            stored = com::SUCCEEDED(attributes->AddNew(field, text).hr);
    }
    if (stored)
        emit dataChanged(index, index);
    emit edited();
    return stored;
}

} // namespace annotationwindows
