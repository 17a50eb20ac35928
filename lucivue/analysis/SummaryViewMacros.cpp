// The summary view's macros and server jobs: the macro list of the active image window, the
// macro's input and result layers (made on first use), the run and cancel of a server job, its
// progress and end, and the reminder while it runs.
#include "analysis/SummaryView.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "analysis/MacroLayers.h"
#include "annotations/CalcScoresBox.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/BalloonToolTip.h"
#include "shell/ShellServices.h"
#include "shell/ShellState.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Plot.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace analysis {

namespace {

const QString kDefaultSuffix = QStringLiteral(" (default)");
const QString kRun = QStringLiteral("Run Analysis");
const QString kCancel = QStringLiteral("Cancel Analysis");
constexpr int32_t kLoginRequired = 121;

void closeWaitBoxes(QWidget& owner)
{
    for (auto* box : owner.findChildren<annotationwindows::CalcScoresBox*>(QString(), Qt::FindDirectChildrenOnly))
        delete box;
}

} // namespace

QString SummaryView::StripDefaultSuffix(const QString& name)
{
    const qsizetype at = name.indexOf(kDefaultSuffix);
    return at < 0 ? name : name.left(at);
}

bool SummaryView::IsBuiltInMacro(const QString& name)
{
    return name == QLatin1String("Report Image") || name == QLatin1String("Annotation");
}

int32_t SummaryView::ChosenMacroId() const
{
    return comboMacro->currentIndex() < 0 ? 0 : comboMacro->currentData().toInt();
}

QString SummaryView::ChosenMacroName() const
{
    return comboMacro->currentIndex() < 0 ? QString() : StripDefaultSuffix(comboMacro->currentText());
}

QString SummaryView::MacroNameById(int32_t id) const
{
    for (int i = 0; i < comboMacro->count(); ++i) {
        const int32_t data = comboMacro->itemData(i).toInt();
        if (data == id || data == -id)
            return comboMacro->itemText(i);
    }
    return {};
}

int32_t SummaryView::MacroIdByName(const QString& name) const
{
    for (int i = 0; i < comboMacro->count(); ++i) {
        if (StripDefaultSuffix(comboMacro->itemText(i)) == name)
            return comboMacro->itemData(i).toInt();
    }
    return 0;
}

void SummaryView::chooseMacro(int index)
{
    comboMacro->setCurrentIndex(index);
    comboMacro_Click();
}

void SummaryView::comboMacro_Click()
{
    ShowMacroLayers(false);
}

void SummaryView::LoadMacros(bool bSelectDefault)
{
    imagewindow::ImageWindow* active = image();
    if (!active || !active->bInitialized)
        return;
    comboMacro->clear();
    const com::Ptr<::annotations::CAnnotations> layers = annotations();
    const LayerPtr selected = layers ? layers->SelectedAnnotation() : LayerPtr();
    const bool clinical = frame_.shellState().ToolbarMode == 1;
    if (clinical)
        bSelectDefault = true;
    int candidate = -1;
    int defaultPosition = -1;
    for (int16_t k = 0; k <= active->GetUboundMacros(); ++k) {
        const QString name = active->GetMacroName(k);
        if (!(IsBuiltInMacro(name) || !clinical || active->GetIsDefault(k)))
            continue;
        int32_t id = active->GetMacroId(k);
        comboMacro->addItem(name, id);
        const int position = comboMacro->count() - 1;
        if (selected && LayerBelongsToMacro(*selected, StripDefaultSuffix(name), id))
            candidate = position;
        if (active->GetIsDefault(k))
            defaultPosition = position;
    }
    const int choice = bSelectDefault ? (defaultPosition >= 0 ? defaultPosition : 0) : candidate;
    comboMacro->setCurrentIndex(-1);
    if (choice >= 0)
        chooseMacro(choice);
    UpdateForm();
}

void SummaryView::SelectMacroForLayer()
{
    if (comboMacro->count() == 0)
        LoadMacros(true);
    QString name;
    if (image()) {
        if (const LayerPtr layer = ResultLayerOfSelection()) {
            if (IsBuiltInMacro(layer->Name())) {
                if (layer->Name() == QLatin1String("Report Image") && !lastMacroName.isEmpty() &&
                    lastMacroName != QLatin1String("Report Image")) {
                    comboMacro->setCurrentIndex(lastMacroIndex);
                    ShowMacroLayers(false);
                    return;
                }
                name = layer->Name();
            } else {
                name = MacroNameById(layer->MacroId());
            }
        }
    }
    if (comboMacro->count() > 0) {
        int found = -1;
        for (int i = 0; i < comboMacro->count() && found < 0; ++i) {
            const QString text = comboMacro->itemText(i);
            if (text == name + kDefaultSuffix || text == name)
                found = i;
        }
        if (found < 0)
            found = comboMacro->findText(QStringLiteral("Annotation"), Qt::MatchExactly);
        comboMacro->setCurrentIndex(found);
        ShowMacroLayers(false);
    }
    UpdateForm();
}

void SummaryView::saveAnnotationsNow()
{
    if (imagewindow::ImageWindow* active = image()) {
        bool dontSaveTracks = frame_.options.DontSaveTracks;
        active->Pindric1->PutNavAnnotationXML(dontSaveTracks);
    }
}

void SummaryView::ShowMacroLayers(bool centerRegion)
{
    if (comboMacro->currentIndex() < 0 || !isVisible())
        return;
    imagewindow::ImageWindow* active = image();
    const com::Ptr<::annotations::CAnnotations> layers = annotations();
    if (!active || !layers)
        return;
    const QString name = ChosenMacroName();
    const int32_t macroId = ChosenMacroId();

    LayerPtr macroLayer;
    int32_t position = 0;
    int32_t selectedPosition = 0;
    for (int32_t i = layers->Count(); i >= 1; --i) {
        const LayerPtr layer = layerAt(i);
        if (!layer)
            continue;
        int32_t id = -1;
        if (LayerBelongsToMacro(*layer, name, id)) {
            macroLayer = layer;
            position = i;
        }
        if (layer->Selected() != 0)
            selectedPosition = i;
    }

    if (!macroLayer) {
        // The first use of the macro on this image: its input layer, and for a server macro its
        // read-only result layer; saved at once so both carry the server's ids.
        macroLayer = NewAnnotationLayer(frame_, *active);
        if (!macroLayer)
            return;
        macroLayer->setType(QStringLiteral("4"));
        macroLayer->setInputAnnotationId(0);
        if (name == QLatin1String("Report Image")) {
            macroLayer->setName(name);
            macroLayer->setType(QStringLiteral("8"));
        } else if (name == QLatin1String("Annotation")) {
            macroLayer->setName(name);
        }
        com::DispatchPtr added = macroLayer;
        active->Pindric1_AnnotationAdded(added);
        position = layers->Count();
        if (!IsBuiltInMacro(name)) {
            if (const LayerPtr result = layers->AddNew().value) {
                result->setInputAnnotationId(macroLayer->AnnotationId());
                result->setType(QStringLiteral("3"));
                result->setIncremental(active->GetIncremental(macroId) ? 1 : 0);
                result->setReadOnly(1);
                result->setName(name + QStringLiteral(" output"));
                result->setMacroName(name);
                result->setMacroId(MacroIdByName(name));
                com::DispatchPtr resultObject = result;
                active->Pindric1_AnnotationAdded(resultObject);
            }
        }
        macroLayer->Select();
        saveAnnotationsNow();
    }
    if (!layers->SelectedAnnotation())
        macroLayer->Select();
    if (const LayerPtr selected = layers->SelectedAnnotation();
        selected && macroLayer->InputAnnotationId() == selected->AnnotationId())
        position = selectedPosition;
    imagewindow::AnnotationWindowApi& details = *frame_.neighbours.annotations;
    if (details.layerNodeCount() < position)
        macroLayer->Select();
    else
        details.selectLayerNode(position, centerRegion);

    int32_t region = details.GetSelectedRegionIndex();
    SetRegion(region);
    cmdRun->setEnabled(true);
    resultCount = LoadResultNames(ChosenMacroId());
    lastMacroName = ChosenMacroName();
    lastMacroIndex = comboMacro->currentIndex();
    // Regions may be dragged only on the layers of the built-in entries.
    bool drag = IsBuiltInMacro(lastMacroName);
    active->Pindric1->setAllowDragRegion(drag);

    const int16_t progress = active->GetAnalysisProgress(macroId).value_or(0);
    progressMacro->setValue(std::clamp<int>(progress, 0, 100));
    lblPercent->setText(QString::number(progress) + u'%');
    if (active->fsi)
        active->fsi->SetProgress(progress);
    UpdateForm();

    if (const LayerPtr result = MacroResultLayer()) {
        active->HideAllPlots(result->AnnotationId());
        if (const com::Ptr<::annotations::CPlots> plots = result->Plots()) {
            for (int32_t i = 1; i <= plots->Count(); ++i) {
                const auto plot = plots->Item(i);
                if (plot.succeeded() && plot.value)
                    active->AddPlot(plot.value, result->AnnotationId(), true);
            }
        }
    }
}

void SummaryView::optRoaScreen_Click()
{
    cmdPreprocess->setChecked(false);
    updatePreprocessTip();
}

void SummaryView::chooseCurrentScreen()
{
    // Chosen by the window as by a click: tumour detection is on again for the next run.
    optRoa[0]->setChecked(true);
    optRoaScreen_Click();
}

void SummaryView::updatePreprocessTip()
{
    cmdPreprocess->setToolTip(
        cmdPreprocess->isChecked()
            ? QStringLiteral("Tumor detection is disabled, press this button to enable tumor detection")
            : QStringLiteral("Tumor detection is enabled, press this button to disable tumor detection"));
}

void SummaryView::cmdPreprocess_Click()
{
    // The focus leaves the toggle for the run button.
    const bool runEnabled = cmdRun->isEnabled();
    cmdRun->setEnabled(true);
    cmdRun->setFocus();
    cmdRun->setEnabled(runEnabled);
    updatePreprocessTip();
}

bool SummaryView::validRoaIn(const ::annotations::CAnnotation& layer) const
{
    const com::Ptr<::annotations::CRegions> regions = layer.Regions();
    for (int32_t i = 1; regions && i <= regions->Count(); ++i) {
        const auto region = regions->Item(i);
        if (region.succeeded() && region.value && (region.value->Type() == 0 || region.value->Type() == 1) &&
            region.value->NegativeROA() != 1)
            return true;
    }
    return false;
}

void SummaryView::cmdRun_Click()
{
    imagewindow::ImageWindow* active = image();
    if (cmdRun->text() != kRun) {
        cmdRun->setEnabled(false);
        HideTooltip();
        if (active) {
            QString input = QStringLiteral("<JobId>") + QString::number(jobId) + QStringLiteral("</JobId>");
            active->Pindric1->DoDBCall(QStringLiteral("CancelJob"), input);
        }
        return;
    }
    const com::Ptr<::annotations::CAnnotations> layers = annotations();
    if (comboMacro->currentIndex() < 0 || !active || !layers)
        return;
    SelectInputLayer();
    const LayerPtr input = layers->SelectedAnnotation();
    if (!input)
        return;
    const int32_t inputId = input->AnnotationId();
    const int32_t macroId = ChosenMacroId();
    const bool incremental = active->GetIncremental(macroId);

    if (optRoa[0]->isChecked()) {
        // The visible part of the slide becomes the region of analysis.
        if (const com::Ptr<::annotations::CRegions> regions = input->Regions()) {
            if (const RegionPtr region = regions->AddNew().value) {
                region->setType(1);
                layers->setDirty(1);
                region->Select();
                pindral::CPindric& control = *active->Pindric1;
                const int32_t x = control.viewX();
                const int32_t y = control.viewY();
                const int32_t w = control.ViewWidth();
                const int32_t h = control.ViewHeight();
                region->AddVertex(x, y);
                region->AddVertex(x + w, y);
                region->AddVertex(x + w, y + h);
                region->AddVertex(x, y + h);
                region->setZoom(active->GetMacroZoom(macroId));
                const bool preprocess = cmdPreprocess->isChecked();
                addingScreenRegion = true;
                com::DispatchPtr object = region;
                active->Pindric1_RegionAddedEx(object);
                addingScreenRegion = false;
                // The toggle is set back as by a click, so its tool tip follows it back too.
                cmdPreprocess->setChecked(preprocess);
                updatePreprocessTip();
            }
        }
    } else if (!validRoaIn(*input)) {
        frame_.dialogs().message(
            QStringLiteral("There were no valid regions of analysis in this annotation layer.  Action canceled."),
            ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
        return;
    }

    const LayerPtr oldResult = ResultLayerOfSelection();
    if (!incremental && oldResult && oldResult->InputAnnotationId() != 0) {
        // The run replaces the old results.
        const int position = frame_.FindLayer(oldResult->AnnotationId());
        if (position > 0)
            layers->Remove(position);
    }
    SelectResultLayer();
    active->RemoveAllPlots();
    if (inputId == 0)
        return;

    int32_t layerId = inputId;
    jobId = frame_.RemoteAnalyze(layerId, ChosenMacroName(), macroId, true, incremental, !cmdPreprocess->isChecked());
    if (jobId < 1) {
        if (active->Pindric1->ErrorCode() != kLoginRequired)
            frame_.dialogs().message(QStringLiteral(" Error submitting job"), ui::MsgButtons::Ok);
        jobRunning = false;
        jobId = 0;
        tmrAnalysisComplete.stop();
    } else {
        jobRunning = true;
        lblPercent->setText(QStringLiteral("0%"));
        cmdDeleteRegion->setEnabled(false);
        cmdDeleteAllRegions->setEnabled(false);
        tooltipShowing = false;
        tmrAnalysisComplete.start(reminderIntervalMs);
        cmdRun->setText(kCancel);
        jobMacroId = macroId;
    }
    progressMacro->setValue(0);
    if (active->fsi)
        active->fsi->SetProgress(0);
}

void SummaryView::SetProgress(int32_t progress)
{
    progressMacro->setValue(std::clamp<int32_t>(progress, 0, 100));
    lblPercent->setText(QString::number(progress) + u'%');
    imagewindow::ImageWindow* active = image();
    if (progress >= 100) {
        jobRunning = false;
        tmrAnalysisComplete.stop();
        HideTooltip();
        FindCurrentRegion();
        closeWaitBoxes(*this);
        SelectResultLayer();
        UpdateForm();
        chooseCurrentScreen(); // which also releases the tumour-detection toggle
        jobId = 0;
        cmdRun->setText(kRun);
        if (const LayerPtr result = MacroResultLayer(); result && active) {
            if (const com::Ptr<::annotations::CPlots> plots = result->Plots()) {
                for (int32_t i = 1; i <= plots->Count(); ++i) {
                    const auto plot = plots->Item(i);
                    if (plot.failed() || !plot.value)
                        continue;
                    active->ReplacePlot(plot.value, result->AnnotationId());
                    active->ShowPlot(plot.value->ID(), result->AnnotationId());
                    plot.value->setDirty(0);
                }
            }
        }
    }
    if (active)
        active->SetAnalysisProgress(progress, jobMacroId);
}

void SummaryView::JobCanceled()
{
    tmrAnalysisComplete.stop();
    HideTooltip();
    progressMacro->setValue(0);
    lblPercent->setText(QStringLiteral("0%"));
    jobRunning = false;
    closeWaitBoxes(*this);
    FindCurrentRegion();
    if (const LayerPtr result = MacroResultLayer())
        result->Select();
    SelectResultLayer();
    UpdateForm();
    chooseCurrentScreen();
    jobId = 0;
    cmdRun->setText(kRun);
}

void SummaryView::ResetProgress()
{
    progressMacro->setValue(0);
    lblPercent->setText(QStringLiteral("0%"));
    if (imagewindow::ImageWindow* active = image()) {
        active->SetAnalysisProgress(0, ChosenMacroId());
        if (active->fsi)
            active->fsi->SetProgress(0);
    }
}

void SummaryView::HideTooltip()
{
    if (balloon)
        balloon->Destroy();
    balloon.reset();
    tooltipShowing = false;
}

void SummaryView::tmrAnalysisComplete_Timer()
{
    if (tooltipShowing) {
        HideTooltip();
        tmrAnalysisComplete.setInterval(reminderIntervalMs);
        return;
    }
    balloon = std::make_unique<shell::cBalloonToolTip>();
    balloon->Style = 1;
    balloon->setIcon(1);
    balloon->setTitle(QStringLiteral("Analysis Job Still Running"));
    balloon->setTipText(QStringLiteral("The current image analysis job has not yet completed.\r\n"
                                       "Press Cancel Analysis if you do not want to continue waiting for it."));
    balloon->PopupOnDemand = true;
    balloon->CreateToolTip(this);
    const QPoint corner = cmdRun->mapTo(this, QPoint(cmdRun->width(), cmdRun->height()));
    balloon->Show(corner.x() + 5, corner.y() + 5);
    tooltipShowing = true;
    // The balloon stays ten seconds, then comes back after the first interval again.
    tmrAnalysisComplete.setInterval(reminderIntervalMs / 6);
}

} // namespace analysis
