#pragma once
// The role choice of the live scanner's login: when the scanner service offers the user more
// than one role, the user picks the one to log in with instead of the first being taken.
#include <cstdint>
#include <vector>

#include <QDialog>
#include <QString>

class QListWidget;
class QPushButton;

namespace remote {

struct ScannerRole {
    QString name;
    int32_t id = 0;
};

class RoleChoiceDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmChooseRole";

    RoleChoiceDialog(const std::vector<ScannerRole>& roles, QWidget* owner);

    // The row chosen (from 0), -1 when none.
    int chosen() const;

    QListWidget* lstRoles = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
};

} // namespace remote
