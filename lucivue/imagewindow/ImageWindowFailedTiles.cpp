// Tiles that could not be read: the view shows them from a coarser level or leaves them out,
// and the first panel of the status line says so while the window is active. Of a slide on an
// image server it says (before they are given up, that they are late) and a click on that panel
// asks the server again; of a local slide it names the file.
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

QString tilesCount(int count)
{
    return count == 1 ? QStringLiteral("1 tile") : QString::number(count) + QStringLiteral(" tiles");
}

QString failedTilesText(int count)
{
    // Short: the panel is as wide as its text, and the bar shares a narrow frame.
    return tilesCount(count) + QStringLiteral(" could not be read from the image server: click here to try again.");
}

// A local slide delivers what it holds: reading it again gives the same damaged tiles, so its
// line names the file and offers nothing.
QString damagedTilesText(int count, const QString& path)
{
    const QString name = path.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('/'), -1);
    return tilesCount(count) + QStringLiteral(" could not be read from ") + name + QStringLiteral(".");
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
    const CViewportCtrl& viewer = Pindric1->vpViewer();
    const int fromServer = viewer.FailedServerTiles();
    const int late = fromServer > 0 ? 0 : viewer.LateTiles();
    const int damaged = fromServer > 0 || late > 0 ? 0 : viewer.FailedTiles();
    if (fromServer > 0)
        frame_.setStatusPanelText(1, failedTilesText(fromServer));
    else if (late > 0)
        frame_.setStatusPanelText(1, lateTilesText(late));
    else if (damaged > 0)
        frame_.setStatusPanelText(1, damagedTilesText(damaged, ImagePath));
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
    // Only the image server may deliver a tile when asked again.
    return Pindric1->vpViewer().FailedServerTiles() > 0 || Pindric1->vpViewer().LateTiles() > 0;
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
