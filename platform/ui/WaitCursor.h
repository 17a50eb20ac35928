#pragma once
// The application's hourglass pointer: shown while the object holds it, the previous pointer
// again on restore() and at the end of the object's life, whatever way a wait ends.
#include <QApplication>

namespace ui {

class WaitCursor {
public:
    // `shape` Qt::BusyCursor is the arrow with the hourglass: a wait during which the program
    // still answers.
    explicit WaitCursor(bool show = true, Qt::CursorShape shape = Qt::WaitCursor) : shape_(shape)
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
            QApplication::setOverrideCursor(shape_);
        set_ = true;
    }
    void restore()
    {
        if (set_)
            QApplication::restoreOverrideCursor();
        set_ = false;
    }

private:
    Qt::CursorShape shape_;
    bool set_ = false;
};

} // namespace ui
