/*
 * Builds the algorithm window and carries it from opening to closing. The constructor creates the
 * controls and then runs Form_Load, which restores the place, creates the algorithm object and
 * reloads a macro; Form_Unload does the reverse once, whether the window is closed or destroyed.
 * LoadAlgorithm hands a path to the algorithm object and fills both lists, or puts the window back
 * to the state without algorithm. The first four parameters are special: their values are kept in
 * fields so that the screen's values can take their place for a time. Flags for loading, tuning
 * and program-made updates are shared with the parameter list's handlers and must be set before
 * the calls they guard.
 */
#include "analysis/AnalysisWindow.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>

#include <pugixml.hpp>

#include "analysis/AlgorithmListDialog.h"
#include "analysis/PropertyList.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/Settings.h"
#include "shell/ShellUtils.h"
#include "shell/TwipsPlacer.h"
#include "shell/WindowsHelpers.h"
#include "zeltobjects/objects/ZeltCatalogue.h"

namespace analysis {

namespace {

const QString kSection = QStringLiteral("Analysis");
// Serves both as the status text and as the caption of the placeholder row in the parameters list.
const QString kNoAlgorithm = QStringLiteral("No Algorithm Selected");

// Design size in twips.
constexpr double kDesignWidth = 4440;
// At 96 dpi a pixel is 15 twips, which makes the design size 296 by 428 pixels.
constexpr double kDesignHeight = 6420;

QString programTitle() { return QString::fromUtf16(ui::kProgramTitle); }

// A widget without a screen is measured against the primary one, so the factor can be had at any
// time.
double twipsPerPixelX(const QWidget* w)
{
    return vb::TwipsPerPixelX(w->screen() ? w->screen() : QGuiApplication::primaryScreen());
}
double twipsPerPixelY(const QWidget* w)
{
    return vb::TwipsPerPixelY(w->screen() ? w->screen() : QGuiApplication::primaryScreen());
}

// The picture of Run (and Cancel while a run goes): a magnifying glass over the image.
QIcon runPicture()
{
    // The same 12 by 12 pixels that createControls sets as the icon size, so the picture is not
    // scaled.
    QPixmap picture(12, 12);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x20, 0x40, 0x80), 1.6));
    painter.setBrush(QColor(0xD8, 0xE8, 0xFF));
    painter.drawEllipse(QRectF(1, 1, 7, 7));
    painter.setPen(QPen(QColor(0x60, 0x40, 0x20), 2.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(7.6, 7.6), QPointF(10.8, 10.8));
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(picture);
}

} // namespace

// Paints a badge with a bag and a name, and makes it the button's icon. The picture is measured
// from the button's present size, so the button must have been placed before the call; a later
// resize does not redraw it.
void SetAppStorePicture(QAbstractButton& button)
{
    // Leaves three pixels free on each side: a button of 96 by 28 gets a picture of 90 by 22. The
    // lower limit keeps a very small button from giving an empty pixmap.
    const QSize size = (button.size() - QSize(6, 6)).expandedTo(QSize(16, 12));
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel outline whole inside the picture; on the very edge
    // half of it would be cut off.
    const QRectF badge(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    QLinearGradient face(badge.topLeft(), badge.bottomLeft());
    face.setColorAt(0, QColor(0x2A, 0x5C, 0xB0));
    face.setColorAt(1, QColor(0x12, 0x30, 0x70));
    painter.setPen(QColor(0x0C, 0x20, 0x50));
    painter.setBrush(face);
    painter.drawRoundedRect(badge, 4, 4);
    // The bag: a body and its handle.
    const double h = badge.height();
    // All measures are shares of the badge's height, so the bag keeps its shape at any size. With
    // a height of 20 it is 10 wide and 9 high.
    const QRectF bag(badge.left() + h * 0.25, badge.top() + h * 0.35, h * 0.5, h * 0.45);
    painter.setPen(QPen(Qt::white, std::max(1.0, h / 14)));
    painter.setBrush(Qt::NoBrush);
    // Arc angles are in sixteenths of a degree, so this is the upper half of the ellipse. Its
    // centre lies on the bag's top edge, where both ends of the handle meet the body.
    painter.drawArc(QRectF(bag.left() + bag.width() * 0.2, bag.top() - bag.height() * 0.4, bag.width() * 0.6,
                           bag.height() * 0.8),
                    0, 180 * 16);
    painter.setBrush(QColor(0xF0, 0xC0, 0x30));
    painter.drawRect(bag);
    // The name, as large as the rest of the badge holds it.
    const QRectF text(bag.right() + h * 0.2, badge.top(), badge.right() - bag.right() - h * 0.3, h);
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    const QString name = QStringLiteral("Moravan");
    // Tries sizes from half the badge's height downwards in half points and stops at the first
    // that fits. With a height of 21 that is 10.5, 10, 9.5 and so on; if none fits, the last one
    // tried, 4.5, is used.
    for (double points = h * 0.5; points > 4; points -= 0.5) {
        font.setPointSizeF(points);
        if (QFontMetricsF(font).horizontalAdvance(name) <= text.width())
            break;
    }
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, name);
    painter.end();
    button.setIcon(QIcon(picture));
    // Without this the button would scale the picture down to the style's usual icon size.
    button.setIconSize(size);
}

// The address in the settings wins; the built-in one is used when there is none.
QString AppStoreAddress(const shell::Settings& settings)
{
    return settings.ReadSetting(kSection, QStringLiteral("AppStoreURL"), QStringLiteral("https://store.velmora.com/"));
}

void OpenAppStore(mainframe::MainFrame& frame)
{
    // A desktop without a web browser gives no sign of its own: the user is told, with the address.
    frame.openInBrowser(AppStoreAddress(frame.settings()), QStringLiteral("The store's page could not be opened"),
                        QStringLiteral("Open this address in a web browser to visit the store"));
}

AnalysisWindow::AnalysisWindow(mainframe::MainFrame& frame, const RemoteMacroSettings& remote)
    : QWidget(&frame, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      frame_(frame)
{
    setObjectName(QString::fromLatin1(kFormName));
    // closeEvent deletes the window itself with deleteLater, so Qt must not do it as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Stored before Form_Load, which decides by it whether to load the server's macro or the local
    // one.
    remote_ = remote;
    createControls();
    Form_Load();
}

AnalysisWindow::~AnalysisWindow()
{
    // Covers a window that is destroyed without having been closed, so that its place and macro
    // are still saved.
    if (!unloaded_)
        Form_Unload();
}

void AnalysisWindow::createControls()
{
    // Measures are given in twips for the design size and are not tied to a layout. A control
    // added here must also be entered in followSize if it is to move or grow with the window.
    const shell::TwipsPlacer t(&frame_);
    QFont arial(QStringLiteral("Arial"));
    arial.setPointSizeF(8.25);
    setFont(arial);
    setWindowTitle(QStringLiteral("Algorithms"));

    auto button = [&](const char* name, const QString& caption, double l, double tp, double w, double h) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        t.place(b, l, tp, w, h);
        return b;
    };
    cmdChooseAlgorithm = button("cmdChooseAlgorithm", QStringLiteral("Select Algorithm"), 60, 60, 1420, 315);
    cmdLoadMacro = button("cmdLoadMacro", QStringLiteral("Import Macro..."), 1500, 60, 1420, 315);
    cmdSaveMacro = button("cmdSaveMacro", QStringLiteral("Export Macro..."), 2960, 60, 1420, 315);
    cmdSaveMacro->setEnabled(false);
    cmdAppStore = button("cmdAppStore", QString(), 40, 400, 1440, 415);
    cmdAppStore->setToolTip(QString::fromLatin1(kAppStoreTip));
    cmdAppStore->setFlat(true);
    // Comes after the button has been placed, since the picture takes its size from it.
    SetAppStorePicture(*cmdAppStore);

    lblAlgorithmInputs = new QLabel(QStringLiteral("Algorithm Parameters"), this);
    lblAlgorithmInputs->setObjectName(QStringLiteral("lblAlgorithmInputs"));
    QFont bold(QStringLiteral("Arial"));
    bold.setPointSizeF(9.75);
    bold.setBold(true);
    lblAlgorithmInputs->setFont(bold);
    t.place(lblAlgorithmInputs, 60, 925, 4095, 255);

    PropertiesListParameters = new PropertyList(this);
    PropertiesListParameters->setObjectName(QStringLiteral("PropertiesListParameters"));
    t.place(PropertiesListParameters, 60, 1230, 4305, 3075);
    PropertiesListOutputs = new PropertyList(this);
    PropertiesListOutputs->setObjectName(QStringLiteral("PropertiesListOutputs"));
    PropertiesListOutputs->setCheckList(true);
    QFont sansSerif(QStringLiteral("MS Sans Serif"));
    sansSerif.setPointSizeF(8.25);
    PropertiesListOutputs->setFont(sansSerif);
    // Only a provisional place: Form_Load lays this list exactly over the parameters list.
    t.place(PropertiesListOutputs, 2280, 960, 1815, 315);
    PropertiesListOutputs->hide();

    optParameters0 = button("optParameters_0", QStringLiteral("Inputs"), 2760, 4305, 800, 300);
    optParameters1 = button("optParameters_1", QStringLiteral("Outputs"), 3555, 4305, 800, 300);
    // Checkable and auto-exclusive buttons of one parent act like radio buttons, so pressing
    // Inputs releases Outputs. The region buttons have Frame1 as parent and form a group of their
    // own.
    for (QPushButton* option : {optParameters0, optParameters1}) {
        option->setCheckable(true);
        option->setAutoExclusive(true);
    }
    optParameters0->setChecked(true);

    Frame1 = new QGroupBox(QStringLiteral("Region of Analysis"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    t.place(Frame1, 60, 4525, 4305, 1095);
    optRoaScreen = new QRadioButton(QStringLiteral("Current Screen"), Frame1);
    optRoaScreen->setObjectName(QStringLiteral("optRoaScreen"));
    t.place(optRoaScreen, 120, 240, 2000, 240);
    optRoaImage = new QRadioButton(QStringLiteral("Entire Image"), Frame1);
    optRoaImage->setObjectName(QStringLiteral("optRoaImage"));
    t.place(optRoaImage, 120, 500, 2000, 240);
    optRoaAnnotation = new QRadioButton(QStringLiteral("Selected Annotation Layer"), Frame1);
    optRoaAnnotation->setObjectName(QStringLiteral("optRoaAnnotation"));
    t.place(optRoaAnnotation, 120, 760, 3000, 240);
    optRoaAnnotation->setChecked(true);

    chkMarkupImage = new QCheckBox(QStringLiteral("Generate Markup Image"), this);
    chkMarkupImage->setObjectName(QStringLiteral("chkMarkupImage"));
    t.place(chkMarkupImage, 60, 5785, 2715, 210);
    QFont lucida(QStringLiteral("Lucida Sans Unicode"));
    lucida.setPointSizeF(8.25);
    lucida.setBold(true);
    cmdTune = button("cmdTune", QStringLiteral("Tune"), 2640, 5725, 735, 315);
    cmdTune->setFont(lucida);
    // Tune, Run and Export start disabled and are enabled once LoadAlgorithm has succeeded.
    cmdTune->setEnabled(false);
    // A little wider than designed, into the gap beside Tune: "Cancel" stays whole beside
    // the picture.
    cmdAnalyzeCancel = button("cmdAnalyzeCancel", QStringLiteral("Run"), 3420, 5725, 945, 315);
    cmdAnalyzeCancel->setFont(lucida);
    cmdAnalyzeCancel->setIcon(runPicture());
    cmdAnalyzeCancel->setIconSize(QSize(12, 12));
    cmdAnalyzeCancel->setEnabled(false);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    statusPanel1_ = new QLabel(kNoAlgorithm, StatusBar);
    statusPanel1_->setObjectName(QStringLiteral("StatusBarPanel1"));
    StatusBar->addWidget(statusPanel1_, 1);
    ProgressBar1 = new QProgressBar(StatusBar);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    StatusBar->addPermanentWidget(ProgressBar1, 1);

    resize(t.px(kDesignWidth), t.py(kDesignHeight));
    // A plain widget does not place a status bar, so it is put at the lower edge by hand, here and
    // in followSize.
    StatusBar->setGeometry(0, height() - t.py(300), width(), t.py(300));

    connect(cmdChooseAlgorithm, &QPushButton::clicked, this, &AnalysisWindow::cmdChooseAlgorithm_Click);
    connect(cmdTune, &QPushButton::clicked, this, &AnalysisWindow::cmdTune_Click);
    connect(cmdAppStore, &QPushButton::clicked, this, &AnalysisWindow::cmdAppStore_Click);
    connect(cmdAnalyzeCancel, &QPushButton::clicked, this, &AnalysisWindow::cmdAnalyzeCancel_Click);
    // The clicked signal comes from the user and not from setChecked, so choosing a region in code
    // does not refresh the parameters; such code has to call UpdateRoaDependentParams itself.
    for (QRadioButton* option : {optRoaScreen, optRoaImage, optRoaAnnotation})
        connect(option, &QRadioButton::clicked, this, &AnalysisWindow::optRoa_Click);
    connect(optParameters0, &QPushButton::clicked, this, [this] { optParameters_Click(0); });
    connect(optParameters1, &QPushButton::clicked, this, [this] { optParameters_Click(1); });
    connect(cmdLoadMacro, &QPushButton::clicked, this, &AnalysisWindow::cmdLoadMacro_Click);
    connect(cmdSaveMacro, &QPushButton::clicked, this, &AnalysisWindow::cmdSaveMacro_Click);

    PropertyList* p = PropertiesListParameters;
    connect(p, &PropertyList::itemSelected, this, &AnalysisWindow::onItemSelected);
    connect(p, &PropertyList::valueChanged, this, &AnalysisWindow::onValueChanged);
    connect(p, &PropertyList::editStarting, this, &AnalysisWindow::onEditStarting);
    connect(p, &PropertyList::editCommitted, this, &AnalysisWindow::onEditCommitted);
    connect(p, &PropertyList::editorButtonPressed, this, &AnalysisWindow::onEditorButton);
    connect(p, &PropertyList::focusLost, this, &AnalysisWindow::onListFocusLost);
    connect(PropertiesListOutputs, &PropertyList::checkChanged, this, &AnalysisWindow::onOutputCheckChanged);
}

// ---- Load, activation, layout, unload

void AnalysisWindow::Form_Load()
{
    // 1. The design size is the minimum.
    minimumSize_ = size();
    // The starting point for followSize. The restored size set further down is measured against
    // it, so the controls move by the difference from the design.
    lastSize_ = size();
    setMinimumSize(minimumSize_);
    bTuneMode = false;
    // 2. The progress bar lives in the status bar's second panel (placed there at creation).
    // 3. No algorithm yet.
    showNoAlgorithm();
    // 4. The two lists lie on each other.
    PropertiesListOutputs->setGeometry(PropertiesListParameters->geometry());
    // 5. Place from the settings.
    const double tx = twipsPerPixelX(this);
    const double ty = twipsPerPixelY(this);
    const QRect f = frame_.geometry();
    // The right edge goes 220 twips inside the main window's. For a main window at 100 with width
    // 1200, and this one 296 wide, at 15 twips per pixel that is (1200 + 100 - 296) * 15 - 220 =
    // 14840 twips, or 989 pixels.
    const int32_t defaultLeft = int32_t(std::lround((f.width() + f.left() - width()) * tx - 220));
    const int32_t defaultTop = int32_t(std::lround(f.top() * ty + 1250));
    shell::Settings& s = frame_.settings();
    const int32_t left = s.ReadInt32(kSection, QStringLiteral("AnalysisWindowLeft"), defaultLeft).value;
    const int32_t top = s.ReadInt32(kSection, QStringLiteral("AnalysisWindowTop"), defaultTop).value;
    const int32_t w = s.ReadInt32(kSection, QStringLiteral("AnalysisWindowWidth"),
                                  int32_t(std::lround(width() * tx))).value;
    const int32_t h = s.ReadInt32(kSection, QStringLiteral("AnalysisWindowHeight"),
                                  int32_t(std::lround(height() * ty))).value;
    move(int(std::lround(left / tx)), int(std::lround(top / ty)));
    // A stored size below the minimum, for instance one saved under other screen settings, is
    // raised to it.
    resize(std::max(int(std::lround(w / tx)), minimumSize_.width()),
           std::max(int(std::lround(h / ty)), minimumSize_.height()));
    // Done last, when size and place are both known, because the stored place may lie on a screen
    // that is no longer there.
    shell::FitFormToScreen(this);
    // 6.
    chkMarkupImage->setChecked(frame_.options.GenerateMarkup);
    // 7. The algorithm object.
    QString error;
    // If this fails the window still opens, with the reason in the status bar and a null
    // algorithm_. Every method that uses the object has to allow for that.
    algorithm_ = AlgorithmObject::create(&error);
    if (algorithm_) {
        connect(algorithm_.get(), &AlgorithmObject::ProgressEvent, this,
                [this](com::DispatchPtr p) { OnProgressEvent(ZeltObject(p)); });
        connect(algorithm_.get(), &AlgorithmObject::ResultEvent, this,
                [this](com::DispatchPtr r) { OnResultEvent(ZeltObject(r)); });
        connect(algorithm_.get(), &AlgorithmObject::MarkupReady, this, &AnalysisWindow::OnMarkupReady);
        connect(algorithm_.get(), &AlgorithmObject::ImageUpdated, this, &AnalysisWindow::OnImageUpdated);
    } else {
        setStatusText(error);
    }
    m_SelectedParam = {};
    m_SelectedParamIndex = 0;
    // 8.
    LoadClassifierDefinitions();
    // 9. The macro of the server, or else the one this window had when it last closed.
    AlgorithmMacros macros(*this, frame_);
    // The empty path with true matches what Form_Unload passes to SaveMacroXml, so a local window
    // gets back what it saved.
    const bool restored = remote_.xmlFile.isEmpty() ? macros.LoadMacro(QString(), true)
                                                    : macros.LoadMacro(remote_.xmlFile, false);
    if (restored) {
        // Set before any later call that asks readyFlag, which does nothing but read this state.
        // LoadParameters gets false so that output rows already in the list keep their ticks.
        frame_.state.gAnalysisMacroLoaded = true;
        LoadParameters(false);
    }
}

void AnalysisWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    // On losing activation the wheel is released only if this window still holds it. Another
    // window may have taken the hook in the meantime, and its hook must stay.
    if (isActiveWindow()) {
        Form_Activate();
    } else if (shell::HookedMouseWheelWindow() == this) {
        shell::UnhookMouseWheel();
    }
}

void AnalysisWindow::Form_Activate()
{
    // Runs at each activation, so everything in it must bear repeating. Only a window for a
    // server's macro offers the choice between inputs and outputs; a local one shows the
    // parameters alone.
    if (IsRemote()) {
        setWindowTitle(QStringLiteral("Macro on server: ") + remote_.serverName);
        cmdSaveMacro->setText(QStringLiteral("Save Macro"));
        optParameters0->setVisible(true);
        optParameters1->setVisible(true);
        // The lists follow the option buttons, so the user finds the same page as before on coming
        // back.
        PropertiesListOutputs->setVisible(optParameters1->isChecked());
        PropertiesListParameters->setVisible(optParameters0->isChecked());
    } else {
        setWindowTitle(QStringLiteral("Algorithms"));
        cmdSaveMacro->setText(QStringLiteral("Export Macro..."));
        optParameters0->setVisible(false);
        optParameters1->setVisible(false);
        PropertiesListOutputs->setVisible(false);
        PropertiesListParameters->setVisible(true);
        if (bTuneMode)
            cmdAnalyzeCancel->setEnabled(false);
    }
    // Clears the progress of an earlier run, but only if the active image is not being analysed
    // now.
    if (imagewindow::ImageWindow* image = activeImage(); image && !image->mAnalysisRunning)
        RemoteAlgorithmProgress(0);
    shell::HookMouseWheel(this, this);
    // Tried again here because Form_Load may have found no active image to ask. Once definitions
    // have arrived, the call returns at once.
    LoadClassifierDefinitions();
}

void AnalysisWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    followSize();
}

void AnalysisWindow::followSize()
{
    // Moves the controls by the change since the last call, not to absolute places. Calling it
    // twice at one size is harmless, as the second difference is zero; widenForParameters relies
    // on that.
    const QSize now = size();
    // With no earlier size there is no difference to apply, so the present size is only noted.
    if (lastSize_.isEmpty()) {
        lastSize_ = now;
        return;
    }
    const int dy = now.height() - lastSize_.height();
    const int dx = now.width() - lastSize_.width();
    lastSize_ = now;
    if (dx == 0 && dy == 0)
        return;
    // These keep their distance from the lower edge. From 296 by 428 to 346 by 448, dy is 20 and
    // they go down by 20 pixels.
    for (QWidget* w : {static_cast<QWidget*>(chkMarkupImage), static_cast<QWidget*>(cmdAnalyzeCancel),
                       static_cast<QWidget*>(cmdTune), static_cast<QWidget*>(Frame1),
                       static_cast<QWidget*>(optParameters0)})
        w->move(w->x(), w->y() + dy);
    // Takes the height of its neighbour, which has already been moved, so the two buttons stay
    // level.
    optParameters1->move(optParameters1->x(), optParameters0->y());
    // These keep their distance from the right edge. Run, Tune and the two option buttons are in
    // both loops and so follow the lower right corner.
    for (QWidget* w : {static_cast<QWidget*>(cmdAnalyzeCancel), static_cast<QWidget*>(cmdTune),
                       static_cast<QWidget*>(cmdSaveMacro), static_cast<QWidget*>(optParameters0),
                       static_cast<QWidget*>(optParameters1)})
        w->move(w->x() + dx, w->y());
    Frame1->resize(Frame1->width() + dx, Frame1->height());
    PropertiesListParameters->resize(PropertiesListParameters->width() + dx, PropertiesListParameters->height() + dy);
    // Takes over the other list's size instead of adding the difference, so the two lists keep
    // covering each other exactly.
    PropertiesListOutputs->resize(PropertiesListParameters->size());
    StatusBar->setGeometry(0, height() - StatusBar->height(), width(), StatusBar->height());
}

void AnalysisWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Saving is done at once, while the window is whole; deletion waits until control is back in
    // the event loop. The destructor then finds unloaded_ set and does not save again.
    Form_Unload();
    deleteLater();
}

void AnalysisWindow::Form_Unload()
{
    if (unloaded_)
        return;
    // Set before the work starts, so that a second call made during it returns at once.
    unloaded_ = true;
    // 1.
    const double tx = twipsPerPixelX(this);
    const double ty = twipsPerPixelY(this);
    shell::Settings& s = frame_.settings();
    // Written in twips under the keys Form_Load reads, so the place holds when the screen's
    // scaling changes. x() and y() include the window frame, as move() does, while width() and
    // height() leave it out, as resize() does.
    s.WriteInteger(kSection, QStringLiteral("AnalysisWindowLeft"), std::lround(x() * tx));
    s.WriteInteger(kSection, QStringLiteral("AnalysisWindowTop"), std::lround(y() * ty));
    s.WriteInteger(kSection, QStringLiteral("AnalysisWindowWidth"), std::lround(width() * tx));
    s.WriteInteger(kSection, QStringLiteral("AnalysisWindowHeight"), std::lround(height() * ty));
    // 2.
    if (unloadTuningWindow)
        unloadTuningWindow();
    if (QAction* item = frame_.menuItem(QStringLiteral("mnuViewAlgorithmsWindow")))
        item->setChecked(false);
    if (shell::HookedMouseWheelWindow() == this)
        shell::UnhookMouseWheel();
    // 3. A local window comes back with what it had; a server's macro is kept on the server.
    if (!IsRemote())
        AlgorithmMacros(*this, frame_).SaveMacroXml(QString(), true);
    // 4.
    algorithm_.reset();
    // This state belongs to the main window and outlives this one, so it must not stay true
    // without an algorithm object.
    frame_.state.gAnalysisMacroLoaded = false;
    // Cleared only now, because IsRemote was still needed above to decide whether the macro is
    // saved locally.
    remote_ = {};
    m_AlgorithmDllPath.clear();
    bClassifierDefsLoaded = false;
    ResultAnnotation = nullptr;
}

// ---- Status

QString AnalysisWindow::statusText() const { return statusPanel1_->text(); }

void AnalysisWindow::setStatusText(const QString& text) { statusPanel1_->setText(text); }

bool AnalysisWindow::readyFlag() const { return frame_.state.gAnalysisMacroLoaded; }

// Null when no image is open, so callers have to test it.
imagewindow::ImageWindow* AnalysisWindow::activeImage() const { return frame_.ActiveForm(); }

void AnalysisWindow::showNoAlgorithm()
{
    // The row is a notice and not a parameter, so editing is switched off; LoadAlgorithm switches
    // it on again.
    PropertiesListParameters->clearItems();
    PropertiesListParameters->addItem(kNoAlgorithm, kPropText, QString());
    PropertiesListParameters->setEditingAllowed(false);
}

// ---- Choosing and loading an algorithm

void AnalysisWindow::ShowAlgorithmList()
{
    AlgorithmListDialog dialog(frame_, this);
    frame_.dialogs().execDialog(dialog);
}

void AnalysisWindow::cmdChooseAlgorithm_Click()
{
    ShowAlgorithmList();
    // The dialog's outcome is read from the shared state, not from a return value.
    if (!frame_.state.gAlgorithmListCancelled) {
        // Set first, since EnableControls leaves Run and Tune disabled while this is false.
        bAlgorithmLoaded = true;
        EnableControls(true);
    }
}

void AnalysisWindow::widenForParameters()
{
    // Wide enough that the parameters' names and values show whole, as far as the screen allows.
    // A hidden window gets its resize event only when it shows: the lists are measured at the
    // window's present size, not at the one they had before it.
    followSize();
    // The larger shortage of the two lists counts, as both have the same width. Contents of 340 in
    // a list of 287 with a frame of 1 lack 340 - (287 - 2) = 55 pixels.
    int extra = 0;
    for (const PropertyList* list : {PropertiesListParameters, PropertiesListOutputs})
        extra = std::max(extra, list->contentsWidth() - (list->width() - 2 * list->frameWidth()));
    // The window only grows here; a shorter set of parameters leaves the user's width as it is.
    if (extra <= 0)
        return;
    resize(width() + extra, height());
    shell::FitFormToScreen(this);
}

bool AnalysisWindow::LoadAlgorithm(const QString& path)
{
    // Keeps SetSingleAlgorithmParam's callers from refreshing the tuning view while the parameters
    // are half loaded. It has to be reset on both ways out.
    bLoadingAlgorithm = true;
    com::HResult hr = com::E_FAIL;
    QString description;
    // The block runs once. A break leads to the common failure code below it, while success
    // returns from inside.
    do {
        PropertiesListParameters->clearItems();
        // The old rows and the selected parameter belong to the previous algorithm, so they go
        // before another is selected.
        m_SelectedParam = {};
        m_SelectedParamIndex = 0;
        if (!algorithm_) {
            description = QStringLiteral("The algorithm framework is not available.");
            break;
        }
        hr = algorithm_->selectAlgorithm(path);
        if (com::FAILED(hr)) {
            // Fetched directly after the failure, because a later call may set the error text
            // anew.
            description = com::errorText();
            break;
        }
        const ZeltObject title = algorithm_->TitleInfo();
        if (!title) {
            hr = com::E_FAIL;
            description = com::errorText();
            break;
        }
        lblAlgorithmInputs->setText(QStringLiteral("'") + title.value(zelt::info::kTitle).toString() +
                                    QStringLiteral("' ") + QStringLiteral(" Parameters"));
        // Parameters 0 to 3 are taken as view width, view height, overlap and zoom. They are noted
        // before UpdateRoaDependentParams can put the screen's values into the rows.
        ViewWidthParam = algorithm_->Parameter(0).value(zelt::parameter::kValue).toInt();
        ViewHeightParam = algorithm_->Parameter(1).value(zelt::parameter::kValue).toInt();
        OverlapSizeParam = algorithm_->Parameter(2).value(zelt::parameter::kValue).toInt();
        ImageZoomParam = algorithm_->Parameter(3).value(zelt::parameter::kValue).toDouble();
        LoadParameters(true);
        // Has to follow LoadParameters, as it measures the rows just added.
        widenForParameters();
        m_AlgorithmDllPath = path;
        bAlgorithmLoaded = true;
        PropertiesListParameters->setEditingAllowed(true);
        cmdAnalyzeCancel->setEnabled(true);
        cmdTune->setEnabled(true);
        cmdSaveMacro->setEnabled(true);
        setStatusText(QStringLiteral("Ready"));
        UpdateRoaDependentParams();
        bLoadingAlgorithm = false;
        // The flag is down by now, and the tuning view gets one refresh for the whole load.
        if (bTuneMode && tuningUpdateView)
            tuningUpdateView();
        return true;
    } while (false);

    // The window goes back to the state without algorithm.
    bLoadingAlgorithm = false;
    // Also undoes an earlier successful load: if algorithm A was loaded and B fails, the window
    // shows none and A's path is forgotten.
    setStatusText(kNoAlgorithm);
    PropertiesListParameters->clearItems();
    PropertiesListParameters->addItem(kNoAlgorithm, kPropText, QString());
    PropertiesListParameters->setEditingAllowed(false);
    cmdAnalyzeCancel->setEnabled(false);
    cmdTune->setEnabled(false);
    cmdSaveMacro->setEnabled(false);
    m_AlgorithmDllPath.clear();
    bAlgorithmLoaded = false;
    const QString head = QStringLiteral("The specified algorithm '") + path;
    QString text;
    // Two codes have wording of their own; any other failure ends with the description noted
    // above.
    if (int32_t(hr) == -1002)
        text = head + QStringLiteral("' is an incompatible version.");
    else if (int32_t(hr) == -1001)
        text = head + QStringLiteral("' cannot be found.");
    else
        text = head + QStringLiteral("' cannot be loaded.  ") + description;
    // Shown last, so that the window behind the box already shows the state without algorithm.
    frame_.dialogs().message(text, ui::MsgButtons::Ok, ui::MsgIcon::Critical);
    return false;
}

// ---- Region-dependent parameters

void AnalysisWindow::UpdateRoaDependentParams()
{
    imagewindow::ImageWindow* image = activeImage();
    // The placeholder list has a single row, so the count also tells whether there are real
    // parameters to work on.
    if (!readyFlag() || PropertiesListParameters->count() < 4 || !image || !image->Pindric1)
        return;
    const bool screen = optRoaScreen->isChecked();
    // With the screen as region, or while tuning, these four values are not the user's to edit.
    for (int n = 1; n <= 4; ++n)
        PropertiesListParameters->item(n)->setEnabled(!screen && !bTuneMode);
    PropertyItem* zoomItem = PropertiesListParameters->item(4);
    if (screen || bTuneMode) {
        // The limit comes from the options here, divided by 100: a setting of 4000 allows a zoom
        // of 40. Otherwise the parameter's own maximum is put back.
        zoomItem->setUpperBound(vb::CLng(frame_.options.MaximumMag / 100.0).value);
    } else if (algorithm_) {
        const QVariant max = algorithm_->Parameter(3).value(zelt::parameter::kMax);
        if (max.isValid())
            zoomItem->setUpperBound(vb::CLng(max.toDouble()).value);
    }
    // Without the flag onValueChanged would copy the screen's values into the kept fields, and the
    // user's own could not be restored.
    bUpdatingRoaDependentParams = true;
    if (screen) {
        pindral::CPindric& nav = *image->Pindric1;
        const double z = nav.zoom();
        // The view's size is scaled by the zoom: at zoom 4 a view width of 300 gives 1200.
        PropertiesListParameters->item(1)->setValue(vb::CLng(z * nav.ViewWidth()).value);
        PropertiesListParameters->item(2)->setValue(vb::CLng(z * nav.ViewHeight()).value);
        PropertiesListParameters->item(3)->setValue(0);
        PropertiesListParameters->item(4)->setValue(float(z));
    } else {
        // In the order of rows 1 to 4, so row n takes kept[n - 1].
        const QVariant kept[] = {ViewWidthParam, ViewHeightParam, OverlapSizeParam, ImageZoomParam};
        for (int n = 1; n <= 4; ++n) {
            PropertyItem* item = PropertiesListParameters->item(n);
            // Compared as text, since the types may differ; a row that already shows the value is
            // left alone.
            if (item->Value().toString() != kept[n - 1].toString())
                item->setValue(kept[n - 1]);
        }
    }
    bUpdatingRoaDependentParams = false;
}

void AnalysisWindow::optRoa_Click()
{
    if (PropertiesListParameters->count() > 2)
        UpdateRoaDependentParams();
}

// ---- Classifier definitions

void AnalysisWindow::LoadClassifierDefinitions()
{
    // Only a server's macro needs these, and they are fetched once per window.
    if (!IsRemote() || bClassifierDefsLoaded || !algorithm_)
        return;
    imagewindow::ImageWindow* image = activeImage();
    if (!image || !image->Pindric1)
        return;
    QString none;
    QString reply = image->Pindric1->DoDBCall(QStringLiteral("GetClassifierDefinitions"), none);
    // A server that does not know the call says so in its reply; the definitions are then read as
    // plain records of their table.
    if (reply.contains(QStringLiteral("Method not supported: GetClassifierDefinitions"))) {
        QString input = QStringLiteral("<TableName>ClassifierDefinition</TableName>");
        reply = image->Pindric1->DoDBCall(QStringLiteral("GetFilteredRecordList"), input);
    }
    if (reply.isEmpty())
        return;
    pugi::xml_document doc;
    const QByteArray text = reply.toUtf8();
    if (!doc.load_buffer(text.constData(), size_t(text.size())))
        return;
    const pugi::xpath_node result = doc.select_node("//ASResult");
    // The reply counts only if its result code is 0; a missing code is treated like an error.
    if (!result || QString::fromUtf8(result.node().child_value()).trimmed() != QStringLiteral("0"))
        return;
    for (const pugi::xpath_node& row : doc.select_nodes("//DataRow")) {
        const pugi::xml_node name = row.node().child("Name");
        const pugi::xml_node value = row.node().child("Value");
        if (!name || !value)
            continue;
        algorithm_->addClassifierDefinition(QString::fromUtf8(name.child_value()),
                                            QString::fromUtf8(value.child_value()));
        // Set only when a row was really taken over. After an empty or failed reply the next
        // activation asks again.
        bClassifierDefsLoaded = true;
    }
}

// ---- Enabling

void AnalysisWindow::EnableControls(bool bEnable)
{
    // Run and Tune need three things: permission from the caller, a loaded algorithm and an open
    // image. The other controls follow bEnable alone.
    bool run = bEnable && bAlgorithmLoaded && activeImage() != nullptr;
    if (algorithm_ && readyFlag()) {
        const ZeltObject title = algorithm_->TitleInfo();
        // An algorithm that reports a classifier definition cannot be started from here, even with
        // an image open.
        if (title && isTrue(title.value(zelt::info::kReportsClassifierDefinition)))
            run = false;
    }
    // While tuning, the Run button stays off although Tune itself remains available.
    cmdAnalyzeCancel->setEnabled(run && !bTuneMode);
    cmdTune->setEnabled(run);
    cmdChooseAlgorithm->setEnabled(bEnable);
    cmdLoadMacro->setEnabled(bEnable);
    cmdSaveMacro->setEnabled(bEnable);
    chkMarkupImage->setEnabled(bEnable);
}

// ---- Mouse wheel, tune, store

void AnalysisWindow::MouseWheel(int32_t& keys, int32_t& rotation, int32_t& x, int32_t& y)
{
    imagewindow::ImageWindow* image = activeImage();
    // A property list scrolls itself, also while one of its items is edited in place (the
    // editor lies on the list's viewport).
    bool inList = false;
    // Climbs from the focused widget to its parents, because during an edit the focus is on an
    // editor inside the list and not on the list itself.
    for (QWidget* w = QApplication::focusWidget(); w && !inList; w = w->parentWidget())
        inList = qobject_cast<PropertyList*>(w) != nullptr;
    if (!image || !image->Pindric1 || inList)
        return;
    image->Pindric1->MouseWheel(int16_t(keys), int16_t(rotation), float(x), float(y));
}

void AnalysisWindow::cmdTune_Click()
{
    if (!frame_.ActiveForm()) {
        frame_.dialogs().message(QStringLiteral("There is currently no image selected."), ui::MsgButtons::Ok,
                                 ui::MsgIcon::Exclamation, programTitle());
        return;
    }
    // Leaves before anything is changed, so the window does not enter tune mode without a tuning
    // window.
    if (!showTuningWindow)
        return;
    cmdAnalyzeCancel->setEnabled(false);
    // Set before UpdateRoaDependentParams, which reads it to lock the first four rows and choose
    // the zoom limit.
    bTuneMode = true;
    UpdateRoaDependentParams();
    showTuningWindow();
}

void AnalysisWindow::cmdAppStore_Click() { OpenAppStore(frame_); }

} // namespace analysis
