// The running half of the analysis window: Run and Cancel, the regions of analysis handed to
// the algorithm, the result layer, and the algorithm's events turned into annotation data, the
// markup overlay and the status bar; and the progress of jobs that run on the image server.
#include "analysis/AnalysisWindow.h"

#include <cmath>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QRegularExpression>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/ShellState.h"
#include "shell/WindowsHelpers.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/AttributeHeader.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Plot.h"
#include "viewport/annotations/PlotAxis.h"
#include "viewport/annotations/PlotAxisData.h"
#include "viewport/annotations/PlotDataSeries.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "zeltobjects/objects/ZeltCatalogue.h"

namespace analysis {

namespace {

namespace A = zelt::algorithm;
namespace R = zelt::result;
using ::annotations::CAnnotation;
using ::annotations::CAnnotations;
using ::annotations::CRegion;

QString programTitle() { return QString::fromUtf16(ui::kProgramTitle); }

// A value that CLng cannot convert, such as one too large for 32 bits, becomes pixel 0 instead of
// stopping the run or the drawing of a result.
int32_t roundToPixel(double v)
{
    const vb::Result<int32_t> r = vb::CLng(v);
    return r.succeeded() ? r.value : 0;
}

// Column k of a two-dimensional result table (rows = first index).
QVariant cell(const QVariantList& table, int row, int column)
{
    // A missing row or column gives an invalid QVariant, which reads as an empty string or 0. That
    // lets OnResultEvent read a colour row the table may not have: 0 then means no colour was
    // given.
    if (row >= table.size())
        return {};
    const QVariantList values = table[row].toList();
    return column < values.size() ? values[column] : QVariant();
}

// The width is taken from the first row alone; cell() covers later rows that are shorter.
int columns(const QVariantList& table) { return table.isEmpty() ? 0 : int(table[0].toList().size()); }

} // namespace

QString MarkupFileName(const QString& folder, const QString& title, const QDateTime& when)
{
    // The title comes from the plug-in: it becomes one plain file-name component.
    QString name = title;
    // Separators inside the title would otherwise add folders to the path. With folder "/out//"
    // and title "A/B" the result is "/out/A_B (yyyyMMdd_HHmmss).kvd", with the time filled in.
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (name == QStringLiteral(".") || name == QStringLiteral(".."))
        name = QStringLiteral("_");
    QString base = folder;
    // Trailing slashes go so that just one separator stands before the name; the size test stops
    // at a lone "/" so the base is not cut down to nothing.
    while (base.endsWith(QLatin1Char('/')) && base.size() > 1)
        base.chop(1);
    return base + QLatin1Char('/') + name + QStringLiteral(" (") + when.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
           QStringLiteral(").kvd");
}

// Turns text such as "(1,10) (2,20)" into one vector per point. Blanks after ")" are dropped, the
// split at ")(" leaves "(1,10" and "2,20)", and stripping the brackets gives {1,10} and {2,20}.
// Every vector has exactly `dimensions` entries, which AddResultPlots relies on when it indexes
// them.
std::vector<std::vector<double>> ParseSeriesData(const QString& data, int dimensions)
{
    std::vector<std::vector<double>> points;
    // All blanks after a ")" in one pass: removing one at a time is quadratic in a long run.
    static const QRegularExpression blanksAfterClose(QStringLiteral("\\) +"));
    QString text = data;
    text.replace(blanksAfterClose, QStringLiteral(")"));
    // Counting at least one value per point keeps the limit working when dimensions is 0 or
    // negative, and 64 bits keep the product below from overflowing.
    const int64_t perPoint = std::max<int64_t>(dimensions, 1);
    for (QString point : text.split(QStringLiteral(")("))) {
        // The test comes before the point is added, so the total stays within kMaxSeriesValues;
        // the rest of the data is dropped and the points read so far are kept.
        if (int64_t(points.size() + 1) * perPoint > kMaxSeriesValues)
            break;
        point.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
        const QStringList numbers = point.split(QLatin1Char(','));
        std::vector<double> values(size_t(std::max(dimensions, 0)), 0.0);
        // Numbers beyond the dimension count are ignored: "(1,2,3)" with two dimensions gives
        // {1,2}.
        for (int k = 0; k < dimensions && k < numbers.size(); ++k)
            values[size_t(k)] = vb::Val(numbers[k].trimmed());
        points.push_back(std::move(values));
    }
    return points;
}

// Positions count from 1, so 0 is free to mean that no header has this ID; callers must test for
// it before calling Item(). With duplicate IDs the first header wins.
int16_t FindHeaderIndex(const ::annotations::CAttributeHeaders& headers, const QString& id)
{
    for (int32_t i = 1; i <= headers.Count(); ++i) {
        const auto header = headers.Item(i);
        if (header.succeeded() && header.value && header.value->ID() == id)
            return int16_t(i);
    }
    return 0;
}

// ---- Progress of the status bar

void AnalysisWindow::ShowStatusBarPercent(int percent)
{
    // QProgressBar ignores a value outside its range, so without the clamp a value past the
    // maximum would leave the bar at its old position instead of full.
    ProgressBar1->setValue(std::clamp(percent, ProgressBar1->minimum(), ProgressBar1->maximum()));
}

void AnalysisWindow::setBusyCursor(bool busy)
{
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. The flag lets
    // the cancel, progress and result paths all ask for the same state without unbalancing that
    // stack.
    if (busy == busyCursor_)
        return;
    busyCursor_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void AnalysisWindow::clearRoas()
{
    if (!algorithm_)
        return;
    // Removes the first ROA until the count is 0, as the rest move up each time. A failed removal
    // must leave the loop, because the count would then never fall.
    while (algorithm_->object().value(A::kRoaCount).toInt() > 0) {
        if (com::FAILED(algorithm_->object().call(A::kRemoveRoa, {1}).hr))
            break;
    }
}

// ---- Run and Cancel

void AnalysisWindow::cmdAnalyzeCancel_Click()
{
    // One button both starts and cancels, and the algorithm's state decides which. A start first
    // sets the parameters, then collects the ROAs, then creates the result layer and starts the
    // algorithm last, since its events write into that layer.
    imagewindow::ImageWindow* image = activeImage();
    if (!image || !image->Pindric1) {
        frame_.dialogs().message(QStringLiteral("There is currently no image selected."), ui::MsgButtons::Ok,
                                 ui::MsgIcon::Exclamation, programTitle());
        return;
    }
    if (!algorithm_)
        return;
    cmdTune->setEnabled(false);
    pindral::CPindric& nav = *image->Pindric1;
    const com::Ptr<CAnnotations> anns = nav.annotations();

    // Cancel.
    if (algorithm_->state() == 1) {
        // Set before abort() so that a closing 100% event, even one raised during the abort, is
        // taken by OnProgressEvent as the end of a cancelled run and not as a completed one.
        runCancelled_ = true;
        algorithm_->abort();
        // Passing false drops the layer even if regions have already arrived; a partial result is
        // not kept.
        removeResultLayer(false);
        setBusyCursor(false);
        cmdAnalyzeCancel->setText(QStringLiteral("Run"));
        setStatusText(QStringLiteral("Analysis Canceled"));
        return;
    }

    // Shared exit for errors: ROAs already handed over are withdrawn and an empty result layer
    // goes. Early in the method ResultAnnotation can still be the layer of an earlier run, and one
    // that holds regions stays.
    auto failed = [this](const QString& description) {
        clearRoas();
        removeResultLayer(true);
        frame_.dialogs().message(QStringLiteral("An error occured while running the algorithm.  ") + description,
                                 ui::MsgButtons::Ok, ui::MsgIcon::Critical, programTitle());
    };

    // 4.-5. Credentials and image.
    QString imageName = nav.ImagePath();
    // The control answers the port as a signed 16-bit number: ports above 32767 come back negative.
    if (!nav.QuenmarName().isEmpty())
        imageName = QStringLiteral("//") + nav.QuenmarName() + QLatin1Char(':') +
                    QString::number(uint16_t(nav.QuenmarPort())) + imageName;
    const shell::ShellState& session = frame_.shellState();
    // The lookup needs the finished name, including the server prefix added above, because the
    // token is chosen by location.
    const QString token = session.SessionAuthToken.forLocation(imageName);
    algorithm_->put(A::kUserId, session.SessionUserId);
    // The condition groups as (password present or token empty), so the token is sent just when
    // there is no password and a token exists.
    algorithm_->put(A::kPassword,
                    !session.SessionPassword.isEmpty() || token.isEmpty() ? session.SessionPassword : token);
    if (const com::HResult hr = algorithm_->put(A::kImageName, imageName); com::FAILED(hr)) {
        failed(com::errorText());
        return;
    }
    // 6.-8.
    SetAlgorithmParams();
    const int32_t markup = chkMarkupImage->isChecked() ? 1 : 0;
    algorithm_->put(A::kReturnOutputImage, markup);
    algorithm_->put(A::kSaveOutput, markup);
    const ZeltObject title = algorithm_->TitleInfo();
    const QString folder = frame_.options.MarkupImagePath;
    algorithm_->put(A::kMarkupImagePath, MarkupFileName(folder, title.value(zelt::info::kTitle).toString(),
                                                        QDateTime::currentDateTime()));
    // 9.
    shell::CreateFolderPath(folder);
    // The folder is required even when no markup was asked for. Nothing has been added to the
    // algorithm or the image yet, so a plain return is enough here.
    if (folder.isEmpty() || !QDir(folder).exists()) {
        frame_.dialogs().message(QStringLiteral("Create folder '") + folder + QStringLiteral("' failed."),
                                 ui::MsgButtons::Ok, ui::MsgIcon::Critical);
        return;
    }
    // 10. No earlier markup stays over the image.
    if (markup) {
        int16_t overlay = 0;
        nav.setOverlayVisible(overlay, false);
        nav.CloseOverlayImage(overlay);
    }
    // 11. Regions of analysis; leftovers of a run that never started do not join this one.
    clearRoas();
    com::Ptr<CAnnotation> inputLayer;
    // Builds one polygon ROA from the corners in the order given and reports whether the algorithm
    // supplied an object; the caller turns false into the error path.
    auto addCorners = [this](const std::vector<std::pair<int32_t, int32_t>>& corners) {
        const ZeltObject roa = algorithm_->AddNewRoa();
        roa.call(zelt::roa::kClearAllPoints);
        for (auto [x, y] : corners)
            roa.call(zelt::roa::kAddPoint, {x, y});
        return bool(roa);
    };
    if (optRoaScreen->isChecked()) {
        const int32_t vx = nav.viewX(), vy = nav.viewY(), vw = nav.ViewWidth(), vh = nav.ViewHeight();
        std::vector<std::pair<int32_t, int32_t>> corners;
        // Each corner is converted on its own, going round the view, so the ROA keeps its true
        // outline even if the transform turns the image. A bounding box would take in area outside
        // the screen.
        for (auto [cx, cy] : {std::pair{vx, vy}, {vx + vw, vy}, {vx + vw, vy + vh}, {vx, vy + vh}}) {
            double x = cx, y = cy;
            nav.UnTransformPoint(x, y);
            corners.emplace_back(roundToPixel(x), roundToPixel(y));
        }
        if (!addCorners(corners)) {
            failed(com::errorText());
            return;
        }
    } else if (optRoaImage->isChecked()) {
        const int32_t w = nav.ImageWidth(), h = nav.ImageHeight();
        if (!addCorners({{0, 0}, {w, 0}, {w, h}, {0, h}})) {
            failed(com::errorText());
            return;
        }
    } else {
        // inputLayer is set in this mode alone; for screen and whole-image runs it stays null and
        // the result layer gets no input annotation ID.
        inputLayer = anns ? anns->SelectedAnnotation() : nullptr;
        if (!inputLayer) {
            frame_.dialogs().message(QStringLiteral("There is currently no annotation layer selected."),
                                     ui::MsgButtons::Ok, ui::MsgIcon::Exclamation, programTitle());
            return;
        }
        // addLayerRoas shows its own messages, so no second one is raised here.
        if (!addLayerRoas(*inputLayer))
            return;
    }
    // These flags let OnResultEvent accept results. They are set before start(), because the first
    // result can arrive as soon as the algorithm runs.
    bExpectSummary = true;
    bExpectRegions = true;

    // 12. The result layer.
    const com::Ptr<CAnnotation> layer = anns ? anns->AddNew().value : nullptr;
    if (!layer) {
        failed(QStringLiteral("The result layer could not be created."));
        return;
    }
    // OnResultEvent and OnMarkupReady write to whatever layer this member holds, so it must point
    // to the new layer before start().
    ResultAnnotation = layer;
    com::DispatchPtr added = layer;
    image->Pindric1_AnnotationAdded(added);
    layer->setNewLayer(1);
    layer->setReadOnly(1);
    layer->setType(QStringLiteral("3"));
    if (inputLayer)
        layer->setInputAnnotationId(inputLayer->AnnotationId());
    // Cycles through five line colours: with 1 layer the index is 0, with 5 it is 4, with 6 it is
    // 0 again. Adding 5 and taking the remainder again keeps the index from going negative: a
    // count of 0 gives -1, then 4.
    const int32_t colour = int32_t(((anns->Count() - 1) % 5 + 5) % 5);
    layer->setLineColor(frame_.options.AnnotationLineColor[size_t(colour)]);
    layer->Select();
    imagewindow::AnnotationWindowApi& annotationWindow = *frame_.neighbours.annotations;
    annotationWindow.UpdateLayers();
    annotationWindow.UpdateAnnotationAttributesGrid();
    annotationWindow.UpdateRegionsGrid(true);
    // 13.
    if (nav.IsFused())
        frame_.neighbours.adjust->SendSaveViewSet();
    // 14.-15.
    algorithm_->put(A::kUseThread, -1);
    // A flag left over from a cancelled run would make OnProgressEvent treat the 100% of this run
    // as a cancellation.
    runCancelled_ = false;
    if (const com::HResult hr = algorithm_->start(); com::FAILED(hr)) {
        failed(com::errorText());
        return;
    }
    // The button and cursor change only once start() has succeeded, so the error path above has no
    // busy state to undo.
    cmdAnalyzeCancel->setText(QStringLiteral("Cancel"));
    ShowStatusBarPercent(0);
    setStatusText(QStringLiteral("Analyzing 0%"));
    setBusyCursor(true);
}

void AnalysisWindow::removeResultLayer(bool onlyWhenEmpty)
{
    // No layer means nothing to remove, so the failure and cancel paths can call this whether or
    // not a run got as far as creating one.
    if (!ResultAnnotation)
        return;
    // A layer without a region collection counts as empty too.
    if (onlyWhenEmpty) {
        const com::Ptr<::annotations::CRegions> regions = ResultAnnotation->Regions();
        if (regions && regions->Count() > 0)
            return;
    }
    // The run's image may no longer be the active one.
    for (imagewindow::ImageWindow* image : frame_.loadedImageWindows()) {
        const com::Ptr<CAnnotations> anns = image->Pindric1 ? image->Pindric1->annotations() : nullptr;
        for (int32_t i = 1; anns && i <= anns->Count(); ++i) {
            // The layer is found by object identity, because its position may have shifted as
            // other layers were added or removed.
            if (anns->Item(i).value.get() != ResultAnnotation.get())
                continue;
            anns->Remove(i);
            // Cleared so that late results of the run find no layer and are dropped by the event
            // handlers.
            ResultAnnotation = nullptr;
            frame_.neighbours.annotations->UpdateAnnotationWindow();
            return;
        }
    }
}

bool AnalysisWindow::addLayerRoas(CAnnotation& layer)
{
    imagewindow::ImageWindow* image = activeImage();
    const com::Ptr<::annotations::CRegions> regions = layer.Regions();
    // Works in two passes over the layer: the first sorts out unusable regions and asks the user,
    // the second adds ROAs. A refusal in the first pass therefore leaves the algorithm untouched.
    if (!regions || !image)
        return false;
    auto supported = [](const CRegion& r) { return r.Type() == 0 || r.Type() == 1; };
    bool anySupported = false;
    bool anyOther = false;
    // Runs from the end because Remove(i) shifts the later regions down: going forward, removing
    // region 2 of 3 would move region 3 to place 2 and the loop would skip it.
    for (int32_t i = regions->Count(); i >= 1; --i) {
        const com::Ptr<CRegion> region = regions->Item(i).value;
        if (!region)
            continue;
        if (!supported(*region)) {
            anyOther = true;
            continue;
        }
        anySupported = true;
        // A region with Left 40 and Right 40 encloses no area. It is deleted from the user's own
        // layer, not just left out of the run, and the image window is told so that it can follow.
        if (region->Right() == region->Left() || region->Bottom() == region->Top()) {
            regions->Remove(i);
            int32_t index = i;
            com::DispatchPtr none;
            image->Pindric1_RegionDeleted2(index, none);
        }
    }
    if (!anySupported) {
        frame_.dialogs().message(
            QStringLiteral("There were no valid regions of analysis in this annotation layer. Ellipse, Arrow and Ruler "
                           "region types are not supported as ROAs.  Action cancelled."),
            ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
        return false;
    }
    // The question comes up only for a mixed layer; OK goes on with the supported regions and
    // Cancel stops before any ROA exists.
    if (anyOther &&
        frame_.dialogs().message(QStringLiteral("Ellipse, Arrow and Ruler region types are not supported as ROAs.  "
                                                "These regions will be ignored."),
                                 ui::MsgButtons::OkCancel, ui::MsgIcon::Exclamation,
                                 programTitle()) == ui::MsgResult::Cancel)
        return false;
    const com::Ptr<::annotations::CAttributeHeaders> headers = regions->AttributeHeaders();
    for (int32_t i = 1; i <= regions->Count(); ++i) {
        const com::Ptr<CRegion> region = regions->Item(i).value;
        if (!region || !supported(*region))
            continue;
        const ZeltObject roa = algorithm_->AddNewRoa();
        if (!roa) {
            // Withdraws the ROAs of the regions already handled, so that no half-filled set stays
            // in the algorithm.
            clearRoas();
            frame_.dialogs().message(QStringLiteral("An error occured while running the algorithm.  ") +
                                         com::errorText(),
                                     ui::MsgButtons::Ok, ui::MsgIcon::Critical, programTitle());
            return false;
        }
        if (region->NegativeROA() == 1)
            roa.put(zelt::roa::kNegative, 1);
        // Vertices are sent in untransformed coordinates and cut toward zero, not rounded as in
        // roundToPixel: 12.9 becomes 12.
        for (int32_t v = 1; v <= region->VertexCount(); ++v)
            roa.call(zelt::roa::kAddPoint, {int32_t(std::trunc(region->VertexXDblUntransformed(v))),
                                            int32_t(std::trunc(region->VertexYDblUntransformed(v)))});
        // The algorithm hands this ID back with its results: OnResultEvent stores it on the output
        // region, and OnMarkupReady uses it to find the region a markup image belongs to.
        roa.put(zelt::roa::kRegionId, region->RegionId());
        if (const com::Ptr<::annotations::CAttributes> attributes = region->Attributes(); attributes && headers) {
            for (const com::Ptr<::annotations::CAttribute>& attribute : attributes->attributes()) {
                // A region's attribute carries just the header's ID, while the ROA takes the name,
                // so the header is looked up first. An attribute without a matching header is
                // skipped.
                const int16_t at = FindHeaderIndex(*headers, attribute->ID());
                if (at > 0)
                    roa.call(zelt::roa::kAddAttribute2,
                             {headers->Item(at).value->Name(), attribute->Value(), attribute->DisplayColor()});
            }
        }
    }
    // Attributes of the layer itself go to the summary, passed by their ID without a header
    // lookup.
    if (const com::Ptr<::annotations::CAttributes> attributes = layer.Attributes()) {
        for (const com::Ptr<::annotations::CAttribute>& attribute : attributes->attributes())
            algorithm_->AddSummaryAttribute2(attribute->ID(), attribute->Value(), attribute->DisplayColor());
    }
    return true;
}

// ---- The algorithm's events

void AnalysisWindow::OnProgressEvent(const ZeltObject& progress)
{
    if (!progress)
        return;
    namespace G = zelt::progress;
    // Any status other than 0 is a failure and is handled before the percentage is read. Regions
    // that had already arrived keep their layer.
    if (progress.value(G::kStatus).toInt() != 0) {
        // A failed run found nothing: its layer is no result and is not saved with the slide.
        removeResultLayer(true);
        setStatusText(QStringLiteral("Analysis Failed"));
        ShowStatusBarPercent(0);
        cmdAnalyzeCancel->setText(QStringLiteral("Run"));
        setBusyCursor(false);
        frame_.dialogs().message(progress.value(G::kStatusDescription).toString(), ui::MsgButtons::Ok,
                                 ui::MsgIcon::Critical);
        return;
    }
    const int32_t percent = progress.value(G::kPercentComplete).toInt();
    if (percent >= 100 && runCancelled_) {
        // The end of a cancelled run: what it found so far is no result.
        runCancelled_ = false;
        setStatusText(QStringLiteral("Analysis Canceled"));
        ShowStatusBarPercent(0);
        cmdAnalyzeCancel->setText(QStringLiteral("Run"));
        setBusyCursor(false);
        return;
    }
    // The format multiplies by 100 itself, hence the division: 37 becomes 0.37 and is shown as
    // "37%".
    setStatusText(QStringLiteral("Analyzing ") + vb::FormatNumber(percent / 100.0, u"#0%"));
    ShowStatusBarPercent(std::min(percent, 100));
    if (percent < 100)
        return;
    // Reached at 100% of a run that was not cancelled. The busy cursor is not touched here;
    // OnResultEvent releases it when the summary result comes in.
    setStatusText(QStringLiteral("Analysis Complete"));
    cmdAnalyzeCancel->setText(QStringLiteral("Run"));
    cmdTune->setEnabled(true);
    imagewindow::Neighbours& n = frame_.neighbours;
    if (!n.summary->isVisible()) {
        if (imagewindow::ImageWindow* image = activeImage())
            image->HideAllPlots();
    }
    // Catches up with the regions whose grid update OnResultEvent left out.
    n.annotations->UpdateRegionsGrid(true);
    frame_.state.bTuningInProgress = false;
}

// Takes one result at a time: type 1 is the summary and fills the layer's attributes, type 0 is a
// single region and adds it to the layer. Plots follow either kind, and a conference leader then
// passes the annotations on.
void AnalysisWindow::OnResultEvent(const ZeltObject& result)
{
    imagewindow::ImageWindow* image = activeImage();
    if (!image || !image->Pindric1 || !result)
        return;
    imagewindow::AnnotationWindowApi& annotationWindow = *frame_.neighbours.annotations;
    const int32_t type = result.value(R::kResultTypeEx).toInt();
    if (type == 1) {
        // Tuning wants the summary as well, even when no full run has set bExpectSummary; regions
        // below depend on bExpectRegions alone.
        if ((bExpectSummary || bTuneMode) && ResultAnnotation) {
            const QVariantList metrics = result.value(R::kGetMetrics).toList();
            if (const com::Ptr<::annotations::CAttributes> attributes = ResultAnnotation->Attributes()) {
                // Each column is one metric: row 0 holds its name, row 1 its value and row 2 its
                // colour. A colour of 0, or a missing colour row, leaves the attribute's own
                // colour in place.
                for (int k = 0; k < columns(metrics); ++k) {
                    const com::Ptr<::annotations::CAttribute> added =
                        attributes->AddNew(cell(metrics, 0, k).toString(), cell(metrics, 1, k).toString()).value;
                    const int32_t colour = cell(metrics, 2, k).toInt();
                    if (added && colour != 0)
                        added->setDisplayColor(colour);
                }
            }
            if (result.value(R::kGetPlotCount).toInt() > 0)
                AddResultPlots(result, ResultAnnotation.get(), nullptr);
            annotationWindow.UpdateLayers();
            annotationWindow.UpdateAnnotationAttributesGrid();
        }
        setBusyCursor(false);
    } else if (type == 0) {
        if (bExpectRegions && ResultAnnotation) {
            const com::Ptr<::annotations::CRegions> regions = ResultAnnotation->Regions();
            const com::Ptr<CRegion> region = regions ? regions->AddNew().value : nullptr;
            if (region) {
                const QVariantList points = result.value(R::kGetPoints).toList();
                // Row 0 holds x and row 1 holds y. TransformPoint undoes the conversion made when
                // the ROAs were sent, so the vertices fit the image as it is now displayed.
                for (int k = 0; k < columns(points); ++k) {
                    double x = cell(points, 0, k).toDouble();
                    double y = cell(points, 1, k).toDouble();
                    image->Pindric1->TransformPoint(x, y);
                    region->AddVertex(roundToPixel(x), roundToPixel(y));
                }
                region->setInputRegionId(result.value(R::kInputRegionId).toInt());
                if (isTrue(result.value(R::kIsNegativeRegion)))
                    region->setNegativeROA(1);
                const QVariantList metrics = result.value(R::kGetMetrics).toList();
                const com::Ptr<::annotations::CAttributeHeaders> headers = regions->AttributeHeaders();
                for (int k = 0; k < columns(metrics) && headers; ++k) {
                    const QString name = cell(metrics, 0, k).toString();
                    int32_t id = 0;
                    bool found = false;
                    // Headers are shared by all regions of the layer. A metric name seen with an
                    // earlier region reuses that header's ID, and only a new name adds a header,
                    // so repeated metrics do not pile up duplicates.
                    for (int32_t h = 1; h <= headers->Count() && !found; ++h) {
                        const auto header = headers->Item(h).value;
                        if (header && header->Name() == name) {
                            id = header->ID().toInt();
                            found = true;
                        }
                    }
                    if (!found)
                        headers->AddNew2(name, id);
                    // The attribute stores the header ID as text, the same form FindHeaderIndex
                    // compares if this layer later serves as input.
                    const com::Ptr<::annotations::CAttribute> added =
                        region->Attributes()->AddNew(QString::number(id), cell(metrics, 1, k).toString()).value;
                    const int32_t colour = cell(metrics, 2, k).toInt();
                    if (added && colour != 0)
                        added->setDisplayColor(colour);
                }
                region->Select();
                if (result.value(R::kGetPlotCount).toInt() > 0)
                    AddResultPlots(result, nullptr, region.get());
                const int32_t count = regions->Count();
                // Redrawing the grid for every region would slow down large results. Regions 1 to
                // 50 each refresh it, then only 100, 150 and so on; OnProgressEvent does the last
                // refresh at 100%.
                if (count < 50 || count % 50 == 0)
                    annotationWindow.UpdateRegionsGrid(true);
            }
        }
    }
    // The complete annotation XML is sent after each result, and just for an image that has a
    // conference index; -1 means it has none.
    if (frame_.state.gConferenceLeader && image->QmrImageIndex != -1) {
        if (const com::Ptr<CAnnotations> anns = image->Pindric1->annotations())
            frame_.neighbours.conference->SendUpdateAnnotations(image->QmrImageIndex, anns->XML());
    }
}

// Copies the plots of a result to the layer or to the region, whichever is given; the layer is
// used if both are. Plots, axes, labels and series of the result count from 0, unlike the
// annotation collections.
void AnalysisWindow::AddResultPlots(const ZeltObject& result, CAnnotation* layer, CRegion* region)
{
    if (!layer && !region)
        return;
    namespace Pl = zelt::plot;
    namespace Ax = zelt::axis;
    namespace Ds = zelt::dataseries;
    const com::Ptr<::annotations::CPlots> plots = layer ? layer->Plots() : region->Plots();
    if (!plots)
        return;
    const int32_t count = result.value(R::kGetPlotCount).toInt();
    for (int32_t j = 0; j < count; ++j) {
        const ZeltObject z = result.object(R::kGetPlot, {j});
        const com::Ptr<::annotations::CPlot> plot = plots->AddNew().value;
        if (!z || !plot)
            continue;
        plot->setDescription(z.value(Pl::kDescription).toString());
        plot->setTitle(z.value(Pl::kTitle).toString());
        plot->setType(z.value(Pl::kType).toInt());
        const int32_t dimensions = z.value(Pl::kGetDimensionCount).toInt();
        plot->setDimensionCount(dimensions);
        for (int32_t k = 0; k < dimensions; ++k) {
            const ZeltObject a = z.object(Pl::kGetAxis, {k});
            const com::Ptr<::annotations::CPlotAxis> axis = plot->AddNewAxis().value;
            if (!a || !axis)
                continue;
            axis->setMinValue(a.value(Ax::kMin).toDouble());
            axis->setMaxValue(a.value(Ax::kMax).toDouble());
            axis->setLabel(a.value(Ax::kLabel).toString());
            axis->setType(a.value(Ax::kType).toInt());
            // Ties the axis to the coordinate at the same position in the series data.
            axis->setDimension(k);
            const int32_t ticks = a.value(Ax::kGetTickLabelCount).toInt();
            for (int32_t l = 0; l < ticks; ++l)
                axis->AddTickLabel(a.value(Ax::kGetTickLabel, {l}).toString());
        }
        const int32_t seriesCount = z.value(Pl::kGetDataSeriesCount).toInt();
        for (int32_t k = 0; k < seriesCount; ++k) {
            const ZeltObject s = z.object(Pl::kGetDataSeries, {k});
            const com::Ptr<::annotations::CPlotDataSeries> series = plot->AddNewDataSeries().value;
            if (!s || !series)
                continue;
            const QString data = s.value(Ds::kData).toString();
            if (data.isEmpty())
                continue;
            // A point with fewer numbers than the plot has dimensions counts the missing ones as 0.
            const std::vector<std::vector<double>> points = ParseSeriesData(data, dimensions);
            // Turns the list of points into one list per dimension: points {1,10} and {2,20}
            // become {1,2} for dimension 0 and {10,20} for dimension 1. The index is in range
            // because ParseSeriesData pads each point to the full dimension count.
            for (int32_t d = 0; d < dimensions; ++d) {
                QVariantList values;
                for (const std::vector<double>& point : points)
                    values.push_back(point[size_t(d)]);
                if (const com::Ptr<::annotations::CPlotAxisData> axisData = series->AddNewAxisData().value)
                    axisData->setData(values);
            }
            series->setColor(s.value(Ds::kColorRGB).toInt());
            series->setDescription(s.value(Ds::kLabel).toString());
        }
    }
}

void AnalysisWindow::OnMarkupReady(const QString& path, int32_t inputRegionId)
{
    // While tuning, the markup goes to the callback if one is set and never to a layer or the
    // image overlay.
    if (bTuneMode) {
        if (showTuningMarkup)
            showTuningMarkup(path);
        return;
    }
    imagewindow::ImageWindow* image = activeImage();
    if (!image || !image->Pindric1)
        return;
    pindral::CPindric& nav = *image->Pindric1;
    int16_t overlay = 0;
    // The overlay on show is taken down first, even if the new one ends up only stored with its
    // layer.
    nav.CloseOverlayImage(overlay);
    nav.setOverlayVisible(overlay, false);
    if (!ResultAnnotation)
        return;
    // IDs below 1 mean the markup covers the whole layer; otherwise it belongs to the first region
    // that came from that input region.
    if (inputRegionId < 1) {
        ResultAnnotation->setMarkupImagePath(path);
    } else if (const com::Ptr<::annotations::CRegions> regions = ResultAnnotation->Regions()) {
        for (const com::Ptr<CRegion>& region : regions->regions()) {
            if (region && region->InputRegionId() == inputRegionId) {
                region->setImageLocation(path);
                break;
            }
        }
    }
    // The path is already stored, so with another layer selected the image is left alone and
    // markup of an unselected layer does not cover it.
    if (nav.SelectedAnnotation().get() != ResultAnnotation.get())
        return;
    if (!image->ShowOverlay(path, nullptr))
        frame_.dialogs().message(QStringLiteral("Unable to open overlay image '") + path + QStringLiteral("'."));
}

void AnalysisWindow::OnImageUpdated(const QString& path)
{
    imagewindow::ImageWindow* image = activeImage();
    if (!image || !image->Pindric1 || !ResultAnnotation)
        return;
    // Follows the same steps as whole-layer markup in OnMarkupReady: clear the old overlay, store
    // the path, and show it only while the result layer is selected.
    pindral::CPindric& nav = *image->Pindric1;
    int16_t overlay = 0;
    nav.CloseOverlayImage(overlay);
    nav.setOverlayVisible(overlay, false);
    ResultAnnotation->setMarkupImagePath(path);
    if (nav.SelectedAnnotation().get() != ResultAnnotation.get())
        return;
    const QString markup = ResultAnnotation->MarkupImagePath();
    if (!image->ShowOverlay(markup, nullptr))
        frame_.dialogs().message(QStringLiteral("Unable to open overlay image '") + markup + QStringLiteral("'."));
}

// ---- Server jobs

void AnalysisWindow::RemoteAlgorithmProgress(int progress)
{
    // The server's number alone drives the controls: 0 means idle and enables them, values below
    // 100 lock them, and 100 or more ends the job and enables them again.
    ShowStatusBarPercent(progress);
    if (progress == 0) {
        setStatusText(QStringLiteral("Ready"));
        EnableControls(true);
    } else if (progress < 100) {
        setStatusText(QStringLiteral("Analyzing ") + vb::FormatNumber(progress / 100.0, u"#0%"));
        EnableControls(false);
    } else {
        setStatusText(QStringLiteral("Analysis Complete"));
        if (!frame_.neighbours.summary->isVisible()) {
            if (imagewindow::ImageWindow* image = activeImage())
                image->HideAllPlots();
        }
        EnableControls(true);
    }
}

} // namespace analysis
