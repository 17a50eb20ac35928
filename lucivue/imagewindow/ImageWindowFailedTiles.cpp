// Tiles the image server did not deliver: the view shows them from a coarser level or leaves
// them out, the first panel of the status line says so while the window is active (and, before
// they are given up, that they are late), and a click on that panel asks the server again.
#include "imagewindow/ImageWindow.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>

#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "viewport/control/CViewportCtrl.h"

namespace imagewindow {

namespace {

const QString kFailedTilesPanel = QStringLiteral("staStatusBarPanel1");

QString failedTilesText(int count)
{
    const QString tiles = count == 1 ? QStringLiteral("1 tile") : QString::number(count) + QStringLiteral(" tiles");
    // Short: the panel is as wide as its text, and the bar shares a narrow frame.
    return tiles + QStringLiteral(" could not be read from the image server: click here to try again.");
}

QString lateTilesText(int count)
{
    const QString tiles = count == 1 ? QStringLiteral("1 tile is") : QString::number(count) + QStringLiteral(" tiles are");
    return tiles + QStringLiteral(" late from the image server: click here to try again.");
}

} // namespace

void ImageWindow::connectFailedTiles()
{
    connect(&Pindric1->vpViewer(), &CViewportCtrl::failedTilesChanged, this, [this](int) {
        if (frame_.ActiveForm() == this)
            ShowFailedTiles();
    });
    // The tiles the thumbnail went without were read: the film strip shows the new one.
    connect(&Pindric1->vpViewer(), &CViewportCtrl::thumbnailChanged, this, [this] {
        if (!unloaded_ && bImageOpen)
            RefreshFilmStripPicture();
    });
    if (QLabel* panel = frame_.statusBar()->findChild<QLabel*>(kFailedTilesPanel))
        panel->installEventFilter(this);
}

void ImageWindow::ShowFailedTiles()
{
    if (unloaded_ || !bImageOpen)
        return;
    const int count = Pindric1->vpViewer().FailedTiles();
    const int late = count > 0 ? 0 : Pindric1->vpViewer().LateTiles();
    if (count > 0)
        frame_.setStatusPanelText(1, failedTilesText(count));
    else if (late > 0)
        frame_.setStatusPanelText(1, lateTilesText(late));
    else
        DisplayFileSize();
}

void ImageWindow::RetryFailedTiles()
{
    if (!tilesToRetry())
        return;
    Pindric1->vpViewer().RetryFailedTiles();
    ShowFailedTiles();
}

bool ImageWindow::tilesToRetry() const
{
    return Pindric1->vpViewer().FailedTiles() > 0 || Pindric1->vpViewer().LateTiles() > 0;
}

bool ImageWindow::failedTilesPanelClicked(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress || watched->objectName() != kFailedTilesPanel)
        return false;
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton || frame_.ActiveForm() != this ||
        !tilesToRetry())
        return false;
    RetryFailedTiles();
    return true;
}

} // namespace imagewindow
