#include "platform/ui/PropertyPage.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

namespace ui {

PropertyPage::PropertyPage(const QString& caption, QSize dialogUnits, QWidget* parent)
    : QWidget(parent), caption_(caption), dialogUnits_(dialogUnits)
{
    setWindowTitle(caption_);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
}

QSize PropertyPage::sizeHint() const
{
    return pixelsForDialogUnits(dialogUnits_, font());
}

const com::DispatchTable& PropertyPage::dispatchTable() const
{
    static const com::DispatchTable table("IPropertyPage", {});
    return table;
}

QSize PropertyPage::pixelsForDialogUnits(QSize units, const QFont& font)
{
    const QFontMetrics metrics(font);
    return {units.width() * metrics.averageCharWidth() / 4, units.height() * metrics.height() / 8};
}

QLabel* PropertyPage::addStaticText(const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->count() - 1, label);
    return label;
}

} // namespace ui
