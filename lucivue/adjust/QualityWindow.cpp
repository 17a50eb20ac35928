/*
 * Lets the user choose, mix and recolour the stains of the active image and keep the result as
 * named sets, by exchanging XML commands with the image control. The working values live in
 * concen_, boost_, gain_, recon_ and the slot combos; an edit changes them and calls Apply, which
 * saves them as the set Custom and enables it. Replies are read by LoadStainList and then
 * LoadCurrentSet, because a set refers to stains by name and these are looked up in the list. The
 * flags live_, updating_ and showingMix_ keep changes made by the code itself from being sent as
 * user edits.
 */
#include "adjust/QualityWindow.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <pugixml.hpp>

#include "adjust/StainColours.h"
#include "adjust/StainMeasureWindow.h"
#include "adjust/WindowPlacement.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"

namespace adjust {

namespace {

constexpr const char* kSection = "Quality";
const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?> ");
const QString kNewSetName = QStringLiteral("New Set Name");
const QString kCustom = QStringLiteral("Custom");

// A stain with this name, in either case, stands for an empty slot; IsRealStain and the enabling
// of the slots rest on it.
bool isNull(const QString& name)
{
    return name.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0;
}

// The gain with a point and without trailing zeros (1, 0.5, 1.23).
QString gainText(double gain)
{
    // Fixed notation with six decimals contains a point, so the loop stops there at the latest:
    // 1.000000 ends as 1 and 100.000000 as 100.
    QString text = QString::number(gain, 'f', 6);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// Gives nothing for an empty reply, malformed XML or text without a root element, which includes a
// bare word such as fail. The document holds its own copy of the text and so outlives `bytes`.
std::optional<pugi::xml_document> parse(const QString& reply)
{
    const QByteArray bytes = reply.toUtf8();
    std::optional<pugi::xml_document> document(std::in_place);
    if (bytes.isEmpty() || !document->load_buffer(bytes.constData(), size_t(bytes.size())) || !document->document_element())
        return std::nullopt;
    return document;
}

double number(const pugi::xml_node& node)
{
    return vb::Val(QString::fromUtf8(node.child_value()));
}

// Colours the five labels of a row with the five shades that ColorStripe derives from one colour.
void paintSwatches(const std::array<QLabel*, 5>& labels, std::array<uint8_t, 3> rgb)
{
    const std::array<QColor, 5> colours = ColorStripe(rgb);
    for (size_t i = 0; i < labels.size(); ++i)
        labels[i]->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid gray;").arg(colours[i].name()));
}

QLabel* swatch(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFixedSize(16, 16);
    return label;
}

QSlider* slider(QWidget* parent, const QString& name, int min, int max)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(min, max);
    return s;
}

// The index is the view mode sent to the engine, so mode 4 shows A and B together. With two stains
// in use, button 0 is relabelled AB.
constexpr const char* kViewCaptions[7] = {"ABC", "A", "B", "C", "AB", "AC", "BC"};

// An up-down control: two small arrow buttons, one above the other, that step a number.
QWidget* upDown(QWidget* parent, const QString& name, std::function<void(int)> stepped)
{
    auto* control = new QWidget(parent);
    control->setObjectName(name);
    auto* column = new QVBoxLayout(control);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const auto& [arrow, step] : {std::pair{Qt::UpArrow, 1}, std::pair{Qt::DownArrow, -1}}) {
        auto* button = new QToolButton(control);
        button->setObjectName(step > 0 ? QStringLiteral("up") : QStringLiteral("down"));
        button->setArrowType(arrow);
        button->setFixedSize(14, 10);
        // Holding the button down repeats the click, so the number keeps moving.
        button->setAutoRepeat(true);
        // Copied to a plain variable because a lambda cannot capture a structured binding before
        // C++20.
        const int s = step;
        QObject::connect(button, &QToolButton::clicked, control, [stepped, s] { stepped(s); });
        column->addWidget(button);
    }
    return control;
}

} // namespace

// The name comes from user text and is escaped, so characters with a meaning in XML cannot break
// the command.
QString QualityWindow::EnableBody(const QString& setName)
{
    return kDeclaration + QStringLiteral(" <UseSetXML><SetName>") + shell::XmlEscape(setName) +
           QStringLiteral("</SetName></UseSetXML>");
}

QualityWindow::QualityWindow(mainframe::MainFrame& frame) : ToolDialog(&frame), frame_(frame)
{
    setObjectName(QStringLiteral("frmQuality"));
    setWindowTitle(tr("Image Quality"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    // While this is false Apply returns at once, so the selections made as the form is filled
    // below do not save or enable a set.
    live_ = false;
    updating_ = false;
    buildForm();
    adjustSize();
    const double tppY = vb::TwipsPerPixelY(frame_.screen());
    const QRect main = frame_.frameGeometry();
    // The default place has its right edge 100 pixels inside the main window's right edge. Its
    // distance from the top is 100 twips converted to pixels: at 15 twips per pixel, 100 / 15
    // rounds to 7.
    RestorePosition(frame_, *this, QString::fromLatin1(kSection), QStringLiteral("QualityWindowLeft"),
                    QStringLiteral("QualityWindowTop"),
                    QPoint(main.x() + main.width() - frameGeometry().width() - 100,
                           main.y() + int(std::lround(100 / tppY))));
    stainCount_ = 2;
    SelectViewMode(0);
    stains_.clear();
    // The order matters: showPage fills the slot combos from stains_, and LoadCurrentSet looks up
    // the set's stains there and selects them in those combos.
    LoadStainList();
    showPage(tbsIQ->currentIndex());
    LoadCurrentSet();
    live_ = true;
    // The toggle flips this value, so starting from true opens the window in its short, view-only
    // form.
    detailed_ = true;
    cmdDlgToggle_Click();
}

// ---- Form ----

void QualityWindow::buildForm()
{
    auto* layout = new QVBoxLayout(this);
    tbsIQ = new QTabBar(this);
    tbsIQ->setObjectName(QStringLiteral("tbsIQ"));
    const char* tabs[5][2] = {{"STAIN", "Stains Applied"}, {"MIX", " Re-Mix"}, {"COLOR", " Re-Color"},
                              {"SETS", " Manage Sets"}, {"MEASURE", " Manage Stains"}};
    for (const auto& tab : tabs) {
        const int index = tbsIQ->addTab(tr(tab[1]));
        // showPage chooses its work by this key and not by the caption, which may be translated.
        tbsIQ->setTabData(index, QString::fromLatin1(tab[0]));
    }
    layout->addWidget(tbsIQ);
    // The pages must be added in the order of the tabs: showPage uses the tab index as the page
    // index, and prepareColorPage and showSetsPage compare it with 2 and 3.
    frames_ = new QStackedWidget(this);
    frames_->addWidget(buildStainPage());
    frames_->addWidget(buildMixPage());
    frames_->addWidget(buildColorPage());
    frames_->addWidget(buildSetsPage());
    frames_->addWidget(buildMeasurePage());
    layout->addWidget(frames_);
    layout->addWidget(buildViewBar());
    // The window then follows the size hint of its visible contents, so hiding the tabs and pages
    // shrinks it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Connected last, because adding the first tab already emits currentChanged, at a time when
    // frames_ and the controls of the pages do not exist yet.
    connect(tbsIQ, &QTabBar::currentChanged, this, [this](int index) { showPage(index); });
}

QWidget* QualityWindow::buildStainPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("FrameStain"));
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(tr("Stains Applied to the Image"), page), 0, 0, 1, 7);
    for (int k = 0; k < 3; ++k) {
        grid->addWidget(new QLabel(QString(QChar('A' + k)), page), k + 1, 0);
        cmbStain[size_t(k)] = new QComboBox(page);
        cmbStain[size_t(k)]->setObjectName(QStringLiteral("cmbStain%1").arg(k + 1));
        grid->addWidget(cmbStain[size_t(k)], k + 1, 1);
        for (int i = 0; i < 5; ++i) {
            picStain[size_t(k)][size_t(i)] = swatch(page, QStringLiteral("picStain%1_%2").arg(k + 1).arg(i));
            grid->addWidget(picStain[size_t(k)][size_t(i)], k + 1, 2 + i);
        }
        // This fires for selections made in code as well; only where a QSignalBlocker is in place
        // does stainChosen stay out of it.
        connect(cmbStain[size_t(k)], &QComboBox::currentIndexChanged, this, [this, k] { stainChosen(k); });
    }
    return page;
}

QWidget* QualityWindow::buildMixPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("FrameMix"));
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(tr("Dilute / Concentrate"), page), 0, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Cell Emphasis"), page), 0, 3, 1, 2);
    for (int k = 0; k < 3; ++k) {
        lblS[size_t(k)] = new QLabel(page);
        lblS[size_t(k)]->setObjectName(QStringLiteral("lblS%1").arg(k + 1));
        // Stored values may lie outside this range; the slider then rests at its end while the
        // label shows the stored number.
        SliderDampen[size_t(k)] = slider(page, QStringLiteral("SliderDampen%1").arg(k), -50, 50);
        lblDilute[size_t(k)] = new QLabel(page);
        lblDilute[size_t(k)]->setObjectName(QStringLiteral("lblDilute_%1").arg(k));
        SliderCellBoost[size_t(k)] = slider(page, QStringLiteral("SliderCellBoost%1").arg(k), 0, 50);
        lblBoost[size_t(k)] = new QLabel(page);
        lblBoost[size_t(k)]->setObjectName(QStringLiteral("lblBoost_%1").arg(k));
        grid->addWidget(lblS[size_t(k)], k + 1, 0);
        grid->addWidget(SliderDampen[size_t(k)], k + 1, 1);
        grid->addWidget(lblDilute[size_t(k)], k + 1, 2);
        grid->addWidget(SliderCellBoost[size_t(k)], k + 1, 3);
        grid->addWidget(lblBoost[size_t(k)], k + 1, 4);
        for (QSlider* s : {SliderDampen[size_t(k)], SliderCellBoost[size_t(k)]})
            connect(s, &QSlider::valueChanged, this, [this, s] { mixScrolled(s); });
    }
    // The slider counts hundredths, so 50 to 150 stands for a gain of 0.5 to 1.5.
    SliderGain = slider(page, QStringLiteral("SliderGain"), 50, 150);
    lblGain = new QLabel(page);
    lblGain->setObjectName(QStringLiteral("lblGain"));
    grid->addWidget(new QLabel(tr("Intensity"), page), 4, 0);
    grid->addWidget(SliderGain, 4, 1, 1, 3);
    grid->addWidget(lblGain, 4, 4);
    connect(SliderGain, &QSlider::valueChanged, this, [this] { mixScrolled(SliderGain); });
    CmdResetMix = new QPushButton(tr("Reset Re-Mix"), page);
    CmdResetMix->setObjectName(QStringLiteral("CmdResetMix"));
    // An auto-default button in a Qt dialog answers the Enter key; turned off, Enter is left for
    // keyPressEvent.
    CmdResetMix->setAutoDefault(false);
    grid->addWidget(CmdResetMix, 5, 3, 1, 2);
    connect(CmdResetMix, &QPushButton::clicked, this, [this] { CmdResetMix_Click(); });
    return page;
}

QWidget* QualityWindow::buildColorPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("FrameColor"));
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(tr("Reconstruction Stain Colors"), page), 0, 0, 1, 9);
    const char* channels = "RGB";
    for (int k = 0; k < 3; ++k) {
        cmbRecon[size_t(k)] = new QComboBox(page);
        cmbRecon[size_t(k)]->setObjectName(QStringLiteral("cmbRecon%1").arg(k + 1));
        grid->addWidget(cmbRecon[size_t(k)], k + 1, 0);
        connect(cmbRecon[size_t(k)], &QComboBox::currentIndexChanged, this, [this, k] { reconChosen(k); });
        for (int c = 0; c < 3; ++c) {
            auto* box = new QLineEdit(page);
            box->setObjectName(QStringLiteral("Stain%1%2").arg(k + 1).arg(QLatin1Char(channels[c])));
            box->setFixedWidth(36);
            // The filter reports when the focus leaves the box, which is when checkReconBox tests
            // the typed text.
            box->installEventFilter(this);
            StainRGB[size_t(k)][size_t(c)] = box;
            auto* cell = new QHBoxLayout;
            cell->setSpacing(0);
            cell->addWidget(box);
            // Stepping changes the box and the swatches but sends nothing; the colours reach the
            // image with the Refresh View button or another action that calls Apply.
            spinRecon[size_t(k)][size_t(c)] =
                upDown(page, QStringLiteral("spinRecon%1%2").arg(k + 1).arg(QLatin1Char(channels[c])),
                       [this, k, c](int step) { reconStepped(k, c, step); });
            cell->addWidget(spinRecon[size_t(k)][size_t(c)]);
            grid->addLayout(cell, k + 1, 1 + c);
        }
        for (int i = 0; i < 5; ++i) {
            picRecStain[size_t(k)][size_t(i)] = swatch(page, QStringLiteral("picRecStain%1_%2").arg(k + 1).arg(i));
            grid->addWidget(picRecStain[size_t(k)][size_t(i)], k + 1, 4 + i);
        }
    }
    CmdResetVectors = new QPushButton(tr("Reset Re-Color"), page);
    CmdResetVectors->setObjectName(QStringLiteral("CmdResetVectors"));
    cmdRefreshView = new QPushButton(tr("Refresh View"), page);
    cmdRefreshView->setObjectName(QStringLiteral("cmdRefreshView"));
    for (QPushButton* b : {CmdResetVectors, cmdRefreshView})
        b->setAutoDefault(false);
    lblRefreshViewWarning = new QLabel(tr("To apply changes click on the Refresh View button."), page);
    lblRefreshViewWarning->setObjectName(QStringLiteral("lblRefreshViewWarning"));
    lblRefreshViewWarning->setStyleSheet(QStringLiteral("color: red;"));
    lblRefreshViewWarning->hide();
    grid->addWidget(lblRefreshViewWarning, 4, 0, 1, 9);
    grid->addWidget(CmdResetVectors, 5, 0, 1, 3);
    grid->addWidget(cmdRefreshView, 5, 4, 1, 5);
    // Apply goes through cmdSaveSet_Click, which reads the boxes again, so typed colours are
    // included.
    connect(cmdRefreshView, &QPushButton::clicked, this, [this] {
        lblRefreshViewWarning->hide();
        Apply();
    });
    connect(CmdResetVectors, &QPushButton::clicked, this, [this] {
        if (!activeImage())
            return;
        // The reset must precede Apply, because the saved set carries the colours held in recon_.
        ResetReconColors();
        Apply();
    });
    return page;
}

QWidget* QualityWindow::buildSetsPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("FramePresets"));
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(tr("  Save Set "), page), 0, 0, 1, 2);
    auto* saveText = new QLabel(tr("Save the currently select applied stains, mix and reconstruction colors as a named set."), page);
    saveText->setWordWrap(true);
    grid->addWidget(saveText, 1, 0, 1, 2);
    textSaveSetName = new QLineEdit(kNewSetName, page);
    textSaveSetName->setObjectName(QStringLiteral("textSaveSetName"));
    cmdSaveSet = new QPushButton(tr("Save"), page);
    cmdSaveSet->setObjectName(QStringLiteral("cmdSaveSet"));
    grid->addWidget(textSaveSetName, 2, 0);
    grid->addWidget(cmdSaveSet, 2, 1);
    grid->addWidget(new QLabel(tr("  Delete Set "), page), 3, 0, 1, 2);
    grid->addWidget(new QLabel(tr("Remove the selected set."), page), 4, 0, 1, 2);
    comboPresets = new QComboBox(page);
    comboPresets->setObjectName(QStringLiteral("comboPresets"));
    cmdDelSet = new QPushButton(tr("Delete"), page);
    cmdDelSet->setObjectName(QStringLiteral("cmdDelSet"));
    for (QPushButton* b : {cmdSaveSet, cmdDelSet})
        b->setAutoDefault(false);
    grid->addWidget(comboPresets, 5, 0);
    grid->addWidget(cmdDelSet, 5, 1);
    connect(cmdSaveSet, &QPushButton::clicked, this, [this] { cmdSaveSet_Click(); });
    connect(cmdDelSet, &QPushButton::clicked, this, [this] { cmdDelSet_Click(); });
    return page;
}

QWidget* QualityWindow::buildMeasurePage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("FrameMeasure"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(tr("Measure Stain Color"), page));
    cmdMeasStain = new QPushButton(tr("Measure"), page);
    cmdMeasStain->setObjectName(QStringLiteral("cmdMeasStain"));
    cmdMeasStain->setAutoDefault(false);
    connect(cmdMeasStain, &QPushButton::clicked, this, [this] { cmdMeasStain_Click(); });
    layout->addWidget(cmdMeasStain);
    layout->addStretch();
    return page;
}

QWidget* QualityWindow::buildViewBar()
{
    FrameView = new QWidget(this);
    FrameView->setObjectName(QStringLiteral("FrameView"));
    auto* bar = new QHBoxLayout(FrameView);
    bar->setContentsMargins(0, 0, 0, 0);
    btnPrevView = new QPushButton(QStringLiteral("<"), FrameView);
    btnPrevView->setObjectName(QStringLiteral("btnPrevView"));
    btnPrevView->setToolTip(tr("Move to previous region"));
    bar->addWidget(btnPrevView);
    for (int i = 0; i < 7; ++i) {
        auto* button = new QPushButton(QString::fromLatin1(kViewCaptions[i]), FrameView);
        button->setObjectName(QStringLiteral("btnView_%1").arg(i));
        button->setFixedWidth(34);
        bar->addWidget(button);
        btnView[size_t(i)] = button;
        // The button index is the view mode itself.
        connect(button, &QPushButton::clicked, this, [this, i] { SelectViewMode(i); });
    }
    btnNextView = new QPushButton(QStringLiteral(">"), FrameView);
    btnNextView->setObjectName(QStringLiteral("btnNextView"));
    btnNextView->setToolTip(tr("Move to next region"));
    bar->addWidget(btnNextView);
    cmdDlgToggle = new QPushButton(FrameView);
    cmdDlgToggle->setObjectName(QStringLiteral("cmdDlgToggle"));
    bar->addWidget(cmdDlgToggle);
    for (QPushButton* b : {btnPrevView, btnNextView, cmdDlgToggle})
        b->setAutoDefault(false);
    for (QPushButton* b : btnView)
        b->setAutoDefault(false);
    // The highest view mode: 2 with two stains (AB, A, B) and 6 with three. It is worked out at
    // each click, so stepping follows a change of stainCount_: from mode 2 the next view is 0 with
    // two stains but 3 with three.
    const auto last = [this] { return stainCount_ == 3 ? 6 : 2; };
    connect(btnNextView, &QPushButton::clicked, this, [this, last] { SelectViewMode(viewMode_ + 1 > last() ? 0 : viewMode_ + 1); });
    connect(btnPrevView, &QPushButton::clicked, this, [this, last] { SelectViewMode(viewMode_ - 1 < 0 ? last() : viewMode_ - 1); });
    connect(cmdDlgToggle, &QPushButton::clicked, this, [this] { cmdDlgToggle_Click(); });
    return FrameView;
}

// ---- Engine ----

bool QualityWindow::activeImage() const
{
    return frame_.ActiveForm() != nullptr;
}

// Sends one command to the active image window and returns its reply. Without an active window the
// result is an empty string, which parse treats as invalid.
QString QualityWindow::command(const QString& name, const QString& body) const
{
    imagewindow::ImageWindow* window = frame_.ActiveForm();
    if (!window)
        return {};
    // A local copy is passed, so the call cannot alter the caller's text.
    QString input = body;
    return window->control().DoIQCmd(name, input).value;
}

void QualityWindow::LoadStainList()
{
    // A list that already has entries is kept; whoever wants it read again clears stains_ first,
    // as measuringEnded does.
    if (!stains_.empty() || !activeImage())
        return;
    const std::optional<pugi::xml_document> document = parse(command(QStringLiteral("GetStainNamesXML"), QString()));
    if (!document) {
        frame_.dialogs().message(QStringLiteral("GetStainNames: Invalid XML"), ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
        return;
    }
    for (const pugi::xpath_node& node : document->select_nodes("//Stain")) {
        // Stains beyond the limit are ignored.
        if (int(stains_.size()) >= kMaxStains)
            break;
        const pugi::xml_node stain = node.node();
        // The three numbers are kept in the order red, green, blue and turned into bytes by
        // ODtoRGB wherever a colour is shown or reset.
        stains_.push_back({QString::fromUtf8(stain.child("Name").child_value()),
                           {number(stain.child("ODr")), number(stain.child("ODg")), number(stain.child("ODb"))}});
    }
}

// Takes over name, gain, mix and colours of the set the engine is using. Its callers hold live_ at
// false meanwhile, because the combo selections made here run stainChosen, and with it Apply, as a
// user's choice would.
void QualityWindow::LoadCurrentSet()
{
    if (!activeImage())
        return;
    const std::optional<pugi::xml_document> document = parse(command(QStringLiteral("GetCurrentSetXML"), QString()));
    if (!document) {
        frame_.dialogs().message(QStringLiteral("GetCurrentSet: Invalid XML"), ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
        return;
    }
    const pugi::xml_node set = document->document_element().child("IQSet");
    currentSetName_ = QString::fromUtf8(set.child("Name").child_value()).trimmed();
    // An empty name is shown as None, the name that UpdateCaption and cmdMeasStain_Click treat as
    // no set in use.
    if (currentSetName_.isEmpty())
        currentSetName_ = QStringLiteral("None");
    UpdateCaption();
    // A set without a gain element leaves the present gain as it is.
    if (set.child("Gain"))
        gain_ = number(set.child("Gain"));
    int slot = 0;
    // The colours are gathered in a copy because selecting a stain below runs stainChosen, whose
    // ResetReconColors overwrites recon_ with the stain's standard colours. Slots that the reply
    // does not mention keep their earlier colours.
    std::array<std::array<uint8_t, 3>, 3> kept = recon_;
    for (const pugi::xpath_node& node : document->select_nodes("//Stain")) {
        if (slot > 2)
            break;
        const pugi::xml_node stain = node.node();
        const QString name = QString::fromUtf8(stain.child("Name").child_value()).trimmed();
        int index = -1;
        for (size_t i = 0; i < stains_.size(); ++i) {
            // Names are compared with their case, after the set's name has been trimmed.
            if (stains_[i].name == name) {
                index = int(i);
                break;
            }
        }
        if (index < 0) {
            frame_.dialogs().message(QStringLiteral("Unknown Stain Name in Set"), ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
            // An unknown name falls back to the last stain of the list. With an empty list this
            // gives -1 and the combo is left alone.
            index = int(stains_.size()) - 1;
        }
        // Limited before the conversion so that large numbers stop at the ends of int16_t instead
        // of wrapping. The L suffixes match the long that lround returns, as std::clamp needs one
        // common type.
        concen_[size_t(slot)] = int16_t(std::clamp(std::lround(number(stain.child("Concen"))), -32768L, 32767L));
        boost_[size_t(slot)] = int16_t(std::clamp(std::lround(number(stain.child("Boost"))), -32768L, 32767L));
        kept[size_t(slot)] = {uint8_t(std::clamp(std::lround(number(stain.child("r"))), 0L, 255L)),
                              uint8_t(std::clamp(std::lround(number(stain.child("g"))), 0L, 255L)),
                              uint8_t(std::clamp(std::lround(number(stain.child("b"))), 0L, 255L))};
        // The combo can still be empty if the slots have not been filled; then only the numbers
        // are taken.
        if (index >= 0 && index < cmbStain[size_t(slot)]->count())
            cmbStain[size_t(slot)]->setCurrentIndex(index);
        ++slot;
    }
    // Written after the loop, when no further selection can overwrite the colours, and before
    // ShowColors and CheckReconColors, which read them.
    recon_ = kept;
    ShowColors();
    CheckReconColors();
    // CheckReconColors shows the warning for a row with edited colours, but these colours come
    // from the engine's current set and wait for no refresh.
    lblRefreshViewWarning->hide();
    UpdateViewButtons();
    UpdateCaption();
}

// ---- Pages ----

void QualityWindow::showPage(int index)
{
    // The page is switched even without an image; the work below needs one.
    frames_->setCurrentIndex(index);
    if (!activeImage())
        return;
    const QString key = tbsIQ->tabData(index).toString();
    if (key == QLatin1String("STAIN")) {
        // The slots are filled only while there are no stains or slot A has no selection, so
        // coming back to this tab keeps the choices made. The two calls after FillSlots prepare
        // the other pages; neither changes the tab here, as each does so only when its own page is
        // showing.
        if (stains_.empty() || cmbStain[0]->currentIndex() < 0) {
            FillSlots();
            prepareColorPage();
            showSetsPage();
        }
        Cascade();
    } else if (key == QLatin1String("MIX")) {
        showMix();
    } else if (key == QLatin1String("COLOR")) {
        prepareColorPage();
    } else if (key == QLatin1String("SETS")) {
        showSetsPage();
    }
}

// ---- Stain slots ----

QString QualityWindow::SlotStain(int slot) const
{
    // The lists hold the stain list in its order; no selection counts as the null stain.
    const int index = cmbStain[size_t(slot)]->currentIndex();
    return index >= 0 && index < int(stains_.size()) ? stains_[size_t(index)].name : QStringLiteral("null");
}

// A slot without a selection is not real either, because SlotStain reports it as null.
bool QualityWindow::IsRealStain(int slot) const
{
    return !isNull(SlotStain(slot));
}

// Takes the last stain named null, as the loop does not stop at a match. If the list has none, the
// selection is cleared, which SlotStain reads as null too.
void QualityWindow::SelectNullStain(int slot)
{
    QComboBox* box = cmbStain[size_t(slot)];
    int found = -1;
    for (int i = 0; i < box->count() && i < int(stains_.size()); ++i) {
        if (isNull(stains_[size_t(i)].name))
            found = i;
    }
    box->setCurrentIndex(found);
}

// Fills the three combos with signals blocked and then chooses the defaults with signals on, so
// that stainChosen paints the swatches and sets the colours. The defaults are the first stain for
// A, the second for B and null for C.
void QualityWindow::FillSlots()
{
    for (QComboBox* box : cmbStain) {
        box->setEnabled(false);
        QSignalBlocker block(box);
        box->clear();
    }
    for (QComboBox* box : cmbStain) {
        QSignalBlocker block(box);
        for (const Stain& stain : stains_)
            box->addItem(stain.name);
        box->setCurrentIndex(-1);
    }
    Cascade();
    if (!stains_.empty())
        cmbStain[0]->setCurrentIndex(0);
    if (stains_.size() > 1)
        cmbStain[1]->setCurrentIndex(1);
    SelectNullStain(2);
    // Runs again because the default choices decide which slots may be used.
    Cascade();
}

// A slot can be used only while the one before it holds a real stain. The checks run from A to C
// because emptying B makes the second test fail, which empties C in the same call. Setting a slot
// to null can run stainChosen for it, which calls this method again for slots A and B.
void QualityWindow::Cascade()
{
    cmbStain[0]->setEnabled(true);
    if (IsRealStain(0)) {
        cmbStain[1]->setEnabled(true);
    } else {
        cmbStain[1]->setEnabled(false);
        SelectNullStain(1);
    }
    if (IsRealStain(1)) {
        cmbStain[2]->setEnabled(true);
    } else {
        cmbStain[2]->setEnabled(false);
        SelectNullStain(2);
    }
}

void QualityWindow::showStainSwatches(int slot)
{
    const int index = cmbStain[size_t(slot)]->currentIndex();
    if (index < 0 || index >= int(stains_.size()))
        return;
    const Stain& stain = stains_[size_t(index)];
    paintSwatches(picStain[size_t(slot)], {ODtoRGB(stain.od[0]), ODtoRGB(stain.od[1]), ODtoRGB(stain.od[2])});
}

void QualityWindow::stainChosen(int slot)
{
    // A combo without entries is being cleared or has not been filled; there is nothing to apply.
    if (cmbStain[size_t(slot)]->count() == 0)
        return;
    updating_ = true;
    // Precedes Apply so that the saved set holds the standard colours of the newly chosen stain
    // and not those of the old one.
    ResetReconColors();
    Apply();
    if (slot < 2) {
        RenewToolTips();
        showStainSwatches(slot);
        // Cleared before Cascade, which may empty the next slot and so enter this method again;
        // that call sets and clears the flag itself.
        updating_ = false;
        Cascade();
        if (slot == 1)
            UpdateViewButtons();
        return;
    }
    updating_ = false;
    if (cmbStain[2]->currentIndex() >= 0) {
        // Slot C alone decides between two and three stains, and with it how many view modes there
        // are and whether the controls for a third stain show.
        stainCount_ = IsRealStain(2) ? 3 : 2;
        UpdateViewButtons();
        showSlotCControls();
    }
    showStainSwatches(2);
    RenewToolTips();
    UpdateViewButtons();
}

void QualityWindow::showSlotCControls()
{
    const bool visible = stainCount_ == 3;
    for (QWidget* w : std::initializer_list<QWidget*>{lblS[2], SliderDampen[2], SliderCellBoost[2], lblDilute[2],
                                                      lblBoost[2], cmbRecon[2], StainRGB[2][0], StainRGB[2][1],
                                                      StainRGB[2][2], spinRecon[2][0], spinRecon[2][1], spinRecon[2][2]})
        w->setVisible(visible);
    for (QLabel* label : picRecStain[2])
        label->setVisible(visible);
    if (!visible) {
        // Without a third stain its mix values go back to 0, so the next saved set does not carry
        // them for an empty slot.
        concen_[2] = 0;
        boost_[2] = 0;
    }
}

// ---- Re-Mix ----

void QualityWindow::showMix()
{
    // setValue emits valueChanged, and the flag makes mixScrolled ignore it. Otherwise a stored
    // value of 80, which the slider cuts to 50, would be written back as 50 and applied.
    showingMix_ = true;
    for (int k = 0; k < 3; ++k) {
        SliderDampen[size_t(k)]->setValue(concen_[size_t(k)]);
        SliderCellBoost[size_t(k)]->setValue(boost_[size_t(k)]);
    }
    SliderGain->setValue(int(std::lround(gain_ * 100)));
    showingMix_ = false;
    refreshMixLabels();
    // Mixing needs real stains in A and B; without them the window returns to the first tab.
    if (!IsRealStain(0) || !IsRealStain(1))
        tbsIQ->setCurrentIndex(0);
}

// Shows the stored numbers and not the slider positions, which differ when a value lies beyond a
// slider's range.
void QualityWindow::refreshMixLabels()
{
    for (int k = 0; k < 3; ++k) {
        lblDilute[size_t(k)]->setText(QString::number(concen_[size_t(k)]));
        lblBoost[size_t(k)]->setText(QString::number(boost_[size_t(k)]));
        lblS[size_t(k)]->setText(cmbStain[size_t(k)]->currentIndex() >= 0 ? cmbStain[size_t(k)]->currentText() : QString());
    }
    lblGain->setText(vb::FormatNumber(gain_, u"#0.0"));
}

void QualityWindow::mixScrolled(QSlider* slider)
{
    if (showingMix_)
        return;
    // Only the scrolled slider's value is stored: another slider may show a stored value beyond
    // its range at its end, and that value stays.
    bool changed = false;
    const int value = slider->value();
    for (int k = 0; k < 3; ++k) {
        if (slider == SliderDampen[size_t(k)] && value != concen_[size_t(k)]) {
            concen_[size_t(k)] = int16_t(value);
            changed = true;
        } else if (slider == SliderCellBoost[size_t(k)] && value != boost_[size_t(k)]) {
            boost_[size_t(k)] = int16_t(value);
            changed = true;
        }
    }
    // Compared in hundredths, the slider's unit, so a stored gain of 1.234 with the slider at 123
    // counts as unchanged and keeps its third decimal.
    if (slider == SliderGain && value != int(std::lround(gain_ * 100))) {
        gain_ = value / 100.0;
        changed = true;
    }
    // A slider moved to the value it already had sends nothing.
    if (!changed)
        return;
    refreshMixLabels();
    Apply();
}

void QualityWindow::CmdResetMix_Click()
{
    concen_.fill(0);
    boost_.fill(0);
    gain_ = 1.0;
    // Moves the sliders with their signals ignored, so the reset leads to one Apply instead of one
    // per slider.
    showMix();
    Apply();
}

// ---- Re-Color ----

void QualityWindow::prepareColorPage()
{
    // The combos are filled only while empty; measuringEnded clears them to have a changed stain
    // list taken over.
    if (cmbRecon[0]->count() == 0 && !stains_.empty()) {
        for (QComboBox* box : cmbRecon) {
            QSignalBlocker block(box);
            for (const Stain& stain : stains_)
                box->addItem(stain.name);
        }
        QSignalBlocker a(cmbRecon[0]), b(cmbRecon[1]), c(cmbRecon[2]);
        cmbRecon[0]->setCurrentIndex(0);
        // With a single stain in the list the second row falls back to index 0.
        cmbRecon[1]->setCurrentIndex(std::min<int>(1, int(stains_.size()) - 1));
        cmbRecon[2]->setCurrentIndex(int(stains_.size()) - 1);
        ResetReconColors();
    }
    // Tested against the page showing, because this method is also called to prepare the page
    // while another tab is open.
    if (frames_->currentIndex() == 2 && (!IsRealStain(0) || !IsRealStain(1)))
        tbsIQ->setCurrentIndex(0);
}

// Sets the reconstruction colours back to those of the stains chosen in the slots. All three slots
// need a selection; if one has none, nothing changes.
void QualityWindow::ResetReconColors()
{
    for (QComboBox* box : cmbStain) {
        if (box->currentIndex() < 0 || box->currentIndex() >= int(stains_.size()))
            return;
    }
    for (int k = 0; k < 3; ++k) {
        const Stain& stain = stains_[size_t(cmbStain[size_t(k)]->currentIndex())];
        for (int c = 0; c < 3; ++c)
            recon_[size_t(k)][size_t(c)] = ODtoRGB(stain.od[size_t(c)]);
    }
    if (cmbRecon[0]->count() > 0) {
        for (int k = 0; k < 3; ++k) {
            // Blocked because reconChosen would otherwise answer the new selection with an Apply
            // for each row. The combo is enabled again since the row no longer holds edited
            // colours.
            QSignalBlocker block(cmbRecon[size_t(k)]);
            cmbRecon[size_t(k)]->setEnabled(true);
            cmbRecon[size_t(k)]->setCurrentIndex(cmbStain[size_t(k)]->currentIndex());
        }
    }
    for (int k = 0; k < 3; ++k)
        MarkRow(k, false);
    ShowColors();
}

// Copies recon_ into the boxes and swatches, so text typed but not yet read by ReadReconText is
// lost.
void QualityWindow::ShowColors()
{
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c)
            StainRGB[size_t(k)][size_t(c)]->setText(QString::number(recon_[size_t(k)][size_t(c)]));
        paintSwatches(picRecStain[size_t(k)], recon_[size_t(k)]);
    }
}

// Finds rows whose colours differ from those of the stain selected for them. One differing channel
// is enough to turn the row red and lock its combo, whose name no longer describes the colour.
// Rows without a valid selection are skipped.
void QualityWindow::CheckReconColors()
{
    for (int k = 0; k < 3; ++k) {
        const int index = cmbRecon[size_t(k)]->currentIndex();
        if (index < 0 || index >= int(stains_.size()))
            continue;
        for (int c = 0; c < 3; ++c) {
            if (recon_[size_t(k)][size_t(c)] != ODtoRGB(stains_[size_t(index)].od[size_t(c)])) {
                cmbRecon[size_t(k)]->setEnabled(false);
                MarkRow(k, true);
                break;
            }
        }
    }
}

void QualityWindow::MarkRow(int slot, bool edited)
{
    for (QLineEdit* box : StainRGB[size_t(slot)])
        box->setStyleSheet(edited ? QStringLiteral("color: rgb(255, 0, 0);") : QStringLiteral("color: black;"));
    // The warning label is shared by the three rows and follows the latest call.
    lblRefreshViewWarning->setVisible(edited);
}

// Reads the boxes into recon_. Text that is no whole number from 0 to 255 leaves the stored value
// in place and is not corrected in the box. Zero is accepted here, and the arrow buttons can step
// down to it.
void QualityWindow::ReadReconText()
{
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) {
            bool ok = false;
            const int value = StainRGB[size_t(k)][size_t(c)]->text().trimmed().toInt(&ok);
            if (ok && value >= 0 && value <= 255)
                recon_[size_t(k)][size_t(c)] = uint8_t(value);
        }
        paintSwatches(picRecStain[size_t(k)], recon_[size_t(k)]);
    }
}

void QualityWindow::reconChosen(int slot)
{
    const int index = cmbRecon[size_t(slot)]->currentIndex();
    if (!activeImage() || index < 0 || index >= int(stains_.size()))
        return;
    for (int c = 0; c < 3; ++c)
        recon_[size_t(slot)][size_t(c)] = ODtoRGB(stains_[size_t(index)].od[size_t(c)]);
    ShowColors();
    MarkRow(slot, false);
    // While another change is being carried out the colours are stored and shown but not sent.
    if (!updating_)
        Apply();
}

void QualityWindow::reconStepped(int slot, int channel, int step)
{
    // The box's number moves by one, up to 255; the colours are read but not applied.
    QLineEdit* box = StainRGB[size_t(slot)][size_t(channel)];
    bool ok = false;
    const int value = box->text().trimmed().toInt(&ok);
    // If the box holds no number, the step starts from the stored colour: with 200 stored and
    // letters in the box, one step up gives 201. The result stays within 0 to 255.
    box->setText(QString::number(std::clamp((ok ? value : recon_[size_t(slot)][size_t(channel)]) + step, 0, 255)));
    cmbRecon[size_t(slot)]->setEnabled(false);
    MarkRow(slot, true);
    ReadReconText();
}

// The whole-number check of a reconstruction box: 1 to 255, commas dropped, no decimals.
bool QualityWindow::checkReconBox(int slot, int channel)
{
    QLineEdit* box = StainRGB[size_t(slot)][size_t(channel)];
    QString text = box->text();
    bool accepted = false;
    // Text with a decimal point is refused outright, while commas are dropped: 12.5 is rejected
    // and 1,2 becomes 12.
    if (!text.contains(QLatin1Char('.'))) {
        text.remove(QLatin1Char(','));
        box->setText(text);
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        // The range is checked before the conversion to int below, so the cast meets only values
        // from 1 to 255. Rounding matters for exponent forms: 25e-1 reads as 2.5 and becomes 2.
        accepted = ok && std::isfinite(value) && std::nearbyint(value) >= 1 && std::nearbyint(value) <= 255;
        if (accepted)
            box->setText(QString::number(int(std::nearbyint(value))));
    }
    if (!accepted) {
        frame_.dialogs().message(QStringLiteral("Please enter a number between 1 and 255"));
        box->setText(QString::number(recon_[size_t(slot)][size_t(channel)]));
        // The focus is still on its way to another control, so it is brought back from the event
        // loop once that move is complete. With the box as context the call is dropped if the box
        // has been deleted by then.
        QTimer::singleShot(0, box, [box] { box->setFocus(); });
        return false;
    }
    MarkRow(slot, true);
    // The combo is locked because the row's colour is no longer the one of the named stain;
    // ResetReconColors unlocks it.
    cmbRecon[size_t(slot)]->setEnabled(false);
    ReadReconText();
    return true;
}

bool QualityWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A box is checked whenever the focus moves from it to another control of this window,
    // edited or not; the focus leaving with the window (or for the check's own message) is
    // no such move.
    if (event->type() == QEvent::FocusOut && !checkingRecon_) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            for (int k = 0; k < 3; ++k) {
                for (int c = 0; c < 3; ++c) {
                    if (watched == StainRGB[size_t(k)][size_t(c)]) {
                        // The message shown for a refused value takes the focus itself; the flag
                        // keeps that from starting a second check.
                        checkingRecon_ = true;
                        checkReconBox(k, c);
                        checkingRecon_ = false;
                    }
                }
            }
        }
    }
    // The event is passed on, so the box still handles losing the focus in its usual way.
    return ToolDialog::eventFilter(watched, event);
}

// ---- Applying and sets ----

void QualityWindow::Apply()
{
    // Returns without doing anything while the window is being filled (live_ false) or has no
    // stains or image to work with.
    if (!activeImage() || stains_.empty() || cmbStain[0]->currentIndex() < 0 || !live_)
        return;
    textSaveSetName->setText(kCustom);
    cmdSaveSet_Click();
    textSaveSetName->setText(kNewSetName);
    // A successful save has set currentSetName_ to Custom by now. After a refused or failed save
    // it still names the earlier set, which is then enabled again.
    command(QStringLiteral("Enable"),
            EnableBody(currentSetName_));
}

// Exact match including case; -1 when the name is not in the shared list.
int QualityWindow::FindSetIndex(const QString& name) const
{
    const shell::ShellState& shell = frame_.shellState();
    for (int i = 0; i < shell.IQSetCount; ++i) {
        if (shell.IQSetNames[size_t(i)] == name)
            return i;
    }
    return -1;
}

// Serves both the Save button and Apply; what it saves under is whatever the name box holds. It
// checks the name, sends the set to the loaded image windows, enables it in the active one, and
// then brings the shared list, caption and menus up to date. An early return leaves the set list
// and currentSetName_ as they were.
void QualityWindow::cmdSaveSet_Click()
{
    imagewindow::ImageWindow* active = frame_.ActiveForm();
    if (!active)
        return;
    shell::ShellState& shell = frame_.shellState();
    ui::DialogService& dialogs = frame_.dialogs();
    QString text = textSaveSetName->text();
    // In Qt action texts an ampersand marks a shortcut letter instead of being shown, and set
    // names are handed on for menu updates.
    text.remove(QLatin1Char('&'));
    textSaveSetName->setText(text);
    const QString name = text.trimmed();

    bool known = false;
    for (int i = 0; i < shell.IQSetCount; ++i)
        known = known || shell.IQSetNames[size_t(i)].compare(name, Qt::CaseInsensitive) == 0;
    // The limit stops new names only: the working set and existing sets can still be saved,
    // or every edit of the window would be refused once the limit is reached.
    if (shell.IQSetCount >= kMaxSets && !known) {
        dialogs.message(QStringLiteral("I'm sorry but the limit to the number\r\nof stain sets has been reached."),
                        ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
        return;
    }
    if (name.isEmpty() || name.compare(kNewSetName, Qt::CaseInsensitive) == 0) {
        dialogs.message(QStringLiteral("Please enter a name for the new IQ preset."), ui::MsgButtons::Ok,
                        ui::MsgIcon::Exclamation);
        textSaveSetName->setText(kNewSetName);
        return;
    }
    if (name.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) {
        dialogs.message(QStringLiteral("The name 'None' is reserved.\r\nPlease choose another name."), ui::MsgButtons::Ok,
                        ui::MsgIcon::Exclamation);
        textSaveSetName->setText(kNewSetName);
        return;
    }
    // Custom is the working set that Apply writes at each edit, so it is overwritten without a
    // question.
    if (name.compare(kCustom, Qt::CaseInsensitive) != 0) {
        for (int i = 0; i < shell.IQSetCount; ++i) {
            if (shell.IQSetNames[size_t(i)].compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (dialogs.message(QStringLiteral("The set named ") + name +
                                    QStringLiteral(" already exists.\r\nDo you want to overwrite it?"),
                                ui::MsgButtons::YesNo, ui::MsgIcon::Question) == ui::MsgResult::No) {
                textSaveSetName->setText(kNewSetName);
                return;
            }
        }
    }
    // Takes over colours typed into the boxes before the set is written out.
    ReadReconText();

    QString body = kDeclaration + QStringLiteral("<IQSet> <Name>") + shell::XmlEscape(name) + QStringLiteral("</Name><Gain>") +
                   gainText(gain_) + QStringLiteral("</Gain>");
    for (int k = 0; k < 3; ++k) {
        // An unused slot is written under the name null, so the set has three stain entries
        // whatever the number in use; LoadCurrentSet fills its slots by that order.
        const QString stain = SlotStain(k);
        body += QStringLiteral("<Stain><Name>") + shell::XmlEscape(stain) + QStringLiteral("</Name><Concen>") +
                QString::number(concen_[size_t(k)]) + QStringLiteral("</Concen><Boost>") + QString::number(boost_[size_t(k)]) +
                QStringLiteral("</Boost><r>") + QString::number(recon_[size_t(k)][0]) + QStringLiteral("</r> <g>") +
                QString::number(recon_[size_t(k)][1]) + QStringLiteral("</g> <b>") + QString::number(recon_[size_t(k)][2]) +
                QStringLiteral("</b></Stain> ");
    }
    body += QStringLiteral(" </IQSet>");
    QString reply;
    // The set is added in every loaded image window, while only the active one is switched to it
    // below. Each call gets a fresh copy of the text.
    for (imagewindow::ImageWindow* window : frame_.loadedImageWindows()) {
        QString input = body;
        reply = window->control().DoIQCmd(QStringLiteral("AddIQSetXML"), input).value;
    }
    if (reply.compare(QLatin1String("fail"), Qt::CaseInsensitive) == 0) {
        dialogs.message(QStringLiteral("Save set failure"), ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
        textSaveSetName->setText(kNewSetName);
        return;
    }
    command(QStringLiteral("Enable"),
            EnableBody(name));
    int index = FindSetIndex(name);
    // A new name takes the next free place. If no place is left the index stays -1, and
    // FillPresets then selects nothing.
    if (index < 0 && shell.IQSetCount < shell::ShellState::kIQSetSlots) {
        index = shell.IQSetCount;
        shell.IQSetNames[size_t(index)] = name;
        ++shell.IQSetCount;
    }
    shell.CurrentIQSet = int16_t(index);
    // Set before FillPresets and UpdateCaption run, since the caption is built from it.
    currentSetName_ = name;
    FillPresets();
    UpdateCaption();
    // Saving the working set stays silent, or each edit would bring up a message.
    if (name != kCustom)
        dialogs.message(QStringLiteral("Set Named '") + name + QStringLiteral("' Saved"));
    textSaveSetName->setText(kNewSetName);
    RefreshSetMenus(name);
}

// Removes the set chosen in the list, after refusing the reserved name and sets in use by a loaded
// image window. The shared list changes only when the engine has not answered with fail.
void QualityWindow::cmdDelSet_Click()
{
    if (!activeImage() || comboPresets->currentIndex() < 0)
        return;
    const QString name = comboPresets->currentText();
    if (name.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return;
    ui::DialogService& dialogs = frame_.dialogs();
    for (imagewindow::ImageWindow* window : frame_.loadedImageWindows()) {
        if (window->sIQSetName == name) {
            dialogs.message(QStringLiteral("The selected IQ Set is in use."), ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
            return;
        }
    }
    if (dialogs.message(QStringLiteral("Delete set ") + name + QStringLiteral("?"), ui::MsgButtons::YesNo,
                        ui::MsgIcon::Question) == ui::MsgResult::No)
        return;
    const QString reply = command(QStringLiteral("DelIQSetXML"), kDeclaration + QStringLiteral(" <DelIQSetXML><SetName>") +
                                                                      shell::XmlEscape(name) + QStringLiteral("</SetName></DelIQSetXML>"));
    if (reply.compare(QLatin1String("fail"), Qt::CaseInsensitive) == 0) {
        dialogs.message(QStringLiteral("Delete set failure"), ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
        return;
    }
    shell::ShellState& shell = frame_.shellState();
    const int index = FindSetIndex(name);
    if (index >= 0) {
        // Closes the gap by moving later names down: removing index 1 from A, B, C leaves A, C.
        // The place freed at the end is cleared.
        for (int i = index; i + 1 < shell.IQSetCount; ++i)
            shell.IQSetNames[size_t(i)] = shell.IQSetNames[size_t(i + 1)];
        --shell.IQSetCount;
        shell.IQSetNames[size_t(shell.IQSetCount)].clear();
        // The current set moved down by one place if it stood behind the removed one, so its index
        // follows: current 3 with index 1 removed becomes 2.
        if (index < shell.CurrentIQSet)
            --shell.CurrentIQSet;
    }
    FillPresets();
    RefreshSetMenus(currentSetName_);
}

// Called after the list of sets or the set in use has changed, with the name to be shown as
// current. The calls to the frame are made even when no image window is active.
void QualityWindow::RefreshSetMenus(const QString& name)
{
    frame_.GetIQSets();
    if (imagewindow::ImageWindow* active = frame_.ActiveForm())
        active->UpdateIQSetname(name);
    frame_.UpdateIQButtonMenu(name);
    frame_.DoIQ(true);
}

void QualityWindow::showSetsPage()
{
    // With no sets known the page keeps its present contents.
    if (!activeImage() || frame_.shellState().IQSetCount == 0)
        return;
    textSaveSetName->setText(kNewSetName);
    FillPresets();
    // Checked against the page showing, because showPage also calls this while filling the first
    // tab.
    if (frames_->currentIndex() == 3 && (!IsRealStain(0) || !IsRealStain(1)))
        tbsIQ->setCurrentIndex(0);
}

void QualityWindow::FillPresets()
{
    const shell::ShellState& shell = frame_.shellState();
    comboPresets->setEnabled(false);
    comboPresets->clear();
    for (int i = 0; i < shell.IQSetCount; ++i)
        comboPresets->addItem(shell.IQSetNames[size_t(i)]);
    // An index beyond the list would select nothing valid, so it is replaced by -1, no selection.
    comboPresets->setCurrentIndex(shell.CurrentIQSet < shell.IQSetCount ? shell.CurrentIQSet : -1);
    comboPresets->setEnabled(true);
}

// ---- View modes ----

void QualityWindow::SelectViewMode(int mode)
{
    // Sent to the engine even if the mode is the one already set; callers such as closeEvent rely
    // on that to restore the full view.
    viewMode_ = std::clamp(mode, 0, 6);
    for (int i = 0; i < 7; ++i)
        btnView[size_t(i)]->setStyleSheet(i == viewMode_ ? QStringLiteral("background-color: rgb(166, 190, 224);") : QString());
    command(QStringLiteral("ViewModeXML"), kDeclaration + QStringLiteral(" <ViewModeXML><ViewMode>") +
                                               QString::number(viewMode_) + QStringLiteral("</ViewMode></ViewModeXML>"));
    // The title names the view, so it has to follow the mode.
    UpdateCaption();
}

// The tool tips are more than hints: UpdateCaption takes the view's description from the button of
// the current mode. They are therefore renewed when a stain changes, and not before all three
// slots have a selection.
void QualityWindow::RenewToolTips()
{
    for (QComboBox* box : cmbStain) {
        if (box->currentIndex() < 0)
            return;
    }
    const QString a = SlotStain(0), b = SlotStain(1), c = SlotStain(2);
    const QString plus = QStringLiteral(" + ");
    btnView[1]->setToolTip(a);
    btnView[2]->setToolTip(b);
    if (stainCount_ == 2) {
        btnView[0]->setText(QStringLiteral("AB"));
        btnView[0]->setToolTip(a + plus + b);
    } else {
        btnView[0]->setText(QStringLiteral("ABC"));
        btnView[0]->setToolTip(a + plus + b + plus + c);
        btnView[3]->setToolTip(c);
        btnView[4]->setToolTip(a + plus + b);
        btnView[5]->setToolTip(a + plus + c);
        btnView[6]->setToolTip(b + plus + c);
    }
    UpdateCaption();
}

// Matches the view buttons to the stains in use. Without real stains in A and B there is only the
// full view, so the mode goes back to 0 and the buttons are locked.
void QualityWindow::UpdateViewButtons()
{
    if (!IsRealStain(0) || !IsRealStain(1)) {
        SelectViewMode(0);
        for (QPushButton* b : btnView)
            b->setEnabled(false);
        btnPrevView->setEnabled(false);
        btnNextView->setEnabled(false);
        UpdateCaption();
        // In the detailed form the toggle is locked too, so the tabs where the stains are chosen
        // stay visible. In the short form it stays usable, as it is the way to reach them.
        if (detailed_)
            cmdDlgToggle->setEnabled(false);
        return;
    }
    cmdDlgToggle->setEnabled(true);
    btnPrevView->setEnabled(true);
    btnNextView->setEnabled(true);
    for (QPushButton* b : btnView)
        b->setEnabled(true);
    const bool three = stainCount_ == 3;
    for (int i = 3; i < 7; ++i)
        btnView[size_t(i)]->setVisible(three);
    btnView[0]->setText(three ? QStringLiteral("ABC") : QStringLiteral("AB"));
    // Modes 3 to 6 involve the third stain and their buttons have just been hidden, so a mode
    // among them falls back to the full view.
    if (!three && viewMode_ > 2)
        SelectViewMode(0);
    adjustSize();
}

void QualityWindow::UpdateCaption()
{
    // Before a set has been read the window keeps its own caption.
    if (currentSetName_.isEmpty()) {
        setWindowTitle(tr("Image Quality"));
        return;
    }
    QString caption = currentSetName_;
    // The view is added only when a set is in use and A and B hold real stains. For the set S with
    // stains X and Y in view 0 the title reads S, View= X + Y. The pointer test covers calls made
    // before the stain page exists.
    if (currentSetName_.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0 && cmbStain[0] && IsRealStain(0) &&
        IsRealStain(1))
        caption += QStringLiteral(", View= ") + btnView[size_t(viewMode_)]->toolTip();
    setWindowTitle(caption);
}

// Flips between the forms rather than setting one, so a caller that wants a given form must start
// from the opposite value.
void QualityWindow::cmdDlgToggle_Click()
{
    detailed_ = !detailed_;
    tbsIQ->setVisible(detailed_);
    frames_->setVisible(detailed_);
    if (detailed_) {
        cmdDlgToggle->setText(tr("View Only"));
        cmdDlgToggle->setToolTip(tr("Switch to view selections window"));
    } else {
        cmdDlgToggle->setText(tr("Details"));
        cmdDlgToggle->setToolTip(tr("Switch to detailed Image Quality window"));
    }
    adjustSize();
}

void QualityWindow::keyPressEvent(QKeyEvent* event)
{
    // A key that types a character on the window itself (Esc and Enter included) steps to the
    // next view; Shift, the arrows and the function keys type none.
    if (btnNextView->isEnabled() && !event->text().isEmpty()) {
        btnNextView->click();
        return;
    }
    ToolDialog::keyPressEvent(event);
}

// ---- Calls from the frame and the image windows ----

void QualityWindow::SetChanged()
{
    imagewindow::ImageWindow* active = frame_.ActiveForm();
    // When the active image already uses the set shown here, nothing is reloaded and the user's
    // tab and edits stay.
    if (!live_ || !active || active->sIQSetName == currentSetName_)
        return;
    if (detailed_)
        tbsIQ->setCurrentIndex(0);
    updating_ = true;
    // Loading selects stains in the combos, which runs stainChosen; with live_ false the set just
    // read is not saved back as Custom.
    live_ = false;
    LoadCurrentSet();
    live_ = true;
    updating_ = false;
    // Follows the load because it relies on stainCount_, which stainChosen has set from the stain
    // of slot C.
    showSlotCControls();
    UpdateViewButtons();
}

// Loads a changed set under the same guards as SetChanged but leaves the open tab where it is.
void QualityWindow::UpdateState()
{
    imagewindow::ImageWindow* active = frame_.ActiveForm();
    if (!live_ || !active || active->sIQSetName == currentSetName_)
        return;
    updating_ = true;
    live_ = false;
    LoadCurrentSet();
    live_ = true;
    updating_ = false;
}

bool QualityWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) {
        // Activating this window while a measurement runs means the user has come back from it.
        // measuringEnded comes first because it still needs the measuring window, which it closes
        // itself; the close after it then finds nothing to do.
        if (measuring_)
            measuringEnded();
        closeMeasureWindow();
        // Another image may have become active while the user was elsewhere, so its set is
        // compared and loaded if it differs.
        if (live_) {
            SetChanged();
            UpdateViewButtons();
        }
    }
    return ToolDialog::event(event);
}

// ---- Stain measurement ----

void QualityWindow::cmdMeasStain_Click()
{
    if (!activeImage())
        return;
    // Measuring starts from the view that shows all stains.
    if (viewMode_ != 0)
        SelectViewMode(0);
    // The image is shown without reconstruction while stains are measured.
    if (currentSetName_.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0) {
        // Changed before RefreshSetMenus and UpdateCaption, which both work from this name.
        currentSetName_ = QStringLiteral("None");
        shell::ShellState& shell = frame_.shellState();
        const int index = FindSetIndex(currentSetName_);
        if (index >= 0)
            shell.CurrentIQSet = int16_t(index);
        RefreshSetMenus(currentSetName_);
    }
    UpdateCaption();
    UpdateViewButtons();
    // Set before the measuring window takes the activation, so that the next activation of this
    // window ends the measurement.
    measuring_ = true;
    // A measuring window that is still open is reused, so there is at most one.
    if (!measure_)
        measure_ = new StainMeasureWindow(frame_, *this);
    measure_->show();
    measure_->raise();
    measure_->activateWindow();
}

StainMeasureWindow* QualityWindow::measureWindow() const
{
    return measure_.data();
}

void QualityWindow::StainAdded(const QString& name, const std::array<double, 3>& od)
{
    // An overwritten stain is no new one: only new names count against the limit.
    for (const Stain& stain : stains_) {
        if (stain.name.compare(name, Qt::CaseInsensitive) == 0)
            return;
    }
    // Only the list grows here; the combos take the new stain over when measuringEnded rebuilds
    // them.
    stains_.push_back({name, od});
}

// Back from measuring: the engine may hold new stains, so the lists and slots are read again.
void QualityWindow::measuringEnded()
{
    if (measure_)
        measure_->sm_bStainAdded = false;
    // Cleared before the window is closed, because closing it can activate this one, and event
    // would then start this method a second time.
    measuring_ = false;
    closeMeasureWindow();
    // LoadStainList keeps a list that has entries, so it must be emptied to be read again.
    stains_.clear();
    live_ = false;
    updating_ = false;
    LoadStainList();
    // prepareColorPage fills these combos only when they are empty.
    for (QComboBox* box : cmbRecon) {
        QSignalBlocker block(box);
        box->clear();
    }
    prepareColorPage();
    // Comes before LoadCurrentSet, which selects the set's stains by their index in the refilled
    // combos and so replaces the defaults chosen here.
    FillSlots();
    LoadCurrentSet();
    RefreshSetMenus(currentSetName_);
    // Turned on only after the lists and the set are in place, so none of the selections above is
    // saved as an edit.
    live_ = true;
    tbsIQ->setCurrentIndex(0);
}

void QualityWindow::closeMeasureWindow()
{
    if (!measure_)
        return;
    // Its close stores its options; the window deletes itself once control returns to the
    // event loop, and counts as closed from now on.
    measure_->close();
    measure_ = nullptr;
}

void QualityWindow::closeEvent(QCloseEvent* event)
{
    // The engine is told the plain view twice: once through the buttons, once more on its own.
    SelectViewMode(0);
    command(QStringLiteral("ViewModeXML"),
            kDeclaration + QStringLiteral(" <ViewModeXML><ViewMode>0</ViewMode></ViewModeXML>"));
    // Stored under the same section and keys that the constructor restores from.
    SavePosition(frame_, *this, QString::fromLatin1(kSection), QStringLiteral("QualityWindowLeft"),
                 QStringLiteral("QualityWindowTop"));
    if (QAction* item = frame_.menuItem(QStringLiteral("mnuImageQuality")))
        item->setChecked(false);
    // From here on Apply, SetChanged and UpdateState do nothing, even if closing the measuring
    // window activates this one again.
    live_ = false;
    // The measuring window was built with a reference to this one, which deletes itself on close,
    // so it must go first.
    closeMeasureWindow();
    ToolDialog::closeEvent(event);
}

} // namespace adjust
