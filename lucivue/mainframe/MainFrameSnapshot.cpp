// Putting views outside the program: a snapshot file of the active view, an image-set file that
// records every open view, and the active view with its annotations on the clipboard.
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "shell/ImageSetWriter.h"
#include "shell/ShellImageWindows.h"
#include "shell/Settings.h"
#include "shell/ShellState.h"

namespace mainframe {

const char* const MainFrame::kSaveViewsAuthTokenKey = "SaveViewsAuthToken";

namespace {

// An image server's enciphered session token starts so in the control's password.
const QString kServerTokenPrefix = QStringLiteral("Vkt ");

constexpr int kBitmapHeaderBytes = 54; // file header 14 + info header 40

// Nearest whole number, halves to the even neighbour, kept inside 32 bits.
int32_t roundToEven(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double rounded = std::nearbyint(value);
    if (rounded <= double(INT32_MIN))
        return INT32_MIN;
    if (rounded >= double(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(rounded);
}

void putLittleEndian(QByteArray& bytes, int offset, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The save dialog shared by both save commands: it starts without a file name, asks before
// overwriting, and the name is used as typed (no default ending).
QString askSaveFile(MainFrame& frame, const QString& caption, std::vector<ui::FileDialogRequest::Filter> filters)
{
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogRequest::Kind::Save;
    request.caption = caption;
    QStringList names;
    for (const auto& filter : filters)
        names << filter.description;
    request.filter = names.join(QStringLiteral(";;"));
    request.filters = std::move(filters);
    frame.CommonDialogFileName.clear();
    const QString path = frame.dialogs().fileDialog(request, &frame);
    if (!path.isEmpty())
        frame.CommonDialogFileName = path;
    return path;
}

// The path or URL that reopens the window's image.
QString viewUrl(const imagewindow::ImageWindow& window)
{
    return window.Tag.isEmpty() ? shell::ReopenPath(window) : window.Tag;
}

} // namespace

void MainFrame::ConnectSnapshotCommands()
{
    if (QAction* item = menuItem(QStringLiteral("mnuCopy")))
        connect(item, &QAction::triggered, this, [this] { mnuCopy_Click(); });
}

void MainFrame::SaveSnapshot()
{
    const QString path = askSaveFile(*this, QStringLiteral("Save Snapshot"),
                                      {{QStringLiteral("TIFF Files (*.tif)"), {QStringLiteral("*.tif")}},
                                       {QStringLiteral("JPEG Files (*.jpg)"), {QStringLiteral("*.jpg")}}});
    if (path.isEmpty())
        return;
    imagewindow::ImageWindow* window = ActiveForm();
    if (!window)
        return;
    // The control picks the format by the ending and refuses any other; nothing is reported.
    window->control().Snapshot(path);
}

QString MainFrame::ImageViewsXml()
{
    const com::Result<bool> tokenSetting =
        settings().ReadBoolean(QStringLiteral("General"), QLatin1String(kSaveViewsAuthTokenKey), QStringLiteral("False"));
    const bool writeTokens = tokenSetting.succeeded() && tokenSetting.value;
    std::vector<shell::ImageSetView> views;
    for (imagewindow::ImageWindow* window : loadedImageWindows()) {
        pindral::CPindric& control = window->control();
        shell::ImageSetView view;
        // A slide reached through an access token in its path carries it in its address too.
        view.url = writeTokens ? viewUrl(*window) : shell::StripAuthToken(viewUrl(*window));
        view.dataUrl = writeTokens ? window->DataURL : shell::StripAuthToken(window->DataURL);
        const QString password = control.Password();
        if (writeTokens && password.startsWith(kServerTokenPrefix))
            view.authtok = password;
        double x = control.viewX() + control.ViewWidth() / 2;
        double y = control.viewY() + control.ViewHeight() / 2;
        control.UnTransformPoint(x, y);
        view.x = roundToEven(x);
        view.y = roundToEven(y);
        view.zoom = control.zoom();
        view.focus = control.focus();
        view.transform = control.transform();
        views.push_back(std::move(view));
    }
    return shell::WriteImageSetXml(shellState().CurrentTileState, views);
}

void MainFrame::SaveViews()
{
    const QString path = askSaveFile(*this, QStringLiteral("Save Image View(s)"),
                                      {{QStringLiteral("Tessaron Image Sets (*.wmx)"), {QStringLiteral("*.wmx")}}});
    if (path.isEmpty())
        return;
    const QByteArray text = ImageViewsXml().toUtf8();
    // Written under a temporary name and renamed, so a failed save leaves an older set whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        dialogs().message(QStringLiteral("Unable to save the image views to \"%1\": %2").arg(path, file.errorString()),
                          ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
    }
}

int MainFrame::CopyBitmapWidth(int controlWidth)
{
    return (controlWidth + 3) & ~3;
}

QByteArray MainFrame::CopySnapBitmap(const QByteArray& pixels, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    // Rows of 24-bit pixels; a width that is a multiple of 4 needs no row padding.
    const qint64 rowBytes = qint64(width) * 3;
    const qint64 needed = rowBytes * height;
    if (needed > INT32_MAX - kBitmapHeaderBytes || pixels.size() < needed)
        return {};
    QByteArray bitmap(kBitmapHeaderBytes, '\0');
    putLittleEndian(bitmap, 0, 0x4D42, 2); // "BM"
    putLittleEndian(bitmap, 2, uint32_t(kBitmapHeaderBytes + pixels.size()), 4);
    putLittleEndian(bitmap, 10, kBitmapHeaderBytes, 4);
    putLittleEndian(bitmap, 14, 40, 4);
    putLittleEndian(bitmap, 18, uint32_t(width), 4);
    putLittleEndian(bitmap, 22, uint32_t(-height), 4); // negative: rows run from the top
    putLittleEndian(bitmap, 26, 1, 2);
    putLittleEndian(bitmap, 28, 24, 2);
    bitmap.append(pixels);
    return bitmap;
}

void MainFrame::mnuCopy_Click()
{
    imagewindow::ImageWindow* window = ActiveForm();
    if (!window)
        return;
    pindral::CPindric& control = window->control();
    int32_t withAnnotations = -1;
    // One character per byte.
    const QByteArray pixels = control.SnapData(withAnnotations).toLatin1();
    const QByteArray bitmap = CopySnapBitmap(pixels, CopyBitmapWidth(control.width()), control.height());
    if (bitmap.isEmpty())
        return;
    QImage picture;
    if (!picture.loadFromData(bitmap, "BMP") || picture.isNull())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setImage(picture);
}

} // namespace mainframe
