// Image synchronisation of the conference window: what the leader sends when its shared image
// windows change, and how a follower applies the leader's changes to its own image windows.
#include <limits>

#include <QAction>
#include <QCheckBox>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "remote/ConferenceTexts.h"
#include "remote/ConferenceWindow.h"
#include "shell/ShellState.h"
#include "shell/ShellImageWindows.h"
#include "shell/ShellUtils.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace remote {

namespace {

// Marks shared windows that a join has not matched yet. It shares the QmrImageIndex field with the
// real image numbers, so a real number must never reach it.
constexpr int16_t kJoinMark = 1000;

// The centre of a view as the leader computes it: each property whole, the sum rounded again.
int32_t wholeCentre(int32_t origin, int32_t extent)
{
    // The halving is done in double so that an odd extent keeps its half until the rounding:
    // origin 1000 and extent 801 give 1400.5 before CLng. When CLng reports a failure the origin
    // is sent instead.
    const auto r = vb::CLng(double(origin) + double(extent) / 2.0);
    return r.failed() ? origin : r.value;
}

// Only the prefix decides, and the comparison is case-sensitive. Any other value, the empty one
// included, is treated as a password by shareableToken.
bool isReadyToken(const QString& value)
{
    return value.startsWith(QLatin1String("Vkt ")) || value.startsWith(QLatin1String("/@@"));
}

} // namespace

// ---- Sending (leader) ----

QString ConferenceWindow::shareableToken(const QString& password)
{
    // Only a ready token travels; a password (or a "Basic" value, which carries one) never does.
    const QString token = isReadyToken(password) ? password : QString();
    // The warning belongs to the first token that really travels, so images sent without one do
    // not use it up. The flag is set before the box opens, so another send while the box is up
    // does not raise a second one.
    if (!token.isEmpty() && !run_.accessWarningShown) {
        run_.accessWarningShown = true;
        frame_.dialogs().message(QStringLiteral("Sharing an image from an image server gives every participant of the "
                                                "conference access to it with your login."),
                                 ui::MsgButtons::Ok, ui::MsgIcon::Information);
    }
    // An empty result does not stop the announcement: the image is still sent, with an empty
    // token.
    return token;
}

// Stays silent only when the image is both shared and at a server location; either condition
// failing brings up the notice.
void ConferenceWindow::LeaderImageOpened(const QString& path, bool shared)
{
    if (shared && IsServerLocation(path))
        return;
    frame_.dialogs().message(QStringLiteral("This image was opened locally (or through localhost)\n\n"
                                            "Dravol clients will not be able to view this image"),
                             ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
}

// Announces an image without giving its number. The path in this message has no step below the
// list, which sends followers into the opening branch of ApplyInsert, where they number the image
// by counting. Inserts must therefore go out in the order in which the leader numbers its images.
// The user id travels unchanged, while the password first passes through shareableToken.
void ConferenceWindow::SendInsertImage(const QString& path, int32_t x, int32_t y, double zoom, int32_t markerX,
                                       int32_t markerY, const QString& annotationsXml, const QString& userId,
                                       const QString& password, double focus)
{
    LogAndSendMessage(QStringLiteral("Insert Conference Attribute"),
                      InsertImageData(path, x, y, zoom, markerX, markerY, annotationsXml, userId,
                                      shareableToken(password), focus));
}

// The index is the number the image has before the deletion; followers move the higher numbers
// down themselves in ApplyDelete.
void ConferenceWindow::SendDeleteImage(int index)
{
    LogAndSendMessage(QStringLiteral("Delete Conference Attribute"), DeleteImageData(index));
}

// The window is addressed by its index alone. x and y are the centre of the view, not its corner,
// because ApplyUpdate compares them with a centre.
void ConferenceWindow::SendUpdatePosition(int index, const QString& /*imagePath*/, int32_t x, int32_t y, double zoom,
                                          double focus)
{
    LogAndSendMessage(QStringLiteral("Update Conference Attribute"), UpdatePositionData(index, x, y, zoom, focus));
}

void ConferenceWindow::SendUpdateMarker(int index, int32_t x, int32_t y, bool visible)
{
    LogAndSendMessage(QStringLiteral("Update Conference Attribute"), UpdateMarkerData(index, x, y, visible));
}

void ConferenceWindow::SendCrossHair(int index, int32_t x, int32_t y, bool visible)
{
    LogAndSendMessage(QStringLiteral("Update Conference Attribute"), CrossHairData(index, x, y, visible));
}

// Sends the whole annotation document, not a difference; the follower replaces its own document
// with it.
void ConferenceWindow::SendUpdateAnnotations(int index, const QString& annotationsXml)
{
    LogAndSendMessage(QStringLiteral("Update Conference Attribute"), UpdateAnnotationsData(index, annotationsXml));
}

// Announces the windows that are already open, one insert each. Followers number images by
// arrival, so the order of loadedImageWindows decides the numbers they give.
void ConferenceWindow::ShareOpenImages()
{
    const bool secondInstance = frame_.shellState().AllowMultipleInstances;
    for (imagewindow::ImageWindow* window : frame_.loadedImageWindows()) {
        // A skipped window sends nothing, so followers do not count a number for it.
        if (!window->Pindric1 || shell::IsLocalImage(window->Tag, window->Pindric1->QuenmarName(), secondInstance))
            continue;
        pindral::CPindric& control = *window->Pindric1;
        window->InitQmr();
        const com::Ptr<::annotations::CAnnotations> layers = control.annotations();
        // The centre is sent rather than the corner, so that participants whose windows differ in
        // size look at the same spot. The marker has no position to report here and goes out as 0,
        // 0.
        SendInsertImage(window->Tag, wholeCentre(control.viewX(), control.ViewWidth()),
                        wholeCentre(control.viewY(), control.ViewHeight()), double(control.zoom()), 0, 0,
                        layers ? layers->XML() : QString(), control.Userid(), control.Password(), control.focus());
    }
}

// ---- Reading paths (follower) ----

struct ConferenceWindow::PathTarget {
    // Stays null when the path names no image or when no window here carries that number.
    imagewindow::ImageWindow* window = nullptr;
    // Set only through a window that was found, so a layer implies a window with a control.
    // ApplyDelete relies on this when it uses both without a test.
    com::Ptr<::annotations::CAnnotation> layer;
    // Kept beside the pointer because Remove takes an index, not the object.
    int32_t layerIndex = 0;
    // Set only through a layer that was found, so a region implies a layer.
    com::Ptr<::annotations::CRegion> region;
    int32_t regionIndex = 0;
    // Filled in even when no window has that number, because a deletion must still renumber the
    // other windows.
    int32_t imageIndex = 0;
    // ApplyUpdate chooses its branch by this, for example "Position" for a path ending in
    // Position[1].
    QString lastKind;       // the name of the last step
    // Lets ApplyDelete tell the deletion of an image from that of a layer that could not be found:
    // the latter ends in "Annotation" and so never closes the window.
    QString lastStructural; // the last of "Image", "Annotation", "Region"
    // False for the bare "//Attribute_List", which means that the list itself is addressed and a
    // new image is to be opened.
    bool anyStep = false;
};

// Returns null when no window has the number, which is normal for an image that was refused or
// failed to open here.
imagewindow::ImageWindow* ConferenceWindow::windowNumbered(int index) const
{
    imagewindow::ImageWindow* found = nullptr;
    for (imagewindow::ImageWindow* window : frame_.loadedImageWindows())
        if (window->QmrImageIndex == index)
            found = window; // the last one when several match
    return found;
}

// Walks the path from left to right, each step looking inside what the step before found. For
// "//Attribute_List/Image[2]/Annotation[1]/Region[3]" it finds window 2, its layer 1 and that
// layer's region 3. A step that finds nothing leaves its pointer null, and the deeper steps then
// find nothing either, while the names of the steps are still recorded.
ConferenceWindow::PathTarget ConferenceWindow::resolvePath(const QString& path) const
{
    PathTarget target;
    for (const QString& step : PathSteps(path)) {
        target.anyStep = true;
        const QString name = PathStepName(step).trimmed();
        // A step without brackets gets index 0. Images are numbered from 1, so such a step names
        // no numbered image.
        const int32_t index = PathStepIndex(step).value_or(0);
        target.lastKind = name;
        if (name == QLatin1String("Image")) {
            target.lastStructural = name;
            target.imageIndex = index;
            target.window = windowNumbered(index);
        } else if (name == QLatin1String("Annotation")) {
            target.lastStructural = name;
            if (target.window && target.window->Pindric1) {
                if (const auto layers = target.window->Pindric1->annotations()) {
                    const auto item = layers->Item(index);
                    if (!item.failed() && item.value) {
                        target.layer = item.value;
                        target.layerIndex = index;
                    }
                }
            }
        } else if (name == QLatin1String("Region")) {
            target.lastStructural = name;
            if (target.layer) {
                if (const auto regions = target.layer->Regions()) {
                    const auto item = regions->Item(index);
                    if (!item.failed() && item.value) {
                        target.region = item.value;
                        target.regionIndex = index;
                    }
                }
            }
        }
    }
    return target;
}

// ---- Applying (follower) ----

void ConferenceWindow::runSelectionHandlers(imagewindow::ImageWindow& window, bool noLayerMeansClear)
{
    // Calls the window's own selection handlers by hand, with what is now selected in its
    // annotations, after a received change has been applied. Without a control or annotations
    // there is nothing to report.
    const auto layers = window.Pindric1 ? window.Pindric1->annotations() : nullptr;
    if (!layers)
        return;
    const com::Ptr<::annotations::CAnnotation> layer = layers->SelectedAnnotation();
    if (!layer) {
        // Only ApplyUpdate asks for this: a replaced document may have no selected layer, and the
        // handler is then told so with two null pointers. For the other callers the window is left
        // as it is.
        if (noLayerMeansClear) {
            com::DispatchPtr none;
            com::DispatchPtr noLayer;
            window.Pindric1_NewAnnotationSelected(none, noLayer);
        }
        return;
    }
    const auto regions = layer->Regions();
    // The region may be null, as a layer can be selected without one; both handlers are still
    // called, the layer's first.
    com::DispatchPtr region = regions ? com::DispatchPtr(regions->SelectedRegion()) : com::DispatchPtr();
    com::DispatchPtr selectedLayer(layer);
    window.Pindric1_NewAnnotationSelected(region, selectedLayer);
    window.Pindric1_NewRegionSelected(region);
}

void ConferenceWindow::refreshAnnotationWindow()
{
    // Nothing is refreshed while the menu item is missing or unchecked, so the neighbouring window
    // is touched only when it is switched on.
    QAction* item = frame_.menuItem(QStringLiteral("mnuViewAnnotationsWindow"));
    if (item && item->isChecked())
        frame_.neighbours.annotations->UpdateAnnotationWindow();
}

// Opens the image that an Image element describes. Returns null when the path is refused or no
// image window results, so callers must test the result and still count the image.
imagewindow::ImageWindow* ConferenceWindow::openAnnounced(const QString& imageXml)
{
    const AnnouncedImage image = ReadImage(imageXml);
    // Only image-server locations are opened from a conference: a local or "file:" path names
    // something on this machine that the leader has no business opening.
    if (!IsServerLocation(image.imagePath)) {
        logReceived(QStringLiteral("Refused to open a local image path from the conference: ") + image.imagePath);
        qWarning("Conference: refused to open the local image path '%s'", qPrintable(image.imagePath));
        // Told once the message is handled, so the box does not hold the conference's traffic
        // half-applied. The slide is named by its whole path: two of one file name are two slides.
        const QString name = image.imagePath;
        // The timer is bound to this window, so the notice is dropped if the window is destroyed
        // first. The name is captured by value because the parsed image is gone when the timer
        // fires.
        QTimer::singleShot(0, this, [this, name] {
            frame_.dialogs().message(QStringLiteral("The leader's image ") + name +
                                         QStringLiteral(" was opened locally (or through localhost)\n\n"
                                                        "Dravol clients will not be able to view this image"),
                                     ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
        });
        return nullptr;
    }
    shell::OpenImageRequest request;
    request.imagePath = image.imagePath;
    request.centerX = image.x;
    request.centerY = image.y;
    request.zoom = image.zoom;
    request.focus = image.focus;
    request.windowState = 2;
    // The leader's credentials belong to this window alone, never to the session.
    request.ownCredentials = true;
    request.ownUserId = image.userId;
    request.ownAuthToken = image.authToken;
    // The cast gives null when the frame opened nothing or a window of another kind.
    return dynamic_cast<imagewindow::ImageWindow*>(frame_.OpenImageWindow(request));
}

// Brings the open windows in line with the conference's whole image list in three passes: mark the
// shared windows, match or open each listed image, close what is still marked. With B and C shared
// here and the list A, B, the result is A opened as 1, B renumbered 2 and C closed.
void ConferenceWindow::SynchronizeJoin(const QString& data)
{
    // The count starts again from zero because the list is complete, and the numbers follow its
    // order.
    frame_.state.gConferenceImageIndex = 0;
    for (imagewindow::ImageWindow* window : frame_.loadedImageWindows())
        if (window->QmrImageIndex != -1)
            window->QmrImageIndex = kJoinMark;

    for (const QString& imageXml : ReadStateTreeElements(data)) {
        const AnnouncedImage image = ReadImage(imageXml);
        // A newly opened window without a received document gets an empty one, so it shows no
        // annotations that the conference does not have. ApplyInsert decides differently and
        // leaves the window's own in place.
        const QString annotations = image.hasAnnotations ? image.annotationsXml : QStringLiteral("<Annotations/>");
        // Only an image-server location names one slide on every machine. A local path (relative
        // or whole) may name another slide here, so it never binds a window this program opened:
        // it goes to the opening, which refuses and tells it.
        imagewindow::ImageWindow* found = nullptr;
        if (IsServerLocation(image.imagePath))
            for (imagewindow::ImageWindow* window : frame_.loadedImageWindows())
                if (window->Tag == image.imagePath)
                    found = window;
        if (!found) {
            found = openAnnounced(imageXml);
            if (found && found->Pindric1) {
                if (const auto layers = found->Pindric1->annotations()) {
                    layers->setXML(annotations);
                    runSelectionHandlers(*found, false);
                    // Comes after the handlers, so that neither the received document nor their
                    // work leaves the annotations marked as changed.
                    layers->setDirty(0);
                }
            }
        }
        // Advances even when the image could not be opened. If the second of three is refused, the
        // third still becomes 3, the number by which the leader addresses it.
        ++frame_.state.gConferenceImageIndex;
        if (found)
            found->QmrImageIndex = int16_t(frame_.state.gConferenceImageIndex);
    }
    for (imagewindow::ImageWindow* window : frame_.loadedImageWindows())
        if (window->QmrImageIndex == kJoinMark)
            closeSharedWindow(*window);
}

// The depth of the path decides what is inserted: no step opens an image, an image adds a layer to
// it, and a layer adds a region. An edit that cannot be applied is skipped and the next one is
// still tried.
void ConferenceWindow::ApplyInsert(const QString& data)
{
    for (const AttributeEdit& edit : ReadAttributeEdits(data, true)) {
        const PathTarget target = resolvePath(edit.path);
        if (!target.anyStep) {
            imagewindow::ImageWindow* window = openAnnounced(edit.elementXml);
            // Counted before the window is tested, for the same reason as in SynchronizeJoin: a
            // refused image still occupies its number.
            ++frame_.state.gConferenceImageIndex;
            if (!window || !window->Pindric1)
                continue;
            window->QmrImageIndex = int16_t(frame_.state.gConferenceImageIndex);
            const AnnouncedImage image = ReadImage(edit.elementXml);
            const auto layers = window->Pindric1->annotations();
            if (!layers || !image.hasAnnotations)
                continue; // without a received document the window keeps what it opened with
            QString current = layers->XML();
            // The received text was serialized without line breaks at its end, so "<Annotations/>"
            // followed by a line end must count as equal. Otherwise an unchanged document would be
            // set again and the selection handlers run for nothing.
            while (current.endsWith(u'\r') || current.endsWith(u'\n'))
                current.chop(1);
            if (current != image.annotationsXml) {
                layers->setXML(image.annotationsXml);
                runSelectionHandlers(*window, false);
                layers->setDirty(0);
            }
        } else if (target.window && !target.layer) {
            const auto layers = target.window->Pindric1 ? target.window->Pindric1->annotations() : nullptr;
            if (!layers)
                continue;
            const auto added = layers->AddNew();
            if (added.failed() || !added.value)
                continue;
            // The new layer is selected first because its content is then written through
            // SelectedAnnotation, and the handlers below report whatever is selected.
            added.value->Select();
            if (const auto selected = layers->SelectedAnnotation())
                selected->setXML(edit.elementXml);
            runSelectionHandlers(*target.window, false);
            refreshAnnotationWindow();
        } else if (target.layer && !target.region) {
            const auto regions = target.layer->Regions();
            if (!regions)
                continue;
            const auto added = regions->AddNew();
            if (added.failed() || !added.value)
                continue;
            // Same order as for a layer: select, fill through the selection, then report.
            added.value->Select();
            if (const auto selected = regions->SelectedRegion())
                selected->setXML(edit.elementXml);
            runSelectionHandlers(*target.window, false);
        }
    }
}

// Applies changes to images that are already open. The last step of the path picks the branch; an
// unknown name, or an image with no window here, is passed over.
void ConferenceWindow::ApplyUpdate(const QString& data)
{
    for (const AttributeEdit& edit : ReadAttributeEdits(data, true)) {
        const PathTarget target = resolvePath(edit.path);
        imagewindow::ImageWindow* window = target.window;
        const QString& kind = target.lastKind;
        if (!window || !window->Pindric1)
            continue;
        pindral::CPindric& control = *window->Pindric1;
        if (kind == QLatin1String("Position")) {
            const int32_t x = ReadLong(ChildText(edit.elementXml, "X"));
            const int32_t y = ReadLong(ChildText(edit.elementXml, "Y"));
            const double zoom = ReadDouble(ChildText(edit.elementXml, "Zoom"));
            const double focus = ReadDouble(ChildText(edit.elementXml, "Focus"));
            // The window comes forward even if the values turn out equal, so the follower looks at
            // the image the leader is working on.
            window->bringToFront();
            // A zoom that is no zoom (0, negative, beyond a float) is malformed: the view keeps its own.
            if (zoom > 0 && zoom <= double(std::numeric_limits<float>::max()) && float(zoom) != control.zoom())
                control.setZoom(float(zoom));
            // Equal values are not set again, which spares the control needless work.
            if (focus != control.focus())
                control.setFocus(focus);
            // Read after the zoom and focus have been set, so the comparison uses the view as it
            // now stands. The sum is not rounded: a corner of 10 and a width of 5 give 12.5, which
            // no whole x matches, and the view is set.
            const double centreX = double(control.ViewWidth()) / 2.0 + double(control.viewX());
            const double centreY = double(control.ViewHeight()) / 2.0 + double(control.viewY());
            if (centreX != double(x) || centreY != double(y)) {
                int32_t vx = x;
                int32_t vy = y;
                bool centred = true;
                control.SetView(vx, vy, centred);
            }
        } else if (kind == QLatin1String("Marker")) {
            bool visible = ReadBool(ChildText(edit.elementXml, "Visible"));
            int32_t mx = ReadLong(ChildText(edit.elementXml, "MarkerX"));
            int32_t my = ReadLong(ChildText(edit.elementXml, "MarkerY"));
            window->bringToFront();
            // The position is set before the visibility, so a hidden marker appears at its new
            // place and not at the old one.
            control.SetMarkerPos(mx, my);
            control.setMarkerVisible(visible);
            // As a click would: the box's handler shows or hides the markers.
            chkShowMouse->setChecked(visible);
        } else if (kind == QLatin1String("CrossHair")) {
            bool visible = ReadBool(ChildText(edit.elementXml, "Visible"));
            int32_t cx = ReadLong(ChildText(edit.elementXml, "CrossHairX"));
            int32_t cy = ReadLong(ChildText(edit.elementXml, "CrossHairY"));
            window->bringToFront();
            control.SetCrossHairPos(cx, cy);
            control.setCrossHairVisible(visible);
        } else if (kind == QLatin1String("Annotations")) {
            if (const auto layers = control.annotations()) {
                layers->setXML(edit.elementXml);
                // The selection came with the replaced document, so a document without a selected
                // layer must also clear what the window shows as selected.
                runSelectionHandlers(*window, true);
            }
        }
    }
}

void ConferenceWindow::ApplyDelete(const QString& data)
{
    // A deletion carries paths only, so the edits are read without elements; asking for elements
    // here would yield no edits at all.
    for (const AttributeEdit& edit : ReadAttributeEdits(data, false)) {
        const PathTarget target = resolvePath(edit.path);
        if (target.lastStructural == QLatin1String("Image")) {
            const int n = target.imageIndex;
            imagewindow::ImageWindow* closing = target.window;
            // Closes the gap before the window is closed. Deleting 2 out of 1, 2, 3, 4 turns 3
            // into 2 and 4 into 3, as every later message expects. The closing window was looked
            // up beforehand, so the new number 2 cannot be confused with it. This also runs when
            // no window here had the number.
            for (imagewindow::ImageWindow* window : frame_.loadedImageWindows())
                if (window->QmrImageIndex > n && window->QmrImageIndex != kJoinMark)
                    --window->QmrImageIndex;
            if (closing)
                closeSharedWindow(*closing);
            // Keeps the next insert in step: after one deletion out of four the count is 3 and the
            // next image becomes 4.
            --frame_.state.gConferenceImageIndex;
            continue;
        }
        if (target.region) {
            if (const auto regions = target.layer->Regions())
                regions->Remove(target.regionIndex);
            refreshAnnotationWindow();
        } else if (target.layer) {
            // The window and its control need no test here, since the layer was reached through
            // them.
            if (const auto layers = target.window->Pindric1->annotations())
                layers->Remove(target.layerIndex);
            refreshAnnotationWindow();
        }
    }
}

} // namespace remote
