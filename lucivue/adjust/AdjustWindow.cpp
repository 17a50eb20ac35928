/*
 * Edits the colour lookup tables of an image window, one set of three 256-entry tables for the
 * main image and one for the z-stack, and shows each change at once. current_ points at the set
 * being edited; sliders, curve and table editor all write into it and then call ApplyTables, which
 * sends both sets to the display. The tabs do not update each other: showTab reads the tables
 * again whenever a page appears. Edits made without curve points set the point count to 0, so that
 * points mode derives new ones. Cancel puts back the copies taken at opening, and owner_ tells
 * whether the curves still exist.
 */
#include "adjust/AdjustWindow.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "adjust/CurveBox.h"
#include "adjust/WindowPlacement.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"

namespace adjust {

namespace {

constexpr const char* kSection = "ImageAdjust";
// The solvers stop when the rounded measures meet the sliders; some targets have no integer
// solution (they alternate) or lie beyond clipping, so the passes are bounded and the last
// tables kept.
constexpr int kMaxSolverPasses = 64;
// The table editor's entry columns and its rows in view.
constexpr double kEntryColumnTwips = 1195;
constexpr int kVisibleRows = 10;

// Ties go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4. The
// value must fit an int.
int roundEven(double v)
{
    return int(std::nearbyint(v));
}

// Rounds first and limits second, so 255.4 gives 255 and 300 also gives 255. As the int conversion
// comes first, v must be within the range of int.
uint8_t clampByte(double v)
{
    return uint8_t(std::clamp(roundEven(v), 0, 255));
}

// A whole text that reads as a number, in either decimal notation.
std::optional<double> numericText(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Copies the bytes, so the result does not change with the table afterwards.
QByteArray bytesOf(const gamma::Table& table)
{
    return QByteArray(reinterpret_cast<const char*>(table.data()), qsizetype(table.size()));
}

// index is the channel selector used throughout: 0 for all channels, 1 to 3 for red, green and
// blue. It indexes the arrays unchecked.
QToolButton* channelButton(QWidget* parent, const QString& name, int index)
{
    static const char* const tips[] = {"Click to adjust all channels together", "Click to adjust Red channel",
                                       "Click to adjust Green channel", "Click to adjust Blue channel"};
    static const QColor colours[] = {Qt::white, Qt::red, Qt::green, Qt::blue};
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("%1_%2").arg(name).arg(index));
    button->setToolTip(QString::fromLatin1(tips[index]));
    button->setFixedSize(24, 24);
    button->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid black;").arg(colours[index].name()));
    return button;
}

// setStyleSheet replaces the whole sheet, so the colour has to be given again along with the
// border.
void setBorder(QToolButton* button, int index, int width)
{
    static const QColor colours[] = {Qt::white, Qt::red, Qt::green, Qt::blue};
    button->setStyleSheet(
        QStringLiteral("background-color: %1; border: %2px solid black;").arg(colours[index].name()).arg(width));
}

QSlider* slider(QWidget* parent, const QString& name, int min, int max, int small, int large, int tick)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(min, max);
    s->setSingleStep(small);
    s->setPageStep(large);
    s->setTickInterval(tick);
    s->setTickPosition(QSlider::TicksBelow);
    return s;
}

// Starts at "0", the value of a new slider, so box and slider agree from the beginning.
QLineEdit* numberBox(QWidget* parent, const QString& name)
{
    auto* box = new QLineEdit(QStringLiteral("0"), parent);
    box->setObjectName(name);
    box->setFixedWidth(48);
    return box;
}

} // namespace

// imageChoice is held by reference, so the choice of image outlives this window in the caller's
// variable, which must itself outlive the window.
AdjustWindow::AdjustWindow(mainframe::MainFrame& frame, int16_t& imageChoice)
    : ToolDialog(&frame), frame_(frame), imageChoice_(imageChoice)
{
    setObjectName(QStringLiteral("frmAdjust"));
    setWindowTitle(tr("Image Adjustments"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The window deletes itself after closing, so it must be created with new, and plain pointers
    // to it are invalid from then on.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    buildForm();
    placeWindow();

    // The curves are members of the image window. They are held by address, and owner_ is what
    // tells whether those addresses are still valid.
    if (imagewindow::ImageWindow* window = frame_.ActiveForm()) {
        owner_ = window;
        main_ = &window->GammaImage;
        zStack_ = &window->GammaZStack;
    }
    (imageChoice_ == 1 ? optZStackImage : optMainImage)->setChecked(true);
    // setChecked does not emit clicked, so imageOption has not run and the set is chosen here by
    // hand.
    current_ = imageChoice_ == 1 ? zStack_ : main_;
    // Copies by value for Cancel and Compare, taken before showTab, which in points mode can
    // already recalculate a curve.
    if (main_ && zStack_) {
        for (int c = 0; c < 3; ++c) {
            savedMain_[size_t(c)] = main_->GammaValues(c);
            savedZStack_[size_t(c)] = zStack_->GammaValues(c);
        }
    }
    selector_ = 0;
    mode_ = 0;
    // The first tab became current while buildForm was still adding tabs, before the signal was
    // connected, so the page is filled by a direct call.
    showTab(tbsAdjust->currentIndex());
}

AdjustWindow::~AdjustWindow() = default;

void AdjustWindow::buildForm()
{
    auto* layout = new QVBoxLayout(this);
    auto* options = new QHBoxLayout;
    optMainImage = new QRadioButton(tr("Main Image"), this);
    optMainImage->setObjectName(QStringLiteral("optMainImage"));
    optZStackImage = new QRadioButton(tr("Z-stack Images"), this);
    optZStackImage->setObjectName(QStringLiteral("optZStackImage"));
    options->addWidget(optMainImage);
    options->addWidget(optZStackImage);
    layout->addLayout(options);
    // clicked, unlike toggled, is not emitted by setChecked, so just the user's own choice gets to
    // imageOption.
    connect(optMainImage, &QRadioButton::clicked, this, [this] { imageOption(0); });
    connect(optZStackImage, &QRadioButton::clicked, this, [this] { imageOption(1); });

    tbsAdjust = new QTabBar(this);
    tbsAdjust->setObjectName(QStringLiteral("tbsAdjust"));
    const struct {
        const char* caption;
        const char* key;
        const char* tip;
    } tabs[] = {{"Brightness/Contrast", "BC", "Adjust Brightness/Contrast"},
                {"Color Balance", "CB", "Adjust Color Balance"},
                {"Color Curves", "CC", "Adjust Color Curves"},
                {"Load/Save", "LS", "Load/Save/Edit Adjustment Tables"}};
    for (const auto& tab : tabs) {
        const int index = tbsAdjust->addTab(tr(tab.caption));
        // showTab picks its refresh by this key, but the page by index.
        tbsAdjust->setTabData(index, QString::fromLatin1(tab.key));
        tbsAdjust->setTabToolTip(index, tr(tab.tip));
    }
    layout->addWidget(tbsAdjust);
    frames_ = new QStackedWidget(this);
    // The pages must be added in the order of the tabs above, because one index selects both.
    // eventFilter also relies on the curves page being number 2.
    frames_->addWidget(buildBrightnessTab());
    frames_->addWidget(buildBalanceTab());
    frames_->addWidget(buildCurvesTab());
    frames_->addWidget(buildTableTab());
    layout->addWidget(frames_);
    connect(tbsAdjust, &QTabBar::currentChanged, this, [this](int index) { showTab(index); });

    auto* buttons = new QHBoxLayout;
    CommandReset = new QPushButton(tr("&Reset"), this);
    CommandReset->setObjectName(QStringLiteral("CommandReset"));
    CommandReset->setToolTip(tr("Reset Adjustments to Neutral Settings"));
    CommandCompare = new QPushButton(tr("Compare"), this);
    CommandCompare->setObjectName(QStringLiteral("CommandCompare"));
    CommandCompare->setToolTip(tr("Compare Changed Adjustments to Original Settings"));
    cmdOK = new QPushButton(tr("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(tr("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Without this, a focused button would become the dialog's default and take the Enter key from
    // OK.
    for (QPushButton* b : {CommandReset, CommandCompare, cmdOK, cmdCancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    cmdOK->setDefault(true);
    layout->addLayout(buttons);
    connect(CommandReset, &QPushButton::clicked, this, [this] { CommandReset_Click(); });
    // Held down, the button shows the tables of the opening; released, the current ones. Only the
    // display changes, so comparing loses no edit.
    connect(CommandCompare, &QPushButton::pressed, this, [this] { ApplySavedTables(); });
    connect(CommandCompare, &QPushButton::released, this, [this] { ApplyTables(); });
    // There is nothing to apply: each edit has already reached the curves and the display.
    connect(cmdOK, &QPushButton::clicked, this, [this] { close(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    // A fixed dialog border: the window keeps the size its controls need.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Ctrl+Tab steps through the tabs, after the last to the first.
    auto* nextTab = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    connect(nextTab, &QShortcut::activated, this,
            [this] { tbsAdjust->setCurrentIndex((tbsAdjust->currentIndex() + 1) % tbsAdjust->count()); });
}

QWidget* AdjustWindow::buildBrightnessTab()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("FrameBC"));
    auto* grid = new QGridLayout(page);
    auto* channels = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        ImageBC[size_t(i)] = channelButton(page, QStringLiteral("ImageBC"), i);
        channels->addWidget(ImageBC[size_t(i)]);
        connect(ImageBC[size_t(i)], &QToolButton::clicked, this, [this, i] { selectChannel(int16_t(i), false); });
    }
    grid->addLayout(channels, 0, 0, 1, 3);
    SliderBrightness = slider(page, QStringLiteral("SliderBrightness"), -64, 64, 1, 8, 8);
    SliderContrast = slider(page, QStringLiteral("SliderContrast"), -50, 50, 1, 5, 5);
    TextBrightness = numberBox(page, QStringLiteral("TextBrightness"));
    TextContrast = numberBox(page, QStringLiteral("TextContrast"));
    grid->addWidget(new QLabel(tr("Brightness"), page), 1, 0);
    grid->addWidget(SliderBrightness, 1, 1);
    grid->addWidget(TextBrightness, 1, 2);
    grid->addWidget(new QLabel(tr("Contrast"), page), 2, 0);
    grid->addWidget(SliderContrast, 2, 1);
    grid->addWidget(TextContrast, 2, 2);
    // A structured binding cannot be captured by a lambda before C++20, hence the plain copies
    // inside the loop.
    for (auto [s, box] : {std::pair{SliderBrightness, TextBrightness}, std::pair{SliderContrast, TextContrast}}) {
        QSlider* sl = s;
        QLineEdit* b = box;
        connect(sl, &QSlider::valueChanged, this, [this, sl, b] { sliderMoved(sl, b); });
        // The typed text is taken when the box loses focus, in eventFilter, not on each key.
        b->installEventFilter(this);
    }
    return page;
}

QWidget* AdjustWindow::buildBalanceTab()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("FrameCB"));
    auto* grid = new QGridLayout(page);
    // Each row is one channel with its complementary colour at the low end; row j works on table
    // j.
    const char* ends[3][2] = {{"Cyan", "Red"}, {"Magenta", "Green"}, {"Yellow", "Blue"}};
    for (int j = 0; j < 3; ++j) {
        SliderCB[size_t(j)] = slider(page, QStringLiteral("SliderCB_%1").arg(j), -64, 64, 1, 8, 8);
        TextCB[size_t(j)] = numberBox(page, QStringLiteral("TextCB_%1").arg(j));
        grid->addWidget(new QLabel(tr(ends[j][0]), page), j, 0);
        grid->addWidget(SliderCB[size_t(j)], j, 1);
        grid->addWidget(new QLabel(tr(ends[j][1]), page), j, 2);
        grid->addWidget(TextCB[size_t(j)], j, 3);
        QSlider* sl = SliderCB[size_t(j)];
        QLineEdit* box = TextCB[size_t(j)];
        connect(sl, &QSlider::valueChanged, this, [this, sl, box] { sliderMoved(sl, box); });
        box->installEventFilter(this);
    }
    CheckBConst = new QCheckBox(tr("Keep brightness constant:"), page);
    CheckBConst->setObjectName(QStringLiteral("CheckBConst"));
    CheckBConst->setToolTip(tr("Check to keep overall brightness constant"));
    CheckBConst->setChecked(true);
    grid->addWidget(CheckBConst, 3, 0, 1, 4);
    return page;
}

QWidget* AdjustWindow::buildCurvesTab()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("FrameCC"));
    // Moves without a pressed button must reach eventFilter too, which empties the read-out when
    // the mouse is beside the curve box.
    page->setMouseTracking(true);
    page->installEventFilter(this);
    auto* layout = new QHBoxLayout(page);
    PictureCurves = new CurveBox(page);
    // Both callbacks deliver table units: x is compared with point positions, and y is stored as a
    // table value.
    PictureCurves->pressed = [this](double x, double y) { curvePress(x, y); };
    PictureCurves->moved = [this](double x, double y, bool down) { curveMove(x, y, down); };
    layout->addWidget(PictureCurves);
    auto* side = new QVBoxLayout;
    for (int i = 0; i < 4; ++i) {
        ImageCC[size_t(i)] = channelButton(page, QStringLiteral("ImageCC"), i);
        side->addWidget(ImageCC[size_t(i)]);
        connect(ImageCC[size_t(i)], &QToolButton::clicked, this, [this, i] { selectChannel(int16_t(i), true); });
    }
    ImageCMode = new QToolButton(page);
    ImageCMode->setObjectName(QStringLiteral("ImageCMode"));
    ImageCMode->setText(QStringLiteral("~"));
    side->addWidget(ImageCMode);
    connect(ImageCMode, &QToolButton::clicked, this, [this] { setMode(int16_t(1 - mode_)); });
    TextIn = new QLineEdit(page);
    TextIn->setObjectName(QStringLiteral("TextIn"));
    TextIn->setReadOnly(true);
    TextIn->setToolTip(tr("Image channel value (X-axis)"));
    TextOut = new QLineEdit(page);
    TextOut->setObjectName(QStringLiteral("TextOut"));
    TextOut->setReadOnly(true);
    TextOut->setToolTip(tr("Displayed color value (Y-axis)"));
    for (auto [label, box] : {std::pair{"In", TextIn}, std::pair{"Out", TextOut}}) {
        box->setFixedWidth(48);
        side->addWidget(new QLabel(tr(label), page));
        side->addWidget(box);
    }
    side->addStretch();
    layout->addLayout(side);
    return page;
}

QWidget* AdjustWindow::buildTableTab()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("FrameLS"));
    auto* layout = new QVBoxLayout(page);
    Grid = new QTableWidget(256, 4, page);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setHorizontalHeaderLabels({QString(), QStringLiteral("  R"), QStringLiteral("  G"), QStringLiteral("  B")});
    Grid->verticalHeader()->hide();
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionMode(QAbstractItemView::NoSelection);
    // Each cell gets its item now, so fillTable and the editor can use item() without a null
    // check.
    for (int r = 0; r < 256; ++r) {
        for (int c = 0; c < 4; ++c)
            Grid->setItem(r, c, new QTableWidgetItem);
        Grid->item(r, 0)->setBackground(palette().button());
    }
    // The entry columns are 1195 twips wide and ten rows show at a time; the whole table width
    // fits, so only the rows scroll.
    const double tppX = vb::TwipsPerPixelX(frame_.screen());
    // At 96 dots per inch a pixel is 15 twips, and 1195 / 15 = 79.7 rounds to 80 pixels.
    for (int c = 1; c <= 3; ++c)
        Grid->setColumnWidth(c, int(std::lround(kEntryColumnTwips / tppX)));
    Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    const int frame = 2 * Grid->frameWidth();
    Grid->setFixedSize(Grid->columnWidth(0) + 3 * Grid->columnWidth(1) + Grid->verticalScrollBar()->sizeHint().width() + frame,
                       Grid->horizontalHeader()->sizeHint().height() + kVisibleRows * Grid->verticalHeader()->defaultSectionSize() +
                           frame);
    Grid->installEventFilter(this);
    layout->addWidget(Grid);
    // A child of the viewport, so that the rectangle from visualItemRect can be used as its
    // geometry directly.
    TextGrid = new QLineEdit(Grid->viewport());
    TextGrid->setObjectName(QStringLiteral("TextGrid"));
    TextGrid->setToolTip(tr("Edit value in gamma table"));
    TextGrid->hide();
    TextGrid->installEventFilter(this);
    // A click is turned into a step from the current cell, so it passes through the same commit
    // and refusal as the arrow keys. Column 0 holds the row numbers and is not editable.
    connect(Grid, &QTableWidget::cellClicked, this, [this](int row, int col) {
        if (col >= 1)
            moveEditor(col - editCol_, row - editRow_);
    });
    // The editor does not travel with its cell, so after scrolling it would lie over another row.
    connect(Grid->verticalScrollBar(), &QScrollBar::valueChanged, TextGrid, &QLineEdit::hide);

    auto* buttons = new QHBoxLayout;
    CommandLoad = new QPushButton(tr("&Load..."), page);
    CommandLoad->setObjectName(QStringLiteral("CommandLoad"));
    CommandLoad->setToolTip(tr("Load Gamma Settings From File"));
    CommandSave = new QPushButton(tr("&Save..."), page);
    CommandSave->setObjectName(QStringLiteral("CommandSave"));
    CommandSave->setToolTip(tr("Save Gamma Settings to File"));
    for (QPushButton* b : {CommandLoad, CommandSave}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(CommandLoad, &QPushButton::clicked, this, [this] { CommandLoad_Click(); });
    connect(CommandSave, &QPushButton::clicked, this, [this] { CommandSave_Click(); });
    return page;
}

void AdjustWindow::placeWindow()
{
    // The controls fix the window's size, so it is brought to that size before its position is
    // restored.
    adjustSize();
    RestorePosition(frame_, *this, QString::fromLatin1(kSection), QStringLiteral("AdjustWindowLeft"),
                    QStringLiteral("AdjustWindowTop"), pos());
}

// Esc is Cancel: both curves go back to the tables of the opening, and the place is kept.
void AdjustWindow::escapePressed() { cmdCancel->click(); }

// OK, Cancel and the title bar's button all come through here, so the place is saved whichever is
// used. Closing by itself does not restore the tables; that is done by Cancel.
void AdjustWindow::closeEvent(QCloseEvent* event)
{
    SavePosition(frame_, *this, QString::fromLatin1(kSection), QStringLiteral("AdjustWindowLeft"),
                 QStringLiteral("AdjustWindowTop"));
    ToolDialog::closeEvent(event);
}

// ---- Curves and the control ----

imagewindow::ImageWindow* AdjustWindow::curvesWindow() const
{
    // The curves belong to their image window; once it is gone they are not touched.
    return owner_.data();
}

// The curves are kept by address and must belong to the active image window, since owner_ is set
// to that window and stands for their lifetime.
void AdjustWindow::SetGammaObjects(gamma& mainCurve, gamma& zStackCurve)
{
    owner_ = frame_.ActiveForm();
    main_ = &mainCurve;
    zStack_ = &zStackCurve;
    (imageChoice_ == 1 ? optZStackImage : optMainImage)->setChecked(true);
    current_ = imageChoice_ == 1 ? zStack_ : main_;
    showTab(tbsAdjust->currentIndex());
}

// Sends all six tables even after a change to one, because the control takes both sets in one
// call. Without an active window, or once the curves' own window is gone, it does nothing.
void AdjustWindow::ApplyTables()
{
    imagewindow::ImageWindow* window = frame_.ActiveForm();
    if (!window || !curvesWindow() || !main_ || !zStack_)
        return;
    QByteArray r = bytesOf(main_->GammaValues(0)), g = bytesOf(main_->GammaValues(1)),
               b = bytesOf(main_->GammaValues(2));
    QByteArray rz = bytesOf(zStack_->GammaValues(0)), gz = bytesOf(zStack_->GammaValues(1)),
               bz = bytesOf(zStack_->GammaValues(2));
    window->control().SetGammaZBytes(r, g, b, rz, gz, bz);
}

// Reads the copies alone, so it needs no check that the curves still exist.
void AdjustWindow::ApplySavedTables()
{
    imagewindow::ImageWindow* window = frame_.ActiveForm();
    if (!window)
        return;
    QByteArray r = bytesOf(savedMain_[0]), g = bytesOf(savedMain_[1]), b = bytesOf(savedMain_[2]);
    QByteArray rz = bytesOf(savedZStack_[0]), gz = bytesOf(savedZStack_[1]), bz = bytesOf(savedZStack_[2]);
    window->control().SetGammaZBytes(r, g, b, rz, gz, bz);
}

// 1 means the z-stack set, any other value the main set. The visible page is refilled because its
// controls still show the other set.
void AdjustWindow::imageOption(int16_t choice)
{
    imageChoice_ = choice;
    current_ = choice == 1 ? zStack_ : main_;
    showTab(tbsAdjust->currentIndex());
}

void AdjustWindow::showTab(int index)
{
    frames_->setCurrentIndex(index);
    // The page changes even when there is no curve to show; just the refresh is left out.
    if (!current_ || !curvesWindow())
        return;
    const QString key = tbsAdjust->tabData(index).toString();
    if (key == QLatin1String("BC")) {
        selectChannel(selector_, false);
    } else if (key == QLatin1String("CB")) {
        refreshColourBalance();
    } else if (key == QLatin1String("CC")) {
        // An index from an earlier visit may name another point by now. selectChannel comes before
        // setMode, which derives points from the chosen channel's values.
        selectedPoint_ = -1;
        selectChannel(selector_, true);
        setMode(mode_);
    } else if (key == QLatin1String("LS")) {
        fillTable();
    }
}

// Both tabs share one selection, so the borders of both button rows are set together. curvesTab
// decides only which display is refreshed.
void AdjustWindow::selectChannel(int16_t selector, bool curvesTab)
{
    selector_ = selector;
    for (int i = 0; i < 4; ++i) {
        setBorder(ImageBC[size_t(i)], i, i == selector ? 3 : 1);
        setBorder(ImageCC[size_t(i)], i, i == selector ? 3 : 1);
    }
    if (curvesTab)
        redrawCurve();
    else
        refreshBrightnessContrast();
}

// ---- Brightness, contrast and colour balance ----

void AdjustWindow::refreshBrightnessContrast()
{
    if (!current_)
        return;
    // A display only: a measure beyond the slider's range (a loaded or drawn curve) shows in
    // its box while the slider stops at its end, and the curve is not rebuilt from the slider.
    const int brightness = roundEven(current_->CalculateBrightness(selector_));
    TextBrightness->setText(QString::number(brightness));
    {
        // With signals on, a brightness of 80 would move the slider to its end at 64, and
        // sliderMoved would then put 64 in the box and rebuild the curve.
        const QSignalBlocker quiet(SliderBrightness);
        SliderBrightness->setValue(brightness);
    }
    // Measured against the slider's limited brightness, the same number applyBrightnessContrast
    // works with.
    const int contrast = roundEven(current_->CalculateContrast(selector_, SliderBrightness->value()));
    TextContrast->setText(QString::number(contrast));
    const QSignalBlocker quiet(SliderContrast);
    SliderContrast->setValue(contrast);
}

void AdjustWindow::refreshColourBalance()
{
    // The balance is each channel's brightness against the whole picture's: a brightness set
    // for all channels alike is no colour cast and reads 0 on every slider.
    referenceBrightness_ = int16_t(roundEven(current_->CalculateBrightness(0)));
    for (int j = 0; j < 3; ++j) {
        // With the whole picture at 10 and red at 25, red shows 15.
        const int value = roundEven(current_->CalculateBrightness(int16_t(j + 1))) - referenceBrightness_;
        TextCB[size_t(j)]->setText(QString::number(value));
        const QSignalBlocker quiet(SliderCB[size_t(j)]);
        SliderCB[size_t(j)]->setValue(value);
    }
}

// The box is written before the slider by the code that sets both. Its text then equals the new
// value, this returns at once, and the solvers are not entered a second time.
void AdjustWindow::sliderMoved(QSlider* slider, QLineEdit* box)
{
    // A value set from the text or a display refresh already shows in its box.
    if (box->text() == QString::number(slider->value()))
        return;
    box->setText(QString::number(slider->value()));
    if (slider == SliderBrightness || slider == SliderContrast) {
        applyBrightnessContrast();
        return;
    }
    for (int j = 0; j < 3; ++j) {
        if (slider == SliderCB[size_t(j)])
            applyColourBalance(j);
    }
}

// Takes a typed value into the slider and the curve. Text that is no number changes nothing and
// returns false, which makes eventFilter hold back the mouse click that left the box.
bool AdjustWindow::checkTextBox(QLineEdit* box, QSlider* slider)
{
    const std::optional<double> value = numericText(box->text());
    if (!value) {
        QApplication::beep();
        // The focus is still on its way to another widget, so it is fetched back once the current
        // event is finished. With box as the context object, the call lapses if the box is
        // destroyed first.
        QTimer::singleShot(0, box, [box] { box->setFocus(); });
        return false;
    }
    // Limited before rounding because a typed 1e12 would not fit an int; for brightness it becomes
    // 64.
    const int limited = std::clamp(roundEven(std::clamp(*value, double(slider->minimum()), double(slider->maximum()))),
                                   slider->minimum(), slider->maximum());
    box->setText(QString::number(limited));
    // The box already has this text, so sliderMoved ignores the signal. The apply below therefore
    // runs once, whether the slider moved or not.
    slider->setValue(limited);
    if (slider == SliderBrightness || slider == SliderContrast) {
        applyBrightnessContrast();
    } else {
        for (int j = 0; j < 3; ++j) {
            if (slider == SliderCB[size_t(j)])
                applyColourBalance(j);
        }
    }
    return true;
}

// Replaces the tables of the chosen channels by a straight line and adjusts its offset b and slope
// a until the measured brightness and contrast equal the sliders. Any earlier shape of these
// curves is lost.
void AdjustWindow::applyBrightnessContrast()
{
    if (!current_ || !curvesWindow())
        return;
    const int B = SliderBrightness->value();
    const int C = SliderContrast->value();
    // Contrast 0 gives slope 1, and 50 gives 178 / 128 = 1.39. With both sliders at 0 the line
    // below is the identity: entry i holds i.
    double a = (C + 128) / 128.0;
    double b = B;
    // Selector 0 covers the tables 0 to 2; selector 2, green, gives 1 to 1.
    const int first = selector_ == 0 ? 0 : selector_ - 1;
    const int last = selector_ == 0 ? 2 : selector_ - 1;
    for (int pass = 0; pass < kMaxSolverPasses; ++pass) {
        for (int c = first; c <= last; ++c) {
            for (int i = 0; i < 256; ++i)
                current_->setGammaValue(c, i, clampByte(b + a * (i - 127.5) + 127.5));
        }
        const int m = roundEven(current_->CalculateBrightness(selector_));
        if (m != B) {
            // Moves by half the miss: wanted 20 and measured 14 adds 3. Clipping at 0 and 255
            // makes the measure lag behind the offset, so it is approached in steps.
            b += (B - m) / 2.0;
            continue;
        }
        // Reached only when the brightness is right, because the contrast is measured relative to
        // it.
        const int k = roundEven(current_->CalculateContrast(selector_, m));
        if (k == C)
            break;
        // A contrast 10 too low steepens the line by 0.05. That can shift the brightness, which
        // the next pass checks first.
        a += (C - k) / 200.0;
    }
    ApplyTables();
    // The old points no longer describe this curve; with a count of 0, points mode derives them
    // again.
    current_->setCurvePointCount(0);
}

// Each table becomes x plus an offset. The passes first bring the moved channel to its target and
// then, if brightness is to stay constant, shift the other two until the whole picture is back at
// the reference.
void AdjustWindow::applyColourBalance(int changed)
{
    if (!current_ || !curvesWindow())
        return;
    // The sliders read against the reference brightness; the tables' offsets include it.
    const int reference = referenceBrightness_;
    std::array<double, 3> o{};
    for (int j = 0; j < 3; ++j)
        o[size_t(j)] = SliderCB[size_t(j)]->value() + reference;
    // With a reference of 5 and a slider at 10, the channel's brightness should measure 15.
    const int target = SliderCB[size_t(changed)]->value() + reference;
    for (int pass = 0; pass < kMaxSolverPasses; ++pass) {
        for (int j = 0; j < 3; ++j) {
            for (int x = 0; x < 256; ++x)
                current_->setGammaValue(j, x, clampByte(x + o[size_t(j)]));
        }
        const int m = roundEven(current_->CalculateBrightness(int16_t(changed + 1)));
        if (m != target) {
            o[size_t(changed)] += (target - m) / 2.0;
            // The overall brightness is not looked at until the moved channel measures right.
            continue;
        }
        const int t = roundEven(current_->CalculateBrightness(0));
        if (t == reference || !CheckBConst->isChecked())
            break;
        for (int j = 0; j < 3; ++j) {
            if (j == changed)
                continue;
            // If the whole picture is 4 too bright, each of the two other channels goes down by 2.
            // The moved channel is left alone, as it has just met its target.
            o[size_t(j)] += (reference - t) / 2.0;
            // Only the display is cut to a whole number within the slider's range; o keeps the
            // fraction for the next pass. An offset of -2.5 with reference 0 shows as -2.
            const int shown = std::clamp(int(std::trunc(o[size_t(j)])) - reference, SliderCB[size_t(j)]->minimum(),
                                         SliderCB[size_t(j)]->maximum());
            // The text goes first. In the other order sliderMoved would see a difference and start
            // this solver again from inside itself.
            TextCB[size_t(j)]->setText(QString::number(shown));
            SliderCB[size_t(j)]->setValue(shown);
        }
    }
    ApplyTables();
    current_->setCurvePointCount(0);
}

// ---- Curves ----

int AdjustWindow::displayValue(int input) const
{
    if (selector_ != 0)
        return current_->GammaValue(selector_ - 1, input);
    // For all channels the mean of the three is shown. Values 10, 10 and 11 sum to 31.5 with the
    // half, round to 32, and integer division by 3 gives 10. current_ must not be null here.
    const double sum = current_->GammaValue(0, input) + 0.5 + current_->GammaValue(1, input) + current_->GammaValue(2, input);
    return roundEven(sum) / 3;
}

void AdjustWindow::redrawCurve()
{
    if (!current_)
        return;
    std::array<int, 256> values{};
    for (int x = 0; x < 256; ++x)
        values[size_t(x)] = displayValue(x);
    // A point is stored as an x position alone; its height is the table entry at that position. In
    // pencil mode the list stays empty, so no points are passed on.
    std::vector<int> points;
    if (mode_ == 0) {
        for (int k = 0; k < current_->CurvePointCount(); ++k)
            points.push_back(current_->CurvePoint(k));
    }
    PictureCurves->setCurve(values, points, selectedPoint_);
}

// Mode 0 edits through points, mode 1 draws freely. Entering mode 0 recalculates the curve from
// its points and sends it on, so the switch itself can change the tables; entering mode 1 leaves
// them as they are.
void AdjustWindow::setMode(int16_t mode)
{
    mode_ = mode;
    ImageCMode->setToolTip(mode_ == 0 ? tr("Click to toggle to free form \"pencil\" mode")
                                      : tr("Click to toggle to interpolated \"points\" mode"));
    if (mode_ == 1) {
        PictureCurves->setCursor(Qt::PointingHandCursor);
    } else {
        PictureCurves->setCursor(Qt::CrossCursor);
        // A count of 0 is how the other edits report that the points are out of date.
        if (current_ && current_->CurvePointCount() == 0)
            DerivePoints();
        if (current_) {
            current_->CalculateCurve();
            ApplyTables();
        }
    }
    redrawCurve();
}

// Finds few points that describe the present curve: it starts from nine positions and drops the
// inner ones where the curve runs nearly straight. The two ends are not candidates and stay.
void AdjustWindow::DerivePoints()
{
    static const int positions[] = {0, 32, 64, 96, 128, 160, 192, 224, 255};
    std::vector<int> p(std::begin(positions), std::end(positions));
    std::vector<int> v;
    for (int x : p)
        v.push_back(displayValue(x));
    size_t k = 1;
    while (k + 1 < p.size()) {
        // Compares the rise to the next point with the rise the segment before would predict. On
        // the identity curve the two are equal, so the inner points go and 0 and 255 remain. A
        // rise of 16 where 32 is predicted gives 16, and the point is kept.
        const double e = std::abs((v[k + 1] - v[k]) - double(v[k] - v[k - 1]) * (p[k + 1] - p[k]) / (p[k] - p[k - 1]));
        if (e < 2) {
            // k stays, because the next candidate has moved into this place and is judged against
            // the same left neighbour.
            p.erase(p.begin() + qsizetype(k));
            v.erase(v.begin() + qsizetype(k));
        } else {
            ++k;
        }
    }
    for (size_t i = 0; i < p.size(); ++i)
        current_->setCurvePoint(int(i), int16_t(p[i]));
    current_->setCurvePointCount(int16_t(p.size()));
    selectedPoint_ = -1;
}

// Moves a point and writes its height into the table of each selected channel. The entries between
// points are not touched, so the caller runs CalculateCurve afterwards.
void AdjustWindow::setPointEntry(int index, double x, double y)
{
    const int count = current_->CurvePointCount();
    // The end points are held at 0 and 255, wherever the mouse is, so that the curve spans the
    // whole input range.
    if (index == 0)
        x = 0;
    if (index == count - 1)
        x = 255;
    const int position = std::clamp(roundEven(x), 0, 255);
    current_->setCurvePoint(index, int16_t(position));
    const int first = selector_ == 0 ? 0 : selector_ - 1;
    const int last = selector_ == 0 ? 2 : selector_ - 1;
    for (int c = first; c <= last; ++c)
        current_->setGammaValue(c, position, clampByte(y));
}

// Closes the gap in the list and leaves the tables alone. The caller must correct selectedPoint_
// when a point before it is removed.
void AdjustWindow::removePoint(int index)
{
    const int count = current_->CurvePointCount();
    for (int k = index; k + 1 < count; ++k)
        current_->setCurvePoint(k, current_->CurvePoint(k + 1));
    current_->setCurvePointCount(int16_t(count - 1));
}

void AdjustWindow::curvePress(double x, double y)
{
    if (!current_ || !curvesWindow())
        return;
    // Recorded in both modes: a pencil stroke starts from here with the first move, as the press
    // itself draws nothing.
    lastX_ = roundEven(x);
    lastY_ = roundEven(y);
    if (mode_ == 1)
        return;
    if (current_->CurvePointCount() < 2)
        DerivePoints();
    int count = current_->CurvePointCount();
    int found = -1;
    // Grabs the first point within 8 of x, whatever its height, so a press near a point moves it
    // instead of adding one beside it.
    for (int k = 0; k < count; ++k) {
        const int p = current_->CurvePoint(k);
        if (p - 8 <= x && x <= p + 8) {
            found = k;
            break;
        }
    }
    if (found < 0 && count < gamma::CurvePointMax()) {
        // Keeps the positions ascending. With points 0, 64, 255 and a press at 100, at becomes 2,
        // 255 moves to index 3 and 100 takes index 2.
        int at = 0;
        while (at < count && current_->CurvePoint(at) < x)
            ++at;
        // Runs from the top down, so that no position is overwritten before it has been copied.
        for (int k = count; k > at; --k)
            current_->setCurvePoint(k, current_->CurvePoint(k - 1));
        current_->setCurvePoint(at, int16_t(roundEven(x)));
        current_->setCurvePointCount(int16_t(count + 1));
        found = at;
    } else if (found < 0) {
        // The nearer end of the segment holding x; beyond the ends (a loaded curve need not
        // reach 0 or 255) the nearer end point.
        found = x < current_->CurvePoint(0) ? 0 : count - 1;
        for (int k = 0; k + 1 < count; ++k) {
            const int left = current_->CurvePoint(k);
            const int right = current_->CurvePoint(k + 1);
            if (left < x && x < right) {
                found = (x - left) <= (right - x) ? k : k + 1;
                break;
            }
        }
    }
    // Set before the drag begins; curveMove goes on with this point.
    selectedPoint_ = int16_t(found);
    setPointEntry(found, x, y);
    current_->CalculateCurve();
    ApplyTables();
    redrawCurve();
}

void AdjustWindow::curveMove(double x, double y, bool leftDown)
{
    if (!current_)
        return;
    const int rx = roundEven(x);
    const int ry = roundEven(y);
    if (rx != lastX_ || ry != lastY_) {
        TextIn->setText(QString::number(rx));
        TextOut->setText(QString::number(ry));
    }
    // A move within the same table cell changes nothing, so the curve is not recalculated for it.
    if (!leftDown || !curvesWindow() || (rx == lastX_ && ry == lastY_))
        return;
    if (mode_ == 1) {
        const int first = selector_ == 0 ? 0 : selector_ - 1;
        const int last = selector_ == 0 ? 2 : selector_ - 1;
        for (int c = first; c <= last; ++c) {
            if (rx != lastX_) {
                const int step = rx > lastX_ ? 1 : -1;
                // A fast mouse skips columns, so every entry from the last position to this one is
                // filled along a straight line. From (10, 50) to (14, 70), entry 12 gets 70 + (50
                // - 70) * (12 - 14) / (10 - 14) = 60.
                for (int e = lastX_; e != rx + step; e += step)
                    current_->setGammaValue(c, e, clampByte(y + (lastY_ - y) * (e - x) / (lastX_ - x)));
            } else {
                // Straight up or down: one entry changes, and the slope above would divide by
                // zero.
                current_->setGammaValue(c, rx, clampByte(y));
            }
        }
        ApplyTables();
        current_->setCurvePointCount(0);
        lastX_ = rx;
        lastY_ = ry;
        redrawCurve();
        return;
    }
    // No point is selected, for example after the points were derived again, so the move first
    // acts as a press.
    if (selectedPoint_ < 0)
        curvePress(x, y);
    // A dragged point swallows neighbours it comes within 2 of, which keeps the order ascending.
    // With points 0, 64, 100, 255, dragging 100 to 65 removes 64, and the index drops from 2 to 1.
    // If an end is swallowed, the dragged point takes over its fixed position.
    while (selectedPoint_ > 0 && current_->CurvePoint(selectedPoint_ - 1) >= x - 2) {
        removePoint(selectedPoint_ - 1);
        --selectedPoint_;
    }
    // Points to the right lie after the selected one, so its index stays valid.
    while (selectedPoint_ < current_->CurvePointCount() - 1 && current_->CurvePoint(selectedPoint_ + 1) <= x + 2)
        removePoint(selectedPoint_ + 1);
    setPointEntry(selectedPoint_, x, y);
    current_->CalculateCurve();
    ApplyTables();
    redrawCurve();
    lastX_ = rx;
    lastY_ = ry;
}

void AdjustWindow::curveLeave()
{
    TextIn->clear();
    TextOut->clear();
}

// ---- Table editor ----

void AdjustWindow::fillTable()
{
    if (!current_)
        return;
    for (int r = 0; r < 256; ++r) {
        Grid->item(r, 0)->setText(QString::number(r));
        for (int c = 1; c <= 3; ++c)
            Grid->item(r, c)->setText(QString::number(current_->GammaValue(c - 1, r)));
    }
    // Back to the first cell: the editor's text must come from the tables just loaded, not from
    // the previous set.
    editRow_ = 0;
    editCol_ = 1;
    TextGrid->setText(Grid->item(0, 1)->text());
}

// Steps the editor by columns and rows, taking in the present text first. A refused text keeps it
// where it is. Steps past the edge stop there: 10 down from row 250 ends at 255. A step of 0, 0
// simply shows the editor.
void AdjustWindow::moveEditor(int dc, int dr)
{
    if (TextGrid->isVisible() && !commitEditor())
        return;
    editCol_ = std::clamp(editCol_ + dc, 1, 3);
    editRow_ = std::clamp(editRow_ + dr, 0, 255);
    QTableWidgetItem* item = Grid->item(editRow_, editCol_);
    // Scrolling comes first, because it changes the cell's rectangle and also hides the editor
    // through the scroll bar's signal; show below brings it back.
    Grid->scrollToItem(item);
    TextGrid->setGeometry(Grid->visualItemRect(item));
    TextGrid->setText(item->text());
    TextGrid->show();
    TextGrid->setFocus();
    TextGrid->setSelection(0, int(item->text().size()));
}

// Returns false only for text that is no number, and moveEditor then stays put. Without a curve
// there is nothing to store, and leaving the cell is allowed.
bool AdjustWindow::commitEditor()
{
    if (!current_)
        return true;
    const std::optional<double> value = numericText(TextGrid->text());
    if (!value) {
        QApplication::beep();
        QTimer::singleShot(0, TextGrid, [this] { TextGrid->setFocus(); });
        return false;
    }
    // The inner limits keep a huge number convertible to int and are wide enough not to affect
    // rounding: 1e12 becomes 256 and then 255.
    const int stored = std::clamp(roundEven(std::clamp(*value, -1.0, 256.0)), 0, 255);
    current_->setGammaValue(editCol_ - 1, editRow_, uint8_t(stored));
    ApplyTables();
    current_->setCurvePointCount(0);
    Grid->item(editRow_, editCol_)->setText(QString::number(stored));
    TextGrid->setText(QString::number(stored));
    return true;
}

// The arrow keys change cell rather than move the text cursor, and Enter goes down a row like the
// Down key. Each move commits through moveEditor.
void AdjustWindow::editorKey(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        moveEditor(0, 1);
        break;
    case Qt::Key_Up:
        moveEditor(0, -1);
        break;
    case Qt::Key_Left:
        moveEditor(-1, 0);
        break;
    case Qt::Key_Right:
        moveEditor(1, 0);
        break;
    case Qt::Key_PageUp:
        moveEditor(0, -10);
        break;
    case Qt::Key_PageDown:
        moveEditor(0, 10);
        break;
    default:
        break;
    }
}

// Serves several watched widgets: the table editor, the grid, the curves page, the number boxes
// and a widget whose click is being held back. Returning true keeps the event from the widget.
bool AdjustWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TextGrid) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Up || key == Qt::Key_Down ||
                key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
                // Consumed here, since Enter could otherwise travel up to the dialog and press its
                // default button, OK.
                editorKey(key);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && TextGrid->isVisible()) {
            // Reached only while the editor is visible, so hiding it does not store its text.
            commitEditor();
        }
        return false;
    }
    if (watched == Grid && event->type() == QEvent::FocusIn && !TextGrid->isVisible()) {
        // The editor comes back on the nearest visible row.
        const int top = Grid->rowAt(0);
        // With row 40 at the top, an editor on row 5 moves by 35 to row 40, and one on row 60 by
        // -11 to row 49, the last of the ten in view.
        int dr = 0;
        if (top >= 0 && editRow_ < top)
            dr = top - editRow_;
        else if (top >= 0 && editRow_ > top + 9)
            dr = top + 9 - editRow_;
        // Delayed because moveEditor sets the focus, and the grid is still in the middle of
        // receiving it.
        QTimer::singleShot(0, this, [this, dr] { moveEditor(0, dr); });
        return false;
    }
    // Over the curves tab but outside the curve box (the box takes its own moves), and off the
    // tab, the read-out is empty.
    if ((event->type() == QEvent::Leave || event->type() == QEvent::MouseMove) && watched == frames_->widget(2)) {
        curveLeave();
        return false;
    }
    // The click that took the focus from a refused box goes nowhere: the box keeps the focus
    // and nothing the click would have done happens.
    if (clickRefused_ && watched == clickRefused_) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            // The release ends the click, so the widget works normally from the next one on.
            clickRefused_->removeEventFilter(this);
            clickRefused_ = nullptr;
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        auto* box = qobject_cast<QLineEdit*>(watched);
        // Stays true for widgets that are not number boxes, so losing focus there holds back no
        // click.
        bool accepted = true;
        if (box == TextBrightness)
            accepted = checkTextBox(box, SliderBrightness);
        else if (box == TextContrast)
            accepted = checkTextBox(box, SliderContrast);
        for (int j = 0; j < 3; ++j) {
            if (box && box == TextCB[size_t(j)])
                accepted = checkTextBox(box, SliderCB[size_t(j)]);
        }
        // Qt has already switched to the new focus widget when the old one gets FocusOut, so this
        // is the widget that was clicked. Its press has not been delivered yet, which leaves time
        // to install the filter.
        QWidget* next = QApplication::focusWidget();
        if (!accepted && static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason && next && next != watched &&
            next->window() == this) {
            if (clickRefused_)
                clickRefused_->removeEventFilter(this);
            clickRefused_ = next;
            next->installEventFilter(this);
        }
    }
    // The event is passed on even after a refusal, so the line edit can finish its own focus
    // handling.
    return ToolDialog::eventFilter(watched, event);
}

// ---- Buttons ----

void AdjustWindow::CommandLoad_Click()
{
    if (!current_)
        return;
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogRequest::Kind::Open;
    request.caption = QStringLiteral("Velmora Lucivue - Load Gamma Tables");
    request.filter = tr("Gamma Tables or Curves File (*.txt *.acv)");
    const QString path = frame_.dialogs().fileDialog(request, this);
    // An empty path means the dialog was cancelled, and the curves stay as they are.
    if (path.isEmpty()) {
        QApplication::beep();
        return;
    }
    current_->LoadFromFile(path, frame_.dialogs());
    // The load changes the tables alone, so the display and this page's grid are brought up to
    // date by hand. The other tabs read the new tables when they are next shown.
    ApplyTables();
    fillTable();
}

void AdjustWindow::CommandSave_Click()
{
    if (!current_)
        return;
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogRequest::Kind::Save;
    request.caption = QStringLiteral("Velmora Lucivue - Save Gamma Tables");
    request.filter = tr("Gamma Tables (*.txt)");
    const QString path = frame_.dialogs().fileDialog(request, this);
    if (path.isEmpty())
        return;
    QString error;
    // Just the set being edited is written; the other image's tables need their own save.
    if (!current_->WriteToFile(path, &error))
        frame_.dialogs().message(QStringLiteral("Error saving gamma file '") + path + QStringLiteral("': ") + error,
                                 ui::MsgButtons::Ok, ui::MsgIcon::Critical);
}

void AdjustWindow::CommandReset_Click()
{
    if (!current_)
        return;
    // Called on the set being edited alone and without a channel, so the selected channel plays no
    // part. showTab then reads the new values into the visible page.
    current_->Reset();
    ApplyTables();
    showTab(tbsAdjust->currentIndex());
}

void AdjustWindow::cmdCancel_Click()
{
    // Both sets go back, since the user may have edited one and then switched to the other. If
    // their image window has gone, the pointers must not be used and the window merely closes.
    if (main_ && zStack_ && curvesWindow()) {
        for (int c = 0; c < 3; ++c) {
            main_->setGammaValues(c, savedMain_[size_t(c)]);
            zStack_->setGammaValues(c, savedZStack_[size_t(c)]);
        }
        ApplyTables();
    }
    close();
}

} // namespace adjust
