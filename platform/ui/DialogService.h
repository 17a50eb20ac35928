#pragma once
// The one road by which the main program shows message boxes and common file dialogs. Windows
// call the program-wide service (or one handed to them); tests put in a ScriptedDialogService,
// which records every request and answers at once, so nothing ever blocks on a modal box.
#include <deque>
#include <optional>
#include <functional>
#include <vector>

#include <QColor>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace ui {

// The program's title: the default caption of its message boxes.
inline constexpr const char16_t* kProgramTitle = u"Lucivue";

enum class MsgButtons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class MsgIcon { None, Critical, Question, Exclamation, Information };
// The answers, with the values the program's code compares against.
enum class MsgResult { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageBoxRequest {
    QString text;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    QString title;
};

struct FileDialogRequest {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    QString caption;
    QString folder;
    QString filter; // "Images (*.kvd *.jp2);;All files (*)"

    // An explicit filter list (used by openFile instead of `filter` when not empty): each entry's
    // description is shown as written, its patterns decide which files are offered.
    struct Filter {
        QString description; // "TIFF Files (*.tif)"
        QStringList patterns; // "*.tif", "slidescan.ini"
    };
    std::vector<Filter> filters;
    int filterIndex = 1; // 1-based position of the filter shown first
    QString fileName;    // the file name the dialog starts with
};

// What an Open dialog answered: the chosen file and the filter chosen with it.
struct FileDialogResult {
    bool accepted = false; // false when the user cancelled
    QString path;
    int filterIndex = 0; // 1-based position in the request's filter list
};

class DialogService {
public:
    virtual ~DialogService() = default;

    virtual MsgResult messageBox(const MessageBoxRequest& request, QWidget* parent = nullptr) = 0;
    // The chosen path, or an empty text when the user cancelled.
    virtual QString fileDialog(const FileDialogRequest& request, QWidget* parent = nullptr) = 0;
    // An Open dialog for one existing file that also reports the chosen filter. The default asks
    // fileDialog and answers with the request's filter index.
    virtual FileDialogResult openFile(const FileDialogRequest& request, QWidget* parent = nullptr);
    // Shows one of the program's own modal dialogs and returns its result (QDialog::Accepted or
    // QDialog::Rejected). The dialog's own buttons apply what they apply before it closes.
    virtual int execDialog(QDialog& dialog) = 0;
    // An input box: the text typed, or nothing when the user cancelled.
    virtual std::optional<QString> inputBox(const QString& prompt, const QString& title, const QString& defaultText,
                                            QWidget* parent = nullptr) = 0;
    // The colour dialog: the chosen colour, or nothing when the user cancelled.
    virtual std::optional<QColor> chooseColor(const QColor& initial, const QString& title, QWidget* parent = nullptr) = 0;
    // The folder chooser: the chosen folder's path, or an empty text when the user cancelled.
    virtual QString chooseFolder(const QString& title, QWidget* parent = nullptr) = 0;

    // A message box with the program's title.
    MsgResult message(const QString& text, MsgButtons buttons = MsgButtons::Ok, MsgIcon icon = MsgIcon::None,
                      const QString& title = QString::fromUtf16(kProgramTitle));
};

// Real modal dialogs (QMessageBox, QFileDialog); needs a QApplication.
class QtDialogService : public DialogService {
public:
    MsgResult messageBox(const MessageBoxRequest& request, QWidget* parent = nullptr) override;
    QString fileDialog(const FileDialogRequest& request, QWidget* parent = nullptr) override;
    // A QFileDialog of Qt's own (not the desktop's), so the program can find and cancel it.
    FileDialogResult openFile(const FileDialogRequest& request, QWidget* parent = nullptr) override;
    int execDialog(QDialog& dialog) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title, const QString& defaultText,
                                    QWidget* parent = nullptr) override;
    std::optional<QColor> chooseColor(const QColor& initial, const QString& title, QWidget* parent = nullptr) override;
    QString chooseFolder(const QString& title, QWidget* parent = nullptr) override;
};

// Records every request; answers from queued answers, then with the default answer of the
// buttons (Ok, Yes, Abort or Retry: the first button) and, for file dialogs, with a cancel.
class ScriptedDialogService : public DialogService {
public:
    MsgResult messageBox(const MessageBoxRequest& request, QWidget* parent = nullptr) override;
    QString fileDialog(const FileDialogRequest& request, QWidget* parent = nullptr) override;
    // Answers with the next queued file (an empty one cancels), and with the filter index queued
    // with it or else the request's.
    FileDialogResult openFile(const FileDialogRequest& request, QWidget* parent = nullptr) override;
    // Runs the next queued handler on the dialog (it fills fields and presses buttons, as a
    // user would) and returns the dialog's result; without a handler the dialog is rejected.
    int execDialog(QDialog& dialog) override;
    // Input boxes, colours and folders answer from their queues, then with a cancel.
    std::optional<QString> inputBox(const QString& prompt, const QString& title, const QString& defaultText,
                                    QWidget* parent = nullptr) override;
    std::optional<QColor> chooseColor(const QColor& initial, const QString& title, QWidget* parent = nullptr) override;
    QString chooseFolder(const QString& title, QWidget* parent = nullptr) override;
    void queueInput(std::optional<QString> text) { inputs_.push_back(std::move(text)); }
    void queueColor(std::optional<QColor> color) { colors_.push_back(color); }
    void queueFolder(const QString& path) { folders_.push_back(path); }
    // The prompts of the input boxes and the titles of the colour and folder choosers, in order.
    const std::vector<QString>& choosersShown() const { return choosersShown_; }

    void queueAnswer(MsgResult answer) { answers_.push_back(answer); }
    void queueFile(const QString& path) { files_.push_back(QueuedFile{path, 0}); }
    void queueFileChoice(const QString& path, int filterIndex) { files_.push_back(QueuedFile{path, filterIndex}); }
    void queueDialog(std::function<void(QDialog&)> handler) { dialogHandlers_.push_back(std::move(handler)); }
    // Window titles of the dialogs shown, in order.
    const std::vector<QString>& dialogsShown() const { return dialogsShown_; }

    const std::vector<MessageBoxRequest>& messages() const { return messages_; }
    const std::vector<FileDialogRequest>& fileRequests() const { return fileRequests_; }
    void clear();

private:
    std::deque<MsgResult> answers_;
    struct QueuedFile {
        QString path;
        int filterIndex = 0; // 0: the request's own
    };
    std::deque<QueuedFile> files_;
    std::vector<MessageBoxRequest> messages_;
    std::vector<FileDialogRequest> fileRequests_;
    std::deque<std::function<void(QDialog&)>> dialogHandlers_;
    std::vector<QString> dialogsShown_;
    std::deque<std::optional<QString>> inputs_;
    std::deque<std::optional<QColor>> colors_;
    std::deque<QString> folders_;
    std::vector<QString> choosersShown_;
};

// The program-wide service: the one installed with setDialogService, else a QtDialogService.
DialogService& dialogService();
// Installs `service` (not owned; nullptr goes back to the real dialogs) and returns the
// previous one.
DialogService* setDialogService(DialogService* service);

// Installs a service for the lifetime of the object, then restores the previous one.
class ScopedDialogService {
public:
    explicit ScopedDialogService(DialogService& service) : previous_(setDialogService(&service)) {}
    ~ScopedDialogService() { setDialogService(previous_); }
    ScopedDialogService(const ScopedDialogService&) = delete;
    ScopedDialogService& operator=(const ScopedDialogService&) = delete;

private:
    DialogService* previous_;
};

} // namespace ui
