#pragma once
// The one routine through which the main program opens a slide for viewing: a new image window,
// the viewer options and credentials given to its navigation control, a small "Opening" box,
// the login loop, and the finishing steps (title, first view, annotations, tracking, film strip,
// plug-in notification). When the image cannot be opened the window is closed again and the
// user is told why.
#include "shell/ShellServices.h"

namespace mainframe {
class MainFrame;
}

namespace imagewindow {

class ImageWindow;

// The new window, or nullptr when the image did not open (the user has been told why). The
// request's by-reference fields are written back (see OpenImageRequest).
ImageWindow* OpenImageWindow(mainframe::MainFrame& frame, shell::OpenImageRequest& request);

} // namespace imagewindow
