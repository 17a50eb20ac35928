#pragma once
// The conference server window `frmQmrServer` ("Tqv Server"): the login to a conference
// server, the list of its conferences, and the creation of a conference or the joining of one.
// It has no connection of its own: it drives the conference window's control and sends through
// that window.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace remote {

class ConferenceWindow;

class ConferenceServerWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmQmrServer";

    explicit ConferenceServerWindow(ConferenceWindow& conference);

    void ListConferences();
    void setStatusText(const QString& text);

    QLineEdit* txtServer = nullptr;
    QLineEdit* txtPort = nullptr;
    QPushButton* cmdDefaults = nullptr;
    QLineEdit* Text1 = nullptr;
    QLineEdit* txtPassword = nullptr;
    QLineEdit* txtUserName = nullptr;
    QPushButton* cmdLogin = nullptr;
    QLabel* lblStatus = nullptr;
    QTreeWidget* lstConferences = nullptr;
    QPushButton* cmdCreateConference = nullptr;
    QPushButton* cmdJoinConference = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    void buildControls();
    void Form_Load();
    void cmdLogin_Click();
    void cmdCreateConference_Click();
    void cmdJoinConference_Click();
    void cmdDefaults_Click();
    void setListEnabled(bool enabled);

    ConferenceWindow& conference_;
};

} // namespace remote
