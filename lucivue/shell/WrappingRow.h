#pragma once
// A row of buttons that breaks onto further rows when its room is narrower than the buttons
// side by side, so that a pane made narrow (a splitter's bar dragged) never lays its buttons over
// one another or cuts them off.
#include <vector>

#include <QLayout>

namespace shell {

class WrappingRow : public QLayout {
public:
    explicit WrappingRow(int spacing = 0);
    ~WrappingRow() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // One row: every item beside the other.
    QSize sizeHint() const override;
    // The widest item alone: the row breaks before anything is cut.
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items inside `rect` (only measures when `place` is false); the height used.
    int arrange(const QRect& rect, bool place) const;

    std::vector<QLayoutItem*> items_;
};

} // namespace shell
