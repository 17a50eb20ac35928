#include "shell/OpenRemoteDialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shell/Settings.h"
#include "shell/TwipsPlacer.h"
#include "shell/WindowsHelpers.h"

namespace shell {

namespace {

const QString kGeneral = QStringLiteral("General");

} // namespace

QStringList OpenRemoteDialog::builtInServers()
{
    return {QStringLiteral("images.tessaron.com"), QStringLiteral("demo.tessaron.com"),
            QStringLiteral("education.tessaron.com")};
}

QString OpenRemoteDialog::serverPageUrl(const QString& server, const QString& port)
{
    return QStringLiteral("http://") + server + QStringLiteral(":") + port + QStringLiteral("/");
}

OpenRemoteDialog::OpenRemoteDialog(Settings& settings, QWidget* owner) : QDialog(owner), settings_(settings)
{
    const TwipsPlacer t(owner);
    SetUpFixedDialog(*this, kFormName, QStringLiteral("Access Remote Server"), t, 4200, 2160);

    fraRemote = new QGroupBox(QStringLiteral("Server Connection Information"), this);
    fraRemote->setObjectName(QStringLiteral("fraRemote"));
    t.place(fraRemote, 210, 150, 3765, 1785);
    picRemote = new QWidget(fraRemote);
    picRemote->setObjectName(QStringLiteral("picRemote"));
    t.place(picRemote, 60, 240, 3585, 1470);

    lblServer = new QLabel(QStringLiteral("Server:"), picRemote);
    lblServer->setObjectName(QStringLiteral("lblServer"));
    lblServer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    t.placeAutoSize(lblServer, 60, 105);
    cmbServer = new QComboBox(picRemote);
    cmbServer->setObjectName(QStringLiteral("cmbServer"));
    cmbServer->setEditable(true);
    cmbServer->setInsertPolicy(QComboBox::NoInsert);
    t.place(cmbServer, 720, 60, 2730, 315);

    lblPort = new QLabel(QStringLiteral("Port:"), picRemote);
    lblPort->setObjectName(QStringLiteral("lblPort"));
    lblPort->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    t.placeAutoSize(lblPort, 240, 555);
    txtPort = new QLineEdit(picRemote);
    txtPort->setObjectName(QStringLiteral("txtPort"));
    txtPort->setToolTip(QStringLiteral("Remote Image Server Port"));
    t.place(txtPort, 720, 510, 615, 335);

    cmdConnect = new QPushButton(QStringLiteral("Connect"), picRemote);
    cmdConnect->setObjectName(QStringLiteral("cmdConnect"));
    cmdConnect->setDefault(true);
    t.place(cmdConnect, 705, 975, 1095, 335);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), picRemote);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Enter on a focused button presses that button, not Connect.
    cmdCancel->setAutoDefault(true);
    cmdCancel->setToolTip(QStringLiteral("Cancel Open Image"));
    t.place(cmdCancel, 2370, 975, 1095, 330);
    connect(cmdConnect, &QPushButton::clicked, this, &OpenRemoteDialog::cmdConnect_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &OpenRemoteDialog::cmdCancel_Click);

    // Form_Load.
    const QString server = settings_.ReadSetting(kGeneral, QStringLiteral("ServerName"));
    txtPort->setText(settings_.ReadSetting(kGeneral, QStringLiteral("ServerPort"), QStringLiteral("80")));
    if (!server.isEmpty()) {
        cmbServer->addItem(server);
        cmbServer->setEditText(server);
    }
    for (const QString& name : builtInServers()) {
        if (name != server)
            cmbServer->addItem(name);
    }
    if (server.isEmpty())
        cmbServer->setEditText(QString());
}

void OpenRemoteDialog::cmdConnect_Click()
{
    const QString server = cmbServer->currentText().trimmed();
    const QString port = txtPort->text().trimmed();
    settings_.WriteSetting(kGeneral, QStringLiteral("ServerName"), server);
    settings_.WriteSetting(kGeneral, QStringLiteral("ServerPort"), port);
    const QString url = serverPageUrl(server, port);
    if (openUrl)
        openUrl(url);
    else
        ShellOpen(url);
    setResult(QDialog::Accepted);
    hide();
}

void OpenRemoteDialog::closeEvent(QCloseEvent* event)
{
    // The close box unloads the dialog: a later showing reads the store afresh.
    unloaded_ = true;
    QDialog::closeEvent(event);
}

void OpenRemoteDialog::cmdCancel_Click()
{
    setResult(QDialog::Rejected);
    hide();
}

} // namespace shell
