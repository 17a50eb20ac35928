// The host's three handlers, which turn its progress, result and markup reports into the events
// of _IZeltAlgorithmEvents, the delivery of those events, and the host's message sink.
#include "zeltobjects/objects/ZeltAlgorithm.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "platform/Numbers.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"
#include "zeltobjects/objects/ZeltLog.h"
#include "zeltobjects/objects/ZeltProgress.h"
#include "zeltobjects/objects/ZeltResult.h"
#include "zeltobjects/records/cZeltProgress.h"
#include "zeltobjects/records/cZeltResult.h"

namespace zelt {

namespace {
// Log lines are cut where the original line buffer ended.
std::string cut(std::string text)
{
    constexpr size_t kLongestLine = 1023;
    if (text.size() > kLongestLine)
        text.resize(kLongestLine);
    return text;
}
} // namespace

template <class F>
void ZeltAlgorithm::deliver(F emitter)
{
    QThread* home = thread();
    const bool direct = home == QThread::currentThread() || !QCoreApplication::instance() || !home ||
                        home->isFinished() || !home->eventDispatcher();
    if (direct) {
        emitter();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, &emitter] {
            ++runDeliveries_;
            emitter();
            --runDeliveries_;
        },
        Qt::BlockingQueuedConnection);
}

com::Ptr<ZeltAlgorithm> ZeltAlgorithm::holdForRun()
{
    return tryAddRef() ? com::Ptr<ZeltAlgorithm>::adopt(this) : com::Ptr<ZeltAlgorithm>();
}

void ZeltAlgorithm::releaseOnOwnThread(com::Ptr<ZeltAlgorithm> hold)
{
    if (!hold)
        return;
    QThread* home = thread();
    const bool here = home == QThread::currentThread() || !QCoreApplication::instance() || !home ||
                      home->isFinished() || !home->eventDispatcher();
    if (here) {
        hold.reset();
        return;
    }
    QMetaObject::invokeMethod(this, [hold]() mutable { hold.reset(); }, Qt::QueuedConnection);
}

void ZeltAlgorithm::ProgressEventHandler(cZeltProgress* record)
{
    if (!record)
        return;
    try {
        auto* self = static_cast<ZeltAlgorithm*>(record->getCallBackObject());
        ZELT_LOG_LEVEL(1, platform::cFormat("Progress received. Percent complete = %d", record->getPercentComplete()));
        if (!self) {
            ZELT_LOG_ERROR("Null object pointer passed to Progress event.");
            return;
        }
        auto progress = com::make<ZeltProgress>();
        progress->setPercentComplete(record->getPercentComplete());
        const int32_t status = record->getProgressStatus();
        const bool final = record->getPercentComplete() == 100;
        if (status < 0) {
            ZELT_LOG_ERROR(cut(platform::cFormat("Algorithm run failed. Err code = %d, Err desc = %s", status,
                                                 record->getStatusDescription())));
            ZELT_LOG_ERROR("Algorithm run failed. Setting status to E_FAIL");
            progress->setStatus(com::E_FAIL);
        } else {
            // A positive code (an aborted run's) is no failure: its description tells why it ended.
            progress->setStatus(0);
        }
        progress->setStatusDescription(QString::fromUtf8(record->getStatusDescription()));
        const com::DispatchPtr argument(progress.get());
        com::Ptr<ZeltAlgorithm> hold = self->holdForRun();
        self->deliver([self, argument] { emit self->ProgressEvent(argument); });
        if (final) {
            ZELT_LOG("100 percent done. Cleaning up ROA");
            {
                std::lock_guard lock(self->regionMutex_);
                self->cleanup_ = 1;
            }
            self->RemoveAllROA();
            std::lock_guard lock(self->regionMutex_);
            self->cleanup_ = 0;
        }
        self->releaseOnOwnThread(std::move(hold));
    } catch (...) {
        ZELT_LOG_ERROR("Exception in Progress event.");
    }
}

void ZeltAlgorithm::ResultEventHandler(cZeltResult* record, int)
{
    try {
        ZELT_LOG("Starting result event.");
        if (!record) {
            ZELT_LOG_ERROR("Null result pointer passed to result callback.");
        } else if (auto* self = static_cast<ZeltAlgorithm*>(record->getCallBackObject()); !self) {
            ZELT_LOG_ERROR("Null COM pointer passed to result callback.");
        } else {
            std::string text;
            record->toXml(text);
            auto result = com::make<ZeltResult>();
            result->init(QString::fromStdString(text));
            const com::DispatchPtr argument(result.get());
            com::Ptr<ZeltAlgorithm> hold = self->holdForRun();
            self->deliver([self, argument] { emit self->ResultEvent(argument); });
            self->releaseOnOwnThread(std::move(hold));
        }
        ZELT_LOG("Ending Result event.");
    } catch (...) {
        ZELT_LOG("Exception in Result event.");
    }
}

void ZeltAlgorithm::MarkupEventHandler(void* object, const char* path, int inputRegionId)
{
    try {
        ZELT_LOG(cut(platform::cFormat("Sending markup Event. Path = %s", path ? path : "")));
        auto* self = static_cast<ZeltAlgorithm*>(object);
        if (!self) {
            ZELT_LOG_ERROR("Invalid pointer to callback object in markup event handler.");
            return;
        }
        const QString imagePath = QString::fromUtf8(path ? path : "");
        com::Ptr<ZeltAlgorithm> hold = self->holdForRun();
        self->deliver([self, imagePath, inputRegionId] { emit self->MarkupReady(imagePath, inputRegionId); });
        self->releaseOnOwnThread(std::move(hold));
        ZELT_LOG("Sending markup event done.");
    } catch (...) {
        ZELT_LOG_ERROR("Exception in markup event.");
    }
}

void ZeltAlgorithm::RegionsReleasedHandler(void* object)
{
    auto* self = static_cast<ZeltAlgorithm*>(object);
    if (!self)
        return;
    std::lock_guard lock(self->regionMutex_);
    for (const com::Ptr<ZeltRoa>& region : self->regions_)
        if (region)
            region->Cleanup();
}

int ZeltAlgorithm::LogMessageHandler(void*, int type, int level, const char* text)
{
    const std::string line = text ? text : "";
    auto& log = ZeltLog::instance();
    if (type == 0)
        log.write(Severity::Info, level, __FILE__, __LINE__, line);
    else if (type == 1)
        log.write(Severity::Warning, 0, __FILE__, __LINE__, line);
    else if (type == 2)
        log.write(Severity::Error, 0, __FILE__, __LINE__, line);
    return 0;
}

} // namespace zelt
