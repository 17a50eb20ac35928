/*
 * Builds a viewer control from Qt widgets laid out in twips and keeps its panels in place as the
 * control changes size. CreateChildren makes the widgets and wraps the placed ones in FormControl
 * or FormLine, which hold positions in twips and reach the shared scale twips_ through a pointer.
 * The constructor sets that scale first, then creates the children, fills in the starting state
 * and connects the handlers last. On a resize, UserControl_Resize places the view area, then the
 * panels around it, then the zoom slider's range, and refits the image if fit mode is on.
 */
#include "pindral/control/CPindric.h"

#include <algorithm>
#include <cstdint>

#include <QMouseEvent>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>

#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

namespace {

// Colours of the form, written as the 0x00BBGGRR values of its design.
QColor bgr(uint32_t value)
{
    // The lowest byte is red and the third is blue: 0x0000FFFF gives (255, 255, 0), yellow, and
    // 0x00FF0000 gives (0, 0, 255), blue.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

const QColor kWindowBackground = Qt::white;
const QColor kWindowText = Qt::black;
const QColor kRed = bgr(0x000000FF);
const QColor kYellow = bgr(0x0000FFFF);
const QColor kBlue = bgr(0x00FF0000);

QWidget* pictureBox(QWidget* parent, const QColor& back)
{
    auto* w = new QWidget(parent);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, back);
    w->setPalette(pal);
    // A plain child widget does not paint its palette's background by itself; without this the
    // parent would show through.
    w->setAutoFillBackground(true);
    return w;
}

ShapeWidget* shape(QWidget* parent, ShapeWidget::Kind kind, const QColor& border, int width)
{
    auto* s = new ShapeWidget(kind, parent);
    s->setBorderColor(border);
    s->setBorderWidth(width);
    return s;
}

QLabel* label(QWidget* parent, const QString& caption, bool bold)
{
    auto* l = new QLabel(caption, parent);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

void setBack(QWidget* w, const QColor& back)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, back);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// The two colour-management indicator pictures: a colour wheel, and the same struck through.
QImage indicatorPicture(bool slashed)
{
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is drawn over it.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colours[] = {Qt::red, Qt::yellow, Qt::green, Qt::cyan, Qt::blue, Qt::magenta};
    for (int i = 0; i < 6; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(colours[i]);
        // drawPie takes angles in sixteenths of a degree. Sector 2 starts at 120 * 16 = 1920 and
        // spans 960, and the six sectors close the circle.
        p.drawPie(QRectF(1, 1, 14, 14), i * 60 * 16, 60 * 16);
    }
    if (slashed) {
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(QPointF(2, 14), QPointF(14, 2));
    }
    return img;
}

// The auto-pan button: a ring with four arrow heads.
QImage autoPanPicture()
{
    QImage img(29, 29, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QRectF(1, 1, 27, 27));
    p.setBrush(Qt::black);
    const QPointF c(14.5, 14.5);
    for (int i = 0; i < 4; ++i) {
        QPainterPath arrow;
        arrow.moveTo(0, -11);
        arrow.lineTo(-4, -6);
        arrow.lineTo(4, -6);
        arrow.closeSubpath();
        QTransform t;
        t.translate(c.x(), c.y());
        // The arrow is drawn about the origin, pointing up. Qt applies the later call to the
        // points first, so each head turns about the origin and then moves to the centre: for i =
        // 1 the tip (0, -11) becomes (11, 0) and lands at (25.5, 14.5). With the two calls
        // swapped, the heads would swing about the picture's corner.
        t.rotate(90.0 * i);
        p.drawPath(t.map(arrow));
    }
    p.drawEllipse(c, 2, 2);
    return img;
}

} // namespace

CPindric::CPindric(QWidget* parent, bool newInstance) : QWidget(parent)
{
    const QScreen* s = screen();
    // The scale must be set before CreateChildren, which places every child with it.
    twips_ = TwipsScale{vb::TwipsPerPixelX(s), vb::TwipsPerPixelY(s)};
    setBack(this, Qt::white);

    CreateChildren();
    // Needs the children: it measures the cross-hair lines, asks the viewer about its axes and
    // recolours three of the shapes.
    UserControl_Initialize();
    if (newInstance)
        UserControl_InitProperties();

    connectViewerRelays();
    connectViewerServerEvents();
    connectMagnifierMouse();
    connectLabelMouse();
    connectViewerMouse();
    connectWheelAndAutoPan();
    connectThumbnailMouse();
    ConnectZoomControls();
}

CPindric::~CPindric() = default;

void CPindric::CreateChildren()
{
    // The controls get the address of twips_, not a copy, which is why setTwipsScale can change
    // the scale in one place and then only call apply() on them.
    const TwipsScale* sc = &twips_;
    auto place = [sc](QWidget* w, int32_t l, int32_t t, int32_t wd, int32_t h) {
        return FormControl(w, sc, l, t, wd, h);
    };

    // The view area and the main view first, so that every panel lies above them.
    picViewArea = place(pictureBox(this, Qt::white), 0, 0, 6330, 3870);
    // The keyboard drives the view from the view area: a click anywhere in the view gives it the
    // focus, and so does focusing the control.
    picViewArea.widget()->setFocusPolicy(Qt::ClickFocus);
    setFocusProxy(picViewArea.widget());
    vpViewer_ = new CViewportCtrl(picViewArea.widget());
    vpViewer_->setObjectName(QStringLiteral("vpViewer"));
    vpViewerPlace = place(vpViewer_, 0, 0, 5115, 3225);

    // Qt stacks later siblings above earlier ones, so this white frame lies under the dark
    // shpSelect created further down, and both lie above the view's own painting.
    shpSelectWhite = place(shape(vpViewer_, ShapeWidget::Kind::Rectangle, kWindowBackground, 2), 840, 2760, 495, 315);
    CrossHairHoriz = FormLine(shape(vpViewer_, ShapeWidget::Kind::Line, kRed, 2), sc, 120, 2840, 500, 2840);
    CrossHairHoriz.setVisible(false);
    CrossHairVert = FormLine(shape(vpViewer_, ShapeWidget::Kind::Line, kRed, 2), sc, 330, 2640, 330, 3015);
    CrossHairVert.setVisible(false);
    shpLive = place(shape(vpViewer_, ShapeWidget::Kind::Rectangle, kYellow, 4), 2220, 990, 1935, 1395);
    shpLive.setVisible(false);
    {
        ShapeWidget* marker = shape(vpViewer_, ShapeWidget::Kind::Circle, kRed, 10);
        marker->setFillColor(Qt::white);
        shpMarker = place(marker, 1575, 2565, 450, 450);
        shpMarker.setVisible(false);
    }
    shpSelect = place(shape(vpViewer_, ShapeWidget::Kind::Rectangle, kWindowText, 2), 720, 2640, 495, 315);
    shpSelect.setVisible(false);

    // A child of the view area and not of the viewer: it is created after vpViewer_, so it lies
    // above the image, and it is clipped to the view area and moves with it.
    picLabel = place(pictureBox(picViewArea.widget(), kWindowBackground), 2400, 2655, 1710, 1080);
    picLabel.setVisible(false);
    imgLabel = place(new ImageWidget(picLabel.widget(), true), 270, 135, 1215, 675);
    {
        auto* autoPan = new ImageWidget(picViewArea.widget(), true);
        autoPan->setPicture(autoPanPicture());
        picAutoPan = place(autoPan, 3030, 300, 440, 440);
        picAutoPan.setVisible(false);
    }

    // Status panels along the bottom edge.
    const QColor iqBack = bgr(0x00FFC0FF);
    picIQ = place(pictureBox(this, iqBack), 1920, 4800, 1575, 375);
    picIQ.setVisible(false);
    lblIQ = label(picIQ.widget(), QStringLiteral("IQ Set"), true);
    {
        QFont f(QStringLiteral("MS Sans Serif"));
        f.setPointSizeF(8.25);
        f.setBold(true);
        // This font also decides how wide the IQ panel becomes, because PositionStatusPanels sizes
        // the label, and then the panel, from the label's size hint.
        lblIQ->setFont(f);
        setBack(lblIQ, iqBack);
    }
    lblIQPlace = place(lblIQ, 0, 0, 1215, 255);
    picICM = place(pictureBox(this, kWindowBackground), 3960, 4680, 420, 300);

    // Thumbnail navigator: the picture below its frames and finder.
    picThumbNail = place(pictureBox(this, kWindowBackground), 4320, 0, 2175, 1935);
    picThumbNail.setVisible(false);
    imgThumbNail = place(new ImageWidget(picThumbNail.widget(), true), 240, 240, 1215, 1215);
    imgThumbNail.widget()->setObjectName(QStringLiteral("imgThumbNail"));
    shpThumbNailWhite =
        place(shape(picThumbNail.widget(), ShapeWidget::Kind::Rectangle, kWindowText, 1), 120, 120, 1935, 1695);
    shpThumbFinderWhite =
        place(shape(picThumbNail.widget(), ShapeWidget::Kind::Rectangle, kWindowText, 1), 840, 600, 375, 375);
    shpThumbSelect =
        place(shape(picThumbNail.widget(), ShapeWidget::Kind::Rectangle, kWindowText, 2), 1080, 1260, 495, 315);
    shpThumbSelect.setVisible(false);
    shpThumbFinder =
        place(shape(picThumbNail.widget(), ShapeWidget::Kind::Rectangle, Qt::black, 1), 720, 480, 375, 375);
    shpThumbRestrictor =
        place(shape(picThumbNail.widget(), ShapeWidget::Kind::Rectangle, kBlue, 2), 240, 840, 375, 375);

    // Magnifier panel.
    picMagnifier = place(pictureBox(this, kWindowText), 4560, 3360, 1905, 1245);
    picMagnifier.setVisible(false);
    vpMagnifier_ = new CViewportCtrl(picMagnifier.widget());
    vpMagnifier_->setObjectName(QStringLiteral("vpMagnifier"));
    vpMagnifierPlace = place(vpMagnifier_, 360, 120, 1425, 1035);
    shpMagnifierWhite =
        place(shape(picMagnifier.widget(), ShapeWidget::Kind::Rectangle, kWindowText, 1), 120, 0, 735, 495);

    // Zoom panel.
    picZoom = place(pictureBox(this, kWindowBackground), 60, 60, 1020, 2385);
    picZoom.setVisible(false);
    static const char* const captions[7] = {"5%", "10%", "20%", "25%", "50%", "100%", "200%"};
    for (int i = 0; i < 7; ++i) {
        auto* b = new QPushButton(QString::fromLatin1(captions[i]), picZoom.widget());
        b->setFocusPolicy(Qt::NoFocus);
        // The buttons form a column below Fit, which covers 240 to 510: button 0 starts at 510,
        // button 1 at 780.
        cmdZoom[i] = place(b, 0, 510 + 270 * i, 510, 270);
    }
    // The 200% button has no match among the six zoomPresets, and its place from 2130 down would
    // overlap lblZoom at 2160, so it starts hidden.
    cmdZoom[6].setVisible(false);
    {
        auto* b = new QPushButton(QStringLiteral("Fit"), picZoom.widget());
        b->setFocusPolicy(Qt::NoFocus);
        cmdFit = place(b, 0, 240, 510, 270);
    }
    // The sliders are worked with the mouse only, like the zoom buttons: the keyboard stays with
    // the view area, whose keys pan and zoom (a focused slider would take the arrows and Home).
    sldrZoom = new QSlider(Qt::Vertical, picZoom.widget());
    sldrZoom->setFocusPolicy(Qt::NoFocus);
    sldrZoom->setTickPosition(QSlider::NoTicks);
    // This lower end is only a start: each resize raises or lowers it to the slider position of
    // the fit zoom.
    sldrZoom->setRange(0, 10000);
    sldrZoom->setPageStep(500);
    sldrZoom->setSingleStep(100);
    sldrZoomPlace = place(sldrZoom, 600, 240, 300, 1905);
    lblZoom = label(picZoom.widget(), QStringLiteral("100%"), false);
    lblZoom->setAlignment(Qt::AlignCenter);
    setBack(lblZoom, kYellow);
    lblZoomPlace = place(lblZoom, 0, 2160, 990, 210);
    // The panel titles are centred across their panels: a bold font wider than the design's
    // would be clipped in the design's narrow title box.
    QLabel* zoomTitle = label(picZoom.widget(), QStringLiteral("Zoom"), true);
    zoomTitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1 = place(zoomTitle, 0, 0, 1020, 195);

    // Focus panel.
    picFocus = place(pictureBox(this, kWindowBackground), 1170, 60, 645, 2385);
    picFocus.setVisible(false);
    sldrFocus = new QSlider(Qt::Vertical, picFocus.widget());
    sldrFocus->setFocusPolicy(Qt::NoFocus);
    sldrFocus->setTickPosition(QSlider::NoTicks);
    // The range lies evenly around zero, so the slider keeps the value 0 it is created with, in
    // step with the label's 0.000.
    sldrFocus->setRange(-100, 100);
    sldrFocus->setPageStep(10);
    sldrFocus->setSingleStep(1);
    sldrFocusPlace = place(sldrFocus, 180, 240, 315, 1905);
    QLabel* focusTitle = label(picFocus.widget(), QStringLiteral("Focus"), true);
    focusTitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label2 = place(focusTitle, 0, 0, 645, 195);
    lblFocus = label(picFocus.widget(), QStringLiteral("0.000"), false);
    lblFocus->setAlignment(Qt::AlignCenter);
    setBack(lblFocus, kYellow);
    lblFocusPlace = place(lblFocus, 0, 2160, 645, 210);

    // Progress panel.
    picProgress = place(pictureBox(this, kWindowBackground), 240, 4800, 1500, 165);
    picProgress.setVisible(false);
    pbarView = new QProgressBar(picProgress.widget());
    pbarView->setTextVisible(false);
    pbarViewPlace = place(pbarView, 0, 0, 1500, 150);

    // Colour-management pictures.
    {
        auto* slash = new ImageWidget(this, true);
        slash->setPicture(indicatorPicture(true));
        imgICMSlash = place(slash, 0, 4200, 240, 240);
        imgICMSlash.setVisible(false);
        auto* on = new ImageWidget(this, true);
        on->setPicture(indicatorPicture(false));
        imgICM = place(on, 0, 4560, 240, 240);
        imgICM.setVisible(false);
    }

    ilsCursors = {
        {QStringLiteral("Pan"), QCursor(Qt::OpenHandCursor)},
        {QStringLiteral("Grab"), QCursor(Qt::ClosedHandCursor)},
        {QStringLiteral("Point"), QCursor(Qt::PointingHandCursor)},
        {QStringLiteral("Left"), QCursor(Qt::SizeHorCursor)},
        {QStringLiteral("Right"), QCursor(Qt::SizeHorCursor)},
        {QStringLiteral("Up"), QCursor(Qt::SizeVerCursor)},
        {QStringLiteral("Down"), QCursor(Qt::SizeVerCursor)},
        {QStringLiteral("Select"), QCursor(Qt::CrossCursor)},
        {QStringLiteral("ThumbNav"), QCursor(Qt::PointingHandCursor)},
        {QStringLiteral("Pen"), QCursor(Qt::CrossCursor)},
        {QStringLiteral("AutoPan"), QCursor(Qt::SizeAllCursor)},
        {QStringLiteral("lt"), QCursor(Qt::ArrowCursor)},
    };

    // The 1 ms timers tick at the granularity their per-tick steps were made for.
    for (QTimer* t : {&tmrPlayTrack, &tmrAutoPan, &tmrMouseNav})
        t->setInterval(15);
    // Only intervals are set here; no timer is started. This one would tick about three times a
    // second.
    tmrCacheMap.setInterval(333);
}

void CPindric::UserControl_Initialize()
{
    // Sliders here have no built-in tool tips to switch off.
    zoomPresets = {0.05, 0.1, 0.2, 0.25, 0.5, 1.0};
    lastZoomStep = 5;
    maxZoom = 1.0;
    thumbSizeRatio = 0.3;
    magnifierWidthRatio = 0.2;
    magnifierHeightRatio = 0.2;
    overlayScale = 1.0;
    overlayOpen = false;
    trackMapping = true;

    // Half lengths of the lines as created: 120 to 500 gives 190, and 2640 to 3015 gives 187.5,
    // rounded to 188.
    crossHairHalfWidth = RoundEven((CrossHairHoriz.X2() - CrossHairHoriz.X1()) / 2.0);
    crossHairHalfHeight = RoundEven((CrossHairVert.Y2() - CrossHairVert.Y1()) / 2.0);

    const bool axesMargin = vpViewer().AxesVisible() && vpViewer().AxesType() == 0;
    // The margin is in twips: at 15 twips per pixel it is 60 without the axes and 300 with them.
    // PlacePanelsForAxes works it out again.
    panelMargin = static_cast<int16_t>(RoundEven(twips_.x * (axesMargin ? 20 : 4)));

    // These three were created in the text colour; from here on they have the white background
    // colour.
    for (const FormControl* c : {&shpThumbFinderWhite, &shpThumbNailWhite, &shpMagnifierWhite})
        shapeOf(*c)->setBorderColor(kWindowBackground);

    allowDragRegion = true;
}

void CPindric::UserControl_InitProperties()
{
    // Runs only for a new instance. Otherwise the constructor sets none of these values except
    // maxZoom, which UserControl_Initialize has already set.
    minZoom = 0.0;
    maxZoom = 1.0;
    mapping = false;
    storedWidth = 0.0f;
    storedHeight = 0.0f;
    navigationMode = nmPan;
    panDirection = 0;
    panSpeed = 1;
    scrollSpeed = 4;
    magnifierMag = 2.0f;
    displayMagAsX = true;
}

void CPindric::setTwipsScale(const TwipsScale& scale)
{
    // The new scale must be stored before the apply() calls, which take no argument and work from
    // the shared twips_. Any FormControl or FormLine added to the class must join the calls below,
    // or it keeps its old pixel geometry after a scale change.
    twips_ = scale;
    for (FormControl* c :
         {&picViewArea, &vpViewerPlace, &picThumbNail, &imgThumbNail, &shpThumbNailWhite, &shpThumbFinderWhite,
          &shpThumbSelect, &shpThumbFinder, &shpThumbRestrictor, &picMagnifier, &vpMagnifierPlace,
          &shpMagnifierWhite, &picZoom, &cmdFit, &sldrZoomPlace, &lblZoomPlace, &Label1, &picFocus,
          &sldrFocusPlace, &Label2, &lblFocusPlace, &picProgress, &pbarViewPlace, &picIQ, &lblIQPlace, &picICM,
          &imgICMSlash, &imgICM, &picLabel, &imgLabel, &picAutoPan, &shpSelectWhite, &shpSelect, &shpLive,
          &shpMarker})
        c->apply();
    for (FormControl& c : cmdZoom)
        c.apply();
    CrossHairHoriz.apply();
    CrossHairVert.apply();
}

double CPindric::ScaleWidthTwips() const
{
    return width() * twips_.x;
}

double CPindric::ScaleHeightTwips() const
{
    return height() * twips_.y;
}

ui::DialogService& CPindric::dialogs() const
{
    // A service set on this control takes precedence over the shared one. The caller gets a
    // reference and owns nothing.
    return dialogs_ ? *dialogs_ : ui::dialogService();
}

void CPindric::Beep()
{
    if (beepHook_)
        beepHook_();
    else
        QApplication::beep();
}

QPointF CPindric::twipsOf(const QMouseEvent& m) const
{
    // The position is rounded to whole pixels before scaling, so results step by one pixel's
    // twips: x = 10.4 becomes 10, then 150 at 15 twips per pixel. It is relative to the widget
    // that received the event.
    const QPoint p = m.position().toPoint();
    return {p.x() * twips_.x, p.y() * twips_.y};
}

void CPindric::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    UserControl_Resize();
}

void CPindric::UserControl_Resize()
{
    const int32_t W = RoundEven(ScaleWidthTwips());
    const int32_t H = RoundEven(ScaleHeightTwips());
    CViewportCtrl& vp = vpViewer();

    int32_t areaWidth = W;
    int32_t areaHeight = H;
    // With a restrict rectangle the view area is no larger than that rectangle at the current
    // zoom. If it comes to 4500 twips in a control 6000 wide, the area is 4500 wide; a larger one
    // is cut to the control. The last argument picks the axis, 1 for widths and 2 for heights.
    if (restrict) {
        const double z = vp.Zoom();
        areaWidth = std::min(W, ImagePixelsToTwips(restrictWidth, z, 1));
        areaHeight = std::min(H, ImagePixelsToTwips(restrictHeight, z, 2));
    }
    if (picViewArea.Width() != areaWidth)
        picViewArea.setWidth(areaWidth);
    if (picViewArea.Height() != areaHeight)
        picViewArea.setHeight(areaHeight);
    if (vpViewerPlace.Width() != areaWidth)
        vpViewerPlace.setWidth(areaWidth);
    if (vpViewerPlace.Height() != areaHeight)
        vpViewerPlace.setHeight(areaHeight);

    // Centres the area in the control: 6000 and 4500 give a left of 750. It reads the area's size
    // back, so it must follow the size changes above.
    const int32_t left = RoundEven((double(W) - picViewArea.Width()) / 2.0);
    const int32_t top = RoundEven((double(H) - picViewArea.Height()) / 2.0);
    if (picViewArea.Left() != left)
        picViewArea.setLeft(left);
    if (picViewArea.Top() != top)
        picViewArea.setTop(top);

    if (restrict) {
        // Keep the view inside the restrict rectangle, its far edges first, then its near ones.
        const double z = vp.Zoom();
        // Everything here is 64-bit so that adding a size to an edge cannot overflow 32 bits.
        const int64_t viewW = TwipsToImagePixels(vpViewerPlace.Width(), z, 1);
        const int64_t viewH = TwipsToImagePixels(vpViewerPlace.Height(), z, 2);
        const int64_t oldX = vp.ViewX();
        const int64_t oldY = vp.ViewY();
        int64_t x = oldX;
        int64_t y = oldY;
        const int64_t right = int64_t(restrictLeft) + restrictWidth;
        const int64_t bottom = int64_t(restrictTop) + restrictHeight;
        if (x + viewW > right)
            x = right - viewW;
        if (y + viewH > bottom)
            y = bottom - viewH;
        // The near edge is applied last, so it wins when the view is larger than the rectangle.
        // With the rectangle from 100 to 500, a view 300 wide at 250 moves to 200; a view 600 wide
        // would go to -100 and is brought back to 100.
        x = std::max<int64_t>(x, restrictLeft);
        y = std::max<int64_t>(y, restrictTop);
        x = std::clamp<int64_t>(x, INT32_MIN, INT32_MAX);
        y = std::clamp<int64_t>(y, INT32_MIN, INT32_MAX);
        if (x != oldX || y != oldY)
            vp.SetViewXY(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }

    PositionThumbnail();
    PositionMagnifier(false);

    picICM.Move(0, H - imgICM.Height(), imgICM.Width(), imgICM.Height());
    UpdateICMIndicator();

    // Comes after the picICM move and the indicator update, because it lines the other panels up
    // from picICM's position and visibility.
    PositionStatusPanels();

    // The slider reaches down to the fit zoom, and never to an empty range.
    int slider = ZoomToSlider(CalcFitZoom().toDouble());
    if (slider == sldrZoom->maximum())
        slider = sldrZoom->maximum() - 1;
    {
        // A new minimum moves no zoom; but a minimum raised for a moment (a window squeezed
        // while the frame arranges its windows) drags the handle with it, so the handle is put
        // back on the current zoom, as near as the new range allows. The zoom let's own layout
        // leaves the handle to the let: its move is the change that ends a fit.
        const QSignalBlocker quiet(sldrZoom);
        sldrZoom->setMinimum(slider);
        if (!zoomLayout_)
            sldrZoom->setValue(ZoomToSlider(zoom()));
    }

    // Fit mode follows the new size. The fit is skipped while zoomLayout_ is set, since that
    // layout belongs to a zoom change already under way, which a refit would override.
    if (fitFlag && !zoomLayout_)
        ZoomFit();
}

void CPindric::PositionStatusPanels()
{
    const double px = twips_.x;
    const int32_t H = RoundEven(ScaleHeightTwips());

    // The label keeps the size of its text.
    const QSize text = lblIQ->sizeHint();
    lblIQPlace.Move(lblIQPlace.Left(), lblIQPlace.Top(), RoundEven(text.width() * twips_.x),
                    RoundEven(text.height() * twips_.y));

    // The panels form a chain from the left, and a hidden one gives up its width. With picICM at
    // 0, 240 wide, and 15 twips per pixel, the IQ panel starts at 270, or at 15 when picICM is
    // hidden. Showing or hiding a panel therefore calls for this method again.
    double iqLeft = picICM.Left() + px;
    if (picICM.Visible())
        iqLeft += picICM.Width() + px;
    picIQ.Move(RoundEven(iqLeft), picICM.Top(), RoundEven(lblIQPlace.Width() + 2 * px), picICM.Height());

    double progressLeft = picIQ.Left() + px;
    if (picIQ.Visible())
        progressLeft += picIQ.Width() + px;
    // The progress panel stands on the bottom edge by its own height, while the IQ panel takes its
    // top and height from picICM.
    picProgress.Move(RoundEven(progressLeft), H - picProgress.Height(), picProgress.Width(), picProgress.Height());
}

void CPindric::PlacePanelsForAxes()
{
    const double px = twips_.x;
    const CViewportCtrl& vp = vpViewer();
    const bool axesMargin = vp.AxesType() == 0 && vp.AxesVisible();
    panelMargin = static_cast<int16_t>(RoundEven(px * (axesMargin ? 25 : 4)));

    picZoom.Move(panelMargin, panelMargin, picZoom.Width(), picZoom.Height());
    // Placed from picZoom's new position, so picZoom has to move first. At 15 twips per pixel with
    // a margin of 60, it starts at 60 + 1020 + 60 = 1140.
    picFocus.Move(RoundEven(picZoom.Left() + picZoom.Width() + 4 * px), panelMargin, picFocus.Width(),
                  picFocus.Height());

    PositionLabel(false);
    PositionThumbnail();

    // The magnifier goes back to its corner when the axes would now cover it.
    const double r = magnifierRightMargin;
    const double b = magnifierBottomMargin;
    const double L = picMagnifier.Left();
    // A distance of zero or less does not count as near. At 15 twips per pixel the 25-pixel limit
    // is 375, so 300 is within it while 0 and 400 are not.
    auto within = [](double v, double limit) { return v > 0 && v <= limit; };
    bool reset = false;
    // Type 0 tests strips along the left, bottom and right edges, where one hit is enough. Types 1
    // and 2 test a corner block 225 by 75 pixels, bottom left or bottom right, so both distances
    // must be within it. With any other type the magnifier is left where it is.
    switch (vp.AxesType()) {
    case 0:
        reset = within(b, 25 * px) || within(L, 25 * px) || within(r, 25 * px);
        break;
    case 1:
        reset = within(L, 225 * px) && within(b, 75 * px);
        break;
    case 2:
        reset = within(b, 75 * px) && within(r, 225 * px);
        break;
    default:
        return;
    }
    PositionMagnifier(reset);
}

void CPindric::picThumbNail_Resize()
{
    if (picThumbNail.Width() < 1000)
        picThumbNail.setWidth(1000);
    if (picThumbNail.Height() < 1000)
        picThumbNail.setHeight(1000);
    // Runs after both minimums are applied, so the frame is fitted to a panel of at least 1000
    // twips a side, about 67 pixels at 15 twips per pixel.
    FitThumbnailFrame();
}

} // namespace pindral
