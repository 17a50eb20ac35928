#pragma once
// The main frame's hold on the analysis window: it loads the window when it is first wanted,
// hands it the remote-macro settings before it loads, and answers for it while it is not loaded.
#include <QPointer>

#include "analysis/AnalysisWindow.h"
#include "imagewindow/Neighbours.h"

namespace analysis {

class AnalysisWindowHost : public imagewindow::AnalysisWindowApi {
public:
    explicit AnalysisWindowHost(mainframe::MainFrame& frame);
    ~AnalysisWindowHost() override;

    bool isLoaded() const override;
    bool bTuneMode() const override;
    bool IsRemote() const override;
    bool roaScreenSelected() const override;
    void UpdateRoaDependentParams() override;
    void RemoteAlgorithmProgress(int progress) override;
    void clearResultAnnotation() override;
    void close() override;
    int32_t currentAlgorithmState() const override;
    QString RemoteServerName() const override;
    void setRemoteServerName(const QString& name) override;
    bool isVisible() const override;
    void show() override;
    void hide() override;
    void setRemoteXMLFile(const QString& path) override;
    void setRemoteMacroName(const QString& name) override;
    void setRemoteMacroId(int32_t id) override;
    void chooseRoaImage(bool entireImage) override;
    void showAlgorithmList() override;

    // The loaded window, or null; `load` loads it (hidden) when needed.
    AnalysisWindow* form() const;
    AnalysisWindow& load();
    // Called with every newly loaded window (the tuning window wires itself in here).
    std::function<void(AnalysisWindow&)> onLoaded;

private:
    // The remote-macro settings of the loaded window, or those its next load takes.
    RemoteMacroSettings& remote();

    mainframe::MainFrame& frame_;
    QPointer<AnalysisWindow> form_;
    RemoteMacroSettings pending_;
};

} // namespace analysis
