/*
 * Runs a small recorder panel that records, steps through and plays a track of views, kept as the
 * regions of an annotation layer, on the active image's control. The button handlers look up the
 * active window and its selected layer afresh, so the panel keeps no image of its own.
 * UpdateTracker derives the state of the buttons from the control, and a hidden button uncovers a
 * sunken picture that tells the current state. A host object creates the panel on demand for the
 * frame and passes calls on only while it is loaded. The panel's place is read from the settings
 * on creation and written back when it closes or the host goes.
 */
#include "imagewindow/TrackerWindow.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QScreen>
#include <QToolButton>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/MainSettings.h"
#include "shell/Settings.h"
#include "shell/ShellUtils.h"
#include "shell/TwipsPlacer.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace imagewindow {

namespace {

const QString kSection = QStringLiteral("Tracking");
const QString kLeftKey = QStringLiteral("TrackingWindowLeft");
const QString kTopKey = QStringLiteral("TrackingWindowTop");
// These sizes are in twips: at 15 twips to the pixel a button of 450 by 300 covers 30 by 20
// pixels.
constexpr double kTop = 90;
constexpr double kButtonWidth = 450;
constexpr double kButtonHeight = 300;

// The recorder glyphs of the buttons and the state pictures.
enum class Glyph { Record, Start, Back, Stop, Step, Play, End, Next };

// Shapes are scaled from the height of the rectangle alone and centred in it. For a height of 20,
// h is 12 and a normal triangle is 6 wide; a wide rectangle only adds empty space at the sides.
void drawGlyph(QPainter& p, Glyph glyph, const QRectF& r, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const double cx = r.center().x();
    const double cy = r.center().y();
    const double h = r.height() * 0.6;
    // The upright side stands at `left` for a triangle pointing right and at `left + width` for
    // one pointing left, so both fill the same span.
    auto triangle = [&](double left, double width, bool right) {
        QPolygonF t;
        if (right)
            t << QPointF(left, cy - h / 2) << QPointF(left + width, cy) << QPointF(left, cy + h / 2);
        else
            t << QPointF(left + width, cy - h / 2) << QPointF(left, cy) << QPointF(left + width, cy + h / 2);
        p.drawPolygon(t);
    };
    const double w = h * 0.5;
    switch (glyph) {
    case Glyph::Record:
        p.drawEllipse(QPointF(cx, cy), h / 2, h / 2);
        break;
    case Glyph::Stop:
        p.drawRect(QRectF(cx - h / 2.4, cy - h / 2.4, h / 1.2, h / 1.2));
        break;
    case Glyph::Play:
        // A fifth wider than the Step triangle, which otherwise has the same shape.
        triangle(cx - w / 2, w * 1.2, true);
        break;
    case Glyph::Back:
        triangle(cx - w / 2, w, false);
        break;
    case Glyph::Step:
        triangle(cx - w / 2, w, true);
        break;
    case Glyph::Start:
        // A bar two pixels wide, then two triangles that meet at the centre; End is the mirror
        // image.
        p.drawRect(QRectF(cx - w - 2, cy - h / 2, 2, h));
        triangle(cx - w, w, false);
        triangle(cx, w, false);
        break;
    case Glyph::End:
        triangle(cx - w, w, true);
        triangle(cx, w, true);
        p.drawRect(QRectF(cx + w, cy - h / 2, 2, h));
        break;
    case Glyph::Next: {
        // An eye looking on: the next area not seen yet.
        QPainterPath eye;
        // Two curves between the same corners. A quadratic curve rises only half way to its
        // control point, so the eye is h tall in all and 2h wide.
        eye.moveTo(cx - h, cy);
        eye.quadTo(cx, cy - h, cx + h, cy);
        eye.quadTo(cx, cy + h, cx - h, cy);
        p.drawPath(eye);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(cx, cy), h / 4, h / 4);
        break;
    }
    }
}

QPixmap glyphPixmap(Glyph glyph, const QSize& size, const QColor& colour, const QColor& background = Qt::transparent)
{
    // A painter cannot draw on a null pixmap, so an empty size becomes a single pixel.
    QPixmap pixmap(size.isEmpty() ? QSize(1, 1) : size);
    pixmap.fill(background);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    drawGlyph(painter, glyph, QRectF(QPointF(0, 0), QSizeF(pixmap.size())), colour);
    return pixmap;
}

// "Val" of a layer type: the leading number of the text, 0 when there is none.
bool isTrackLayer(const annotations::CAnnotation* layer)
{
    if (!layer)
        return false;
    const QString type = layer->Type().trimmed();
    int end = 0;
    // A sign counts only as the first character. "7 abc" and "+7" give 7, while "70" gives 70 and
    // is no track.
    while (end < type.size() && (type.at(end).isDigit() || (end == 0 && (type.at(0) == u'-' || type.at(0) == u'+'))))
        ++end;
    bool ok = false;
    const int value = type.left(end).toInt(&ok);
    // toInt fails for a text without leading digits, for a lone sign and for a number too large
    // for an int; none of these is a track.
    return ok && value == 7;
}

// A missing layer and a layer without regions both count 0, which UpdateTracker treats like an
// empty track.
int32_t regionCount(const annotations::CAnnotation* layer)
{
    if (!layer)
        return 0;
    const com::Ptr<annotations::CRegions> regions = layer->Regions();
    return regions ? regions->Count() : 0;
}

// Null when the control has no layers or none is selected; callers have to test for it.
com::Ptr<annotations::CAnnotation> selectedLayer(pindral::CPindric& control)
{
    const com::Ptr<annotations::CAnnotations> layers = control.annotations();
    return layers ? layers->SelectedAnnotation() : nullptr;
}

} // namespace

TrackerWindow::TrackerWindow(mainframe::MainFrame& frame)
    : QWidget(&frame, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      frame_(frame)
{
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(tr("Tracker"));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSizeF(8.25);
    setFont(tahoma);
    const shell::TwipsPlacer t(&frame);
    setFixedSize(t.px(kWidthTwips), t.py(kHeightTwips));
    const QSize buttonSize(t.px(kButtonWidth), t.py(kButtonHeight));
    const QSize glyphSize(buttonSize.width() - 8, buttonSize.height() - 6);

    // The pictures first, so the buttons lie above them.
    auto picture = [&](const char* name, double left, Glyph glyph, const QColor& colour, const QString& tip) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        t.place(label, left, kTop, kButtonWidth, kButtonHeight);
        label->setAlignment(Qt::AlignCenter);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setPixmap(glyphPixmap(glyph, glyphSize, colour));
        label->setToolTip(tip);
        return label;
    };
    // Each of the five pictures has the same left edge as its button, so hiding the button
    // uncovers it. Back, Step and Next have no picture and are only disabled, never hidden.
    picRec = picture("picRec", 90, Glyph::Record, Qt::red, tr("Recording Track"));
    picStart = picture("picStart", 630, Glyph::Start, Qt::darkBlue, tr("At first view of Track"));
    picStop = picture("picStop", 1635, Glyph::Stop, Qt::darkBlue, tr("Stopped"));
    picPlay = picture("picPlay", 2655, Glyph::Play, Qt::darkGreen, tr("Playing Track"));
    picEnd = picture("picEnd", 3150, Glyph::End, Qt::darkBlue, tr("At last view of Track"));

    // The handler comes in as a member pointer and is captured by value, since the lambda outlives
    // this call.
    auto button = [&](const char* name, double left, Glyph glyph, const QColor& colour, const QString& tip,
                      void (TrackerWindow::*click)()) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        t.place(b, left, kTop, kButtonWidth, kButtonHeight);
        QIcon icon;
        icon.addPixmap(glyphPixmap(glyph, glyphSize, colour), QIcon::Normal);
        icon.addPixmap(glyphPixmap(glyph, glyphSize, colour.lighter(150)), QIcon::Active);
        icon.addPixmap(glyphPixmap(glyph, glyphSize, Qt::gray), QIcon::Disabled);
        b->setIcon(icon);
        b->setIconSize(glyphSize);
        b->setToolTip(tip);
        connect(b, &QToolButton::clicked, this, [this, click] { std::invoke(click, this); });
        return b;
    };
    cmdRec = button("cmdRec", 90, Glyph::Record, Qt::darkRed, tr("Record Track"), &TrackerWindow::cmdRec_Click);
    cmdStart = button("cmdStart", 630, Glyph::Start, Qt::black, tr("Rewind to first view in track"),
                      &TrackerWindow::cmdStart_Click);
    cmdBack = button("cmdBack", 1125, Glyph::Back, Qt::black, tr("Step back to previous view in track"),
                     &TrackerWindow::cmdBack_Click);
    cmdStop = button("cmdStop", 1635, Glyph::Stop, Qt::black, tr("Stop"), &TrackerWindow::cmdStop_Click);
    cmdStop->setEnabled(false);
    cmdStep = button("cmdStep", 2145, Glyph::Step, Qt::black, tr("Step forward to next view in track"),
                     &TrackerWindow::cmdStep_Click);
    cmdPlay = button("cmdPlay", 2655, Glyph::Play, Qt::black, tr("Play track"), &TrackerWindow::cmdPlay_Click);
    cmdEnd = button("cmdEnd", 3150, Glyph::End, Qt::black, tr("Fast forward to last view in track"),
                    &TrackerWindow::cmdEnd_Click);

    chkMap = new QCheckBox(tr("Map"), this);
    chkMap->setObjectName(QStringLiteral("chkMap"));
    chkMap->setLayoutDirection(Qt::RightToLeft); // the box on the right of its caption
    t.place(chkMap, 3750, kTop, 615, 270);
    // toggled, unlike clicked, also fires when code changes the box, and UpdateTracker relies on
    // that. Setting the value it already has fires nothing.
    connect(chkMap, &QCheckBox::toggled, this, [this] { chkMap_Click(); });

    cmdNext = button("cmdNext", 4515, Glyph::Next, Qt::darkBlue, tr("Next un-Viewed Region"),
                     &TrackerWindow::cmdNext_Click);

    // Left and Top in twips: the saved place, else at top 0 with the right edge 100 pixels
    // inside the frame's right edge.
    const QScreen* screen = frame.screen();
    // The settings hold twips while Qt places windows in pixels, so the frame's rectangle is
    // scaled up for the default and the result scaled down again: 1500 twips at 15 per pixel is
    // 100 pixels.
    const double tppX = vb::TwipsPerPixelX(screen);
    const double tppY = vb::TwipsPerPixelY(screen);
    const QRect main = frame.frameGeometry();
    const QPointF fallback = shell::PlacementDefault(
        shell::PlacementRule::RightZero,
        QRectF(main.x() * tppX, main.y() * tppY, main.width() * tppX, main.height() * tppY),
        QSizeF(frameGeometry().width() * tppX, frameGeometry().height() * tppY), tppX);
    shell::Settings& settings = frame.settings();
    const com::Result<float> left = settings.ReadSingle(kSection, kLeftKey, float(fallback.x()));
    const com::Result<float> top = settings.ReadSingle(kSection, kTopKey, float(fallback.y()));
    // The default is used both when nothing is stored and when the reading itself fails.
    const double leftTwips = left.failed() ? fallback.x() : left.value;
    const double topTwips = top.failed() ? fallback.y() : top.value;
    // The stored place is the window's outer corner, as move() sets it; then kept on its screen.
    move(int(std::lround(leftTwips / tppX)), int(std::lround(topTwips / tppY)));
    shell::FitFormToScreen(this);

    // Sets the first state of the buttons, so it has to follow the creation of all of them.
    UpdateTracker(false);
}

TrackerWindow::~TrackerWindow() = default;

// The place of the selected region counted from 1, or 0 when nothing is selected. Region 1 is the
// track's summary, so the views themselves start at 2.
int16_t TrackerWindow::GetSelectedViewIndex(const annotations::CAnnotation* layer)
{
    if (!layer)
        return 0;
    const com::Ptr<annotations::CRegions> regions = layer->Regions();
    if (!regions)
        return 0;
    const com::Ptr<annotations::CRegion> selected = regions->SelectedRegion();
    if (!selected)
        return 0;
    const auto& all = regions->regions();
    // The bound keeps k + 1 within int16_t: the last k tried is 32766, which returns 32767.
    for (size_t k = 0; k < all.size() && k < size_t(INT16_MAX); ++k) {
        if (all[k] == selected)
            return int16_t(k + 1);
    }
    return 0;
}

// With `closing` set the active window is ignored and the panel shows the state without an image.
void TrackerWindow::UpdateTracker(bool closing)
{
    ImageWindow* window = closing ? nullptr : frame_.ActiveForm();
    pindral::CPindric* control = window ? &window->control() : nullptr;
    com::Ptr<annotations::CAnnotation> layer;
    bool isTrack = false;
    bool recording = false;
    bool playing = false;

    if (!control) {
        cmdRec->setEnabled(false);
        cmdRec->setHidden(frame_.options.TrackOnOpen); // "Recording Track" shows
        chkMap->setEnabled(false);
        // The box shows the default here, not an image's map: an image closing in the
        // background must not hand that default to the active one as if it had been clicked.
        noImageShown_ = true;
        chkMap->setChecked(frame_.options.MapDisplayed);
        noImageShown_ = false;
    } else {
        // The box follows the active image's map; its change acts as a click, as every change
        // of the box does, so the display settings show the map too.
        layer = selectedLayer(*control);
        isTrack = isTrackLayer(layer.get());
        // Recording is tested first, and `playing` is then left false, so the two states never
        // hold together below.
        if (control->Tracking()) {
            cmdRec->hide();
            recording = true;
        } else {
            playing = control->Playing();
            cmdRec->setEnabled(!playing);
            cmdRec->show();
        }
        chkMap->setEnabled(true);
        chkMap->setChecked(control->TrackMapping());
    }

    // Stepping is offered only for a selected track at rest. Otherwise i and c stay 0, and Start
    // and End remain visible but disabled.
    const bool e = isTrack && !recording && !playing;
    const int16_t i = e ? GetSelectedViewIndex(layer.get()) : int16_t(0);
    const int32_t c = e ? regionCount(layer.get()) : 0;

    cmdStart->setEnabled(e);
    // At the summary or the first view there is nothing to rewind to. In a track of 5 regions, i =
    // 2 hides Start and disables Back, i = 3 offers all four, and i = 5 hides End and disables
    // Step.
    cmdStart->setHidden(e && i <= 2);
    // isHidden is asked instead of isVisible because this also runs from the constructor, when
    // nothing is visible yet as the window has not been shown.
    cmdBack->setEnabled(cmdStart->isEnabled() && !cmdStart->isHidden());

    if (recording || playing) {
        cmdStop->setEnabled(true);
        cmdStop->show();
        cmdStop->setToolTip(recording ? tr("Stop recording track") : tr("Stop playing track"));
    } else {
        cmdStop->setEnabled(false);
        cmdStop->setHidden(isTrack); // "Stopped" shows
    }

    cmdEnd->setEnabled(e);
    // A track holding only its summary has i = 1 and c = 1, so Start and End are both hidden and
    // Play is disabled too.
    cmdEnd->setHidden(e && i >= c);
    cmdStep->setEnabled(cmdEnd->isEnabled() && !cmdEnd->isHidden());

    // Playing needs a view on at least one side of the current one; from the last view
    // cmdPlay_Click rewinds first.
    cmdPlay->setEnabled(cmdBack->isEnabled() || cmdStep->isEnabled());
    cmdPlay->setHidden(playing); // "Playing Track" shows

    // Next belongs to recording only. Without a control `recording` is false, so the button is off
    // then as well.
    bool next = recording;
    if (control && control->transform() != 0)
        next = false; // the tour does not map views of a turned or flipped image
    cmdNext->setEnabled(next);
}

// Stores the outer corner in twips, the same measure the constructor reads, so a window that is
// not moved keeps its place.
void TrackerWindow::SavePosition(shell::Settings& settings) const
{
    const QScreen* screen = this->screen();
    settings.WriteSingle(kSection, kLeftKey, float(x() * vb::TwipsPerPixelX(screen)));
    settings.WriteSingle(kSection, kTopKey, float(y() * vb::TwipsPerPixelY(screen)));
}

bool TrackerWindow::event(QEvent* e)
{
    const bool handled = QWidget::event(e);
    // Another image or layer may have become current while the panel was in the background, so it
    // refreshes on activation.
    if (e->type() == QEvent::WindowActivate)
        UpdateTracker(false);
    return handled;
}

void TrackerWindow::closeEvent(QCloseEvent* e)
{
    SavePosition(frame_.settings());
    if (QAction* item = frame_.menuItem(QStringLiteral("mnuViewTrackingWindow")))
        item->setChecked(false);
    // From here on the host treats the window as gone, although Qt deletes it only later. A show
    // in between therefore builds a new window.
    unloaded_ = true;
    // Qt looks at this attribute after the close event has returned, so setting it here is early
    // enough.
    setAttribute(Qt::WA_DeleteOnClose);
    e->accept();
}

// ---- Buttons: each acts on the active image and its selected layer of the moment; the refresh
// follows from the control's TrackStatusChanged through the image window ----

void TrackerWindow::cmdRec_Click()
{
    ImageWindow* window = frame_.ActiveForm();
    if (!window)
        return;
    pindral::CPindric& control = window->control();
    const com::Ptr<annotations::CAnnotation> layer = selectedLayer(control);
    if (layer && isTrackLayer(layer.get())) {
        const ui::MsgResult answer =
            frame_.dialogs().message(tr("Append new track to currently selected track?"), ui::MsgButtons::YesNo,
                                     ui::MsgIcon::Question, QStringLiteral("Lucivue"));
        // Recording starts whatever the answer is. Yes leaves the track selected to be continued;
        // any other answer deselects it.
        if (answer != ui::MsgResult::Yes)
            layer->setSelected(0); // the new track stands alone
    }
    control.setTracking(true);
}

namespace {

// Shows view `index` of the selected track of the active image.
void playView(mainframe::MainFrame& frame, const std::function<int16_t(const annotations::CAnnotation&)>& index)
{
    // Without an active image or a selected layer nothing happens. The callback runs only once a
    // layer is known, so it can take a reference.
    ImageWindow* window = frame.ActiveForm();
    if (!window)
        return;
    pindral::CPindric& control = window->control();
    const com::Ptr<annotations::CAnnotation> layer = selectedLayer(control);
    if (!layer)
        return;
    int16_t regIndex = index(*layer);
    control.PlayView(layer.get(), regIndex);
}

} // namespace

void TrackerWindow::cmdStart_Click()
{
    // View 2 is the first real view, as region 1 is the summary.
    playView(frame_, [](const annotations::CAnnotation&) { return int16_t(2); });
}

void TrackerWindow::cmdBack_Click()
{
    // Back is enabled only while the index is above 2, so the target is 2 or more: from 3 it goes
    // to 2.
    playView(frame_, [](const annotations::CAnnotation& a) { return int16_t(GetSelectedViewIndex(&a) - 1); });
}

void TrackerWindow::cmdStep_Click()
{
    // Step is enabled only while the index is below the count, so the target does not pass the
    // last region.
    playView(frame_, [](const annotations::CAnnotation& a) { return int16_t(GetSelectedViewIndex(&a) + 1); });
}

void TrackerWindow::cmdEnd_Click()
{
    playView(frame_, [](const annotations::CAnnotation& a) {
        // Regions count from 1, so the count is also the index of the last view. It is capped at
        // 32767 to fit the 16-bit index.
        return int16_t(std::min<int32_t>(regionCount(&a), INT16_MAX));
    });
}

// The enabled state of Step stands for "a later view exists", so this depends on UpdateTracker
// having run for the current selection.
void TrackerWindow::cmdPlay_Click()
{
    // From the last view the track plays again from its first view.
    if (!cmdStep->isEnabled())
        cmdStart_Click();
    ImageWindow* window = frame_.ActiveForm();
    if (!window)
        return;
    pindral::CPindric& control = window->control();
    const com::Ptr<annotations::CAnnotation> layer = selectedLayer(control);
    if (!layer)
        return;
    // Read after the possible rewind, so that playing starts from the region selected by then.
    int16_t regIndex = GetSelectedViewIndex(layer.get());
    control.PlayTrack(layer.get(), regIndex);
}

void TrackerWindow::cmdStop_Click()
{
    ImageWindow* window = frame_.ActiveForm();
    if (!window)
        return;
    pindral::CPindric& control = window->control();
    // One button ends both activities. Stopping playback needs no more than this, while the end of
    // a recording also sets the selection and refreshes the layer list.
    if (!control.Tracking()) {
        control.PlayStop();
        return;
    }
    // Recording ends before the layer is looked up, so the steps below work on whatever layer is
    // selected once the control has finished.
    control.setTracking(false);
    // The track just recorded stays selected at its summary region, as if the user chose it.
    const com::Ptr<annotations::CAnnotation> layer = selectedLayer(control);
    if (const com::Ptr<annotations::CRegions> regions = layer ? layer->Regions() : nullptr) {
        if (const com::Ptr<annotations::CRegion> summary = regions->Item(1).value)
            summary->Select();
        // The window's handler is called directly with the region now selected, which may be null
        // if the summary was missing and nothing else was selected.
        com::DispatchPtr selected(regions->SelectedRegion());
        window->Pindric1_NewRegionSelected(selected);
    }
    // The layer list shows the track as recorded, whatever is selected now.
    if (frame_.neighbours.annotations->isLoaded())
        frame_.neighbours.annotations->UpdateLayers();
}

// Runs for changes made by UpdateTracker too. With an image active, that writes back the value
// just read from the control, and the display settings are refreshed along with it.
void TrackerWindow::chkMap_Click()
{
    if (noImageShown_)
        return;
    ImageWindow* window = frame_.ActiveForm();
    if (!window)
        return;
    window->control().setTrackMapping(chkMap->isChecked());
    frame_.DisplaySettings();
}

void TrackerWindow::cmdNext_Click()
{
    ImageWindow* window = frame_.ActiveForm();
    if (!window)
        return;
    pindral::CPindric& control = window->control();
    // If the control is not playing afterwards, no glide began and the button stays as it was.
    control.PlayNext();
    // The glide to the next area is under way: no second jump until it has ended.
    if (control.Playing())
        cmdNext->setEnabled(false);
}

// ---- The frame's neighbour ----

TrackerWindowHost::TrackerWindowHost(mainframe::MainFrame& frame) : frame_(frame), settings_(frame.settings()) {}

// A window that was closed has already saved its place in closeEvent; only one still open is saved
// here.
TrackerWindowHost::~TrackerWindowHost()
{
    // The window itself is deleted with the frame's other children.
    if (form_ && !form_->unloaded())
        form_->SavePosition(settings_);
}

// A closed window awaiting deletion counts as not loaded, even though form_ may still point to it.
bool TrackerWindowHost::isLoaded() const
{
    return form_ && !form_->unloaded();
}

bool TrackerWindowHost::isVisible() const
{
    return isLoaded() && form_->isVisible();
}

void TrackerWindowHost::show()
{
    // form_ may still point to a closed window here; it is replaced, and Qt deletes the old one by
    // itself.
    if (!isLoaded())
        form_ = new TrackerWindow(frame_);
    form_->show();
    form_->raise();
}

void TrackerWindowHost::unload()
{
    if (!form_)
        return;
    // close() runs closeEvent, which saves the place and unticks the menu item. A window already
    // closed has done this and is not closed twice.
    if (!form_->unloaded())
        form_->close();
    // Deletes the window now instead of waiting for the event loop, so it no longer exists when
    // this returns.
    delete form_.data();
}

void TrackerWindowHost::UpdateTracker(bool closing)
{
    if (isLoaded())
        form_->UpdateTracker(closing);
}

void TrackerWindowHost::setNextEnabled(bool enabled)
{
    // Holds only until the next UpdateTracker, which works out the state of the button again.
    if (isLoaded())
        form_->cmdNext->setEnabled(enabled);
}

} // namespace imagewindow
