// Navigation tool selection: one mouse tool for all open image windows at once, kept equal in
// the navigation controls, the tool menu's check marks, the toolbars' pressed buttons and the
// status bar's sixth panel.
#include <QAction>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"

namespace mainframe {

namespace {

// The status-bar panel that names the current tool.
constexpr int kToolPanel = 6;

// The eleven items of the tool menu.
constexpr const char* kToolItems[] = {
    "mnuPopupAutopan",  "mnuPopupPan",     "mnuPopupZoom",  "mnuPopupPen",
    "mnuPopupNegativePen", "mnuPopupRuler", "mnuPopupRectangle", "mnuPopupEllipse",
    "mnuPopupArrow",    "mnuPopupExtract", "mnuPopupReport",
};

struct ToolCommand {
    const char* item;
    pindral::EnumNavModes mode;
    const char* statusText;
    const char* button; // pressed on every toolbar that has this key
};

constexpr ToolCommand kPan{"mnuPopupPan", pindral::nmPan, "PAN", "Pan"};
constexpr ToolCommand kZoom{"mnuPopupZoom", pindral::nmZoom, "ZOOM", "Zoom"};
constexpr ToolCommand kPen{"mnuPopupPen", pindral::nmPen, "PEN", "Pen"};
constexpr ToolCommand kNegativePen{"mnuPopupNegativePen", pindral::nmNegativePen, "NEGATIVE PEN", "NegativePen"};
constexpr ToolCommand kRuler{"mnuPopupRuler", pindral::nmRuler, "RULER", "Ruler"};
constexpr ToolCommand kRectangle{"mnuPopupRectangle", pindral::nmRectangle, "RECTANGLE", "Rectangle"};
constexpr ToolCommand kEllipse{"mnuPopupEllipse", pindral::nmEllipse, "ELLIPSE", "Ellipse"};
constexpr ToolCommand kArrow{"mnuPopupArrow", pindral::nmArrow, "ARROW", "Arrow"};
constexpr ToolCommand kReport{"mnuPopupReport", pindral::nmReport, "REPORT", "Report"};
constexpr ToolCommand kExtract{"mnuPopupExtract", pindral::nmSelectArea, "EXTRACT", "ExtractRegion"};

void setItemChecked(const MainFrame& frame, const char* name, bool checked)
{
    if (QAction* item = frame.menuItem(QString::fromLatin1(name)))
        item->setChecked(checked);
}

// Ends an extraction selection and unchecks every tool item.
void ClearToolChecks(MainFrame& frame)
{
    frame.neighbours.extract->setImageExtractSel(false);
    for (const char* name : kToolItems)
        setItemChecked(frame, name, false);
}

// Steps 3 to 5 of a tool command, after its item has been checked.
void applyTool(MainFrame& frame, const ToolCommand& tool)
{
    frame.setStatusPanelText(kToolPanel, QString::fromLatin1(tool.statusText));
    for (imagewindow::ImageWindow* window : frame.loadedImageWindows())
        window->control().setNavigationMode(tool.mode);
    // The toolbars group their tool buttons, so pressing this one releases the previous one;
    // a toolbar without this key keeps its pressed button.
    frame.setButtonPressed(QString::fromLatin1(tool.button), true);
}

void runTool(MainFrame& frame, const ToolCommand& tool)
{
    ClearToolChecks(frame);
    setItemChecked(frame, tool.item, true);
    applyTool(frame, tool);
}

} // namespace

void MainFrame::mnuPopupPan_Click() { runTool(*this, kPan); }
void MainFrame::mnuPopupZoom_Click() { runTool(*this, kZoom); }
void MainFrame::mnuPopupPen_Click() { runTool(*this, kPen); }
void MainFrame::mnuPopupNegativePen_Click() { runTool(*this, kNegativePen); }
void MainFrame::mnuPopupRuler_Click() { runTool(*this, kRuler); }
void MainFrame::mnuPopupRectangle_Click() { runTool(*this, kRectangle); }
void MainFrame::mnuPopupEllipse_Click() { runTool(*this, kEllipse); }
void MainFrame::mnuPopupArrow_Click() { runTool(*this, kArrow); }
void MainFrame::mnuPopupReport_Click() { runTool(*this, kReport); }

void MainFrame::mnuPopupExtract_Click()
{
    // While an extraction runs the tool stays as it is.
    if (neighbours.extract->bImageExtractAct())
        return;
    ClearToolChecks(*this);
    setItemChecked(*this, kExtract.item, true);
    neighbours.extract->setImageExtractSel(true);
    applyTool(*this, kExtract);
}

void MainFrame::mnuPopupAutopan_Click()
{
    // Not a tool: automatic panning in the active window, the current tool stays checked.
    if (imagewindow::ImageWindow* window = ActiveForm())
        window->control().startAutoPan();
}

bool MainFrame::RunToolKey(int key)
{
    using Command = void (MainFrame::*)();
    Command command = nullptr;
    switch (key) {
    case Qt::Key_F2: command = &MainFrame::mnuPopupPen_Click; break;
    case Qt::Key_F3: command = &MainFrame::mnuPopupNegativePen_Click; break;
    case Qt::Key_F4: command = &MainFrame::mnuPopupRuler_Click; break;
    case Qt::Key_F5: command = &MainFrame::mnuPopupRectangle_Click; break;
    case Qt::Key_F6: command = &MainFrame::mnuPopupEllipse_Click; break;
    case Qt::Key_F7: command = &MainFrame::mnuPopupArrow_Click; break;
    default: return false;
    }
    // The tool items are disabled while an extraction runs, where a trigger of the item would do
    // nothing, so the command runs itself. The negative pen's item alone says whether its tool
    // may be used at all (it is refused on incremental analysis layers).
    if (key == Qt::Key_F3) {
        const QAction* item = menuItem(QString::fromLatin1(kNegativePen.item));
        if (!item || !item->isEnabled())
            return true;
    }
    (this->*command)();
    return true;
}

void MainFrame::ConnectToolCommands()
{
    connectMenuCommands({
        {"mnuPopupPan", &MainFrame::mnuPopupPan_Click},
        {"mnuPopupZoom", &MainFrame::mnuPopupZoom_Click},
        {"mnuPopupPen", &MainFrame::mnuPopupPen_Click},
        {"mnuPopupNegativePen", &MainFrame::mnuPopupNegativePen_Click},
        {"mnuPopupRuler", &MainFrame::mnuPopupRuler_Click},
        {"mnuPopupRectangle", &MainFrame::mnuPopupRectangle_Click},
        {"mnuPopupEllipse", &MainFrame::mnuPopupEllipse_Click},
        {"mnuPopupArrow", &MainFrame::mnuPopupArrow_Click},
        {"mnuPopupReport", &MainFrame::mnuPopupReport_Click},
        {"mnuPopupExtract", &MainFrame::mnuPopupExtract_Click},
        {"mnuPopupAutopan", &MainFrame::mnuPopupAutopan_Click},
    });
}

} // namespace mainframe
