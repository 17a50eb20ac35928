// Server-side algorithm runs on the open remote image. The main client starts a run and
// watches it on a status-check thread; each change of status or progress comes to the control
// as a posted event that owns its report, and fires `AlgorithmStatus` on the control's thread.
#include "viewport/control/CViewportCtrl.h"

#include <new>

#include <QCoreApplication>

#include "imagelib/client/cKov.h"
#include "viewport/control/CViewportCtrlEvents.h"

namespace {

// One status report, made on a check thread and owned by the posted event.
class AlgorithmStatusEvent final : public viewport_events::HandedOverEvent {
public:
    AlgorithmStatusEvent(const char* macroName, int input, int statusCode, int progressValue, int output)
        : HandedOverEvent(CViewportCtrl::kAlgorithmStatusEvent),
          macro(QString::fromUtf8(macroName ? macroName : "")),
          inputLayer(input),
          status(static_cast<int16_t>(statusCode)),
          progress(static_cast<int16_t>(progressValue)),
          outputLayer(output)
    {
    }
    ~AlgorithmStatusEvent() override { take(); }

    const QString macro;
    const int32_t inputLayer;
    const int16_t status;
    const int16_t progress;
    const int32_t outputLayer;
};

} // namespace

bool CViewportCtrl::RunAlgorithm(const QString& macro, int32_t inputLayer, int32_t bGenerateMarkup,
                                 int32_t& jobQueueId)
{
    return RunAlgorithm3(macro, inputLayer, bGenerateMarkup, 0, 1, jobQueueId);
}

bool CViewportCtrl::RunAlgorithm2(const QString& macro, int32_t inputLayer, int32_t bGenerateMarkup,
                                  int32_t outputLayer, int32_t& jobQueueId)
{
    return RunAlgorithm3(macro, inputLayer, bGenerateMarkup, outputLayer, 1, jobQueueId);
}

bool CViewportCtrl::RunAlgorithm3(const QString& macro, int32_t inputLayer, int32_t bGenerateMarkup,
                                  int32_t outputLayer, int32_t preProcess, int32_t& jobQueueId)
{
    mainClient_->SetAlgorithmCallback(this, &CViewportCtrl::AlgorithmStatusHook);
    const std::string name = macro.toStdString();
    int job = jobQueueId;
    const bool ok = mainClient_->RunAlgorithm(name.c_str(), inputLayer, bGenerateMarkup != 0 ? 1 : 0, job,
                                              nullptr, outputLayer, preProcess != 0 ? 1 : 0);
    if (ok)
        jobQueueId = job;
    return ok;
}

bool CViewportCtrl::RunAlgorithmXML(const QString& MacroName, const QString& macroXML, int32_t inputLayer,
                                    int32_t bGenerateMarkup, int32_t& jobQueueId)
{
    mainClient_->SetAlgorithmCallback(this, &CViewportCtrl::AlgorithmStatusHook);
    const std::string name = MacroName.toStdString();
    const std::string xml = macroXML.toStdString();
    int job = jobQueueId;
    const bool ok = mainClient_->RunAlgorithm(name.c_str(), inputLayer, bGenerateMarkup != 0 ? 1 : 0, job,
                                              xml.c_str(), 0, 1);
    if (ok)
        jobQueueId = job;
    return ok;
}

bool CViewportCtrl::GetAlgorithmStatus(int32_t jobQueueId, int16_t& status, int16_t& progress,
                                       int32_t& outputLayer)
{
    int16_t s = 0;
    int16_t p = 0;
    int output = 0;
    if (!mainClient_->GetAlgorithmStatus(jobQueueId, s, p, output))
        return false;
    status = s;
    progress = p;
    outputLayer = output;
    return true;
}

void CViewportCtrl::AlgorithmStatusHook(void* context, const char* macro, int inputLayer, int status,
                                        int progress, int outputLayer)
{
    auto* self = static_cast<CViewportCtrl*>(context);
    if (!self || self->closing_)
        return;
    // Qt owns the event from here on and drops it with the control if it is still queued then.
    auto* report = new (std::nothrow) AlgorithmStatusEvent(macro, inputLayer, status, progress, outputLayer);
    if (report) {
        report->publish();
        QCoreApplication::postEvent(self, report);
    }
}

void CViewportCtrl::customEvent(QEvent* e)
{
    if (e->type() != kAlgorithmStatusEvent) {
        QWidget::customEvent(e);
        return;
    }
    const auto* report = static_cast<const AlgorithmStatusEvent*>(e);
    report->take();
    emit AlgorithmStatus(report->macro, report->inputLayer, report->status, report->progress, report->outputLayer);
}
