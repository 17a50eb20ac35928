#pragma once
// The user's viewer options and the session's image-server credentials handed to the navigation
// control of a new image window: those set before the image opens, and those set after it
// opened (gamma curves, fixed-region sizes, colour management, tracking).
#include <cstdint>
#include <optional>

#include <QString>

#include "platform/com/HResult.h"

namespace adjust {
class gamma;
}

namespace pindral {
class CPindric;
}

namespace shell {
struct MainOptions;
struct ShellState;
} // namespace shell

namespace imagewindow {

// Before the open, in this order: view options, logging, the session's user name and password,
// the session token (a ready "Basic "/"Vkt " value replaces the password; a bare token is sent
// as "/@@" + token only when no password is set and the path carries no token of its own),
// magnification display, proxy, cache memory (only when it differs) and the user agent. The
// token is handed over only for an image on the server it was given for; while the session
// holds a token of another server, its user name and password are withheld as well.
void ApplyViewerSettings(pindral::CPindric& control, const shell::MainOptions& options,
                         const shell::ShellState& state, const QString& imagePath, bool noInfo);

// "Lucivue <version> (Linux <major>.<minor>)": the program's four-part version (empty when it
// has none) and the kernel's release numbers.
QString LucivueUserAgent();
QString UserAgentText(const QString& programVersion, int osMajor, int osMinor);
// The major and minor numbers at the start of a kernel release text ("6.1.0-18-amd64"); 0 for
// a number that is missing.
void ParseOsRelease(const QString& release, int& major, int& minor);

// After the open.
// The six default tables: red, green, blue of the image curves, then of the z-stack curves.
com::HResult ApplyDefaultGamma(pindral::CPindric& control, const adjust::gamma& image,
                               const adjust::gamma& zStack);
// Fixed-region sizes (microns converted with the image's resolution when so chosen) and the
// report-region sizes and options.
void ApplyRegionSizes(pindral::CPindric& control, const shell::MainOptions& options);
// Colour management on or off and the target profile. A profile the control refuses is
// dropped from the options in memory (the stored setting stays) and an empty one is set.
com::HResult ApplyColorManagement(pindral::CPindric& control, shell::MainOptions& options);
// Tracking on open, the viewed-area map and its settings.
com::HResult ApplyTrackingOptions(pindral::CPindric& control, const shell::MainOptions& options);

} // namespace imagewindow
