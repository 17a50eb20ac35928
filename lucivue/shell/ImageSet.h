#pragma once
// Image-set documents (root `WMX`): which slides to open and how to show them. They come from
// .wmx files or as XML text on a command line; each `Image` becomes one image window, and
// the document may close what is open, minimise or restore the main frame and tile the
// windows it opened.
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "platform/com/HResult.h"

namespace shell {

struct ShellContext;

// One `Image` element as read; absent children hold their defaults.
struct ImageSetImage {
    bool hasUrl = false;
    QString url; // as written (backslashes turned into slashes)
    int32_t x = -1;
    int32_t y = -1;
    double zoom = -1;
    double focus = 0;
    QString title;
    std::optional<QString> authtok;
    std::optional<QString> defaultMacro;
    int32_t transform = 0;
    bool noInfo = false;
    QString dataUrl;
};

struct ImageSetDocument {
    bool closeAllImages = false;
    bool minimizeWindow = false;
    bool restoreWindow = false;
    bool hasTileImages = false;
    // `TileState` of the first `TileImages`: 1 or 2, else 0 (choose by the frame's shape).
    int tileState = 0;
    // Every `Image` element in document order, those without `URL` included.
    std::vector<ImageSetImage> images;
};

// Reads a document that starts at "<WMX". Nothing when the text is not well-formed XML.
std::optional<ImageSetDocument> ReadImageSetDocument(const QString& text);

// A number of the document: leading blanks skipped, "." as decimal separator whatever the
// locale, reading stops at the first character that does not belong to the number, and a text
// without a number gives 0. Nothing only when the number is too large for a double.
std::optional<double> ReadImageSetNumber(const QString& text);

// The `URL` rules: "http:" (else "https:") dropped from the front, a trailing "/.." turned into
// the parent folder, and, for a document read from a file in `folder`, a leading "./" turned
// into that folder.
QString RewriteImageSetUrl(const QString& url, const QString& folder);

// Runs an image-set document. `folder` is the folder of the file the text came from, empty for
// inline XML. Text without "<WMX" or not well-formed reports "Invalid WMX XML" and does
// nothing else. A step of an image's opening that fails after the image opened ends the run at
// once (no further image, no tiling, no focus); its error is the result, S_OK otherwise.
com::HResult ParseImageSetXml(ShellContext& context, const QString& xml, const QString& folder);

// Reads the file and runs it. False (after telling the user) when the file cannot be read;
// true when it was read, whatever the document did. The run's error goes to `runError` when
// given (see ParseImageSetXml).
bool OpenImageSetFile(ShellContext& context, const QString& path, com::HResult* runError = nullptr);

// Tells the user, in one error box, that a run ended on a failing step; nothing for a run that
// ended well.
void ReportImageSetRunError(ShellContext& context, com::HResult runError);

// What the frame's commands do with a set file: OpenImageSetFile, the run's error told to the
// user. True only when the file was read and its run ended well, so that only such a set enters
// the recent files.
bool OpenImageSetFileForUser(ShellContext& context, const QString& path);

} // namespace shell
