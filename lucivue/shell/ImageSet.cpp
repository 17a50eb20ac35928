/*
 * Turns image-set XML into open image windows. OpenImageSetFile reads and decodes a file,
 * ParseImageSetXml cuts the text at "<WMX" and has it parsed into an ImageSetDocument, and
 * runImageSet acts on that: close, minimise, restore, open the images, tile, focus. Parsing is
 * finished before the first action, so malformed text changes no window. The run reaches the
 * program through the ShellContext and shares the closing flag, session token, login result and
 * tile state with it. A failing step travels back as an HResult, which ReportImageSetRunError puts
 * into words.
 */
#include "shell/ImageSet.h"

#include <cmath>
#include <limits>
#include <string>

#include <QFile>
#include <QFileInfo>

#include <pugixml.hpp>

#include "platform/Numbers.h"
#include "platform/Text.h"
#include "platform/com/Variant.h"
#include "platform/ui/DialogService.h"
#include "shell/ShellServices.h"
#include "shell/ShellState.h"

namespace shell {

namespace {

// A .wmx file lists a handful of images; anything near this size is not one.
constexpr qint64 kMaxImageSetFileBytes = 16 * 1024 * 1024;

const QString kInvalidXmlMessage = QStringLiteral("Invalid WMX XML");
const QString kRunFailedMessage = QStringLiteral("The image set could not be opened completely.  ");
const QString kFileNotFoundMessage =
    QStringLiteral("The WMX file could not be found.  Please check the file and path name.");

// ASCII digits only. QChar::isDigit also accepts the digits of other scripts, which the number
// conversion could not read.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The text of an element: every text and CDATA piece below it, in document order.
QString elementText(const pugi::xml_node& element)
{
    std::string text;
    struct Collector : pugi::xml_tree_walker {
        std::string* out;
        bool for_each(pugi::xml_node& node) override
        {
            if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
                out->append(node.value());
            return true;
        }
    } collector;
    collector.out = &text;
    // traverse() is not const, hence the copy; an xml_node is only a handle, so the tree itself is
    // not duplicated.
    pugi::xml_node copy = element;
    copy.traverse(collector);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The range is checked before the cast
// because converting an out-of-range double to an integer is undefined.
std::optional<int32_t> roundToInt32(double value)
{
    const double rounded = com::roundHalfEven(value);
    if (!std::isfinite(rounded) || rounded < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return static_cast<int32_t>(rounded);
}

// An integer child; `fallback` when the child is missing or its number does not fit.
int32_t readIntChild(const pugi::xml_node& image, const char* name, int32_t fallback)
{
    const pugi::xml_node child = image.child(name);
    if (!child)
        return fallback;
    const std::optional<double> number = ReadImageSetNumber(elementText(child));
    if (!number)
        return fallback;
    return roundToInt32(*number).value_or(fallback);
}

// The fallback stands for a missing child or an overflowing number. A child that is there but
// holds no number reads as 0, so an empty `Zoom` gives 0 while an absent one gives -1.
double readDoubleChild(const pugi::xml_node& image, const char* name, double fallback)
{
    const pugi::xml_node child = image.child(name);
    if (!child)
        return fallback;
    return ReadImageSetNumber(elementText(child)).value_or(fallback);
}

// Keeps a missing child (nothing) apart from an empty one (an empty string); for `Authtok` and
// `DefaultMacro` the run acts on the second but not on the first.
std::optional<QString> readTextChild(const pugi::xml_node& image, const char* name)
{
    const pugi::xml_node child = image.child(name);
    if (!child)
        return std::nullopt;
    return elementText(child);
}

// The parent folder of a path, as the file-system object of the original platform gives it:
// trailing separators ignored, empty when the path has no separator.
QString parentFolder(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype separator = path.lastIndexOf(u'/');
    if (separator < 0)
        return {};
    // The root is its own case: for "/a" the separator is at 0, and cutting there would leave an
    // empty text instead of "/".
    if (separator == 0)
        return QStringLiteral("/");
    return path.left(separator);
}

// The view a window should have after tiling, found again by the window's tag. A negative position
// or a zoom of -1 means that nothing was asked for; `centered` is set for images of the set, whose
// x and y are a centre.
struct ViewRecord {
    int32_t x = -1;
    int32_t y = -1;
    double zoom = -1;
    bool centered = false;
    QString key;
};

// Compares addresses only and never follows `window`, so it can be asked about a window that has
// been destroyed.
bool isStillOpen(const MainFrameApi& frame, const ImageWindowApi* window)
{
    for (const ImageWindowApi* open : frame.imageWindows()) {
        if (open == window)
            return true;
    }
    return false;
}

com::HResult runImageSet(ShellContext& context, const ImageSetDocument& document, const QString& folder,
                         const QString& documentText)
{
    ShellState& state = context.state;
    MainFrameApi& frame = context.frame;

    if (document.closeAllImages) {
        // The flag is up only during the closing itself and is down again before the pending
        // events are processed.
        state.ClosingForImageSet = true;
        frame.closeAllImages();
        state.ClosingForImageSet = false;
        frame.processEvents();
    }
    if (document.minimizeWindow) {
        frame.minimize();
        frame.processEvents();
    }
    if (document.restoreWindow) {
        frame.activate();
        frame.processEvents();
    }

    // `images` counts entries without `URL` too. Two entries with `TileImages` give 0; a single
    // entry gives 2 even when tiling is asked for.
    const int32_t windowState = (document.images.size() <= 1 || !document.hasTileImages) ? 2 : 0;

    std::vector<ViewRecord> records;
    // Taken after the closing and before the first open, so these are the windows that stay.
    // Arranging changes the layout of all windows, and these records let the older ones get their
    // view back.
    for (const ImageWindowApi* window : frame.imageWindows())
        records.push_back({window->viewX(), window->viewY(), window->zoom(), false, window->tag()});

    ImageWindowApi* focusWindow = nullptr;
    for (size_t index = 0; index < document.images.size(); ++index) {
        const ImageSetImage& image = document.images[index];
        if (!image.hasUrl)
            continue;
        const QString url = RewriteImageSetUrl(image.url, folder);
        // The token belongs to the server this image is on; no other server ever receives it.
        if (image.authtok)
            state.SessionAuthToken.set(*image.authtok, url);

        OpenImageRequest request;
        request.imagePath = url;
        request.centerX = image.x;
        request.centerY = image.y;
        request.zoom = image.zoom;
        request.focus = image.focus;
        request.title = image.title;
        request.windowState = windowState;
        request.transform = image.transform;
        request.noInfo = image.noInfo;
        request.dataUrl = image.dataUrl;
        request.imageSetXml = documentText;
        ImageWindowApi* window = context.opener.OpenImageWindow(request);
        // A step after the open failed: the run ends here and its caller hears why.
        if (com::FAILED(request.stepError))
            return request.stepError;

        // Leaves the loop but not the run: images already opened are still tiled and focused.
        if (state.LoginAbandoned)
            break;
        if (!window)
            continue;
        if (image.defaultMacro)
            window->setDefaultMacro(*image.defaultMacro);
        records.push_back({image.x, image.y, image.zoom, true, window->tag()});
        // Goes by the place in the document, not by what opened first. When the first `Image` has
        // no `URL` or gives no window, no window is focused at the end.
        if (index == 0)
            focusWindow = window;
    }

    FilmStripApi& filmStrip = frame.filmStrip();
    // Tiling needs at least two film strip items, counting images that were open before the run.
    // Otherwise the windows stay as they are and the stored tile state is reset.
    if (filmStrip.itemCount() < 2 || !document.hasTileImages) {
        state.CurrentTileState = 0;
    } else {
        // The window of the first tile ends in front.
        for (int i = filmStrip.itemCount(); i >= 1; --i) {
            if (FilmStripItemApi* item = filmStrip.item(i)) {
                if (ImageWindowApi* window = item->tag())
                    window->bringToFront();
            }
        }

        int tileState = document.tileState;
        // No usable `TileState`: a frame wider than high takes 2, any other 1. 1600 by 900 gives
        // 1.78 and so 2; 900 by 900 gives exactly 1.0 and so 1. The height test avoids a division
        // by zero.
        if (tileState == 0) {
            const int width = frame.width();
            const int height = frame.height();
            const bool wide = height > 0 ? static_cast<double>(width) / height > 1.0 : width > 0;
            tileState = wide ? 2 : 1;
        }
        frame.arrange(static_cast<Arrangement>(tileState));
        state.CurrentTileState = static_cast<int16_t>(tileState);

        const int initialMag = frame.initialMag();
        for (ImageWindowApi* window : frame.imageWindows()) {
            // With an initial magnification of 0 every window is fitted, and the positions and
            // zooms in the records are not used.
            if (initialMag == 0) {
                window->zoomFit();
                continue;
            }
            const QString key = window->tag();
            for (const ViewRecord& record : records) {
                if (record.key != key)
                    continue;
                if (record.x >= 0 || record.y >= 0)
                    window->setView(record.x, record.y, record.centered);
                // Only values above -1 are applied, so the default leaves the zoom alone while a
                // zoom of 0 is passed on.
                if (record.zoom > -1)
                    window->setZoom(static_cast<float>(record.zoom));
                // The first record with the tag wins. Records of windows open before the run come
                // first, so they take precedence over those of the set.
                break;
            }
        }
    }

    // The pointer dates from the first open, and later opens may have changed the set of windows,
    // so it is used only if the frame still lists it.
    if (focusWindow && isStillOpen(frame, focusWindow))
        focusWindow->setFocus();
    return com::S_OK;
}

} // namespace

// Finds the extent of the number by hand and converts only that piece. " 12.5e2px" skips the
// blank, counts three digits, takes "e2" as exponent, stops at "p" and gives 1250. Without a
// digit, as in "abc", "-" or ".", the result is 0.
std::optional<double> ReadImageSetNumber(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text.at(i) == u' ' || text.at(i) == u'\t' || text.at(i) == u'\r' || text.at(i) == u'\n'))
        ++i;
    const qsizetype start = i;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(text.at(i))) {
        ++i;
        ++digits;
    }
    if (i < n && text.at(i) == u'.') {
        ++i;
        while (i < n && isDigit(text.at(i))) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;
    if (i < n && (text.at(i) == u'e' || text.at(i) == u'E')) {
        // The exponent is tried with a second index and taken over only when a digit follows, so
        // "3em" reads as 3 and not as a broken exponent.
        qsizetype j = i + 1;
        if (j < n && (text.at(j) == u'+' || text.at(j) == u'-'))
            ++j;
        if (j < n && isDigit(text.at(j))) {
            while (j < n && isDigit(text.at(j)))
                ++j;
            i = j;
        }
    }
    const QByteArray number = text.mid(start, i - start).toLatin1();
    const double value = platform::cStrtod(std::string_view(number.constData(), static_cast<size_t>(number.size())));
    // A number such as "1e999" becomes infinite and is answered with nothing, so callers fall back
    // to their default.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<ImageSetDocument> ReadImageSetDocument(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    pugi::xml_document xml;
    const pugi::xml_parse_result parsed =
        xml.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()),
                                                         pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);
    if (!parsed)
        return std::nullopt;
    // Parsed as a fragment so that text beside the document element is seen: one document
    // element, nothing but white space beside it.
    int elements = 0;
    for (const pugi::xml_node& node : xml.children()) {
        // The default parse options drop text made only of white space, so a text node met here
        // holds real characters. Comments beside the element are ignored.
        if (node.type() == pugi::node_element)
            ++elements;
        else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            return std::nullopt;
    }
    if (elements != 1)
        return std::nullopt;

    ImageSetDocument document;
    // "//" matches at every depth, and the presence of the element is enough; its content is not
    // looked at.
    document.closeAllImages = static_cast<bool>(xml.select_node("//CloseAllImages"));
    document.minimizeWindow = static_cast<bool>(xml.select_node("//MinimizeWindow"));
    document.restoreWindow = static_cast<bool>(xml.select_node("//RestoreWindow"));
    if (const pugi::xpath_node tile = xml.select_node("//TileImages")) {
        document.hasTileImages = true;
        if (const pugi::xml_attribute state = tile.node().attribute("TileState")) {
            const std::optional<double> number = ReadImageSetNumber(QString::fromUtf8(state.value()));
            const std::optional<int32_t> value = number ? roundToInt32(*number) : std::nullopt;
            // Rounded first, then limited to the two known values: "1.4" gives 1, while "3", "abc"
            // or an overflowing number gives 0.
            document.tileState = (value == 1 || value == 2) ? *value : 0;
        }
    }

    pugi::xpath_node_set images = xml.select_nodes("//Image");
    // XPath results come without a promised order. The sort brings them into document order, which
    // decides the order of opening and which image is focused.
    images.sort();
    for (const pugi::xpath_node& found : images) {
        const pugi::xml_node node = found.node();
        ImageSetImage image;
        if (const std::optional<QString> url = readTextChild(node, "URL")) {
            image.hasUrl = true;
            // Paths from files of the other platform may use backslashes.
            image.url = QString(*url).replace(u'\\', u'/');
        }
        image.x = readIntChild(node, "X", -1);
        image.y = readIntChild(node, "Y", -1);
        image.zoom = readDoubleChild(node, "Zoom", -1);
        image.focus = readDoubleChild(node, "Focus", 0);
        image.title = readTextChild(node, "Title").value_or(QString());
        image.authtok = readTextChild(node, "Authtok");
        image.defaultMacro = readTextChild(node, "DefaultMacro");
        image.transform = readIntChild(node, "Transform", 0);
        image.noInfo = static_cast<bool>(node.child("NoInfo"));
        image.dataUrl = readTextChild(node, "DataURL").value_or(QString());
        document.images.push_back(std::move(image));
    }
    return document;
}

QString RewriteImageSetUrl(const QString& url, const QString& folder)
{
    QString text = url;
    if (text.startsWith(u"http:", Qt::CaseSensitive))
        text.remove(0, 5);
    else if (text.startsWith(u"https:", Qt::CaseSensitive))
        text.remove(0, 6);
    // Cuts the "/.." and then takes the parent of what is left: "/data/x/.." becomes "/data/x" and
    // then "/data".
    if (text.endsWith(u"/.."))
        text = parentFolder(text.chopped(3));
    if (!folder.isEmpty() && text.startsWith(u"./"))
        text = folder + u'/' + url.mid(2);
    return text;
}

com::HResult ParseImageSetXml(ShellContext& context, const QString& xml, const QString& folder)
{
    // Queued command lines wait while the set runs: it lets window messages run in between.
    BusyScope busy(context.state);

    // Anything before the root, such as an XML declaration, is cut off, and the search is
    // case-sensitive. The text from here on also goes into each open request.
    const qsizetype start = xml.indexOf(u"<WMX", 0, Qt::CaseSensitive);
    std::optional<ImageSetDocument> document;
    QString documentText;
    if (start >= 0) {
        documentText = xml.mid(start);
        document = ReadImageSetDocument(documentText);
    }
    if (!document) {
        context.dialogs.message(kInvalidXmlMessage, ui::MsgButtons::Ok, ui::MsgIcon::Critical, QStringLiteral("Lucivue"));
        // The user has just been told, so S_OK keeps the caller from showing a second box.
        return com::S_OK;
    }
    return runImageSet(context, *document, folder, documentText);
}

bool OpenImageSetFile(ShellContext& context, const QString& path, com::HResult* runError)
{
    if (runError)
        *runError = com::S_OK;
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.read(kMaxImageSetFileBytes + 1);
    if (bytes.isEmpty() || bytes.size() > kMaxImageSetFileBytes) {
        context.dialogs.message(kFileNotFoundMessage);
        return false;
    }
    const std::string_view raw(bytes.constData(), static_cast<size_t>(bytes.size()));
    // Sets written here are UTF-8; older ones are 8-bit text.
    const QString text = platform::isValidUtf8(raw) ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    const com::HResult hr = ParseImageSetXml(context, text, QFileInfo(path).absolutePath());
    if (runError)
        *runError = hr;
    return true;
}

void ReportImageSetRunError(ShellContext& context, com::HResult runError)
{
    if (!com::FAILED(runError))
        return;
    context.dialogs.message(kRunFailedMessage + QString::fromStdString(com::Error(runError).message()),
                            ui::MsgButtons::Ok, ui::MsgIcon::Critical);
}

bool OpenImageSetFileForUser(ShellContext& context, const QString& path)
{
    com::HResult runError = com::S_OK;
    if (!OpenImageSetFile(context, path, &runError))
        return false;
    ReportImageSetRunError(context, runError);
    return !com::FAILED(runError);
}

} // namespace shell
