#include "analysis/TuningWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMoveEvent>
#include <QPushButton>
#include <QResizeEvent>

#include "analysis/AnalysisWindow.h"
#include "analysis/AnalysisWindowHost.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"
#include "shell/TwipsPlacer.h"
#include "shell/WindowsHelpers.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"
#include "zeltobjects/objects/ZeltCatalogue.h"

namespace analysis {

namespace {

namespace A = zelt::algorithm;
using ::annotations::CAnnotation;
using ::annotations::CAnnotations;

constexpr int kResizeSettleMs = 250;
constexpr int kMoveSettleMs = 300;
// The longest wait for a run to stop before the next one.
constexpr int kStopWaitMs = 100000;

QString programTitle() { return QString::fromUtf16(ui::kProgramTitle); }

int32_t roundHalfEven(double v)
{
    const vb::Result<int32_t> r = vb::CLng(v);
    return r.succeeded() ? r.value : 0;
}

QString tuningLayerName() { return QString::fromLatin1(AlgorithmTuningWindow::kTuningLayerName); }

} // namespace

AlgorithmTuningWindow::AlgorithmTuningWindow(mainframe::MainFrame& frame, AnalysisWindow& analysis)
    : QWidget(&frame, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      frame_(frame), analysis_(&analysis)
{
    setObjectName(QString::fromLatin1(kFormName));
    const shell::TwipsPlacer t(&frame);
    resize(t.px(3990), t.py(4335));
    chkLayerVisible = new QCheckBox(this);
    chkLayerVisible->setObjectName(QStringLiteral("chkLayerVisible"));
    chkLayerVisible->setToolTip(QStringLiteral("Show/Hide Layer"));
    chkLayerVisible->setChecked(true);
    t.place(chkLayerVisible, 0, 0, 385, 365);
    AlgTuning = new CViewportCtrl(this);
    AlgTuning->setObjectName(QStringLiteral("AlgTuning"));
    t.place(AlgTuning, 0, 360, 3975, 3975);
    tmrResize.setInterval(kResizeSettleMs);
    tmrResize.setSingleShot(true);
    tmrMoveEnd.setInterval(kMoveSettleMs);
    tmrMoveEnd.setSingleShot(true);
    connect(&tmrResize, &QTimer::timeout, this, [this] {
        tmrResize.stop();
        UpdateView();
    });
    connect(&tmrMoveEnd, &QTimer::timeout, this, &AlgorithmTuningWindow::MoveEnded);
    connect(chkLayerVisible, &QCheckBox::toggled, this, [this](bool shown) {
        int16_t overlay = 0;
        AlgTuning->setOverlayVisible(overlay, shown);
    });
    Form_Load();
}

AlgorithmTuningWindow::~AlgorithmTuningWindow()
{
    if (!unloaded_)
        Form_Unload();
}

// ---- Opening and activation

void AlgorithmTuningWindow::Form_Load()
{
    imagewindow::ImageWindow* image = frame_.ActiveForm();
    if (!image || !image->Pindric1)
        return;
    bOnMove = false;
    setWindowTitle(QStringLiteral("Algorithm Tuning"));
    shell::FitFormToScreen(this);
    showImage(*image);
    followImageView(*image);
    // Moves are followed from here on; the first one only marks the start.
    subclassed_ = true;
    firstMove_ = false;
}

bool AlgorithmTuningWindow::openImage()
{
    imagewindow::ImageWindow* image = frame_.ActiveForm();
    AlgTuning->setUserid(image->Pindric1->Userid());
    AlgTuning->setPassword(GetTuningPassword());
    if (AlgTuning->Open(tag_))
        return true;
    frame_.dialogs().message(QStringLiteral("Error opening image - ") + QString::number(AlgTuning->ErrorCode()));
    return false;
}

QString AlgorithmTuningWindow::GetTuningPassword() const
{
    imagewindow::ImageWindow* image = frame_.ActiveForm();
    const QString password = image && image->Pindric1 ? image->Pindric1->Password() : QString();
    if (password.isEmpty() || password.startsWith(QStringLiteral("Vkt ")))
        return password;
    return QStringLiteral("/@@") + password;
}

void AlgorithmTuningWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void AlgorithmTuningWindow::Form_Activate()
{
    imagewindow::ImageWindow* image = frame_.ActiveForm();
    if (!image || !image->Pindric1)
        return;
    if (image->Tag != tag_) {
        AlgTuning->Close();
        showImage(*image);
    }
    followImageView(*image);
}

void AlgorithmTuningWindow::showImage(const imagewindow::ImageWindow& image)
{
    tag_ = image.Tag;
    openImage();
    int16_t overlay = 0;
    AlgTuning->setOverlayVisible(overlay, true);
    CenterOverImage();
}

void AlgorithmTuningWindow::followImageView(const imagewindow::ImageWindow& image)
{
    AlgTuning->setTransform(image.Pindric1->transform());
    AlgTuning->setZoom(image.Pindric1->zoom());
}

// ---- Placement

QRect AlgorithmTuningWindow::GetImageWindowRect() const
{
    imagewindow::ImageWindow* image = frame_.ActiveForm();
    if (!image || !image->Pindric1)
        return {};
    const QWidget& view = image->Pindric1->vpViewer();
    return QRect(view.mapToGlobal(QPoint(0, 0)), view.size());
}

void AlgorithmTuningWindow::CenterOverImage()
{
    const QRect r = GetImageWindowRect();
    const QPoint centre(r.left() + r.width() / 2, r.top() + r.height() / 2);
    move(centre.x() - width() / 2, centre.y() - height() / 2);
}

void AlgorithmTuningWindow::RestrictFormToImage()
{
    const QRect r = GetImageWindowRect();
    const int bottomMargin = shell::TwipsPlacer(this).py(600);
    int left = x();
    int top = y();
    if (left < r.left())
        left = r.left();
    if (top < r.top())
        top = r.top();
    if (left + width() > r.left() + r.width())
        left = r.left() + r.width() - width();
    if (top + height() + bottomMargin > r.top() + r.height())
        top = r.top() + r.height() - height() - bottomMargin;
    if (QPoint(left, top) != pos()) {
        restricting_ = true;
        move(left, top);
        restricting_ = false;
    }
    UpdateView();
}

void AlgorithmTuningWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (!subclassed_ || restricting_)
        return;
    if (!firstMove_) {
        firstMove_ = true;
        return;
    }
    if (!bOnMove) {
        int16_t overlay = 0;
        AlgTuning->setOverlayVisible(overlay, false);
        bOnMove = true;
    }
    RestrictFormToImage();
    tmrMoveEnd.start();
}

void AlgorithmTuningWindow::MoveEnded()
{
    tmrMoveEnd.stop();
    waitWhileState(1);
    bOnMove = false;
    int16_t overlay = 0;
    AlgTuning->setOverlayVisible(overlay, true);
    RestrictFormToImage();
}

void AlgorithmTuningWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    AlgTuning->setGeometry(0, chkLayerVisible->height(), width(), std::max(0, height() - chkLayerVisible->height()));
    tmrResize.start();
}

// ---- Runs

void AlgorithmTuningWindow::UpdateView()
{
    if (x() == 0 || y() == 0 || unloaded_)
        return;
    if (frame_.windowState() & Qt::WindowMinimized)
        return;
    CleanupTuningMarkup();
    imagewindow::ImageWindow* image = frame_.ActiveForm();
    if (image && image->Pindric1) {
        // The tuning view shows the image points that lie under it.
        const QPoint offset = AlgTuning->mapToGlobal(QPoint(0, 0)) - GetImageWindowRect().topLeft();
        const double zoom = image->Pindric1->zoom();
        AlgTuning->setZoom(zoom);
        if (zoom > 0.0)
            AlgTuning->SetViewXY(roundHalfEven(offset.x() / zoom + image->Pindric1->viewX()),
                                 roundHalfEven(offset.y() / zoom + image->Pindric1->viewY()));
    }
    if (bOnMove || tmrResize.isActive())
        return;
    TuneAlgorithm(AlgTuning->ViewX(), AlgTuning->ViewY(), AlgTuning->ViewWidth(), AlgTuning->ViewHeight());
}

void AlgorithmTuningWindow::waitWhileState(int32_t state) const
{
    AnalysisWindow* analysis = analysis_.data();
    if (!analysis || !analysis->m_CurrentAlgorithm())
        return;
    // The events the run is waiting to deliver are served meanwhile, or it could never end.
    QElapsedTimer clock;
    clock.start();
    while (analysis_ && analysis->m_CurrentAlgorithm() && analysis->m_CurrentAlgorithm()->state() == state &&
           clock.elapsed() < kStopWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 15);
}

void AlgorithmTuningWindow::TuneAlgorithm(int32_t X, int32_t Y, int32_t Width, int32_t Height)
{
    imagewindow::ImageWindow* image = frame_.ActiveForm();
    if (!image || !image->Pindric1) {
        frame_.dialogs().message(QStringLiteral("There is currently no image selected."), ui::MsgButtons::Ok,
                                 ui::MsgIcon::Exclamation, programTitle());
        return;
    }
    if (image->isMinimized() || !analysis_ || !analysis_->m_CurrentAlgorithm())
        return;
    pindral::CPindric& nav = *image->Pindric1;
    if (nav.IsFused())
        frame_.neighbours.adjust->SendSaveViewSet();
    AlgorithmObject& algorithm = *analysis_->m_CurrentAlgorithm();
    if (algorithm.state() == 1) {
        algorithm.abort();
        waitWhileState(1);
    }
    // Credentials: a stored token goes as a ready authorization.
    const shell::ShellState& session = frame_.shellState();
    QString imageName = nav.ImagePath();
    // The control answers the port as a signed 16-bit number: ports above 32767 come back negative.
    if (!nav.QuenmarName().isEmpty())
        imageName = QStringLiteral("//") + nav.QuenmarName() + QLatin1Char(':') +
                    QString::number(uint16_t(nav.QuenmarPort())) + imageName;
    QString password = session.SessionPassword;
    const QString token = session.SessionAuthToken.forLocation(imageName);
    if (password.isEmpty() && !token.isEmpty()) {
        password = token;
        if (!token.startsWith(QStringLiteral("Vkt ")) && !token.startsWith(QStringLiteral("Basic ")) &&
            !token.startsWith(QStringLiteral("/@@")))
            password = QStringLiteral("/@@") + token;
    }
    algorithm.put(A::kUserId, session.SessionUserId);
    algorithm.put(A::kPassword, password);
    algorithm.put(A::kImageName, imageName);
    algorithm.put(A::kReturnOutputImage, 1);
    algorithm.put(A::kSaveOutput, 1);
    const ZeltObject zoomParameter = algorithm.Parameter(3);
    if (!isTrue(zoomParameter.value(zelt::parameter::kReadOnly)))
        zoomParameter.put(zelt::parameter::kValue, double(nav.zoom()));
    const QString folder = frame_.options.MarkupImagePath;
    shell::CreateFolderPath(folder);
    if (folder.isEmpty() || !QDir(folder).exists()) {
        frame_.dialogs().message(QStringLiteral("Create folder '") + folder + QStringLiteral("' failed."),
                                 ui::MsgButtons::Ok, ui::MsgIcon::Critical);
        return;
    }
    const QString markup = shell::MakeTempFileName(QStringLiteral("kvd"), QStringLiteral("mkp"));
    if (!markup.isEmpty())
        markupFiles_ << markup;
    algorithm.put(A::kMarkupImagePath, markup);
    // Leftovers of a run that never started do not join this one.
    while (algorithm.object().value(A::kRoaCount).toInt() > 0 &&
           com::SUCCEEDED(algorithm.object().call(A::kRemoveRoa, {1}).hr)) {
    }
    const ZeltObject roa = algorithm.AddNewRoa();
    roa.call(zelt::roa::kClearAllPoints);
    for (auto [px, py] : {std::pair{X, Y}, {X + Width, Y}, {X + Width, Y + Height}, {X, Y + Height}})
        roa.call(zelt::roa::kAddPoint, {px, py});
    frame_.state.bTuningInProgress = true;

    const com::Ptr<CAnnotations> anns = nav.annotations();
    if (!anns)
        return;
    com::Ptr<CAnnotation> layer;
    for (const com::Ptr<CAnnotation>& candidate : anns->layers()) {
        if (candidate && candidate->Name() == tuningLayerName()) {
            layer = candidate;
            break;
        }
    }
    if (!layer) {
        layer = anns->AddNew().value;
        if (!layer)
            return;
        layer->setName(tuningLayerName());
        layer->setNewLayer(1);
        layer->setReadOnly(1);
        layer->setType(QStringLiteral("3"));
        layer->setVisible(0);
        com::DispatchPtr added = layer;
        image->Pindric1_AnnotationAdded(added);
    }
    analysis_->ResultAnnotation = layer;
    layer->Select();
    algorithm.put(A::kUseThread, -1);
    if (com::FAILED(algorithm.start()))
        frame_.state.bTuningInProgress = false;
}

void AlgorithmTuningWindow::ShowTuningMarkup(const QString& ImagePath)
{
    if (imagewindow::ImageWindow* image = frame_.ActiveForm(); image && image->Pindric1) {
        int16_t overlay = 0;
        image->Pindric1->CloseOverlayImage(overlay);
    }
    AlgTuning->setOverlayVisible(int16_t(0), false);
    // The files of earlier runs are no longer shown anywhere.
    if (!markupFiles_.contains(ImagePath))
        markupFiles_ << ImagePath;
    if (AlgTuning->OpenOverlay(0, ImagePath)) {
        AlgTuning->setOverlayVisible(int16_t(0), chkLayerVisible->isChecked());
        for (const QString& file : QStringList(markupFiles_)) {
            if (file != ImagePath && !file.isEmpty()) {
                QFile::remove(file);
                markupFiles_.removeAll(file);
            }
        }
    } else {
        frame_.dialogs().message(QStringLiteral("Unable to open overlay image '") + ImagePath + QStringLiteral("'."));
    }
}

void AlgorithmTuningWindow::CleanupTuningMarkup()
{
    imagewindow::ImageWindow* image = frame_.ActiveForm();
    if (!image || !image->Pindric1 || !analysis_ || !analysis_->ResultAnnotation)
        return;
    if (analysis_->m_CurrentAlgorithm() && analysis_->m_CurrentAlgorithm()->state() == 1)
        return;
    const com::Ptr<CAnnotations> anns = image->Pindric1->annotations();
    if (!anns)
        return;
    CAnnotation* layer = nullptr;
    for (const com::Ptr<CAnnotation>& candidate : anns->layers()) {
        if (candidate.get() == analysis_->ResultAnnotation.get() && candidate->Name() == tuningLayerName()) {
            layer = candidate.get();
            break;
        }
    }
    if (!layer)
        return;
    bool removed = false;
    if (const auto regions = layer->Regions()) {
        for (int32_t i = regions->Count(); i >= 1; --i)
            removed = com::SUCCEEDED(regions->Remove(i)) || removed;
    }
    if (const auto attributes = layer->Attributes()) {
        for (int32_t i = attributes->Count(); i >= 1; --i)
            removed = com::SUCCEEDED(attributes->Remove(i)) || removed;
    }
    if (const auto plots = layer->Plots()) {
        for (int32_t i = plots->Count(); i >= 1; --i)
            removed = com::SUCCEEDED(plots->Remove(i)) || removed;
    }
    if (removed)
        frame_.neighbours.annotations->UpdateAnnotationWindow();
}

// ---- Closing

void AlgorithmTuningWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    Form_Unload();
    deleteLater();
}

void AlgorithmTuningWindow::Form_Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    subclassed_ = false;
    tmrResize.stop();
    tmrMoveEnd.stop();
    CleanupTuningMarkup();
    if (analysis_) {
        analysis_->cmdAnalyzeCancel->setEnabled(true);
        analysis_->bTuneMode = false;
        if (AlgorithmObject* algorithm = analysis_->m_CurrentAlgorithm(); algorithm && algorithm->state() == 1)
            algorithm->abort();
        waitWhileState(3);
        analysis_->UpdateRoaDependentParams();
    }
    if (imagewindow::ImageWindow* image = frame_.ActiveForm(); image && image->Pindric1) {
        if (const com::Ptr<CAnnotations> anns = image->Pindric1->annotations()) {
            for (int32_t i = 1; i <= anns->Count(); ++i) {
                const com::Ptr<CAnnotation> layer = anns->Item(i).value;
                if (layer && layer->Name() == tuningLayerName()) {
                    if (analysis_ && analysis_->ResultAnnotation.get() == layer.get())
                        analysis_->ResultAnnotation = nullptr;
                    anns->Remove(i);
                    break;
                }
            }
        }
    }
    frame_.neighbours.annotations->UpdateAnnotationWindow();
    frame_.state.bTuningInProgress = false;
    AlgTuning->Close();
    tag_.clear();
    dropMarkupFiles();
}

void AlgorithmTuningWindow::dropMarkupFiles()
{
    for (const QString& file : markupFiles_)
        QFile::remove(file);
    markupFiles_.clear();
}

// ---- host

AlgorithmTuningHost::AlgorithmTuningHost(mainframe::MainFrame& frame, AnalysisWindowHost& analysis) : frame_(frame)
{
    analysis.onLoaded = [this](AnalysisWindow& window) {
        QPointer<AnalysisWindow> guarded(&window);
        window.showTuningWindow = [this, guarded] {
            if (guarded)
                show(*guarded);
        };
        window.tuningUpdateView = [this] { UpdateView(); };
        window.unloadTuningWindow = [this] { unload(); };
        window.showTuningMarkup = [this](const QString& path) {
            if (AlgorithmTuningWindow* tuning = form())
                tuning->ShowTuningMarkup(path);
        };
    };
}

AlgorithmTuningWindow* AlgorithmTuningHost::form() const
{
    return form_ && !form_->isUnloaded() ? form_.data() : nullptr;
}

void AlgorithmTuningHost::show(AnalysisWindow& analysis)
{
    if (!form())
        form_ = new AlgorithmTuningWindow(frame_, analysis);
    form_->show();
    form_->raise();
}

bool AlgorithmTuningHost::isLoaded() const { return form() != nullptr; }

bool AlgorithmTuningHost::bOnMove() const { return form() && form()->bOnMove; }

void AlgorithmTuningHost::setOnMove(bool onMove)
{
    if (AlgorithmTuningWindow* tuning = form())
        tuning->bOnMove = onMove;
}

void AlgorithmTuningHost::hideOverlay()
{
    if (AlgorithmTuningWindow* tuning = form())
        tuning->AlgTuning->setOverlayVisible(int16_t(0), false);
}

void AlgorithmTuningHost::UpdateView()
{
    if (AlgorithmTuningWindow* tuning = form())
        tuning->UpdateView();
}

void AlgorithmTuningHost::unload()
{
    if (AlgorithmTuningWindow* tuning = form())
        tuning->close();
}

} // namespace analysis
