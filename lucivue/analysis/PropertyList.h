#pragma once
// A property list: a two-column list of named values that the user edits in place, as the
// analysis window shows an algorithm's parameters and outputs. Each row is a PropertyItem with a
// data type (number, text, yes/no, drop-down list), bounds and an increment for numbers, list
// entries, a read-only flag, a text colour, an optional editor button and, in the check-list
// presentation, a check box.
//
// In-place edits are not applied by the list itself: it asks first (`editStarting`, which may
// cancel) and then hands the new value to its owner (`editCommitted`), who decides what the row
// holds. Programmatic changes of a value raise `valueChanged` like the user's.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>
#include <QTreeWidget>
#include <QVariant>

namespace analysis {

class PropertyList;

// Data types of a row.
enum PropertyDataType : int {
    kPropNumber = 5,
    kPropText = 8,
    kPropYesNo = 11,
    kPropList = 105,
};

class PropertyItem {
public:
    struct Entry {
        QString caption;
        QVariant value;
    };

    QString Caption() const { return caption_; }
    QString Description() const { return description_; }
    int Index() const; // 1-based position in the list

    // The row's value. A drop-down row answers the value of its selected entry; setting a
    // drop-down row to an entry's caption or value selects that entry.
    QVariant Value() const;
    void setValue(const QVariant& value);
    // The text the row shows.
    QString displayText() const;

    int DataType() const { return dataType_; }
    void setDataType(int type);
    bool Visible() const { return visible_; }
    void setVisible(bool visible);
    bool ReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; refresh(); }
    bool Enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; refresh(); }
    QColor TextColor() const { return textColor_; }
    void setTextColor(const QColor& color) { textColor_ = color; refresh(); }
    std::optional<int32_t> LowerBound() const { return lower_; }
    void setLowerBound(std::optional<int32_t> v) { lower_ = v; }
    std::optional<int32_t> UpperBound() const { return upper_; }
    void setUpperBound(std::optional<int32_t> v) { upper_ = v; }
    std::optional<int32_t> Increment() const { return increment_; }
    void setIncrement(std::optional<int32_t> v) { increment_ = v; }
    bool EditorButton() const { return editorButton_; }
    void setEditorButton(bool shown);
    bool Checked() const { return checked_; }
    void setChecked(bool checked);

    // List entries (drop-down rows), positions from 1.
    void clearEntries();
    void addEntry(const QString& caption, const QVariant& value);
    int entryCount() const { return int(entries_.size()); }
    const Entry& entry(int position) const { return entries_.at(size_t(position - 1)); }
    int SelectedEntry() const { return selectedEntry_; } // 0: none
    void setSelectedEntry(int position);
    // Position of the entry with that caption, 0 when none.
    int entryIndexOf(const QString& caption) const;

    // The row on the screen (in the list's viewport coordinates).
    QRect rowRect() const;
    QTreeWidgetItem* row() const { return row_; }
    PropertyList* list() const { return list_; }

private:
    friend class PropertyList;
    PropertyItem(PropertyList* list, QTreeWidgetItem* row) : list_(list), row_(row) {}
    void refresh();

    PropertyList* list_;
    QTreeWidgetItem* row_;
    QString caption_;
    QString description_;
    QVariant value_;
    int dataType_ = kPropText;
    bool visible_ = true;
    bool readOnly_ = false;
    bool enabled_ = true;
    QColor textColor_ = Qt::black;
    std::optional<int32_t> lower_;
    std::optional<int32_t> upper_;
    std::optional<int32_t> increment_;
    bool editorButton_ = false;
    bool checked_ = false;
    std::vector<Entry> entries_;
    int selectedEntry_ = 0;
};

class PropertyList : public QTreeWidget {
    Q_OBJECT

public:
    explicit PropertyList(QWidget* parent = nullptr);
    ~PropertyList() override;

    // ---- the items
    void clearItems();
    PropertyItem* addItem(const QString& caption, int dataType, const QVariant& value,
                          const QString& description = {});
    PropertyItem* item(int index) const; // 1-based; null outside
    int count() const { return int(items_.size()); }
    // The viewport width at which the two halves show the longest caption and value whole.
    int contentsWidth() const;
    const std::vector<std::unique_ptr<PropertyItem>>& items() const { return items_; }
    void removeItem(int index);
    PropertyItem* selectedItem() const;
    void selectItem(PropertyItem* item);

    // ---- presentation
    bool EditingAllowed() const { return editingAllowed_; }
    void setEditingAllowed(bool allowed) { editingAllowed_ = allowed; }
    // Check boxes before the captions, no value column (the outputs list and the check list).
    void setCheckList(bool checkList);
    bool isCheckList() const { return checkList_; }

    // Starts an in-place edit of the row's value, as a click on its value does.
    void beginEdit(PropertyItem* item);
    // Presses the row's editor button.
    void pressEditorButton(PropertyItem* item);

signals:
    void itemSelected(analysis::PropertyItem* item);
    void valueChanged(analysis::PropertyItem* item);
    void editStarting(analysis::PropertyItem* item, bool& cancel);
    void editCommitted(analysis::PropertyItem* item, const QVariant& newValue);
    void editorButtonPressed(analysis::PropertyItem* item, bool& cancel);
    void focusLost();
    void checkChanged(analysis::PropertyItem* item);

private:
    friend class PropertyItem;
    friend class PropertyDelegate;
    PropertyItem* itemOfRow(const QTreeWidgetItem* row) const;
    void onFocusChanged(QWidget* old, QWidget* now);
    void updateButton(PropertyItem* item);

    std::vector<std::unique_ptr<PropertyItem>> items_;
    bool editingAllowed_ = true;
    bool checkList_ = false;
    bool settingChecks_ = false;
};

} // namespace analysis
