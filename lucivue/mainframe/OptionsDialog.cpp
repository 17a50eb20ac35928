// The Options dialog. Pages are laid out with Qt layouts in the order and frames the dialog was
// designed with; controls keep their design names (objectName) so tests and the mail snapshot
// window find them.
#include "mainframe/OptionsDialog.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "imagewindow/ImageWindow.h"
#include "imagewindow/ViewerSettings.h"
#include "mainframe/MainFrame.h"
#include "mainframe/NewsWindow.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/LocaleNumbers.h"
#include "shell/MainSettings.h"
#include "shell/ShellUtils.h"
#include "shell/SmtpMail.h"
#include "shell/WindowsHelpers.h"

namespace mainframe {

namespace {

// The limits `ValidateField` hands to `ValidateRange` for the five region size boxes. A size of 0
// or a negative one is refused, and the maximum lies well within the int32_t the options hold.
constexpr int32_t kSizeMinimum = 1;
constexpr int32_t kSizeMaximum = 9999999;

// Makes a text box with its design name. The default length is Qt's own default for a QLineEdit,
// so a caller passes one only where the entry must be shorter, as the news frequency does with 2.
QLineEdit* lineEdit(QWidget* parent, const char* name, int maxLength = 32767)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setMaxLength(maxLength);
    return box;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& caption)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Makes a horizontal slider with ticks below. `tickEvery` spaces the marks and `largeChange` is
// the page step; the arrow keys move by 1 whatever these are. QSlider clamps what `setValue` is
// given to this range, so an option outside it shows, and is applied again, as the nearest end.
QSlider* slider(QWidget* parent, const char* name, int minimum, int maximum, int tickEvery, int largeChange)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(minimum, maximum);
    s->setTickPosition(QSlider::TicksBelow);
    s->setTickInterval(tickEvery);
    s->setSingleStep(1);
    s->setPageStep(largeChange);
    return s;
}

// The number a user typed: in the form of their locale when it is one, else the leading
// number with a point, as the program always read it. Group separators are dropped.
double typedValue(QString text)
{
    // Text that is not a number does not fail here: it gives its leading number, or 0 when it has
    // none. Callers that must tell a typed 0 from unreadable text ask `isNumeric` first.
    text = text.trimmed();
    if (shell::IsLocaleNumber(text))
        shell::LocaleToInvariant(text);
    text.remove(u',');
    const double value = vb::Val(text);
    // An entry too large for a double would give infinity, so it counts as 0. The result is
    // finite, which the clamping and rounding of the callers rely on.
    return std::isfinite(value) ? value : 0.0;
}

// The gate the field checks use before `typedValue`. It is the stricter of the two: the whole
// trimmed text must be a number in the user's locale, not just its beginning.
bool isNumeric(const QString& text)
{
    return shell::IsLocaleNumber(text.trimmed());
}

// Rounded to the type, clamped to it where the text was beyond it (a refused entry must not
// stop the program).
template <class T>
T roundedTo(double value)
{
    // The limits are compared as doubles before the cast, because casting a value the type cannot
    // hold is undefined behaviour. For int16_t, 40000 gives 32767 and -40000 gives -32768, while
    // 2.5 gives 2 and 3.5 gives 4.
    if (value >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    if (value <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    return static_cast<T>(std::nearbyint(value)); // halves to even in the default rounding mode
}

// Formats with the C locale first and converts the result to the user's locale after, so the
// pattern is applied in one fixed form. `typedValue` reads the text back when the options are
// applied.
QString localeText(double value, const char16_t* pattern)
{
    QString text = vb::FormatNumber(value, pattern, QLocale::c());
    shell::InvariantToLocale(text);
    return text;
}

QString plainText(double value)
{
    QString text = QString::number(value, 'g', 7);
    shell::InvariantToLocale(text);
    return text;
}

// Adds a captioned frame to the bottom of the page's layout, so the order of the calls is the
// order of the frames on screen. The page must have its layout already. The caller gives the frame
// a layout of its own, and Qt moves the controls added to it from the page to the frame.
QGroupBox* group(QWidget* page, const QString& caption)
{
    auto* box = new QGroupBox(caption, page);
    page->layout()->addWidget(box);
    return box;
}

} // namespace

// The order of the steps matters: the pages exist before the build methods fill them, the controls
// exist before `connectChanges` uses them, and the options are shown after the signals are
// connected. Whatever that filling sets off is undone or blocked where it would do harm.
OptionsDialog::OptionsDialog(MainFrame& frame) : QDialog(&frame), frame_(frame)
{
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(tr("Options"));
    // CustomizeWindowHint turns off the default title bar, so the hints after it name what the
    // window keeps: a title and a close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSizeF(8.25);
    setFont(tahoma);

    auto* outer = new QVBoxLayout(this);
    tabOptions = new QTabWidget(this);
    tabOptions->setObjectName(QStringLiteral("tabOptions"));
    outer->addWidget(tabOptions);
    const QStringList captions = {tr("General"),     tr("Navigation"),  tr("Annotations"),  tr("Tracking"),
                                  tr("Performance"), tr("HTTP Proxy"),  tr("SMTP Server"),  tr("Report Image"),
                                  tr("Color Manage"), tr("Kestrane")};
    // Caption `i` belongs to page `i`, so the caption list must stay in the order of the page
    // numbers that the build methods index `picTab` with. Each page gets its vertical layout here
    // because `group` adds to it.
    for (int i = 0; i < kTabCount; ++i) {
        picTab[size_t(i)] = new QWidget(tabOptions);
        picTab[size_t(i)]->setObjectName(QStringLiteral("picTab_%1").arg(i));
        new QVBoxLayout(picTab[size_t(i)]);
        tabOptions->addTab(picTab[size_t(i)], captions[i]);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cmdOK = new QPushButton(tr("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(tr("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdApply = new QPushButton(tr("Apply"), this);
    cmdApply->setObjectName(QStringLiteral("cmdApply"));
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdApply);
    outer->addLayout(buttons);

    buildGeneral();
    buildNavigation();
    buildAnnotations();
    buildTracking();
    buildPerformance();
    buildProxy();
    buildSmtp();
    buildReport();
    buildColorManage();
    buildNews();
    // Added after the pages are built, so the free space gathers below the last frame. Added
    // earlier, the stretch would sit above the frames.
    for (QWidget* page : picTab)
        static_cast<QVBoxLayout*>(page->layout())->addStretch(1);
    connectChanges();
    connect(cmdOK, &QPushButton::clicked, this, &OptionsDialog::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &OptionsDialog::cmdCancel_Click);
    connect(cmdApply, &QPushButton::clicked, this, &OptionsDialog::cmdApply_Click);

    // The value tips of the speed sliders stay off; the pages fill from the options.
    ShowOptions();
    const shell::MainOptions& o = frame_.options;
    // What `cmdCancel_Click` puts back. These four options are written to the frame's options as
    // soon as their controls are used, unlike the others, which wait in the controls until
    // `ApplyOptions` reads them.
    savedTrackOnOpen_ = o.TrackOnOpen;
    savedDontSaveTracks_ = o.DontSaveTracks;
    savedMapDisplayed_ = o.MapDisplayed;
    savedTargetProfile_ = o.TargetProfileFile;
    ShowProfileName();
    // Filling the pages changed texts and sliders whose signals enable Apply, so it is switched
    // off after the filling. Done before `ShowOptions`, it would not last.
    cmdApply->setEnabled(false);
    // Every page's tab in view at once: the dialog is as wide as its row of tabs, unless the
    // screen is narrower, where the tab bar scrolls.
    tabOptions->setUsesScrollButtons(false);
    // Without scroll buttons the tab bar asks for the width of its whole row of tabs, so the size
    // hint taken next is that of the full row.
    adjustSize();
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    QSize fixed = sizeHint();
    // The scroll buttons come back when that row is wider than the screen's free area. The layout
    // is invalidated and measured again, since the hint taken above still counted the whole row.
    if (shown && sizeHint().width() > shown->availableGeometry().width()) {
        tabOptions->setUsesScrollButtons(true);
        tabOptions->updateGeometry();
        layout()->invalidate();
        adjustSize();
        // As many tabs in view as the screen's width holds, the title bar's borders aside.
        const QMargins frame = shell::ExpectedFrameMargins(*this);
        fixed = QSize(std::max(sizeHint().width(), shown->availableGeometry().width() - frame.left() - frame.right()),
                      sizeHint().height());
    }
    // The size is fixed last, when the scroll buttons are settled. A later change of the texts
    // does not resize the dialog.
    setFixedSize(fixed);
}

OptionsDialog::~OptionsDialog() = default;

// ---- Pages ----

void OptionsDialog::buildGeneral()
{
    // The page of magnification, gamma files and markup folder. The widgets kept as members are
    // those other methods read, fill or enable; the plain labels belong to Qt's parent chain and
    // are not kept.
    QWidget* page = picTab[General];
    auto* mag = new QFormLayout(group(page, tr("Magnification")));
    txtInitialMag = lineEdit(page, "txtInitialMag");
    auto* initial = new QHBoxLayout;
    initial->addWidget(txtInitialMag);
    initial->addWidget(new QLabel(QStringLiteral("%"), page));
    initial->addWidget(new QLabel(tr("(0 for fit)"), page));
    mag->addRow(tr("Initial Magnification:"), initial);
    txtMaximumMag = lineEdit(page, "txtMaximumMag");
    auto* maximum = new QHBoxLayout;
    maximum->addWidget(txtMaximumMag);
    maximum->addWidget(new QLabel(QStringLiteral("%"), page));
    mag->addRow(tr("Maximum Magnification:"), maximum);
    txtMagnifierMag = lineEdit(page, "txtMagnifierMag");
    updnMagnifierMag = new QSpinBox(page);
    updnMagnifierMag->setObjectName(QStringLiteral("updnMagnifierMag"));
    updnMagnifierMag->setRange(1, 10);
    updnMagnifierMag->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // As wide as it is high, the spin box serves as a pair of arrows beside the text box. The text
    // box holds the value that is applied, and it can take fractions the whole steps of the spin
    // box cannot.
    updnMagnifierMag->setFixedWidth(updnMagnifierMag->sizeHint().height());
    auto* magnifier = new QHBoxLayout;
    magnifier->addWidget(txtMagnifierMag);
    magnifier->addWidget(updnMagnifierMag);
    mag->addRow(tr("Magnifier Magnification:"), magnifier);
    chkMagAsX = checkBox(page, "chkMagAsX", tr("Use \"X\" magnification rather than \"%\""));
    mag->addRow(chkMagAsX);
    // The link runs one way: a step of the arrows rewrites the text, while typing does not move
    // the spin box. After typing 3.5, an arrow continues from the spin box's own last value.
    connect(updnMagnifierMag, &QSpinBox::valueChanged, this,
            [this](int value) { txtMagnifierMag->setText(plainText(value)); });

    auto* gamma = new QGridLayout(group(page, tr("Default Gamma File(s)")));
    chkDefaultGammaFile = checkBox(page, "chkDefaultGammaFile", tr("Automatically load default gamma file(s)"));
    gamma->addWidget(chkDefaultGammaFile, 0, 0, 1, 2);
    // Kept as members, as the two path boxes and their buttons are, because `enableGammaPaths`
    // greys them together with the check box above.
    lblDefaultGammaFile = new QLabel(tr("Default Gamma File Location"), page);
    lblDefaultGammaFile->setObjectName(QStringLiteral("lblDefaultGammaFile"));
    gamma->addWidget(lblDefaultGammaFile, 1, 0, 1, 2);
    txtDefaultGammaFile = lineEdit(page, "txtDefaultGammaFile");
    cmdBrowseGammaFile = new QPushButton(QStringLiteral("..."), page);
    cmdBrowseGammaFile->setObjectName(QStringLiteral("cmdBrowseGammaFile"));
    gamma->addWidget(txtDefaultGammaFile, 2, 0);
    gamma->addWidget(cmdBrowseGammaFile, 2, 1);
    lblDefaultZStackGammaFile = new QLabel(tr("Default Gamma File Location - for Z-stack Images"), page);
    lblDefaultZStackGammaFile->setObjectName(QStringLiteral("lblDefaultZStackGammaFile"));
    gamma->addWidget(lblDefaultZStackGammaFile, 3, 0, 1, 2);
    txtDefaultZStackGammaFile = lineEdit(page, "txtDefaultZStackGammaFile");
    cmdBrowseZStackGammaFile = new QPushButton(QStringLiteral("..."), page);
    cmdBrowseZStackGammaFile->setObjectName(QStringLiteral("cmdBrowseZStackGammaFile"));
    gamma->addWidget(txtDefaultZStackGammaFile, 4, 0);
    gamma->addWidget(cmdBrowseZStackGammaFile, 4, 1);

    auto* analysis = new QGridLayout(group(page, tr("Analysis")));
    chkGenerateMarkup = checkBox(page, "chkGenerateMarkup", tr("Generate Markup Images by Default"));
    analysis->addWidget(chkGenerateMarkup, 0, 0, 1, 2);
    analysis->addWidget(new QLabel(tr("Markup Image Folder"), page), 1, 0, 1, 2);
    txtMarkupImageLocation = lineEdit(page, "txtMarkupImageLocation");
    cmdBrowse = new QPushButton(QStringLiteral("..."), page);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    analysis->addWidget(txtMarkupImageLocation, 2, 0);
    analysis->addWidget(cmdBrowse, 2, 1);
    connect(cmdBrowseGammaFile, &QPushButton::clicked, this, &OptionsDialog::cmdBrowseGammaFile_Click);
    connect(cmdBrowseZStackGammaFile, &QPushButton::clicked, this, &OptionsDialog::cmdBrowseZStackGammaFile_Click);
    connect(cmdBrowse, &QPushButton::clicked, this, &OptionsDialog::cmdBrowse_Click);
}

void OptionsDialog::buildNavigation()
{
    QWidget* page = picTab[Navigation];
    auto* sync = new QFormLayout(group(page, tr("Synchronization")));
    cmbSyncType = new QComboBox(page);
    cmbSyncType->setObjectName(QStringLiteral("cmbSyncType"));
    // The position of an entry is its meaning: `ShowOptions` selects 0, 1 or 2 from the pan and
    // zoom flags, and `ApplyOptions` turns the same numbers back into flags. Reordering the
    // entries means changing both.
    cmbSyncType->addItems({tr("Both Pan & Zoom"), tr("Pan Only"), tr("Zoom Only")});
    sync->addRow(tr("Default toolbar synchronize mode:"), cmbSyncType);

    auto* panning = new QGridLayout(group(page, tr("Panning")));
    sldScrollSpeed = slider(page, "sldScrollSpeed", 1, 10, 1, 1);
    sldScrollSpeed->setToolTip(tr("Adjust directional speed"));
    sldPanSpeed = slider(page, "sldPanSpeed", 1, 10, 1, 1);
    sldPanSpeed->setToolTip(tr("Adjust panning speed"));
    panning->addWidget(new QLabel(tr("Scroll Speed:"), page), 0, 0);
    panning->addWidget(new QLabel(tr("Low"), page), 0, 1);
    panning->addWidget(sldScrollSpeed, 0, 2);
    panning->addWidget(new QLabel(tr("High"), page), 0, 3);
    panning->addWidget(new QLabel(tr("Pan Speed:"), page), 1, 0);
    panning->addWidget(new QLabel(tr("Low"), page), 1, 1);
    panning->addWidget(sldPanSpeed, 1, 2);
    panning->addWidget(new QLabel(tr("High"), page), 1, 3);
    chkReverse = checkBox(page, "chkReverse", tr("&Reverse panning direction (\"Pathologist\" mode)"));
    panning->addWidget(chkReverse, 2, 0, 1, 4);
}

void OptionsDialog::buildAnnotations()
{
    QWidget* page = picTab[Annotations];
    auto* colors = new QGridLayout(group(page, tr("Default Annotation Colors")));
    // Each colour box is a flat button whose palette is painted by `setColorBox`. The click
    // handler captures `i` by value, so each button keeps its own layer number after the loop has
    // ended.
    for (int i = 0; i < 5; ++i) {
        auto* box = new QPushButton(page);
        box->setObjectName(QStringLiteral("picLineColor_%1").arg(i));
        box->setFixedSize(32, 20);
        box->setFlat(true);
        box->setAutoFillBackground(true);
        picLineColor[size_t(i)] = box;
        colors->addWidget(new QLabel(tr("Layer %1").arg(i + 1), page), 0, i);
        colors->addWidget(box, 1, i);
        connect(box, &QPushButton::clicked, this, [this, i] { picLineColor_Click(i); });
    }
    colors->addWidget(new QLabel(QStringLiteral(". . ."), page), 1, 5);

    auto* fixed = new QGridLayout(group(page, tr("Fixed Sized Regions")));
    TextFRWidth = lineEdit(page, "TextFRWidth");
    TextFRHeight = lineEdit(page, "TextFRHeight");
    TextFRLength = lineEdit(page, "TextFRLength");
    fixed->addWidget(new QLabel(tr("Width"), page), 0, 0);
    fixed->addWidget(TextFRWidth, 0, 1);
    fixed->addWidget(new QLabel(tr("Height"), page), 1, 0);
    fixed->addWidget(TextFRHeight, 1, 1);
    fixed->addWidget(new QLabel(tr("Length"), page), 2, 0);
    fixed->addWidget(TextFRLength, 2, 1);
    OptionFRPixels = new QRadioButton(tr("Pixels"), page);
    OptionFRPixels->setObjectName(QStringLiteral("OptionFRPixels"));
    OptionFRMicrons = new QRadioButton(tr("Microns"), page);
    OptionFRMicrons->setObjectName(QStringLiteral("OptionFRMicrons"));
    // The group makes the two units exclusive of each other by itself, whatever other radio
    // buttons share their parent.
    auto* units = new QButtonGroup(page);
    units->addButton(OptionFRPixels);
    units->addButton(OptionFRMicrons);
    fixed->addWidget(OptionFRPixels, 0, 2);
    fixed->addWidget(OptionFRMicrons, 1, 2);
    fixed->addWidget(new QLabel(tr("Hold down Control key to create fixed sized regions"), page), 3, 0, 1, 3);

    auto* settings = new QVBoxLayout(group(page, tr("Annotation Settings")));
    chkAutoSaveAnnotations = checkBox(page, "chkAutoSaveAnnotations", tr("Automatically Save Annotation Changes"));
    settings->addWidget(chkAutoSaveAnnotations);
}

void OptionsDialog::buildTracking()
{
    QWidget* page = picTab[Tracking];
    auto* tracker = new QVBoxLayout(group(page, tr("Tracker Settings")));
    chkTrackOnOpen = checkBox(page, "chkTrackOnOpen", tr("Automatically Start Tracking on Open"));
    chkDontSaveTracks = checkBox(page, "chkDontSaveTracks", tr("Don't Save Recorded Tracks"));
    tracker->addWidget(chkTrackOnOpen);
    tracker->addWidget(chkDontSaveTracks);

    auto* map = new QGridLayout(group(page, tr("Track Map Settings")));
    chkTrackMap = checkBox(page, "chkTrackMap", tr("Automatically Display Track Map"));
    map->addWidget(chkTrackMap, 0, 0, 1, 3);
    // Resolution and magnification are two views of one value. `liveTrackMinRes` and
    // `liveTrackMinMag` rewrite the other box when one is left, and `ApplyOptions` stores the
    // resolution.
    txtTrackMinRes = lineEdit(page, "txtTrackMinRes");
    map->addWidget(new QLabel(tr("Minimum Resolution:"), page), 1, 0);
    map->addWidget(txtTrackMinRes, 1, 1);
    map->addWidget(new QLabel(tr("Microns per Pixel"), page), 1, 2);
    txtTrackMinMag = lineEdit(page, "txtTrackMinMag");
    map->addWidget(new QLabel(tr("Minimum Magnification:"), page), 2, 0);
    map->addWidget(txtTrackMinMag, 2, 1);
    map->addWidget(new QLabel(tr("(Equivalent Objective)"), page), 2, 2);
    sldrTrackGranule = slider(page, "sldrTrackGranule", 1, 25, 2, 5);
    map->addWidget(new QLabel(tr("Region Granularity:"), page), 3, 0);
    map->addWidget(sldrTrackGranule, 3, 1, 1, 2);
    // The range also bounds the stored option: a threshold of 250 is shown as 245 and would be
    // stored as 245 on the next Apply.
    sldrTrackWhiteThreshold = slider(page, "sldrTrackWhiteThreshold", 128, 245, 10, 10);
    map->addWidget(new QLabel(tr("White Sensitivity:"), page), 4, 0);
    map->addWidget(sldrTrackWhiteThreshold, 4, 1, 1, 2);
}

void OptionsDialog::buildPerformance()
{
    QWidget* page = picTab[Performance];
    auto* box = new QVBoxLayout(group(page, tr("Performance Settings")));
    chkProgressiveRendering = checkBox(page, "chkProgressiveRendering", tr("Progressive Rendering"));
    chkPrefetching = checkBox(page, "chkPrefetching", tr("Prefetching"));
    chkInterpolating = checkBox(page, "chkInterpolating", tr("Interpolating (3D images)"));
    chkSmoothing = checkBox(page, "chkSmoothing", tr("Pixel Smoothing"));
    chkCacheMap = checkBox(page, "chkCacheMap", tr("Display Cache Map in Thumbnails"));
    for (QCheckBox* c : {chkProgressiveRendering, chkPrefetching, chkInterpolating, chkSmoothing, chkCacheMap})
        box->addWidget(c);
}

void OptionsDialog::buildProxy()
{
    QWidget* page = picTab[HttpProxy];
    auto* form = new QFormLayout(group(page, tr("Proxy Server Settings")));
    txtProxyServerName = lineEdit(page, "txtProxyServerName");
    txtProxyServerPort = lineEdit(page, "txtProxyServerPort");
    txtProxyServerUserId = lineEdit(page, "txtProxyServerUserId");
    txtProxyServerPassword = lineEdit(page, "txtProxyServerPassword");
    txtProxyServerPassword->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Server Name:"), txtProxyServerName);
    form->addRow(tr("Server Port:"), txtProxyServerPort);
    form->addRow(tr("User Id:"), txtProxyServerUserId);
    form->addRow(tr("Password:"), txtProxyServerPassword);
    // The proxy of the environment (http_proxy) stands where the desktop's proxy settings were.
    chkProxyServerUseWindows = checkBox(page, "chkProxyServerUseWindows", tr("Use Windows Proxy Server Settings"));
    form->addRow(chkProxyServerUseWindows);
    // Shown by `ShowOptions` when no system proxy was found, in which case the check box above it
    // is greyed.
    LabelNoWinProxy = new QLabel(tr("No Windows Proxy Server Defined"), page);
    LabelNoWinProxy->setObjectName(QStringLiteral("LabelNoWinProxy"));
    form->addRow(LabelNoWinProxy);
    form->addRow(new QLabel(tr("Note:  If you do not want to use a proxy server, leave the server name blank."), page));
}

void OptionsDialog::buildSmtp()
{
    QWidget* page = picTab[SmtpServer];
    auto* form = new QFormLayout(group(page, tr("SMTP Server Settings")));
    form->addRow(new QLabel(tr("These settings are used to send eMail, such as with the MailSnapshot function"), page));
    txtSMTPServerName = lineEdit(page, "txtSMTPServerName");
    txtSMTPServerPort = lineEdit(page, "txtSMTPServerPort");
    chkSMTPServerUseSSL = checkBox(page, "chkSMTPServerUseSSL", QString());
    txtSMTPServerUserid = lineEdit(page, "txtSMTPServerUserid");
    txtSMTPServerPassword = lineEdit(page, "txtSMTPServerPassword");
    txtSMTPServerPassword->setEchoMode(QLineEdit::Password);
    txtSMTPServerMailAddress = lineEdit(page, "txtSMTPServerMailAddress");
    form->addRow(tr("Server Name:"), txtSMTPServerName);
    form->addRow(tr("Server Port:"), txtSMTPServerPort);
    form->addRow(tr("Use SSL:"), chkSMTPServerUseSSL);
    chkSMTPServerPlainLogin = checkBox(page, "chkSMTPServerPlainLogin", QString());
    chkSMTPServerPlainLogin->setToolTip(tr("Send the password also to a server that offers no encryption"));
    form->addRow(tr("Log In Without TLS:"), chkSMTPServerPlainLogin);
    form->addRow(new QLabel(tr("If no authentication required leave User Id blank"), page));
    form->addRow(tr("User Id:"), txtSMTPServerUserid);
    form->addRow(tr("Password:"), txtSMTPServerPassword);
    form->addRow(tr("eMail Address:"), txtSMTPServerMailAddress);
    cmdSendTestMail = new QPushButton(tr("Send Test eMail"), page);
    cmdSendTestMail->setObjectName(QStringLiteral("cmdSendTestMail"));
    form->addRow(cmdSendTestMail);
    connect(cmdSendTestMail, &QPushButton::clicked, this, &OptionsDialog::cmdSendTestMail_Click);
}

void OptionsDialog::buildReport()
{
    QWidget* page = picTab[ReportImage];
    auto* options = new QVBoxLayout(group(page, tr("Image Resolution and Region Size Settings")));
    const char* captions[4] = {"Full Resolution Image     Fixed Sized Report Region",
                               "Full Resolution Image      User Drawn Report Region",
                               "Curent Image Resolution     Fixed Sized Report Region",
                               "Current Image Resolution      User Drawn Report Region"};
    auto* choice = new QButtonGroup(page);
    for (int i = 0; i < 4; ++i) {
        auto* option = new QRadioButton(tr(captions[i]), page);
        option->setObjectName(QStringLiteral("ReportRegionOption_%1").arg(i));
        // The button's number in the group is also the number stored in `ReportRegionOptions`.
        // Options 0 and 2 use a fixed region and 1 and 3 a drawn one, and `enableReportSizes`
        // relies on that order.
        choice->addButton(option, i);
        ReportRegionOption[size_t(i)] = option;
        options->addWidget(option);
        // Uses `clicked`, which setting a button from code does not emit. `ShowOptions` therefore
        // calls `enableReportSizes` itself after choosing the option.
        connect(option, &QRadioButton::clicked, this, [this] {
            enableReportSizes();
            enableApply();
        });
    }
    auto* sizes = new QGridLayout(group(page, tr("Fixed Region Size")));
    TextRRWidth = lineEdit(page, "TextRRWidth");
    TextRRHeight = lineEdit(page, "TextRRHeight");
    const QString sizeCaptions[] = {tr("Width"), tr("Pixels"), tr("Height"), tr("Pixels")};
    for (size_t i = 0; i < lblRRSize.size(); ++i) {
        lblRRSize[i] = new QLabel(sizeCaptions[i], page);
        lblRRSize[i]->setObjectName(QStringLiteral("lblRRSize_%1").arg(i));
        // Two captions to a row, with column 1 left free for the size boxes: i = 0 goes to row 0,
        // column 0; 1 to row 0, column 2; 2 to row 1, column 0; 3 to row 1, column 2.
        sizes->addWidget(lblRRSize[i], int(i / 2), int(i % 2) * 2);
    }
    sizes->addWidget(TextRRWidth, 0, 1);
    sizes->addWidget(TextRRHeight, 1, 1);
}

void OptionsDialog::buildColorManage()
{
    QWidget* page = picTab[ColorManage];
    // Two labels share one place on the page: `ShowProfileName` shows one and hides the other,
    // depending on whether a profile file is set.
    lbDefaultProfileName = new QLabel(page);
    lbDefaultProfileName->setObjectName(QStringLiteral("lbDefaultProfileName"));
    lblFileProfileName = new QLabel(page);
    lblFileProfileName->setObjectName(QStringLiteral("lblFileProfileName"));
    // A file name goes into this label. Plain text keeps Qt from reading a name with angle
    // brackets as rich text.
    lblFileProfileName->setTextFormat(Qt::PlainText);
    page->layout()->addWidget(lbDefaultProfileName);
    page->layout()->addWidget(lblFileProfileName);
    auto* row = new QHBoxLayout;
    CommandDefProfile = new QPushButton(tr("Set to Default"), page);
    CommandDefProfile->setObjectName(QStringLiteral("CommandDefProfile"));
    CommandNewProfile = new QPushButton(tr("Select File"), page);
    CommandNewProfile->setObjectName(QStringLiteral("CommandNewProfile"));
    row->addWidget(CommandDefProfile);
    row->addWidget(CommandNewProfile);
    static_cast<QVBoxLayout*>(page->layout())->addLayout(row);
    connect(CommandDefProfile, &QPushButton::clicked, this, &OptionsDialog::CommandDefProfile_Click);
    connect(CommandNewProfile, &QPushButton::clicked, this, &OptionsDialog::CommandNewProfile_Click);
}

void OptionsDialog::buildNews()
{
    QWidget* page = picTab[Kestrane];
    auto* form = new QFormLayout(group(page, tr("Kestrane Settings")));
    chkDisplayNews = checkBox(page, "chkDisplayNews", tr("Periodically Display News"));
    // The length of 2 limits the typing; the range of 1 to 7 is checked by `ValidateField` when
    // the box loses the focus.
    txtFrequency = lineEdit(page, "txtFrequency", 2);
    form->addRow(chkDisplayNews);
    form->addRow(tr("How frequently to display news. 1 - 7 days"), txtFrequency);
}

// ---- Change events ----

void OptionsDialog::enableApply()
{
    cmdApply->setEnabled(true);
}

// Runs once, from the constructor. The choice of signal matters: `clicked` comes from the user
// alone, while `textChanged`, `valueChanged` and `toggled` also fire when `ShowOptions` sets a
// control to something new.
void OptionsDialog::connectChanges()
{
    for (QCheckBox* box : {chkMagAsX, chkGenerateMarkup, chkReverse, chkAutoSaveAnnotations, chkProgressiveRendering,
                           chkPrefetching, chkInterpolating, chkSmoothing, chkCacheMap, chkDisplayNews})
        connect(box, &QCheckBox::clicked, this, &OptionsDialog::enableApply);
    for (QRadioButton* option : {OptionFRPixels, OptionFRMicrons})
        connect(option, &QRadioButton::clicked, this, &OptionsDialog::enableApply);
    for (QLineEdit* box : {txtMagnifierMag, txtDefaultGammaFile, txtDefaultZStackGammaFile, txtMarkupImageLocation,
                           txtProxyServerUserId, txtProxyServerPassword, txtSMTPServerPort, txtSMTPServerPassword})
        connect(box, &QLineEdit::textChanged, this, &OptionsDialog::enableApply);
    for (QSlider* s : {sldScrollSpeed, sldPanSpeed})
        connect(s, &QSlider::valueChanged, this, &OptionsDialog::enableApply);
    connect(cmbSyncType, &QComboBox::activated, this, &OptionsDialog::enableApply);
    // `toggled` also follows a change made from code, so the path boxes keep step with the check
    // mark. It stays silent when the state does not change, which is why `ShowOptions` calls
    // `enableGammaPaths` as well.
    connect(chkDefaultGammaFile, &QCheckBox::toggled, this, [this] {
        enableGammaPaths();
        enableApply();
    });

    // Tracking options reach the setting (check boxes) or the active window (the rest) at once.
    auto refreshTracker = [this] {
        if (frame_.neighbours.tracker->isLoaded())
            frame_.neighbours.tracker->UpdateTracker(false);
    };
    // Writes the option before Apply, so the tracker refreshed right after sees the new value.
    // With `clicked`, the filling of the page does not write the option back or refresh the
    // tracker.
    connect(chkTrackOnOpen, &QCheckBox::clicked, this, [this, refreshTracker](bool checked) {
        frame_.options.TrackOnOpen = checked;
        refreshTracker();
        enableApply();
    });
    connect(chkTrackMap, &QCheckBox::clicked, this, [this, refreshTracker](bool checked) {
        frame_.options.MapDisplayed = checked;
        refreshTracker();
        enableApply();
    });
    connect(chkDontSaveTracks, &QCheckBox::clicked, this, [this](bool checked) {
        frame_.options.DontSaveTracks = checked;
        enableApply();
    });
    // One handler for both tracking sliders; `granule` picks the property it sets. With no active
    // window the slider still moves, and its value reaches the options through `ApplyOptions`.
    auto liveSlider = [this, refreshTracker](QSlider* s, bool granule) {
        connect(s, &QSlider::valueChanged, this, [this, s, granule, refreshTracker](int value) {
            if (imagewindow::ImageWindow* active = frame_.ActiveForm()) {
                pindral::CPindric& nav = active->control();
                if (granule) {
                    nav.setTrackGranule(int16_t(value));
                    // The value is read back, so the slider shows what the control holds after the
                    // set. The blocker keeps this correction from calling the handler again.
                    const QSignalBlocker quiet(s);
                    s->setValue(nav.TrackGranule());
                } else {
                    nav.setTrackWhiteThreshold(int16_t(value));
                    const QSignalBlocker quiet(s);
                    s->setValue(nav.TrackWhiteThreshold());
                }
            }
            refreshTracker();
            enableApply();
        });
    };
    liveSlider(sldrTrackGranule, true);
    liveSlider(sldrTrackWhiteThreshold, false);

    // Proxy and mail pages.
    connect(txtProxyServerName, &QLineEdit::textChanged, this, [this] {
        enableApply();
        // A name without a port gets the usual HTTP port. A port already entered is kept, so 8080
        // survives an edit of the name.
        if (txtProxyServerPort->text().isEmpty())
            txtProxyServerPort->setText(QStringLiteral("80"));
    });
    connect(chkProxyServerUseWindows, &QCheckBox::clicked, this, &OptionsDialog::chkProxyServerUseWindows_Click);
    connect(txtSMTPServerName, &QLineEdit::textChanged, this, [this] {
        enableApply();
        if (txtSMTPServerPort->text().isEmpty())
            txtSMTPServerPort->setText(QStringLiteral("25"));
    });
    connect(chkSMTPServerUseSSL, &QCheckBox::clicked, this, &OptionsDialog::chkSMTPServerUseSSL_Click);
    // A password without a user id has no use, so clearing the id clears it too. Anything that
    // fills both boxes must therefore set the id first and the password second.
    connect(txtSMTPServerUserid, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            txtSMTPServerPassword->clear();
        enableApply();
    });

    // Fields checked when they lose the focus.
    for (QLineEdit* field : {txtInitialMag, txtMaximumMag, txtFrequency, txtTrackMinRes, txtTrackMinMag, TextFRWidth,
                             TextFRHeight, TextFRLength, TextRRWidth, TextRRHeight, txtProxyServerPort})
        field->installEventFilter(this);
}

// Watches the boxes given to it in `connectChanges`. A refused entry does not hold the event back:
// the focus moves on as Qt intends and is brought back afterwards.
bool OptionsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && !validating_) {
        auto* field = qobject_cast<QLineEdit*>(watched);
        // Closing the dialog takes the focus too; only a move inside the dialog is checked.
        if (field && isVisible() && static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason &&
            !ValidateField(field)) {
            // The focus is returned from the event loop, once the current focus change is over.
            // The flag is cleared after `setFocus`, so the box that loses the focus through this
            // return is not checked in its turn. With `field` as the context, the timer is dropped
            // if the box is gone.
            validating_ = true;
            QTimer::singleShot(0, field, [this, field] {
                field->setFocus(Qt::OtherFocusReason);
                validating_ = false;
            });
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Returns whether the focus may leave the field; false makes `eventFilter` bring it back. A check
// may also correct the text, update the other tracking box or pass a value to the active window,
// so it is more than a test.
bool OptionsDialog::ValidateField(QLineEdit* field)
{
    shell::MainOptions& o = frame_.options;
    auto refuse = [] {
        QApplication::beep();
        return false;
    };
    if (field == txtInitialMag || field == txtMaximumMag) {
        enableApply();
        if (!isNumeric(field->text()))
            return refuse();
        const double value = typedValue(field->text());
        // A number out of range is replaced and accepted, while text that is no number is refused.
        // For the initial magnification -5 becomes 0, which means fit, and 30000 becomes 100; for
        // the maximum 50 becomes 100 and 30000 becomes 20000.
        if (field == txtInitialMag) {
            if (value < 0)
                field->setText(QStringLiteral("0"));
            else if (value > 20000)
                field->setText(QStringLiteral("100"));
        } else {
            if (value < 100)
                field->setText(QStringLiteral("100"));
            else if (value > 20000)
                field->setText(QStringLiteral("20000"));
        }
        return true;
    }
    if (field == txtFrequency) {
        // A whole number of days, rounded as the setting takes it.
        const auto days = vb::CInt(typedValue(field->text()));
        // The test is on the rounded value, so 7.4 passes as 7. `isNumeric` is asked too, because
        // text such as "3 days" would otherwise count as its leading 3.
        if (!isNumeric(field->text()) || days.failed() || days.value < 1 || days.value > 7) {
            QApplication::beep();
            frame_.dialogs().message(tr("Please enter a number between 1 and 7"));
            return false;
        }
        enableApply();
        return true;
    }
    if (field == txtTrackMinRes || field == txtTrackMinMag) {
        // Both boxes may be left empty. `ApplyOptions` then keeps the minimum resolution in use.
        if (field->text().isEmpty())
            return true;
        if (!isNumeric(field->text()))
            return refuse();
        if (field == txtTrackMinRes)
            liveTrackMinRes();
        else
            liveTrackMinMag();
        return true;
    }
    if (field == txtProxyServerPort) {
        bool ok = true;
        // With name and port both empty no proxy is wanted, so there is nothing to check. As soon
        // as either is filled in, the port must be a usable number.
        if (!txtProxyServerName->text().isEmpty() || !txtProxyServerPort->text().isEmpty()) {
            const double port = typedValue(txtProxyServerPort->text());
            // A port must also fit the setting (at most 32767) and a TCP port.
            ok = isNumeric(txtProxyServerPort->text()) && port >= 1 && port <= 32767;
            if (!ok)
                frame_.dialogs().message(tr("Must be a numeric value greater than zero."), ui::MsgButtons::Ok,
                                         ui::MsgIcon::Exclamation);
        }
        enableApply();
        return ok;
    }
    const struct {
        QLineEdit* box;
        // Comes from the options, so a refused size falls back to the value last applied, not to
        // an earlier entry typed since then.
        int32_t previous;
    } sizes[] = {{TextFRWidth, o.AnnotationFRWidth},   {TextFRHeight, o.AnnotationFRHeight},
                 {TextFRLength, o.AnnotationFRLength}, {TextRRWidth, o.ReportRegionWidth},
                 {TextRRHeight, o.ReportRegionHeight}};
    for (const auto& size : sizes) {
        if (field == size.box) {
            const bool ok = ValidateRange(size.box, kSizeMinimum, kSizeMaximum, size.previous);
            enableApply();
            return ok;
        }
    }
    return true;
}

// Checks a whole number between the limits. On failure it reports the range, restores `previous`
// and still returns false, so the user is brought back to a box that holds a valid number again.
bool OptionsDialog::ValidateRange(QLineEdit* box, int32_t minimum, int32_t maximum, int32_t previous)
{
    QString text = box->text();
    // A text with a point is refused before any rounding, so 12.5 is not silently taken as 12.
    bool ok = isNumeric(text) && !text.contains(u'.');
    if (ok) {
        text.remove(u',');
        box->setText(text);
        const double value = typedValue(text);
        const auto rounded = vb::CLng(value);
        // A number the conversion cannot hold counts as out of range, so it ends in the same
        // message as 0 or 10000000.
        ok = rounded.succeeded() && rounded.value >= minimum && rounded.value <= maximum;
    }
    if (!ok) {
        frame_.dialogs().message(tr("Please enter a number between ") + QString::number(minimum) + tr(" and ") +
                                 QString::number(maximum));
        box->setText(QString::number(previous));
    }
    return ok;
}

// ---- Tracking, live ----

int16_t OptionsDialog::ResolutionToMagnification(float r)
{
    // Zero stands for "not set" in both directions and would otherwise be a division by zero.
    if (r == 0.0f)
        return 0;
    // Resolutions near the two usual objectives get their round figure: 0.23 would give 43 by
    // division and gives 40, and 0.46 would give 22 and gives 20. Outside these bands the
    // magnification is 10 divided by the resolution, so 1.0 gives 10.
    if (r >= 0.23f && r <= 0.25f)
        return 40;
    if (r >= 0.46f && r <= 0.5f)
        return 20;
    const auto m = vb::CInt(10.0 / double(r));
    // A resolution so small that the quotient does not fit gives 0, the same as none.
    return m.succeeded() ? m.value : int16_t(0);
}

// The way back from a magnification: 40 gives 0.25 and 20 gives 0.5. It is not an exact inverse,
// as 0.23 goes to 40 and returns as 0.25, and `liveTrackMinMag` takes care of that difference.
float OptionsDialog::MagnificationToResolution(int16_t m)
{
    return m == 0 ? 0.0f : 10.0f / float(m);
}

// Called when the resolution box is left with a number in it. The active window and the tracker
// follow at once, but the option itself is stored by `ApplyOptions`. Setting the magnification box
// here does not call `liveTrackMinMag`, since that box is checked on losing the focus and not on a
// change of text.
void OptionsDialog::liveTrackMinRes()
{
    const float resolution = float(typedValue(txtTrackMinRes->text()));
    if (imagewindow::ImageWindow* active = frame_.ActiveForm())
        active->control().setTrackMinResolution(resolution);
    txtTrackMinMag->setText(QString::number(ResolutionToMagnification(resolution)));
    if (frame_.neighbours.tracker->isLoaded())
        frame_.neighbours.tracker->UpdateTracker(false);
    enableApply();
}

void OptionsDialog::liveTrackMinMag()
{
    const auto magnification = vb::CInt(typedValue(txtTrackMinMag->text()));
    if (magnification.failed())
        return;
    // Keeps a precise resolution from being coarsened. With 0.23 and 40 in the boxes, merely
    // passing through the magnification box would otherwise turn the resolution into 0.25.
    if (magnification.value == ResolutionToMagnification(float(typedValue(txtTrackMinRes->text()))))
        return;
    const float resolution = MagnificationToResolution(magnification.value);
    if (imagewindow::ImageWindow* active = frame_.ActiveForm())
        active->control().setTrackMinResolution(resolution);
    // The box shows two decimals while the active window has just received the full value: a
    // magnification of 30 sets 0.3333 there and shows 0.33. Apply reads the box, so 0.33 is what
    // is stored and sent to the windows afterwards.
    txtTrackMinRes->setText(localeText(resolution, u"#0.00"));
    if (frame_.neighbours.tracker->isLoaded())
        frame_.neighbours.tracker->UpdateTracker(false);
    enableApply();
}

// ---- Filling ----

void OptionsDialog::setColorBox(int index, int32_t bgr)
{
    // Colours are held with red in the lowest byte, then green, then blue: 255 is pure red and
    // 0xFF0000 pure blue. `colors_` is the dialog's working copy, which `ApplyOptions` takes over
    // whole, so the box on screen is just its picture.
    colors_[size_t(index)] = bgr;
    const QColor color(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
    QPalette palette = picLineColor[size_t(index)]->palette();
    palette.setColor(QPalette::Button, color);
    palette.setColor(QPalette::Window, color);
    picLineColor[size_t(index)]->setPalette(palette);
}

void OptionsDialog::enableGammaPaths()
{
    const bool on = chkDefaultGammaFile->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(lblDefaultGammaFile), static_cast<QWidget*>(txtDefaultGammaFile),
                       static_cast<QWidget*>(cmdBrowseGammaFile), static_cast<QWidget*>(lblDefaultZStackGammaFile),
                       static_cast<QWidget*>(txtDefaultZStackGammaFile), static_cast<QWidget*>(cmdBrowseZStackGammaFile)})
        w->setEnabled(on);
}

void OptionsDialog::enableReportSizes()
{
    // The numbers 0 and 2 are the options with a fixed region. In the other two the user draws the
    // region, so the sizes are greyed but keep their text and are still applied.
    const bool fixed = ReportRegionOption[0]->isChecked() || ReportRegionOption[2]->isChecked();
    TextRRWidth->setEnabled(fixed);
    TextRRHeight->setEnabled(fixed);
    for (QLabel* label : lblRRSize)
        label->setEnabled(fixed);
}

// Copies the options into the controls with the signals already connected, so the order of some
// lines and the blockers below are part of its work.
void OptionsDialog::ShowOptions()
{
    const shell::MainOptions& o = frame_.options;
    chkMagAsX->setChecked(o.MagAsX);
    txtMagnifierMag->setText(plainText(o.MagnifierMag));
    {
        // Without the blocker the spin box would overwrite the text just set: a stored 2.5 rounds
        // to 3 here, and the handler would put 3 into the text box. The clamp keeps the value
        // within the arrows' range of 1 to 10.
        const QSignalBlocker quiet(updnMagnifierMag);
        updnMagnifierMag->setValue(int(std::lround(std::clamp(o.MagnifierMag, 1.0f, 10.0f))));
    }
    txtMaximumMag->setText(QString::number(o.MaximumMag));
    txtInitialMag->setText(QString::number(o.InitialMag));
    chkDefaultGammaFile->setChecked(o.LoadDefaultGammaFile);
    txtDefaultGammaFile->setText(o.DefaultGammaFileLocation);
    txtDefaultZStackGammaFile->setText(o.DefaultZStackGammaFileLocation);
    enableGammaPaths();
    chkGenerateMarkup->setChecked(o.GenerateMarkup);
    txtMarkupImageLocation->setText(o.MarkupImagePath);

    sldScrollSpeed->setValue(o.ScrollSpeed);
    sldPanSpeed->setValue(o.PanSpeed);
    chkReverse->setChecked(o.PanDirection != 0);
    // With neither flag set no entry is selected. `ApplyOptions` leaves both flags alone in that
    // case, so opening the dialog and pressing OK does not switch synchronizing on.
    if (o.SyncPan && o.SyncZoom)
        cmbSyncType->setCurrentIndex(0);
    else if (o.SyncPan)
        cmbSyncType->setCurrentIndex(1);
    else if (o.SyncZoom)
        cmbSyncType->setCurrentIndex(2);
    else
        cmbSyncType->setCurrentIndex(-1);

    for (int i = 0; i < 5; ++i)
        setColorBox(i, o.AnnotationLineColor[size_t(i)]);
    TextFRWidth->setText(QString::number(o.AnnotationFRWidth));
    TextFRHeight->setText(QString::number(o.AnnotationFRHeight));
    TextFRLength->setText(QString::number(o.AnnotationFRLength));
    (o.AnnotationFRMicrons ? OptionFRMicrons : OptionFRPixels)->setChecked(true);
    chkAutoSaveAnnotations->setChecked(o.AutoSaveAnnotations);

    chkTrackOnOpen->setChecked(o.TrackOnOpen);
    chkDontSaveTracks->setChecked(o.DontSaveTracks);
    chkTrackMap->setChecked(o.MapDisplayed);
    txtTrackMinRes->setText(localeText(o.MinMapResolution, u"#0.00"));
    txtTrackMinMag->setText(QString::number(ResolutionToMagnification(o.MinMapResolution)));
    {
        // The handlers of these sliders set the active window's tracking values. Without the
        // blockers, opening the dialog could change that window before the user touched anything.
        const QSignalBlocker a(sldrTrackGranule);
        const QSignalBlocker b(sldrTrackWhiteThreshold);
        sldrTrackGranule->setValue(o.Granule);
        sldrTrackWhiteThreshold->setValue(o.WhiteThreshold);
    }

    chkProgressiveRendering->setChecked(o.ProgressiveRendering);
    chkPrefetching->setChecked(o.Prefetching);
    chkInterpolating->setChecked(o.Interpolating);
    chkSmoothing->setChecked(o.Smoothing);
    chkCacheMap->setChecked(o.CacheMap);

    TextRRWidth->setText(QString::number(o.ReportRegionWidth));
    TextRRHeight->setText(QString::number(o.ReportRegionHeight));
    // A stored number outside 0 to 3 would index past the array. It selects no option here, and
    // `ApplyOptions` keeps the stored number as long as none is chosen.
    if (o.ReportRegionOptions >= 0 && o.ReportRegionOptions <= 3)
        ReportRegionOption[size_t(o.ReportRegionOptions)]->setChecked(true);
    enableReportSizes();

    const NewsSettings& news = frame_.newsSettings();
    chkDisplayNews->setChecked(news.PeriodicallyDisplayNews());
    txtFrequency->setText(QString::number(news.Frequency()));

    // Proxy: the environment's proxy decides whether "use it" can be chosen at all.
    windowsProxy_ = shell::GetWindowsProxyServer();
    chkProxyServerUseWindows->setEnabled(!windowsProxy_.isEmpty());
    LabelNoWinProxy->setVisible(windowsProxy_.isEmpty());
    // With no system proxy to use, the option is switched off at once. Left on, it would stay
    // checked in a box the user cannot reach.
    if (windowsProxy_.isEmpty())
        frame_.options.ProxyServerUseWindows = false;
    chkProxyServerUseWindows->setChecked(frame_.options.ProxyServerUseWindows);
    if (chkProxyServerUseWindows->isChecked())
        chkProxyServerUseWindows_Click();
    // The name goes before the port. A changed name puts 80 into an empty port box, and the next
    // line then replaces it with the stored port, or with nothing when that is 0.
    txtProxyServerName->setText(o.ProxyServerName);
    txtProxyServerPort->setText(o.ProxyServerPort == 0 ? QString() : QString::number(o.ProxyServerPort));
    txtProxyServerUserId->setText(o.ProxyServerUserId);
    txtProxyServerPassword->setText(o.ProxyServerPassword);

    txtSMTPServerName->setText(o.SMTPServerName);
    txtSMTPServerPort->setText(QString::number(o.SMTPServerPort));
    chkSMTPServerUseSSL->setChecked(o.SMTPServerUseSSL);
    chkSMTPServerPlainLogin->setChecked(o.SMTPServerPlainLogin);
    txtSMTPServerUserid->setText(o.SMTPServerUserid);
    txtSMTPServerMailAddress->setText(o.SMTPServerMailAddress);
    // Set after the user id, whose handler clears this box when the id becomes empty. The password
    // is kept encrypted in the options and is decrypted here for the box.
    txtSMTPServerPassword->setText(frame_.cipher().DecryptSMTPServerPassword(o.StoredSMTPServerPassword));
}

// Called by a click and by `ShowOptions`. While the system proxy is in use, the name and port
// boxes are greyed and filled from it; the user id and password stay open for typing because they
// are not taken from it.
void OptionsDialog::chkProxyServerUseWindows_Click()
{
    const bool use = chkProxyServerUseWindows->isChecked();
    txtProxyServerName->setEnabled(!use);
    txtProxyServerPort->setEnabled(!use);
    if (use) {
        // Splits at the first colon: "proxy:8080" gives the name "proxy" and the port "8080", and
        // plain "proxy" gets port 80.
        const qsizetype colon = windowsProxy_.indexOf(u':');
        if (colon < 0) {
            txtProxyServerName->setText(windowsProxy_);
            txtProxyServerPort->setText(QStringLiteral("80"));
        } else {
            txtProxyServerName->setText(windowsProxy_.left(colon));
            txtProxyServerPort->setText(windowsProxy_.mid(colon + 1));
        }
        // The dialog is not yet visible while its constructor fills the pages, so the reminder
        // appears on a click and not each time the dialog opens.
        if (isVisible())
            frame_.dialogs().message(tr("Be sure to enter your User Id and Password for the Proxy server"));
    } else {
        txtProxyServerName->setText(frame_.options.ProxyServerName);
    }
    enableApply();
}

// Moves the port along with the check box between 25 and 465. Any other port, such as 587, is
// taken as chosen on purpose and stays.
void OptionsDialog::chkSMTPServerUseSSL_Click()
{
    const double port = typedValue(txtSMTPServerPort->text());
    if (port == 25 && chkSMTPServerUseSSL->isChecked())
        txtSMTPServerPort->setText(QStringLiteral("465"));
    else if (port == 465 && !chkSMTPServerUseSSL->isChecked())
        txtSMTPServerPort->setText(QStringLiteral("25"));
    enableApply();
}

// Shows the profile the options name at this moment, so it is called after each change of
// `TargetProfileFile` made in this dialog. An empty path stands for sRGB.
void OptionsDialog::ShowProfileName()
{
    const QString& profile = frame_.options.TargetProfileFile;
    if (profile.isEmpty()) {
        lblFileProfileName->hide();
        lbDefaultProfileName->setText(tr("Monitor ICC Profile: Defaulted to sRGB"));
        lbDefaultProfileName->show();
    } else {
        lbDefaultProfileName->hide();
        lblFileProfileName->setText(tr("Monitor ICC Profile: ") + QStringLiteral("\n") + QFileInfo(profile).fileName());
        lblFileProfileName->show();
    }
}

// ---- Apply ----

void OptionsDialog::ApplyOptions()
{
    // Reads the controls into the options, then passes the options to the windows and stores them.
    // It does not check the fields again: entries are rounded and clamped to the type of the
    // option, and unreadable text mostly counts as 0.
    shell::MainOptions& o = frame_.options;
    MainState& state = frame_.state;

    o.InitialMag = roundedTo<int16_t>(typedValue(txtInitialMag->text()));
    // Clamped to just inside the range of a float, because converting a larger double to float is
    // undefined behaviour. An entry of 1e300 becomes 3.0e38.
    o.MagnifierMag = float(std::clamp(typedValue(txtMagnifierMag->text()), -3.0e38, 3.0e38));
    o.MaximumMag = roundedTo<int16_t>(typedValue(txtMaximumMag->text()));
    o.MagAsX = chkMagAsX->isChecked();

    o.LoadDefaultGammaFile = chkDefaultGammaFile->isChecked();
    o.DefaultGammaFileLocation = txtDefaultGammaFile->text();
    o.DefaultZStackGammaFileLocation = txtDefaultZStackGammaFile->text();
    // Both gammas start afresh on each Apply. Without this, a table loaded earlier would stay in
    // force after the check mark or its path was removed.
    state.gMainGamma = adjust::gamma();
    state.gZStackGamma = adjust::gamma();
    if (o.LoadDefaultGammaFile) {
        if (!o.DefaultGammaFileLocation.isEmpty())
            state.gMainGamma.LoadFromFile(o.DefaultGammaFileLocation, frame_.dialogs());
        if (!o.DefaultZStackGammaFileLocation.isEmpty())
            state.gZStackGamma.LoadFromFile(o.DefaultZStackGammaFileLocation, frame_.dialogs());
    }

    o.GenerateMarkup = chkGenerateMarkup->isChecked();
    o.MarkupImagePath = txtMarkupImageLocation->text();

    // The counterpart of the choice in `ShowOptions`. An index of -1, nothing selected, falls to
    // the default and keeps both flags as they are.
    switch (cmbSyncType->currentIndex()) {
    case 0: o.SyncPan = o.SyncZoom = true; break;
    case 1: o.SyncPan = true; o.SyncZoom = false; break;
    case 2: o.SyncPan = false; o.SyncZoom = true; break;
    default: break;
    }
    o.PanSpeed = int16_t(sldPanSpeed->value());
    o.ScrollSpeed = int16_t(sldScrollSpeed->value());
    o.PanDirection = chkReverse->isChecked() ? 1 : 0;

    // The colours picked in the dialog take effect here. Until then they live in `colors_`, so
    // Cancel has nothing to undo for them.
    o.AnnotationLineColor = colors_;
    o.AnnotationFRWidth = roundedTo<int32_t>(typedValue(TextFRWidth->text()));
    o.AnnotationFRHeight = roundedTo<int32_t>(typedValue(TextFRHeight->text()));
    o.AnnotationFRLength = roundedTo<int32_t>(typedValue(TextFRLength->text()));
    o.AnnotationFRMicrons = OptionFRMicrons->isChecked();
    o.AutoSaveAnnotations = chkAutoSaveAnnotations->isChecked();

    // An empty or unreadable resolution keeps the one in use.
    if (isNumeric(txtTrackMinRes->text()))
        o.MinMapResolution = float(typedValue(txtTrackMinRes->text()));
    o.Granule = int16_t(sldrTrackGranule->value());
    o.WhiteThreshold = int16_t(sldrTrackWhiteThreshold->value());

    o.Interpolating = chkInterpolating->isChecked();
    o.Prefetching = chkPrefetching->isChecked();
    o.ProgressiveRendering = chkProgressiveRendering->isChecked();
    o.Smoothing = chkSmoothing->isChecked();
    o.CacheMap = chkCacheMap->isChecked();

    // Proxy and mail server: the values in use and their stored forms.
    shell::SettingsCipher& cipher = frame_.cipher();
    o.ProxyServerName = txtProxyServerName->text().trimmed();
    // An empty box gives 0, which `ShowOptions` shows as an empty box again.
    o.ProxyServerPort = roundedTo<int16_t>(typedValue(txtProxyServerPort->text()));
    o.StoredProxyServerName = cipher.EncryptProxyServerName(txtProxyServerName->text());
    o.StoredProxyServerPort = cipher.EncryptProxyServerPort(txtProxyServerPort->text());
    o.ProxyServerUserId = txtProxyServerUserId->text();
    o.ProxyServerPassword = txtProxyServerPassword->text();
    o.StoredProxyServerUserId = cipher.EncryptProxyServerUserId(txtProxyServerUserId->text());
    o.StoredProxyServerPassword = cipher.EncryptProxyServerPassword(txtProxyServerPassword->text());
    o.ProxyServerUseWindows = chkProxyServerUseWindows->isChecked();
    o.SMTPServerName = txtSMTPServerName->text().trimmed();
    o.SMTPServerPort = roundedTo<int16_t>(typedValue(txtSMTPServerPort->text()));
    o.SMTPServerUseSSL = chkSMTPServerUseSSL->isChecked();
    o.SMTPServerUserid = txtSMTPServerUserid->text().trimmed();
    o.SMTPServerMailAddress = txtSMTPServerMailAddress->text().trimmed();
    o.SMTPServerPlainLogin = chkSMTPServerPlainLogin->isChecked();
    const QString smtpPassword = txtSMTPServerPassword->text();
    // The encryption answers with an empty string when it cannot take the password. That is told
    // apart from a password the user has emptied, which is stored as empty and so removes the old
    // one.
    const QString storedSmtpPassword = cipher.EncryptSMTPServerPassword(smtpPassword);
    if (!smtpPassword.isEmpty() && storedSmtpPassword.isEmpty()) {
        // Never saved empty in its place: the password stored before stays.
        frame_.dialogs().message(tr("The SMTP server password is too long to be stored; it was not saved."),
                                 ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
    } else {
        o.StoredSMTPServerPassword = storedSmtpPassword;
    }

    o.ReportRegionWidth = roundedTo<int32_t>(typedValue(TextRRWidth->text()));
    o.ReportRegionHeight = roundedTo<int32_t>(typedValue(TextRRHeight->text()));
    // The stored number is the index of the checked button. With none checked the loop ends
    // without a change.
    for (int i = 0; i < 4; ++i) {
        if (ReportRegionOption[size_t(i)]->isChecked()) {
            o.ReportRegionOptions = i;
            break;
        }
    }

    // The news settings store themselves.
    NewsSettings& news = frame_.newsSettings();
    news.setPeriodicallyDisplayNews(chkDisplayNews->isChecked());
    // The news window has a check box for the same setting, so it is brought into line when there
    // is one. The blocker keeps that box from reporting the change as if the user had clicked it.
    if (NewsWindow* window = frame_.newsWindow()) {
        const QSignalBlocker quiet(window->chkDisplayNews);
        window->chkDisplayNews->setChecked(chkDisplayNews->isChecked());
    }
    news.setFrequency(roundedTo<int16_t>(typedValue(txtFrequency->text())));

    // Comes after the options and both gammas are set, since it reads them from the frame and not
    // from the controls.
    pushToImageWindows();
    frame_.DisplaySettings();
    // Stored at once as well as at exit: an end without a close keeps what was chosen.
    frame_.SaveSettings();
}

// Sends the applied options to each loaded image window, not just the active one. A setting that
// open windows must follow belongs here as well as in `ApplyOptions`.
void OptionsDialog::pushToImageWindows()
{
    const shell::MainOptions& o = frame_.options;
    for (imagewindow::ImageWindow* window : frame_.loadedImageWindows()) {
        // An entry may be null or have no viewer control yet; such a window is passed over.
        if (!window || !window->Pindric1)
            continue;
        pindral::CPindric& nav = *window->Pindric1;
        nav.setScrollSpeed(o.ScrollSpeed);
        nav.setPanDirection(o.PanDirection);
        nav.setPanSpeed(o.PanSpeed);
        nav.setMagnifierMag(o.MagnifierMag);
        // The option is a percentage and the control takes a factor: 20000 becomes 200.0. Dividing
        // by 100.0 and not by 100 keeps the fraction, so 250 gives 2.5.
        nav.setMaxZoom(o.MaximumMag / 100.0);
        nav.setDisplayMagAsX(o.MagAsX);
        nav.setInterpolate(o.Interpolating);
        nav.setPrefetch(o.Prefetching);
        bool progressive = o.ProgressiveRendering;
        nav.setProgressiveRendering(progressive);
        nav.setPixelSmooth(o.Smoothing);
        nav.setMapping(o.CacheMap);
        nav.setProxyServerName(o.ProxyServerName);
        nav.setProxyServerPort(int16_t(std::clamp<int32_t>(o.ProxyServerPort, -32768, 32767)));
        nav.setProxyServerUserid(o.ProxyServerUserId);
        nav.setProxyServerPassword(o.ProxyServerPassword);
        nav.setProxyServerUseWindows(o.ProxyServerUseWindows);
        imagewindow::ApplyDefaultGamma(nav, frame_.state.gMainGamma, frame_.state.gZStackGamma);
        imagewindow::ApplyRegionSizes(nav, o);
        // Brings the windows to the stored tracking values. The live handlers had reached just the
        // window that was active at the time.
        nav.setTrackMinResolution(o.MinMapResolution);
        nav.setTrackGranule(o.Granule);
        nav.setTrackWhiteThreshold(o.WhiteThreshold);
    }
}

// ---- Buttons ----

bool OptionsDialog::MarkupFolderUsable()
{
    // Tells whether the folder can be used, and makes it, with its parent folders, when it is
    // missing. An empty entry passes without a check. It runs before `ApplyOptions`, so a refused
    // folder leaves the whole dialog unapplied and open.
    const QString folder = txtMarkupImageLocation->text().trimmed();
    if (folder.isEmpty())
        return true;
    const QFileInfo place(folder);
    QString reason;
    if (place.exists() && !place.isDir())
        reason = tr("it is a file");
    else if (!place.exists() && !QDir().mkpath(folder))
        reason = tr("it cannot be made");
    else if (!QFileInfo(folder).isWritable())
        reason = tr("it cannot be written to");
    if (reason.isEmpty())
        return true;
    frame_.dialogs().message(tr("The markup image folder ") + folder + tr(" cannot be used: ") + reason + u'.',
                             ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
    tabOptions->setCurrentWidget(txtMarkupImageLocation->parentWidget());
    txtMarkupImageLocation->setFocus();
    return false;
}

void OptionsDialog::cmdOK_Click()
{
    if (!MarkupFolderUsable())
        return;
    ApplyOptions();
    accept();
}

// Applies and stays open. Apply is switched off afterwards, until the next change enables it
// again.
void OptionsDialog::cmdApply_Click()
{
    if (!MarkupFolderUsable())
        return;
    ApplyOptions();
    cmdApply->setEnabled(false);
}

// Undoes what took effect before Apply. The other controls have not touched the options, so for
// them closing is enough.
void OptionsDialog::cmdCancel_Click()
{
    shell::MainOptions& o = frame_.options;
    o.TrackOnOpen = savedTrackOnOpen_;
    o.DontSaveTracks = savedDontSaveTracks_;
    o.MapDisplayed = savedMapDisplayed_;
    // The tracker is refreshed after the three options are back, so it shows the restored values.
    if (frame_.neighbours.tracker->isLoaded())
        frame_.neighbours.tracker->UpdateTracker(false);
    // The profile is applied again only if it differs from the saved one, which spares the image
    // views a needless update.
    if (o.TargetProfileFile != savedTargetProfile_) {
        o.TargetProfileFile = savedTargetProfile_;
        frame_.ApplyTgtProfile();
        frame_.ICMViewUpdate();
    }
    reject();
}

void OptionsDialog::keyPressEvent(QKeyEvent* event)
{
    // Esc leaves as Cancel does, so the options that changed at once are put back too.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // QDialog's own handling of Esc calls `reject` directly and would skip what
        // `cmdCancel_Click` restores.
        cmdCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void OptionsDialog::picLineColor_Click(int index)
{
    // Unpacks the colour with red in the low byte, the same way `setColorBox` does, to start the
    // colour dialog from the present colour.
    const int32_t bgr = colors_[size_t(index)];
    const QColor initial(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
    const std::optional<QColor> chosen = frame_.dialogs().chooseColor(initial, tr("Lucivue - Select annotation color"), this);
    if (!chosen)
        return;
    // Packs the choice back in the same order: red 255, green 128 and blue 0 give 255 + 128 * 256
    // = 33023.
    setColorBox(index, chosen->red() | (chosen->green() << 8) | (chosen->blue() << 16));
}

void OptionsDialog::cmdBrowseGammaFile_Click()
{
    ui::FileDialogRequest request;
    request.caption = tr("Lucivue - Select default gamma file");
    request.filters = {{tr("Gamma Tables or Curves File"), {QStringLiteral("*.txt"), QStringLiteral("*.acv")}}};
    // Filter numbers count from 1, so this is the one filter in the list.
    request.filterIndex = 1;
    const QString path = frame_.dialogs().fileDialog(request, this);
    // A cancelled dialog returns an empty path, and the present one then stays. A new path is just
    // put in the box: the file is loaded by `ApplyOptions`.
    if (!path.isEmpty())
        txtDefaultGammaFile->setText(path);
}

void OptionsDialog::cmdBrowseZStackGammaFile_Click()
{
    ui::FileDialogRequest request;
    request.caption = tr("Lucivue - Select default gamma file for z-stack images");
    request.filters = {{tr("Gamma Tables or Curves File"), {QStringLiteral("*.txt"), QStringLiteral("*.acv")}}};
    request.filterIndex = 1;
    const QString path = frame_.dialogs().fileDialog(request, this);
    if (!path.isEmpty())
        txtDefaultZStackGammaFile->setText(path);
}

void OptionsDialog::cmdBrowse_Click()
{
    const QString folder = frame_.dialogs().chooseFolder(tr("Select Folder"), this);
    if (!folder.isEmpty())
        txtMarkupImageLocation->setText(folder);
}

// A chosen profile is in force at once, so the user sees its effect on the open images before
// deciding. `cmdCancel_Click` returns to the profile the dialog was opened with.
void OptionsDialog::CommandNewProfile_Click()
{
    const QString question = tr("If you have set an ICC profile in the Windows Display properties,  ") +
                             QStringLiteral("\n") + tr("then leave this ICC profile set to sRGB.") +
                             QStringLiteral("\n\n") + tr("    Do you want to continue?");
    if (frame_.dialogs().message(question, ui::MsgButtons::YesNo, ui::MsgIcon::Exclamation) == ui::MsgResult::Yes) {
        ui::FileDialogRequest request;
        request.caption = tr("Lucivue - Select Monitor Profile");
        request.filters = {{tr("ICC Profiles"), {QStringLiteral("*.icc"), QStringLiteral("*.icm")}}};
        request.filterIndex = 1;
        // The system's colour profiles live here on Linux.
        if (frame_.options.TargetProfileFile.isEmpty())
            request.folder = QStringLiteral("/usr/share/color/icc");
        else
            request.fileName = frame_.options.TargetProfileFile;
        const QString path = frame_.dialogs().fileDialog(request, this);
        if (!path.isEmpty()) {
            // The option is set first, as `ApplyTgtProfile` takes no argument and the label is
            // drawn from the option too.
            frame_.options.TargetProfileFile = path;
            frame_.ApplyTgtProfile();
            frame_.ICMViewUpdate();
            ShowProfileName();
        }
    }
    enableApply();
}

// Goes back to sRGB by emptying the path, without asking first. Like a chosen file it takes effect
// at once, and Cancel can undo it.
void OptionsDialog::CommandDefProfile_Click()
{
    frame_.options.TargetProfileFile.clear();
    frame_.ApplyTgtProfile();
    frame_.ICMViewUpdate();
    ShowProfileName();
    enableApply();
}

// Sends with what the boxes hold now, not with the stored options, so settings can be tried before
// they are applied. Nothing is saved here.
void OptionsDialog::cmdSendTestMail_Click()
{
    shell::MailMessage mail;
    mail.server = txtSMTPServerName->text().trimmed();
    mail.port = roundedTo<int32_t>(typedValue(txtSMTPServerPort->text()));
    mail.useSsl = chkSMTPServerUseSSL->isChecked();
    mail.userId = txtSMTPServerUserid->text();
    mail.password = txtSMTPServerPassword->text();
    mail.allowPlainLogin = chkSMTPServerPlainLogin->isChecked();
    // Sender and receiver are the same address, so the user finds the test in their own mailbox.
    mail.from = txtSMTPServerMailAddress->text();
    mail.to = txtSMTPServerMailAddress->text();
    mail.subject = QStringLiteral("test eMail sent by Lucivue");
    mail.textBody = QStringLiteral("success!\r\nVelmora Lucivue v") + shell::GetFileVersion(shell::GetExePath()) +
                    QStringLiteral(" - ") + QString::fromLatin1(shell::kProductWebAddress) + QStringLiteral("\r\n");
    const bool sent = shell::SendMail(mail);
    frame_.dialogs().message(sent ? tr("eMail send successful!") : tr("eMail send failed, check SMTP Server settings"));
}

} // namespace mainframe
