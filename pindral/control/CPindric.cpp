#include "pindral/control/CPindric.h"

#include <QApplication>

#include "platform/ui/DialogService.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

CPindric::CPindric(QWidget* parent, bool newInstance) : QWidget(parent)
{
    vpViewer_ = new CViewportCtrl(this);
    vpMagnifier_ = new CViewportCtrl(this);
    (void)newInstance;
}

CPindric::~CPindric() = default;

void CPindric::setTwipsScale(const TwipsScale& scale)
{
    twips_ = scale;
}

ui::DialogService& CPindric::dialogs() const
{
    return dialogs_ ? *dialogs_ : ui::dialogService();
}

void CPindric::Beep()
{
    if (beepHook_)
        beepHook_();
    else
        QApplication::beep();
}

void CPindric::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
}

} // namespace pindral
