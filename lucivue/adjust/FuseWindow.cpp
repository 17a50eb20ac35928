#include "adjust/FuseWindow.h"

#include <algorithm>
#include <cmath>

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFrame>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSlider>
#include <QValueAxis>
#include <QVBoxLayout>

#include "adjust/OffsetMarker.h"
#include "adjust/WindowPlacement.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "shell/ImageSet.h"
#include "shell/ImageSetWriter.h"
#include "shell/ShellImageWindows.h"
#include "shell/ShellUtils.h"

namespace adjust {

namespace {

constexpr const char* kSection = "ImageFusion";
constexpr int kSteps[7] = {-100, -10, -1, 0, 1, 10, 100};
const char* const kStepTips[7] = {"Minus 100", "Minus 10", "Minus 1", "", "Plus 1", "Plus 10", "Plus 100"};
const QColor kPresetColours[8] = {QColor(255, 0, 0),   QColor(255, 0, 255), QColor(128, 0, 255),
                                  QColor(0, 0, 255),   QColor(0, 255, 255), QColor(0, 255, 0),
                                  QColor(255, 255, 0), QColor(255, 128, 0)};

QColor hueColour(int hue)
{
    const int32_t rgb = shell::HSVtoRGB(hue, 255, 255);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// The plain colour of a member's colour button: its false colour, else neutral grey.
QColor buttonColour(const cFusion& m)
{
    const bool falseColour = m.FalseColor && (m.Channels == 1 || m.MakeGray);
    return falseColour ? hueColour(m.FalseHue) : QColor(Qt::gray);
}

QSlider* slider(QWidget* parent, const QString& name, int min, int max, int page, int tick)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(min, max);
    s->setPageStep(page);
    if (tick > 0) {
        s->setTickInterval(tick);
        s->setTickPosition(QSlider::TicksBelow);
    }
    return s;
}

// The panel's title with its "X" at the right.
QHBoxLayout* titleRow(QLabel* title, QPushButton* close)
{
    auto* row = new QHBoxLayout;
    row->addWidget(title, 1);
    row->addWidget(close, 0, Qt::AlignTop);
    return row;
}

} // namespace

// A dragged handle applies its value when it is released; a click on the track and keyboard
// steps apply at once (after the slider took its new value).
void FuseWindow::whenSliderSettles(QSlider* slider, std::function<void()> apply)
{
    connect(slider, &QSlider::sliderReleased, this, apply);
    connect(slider, &QSlider::actionTriggered, this, [this, apply](int action) {
        if (action != QAbstractSlider::SliderMove)
            QMetaObject::invokeMethod(this, apply, Qt::QueuedConnection);
    });
}

FuseWindow::FuseWindow(mainframe::MainFrame& frame) : ToolDialog(&frame), frame_(frame)
{
    setObjectName(QStringLiteral("frmFuse"));
    setWindowTitle(tr("Image Fusion Adjustments"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    ready_ = false;
    histogramsFetched_ = false;
    shownImage_ = -1;
    buildForm();
    adjustSize();
    const QRect main = frame_.frameGeometry();
    RestorePosition(frame_, *this, QString::fromLatin1(kSection), QStringLiteral("WindowLeft"),
                    QStringLiteral("WindowTop"), QPoint(main.x() + main.width() - width() - 100, main.y() + 7));
    imagewindow::ImageWindow* active = frame_.ActiveForm();
    if (!active || !active->control().IsFused()) {
        loaded_ = false;
        return;
    }
    selected_ = 0;
    allFalseColor_ = true;
    resetBCG();
    UpdateState(true);
}

FuseWindow::~FuseWindow() = default;

// ---- Form ----

void FuseWindow::buildForm()
{
    auto* layout = new QHBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(buildMemberList(), 0, Qt::AlignTop);
    frmHue = buildHuePanel();
    frmBCG = buildBCGPanel();
    frmPosition = buildPositionPanel();
    frmHisto = buildHistoPanel();
    for (QWidget* panel : {frmHue, frmBCG, frmHisto, frmPosition}) {
        layout->addWidget(panel, 0, Qt::AlignTop);
        panel->hide();
    }
}

QWidget* FuseWindow::buildMemberList()
{
    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("frmProbes"));
    frmProbes = list;
    auto* grid = new QGridLayout(list);
    for (int row = 0; row < kRows; ++row) {
        chkVisible[size_t(row)] = new QCheckBox(list);
        chkVisible[size_t(row)]->setObjectName(QStringLiteral("chkVisible_%1").arg(row));
        // A box without a caption answers clicks on its mark only: kept at its own size.
        chkVisible[size_t(row)]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        cmdHue[size_t(row)] = shell::NamedButton(list, QStringLiteral("cmdHue_%1").arg(row), QString(), tr("Cycle Color Setting"));
        cmdHue[size_t(row)]->setFixedSize(22, 18);
        lblProbe[size_t(row)] = new QLabel(row == 0 ? QStringLiteral("ALL") : QString(), list);
        lblProbe[size_t(row)]->setObjectName(QStringLiteral("lblProbe_%1").arg(row));
        picInvert[size_t(row)] = new QLabel(QStringLiteral("I"), list);
        picInvert[size_t(row)]->setObjectName(QStringLiteral("picInvert_%1").arg(row));
        picInvert[size_t(row)]->hide();
        grid->addWidget(chkVisible[size_t(row)], row, 0);
        grid->addWidget(cmdHue[size_t(row)], row, 1);
        grid->addWidget(lblProbe[size_t(row)], row, 2);
        grid->addWidget(picInvert[size_t(row)], row, 3);
        connect(chkVisible[size_t(row)], &QCheckBox::clicked, this, [this, row] { visibleClicked(row); });
        connect(cmdHue[size_t(row)], &QPushButton::clicked, this, [this, row] { hueButtonClicked(row); });
        lblProbe[size_t(row)]->installEventFilter(this);
        picInvert[size_t(row)]->installEventFilter(this);
    }
    auto* bar = new QHBoxLayout;
    cmdCycleViz = shell::NamedButton(list, QStringLiteral("cmdCycleViz"), QStringLiteral(">>"), tr("Cycle Visible Image"));
    chkDispFrmHue = new QCheckBox(tr("Color"), list);
    chkDispFrmHue->setObjectName(QStringLiteral("chkDispFrmHue"));
    chkDispFrmHue->setToolTip(tr("Show/Hide Color Dialog"));
    chkDispFrmBCG = new QCheckBox(tr("B/C"), list);
    chkDispFrmBCG->setObjectName(QStringLiteral("chkDispFrmBCG"));
    chkDispFrmBCG->setToolTip(tr("Show/Hide Contrast Dialog"));
    chkDispFrmPos = new QCheckBox(tr("Pos"), list);
    chkDispFrmPos->setObjectName(QStringLiteral("chkDispFrmPos"));
    chkDispFrmPos->setToolTip(tr("Show/Hide Position Dialog"));
    cmdTile = shell::NamedButton(list, QStringLiteral("cmdTile"), tr("Tile"), tr("Open each image in its own window"));
    grid->addWidget(cmdTile, kRows, 0, 1, 4);
    connect(cmdTile, &QPushButton::clicked, this, [this] { cmdTile_Click(); });
    bar->addWidget(cmdCycleViz);
    bar->addWidget(chkDispFrmHue);
    bar->addWidget(chkDispFrmBCG);
    bar->addWidget(chkDispFrmPos);
    // The buttons keep their own widths, so the room right of "Pos" shows how wide the rows are.
    bar->addStretch(1);
    grid->addLayout(bar, kRows + 1, 0, 1, 4);
    connect(cmdCycleViz, &QPushButton::clicked, this, [this] { cycleVisible(); });
    const std::pair<QCheckBox*, QWidget**> toggles[] = {{chkDispFrmHue, &frmHue}, {chkDispFrmBCG, &frmBCG}, {chkDispFrmPos, &frmPosition}};
    for (const auto& [box, panel] : toggles) {
        QWidget** p = panel;
        connect(box, &QCheckBox::toggled, this, [this, p](bool on) {
            if (ready_)
                showPanel(*p, on);
        });
    }
    return list;
}

QPushButton* FuseWindow::closeButton(QWidget* panel, const char* name, QCheckBox* toggle)
{
    // The panel's "X" does what its toggle below the member list does.
    QPushButton* button = shell::NamedButton(panel, QString::fromLatin1(name), QStringLiteral("X"), tr("Close"));
    button->setFixedSize(18, 18);
    connect(button, &QPushButton::clicked, this, [this, toggle] {
        if (ready_)
            toggle->toggle();
    });
    return button;
}

QWidget* FuseWindow::buildHuePanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("frmHue"));
    auto* layout = new QVBoxLayout(panel);
    lblHueTitle = new QLabel(panel);
    lblHueTitle->setObjectName(QStringLiteral("lblHueTitle"));
    cmdCLoseHue = closeButton(panel, "cmdCLoseHue", chkDispFrmHue);
    layout->addLayout(titleRow(lblHueTitle, cmdCLoseHue));
    sldFalseHue = slider(panel, QStringLiteral("sldFalseHue"), 0, 255, 10, 32);
    layout->addWidget(sldFalseHue);
    auto* presets = new QHBoxLayout;
    for (int k = 0; k < 8; ++k) {
        cmdHuePreset[size_t(k)] = shell::NamedButton(panel, QStringLiteral("cmdHuePreset_%1").arg(k), QString());
        cmdHuePreset[size_t(k)]->setFixedSize(22, 18);
        cmdHuePreset[size_t(k)]->setStyleSheet(QStringLiteral("background-color: %1;").arg(kPresetColours[k].name()));
        presets->addWidget(cmdHuePreset[size_t(k)]);
        connect(cmdHuePreset[size_t(k)], &QPushButton::clicked, this, [this, k] { presetClicked(k); });
    }
    layout->addLayout(presets);
    // The outline around the box marks an inverted member.
    shpInvertOutline = new QFrame(panel);
    shpInvertOutline->setObjectName(QStringLiteral("shpInvertOutline"));
    shpInvertOutline->setFrameShape(QFrame::NoFrame);
    auto* outlined = new QHBoxLayout(shpInvertOutline);
    outlined->setContentsMargins(2, 2, 2, 2);
    chkInvertColors = new QCheckBox(tr("Invert Dark and Light"), shpInvertOutline);
    chkInvertColors->setObjectName(QStringLiteral("chkInvertColors"));
    outlined->addWidget(chkInvertColors);
    layout->addWidget(shpInvertOutline);
    cmdResetColor = shell::NamedButton(panel, QStringLiteral("cmdResetColor"), tr("Reset"), tr("Reset to colors specified in image file."));
    layout->addWidget(cmdResetColor);
    whenSliderSettles(sldFalseHue, [this] { hueReleased(); });
    connect(chkInvertColors, &QCheckBox::clicked, this, [this] { invertClicked(); });
    connect(cmdResetColor, &QPushButton::clicked, this, [this] { resetColour(); });
    return panel;
}

QWidget* FuseWindow::buildBCGPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("frmBCG"));
    auto* grid = new QGridLayout(panel);
    lblBCGTitle = new QLabel(panel);
    lblBCGTitle->setObjectName(QStringLiteral("lblBCGTitle"));
    cmdCloseBCG = closeButton(panel, "cmdCloseBCG", chkDispFrmBCG);
    grid->addLayout(titleRow(lblBCGTitle, cmdCloseBCG), 0, 0, 1, 3);
    sldBright = slider(panel, QStringLiteral("sldBright"), -127, 127, 5, 16);
    sldContrast = slider(panel, QStringLiteral("sldContrast"), -127, 127, 5, 16);
    sldGamma = slider(panel, QStringLiteral("sldGamma"), -19, 20, 5, 5);
    txtBright = new QLabel(QStringLiteral("0"), panel);
    txtBright->setObjectName(QStringLiteral("txtBright"));
    txtContrast = new QLabel(QStringLiteral("0"), panel);
    txtContrast->setObjectName(QStringLiteral("txtContrast"));
    txtGamma = new QLabel(QStringLiteral("1.0"), panel);
    txtGamma->setObjectName(QStringLiteral("txtGamma"));
    const char* names[3] = {"Brightness", "Contrast", "Gamma"};
    QSlider* sliders[3] = {sldBright, sldContrast, sldGamma};
    QLabel* readouts[3] = {txtBright, txtContrast, txtGamma};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(tr(names[i]), panel), 1 + i, 0);
        grid->addWidget(sliders[i], 1 + i, 1);
        grid->addWidget(readouts[i], 1 + i, 2);
        QSlider* s = sliders[i];
        whenSliderSettles(s, [this, s] { bcgSliderChanged(s); });
    }
    // "Th" stands in its frame, whose caption says what the toggle does.
    auto* frameAutoCon = new QGroupBox(tr("Auto Contrast "), panel);
    frameAutoCon->setObjectName(QStringLiteral("frameAutoCon"));
    auto* autoConLayout = new QHBoxLayout(frameAutoCon);
    autoConLayout->setContentsMargins(4, 2, 4, 2);
    chkAutoConThumb = new QCheckBox(tr("Th"), frameAutoCon);
    autoConLayout->addWidget(chkAutoConThumb);
    chkAutoConThumb->setObjectName(QStringLiteral("chkAutoConThumb"));
    chkAutoConThumb->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    chkAutoConThumb->setToolTip(tr("Perform Auto Contrast Adjustment on the Thumbnail Image"));
    cmdBCGCompare = shell::NamedButton(panel, QStringLiteral("cmdBCGCompare"), tr("Compare"), tr("Compare To Un-Adjusted Image"));
    chkDispFormHisto = new QCheckBox(tr("Histogram"), panel);
    chkDispFormHisto->setObjectName(QStringLiteral("chkDispFormHisto"));
    chkDispFormHisto->setToolTip(tr("Show/Hide Histogram Chart"));
    cmdResetBCG = shell::NamedButton(panel, QStringLiteral("cmdResetBCG"), tr("Reset"), tr("Reset to Neutral Values"));
    grid->addWidget(frameAutoCon, 4, 0);
    grid->addWidget(cmdBCGCompare, 4, 1);
    grid->addWidget(chkDispFormHisto, 5, 0);
    grid->addWidget(cmdResetBCG, 5, 1);
    connect(chkAutoConThumb, &QCheckBox::clicked, this, [this](bool on) { autoConClicked(on); });
    connect(cmdBCGCompare, &QPushButton::pressed, this, [this] { comparePressed(); });
    connect(cmdBCGCompare, &QPushButton::released, this, [this] { compareReleased(); });
    connect(chkDispFormHisto, &QCheckBox::toggled, this, [this](bool on) {
        if (ready_)
            toggleHisto(on);
    });
    connect(cmdResetBCG, &QPushButton::clicked, this, [this] {
        resetBCG();
        if (selected_ > 0) {
            if (cFusion* m = member(selected_)) {
                m->Brightness = 0;
                m->Contrast = 0;
                m->GammaVal = 1.0;
                m->LowClip = 0;
                m->HighClip = 256;
                SendBCG(true);
            }
            return;
        }
        if (frame_.dialogs().message(QStringLiteral("Reset the adjustments of all images?"), ui::MsgButtons::YesNo,
                                     ui::MsgIcon::Question) != ui::MsgResult::Yes)
            return;
        for (cFusion& m : *members_) {
            m.Brightness = 0;
            m.Contrast = 0;
            m.GammaVal = 1.0;
            m.LowClip = 0;
            m.HighClip = 256;
        }
        SendAdjustments();
    });
    return panel;
}

QWidget* FuseWindow::buildPositionPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("frmPosition"));
    auto* grid = new QGridLayout(panel);
    lblPosTitle = new QLabel(panel);
    lblPosTitle->setObjectName(QStringLiteral("lblPosTitle"));
    cmdCLosePosition = closeButton(panel, "cmdCLosePosition", chkDispFrmPos);
    grid->addLayout(titleRow(lblPosTitle, cmdCLosePosition), 0, 0, 1, 9);
    for (int axis = 0; axis < 2; ++axis) {
        grid->addWidget(new QLabel(axis == 0 ? QStringLiteral("X") : QStringLiteral("Y"), panel), 1 + axis, 0);
        for (int i = 0; i < 7; ++i) {
            QPushButton* b = shell::NamedButton(panel, QStringLiteral("cmdPos%1_%2").arg(axis == 0 ? 'X' : 'Y').arg(i),
                                    kSteps[i] == 0 ? QStringLiteral("0") : QString::number(kSteps[i]),
                                    QString::fromLatin1(kStepTips[i]));
            b->setFixedWidth(36);
            (axis == 0 ? cmdPosX : cmdPosY)[size_t(i)] = b;
            grid->addWidget(b, 1 + axis, 1 + i);
            connect(b, &QPushButton::clicked, this, [this, axis, i] { positionStep(axis == 0, i); });
        }
    }
    txtPosX = new QLineEdit(panel);
    txtPosX->setObjectName(QStringLiteral("txtPosX"));
    txtPosX->setReadOnly(true);
    txtPosY = new QLineEdit(panel);
    txtPosY->setObjectName(QStringLiteral("txtPosY"));
    txtPosY->setReadOnly(true);
    grid->addWidget(txtPosX, 3, 1, 1, 3);
    grid->addWidget(txtPosY, 3, 4, 1, 3);
    cmdPosReset = shell::NamedButton(panel, QStringLiteral("cmdPosReset"), tr("Reset Offset  (0,0)"));
    grid->addWidget(cmdPosReset, 4, 1, 1, 7);
    shpPosRef = new OffsetMarker(panel);
    grid->addWidget(shpPosRef, 1, 8, 4, 1, Qt::AlignCenter);
    connect(cmdPosReset, &QPushButton::clicked, this, [this] { positionReset(); });
    return panel;
}

QWidget* FuseWindow::buildHistoPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("frmHisto"));
    auto* layout = new QVBoxLayout(panel);
    cmdCloseHisto = closeButton(panel, "cmdCloseHisto", chkDispFormHisto);
    layout->addWidget(cmdCloseHisto, 0, Qt::AlignRight);
    chart_ = new QChart;
    chart_->legend()->hide();
    plot = new QChartView(chart_, panel);
    plot->setObjectName(QStringLiteral("plot"));
    plot->setFixedSize(320, 220);
    layout->addWidget(plot);
    sldHistoThresh[0] = slider(panel, QStringLiteral("sldHistoThresh_0"), 0, 120, 5, 0);
    sldHistoThresh[1] = slider(panel, QStringLiteral("sldHistoThresh_1"), 135, 256, 5, 0);
    sldHistoThresh[1]->setValue(256);
    for (int k = 0; k < 2; ++k) {
        layout->addWidget(sldHistoThresh[size_t(k)]);
        QSlider* s = sldHistoThresh[size_t(k)];
        whenSliderSettles(s, [this, k] { clipChanged(k); });
    }
    return panel;
}

// ---- The image and its members ----

imagewindow::ImageWindow* FuseWindow::fusedWindow() const
{
    imagewindow::ImageWindow* active = frame_.ActiveForm();
    return active && active->control().IsFused() ? active : nullptr;
}

QString FuseWindow::fuseCommand(const QString& name, const QString& text)
{
    imagewindow::ImageWindow* window = frame_.ActiveForm();
    if (!window)
        return {};
    QString input = text;
    reply_ = window->control().DoFuseCmd(name, input);
    return reply_;
}

void FuseWindow::warn(const QString& text)
{
    frame_.dialogs().message(text, ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
}

cFusion* FuseWindow::member(int row) const
{
    if (!members_ || row < 1 || row > int(members_->size()))
        return nullptr;
    return &(*members_)[size_t(row - 1)];
}

int FuseWindow::memberCount() const
{
    return members_ ? int(members_->size()) : 0;
}

bool FuseWindow::GetMembers(int window)
{
    const std::vector<imagewindow::ImageWindow*> windows = frame_.loadedImageWindows();
    if (window > int(windows.size()) - 1)
        return false;
    imagewindow::ImageWindow* target = window < 0 ? frame_.ActiveForm() : windows[size_t(window)];
    if (!target)
        return false;
    QString input;
    reply_ = target->control().DoFuseCmd(QStringLiteral("GetMembers"), input);
    switch (fuse::ParseMembers(reply_, autoConThumb_, target->fuseSet)) {
    case fuse::Reply::Fail:
        warn(QStringLiteral("GetMembers: Error"));
        return false;
    case fuse::Reply::InvalidXml:
        warn(QStringLiteral("GetMembers: Invalid XML \r\nImage Fusion Adjustments Dialog Cannot Be Opened "));
        return false;
    case fuse::Reply::Ok:
        break;
    }
    return !target->fuseSet.empty();
}

void FuseWindow::UpdateState(bool loading)
{
    imagewindow::ImageWindow* window = fusedWindow();
    if (!window) {
        setEnabled(false);
        return;
    }
    if (window->imageNum == shownImage_ && !loading && members_) {
        ready_ = true;
        setEnabled(true);
        return;
    }
    shownImage_ = window->imageNum;
    window_ = window;
    members_ = &window->fuseSet;
    if (members_->empty() && !GetMembers(-1)) {
        loaded_ = false;
        members_ = nullptr;
        return;
    }
    ready_ = false;
    histogramsFetched_ = false;
    if (selected_ > memberCount() || loading) {
        int visible = 0;
        for (const cFusion& m : *members_)
            visible += m.Visible ? 1 : 0;
        int initial = 0;
        if (visible > 0 && visible < memberCount())
            initial = nextVisible(0);
        selected_ = initial;
    }
    LoadChannelRows();
    ready_ = true;
    refreshVisibility();
    SelectRow(selected_);
    setEnabled(true);
}

void FuseWindow::LoadChannelRows()
{
    const int count = memberCount();
    for (int row = 0; row < kRows; ++row) {
        const bool shown = row <= count;
        chkVisible[size_t(row)]->setVisible(shown);
        cmdHue[size_t(row)]->setVisible(shown);
        lblProbe[size_t(row)]->setVisible(shown);
        if (!shown)
            picInvert[size_t(row)]->hide();
    }
    QString title = shell::StripQuery(shell::GetFileName(window_ ? window_->control().ImagePath() : QString()));
    lblProbe[0]->setText(title.isEmpty() ? QStringLiteral("ALL") : title);
    const bool wasReady = ready_;
    for (int n = 1; n <= count; ++n) {
        cFusion& m = *member(n);
        lblProbe[size_t(n)]->setText(m.Dye.isEmpty() ? m.Name : m.Dye);
        tipFactory_.AssignToolTip(cmdHue[size_t(n)], QStringLiteral("File=") + m.Name + QStringLiteral("\r\n  ") +
                                                         (m.desc.isEmpty() ? QStringLiteral("No scan parameters available.") : m.desc));
        ready_ = false;
        chkVisible[size_t(n)]->setChecked(m.Visible);
        ready_ = wasReady;
        if (m.FalseHue == -1) {
            m.FalseHue = m.DefaultHue;
            if (m.DefaultHue != -1)
                m.FalseColor = true;
        }
        PaintHueButton(n);
    }
    PaintHueButton(0);
    fitCaption();
}

void FuseWindow::fitCaption()
{
    // The rows take their new widths now, so the frame's width is that of its rows.
    layout()->activate();
    frmProbes->layout()->activate();
    chooseCaption();
}

// The caption follows the frame's width, also when the frame takes its size later.
void FuseWindow::resizeEvent(QResizeEvent* event)
{
    ToolDialog::resizeEvent(event);
    chooseCaption();
}

void FuseWindow::chooseCaption()
{
    const QRect pos = chkDispFrmPos->geometry();
    // A frame hardly wider than its buttons leaves no room for the whole caption.
    setWindowTitle(pos.left() + 2 * pos.width() > frmProbes->width() ? tr("Image Fusion Adj.")
                                                                      : tr("Image Fusion Adjustments"));
}

void FuseWindow::PaintHueButton(int row)
{
    QPushButton* b = cmdHue[size_t(row)];
    QString style;
    if (row == 0) {
        style = allFalseColor_ ? QStringLiteral("background-color: black;") : QStringLiteral("background-color: gray;");
    } else if (const cFusion* m = member(row)) {
        if ((m->Channels == 1 && m->FalseColor) || (m->Channels != 1 && m->MakeGray && m->FalseColor))
            style = QStringLiteral("background-color: %1;").arg(hueColour(m->FalseHue).name());
        else if (m->Channels == 1 || m->MakeGray)
            style = QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 black, stop:1 white);");
        else
            style = QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 red, stop:0.5 green, stop:1 blue);");
    }
    b->setStyleSheet(style);
}

// ---- Selection and panels ----

void FuseWindow::SelectRow(int row)
{
    selected_ = std::clamp(row, 0, memberCount());
    for (int r = 0; r < kRows; ++r)
        lblProbe[size_t(r)]->setStyleSheet(r == selected_ ? QStringLiteral("border: 1px solid black;") : QString());
    if (selected_ == 0) {
        refreshSummary();
        SendAdjustments();
    }
    refreshPanels();
    DrawHistogram();
    refreshInvertBox();
    refreshPresetOutline();
}

void FuseWindow::refreshPanels()
{
    const cFusion* m = member(selected_);
    const bool enabled = m && m->Visible;
    refreshHuePanel(enabled);
    refreshBCGPanel(enabled);
    refreshPositionPanel(enabled);
}

void FuseWindow::setPanelTitle(QLabel* title, const QString& text, bool enabled)
{
    if (selected_ == 0) {
        title->setText(QStringLiteral("Please Select One Image\n") + text);
        title->setStyleSheet(QStringLiteral("color: red;"));
    } else if (!enabled) {
        title->setText(QStringLiteral("Selection Is Not Visible"));
        title->setStyleSheet(QStringLiteral("color: red;"));
    } else {
        title->setText(text);
        title->setStyleSheet(QString());
    }
}

void FuseWindow::refreshHuePanel(bool enabled)
{
    setPanelTitle(lblHueTitle, QStringLiteral("Color Adjustment"), enabled);
    sldFalseHue->setEnabled(enabled);
    for (QPushButton* b : cmdHuePreset)
        b->setEnabled(enabled);
    if (const cFusion* m = member(selected_); m && enabled) {
        QSignalBlocker block(sldFalseHue);
        sldFalseHue->setValue(std::clamp(255 - m->FalseHue, 0, 255));
    }
}

void FuseWindow::refreshBCGPanel(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{sldBright, sldContrast, sldGamma, txtBright, txtContrast, txtGamma,
                                                     sldHistoThresh[0], sldHistoThresh[1]})
        w->setEnabled(enabled);
    {
        QSignalBlocker block(chkAutoConThumb);
        chkAutoConThumb->setChecked(autoConThumb_);
    }
    setPanelTitle(lblBCGTitle, QStringLiteral("Contrast Adjustment"), enabled);
    const cFusion* m = member(selected_);
    if (m && enabled) {
        sldBright->setValue(m->Brightness);
        txtBright->setText(QString::number(sldBright->value()));
        sldContrast->setValue(m->Contrast);
        txtContrast->setText(QString::number(sldContrast->value()));
        sldGamma->setValue(fuse::PositionOfGamma(m->GammaVal));
        txtGamma->setText(QString::number(m->GammaVal, 'f', 2));
        sldHistoThresh[0]->setValue(m->LowClip);
        sldHistoThresh[1]->setValue(m->HighClip);
    } else if (m) {
        sldHistoThresh[0]->setValue(0);
        sldHistoThresh[1]->setValue(256);
    }
}

void FuseWindow::refreshPositionPanel(bool enabled)
{
    setPanelTitle(lblPosTitle, QStringLiteral("Position Adjustment"), enabled);
    // The read-outs follow the member's visibility; the step buttons stay usable, so a hidden
    // member can be placed before it is shown again.
    txtPosX->setEnabled(enabled);
    txtPosY->setEnabled(enabled);
    const cFusion* m = member(selected_);
    txtPosX->setText(m ? QString::number(m->XOffset) : QString());
    txtPosY->setText(m ? QString::number(m->YOffset) : QString());
    if (m)
        shpPosRef->setOffset(m->XOffset, m->YOffset, buttonColour(*m));
    else
        shpPosRef->clearOffset();
}

void FuseWindow::refreshInvertBox()
{
    const cFusion* m = member(selected_);
    chkInvertColors->setEnabled(m != nullptr);
    QSignalBlocker block(chkInvertColors);
    chkInvertColors->setChecked(m && m->InvertColors);
    shpInvertOutline->setFrameShape(m && m->InvertColors ? QFrame::Box : QFrame::NoFrame);
    for (int r = 1; r <= memberCount(); ++r)
        picInvert[size_t(r)]->setVisible(member(r)->InvertColors);
}

void FuseWindow::refreshPresetOutline()
{
    const cFusion* m = member(selected_);
    const int preset = m && m->FalseColor ? fuse::FindHuePreset(m->FalseHue) : -1;
    for (int k = 0; k < 8; ++k) {
        cmdHuePreset[size_t(k)]->setStyleSheet(
            QStringLiteral("background-color: %1; border: %2;")
                .arg(kPresetColours[k].name(), k == preset ? QStringLiteral("2px solid black") : QStringLiteral("1px solid gray")));
    }
}

void FuseWindow::refreshVisibility()
{
    const bool wasReady = ready_;
    ready_ = false;
    for (int r = 1; r <= memberCount(); ++r) {
        chkVisible[size_t(r)]->setChecked(member(r)->Visible);
        chkVisible[size_t(r)]->setStyleSheet(member(r)->Visible ? QString() : QStringLiteral("background-color: rgb(64, 64, 64);"));
    }
    ready_ = wasReady;
    refreshSummary();
}

void FuseWindow::refreshSummary()
{
    int visible = 0;
    for (int r = 1; r <= memberCount(); ++r)
        visible += member(r)->Visible ? 1 : 0;
    const bool all = visible == memberCount();
    const bool wasReady = ready_;
    ready_ = false;
    chkVisible[0]->setChecked(all);
    chkVisible[0]->setStyleSheet(all ? QString() : QStringLiteral("background-color: rgb(128, 64, 64);"));
    ready_ = wasReady;
    cmdCycleViz->setEnabled(visible > 0 && !all);
}

void FuseWindow::showPanel(QWidget* panel, bool show)
{
    if (show) {
        for (QWidget* other : {frmHue, frmBCG, frmPosition}) {
            if (other != panel) {
                other->hide();
                if (other == frmBCG)
                    frmHisto->hide();
            }
        }
        const bool wasReady = ready_;
        ready_ = false;
        chkDispFrmHue->setChecked(panel == frmHue);
        chkDispFrmBCG->setChecked(panel == frmBCG);
        chkDispFrmPos->setChecked(panel == frmPosition);
        ready_ = wasReady;
        panel->show();
        refreshPanels();
        if (panel == frmBCG && chkDispFormHisto->isChecked())
            toggleHisto(true);
    } else {
        panel->hide();
        if (panel == frmBCG)
            frmHisto->hide();
    }
    adjustSize();
}

// ---- Member list events ----

int FuseWindow::nextVisible(int after) const
{
    const int n = memberCount();
    for (int step = 1; step <= n; ++step) {
        const int row = (after + step - 1) % n + 1;
        if (member(row)->Visible)
            return row;
    }
    return after;
}

void FuseWindow::visibleClicked(int row)
{
    if (!ready_ || memberCount() == 0)
        return;
    if (row == 0) {
        for (cFusion& m : *members_)
            m.Visible = true;
        refreshVisibility();
        SelectRow(0);
    } else {
        cFusion* m = member(row);
        m->Visible = !m->Visible;
        refreshVisibility();
        SelectRow(row);
        if (!m->Visible)
            SelectRow(nextVisible(row));
    }
    SendAdjustments();
    refreshSummary();
}

void FuseWindow::labelClicked(int row)
{
    if (!ready_ || row > memberCount())
        return;
    if (cFusion* m = member(row); m && !m->Visible) {
        m->Visible = true;
        refreshVisibility();
        SendAdjustments();
    }
    SelectRow(row);
}

void FuseWindow::hueButtonClicked(int row)
{
    if (!ready_ || memberCount() == 0)
        return;
    SelectRow(row);
    if (row == 0) {
        allFalseColor_ = !allFalseColor_;
        for (cFusion& m : *members_) {
            m.Visible = true;
            m.FalseColor = allFalseColor_;
        }
    } else {
        cFusion* m = member(row);
        m->Visible = true;
        if (m->Channels == 1) {
            if (m->FalseHue < 0) {
                // No hue to show yet: the colour panel opens (or closes) to choose one.
                chkDispFrmHue->toggle();
                return;
            }
            m->FalseColor = !m->FalseColor;
        } else if (!m->MakeGray) {
            m->MakeGray = true;
            m->FalseColor = false;
        } else if (!m->FalseColor) {
            m->FalseColor = true;
        } else {
            m->MakeGray = false;
            m->FalseColor = false;
        }
    }
    for (int r = 0; r <= memberCount(); ++r)
        PaintHueButton(r);
    refreshVisibility();
    refreshInvertBox();
    refreshPresetOutline();
    refreshPanels();
    SendAdjustments();
}

void FuseWindow::cycleVisible()
{
    const int n = memberCount();
    if (!ready_ || n == 0)
        return;
    int visible = 0;
    for (int r = 1; r <= n; ++r)
        visible += member(r)->Visible ? 1 : 0;
    if (visible == 0 || visible == n)
        return;
    const bool last = member(n)->Visible;
    for (int k = n; k >= 2; --k)
        member(k)->Visible = member(k - 1)->Visible;
    member(1)->Visible = last;
    refreshVisibility();
    SelectRow(nextVisible(selected_));
    SendAdjustments();
}

// ---- Colour panel ----

void FuseWindow::hueReleased()
{
    cFusion* m = member(selected_);
    if (!ready_ || !m)
        return;
    const int hue = 255 - sldFalseHue->value();
    if (hue != m->FalseHue)
        m->FalseHue = hue;
    m->FalseColor = true;
    refreshPresetOutline();
    PaintHueButton(selected_);
    SendAdjustments();
}

void FuseWindow::presetClicked(int k)
{
    cFusion* m = member(selected_);
    if (!ready_ || !m)
        return;
    {
        QSignalBlocker block(sldFalseHue);
        sldFalseHue->setValue(255 - fuse::kHuePresets[size_t(k)]);
    }
    m->FalseHue = fuse::kHuePresets[size_t(k)];
    m->FalseColor = true;
    refreshPresetOutline();
    refreshInvertBox();
    PaintHueButton(selected_);
    SendAdjustments();
}

void FuseWindow::invertClicked()
{
    cFusion* m = member(selected_);
    if (!ready_ || !m || !m->Visible)
        return;
    m->InvertColors = !m->InvertColors;
    refreshInvertBox();
    SendAdjustments();
}

void FuseWindow::resetColour()
{
    if (!ready_ || memberCount() == 0)
        return;
    const auto reset = [](cFusion& m) {
        m.InvertColors = false;
        m.MakeGray = false;
        if (m.DefaultHue != -1)
            m.FalseHue = m.DefaultHue;
        m.FalseColor = m.Channels == 1;
    };
    if (cFusion* m = member(selected_)) {
        reset(*m);
        QSignalBlocker block(sldFalseHue);
        sldFalseHue->setValue(255 - m->FalseHue > 254 ? 0 : 255 - m->FalseHue);
    } else {
        for (cFusion& each : *members_)
            reset(each);
    }
    for (int r = 0; r <= memberCount(); ++r)
        PaintHueButton(r);
    refreshInvertBox();
    refreshPresetOutline();
    SendAdjustments();
}

// ---- Position panel ----

void FuseWindow::positionStep(bool x, int index)
{
    cFusion* m = member(selected_);
    if (!ready_ || !m || !window_)
        return;
    int32_t& offset = x ? m->XOffset : m->YOffset;
    const double half = (x ? window_->control().ImageWidth() : window_->control().ImageHeight()) / 2.0;
    const double moved = kSteps[index] == 0 ? 0.0 : double(offset) + kSteps[index];
    offset = int32_t(std::nearbyint(std::clamp(moved, -half, half)));
    refreshPositionPanel(m->Visible);
    SendAdjustments();
}

void FuseWindow::cmdTile_Click()
{
    QString text;
    if (!BuildMemberImageSet(text))
        return;
    shell::ShellContext context = frame_.shellContext();
    shell::ReportImageSetRunError(context, shell::ParseImageSetXml(context, text, QString()));
}

bool FuseWindow::BuildMemberImageSet(QString& text) const
{
    imagewindow::ImageWindow* window = fusedWindow();
    if (!window || memberCount() == 0)
        return false;
    const pindral::CPindric& control = window->control();
    // Members stored by id on an image server are reached through the fused image's own address.
    const qsizetype slash = window->Tag.lastIndexOf(u'/');
    const QString base = slash >= 0 ? window->Tag.left(slash + 1) : window->Tag + u'/';
    std::vector<shell::ImageSetView> views;
    for (const cFusion& m : *members_) {
        shell::ImageSetView view;
        view.url = m.Id == 0 ? m.Path : base + m.Path;
        view.x = control.viewX() + control.ViewWidth() / 2;
        view.y = control.viewY() + control.ViewHeight() / 2;
        view.zoom = control.zoom();
        view.focus = control.focus();
        view.transform = control.transform();
        views.push_back(std::move(view));
    }
    text = shell::WriteImageSetXml(2, views, false);
    return true;
}

void FuseWindow::positionReset()
{
    if (!ready_ || memberCount() == 0)
        return;
    if (cFusion* m = member(selected_)) {
        m->XOffset = 0;
        m->YOffset = 0;
    } else {
        if (frame_.dialogs().message(QStringLiteral("Reset the position of all images?"), ui::MsgButtons::YesNo,
                                     ui::MsgIcon::Question) != ui::MsgResult::Yes)
            return;
        for (cFusion& each : *members_) {
            each.XOffset = 0;
            each.YOffset = 0;
        }
    }
    const cFusion* selected = member(selected_);
    refreshPositionPanel(selected && selected->Visible);
    SendAdjustments();
}

// ---- Brightness, contrast, gamma and clips ----

void FuseWindow::bcgSliderChanged(QSlider* s)
{
    cFusion* m = member(selected_);
    if (!ready_ || !m)
        return;
    if (s == sldBright) {
        txtBright->setText(QString::number(s->value()));
        m->Brightness = s->value();
    } else if (s == sldContrast) {
        txtContrast->setText(QString::number(s->value()));
        m->Contrast = s->value();
    } else {
        txtGamma->setText(QString::number(fuse::GammaOfPosition(s->value()), 'f', 2));
        m->GammaVal = txtGamma->text().toDouble();
    }
    SendBCG(true);
}

void FuseWindow::clipChanged(int k)
{
    if (!ready_ || memberCount() == 0)
        return;
    const int value = sldHistoThresh[size_t(k)]->value();
    if (cFusion* m = member(selected_)) {
        (k == 0 ? m->LowClip : m->HighClip) = value;
        SendBCG(true);
        return;
    }
    for (cFusion& each : *members_)
        (k == 0 ? each.LowClip : each.HighClip) = value;
    SendAdjustments();
}

void FuseWindow::resetBCG()
{
    txtBright->setText(QStringLiteral("0"));
    sldBright->setValue(0);
    txtContrast->setText(QStringLiteral("0"));
    sldContrast->setValue(0);
    txtGamma->setText(QStringLiteral("1.00"));
    // The neutral position, so that slider and read-out agree.
    sldGamma->setValue(0);
    sldHistoThresh[0]->setValue(0);
    sldHistoThresh[1]->setValue(256);
}

void FuseWindow::comparePressed()
{
    if (!members_)
        return;
    compareStore_.clear();
    for (cFusion& m : *members_)
        compareStore_.push_back({m.Brightness, m.Contrast, m.LowClip, m.HighClip, m.GammaVal});
    const auto neutral = [](cFusion& m) {
        m.Brightness = 0;
        m.Contrast = 0;
        m.LowClip = 0;
        m.HighClip = 256;
        m.GammaVal = 1.0;
    };
    if (cFusion* m = member(selected_)) {
        neutral(*m);
        SendBCG(false);
    } else {
        for (cFusion& each : *members_)
            neutral(each);
        SendAdjustments();
    }
}

void FuseWindow::compareReleased()
{
    if (!members_ || compareStore_.size() != members_->size())
        return;
    for (size_t i = 0; i < members_->size(); ++i) {
        cFusion& m = (*members_)[i];
        m.Brightness = compareStore_[i].brightness;
        m.Contrast = compareStore_[i].contrast;
        m.LowClip = compareStore_[i].low;
        m.HighClip = compareStore_[i].high;
        m.GammaVal = compareStore_[i].gamma;
    }
    compareStore_.clear();
    if (selected_ == 0)
        SendAdjustments();
    else
        SendBCG(true);
}

void FuseWindow::autoConClicked(bool on)
{
    autoConThumb_ = on;
    command_ = fuse::ThumbAutoConText(on);
    fuseCommand(QStringLiteral("ThumbAutoCon"), command_);
    RefreshThumbnail();
}

// ---- Commands ----

QString FuseWindow::SetAdjustmentsXML()
{
    imagewindow::ImageWindow* window = fusedWindow();
    if (!window)
        return {};
    members_ = &window->fuseSet;
    command_ = fuse::SetAdjustmentsText(*members_);
    return command_;
}

void FuseWindow::SendAdjustments()
{
    fuseCommand(QStringLiteral("SetAdjustments"), SetAdjustmentsXML());
    RefreshThumbnail();
}

void FuseWindow::SendBCG(bool refresh)
{
    cFusion* m = member(selected_);
    if (!m)
        return;
    command_ = fuse::SetBCGText(selected_, *m);
    const QString reply = fuseCommand(QStringLiteral("SetBCG"), command_);
    if (refresh) {
        switch (fuse::ParseCurve(reply, "gam", gamma_[size_t(selected_)])) {
        case fuse::Reply::Fail:
            warn(QStringLiteral("SendBCG: Error"));
            break;
        case fuse::Reply::InvalidXml:
            warn(QStringLiteral("SendBCG: Invalid XML"));
            break;
        case fuse::Reply::Ok:
            break;
        }
        SendGetHisto(selected_);
    }
    RefreshThumbnail();
    DrawHistogram();
}

void FuseWindow::SendGetHisto(int n)
{
    if (n <= 0 || n >= kRows)
        return;
    command_ = fuse::GetHistoText(n);
    switch (fuse::ParseCurve(fuseCommand(QStringLiteral("GetHisto"), command_), "bin", histo_[size_t(n)])) {
    case fuse::Reply::Fail:
        warn(QStringLiteral("SendGetHisto: Error"));
        break;
    case fuse::Reply::InvalidXml:
        warn(QStringLiteral("SendGetHisto: Invalid XML"));
        break;
    case fuse::Reply::Ok:
        break;
    }
}

void FuseWindow::SendGetGamma(int n)
{
    if (n <= 0 || n >= kRows)
        return;
    command_ = fuse::GetGammaText(n);
    switch (fuse::ParseCurve(fuseCommand(QStringLiteral("GetGamma"), command_), "gam", gamma_[size_t(n)])) {
    case fuse::Reply::Fail:
        warn(QStringLiteral("SendGetGamma: Error"));
        break;
    case fuse::Reply::InvalidXml:
        warn(QStringLiteral("SendGetGamma: Invalid XML"));
        break;
    case fuse::Reply::Ok:
        break;
    }
}

void FuseWindow::SendSaveViewSet()
{
    fuseCommand(QStringLiteral("SaveViewSet"), QString());
}

void FuseWindow::InitHistograms()
{
    for (int n = 1; n <= memberCount(); ++n) {
        SendGetHisto(n);
        SendGetGamma(n);
    }
    histogramsFetched_ = true;
}

void FuseWindow::toggleHisto(bool show)
{
    if (!show) {
        frmHisto->hide();
        adjustSize();
        return;
    }
    if (!histogramsFetched_)
        InitHistograms();
    frmHisto->show();
    SendGetHisto(selected_);
    DrawHistogram();
    const cFusion* m = member(selected_);
    sldHistoThresh[0]->setValue(m ? m->LowClip : 0);
    sldHistoThresh[1]->setValue(m ? m->HighClip : 256);
    adjustSize();
}

// Channel histograms as "Histo Data" in their colour buttons' colours, scaled to the tallest
// bin; with one channel selected also its display curve "Gamma" on a second axis.
void FuseWindow::DrawHistogram()
{
    if (!chart_ || !frmHisto || frmHisto->isHidden())
        return;
    bool anyVisible = false;
    for (int n = 1; n <= memberCount(); ++n)
        anyVisible = anyVisible || member(n)->Visible;
    if (!anyVisible) {
        DrawNoVisibleChannel();
        return;
    }
    QValueAxis* y = resetHistogramChart();
    double tallest = 1.0;
    const cFusion* selected = member(selected_);
    for (int n = 1; n <= memberCount(); ++n) {
        const cFusion* m = member(n);
        if (!m->Visible || (selected && n != selected_))
            continue;
        std::array<double, 256> bins{};
        for (int b = 0; b < 256; ++b) {
            bins[size_t(b)] = histo_[size_t(n)][size_t(b)];
            tallest = std::max(tallest, bins[size_t(b)]);
        }
        addHistogramSeries(QStringLiteral("Histo Data"), bins, buttonColour(*m), y);
    }
    y->setRange(0, tallest);
    chart_->setTitle(selected && !selected->Visible ? QStringLiteral("Selection Is Not Visible")
                                                    : QStringLiteral("Histogram"));
    if (selected) {
        auto* curveAxis = new QValueAxis;
        curveAxis->setRange(0, 255);
        chart_->addAxis(curveAxis, Qt::AlignRight);
        std::array<double, 256> curve{};
        for (int b = 0; b < 256; ++b)
            curve[size_t(b)] = gamma_[size_t(selected_)][size_t(b)];
        addHistogramSeries(QStringLiteral("Gamma"), curve, Qt::black, curveAxis);
    }
}

// A straight rising black line in place of histograms when no channel is shown.
void FuseWindow::DrawNoVisibleChannel()
{
    QValueAxis* y = resetHistogramChart();
    std::array<double, 256> rising{};
    for (int b = 0; b < 256; ++b)
        rising[size_t(b)] = b;
    y->setRange(0, 255);
    addHistogramSeries(QStringLiteral("Histo Data"), rising, Qt::black, y);
    chart_->setTitle(QStringLiteral("Selection Is Not Visible"));
}

QValueAxis* FuseWindow::resetHistogramChart()
{
    chart_->removeAllSeries();
    // A removed axis is the caller's again: the chart no longer deletes it.
    for (QAbstractAxis* axis : chart_->axes()) {
        chart_->removeAxis(axis);
        delete axis;
    }
    auto* x = new QValueAxis;
    x->setRange(0, 255);
    auto* y = new QValueAxis;
    chart_->addAxis(x, Qt::AlignBottom);
    chart_->addAxis(y, Qt::AlignLeft);
    return y;
}

void FuseWindow::addHistogramSeries(const QString& name, const std::array<double, 256>& values, const QColor& colour,
                                    QValueAxis* against)
{
    auto* series = new QLineSeries;
    series->setName(name);
    for (int b = 0; b < 256; ++b)
        series->append(b, values[size_t(b)]);
    series->setColor(colour);
    chart_->addSeries(series);
    series->attachAxis(chart_->axes(Qt::Horizontal).front());
    series->attachAxis(against);
}

void FuseWindow::RefreshThumbnail()
{
    imagewindow::ImageWindow* window = frame_.ActiveForm();
    if (!window)
        return;
    bool icm = frame_.options.ColorManagement;
    window->control().setICMState(icm);
    // A base image of no width has no thumbnail to show.
    if (window->control().ImageWidth() > 0)
        window->RefreshFilmStripPicture();
}

void FuseWindow::ViewChanged()
{
    if (!frame_.ActiveForm() || !ready_ || !frmHisto->isVisible())
        return;
    if (cFusion* m = member(selected_)) {
        if (!m->Visible)
            return;
        SendGetHisto(selected_);
    } else {
        for (int n = 1; n <= memberCount(); ++n)
            SendGetHisto(n);
    }
    DrawHistogram();
}

bool FuseWindow::event(QEvent* event)
{
    if ((event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) && loaded_ && members_)
        UpdateState(false);
    return ToolDialog::event(event);
}

bool FuseWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // The inversion mark of a member row answers a click as the row's label does.
        for (int r = 0; r < kRows; ++r) {
            if (watched == lblProbe[size_t(r)] || (r > 0 && watched == picInvert[size_t(r)]))
                labelClicked(r);
        }
    }
    return ToolDialog::eventFilter(watched, event);
}

void FuseWindow::closeEvent(QCloseEvent* event)
{
    SavePosition(frame_, *this, QString::fromLatin1(kSection), QStringLiteral("WindowLeft"), QStringLiteral("WindowTop"));
    ToolDialog::closeEvent(event);
}

} // namespace adjust
