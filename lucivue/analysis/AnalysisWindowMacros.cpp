// The analysis window as the macro code sees it: its algorithm, its two lists and its run
// parameters read and set for `AlgorithmMacros`, and the two macro buttons.
#include "analysis/AnalysisWindow.h"

#include <QPushButton>

#include "analysis/PropertyList.h"
#include "imagewindow/Neighbours.h"
#include "mainframe/MainFrame.h"
#include "zeltobjects/objects/ZeltCatalogue.h"

namespace analysis {

namespace P = zelt::parameter;

// ---- The buttons

void AnalysisWindow::cmdLoadMacro_Click() { AlgorithmMacros(*this, frame_).cmdLoadMacro_Click(); }

void AnalysisWindow::cmdSaveMacro_Click()
{
    // Any outcome other than Saved leaves the window open with its contents.
    if (AlgorithmMacros(*this, frame_).cmdSaveMacro_Click() != AlgorithmMacros::SaveOutcome::Saved)
        return;
    // The macro is on the server now: this window's work on it is done.
    close();
    // frame_ is a member of this window and is read after close(), so the window's deletion has to
    // come later than this handler.
    imagewindow::SummaryAnnotationsApi& summary = *frame_.neighbours.summary;
    if (summary.isVisible())
        summary.SetFocus();
}

// ---- The algorithm

bool AnalysisWindow::hasAlgorithm() const { return algorithm_ && !m_AlgorithmDllPath.isEmpty(); }

QString AnalysisWindow::algorithmTitle() const
{
    return algorithm_ ? algorithm_->TitleInfo().value(zelt::info::kTitle).toString() : QString();
}

QString AnalysisWindow::algorithmDescription() const
{
    return algorithm_ ? algorithm_->TitleInfo().value(zelt::info::kDescription).toString() : QString();
}

bool AnalysisWindow::algorithmIncremental() const
{
    // Only the value 1 counts as incremental; a value that does not convert to a number gives 0
    // and so false.
    return algorithm_ && algorithm_->object().value(zelt::algorithm::kIncremental).toInt() == 1;
}

MacroParameterInfo AnalysisWindow::parameterInfo(int index) const
{
    MacroParameterInfo info;
    // The index goes to the algorithm unchanged, without the +1 that the list accessors below
    // apply. With no algorithm or no such parameter, the caller gets a default-constructed info.
    const ZeltObject p = algorithm_ ? algorithm_->Parameter(index) : ZeltObject();
    if (!p)
        return info;
    info.description = p.value(P::kDescription).toString();
    info.typeEx = p.value(P::kTypeEx).toInt();
    info.min = p.value(P::kMin);
    info.max = p.value(P::kMax);
    info.step = p.value(P::kStep);
    const int32_t count = p.value(P::kStringCount).toInt();
    // The parameter numbers its strings from 1, the result from 0: with a count of 3, strings 1, 2
    // and 3 land at positions 0, 1 and 2. A count of 0 leaves the list empty.
    for (int32_t k = 1; k <= count; ++k)
        info.strings.append(p.value(P::kString, {k}).toString());
    return info;
}

bool AnalysisWindow::hasParameterNamed(const QString& name) const
{
    return algorithm_ && algorithm_->getParameterByName(name);
}

// ---- The lists (rows from 0 here, from 1 in the lists)

int AnalysisWindow::parameterItemCount() const { return PropertiesListParameters->count(); }

MacroListItem AnalysisWindow::parameterItem(int index) const
{
    // Index 0 reads row 1 and index count() - 1 reads the last row. A row that is not found gives
    // an empty item, so callers need no check of their own.
    const PropertyItem* item = PropertiesListParameters->item(index + 1);
    if (!item)
        return {};
    return {item->Caption(), item->Value(), item->DataType(), item->entryCount()};
}

void AnalysisWindow::setParameterItemValue(int index, const QVariant& value)
{
    // Writes to the list row and makes no call of its own to the algorithm. An index without a row
    // is ignored.
    if (PropertyItem* item = PropertiesListParameters->item(index + 1))
        item->setValue(value);
}

int AnalysisWindow::outputItemCount() const { return PropertiesListOutputs->count(); }

QString AnalysisWindow::outputCaption(int index) const
{
    const PropertyItem* item = PropertiesListOutputs->item(index + 1);
    return item ? item->Caption() : QString();
}

bool AnalysisWindow::outputChecked(int index) const
{
    const PropertyItem* item = PropertiesListOutputs->item(index + 1);
    // A missing row counts as unchecked, so a false result does not prove that the output exists.
    return item && item->Checked();
}

void AnalysisWindow::setOutputChecked(int index, bool checked)
{
    if (PropertyItem* item = PropertiesListOutputs->item(index + 1))
        item->setChecked(checked);
}

// ---- Run parameters and modes

MacroFrameworkParams AnalysisWindow::frameworkParams() const
{
    // Filled by position, so the order must match the members of MacroFrameworkParams; reordering
    // them there could swap width, height and overlap without a compile error.
    return {ViewWidthParam, ViewHeightParam, OverlapSizeParam, ImageZoomParam};
}

void AnalysisWindow::setFrameworkParams(const MacroFrameworkParams& params)
{
    // The four values are only stored, with no range check and no refresh of the lists.
    ViewWidthParam = params.viewWidth;
    ViewHeightParam = params.viewHeight;
    OverlapSizeParam = params.overlapSize;
    ImageZoomParam = params.imageZoom;
}

// Index 1 is the "Outputs" button, optParameters1; index 0 would be "Inputs".
void AnalysisWindow::showOutputs() { optParameters_Click(1); }

} // namespace analysis
