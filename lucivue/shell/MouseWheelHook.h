#pragma once
// Mouse-wheel forwarding: a tool window that holds the keyboard focus would swallow the wheel the
// user means for the image. One window at a time is hooked; every wheel event that reaches it is
// handed to its MouseWheel first and then goes on to the window as before (never swallowed).
#include <cstdint>

#include <QObject>
#include <QPointer>

class QWidget;

namespace shell {

// A window that takes the wheel of its hook.
class MouseWheelTarget {
public:
    virtual ~MouseWheelTarget() = default;
    // Keys and buttons held, the wheel distance (120 per notch, positive away from the user) and
    // the pointer's screen position.
    virtual void MouseWheel(int32_t& MouseKeys, int32_t& Rotation, int32_t& Xpos, int32_t& Ypos) = 0;
};

// The key and button state of a wheel message: MK_LBUTTON 1, MK_RBUTTON 2, MK_SHIFT 4,
// MK_CONTROL 8, MK_MBUTTON 0x10, MK_XBUTTON1 0x20 (back), MK_XBUTTON2 0x40 (forward).
int32_t WheelKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

// Hooks `window` (unhooking the one hooked before, so the hook never forwards to itself twice).
void HookMouseWheel(QWidget* window, MouseWheelTarget* target);
void UnhookMouseWheel();
// The hooked window, or nullptr.
QWidget* HookedMouseWheelWindow();

} // namespace shell
