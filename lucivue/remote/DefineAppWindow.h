#pragma once
// The window `frmDefineApp` ("Define Applications"): edits the user's list of outside
// applications (a name and a program path each) that the extraction window offers to start on
// its result. Every change is written to the settings at once (section "Extract", keys
// "AppName" + n and "AppPath" + n numbered from 0 without gaps).
#include <array>

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace shell {
class Settings;
}

namespace remote {

class DefineAppWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMaxApps = 51;
    static constexpr const char* kNamePlaceholder = "(Type Application Name)";
    static constexpr const char* kPathPlaceholder = "(Click Browse to Select Application) --->";

    DefineAppWindow(shell::Settings& settings, QWidget* parent = nullptr);

    QComboBox* cmbName = nullptr;
    QLineEdit* txtPath = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QPushButton* cmdDone = nullptr;

    void cmdAdd_Click();
    void cmdDelete_Click();
    void cmdBrowse_Click();
    void cmdDone_Click();
    int count() const { return count_; }
    const QString& path(int i) const { return paths_[size_t(i)]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void nameChanged();
    // The path box left: a typed name and path, neither a hint, with no entry chosen are added.
    void pathLeft();
    int selectedEntry() const;

    shell::Settings& settings_;
    int count_ = 0;
    std::array<QString, kMaxApps> paths_{};
};

} // namespace remote
