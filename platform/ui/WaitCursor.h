#pragma once
// The application's hourglass pointer: shown while the object holds it, the previous pointer
// again on restore() and at the end of the object's life, whatever way a wait ends.
#include <QApplication>

namespace ui {

class WaitCursor {
public:
    explicit WaitCursor(bool show = true)
    {
        if (show)
            set();
    }
    ~WaitCursor() { restore(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    void set()
    {
        if (!set_)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        set_ = true;
    }
    void restore()
    {
        if (set_)
            QApplication::restoreOverrideCursor();
        set_ = false;
    }

private:
    bool set_ = false;
};

} // namespace ui
