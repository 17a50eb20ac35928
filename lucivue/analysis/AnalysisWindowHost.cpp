/*
 * Queries and commands reach the window through form() and, while none is loaded, return a
 * fallback or do nothing. Choosing a region, showing the algorithm list and show() go through
 * load() instead, so they create the window. Remote settings written before a load collect in
 * pending_ and pass to the next window once; later writes go straight to the loaded window.
 */
#include "analysis/AnalysisWindowHost.h"

#include <QRadioButton>

#include "mainframe/MainFrame.h"

namespace analysis {

AnalysisWindowHost::AnalysisWindowHost(mainframe::MainFrame& frame) : frame_(frame) {}

// The window is a child of the frame, which unloads it before its own parts go.
AnalysisWindowHost::~AnalysisWindowHost() = default;

AnalysisWindow* AnalysisWindowHost::form() const
{
    // The QPointer turns null only on deletion, so an unloaded window still awaiting deletion is
    // ruled out here, and load() then builds a new one.
    return form_ && !form_->isUnloaded() ? form_.data() : nullptr;
}

AnalysisWindow& AnalysisWindowHost::load()
{
    if (AnalysisWindow* window = form())
        return *window;
    form_ = new AnalysisWindow(frame_, pending_);
    // Emptied so that a window loaded after this one closes does not start with the same remote
    // settings. form_ is set before onLoaded runs, so the callback can already use form().
    pending_ = {};
    if (onLoaded)
        onLoaded(*form_);
    return *form_;
}

bool AnalysisWindowHost::isLoaded() const { return form() != nullptr; }

bool AnalysisWindowHost::bTuneMode() const { return form() && form()->bTuneMode; }

bool AnalysisWindowHost::IsRemote() const { return form() ? form()->IsRemote() : !pending_.serverName.isEmpty(); }

bool AnalysisWindowHost::roaScreenSelected() const { return form() && form()->optRoaScreen->isChecked(); }

void AnalysisWindowHost::UpdateRoaDependentParams()
{
    if (AnalysisWindow* window = form())
        window->UpdateRoaDependentParams();
}

void AnalysisWindowHost::RemoteAlgorithmProgress(int progress)
{
    if (AnalysisWindow* window = form())
        window->RemoteAlgorithmProgress(progress);
}

void AnalysisWindowHost::clearResultAnnotation()
{
    if (AnalysisWindow* window = form())
        window->ResultAnnotation = nullptr;
}

void AnalysisWindowHost::close()
{
    if (AnalysisWindow* window = form())
        window->close();
}

int32_t AnalysisWindowHost::currentAlgorithmState() const
{
    const AnalysisWindow* window = form();
    const AlgorithmObject* algorithm = window ? window->m_CurrentAlgorithm() : nullptr;
    // -1 stands for both no loaded window and a window without an algorithm.
    return algorithm ? algorithm->state() : -1;
}

QString AnalysisWindowHost::RemoteServerName() const
{
    return form() ? form()->RemoteServerName() : pending_.serverName;
}

RemoteMacroSettings& AnalysisWindowHost::remote()
{
    AnalysisWindow* window = form();
    return window ? window->remoteMacro() : pending_;
}

void AnalysisWindowHost::setRemoteServerName(const QString& name) { remote().serverName = name; }

void AnalysisWindowHost::setRemoteXMLFile(const QString& path) { remote().xmlFile = path; }

void AnalysisWindowHost::setRemoteMacroName(const QString& name) { remote().macroName = name; }

void AnalysisWindowHost::setRemoteMacroId(int32_t id) { remote().macroId = id; }

void AnalysisWindowHost::chooseRoaImage(bool entireImage)
{
    AnalysisWindow& window = load();
    (entireImage ? window.optRoaImage : window.optRoaAnnotation)->setChecked(true);
    // setChecked() emits no clicked signal, so the click handler is called directly.
    window.optRoa_Click();
}

void AnalysisWindowHost::showAlgorithmList() { load().ShowAlgorithmList(); }

bool AnalysisWindowHost::isVisible() const { return form() && form()->isVisible(); }

void AnalysisWindowHost::show()
{
    AnalysisWindow& window = load();
    window.show();
    window.raise();
}

void AnalysisWindowHost::hide()
{
    if (AnalysisWindow* window = form())
        window->hide();
}

} // namespace analysis
