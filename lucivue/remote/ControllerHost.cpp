/*
 * Wraps a scanner control that is known only by member names at run time. A typed method packs its
 * arguments into a vector in the control's parameter order, sends it through call(), which counts
 * the calls under way, and unpacks the slots the control filled. Property writes go through put()
 * and are not counted. In the other direction, the control's events arrive at private slots that
 * emit them again as signals of this object. When creation fails the object stays usable: calls
 * and property writes return E_FAIL.
 */
#include "remote/ControllerHost.h"

#include <QWidget>

#include "platform/com/DispatchTable.h"
#include "remote/HostedControl.h"

namespace remote {

namespace {

// VARIANT_BOOL as the control takes it.
QVariant vbBool(bool value)
{
    // COM's true is -1, all bits set, not 1.
    return QVariant(int(value ? -1 : 0));
}

} // namespace

// Asks for property or method alike, so the caller needn't know which the member is. The arguments
// are a copy: anything the member writes into them is lost, and lateCall is the one to use for
// that.
com::Result<QVariant> lateGet(const com::DispatchPtr& object, const char* name, std::vector<QVariant> args)
{
    if (!object)
        return {com::E_POINTER, QVariant()};
    return com::invoke(*object, name, com::InvokeKind::PropertyGet | com::InvokeKind::Method, args);
}

// The vector is the caller's own, so values the member puts into its arguments can be read there
// after the call.
com::HResult lateCall(const com::DispatchPtr& object, const char* name, std::vector<QVariant>& args)
{
    if (!object)
        return com::E_POINTER;
    return com::invoke(*object, name, com::InvokeKind::Method, args).hr;
}

com::DispatchPtr lateObject(const com::DispatchPtr& object, const char* name, std::vector<QVariant> args)
{
    const auto r = lateGet(object, name, std::move(args));
    // A failed status and a missing object look the same to the caller; use lateGet where the
    // difference matters.
    return com::FAILED(r.hr) ? nullptr : com::toObject(r.value);
}

ControllerHost::ControllerHost(QWidget* owner) : QObject(owner)
{
    const HostedControl made = CreateHostedControl(kProgId, kModuleFile, QStringLiteral("The scanner controller"),
                                                   QStringLiteral("Controller"), owner, false);
    // Leaves both handles null and the reason in creationError(); no event is connected.
    if (!made.object) {
        error_ = made.error;
        return;
    }
    // Two handles on one control: control_ takes the calls, object_ gives the signals. object_
    // turns null when the control is destroyed with its owner widget, and created() then reports
    // false.
    control_ = made.control;
    object_ = made.object;
    QObject* object = made.object;
    // The control's class is not known at compile time, so the events are connected by signature
    // text. A parameter type spelled differently from the control's own signal makes connect fail
    // at run time only, and that event would then never arrive.
    connect(object, SIGNAL(LCDUpdateReceived(bool, QString, QString, QString, QString)), this,
            SLOT(onLCDUpdate(bool, QString, QString, QString, QString)));
    connect(object, SIGNAL(GetMacroCameraImageReceived(bool, com::DispatchPtr)), this,
            SLOT(onGetMacroCameraImage(bool, com::DispatchPtr)));
    connect(object, SIGNAL(CaptureZStackReceived(bool, com::DispatchPtr)), this,
            SLOT(onCaptureZStack(bool, com::DispatchPtr)));
    connect(object, SIGNAL(AutoscanReceived(bool, com::DispatchPtr)), this, SLOT(onAutoscan(bool, com::DispatchPtr)));
    connect(object, SIGNAL(QuickSnapReceived(bool, com::DispatchPtr)), this, SLOT(onQuickSnap(bool, com::DispatchPtr)));
    connect(object, SIGNAL(CurrentSlideChanged(bool, int, int)), this, SLOT(onCurrentSlideChanged(bool, int, int)));
    connect(object, SIGNAL(RackStatusChanged(bool, int, QString)), this, SLOT(onRackStatusChanged(bool, int, QString)));
    connect(object, SIGNAL(SlideStatusChanged(bool, int, int, QString)), this,
            SLOT(onSlideStatusChanged(bool, int, int, QString)));
    connect(object, SIGNAL(QuickScanReceived(bool, com::DispatchPtr)), this, SLOT(onQuickScan(bool, com::DispatchPtr)));
    connect(object, SIGNAL(DisconnectReceived()), this, SLOT(onDisconnect()));
}

// The control goes with its owner widget; its receive thread is joined there.
ControllerHost::~ControllerHost() = default;

// The one way to the control's methods. The arguments go in by reference, since the control
// returns its results in the same slots; callers must keep the slot order and read the results
// only after a successful status.
com::HResult ControllerHost::call(const char* name, std::vector<QVariant>& args)
{
    if (!created())
        return com::E_FAIL;
    // Counted on every way out; calls made from events served inside a call nest.
    struct Under {
        ControllerHost& host;
        explicit Under(ControllerHost& h) : host(h)
        {
            // Only the outermost call is announced. A call made from an event served inside
            // another takes the count from 1 to 2 and back to 1 without a signal; the outer one
            // then takes it to 0 and reports false.
            if (host.calls_++ == 0)
                emit host.busyChanged(true);
        }
        ~Under()
        {
            // Runs after the invoke but before the calling method has unpacked its results, so a
            // listener to busyChanged(false) can't count on the caller's output values yet.
            if (--host.calls_ == 0)
                emit host.busyChanged(false);
        }
    } under(*this);
    // The invoke works on a local copy of the pointer, as events served during a wait can run
    // other code of the window.
    const com::DispatchPtr control = control_;
    return com::invoke(*control, name, com::InvokeKind::Method, args).hr;
}

// Meant to be called while another command waits, from an event served in that wait. It is counted
// like other calls, so there it nests and busyChanged stays silent.
com::HResult ControllerHost::CancelWait()
{
    std::vector<QVariant> args;
    return call("CancelWait", args);
}

// Goes straight to the control, past the counter: setting a property never makes busy() true.
com::HResult ControllerHost::put(const char* name, const QVariant& value)
{
    if (!created())
        return com::E_FAIL;
    std::vector<QVariant> args{value};
    return com::invoke(*control_, name, com::InvokeKind::PropertyPut, args).hr;
}

com::HResult ControllerHost::setHost(const QString& host)
{
    return put("Host", host);
}

com::HResult ControllerHost::setPort(int32_t port)
{
    return put("Port", port);
}

// There are two results: the returned status says whether the call itself worked, stat is what the
// control answered. After a failed call stat keeps the value the caller put in, so it must not be
// read as an answer.
com::HResult ControllerHost::Connect(int32_t& stat)
{
    std::vector<QVariant> args{stat};
    const com::HResult hr = call("Connect", args);
    if (com::SUCCEEDED(hr))
        stat = args[0].toInt();
    return hr;
}

com::HResult ControllerHost::Disconnect()
{
    std::vector<QVariant> args;
    return call("Disconnect", args);
}

com::HResult ControllerHost::Authenticate(const QString& name, QString& version, int32_t& stat, QString& error)
{
    std::vector<QVariant> args{name, version, stat, error};
    const com::HResult hr = call("Authenticate", args);
    // Slot 0 is the name that was sent; the outputs follow it in parameter order. On failure all
    // three keep their old values, error included.
    if (com::SUCCEEDED(hr)) {
        version = args[1].toString();
        stat = args[2].toInt();
        error = args[3].toString();
    }
    return hr;
}

com::HResult ControllerHost::Authenticate2(const QString& name, const QString& user, const QString& password,
                                           int32_t role, QString& version, int32_t& stat, QString& error,
                                           com::DispatchPtr& roles)
{
    // Four inputs come first, so the outputs are slots 4 to 7. The caller's roles object is sent
    // along in the last slot and replaced by what comes back.
    std::vector<QVariant> args{name, user, password, role, version, stat, error, com::toVariant(roles)};
    const com::HResult hr = call("Authenticate2", args);
    if (com::SUCCEEDED(hr)) {
        version = args[4].toString();
        stat = args[5].toInt();
        error = args[6].toString();
        roles = com::toObject(args[7]);
    }
    return hr;
}

com::HResult ControllerHost::Authenticate3(const QString& name, const QString& token, QString& version,
                                           int32_t& stat, QString& error)
{
    std::vector<QVariant> args{name, token, version, stat, error};
    const com::HResult hr = call("Authenticate3", args);
    if (com::SUCCEEDED(hr)) {
        version = args[2].toString();
        stat = args[3].toInt();
        error = args[4].toString();
    }
    return hr;
}

com::HResult ControllerHost::GetState2(bool wait, int32_t macroWidth, int32_t prescanWidth, int32_t thumbnailWidth,
                                       com::DispatchPtr& state)
{
    std::vector<QVariant> args{vbBool(wait), macroWidth, prescanWidth, thumbnailWidth, QVariant()};
    const com::HResult hr = call("GetState2", args);
    // Object results differ from the plain ones: on failure the caller's pointer is cleared, so an
    // earlier state can't be taken for a new one.
    state = com::SUCCEEDED(hr) ? com::toObject(args[4]) : nullptr;
    return hr;
}

com::HResult ControllerHost::GetState3(bool wait, int32_t macroWidth, int32_t prescanWidth, int32_t thumbnailWidth,
                                       bool sendImages, com::DispatchPtr& state)
{
    // sendImages takes slot 4, which moves the state to slot 5, one further than in GetState2.
    std::vector<QVariant> args{vbBool(wait), macroWidth, prescanWidth, thumbnailWidth, vbBool(sendImages), QVariant()};
    const com::HResult hr = call("GetState3", args);
    state = com::SUCCEEDED(hr) ? com::toObject(args[5]) : nullptr;
    return hr;
}

com::HResult ControllerHost::GetAreaCameraModes(com::DispatchPtr& modes)
{
    std::vector<QVariant> args{QVariant()};
    const com::HResult hr = call("GetAreaCameraModes", args);
    modes = com::SUCCEEDED(hr) ? com::toObject(args[0]) : nullptr;
    return hr;
}

com::HResult ControllerHost::GetSlideImage(bool wait, int16_t rack, int16_t slide, bool macro, bool label,
                                           bool stripes, com::DispatchPtr& image)
{
    // The 16-bit numbers travel as int. Six inputs precede the empty slot, so the image is read
    // from slot 6.
    std::vector<QVariant> args{vbBool(wait), int(rack), int(slide), vbBool(macro), vbBool(label), vbBool(stripes),
                               QVariant()};
    const com::HResult hr = call("GetSlideImage", args);
    image = com::SUCCEEDED(hr) ? com::toObject(args[6]) : nullptr;
    return hr;
}

com::HResult ControllerHost::GetCurrentSlide(int16_t& rack, int16_t& slide, int32_t& stat)
{
    std::vector<QVariant> args{int(rack), int(slide), stat};
    const com::HResult hr = call("GetCurrentSlide", args);
    if (com::SUCCEEDED(hr)) {
        // The numbers come back as int and are narrowed, so rack and slide must fit in 16 bits;
        // SetCurrentSlide takes them as 32-bit values.
        rack = int16_t(args[0].toInt());
        slide = int16_t(args[1].toInt());
        stat = args[2].toInt();
    }
    return hr;
}

com::HResult ControllerHost::SetCurrentSlide(int32_t rack, int32_t slide, int32_t& stat)
{
    std::vector<QVariant> args{rack, slide, stat};
    const com::HResult hr = call("SetCurrentSlide", args);
    if (com::SUCCEEDED(hr))
        stat = args[2].toInt();
    return hr;
}

com::HResult ControllerHost::QuickSnap2(bool wait, int32_t macroWidth, int32_t labelWidth, com::DispatchPtr& result)
{
    std::vector<QVariant> args{vbBool(wait), macroWidth, labelWidth, QVariant()};
    const com::HResult hr = call("QuickSnap2", args);
    // With a wait, this is reached when the command has ended; events may have been served in
    // between, so the caller should recheck window state it read before.
    result = com::SUCCEEDED(hr) ? com::toObject(args[3]) : nullptr;
    return hr;
}

com::HResult ControllerHost::QuickScan(bool wait, com::DispatchPtr& result)
{
    std::vector<QVariant> args{vbBool(wait), QVariant()};
    const com::HResult hr = call("QuickScan", args);
    result = com::SUCCEEDED(hr) ? com::toObject(args[1]) : nullptr;
    return hr;
}

com::HResult ControllerHost::AutoscanSingle(int32_t startStep, int32_t endStep, bool extendAfterScan, bool wait,
                                            com::DispatchPtr& result)
{
    // The two flags are in the order extendAfterScan, wait; both are plain numbers here, so a swap
    // would go unnoticed by the compiler.
    std::vector<QVariant> args{startStep, endStep, vbBool(extendAfterScan), vbBool(wait), QVariant()};
    const com::HResult hr = call("AutoscanSingle", args);
    result = com::SUCCEEDED(hr) ? com::toObject(args[4]) : nullptr;
    return hr;
}

com::HResult ControllerHost::CaptureZStack(float x, float y, const QString& cameraMode, float sweepLength,
                                           int16_t stackCount, bool wait, com::DispatchPtr& result)
{
    // The float values keep their single-precision type in the QVariant, and the stack count is
    // widened to int.
    std::vector<QVariant> args{x, y, cameraMode, sweepLength, int(stackCount), vbBool(wait), QVariant()};
    const com::HResult hr = call("CaptureZStack", args);
    result = com::SUCCEEDED(hr) ? com::toObject(args[6]) : nullptr;
    return hr;
}

com::HResult ControllerHost::Move(float x, float y, bool wait, int32_t& stat)
{
    std::vector<QVariant> args{x, y, vbBool(wait), stat};
    const com::HResult hr = call("Move", args);
    if (com::SUCCEEDED(hr))
        stat = args[3].toInt();
    return hr;
}

// This slot and those after it only relay. They take their parameters by value, with orig passed
// on unchanged, and the slot names and types must stay in step with the SLOT texts in the
// constructor.
void ControllerHost::onLCDUpdate(bool orig, QString line1, QString line2, QString line3, QString line4)
{
    emit LCDUpdateReceived(orig, line1, line2, line3, line4);
}

void ControllerHost::onGetMacroCameraImage(bool orig, com::DispatchPtr result)
{
    emit GetMacroCameraImageReceived(orig, result);
}

void ControllerHost::onCaptureZStack(bool orig, com::DispatchPtr result)
{
    emit CaptureZStackReceived(orig, result);
}

void ControllerHost::onAutoscan(bool orig, com::DispatchPtr result)
{
    emit AutoscanReceived(orig, result);
}

void ControllerHost::onQuickSnap(bool orig, com::DispatchPtr result)
{
    emit QuickSnapReceived(orig, result);
}

void ControllerHost::onCurrentSlideChanged(bool orig, int rack, int slide)
{
    emit CurrentSlideChanged(orig, rack, slide);
}

void ControllerHost::onRackStatusChanged(bool orig, int rack, QString status)
{
    emit RackStatusChanged(orig, rack, status);
}

void ControllerHost::onSlideStatusChanged(bool orig, int rack, int slide, QString status)
{
    emit SlideStatusChanged(orig, rack, slide, status);
}

void ControllerHost::onQuickScan(bool orig, com::DispatchPtr result)
{
    emit QuickScanReceived(orig, result);
}

// Nothing is reset here: the control stays created and the call count is left to the calls still
// under way.
void ControllerHost::onDisconnect()
{
    emit DisconnectReceived();
}

} // namespace remote
