#pragma once
// The configuration dialog of the live scanner window (`frmConfigureRevisit`): the hosts and
// ports of the scanner's controller service and of the image server that keeps its scans. OK
// stores the four texts as typed; they take effect at the next connect.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace shell {
class Settings;
}

namespace remote {

struct RevisitModule;

class ConfigureRevisitDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmConfigureRevisit";

    ConfigureRevisitDialog(RevisitModule& module, shell::Settings& settings, QWidget* owner);

    QLineEdit* txtTessaronHost = nullptr;
    QLineEdit* txtTessaronPort = nullptr;
    QLineEdit* txtQuenmarHost = nullptr;
    QLineEdit* txtQuenmarPort = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    void cmdOK_Click();

    RevisitModule& module_;
    shell::Settings& settings_;
};

} // namespace remote
