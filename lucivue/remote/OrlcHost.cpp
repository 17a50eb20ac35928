/*
 * Creates the conference control once, in the constructor, and from then on drives it with
 * late-bound calls that name a method by DISPID and carry the arguments in a QVariant vector. What
 * the control hands back through parameters is read from that same vector after the call. Events
 * travel the other way, from the control's signals straight to this object's own.
 */
#include "remote/OrlcHost.h"

#include <vector>

#include <QVariant>
#include <QWidget>

#include "platform/com/DispatchTable.h"
#include "platform/com/HResult.h"
#include "remote/HostedControl.h"

namespace remote {

namespace {

constexpr const char* kProgId = "Tolvane.Orlc";
constexpr const char* kModuleFile = "libTolvane.so";

// DISPIDs of `IOrlc`.
enum : com::DispId { kDisconnect = 1, kConnect = 2, kConnectionStatus = 3, kSendORLMsg = 4, kSendReceiveOrlMsg = 5 };

} // namespace

OrlcHost::OrlcHost(QWidget* owner) : QObject(owner)
{
    const HostedControl made = CreateHostedControl(kProgId, kModuleFile, QStringLiteral("The conference control"),
                                                   QStringLiteral("QmrC1"), owner, false);
    // On failure only the error text is kept; the two pointers stay null, which turns each later
    // call into a no-op or a 0.
    if (!made.object) {
        error_ = made.error;
        return;
    }
    control_ = made.control;
    object_ = made.object;
    QObject* object = made.object;
    // The control's class is known only at run time, so the connections go by signature text; a
    // name or type that differs from the control's shows up only when this runs.
    connect(object, SIGNAL(ConnStatusChanged(int)), this, SIGNAL(ConnStatusChanged(int)));
    connect(object, SIGNAL(OrlMsgRecieved(QString, QString)), this, SIGNAL(OrlMsgRecieved(QString, QString)));
}

// The control goes with its owner widget, which closes its connection without raising events
// into a window that is going.
OrlcHost::~OrlcHost() = default;

int32_t OrlcHost::Connect(const QString& server, int32_t port)
{
    // Both are tested because the guarded pointer goes null by itself when the control's QObject
    // is destroyed, while the interface pointer would still look set.
    if (!control_ || !object_)
        return 0;
    // The third element is the slot for the result, so the status is read from args[2] and not
    // from the call's return value.
    std::vector<QVariant> args{server, port, 0};
    const auto r = com::invoke(*control_, kConnect, com::InvokeKind::Method, args);
    return com::FAILED(r.hr) ? 0 : args[2].toInt();
}

void OrlcHost::Disconnect()
{
    if (control_ && object_)
        com::invoke(*control_, kDisconnect, com::InvokeKind::Method);
}

int32_t OrlcHost::ConnectionStatus() const
{
    if (!control_ || !object_)
        return 0;
    return com::invoke(*control_, kConnectionStatus, com::InvokeKind::PropertyGet).value.toInt();
}

void OrlcHost::SendORLMsg(const QString& type, const QString& data)
{
    if (!control_ || !object_)
        return;
    std::vector<QVariant> args{type, data};
    com::invoke(*control_, kSendORLMsg, com::InvokeKind::Method, args);
}

void OrlcHost::SendReceiveOrlMsg(const QString& type, const QString& data, QString& replyType, QString& replyData,
                                 int32_t timeoutMs)
{
    if (!control_ || !object_)
        return;
    std::vector<QVariant> args{type, data, replyType, replyData, timeoutMs};
    const auto r = com::invoke(*control_, kSendReceiveOrlMsg, com::InvokeKind::Method, args);
    // A failed call leaves the caller's reply strings as they were.
    if (com::FAILED(r.hr))
        return;
    replyType = args[2].toString();
    replyData = args[3].toString();
}

} // namespace remote
