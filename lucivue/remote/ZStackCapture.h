#pragma once
// The live scanner's Z-stack capture on the active image window: the camera field that the
// live rectangle shows becomes a placeholder region of a Z-stack layer (type 5), the scanner is
// asked to capture a stack of frames at that stage position, and its result turns the
// placeholder into the carrier of the captured image (its location and a description), opened
// at once as the window's overlay. A failed capture removes the placeholder again. One capture
// is remembered at a time: a second click before the first result replaces it.
#include <cstdint>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include "imagewindow/ImageWindow.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Region.h"

namespace mainframe {
class MainFrame;
}

namespace remote {

// The parts of the live scanner window that the capture works with.
class ZStackHost {
public:
    virtual ~ZStackHost() = default;

    // `AutoLoaderType` ("Tray" for a tray loader), `SlideCursorIndex` (1 to 5, else none) and
    // the `KvdId` of tile `index` (1 to 5).
    virtual QString AutoLoaderType() const = 0;
    virtual int16_t SlideCursorIndex() const = 0;
    virtual QString tileKvdId(int16_t index) const = 0;
    // `SetSlideCursor`: the cursor moves to tile `index`.
    virtual void SetSlideCursor(int16_t index) = 0;
    // `MakeQuenmarImageUrl` and `ImageIdFromUrl` of the window.
    virtual QString MakeQuenmarImageUrl(const QString& imageId) const = 0;
    virtual QString ImageIdFromUrl(const QString& url) const = 0;
    // The camera mode list `cmbCameraModes`: its current text, and the `Width` and `Height` (in
    // camera pixels) of the selected mode of `CameraModes`.
    virtual QString cameraModeText() const = 0;
    virtual QSize cameraModeSize() const = 0;
    // The texts of `txtZStackDepth` and `txtZStackFrameCount`, as typed.
    virtual QString zStackDepthText() const = 0;
    virtual QString zStackFrameCountText() const = 0;
    // `State.CurrentActivity` of the last scanner state.
    virtual QString CurrentActivity() const = 0;
    // The window's status line.
    virtual void setStatusLine(const QString& text) = 0;
    // `SetButtons`: enables or disables the command group.
    virtual void SetButtons(bool enabled) = 0;
    // The window's mouse pointer: busy or normal (a state, not a count).
    virtual void setBusyCursor(bool busy) = 0;
    // Lets pending window events run.
    virtual void processEvents() = 0;
    // The scanner controller control, called late-bound; null when there is none.
    virtual com::IDispatchable* controller() = 0;
    // The error dialog over the window: title `prefix` + the result's StatCode + ")", text its
    // error lines; modal or not.
    virtual void showErrorDialog(const QString& prefix, com::IDispatchable& result, bool modal) = 0;
};

class ZStackCapture;

// Passes a controller's `CaptureZStackReceived` event on to a capture.
class ZStackEventRelay : public QObject {
    Q_OBJECT

public:
    explicit ZStackEventRelay(ZStackCapture& capture) : capture_(capture) {}

public slots:
    void CaptureZStackReceived(bool inOriginated, com::DispatchPtr inDisp);

private:
    ZStackCapture& capture_;
};

class ZStackCapture {
public:
    ZStackCapture(ZStackHost& host, mainframe::MainFrame& frame);
    ~ZStackCapture();

    // Takes the `CaptureZStackReceived` events of a controller control (for a window that does
    // not dispatch them itself); false when the object raises no such event.
    bool listenTo(QObject* controller);

    // `cmdCaptureZStack`: a capture of the camera field on the frame's active image window.
    void capture();
    // The controller's `CaptureZStackReceived` event.
    void CaptureZStackReceived(bool orig, const com::DispatchPtr& result);
    // Takes the placeholder of the capture under way out of its layer.
    void RemoveZStackPlaceholder();

    // The remembered capture (`ZStackImageWindow`, `ZStackLayer`, `ZStackRegion`).
    imagewindow::ImageWindow* ZStackImageWindow() const { return window_.data(); }
    const com::Ptr<::annotations::CAnnotation>& ZStackLayer() const { return layer_; }
    const com::Ptr<::annotations::CRegion>& ZStackRegion() const { return region_; }

    // The stage position (millimetres) of an image point, from the image's attributes "Left",
    // "Top", "LineAreaXOffset", "LineAreaYOffset" and "LineCameraSkew" (the last three 0 when
    // empty) and its microns per pixel; nothing when a result is not a finite single.
    struct Stage {
        double x = 0.0;
        double y = 0.0;
    };
    static std::optional<Stage> StageCoordinates(double x, double y, double micronsPerPixel, double left, double top,
                                                 double xOffset, double yOffset, double skew);

private:
    void selectTrayTile(const imagewindow::ImageWindow& window);
    bool confirmSlide(const imagewindow::ImageWindow& window);
    com::Ptr<::annotations::CAnnotation> zStackLayer(imagewindow::ImageWindow& window);
    bool placeholder(imagewindow::ImageWindow& window, const com::Ptr<::annotations::CAnnotation>& layer,
                     double fieldWidth, double fieldHeight);
    void openResult(com::IDispatchable& result);
    void endWithActivity();
    QString description() const;

    ZStackHost& host_;
    mainframe::MainFrame& frame_;
    ZStackEventRelay relay_{*this};
    QPointer<imagewindow::ImageWindow> window_;
    com::Ptr<::annotations::CAnnotation> layer_;
    com::Ptr<::annotations::CRegion> region_;
};

} // namespace remote
