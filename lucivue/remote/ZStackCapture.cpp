/*
 * Captures a stack of focus planes at the live position of the active image and shows it there as
 * an overlay. capture() checks the slide and the inputs, draws a placeholder region, converts the
 * position to stage coordinates and sends the request to the controller. The answer comes later
 * through the relay to CaptureZStackReceived, which either opens the result or takes the
 * placeholder away. The two halves share window_, layer_ and region_, set by placeholder(); since
 * the window can close in between, window_ is tested before each later use.
 */
#include "remote/ZStackCapture.h"

#include <cmath>
#include <vector>

#include <QVariant>

#include "imagewindow/ImageWindow.h"
#include "imagewindow/Neighbours.h"
#include "mainframe/MainFrame.h"
#include "mainframe/MainState.h"
#include "pindral/control/CPindric.h"
#include "platform/com/DispatchTable.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/Settings.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/AttributeHeader.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Regions.h"

namespace remote {

namespace {

using ::annotations::CAnnotation;
using ::annotations::CAnnotations;
using ::annotations::CRegion;
using ::annotations::CRegions;

const QString kSettingsSection = QStringLiteral("3dRevisit");
const QString kNoStageCoordinates = QStringLiteral(
    "Unable to calculate Tessaron stage coordinates.  The selected image does not contain a 'left' attribute or a "
    "'top' attribute.");

// A property of a result object, read late-bound; an invalid variant when it cannot be read.
QVariant property(com::IDispatchable& object, const char* name)
{
    // A failed read gives an invalid variant, which the callers' conversions turn into 0 or an
    // empty string.
    const com::Result<QVariant> r = com::invoke(object, name, com::InvokeKind::PropertyGet);
    return r.failed() ? QVariant() : r.value;
}

QString attribute(pindral::CPindric& control, const char* name)
{
    QString key = QString::fromLatin1(name);
    return control.GetAttribute(key);
}

// The id text of a number read from a header id: whole numbers without a fraction.
QString idText(double value)
{
    // Below 1e15 a double holds whole numbers exactly and the cast to qint64 cannot overflow. So
    // 3.0 gives "3", while 2.5 goes on to the general form and gives "2.5".
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

} // namespace

void ZStackEventRelay::CaptureZStackReceived(bool inOriginated, com::DispatchPtr inDisp)
{
    capture_.CaptureZStackReceived(inOriginated, inDisp);
}

ZStackCapture::ZStackCapture(ZStackHost& host, mainframe::MainFrame& frame) : host_(host), frame_(frame) {}

ZStackCapture::~ZStackCapture() = default;

// Signal and slot are matched by their text at run time, so the two signatures must stay spelled
// alike; a mismatch or a null controller returns false. Connecting the same controller twice would
// deliver each result twice.
bool ZStackCapture::listenTo(QObject* controller)
{
    return controller && QObject::connect(controller, SIGNAL(CaptureZStackReceived(bool, com::DispatchPtr)), &relay_,
                                          SLOT(CaptureZStackReceived(bool, com::DispatchPtr)));
}

std::optional<ZStackCapture::Stage> ZStackCapture::StageCoordinates(double x, double y, double micronsPerPixel,
                                                                    double left, double top, double xOffset,
                                                                    double yOffset, double skew)
{
    const double mmpp = micronsPerPixel / 1000.0;
    Stage s;
    s.x = x * mmpp + left - xOffset;
    s.y = top - y * mmpp - yOffset + (s.x - left) * skew;
    // The values drive the stage as singles: anything beyond them is refused.
    if (!std::isfinite(float(s.x)) || !std::isfinite(float(s.y)))
        return std::nullopt;
    return s;
}

// Puts the host's current activity back in the status line, replacing texts such as "Capturing
// Z-Stack...".
void ZStackCapture::endWithActivity()
{
    host_.setStatusLine(host_.CurrentActivity());
}

// Looks among tiles 1 to 5 for the one whose image address equals the window's path and asks the
// controller to make it current. Without a match, or with another kind of loader, nothing changes;
// the first match ends the search.
void ZStackCapture::selectTrayTile(const imagewindow::ImageWindow& window)
{
    if (host_.AutoLoaderType() != QLatin1String("Tray"))
        return;
    for (int16_t i = 1; i <= 5; ++i) {
        if (host_.MakeQuenmarImageUrl(host_.tileKvdId(i)) != window.ImagePath)
            continue;
        host_.setBusyCursor(true);
        // Stays -1 when there is no controller or the call fails, so the slide cursor moves only
        // after the controller itself has reported 0.
        int32_t status = -1;
        if (com::IDispatchable* controller = host_.controller()) {
            // The third argument is an output: the call writes its status there and it is read
            // back from args[2].
            std::vector<QVariant> args{int32_t(1), int32_t(i), int32_t(0)};
            if (com::invoke(*controller, "SetCurrentSlide", com::InvokeKind::Method, args).succeeded())
                status = args[2].toInt();
        }
        if (status == 0)
            host_.SetSlideCursor(i);
        host_.setBusyCursor(false);
        return;
    }
}

// Compares the image's id with that of the tile under the slide cursor and asks the user when they
// differ. The id comes from the path: "//srv/a/@123.tif" gives "123". A path without a slash is
// taken whole, because lastIndexOf then returns -1 and the cut starts at 0.
bool ZStackCapture::confirmSlide(const imagewindow::ImageWindow& window)
{
    // The file name without its extension, read from the path itself (a server path is no file).
    QString id = window.ImagePath.mid(window.ImagePath.lastIndexOf(u'/') + 1);
    const qsizetype dot = id.lastIndexOf(u'.');
    if (dot >= 0)
        id.truncate(dot);
    if (id.startsWith(u'@'))
        id.remove(0, 1);
    const int16_t cursor = host_.SlideCursorIndex();
    // The range test comes first so that tileKvdId is asked only for tiles 1 to 5. A cursor
    // outside that range counts as a mismatch and leads to the question.
    const bool same = cursor >= 1 && cursor <= 5 && host_.tileKvdId(cursor) == id;
    if (same)
        return true;
    const ui::MsgResult answer = frame_.dialogs().message(
        QStringLiteral("The image you are about to revisit does not appear to match the Tessaron's selected slide.  "
                       "Are you sure you want to continue?"),
        ui::MsgButtons::OkCancel, ui::MsgIcon::Exclamation);
    if (answer == ui::MsgResult::Cancel) {
        frame_.mnuPopupPan_Click();
        return false;
    }
    return true;
}

// Returns the selected layer when its type is 5, else adds and selects a new one of that type. The
// result is null when the control has no annotations or the layer cannot be added.
com::Ptr<CAnnotation> ZStackCapture::zStackLayer(imagewindow::ImageWindow& window)
{
    const com::Ptr<CAnnotations> anns = window.control().annotations();
    if (!anns)
        return {};
    com::Ptr<CAnnotation> layer = anns->SelectedAnnotation();
    if (!layer || vb::Val(layer->Type()) != 5.0) {
        layer = anns->AddNew().value;
        if (!layer)
            return {};
        layer->Select();
        layer->setType(QStringLiteral("5"));
        if (const com::Ptr<::annotations::CAttributes> attributes = layer->Attributes())
            attributes->AddNew(QStringLiteral("Description"), QString());
        if (const com::Ptr<CRegions> regions = layer->Regions()) {
            // openResult later finds this column by the name "Description" and files the capture's
            // details under its id.
            if (const com::Ptr<::annotations::CAttributeHeaders> headers = regions->AttributeHeaders())
                headers->AddNew(QStringLiteral("1"), QStringLiteral("Description"));
        }
        // The window is told only now, when the layer already has its type, attribute and column.
        com::DispatchPtr added = layer;
        window.Pindric1_AnnotationAdded(added);
    }
    // The placeholder must show: the layer is made visible through the annotation window.
    frame_.neighbours.annotations->clickLayerVisible(true);
    return layer;
}

// Draws the camera field as a rectangle centred on the live position. With a centre of (1000, 800)
// and a field of 400 x 300 the corners are (800, 650) and (1200, 950). Returns false, leaving the
// remembered window, layer and region as they were, when no region can be added.
bool ZStackCapture::placeholder(imagewindow::ImageWindow& window, const com::Ptr<CAnnotation>& layer,
                                double fieldWidth, double fieldHeight)
{
    const com::Ptr<CRegions> regions = layer->Regions();
    const com::Ptr<CRegion> region = regions ? regions->AddNew().value : com::Ptr<CRegion>();
    if (!region)
        return false;
    region->Select();
    com::DispatchPtr added = region;
    window.Pindric1_RegionAddedEx(added);
    pindral::CPindric& control = window.control();
    const double x = control.LiveX();
    const double y = control.LiveY();
    const double w = fieldWidth / 2.0;
    const double h = fieldHeight / 2.0;
    region->AddVertexDbl(x - w, y - h);
    region->AddVertexDbl(x + w, y - h);
    region->AddVertexDbl(x + w, y + h);
    region->AddVertexDbl(x - w, y + h);
    // The fifth vertex repeats the first and closes the outline.
    region->AddVertexDbl(x - w, y - h);
    region->setZoom(control.zoom());

    // Remembered because the result arrives after capture() has returned, when another window or
    // layer may be the active one.
    window_ = &window;
    layer_ = layer;
    region_ = region;
    return true;
}

// The questions and input checks come before zStackLayer, so a refusal up to there leaves the
// image's annotations untouched.
void ZStackCapture::capture()
{
    imagewindow::ImageWindow* window = frame_.ActiveForm();
    if (!window)
        return;
    // Goes before confirmSlide because it can move the slide cursor that confirmSlide compares
    // with.
    selectTrayTile(*window);
    if (!confirmSlide(*window))
        return;

    const QSize mode = host_.cameraModeSize();
    pindral::CPindric& control = window->control();
    const double mpp = control.MicronsPerPixel();
    ui::DialogService& dialogs = frame_.dialogs();

    com::DispatchPtr modes;
    if (com::IDispatchable* controller = host_.controller()) {
        // The single empty argument is an output, which the controller fills with the object
        // describing the camera modes.
        std::vector<QVariant> args{QVariant()};
        if (com::invoke(*controller, "GetAreaCameraModes", com::InvokeKind::Method, args).succeeded())
            modes = com::toObject(args[0]);
    }
    if (!modes) {
        dialogs.message(QStringLiteral("Unable to retreive camera modes from tessaron"), ui::MsgButtons::Ok,
                        ui::MsgIcon::Critical);
        return;
    }

    const double depth = vb::Val(host_.zStackDepthText());
    // The negated form refuses NaN as well. A depth of 0 is accepted and 800 is not.
    if (!(depth >= 0.0 && depth < 800.0)) {
        dialogs.message(QStringLiteral("Z-Stack depth must be greater than or equal to zero and less than 800."),
                        ui::MsgButtons::Ok, ui::MsgIcon::Critical);
        endWithActivity();
        return;
    }
    const double count = vb::Val(host_.zStackFrameCountText());
    // The bounds are unlike those of the depth: 1 is the least accepted and 50 is already refused.
    if (!(count >= 1.0 && count < 50.0)) {
        dialogs.message(QStringLiteral("Z-Stack frame count must be greater than zero and less than 50."),
                        ui::MsgButtons::Ok, ui::MsgIcon::Critical);
        endWithActivity();
        return;
    }

    // The camera field in image pixels. An image without a scale has no stage position either.
    const double f = property(*modes, "PixelSize").toDouble() / mpp;
    // Dividing before testing the scale is harmless in floating point: a zero scale gives infinity
    // or NaN, which this catches. With a PixelSize of 5 and 0.5 microns per pixel, f is 10, so a
    // 1000 x 800 camera mode covers 10000 x 8000 image pixels.
    if (!(mpp > 0.0) || !std::isfinite(f)) {
        dialogs.message(kNoStageCoordinates, ui::MsgButtons::Ok, ui::MsgIcon::Critical);
        endWithActivity();
        return;
    }

    const com::Ptr<CAnnotation> layer = zStackLayer(*window);
    if (!layer || !placeholder(*window, layer, f * mode.width(), f * mode.height()))
        return;

    host_.setBusyCursor(true);
    host_.setStatusLine(QStringLiteral("Capturing Z-Stack..."));
    // Lets the new status text be painted before the controller call. Anything may happen
    // meanwhile, including the closing of the window, so `window` and `control` must not be
    // touched again until window_ has been tested.
    host_.processEvents();
    if (!window_) {
        // The window went while events ran, and its placeholder with it.
        host_.setBusyCursor(false);
        endWithActivity();
        return;
    }

    // Both are needed to place the image on the stage, so an empty one ends the capture. The line
    // offsets and the skew read below are passed on without such a test.
    const QString top = attribute(control, "Top");
    const QString left = attribute(control, "Left");
    if (top.isEmpty() || left.isEmpty()) {
        host_.setBusyCursor(false);
        dialogs.message(kNoStageCoordinates, ui::MsgButtons::Ok, ui::MsgIcon::Critical);
        return;
    }
    const std::optional<Stage> stage =
        StageCoordinates(control.LiveX(), control.LiveY(), mpp, vb::Val(left), vb::Val(top),
                         vb::Val(attribute(control, "LineAreaXOffset")), vb::Val(attribute(control, "LineAreaYOffset")),
                         vb::Val(attribute(control, "LineCameraSkew")));
    if (!stage) {
        host_.setBusyCursor(false);
        dialogs.message(kNoStageCoordinates, ui::MsgButtons::Ok, ui::MsgIcon::Critical);
        return;
    }

    // The buttons stay off until CaptureZStackReceived turns them on again, which is why a request
    // that could not be sent is also finished through that method.
    host_.SetButtons(false);
    const com::Result<int16_t> frames = vb::CInt(count);
    // The order and types belong to the controller's method: positions and depth go as singles,
    // the frame count as a 16-bit integer. The depth is typed in microns and sent in thousandths
    // of that, so 25 becomes 0.025.
    std::vector<QVariant> args{float(stage->x), float(stage->y), host_.cameraModeText(), float(depth / 1000.0),
                               frames.value, int16_t(0), QVariant()};
    com::IDispatchable* controller = host_.controller();
    const bool sent =
        controller && com::invoke(*controller, "CaptureZStack", com::InvokeKind::Method, args).succeeded();
    if (!sent) {
        // No result will come for a request that never went: end as a capture without one.
        CaptureZStackReceived(true, {});
    }
}

// Ends a capture in one of three ways: no result or a nonzero StatCode removes the placeholder and
// tells the user, anything else is opened. Results not flagged as originated here are ignored and
// leave buttons, cursor and placeholder alone.
void ZStackCapture::CaptureZStackReceived(bool orig, const com::DispatchPtr& result)
{
    if (!orig)
        return;
    host_.SetButtons(true);
    host_.setBusyCursor(true);
    if (!result) {
        // The busy cursor goes before the message box opens, as the user has to answer it.
        host_.setBusyCursor(false);
        frame_.dialogs().message(QStringLiteral("Capture Z-Stack Failed"), ui::MsgButtons::Ok, ui::MsgIcon::Critical);
        RemoveZStackPlaceholder();
    } else if (property(*result, "StatCode").toInt() != 0) {
        host_.setBusyCursor(false);
        RemoveZStackPlaceholder();
        host_.showErrorDialog(QStringLiteral("Capture Z-Stack Failed (StatCode="), *result, true);
    } else {
        openResult(*result);
    }
    host_.setBusyCursor(false);
    endWithActivity();
}

// With the default settings this reads "Depth: 25 microns @ 10 frames. Camera Mode: " and then the
// mode. Depth and count come from the stored settings at the time the result is opened.
QString ZStackCapture::description() const
{
    const shell::Settings& settings = frame_.settings();
    return QStringLiteral("Depth: ") +
           settings.ReadSetting(kSettingsSection, QStringLiteral("ZStackDepthMicrons"), QStringLiteral("25")) +
           QStringLiteral(" microns @ ") +
           settings.ReadSetting(kSettingsSection, QStringLiteral("ZStackFrameCount"), QStringLiteral("10")) +
           QStringLiteral(" frames. ") + QStringLiteral("Camera Mode: ") + host_.cameraModeText();
}

// Links the placeholder region to the new image, records how it was captured and lays the image
// over the region. The region stays, with its link, even if the overlay cannot be opened.
void ZStackCapture::openResult(com::IDispatchable& result)
{
    // A result for a capture whose window has gone has nothing left to carry it.
    if (!region_ || !window_)
        return;
    host_.setStatusLine(QStringLiteral("Opening Z-Stack..."));
    const QString url = property(result, "QuenmarURL").toString();
    // The result's address is not used as it is: only its image id is taken, and the host builds
    // the address from that.
    region_->setImageLocation(host_.MakeQuenmarImageUrl(host_.ImageIdFromUrl(url)));

    imagewindow::ImageWindow* active = frame_.ActiveForm();
    // Remains -1, and is written as "-1", when no "Description" column is found.
    double id = -1;
    if (active) {
        if (const com::Ptr<CAnnotation> selected = active->control().SelectedAnnotation()) {
            const com::Ptr<CRegions> regions = selected->Regions();
            const com::Ptr<::annotations::CAttributeHeaders> headers =
                regions ? regions->AttributeHeaders() : com::Ptr<::annotations::CAttributeHeaders>();
            // These collections count from 1. The test of `headers` in the condition covers a
            // layer without regions or headers.
            for (int32_t i = 1; headers && i <= headers->Count(); ++i) {
                const auto header = headers->Item(i);
                if (header.succeeded() && header.value && header.value->Name() == QLatin1String("Description")) {
                    id = vb::Val(header.value->ID());
                    break;
                }
            }
        }
    }
    if (const com::Ptr<::annotations::CAttributes> attributes = region_->Attributes())
        attributes->AddNew(idText(id), description());

    // Comes after the attribute has been added, so that an open annotation window shows it.
    imagewindow::AnnotationWindowApi& annotationWindow = *frame_.neighbours.annotations;
    if (annotationWindow.isVisible())
        annotationWindow.UpdateAnnotationWindow();

    pindral::CPindric& control = window_->control();
    int16_t overlay = 0;
    // The overlay is hidden while its image is exchanged and moved, and shown again only once it
    // is in place.
    control.setOverlayVisible(overlay, false);
    const QString location = region_->ImageLocation();
    const QString address = (active ? active : window_.data())->MakeOverlayUrl(location);
    const com::Result<bool> opened = control.OpenOverlayImage(overlay, address);
    if (opened.succeeded() && opened.value) {
        // The region's left and top put the overlay's corner on that of the placeholder.
        control.setOverlayLeftDbl(overlay, region_->LeftDbl());
        control.setOverlayTopDbl(overlay, region_->TopDbl());
        control.setFocus(0.0);
        control.setOverlayVisible(overlay, true);
        if (active)
            active->ConferenceUpdate(); // only while this participant leads and the window is shared
    } else {
        frame_.dialogs().message(QStringLiteral("OpenOverlayImage '") + location + QStringLiteral("' failed."),
                                 ui::MsgButtons::Ok, ui::MsgIcon::Critical);
    }
}

// Finds the region by identity, because its index may have changed since the capture began.
// Without a remembered region, or when the layer no longer holds it, nothing happens, so a second
// call does no harm.
void ZStackCapture::RemoveZStackPlaceholder()
{
    if (!layer_ || !region_)
        return;
    const com::Ptr<CRegions> regions = layer_->Regions();
    for (int32_t i = 1; regions && i <= regions->Count(); ++i) {
        const com::Result<com::Ptr<CRegion>> item = regions->Item(i);
        if (!item.succeeded() || item.value != region_)
            continue;
        regions->Remove(i);
        // The window is told after the removal, with the index the region had. region_ still holds
        // the object, so it can be passed on.
        if (window_) {
            int32_t index = i;
            com::DispatchPtr removed = region_;
            window_->Pindric1_RegionDeleted2(index, removed);
        }
        // Leaves at once, since the removal has shifted the indexes the loop counts by.
        return;
    }
}

} // namespace remote
