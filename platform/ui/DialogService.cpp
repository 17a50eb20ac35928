/*
 * Answers the program's requests for message boxes, files, input, colours and folders, either with
 * real Qt dialogs or from queues filled beforehand. Callers reach a service through
 * dialogService(), which returns the installed one or else a shared Qt one. The Qt side translates
 * between the program's enumerations and 1-based filter positions and Qt's own values. The
 * scripted side records a request first and then takes the front of the matching queue, so answers
 * must be queued in the order in which the code under test asks.
 */
#include "platform/ui/DialogService.h"

#include <QApplication>
#include <QColorDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTreeView>

namespace ui {

namespace {

// Installed by the program's start or by a test; touched only on the user-interface thread.
DialogService* installedService = nullptr;

// The detail list of the file dialog: the size, type and date columns take the width their
// texts need (the name column takes the rest), so none of them is cut on a small screen.
void fitFileListColumns(QFileDialog& dialog)
{
    // The view is looked up by the object name Qt gives it inside its own file dialog; without
    // such a view the columns are left as they are.
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list)
        return;
    QHeaderView* header = list->header();
    // Otherwise the last column would be stretched as well and ignore the width of its contents.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < header->count(); ++c)
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
}

QMessageBox::StandardButtons standardButtons(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::Ok: return QMessageBox::Ok;
    case MsgButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case MsgButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MsgButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    }
    // Reached only by a value outside the enumeration.
    return QMessageBox::Ok;
}

QMessageBox::Icon standardIcon(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::None: return QMessageBox::NoIcon;
    case MsgIcon::Critical: return QMessageBox::Critical;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::Exclamation: return QMessageBox::Warning;
    case MsgIcon::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

// The scripted service answers with this when no answer is queued. It differs from closedAnswer:
// for YesNo this gives Yes and a closed box gives No, so a test that wants a refusal has to queue
// it.
MsgResult firstButton(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::Ok:
    case MsgButtons::OkCancel: return MsgResult::Ok;
    case MsgButtons::AbortRetryIgnore: return MsgResult::Abort;
    case MsgButtons::YesNoCancel:
    case MsgButtons::YesNo: return MsgResult::Yes;
    case MsgButtons::RetryCancel: return MsgResult::Retry;
    }
    return MsgResult::Ok;
}

// The answer a closed box gives: Cancel when there is one, else the only or first button.
MsgResult closedAnswer(MsgButtons buttons)
{
    // YesNo has no Cancel button and counts as No when closed; AbortRetryIgnore counts as Abort.
    switch (buttons) {
    case MsgButtons::OkCancel:
    case MsgButtons::YesNoCancel:
    case MsgButtons::RetryCancel: return MsgResult::Cancel;
    case MsgButtons::YesNo: return MsgResult::No;
    case MsgButtons::AbortRetryIgnore: return MsgResult::Abort;
    case MsgButtons::Ok: return MsgResult::Ok;
    }
    return MsgResult::Ok;
}

// The Qt name filter of one entry: its description, then its patterns in parentheses, where
// Qt reads them (the description may hold parentheses of its own).
QStringList qtNameFilters(const FileDialogRequest& request)
{
    // Empty parts are dropped, so a trailing ";;" adds no blank filter and positions count only
    // real ones. An empty filter text gives an empty list.
    if (request.filters.empty())
        return request.filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    QStringList names;
    // The description "TIFF Files (*.tif)" with the patterns "*.tif" and "slidescan.ini" becomes
    // "TIFF Files (*.tif) (*.tif slidescan.ini)". One name is made per entry, in order, so a
    // name's position matches the request's filter index.
    for (const FileDialogRequest::Filter& entry : request.filters)
        names << entry.description + QStringLiteral(" (") + entry.patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    return names;
}

// The window that takes the focus back after a box: the one active before it, else the box's
// owner, else the program's main window (a progress window that was active may be gone).
QWidget* windowToRefocus(QWidget* previous, QWidget* parent)
{
    if (previous && previous->isVisible())
        return previous;
    // The parent may be a control inside a window; only its top-level window can be activated.
    if (parent && parent->window()->isVisible())
        return parent->window();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(widget) && widget->isVisible())
            return widget;
    }
    return nullptr;
}

} // namespace

// Works for any service that implements fileDialog. That call returns only a path, so an empty
// path is what marks a cancel, and the filter index is simply the one requested.
FileDialogResult DialogService::openFile(const FileDialogRequest& request, QWidget* parent)
{
    FileDialogResult result;
    result.path = fileDialog(request, parent);
    result.accepted = !result.path.isEmpty();
    result.filterIndex = request.filterIndex;
    return result;
}

MsgResult DialogService::message(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& title)
{
    // The request is filled by position, so this line depends on the member order of
    // MessageBoxRequest. No parent is passed on, so the box has no owner.
    return messageBox(MessageBoxRequest{text, buttons, icon, title});
}

MsgResult QtDialogService::messageBox(const MessageBoxRequest& request, QWidget* parent)
{
    // The window that was active gets the focus back when the box closes (a window manager
    // gives it to none after a box without owner), so the keys typed next (Ctrl+O...) reach the
    // program without a click first.
    QPointer<QWidget> previous = QApplication::activeWindow();
    // Both are guarded pointers because the box runs an event loop in which these widgets may be
    // destroyed; they then read as null. They must be taken before the box is shown, as it takes
    // the focus itself.
    QPointer<QWidget> previousFocus = QApplication::focusWidget();
    QMessageBox box(standardIcon(request.icon), request.title, request.text, standardButtons(request.buttons), parent);
    const int answer = box.exec();
    // The box object lives until the function returns, so it is hidden before another window is
    // activated.
    box.hide();
    if (QWidget* target = windowToRefocus(previous, parent)) {
        target->activateWindow();
        // The old focus widget gets the focus only if it belongs to the window being activated; a
        // fallback window keeps its own focus widget.
        if (previousFocus && previousFocus->window() == target)
            previousFocus->setFocus(Qt::ActiveWindowFocusReason);
    }
    // Qt's button values are not those of MsgResult, so they are mapped one by one. A result that
    // names none of these buttons is treated as a closed box.
    switch (answer) {
    case QMessageBox::Ok: return MsgResult::Ok;
    case QMessageBox::Cancel: return MsgResult::Cancel;
    case QMessageBox::Abort: return MsgResult::Abort;
    case QMessageBox::Retry: return MsgResult::Retry;
    case QMessageBox::Ignore: return MsgResult::Ignore;
    case QMessageBox::Yes: return MsgResult::Yes;
    case QMessageBox::No: return MsgResult::No;
    default: return closedAnswer(request.buttons);
    }
}

// Only the caption, folder and filter text are used here; the explicit filter list, filter index
// and starting file name are read by openFile.
QString QtDialogService::fileDialog(const FileDialogRequest& request, QWidget* parent)
{
    if (request.kind == FileDialogRequest::Kind::Save)
        return QFileDialog::getSaveFileName(parent, request.caption, request.folder, request.filter);
    return QFileDialog::getOpenFileName(parent, request.caption, request.folder, request.filter);
}

FileDialogResult QtDialogService::openFile(const FileDialogRequest& request, QWidget* parent)
{
    QFileDialog dialog(parent, request.caption);
    // Set before the other properties, as Qt asks for this option. The lookups of "treeView" and
    // "fileTypeCombo" below also rely on Qt's own widgets being used.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // With an explicit list the added pattern parentheses are hidden, so the user sees the
    // description as written. Filters given as one text keep their patterns visible.
    dialog.setOption(QFileDialog::HideNameFilterDetails, !request.filters.empty());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList names = qtNameFilters(request);
    dialog.setNameFilters(names);
    if (!names.isEmpty()) {
        // A remembered index outside the list starts on the first filter.
        const int index = request.filterIndex >= 1 && request.filterIndex <= names.size() ? request.filterIndex : 1;
        // Positions are 1-based in the request and 0-based in the list: with two filters, 2
        // selects names.at(1), while 0 or 3 falls back to names.at(0).
        dialog.selectNameFilter(names.at(index - 1));
    }
    if (!request.folder.isEmpty())
        dialog.setDirectory(request.folder);
    // Comes after the folder is set, so a bare file name is looked up in that folder.
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    fitFileListColumns(dialog);

    FileDialogResult result;
    // A cancel returns the untouched result: not accepted, an empty path and filter index 0.
    if (dialog.exec() != QDialog::Accepted)
        return result;
    // value(0) gives an empty text for an empty list, which then counts as not accepted.
    result.path = dialog.selectedFiles().value(0);
    result.accepted = !result.path.isEmpty();
    // Two identical filter texts both resolve to the first one's position. If the text is not in
    // the list, the row of the filter box is used, as its rows follow the same order.
    int chosen = names.indexOf(dialog.selectedNameFilter());
    if (chosen < 0) {
        if (const auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            chosen = combo->currentIndex();
    }
    // Back to a 1-based position: row 1 is reported as 2. With no row known, the requested index
    // is kept.
    result.filterIndex = chosen >= 0 ? chosen + 1 : request.filterIndex;
    return result;
}

int QtDialogService::execDialog(QDialog& dialog)
{
    return dialog.exec();
}

std::optional<QString> QtDialogService::inputBox(const QString& prompt, const QString& title,
                                                 const QString& defaultText, QWidget* parent)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, defaultText, &ok);
    // The flag decides, not the text: an empty text confirmed with OK is an answer of its own and
    // is returned as such.
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QColor> QtDialogService::chooseColor(const QColor& initial, const QString& title, QWidget* parent)
{
    const QColor color = QColorDialog::getColor(initial, parent, title);
    if (!color.isValid())
        return std::nullopt;
    return color;
}

QString QtDialogService::chooseFolder(const QString& title, QWidget* parent)
{
    return QFileDialog::getExistingDirectory(parent, title);
}

std::optional<QString> ScriptedDialogService::inputBox(const QString& prompt, const QString&, const QString&,
                                                       QWidget*)
{
    // Recorded before the queue is looked at, so a prompt that ends in a cancel is listed too.
    choosersShown_.push_back(prompt);
    if (inputs_.empty())
        return std::nullopt;
    // A queued empty optional plays a cancel for this one call and leaves later answers in the
    // queue.
    std::optional<QString> answer = std::move(inputs_.front());
    inputs_.pop_front();
    return answer;
}

std::optional<QColor> ScriptedDialogService::chooseColor(const QColor&, const QString& title, QWidget*)
{
    choosersShown_.push_back(title);
    if (colors_.empty())
        return std::nullopt;
    const std::optional<QColor> answer = colors_.front();
    colors_.pop_front();
    return answer;
}

QString ScriptedDialogService::chooseFolder(const QString& title, QWidget*)
{
    choosersShown_.push_back(title);
    if (folders_.empty())
        return {};
    QString answer = folders_.front();
    folders_.pop_front();
    return answer;
}

// Runs without an event loop of its own: the dialog is shown, the handler acts on it directly, and
// the result is read once it is closed.
int ScriptedDialogService::execDialog(QDialog& dialog)
{
    dialogsShown_.push_back(dialog.windowTitle());
    // A modal dialog is shown while it runs, so code that looks for open dialogs finds it.
    dialog.setModal(true);
    dialog.show();
    if (dialogHandlers_.empty()) {
        dialog.reject();
    } else {
        auto handler = std::move(dialogHandlers_.front());
        // Removed before it runs, so if the handler causes another dialog to open, that nested
        // call takes the next handler and not this one again.
        dialogHandlers_.pop_front();
        handler(dialog);
        // A handler that accepted or rejected the dialog has already hidden it, and its result
        // stands. One that left it open ends as a rejection.
        if (dialog.isVisible())
            dialog.reject();
    }
    return dialog.result();
}

MsgResult ScriptedDialogService::messageBox(const MessageBoxRequest& request, QWidget*)
{
    messages_.push_back(request);
    if (answers_.empty())
        return firstButton(request.buttons);
    const MsgResult answer = answers_.front();
    answers_.pop_front();
    return answer;
}

QString ScriptedDialogService::fileDialog(const FileDialogRequest& request, QWidget*)
{
    // Both file methods share one record and one queue, and the request's kind is not looked at,
    // so open and save requests take their files strictly in calling order. A filter index queued
    // with the file is dropped here.
    fileRequests_.push_back(request);
    if (files_.empty())
        return {};
    QString path = files_.front().path;
    files_.pop_front();
    return path;
}

FileDialogResult ScriptedDialogService::openFile(const FileDialogRequest& request, QWidget*)
{
    fileRequests_.push_back(request);
    FileDialogResult result;
    if (files_.empty())
        return result;
    const QueuedFile choice = files_.front();
    files_.pop_front();
    result.path = choice.path;
    result.accepted = !choice.path.isEmpty();
    // queueFile stores 0, which yields the request's index; queueFileChoice with 2 yields 2. An
    // empty queue returns earlier, with index 0.
    result.filterIndex = choice.filterIndex != 0 ? choice.filterIndex : request.filterIndex;
    return result;
}

// Drops unused answers and recorded requests alike, so check the records before calling it.
void ScriptedDialogService::clear()
{
    answers_.clear();
    files_.clear();
    messages_.clear();
    fileRequests_.clear();
    dialogHandlers_.clear();
    dialogsShown_.clear();
    inputs_.clear();
    colors_.clear();
    folders_.clear();
    choosersShown_.clear();
}

DialogService& dialogService()
{
    if (installedService)
        return *installedService;
    // Built on the first call that finds no installed service, then kept for the rest of the
    // program.
    static QtDialogService realDialogs;
    return realDialogs;
}

// The pointer is stored as given, so the service must outlive its installation. The returned value
// may be nullptr, meaning the real dialogs; passing it back restores that state, which lets
// installations nest.
DialogService* setDialogService(DialogService* service)
{
    DialogService* previous = installedService;
    installedService = service;
    return previous;
}

} // namespace ui
