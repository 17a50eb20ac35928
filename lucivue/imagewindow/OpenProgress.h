#pragma once
// The small "Opening ..." box (`frmOpenProgress`) shown over the main frame while an image
// opens: a fixed tool window in the info-background colour holding a looping busy indicator
// and a Cancel button. It is modal while shown: the frame keeps drawing but takes no input.
#include <functional>

#include <QTimer>
#include <QWidget>

class QLabel;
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

    // While `lateTiles` answers more than 0 (it is asked every kLatePollMs), the box grows by a
    // line that says a tile of the image server is late and that Cancel gives up the open.
    static constexpr int kLatePollMs = 250;
    static constexpr const char* kLateText = "A tile is late from the image server: Cancel gives up the open.";
    void watchLateTiles(std::function<int()> lateTiles);

    QProgressBar* aniBusy = nullptr; // the animated busy picture
    QPushButton* cmdCancel = nullptr;
    QLabel* lblLate = nullptr; // hidden until a tile is late

signals:
    // The user asked to stop the open.
    void cancelled();

private:
    void showLate(bool late);

    QSize smallSize_;
    QTimer lateTimer_;
};

} // namespace imagewindow
