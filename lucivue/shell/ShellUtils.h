#pragma once
// Small procedures that windows of every subsystem call: numeric helpers, placing a window on
// the screen, temporary file names, finding an image window by path, region and link counts,
// the next annotation id, Base64, URL and XML text helpers, HSV colours, the scanner family of
// an image and the proxy server of the user's environment. User-interface thread.
#include <cstdint>
#include <optional>
#include <utility>

#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QStringList>

#include "platform/com/HResult.h"

class QLabel;
class QPushButton;
class QScreen;
class QWidget;

namespace shell {

class Settings;

double MinDouble(double a, double b);
double MaxDouble(double a, double b);

// The placement rule: the window's size is cut to the area's and the window is moved, as little
// as it takes, inside the area's left, top, right and bottom edges.
QRect FitRectToScreen(const QRect& form, const QRect& area);
// Moves and shrinks a top-level window so that, borders and title bar included, it lies in the
// available area of its screen. A window not shown yet is fitted again once it shows, with the
// borders the window manager gave it: before that they can only be guessed.
void FitFormToScreen(QWidget* form);
// The title bar and borders the window has, or, before it has shown, those of a shown window of
// the program: the window manager gives them all alike.
QMargins ExpectedFrameMargins(const QWidget& form);
// The inner width a window needs so that the window manager shows `title` whole in its title
// bar: the title in a bold face of the wider of the window's font and the desktop's title font,
// with room for the bar's icon and buttons and around the title.
int CaptionFitWidth(const QWidget& window, const QString& title);
// A push button of the windows' forms: named `name`, with its tip (when one is given), and never
// a default button, so that Enter in a field of the form does not press it.
QPushButton* NamedButton(QWidget* parent, const QString& name, const QString& caption, const QString& tip = {});
// A caption of the windows' forms over a list or grid: named `name`, in bold Arial of 8.25 points.
QLabel* BoldLabel(QWidget* parent, const QString& name, const QString& caption);
// Stores the window's outer left and top and its width and height, in twips of `screen`, as
// the single-precision values "WindowLeft", "WindowTop", "WindowWidth" and "WindowHeight" of
// `section`.
void SaveFormRect(Settings& settings, const QString& section, const QWidget& form, const QScreen* screen);

// Colour value red + 256 x green + 65536 x blue of a hue, saturation and value (0 to 255 each);
// a hue outside 0 to 255 gives black.
int32_t HSVtoRGB(int32_t hue, int32_t saturation, int32_t value);

// The private temporary folder of the user, ending with "/".
QString GetTempFolder();
// A new, empty file named <prefix>XXXXXX.<extension>, created exclusively (mode 0600) in
// `folder` (default GetTempFolder()); its path, or an empty text when it cannot be made.
QString MakeTempFileName(const QString& extension, const QString& prefix = QStringLiteral("tmp"),
                         const QString& folder = QString());

// Whether an image window whose Tag is `tag` shows the image `path`: equal after trimming and
// in lower case, or, for a server path ("//host[:port]/..."), containing both the host without
// its port and the server path (after a "/@@" marker when there is one).
bool ImageWindowTagMatches(const QString& tag, const QString& path);
// The index of the first of the windows' tags that matches, or -1.
int FindImageWindow(const QString& path, const QStringList& tags);
// The first loaded image window (object name "frmImage", the path in its "Tag" property) that
// shows `path`, walking the application's windows in order; null when none does.
QWidget* FindImageWindow(const QString& path);

// The annotation facts the link and region procedures read.
struct AnnotationLink {
    QString LinkType; // "source" or "target"
    int32_t SourceAnnotationId = 0;
    int32_t SourceRegionId = 0;
};
struct AnnotationLayer {
    int32_t AnnotationId = 0;
    QList<int32_t> RegionIds;
};

int32_t CountRegionLinks(const QList<AnnotationLink>& links, int32_t annotationId, int32_t regionId, bool forward);
int32_t CountLinksTo(const QList<AnnotationLink>& links, int32_t annotationId, int32_t regionId);
// The (layer, region) indices, from 0, of the first region with that layer id and region id.
std::optional<std::pair<int, int>> FindRegion(const QList<AnnotationLayer>& layers, int32_t annotationId,
                                              int32_t regionId);
// The control's next id when it is not 0; else one more than the highest layer id, 1 without
// layers. An id that would pass the 32-bit range is an overflow.
com::Result<int32_t> NextAnnotationId(int32_t controlNextId, const QList<int32_t>& layerIds);

// An image of the local server: its Tag starts with "//127.0.0.1" or "//localhost", or the
// control names no image server; never in an instance started with /M.
bool IsLocalImage(const QString& tag, const QString& serverName, bool allowMultipleInstances);
// "NanoZoomer", "Mirax", "Tessaron", "BioImagene iScan", "Unknown" or "Unknown (EXT)".
QString GetScannerKind(const QString& tag, const QString& imageDescription);

// Base64 with line breaks ignored; a length that is not a multiple of 4 gives an empty text.
// Bytes become characters one to one (Latin-1).
QString Base64Decode(const QString& text);
// Decodes only %24 %26 %2B %2C %2F %3A %3B %3D %3F %40 (either case for the letters).
QString UnescapeUrl(QString text);
bool HasAtPathMarker(const QString& path);
QString StripQuery(const QString& url);
QString XmlEscape(QString text);

// The HTTP proxy of the environment (http_proxy, else HTTP_PROXY) as "host:port" or "host",
// without scheme, credentials or path; empty when none is set.
QString GetWindowsProxyServer();

// A window that opens centred on the screen: the available area of its owner's screen (of the
// primary screen without an owner).
void CentreOnScreen(QWidget& form, const QWidget* owner);

} // namespace shell
