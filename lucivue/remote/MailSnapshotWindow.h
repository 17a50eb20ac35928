#pragma once
// The mail snapshot window: mails JPEG snapshots of the active image (its current view, or every
// region of the selected annotation layer) together with a map of the whole slide on which the
// snapshot areas are drawn, and a text listing each snapshot with its magnification and size.
// Snapshots are written by the region writer into a folder of their own in the private
// temporary folder, which is removed after each mailing, sent or not.
#include <cstdint>
#include <memory>

#include <QDialog>
#include <QString>
#include <QStringList>

#include "remote/Garvel.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTemporaryDir;
class QTimer;

namespace mainframe {
class MainFrame;
}
namespace pindral {
class CPindric;
}

namespace remote {

// Microns per pixel as the mail text gives magnifications: 0 is taken as 0.5, values near a
// quarter and a half micron as 0.25 and 0.5, others rounded to two decimals (halves to even).
double MailMicronsPerPixel(double micronsPerPixel);
// "(sending map and 2 regions, 1.5M)" for a snapshot count and a size in kilobytes.
QString MailStatusText(int32_t count, double kilobytes);
// One line of the mail text for a snapshot area at `zoom`, `width` x `height` image pixels.
QString MailSnapshotLine(int32_t index, double zoom, double width, double height, double micronsPerPixel);

class MailSnapshotWindow : public QDialog {
    Q_OBJECT

public:
    explicit MailSnapshotWindow(mainframe::MainFrame& frame);
    ~MailSnapshotWindow() override;

    // Start-up and activation: false when the window closes at once (no active image window, or
    // no mail server even after the Options dialog); the caller then does not show it.
    bool prepare();

    // Snapshot count and estimated size (kilobytes) of the chosen option.
    int32_t SnapshotCount() const { return snapshotCount_; }
    double MailSize() const { return size_; }
    // The folder of the last mailing's snapshot files (gone once it ended).
    QString SnapshotFolder() const { return snapshotFolder_; }
    Garvel& writer() { return writer_; }

    QLineEdit* txtFrom = nullptr;
    QComboBox* cmbTo = nullptr;
    QLineEdit* txtSubject = nullptr;
    QPlainTextEdit* txtNote = nullptr;
    QRadioButton* optCurrentView = nullptr;
    QRadioButton* optRegions = nullptr;
    QCheckBox* chkDeleteLayer = nullptr;
    QLabel* lblHint = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* pbMail = nullptr;
    QTimer* tmrMail = nullptr;
    QPushButton* cmdMail = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void buildControls();
    void startUp();
    void senderFromServerSettings();
    void EnableControls(bool on);
    void optCurrentView_Click();
    void optRegions_Click();
    void StatusDisplay();
    void cmdMail_Click();
    void cmdCancel_Click();
    void tmrMail_Timer();
    bool checkAddressBox(QLineEdit* box);
    void saveMailSettings();
    // Writes the snapshots; false when the mailing ended (the controls are enabled again).
    bool writeSnapshots(QString& lines);
    bool sendMail(const QString& lines);
    void removeTemporaryLayer();
    void deleteSelectedLayer();
    void deleteSnapshotFiles();
    QString snapshotFile(int32_t k) const;
    void letEventsRun();
    void wait(int ms);
    QString toolTipOf(QWidget* box) const;

    mainframe::MainFrame& frame_;
    pindral::CPindric* source_ = nullptr;
    com::Ptr<annotations::CAnnotations> annotations_;
    com::Ptr<annotations::CAnnotation> selectedLayer_;
    int32_t snapshotCount_ = 1;
    double size_ = 0;
    int32_t savedDirty_ = 0;
    bool temporaryLayer_ = false;
    bool mailing_ = false;
    // Cancel was pressed while the snapshots were being written: no further one is written
    // and nothing is sent.
    bool cancelled_ = false;
    Garvel writer_;
    std::unique_ptr<QTemporaryDir> snapshots_;
    QString snapshotFolder_;
};

} // namespace remote
