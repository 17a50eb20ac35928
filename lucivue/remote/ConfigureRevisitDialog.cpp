/*
 * Lets the user edit two host and port pairs held as text in a RevisitModule. The boxes are filled
 * from the module once, at construction, and nothing is written back before OK, which updates the
 * module first and then the settings. Cancel and the close box leave both as they were.
 */
#include "remote/ConfigureRevisitDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QFontMetrics>
#include <QVBoxLayout>

#include "remote/LiveScannerWindow.h"
#include "shell/Settings.h"

namespace remote {

namespace {

QLineEdit* box(QWidget* parent, const char* name, const QString& text)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// The edits arrive as children of the dialog; adding them to the grid makes the group box their
// parent, so Qt deletes them with it.
QGroupBox* frame(QWidget* parent, const QString& caption, QLineEdit* host, QLineEdit* port)
{
    auto* group = new QGroupBox(caption, parent);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("Host"), group), 0, 0);
    grid->addWidget(host, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Port"), group), 1, 0);
    grid->addWidget(port, 1, 1);
    return group;
}

} // namespace

ConfigureRevisitDialog::ConfigureRevisitDialog(RevisitModule& module, shell::Settings& settings, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      module_(module), settings_(settings)
{
    setObjectName(QLatin1String(kFormName));
    setWindowTitle(QStringLiteral("Configure Ravindel Live"));
    txtTessaronHost = box(this, "txtTessaronHost", module.TessaronHost);
    txtTessaronPort = box(this, "txtTessaronPort", module.TessaronPort);
    txtQuenmarHost = box(this, "txtQuenmarHost", module.QuenmarHost);
    txtQuenmarPort = box(this, "txtQuenmarPort", module.QuenmarPort);
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // Enter in one of the text boxes presses OK.
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame(this, QStringLiteral("Ravindel Live Tessaron"), txtTessaronHost, txtTessaronPort));
    layout->addWidget(frame(this, QStringLiteral("Ravindel Live Quenmar"), txtQuenmarHost, txtQuenmarPort));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);
    // The title bar shows the whole title: the window is at least that wide, with room for the
    // bar's icon and close box.
    constexpr int kTitleBarRoom = 96;
    // Measured in bold, so that a title bar that draws its text bold still has room.
    QFont titleFont = font();
    titleFont.setBold(true);
    // A spacer of no height that only forces width: a title measuring 180 pixels gives 180 + 96 =
    // 276, to which the layout adds its margins.
    layout->addItem(new QSpacerItem(QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + kTitleBarRoom, 0,
                                    QSizePolicy::Fixed, QSizePolicy::Minimum));
    // Holds the dialog at the layout's size hint, which is how the spacer's width reaches the
    // window; the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdOK, &QPushButton::clicked, this, &ConfigureRevisitDialog::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The texts are taken without a check or trimming, so a port may be empty or not a number, and
// whoever reads it from the module has to allow for that. The settings are written from the
// module's fields, which keeps the two equal.
void ConfigureRevisitDialog::cmdOK_Click()
{
    module_.TessaronHost = txtTessaronHost->text();
    module_.TessaronPort = txtTessaronPort->text();
    module_.QuenmarHost = txtQuenmarHost->text();
    module_.QuenmarPort = txtQuenmarPort->text();
    settings_.WriteSetting(QLatin1String(kRevisitSection), QStringLiteral("TessaronHost"), module_.TessaronHost);
    settings_.WriteSetting(QLatin1String(kRevisitSection), QStringLiteral("TessaronPort"), module_.TessaronPort);
    settings_.WriteSetting(QLatin1String(kRevisitSection), QStringLiteral("QuenmarHost"), module_.QuenmarHost);
    settings_.WriteSetting(QLatin1String(kRevisitSection), QStringLiteral("QuenmarPort"), module_.QuenmarPort);
    accept();
}

} // namespace remote
