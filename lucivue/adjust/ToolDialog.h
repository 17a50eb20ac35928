#pragma once
// The adjustment windows are tool windows, not dialogs that Esc dismisses: a window without a
// Cancel button ignores Esc, and a window with one hands Esc to it. Either way the window only
// closes through close(), which saves its place and does what its closing must.
#include <QDialog>

namespace adjust {

class ToolDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Esc was pressed; nothing by default.
    virtual void escapePressed() {}
};

} // namespace adjust
