#pragma once
// Small helpers around the image windows: the permission flags from the rights text of the
// navigation control, the token segment of an image-server URL, and the film strip rebuilt from
// the windows that stay open.
#include <QString>

namespace shell {

class ImageWindowApi;
class MainFrameApi;
struct ImagePermissions;

// The four flags granted by a rights text: plain, case-sensitive substring tests for
// "RunAnalysis=1", "SaveAnnotations=1", "SaveMacro=1" and "ViewLabel=1".
ImagePermissions PermissionsFromRights(const QString& rights);
// Sets the window's flags from the `UserRights` of its navigation control.
void ApplyUserRights(ImageWindowApi& window);

// The part of a URL from the first "/@@" up to, not including, the next "/" after it; an empty
// text when there is no "/@@" or no "/" follows it.
QString GetAuthTokenSegment(const QString& text);

// The text with every "/@@token" segment (up to the next "/", "|", quote, blank or the end)
// taken out:
// "//host/@@T/a.tif" gives "//host/a.tif". A token is a credential: paths are shown, stored
// and logged in this form unless a setting asks to keep the token.
QString StripAuthToken(const QString& text);

// The part of a path or URL after the last "/" or "\".
QString GetFileName(const QString& path);

// The path or URL that opens the window's image again: a local image's path as the control
// reports it; a server's image by its whole address, as it was opened (the control's path is
// the one on the server alone).
QString ReopenPath(const ImageWindowApi& window);

// The text of the window's film-strip tile when the strip is rebuilt: its caption, or the file
// name of its image when the caption is empty.
QString FilmStripText(const ImageWindowApi& window);

// Empties the frame's film strip and gives every image window that is not unloading a tile, in
// the order of the forms list: its thumbnail, its text, and the links between tile and window.
void RebuildFilmStrip(MainFrameApi& frame);

} // namespace shell
