#pragma once
// The live scanner window's hold on its scanner controller `Controller`: the control created by
// its ProgID from the module that ships with the program, hidden inside the window, called
// late-bound by member name, its events passed on as signals of this object. Every call
// returns the control's status; a failed status is an error the control raised.
#include <cstdint>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "platform/com/HResult.h"
#include "platform/com/IDispatchable.h"

class QWidget;

namespace remote {

// Late-bound access to the objects the controller hands out (state, results, role lists).
// A member that is missing or fails gives a failed status and an invalid value; nothing throws.
com::Result<QVariant> lateGet(const com::DispatchPtr& object, const char* name, std::vector<QVariant> args = {});
com::HResult lateCall(const com::DispatchPtr& object, const char* name, std::vector<QVariant>& args);
// The object a property holds, or null.
com::DispatchPtr lateObject(const com::DispatchPtr& object, const char* name, std::vector<QVariant> args = {});

class ControllerHost : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kProgId = "Drovane.Controller";
    static constexpr const char* kModuleFile = "libDrovane.so";

    explicit ControllerHost(QWidget* owner);
    ~ControllerHost() override;

    bool created() const { return control_ != nullptr && object_ != nullptr; }
    QString creationError() const { return error_; }
    QObject* control() const { return object_; }
    // The control for late-bound callers; null when there is none.
    com::IDispatchable* dispatch() const { return created() ? control_.get() : nullptr; }

    // Whether a call of the control is under way: a waited command serves the thread's events
    // until its reply comes, so the window may be served in the middle of one.
    bool busy() const { return calls_ > 0; }
    // Ends the waits of the commands under way; the connection stays.
    com::HResult CancelWait();

    com::HResult setHost(const QString& host);
    com::HResult setPort(int32_t port);
    com::HResult Connect(int32_t& stat);
    com::HResult Disconnect();
    com::HResult Authenticate(const QString& name, QString& version, int32_t& stat, QString& error);
    com::HResult Authenticate2(const QString& name, const QString& user, const QString& password, int32_t role,
                               QString& version, int32_t& stat, QString& error, com::DispatchPtr& roles);
    com::HResult Authenticate3(const QString& name, const QString& token, QString& version, int32_t& stat,
                               QString& error);
    com::HResult GetState2(bool wait, int32_t macroWidth, int32_t prescanWidth, int32_t thumbnailWidth,
                           com::DispatchPtr& state);
    com::HResult GetState3(bool wait, int32_t macroWidth, int32_t prescanWidth, int32_t thumbnailWidth,
                           bool sendImages, com::DispatchPtr& state);
    com::HResult GetAreaCameraModes(com::DispatchPtr& modes);
    com::HResult GetSlideImage(bool wait, int16_t rack, int16_t slide, bool macro, bool label, bool stripes,
                               com::DispatchPtr& image);
    com::HResult GetCurrentSlide(int16_t& rack, int16_t& slide, int32_t& stat);
    com::HResult SetCurrentSlide(int32_t rack, int32_t slide, int32_t& stat);
    com::HResult QuickSnap2(bool wait, int32_t macroWidth, int32_t labelWidth, com::DispatchPtr& result);
    com::HResult QuickScan(bool wait, com::DispatchPtr& result);
    com::HResult AutoscanSingle(int32_t startStep, int32_t endStep, bool extendAfterScan, bool wait,
                                com::DispatchPtr& result);
    com::HResult CaptureZStack(float x, float y, const QString& cameraMode, float sweepLength, int16_t stackCount,
                               bool wait, com::DispatchPtr& result);
    com::HResult Move(float x, float y, bool wait, int32_t& stat);

signals:
    // The first call under way began (true), or the last one ended (false).
    void busyChanged(bool busy);
    void LCDUpdateReceived(bool orig, const QString& line1, const QString& line2, const QString& line3,
                           const QString& line4);
    void GetMacroCameraImageReceived(bool orig, const com::DispatchPtr& result);
    void CaptureZStackReceived(bool orig, const com::DispatchPtr& result);
    void AutoscanReceived(bool orig, const com::DispatchPtr& result);
    void QuickSnapReceived(bool orig, const com::DispatchPtr& result);
    void CurrentSlideChanged(bool orig, int rack, int slide);
    void RackStatusChanged(bool orig, int rack, const QString& status);
    void SlideStatusChanged(bool orig, int rack, int slide, const QString& status);
    void QuickScanReceived(bool orig, const com::DispatchPtr& result);
    void DisconnectReceived();

private slots:
    void onLCDUpdate(bool orig, QString line1, QString line2, QString line3, QString line4);
    void onGetMacroCameraImage(bool orig, com::DispatchPtr result);
    void onCaptureZStack(bool orig, com::DispatchPtr result);
    void onAutoscan(bool orig, com::DispatchPtr result);
    void onQuickSnap(bool orig, com::DispatchPtr result);
    void onCurrentSlideChanged(bool orig, int rack, int slide);
    void onRackStatusChanged(bool orig, int rack, QString status);
    void onSlideStatusChanged(bool orig, int rack, int slide, QString status);
    void onQuickScan(bool orig, com::DispatchPtr result);
    void onDisconnect();

private:
    com::HResult call(const char* name, std::vector<QVariant>& args);
    com::HResult put(const char* name, const QVariant& value);

    com::DispatchPtr control_;
    QPointer<QObject> object_;
    QString error_;
    int calls_ = 0;
};

} // namespace remote
