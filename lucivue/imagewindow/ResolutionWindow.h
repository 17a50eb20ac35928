#pragma once
// The modal "Image Resolution" window (`frmResolution`): sets the microns per pixel and the
// apparent magnification of one image window's navigation control, from the image file, from
// typed values or from the length of a selected ruler. Every accepted change applies to the
// control at once; Cancel puts back the two values read when the window opened.
#include <cstdint>
#include <optional>

#include <QDialog>
#include <QPointer>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pindral {
class CPindric;
}

namespace mainframe {
class MainFrame;
}

namespace imagewindow {

class ResolutionWindow : public QDialog {
    Q_OBJECT

public:
    // Loads the window for `nav` (`Pindric1` of the active image window).
    ResolutionWindow(mainframe::MainFrame& frame, pindral::CPindric& nav);

    // Option clicks.
    void optImageFile_Click();
    void optManual_Click();
    void optRuler_Click();
    // The three checks of typed values; false when the text is rejected (the box keeps it).
    bool txtMPP_Validate();
    bool txtAppMag_Validate();
    bool txtRuler_Validate();
    void cmdSetResolution_Click(); // OK
    void cmdCancel_Click();
    void RefreshResolution();

    // A typed number in the user's form, or nothing when the text is not a number.
    static std::optional<double> ParseNumber(const QString& text);

    QLineEdit* txtMPP = nullptr;
    QLineEdit* txtAppMag = nullptr;
    QLineEdit* txtRuler = nullptr;
    QRadioButton* optImageFile = nullptr;
    QRadioButton* optManual = nullptr;
    QRadioButton* optRuler = nullptr;
    QLabel* lblRuler1 = nullptr;
    QLabel* lblRuler2 = nullptr;
    QLabel* lblRuler3 = nullptr;
    QCheckBox* chkDeleteRuler = nullptr;
    QPushButton* cmdSetResolution = nullptr;
    QPushButton* cmdCancel = nullptr;

    double originalMPP() const { return mOriginalMPP; }
    int16_t originalAppMag() const { return mOriginalAppMag; }
    double rulerLength() const { return mRulerLength; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void showRulerControls(bool ruler);
    void DeleteSelectedRuler();
    void UpdateAnnotationWindow();
    // A rejected box: beep and keep the focus there.
    void rejectBox(QLineEdit* box);

    mainframe::MainFrame& frame_;
    pindral::CPindric& mNav;
    double mOriginalMPP = 0.0;
    int16_t mOriginalAppMag = 0;
    double mRulerLength = 0.0;
    bool mMPPChanged = false;
    bool mAppMagChanged = false;
    bool mRulerChanged = false;
    bool refreshing_ = false; // the boxes are being filled, not edited
    // The control whose mouse click took the focus from a box that was then refused.
    QPointer<QWidget> clickRefused_;
};

} // namespace imagewindow
