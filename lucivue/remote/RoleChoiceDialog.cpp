/*
 * Lists the offered role names in a small fixed dialog and reports the selected row. Rows are
 * added in the order of the vector and are not sorted, so a row number is also the index into the
 * caller's roles.
 */
#include "remote/RoleChoiceDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace remote {

RoleChoiceDialog::RoleChoiceDialog(const std::vector<ScannerRole>& roles, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QLatin1String(kFormName));
    setWindowTitle(QStringLiteral("Choose Role"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("The Tessaron offers you several roles.  Choose the role to log in with:"), this));
    lstRoles = new QListWidget(this);
    lstRoles->setObjectName(QStringLiteral("lstRoles"));
    for (const ScannerRole& role : roles)
        lstRoles->addItem(role.name);
    // The first role is preselected, so pressing OK at once gives row 0; with an empty list no row
    // is current and chosen() gives -1.
    if (!roles.empty())
        lstRoles->setCurrentRow(0);
    layout->addWidget(lstRoles);
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);
    // A small fixed dialog like the program's others.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double click selects the row before it accepts, so chosen() already names the clicked
    // role.
    connect(lstRoles, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

int RoleChoiceDialog::chosen() const
{
    // The row is reported after Cancel too, so a caller must look at the dialog's result before
    // using it.
    return lstRoles->currentRow();
}

} // namespace remote
