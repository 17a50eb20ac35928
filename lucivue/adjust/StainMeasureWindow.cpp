/*
 * Puts a small loupe over the view of the active image window, has the engine measure the stain
 * the loupe shows, and saves that stain under a name. Moves, resizes, activation and the View menu
 * all lead to SyncView, which points the loupe at the part of the image beneath it, measures and
 * places the cross hair. It relies on transform and zoom having been copied from the image view.
 * LayoutColumn computes the column's extent, which ResizeForm then fits the window to. The flags
 * sm_busy and resizing_ and the position placedAt_ keep the window's own moves and resizes from
 * being handled as the user's.
 */
#include "adjust/StainMeasureWindow.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPushButton>
#include <QResizeEvent>

#include <pugixml.hpp>

#include "adjust/QualityWindow.h"
#include "adjust/StainColours.h"
#include "client/cKov.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/Settings.h"
#include "shell/ShellUtils.h"
#include "viewport/control/CViewportCtrl.h"

namespace adjust {

namespace {

constexpr const char* kSection = "Quality";
const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?> ");
// Serves both as the initial text of the name box and as a name that saving refuses, so leaving
// the box untouched cannot create a stain.
const QString kNewStainName = QStringLiteral("New Stain Name");
constexpr int kStripeWidth = 150;
constexpr int kInitialViewTwips = 1365;

// Gives no value for an absent element, for text that is not a whole number and for numbers
// outside 16 bits: "128" gives 128, while "12.5" and "40000" give nothing. MeasureView relies on
// this to reject a reply as a whole.
std::optional<int> integerOf(const pugi::xml_node& root, const char* name)
{
    const pugi::xml_node node = root.child(name);
    if (!node)
        return std::nullopt;
    bool ok = false;
    const int value = QString::fromUtf8(node.child_value()).trimmed().toInt(&ok);
    if (!ok || value < -32768 || value > 32767)
        return std::nullopt;
    return value;
}

// The densities come with a point whatever the locale.
std::optional<double> numberOf(const pugi::xml_node& root, const char* name)
{
    const pugi::xml_node node = root.child(name);
    if (!node)
        return std::nullopt;
    bool ok = false;
    const double value = QString::fromUtf8(node.child_value()).trimmed().toDouble(&ok);
    // The text "nan" or "inf" converts successfully, so finiteness needs its own test.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Uses the fewest digits that read back as the same double, so 0.533 is shown as 0.533 and not
// with a tail of rounding digits.
QString shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The size is fixed because no layout manages the column: LayoutColumn stacks the widgets by their
// heights. The height follows the font, the width stays that of the colour stripe.
QLabel* columnLabel(QWidget* parent, const QString& name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFixedSize(kStripeWidth, label->fontMetrics().height() + 4);
    return label;
}

} // namespace

StainMeasureWindow::StainMeasureWindow(mainframe::MainFrame& frame, QualityWindow& owner)
    : ToolDialog(&owner), frame_(frame), owner_(owner)
{
    setObjectName(QStringLiteral("frmStainMeas"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing destroys the window; the owner keeps it in a QPointer, which then becomes null by
    // itself.
    setAttribute(Qt::WA_DeleteOnClose);
    // Each start of a running timer begins the 40 ms anew, so a drag is followed once it pauses:
    // moves at 0, 20 and 30 ms lead to one call at about 70 ms.
    moveTimer_.setSingleShot(true);
    moveTimer_.setInterval(40);
    connect(&moveTimer_, &QTimer::timeout, this, [this] { followMove(); });
    buildForm();

    imagewindow::ImageWindow* window = frame_.ActiveForm();
    if (!window)
        return; // without an image window the loupe stays empty
    sm_busy = true;
    // With 0 as the last height, the first ResizeForm takes the branch for a grown window and
    // derives the view's height from the window's.
    lastHeight_ = 0;
    sm_bStainAdded = false;
    setWindowTitle(tr("Stain Measurement"));
    // The options come before LayoutColumn, which stacks only the checked elements, and
    // LayoutColumn comes before the resize, which uses the column's width and bottom.
    ReadViewOptions();
    ResetMeasurement();
    LayoutColumn();
    resize(viewportMeas->width() + columnWidth_, top_ + std::max(viewportMeas->height(), columnBottom_));
    shell::FitFormToScreen(this);
    OpenImage(*window);
    CenterOverImage();
    viewportMeas->setTransform(window->control().vpViewer().Transform());
    viewportMeas->setZoom(window->control().vpViewer().Zoom());
    // CenterOverImage has already synced once, but before the image's transform and zoom were
    // taken over, so position and measurement are worked out again.
    SyncView();
    // Set last, because the resize, show, activation and close handlers test this flag before they
    // use the image or the options.
    loaded_ = true;
    hooked_ = true;
    sm_busy = false;
}

StainMeasureWindow::~StainMeasureWindow() = default;

// ---- Form ----

void StainMeasureWindow::buildForm()
{
    menuBar = new QMenuBar(this);
    // The bar must lie inside the window even on platforms with a global menu bar: its height
    // becomes top_, the offset of everything below it.
    menuBar->setNativeMenuBar(false);
    mnuStainView = menuBar->addMenu(tr("View"));
    mnuStainView->setObjectName(QStringLiteral("mnuStainView"));
    const auto item = [this](const char* name, const char* text) {
        QAction* action = mnuStainView->addAction(tr(text));
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
        // The signal triggered comes from the user's choice and not from setChecked, so
        // ReadViewOptions can restore the checks without starting a layout.
        connect(action, &QAction::triggered, this, [this] { viewItemChosen(); });
        return action;
    };
    mnuViewColorBar = item("mnuViewColorBar", "Color Bar");
    mnuViewClosest = item("mnuViewClosest", "Closest Match");
    mnuViewVector = item("mnuViewVector", "Color Vector RGB");
    mnuViewVectorOD = item("mnuViewVectorOD", "Color Vector OD");
    mnuViewCenterRGB = item("mnuViewCenterRGB", "Center RGB");
    mnuViewStainSave = item("mnuViewStainSave", "Save Stain");
    top_ = menuBar->sizeHint().height();

    // The size is kept in twips so that it scales with the screen: at 15 twips per pixel, 1365
    // twips give 91 pixels.
    const int initial = int(std::lround(kInitialViewTwips / vb::TwipsPerPixelX(frame_.screen())));
    viewportMeas = new CViewportCtrl(this);
    viewportMeas->setObjectName(QStringLiteral("viewportMeas"));
    viewportMeas->setGeometry(0, top_, initial, initial);
    const auto line = [this](const char* name) {
        auto* l = new QFrame(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setStyleSheet(QStringLiteral("background-color: red;"));
        l->hide();
        return l;
    };
    lineCrossHoriz = line("lineCrossHoriz");
    lineCrossVert = line("lineCrossVert");

    picContStripe = new QWidget(this);
    picContStripe->setObjectName(QStringLiteral("picContStripe"));
    picContStripe->setFixedSize(kStripeWidth, 20);
    auto* stripe = new QHBoxLayout(picContStripe);
    stripe->setContentsMargins(1, 2, 1, 2);
    stripe->setSpacing(2);
    for (size_t i = 0; i < picColorBar.size(); ++i) {
        picColorBar[i] = new QLabel(picContStripe);
        picColorBar[i]->setObjectName(QStringLiteral("picColorBar_%1").arg(i));
        stripe->addWidget(picColorBar[i]);
    }
    lblClosestName = columnLabel(this, QStringLiteral("lblClosestName"), QStringLiteral("Closest=  a stain name"));
    lblStainVector = columnLabel(this, QStringLiteral("lblStainVector"), QStringLiteral(" Vector RGB =  128   128   128"));
    lblStainVectorOD = columnLabel(this, QStringLiteral("lblStainVectorOD"), QStringLiteral("Vector OD = 0.533  0.533  0.533"));
    lblCenterRGB = columnLabel(this, QStringLiteral("lblCenterRGB"), QStringLiteral(" Center RGB = 128 128 128"));
    lblCenterRGB->hide();

    picContSave = new QWidget(this);
    picContSave->setObjectName(QStringLiteral("picContSave"));
    auto* save = new QHBoxLayout(picContSave);
    save->setContentsMargins(0, 0, 0, 0);
    save->setSpacing(2);
    TextSaveStainName = new QLineEdit(kNewStainName, picContSave);
    TextSaveStainName->setObjectName(QStringLiteral("TextSaveStainName"));
    cmdSaveStain = new QPushButton(tr("Save"), picContSave);
    cmdSaveStain->setObjectName(QStringLiteral("cmdSaveStain"));
    cmdSaveStain->setAutoDefault(false);
    cmdSaveStain->setFixedWidth(44);
    save->addWidget(TextSaveStainName);
    save->addWidget(cmdSaveStain);
    picContSave->setFixedWidth(kStripeWidth);
    picContSave->setFixedHeight(cmdSaveStain->sizeHint().height());
    connect(cmdSaveStain, &QPushButton::clicked, this, [this] { cmdSaveStain_Click(); });
    // Lets the user drag the window to nearly nothing; the real lower limits are applied
    // afterwards by ResizeForm.
    setMinimumSize(1, 1);
}

void StainMeasureWindow::ReadViewOptions()
{
    const shell::Settings& settings = frame_.settings();
    const struct {
        QAction* item;
        const char* key;
        bool fallback;
    } options[] = {{mnuViewColorBar, "MeasureViewColorBar", true},   {mnuViewClosest, "MeasureViewClosest", true},
                   {mnuViewVector, "MeasureViewVector", false},     {mnuViewVectorOD, "MeasureViewVectorOD", false},
                   {mnuViewCenterRGB, "MeasureViewCenterRGB", false}, {mnuViewStainSave, "MeasureViewStainSave", true}};
    for (const auto& option : options) {
        // The fallback is used twice: as the default text handed to the settings, and directly
        // when the read itself fails.
        const com::Result<bool> value =
            settings.ReadBoolean(QString::fromLatin1(kSection), QString::fromLatin1(option.key),
                                 option.fallback ? QStringLiteral("True") : QStringLiteral("False"));
        option.item->setChecked(value.failed() ? option.fallback : value.value);
    }
}

// The keys must stay the same as those in ReadViewOptions, or a choice would not survive to the
// next opening.
void StainMeasureWindow::WriteViewOptions()
{
    shell::Settings& settings = frame_.settings();
    const QString section = QString::fromLatin1(kSection);
    settings.WriteBoolean(section, QStringLiteral("MeasureViewColorBar"), mnuViewColorBar->isChecked());
    settings.WriteBoolean(section, QStringLiteral("MeasureViewClosest"), mnuViewClosest->isChecked());
    settings.WriteBoolean(section, QStringLiteral("MeasureViewVector"), mnuViewVector->isChecked());
    settings.WriteBoolean(section, QStringLiteral("MeasureViewVectorOD"), mnuViewVectorOD->isChecked());
    settings.WriteBoolean(section, QStringLiteral("MeasureViewCenterRGB"), mnuViewCenterRGB->isChecked());
    settings.WriteBoolean(section, QStringLiteral("MeasureViewStainSave"), mnuViewStainSave->isChecked());
}

// A mid-grey stain stands in the fields until a measurement succeeds, so the colour bar has
// something to show from the start.
void StainMeasureWindow::ResetMeasurement()
{
    stain_ = {128, 128, 128};
    od_ = {0.577, 0.577, 0.577};
    showColourBar();
}

// Works on a clamped copy: the measured numbers may span 16 bits, so 300 becomes 255 and -5
// becomes 0, and ColorStripe may change zeros to 1 in its argument, which must not reach stain_.
// For 128, 128, 128 the swatches are greys of 16, 64, 128, 180 and 214.
void StainMeasureWindow::showColourBar()
{
    std::array<uint8_t, 3> rgb{};
    for (size_t c = 0; c < 3; ++c)
        rgb[c] = uint8_t(std::clamp(stain_[c], 0, 255));
    const std::array<QColor, 5> colours = ColorStripe(rgb);
    for (size_t i = 0; i < picColorBar.size(); ++i)
        picColorBar[i]->setStyleSheet(QStringLiteral("background-color: %1;").arg(colours[i].name()));
}

// ---- Following the image ----

void StainMeasureWindow::OpenImage(imagewindow::ImageWindow& window)
{
    // Remembered so that Activate can tell whether the active window shows another image by then.
    imagePath_ = window.Tag;
    // The loupe opens the image with the same user and password as the image window, and they must
    // be set before Open.
    viewportMeas->setUserid(window.control().Userid());
    viewportMeas->setPassword(window.control().Password());
    viewportMeas->Open(imagePath_);
}

// The screen rectangle of the image window's view: the loupe's offsets from it are exact
// whatever panels and borders the image window has around its view.
QRect StainMeasureWindow::imageRect() const
{
    imagewindow::ImageWindow* window = frame_.ActiveForm();
    if (!window)
        return {};
    const CViewportCtrl& view = window->control().vpViewer();
    return {view.mapToGlobal(QPoint(0, 0)), view.size()};
}

void StainMeasureWindow::CenterOverImage()
{
    const QRect image = imageRect();
    if (image.isEmpty())
        return;
    const QRect form = frameGeometry();
    // Stored before the move, since the move event may arrive during the call or later and is
    // recognised by this position. An image view at 100 with width 800 and a form 240 wide give a
    // left edge of 100 + 400 - 120 = 380.
    placedAt_ = QPoint(image.left() + image.width() / 2 - form.width() / 2, image.top() + image.height() / 2 - form.height() / 2);
    move(placedAt_);
    SyncView();
}

// Pushes the window back inside the image view, keeping a gap at the bottom, and then syncs even
// if nothing had to be corrected, because the user's move has already changed what lies beneath.
void StainMeasureWindow::RestrictFormToImage()
{
    const QRect image = imageRect();
    // Without an image window there is nothing to stay over.
    if (image.isEmpty())
        return;
    const QRect form = frameGeometry();
    const int gap = int(std::lround(kBottomGapTwips / vb::TwipsPerPixelY(frame_.screen())));
    int left = form.left();
    int top = form.top();
    if (left < image.left())
        left = image.left();
    if (top < image.top())
        top = image.top();
    // The right and bottom edges are tested last and therefore win when the window is larger than
    // the view: with a view from 100 to 300 and a form 260 wide, the left edge first becomes 100
    // and then 40.
    if (left + form.width() > image.left() + image.width())
        left = image.left() + image.width() - form.width();
    if (top + form.height() + gap > image.top() + image.height())
        top = image.top() + image.height() - form.height() - gap;
    placedAt_ = QPoint(left, top);
    if (placedAt_ != form.topLeft())
        move(placedAt_);
    SyncView();
}

void StainMeasureWindow::SyncView()
{
    const QPoint at = frameGeometry().topLeft();
    if (at.x() == 0 || at.y() == 0)
        return;
    imagewindow::ImageWindow* window = frame_.ActiveForm();
    if (!window)
        return;
    CViewportCtrl& image = window->control().vpViewer();
    lineCrossHoriz->hide();
    lineCrossVert->hide();
    const double zoom = viewportMeas->Zoom();
    // Written as a negation so that a NaN zoom is refused along with zero and negative ones; the
    // division below needs a positive value.
    if (!(zoom > 0))
        return;
    // The image view's origin in its own pixels plus the loupe's offset from it, at the zoom
    // both share.
    const QPoint offset = viewportMeas->mapToGlobal(QPoint(0, 0)) - image.mapToGlobal(QPoint(0, 0));
    const double x = (double(image.mainClient().GetViewX()) + offset.x()) / zoom;
    const double y = (double(image.mainClient().GetViewY()) + offset.y()) / zoom;
    // Dividing by the zoom gives coordinates independent of it: a view origin of 1000, an offset
    // of 200 and a zoom of 0.5 give 2400. The loupe is placed before MeasureView, so the
    // measurement belongs to the new position.
    viewportMeas->SetViewXY(int32_t(std::lround(x)), int32_t(std::lround(y)));
    MeasureView();
    PlaceCrossHair();
}

// Takes over a reply completely or not at all, so the stain, its densities, the centre colour and
// the labels stay from one and the same measurement.
void StainMeasureWindow::MeasureView()
{
    if (viewportMeas->ViewHeight() < 1 || viewportMeas->ViewWidth() < 1)
        return;
    const QByteArray reply = viewportMeas->DoIQCmd(QStringLiteral("MeasureStain"), QString()).toUtf8();
    pugi::xml_document document;
    // The engine answers "FAIL" when it cannot measure: the column keeps its values.
    if (reply.isEmpty() || !document.load_buffer(reply.constData(), size_t(reply.size())) || !document.document_element())
        return;
    const pugi::xml_node root = document.document_element();
    const std::optional<int> r = integerOf(root, "R"), g = integerOf(root, "G"), b = integerOf(root, "B");
    const std::optional<double> odr = numberOf(root, "ODr"), odg = numberOf(root, "ODg"), odb = numberOf(root, "ODb");
    const std::optional<int> cr = integerOf(root, "cR"), cg = integerOf(root, "cG"), cb = integerOf(root, "cB");
    const pugi::xml_node match = root.child("MatchName");
    // One absent or unreadable field is enough to drop the whole reply; the beep tells this case
    // apart from a plain failure, which stays silent.
    if (!r || !g || !b || !odr || !odg || !odb || !cr || !cg || !cb || !match) {
        QApplication::beep();
        return;
    }
    stain_ = {*r, *g, *b};
    od_ = {*odr, *odg, *odb};
    centre_ = {*cr, *cg, *cb};
    lblStainVector->setText(QStringLiteral(" Vector RGB=  %1,  %2,  %3").arg(*r).arg(*g).arg(*b));
    lblStainVectorOD->setText(QStringLiteral(" Vector OD=  ") + shortest(*odr) + QStringLiteral(", ") + shortest(*odg) +
                              QStringLiteral(", ") + shortest(*odb));
    lblClosestName->setText(QStringLiteral(" Closest = ") + QString::fromUtf8(match.child_value()));
    lblCenterRGB->setText(QStringLiteral(" Center RGB = %1,  %2,  %3").arg(*cr).arg(*cg).arg(*cb));
    showColourBar();
}

// The lines are siblings of the view, not its children, so their geometry includes the view's own
// position: a view at top 22 with height 91 gets its horizontal line at 22 + 45 = 67.
void StainMeasureWindow::PlaceCrossHair()
{
    const QRect view = viewportMeas->geometry();
    lineCrossHoriz->setGeometry(view.left(), view.top() + view.height() / 2, view.width(), 1);
    lineCrossVert->setGeometry(view.left() + view.width() / 2, view.top(), 1, view.height());
    const bool shown = mnuViewCenterRGB->isChecked();
    lineCrossHoriz->setVisible(shown);
    lineCrossVert->setVisible(shown);
    if (shown) {
        // Without raising them, the view could cover its sibling lines.
        lineCrossHoriz->raise();
        lineCrossVert->raise();
    }
}

// ---- Column and size ----

void StainMeasureWindow::LayoutColumn()
{
    const std::pair<QAction*, QWidget*> elements[] = {{mnuViewColorBar, picContStripe}, {mnuViewClosest, lblClosestName},
                                                      {mnuViewVector, lblStainVector},  {mnuViewVectorOD, lblStainVectorOD},
                                                      {mnuViewCenterRGB, lblCenterRGB}, {mnuViewStainSave, picContSave}};
    for (const auto& element : elements)
        element.second->hide();
    const int x = viewportMeas->x() + viewportMeas->width() + 1;
    int y = 0;
    columnWidth_ = picContStripe->width() + 1;
    for (const auto& [item, widget] : elements) {
        if (!item->isChecked())
            continue;
        widget->move(x, top_ + y);
        widget->show();
        y += widget->height();
    }
    // Counted from below the menu bar and 0 when nothing is checked; a stripe of 20 and two labels
    // of 19 give 58.
    columnBottom_ = y;
}

// The view follows the window's size within its limits; the window then fits around the view
// and the column.
void StainMeasureWindow::ResizeForm()
{
    // The resize at the end can call resizeEvent, which would enter this method again without this
    // flag.
    resizing_ = true;
    int innerWidth = width();
    int innerHeight = height() - top_;
    int viewWidth = viewportMeas->width();
    int viewHeight = viewportMeas->height();
    if (innerWidth < columnWidth_ + kMinViewPixels)
        innerWidth = columnWidth_ + kMinViewPixels;
    // The column keeps its width and the view takes the rest: a window 400 wide beside a column of
    // 151 leaves 249 for the view, if that lies within the limits. At the upper limit the window
    // shrinks back around the view.
    if (viewWidth + columnWidth_ != innerWidth) {
        const int w = innerWidth - columnWidth_;
        if (w < kMinViewPixels) {
            viewWidth = kMinViewPixels;
        } else if (w < kMaxViewPixels) {
            viewWidth = w;
        } else {
            viewWidth = kMaxViewPixels;
            innerWidth = kMaxViewPixels + columnWidth_;
        }
        viewportMeas->resize(viewWidth, viewHeight);
        LayoutColumn();
    }
    const int h = innerHeight;
    // The window is never lower than the column, nor than the view's minimum (an empty column
    // lets it be as low as that).
    const int floor = std::max(columnBottom_, kMinViewPixels);
    // The height before this change tells shrinking from growing. A shrinking window is held at
    // the lower limits, a growing one at the view's maximum or the column's bottom, whichever is
    // greater.
    if (height() < lastHeight_) {
        if (h < kMinViewPixels) {
            viewHeight = kMinViewPixels;
            innerHeight = floor;
        } else {
            viewHeight = h;
            innerHeight = std::max(h, columnBottom_);
        }
    } else if (height() > lastHeight_) {
        if (h < kMaxViewPixels) {
            viewHeight = h;
            innerHeight = std::max(h, columnBottom_);
        } else {
            viewHeight = kMaxViewPixels;
            innerHeight = std::max(kMaxViewPixels, columnBottom_);
        }
    } else if (h < columnBottom_ && viewHeight < columnBottom_) {
        // The height is unchanged here, as after a menu choice that lengthened the column: with
        // window and view at 91 and the column at 103, the window grows to 103 and the view keeps
        // its height.
        innerHeight = columnBottom_;
    }
    viewportMeas->resize(viewWidth, viewHeight);
    menuBar->setGeometry(0, 0, innerWidth, top_);
    if (innerWidth != width() || innerHeight + top_ != height())
        resize(innerWidth, innerHeight + top_);
    // A changed view size moves its centre, so the loupe is measured and the cross hair placed
    // again.
    SyncView();
    // Read after the window's own resize, so the next call compares with the settled height and
    // not with the one the user dragged to.
    lastHeight_ = height();
    resizing_ = false;
}

void StainMeasureWindow::viewItemChosen()
{
    // The column is laid out first because ResizeForm takes its bottom from there; the busy flag
    // keeps the resulting resize from being followed as a move.
    LayoutColumn();
    sm_busy = true;
    ResizeForm();
    sm_busy = false;
}

// ---- Saving a stain ----

void StainMeasureWindow::resetSaveName()
{
    TextSaveStainName->setText(kNewStainName);
}

// Tests the limit and the name before anything is sent, so a refusal or a "No" leaves the engines
// unchanged.
void StainMeasureWindow::cmdSaveStain_Click()
{
    ui::DialogService& dialogs = frame_.dialogs();
    const std::vector<QualityWindow::Stain>& stains = owner_.stains();
    if (int(stains.size()) >= kMaxStains) {
        dialogs.message(QStringLiteral("I'm sorry but the limit to the number\r\nof stains has been reached."),
                        ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
        return;
    }
    QString text = TextSaveStainName->text();
    // The cleaned text goes back into the box, but the name used is also trimmed: "  My&Stain " is
    // shown as "  MyStain " and saved as "MyStain".
    text.remove(QLatin1Char('&'));
    TextSaveStainName->setText(text);
    const QString name = text.trimmed();
    if (name.isEmpty() || name.compare(kNewStainName, Qt::CaseInsensitive) == 0) {
        dialogs.message(QStringLiteral("Please enter a name for the stain."), ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
        resetSaveName();
        return;
    }
    // The engine knows an empty stain slot by this name, so a stain called that could not be told
    // from no stain.
    if (name.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
        dialogs.message(QStringLiteral("The name 'Null' is reserved.\r\nPlease choose another name."), ui::MsgButtons::Ok,
                        ui::MsgIcon::Exclamation);
        resetSaveName();
        return;
    }
    // Names that differ only in case count as the same stain. After a "Yes" the search goes on, so
    // a second matching entry would be asked about as well.
    for (const QualityWindow::Stain& stain : stains) {
        if (stain.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (dialogs.message(QStringLiteral("The stain named ") + name +
                                QStringLiteral(" already exists.\r\nDo you want to overwrite it?"),
                            ui::MsgButtons::YesNo, ui::MsgIcon::Question) == ui::MsgResult::No) {
            resetSaveName();
            return;
        }
    }
    // The name enters the body escaped: the engine reads it as XML.
    const QString body = kDeclaration + QStringLiteral("<AddStainXML> <StainName>") + shell::XmlEscape(name) +
                         QStringLiteral("</StainName><R>%1</R><G>%2</G><B>%3</B></AddStainXML>")
                             .arg(stain_[0])
                             .arg(stain_[1])
                             .arg(stain_[2]);
    // In the body, the arg calls apply only to the last literal, so a name containing "%1" is not
    // filled in by mistake. The loupe's engine gets the stain first, and a reply of "fail" in any
    // case ends the save before the image windows are told.
    const QString reply = viewportMeas->DoIQCmd(QStringLiteral("AddStainXML"), body);
    if (reply.compare(QLatin1String("fail"), Qt::CaseInsensitive) == 0) {
        dialogs.message(QStringLiteral("Add stain failure"), ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
        resetSaveName();
        return;
    }
    for (imagewindow::ImageWindow* window : frame_.loadedImageWindows()) {
        // A fresh copy for each window, so that nothing a call does to its argument reaches the
        // next one.
        QString input = body;
        window->control().DoIQCmd(QStringLiteral("AddStainXML"), input);
    }
    sm_bStainAdded = true;
    // The engines were given the colour, the owner gets the densities; both were set together by
    // the last accepted measurement.
    owner_.StainAdded(name, od_);
    dialogs.message(QStringLiteral("Stain Named '") + name + QStringLiteral("' Saved"));
    resetSaveName();
}

// ---- Life of the window ----

void StainMeasureWindow::followMove()
{
    // Tested again although moveEvent did so before starting the timer: the window may have become
    // inactive in the meantime.
    if (sm_busy || !hooked_)
        return;
    sm_busy = true;
    RestrictFormToImage();
    sm_busy = false;
}

// Brings the loupe in line with the image window after the user may have switched image, zoom or
// transform elsewhere, and ends the pause in following moves that deactivation began.
void StainMeasureWindow::Activate()
{
    imagewindow::ImageWindow* window = frame_.ActiveForm();
    if (!loaded_ || !window)
        return;
    sm_busy = true;
    if (window->Tag != imagePath_) {
        viewportMeas->Close();
        OpenImage(*window);
        CenterOverImage();
    }
    viewportMeas->setTransform(window->control().vpViewer().Transform());
    viewportMeas->setZoom(window->control().vpViewer().Zoom());
    SyncView();
    sm_busy = false;
}

bool StainMeasureWindow::event(QEvent* event)
{
    // The deactivation branch tests loaded_ because Activate returns early without it and would
    // not clear the flag again.
    if (event->type() == QEvent::WindowActivate)
        Activate();
    else if (event->type() == QEvent::WindowDeactivate && loaded_)
        sm_busy = true; // moves of the inactive window are not followed
    return ToolDialog::event(event);
}

void StainMeasureWindow::moveEvent(QMoveEvent* event)
{
    ToolDialog::moveEvent(event);
    // The window's own placing is not a move to follow, whenever its event arrives.
    if (sm_busy || !hooked_ || frameGeometry().topLeft() == placedAt_)
        return;
    moveTimer_.start();
}

void StainMeasureWindow::resizeEvent(QResizeEvent* event)
{
    ToolDialog::resizeEvent(event);
    // No layout manages the menu bar, so its width has to follow the window here, even when the
    // rest of the handling is skipped.
    menuBar->setGeometry(0, 0, width(), top_);
    if (resizing_ || !loaded_ || !shownOnce_)
        return;
    // The earlier state is restored instead of cleared: the flag may already be set because the
    // window is inactive or placing itself, and clearing it would resume the following of moves
    // too soon.
    const bool busy = sm_busy;
    sm_busy = true;
    ResizeForm();
    sm_busy = busy;
}

void StainMeasureWindow::showEvent(QShowEvent* event)
{
    ToolDialog::showEvent(event);
    if (shownOnce_ || !loaded_)
        return;
    // The view has its size only now that it is shown: it is measured for the first time.
    shownOnce_ = true;
    const bool busy = sm_busy;
    sm_busy = true;
    ResizeForm();
    sm_busy = busy;
}

void StainMeasureWindow::closeEvent(QCloseEvent* event)
{
    // Following is switched off and the timer stopped before the loupe closes its image, so no
    // pending move can sync a closed view.
    sm_busy = true;
    hooked_ = false;
    moveTimer_.stop();
    // A window that opened without an image never read the options; writing its unchecked items
    // would overwrite the user's stored choices.
    if (loaded_)
        WriteViewOptions();
    viewportMeas->Close();
    imagePath_.clear();
    ToolDialog::closeEvent(event);
}

} // namespace adjust
