#include "remote/DefineAppWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "platform/ui/DialogService.h"
#include "shell/Settings.h"

namespace remote {

namespace {

const QString kSection = QStringLiteral("Extract");

QString nameKey(int n)
{
    return QStringLiteral("AppName%1").arg(n);
}

QString pathKey(int n)
{
    return QStringLiteral("AppPath%1").arg(n);
}

} // namespace

DefineAppWindow::DefineAppWindow(shell::Settings& settings, QWidget* parent) : QDialog(parent), settings_(settings)
{
    setObjectName(QStringLiteral("frmDefineApp"));
    setWindowTitle(QStringLiteral("Define Applications"));
    auto* grid = new QGridLayout(this);
    cmbName = new QComboBox(this);
    cmbName->setObjectName(QStringLiteral("cmbName"));
    cmbName->setEditable(true);
    cmbName->setInsertPolicy(QComboBox::NoInsert);
    // A typed name is taken as typed, never completed to a longer name of the list.
    cmbName->setCompleter(nullptr);
    txtPath = new QLineEdit(this);
    txtPath->setObjectName(QStringLiteral("txtPath"));
    txtPath->installEventFilter(this);
    cmdAdd = new QPushButton(QStringLiteral("&Add"), this);
    cmdDelete = new QPushButton(QStringLiteral("&Delete"), this);
    cmdBrowse = new QPushButton(QStringLiteral("&Browse"), this);
    cmdDone = new QPushButton(QStringLiteral("&Done"), this);
    cmdDone->setDefault(true);
    for (QPushButton* b : {cmdAdd, cmdDelete, cmdBrowse})
        b->setAutoDefault(false);
    grid->addWidget(new QLabel(QStringLiteral("Application Name"), this), 0, 0);
    grid->addWidget(cmbName, 1, 0);
    // Delete stands where Add is.
    grid->addWidget(cmdAdd, 1, 1);
    grid->addWidget(cmdDelete, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Application Location"), this), 2, 0);
    grid->addWidget(txtPath, 3, 0);
    grid->addWidget(cmdBrowse, 3, 1);
    grid->addWidget(cmdDone, 4, 1);

    for (int n = 0; n < kMaxApps; ++n) {
        const QString name = settings_.ReadSetting(kSection, nameKey(n));
        const QString path = settings_.ReadSetting(kSection, pathKey(n));
        if (name.isEmpty() || path.isEmpty())
            break;
        paths_[size_t(n)] = path;
        cmbName->addItem(name);
        ++count_;
    }
    cmbName->setCurrentIndex(-1);
    cmbName->setEditText(QString::fromLatin1(kNamePlaceholder));
    txtPath->setText(QString::fromLatin1(kPathPlaceholder));
    // The boxes are wide enough for the hints they start with.
    const QFontMetrics metrics(txtPath->font());
    constexpr int kBoxMargins = 16;  // the edit's frame and text margins
    constexpr int kArrowWidth = 24;  // the combo box's drop-down button
    txtPath->setMinimumWidth(metrics.horizontalAdvance(txtPath->text()) + kBoxMargins);
    cmbName->setMinimumWidth(metrics.horizontalAdvance(cmbName->currentText()) + kBoxMargins + kArrowWidth);
    nameChanged();

    connect(cmbName, &QComboBox::editTextChanged, this, [this] { nameChanged(); });
    connect(cmbName, qOverload<int>(&QComboBox::activated), this, [this] { nameChanged(); });
    connect(cmdAdd, &QPushButton::clicked, this, &DefineAppWindow::cmdAdd_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &DefineAppWindow::cmdDelete_Click);
    connect(cmdBrowse, &QPushButton::clicked, this, &DefineAppWindow::cmdBrowse_Click);
    connect(cmdDone, &QPushButton::clicked, this, &DefineAppWindow::cmdDone_Click);
}

int DefineAppWindow::selectedEntry() const
{
    // The chosen entry itself, not the first of its name: names may repeat. A text typed over
    // the chosen entry selects nothing.
    const int at = cmbName->currentIndex();
    return at >= 0 && cmbName->itemText(at) == cmbName->currentText() ? at : -1;
}

void DefineAppWindow::nameChanged()
{
    const int entry = selectedEntry();
    if (entry < 0) {
        cmdAdd->setVisible(true);
        cmdDelete->setVisible(false);
        txtPath->setEnabled(true);
        cmdBrowse->setEnabled(true);
        return;
    }
    txtPath->setText(paths_[size_t(entry)]);
    cmdDelete->setVisible(true);
    cmdAdd->setVisible(false);
    txtPath->setEnabled(false);
    cmdBrowse->setEnabled(false);
}

void DefineAppWindow::pathLeft()
{
    const QString path = txtPath->text(), name = cmbName->currentText();
    if (!path.isEmpty() && path != QLatin1String(kPathPlaceholder) && !name.isEmpty() &&
        name != QLatin1String(kNamePlaceholder) && selectedEntry() < 0)
        cmdAdd_Click();
}

bool DefineAppWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only the focus moving on to another control of this window leaves the box: a menu opened
    // over it (a paste) or another window made active comes back to the path being typed.
    if (watched == txtPath && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            pathLeft();
    }
    return QDialog::eventFilter(watched, event);
}

void DefineAppWindow::cmdDone_Click()
{
    // Done pressed with Enter leaves the focus where it is: the path box is left all the same.
    if (txtPath->hasFocus())
        pathLeft();
    accept();
}

void DefineAppWindow::cmdAdd_Click()
{
    const QString path = txtPath->text(), name = cmbName->currentText();
    if (path.isEmpty() || path == QLatin1String(kPathPlaceholder) || name.isEmpty() ||
        name == QLatin1String(kNamePlaceholder)) {
        QApplication::beep();
        return;
    }
    int position = count_;
    for (int i = 0; i < count_; ++i) {
        if (paths_[size_t(i)] == path) {
            position = i;
            break;
        }
    }
    // A full list takes no more applications.
    if (position >= kMaxApps) {
        QApplication::beep();
        return;
    }
    settings_.WriteSetting(kSection, nameKey(position), name);
    settings_.WriteSetting(kSection, pathKey(position), path);
    if (position < count_)
        cmbName->removeItem(position);
    else
        ++count_;
    cmbName->insertItem(position, name);
    paths_[size_t(position)] = path;
    cmbName->setCurrentIndex(position);
    nameChanged();
}

void DefineAppWindow::cmdDelete_Click()
{
    const int chosen = selectedEntry();
    if (chosen < 0)
        return;
    int i = chosen;
    for (; i <= count_ - 2; ++i) {
        settings_.WriteSetting(kSection, nameKey(i), cmbName->itemText(i + 1));
        settings_.WriteSetting(kSection, pathKey(i), paths_[size_t(i + 1)]);
        cmbName->setItemText(i, cmbName->itemText(i + 1));
        paths_[size_t(i)] = paths_[size_t(i + 1)];
    }
    const int last = count_ - 1;
    settings_.RemoveSetting(QStringLiteral("extract"), nameKey(last));
    settings_.RemoveSetting(QStringLiteral("extract"), pathKey(last));
    {
        // The list would choose the entry before a chosen last one as it goes: nothing is
        // chosen then, and the path box keeps what it shows.
        const QSignalBlocker quiet(cmbName);
        cmbName->removeItem(last);
        if (chosen == last)
            cmbName->setCurrentIndex(-1);
    }
    paths_[size_t(last)].clear();
    --count_;
    nameChanged();
}

void DefineAppWindow::cmdBrowse_Click()
{
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogRequest::Kind::Open;
    request.caption = QStringLiteral("Find Application");
    request.filter = QStringLiteral("Applications (*)");
    const QString chosen = ui::dialogService().fileDialog(request, this);
    if (chosen.isEmpty())
        return;
    txtPath->setText(chosen);
    txtPath->setFocus();
}

} // namespace remote
