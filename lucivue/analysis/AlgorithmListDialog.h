#pragma once
// The algorithm list dialog `frmAlgorithmList` ("Select an Algorithm"): every algorithm plug-in
// registered on the machine, each tried once with a framework algorithm object while the dialog
// loads, listed as valid (title, version, description, file) or invalid (ghosted, with the
// reason). Select loads the chosen plug-in into the analysis window; Cancel leaves it alone.
#include <QDialog>
#include <QSize>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace mainframe {
class MainFrame;
}

namespace analysis {

class AnalysisWindow;

class AlgorithmListDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmAlgorithmList";

    // Fills the list; `window` receives the chosen algorithm.
    AlgorithmListDialog(mainframe::MainFrame& frame, AnalysisWindow* window);

    void cmdSelect_Click();
    void cmdCancel_Click();
    void cmdAppStore_Click();

    QTreeWidget* lstAlgorithms = nullptr;
    QPushButton* cmdSelect = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdAppStore = nullptr;

    // The tag of a row: "valid" or "invalid".
    static QString rowTag(const QTreeWidgetItem* row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fillList();
    void rowClicked(QTreeWidgetItem* row);

    mainframe::MainFrame& frame_;
    AnalysisWindow* window_;
    QSize previousSize_;
};

} // namespace analysis
