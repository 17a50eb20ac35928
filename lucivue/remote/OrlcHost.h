#pragma once
// The conference window's hold on its conference client control `QmrC1`: the `Orlc` control
// created by its ProgID from the module that ships with the program, hidden inside the window,
// called late-bound, its two events passed on as signals of this object.
#include <cstdint>

#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/com/IDispatchable.h"

class QWidget;

namespace remote {

class OrlcHost : public QObject {
    Q_OBJECT

public:
    // Creates the control inside `owner` (hidden). `created()` tells whether that worked; the
    // error text of a failure is in `creationError()`.
    explicit OrlcHost(QWidget* owner);
    ~OrlcHost() override;

    bool created() const { return control_ != nullptr; }
    QString creationError() const { return error_; }

    // Nonzero when the connection is established.
    int32_t Connect(const QString& server, int32_t port);
    void Disconnect();
    int32_t ConnectionStatus() const;
    void SendORLMsg(const QString& type, const QString& data);
    void SendReceiveOrlMsg(const QString& type, const QString& data, QString& replyType, QString& replyData,
                           int32_t timeoutMs);

    QObject* control() const { return object_; }

signals:
    void ConnStatusChanged(int Status);
    void OrlMsgRecieved(const QString& MessageType, const QString& Message);

private:
    com::DispatchPtr control_;
    QPointer<QObject> object_;
    QString error_;
};

} // namespace remote
