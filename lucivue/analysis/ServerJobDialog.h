#pragma once
// The server job dialog `frmRemoteAnalyze` ("Algorithm Server Job"): the user of a slide from an
// image server picks one of the server's analysis macros and how to run it (selected layer or
// entire image, markup image, incremental), or chooses to test it or to create a new macro
// locally. The dialog only collects the choice; the main frame's server analysis command fills
// it, shows it modally and reads the public fields afterwards.
#include <QDialog>
#include <QString>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace pugi {
class xml_node;
}

namespace mainframe {
class MainFrame;
}

namespace analysis {

// Analyze with no macro chosen (an image whose server lists none): the job would run no macro.
inline constexpr const char16_t* kNoMacro = u"There is currently no macro selected. Choose the macro to run on the server.";

class ServerJobDialog : public QDialog {
    Q_OBJECT

public:
    // Load: place and size from the settings, the remembered macro name and region option.
    explicit ServerJobDialog(mainframe::MainFrame& frame);
    ~ServerJobDialog() override;

    // ---- Read by the caller after the dialog has closed ----
    bool bOk = false;
    bool bEdit = false;
    bool bCreate = false;
    bool bGenerateMarkup = false;
    bool bIncremental = false;
    QString ServerName; // set before the dialog is shown

    // One `Macro` element of the server's list: a row named by `Name`, tagged "Id|Incremental"
    // when the element has both.
    void AddMacro(const pugi::xml_node& MacroNode);
    // Selects the row named exactly so (empty: the name remembered from the last use), else the
    // first row.
    void SetSelectedMacro(const QString& macroName);
    QString GetSelectedMacro() const { return macroName_; }
    QString GetSelectedMacroId() const { return macroId_; }
    void SetOverlayImage(bool chk);
    bool GetOverlayImage() const;
    bool GetIncremental() const;
    // "Selected Annotation" is the chosen region of analysis.
    bool selectedAnnotationChosen() const;

    // Controls, named as the form names them.
    QTreeWidget* ListView1 = nullptr;
    QCheckBox* chkOverlayImage = nullptr;
    QCheckBox* chkIncremental = nullptr;
    QPushButton* cmdAppStore = nullptr;
    QRadioButton* OptionSelectedAnn[2] = {nullptr, nullptr};
    QPushButton* EditMacro = nullptr;
    QPushButton* CreateMacro = nullptr;
    QPushButton* SubmitButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QGroupBox* frameMacros = nullptr;
    QGroupBox* frameRegion = nullptr;

    void UpdateIncrementalOption();

protected:
    void showEvent(QShowEvent* event) override;   // Activate
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;               // Unload: place, name and option saved

private:
    void ReadSelectedMacro();
    void SubmitButton_Click();
    void EditMacro_Click();
    void CreateMacro_Click();
    void CancelButton_Click();
    void cmdAppStore_Click();
    void Form_Unload();

    mainframe::MainFrame& frame_;
    QString macroName_;
    QString macroId_;
    QString rememberedName_;
    QSize previousSize_;
    bool unloaded_ = false;
};

} // namespace analysis
