#pragma once
// Platform helpers that windows of every subsystem use: file versions, opening a document or
// URL with the user's program, file-name checks, folder parts of paths, registry reads, folder
// creation, the program's own path, text width, window transparency, the desktop and install
// folders, and the look-out for a blocking dialog. User-interface thread.
#include <cstdint>
#include <functional>
#include <string>

#include <QString>
#include <QUrl>

#include "platform/Registry.h"

class QFont;
class QWidget;

namespace shell {

// "major.minor.build.revision" of the running program (its application version, missing
// parts 0); Linux files carry no version resource, so any other file gives an empty text.
QString GetFileVersion(const QString& file);

// What ShellOpen opens: an address with a scheme ("http:", "mailto:"; blanks in it allowed)
// as that address, anything else (a drive letter's "C:" too) as a local file.
QUrl ShellUrl(const QString& fileOrUrl);
// Opens a file or URL with the user's associated program (never through a shell). On failure
// `report` (when given) receives "Launch File Error: ..." and the result is False.
bool ShellOpen(const QString& fileOrUrl, const std::function<void(const QString&)>& report = {});
// Only the verb "open" (any case) is carried out, as ShellOpen; parameters and folder are not
// passed to any command line.
void ShellRun(const QString& verb, const QString& file, const QString& parameters, const QString& folder,
              int32_t showMode);

// Fewer than 256 characters, none of * ? < > " / \ | :, and not a device name (CON, AUX, COM1
// to COM4, LPT1 to LPT3, PRN, NUL; the whole name, any case). An empty name passes.
bool IsValidFileName(const QString& name);
// The path without its last element, ending with "/" ("\" when the path uses only "\").
QString GetFolderOfPath(const QString& path);
QString TrimAtNull(const QString& text);

// An open registry key; an invalid key stands for no key.
struct RegKey {
    platform::RegRoot root = platform::RegRoot::CurrentUser;
    std::string path;
    bool valid = false;
};
RegKey RegOpenKeyRead(platform::RegRoot root, const QString& subKey);
// Empty / 0 for an invalid key or a missing value. A text value is read as text; a DWORD as
// its decimal text; bytes up to the first zero byte. The DWORD read takes the first 4 bytes of
// a binary value, the number of a text.
QString RegQueryString(const RegKey& key, const QString& name);
uint32_t RegQueryDword(const RegKey& key, const QString& name);

// Creates every level of the folder path; the number of levels tried (0 for an empty path).
int32_t CreateFolderPath(const QString& path);
// The text up to and including the first `separator`; `text` keeps what followed. A text
// without the separator is returned whole and `text` becomes empty.
QString TakeLeadingPart(QString& text, QChar separator);

// One top-level window of the look-out for a blocking dialog: true to go on looking. Sets
// `found` for a standard dialog (message box, input box, common dialog) or a window captioned
// "Options", "GoTo", "Login Required", "Image Adjustments", "Image Resolution", "Select an
// Algorithm" or "Image Information" owned by the main window, and for a file dialog captioned
// "Open Image" whoever owns it, which it also cancels so a queued command line can open its image.
bool FindModalDialogProc(QWidget* window, QWidget* mainWindow, bool& found);
// Runs FindModalDialogProc over the application's top-level windows; whether one was found.
bool FindModalDialog(QWidget* mainWindow);

QString GetExePath();
int GetTextWidth(const QFont& font, const QString& text);
// Window opacity alpha / 255 when on, opaque when off. Always true.
bool SetWindowTransparency(QWidget* window, bool on, int alpha);
// Empty when unknown.
QString GetDesktopFolder();
// The registered install folder (machine registry "InstallPath"), else the install prefix.
QString GetInstallPath();
// The folder of the user-interface plug-ins: "Plugins" beside the program's bin/ folder when
// there is one (a build tree, or a program moved with its install), as the algorithm plug-ins
// are found; else "Plugins" in the install folder.
QString UiPluginFolder(const QString& exePath = GetExePath());

} // namespace shell
