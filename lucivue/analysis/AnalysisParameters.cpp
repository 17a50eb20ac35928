// The analysis window's parameters list and outputs list: filled from the algorithm object by
// parameter type, edits handed back to it (dependents first), and the two drop-down editors.
#include "analysis/AnalysisWindow.h"

#include <limits>

#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>

#include "analysis/ParameterEditors.h"
#include "analysis/PropertyList.h"
#include "imagewindow/Neighbours.h"
#include "mainframe/MainFrame.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "zeltobjects/objects/ZeltCatalogue.h"

namespace analysis {

namespace {

namespace P = zelt::parameter;

// Text colour of rows that cannot be edited; SetSingleAlgorithmParam puts black back when a
// parameter stops being read-only.
const QColor kGrey(0x80, 0x80, 0x80);

// A number the user typed (in the user's own form or the C form) or the program stored.
double toNumber(const QVariant& value, bool* ok = nullptr)
{
    // Text is tried in the user's locale first and in the C form second, so under a German locale
    // "1,5" is read as 1.5 on the first try. The words true and false count as numbers too,
    // because yes/no rows hold them. What cannot be read gives 0.0, and only the ok flag tells
    // that apart from a real zero.
    bool good = false;
    double number = 0.0;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        number = QLocale().toDouble(text, &good);
        if (!good)
            number = QLocale::c().toDouble(text, &good);
        // True is -1, as in Visual Basic, and the Bool branch below keeps to the same value.
        // Callers should therefore test for non-zero, not for 1.
        if (!good && (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)) {
            number = -1.0;
            good = true;
        } else if (!good && (text.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)) {
            // The number is still 0.0 from the failed conversions, so only the success flag has to
            // be set.
            good = true;
        }
    } else if (value.typeId() == QMetaType::Bool) {
        number = value.toBool() ? -1.0 : 0.0;
        good = true;
    } else {
        number = value.toDouble(&good);
    }
    if (ok)
        *ok = good;
    return good ? number : 0.0;
}

// An invalid variant and an empty text both count as "not given"; a stored 0 does not, since its
// text is "0".
bool isEmptyValue(const QVariant& value) { return !value.isValid() || value.toString().isEmpty(); }

// Turns a parameter's limit or step into the whole number the row takes. No value comes back when
// the conversion to 32 bits fails; a text that is no number becomes 0.
std::optional<int32_t> bound(const QVariant& value)
{
    const vb::Result<int32_t> r = vb::CLng(toNumber(value));
    return r.succeeded() ? std::optional<int32_t>(r.value) : std::nullopt;
}

} // namespace

// ---- Filling

void AnalysisWindow::LoadParameters(bool bLoadResults)
{
    // Builds the rows anew, so pointers to earlier items and the selected parameter must not be
    // kept across this call. Parameters count from 0 and rows from 1: parameter 3 is row 4, which
    // is why other methods use Index() - 1. This holds only because each parameter gets a row,
    // hidden ones included.
    PropertyList* list = PropertiesListParameters;
    list->clearItems();
    m_SelectedParamIndex = 0;
    m_SelectedParam = {};
    const int32_t count = algorithm_ ? algorithm_->propertyCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        const ZeltObject p = algorithm_->Parameter(i);
        PropertyItem* item = list->addItem(p.value(P::kName).toString(), kPropText, p.value(P::kValue),
                                           p.value(P::kDescription).toString());
        // A hidden parameter keeps its row, which keeps the row numbers in step with the parameter
        // numbers.
        item->setVisible(isTrue(p.value(P::kVisible)));
        const bool readOnly = isTrue(p.value(P::kReadOnly));
        switch (p.value(P::kType).toInt()) {
        case 0:
        case 1: {
            item->setDataType(kPropNumber);
            const QVariant step = p.value(P::kStep);
            // Without a step there is nothing to count in, so the row stays a plain typed number
            // with no bounds and no button.
            if (isEmptyValue(step) || toNumber(step) == 0.0)
                break;
            const QVariant min = p.value(P::kMin);
            const QVariant max = p.value(P::kMax);
            if (isEmptyValue(min)) {
                // A range open at one end takes the 32-bit limit there. With no minimum, a maximum
                // of 100 and a step of 5, the row goes from -2147483648 to 100 in fives.
                item->setLowerBound(std::numeric_limits<int32_t>::min());
                item->setUpperBound(bound(max));
                item->setIncrement(bound(step));
            } else if (isEmptyValue(max)) {
                item->setLowerBound(bound(min));
                item->setUpperBound(std::numeric_limits<int32_t>::max());
                item->setIncrement(bound(step));
            } else if (toNumber(min) == toNumber(max) || readOnly) {
                // Equal limits leave no choice: with 8 and 8 the value is fixed, so the row is
                // shown like a read-only one.
                item->setReadOnly(true);
                item->setTextColor(kGrey);
            } else {
                // With both limits known the row gets the button that opens the slider in
                // onEditorButton. The slider works out its own steps there, so no increment is set
                // here.
                item->setLowerBound(bound(min));
                item->setUpperBound(bound(max));
                item->setEditorButton(true);
            }
            break;
        }
        case 2:
            item->setDataType(kPropText);
            break;
        case 3:
            item->setDataType(kPropYesNo);
            break;
        case 4:
            item->setDataType(kPropList);
            FillListParam(item, p);
            break;
        case 6:
            item->setDataType(kPropList);
            FillDynamicListParam(item, p);
            break;
        case 5:
            item->setDataType(kPropText);
            // The value is chosen in the check list that the button opens; onEditStarting refuses
            // typing into the row.
            item->setEditorButton(true);
            break;
        default:
            break;
        }
        // This comes after the switch because some types turn the button on there; a read-only row
        // must end without it.
        if (readOnly) {
            item->setReadOnly(true);
            item->setTextColor(kGrey);
            item->setEditorButton(false);
        }
    }
    // True starts the outputs afresh with no ticks. False only brings the rows in line with the
    // algorithm's titles, so the user's ticks survive.
    if (bLoadResults)
        LoadResults();
    else
        RefreshResults();
}

void AnalysisWindow::FillListParam(PropertyItem* item, const ZeltObject& parameter)
{
    // Strings and entry positions count from 1, while the value stored for an entry counts from 0.
    // A parameter value of 2 therefore selects entry 3, which was added with the value 2.
    item->clearEntries();
    const int32_t n = parameter.value(P::kStringCount).toInt();
    for (int32_t k = 1; k <= n; ++k)
        item->addEntry(parameter.value(P::kString, {k}).toString(), k - 1);
    if (item->entryCount() > 0) {
        const QVariant value = parameter.value(P::kValue);
        item->setSelectedEntry(value.toInt() + 1);
        item->setValue(int32_t(toNumber(value)));
    }
}

void AnalysisWindow::FillDynamicListParam(PropertyItem* item, const ZeltObject& parameter)
{
    // Here the parameter's value is the caption itself, not a number, so the entry is found by
    // comparing texts. If two captions are equal the later one is taken, and with no match the
    // position stays 0.
    item->clearEntries();
    const QString value = parameter.value(P::kValue).toString();
    const int32_t n = parameter.value(P::kStringCount).toInt();
    int position = 0;
    for (int32_t k = 1; k <= n; ++k) {
        const QString caption = parameter.value(P::kString, {k}).toString();
        item->addEntry(caption, k - 1);
        if (caption == value)
            position = k;
    }
    if (item->entryCount() > 0)
        item->setSelectedEntry(position);
}

void AnalysisWindow::LoadResults()
{
    PropertyList* list = PropertiesListOutputs;
    // Check list mode is set before the rows are added, as each row is given its tick state at
    // once.
    list->setCheckList(true);
    list->clearItems();
    const ZeltObject title = algorithm_ ? algorithm_->TitleInfo() : ZeltObject();
    const int n = title ? title.value(zelt::info::kResultTitleCount).toInt() : 0;
    for (int k = 1; k <= n; ++k) {
        const QString caption = title.value(zelt::info::kResultTitle, {k}).toString();
        if (!caption.isEmpty())
            list->addItem(caption, kPropText, QVariant())->setChecked(false);
    }
}

void AnalysisWindow::RefreshResults()
{
    // Merges the algorithm's current titles into the list without losing ticks. If every present
    // row is ticked, new rows come ticked as well; this also holds for an empty list. As soon as
    // one row is unticked the user has made a choice, so new rows come unticked and
    // bOutputsChanged records that the selection no longer covers everything.
    PropertyList* list = PropertiesListOutputs;
    bool allChecked = true;
    for (const auto& item : list->items())
        allChecked = allChecked && item->Checked();
    QStringList titles;
    const ZeltObject title = algorithm_ ? algorithm_->TitleInfo() : ZeltObject();
    const int n = title ? title.value(zelt::info::kResultTitleCount).toInt() : 0;
    for (int k = 1; k <= n; ++k) {
        const QString caption = title.value(zelt::info::kResultTitle, {k}).toString();
        if (!caption.isEmpty())
            titles << caption;
    }
    for (const QString& caption : titles) {
        bool present = false;
        // Rows added in this loop are found too, so a title that occurs twice gets one row.
        for (const auto& item : list->items())
            present = present || item->Caption() == caption;
        if (present)
            continue;
        list->addItem(caption, kPropText, QVariant())->setChecked(allChecked);
        if (!allChecked)
            bOutputsChanged = true;
    }
    // Goes backwards because removing a row moves the later ones up; a forward loop would skip the
    // row after each removal.
    for (int k = list->count(); k >= 1; --k) {
        if (!titles.contains(list->item(k)->Caption()))
            list->removeItem(k);
    }
}

// ---- Handing items to the algorithm object

com::HResult AnalysisWindow::SetSingleAlgorithmParam(PropertyItem* item)
{
    // Nothing to hand over counts as success, so UpdateParam shows no message for it.
    if (!item || !algorithm_)
        return com::S_OK;
    const ZeltObject p = algorithm_->Parameter(item->Index() - 1);
    if (!p)
        return com::S_OK;
    // Visibility and the read-only state are read again each time, since setting another parameter
    // may have changed them.
    item->setVisible(isTrue(p.value(P::kVisible)));
    const bool readOnly = isTrue(p.value(P::kReadOnly));
    item->setReadOnly(readOnly);
    item->setTextColor(readOnly ? kGrey : QColor(Qt::black));
    QVariant value = item->Value();
    com::HResult hr = com::S_OK;
    switch (p.value(P::kTypeEx).toInt()) {
    case 0:
        // An emptied field becomes 0 in the row as well, so the list shows what the algorithm is
        // given. That is why the value is read from the item again below and not from the earlier
        // copy.
        if (isEmptyValue(value))
            item->setValue(QStringLiteral("0"));
        if (const vb::Result<int32_t> v = vb::CLng(toNumber(item->Value())); v.succeeded())
            hr = p.put(P::kValue, v.value);
        break;
    case 1:
        if (isEmptyValue(value))
            item->setValue(QStringLiteral("0"));
        hr = p.put(P::kValue, toNumber(item->Value()));
        break;
    case 3:
        if (isEmptyValue(value))
            item->setValue(QStringLiteral("False"));
        // Handed over as a real Boolean: "True" is read as -1 and so gives true, "False" as 0
        // gives false.
        hr = p.put(P::kValue, toNumber(item->Value()) != 0.0);
        break;
    case 4:
        if (const vb::Result<int32_t> v = vb::CLng(toNumber(value)); v.succeeded())
            hr = p.put(P::kValue, v.value);
        break;
    case 6:
        // The row holds the entry's number from 0, the parameter wants its text, and the strings
        // count from 1. A row value of 2 hands over string 3.
        hr = p.put(P::kValue, p.value(P::kString, {int32_t(toNumber(value)) + 1}).toString());
        break;
    default:
        hr = p.put(P::kValue, value);
        break;
    }
    return hr;
}

void AnalysisWindow::SetAlgorithmParams()
{
    // Hands over the whole list in two passes. Parameters that others depend on go first, because
    // setting them may change what the others accept; in the other order a dependent value could
    // be judged against the old state.
    if (!algorithm_)
        return;
    PropertyList* list = PropertiesListParameters;
    auto dependents = [this](PropertyItem* item) {
        return isTrue(algorithm_->Parameter(item->Index() - 1).value(P::kHasDependents));
    };
    for (const auto& item : list->items())
        if (dependents(item.get()))
            SetSingleAlgorithmParam(item.get());
    for (const auto& item : list->items())
        if (!dependents(item.get()))
            SetSingleAlgorithmParam(item.get());
    // The tuning view is told once after both passes, not per parameter. While an algorithm loads,
    // LoadAlgorithm makes this call itself at the end.
    if (bTuneMode && !bLoadingAlgorithm && tuningUpdateView)
        tuningUpdateView();
}

bool AnalysisWindow::SelectedParamHasDependents() const
{
    // Asks about the selected parameter, not about a given row, so onItemSelected must have run
    // for the row being edited.
    return m_SelectedParam && isTrue(m_SelectedParam.value(P::kHasDependents));
}

void AnalysisWindow::UpdateParam(PropertyItem* item)
{
    if (!item || !algorithm_)
        return;
    const com::HResult hr = SetSingleAlgorithmParam(item);
    // Read before the dependents are refreshed: their hand-over sets the error text anew.
    const QString refusal = com::FAILED(hr) ? com::errorText() : QString();
    if (SelectedParamHasDependents()) {
        // The rows are rewritten below by the program. The flag makes onValueChanged ignore that,
        // and copyFrameworkValue is called directly for each row in its place.
        bUpdatingRoaDependentParams = true;
        PropertyList* list = PropertiesListParameters;
        for (int n = 1; n <= list->count(); ++n) {
            PropertyItem* row = list->item(n);
            const ZeltObject p = algorithm_->Parameter(n - 1);
            const int type = p.value(P::kTypeEx).toInt();
            // The choices may depend on the value just set, so the entries are rebuilt before the
            // value is put back into the row.
            if (type == 4)
                FillListParam(row, p);
            else if (type == 6)
                FillDynamicListParam(row, p);
            const QVariant value = p.value(P::kValue);
            if (type == 6) {
                // The row of a dynamic list holds the chosen entry's position.
                if (const int at = row->entryIndexOf(value.toString()); at > 0)
                    row->setSelectedEntry(at);
            } else {
                row->setValue(value);
            }
            SetSingleAlgorithmParam(row);
            copyFrameworkValue(n, value);
        }
        bUpdatingRoaDependentParams = false;
    }
    // The list already shows what the algorithm made of the refused value (an emptied class
    // list, say); the user is told why, and can choose again.
    if (com::FAILED(hr))
        frame_.dialogs().message(QStringLiteral("The value of parameter '") + item->Caption() +
                                     QStringLiteral("' cannot be used.  ") + refusal,
                                 ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
    if (bTuneMode && !bLoadingAlgorithm && tuningUpdateView)
        tuningUpdateView();
}

void AnalysisWindow::copyFrameworkValue(int index, const QVariant& value)
{
    // Keeps the user's own width, height, overlap and zoom, which UpdateRoaDependentParams puts
    // back when the region is no longer the screen. Text that is no number leaves the kept value
    // as it was.
    bool ok = false;
    const double number = toNumber(value, &ok);
    if (!ok)
        return;
    switch (index) {
    case 1: ViewWidthParam = vb::CLng(number).value; break;
    case 2: ViewHeightParam = vb::CLng(number).value; break;
    case 3: OverlapSizeParam = vb::CLng(number).value; break;
    case 4: ImageZoomParam = number; break;
    default: break;
    }
}

// ---- Events of the parameters list

void AnalysisWindow::onItemSelected(PropertyItem* item)
{
    // A row without a parameter behind it, such as the placeholder shown when no algorithm is
    // loaded, does not become the selection.
    if (!algorithm_ || !item || item->Index() - 1 >= algorithm_->propertyCount())
        return;
    m_SelectedParamIndex = item->Index();
    m_SelectedParam = algorithm_->Parameter(item->Index() - 1);
}

void AnalysisWindow::onValueChanged(PropertyItem* item)
{
    // Only changes from outside the program's own refresh reach the kept values. Otherwise the
    // screen's size, written into the rows by UpdateRoaDependentParams, would replace what the
    // user had entered.
    if (bUpdatingRoaDependentParams || !item)
        return;
    if (item->Index() >= 1 && item->Index() <= 4)
        copyFrameworkValue(item->Index(), item->Value());
}

void AnalysisWindow::onEditStarting(PropertyItem* item, bool& cancel)
{
    onItemSelected(item);
    // Several items are chosen in the check list, so editing in place is cancelled before the edit
    // is marked as pending.
    if (m_SelectedParam && m_SelectedParam.value(P::kTypeEx).toInt() == 5) {
        cancel = true;
        return;
    }
    bEditPending = true;
}

void AnalysisWindow::onEditCommitted(PropertyItem* item, const QVariant& newValue)
{
    // Cleared before UpdateParam, which may open a message box: if the list loses the focus to it,
    // onListFocusLost finds nothing pending and does not hand the value over again.
    bEditPending = false;
    if (!item)
        return;
    onItemSelected(item);
    const int type = m_SelectedParam ? m_SelectedParam.value(P::kTypeEx).toInt() : -1;
    // For both kinds of list the new value is the entry's number from 0 and the strings count from
    // 1, so 0 fetches string 1.
    if (type == 4 || type == 6)
        item->setValue(m_SelectedParam.value(P::kString, {int32_t(toNumber(newValue)) + 1}).toString());
    else
        item->setValue(newValue);
    UpdateParam(item);
}

void AnalysisWindow::onListFocusLost()
{
    // Catches an edit left by clicking elsewhere, which would otherwise stay in the list without
    // reaching the algorithm.
    if (!bEditPending)
        return;
    UpdateParam(PropertiesListParameters->selectedItem());
    bEditPending = false;
}

void AnalysisWindow::onEditorButton(PropertyItem* item, bool& cancel)
{
    // The list's own handling of the button is cancelled in every case; what opens is decided here
    // by the parameter's type.
    cancel = true;
    onItemSelected(item);
    if (!m_SelectedParam || !item)
        return;
    PropertyList* list = PropertiesListParameters;
    // Just below the row, the right edge on the list's (inside its scroll bar when shown).
    const QRect row = item->rowRect();
    const int scroll = list->verticalScrollBar()->isVisible() ? list->verticalScrollBar()->width() : 0;
    const int right = list->viewport()->mapToGlobal(QPoint(list->width() - scroll, 0)).x();
    const QPoint below = list->viewport()->mapToGlobal(QPoint(0, row.bottom() + 1));
    const int type = m_SelectedParam.value(P::kTypeEx).toInt();
    if (type == 0 || type == 1) {
        // The slider stays open after this method returns, so its callback may come late. The
        // guarded pointer turns null if the list has been destroyed, and the edit is then dropped.
        auto* slider = new AlgorithmDropSlider(this, [this, list = QPointer<PropertyList>(list)](PropertyItem* edited) {
            if (list)
                UpdateParam(edited);
        });
        slider->PropItem = item;
        // Slider1 moves in whole steps, so values are divided by the parameter's step. With limits
        // 0.5 and 4 and a step of 0.25 it runs from 2 to 16, and a value of 1.5 stands at 6.
        slider->SliderMultiplier = toNumber(m_SelectedParam.value(P::kStep));
        if (slider->SliderMultiplier != 0.0) {
            // Signals are held back so that setting up is not taken for a move by the user. The
            // range goes in before the value, because a slider clamps its value to the range it
            // has at that moment.
            slider->Slider1->blockSignals(true);
            slider->Slider1->setMinimum(vb::CLng(toNumber(m_SelectedParam.value(P::kMin)) / slider->SliderMultiplier).value);
            slider->Slider1->setMaximum(vb::CLng(toNumber(m_SelectedParam.value(P::kMax)) / slider->SliderMultiplier).value);
            if (PropertyItem* selected = list->selectedItem(); selected && isEmptyValue(selected->Value()))
                selected->setValue(0);
            slider->Slider1->setValue(vb::CLng(toNumber(item->Value()) / slider->SliderMultiplier).value);
            slider->Slider1->blockSignals(false);
        }
        slider->move(right - slider->width(), below.y());
        slider->show();
        lastDropSlider_ = slider;
        return;
    }
    if (type == 5) {
        const int32_t n = m_SelectedParam.value(P::kStringCount).toInt();
        const QString name = m_SelectedParam.value(P::kName).toString();
        if (n <= 0) {
            frame_.dialogs().message(QStringLiteral("Parameter '") + name + QStringLiteral("' has no values"),
                                     ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
            return;
        }
        AlgorithmCheckList checkList(this);
        for (int32_t k = 1; k <= n; ++k)
            checkList.AddItem(m_SelectedParam.value(P::kString, {k}).toString());
        checkList.resize(list->width(), checkList.height());
        checkList.PropertiesList1->resize(checkList.width() - 2 * checkList.PropertiesList1->x(),
                                          checkList.PropertiesList1->height());
        checkList.move(right - checkList.width(), below.y());
        checkList.setWindowTitle(QStringLiteral("Select Items for ") + item->Caption());
        checkList.Value = m_SelectedParam.value(P::kValue).toString();
        checkList.Form_Activate();
        frame_.dialogs().execDialog(checkList);
        if (checkList.bOk) {
            // The choice goes to the parameter and to the row, so that UpdateParam below hands
            // over the same text. After Cancel neither changes and the row's present value is
            // handed over again.
            m_SelectedParam.put(P::kValue, checkList.Value);
            item->setValue(checkList.Value);
        }
        UpdateParam(item);
    }
}

// ---- Inputs and outputs

void AnalysisWindow::optParameters_Click(int index)
{
    if (index == 1) {
        optParameters1->setChecked(true);
        // The titles may have changed with the parameters since the outputs were last shown, so
        // they are matched before the list appears.
        RefreshResults();
        PropertiesListParameters->hide();
        PropertiesListOutputs->show();
        PropertiesListOutputs->setFocus();
    } else {
        optParameters0->setChecked(true);
        PropertiesListParameters->show();
        PropertiesListOutputs->hide();
        PropertiesListParameters->setFocus();
    }
}

void AnalysisWindow::onOutputCheckChanged(PropertyItem*)
{
    // The ticks themselves are not passed on; the annotation window is just told to bring both of
    // its grids up to date.
    imagewindow::AnnotationWindowApi& annotations = *frame_.neighbours.annotations;
    annotations.UpdateRegionsGrid(true);
    annotations.UpdateAnnotationAttributesGrid();
}

} // namespace analysis
