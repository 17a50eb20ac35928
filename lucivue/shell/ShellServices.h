#pragma once
// What the shell's command-line, image-set and film-strip code needs of the windows around it:
// the main frame, its film strip, the image windows with their navigation control, and the
// routine that opens an image window. The windows implement these; tests give recording fakes.
// Everything is called on the user-interface thread.
#include <cstdint>
#include <vector>

#include <QImage>
#include <QString>

#include "platform/com/HResult.h"

namespace ui {
class DialogService;
}

namespace shell {

class FilmStripItemApi;
struct ShellState;

// The image window's permission flags, set from the rights its image grants.
struct ImagePermissions {
    bool bCanRunAnalysis = false;
    bool bCanSaveAnnotations = false;
    bool bCanSaveMacro = false;
    bool bCanViewLabel = false;

    bool operator==(const ImagePermissions&) const = default;
};

// One image window (`frmImage`) with the members of its navigation control `Pindric1` that
// the shell uses.
class ImageWindowApi {
public:
    virtual ~ImageWindowApi() = default;

    // Window fields.
    virtual QString tag() const = 0;       // the path or URL as opened
    virtual QString caption() const = 0;
    virtual QString imagePath() const = 0; // the path as the control reports it after opening
    virtual QString serverName() const = 0; // "host:port" of the image's server; empty for a local image
    virtual bool isUnloading() const = 0;  // bUnloading
    virtual void setDefaultMacro(const QString& name) = 0; // mDefaultMacro
    virtual void setPermissions(const ImagePermissions& permissions) = 0;
    virtual void setFilmStripItem(FilmStripItemApi* item) = 0; // fsi
    virtual void bringToFront() = 0; // ZOrder 0
    virtual void setFocus() = 0;

    // Navigation control.
    virtual QString userRights() const = 0;
    virtual int32_t viewX() const = 0;
    virtual int32_t viewY() const = 0;
    virtual float zoom() const = 0;
    virtual void setZoom(float zoom) = 0;
    virtual void zoomFit() = 0;
    virtual void setView(int32_t x, int32_t y, bool centered) = 0;
    // The slide thumbnail (a null image when the slide has none).
    virtual QImage thumbnail(bool mruMap) const = 0;
};

// One tile of the main frame's film strip.
class FilmStripItemApi {
public:
    virtual ~FilmStripItemApi() = default;
    virtual void setDescriptionText(const QString& text) = 0;
    // The tile's picture; a null image shows "No Thumbnail".
    virtual void setPicture(const QImage& picture) = 0;
    // The progress bar, in percent (0 to 100).
    virtual void SetProgress(int16_t progress) = 0;
    virtual void setTag(ImageWindowApi* window) = 0;
    virtual ImageWindowApi* tag() const = 0;
};

// The main frame's film strip `FilmStrip1`.
class FilmStripApi {
public:
    virtual ~FilmStripApi() = default;
    virtual int itemCount() const = 0;
    // Tiles are numbered from 1.
    virtual FilmStripItemApi* item(int index) const = 0;
    virtual void clear() = 0;
    virtual FilmStripItemApi* addNewItem(const QImage& picture) = 0;
};

// Arrangements of the frame's child windows.
enum class Arrangement : int { Cascade = 0, TileHorizontal = 1, TileVertical = 2 };

// The main frame `mdiMain`, with the neighbours of it that the shell reaches through it.
class MainFrameApi {
public:
    virtual ~MainFrameApi() = default;

    // The image windows in the order of the program's forms list.
    virtual std::vector<ImageWindowApi*> imageWindows() const = 0;
    virtual FilmStripApi& filmStrip() = 0;

    virtual void closeAllImages() = 0;   // the Close All Images command
    virtual void minimize() = 0;         // WindowState = minimised
    virtual void activate() = 0;         // ActivateWindow on the frame
    virtual void processEvents() = 0;    // let pending window messages run
    virtual void arrange(Arrangement arrangement) = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;

    // Panel `panel` (1-based) of the status bar `staStatusBar`.
    virtual void setStatusPanelText(int panel, const QString& text) = 0;
    // Unloads the remote-analysis window `frmRemoteAnalyze` when it is open.
    virtual void unloadRemoteAnalyze() = 0;
    // AddToRecentFiles of the settings store, with the recent-files menu updated.
    virtual void addToRecentFiles(const QString& path) = 0;
    // The option `InitialMag`: first zoom of a new image in percent, 0 = zoom to fit.
    virtual int initialMag() const = 0;
};

// The arguments of OpenImageWindow, in its order; the routine writes back into the request
// where it changes an argument the caller passed by reference.
struct OpenImageRequest {
    QString imagePath;
    QString annotationFile;
    int32_t centerX = -1;
    int32_t centerY = -1;
    double zoom = -1;
    double focus = 0;
    QString title;
    int32_t windowState = 2; // 0 normal, 1 minimised, 2 maximised
    int32_t transform = 0;
    bool noInfo = false;
    QString dataUrl;
    QString imageSetXml;
    // Credentials for this window alone (an image a conference announced), in place of the
    // session's; the session's own are left as they are.
    bool ownCredentials = false;
    QString ownUserId;
    QString ownAuthToken;
    // Written back: the error of a step after a successful open that ended the routine (the
    // window is then left as far as it got), S_OK otherwise.
    com::HResult stepError = com::S_OK;
};

// The routine through which every image is opened.
class ImageOpener {
public:
    virtual ~ImageOpener() = default;
    // The new image window, or nullptr when the image did not open (the routine has then
    // reported why) or a step after the open failed before the window was complete (its error
    // is then in the request's `stepError`). The window stays owned by the frame.
    virtual ImageWindowApi* OpenImageWindow(OpenImageRequest& request) = 0;
};

// What the command-line and image-set routines work with.
struct ShellContext {
    ShellState& state;
    MainFrameApi& frame;
    ImageOpener& opener;
    ui::DialogService& dialogs;
};

} // namespace shell
