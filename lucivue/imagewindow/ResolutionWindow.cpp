/*
 * Lets the user set the microns per pixel and the magnification of one image control, and writes
 * each accepted value to that control at once. A text box is checked when the focus leaves it, or
 * by OK if an edit is still pending; its check stores the value and calls RefreshResolution, which
 * derives a missing value, refills the boxes and clears the pending flags. A refused box gets the
 * focus back, and eventFilter swallows the mouse click that took it away. The values read at
 * opening serve Cancel and also the scaling of the magnification by ruler.
 */
#include "imagewindow/ResolutionWindow.h"

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <limits>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/VbConvert.h"
#include "shell/LocaleNumbers.h"
#include "shell/ShellUtils.h"
#include "shell/TwipsPlacer.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace imagewindow {

namespace {

constexpr int16_t kRulerType = 4; // rtRuler
constexpr double kTwips = 15.0;   // the layout was drawn at 15 twips per pixel

// A whole number, halves to the even neighbour, limited to what a 16-bit value holds.
int16_t wholeInt16(double value)
{
    const double r = std::nearbyint(value);
    // The negated comparison sends NaN into this branch too. Both limits are tested before the
    // cast because converting an out-of-range double to int16_t is undefined. Thus 2.5 gives 2,
    // 3.5 gives 4 and 99999 gives 32767.
    if (!(r >= std::numeric_limits<int16_t>::min()))
        return std::numeric_limits<int16_t>::min();
    if (r > std::numeric_limits<int16_t>::max())
        return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(r);
}

QString formatted(double value, const char* pattern)
{
    return vb::FormatNumber(value, QString::fromLatin1(pattern));
}

} // namespace

ResolutionWindow::ResolutionWindow(mainframe::MainFrame& frame, pindral::CPindric& nav)
    : QDialog(&frame), frame_(frame), mNav(nav)
{
    buildControls();

    // Read before RefreshResolution, which may derive a missing value and write it to the control;
    // Cancel can then restore the values as they were, a 0 included.
    mOriginalMPP = mNav.MicronsPerPixel();
    mOriginalAppMag = mNav.ImageAppMag();

    optRuler->setEnabled(false);
    bool ruler = false;
    if (com::Ptr<::annotations::CAnnotations> anns = mNav.annotations()) {
        if (com::Ptr<::annotations::CAnnotation> layer = anns->SelectedAnnotation()) {
            com::Ptr<::annotations::CRegions> regions = layer->Regions();
            com::Ptr<::annotations::CRegion> region = regions ? regions->SelectedRegion() : nullptr;
            if (region && region->Type() == kRulerType) {
                mRulerLength = region->Length();
                optRuler->setEnabled(true);
                optRuler->setChecked(true);
                ruler = true;
                // Positions count from 1, so Item(Count()) is the last region. Deletion is
                // preselected only when the ruler is the last region of its layer.
                const auto last = regions->Item(regions->Count());
                chkDeleteRuler->setChecked(last.succeeded() && last.value.get() == region.get());
            }
        }
    }
    showRulerControls(ruler);
    if (!ruler)
        optManual->setChecked(true);

    // Comes after the ruler length and the option are set, because it computes the ruler text from
    // the one and enables the boxes by the other.
    RefreshResolution();
    move(frame_.x() + 15, frame_.y() + 255);
    shell::FitFormToScreen(this);
}

void ResolutionWindow::buildControls()
{
    const shell::TwipsPlacer t(&frame_);
    shell::SetUpFixedDialog(*this, "frmResolution", tr("Image Resolution"), t, 407 * kTwips, 317 * kTwips);
    // The rows of the design, laid out so that every caption shows whole in the font the dialog
    // gets here: the dialog takes the size its rows need.
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(t.px(17 * kTwips), t.py(22 * kTwips), t.px(15 * kTwips), t.py(12 * kTwips));

    auto label = [](const QString& text, bool right) {
        auto* l = new QLabel(text);
        if (right)
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    auto box = [&](const char* name) {
        auto* b = new QLineEdit(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedWidth(t.px(42 * kTwips));
        // Lets eventFilter see the focus leave the box, which is what starts its check.
        b->installEventFilter(this);
        return b;
    };

    auto* values = new QGridLayout;
    txtMPP = box("txtMPP");
    txtAppMag = box("txtAppMag");
    values->addWidget(label(tr("Current Image Resolution:"), true), 0, 0);
    values->addWidget(txtMPP, 0, 1);
    values->addWidget(label(tr("Microns per Pixel"), false), 0, 2);
    values->addWidget(label(tr("Apparent Magnification:"), true), 1, 0);
    values->addWidget(txtAppMag, 1, 1);
    values->addWidget(label(tr("(Equivalent Objective)"), false), 1, 2);
    values->setColumnStretch(2, 1);
    layout->addLayout(values);
    layout->addSpacing(t.py(12 * kTwips));

    auto* frameBox = new QGroupBox(tr("Set Image Resolution"), this);
    auto* options = new QVBoxLayout(frameBox);
    optImageFile = new QRadioButton(tr("Use Resolution Specified in Image File"), frameBox);
    optImageFile->setObjectName(QStringLiteral("optImageFile"));
    optManual = new QRadioButton(tr("Manually Enter Image Resolution (or Magnification)"), frameBox);
    optManual->setObjectName(QStringLiteral("optManual"));
    options->addWidget(optImageFile);
    options->addWidget(optManual);
    auto* rulerOption = new QHBoxLayout;
    optRuler = new QRadioButton(frameBox);
    optRuler->setObjectName(QStringLiteral("optRuler"));
    rulerOption->addWidget(optRuler);
    rulerOption->addWidget(label(tr("Compute from Currently Selected Annotation Ruler"), false), 1);
    options->addLayout(rulerOption);
    auto* rulerLine = new QHBoxLayout;
    rulerLine->addSpacing(t.px(30 * kTwips));
    lblRuler1 = label(tr("Selected Ruler is:"), true);
    lblRuler1->setObjectName(QStringLiteral("lblRuler1"));
    txtRuler = box("txtRuler");
    lblRuler2 = label(tr("Microns in Length"), false);
    lblRuler2->setObjectName(QStringLiteral("lblRuler2"));
    rulerLine->addWidget(lblRuler1);
    rulerLine->addWidget(txtRuler);
    rulerLine->addWidget(lblRuler2, 1);
    options->addLayout(rulerLine);
    // At the place of the ruler line while there is no ruler.
    lblRuler3 = label(tr("(To use this option; draw a Ruler on image, then reopen this dialog)"), false);
    lblRuler3->setObjectName(QStringLiteral("lblRuler3"));
    options->addWidget(lblRuler3);
    chkDeleteRuler = new QCheckBox(tr("Delete Ruler after Resolution computed"), frameBox);
    chkDeleteRuler->setObjectName(QStringLiteral("chkDeleteRuler"));
    auto* deleteLine = new QHBoxLayout;
    deleteLine->addSpacing(t.px(41 * kTwips));
    deleteLine->addWidget(chkDeleteRuler, 1);
    options->addLayout(deleteLine);
    layout->addWidget(frameBox);
    layout->addSpacing(t.py(20 * kTwips));

    auto* buttons = new QHBoxLayout;
    cmdSetResolution = new QPushButton(tr("OK"), this);
    cmdSetResolution->setObjectName(QStringLiteral("cmdSetResolution"));
    cmdSetResolution->setDefault(true);
    cmdCancel = new QPushButton(tr("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Without this, Cancel would become the default button on gaining the focus, and Enter would
    // press it instead of OK.
    cmdCancel->setAutoDefault(false);
    for (QPushButton* b : {cmdSetResolution, cmdCancel})
        b->setMinimumSize(t.px(88 * kTwips), t.py(26 * kTwips));
    buttons->addSpacing(t.px(29 * kTwips));
    buttons->addWidget(cmdSetResolution);
    buttons->addStretch(1);
    buttons->addWidget(cmdCancel);
    buttons->addSpacing(t.px(17 * kTwips));
    layout->addLayout(buttons);

    // Clicks through `clicked` only: a selection made by the window itself runs no command.
    connect(optImageFile, &QRadioButton::clicked, this, [this] { optImageFile_Click(); });
    connect(optManual, &QRadioButton::clicked, this, [this] { optManual_Click(); });
    connect(optRuler, &QRadioButton::clicked, this, [this] { optRuler_Click(); });
    // textChanged also fires for setText and clear, so refreshing_ keeps the window's own filling
    // from counting as an edit that OK must check.
    connect(txtMPP, &QLineEdit::textChanged, this, [this] {
        if (!refreshing_)
            mMPPChanged = true;
    });
    connect(txtAppMag, &QLineEdit::textChanged, this, [this] {
        if (!refreshing_)
            mAppMagChanged = true;
    });
    connect(txtRuler, &QLineEdit::textChanged, this, [this] {
        if (!refreshing_)
            mRulerChanged = true;
    });
    // The controls whose click a refused box stops.
    for (QWidget* control : std::initializer_list<QWidget*>{optImageFile, optManual, optRuler, chkDeleteRuler,
                                                            cmdSetResolution})
        control->installEventFilter(this);
    connect(cmdSetResolution, &QPushButton::clicked, this, [this] { cmdSetResolution_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void ResolutionWindow::showRulerControls(bool ruler)
{
    lblRuler1->setVisible(ruler);
    txtRuler->setVisible(ruler);
    lblRuler2->setVisible(ruler);
    chkDeleteRuler->setVisible(ruler);
    lblRuler3->setVisible(!ruler);
}

std::optional<double> ResolutionWindow::ParseNumber(const QString& text)
{
    if (!shell::IsLocaleNumber(text))
        return std::nullopt;
    QString english = text;
    shell::LocaleToInvariant(english);
    // Grouping marks must go before the parse: an invariant 1,234.5 becomes 1234.5.
    english.remove(QLatin1Char(',')).remove(QLatin1Char(' '));
    bool ok = false;
    const double value = QLocale::c().toDouble(english.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void ResolutionWindow::RefreshResolution()
{
    const double mpp = mNav.MicronsPerPixel();
    const int16_t mag = mNav.ImageAppMag();
    // Fills in whichever value is missing, on the rule that their product is 10: a magnification
    // of 40 gives 10 / 40 = 0.25, a resolution of 0.3 gives 33, and one of 50 gives 0.2, raised to
    // 1. With both at 0, or both set, neither is touched.
    if (mpp == 0.0 && mag > 0)
        mNav.setMicronsPerPixel(10.0 / mag);
    else if (mpp > 0.0 && mag == 0)
        mNav.setImageAppMag(wholeInt16(std::max(1.0, 10.0 / mpp)));

    refreshing_ = true;
    // Read again because the step above may have changed it. The ruler text is resolution times
    // length, so 0.25 with a length of 400 shows 100.0.
    const double shownMpp = mNav.MicronsPerPixel();
    if (shownMpp > 0.0) {
        txtMPP->setText(formatted(shownMpp, "#0.000"));
        txtRuler->setText(formatted(shownMpp * mRulerLength, "#0.0"));
    } else {
        txtMPP->clear();
        txtRuler->clear();
    }
    const int16_t shownMag = mNav.ImageAppMag();
    if (shownMag > 0)
        txtAppMag->setText(QString::number(shownMag));
    else
        txtAppMag->clear();
    refreshing_ = false;

    // Only the boxes of the chosen option take input; with the image file option all three are
    // disabled.
    const bool manual = optManual->isChecked();
    const bool ruler = optRuler->isChecked();
    txtMPP->setEnabled(manual);
    txtAppMag->setEnabled(manual);
    txtRuler->setEnabled(ruler);
    chkDeleteRuler->setEnabled(ruler);

    // The boxes now show what the control holds, so no edit is pending. An unchecked edit in
    // another box is dropped as well, since its text has just been replaced.
    mMPPChanged = false;
    mAppMagChanged = false;
    mRulerChanged = false;
    UpdateAnnotationWindow();
}

void ResolutionWindow::UpdateAnnotationWindow()
{
    frame_.neighbours.annotations->UpdateAnnotationWindow();
}

void ResolutionWindow::optImageFile_Click()
{
    mNav.setMicronsPerPixel(0.0);
    mNav.setImageAppMag(0);
    RefreshResolution();
}

void ResolutionWindow::optManual_Click()
{
    RefreshResolution();
    if (isVisible())
        txtMPP->setFocus();
}

void ResolutionWindow::optRuler_Click()
{
    RefreshResolution();
    if (isVisible())
        txtRuler->setFocus();
}

void ResolutionWindow::rejectBox(QLineEdit* box)
{
    QApplication::beep();
    if (isVisible())
        box->setFocus();
}

bool ResolutionWindow::txtMPP_Validate()
{
    mMPPChanged = false;
    // An empty box is accepted and stores 0. If the control then reports 0 while a magnification
    // is set, the refresh derives a new value: 20 brings back 0.5.
    if (txtMPP->text().isEmpty()) {
        mNav.setMicronsPerPixel(0.0);
        RefreshResolution();
        return true;
    }
    const std::optional<double> value = ParseNumber(txtMPP->text());
    if (!value) {
        mMPPChanged = true; // still to be checked by OK
        rejectBox(txtMPP);
        return false;
    }
    if (*value == mNav.MicronsPerPixel())
        return true;
    // Zero and negative entries become 0.001 and 5000 becomes 1000, so a typed value is stored as
    // a positive number that can be divided by.
    mNav.setMicronsPerPixel(std::clamp(*value, 0.001, 1000.0));
    RefreshResolution();
    return true;
}

bool ResolutionWindow::txtAppMag_Validate()
{
    mAppMagChanged = false;
    if (txtAppMag->text().isEmpty()) {
        mNav.setImageAppMag(0);
        RefreshResolution();
        return true;
    }
    const std::optional<double> value = ParseNumber(txtAppMag->text());
    if (!value) {
        mAppMagChanged = true; // still to be checked by OK
        rejectBox(txtAppMag);
        return false;
    }
    // Beyond a 16-bit value counts as beyond 1000.
    const int16_t whole = wholeInt16(*value);
    if (whole == mNav.ImageAppMag())
        return true;
    // A typed 40.5 was rounded to 40 above; 1500 and 99999 both end at 1000.
    mNav.setImageAppMag(std::min<int16_t>(whole, 1000));
    RefreshResolution();
    return true;
}

bool ResolutionWindow::txtRuler_Validate()
{
    mRulerChanged = false;
    if (txtRuler->text().isEmpty()) {
        mNav.setMicronsPerPixel(0.0);
        RefreshResolution();
        return true;
    }
    const std::optional<double> value = ParseNumber(txtRuler->text());
    // A ruler without length gives no resolution: refused like text that is not a number.
    if (!value || !(mRulerLength > 0.0)) {
        mRulerChanged = true; // still to be checked by OK
        rejectBox(txtRuler);
        return false;
    }
    // The typed length in microns divided by the ruler's length: 100 over 400 gives 0.25. The
    // floor keeps the result above 0, which the division below needs.
    const double mpp = std::max(0.001, *value / mRulerLength);
    mNav.setMicronsPerPixel(mpp);
    if (mOriginalMPP > 0.0 && mOriginalAppMag > 0) {
        // Keeps the product of the two values read at opening: 20 and 0.5 with a new 0.25 give 20
        // * 0.5 / 0.25 = 40. Starting from the opening values keeps repeated entries from adding
        // up their rounding. When either was missing, the magnification is left to
        // RefreshResolution.
        const double mag = std::clamp(mOriginalAppMag * mOriginalMPP / mpp, 1.0, 1000.0);
        mNav.setImageAppMag(wholeInt16(mag));
    }
    RefreshResolution();
    return true;
}

// Finds the selected region's position by comparing object pointers, removes it and selects a
// neighbour. A layer left without regions is removed too, and a neighbouring layer is selected in
// its place.
void ResolutionWindow::DeleteSelectedRuler()
{
    com::Ptr<::annotations::CAnnotations> anns = mNav.annotations();
    if (!anns)
        return;
    com::Ptr<::annotations::CAnnotation> layer = anns->SelectedAnnotation();
    if (!layer)
        return;
    com::Ptr<::annotations::CRegions> regions = layer->Regions();
    if (!regions)
        return;
    com::Ptr<::annotations::CRegion> selected = regions->SelectedRegion();
    int32_t position = 0;
    for (int32_t i = 1; i <= regions->Count() && selected; ++i) {
        const auto item = regions->Item(i);
        if (item.succeeded() && item.value.get() == selected.get()) {
            position = i;
            break;
        }
    }
    if (position == 0)
        return;
    regions->Remove(position);
    if (regions->Count() > 0) {
        // The next region has moved into the freed position; after removing the last one, the new
        // last is taken: position 3 of 3 gives min(3, 2) = 2.
        const auto next = regions->Item(std::min(position, regions->Count()));
        if (next.succeeded() && next.value)
            next.value->Select();
    } else {
        int32_t layerPosition = 0;
        for (int32_t i = 1; i <= anns->Count(); ++i) {
            const auto item = anns->Item(i);
            if (item.succeeded() && item.value.get() == layer.get()) {
                layerPosition = i;
                break;
            }
        }
        if (layerPosition > 0) {
            anns->Remove(layerPosition);
            if (anns->Count() > 0) {
                const auto next = anns->Item(std::min(layerPosition, anns->Count()));
                if (next.succeeded() && next.value)
                    next.value->Select();
            }
        }
    }
    UpdateAnnotationWindow();
}

void ResolutionWindow::cmdSetResolution_Click()
{
    // Each check stands to the left of && so that one refusal does not skip the later ones. A
    // check that ends in RefreshResolution clears the flags of the boxes after it, so those are
    // not checked again.
    bool accepted = true;
    if (mMPPChanged)
        accepted = txtMPP_Validate() && accepted;
    if (mAppMagChanged)
        accepted = txtAppMag_Validate() && accepted;
    if (mRulerChanged)
        accepted = txtRuler_Validate() && accepted;
    if (!accepted)
        return;

    if (chkDeleteRuler->isChecked() && optRuler->isChecked())
        DeleteSelectedRuler();

    const shell::MainOptions& o = frame_.options;
    if (o.AnnotationFRMicrons) {
        const double mpp = mNav.MicronsPerPixel();
        // The options are in microns and are divided into pixels: 500 at 0.25 gives 2000. Without
        // a known resolution the sizes become 0, which avoids a division by zero.
        if (mpp > 0.0) {
            mNav.setFixedRegionWidth(static_cast<float>(o.AnnotationFRWidth / mpp));
            mNav.setFixedRegionHeight(static_cast<float>(o.AnnotationFRHeight / mpp));
            mNav.setFixedRegionLength(static_cast<float>(o.AnnotationFRLength / mpp));
        } else {
            mNav.setFixedRegionWidth(0.0f);
            mNav.setFixedRegionHeight(0.0f);
            mNav.setFixedRegionLength(0.0f);
        }
    }
    accept();
}

void ResolutionWindow::cmdCancel_Click()
{
    // These two are all there is to undo: this window changes the ruler and the fixed region sizes
    // only on the OK path.
    mNav.setMicronsPerPixel(mOriginalMPP);
    mNav.setImageAppMag(mOriginalAppMag);
    UpdateAnnotationWindow();
    QDialog::reject();
}

bool ResolutionWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusOut: {
        // A box is checked whenever the focus leaves it for a control that checks (Cancel does
        // not), edited or not. A refused box keeps the focus, and the click that would have
        // taken it goes nowhere.
        QWidget* next = QApplication::focusWidget();
        // No check when the focus leaves the application (next is null), goes to Cancel or another
        // window, or has not really moved. The text stays as typed, with its changed flag standing
        // for OK.
        if (!next || next == cmdCancel || next == watched || next->window() != this)
            break;
        bool accepted = true;
        if (watched == txtMPP)
            accepted = txtMPP_Validate();
        else if (watched == txtAppMag)
            accepted = txtAppMag_Validate();
        else if (watched == txtRuler)
            accepted = txtRuler_Validate();
        // Qt moves the focus before it delivers the press, so the target is remembered here and
        // its events are swallowed below. Only a change made by the mouse counts: after Tab no
        // click follows, and the mark would eat a later one.
        if (!accepted && static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
            clickRefused_ = next;
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (clickRefused_ && watched == clickRefused_)
            return true;
        break;
    case QEvent::MouseButtonRelease:
        if (clickRefused_ && watched == clickRefused_) {
            // The release ends the refused click; clearing the mark lets a later click through.
            clickRefused_ = nullptr;
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void ResolutionWindow::keyPressEvent(QKeyEvent* event)
{
    // Esc is not bound to Cancel.
    if (event->key() == Qt::Key_Escape) {
        // QDialog would answer Esc with reject(), closing the window without putting back the two
        // values.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace imagewindow
