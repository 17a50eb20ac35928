#include "remote/MailSnapshotWindow.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "adjust/AdjustWindowsHost.h"
#include "adjust/FuseWindow.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "mainframe/OptionsDialog.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "remote/WriterCredentials.h"
#include "shell/Settings.h"
#include "shell/SettingsCipher.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"
#include "shell/SmtpMail.h"
#include "shell/WindowsHelpers.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace remote {

namespace {

const QString kSection = QStringLiteral("MailSnapshot");
const QString kAddressExample = QStringLiteral("\"John Smith\" <jsmith@example.com>");
const QString kDashes = QString(34, u'-');
const QString kCrLf = QStringLiteral("\r\n");

QString oneDecimal(double value)
{
    return vb::FormatNumber(value, u"0.0", QLocale::c());
}

// The regions of a layer (none without a layer).
com::Ptr<annotations::CRegions> regionsOf(const com::Ptr<annotations::CAnnotation>& layer)
{
    return layer ? layer->Regions() : nullptr;
}

com::Ptr<annotations::CRegion> regionAt(const com::Ptr<annotations::CRegions>& regions, int32_t index)
{
    if (!regions)
        return nullptr;
    const auto item = regions->Item(index);
    return item.failed() ? nullptr : item.value;
}

} // namespace

double MailMicronsPerPixel(double m)
{
    if (m == 0)
        return 0.5;
    if (m >= 0.23 && m <= 0.251)
        return 0.25;
    if (m >= 0.46 && m <= 0.51)
        return 0.5;
    return std::nearbyint(m * 100) / 100; // the default rounding: halves to even
}

QString MailStatusText(int32_t count, double kilobytes)
{
    const QString size = kilobytes >= 1000 ? oneDecimal(kilobytes / 1000) + u'M'
                                           : vb::FormatNumber(kilobytes, u"0", QLocale::c()) + u'K';
    return QStringLiteral("(sending map and ") + QString::number(count) +
           (count > 1 ? QStringLiteral(" regions, ") : QStringLiteral(" region, ")) + size + u')';
}

QString MailSnapshotLine(int32_t index, double zoom, double width, double height, double m)
{
    // A region without a zoom of its own is written at full resolution.
    if (!(zoom > 0))
        zoom = 1;
    return QStringLiteral("mailsnap") + QString::number(index) + QStringLiteral(": ") + oneDecimal(10 / m * zoom) +
           QStringLiteral("X, ") + oneDecimal(width * m / 1000) + QStringLiteral("mm x ") +
           oneDecimal(height * m / 1000) + QStringLiteral("mm") + kCrLf;
}

MailSnapshotWindow::MailSnapshotWindow(mainframe::MainFrame& frame) : QDialog(&frame), frame_(frame)
{
    setObjectName(QStringLiteral("frmMailSnapshot"));
    setWindowTitle(QStringLiteral("Mail Snapshot"));
    buildControls();
}

MailSnapshotWindow::~MailSnapshotWindow()
{
    writer_.StopJob();
    removeTemporaryLayer();
}

void MailSnapshotWindow::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* fields = new QGridLayout;
    layout->addLayout(fields);
    txtFrom = new QLineEdit(this);
    txtFrom->setObjectName(QStringLiteral("txtFrom"));
    txtFrom->setToolTip(QStringLiteral("Enter your eMail address; can be entered as: ") + kAddressExample);
    cmbTo = new QComboBox(this);
    cmbTo->setObjectName(QStringLiteral("cmbTo"));
    cmbTo->setEditable(true);
    cmbTo->setInsertPolicy(QComboBox::NoInsert);
    cmbTo->setToolTip(
        QStringLiteral("Enter eMail addresses of Recipients, separated by commas; can be entered as: ") +
        kAddressExample);
    cmbTo->lineEdit()->setToolTip(cmbTo->toolTip());
    txtSubject = new QLineEdit(this);
    txtSubject->setObjectName(QStringLiteral("txtSubject"));
    txtSubject->setToolTip(QStringLiteral("Enter Subject line for eMail"));
    txtNote = new QPlainTextEdit(this);
    txtNote->setObjectName(QStringLiteral("txtNote"));
    txtNote->setToolTip(QStringLiteral("Enter Description of Snapshot"));
    txtNote->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtNote->setTabChangesFocus(true);
    fields->addWidget(new QLabel(QStringLiteral("From:"), this), 0, 0);
    fields->addWidget(txtFrom, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("To:"), this), 1, 0);
    fields->addWidget(cmbTo, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("Subject:"), this), 2, 0);
    fields->addWidget(txtSubject, 2, 1);
    fields->addWidget(new QLabel(QStringLiteral("Note:"), this), 3, 0);
    fields->addWidget(txtNote, 3, 1);

    auto* choice = new QGroupBox(QStringLiteral("Select Snapshot"), this);
    auto* options = new QVBoxLayout(choice);
    optCurrentView = new QRadioButton(QStringLiteral("Send current image view"), choice);
    optCurrentView->setObjectName(QStringLiteral("optCurrentView"));
    optRegions = new QRadioButton(QStringLiteral("Send Regions in currently selected Annotation Layer"), choice);
    optRegions->setObjectName(QStringLiteral("optRegions"));
    optRegions->setEnabled(false);
    chkDeleteLayer = new QCheckBox(QStringLiteral("Delete Annotation Layer after Snapshot Mailed"), choice);
    chkDeleteLayer->setObjectName(QStringLiteral("chkDeleteLayer"));
    chkDeleteLayer->setChecked(true);
    chkDeleteLayer->setVisible(false);
    lblHint = new QLabel(
        QStringLiteral("(to use this option; draw one or more Annotation Regions, then reopen this dialog)"), choice);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    options->addWidget(optCurrentView);
    options->addWidget(optRegions);
    options->addWidget(chkDeleteLayer);
    options->addWidget(lblHint);
    layout->addWidget(choice);

    lblStatus = new QLabel(QStringLiteral("(mailing 1 region, size 56KB)"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    pbMail = new QProgressBar(this);
    pbMail->setObjectName(QStringLiteral("pbMail"));
    pbMail->setTextVisible(false);
    layout->addWidget(lblStatus);
    layout->addWidget(pbMail);
    tmrMail = new QTimer(this);
    tmrMail->setObjectName(QStringLiteral("tmrMail"));

    auto* buttons = new QHBoxLayout;
    cmdMail = new QPushButton(QStringLiteral("Mail"), this);
    cmdMail->setObjectName(QStringLiteral("cmdMail"));
    cmdMail->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    buttons->addStretch();
    buttons->addWidget(cmdMail);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);

    // A value set from code runs the same handling as the user's choice.
    connect(optCurrentView, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            optCurrentView_Click();
    });
    connect(optRegions, &QRadioButton::toggled, this, [this](bool on) {
        chkDeleteLayer->setEnabled(on && optRegions->isEnabled());
        if (on)
            optRegions_Click();
    });
    connect(cmdMail, &QPushButton::clicked, this, &MailSnapshotWindow::cmdMail_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &MailSnapshotWindow::cmdCancel_Click);
    connect(tmrMail, &QTimer::timeout, this, &MailSnapshotWindow::tmrMail_Timer);
    txtFrom->installEventFilter(this);
    cmbTo->lineEdit()->installEventFilter(this);
    txtNote->installEventFilter(this);
}

QString MailSnapshotWindow::toolTipOf(QWidget* box) const
{
    return box == cmbTo->lineEdit() ? cmbTo->toolTip() : box->toolTip();
}

bool MailSnapshotWindow::prepare()
{
    imagewindow::ImageWindow* window = frame_.ActiveForm();
    if (!window)
        return false;
    source_ = &window->control();
    startUp();
    // Activation.
    if (frame_.options.SMTPServerName.isEmpty()) {
        frame_.ShowOptionsDialog(mainframe::OptionsDialog::SmtpServer);
        if (frame_.options.SMTPServerName.isEmpty())
            return false;
        // The address may have been given with the server just now.
        senderFromServerSettings();
    }
    EnableControls(true);
    if (!txtFrom->text().isEmpty())
        cmbTo->setFocus();
    // Selecting the option runs its handling (toggled); only an option already selected needs
    // the handling run by hand, so that it runs once.
    QRadioButton* option = optRegions->isEnabled() ? optRegions : optCurrentView;
    if (!option->isChecked())
        option->setChecked(true);
    else if (option == optRegions)
        optRegions_Click();
    else
        optCurrentView_Click();
    return true;
}

void MailSnapshotWindow::senderFromServerSettings()
{
    // Before the first mailing the sender is the address the SMTP server settings hold.
    if (txtFrom->text().isEmpty())
        txtFrom->setText(frame_.options.SMTPServerMailAddress);
}

void MailSnapshotWindow::startUp()
{
    shell::Settings& settings = frame_.settings();
    const double tx = vb::TwipsPerPixelX(screen()), ty = vb::TwipsPerPixelY(screen());
    adjustSize();
    const int32_t ownLeft = vb::PixelsToTwips(frame_.frameGeometry().left() + 40, tx).value;
    const int32_t ownTop = vb::PixelsToTwips(frame_.frameGeometry().top() + 40, ty).value;
    const int32_t left = settings.ReadInt32(kSection, QStringLiteral("MailSnapshotWindowLeft"), ownLeft).value;
    const int32_t top = settings.ReadInt32(kSection, QStringLiteral("MailSnapShotWindowTop"), ownTop).value;
    move(int(vb::TwipsToPixels(left, tx)), int(vb::TwipsToPixels(top, ty)));
    shell::FitFormToScreen(this);
    txtFrom->setText(settings.ReadSetting(kSection, QStringLiteral("FromAddress")));
    senderFromServerSettings();
    for (int n = 0; n <= 9; ++n) {
        const QString address = settings.ReadSetting(kSection, QStringLiteral("ToAddress%1").arg(n));
        if (address.isEmpty())
            break;
        cmbTo->addItem(address);
    }
    cmbTo->setCurrentIndex(-1);
    cmbTo->setEditText(QString());
    chkDeleteLayer->setChecked(settings.ReadSetting(kSection, QStringLiteral("DeleteLayer"), QStringLiteral("1")) ==
                               QLatin1String("1"));
}

void MailSnapshotWindow::done(int result)
{
    // Unloading: the place of the window is remembered.
    const double tx = vb::TwipsPerPixelX(screen()), ty = vb::TwipsPerPixelY(screen());
    shell::Settings& settings = frame_.settings();
    settings.WriteSetting(kSection, QStringLiteral("MailSnapshotWindowLeft"),
                          QString::number(vb::PixelsToTwips(frameGeometry().left(), tx).value));
    settings.WriteSetting(kSection, QStringLiteral("MailSnapshotWindowTop"),
                          QString::number(vb::PixelsToTwips(frameGeometry().top(), ty).value));
    tmrMail->stop();
    QDialog::done(result);
}

void MailSnapshotWindow::EnableControls(bool on)
{
    for (QWidget* w : {static_cast<QWidget*>(txtFrom), static_cast<QWidget*>(cmbTo),
                       static_cast<QWidget*>(txtSubject), static_cast<QWidget*>(txtNote),
                       static_cast<QWidget*>(optCurrentView), static_cast<QWidget*>(cmdMail)})
        w->setEnabled(on);
    annotations_ = source_ ? source_->annotations() : nullptr;
    selectedLayer_ = annotations_ ? annotations_->SelectedAnnotation() : nullptr;
    double area = 0;
    if (const auto regions = regionsOf(selectedLayer_)) {
        for (int32_t i = 1; i <= regions->Count(); ++i) {
            if (const auto region = regionAt(regions, i))
                area += region->Area();
        }
    }
    if (selectedLayer_ && area > 1) {
        optRegions->setEnabled(on);
        lblHint->setVisible(false);
        chkDeleteLayer->setVisible(true);
        // It deletes the layer only after a mail of its regions.
        chkDeleteLayer->setEnabled(on && optRegions->isChecked());
    } else {
        optRegions->setEnabled(false);
    }
}

void MailSnapshotWindow::optCurrentView_Click()
{
    snapshotCount_ = 1;
    size_ = double(source_->width()) * double(source_->height()) * 3 / 12 / 1000 + 1;
    StatusDisplay();
}

void MailSnapshotWindow::optRegions_Click()
{
    snapshotCount_ = 0;
    size_ = 0;
    if (const auto regions = regionsOf(selectedLayer_)) {
        for (int32_t i = 1; i <= regions->Count(); ++i) {
            const auto region = regionAt(regions, i);
            if (!region || region->Area() <= 1)
                continue;
            ++snapshotCount_;
            const double zoom = region->Zoom();
            size_ += zoom * (double(region->Bottom()) - region->Top()) * (double(region->Right()) - region->Left()) *
                     zoom;
        }
    }
    size_ = size_ * 3 / 12 / 1000 + 1;
    if (size_ > 10000) {
        frame_.dialogs().message(QStringLiteral("Current annotation layer too large to eMail; size ") +
                                 oneDecimal(size_ / 1000) + QStringLiteral("MB, max ") + oneDecimal(10) +
                                 QStringLiteral("MB"));
        if (optCurrentView->isChecked())
            optCurrentView_Click();
        else
            optCurrentView->setChecked(true);
        return;
    }
    StatusDisplay();
}

void MailSnapshotWindow::StatusDisplay()
{
    const double zoom = source_->zoom();
    size_ += zoom * zoom * source_->ViewWidth() * double(source_->ViewHeight()) * 3 / 12 / 1000 + 1;
    lblStatus->setText(MailStatusText(snapshotCount_, size_));
}

bool MailSnapshotWindow::checkAddressBox(QLineEdit* box)
{
    const QString text = box->text();
    if (text.isEmpty() || text.contains(u'@'))
        return true;
    frame_.dialogs().message(toolTipOf(box));
    QTimer::singleShot(0, box, [box] { box->setFocus(); });
    return false;
}

bool MailSnapshotWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && !mailing_ && isVisible()) {
        if (watched == txtFrom)
            checkAddressBox(txtFrom);
        else if (watched == cmbTo->lineEdit())
            checkAddressBox(cmbTo->lineEdit());
    }
    // While the note has the focus, Enter starts a new line instead of mailing.
    if (watched == txtNote) {
        if (event->type() == QEvent::FocusIn)
            cmdMail->setDefault(false);
        else if (event->type() == QEvent::FocusOut)
            cmdMail->setDefault(true);
    }
    return QDialog::eventFilter(watched, event);
}

void MailSnapshotWindow::cmdCancel_Click()
{
    cancelled_ = true;
    writer_.StopJob();
    reject();
}

void MailSnapshotWindow::saveMailSettings()
{
    shell::Settings& settings = frame_.settings();
    const QString to = cmbTo->currentText();
    settings.WriteSetting(kSection, QStringLiteral("FromAddress"), txtFrom->text());
    settings.WriteSetting(kSection, QStringLiteral("ToAddress0"), to);
    int k = 1;
    for (int i = 0; i < cmbTo->count() && k <= 9; ++i) {
        if (cmbTo->itemText(i) == to)
            continue;
        settings.WriteSetting(kSection, QStringLiteral("ToAddress%1").arg(k), cmbTo->itemText(i));
        ++k;
    }
    settings.WriteSetting(kSection, QStringLiteral("DeleteLayer"),
                          chkDeleteLayer->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void MailSnapshotWindow::letEventsRun()
{
    QCoreApplication::processEvents();
}

void MailSnapshotWindow::wait(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

QString MailSnapshotWindow::snapshotFile(int32_t k) const
{
    return snapshotFolder_ + QStringLiteral("/mailsnap") + QString::number(k) + QStringLiteral(".jpg");
}

void MailSnapshotWindow::deleteSnapshotFiles()
{
    // The folder goes with its files.
    snapshots_.reset();
}

void MailSnapshotWindow::cmdMail_Click()
{
    // 1. Empty fields.
    struct Required {
        QWidget* box;
        QString text;
    };
    for (const Required& r : {Required{txtFrom, txtFrom->text()}, Required{cmbTo, cmbTo->currentText()},
                              Required{txtSubject, txtSubject->text()}}) {
        if (r.text.isEmpty()) {
            frame_.dialogs().message(r.box->toolTip());
            r.box->setFocus();
            return;
        }
    }
    // Header fields are single lines: a line break would let the text add headers of its own.
    for (const Required& r : {Required{txtFrom, txtFrom->text()}, Required{cmbTo, cmbTo->currentText()},
                              Required{txtSubject, txtSubject->text()}}) {
        if (r.text.contains(u'\r') || r.text.contains(u'\n')) {
            frame_.dialogs().message(QStringLiteral("A line break is not allowed here: ") + r.box->toolTip());
            r.box->setFocus();
            return;
        }
    }
    // 2.
    saveMailSettings();
    // 3.
    mailing_ = true;
    cancelled_ = false;
    EnableControls(false);
    lblStatus->setText(QStringLiteral("(creating snapshot map...)"));
    letEventsRun();
    // 4. A fresh private folder for this mailing's snapshot files.
    snapshots_ = std::make_unique<QTemporaryDir>(shell::GetTempFolder() + QStringLiteral("mailsnapXXXXXX"));
    snapshotFolder_ = snapshots_->isValid() ? snapshots_->path() : QString();
    if (snapshotFolder_.isEmpty()) {
        deleteSnapshotFiles();
        frame_.dialogs().message(QStringLiteral("eMail send failed, check SMTP Server settings"));
        reject();
        return;
    }
    QString lines;
    if (!writeSnapshots(lines)) {
        mailing_ = false;
        return;
    }
    // 11.
    StatusDisplay();
    letEventsRun();
    pbMail->setValue(0);
    tmrMail->start(500);
    // 12. - 14.
    if (!sendMail(lines)) {
        deleteSnapshotFiles();
        tmrMail->stop();
        frame_.dialogs().message(QStringLiteral("eMail send failed, check SMTP Server settings"));
        reject();
        return;
    }
    if (chkDeleteLayer->isChecked() && optRegions->isChecked())
        deleteSelectedLayer();
    deleteSnapshotFiles();
    tmrMail->stop();
    pbMail->setValue(pbMail->maximum());
    wait(500);
    accept();
    frame_.dialogs().message(QStringLiteral("The eMail was sent to ") + cmbTo->currentText() + QStringLiteral("."),
                             ui::MsgButtons::Ok, ui::MsgIcon::Information);
}

bool MailSnapshotWindow::writeSnapshots(QString& lines)
{
    pindral::CPindric& control = *source_;
    // 5. The snapshot areas go into a temporary last layer.
    if (!annotations_)
        annotations_ = control.annotations();
    if (!annotations_) {
        EnableControls(true);
        frame_.dialogs().message(QStringLiteral("The image has no annotations"));
        return false;
    }
    savedDirty_ = annotations_->Dirty();
    const auto added = annotations_->AddNew();
    if (added.failed() || !added.value) {
        EnableControls(true);
        return false;
    }
    temporaryLayer_ = true;
    const com::Ptr<annotations::CRegions> areas = added.value->Regions();
    // 6.
    auto addArea = [&](int32_t left, int32_t top, int32_t right, int32_t bottom, double zoom, int32_t p) {
        const auto made = areas ? areas->AddNew() : com::Result<com::Ptr<annotations::CRegion>>{com::E_FAIL, nullptr};
        if (made.failed() || !made.value)
            return;
        const com::Ptr<annotations::CRegion>& area = made.value;
        area->setType(1);
        area->AddVertex(left, top);
        area->AddVertex(right, top);
        area->AddVertex(right, bottom);
        area->AddVertex(left, bottom);
        area->setZoom(float(zoom));
        area->setText(QStringLiteral("mailsnap") + QString::number(p));
    };
    if (optCurrentView->isChecked() || !optRegions->isChecked()) {
        addArea(control.viewX(), control.viewY(), control.viewX() + control.ViewWidth(),
                control.viewY() + control.ViewHeight(), control.zoom(), 1);
    } else {
        const auto regions = regionsOf(selectedLayer_);
        int32_t next = 1;
        for (int32_t p = 1; p <= snapshotCount_ && regions; ++p) {
            com::Ptr<annotations::CRegion> region;
            // The regions counted above, no others: a region of one pixel, left out of the
            // count, would otherwise take the place of a later one.
            while (next <= regions->Count() && !region) {
                region = regionAt(regions, next++);
                if (region && region->Area() <= 1)
                    region = nullptr;
            }
            if (!region)
                break;
            addArea(region->Left(), region->Top(), region->Right(), region->Bottom(), region->Zoom(), p);
        }
    }
    // 7. The map: only the snapshot areas are drawn on it.
    const int32_t layerCount = annotations_->Count();
    std::vector<int32_t> visible(size_t(std::max(layerCount, 1)), 0);
    for (int32_t i = 1; i < layerCount; ++i) {
        if (const auto layer = annotations_->Item(i).value) {
            visible[size_t(i)] = layer->Visible();
            layer->setVisible(0);
        }
    }
    const int32_t viewX = control.viewX(), viewY = control.viewY();
    const float zoom = control.zoom();
    control.ZoomFit();
    letEventsRun();
    control.Snapshot(snapshotFile(0));
    control.setZoom(zoom);
    control.setViewX(viewX);
    control.setViewY(viewY);
    for (int32_t i = 1; i < layerCount; ++i) {
        if (const auto layer = annotations_->Item(i).value)
            layer->setVisible(visible[size_t(i)]);
    }
    letEventsRun();
    // 8. The writer, prepared as for an extraction: credentials of the image's own server only.
    imagewindow::ImageWindow* window = frame_.ActiveForm();
    const QString path = window ? window->Tag : QString();
    GiveSessionCredentials(writer_, frame_.shellState(), path);
    if (!window || !writer_.OpenInput(path)) {
        frame_.dialogs().message(writer_.ErrorText());
        removeTemporaryLayer();
        deleteSnapshotFiles();
        EnableControls(true);
        return false;
    }
    writer_.setOutputTransform(control.transform());
    if (control.ImageChannels() == 1) {
        writer_.setFalseColorHue(control.FalseHue());
        writer_.setFalseColorOn(control.FalseColor());
    }
    if (control.IsFused()) {
        if (auto* host = dynamic_cast<adjust::AdjustWindowsHost*>(frame_.neighbours.adjust.get()))
            writer_.RunCommand(QStringLiteral("SetAdjustments"), host->SetAdjustmentsXML(*window));
    }
    // A Cancel pressed meanwhile ends the mailing: nothing more is written, nothing is left.
    const auto abandon = [this] {
        writer_.CloseOutput();
        writer_.CloseInput();
        removeTemporaryLayer();
        deleteSnapshotFiles();
        return false;
    };
    // 9.
    size_ = 0;
    const double m = MailMicronsPerPixel(control.MicronsPerPixel());
    const int32_t n = areas ? areas->Count() : 0;
    for (int32_t i = 1; i <= n; ++i) {
        const auto area = regionAt(areas, i);
        if (!area)
            continue;
        lblStatus->setText(QStringLiteral("(saving snapshot region %1 / %2 ...)").arg(i).arg(snapshotCount_));
        letEventsRun();
        if (cancelled_)
            return abandon();
        // The part of the area that lies on the slide. The writer keeps a region inside the
        // slide by moving a corner that lies before its edge, not by cutting it: a view that
        // reaches past the edge would be mailed with columns that were never on screen, so the
        // picture and its line in the text are the part the screen shows the slide in.
        double left = area->Left(), top = area->Top(), right = area->Right(), bottom = area->Bottom();
        const double clippedLeft = std::max(left, 0.0), clippedTop = std::max(top, 0.0);
        const double clippedRight = std::min(right, double(writer_.InputWidth()));
        const double clippedBottom = std::min(bottom, double(writer_.InputHeight()));
        if (clippedRight > clippedLeft && clippedBottom > clippedTop) {
            left = clippedLeft;
            top = clippedTop;
            right = clippedRight;
            bottom = clippedBottom;
        }
        const double width = right - left, height = bottom - top;
        lines += MailSnapshotLine(i, area->Zoom(), width, height, m);
        writer_.setCompressionType(Garvel::kJpeg);
        writer_.setQuality(70);
        writer_.setRegionLeft(int32_t(left));
        writer_.setRegionWidth(int32_t(width));
        writer_.setRegionTop(int32_t(top));
        writer_.setRegionHeight(int32_t(height));
        writer_.setOutputWidth(double(area->Zoom()) * writer_.RegionWidth());
        writer_.setOutputHeight(double(area->Zoom()) * writer_.RegionHeight());
        writer_.setWriteThumbnail(false);
        writer_.setWriteMacro(false);
        writer_.setWriteLabel(false);
        if (!writer_.SetOutputFile(snapshotFile(i))) {
            frame_.dialogs().message(writer_.ErrorText());
            writer_.CloseInput();
            removeTemporaryLayer();
            deleteSnapshotFiles();
            EnableControls(true);
            return false;
        }
        writer_.StartJob();
        while (writer_.Busy()) {
            letEventsRun();
            QThread::msleep(200);
        }
        if (cancelled_)
            return abandon();
        if (writer_.ErrorCode() != 0)
            frame_.dialogs().message(writer_.ErrorText());
        size_ += writer_.OutputMegabytes() * 1000.0;
        writer_.CloseOutput();
    }
    // 10.
    writer_.CloseInput();
    removeTemporaryLayer();
    return true;
}

void MailSnapshotWindow::removeTemporaryLayer()
{
    if (!temporaryLayer_ || !annotations_)
        return;
    temporaryLayer_ = false;
    annotations_->Remove(annotations_->Count());
    annotations_->setDirty(savedDirty_);
}

bool MailSnapshotWindow::sendMail(const QString& lines)
{
    const shell::MainOptions& o = frame_.options;
    shell::MailMessage mail;
    mail.server = o.SMTPServerName;
    mail.port = o.SMTPServerPort & 0xFFFF; // a 16-bit setting: ports above 32767 read back negative
    mail.useSsl = o.SMTPServerUseSSL;
    mail.allowPlainLogin = o.SMTPServerPlainLogin;
    if (!o.SMTPServerUserid.isEmpty()) {
        mail.userId = o.SMTPServerUserid;
        mail.password = frame_.cipher().DecryptSMTPServerPassword(o.StoredSMTPServerPassword);
    }
    mail.from = txtFrom->text();
    mail.replyTo = txtFrom->text();
    mail.to = cmbTo->currentText();
    mail.subject = txtSubject->text();
    QString body = lines + kDashes + kCrLf;
    const QString note = txtNote->toPlainText();
    if (!note.isEmpty())
        body += note + kCrLf + kDashes + kCrLf;
    body += QStringLiteral("Velmora Lucivue v") + shell::GetFileVersion(shell::GetExePath()) + QStringLiteral(" - ") +
            QString::fromLatin1(shell::kProductWebAddress) + kCrLf;
    mail.textBody = body;
    for (int32_t k = 0; k <= snapshotCount_; ++k)
        mail.attachments.append(snapshotFile(k));
    return shell::SendMail(mail);
}

void MailSnapshotWindow::deleteSelectedLayer()
{
    if (!annotations_ || !selectedLayer_)
        return;
    lblStatus->setText(QStringLiteral("(deleting currently selected annotation layer...)"));
    letEventsRun();
    int32_t position = 0;
    for (int32_t i = 1; i <= annotations_->Count(); ++i) {
        if (annotations_->Item(i).value == selectedLayer_) {
            position = i;
            break;
        }
    }
    if (position == 0)
        return;
    annotations_->Remove(position);
    const int32_t count = annotations_->Count();
    if (count > 0) {
        if (const auto next = annotations_->Item(std::min(position, count)).value)
            next->Select();
    }
    selectedLayer_ = nullptr;
    if (frame_.neighbours.annotations->isLoaded())
        frame_.neighbours.annotations->UpdateAnnotationWindow();
}

void MailSnapshotWindow::tmrMail_Timer()
{
    const double maximum = pbMail->maximum();
    const double interval = tmrMail->interval();
    const double value =
        shell::MinDouble(maximum, pbMail->value() + maximum / (size_ / 50 + 5) * interval / 1000);
    pbMail->setValue(int(value));
}

} // namespace remote
