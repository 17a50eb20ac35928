/*
 * Turns each plug-in manager call into a late-bound invoke on one control, with the arguments
 * packed in parameter order. Failures never reach the caller as errors: they become an empty
 * string or false, and Terminate drops its result.
 */
#include "mainframe/PluginManagerHost.h"

#include <cstdint>

#include <QVariant>

#include "platform/com/DispatchTable.h"
#include "wexmor/control/CWexmorCtrl.h"

namespace mainframe {

using wexmor::CWexmorCtrl;

PluginManagerHost::PluginManagerHost(QWidget* pane) : Wexmor1(new CWexmorCtrl(pane))
{
    Wexmor1->hide();
}

QString PluginManagerHost::InitPlugins2(const QString& folder, const QString& version, void* mainWindow)
{
    // The pointer passes through intptr_t so that its full width survives in the 64-bit integer.
    QVariant args[] = {folder, version, QVariant(qlonglong(reinterpret_cast<intptr_t>(mainWindow)))};
    const com::Result<QVariant> r = com::invoke(*Wexmor1, CWexmorCtrl::kInitPlugins2, com::InvokeKind::Method, args);
    return r.failed() ? QString() : r.value.toString();
}

bool PluginManagerHost::HandleEvent(const QString& eventType, const QString& xml)
{
    QVariant args[] = {eventType, xml};
    const com::Result<QVariant> r = com::invoke(*Wexmor1, CWexmorCtrl::kHandleEvent, com::InvokeKind::Method, args);
    // False means either a failed call or an answer that converts to false.
    return r.succeeded() && r.value.toBool();
}

void PluginManagerHost::Terminate()
{
    com::invoke(*Wexmor1, CWexmorCtrl::kTerminate, com::InvokeKind::Method);
}

} // namespace mainframe
