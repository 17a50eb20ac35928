/*
 * Tries the algorithm plug-ins named in the machine's registry while the dialog is being built,
 * and lets the user choose one that loads. Filling the list tags the rows "valid" or "invalid",
 * and that tag decides both whether Select is enabled and whether it acts. Choosing passes the
 * path in the fourth column to the analysis window, and the two buttons leave their outcome in a
 * flag of the frame's shared state. Resizing applies the change in size to the controls.
 */
#include "analysis/AlgorithmListDialog.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>

#include "zeltobjects/host/ZeltPluginFiles.h"
#include "analysis/AlgorithmObject.h"
#include "analysis/AnalysisWindow.h"
#include "analysis/PropertyList.h"
#include "mainframe/MainFrame.h"
#include "shell/RegistryClass.h"
#include "shell/ShellUtils.h"
#include "shell/TwipsPlacer.h"
#include "zeltobjects/objects/ZeltCatalogue.h"

namespace analysis {

namespace {

// The tag sits in a data role of column 0, apart from the visible text, so the error wording can
// change without affecting what may be selected.
constexpr int kTagRole = Qt::UserRole + 1;

// The mark of an algorithm plug-in, the same on every row: a small bar chart on a tile.
QIcon algorithmIcon()
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x20, 0x40, 0x80));
    painter.setBrush(QColor(0xD8, 0xE4, 0xF8));
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp
    // under antialiasing.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 2, 2);
    painter.setPen(Qt::NoPen);
    const struct {
        int x, height;
        QColor colour;
    } bars[] = {{3, 5, QColor(0x30, 0x90, 0x30)}, {7, 9, QColor(0x20, 0x50, 0xC0)}, {11, 7, QColor(0xC0, 0x40, 0x30)}};
    // The bars stand on a common base line at y = 13: a height of 5 starts at y = 8 and fills rows
    // 8 to 12.
    for (const auto& bar : bars)
        painter.fillRect(QRect(bar.x, 13 - bar.height, 3, bar.height), bar.colour);
    // Painting must end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(picture);
}

} // namespace

// The window may be null: Select then only records that the choice was not cancelled. The list is
// filled before the constructor returns, so the plug-ins have been tried by the time the dialog
// can be shown.
AlgorithmListDialog::AlgorithmListDialog(mainframe::MainFrame& frame, AnalysisWindow* window)
    : QDialog(&frame, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      frame_(frame), window_(window)
{
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(QStringLiteral("Select an Algorithm"));
    const shell::TwipsPlacer t(&frame);
    resize(t.px(9405), t.py(3720));
    lstAlgorithms = new QTreeWidget(this);
    lstAlgorithms->setObjectName(QStringLiteral("lstAlgorithms"));
    lstAlgorithms->setRootIsDecorated(false);
    t.place(lstAlgorithms, 0, 30, 9345, 3075);
    cmdAppStore = new QPushButton(this);
    cmdAppStore->setObjectName(QStringLiteral("cmdAppStore"));
    cmdAppStore->setToolTip(QString::fromLatin1(kAppStoreTip));
    cmdAppStore->setFlat(true);
    t.place(cmdAppStore, 30, 3120, 1785, 525);
    SetAppStorePicture(*cmdAppStore);
    cmdSelect = new QPushButton(QStringLiteral("Select"), this);
    cmdSelect->setObjectName(QStringLiteral("cmdSelect"));
    cmdSelect->setDefault(true);
    cmdSelect->setEnabled(false);
    t.place(cmdSelect, 7020, 3240, 1095, 360);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    t.place(cmdCancel, 8220, 3240, 1095, 360);

    connect(cmdSelect, &QPushButton::clicked, this, &AlgorithmListDialog::cmdSelect_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &AlgorithmListDialog::cmdCancel_Click);
    connect(cmdAppStore, &QPushButton::clicked, this, &AlgorithmListDialog::cmdAppStore_Click);
    // Both signals are needed: the keyboard changes the current row without a click, and a click
    // on the row that is already current changes nothing.
    connect(lstAlgorithms, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* row) { rowClicked(row); });
    connect(lstAlgorithms, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* row) { rowClicked(row); });
    connect(lstAlgorithms, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (cmdSelect->isEnabled())
            cmdSelect_Click();
    });

    // The designed size is also the smallest. It must be recorded before the first resize event
    // arrives, because resizeEvent moves the controls by the difference from it.
    setMinimumSize(size());
    previousSize_ = size();
    shell::CentreOnScreen(*this, &frame);
    fillList();
}

// A null row gives an empty tag, which counts as not valid.
QString AlgorithmListDialog::rowTag(const QTreeWidgetItem* row) { return row ? row->data(0, kTagRole).toString() : QString(); }

void AlgorithmListDialog::fillList()
{
    const int width = lstAlgorithms->width();
    lstAlgorithms->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Version"), QStringLiteral("Description"),
                                    QStringLiteral("Filename")});
    // The four widths add up to 98 percent of the list, leaving a little room for its frame.
    lstAlgorithms->setColumnWidth(0, int(0.28 * width));
    lstAlgorithms->setColumnWidth(1, int(0.1 * width));
    lstAlgorithms->setColumnWidth(2, int(0.35 * width));
    lstAlgorithms->setColumnWidth(3, int(0.25 * width));

    shell::NTreg reg;
    const QStringList names = reg.GetValueNames(platform::RegRoot::LocalMachine, QString::fromLatin1(zelt::kAlgorithmsKey));
    // One algorithm object serves every row; it goes when the list is complete.
    std::unique_ptr<AlgorithmObject> algorithm;
    const QIcon icon = algorithmIcon();
    // The list of names ends with an empty element, so the last entry is not visited.
    for (int i = 0; i + 1 < names.size(); ++i) {
        QVariant value;
        int32_t type = 0;
        QString cls;
        if (!reg.Read(platform::RegRoot::LocalMachine, QString::fromLatin1(zelt::kAlgorithmsKey), names[i], value, type, cls))
            continue;
        const QString path = value.toString();
        if (!algorithm)
            algorithm = AlgorithmObject::create();
        // Without an algorithm object the row is still listed, with the general load error; the
        // next row tries to create the object again.
        const com::HResult hr = algorithm ? algorithm->selectAlgorithm(path) : com::E_FAIL;
        auto* row = new QTreeWidgetItem(lstAlgorithms);
        row->setText(0, names[i]);
        row->setIcon(0, icon);
        row->setText(3, path);
        QString error;
        // The two specific codes are negative and would count as failures too, so they are tested
        // before the general check.
        if (int32_t(hr) == -1002) {
            error = QStringLiteral("ERROR: INCOMPATIBLE VERSION");
        } else if (int32_t(hr) == -1001) {
            error = QStringLiteral("ERROR: FILE NOT FOUND");
        } else if (com::FAILED(hr)) {
            error = QStringLiteral("ERROR: UNABLE TO LOAD ALGORITHM");
        } else if (const ZeltObject title = algorithm->TitleInfo(); !title) {
            error = QStringLiteral("ERROR: UNABLE TO LOAD ALGORITHM");
        } else {
            // This branch is reached only when the plug-in was selected and returned its title
            // object, so the algorithm pointer and the title are both set here.
            row->setText(1, title.value(zelt::info::kVersionNum).toString());
            row->setText(2, title.value(zelt::info::kDescription).toString());
            row->setData(0, kTagRole, QStringLiteral("valid"));
        }
        if (!error.isEmpty()) {
            row->setText(2, error);
            row->setData(0, kTagRole, QStringLiteral("invalid"));
            // Ghosted: drawn dimmed; it can be clicked but never chosen.
            for (int c = 0; c < 4; ++c)
                row->setForeground(c, QColor(Qt::gray));
        }
    }
    algorithm.reset();
    // With nothing registered there is no current row, and Select stays disabled as the
    // constructor left it.
    if (lstAlgorithms->topLevelItemCount() == 0)
        return;
    lstAlgorithms->setCurrentItem(lstAlgorithms->topLevelItem(0));
    cmdSelect->setEnabled(rowTag(lstAlgorithms->topLevelItem(0)) == QStringLiteral("valid"));
    lstAlgorithms->resizeColumnToContents(3);
}

void AlgorithmListDialog::rowClicked(QTreeWidgetItem* row)
{
    // Also called with null when the list loses its current row, which disables Select.
    cmdSelect->setEnabled(rowTag(row) == QStringLiteral("valid"));
}

void AlgorithmListDialog::cmdSelect_Click()
{
    QTreeWidgetItem* row = lstAlgorithms->currentItem();
    // The tag is checked again because this method is public and can be called without the button.
    if (!row || rowTag(row) != QStringLiteral("valid"))
        return;
    if (window_) {
        // Loading comes first, since the outputs that are then all checked belong to the chosen
        // algorithm.
        window_->LoadAlgorithm(row->text(3));
        for (const auto& item : window_->PropertiesListOutputs->items())
            item->setChecked(true);
    }
    frame_.state.gAlgorithmListCancelled = false;
    accept();
}

void AlgorithmListDialog::cmdCancel_Click()
{
    frame_.state.gAlgorithmListCancelled = true;
    reject();
}

void AlgorithmListDialog::keyPressEvent(QKeyEvent* event)
{
    // Esc is Cancel, which tells the caller that nothing was chosen; the close box tells nothing.
    if (event->matches(QKeySequence::Cancel)) {
        // Going through the button sets the cancelled flag; QDialog's own Esc handling would
        // reject without it.
        cmdCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AlgorithmListDialog::cmdAppStore_Click() { OpenAppStore(frame_); }

void AlgorithmListDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const QSize now = size();
    // Working with differences keeps the margins: 100 pixels wider and 40 higher moves Select and
    // Cancel by both amounts, the store button down by 40 only, and gives the list and its last
    // column the extra width.
    const int dH = now.height() - previousSize_.height();
    const int dW = now.width() - previousSize_.width();
    previousSize_ = now;
    if (dH == 0 && dW == 0)
        return;
    cmdSelect->move(cmdSelect->x() + dW, cmdSelect->y() + dH);
    cmdCancel->move(cmdCancel->x() + dW, cmdCancel->y() + dH);
    cmdAppStore->move(cmdAppStore->x(), cmdAppStore->y() + dH);
    lstAlgorithms->resize(lstAlgorithms->width() + dW, lstAlgorithms->height() + dH);
    if (lstAlgorithms->columnCount() >= 4)
        lstAlgorithms->setColumnWidth(3, lstAlgorithms->columnWidth(3) + dW);
}

} // namespace analysis
