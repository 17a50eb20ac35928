// The summary view's results grid: the names of the macro's results, from the image server's
// description of the macro or from the result layer, and the values of each row.
#include "analysis/SummaryResultsModel.h"
#include "analysis/SummaryView.h"


#include <QColor>
#include <QHeaderView>
#include <QTableView>

#include <pugixml.hpp>

#include "annotations/AnnotationGrids.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "platform/ui/VbConvert.h"
#include "shell/LocaleNumbers.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/AttributeHeader.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace analysis {

namespace {

using AttributePtr = com::Ptr<::annotations::CAttribute>;

// Bookkeeping attributes of a result layer that are no results.
bool isBookkeeping(const QString& id)
{
    // The list is built once, on first use. The comparison is exact, including upper and lower
    // case.
    static const QStringList names = {QStringLiteral("Date"),      QStringLiteral("Algorithm"),
                                      QStringLiteral("StartTime"), QStringLiteral("EndTime"),
                                      QStringLiteral("Status"),    QStringLiteral("StatusDescription")};
    return names.contains(id);
}

// The first attribute with this ID wins. A null collection skips the loop and gives null, so
// callers can pass a layer's or region's attributes without testing them first.
AttributePtr attributeById(const com::Ptr<::annotations::CAttributes>& attributes, const QString& id)
{
    for (int32_t i = 1; attributes && i <= attributes->Count(); ++i) {
        const auto attribute = attributes->Item(i);
        if (attribute.succeeded() && attribute.value && attribute.value->ID() == id)
            return attribute.value;
    }
    return {};
}

// A stored value as the grid shows it: in the English form, a number when it reads as one.
QVariant cellValue(QString value)
{
    // The text is taken by value because the conversion rewrites it in place. It has to come
    // before the number test, which expects the English form.
    if (shell::localeNumbers().userLcid() != shell::kEnglishUnitedStatesLcid)
        shell::LocaleToInvariant(value);
    if (const std::optional<double> number = annotationwindows::StoredNumber(value))
        return *number;
    return value;
}

// A value as the grid shows it: a number as VB writes a Double (up to 15 significant digits,
// the user's decimal separator), not cut to the six digits of a default number format.
QVariant displayText(const QVariant& value)
{
    // Text and empty cells pass through unchanged; only the doubles produced by cellValue are
    // formatted.
    if (value.typeId() != QMetaType::Double)
        return value;
    return annotationwindows::NumberCellText(value.toDouble());
}

} // namespace

// ---- SummaryView ----

int16_t SummaryView::LoadResultNames(int32_t macroId)
{
    // The sign of the id picks the source. A positive id asks the image server, a negative one
    // looks for a layer whose macro id is the positive counterpart (-7 finds 7), and zero uses
    // neither. Whenever no name was found, the result layer's attributes are used instead.
    resultNames.clear();
    imagewindow::ImageWindow* active = image();
    // Cleared on every call, so a classifier found for the previous macro does not carry over.
    // Only the server's description can set it again.
    if (active)
        active->bHasClassifier = false;
    if (macroId >= 1 && active) {
        QString input = QStringLiteral("<MacroId>") + QString::number(macroId) + QStringLiteral("</MacroId>");
        const std::string reply = active->Pindric1->DoDBCall(QStringLiteral("GetMacroInfo2"), input).toStdString();
        pugi::xml_document document;
        // An empty or malformed reply adds no names and leads to the fallback below. A reply
        // without an Algorithm node does the same, because pugixml returns a null node whose child
        // list is empty.
        if (!reply.empty() && document.load_buffer(reply.data(), reply.size())) {
            const pugi::xml_node algorithm = document.select_node("//Algorithm").node();
            for (const pugi::xml_node child : algorithm.children()) {
                if (std::string_view(child.name()) == "MacroOutputCollection") {
                    for (const pugi::xml_node output : child.children("MacroOutput")) {
                        for (const pugi::xml_node title : output.children("Title"))
                            resultNames.append(QString::fromUtf8(title.text().get()));
                    }
                } else if (std::string_view(child.name()) == "Parameter") {
                    const pugi::xml_attribute value = child.attribute("Value");
                    // The test that the attribute exists is needed: pugixml reads a missing
                    // attribute as an empty string, which differs from "None" and would otherwise
                    // count as a classifier.
                    if (std::string_view(child.attribute("Title").value()) == "Classifier" && value &&
                        std::string_view(value.value()) != "None")
                        active->bHasClassifier = true;
                }
            }
        }
    } else if (macroId < 0) {
        const com::Ptr<::annotations::CAnnotations> layers = annotations();
        for (int32_t i = 1; layers && i <= layers->Count(); ++i) {
            const LayerPtr layer = layerAt(i);
            if (!layer || layer->MacroId() != -macroId)
                continue;
            const com::Ptr<::annotations::CAttributes> attributes = layer->Attributes();
            for (int32_t j = 1; attributes && j <= attributes->Count(); ++j) {
                const auto attribute = attributes->Item(j);
                if (attribute.succeeded() && attribute.value && !isBookkeeping(attribute.value->ID()))
                    resultNames.append(attribute.value->ID());
            }
            // The first layer of this macro supplies the names, so a second layer with the same
            // macro id does not add them twice.
            break;
        }
    }
    // Unlike the branch above, this one takes the attribute IDs without the bookkeeping filter.
    if (resultNames.isEmpty()) {
        if (const LayerPtr result = MacroResultLayer()) {
            const com::Ptr<::annotations::CAttributes> attributes = result->Attributes();
            for (int32_t j = 1; attributes && j <= attributes->Count(); ++j) {
                const auto attribute = attributes->Item(j);
                if (attribute.succeeded() && attribute.value)
                    resultNames.append(attribute.value->ID());
            }
        }
    }
    return int16_t(resultNames.size());
}

void SummaryView::UpdateResultsGrid()
{
    if (!isVisible())
        return;
    const LayerPtr result = MacroResultLayer();
    // The model is emptied before the region changes and reopened at the end, so the grid has no
    // rows to read in between. Without a result layer it stays empty.
    resultsModel_->close();
    resultRegion = nullptr;
    if (!result)
        return;
    // The first column gets half of the width and the other two a quarter each: a grid 420 wide
    // leaves 400, split into 200, 100 and 100.
    const double w = gridResults->width() - 20;
    gridResults->setVisible(true);
    gridResults->setColumnWidth(0, vb::CLng(w / 2).value);
    gridResults->setColumnWidth(1, vb::CLng(w / 4).value);
    gridResults->setColumnWidth(2, vb::CLng(w / 4).value);
    if (const com::Ptr<::annotations::CRegions> regions = result->Regions()) {
        // The first selected region of the result layer supplies the Region column. If none is
        // selected, resultRegion stays null and the column is blank.
        for (int32_t i = 1; i <= regions->Count(); ++i) {
            const auto region = regions->Item(i);
            if (region.succeeded() && region.value && region.value->Selected() != 0) {
                resultRegion = region.value;
                break;
            }
        }
    }
    resultsModel_->open(resultCount);
}

// ---- SummaryResultsModel ----

SummaryResultsModel::SummaryResultsModel(SummaryView& view, QObject* parent) : QAbstractTableModel(parent), view_(view) {}

void SummaryResultsModel::close()
{
    beginResetModel();
    records_ = 0;
    endResetModel();
}

void SummaryResultsModel::open(int records)
{
    beginResetModel();
    // A negative count becomes zero. A count larger than the number of names is harmless, because
    // rowValues returns nothing for the extra rows and their cells stay blank.
    records_ = std::max(records, 0);
    endResetModel();
}

// Gives name, slide value and region value in the order of the columns. Nothing is cached: each
// displayed cell looks up its whole row again, so the values follow the layer's present content.
QVariantList SummaryResultsModel::rowValues(int r) const
{
    const SummaryView::LayerPtr result = view_.MacroResultLayer();
    if (!result || r < 0 || r >= records_ || r >= view_.resultNames.size())
        return {};
    const QString name = view_.resultNames.at(r);
    QVariantList values{name, QVariant(), QVariant()};
    if (const AttributePtr slide = attributeById(result->Attributes(), name))
        values[1] = cellValue(slide->Value());
    // The region value takes two steps. The result's name is matched against the header names of
    // the region collection, and the ID of that header then finds the attribute in the region. A
    // header named "Area" with ID "A1" leads to the region's attribute "A1". The slide value above
    // uses the name directly as an ID.
    if (view_.resultRegion) {
        QString headerId;
        bool found = false;
        const com::Ptr<::annotations::CRegions> regions = result->Regions();
        const com::Ptr<::annotations::CAttributeHeaders> headers = regions ? regions->AttributeHeaders() : nullptr;
        for (int32_t i = 1; headers && i <= headers->Count() && !found; ++i) {
            const auto header = headers->Item(i);
            if (header.succeeded() && header.value && header.value->Name() == name) {
                headerId = header.value->ID();
                found = true;
            }
        }
        if (found) {
            if (const AttributePtr region = attributeById(view_.resultRegion->Attributes(), headerId))
                values[2] = cellValue(region->Value());
        }
    }
    return values;
}

int SummaryResultsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells in a table have no children; columnCount follows the
    // same rule.
    return parent.isValid() ? 0 : records_;
}

int SummaryResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant SummaryResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and the other roles get an empty value, which leaves them to the view's
    // defaults.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* captions[] = {"Result", "Slide", "Region"};
    return section >= 0 && section < 3 ? QString::fromLatin1(captions[section]) : QVariant();
}

QVariant SummaryResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: {
        const QVariantList values = rowValues(index.row());
        return column < values.size() ? displayText(values.at(column)) : QVariant();
    }
    case Qt::FontRole: {
        QFont font;
        // The result name and the slide value are bold; the region value is not.
        font.setBold(column < 2);
        return font;
    }
    case Qt::BackgroundRole:
    case Qt::ForegroundRole: {
        // The name column is not coloured, and the row is checked here because these roles do not
        // go through rowValues.
        if (column == 0 || index.row() >= view_.resultNames.size())
            return {};
        // A result with a display colour in the selected layer shows it; the text takes the
        // colour that reads best on it.
        const SummaryView::LayerPtr selected = view_.selectedLayerForColours();
        if (!selected)
            return {};
        const AttributePtr attribute = attributeById(selected->Attributes(), view_.resultNames.at(index.row()));
        // A display colour of -1 means that none is set, so the cell keeps the grid's own colours.
        if (!attribute || attribute->DisplayColor() == -1)
            return {};
        const int32_t bgr = role == Qt::BackgroundRole ? attribute->DisplayColor()
                                                       : annotationwindows::BestFontColor(attribute->DisplayColor());
        // The colour is stored with red in the lowest byte: 0xE0BEA6 gives red 166, green 190 and
        // blue 224. Passing the number to QColor whole would swap red and blue.
        return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
    }
    default:
        return {};
    }
}

} // namespace analysis
