/*
 * Gives the generic property page its caption, its size and one fixed text.
 */
#include "wexmor/control/CWexmorPropPage.h"

namespace wexmor {

CWexmorPropPage::CWexmorPropPage(QWidget* parent)
    : ui::PropertyPage(QString::fromLatin1(kCaption), QSize(kWidthUnits, kHeightUnits), parent)
{
    addStaticText(QString::fromLatin1(kText));
}

} // namespace wexmor
