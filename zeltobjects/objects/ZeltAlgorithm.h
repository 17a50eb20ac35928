#pragma once
// `ZeltAlgorithm` (IZeltAlgorithm, events _IZeltAlgorithmEvents): the scriptable object through
// which a client runs one algorithm plug-in over one slide image. It owns one plug-in host,
// created when a plug-in is selected; the host holds parameters, regions, settings and the run
// state, and performs runs on its processing thread or on the caller's.
//
// Events are Qt signals named like the events. They are delivered on the thread the object
// lives on (the thread that created it, normally the GUI thread) and the run waits for each
// delivery: from the run thread they are handed over with a blocking queued call, so that
// thread must run its event loop while a threaded run goes on. Every wait this object makes
// for a run to end (abort, unselect, destruction) keeps that loop turning, so a stop asked on
// the GUI thread while the run thread is delivering an event does not deadlock.
//
// Member files:
//   ZeltAlgorithm.cpp          construction, selection, start and abort, the member table
//   ZeltAlgorithmEvents.cpp    the host's handlers and the delivery of events
//   ZeltAlgorithmMembers.cpp   title information, parameters, run settings, regions, summary
//                              attributes and classifier definitions
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>

#include "platform/com/DispatchTable.h"
#include "platform/com/EventTable.h"
#include "platform/com/IDispatchable.h"
#include "zeltobjects/objects/ZeltInfo.h"
#include "zeltobjects/objects/ZeltParameter.h"
#include "zeltobjects/objects/ZeltRoa.h"

class cZeltAlgorithmPrx;
class cZeltProgress;
class cZeltResult;

namespace zelt {

class ZeltAlgorithm : public QObject, public com::Object {
    Q_OBJECT

public:
    ZeltAlgorithm();
    ~ZeltAlgorithm() override;

    const com::DispatchTable& dispatchTable() const override;
    const com::EventTable* eventTable() const override;

    // ---- run control
    com::HResult start();
    com::HResult pause() { return com::E_NOTIMPL; }
    com::HResult abort();
    com::HResult resume() { return com::E_NOTIMPL; }
    // The host's run state; an empty value without a selected algorithm.
    QVariant state() const;
    com::HResult logfile(int32_t, const QString&) { return com::E_NOTIMPL; }
    com::HResult TestEvent(int32_t) { return com::E_FAIL; }
    com::HResult selectAlgorithm(const QString& algorithmDll);
    com::HResult unSelectAlgorithm();

    // ---- information and parameters
    com::Result<com::Ptr<ZeltInfo>> TitleInfo();
    com::Result<com::Ptr<ZeltParameter>> Parameter(int32_t which);
    com::HResult setParameter(int32_t which, const com::DispatchPtr& value);
    QVariant propertyCount() const;
    com::Result<QString> ImageName() const { return {com::E_NOTIMPL, {}}; }
    com::HResult setImageName(const QString& name);
    com::Result<com::Ptr<ZeltParameter>> getParameterByName(const QString& name);

    // ---- run settings (flags read -1 or 0; an empty value without a selected algorithm)
    QVariant SaveOutput() const;
    com::HResult setSaveOutput(int32_t value);
    QVariant UseThread() const;
    com::HResult setUseThread(int32_t value);
    QVariant ReturnOutputImage() const { return SaveOutput(); }
    com::HResult setReturnOutputImage(int32_t value) { return setSaveOutput(value); }
    QVariant PreProcessImage() const;
    com::HResult setPreProcessImage(int32_t value);
    com::Result<com::DispatchPtr> Pict() const { return {com::E_NOTIMPL, {}}; }
    com::Result<QString> MarkupImagePath() const;
    com::HResult setMarkupImagePath(const QString& path);
    com::HResult setUserId(const QString& text);
    com::HResult setPassword(const QString& text);
    com::Result<int32_t> Incremental() const;
    QString LogDirectory() const;
    void setLogDirectory(const QString& folder);

    // ---- regions of analysis, summary attributes, classifier definitions
    com::Result<com::Ptr<ZeltRoa>> AddNewRoa();
    com::Result<com::Ptr<ZeltRoa>> GetRoa(int32_t index) const; // 0-based
    com::HResult RemoveRoa(int32_t index);                       // 1-based
    int32_t RoaCount() const;
    com::HResult AddSummaryAttribute(const QString& name, const QString& value);
    com::HResult AddSummaryAttribute2(const QString& name, const QString& value, int32_t displayColor);
    com::HResult addClassifierDefinition(const QString& name, const QString& value);
    com::HResult clearClassifierDefinitionCache();

    // ---- for the module and its tests
    bool isAlgorithmSelected() const;
    // The host of the selected algorithm, or null.
    cZeltAlgorithmPrx* host() const { return host_.get(); }
    int32_t hostHandle() const { return hostHandle_; }
    int32_t RemoveAllROA();

signals:
    void ProgressEvent(com::DispatchPtr p);
    void ResultEvent(com::DispatchPtr p);
    void ImageUpdated(QString ImagePath);
    void MarkupReady(QString ImagePath, int InputRegionId);

private:
    // The host's handlers; the host passes this object back as their user data.
    static void ProgressEventHandler(cZeltProgress* record);
    static void ResultEventHandler(cZeltResult* record, int flag);
    static void MarkupEventHandler(void* object, const char* path, int inputRegionId);
    static int LogMessageHandler(void* userData, int type, int level, const char* text);
    // The host frees its region records: the region objects are detached from them first.
    static void RegionsReleasedHandler(void* object);
    // Runs `emitter` on this object's thread and waits for it (directly when already there, or
    // when that thread can take no calls).
    template <class F>
    void deliver(F emitter);
    // A reference that keeps this object alive while a run reports to it (a client may let go
    // of it inside an event handler); null when its last reference has already gone.
    com::Ptr<ZeltAlgorithm> holdForRun();
    // Lets go of such a reference on this object's own thread, once the run no longer waits
    // there: a destruction it causes never runs on the run's thread or inside a delivery.
    void releaseOnOwnThread(com::Ptr<ZeltAlgorithm> hold);

    // Asks a run in progress to stop and waits for its end, keeping this thread's event loop
    // turning meanwhile; then lets the host finish the stop. Asked from inside the run, it only
    // raises the stop.
    void stopRun();
    // True on this object's thread while one of its event handlers runs for a threaded run:
    // that run waits for the handler to return, so nothing here may wait for the run.
    bool insideRunDelivery() const;
    bool isActive() const;
    // Sets the thread's error information (source: this class's ProgID) and returns hr; a code
    // of 0 is returned as DISP_E_EXCEPTION.
    static com::HResult report(com::HResult hr, const std::string& text);
    // Inside a catch block of a parameter request: the error line, and the error reported with
    // a COM error's own code and message, or as E_FAIL with the request's exception text.
    static com::HResult parameterRequestFailed();
    // Takes the region at the 1-based position out of the list (the caller holds the lock).
    void dropRegionLocked(size_t position, bool askHost);

    std::unique_ptr<cZeltAlgorithmPrx> host_;
    int32_t hostHandle_ = 0;
    // Guards the region list and the clean-up flag: the run thread empties the list at the end
    // of a run while clients read it.
    mutable std::mutex regionMutex_;
    int cleanup_ = 0;
    std::vector<com::Ptr<ZeltRoa>> regions_;
    std::vector<com::Ptr<ZeltParameter>> parameters_;
    // Event handlers running on this object's thread for a run on another thread.
    int runDeliveries_ = 0;
};

} // namespace zelt
