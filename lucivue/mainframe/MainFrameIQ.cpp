// Image-quality sets on the toolbars: the list of set names read from the active window's
// engine, the two `IQ` button menus built from it, and switching the engines of every image
// window on (each with its own set) or off.
#include "mainframe/MainFrame.h"

#include <QAction>
#include <QMenu>

#include <pugixml.hpp>

#include "adjust/QualityWindow.h"
#include "imagewindow/ImageWindow.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "shell/ShellState.h"

namespace mainframe {

namespace {

const QString kIQKey = QStringLiteral("IQ");

} // namespace

void MainFrame::GetIQSets()
{
    imagewindow::ImageWindow* active = ActiveForm();
    if (!active || !active->Pindric1)
        return;
    QString input;
    const com::Result<QString> reply = active->Pindric1->DoIQCmd(QStringLiteral("GetSetNamesXML"), input);
    pugi::xml_document document;
    const QByteArray text = reply.value.toUtf8();
    if (!reply.succeeded() || !document.load_buffer(text.constData(), size_t(text.size()))) {
        dialogs().message(QStringLiteral("GetIQSets: Invalid XML"), ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
        return;
    }
    shell::ShellState& shell = shellState();
    int16_t count = 0;
    for (const pugi::xpath_node& node : document.select_nodes("//Name")) {
        // The table has 106 places; names beyond them are not offered.
        if (count >= shell::ShellState::kIQSetSlots)
            break;
        shell.IQSetNames[size_t(count++)] = QString::fromUtf8(node.node().child_value());
    }
    for (int i = count; i < shell::ShellState::kIQSetSlots; ++i)
        shell.IQSetNames[size_t(i)].clear();
    shell.IQSetCount = count;
}

void MainFrame::UpdateIQButtonMenu(const QString& setName)
{
    if (!ActiveForm())
        return;
    const shell::ShellState& shell = shellState();
    for (ToolbarId id : {ToolbarId::Standard, ToolbarId::Clinical}) {
        QAction* button = toolbarButton(id, kIQKey);
        QMenu* menu = button ? button->menu() : nullptr;
        if (!menu)
            continue;
        menu->clear();
        for (int i = 0; i < shell.IQSetCount; ++i) {
            const QString& name = shell.IQSetNames[size_t(i)];
            QAction* entry = menu->addAction((name == setName ? QStringLiteral("* ") : QStringLiteral("   ")) + name);
            entry->setObjectName(kIQKey + QStringLiteral("_%1").arg(i + 1));
        }
    }
}

void MainFrame::DoIQ(bool bEnable)
{
    if (!ActiveForm())
        return;
    QStringList refused;
    for (imagewindow::ImageWindow* window : loadedImageWindows()) {
        if (!window->Pindric1)
            continue;
        QString input = bEnable ? adjust::QualityWindow::EnableBody(window->sIQSetName) : QString();
        const com::Result<QString> reply =
            window->Pindric1->DoIQCmd(bEnable ? QStringLiteral("Enable") : QStringLiteral("Disable"), input);
        // An engine that does not know the window's set does not apply it: the image does not
        // claim it, and the user hears of it.
        if (bEnable && (reply.failed() || reply.value == QLatin1String("FAIL"))) {
            window->ShowOnImageIQText(false);
            if (!refused.contains(window->sIQSetName))
                refused << window->sIQSetName;
        }
    }
    if (!refused.isEmpty())
        dialogs().message(tr("The IQ set '%1' could not be applied.").arg(refused.join(QStringLiteral("', '"))),
                          ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
}

void MainFrame::mnuIQSelect_Click()
{
    imagewindow::ImageWindow* active = ActiveForm();
    if (!active)
        return;
    QAction* standard = toolbarButton(ToolbarId::Standard, kIQKey);
    const bool on = standard && standard->isChecked();
    for (ToolbarId id : {ToolbarId::Standard, ToolbarId::Clinical}) {
        if (QAction* button = toolbarButton(id, kIQKey))
            button->setChecked(!on);
    }
    if (QAction* quality = menuItem(QStringLiteral("mnuImageQuality")))
        quality->setEnabled(!on);
    if (on) {
        neighbours.adjust->hideQuality();
        for (imagewindow::ImageWindow* window : loadedImageWindows())
            window->ShowOnImageIQText(false);
        DoIQ(false);
        return;
    }
    for (imagewindow::ImageWindow* window : loadedImageWindows())
        window->ShowOnImageIQText(true);
    UpdateIQButtonMenu(active->sIQSetName);
    DoIQ(true);
    if (neighbours.adjust->qualityVisible())
        neighbours.adjust->qualitySetChanged();
}

void MainFrame::IQMenuChoice(int index)
{
    imagewindow::ImageWindow* active = ActiveForm();
    shell::ShellState& shell = shellState();
    if (!active || index < 1 || index > shell.IQSetCount)
        return;
    for (ToolbarId id : {ToolbarId::Standard, ToolbarId::Clinical}) {
        if (QAction* button = toolbarButton(id, kIQKey))
            button->setChecked(true);
    }
    shell.CurrentIQSet = int16_t(index - 1);
    const QString name = shell.IQSetNames[size_t(index - 1)];
    UpdateIQButtonMenu(name);
    active->UpdateIQSetname(name);
    for (imagewindow::ImageWindow* window : loadedImageWindows())
        window->ShowOnImageIQText(true);
    DoIQ(true);
    if (QAction* quality = menuItem(QStringLiteral("mnuImageQuality")))
        quality->setEnabled(true);
    if (neighbours.adjust->qualityVisible())
        neighbours.adjust->qualitySetChanged();
}

} // namespace mainframe
