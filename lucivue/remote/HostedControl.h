#pragma once
// A control of one of the modules shipped with the program, created by its ProgID and placed
// inside the window that holds it; the window calls it late-bound and connects its events.
#include <QObject>
#include <QString>

#include "platform/com/IDispatchable.h"

class QWidget;

namespace remote {

struct HostedControl {
    com::DispatchPtr control;
    QObject* object = nullptr; // the same control as a Qt object; null when it was not made
    QString error;             // why it was not made
};

// Creates `progId` from `moduleFile` and gives it to `owner` under `name`. A control that is a
// widget is shown at the owner's top left when `visible`, else kept hidden. `what` names the
// control in the error text when the module gives none.
HostedControl CreateHostedControl(const char* progId, const char* moduleFile, const QString& what,
                                  const QString& name, QWidget* owner, bool visible);

} // namespace remote
