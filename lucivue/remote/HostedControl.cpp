/*
 * Makes a module's control by ProgID, requires that it is also a Qt object, names it and gives it
 * to the owning window; failure comes back as text in the result.
 */
#include "remote/HostedControl.h"

#include <QWidget>

#include "platform/com/HResult.h"
#include "platform/com/ShippedModule.h"

namespace remote {

HostedControl CreateHostedControl(const char* progId, const char* moduleFile, const QString& what,
                                  const QString& name, QWidget* owner, bool visible)
{
    HostedControl made;
    com::DispatchPtr created;
    const com::HResult hr = com::createShippedInstance(progId, moduleFile, created);
    // Naming, parenting and event connections all go through Qt, so a control that is not a
    // QObject counts as not made: control and object stay null and only error is filled.
    QObject* object = created ? dynamic_cast<QObject*>(created.get()) : nullptr;
    if (com::FAILED(hr) || !object) {
        made.error = com::errorText();
        if (made.error.isEmpty())
            made.error = QStringLiteral("%1 \"%2\" could not be created.").arg(what, QLatin1String(progId));
        return made;
    }
    made.control = created;
    made.object = object;
    object->setObjectName(name);
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        widget->setParent(owner);
        if (visible) {
            widget->move(0, 0);
            widget->show();
        } else {
            widget->hide();
        }
    } else {
        object->setParent(owner);
    }
    return made;
}

} // namespace remote
