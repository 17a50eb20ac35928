#pragma once
// The small "Opening ..." box (`frmOpenProgress`) shown over the main frame while an image
// opens: a fixed tool window in the info-background colour holding a looping busy indicator
// and a Cancel button. It is modal while shown: the frame keeps drawing but takes no input.
#include <QWidget>

class QProgressBar;
class QPushButton;

namespace imagewindow {

class OpenProgress : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmOpenProgress";

    // A tool window owned by `owner` (no taskbar entry), not yet shown.
    explicit OpenProgress(QWidget* owner);

    // Centres the box on `frame` (whole pixels, halves dropped as integer division drops them).
    void centreOn(const QWidget& frame);
    // The box's place for a frame at frameLeft/frameTop of frameWidth x frameHeight.
    static QPoint centredPosition(const QRect& frame, const QSize& box);

    QProgressBar* aniBusy = nullptr; // the animated busy picture
    QPushButton* cmdCancel = nullptr;

signals:
    // The user asked to stop the open.
    void cancelled();
};

} // namespace imagewindow
