#pragma once
// The remote-server dialog (`frmOpenRemote`): asks for an image server's name and port, keeps
// them in the settings store and opens the server's web page with the user's web browser.
// Connect and Cancel hide the dialog; its owner keeps it, so a later showing shows the same
// texts.
#include <functional>

#include <QDialog>
#include <QString>
#include <QStringList>

class QCloseEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace shell {

class Settings;

class OpenRemoteDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmOpenRemote";

    // Load: the stored server name and port (General / ServerName, ServerPort "80") and the
    // maker's public servers in the list.
    explicit OpenRemoteDialog(Settings& settings, QWidget* owner = nullptr);

    // The maker's public image servers, in the order they are listed.
    static QStringList builtInServers();
    // "http://" server ":" port "/".
    static QString serverPageUrl(const QString& server, const QString& port);

    void cmdConnect_Click();
    void cmdCancel_Click();

    // Opens the page (default: ShellOpen, whose failure is not reported).
    std::function<void(const QString&)> openUrl;

    QGroupBox* fraRemote = nullptr;
    QWidget* picRemote = nullptr;
    QLabel* lblServer = nullptr;
    QComboBox* cmbServer = nullptr;
    QLabel* lblPort = nullptr;
    QLineEdit* txtPort = nullptr;
    QPushButton* cmdConnect = nullptr;
    QPushButton* cmdCancel = nullptr;

    // Closed with the window's close box (not hidden by Connect or Cancel): its owner lets it
    // go, and the next showing is a new dialog.
    bool isUnloaded() const { return unloaded_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Settings& settings_;
    bool unloaded_ = false;
};

} // namespace shell
