/*
 * Hands the caption and the extent held as class constants to the base property page.
 */
#include "viewport/control/CViewportPropPage.h"

CViewportPropPage::CViewportPropPage(QWidget* parent)
    : ui::PropertyPage(QString::fromLatin1(kCaption), QSize(kWidthUnits, kHeightUnits), parent)
{
}
