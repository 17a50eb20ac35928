#pragma once
// The two grids of the detailed annotation window as table models over the annotation objects:
// the layer-attribute grid (attribute ID and value of the selected layer) and the region grid
// (one row per region, one column per region attribute header). The models hold no copy of the
// data: each cell is read from the objects when the view asks for it, so a layer with thousands
// of regions costs only the rows on screen. Edits come back through setData and are stored in
// the objects in the English (United States) number and date forms, whatever the user's locale.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QAbstractTableModel>
#include <QString>

#include "platform/com/Unknown.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Region.h"

namespace annotationwindows {

// Black (0) or white (0x00FFFFFF) text for a 0x00BBGGRR background colour.
int32_t BestFontColor(int32_t color);

// The style sheet that paints a button in a 0x00BBGGRR colour (the layer colour button).
QString ColourButtonStyle(int32_t bgr);

// The cell texts of the "Length" and "Area" columns: the value in pixels, or in microns when
// `micronsPerPixel` is above 0, by the number-format table, in the user's locale.
QString LengthText(double pixels, double micronsPerPixel);
QString AreaText(double squarePixels, double micronsPerPixel);

// A stored value (English form) that reads as a number, whole text, blanks around it aside:
// "5300455." and "1.57241e-002" do, "12 mm" and "" do not.
std::optional<double> StoredNumber(const QString& english);
// A number as the grids show it: as the program writes a Double (up to 15 significant digits, no
// trailing point, an exponent only for the very small and very large), in the user's locale.
QString NumberCellText(double value);

// An edited cell text made ready to store: numbers and dates typed in the user's locale are
// rewritten in the English (United States) form; any other text is kept as typed.
QString EditedTextToStore(const QString& typed);

// The ID a new region attribute gets: 1 + the largest leading number among the header IDs that
// lie in 0 <= value < 9000.
QString NextRegionAttributeId(const annotations::CAnnotation& layer);

class AttributeGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    // Shows the attributes of `layer` (none: an empty grid); `editable` allows editing at all.
    void setLayer(com::Ptr<annotations::CAnnotation> layer, bool editable);
    const com::Ptr<annotations::CAnnotation>& layer() const { return layer_; }

    // The layer's attributes come first, one row per plot of the layer after them.
    int attributeCount() const;
    // The plot a row below the attributes stands for (none for an attribute row).
    com::Ptr<annotations::CPlot> plotAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // A cell edit was stored (or refused by a layer that became read-only meanwhile).
    void edited();

private:
    com::Ptr<annotations::CAnnotation> layer_;
    bool editable_ = false;
};

class RegionGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    struct Column {
        QString field;   // "Region", "Text", "Length", "Area" or the header's trimmed ID
        QString caption;
        bool editable = false;
        bool alignRight = false;
        int width = 0; // the header's ColumnWidth, 0 for the grid's default
    };

    using QAbstractTableModel::QAbstractTableModel;

    // Shows the regions of `layer`; with `rebuildColumns` the columns are made again from the
    // layer's attribute headers. `micronsPerPixel` decides the units of length and area.
    void setLayer(com::Ptr<annotations::CAnnotation> layer, bool editable, double micronsPerPixel,
                  bool rebuildColumns);
    const com::Ptr<annotations::CAnnotation>& layer() const { return layer_; }
    const std::vector<Column>& columns() const { return columns_; }
    // Region `row` + 1 of the layer, or nullptr.
    com::Ptr<annotations::CRegion> regionAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // The text of one cell as the grid shows it, and as an edit of it starts.
    QString cellText(int row, int column) const;
    QString editText(int row, int column) const;

signals:
    void edited();

private:
    // A column of a region attribute, not one of the four built-in ones.
    bool isAttributeColumn(int column) const;

    com::Ptr<annotations::CAnnotation> layer_;
    bool editable_ = false;
    double micronsPerPixel_ = 0.0;
    int rows_ = 0;
    std::vector<Column> columns_;
};

} // namespace annotationwindows
