/*
 * Keeps a tree widget and a vector of data objects in step, one row per PropertyItem, and lets the
 * user edit values in place. PropertyItem holds the data, and refresh() copies it into the
 * QTreeWidgetItem that paints it. An edit passes through PropertyDelegate, which asks with
 * editStarting, fills an editor and ends with editCommitted; the row changes only when a handler
 * then calls setValue. Positions count from 1, with 0 for none. Index() counts tree rows while
 * item() counts vector slots, so the two orders must stay equal.
 */
#include "analysis/PropertyList.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>

#include "platform/com/Variant.h"

namespace analysis {

namespace {

constexpr int kCaptionColumn = 0;
constexpr int kValueColumn = 1;
constexpr int kButtonColumn = 2;
// Name of the dynamic property that carries a row's 1-based index on its editor; the delegate's
// eventFilter receives only the editor object and finds the row through it.
constexpr const char* kItemIndexProperty = "propertyItemIndex";

// Turns a yes/no value of any type into the text shown. " TRUE " gives "True", "-1" gives "True",
// "0" gives "False", a blank string stays blank and a word such as "maybe" comes back trimmed but
// otherwise as it is.
QString boolText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("True");
        if (text.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0 || text.isEmpty())
            return text.isEmpty() ? QString() : QStringLiteral("False");
        bool ok = false;
        const double number = text.toDouble(&ok);
        return ok ? (number != 0.0 ? QStringLiteral("True") : QStringLiteral("False")) : text;
    }
    // An invalid variant reads as "False" here, unlike the empty string above, which shows
    // nothing.
    return value.isValid() && value.toDouble() != 0.0 ? QStringLiteral("True") : QStringLiteral("False");
}

// A number as the user types it: in the user's own form or the C form.
std::optional<double> typedNumber(const QString& text)
{
    bool ok = false;
    // The user's locale goes first and the C form is only the fallback. In a German locale "1,5"
    // gives 1.5, and "1.500" gives 1500 because the dot groups thousands there.
    double number = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        number = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

// A number brought within the row's bounds, where it has them.
double withinBounds(const PropertyItem& item, double number)
{
    // Either bound may be absent. The upper one is tested last, so it wins if the two ever cross.
    if (item.LowerBound() && number < double(*item.LowerBound()))
        number = double(*item.LowerBound());
    if (item.UpperBound() && number > double(*item.UpperBound()))
        number = double(*item.UpperBound());
    return number;
}

// Writes a number in the form typedNumber reads back. Without group separators 1234.5 does not
// become "1,234.5" in the editor, and 15 digits hide binary noise: 0.1 + 0.2 shows as 0.3.
QString numberText(double number)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(number, 'g', 15);
}

// A single-precision value with the digits it holds: widened to a double first it would show
// the widening's digits too ("0.303" as "0.30300000309944153").
QString valueText(const QVariant& value)
{
    return value.typeId() == QMetaType::Float ? com::formatFloat(value.toFloat()) : value.toString();
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    // An unset value differs from an empty string, although both convert to the same text.
    if (a.isValid() != b.isValid())
        return false;
    // Values of different types compare by text, so the integer 5 and the string "5" count as the
    // same and raise no change signal.
    return a.typeId() == b.typeId() ? a == b : a.toString() == b.toString();
}

} // namespace

// ---- the in-place editors

class PropertyDelegate : public QStyledItemDelegate {
public:
    // The list is also the delegate's QObject parent, so the plain back pointer stays valid for as
    // long as the delegate exists.
    explicit PropertyDelegate(PropertyList* list) : QStyledItemDelegate(list), list_(list) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // Returning null opens no editor. The row's own state is tested before the signal, so
        // handlers are asked only about rows that could really be edited.
        PropertyItem* item = itemAt(index);
        if (!item || index.column() != kValueColumn || !list_->EditingAllowed() || item->ReadOnly() ||
            !item->Enabled() || list_->isCheckList())
            return nullptr;
        bool cancel = false;
        // The handler answers through a reference to a local variable, so it has to be connected
        // directly; the answer is read as soon as the emit returns.
        emit list_->editStarting(item, cancel);
        if (cancel)
            return nullptr;
        QWidget* editor = nullptr;
        switch (item->DataType()) {
        case kPropYesNo: {
            auto* box = new QComboBox(parent);
            box->addItems({QStringLiteral("True"), QStringLiteral("False")});
            editor = box;
            break;
        }
        case kPropList: {
            auto* box = new QComboBox(parent);
            // The entry's value travels as the combo item's user data, which setModelData reads
            // back with currentData().
            for (int k = 1; k <= item->entryCount(); ++k)
                box->addItem(item->entry(k).caption, item->entry(k).value);
            editor = box;
            break;
        }
        default:
            editor = new QLineEdit(parent);
            break;
        }
        // The index is stored once, when the editor opens, so it names the right row only while no
        // row above it is removed.
        editor->setProperty(kItemIndexProperty, item->Index());
        // Values are edited in the lists' own editor font.
        QFont courier(QStringLiteral("Courier New"));
        courier.setPointSizeF(9.75);
        editor->setFont(courier);
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        PropertyItem* item = itemAt(index);
        if (!item)
            return;
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // Entries count from 1 and combo items from 0, so entry 3 becomes index 2. No
            // selection and a failed findText both give -1, which the max below turns into the
            // first item.
            const int at = item->DataType() == kPropList ? item->SelectedEntry() - 1
                                                         : box->findText(item->displayText());
            box->setCurrentIndex(std::max(at, 0));
        } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setText(item->displayText());
        }
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        PropertyItem* item = itemAt(index);
        if (!item)
            return;
        // The committed type depends on the editor: a drop-down hands over the entry's own value,
        // a yes/no box a bool, and a line edit the raw text, even for a number row.
        QVariant newValue;
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            newValue = item->DataType() == kPropList ? box->currentData()
                                                     : QVariant(box->currentText() == QStringLiteral("True"));
        } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            newValue = line->text();
        }
        // The model is left untouched on purpose: the owner decides what the row holds, and
        // without a handler the old value stays on show.
        emit list_->editCommitted(item, newValue);
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Up and Down step a number row by its increment, within its bounds, as a spin box does. A
        // typed number is handed over as typed: the bounds are whole numbers, a fractional limit
        // of the parameter is checked by the algorithm itself.
        auto* line = qobject_cast<QLineEdit*>(object);
        if (line && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // An object without the property yields index 0, for which item() answers null, so the
            // key goes on to the base class.
            PropertyItem* item = list_->item(line->property(kItemIndexProperty).toInt());
            if ((key == Qt::Key_Up || key == Qt::Key_Down) && item && item->DataType() == kPropNumber &&
                item->Increment().value_or(0) > 0) {
                // With increment 5 and upper bound 100, Up on "98" computes 103 and writes 100,
                // and Down then writes 95. Text that is no number counts as 0, so Up writes 5 if
                // the bounds allow it.
                const double step = double(*item->Increment()) * (key == Qt::Key_Up ? 1 : -1);
                line->setText(numberText(withinBounds(*item, typedNumber(line->text()).value_or(0.0) + step)));
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    PropertyItem* itemAt(const QModelIndex& index) const
    {
        // Answers null for an invalid index, which is why each caller tests the result.
        return list_->itemOfRow(list_->itemFromIndex(index.siblingAtColumn(kCaptionColumn)));
    }

    PropertyList* list_;
};

// ---- items

int PropertyItem::Index() const { return list_->indexOfTopLevelItem(row_) + 1; }

// A selected entry takes precedence over value_, which answers only when nothing is selected, for
// example after a value that matched no entry.
QVariant PropertyItem::Value() const
{
    if (dataType_ == kPropList && selectedEntry_ > 0)
        return entries_[size_t(selectedEntry_ - 1)].value;
    return value_;
}

void PropertyItem::setValue(const QVariant& value)
{
    // Taken through Value() so that the comparison at the end sees what callers see. Setting an
    // equal value again emits nothing, which also stops a handler that writes the same value back
    // from looping.
    const QVariant before = Value();
    if (dataType_ == kPropList && !entries_.empty()) {
        // Captions are tried before values. With entries Low = 1 and High = 2, the string "High"
        // matches by caption, the number 2 by value and the string "2" by the value's text; all
        // three select position 2. The first match wins among duplicates.
        int position = 0;
        if (value.typeId() == QMetaType::QString)
            position = entryIndexOf(value.toString());
        for (int k = 1; position == 0 && k <= entryCount(); ++k) {
            if (sameValue(entries_[size_t(k - 1)].value, value) ||
                (value.isValid() && entries_[size_t(k - 1)].value.toString() == value.toString()))
                position = k;
        }
        // Without a match this becomes 0, and the row shows the raw value instead of a caption.
        selectedEntry_ = position;
    }
    // The value is kept as passed even when an entry was selected, so after setValue("High") and
    // clearEntries() the row holds "High", not the entry's value. The row is repainted before the
    // signal, so handlers find it up to date.
    value_ = value;
    refresh();
    if (!sameValue(before, Value()))
        emit list_->valueChanged(this);
}

QString PropertyItem::displayText() const
{
    switch (dataType_) {
    case kPropYesNo:
        return boolText(value_);
    case kPropList:
        if (selectedEntry_ > 0)
            return entries_[size_t(selectedEntry_ - 1)].caption;
        return valueText(value_);
    default:
        return valueText(value_);
    }
}

void PropertyItem::setDataType(int type)
{
    // Only the interpretation changes: value_ is not converted, and no valueChanged is raised.
    dataType_ = type;
    refresh();
}

void PropertyItem::setVisible(bool visible)
{
    // A hidden row keeps its place in the list, so it still counts in count(), Index() and
    // contentsWidth().
    visible_ = visible;
    row_->setHidden(!visible);
}

void PropertyItem::setEditorButton(bool shown)
{
    editorButton_ = shown;
    list_->updateButton(this);
}

void PropertyItem::setChecked(bool checked)
{
    checked_ = checked;
    if (list_->isCheckList()) {
        // setCheckState raises itemChanged at once; the flag tells the constructor's handler to
        // ignore it, so checkChanged reports the user's clicks only. The earlier flag is restored
        // rather than cleared, so nested calls work.
        const bool before = list_->settingChecks_;
        list_->settingChecks_ = true;
        row_->setCheckState(kCaptionColumn, checked ? Qt::Checked : Qt::Unchecked);
        list_->settingChecks_ = before;
    }
}

void PropertyItem::clearEntries()
{
    // Emits no valueChanged, although Value() may fall back from the entry's value to value_.
    entries_.clear();
    selectedEntry_ = 0;
    refresh();
}

// Neither selects the entry nor compares it with the present value, so fill the entries first and
// call setValue or setSelectedEntry afterwards.
void PropertyItem::addEntry(const QString& caption, const QVariant& value) { entries_.push_back({caption, value}); }

void PropertyItem::setSelectedEntry(int position)
{
    const QVariant before = Value();
    // Positions outside the entries mean no selection: with three entries, both 0 and 4 give 0.
    selectedEntry_ = (position >= 1 && position <= entryCount()) ? position : 0;
    refresh();
    if (!sameValue(before, Value()))
        emit list_->valueChanged(this);
}

int PropertyItem::entryIndexOf(const QString& caption) const
{
    // The match is exact and case-sensitive, and the first of equal captions is returned.
    for (int k = 1; k <= entryCount(); ++k) {
        if (entries_[size_t(k - 1)].caption == caption)
            return k;
    }
    return 0;
}

QRect PropertyItem::rowRect() const { return list_->visualItemRect(row_); }

void PropertyItem::refresh()
{
    row_->setText(kCaptionColumn, caption_);
    row_->setToolTip(kCaptionColumn, description_);
    if (!list_->isCheckList())
        row_->setText(kValueColumn, displayText());
    const QBrush brush(enabled_ ? textColor_ : QColor(Qt::gray));
    row_->setForeground(kCaptionColumn, brush);
    row_->setForeground(kValueColumn, brush);
    // The flags are rebuilt from nothing each time, so a state that is switched back leaves no
    // trace. A read-only row loses only the editable flag and can still be selected; a disabled
    // one loses the enabled flag too.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (list_->isCheckList())
        flags |= Qt::ItemIsUserCheckable;
    else if (!readOnly_ && enabled_)
        flags |= Qt::ItemIsEditable;
    if (!enabled_)
        flags &= ~Qt::ItemIsEnabled;
    row_->setFlags(flags);
}

// ---- the list

int PropertyList::contentsWidth() const
{
    // The text margins a row draws on either side of a cell's text.
    constexpr int kCellMargins = 12;
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const auto& item : items_) {
        widest = std::max(widest, metrics.horizontalAdvance(item->Caption()));
        widest = std::max(widest, metrics.horizontalAdvance(item->displayText()));
    }
    // The check box of a check list stands before the caption.
    const int check = checkList_ ? style()->pixelMetric(QStyle::PM_IndicatorWidth) + kCellMargins : 0;
    // The caption and value columns stretch to equal widths, so each needs room for the widest
    // text of either. A widest text of 100 pixels with a button column of 20 gives 2 * (100 + 12)
    // + 20 = 244.
    return 2 * (widest + kCellMargins) + check + header()->sectionSize(kButtonColumn);
}

PropertyList::PropertyList(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(3);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemDelegate(new PropertyDelegate(this));
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(kCaptionColumn, QHeaderView::Stretch);
    header()->setSectionResizeMode(kValueColumn, QHeaderView::Stretch);
    header()->setSectionResizeMode(kButtonColumn, QHeaderView::Fixed);
    header()->resizeSection(kButtonColumn, 20);
    header()->setMinimumSectionSize(0);
    // The current row can become null, for example when the last one goes; itemOfRow then answers
    // null and nothing is emitted.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem*) {
        if (PropertyItem* item = itemOfRow(now))
            emit itemSelected(item);
    });
    // Qt raises itemChanged for text, colour and flag changes as well. The tests below let through
    // only a check state that differs from the stored one.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int column) {
        PropertyItem* item = itemOfRow(row);
        if (!item || !checkList_ || column != kCaptionColumn || settingChecks_)
            return;
        const bool checked = row->checkState(kCaptionColumn) == Qt::Checked;
        if (checked == item->checked_)
            return;
        item->checked_ = checked;
        emit checkChanged(item);
    });
    connect(qApp, &QApplication::focusChanged, this, &PropertyList::onFocusChanged);
}

PropertyList::~PropertyList()
{
    // Disconnected by hand because the base destructors may still move the focus while they
    // destroy child widgets, and the slot would then run on an object whose own part is gone.
    disconnect(qApp, &QApplication::focusChanged, this, &PropertyList::onFocusChanged);
}

void PropertyList::clearItems()
{
    // Both steps run without signals from the list, so no handler meets a half-cleared list. Every
    // PropertyItem pointer given out earlier is invalid afterwards.
    const QSignalBlocker quiet(this);
    clear();
    items_.clear();
}

PropertyItem* PropertyList::addItem(const QString& caption, int dataType, const QVariant& value,
                                    const QString& description)
{
    // The new row goes to the end of the tree, as its item goes to the end of items_, which keeps
    // Index() and item() in agreement. The fields are set directly, so adding a row raises no
    // valueChanged.
    auto* row = new QTreeWidgetItem(this);
    std::unique_ptr<PropertyItem> item(new PropertyItem(this, row));
    item->caption_ = caption;
    item->description_ = description;
    item->dataType_ = dataType;
    item->value_ = value;
    PropertyItem* raw = item.get();
    items_.push_back(std::move(item));
    {
        const QSignalBlocker quiet(this);
        raw->refresh();
        if (checkList_)
            row->setCheckState(kCaptionColumn, Qt::Unchecked);
    }
    return raw;
}

PropertyItem* PropertyList::item(int index) const
{
    if (index < 1 || index > count())
        return nullptr;
    return items_[size_t(index - 1)].get();
}

void PropertyList::removeItem(int index)
{
    PropertyItem* gone = item(index);
    if (!gone)
        return;
    // The row goes first because its pointer is read from the item, which the erase below
    // destroys. Later rows move down by one index.
    delete gone->row_;
    items_.erase(items_.begin() + (index - 1));
}

PropertyItem* PropertyList::selectedItem() const { return itemOfRow(currentItem()); }

void PropertyList::selectItem(PropertyItem* item)
{
    if (item)
        setCurrentItem(item->row_, kValueColumn);
}

void PropertyList::setCheckList(bool checkList)
{
    // Set before the loop because refresh() reads it to choose between check box and value text.
    // The check state is then given explicitly, since Qt draws no box for an item that has none.
    checkList_ = checkList;
    setColumnHidden(kValueColumn, checkList);
    setColumnHidden(kButtonColumn, checkList);
    const QSignalBlocker quiet(this);
    for (const auto& item : items_) {
        item->refresh();
        if (checkList)
            item->row_->setCheckState(kCaptionColumn, item->checked_ ? Qt::Checked : Qt::Unchecked);
    }
}

void PropertyList::beginEdit(PropertyItem* item)
{
    if (!item)
        return;
    setCurrentItem(item->row_, kValueColumn);
    editItem(item->row_, kValueColumn);
}

void PropertyList::pressEditorButton(PropertyItem* item)
{
    if (!item || !item->editorButton_)
        return;
    setCurrentItem(item->row_, kValueColumn);
    // A handler that removes the row must cancel, because the item is used again after the signal.
    bool cancel = false;
    emit editorButtonPressed(item, cancel);
    // The list has no editor of its own behind the button; a handler that does not cancel gets
    // the plain in-place edit.
    if (!cancel)
        beginEdit(item);
}

PropertyItem* PropertyList::itemOfRow(const QTreeWidgetItem* row) const
{
    // Null is a normal answer: addItem puts a row into the tree before its item joins items_.
    if (!row)
        return nullptr;
    for (const auto& item : items_) {
        if (item->row_ == row)
            return item.get();
    }
    return nullptr;
}

void PropertyList::onFocusChanged(QWidget* old, QWidget* now)
{
    // An in-place editor is a descendant of the list, so moving into it is no loss of focus. A
    // null new widget, as when the application is left, does count as one.
    const bool inside = now && (now == this || isAncestorOf(now));
    const bool wasInside = old && (old == this || isAncestorOf(old));
    if (wasInside && !inside)
        emit focusLost();
}

void PropertyList::updateButton(PropertyItem* item)
{
    if (!item->editorButton_) {
        removeItemWidget(item->row_, kButtonColumn);
        return;
    }
    auto* button = new QToolButton(this);
    button->setText(QStringLiteral("..."));
    button->setObjectName(QStringLiteral("editorButton"));
    // The click captures the row and looks its item up afresh; the row pointer is only compared,
    // so a row without an item is simply ignored.
    connect(button, &QToolButton::clicked, this, [this, row = item->row_] {
        if (PropertyItem* pressed = itemOfRow(row))
            pressEditorButton(pressed);
    });
    setItemWidget(item->row_, kButtonColumn, button);
}

} // namespace analysis
