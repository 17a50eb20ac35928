/*
 * Builds a properties dialog with one tab per page and shows it without blocking the caller. OK,
 * Cancel and closing the window all end in the frame deleting itself.
 */
#include "platform/ui/PropertyFrame.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/ui/PropertyPage.h"

namespace ui {

PropertyFrame::PropertyFrame(const QString& objectName, const std::vector<PropertyPage*>& pages, QWidget* parent)
    : QDialog(parent)
{
    // The frame must therefore be created with new, and a pointer returned by open is no longer
    // valid once the dialog has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("%1 Properties").arg(objectName));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    // Null pages get no tab, so later ones move up: in {a, null, b}, page(1) is b.
    for (PropertyPage* page : pages)
        if (page)
            tabs_->addTab(page, page->caption());
    layout->addWidget(tabs_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    // Apply becomes available when a page changes a property; these pages change none.
    buttons_->button(QDialogButtonBox::Apply)->setEnabled(false);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons_);
}

PropertyPage* PropertyFrame::page(int index) const
{
    // Gives null for an index without a tab.
    return dynamic_cast<PropertyPage*>(tabs_->widget(index));
}

PropertyFrame* PropertyFrame::open(const QString& objectName, const std::vector<PropertyPage*>& pages, QWidget* control)
{
    auto* frame = new PropertyFrame(objectName, pages, control);
    frame->setWindowModality(Qt::NonModal);
    frame->show();
    return frame;
}

} // namespace ui
