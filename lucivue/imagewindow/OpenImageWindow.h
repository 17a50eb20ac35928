#pragma once
// The one routine through which the main program opens a slide for viewing: a new image window,
// the viewer options and credentials given to its navigation control, a small "Opening" box,
// the login loop, and the finishing steps (title, first view, annotations, tracking, film strip,
// plug-in notification). When the image cannot be opened the window is closed again and the
// user is told why.
#include <QString>

#include "platform/com/HResult.h"
#include "shell/ShellServices.h"

namespace mainframe {
class MainFrame;
}

namespace imagewindow {

class ImageWindow;

// The new window, or nullptr when the image did not open (the user has been told why). The
// request's by-reference fields are written back (see OpenImageRequest).
//
// A finishing step that fails (the control, the annotations or a window refusing a call) ends
// the routine at once: the window stays as far as it got, its error goes to `stepError` (when
// given; S_OK otherwise) and the result is the window only once it had become the result.
ImageWindow* OpenImageWindow(mainframe::MainFrame& frame, shell::OpenImageRequest& request,
                             com::HResult* stepError = nullptr);

// The message of a failed open, chosen by the control's error code; `imagePath` as handed to
// the control.
QString OpenFailureText(int code, const QString& imagePath, const QString& errorMessage);

// The window's caption: "No Image Information" without image information, else the title or
// the file name of the image, followed by " - <kind> image" for a known scanner kind; line
// breaks become blanks.
QString ImageWindowCaption(bool noInfo, const QString& title, const QString& imagePath, const QString& scannerKind);

} // namespace imagewindow
