#pragma once
// The splash box `frmSplash`: shown for a second by the main frame when the program starts
// without an image, and shown modally as the about box. It names the program's version and
// the versions of the viewport and navigation controls. Any click or key press closes it.
// User-interface thread.
#include <functional>

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace ui {
class DialogService;
}

namespace shell {

// Where the box's texts come from. A source may throw std::exception; the box then shows
// "Error in frmSplash.  " with the error and keeps the texts filled so far.
struct SplashSources {
    QString programFile;                      // its file version follows "Version "
    std::function<QString()> viewportVersion; // `Viewport1.Version`
    std::function<QString()> pindricVersion;  // `Pindric1.Version`
    std::function<QString()> legalCopyright;  // the program's legal notice
};

class frmSplash : public QWidget {
    Q_OBJECT

public:
    // Size of the box in pixels (6135 x 3495 twips).
    static constexpr int kWidth = 409;
    static constexpr int kHeight = 233;

    // Loads the box (not shown, a window of its own): centred on `owner`, filled from `sources`.
    frmSplash(QWidget* owner, const SplashSources& sources, ui::DialogService& dialogs);
    ~frmSplash() override;

    QTimer Timer1; // 1000 ms, disabled at load: closes the start-up splash
    QLabel* lblStatus = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblPindricVersion = nullptr;
    QLabel* lblViewportVersion = nullptr;
    QLabel* lblCopyright = nullptr;

    // Closes the box (or the about dialog that holds it). Safe to call more than once.
    void Unload();

    // The start-up splash is shown without taking the focus from `owner`: a key pressed in the
    // owner's window then closes the box as one pressed in the box does, and goes no further.
    void takeKeysOf(QWidget* owner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Form_Load(QWidget* owner, const SplashSources& sources, ui::DialogService& dialogs);
    bool unloading_ = false;
    QPointer<QWidget> keyOwner_;
};

// The start-up splash: shown modeless above `owner`, repainted, and closed by Timer1 after a
// second unless a click or key closes it first. It deletes itself when it closes or when `owner`
// goes.
frmSplash* ShowStartupSplash(QWidget* owner, const SplashSources& sources, ui::DialogService& dialogs);

// The about box: the status line hidden, both control versions shown, shown modally through
// `dialogs`. On failure shows "Error loading about screen.  " and the error, critical icon.
void ShowAboutBox(QWidget* owner, const SplashSources& sources, ui::DialogService& dialogs);

} // namespace shell
