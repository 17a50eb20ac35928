#include "zeltobjects/objects/ZeltAlgorithm.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <chrono>

#include "platform/Numbers.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"
#include "zeltobjects/objects/ZeltCatalogue.h"
#include "zeltobjects/objects/ZeltHostHandles.h"
#include "zeltobjects/objects/ZeltLog.h"
#include "zeltobjects/records/cZeltInfo.h"

namespace zelt {

namespace {
constexpr const char* kNoAlgorithm = "No algorithm selected.";
constexpr const char* kNotStopped = "The algorithm did not stop in time; its run ends on its own.";
// The newest plug-in interface this object drives, and the code of a plug-in built for a newer one.
constexpr int32_t kHighestInterfaceVersion = 20001;
constexpr int32_t kIncompatibleVersion = -1002;
}

ZeltAlgorithm::ZeltAlgorithm()
{
    // Every new object points the module's log back at its usual folder.
    ZeltLog::instance().setFolder(ZeltLog::defaultFolder());
    ZELT_LOG("ZeltAlgorithm component started.");
}

ZeltAlgorithm::~ZeltAlgorithm()
{
    if (isAlgorithmSelected())
        unSelectAlgorithm();
    ZELT_LOG("ZeltAlgorithm component closed.");
    ZeltLog::instance().flush();
}

com::HResult ZeltAlgorithm::report(com::HResult hr, const std::string& text)
{
    if (hr == com::S_OK)
        hr = com::DISP_E_EXCEPTION;
    return com::fail(hr, QString::fromStdString(text), QString::fromUtf8(kAlgorithmProgId1));
}

bool ZeltAlgorithm::isAlgorithmSelected() const
{
    return host_ && host_->isAlgorithmLoaded();
}

bool ZeltAlgorithm::isActive() const
{
    return host_ && host_->getState() == Zelt_Active;
}

QVariant ZeltAlgorithm::state() const
{
    return isAlgorithmSelected() ? QVariant(static_cast<int32_t>(host_->getState())) : QVariant();
}

com::HResult ZeltAlgorithm::selectAlgorithm(const QString& algorithmDll)
{
    const std::string name = algorithmDll.toStdString();
    try {
        ZELT_LOG(platform::cFormat("Loading algorithm dll %s.", name.c_str()));
        unSelectAlgorithm();
        auto host = std::make_unique<cZeltAlgorithmPrx>();
        if (const int code = host->loadAlgorithms(name); code != 0) {
            const std::string text = platform::cFormat("Algorithm dll %s load Failed.", name.c_str());
            ZELT_LOG_ERROR(text);
            return report(com::HResult(code), text);
        }
        ZELT_LOG(platform::cFormat("Algorithm dll %s loaded.", name.c_str()));
        // The plug-in's title names the interface it was built for; one newer than this object
        // knows is refused before it is initialised (the host, and with it the plug-in, goes
        // when `host` does).
        if (const cZeltInfo* title = host->getTitleInfo(false);
            title && title->getZeltVersion() > kHighestInterfaceVersion) {
            const std::string text =
                platform::cFormat("This version of Zelt does not support Algorithm dll %s.", name.c_str());
            ZELT_LOG_ERROR(text);
            return report(com::HResult(kIncompatibleVersion), text);
        }
        host->initializeAlgorithms();
        host->setMessageCallback(nullptr, &ZeltAlgorithm::LogMessageHandler);
        host->setRegionsReleasedCallback(&ZeltAlgorithm::RegionsReleasedHandler, this);
        hostHandle_ = registerHost(host.get());
        host_ = std::move(host);
        parameters_.clear();
        {
            std::lock_guard lock(regionMutex_);
            regions_.clear();
        }
        for (int32_t i = 0; i < host_->getParameterCount(); ++i) {
            // The list is shorter than i here, so this binds a new object to position i.
            com::Result<com::Ptr<ZeltParameter>> parameter = Parameter(i);
            parameters_.push_back(parameter.succeeded() ? parameter.value : nullptr);
        }
        ZELT_LOG("Loading algorithm dll done.");
        return com::S_OK;
    } catch (...) {
        ZELT_LOG_ERROR("Exception in selectAlgorithm.");
        return report(com::E_FAIL, "Exception in selectAlgorithm.");
    }
}

com::HResult ZeltAlgorithm::unSelectAlgorithm()
{
    try {
        ZELT_LOG("Unloading algorithm dll.");
        if (host_ && (host_->getState() == Zelt_Active || host_->isRunning()))
            abort();
        // Bound objects are detached before the host goes, so none can reach it afterwards.
        for (const auto& parameter : parameters_)
            if (parameter)
                parameter->Cleanup();
        parameters_.clear();
        if (hostHandle_)
            unregisterHost(hostHandle_);
        hostHandle_ = 0;
        RemoveAllROA();
        // A run that is still going (asked from one of its own handlers, or one that would not
        // stop) takes its host along and releases it when it ends; nothing here waits for it.
        const bool stuck = host_ && !host_->isRunThread() && !insideRunDelivery() && host_->isRunning();
        if (host_ && host_->releaseWhenRunEnds())
            (void)host_.release();
        host_.reset();
        ZELT_LOG("Unloading algorithm dll done.");
        if (stuck) {
            ZELT_LOG_ERROR(kNotStopped);
            return report(com::E_FAIL, kNotStopped);
        }
        return com::S_OK;
    } catch (...) {
        ZELT_LOG_ERROR("Exception in unselectAlgorithm.");
        return com::E_FAIL;
    }
}

com::HResult ZeltAlgorithm::start()
{
    if (!isAlgorithmSelected())
        return report(com::E_FAIL, kNoAlgorithm);
    // A run on this thread reports from inside host_->start(): a client that lets go of this
    // object in a handler must not have it destroyed under the run.
    const com::Ptr<ZeltAlgorithm> hold = holdForRun();
    try {
        ZELT_LOG("Starting algorithm run.");
        host_->setResultCallback(&ZeltAlgorithm::ResultEventHandler, this);
        host_->setProgressCallback(&ZeltAlgorithm::ProgressEventHandler, this);
        host_->setMarkupCallback(&ZeltAlgorithm::MarkupEventHandler, this);
        // The host refuses a second run while one is in progress.
        if (host_->start() != 0)
            return report(com::E_FAIL, "Unexpected error in start.");
        return com::S_OK;
    } catch (...) {
        ZELT_LOG_ERROR("Exception in Start.");
        return report(com::E_FAIL, "Exception in start.");
    }
}

bool ZeltAlgorithm::insideRunDelivery() const
{
    return runDeliveries_ > 0 && QThread::currentThread() == thread();
}

void ZeltAlgorithm::stopRun()
{
    cZeltAlgorithmPrx* host = host_.get();
    if (host->isRunning() && insideRunDelivery()) {
        // The run waits for the handler this call comes from: it sees the stop at its next view
        // boundary, once the handler has returned.
        host->requestStop();
        return;
    }
    if (host->isRunning() && !host->isRunThread()) {
        host->requestStop();
        // The run may be waiting for this very thread to take an event: keep its loop turning.
        const bool pump = QCoreApplication::instance() && QThread::currentThread()->eventDispatcher();
        if (pump) {
            const auto deadline = std::chrono::steady_clock::now() + host->getStopTimeout();
            while (!host->waitForRunEnd(std::chrono::milliseconds(5)) && std::chrono::steady_clock::now() < deadline)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // The time-out is spent here: the host only finishes the stop.
            host->terminateProcessThread(std::chrono::milliseconds(0));
            return;
        }
    }
    host->terminateProcessThread();
}

com::HResult ZeltAlgorithm::abort()
{
    if (!isAlgorithmSelected())
        return report(com::E_FAIL, kNoAlgorithm);
    try {
        ZELT_LOG("Aborting algorithm processing.");
        stopRun();
        // A run that is still going (the stop was asked from inside it, or it would not stop)
        // keeps its regions; its own end empties the list.
        if (!host_->isRunning())
            RemoveAllROA();
        else if (!host_->isRunThread() && !insideRunDelivery())
            return report(com::E_FAIL, kNotStopped);
        return com::S_OK;
    } catch (...) {
        ZELT_LOG_ERROR("Exception in abort.");
        return report(com::E_FAIL, "Exception in abort.");
    }
}

const com::EventTable* ZeltAlgorithm::eventTable() const
{
    static const com::EventTable table("_IZeltAlgorithmEvents", {
        {algorithm::kProgressEvent, "ProgressEvent", {"p"}},
        {algorithm::kResultEvent, "ResultEvent", {"p"}},
        {algorithm::kImageUpdated, "ImageUpdated", {"ImagePath"}},
        {algorithm::kMarkupReady, "MarkupReady", {"ImagePath", "InputRegionId"}},
    });
    return &table;
}

const com::DispatchTable& ZeltAlgorithm::dispatchTable() const
{
    using namespace algorithm;
    using A = ZeltAlgorithm;
    static const com::DispatchTable table("IZeltAlgorithm", {
        com::propGet<&A::TitleInfo>(kTitleInfo, "TitleInfo"),
        com::propGet<&A::Parameter>(kParameter, "Parameter"),
        com::propPut<&A::setParameter>(kParameter, "Parameter"),
        com::method<&A::start>(kStart, "start"),
        com::method<&A::pause>(kPause, "pause"),
        com::method<&A::abort>(kAbort, "abort"),
        com::method<&A::resume>(kResume, "resume"),
        com::propGet<&A::state>(kState, "state"),
        com::propGet<&A::propertyCount>(kPropertyCount, "propertyCount"),
        com::propGet<&A::ImageName>(kImageName, "ImageName"),
        com::propPut<&A::setImageName>(kImageName, "ImageName"),
        com::method<&A::logfile>(kLogfile, "logfile"),
        com::method<&A::TestEvent>(kTestEvent, "TestEvent"),
        com::method<&A::selectAlgorithm>(kSelectAlgorithm, "selectAlgorithm"),
        com::method<&A::unSelectAlgorithm>(kUnSelectAlgorithm, "unSelectAlgorithm"),
        com::propGet<&A::SaveOutput>(kSaveOutput, "SaveOutput"),
        com::propPut<&A::setSaveOutput>(kSaveOutput, "SaveOutput"),
        com::propGet<&A::UseThread>(kUseThread, "UseThread"),
        com::propPut<&A::setUseThread>(kUseThread, "UseThread"),
        com::propGet<&A::ReturnOutputImage>(kReturnOutputImage, "ReturnOutputImage"),
        com::propPut<&A::setReturnOutputImage>(kReturnOutputImage, "ReturnOutputImage"),
        com::propGet<&A::Pict>(kPict, "Pict"),
        com::method<&A::AddNewRoa>(kAddNewRoa, "AddNewRoa"),
        com::method<&A::GetRoa>(kGetRoa, "GetRoa"),
        com::method<&A::RemoveRoa>(kRemoveRoa, "RemoveRoa"),
        com::propGet<&A::RoaCount>(kRoaCount, "RoaCount"),
        com::propGet<&A::MarkupImagePath>(kMarkupImagePath, "MarkupImagePath"),
        com::propPut<&A::setMarkupImagePath>(kMarkupImagePath, "MarkupImagePath"),
        com::propPut<&A::setUserId>(kUserId, "UserId"),
        com::propPut<&A::setPassword>(kPassword, "Password"),
        com::method<&A::AddSummaryAttribute>(kAddSummaryAttribute, "AddSummaryAttribute"),
        com::method<&A::addClassifierDefinition>(kAddClassifierDefinition, "addClassifierDefinition"),
        com::propGet<&A::Incremental>(kIncremental, "Incremental"),
        com::method<&A::AddSummaryAttribute2>(kAddSummaryAttribute2, "AddSummaryAttribute2"),
        com::method<&A::getParameterByName>(kGetParameterByName, "getParameterByName"),
        com::method<&A::clearClassifierDefinitionCache>(kClearClassifierDefinitionCache,
                                                        "clearClassifierDefinitionCache"),
        com::propGet<&A::LogDirectory>(kLogDirectory, "LogDirectory"),
        com::propPut<&A::setLogDirectory>(kLogDirectory, "LogDirectory"),
        com::propGet<&A::PreProcessImage>(kPreProcessImage, "PreProcessImage"),
        com::propPut<&A::setPreProcessImage>(kPreProcessImage, "PreProcessImage"),
    });
    return table;
}

} // namespace zelt
