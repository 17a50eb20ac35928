#include "shell/MouseWheelHook.h"

#include <QWheelEvent>
#include <QWidget>

namespace shell {

namespace {

class WheelFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel && watched == window && target) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            int32_t keys = WheelKeyState(wheel->buttons(), wheel->modifiers());
            int32_t rotation = wheel->angleDelta().y();
            const QPoint at = wheel->globalPosition().toPoint();
            int32_t x = at.x();
            int32_t y = at.y();
            target->MouseWheel(keys, rotation, x, y);
        }
        return false; // the window handles the wheel as before
    }
    QPointer<QWidget> window;
    MouseWheelTarget* target = nullptr;
};

WheelFilter& hook()
{
    static WheelFilter filter;
    return filter;
}

} // namespace

int32_t WheelKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    int32_t state = 0;
    if (buttons & Qt::LeftButton)
        state |= 0x1;
    if (buttons & Qt::RightButton)
        state |= 0x2;
    if (modifiers & Qt::ShiftModifier)
        state |= 0x4;
    if (modifiers & Qt::ControlModifier)
        state |= 0x8;
    if (buttons & Qt::MiddleButton)
        state |= 0x10;
    if (buttons & Qt::BackButton)
        state |= 0x20;
    if (buttons & Qt::ForwardButton)
        state |= 0x40;
    return state;
}

void HookMouseWheel(QWidget* window, MouseWheelTarget* target)
{
    UnhookMouseWheel();
    if (!window || !target)
        return;
    hook().window = window;
    hook().target = target;
    window->installEventFilter(&hook());
}

void UnhookMouseWheel()
{
    if (hook().window)
        hook().window->removeEventFilter(&hook());
    hook().window = nullptr;
    hook().target = nullptr;
}

QWidget* HookedMouseWheelWindow()
{
    return hook().window;
}

} // namespace shell
