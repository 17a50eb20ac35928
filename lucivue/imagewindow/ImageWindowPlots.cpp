// The plot windows of the image's annotation layers: one per (layer, plot) pair, shown and
// hidden as the user moves between layers and images, given new versions of their plots and
// closed with the image. Whether a plot's window should be open is kept in the plot itself
// (`Displayed`), so returning to a layer reopens exactly those windows.
#include "imagewindow/ImageWindow.h"

#include "annotations/PlotWindow.h"
#include "mainframe/MainFrame.h"
#include "viewport/annotations/Plot.h"

namespace imagewindow {

using annotationwindows::PlotWindow;

int ImageWindow::FindPlot(int32_t PlotId, int32_t AnnotationId) const
{
    for (size_t i = 1; i < plotEntries_.size(); ++i) {
        const PlotEntry& e = plotEntries_[i];
        if (e.window && e.plot && e.window->AnnotationId() == AnnotationId && e.plot->ID() == PlotId)
            return int(i);
    }
    return 0;
}

void ImageWindow::AddPlot(const com::Ptr<::annotations::CPlot>& plot, int32_t AnnotationId, bool show)
{
    if (!plot)
        return;
    if (FindPlot(plot->ID(), AnnotationId) > 0) {
        ReplacePlot(plot, AnnotationId, show);
        return;
    }
    // The layer's windows are numbered in the order their pairs were first added.
    int16_t n = 1;
    for (size_t i = 1; i < plotEntries_.size(); ++i) {
        const PlotEntry& e = plotEntries_[i];
        if (e.window && e.window->AnnotationId() == AnnotationId && e.window->index() >= n)
            n = int16_t(e.window->index() + 1);
    }
    plotEntries_.push_back({new PlotWindow(frame_, n, AnnotationId), plot});
    if (show)
        ShowPlotWindow(int(plotEntries_.size() - 1));
}

void ImageWindow::ReplacePlot(const com::Ptr<::annotations::CPlot>& plot, int32_t AnnotationId, bool show)
{
    if (AnnotationId == 0 || !plot)
        return;
    const int i = FindPlot(plot->ID(), AnnotationId);
    if (i == 0) {
        AddPlot(plot, AnnotationId, show);
        return;
    }
    PlotEntry& entry = plotEntries_[size_t(i)];
    const int32_t displayed = entry.plot->Displayed();
    entry.plot = plot;
    const int16_t index = entry.window->index();
    // Unloading keeps the window's place and, through HidePlot, clears the new plot's flag.
    entry.window->Unload();
    plot->setDisplayed(displayed);
    entry.window->setIndex(index);
    entry.window->setAnnotationId(AnnotationId);
    entry.window->Reload();
    if (plot->Displayed() != 0 || show)
        ShowPlotWindow(i);
}

void ImageWindow::ShowPlotWindow(int i)
{
    if (i <= 0 || size_t(i) >= plotEntries_.size())
        return;
    PlotEntry& entry = plotEntries_[size_t(i)];
    if (!entry.window || !entry.plot)
        return;
    // A window that drew grouped bars starts again from a fresh chart.
    if (entry.window->GroupPlot())
        RecreatePlotWindow(entry);
    if (!entry.window->SetPlot(entry.plot, true))
        return;
    entry.plot->setDisplayed(1);
    entry.window->show();
}

void ImageWindow::RecreatePlotWindow(PlotEntry& entry)
{
    PlotWindow* old = entry.window;
    if (!old || !entry.plot)
        return;
    const QRect place = old->geometry();
    const int32_t displayed = entry.plot->Displayed();
    const int16_t index = old->index();
    const int32_t annotationId = old->AnnotationId();
    old->Unload();
    delete old;
    auto* fresh = new PlotWindow(frame_, index, annotationId);
    fresh->setGeometry(place);
    entry.window = fresh;
    entry.plot->setDisplayed(displayed);
}

void ImageWindow::ShowPlot(int32_t PlotId, int32_t AnnotationId, bool DirtyPlot)
{
    const int i = FindPlot(PlotId, AnnotationId);
    if (i == 0)
        return;
    ShowPlotWindow(i);
    PlotEntry& entry = plotEntries_[size_t(i)];
    if (entry.plot)
        entry.plot->setDirty(DirtyPlot ? 1 : 0);
    frame_.neighbours.annotations->setPutEnabled(true);
}

void ImageWindow::HidePlot(int32_t PlotId, int32_t AnnotationId)
{
    const int i = FindPlot(PlotId, AnnotationId);
    if (i == 0)
        return;
    PlotEntry& entry = plotEntries_[size_t(i)];
    entry.plot->setDisplayed(0);
    entry.window->hide();
}

void ImageWindow::ShowAllDisplayedPlots(int32_t AnnotationId)
{
    if (frame_.state.bTuningInProgress)
        return;
    HideAllPlots(AnnotationId);
    for (size_t i = 1; i < plotEntries_.size(); ++i) {
        PlotEntry& entry = plotEntries_[i];
        if (!entry.window || !entry.plot || entry.window->AnnotationId() != AnnotationId ||
            entry.plot->Displayed() == 0)
            continue;
        if (entry.window->GroupPlot()) {
            RecreatePlotWindow(entry);
            entry.plot->setDisplayed(1);
        }
        (void)entry.window->SetPlot(entry.plot, true);
        entry.window->show();
    }
}

void ImageWindow::HideAllPlots(int32_t AnnotationId)
{
    if (frame_.state.bTuningInProgress)
        return;
    for (size_t i = 1; i < plotEntries_.size(); ++i) {
        PlotEntry& entry = plotEntries_[i];
        if (entry.window && entry.window->AnnotationId() != AnnotationId)
            entry.window->hide();
    }
}

void ImageWindow::RemoveAllPlots()
{
    // Each window is unloaded while the list still holds it: its unload finds its entry through
    // HidePlot and marks the plot not displayed.
    for (size_t i = 1; i < plotEntries_.size(); ++i) {
        if (PlotWindow* w = plotEntries_[i].window) {
            w->Unload();
            plotEntries_[i].window = nullptr;
            delete w;
        }
        plotEntries_[i].plot = nullptr;
    }
    plotEntries_.clear();
    plotEntries_.resize(1);
}

} // namespace imagewindow
