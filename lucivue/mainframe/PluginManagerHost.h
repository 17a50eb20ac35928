#pragma once
// The frame's plug-in manager `Wexmor1`: one invisible plug-in manager control in the film-strip
// pane, called late-bound by DISPID as the rest of the program calls controls.
#include "imagewindow/Neighbours.h"

class QWidget;

namespace wexmor {
class CWexmorCtrl;
}

namespace mainframe {

class PluginManagerHost : public imagewindow::PluginManagerApi {
public:
    // The control becomes a hidden child of `pane`, which owns it.
    explicit PluginManagerHost(QWidget* pane);

    QString InitPlugins2(const QString& folder, const QString& version, void* mainWindow) override;
    bool HandleEvent(const QString& eventType, const QString& xml) override;
    void Terminate() override;

    wexmor::CWexmorCtrl* control() const { return Wexmor1; }

private:
    wexmor::CWexmorCtrl* Wexmor1 = nullptr;
};

} // namespace mainframe
