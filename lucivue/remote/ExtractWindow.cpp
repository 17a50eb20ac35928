/*
 * Lets the user write a region of the active image to a new file and follow the job's progress.
 * DoExtract() opens the image in writer_, hands it the region, type, quality and tile size, and
 * proposes an output name. The writer holds the true state: a control's handler writes to it, then
 * refresh() reads it back into the boxes and the remembered fields, with updating_ holding off the
 * text handlers. cmdExtract_Click() locks the controls and starts the job, and Timer1_Timer()
 * follows it every half second. endJob() stops the writer and closes its files when a job
 * finishes, is stopped or the window closes.
 */
#include "remote/ExtractWindow.h"

#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "adjust/AdjustWindowsHost.h"
#include "adjust/FuseWindow.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "remote/DefineAppWindow.h"
#include "remote/WriterCredentials.h"
#include "shell/Settings.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"
#include "shell/WindowsHelpers.h"

namespace remote {

namespace {

// DefineAppWindow keeps its application list in the section of this same name, and FillAppList()
// reads it from here, so the two names must stay equal.
const QString kSection = QStringLiteral("Extract");
// Marks a box whose text is an error message instead of a value.
const QColor kLightRed(255, 192, 192);
// A classic TIFF file addresses its contents with 32-bit offsets: it cannot grow past 4 GiB.
constexpr double kClassicTiffLimitMb = 4096.0;

// Megabytes as the size label writes them: in GB above 1024 MB.
QString sizeText(double megabytes)
{
    // The C locale keeps the decimal point whatever the user's own settings are. Exactly 1024 MB
    // is still written in MB, while 1536 MB becomes 1.50GB.
    const QLocale c = QLocale::c();
    return megabytes > 1024 ? vb::FormatNumber(megabytes / 1024.0, u"##0.00GB", c)
                            : vb::FormatNumber(megabytes, u"##0.00MB", c);
}

// The output types written as one classic TIFF file (TIFF and the Kvd kinds).
bool classicTiff(int16_t type)
{
    return type >= 0 && type <= 7;
}

// The types for which refresh() enables the quality box and its two arrows.
bool qualityType(int16_t t)
{
    return (t >= 2 && t <= 5) || t == 8 || t == 10 || t == 12;
}

// For these types the user decides whether the output is converted to 3 samples of 8 bits:
// refresh() leaves chk3x8 enabled for them.
bool free3x8Type(int16_t t)
{
    return t == 0 || t == 1 || t == 3 || t == 5 || t == 12;
}

// These types go with a ticked chk3x8. compressionClicked() ticks it for them, refresh() keeps it
// disabled, and chk3x8Changed() gives up such a type when the box is cleared.
bool forced3x8Type(int16_t t)
{
    return t == 2 || t == 8 || t == 10;
}

void setBackground(QLineEdit* box, const QColor& colour)
{
    // Starts from the box's own palette, so that its text and selection colours stay as they are.
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, colour);
    box->setPalette(palette);
}

// Pads to at least two digits: 5 gives 05.
QString twoDigits(int32_t v)
{
    return vb::FormatNumber(v, u"0#", QLocale::c());
}

// The lines and their colour that join the output size boxes while the aspect is kept.
QFrame* joinLine(QWidget* parent, bool vertical)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setFixedSize(vertical ? 2 : 8, vertical ? 20 : 2);
    // refresh() colours the line through the Window role of its palette, which a plain frame
    // paints only when it fills its own background.
    line->setAutoFillBackground(true);
    return line;
}

} // namespace

// Below an hour the text is minutes and seconds, from an hour on hours come first: 754 gives 12:34
// and 3784 gives 01:03:04.
QString ExtractTimeText(int32_t seconds)
{
    if (seconds < 3600)
        return twoDigits(seconds / 60) + u':' + twoDigits(seconds % 60);
    return twoDigits(seconds / 3600) + u':' + twoDigits((seconds % 3600) / 60) + u':' + twoDigits(seconds % 60);
}

// Works on times of day, so a job that runs past midnight needs the wrap of the hours. From
// 23:59:50 to 00:00:10 the hours give -23 + 24 = 1, and 3600 - 3540 - 40 leaves 20 seconds. The
// minutes and seconds may be negative on their own, as the sum evens them out. Time spent paused
// is taken off at the end.
int32_t ExtractElapsedSeconds(const QTime& start, const QTime& now, int32_t pausedSeconds)
{
    int32_t hours = now.hour() - start.hour();
    if (hours < 0)
        hours += 24;
    return hours * 3600 + (now.minute() - start.minute()) * 60 + (now.second() - start.second()) - pausedSeconds;
}

// Assumes that the blocks still to come take as long on average as those done: 60 seconds for 25
// of 100 blocks leave 60 * 75 / 25 = 180 seconds.
int32_t ExtractRemainingSeconds(int32_t elapsed, int32_t done, int32_t total)
{
    // Without a finished block there is no rate to go by, and the division below would be by zero.
    if (done <= 0)
        return 0;
    // The product is formed in 64 bits, because seconds times blocks can pass the 32-bit range,
    // and before the division, so that no precision is lost early.
    return static_cast<int32_t>(int64_t(elapsed) * (int64_t(total) - done) / done);
}

QString ExtractBlockText(bool busy, int32_t done, int32_t total)
{
    // A busy writer with all blocks done is still completing the file, so that state has a text of
    // its own. A job that ended short of its total gets an empty text.
    if (busy) {
        if (done == total)
            return QStringLiteral("*** Finalizing output file ***");
        return QStringLiteral("%1 / %2 blocks").arg(done).arg(total);
    }
    if (done == total)
        return QStringLiteral("DONE - %1 blocks").arg(total);
    return {};
}

// ---- construction ----------------------------------------------------------------------------

ExtractWindow::ExtractWindow(mainframe::MainFrame& frame)
    : QWidget(&frame, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), frame_(frame)
{
    // The controls must exist before startUp() runs, since it measures the window, writes the
    // codec label and fills the application list.
    setObjectName(QStringLiteral("frmExtract"));
    setWindowTitle(QStringLiteral("Extract Image Region"));
    buildControls();
    connect(&Timer1, &QTimer::timeout, this, &ExtractWindow::Timer1_Timer);
    startUp();
}

// The timer goes first, so that no tick asks a writer whose job is being stopped.
ExtractWindow::~ExtractWindow()
{
    Timer1.stop();
    writer_.StopJob();
}

// Creates the controls, gives them their starting states and connects the signals last. What a
// control shows here is provisional: refresh() replaces the values with the writer's when a job is
// prepared.
void ExtractWindow::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto edit = [this](const char* name, int maxLength) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setMaxLength(maxLength);
        // The filter sees the focus leave the box, which is when ValidateBox() checks and applies
        // the text. A box made without this helper, such as the description, is not checked that
        // way.
        box->installEventFilter(this);
        return box;
    };
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };

    auto* outRow = new QHBoxLayout;
    cmdOutputFile = button("cmdOutputFile", QStringLiteral("&Output File..."));
    txtOutputFile = new QLineEdit(this);
    txtOutputFile->setObjectName(QStringLiteral("txtOutputFile"));
    txtOutputFile->setReadOnly(true);
    outRow->addWidget(cmdOutputFile);
    outRow->addWidget(txtOutputFile, 1);
    layout->addLayout(outRow);

    auto* descRow = new QHBoxLayout;
    descRow->addWidget(new QLabel(QStringLiteral("Description:"), this));
    txtDescription = new QLineEdit(this);
    txtDescription->setObjectName(QStringLiteral("txtDescription"));
    descRow->addWidget(txtDescription, 1);
    layout->addLayout(descRow);

    auto* grid = new QGridLayout;
    // Six characters hold the 999999 that the output size message names as the top, and three hold
    // a percentage up to 400.
    txtLeft = edit("txtLeft", 6);
    txtTop = edit("txtTop", 6);
    txtWidth = edit("txtWidth", 6);
    txtHeight = edit("txtHeight", 6);
    txtOutWidth = edit("txtOutWidth", 6);
    txtOutHeight = edit("txtOutHeight", 6);
    txtWidthPct = edit("txtWidthPct", 3);
    txtHeightPct = edit("txtHeightPct", 3);
    grid->addWidget(new QLabel(QStringLiteral("Left:"), this), 0, 0);
    grid->addWidget(txtLeft, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Top:"), this), 1, 0);
    grid->addWidget(txtTop, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Width:"), this), 2, 0);
    grid->addWidget(txtWidth, 2, 1);
    grid->addWidget(txtOutWidth, 2, 2);
    grid->addWidget(txtWidthPct, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("%"), this), 2, 4);
    grid->addWidget(new QLabel(QStringLiteral("Height:"), this), 3, 0);
    grid->addWidget(txtHeight, 3, 1);
    grid->addWidget(txtOutHeight, 3, 2);
    grid->addWidget(txtHeightPct, 3, 3);
    grid->addWidget(new QLabel(QStringLiteral("%"), this), 3, 4);
    chkKeepAspect = new QCheckBox(this);
    chkKeepAspect->setObjectName(QStringLiteral("chkKeepAspect"));
    chkKeepAspect->setChecked(true);
    // Two short horizontal lines and a vertical one across both rows form a bracket from the width
    // to the height. refresh() paints it grey while the aspect is kept and white otherwise.
    lnAspect = {joinLine(this, false), joinLine(this, true), joinLine(this, false)};
    grid->addWidget(lnAspect[0], 2, 5);
    grid->addWidget(lnAspect[1], 2, 6, 2, 1);
    grid->addWidget(lnAspect[2], 3, 5);
    grid->addWidget(chkKeepAspect, 2, 7, 2, 1);
    chkThumbnail = new QCheckBox(QStringLiteral("Thumbnail:"), this);
    chkLabel = new QCheckBox(QStringLiteral("Label:"), this);
    chkMacro = new QCheckBox(QStringLiteral("Macro:"), this);
    chkThumbnail->setObjectName(QStringLiteral("chkThumbnail"));
    chkLabel->setObjectName(QStringLiteral("chkLabel"));
    chkMacro->setObjectName(QStringLiteral("chkMacro"));
    for (QCheckBox* box : {chkThumbnail, chkLabel, chkMacro}) {
        box->setChecked(true);
        // Stays disabled until refresh() has asked the writer which of these images the input
        // offers.
        box->setEnabled(false);
    }
    grid->addWidget(chkThumbnail, 0, 8);
    grid->addWidget(chkLabel, 1, 8);
    grid->addWidget(chkMacro, 2, 8);
    layout->addLayout(grid);

    auto* compression = new QGroupBox(QStringLiteral("Output/Compression"), this);
    auto* cGrid = new QGridLayout(compression);
    // All the type buttons have the group box as their parent, which makes Qt treat them as one
    // exclusive set: checking one clears the others.
    auto option = [compression](const char* name, const QString& text) {
        auto* o = new QRadioButton(text, compression);
        o->setObjectName(QString::fromLatin1(name));
        return o;
    };
    optKvdJpeg = option("optKvdJpeg", QStringLiteral("JPEG"));
    optKvdJpeg2000 = option("optKvdJpeg2000", QStringLiteral("JPEG2000"));
    optTifNone = option("optTifNone", QStringLiteral("None"));
    optTifLzw = option("optTifLzw", QStringLiteral("LZW"));
    optJp2 = option("optJp2", QStringLiteral("JPEG2000"));
    optJpg = option("optJpg", QStringLiteral("JPEG"));
    optPtm = option("optPtm", QStringLiteral("JPEG"));
    cGrid->addWidget(new QLabel(QStringLiteral("Kvd:"), compression), 0, 0);
    cGrid->addWidget(optKvdJpeg, 0, 1);
    cGrid->addWidget(optKvdJpeg2000, 0, 2);
    cGrid->addWidget(new QLabel(QStringLiteral("TIF:"), compression), 1, 0);
    cGrid->addWidget(optTifNone, 1, 1);
    cGrid->addWidget(optTifLzw, 1, 2);
    cGrid->addWidget(new QLabel(QStringLiteral("JP2:"), compression), 2, 0);
    cGrid->addWidget(optJp2, 2, 1);
    cGrid->addWidget(new QLabel(QStringLiteral("JPG:"), compression), 3, 0);
    cGrid->addWidget(optJpg, 3, 1);
    cGrid->addWidget(new QLabel(QStringLiteral("Ptm:"), compression), 4, 0);
    cGrid->addWidget(optPtm, 4, 1);
    txtQuality = edit("txtQuality", 3);
    txtQuality->setText(QStringLiteral("30"));
    updQualityUp = new QToolButton(compression);
    updQualityUp->setArrowType(Qt::UpArrow);
    updQualityUp->setObjectName(QStringLiteral("updQualityUp"));
    updQualityDown = new QToolButton(compression);
    updQualityDown->setArrowType(Qt::DownArrow);
    updQualityDown->setObjectName(QStringLiteral("updQualityDown"));
    txtTileSize = edit("txtTileSize", 4);
    lbl3x8 = new QLabel(QStringLiteral("to 3x8:"), compression);
    chk3x8 = new QCheckBox(compression);
    chk3x8->setObjectName(QStringLiteral("chk3x8"));
    lblRGB = new QLabel(QStringLiteral("RGB"), compression);
    lblJ2KVersion = new QLabel(QStringLiteral("(MIL 8.0)"), compression);
    lblJ2KVersion->setEnabled(false);
    // Shown by startUp() once the probe for JPEG 2000 has succeeded and the codec's own version
    // text is in place.
    lblJ2KVersion->setVisible(false);
    cGrid->addWidget(new QLabel(QStringLiteral("Quality:"), compression), 0, 3);
    cGrid->addWidget(txtQuality, 0, 4);
    cGrid->addWidget(updQualityUp, 0, 5);
    cGrid->addWidget(updQualityDown, 0, 6);
    cGrid->addWidget(new QLabel(QStringLiteral("Tile Size:"), compression), 1, 3);
    cGrid->addWidget(txtTileSize, 1, 4);
    cGrid->addWidget(lbl3x8, 2, 3);
    cGrid->addWidget(chk3x8, 2, 4);
    cGrid->addWidget(lblRGB, 2, 5);
    cGrid->addWidget(lblJ2KVersion, 3, 3, 1, 4);
    // The helper made both boxes children of the window, but they belong inside the group box,
    // together with the controls around them.
    txtQuality->setParent(compression);
    txtTileSize->setParent(compression);
    layout->addWidget(compression);

    auto* icc = new QGroupBox(QStringLiteral("ICC Profile:"), this);
    auto* iccRow = new QHBoxLayout(icc);
    // A parent of their own keeps these three exclusive among themselves and apart from the type
    // buttons.
    optEmbed = new QRadioButton(QStringLiteral("Embed"), icc);
    optApply = new QRadioButton(QStringLiteral("Apply"), icc);
    optIgnore = new QRadioButton(QStringLiteral("Ignore"), icc);
    optEmbed->setObjectName(QStringLiteral("optEmbed"));
    optApply->setObjectName(QStringLiteral("optApply"));
    optIgnore->setObjectName(QStringLiteral("optIgnore"));
    optEmbed->setToolTip(QStringLiteral("Embed Tessaron Color Profile to Output Image"));
    optApply->setToolTip(QStringLiteral("Apply Tessaron Color Profile to Output Image"));
    optIgnore->setToolTip(QStringLiteral("Neither Embed Nor Apply Tessaron Color Profile"));
    optEmbed->setChecked(true);
    iccRow->addWidget(optEmbed);
    iccRow->addWidget(optApply);
    iccRow->addWidget(optIgnore);
    layout->addWidget(icc);

    auto* sizeRow = new QHBoxLayout;
    // Until sizeDisplay() writes real figures, this text gives the label its width, which
    // adjustSize() in startUp() counts in.
    lblSize = new QLabel(QStringLiteral("703MB / 802MB"), this);
    lblRatio = new QLabel(QStringLiteral("ratio 15.1"), this);
    sizeRow->addWidget(lblSize);
    sizeRow->addWidget(lblRatio);
    layout->addLayout(sizeRow);

    auto* job = new QGridLayout;
    cmbApps = new QComboBox(this);
    cmbApps->setObjectName(QStringLiteral("cmbApps"));
    pbBlocks = new QProgressBar(this);
    pbBlocks->setTextVisible(false);
    lblBlocks = new QLabel(QStringLiteral("34 / 768 Blocks"), this);
    lblBlocks->setObjectName(QStringLiteral("lblBlocks"));
    lblTime = new QLabel(QStringLiteral("12:34 / 1:03:04"), this);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    lblTimeCaption = new QLabel(QStringLiteral("elapsed / remaining"), this);
    job->addWidget(pbBlocks, 0, 0, 1, 2);
    job->addWidget(lblBlocks, 1, 0);
    job->addWidget(lblTimeCaption, 2, 0);
    job->addWidget(lblTime, 2, 1);
    job->addWidget(cmbApps, 3, 0, 1, 2);
    layout->addLayout(job);

    // New, Pause, Stop and Resume take the places of Extract, Close and View: one of each pair
    // is visible at a time.
    auto* buttons = new QGridLayout;
    cmdExtract = button("cmdExtract", QStringLiteral("&Extract"));
    cmdNew = button("cmdNew", QStringLiteral("&New"));
    cmdClose = button("cmdClose", QStringLiteral("Close"));
    cmdPause = button("cmdPause", QStringLiteral("Pause"));
    cmdStop = button("cmdStop", QStringLiteral("Stop"));
    cmdView = button("cmdView", QStringLiteral("&View"));
    cmdResume = button("cmdResume", QStringLiteral("&Resume"));
    cmdLaunch = button("cmdLaunch", QStringLiteral("&Launch"));
    cmdExtract->setDefault(true);
    buttons->addWidget(cmdExtract, 0, 0);
    buttons->addWidget(cmdNew, 0, 0);
    buttons->addWidget(cmdView, 0, 1);
    buttons->addWidget(cmdResume, 0, 1);
    buttons->addWidget(cmdLaunch, 0, 2);
    buttons->addWidget(cmdClose, 0, 3);
    buttons->addWidget(cmdPause, 0, 3);
    buttons->addWidget(cmdStop, 0, 4);
    layout->addLayout(buttons);
    for (QWidget* w : {static_cast<QWidget*>(cmdNew), static_cast<QWidget*>(cmdPause),
                       static_cast<QWidget*>(cmdResume), static_cast<QWidget*>(cmdStop),
                       static_cast<QWidget*>(cmdView), static_cast<QWidget*>(cmdLaunch)})
        w->setVisible(false);

    // The connections come after the starting states, so that the setChecked() and setText() calls
    // above reach no handler and nothing is written to the writer while the window is being built.
    connect(cmdExtract, &QPushButton::clicked, this, &ExtractWindow::cmdExtract_Click);
    connect(cmdPause, &QPushButton::clicked, this, &ExtractWindow::cmdPause_Click);
    connect(cmdResume, &QPushButton::clicked, this, &ExtractWindow::cmdResume_Click);
    connect(cmdStop, &QPushButton::clicked, this, &ExtractWindow::cmdStop_Click);
    connect(cmdNew, &QPushButton::clicked, this, &ExtractWindow::cmdNew_Click);
    connect(cmdClose, &QPushButton::clicked, this, &ExtractWindow::cmdClose_Click);
    connect(cmdView, &QPushButton::clicked, this, &ExtractWindow::cmdView_Click);
    connect(cmdLaunch, &QPushButton::clicked, this, &ExtractWindow::cmdLaunch_Click);
    connect(cmdOutputFile, &QPushButton::clicked, this, &ExtractWindow::cmdOutputFile_Click);
    connect(cmbApps, qOverload<int>(&QComboBox::activated), this, &ExtractWindow::appListChosen);
    const std::pair<QRadioButton*, int16_t> options[] = {
        {optKvdJpeg, Garvel::kKvdJpeg}, {optKvdJpeg2000, Garvel::kKvdJpeg2000}, {optTifNone, Garvel::kTiffNone},
        {optTifLzw, Garvel::kTiffLzw},  {optJp2, Garvel::kJp2},                 {optJpg, Garvel::kJpeg},
        {optPtm, Garvel::kPtm}};
    for (const auto& [o, type] : options) {
        // A plain copy, because a lambda cannot capture a structured binding before C++20.
        const int16_t t = type;
        // A change of choice sends two signals, one from the button going off and one from the
        // button coming on. Only the second names the new type.
        connect(o, &QRadioButton::toggled, this, [this, t](bool on) {
            if (on)
                compressionClicked(t);
        });
    }
    // toggled also reports changes made by the program, so chk3x8Changed() runs when
    // compressionClicked() or DoExtract() sets the box. clicked below reports the user's own
    // clicks.
    connect(chk3x8, &QCheckBox::toggled, this, [this] { chk3x8Changed(); });
    connect(chk3x8, &QCheckBox::clicked, this, [this] { sizeDisplay(); });
    for (QCheckBox* box : {chkKeepAspect, chkThumbnail, chkLabel, chkMacro})
        connect(box, &QCheckBox::toggled, this, [this, box] { checkBoxClicked(box); });
    for (QRadioButton* o : {optEmbed, optApply, optIgnore}) {
        // As with the types, the button that goes off is passed over. Ignore writes false to both
        // flags, since neither of the other two is checked then.
        connect(o, &QRadioButton::toggled, this, [this](bool on) {
            if (!on)
                return;
            writer_.setEmbedProfile(optEmbed->isChecked());
            writer_.setApplyProfile(optApply->isChecked());
        });
    }
    // updating_ keeps out text the program puts in the box, above all the error text from
    // Timer1_Timer(), which would otherwise become the description of the output. While a job runs
    // the box is disabled and nothing is written either.
    connect(txtDescription, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (updating_ || !txtDescription->isEnabled())
            return;
        writer_.setDescription(text);
        refresh(false);
    });
    // Counts from the writer's quality, not from what stands in the box, and passes the result
    // through ValidateBox() as if it were typed. A step up from 100 therefore puts 101 in the box
    // and is refused with the usual message.
    auto step = [this](int delta) {
        const int16_t q = writer_.Quality();
        txtQuality->setText(QString::number(q + delta));
        ValidateBox(txtQuality);
    };
    connect(updQualityUp, &QToolButton::clicked, this, [step] { step(1); });
    connect(updQualityDown, &QToolButton::clicked, this, [step] { step(-1); });
}

QWidget* ExtractWindow::ownerWindow() const
{
    return &frame_;
}

// Runs once from the constructor: places the window, finds out whether JPEG 2000 can be written
// and loads the remembered choices. No image is involved yet; DoExtract() brings that.
void ExtractWindow::startUp()
{
    shell::Settings& settings = frame_.settings();
    // 1. Place the window (twips), then keep it on the screen.
    const double tx = vb::TwipsPerPixelX(screen()), ty = vb::TwipsPerPixelY(screen());
    const QRect f = frame_.frameGeometry();
    // The size must be settled first, because the default position below is worked out from
    // width() and height().
    adjustSize();
    // The default place is the lower right corner of the frame, 220 twips in from the right and
    // 500 up from the bottom. At 15 twips a pixel, a frame at 0 and 1000 pixels wide with a window
    // of 400 gives (600 - 14.67) * 15, about 8780 twips.
    const int32_t defLeft = static_cast<int32_t>((f.left() + f.width() - width() - 220 / tx) * tx);
    const int32_t defTop = static_cast<int32_t>((f.top() + f.height() - height() - 500 / ty) * ty);
    const int32_t left = settings.ReadInt32(kSection, QStringLiteral("ExtractWindowLeft"), defLeft).value;
    const int32_t top = settings.ReadInt32(kSection, QStringLiteral("ExtractWindowTop"), defTop).value;
    move(int(vb::TwipsToPixels(left, tx)), int(vb::TwipsToPixels(top, ty)));
    shell::FitFormToScreen(this);
    // 3. Probe the writer for JPEG 2000.
    writer_.setCompressionType(Garvel::kKvdJpeg2000);
    // The type reading back as it was set is taken to mean that the writer supports it. Otherwise
    // jpeg2000Available_ is left as it was and the writer is put back on the JPEG type.
    if (writer_.CompressionType() == Garvel::kKvdJpeg2000) {
        jpeg2000Available_ = true;
        // Our engine names itself rather than "KDU": the label shows its own version text.
        const QString version = writer_.CodecVersion();
        // Text ahead of "KDU" is dropped when the version holds it, and a version without it is
        // shown whole.
        const int at = version.indexOf(QStringLiteral("KDU"));
        lblJ2KVersion->setText(QStringLiteral("(") + (at >= 0 ? version.mid(at) : version) + QStringLiteral(")"));
        lblJ2KVersion->setVisible(true);
    } else {
        writer_.setCompressionType(Garvel::kKvdJpeg);
    }
    // 4. Settings.
    saveFolder_ = settings.ReadSetting(kSection, QStringLiteral("SaveFolder"), shell::GetDesktopFolder());
    // Read back after the probe, so it is a type the writer took. It is the default when no type
    // is stored, and chk3x8Changed() falls back on it.
    startUpType_ = writer_.CompressionType();
    compressionType_ = settings.ReadInt16(kSection, QStringLiteral("Compression"), startUpType_).value;
    quality_ = settings.ReadInt16(kSection, QStringLiteral("CompQuality"), 30).value;
    tileSize_ = settings.ReadInt32(kSection, QStringLiteral("BlockSize"), 240).value;
    // -1 stands for no application chosen. It must be read before FillAppList(), which fits the
    // remembered index to the list it finds.
    selectedApp_ = settings.ReadInt16(kSection, QStringLiteral("SelectApp"), -1).value;
    // The smallest region and the smallest output, in pixels, that ValidateBox() lets through.
    MinWidth = MinHeight = 16;
    FillAppList();
    started_ = true;
}

// Writes the remembered fields, which refresh() last copied from the writer, so it works just as
// well after endJob() has closed the writer's files. Called before a new job is prepared and on
// closing.
void ExtractWindow::saveSettings()
{
    shell::Settings& settings = frame_.settings();
    settings.WriteSetting(kSection, QStringLiteral("Compression"), QString::number(compressionType_));
    settings.WriteSetting(kSection, QStringLiteral("CompQuality"), QString::number(quality_));
    settings.WriteSetting(kSection, QStringLiteral("BlockSize"), QString::number(tileSize_));
    settings.WriteSetting(kSection, QStringLiteral("SelectApp"), QString::number(selectedApp_));
    settings.WriteSetting(kSection, QStringLiteral("SaveFolder"), saveFolder_);
}

// Stored in twips, the unit startUp() reads back. The frame's corner is used rather than the
// client area's, because move() places a top-level window by its frame; otherwise the window would
// creep by the height of its title bar each time.
void ExtractWindow::savePosition()
{
    const double tx = vb::TwipsPerPixelX(screen()), ty = vb::TwipsPerPixelY(screen());
    shell::Settings& settings = frame_.settings();
    settings.WriteSetting(kSection, QStringLiteral("ExtractWindowLeft"),
                          QString::number(vb::PixelsToTwips(frameGeometry().left(), tx).value));
    settings.WriteSetting(kSection, QStringLiteral("ExtractWindowTop"),
                          QString::number(vb::PixelsToTwips(frameGeometry().top(), ty).value));
}

// ---- preparing a job -------------------------------------------------------------------------

QString ExtractWindow::activeImagePath() const
{
    // The image window's Tag is used as the path of its image. Without an active window the path
    // is empty.
    imagewindow::ImageWindow* window = frame_.ActiveForm();
    return window ? window->Tag : QString();
}

// Prepares a job but does not start it. The order matters: the input must be open before its
// sample layout, thumbnail, label and macro can be asked for, the type must be set before a name
// is proposed, and refresh() comes last to show what the writer made of it all.
void ExtractWindow::DoExtract(int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    imagewindow::ImageWindow* window = frame_.ActiveForm();
    // 1.
    source_ = window ? &window->control() : nullptr;
    bImageExtractSel = false;
    written_ = false; // a new job: the estimate again
    // 2.
    for (QWidget* w : {static_cast<QWidget*>(cmdNew), static_cast<QWidget*>(cmdResume),
                       static_cast<QWidget*>(cmdView), static_cast<QWidget*>(cmdLaunch),
                       static_cast<QWidget*>(cmbApps), static_cast<QWidget*>(lblTime),
                       static_cast<QWidget*>(lblTimeCaption), static_cast<QWidget*>(pbBlocks),
                       static_cast<QWidget*>(lblBlocks)})
        w->setVisible(false);
    cmdExtract->setVisible(true);
    // Extract stays disabled until proposeOutputName() or the file dialog has an output name the
    // writer accepts. A failed open thus leaves nothing to start.
    cmdExtract->setEnabled(false);
    // Shown before the open, so that the window is already there while a slow server is answering.
    show();
    // 3. Credentials: only those that belong to the image's server.
    const QString path = activeImagePath();
    GiveSessionCredentials(writer_, frame_.shellState(), path);
    // 4. The open serves the events while a server holds its reply: they may close this window
    // or prepare another extraction, which then owns what follows.
    const QPointer<ExtractWindow> self(this);
    // The image window may be closed as well while events are served, so it is tracked separately
    // from this window.
    const QPointer<imagewindow::ImageWindow> image(window);
    // Each preparation takes a new number. If this one holds 5 and another begins during the open,
    // the member becomes 6, and this one sees the difference and leaves the writer to the other.
    const int64_t ticket = ++openTicket_;
    const bool opened = window && writer_.OpenInput(path);
    // self has to be tested first: once the window is gone, openTicket_ can no longer be read.
    if (!self || ticket != openTicket_)
        return;
    if (!opened || !image) {
        // The failure text goes in after the refresh, which would replace it with the writer's
        // output name. The locked state leaves the region and type boxes disabled.
        refresh(true);
        showFailure(txtOutputFile, writer_.ErrorText());
        return;
    }
    // 5.
    const int32_t samples = writer_.InputSamplesPerPixel(), bits = writer_.InputBitsPerSample();
    // An unfused input that already has 3 samples of 8 bits needs no conversion, so the box for it
    // is hidden. For others the label names the input's layout, such as "1x16 to 3x8:".
    if (bits != 8 || samples != 3 || writer_.InputIsFused()) {
        lbl3x8->setText(QStringLiteral("%1x%2 to 3x8:").arg(samples).arg(bits));
        lbl3x8->setVisible(true);
        // The box's handling refreshes from the writer, which does not hold this job's type,
        // quality and tile size yet: those stay as remembered until they are written below.
        const int16_t type = compressionType_, quality = quality_;
        const int32_t tileSize = tileSize_;
        // Starts ticked unless the remembered type leaves the choice free: type 0 gives a clear
        // box, type 2 a ticked one.
        chk3x8->setChecked(!free3x8Type(compressionType_));
        compressionType_ = type;
        quality_ = quality;
        tileSize_ = tileSize;
        chk3x8->setVisible(true);
        writer_.setOutputSamplesPerPixel(samples);
        writer_.setOutputBitsPerSample(bits);
    } else {
        lbl3x8->setVisible(false);
        chk3x8->setVisible(false);
        writer_.setOutputSamplesPerPixel(3);
        writer_.setOutputBitsPerSample(8);
    }
    // 6.
    writer_.setRegionLeft(std::min(left, right));
    // The corners may come in either order, depending on how the region was drawn. A left of 500
    // and a right of 200 give a region that starts at 200 and is 300 wide.
    writer_.setRegionTop(std::min(top, bottom));
    writer_.setRegionWidth(std::abs(right - left));
    writer_.setRegionHeight(std::abs(bottom - top));
    // 7. - 8.
    writer_.setWriteThumbnail(writer_.HasThumbnail());
    // Label and macro are asked for just when the input has them. The user can clear them
    // afterwards.
    writer_.setWriteLabel(writer_.HasLabel());
    writer_.setWriteMacro(writer_.HasMacro());
    writer_.setTileWidth(tileSize_);
    writer_.setTileHeight(tileSize_);
    // The remembered type goes to the writer without a check here. The refresh at the end reads
    // back what the writer holds, so the buttons and the remembered field follow the writer.
    writer_.setCompressionType(compressionType_);
    writer_.setQuality(quality_);
    // 9. - 11.
    pindral::CPindric& control = *source_;
    writer_.setOutputTransform(control.transform());
    // False colour is passed on for images of one channel, with the hue set before it is switched
    // on.
    if (control.ImageChannels() == 1) {
        writer_.setFalseColorHue(control.FalseHue());
        writer_.setFalseColorOn(control.FalseColor());
    }
    if (control.IsFused()) {
        // The adjustments of a fused image come from the neighbour that hosts the adjust windows.
        // Where it is absent or of another type, no command is sent.
        if (auto* host = dynamic_cast<adjust::AdjustWindowsHost*>(frame_.neighbours.adjust.get()))
            writer_.RunCommand(QStringLiteral("SetAdjustments"), host->SetAdjustmentsXML(*window));
    }
    // 12.
    iccOptions(false, true);
    proposeOutputName();
    refresh(false);
}

// Finds a free output name next to the source, or in the current folder for an image from a
// server, and enables Extract once the writer accepts one. It runs again after each change of
// type. nameSource_ is the image's path until the user picks a file, whose name then serves as the
// base for later proposals.
void ExtractWindow::proposeOutputName()
{
    if (nameSource_.isEmpty())
        nameSource_ = activeImagePath();
    QString folder, base;
    if (source_ && !source_->QuenmarName().isEmpty()) {
        folder = QDir::currentPath() + u'/';
        QString name = nameSource_;
        // The query is cut before the last slash is looked for, since it may hold slashes itself.
        // "slides/@12.b.kvd?p=/x/y" becomes "slides/@12.b.kvd", then "@12.b", and without the
        // leading sign "12.b".
        const int query = name.indexOf(u'?');
        if (query >= 0)
            name.truncate(query);
        base = QFileInfo(name.mid(name.lastIndexOf(u'/') + 1)).completeBaseName();
        if (base.startsWith(u'@'))
            base.remove(0, 1);
    } else {
        const QFileInfo info(nameSource_);
        folder = info.path() + u'/';
        // Drops the last extension only: "slide.v2.tif" gives "slide.v2".
        base = info.completeBaseName();
    }
    // A name from a server or a chosen file may hold characters a file name cannot.
    base = Garvel::removeInvalidFileNameChars(base);
    // Takes away the red that an earlier failure may have left.
    setBackground(txtOutputFile, Qt::white);
    if (writer_.ProposeOutputName(folder + base)) {
        cmdExtract->setEnabled(true);
        txtOutputFile->setText(writer_.OutputFile());
        return;
    }
    // The suffixes _001, _002 ... _999, _1000 ...; a folder that offers none of them is reported.
    for (int n = 1; n <= kLastNameSuffix; ++n) {
        // The number is formatted on its own and then joined, so that a "%1" within the folder or
        // base name stays plain text.
        const QString name = folder + base + u'_' + QStringLiteral("%1").arg(n, 3, 10, QChar(u'0'));
        if (writer_.ProposeOutputName(name)) {
            cmdExtract->setEnabled(true);
            txtOutputFile->setText(writer_.OutputFile());
            return;
        }
        // Only a taken name is worth another suffix. Any other error ends the search at once,
        // instead of being met again for each number.
        if (writer_.ErrorCode() != Garvel::kErrorNameTaken)
            break;
    }
    QApplication::beep();
    showFailure(txtOutputFile, writer_.ErrorText());
}

// Puts an error text in the box itself. It has to come after any refresh(), which would write the
// writer's value over it, and the red stays until a caller sets the background again.
void ExtractWindow::showFailure(QLineEdit* box, const QString& text)
{
    QApplication::beep();
    updating_ = true;
    box->setText(text);
    updating_ = false;
    setBackground(box, kLightRed);
}

// ---- refresh ---------------------------------------------------------------------------------

QRadioButton* ExtractWindow::optionOf(int16_t type) const
{
    // Two JPEG 2000 types share one button. A type without a button gives null, which refresh()
    // checks for.
    switch (type) {
    case Garvel::kTiffNone:
        return optTifNone;
    case Garvel::kTiffLzw:
        return optTifLzw;
    case Garvel::kKvdJpeg:
        return optKvdJpeg;
    case Garvel::kKvdJpeg2000Shown:
    case Garvel::kKvdJpeg2000:
        return optKvdJpeg2000;
    case Garvel::kJpeg:
        return optJpg;
    case Garvel::kPtm:
        return optPtm;
    case Garvel::kJp2:
        return optJp2;
    default:
        return nullptr;
    }
}

int16_t ExtractWindow::typeOfSelected() const
{
    // The result of optionOf() is used here without a null check, so each number in this list must
    // have a button there.
    for (int16_t t : {0, 1, 2, 5, 8, 10, 12})
        if (optionOf(t)->isChecked())
            return t;
    return -1;
}

// Makes the whole window show the writer's state; locked is true while a job runs or after a
// failed open. It is called by most handlers after they have written to the writer, and it sets
// check boxes and buttons that call handlers in turn. Those compare the new state with the
// writer's and return when the two agree, which ends the round.
void ExtractWindow::refresh(bool locked)
{
    const bool unlocked = !locked;
    updating_ = true;
    // 1.
    txtOutputFile->setText(writer_.OutputFile());
    txtDescription->setText(writer_.Description());
    txtLeft->setText(QString::number(writer_.RegionLeft()));
    txtTop->setText(QString::number(writer_.RegionTop()));
    txtWidth->setText(QString::number(writer_.RegionWidth()));
    txtHeight->setText(QString::number(writer_.RegionHeight()));
    updating_ = false;
    // 2.
    chkKeepAspect->setChecked(writer_.KeepAspect());
    // Both roles get the colour, as the frame is drawn with one and its background filled with the
    // other.
    for (QFrame* line : lnAspect) {
        QPalette p = line->palette();
        p.setColor(QPalette::WindowText, writer_.KeepAspect() ? QColor(128, 128, 128) : QColor(255, 255, 255));
        p.setColor(QPalette::Window, writer_.KeepAspect() ? QColor(128, 128, 128) : QColor(255, 255, 255));
        line->setPalette(p);
    }
    // 3.
    updating_ = true;
    txtOutWidth->setText(QString::number(writer_.OutputWidth()));
    txtOutHeight->setText(QString::number(writer_.OutputHeight()));
    // A region without extent gives 0 instead of a division by zero. Halves go to the even number
    // in the usual rounding mode: 25 of 200 is 12.5 and shows as 12.
    auto percent = [](int32_t out, int32_t region) {
        if (region < 1)
            return 0;
        return static_cast<int>(std::nearbyint(double(out) * 100.0 / region));
    };
    txtWidthPct->setText(QString::number(percent(writer_.OutputWidth(), writer_.RegionWidth())));
    txtHeightPct->setText(QString::number(percent(writer_.OutputHeight(), writer_.RegionHeight())));
    updating_ = false;
    // 4.
    compressionType_ = writer_.CompressionType();
    // When the writer already holds this button's type, the signal from setChecked() ends at the
    // first test in compressionClicked().
    if (QRadioButton* o = optionOf(compressionType_))
        o->setChecked(true);
    const bool jpg = optJpg->isChecked();
    // 5.
    chkThumbnail->setChecked(writer_.WriteThumbnail());
    // Label and macro show as checked only together with a thumbnail and not for JPG, whatever the
    // writer's own flags say.
    chkLabel->setChecked(writer_.WriteLabel() && writer_.WriteThumbnail() && !jpg);
    chkMacro->setChecked(writer_.WriteMacro() && writer_.WriteThumbnail() && !jpg);
    // 6.
    quality_ = writer_.Quality();
    tileSize_ = writer_.TileWidth();
    updating_ = true;
    txtQuality->setText(QString::number(quality_));
    txtTileSize->setText(QString::number(tileSize_));
    updating_ = false;
    // 7.
    lblRGB->setVisible(writer_.OutputBitsPerSample() == 8 && writer_.OutputSamplesPerPixel() == 3);
    // 8.
    sizeDisplay();
    // 9.
    for (QWidget* w : {static_cast<QWidget*>(cmdOutputFile), static_cast<QWidget*>(txtDescription),
                       static_cast<QWidget*>(txtLeft), static_cast<QWidget*>(txtTop), static_cast<QWidget*>(txtWidth),
                       static_cast<QWidget*>(txtHeight), static_cast<QWidget*>(chkKeepAspect),
                       static_cast<QWidget*>(txtOutWidth), static_cast<QWidget*>(txtOutHeight),
                       static_cast<QWidget*>(txtWidthPct), static_cast<QWidget*>(txtHeightPct),
                       static_cast<QWidget*>(optKvdJpeg), static_cast<QWidget*>(optTifNone),
                       static_cast<QWidget*>(optTifLzw), static_cast<QWidget*>(optJpg),
                       static_cast<QWidget*>(optPtm)})
        w->setEnabled(unlocked);
    chkLabel->setEnabled(unlocked && writer_.HasLabel() && writer_.WriteThumbnail() && !jpg);
    chkMacro->setEnabled(unlocked && writer_.HasMacro() && writer_.WriteThumbnail() && !jpg);
    // JPG output has no tiles to size here, so the box is closed for it.
    txtTileSize->setEnabled(unlocked && !jpg);
    optKvdJpeg2000->setEnabled(unlocked && jpeg2000Available_);
    optJp2->setEnabled(unlocked && jpeg2000Available_);
    // 10.
    const bool remembered = writer_.WriteThumbnail();
    // A trial: the thumbnail is switched on and read back to learn whether the writer allows one
    // for the present settings, then the earlier value is restored. The box has its checked state
    // already and is not touched by this.
    writer_.setWriteThumbnail(true);
    chkThumbnail->setEnabled(unlocked && writer_.WriteThumbnail());
    writer_.setWriteThumbnail(remembered);
    // 11.
    const int16_t type = writer_.CompressionType();
    txtQuality->setEnabled(unlocked && qualityType(type));
    updQualityUp->setEnabled(txtQuality->isEnabled());
    updQualityDown->setEnabled(txtQuality->isEnabled());
    // For the types that require 3x8 the box stays ticked and disabled. compressionClicked() later
    // reads that disabled state to tell a forced tick from one the user made.
    chk3x8->setEnabled(unlocked && free3x8Type(type));
    // 12.
    iccOptions(locked);
}

// Writes one of three texts: the input size with the estimate before a job, written against
// expected while it runs, and the input size with what was written after it. Timer1_Timer() calls
// it at each tick.
void ExtractWindow::sizeDisplay()
{
    const QLocale c = QLocale::c();
    const double bytes = writer_.UncompressedBytes();
    const QString input = bytes / 1024 / 1024 > 1024 ? vb::FormatNumber(bytes / (1024.0 * 1024 * 1024), u"##0.00GB", c)
                                                     : vb::FormatNumber(bytes / (1024.0 * 1024), u"##0.00MB", c);
    const double expectedMb = writer_.EstimatedMegabytes();
    QString written, expected;
    // The expected size picks the unit for both figures, so that they can be compared: 512 MB of
    // 2048 MB reads 0.50GB / 2.00GB.
    if (expectedMb > 1024) {
        written = vb::FormatNumber(writer_.OutputMegabytes() / 1024.0, u"##0.00GB", c);
        expected = vb::FormatNumber(expectedMb / 1024.0, u"##0.00GB", c);
    } else {
        written = vb::FormatNumber(writer_.OutputMegabytes(), u"##0.00MB", c);
        expected = vb::FormatNumber(expectedMb, u"##0.00MB", c);
    }
    // written_ alone is not enough, because a busy writer must show its progress.
    if (written_ && !writer_.Busy()) {
        // The job is over: what it wrote, no longer what was expected.
        lblSize->setText(input + QStringLiteral(" (") + sizeText(writer_.OutputMegabytes()) + QStringLiteral(" written)"));
    } else {
        lblSize->setText(writer_.Busy() ? written + QStringLiteral(" / ") + expected
                                        : input + QStringLiteral(" (") + expected + QStringLiteral(")"));
    }
    lblRatio->setText(QStringLiteral("ratio ") + vb::FormatNumber(writer_.CompressionRatio(), u"#0.0", c));
}

// Offers the profile choices when the source image names a profile, and copies the choice to the
// writer. The copy is made in the locked state too, so that a starting job carries what the
// buttons show.
void ExtractWindow::iccOptions(bool locked, bool prepare)
{
    const bool hasProfile = source_ && !source_->SourceProfileName().isEmpty();
    for (QRadioButton* o : {optEmbed, optApply, optIgnore})
        o->setEnabled(hasProfile && !locked);
    // Without a profile the buttons keep their state and the writer's two flags are left alone.
    if (!hasProfile)
        return;
    // The user's choice is kept through the refreshes (the locked one at Extract too): only the
    // preparation of a job selects Embed again.
    if (prepare && !locked)
        optEmbed->setChecked(true);
    writer_.setEmbedProfile(optEmbed->isChecked());
    writer_.setApplyProfile(optApply->isChecked());
}

// ---- controls' handling ----------------------------------------------------------------------

void ExtractWindow::compressionClicked(int16_t type)
{
    // refresh() checks the button of the type the writer already has. Stopping here keeps that
    // from proposing a new name and refreshing again without end.
    if (updating_ || writer_.CompressionType() == type)
        return;
    // 1.
    if (free3x8Type(type)) {
        // A disabled box was ticked by the type before, so the tick is taken back; an enabled one
        // holds the user's choice and is kept. Changing it runs chk3x8Changed(), whose refresh may
        // select the old type's button for a moment. The new type is therefore written afterwards
        // and the last refresh selects its button.
        if (!chk3x8->isEnabled())
            chk3x8->setChecked(false);
    } else if (forced3x8Type(type)) {
        chk3x8->setChecked(true);
    }
    // 2.
    if ((type == 2 || type == 5 || type == 12) && (writer_.TileWidth() == 0 || writer_.TileWidth() > 512)) {
        // These types need tiles of a moderate size: a width of 0, meaning strips, or 1024 becomes
        // 256, while 240 or 512 is kept.
        writer_.setTileWidth(256);
        writer_.setTileHeight(256);
    }
    // 3.
    if (type != Garvel::kJpeg) {
        // Leaving JPG brings the thumbnail back, with whatever label and macro the input has. This
        // also happens between two other types, so a box the user cleared is ticked again.
        writer_.setWriteThumbnail(true);
        writer_.setWriteLabel(writer_.HasLabel());
        writer_.setWriteMacro(writer_.HasMacro());
    } else {
        writer_.setWriteThumbnail(false);
    }
    // 4.
    writer_.setCompressionType(type);
    // The name is proposed after the new type is in the writer, whose answer then goes into the
    // box.
    proposeOutputName();
    refresh(false);
}

// Sets the output's sample layout from the box: 3 samples of 8 bits when ticked, the input's own
// layout otherwise. cmdOutputFile_Click() also calls it directly to write the layout again.
void ExtractWindow::chk3x8Changed()
{
    if (chk3x8->isChecked()) {
        writer_.setOutputSamplesPerPixel(3);
        writer_.setOutputBitsPerSample(8);
        lblRGB->setVisible(true);
    } else {
        writer_.setOutputSamplesPerPixel(writer_.InputSamplesPerPixel());
        writer_.setOutputBitsPerSample(writer_.InputBitsPerSample());
        lblRGB->setVisible(false);
        const int16_t type = writer_.CompressionType();
        // A type that requires 3x8 cannot stay once the box is cleared, so the type found at
        // start-up takes its place. Other types are set again unchanged.
        writer_.setCompressionType(forced3x8Type(type) ? startUpType_ : type);
    }
    refresh(false);
}

// Receives the user's clicks as well as the changes refresh() makes. Only a state that differs
// from the writer's is written and followed by a refresh; one that agrees ends here, which stops
// the two from calling each other forever.
void ExtractWindow::checkBoxClicked(QCheckBox* box)
{
    const bool on = box->isChecked();
    if (box == chkKeepAspect && on != writer_.KeepAspect())
        writer_.setKeepAspect(on);
    else if (box == chkThumbnail && on != writer_.WriteThumbnail())
        writer_.setWriteThumbnail(on);
    else if (box == chkLabel && on != writer_.WriteLabel() && box->isEnabled())
        writer_.setWriteLabel(on);
    else if (box == chkMacro && on != writer_.WriteMacro() && box->isEnabled())
        writer_.setWriteMacro(on);
    else
        return;
    refresh(false);
}

// Takes the region from the writer rather than from the boxes, so that the mark on the image is
// the region the job would cover.
void ExtractWindow::redrawSelection()
{
    if (!source_)
        return;
    int32_t x = writer_.RegionLeft(), y = writer_.RegionTop(), w = writer_.RegionWidth(), h = writer_.RegionHeight();
    source_->SetSelectPos(x, y, w, h);
}

// Checks one box, and writes its value only when it is both acceptable and new. Each branch fills
// in the test, the message and the write, and the common part below carries them out. False means
// the text was refused; an unchanged value counts as valid and causes no refresh.
bool ExtractWindow::ValidateBox(QLineEdit* box)
{
    bool ok = false;
    const double number = QLocale().toDouble(box->text().trimmed(), &ok);
    // Text that is no number, and a number the conversion fails on, both count as unreadable and
    // are refused like a value out of range.
    const vb::Result<int32_t> converted = ok ? vb::CLng(number) : vb::Result<int32_t>{com::E_FAIL, 0};
    const bool readable = ok && converted.succeeded();
    const int32_t v = converted.value;
    QString message;
    bool accepted = readable;
    std::function<void()> write;
    bool changed = false;
    bool regionBox = false;
    if (box == txtLeft || box == txtTop) {
        const bool left = box == txtLeft;
        const int32_t extent = left ? writer_.InputWidth() : writer_.InputHeight();
        const int32_t minimum = left ? MinWidth : MinHeight;
        // Room for the smallest region must remain: with an extent of 1000 and a minimum of 16,
        // 984 is accepted and 985 is not. Without an input there is no extent to measure against,
        // so a readable number is enough.
        if (!writer_.InputFile().isEmpty())
            accepted = readable && v >= 0 && extent - v >= minimum;
        message = QStringLiteral("Please enter a number between 0 and %1").arg(extent - minimum);
        changed = v != (left ? writer_.RegionLeft() : writer_.RegionTop());
        write = [this, left, v] { left ? writer_.setRegionLeft(v) : writer_.setRegionTop(v); };
        regionBox = true;
    } else if (box == txtWidth || box == txtHeight) {
        const bool width = box == txtWidth;
        const int32_t minimum = width ? MinWidth : MinHeight;
        accepted = readable && v >= minimum;
        message = QStringLiteral("Please enter a number greater than %1").arg(minimum - 1);
        changed = v != (width ? writer_.RegionWidth() : writer_.RegionHeight());
        write = [this, width, v] { width ? writer_.setRegionWidth(v) : writer_.setRegionHeight(v); };
        regionBox = true;
    } else if (box == txtOutWidth || box == txtOutHeight) {
        const bool width = box == txtOutWidth;
        const int32_t minimum = width ? MinWidth : MinHeight;
        accepted = readable && v >= minimum;
        message = QStringLiteral("Please enter a number between %1 and 999999").arg(minimum);
        changed = v != (width ? writer_.OutputWidth() : writer_.OutputHeight());
        write = [this, width, v] { width ? writer_.setOutputWidth(v) : writer_.setOutputHeight(v); };
    } else if (box == txtWidthPct || box == txtHeightPct) {
        const bool width = box == txtWidthPct;
        accepted = readable && v >= 1 && v <= 400;
        message = QStringLiteral("Please enter a number between 1 and 400");
        // The percentage is of the region, not of the present output. 50 % of 333 is 166.5, which
        // is compared rounded, as 167, but handed to the writer with its fraction.
        const double size = double(width ? writer_.RegionWidth() : writer_.RegionHeight()) * v / 100.0;
        changed = std::lround(size) != (width ? writer_.OutputWidth() : writer_.OutputHeight());
        write = [this, width, size] { width ? writer_.setOutputWidth(size) : writer_.setOutputHeight(size); };
    } else if (box == txtTileSize) {
        accepted = readable && v >= 0 && v <= 5000;
        message = QStringLiteral("Please enter a number between 0 and 5000 (0 is stripped tif)");
        changed = v != writer_.TileWidth();
        // Tiles are square: the one box sets both sides.
        write = [this, v] {
            writer_.setTileWidth(v);
            writer_.setTileHeight(v);
        };
    } else if (box == txtQuality) {
        accepted = readable && v >= 1 && v <= 100;
        message = QStringLiteral("Please enter a number between 1 and 100");
        changed = v != writer_.Quality();
        write = [this, v] { writer_.setQuality(static_cast<int16_t>(v)); };
    } else {
        return true;
    }
    if (!accepted) {
        QApplication::beep();
        frame_.dialogs().message(message);
        // The focus is on its way to another control at this moment, so taking it back waits for
        // the event loop. The box as context drops the call should the box be destroyed first.
        QTimer::singleShot(0, box, [box] { box->setFocus(); });
        return false;
    }
    if (!changed)
        return true;
    write();
    // The mark follows once the writer has the new region, as redrawSelection() reads it from
    // there.
    if (regionBox)
        redrawSelection();
    refresh(false);
    // A tile size of 0 means a stripped TIFF, which does not go with these three choices, so the
    // output changes to TIFF with LZW. Checking the button runs compressionClicked() as a click
    // would.
    if (box == txtTileSize && writer_.TileWidth() == 0 &&
        (optKvdJpeg->isChecked() || optKvdJpeg2000->isChecked() || optJp2->isChecked()))
        optTifLzw->setChecked(true);
    return true;
}

bool ExtractWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Boxes that refresh(true) has disabled, and those of a hidden window, also lose the focus,
    // but their text is no entry to check or complain about.
    if (event->type() == QEvent::FocusOut) {
        if (auto* box = qobject_cast<QLineEdit*>(watched); box && box->isEnabled() && isVisible())
            ValidateBox(box);
    }
    return QWidget::eventFilter(watched, event);
}

// Lets the user choose the output file. Extract is disabled first and comes back only when the
// writer accepts the choice.
void ExtractWindow::cmdOutputFile_Click()
{
    cmdExtract->setEnabled(false);
    QString proposed = writer_.OutputFile();
    const QString extension = Garvel::extensionOf(writer_.CompressionType(), false);
    // Extension and folder are both cut from the proposal, leaving the bare name for the dialog;
    // the extension of the selected kind is added again below.
    proposed.chop(extension.size());
    proposed = proposed.mid(proposed.lastIndexOf(u'/') + 1);
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogRequest::Kind::Save;
    request.caption = QStringLiteral("Output File");
    request.folder = saveFolder_;
    const QString all = QStringLiteral(";;All Formats (*.kvd *.jp2 *.tif *.jpg slidescan.ini)");
    QString ext;
    // A fused image that is not converted to 3x8 has a format of its own, so this test comes
    // before the type buttons.
    if (!chk3x8->isChecked() && writer_.InputIsFused()) {
        request.filter = QStringLiteral("Velmora Fused Image (*.kzq)");
        ext = QStringLiteral(".kzq");
    } else if (optKvdJpeg->isChecked() || optKvdJpeg2000->isChecked()) {
        request.filter = QStringLiteral("Tessaron Virtual Slide (*.kvd)") + all;
        ext = QStringLiteral(".kvd");
    } else if (optJp2->isChecked()) {
        request.filter = QStringLiteral("JP2 (*.jp2)") + all;
        ext = QStringLiteral(".jp2");
    } else if (optJpg->isChecked()) {
        request.filter = QStringLiteral("JPEG (*.jpg)") + all;
        ext = QStringLiteral(".jpg");
    } else if (optPtm->isChecked()) {
        // ext stays empty here, so the proposed name is offered without an extension.
        request.filter = QStringLiteral("Composite Ondrel (slidescan.ini)") + all;
    } else {
        request.filter = QStringLiteral("TIFF (*.tif)") + all;
        ext = QStringLiteral(".tif");
    }
    request.fileName = proposed + ext;
    QString chosen = frame_.dialogs().fileDialog(request, this);
    // A cancelled dialog leaves the proposed name as its result.
    if (chosen.isEmpty())
        chosen = QDir(saveFolder_).filePath(request.fileName);
    if (writer_.SetOutputFile(chosen)) {
        // A later change of type proposes its name from this choice instead of from the image,
        // until a finished job clears it.
        nameSource_ = chosen;
        saveFolder_ = shell::GetFolderOfPath(chosen);
        setBackground(txtOutputFile, palette().color(QPalette::Window));
        chk3x8Changed();
        cmdExtract->setEnabled(true);
        refresh(false);
    } else {
        showFailure(txtOutputFile, writer_.ErrorText());
    }
}

// ---- the job ---------------------------------------------------------------------------------

void ExtractWindow::endJob(bool keepSelection)
{
    // The job is stopped before the files it uses are closed. This also runs when no job was
    // started, as when the window is simply closed.
    writer_.StopJob();
    writer_.CloseOutput();
    writer_.CloseInput();
    bImageExtractAct = false;
    if (source_) {
        frame_.EnableTools(true);
        // After a finished or stopped job the region stays marked, ready for New; on closing, the
        // mark is removed.
        if (keepSelection)
            redrawSelection();
        else
            source_->SelectOff();
    }
}

// Starts the prepared job and changes the window to its running state. The first test matters
// because the method can be called without the button, which is hidden during a job.
void ExtractWindow::cmdExtract_Click()
{
    if (!cmdExtract->isVisible() || !cmdExtract->isEnabled())
        return;
    // Asked before anything is changed, so that a refusal leaves the window ready for another
    // choice.
    if (!acceptTiffLimit())
        return;
    written_ = false;
    bImageExtractAct = true;
    frame_.EnableTools(false);
    refresh(true);
    cmdExtract->setVisible(false);
    cmdPause->setVisible(true);
    const QString input = writer_.InputFile();
    // The kind follows the last four characters of the input's name, in either case: 1 for ".kzq"
    // and 2 for everything else.
    writer_.setSourceKind(input.right(4).toLower() == QLatin1String(".kzq") ? 1 : 2);
    writer_.StartJob();
    lblBlocks->clear();
    lblBlocks->setVisible(true);
    pbBlocks->setValue(0);
    // At least 1, because Qt shows a bar whose minimum and maximum are both 0 as an endless busy
    // indicator.
    pbBlocks->setMaximum(static_cast<int>(shell::MaxDouble(writer_.BlocksTotal(), 1)));
    pbBlocks->setVisible(true);
    jobStart_ = QDateTime::currentDateTime();
    pausedSeconds_ = 0;
    lastElapsedShown_ = 0;
    lblTime->clear();
    lblTime->setVisible(true);
    lblTimeCaption->setVisible(true);
    // Two ticks a second let the time label keep up with each passing second.
    Timer1.start(500);
}

// Shows how far the job is and, once the writer is no longer busy, moves the window to its
// finished state. The steps up to the busy test run at each tick, those after it once.
void ExtractWindow::Timer1_Timer()
{
    const int32_t done = writer_.BlocksDone(), total = writer_.BlocksTotal();
    // 1. - 2.
    const int32_t elapsed = ExtractElapsedSeconds(jobStart_.time(), QTime::currentTime(), pausedSeconds_);
    // The label changes only with a new second, and not before the first block, without which
    // there is no estimate.
    if (done > 0 && elapsed != lastElapsedShown_) {
        lblTime->setText(ExtractTimeText(elapsed) + QStringLiteral(" / ") +
                         ExtractTimeText(ExtractRemainingSeconds(elapsed, done, total)));
        lastElapsedShown_ = elapsed;
    }
    // 3. - 4.
    sizeDisplay();
    // The total may turn out larger than it was at the start, so the bar's range grows with it.
    if (pbBlocks->maximum() < total)
        pbBlocks->setMaximum(total);
    pbBlocks->setValue(std::min(done, pbBlocks->maximum()));
    // 5.
    if (writer_.ErrorCode() != 0) {
        // Without this guard the error text would reach the writer as the description.
        updating_ = true;
        txtDescription->setText(writer_.ErrorText());
        updating_ = false;
        setBackground(txtDescription, kLightRed);
        QApplication::beep();
        // Cleared so that the next tick does not report the same error with another beep.
        writer_.ClearError();
    }
    // 6.
    const bool busy = writer_.Busy();
    if (busy) {
        lblBlocks->setText(ExtractBlockText(true, done, total));
        return;
    }
    // 7. The job is over.
    Timer1.stop();
    // Read again, because the last blocks may have been finished between the first reading and the
    // busy test. With the older numbers a complete job could pass for one cut short.
    const int32_t finalDone = writer_.BlocksDone(), finalTotal = writer_.BlocksTotal();
    if (finalDone == finalTotal) {
        // Set before sizeDisplay(), which then writes the size actually reached instead of the
        // estimate.
        written_ = writer_.OutputMegabytes() > 0;
        sizeDisplay();
        lblBlocks->setText(ExtractBlockText(false, finalDone, finalTotal));
        // A job shorter than a second, or whose last tick came before its first block, showed
        // no time at all: the end shows what it took, with nothing left.
        const int32_t took = ExtractElapsedSeconds(jobStart_.time(), QTime::currentTime(), pausedSeconds_);
        lblTime->setText(ExtractTimeText(took) + QStringLiteral(" / ") + ExtractTimeText(0));
        cmdView->setVisible(true);
        cmdLaunch->setVisible(true);
        cmdLaunch->setEnabled(selectedApp_ >= 0);
        // The last entry of the list is "(Define Applications)" and no application. With three
        // applications the list counts 4, so a remembered 3 is not selected here.
        if (selectedApp_ + 1 != cmbApps->count())
            cmbApps->setCurrentIndex(selectedApp_);
        cmbApps->setVisible(true);
    }
    if (writer_.ErrorCode() == 0) {
        updating_ = true;
        txtDescription->setText(writer_.Description());
        updating_ = false;
    }
    QApplication::beep();
    cmdPause->setVisible(false);
    cmdNew->setVisible(true);
    // Comes after the sizes, block counts and description have been read, since it closes the
    // writer's files.
    endJob(true);
    // The next job takes its name from the image that is active then.
    nameSource_.clear();
}

// Resume and Stop act only on a busy writer, so a paused job has to go on counting as busy.
void ExtractWindow::cmdPause_Click()
{
    if (!writer_.Busy())
        return;
    writer_.PauseJob();
    Timer1.stop();
    // Resume measures the length of the pause from here, so that it does not count as working
    // time.
    pauseStart_ = QDateTime::currentDateTime();
    cmdResume->setVisible(true);
    cmdStop->setVisible(true);
    cmdPause->setVisible(false);
}

void ExtractWindow::cmdResume_Click()
{
    if (!writer_.Busy())
        return;
    // The same wrap at midnight as in ExtractElapsedSeconds(): a pause from 23:59:30 to 00:00:10
    // gives -82800 + 86400 - 3540 - 20 = 40 seconds.
    const QTime now = QTime::currentTime(), start = pauseStart_.time();
    int32_t hours = now.hour() - start.hour();
    int32_t extra = hours * 3600;
    if (hours < 0)
        extra += 86400;
    // Added to the earlier pauses, since a job can be paused more than once.
    pausedSeconds_ += extra + (now.minute() - start.minute()) * 60 + (now.second() - start.second());
    cmdPause->setVisible(true);
    cmdStop->setVisible(false);
    cmdResume->setVisible(false);
    writer_.ResumeJob();
    Timer1.start(500);
}

// Reached from a paused job, the state in which the Stop button is shown. View and Launch are not
// offered, because the output is incomplete, and nameSource_ is kept so that New proposes from the
// same name.
void ExtractWindow::cmdStop_Click()
{
    if (!writer_.Busy())
        return;
    cmdStop->setVisible(false);
    cmdResume->setVisible(false);
    endJob(true);
    cmdNew->setVisible(true);
}

bool ExtractWindow::acceptTiffLimit()
{
    // The estimate decides, and an estimate can be off, so the user may go on regardless. The
    // question comes from exactly 4096 MB upwards, and not for the types outside classic TIFF.
    const double expected = writer_.EstimatedMegabytes();
    if (!classicTiff(writer_.CompressionType()) || expected < kClassicTiffLimitMb)
        return true;
    const QString text = QStringLiteral("The output is expected to take ") + sizeText(expected) +
                         QStringLiteral(", but a TIFF or Kvd file cannot grow past 4 GB and the extraction would "
                                        "fail there. Choose JPEG 2000 or a smaller region or size to stay below it.\n\n"
                                        "Extract anyway?");
    return frame_.dialogs().message(text, ui::MsgButtons::OkCancel, ui::MsgIcon::Exclamation) == ui::MsgResult::Ok;
}

// Prepares the same region of the active image once more. The corners are formed from the writer's
// region: a left of 100 and a width of 300 go in as 100 and 400, which DoExtract() turns back into
// the same region.
void ExtractWindow::cmdNew_Click()
{
    saveSettings();
    const int32_t left = writer_.RegionLeft(), top = writer_.RegionTop();
    DoExtract(left, left + writer_.RegionWidth(), top, top + writer_.RegionHeight());
}

void ExtractWindow::cmdClose_Click()
{
    // closeEvent() calls this again on the way out, so endJob() has to bear being run twice.
    endJob(false);
    close();
}

void ExtractWindow::cmdView_Click()
{
    // As if this program were started on the output: the command line is handed to this
    // instance, never to whichever other one would answer the hand-over.
    frame_.QueueCommandLine(txtOutputFile->text());
}

void ExtractWindow::cmdLaunch_Click()
{
    // An index equal to appCount_ belongs to "(Define Applications)", which has no program to
    // start.
    if (selectedApp_ < 0 || selectedApp_ >= appCount_ || appPaths_[size_t(selectedApp_)].isEmpty()) {
        QApplication::beep();
        return;
    }
    // The path is passed as one argument of its own, so spaces in it need no quotes. The program
    // is detached and lives on when this one ends.
    QProcess::startDetached(appPaths_[size_t(selectedApp_)], {txtOutputFile->text()});
}

// ---- the application list --------------------------------------------------------------------

void ExtractWindow::FillAppList()
{
    // Rebuilds the list from the settings, where DefineAppWindow numbers the entries from 0
    // without gaps. The first missing name or path is therefore the end of the list.
    cmbApps->clear();
    appCount_ = 0;
    shell::Settings& settings = frame_.settings();
    for (int n = 0; n < kMaxApps; ++n) {
        const QString name = settings.ReadSetting(kSection, QStringLiteral("AppName%1").arg(n));
        const QString path = settings.ReadSetting(kSection, QStringLiteral("AppPath%1").arg(n));
        if (name.isEmpty() || path.isEmpty())
            break;
        appPaths_[size_t(n)] = path;
        cmbApps->addItem(name);
        ++appCount_;
    }
    // This entry must stay last: appListChosen() recognises it by its position.
    cmbApps->addItem(QStringLiteral("(Define Applications)"));
    if (appCount_ == 0)
        selectedApp_ = -1;
    else if (selectedApp_ > appCount_)
        selectedApp_ = static_cast<int16_t>(appCount_);
    cmdLaunch->setEnabled(appCount_ > 0);
}

void ExtractWindow::appListChosen(int index)
{
    if (index == cmbApps->count() - 1) {
        // The dialog writes each change to the settings at once, so reading the list again
        // afterwards is all that is needed to take them over.
        DefineAppWindow window(frame_.settings(), this);
        window.adjustSize();
        const QRect mine = frameGeometry();
        // QRect::right() is left + width - 1, hence the + 1. For a window from 100 to 499 and a
        // dialog 300 wide this gives 200, so both end at 499.
        window.move(mine.right() - window.frameGeometry().width() + 1, mine.bottom() - window.frameGeometry().height() + 1);
        frame_.dialogs().execDialog(window);
        FillAppList();
        // Selects the last application, the one before the closing entry: four entries give index
        // 2. With no applications the count is 1 and the result is -1, nothing chosen.
        selectedApp_ = static_cast<int16_t>(cmbApps->count() - 2);
        cmbApps->setCurrentIndex(selectedApp_);
        cmdLaunch->setEnabled(selectedApp_ >= 0);
        return;
    }
    cmdLaunch->setEnabled(true);
    selectedApp_ = static_cast<int16_t>(index);
}

// ---- activation and unload -------------------------------------------------------------------

void ExtractWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        activated();
}

// Runs when this window becomes active. It closes the window if the image it works on is gone, and
// otherwise brings that image forward and marks the region on it again.
void ExtractWindow::activated()
{
    if (!source_) {
        return;
    }
    imagewindow::ImageWindow* holder = nullptr;
    for (imagewindow::ImageWindow* w : frame_.loadedImageWindows())
        if (w && &w->control() == source_.data())
            holder = w;
    if (!holder) {
        // Forgotten before the close, so that endJob() does not reach for the control. The close
        // itself waits until the activation event has been dealt with.
        source_ = nullptr;
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    // A tool window counts as active while its frame is: only the user's own activation of this
    // window brings its source back, never a change of windows in the frame.
    if (frame_.ActiveForm() != holder && QApplication::activeWindow() == this && !activating_) {
        // The source window becomes the frame's active window again, so that the region the
        // job covers is the one marked on the screen. The keyboard stays here: the user just
        // came to this window to type.
        activating_ = true;
        holder->bringToFront();
        // Lets the change of active window take effect before it is tested below. The activations
        // it causes come back to this method, where activating_ keeps them from starting the
        // exchange again.
        QCoreApplication::processEvents();
        if (QApplication::activeWindow() != this)
            activateWindow();
        activating_ = false;
    }
    // The region is marked only on its own image, not while another one is in front.
    if (frame_.ActiveForm() == holder)
        redrawSelection();
}

// A plain widget has no default or cancel button as a dialog has, so Escape and Enter are handled
// here. Enter does nothing special when Extract is hidden or disabled, as during a job.
void ExtractWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        cmdClose->click();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && cmdExtract->isVisible() &&
        cmdExtract->isEnabled()) {
        cmdExtract->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Ends a running job and stores the settings and the position, whichever way the window is closed.
void ExtractWindow::closeEvent(QCloseEvent* event)
{
    if (!unloaded_) {
        // Stopped first, so that no tick takes the ending of the job for its completion.
        Timer1.stop();
        endJob(false);
        saveSettings();
        savePosition();
    }
    QWidget::closeEvent(event);
}

} // namespace remote
