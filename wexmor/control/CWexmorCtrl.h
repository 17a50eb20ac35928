#pragma once
// The plug-in manager control: loads the user-interface plug-ins of a folder, merges the
// toolbar buttons they declare into one XML text for the main frame, hands them the viewer's
// events and terminates and unloads them at the end. The main frame hosts one invisible
// instance and calls it late-bound (`_DWexmor`); everything runs on the UI thread.
#include <cstdint>
#include <string>
#include <vector>

#include <QString>
#include <QVariant>
#include <QWidget>

#include "platform/Module.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "wexmor/include/wexmor_plugin.h"

namespace ui {
class PropertyFrame;
}

namespace wexmor {

// Identities of the control, fixed once.
inline constexpr const char* kWexmorClsid = "{2E6B9D47-1C3F-4A85-B0E9-7D4F2A6C8B13}";
inline constexpr const char* kWexmorProgId = "WEXMOR.WexmorCtrl"; // registered with version 1
inline constexpr const char* kWexmorTypeLib = "{8C1F3A5E-6B2D-4E97-A4F0-5D3B9E7C1A62}";

// One loaded plug-in, in load order.
struct WexmorPlugin {
    platform::Module library;
    WexmorInitializeFn Initialize = nullptr;
    WexmorTerminateFn Terminate = nullptr;
    WexmorHandleEventFn HandleEvent = nullptr;
    WexmorPluginHandle handle = 0;
    std::string xml; // the control's copy of the text Initialize gave (empty: none)
    bool hasXml = false;
};

class CWexmorCtrl : public QWidget, public com::UncountedDispatchable {
    Q_OBJECT

public:
    // DISPIDs of `_DWexmor`.
    enum : com::DispId { kInitPlugins = 1, kTerminate = 2, kHandleEvent = 3, kInitPlugins2 = 4 };

    explicit CWexmorCtrl(QWidget* parent = nullptr);
    // Frees the list only: plug-ins that were never terminated stay loaded, since code of theirs
    // may still run (a thread of their own); the host terminates them first.
    ~CWexmorCtrl() override;

    const com::DispatchTable& dispatchTable() const override;

    // The control's name, and the properties verb, which opens the frame with its page.
    static constexpr const char* kName = "Wexmor Control";
    ui::PropertyFrame* OnProperties();

    // "Find and initialize all Lucivue plugins": the number of plug-ins in the list afterwards.
    int32_t InitPlugins(const QString& Folder, const QString& Version, const QVariant& hMainWnd);
    // "Terminate and unload all Lucivue plugins", last loaded first.
    void Terminate();
    // "call each Lucivue plugin's HandleEvent function": false when any plug-in reported failure.
    bool HandleEvent(const QString& EventType, const QString& XML);
    // "Find and initialize all Lucivue plugins, returns XML from the plugins".
    QString InitPlugins2(const QString& Folder, const QString& Version, const QVariant& hMainWnd);

    // A version text "major.minor[...]" as major x 1000 + minor; 0 without two numbers.
    static int32_t ParseVersion(const char* text);

    int pluginCount() const { return int(plugins_.size()); }
    const std::vector<WexmorPlugin>& plugins() const { return plugins_; }

private:
    // Loads every plug-in library of the folder, in name order, behind the version gate, and
    // gives the merged buttons as compact XML.
    std::string LoadPlugins(const QString& Folder, const QString& Version, WexmorMainWindow hMainWnd);

    std::vector<WexmorPlugin> plugins_;
};

} // namespace wexmor
