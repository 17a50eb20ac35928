// Opening a local slide from the frame: the Open Image dialog with the list of slide formats,
// the format last chosen remembered in `DefaultFileOpenType`, and the chosen file handed to the
// image-set reader or to the opening routine. Also the Access Remote Server dialog.
#include <QAction>

#include "mainframe/MainFrame.h"
#include "mainframe/OpenImageFilters.h"
#include "platform/ui/DialogService.h"
#include "shell/CommandLine.h"
#include "shell/ImageSet.h"
#include "shell/ShellImageWindows.h"
#include "shell/OpenRemoteDialog.h"

namespace mainframe {

void MainFrame::OpenLocal()
{
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogRequest::Kind::Open;
    request.caption = QStringLiteral("Open Image");
    const std::vector<OpenImageFilter> filters = OpenImageFilters(VendorReadersPresent());
    for (const OpenImageFilter& f : filters)
        request.filters.push_back(f.filter);
    request.filterIndex = OpenImageFilterIndex(filters, options.DefaultFileOpenType);
    // The dialog starts with the file last chosen in any of the frame's file dialogs.
    request.fileName = CommonDialogFileName;

    const ui::FileDialogResult choice = dialogs().openFile(request, this);
    // Cancel changes nothing, not even the remembered filter.
    if (!choice.accepted || choice.path.isEmpty())
        return;
    CommonDialogFileName = choice.path;

    const QString path = choice.path;
    if (shell::PathExtension(path).toLower() == QLatin1String("wmx")) {
        shell::ShellContext context = shellContext();
        if (shell::OpenImageSetFileForUser(context, path))
            addToRecentFiles(path);
    } else {
        shell::OpenImageRequest open;
        open.imagePath = path;
        open.windowState = 2;
        // The routine reports a failure itself; the list then stays as it was.
        if (shell::ImageWindowApi* window = OpenImageWindow(open))
            addToRecentFiles(shell::ReopenPath(*window));
    }
    // The chosen format is remembered whatever the opening gave.
    options.DefaultFileOpenType = static_cast<int16_t>(OpenImageFilterPosition(filters, choice.filterIndex));
}

void MainFrame::ShowOpenRemote()
{
    // The frame keeps the dialog once it has been shown, so it shows the same texts next time,
    // unless its close box unloaded it.
    auto* dialog = findChild<shell::OpenRemoteDialog*>(QString(), Qt::FindDirectChildrenOnly);
    if (!dialog) {
        dialog = new shell::OpenRemoteDialog(settings(), this);
        dialog->openUrl = [this](const QString& url) {
            openInBrowser(url, QStringLiteral("The server's page could not be opened"),
                          QStringLiteral("Open this address in a web browser"));
        };
    }
    dialogs().execDialog(*dialog);
    if (dialog->isUnloaded())
        delete dialog;
}

void MainFrame::ConnectOpenCommands()
{
    if (QAction* item = menuItem(QStringLiteral("mnuFileOpenLocalImage")))
        connect(item, &QAction::triggered, this, [this] { OpenLocal(); });
    if (QAction* item = menuItem(QStringLiteral("mnuFileOpenRemoteImage")))
        connect(item, &QAction::triggered, this, [this] { ShowOpenRemote(); });
}

} // namespace mainframe
