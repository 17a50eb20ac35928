#pragma once
// The summary view's results table in provider mode: one row per result the chosen macro
// produces, with its value for the whole slide (the result layer's attribute) and for the region
// shown (the current result region's attribute). Rows are asked for when drawn; cells of an
// attribute with a display colour take that colour.
#include <QAbstractTableModel>
#include <QFont>

namespace analysis {

class SummaryView;

class SummaryResultsModel : public QAbstractTableModel {

public:
    SummaryResultsModel(SummaryView& view, QObject* parent);

    // Closes the data (no rows), or opens it with `records` rows.
    void close();
    void open(int records);
    int records() const { return records_; }

    // The three values of row r as the row request answers them: name, slide value and region
    // value (numbers where they read as numbers); empty when the row is not there.
    QVariantList rowValues(int r) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    SummaryView& view_;
    int records_ = 0;
};

} // namespace analysis
