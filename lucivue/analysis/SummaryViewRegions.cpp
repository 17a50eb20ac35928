// The summary view's region list: the result regions of the chosen macro first, then the input
// regions that have no result yet; the five numbered region buttons with the current region in
// the middle, the navigation buttons, and deleting one region or all of them.
#include "analysis/SummaryView.h"

#include <cstdint>
#include <unordered_set>

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include "annotations/CalcScoresBox.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "platform/ui/DialogService.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace analysis {

namespace {

using RegionPtr = SummaryView::RegionPtr;

// Positions are 1-based like the collection's own. Zero, a negative position, one past the count,
// a layer without a region collection and a failed Item call all give a null pointer, so callers
// test the result instead of checking the range first.
RegionPtr regionAt(const ::annotations::CAnnotation& layer, int32_t position)
{
    const com::Ptr<::annotations::CRegions> regions = layer.Regions();
    if (!regions || position < 1 || position > regions->Count())
        return {};
    const auto region = regions->Item(position);
    return region.succeeded() ? region.value : RegionPtr();
}

// A missing collection counts as zero, so loops from 1 to this count simply do not run.
int32_t regionCountOf(const ::annotations::CAnnotation& layer)
{
    const com::Ptr<::annotations::CRegions> regions = layer.Regions();
    return regions ? regions->Count() : 0;
}

// The current region's button: the middle one, except near the ends of the list.
int16_t buttonFor(int32_t current, int32_t count)
{
    // Buttons are numbered 0 to 4. With up to five regions the mapping is direct, so region 4 of 5
    // gets button 3; the first two regions of a longer list are treated the same way.
    if (count <= 5 || current <= 2)
        return int16_t(current - 1);
    // The last two regions take the last two buttons, which keeps the row full at the end of the
    // list. Of 10 regions, region 9 gets 4 - (10 - 9) = 3 and region 10 gets 4, while region 5
    // falls through to the middle button, 2.
    if (current >= count - 1)
        return int16_t(4 - (count - current));
    return 2;
}

} // namespace

// An entry outside 1 to regionCount() returns null and leaves layerOut untouched, so callers pass
// a pointer that starts out null. For a valid entry layerOut is filled even when the region itself
// cannot be fetched, so layer and region have to be tested separately.
SummaryView::RegionPtr SummaryView::regionOfEntry(int32_t entry, LayerPtr* layerOut) const
{
    if (entry < 1 || entry > regionCount())
        return {};
    const LayerPtr layer = layerAt(regionList[size_t(entry)].layer);
    if (layerOut)
        *layerOut = layer;
    return layer ? regionAt(*layer, regionList[size_t(entry)].region) : RegionPtr();
}

void SummaryView::BuildRegionList()
{
    // Slot 0 is a filler that makes the list 1-based: entry k is regionList[k], with no offset.
    regionList.assign(1, RegionEntry{});
    const LayerPtr result = MacroResultLayer();
    if (result && result->InputAnnotationId() != 0) {
        const int16_t layer = LayerIndexById(result->AnnotationId());
        for (int32_t i = 1; i <= regionCountOf(*result); ++i)
            regionList.push_back({i, layer});
    }
    AddUnanalysedRegions(result);
    // One past the end means that no entry is selected. The loop replaces it with the first entry
    // whose layer and region are both selected.
    currentRegion = regionCount() + 1;
    for (int32_t k = 1; k <= regionCount(); ++k) {
        LayerPtr layer;
        const RegionPtr region = regionOfEntry(k, &layer);
        if (layer && layer->Selected() != 0 && region && region->Selected() != 0) {
            currentRegion = k;
            break;
        }
    }
}

// If input regions 11 and 12 have results and 13 has none, the two results are entries 1 and 2,
// and region 13 becomes entry 3, stored with its position in the input layer. Nothing is added
// unless both layers exist.
void SummaryView::AddUnanalysedRegions(const LayerPtr& result)
{
    const LayerPtr input = MacroInputLayer();
    if (!result || !input)
        return;
    const int16_t layer = LayerIndexById(input->AnnotationId());
    // The input regions that have results, collected once: the list is rebuilt at every step
    // through the regions, and a layer may hold thousands of each.
    std::unordered_set<int32_t> analysedIds;
    // When both pointers refer to the same layer the set stays empty, so the regions of that layer
    // are listed as not yet analysed.
    if (input.get() != result.get()) {
        for (int32_t j = 1; j <= regionCountOf(*result); ++j)
            if (const RegionPtr done = regionAt(*result, j))
                analysedIds.insert(done->InputRegionId());
    }
    for (int32_t i = 1; i <= regionCountOf(*input); ++i) {
        const RegionPtr region = regionAt(*input, i);
        if (!region)
            continue;
        const bool analysed = analysedIds.count(region->RegionId()) != 0;
        if (!analysed)
            regionList.push_back({i, layer});
    }
}

// Works on the list as BuildRegionList left it and does not rebuild it. Besides setting
// currentRegion it can change the image's selection, because a selected input region that has a
// result causes that result to be selected.
void SummaryView::FindCurrentRegion()
{
    currentRegion = 1;
    const com::Ptr<::annotations::CAnnotations> layers = annotations();
    const LayerPtr selected = layers ? layers->SelectedAnnotation() : LayerPtr();
    if (!selected)
        return;
    const LayerPtr result = MacroResultLayer();
    for (int32_t i = 1; i <= regionCountOf(*selected); ++i) {
        const RegionPtr region = regionAt(*selected, i);
        if (!region || region->Selected() == 0)
            continue;
        int32_t position = i;
        int16_t layer = LayerIndexById(selected->AnnotationId());
        // An input region stands for its result, where there is one.
        if (selected->InputAnnotationId() == 0 && result) {
            // Position and layer are replaced together, since an entry is identified by the pair:
            // position 2 can occur in both the result layer and the input layer. The first result
            // found for the input region wins.
            for (int32_t j = 1; j <= regionCountOf(*result); ++j) {
                const RegionPtr done = regionAt(*result, j);
                if (done && done->InputRegionId() == region->RegionId()) {
                    result->Select();
                    done->Select();
                    position = j;
                    layer = LayerIndexById(result->AnnotationId());
                    break;
                }
            }
        }
        for (int32_t k = 1; k <= regionCount(); ++k) {
            if (regionList[size_t(k)].region == position && regionList[size_t(k)].layer == layer) {
                currentRegion = k;
                return;
            }
        }
    }
    currentRegion = regionCount() + 1;
}

// The index comes in by reference, and the navigation buttons pass currentRegion itself.
// BuildRegionList then rewrites the index too, from the image's selection, which is why GoToRegion
// has to select the region before this is called. btnRegion_Click passes a local variable, which
// keeps its value.
void SummaryView::SetRegion(int32_t& iRegionIdx)
{
    if (SwitchToDetailsIfNeeded())
        return;
    if (currentRegion <= 0)
        currentRegion = 1;
    const LayerPtr input = MacroInputLayer();
    for (QPushButton* button : btnRegion) {
        QFont font = button->font();
        font.setBold(false);
        button->setFont(font);
        button->setToolTip(QString());
        button->setStyleSheet(QString());
        // The Tag holds the entry number a button stands for. It is cleared here because an empty
        // Tag later disables the button and makes btnRegion_Click ignore it.
        button->setProperty("Tag", QString());
        button->setText(QString());
    }
    auto disableNavigation = [this] {
        for (QPushButton* b : {cmdPrev, cmdNext, cmdFirst, cmdLast, cmdDeleteRegion, cmdDeleteAllRegions})
            b->setEnabled(false);
    };
    const com::Ptr<::annotations::CAnnotations> layers = annotations();
    if (iRegionIdx < 0 || comboMacro->currentIndex() < 0 || !layers || !layers->SelectedAnnotation() || !input) {
        disableNavigation();
        return;
    }
    // The list is rebuilt from the image's selection before the index is used.
    BuildRegionList();
    const int32_t n = regionCount();
    if (n == 0) {
        for (QPushButton* button : btnRegion)
            button->setEnabled(false);
        disableNavigation();
        return;
    }
    // An index outside the list, such as the one-past-the-end value for no selection, falls back
    // to the last entry: 6 in a list of 5 becomes 5.
    const int32_t c = iRegionIdx >= 1 && iRegionIdx <= n ? iRegionIdx : n;
    // Set before the buttons are filled, because SetRegionButton compares against currentRegion to
    // highlight the current one.
    currentRegion = c;
    if (const RegionPtr region = regionOfEntry(c))
        region->Select();
    currentButton = buttonFor(c, n);
    SetRegionButton(currentButton, c);
    // Fills outwards from the current button until the row or the list ends. With entry 5 of 10 on
    // button 2, this loop puts 4 and 3 on buttons 1 and 0, and the next one puts 6 and 7 on
    // buttons 3 and 4.
    for (int b = currentButton - 1, k = c - 1; b >= 0 && k > 0; --b, --k)
        SetRegionButton(int16_t(b), k);
    for (int b = currentButton + 1, k = c + 1; b <= 4 && k <= n; ++b, ++k)
        SetRegionButton(int16_t(b), k);
    for (QPushButton* button : btnRegion)
        button->setEnabled(!button->property("Tag").toString().isEmpty());
    cmdDeleteRegion->setEnabled(true);
    cmdDeleteAllRegions->setEnabled(true);
    cmdNext->setEnabled(c < n);
    cmdLast->setEnabled(c < n);
    cmdPrev->setEnabled(c > 1);
    cmdFirst->setEnabled(c > 1);
    UpdateResultsGrid();
    tmrSetFocus.start();
}

void SummaryView::SetRegionButton(int16_t iButtonIdx, int32_t iRegionIdx)
{
    if (iButtonIdx < 0 || iButtonIdx > 4 || iRegionIdx < 1 || iRegionIdx > regionCount())
        return;
    // An entry whose layer is gone leaves the button without a Tag, so SetRegion disables it.
    if (!layerAt(regionList[size_t(iRegionIdx)].layer))
        return;
    QPushButton* button = btnRegion[iButtonIdx];
    button->setText(QString::number(iRegionIdx));
    button->setProperty("Tag", QString::number(iRegionIdx));
    button->setToolTip(QStringLiteral("Select this region"));
    if (iRegionIdx == currentRegion) {
        QFont font = button->font();
        font.setBold(true);
        button->setFont(font);
        // Back colour &H00E0BEA6&: red 166, green 190, blue 224.
        button->setStyleSheet(QStringLiteral("background-color: rgb(166, 190, 224);"));
    }
}

void SummaryView::tmrSetFocus_Timer()
{
    // Stopped first, so that each start in SetRegion leads to a single focus change.
    tmrSetFocus.stop();
    if (!isVisible())
        return;
    FindCurrentRegion();
    if (currentButton >= 0 && currentButton <= 4 && btnRegion[currentButton]->isEnabled())
        btnRegion[currentButton]->setFocus();
}

// Returns false when the entry has no layer, and the click handlers then leave the buttons as they
// are. A region that cannot be fetched does not fail the call; the layer is still selected.
bool SummaryView::GoToRegion(int32_t entry)
{
    LayerPtr layer;
    const RegionPtr region = regionOfEntry(entry, &layer);
    if (!layer)
        return false;
    if (layer->InputAnnotationId() != 0)
        SelectResultLayer();
    else
        SelectInputLayer();
    // The annotation window is given the region's position within its layer, not the list entry.
    // With two results listed first, entry 3 may be region 1 of the input layer.
    frame_.neighbours.annotations->MoveRegion(regionList[size_t(entry)].region);
    // The detailed window selects the region with its grid row; a window that has not shown
    // this layer yet has no such row, so the region is selected here as well.
    if (region && region->Selected() == 0)
        region->Select();
    return true;
}

void SummaryView::cmdNext_Click()
{
    // With nothing selected currentRegion is one past the end, so Next does nothing, while
    // Previous steps back onto the last entry: from 5 to 4 in a list of 4.
    if (currentRegion >= regionCount())
        return;
    ++currentRegion;
    if (GoToRegion(currentRegion))
        SetRegion(currentRegion);
}

void SummaryView::cmdPrev_Click()
{
    if (currentRegion < 2)
        return;
    --currentRegion;
    if (GoToRegion(currentRegion))
        SetRegion(currentRegion);
}

void SummaryView::cmdFirst_Click()
{
    currentRegion = 1;
    if (GoToRegion(currentRegion))
        SetRegion(currentRegion);
}

void SummaryView::cmdLast_Click()
{
    // An empty list gives 0 here; GoToRegion rejects it and SetRegion is not called.
    currentRegion = regionCount();
    if (GoToRegion(currentRegion))
        SetRegion(currentRegion);
}

void SummaryView::btnRegion_Click(int index)
{
    const QString tag = btnRegion[index]->property("Tag").toString();
    if (tag.isEmpty())
        return;
    int32_t entry = tag.toInt();
    if (GoToRegion(entry))
        SetRegion(entry);
}

void SummaryView::cmdDeleteRegion_Click()
{
    LayerPtr layer;
    const RegionPtr region = regionOfEntry(currentRegion, &layer);
    if (!layer || !region)
        return;
    // Type and rescore are read before the deletion, while the region is still in its layer. A
    // rescore needs a chosen macro and a region that came from an input region.
    const int16_t type = region->Type();
    const bool rescore = ChosenMacroId() > 0 && region->InputRegionId() > 0;
    DeleteRegionById(region->RegionId(), region->InputRegionId());
    // The button's caption doubles as the run state: the follow-up work is done only while it
    // offers to start a run. The same test after cmdRun_Click tells whether a run began.
    if (cmdRun->text() == QLatin1String("Run Analysis")) {
        if (regionCountOf(*layer) > 0) {
            // Ellipses, arrows and rulers carry no score.
            if (rescore && type != 2 && type != 3 && type != 4) {
                // The guarded pointer becomes null if the box closes and deletes itself during
                // cmdRun_Click, and deleting null further down is harmless.
                QPointer<annotationwindows::CalcScoresBox> box = new annotationwindows::CalcScoresBox(frame_.state, this);
                box->setAttribute(Qt::WA_DeleteOnClose);
                // Beside the view: 20 pixels beyond its right edge (left + width), 20 above its top.
                const QRect outer = frameGeometry();
                box->move(outer.x() + outer.width() + 20, outer.y() - 20);
                box->show();
                optRoa[1]->setChecked(true);
                cmdRun_Click();
                // A run that did not start never reports completion: the box would stay up and
                // hold back the view's refresh for good.
                if (cmdRun->text() == QLatin1String("Run Analysis"))
                    delete box.data();
            }
        } else {
            removeLayer(MacroInputLayer());
            removeLayer(MacroResultLayer());
            ShowMacroLayers(false);
            if (const com::Ptr<::annotations::CAnnotations> layers = annotations())
                layers->setDirty(1);
            frame_.neighbours.annotations->pressPut();
            ResetProgress();
        }
    }
    UpdateForm();
    frame_.neighbours.annotations->UpdateAnnotationWindow();
}

// Finds the layer by object identity, since positions shift as layers are removed, and returns
// right after the removal because the loop's index no longer fits. A null layer, or one already
// removed, is ignored.
void SummaryView::removeLayer(const LayerPtr& layer)
{
    const com::Ptr<::annotations::CAnnotations> layers = annotations();
    if (!layer || !layers)
        return;
    for (int32_t i = 1; i <= layers->Count(); ++i) {
        if (layerAt(i).get() == layer.get()) {
            layers->Remove(i);
            return;
        }
    }
}

void SummaryView::DeleteRegionById(int32_t regionId, int32_t inputRegionId)
{
    const com::Ptr<::annotations::CAnnotations> layers = annotations();
    imagewindow::ImageWindow* active = image();
    if (!layers || !active)
        return;
    // Selecting the input and result layers below changes the selected layer, so its position is
    // kept here and handed back to the annotation window at the end. Zero means that none was
    // selected.
    int32_t remembered = 0;
    for (int32_t i = 1; i <= layers->Count() && remembered == 0; ++i) {
        if (const LayerPtr layer = layerAt(i); layer && layer->Selected() != 0)
            remembered = i;
    }
    if (const LayerPtr input = SelectInputLayer()) {
        const com::Ptr<::annotations::CRegions> regions = input->Regions();
        for (int32_t i = 1; regions && i <= regions->Count(); ++i) {
            const RegionPtr region = regionAt(*input, i);
            if (!region || !(region->RegionId() == regionId || (inputRegionId != 0 && region->RegionId() == inputRegionId)))
                continue;
            regions->Remove(i);
            regions->setDirty(1);
            // A copy is passed on, so the loop index stays out of the handler's reach.
            int32_t removed = i;
            com::DispatchPtr none;
            active->Pindric1_RegionDeleted2(removed, none);
            frame_.neighbours.annotations->setPutEnabled(true);
            break;
        }
    }
    // Zero means the region being deleted refers to no input region, so the result layer is left
    // alone.
    if (inputRegionId != 0) {
        if (const LayerPtr result = SelectResultLayer()) {
            const com::Ptr<::annotations::CRegions> regions = result->Regions();
            // Several results can belong to one input region, so there is no early exit. Counting
            // down keeps the remaining positions valid: if 2 and 3 match, removing 3 first leaves
            // 2 where it was.
            for (int32_t i = regions ? regions->Count() : 0; i >= 1; --i) {
                const RegionPtr region = regionAt(*result, i);
                if (!region || region->InputRegionId() != inputRegionId)
                    continue;
                // The markup of the results goes with them.
                int16_t overlay = 0;
                active->Pindric1->CloseOverlayImage(overlay);
                regions->Remove(i);
                regions->setDirty(1);
                int32_t removed = i;
                com::DispatchPtr none;
                active->Pindric1_RegionDeleted2(removed, none);
            }
            result->setDirty(1);
        }
    }
    layers->setDirty(1);
    frame_.neighbours.annotations->selectLayerNode(remembered, false);
    // The list stores positions within layers, which the removals have shifted, so it must be
    // rebuilt before an entry is used again.
    BuildRegionList();
}

void SummaryView::cmdDeleteAllRegions_Click()
{
    if (frame_.dialogs().message(QStringLiteral("Are you sure you want to delete ALL of the regions in this layer?"),
                                 ui::MsgButtons::YesNoCancel, ui::MsgIcon::Exclamation) != ui::MsgResult::Yes)
        return;
    // Both layers are looked up before anything is selected or deleted, so the removals at the end
    // act on the layers the user was asked about.
    const LayerPtr input = MacroInputLayer();
    const LayerPtr result = MacroResultLayer();
    const LayerPtr selected = SelectInputLayer();
    if (!selected)
        return;
    // Counts down because DeleteRegionById removes regions from this same layer. regionAt gives
    // null for a position that no longer exists, and such a position is skipped.
    for (int32_t i = regionCountOf(*selected); i >= 1; --i) {
        if (const RegionPtr region = regionAt(*selected, i))
            DeleteRegionById(region->RegionId(), region->InputRegionId());
    }
    removeLayer(input);
    removeLayer(result);
    ShowMacroLayers(false);
    if (const com::Ptr<::annotations::CAnnotations> layers = annotations())
        layers->setDirty(1);
    ResetProgress();
    frame_.neighbours.annotations->pressPut();
    UpdateForm();
    frame_.neighbours.annotations->UpdateAnnotationWindow();
}

} // namespace analysis
